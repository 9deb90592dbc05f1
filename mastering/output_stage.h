// The stages after the compressor: excite (saturated highs added for air),
// width with mono bass, the gain to the loudness target and the true-peak
// limiter. Two output stages are built from them:
//   live:   audio process: output_live_process; main task (take load, window
//           close, chain stopped): output_live_init, output_live_free;
//   render: main task: output_render_init/_set_ceiling/_process/_free.
// Each has its own excite & width and its own limiter. The settings words are
// read at each block without a lock.
#pragma once

#include <cstdint>

#include "mastering/biquad28.h"
#include "mastering/limiter.h"

struct HighPass {
  Biquad28 c;
  Biquad28State st[2];
};

struct ExciteWidth {
  HighPass excite_hp;  // 3.5 kHz, both channels
  HighPass side_hp;    // 120 Hz, the side signal (st[0])
  int32_t width_cur;   // 1/256, -1 = unset
  int32_t excite_cur;  // 1/256, -1 = unset
};

struct OutputLive {
  ExciteWidth ew;
  uint64_t gain;  // Q30
  TruePeakLimiter lim;
};

struct OutputRender {
  ExciteWidth ew;
  uint64_t gain;  // Q30, fixed for a pass
  TruePeakLimiter lim;
};

extern OutputLive g_output_live;
extern OutputRender g_output_render;

inline constexpr int kLoudnessTargets = 5;
struct LoudnessTarget {
  const char* name;
  int32_t lufs10;  // the free target (index 4) reads the settings
};
extern const LoudnessTarget kLoudnessTarget[kLoudnessTargets];

// 0.01 dB to a linear Q30 gain.
uint64_t gain_of_cdb(int64_t cdb);
// 0.1 dB ceiling to a sample magnitude in the 24-bit scale.
int32_t ceiling_magnitude(int32_t ceiling_db10);

void highpass_design(HighPass& f, int32_t frequency_hz, int32_t rate);
void excite_width_init(ExciteWidth& s, int32_t rate);
void excite_width_process(ExciteWidth& s, int32_t* frames, int count);

// The selected target in 0.1 LUFS.
int32_t loudness_target_value();
// (target - take loudness) in 0.01 dB; 0 with Preview off or without a take
// loudness.
int32_t preview_gain_cdb();

void output_live_init(int32_t rate);
void output_live_process(int32_t* frames, int count);
void output_live_free();

// Returns the render limiter's delay in frames, 0 without its buffer.
int32_t output_render_init(int32_t rate, int32_t gain_cdb);
void output_render_set_ceiling(int32_t ceiling_db10);
// mode 0: excite & width, gain; 1: excite & width, gain, limiter; 2: gain,
// limiter.
void output_render_process(int32_t* frames, int count, int mode);
void output_render_free();
