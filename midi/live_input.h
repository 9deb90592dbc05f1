// Live input, MIDI effects and recording capture, and the count-in and
// stopped-transport previews: the services the MIDI process's loop calls
// around the playback scheduler.
//
// Who may call: the MIDI process, in every pass under the project semaphore
// held shared (midi_live_step, midi_countin_preview_step, the *_fast_tick
// questions, midi_live_event, midi_live_play_notes, midi_delayed_drop_key,
// midi_live_release_all, midi_live_reset); the main task:
// midi_recording_fetch, and without a lock midi_live_key_velocities and
// midi_live_sounding_chord (whole bytes and words).
#pragma once

#include <cstdint>

#include "core/limits.h"

namespace camd {
struct MidiLink;
struct MidiNode;
}  // namespace camd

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
// True while the comping engine runs or delayed notes wait.
bool midi_live_fast_tick();
// Note-offs for everything the live input is sounding; its state cleared.
void midi_live_release_all();
// Set-up of the process: everything released and cleared, the humanize
// generator back at its seed, nothing captured.
void midi_live_reset();

// The one path by which live, effect, delayed and comping events reach a
// track: captured while recording and playing, sent on while "midi_thru" is
// on, a note-on lights the track's meter. Notes sound with the transpose.
void midi_live_event(int32_t track, int32_t nibble, int32_t data1, int32_t data2);
// Plays a chord with the track's humanize; later notes may wait as delayed
// notes under `tag` (the played key, or -2 for comping).
void midi_live_play_notes(int32_t track, const int32_t* notes, int32_t count, int32_t velocity,
                          int32_t tag);
// Removes every delayed note with the tag.
void midi_delayed_drop_key(int32_t tag);

// Velocity of each key held on the input (0 up), and 1 for the pitch class
// of each played key whose chord sounds.
const uint8_t* midi_live_key_velocities();
const int32_t* midi_live_sounding_chord();

// The preview selection of the rhythm window (main task writes whole words;
// the process reads them): the track (-1 off), the rhythm pattern and the
// build-up (-1 none) and the bars of a build-up.
extern int32_t preview_track;
extern int32_t preview_pattern;
extern int32_t preview_buildup;
extern int32_t preview_bars;
inline constexpr int32_t kPreviewBarsDefault = 4;

struct Track;
struct BuildUpEvent;
// One preview hit: the track's drum-map note for the voice (with the
// transpose) at once, its note-off 1/25 s later. An instrument track gets
// the note-on through its event ring instead of the link.
void midi_preview_hit(Track* track, camd::MidiLink* link, int32_t voice, int32_t velocity);
// Sort order of preview events: the tick of a minus the tick of b.
int32_t event_time_compare(const BuildUpEvent* a, const BuildUpEvent* b);

// Count-in clicks and the rhythm-pattern and build-up previews.
void midi_countin_preview_step();
// Set-up of the process: no count-in, no preview running.
void midi_countin_preview_reset();
// Inspection (tests): the running preview's loop in ticks, 0 when none runs.
int64_t midi_preview_loop_ticks();
// True while a count-in is requested or running, or a preview runs or is
// selected.
bool midi_countin_preview_fast_tick();

// Main task: hands the captured events over; their count (0 when none,
// kRecordingNoMemory when the copy could not be made: everything stays
// captured); the caller frees *events with exec::free_vec.
inline constexpr int32_t kRecordingNoMemory = -1;
int32_t midi_recording_fetch(RecordedMidiEvent** events);
