// Clip commands on fixture projects: each edit against the tables it should
// leave, then undo and redo against the images taken before and after.
#include "ui/clip_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "core/status.h"
#include "core/subsystem_hooks.h"
#include "core/transport.h"
#include "platform/screen/screen.h"
#include "project/fake_project_fixture.h"

namespace {

using projtest::add_audio_clip;
using projtest::add_midi_clip;
using projtest::capture;
using projtest::image_diff;
using projtest::Image;

constexpr uint32_t kBar = 96000;   // 4/4 at 120 BPM
// A quarter of kBar, so trims and overlaps can be placed inside a bar.
constexpr uint32_t kBeat = 24000;
// The same bar in ticks, the unit midi_clip_insert takes for start and length. One tick is 50
// frames here: 96000 / 1920.
constexpr int64_t kBarTicks = 1920;
constexpr int32_t kMidiTrack = 2;
constexpr int32_t kAudioTrack = 0;

// Lives outside the fixture because the hook is a lambda without captures, which could not reach a
// member. SetUp puts it back to 0 for each test.
int g_play_toggles = 0;

// Replaces the play hook by a counter, so a test can see that playing was asked for without a
// running transport. The stub must be set after subsystem_hooks_reset, and TearDown resets hooks
// and transport again so that nothing leaks into the next test.
class ClipCommands : public projtest::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    g_transport = Transport{};
    subsystem_hooks_reset();
    g_play_toggles = 0;
    g_hooks.transport_toggle_play = [] { ++g_play_toggles; };
  }
  void TearDown() override {
    subsystem_hooks_reset();
    g_transport = Transport{};
    ProjectTest::TearDown();
  }

  static Clip& clip(int32_t i) { return g_project.clip_table[i]; }
  static int32_t used() {
    int32_t n = 0;
    for (const Clip& c : g_project.clip_table) n += c.in_use ? 1 : 0;
    return n;
  }
  // Fills every free slot but `leave` with short audio clips on track 1.
  static void fill_table(int32_t leave) {
    while (lim::kMaxClips - used() > leave) add_audio_clip(1, 5000000, 10);
  }
  // Undo gives back `before`, redo gives back `after`.
  static void expect_undo_redo(const Image& before, const Image& after) {
    // 0 undoes and 1 redoes. Both images must be taken by the caller: `before` ahead of the
    // command, `after` once it has run.
    undo_apply(0);
    EXPECT_EQ(image_diff(capture(), before), "");
    EXPECT_EQ(projtest::runtime_diff(), "");
    undo_apply(1);
    EXPECT_EQ(image_diff(capture(), after), "");
  }
};

// ---- new clip ----

TEST_F(ClipCommands, NewMidiClipIsOneBarFromTheBarStartAndUndoes) {
  const Image before = capture();
  // Frame 97000 lies in the second bar, so the start must come down to 96000.
  const int32_t c = clip_new_midi(kMidiTrack, kBar + 1000);
  ASSERT_GE(c, 0);
  EXPECT_EQ(clip(c).kind, kClipMidi);
  EXPECT_EQ(clip(c).track, kMidiTrack);
  EXPECT_EQ(clip(c).timeline_start, kBar);
  EXPECT_EQ(clip(c).length, kBar);
  ASSERT_NE(clip(c).midi_data, nullptr);
  EXPECT_EQ(clip(c).midi_data->note_count, 0);
  EXPECT_EQ(undo_count, 1);
  EXPECT_EQ(project_modified, 1);
  EXPECT_GE(ui.redraws, 1);
  expect_undo_redo(before, capture());
}

TEST_F(ClipCommands, NewClipInAThreeFourBarAndOnAFullTable) {
  g_project.beats_per_bar = 3;
  // Three beats of 24000 make a bar of 72000. Frame 100000 lies in the second such bar, which
  // starts at 72000.
  const int32_t c = clip_new_midi(kMidiTrack, 100000);
  ASSERT_GE(c, 0);
  EXPECT_EQ(clip(c).timeline_start, 72000u);  // bars of 3 beats
  EXPECT_EQ(clip(c).length, 72000u);

  fill_table(0);
  // The first clip has already pushed a step and redrawn, so the refusal is measured against these
  // counts and not against zero.
  const int32_t steps = undo_count;
  const int redraws = ui.redraws;
  EXPECT_EQ(clip_new_midi(kMidiTrack, 0), -1);
  EXPECT_STREQ(status_message(), "Too many clips");
  EXPECT_EQ(undo_count, steps);
  // A full table still asks for one redraw, although nothing in it changed.
  EXPECT_EQ(ui.redraws, redraws + 1);
  EXPECT_EQ(clip_new_midi(kAudioTrack, 0), -1);  // not on an audio lane
}

// ---- split ----

TEST_F(ClipCommands, TrimSplitOfAnAudioClip) {
  const int32_t a = add_audio_clip(kAudioTrack, 10000, 48000);
  // A non-zero offset shows that the right part adds the cut to it: 500 + (30000 - 10000) = 20500.
  clip(a).content_offset = 500;
  clip(a).selected = 1;
  const Image before = capture();
  const int32_t r = clip_trim_split(a, 30000);
  ASSERT_GE(r, 0);
  EXPECT_EQ(clip(a).timeline_start, 10000u);
  EXPECT_EQ(clip(a).length, 20000u);
  EXPECT_EQ(clip(a).content_offset, 500u);
  EXPECT_EQ(clip(a).selected, 1);
  EXPECT_EQ(clip(r).timeline_start, 30000u);
  // The clip ended at 58000, and 58000 - 30000 leaves 28000.
  EXPECT_EQ(clip(r).length, 28000u);
  EXPECT_EQ(clip(r).content_offset, 20500u);
  EXPECT_EQ(clip(r).selected, 0);
  EXPECT_EQ(clip(r).sound, clip(a).sound);
  expect_undo_redo(before, capture());
}

TEST_F(ClipCommands, TrimSplitOfAMidiClipClonesItsNotes) {
  const int32_t m = add_midi_clip(kMidiTrack, 0, 0, kBar);
  midi_clip_data_add_note(clip(m).midi_data, 0, 100, 60, 90);
  // Tick 960 is frame 48000, exactly where the cut falls. Both notes are still expected in the
  // right part, because the store is cloned whole and only the offset moves.
  midi_clip_data_add_note(clip(m).midi_data, 960, 100, 64, 90);
  const int32_t r = clip_trim_split(m, 2 * kBeat);
  ASSERT_GE(r, 0);
  ASSERT_NE(clip(r).midi_data, nullptr);
  // Each part must have a store of its own, or removing one clip would take the notes from the
  // other.
  EXPECT_NE(clip(r).midi_data, clip(m).midi_data);
  EXPECT_EQ(clip(r).midi_data->note_count, 2);
  EXPECT_EQ(clip(r).content_offset, 2 * kBeat);
  EXPECT_EQ(clip(m).length, 2 * kBeat);
}

TEST_F(ClipCommands, TrimSplitRefusals) {
  const int32_t a = add_audio_clip(kAudioTrack, 10000, 48000);
  // The very start and end split nothing.
  EXPECT_EQ(clip_trim_split(a, 10000), -1);
  // 10000 + 48000: the end is exclusive, so this frame is already outside the clip.
  EXPECT_EQ(clip_trim_split(a, 58000), -1);
  EXPECT_EQ(clip_trim_split(a, 5000), -1);
  EXPECT_EQ(undo_count, 0);

  // A MIDI clip is needed here, since splitting an audio clip clones nothing and so could not fail
  // this way.
  const int32_t m = add_midi_clip(kMidiTrack, 0, 0, kBar);
  const Image before = capture();
  exec::alloc_fail_after(0);
  EXPECT_EQ(clip_trim_split(m, kBeat), -1);
  // Switched off again before the checks, so that capture can allocate.
  exec::alloc_fail_after(-1);
  EXPECT_STREQ(status_message(), "Not enough memory");
  EXPECT_EQ(undo_count, 0);
  EXPECT_EQ(image_diff(capture(), before), "");

  fill_table(0);
  // The frame is a valid cut, so only the full table can refuse it.
  EXPECT_EQ(clip_trim_split(a, 20000), -1);
  EXPECT_STREQ(status_message(), "Too many clips");
  EXPECT_EQ(undo_count, 0);
}

// ---- takes ----

class Takes : public ClipCommands {
 protected:
  int32_t take[3];
  void SetUp() override {
    ClipCommands::SetUp();
    for (int32_t k = 0; k < 3; ++k) {
      take[k] = add_midi_clip(3, kBar, 0, kBar);
      clip(take[k]).take_group = 7;
      clip(take[k]).take_number = k + 1;
      clip(take[k]).active_take = k == 0;
      midi_clip_data_add_note(clip(take[k]).midi_data, 100 * k, 50, 60 + k, 80);
    }
    // Lies on the same track with group 0, so a command that went by the track alone would change
    // it too.
    add_midi_clip(3, 3 * kBar, 0, kBar);  // not in the group
  }
};

TEST_F(Takes, KeepRemovesTheOtherTakesAndMakesAnOrdinaryClip) {
  const Image before = capture();
  // The second argument is the double click, which asks for keep. The pressed take is not the
  // active one, so keep must go by the click and not by active_take.
  clip_take_press(take[1], 1, 0);
  EXPECT_FALSE(clip(take[0]).in_use);
  EXPECT_FALSE(clip(take[2]).in_use);
  ASSERT_TRUE(clip(take[1]).in_use);
  EXPECT_EQ(clip(take[1]).take_group, 0);
  EXPECT_EQ(clip(take[1]).take_number, 0);
  EXPECT_EQ(clip(take[1]).active_take, 0);
  // Four clips less the two other takes: the kept one and the one outside the group.
  EXPECT_EQ(used(), 2);
  EXPECT_STREQ(status_message(), "Take kept");
  expect_undo_redo(before, capture());
}

TEST_F(Takes, ShiftMergesIntoTheActiveTake) {
  const Image before = capture();
  // Take 2 is pressed while take 1 is active. The highest number in the group is 3, so the new
  // take is 4.
  clip_take_press(take[1], 0, screen::IEQUALIFIER_LSHIFT);
  EXPECT_STREQ(status_message(), "Takes 1 and 2 merged: take 4");
  int32_t merged = -1;
  for (int32_t i = 0; i < lim::kMaxClips; ++i)
    if (clip(i).in_use && clip(i).take_number == 4) merged = i;
  ASSERT_GE(merged, 0);
  EXPECT_EQ(clip(merged).active_take, 1);
  EXPECT_EQ(clip(merged).take_group, 7);
  EXPECT_EQ(clip(merged).selected, 0);
  ASSERT_EQ(clip(merged).midi_data->note_count, 2);
  // The merge clones the active take and then appends the pressed one, so pitch 60 comes before
  // 61.
  EXPECT_EQ(clip(merged).midi_data->notes[0].pitch, 60);
  EXPECT_EQ(clip(merged).midi_data->notes[1].pitch, 61);
  // The three old takes stay in the table, but only the merged one may be active.
  for (int32_t k : take) EXPECT_EQ(clip(k).active_take, 0);
  expect_undo_redo(before, capture());
}

TEST_F(Takes, MergeWithoutMemoryChangesNothing) {
  const Image before = capture();
  exec::alloc_fail_after(0);
  // Take 1 is active, so Shift does lead to a merge, and it is the clone of the active take that
  // fails. The right Shift key must count like the left.
  clip_take_press(take[2], 0, screen::IEQUALIFIER_RSHIFT);
  exec::alloc_fail_after(-1);
  EXPECT_STREQ(status_message(), "Cannot merge (memory)");
  EXPECT_EQ(undo_count, 0);
  EXPECT_EQ(image_diff(capture(), before), "");
}

TEST_F(Takes, ListenActivatesAndStartsPlayingWithoutAnUndoStep) {
  // Moved off the bar line, so the position checked below can only come from the pressed take and
  // not from the others at 96000.
  clip(take[2]).timeline_start = kBar + 480;
  clip_take_press(take[2], 0, 0);
  EXPECT_EQ(clip(take[0]).active_take, 0);
  EXPECT_EQ(clip(take[1]).active_take, 0);
  EXPECT_EQ(clip(take[2]).active_take, 1);
  EXPECT_EQ(undo_count, 0);
  EXPECT_EQ(g_transport.position, kBar + 480);
  EXPECT_EQ(g_play_toggles, 1);
  EXPECT_STREQ(status_message(), "Listening to take 3 (double-click = keep, Shift+click another = merge)");

  // While playing the position stays; Shift on the active take listens too.
  g_transport.playing = 1;
  // A value no take starts at, so a changed position would show.
  g_transport.position = 7;
  // Take 3 is the active one by now. The search for a partner leaves out the pressed clip, so
  // Shift finds nothing to merge with.
  clip_take_press(take[2], 0, screen::IEQUALIFIER_LSHIFT);
  EXPECT_EQ(g_transport.position, 7u);
  EXPECT_EQ(g_play_toggles, 1);
  EXPECT_EQ(undo_count, 0);
}

// ---- insert ----

// A selected clip over bars 0..4 with one note; its index.
int32_t add_spanning_clip() {
  // The content offset of 1000 lets the split test tell an offset that was added to from one that
  // was overwritten.
  const int32_t c = add_midi_clip(kMidiTrack, 0, 1000, 4 * kBar);
  midi_clip_data_add_note(g_project.clip_table[c].midi_data, 0, 480, 60, 90);
  g_project.clip_table[c].selected = 1;
  return c;
}

TEST_F(ClipCommands, InsertInsideALongerClipSplitsItAroundTheNewOne) {
  const int32_t spanning = add_spanning_clip();
  const Image before = capture();
  MidiClipData* data = midi_clip_data_create();
  midi_clip_data_add_note(data, 0, 240, 72, 100);
  // Ticks 1920 to 3840 are frames 96000 to 192000, the second of the four bars, so something is
  // left on both sides.
  ASSERT_EQ(midi_clip_insert(kMidiTrack, kBarTicks, kBarTicks, data), 1);
  EXPECT_EQ(clip(spanning).timeline_start, 0u);
  EXPECT_EQ(clip(spanning).length, kBar);
  int32_t placed = -1, right = -1;
  for (int32_t i = 0; i < lim::kMaxClips; ++i) {
    if (!clip(i).in_use || i == spanning) continue;
    // The table takes over the very pointer passed in, which tells the new clip from the right
    // part.
    if (clip(i).midi_data == data) placed = i;
    else right = i;
  }
  ASSERT_GE(placed, 0);
  ASSERT_GE(right, 0);
  EXPECT_EQ(clip(placed).timeline_start, kBar);
  EXPECT_EQ(clip(placed).length, kBar);
  EXPECT_EQ(clip(placed).selected, 0);
  EXPECT_EQ(clip(right).timeline_start, 2 * kBar);
  EXPECT_EQ(clip(right).length, 2 * kBar);
  // The offset skips the left part and the covered bar: 1000 + 192000 = 193000.
  EXPECT_EQ(clip(right).content_offset, 1000 + 2 * kBar);
  EXPECT_EQ(clip(right).selected, 0);
  ASSERT_NE(clip(right).midi_data, nullptr);
  EXPECT_NE(clip(right).midi_data, clip(spanning).midi_data);
  EXPECT_EQ(clip(right).midi_data->note_count, 1);
  EXPECT_EQ(undo_count, 1);
  expect_undo_redo(before, capture());
}

TEST_F(ClipCommands, InsertCutsMovesAndRemovesOverlaps) {
  const int32_t early = add_midi_clip(kMidiTrack, 0, 0, kBar + kBeat);         // ends inside
  // Frames 120000 to 144000, wholly within the inserted range of 96000 to 192000.
  const int32_t inner = add_midi_clip(kMidiTrack, kBar + kBeat, 0, kBeat);     // lies inside
  const int32_t late = add_midi_clip(kMidiTrack, 2 * kBar - kBeat, 0, kBar);   // starts inside
  const int32_t apart = add_midi_clip(kMidiTrack, 3 * kBar, 0, kBar);          // untouched
  const int32_t other = add_midi_clip(3, kBar, 0, kBar);                       // another track
  const int32_t audio = add_audio_clip(kAudioTrack, kBar, kBar);
  MidiClipData* data = midi_clip_data_create();
  ASSERT_EQ(midi_clip_insert(kMidiTrack, kBarTicks, kBarTicks, data), 1);
  EXPECT_EQ(clip(early).length, kBar);
  // The clip inside is gone; the new clip took its slot.
  EXPECT_EQ(clip(inner).midi_data, data);
  EXPECT_EQ(clip(inner).timeline_start, kBar);
  EXPECT_EQ(clip(inner).length, kBar);
  EXPECT_EQ(clip(late).timeline_start, 2 * kBar);
  EXPECT_EQ(clip(late).length, kBar - kBeat);
  // The clip ran from 168000 to 264000. Its start moves by 24000 to 192000, the offset grows by
  // the same amount and the length falls to 72000.
  EXPECT_EQ(clip(late).content_offset, kBeat);
  EXPECT_EQ(clip(apart).timeline_start, 3 * kBar);
  EXPECT_EQ(clip(other).length, kBar);
  EXPECT_EQ(clip(audio).length, kBar);
  EXPECT_EQ(used(), 6);  // one removed, one placed
  EXPECT_EQ(undo_count, 1);
}

TEST_F(ClipCommands, InsertOnAFullTableKeepsTheSplitClipWhole) {
  const int32_t spanning = add_spanning_clip();
  // The check sees 1 free slot + 0 removed against 1 split + 1 new clip, so it must refuse before
  // cutting anything.
  fill_table(1);  // room for the new clip but not for the right part
  const Image before = capture();
  MidiClipData* data = midi_clip_data_create();
  midi_clip_data_add_note(data, 0, 10, 50, 50);
  EXPECT_EQ(midi_clip_insert(kMidiTrack, kBarTicks, kBarTicks, data), 0);
  EXPECT_STREQ(status_message(), "Too many clips");
  EXPECT_EQ(undo_count, 0);
  EXPECT_EQ(image_diff(capture(), before), "");
  EXPECT_EQ(clip(spanning).length, 4 * kBar);

  // With no slot at all even an insert that splits nothing is refused.
  add_audio_clip(1, 0, 1);
  // Starts where the long clip starts, so that clip would only lose its front. No part needs a
  // slot, but the new clip does. The store passed in is freed by the refusal.
  EXPECT_EQ(midi_clip_insert(kMidiTrack, 0, kBarTicks, midi_clip_data_create()), 0);
  EXPECT_STREQ(status_message(), "Too many clips");
  EXPECT_EQ(undo_count, 0);
  EXPECT_EQ(clip(spanning).timeline_start, 0u);
}

TEST_F(ClipCommands, InsertOnAFullTableReusesTheSlotOfARemovedClip) {
  const int32_t inner = add_midi_clip(kMidiTrack, kBar, 0, kBeat);
  fill_table(0);
  // No slot is free, but the removed clip gives one back: 0 + 1 is enough for the one new clip.
  ASSERT_EQ(midi_clip_insert(kMidiTrack, kBarTicks, kBarTicks, midi_clip_data_create()), 1);
  EXPECT_TRUE(clip(inner).in_use);  // the new clip took the freed slot
  EXPECT_EQ(clip(inner).length, kBar);
  EXPECT_EQ(undo_count, 1);
}

TEST_F(ClipCommands, InsertWithoutMemoryForTheSplitPartChangesNothing) {
  add_spanning_clip();
  const Image before = capture();
  // Created before allocations are made to fail, so the one that fails is the clone for the right
  // part.
  MidiClipData* data = midi_clip_data_create();
  exec::alloc_fail_after(0);
  EXPECT_EQ(midi_clip_insert(kMidiTrack, kBarTicks, kBarTicks, data), 0);
  exec::alloc_fail_after(-1);
  EXPECT_STREQ(status_message(), "Not enough memory");
  EXPECT_EQ(undo_count, 0);
  EXPECT_EQ(image_diff(capture(), before), "");
}

// ---- delete and duplicate ----

TEST_F(ClipCommands, DeleteSelectedAndUndo) {
  // An empty selection must return before the undo step.
  clip_delete_selected();  // nothing selected
  EXPECT_EQ(undo_count, 0);
  const int32_t m = add_midi_clip(kMidiTrack, 0, 0, kBar);
  const int32_t a = add_audio_clip(kAudioTrack, 0, kBar);
  const int32_t keep = add_audio_clip(kAudioTrack, kBar, kBar);
  // One MIDI and one audio clip, as only the first has a note store to free and bring back by
  // undo.
  clip(m).selected = 1;
  clip(a).selected = 1;
  const Image before = capture();
  clip_delete_selected();
  EXPECT_FALSE(clip(m).in_use);
  EXPECT_FALSE(clip(a).in_use);
  EXPECT_TRUE(clip(keep).in_use);
  EXPECT_EQ(undo_count, 1);
  expect_undo_redo(before, capture());
}

// The distance from the first selected start to the last selected end, and how far the copies
// should move, both in frames.
struct DuplicateCase {
  const char* name;
  uint32_t span;
  uint32_t offset;
};

TEST_F(ClipCommands, DuplicateMovesByWholeBarsOrTheExactSpan) {
  // The limit is 96000 / 8 = 12000 frames. A span of 180001 misses two bars by 11999 and snaps to
  // 192000; 180000 misses by exactly 12000 and stays. A third of a bar rounds to no bars, so it
  // stays too.
  const DuplicateCase cases[] = {
      {"4 bars and 100 frames", 4 * kBar + 100, 4 * kBar},
      {"3.5 bars", 3 * kBar + kBar / 2, 3 * kBar + kBar / 2},
      {"just under an eighth short", 2 * kBar - kBar / 8 + 1, 2 * kBar},
      {"an eighth short", 2 * kBar - kBar / 8, 2 * kBar - kBar / 8},
      {"a third of a bar", kBar / 3, kBar / 3},
  };
  for (const DuplicateCase& dc : cases) {
    SCOPED_TRACE(dc.name);
    // Each case needs an empty table, or the copies of the case before would be counted again.
    projtest::fresh_project();
    // Two selected clips spanning dc.span from frame 1000, one not selected.
    const int32_t a = add_midi_clip(kMidiTrack, 1000, 0, kBeat);
    // Placed to end at 1000 + span, so the two clips together cover exactly the span under test.
    const int32_t b = add_audio_clip(kAudioTrack, 1000 + dc.span - kBeat, kBeat);
    // Starts before both others: if unselected clips were counted, the span would begin at 0
    // instead of 1000.
    const int32_t c = add_audio_clip(kAudioTrack, 0, 10);
    midi_clip_data_add_note(clip(a).midi_data, 0, 10, 40, 40);
    clip(a).selected = clip(b).selected = 1;
    const Image before = capture();
    clip_duplicate_selected();
    EXPECT_STREQ(status_message(), "Duplicated (Amiga+D to continue)");
    EXPECT_EQ(clip(a).selected, 0);
    EXPECT_EQ(clip(b).selected, 0);
    EXPECT_EQ(clip(c).selected, 0);
    int32_t copies = 0;
    for (int32_t i = 0; i < lim::kMaxClips; ++i) {
      if (!clip(i).in_use || i == a || i == b || i == c) continue;
      ++copies;
      EXPECT_EQ(clip(i).selected, 1);
      // One source is MIDI and the other audio, so the kind is enough to pair a copy with its
      // source.
      const Clip& src = clip(i).kind == kClipMidi ? clip(a) : clip(b);
      EXPECT_EQ(clip(i).timeline_start, src.timeline_start + dc.offset);
      if (clip(i).kind == kClipMidi) {
        ASSERT_NE(clip(i).midi_data, clip(a).midi_data);
        EXPECT_EQ(clip(i).midi_data->note_count, 1);
      }
    }
    EXPECT_EQ(copies, 2);
    expect_undo_redo(before, capture());
  }
}

TEST_F(ClipCommands, DuplicateStopsAtAFullTableAndNeedsASelection) {
  clip_duplicate_selected();
  EXPECT_STREQ(status_message(), "Select clips to duplicate");
  EXPECT_EQ(undo_count, 0);
  const int32_t a = add_audio_clip(kAudioTrack, 0, kBar);
  const int32_t b = add_audio_clip(kAudioTrack, kBar, kBar);
  clip(a).selected = clip(b).selected = 1;
  // Leaves room for one copy. Sources are taken in table order, so the first clip gets it and the
  // second is left out.
  fill_table(1);
  clip_duplicate_selected();
  EXPECT_EQ(used(), lim::kMaxClips);
  EXPECT_EQ(clip(a).selected, 0);  // copied
  EXPECT_EQ(clip(b).selected, 1);  // no room: stays as it was
}

}  // namespace
