// Test helpers of the shape oscillator's tests: making and rendering an
// oscillator, and measuring a periodic render's fundamental.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "instruments/shape/shape_osc.h"
#include "tests/support/fft.h"

namespace shape_test {

constexpr double kRate = 48000.0;
constexpr int kNotePitch = 128;  // 1/128 semitone per unit

inline double note_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// ShapeOscillator is large (the comb's delay line): keep it off the stack.
inline std::unique_ptr<ShapeOscillator> make_osc(int shape, int note, int timbre, int color) {
  auto o = std::make_unique<ShapeOscillator>();
  shape_osc_init(o.get());
  shape_osc_set_shape(o.get(), shape);
  shape_osc_set_pitch(o.get(), note * kNotePitch);
  shape_osc_set_parameters(o.get(), timbre, color);
  return o;
}

inline std::vector<int16_t> render_blocks(ShapeOscillator* o, int n, int block = kShapeBlock) {
  std::vector<int16_t> out(n);
  for (int i = 0; i < n; i += block) shape_osc_render(o, out.data() + i, std::min(block, n - i));
  return out;
}

// Frequency of the strongest spectral line of the last n samples (n a power
// of two), refined by a parabola through the log powers around it.
inline double strongest_line_hz(const std::vector<int16_t>& x, size_t n, double lowest_hz = 20) {
  const std::vector<double> p = test_support::power_spectrum(x, n);
  const double bin = kRate / static_cast<double>(n);
  size_t best = static_cast<size_t>(lowest_hz / bin) + 1;
  for (size_t k = best; k + 1 < p.size(); ++k)
    if (p[k] > p[best]) best = k;
  const double a = std::log(p[best - 1] + 1e-9), b = std::log(p[best] + 1e-9), c = std::log(p[best + 1] + 1e-9);
  return (static_cast<double>(best) + 0.5 * (a - c) / (a - 2 * b + c)) * bin;
}

// The fundamental of a periodic render near the expected one: the strongest
// line divided by its harmonic number.
inline double fundamental_hz(const std::vector<int16_t>& x, size_t n, double expected_hz) {
  const double f = strongest_line_hz(x, n);
  const double h = std::max(1.0, std::round(f / expected_hz));
  return f / h;
}

inline double cents(double f, double ref) { return 1200 * std::log2(f / ref); }

}  // namespace shape_test
