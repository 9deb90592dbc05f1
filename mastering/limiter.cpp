// True-peak limiter; see limiter.h.
#include "mastering/limiter.h"

#include <cstddef>

#include "core/fixed.h"
#include "mastering/true_peak_table.h"
#include "platform/exec/exec.h"

namespace {

constexpr uint32_t kUnity = uint32_t{1} << 30;
constexpr int kPhases = 4;
constexpr int32_t kMinLookahead = 8;

}  // namespace

// With mem null, limiter_process returns at once, so a freed limiter passes frames through
// unchanged and without delay.
void limiter_free(TruePeakLimiter& lim) {
  exec::free_vec(lim.mem);
  lim.mem = nullptr;
  lim.delay = nullptr;
  lim.queue_gain = nullptr;
  lim.queue_frame = nullptr;
  lim.average = nullptr;
}

int limiter_init(TruePeakLimiter& lim, int32_t rate, int32_t lookahead_us, int32_t release_ms, bool large) {
  // Frees before the reset below, which would otherwise lose the pointer. So lim must be zeroed or
  // previously initialised, never raw memory.
  limiter_free(lim);
  lim = {};
  lim.ceiling = kLimiterDefaultCeiling;
  lim.table = large ? &true_peak_4x48[0][0] : &true_peak_4x24[0][0];
  lim.taps = large ? 48 : 24;
  lim.half = lim.taps / 2;
  lim.k = large ? true_peak_k_4x48 : true_peak_k_4x24;
  // 1500 us at 48000 gives 72 frames; short or zero times are raised to 8.
  const int64_t l = int64_t{rate} * lookahead_us / 1000000;
  lim.lookahead = static_cast<int32_t>(l < kMinLookahead ? kMinLookahead : l);
  // The queue holds at most L + 1 entries, one per frame in its window, so this never fills up.
  lim.queue_cap = lim.lookahead + 4;
  // Half the taps make up for the detector seeing a sample at its centre only that many frames
  // late; the rest is the time the gain has to come down.
  lim.delay_len = lim.lookahead + lim.half;
  // The share of the remaining distance recovered per frame, in Q30: 100 ms at 48000 is 4800
  // frames, giving 223696. Both rate and release_ms must be above zero.
  lim.release_k = (uint64_t{1000} << 30) / (uint64_t(release_ms) * uint64_t(rate));
  lim.released = kUnity;
  // Must equal the sum of the average array, filled with unity below, because limiter_process only
  // updates it by differences.
  lim.average_sum = uint64_t(lim.lookahead) << 30;

  // Delay line, queue frames (8-byte aligned first), queue gains, average.
  const size_t delay_bytes = size_t(lim.delay_len) * 2 * sizeof(int32_t);
  const size_t frames_bytes = size_t(lim.queue_cap) * sizeof(int64_t);
  const size_t gains_bytes = size_t(lim.queue_cap) * sizeof(uint32_t);
  const size_t avg_bytes = size_t(lim.lookahead) * sizeof(uint32_t);
  auto* mem = static_cast<unsigned char*>(exec::alloc_vec(frames_bytes + delay_bytes + gains_bytes + avg_bytes));
  // After a failed allocation mem stays null, and limiter_process leaves the audio alone.
  if (!mem) return 0;
  lim.mem = mem;
  lim.queue_frame = reinterpret_cast<int64_t*>(mem);
  lim.delay = reinterpret_cast<int32_t*>(mem + frames_bytes);
  lim.queue_gain = reinterpret_cast<uint32_t*>(mem + frames_bytes + delay_bytes);
  lim.average = reinterpret_cast<uint32_t*>(mem + frames_bytes + delay_bytes + gains_bytes);
  for (int32_t i = 0; i < lim.lookahead; ++i) lim.average[i] = kUnity;
  return 1;
}

void limiter_set_ceiling(TruePeakLimiter& lim, int32_t magnitude) { lim.ceiling = magnitude; }

void limiter_process(TruePeakLimiter& lim, int32_t* frames, int count) {
  if (!lim.mem) return;
  const int T = lim.taps, H = lim.half, L = lim.lookahead;
  const int64_t ceiling = lim.ceiling;
  // Samples below this magnitude do not trigger the costly oversampled filter; a larger k lowers
  // the threshold.
  const int64_t gate = ceiling * 256 / lim.k;
  for (int j = 0; j < count; ++j) {
    int32_t* f = frames + 2 * j;
    // 1. Hold the oversampled detector while a loud sample is in its span.
    if (fx::uabs32(f[0]) >= gate || fx::uabs32(f[1]) >= gate) lim.hold = T;
    // hold was set to T, so detection covers this frame and the next T - 1, as long as the loud
    // sample stays in the history.
    const bool detect = lim.hold > 0;
    if (detect) --lim.hold;
    // 2. Histories (newest first) and the detected peak.
    lim.hist_pos = lim.hist_pos == 0 ? T - 1 : lim.hist_pos - 1;
    uint64_t e = 0;
    for (int ch = 0; ch < 2; ++ch) {
      int32_t* h = lim.hist[ch];
      // Each sample is stored twice, T apart, so w can read T values in a row without wrapping.
      h[lim.hist_pos] = h[lim.hist_pos + T] = f[ch];
      const int32_t* w = h + lim.hist_pos;
      if (detect) {
        for (int p = 0; p < kPhases; ++p) {
          const int32_t* c = lim.table + p * T;
          int64_t acc = 0;  // sum |h| < 2.2: fits for any 32-bit sample
          for (int n = 0; n < T; ++n) acc += fx::mul64(c[n], w[n]);
          const int64_t v = acc >> 30;
          const uint64_t a = static_cast<uint64_t>(v < 0 ? -v : v);
          if (a > e) e = a;
        }
      }
      // Checked even when the filter is skipped, so a plain sample above the ceiling is still
      // caught.
      const uint64_t centre = fx::uabs32(w[H]);
      if (centre > e) e = centre;
    }
    // 3. Needed gain.
    const uint32_t u = e > static_cast<uint64_t>(ceiling)
                           ? static_cast<uint32_t>((static_cast<uint64_t>(ceiling) << 30) / e)
                           : kUnity;
    // 4. Smallest gain within the last L + 1 frames.
    while (lim.queue_count > 0 && lim.queue_frame[lim.queue_head] < lim.frame - L) {
      lim.queue_head = lim.queue_head + 1 == lim.queue_cap ? 0 : lim.queue_head + 1;
      --lim.queue_count;
    }
    while (lim.queue_count > 0) {
      const int32_t last = lim.queue_tail == 0 ? lim.queue_cap - 1 : lim.queue_tail - 1;
      // A queued gain that is not smaller than u expires earlier and can never be the minimum
      // again. Dropping it keeps gains rising from head to tail: 0.5, 0.8, 0.9 with a new 0.7
      // becomes 0.5, 0.7.
      if (lim.queue_gain[last] < u) break;
      lim.queue_tail = last;
      --lim.queue_count;
    }
    lim.queue_gain[lim.queue_tail] = u;
    lim.queue_frame[lim.queue_tail] = lim.frame;
    lim.queue_tail = lim.queue_tail + 1 == lim.queue_cap ? 0 : lim.queue_tail + 1;
    ++lim.queue_count;
    const uint64_t floor_gain = lim.queue_gain[lim.queue_head];
    // 5. Fall at once, rise with the release.
    const uint64_t risen = lim.released + 1 + (((kUnity - lim.released) * lim.release_k) >> 30);
    // released never exceeds unity, so the subtraction above cannot wrap. The extra 1 there keeps
    // the gain rising when the product rounds to 0.
    lim.released = risen < floor_gain ? risen : floor_gain;
    // 6. Moving average over L frames.
    lim.average_sum += lim.released - lim.average[lim.average_pos];
    lim.average[lim.average_pos] = static_cast<uint32_t>(lim.released);
    lim.average_pos = lim.average_pos + 1 == L ? 0 : lim.average_pos + 1;
    // Averaging turns a sudden drop into a ramp of L frames. When a peak leaves the delay line,
    // all L averaged values lie at or below the gain it needs, so the mean does too.
    const int64_t g = static_cast<int64_t>(lim.average_sum / static_cast<uint64_t>(L));
    // 7. Delay line.
    int32_t* d = lim.delay + 2 * lim.delay_pos;
    for (int ch = 0; ch < 2; ++ch) {
      const int32_t out = fx::sat32(fx::mul_shr(d[ch], g, 30));
      // The slot's old frame has been read by now, so the new one can take its place and come out
      // delay_len frames later.
      d[ch] = f[ch];
      f[ch] = out;
    }
    lim.delay_pos = lim.delay_pos + 1 == lim.delay_len ? 0 : lim.delay_pos + 1;
    ++lim.frame;
  }
}
