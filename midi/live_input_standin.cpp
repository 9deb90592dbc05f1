// Stand-in for the count-in and the stopped-transport previews until they
// are built: the MIDI loop calls these hooks in their place, and they do
// nothing.
#include "midi/live_input.h"

void midi_countin_preview_step() {}
bool midi_countin_preview_fast_tick() { return false; }
