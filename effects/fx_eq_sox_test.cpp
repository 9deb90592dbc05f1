// The EQ's bands against sox's biquads of the same designs (equalizer,
// bass and treble with slope 1, highpass with Q 0.7071), run without dither
// on noise (left) and a sine sweep (right) kept below clipping.
//
// Tolerances. sox filters in double precision; our biquad keeps its output
// and history at 16-bit scale and carries the truncation remainder. That
// first-order error feedback leaves a rounding error of its own, shaped by
// (1 - 1/z) / A(z): small on noise, but on a slow sweep far below a low
// corner the error is correlated with the signal and reaches about 15 LSB
// at 200 Hz (20 at 80 Hz). The test measures that structural error on this
// very input, by running the same integer structure with coefficients from
// exact double-precision designs, and allows it plus 3 LSB (sox rounds
// where we floor, and our coefficients are quantised). On the noise channel
// corners at or above 200 Hz must also stay within 6 LSB outright. Below
// 200 Hz the poles sit close to z = 1, where the Q24 sine and cosine move the
// response: the allowance grows by twice the difference between double
// designs from exact and from Q24-rounded sine and cosine on this input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "effects/effect_catalogue.h"
#include "effects/effect_process.h"
#include "effects/effect_shared.h"
#include "effects/fx_eq.h"
#include "tests/support/test_env.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 96000;       // two seconds: the sweep covers 20 Hz..20 kHz
constexpr int kAmplitude = 2000;     // 15 dB of boost (x 5.6) stays clear of full scale
constexpr int kSettle = 4800;        // skip the first 100 ms: sox and we both start from rest
constexpr double kLsbTolerance = 3.0;

bool have_sox() { return std::system("sox --version > /dev/null 2>&1") == 0; }

void write_wav(const std::string& path, const std::vector<int16_t>& interleaved) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&f](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&f](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t bytes = static_cast<uint32_t>(interleaved.size() * 2);
  f.write("RIFF", 4);
  u32(36 + bytes);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(kRate);
  u32(kRate * 4);
  u16(4);
  u16(16);
  f.write("data", 4);
  u32(bytes);
  f.write(reinterpret_cast<const char*>(interleaved.data()), bytes);
}

std::vector<int16_t> read_wav(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t pos = 12;
  while (pos + 8 <= all.size()) {
    uint32_t len;
    std::memcpy(&len, &all[pos + 4], 4);
    if (std::memcmp(&all[pos], "data", 4) == 0) {
      std::vector<int16_t> out(len / 2);
      std::memcpy(out.data(), &all[pos + 8], out.size() * 2);
      return out;
    }
    pos += 8 + len + (len & 1);
  }
  return {};
}

// Left: white noise; right: an exponential sweep 20 Hz .. 20 kHz.
void make_input(std::vector<int32_t>& l, std::vector<int32_t>& r) {
  l.resize(kFrames);
  r.resize(kFrames);
  uint32_t seed = 987654321u;
  double phase = 0;
  for (int i = 0; i < kFrames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    l[i] = static_cast<int32_t>((static_cast<int64_t>(seed >> 16) - 32768) * kAmplitude / 32768);
    const double f = 20.0 * std::pow(1000.0, static_cast<double>(i) / kFrames);
    phase += 2 * M_PI * f / kRate;
    r[i] = static_cast<int32_t>(std::lround(kAmplitude * std::sin(phase)));
  }
}

struct Band {
  const char* name;
  int32_t kind;
  int32_t hz, gain, width;  // gain in tenths of a dB, width as Q in tenths
  std::string sox;          // the sox effect
};

// The EQ parameter words that run exactly this one band.
void configure(InsertSlot* slot, const Band& b) {
  switch (b.kind) {
    case kEqHighPass: insert_slot_set_param(slot, 0, b.hz); break;
    case kEqLowShelf:
      insert_slot_set_param(slot, 1, b.gain);
      insert_slot_set_param(slot, 2, b.hz);
      break;
    case kEqPeaking:
      // Mid 1 reaches 100..8000 Hz, Mid 2 the rest.
      if (b.hz <= 8000) {
        insert_slot_set_param(slot, 3, b.gain);
        insert_slot_set_param(slot, 4, b.hz);
        insert_slot_set_param(slot, 5, b.width);
      } else {
        insert_slot_set_param(slot, 6, b.gain);
        insert_slot_set_param(slot, 7, b.hz);
        insert_slot_set_param(slot, 8, b.width);
      }
      break;
    case kEqHighShelf:
      insert_slot_set_param(slot, 9, b.gain);
      insert_slot_set_param(slot, 10, b.hz);
      break;
  }
}

// The cookbook band in double precision from a given sine and cosine.
struct Biquad {
  double b0, b1, b2, a1, a2;
};
Biquad design(const Band& b, double sn, double cs) {
  const double A = std::pow(10.0, b.gain / 400.0);
  double b0, b1, b2, a0, a1, a2;
  if (b.kind == kEqHighPass) {
    const double al = sn * 0.7071;
    b0 = b2 = (1 + cs) / 2;
    b1 = -(1 + cs);
    a0 = 1 + al;
    a1 = -2 * cs;
    a2 = 1 - al;
  } else if (b.kind == kEqPeaking) {
    const double al = sn / (2 * b.width / 10.0);
    b0 = 1 + al * A;
    b1 = -2 * cs;
    b2 = 1 - al * A;
    a0 = 1 + al / A;
    a1 = -2 * cs;
    a2 = 1 - al / A;
  } else {
    const double al = sn * 0.7071, sa = 2 * std::sqrt(A) * al;
    const double s = b.kind == kEqLowShelf ? 1 : -1;
    b0 = A * ((A + 1) - s * (A - 1) * cs + sa);
    b1 = s * 2 * A * ((A - 1) - s * (A + 1) * cs);
    b2 = A * ((A + 1) - s * (A - 1) * cs - sa);
    a0 = (A + 1) + s * (A - 1) * cs + sa;
    a1 = -s * 2 * ((A - 1) + s * (A + 1) * cs);
    a2 = (A + 1) + s * (A - 1) * cs - sa;
  }
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}
std::vector<double> run_double(const Biquad& q, const std::vector<int32_t>& x) {
  std::vector<double> y(x.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    y[i] = q.b0 * x[i] + q.b1 * x1 + q.b2 * x2 - q.a1 * y1 - q.a2 * y2;
    x2 = x1;
    x1 = x[i];
    y2 = y1;
    y1 = y[i];
  }
  return y;
}

// The integer structure of the EQ with coefficients from a double design,
// each rounded to Q28: the rounding error that belongs to the structure.
std::vector<int32_t> run_structure(const Biquad& q, const std::vector<int32_t>& x) {
  const int64_t c[5] = {std::llround(q.b0 * 268435456.0), std::llround(q.b1 * 268435456.0),
                        std::llround(q.b2 * 268435456.0), std::llround(q.a1 * 268435456.0),
                        std::llround(q.a2 * 268435456.0)};
  std::vector<int32_t> y(x.size());
  int64_t x1 = 0, x2 = 0, y1 = 0, y2 = 0, rem = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const int64_t acc = c[0] * x[i] + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2 + rem;
    rem = acc & 0x0FFFFFFF;
    const int64_t v = std::clamp<int64_t>(acc >> 28, -1048576, 1048576);
    x2 = x1;
    x1 = x[i];
    y2 = y1;
    y1 = v;
    y[i] = static_cast<int32_t>(v);
  }
  return y;
}

double worst_after_settle(const std::vector<int32_t>& a, const std::vector<int16_t>& ref, int channel) {
  double worst = 0;
  for (int i = kSettle; i < kFrames; ++i)
    worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - ref[2 * i + channel]));
  return worst;
}

// The allowance for one channel of a band (see the top of the file).
double tolerance(const Band& b, const std::vector<int32_t>& x, const std::vector<int16_t>& ref, int channel) {
  const double w0 = 2 * M_PI * b.hz / kRate;
  const Biquad exact = design(b, std::sin(w0), std::cos(w0));
  double tol = kLsbTolerance + worst_after_settle(run_structure(exact, x), ref, channel);
  if (b.hz < 200) {
    const double q24 = 16777216.0;
    const Biquad coarse = design(b, std::round(std::sin(w0) * q24) / q24, std::round(std::cos(w0) * q24) / q24);
    const std::vector<double> e = run_double(exact, x), c = run_double(coarse, x);
    double moved = 0;
    for (size_t i = kSettle; i < e.size(); ++i) moved = std::max(moved, std::fabs(e[i] - c[i]));
    tol += 2 * moved;
  }
  return tol;
}

TEST(FxEqOracle, MatchesSoxBiquads) {
  if (!have_sox()) GTEST_SKIP() << "sox is not installed";
  const std::vector<Band> bands = {
      {"peak 250 Hz Q1 +9", kEqPeaking, 250, 90, 10, "equalizer 250 1.0q 9"},
      {"peak 1 kHz Q0.3 -15", kEqPeaking, 1000, -150, 3, "equalizer 1000 0.3q -15"},
      {"peak 3 kHz Q4 +12", kEqPeaking, 3000, 120, 40, "equalizer 3000 4.0q 12"},
      {"peak 12 kHz Q10 -9", kEqPeaking, 12000, -90, 100, "equalizer 12000 10.0q -9"},
      {"peak 100 Hz Q2 +15", kEqPeaking, 100, 150, 20, "equalizer 100 2.0q 15"},
      {"bass 200 +9", kEqLowShelf, 200, 90, 0, "bass 9 200 1s"},
      {"bass 500 -12", kEqLowShelf, 500, -120, 0, "bass -12 500 1s"},
      {"bass 60 +15", kEqLowShelf, 60, 150, 0, "bass 15 60 1s"},
      {"treble 1.5 kHz -9", kEqHighShelf, 1500, -90, 0, "treble -9 1500 1s"},
      {"treble 8 kHz +12", kEqHighShelf, 8000, 120, 0, "treble 12 8000 1s"},
      {"treble 18 kHz -15", kEqHighShelf, 18000, -150, 0, "treble -15 18000 1s"},
      {"highpass 200", kEqHighPass, 200, 0, 0, "highpass 200 0.7071q"},
      {"highpass 500", kEqHighPass, 500, 0, 0, "highpass 500 0.7071q"},
      {"highpass 80", kEqHighPass, 80, 0, 0, "highpass 80 0.7071q"},
      {"highpass 30", kEqHighPass, 30, 0, 0, "highpass 30 0.7071q"},
  };
  std::vector<int32_t> l0, r0;
  make_input(l0, r0);
  std::vector<int16_t> interleaved(2 * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    interleaved[2 * i] = static_cast<int16_t>(l0[i]);
    interleaved[2 * i + 1] = static_cast<int16_t>(r0[i]);
  }
  const std::string in = testenv::root() + "/eq_in.wav";
  const std::string out = testenv::root() + "/eq_out.wav";
  write_wav(in, interleaved);

  for (const Band& b : bands) {
    const std::string cmd = "sox -D -V1 " + in + " " + out + " " + b.sox;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::vector<int16_t> ref = read_wav(out);
    ASSERT_EQ(ref.size(), interleaved.size()) << b.name;

    InsertSlot slot{};
    slot.type = kFxEq;
    slot.state = effect_state_create(kFxEq);
    insert_slot_set_defaults(&slot);
    configure(&slot, b);
    std::vector<int32_t> l = l0, r = r0;
    for (int pos = 0; pos < kFrames; pos += 4096)
      effect_process(&slot, l.data() + pos, r.data() + pos, std::min(4096, kFrames - pos), 120);
    effect_state_free(slot.state);

    const double worst_l = worst_after_settle(l, ref, 0);
    const double worst_r = worst_after_settle(r, ref, 1);
    const double tol_l = tolerance(b, l0, ref, 0);
    const double tol_r = tolerance(b, r0, ref, 1);
    EXPECT_LE(worst_l, tol_l) << b.name << " (noise)";
    EXPECT_LE(worst_r, tol_r) << b.name << " (sweep)";
    if (b.hz >= 200) EXPECT_LE(worst_l, 6.0) << b.name << " (noise)";
    std::printf("  %-22s noise %2.0f LSB (allowed %4.1f)  sweep %2.0f LSB (allowed %4.1f)\n", b.name, worst_l,
                tol_l, worst_r, tol_r);
  }
}

}  // namespace
