// Table look-ups with linear interpolation; see master_math.h.
#include "mastering/master_math.h"

int32_t master_log2(uint64_t value) {
  int e = 63;
  while ((value >> 63) == 0) {
    value <<= 1;
    --e;
  }
  // 8 bits below the leading one pick the entry, the next 8 interpolate.
  const int i = static_cast<int>((value >> 55) & 0xFF);
  const int32_t f = static_cast<int32_t>((value >> 47) & 0xFF);
  const int32_t a = static_cast<int32_t>(log2_table[i]);
  const int32_t b = static_cast<int32_t>(log2_table[i + 1]);
  return e * 65536 + a + (((b - a) * f) >> 8);
}

int32_t master_log2_or_floor(uint64_t value) { return value == 0 ? kLog2Floor : master_log2(value); }

namespace {

// Quarter-wave look-up of x (low 30 bits of a phase); mirrored reads the
// quarter backwards, and its x = 0 is the peak without a look-up.
int32_t quarter(uint32_t x, bool mirrored) {
  if (mirrored) {
    if (x == 0) return kQ30One;
    x = (uint32_t{1} << 30) - x;
  }
  const uint32_t i = x >> 20;
  const int64_t f = x & 0xFFFFF;
  const int64_t a = quarter_sine_table[i];
  const int64_t b = quarter_sine_table[i + 1];
  return static_cast<int32_t>(a + (((b - a) * f) >> 20));
}

}  // namespace

int32_t master_sin(uint32_t phase) {
  const uint32_t q = phase >> 30;
  const int32_t s = quarter(phase & 0x3FFFFFFF, (q & 1) != 0);
  return q < 2 ? s : -s;
}

int32_t master_cos(uint32_t phase) {
  const uint32_t q = phase >> 30;
  const int32_t s = quarter(phase & 0x3FFFFFFF, (q & 1) == 0);
  return (q == 0 || q == 3) ? s : -s;
}

uint64_t master_exp2(int32_t exponent) {
  const int32_t n = exponent >> 16;
  const int i = (exponent >> 8) & 0xFF;
  const uint64_t f = static_cast<uint32_t>(exponent) & 0xFF;
  const uint64_t a = exp2_table[i];
  const uint64_t m = a + (((exp2_table[i + 1] - a) * f) >> 8);
  if (n >= 31) return uint64_t{1} << 61;
  if (n >= 0) return m << n;
  if (n >= -61) return m >> -n;  // m < 2^32: 0 from -32 on
  return 0;
}
