// The playback scheduler: while the transport plays, turns the MIDI tracks
// into timed messages (clip notes and controllers, live drum patterns,
// automation lanes, the MIDI metronome) in windows ahead of "now", folded
// into the latched loop; at every start or locate it sends programs, banks,
// volumes, pans and automation values and chases the notes sounding at the
// start point; at a stop it silences the outputs.
//
// Who may call: the MIDI process only, under the project semaphore held shared
// (tests and benchmarks stand in for it on their own thread, after
// midi_process_open).
#pragma once

#include <cstdint>

#include "core/limits.h"

namespace camd { struct MidiLink; }

// Loop and window constants.
inline constexpr int64_t kScheduleAheadFrames = 480;      // 10 ms past the horizon
inline constexpr int64_t kChaseMinRemainingFrames = 480;  // a chased note sounds > 10 ms more
inline constexpr int64_t kFramesPerMs = 48;               // 48000 Hz

// Forgets the transport generation and the playing flag (process start).
void midi_scheduler_reset();
// The transport step of a pass: start or locate, the playing window, stop.
// "now" comes from the sample clock.
void midi_transport_step();
// The same with a given "now" (frames of the MIDI timeline) in place of the
// clock's: the stamp is still tracked and published, only the position is
// the caller's.
void midi_transport_step_at(int64_t now);

// At once: bank and program of one track, when "allow_pc" is on.
void midi_track_program_send(int32_t track);
// At once: CC7 and CC10 of every MIDI track with a link.
void midi_tracks_volume_pan_send();
// Queued note-offs out, then sustain off, pitch bend centred and all sound
// off on every output and channel the MIDI tracks use.
void midi_tracks_silence();
// At once: every controller lane's value (and the program lane's) at a frame.
void midi_automation_send_at(int64_t frame);
// Controller and program points with first < frame <= last (folded frames),
// sent at frame + the current loop offset, not after the current loop end.
void midi_automation_window(int64_t first, int64_t last);
// The "met_port" output, else the first MIDI track's, else null.
camd::MidiLink* midi_metronome_link();

// ---- inspection (tests) ----
struct MidiSchedulerView {
  uint32_t last_generation;
  int32_t was_playing;
  int64_t scheduled;  // last linear frame already scheduled
  int32_t program_word[lim::kMaxTracks];
};
MidiSchedulerView midi_scheduler_view();
