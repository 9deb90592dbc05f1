// The ring's limits and the slot's activity with a probe instrument on a
// project track.
#include <gtest/gtest.h>

#include "audio/fake_instrument_probe.h"
#include "core/shared_word.h"

namespace {

// ---- the slot with a probe instrument ----

using SlotTest = InstrumentTrackTest;

TEST_F(SlotTest, FullRingKeepsTheFirst256AndADrainMakesRoomFor64) {
  Track& t = make_track(0);
  InstrumentSlot* s = t.instrument_slot;
  // The index is split over the channel nibble and the controller number, so each stored word
  // tells which event it was: 255 becomes channel 1, controller 127.
  for (uint32_t i = 0; i < 300; ++i) queue(0xB0 | (i >> 7), i & 0x7F, 0);
  EXPECT_EQ(s->write_index - s->read_index, 256u);
  EXPECT_EQ(s->ring[255], cc(255 & 0x7F, 0) | (1u << 16));  // event 255 kept, 256..299 dropped
  // One block takes at most 64 events off the ring, so 256 waiting become 192.
  render(0, 64, 64);
  EXPECT_EQ(s->write_index - s->read_index, 192u);
  for (uint32_t i = 0; i < 100; ++i) queue(0xB0, 1, i);
  EXPECT_EQ(s->write_index - s->read_index, 256u);
  // The indices run on past 256 and are masked only to reach a cell: after 256 + 64 writes the
  // last one is 319 & 255 = 63.
  EXPECT_EQ(s->ring[(s->write_index - 1) & 255], cc(1, 63));  // the 64th taken, the rest dropped
}

TEST_F(SlotTest, QueuedWordIsMasked) {
  Track& t = make_track(0);
  queue(0x1FF, 0xFF, 0x180);
  // Status 0x1FF keeps 0xFF, the first data byte 0xFF keeps 0x7F and the second, 0x180, keeps 0.
  EXPECT_EQ(t.instrument_slot->ring[0], 0xFF7F00u);
}

TEST_F(SlotTest, ActiveWhileEventsWaitPatternPlaysOrAVoiceSounds) {
  Track& t = make_track(0);
  InstrumentSlot* s = t.instrument_slot;
  EXPECT_EQ(instrument_slot_is_active(s), 0);
  // A note-off starts no voice, so the activity seen next comes from the waiting event alone.
  queue(0x80, 60, 0);
  EXPECT_EQ(s->built_type, -1);
  EXPECT_EQ(instrument_slot_is_active(s), 1);  // before any instance exists
  render(0, 32, 32);
  EXPECT_EQ(instrument_slot_is_active(s), 0);
  queue(0x90, 60, 100);
  render(0, 32, 32);
  EXPECT_EQ(instrument_slot_is_active(s), 1);  // the probe holds a note
  instrument_slot_reset(s);
  EXPECT_EQ(g_probe_log.resets, 1);
  EXPECT_EQ(instrument_slot_is_active(s), 0);
  instrument_slot_set_pattern_play(s, 1);
  EXPECT_EQ(instrument_slot_is_active(s), 1);
}

TEST_F(SlotTest, PatternPlayWords) {
  InstrumentSlot* s = make_track(1).instrument_slot;
  // Any nonzero request reads back as 1.
  instrument_slot_set_pattern_play(s, 5);
  EXPECT_EQ(instrument_slot_pattern_playing(s), 1);
  s->shown_step = 3;
  EXPECT_EQ(instrument_slot_pattern_step(s), 3);
  instrument_slot_set_pattern_play(s, 0);
  EXPECT_EQ(instrument_slot_pattern_playing(s), 0);
  EXPECT_EQ(s->shown_step, -1);
  EXPECT_EQ(instrument_slot_pattern_step(s), -1);
}

// No block is rendered here, so the slot has built no instrument that could receive a reset or a
// note release.
TEST_F(SlotTest, ResetWithoutAnInstanceCallsNothing) {
  InstrumentSlot* s = make_track(0).instrument_slot;
  instrument_slot_reset(s);
  instrument_slot_release_notes(s, &g_project.tracks[0].patch);
  EXPECT_EQ(g_probe_log.resets, 0);
  EXPECT_TRUE(g_probe_log.events.empty());
}

}  // namespace
