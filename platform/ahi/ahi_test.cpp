// The ahi layer: the sound player's sequencing and resampling on the fake
// device, the mode list, and both paths on SDL's disk driver, which writes
// what the device plays into a file in real time.
#include "platform/ahi/ahi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ahi/fake_ahi.h"
#include "tests/support/test_env.h"

namespace {

// Shared between a test and its hook: the test hands over the log's address in the parameters
// before the audio control exists, then fills in `audio` once the control is allocated.
struct HookLog {
  std::vector<int> starts;
  ahi::Audio* audio = nullptr;
  int queue_next_of = 0;  // 0: queue nothing; else sounds to cycle through
};

// Runs inside render, on the thread that advances the fake, with the driver's lock already held.
// The set_sound call only works from there because that lock is recursive. With two sounds to
// cycle, sound 0 queues 1 and sound 1 queues 0.
void log_hook(void* user, int sound) {
  auto* log = static_cast<HookLog*>(user);
  log->starts.push_back(sound);
  if (log->queue_next_of) ahi::set_sound(log->audio, (sound + 1) % log->queue_next_of, false);
}

// One stereo pair per frame, so the vector holds twice as many samples as frames. Tests give left
// and right opposite signs where a swapped channel should show.
std::vector<int16_t> filled(uint32_t frames, int16_t left, int16_t right) {
  std::vector<int16_t> v(size_t{frames} * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    v[i * 2] = left;
    v[i * 2 + 1] = right;
  }
  return v;
}

TEST(AhiPlayer, QueuedSoundsFollowSeamlesslyAndTheLastRepeats) {
  ahi::FakeAhi fake;
  HookLog log;
  ahi::AudioParams p;
  p.sounds = 3;
  p.hook = log_hook;
  p.user = &log;
  ahi::Audio* a = ahi::alloc_audio(p);
  ASSERT_NE(a, nullptr);
  log.audio = a;
  const auto s0 = filled(3, 10, -10), s1 = filled(2, 20, -20), s2 = filled(4, 30, -30);
  ASSERT_TRUE(ahi::load_sound(a, 0, s0.data(), 3));
  ASSERT_TRUE(ahi::load_sound(a, 1, s1.data(), 2));
  ASSERT_TRUE(ahi::load_sound(a, 2, s2.data(), 4));
  EXPECT_FALSE(ahi::load_sound(a, 3, s2.data(), 4));  // only three sounds
  EXPECT_FALSE(ahi::load_sound(a, 0, nullptr, 4));

  fake.advance(2);  // stopped: silence, no hook
  ahi::play(a, true);
  ahi::set_sound(a, 0, true);
  EXPECT_TRUE(log.starts.empty());  // the hook comes with the next block
  fake.advance(1);
  EXPECT_EQ(log.starts, std::vector<int>{0});
  ahi::set_sound(a, 2, false);  // 0 then 2, then 2 again with nothing queued
  // Two frames finish sound 0, then sound 2 plays twice. The repeat calls the hook again, which is
  // why 2 is logged twice.
  fake.advance(2 + 4 + 4);
  EXPECT_EQ(log.starts, (std::vector<int>{0, 2, 2}));
  const auto out = fake.take_output();
  std::vector<int16_t> left;
  for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
  // Thirteen frames: two silent ones from before play, three of sound 0 and eight of sound 2.
  EXPECT_EQ(left, (std::vector<int16_t>{0, 0, 10, 10, 10, 30, 30, 30, 30, 30, 30, 30, 30}));
  // Index 5 is the right sample of frame 2, the first frame that sounds.
  EXPECT_EQ(out[5], -10);

  ahi::play(a, false);
  fake.advance(2);
  const auto after = fake.take_output();
  // A stopped channel still takes frames: two of them give four zero samples.
  EXPECT_EQ(after, std::vector<int16_t>(4, 0));
  ahi::free_audio(a);
  EXPECT_FALSE(fake.audio_open());
}

TEST(AhiPlayer, AHookThatQueuesEveryNextSoundCyclesThemInOrder) {
  ahi::FakeAhi fake;
  HookLog log;
  log.queue_next_of = 2;
  ahi::AudioParams p;
  p.sounds = 2;
  p.hook = log_hook;
  p.user = &log;
  ahi::Audio* a = ahi::alloc_audio(p);
  ASSERT_NE(a, nullptr);
  // Must be set before the first sound starts, because this hook calls set_sound through it.
  log.audio = a;
  const auto s0 = filled(5, 1, 1), s1 = filled(5, 2, 2);
  ahi::load_sound(a, 0, s0.data(), 5);
  ahi::load_sound(a, 1, s1.data(), 5);
  ahi::play(a, true);
  ahi::set_sound(a, 0, true);
  // Seven frames cover sound 0 and two frames of sound 1; the next thirteen take its other three
  // and two more full sounds. Starts fall at frames 0, 5, 10 and 15.
  fake.advance(7);  // device blocks need not line up with the sounds
  fake.advance(13);
  EXPECT_EQ(log.starts, (std::vector<int>{0, 1, 0, 1}));
  const auto out = fake.take_output();
  for (size_t f = 0; f < 20; ++f) EXPECT_EQ(out[f * 2], (f / 5) % 2 == 0 ? 1 : 2) << f;
  ahi::free_audio(a);
}

TEST(AhiPlayer, ASoundPlaysAtItsOwnRate) {
  ahi::FakeAhi fake;
  // The fake reports this rate whatever the caller asks for, so the expected ratio below is fixed.
  fake.config.mix_freq = 48000;
  ahi::AudioParams p;
  p.sounds = 1;
  ahi::Audio* a = ahi::alloc_audio(p);
  ASSERT_NE(a, nullptr);
  std::vector<int16_t> s = {0, 0, 100, -100, 200, -200, 300, -300};
  ahi::load_sound(a, 0, s.data(), 4);
  ahi::play(a, true);
  ahi::set_freq(a, 24000);  // half the device rate: every frame lasts two
  ahi::set_sound(a, 0, true);
  // Each device frame moves half a source frame, so eight of them reach position 3.5. The last one
  // is midway between 300 and the 0 that starts the repeat, hence 150.
  fake.advance(8);
  const auto out = fake.take_output();
  std::vector<int16_t> left;
  for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
  // Between the last frame and the next start (the sound again) it ramps back.
  EXPECT_EQ(left, (std::vector<int16_t>{0, 50, 100, 150, 200, 250, 300, 150}));
  // The right sample of frame 1, halfway between 0 and -100.
  EXPECT_EQ(out[3], -50);
  EXPECT_EQ(fake.audio_freq(), 24000u);
  ahi::free_audio(a);
}

TEST(AhiModes, IdsFollowTheDeviceNameNotItsPlace) {
  ahi::FakeAhi fake;
  fake.config.devices = {"Speakers", "Headphones"};
  ASSERT_EQ(ahi::mode_count(), 2);
  uint32_t speakers = 0, headphones = 0;
  char name[16];
  ASSERT_TRUE(ahi::mode_at(0, &speakers, name, sizeof name));
  EXPECT_STREQ(name, "Speakers");
  ASSERT_TRUE(ahi::mode_at(1, &headphones, nullptr, 0));
  EXPECT_NE(speakers, headphones);
  EXPECT_NE(speakers, ahi::kDefaultModeId);
  EXPECT_FALSE(ahi::mode_at(2, nullptr, nullptr, 0));

  // Speakers moves from place 0 to 2 and Headphones from 1 to 0, so an id built from the place
  // would now resolve to the wrong name.
  fake.config.devices = {"Headphones", "USB", "Speakers"};
  ASSERT_TRUE(ahi::mode_name(speakers, name, sizeof name));
  EXPECT_STREQ(name, "Speakers");
  ASSERT_TRUE(ahi::mode_name(headphones, name, 5));
  EXPECT_STREQ(name, "Head");  // cut to size - 1
  EXPECT_FALSE(ahi::mode_name(ahi::kDefaultModeId, name, sizeof name));
  // Flipping the lowest bit gives an id that belongs to neither listed device.
  EXPECT_FALSE(ahi::mode_name(speakers ^ 1, name, sizeof name));

  // A mode opens its own device; an unknown one opens nothing.
  ahi::AudioParams p;
  p.mode_id = speakers;
  ahi::Audio* a = ahi::alloc_audio(p);
  ASSERT_NE(a, nullptr);
  // The index is looked up in the present list, where Speakers is at 2, not in the list the id was
  // first read from.
  EXPECT_EQ(fake.asked_mode_device(), 2u);
  // The fake allows one open stream, so without this the null expected below could come from that
  // limit and not from the unknown id.
  ahi::free_audio(a);
  p.mode_id = speakers ^ 1;
  EXPECT_EQ(ahi::alloc_audio(p), nullptr);

  EXPECT_GT(ahi::mix_freq_count(), 0);
  for (int i = 1; i < ahi::mix_freq_count(); ++i) EXPECT_LT(ahi::mix_freq_at(i - 1), ahi::mix_freq_at(i));
  // One past the end gives 0, and the frequencies before it rise strictly.
  EXPECT_EQ(ahi::mix_freq_at(ahi::mix_freq_count()), 0u);
}

// ---- SDL's disk driver ----

class AhiDisk : public ::testing::Test {
 protected:
  // Both variables must be in place before the test opens a device, since SDL reads them then. The
  // test's name in the path keeps one test's output out of another's.
  void SetUp() override {
    path_ = testenv::root() + "/ahi_disk_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
  }
  // Call it after the device is closed, when the file is complete. A file that cannot be opened
  // gives an empty vector, so callers check the size before they index.
  std::vector<int16_t> written() const {
    std::ifstream f(path_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> v(bytes.size() / 2);
    std::memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
  }
  std::string path_;
};

// The count is atomic because the hook adds to it on SDL's audio thread while the test polls it.
struct DiskHook {
  ahi::Audio* audio = nullptr;
  std::atomic<int> starts{0};
};

void disk_hook(void* user, int sound) {
  auto* h = static_cast<DiskHook*>(user);
  h->starts.fetch_add(1);
  // Swaps 0 and 1, so the two sounds alternate for as long as the channel plays.
  ahi::set_sound(h->audio, 1 - sound, false);
}

TEST_F(AhiDisk, TheCallbackPathPlaysQueuedSoundsBackToBack) {
  DiskHook hook;
  ahi::AudioParams p;
  p.mix_freq = 48000;
  p.sounds = 2;
  p.hook = disk_hook;
  p.user = &hook;
  ahi::Audio* a = ahi::alloc_audio(p);
  ASSERT_NE(a, nullptr) << "SDL's disk driver did not open";
  hook.audio = a;
  EXPECT_EQ(ahi::mix_freq(a), 48000u);
  EXPECT_EQ(ahi::max_play_samples(a), 512u);
  constexpr uint32_t kFrames = 300;  // not a multiple of the device block
  const auto s0 = filled(kFrames, 1000, -1000), s1 = filled(kFrames, 2000, -2000);
  ahi::load_sound(a, 0, s0.data(), kFrames);
  ahi::load_sound(a, 1, s1.data(), kFrames);
  ahi::play(a, true);
  ahi::set_sound(a, 0, true);
  // Twelve starts need about 3300 frames, some 70 ms at 48000 Hz; the deadline only keeps a stuck
  // device from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (hook.starts.load() < 12 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ahi::play(a, false);
  // Closing waits for the callback to finish, so after this the count no longer changes and the
  // file can be read.
  ahi::free_audio(a);
  ASSERT_GE(hook.starts.load(), 12);

  const auto out = written();
  size_t f = 0;
  while (f * 2 < out.size() && out[f * 2] == 0) ++f;
  // Twenty times kFrames samples is ten sounds of stereo frames, just what the loop below
  // compares.
  ASSERT_LT(f * 2 + kFrames * 20, out.size());
  for (uint32_t k = 0; k < 10 * kFrames; ++k, ++f) {
    const int16_t want = (k / kFrames) % 2 == 0 ? 1000 : 2000;
    ASSERT_EQ(out[f * 2], want) << "frame " << k;
    ASSERT_EQ(out[f * 2 + 1], -want) << "frame " << k;
  }
}

TEST_F(AhiDisk, WriteRequestsPlayInOrderAndFinish) {
  ahi::Unit* u = ahi::open_unit(0, 256);
  ASSERT_NE(u, nullptr) << "SDL's disk driver did not open";
  constexpr uint32_t kFrames = 1024;
  // Two buffers take turns: one is refilled while the other plays.
  std::vector<int16_t> buf[2] = {std::vector<int16_t>(kFrames * 2), std::vector<int16_t>(kFrames * 2)};
  ahi::IoRequest r[2];
  // A request that was never sent counts as finished, so the loop's first two waits return at
  // once.
  EXPECT_TRUE(ahi::check_io(u, &r[0]));  // never sent
  // Every frame gets its own number, from 1 to 8192, which fits in 16 bits. Zero is never used, so
  // it can only mean silence.
  int16_t next = 1;
  constexpr int kRequests = 8;
  for (int k = 0; k < kRequests; ++k) {
    const int i = k % 2;
    // The buffer may be overwritten only after its previous request has ended.
    ahi::wait_io(u, &r[i]);
    for (uint32_t j = 0; j < kFrames; ++j) {
      buf[i][j * 2] = next;
      buf[i][j * 2 + 1] = static_cast<int16_t>(-next);
      ++next;
    }
    r[i].data = buf[i].data();
    r[i].length = kFrames * 4;
    ahi::send_io(u, &r[i]);
    EXPECT_FALSE(ahi::check_io(u, &r[i]));
  }
  ahi::wait_io(u, &r[0]);
  ahi::wait_io(u, &r[1]);
  EXPECT_TRUE(ahi::check_io(u, &r[1]));
  // An abort ends a request at once.
  r[0].length = kFrames * 4;
  ahi::send_io(u, &r[0]);
  ahi::abort_io(u, &r[0]);
  EXPECT_TRUE(ahi::check_io(u, &r[0]));
  ahi::close_unit(u);

  const auto out = written();
  size_t f = 0;
  while (f * 2 < out.size() && out[f * 2] == 0) ++f;
  ASSERT_GE(out.size(), (f + kFrames * kRequests) * 2);
  // Nothing was late here, so the requests follow each other without a gap
  // whenever the test thread was in time (a busy machine may insert silence).
  int16_t want = 1;
  // Stops once 8192 has been seen, so anything of the aborted request that reached the file is not
  // compared.
  for (; f * 2 < out.size() && want < next; ++f) {
    if (out[f * 2] == 0) continue;
    ASSERT_EQ(out[f * 2], want) << "frame " << f;
    ++want;
  }
  // Equal only if every frame was found once and in order, since a lost or repeated one fails the
  // comparison above.
  EXPECT_EQ(want, next);
}

TEST(AhiNoDevice, NothingOpensWithoutAnAudioDriver) {
  // SDL cannot start its audio subsystem under this name, so every open fails. This relies on
  // earlier tests having closed their devices, because a subsystem still held would keep its
  // driver.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  ahi::AudioParams p;
  EXPECT_EQ(ahi::alloc_audio(p), nullptr);
  EXPECT_EQ(ahi::open_unit(0, 512), nullptr);
  // -1 means no audio at all, as distinct from an empty list.
  EXPECT_EQ(ahi::mode_count(), -1);
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
