// Whole-word access to fields that several threads share without a lock.
//
// Records such as Transport and Track stay plain and trivially copyable (undo
// copies tracks byte for byte); the threads that share one of their words go
// through these helpers, which make each access an atomic load or store of the
// aligned 32-bit word. Relaxed unless the caller orders (sequence counters,
// ring indexes and the generation use the acquire/release forms).
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

template <typename T>
inline T word_load(const T& w) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= 8);
  return std::atomic_ref<T>(const_cast<T&>(w)).load(std::memory_order_relaxed);
}
template <typename T>
inline void word_store(T& w, T v) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= 8);
  std::atomic_ref<T>(w).store(v, std::memory_order_relaxed);
}
template <typename T>
inline T word_load_acquire(const T& w) {
  return std::atomic_ref<T>(const_cast<T&>(w)).load(std::memory_order_acquire);
}
template <typename T>
inline void word_store_release(T& w, T v) {
  std::atomic_ref<T>(w).store(v, std::memory_order_release);
}
template <typename T>
inline T word_add(T& w, T v) {
  return std::atomic_ref<T>(w).fetch_add(v, std::memory_order_acq_rel) + v;
}
