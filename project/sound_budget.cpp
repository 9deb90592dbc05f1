// The running sum of decoded sound sizes against the machine's memory.
#include "project/sound_budget.h"

#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "project/audio_sample.h"
#include "project/project.h"

namespace {
constexpr int kSwitchText = 32;  // a decimal count of bytes
}  // namespace

int64_t sound_bytes(const AudioSample* sound) {
  if (!sound) return 0;
  // The 2 matches the zeroed pad samples that convert_source allocates after the data; one stereo
  // second takes (96002 + 376) * 2 = 192756 bytes.
  const int64_t samples = int64_t{sound->channels} * sound->frames + 2;
  const int64_t overview = int64_t{sound->overview_count} * 2;
  return (samples + overview) * static_cast<int64_t>(sizeof(int16_t));
}

int64_t sound_memory_limit() {
  const uint64_t physical = exec::physical_memory();
  // A reported size of 0 means no limit.
  int64_t limit = physical > 0 && physical < INT64_MAX ? static_cast<int64_t>(physical) : INT64_MAX;
  char text[kSwitchText];
  if (dos::get_var("QV_TEST_SOUND_MEMORY", text, sizeof text) > 0) {
    int64_t v = 0;
    bool digits = text[0] != 0;
    for (const char* p = text; *p && digits; ++p) {
      // The bound on v keeps v * 10 + 9 within int64_t; a larger number clears digits, so the
      // whole text is ignored.
      digits = *p >= '0' && *p <= '9' && v <= (INT64_MAX - 9) / 10;
      if (digits) v = v * 10 + (*p - '0');
    }
    if (digits && v < limit) limit = v;
  }
  return limit;
}

bool sound_fits_budget(const AudioSample* sound) {
  // The candidate is counted apart from the table, so one already listed there would count twice;
  // null slots add 0.
  int64_t sum = sound_bytes(sound);
  for (int32_t i = 0; i < g_project.sound_count && i < lim::kMaxSounds; ++i) sum += sound_bytes(g_project.sound_table[i]);
  return sum <= sound_memory_limit();
}
