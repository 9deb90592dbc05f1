// The instrument track render against probe instruments: where each note
// lands, which source plays, the order at equal offsets, the instance it
// dispatches to, and silenced tracks.
#include "audio/instrument_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/fake_instrument_probe.h"
#include "core/shared_word.h"
#include "instruments/zevo/acid_step.h"
#include "music/pattern_library.h"

namespace {

using RenderTest = InstrumentTrackTest;

// The first size gives the reference for the rest: in blocks of one frame the only offset is 0, so
// an event's frame follows from the position alone. 23, 24 and 25 sit around kInstrumentRun: just
// short of a full run, exactly one, and one frame that needs a second run.
constexpr int32_t kBlockSizes[] = {1, 23, 24, 25, 4096, 8192};
constexpr int32_t kSpan = 6 * 8192 + 1000;  // several of the largest blocks and a rest

// Returns a copy, so a saved result stays intact when the log is reset for the next pass.
std::vector<ProbeEvent> received() { return g_probe_log.events; }

// Frame and message of each event, in the order of arrival.
std::vector<std::pair<uint64_t, uint32_t>> arrivals() {
  // Nothing is sorted here, so comparing the result also checks the order of events that share a
  // frame. The probe id is left out.
  std::vector<std::pair<uint64_t, uint32_t>> out;
  for (const ProbeEvent& e : g_probe_log.events) out.push_back({e.frame, e.message});
  return out;
}

// A frame-sorted copy, for comparing with an expectation built note by note.
std::vector<std::pair<uint64_t, uint32_t>> by_frame(const std::vector<ProbeEvent>& ev) {
  // Pairs sort by frame and then by message word, so the order of arrival within one frame is
  // lost. A test of that order has to use received() or arrivals().
  std::vector<std::pair<uint64_t, uint32_t>> out;
  for (const ProbeEvent& e : ev) out.push_back({e.frame, e.message});
  std::sort(out.begin(), out.end());
  return out;
}

// ---- block sizes must not matter ----

// Library pattern with a roll, so both half-steps are exercised.
int32_t pattern_with_roll() {
  // Picks the first pattern whose text holds an 'r'. A result of -1 can't let the partition test
  // pass on silence: -1 means no pattern, the kit turns to clips, prepare() adds none for it, and
  // the check for at least eight events fails.
  for (int32_t i = 0; i < rhythm_pattern_count(); ++i) {
    const std::string text = rhythm_pattern_get(i)->text;
    if (text.find('r') != std::string::npos) return i;
  }
  return -1;
}


// A new source needs its own case in prepare() and an entry in the Values list of the
// instantiation below.
enum class Source { kClips, kRhythm, kSteps };

class PartitionTest : public InstrumentTrackTest, public ::testing::WithParamInterface<Source> {
 protected:
  // Sets up the source and returns the start position of the span.
  uint32_t prepare() {
    switch (GetParam()) {
      case Source::kClips: {
        g_project.tempo_bpm = 133;  // frames per tick is not a whole number
        make_track(0).transpose = 5;
        MidiClipData* a = add_clip(1000, 12000);
        // Pitches repeat where t % 50 does: the notes at ticks 0 and 50 are both 37, and as each
        // lasts 60 ticks, the second starts before the first ends. The order of their on and off
        // events must not depend on the block size either.
        for (int32_t t : {0, 1, 2, 50, 119, 120, 200})
          midi_clip_data_add_note(a, t, 60, 37 + t % 50, 100);
        midi_clip_data_add_note(a, 150, 5000, 62, 90);  // runs past the clip's end
        // Content tick 0 falls on frame 14000 - 3000 = 11000. At about 45.1 frames a tick, the
        // note at tick 0 starts before the clip and the one at tick 400 (near frame 29045) after
        // its end at 23000. Only those at 100, 200 and 250 sound.
        MidiClipData* b = add_clip(14000, 9000, 3000);  // content offset cuts in
        for (int32_t t : {0, 100, 200, 250, 400}) midi_clip_data_add_note(b, t, 200, 70, 80);
        midi_clip_data_add_note(add_clip(30000, 9000), 10, 300, 71, 81);
        return 0;
      }
      case Source::kRhythm: {
        g_project.tempo_bpm = 160;
        make_track(3).live_rhythm_pattern = pattern_with_roll();
        // An odd start that is no multiple of 24, so runs counted from the block's start don't
        // line up with the timeline.
        return 777;
      }
      case Source::kSteps: {
        g_project.tempo_bpm = 140;
        Track& t = make_track(1);
        // A step lasts 120 ticks, about 5143 frames at this tempo. From frame 5000 the span takes
        // in the starts of steps 1 to 10, so a pattern of 7 wraps inside it.
        t.patch.values[kAcidLengthValue] = 7;
        t.patch.values[kAcidKeyValue] = 45;
        const int32_t steps[] = {0x100, 0x2C0, 0x190, 0x000, 0x153, 0x200, 0x1D0};
        for (int i = 0; i < 7; ++i) t.patch.values[kAcidFirstStepValue + i] = steps[i];
        instrument_slot_set_pattern_play(t.instrument_slot, 1);
        return 5000;
      }
    }
    return 0;
  }
};

TEST_P(PartitionTest, SameNotesAtSameFramesForEveryBlockSize) {
  const uint32_t from = prepare();
  std::vector<ProbeEvent> reference;
  for (int32_t block : kBlockSizes) {
    // A fresh instance each pass, so its frame count is the span's frame.
    instrument_slot_free(g_project.tracks[0].instrument_slot);
    // Only the slot is replaced. The patch, with the sequencer's steps, belongs to the track and
    // carries over to the next pass.
    g_project.tracks[0].instrument_slot = instrument_slot_alloc();
    // Pattern play is a setting of the slot just freed, so the new one needs it again. Without it
    // the render would look to the track's clips instead of the steps.
    if (GetParam() == Source::kSteps) instrument_slot_set_pattern_play(g_project.tracks[0].instrument_slot, 1);
    g_probe_log = ProbeLog{};
    render(from, kSpan, block);
    EXPECT_LE(g_probe_log.max_run, kInstrumentRun) << block;
    if (reference.empty()) {
      reference = received();
      // Guards against an empty comparison: if the source played nothing, all block sizes would
      // agree.
      ASSERT_GE(reference.size(), 8u);
    } else {
      // Compares probe, frame and message in order of arrival, so a swap of two events on the same
      // frame fails too.
      EXPECT_EQ(received(), reference) << "block " << block;
    }
  }
}

// A TEST_P body runs only for the values listed here.
INSTANTIATE_TEST_SUITE_P(Sources, PartitionTest,
                         ::testing::Values(Source::kClips, Source::kRhythm, Source::kSteps));

// Notes stored past the clip's end never sound: no note-on, and no note-off
// either, whatever the block that holds the clip's end reaches.
TEST_F(RenderTest, NotesPastTheClipEndGiveNoNoteOffInAnyPartition) {
  g_project.tempo_bpm = 120;  // 50 frames a tick
  make_track(0);
  MidiClipData* d = add_clip(1000, 5000);                   // frames 1000 .. 6000
  // Starts at 1000 + 10 x 50 = 1500. Its own length would end it at 1000 + 210 x 50 = 11500, so
  // the off at 6000 can come only from the clip's end.
  midi_clip_data_add_note(d, 10, 200, 60, 100);             // 1500 .. cut at 6000
  midi_clip_data_add_note(d, 100, 10, 61, 100);             // starts at the end exactly
  for (int32_t t : {101, 120, 150}) midi_clip_data_add_note(d, t, 20, 62, 100);  // after it
  constexpr int32_t kTotal = 20000;
  // The seed is fixed and carries on from round to round: the 40 rounds cut the span differently,
  // yet a failing round comes out the same on the next run.
  uint32_t seed = 12345;
  std::vector<std::pair<uint64_t, uint32_t>> reference;
  for (int32_t round = 0; round < 40; ++round) {
    instrument_slot_free(g_project.tracks[0].instrument_slot);
    g_project.tracks[0].instrument_slot = instrument_slot_alloc();
    g_probe_log = ProbeLog{};
    std::vector<int32_t> l(8192), r(8192);
    for (int32_t done = 0; done < kTotal;) {
      // Unsigned arithmetic wraps at 2^32, which this generator relies on. The shift drops the
      // lowest bits, which repeat after very few steps, and the remainder plus 1 gives sizes
      // 1..8192.
      seed = seed * 1103515245u + 12345u;
      int32_t n = 1 + static_cast<int32_t>((seed >> 8) % 8192);
      // Trims the last block so that each round covers exactly the same 20000 frames.
      if (n > kTotal - done) n = kTotal - done;
      // The render adds to what the buffers hold, so they are cleared before each block.
      std::fill(l.begin(), l.begin() + n, 0);
      std::fill(r.begin(), r.begin() + n, 0);
      instrument_track_render(0, static_cast<uint32_t>(done), n, l.data(), r.data(), 0);
      done += n;
    }
    const auto got = by_frame(g_probe_log.events);
    if (round == 0) {
      reference = got;
      const std::vector<std::pair<uint64_t, uint32_t>> want = {{1500, on(60, 100)}, {6000, off(60)}};
      EXPECT_EQ(got, want);
    } else {
      EXPECT_EQ(got, reference) << "round " << round;
    }
  }
}

// ---- MIDI clips ----

TEST_F(RenderTest, ClipNotesLandOnTheirFrames) {
  g_project.tempo_bpm = 133;
  make_track(0).transpose = -2;
  const uint32_t c0 = 1000, len = 20000, offset = 500;
  MidiClipData* d = add_clip(c0, len, offset);
  struct N { int32_t start, length, pitch, vel; };
  const N notes[] = {{0, 100, 60, 100},     // starts before the clip: neither on nor off
                     {120, 30, 1, 50},      // transposed below 0: clamps to 0
                     {200, 40, 127, 127},
                     {300, 100000, 64, 70}};  // ends past the clip: off at the clip's end
  for (const N& n : notes) midi_clip_data_add_note(d, n.start, n.length, n.pitch, n.vel);
  // Runs past the clip's end at frame 21000, so the note-off cut to that frame falls inside the
  // span.
  render(0, 30000, 1000);

  // The timeline frame of content tick 0: 1000 - 500 = 500. The first note would start there, 500
  // frames before the clip does.
  const int64_t z = int64_t{c0} - offset;
  std::vector<std::pair<uint64_t, uint32_t>> want;
  for (const N& n : notes) {
    const int64_t f_on = ticks_to_frames(n.start, 133) + z;
    // Start and length are added as ticks and converted once. Converting them apart would round
    // twice and could miss by a frame, as a tick is not a whole number of frames here.
    const int64_t f_off = std::min<int64_t>(ticks_to_frames(n.start + n.length, 133) + z, c0 + len);
    // Leaves out the note-off as well: the first note ends inside the clip, near frame 5011, but
    // no on was sent for it to end.
    if (f_on < c0) continue;
    const uint32_t p = static_cast<uint32_t>(std::clamp(n.pitch - 2, 0, 127));
    want.push_back({static_cast<uint64_t>(f_on), on(p, static_cast<uint32_t>(n.vel))});
    want.push_back({static_cast<uint64_t>(f_off), off(p)});
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(by_frame(received()), want);
  // Makes sure the cut at the clip's end really was among the cases compared.
  EXPECT_EQ(want.back().first, uint64_t{c0 + len});
}

TEST_F(RenderTest, RepeatedNoteIsReleasedBeforeItRetriggers) {
  make_track(0);
  MidiClipData* d = add_clip(0, 48000);
  // The later note is added first, so the expected order can't come from the order of adding.
  midi_clip_data_add_note(d, 480, 480, 60, 100);  // starts where the first one ends
  midi_clip_data_add_note(d, 0, 480, 60, 100);
  render(0, 50000, 4096);
  const int64_t f = ticks_to_frames(480, kTempo);
  const std::vector<ProbeEvent> want = {{kProbeSynthId, 0, on(60, 100)},
                                        {kProbeSynthId, static_cast<uint64_t>(f), off(60)},
                                        {kProbeSynthId, static_cast<uint64_t>(f), on(60, 100)},
                                        {kProbeSynthId, static_cast<uint64_t>(2 * f), off(60)}};
  // Compared unsorted, since the order at frame f is the point: with the on first, the off for the
  // same pitch would end the new note at once.
  EXPECT_EQ(received(), want);
}

TEST_F(RenderTest, OnlyTheActiveTakeSounds) {
  make_track(0);
  // The last two arguments are the take group and whether this take is the active one. Both takes
  // cover the same frames, so the group alone decides that 60 stays silent and 61 sounds.
  midi_clip_data_add_note(add_clip(0, 48000, 0, 4, 0), 0, 10, 60, 100);
  midi_clip_data_add_note(add_clip(0, 48000, 0, 4, 1), 0, 10, 61, 100);
  midi_clip_data_add_note(add_clip(0, 48000), 0, 10, 62, 100);  // not a take
  render(0, 4800, 4800);
  std::vector<uint32_t> notes;
  for (const ProbeEvent& e : received())
    if (((e.message >> 16) & 0xF0) == kMidiNoteOn) notes.push_back((e.message >> 8) & 0x7F);
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes, (std::vector<uint32_t>{61, 62}));
}

TEST_F(RenderTest, ClipsOfOtherTracksAndAudioClipsAreNotRead) {
  make_track(0);
  MidiClipData* d = add_clip(0, 48000);
  midi_clip_data_add_note(d, 0, 10, 60, 100);
  // Each clip breaks just one condition: the first stays a MIDI clip but moves to track 1, the
  // second stays on track 0 but becomes audio. Both hold a note at tick 0, which would sound in
  // this span if either check were absent.
  g_project.clip_table[0].track = 1;
  midi_clip_data_add_note(add_clip(0, 48000), 0, 10, 61, 100);
  g_project.clip_table[1].kind = kClipAudio;
  render(0, 4800, 4800);
  EXPECT_TRUE(received().empty());
}

// ---- live events ----

TEST_F(RenderTest, LiveNoteOnAndOffInOneBlockKeepTheirOrder) {
  Track& t = make_track(0);
  queue(0x90, 60, 100);
  queue(0x80, 60, 0);
  queue(0x91, 62, 90);
  queue(0x90, 62, 0);  // a note-off written as a note-on of velocity 0
  // A clip note-off at offset 0 still goes ahead of every live event.
  midi_clip_data_add_note(add_clip(0, 48000), 0, 1, 70, 100);
  // The block starts at tick 1, exactly where the clip note ends. Its note-on lies before the
  // block, so only the off arrives, at offset 0.
  render(static_cast<uint32_t>(ticks_to_frames(1, kTempo)), 64, 64);
  // Live words arrive unchanged: 0x91 keeps its channel, and the note-on of velocity 0 is not
  // rewritten as a note-off.
  const std::vector<uint32_t> want = {off(70), on(60, 100), off(60),
                                      instrument_midi_word(0x91, 62, 90), on(62, 0)};
  std::vector<uint32_t> got;
  for (const ProbeEvent& e : received()) got.push_back(e.message);
  EXPECT_EQ(got, want);
  EXPECT_EQ(instrument_slot_is_active(t.instrument_slot), 0) << "a note was left hanging";
}

TEST_F(RenderTest, AtMost64LiveEventsEnterOneBlock) {
  make_track(0);
  for (uint32_t i = 0; i < 100; ++i) queue(0xB0, 20, i);
  // Two blocks of 128 frames: the first takes events 0 to 63 at frame 0, the second the other 36
  // at frame 128. Those beyond the limit wait in the ring and keep their order.
  render(0, 256, 128);
  ASSERT_EQ(received().size(), 100u);
  for (uint32_t i = 0; i < 100; ++i) {
    EXPECT_EQ(received()[i].message, cc(20, i));
    EXPECT_EQ(received()[i].frame, i < 64 ? 0u : 128u) << i;
  }
}

TEST_F(RenderTest, LiveOnlyPlaysTheRingButNoClips) {
  make_track(0);
  midi_clip_data_add_note(add_clip(0, 48000), 0, 10, 60, 100);
  queue(0x90, 64, 1);
  render(0, 512, 256, 1);
  EXPECT_EQ(received(), (std::vector<ProbeEvent>{{kProbeSynthId, 0, on(64, 1)}}));
}

// ---- the instance ----

TEST_F(RenderTest, BlockDispatchesToTheInstanceItBuilt) {
  Track& t = make_track(0);
  // The probe writes the new type into the patch while it handles this controller. The note behind
  // it in the same block must still reach the instance chosen at the block's start, or an instance
  // of one type would be driven as another.
  queue(0xB0, kProbeTypeStoreCc, 1);  // the type changes in mid-block
  queue(0x90, 60, 100);
  render(0, 100, 100);
  EXPECT_EQ(word_load(t.patch.type), 1);
  queue(0x90, 61, 100);
  render(100, 100, 100);
  ASSERT_EQ(received().size(), 3u);
  EXPECT_EQ(received()[1].probe, kProbeSynthId);
  EXPECT_EQ(received()[2].probe, kProbeOtherId);  // rebuilt at the next block
  EXPECT_EQ(received()[2].frame, 0u);             // a fresh instance
  EXPECT_EQ(g_probe_log.inits, 2);
}

TEST_F(RenderTest, DamagedTypePlaysTheFirstInstrumentWithoutRebuilding) {
  Track& t = make_track(0);
  // Builds type 0 first, so a rebuild caused by a damaged type would show in the init count.
  render(0, 64, 64);
  for (int32_t bad : {7, -3, 5}) {
    t.patch.type = bad;
    queue(0x90, 60, 100);
    render(0, 64, 64);
    EXPECT_EQ(received().back().probe, kProbeSynthId) << bad;
  }
  EXPECT_EQ(g_probe_log.inits, 1);
  EXPECT_EQ(t.instrument_slot->built_type, 0);
}

TEST_F(RenderTest, OutputIsAddedToBothChannelsAndBadCallsRenderNothing) {
  Track& t = make_track(0);
  // Different values in the two buffers tell adding from overwriting and left from right. The
  // extra frame keeps the call with 8193 frames within memory even if it did render.
  std::vector<int32_t> l(kInstrumentMaxBlock + 1, 3), r(kInstrumentMaxBlock + 1, -4);
  instrument_track_render(0, 0, 50, l.data(), r.data(), 0);
  EXPECT_EQ(l[0], 3 + kProbeSynthId);
  EXPECT_EQ(r[49], -4 + kProbeSynthId);
  EXPECT_EQ(l[50], 3);
  for (int32_t n : {0, -1, kInstrumentMaxBlock + 1}) {
    std::fill(l.begin(), l.end(), 0);
    instrument_track_render(0, 0, n, l.data(), r.data(), 0);
    EXPECT_EQ(std::count(l.begin(), l.end(), 0), static_cast<long>(l.size())) << n;
  }
  instrument_slot_free(t.instrument_slot);
  // The track still points at the freed slot until this is cleared; the render is then tested with
  // a track that has no slot.
  t.instrument_slot = nullptr;
  instrument_track_render(0, 0, 50, l.data(), r.data(), 0);
  instrument_track_render(-1, 0, 50, l.data(), r.data(), 0);
  instrument_track_render(lim::kMaxTracks, 0, 50, l.data(), r.data(), 0);
  EXPECT_EQ(std::count(l.begin(), l.end(), 0), static_cast<long>(l.size()));
}

// ---- rhythm patterns ----

// The hits of one pass over `bars` 4/4 bars, read straight from the text.
std::vector<std::pair<uint64_t, uint32_t>> expected_hits(const Track& t, int32_t pattern,
                                                         int32_t bars, int32_t bpm) {
  // Holds note-ons only, so comparing it with all received events also checks that the rhythm
  // pattern sends no note-offs.
  std::vector<std::pair<uint64_t, uint32_t>> want;
  std::string text = rhythm_pattern_get(pattern)->text;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('|', pos);
    if (end == std::string::npos) end = text.size();
    const std::string row = text.substr(pos, end - pos);
    pos = end + 1;
    // A row is a voice letter, one character and then the steps. A shorter row has no steps, and
    // the remainder by steps.size() below would divide by zero.
    if (row.size() < 3) continue;
    const int32_t v = drum_voice_from_letter(row[0]);
    // The test for a negative voice comes first because shifting by a negative count is undefined.
    if (v < 0 || (t.rhythm_mute_mask >> v) & 1) continue;
    const std::string steps = row.substr(2);
    const uint32_t note = static_cast<uint32_t>(std::clamp(t.drum_map[v] + t.transpose, 0, 127));
    for (int32_t s = 0; s < bars * 16; ++s) {
      // A row shorter than the span repeats: with 16 steps, step 20 reads character 4.
      const char c = steps[static_cast<size_t>(s) % steps.size()];
      const int32_t vel = rhythm_char_velocity(c);
      if (vel == 0) continue;
      const uint32_t m = instrument_midi_word(kMidiNoteOn, note, static_cast<uint32_t>(vel));
      // Each hit is converted from its absolute tick, so rounding doesn't add up from step to
      // step.
      want.push_back({static_cast<uint64_t>(ticks_to_frames(s * 120, bpm)), m});
      // A roll strikes twice at the same velocity, on the step and half a step later: step 5 gives
      // ticks 600 and 660.
      if (c == 'r') want.push_back({static_cast<uint64_t>(ticks_to_frames(s * 120 + 60, bpm)), m});
    }
  }
  std::sort(want.begin(), want.end());
  return want;
}

TEST_F(RenderTest, DrumKitPlaysItsRhythmPatternAndNotItsClips) {
  const int32_t p = pattern_with_roll();
  // Must hold before p is used: -1 would select the clips and would also be passed to
  // rhythm_pattern_get().
  ASSERT_GE(p, 0);
  Track& t = make_track(3);
  EXPECT_STREQ(t.name, "Drums 1");
  t.live_rhythm_pattern = p;
  t.transpose = 3;
  t.drum_map[0] = 40;
  t.rhythm_mute_mask = 1u << kDrumVoiceClosedHat;
  midi_clip_data_add_note(add_clip(0, 480000), 0, 10, 100, 100);
  const int32_t bars = 2;
  // Two bars are 3840 ticks. The span ends just before the first hit of the third bar, matching
  // the 32 steps that expected_hits() lists.
  const int32_t frames = static_cast<int32_t>(ticks_to_frames(bars * 1920, kTempo));
  render(0, frames, 1000);
  EXPECT_EQ(by_frame(received()), expected_hits(t, p, bars, kTempo));
  for (const ProbeEvent& e : received()) EXPECT_EQ(e.probe, kProbeDrumId);
}

TEST_F(RenderTest, DrumKitWithoutPatternPlaysClipsAndMissingPatternPlaysNothing) {
  Track& t = make_track(4);
  midi_clip_data_add_note(add_clip(0, 48000), 0, 10, 100, 100);
  t.live_rhythm_pattern = -1;
  render(0, 960, 480);
  EXPECT_EQ(received().size(), 2u);  // the clip note's on and off
  g_probe_log.events.clear();
  // Unlike -1, this still makes the rhythm pattern the source. It yields no hits and there is no
  // fall back to the clips, although the clip has a note at this position.
  t.live_rhythm_pattern = kRhythmPatternCount;  // no such pattern
  render(0, 480, 480);
  EXPECT_TRUE(received().empty());
}

TEST_F(RenderTest, MelodicTrackIgnoresRhythmPattern) {
  Track& t = make_track(0);
  t.live_rhythm_pattern = 0;
  midi_clip_data_add_note(add_clip(0, 48000), 0, 10, 50, 100);
  render(0, 480, 480);
  ASSERT_FALSE(received().empty());
  EXPECT_EQ(received()[0].message, on(50, 100));
}

// ---- the step sequencer ----

class StepTest : public InstrumentTrackTest {
 protected:
  Track& acid_track() {
    Track& t = make_track(1);
    t.patch.values[kAcidLengthValue] = 4;
    t.patch.values[kAcidKeyValue] = 48;
    t.patch.values[kAcidFirstStepValue + 0] = 0x110;  // note 48
    t.patch.values[kAcidFirstStepValue + 2] = 0x113;  // note 51
    // A decoy: this clip note must stay silent while pattern play is on, and shows that the clips
    // are back once it is off.
    midi_clip_data_add_note(add_clip(0, 480000), 0, 10, 100, 100);
    return t;
  }
  static uint64_t frame_of(int64_t tick) { return static_cast<uint64_t>(ticks_to_frames(tick, kTempo)); }
};

TEST_F(StepTest, PatternPlaySoundsThePatternFromTheSongPosition) {
  Track& t = acid_track();
  instrument_slot_set_pattern_play(t.instrument_slot, 1);
  const uint32_t from = static_cast<uint32_t>(ticks_to_frames(5 * 120, kTempo));  // step 5
  // The probe counts frames from the first one its instance renders, so the expected frames below
  // are song frames less the start.
  render(from, static_cast<int32_t>(frame_of(4 * 120)), 500);
  // Steps 5..8: 6 plays the third word (51), 8 the first (48); the clip stays silent.
  const std::vector<std::pair<uint64_t, uint32_t>> want = {
      {0, cc(kCcAllNotesOff, 0)},
      {frame_of(6 * 120) - from, on(51, 90)},
      {frame_of(6 * 120 + 66) - from, off(51)},
      {frame_of(8 * 120) - from, on(48, 90)},
      {frame_of(8 * 120 + 66) - from, off(48)}};
  EXPECT_EQ(arrivals(), want);
  EXPECT_EQ(instrument_slot_pattern_step(t.instrument_slot), 0);  // step 8 of a 4-step pattern
}

TEST_F(StepTest, SwitchingPatternPlayOffReleasesFirstThenPlaysClips) {
  Track& t = acid_track();
  instrument_slot_set_pattern_play(t.instrument_slot, 1);
  render(0, 100, 100);
  g_probe_log.events.clear();
  instrument_slot_set_pattern_play(t.instrument_slot, 0);
  // The step reads -1 as soon as the switch is off, before another block is rendered.
  EXPECT_EQ(instrument_slot_pattern_step(t.instrument_slot), -1);
  render(0, 100, 100);
  ASSERT_GE(received().size(), 2u);
  // The release has to come first; after the clip's note-on it would end that note as well.
  EXPECT_EQ(received()[0].message, cc(kCcAllNotesOff, 0));
  EXPECT_EQ(received()[1].message, on(100, 100));
}

TEST_F(StepTest, LiveOnlySequenceStartsOnStepZeroAndRestartsWhenPlaybackStarts) {
  Track& t = acid_track();
  instrument_slot_set_pattern_play(t.instrument_slot, 1);
  // One step and 7 frames, so the span also enters step 1, which holds no note.
  const int32_t chunk = static_cast<int32_t>(frame_of(120)) + 7;
  render(123456, chunk, 64, 1);  // stopped: the position does not matter
  EXPECT_EQ(arrivals(),
            (std::vector<std::pair<uint64_t, uint32_t>>{{0, cc(kCcAllNotesOff, 0)},
                                                        {0, on(48, 90)},
                                                        {frame_of(66), off(48)}}));
  // While stopped, the sequence runs on this counter instead of the song position, and it advances
  // by the frames really rendered. Once playback starts it is back at 0, as checked below.
  EXPECT_EQ(t.instrument_slot->frame_counter, static_cast<uint64_t>(chunk));
  g_probe_log.events.clear();
  render(0, 64, 64, 0);  // playback starts: release, then follow the song
  ASSERT_EQ(received().size(), 2u);
  EXPECT_EQ(received()[0].message, cc(kCcAllNotesOff, 0));
  EXPECT_EQ(received()[1].message, on(48, 90));
  EXPECT_EQ(t.instrument_slot->frame_counter, 0u);
}

TEST_F(StepTest, TiedNoteStartedLongBeforeTheBlockStillEnds) {
  Track& t = acid_track();
  t.patch.values[kAcidLengthValue] = 16;
  for (int i = 1; i < 16; ++i) t.patch.values[kAcidFirstStepValue + i] = 0x200;  // ties
  instrument_slot_set_pattern_play(t.instrument_slot, 1);
  // 15 ties: the note of step 0 ends 15 x 120 + 66 ticks later.
  const int64_t end = ticks_to_frames(15 * 120 + 66, kTempo);
  const uint32_t from = static_cast<uint32_t>(end - 10);
  // No earlier block was rendered, so this instance never got the note-on. The end has to be
  // worked out from the pattern, looking back across 15 ties to step 0.
  render(from, 20, 20);
  ASSERT_EQ(received().size(), 2u);
  EXPECT_EQ(received()[1].message, off(48));
  EXPECT_EQ(received()[1].frame, 10u);
}

// ---- silenced tracks and Stop ----

TEST_F(RenderTest, SilencedTrackDropsNotesKeepsControllersAndLeavesNothingHanging) {
  Track& t = make_track(0);
  MidiClipData* d = add_clip(0, 480000);
  midi_clip_data_add_note(d, 0, 48000, 60, 100);
  render(0, 64, 64);  // a clip note sounds, then the track is muted
  ASSERT_EQ(instrument_slot_is_active(t.instrument_slot), 1);
  for (int i = 0; i < 50; ++i) queue(0x90, 61, 100);
  queue(0xB0, 7, 99);
  instrument_track_silenced(0);
  // The probe keeps controller 7 in the patch's first value, so the change queued behind 50
  // dropped notes still took effect.
  EXPECT_EQ(t.patch.values[0], 99);
  EXPECT_EQ(instrument_slot_is_active(t.instrument_slot), 0);
  g_probe_log.events.clear();
  // The clip note began at frame 0, before this block. It is not started again midway, so the log
  // stays empty even though the note lasts far beyond.
  render(64, 64, 64);  // unmuted: nothing queued during the mute plays now
  EXPECT_TRUE(received().empty());
  instrument_track_silenced(1);   // not an instrument track: nothing happens
  instrument_track_silenced(-1);
}

TEST_F(RenderTest, ReleaseNotesEndsClipNotesAtStop) {
  Track& t = make_track(0);
  midi_clip_data_add_note(add_clip(0, 480000), 0, 48000, 60, 100);
  render(0, 64, 64);
  ASSERT_EQ(instrument_slot_is_active(t.instrument_slot), 1);
  // The note's own off lies 48000 ticks ahead and won't be rendered after a stop. The release
  // reaches the instance directly, with no render call in between.
  instrument_slot_release_notes(t.instrument_slot, &t.patch);
  EXPECT_EQ(received().back().message, cc(kCcAllNotesOff, 0));
  EXPECT_EQ(instrument_slot_is_active(t.instrument_slot), 0);
  // A track without a slot may be passed too; the call must simply return.
  instrument_slot_release_notes(nullptr, &t.patch);
}

}  // namespace
