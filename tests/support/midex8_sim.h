// Tests only: a simulated Midex 8 behind the USB layer's back end, on a
// virtual E-clock that only the test moves, so every run is the same.
//
// The model: enumerates as 0x0A4E:0x1000 with no endpoints until its
// firmware runs (vendor request 0xA0 writes its memory; 0x7F92 holds or runs
// the CPU), then stays or re-enumerates as 0x1001. Firmware running, it
// answers commands on OUT 0x04 with status on IN 0x84, plays output records
// from OUT 0x02 at its 10 kHz clock (skew and turnaround settable), counts
// late ones, reports its queue fill, loops OUT 7 to IN 7 and sends input on
// IN 0x82. It can be unplugged and plugged again.
//
// Who may call: any thread; one lock guards the model. Replies go to the
// transfers' ports from the thread that moves the clock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <vector>

#include "platform/usb/usb.h"

namespace midex8 {

inline constexpr uint16_t kVendor = 0x0A4E;
inline constexpr uint16_t kProductBoot = 0x1000;
inline constexpr uint16_t kProductRunning = 0x1001;
inline constexpr uint16_t kCpuControl = 0x7F92;
inline constexpr size_t kMemory = 0x2000;

// A record the device played. Times are unwrapped device ticks.
struct Played {
  uint8_t port = 0;
  bool immediate = false;
  uint64_t due = 0;
  uint64_t played = 0;
  uint8_t length = 0;
  std::array<uint8_t, 3> bytes{};
};

class Sim final : public usb::Backend {
 public:
  // Installs itself as the USB back end and its clock as the E-clock.
  explicit Sim(uint32_t eclock_frequency = 709379);
  ~Sim() override;
  Sim(const Sim&) = delete;
  Sim& operator=(const Sim&) = delete;

  // The device.
  void set_skew_ppm(int32_t ppm);
  void set_turnaround_us(uint32_t base_us, uint32_t jitter_us = 0, uint32_t seed = 1);
  void set_device_time(uint32_t ticks);  // the 24-bit value now
  void set_firmware_running(bool running);
  void set_probe_byte(uint8_t b);           // status byte 1 while firmware runs
  void set_reenumerate(bool reenumerate);   // after the upload, come back as 0x1001
  void fail_control_transfer(int index);    // the index-th from now fails; -1 none
  void unplug();
  void plug();
  // MIDI bytes arriving at input port 0..7 now.
  void input(int port, const uint8_t* bytes, size_t n);

  // The virtual clock.
  uint64_t now();
  void advance_us(uint64_t us);
  void advance_to(uint64_t eclock);
  uint64_t device_ticks();  // unwrapped
  uint64_t device_ticks_at(uint64_t eclock);
  uint32_t eclock_frequency() const { return frequency_; }

  // What the device saw.
  struct Observed {
    std::vector<uint8_t> memory = std::vector<uint8_t>(kMemory, 0);
    int control_transfers = 0;
    int writes_while_running = 0;
    bool cpu_held = false;
    std::vector<std::array<uint8_t, 8>> commands;
    std::vector<Played> played;
    int late = 0;
    size_t queue_fill = 0;
    size_t largest_queue_fill = 0;
    int claims = 0;
  };
  Observed observed();
  size_t commands_seen();
  bool attached();
  uint16_t product();
  bool firmware_running();

  // usb::Backend.
  usb::Function* claim(uint16_t vendor, uint16_t product, exec::MsgPort* notify) override;
  void release(usb::Function* f) override;
  bool set_configuration(usb::Function* f) override;
  bool set_alt_setting(usb::Function* f, int interface_number, int alt) override;
  bool has_endpoint(usb::Function* f, uint8_t endpoint) override;
  bool clear_halt(usb::Function* f, uint8_t endpoint) override;
  int32_t control_out(usb::Function* f, uint8_t request_type, uint8_t request, uint16_t value,
                      uint16_t index, const uint8_t* data, uint16_t length,
                      uint32_t timeout_us) override;
  int32_t submit(usb::Function* f, usb::Transfer* t) override;
  void wait(usb::Function* f, usb::Transfer* t) override;
  void abort(usb::Function* f, usb::Transfer* t) override;

 private:
  struct Pending {
    usb::Transfer* t;
    uint64_t start;
    uint64_t done;  // E-clock of completion; ~0 until it has something
  };
  struct Queued {
    uint64_t due;  // unwrapped device ticks
    uint64_t seq;
    Played record;
  };
  static uint64_t clock_hook(void* user);

  bool live(usb::Function* f) const;
  uint64_t ticks_at(uint64_t eclock) const;
  uint64_t eclock_at_ticks(uint64_t ticks) const;
  uint32_t turnaround();
  void detach();
  void finish(Pending& p, int32_t error, uint32_t actual, uint64_t at);
  void command(const uint8_t* c, uint64_t at);
  void packet(const uint8_t* data, uint32_t n, uint64_t at);
  void play(const Played& r, uint64_t ticks);
  void step_to(uint64_t target);
  uint64_t next_event() const;

  std::recursive_mutex lock_;
  uint32_t frequency_;
  uint64_t now_ = 0;
  int64_t skew_ppm_ = 0;
  int64_t tick_offset_ = 0;
  uint32_t turn_base_ = 100, turn_jitter_ = 0;
  std::mt19937 rng_{1};
  bool attached_ = true;
  bool running_ = false;
  bool reenumerate_ = false;
  uint8_t probe_byte_ = 0x5C;
  int fail_control_ = -1;
  uint16_t product_ = kProductBoot;
  bool configured_ = false;
  int alt_ = 0;
  uint32_t generation_ = 1;  // a function from an earlier plug-in is dead
  exec::MsgPort* notify_ = nullptr;
  usb::Function* claimed_ = nullptr;
  uint8_t last_late_ = 0;
  std::deque<std::array<uint8_t, 64>> status_answers_;
  std::deque<uint64_t> status_times_;  // when each answer is ready
  std::deque<std::array<uint8_t, 5>> input_;
  std::vector<Pending> pending_;
  std::vector<Queued> queue_;
  uint64_t seq_ = 0;
  Observed seen_;
};

}  // namespace midex8
