// Growable arrays of plain records: the note and controller arrays of a MIDI
// clip and the point arrays of automation lanes.
//
// Main task: insert, clone, free (under the project semaphore held
// exclusively). Any task: lower_bound / upper_bound, which never allocate and
// never lock, so the mixer and the MIDI process search under the semaphore
// held shared.
//
// An array is three words kept by its owner: a pointer, a count and a
// capacity. An empty array takes 64 entries on its first insert and a full
// one doubles; a clone holds exactly its count. Memory comes from
// exec::alloc_vec, so tests can make any growth fail, and a failed growth
// leaves pointer, count and capacity exactly as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/exec/exec.h"

namespace growable {

inline constexpr int32_t kFirstCapacity = 64;  // small clips and lanes never regrow

// The capacity that holds `needed` entries, growing from `capacity` by
// doubling (from kFirstCapacity when it is 0); -1 when it would not fit a
// signed 32-bit count or the byte size would overflow.
template <typename T>
int64_t next_capacity(int32_t capacity, int64_t needed) {
  int64_t c = capacity > 0 ? capacity : 0;
  if (c == 0) c = kFirstCapacity;
  else c *= 2;
  while (c < needed) c *= 2;
  if (c > INT32_MAX) {
    // The doubling overshot the count's range: the last step may stop at the
    // largest count instead, as long as it still holds what is needed.
    if (needed > INT32_MAX) return -1;
    c = INT32_MAX;
  }
  if (static_cast<uint64_t>(c) > SIZE_MAX / sizeof(T)) return -1;
  return c;
}

// Inserts `value` at `index` (0..count), moving the entries from there up by
// one and growing first when the array is full. Returns index, or -1 when the
// growth failed (the array is then untouched).
template <typename T>
int32_t insert(T*& items, int32_t& count, int32_t& capacity, int32_t index, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  const int64_t needed = static_cast<int64_t>(count) + 1;
  if (needed > capacity) {
    const int64_t cap = next_capacity<T>(capacity, needed);
    if (cap < 0) return -1;
    T* grown = static_cast<T*>(exec::alloc_vec(static_cast<size_t>(cap) * sizeof(T)));
    if (!grown) return -1;
    if (count > 0) std::memcpy(grown, items, static_cast<size_t>(count) * sizeof(T));
    exec::free_vec(items);
    items = grown;
    capacity = static_cast<int32_t>(cap);
  }
  if (index < count) {
    std::memmove(items + index + 1, items + index, static_cast<size_t>(count - index) * sizeof(T));
  }
  items[index] = value;
  ++count;
  return index;
}

// A copy holding exactly `count` entries; null for an empty source (nothing
// to allocate) and when the allocation fails, which `failed` tells apart.
template <typename T>
T* clone(const T* items, int32_t count, bool* failed) {
  static_assert(std::is_trivially_copyable_v<T>);
  *failed = false;
  if (count <= 0 || !items) return nullptr;
  T* copy = static_cast<T*>(exec::alloc_vec(static_cast<size_t>(count) * sizeof(T)));
  if (!copy) {
    *failed = true;
    return nullptr;
  }
  std::memcpy(copy, items, static_cast<size_t>(count) * sizeof(T));
  return copy;
}

// Releases the entries and empties the three words.
template <typename T>
void release(T*& items, int32_t& count, int32_t& capacity) {
  exec::free_vec(items);
  items = nullptr;
  count = 0;
  capacity = 0;
}

// Branch-free binary search shared by the two bounds below: every probe
// costs the same whatever the ticks, so playback's look-ups keep one speed.
// (Prefetching the next probes helped random look-ups in large clips a
// little but slowed the ascending ones playback makes, so there is none.)
namespace detail {
template <bool kAfter, typename T, typename KeyOf>
inline int32_t search(const T* items, int32_t count, int64_t key, KeyOf key_of) {
  // An entry lies before the answer when its key is below the key (lower
  // bound) or not above it (upper bound).
  const auto before = [&](const T& e) {
    const int64_t k = key_of(e);
    return kAfter ? k <= key : k < key;
  };
  if (count <= 0) return 0;
  const T* base = items;
  int32_t n = count;  // the answer lies in [base, base + n]
  while (n > 1) {
    const int32_t half = n / 2;
    base = before(base[half - 1]) ? base + half : base;
    n -= half;
  }
  return static_cast<int32_t>(base - items) + (before(*base) ? 1 : 0);
}
}  // namespace detail

// Index of the first entry whose key is at or after `key` (count when none).
// `key_of` gives an entry's key; pass a lambda (a function pointer is not
// inlined, and the call would cost more than the search).
template <typename T, typename KeyOf>
inline int32_t lower_bound(const T* items, int32_t count, int64_t key, KeyOf key_of) {
  return detail::search<false>(items, count, key, key_of);
}

// Index of the first entry whose key is after `key` (count when none).
template <typename T, typename KeyOf>
inline int32_t upper_bound(const T* items, int32_t count, int64_t key, KeyOf key_of) {
  return detail::search<true>(items, count, key, key_of);
}

}  // namespace growable
