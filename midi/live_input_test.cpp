// Live input on the in-process bus: a sender on "in.0", the process's
// services on the test thread, a receiver on the track's port "out.0";
// scale snap, chords, humanize, comping, thru, capture and its hand-over.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/sample_clock.h"
#include "core/shared_word.h"
#include "midi/fake_midi_fixture.h"
#include "midi/live_input.h"
#include "instruments/instrument.h"
#include "instruments/instrument_patch.h"
#include "music/harmony.h"
#include "music/pattern_library.h"
#include "platform/exec/exec.h"

namespace {

using miditest::msg;

// Drives the live input from end to end: a packed message written to the "in.0" sender is taken in
// by a process pass, and what the track sends is read back with received_on(0). The tests set
// their conditions through shared globals (g_live, g_transport, track 0's effect settings,
// live_midi_track), so set-up and tear-down must leave these usable for the next test. Time is the
// fixture's E-clock counter: moving it does nothing until a pass runs. Captured events take a
// separate way out, through fetch(). LiveInstrument reuses the same set-up but reads an instrument
// ring instead of the bus.
class LiveInput : public miditest::MidiFixture {
 protected:
  camd::MidiNode* tx_node_ = nullptr;
  camd::MidiLink* tx_ = nullptr;
  int32_t saved_live_track_ = -1;
  uint32_t saved_frequency_ = 0;

  void SetUp() override {
    MidiFixture::SetUp();
    // Saved before clock_engine_start replaces the mapping's frequency; TearDown starts the clock
    // with it again.
    saved_frequency_ = g_clock_mapping.frequency;
    clock_engine_start(miditest::kFrequency);  // stopped song ticks run on the E-clock
    // The name must be in g_live before midi_input_reopen, which copies it from there and makes no
    // receiver link for an empty name.
    std::snprintf(g_live.midi_in, sizeof g_live.midi_in, "in.0");
    g_live.midi_thru = 1;
    midi_input_reopen();
    tx_node_ = camd::create_midi("test tx", -1, 64);
    ASSERT_NE(tx_node_, nullptr);
    tx_ = camd::add_midi_link(tx_node_, camd::LinkType::sender, "in.0", "tx", 0);
    ASSERT_NE(tx_, nullptr);
    saved_live_track_ = live_midi_track;
    Track& t = midi_track(0, "out.0", 2);
    midi_effect_settings_defaults(&t.midi_effects);
    // The pass after this assignment lets the process take over the new live track before a test
    // sends its first message.
    live_midi_track = 0;
    pass(0);
  }
  void TearDown() override {
    // Released while the live track and the bus still exist, so no held key or waiting note
    // reaches the next test.
    midi_live_release_all();
    live_midi_track = saved_live_track_;
    camd::delete_midi(tx_node_);
    clock_engine_start(saved_frequency_);
    MidiFixture::TearDown();
  }

  Track& track() { return g_project.tracks[0]; }
  // Sends one message and runs one pass without moving the clock, so replies due at once can be
  // read right after it.
  void put(uint32_t status, uint32_t d1, uint32_t d2) {
    camd::put_midi(tx_, msg(status, d1, d2));
    pass(0);
  }
  // Multiplies in 64 bits before dividing, so a frequency that is no multiple of 1000 loses less
  // than one tick a call.
  void advance_ms(uint32_t ms) { eclock_ += uint64_t{ms} * miditest::kFrequency / 1000; }

  // Copies the events out and frees the handed-over block. A negative count (kRecordingNoMemory)
  // also gives an empty vector, so a test that must tell failure from emptiness calls
  // midi_recording_fetch itself.
  std::vector<RecordedMidiEvent> fetch() {
    RecordedMidiEvent* e = nullptr;
    const int32_t n = midi_recording_fetch(&e);
    std::vector<RecordedMidiEvent> out(e, e + (n > 0 ? n : 0));
    exec::free_vec(e);
    return out;
  }
};

TEST_F(LiveInput, NotesPassWithTransposeAndReleaseOnVelocityZeroOrNoteOff) {
  track().transpose = 2;
  put(0x90, 60, 100);
  EXPECT_EQ(received_on(0), (std::vector<uint32_t>{msg(0x92, 62, 100)}));
  EXPECT_EQ(midi_live_key_velocities()[60], 100);
  EXPECT_EQ(track().level_meter, 100);
  // Its note-off goes to the note it started, whatever the transpose is now.
  track().transpose = 0;
  // A note-on with velocity 0 counts as a release. The note-off must name 62, the note that was
  // started (60 + 2), although the transpose is 0 by now; sending 60 would leave 62 sounding.
  put(0x90, 60, 0);
  EXPECT_EQ(received_on(0), (std::vector<uint32_t>{msg(0x82, 62, 0)}));
  EXPECT_EQ(midi_live_key_velocities()[60], 0);

  put(0x90, 61, 90);
  // The release velocity 40 is not passed on: the note-off leaves with 0.
  put(0x80, 61, 40);
  EXPECT_EQ(received_on(0), (std::vector<uint32_t>{msg(0x92, 61, 90), msg(0x82, 61, 0)}));
  // Other channel messages pass unchanged; system messages do not.
  put(0xB5, 7, 99);
  // The sender's channel is replaced by the track's, so 0xE0 leaves as 0xE2, while 0xF8 produces
  // no output.
  put(0xE0, 0, 64);
  put(0xF8, 0, 0);
  EXPECT_EQ(received_on(0), (std::vector<uint32_t>{msg(0xB2, 7, 99), msg(0xE2, 0, 64)}));
}

TEST_F(LiveInput, ASecondPressStopsTheFirstChord) {
  track().midi_effects.w[kMfxChordsOn] = 1;
  put(0x90, 60, 100);
  std::vector<uint32_t> first = received_on(0);
  ASSERT_GT(first.size(), 1u);
  // The same key again without a release: the first chord's note-offs must come before the new
  // note-ons, in the order the notes were started, or the old notes would end the new ones.
  put(0x90, 60, 80);
  const std::vector<uint32_t> second = received_on(0);
  ASSERT_GE(second.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(second[i], msg(0x82, first[i] >> 16 & 0x7F, 0)) << i;
  }
  EXPECT_EQ(second[first.size()] >> 24, 0x92u);
}

TEST_F(LiveInput, ScaleSnapTriesUpBeforeDown) {
  int32_t major = -1;
  for (int32_t i = 0; i < scale_count(); ++i) {
    // Bit n stands for the note n semitones above the tonic: 0xAB5 has bits 0, 2, 4, 5, 7, 9 and
    // 11 set, the major scale.
    if (scale_get(i)->mask == 0xAB5) major = i;
  }
  ASSERT_GE(major, 0);
  track().midi_effects.w[kMfxScaleOn] = 1;
  track().midi_effects.w[kMfxScale] = major;
  track().midi_effects.w[kMfxTonic] = 0;
  const struct {
    int key;
    int sounds;
  } cases[] = {{61, 62}, {63, 64}, {66, 67}, {60, 60}, {71, 71}};
  // With tonic 0, key 66 lies between the scale notes 65 and 67 and must go up to 67; 60 and 71
  // are in the scale and stay. The note-off has to carry the snapped note too.
  for (const auto& c : cases) {
    put(0x90, static_cast<uint32_t>(c.key), 100);
    put(0x80, static_cast<uint32_t>(c.key), 0);
    EXPECT_EQ(received_on(0), (std::vector<uint32_t>{msg(0x92, c.sounds, 100), msg(0x82, c.sounds, 0)}))
        << c.key;
  }
}

TEST_F(LiveInput, ChordsKeepVoiceLeadingFromThePreviousChord) {
  MidiEffectSettings& fx = track().midi_effects;
  fx.w[kMfxChordsOn] = 1;
  fx.w[kMfxVoiceLeading] = 1;
  int32_t prev[kChordVoiceMax];
  int32_t prev_count = 0;
  for (int key : {60, 65, 67, 62}) {
    int32_t want[kChordVoiceMax];
    // The expected voicing comes from the same harmony call, fed with the chord before it; the
    // first key has none (prev_count 0).
    const int32_t n = harmony_chord_voice(&fx, key, prev, prev_count, want);
    ASSERT_GT(n, 0) << key;
    put(0x90, static_cast<uint32_t>(key), 100);
    std::vector<uint32_t> expected;
    for (int32_t i = 0; i < n; ++i) expected.push_back(msg(0x92, want[i], 100));
    EXPECT_EQ(received_on(0), expected) << key;
    EXPECT_EQ(midi_live_sounding_chord()[key % 12], 1);
    // The key is released before the next one is pressed, so the chord used for voice leading has
    // to outlive its release even though the sounding pitch classes go back to 0.
    put(0x80, static_cast<uint32_t>(key), 0);
    received();
    for (int32_t pc = 0; pc < 12; ++pc) EXPECT_EQ(midi_live_sounding_chord()[pc], 0);
    std::copy(want, want + n, prev);
    prev_count = n;
  }
}

// The generator's draws in order: per note a velocity draw, then for every
// note after the first a delay draw.
TEST_F(LiveInput, HumanizeFourNeverDelaysTheFirstNoteAndDelaysTheOthersByThePinnedSequence) {
  track().midi_effects.w[kMfxHumanize] = 4;
  const int32_t notes[] = {60, 64, 67, 72};
  // Must equal the generator's state after a reset; one extra draw before this test would shift
  // every expected value.
  uint32_t x = 0x01234567;
  auto next = [&x] { return x = x * 1103515245u + 12345u; };
  struct Want {
    int note, velocity;
    uint32_t delay;
  };
  std::vector<Want> want;
  for (int i = 0; i < 4; ++i) {
    // The remainder 0 to 36 becomes an offset of -18 to 18. The first draw gives x = 265559828,
    // whose upper half is 4052; 4052 % 37 = 19, so the first note plays at 100 + 1 = 101.
    const int v = std::clamp(static_cast<int>((next() >> 16) % 37) - 18 + 100, 1, 127);
    // The first note makes no delay draw at all, so four notes take seven draws; drawing and
    // discarding one would move the later values.
    const uint32_t d = i == 0 ? 0 : (next() >> 16) % 56;
    want.push_back({notes[i], v, d});
  }
  EXPECT_EQ(want[0].delay, 0u);
  midi_live_play_notes(0, notes, 4, 100, 60);
  std::vector<std::pair<uint32_t, uint32_t>> heard;  // {ms, message}
  const uint64_t start = eclock_.load();
  // The longest delay is 55 ms, so the loop ends one step after it. Each time is computed from the
  // start, which keeps rounding from adding up.
  for (uint32_t ms = 0; ms <= 56; ++ms) {
    eclock_ = start + uint64_t{ms} * miditest::kFrequency / 1000;
    pass(0);
    for (uint32_t m : received_on(0)) heard.push_back({ms, m});
  }
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_FALSE(midi_live_fast_tick());
  for (const Want& w : want) {
    // Looked up by note, since random delays can make later notes of the chord sound before
    // earlier ones.
    const auto it = std::find_if(heard.begin(), heard.end(), [&](auto& h) {
      return (h.second >> 16 & 0x7F) == static_cast<uint32_t>(w.note);
    });
    ASSERT_NE(it, heard.end()) << w.note;
    EXPECT_EQ(it->second, msg(0x92, w.note, w.velocity)) << w.note;
    EXPECT_EQ(it->first, w.delay) << w.note;
  }
}

TEST_F(LiveInput, HumanizeOutsideTheTablePlaysTheChordAtOnceUnchanged) {
  const int32_t notes[] = {60, 64, 67};
  // Values on both sides of the table's range: no velocity change, and no note left waiting.
  for (int32_t h : {0, 5, -1}) {
    track().midi_effects.w[kMfxHumanize] = h;
    midi_live_play_notes(0, notes, 3, 200, 60);  // velocity clamped to 127
    EXPECT_EQ(received_on(0), (std::vector<uint32_t>{msg(0x92, 60, 127), msg(0x92, 64, 127),
                                                     msg(0x92, 67, 127)}))
        << h;
    EXPECT_FALSE(midi_live_fast_tick());
  }
}

TEST_F(LiveInput, CompingRunsWhileAnyCompingKeyIsHeldAndTheLastReleaseSilencesIt) {
  MidiEffectSettings& fx = track().midi_effects;
  int32_t pattern = -1;
  for (int32_t i = 0; i < comping_pattern_count() && pattern < 0; ++i) {
    if (comping_step_ticks(comping_pattern_get(i)) == 120 &&
        std::string(comping_pattern_get(i)->steps).find('x') != std::string::npos) {
      pattern = i;
    }
  }
  ASSERT_GE(pattern, 0);
  fx.w[kMfxGimmicksOn] = 1;
  fx.w[kMfxGimmick] = pattern;
  fx.w[kMfxGimmickStart] = 0;
  std::map<uint32_t, int> sounding;  // note -> note-ons not yet ended
  int ons = 0;
  auto drain = [&] {
    for (uint32_t m : received_on(0)) {
      const uint32_t note = m >> 16 & 0x7F;
      if ((m >> 28) == 0x9) {
        ++ons;
        ++sounding[note];
      } else if ((m >> 28) == 0x8 && sounding[note] > 0) {
        --sounding[note];
      }
    }
  };
  auto run_beats = [&](int beats) {  // 120 bpm: a beat is 500 ms
    const int before = ons;
    // Steps of 5 ms are far shorter than a comping step (125 ms here), so the engine never falls
    // behind and the catch-up limit plays no part.
    for (int ms = 0; ms < beats * 500; ms += 5) {
      advance_ms(5);
      pass(0);
      drain();
    }
    return ons - before;
  };
  put(0x90, 60, 100);
  put(0x90, 64, 100);
  drain();
  EXPECT_TRUE(midi_live_fast_tick());
  EXPECT_GT(run_beats(4), 0);
  // One of the two keys stays down, so comping must go on; the release of 64 further down is the
  // one that stops it and ends what still sounds.
  put(0x80, 60, 0);
  drain();
  EXPECT_TRUE(midi_live_fast_tick());
  EXPECT_GT(run_beats(4), 0);
  put(0x80, 64, 0);
  drain();
  EXPECT_FALSE(midi_live_fast_tick());
  for (auto [note, count] : sounding) EXPECT_EQ(count, 0) << note;
  EXPECT_EQ(run_beats(2), 0);
}

// A pattern of the whole chord on every step ("x" throughout) shows every
// step it plays.
TEST_F(LiveInput, CompingCatchesUpAtMostEightStepsAfterAStall) {
  MidiEffectSettings& fx = track().midi_effects;
  int32_t pattern = -1;
  for (int32_t i = 0; i < comping_pattern_count() && pattern < 0; ++i) {
    const CompingPattern* p = comping_pattern_get(i);
    if (comping_step_ticks(p) != 120) continue;
    int32_t x = 0;
    for (const char* c = p->steps; *c; ++c) x += *c == 'x' || *c == 'X' || *c == 'o' || *c == ':';
    if (x == comping_pattern_length(p)) pattern = i;
  }
  if (pattern < 0) GTEST_SKIP() << "the library has no pattern that plays every step";
  fx.w[kMfxGimmicksOn] = 1;
  fx.w[kMfxGimmick] = pattern;
  put(0x90, 60, 100);
  received();
  // 10000 ms at 125 ms a step. With one key held and chords off each step is one note-on, so the
  // count of note-ons is the count of steps played.
  advance_ms(10000);  // 80 steps behind
  pass(0);
  int ons = 0;
  for (uint32_t m : received_on(0)) ons += (m >> 28) == 0x9 ? 1 : 0;
  EXPECT_EQ(ons, 8);
  // Realigned: the next pass plays no backlog.
  pass(0);
  EXPECT_TRUE(received_on(0).empty());
}

TEST_F(LiveInput, WithThruOffPlayingIsStillCapturedAndLightsTheMeterAndKeys) {
  g_live.midi_thru = 0;
  g_transport.recording = 1;
  g_transport.playing = 1;
  track().transpose = 5;
  // Both messages wait on the bus, and the single midi_live_step below must take them both.
  camd::put_midi(tx_, msg(0x90, 60, 90));
  camd::put_midi(tx_, msg(0xB0, 1, 33));
  midi_live_step(midi_engine_view().node);  // no transport step: the clock stays put
  EXPECT_TRUE(received_on(0).empty());
  EXPECT_EQ(track().level_meter, 90);
  EXPECT_EQ(midi_live_key_velocities()[60], 90);
  const std::vector<RecordedMidiEvent> got = fetch();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].status, 0x92);
  EXPECT_EQ(got[0].data1, 60);  // before the transpose
  EXPECT_EQ(got[0].data2, 90);
  EXPECT_EQ(got[1].status, 0xB2);
  EXPECT_EQ(got[1].data2, 33);
  // The first fetch handed the events over, so nothing is left for a second one.
  EXPECT_TRUE(fetch().empty());
}

TEST_F(LiveInput, CaptureFoldsIntoTheLatchedLoopWithItsPass) {
  g_transport.recording = 1;
  g_transport.playing = 1;
  g_transport.latched_loop_on = 1;
  g_transport.latched_loop_start = 1000;
  g_transport.latched_loop_end = 5000;
  const struct {
    int64_t now;
    uint32_t frame;
    int pass;
  } cases[] = {{4990, 4990, 0}, {5010, 1010, 1}, {9010, 1010, 2}, {-300, 0, 0},
               {5000 + int64_t{4000} * 300, 1000, 255}};
  const uint32_t saved_frequency = g_clock_mapping.frequency;
  g_clock_mapping.frequency = 0;  // the mapping answers its base frame
  for (const auto& c : cases) {
    // Positions carry 16 fraction bits, hence the factor 65536.
    g_clock_mapping.base_frame = c.now * 65536;
    midi_live_event(0, 0xB0, 7, 1);
  }
  g_clock_mapping.frequency = saved_frequency;
  const std::vector<RecordedMidiEvent> got = fetch();
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].frame, cases[i].frame) << cases[i].now;
    EXPECT_EQ(got[i].pass, cases[i].pass) << cases[i].now;
  }
}

TEST_F(LiveInput, EveryEventArrivesOnceInOrderWhileTheMainTaskFetches) {
  g_live.midi_thru = 0;
  g_transport.recording = 1;
  g_transport.playing = 1;
  constexpr int kEvents = 16384;  // every data1/data2 pair once
  std::atomic<bool> done{false};
  std::thread process([&] {
    // The index is split into two 7-bit data bytes and joined again by the reader: 300 becomes 44
    // and 2, and 44 | 2 << 7 is 300.
    for (int i = 0; i < kEvents; ++i) midi_live_event(0, 0xB0, i & 0x7F, i >> 7);
    done = true;
  });
  std::vector<int> seen;
  for (;;) {
    // Read before the fetch: if the flag were read after an empty fetch, events captured between
    // the two would be missed.
    const bool finished = done.load();
    const std::vector<RecordedMidiEvent> got = fetch();
    for (const RecordedMidiEvent& e : got) seen.push_back(e.data1 | e.data2 << 7);
    if (finished && got.empty()) break;
  }
  process.join();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kEvents));
  for (int i = 0; i < kEvents; ++i) ASSERT_EQ(seen[i], i);
}

TEST_F(LiveInput, AFullBufferDropsAndAFailedCopyKeepsEverything) {
  g_live.midi_thru = 0;
  g_transport.recording = 1;
  g_transport.playing = 1;
  for (int i = 0; i < lim::kMaxRecordedEvents + 3; ++i) midi_live_event(0, 0xB0, 1, i & 0x7F);
  // Makes the next exec allocation fail, so the hand-over cannot build its copy; -1 below lifts
  // this before the retry.
  exec::alloc_fail_after(0);
  RecordedMidiEvent* e = nullptr;
  EXPECT_EQ(midi_recording_fetch(&e), kRecordingNoMemory);
  exec::alloc_fail_after(-1);
  EXPECT_EQ(e, nullptr);
  const std::vector<RecordedMidiEvent> got = fetch();
  ASSERT_EQ(got.size(), static_cast<size_t>(lim::kMaxRecordedEvents));
  // The last event kept is the one that filled the buffer: the three after it were dropped and
  // nothing older was overwritten.
  EXPECT_EQ(got.back().data2, (lim::kMaxRecordedEvents - 1) & 0x7F);
}

TEST_F(LiveInput, ALiveTrackChangeReleasesTheOldTrackOnce) {
  midi_track(1, "out.1", 3);
  put(0x90, 60, 100);
  put(0x90, 62, 100);
  received();
  // The keys are still held. The pass must send their note-offs to the old port on the old
  // channel, in the order they were played, and nothing to the new track.
  live_midi_track = 1;
  pass(0);
  EXPECT_EQ(received(), (std::vector<std::pair<int, uint32_t>>{{0, msg(0x82, 60, 0)},
                                                                {0, msg(0x82, 62, 0)}}));
  put(0x80, 60, 0);  // released on the new track: nothing more sounds off
  EXPECT_TRUE(received().empty());
  live_midi_track = 7;  // no such track: the copy is -1, keys light but play nothing
  pass(0);
  put(0x90, 64, 100);
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(midi_live_key_velocities()[64], 100);
}

}  // namespace

namespace {

class LiveInstrument : public LiveInput {
 protected:
  InstrumentSlot slot_{};
  // Takes everything written since the last call by moving the read index up to the write index.
  // The indices run on without being folded and are masked at each access, which needs a ring size
  // that is a power of two.
  std::vector<uint32_t> ring() {
    std::vector<uint32_t> out;
    for (uint32_t i = slot_.read_index; i != slot_.write_index; ++i) {
      out.push_back(slot_.ring[i & (lim::kInstrumentRing - 1)]);
    }
    slot_.read_index = slot_.write_index;
    return out;
  }
};

TEST_F(LiveInstrument, AnInstrumentTrackHearsLiveNotesAndPreviewHitsThroughItsRing) {
  Track& t = track();
  t.kind = kTrackInstrument;
  t.instrument_slot = &slot_;
  // Moves notes but not controllers: 60 sounds as 48 and its note-off follows, while the 0xB0 data
  // stays 1 and 5. The words carry channel 0 rather than the track's channel.
  t.transpose = -12;
  put(0x90, 60, 100);
  put(0x80, 60, 0);
  put(0xB0, 1, 5);
  EXPECT_EQ(ring(), (std::vector<uint32_t>{instrument_midi_word(0x90, 48, 100),
                                           instrument_midi_word(0x80, 48, 0),
                                           instrument_midi_word(0xB0, 1, 5)}));
  EXPECT_TRUE(received_on(0).empty());
  t.drum_map[0] = 36;
  // An instrument track needs no link, so null is passed. Voice 0 maps to 36, and 36 - 12 = 24 is
  // the note in the ring.
  midi_preview_hit(&t, nullptr, 0, 99);
  EXPECT_EQ(ring(), (std::vector<uint32_t>{instrument_midi_word(0x90, 24, 99)}));
  EXPECT_EQ(t.level_meter, 99);
  // The slot is a member of the test object and the project's track outlives it, so the pointer is
  // cleared before it would dangle.
  t.instrument_slot = nullptr;
}

}  // namespace
