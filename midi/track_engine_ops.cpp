// The default MIDI output port, the audition of one note and the panic of the
// instrument tracks: the track operations that reach the MIDI process and
// the audio engine.

#include "midi/track_engine_ops.h"

#include <cstring>

#include "audio/engine.h"
#include "core/sample_clock.h"
#include "instruments/instrument.h"
#include "midi/midi_process.h"
#include "project/project.h"
#include "project/track_ops.h"
#include "project/track_slots.h"

namespace {

constexpr int32_t kAuditionVelocity = 100;  // an instrument audition without a velocity
constexpr int32_t kAuditionWakeSlackMs = 10;  // the main loop wakes just after the note-off is due

}  // namespace

// ---- MIDI port ----

void midi_default_out_port_pick() {
  if (!camd_available()) {
    midi_port_count = 0;
    return;
  }
  midi_port_count = midi_clusters_list(&midi_port_names[0][0], kMidiPortNames);
  for (int32_t i = 0; i < midi_port_count; ++i) {
    const char* name = midi_port_names[i];
    if (std::strncmp(name, "out", 3) == 0 || std::strstr(name, ".out")) {
      std::memcpy(default_midi_port, name, sizeof default_midi_port);
      default_midi_port[sizeof default_midi_port - 1] = 0;
      return;
    }
  }
}

// ---- audition and panic ----

void note_audition(int32_t t, int32_t note, int32_t velocity, int32_t ms) {
  if (t < 0 || t >= g_project.track_count) return;
  Track& track = g_project.tracks[t];
  if (track.kind != kTrackInstrument) {
    midi_note_play_for(track.midi_port, track.midi_channel, note, velocity, ms);
    return;
  }
  if (audition_note.note >= 0 && audition_note.track >= 0 &&
      audition_note.track < g_project.track_count) {
    instrument_event_queue(&g_project.tracks[audition_note.track], kMidiNoteOff,
                           audition_note.note, 0);
  }
  instrument_event_queue(&track, kMidiNoteOn, note, velocity > 0 ? velocity : kAuditionVelocity);
  audio_engine_wake();
  audition_note.note = note & 0x7F;
  audition_note.track = t;
  audition_note.off_ms = clock_now_ms() + static_cast<uint32_t>(ms);
  clock_wakeup_main_after(ms + kAuditionWakeSlackMs);
}

void instrument_tracks_silence() {
  for (int32_t i = 0; i < g_project.track_count; ++i) {
    Track& t = g_project.tracks[i];
    if (t.kind != kTrackInstrument || !t.instrument_slot) continue;
    instrument_slot_set_pattern_play(t.instrument_slot, 0);
    instrument_event_queue(&t, kMidiControl, kCcAllSoundOff, 0);
  }
  audio_engine_wake();
}
