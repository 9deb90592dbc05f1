// The MIDI engine: port table, sending at a time, the future queue, "all
// notes off" and the Midex path (against a stand-in driver) with the
// process's services on the test thread; the command ring, automatic
// note-offs, the wake-up deadline and the start and end of the real process
// with its thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "core/sample_clock.h"
#include "core/shared_word.h"
#include "midi/fake_midi_fixture.h"
#include "midi/fake_ztk.h"
#include "platform/exec/exec.h"

namespace {

using miditest::msg;
using miditest::Sent;

// Adds nothing to MidiFixture; the empty class only gives these tests a suite name of their own.
class Services : public miditest::MidiFixture {};

// ---- port table ----

TEST_F(Services, PortTableNamesTheMidexOutputs) {
  // Only the exact, case-sensitive prefix followed by one digit from 1 to 6, or 8, gives a Midex
  // port, numbered from 0: "Midex.out.6" is 5. Output 7 is left out, and "12" must not pass as a 1
  // with something behind it. A name that gives -1 still gets an ordinary bus link.
  const struct {
    const char* name;
    int32_t midex;
  } cases[] = {
      {"Midex.out.1", 0},  {"Midex.out.6", 5},   {"Midex.out.8", 7},   {"Midex.out.7", -1},
      {"Midex.out.9", -1}, {"Midex.out.0", -1},  {"Midex.out.12", -1}, {"Midex.out.x", -1},
      {"Midex.out.", -1},  {"midex.out.1", -1},  {"out.0", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    camd::MidiLink* link = midi_port_link(c.name);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(midi_port_link(c.name), link);  // found again, not added twice
    // New names are appended, so the entry just opened is the last one. The second lookup above
    // would have moved the count if it had added a duplicate.
    const MidiEngineView v = midi_engine_view();
    EXPECT_STREQ(v.ports[v.port_count - 1].name, c.name);
    EXPECT_EQ(v.ports[v.port_count - 1].midex_port, c.midex);
  }
  EXPECT_EQ(midi_engine_view().port_count, static_cast<int32_t>(std::size(cases)));
  EXPECT_EQ(midi_port_link(""), nullptr);
  EXPECT_EQ(midi_port_link(nullptr), nullptr);
}

TEST_F(Services, PortTableHolds32AndCutsNamesTo47Characters) {
  // 60 characters do not fit the 48-byte slot, which keeps 47 and the closing zero. Asking with
  // just those 47 characters must find the same entry, so long names that share their first 47
  // characters share one link.
  const std::string longer(60, 'p');
  camd::MidiLink* cut = midi_port_link(longer.c_str());
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(midi_port_link(longer.substr(0, 47).c_str()), cut);
  EXPECT_EQ(std::strlen(midi_engine_view().ports[0].name), 47u);
  // Starts at 1 because the cut name already holds entry 0. This puts "port.5" at index 5, which
  // the last check relies on.
  for (int i = 1; i < kMidiPortTable; ++i) {
    ASSERT_NE(midi_port_link(("port." + std::to_string(i)).c_str()), nullptr) << i;
  }
  EXPECT_EQ(midi_port_link("one too many"), nullptr);
  EXPECT_EQ(midi_engine_view().port_count, kMidiPortTable);
  EXPECT_EQ(midi_port_link("port.5"), midi_engine_view().ports[5].link);  // still found
}

// ---- sending at a time ----

TEST_F(Services, SendAtQueuesLaterMessagesAndDispatchesThemWhenDue) {
  camd::MidiLink* o0 = midi_port_link("out.0");
  camd::MidiLink* o1 = midi_port_link("out.1");
  midi_now_set(1000);
  // With now at 1000, a message for frame 1001 waits while one for 1000 goes out: a time equal to
  // now counts as due.
  midi_send_at(o0, msg(0x90, 1, 1), 1001);
  midi_send_at(o0, msg(0x90, 2, 2), 1000);  // due: at once
  midi_send_at(o1, msg(0x90, 3, 3), 1500);
  midi_send_at(o0, msg(0x90, 4, 4), 1001);
  midi_send_at(nullptr, msg(0x90, 5, 5), 2000);  // no link: nothing
  EXPECT_EQ(received(), (std::vector<std::pair<int, uint32_t>>{{0, msg(0x90, 2, 2)}}));
  EXPECT_EQ(midi_engine_view().future_count, 3);
  midi_now_set(1001);
  midi_future_dispatch();
  // Two messages for the same frame leave in the order they were queued. received() gives only
  // what came in since the previous call, so the message sent at once above is not listed again.
  EXPECT_EQ(received(), (std::vector<std::pair<int, uint32_t>>{{0, msg(0x90, 1, 1)}, {0, msg(0x90, 4, 4)}}));
  ASSERT_EQ(midi_engine_view().future_count, 1);
  EXPECT_EQ(midi_engine_view().future[0].time, 1500);
  midi_now_set(1500);
  midi_future_dispatch();
  EXPECT_EQ(received(), (std::vector<std::pair<int, uint32_t>>{{1, msg(0x90, 3, 3)}}));
}

TEST_F(Services, AFullFutureQueueSendsAtOnce) {
  camd::MidiLink* o0 = midi_port_link("out.0");
  midi_now_set(0);
  for (int i = 0; i < kMidiFutureQueue; ++i) midi_send_at(o0, msg(0xB0, 1, i), 100);
  EXPECT_TRUE(received().empty());
  // Message 1025 finds all 1024 places taken. It goes out early, at frame 0 instead of 100, so
  // nothing is lost and the messages already waiting stay in place.
  midi_send_at(o0, msg(0xB0, 2, 2), 100);
  EXPECT_EQ(received(), (std::vector<std::pair<int, uint32_t>>{{0, msg(0xB0, 2, 2)}}));
  EXPECT_EQ(midi_engine_view().future_count, kMidiFutureQueue);
}

TEST_F(Services, AllNotesOffSendsQueuedNoteOffsThenSilencesEveryPortAndChannel) {
  camd::MidiLink* o0 = midi_port_link("out.0");
  camd::MidiLink* o1 = midi_port_link("out.1");
  midi_now_set(0);
  midi_send_at(o0, msg(0x91, 60, 100), 10);
  midi_send_at(o0, msg(0x81, 60, 0), 20);
  midi_send_at(o1, msg(0xB2, 7, 100), 30);
  midi_send_at(o1, msg(0x83, 61, 0), 40);
  midi_all_notes_off();
  // Of the four queued messages only the note-offs 0x81 and 0x83 survive, in queue order; the
  // note-on and the controller change are dropped. Then come the pedal release (controller 64) and
  // all notes off (123) for each of 16 channels, port by port: 2 + 2 * 16 * 2 = 66 messages.
  std::vector<std::pair<int, uint32_t>> expected = {{0, msg(0x81, 60, 0)}, {1, msg(0x83, 61, 0)}};
  for (int port = 0; port < 2; ++port) {
    for (uint32_t ch = 0; ch < 16; ++ch) {
      expected.push_back({port, msg(0xB0 | ch, 64, 0)});
      expected.push_back({port, msg(0xB0 | ch, 123, 0)});
    }
  }
  EXPECT_EQ(received(), expected);
  EXPECT_EQ(midi_engine_view().future_count, 0);
}

// ---- the Midex path ----

class Midex : public miditest::MidiFixture {
 protected:
  camd::MidiNode* midex_rx_ = nullptr;
  // The clock mapping is global, so the anchor set here has to be undone in TearDown or it would
  // leak into later tests.
  SampleClockMapping saved_mapping_{};
  void SetUp() override {
    MidiFixture::SetUp();
    saved_mapping_ = g_clock_mapping;
    midex_rx_ = camd::create_midi("midex rx", -1, 4096);
    camd::add_midi_link(midex_rx_, camd::LinkType::receiver, "Midex.out.2", "rx", 0);
    SampleClockMapping& m = g_clock_mapping;
    m.frequency = miditest::kFrequency;
    // The anchor lies above 2^32 on purpose: 5000000000 is 1 * 2^32 + 705032704, so an event that
    // lost its high word would show up.
    m.base_eclock = 5000000000ull;
    // Frames are kept with 16 fractional bits, hence the shift, done in 64 bits.
    m.base_frame = int64_t{123456} << 16;
    m.rate_correction = 4000000;  // about +0.1 %
  }
  void TearDown() override {
    camd::delete_midi(midex_rx_);
    MidiFixture::TearDown();
    g_clock_mapping = saved_mapping_;
  }
  // Empties the receiver on "Midex.out.2", so each call reports only what came since the last one.
  // Whatever it returns went over the bus and not through the driver.
  std::vector<uint32_t> midex_bus() {
    std::vector<uint32_t> out;
    camd::MidiMsg m;
    while (camd::get_midi(midex_rx_, &m)) out.push_back(m.msg);
    return out;
  }
  // The high word is widened before the shift; shifting a 32-bit value by 32 would be undefined.
  static uint64_t eclock_of(const ZtkEvent& e) { return uint64_t{e.eclock_high} << 32 | e.eclock_low; }
};

TEST_F(Midex, EventsGoToTheDriverInBatchesOf64AtTheirEClock) {
  FakeZtk driver(1, 1);
  camd::MidiLink* m = midi_port_link("Midex.out.2");
  camd::MidiLink* plain = midi_port_link("out.0");
  midi_midex_path_set(true);
  midi_now_set(123000);
  // One message of each kind the length rule has to tell apart. The length counts the status byte,
  // and for system messages the upper half of the status is not enough: 0xF8 has 1 byte, 0xF3 has
  // 2.
  const uint32_t kinds[] = {msg(0x92, 60, 100), msg(0xC2, 5, 0), 0xF8000000u, msg(0xF3, 1, 0)};
  const uint8_t lengths[] = {3, 2, 1, 2};
  // Within a second of the anchor, where the clock's mapping is finest.
  for (int i = 0; i < 64; ++i) midi_send_at(m, kinds[i % 4], 123456 + i * 700);
  midi_send_at(plain, msg(0x90, 1, 1), 200000);  // not a Midex output: queued for the bus
  EXPECT_EQ(midi_engine_view().future_count, 1);
  EXPECT_TRUE(midex_bus().empty());

  // No dispatch was called: the 64th event alone fills the batch and sends it, which leaves the
  // batch empty again.
  const std::vector<FakeZtkRecord> records = driver.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].command, kZtkBatch);
  ASSERT_EQ(records[0].events.size(), 64u);
  EXPECT_EQ(midi_engine_view().batch_count, 0);
  for (int i = 0; i < 64; ++i) {
    const ZtkEvent& e = records[0].events[i];
    const int64_t t = 123456 + i * 700;
    EXPECT_EQ(e.port, 1);
    EXPECT_EQ(e.length, lengths[i % 4]);
    EXPECT_EQ(e.status, kinds[i % 4] >> 24);
    EXPECT_EQ(e.data1, (kinds[i % 4] >> 16) & 0xFF);
    // The sample clock maps the E-clock back to the frame (to the E-clock's
    // resolution, 0.07 frames, and the second order of the correction).
    EXPECT_NEAR(static_cast<double>(clock_eclock_to_frames16(eclock_of(e))) / 65536.0,
                static_cast<double>(t), 0.25)
        << i;
  }
  // Event 0 is for frame 123456, the anchor's own frame, so the rate correction has no distance to
  // act on and the result must be exact.
  EXPECT_EQ(eclock_of(records[0].events[0]), 5000000000ull);  // the anchor itself
}

TEST_F(Midex, FarFramesAndLatencyConvertWithoutOverflow) {
  FakeZtk driver(1, 1);
  camd::MidiLink* m = midi_port_link("Midex.out.8");
  midi_midex_path_set(true);
  // Without a correction the expected E-clock is a plain linear conversion that can be worked out
  // independently below.
  g_clock_mapping.rate_correction = 0;
  g_live.midi_lat = 200;  // MIDI 200 ms later: 9600 frames
  // Frames 2^40 on, about 265 days: 64-bit products with 65536 and the
  // frequency would wrap.
  const int64_t far = int64_t{1} << 40;
  midi_send_at(m, msg(0x90, 1, 1), far);
  midi_future_dispatch();  // sends the partial batch
  const std::vector<ZtkEvent> events = driver.events();
  ASSERT_EQ(events.size(), 1u);
  const long double frames = static_cast<long double>(far + 9600) - 123456.0L;
  const long double expected = 5000000000.0L + frames * miditest::kFrequency / 48000.0L;
  EXPECT_NEAR(static_cast<double>(eclock_of(events[0])), static_cast<double>(expected), 2.0);
  EXPECT_EQ(events[0].port, 7);
}

TEST_F(Midex, NoteOffsAreHeldUntilDueAndFlushedOnRequest) {
  FakeZtk driver(1, 1);
  camd::MidiLink* m = midi_port_link("Midex.out.2");
  midi_midex_path_set(true);
  midi_now_set(1000);
  // A timestamped note-off is with the driver long before it sounds, so the engine keeps a copy
  // that a locate can send over the bus.
  midi_send_at(m, msg(0x82, 60, 0), 1500);
  midi_send_at(m, msg(0x92, 61, 90), 1500);  // note-ons are not held
  midi_send_at(m, msg(0x82, 61, 0), 3000);
  EXPECT_EQ(midi_engine_view().held_count, 2);
  midi_now_set(2000);
  // At frame 2000 the note-off for 1500 has sounded and its copy is dropped; those for 3000 and
  // 4000 remain, which makes 2 again.
  midi_send_at(m, msg(0x82, 62, 0), 4000);  // drops the one already due
  ASSERT_EQ(midi_engine_view().held_count, 2);
  midi_midex_held_flush();
  auto bus = midex_bus();
  // Sorted because the order in which held note-offs are flushed is not part of what is checked.
  std::sort(bus.begin(), bus.end());
  EXPECT_EQ(bus, (std::vector<uint32_t>{msg(0x82, 61, 0), msg(0x82, 62, 0)}));
  EXPECT_EQ(midi_engine_view().held_count, 0);
}

TEST_F(Midex, AFailingBatchTurnsThePathOffAndTheBusTakesOver) {
  FakeZtk driver(1, 0);
  camd::MidiLink* m = midi_port_link("Midex.out.2");
  midi_midex_path_set(true);
  midi_now_set(0);
  for (int i = 0; i < 64; ++i) midi_send_at(m, msg(0x92, 60, 100), 100 + i);
  EXPECT_FALSE(midi_midex_path());
  EXPECT_TRUE(midex_bus().empty());  // the failed batch is discarded
  midi_send_at(m, msg(0x92, 70, 100), 0);
  EXPECT_EQ(midex_bus(), (std::vector<uint32_t>{msg(0x92, 70, 100)}));
}

TEST_F(Midex, ThePlaybackDecidesThePathAtStartAndResetsTheDriver) {
  FakeZtk driver(1, 1);
  g_live.midi_ahead = 20;  // 960 frames further ahead on the Midex path
  Track& t = midi_track(0, "Midex.out.2", 2);
  (void)t;
  Clip& c = clip(0, 0, 1000000, 0);
  // A position unit is 50 frames here: 20 gives frame 1000, and a length of 400 gives 20000 frames
  // more.
  midi_clip_data_add_note(c.midi_data, 20, 400, 60, 100);  // 1000 .. 21000
  play(0);
  pass(0);
  EXPECT_TRUE(midi_midex_path());
  // 20 ms are 960 frames at 48 kHz, so the window reaches frame 1440. The note-on at 1000 is
  // inside it. The note-off at 21000 is far outside, yet it goes in the same batch as its note-on.
  EXPECT_EQ(midi_scheduler_view().scheduled, 960 + 480);
  std::vector<FakeZtkRecord> r = driver.records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].command, kZtkStatus);
  EXPECT_EQ(r[1].command, kZtkBatch);  // the partial batch at the end of the pass
  ASSERT_EQ(r[1].events.size(), 2u);
  EXPECT_EQ(r[1].events[0].status, 0x92);
  EXPECT_EQ(r[1].events[1].status, 0x82);
  EXPECT_EQ(midi_engine_view().held_count, 1);

  // At frame 5000 the note-off for 21000 is still to come. The reset precedes the new status
  // request, and the held copy keeps the note from hanging.
  play(5000);  // locate: reset, the held note-off goes out on the bus
  pass(5000);
  r = driver.records();
  ASSERT_GE(r.size(), 4u);
  EXPECT_EQ(r[2].command, kZtkReset);
  EXPECT_EQ(r[3].command, kZtkStatus);
  const auto bus = midex_bus();
  // Searched for rather than compared as a whole, since a playback start also puts volume and pan
  // on the bus.
  EXPECT_NE(std::find(bus.begin(), bus.end(), msg(0x82, 60, 0)), bus.end());

  stop();
  // The stop reaches the driver with the next pass, so the pass has to run before the records are
  // looked at.
  pass(5100);
  EXPECT_EQ(driver.records().back().command, kZtkReset);
}

TEST_F(Midex, WithoutADriverOrWithBvZtkOffThePathStaysOff) {
  Clip& c = clip(0, 0, 1000000, 0);
  midi_track(0, "Midex.out.2", 2);
  midi_clip_data_add_note(c.midi_data, 10, 400, 60, 100);  // at 500
  EXPECT_EQ(ztk_request(kZtkStatus), 0u);
  play(0);
  pass(0);
  EXPECT_FALSE(midi_midex_path());
  midex_bus();  // the start's volume and pan
  // The note at frame 500 lies between the two passes, so it is due in this one and was not in the
  // batch just thrown away.
  pass(600);
  EXPECT_EQ(midex_bus(), (std::vector<uint32_t>{msg(0x92, 60, 100)}));  // through the bus
  stop();
  pass(700);

  // "BV_ZTK" beginning with O and F turns the path off even with a driver.
  FakeZtk driver(1, 1);
  // The switch is read only at set-up, so the services are closed and opened again while the
  // variable is set; it can be removed straight after.
  midi_process_close();
  setenv("BV_ZTK", "oFf", 1);
  ASSERT_TRUE(midi_process_open());
  unsetenv("BV_ZTK");
  play(0);
  pass(0);
  EXPECT_FALSE(midi_midex_path());
  // With the switch off not even a status request goes to the driver.
  EXPECT_TRUE(driver.records().empty());
}

// ---- the real process ----

class Engine : public ::testing::Test {
 protected:
  // Read by the process's thread while the test thread moves it, hence atomic. It stands still
  // unless advance_ms is called, so due times do not depend on how fast the host runs.
  std::atomic<uint64_t> eclock_{uint64_t{1} << 32};
  camd::MidiNode* rx_ = nullptr;
  LiveSettings saved_live_{};

  static uint64_t fake_now(void* user) { return static_cast<Engine*>(user)->eclock_.load(); }

  void SetUp() override {
    // Set before any engine starts, so the process never sees another clock.
    timer::eclock_inject(miditest::kFrequency, fake_now, this);
    camd::open_library();
    saved_live_ = g_live;
    g_transport = Transport{};
    project_state_zero();
    rx_ = camd::create_midi("engine rx", -1, 8192);
    // The last argument is the port number that comes back in the low byte of a received message;
    // receive and quiet use it to tell the outputs apart.
    camd::add_midi_link(rx_, camd::LinkType::receiver, "out.0", "rx0", 0);
    camd::add_midi_link(rx_, camd::LinkType::receiver, "out.1", "rx1", 1);
  }
  void TearDown() override {
    // The process goes first: it uses the bus and reads the clock through this object. Quitting is
    // harmless when the test has already done so or nothing ran.
    midi_engine_quit();
    exec::alloc_fail_after(-1);
    camd::delete_midi(rx_);
    g_live = saved_live_;
    camd::close_library();
    timer::eclock_inject(0, nullptr, nullptr);
  }

  void advance_ms(uint64_t ms) { eclock_ += ms * miditest::kFrequency / 1000; }

  // Waits (host time) until `count` messages have arrived, or 2 s.
  std::vector<std::pair<int, uint32_t>> receive(size_t count) {
    std::vector<std::pair<int, uint32_t>> out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    camd::MidiMsg m;
    // On a timeout it returns what it has and reports nothing, so callers must check the size or
    // compare the whole list.
    while (out.size() < count && std::chrono::steady_clock::now() < until) {
      if (camd::get_midi(rx_, &m)) {
        out.emplace_back(static_cast<int>(m.msg & 0xFF), m.msg & 0xFFFFFF00u);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return out;
  }
  // What arrives within `ms` (host time).
  std::vector<std::pair<int, uint32_t>> quiet(int ms) {
    // Sleeps first and then drains, so quiet(0) returns just what has already arrived.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    std::vector<std::pair<int, uint32_t>> out;
    camd::MidiMsg m;
    while (camd::get_midi(rx_, &m)) out.emplace_back(static_cast<int>(m.msg & 0xFF), m.msg & 0xFFFFFF00u);
    return out;
  }
  static bool wait_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  static std::vector<std::string> clusters() {
    char names[64][lim::kPortName];
    const int32_t n = midi_clusters_list(&names[0][0], 64);
    // Each 48-byte row becomes one string and ends at its zero.
    return std::vector<std::string>(names, names + n);
  }
};

TEST_F(Engine, StartsRunsAndEndsOnTheBreakSignal) {
  ASSERT_TRUE(midi_engine_start());
  EXPECT_EQ(midi_engine_state(), kMidiStateRunning);
  EXPECT_TRUE(camd_available());
  EXPECT_NE(midi_main_signal_mask(), 0u);
  const auto names = clusters();
  EXPECT_NE(std::find(names.begin(), names.end(), "in.0"), names.end());  // the input link

  midi_send_now("out.0", 0x93, 60 + 128, 100);  // data bytes are masked to 7 bits
  EXPECT_EQ(receive(1), (std::vector<std::pair<int, uint32_t>>{{0, msg(0x93, 60, 100)}}));

  midi_engine_quit();
  EXPECT_EQ(midi_engine_state(), kMidiStateOff);
  EXPECT_FALSE(camd_available());
  EXPECT_EQ(midi_main_signal_mask(), 0u);
  // The end silences every output the process opened.
  std::vector<std::pair<int, uint32_t>> silence;
  // Only out.0 was used, so only it is silenced: 32 messages, none for out.1 although the receiver
  // listens there too.
  for (uint32_t ch = 0; ch < 16; ++ch) {
    silence.push_back({0, msg(0xB0 | ch, 64, 0)});
    silence.push_back({0, msg(0xB0 | ch, 123, 0)});
  }
  EXPECT_EQ(quiet(0), silence);
  const auto after = clusters();
  EXPECT_EQ(std::find(after.begin(), after.end(), "in.0"), after.end());
  midi_send_now("out.0", 0x90, 1, 1);  // dropped: the engine is off
  EXPECT_TRUE(quiet(10).empty());
}

TEST_F(Engine, AFailedSetUpLeavesTheEngineOff) {
  // Makes allocation fail during set-up; -1 turns this off again. The state then stays at failed,
  // not off, until the next quit or start.
  exec::alloc_fail_after(0);
  EXPECT_FALSE(midi_engine_start());
  exec::alloc_fail_after(-1);
  EXPECT_EQ(midi_engine_state(), kMidiStateFailed);
  EXPECT_FALSE(camd_available());
  midi_send_now("out.0", 0x90, 1, 1);
  EXPECT_TRUE(quiet(10).empty());
  midi_engine_quit();
  EXPECT_EQ(midi_main_signal_mask(), 0u);
  // And it starts again afterwards.
  EXPECT_TRUE(midi_engine_start());
}

TEST_F(Engine, TheRingTakes64CommandsAndDropsThe65th) {
  ASSERT_TRUE(midi_engine_start());
  {
    // The process cannot start a pass while the project is held.
    exec::ExclusiveLock hold(g_project.semaphore);
    for (int i = 0; i < 65; ++i) midi_send_now("out.0", 0xB0, 20, i);
  }
  const auto got = receive(64);
  ASSERT_EQ(got.size(), 64u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(got[i].second, msg(0xB0, 20, i));
  midi_send_now("out.0", 0xB0, 21, 0);  // comes next: the 65th never entered the ring
  EXPECT_EQ(receive(1), (std::vector<std::pair<int, uint32_t>>{{0, msg(0xB0, 21, 0)}}));
}

TEST_F(Engine, AnAuditionedNoteEndsAfterItsTime) {
  ASSERT_TRUE(midi_engine_start());
  midi_note_play_for("out.1", 2, 64, 100, 50);
  // The ring entry carries a duration and not a due time, so the note-on has to arrive before the
  // clock is moved; otherwise the 50 ms could start late.
  EXPECT_EQ(receive(1), (std::vector<std::pair<int, uint32_t>>{{1, msg(0x92, 64, 100)}}));
  advance_ms(49);
  EXPECT_TRUE(quiet(30).empty());
  advance_ms(1);
  EXPECT_EQ(receive(1), (std::vector<std::pair<int, uint32_t>>{{1, msg(0x82, 64, 0)}}));
}

TEST_F(Engine, The33rdPendingNoteOffGoesOutAtOnce) {
  ASSERT_TRUE(midi_engine_start());
  for (int i = 0; i < 32; ++i) midi_note_play_for("out.0", 0, i, 100, 10000);
  // Waiting for all 32 note-ons makes sure the table is full before the next note is pushed.
  ASSERT_EQ(receive(32).size(), 32u);
  midi_note_play_for("out.0", 0, 99, 100, 10000);
  EXPECT_EQ(receive(2),
            (std::vector<std::pair<int, uint32_t>>{{0, msg(0x90, 99, 100)}, {0, msg(0x80, 99, 0)}}));
  advance_ms(10000);
  const auto offs = receive(32);
  ASSERT_EQ(offs.size(), 32u);
  for (const auto& o : offs) EXPECT_EQ(o.second >> 24, 0x80u);
}

TEST_F(Engine, AllNotesOffAndInputReopenRequests) {
  ASSERT_TRUE(midi_engine_start());
  // Outputs are opened on first use and only open ones are silenced, so each port needs a message
  // first. Their order here is also the order in the expected list.
  midi_send_now("out.0", 0xC0, 1, 0);
  midi_send_now("out.1", 0xC0, 2, 0);
  ASSERT_EQ(receive(2).size(), 2u);
  midi_all_notes_off_request();
  std::vector<std::pair<int, uint32_t>> expected;
  for (int port = 0; port < 2; ++port) {
    for (uint32_t ch = 0; ch < 16; ++ch) {
      expected.push_back({port, msg(0xB0 | ch, 64, 0)});
      expected.push_back({port, msg(0xB0 | ch, 123, 0)});
    }
  }
  EXPECT_EQ(receive(64), expected);

  std::snprintf(g_live.midi_in, sizeof g_live.midi_in, "%s", "in.test");
  midi_input_reopen_request();
  // The process reopens its input in its own time, so this polls until the new link is there and
  // the old one is gone.
  EXPECT_TRUE(wait_until([] {
    const auto names = clusters();
    return std::find(names.begin(), names.end(), "in.test") != names.end() &&
           std::find(names.begin(), names.end(), "in.0") == names.end();
  }));
}

TEST_F(Engine, TheWakeUpDeadlineSignalsTheMainTaskAndShortensTheTick) {
  ASSERT_TRUE(midi_engine_start());
  EXPECT_EQ(midi_process_period_us(), 5000u);
  word_store(g_transport.playing, int32_t{1});
  EXPECT_EQ(midi_process_period_us(), 250u);
  word_store(g_transport.playing, int32_t{0});
  // Clears a MIDI signal left over from the start, which would otherwise pass for the deadline.
  // The later calls with a mask of 0 change nothing and only read the signals.
  exec::set_signal(0, midi_main_signal_mask());
  clock_wakeup_main_after(20);
  EXPECT_EQ(midi_process_period_us(), 1000u);
  EXPECT_EQ(exec::set_signal(0, 0) & midi_main_signal_mask(), 0u);
  advance_ms(20);
  EXPECT_TRUE(wait_until([] { return (exec::set_signal(0, 0) & midi_main_signal_mask()) != 0; }));
  // Once the deadline has fired nothing is pending, and the period falls back from 1000 to 5000.
  EXPECT_TRUE(wait_until([] { return midi_process_period_us() == 5000u; }));
}

}  // namespace
