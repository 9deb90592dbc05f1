// The ahi layer's calls, the mode list and the sound player shared by the
// SDL driver and the test fake. Sections: driver choice, modes, low-level
// path, device I/O path, sound player.
#include "platform/ahi/ahi.h"

#include <atomic>
#include <cstring>

#include "platform/ahi/ahi_driver.h"

namespace ahi {

// ---------------------------------------------------------------------------
// Driver choice

namespace {
// Forwards audio calls to a driver, SDL's unless another is set, and turns device names into mode
// ids and back. An Audio or Unit carries its own driver pointer, so calls on it keep going there
// even after set_driver installs another. Sound changes pass under the driver's lock into a
// SoundPlayer, whose render fills output blocks, calls the hook at sound starts and moves on to
// the queued sound. A player needs reset, then load, then an immediate set_sound before it can be
// heard.
std::atomic<Driver*> g_driver{nullptr};

// FNV-1a over the device name: stable ids whatever order SDL lists devices in.
uint32_t name_id(const char* name) {
  constexpr uint32_t kFnvOffset = 2166136261u;
  constexpr uint32_t kFnvPrime = 16777619u;
  uint32_t h = kFnvOffset;
  for (const char* p = name; *p; ++p) h = (h ^ static_cast<uint8_t>(*p)) * kFnvPrime;
  // Id 0 is reserved for the default mode, so a name that hashes to 0 gets 1 instead.
  return h == kDefaultModeId ? 1 : h;
}

// Longest device name the mode list looks at.
constexpr size_t kNameBytes = 256;

void copy_cut(char* dst, size_t size, const char* src) {
  // With size 0, size - 1 would wrap to a huge number and the terminator would land outside the
  // buffer.
  if (size == 0) return;
  size_t n = std::strlen(src);
  if (n > size - 1) n = size - 1;
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

// Index of the device with this id, -1 for the default mode, -2 when unknown.
int device_of(Driver* d, uint32_t id) {
  if (id == kDefaultModeId) return -1;
  const int count = d->device_count();
  char name[kNameBytes];
  for (int i = 0; i < count; ++i) {
    if (d->device_name(i, name, sizeof name) && name_id(name) == id) return i;
  }
  return -2;
}
}  // namespace

void set_driver(Driver* d) { g_driver.store(d, std::memory_order_release); }

Driver* current_driver() {
  Driver* d = g_driver.load(std::memory_order_acquire);
  return d ? d : sdl_driver();
}

// ---------------------------------------------------------------------------
// Modes

int mode_count() { return current_driver()->device_count(); }

bool mode_at(int index, uint32_t* id, char* name, size_t size) {
  Driver* d = current_driver();
  char buf[kNameBytes];
  // All checks come before the first write, so on failure id and name are left untouched. Either
  // pointer may be null when the caller wants only the other.
  if (index < 0 || index >= d->device_count() || !d->device_name(index, buf, sizeof buf)) return false;
  if (id) *id = name_id(buf);
  if (name) copy_cut(name, size, buf);
  return true;
}

bool mode_name(uint32_t id, char* name, size_t size) {
  Driver* d = current_driver();
  const int i = device_of(d, id);
  char buf[kNameBytes];
  if (i < 0 || !d->device_name(i, buf, sizeof buf)) return false;
  copy_cut(name, size, buf);
  return true;
}

namespace {
// The rates desktop devices commonly open at.
constexpr uint32_t kMixFreqs[] = {22050, 32000, 44100, 48000, 96000};
}  // namespace

int mix_freq_count() { return static_cast<int>(sizeof kMixFreqs / sizeof kMixFreqs[0]); }
uint32_t mix_freq_at(int index) { return index >= 0 && index < mix_freq_count() ? kMixFreqs[index] : 0; }

// ---------------------------------------------------------------------------
// Low-level path

Audio* alloc_audio(const AudioParams& params) {
  if (params.sounds < 1 || params.sounds > kMaxSounds) return nullptr;
  Driver* d = current_driver();
  const int device = device_of(d, params.mode_id);
  // Only -2 is refused: -1 is the default device and goes on to the driver. mode_name refuses
  // both, as the default has no name.
  if (device == -2) return nullptr;
  return d->alloc_audio(params, device);
}

void free_audio(Audio* a) {
  if (a) a->driver->free_audio(a);
}

uint32_t mix_freq(const Audio* a) { return a ? a->mix_freq : 0; }
uint32_t max_play_samples(const Audio* a) { return a ? a->max_play_samples : 0; }

bool load_sound(Audio* a, int sound, const int16_t* frames, uint32_t frame_count) {
  if (!a) return false;
  a->driver->lock(a);
  const bool ok = a->player.load(sound, frames, frame_count);
  a->driver->unlock(a);
  return ok;
}

void play(Audio* a, bool on) {
  if (a) a->driver->play(a, on);
}

void set_freq(Audio* a, uint32_t hz) {
  if (!a) return;
  a->driver->lock(a);
  a->player.set_freq(hz);
  a->driver->unlock(a);
}

void set_sound(Audio* a, int sound, bool immediate) {
  if (!a) return;
  a->driver->lock(a);
  a->player.set_sound(sound, immediate);
  a->driver->unlock(a);
}

// ---------------------------------------------------------------------------
// Device I/O path

Unit* open_unit(int unit, uint32_t block_frames) { return current_driver()->open_unit(unit, block_frames); }

void close_unit(Unit* u) {
  if (u) u->driver->close_unit(u);
}

void send_io(Unit* u, IoRequest* r) { u->driver->send_io(u, r); }
// A request that is not out counts as finished without asking the driver.
bool check_io(Unit* u, IoRequest* r) { return !r->out || u->driver->check_io(u, r); }

void wait_io(Unit* u, IoRequest* r) {
  if (r->out) u->driver->wait_io(u, r);
}

void abort_io(Unit* u, IoRequest* r) {
  if (r->out) u->driver->abort_io(u, r);
}

// ---------------------------------------------------------------------------
// Sound player

void SoundPlayer::reset(uint32_t device_rate, int sounds, SoundHook hook, void* user) {
  *this = SoundPlayer();
  device_rate_ = device_rate ? device_rate : kDefaultMixFreq;
  count_ = sounds;
  hook_ = hook;
  user_ = user;
  // Must follow the device_rate_ assignment, because set_freq divides by it.
  set_freq(kDefaultMixFreq);
}

bool SoundPlayer::load(int sound, const int16_t* data, uint32_t frames) {
  // Zero frames must be refused: the loop in render that steps past a sound's end would never
  // finish on an empty one.
  if (sound < 0 || sound >= count_ || !data || frames == 0) return false;
  sounds_[sound] = Sound{data, frames};
  return true;
}

void SoundPlayer::set_freq(uint32_t hz) {
  freq_ = hz ? hz : kDefaultMixFreq;
  // Source frames per output frame in 16.16 fixed point: 24000 Hz on a 48000 Hz device gives
  // 32768, half a frame.
  step_ = static_cast<uint32_t>((uint64_t{freq_} << 16) / device_rate_);
  // A step of 0 would hold one frame forever, as 1 Hz would on a 96000 Hz device.
  if (step_ == 0) step_ = 1;
}

void SoundPlayer::set_sound(int sound, bool immediate) {
  if (sound < 0 || sound >= count_ || !sounds_[sound].data) return;
  if (immediate) {
    current_ = sound;
    queued_ = -1;
    position_ = 0;
    // The hook is left to render, so it runs with the block and not inside this call.
    start_pending_ = true;
  } else {
    queued_ = sound;
  }
}

void SoundPlayer::set_playing(bool on) {
  playing_ = on;
  if (!on) {
    // Loaded sounds and the rate survive a stop, but the output stays silent until another
    // immediate set_sound.
    current_ = -1;
    queued_ = -1;
    start_pending_ = false;
  }
}

void SoundPlayer::start_sound(int sound) {
  current_ = sound;
  if (hook_) hook_(user_, sound);
}

void SoundPlayer::render(int16_t* out, uint32_t frames) {
  uint32_t i = 0;
  for (; i < frames && playing_ && current_ >= 0; ++i) {
    if (start_pending_) {
      start_pending_ = false;
      start_sound(current_);
    }
    while ((position_ >> 16) >= sounds_[current_].frames) {
      // Subtracting the length keeps the overshoot: position 100.5 in a 100-frame sound becomes
      // 0.5 in the next, so no time is lost at the join.
      position_ -= uint64_t{sounds_[current_].frames} << 16;
      const int next = queued_ >= 0 ? queued_ : current_;  // nothing queued: the sound repeats
      // Cleared before the hook runs, so that a sound the hook queues is not wiped.
      queued_ = -1;
      start_sound(next);
    }
    const Sound& s = sounds_[current_];
    const uint32_t k = static_cast<uint32_t>(position_ >> 16);
    const int32_t frac = static_cast<int32_t>(position_ & 0xFFFF);
    const int16_t* a = s.data + size_t{k} * 2;
    if (frac == 0) {
      out[i * 2] = a[0];
      out[i * 2 + 1] = a[1];
    } else {
      // The frame after the last is the first of the sound that follows.
      const int16_t* b = k + 1 < s.frames ? a + 2 : sounds_[queued_ >= 0 ? queued_ : current_].data;
      for (int c = 0; c < 2; ++c) {
        out[i * 2 + c] = static_cast<int16_t>(a[c] + (((b[c] - a[c]) * frac) >> 16));
      }
    }
    position_ += step_;
  }
  // Fills the rest with silence, or the whole block when stopped or without a current sound; a
  // stereo frame is 4 bytes.
  if (i < frames) std::memset(out + size_t{i} * 2, 0, size_t{frames - i} * 4);
}

}  // namespace ahi
