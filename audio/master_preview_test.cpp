// A preview through the engine on the virtual-clock device with the
// Mastering Assistant's real feed: the take's rate, its samples through the
// chain, silence past its end while the position counts, A/B, a seek at the
// next buffer, and the end after the take plus (buffers + 1) buffers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "audio/engine_internal.h"
#include "audio/fake_engine_renderers.h"
#include "audio/renderers.h"
#include "core/shared_word.h"
#include "mastering/master_settings.h"
#include "mastering/master_take.h"
#include "tests/support/test_env.h"

namespace {

// A 16-bit stereo square wave take.
std::string square_take(uint32_t frames, uint32_t rate) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
  auto le = [&](uint32_t x, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(x >> (8 * i)));
  };
  le(rate, 4), le(rate * 4, 4), le(4, 2), le(16, 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  le(frames * 4, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const uint32_t v = uint16_t(int16_t((i / 50) % 2 ? 6000 : -6000));
    le(v, 2), le(v, 2);
  }
  const std::string p = testenv::root() + "/preview_take.wav";
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return p;
}

class MasterPreview : public enginetest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    EngineRenderers r = engine_renderers();
    r.preview = mixer_render_preview;
    r.preview_take = preview_take_info;
    engine_renderers_set(&r);
    master_settings_defaults(g_master_settings);
    char err[80];
    ASSERT_EQ(master_take_load(square_take(kTake, 44100).c_str(), err, sizeof err), 1) << err;
    word_store(g_master_take.preview_source, 1);
    ASSERT_EQ(audio_engine_start(), 1);
    ASSERT_EQ(word_load(low_latency_active), 1);
  }
  void TearDown() override {
    audio_engine_quit();
    master_take_free();
    word_store(g_master_compare, 0);
    EngineFixture::TearDown();
  }
  static constexpr uint32_t kTake = 20000;
};

TEST_F(MasterPreview, PlaysTheTakeAtItsRateThenSilenceUntilItEnds) {
  audio_engine_preview(1);
  settle();
  EXPECT_EQ(word_load(engine_preview_active), 1);
  EXPECT_EQ(fake.audio_freq(), 44100u);
  fake.take_output();
  std::vector<int16_t> played;
  const int64_t end = kTake + int64_t{4} * frames();
  while (word_load(engine_preview_active) == 1 && word_load(g_master_take.position) < end + 4 * int64_t(frames())) {
    blocks(1);
    const std::vector<int16_t> out = fake.take_output();
    played.insert(played.end(), out.begin(), out.end());
  }
  EXPECT_TRUE(eventually([] { return word_load(engine_preview_active) == 0; }));
  // It ended once the feed had passed the take plus (buffers + 1) buffers,
  // and not a buffer later.
  EXPECT_GE(word_load(g_master_take.position), end);
  EXPECT_LE(word_load(g_master_take.position), end + int32_t(frames()));
  // The position ran past the take's end (it is not wrapped) while the
  // output went silent.
  EXPECT_GE(word_load(g_master_take.position), int32_t(kTake + 2 * frames()));
  int loud = 0;
  for (size_t i = 0; i < played.size(); ++i) loud += played[i] != 0;
  EXPECT_GT(loud, 1000);
  ASSERT_GT(played.size(), 2 * size_t(kTake + 2048));
  for (size_t i = 2 * size_t(kTake + 2048); i < played.size(); ++i) ASSERT_EQ(played[i], 0) << i;
}

TEST_F(MasterPreview, SeekTakesEffectAtTheNextBuffer) {
  audio_engine_preview(1);
  settle();
  ASSERT_EQ(word_load(engine_preview_active), 1);
  const int32_t before = word_load(g_master_take.position);
  word_store(g_master_take.seek_request, 100);
  EXPECT_EQ(word_load(g_master_take.position), before);  // not before the next buffer
  // The next buffer the feed fills starts at the request.
  for (int i = 0; i < 4 && word_load(g_master_take.seek_request) != -1; ++i) blocks(1);
  EXPECT_EQ(word_load(g_master_take.seek_request), -1);
  const int32_t moved = word_load(g_master_take.position) - 100;
  EXPECT_GT(moved, 0);
  EXPECT_EQ(moved % int32_t(frames()), 0);
  audio_engine_preview(0);
  settle();
}

}  // namespace
