// The classic back end: two write requests used alternately on one output
// unit, each sent behind the other so that they play back to back. The
// process renders the next buffer while the device plays the other one, and
// waits for a request to finish before reusing it. It knows play, scrub and
// quit; every other command stops.
//
// Sections: state, set-up and release, filling and sending, the loop.
#include "audio/engine.h"
#include "audio/engine_internal.h"
#include "core/live_settings.h"
#include "core/sample_clock.h"
#include "core/shared_word.h"
#include "core/transport.h"
#include "platform/ahi/ahi.h"
#include "platform/exec/exec.h"

namespace {

// ---------------------------------------------------------------------------
// State

struct Classic {
  ahi::Unit* unit = nullptr;
  uint32_t frames = 0;
  ahi::IoRequest request[kClassicBuffers];
  int32_t sent[kClassicBuffers] = {};  // sent and not yet seen finished
  uint32_t start_frame[kClassicBuffers] = {};
  int current = 0;
};

Classic g_classic;
int16_t g_buffers[kClassicBuffers][kEngineMaxBufferFrames * 2];

// The unit's device takes a quarter buffer per pull, so that a scrub's half
// buffer is still two pulls deep.
constexpr uint32_t kDevicePullsPerBuffer = 4;

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and release

bool classic_setup() {
  Classic& c = g_classic;
  c = Classic{};
  const int32_t setting = word_load(g_live.buffer);
  uint32_t f = setting > 0 ? static_cast<uint32_t>(setting) : kClassicDefaultFrames;
  // The buffers are static and the mixer takes at most their size per block.
  if (f < kEngineMinBufferFrames) f = kEngineMinBufferFrames;
  if (f > kEngineMaxBufferFrames) f = kEngineMaxBufferFrames;
  c.frames = f;
  c.unit = ahi::open_unit(word_load(g_live.ahi_unit), f / kDevicePullsPerBuffer);
  if (!c.unit) return false;
  word_store(low_latency_active, 0);
  word_store(engine_block_frames, 0);
  word_store(engine_latency_frames, static_cast<int32_t>(f));
  word_store(engine_buffer_frames, static_cast<int32_t>(f));
  word_store(engine_buffer_count, kClassicBuffers);
  word_store(engine_mix_rate, static_cast<int32_t>(kEngineRate));
  return true;
}

void classic_release() {
  Classic& c = g_classic;
  if (!c.unit) return;
  for (ahi::IoRequest& r : c.request) {
    if (!ahi::check_io(c.unit, &r)) {
      ahi::abort_io(c.unit, &r);
      ahi::wait_io(c.unit, &r);
    }
  }
  ahi::close_unit(c.unit);
  c.unit = nullptr;
}

// ---------------------------------------------------------------------------
// Filling and sending

namespace {

void abort_all() {
  Classic& c = g_classic;
  for (int i = 0; i < kClassicBuffers; ++i) {
    ahi::IoRequest& r = c.request[i];
    if (!ahi::check_io(c.unit, &r)) {
      ahi::abort_io(c.unit, &r);
      ahi::wait_io(c.unit, &r);
    }
    c.sent[i] = 0;
  }
  c.current = 0;
}

// True while request i is out (sent and not finished).
bool out(int i) {
  Classic& c = g_classic;
  if (c.sent[i] && ahi::check_io(c.unit, &c.request[i])) c.sent[i] = 0;
  return c.sent[i] != 0;
}

void fill_and_send(int i) {
  Classic& c = g_classic;
  EngineProcess& p = g_engine_process;
  const bool playing = word_load(p.mode) == kModePlaying;
  // Scrubbing answers the mouse sooner with half buffers.
  const uint32_t n = playing ? c.frames : c.frames / 2;
  c.start_frame[i] = p.counter;
  engine_render(g_buffers[i], n);
  // The other request was sent but has already played: the device ran dry.
  const int o = 1 - i;
  if (c.sent[o] && !out(o) && playing) engine_count_dropout();
  ahi::IoRequest& r = c.request[i];
  r.data = g_buffers[i];
  r.length = n * 4;  // 4 bytes per stereo frame
  ahi::send_io(c.unit, &r);
  c.sent[i] = 1;
}

// False on quit.
bool take(int32_t command, uint32_t argument) {
  abort_all();
  switch (command) {
    case kEnginePlay:
      engine_play(argument);
      return true;
    case kEngineScrub:
      engine_scrub(argument);
      return true;
    case kEngineQuit:
      return false;
    default:  // stop, wake, preview and anything unknown
      engine_stop();
      return true;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The loop

void classic_run() {
  Classic& c = g_classic;
  EngineProcess& p = g_engine_process;
  for (;;) {
    uint32_t argument = 0;
    const int32_t command = engine_take_command(&argument);
    if (command != kEngineNone) {
      if (!take(command, argument)) break;
      continue;
    }
    const int32_t mode = word_load(p.mode);
    if (mode != kModePlaying && mode != kModeScrubbing) {
      word_store(p.busy, 0);
      exec::wait(exec::SIGBREAKF_CTRL_C | exec::SIGBREAKF_CTRL_F);
      word_store(p.busy, 1);
      continue;
    }
    const int i = c.current;
    if (out(i)) {
      word_store(p.busy, 0);
      ahi::wait_io(c.unit, &c.request[i]);
      word_store(p.busy, 1);
      c.sent[i] = 0;
      // The other buffer is playing now.
      const int o = 1 - i;
      if (out(o) && word_load(g_transport.playing)) {
        word_store(g_transport.position, engine_fold_latched(c.start_frame[o]));
        clock_audio_stamp_publish(c.start_frame[o]);
      }
      engine_signal_main();
      if (engine_command_pending()) continue;
    }
    fill_and_send(i);
    c.current = 1 - i;
  }
  abort_all();
}
