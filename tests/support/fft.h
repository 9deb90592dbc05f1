// Spectra for the tests of audio code: an in-place radix-2 FFT, a power
// spectrum, and the fundamental of a periodic render (48000 Hz).
#pragma once

#include <cmath>
#include <complex>
#include <algorithm>
#include <utility>
#include <vector>

namespace test_support {

inline void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / len);
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> r = 1;
      for (size_t k = 0; k < len / 2; ++k, r *= w) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * r;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// Power spectrum (bins 0..n/2) of the last n samples, mean removed, Hann
// windowed.
template <typename Sample>
std::vector<double> power_spectrum(const std::vector<Sample>& x, size_t n) {
  const size_t from = x.size() - n;
  double mean = 0;
  for (size_t i = 0; i < n; ++i) mean += x[from + i];
  mean /= static_cast<double>(n);
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i) a[i] = (0.5 - 0.5 * std::cos(2 * M_PI * i / n)) * (x[from + i] - mean);
  fft(a);
  std::vector<double> p(n / 2 + 1);
  for (size_t k = 0; k <= n / 2; ++k) p[k] = std::norm(a[k]);
  return p;
}

constexpr double kRate = 48000.0;

inline double note_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Frequency of the strongest spectral line of the last n samples (n a power
// of two), refined by a parabola through the log powers around it.
inline double strongest_line_hz(const std::vector<int16_t>& x, size_t n, double lowest_hz = 20) {
  const std::vector<double> p = power_spectrum(x, n);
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

}  // namespace test_support
