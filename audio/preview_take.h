// What the audio process needs to know of the Mastering Assistant's take to
// start and end a preview (PreviewTakeInfo, preview_take_info), declared with
// the take.
//
// Who may call: the audio process (whole-word reads of words the Mastering
// Assistant shares without a lock).
#pragma once

#include "mastering/master_take.h"
