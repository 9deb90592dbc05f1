// The track operations that drive the engines: the default MIDI output port
// from the cluster list, the audition of one note and the panic that silences
// the instrument tracks. Main task only.
#pragma once

#include <cstdint>

// Refreshes midi_port_names and picks default_midi_port (project/track_ops.h):
// the first cluster whose name begins with "out" or holds ".out".
void midi_default_out_port_pick();
// Plays one note on track t: through the MIDI process on a MIDI track, into
// the instrument's ring on an instrument track (held in audition_note until
// the main loop's note-off).
void note_audition(int32_t t, int32_t note, int32_t velocity, int32_t ms);
// Stops every step sequencer and sends all-sound-off to every instrument.
void instrument_tracks_silence();
