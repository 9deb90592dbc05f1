// Stand-in for the default MIDI output port until track operations land; the
// MIDI engine will pick the real default at start-up.
#include "core/limits.h"

char default_midi_port[lim::kPortName] = "out.0";
