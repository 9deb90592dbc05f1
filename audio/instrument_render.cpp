// The instrument track render: builds the instance for the patch's type,
// gathers one block's events (the live ring, then one note source), orders
// them and plays each on its exact sample while the instrument renders in
// short runs. The mono result goes to both channels.
//
// The event list and the mono buffer live on the caller's stack, so the audio
// process and the mix-down never share working storage.
//
// Sections: event list; the three note sources; ordering and dispatch; the
// render; silenced tracks.
#include "audio/instrument_render.h"

#include <cstring>

#include "core/fixed.h"
#include "core/shared_word.h"
#include "instruments/zevo/acid_step.h"
#include "instruments/instrument.h"
#include "music/pattern_library.h"
#include "project/midi_clip.h"
#include "project/project.h"

namespace {

constexpr int32_t kZevoZivuType = 1;  // the only instrument with a step sequencer
constexpr int32_t kNoteMax = 127;
// Look-back of the step sequencer: a note tied over 16 steps began at most
// 17 steps before the block, and its note-off may fall inside it.
constexpr int64_t kStepLookBack = 17;
constexpr int32_t kStepListLimit = kInstrumentEventCapacity - 1;  // a step adds up to 2 events
constexpr int64_t kHalfStepTicks = kRhythmRollTicks;              // an "r" hits on both halves

// ---- event list ----

// Ordering class at equal offsets: note-offs first, so a repeated note
// retriggers; live events keep their arrival order among themselves, so a
// quick note-on and note-off from the ring never swap into a hanging note.
enum : int32_t { kRankNoteOff = 0, kRankLive = 1, kRankOther = 2 };

struct Ev {
  int32_t offset;
  int32_t rank;
  uint32_t message;
};

struct EventList {
  Ev ev[kInstrumentEventCapacity];
  int32_t count = 0;

  bool room() const { return count < kInstrumentEventCapacity; }
  void add_live(uint32_t message) { ev[count++] = {0, kRankLive, message}; }
  void add(int64_t offset, uint32_t message) {
    if (!room()) return;
    const bool off = ((message >> 16) & 0xF0) == kMidiNoteOff;
    ev[count++] = {static_cast<int32_t>(offset), off ? kRankNoteOff : kRankOther, message};
  }
};

int32_t clamp_note(int64_t note) {
  return static_cast<int32_t>(fx::clamp(note, 0, kNoteMax));
}

struct Block {
  int64_t start;  // timeline frame of the first sample (or the step counter)
  int64_t end;    // one past the last
  int32_t bpm;
};

// ---- the three note sources ----

void gather_steps(const InstrumentPatch& patch, InstrumentSlot* slot, const Block& b,
                  EventList& list) {
  const int64_t start_tick = frames_to_ticks(b.start, b.bpm);
  const int64_t end_tick = frames_to_ticks(b.end, b.bpm);
  const int64_t first_step = fx::floor_div(start_tick, kAcidStepTicks);
  const int32_t steps = word_load(patch.values[kAcidLengthValue]);
  if (steps > 0) word_store(slot->shown_step, static_cast<int32_t>(fx::floor_mod(first_step, steps)));

  int64_t step = first_step - kStepLookBack;
  if (step < 0) step = 0;
  const int64_t last_step = fx::floor_div(end_tick, kAcidStepTicks) + 1;
  for (; step <= last_step && list.count < kStepListLimit; ++step) {
    int32_t note, velocity, length;
    if (!acid_step_decode(patch.values, step, &note, &velocity, &length)) continue;
    const int64_t on = ticks_to_frames(step * kAcidStepTicks, b.bpm);
    const int64_t off = ticks_to_frames(step * kAcidStepTicks + length, b.bpm);
    if (on >= b.start && on < b.end)
      list.add(on - b.start, instrument_midi_word(kMidiNoteOn, note, velocity));
    if (off >= b.start && off < b.end)
      list.add(off - b.start, instrument_midi_word(kMidiNoteOff, note, 0));
  }
}

// Rows "L:steps" separated by "|"; the steps of a row repeat with its length.
void gather_rhythm(const Track& track, const RhythmPattern& pattern, const Block& b,
                   EventList& list) {
  const int64_t first_half = fx::floor_div(frames_to_ticks(b.start, b.bpm), kHalfStepTicks) - 1;
  const int64_t last_half = fx::floor_div(frames_to_ticks(b.end, b.bpm), kHalfStepTicks) + 1;
  const uint32_t muted = word_load(track.rhythm_mute_mask);
  const int32_t transpose = word_load(track.transpose);

  const char* row = pattern.text;
  while (row && *row) {
    const char* row_end = std::strchr(row, '|');
    if (!row_end) row_end = row + std::strlen(row);
    const int32_t voice = drum_voice_from_letter(row[0]);
    const char* steps = row + 1 < row_end && row[1] == ':' ? row + 2 : row_end;
    const int64_t row_len = row_end - steps;
    if (voice >= 0 && voice < lim::kDrumVoices && row_len > 0 && !((muted >> voice) & 1)) {
      const int32_t note = clamp_note(int64_t{track.drum_map[voice]} + transpose);
      for (int64_t h = first_half < 0 ? 0 : first_half; h <= last_half; ++h) {
        const int64_t frame = ticks_to_frames(h * kHalfStepTicks, b.bpm);
        if (frame < b.start || frame >= b.end) continue;
        const char c = steps[(h / 2) % row_len];
        const int32_t velocity = rhythm_char_velocity(c);
        if (velocity > 0 && (h % 2 == 0 || c == 'r'))
          list.add(frame - b.start, instrument_midi_word(kMidiNoteOn, note, velocity & 0x7F));
      }
    }
    row = *row_end ? row_end + 1 : row_end;
  }
}

void gather_clip(const Clip& clip, int32_t transpose, const Block& b, EventList& list) {
  const MidiClipData* data = clip.midi_data;
  const int64_t c0 = clip.timeline_start;
  const int64_t c1 = c0 + clip.length;
  const int64_t z = c0 - static_cast<int64_t>(clip.content_offset);  // frame of the clip's tick 0
  if (c0 >= b.end || c1 < b.start) return;
  const MidiNote* notes = data->notes;
  const int32_t count = notes ? data->note_count : 0;

  // Note-ons, from the first note that can start inside the block.
  int64_t from = frames_to_ticks(b.start - z, b.bpm) - 1;
  if (from < 0) from = 0;
  const int64_t to = frames_to_ticks(b.end - z, b.bpm) + 1;
  for (int32_t i = midi_clip_data_find_note(data, from); i < count && notes[i].start <= to; ++i) {
    const int64_t frame = ticks_to_frames(notes[i].start, b.bpm) + z;
    if (frame >= b.start && frame < b.end && frame >= c0 && frame < c1) {
      list.add(frame - b.start, instrument_midi_word(kMidiNoteOn,
                                                     clamp_note(int64_t{notes[i].pitch} + transpose),
                                                     notes[i].velocity & 0x7F));
    }
  }
  // Note-offs: any earlier note may end inside the block; an end past the
  // clip is cut to the clip's end. A note that starts before the clip, or at
  // or after its end, never sounded and gets none (else its note-off would
  // depend on where a block happens to end).
  for (int32_t i = 0; i < count; ++i) {
    const int64_t on = ticks_to_frames(notes[i].start, b.bpm) + z;
    if (on >= b.end) break;
    int64_t off = ticks_to_frames(int64_t{notes[i].start} + notes[i].length, b.bpm) + z;
    if (off > c1) off = c1;
    if (off >= b.start && off < b.end && on >= c0 && on < c1) {
      list.add(off - b.start, instrument_midi_word(kMidiNoteOff,
                                                   clamp_note(int64_t{notes[i].pitch} + transpose), 0));
    }
  }
}

void gather_clips(int32_t track_index, int32_t transpose, const Block& b, EventList& list) {
  for (const Clip& clip : g_project.clip_table) {
    if (!list.room()) return;
    if (!clip.in_use || clip.kind != kClipMidi || clip.track != track_index || !clip.midi_data)
      continue;
    if (clip.take_group != 0 && !clip.active_take) continue;  // a hidden take
    gather_clip(clip, transpose, b, list);
  }
}

// ---- ordering and dispatch ----

// Stable insertion sort by offset, then rank.
void order(EventList& list) {
  for (int32_t i = 1; i < list.count; ++i) {
    const Ev x = list.ev[i];
    int32_t j = i;
    while (j > 0 && (list.ev[j - 1].offset > x.offset ||
                     (list.ev[j - 1].offset == x.offset && list.ev[j - 1].rank > x.rank))) {
      list.ev[j] = list.ev[j - 1];
      --j;
    }
    list.ev[j] = x;
  }
}

void render_runs(const InstrumentDesc& d, void* inst, const InstrumentPatch* patch, int32_t* buf,
                 int32_t from, int32_t to) {
  while (from < to) {
    const int32_t len = to - from < kInstrumentRun ? to - from : kInstrumentRun;
    if (d.render) d.render(inst, patch, buf + from, len);
    from += len;
  }
}

}  // namespace

// ---- the render ----

void instrument_track_render(int32_t track_index, uint32_t position, int32_t n, int32_t* left,
                             int32_t* right, int32_t live_only) {
  if (track_index < 0 || track_index >= lim::kMaxTracks) return;
  Track& track = g_project.tracks[track_index];
  InstrumentSlot* slot = track.instrument_slot;
  if (!slot || n <= 0 || n > kInstrumentMaxBlock) return;
  InstrumentPatch* patch = &track.patch;
  live_only = live_only ? 1 : 0;

  // The type is read once: the whole block dispatches to the instance built
  // for it, whatever the main task stores meanwhile.
  int32_t type = word_load(patch->type);
  if (!instrument_type_valid(type)) type = 0;  // served by the Zurur Arezedoraz
  const InstrumentDesc& d = *instrument_registry[type];
  void* inst = slot->instance;
  if (slot->built_type != type) {
    // The whole reserved area: instruments that share another's instance
    // layout declare no size of their own.
    std::memset(inst, 0, static_cast<size_t>(slot->instance_size));
    if (d.init) d.init(inst);
    slot->built_type = type;
  }
  auto midi = [&](uint32_t m) {
    if (d.handle_midi) d.handle_midi(inst, patch, m);
  };

  EventList list;

  // Live events, at most 64 a block; the rest wait for the next.
  uint32_t r = word_load(slot->read_index);
  const uint32_t w = word_load_acquire(slot->write_index);
  for (int32_t taken = 0; taken < lim::kInstrumentDrainPerBlock && r != w; ++taken, ++r) {
    list.add_live(slot->ring[r & (lim::kInstrumentRing - 1)]);
  }
  word_store_release(slot->read_index, r);

  const int32_t bpm = word_load(g_project.tempo_bpm);
  bool sourced = false;
  if (type == kZevoZivuType) {
    const int32_t play = word_load(slot->pattern_play);
    if (play != slot->last_pattern_play || (play && live_only != slot->last_live_only)) {
      midi(instrument_midi_word(kMidiControl, kCcAllNotesOff, 0));
      slot->last_live_only = live_only;
      slot->last_pattern_play = play;
      slot->frame_counter = 0;
    }
    if (play) {
      const int64_t s = live_only ? static_cast<int64_t>(slot->frame_counter) : int64_t{position};
      gather_steps(*patch, slot, {s, s + n, bpm}, list);
      if (live_only) slot->frame_counter += static_cast<uint64_t>(n);
      sourced = true;
    }
  }
  if (!sourced && !live_only) {
    const Block b{position, int64_t{position} + n, bpm};
    const int32_t pattern = word_load(track.live_rhythm_pattern);
    if (d.is_drum_kit && pattern >= 0) {
      const RhythmPattern* p = rhythm_pattern_get(pattern);
      if (p) gather_rhythm(track, *p, b, list);
    } else {
      gather_clips(track_index, word_load(track.transpose), b, list);
    }
  }

  order(list);

  int32_t mono[kInstrumentMaxBlock];
  std::memset(mono, 0, sizeof(int32_t) * static_cast<size_t>(n));
  int32_t e = 0;
  int32_t j = 0;
  while (j < n) {
    while (e < list.count && list.ev[e].offset <= j) midi(list.ev[e++].message);
    const int32_t next = e < list.count ? list.ev[e].offset : n;
    render_runs(d, inst, patch, mono, j, next);
    j = next;
  }
  while (e < list.count) midi(list.ev[e++].message);

  for (int32_t k = 0; k < n; ++k) {
    left[k] += mono[k];
    right[k] += mono[k];
  }
}

// ---- silenced tracks ----

void instrument_track_silenced(int32_t track_index) {
  if (track_index < 0 || track_index >= lim::kMaxTracks) return;
  Track& track = g_project.tracks[track_index];
  InstrumentSlot* slot = track.instrument_slot;
  if (!slot) return;
  uint32_t r = word_load(slot->read_index);
  const uint32_t w = word_load_acquire(slot->write_index);
  for (; r != w; ++r) {
    const uint32_t m = slot->ring[r & (lim::kInstrumentRing - 1)];
    const uint32_t cc = (m >> 8) & 0x7F;
    if (((m >> 16) & 0xF0) == kMidiControl && cc != kCcAllSoundOff && cc != kCcAllNotesOff)
      instrument_control_change(&track.patch, static_cast<int32_t>(cc), static_cast<int32_t>(m & 0x7F));
  }
  word_store_release(slot->read_index, r);
  instrument_slot_reset(slot);
}
