// Shared set-up of the MIDI engine tests: a fake E-clock, a clean project,
// transport and settings, the process's services opened on the test thread,
// a receiver on the output clusters "out.0" (port id 0) and "out.1" (1), and
// a record of every midi_send_at call.
//
// Who may call: the MIDI tests, on their own thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/test_switches.h"
#include "core/live_settings.h"
#include "core/transport.h"
#include "midi/midi_process.h"
#include "midi/midi_scheduler.h"
#include "platform/camd/camd.h"
#include "platform/timer/timer.h"
#include "project/automation_lane.h"
#include "project/midi_clip.h"
#include "project/project.h"

namespace miditest {

// Ticks per second of the fake E-clock. Tests turn musical time into ticks with it: half a second,
// one beat at 120 BPM, is 709379 / 2 = 354689 ticks after integer division.
inline constexpr uint32_t kFrequency = 709379;

struct Sent {
  std::string port;
  uint32_t message;
  int64_t time;
  bool operator==(const Sent& o) const {
    return port == o.port && message == o.message && time == o.time;
  }
  // Orders by time, then port, then message, the same fields that == compares, so two sorted
  // records match even when sends at one time came in a different order.
  bool operator<(const Sent& o) const {
    if (time != o.time) return time < o.time;
    if (port != o.port) return port < o.port;
    return message < o.message;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Sent& s) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "{%s %08X @%lld}", s.port.c_str(), s.message,
                static_cast<long long>(s.time));
  return os << buf;
}

// The low byte stays zero because received() reads the port id there and masks it out. msg(0x99,
// 76, 120) gives 0x994C7800.
inline uint32_t msg(uint32_t status, uint32_t d1, uint32_t d2) {
  return status << 24 | (d1 & 0x7F) << 16 | (d2 & 0x7F) << 8;
}

// Nearest frame of a tick, halves away from zero: the time base worked out
// in floating point.
inline int64_t frame_of(int64_t tick, int32_t bpm) {
  // At 120 BPM tick 480 is frame 24000. At 96 BPM one tick is 62.5 frames, so tick 1 gives 63 and
  // tick -1 gives -63.
  return std::llround(static_cast<double>(tick) * 60.0 * 48000.0 / (480.0 * bpm));
}

class MidiFixture : public ::testing::Test {
 protected:
  // Time stands still unless a test adds to this. It starts above the 32-bit range, so a time cut
  // to 32 bits would not match it.
  std::atomic<uint64_t> eclock_{uint64_t{1} << 32};
  std::vector<Sent> sent_;
  camd::MidiNode* rx_ = nullptr;
  LiveSettings saved_live_{};
  // Note data made by clip(). The fixture keeps its own pointers and frees the data in TearDown.
  std::vector<MidiClipData*> datas_;

  static uint64_t fake_now(void* user) { return static_cast<MidiFixture*>(user)->eclock_.load(); }
  static void observe(void* user, camd::MidiLink* link, uint32_t message, int64_t time) {
    static_cast<MidiFixture*>(user)->sent_.push_back(
        Sent{camd::link_cluster_name(link), message, time});
  }

  void SetUp() override {
    // The fake clock goes in before anything is opened, so no service starts on the real one.
    timer::eclock_inject(kFrequency, fake_now, this);
    camd::open_library();
    saved_live_ = g_live;
    std::memset(g_live.met_port, 0, sizeof g_live.met_port);
    g_live.midi_lat = 0;
    g_live.chase = 0;
    g_live.allow_pc = 0;
    g_live.met_audio = 0;
    g_transport = Transport{};
    test_switches = TestSwitches{};
    project_state_zero();
    g_project.tempo_bpm = 120;
    g_project.beats_per_bar = 4;
    g_project.beat_unit = 4;
    rx_ = camd::create_midi("test rx", -1, 8192);
    ASSERT_NE(rx_, nullptr);
    ASSERT_NE(camd::add_midi_link(rx_, camd::LinkType::receiver, "out.0", "rx0", 0), nullptr);
    ASSERT_NE(camd::add_midi_link(rx_, camd::LinkType::receiver, "out.1", "rx1", 1), nullptr);
    ASSERT_TRUE(midi_process_open());
    midi_send_observer_set(observe, this);
  }

  void TearDown() override {
    // The observer goes first because it holds a pointer to this fixture. The clock callback holds
    // one too, but stays until everything that may read the time is closed.
    midi_send_observer_set(nullptr, nullptr);
    midi_process_close();
    camd::delete_midi(rx_);
    for (int t = 0; t < lim::kMaxTracks; ++t) {
      for (AutomationLane& lane : g_project.tracks[t].lanes) automation_clear(&lane);
    }
    for (MidiClipData* d : datas_) midi_clip_data_free(d);
    project_state_zero();
    g_live = saved_live_;
    g_transport = Transport{};
    test_switches = TestSwitches{};
    camd::close_library();
    timer::eclock_inject(0, nullptr, nullptr);
  }

  // A MIDI track at `index` (track_count grows to include it).
  Track& midi_track(int index, const char* port, int channel) {
    Track& t = g_project.tracks[index];
    track_init(&t, kTrackMidi, index + 1, 3);
    std::snprintf(t.midi_port, sizeof t.midi_port, "%s", port);
    t.midi_channel = channel;
    // The count only grows. midi_track(3, ...) on an empty project makes it 4 and leaves tracks 0
    // to 2 as they were.
    if (g_project.track_count < index + 1) g_project.track_count = index + 1;
    return t;
  }

  // Takes the first free slot and gives it new note data. With the table full the test is marked
  // as failed and slot 0 is returned, so that the reference is still valid.
  Clip& clip(int track, uint32_t start, uint32_t length, uint32_t offset) {
    for (Clip& c : g_project.clip_table) {
      if (c.in_use) continue;
      c = Clip{};
      c.in_use = 1;
      c.kind = kClipMidi;
      c.track = track;
      c.timeline_start = start;
      c.length = length;
      c.content_offset = offset;
      c.midi_data = midi_clip_data_create();
      datas_.push_back(c.midi_data);
      return c;
    }
    ADD_FAILURE() << "clip table full";
    return g_project.clip_table[0];
  }

  AutomationLane& lane(Track& t, int32_t target) {
    AutomationLane& l = t.lanes[t.lane_count++];
    l.target = target;
    return l;
  }

  // The play command as the audio engine gives it.
  void play(uint32_t frame, bool loop = false, uint32_t loop_start = 0, uint32_t loop_end = 0) {
    // The start position and the loop are written before playing is set, so the transport is
    // complete once it reads as running. The new generation tells this start from the one before,
    // even without a stop() between them.
    g_transport.last_play_start = frame;
    g_transport.position = frame;
    g_transport.latched_loop_on = loop ? 1 : 0;
    g_transport.latched_loop_start = loop_start;
    g_transport.latched_loop_end = loop_end;
    g_transport.generation += 1;
    g_transport.playing = 1;
  }
  void stop() { g_transport.playing = 0; }

  void pass(int64_t now) { midi_process_pass_at(now); }

  // Messages waiting at the receiver: {port id, message without it}.
  std::vector<std::pair<int, uint32_t>> received() {
    // Reading empties the receiver's queue, so a second call returns only what arrived since the
    // first. Tests also call it just to throw away earlier messages.
    std::vector<std::pair<int, uint32_t>> out;
    camd::MidiMsg m;
    while (camd::get_midi(rx_, &m)) {
      out.emplace_back(static_cast<int>(m.msg & 0xFF), m.msg & 0xFFFFFF00u);
    }
    return out;
  }
  // Messages of the other port are taken from the queue and lost. To check both ports after one
  // pass, call received() once and sort its result.
  std::vector<uint32_t> received_on(int port) {
    std::vector<uint32_t> out;
    for (auto [p, m] : received()) {
      if (p == port) out.push_back(m);
    }
    return out;
  }
};

}  // namespace miditest
