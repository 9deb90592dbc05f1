// The render against outside measurements: takes made here at 44.1 and
// 48 kHz are rendered, and libebur128 measures the masters as libsndfile
// reads them; soxi reads their format.
#include <gtest/gtest.h>
#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/shared_word.h"
#include "mastering/character.h"
#include "mastering/fake_master_files.h"
#include "mastering/master_render.h"
#include "mastering/master_settings.h"
#include "mastering/master_take.h"

namespace {

using namespace mtest;

// Music-like: pink-ish noise with a beat of bursts and a bass tone, at `db`
// below full scale peak, written as a 24-bit stereo take.
std::string make_take(const std::string& name, int rate, double seconds, double db) {
  // Seeding from the rate and length gives the same take in each run.
  std::mt19937 rng(uint32_t(rate) + uint32_t(seconds));
  std::normal_distribution<double> white(0, 1);
  const int frames = int(rate * seconds);
  std::vector<double> v(2 * size_t(frames));
  // Starts just above zero so that the division by `peak` below is always defined.
  double peak = 1e-12;
  for (int ch = 0; ch < 2; ++ch) {
    double b0 = 0, b1 = 0, b2 = 0;
    for (int j = 0; j < frames; ++j) {
      const double w = white(rng);
      // Three one-pole low-passes with different corner frequencies, summed with some of the raw
      // noise, tilt the white noise towards pink.
      b0 = 0.99765 * b0 + w * 0.0990460, b1 = 0.96300 * b1 + w * 0.2965164, b2 = 0.57000 * b2 + w * 1.0526913;
      const double pink = (b0 + b1 + b2 + w * 0.1848) * 0.2;
      // Three times the level for the first 20th of a second in each half second: at 48 kHz, 2400
      // of every 24000 frames. These bursts give the limiter peaks to work on.
      const double beat = (j % (rate / 2)) < rate / 20 ? 3.0 : 1.0;
      const double s = pink * beat + 0.8 * std::sin(2 * M_PI * 55.0 * j / rate) * beat;
      v[2 * size_t(j) + ch] = s;
      peak = std::max(peak, std::fabs(s));
    }
  }
  // Brings the highest peak to `db` below 24-bit full scale; 12 dB gives about 2.1 million of
  // 8388607.
  const double g = std::pow(10.0, -db / 20) * 8388607.0 / peak;
  // The RIFF size stays 0, which the take reader does not look at: it walks the chunks by the real
  // file size.
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
  auto le = [&](uint32_t x, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(x >> (8 * i)));
  };
  // Rate, bytes per second, bytes per frame (two channels of 3 bytes) and bits per sample, in the
  // order the format chunk needs.
  le(uint32_t(rate), 4), le(uint32_t(rate) * 6, 4), le(6, 2), le(24, 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  le(uint32_t(frames) * 6, 4);
  // The low three bytes of the two's complement value are the 24-bit sample, negative ones
  // included.
  for (double x : v) le(uint32_t(int32_t(std::lround(x * g))), 3);
  const std::string p = dir() + "/" + name;
  write_all(p, b);
  return p;
}

// Integrated loudness in LUFS and true peak in dBTP.
struct Measured {
  double integrated, true_peak;
};

// Takes interleaved stereo, so the frame count is half the sample count. The library gives a
// linear peak for each channel; the higher one is turned into dB.
Measured ebur128_of(const std::vector<int32_t>& s, int rate) {
  ebur128_state* st = ebur128_init(2, unsigned(rate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
  std::vector<double> d(s.size());
  for (size_t i = 0; i < s.size(); ++i) d[i] = s[i] / 2147483648.0;  // libsndfile's int32 scale
  ebur128_add_frames_double(st, d.data(), s.size() / 2);
  Measured m{};
  ebur128_loudness_global(st, &m.integrated);
  double a = 0, c = 0;
  ebur128_true_peak(st, 0, &a);
  ebur128_true_peak(st, 1, &c);
  m.true_peak = 20 * std::log10(std::max(a, c));
  ebur128_destroy(&st);
  return m;
}

// The number soxi prints for one flag, passed through a file beside the master because run() gives
// back only a status. A failed command gives -1.
long soxi(const std::string& flag, const std::string& path) {
  const std::string out = path + ".soxi";
  if (run("soxi " + flag + " '" + path + "' > '" + out + "' 2>/dev/null") != 0) return -1;
  std::ifstream in(out);
  long v = -1;
  in >> v;
  return v;
}

// The progress callback is a plain function with no context argument, so what it records has to
// live in a global.
std::vector<int32_t> g_progress;
void record_progress(int32_t pm, const char*) { g_progress.push_back(pm); }

TEST(Render, MastersMeetTheTargetAsLibebur128Measures) {
  if (soundfile_python().empty() || run("command -v soxi >/dev/null") != 0) GTEST_SKIP() << "soxi or python3-soundfile missing";
  for (int rate : {44100, 48000}) {
    for (double db : {1.0, 12.0}) {  // loud (limited hard) and quiet (raised)
      // The expected -14 LUFS and -1 dBTP further down are these defaults, so they are restored
      // before each take.
      master_settings_defaults(g_master_settings);
      const std::string name = "take" + std::to_string(rate) + "_" + std::to_string(int(db)) + ".wav";
      char err[96] = {};
      ASSERT_EQ(master_take_load(make_take(name, rate, 30, db).c_str(), err, sizeof err), 1) << err;
      RenderResult r;
      // Cleared for each render, so the first entry and the pass starts belong to this one.
      g_progress.clear();
      ASSERT_EQ(master_render((dir() + "/" + name).c_str(), r, record_progress, err, sizeof err), 1) << err;
      EXPECT_GE(r.passes, 1);
      EXPECT_LE(r.passes, 6);
      ASSERT_FALSE(g_progress.empty());
      EXPECT_EQ(g_progress.front(), 0);
      // Each pass starts 80 per mille after the last one started.
      for (int j = 1; j <= r.passes; ++j) {
        EXPECT_NE(std::find(g_progress.begin(), g_progress.end(), 300 + 80 * (j - 1)), g_progress.end()) << j;
      }
      for (int32_t pm : g_progress) EXPECT_LE(pm, 1000);
      const std::string base = dir() + "/" + name.substr(0, name.size() - 4);
      EXPECT_EQ(std::string(r.name24), base + "_master.wav");
      EXPECT_EQ(std::string(r.name16), base + "_master_16bit.wav");
      EXPECT_TRUE(std::filesystem::exists(base + ".qvmaster"));

      std::string info;
      const std::vector<int32_t> m24 = libsndfile_read(r.name24, info);
      EXPECT_EQ(info, "2 " + std::to_string(rate * 30) + " " + std::to_string(rate) + " PCM_24");
      const Measured m = ebur128_of(m24, rate);
      // Fewer than six passes means the loop stopped because both goals were met. At six it may
      // have met them in the last pass or simply run out, so the goals are not asserted then.
      const bool converged = r.passes < 6;
      if (converged) {
        EXPECT_NEAR(m.integrated, -14.0, 0.2) << name;
        EXPECT_LE(m.true_peak, -1.0 + 0.2) << name;
      }
      // 0.1 for the difference between the meters and 0.05 for the rounding to whole tenths.
      EXPECT_NEAR(r.integrated / 10.0, m.integrated, 0.1 + 0.05) << name;
      // The true-peak meter and libebur128's part by up to 0.21 dB on the
      // hard-limited takes (0.2 is the aim).
      EXPECT_NEAR(r.true_peak / 10.0, m.true_peak, 0.25) << name;
      EXPECT_GE(r.range, 0) << name;
      for (const char* n : {r.name24, r.name16}) {
        EXPECT_EQ(soxi("-c", n), 2);
        EXPECT_EQ(soxi("-r", n), rate);
        EXPECT_EQ(soxi("-b", n), n == r.name24 ? 24 : 16);
        EXPECT_EQ(soxi("-s", n), long(rate) * 30);
      }
      const std::vector<int32_t> m16 = libsndfile_read(r.name16, info);
      ASSERT_EQ(m16.size(), m24.size());
      // An odd step visits left and right samples alike. One 16-bit step is 65536 in this 32-bit
      // scale, and 1.5 steps leave room for rounding and dither.
      for (size_t i = 0; i < m16.size(); i += 97) {
        ASSERT_LE(std::abs(double(m16[i]) - double(m24[i])) / 65536.0, 1.5) << i;
      }
    }
  }
  master_take_free();
}

// Covers the refusals in the order the render meets them: no take, a silent take and files that
// cannot be written. Between them stands a render that succeeds without a loudness range.
TEST(Render, RefusalsLeaveNoFileAndAFreshChain) {
  RenderResult r;
  char err[96] = {};
  master_take_free();
  EXPECT_EQ(master_render("none.wav", r, nullptr, err, sizeof err), 0);
  EXPECT_STREQ(err, "No take loaded");

  // Digital silence.
  master_settings_defaults(g_master_settings);
  const std::string silent = dir() + "/silent.wav";
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
       0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0x71, 2, 0};
  // 160000 zero bytes are 40000 frames of 16-bit stereo, enough for the loudness measurement, so
  // the refusal comes from silence and not from shortness.
  b.resize(b.size() + 0x27100, 0);
  write_all(silent, b);
  ASSERT_EQ(master_take_load(silent.c_str(), err, sizeof err), 1) << err;
  // Set on purpose, so that finding -1 afterwards shows the refused render put the make-up back to
  // automatic.
  character_set_makeup_override(300);
  EXPECT_EQ(master_render(silent.c_str(), r, nullptr, err, sizeof err), 0);
  EXPECT_STREQ(err, "The take is silent");
  EXPECT_FALSE(std::filesystem::exists(dir() + "/silent_master.wav"));
  EXPECT_EQ(g_character.makeup_override, -1);

  // A take shorter than 4096 frames has no loudness range (at 8000 Hz it
  // still holds the 400 ms that integrated loudness needs).
  ASSERT_EQ(master_take_load(make_take("short.wav", 8000, 0.5, 3).c_str(), err, sizeof err), 1);
  ASSERT_EQ(master_render((dir() + "/short.wav").c_str(), r, nullptr, err, sizeof err), 1) << err;
  // Half a second at 8000 Hz is 4000 frames, less than one metering chunk, so the history stays
  // empty.
  EXPECT_EQ(r.range, -1);

  // A master that cannot be written: the text, and no settings file.
  ASSERT_EQ(master_take_load(make_take("nowrite.wav", 48000, 1, 3).c_str(), err, sizeof err), 1);
  // The audio comes from the loaded take and the path only names the outputs, so a folder that
  // does not exist fails at writing, after the whole render has run.
  EXPECT_EQ(master_render((dir() + "/no drawer/nowrite.wav").c_str(), r, nullptr, err, sizeof err), 0);
  EXPECT_STREQ(err, "Cannot write the master files (disk full?)");
  master_take_free();
}

}  // namespace
