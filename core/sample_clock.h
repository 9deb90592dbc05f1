// The sample clock: ties the audio engine's frames to the E-clock.
//
// The audio side stamps (frame, E-clock) once per buffer; the MIDI process
// folds the stamps into a smoothed, rate-corrected mapping from E-clock to
// frames (48.16 fixed point, correction 2^32 = 1.0, limited to 2 %), uses it
// to decide which events are due, and republishes it for the main task, which
// extrapolates the playhead between buffers. Also the E-clock services every
// subsystem uses: milliseconds and microseconds now and the main task's
// wake-up deadline (the song position in ticks is midi/song_ticks.h).
//
// Who may call:
//   audio process and sound hook: clock_audio_stamp_publish;
//   main task: clock_engine_start, clock_play_position_now,
//     clock_wakeup_main_after;
//   MIDI process: clock_process_start/end, clock_mapping_track_stamp,
//     clock_mapping_publish, clock_eclock_to_frames16, clock_midi_now_frames,
//     fold_into_latched_loop, clock_wakeup_check;
//   any task: clock_now_ms, clock_now_us, clock_eclock_now,
//     clock_wakeup_pending.
#pragma once

#include <atomic>
#include <cstdint>

// Frames per second of the timeline, in 1/65536 frames: 48000 x 65536.
inline constexpr int64_t kClockFrames16PerSecond = 3145728000;
// The rate correction stays within 2 % of 2^32.
inline constexpr int64_t kClockCorrectionLimit = 85899345;
// A stamp further off the prediction than 2400 frames (50 ms) re-anchors.
inline constexpr int64_t kClockReanchorError16 = 157286400;
// Reads of a sequence-counted record give up after 8 tries.
inline constexpr int kClockReadAttempts = 8;

struct SampleClockMapping {
  // Working mapping: written by the MIDI process only.
  uint32_t frequency;          // E-clock Hz; 0 = no timer, every conversion off
  int32_t frozen;              // "BV_MIDICLOCK" begins with L: only resets move the mapping
  uint64_t base_eclock;
  int64_t base_frame;          // 1/65536 frames at base_eclock
  int64_t rate_correction;     // 2^32 = 1.0, within +-kClockCorrectionLimit
  int32_t update_count;        // stamps accepted since the last anchor
  uint32_t last_stamp_frame;
  uint32_t last_seen_sequence;
  int32_t process_running;     // the MIDI process is between start and end

  // Published copy: written by the MIDI process under copy_sequence, read by
  // the main task.
  uint32_t copy_sequence;      // odd while being written
  uint32_t published_generation;
  int32_t valid;               // 0 until the first publication
  int64_t published_base_frame;
  uint64_t published_base_eclock;
  int64_t published_rate_correction;
  // What was published last, for change detection (MIDI process only).
  uint64_t last_published_base_eclock;
  int64_t last_published_base_frame;
};

extern SampleClockMapping g_clock_mapping;

// Wake-up deadline of the main task (E-clock, 0 = none): stored by the main
// task with compare-and-swap, cleared by the MIDI process only while it still
// holds the value found reached.
extern std::atomic<uint64_t> g_clock_wakeup_deadline;
// Free-running tick base of the stopped song position (E-clock, 0 = not taken).
extern std::atomic<uint64_t> g_clock_tick_base;

// Main task, once at MIDI engine start: the E-clock frequency read from the
// timer (0 when there is no timer).
void clock_engine_start(uint32_t eclock_frequency);
// MIDI process, at its set-up: reads "BV_MIDICLOCK" (a first character L or
// l freezes the mapping) and marks the process running. At its end: not
// running.
void clock_process_start();
void clock_process_end();

// The E-clock now, 0 without a timer (frequency 0).
uint64_t clock_eclock_now();

// Audio process, once per buffer, and the sound hook: stamps the frame of the
// buffer being started with the E-clock. No lock, no allocation.
void clock_audio_stamp_publish(uint32_t frame);

// The mapped position of E-clock value `e`, in 1/65536 frames.
int64_t clock_eclock_to_frames16(uint64_t e);
// Consumes the newest stamp; reset = 1 at a new transport generation.
void clock_mapping_track_stamp(int32_t reset);
// Republishes the mapping when it or the generation changed.
void clock_mapping_publish();
// The MIDI process's "now" in frames of the MIDI timeline (not folded into
// the loop), "midi_lat" milliseconds earlier.
int64_t clock_midi_now_frames();
// A position folded into the loop latched at the last play command.
int64_t fold_into_latched_loop(int64_t position);

// Main task: 1 and the audible frame (folded into the loop) when a
// trustworthy position exists, else 0 (use the engine's own position).
int32_t clock_play_position_now(uint32_t* frame);

// Main task: asks for a signal `ms` milliseconds from now; the earlier of two
// requests wins; a request while none is pending is always kept.
void clock_wakeup_main_after(int32_t ms);
// MIDI process, every pass: 1 when the pending deadline was reached and has
// been cleared; the caller then signals the main task (midi_main_signal).
int32_t clock_wakeup_check();
// 1 while a deadline is pending (the MIDI process then ticks every ms).
int32_t clock_wakeup_pending();

// E-clock now in milliseconds and microseconds, low 32 bits; 0 without timer.
uint32_t clock_now_ms();
uint32_t clock_now_us();
