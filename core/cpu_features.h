// What the processor offers beyond the base instruction set, asked once by
// the loops that have a wider path. Any thread.
#pragma once

// True when the processor runs AVX2 instructions.
inline bool cpu_has_avx2() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}
