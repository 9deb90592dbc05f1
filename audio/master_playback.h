// The Mastering Assistant's playback feed, the source of the audio
// process's preview render: master_playback_fill, declared with the take.
//
// Who may call: the audio process only (it runs the live mastering chain).
#pragma once

#include "mastering/master_take.h"
