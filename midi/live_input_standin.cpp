// Stand-in for live input, MIDI effects, recording capture, count-in and
// previews until they are built: the MIDI loop calls these hooks in their
// place, and they do nothing. Input waiting at the node stays there (the bus
// drops what does not fit its queue); the recording buffer is allocated by
// the process at its full size all the same, so the set-up already fails the
// way it will once capture exists.
#include "midi/live_input.h"

void midi_live_step(camd::MidiNode*) {}
bool midi_live_fast_tick() { return false; }
void midi_live_release_all() {}

void midi_countin_preview_step() {}
bool midi_countin_preview_fast_tick() { return false; }

int32_t midi_recording_fetch(RecordedMidiEvent** events) {
  if (events) *events = nullptr;
  return 0;
}
