/*
 * Fits a line to pairs of host time and device time. Each status reply is unwrapped from 24 bits,
 * dated to the middle of its round trip and compared with the line's own prediction; the error
 * then corrects the offset and, after enough samples, the rate. The caller must set frequency
 * first and command_eclock just before each status command.
 */
#include "midex/ztk_clock.h"

namespace {

constexpr int64_t kUnitsPerSecond = 2560000;  // 10000 ticks x 256
constexpr int64_t kDriftLimit = 2147484;      // 500 ppm of 2^32
constexpr int64_t kReanchor = 1280000;        // half a second
constexpr uint32_t kSamplesToSync = 40;

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// Rounded to nearest: truncating at every re-anchor biases the learnt rate.
int64_t eclock_to_units(int64_t delta, uint64_t frequency) {
  const int64_t f = static_cast<int64_t>(frequency);
  const int64_t num = delta * kUnitsPerSecond;
  return num >= 0 ? (num + f / 2) / f : -((-num + f / 2) / f);
}

}  // namespace

void ZtkClock::clear() {
  // The accumulated device figures survive a reconnection.
  ZtkClock fresh;
  fresh.frequency = frequency;
  fresh.late = late;
  fresh.largest_queue_fill = largest_queue_fill;
  *this = fresh;
}

int64_t ZtkClock::predict(uint64_t e) const {
  const int64_t u = eclock_to_units(static_cast<int64_t>(e - base_eclock), frequency);
  // Equals u * drift / 2^32, with the shift split to keep the product small.
  return base_device + u + (((u >> 8) * drift) >> 24);
}

uint32_t ZtkClock::device_time(uint64_t e) const {
  return static_cast<uint32_t>((predict(e) + 128) >> 8) & 0xFFFFFF;
}

void ZtkClock::status_reply(const uint8_t* s, uint64_t reply_eclock) {
  const int64_t raw = static_cast<int64_t>(s[2]) << 16 | s[3] << 8 | s[4];
  int64_t device = raw;
  if (samples > 0) {
    // From 0xFFFFFE to 3 is a step of 5; more than half the range counts as backwards.
    int64_t step = (raw - (last_device & 0xFFFFFF)) & 0xFFFFFF;
    if (step > 0x800000) step -= 0x1000000;
    device = last_device + step;
  }
  last_device = device;

  if (have_late) late += static_cast<uint8_t>(s[5] - last_late);
  have_late = true;
  last_late = s[5];
  queue_fill = s[6];
  if (queue_fill > largest_queue_fill) largest_queue_fill = queue_fill;

  const uint64_t turn = reply_eclock - command_eclock;
  // Otherwise the minimum creeps up, so one unusually fast reply does not shut out later ones for
  // good.
  if (smallest_turnaround == 0 || turn < smallest_turnaround) smallest_turnaround = turn;
  else smallest_turnaround += frequency / 2000000 + 1;
  if (turn > smallest_turnaround + frequency / 10000) return;  // a slow reply says little

  const uint64_t sample = command_eclock + turn / 2;
  const int64_t d = device * 256;
  const int64_t prediction = predict(sample);
  const int64_t error = d - prediction;
  // Re-anchoring keeps drift and synced.
  if (samples == 0 || abs64(error) > kReanchor) {
    base_eclock = sample;
    base_device = d;
    samples = 1;
    error_average = 0;
    return;
  }
  const uint32_t n = ++samples;
  if (n > kSamplesToSync) {
    const int64_t elapsed = eclock_to_units(static_cast<int64_t>(sample - base_eclock), frequency);
    if (elapsed > 0) {
      // Adds 1/16384 of the rate error seen since the last base.
      drift += ((error << 24) / elapsed) >> 6;
      if (drift > kDriftLimit) drift = kDriftLimit;
      if (drift < -kDriftLimit) drift = -kDriftLimit;
    }
    synced = true;
  }
  // The weight falls from 1/3 at the second sample to 1/64.
  base_device = prediction + error / (n + 1 < 64 ? n + 1 : 64);
  base_eclock = sample;
  error_average = (15 * error_average + abs64(error)) / 16;
}
