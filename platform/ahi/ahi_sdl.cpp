// The ahi layer's SDL2 driver: the low-level path on an SDL audio callback,
// the device I/O path on SDL's queue (SDL_QueueAudio). Every device opens
// signed 16-bit stereo; SDL converts when the hardware wants otherwise.
//
// SDL's audio subsystem is taken with each open device (SDL counts the
// holds), so the driver picked by SDL_AUDIODRIVER is read when the first
// device opens. SDL's own calls here are serialised by one mutex, because
// SDL does not make device opening and listing thread-safe.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/ahi/ahi_driver.h"

namespace ahi {
namespace {

constexpr int kChannels = 2;
constexpr int kBytesPerFrame = 4;  // two 16-bit samples
// Frames asked of the callback device per block: small enough for a low
// latency, large enough that desktop sound servers serve it without gaps.
constexpr uint16_t kRequestBlock = 512;
// The I/O path's fixed rate: the engine's one mix rate.
constexpr int kUnitRate = 48000;
// The smallest block a unit's device pulls.
constexpr uint32_t kMinUnitBlock = 64;
// How long wait_io sleeps between looks at SDL's queue.
constexpr Uint32 kWaitPollMs = 1;
// A device that takes nothing for this long has stalled (a suspended sound
// server): wait_io then ends the requests, so the engine can still quit.
constexpr Uint32 kStallMs = 2000;

std::mutex g_sdl;

struct SdlAudio : Audio {
  SDL_AudioDeviceID device = 0;
};

struct SdlUnit : Unit {
  SDL_AudioDeviceID device = 0;
  uint64_t queued_total = 0;  // bytes ever queued
};

void callback(void* user, Uint8* stream, int len) {
  auto* a = static_cast<SdlAudio*>(user);
  a->player.render(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len / kBytesPerFrame));
}

// Device records come from malloc, not operator new, so a program that
// replaces operator new (the tests' allocation counters) pairs them right.
template <typename T>
T* make() {
  void* p = std::calloc(1, sizeof(T));
  return p ? new (p) T : nullptr;
}
template <typename T>
void destroy(T* p) {
  p->~T();
  std::free(p);
}

bool take_sdl() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }
void drop_sdl() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

class SdlDriver final : public Driver {
 public:
  int device_count() override {
    std::lock_guard<std::mutex> l(g_sdl);
    if (!take_sdl()) return -1;
    const int n = SDL_GetNumAudioDevices(0);
    drop_sdl();
    return n < 0 ? 0 : n;
  }

  bool device_name(int index, char* name, size_t size) override {
    std::lock_guard<std::mutex> l(g_sdl);
    if (!take_sdl()) return false;
    const char* s = SDL_GetAudioDeviceName(index, 0);
    const bool ok = s != nullptr && size > 0;
    if (ok) {
      size_t n = std::strlen(s);
      if (n > size - 1) n = size - 1;
      std::memcpy(name, s, n);
      name[n] = 0;
    }
    drop_sdl();
    return ok;
  }

  Audio* alloc_audio(const AudioParams& params, int device) override {
    std::lock_guard<std::mutex> l(g_sdl);
    if (!take_sdl()) return nullptr;
    auto* a = make<SdlAudio>();
    if (!a) {
      drop_sdl();
      return nullptr;
    }
    a->driver = this;
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = static_cast<int>(params.mix_freq ? params.mix_freq : kDefaultMixFreq);
    want.format = AUDIO_S16SYS;
    want.channels = kChannels;
    want.samples = kRequestBlock;
    want.callback = callback;
    want.userdata = a;
    const char* name = device >= 0 ? SDL_GetAudioDeviceName(device, 0) : nullptr;
    a->device = SDL_OpenAudioDevice(name, 0, &want, &have,
                                    SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (a->device == 0) {
      destroy(a);
      drop_sdl();
      return nullptr;
    }
    a->mix_freq = static_cast<uint32_t>(have.freq);
    a->max_play_samples = have.samples;
    a->player.reset(a->mix_freq, params.sounds, params.hook, params.user);
    return a;
  }

  void free_audio(Audio* base) override {
    auto* a = static_cast<SdlAudio*>(base);
    std::lock_guard<std::mutex> l(g_sdl);
    SDL_CloseAudioDevice(a->device);  // waits for the callback to finish
    destroy(a);
    drop_sdl();
  }

  void lock(Audio* a) override { SDL_LockAudioDevice(static_cast<SdlAudio*>(a)->device); }
  void unlock(Audio* a) override { SDL_UnlockAudioDevice(static_cast<SdlAudio*>(a)->device); }

  void play(Audio* base, bool on) override {
    auto* a = static_cast<SdlAudio*>(base);
    SDL_LockAudioDevice(a->device);
    a->player.set_playing(on);
    SDL_UnlockAudioDevice(a->device);
    // Pausing takes the device lock, so the callback has returned when it
    // does; a paused device keeps its clock and plays silence.
    SDL_PauseAudioDevice(a->device, on ? 0 : 1);
  }

  Unit* open_unit(int, uint32_t block_frames) override {
    std::lock_guard<std::mutex> l(g_sdl);
    if (!take_sdl()) return nullptr;
    auto* u = make<SdlUnit>();
    if (!u) {
      drop_sdl();
      return nullptr;
    }
    u->driver = this;
    SDL_AudioSpec want{};
    want.freq = kUnitRate;
    want.format = AUDIO_S16SYS;
    want.channels = kChannels;
    uint32_t block = block_frames < kMinUnitBlock ? kMinUnitBlock : block_frames;
    if (block > 0x8000) block = 0x8000;  // SDL's sample count is 16 bits
    want.samples = static_cast<Uint16>(block);
    u->device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (u->device == 0) {
      destroy(u);
      drop_sdl();
      return nullptr;
    }
    SDL_PauseAudioDevice(u->device, 0);  // an empty queue plays silence
    return u;
  }

  void close_unit(Unit* base) override {
    auto* u = static_cast<SdlUnit*>(base);
    std::lock_guard<std::mutex> l(g_sdl);
    SDL_CloseAudioDevice(u->device);
    destroy(u);
    drop_sdl();
  }

  void send_io(Unit* base, IoRequest* r) override {
    auto* u = static_cast<SdlUnit*>(base);
    if (SDL_QueueAudio(u->device, r->data, r->length) != 0) {
      r->out = 0;  // refused: the request ends at once, as an aborted one
      return;
    }
    u->queued_total += r->length;
    r->end_mark = u->queued_total;
    r->out = 1;
  }

  bool check_io(Unit* base, IoRequest* r) override {
    auto* u = static_cast<SdlUnit*>(base);
    const uint64_t consumed = u->queued_total - SDL_GetQueuedAudioSize(u->device);
    if (consumed >= r->end_mark) r->out = 0;
    return !r->out;
  }

  void wait_io(Unit* base, IoRequest* r) override {
    auto* u = static_cast<SdlUnit*>(base);
    Uint32 still = 0;
    Uint32 queued = SDL_GetQueuedAudioSize(u->device);
    while (!check_io(u, r)) {
      SDL_Delay(kWaitPollMs);
      const Uint32 now = SDL_GetQueuedAudioSize(u->device);
      still = now == queued ? still + kWaitPollMs : 0;
      queued = now;
      if (still >= kStallMs) {
        abort_io(u, r);
        return;
      }
    }
  }

  void abort_io(Unit* base, IoRequest* r) override {
    auto* u = static_cast<SdlUnit*>(base);
    SDL_ClearQueuedAudio(u->device);  // every request of the unit ends here
    r->out = 0;
  }
};

}  // namespace

Driver* sdl_driver() {
  static SdlDriver d;
  return &d;
}

}  // namespace ahi
