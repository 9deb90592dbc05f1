// Sound loading from files in the page cache, each against a plain memcpy of
// the same bytes in the same run (memcpy_ratio = load time / memcpy time):
//   - BM_SoundFileLoad_44k1_Stereo24_10min: a 10-minute 44.1 kHz stereo
//     24-bit WAV read, converted to 48 kHz, given its overview and its tempo
//     estimate, as x realtime on one core (the import of a long recording
//     must not stall the interface). Target: 4000x.
//   - BM_SoundFileLoadWav48k16Stereo: a one-minute 48 kHz 16-bit stereo WAV,
//     the drawer copy a project opens, as GB/s of file data. Target: 2 GB/s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_files.h"
#include "platform/dos/dos.h"
#include "project/sound_file.h"

namespace {

// A file written once from its image (kept for the memcpy reference) and
// removed at exit; the path is empty when it could not be written.
struct BenchFile {
  std::string path;
  std::vector<uint8_t> image;
  BenchFile(const char* p, std::vector<uint8_t> bytes) : path(p), image(std::move(bytes)) {
    if (!dos::write_file(p, image.data(), static_cast<int64_t>(image.size()))) path.clear();
  }
  ~BenchFile() {
    if (!path.empty()) dos::delete_file(path.c_str());
  }
};

// Noise with a click every beat at 120 BPM, so that every stage does its
// full work.
std::vector<uint8_t> clicks_and_noise(uint32_t rate, int bytes_per_sample, int64_t seconds) {
  uint32_t seed = 1;
  const int64_t beat = rate / 2;
  const int32_t loud = 1 << (8 * bytes_per_sample - 2);
  const int32_t quiet = 1 << (8 * bytes_per_sample - 8);
  return bench::wav_image(rate, 2, bytes_per_sample, rate * seconds, [&](int64_t i, int) {
    const int32_t level = i % beat < rate / 100 ? loud : quiet;
    seed = seed * 1664525u + 1013904223u;
    return static_cast<uint32_t>(static_cast<int32_t>(seed >> 8) % level);
  });
}

// Seconds per load.
double run_load(benchmark::State& state, const BenchFile& file) {
  if (file.path.empty()) {
    state.SkipWithError("cannot write the test file");
    return 0;
  }
  char error[128];
  return bench::time_against_memcpy(state, {&file.image}, [&] {
    AudioSample* s = sound_file_load(file.path.c_str(), error, sizeof error);
    if (s == nullptr) return false;
    benchmark::DoNotOptimize(s->tempo);
    audio_sample_free(s);
    return true;
  });
}

}  // namespace

static void BM_SoundFileLoad_44k1_Stereo24_10min(benchmark::State& state) {
  constexpr int64_t kSeconds = 600;
  static const BenchFile file("T:qv_sound_file_bench.wav", clicks_and_noise(44100, 3, kSeconds));
  const double seconds = run_load(state, file);
  state.counters["x_realtime"] = seconds > 0 ? static_cast<double>(kSeconds) / seconds : 0;
}
BENCHMARK(BM_SoundFileLoad_44k1_Stereo24_10min)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

static void BM_SoundFileLoadWav48k16Stereo(benchmark::State& state) {
  constexpr int64_t kSeconds = 60;
  static const BenchFile file("T:qv_sound_file_bench48.wav", clicks_and_noise(48000, 2, kSeconds));
  run_load(state, file);
}
BENCHMARK(BM_SoundFileLoadWav48k16Stereo)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
