// The Midex 8 driver process "Quorvane Studio ZTK": owns the device, keeps
// its clock, offers its ports on the MIDI bus ("Midex.out.N", "Midex.in.N")
// and serves the MIDI process's requests on the public port "ZTK".
//
// Who may call: ztk_driver_start and ztk_driver_quit from the main task;
// the status figures from any task (word by word, no lock).
#pragma once

#include <cstddef>
#include <cstdint>

struct ZtkStatus {
  volatile int32_t running;
  volatile int32_t synced;
  volatile uint32_t sync_us;
  volatile int32_t drift_ppm;
  volatile uint32_t turnaround_us;
  volatile uint32_t events_out;
  volatile uint32_t input_bytes;
  volatile uint32_t write_errors;
  volatile int32_t loop_present;
  volatile uint32_t loop_notices;
  volatile int32_t loop_jitter_us;
  volatile uint32_t late;
  volatile uint32_t longest_write_us;
  volatile uint32_t queue_fill;
  volatile uint32_t largest_queue_fill;
  volatile uint32_t dropped;  // events a full queue refused
  char line[96];
  volatile uint32_t line_count;
};
extern ZtkStatus g_ztk_status;

// Where the driver reads the device's firmware.
inline constexpr const char* kMidexFirmwarePath = "ENVARC:Midex8.firmware";

// 1 when the driver runs; else 0 with the reason (its last line) in `error`.
int32_t ztk_driver_start(char* error, size_t error_size);
void ztk_driver_quit();
// The main task's view of the status line: a new count means a new line,
// copied bounded into a buffer of its own so it never shows torn.
uint32_t ztk_status_counter();
const char* ztk_status_text();
uint32_t ztk_cable_hint_counter();
// Puts the driver into the subsystem hooks (start-up, before the MIDI engine).
void ztk_hooks_install();
