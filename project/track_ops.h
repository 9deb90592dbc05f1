// Track operations (main task only).
#pragma once

#include "core/limits.h"

// CAMD output cluster a new MIDI track plays to; chosen at start-up.
extern char default_midi_port[lim::kPortName];
