// In-place radix-2 FFT for the tests' spectra; n a power of two.
#pragma once

#include <cmath>
#include <complex>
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

}  // namespace test_support
