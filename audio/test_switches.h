// Test switches, set from the environment at every play command by the
// engine's play operation (main task) and read by the mixer and the MIDI
// process. Whole 32-bit words (word_load / word_store across threads).
// Defined in audio/engine.cpp.
#pragma once

#include <cstdint>

struct TestSwitches {
  int32_t novi;     // "QV_TEST_NOVI": the mixer skips instrument rendering
  int32_t noaudio;  // "QV_TEST_NOAUDIO": the mixer skips audio clips
  int32_t nomidi;   // "QV_TEST_NOMIDI": 0 unset, 2..9 its first digit, else 1
  int32_t nosend;   // "QV_TEST_NOSEND": the MIDI scheduler's windows send nothing
  int32_t nometer;  // "QV_TEST_NOMETER": clip notes leave the meter alone
};

extern TestSwitches test_switches;
