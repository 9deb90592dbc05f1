// libFuzzer target for the settings file and the learnt-target file: the
// first byte picks the reader, the rest is the file. Whatever it holds, the
// settings stay within the window's ranges and a target's name stays
// terminated; never a crash or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "mastering/master_files.h"
#include "mastering/master_settings.h"
#include "mastering/spectrum_target.h"
#include "platform/dos/dos.h"

namespace {

void put(const char* path, const uint8_t* data, size_t size) {
  dos::File* f = dos::open(path, dos::MODE_NEWFILE);
  if (f == nullptr) __builtin_trap();
  if (size > 0 && dos::write(f, data, int64_t(size)) != int64_t(size)) __builtin_trap();
  dos::close(f);
}

bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    static const std::string take = dos::host_path("T:fuzz.wav");
    static const std::string file = dos::host_path("T:fuzz.qvmaster");
    put(file.c_str(), data + 1, size - 1);
    master_settings_defaults(g_master_settings);
    master_settings_load(take.c_str());
    const MasterSettings& s = g_master_settings;
    for (const EqBand& b : s.eq) {
      if (!within(b.type, 0, 4) || !within(b.frequency_hz, 20, 20000) || !within(b.q100, 30, 1000)) __builtin_trap();
    }
    if (!within(s.comp_preset, 0, 3) || !within(s.target_index, 0, 4) || !within(s.ceiling, -30, 0) ||
        !within(s.spectrum_target, 0, g_spectrum_target_count - 1)) {
      __builtin_trap();
    }
  } else {
    const std::string env = dos::host_path(kTargetEnvPath);
    put(env.c_str(), data + 1, size - 1);
    g_spectrum_target_count = 6;
    spectrum_target_file_load();
    const SpectrumTarget& t = g_spectrum_targets[kLearntSlot];
    if (std::memchr(t.name, 0, sizeof t.name) == nullptr || t.references < 0) __builtin_trap();
    if (g_spectrum_target_count == 7 && t.references == 0) __builtin_trap();
  }
  return 0;
}
