// Test helper: the strongest frequency of a stretch of samples, found by an
// FFT of the Hann-windowed stretch and refined between the neighbouring
// bins by a search on the windowed DFT's power.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "tests/support/fft.h"

namespace spectrum {

inline constexpr double kRate = 48000.0;

using test_support::fft;

inline double window(size_t i, size_t n) { return 0.5 - 0.5 * std::cos(2 * M_PI * i / n); }

inline double power_at(const std::vector<double>& x, double f) {
  std::complex<double> s = 0;
  const std::complex<double> step = std::polar(1.0, -2 * M_PI * f / kRate);
  std::complex<double> r = 1;
  for (size_t i = 0; i < x.size(); ++i, r *= step) s += x[i] * r;
  return std::norm(s);
}

// The strongest frequency between lo and hi Hz of samples [from, from + n),
// n a power of two.
inline double peak_hz(const std::vector<int32_t>& samples, size_t from, size_t n, double lo, double hi) {
  std::vector<double> x(n);
  double mean = 0;
  for (size_t i = 0; i < n; ++i) mean += samples[from + i];
  mean /= n;
  for (size_t i = 0; i < n; ++i) x[i] = window(i, n) * (samples[from + i] - mean);
  std::vector<std::complex<double>> a(x.begin(), x.end());
  fft(a);
  const double bin = kRate / n;
  size_t best = 0;
  for (size_t k = 1; k < n / 2; ++k) {
    const double f = k * bin;
    if (f < lo || f > hi) continue;
    if (best == 0 || std::norm(a[k]) > std::norm(a[best])) best = k;
  }
  double a0 = (best - 1.0) * bin, b0 = (best + 1.0) * bin;
  const double g = (std::sqrt(5.0) - 1) / 2;
  for (int it = 0; it < 40; ++it) {
    const double c = b0 - g * (b0 - a0), d = a0 + g * (b0 - a0);
    if (power_at(x, c) > power_at(x, d)) b0 = d; else a0 = c;
  }
  return (a0 + b0) / 2;
}

}  // namespace spectrum
