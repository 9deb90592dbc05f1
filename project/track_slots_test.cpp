// Insert-effect type changes on the project's tracks, and the runtime slot
// operations on a track without a slot.
#include "project/track_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/status.h"
#include "effects/effect_catalogue.h"
#include "effects/effect_process.h"
#include "instruments/instrument.h"
#include "platform/exec/exec.h"
#include "project/project.h"

namespace {

// Type changes go through the project's tracks and semaphore.
struct TypeChange : ::testing::Test {
  Track* track = &g_project.tracks[0];
  void SetUp() override {
    for (InsertSlot& s : track->inserts) {
      effect_state_free(s.state);
      s = InsertSlot{};
    }
  }
  void TearDown() override {
    exec::alloc_fail_after(-1);
    SetUp();
  }
};

TEST_F(TypeChange, SetsDefaultsAndKeepsParamsWhenUnchanged) {
  InsertSlot& s = track->inserts[1];
  s.active = 0;
  EXPECT_EQ(insert_fx_set_type(track, 1, kFxReverb), 1);
  EXPECT_EQ(s.type, kFxReverb);
  EXPECT_EQ(s.active, 1);
  ASSERT_NE(s.state, nullptr);
  EXPECT_EQ(s.state->type, kFxReverb);
  EXPECT_EQ(s.params[1], 60);
  insert_slot_set_param(&s, 1, 12);
  s.active = 0;
  EffectState* st = s.state;
  const uint32_t v = s.version;
  EXPECT_EQ(insert_fx_set_type(track, 1, kFxReverb), 1);  // same type: nothing changes
  EXPECT_EQ(s.params[1], 12);
  EXPECT_EQ(s.active, 0);
  EXPECT_EQ(s.state, st);
  EXPECT_EQ(s.version, v);

  EXPECT_EQ(insert_fx_set_type(track, 1, kFxCompressor), 1);
  EXPECT_EQ(s.state->type, kFxCompressor);
  EXPECT_EQ(s.params[0], -180);
  EXPECT_EQ(s.params[5], 0);
  EXPECT_EQ(insert_fx_set_type(track, 1, kFxNone), 1);
  EXPECT_EQ(s.type, 0);
  EXPECT_EQ(s.state, nullptr);
  for (int32_t p : s.params) EXPECT_EQ(p, 0);

  EXPECT_EQ(insert_fx_set_type(track, 3, kFxEq), 0);
  EXPECT_EQ(insert_fx_set_type(track, -1, kFxEq), 0);
  EXPECT_EQ(insert_fx_set_type(track, 0, 13), 0);
  EXPECT_EQ(track->inserts[0].type, 0);
}

TEST_F(TypeChange, AllocationFailureKeepsTheSlot) {
  InsertSlot& s = track->inserts[2];
  ASSERT_EQ(insert_fx_set_type(track, 2, kFxDelay), 1);
  insert_slot_set_param(&s, 3, 80);
  EffectState* st = s.state;
  const uint32_t v = s.version;
  status_set_message("");
  exec::alloc_fail_after(0);
  EXPECT_EQ(insert_fx_set_type(track, 2, kFxReverb), 0);
  exec::alloc_fail_after(-1);
  EXPECT_STREQ(status_message(), "Not enough memory for the effect");
  EXPECT_EQ(s.type, kFxDelay);
  EXPECT_EQ(s.state, st);
  EXPECT_EQ(s.params[3], 80);
  EXPECT_EQ(s.version, v);
  // Dropping to None needs no memory.
  exec::alloc_fail_after(0);
  EXPECT_EQ(insert_fx_set_type(track, 2, kFxNone), 1);
  exec::alloc_fail_after(-1);
  EXPECT_EQ(s.state, nullptr);
}

// A mixer-like reader runs blocks under the semaphore held shared while the
// main task keeps changing the slot's type: it never sees a state of another
// type, and no state is freed while a block may use it (the sanitizer build
// would report the use after free).
TEST_F(TypeChange, SwapIsSafeAgainstARunningMixer) {
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread mixer([&] {
    std::vector<int32_t> l(256), r(256);
    while (!stop.load()) {
      exec::SharedLock hold(g_project.semaphore);
      for (InsertSlot& s : track->inserts) {
        if (s.state) EXPECT_EQ(s.state->type, s.type);
        for (size_t i = 0; i < l.size(); ++i) l[i] = r[i] = static_cast<int32_t>(i * 97 % 4000) - 2000;
        effect_process(&s, l.data(), r.data(), 256, 120);
      }
      blocks.fetch_add(1);
    }
  });
  for (int k = 0; k < 300; ++k) {
    ASSERT_EQ(insert_fx_set_type(track, k % 3, (k * 5) % kEffectTypeCount), 1);
    if (k % 50 == 0)
      while (blocks.load() < k / 50) std::this_thread::yield();
  }
  stop.store(true);
  mixer.join();
  EXPECT_GT(blocks.load(), 0);
}

TEST(NullSlot, EveryOperationTreatsItAsIdle) {
  instrument_slot_reset(nullptr);
  instrument_slot_set_pattern_play(nullptr, 1);
  EXPECT_EQ(instrument_slot_pattern_playing(nullptr), 0);
  EXPECT_EQ(instrument_slot_pattern_step(nullptr), -1);
  EXPECT_EQ(instrument_slot_is_active(nullptr), 0);
  Track t{};
  instrument_event_queue(&t, 0x90, 60, 100);
  instrument_event_queue(nullptr, 0x90, 60, 100);
}

}  // namespace
