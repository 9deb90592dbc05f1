// Inside the ahi layer: the driver interface that the SDL driver and the
// test fake both implement, and the sound player they share.
//
// Who may call: the layer's own files and fakes. SoundPlayer runs under its
// driver's lock (SDL's device lock, or the fake's mutex), which is recursive
// so that the hook may call set_sound while the player renders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ahi/ahi.h"

namespace ahi {

// Plays dynamic sounds one after another, resampling from the channel's
// frequency to the device rate (16.16 fixed point steps).
class SoundPlayer {
 public:
  void reset(uint32_t device_rate, int sounds, SoundHook hook, void* user);
  bool load(int sound, const int16_t* data, uint32_t frames);
  void set_freq(uint32_t hz);
  void set_sound(int sound, bool immediate);
  void set_playing(bool on);
  bool playing() const { return playing_; }
  uint32_t freq() const { return freq_; }
  // Fills `frames` device frames (silence while stopped or with no sound).
  void render(int16_t* out, uint32_t frames);

 private:
  struct Sound {
    const int16_t* data = nullptr;
    uint32_t frames = 0;
  };
  void start_sound(int sound);
  Sound sounds_[kMaxSounds]{};
  int count_ = 0;
  int current_ = -1;
  int queued_ = -1;
  bool start_pending_ = false;
  bool playing_ = false;
  uint64_t position_ = 0;  // 16.16 frames into the current sound
  uint32_t step_ = 1u << 16;
  uint32_t freq_ = kDefaultMixFreq;
  uint32_t device_rate_ = kDefaultMixFreq;
  SoundHook hook_ = nullptr;
  void* user_ = nullptr;
};

class Driver;

struct Audio {
  Driver* driver = nullptr;
  uint32_t mix_freq = 0;
  uint32_t max_play_samples = 0;
  SoundPlayer player;
};

struct Unit {
  Driver* driver = nullptr;
};

class Driver {
 public:
  virtual ~Driver() = default;
  // Output devices: their count (-1 when there is no audio at all) and names.
  virtual int device_count() = 0;
  virtual bool device_name(int index, char* name, size_t size) = 0;
  // device: an index from the list, or -1 for the default device.
  virtual Audio* alloc_audio(const AudioParams& params, int device) = 0;
  virtual void free_audio(Audio* a) = 0;
  virtual void lock(Audio* a) = 0;
  virtual void unlock(Audio* a) = 0;
  virtual void play(Audio* a, bool on) = 0;

  virtual Unit* open_unit(int unit, uint32_t block_frames) = 0;
  virtual void close_unit(Unit* u) = 0;
  virtual void send_io(Unit* u, IoRequest* r) = 0;
  virtual bool check_io(Unit* u, IoRequest* r) = 0;
  virtual void wait_io(Unit* u, IoRequest* r) = 0;
  virtual void abort_io(Unit* u, IoRequest* r) = 0;
};

// The SDL driver, and the one in use (tests install a fake; null restores
// SDL). Switch only while nothing is open.
Driver* sdl_driver();
void set_driver(Driver* d);
Driver* current_driver();

}  // namespace ahi
