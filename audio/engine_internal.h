// Inside the engine: the audio process's private state, the actions both back
// ends share, the two back ends, and the seams tests use.
//
// Who may call: engine.cpp and the back ends (audio process; the sound hook
// only what the low-latency back end gives it); tests, for the seams, only
// while the engine is not running (engine_renderers_set) or at any time
// (engine_view).
#pragma once

#include <cstdint>

#include "audio/preview_take.h"

namespace exec { struct Task; }

// The largest buffer of either back end, in frames: the mixer's block limit.
inline constexpr uint32_t kEngineMaxBufferFrames = 8192;
inline constexpr uint32_t kEngineMinBufferFrames = 128;
// The low-latency back end keeps 2..4 buffers in flight.
inline constexpr int32_t kEngineMinBuffers = 2;
inline constexpr int32_t kEngineMaxBuffers = 4;
// The classic back end keeps two buffers and, with "buffer" 0, uses this size.
inline constexpr int32_t kClassicBuffers = 2;
inline constexpr uint32_t kClassicDefaultFrames = 2048;
// The engine's one output rate, and what an unknown preview rate plays at.
inline constexpr uint32_t kEngineRate = 48000;
// A loop must be longer than this (50 ms) to be latched at a play command.
inline constexpr uint32_t kMinLatchedLoop = 2400;
// Live monitoring ends after two seconds of idle instruments.
inline constexpr uint32_t kLiveIdleFrames = 96000;
// The low-latency buffer when the device reports no block and "buffer" is 0.
inline constexpr uint32_t kNoBlockFrames = 1024;

enum EngineMode : int32_t { kModeIdle, kModePlaying, kModeScrubbing, kModeLive, kModePreview };

// The renderers the process calls. The program uses the real ones; tests may
// put their own in (for a known ramp) while the engine is not running.
struct EngineRenderers {
  void (*play)(int16_t* out, uint32_t n, uint32_t* counter, uint32_t eclock_frequency);
  uint32_t (*scrub)(uint32_t* position, int16_t* out, uint32_t n);
  void (*preview)(int16_t* out, uint32_t n);
  void (*block)(uint32_t start, int16_t* out, uint32_t n, uint32_t flags);
  void (*reset)();
  PreviewTakeInfo (*preview_take)();
};
// Null restores the real renderers.
void engine_renderers_set(const EngineRenderers* r);
const EngineRenderers& engine_renderers();

// The audio process's own words.
struct EngineProcess {
  exec::Task* self;
  uint32_t eclock_frequency;
  int32_t mode;             // EngineMode
  uint32_t counter;         // play position counter (unfolded frames)
  uint32_t scrub_position;  // the scrub renderer's published position
  uint32_t idle_frames;     // live monitoring: frames since an instrument was busy
  int32_t low_latency;      // which back end runs
  int32_t busy;             // 0 while the process waits (for tests to settle on)
};
extern EngineProcess g_engine_process;

// ---- actions both back ends share (audio process) ----

// Takes the pending command (clearing it) and its argument; 0 when none.
int32_t engine_take_command(uint32_t* argument);
bool engine_command_pending();
void engine_signal_main();
void engine_play(uint32_t frame);   // position, loop latch, stamp, generation, reset
void engine_stop();                 // playing, scrubbing, peaks, meters, held notes
void engine_scrub(uint32_t frame);
// The transport frame a buffer's start frame is audible as: folded into the
// latched loop.
uint32_t engine_fold_latched(uint32_t frame);
void engine_count_dropout();
// 1 when an instrument track's slot has work (events, pattern play, a voice).
int32_t engine_instruments_busy();
// Renders n frames for the current mode (live also counts idle frames).
void engine_render(int16_t* out, uint32_t n);

// ---- the back ends ----

bool ll_setup();    // false: nothing left open
void ll_run();      // the command loop, until quit or CTRL-C
void ll_release();
bool classic_setup();
void classic_run();
void classic_release();

// ---- for tests ----

struct EngineView {
  int32_t mode;
  int32_t low_latency;
  int32_t buffers;        // in flight
  int32_t buffers_ready;  // rendered and not yet played out
  int32_t refills_pending;
  int32_t busy;
};
EngineView engine_view();
// Low-latency back end: the view's part (engine_view calls it).
void ll_view(EngineView* v);
