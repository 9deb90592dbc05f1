// The offline render of the loaded take through the whole chain, repeated
// with a corrected gain and ceiling until loudness and true peak are right,
// written as a 24-bit and a dithered 16-bit master beside the take.
// Main task, with playback stopped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mastering/master_files.h"

inline constexpr int kMaxRenderPasses = 6;

struct RenderResult {
  int32_t integrated;  // 0.1 LUFS
  int32_t true_peak;   // 0.1 dBTP
  int32_t range;       // 0.1 LU, -1 none
  int32_t passes;
  char name24[kMasterNameSize];
  char name16[kMasterNameSize];
};

// 1 with `result` filled and both masters and the settings file written;
// 0 with the text in `error`.
int master_render(const char* take_path, RenderResult& result, render_progress_fn progress, char* error,
                  size_t error_size);
