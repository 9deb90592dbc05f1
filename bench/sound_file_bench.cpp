// Sound loading: a 10-minute 44.1 kHz stereo 24-bit WAV read from disk,
// converted to 48 kHz, given its overview and its tempo estimate, as x
// realtime on one core (the import of a long recording must not stall the
// interface).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "project/sound_file.h"

namespace {

constexpr int64_t kSourceRate = 44100;
constexpr int64_t kSeconds = 600;
constexpr int kChannels = 2;
constexpr int kBytesPerSample = 3;

void put_le(std::vector<uint8_t>& b, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Noise with a click every beat at 120 BPM, so that every stage does its
// full work. Made once, removed at exit.
struct BenchFile {
  std::string path;
  ~BenchFile() {
    if (!path.empty()) dos::delete_file(path.c_str());
  }
};

const std::string& bench_file() {
  static const BenchFile file{[] {
    const int64_t frames = kSourceRate * kSeconds;
    const uint32_t data_bytes = static_cast<uint32_t>(frames * kChannels * kBytesPerSample);
    std::vector<uint8_t> f(44 + data_bytes);
    std::memcpy(f.data(), "RIFF", 4);
    put_le(f, 4, 36 + data_bytes, 4);
    std::memcpy(f.data() + 8, "WAVEfmt ", 8);
    put_le(f, 16, 16, 4);
    put_le(f, 20, 1, 2);
    put_le(f, 22, kChannels, 2);
    put_le(f, 24, kSourceRate, 4);
    put_le(f, 28, kSourceRate * kChannels * kBytesPerSample, 4);
    put_le(f, 32, kChannels * kBytesPerSample, 2);
    put_le(f, 34, 8 * kBytesPerSample, 2);
    std::memcpy(f.data() + 36, "data", 4);
    put_le(f, 40, data_bytes, 4);
    uint32_t seed = 1;
    const int64_t beat = kSourceRate / 2;
    for (int64_t i = 0; i < frames; ++i) {
      const int32_t level = i % beat < 441 ? 1 << 22 : 1 << 16;
      for (int c = 0; c < kChannels; ++c) {
        seed = seed * 1664525u + 1013904223u;
        const int32_t v = static_cast<int32_t>(seed >> 8) % level;
        put_le(f, 44 + (i * kChannels + c) * kBytesPerSample, static_cast<uint32_t>(v), 3);
      }
    }
    const std::string p = "T:qv_sound_file_bench.wav";
    if (!dos::write_file(p.c_str(), f.data(), static_cast<int64_t>(f.size()))) return std::string();
    return p;
  }()};
  return file.path;
}

}  // namespace

static void BM_SoundFileLoad_44k1_Stereo24_10min(benchmark::State& state) {
  const std::string& path = bench_file();
  if (path.empty()) {
    state.SkipWithError("cannot write the test file");
    return;
  }
  char error[128];
  for (auto _ : state) {
    AudioSample* s = sound_file_load(path.c_str(), error, sizeof error);
    if (s == nullptr) {
      state.SkipWithError(error);
      break;
    }
    benchmark::DoNotOptimize(s->tempo);
    audio_sample_free(s);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoundFileLoad_44k1_Stereo24_10min)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
