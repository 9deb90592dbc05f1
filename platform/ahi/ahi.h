// Audio output on SDL2: the two ways the engine hands blocks to the sound
// hardware, and the list of audio modes.
//
// Implements:
//   - the low-level path: an audio control playing up to four "dynamic
//     sounds" (caller-owned stereo 16-bit buffers, read in place) one after
//     another on one channel. A sound queued with set_sound(..., false)
//     starts seamlessly when the current one ends; with nothing queued the
//     current sound plays again. A hook runs at every sound start, on SDL's
//     audio callback, and may queue the next sound. A sound's frequency other
//     than the device rate is resampled (linear), so the device plays it at
//     its own rate.
//   - the device I/O path: write requests on SDL's queue (SDL_QueueAudio),
//     which play back to back; a request finishes when the device has taken
//     its last byte.
//   - audio modes: mode id 0 is SDL's default output device; any other id
//     names one of SDL's output devices (a hash of its name, so an id stays
//     valid when devices are listed in another order). Mixing frequencies are
//     the common rates SDL devices open at.
// Leaves out: volume and panning (always unity, centre), more than one
// channel, recording, per-request frequencies of the I/O path (the device
// opens at 48000 Hz), AHI units (every unit opens the default device).
//
// Who may call: alloc/free and open/close from the task that owns the output
// (the audio process); play, set_freq, set_sound, load_sound from that task
// or from the sound hook; send/check/wait/abort from the owning task; the
// mode list from any task. The hook runs on SDL's audio thread: it must not
// block or allocate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ahi {

inline constexpr uint32_t kDefaultModeId = 0;
inline constexpr int kMaxSounds = 4;
// The rate everything opens at when the caller gives 0.
inline constexpr uint32_t kDefaultMixFreq = 48000;

// ---- modes ----

// Output devices known now (SDL's list), each a mode; -1 when there is no
// audio at all.
int mode_count();
// Id and name of mode `index`; false when index is out of range.
bool mode_at(int index, uint32_t* id, char* name, size_t size);
// Name of mode `id` (cut to size - 1, terminated); false when no output
// device has that id, and for id 0 (the default device has no name of its
// own: the caller names it).
bool mode_name(uint32_t id, char* name, size_t size);
// The mixing frequencies offered for every mode, ascending.
int mix_freq_count();
uint32_t mix_freq_at(int index);

// ---- the low-level path ----

struct Audio;
// Called at every sound start with the index of the sound that starts.
using SoundHook = void (*)(void* user, int sound);

struct AudioParams {
  uint32_t mode_id = kDefaultModeId;
  uint32_t mix_freq = 0;  // 0: kDefaultMixFreq
  int sounds = 2;         // 1..kMaxSounds
  SoundHook hook = nullptr;
  void* user = nullptr;
};

// Opens the device of the mode at the mixing frequency (stopped). Null when
// SDL has no audio, the mode is unknown, or the device does not open.
Audio* alloc_audio(const AudioParams& params);
void free_audio(Audio* a);
// The device's real rate and the frames it takes per block (SDL's obtained
// spec).
uint32_t mix_freq(const Audio* a);
uint32_t max_play_samples(const Audio* a);
// Makes `frames` (interleaved stereo 16-bit, caller-owned, read in place)
// sound `sound`. False for a bad index, a null buffer or 0 frames.
bool load_sound(Audio* a, int sound, const int16_t* frames, uint32_t frame_count);
// Starts or stops the output. After play(false) returns, the hook is not
// running and will not run until the next play(true).
void play(Audio* a, bool on);
// The rate channel 0 plays its sounds at, from now on.
void set_freq(Audio* a, uint32_t hz);
// immediate: `sound` starts at once (its hook call comes with the next
// block); else it is queued behind the current sound.
void set_sound(Audio* a, int sound, bool immediate);

// ---- the device I/O path ----

struct Unit;

struct IoRequest {
  const int16_t* data = nullptr;  // interleaved stereo 16-bit
  uint32_t length = 0;            // bytes
  // Private to the layer.
  uint64_t end_mark = 0;
  int32_t out = 0;
};

// Opens unit `unit` (every unit is SDL's default device) at 48000 Hz stereo;
// the device takes `block_frames` per pull. Null when there is no device.
Unit* open_unit(int unit, uint32_t block_frames);
void close_unit(Unit* u);
// Queues the request's data behind whatever the unit still plays.
void send_io(Unit* u, IoRequest* r);
// True when the request is not out (finished, aborted or never sent).
bool check_io(Unit* u, IoRequest* r);
// Waits until the request is no longer out. A device that has taken nothing
// for two seconds has stalled: the wait then ends as an abort.
void wait_io(Unit* u, IoRequest* r);
// Ends the request at once. The queue is one stream, so every request still
// out on the unit ends with it.
void abort_io(Unit* u, IoRequest* r);

}  // namespace ahi
