// Test renderers and the engine fixture (see fake_engine_renderers.h).
#include "audio/fake_engine_renderers.h"

#include <cstring>

#include "audio/fake_alloc_counter.h"
#include "platform/exec/exec.h"

namespace enginetest {

namespace {

Record* g_record = nullptr;

// Called at every render on the audio process.
void count_allocs(Record& r) {
  // Closes the window the previous render opened, so the count covers the rest of that render as
  // well as the time between the two. Clearing count_allocs still lets the last window be added
  // here.
  if (r.counting) r.process_allocs.fetch_add(alloc_count_end());
  r.counting = r.count_allocs.load();
  if (r.counting) alloc_count_begin();
}

void play(int16_t* out, uint32_t n, uint32_t* counter, uint32_t eclock_frequency) {
  Record& r = *g_record;
  // A closed gate holds the process here, before any counter changes, so a held render is not yet
  // counted.
  r.gate.pass();
  count_allocs(r);
  r.play_calls.fetch_add(1);
  r.eclock_frequency.store(eclock_frequency);
  r.last_n.store(n);
  for (uint32_t i = 0; i < n; ++i) {
    out[i * 2] = ramp(*counter + i);
    out[i * 2 + 1] = static_cast<int16_t>(-ramp(*counter + i));
  }
  *counter += n;
}

uint32_t scrub(uint32_t* position, int16_t* out, uint32_t n) {
  Record& r = *g_record;
  r.gate.pass();
  // fetch_add returns the old count, so only the first call stores its position, before the
  // advance below.
  if (r.scrub_calls.fetch_add(1) == 0) r.first_scrub_position.store(*position);
  r.last_n.store(n);
  for (uint32_t i = 0; i < n * 2; ++i) out[i] = kScrubMark;
  *position += n / 2;
  return n;
}

void preview(int16_t* out, uint32_t n) {
  Record& r = *g_record;
  r.gate.pass();
  r.preview_calls.fetch_add(1);
  for (uint32_t i = 0; i < n * 2; ++i) out[i] = kPreviewMark;
  word_store(r.take.position, word_load(r.take.position) + static_cast<int32_t>(n));
}

void block(uint32_t start, int16_t* out, uint32_t n, uint32_t flags) {
  Record& r = *g_record;
  r.gate.pass();
  count_allocs(r);
  r.live_calls.fetch_add(1);
  r.live_flags.store(flags);
  r.live_only_seen.store(word_load(live_only));
  // Stops at the reserved capacity: growing the vector would allocate inside the window
  // count_allocs has just opened.
  if (r.live_starts.size() < r.live_starts.capacity()) r.live_starts.push_back(start);
  for (uint32_t i = 0; i < n * 2; ++i) out[i] = kLiveMark;
}

void reset() { g_record->resets.fetch_add(1); }

PreviewTakeInfo take() {
  PreviewTakeInfo t = g_record->take;
  // Read again as a shared word, because preview advances it on the audio process.
  t.position = word_load(g_record->take.position);
  return t;
}

}  // namespace

Record& record() { return *g_record; }

void install_renderers() {
  // References from an earlier record() call dangle after this, so no renderer may be running
  // here.
  delete g_record;
  g_record = new Record;
  g_record->live_starts.reserve(64);  // the first starts are enough
  static const EngineRenderers kTest{play, scrub, preview, block, reset, take};
  engine_renderers_set(&kTest);
}

std::vector<uint32_t> ramp_slots(const std::vector<int16_t>& out, uint32_t slot_frames, size_t* first_frame) {
  size_t f = 0;
  const size_t total = out.size() / 2;
  while (f < total && out[f * 2] == 0) ++f;
  if (first_frame) *first_frame = f;
  std::vector<uint32_t> slots;
  for (; f + slot_frames <= total; f += slot_frames) {
    const int16_t first = out[f * 2];
    uint32_t start = ~0u;
    if (first > 0) {
      // Undoes ramp, but only modulo 30000: frame 30005 is written as 6 and reads back as 5.
      start = static_cast<uint32_t>(first - 1);
      for (uint32_t i = 0; i < slot_frames; ++i) {
        const int16_t want = ramp(start + i);
        if (out[(f + i) * 2] != want || out[(f + i) * 2 + 1] != -want) {
          start = ~0u;
          break;
        }
      }
    }
    slots.push_back(start);
  }
  return slots;
}

void EngineFixture::SetUp() {
  saved_live = g_live;
  g_live.engine = 1;
  g_live.nbuf = 3;
  g_live.buffer = 0;
  g_live.mix_freq = 48000;
  g_live.ahi_mode = 0;
  g_live.ahi_unit = 0;
  g_transport = Transport{};
  project_state_zero();
  mixdown_active.store(0);
  install_renderers();
}

void EngineFixture::TearDown() {
  // A renderer still held at the gate would keep the process from finishing, so this comes before
  // the quit.
  record().gate.open();
  // A classic process waits for its device: keep the clock running.
  std::atomic<bool> done{false};
  std::thread clock([&] {
    while (!done.load()) {
      fake.advance(256);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  audio_engine_quit();
  // The clock stops only once the quit has returned; until then the process may still need the
  // device to move.
  done.store(true);
  clock.join();
  engine_renderers_set(nullptr);
  g_live = saved_live;
  mixdown_active.store(0);
}

void EngineFixture::settle() {
  const bool ok = eventually([&] {
    if (word_load_acquire(g_engine_mailbox.command) != kEngineNone) return false;
    const EngineView v = engine_view();
    if (v.busy) return false;
    // In low latency no refill may be outstanding; otherwise the process must be idle or back
    // waiting on the device.
    if (v.low_latency) return v.refills_pending == 0;
    return v.mode == kModeIdle || fake.io_waiting();
  });
  if (!ok) ADD_FAILURE() << "the audio process did not settle";
}

void EngineFixture::blocks(int k) {
  for (int i = 0; i < k; ++i) {
    fake.advance(frames());
    settle();
  }
}

}  // namespace enginetest
