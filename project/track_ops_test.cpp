// Track operations: limits and their messages, numbering and channels, where
// new tracks land, clip and window renumbering, delete and duplicate.
#include "project/track_ops.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/status.h"
#include "project/fake_project_fixture.h"

namespace {

using namespace projtest;

// Tests start from the fixture's new project: audio tracks at 0 and 1, then Piano 1 and Piano 2 as
// MIDI tracks at 2 and 3 on channels 0 and 1. The indexes and totals below count from these four
// tracks.
class TrackOps : public ProjectTest {};

// Creates the tracks quietly with role 3 (Piano). A failed ASSERT in here leaves only this helper,
// not the calling test, and prints the index that failed.
void fill_tracks(int32_t kind, int32_t n) {
  for (int32_t i = 0; i < n; ++i) ASSERT_GE(track_create(kind, 1, 3), 0) << i;
}

TEST_F(TrackOps, KindLimitsAndTheirMessages) {
  struct Case {
    int32_t kind;
    int32_t existing;  // tracks of the kind beside the new project's
    const char* message;
  } cases[] = {
      {kTrackAudio, 6, "8 audio tracks at most"},  // 2 + 6
      {kTrackMidi, 62, "64 MIDI tracks at most"},   // 2 + 62
      {kTrackInstrument, 8, "8 virtual instrument tracks at most"},
  };
  // Even the largest case, 64 MIDI tracks plus 2 audio tracks, stays below the table's 80, so it
  // is the kind's own limit that refuses here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fresh_project();
    fill_tracks(c.kind, c.existing);
    const int32_t count = g_project.track_count;
    // Taken after the filling, which pushes a step for each track, so only the refused calls could
    // change it.
    const int32_t undo = undo_count;
    status_set_message("");
    EXPECT_EQ(track_create(c.kind, 1, 3), -1);
    EXPECT_STREQ(status_message(), "");  // quiet
    EXPECT_EQ(track_create(c.kind, 0, 3), -1);
    EXPECT_STREQ(status_message(), c.message);
    status_set_message("");
    // The search ends because the filled project holds at least one track of each tested kind.
    int32_t of_kind = 0;
    while (g_project.tracks[of_kind].kind != c.kind) ++of_kind;
    // Destination `count` is the valid gap at the end, so the -1 comes from the kind limit and not
    // from the range check.
    EXPECT_EQ(track_duplicate(of_kind, count, 1), -1);
    EXPECT_STREQ(status_message(), c.message);
    EXPECT_EQ(g_project.track_count, count);
    EXPECT_EQ(undo_count, undo);  // a refused track pushes no step
  }
}

TEST_F(TrackOps, EightyTracksRefuseEveryKindWithItsOwnMessage) {
  // Only a file can hold 80 tracks with the kinds out of their limits; two
  // audio tracks remain, below their limit of 8.
  for (int i = 4; i < lim::kMaxTracks; ++i) track_init(&g_project.tracks[i], kTrackMidi, i, 7);
  // Set directly, past track_create, so that 78 MIDI tracks can stand in the table: 2 from the new
  // project and 76 from the loop.
  g_project.track_count = lim::kMaxTracks;
  // Only 2 of 8 audio tracks exist, so the total is what refuses; the message still names the
  // kind's limit.
  EXPECT_EQ(track_create(kTrackAudio, 0, 0), -1);
  EXPECT_STREQ(status_message(), "8 audio tracks at most");
  EXPECT_EQ(track_create(kTrackInstrument, 0, 0), -1);
  EXPECT_STREQ(status_message(), "8 virtual instrument tracks at most");
  EXPECT_EQ(track_duplicate(0, 0, 0), -1);
  EXPECT_STREQ(status_message(), "8 audio tracks at most");
  // room_for runs before undo_push in both track_create and track_duplicate, so a refusal leaves
  // the undo list alone.
  EXPECT_EQ(undo_count, 0);
}

TEST_F(TrackOps, NumbersRolesAndTheFirstFreeChannel) {
  // Role popup: index 1 is Bass (roles 1..7 listed, Piano preselected).
  ui.popup_answers = {1, 1};
  // Each of the two MIDI dialogs takes one answer. Answer 1 is an index into a list that starts at
  // role 1, so it gives role 2.
  const int32_t a = track_add_dialog(kTrackMidi);
  ASSERT_GE(a, 0);
  EXPECT_EQ(ui.popup_titles[0], "MIDI track role");
  ASSERT_EQ(ui.popup_items[0].size(), 7u);
  EXPECT_EQ(ui.popup_items[0][0], "Drums");
  EXPECT_EQ(ui.popup_initials[0], 2);  // Piano
  EXPECT_STREQ(g_project.tracks[a].name, "Bass 1");
  EXPECT_EQ(g_project.tracks[a].midi_channel, 2);  // Piano 1 and 2 hold 0 and 1
  EXPECT_STREQ(status_message(), "New track on channel 3 (first free one on out.0)");

  const int32_t b = track_add_dialog(kTrackMidi);
  ASSERT_GE(b, 0);
  // MIDI tracks are numbered within their role: one Bass exists, so this is number 2, although the
  // project already has five tracks.
  EXPECT_STREQ(g_project.tracks[b].name, "Bass 2");
  EXPECT_EQ(g_project.tracks[b].midi_channel, 3);

  // Channels 0..8 taken on the port (in any case of its name): the next is
  // index 10, never the drum channel.
  for (int c = 4; c <= 8; ++c) {
    // track_create does not look for a free channel, only the dialog does; the loop therefore sets
    // the channels by hand.
    const int32_t t = track_create(kTrackMidi, 1, 6);
    g_project.tracks[t].midi_channel = c;
    // If port names were compared with case, channel 6 would look free and the next dialog would
    // choose it.
    if (c == 6) std::snprintf(g_project.tracks[t].midi_port, lim::kPortName, "%s", "OUT.0");
  }
  ui.popup_answers = {3};  // Pad
  const int32_t p = track_add_dialog(kTrackMidi);
  // Channels 0 to 8 are used and 9 is skipped, which leaves 10; the message shows channels from 1,
  // hence 11.
  EXPECT_EQ(g_project.tracks[p].midi_channel, 10);
  EXPECT_STREQ(status_message(), "New track on channel 11 (first free one on out.0)");

  // Drums keep the channel the record was made with.
  ui.popup_answers = {0};
  const int32_t d = track_add_dialog(kTrackMidi);
  EXPECT_STREQ(g_project.tracks[d].name, "Drums 1");
  // The dialog returns before the channel search for Drums. A search would have given 11, as 0 to
  // 8 and 10 are taken.
  EXPECT_EQ(g_project.tracks[d].midi_channel, 0);

  // Cancelled role: nothing.
  const int32_t count = g_project.track_count;
  // The role is asked for before track_create is called, so a cancel has nothing to undo.
  EXPECT_LT(track_add_dialog(kTrackMidi), 0);
  EXPECT_EQ(g_project.track_count, count);
}

TEST_F(TrackOps, InstrumentDialogListsTheRegistryAndDrumKitsSkipTheRole) {
  ui.popup_answers = {3};  // a drum kit
  const int32_t t = track_add_dialog(kTrackInstrument);
  ASSERT_GE(t, 0);
  // One popup only: a drum kit type fixes the role at 1 without running the role chooser.
  EXPECT_EQ(ui.popup_titles.size(), 1u);
  EXPECT_EQ(ui.popup_titles[0], "Virtual instrument");
  ASSERT_EQ(ui.popup_items[0].size(), static_cast<size_t>(lim::kInstrumentTypes));
  EXPECT_EQ(ui.popup_items[0][0], instrument_type_name(0));
  // The chosen type is remembered and becomes the preselected entry of the next instrument dialog.
  EXPECT_EQ(next_instrument_type, 3);
  EXPECT_EQ(g_project.tracks[t].role, 1);
  EXPECT_EQ(g_project.tracks[t].patch.type, 3);

  // The first answer is the type and the second the role index: 5 + 1 = role 6.
  ui.popup_answers = {0, 5};  // a synth, role Lead
  const int32_t s = track_add_dialog(kTrackInstrument);
  ASSERT_GE(s, 0);
  EXPECT_EQ(ui.popup_titles.back(), "MIDI track role");
  EXPECT_EQ(g_project.tracks[s].role, 6);
  // Instrument tracks are numbered by kind alone, so the drum kit counts and the first synth
  // becomes number 2.
  EXPECT_STREQ(g_project.tracks[s].name, "Synth 2");
  EXPECT_NE(g_project.tracks[s].instrument_slot, nullptr);
}

TEST_F(TrackOps, ANewTrackLandsAfterTheSelectedOneAndClipsFollow) {
  const int32_t on2 = add_midi_clip(2, 0, 0, 100);
  const int32_t on3 = add_midi_clip(3, 0, 0, 100);
  const int32_t on0 = add_audio_clip(0, 0, 100);
  // The window shows the track at 3, the very index where the new track goes in, so it has to move
  // on to 4.
  ui.insert_track = 3;
  selected_track = 2;
  const int32_t t = track_create(kTrackMidi, 0, 3);
  // The new track goes to selected_track + 1. Indexes from 3 up grow by one, while those on tracks
  // 0 and 2 stay.
  EXPECT_EQ(t, 3);
  EXPECT_EQ(g_project.track_count, 5);
  EXPECT_EQ(g_project.clip_table[on2].track, 2);
  EXPECT_EQ(g_project.clip_table[on3].track, 4);
  EXPECT_EQ(g_project.clip_table[on0].track, 0);
  // The number comes from the two Piano tracks already there, not from the position, so Piano 3
  // stands before Piano 2.
  EXPECT_STREQ(g_project.tracks[3].name, "Piano 3");
  EXPECT_STREQ(g_project.tracks[4].name, "Piano 2");
  EXPECT_EQ(ui.insert_track, 4);
  EXPECT_EQ(selected_track, 3);
  EXPECT_EQ(ui.shown.back(), 3);
  EXPECT_EQ(ui.closed, kToolWindowMidiEffects | kToolWindowRhythm);
  EXPECT_EQ(project_modified, 1);
  EXPECT_EQ(ui.redraws, 1);

  // Track 3 is selected, so without the flag the track would land at 4; with it, it goes to the
  // end, at 5. The flag serves one call and is then cleared.
  track_append_next = 1;
  EXPECT_EQ(track_create(kTrackAudio, 1, 0), 5);
  EXPECT_EQ(track_append_next, 0);
  EXPECT_EQ(ui.redraws, 1);  // quiet
  selected_track = -1;
  // With nothing selected the track is appended, here behind six others.
  EXPECT_EQ(track_create(kTrackAudio, 1, 0), 6);
}

TEST_F(TrackOps, MovesRenumberClipsAndFollowers) {
  // Three more audio tracks make seven; each is then named after its present row, so that a name
  // tells where a track began.
  for (int i = 0; i < 3; ++i) track_create(kTrackAudio, 1, 0);
  for (int i = 0; i < g_project.track_count; ++i) {
    std::snprintf(g_project.tracks[i].name, lim::kTrackName, "T%d", i);
  }
  int32_t clip[7];
  for (int i = 0; i < 7; ++i) clip[i] = add_audio_clip(i, 0, 10);
  auto names = [] {
    std::string s;
    for (int i = 0; i < g_project.track_count; ++i) s += std::string(g_project.tracks[i].name) + " ";
    return s;
  };
  // Clip i was put on the track named Ti, so wherever the tracks go, its track index must still
  // lead to that name.
  auto clips_follow = [&] {
    for (int i = 0; i < 7; ++i) {
      const Clip& c = g_project.clip_table[clip[i]];
      if (std::string(g_project.tracks[c.track].name) != "T" + std::to_string(i)) return false;
    }
    return true;
  };

  // The target is a gap counted before the track is taken out: moving 1 to gap 2 gives destination
  // 2 - 1 = 1, its own place.
  EXPECT_EQ(track_move(1, 2), 0);  // onto the gap right after itself
  EXPECT_EQ(track_move(1, 1), 0);  // and right before
  // The three steps come from the three creates; moves that change nothing push none.
  EXPECT_EQ(undo_count, 3);

  ui.insert_track = 2;
  // Destination is 5 - 1 = 4. Tracks 2 to 4 slide up one row to fill the hole, and their clips'
  // indexes drop by one.
  EXPECT_EQ(track_move(1, 5), 1);  // down: lands at 4
  EXPECT_EQ(names(), "T0 T2 T3 T4 T1 T5 T6 ");
  EXPECT_TRUE(clips_follow());
  EXPECT_EQ(selected_track, 4);
  EXPECT_EQ(ui.insert_track, -1);  // closed by a drag
  // An upward move needs no correction: the destination is 0, and tracks 0 to 4 each go down one
  // row.
  EXPECT_EQ(track_move(5, 0), 1);  // up: lands at 0
  EXPECT_EQ(names(), "T5 T0 T2 T3 T4 T1 T6 ");
  EXPECT_TRUE(clips_follow());

  ui.insert_track = 3;
  // The note must be 0 or more, since an audition with note -1 counts as none and would not be
  // renumbered.
  audition_note = AuditionNote{60, 2, 0};
  // A step swaps rows 2 and 3 and, unlike a drag, leaves the insert-effect window open: it goes
  // from 3 to 2 and the audition from 2 to 3.
  EXPECT_EQ(track_move_step(2, 1), 1);
  EXPECT_EQ(names(), "T5 T0 T3 T2 T4 T1 T6 ");
  EXPECT_TRUE(clips_follow());
  EXPECT_EQ(ui.insert_track, 2);
  EXPECT_EQ(audition_note.track, 3);
  EXPECT_EQ(selected_track, 3);
  EXPECT_EQ(track_move_step(0, -1), 0);
  EXPECT_EQ(track_move_step(6, 1), 0);
  // Row 5 exists, but only steps of -1 and 1 are taken.
  EXPECT_EQ(track_move_step(3, 2), 0);
}

TEST_F(TrackOps, DeleteAsksOnlyWhenTheTrackHasClips) {
  // Removes an empty audio track, which puts Piano 1 at 1 and Piano 2 at 2 for the rest of the
  // test.
  EXPECT_EQ(track_delete(1), 1);
  EXPECT_TRUE(ui.easy_bodies.empty());
  EXPECT_EQ(g_project.track_count, 3);
  // The record beyond the count is zeroed.
  EXPECT_EQ(g_project.tracks[3].name[0], 0);

  const int32_t a = add_midi_clip(1, 0, 0, 100);
  const int32_t b = add_midi_clip(1, 100, 0, 100);
  const int32_t c = add_midi_clip(2, 0, 0, 100);
  midi_clip_data_add_note(g_project.clip_table[a].midi_data, 0, 10, 60, 100);
  ui.easy_answers = {0};  // Cancel
  EXPECT_EQ(track_delete(1), 0);
  ASSERT_EQ(ui.easy_bodies.size(), 1u);
  // The clip on track 2 is not counted.
  EXPECT_EQ(ui.easy_bodies[0], "Delete track \"Piano 1\" and its 2 clip(s)?");
  EXPECT_EQ(ui.easy_gadgets[0], "Delete|Cancel");
  EXPECT_EQ(g_project.track_count, 3);

  ui.easy_answers = {1};
  ui.insert_track = 2;
  // The last track is selected, so after the delete index 2 equals the count and selected_track is
  // pulled back to 1.
  selected_track = 2;
  EXPECT_EQ(track_delete(1), 1);
  EXPECT_EQ(g_project.track_count, 2);
  EXPECT_FALSE(g_project.clip_table[a].in_use);
  EXPECT_FALSE(g_project.clip_table[b].in_use);
  EXPECT_EQ(g_project.clip_table[c].track, 1);
  EXPECT_EQ(ui.insert_track, 1);
  // The track's windows are closed under its old index, before the table changes.
  EXPECT_EQ(ui.track_closes.back(), 1);
  // Masked, so other window bits in `closed` do not matter here.
  EXPECT_EQ(ui.closed & (kToolWindowMidiEffects | kToolWindowInstrument | kToolWindowRhythm),
            kToolWindowMidiEffects | kToolWindowInstrument | kToolWindowRhythm);
  EXPECT_EQ(selected_track, 1);
  EXPECT_EQ(track_delete(2), 0);  // beyond the count
}

TEST_F(TrackOps, DuplicateWithoutContent) {
  build_rich_project();
  // Non-zero values in the source show that the copy resets them instead of inheriting them.
  g_project.tracks[1].level_meter = 77;
  g_project.tracks[1].record_arm = 1;
  ASSERT_EQ(track_duplicate(1, 2, 0), 2);
  EXPECT_STREQ(g_project.tracks[2].name, "A name of exactly 26 chars");  // 26 characters: unchanged
  EXPECT_EQ(g_project.tracks[2].level_meter, 0);
  EXPECT_EQ(g_project.tracks[2].record_arm, 0);
  EXPECT_STREQ(status_message(), "Track duplicated: A name of exactly 26 chars");

  // 25 characters get the mark; lanes are dropped.
  std::snprintf(g_project.tracks[3].name, lim::kTrackName, "%s", "Twenty-five characters ok");
  // Guards the premise: 25 is the longest name that still takes the four characters of the mark.
  ASSERT_EQ(std::strlen(g_project.tracks[3].name), 25u);
  ASSERT_EQ(track_duplicate(3, 4, 0), 4);
  const Track& copy = g_project.tracks[4];
  EXPECT_STREQ(copy.name, "Twenty-five characters ok (2)");
  EXPECT_EQ(copy.lane_count, 0);
  EXPECT_EQ(copy.current_lane, -1);
  EXPECT_EQ(copy.lanes[0].points, nullptr);
  int clips_on_copy = 0;
  for (const Clip& c : g_project.clip_table) clips_on_copy += c.in_use && c.track == 4;
  EXPECT_EQ(clips_on_copy, 0);
}

TEST_F(TrackOps, DuplicateWithContentClonesClipsLanesAndEffects) {
  build_rich_project();
  ui.insert_track = 4;
  const Image before = capture();
  const Track& src = g_project.tracks[4];
  // Copied out now because `src` refers to slot 4, not to a track; after the insertion at 1 that
  // slot holds the former track 3.
  const uint32_t version = src.inserts[0].version;
  // The destination lies before the source, so the source itself moves from 4 to 5 while its clips
  // are being copied.
  ASSERT_EQ(track_duplicate(4, 1, 1), 1);
  const Track& s = g_project.tracks[5];  // the source after the shift
  const Track& d = g_project.tracks[1];
  // An empty difference means the source came through the shift with its record and lanes
  // unchanged.
  EXPECT_EQ(track_diff(TrackImage{before.tracks[4].rec, before.tracks[4].lanes},
                       capture().tracks[5], "source"), "");
  EXPECT_STREQ(d.name, s.name);
  EXPECT_NE(d.instrument_slot, nullptr);
  EXPECT_NE(d.instrument_slot, s.instrument_slot);
  for (int k = 0; k < lim::kInsertSlots; ++k) {
    EXPECT_EQ(d.inserts[k].type, s.inserts[k].type);
    // This needs an effect in every slot of the source: an empty slot has a null state on both
    // sides and keeps its version.
    EXPECT_NE(d.inserts[k].state, s.inserts[k].state);
    EXPECT_EQ(d.inserts[k].version, s.inserts[k].version + 1);
  }
  EXPECT_EQ(s.inserts[0].version, version);
  EXPECT_EQ(d.live_rhythm_pattern, -1);
  ASSERT_EQ(d.lane_count, 1);
  EXPECT_NE(d.lanes[0].points, s.lanes[0].points);
  // The cloned lane is allocated to its exact count, with no spare capacity.
  EXPECT_EQ(d.lanes[0].capacity, d.lanes[0].count);
  EXPECT_EQ(d.lanes[0].points[0].value, 3);
  EXPECT_EQ(ui.insert_track, 5);
  EXPECT_STREQ(status_message(), (std::string("Track duplicated with its content: ") + s.name).c_str());

  std::vector<const Clip*> on_src, on_dst;
  for (const Clip& c : g_project.clip_table) {
    if (!c.in_use) continue;
    if (c.track == 5) on_src.push_back(&c);
    if (c.track == 1) on_dst.push_back(&c);
  }
  ASSERT_EQ(on_src.size(), 1u);
  ASSERT_EQ(on_dst.size(), 1u);
  // Each copy must own its MIDI data, because deleting either track frees the data of its clips.
  EXPECT_NE(on_dst[0]->midi_data, on_src[0]->midi_data);
  EXPECT_EQ(on_dst[0]->midi_data->note_count, on_src[0]->midi_data->note_count);
  EXPECT_EQ(on_dst[0]->selected, 0);
  EXPECT_EQ(on_dst[0]->timeline_start, on_src[0]->timeline_start);
}

TEST_F(TrackOps, DuplicateStopsWhenTheClipTableIsFull) {
  for (int i = 0; i < 3; ++i) add_midi_clip(2, static_cast<uint32_t>(i * 100), 0, 100);
  // The fillers go on audio track 0, so they are not part of what is duplicated. The loop stops
  // with two slots free for three clips.
  while (add_audio_clip(0, 0, 1) >= 0 &&
         std::count_if(std::begin(g_project.clip_table), std::end(g_project.clip_table),
                       [](const Clip& c) { return !c.in_use; }) > 2) {
  }
  ASSERT_EQ(std::count_if(std::begin(g_project.clip_table), std::end(g_project.clip_table),
                          [](const Clip& c) { return !c.in_use; }),
            2);
  // A full clip table does not fail the call: the track is created with the clips that fit.
  ASSERT_EQ(track_duplicate(2, 3, 1), 3);
  int copies = 0;
  for (const Clip& c : g_project.clip_table) copies += c.in_use && c.track == 3;
  EXPECT_EQ(copies, 2);  // the third clone had no slot and was freed (the sanitizer checks)
}

TEST_F(TrackOps, DuplicateWithAFailedCloneCopiesTheClipsBeforeIt) {
  const int32_t a = add_midi_clip(2, 0, 0, 100);
  const int32_t b = add_midi_clip(2, 100, 0, 100);
  midi_clip_data_add_note(g_project.clip_table[a].midi_data, 0, 10, 60, 100);
  midi_clip_data_add_note(g_project.clip_table[b].midi_data, 0, 10, 61, 100);
  // Undo snapshot: 3 blocks, 2 clones of 2 allocations each; then the first
  // clone of the duplicate (2) succeeds and the second fails.
  exec::alloc_fail_after(3 + 4 + 2);
  const int32_t t = track_duplicate(2, 4, 1);
  // Reset before the assertions, as a failing ASSERT would end the test with the allocation limit
  // still set.
  exec::alloc_fail_after(-1);
  // A failed MIDI clone only shortens the clip list. Destination 4 equals the track count, which
  // is the gap at the end.
  ASSERT_EQ(t, 4);
  int copies = 0;
  for (const Clip& c : g_project.clip_table) copies += c.in_use && c.track == 4;
  EXPECT_EQ(copies, 1);
}

}  // namespace
