/*
 * Feeds synthetic signals to the live meter and the offline functions and compares them with
 * levels known in advance, with libebur128, or with a plain calculation in the test. The helper
 * live takes a buffer through the global meter, its ring and the history as a running program
 * would, while ebur128 gives the reference for the same samples. Other tests write blocks straight
 * into the ring to reach the gates, an overfull ring and a full hour without generating audio.
 * Meter and history are globals shared by the tests, so a measurement starts by resetting them.
 */
#include "mastering/loudness.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "mastering/master_settings.h"
#include "mastering/true_peak_table.h"

namespace {

constexpr double kFullScale = 8388607.0;  // 24-bit scale of the chain

using Segments = std::vector<std::pair<double, double>>;  // dBFS, seconds

// A 1 kHz stereo sine (or any frequency) through level segments.
std::vector<int32_t> sine_segments(const Segments& segs, int rate, double freq = 1000, double phase = 0) {
  // The time index runs on across segments, so only the amplitude changes at a border and the
  // phase does not jump.
  std::vector<int32_t> v;
  long t = 0;
  for (const auto& [db, secs] : segs) {
    const double amp = std::pow(10, db / 20) * kFullScale;
    const long n = std::lround(secs * rate);
    for (long j = 0; j < n; ++j, ++t) {
      // Both channels get the same sample. A sine's power is 3.01 dB under its peak and two equal
      // channels add that back, while the K-weighting at 1 kHz about cancels the 0.69 dB offset,
      // so -23 dBFS reads close to -23 LUFS.
      const int32_t s = static_cast<int32_t>(std::lround(amp * std::sin(2 * M_PI * freq * t / rate + phase)));
      v.push_back(s);
      v.push_back(s);
    }
  }
  return v;
}

LoudnessReadout live(const std::vector<int32_t>& x, int rate) {
  EXPECT_EQ(loudness_history_alloc(), 1);
  loudness_meter_init(rate);
  // Needed although the history was just allocated: after the first test loudness_history_alloc
  // returns early without a reset, and the init leaves count and maximum alone.
  loudness_reset();
  const int n = static_cast<int>(x.size() / 2);
  for (int at = 0; at < n; at += 1024) {
    // A piece of 1024 frames finishes at most one block at the rates used here, so draining after
    // each piece keeps the ring from filling up.
    loudness_meter_process(x.data() + 2 * at, std::min(1024, n - at));
    loudness_history_update();
  }
  LoudnessReadout r{};
  loudness_readout(r);
  return r;
}

struct Reference {
  double momentary, short_term, integrated, range, true_peak;
};

// Same samples through the library, in pieces so the copy in double stays small. Range and true
// peak remain 0 unless the mode asks for them.
Reference ebur128(const std::vector<int32_t>& x, int rate, int mode) {
  ebur128_state* st = ebur128_init(2, rate, mode);
  std::vector<double> buf;
  const size_t frames = x.size() / 2;
  for (size_t at = 0; at < frames; at += 65536) {
    const size_t n = std::min<size_t>(65536, frames - at);
    buf.resize(2 * n);
    for (size_t i = 0; i < 2 * n; ++i) buf[i] = x[2 * at + i] / 8388608.0;
    ebur128_add_frames_double(st, buf.data(), n);
  }
  Reference r{};
  ebur128_loudness_momentary(st, &r.momentary);
  ebur128_loudness_shortterm(st, &r.short_term);
  ebur128_loudness_global(st, &r.integrated);
  if (mode & EBUR128_MODE_LRA) ebur128_loudness_range(st, &r.range);
  // The true-peak mode is made of several bits shared with other modes, so all of them must be
  // present.
  if ((mode & EBUR128_MODE_TRUE_PEAK) == EBUR128_MODE_TRUE_PEAK) {
    double a = 0, b = 0;
    ebur128_true_peak(st, 0, &a);
    ebur128_true_peak(st, 1, &b);
    r.true_peak = 20 * std::log10(std::max(a, b));
  }
  ebur128_destroy(&st);
  return r;
}

double tenths(int32_t v) { return v / 10.0; }
// Keeps a difference of exactly one tenth from failing through binary rounding.
constexpr double kEps = 1e-9;

TEST(Loudness, KWeightingAt48kIsTheStandardOne) {
  KWeighting k;
  kweight_design(k, 48000);
  const double want[10] = {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585,
                           1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
  const int32_t got[10] = {k.shelf.b0, k.shelf.b1, k.shelf.b2, k.shelf.a1, k.shelf.a2,
                           k.highpass.b0, k.highpass.b1, k.highpass.b2, k.highpass.a1, k.highpass.a2};
  // Q28 back to a real number; the tolerance of 2e-6 is about 537 steps of the fixed-point format.
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(got[i] / 268435456.0, want[i], 2e-6) << i;
}

TEST(Loudness, KWeightingFollowsAnyRate) {
  // The BS.1770 filters re-derived for the rate, in double precision.
  for (int rate : {8000, 11025, 22050, 32000, 44100, 88200, 96000, 192000}) {
    // Same equations as kweight_design, but in double and with the library's tan, so errors of the
    // integer sine and divisions show up. It writes b0, b1, b2, a1, a2.
    const auto design = [rate](double f0, double q, double vh, double vb, double* c) {
      const double K = std::tan(M_PI * f0 / rate), a0 = 1 + K / q + K * K;
      c[0] = (vh + vb * K / q + K * K) / a0, c[1] = 2 * (K * K - vh) / a0, c[2] = (vh - vb * K / q + K * K) / a0;
      c[3] = 2 * (K * K - 1) / a0, c[4] = (1 - K / q + K * K) / a0;
    };
    double shelf[5], hp[5];
    const double vh = std::pow(10, 3.99984 / 20);
    design(1681.974, 0.707175, vh, std::pow(vh, 0.49967), shelf);
    // Only the two feedback terms are used from this call; the expected numerator is 1, -2, 1 at
    // any rate.
    design(38.135, 0.500327, 1, 0, hp);
    KWeighting k;
    kweight_design(k, rate);
    const int32_t got[10] = {k.shelf.b0, k.shelf.b1, k.shelf.b2, k.shelf.a1, k.shelf.a2,
                             k.highpass.b0, k.highpass.b1, k.highpass.b2, k.highpass.a1, k.highpass.a2};
    const double want[10] = {shelf[0], shelf[1], shelf[2], shelf[3], shelf[4], 1, -2, 1, hp[3], hp[4]};
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(got[i] / 268435456.0, want[i], 1e-5) << rate << " " << i;
  }
}

// Momentary and short-term levels describe only the end of a signal, so the cases that change
// level leave them at NAN.
struct LevelCase {
  const char* name;
  Segments segs;
  double momentary, short_term, integrated, range;  // NAN: no expectation
};

// In case 3 the mean of all windows is about -24.2, the gate falls near -34.2, the -36 parts drop
// out and -23 remains. In case 5 nothing is gated, and 40 s at -26 with 20.1 s at -20 average to
// -23.0.
const LevelCase kLevelCases[] = {
    {"3341 case 1", {{-23, 20}}, -23, -23, -23, NAN},
    {"3341 case 2", {{-33, 20}}, -33, -33, -33, NAN},
    {"3341 case 3", {{-36, 10}, {-23, 60}, {-36, 10}}, NAN, NAN, -23, NAN},
    {"3341 case 4", {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}, NAN, NAN, -23, NAN},
    {"3341 case 5", {{-26, 20}, {-20, 20.1}, {-26, 20}}, NAN, NAN, -23, NAN},
    {"3342 case 1", {{-20, 20}, {-30, 20}}, NAN, NAN, NAN, 10},
    {"3342 case 2", {{-20, 20}, {-15, 20}}, NAN, NAN, NAN, 5},
    {"3342 case 3", {{-40, 20}, {-20, 20}}, NAN, NAN, NAN, 20},
    {"3342 case 4", {{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}, NAN, NAN, NAN, 15},
};

// One rate per test, so the runner can spread them.
struct LoudnessAtRate : ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Rates, LoudnessAtRate, ::testing::Values(44100, 48000, 96000));

TEST_P(LoudnessAtRate, TechSignalsMatchTheExpectedValuesAndLibebur128) {
  const int rate = GetParam();
  for (const LevelCase& c : kLevelCases) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << rate);
      const std::vector<int32_t> x = sine_segments(c.segs, rate);
      // Both paths measure the same buffer: live goes through ring and history, the offline call
      // further down reads it whole.
      const LoudnessReadout r = live(x, rate);
      const Reference ref = ebur128(x, rate, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA);
      EXPECT_NEAR(tenths(r.momentary), ref.momentary, 0.1 + kEps);
      EXPECT_NEAR(tenths(r.short_term), ref.short_term, 0.1 + kEps);
      EXPECT_NEAR(tenths(r.integrated), ref.integrated, 0.1 + kEps);
      // Twice the tolerance of the levels, as the range is a difference of two rounded levels.
      EXPECT_NEAR(tenths(r.range), ref.range, 0.2 + kEps);
      // A comparison with NAN would always fail, so such expectations are skipped.
      if (!std::isnan(c.momentary)) { EXPECT_NEAR(tenths(r.momentary), c.momentary, 0.1 + kEps); }
      if (!std::isnan(c.short_term)) { EXPECT_NEAR(tenths(r.short_term), c.short_term, 0.1 + kEps); }
      if (!std::isnan(c.integrated)) { EXPECT_NEAR(tenths(r.integrated), c.integrated, 0.1 + kEps); }
      if (!std::isnan(c.range)) { EXPECT_NEAR(tenths(r.range), c.range, 1.0 + kEps); }
      const int32_t off = loudness_integrated_offline(x.data(), static_cast<int64_t>(x.size() / 2), rate);
      EXPECT_NEAR(tenths(off), ref.integrated, 0.1 + kEps);
      if (!std::isnan(c.integrated)) { EXPECT_NEAR(tenths(off), c.integrated, 0.1 + kEps); }
    }
}

TEST_P(LoudnessAtRate, TruePeakOfTheTechSignals) {
  const int rate = GetParam();
  struct Case {
    const char* name;
    // At a quarter of the rate and 45 degrees each sample is 0.707 of the peak, so a sine of -6.02
    // dBFS shows only -9.03 in its samples. In the last case the samples just reach full scale
    // while the wave between them peaks at +3.01 dB.
    double dbfs, freq_of_rate, phase_deg, want;
  } cases[] = {
      {"3341 case 15", -6.0206, 1 / 4.0, 0, -6.0}, {"3341 case 16", -6.0206, 1 / 4.0, 45, -6.0},
      {"3341 case 17", -6.0206, 1 / 6.0, 60, -6.0}, {"3341 case 18", -6.0206, 1 / 8.0, 67.5, -6.0},
      {"3341 case 19", 3.0103, 1 / 4.0, 45, 3.0},
  };
  for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << rate);
      const std::vector<int32_t> x = sine_segments({{c.dbfs, 2}}, rate, rate * c.freq_of_rate, c.phase_deg * M_PI / 180);
      const double off = tenths(true_peak_offline(x.data(), static_cast<int64_t>(x.size() / 2)));
      // The window is lopsided: a reading may be 0.2 dB too high but 0.4 dB too low.
      EXPECT_LE(off, c.want + 0.2 + kEps);
      EXPECT_GE(off, c.want - 0.4 - kEps);
      // The live meter looks only between samples (1/8 of a sample from them
      // at the nearest) and meters from the first sample, so fade in: an
      // abrupt start is a step whose true peak is higher.
      std::vector<int32_t> faded = x;
      // A squared-sine fade of 20 ms; the two seconds of signal leave plenty at full level after
      // it.
      const int ramp = rate / 50;
      for (int j = 0; j < ramp; ++j)
        for (int ch = 0; ch < 2; ++ch) faded[2 * j + ch] = static_cast<int32_t>(x[2 * j + ch] * std::pow(std::sin(M_PI / 2 * j / ramp), 2));
      const double lv = tenths(live(faded, rate).true_peak);
      EXPECT_LE(lv, c.want + 0.2 + kEps);
      EXPECT_GE(lv, c.want - 0.4 - kEps);
    }
}

TEST(Loudness, LiveTruePeakEqualsInterpolatingEveryFrame) {
  // Silence with growing impulses, each raising the maximum only where
  // it reaches the filter's centre; then bursts at changing levels.
  std::mt19937 rng(8);
  const int n = 48000;
  std::vector<int32_t> x(2 * n);
  for (int j = 0; j < n; ++j) {
    // With amp 0 the modulus is 1, so the first half is silent without dividing by zero. In the
    // second half, stretches of 700 frames cycle through 8000000 and then 600000 to 2400000, loud
    // ones raising the gate for the quiet ones after them.
    const int32_t amp = j < n / 2 ? 0 : (j / 700) % 5 == 0 ? 8000000 : ((j / 700) % 5) * 600000;
    for (int ch = 0; ch < 2; ++ch) x[2 * j + ch] = static_cast<int32_t>(rng() % (2 * amp + 1)) - amp;
    // 24 impulses in alternating channels, from 300000 up to 7200000, each larger than the last so
    // the meter cannot skip it.
    if (j < n / 2 && j % 1000 == 500) x[2 * j + (j / 1000) % 2] = 300000 * (j / 1000 + 1);
  }
  // The first half is also measured alone, because the bursts reach higher than any impulse and
  // would hide a missed one.
  for (int frames : {n / 2, n}) {
    const std::vector<int32_t> part(x.begin(), x.begin() + 2 * frames);
    live(part, 48000);
    int64_t best = 0;
    for (int ch = 0; ch < 2; ++ch)
      for (int j = 0; j < frames; ++j)
        for (int p = 0; p < 4; ++p) {
          int64_t acc = 0;
          // Samples before the start count as zero, as in the meter's cleared window.
          for (int k = 0; k < kLoudnessTpTaps && k <= j; ++k) acc += int64_t{true_peak_4x24[p][k]} * part[2 * (j - k) + ch];
          // The shift comes before the absolute value, as in the meter; the other order could
          // differ by one and break the exact comparison.
          best = std::max<int64_t>(best, std::llabs(acc >> 30));
        }
    EXPECT_EQ(g_loudness_history.tp_max, static_cast<uint32_t>(best)) << frames;
  }
}

TEST(Loudness, SilenceHasNoValues) {
  const std::vector<int32_t> x(2 * 48000 * 5, 0);
  const LoudnessReadout r = live(x, 48000);
  // Silent blocks are still counted, 50 in five seconds, though none has a level.
  EXPECT_EQ(r.blocks, 50);
  EXPECT_EQ(r.momentary, kNoLevel);
  EXPECT_EQ(r.short_term, kNoLevel);
  EXPECT_EQ(r.integrated, kNoLevel);
  EXPECT_EQ(r.true_peak, kNoLevel);
  EXPECT_EQ(r.range, -1);
  EXPECT_EQ(loudness_integrated_offline(x.data(), 48000 * 5, 48000), kNoLevel);
  EXPECT_EQ(true_peak_offline(x.data(), 48000 * 5), kNoLevel);
}

TEST(Loudness, ShortTakesAndBuffers) {
  // 0.399 s leaves three full blocks, one too few for a 400 ms window; 0.4 s gives exactly four.
  const std::vector<int32_t> x = sine_segments({{-20, 0.399}}, 48000);
  EXPECT_EQ(loudness_integrated_offline(x.data(), static_cast<int64_t>(x.size() / 2), 48000), kNoLevel);
  EXPECT_EQ(live(x, 48000).integrated, kNoLevel);
  const std::vector<int32_t> y = sine_segments({{-20, 0.4}}, 48000);
  EXPECT_NE(loudness_integrated_offline(y.data(), static_cast<int64_t>(y.size() / 2), 48000), kNoLevel);
  // 64 frames or fewer: the sample peak.
  std::vector<int32_t> z(2 * 64, 0);
  // Frame 38, right channel. Half of full scale is -60.2 tenths, which truncates to -60.
  z[77] = 4194304;  // -6.02 dBFS
  EXPECT_EQ(true_peak_offline(z.data(), 64), -60);
}

TEST(Loudness, RangeNeedsThreeSecondsAndTenValues) {
  // 38 blocks give short-term values at indices 29 to 37, nine in all and one short of the ten
  // required.
  const std::vector<int32_t> x = sine_segments({{-20, 3.8}}, 48000);
  EXPECT_EQ(live(x, 48000).range, -1);
  const std::vector<int32_t> y = sine_segments({{-20, 10}}, 48000);
  EXPECT_EQ(live(y, 48000).range, 0) << "all short-term values equal";
}

// Blocks fed straight into the ring, as the audio process publishes them.
void publish(uint64_t energy, int n) {
  // Plain writes are enough because the test also does the reading. More than 63 blocks between
  // two updates lose the oldest.
  LoudnessMeter& m = g_loudness_meter;
  for (int i = 0; i < n; ++i) m.ring[m.ring_written++ % kLoudnessRing] = energy;
}

// The smallest energy per frame whose loudness is at least want.
uint64_t energy_for(int32_t want) {
  // Binary search that relies on loudness_of_mean never falling as the energy grows. hi always
  // satisfies the condition: 2^50 is eight doublings above full scale, about +23 LUFS. lo starts
  // at 1 since 0 has no level.
  uint64_t lo = 1, hi = uint64_t{1} << 50;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (loudness_of_mean(mid) >= want) hi = mid; else lo = mid + 1;
  }
  return lo;
}

TEST(Loudness, TheAbsoluteGateIsAboveMinusSeventy) {
  ASSERT_EQ(loudness_history_alloc(), 1);
  loudness_meter_init(48000);
  for (const auto& [level, integrated] : {std::pair{-700, kNoLevel}, std::pair{-699, -699}}) {
    loudness_reset();
    // A ring entry is the sum over a block, here 4800 frames, while energy_for is per frame. Forty
    // equal blocks make momentary and integrated levels the same, so only the gate can separate
    // them.
    publish(energy_for(level) * 4800, 40);
    loudness_history_update();
    LoudnessReadout r{};
    loudness_readout(r);
    EXPECT_EQ(r.momentary, level);
    EXPECT_EQ(r.integrated, integrated);
  }
}

TEST(Loudness, HistoryTakesTheNewest63OfAnOverfullRing) {
  ASSERT_EQ(loudness_history_alloc(), 1);
  loudness_meter_init(48000);
  loudness_reset();
  LoudnessMeter& m = g_loudness_meter;
  for (uint64_t i = 0; i < 100; ++i) m.ring[m.ring_written++ % kLoudnessRing] = 1000 + i;
  EXPECT_EQ(loudness_history_update(), 63u);
  // Of blocks 0 to 99 the oldest 37 are passed over, so the history starts at 1037.
  for (uint32_t i = 0; i < 63; ++i) EXPECT_EQ(g_loudness_history.energy[i], 1000u + 37 + i);
  publish(5, 64);  // exactly 64 pending: the oldest may be under the pen
  EXPECT_EQ(loudness_history_update(), 63u);
}

TEST(Loudness, AFullHourStopsTheReadouts) {
  ASSERT_EQ(loudness_history_alloc(), 1);
  loudness_meter_init(48000);
  loudness_reset();
  const uint64_t e = energy_for(-200) * 4800;
  // Sixty blocks a round stays under the 63 an update can take, so none is lost and 600 rounds
  // fill the history exactly.
  for (uint32_t n = 0; n < kLoudnessHistoryBlocks; n += 60) {
    publish(e, 60);
    loudness_history_update();
  }
  LoudnessReadout a{}, b{};
  loudness_readout(a);
  EXPECT_EQ(a.blocks, 36000);
  EXPECT_EQ(a.integrated, -200);
  // Blocks 20 dB louder would move both levels if any were taken in.
  publish(e * 100, 60);
  EXPECT_EQ(loudness_history_update(), 0u);
  loudness_readout(b);
  EXPECT_EQ(b.blocks, 36000);
  EXPECT_EQ(b.momentary, a.momentary);
  EXPECT_EQ(b.integrated, a.integrated);
  int32_t mo = 0, st = 0;
  EXPECT_EQ(loudness_history_get(35999, &mo, &st), 1);
  EXPECT_EQ(loudness_history_get(36000, &mo, &st), 0);
}

// Loud and long enough that the gated sums pass 64 bits over the whole take:
// seven minutes at 48 kHz, four at 96 kHz. Offline and through the live
// meter's history, the integrated loudness matches libebur128.
TEST(Loudness, LongLoudTakesOfflineAndThroughTheHistory) {
  struct Case {
    int rate;
    long minutes;
  };
  for (const Case& c : {Case{48000, 7}, Case{96000, 4}}) {
    SCOPED_TRACE(c.rate);
    std::mt19937 rng(4);
    std::normal_distribution<double> noise(0, 0.05);
    const long n = c.minutes * 60 * c.rate;
    std::vector<int32_t> x(2 * n);
    for (long j = 0; j < n; ++j) {
      // The level swings between 0.6 and 1.0 every three seconds, so windows differ but stay well
      // within the relative gate.
      const double env = 0.8 + 0.2 * std::sin(2 * M_PI * j / (3.0 * c.rate));
      for (int ch = 0; ch < 2; ++ch)
        x[2 * j + ch] =
            static_cast<int32_t>(kFullScale * env * (0.5 * std::sin(2 * M_PI * (500 + 300 * ch) * j / c.rate) + noise(rng)));
    }
    const double ref = ebur128(x, c.rate, EBUR128_MODE_I).integrated;
    // Guards the purpose of the test: at -7 LUFS the mean per frame is about 2^39.9, a 48 kHz
    // block about 2^52.1, and the 4200 blocks of seven minutes just pass 2^64. A quieter signal
    // would not get there.
    ASSERT_NEAR(ref, -7, 1.5);
    const double offline = tenths(loudness_integrated_offline(x.data(), n, c.rate));
    EXPECT_NEAR(offline, ref, 0.1 + kEps);
    const LoudnessReadout r = live(x, c.rate);
    // Compared with the offline result, so the two ways of summing are held to each other as well
    // as to the library.
    EXPECT_NEAR(tenths(r.integrated), offline, 0.1 + kEps);
  }
}

}  // namespace
