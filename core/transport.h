// The transport record shared by every task, without a lock: each field is an
// aligned 32-bit word written whole (use word_load / word_store from another
// thread; the clock stamp and generation use the acquire/release forms).
#pragma once

#include <cstdint>

struct Transport {
  int32_t playing;
  uint32_t position;  // frames: audible frame while playing, locate position while stopped
  uint32_t last_play_start;
  int32_t peak_left;   // 0..32768, largest absolute output sample of the last block
  int32_t peak_right;
  uint32_t clip_bits;  // bit 0 left, bit 1 right
  int32_t load_average;  // DSP load per mille
  int32_t load_peak;
  uint32_t dropouts_shown;
  uint32_t dropouts_watched;
  int32_t scrubbing;
  uint32_t scrub_target;
  uint32_t stamp_sequence;
  uint32_t stamp_frame;
  uint32_t stamp_eclock_high;
  uint32_t stamp_eclock_low;
  uint32_t generation;
  int32_t recording;
  int32_t metronome;
  int32_t countin_requested;
  int32_t countin_finished;
  int32_t countin_running;
  int32_t countin_cancel;
  int32_t loop_on;
  uint32_t loop_start;
  uint32_t loop_end;
  int32_t latched_loop_on;
  uint32_t latched_loop_start;
  uint32_t latched_loop_end;
};
static_assert(sizeof(Transport) == 29 * 4, "every transport field is one 32-bit word");

extern Transport g_transport;
