// The audio-mode requester and the mode name, on the ahi layer's mode list
// (its output devices and mixing frequencies).
#include "audio/ahi_backend.h"

#include <cstring>

#include "core/text.h"
#include "platform/ahi/ahi.h"

namespace {

AhiModeRequester g_requester = nullptr;

// The name of the last mode asked for, reused while the id stays the same.
struct NameCache {
  int32_t valid;
  uint32_t id;
  char name[sizeof(AhiModeEntry::name)];
};
NameCache g_name_cache{};

}  // namespace

void ahi_mode_requester_set(AhiModeRequester requester) { g_requester = requester; }

uint32_t ahi_mode_request(Window* window, uint32_t current_id, uint32_t* mix_freq) {
  if (!g_requester) return current_id;
  const int count = ahi::mode_count();
  if (count < 0) return current_id;  // no audio at all: the device does not open
  static AhiModeEntry modes[kAhiMaxModes];
  static uint32_t freqs[kAhiMaxMixFreqs];
  int32_t n = 0;
  for (int i = 0; i < count && n < kAhiMaxModes; ++i) {
    if (ahi::mode_at(i, &modes[n].id, modes[n].name, sizeof modes[n].name)) ++n;
  }
  int32_t nf = 0;
  for (int i = 0; i < ahi::mix_freq_count() && nf < kAhiMaxMixFreqs; ++i) freqs[nf++] = ahi::mix_freq_at(i);
  AhiModeRequest r{};
  r.window = window;
  r.title = "Choose the AHI audio mode";
  r.modes = modes;
  r.mode_count = n;
  r.mix_freqs = freqs;
  r.mix_freq_count = nf;
  r.current_id = current_id;
  r.current_mix_freq = mix_freq ? *mix_freq : 0;
  if (!g_requester(&r)) return current_id;
  if (r.chosen_mix_freq != 0 && mix_freq) *mix_freq = r.chosen_mix_freq;
  return r.chosen_id;
}

void ahi_mode_name(uint32_t id, char* buf, size_t length) {
  if (id == ahi::kDefaultModeId) {
    text_copy(buf, length, "AHI default mode");
    return;
  }
  NameCache& c = g_name_cache;
  if (!c.valid || c.id != id) {
    if (!ahi::mode_name(id, c.name, sizeof c.name)) text_copy(c.name, sizeof c.name, "?");
    c.id = id;
    c.valid = 1;
  }
  text_copy(buf, length, c.name);
}
