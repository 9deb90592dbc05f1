// The block mixer: exact unity and gain/pan arithmetic, mute and solo, clip
// placement, clip bits and the 64-bit bus, the click's frames and pitch,
// automation once per block, meters and tails, live-only mode, the test
// switches, reset, independence from the block partition, and the check
// that two renders never share the work buffers.
#include "audio/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "audio/fake_mix_project.h"
#include "audio/test_switches.h"
#include "core/transport.h"
#include "effects/effect_catalogue.h"
#include "effects/mixer_clock.h"
#include "instruments/instrument.h"
#include "project/automation.h"
#include "project/track_slots.h"

namespace {

using MixerTest = MixProject;

constexpr uint32_t kN = 4096;

int16_t L(const std::vector<int16_t>& v, size_t f) { return v[2 * f]; }
int16_t R(const std::vector<int16_t>& v, size_t f) { return v[2 * f + 1]; }

bool silent(const std::vector<int16_t>& v) {
  for (int16_t x : v)
    if (x != 0) return false;
  return true;
}

// ---- exact arithmetic ----

TEST_F(MixerTest, UnityGainSingleClipMixesToExactlyItsSamples) {
  const int32_t t = add_track(kTrackAudio);
  AudioSample* s = noise(30000, 7, 32767);
  s->data[0] = -32768;  // the extremes pass unchanged too
  s->data[1] = 32767;
  add_clip(t, s, 1000, 20000);
  const std::vector<int16_t> out = partitioned(0, 24000, {kN}, kMixFull);
  for (size_t f = 0; f < 24000; ++f) {
    const bool in = f >= 1000 && f < 21000;
    ASSERT_EQ(L(out, f), in ? s->data[2 * (f - 1000)] : 0) << f;
    ASSERT_EQ(R(out, f), in ? s->data[2 * (f - 1000) + 1] : 0) << f;
  }
  EXPECT_EQ(g_transport.clip_bits, 0u);
}

TEST_F(MixerTest, GainAndPanScaleBothSides) {
  // Samples that every gain divides exactly.
  constexpr int16_t kX = 6400;
  struct Case {
    int32_t volume, pan;
    int32_t left, right, meter;
  } cases[] = {
      {800, 0, kX, kX, kX},                  // unity
      {1000, 0, 10000, 10000, 10000},        // 25600 / 16384
      {1200, 0, 10000, 10000, 10000},        // above 1000 counts as 1000
      {400, 0, kX / 4, kX / 4, kX / 4},      // a quarter of the square law
      {0, 0, 0, 0, 0},
      {-5, 0, 0, 0, 0},
      {800, 100, 0, kX, kX},                 // hard right silences the left
      {800, -50, kX, kX / 2, kX},            // half left halves the right
      {800, 50, kX / 2, kX, kX},
      {1000, -100, 10000, 0, 10000},
      {800, 250, 0, kX, kX},                 // a damaged pan counts as 100
  };
  for (const Case& c : cases) {
    SetUp();
    const int32_t t = add_track(kTrackAudio, c.volume, c.pan);
    add_clip(t, sound(std::vector<int16_t>(2 * kN, kX), 2), 0, kN);
    const std::vector<int16_t> out = block(0, kN, kMixFull);
    EXPECT_EQ(L(out, 100), c.left) << c.volume << " " << c.pan;
    EXPECT_EQ(R(out, 100), c.right) << c.volume << " " << c.pan;
    EXPECT_EQ(g_project.tracks[t].level_meter, c.meter) << c.volume << " " << c.pan;
    TearDown();
  }
}

TEST_F(MixerTest, MonoSoundFeedsBothSides) {
  const int32_t t = add_track(kTrackAudio);
  AudioSample* s = sound({100, -200, 300, -32768}, 1);
  add_clip(t, s, 10, 4);
  const std::vector<int16_t> out = block(0, 64, kMixFull);
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(L(out, 10 + f), s->data[f]);
    EXPECT_EQ(R(out, 10 + f), s->data[f]);
  }
}

// ---- mute and solo ----

TEST_F(MixerTest, SoloOnMidiTrackSilencesAudioAndInstrumentTracks) {
  const int32_t a = add_track(kTrackAudio);
  add_clip(a, noise(kN, 3, 20000), 0, kN);
  const int32_t inst = add_track(kTrackInstrument);
  midi_clip_data_add_note(add_midi_clip(inst, 0, kN), 0, 480, 60, 100);
  instrument_event_queue(&g_project.tracks[inst], kMidiNoteOn, 64, 100);
  const int32_t midi = add_track(kTrackMidi);
  g_project.tracks[midi].solo = 1;
  g_project.tracks[a].level_meter = 5;
  g_project.tracks[inst].level_meter = 5;
  g_project.tracks[midi].level_meter = 77;  // a MIDI track's meter is not the mixer's

  EXPECT_TRUE(silent(block(0, kN, kMixFull)));
  EXPECT_EQ(g_project.tracks[a].level_meter, 0);
  EXPECT_EQ(g_project.tracks[inst].level_meter, 0);
  EXPECT_EQ(g_project.tracks[midi].level_meter, 77);
  // The silenced instrument took its live event off the ring and holds no voice.
  EXPECT_EQ(instrument_slot_is_active(g_project.tracks[inst].instrument_slot), 0);

  g_project.tracks[midi].solo = 0;
  EXPECT_FALSE(silent(block(0, kN, kMixFull)));
  EXPECT_GT(g_project.tracks[a].level_meter, 0);
  EXPECT_GT(g_project.tracks[inst].level_meter, 0);
}

TEST_F(MixerTest, MutedAndSoloSilencedTracksRenderNothing) {
  const int32_t a = add_track(kTrackAudio);
  const int32_t b = add_track(kTrackAudio);
  add_clip(a, sound(std::vector<int16_t>(2 * kN, 1000), 2), 0, kN);
  add_clip(b, sound(std::vector<int16_t>(2 * kN, 30), 2), 0, kN);
  g_project.tracks[b].solo = 1;
  std::vector<int16_t> out = block(0, kN, kMixFull);
  EXPECT_EQ(L(out, 5), 30);
  g_project.tracks[b].mute = 1;  // soloed and muted: muted wins
  out = block(0, kN, kMixFull);
  EXPECT_TRUE(silent(out));
  EXPECT_EQ(g_project.tracks[b].level_meter, 0);

  // A muted instrument track with a held clip note keeps no voice and no
  // queued events, so nothing sounds at the unmute or keeps monitoring awake.
  SetUp();
  const int32_t inst = add_track(kTrackInstrument);
  midi_clip_data_add_note(add_midi_clip(inst, 0, 48000), 0, 4800, 60, 100);
  EXPECT_FALSE(silent(block(0, kN, kMixFull)));
  g_project.tracks[inst].mute = 1;
  for (int i = 0; i < 300; ++i) instrument_event_queue(&g_project.tracks[inst], kMidiNoteOn, 40 + i % 40, 90);
  EXPECT_TRUE(silent(block(kN, kN, kMixFull)));
  EXPECT_EQ(instrument_slot_is_active(g_project.tracks[inst].instrument_slot), 0);
}

// ---- clips ----

TEST_F(MixerTest, ClipsArePlacedCutAndAddedUp) {
  const int32_t t = add_track(kTrackAudio);
  AudioSample* ramp = frame_ramp(3000);
  add_clip(t, ramp, 1234, 500);          // starts inside the block
  add_clip(t, ramp, 2000, 5000, 2500);   // the sound ends 500 frames in
  add_clip(t, ramp, 100, 1000, 3000);    // offset at the sound's end: silent
  add_clip(t, ramp, 0xFFFFF000u, 0x2000u);  // reaches past the last frame: never wraps to 0
  const std::vector<int16_t> out = block(0, kN, kMixFull);
  for (size_t f = 0; f < kN; ++f) {
    int64_t want = 0;
    if (f >= 1234 && f < 1734) want += static_cast<int64_t>(f - 1234);
    if (f >= 2000 && f < 2500) want += static_cast<int64_t>(f - 2000 + 2500);
    ASSERT_EQ(L(out, f), want) << f;
  }
  // Overlapping clips add up.
  add_clip(t, ramp, 1300, 10);
  const std::vector<int16_t> both = block(0, kN, kMixFull);
  EXPECT_EQ(L(both, 1305), (1305 - 1234) + 5);
}

TEST_F(MixerTest, DirectAndGeneralPathsAgree) {
  // Clips that never overlap go straight into the bus; a silent clip laid
  // over them sends the track through the scratch. Both must give the same
  // output, meter and peaks, extremes included.
  AudioSample* st = noise(9000, 17, 32767);
  st->data[10] = -32768;
  st->data[11] = -32768;
  AudioSample* mono = sound(std::vector<int16_t>(3000, -32768), 1);
  AudioSample* zeros = sound(std::vector<int16_t>(2 * 9000, 0), 2);
  for (int32_t volume : {800, 1000, 333}) {
    for (int32_t pan : {0, -37, 100}) {
      std::vector<int16_t> out[2];
      int32_t meter[2];
      int32_t peaks[2][2];
      for (int path = 0; path < 2; ++path) {
        SetUp();
        const int32_t t = add_track(kTrackAudio, volume, pan);
        add_clip(t, st, 100, 2500, 3);
        add_clip(t, mono, 2600, 1000);
        add_clip(t, st, 3700, 5000, 4000);
        if (path == 1) add_clip(t, zeros, 0, 9000);
        out[path] = block(50, 8192, kMixFull);
        meter[path] = g_project.tracks[t].level_meter;
        peaks[path][0] = g_transport.peak_left;
        peaks[path][1] = g_transport.peak_right;
        TearDown();
      }
      EXPECT_EQ(out[0], out[1]) << volume << " " << pan;
      EXPECT_EQ(meter[0], meter[1]) << volume << " " << pan;
      EXPECT_GT(meter[0], 0);
      EXPECT_EQ(peaks[0][0], peaks[1][0]);
      EXPECT_EQ(peaks[0][1], peaks[1][1]);
    }
  }
}

TEST_F(MixerTest, ClipPastItsSoundProducesNothing) {
  const int32_t t = add_track(kTrackAudio);
  add_clip(t, frame_ramp(100), 0, kN, 100);
  g_project.tracks[t].level_meter = 9;
  EXPECT_TRUE(silent(block(0, kN, kMixFull)));
  EXPECT_EQ(g_project.tracks[t].level_meter, 0);
}

// ---- clip bits, peaks and the bus ----

TEST_F(MixerTest, ClipBitsAndPeaksAtTheEdges) {
  const int32_t t = add_track(kTrackAudio);
  // Frame 0: -32768 on the left, fine; frame 1: 16384 + 16384 on the right.
  AudioSample* s = sound({-32768, 0, 0, 16384}, 2);
  add_clip(t, s, 0, 2);
  add_clip(t, sound({0, 0, 0, 16384}, 2), 0, 2);
  const std::vector<int16_t> out = block(0, 16, kMixFull);
  EXPECT_EQ(L(out, 0), -32768);
  EXPECT_EQ(R(out, 1), 32767);
  EXPECT_EQ(g_transport.clip_bits, 2u);  // the right side only
  EXPECT_EQ(g_transport.peak_left, 32768);
  EXPECT_EQ(g_transport.peak_right, 32767);

  // The bits are only ever set: a quiet block leaves them.
  g_transport.clip_bits = 1;
  block(100, 16, kMixFull);
  EXPECT_EQ(g_transport.clip_bits, 1u);
  EXPECT_EQ(g_transport.peak_left, 0);
}

TEST_F(MixerTest, ManyLoudTracksDoNotWrapTheBus) {
  // Each track at volume 1000 with four full-scale clips adds 2.1e8 to the
  // bus per frame; twelve of them pass 2^31.
  for (int16_t sign : {int16_t{1}, int16_t{-1}}) {
    SetUp();
    AudioSample* full = sound(std::vector<int16_t>(2 * 64, static_cast<int16_t>(sign * 32767)), 2);
    for (int i = 0; i < 12; ++i) {
      const int32_t t = add_track(kTrackAudio, 1000);
      for (int c = 0; c < 4; ++c) add_clip(t, full, 0, 64);
    }
    const std::vector<int16_t> out = block(0, 64, kMixFull);
    EXPECT_EQ(L(out, 10), sign > 0 ? 32767 : -32768);
    EXPECT_EQ(R(out, 10), sign > 0 ? 32767 : -32768);
    EXPECT_EQ(g_transport.clip_bits, 3u);
    // The meter is post-fader on the clamped scratch: 131071 x 25600 >> 14.
    EXPECT_EQ(g_project.tracks[0].level_meter, static_cast<int32_t>((int64_t{131068} * 25600) >> 14));
    TearDown();
  }
}

TEST_F(MixerTest, HugeSumsThatCancelComeBackExactly) {
  // Half the tracks pushing one way, then half pulling back: with four
  // overlapping clips a track (the scratch path) adds 2.1e8 per frame, so the
  // running sum passes 2^31 on the way (undefined in 32 bits; the sanitizer
  // build stops on it) and the partial sums move to the 64-bit bus mid-block.
  // The same tracks taken in turns stay small, so both orders must give the
  // same words. Eighty one-clip tracks (the direct path) move mid-block too.
  for (int32_t clips : {1, 4}) {
    const int tracks = clips == 1 ? 80 : 24;
    std::vector<int16_t> out[2];
    for (int order = 0; order < 2; ++order) {
      SetUp();
      AudioSample* up = noise(256, 5, 32767);
      up->data[20] = 32767;
      up->data[21] = 32767;
      std::vector<int16_t> neg(up->data, up->data + 2 * 256);
      for (int16_t& x : neg) x = static_cast<int16_t>(x == -32768 ? 32767 : -x);
      AudioSample* down = sound(neg, 2);
      for (int i = 0; i < tracks; ++i) {
        const bool pull = order == 0 ? i >= tracks / 2 : i % 2 == 1;
        const int j = order == 0 ? i % (tracks / 2) : i / 2;  // the pair a track belongs to
        const int32_t t = add_track(kTrackAudio, 1000, (j % 5) * 10 - 20);
        for (int c = 0; c < clips; ++c) add_clip(t, pull ? down : up, 0, 256);
      }
      out[order] = block(0, 256, kMixFull | kMixClick);
      TearDown();
    }
    EXPECT_EQ(out[0], out[1]) << clips;
    EXPECT_FALSE(silent(out[0]));  // the floor shifts and the click leave a little
  }
}

TEST_F(MixerTest, WideAndPortableBusLoopsAgree) {
  // Direct stereo and mono clips, a scratch track past its clamp, the click
  // and clipped output: every word, meter, peak and clip bit the same.
  std::vector<int16_t> out[2];
  int32_t figures[2][5];
  uint32_t bits[2];
  const int32_t before = mixer_use_wide(1);
  for (int wide = 0; wide < 2; ++wide) {
    mixer_use_wide(wide);
    SetUp();
    AudioSample* st = noise(6000, 3, 32767);
    AudioSample* mono = noise(3000, 4, 20000);
    mono->channels = 1;
    const int32_t a = add_track(kTrackAudio, 1000, -30);
    add_clip(a, st, 7, 5000, 11);
    const int32_t b = add_track(kTrackAudio, 650, 55);
    add_clip(b, mono, 1000, 3000);
    const int32_t c = add_track(kTrackAudio, 1000, 0);
    for (int k = 0; k < 4; ++k) add_clip(c, st, 13 * k, 5000);
    out[wide] = partitioned(0, 6000, {1, 23, 4096}, kMixFull | kMixClick);
    figures[wide][0] = g_project.tracks[a].level_meter;
    figures[wide][1] = g_project.tracks[b].level_meter;
    figures[wide][2] = g_project.tracks[c].level_meter;
    figures[wide][3] = g_transport.peak_left;
    figures[wide][4] = g_transport.peak_right;
    bits[wide] = g_transport.clip_bits;
    TearDown();
  }
  mixer_use_wide(before);
  EXPECT_EQ(out[0], out[1]);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(figures[0][k], figures[1][k]) << k;
  EXPECT_EQ(bits[0], bits[1]);
  EXPECT_EQ(bits[0], 3u);
}

// ---- the click ----

// The click as the output carries it, worked out here: a sine of 48 steps
// (nearest, halves toward zero) under a falling ramp.
int32_t sine_ref(int32_t j) {
  const double x = 32767.0 * std::sin(2.0 * 3.14159265358979323846 * j / 48);
  const double a = std::fabs(x);
  double m = std::floor(a);
  if (a - m > 0.5 + 1e-6) m += 1;
  return static_cast<int32_t>(x < 0 ? -m : m);
}
int32_t click_ref(int32_t i, bool accent) {
  const int32_t s = accent ? sine_ref((3 * i / 2) % 48) : sine_ref(i % 48);
  const int64_t v = int64_t{accent ? 6 : 4} * ((s * (1440 - i)) / 1440) * 64;
  return static_cast<int32_t>((v & ~int64_t{1023}) >> 10);
}

// Sign changes of the left side over [from, from + n).
int32_t crossings(const std::vector<int16_t>& v, size_t from, size_t n) {
  int32_t c = 0;
  int prev = 0;
  for (size_t f = from; f < from + n; ++f) {
    const int s = (L(v, f) > 0) - (L(v, f) < 0);
    if (s != 0 && prev != 0 && s != prev) ++c;
    if (s != 0) prev = s;
  }
  return c;
}

TEST_F(MixerTest, ClickTableEndPoints) {
  EXPECT_EQ(kClickSine[0], 0);
  EXPECT_EQ(kClickSine[4], 16383);
  EXPECT_EQ(kClickSine[12], 32767);
  EXPECT_EQ(kClickSine[20], 16383);
  EXPECT_EQ(kClickSine[36], -32767);
  for (int32_t j = 0; j < kClickSineSteps; ++j) EXPECT_EQ(kClickSine[j], sine_ref(j)) << j;
}

TEST_F(MixerTest, ClickFramesAccentAndPitch) {
  // 120 BPM 4/4: a beat every 24000 frames.
  const std::vector<int16_t> out = partitioned(0, 100000, {kN}, kMixFull | kMixClick);
  for (int32_t beat = 0; beat < 5; ++beat) {
    const bool accent = beat % 4 == 0;
    const size_t f0 = static_cast<size_t>(beat) * 24000;
    for (int32_t i = 0; i < 1440; ++i) {
      ASSERT_EQ(L(out, f0 + i), click_ref(i, accent)) << beat << " " << i;
      ASSERT_EQ(R(out, f0 + i), click_ref(i, accent)) << beat << " " << i;
    }
    for (size_t f = f0 + 1440; f < f0 + 24000 && f < 100000; ++f) ASSERT_EQ(L(out, f), 0) << f;
    // 30 ms of 1.5 kHz has 45 periods, of 1 kHz 30.
    EXPECT_NEAR(crossings(out, f0, 1440), accent ? 90 : 60, 2) << beat;
  }
  EXPECT_GT(L(out, 12), 0);  // the accent starts at full level
  EXPECT_TRUE(silent(block(0, 2000, kMixFull)));  // no click without bit 1
}

TEST_F(MixerTest, BlockStartingInsideAClickHoldsItsRest) {
  const std::vector<int16_t> out = block(24500, 2000, kMixFull | kMixClick);
  for (int32_t i = 500; i < 1440; ++i) ASSERT_EQ(L(out, i - 500), click_ref(i, false)) << i;
  for (size_t f = 940; f < 2000; ++f) ASSERT_EQ(L(out, f), 0);
}

TEST_F(MixerTest, ClickFollowsTheSignature) {
  struct Case {
    int32_t bpm, beats, unit;
    int64_t beat_frames;
    int32_t accent_every;
  } cases[] = {
      {120, 3, 4, 24000, 3},
      {90, 6, 8, 16000, 6},   // eighth-note beats
      {0, 0, 0, 24000, 4},    // damaged words: 120 BPM, 4 beats of a quarter
      {120, 4, 4096, 24000, 4},  // a unit above 1920 would give beats of no ticks
  };
  for (const Case& c : cases) {
    SetUp();
    g_project.tempo_bpm = c.bpm;
    g_project.beats_per_bar = c.beats;
    g_project.beat_unit = c.unit;
    for (int32_t beat = 0; beat <= c.accent_every; ++beat) {
      const uint32_t f0 = static_cast<uint32_t>(beat * c.beat_frames);
      const std::vector<int16_t> out = block(f0, 1440, kMixFull | kMixClick);
      const bool accent = beat % c.accent_every == 0;
      EXPECT_EQ(L(out, 20), click_ref(20, accent)) << c.beats << "/" << c.unit << " beat " << beat;
    }
    TearDown();
  }
}

// ---- automation and effects ----

TEST_F(MixerTest, ScrubFlagsApplyNoAutomationAndNoInserts) {
  const int32_t t = add_track(kTrackAudio);
  add_clip(t, sound(std::vector<int16_t>(2 * kN, 8000), 2), 0, kN);
  add_lane(t, kTargetVolume, {{0, 400}});
  set_insert(t, 0, kFxDrive);
  const std::vector<int16_t> out = block(0, kN, 0);
  EXPECT_EQ(L(out, 50), 8000);
  EXPECT_EQ(g_project.tracks[t].volume, 800);

  const std::vector<int16_t> full = block(0, kN, kMixFull);
  EXPECT_EQ(g_project.tracks[t].volume, 400);
  EXPECT_NE(L(full, 50), 2000);  // the drive shapes the quartered signal
  EXPECT_NE(L(full, 50), 0);
}

TEST_F(MixerTest, AutomationAppliesOnceAtTheBlocksFirstFrame) {
  const int32_t t = add_track(kTrackAudio);
  add_clip(t, sound(std::vector<int16_t>(2 * 60000, 6400), 2), 0, 60000);
  // At 120 BPM a tick is 50 frames: tick 480 is frame 24000, 960 is 48000.
  add_lane(t, kTargetVolume, {{0, 800}, {480, 400}});
  add_lane(t, kTargetPan, {{0, 0}, {960, -100}});
  std::vector<int16_t> out = block(16384, 8192, kMixFull);  // holds the point at 24000
  EXPECT_EQ(L(out, 8000), 6400);
  EXPECT_EQ(g_project.tracks[t].volume, 800);
  out = block(24576, 8192, kMixFull);
  EXPECT_EQ(g_project.tracks[t].volume, 400);
  EXPECT_EQ(L(out, 0), 1600);
  EXPECT_EQ(R(out, 0), 1600);
  out = block(48000, 100, kMixFull);
  EXPECT_EQ(g_project.tracks[t].pan, -100);
  EXPECT_EQ(L(out, 0), 1600);
  EXPECT_EQ(R(out, 0), 0);
}

TEST_F(MixerTest, EffectParameterAutomationBumpsTheVersionOnlyOnChange) {
  const int32_t t = add_track(kTrackAudio);
  set_insert(t, 1, kFxDrive);
  InsertSlot& slot = g_project.tracks[t].inserts[1];
  const int32_t drive = slot.params[0];
  add_lane(t, kTargetInsertFirst + kTargetInsertStride * 1 + 0, {{0, drive}});
  const uint32_t v0 = slot.version;
  block(0, 64, kMixFull);
  EXPECT_EQ(slot.version, v0);  // the value it already has

  g_project.tracks[t].lanes[0].points[0].value = drive + 10;
  block(64, 64, kMixFull);
  EXPECT_EQ(slot.params[0], drive + 10);
  EXPECT_EQ(slot.version, v0 + 1);
  block(128, 64, kMixFull);
  EXPECT_EQ(slot.version, v0 + 1);

  // An empty slot and parameters past 11 are left alone.
  add_lane(t, kTargetInsertFirst + 0, {{0, 5}});
  add_lane(t, kTargetInsertFirst + kTargetInsertStride + 20, {{0, 5}});
  const uint32_t v1 = slot.version;
  block(256, 64, kMixFull);
  EXPECT_EQ(g_project.tracks[t].inserts[0].params[0], 0);
  EXPECT_EQ(slot.version, v1);
}

TEST_F(MixerTest, ControllerLanesReachInstrumentsOnly) {
  const int32_t inst = add_track(kTrackInstrument);
  const int32_t audio = add_track(kTrackAudio);
  int32_t len = 0;
  const InstrumentCcPair* map = instrument_cc_map(g_project.tracks[inst].patch.type, &len);
  ASSERT_GT(len, 0);
  const int32_t value = g_project.tracks[inst].patch.values[map[0].param] == 100 ? 101 : 100;
  add_lane(inst, map[0].controller, {{0, value}});
  add_lane(audio, map[0].controller, {{0, value}});
  add_lane(audio, kTargetProgram, {{0, 5}});
  const Track before = g_project.tracks[audio];
  block(0, 256, kMixFull);
  EXPECT_EQ(g_project.tracks[inst].patch.values[map[0].param], value);
  EXPECT_EQ(g_project.tracks[audio].program, before.program);
}

TEST_F(MixerTest, InsertTailsRingOutAfterTheClips) {
  const int32_t wet = add_track(kTrackAudio);
  const int32_t dry = add_track(kTrackAudio);
  AudioSample* s = noise(kN, 11, 20000);
  add_clip(wet, s, 0, kN);
  add_clip(dry, s, 0, kN);
  set_insert(wet, 0, kFxDelay);
  block(0, kN, kMixFull);
  EXPECT_GT(g_project.tracks[dry].level_meter, 0);
  // After the clips: the delay keeps sounding, the plain track is skipped.
  const std::vector<int16_t> out = partitioned(kN, 6 * kN, {kN}, kMixFull);
  EXPECT_FALSE(silent(out));
  EXPECT_GT(g_project.tracks[wet].level_meter, 0);
  EXPECT_EQ(g_project.tracks[dry].level_meter, 0);
  // A bypassed slot does not run.
  g_project.tracks[wet].inserts[0].active = 0;
  EXPECT_TRUE(silent(block(8 * kN, kN, kMixFull)));
}

TEST_F(MixerTest, ResetSilencesEffectsAndInstruments) {
  const int32_t a = add_track(kTrackAudio);
  add_clip(a, noise(kN, 5, 20000), 0, kN);
  set_insert(a, 0, kFxReverb);
  const int32_t inst = add_track(kTrackInstrument);
  instrument_event_queue(&g_project.tracks[inst], kMidiNoteOn, 60, 100);
  block(0, kN, kMixFull);
  EXPECT_EQ(instrument_slot_is_active(g_project.tracks[inst].instrument_slot), 1);
  mixer_reset();
  EXPECT_EQ(instrument_slot_is_active(g_project.tracks[inst].instrument_slot), 0);
  EXPECT_TRUE(silent(block(2 * kN, kN, kMixFull)));  // no tail survives
}

// ---- live-only mode and the test switches ----

TEST_F(MixerTest, LiveOnlyPlaysInstrumentRingsAndNothingElse) {
  const int32_t a = add_track(kTrackAudio);
  add_clip(a, noise(kN, 5, 20000), 0, kN);
  add_lane(a, kTargetVolume, {{0, 100}});
  const int32_t inst = add_track(kTrackInstrument);
  midi_clip_data_add_note(add_midi_clip(inst, 0, kN), 0, 480, 60, 100);
  g_project.tracks[a].level_meter = 42;
  live_only = 1;
  EXPECT_TRUE(silent(block(0, kN, kMixFull)));  // clip notes and audio clips stay out
  EXPECT_EQ(g_project.tracks[a].level_meter, 42);
  EXPECT_EQ(g_project.tracks[a].volume, 800);
  instrument_event_queue(&g_project.tracks[inst], kMidiNoteOn, 60, 100);
  EXPECT_FALSE(silent(block(0, kN, kMixFull)));
}

TEST_F(MixerTest, TestSwitchesLeaveOutClipsOrInstruments) {
  const int32_t a = add_track(kTrackAudio);
  add_clip(a, noise(kN, 5, 20000), 0, kN);
  const int32_t inst = add_track(kTrackInstrument);
  midi_clip_data_add_note(add_midi_clip(inst, 0, kN), 0, 480, 60, 100);
  g_project.tracks[inst].mute = 1;
  test_switches.noaudio = 1;
  EXPECT_TRUE(silent(block(0, kN, kMixFull)));
  EXPECT_EQ(g_project.tracks[a].level_meter, 0);

  test_switches = TestSwitches{};
  test_switches.novi = 1;
  g_project.tracks[a].mute = 1;
  g_project.tracks[inst].mute = 0;
  instrument_event_queue(&g_project.tracks[inst], kMidiNoteOn, 60, 100);
  EXPECT_TRUE(silent(block(0, kN, kMixFull)));
  // Not rendered, yet its ring does not fill up.
  EXPECT_EQ(instrument_slot_is_active(g_project.tracks[inst].instrument_slot), 0);
}

// ---- block sizes must not matter ----

// The compressor's 16-frame chunks and an instrument's 24-frame runs start
// at each block's first frame by design, so those two follow the partition
// and are left out here; everything of the mixer's own does not.

TEST_F(MixerTest, OutputDoesNotDependOnTheBlockPartition) {
  g_project.tempo_bpm = 133;
  const int32_t a = add_track(kTrackAudio, 700, -30);
  const int32_t b = add_track(kTrackAudio, 950, 60);
  const int32_t plain = add_track(kTrackAudio, 870, 25);
  AudioSample* st = noise(30000, 21, 16000);
  AudioSample* mono = sound(std::vector<int16_t>(20000, 0), 1);
  for (int32_t i = 0; i < 20000; ++i) mono->data[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
  add_clip(a, st, 333, 20000, 17);
  add_clip(a, mono, 9000, 12000);
  add_clip(b, st, 5000, 9000, 4000);
  add_clip(plain, st, 0, 6000, 900);
  add_clip(plain, mono, 6000, 9000);
  set_insert(a, 0, kFxEq, {{0, 80}, {1, 60}});
  set_insert(a, 2, kFxReverb);
  set_insert(b, 0, kFxDelay);
  // Constant automation: the values hold in every block of every partition.
  add_lane(b, kTargetVolume, {{0, 900}});
  add_lane(b, kTargetPan, {{0, 60}});
  add_lane(b, kTargetInsertFirst + 1, {{0, 55}});

  constexpr uint32_t kStart = 777;
  constexpr uint32_t kTotal = 3 * 8192 + 1000;
  std::mt19937 rng(9);
  std::vector<uint32_t> random_sizes;
  for (int i = 0; i < 200; ++i) random_sizes.push_back(1 + rng() % 3000);
  const std::vector<std::vector<uint32_t>> partitions = {
      {8192}, {1}, {7}, {23}, {24}, {25}, {64}, {4096}, random_sizes};
  std::vector<int16_t> reference;
  for (const auto& sizes : partitions) {
    mixer_reset();
    const std::vector<int16_t> out = partitioned(kStart, kTotal, sizes, kMixFull | kMixClick);
    if (reference.empty()) {
      reference = out;
      ASSERT_FALSE(silent(reference));
      continue;
    }
    size_t first = 0;
    while (first < out.size() && out[first] == reference[first]) ++first;
    EXPECT_EQ(first, out.size()) << "partition of " << sizes[0] << " differs at frame " << first / 2;
  }
}

TEST_F(MixerTest, LongCallsAreSplitAndTheBlockFrameIsPublished) {
  const int32_t t = add_track(kTrackAudio);
  AudioSample* ramp = frame_ramp(20000);
  add_clip(t, ramp, 0, 20000);
  const std::vector<int16_t> out = block(0, 20000, kMixFull);
  for (size_t f = 0; f < 20000; ++f) ASSERT_EQ(ramp_frame(L(out, f), R(out, f)), static_cast<int64_t>(f));
  EXPECT_EQ(mixer_block_start_frame, 16384u);
}

// ---- one set of work buffers ----

// An instrument whose render mixes a block itself, as a second renderer
// overlapping the first would.
void reentrant_render(void*, const InstrumentPatch*, int32_t*, int32_t) {
  int16_t out[2 * 16];
  mixer_render_block(0, out, 16, kMixFull);
}
InstrumentDesc reentrant_desc() {
  InstrumentDesc d = *instrument_registry[0];
  d.render = reentrant_render;
  return d;
}

TEST_F(MixerTest, OverlappingRendersStopCheckedBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int32_t inst = add_track(kTrackInstrument);
  midi_clip_data_add_note(add_midi_clip(inst, 0, kN), 0, 480, 60, 100);
  const InstrumentDesc* saved = instrument_registry[0];
  static const InstrumentDesc probe = reentrant_desc();
  instrument_registry[0] = &probe;
  EXPECT_DEATH(block(0, 64, kMixFull), "two renders at once");
  instrument_registry[0] = saved;
}

}  // namespace
