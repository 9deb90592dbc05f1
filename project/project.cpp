// The project model: storage of the one project, the defaults of tracks and
// of a new project, the time base, and the tempo change that keeps MIDI clips
// at their musical position.
//
// Sections: storage and roles; track and project defaults; time base;
// positions; tempo; target-track choices.
#include "project/project.h"

#include <cstdio>
#include <cstring>

#include "core/fixed.h"
#include "core/shared_word.h"
#include "core/transport.h"
#include "music/pattern_library.h"
#include "project/title.h"
#include "project/track_ops.h"

// ---- storage and roles ----

ProjectState g_project;
int32_t project_modified = 0;
int32_t selected_track = 0;
int32_t live_midi_track = -1;
int32_t next_instrument_type = 0;

const char* const kRoleNames[kRoleCount] = {"Audio", "Drums", "Bass", "Piano",
                                            "Pad",   "Pluck", "Lead", "FX"};
const uint32_t kRoleColours[kRoleCount] = {0xF0F0F0, 0x9A9A9A, 0xE04848, 0xF2D24A,
                                           0xF08AC8, 0x4F8DF5, 0xF0902E, 0x5C6068};

namespace {
constexpr int32_t kRolePiano = 3;   // fallback role of MIDI and instrument tracks
constexpr int32_t kZevoZivuType = 1;  // the acid bass line instrument
}  // namespace

void project_state_zero() {
  ProjectState& p = g_project;
  std::memset(p.drawer_path, 0, sizeof p.drawer_path);
  std::memset(p.project_name, 0, sizeof p.project_name);
  p.track_count = 0;
  std::memset(static_cast<void*>(p.tracks), 0, sizeof p.tracks);
  std::memset(static_cast<void*>(p.clip_table), 0, sizeof p.clip_table);
  std::memset(static_cast<void*>(p.sound_table), 0, sizeof p.sound_table);
  p.sound_count = 0;
  p.sync_offset_ms = 0;
  p.tempo_bpm = 0;
  p.beats_per_bar = 0;
  p.beat_unit = 0;
}

// ---- track and project defaults ----

void track_init(Track* track, int32_t kind, int32_t number, int32_t role) {
  // Runtime objects first: the record is about to be zeroed.
  const int32_t lanes = track->lane_count < 0 ? 0
                        : track->lane_count > lim::kMaxLanes ? lim::kMaxLanes
                                                             : track->lane_count;
  for (int32_t i = 0; i < lanes; ++i) automation_clear(&track->lanes[i]);
  for (InsertSlot& slot : track->inserts) effect_state_free(slot.state);
  instrument_slot_free(track->instrument_slot);

  std::memset(static_cast<void*>(track), 0, sizeof *track);
  track->kind = kind;

  const char* word;
  if (kind == kTrackAudio) {
    role = 0;
  } else if (role < 1 || role >= kRoleCount) {
    role = kRolePiano;
  }
  word = kRoleNames[role];
  track->colour = kRoleColours[role];
  track->role = role;

  std::snprintf(track->name, sizeof track->name, "%s %ld", word, static_cast<long>(number));
  track->volume = 800;
  std::snprintf(track->midi_port, sizeof track->midi_port, "%s", default_midi_port);
  track->midi_channel = (number - 1) & 15;
  track->live_rhythm_pattern = -1;
  midi_effect_settings_defaults(&track->midi_effects);
  for (int v = 0; v < lim::kDrumVoices; ++v) {
    track->drum_map[v] = static_cast<uint8_t>(drum_voice_default_note(v) & 0x7F);
  }

  if (kind == kTrackInstrument) {
    instrument_type_set(&track->patch, next_instrument_type, role);
    const char* iword = instrument_is_drum_kit(&track->patch) ? "Drums"
                        : track->patch.type == kZevoZivuType  ? "Acid"
                                                              : "Synth";
    std::snprintf(track->name, sizeof track->name, "%s %ld", iword, static_cast<long>(number));
    track->instrument_slot = instrument_slot_alloc();
  }
}

void project_init_defaults() {
  for (int i = 0; i < lim::kMaxTracks; ++i) {
    track_init(&g_project.tracks[i], kTrackAudio, i + 1, 0);
  }
  track_init(&g_project.tracks[2], kTrackMidi, 1, kRolePiano);
  track_init(&g_project.tracks[3], kTrackMidi, 2, kRolePiano);
  g_project.track_count = 4;
  g_project.tempo_bpm = lim::kDefaultTempo;
  g_project.beats_per_bar = 4;
  g_project.beat_unit = 4;
}

// ---- time base ----
//
// The inline fast paths (time_base.h) keep the products inside 64 bits for
// every value a 32-bit field can feed; larger inputs come here, to 128-bit
// arithmetic, and saturate.

int64_t ticks_to_frames_wide(int64_t ticks, int32_t bpm) {
  if (bpm <= 0) bpm = lim::kDefaultTempo;
  const int64_t half = bpm >> 1;
  const __int128 mag = ticks < 0 ? -static_cast<__int128>(ticks) : static_cast<__int128>(ticks);
  const __int128 q = (mag * kFramesPerTickNumerator + half) / bpm;
  return fx::sat64(ticks < 0 ? -q : q);
}

int64_t frames_to_ticks_wide(int64_t frames, int32_t bpm) {
  if (bpm <= 0) bpm = lim::kDefaultTempo;
  const __int128 p = static_cast<__int128>(frames) * bpm;
  __int128 q = p / kFramesPerTickNumerator;
  if (p < 0 && q * kFramesPerTickNumerator != p) --q;
  return fx::sat64(q);
}

int64_t beat_ticks(int32_t beat_unit) {
  if (beat_unit <= 0) return lim::kTicksPerQuarter;
  return (lim::kTicksPerQuarter * 4) / beat_unit;
}

int64_t bar_ticks(int32_t beats_per_bar, int32_t beat_unit) {
  const int64_t beats = beats_per_bar <= 0 ? 4 : beats_per_bar;
  return beat_ticks(beat_unit) * beats;
}

// ---- positions ----

static int64_t project_bar_ticks() {
  return bar_ticks(word_load(g_project.beats_per_bar), word_load(g_project.beat_unit));
}

int64_t position_bar_start() {
  const int32_t bpm = word_load(g_project.tempo_bpm);
  const int64_t t = frames_to_ticks(word_load(g_transport.position), bpm);
  const int64_t bar = project_bar_ticks();
  // A beat unit above 1920 makes a zero-tick beat: there is no bar to snap to.
  if (bar <= 0) return t;
  return t - t % bar;
}

int64_t position_snap_beat(int64_t frames) {
  const int32_t bpm = word_load(g_project.tempo_bpm);
  const int64_t t = frames_to_ticks(frames, bpm);
  const int64_t beat = beat_ticks(word_load(g_project.beat_unit));
  if (beat <= 0) return frames;
  const int64_t n = (t + beat / 2) / beat;
  return ticks_to_frames(n * beat, bpm);
}

int64_t position_floor_bar(int64_t frames) {
  const int32_t bpm = word_load(g_project.tempo_bpm);
  const int64_t t = frames_to_ticks(frames, bpm);
  const int64_t bar = project_bar_ticks();
  if (bar <= 0) return frames;
  return ticks_to_frames(t - t % bar, bpm);
}

// ---- tempo ----

static uint32_t rescale_frames(uint32_t x, int32_t old_bpm, int32_t new_bpm) {
  // A large slow-down can push a clip past the 32-bit timeline: saturate
  // rather than wrap it back to an arbitrary place.
  return fx::satu32(ticks_to_frames(frames_to_ticks(x, old_bpm), new_bpm));
}

void project_set_tempo(int32_t bpm) {
  bpm = static_cast<int32_t>(fx::clamp(bpm, lim::kMinTempo, lim::kMaxTempo));
  const int32_t old_bpm = g_project.tempo_bpm;
  if (bpm == old_bpm) return;
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    for (Clip& c : g_project.clip_table) {
      if (!c.in_use || c.kind != kClipMidi) continue;
      c.timeline_start = rescale_frames(c.timeline_start, old_bpm, bpm);
      c.content_offset = rescale_frames(c.content_offset, old_bpm, bpm);
      c.length = rescale_frames(c.length, old_bpm, bpm);
      if (c.length == 0) c.length = 1;
    }
    word_store(g_project.tempo_bpm, bpm);
  }
  if (!project_modified) {
    project_modified = 1;
    window_title_update();
  }
}

// ---- target-track choices ----

int32_t import_track_pick() {
  const int32_t count = g_project.track_count;
  if (selected_track >= 0 && selected_track < count &&
      g_project.tracks[selected_track].kind == kTrackAudio) {
    return selected_track;
  }
  for (int32_t i = 0; i < count && i < lim::kMaxTracks; ++i) {
    if (g_project.tracks[i].kind == kTrackAudio) return i;
  }
  return -1;
}

static bool plays_midi(const Track& t) { return t.kind == kTrackMidi || t.kind == kTrackInstrument; }

void live_midi_track_update() {
  const int32_t count = g_project.track_count;
  int32_t pick = -1;
  if (selected_track >= 0 && selected_track < count && plays_midi(g_project.tracks[selected_track])) {
    pick = selected_track;
  } else {
    for (int32_t i = 0; i < count && i < lim::kMaxTracks; ++i) {
      const Track& t = g_project.tracks[i];
      if (plays_midi(t) && word_load(t.record_arm)) {
        pick = i;
        break;
      }
    }
  }
  word_store(live_midi_track, pick);
}
