// Drum voices, rhythm patterns, comping patterns and build-ups: constant
// tables, callable from any task.
#pragma once

#include <cstdint>

// Default MIDI note of drum voice 0..18 (the track's drum map starts there).
int32_t drum_voice_default_note(int32_t voice);
