// Tempo detection on synthesized click tracks: tempos that fall on whole
// blocks give their exact value folded into 85.0..170.0, 180 BPM lands on
// 899 or 900 by click phase, and silence, short sounds and steady tones give 0.
#include "project/tempo_detect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "project/sound_file.h"

namespace {

constexpr int64_t kRate = 48000;

// Clicks: a short decaying burst of noise every beat, starting at `phase`
// frames, on channel `channel` of `channels`; other channels get quiet noise.
void add_clicks(std::vector<int16_t>& out, int64_t frames, int channels, int channel, double bpm,
                int64_t phase, int amplitude, uint32_t seed) {
  std::mt19937 rng(seed);
  const double period = kRate * 60.0 / bpm;
  for (int64_t k = 0;; ++k) {
    const int64_t start = phase + static_cast<int64_t>(k * period + 0.5);
    if (start >= frames) break;
    for (int64_t i = 0; i < 480 && start + i < frames; ++i) {
      const int decay = amplitude * (480 - static_cast<int>(i)) / 480;
      const int v = static_cast<int>(rng() % (2 * decay + 1)) - decay;
      out[(start + i) * channels + channel] = static_cast<int16_t>(v);
    }
  }
}

std::vector<int16_t> click_track(double bpm, double seconds, int64_t phase = 0, int channels = 1) {
  const int64_t frames = static_cast<int64_t>(seconds * kRate);
  std::vector<int16_t> s(frames * channels, 0);
  add_clicks(s, frames, channels, 0, bpm, phase, 20000, 1);
  return s;
}

int32_t detect(const std::vector<int16_t>& s, int channels = 1) {
  return tempo_detect(s.data(), static_cast<int64_t>(s.size() / channels), channels);
}

}  // namespace

TEST(TempoDetect, ClickTracksFoldIntoOneOctave) {
  struct Case {
    double bpm;
    int32_t want;  // tenths of a BPM
  } cases[] = {
      {120, 1200}, {60, 1200}, {100, 1000}, {150, 1500}, {160, 1600},
      {96, 960},   {75, 1500}, {50, 1000},  {200, 1000},
  };
  for (const Case& c : cases) {
    for (int64_t phase : {0, 97, 5000}) {
      EXPECT_EQ(detect(click_track(c.bpm, 30, phase)), c.want) << c.bpm << " BPM, phase " << phase;
    }
  }
}

// Tempos between whole blocks come out within a few tenths.
TEST(TempoDetect, TempiBetweenWholeBlocks) {
  for (double bpm : {85.0, 87.5, 110.0, 123.0, 133.3, 140.0}) {
    for (int64_t phase : {0, 1234}) {
      EXPECT_NEAR(detect(click_track(bpm, 40, phase)), bpm * 10, 2) << bpm << " BPM, phase " << phase;
    }
  }
}

// 180 BPM is 66.67 blocks a beat: the integer lags land on either side.
TEST(TempoDetect, OneEightyGivesNineHundredOrJustBelow) {
  for (int64_t phase : {0, 60, 120, 180, 1000}) {
    const int32_t t = detect(click_track(180, 30, phase));
    EXPECT_TRUE(t == 899 || t == 900) << "phase " << phase << ": " << t;
  }
}

TEST(TempoDetect, FoldByOctaves) {
  EXPECT_EQ(tempo_fold(1800), 900);  // an estimate of 180.0 BPM
  EXPECT_EQ(tempo_fold(3600), 900);
  EXPECT_EQ(tempo_fold(1701), 850);
  EXPECT_EQ(tempo_fold(1700), 1700);
  EXPECT_EQ(tempo_fold(850), 850);
  EXPECT_EQ(tempo_fold(849), 1698);
  EXPECT_EQ(tempo_fold(425), 850);
  EXPECT_EQ(tempo_fold(424), 1696);
  EXPECT_EQ(tempo_fold(1), 1024);
  EXPECT_EQ(tempo_fold(0), 0);
}

TEST(TempoDetect, NothingToFind) {
  const int64_t six_seconds = 6 * kRate;
  std::vector<int16_t> silence(40 * kRate, 0);
  EXPECT_EQ(detect(silence), 0);

  // A steady tone has one onset and no beat.
  std::vector<int16_t> tone(20 * kRate);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 50) % 2 ? 12000 : -12000;
  EXPECT_EQ(detect(tone), 0);

  // Just under six seconds gives nothing; six seconds is enough.
  std::vector<int16_t> clicks = click_track(120, 6);
  ASSERT_EQ(static_cast<int64_t>(clicks.size()), six_seconds);
  EXPECT_EQ(tempo_detect(clicks.data(), six_seconds - 1, 1), 0);
  EXPECT_EQ(tempo_detect(clicks.data(), six_seconds, 1), 1200);
  const std::vector<int16_t> short_clicks = click_track(120, 5.9);
  EXPECT_EQ(detect(short_clicks), 0);

  EXPECT_EQ(tempo_detect(nullptr, six_seconds, 1), 0);
  EXPECT_EQ(tempo_detect(clicks.data(), six_seconds, 0), 0);
  EXPECT_EQ(tempo_detect(clicks.data(), six_seconds, -2), 0);
}

// Only the first channel counts, and only the first 90 seconds.
TEST(TempoDetect, FirstChannelAndFirstNinetySeconds) {
  const int64_t frames = 20 * kRate;
  std::vector<int16_t> s(frames * 2, 0);
  add_clicks(s, frames, 2, 0, 120, 0, 20000, 1);
  add_clicks(s, frames, 2, 1, 150, 333, 30000, 2);
  EXPECT_EQ(detect(s, 2), 1200);
  std::vector<int16_t> swapped(s.size());
  for (int64_t i = 0; i < frames; ++i) {
    swapped[2 * i] = s[2 * i + 1];
    swapped[2 * i + 1] = s[2 * i];
  }
  EXPECT_EQ(detect(swapped, 2), 1500);

  // 90 s at 120 BPM, then 60 s of much louder clicks at 150 BPM.
  const int64_t first = 90 * kRate;
  std::vector<int16_t> long_track(150 * kRate, 0);
  add_clicks(long_track, first, 1, 0, 120, 0, 8000, 3);
  std::vector<int16_t> tail(60 * kRate, 0);
  add_clicks(tail, 60 * kRate, 1, 0, 150, 0, 32000, 4);
  std::copy(tail.begin(), tail.end(), long_track.begin() + first);
  EXPECT_EQ(detect(long_track), 1200);
}

// The loader estimates the tempo on the converted samples.
TEST(TempoDetect, LoaderStoresTheEstimate) {
  const int64_t src_rate = 44100;
  const int64_t frames = 12 * src_rate;
  std::vector<int16_t> s(frames * 2, 0);
  std::mt19937 rng(8);
  const double period = src_rate * 60.0 / 100.0;
  for (int64_t k = 0; k * period < frames; ++k) {
    const int64_t start = static_cast<int64_t>(k * period);
    for (int64_t i = 0; i < 441 && start + i < frames; ++i) {
      s[2 * (start + i)] = static_cast<int16_t>(static_cast<int>(rng() % 40001) - 20000);
    }
  }
  std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                            'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                            0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0,
                            'd', 'a', 't', 'a'};
  const uint32_t bytes = static_cast<uint32_t>(s.size() * 2);
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(bytes >> (8 * i)));
  for (int16_t v : s) {
    f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  char e[128];
  AudioSample* a = sound_file_load_memory(f.data(), static_cast<int64_t>(f.size()), e, sizeof e);
  ASSERT_NE(a, nullptr) << e;
  EXPECT_EQ(a->frames, 12 * 48000);
  EXPECT_NEAR(a->tempo, 1000, 1);
  EXPECT_EQ(a->tempo, tempo_detect(a->data, a->frames, a->channels));
  audio_sample_free(a);
}

namespace {

struct TempoWide {
  int32_t was;
  explicit TempoWide(int32_t on) : was(tempo_detect_allow_wide(on)) {}
  ~TempoWide() { tempo_detect_allow_wide(was); }
};

}  // namespace

// The wide sums equal the portable ones, at the largest onsets and at counts
// that leave every remainder of a vector, and the portable loop takes over
// when an onset does not fit a 16-bit lane.
TEST(TempoDetect, WideSumsEqualThePortableOnes) {
  std::mt19937 rng(21);
  for (int64_t n : {689, 690, 700, 720, 721, 1201, 18000}) {
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE("n " + std::to_string(n) + ", kind " + std::to_string(kind));
      std::vector<int32_t> onset(n);
      for (int32_t& o : onset) {
        // Sparse small rises, full-scale rises, and one 32768 among them.
        o = kind == 0 ? (rng() % 4 == 0 ? static_cast<int32_t>(rng() % 3000) : 0) : 32767 - static_cast<int32_t>(rng() % 2);
      }
      if (kind == 2) onset[n / 2] = 32768;
      std::vector<int64_t> ac[2];
      for (int32_t on : {0, 1}) {
        TempoWide w(on);
        ac[on].assign(690, 0);
        tempo_onset_autocorrelation(onset.data(), n, ac[on].data());
      }
      const std::vector<int64_t>& wide = ac[1];
      EXPECT_EQ(ac[1], ac[0]);
      // A full-scale product sum for the largest lag, worked by hand.
      if (kind == 1) {
        int64_t sum = 0;
        for (int64_t k = 0; k + 688 < n; ++k) sum += int64_t{onset[k]} * onset[k + 688];
        EXPECT_EQ(wide[688], sum / (n - 688));
      }
    }
  }
}

// Whole sounds: the same estimate by either loops for one, two and three
// channels (full-scale negative runs included), and the same when a loader
// hands the samples over in pieces of any size.
TEST(TempoDetect, WideLoopsAndPiecesGiveTheSameEstimate) {
  std::mt19937 rng(4);
  for (int channels : {1, 2, 3}) {
    for (double bpm : {97.0, 120.0, 151.0}) {
      const int64_t frames = 15 * kRate + 123;
      std::vector<int16_t> s(frames * channels, 0);
      add_clicks(s, frames, channels, 0, bpm, 77, 30000, rng());
      // A block of -32768 after silence: the envelope's largest value.
      for (int64_t i = 0; i < 480; ++i) s[(5 * kRate + i) * channels] = -32768;
      int32_t plain;
      {
        TempoWide w(0);
        plain = detect(s, channels);
      }
      EXPECT_EQ(detect(s, channels), plain) << channels << " channels, " << bpm << " BPM";
      EXPECT_NE(plain, 0);
      for (int64_t piece : {1, 239, 240, 4096, 100000}) {
        TempoScan scan;
        tempo_scan_begin(&scan, frames, channels);
        for (int64_t done = 0; done < frames;) {
          done = std::min(frames, done + piece);
          tempo_scan_upto(&scan, s.data(), done);
        }
        EXPECT_EQ(tempo_scan_end(&scan), plain) << "pieces of " << piece;
      }
    }
  }
}
