// The count-in before a recording and the rhythm window's previews: both run
// on the E-clock in every pass of the MIDI process, because the transport
// stands while they play.
//
// The count-in clicks on the MIDI metronome output and, 2 ms before the
// first beat of the recording, reports "finished" to the main task, which
// then starts playback. The preview plays a rhythm pattern or a build-up on
// a track in a loop, following tempo changes from the last tick it played.
//
// Sections: state; hits; count-in; preview; the pass.
#include <algorithm>
#include <cstring>

#include "core/fixed.h"
#include "core/live_settings.h"
#include "core/shared_word.h"
#include "core/transport.h"
#include "audio/engine.h"
#include "midi/live_input.h"
#include "midi/midi_process.h"
#include "midi/midi_scheduler.h"
#include "music/pattern_library.h"
#include "platform/camd/camd.h"
#include "platform/timer/timer.h"
#include "project/project.h"
#include "project/track_slots.h"

// Below 0 means nothing is chosen. preview_step reads these words afresh in each pass, so a change
// needs no call; a build-up wins over a pattern when both are set.
int32_t preview_track = -1;
int32_t preview_pattern = -1;
int32_t preview_buildup = -1;
int32_t preview_bars = kPreviewBarsDefault;

// ---- state ----

namespace {

constexpr int32_t kPreviewEvents = 3000;
constexpr int32_t kWholeTicks = 1920;
constexpr int32_t kHalfStepTicks = 60;       // the pattern walks 60-tick steps (rolls)
constexpr int64_t kPatternBacklogSteps = 8;  // a stall replays at most this much
constexpr int64_t kBuildUpBacklogTicks = 480;
constexpr int32_t kMinPatternSteps = 16;
constexpr int32_t kMetronomeChannel = 9;     // channel 10
constexpr int32_t kAccentVelocity = 120;
constexpr int32_t kClickVelocity = 90;
constexpr uint32_t kClickOffFraction = 30;   // a click lasts 1/30 s
constexpr uint32_t kHitOffFraction = 25;     // a preview hit lasts 1/25 s
constexpr uint32_t kEndLeadFraction = 500;   // "finished" 2 ms before the beat
constexpr int32_t kDefaultTempo = 120;

// `step` and `next` are E-clock counts. `next` is when the next click is due and, once the last
// click is out, when the recording's first beat falls.
struct CountIn {
  int32_t clicks_left = 0;
  // 1 from the last click until "finished" is reported; a new request waits for it to return to 0.
  int32_t ending = 0;
  int32_t index = 0;
  uint64_t step = 0;
  uint64_t next = 0;
};

struct Preview {
  bool running = false;
  // E-clock time of tick 0, reckoned as if the whole preview had run at `tempo`; a tempo change
  // moves it.
  uint64_t start = 0;
  int64_t last = -1;  // last played tick
  int32_t pattern = -1;
  int32_t buildup = -1;
  int32_t bars = 0;
  int32_t tempo = 0;  // the tempo `start` was reckoned at
  int64_t length = 0;
  BuildUpEvent events[kPreviewEvents] = {};
  int32_t count = 0;
};

CountIn g_countin;
Preview g_preview;

int32_t positive_or(int32_t v, int32_t fallback) { return v > 0 ? v : fallback; }
int32_t tempo_now() { return positive_or(word_load(g_project.tempo_bpm), kDefaultTempo); }

}  // namespace

// ---- hits ----

void midi_preview_hit(Track* track, camd::MidiLink* link, int32_t voice, int32_t velocity) {
  if (!track || voice < 0 || voice >= lim::kDrumVoices) return;
  // Transposition can push a mapped note out of MIDI's range: 120 in the map plus 12 gives 127.
  const int32_t note = std::clamp(word_load(track->transpose) + track->drum_map[voice], 0, 127);
  word_store(track->level_meter, velocity);
  if (track->kind == kTrackInstrument) {
    // A drum machine listens to its ring, not to the track's port.
    instrument_event_queue(track, 0x90, note, velocity);
    audio_engine_wake();
    return;
  }
  if (!link) return;
  const uint32_t channel = static_cast<uint32_t>(word_load(track->midi_channel) & 0x0F);
  const uint32_t key = static_cast<uint32_t>(note) << 16;
  // Status, note and velocity go in the top three bytes: channel 9, note 36, velocity 100 gives
  // 0x99246400.
  camd::put_midi(link, (0x90 | channel) << 24 | key | static_cast<uint32_t>(velocity & 0x7F) << 8);
  midi_auto_note_off_at(link, (0x80 | channel) << 24 | key,
                        timer::eclock_now() + timer::eclock_frequency() / kHitOffFraction);
}

int32_t event_time_compare(const BuildUpEvent* a, const BuildUpEvent* b) {
  return a->tick - b->tick;
}

// ---- count-in ----

namespace {

void countin_step() {
  Transport& t = g_transport;
  CountIn& c = g_countin;
  // Cancel comes first and also wipes a waiting request, so nothing restarts in this pass and no
  // "finished" is reported.
  if (word_load(t.countin_cancel)) {
    word_store(t.countin_cancel, 0);
    word_store(t.countin_running, 0);
    word_store(t.countin_requested, 0);
    c.clicks_left = 0;
    c.ending = 0;
    return;
  }
  const int32_t beats = positive_or(word_load(g_project.beats_per_bar), 4);
  const uint64_t frequency = timer::eclock_frequency();
  const int32_t bars = word_load(t.countin_requested);
  // A request is taken only when idle; one made during a count-in stays in its word until that
  // count-in has ended.
  if (bars > 0 && c.clicks_left == 0 && !c.ending) {
    const int32_t unit = positive_or(word_load(g_project.beat_unit), 4);
    c.index = 0;
    c.clicks_left = bars * beats;
    word_store(t.countin_requested, 0);
    // 240 / (unit * tempo) is the length of one beat in seconds: unit 4 at 120 bpm gives half a
    // second. It is fixed here, so a later tempo change does not alter a running count-in.
    c.step = frequency * 240 / static_cast<uint64_t>(unit * tempo_now());
    c.next = timer::eclock_now();
    word_store(t.countin_running, 1);
  }
  const uint64_t now = timer::eclock_now();
  // Without a metronome link the count goes on silently, so the recording still starts on time.
  while (c.clicks_left > 0 && c.next <= now) {
    if (camd::MidiLink* link = midi_metronome_link()) {
      const bool accent = c.index % beats == 0;
      const uint32_t note =
          static_cast<uint32_t>((accent ? word_load(g_live.met_hi) : word_load(g_live.met_lo)) & 0x7F);
      const uint32_t velocity = accent ? kAccentVelocity : kClickVelocity;
      camd::put_midi(link, (0x90u | kMetronomeChannel) << 24 | note << 16 | velocity << 8);
      midi_auto_note_off_at(link, (0x80u | kMetronomeChannel) << 24 | note << 16,
                            now + frequency / kClickOffFraction);
    }
    --c.clicks_left;
    ++c.index;
    // Counted from the due time, not from `now`, so late passes do not add up to a drift.
    c.next += c.step;
    if (c.clicks_left == 0) c.ending = 1;
  }
  // One 4/4 bar at 120 bpm clicks at 0, 0.5, 1 and 1.5 s; `next` then stands at 2 s and the report
  // goes out from 1.998 s on.
  if (c.ending && now + frequency / kEndLeadFraction >= c.next) {
    c.ending = 0;
    word_store(t.countin_running, 0);
    word_store(t.countin_finished, 1);
    midi_main_signal();
  }
}

// ---- preview ----

int64_t elapsed_ticks(const Preview& p, uint64_t now, int32_t tempo) {
  const uint64_t frequency = timer::eclock_frequency();
  if (frequency == 0) return 0;
  // The product is taken in 128 bits so that a long-running preview cannot overflow it before the
  // division.
  const unsigned __int128 num = static_cast<unsigned __int128>(now - p.start) *
                                static_cast<uint32_t>(tempo) * static_cast<uint32_t>(lim::kTicksPerQuarter);
  return static_cast<int64_t>(static_cast<uint64_t>(num / (frequency * 60)));
}

// The longest row sets the loop, not counting its two leading characters (letter and colon), with
// a minimum of 16 steps. A missing or empty pattern gives one silent whole note.
int64_t pattern_length(const RhythmPattern* r) {
  if (!r || !r->text || !r->text[0]) return kWholeTicks;
  int32_t longest = kMinPatternSteps;
  for (const char* row = r->text; *row;) {
    const char* end = std::strchr(row, '|');
    const int32_t len = static_cast<int32_t>(end ? end - row : static_cast<long>(std::strlen(row)));
    if (len > 2 && longest < len - 2) longest = len - 2;
    if (!end) break;
    row = end + 1;
  }
  return int64_t{kRhythmStepTicks} * longest;
}

void preview_build(Preview& p) {
  p.pattern = word_load(preview_pattern);
  p.buildup = word_load(preview_buildup);
  p.bars = word_load(preview_bars);
  p.count = 0;
  if (const BuildUp* b = p.buildup >= 0 ? buildup_get(p.buildup) : nullptr) {
    p.count = buildup_generate(b, p.bars, p.events, kPreviewEvents);
    if (p.count >= 2) {
      // The binary search in buildup_play needs the events in tick order; the stable sort keeps
      // events on the same tick in the order they were generated.
      std::stable_sort(p.events, p.events + p.count, [](const BuildUpEvent& a, const BuildUpEvent& b) {
        return event_time_compare(&a, &b) < 0;
      });
    }
    const int32_t beats = word_load(g_project.beats_per_bar);
    const int32_t unit = positive_or(word_load(g_project.beat_unit), 4);
    // A 7/8 bar is 7 * 1920 / 8 = 1680 ticks; a beat count that is not positive is taken as 4.
    const int64_t bar = beats > 0 ? int64_t{beats} * kWholeTicks / unit : int64_t{4} * kWholeTicks / unit;
    p.length = bar * p.bars;
  } else if (p.buildup < 0) {
    p.length = pattern_length(rhythm_pattern_get(p.pattern));
  } else {
    // The chosen build-up was not found: length 0 makes preview_step play nothing.
    p.length = 0;
  }
  p.running = true;
}

// A negative voice counts as muted, which also keeps it out of the shift.
bool voice_muted(const Track& t, int32_t voice) {
  return voice < 0 || (word_load(t.rhythm_mute_mask) >> voice & 1u) != 0;
}

void pattern_play(Preview& p, Track& track, camd::MidiLink* link, int64_t t) {
  const RhythmPattern* r = rhythm_pattern_get(p.pattern);
  if (!r || !r->text) return;
  // The last tick is -1 before the first step: floor, so step 0 plays.
  const int64_t first =
      std::max(fx::floor_div(p.last, kHalfStepTicks) + 1, t / kHalfStepTicks - kPatternBacklogSteps);
  for (int64_t s = first; s <= t / kHalfStepTicks; ++s) {
    const int64_t position = s * kHalfStepTicks % p.length;
    for (const char* row = r->text; *row;) {
      const char* end = std::strchr(row, '|');
      const int64_t len = end ? end - row : static_cast<int64_t>(std::strlen(row));
      const int32_t voice = drum_voice_from_letter(row[0]);
      if (len > 2 && row[1] == ':' && !voice_muted(track, voice)) {
        // A row shorter than the loop repeats within it: with 4 cells, step 6 reads cell 2.
        const char c = row[2 + position / kRhythmStepTicks % (len - 2)];
        const int32_t v = rhythm_char_velocity(c);
        // An ordinary cell sounds once, at its start; an 'r' cell sounds at each 60-tick step that
        // falls in it.
        if ((v != 0 && position % kRhythmStepTicks == 0) || c == 'r') {
          midi_preview_hit(&track, link, voice, v);
        }
      }
      if (!end) break;
      row = end + 1;
    }
  }
}

// Plays the ticks after `last` up to `t` in stretches that stop at the loop's end. With length
// 1920, last 1910 and t 1930, the first stretch covers positions 1911 to 1919 and the second 0 to
// 10.
void buildup_play(Preview& p, Track& track, camd::MidiLink* link, int64_t t) {
  int64_t a = std::max(p.last + 1, t - kBuildUpBacklogTicks);
  while (a <= t) {
    const int64_t position = a % p.length;
    const int64_t span = std::min(t - a, p.length - 1 - position);
    const int64_t last = position + span;
    const BuildUpEvent* e = std::lower_bound(
        p.events, p.events + p.count, position,
        [](const BuildUpEvent& ev, int64_t tick) { return ev.tick < tick; });
    for (; e != p.events + p.count && e->tick <= last; ++e) {
      if (!voice_muted(track, e->voice)) midi_preview_hit(&track, link, e->voice, e->velocity);
    }
    a += span + 1;
  }
}

void preview_step() {
  Preview& p = g_preview;
  const int32_t index = word_load(preview_track);
  const bool selected = word_load(preview_pattern) >= 0 || word_load(preview_buildup) >= 0;
  if (word_load(g_transport.playing) || index < 0 || index >= g_project.track_count ||
      index >= lim::kMaxTracks || !selected) {
    // Clearing `running` makes the next start rebuild the events and begin at tick 0.
    p.running = false;
    return;
  }
  Track& track = g_project.tracks[index];
  const uint64_t now = timer::eclock_now();
  const int32_t tempo = tempo_now();
  const bool was_running = p.running;
  if (!was_running) {
    p.start = now;
    p.last = -1;
    p.tempo = tempo;
  }
  // A new selection during play is rebuilt but keeps `start` and `last`, so it enters at the
  // running position instead of at its beginning.
  if (!was_running || p.pattern != word_load(preview_pattern) ||
      p.buildup != word_load(preview_buildup) || p.bars != word_load(preview_bars)) {
    preview_build(p);
  }
  if (tempo != p.tempo) {
    // Go on from the last played tick at the new tempo.
    const uint64_t frequency = timer::eclock_frequency();
    const int64_t done = p.last < 0 ? 0 : p.last;
    // With the last tick two quarters in and a new tempo of 60, `start` becomes 2 s before now.
    // Keeping the old `start` would reckon the time already played at the new tempo and make the
    // position jump.
    p.start = now - static_cast<uint64_t>(done) * frequency * 60 /
                        (static_cast<uint64_t>(tempo) * lim::kTicksPerQuarter);
    p.tempo = tempo;
  }
  if (p.length < 1) return;
  camd::MidiLink* link = midi_port_link(track.midi_port);
  // An instrument track plays through its event queue and needs no link. `last` stays put here, so
  // the backlog limits bound what is played once a link appears.
  if (!link && track.kind != kTrackInstrument) return;
  const int64_t t = elapsed_ticks(p, now, tempo);
  // Several passes can fall within one tick; returning here keeps its hits from sounding twice.
  if (t <= p.last) return;
  if (p.buildup >= 0) {
    buildup_play(p, track, link, t);
  } else {
    pattern_play(p, track, link, t);
  }
  p.last = t;
}

}  // namespace

// ---- the pass ----

void midi_countin_preview_reset() {
  // Drops the clicks still to come; the preview, if still selected, starts over from tick 0 in the
  // next pass.
  g_countin = CountIn{};
  g_preview.running = false;
}

void midi_countin_preview_step() {
  countin_step();
  preview_step();
}

// 0 also when a preview is running but has nothing to play, so check it before dividing by it.
int64_t midi_preview_loop_ticks() { return g_preview.running ? g_preview.length : 0; }

// True from the request on, not just while clicks sound, and for a chosen preview track even
// before its preview runs.
bool midi_countin_preview_fast_tick() {
  return word_load(g_transport.countin_requested) > 0 || word_load(g_transport.countin_running) ||
         g_countin.ending || g_preview.running || word_load(preview_track) >= 0;
}
