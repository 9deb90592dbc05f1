/*
 * Tests the tick and frame conversions, track setup, clip rescaling and target track choice of a
 * project. The time-base tests compare the conversions with 128-bit references built on frames =
 * ticks * 6000 / bpm. The remaining tests work on globals such as g_project, g_transport and
 * selected_track, so SetUp rebuilds these before a test body runs and TearDown gives back what the
 * tracks hold. Test bodies write the globals directly, then call functions that read them.
 */
#include "project/project.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/transport.h"
#include "project/title.h"

namespace {

// Exact rational references in 128-bit arithmetic.
__int128 ref_round_half_away(__int128 num, __int128 den) {
  // Division truncates toward zero and the remainder takes the sign of num, so r is made positive
  // before the half test. den must be positive.
  __int128 q = num / den;
  __int128 r = num % den;
  if (r < 0) r = -r;
  // The sign comes from num because q may be 0: -6000 / 12000 gives q = 0, r = 6000, and the
  // result must be -1.
  if (2 * r >= den) q += (num < 0) ? -1 : 1;
  return q;
}
__int128 ref_floor(__int128 num, __int128 den) {
  __int128 q = num / den;
  // Truncation lands one too high for a negative inexact quotient: -120 / 6000 truncates to 0, but
  // its floor is -1.
  if (num % den != 0 && num < 0) --q;
  return q;
}
// Products of a 64-bit count and a 32-bit tempo fit in 128 bits, so clamping only at the end loses
// nothing.
int64_t saturate(__int128 v) {
  if (v > INT64_MAX) return INT64_MAX;
  if (v < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(v);
}
// Zero and negative tempos count as 120, which also keeps the divisor above zero.
int32_t effective(int32_t bpm) { return bpm <= 0 ? 120 : bpm; }

int64_t ref_ticks_to_frames(int64_t ticks, int32_t bpm) {
  return saturate(ref_round_half_away(static_cast<__int128>(ticks) * 6000, effective(bpm)));
}
int64_t ref_frames_to_ticks(int64_t frames, int32_t bpm) {
  return saturate(ref_floor(static_cast<__int128>(frames) * effective(bpm), 6000));
}

}  // namespace

TEST(TimeBase, GivenValues) {
  struct Case {
    int64_t ticks;
    int32_t bpm;
    int64_t frames;
  } cases[] = {
      {480, 120, 24000}, {1, 120, 50}, {1, 7, 857}, {-1, 7, -857},
      {480, 0, 24000},   {480, -5, 24000}, {0, 300, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ticks_to_frames(c.ticks, c.bpm), c.frames) << c.ticks << " ticks at " << c.bpm;
  }
  // Frames to ticks rounds down, unlike the other direction: 49 * 120 / 6000 is 0.98 and gives 0,
  // while -0.02 gives -1.
  EXPECT_EQ(frames_to_ticks(-1, 120), -1);
  EXPECT_EQ(frames_to_ticks(49, 120), 0);
  EXPECT_EQ(frames_to_ticks(50, 120), 1);
  EXPECT_EQ(frames_to_ticks(24000, 0), 480);
  EXPECT_EQ(frames_to_ticks(24000, -5), 480);
}

TEST(TimeBase, HalvesRoundAwayFromZero) {
  // 1 tick at 240 BPM is exactly 25 frames; at 80 BPM exactly 75; 3 ticks at
  // 12000 BPM are 1.5 frames.
  EXPECT_EQ(ticks_to_frames(3, 12000), 2);
  EXPECT_EQ(ticks_to_frames(-3, 12000), -2);
  EXPECT_EQ(ticks_to_frames(1, 12000), 1);    // 0.5
  EXPECT_EQ(ticks_to_frames(-1, 12000), -1);  // -0.5
}

TEST(TimeBase, MatchesExactArithmeticOverSweep) {
  // The fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 rng(20261226);
  const int32_t tempos[] = {-5, 0, 1, 2, 3, 7, 20, 97, 120, 137, 300, 301, 6000, 12000, 1 << 20,
                            INT32_MAX};
  std::vector<int64_t> values = {0, 1, -1, 2, -2, 49, 50, -49, -50, 5999, 6000, -6000,
                                 INT32_MAX, INT32_MIN, UINT32_MAX, -int64_t{UINT32_MAX},
                                 int64_t{1} << 32, -(int64_t{1} << 32), (int64_t{1} << 49) - 1,
                                 int64_t{1} << 49, -(int64_t{1} << 49), INT64_MAX, INT64_MIN,
                                 INT64_MAX / 6000, INT64_MIN / 6000};
  for (int i = 0; i < 20000; ++i) {
    const int range = static_cast<int>(rng() % 4);
    const uint64_t r = rng();
    switch (range) {
      case 0: values.push_back(static_cast<int32_t>(r)); break;            // s32 fields
      case 1: values.push_back(static_cast<int64_t>(static_cast<uint32_t>(r))); break;  // u32 frames
      // Shifting by 0 to 39 bits spreads the magnitudes from full 64-bit width down to about 25
      // bits, with both signs.
      case 2: values.push_back(static_cast<int64_t>(r) >> (r % 40)); break;  // wide values
      default: values.push_back(static_cast<int64_t>(r % 200001) - 100000); break;
    }
  }
  for (int32_t bpm : tempos) {
    for (int64_t v : values) {
      // ASSERT stops at the first mismatch; EXPECT could print a line for each of more than
      // 320,000 pairs.
      ASSERT_EQ(ticks_to_frames(v, bpm), ref_ticks_to_frames(v, bpm)) << v << " ticks at " << bpm;
      ASSERT_EQ(frames_to_ticks(v, bpm), ref_frames_to_ticks(v, bpm)) << v << " frames at " << bpm;
    }
  }
}

class ProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project_state_zero();
    g_transport = Transport{};
    project_modified = 0;
    selected_track = 0;
    next_instrument_type = 0;
    project_init_defaults();
  }
  // Covers the whole track array, not just the first track_count records, since records above the
  // count are initialised too.
  void TearDown() override {
    for (Track& t : g_project.tracks) track_init(&t, kTrackAudio, 1, 0);  // frees runtime blocks
  }
  // Overwrites the slot and returns a reference into the table, so a test sees later changes to
  // the clip. Start, offset and length are in frames.
  Clip& add_clip(int slot, int32_t kind, uint32_t start, uint32_t offset, uint32_t length) {
    Clip& c = g_project.clip_table[slot];
    c = Clip{};
    c.in_use = 1;
    c.kind = kind;
    c.timeline_start = start;
    c.content_offset = offset;
    c.length = length;
    return c;
  }
};

TEST_F(ProjectTest, NewProjectDefaults) {
  EXPECT_EQ(g_project.track_count, 4);
  EXPECT_EQ(g_project.tempo_bpm, 120);
  EXPECT_EQ(g_project.beats_per_bar, 4);
  EXPECT_EQ(g_project.beat_unit, 4);
  const char* names[] = {"Audio 1", "Audio 2", "Piano 1", "Piano 2"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(g_project.tracks[i].name, names[i]);
  for (int i : {2, 3}) {
    const Track& t = g_project.tracks[i];
    EXPECT_EQ(t.kind, kTrackMidi);
    EXPECT_EQ(t.colour, 0xF2D24Au);
    EXPECT_EQ(t.role, 3);
    // Numbering restarts for the MIDI tracks: index 2 is "Piano 1", on channel 0.
    EXPECT_EQ(t.midi_channel, i - 2);
    EXPECT_STREQ(t.midi_port, "out.0");
  }
  // Records above the count hold ready defaults.
  EXPECT_STREQ(g_project.tracks[79].name, "Audio 80");
  EXPECT_EQ(g_project.tracks[79].midi_channel, 79 & 15);
  const Track& a = g_project.tracks[0];
  EXPECT_EQ(a.volume, 800);
  EXPECT_EQ(a.colour, 0xF0F0F0u);
  EXPECT_EQ(a.live_rhythm_pattern, -1);
  EXPECT_EQ(a.drum_map[0], 36);
  EXPECT_EQ(a.drum_map[18], 75);
  EXPECT_EQ(a.midi_effects.w[kMfxScale], 1);
  EXPECT_EQ(a.midi_effects.w[kMfxTonic], 9);
  EXPECT_EQ(a.midi_effects.w[kMfxVoiceLeading], 1);
}

TEST_F(ProjectTest, TrackInitRolesAndKinds) {
  struct Case {
    int32_t kind, number, role;
    const char* name;
    uint32_t colour;
    int32_t want_role;
  } cases[] = {
      {kTrackAudio, 3, 5, "Audio 3", 0xF0F0F0, 0},
      {kTrackMidi, 1, 2, "Bass 1", 0xE04848, 2},
      {kTrackMidi, 17, 7, "FX 17", 0x5C6068, 7},
      {kTrackMidi, 2, 0, "Piano 2", 0xF2D24A, 3},   // role 0 is not a MIDI role
      {kTrackMidi, 2, 99, "Piano 2", 0xF2D24A, 3},
      {kTrackInstrument, 4, 6, "Synth 4", 0xF0902E, 6},
  };
  // Must start zeroed, because track_init releases what the record held before refilling it.
  Track t{};
  for (const Case& c : cases) {
    track_init(&t, c.kind, c.number, c.role);
    EXPECT_STREQ(t.name, c.name);
    EXPECT_EQ(t.colour, c.colour);
    EXPECT_EQ(t.role, c.want_role);
    // Channels wrap at 16, so track number 17 is back on channel 0.
    EXPECT_EQ(t.midi_channel, (c.number - 1) & 15);
    EXPECT_EQ(t.instrument_slot != nullptr, c.kind == kTrackInstrument);
  }
  // For instrument tracks this global affects the name: role 2 gives "Acid 2" here, though it gave
  // "Bass 1" on a MIDI track.
  next_instrument_type = 1;
  track_init(&t, kTrackInstrument, 2, 2);
  EXPECT_STREQ(t.name, "Acid 2");
  next_instrument_type = 3;
  track_init(&t, kTrackInstrument, 5, 1);
  EXPECT_STREQ(t.name, "Drums 5");
  EXPECT_EQ(t.patch.type, 3);
  // This local track is out of TearDown's reach, so a last init as audio drops its instrument
  // slot.
  track_init(&t, kTrackAudio, 1, 0);
  EXPECT_EQ(t.instrument_slot, nullptr);
}

TEST_F(ProjectTest, TrackInitFreesLanesAndIgnoresDamagedLaneCount) {
  Track& t = g_project.tracks[0];
  t.lane_count = 2;
  // The track owns this block from here on, and track_init must free it.
  t.lanes[0].points = static_cast<AutomationPoint*>(exec::alloc_vec(64 * sizeof(AutomationPoint)));
  t.lanes[0].capacity = 64;
  track_init(&t, kTrackAudio, 1, 0);  // would leak under the sanitizer if not freed
  EXPECT_EQ(t.lanes[0].points, nullptr);
  // A count outside the array must not serve as a loop bound while lanes are freed.
  t.lane_count = -7;
  track_init(&t, kTrackAudio, 1, 0);
  t.lane_count = 1000;
  track_init(&t, kTrackAudio, 1, 0);
  EXPECT_EQ(t.lane_count, 0);
}

TEST_F(ProjectTest, Positions) {
  // 4/4 at 120: a beat is 24000 frames, a bar 96000.
  EXPECT_EQ(position_snap_beat(12000), 24000);  // exactly half a beat rounds up
  EXPECT_EQ(position_snap_beat(11999), 0);
  EXPECT_EQ(position_floor_bar(96000 * 3 + 5), 96000 * 3);
  g_transport.position = 96000 * 2 + 100;
  // Takes frames from the transport but returns ticks: 192100 frames are 3842 ticks, and the bar
  // starts at 3840.
  EXPECT_EQ(position_bar_start(), 1920 * 2);
  // 6/8: a beat is 240 ticks, a bar 1440.
  g_project.beats_per_bar = 6;
  g_project.beat_unit = 8;
  EXPECT_EQ(beat_ticks(8), 240);
  EXPECT_EQ(position_snap_beat(6000), 12000);  // 120 ticks = half of 240
  EXPECT_EQ(position_floor_bar(ticks_to_frames(1440 + 10, 120)), ticks_to_frames(1440, 120));
  // Damaged signature words fall back instead of dividing by zero.
  g_project.beats_per_bar = 0;
  g_project.beat_unit = 0;
  EXPECT_EQ(bar_ticks(0, 0), 1920);
  // Such a unit leaves less than one tick per beat, so there is no grid and the position comes
  // back unchanged.
  g_project.beat_unit = 5000;
  EXPECT_EQ(position_snap_beat(777), 777);
}

TEST_F(ProjectTest, SetTempoClampsAndRescalesMidiClipsOnly) {
  Clip& midi = add_clip(0, kClipMidi, 96000, 24000, 48000);
  Clip& tiny = add_clip(1, kClipMidi, 0, 0, 1);
  Clip& audio = add_clip(2, kClipAudio, 96000, 24000, 48000);
  // The request is clamped to 20. The start at 96000 frames is 1920 ticks at 120, and 1920 * 6000
  // / 20 = 576000.
  project_set_tempo(10);
  EXPECT_EQ(g_project.tempo_bpm, 20);
  EXPECT_EQ(midi.timeline_start, 96000u * 6);  // same ticks at a sixth of the tempo
  EXPECT_EQ(midi.content_offset, 24000u * 6);
  EXPECT_EQ(midi.length, 48000u * 6);
  // One frame floors to 0 ticks, yet a clip keeps a length of at least 1.
  EXPECT_EQ(tiny.length, 1u);
  EXPECT_EQ(audio.timeline_start, 96000u);
  EXPECT_EQ(audio.length, 48000u);
  EXPECT_EQ(project_modified, 1);
  EXPECT_STREQ(window_title_current(), "Quorvane Studio - (no project) *");
  project_set_tempo(500);
  EXPECT_EQ(g_project.tempo_bpm, 300);
  EXPECT_EQ(tiny.length, 1u);
}

TEST_F(ProjectTest, SetTempoToCurrentChangesNothing) {
  Clip& midi = add_clip(0, kClipMidi, 1000, 0, 500);
  project_set_tempo(120);
  // SetUp cleared the flag, so 0 shows that setting the current tempo is not counted as an edit.
  EXPECT_EQ(project_modified, 0);
  EXPECT_EQ(midi.timeline_start, 1000u);
}

TEST_F(ProjectTest, LargeSlowDownSaturatesInsteadOfWrapping) {
  // Written directly so the clip's frames count as placed at 300; going to 20 multiplies them by
  // 15, past the 32-bit fields.
  g_project.tempo_bpm = 300;
  Clip& far = add_clip(0, kClipMidi, 0xF0000000u, 0, 0x80000000u);
  project_set_tempo(20);
  EXPECT_EQ(far.timeline_start, UINT32_MAX);
  EXPECT_EQ(far.length, UINT32_MAX);
}

TEST_F(ProjectTest, TargetTrackChoices) {
  // Selected audio track wins; a selected MIDI track gives the first audio one.
  selected_track = 1;
  EXPECT_EQ(import_track_pick(), 1);
  selected_track = 2;
  EXPECT_EQ(import_track_pick(), 0);
  // Turns both audio tracks into MIDI, leaving no import target, hence -1.
  for (int i = 0; i < 2; ++i) track_init(&g_project.tracks[i], kTrackMidi, i + 3, 3);
  EXPECT_EQ(import_track_pick(), -1);

  project_init_defaults();
  selected_track = 0;  // an audio track, nothing armed
  live_midi_track_update();
  EXPECT_EQ(live_midi_track, -1);
  // An armed MIDI track is the fallback when the selected one is not MIDI; a selected MIDI track
  // still wins over it below.
  g_project.tracks[3].record_arm = 1;
  live_midi_track_update();
  EXPECT_EQ(live_midi_track, 3);
  selected_track = 2;
  live_midi_track_update();
  EXPECT_EQ(live_midi_track, 2);
  // Record 40 exists in the array but lies past track_count, so the selection is ignored and armed
  // track 3 is chosen.
  selected_track = 40;  // beyond the count
  live_midi_track_update();
  EXPECT_EQ(live_midi_track, 3);
}
