// Shared by the benchmarks that read files: a private volume root, WAV images
// made in memory, and the plain-memcpy reference that loaders are measured
// against in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// Moves every volume under a temporary directory for the whole run, so that
// saves and the recent list never touch the user's; removed at exit.
inline const std::string& private_root() {
  struct Root {
    std::string dir;
    Root() {
      char tmpl[] = "/tmp/qv-bench-XXXXXX";
      const char* made = mkdtemp(tmpl);
      dir = made ? made : "/tmp/qv-bench";
      setenv("QV_ROOT", dir.c_str(), 1);
    }
    ~Root() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  };
  static const Root root;
  return root.dir;
}

inline void put_le(uint8_t* p, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A PCM WAV image; sample(frame, channel) gives each sample's bits, of which
// the low 8 x bytes_per_sample are stored.
template <typename SampleFn>
std::vector<uint8_t> wav_image(uint32_t rate, int channels, int bytes_per_sample, int64_t frames,
                               SampleFn sample) {
  const uint32_t frame_bytes = static_cast<uint32_t>(channels * bytes_per_sample);
  const uint32_t data_bytes = static_cast<uint32_t>(frames) * frame_bytes;
  std::vector<uint8_t> f(44 + size_t{data_bytes});
  uint8_t* h = f.data();
  std::memcpy(h, "RIFF", 4);
  put_le(h + 4, 36 + data_bytes, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_le(h + 16, 16, 4);
  put_le(h + 20, 1, 2);
  put_le(h + 22, static_cast<uint32_t>(channels), 2);
  put_le(h + 24, rate, 4);
  put_le(h + 28, rate * frame_bytes, 4);
  put_le(h + 32, frame_bytes, 2);
  put_le(h + 34, static_cast<uint32_t>(8 * bytes_per_sample), 2);
  std::memcpy(h + 36, "data", 4);
  put_le(h + 40, data_bytes, 4);
  uint8_t* p = h + 44;
  for (int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c, p += bytes_per_sample) put_le(p, sample(i, c), bytes_per_sample);
  }
  return f;
}

// Seconds of one plain copy of every file into a fresh buffer of its size,
// all kept until the last is filled and then freed, as a project's sounds
// replace the last project's: the floor a loader of those bytes is held to.
inline double memcpy_seconds(const std::vector<const std::vector<uint8_t>*>& files) {
  std::vector<void*> copies(files.size(), nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t i = 0; i < files.size(); ++i) {
    copies[i] = std::malloc(files[i]->size());
    if (copies[i]) std::memcpy(copies[i], files[i]->data(), files[i]->size());
    benchmark::DoNotOptimize(copies[i]);
  }
  benchmark::ClobberMemory();
  for (void* c : copies) std::free(c);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Times a loader against the memcpy of the same bytes, alternating the two
// in every iteration; the benchmark's time is the loader's alone. Counters:
// GB_per_s of file data, memcpy_ratio (loader time / memcpy time) and
// ms_per_op. Returns the loader's seconds per iteration.
template <typename Load>
double time_against_memcpy(benchmark::State& state, const std::vector<const std::vector<uint8_t>*>& files,
                         Load load) {
  double loading = 0;
  double copying = 0;
  double bytes = 0;
  for (const auto* f : files) bytes += static_cast<double>(f->size());
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!load()) {
      state.SkipWithError("load failed");
      return 0;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    loading += s;
    copying += memcpy_seconds(files);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["GB_per_s"] = loading > 0 ? bytes * n / loading / 1e9 : 0;
  state.counters["memcpy_ratio"] = copying > 0 ? loading / copying : 0;
  state.counters["ms_per_op"] = n > 0 ? loading / n * 1e3 : 0;
  return n > 0 ? loading / n : 0;
}

}  // namespace bench
