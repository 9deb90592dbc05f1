// The transport operations behind the keys, the bar's buttons and the
// commands: play/stop (and cancelling a count-in), keeping a locate in view,
// the user loop and Loop L, locates by bars and blocks, the sync partners'
// events and our locates sent to them, and the shared key handler.
//
// Sections: helpers; sync; play/stop; loops; locates; keys.
//
// Frame positions are 32-bit words; every computation on them is 64-bit and
// clamped back into 0..2^32 - 1, so no locate wraps around.
#include "ui/transport_keys.h"

#include <algorithm>
#include <cstdio>

#include "core/fixed.h"
#include "core/live_settings.h"
#include "core/shared_word.h"
#include "core/status.h"
#include "core/subsystem_hooks.h"
#include "core/transport.h"
#include "midi/track_engine_ops.h"
#include "platform/exec/exec.h"
#include "platform/screen/screen.h"
#include "project/project.h"
#include "project/title.h"
#include "project/track_ops.h"
#include "ui/arrange.h"
#include "ui/draw.h"
#include "ui/transport_bar.h"
#include "ui/transport_calls.h"

int32_t loop_l_mode = 0;
int64_t loop_l_start_ticks = 0;
int64_t loop_l_cell_ticks = 0;

// ---------------------------------------------------------------------------
// Helpers

namespace {

constexpr int64_t kFramesPerMs = 48;
constexpr int32_t kSyncSettleTicks = 10;  // Delay between the messages to the partners
// A stop waits for the audio process to clear the playing word; it answers
// within a buffer, and gives up after two seconds (as the engine's quit).
constexpr int32_t kStopWaitTicks = 100;
constexpr int64_t kSyncLocateTolerance = 2880;  // 60 ms: closer sync locates are ignored
constexpr int32_t kSyncBatch = 16;
constexpr int32_t kSyncBatchesPerPass = 4;
constexpr int32_t kBlockBars = 4;    // keypad 4 and 6
constexpr int32_t kToggleBars = 4;   // the loop keypad / makes when none is set
constexpr int32_t kContinuousScroll = 2;  // the "scroll" setting's centred mode
constexpr int64_t kViewLeadDivisor = 10;  // a locate off the page lands a tenth into it
constexpr int32_t kKeyEnter = 13;
constexpr size_t kLoopMessageSize = 96;  // Loop L texts stay within 95 characters

bool playing() { return word_load(g_transport.playing) != 0; }
uint32_t position() { return word_load(g_transport.position); }
void position_set(uint32_t f) { word_store(g_transport.position, f); }

uint32_t to_frame(int64_t f) { return static_cast<uint32_t>(fx::clamp(f, 0, static_cast<int64_t>(UINT32_MAX))); }

int32_t tempo() { return g_project.tempo_bpm; }
// A beat of at least one tick: a beat unit above 1920 would give none.
int64_t beat_len() { return std::max<int64_t>(beat_ticks(g_project.beat_unit), 1); }
int64_t bar_len() {
  constexpr int32_t kDefaultBeats = 4;  // a damaged beats-per-bar word
  return beat_len() * (g_project.beats_per_bar <= 0 ? kDefaultBeats : g_project.beats_per_bar);
}

int64_t ticks_of(uint32_t frames) { return frames_to_ticks(frames, tempo()); }
uint32_t frames_of(int64_t ticks) { return to_frame(ticks_to_frames(ticks, tempo())); }

bool loop_valid() {
  return static_cast<int64_t>(word_load(g_transport.loop_end)) >
         static_cast<int64_t>(word_load(g_transport.loop_start)) + kLoopMinFrames;
}

void mark_modified() {
  if (!project_modified) project_set_modified();
}

// Playing: the engine restarts there; stopped: the position moves.
void locate_to(uint32_t frames) {
  if (playing())
    g_transport_calls.engine_play(frames);
  else
    position_set(frames);
}

void engine_stop_and_wait() {
  g_transport_calls.engine_stop();
  for (int32_t i = 0; i < kStopWaitTicks && playing(); ++i) g_transport_calls.delay(1);
  if (playing()) status_set_message("Audio engine: no answer to stop");
}

}  // namespace

// ---------------------------------------------------------------------------
// Sync

namespace {

// ms of `frames` less the sync offset, not below 0.
void sync_position_send(uint32_t frames) {
  const int64_t ms = static_cast<int64_t>(frames) / kFramesPerMs - g_project.sync_offset_ms;
  g_transport_calls.sync_send_position(static_cast<int32_t>(fx::clamp(ms, 0, INT32_MAX)));
}

void sync_event_apply(const SyncEvent& e) {
  constexpr int32_t kLocate = 0, kStart = 2, kStopA = 3, kStopB = 4, kStartB = 5;
  switch (e.kind) {
    case kLocate: {
      const int64_t ms = static_cast<int64_t>(e.value) + g_project.sync_offset_ms;
      const uint32_t frames = ms > 0 ? to_frame(ms * kFramesPerMs) : 0;
      const int64_t diff = static_cast<int64_t>(frames) - position();
      if ((diff < 0 ? -diff : diff) < kSyncLocateTolerance) return;
      locate_to(frames);
      arrange_follow_playhead();
      transport_refresh_position();
      return;
    }
    case kStopA:
    case kStopB:
      if (!playing()) return;
      engine_stop_and_wait();
      transport_bar_redraw_present();
      transport_refresh_position();
      return;
    case kStart:
    case kStartB:
      if (playing()) return;
      g_transport_calls.engine_play(position());
      transport_bar_redraw_present();
      return;
    default:
      return;
  }
}

}  // namespace

void sync_poll_events() {
  if (!sync_enabled) return;
  SyncEvent events[kSyncBatch];
  for (int32_t batch = 0; batch < kSyncBatchesPerPass; ++batch) {
    const int32_t n = std::clamp(g_transport_calls.sync_read_messages(events, kSyncBatch), 0, kSyncBatch);
    if (n == 0) return;
    // Events that answer our own locate or start are dropped.
    if (!sync_holdoff_active(dos_ticks_now()))
      for (int32_t i = 0; i < n; ++i) sync_event_apply(events[i]);
    if (n < kSyncBatch) return;
  }
  // A partner that keeps sending must not hold the main loop: the rest waits
  // for the next pass, which our own signal brings.
  exec::signal(exec::find_task(), g_hooks.sync_signal_mask());
}

void sync_locate_stopped(uint32_t frames) {
  sync_position_send(frames);
  sync_holdoff_start();
}

void sync_locate_playing(uint32_t frames) {
  g_transport_calls.sync_send_stop();
  g_transport_calls.delay(kSyncSettleTicks);
  sync_position_send(frames);
  g_transport_calls.delay(kSyncSettleTicks);
  g_transport_calls.sync_send_start();
  sync_holdoff_start();
}

void sync_locate(uint32_t frames) {
  if (!sync_enabled) return;
  if (playing())
    sync_locate_playing(frames);
  else
    sync_locate_stopped(frames);
}

// ---------------------------------------------------------------------------
// Play/stop

void transport_position_keep_in_view(uint32_t frames) {
  position_set(frames);
  const int64_t zoom = std::max<uint32_t>(g_arrange.view_zoom, kZoomMin);
  const int64_t lane = std::max(arrange_timeline_width(), 0);
  const int64_t span = zoom * lane;
  const int64_t vs = g_arrange.view_start;
  if (g_live.scroll == kContinuousScroll)
    g_arrange.view_start = to_frame(static_cast<int64_t>(frames) - zoom * (lane / 2));
  else if (frames < vs || frames >= vs + span)
    g_arrange.view_start = to_frame(static_cast<int64_t>(frames) - span / kViewLeadDivisor);
  arrange_redraw_all();
}

void transport_toggle_play() {
  Transport& tr = g_transport;
  // A count-in before a recording: cancelled, nothing starts.
  if (!playing() && (word_load(tr.countin_requested) || word_load(tr.countin_running))) {
    word_store(tr.countin_requested, 0);
    word_store(tr.recording, 0);
    word_store(tr.countin_cancel, 1);
    transport_bar_redraw_present();
    status_set_message("Recording cancelled");
    return;
  }

  if (playing()) {
    engine_stop_and_wait();
    if (word_load(tr.recording)) g_transport_calls.recording_finish();
    if (sync_enabled) {
      g_transport_calls.sync_send_stop();
      sync_holdoff_start();
    }
    if (g_live.return_to_start) {
      const uint32_t start = word_load(tr.last_play_start);
      transport_position_keep_in_view(start);
      if (sync_enabled) {
        g_transport_calls.delay(kSyncSettleTicks);
        sync_locate_stopped(start);
      }
    }
    transport_bar_redraw_present();
    transport_refresh_position();
    return;
  }

  g_transport_calls.rhythm_preview_stop();
  uint32_t p = position();
  const uint32_t ls = word_load(tr.loop_start), le = word_load(tr.loop_end);
  if (word_load(tr.loop_on) && loop_valid() && (p < ls || p >= le)) {
    p = ls;
    transport_position_keep_in_view(p);
  }
  g_transport_calls.rhythm_window_redraw();
  if (sync_enabled) {
    sync_position_send(p);
    g_transport_calls.delay(kSyncSettleTicks);
    g_transport_calls.sync_send_start();
    sync_holdoff_start();
  }
  g_transport_calls.engine_play(p);
  transport_bar_redraw_present();
  transport_refresh_position();
}

// ---------------------------------------------------------------------------
// Loops

void loop_change_apply() {
  if (playing()) g_transport_calls.engine_play(arrange_play_position());
  transport_bar_redraw_present();
  if (!g_arrange_canvas.rp.bitmap) return;
  ruler_draw();
  arrange_blit(0, 0, g_arrange_canvas.width, g_arrange.rows_top);
  arrange_draw_playhead();  // the ruler's copy covered the playhead's cap
}

void loop_toggle() {
  Transport& tr = g_transport;
  if (!loop_valid()) {
    const int64_t bar = bar_len();
    const int64_t t = ticks_of(position());
    const int64_t first = t - fx::floor_mod(t, bar);
    word_store(tr.loop_start, frames_of(first));
    word_store(tr.loop_end, frames_of(first + kToggleBars * bar));
  }
  const int32_t on = word_load(tr.loop_on) ? 0 : 1;
  word_store(tr.loop_on, on);
  loop_l_mode = 0;
  status_set_message(on ? "Loop on ( / to turn off, Shift-drag in the ruler to move it)" : "Loop off");
  mark_modified();
  loop_change_apply();
}

void loop_l_leave() {
  loop_l_mode = 0;
  word_store(g_transport.loop_on, 0);
  status_set_message("Loop L off");
  mark_modified();
  loop_change_apply();
}

void loop_bars_toggle() {
  if (loop_l_mode) {
    loop_l_leave();
    return;
  }
  const int64_t bars = std::max(g_live.loopl_bars, 1);
  const int64_t cell = bar_len() * bars;
  const int64_t m = std::max<int64_t>(fx::floor_div(ticks_of(position()), cell), 0);
  loop_l_start_ticks = m * cell;
  loop_l_cell_ticks = cell;
  const uint32_t start = frames_of(m * cell);
  word_store(g_transport.loop_start, start);
  word_store(g_transport.loop_end, frames_of((m + 1) * cell));
  word_store(g_transport.loop_on, 1);
  loop_l_mode = 1;
  locate_to(start);
  sync_locate(start);
  arrange_follow_playhead();
  transport_refresh_position();
  char text[kLoopMessageSize];
  std::snprintf(text, sizeof text, "Loop L: bars %ld-%ld (arrows move it, L or Esc to leave)",
                static_cast<long>(m * bars + 1), static_cast<long>((m + 1) * bars));
  status_set_message(text);
  mark_modified();
  loop_change_apply();
}

// ---------------------------------------------------------------------------
// Locates

namespace {

void jump_by(int64_t t, int64_t unit, int32_t n) {
  const int64_t target = std::max<int64_t>((fx::floor_div(t, unit) + n) * unit, 0);
  const uint32_t frames = frames_of(target);
  locate_to(frames);
  sync_locate(frames);
  transport_refresh_position();
  arrange_follow_playhead();
}

}  // namespace

void transport_jump_bar(int32_t n) { jump_by(ticks_of(position()), bar_len(), n); }

void transport_jump_bar_block(int32_t n) { jump_by(ticks_of(arrange_play_position()), kBlockBars * bar_len(), n); }

// ---------------------------------------------------------------------------
// Keys

namespace {

// Keypad 0: stop (or cancel a count-in), or back to the start.
void key_rewind() {
  const Transport& tr = g_transport;
  if (playing() || word_load(tr.countin_requested) || word_load(tr.countin_running)) {
    transport_toggle_play();
    instrument_tracks_silence();
    return;
  }
  position_set(0);
  sync_locate(0);
  transport_refresh_position();
  g_arrange.view_start = 0;
  arrange_redraw_all();
  instrument_tracks_silence();
}

// Keypad 1: to the loop's start, playing from there.
void key_loop_start() {
  if (!loop_valid()) return;
  const uint32_t start = word_load(g_transport.loop_start);
  if (playing()) {
    g_transport_calls.engine_play(start);
    sync_locate(start);
    transport_refresh_position();
  } else {
    position_set(start);
    transport_toggle_play();
  }
}

int32_t keypad_key(int32_t key) {
  switch (key) {
    case kKeyEnter:
      if (!playing()) transport_toggle_play();
      return 1;
    case '*':
      g_transport_calls.recording_start();
      return 1;
    case '+':
      transport_jump_bar(1);
      return 1;
    case '-':
      transport_jump_bar(-1);
      return 1;
    case '/':
      loop_toggle();
      return 1;
    case '0':
      key_rewind();
      return 1;
    case '1':
      key_loop_start();
      return 1;
    case '4':
      transport_jump_bar_block(-1);
      return 1;
    case '6':
      transport_jump_bar_block(1);
      return 1;
    default:
      return 0;
  }
}

// Key L: off when a loop is on; else a loop over the selected clips, or
// Loop L without a selection that long.
void key_loop() {
  Transport& tr = g_transport;
  if (word_load(tr.loop_on)) {
    loop_toggle();
    status_set_message("Loop off");
    return;
  }
  int64_t start = INT64_MAX, end = -1;
  for (const Clip& c : g_project.clip_table) {
    if (!c.in_use || !c.selected) continue;
    start = std::min<int64_t>(start, c.timeline_start);
    end = std::max<int64_t>(end, static_cast<int64_t>(c.timeline_start) + c.length);
  }
  if (end < 0 || start + kLoopMinFrames >= end) {
    loop_bars_toggle();
    return;
  }
  word_store(tr.loop_start, to_frame(start));
  word_store(tr.loop_end, to_frame(end));
  word_store(tr.loop_on, 1);
  status_set_message("Loop set to the selection");
  mark_modified();
  loop_change_apply();
  loop_l_mode = 1;
  loop_l_start_ticks = frames_to_ticks(start, tempo());
  loop_l_cell_ticks = frames_to_ticks(end, tempo()) - loop_l_start_ticks;
  status_set_message("Loop set to the selection (arrows move it, L or Esc to leave)");
  transport_bar_redraw_present();
}

}  // namespace

int32_t transport_handle_key(int32_t key, uint32_t qualifier) {
  if (qualifier & screen::IEQUALIFIER_NUMERICPAD) return keypad_key(key);
  if (qualifier & screen::IEQUALIFIER_ALT) return 0;
  switch (key) {
    case 'c':
    case 'C': {
      const int32_t on = word_load(g_transport.metronome) ? 0 : 1;
      word_store(g_transport.metronome, on);
      transport_bar_redraw_present();
      status_set_message(on ? "Metronome on" : "Metronome off");
      return 1;
    }
    case 'm':
    case 'M':
      snap_enabled = snap_enabled ? 0 : 1;
      transport_bar_redraw_present();
      status_set_message(snap_enabled ? "Snap on (MIDI clips, on beats)" : "Snap off");
      g_transport_calls.piano_roll_redraw();
      return 1;
    case 'l':
    case 'L':
      key_loop();
      return 1;
    default:
      return 0;
  }
}
