// libFuzzer target for the take reader: any bytes, as a file, must read as
// frames within the 24-bit scale or give a refusal text; never a crash or a
// sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "mastering/master_take.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = dos::host_path("T:take_fuzz.wav");
  dos::File* f = dos::open(path.c_str(), dos::MODE_NEWFILE);
  if (f == nullptr) __builtin_trap();
  if (size > 0 && dos::write(f, data, int64_t(size)) != int64_t(size)) __builtin_trap();
  dos::close(f);
  int32_t* samples = nullptr;
  uint32_t frames = 0, rate = 0, bits = 0, channels = 0;
  char error[96] = {};
  if (!master_take_read_wav(path.c_str(), &samples, &frames, &rate, &bits, &channels, error, sizeof error)) {
    if (samples != nullptr || std::strlen(error) == 0) __builtin_trap();
    return 0;
  }
  if (frames == 0 || uint64_t(frames) * 2 > size || rate < 8000 || rate > 192000 || channels < 1 || channels > 2) {
    __builtin_trap();
  }
  for (uint32_t i = 0; i < 2 * frames; ++i) {
    if (samples[i] < -8388608 || samples[i] > 8388607) __builtin_trap();
  }
  exec::free_vec(samples);
  return 0;
}
