// Live input, MIDI effects and recording capture, and the count-in and
// stopped-transport previews: the services the MIDI process's loop calls
// around the playback scheduler.
//
// Who may call: the MIDI process, in every pass under the project semaphore
// held shared (midi_live_step, midi_countin_preview_step, the *_fast_tick
// questions, midi_live_release_all); the main task: midi_recording_fetch.
#pragma once

#include <cstdint>

#include "core/limits.h"

namespace camd { struct MidiNode; }

// One captured live event (the recording buffer holds lim::kMaxRecordedEvents).
struct RecordedMidiEvent {
  uint32_t frame;  // MIDI timeline frame, folded into the latched loop; 0 when negative
  uint8_t status;  // status nibble with the live track's channel
  uint8_t data1;   // as played, before the track's transpose
  uint8_t data2;
  uint8_t pass;    // loop pass, at most 255
};
static_assert(sizeof(RecordedMidiEvent) == 8, "recorded events are 8-byte records");

// Live-track change, delayed notes, input from the node, comping steps.
void midi_live_step(camd::MidiNode* node);
// True while comping or the gimmick engine runs or delayed notes wait.
bool midi_live_fast_tick();
// Note-offs for everything the live input is sounding; its state cleared.
void midi_live_release_all();

// Count-in clicks and the rhythm-pattern and build-up previews.
void midi_countin_preview_step();
// True while a count-in is requested or running, or a preview runs or is
// selected.
bool midi_countin_preview_fast_tick();

// Main task: hands the captured events over; their count (0 when none), the
// caller frees *events with exec::free_vec.
int32_t midi_recording_fetch(RecordedMidiEvent** events);
