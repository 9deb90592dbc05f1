// libFuzzer target for the project reader: any bytes, loaded as a project
// file, must give a project whose own file reads back to the same text (the
// repairs settle in one load), and never a crash or a sanitizer report. The
// fuzz drawer holds two small sounds under the names the seeds use, so that
// "source" and "clip" lines load for real.
//
//   qv_project_file_fuzz -max_total_time=60 corpus/
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "project/drawer.h"
#include "project/project_file.h"

namespace {

constexpr const char* kDrawer = "T:project_fuzz";
constexpr const char* kPath = "T:project_fuzz/Fuzz.bvp";

void put_sound(const char* name, uint16_t channels, uint32_t frames) {
  const uint32_t data = frames * channels * 2;
  std::vector<uint8_t> b(44 + data, 0);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::memcpy(b.data(), "RIFF", 4);
  put(4, 36 + data, 4);
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  put(16, 16, 4);
  put(20, 1, 2);
  put(22, channels, 2);
  put(24, 48000, 4);
  put(28, 48000u * channels * 2, 4);
  put(32, channels * 2u, 2);
  put(34, 16, 2);
  std::memcpy(b.data() + 36, "data", 4);
  put(40, data, 4);
  std::string path = std::string(kDrawer) + "/" + name;
  dos::write_file(path.c_str(), b.data(), static_cast<int64_t>(b.size()));
}

void set_up_once() {
  static bool done = false;
  if (done) return;
  done = true;
  dos::make_dir(kDrawer);
  put_sound("kick.wav", 1, 4800);
  put_sound("pad.wav", 2, 3000);
}

std::vector<char> text_now() {
  size_t size = 0;
  char* t = project_file_text(&size);
  if (!t) __builtin_trap();  // no allocation fails here
  std::vector<char> v(t, t + size);
  exec::free_vec(t);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_up_once();
  if (!project_load_image(kPath, data, size)) __builtin_trap();  // an image always loads
  const std::vector<char> first = text_now();
  if (!project_load_image(kPath, reinterpret_cast<const uint8_t*>(first.data()), first.size())) __builtin_trap();
  const std::vector<char> second = text_now();
  if (first != second) __builtin_trap();
  return 0;
}
