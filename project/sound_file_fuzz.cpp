// libFuzzer target for the sound reader: any bytes, loaded from memory, must
// give a sample that keeps the invariants its readers rely on, or a refusal
// text; never a crash or a sanitizer report.
//
//   sound_file_fuzz -dict=project/sound_file_fuzz.dict -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "project/sound_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char error[128];
  AudioSample* s = sound_file_load_memory(data, static_cast<int64_t>(size), error, sizeof error);
  if (s == nullptr) {
    if (std::strlen(error) == 0) __builtin_trap();  // every refusal has its text
    return 0;
  }
  // The invariants the mixer and the drawing rely on.
  if (s->channels < 1 || s->channels > 2 || s->frames < 1 ||
      s->overview_count != (s->frames + 255) / 256) {
    __builtin_trap();
  }
  for (int32_t b = 0; b < s->overview_count; ++b) {
    if (s->overview[2 * b] > s->overview[2 * b + 1]) __builtin_trap();
  }
  if (s->tempo != 0 && (s->tempo < 850 || s->tempo > 1700)) __builtin_trap();
  audio_sample_free(s);
  return 0;
}
