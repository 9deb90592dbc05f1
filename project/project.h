// The one project: tracks, clips, sounds, tempo and time signature, in static
// storage, with the time base that converts ticks and frames.
//
// Main task: every structural change, under the project semaphore held
// exclusively. Mixer and MIDI process: read under it held shared. Single-word
// track settings (mute, solo, arm, transpose, volume and pan from the
// interface, lane shown, MIDI-effect words, instrument values) are whole
// 32-bit stores without the lock (use word_load / word_store across threads).
// The time-base functions are pure and callable from any thread.
#pragma once

#include <cstdint>

#include "core/limits.h"
#include "effects/insert_slot.h"
#include "instruments/instrument_patch.h"
#include "music/midi_effect_settings.h"
#include "platform/exec/exec.h"
#include "project/audio_sample.h"
#include "project/automation_lane.h"
#include "project/time_base.h"

struct MidiClipData;

enum TrackKind : int32_t { kTrackAudio = 0, kTrackMidi = 1, kTrackInstrument = 2 };
enum ClipKind : int32_t { kClipAudio = 0, kClipMidi = 1 };

inline constexpr int kRoleCount = 8;
extern const char* const kRoleNames[kRoleCount];
extern const uint32_t kRoleColours[kRoleCount];

struct Track {
  char name[lim::kTrackName];
  uint32_t colour;  // 0xRRGGBB
  int32_t volume;   // 0..1000, 800 = unity
  int32_t pan;      // -100..100
  int32_t mute;
  int32_t solo;
  int32_t level_meter;  // runtime: block peak or last note-on velocity
  InsertSlot inserts[lim::kInsertSlots];
  int32_t kind;  // TrackKind
  char midi_port[lim::kPortName];
  int32_t midi_channel;  // 0..15
  int32_t program;       // 0 none, else program + 1
  int32_t bank_msb;      // 0 none, else value + 1
  int32_t bank_lsb;      // 0 none, else value + 1
  int32_t record_arm;
  int32_t role;       // 0..7
  int32_t transpose;  // -48..48
  MidiEffectSettings midi_effects;
  uint8_t drum_map[lim::kDrumVoices];
  int32_t live_rhythm_pattern;  // -1 none
  uint32_t rhythm_mute_mask;    // bit per drum voice
  int32_t lane_shown;
  int32_t current_lane;  // as read; outside 0..lane_count-1 means none
  int32_t lane_count;
  AutomationLane lanes[lim::kMaxLanes];
  InstrumentPatch patch;
  InstrumentSlot* instrument_slot;  // runtime; null unless an instrument track
};

struct Clip {
  int32_t in_use;
  int32_t track;
  AudioSample* sound;  // audio clips only
  uint32_t content_offset;
  uint32_t length;
  uint32_t timeline_start;
  int32_t selected;   // 2 marks a fresh copy while a duplicate runs
  int32_t copy_mark;  // only while a track duplicate runs
  int32_t kind;       // ClipKind
  MidiClipData* midi_data;
  int32_t take_group;  // 0 = none
  int32_t take_number;
  int32_t active_take;
};

struct ProjectState {
  char drawer_path[lim::kDrawerPath];  // empty: never saved
  char project_name[lim::kProjectName];
  int32_t track_count;
  Track tracks[lim::kMaxTracks];
  Clip clip_table[lim::kMaxClips];
  AudioSample* sound_table[lim::kMaxSounds];
  int32_t sound_count;
  int32_t sync_offset_ms;  // -600000..600000
  int32_t tempo_bpm;
  int32_t beats_per_bar;
  int32_t beat_unit;
  exec::SignalSemaphore semaphore;
};

extern ProjectState g_project;

// Project words beside the state (main task writes, all read).
extern int32_t project_modified;
extern int32_t selected_track;
extern int32_t live_midi_track;       // -1 none; read by the MIDI process
extern int32_t next_instrument_type;  // 0..4, for the next instrument track

// Zeroes the whole state (tables, counts, texts) except the semaphore.
void project_state_zero();

void track_init(Track* track, int32_t kind, int32_t number, int32_t role);
void project_init_defaults();

// Ticks of a beat and of a bar for a signature, with the fallbacks for
// damaged words (beat unit <= 0 gives 480; beats per bar <= 0 gives 4).
int64_t beat_ticks(int32_t beat_unit);
int64_t bar_ticks(int32_t beats_per_bar, int32_t beat_unit);

int64_t position_bar_start();
int64_t position_snap_beat(int64_t frames);
int64_t position_floor_bar(int64_t frames);

void project_set_tempo(int32_t bpm);

int32_t import_track_pick();
void live_midi_track_update();
