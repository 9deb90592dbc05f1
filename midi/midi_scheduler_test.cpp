// The playback scheduler on a fake clock: passes run on the test thread with
// a controlled "now", every midi_send_at call recorded and compared with
// times worked out here from ticks and tempo in floating point; the at-once
// messages of a start, locate and stop read back from the bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <tuple>

#include "core/shared_word.h"
#include "midi/fake_midi_fixture.h"
#include "music/pattern_library.h"
#include "project/automation.h"

// Counts allocations of the test thread while a pass runs (the MIDI process
// must not allocate after its set-up). The replacement pairs malloc with
// free, which the compiler cannot see through once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
thread_local bool t_count_news = false;
std::atomic<long> g_news{0};
}  // namespace

// Every form is replaced, so that each allocation and its release meet the
// same allocator (the sanitizers check that they match).
namespace {
void* counted_alloc(std::size_t n, std::size_t align) {
  if (t_count_news) g_news.fetch_add(1);
  if (n == 0) n = 1;
  if (align <= alignof(std::max_align_t)) return std::malloc(n);
  return std::aligned_alloc(align, (n + align - 1) / align * align);
}
void* counted_or_throw(std::size_t n, std::size_t align) {
  if (void* p = counted_alloc(n, align)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return counted_or_throw(n, 0); }
void* operator new[](std::size_t n) { return counted_or_throw(n, 0); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_or_throw(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_or_throw(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted_alloc(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted_alloc(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using miditest::frame_of;
using miditest::msg;
using miditest::Sent;

// ---- the expected events, worked out independently ----

struct ModelLoop {
  bool on = false;
  int64_t start = 0;
  int64_t end = 0;
};

struct Placement {
  int64_t time;      // linear frame
  int64_t loop_end;  // linear loop end of that pass, -1 without a loop
};

// Where an event at folded frame f plays between the start p and the last
// scheduled frame: once without a loop; inside a loop in the first pass when
// at or after p, and in every later pass when inside the loop.
std::vector<Placement> placements(int64_t f, int64_t p, int64_t last, const ModelLoop& loop) {
  std::vector<Placement> out;
  if (!loop.on) {
    if (f >= p && f <= last) out.push_back({f, -1});
    return out;
  }
  const int64_t length = loop.end - loop.start;
  if (f >= loop.end) return out;
  if (f >= p && f <= last) out.push_back({f, loop.end});
  if (f < loop.start) return out;
  for (int64_t k = 1; f + k * length <= last; ++k) out.push_back({f + k * length, loop.end + k * length});
  return out;
}

int64_t cut(int64_t t, int64_t loop_end) { return loop_end >= 0 && t > loop_end ? loop_end : t; }

struct ModelNote {
  std::string port;
  uint32_t channel;
  int64_t on;   // folded frame
  int64_t off;  // folded frame, already limited to the clip end
  uint32_t pitch;
  uint32_t velocity;
};

void add_note(std::vector<Sent>& out, const ModelNote& n, int64_t p, int64_t last,
              const ModelLoop& loop) {
  for (const Placement& pl : placements(n.on, p, last, loop)) {
    out.push_back({n.port, msg(0x90 | n.channel, n.pitch, n.velocity), pl.time});
    out.push_back({n.port, msg(0x80 | n.channel, n.pitch, 0), cut(n.off + (pl.time - n.on), pl.loop_end)});
  }
}

// Notes of a clip as the user sees them: those whose frame lies on the clip.
void add_clip_notes(std::vector<Sent>& out, const Clip& c, const Track& t, int32_t bpm, int64_t p,
                    int64_t last, const ModelLoop& loop) {
  const int64_t origin = int64_t{c.timeline_start} - c.content_offset;
  const int64_t end = int64_t{c.timeline_start} + c.length;
  for (int32_t i = 0; i < c.midi_data->note_count; ++i) {
    const MidiNote& n = c.midi_data->notes[i];
    const int64_t on = frame_of(n.start, bpm) + origin;
    if (on < c.timeline_start || on >= end) continue;
    const int64_t off = std::min(frame_of(int64_t{n.start} + n.length, bpm) + origin, end);
    const int pitch = std::clamp(n.pitch + t.transpose, 0, 127);
    add_note(out, {t.midi_port, static_cast<uint32_t>(t.midi_channel), on, off,
                   static_cast<uint32_t>(pitch), n.velocity},
             p, last, loop);
  }
  for (int32_t i = 0; i < c.midi_data->controller_count; ++i) {
    const ControllerEvent& ev = c.midi_data->controllers[i];
    const int64_t f = frame_of(ev.tick, bpm) + origin;
    if (f < c.timeline_start || f >= end) continue;
    const uint32_t m = ev.controller == 128
                           ? msg(0xE0 | t.midi_channel, ev.value & 0x7F, ev.value >> 7)
                           : msg(0xB0 | t.midi_channel, ev.controller, ev.value);
    for (const Placement& pl : placements(f, p, last, loop)) out.push_back({t.midi_port, m, pl.time});
  }
}

std::vector<Sent> sorted(std::vector<Sent> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class Scheduler : public miditest::MidiFixture {
 protected:
  // Runs passes from the play start to at least `until`, in uneven steps
  // (one frame, a pass's 12, a late pass, a long stall).
  void run(int64_t from, int64_t until) {
    static constexpr int64_t kSteps[] = {12, 12, 12, 480, 1, 733, 12, 2400, 5, 12};
    int64_t now = from;
    for (size_t i = 0; now < until; ++i) {
      pass(now);
      now += kSteps[i % std::size(kSteps)];
    }
    pass(now);
  }
  int64_t scheduled() { return midi_scheduler_view().scheduled; }
};

// ---- every event at its frame ----

enum class LoopCase { none, loop, degenerate };

class SchedulerEveryEvent : public Scheduler,
                            public ::testing::WithParamInterface<std::tuple<LoopCase, int32_t>> {};

TEST_P(SchedulerEveryEvent, NotesControllersProgramsAndClicksAtTheirFrames) {
  // 137: frames per tick are not whole; 1: the slowest tempo; 30000: a frame
  // spans five ticks. Content is written for 137 and scaled to the tempo.
  const int32_t bpm = std::get<1>(GetParam());
  auto sc = [bpm](int64_t t) { return static_cast<int32_t>(t * bpm / 137); };
  g_project.tempo_bpm = bpm;
  g_project.beats_per_bar = 3;
  g_project.beat_unit = 4;
  g_live.allow_pc = 1;
  g_transport.metronome = 1;

  Track& a = midi_track(0, "out.0", 0);
  a.transpose = 2;
  Track& b = midi_track(1, "out.1", 3);
  Track& muted = midi_track(2, "out.0", 5);
  muted.mute = 1;

  Clip& ca = clip(0, 4000, 400000, 1500);
  for (int i = 0; i < 61; ++i) {
    midi_clip_data_add_note(ca.midi_data, sc(-200 + i * 97), sc(30 + (i * 53) % 700), 40 + i % 40,
                            1 + (i * 7) % 127);
  }
  midi_clip_data_add_note(ca.midi_data, sc(1000), sc(100), 126, 99);  // transposed past 127: clamped
  Clip& cb = clip(1, 50000, 60000, 0);
  for (int i = 0; i < 30; ++i) midi_clip_data_add_note(cb.midi_data, sc(i * 113), sc(200), 60, 100);
  for (int i = 0; i < 40; ++i) {
    midi_clip_data_set_controller(cb.midi_data, 74, sc(i * 61), (i * 37) % 128);
    midi_clip_data_set_controller(cb.midi_data, 128, sc(i * 61 + 30), (i * 977) % 16384);
  }
  Clip& hidden = clip(0, 4000, 400000, 0);
  hidden.take_group = 1;
  hidden.active_take = 0;
  midi_clip_data_add_note(hidden.midi_data, 960, 100, 10, 10);
  Clip& cm = clip(2, 0, 400000, 0);
  midi_clip_data_add_note(cm.midi_data, 960, 100, 11, 10);

  AutomationLane& program = lane(a, kTargetProgram);
  const int32_t program_points[][2] = {{0, 5}, {sc(900), 7}, {sc(1800), 7}, {sc(2700), 9}, {sc(3600), 5}};
  for (auto [tick, value] : program_points) automation_set_point(&program, tick, value);
  AutomationLane& cc = lane(b, 11);
  const int32_t cc_points[][2] = {{sc(100), 10}, {sc(1000), 20}, {sc(2222), 127}};
  for (auto [tick, value] : cc_points) automation_set_point(&cc, tick, value);

  const int64_t p = 20000;
  ModelLoop loop;
  switch (std::get<0>(GetParam())) {
    case LoopCase::none: play(p); break;
    case LoopCase::loop:
      play(p, true, 30000, 130000);
      loop = {true, 30000, 130000};
      break;
    case LoopCase::degenerate: play(p, true, 130000, 30000); break;  // end not above start
  }
  run(p, 380000);
  const int64_t last = scheduled();
  ASSERT_GE(last, 380000);

  std::vector<Sent> expected;
  add_clip_notes(expected, ca, a, bpm, p, last, loop);
  add_clip_notes(expected, cb, b, bpm, p, last, loop);
  // Metronome on the first MIDI track's output, channel 10, 3/4.
  for (int64_t k = 0; frame_of(k * 480, bpm) <= 400000; ++k) {
    const uint32_t note = static_cast<uint32_t>(k % 3 == 0 ? g_live.met_hi : g_live.met_lo);
    add_note(expected, {"out.0", 9, frame_of(k * 480, bpm), frame_of(k * 480, bpm) + frame_of(60, bpm),
                        note, k % 3 == 0 ? 120u : 90u},
             p, last, loop);
  }
  for (auto [tick, value] : cc_points) {
    for (const Placement& pl : placements(frame_of(tick, bpm), p, last, loop)) {
      expected.push_back({"out.1", msg(0xB3, 11, static_cast<uint32_t>(value)), pl.time});
    }
  }
  // Program changes in time order, each only when it changes the program.
  std::vector<std::pair<int64_t, int32_t>> changes;
  for (auto [tick, value] : program_points) {
    for (const Placement& pl : placements(frame_of(tick, bpm), p, last, loop)) {
      changes.push_back({pl.time, value});
    }
  }
  std::sort(changes.begin(), changes.end());
  // The value holding at the start is sent at once.
  const int64_t start_tick = static_cast<int64_t>(std::floor(p * bpm / 6000.0));
  int32_t word = program_points[0][1] + 1;
  for (auto [tick, value] : program_points) {
    if (tick <= start_tick) word = value + 1;
  }
  for (auto [time, value] : changes) {
    if (value + 1 == word) continue;
    word = value + 1;
    expected.push_back({"out.0", msg(0xC0, static_cast<uint32_t>(value), 0), time});
  }

  ASSERT_GT(expected.size(), bpm == 1 ? 4u : 200u);
  EXPECT_EQ(sorted(sent_), sorted(expected));
  EXPECT_EQ(midi_scheduler_view().program_word[0], word);
}

INSTANTIATE_TEST_SUITE_P(LoopsAndTempos, SchedulerEveryEvent,
                         ::testing::Combine(::testing::Values(LoopCase::none, LoopCase::loop,
                                                              LoopCase::degenerate),
                                            ::testing::Values(137, 1, 30000)));

TEST_F(Scheduler, WhereAFrameSpansTicksEveryNoteIsSentOnce) {
  // At 30000 bpm a frame holds five ticks, and a note two ticks before a
  // frame's first whole tick rounds into that frame: a window that begins
  // there must still find it.
  const int32_t bpm = 30000;
  g_project.tempo_bpm = bpm;
  Track& t = midi_track(0, "out.0", 0);
  Clip& c = clip(0, 100, 100000, 0);
  for (int tick = 0; tick < 4000; ++tick) midi_clip_data_add_note(c.midi_data, tick, 7, 60 + tick % 5, 100);
  play(100);
  run(100, 1200);
  std::vector<Sent> expected;
  add_clip_notes(expected, c, t, bpm, 100, scheduled(), ModelLoop{});
  ASSERT_EQ(expected.size(), 2u * 4000);
  EXPECT_EQ(sorted(sent_), sorted(expected));
}

TEST_F(Scheduler, LoopEndCutsNoteOffsAndTheLastFrameBeforeItPlaysBeforeTheWrap) {
  g_project.tempo_bpm = 120;  // 50 frames per tick
  midi_track(0, "out.0", 0);
  Clip& c = clip(0, 0, 1000000, 0);
  midi_clip_data_add_note(c.midi_data, 750, 100, 60, 100);  // frames 37500 .. 42500
  midi_clip_data_add_note(c.midi_data, 800, 2, 61, 100);    // frame 40000 .. 40100
  midi_clip_data_add_note(c.midi_data, 0, 10, 62, 100);     // frame 0, before the loop
  midi_clip_data_add_note(c.midi_data, 400, 10, 63, 100);   // frame 20000, the loop start
  play(30000, true, 20000, 40001);  // the last frame inside is 40000
  run(30000, 40001 + 5000);
  auto count = [&](uint32_t m, int64_t t) {
    return std::count(sent_.begin(), sent_.end(), Sent{"out.0", m, t});
  };
  EXPECT_EQ(count(msg(0x90, 60, 100), 37500), 1);
  EXPECT_EQ(count(msg(0x80, 60, 0), 40001), 1);  // cut to the loop end
  EXPECT_EQ(count(msg(0x90, 61, 100), 40000), 1);  // before the wrap
  EXPECT_EQ(count(msg(0x80, 61, 0), 40001), 1);
  EXPECT_EQ(count(msg(0x90, 63, 100), 40001), 1);  // the loop start, after the wrap
  for (const Sent& s : sent_) EXPECT_NE(s.message, msg(0x90, 62, 100)) << "before the loop";
  // At the wrap the note-offs come before the note-on of the loop start.
  auto at = [&](const Sent& s) { return std::find(sent_.begin(), sent_.end(), s) - sent_.begin(); };
  EXPECT_LT(at({"out.0", msg(0x80, 61, 0), 40001}), at({"out.0", msg(0x90, 63, 100), 40001}));
}

// ---- window edges ----

struct EdgeCase {
  uint32_t play_from;
  int64_t first_now;
};

class SchedulerWindowEdge : public Scheduler, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(SchedulerWindowEdge, ANoteAtAWindowsFirstFrameIsSentOnce) {
  g_project.tempo_bpm = 120;
  midi_track(0, "out.0", 0);
  Clip& c = clip(0, 0, 100000, 0);
  midi_clip_data_add_note(c.midi_data, 20, 10, 60, 100);  // frame 1000 exactly
  const int64_t now = GetParam().first_now;
  play(GetParam().play_from);
  pass(now);
  ASSERT_EQ(scheduled(), now + 480);
  pass(now + 100);  // not past the window: nothing to do
  ASSERT_EQ(scheduled(), now + 480);
  pass(now + 492);  // the next window starts one frame after the first
  ASSERT_EQ(scheduled(), now + 972);
  pass(now + 1500);
  const auto ons = std::count(sent_.begin(), sent_.end(), Sent{"out.0", msg(0x90, 60, 100), 1000});
  EXPECT_EQ(ons, 1);
  EXPECT_EQ(sent_.size(), 2u);
}

// The note is the second window's first frame, the first window's last
// frame, and the play start.
INSTANTIATE_TEST_SUITE_P(Edges, SchedulerWindowEdge,
                         ::testing::Values(EdgeCase{0, 519}, EdgeCase{0, 520}, EdgeCase{1000, 1000}));

// ---- start, chase, locate and stop ----

TEST_F(Scheduler, ChaseAtAStartInsideHeldNotes) {
  g_project.tempo_bpm = 120;
  g_live.chase = 1;
  midi_track(0, "out.0", 0);
  Track& drums_channel = midi_track(1, "out.0", 9);
  Track& drums_role = midi_track(2, "out.1", 4);
  drums_role.role = 1;
  (void)drums_channel;
  Clip& c = clip(0, 1000, 100000, 0);
  MidiClipData* d = c.midi_data;
  midi_clip_data_add_note(d, 0, 240, 60, 100);      // 1000 .. 13000: chased
  midi_clip_data_add_note(d, 0, 100, 61, 100);      // ends at the start: not chased
  midi_clip_data_add_note(d, 60, 111, 62, 90);      // 4000 .. 9550: chased
  midi_clip_data_add_note(d, 80, 29, 63, 100);      // ends 450 frames after the start: not chased
  midi_clip_data_add_note(d, 20, 100000, 64, 80);   // past the clip end and the loop end
  midi_clip_data_add_note(d, 100, 110, 65, 100);    // starts at the start: the window sends it
  Clip& early = clip(0, 5000, 100000, 7000);         // its tick 0 lies before the clip
  midi_clip_data_add_note(early.midi_data, 0, 2000, 66, 100);
  midi_clip_data_add_note(clip(1, 0, 100000, 0).midi_data, 0, 9600, 67, 100);
  midi_clip_data_add_note(clip(2, 0, 100000, 0).midi_data, 0, 9600, 68, 100);

  const int64_t p = 6000;
  play(p, true, 0, 50000);
  pass(p);
  const std::vector<Sent> expected = {
      {"out.0", msg(0x90, 60, 100), p}, {"out.0", msg(0x80, 60, 0), 13000},
      {"out.0", msg(0x90, 62, 90), p},  {"out.0", msg(0x80, 62, 0), 9550},
      {"out.0", msg(0x90, 64, 80), p},  {"out.0", msg(0x80, 64, 0), 50000},
      {"out.0", msg(0x90, 65, 100), p}, {"out.0", msg(0x80, 65, 0), 11500},
  };
  EXPECT_EQ(sorted(sent_), sorted(expected));

  // Without "chase" only the note at the start sounds.
  stop();
  pass(p + 100);
  sent_.clear();
  g_live.chase = 0;
  play(p, true, 0, 50000);
  pass(p);
  EXPECT_EQ(sorted(sent_), sorted({expected[6], expected[7]}));
}

TEST_F(Scheduler, ANoteNearThePlayStartIsChasedOrPlayedExactlyOnce) {
  g_live.chase = 1;
  midi_track(0, "out.0", 0);
  for (int32_t bpm : {20, 120, 300}) {
    g_project.tempo_bpm = bpm;
    Clip& c = clip(0, 1000, 4000000, 0);
    constexpr int32_t kTick = 40;
    constexpr int32_t kLength = 100;  // longer than one tick plus 480 frames at every tempo here
    midi_clip_data_add_note(c.midi_data, kTick, kLength, 70, 100);
    const int64_t on = ticks_to_frames(kTick, bpm) + 1000;
    const int64_t per_tick = ticks_to_frames(kTick + 1, bpm) - ticks_to_frames(kTick, bpm);
    for (int64_t p = on - per_tick; p <= on + per_tick; ++p) {
      SCOPED_TRACE(testing::Message() << bpm << " BPM, play at " << p << ", note at " << on);
      sent_.clear();
      play(static_cast<uint32_t>(p));
      run(p, p + 2000);
      int32_t ons = 0;
      for (const Sent& m : sent_) {
        if (m.message != msg(0x90, 70, 100)) continue;
        ++ons;
        EXPECT_EQ(m.time, on > p ? on : p);
      }
      EXPECT_EQ(ons, 1);
      stop();
      pass(p + 2100);
    }
    c.in_use = 0;  // the fixture frees its data
  }
}

struct StartCase {
  int32_t allow_pc;
  std::vector<std::pair<int, uint32_t>> bus;
};

class SchedulerStart : public Scheduler, public ::testing::WithParamInterface<StartCase> {};

TEST_P(SchedulerStart, ProgramsBanksVolumePanAndAutomationGoOutAtOnce) {
  g_live.allow_pc = GetParam().allow_pc;
  Track& t0 = midi_track(0, "out.0", 0);
  t0.program = 5 + 1;
  t0.bank_msb = 2 + 1;
  t0.bank_lsb = 7 + 1;
  t0.volume = 800;
  t0.pan = -100;
  AutomationLane& brightness = lane(t0, 74);
  automation_set_point(&brightness, 0, 30);
  automation_set_point(&brightness, 4800, 90);
  lane(t0, 1);  // no points: nothing to send
  AutomationLane& program = lane(t0, kTargetProgram);
  automation_set_point(&program, 0, 11);
  automation_set_point(&program, 9600, 12);
  Track& t1 = midi_track(1, "out.1", 2);
  t1.program = 20 + 1;
  t1.volume = 1000;
  t1.pan = 0;
  track_init(&g_project.tracks[2], kTrackAudio, 3, 0);
  Track& t3 = midi_track(3, "out.0", 5);
  t3.volume = 0;
  t3.pan = 100;

  play(48000);  // tick 960
  pass(48000);
  EXPECT_EQ(received(), GetParam().bus);
  EXPECT_EQ(midi_scheduler_view().program_word[0], GetParam().allow_pc ? 12 : 0);
  EXPECT_TRUE(sent_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    AllowPc, SchedulerStart,
    ::testing::Values(
        StartCase{1,
                  {{0, msg(0xB0, 0, 2)}, {0, msg(0xB0, 32, 7)}, {0, msg(0xC0, 5, 0)},
                   {1, msg(0xC2, 20, 0)},
                   {0, msg(0xB0, 7, 101)}, {0, msg(0xB0, 10, 0)},
                   {1, msg(0xB2, 7, 127)}, {1, msg(0xB2, 10, 63)},
                   {0, msg(0xB5, 7, 0)}, {0, msg(0xB5, 10, 127)},
                   {0, msg(0xB0, 74, 30)}, {0, msg(0xC0, 11, 0)}}},
        StartCase{0,
                  {{0, msg(0xB0, 7, 101)}, {0, msg(0xB0, 10, 0)},
                   {1, msg(0xB2, 7, 127)}, {1, msg(0xB2, 10, 63)},
                   {0, msg(0xB5, 7, 0)}, {0, msg(0xB5, 10, 127)},
                   {0, msg(0xB0, 74, 30)}}}));

TEST_F(Scheduler, LocateSilencesEachOutputChannelOnceAndStopSendsVolumesAgain) {
  g_project.tempo_bpm = 120;
  midi_track(0, "out.0", 0);
  midi_track(1, "out.1", 2);
  midi_track(2, "out.0", 0);  // the same output and channel as track 0
  Clip& c = clip(0, 0, 1000000, 0);
  midi_clip_data_add_note(c.midi_data, 10, 500, 60, 100);  // 500 .. 25500
  midi_clip_data_add_note(c.midi_data, 20, 3, 61, 100);    // at 1000
  play(0);
  pass(0);  // schedules up to 480
  pass(12);  // up to 492: nothing due yet
  pass(600);  // note 60 on at 500 out now; 61 and both note-offs queued
  received();

  play(10000);  // a locate while playing
  pass(10000);
  const std::vector<std::pair<int, uint32_t>> silence = {
      {0, msg(0x80, 60, 0)}, {0, msg(0x80, 61, 0)},  // queued note-offs go out, the note-on is dropped
      {0, msg(0xB0, 64, 0)}, {0, msg(0xE0, 0, 0x40)}, {0, msg(0xB0, 123, 0)},
      {1, msg(0xB2, 64, 0)}, {1, msg(0xE2, 0, 0x40)}, {1, msg(0xB2, 123, 0)},
  };
  const std::vector<std::pair<int, uint32_t>> volumes = {
      {0, msg(0xB0, 7, 101)}, {0, msg(0xB0, 10, 63)}, {1, msg(0xB2, 7, 101)},
      {1, msg(0xB2, 10, 63)}, {0, msg(0xB0, 7, 101)}, {0, msg(0xB0, 10, 63)},
  };
  std::vector<std::pair<int, uint32_t>> expected = silence;
  expected.insert(expected.end(), volumes.begin(), volumes.end());
  EXPECT_EQ(received(), expected);

  stop();
  pass(10100);
  expected.assign(silence.begin() + 2, silence.end());
  expected.insert(expected.end(), volumes.begin(), volumes.end());
  EXPECT_EQ(received(), expected);
  EXPECT_EQ(midi_engine_view().future_count, 0);
  pass(10200);  // stopped: nothing more
  EXPECT_TRUE(received().empty());
}

TEST_F(Scheduler, MetronomeFollowsItsSettings) {
  g_project.tempo_bpm = 120;
  g_transport.metronome = 1;
  struct Case {
    int32_t met_audio;
    const char* met_port;
    bool midi_track;
    const char* expect_port;  // null: no clicks
  };
  const Case cases[] = {
      {0, "", true, "out.0"},
      {0, "out.1", true, "out.1"},
      {1, "", true, nullptr},
      {0, "", false, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.met_port);
    g_live.met_audio = k.met_audio;
    std::snprintf(g_live.met_port, sizeof g_live.met_port, "%s", k.met_port);
    project_state_zero();
    g_project.tempo_bpm = 120;
    if (k.midi_track) midi_track(0, "out.0", 3);
    sent_.clear();
    play(0);
    pass(0);
    pass(24500);  // through the second beat (frame 24000)
    stop();
    pass(24600);
    if (!k.expect_port) {
      EXPECT_TRUE(sent_.empty());
      continue;
    }
    const std::vector<Sent> clicks = {
        {k.expect_port, msg(0x99, g_live.met_hi, 120), 0},
        {k.expect_port, msg(0x89, g_live.met_hi, 0), 3000},
        {k.expect_port, msg(0x99, g_live.met_lo, 90), 24000},
        {k.expect_port, msg(0x89, g_live.met_lo, 0), 27000},
    };
    EXPECT_EQ(sorted(sent_), sorted(clicks));
  }
}

// ---- drum patterns ----

TEST_F(Scheduler, LiveRhythmPatternPlaysItsStepsAndNoneOfTheClips) {
  const int32_t bpm = 125;
  g_project.tempo_bpm = bpm;
  int32_t index = -1;
  for (int32_t i = 0; i < rhythm_pattern_count() && index < 0; ++i) {
    if (std::strchr(rhythm_pattern_get(i)->text, 'r')) index = i;
  }
  ASSERT_GE(index, 0) << "a pattern with a roll";
  Track& t = midi_track(0, "out.1", 9);
  t.live_rhythm_pattern = index;
  t.transpose = -1;
  const int32_t muted_voice = drum_voice_from_letter(rhythm_pattern_get(index)->text[0]);
  t.rhythm_mute_mask = 1u << muted_voice;
  midi_clip_data_add_note(clip(0, 0, 1000000, 0).midi_data, 0, 100, 60, 100);

  play(0);
  run(0, 100000);
  const int64_t last = scheduled();

  // Rows "L:steps" split at '|'; a character covers two 32nd-note steps; a
  // roll plays on both.
  std::vector<Sent> expected;
  std::string text = rhythm_pattern_get(index)->text;
  std::vector<std::string> rows;
  for (size_t at = 0; at <= text.size();) {
    const size_t bar = std::min(text.find('|', at), text.size());
    if (bar > at + 2) rows.push_back(text.substr(at, bar - at));
    at = bar + 1;
  }
  for (int64_t m = 0; frame_of(m * 60, bpm) <= last; ++m) {
    const int64_t f = frame_of(m * 60, bpm);
    for (const std::string& row : rows) {
      const int32_t voice = drum_voice_from_letter(row[0]);
      if (voice < 0 || voice == muted_voice) continue;
      const std::string steps = row.substr(2);
      const char ch = steps[(m / 2) % steps.size()];
      const int32_t v = rhythm_char_velocity(ch);
      if (!((v && m % 2 == 0) || ch == 'r')) continue;
      const uint32_t note = static_cast<uint32_t>(std::clamp(t.drum_map[voice] - 1, 0, 127));
      expected.push_back({"out.1", msg(0x99, note, static_cast<uint32_t>(v)), f});
      expected.push_back({"out.1", msg(0x89, note, 0), f + frame_of(50, bpm)});
    }
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(sorted(sent_), sorted(expected));
  EXPECT_GT(word_load(t.level_meter), 0);
}

// ---- test switches ----

TEST_F(Scheduler, TestSwitchesSilenceWhatTheySay) {
  g_project.tempo_bpm = 120;
  g_live.chase = 1;
  Track& t = midi_track(0, "out.0", 0);
  Clip& c = clip(0, 0, 1000000, 0);
  midi_clip_data_add_note(c.midi_data, 0, 4000, 50, 100);  // held at the start: chased
  midi_clip_data_add_note(c.midi_data, 100, 10, 60, 77);  // frame 5000
  midi_clip_data_set_controller(c.midi_data, 1, 100, 9);
  AutomationLane& l = lane(t, 2);
  automation_set_point(&l, 0, 1);
  automation_set_point(&l, 100, 5);
  struct Case {
    int32_t nosend, nomidi, nometer;
    bool chase, notes, controllers, lane;
    int32_t meter;
  };
  const Case cases[] = {
      {0, 0, 0, true, true, true, true, 77},   {1, 0, 0, false, false, false, false, 0},
      {0, 1, 0, true, false, false, true, 0},  {0, 2, 0, true, false, false, true, 0},
      {0, 3, 0, true, false, true, true, 0},   {0, 4, 0, true, true, false, true, 77},
      {0, 5, 0, true, true, true, true, 77},   {0, 0, 1, true, true, true, true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.nosend << k.nomidi << k.nometer);
    test_switches = TestSwitches{0, 0, k.nomidi, k.nosend, k.nometer};
    word_store(t.level_meter, 0);
    sent_.clear();
    play(100);
    pass(100);
    pass(6000);
    stop();
    pass(6100);
    auto has = [&](uint32_t m) {
      return std::any_of(sent_.begin(), sent_.end(), [&](const Sent& s) { return s.message == m; });
    };
    EXPECT_EQ(has(msg(0x90, 50, 100)), k.chase);
    EXPECT_EQ(has(msg(0x90, 60, 77)), k.notes);
    EXPECT_EQ(has(msg(0xB0, 1, 9)), k.controllers);
    EXPECT_EQ(has(msg(0xB0, 2, 5)), k.lane);
    EXPECT_EQ(word_load(t.level_meter), k.meter);
    // The start's automation value goes out at once whatever the switches.
    const auto bus = received_on(0);
    EXPECT_NE(std::find(bus.begin(), bus.end(), msg(0xB0, 2, 1)), bus.end());
  }
}

// ---- real time ----

TEST_F(Scheduler, PassesAllocateNothing) {
  g_project.tempo_bpm = 133;
  g_live.allow_pc = 1;
  g_live.chase = 1;
  g_transport.metronome = 1;
  for (int t = 0; t < 8; ++t) {
    Track& tr = midi_track(t, t % 2 ? "out.1" : "out.0", t);
    AutomationLane& l = lane(tr, 7);
    for (int i = 0; i < 50; ++i) automation_set_point(&l, i * 100, i);
    Clip& c = clip(t, 0, 2000000, 0);
    for (int i = 0; i < 500; ++i) midi_clip_data_add_note(c.midi_data, i * 50, 300, 40 + t, 90);
  }
  g_project.tracks[7].live_rhythm_pattern = 0;
  midi_send_observer_set(nullptr, nullptr);
  t_count_news = true;
  play(1000, true, 0, 200000);
  for (int64_t now = 1000; now < 600000; now += 12) pass(now);
  play(5000);  // a locate
  for (int64_t now = 5000; now < 20000; now += 12) pass(now);
  stop();
  pass(20000);
  t_count_news = false;
  EXPECT_EQ(g_news.load(), 0);
  received();
}

}  // namespace
