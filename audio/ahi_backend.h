// The audio-mode services of the settings window: the mode name and the
// audio-mode requester. The requester itself is drawn by the screen layer,
// which installs it here; until one is installed the request fails and keeps
// the current mode.
//
// Who may call: the main task.
#pragma once

#include <cstddef>
#include <cstdint>

struct Window;

// One entry of the requester's mode list.
struct AhiModeEntry {
  uint32_t id;
  char name[80];  // the mode name cache's size
};

inline constexpr int32_t kAhiMaxModes = 32;
inline constexpr int32_t kAhiMaxMixFreqs = 16;

// What the requester is shown and what it answers.
struct AhiModeRequest {
  Window* window;  // the requester opens over it; it sleeps meanwhile
  const char* title;
  const AhiModeEntry* modes;
  int32_t mode_count;
  const uint32_t* mix_freqs;  // offered mixing frequencies, ascending
  int32_t mix_freq_count;
  uint32_t current_id;        // preselected; 0 preselects none
  uint32_t current_mix_freq;  // preselected
  // Out, on a choice:
  uint32_t chosen_id;
  uint32_t chosen_mix_freq;   // 0 when none was chosen
};

// Returns 1 on a choice (filling chosen_*), 0 on cancel or failure.
using AhiModeRequester = int32_t (*)(AhiModeRequest* request);
void ahi_mode_requester_set(AhiModeRequester requester);

// Shows the requester "Choose the AHI audio mode" over `window` with the
// current mode and mixing frequency preselected. Returns the chosen mode id
// (storing a non-zero chosen frequency in *mix_freq), or current_id on
// cancel or failure.
uint32_t ahi_mode_request(Window* window, uint32_t current_id, uint32_t* mix_freq);

// The mode's name into buf (cut to length - 1, terminated): "AHI default
// mode" for id 0, "?" when the mode is unknown.
void ahi_mode_name(uint32_t id, char* buf, size_t length);
