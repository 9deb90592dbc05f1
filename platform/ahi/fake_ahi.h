// Tests: an audio device with a virtual clock in place of SDL. Constructing
// a FakeAhi installs it as the ahi layer's driver; destroying it restores
// SDL. Nothing plays until the test advances the clock: advance(n) makes the
// device take n frames, through the sound player (hooks and all, on the
// calling thread) for an allocated audio control, or from the queued write
// requests of an open unit, and appends them to `output`.
//
// Who may call: the test's thread advances and reads; the code under test
// calls the layer from its own tasks.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ahi/ahi_driver.h"

namespace ahi {

class FakeAhi final : public Driver {
 public:
  struct Config {
    bool no_audio = false;         // alloc_audio fails
    bool no_unit = false;          // open_unit fails
    bool no_devices = false;       // the mode list is empty and queries fail
    uint32_t mix_freq = 0;         // obtained rate; 0: the rate asked for
    uint32_t play_samples = 512;   // obtained block
    std::vector<std::string> devices{"Fake output A", "Fake output B"};
  };

  FakeAhi();
  ~FakeAhi() override;
  FakeAhi(const FakeAhi&) = delete;
  FakeAhi& operator=(const FakeAhi&) = delete;

  Config config;

  // The device takes `frames` frames at its rate.
  void advance(uint32_t frames);

  // What the device played, interleaved stereo, and the silent frames a unit
  // played because its queue ran dry.
  std::vector<int16_t> take_output();
  // Room for this many more frames of output, so advancing allocates nothing.
  void reserve_output(size_t frames);
  uint64_t frames_played() const;
  uint64_t underrun_frames() const;

  bool audio_open() const;
  bool audio_playing() const;
  uint32_t audio_freq() const;  // channel frequency now
  uint32_t asked_mix_freq() const;
  uint32_t asked_mode_device() const;  // device index asked for, or ~0u for the default
  bool unit_open() const;
  uint32_t unit_block() const;
  int requests_out() const;
  // A task waits in wait_io on a request that is still out.
  bool io_waiting() const;

  // Driver
  int device_count() override;
  bool device_name(int index, char* name, size_t size) override;
  Audio* alloc_audio(const AudioParams& params, int device) override;
  void free_audio(Audio* a) override;
  void lock(Audio* a) override;
  void unlock(Audio* a) override;
  void play(Audio* a, bool on) override;
  Unit* open_unit(int unit, uint32_t block_frames) override;
  void close_unit(Unit* u) override;
  void send_io(Unit* u, IoRequest* r) override;
  bool check_io(Unit* u, IoRequest* r) override;
  void wait_io(Unit* u, IoRequest* r) override;
  void abort_io(Unit* u, IoRequest* r) override;

 private:
  mutable std::recursive_mutex m_;
  std::condition_variable_any done_;
  Audio* audio_ = nullptr;
  Unit* unit_ = nullptr;
  uint32_t asked_freq_ = 0;
  uint32_t asked_device_ = ~0u;
  uint32_t unit_block_ = 0;
  IoRequest* waited_ = nullptr;
  std::vector<IoRequest*> queue_;  // requests out, in order
  uint32_t head_offset_ = 0;        // bytes of queue_[0] already played
  std::vector<int16_t> output_;
  uint64_t frames_played_ = 0;
  uint64_t underrun_frames_ = 0;
};

}  // namespace ahi
