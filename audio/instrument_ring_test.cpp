// The event ring under two producer threads and the render as consumer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/fake_instrument_probe.h"
#include "core/shared_word.h"
#include "project/track_slots.h"

namespace {

using RingTest = InstrumentTrackTest;

constexpr uint32_t kPerProducer = 6000;  // below 2^14: the sequence fits two data bytes
constexpr uint32_t kBacklog = 200;       // producers wait above this, so the ring never fills
constexpr int32_t kBlock = 32;

uint32_t pending(const InstrumentSlot* s) {
  return word_load_acquire(s->write_index) - word_load_acquire(s->read_index);
}

// Producer p sends its sequence numbers on channel p.
void produce(Track* t, uint32_t p, uint32_t count, bool throttle) {
  for (uint32_t seq = 0; seq < count; ++seq) {
    while (throttle && pending(t->instrument_slot) >= kBacklog) std::this_thread::yield();
    instrument_event_queue(t, static_cast<int32_t>(0x90 | p), static_cast<int32_t>(seq >> 7),
                           static_cast<int32_t>(seq & 0x7F));
  }
}

// Sequence numbers each producer got through, in arrival order.
std::vector<std::vector<uint32_t>> by_producer() {
  std::vector<std::vector<uint32_t>> out(2);
  for (const ProbeEvent& e : g_probe_log.events) {
    const uint32_t p = (e.message >> 16) & 0x0F;
    out[p].push_back(((e.message >> 8) & 0x7F) << 7 | (e.message & 0x7F));
  }
  return out;
}

TEST_F(RingTest, TwoProducersAndTheRenderLoseNothingBelowCapacity) {
  Track& t = make_track(0);
  std::thread a(produce, &t, 0u, kPerProducer, true);
  std::thread b(produce, &t, 1u, kPerProducer, true);
  uint32_t position = 0;
  while (g_probe_log.events.size() < 2 * kPerProducer) {
    render(position, kBlock, kBlock, 1);
    position += kBlock;
  }
  a.join();
  b.join();
  render(position, kBlock, kBlock, 1);
  const auto got = by_producer();
  for (uint32_t p = 0; p < 2; ++p) {
    ASSERT_EQ(got[p].size(), kPerProducer) << p;
    for (uint32_t i = 0; i < kPerProducer; ++i) ASSERT_EQ(got[p][i], i) << "producer " << p;
  }
}

TEST_F(RingTest, FullRingDropsTheNewestEvents) {
  Track& t = make_track(0);
  constexpr uint32_t kEach = 200;  // 400 in all, 256 fit
  std::thread a(produce, &t, 0u, kEach, false);
  std::thread b(produce, &t, 1u, kEach, false);
  a.join();
  b.join();
  EXPECT_EQ(pending(t.instrument_slot), 256u);
  render(0, 5 * kBlock, kBlock, 1);  // 64 a block
  const auto got = by_producer();
  EXPECT_EQ(got[0].size() + got[1].size(), 256u);
  for (uint32_t p = 0; p < 2; ++p) {
    // Once the ring is full nothing more enters, so each producer kept a prefix.
    for (uint32_t i = 0; i < got[p].size(); ++i) ASSERT_EQ(got[p][i], i) << "producer " << p;
  }
}

}  // namespace
