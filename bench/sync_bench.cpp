// The sync client: the position conversions both ways, and one start sent
// to four partners until each has read it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/sync_client.h"
#include "platform/exec/exec.h"
#include "platform/sync/sync.h"

namespace {
constexpr int kBatch = 1024;
constexpr int kPartners = 4;
}  // namespace

static void BM_SyncPositionEncodeDecode(benchmark::State& state) {
  int32_t ms = 1;
  for (auto _ : state) {
    int64_t sum = 0;
    // Positions 7919 ms apart spread one batch over about 8.1 million ms; the sum takes in each
    // result, so no conversion can be optimised away.
    for (int i = 0; i < kBatch; ++i) sum += sync_seconds_bits_to_ms(sync_ms_to_seconds_bits(ms + i * 7919));
    benchmark::DoNotOptimize(sum);
    ms += 13;
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SyncPositionEncodeDecode);

static void BM_SyncStartToFourPartners(benchmark::State& state) {
  // A drawer of our own: running programs must not become partners.
  char tmpl[] = "/tmp/qv-sync-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) {
    state.SkipWithError("no temporary drawer");
    return;
  }
  setenv("QV_SYNC_DIR", (std::string(dir) + "/sync").c_str(), 1);
  synclib::Library* lib = synclib::open_library();
  exec::MsgPort* partners[kPartners] = {};
  uint32_t mask = 0;
  for (exec::MsgPort*& p : partners) {
    p = exec::create_port();
    synclib::register_port(lib, p);
    mask |= exec::port_signal_mask(p);
  }
  // No return here: after SkipWithError the timed loop runs no iterations, so control falls
  // through to the cleanup at the end.
  if (sync_open() != 1) state.SkipWithError("sync client did not connect");
  for (auto _ : state) {
    sync_send_start();
    for (exec::MsgPort* p : partners) {
      // Look before waiting, since the message may already be queued. The mask covers all four
      // ports, so a wake-up may belong to another partner; the loop then looks again.
      exec::Message* m;
      while (!(m = exec::get_msg(p))) exec::wait(mask);
      synclib::free_message(static_cast<synclib::SyncMessage*>(m));
    }
  }
  // Inverting the rate gives the time per start: 1000 iterations in 0.05 s are 0.001 / 0.05 =
  // 0.02, inverted 50 microseconds.
  state.counters["us_per_op"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The ports are deleted last, after client and library are closed, because the library was given
  // them at registration.
  sync_disconnect();
  synclib::close_library(lib);
  for (exec::MsgPort* p : partners) exec::delete_port(p);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SyncStartToFourPartners)->UseRealTime();
