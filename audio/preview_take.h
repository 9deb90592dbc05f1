// What the audio process needs to know of the Mastering Assistant's take to
// start and end a preview: whether it is the preview source, its length and
// rate, and how far its playback feed has got.
//
// Who may call: the audio process (whole-word reads of words the Mastering
// Assistant shares without a lock).
#pragma once

#include <cstdint>

struct PreviewTakeInfo {
  int32_t source_set;  // MasterTake.preview_source
  uint32_t frames;     // the take's frame count
  uint32_t rate;       // its sample rate in Hz, 0 when unknown
  int32_t position;    // the feed's play position (take frames)
};

PreviewTakeInfo preview_take_info();
