// The playback scheduler, the transport step of every pass of the MIDI
// process.
//
// A start or locate (a new transport generation) resets the clock mapping,
// decides the Midex path, sends programs, banks, volumes, pans and the
// automation values at the start frame, and chases the notes sounding there.
// Every playing pass then schedules the frames from the last scheduled one to
// "now" + 480 (plus "midi_ahead" on the Midex path), split into sub-windows
// at each loop end. A sub-window is folded into the loop; its events are found
// at their folded frames and sent at folded frame + loop offset (the linear
// frame), never after the loop end the sub-window reaches. Every event
// belongs to exactly one sub-window (both ends included, windows disjoint),
// so an event at a window's first frame goes out once. A stop silences the
// outputs and sends volumes and pans again.
//
// Ticks to frames rounds to the nearest frame and frames to ticks floors, so
// the tick ranges searched are widened by a tick (or by the ticks of a frame
// at tempos where a frame spans several) and the frame test decides.
//
// Sections: state and per-pass context; messages; at-once sends; chase;
// window content (clips, drum patterns, metronome, automation); window and
// loop folding; start, stop and the transport step.
#include "midi/midi_scheduler.h"

#include <cstring>

#include "audio/test_switches.h"
#include "core/fixed.h"
#include "core/live_settings.h"
#include "core/sample_clock.h"
#include "core/shared_word.h"
#include "core/transport.h"
#include "midi/midi_process.h"
#include "midi/ztk_request.h"
#include "music/pattern_library.h"
#include "project/automation.h"
#include "project/midi_clip.h"
#include "project/project.h"

// ---- state and per-pass context ----

namespace {

constexpr int32_t kRoleDrums = 1;
constexpr int32_t kDrumChannel = 9;          // channel 10 counted from 0
constexpr int32_t kStepTicks = 60;           // drum patterns are walked in 32nd notes
constexpr int32_t kDrumNoteTicks = 50;       // a drum hit's note-off follows 50 ticks later
constexpr int32_t kClickTicks = 60;          // a metronome click lasts 60 ticks
constexpr int32_t kClickAccentVelocity = 120;
constexpr int32_t kClickVelocity = 90;
constexpr uint32_t kClickOn = 0x99;          // note-on, channel 10
constexpr uint32_t kClickOff = 0x89;
constexpr int32_t kWholeNoteTicks = 1920;
constexpr int32_t kDefaultBeatTicks = 480;
constexpr int32_t kDefaultBeatsPerBar = 4;
constexpr int32_t kSilencePairs = 64;        // output and channel pairs remembered by a silence
constexpr int32_t kVolumeUnity = 1000;       // volume words run 0..1000
constexpr int32_t kPanRange = 200;           // pan words run -100..100
constexpr int32_t kMaxNote = 127;

constexpr uint32_t kNoteOn = 0x90;
constexpr uint32_t kNoteOff = 0x80;
constexpr uint32_t kControl = 0xB0;
constexpr uint32_t kProgram = 0xC0;
constexpr uint32_t kPitchBend = 0xE0;
constexpr uint32_t kCcBankMsb = 0;
constexpr uint32_t kCcBankLsb = 32;
constexpr uint32_t kCcVolume = 7;
constexpr uint32_t kCcPan = 10;
constexpr uint32_t kCcSustain = 64;
constexpr uint32_t kCcAllSoundOff = 123;
constexpr uint32_t kPitchBendCentreMsb = 0x40;

constexpr int64_t kNoLoopEnd = -1;

struct Scheduler {
  uint32_t last_generation = 0;
  bool was_playing = false;
  int64_t scheduled = -1;
  int64_t loop_offset = 0;
  int64_t next_loop_end = kNoLoopEnd;
  int32_t program_word[lim::kMaxTracks] = {};
  // Test switches, copied at every play start.
  int32_t nosend = 0;
  int32_t nometer = 0;
  int32_t nomidi = 0;
};

Scheduler s;

// What one transport step reads once.
struct PassContext {
  int32_t track_count = 0;  // valid track indexes 0 .. track_count - 1
  bool any_solo = false;
  int32_t bpm = lim::kDefaultTempo;
  uint32_t serial = 0;      // links resolved in this step carry it
  uint32_t link_serial[lim::kMaxTracks] = {};
  camd::MidiLink* link[lim::kMaxTracks] = {};
};

PassContext ctx;

void context_begin() {
  const int32_t n = g_project.track_count;
  ctx.track_count = n < 0 ? 0 : n > lim::kMaxTracks ? lim::kMaxTracks : n;
  ctx.any_solo = false;
  for (int32_t i = 0; i < ctx.track_count; ++i) {
    if (word_load(g_project.tracks[i].solo)) {
      ctx.any_solo = true;
      break;
    }
  }
  ctx.bpm = g_project.tempo_bpm;
  // A new serial invalidates every cached link (0 stays "never").
  if (++ctx.serial == 0) ++ctx.serial;
}

// The output link of a track, looked up once per transport step.
camd::MidiLink* track_link(int32_t t) {
  if (ctx.link_serial[t] != ctx.serial) {
    ctx.link[t] = midi_port_link(g_project.tracks[t].midi_port);
    ctx.link_serial[t] = ctx.serial;
  }
  return ctx.link[t];
}

bool is_midi_track(int32_t t) {
  return t >= 0 && t < ctx.track_count && g_project.tracks[t].kind == kTrackMidi;
}

// Not muted, and soloed when any track is.
bool audible(const Track& tr) {
  if (word_load(tr.mute)) return false;
  return !ctx.any_solo || word_load(tr.solo) != 0;
}

const RhythmPattern* live_pattern(const Track& tr) {
  const int32_t index = word_load(tr.live_rhythm_pattern);
  if (index < 0) return nullptr;
  const RhythmPattern* p = rhythm_pattern_get(index);
  return p && p->text ? p : nullptr;
}

int32_t channel_of(const Track& tr) { return word_load(tr.midi_channel) & 15; }

int32_t lane_count_of(const Track& tr) {
  const int32_t n = tr.lane_count;
  return n < 0 ? 0 : n > lim::kMaxLanes ? lim::kMaxLanes : n;
}

int64_t ticks_frames(int64_t ticks) { return ticks_to_frames(ticks, ctx.bpm); }
int64_t frames_ticks(int64_t frames) { return frames_to_ticks(frames, ctx.bpm); }

// Ticks to search for events whose rounded frame lies in first .. last: the
// floor of each end, widened by a tick, and at tempos where one frame spans
// several ticks by the ticks of a frame.
void tick_range(int64_t first, int64_t last, int64_t* lo, int64_t* hi) {
  const int64_t a = frames_ticks(first) - 1;
  const int64_t b = frames_ticks(first - 1);
  *lo = a < b ? a : b;
  const int64_t c = frames_ticks(last) + 1;
  const int64_t d = frames_ticks(last + 1);
  *hi = c > d ? c : d;
}

// A MIDI clip that plays on a MIDI track; its track index, else -1.
int32_t playing_clip_track(const Clip& c) {
  if (!c.in_use || c.kind != kClipMidi || !c.midi_data) return -1;
  if (!is_midi_track(c.track)) return -1;
  if (c.take_group != 0 && !c.active_take) return -1;  // a hidden take
  const Track& tr = g_project.tracks[c.track];
  if (!audible(tr) || live_pattern(tr)) return -1;
  return c.track;
}

// ---- messages ----

uint32_t msg(uint32_t status, uint32_t data1, uint32_t data2) {
  return (status & 0xFF) << 24 | (data1 & 0x7F) << 16 | (data2 & 0x7F) << 8;
}

int32_t clamp_note(int64_t n) { return static_cast<int32_t>(fx::clamp(n, 0, kMaxNote)); }

// A window event at folded frame f: the linear frame, not after the loop end.
void send_folded(camd::MidiLink* link, uint32_t message, int64_t f) {
  int64_t t = f + s.loop_offset;
  if (s.next_loop_end != kNoLoopEnd && t > s.next_loop_end) t = s.next_loop_end;
  midi_send_at(link, message, t);
}

void meter_set(Track& tr, int32_t velocity) { word_store(tr.level_meter, velocity); }

}  // namespace

// ---- at-once sends ----

void midi_track_program_send(int32_t track) {
  if (!word_load(g_live.allow_pc) || !is_midi_track(track)) return;
  const Track& tr = g_project.tracks[track];
  if (tr.program <= 0) return;
  camd::MidiLink* link = track_link(track);
  if (!link) return;
  const uint32_t ch = static_cast<uint32_t>(channel_of(tr));
  if (tr.bank_msb > 0) {
    midi_put_now(link, msg(kControl | ch, kCcBankMsb, static_cast<uint32_t>(tr.bank_msb - 1)));
  }
  if (tr.bank_lsb > 0) {
    midi_put_now(link, msg(kControl | ch, kCcBankLsb, static_cast<uint32_t>(tr.bank_lsb - 1)));
  }
  midi_put_now(link, msg(kProgram | ch, static_cast<uint32_t>(tr.program - 1), 0));
}

void midi_tracks_volume_pan_send() {
  for (int32_t t = 0; t < ctx.track_count; ++t) {
    if (!is_midi_track(t)) continue;
    camd::MidiLink* link = track_link(t);
    if (!link) continue;
    const Track& tr = g_project.tracks[t];
    const int64_t volume = fx::clamp(word_load(tr.volume), 0, kVolumeUnity);
    const int64_t pan = fx::clamp(word_load(tr.pan), -kPanRange / 2, kPanRange / 2);
    const uint32_t ch = static_cast<uint32_t>(channel_of(tr));
    const int64_t cc7 = fx::clamp(volume * kMaxNote / kVolumeUnity, 0, kMaxNote);
    const int64_t cc10 = (pan + kPanRange / 2) * kMaxNote / kPanRange;
    midi_put_now(link, msg(kControl | ch, kCcVolume, static_cast<uint32_t>(cc7)));
    midi_put_now(link, msg(kControl | ch, kCcPan, static_cast<uint32_t>(cc10)));
  }
}

void midi_tracks_silence() {
  midi_future_flush();
  struct Pair {
    camd::MidiLink* link;
    uint32_t channel;
  };
  Pair seen[kSilencePairs];
  int32_t seen_count = 0;
  for (int32_t t = 0; t < ctx.track_count; ++t) {
    if (!is_midi_track(t)) continue;
    camd::MidiLink* link = track_link(t);
    if (!link) continue;
    const uint32_t ch = static_cast<uint32_t>(channel_of(g_project.tracks[t]));
    bool known = false;
    for (int32_t i = 0; i < seen_count && !known; ++i) {
      known = seen[i].link == link && seen[i].channel == ch;
    }
    if (known) continue;
    if (seen_count < kSilencePairs) seen[seen_count++] = Pair{link, ch};
    midi_put_now(link, msg(kControl | ch, kCcSustain, 0));
    midi_put_now(link, msg(kPitchBend | ch, 0, kPitchBendCentreMsb));
    midi_put_now(link, msg(kControl | ch, kCcAllSoundOff, 0));
  }
}

void midi_automation_send_at(int64_t frame) {
  const int64_t ticks = frames_ticks(frame);
  const bool allow_pc = word_load(g_live.allow_pc) != 0;
  for (int32_t t = 0; t < ctx.track_count; ++t) {
    if (!is_midi_track(t)) continue;
    const Track& tr = g_project.tracks[t];
    const int32_t lanes = lane_count_of(tr);
    if (lanes == 0) continue;
    camd::MidiLink* link = track_link(t);
    if (!link) continue;
    const uint32_t ch = static_cast<uint32_t>(channel_of(tr));
    for (int32_t l = 0; l < lanes; ++l) {
      const AutomationLane& lane = tr.lanes[l];
      int32_t value = 0;
      if (lane.target >= 0 && lane.target < kTargetControllerCount) {
        if (automation_value_at(&lane, ticks, &value)) {
          midi_put_now(link, msg(kControl | ch, static_cast<uint32_t>(lane.target),
                                 static_cast<uint32_t>(value)));
        }
      } else if (lane.target == kTargetProgram && allow_pc) {
        if (automation_value_at(&lane, ticks, &value)) {
          midi_put_now(link, msg(kProgram | ch, static_cast<uint32_t>(value), 0));
          s.program_word[t] = (value & 0x7F) + 1;
        }
      }
    }
  }
}

// ---- chase ----

namespace {

void chase_notes(int64_t p, bool loop_on, int64_t loop_end, int64_t loop_length) {
  int64_t cut = kNoLoopEnd;
  if (loop_on) {
    cut = p < loop_end ? loop_end : loop_end + loop_length * ((p - loop_end) / loop_length + 1);
  }
  for (const Clip& c : g_project.clip_table) {
    const int32_t t = playing_clip_track(c);
    if (t < 0) continue;
    const Track& tr = g_project.tracks[t];
    if (tr.role == kRoleDrums || channel_of(tr) == kDrumChannel) continue;
    const int64_t start = c.timeline_start;
    const int64_t end = start + static_cast<int64_t>(c.length);
    if (!(start < p && p < end)) continue;
    camd::MidiLink* link = track_link(t);
    if (!link) continue;
    const int64_t origin = start - static_cast<int64_t>(c.content_offset);
    const int64_t position = frames_ticks(p - origin);
    const uint32_t ch = static_cast<uint32_t>(channel_of(tr));
    const MidiClipData* d = c.midi_data;
    for (int32_t i = 0; i < d->note_count && d->notes[i].start <= position; ++i) {
      const MidiNote& n = d->notes[i];
      const int64_t on = ticks_frames(n.start) + origin;
      const int64_t off = ticks_frames(static_cast<int64_t>(n.start) + n.length) + origin;
      if (!(start <= on && on < p && off > p + kChaseMinRemainingFrames)) continue;
      const uint32_t pitch = static_cast<uint32_t>(clamp_note(int64_t{n.pitch} + tr.transpose));
      int64_t off_at = off < end ? off : end;
      if (cut != kNoLoopEnd && cut < off_at) off_at = cut;
      midi_send_at(link, msg(kNoteOn | ch, pitch, n.velocity), p);
      midi_send_at(link, msg(kNoteOff | ch, pitch, 0), off_at);
    }
  }
}

// ---- window content ----

void clip_events(int64_t fa, int64_t fv) {
  const bool notes_on = s.nomidi != 3;
  const bool controllers_on = s.nomidi != 4;
  for (const Clip& c : g_project.clip_table) {
    if (!c.in_use || c.kind != kClipMidi) continue;  // the cheap test first
    const int64_t start = c.timeline_start;
    const int64_t end = start + static_cast<int64_t>(c.length);
    if (start > fv || end - 1 < fa || c.length == 0) continue;
    const int32_t t = playing_clip_track(c);
    if (t < 0) continue;
    Track& tr = g_project.tracks[t];
    const int64_t origin = start - static_cast<int64_t>(c.content_offset);
    const int64_t b = fa > start ? fa : start;
    const int64_t e = fv < end - 1 ? fv : end - 1;
    int64_t lo = 0, hi = 0;
    tick_range(b - origin, e - origin, &lo, &hi);
    const MidiClipData* d = c.midi_data;
    const uint32_t ch = static_cast<uint32_t>(channel_of(tr));
    camd::MidiLink* link = nullptr;
    bool link_tried = false;
    auto out = [&]() {
      if (!link_tried) {
        link = track_link(t);
        link_tried = true;
      }
      return link;
    };
    if (notes_on) {
      for (int32_t i = midi_clip_data_find_note(d, lo); i < d->note_count && d->notes[i].start <= hi;
           ++i) {
        const MidiNote& n = d->notes[i];
        const int64_t frame = ticks_frames(n.start) + origin;
        if (frame < b || frame > e) continue;
        if (!out()) break;
        const uint32_t pitch =
            static_cast<uint32_t>(clamp_note(int64_t{n.pitch} + word_load(tr.transpose)));
        send_folded(link, msg(kNoteOn | ch, pitch, n.velocity), frame);
        if (!s.nometer) meter_set(tr, n.velocity);
        int64_t off = ticks_frames(static_cast<int64_t>(n.start) + n.length) + origin;
        if (off > end) off = end;
        send_folded(link, msg(kNoteOff | ch, pitch, 0), off);
      }
    }
    if (controllers_on && d->controller_count > 0) {
      for (int32_t i = midi_clip_data_find_controller(d, lo);
           i < d->controller_count && d->controllers[i].tick <= hi; ++i) {
        const ControllerEvent& ev = d->controllers[i];
        const int64_t frame = ticks_frames(ev.tick) + origin;
        if (frame < b || frame > e) continue;
        if (!out()) break;
        uint32_t m;
        if (ev.controller == kControllerPitchBend) {
          m = msg(kPitchBend | ch, ev.value & 0x7F, (ev.value >> 7) & 0x7F);
        } else {
          m = msg(kControl | ch, ev.controller, ev.value);
        }
        send_folded(link, m, frame);
      }
    }
  }
}

// One row of a pattern text: "L:steps".
struct PatternRow {
  int32_t voice;  // -1 when the letter names no voice
  const char* steps;
  int32_t length;
};

// Splits the text at '|'; rows without a colon or without steps are left out.
int32_t pattern_rows(const char* text, PatternRow* rows, int32_t capacity) {
  int32_t n = 0;
  const char* p = text;
  while (*p && n < capacity) {
    const char* row = p;
    while (*p && *p != '|') ++p;
    if (p - row >= 3 && row[1] == ':') {
      rows[n++] = PatternRow{drum_voice_from_letter(row[0]), row + 2, static_cast<int32_t>(p - row - 2)};
    }
    if (*p == '|') ++p;
  }
  return n;
}

constexpr int32_t kMaxPatternRows = lim::kDrumVoices * 2;  // far more rows than voices

void drum_patterns(int64_t fa, int64_t fv) {
  int64_t lo = 0, hi = 0;
  tick_range(fa, fv, &lo, &hi);
  int64_t m0 = fx::floor_div(lo, kStepTicks);
  if (m0 < 0) m0 = 0;
  const int64_t m1 = fx::floor_div(hi, kStepTicks);
  if (m1 < m0) return;
  const int64_t off_frames = ticks_frames(kDrumNoteTicks);
  for (int32_t t = 0; t < ctx.track_count; ++t) {
    if (!is_midi_track(t)) continue;
    Track& tr = g_project.tracks[t];
    const RhythmPattern* pattern = live_pattern(tr);
    if (!pattern || !audible(tr)) continue;
    camd::MidiLink* link = track_link(t);
    if (!link) continue;
    PatternRow rows[kMaxPatternRows];
    const int32_t row_count = pattern_rows(pattern->text, rows, kMaxPatternRows);
    const uint32_t mute_mask = word_load(tr.rhythm_mute_mask);
    const uint32_t ch = static_cast<uint32_t>(channel_of(tr));
    for (int64_t m = m0; m <= m1; ++m) {
      const int64_t frame = ticks_frames(m * kStepTicks);
      if (frame < fa || frame > fv) continue;
      for (int32_t r = 0; r < row_count; ++r) {
        const PatternRow& row = rows[r];
        if (row.voice < 0 || (mute_mask >> row.voice) & 1u) continue;
        const char step = row.steps[(m / 2) % row.length];
        const int32_t velocity = rhythm_char_velocity(step);
        if (!((velocity != 0 && m % 2 == 0) || step == 'r')) continue;
        const uint32_t note =
            static_cast<uint32_t>(clamp_note(int64_t{word_load(tr.transpose)} + tr.drum_map[row.voice]));
        send_folded(link, msg(kNoteOn | ch, note, static_cast<uint32_t>(velocity)), frame);
        send_folded(link, msg(kNoteOff | ch, note, 0), frame + off_frames);
        meter_set(tr, velocity);
      }
    }
  }
}

void metronome(int64_t fa, int64_t fv) {
  if (!word_load(g_transport.metronome) || word_load(g_live.met_audio)) return;
  camd::MidiLink* link = midi_metronome_link();
  if (!link) return;
  const int32_t unit = g_project.beat_unit;
  int64_t beat = unit > 0 ? kWholeNoteTicks / unit : kDefaultBeatTicks;
  if (beat < 1) beat = kDefaultBeatTicks;  // a unit finer than a tick counts as a quarter
  const int64_t per_bar = g_project.beats_per_bar > 0 ? g_project.beats_per_bar : kDefaultBeatsPerBar;
  int64_t lo = 0, hi = 0;
  tick_range(fa, fv, &lo, &hi);
  int64_t k0 = fx::floor_div(lo, beat);
  if (k0 < 0) k0 = 0;
  const int64_t k1 = fx::floor_div(hi, beat);
  const int64_t off_frames = ticks_frames(kClickTicks);
  for (int64_t k = k0; k <= k1; ++k) {
    const int64_t frame = ticks_frames(k * beat);
    if (frame < fa || frame > fv) continue;
    const bool accent = k % per_bar == 0;
    const uint32_t note = static_cast<uint32_t>(word_load(accent ? g_live.met_hi : g_live.met_lo));
    const uint32_t velocity = accent ? kClickAccentVelocity : kClickVelocity;
    send_folded(link, msg(kClickOn, note, velocity), frame);
    send_folded(link, msg(kClickOff, note, 0), frame + off_frames);
  }
}

}  // namespace

void midi_automation_window(int64_t first, int64_t last) {
  const bool allow_pc = word_load(g_live.allow_pc) != 0;
  int64_t lo = 0, hi = 0;
  tick_range(first + 1, last, &lo, &hi);
  for (int32_t t = 0; t < ctx.track_count; ++t) {
    if (!is_midi_track(t)) continue;
    const Track& tr = g_project.tracks[t];
    const int32_t lanes = lane_count_of(tr);
    if (lanes == 0 || !audible(tr)) continue;
    camd::MidiLink* link = track_link(t);
    if (!link) continue;
    const uint32_t ch = static_cast<uint32_t>(channel_of(tr));
    for (int32_t l = 0; l < lanes; ++l) {
      const AutomationLane& lane = tr.lanes[l];
      const bool controller = lane.target >= 0 && lane.target < kTargetControllerCount;
      const bool program = lane.target == kTargetProgram && allow_pc;
      if (!controller && !program) continue;
      for (int32_t i = automation_find_index(&lane, lo); i < lane.count && lane.points[i].tick <= hi;
           ++i) {
        const AutomationPoint& pt = lane.points[i];
        const int64_t frame = ticks_frames(pt.tick);
        if (frame <= first || frame > last) continue;
        if (controller) {
          send_folded(link, msg(kControl | ch, static_cast<uint32_t>(lane.target),
                                static_cast<uint32_t>(pt.value)),
                      frame);
        } else {
          const int32_t word = (pt.value & 0x7F) + 1;
          if (word == s.program_word[t]) continue;
          s.program_word[t] = word;
          send_folded(link, msg(kProgram | ch, static_cast<uint32_t>(pt.value), 0), frame);
        }
      }
    }
  }
}

camd::MidiLink* midi_metronome_link() {
  char port[sizeof g_live.met_port] = {};
  std::memcpy(port, g_live.met_port, sizeof port - 1);
  if (port[0]) return midi_port_link(port);
  for (int32_t t = 0; t < ctx.track_count; ++t) {
    if (is_midi_track(t)) return track_link(t);
  }
  return nullptr;
}

// ---- window and loop folding ----

namespace {

struct Loop {
  bool on = false;
  int64_t start = 0;
  int64_t end = 0;
  int64_t length = 0;
  int64_t fold(int64_t f) const {
    return on && f >= end ? start + (f - end) % length : f;
  }
};

Loop latched_loop() {
  Loop l;
  l.start = word_load(g_transport.latched_loop_start);
  l.end = word_load(g_transport.latched_loop_end);
  l.on = word_load(g_transport.latched_loop_on) != 0 && l.end > l.start;
  l.length = l.end - l.start;
  return l;
}

void sub_window(int64_t fa, int64_t fv) {
  if (s.nosend) return;
  if (s.nomidi != 1 && s.nomidi != 2) clip_events(fa, fv);
  drum_patterns(fa, fv);
  metronome(fa, fv);
  midi_automation_window(fa - 1, fv);
}

void playing_window(int64_t now) {
  int64_t horizon = now;
  if (midi_midex_path()) horizon += int64_t{word_load(g_live.midi_ahead)} * kFramesPerMs;
  if (horizon <= s.scheduled) return;
  const int64_t window_end = horizon + kScheduleAheadFrames;
  const Loop loop = latched_loop();
  int64_t a = s.scheduled + 1;
  for (;;) {
    int64_t loop_end = kNoLoopEnd;
    int64_t v = window_end;
    if (loop.on) {
      loop_end = a < loop.end ? loop.end
                              : loop.end + loop.length * ((a - loop.end) / loop.length + 1);
      if (loop_end - 1 < v) v = loop_end - 1;
    }
    const int64_t fv = loop.fold(v);
    s.loop_offset = v - fv;
    s.next_loop_end = loop_end;
    sub_window(loop.fold(a), fv);
    if (v < window_end) {
      s.scheduled = v;
      a = v + 1;
    } else {
      s.scheduled = window_end;
      break;
    }
  }
  s.loop_offset = 0;
  s.next_loop_end = kNoLoopEnd;
}

// ---- start, stop and the transport step ----

void start_step(uint32_t generation, bool from_clock, int64_t given_now) {
  s.last_generation = generation;
  if (midi_midex_path()) {
    midi_midex_batch_clear();
    ztk_request(kZtkReset);
  }
  if (s.was_playing) {
    midi_midex_held_flush();
    midi_tracks_silence();
  } else {
    midi_midex_held_clear();
    midi_future_flush();
  }
  clock_mapping_track_stamp(1);
  clock_mapping_publish();
  // "now" moves to the new start at once: a chased note-off must not be
  // judged against the position of an earlier playback.
  midi_now_set(from_clock ? clock_midi_now_frames() : given_now);
  midi_midex_path_set(!midi_ztk_disabled() && midi_ztk_request_exists() &&
                      ztk_request(kZtkStatus) != 0);

  s.nosend = word_load(test_switches.nosend);
  s.nometer = word_load(test_switches.nometer);
  s.nomidi = word_load(test_switches.nomidi);

  const int64_t p = word_load(g_transport.last_play_start);
  s.scheduled = p - 1;
  for (int32_t t = 0; t < ctx.track_count; ++t) {
    s.program_word[t] = 0;
    midi_track_program_send(t);
  }
  midi_tracks_volume_pan_send();
  midi_automation_send_at(p);
  if (word_load(g_live.chase) && !s.nosend) {
    const Loop loop = latched_loop();
    chase_notes(p, loop.on, loop.end, loop.length);
  }
}

void stop_step() {
  if (midi_midex_path()) {
    midi_midex_batch_clear();
    ztk_request(kZtkReset);
  }
  midi_midex_held_flush();
  midi_tracks_silence();
  midi_tracks_volume_pan_send();
}

void transport_step(bool from_clock, int64_t given_now) {
  context_begin();
  const bool playing = word_load(g_transport.playing) != 0;
  if (playing) {
    const uint32_t generation = word_load_acquire(g_transport.generation);
    if (generation != s.last_generation) start_step(generation, from_clock, given_now);
    clock_mapping_track_stamp(0);
    clock_mapping_publish();
    const int64_t now = from_clock ? clock_midi_now_frames() : given_now;
    midi_now_set(now);
    playing_window(now);
    midi_future_dispatch();
  } else if (s.was_playing) {
    stop_step();
  }
  s.was_playing = playing;
}

}  // namespace

void midi_scheduler_reset() {
  s = Scheduler{};
}

void midi_transport_step() { transport_step(true, 0); }
void midi_transport_step_at(int64_t now) { transport_step(false, now); }

MidiSchedulerView midi_scheduler_view() {
  MidiSchedulerView v{};
  v.last_generation = s.last_generation;
  v.was_playing = s.was_playing;
  v.scheduled = s.scheduled;
  std::memcpy(v.program_word, s.program_word, sizeof v.program_word);
  return v;
}
