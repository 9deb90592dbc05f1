// Engine control and the audio process: the mailbox and the main task's
// operations, the process's start and end, and the command actions both back
// ends share. The back ends (ahi_backend_ll.cpp, ahi_backend_classic.cpp)
// run the command loops.
//
// Sections: shared words, renderers, main-task operations, the process,
// shared actions, test view.
#include "audio/engine.h"

#include <atomic>

#include "audio/engine_internal.h"
#include "audio/renderers.h"
#include "core/limits.h"
#include "core/live_settings.h"
#include "core/sample_clock.h"
#include "core/shared_word.h"
#include "core/transport.h"
#include "instruments/instrument.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "platform/timer/timer.h"
#include "project/project.h"

// ---------------------------------------------------------------------------
// Shared words

EngineMailbox g_engine_mailbox{};
int32_t engine_signal = -1;
TestSwitches test_switches{};

std::atomic<int32_t> mixdown_active{0};
int32_t live_only = 0;

EngineProcess g_engine_process{};

namespace {

constexpr char kProcessName[] = "Quorvane Studio audio";
constexpr int kProcessPriority = 10;
// How long the main task waits for the process to end.
constexpr uint64_t kQuitLimitUs = 2000000;
// Test switches are read into a buffer of this size.
constexpr size_t kSwitchBuffer = 8;

EngineMailbox& mb = g_engine_mailbox;

int32_t load_state() { return word_load_acquire(mb.state); }

void send(int32_t command, uint32_t argument) {
  word_store(mb.argument, argument);
  word_store_release(mb.command, command);
  exec::signal(mb.process, exec::SIGBREAKF_CTRL_F);
}

int32_t read_switch(const char* name, char* buf) {
  const int n = dos::get_var(name, buf, kSwitchBuffer);
  return n > 0 ? 1 : 0;
}

void read_test_switches() {
  char buf[kSwitchBuffer];
  word_store(test_switches.novi, read_switch("QV_TEST_NOVI", buf));
  word_store(test_switches.noaudio, read_switch("QV_TEST_NOAUDIO", buf));
  int32_t nomidi = 0;
  if (read_switch("QV_TEST_NOMIDI", buf)) nomidi = buf[0] >= '2' && buf[0] <= '9' ? buf[0] - '0' : 1;
  word_store(test_switches.nomidi, nomidi);
  word_store(test_switches.nosend, read_switch("QV_TEST_NOSEND", buf));
  word_store(test_switches.nometer, read_switch("QV_TEST_NOMETER", buf));
}

}  // namespace

// ---------------------------------------------------------------------------
// Renderers

namespace {

void live_block(uint32_t start, int16_t* out, uint32_t n, uint32_t flags) {
  mixer_render_block(start, out, n, flags);
}

constexpr EngineRenderers kRealRenderers{mixer_render_play, mixer_render_scrub, mixer_render_preview,
                                         live_block, mixer_reset, preview_take_info};
EngineRenderers g_renderers = kRealRenderers;

}  // namespace

void engine_renderers_set(const EngineRenderers* r) { g_renderers = r ? *r : kRealRenderers; }
const EngineRenderers& engine_renderers() { return g_renderers; }

// ---------------------------------------------------------------------------
// Main-task operations

namespace {
void audio_process_main();
}

int32_t audio_engine_start() {
  if (load_state() == kEngineRunning) return 1;  // one process at a time
  mb.main_task = exec::find_task();
  if (engine_signal < 0) engine_signal = exec::alloc_signal();
  if (engine_signal < 0) return 0;
  word_store_release(mb.state, static_cast<int32_t>(kEngineStarting));
  word_store(mb.command, static_cast<int32_t>(kEngineNone));
  word_store(mb.live_rendering, 0);
  exec::Task* t = exec::task_create(kProcessName, kProcessPriority, [] { audio_process_main(); });
  if (!t) return 0;
  mb.process = t;
  const uint32_t mask = audio_engine_signal_mask();
  while (load_state() == kEngineStarting) exec::wait(mask);
  if (load_state() == kEngineRunning) return 1;
  // A failed process has ended (or is ending) without touching state again.
  exec::task_join(t);
  mb.process = nullptr;
  return 0;
}

int32_t audio_engine_quit() {
  if (load_state() == kEngineRunning) {
    send(kEngineQuit, 0);
    const uint32_t mask = audio_engine_signal_mask();
    // A process that does not answer in time is left alone (it may still
    // read what it uses), so a dead thread cannot hang the main task; the
    // time runs out when the one-shot request has fired.
    const int timeout = timer::timer_add(exec::find_task(), mask, kQuitLimitUs, 0);
    while (load_state() == kEngineRunning && (timeout < 0 || timer::timer_pending(timeout))) exec::wait(mask);
    timer::timer_remove(timeout);
    if (load_state() == kEngineRunning) return 0;
    exec::task_join(mb.process);
    mb.process = nullptr;
  }
  if (engine_signal >= 0) {
    exec::free_signal(engine_signal);
    engine_signal = -1;
  }
  return 1;
}

void audio_engine_play(uint32_t frame) {
  read_test_switches();
  word_store(g_transport.last_play_start, frame);
  if (load_state() == kEngineRunning) send(kEnginePlay, frame);
}

void audio_engine_stop() {
  if (load_state() == kEngineRunning) send(kEngineStop, 0);
}

void audio_engine_stop_and_wait() {
  // A running process answers within a buffer or two; one that hangs must
  // not hang the main task with it.
  constexpr int32_t kStopWaitTicks = 250;  // 5 s of 20 ms ticks
  auto moving = [] { return word_load(g_transport.playing) || word_load(g_transport.scrubbing); };
  if (!moving()) return;
  audio_engine_stop();
  for (int32_t i = 0; i < kStopWaitTicks && moving(); ++i) {
    // Without a running process nobody will clear the word.
    if (load_state() != kEngineRunning) break;
    dos::delay(1);
  }
}

void audio_engine_scrub(uint32_t frame) {
  word_store(g_transport.scrub_target, frame);
  if (load_state() == kEngineRunning) send(kEngineScrub, frame);
}

void audio_engine_wake() {
  if (load_state() != kEngineRunning || !word_load(low_latency_active)) return;
  if (word_load(g_transport.playing) || word_load(g_transport.scrubbing)) return;
  if (word_load(mb.live_rendering) || mixdown_active.load()) return;
  // Only an empty command word is filled, and no argument is written, so a
  // play or stop posted at the same moment always survives.
  int32_t none = kEngineNone;
  if (!std::atomic_ref<int32_t>(mb.command).compare_exchange_strong(none, kEngineWake, std::memory_order_acq_rel)) {
    return;
  }
  exec::signal(mb.process, exec::SIGBREAKF_CTRL_F);
}

void audio_engine_preview(int32_t on) {
  if (load_state() == kEngineRunning) send(on ? kEnginePreview : kEngineStop, 0);
}

uint32_t audio_engine_signal_mask() { return engine_signal >= 0 ? 1u << engine_signal : 0; }

int32_t engine_live_rendering() { return std::atomic_ref<int32_t>(mb.live_rendering).load(); }

// ---------------------------------------------------------------------------
// The process

namespace {

void audio_process_main() {
  EngineProcess& p = g_engine_process;
  p = EngineProcess{};
  p.self = exec::find_task();
  p.eclock_frequency = timer::eclock_frequency();
  bool ok = false;
  if (word_load(g_live.engine) > 0) {
    ok = ll_setup();
    word_store(p.low_latency, ok ? 1 : 0);
  }
  if (!ok) ok = classic_setup();
  if (!ok) {
    // Ends without touching state again, so the start always sees this.
    word_store_release(mb.state, static_cast<int32_t>(kEngineFailed));
    engine_signal_main();
    return;
  }
  word_store_release(mb.state, static_cast<int32_t>(kEngineRunning));
  engine_signal_main();

  if (p.low_latency) {
    ll_run();
    ll_release();
  } else {
    classic_run();
    classic_release();
  }
  word_store(g_transport.playing, 0);
  word_store(g_transport.scrubbing, 0);
  std::atomic_ref<int32_t>(mb.live_rendering).store(0);
  word_store(live_only, 0);
  // Ends under Forbid (lifted as the task ends), so the main task sees state
  // 0 only once nothing of the process runs.
  exec::forbid();
  word_store_release(mb.state, static_cast<int32_t>(kEngineStarting));
  engine_signal_main();
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared actions

int32_t engine_take_command(uint32_t* argument) {
  const int32_t c = std::atomic_ref<int32_t>(mb.command).exchange(kEngineNone, std::memory_order_acq_rel);
  *argument = word_load(mb.argument);
  return c;
}

bool engine_command_pending() { return word_load_acquire(mb.command) != kEngineNone; }

void engine_signal_main() {
  if (engine_signal >= 0 && mb.main_task) exec::signal(mb.main_task, 1u << engine_signal);
}

void engine_play(uint32_t frame) {
  EngineProcess& p = g_engine_process;
  Transport& t = g_transport;
  word_store(t.position, frame);
  const uint32_t start = word_load(t.loop_start);
  const uint32_t end = word_load(t.loop_end);
  // 64-bit: a start near the top of the range must not wrap past the end.
  const bool latch = word_load(t.loop_on) && uint64_t{start} + kMinLatchedLoop < end && frame < end;
  word_store(t.latched_loop_start, start);
  word_store(t.latched_loop_end, end);
  word_store(t.latched_loop_on, latch ? 1 : 0);
  clock_audio_stamp_publish(frame);
  word_store_release(t.generation, word_load(t.generation) + 1);
  engine_renderers().reset();
  word_store(t.scrubbing, 0);
  word_store(t.playing, 1);
  p.counter = frame;
  word_store(p.mode, static_cast<int32_t>(kModePlaying));
}

void engine_stop() {
  Transport& t = g_transport;
  word_store(t.playing, 0);
  word_store(t.scrubbing, 0);
  word_store(t.peak_left, 0);
  word_store(t.peak_right, 0);
  for (Track& track : g_project.tracks) word_store(track.level_meter, 0);
  {
    // Held notes end at Stop, so they cannot sound on at the next live wake.
    exec::SharedLock l(g_project.semaphore);
    const int32_t n = word_load(g_project.track_count);
    for (int32_t i = 0; i < n && i < lim::kMaxTracks; ++i) {
      Track& track = g_project.tracks[i];
      if (track.kind == kTrackInstrument && track.instrument_slot) {
        instrument_slot_release_notes(track.instrument_slot, &track.patch);
      }
    }
  }
  word_store(g_engine_process.mode, static_cast<int32_t>(kModeIdle));
  engine_signal_main();
}

void engine_scrub(uint32_t frame) {
  EngineProcess& p = g_engine_process;
  word_store(g_transport.playing, 0);
  p.scrub_position = frame;
  word_store(g_transport.scrubbing, 1);
  word_store(p.mode, static_cast<int32_t>(kModeScrubbing));
}

uint32_t engine_fold_latched(uint32_t frame) {
  const Transport& t = g_transport;
  const uint32_t start = word_load(t.latched_loop_start);
  const uint32_t end = word_load(t.latched_loop_end);
  if (!word_load(t.latched_loop_on) || end <= start || frame < end) return frame;
  return start + (frame - end) % (end - start);
}

void engine_count_dropout() {
  word_add(g_transport.dropouts_shown, 1u);
  word_add(g_transport.dropouts_watched, 1u);
}

int32_t engine_instruments_busy() {
  exec::SharedLock l(g_project.semaphore);
  const int32_t n = word_load(g_project.track_count);
  for (int32_t i = 0; i < n && i < lim::kMaxTracks; ++i) {
    const Track& track = g_project.tracks[i];
    if (track.kind == kTrackInstrument && instrument_slot_is_active(track.instrument_slot)) return 1;
  }
  return 0;
}

void engine_render(int16_t* out, uint32_t n) {
  EngineProcess& p = g_engine_process;
  const EngineRenderers& r = engine_renderers();
  switch (p.mode) {
    case kModePlaying:
      r.play(out, n, &p.counter, p.eclock_frequency);
      break;
    case kModeScrubbing: {
      const uint32_t done = r.scrub(&p.scrub_position, out, n);
      for (uint32_t i = done < n ? done : n; i < n; ++i) out[i * 2] = out[i * 2 + 1] = 0;
      break;
    }
    case kModeLive:
      r.block(p.counter, out, n, 1);  // automation and effects; live_only keeps it to the rings
      p.counter += n;
      break;
    case kModePreview:
      r.preview(out, n);
      break;
    default:
      for (uint32_t i = 0; i < n * 2; ++i) out[i] = 0;
  }
}

// ---------------------------------------------------------------------------
// Test view

EngineView engine_view() {
  EngineView v{};
  v.mode = word_load(g_engine_process.mode);
  v.low_latency = word_load(g_engine_process.low_latency);
  v.busy = word_load(g_engine_process.busy);
  if (v.low_latency) ll_view(&v);
  return v;
}
