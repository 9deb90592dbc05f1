// Live input through the live track's MIDI effects, and the capture of what
// reaches the track for recording.
//
// Every pass the MIDI process follows the main task's live-track word,
// plays the delayed notes that are due, reads the input node and runs the
// comping steps. A key press goes through scale snap and the chord voicing,
// then either joins the comping engine (which plays the held chord on its
// step grid) or plays at once with humanize. Every event that reaches a
// track passes midi_live_event, which captures it while recording and sends
// it on while "midi_thru" is on. All state is fixed tables in one record;
// nothing is allocated here except the hand-over copy on the main task.
//
// Sections: state; helpers; live event; notes and humanize; comping;
// input; the pass; hand-over.
#include "midi/live_input.h"

#include <atomic>
#include <cstring>

#include "audio/engine.h"
#include "core/fixed.h"
#include "core/live_settings.h"
#include "core/sample_clock.h"
#include "core/shared_word.h"
#include "core/transport.h"
#include "midi/midi_process.h"
#include "midi/song_ticks.h"
#include "music/harmony.h"
#include "music/midi_effect_settings.h"
#include "music/pattern_library.h"
#include "platform/camd/camd.h"
#include "platform/exec/exec.h"
#include "platform/timer/timer.h"
#include "project/project.h"
#include "project/track_slots.h"

// ---- state ----

namespace {

constexpr int32_t kKeys = 128;
constexpr int32_t kKeyNotes = 8;          // notes one key can start (a chord)
constexpr int32_t kDelayedNotes = 64;     // humanized notes waiting
constexpr int32_t kCompingNotes = 16;     // notes sounding from comping steps
constexpr int32_t kCompingTag = -2;       // key tag of comping notes
// Limits the work after a stall. comping_steps plays up to this many late steps, and if it is then
// still more than kRealignBehindSteps behind, it skips the rest.
constexpr int32_t kCatchUpSteps = 8;      // comping steps played in one pass at most
constexpr int32_t kRealignBehindSteps = 4;
constexpr int32_t kBeatTicks = 480;
constexpr int32_t kWholeTicks = 1920;     // ticks of a whole note
constexpr uint32_t kHumanizeSeed = 0x01234567;
constexpr uint32_t kLcgMul = 1103515245;
constexpr uint32_t kLcgAdd = 12345;
constexpr int32_t kMaxPass = 255;
constexpr uint32_t kMsPerSecond = 1000;

struct HumanizeRow {
  int32_t spread;    // velocity +- this
  int32_t delay_ms;  // largest delay of the later notes of a chord
};
// Indexed by the track's humanize setting, 0 to 4. With row 2 a velocity of 100 becomes 92 to 108,
// and the later notes of a chord wait 0 to 18 ms.
constexpr HumanizeRow kHumanize[] = {{0, 0}, {4, 8}, {8, 18}, {12, 32}, {18, 55}};

// A note as played into the track and as sent (after the track's
// transpose at the time it started), so its note-off reaches the same note.
struct LiveNote {
  uint8_t played;
  uint8_t sent;
};

struct DelayedNote {
  uint64_t due;  // E-clock
  int32_t track;
  int32_t tag;   // the key, or kCompingTag
  LiveNote note;
  uint8_t velocity;
};

struct LiveState {
  int32_t track = -1;  // copy of live_midi_track
  // Indexed by the key as it arrived, before scale snap; 0 means the key is up.
  uint8_t key_velocity[kKeys] = {};
  // One flag per pitch class, set when a press gives a chord. Any key release clears all twelve.
  int32_t sounding_chord[12] = {};
  uint8_t key_count[kKeys] = {};
  // What each key started, key_count entries per key. Note-offs are sent from here, so they match
  // even if the scale, chord or transpose settings change while the key is down.
  LiveNote key_notes[kKeys][kKeyNotes] = {};
  int32_t key_comping[kKeys] = {};
  int32_t previous[kChordVoiceMax] = {};
  int32_t previous_count = 0;

  bool comping = false;
  // The chord of the latest press that joined the comping engine. A new press replaces it and does
  // not add to it.
  int32_t held[kKeyNotes] = {};
  int32_t held_count = 0;
  int32_t held_velocity = 0;
  // Song tick of the next comping step to play.
  int64_t next_step = 0;
  // Transport state that next_step was worked out for. A difference makes comping_steps lay the
  // grid again.
  int32_t aligned_playing = 0;
  LiveNote comp_notes[kCompingNotes] = {};
  int32_t comp_count = 0;

  // The first delayed_count entries are in use, in no order: removal moves the last entry into the
  // gap.
  DelayedNote delayed[kDelayedNotes] = {};
  int32_t delayed_count = 0;
  uint32_t humanize = kHumanizeSeed;

  // Shared with the main task through the hand-over.
  std::atomic<int32_t> recorded{0};
};

LiveState g_live_input;

// ---- helpers ----

using fx::floor_div;
using fx::floor_mod;
// First multiple of `grid` at or after `p`.
int64_t ceil_to(int64_t p, int64_t grid) { return -floor_div(-p, grid) * grid; }

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Null for -1, for an index past the track count and for tracks that are neither MIDI nor
// instrument. Callers look the track up again on each use, as the project can change between
// passes.
Track* track_at(int32_t index) {
  if (index < 0 || index >= g_project.track_count || index >= lim::kMaxTracks) return nullptr;
  Track* t = &g_project.tracks[index];
  return (t->kind == kTrackMidi || t->kind == kTrackInstrument) ? t : nullptr;
}

// Clamped, not wrapped: key 120 with a transpose of 12 sends 127.
uint8_t sent_note(const Track& t, int32_t played) {
  return static_cast<uint8_t>(clamp(played + word_load(t.transpose), 0, 127));
}

const CompingPattern* comping_of(const Track& t) {
  if (!word_load(t.midi_effects.w[kMfxGimmicksOn])) return nullptr;
  const CompingPattern* p = comping_pattern_get(word_load(t.midi_effects.w[kMfxGimmick]));
  return comping_pattern_length(p) > 0 ? p : nullptr;
}

void capture(const Track& t, int32_t nibble, int32_t d1, int32_t d2) {
  if (!word_load(g_transport.recording) || !word_load(g_transport.playing)) return;
  if (g_live_input.recorded.load(std::memory_order_relaxed) >= lim::kMaxRecordedEvents) return;
  RecordedMidiEvent* buffer = midi_recording_buffer();
  if (!buffer) return;
  const int64_t unfolded = clock_midi_now_frames();
  const int64_t frame = fold_into_latched_loop(unfolded);
  int32_t pass = 0;
  const int64_t start = word_load(g_transport.latched_loop_start);
  const int64_t end = word_load(g_transport.latched_loop_end);
  // Counts how often the loop end has been passed. With a loop from 48000 to 96000, frame 95999 is
  // pass 0, 96000 is pass 1 and 150000 is pass 2. It stops at 255 because the event stores it in
  // one byte.
  if (word_load(g_transport.latched_loop_on) && end > start && unfolded >= end) {
    const int64_t k = (unfolded - end) / (end - start) + 1;
    pass = k > kMaxPass ? kMaxPass : static_cast<int32_t>(k);
  }
  RecordedMidiEvent e{};
  e.frame = frame < 0 ? 0 : static_cast<uint32_t>(frame);
  e.status = static_cast<uint8_t>(nibble | (word_load(t.midi_channel) & 0x0F));
  e.data1 = static_cast<uint8_t>(d1 & 0x7F);
  e.data2 = static_cast<uint8_t>(d2 & 0x7F);
  e.pass = static_cast<uint8_t>(pass);
  // The hand-over moves the buffer under the same lock.
  exec::forbid();
  // Read again under the lock, because a hand-over since the first check may have moved the events
  // and lowered the count.
  const int32_t n = g_live_input.recorded.load(std::memory_order_relaxed);
  if (n < lim::kMaxRecordedEvents) {
    buffer[n] = e;
    // The count is raised after the event is written. The release store pairs with the acquire
    // load in midi_recording_fetch, so a counted event is complete.
    g_live_input.recorded.store(n + 1, std::memory_order_release);
  }
  exec::permit();
}

// ---- live event ----

// The one way out to a track: `played` is captured, `sent` sounds.
void live_out(int32_t track, int32_t nibble, int32_t played, int32_t sent, int32_t d2) {
  Track* t = track_at(track);
  if (!t) return;
  // Capture comes before the thru test, so a take is recorded even when nothing is sent on. It
  // gets the note before transpose.
  capture(*t, nibble, played, d2);
  if (word_load(g_live.midi_thru)) {
    if (t->kind == kTrackInstrument) {
      instrument_event_queue(t, nibble, sent, d2);
      audio_engine_wake();
    } else if (camd::MidiLink* link = midi_port_link(t->midi_port)) {
      const uint32_t status = static_cast<uint32_t>(nibble | (word_load(t->midi_channel) & 0x0F));
      camd::put_midi(link, status << 24 | static_cast<uint32_t>(sent & 0x7F) << 16 |
                               static_cast<uint32_t>(d2 & 0x7F) << 8);
    }
  }
  if (nibble == 0x90 && d2 > 0) word_store(t->level_meter, d2);
}

void note_off(int32_t track, LiveNote n) { live_out(track, 0x80, n.played, n.sent, 0); }

// ---- notes and humanize ----

void delayed_drop(int32_t tag) {
  LiveState& s = g_live_input;
  for (int32_t i = 0; i < s.delayed_count;) {
    if (s.delayed[i].tag == tag) {
      // The last entry fills the gap and has not been checked yet, so the index stays where it is.
      s.delayed[i] = s.delayed[--s.delayed_count];
    } else {
      ++i;
    }
  }
}

void comping_join(LiveNote n) {
  LiveState& s = g_live_input;
  // Called when the note-on goes out, not when the note is queued, so comping_silence sends
  // note-offs only for notes that have started.
  if (s.comp_count < kCompingNotes) s.comp_notes[s.comp_count++] = n;
}

void comping_silence(int32_t track) {
  LiveState& s = g_live_input;
  // Waiting notes go first, or one could start after the note-offs and keep sounding.
  delayed_drop(kCompingTag);
  for (int32_t i = 0; i < s.comp_count; ++i) note_off(track, s.comp_notes[i]);
  s.comp_count = 0;
}

void comping_stop(int32_t track) {
  comping_silence(track);
  g_live_input.comping = false;
}

uint32_t humanize_draw() {
  LiveState& s = g_live_input;
  // The unsigned product wraps at 32 bits as intended. Callers use the upper 16 bits, since the
  // low bits of such a generator repeat after few draws.
  s.humanize = s.humanize * kLcgMul + kLcgAdd;
  return s.humanize;
}

// Plays the notes; `sent_out` (when given) receives them as sent.
void play_notes(int32_t track, const int32_t* notes, int32_t count, int32_t velocity,
                int32_t tag, LiveNote* sent_out) {
  Track* t = track_at(track);
  if (!t) return;
  LiveState& s = g_live_input;
  int32_t h = word_load(t->midi_effects.w[kMfxHumanize]);
  if (h < 0 || h > 4) h = 0;
  const HumanizeRow row = kHumanize[h];
  for (int32_t i = 0; i < count; ++i) {
    const LiveNote n{static_cast<uint8_t>(notes[i] & 0x7F), sent_note(*t, notes[i] & 0x7F)};
    // Filled for delayed notes as well, so the key's table is complete before they sound.
    if (sent_out) sent_out[i] = n;
    int32_t v = velocity;
    uint32_t delay_ms = 0;
    if (h > 0) {
      const uint32_t x = humanize_draw();
      // Maps the draw to -spread..+spread. With spread 8, an upper half of 20 gives 20 % 17 - 8 =
      // -5, so velocity 100 becomes 95.
      v = static_cast<int32_t>((x >> 16) % static_cast<uint32_t>(2 * row.spread + 1)) -
          row.spread + velocity;
      // The first note is never delayed, so a key always answers at once.
      if (i > 0) delay_ms = (humanize_draw() >> 16) % static_cast<uint32_t>(row.delay_ms + 1);
    }
    // The lower limit is 1 because a note-on with velocity 0 means note-off in MIDI.
    v = clamp(v, 1, 127);
    // With the table full the note is played now, without its delay, and is not lost.
    if (delay_ms > 0 && s.delayed_count < kDelayedNotes) {
      DelayedNote& d = s.delayed[s.delayed_count++];
      d.due = timer::eclock_now() + uint64_t{delay_ms} * timer::eclock_frequency() / kMsPerSecond;
      d.track = track;
      d.tag = tag;
      d.note = n;
      d.velocity = static_cast<uint8_t>(v);
      continue;
    }
    live_out(track, 0x90, n.played, n.sent, v);
    if (tag == kCompingTag) comping_join(n);
  }
}

void delayed_due() {
  LiveState& s = g_live_input;
  if (s.delayed_count == 0) return;
  const uint64_t now = timer::eclock_now();
  for (int32_t i = 0; i < s.delayed_count;) {
    if (s.delayed[i].due <= now) {
      // Copied out first, because the next line overwrites the slot.
      const DelayedNote d = s.delayed[i];
      s.delayed[i] = s.delayed[--s.delayed_count];
      live_out(d.track, 0x90, d.note.played, d.note.sent, d.velocity);
      if (d.tag == kCompingTag) comping_join(d.note);
    } else {
      ++i;
    }
  }
}

// ---- comping ----

int32_t bar_ticks_of_signature() {
  int32_t beats = word_load(g_project.beats_per_bar);
  int32_t unit = word_load(g_project.beat_unit);
  if (beats <= 0) beats = 4;
  if (unit <= 0) unit = 4;
  // 3/4 gives 3 * 1920 / 4 = 1440 ticks, and 6/8 gives the same. An unset signature counts as 4/4,
  // 1920 ticks.
  return beats * kWholeTicks / unit;
}

// Always lands after p, never on it: with a step of 120, both p = 240 and p = 250 give 360. Floor
// division keeps this true for negative positions.
void comping_realign(int64_t p, int64_t step) { g_live_input.next_step = (floor_div(p, step) + 1) * step; }

void comping_steps() {
  LiveState& s = g_live_input;
  if (!s.comping) return;
  const Track* t = track_at(s.track);
  // Looked up on every pass, so switching the effect off or losing the track ends the comping and
  // releases its notes without a key event.
  const CompingPattern* pattern = t ? comping_of(*t) : nullptr;
  if (!pattern) {
    comping_stop(s.track);
    return;
  }
  int32_t playing = 0;
  const int64_t p = clock_song_ticks_now(&playing);
  const int64_t step = comping_step_ticks(pattern);
  const int64_t length = comping_pattern_length(pattern);
  if (playing != s.aligned_playing) {
    s.next_step = ceil_to(p, step);
    s.aligned_playing = playing;
  }
  // A next step this far ahead, as after a jump back in the song, would leave the engine silent
  // until the position caught up.
  if (s.next_step > p + kCatchUpSteps * step) comping_realign(p, step);
  // Used as a divisor below, so a step must not be longer than a beat. Steps of 120 ticks give 4.
  const int32_t per_beat = static_cast<int32_t>(kBeatTicks / step);
  for (int32_t k = 0; k < kCatchUpSteps && s.next_step <= p; ++k) {
    // Counted from song tick 0, not from the key press, so the pattern stays locked to the song.
    // At tick 2400 with 120-tick steps the index is 20, which is character 4 of a 16-step pattern.
    const int64_t index = floor_div(s.next_step, step);
    const char c = pattern->steps[floor_mod(index, length)];
    int32_t notes[kCompingMaxChordNotes];
    int32_t v = 100;
    const int32_t count = comping_step_notes(c, s.held, s.held_count, notes, &v);
    // A negative count leaves the sounding notes alone. Zero silences them and starts nothing.
    if (count >= 0) {
      comping_silence(s.track);
      const int32_t a = comping_accent_velocity(
          pattern->accent_table, static_cast<int32_t>(floor_mod(index, per_beat)), per_beat);
      // Accent and step velocity act as percentages of the held key's velocity: accent 110, step
      // 100 and key velocity 90 give 9900, then 99.
      const int64_t w = int64_t{a} * v / 100 * s.held_velocity;
      const int32_t velocity = static_cast<int32_t>(w / 100 > 127 ? 127 : w / 100);
      play_notes(s.track, notes, count, clamp(velocity, 1, 127), kCompingTag, nullptr);
    }
    s.next_step += step;
  }
  // Example with 120-tick steps: next_step 0 and p 4800 play steps 0 to 840, leaving next_step at
  // 960. That is more than 480 ticks behind, so it moves to 4920.
  if (s.next_step < p - kRealignBehindSteps * step) comping_realign(p, step);
}

// ---- input ----

void key_press(int32_t key, int32_t velocity) {
  LiveState& s = g_live_input;
  const int32_t track = s.track;
  const Track* t = track_at(track);
  if (!t) return;
  const MidiEffectSettings& fx = t->midi_effects;
  int32_t note = key;
  if (word_load(fx.w[kMfxScaleOn])) {
    if (const Scale* scale = scale_get(word_load(fx.w[kMfxScale]))) {
      // Only the note is snapped. The tables stay indexed by the key, which is what the release
      // will carry.
      note = scale_snap_note(scale->mask, word_load(fx.w[kMfxTonic]), key);
    }
  }
  int32_t chord[kChordVoiceMax];
  int32_t n = harmony_chord_voice(&fx, note, s.previous, s.previous_count, chord);
  if (n > 0) {
    // A row of key_notes and the held table both have room for eight notes.
    if (n > kKeyNotes) n = kKeyNotes;
    std::memcpy(s.previous, chord, sizeof(int32_t) * static_cast<size_t>(n));
    s.previous_count = n;
    s.sounding_chord[note % 12] = 1;
    midi_main_signal();
  } else {
    chord[0] = note;
    n = 1;
  }
  if (comping_of(*t)) {
    s.key_comping[key] = 1;
    std::memcpy(s.held, chord, sizeof(int32_t) * static_cast<size_t>(n));
    s.held_count = n;
    s.held_velocity = velocity;
    // Only the press that starts the engine sets the grid. Later presses change the chord and
    // leave the running steps in time.
    if (!s.comping) {
      int32_t playing = 0;
      const int64_t p = clock_song_ticks_now(&playing);
      const int32_t grid =
          comping_start_grid(word_load(fx.w[kMfxGimmickStart]), bar_ticks_of_signature());
      s.next_step = ceil_to(p, grid > 0 ? grid : comping_step_ticks(nullptr));
      s.aligned_playing = playing;
      s.comping = true;
    }
    return;
  }
  // A second press without a release first ends what the key started, because play_notes then
  // overwrites the key's note table.
  delayed_drop(key);
  for (int32_t i = 0; i < s.key_count[key]; ++i) note_off(track, s.key_notes[key][i]);
  s.key_count[key] = static_cast<uint8_t>(n);
  play_notes(track, chord, n, velocity, key, s.key_notes[key]);
}

void key_release(int32_t key) {
  LiveState& s = g_live_input;
  const int32_t track = s.track;
  const Track* t = track_at(track);
  if (!t) return;
  // The flag is checked too, in case comping was switched off while the key was down. The engine
  // stops only when no key that feeds it is held.
  if (comping_of(*t) || s.key_comping[key]) {
    s.key_comping[key] = 0;
    bool any = false;
    for (int32_t k = 0; k < kKeys && !any; ++k) any = s.key_comping[k] != 0;
    if (!any) comping_stop(track);
  }
  // Runs for comping keys as well, since a key may have started notes directly before comping was
  // switched on. Its waiting notes are dropped before the note-offs.
  delayed_drop(key);
  for (int32_t i = 0; i < s.key_count[key]; ++i) note_off(track, s.key_notes[key][i]);
  s.key_count[key] = 0;
  std::memset(s.sounding_chord, 0, sizeof s.sounding_chord);
  midi_main_signal();
}

void input_message(uint32_t message) {
  LiveState& s = g_live_input;
  const int32_t status = static_cast<int32_t>(message >> 24 & 0xFF);
  const int32_t nibble = status & 0xF0;
  const int32_t d1 = static_cast<int32_t>(message >> 16 & 0x7F);
  const int32_t d2 = static_cast<int32_t>(message >> 8 & 0x7F);
  // Data bytes without a status and system messages are ignored.
  if (status < 0x80 || status >= 0xF0) return;
  if (nibble != 0x80 && nibble != 0x90) {
    if (track_at(s.track)) midi_live_event(s.track, nibble, d1, d2);
    return;
  }
  const bool press = nibble == 0x90 && d2 > 0;
  // Stored before the track check, so the key display follows the keyboard even with no live
  // track.
  word_store(s.key_velocity[d1], static_cast<uint8_t>(press ? d2 : 0));
  midi_main_signal();
  if (!track_at(s.track)) return;
  if (press) {
    key_press(d1, d2);
  } else {
    key_release(d1);
  }
}

}  // namespace

void midi_live_event(int32_t track, int32_t nibble, int32_t data1, int32_t data2) {
  const Track* t = track_at(track);
  if (!t) return;
  const bool note = nibble == 0x80 || nibble == 0x90;
  // Only note messages are transposed; for the others data1 is not treated as a note to shift.
  live_out(track, nibble, data1, note ? sent_note(*t, data1 & 0x7F) : data1, data2);
}

void midi_live_play_notes(int32_t track, const int32_t* notes, int32_t count, int32_t velocity,
                          int32_t tag) {
  play_notes(track, notes, count, velocity, tag, nullptr);
}

void midi_delayed_drop_key(int32_t tag) { delayed_drop(tag); }

// The note-offs go to s.track, so this must run before that field changes. key_velocity is kept,
// as the keys may still be down.
void midi_live_release_all() {
  LiveState& s = g_live_input;
  for (int32_t k = 0; k < kKeys; ++k) {
    for (int32_t i = 0; i < s.key_count[k]; ++i) note_off(s.track, s.key_notes[k][i]);
    s.key_count[k] = 0;
  }
  comping_silence(s.track);
  std::memset(s.key_comping, 0, sizeof s.key_comping);
  s.delayed_count = 0;
  s.comping = false;
  s.previous_count = 0;
  std::memset(s.sounding_chord, 0, sizeof s.sounding_chord);
}

// ---- the pass ----

void midi_live_step(camd::MidiNode* node) {
  LiveState& s = g_live_input;
  const int32_t wanted = word_load(live_midi_track);
  if (wanted != s.track) {
    midi_live_release_all();
    // An unusable track is kept as -1. It then still differs from the wanted one, so each pass
    // tries again until the track exists.
    s.track = track_at(wanted) ? wanted : -1;
  }
  // Due notes go before input, so a note whose key is released in this pass starts before its
  // note-off. Comping steps come last and can already use a chord pressed in this pass.
  delayed_due();
  if (node) {
    camd::MidiMsg m;
    while (camd::get_midi(node, &m)) input_message(m.msg);
  }
  comping_steps();
}

bool midi_live_fast_tick() { return g_live_input.comping || g_live_input.delayed_count > 0; }

const uint8_t* midi_live_key_velocities() { return g_live_input.key_velocity; }
const int32_t* midi_live_sounding_chord() { return g_live_input.sounding_chord; }

void midi_live_reset() {
  midi_live_release_all();
  LiveState& s = g_live_input;
  s.track = -1;
  std::memset(s.key_velocity, 0, sizeof s.key_velocity);
  // Restarting the seed makes the humanize sequence repeat after each reset.
  s.humanize = kHumanizeSeed;
  s.recorded.store(0);
}

// ---- hand-over ----

int32_t midi_recording_fetch(RecordedMidiEvent** events) {
  if (events) *events = nullptr;
  LiveState& s = g_live_input;
  const int32_t n = s.recorded.load(std::memory_order_acquire);
  if (n == 0 || !events) return 0;
  // The copy is allocated before the lock, to keep the locked part short. Failure returns
  // kRecordingNoMemory and removes nothing, so the events can be fetched later. On success the
  // caller owns the copy.
  auto* copy = static_cast<RecordedMidiEvent*>(
      exec::alloc_vec(sizeof(RecordedMidiEvent) * static_cast<size_t>(n)));
  if (!copy) return kRecordingNoMemory;
  exec::forbid();
  RecordedMidiEvent* buffer = midi_recording_buffer();
  // Events may have been added since n was read. With n = 10 and now = 12, ten are copied, the
  // last two move to the front and the count becomes 2.
  const int32_t now = s.recorded.load(std::memory_order_relaxed);
  if (buffer) {
    std::memcpy(copy, buffer, sizeof(RecordedMidiEvent) * static_cast<size_t>(n));
    std::memmove(buffer, buffer + n, sizeof(RecordedMidiEvent) * static_cast<size_t>(now - n));
  }
  s.recorded.store(now - n, std::memory_order_release);
  exec::permit();
  *events = copy;
  return n;
}
