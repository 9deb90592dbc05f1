// The track operations that drive the engines: the default MIDI port, note
// audition on instrument and MIDI tracks, and the instrument panic.
#include "midi/track_engine_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "instruments/instrument.h"
#include "midi/midi_process.h"
#include "platform/camd/camd.h"
#include "platform/timer/timer.h"
#include "project/fake_project_fixture.h"
#include "project/track_ops.h"

namespace {

using namespace projtest;

// Runs note_audition, instrument_tracks_silence and midi_default_out_port_pick against the global
// project and checks where their output lands. Instrument cases read the slot's ring directly,
// where write_index tells how many words were queued. MIDI cases need a clock injected and the
// camd library open before the engine starts, and read the result from a receiver node or the
// refreshed port list. Port name, clock and engine are global, so cases that change them put them
// back.
class TrackOps : public ProjectTest {};

TEST_F(TrackOps, DeletingAnInstrumentTrackForgetsItsAudition) {
  const int32_t t = track_create(kTrackInstrument, 1, 3);
  note_audition(t, 64, 90, 100);
  EXPECT_EQ(audition_note.note, 64);
  // An entry left behind would make the next note_audition queue a note-off for 64 on whichever
  // track then has this index, since it checks only that the index is below track_count.
  track_delete(t);
  EXPECT_EQ(audition_note.note, -1);
}

TEST_F(TrackOps, AuditionOnAnInstrumentTrack) {
  const int32_t t = track_create(kTrackInstrument, 1, 3);
  const int32_t u = track_create(kTrackInstrument, 1, 3);
  InstrumentSlot* st = g_project.tracks[t].instrument_slot;
  InstrumentSlot* su = g_project.tracks[u].instrument_slot;
  ASSERT_TRUE(st && su);
  note_audition(t, 60, 0, 200);
  ASSERT_EQ(st->write_index, 1u);
  EXPECT_EQ(st->ring[0], instrument_midi_word(0x90, 60, 100));  // velocity 0 sounds as 100
  EXPECT_EQ(audition_note.note, 60);
  EXPECT_EQ(audition_note.track, t);

  // The note-off goes to the track remembered in audition_note, not to the one now played: t's
  // ring grows to two words while u's holds only its own note-on.
  note_audition(u, 62, 80, 200);
  ASSERT_EQ(st->write_index, 2u);
  EXPECT_EQ(st->ring[1], instrument_midi_word(0x80, 60, 0));  // the held note ends first
  ASSERT_EQ(su->write_index, 1u);
  EXPECT_EQ(su->ring[0], instrument_midi_word(0x90, 62, 80));
  EXPECT_EQ(audition_note.track, u);
}

TEST_F(TrackOps, PanicSilencesEveryInstrumentTrack) {
  const int32_t t = track_create(kTrackInstrument, 1, 3);
  const int32_t u = track_create(kTrackInstrument, 1, 3);
  instrument_slot_set_pattern_play(g_project.tracks[t].instrument_slot, 1);
  // Track u never started its pattern but must get the message too. One word in each ring also
  // shows that switching the pattern on or off queues nothing there.
  instrument_tracks_silence();
  for (int32_t i : {t, u}) {
    const InstrumentSlot* s = g_project.tracks[i].instrument_slot;
    EXPECT_EQ(s->pattern_play, 0);
    ASSERT_EQ(s->write_index, 1u);
    EXPECT_EQ(s->ring[0], instrument_midi_word(0xB0, 120, 0));
  }
}

TEST_F(TrackOps, WithoutCamdThePortListIsEmpty) {
  // A stale count that the early return must clear; that path leaves default_midi_port as it was.
  midi_port_count = 5;
  midi_default_out_port_pick();
  EXPECT_EQ(midi_port_count, 0);
  EXPECT_STREQ(default_midi_port, "out.0");
}

// ---- with the MIDI engine running ----

class TrackOpsMidi : public ProjectTest {
 protected:
  static constexpr uint32_t kFrequency = 709379;  // the E-clock of the original machines
  // No test here advances this value, so injected time stands still.
  std::atomic<uint64_t> eclock_{uint64_t{1} << 32};
  camd::MidiNode* rx_ = nullptr;
  char saved_port_[lim::kPortName] = {};

  static uint64_t fake_now(void* user) { return static_cast<TrackOpsMidi*>(user)->eclock_.load(); }

  void SetUp() override {
    ProjectTest::SetUp();
    std::memcpy(saved_port_, default_midi_port, sizeof saved_port_);
    timer::eclock_inject(kFrequency, fake_now, this);
    camd::open_library();
    rx_ = camd::create_midi("track ops rx", -1, 1024);
    camd::add_midi_link(rx_, camd::LinkType::receiver, "synth.out.2", "rx", 0);
    camd::add_midi_link(rx_, camd::LinkType::receiver, "out.0", "rx0", 1);
  }
  void TearDown() override {
    // The engine stops first, while the receiver, the library and the injected clock it runs on
    // still exist.
    midi_engine_quit();
    camd::delete_midi(rx_);
    camd::close_library();
    timer::eclock_inject(0, nullptr, nullptr);
    std::memcpy(default_midi_port, saved_port_, sizeof saved_port_);
    ProjectTest::TearDown();
  }
};

TEST_F(TrackOpsMidi, ThePortListAndTheDefaultOutput) {
  ASSERT_TRUE(midi_engine_start());
  // This marker fits neither name rule, so it survives only if no cluster was picked.
  std::snprintf(default_midi_port, sizeof default_midi_port, "%s", "unchanged");
  midi_default_out_port_pick();
  ASSERT_GT(midi_port_count, 0);
  std::vector<std::string> names(midi_port_names, midi_port_names + midi_port_count);
  EXPECT_NE(std::find(names.begin(), names.end(), "synth.out.2"), names.end());
  // The first name that begins with "out" or holds ".out".
  std::string expected = "unchanged";
  // Both linked names fit the rule, so the winner depends on list order and is worked out from the
  // list itself.
  for (const std::string& n : names) {
    if (n.rfind("out", 0) == 0 || n.find(".out") != std::string::npos) {
      expected = n;
      break;
    }
  }
  EXPECT_EQ(default_midi_port, expected);
  EXPECT_NE(expected, "unchanged");
}

// Nothing but the engine itself names the default output: its cluster is in
// the list read at start-up, so a track on it is not shown as missing.
TEST_F(TrackOps, TheDefaultOutputIsListedAsSoonAsTheEngineRuns) {
  // TrackOpsMidi links its own receiver to "out.0", which would put that name in the list without
  // the engine's help; the plain fixture has no such link.
  timer::eclock_inject(709379, [](void*) -> uint64_t { return uint64_t{1} << 32; }, nullptr);
  camd::open_library();
  ASSERT_TRUE(midi_engine_start());
  midi_default_out_port_pick();
  const std::vector<std::string> names(midi_port_names, midi_port_names + midi_port_count);
  EXPECT_NE(std::find(names.begin(), names.end(), std::string(default_midi_port)), names.end());
  EXPECT_STREQ(default_midi_port, "out.0");
  midi_engine_quit();
  camd::close_library();
  timer::eclock_inject(0, nullptr, nullptr);
}

TEST_F(TrackOpsMidi, AuditionOnAMidiTrackPlaysThroughTheMidiProcess) {
  ASSERT_TRUE(midi_engine_start());
  // Track 2 must exist and not be an instrument track, or note_audition would return early or
  // queue into a ring instead.
  Track& t = g_project.tracks[2];
  std::snprintf(t.midi_port, sizeof t.midi_port, "%s", "synth.out.2");
  t.midi_channel = 4;
  note_audition(2, 67, 90, 100);
  camd::MidiMsg m{};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  bool got = false;
  while (!got && std::chrono::steady_clock::now() < until) {
    got = camd::get_midi(rx_, &m);
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(got);
  // The mask drops the lowest byte. Note-on 0x90 with channel 4 gives 0x94, then 67 is 0x43 and 90
  // is 0x5A: 0x94435A00.
  EXPECT_EQ(m.msg & 0xFFFFFF00u, 0x94u << 24 | 67u << 16 | 90u << 8);
  EXPECT_EQ(audition_note.note, -1);  // the MIDI process owns the note-off
}

}  // namespace
