// The audio-mode name and the audio-mode requester, scripted through the
// requester hook, on the fake device's mode list.
#include "audio/ahi_backend.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ahi/fake_ahi.h"

namespace {

uint32_t mode_id_of(int index) {
  uint32_t id = 0;
  EXPECT_TRUE(ahi::mode_at(index, &id, nullptr, 0));
  return id;
}

TEST(AhiModeName, DefaultNamesAndTheCache) {
  ahi::FakeAhi fake;
  fake.config.devices = {"Studio monitors", "Laptop speakers"};
  char buf[80];
  ahi_mode_name(0, buf, sizeof buf);
  EXPECT_STREQ(buf, "AHI default mode");
  ahi_mode_name(0, buf, 4);
  EXPECT_STREQ(buf, "AHI");

  const uint32_t monitors = mode_id_of(0);
  ahi_mode_name(monitors, buf, sizeof buf);
  EXPECT_STREQ(buf, "Studio monitors");
  ahi_mode_name(monitors, buf, 7);
  EXPECT_STREQ(buf, "Studio");
  // The cache serves the same id again, even once the device has gone.
  fake.config.devices = {"Laptop speakers"};
  ahi_mode_name(monitors, buf, sizeof buf);
  EXPECT_STREQ(buf, "Studio monitors");
  // Another id is looked up afresh; an unknown one reads "?".
  const uint32_t speakers = mode_id_of(0);
  ahi_mode_name(speakers, buf, sizeof buf);
  EXPECT_STREQ(buf, "Laptop speakers");
  ahi_mode_name(monitors, buf, sizeof buf);
  EXPECT_STREQ(buf, "?");
}

struct Script {
  int32_t answer = 0;
  uint32_t chosen_id = 0;
  uint32_t chosen_freq = 0;
  int calls = 0;
  AhiModeRequest seen{};
  std::vector<std::string> names;
  std::vector<uint32_t> freqs;
};
Script g_script;

int32_t scripted(AhiModeRequest* r) {
  Script& s = g_script;
  ++s.calls;
  s.seen = *r;
  s.names.clear();
  for (int32_t i = 0; i < r->mode_count; ++i) s.names.emplace_back(r->modes[i].name);
  s.freqs.assign(r->mix_freqs, r->mix_freqs + r->mix_freq_count);
  r->chosen_id = s.chosen_id;
  r->chosen_mix_freq = s.chosen_freq;
  return s.answer;
}

TEST(AhiModeRequest, AChoiceReturnsTheModeAndTheFrequency) {
  ahi::FakeAhi fake;
  fake.config.devices = {"A", "B"};
  const uint32_t b = mode_id_of(1);
  uint32_t freq = 48000;

  // No requester yet (the screen layer installs it): nothing changes.
  ahi_mode_requester_set(nullptr);
  EXPECT_EQ(ahi_mode_request(nullptr, 0, &freq), 0u);
  EXPECT_EQ(freq, 48000u);

  g_script = Script{};
  ahi_mode_requester_set(scripted);
  g_script.answer = 1;
  g_script.chosen_id = b;
  g_script.chosen_freq = 44100;
  auto* window = reinterpret_cast<Window*>(0x1000);
  EXPECT_EQ(ahi_mode_request(window, 0, &freq), b);
  EXPECT_EQ(freq, 44100u);
  EXPECT_STREQ(g_script.seen.title, "Choose the AHI audio mode");
  EXPECT_EQ(g_script.seen.window, window);
  EXPECT_EQ(g_script.seen.current_id, 0u);  // nothing preselected
  EXPECT_EQ(g_script.seen.current_mix_freq, 48000u);
  EXPECT_EQ(g_script.names, (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(g_script.freqs.empty());

  // A choice without a frequency keeps the frequency.
  g_script.chosen_freq = 0;
  g_script.chosen_id = mode_id_of(0);
  EXPECT_EQ(ahi_mode_request(window, b, &freq), mode_id_of(0));
  EXPECT_EQ(g_script.seen.current_id, b);
  EXPECT_EQ(freq, 44100u);

  // Cancel keeps both.
  g_script.answer = 0;
  g_script.chosen_id = 12345;
  g_script.chosen_freq = 22050;
  EXPECT_EQ(ahi_mode_request(window, b, &freq), b);
  EXPECT_EQ(freq, 44100u);

  // No audio at all: the requester is not even shown.
  fake.config.no_devices = true;
  const int calls = g_script.calls;
  g_script.answer = 1;
  EXPECT_EQ(ahi_mode_request(window, b, &freq), b);
  EXPECT_EQ(g_script.calls, calls);
  ahi_mode_requester_set(nullptr);
}

}  // namespace
