// Tests only: the real MIDI process started on the test's main task and a
// receiver on the output clusters "out.0" (port id 0) and "out.1" (1), so a
// test sees what the interface sends with midi_send_now.
//
// Who may call: the tests of ui/, on the test's main thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "midi/midi_process.h"
#include "platform/camd/camd.h"

namespace uitest {

// A message as the bus carries it: status << 24 | data1 << 16 | data2 << 8.
inline uint32_t midi_word(uint32_t status, uint32_t d1, uint32_t d2) {
  return status << 24 | (d1 & 0x7F) << 16 | (d2 & 0x7F) << 8;
}

class MidiReceiver {
 public:
  bool start() {
    camd::open_library();
    rx_ = camd::create_midi("ui rx", -1, kQueue);
    camd::add_midi_link(rx_, camd::LinkType::receiver, "out.0", "rx0", 0);
    camd::add_midi_link(rx_, camd::LinkType::receiver, "out.1", "rx1", 1);
    return midi_engine_start();
  }
  void stop() {
    midi_engine_quit();
    if (rx_) camd::delete_midi(rx_);
    rx_ = nullptr;
    camd::close_library();
  }
  // Waits (host time, at most 2 s) for `count` messages: (port id, word).
  std::vector<std::pair<int, uint32_t>> receive(size_t count) {
    std::vector<std::pair<int, uint32_t>> out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    camd::MidiMsg m;
    while (out.size() < count && std::chrono::steady_clock::now() < until) {
      if (camd::get_midi(rx_, &m))
        out.emplace_back(static_cast<int>(m.msg & 0xFF), m.msg & 0xFFFFFF00u);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return out;
  }
  // What arrives within `ms` (host time).
  std::vector<std::pair<int, uint32_t>> quiet(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    std::vector<std::pair<int, uint32_t>> out;
    camd::MidiMsg m;
    while (camd::get_midi(rx_, &m)) out.emplace_back(static_cast<int>(m.msg & 0xFF), m.msg & 0xFFFFFF00u);
    return out;
  }

 private:
  static constexpr uint32_t kQueue = 1024;
  camd::MidiNode* rx_ = nullptr;
};

}  // namespace uitest
