// The renderers between the audio process's state machine and the block
// mixer: playback (loop folding, metronome, load figure), scrub, the
// Mastering Assistant's preview, and the offline mix-down.
//
// Who may call: mixer_render_play, mixer_render_scrub and mixer_render_preview
// from the audio process only; mix_export_wav and clip_table_end from the main
// task; mixer_reset from the audio process at a play start and from the main
// task around a mix-down (never both at once: `mixdown_active`);
// mixer_render_block from whichever of them renders.
#pragma once

#include <atomic>
#include <cstdint>

// One block of playback: n interleaved stereo frames into `out`, from the
// unfolded frame *counter, which advances by n. A non-zero E-clock frequency
// also measures the block's DSP load into the transport.
void mixer_render_play(int16_t* out, uint32_t n, uint32_t* counter, uint32_t eclock_frequency);

// One block of scrubbing toward the transport's scrub target. *position is
// the integer frame published to the audio process: a value the renderer did
// not publish itself restarts the scrub from it. Returns the frames rendered.
uint32_t mixer_render_scrub(uint32_t* position, int16_t* out, uint32_t n);

// One block of the Mastering Assistant's preview take.
void mixer_render_preview(int16_t* out, uint32_t n);

// Progress of a mix-down: (frames done, total frames).
using MixProgress = void (*)(uint32_t done, uint32_t total);

// Renders frames [0, frames) into a new WAV file at `path`. Returns 1 on
// success, 0 on failure (playing or scrubbing, a length the WAV header cannot
// hold, no buffer, no file, a short write or a failed close). The export's
// clip bits go to *clip_bits (null: not wanted). Main task only.
int mix_export_wav(const char* path, uint32_t frames, uint32_t* clip_bits, MixProgress progress);

// The largest timeline start + length over the used clips, 0 when none.
uint32_t clip_table_end();

// Resets every insert slot's DSP state and silences every built instrument.
void mixer_reset();

// The block mixer: n (<= 8192) interleaved stereo frames from timeline frame
// `start`. Flags bit 0: automation and insert effects; bit 1: the audio
// metronome click. Live monitoring calls it directly (flags 1, `live_only`).
void mixer_render_block(uint32_t start, int16_t* out, uint32_t n, uint32_t flags);

// Set by the mix-down (main task) while it renders: the audio process refuses
// live monitoring meanwhile, so the mixer's one set of work buffers is never
// shared. Store it first, then read engine_live_rendering() (audio/engine.h):
// while that is 1, audio_engine_stop() and wait for 0. Defined by the engine.
extern std::atomic<int32_t> mixdown_active;

// 1 while the audio process renders for live monitoring: the mixer then
// applies no automation, skips audio tracks and renders instrument tracks from
// their event rings only. Written by the audio process before each live block,
// read by the mixer in the same process (word_load elsewhere). Defined by the
// engine.
extern int32_t live_only;
