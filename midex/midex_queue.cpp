/*
 * Keeps timed records sorted in a flat array and bounds the times in flight per port, so that a
 * sender can scan from the front, mark what it took and drop it in one pass.
 */
#include "midex/midex_queue.h"

#include <algorithm>
#include <cstring>

bool ZtkQueue::insert(uint64_t eclock, const std::array<uint8_t, 8>& record) {
  if (full()) return false;
  // After every equal time: the batch's order stays. The common case (time
  // order) finds the end at once.
  size_t pos = count_;
  if (pos > 0 && entries_[pos - 1].eclock > eclock) {
    // Among 10, 30, 50 a new 30 lands at index 2, behind its equal.
    pos = static_cast<size_t>(
        std::upper_bound(entries_.begin(), entries_.begin() + count_, eclock,
                         [](uint64_t e, const ZtkQueueEntry& q) { return e < q.eclock; }) -
        entries_.begin());
    std::memmove(&entries_[pos + 1], &entries_[pos], (count_ - pos) * sizeof(ZtkQueueEntry));
  }
  entries_[pos] = {eclock, record};
  ++count_;
  return true;
}

// n must not exceed size(): the count_ - n unscanned entries move down behind the kept ones.
void ZtkQueue::remove_marked(const bool* take, size_t n) {
  size_t out = 0;
  for (size_t i = 0; i < n; ++i)
    if (!take[i]) entries_[out++] = entries_[i];
  if (out == n) return;
  std::memmove(&entries_[out], &entries_[n], (count_ - n) * sizeof(ZtkQueueEntry));
  count_ -= n - out;
}

void InFlight::add(uint64_t eclock) {
  if (count_ < kZtkInFlightPerPort) times_[count_++] = eclock;
}

void InFlight::expire(uint64_t oldest) {
  size_t out = 0;
  for (size_t i = 0; i < count_; ++i)
    if (times_[i] >= oldest) times_[out++] = times_[i];
  count_ = out;
}
