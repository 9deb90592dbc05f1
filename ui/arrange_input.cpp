// Mouse input of the arrange view: what a press hits (bottom strip,
// transport strip, ruler, the area below the rows, a track header, an
// automation lane, a clip lane), the drags it starts, their steps and their
// completion, and the clip-edge hover line.
//
// A clip drag takes its undo step (and makes its Alt copies) only at the
// first real movement, so a press and release in place changes nothing.
// Every clip position a step writes is computed from the positions at the
// press (g_drag.origin), so a drag never accumulates rounding. Engine play,
// stop and Delay go through g_transport_calls, as the transport's own
// operations do. What belongs to windows still to come (automation lanes,
// the piano roll) says so in the status line.
//
// Sections: window drawing helpers; presses (strips, ruler, rows, clips);
// drag steps; release; hover; entry points.
#include "ui/arrange_input.h"

#include <algorithm>
#include <cstdio>

#include "audio/engine.h"
#include "core/fixed.h"
#include "core/live_settings.h"
#include "core/log.h"
#include "core/sample_clock.h"
#include "core/shared_word.h"
#include "core/status.h"
#include "core/subsystem_hooks.h"
#include "core/transport.h"
#include "midi/midi_process.h"
#include "platform/graphics/graphics.h"
#include "platform/screen/screen.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/title.h"
#include "project/track_ops.h"
#include "project/undo.h"
#include "ui/arrange.h"
#include "ui/clip_commands.h"
#include "ui/dialogs.h"
#include "ui/draw.h"
#include "ui/notice.h"
#include "ui/track_header.h"
#include "ui/transport_bar.h"
#include "ui/transport_calls.h"
#include "ui/transport_keys.h"

// State of the one drag that can run at a time. A press fills the fields its kind needs, the steps
// read them, and arrange_drag_end clears kind and scrubbing. Other fields keep their old values
// after a release, so a new kind of drag has to set what it reads at its press.
ArrangeDrag g_drag;
// arrange_mouse_move stores it before the step runs. arrange_mouse_down takes no qualifier, so the
// press handlers read this word as it stands.
uint16_t drag_qualifier = 0;
// x and clip are -1 while no line is in the window. pointer_shown is kept apart from them, because
// a press erases the line but leaves the pointer shape to the next hover update.
HoverEdge g_hover_edge = {-1, -1, 0, 0, 0};
// 1 after a press on a track header. arrange_mouse_down clears it first, so a press elsewhere
// leaves 0.
int32_t track_row_selected = 0;

namespace {

// Bottom strip sliders (x inclusive).
constexpr int32_t kZoomSliderLeft = 16, kZoomSliderRight = 110;
constexpr int32_t kHeightSliderLeft = 128, kHeightSliderRight = 222;
// Zoom slider: q = 1872 - 18 x picks k of zoom 2^k, 82 steps of q per k.
constexpr int32_t kZoomQBase = 1872, kZoomQPerPixel = 18, kZoomQStep = 82, kZoomQRound = 41;
// The range of q whose rounding stays within k 0..18. At -122, (-122 + 41) / 82 truncates to 0
// while -123 would give -1, a negative shift. At 1516, 1557 / 82 is 18 while 1517 would give 19.
constexpr int32_t kZoomQLow = -122, kZoomQHigh = 1516;
constexpr int32_t kZoomLargestShift = 18;  // 2^18 = the largest zoom
// Height slider: (x x 170 - 22780) / 82 + 30 maps the 82-pixel track onto 30..200.
constexpr int32_t kHeightPerPixelNum = 170, kHeightOffset = 22780, kHeightPixelSpan = 82;

// Transport strip: the SYNC button answers in rows at least 43 above the
// strip bottom, the tempo digits in rows at least 39 above it.
constexpr int32_t kSyncRowsAbove = 43;
constexpr int32_t kTempoRowsAbove = 39;

// Ruler: the loop's edges answer within 4 pixels.
constexpr int32_t kLoopEdgeReach = 4;
constexpr int32_t kBarRowExtra = 2;  // the bar row is y 0..font height + 2

// The add-track sign below the last row: y from 4 to 28 below it.
constexpr int32_t kAddSignTop = 4, kAddSignBottom = 28;

// Clip presses: edges within 4 pixels trim; clips of 12 pixels or less only move.
constexpr int32_t kClipEdgeReach = 4;
// A clip 13 pixels wide trims its start at offsets 0..4, moves at 5..8 and trims its end at 9..13.
// Narrower ones would leave hardly any room to grab them for a move.
constexpr int32_t kClipMoveOnlyWidth = 12;

// Faders: the value mapping and the controllers a MIDI track is sent.
constexpr int32_t kVolumeMax = 1000, kPanMax = 100, kPanSpan = 200;
constexpr int32_t kStatusController = 0xB0, kChannelMask = 0x0F;
constexpr int32_t kControllerVolume = 7, kControllerPan = 10, kMidiMax = 127;
// Added before the division, so the dividend is not negative for any pan in range: -100 gives 0 /
// 200 = 0 and 100 gives 25400 / 200 = 127.
constexpr int32_t kPanMidiOffset = 12700;  // (pan x 127 + 12700) / 200 maps -100..100 onto 0..127

// Lines drawn into the window (ARGB).
constexpr uint32_t kBandArgb = 0xFFFFFFFFu;
constexpr uint32_t kDropLineArgb = 0xFF3DDC84u;
constexpr uint32_t kHoverArgb = 0xFF7CC8FFu;
constexpr int32_t kDropLineHeight = 3, kDropLineErase = 4;
constexpr int32_t kHoverHalfWidth = 1;  // edge - 1..edge + 1

// TRIM release: the notice naming the tool it returns to.
constexpr int32_t kToolNoticeMs = 1250;
// A loop of this many frames or less is no loop.
constexpr int64_t kLoopMin = kLoopMinFrames;
// A release waits at most this many DOS ticks (2 s) for the scrub to end.
constexpr int32_t kScrubStopTicks = 100;

// Held in 64 bits so that sums such as start + length can be compared with it before they are
// narrowed; in 32 bits they could wrap to small frames.
constexpr int64_t kFrameMax = UINT32_MAX;

// Brings a signed 64-bit result back into the frame range: -5 becomes 0, where a plain cast would
// turn it into a frame near the far end of the timeline.
uint32_t clamp_frame(int64_t f) { return static_cast<uint32_t>(fx::clamp(f, int64_t{0}, kFrameMax)); }

// The stored count bounded to the table size, so loops over tracks and over band_changed cannot
// index past their arrays.
int32_t track_count() { return std::clamp(g_project.track_count, 0, lim::kMaxTracks); }

// Tested again in the steps, so pressing or letting go of Shift during a clip drag switches
// snapping at the next move. Alt differs: it is sampled at the press into g_drag.copy.
bool shift_held() { return (drag_qualifier & kDragShiftMask) != 0; }
bool alt_held() { return (drag_qualifier & kDragAltMask) != 0; }

// The drags keep a clip index from one event to the next, so it is checked again before use: the
// slot may have been freed in between.
bool clip_valid(int32_t c) { return c >= 0 && c < lim::kMaxClips && g_project.clip_table[c].in_use; }

// The first frame after the clip, in 64 bits because start + length can exceed a 32-bit frame.
int64_t clip_end(const Clip& c) { return int64_t{c.timeline_start} + c.length; }

bool playing() { return word_load(g_transport.playing) != 0; }

// Length of one beat at the present tempo and beat unit; loop_move_step uses it as the shortest
// loop an edge drag may leave.
int64_t beat_frames() {
  return ticks_to_frames(beat_ticks(word_load(g_project.beat_unit)), word_load(g_project.tempo_bpm));
}

// Snaps whatever snap_enabled says. Callers for which snapping is optional test the switch
// themselves; drawing a loop snaps in either case.
uint32_t snap_frame(int64_t f) { return clamp_frame(position_snap_beat(f)); }

// ---------------------------------------------------------------------------
// Window drawing helpers


void hover_erase() {
  HoverEdge& h = g_hover_edge;
  if (h.x < 0) return;
  // Copies the three columns edge - 1..edge + 1 back from the canvas, which never held the line.
  // The rows are those stored when it was drawn, so a later scroll or height change does not
  // matter here.
  arrange_blit(h.x - kHoverHalfWidth, h.y0, 2 * kHoverHalfWidth + 1, h.y1 - h.y0 + 1);
  h.x = -1;
  h.clip = -1;
}

void pointer_normal() {
  if (!g_hover_edge.pointer_shown) return;
  screen::set_window_pointer(g_arrange_canvas.window, screen::POINTERTYPE_NORMAL);
  g_hover_edge.pointer_shown = 0;
}

// Restores the strip of headers under the line from the canvas. The -1 makes a second call
// harmless, as when a step has removed the line and the release asks again.
void drop_line_erase() {
  if (g_drag.drop_line_y < 0) return;
  arrange_blit(0, g_drag.drop_line_y, kTimelineLeft, kDropLineErase);
  g_drag.drop_line_y = -1;
}

// The ruler into the canvas and the window, with the markers over it.
void ruler_present() {
  // The copy wipes the markers, which exist in the window alone, so they have to be drawn after
  // it.
  ruler_draw();
  arrange_blit(0, 0, g_arrange_canvas.width, g_arrange.rows_top);
  arrange_draw_playhead();
}

// Every drag starts through here so that the trap set below is paired with the one
// arrange_drag_end lifts. It sets nothing else in g_drag; the handlers fill in the rest.
void drag_begin(uint8_t kind) {
  g_drag.kind = kind;
  // While a drag runs the right button must not open the menu strip.
  if (g_arrange_canvas.window) screen::set_rmb_trap(g_arrange_canvas.window, true);
}

// Stops a scrub the drag started and waits (a bounded number of DOS ticks)
// until the engine has left scrubbing.
void scrub_stop() {
  // Does nothing for a drag that did not scrub, so the release handlers can call it without a
  // test. The drag's own flag is cleared first, while g_transport.scrubbing is the engine's answer
  // that the loop waits for.
  if (!g_drag.scrubbing) return;
  g_drag.scrubbing = 0;
  g_transport_calls.engine_stop();
  int32_t n = 0;
  while (word_load(g_transport.scrubbing) && n < kScrubStopTicks) {
    g_transport_calls.delay(1);
    ++n;
  }
  if (word_load(g_transport.scrubbing)) status_set_message("Scrub: no answer, given up");
}

// Moves the transport to a frame at once: restarts playback there, or sets
// the stopped position; the sync partners follow.
void locate_now(uint32_t frame) {
  if (playing())
    g_transport_calls.engine_play(frame);
  else
    word_store(g_transport.position, frame);
  sync_locate(frame);
  transport_refresh_position();
}

// ---------------------------------------------------------------------------
// Presses: bottom strip and transport strip

void transport_strip_press(int32_t x, int32_t y) {
  // Acts at once and starts no drag; the elements are tested one after another against the ranges
  // of the last layout.
  const TransportLayout& l = g_transport_layout;
  const int32_t strip_bottom = g_arrange_canvas.height - g_arrange.bottom_strip_height;
  auto in = [x](int32_t lo, int32_t hi) { return lo <= hi && x >= lo && x <= hi; };

  if (in(l.play_left, l.play_right)) {
    transport_toggle_play();
  } else if (in(l.rewind_left, l.rewind_right)) {
    // While playing, the engine is restarted at frame 0 instead of having its position written.
    // The view goes back to the start in both cases.
    if (playing())
      g_transport_calls.engine_play(0);
    else
      word_store(g_transport.position, 0u);
    sync_locate(0);
    transport_refresh_position();
    g_arrange.view_start = 0;
    arrange_redraw_all();
  } else if (in(l.record_left, l.record_right)) {
    g_transport_calls.recording_start();
  } else if (in(l.metronome_left, l.metronome_right)) {
    word_store(g_transport.metronome, word_load(g_transport.metronome) ? 0 : 1);
    transport_bar_redraw_present();
  } else if (in(l.snap_left, l.snap_right)) {
    snap_enabled = snap_enabled ? 0 : 1;
    status_set_message(snap_enabled ? "Snap: on beats" : "Snap off");
    // The piano roll is told as well, since the snap switch is shared and not the arrange view's
    // own.
    g_transport_calls.piano_roll_redraw();
    transport_bar_redraw_present();
  } else if (in(l.loop_left, l.loop_right)) {
    loop_toggle();
  } else if (in(l.sync_left, l.sync_right) && y <= strip_bottom - kSyncRowsAbove) {
    // The element answers in its upper rows alone. With the strip bottom at y 500 that is y 457
    // and above; a press lower down in the same columns falls through to the tests that follow.
    if (sync_enabled) {
      g_hooks.sync_disconnect();
      sync_enabled = 0;
      status_set_message("Sync off");
    } else {
      // The state follows the result of the connection, so a failed attempt leaves sync off and a
      // further press tries again.
      sync_enabled = g_hooks.sync_connect() ? 1 : 0;
      status_set_message(sync_enabled ? "BrivantSync sync on" : "BrivantSync.library not found");
    }
    // The SYNC button shows the new state.
    transport_bar_redraw_present();
  } else if (in(l.tempo_left, l.position_right)) {
    // One field with two targets: with the strip bottom at y 500, y 461 and above opens the tempo
    // window and the rows below it the time signature.
    if (y <= strip_bottom - kTempoRowsAbove)
      tempo_window_open();
    else
      time_signature_chooser();
  } else {
    // A press beside the controls resets the clip indicators. The word is written only when a bit
    // is set.
    if (word_load(g_transport.clip_bits)) word_store(g_transport.clip_bits, 0u);
    transport_refresh_position();
  }
}

// ---------------------------------------------------------------------------
// Presses: ruler

void ruler_press(int32_t x, int32_t y) {
  // The part of the ruler above the track headers has no time, so it takes no press.
  if (x <= kHeaderRight) return;
  const uint32_t f = arrange_x_to_frame(x);
  const uint32_t ls = word_load(g_transport.loop_start), le = word_load(g_transport.loop_end);
  // Shift draws a new loop. It starts with both ends on the anchor, which is an empty loop until
  // loop_draw_step spreads it; a release without movement therefore turns the loop off in
  // loop_draw_release.
  if (shift_held()) {
    g_drag.loop_anchor = snap_frame(f);
    word_store(g_transport.loop_start, g_drag.loop_anchor);
    word_store(g_transport.loop_end, g_drag.loop_anchor);
    drag_begin(kDragLoopDraw);
    return;
  }
  const int64_t sx = arrange_frame_to_x(ls), ex = arrange_frame_to_x(le);
  // The loop can be grabbed in the bar row alone, and only when it has a length. Lower in the
  // ruler, a press locates even inside the loop.
  if (y <= g_arrange.font_height + kBarRowExtra && ls < le && sx - kLoopEdgeReach <= x && x <= ex + kLoopEdgeReach) {
    // With edges at x 300 and 400, 296..304 takes the start, 305..395 the whole loop and 396..404
    // the end. The start is tested first, so it wins where a short loop makes the two reaches
    // overlap.
    g_drag.loop_edge = x <= sx + kLoopEdgeReach ? kLoopEdgeStart : x < ex - kLoopEdgeReach ? kLoopEdgeWhole
                                                                                           : kLoopEdgeEnd;
    // The steps add the pointer's travel to these values instead of to the last step's result, so
    // snapping does not build up over a drag.
    g_drag.loop_start_at_press = ls;
    g_drag.loop_end_at_press = le;
    g_drag.press_frame = f;
    drag_begin(kDragLoopMove);
    return;
  }
  const uint32_t target = snap_enabled ? snap_frame(f) : f;
  g_drag.target_frame = target;
  drag_begin(kDragPlayhead);
  // During playback the press just sets the orange marker, and the jump waits for the release.
  // When stopped, the position moves at once and the engine scrubs there.
  if (playing()) {
    g_arrange.pending_locate = PendingLocate{target, 1};
    arrange_draw_playhead();
  } else {
    word_store(g_transport.position, target);
    audio_engine_scrub(target);
    g_drag.scrubbing = 1;
    transport_refresh_position();
  }
}

// ---------------------------------------------------------------------------
// Presses: rows

// The take of `clip`'s group on its track whose sub-row holds y, or -1 when
// the clip is no take of a group of two or more, or no take is there.
int32_t take_at(int32_t clip, int32_t x, int32_t y, int32_t row_top) {
  const Clip& c = g_project.clip_table[clip];
  if (c.kind != kClipMidi || c.take_group == 0) return -1;
  int32_t n = 0;
  // Counts the members of the group on this track, since a group may have members elsewhere and a
  // single take is drawn as an ordinary clip.
  for (const Clip& o : g_project.clip_table) n += o.in_use && o.track == c.track && o.take_group == c.take_group;
  if (n < 2) return -1;
  // The lane is drawn from the row top to top + height - 2, in n sub-rows.
  const int32_t sub = (g_arrange.track_height - 2) / n;
  // With more takes than drawable rows the sub-row height is 0, and the division below would fail.
  if (sub <= 0) return -1;
  // At track height 96 with 3 takes a sub-row is 94 / 3 = 31 pixels, so 40 pixels below the row
  // top is sub-row 1. The remaining row at offset 93 gives 3, which no take has, and the result is
  // -1.
  const int32_t k = (y - row_top) / sub;
  // Runs from the highest slot down, so where two takes qualify the one in the later slot is
  // returned.
  for (int32_t i = lim::kMaxClips - 1; i >= 0; --i) {
    const Clip& o = g_project.clip_table[i];
    if (!o.in_use || o.track != c.track || o.take_group != c.take_group) continue;
    if (x < arrange_frame_to_x(o.timeline_start) || x > arrange_frame_to_x(clamp_frame(clip_end(o)))) continue;
    // A take's sub-row is the number of takes in the group with a lower number, not the number
    // itself: takes 2, 5 and 9 lie in sub-rows 0, 1 and 2.
    int32_t below = 0;
    for (const Clip& p : g_project.clip_table)
      below += p.in_use && p.track == c.track && p.take_group == c.take_group && p.take_number < o.take_number;
    if (below == k) return i;
  }
  return -1;
}

// Records every slot, selected or not, so that a step can use the clip's table index for its
// origin too.
void origin_capture() {
  for (int32_t i = 0; i < lim::kMaxClips; ++i) {
    const Clip& c = g_project.clip_table[i];
    g_drag.origin[i] = ClipDragOrigin{c.timeline_start, c.content_offset, c.length, c.track};
  }
}

void deselect_all() {
  for (Clip& c : g_project.clip_table) c.selected = 0;
}

void clip_press(int32_t clip, int32_t x, int32_t y) {
  Clip& c = g_project.clip_table[clip];
  g_drag.anchor_clip = clip;
  g_drag.press_x = x;
  g_drag.press_y = y;
  // Uses the same fallback as clips_step, so the track difference computed there compares like
  // with like even when the pointer leaves the rows.
  g_drag.press_track = arrange_track_at_y(y, 1);
  // The track offset a move falls back to when the clips do not fit the tracks under the pointer;
  // 0 keeps them where they were.
  g_drag.last_dy = 0;
  g_drag.moved = 0;
  g_drag.copy = 0;
  // Begun before the Shift case, so a Shift press is a drag as well: its mode makes the steps do
  // nothing, and its release redraws.
  drag_begin(kDragClips);
  if (shift_held()) {
    c.selected = c.selected ? 0 : 1;
    g_drag.clip_mode = kClipDragNone;
    return;
  }
  // A press on a clip that is already selected leaves the selection alone, so that a whole group
  // can be dragged by any of its members.
  if (!c.selected) {
    deselect_all();
    c.selected = 1;
  }
  const int64_t cx0 = arrange_frame_to_x(c.timeline_start);
  const int64_t cx1 = arrange_frame_to_x(clamp_frame(clip_end(c)));
  // Between the two edge zones, or anywhere on a clip too narrow to have them, the press moves.
  // Alt counts here only; a trim does not copy.
  if ((x > cx0 + kClipEdgeReach && x < cx1 - kClipEdgeReach) || cx1 - cx0 <= kClipMoveOnlyWidth) {
    g_drag.clip_mode = kClipDragMove;
    g_drag.copy = alt_held() ? 1 : 0;
  } else if (x >= cx1 - kClipEdgeReach) {
    g_drag.clip_mode = kClipDragTrimEnd;
  } else {
    g_drag.clip_mode = kClipDragTrimStart;
  }
  origin_capture();
}

void band_press(int32_t x, int32_t y) {
  if (!shift_held()) deselect_all();
  // Both corners start on the press; band_step moves the second one, which may end up left of or
  // above the first. A band shares kDragClips with the clip drags and is told apart by its mode.
  g_drag.band_x0 = g_drag.band_x1 = x;
  g_drag.band_y0 = g_drag.band_y1 = y;
  g_drag.clip_mode = kClipDragBand;
  g_rubber_band.active = 1;
  drag_begin(kDragClips);
}

// The TRIM split frame for a pointer frame: inside the clip, on a beat for
// MIDI clips while snap is on.
uint32_t split_frame(int32_t clip, uint32_t f) {
  const Clip& c = g_project.clip_table[clip];
  // Both ends of the clip are allowed, so a pointer left of the clip gives its start and one right
  // of it gives its end.
  uint32_t d = clamp_frame(fx::clamp(int64_t{f}, int64_t{c.timeline_start}, clip_end(c)));
  if (c.kind == kClipMidi && snap_enabled) d = snap_frame(d);
  return d;
}

void trim_tool_press(int32_t x, int32_t y) {
  const uint32_t f = arrange_x_to_frame(x);
  const int32_t clip = arrange_clip_at(x, y);
  // Outside a clip the TRIM tool is a plain locate. No drag starts, so no release follows and the
  // tool stays TRIM.
  if (clip < 0) {
    locate_now(f);
    return;
  }
  g_drag.anchor_clip = clip;
  g_drag.target_frame = split_frame(clip, f);
  // The marker shows where the split will fall. The clip itself is not touched until
  // trim_split_release.
  g_arrange.pending_locate = PendingLocate{g_drag.target_frame, 1};
  drag_begin(kDragTrimSplit);
  // Scrubbing helps to find the spot by ear, so it is limited to audio clips, and to a stopped
  // transport because playback would be interrupted.
  if (!playing() && g_project.clip_table[clip].kind == kClipAudio) {
    word_store(g_transport.position, g_drag.target_frame);
    audio_engine_scrub(g_drag.target_frame);
    g_drag.scrubbing = 1;
    transport_refresh_position();
  }
  arrange_draw_playhead();
}

void select_tool_press(int32_t t, int32_t x, int32_t y, int32_t double_click) {
  // Set before the press is told apart, so each way out below leaves the track selected;
  // rows_press compares it with the earlier value to refresh both headers.
  selected_track = t;
  const int32_t clip = arrange_clip_at(x, y);
  if (clip >= 0) {
    // Takes are looked for first, because a press on a stacked take goes to clip_take_press,
    // double click included, and starts no drag here.
    const int32_t take = take_at(clip, x, y, arrange_row_top(t));
    if (take >= 0) {
      clip_take_press(take, double_click, drag_qualifier);
      return;
    }
  }
  const Track& track = g_project.tracks[t];
  if (double_click) {
    if (clip < 0 && track.kind != kTrackAudio) {
      clip_new_midi(t, arrange_x_to_frame(x));
      return;
    }
    if (clip >= 0 && g_project.clip_table[clip].kind == kClipMidi) {
      status_set_message("Piano roll: not in this version yet");
      return;
    }
    // An audio clip takes a quick second click as a single press; an audio
    // lane's empty part starts a band.
  }
  if (clip >= 0)
    clip_press(clip, x, y);
  else
    band_press(x, y);
}

void header_press(int32_t t, int32_t x, int32_t y, int32_t double_click) {
  // Set after arrange_mouse_down has cleared it, which makes the header press the one that leaves
  // it at 1.
  track_row_selected = 1;
  const HeaderPress r = track_header_press(t, x, y, double_click, drag_qualifier);
  if (r.action == kHeaderPressVolumeDrag || r.action == kHeaderPressPanDrag) {
    g_drag.fader_track = t;
    drag_begin(r.action == kHeaderPressVolumeDrag ? kDragVolume : kDragPan);
  } else if (r.action == kHeaderPressNoControl) {
    g_drag.track_source = t;
    g_drag.copy = alt_held() ? 1 : 0;
    // -1 means no gap chosen yet. A press and release without movement leaves it so, and
    // track_drag_release then does nothing.
    g_drag.track_target = -1;
    g_drag.drop_line_y = -1;
    drag_begin(kDragTrack);
  }
  // A changed role can alter the lane too, so the whole row is drawn; otherwise the header is
  // enough.
  if (r.role_changed)
    track_row_refresh(t);
  else
    track_header_refresh(t);
}

void rows_press(int32_t t, int32_t x, int32_t y, int32_t double_click) {
  // Taken before the press is handled, because a handler may add or remove tracks or scroll the
  // rows, after which t no longer names the same row.
  const int32_t count0 = g_project.track_count, first0 = g_arrange.first_visible_track;
  const int32_t sel0 = selected_track;
  const int32_t top = arrange_row_top(t);
  bool timeline = x > kHeaderRight;

  // Tested before the x position, since the lane spans headers and timeline alike. With the row
  // top at 100 and height 96 it begins at y 196; a top of -1 means that the row is not shown.
  if (g_project.tracks[t].lane_shown && top >= 0 && y >= top + g_arrange.track_height) {
    // The automation lane below the row.
    selected_track = t;
    timeline = true;
    status_set_message("Automation lanes: not in this version yet");
  } else if (!timeline) {
    header_press(t, x, y, double_click);
  } else if (arrange_tool == kToolTrim) {
    trim_tool_press(x, y);
  } else {
    select_tool_press(t, x, y, double_click);
  }

  // When the rows have shifted, refreshing single rows would leave the others at their old places.
  if (g_project.track_count != count0 || g_arrange.first_visible_track != first0) {
    arrange_redraw_all();
  } else if (timeline) {
    // The old and the new selected header are redrawn, then the lanes once. After a header press
    // the branch below redraws complete rows, and only if the selection moved.
    if (sel0 != selected_track && sel0 >= 0) track_header_refresh(sel0);
    if (selected_track >= 0) track_header_refresh(selected_track);
    arrange_redraw_lanes_drag();
  } else if (sel0 != selected_track) {
    if (sel0 >= 0) track_row_refresh(sel0);
    if (selected_track >= 0) track_row_refresh(selected_track);
  }
}

void below_rows_press(int32_t x, int32_t y, int32_t double_click) {
  if (x > kHeaderRight) return;
  const int32_t e = arrange_rows_end();
  // With the rows ending at y 300 the sign answers at y 304..328, cut off where the transport
  // strip begins. Elsewhere below the headers a double click does the same.
  const bool on_sign = x >= kAddTrackHitLeft && x <= kAddTrackHitRight && y >= e + kAddSignTop &&
                       y <= e + kAddSignBottom && y < g_arrange.lanes_bottom;
  if (!on_sign && !double_click) return;
  track_append_next = 1;
  track_add_dialog(kTrackMidi);
  // A cancelled dialog must not leave the next add appending.
  track_append_next = 0;
}

// ---------------------------------------------------------------------------
// Drag steps

void fader_step(int32_t x) {
  const int32_t t = g_drag.fader_track;
  if (t < 0 || t >= track_count()) return;
  Track& track = g_project.tracks[t];
  const bool volume = g_drag.kind == kDragVolume;
  // Volume maps x 44..140 onto 0..1000, so x 92 gives 500. Pan maps 166..210 onto -100..100, so x
  // 188 gives 0. The clamp matters because the pointer may leave the fader during the drag.
  int32_t v;
  if (volume)
    v = std::clamp((x - kVolumeFaderLeft) * kVolumeMax / (kVolumeFaderRight - kVolumeFaderLeft), 0, kVolumeMax);
  else
    v = std::clamp((x - kPanFaderLeft) * kPanSpan / (kPanFaderRight - kPanFaderLeft) - kPanMax, -kPanMax, kPanMax);
  int32_t& word = volume ? track.volume : track.pan;
  // Moves that give the same value, such as those beyond the fader's end, cost no redraw, do not
  // mark the project modified and send no MIDI message.
  if (word_load(word) == v) return;
  word_store(word, v);
  project_set_modified();

  TrackHeaderLayout lay;
  track_header_layout(t, &lay);
  // A header scrolled out of sight has nothing to repaint, but the value is stored and sent all
  // the same.
  if (lay.y0 >= 0) {
    const FaderBox b = fader_repaint(t, lay, volume ? 1 : 0);
    arrange_blit(b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
  }
  // MIDI tracks send the controller on their port and channel. Volume 500 goes out as 500 x 127 /
  // 1000 = 63, and pan 50 as (6350 + 12700) / 200 = 95.
  if (track.kind == kTrackMidi) {
    const int32_t status = kStatusController | (track.midi_channel & kChannelMask);
    if (volume)
      midi_send_now(track.midi_port, status, kControllerVolume, std::min(v * kMidiMax / kVolumeMax, kMidiMax));
    else
      midi_send_now(track.midi_port, status, kControllerPan, (v * kMidiMax + kPanMidiOffset) / kPanSpan);
  }
}

void playhead_step(int32_t x) {
  const uint32_t fx = arrange_x_to_frame(x);
  const uint32_t target = snap_enabled ? snap_frame(fx) : fx;
  g_drag.target_frame = target;
  // A scrub hears and shows the new place at once. Otherwise the transport is left alone, and the
  // marker holds the target until playhead_release.
  if (g_drag.scrubbing) {
    word_store(g_transport.scrub_target, target);
    word_store(g_transport.position, target);
    transport_refresh_position();
  } else {
    g_arrange.pending_locate = PendingLocate{target, 1};
    arrange_draw_playhead();
  }
}

void band_outline_draw() {
  RubberBand& b = g_rubber_band;
  const int32_t w = g_arrange_canvas.width, h = g_arrange_canvas.height;
  // Orders the corners, as the band may be drawn in any direction, and clips them to the timeline
  // and the canvas.
  const int32_t x0 = std::max(std::min(g_drag.band_x0, g_drag.band_x1), kTimelineLeft);
  const int32_t x1 = std::min(std::max(g_drag.band_x0, g_drag.band_x1), w - 1);
  const int32_t y0 = std::max(std::min(g_drag.band_y0, g_drag.band_y1), 0);
  const int32_t y1 = std::min(std::max(g_drag.band_y0, g_drag.band_y1), h - 1);
  if (x1 < x0 || y1 < y0) return;
  arrange_window_fill(x0, y0, x1, y0, kBandArgb);
  arrange_window_fill(x0, y1, x1, y1, kBandArgb);
  arrange_window_fill(x0, y0, x0, y1, kBandArgb);
  arrange_window_fill(x1, y0, x1, y1, kBandArgb);
  // The clipped rectangle is kept so that rubber_band_erase can remove exactly what was drawn.
  b.x0 = x0, b.y0 = y0, b.x1 = x1, b.y1 = y1;
  b.drawn = 1;
}

void band_step(int32_t x, int32_t y) {
  g_drag.band_x1 = x;
  g_drag.band_y1 = y;
  const int32_t lx = std::max(std::min(g_drag.band_x0, x), kTimelineLeft);
  const int32_t rx = std::max(g_drag.band_x0, x);
  // Both comparisons below are strict, so a clip that merely touches the band's side is left out:
  // one ending at frame 5000 is not caught by a band that starts at 5000.
  const int64_t left = arrange_x_to_frame(lx), right = arrange_x_to_frame(rx);
  int32_t ta = arrange_track_at_y(std::min(g_drag.band_y0, y), 1);
  int32_t tb = arrange_track_at_y(std::max(g_drag.band_y0, y), 1);
  if (ta > tb) std::swap(ta, tb);
  // Marks the tracks on which a selection changed in this step, so that the loop further down
  // redraws those lanes alone.
  std::fill(std::begin(g_drag.band_changed), std::end(g_drag.band_changed), 0);
  for (Clip& c : g_project.clip_table) {
    if (!c.in_use) continue;
    const bool in = c.track >= ta && c.track <= tb && int64_t{c.timeline_start} < right && clip_end(c) > left;
    const int32_t want = in ? 1 : 0;
    if ((c.selected != 0) == in) continue;
    c.selected = want;
    if (c.track >= 0 && c.track < lim::kMaxTracks) g_drag.band_changed[c.track] = 1;
  }
  const int32_t n = track_count();
  for (int32_t t = 0; t < n; ++t) {
    if (!g_drag.band_changed[t]) continue;
    const int32_t top = arrange_row_top(t);
    if (top < 0) continue;
    audio_lane_draw(t);
    // The copy below covers the full row height, automation lane included, so the canvas must hold
    // that lane as well.
    if (g_project.tracks[t].lane_shown) g_arrange_calls.automation_lane_draw(t);
    arrange_blit(kTimelineLeft, top, g_arrange_canvas.width - kTimelineLeft, arrange_row_height(t));
  }
  arrange_draw_playhead();
  // The old outline goes before the new one is drawn, because band_outline_draw overwrites the
  // stored rectangle the erase needs. Both come after the lane copies, which would cut through the
  // outline.
  rubber_band_erase();
  band_outline_draw();
}

// The Alt copies at the first movement: every selected clip stays where it
// was as an unselected duplicate. A full table or a failed clone stops it.
void clips_copy_selected() {
  // Static because arrays of one entry per clip are large for a stack. That makes the function
  // unfit for a second caller at the same time.
  static MidiClipData* clones[lim::kMaxClips];
  static int32_t sources[lim::kMaxClips];
  int32_t free_slots = 0;
  for (const Clip& c : g_project.clip_table) free_slots += c.in_use ? 0 : 1;
  int32_t n = 0;
  // The clones are made before the semaphore is taken, so the audio
  // process never waits on an allocation.
  for (int32_t i = 0; i < lim::kMaxClips && n < free_slots; ++i) {
    const Clip& c = g_project.clip_table[i];
    if (!c.in_use || !c.selected) continue;
    MidiClipData* data = nullptr;
    if (c.kind == kClipMidi) {
      // A MIDI copy gets note data of its own, so editing the copy does not change the original.
      data = midi_clip_data_clone(c.midi_data);
      // The copies prepared so far are still placed; the remaining selected clips are then moved
      // without leaving a duplicate.
      if (!data) break;
    }
    sources[n] = i;
    clones[n] = data;
    ++n;
  }
  exec::ExclusiveLock hold(g_project.semaphore);
  int32_t slot = 0;
  // The search for a free slot needs no end test, as n is never more than the free slots counted
  // above and each slot filled here counts as in use from then on.
  for (int32_t k = 0; k < n; ++k) {
    while (g_project.clip_table[slot].in_use) ++slot;
    Clip copy = g_project.clip_table[sources[k]];
    // Unselected, so the move steps pass over the copies and carry the originals. This also keeps
    // them from using origin entries that were recorded while these slots were free.
    copy.selected = 0;
    copy.midi_data = clones[k];
    g_project.clip_table[slot] = copy;
  }
}

// A selected clip lands on a track of its kind only.
bool kind_fits(const Clip& c, int32_t track) {
  // MIDI clips fit MIDI and instrument tracks alike; audio clips fit audio tracks alone.
  const int32_t k = g_project.tracks[track].kind;
  return c.kind == kClipMidi ? k != kTrackAudio : k == kTrackAudio;
}

void clips_move_step(int64_t dx, int32_t dy) {
  const ClipDragOrigin& a = g_drag.origin[g_drag.anchor_clip];
  // The start of the clip under the pointer is snapped and the resulting distance applied to the
  // whole selection, which keeps its spacing. If that clip would go from 1000 to 21000 and the
  // beat found is 24000, all of them move by 23000.
  if (snap_enabled && !shift_held()) dx = position_snap_beat(int64_t{a.start} + dx) - a.start;
  // The extent of the selection at the press, in frames and tracks, limits the distance for the
  // group as a whole; limiting clip by clip would push the clips together at the borders.
  int64_t min_start = kFrameMax, max_end = 0;
  int32_t min_track = lim::kMaxTracks, max_track = -1;
  const int32_t n = track_count();
  for (int32_t i = 0; i < lim::kMaxClips; ++i) {
    const Clip& c = g_project.clip_table[i];
    const ClipDragOrigin& o = g_drag.origin[i];
    if (!c.in_use || !c.selected || o.track < 0 || o.track >= n) continue;
    min_start = std::min<int64_t>(min_start, o.start);
    max_end = std::max<int64_t>(max_end, int64_t{o.start} + o.length);
    min_track = std::min(min_track, o.track);
    max_track = std::max(max_track, o.track);
  }
  // No selected clip on an existing track: the limits above are still their start values and must
  // not be used.
  if (max_track < 0) return;
  dx = std::max(dx, -min_start);
  // No clip may end beyond the last frame the timeline can hold.
  dx = std::min(dx, kFrameMax - max_end);
  // With 5 tracks and a selection on tracks 1..2, dy may run from -1 to 2.
  dy = std::clamp(dy, -min_track, n - 1 - max_track);
  for (int32_t i = 0; i < lim::kMaxClips; ++i) {
    const Clip& c = g_project.clip_table[i];
    const ClipDragOrigin& o = g_drag.origin[i];
    if (!c.in_use || !c.selected || o.track < 0 || o.track >= n) continue;
    // One clip that does not fit holds the whole group at the last offset that did. The movement
    // in time goes on regardless.
    if (!kind_fits(c, o.track + dy)) {
      dy = g_drag.last_dy;
      break;
    }
  }
  g_drag.last_dy = dy;
  for (int32_t i = 0; i < lim::kMaxClips; ++i) {
    Clip& c = g_project.clip_table[i];
    const ClipDragOrigin& o = g_drag.origin[i];
    if (!c.in_use || !c.selected || o.track < 0 || o.track >= n) continue;
    // Written from the origin and not from the clip's present place, so returning the pointer to
    // the press point restores the old position when snapping is off.
    c.timeline_start = clamp_frame(int64_t{o.start} + dx);
    c.track = o.track + dy;
  }
}

void clip_trim_step(int64_t dx) {
  Clip& c = g_project.clip_table[g_drag.anchor_clip];
  const ClipDragOrigin& o = g_drag.origin[g_drag.anchor_clip];
  // An empty clip has no frame to keep, and the limits below assume at least one.
  if (o.length < 1) return;
  const bool snap = snap_enabled && !shift_held();
  if (g_drag.clip_mode == kClipDragTrimStart) {
    if (snap) dx = position_snap_beat(int64_t{o.start} + dx) - o.start;
    // To the left, the start stops at frame 0 or at the beginning of the content, whichever comes
    // first: start 1000 with offset 300 allows -300.
    dx = std::max(dx, -static_cast<int64_t>(std::min(o.start, o.offset)));
    dx = std::min(dx, int64_t{o.length} - 1);
    // Start and offset grow by dx and the length shrinks by it, so the clip's end and the content
    // heard at any remaining frame stay in place.
    c.timeline_start = clamp_frame(int64_t{o.start} + dx);
    c.content_offset = clamp_frame(int64_t{o.offset} + dx);
    c.length = clamp_frame(int64_t{o.length} - dx);
    return;
  }
  const int64_t end = int64_t{o.start} + o.length;
  if (snap) dx = position_snap_beat(end + dx) - end;
  int64_t len = int64_t{o.length} + dx;
  // Audio cannot be drawn out beyond its sound: 48000 frames with offset 8000 allow a length of
  // 40000. MIDI clips have no such limit here.
  if (c.kind == kClipAudio && c.sound) len = std::min(len, int64_t{c.sound->frames} - o.offset);
  len = std::min(len, kFrameMax - o.start);
  c.length = clamp_frame(std::max<int64_t>(len, 1));
}

void clips_step(int32_t x, int32_t y) {
  if (g_drag.clip_mode == kClipDragBand) {
    band_step(x, y);
    return;
  }
  if (g_drag.clip_mode == kClipDragNone || !clip_valid(g_drag.anchor_clip)) return;
  // Computed in 64 bits: at the largest zoom, 262144 frames per pixel, 8192 pixels would already
  // overflow 32 bits.
  const int64_t dx = static_cast<int64_t>(x - g_drag.press_x) * g_arrange.view_zoom;
  const int32_t dy = arrange_track_at_y(y, 1) - g_drag.press_track;
  if (!g_drag.moved) {
    // Jitter that changes neither pixel column nor track does not count as movement. Once moved is
    // set this test is skipped, so the clips can also be dragged back to where they began.
    if (dx == 0 && dy == 0) return;
    g_drag.moved = 1;
    // Comes before the copies and the first write, so the undo step holds the project as it was at
    // the press.
    undo_push();
    if (g_drag.copy) clips_copy_selected();
  }
  {
    // Held for the clip writes alone. The copies above take the semaphore themselves, and the
    // redraw below runs after it is released.
    exec::ExclusiveLock hold(g_project.semaphore);
    if (g_drag.clip_mode == kClipDragMove)
      clips_move_step(dx, dy);
    else
      clip_trim_step(dx);
  }
  // Decided by a live setting at each step; clips_release clears it before the final drawing.
  drag_simplification = g_live.move_draw != 0 ? 1 : 0;
  arrange_redraw_lanes_drag();
}

void trim_split_step(int32_t x) {
  if (!clip_valid(g_drag.anchor_clip)) return;
  g_drag.target_frame = split_frame(g_drag.anchor_clip, arrange_x_to_frame(x));
  // During a scrub the sound follows the split frame. The marker is moved in either case, as the
  // split happens at that frame.
  if (g_drag.scrubbing) {
    word_store(g_transport.scrub_target, g_drag.target_frame);
    word_store(g_transport.position, g_drag.target_frame);
    transport_refresh_position();
  }
  g_arrange.pending_locate = PendingLocate{g_drag.target_frame, 1};
  arrange_draw_playhead();
}

void zoom_slider_step(int32_t x) {
  // The slider runs backwards: x 16 gives q 1584 and the largest zoom, x 60 gives q 792 and k =
  // 833 / 82 = 10, so 1024 frames per pixel, and x 104 gives q 0 and zoom 1.
  const int32_t q = kZoomQBase - kZoomQPerPixel * x;
  int32_t k;
  if (q < kZoomQLow)
    k = 0;
  else if (q > kZoomQHigh)
    k = kZoomLargestShift;
  else
    k = (q + kZoomQRound) / kZoomQStep;
  const uint32_t zoom = 1u << k;
  // Many x values share one power of two; those moves need no drawing.
  if (zoom == g_arrange.view_zoom) return;
  const int32_t px = arrange_playhead_x();
  // Where the play position shall stand after the zoom, in pixels from the timeline's left: where
  // the playhead is now, or a third of the width when it is out of view.
  const int64_t a = px >= 0 ? px - kTimelineLeft : std::max(arrange_timeline_width(), 0) / 3;
  g_arrange.view_zoom = zoom;
  // Position 100000 kept 100 pixels in at k 9 gives a view start of 100000 - 51200 = 48800. Close
  // to the project start the result would be negative and is held at 0.
  g_arrange.view_start = clamp_frame(int64_t{word_load(g_transport.position)} - (a << k));
  arrange_redraw_all();
}

void height_slider_step(int32_t x) {
  // x 134 gives 30, x 175 gives 6970 / 82 + 30 = 115 and x 216 gives 200. The slider's hit range
  // is wider than that, hence the clamp.
  const int32_t h = std::clamp((x * kHeightPerPixelNum - kHeightOffset) / kHeightPixelSpan + kTrackHeightMin,
                               kTrackHeightMin, kTrackHeightMax);
  if (h == g_arrange.track_height) return;
  g_arrange.track_height = h;
  arrange_redraw_all();
}

void loop_draw_step(int32_t x) {
  const uint32_t f = snap_frame(arrange_x_to_frame(x));
  const uint32_t a = g_drag.loop_anchor;
  // The anchor may end up as either end, so the pointer can be dragged to both sides of it.
  word_store(g_transport.loop_start, std::min(f, a));
  word_store(g_transport.loop_end, std::max(f, a));
  ruler_present();
}

void loop_move_step(int32_t x) {
  const int64_t d = int64_t{arrange_x_to_frame(x)} - g_drag.press_frame;
  const int64_t s0 = g_drag.loop_start_at_press, e0 = g_drag.loop_end_at_press;
  const int64_t beat = beat_frames();
  // Read from the transport so that the edge which is not dragged keeps its value.
  int64_t s = word_load(g_transport.loop_start), e = word_load(g_transport.loop_end);
  if (g_drag.loop_edge == kLoopEdgeStart) {
    // The start stays at least one beat before the end: with a beat of 24000 and the end at 96000
    // it stops at 72000. The limit to 0 is applied last.
    s = std::max<int64_t>(std::min<int64_t>(position_snap_beat(s0 + d), e - beat), 0);
  } else if (g_drag.loop_edge == kLoopEdgeEnd) {
    e = std::max<int64_t>(position_snap_beat(e0 + d), s + beat);
  } else {
    // Moving the whole loop snaps its start alone. The end follows at the length from the press,
    // even if that is no whole number of beats.
    s = std::max<int64_t>(position_snap_beat(s0 + d), 0);
    e = s + (e0 - s0);
  }
  word_store(g_transport.loop_start, clamp_frame(s));
  word_store(g_transport.loop_end, clamp_frame(e));
  ruler_present();
}

// Target row of a track drag at y: the gap before that row (after it in its
// lower half); above the rows the first visible track, below them the end.
int32_t track_drop_target(int32_t y) {
  if (y < g_arrange.rows_top) return g_arrange.first_visible_track;
  const int32_t t = arrange_track_at_y(y, 0);
  if (t < 0) return track_count();
  const int32_t top = arrange_row_top(t);
  // In a row of 96 pixels starting at y 100, y 147 still means the gap above it and y 148 the gap
  // below.
  return y >= top + arrange_row_height(t) / 2 ? t + 1 : t;
}

void track_drag_step(int32_t y) {
  const int32_t target = track_drop_target(y);
  // The line is redrawn only when the gap changes, which avoids flicker while the pointer moves
  // within half a row.
  if (target == g_drag.track_target) return;
  g_drag.track_target = target;
  drop_line_erase();
  // Stays -1 when the gap is out of view. No line is drawn then, but the target remains valid for
  // the release.
  int32_t top = -1;
  if (target < track_count())
    top = arrange_row_top(target);
  else if (track_count() == 0 || arrange_row_visible(track_count() - 1))
    top = arrange_rows_end();
  if (top >= g_arrange.rows_top && top < g_arrange.lanes_bottom) {
    // Centred on the gap, never above the rows.
    const int32_t ly = std::max(top - 1, g_arrange.rows_top);
    arrange_window_fill(0, ly, kHeaderRight, ly + kDropLineHeight - 1, kDropLineArgb);
    g_drag.drop_line_y = ly;
  }
  status_set_message(g_drag.copy ? "Release: copy of the track goes here (same settings)" : "Release: the track goes here");
}

// ---------------------------------------------------------------------------
// Release

void playhead_release() {
  const uint32_t target = g_drag.target_frame;
  // Set when the drag began during playback. Playback may have ended since, so the state is asked
  // again before choosing between a restart and a stored position.
  if (g_arrange.pending_locate.set) {
    g_arrange.pending_locate.set = 0;
    if (playing())
      g_transport_calls.engine_play(target);
    else
      word_store(g_transport.position, target);
    transport_refresh_position();
    arrange_draw_playhead();
  }
  sync_locate(target);
  scrub_stop();
  // Stored once more after the scrub has ended, so that the transport rests on the drag's target
  // and not on where the scrub left it.
  if (!playing()) word_store(g_transport.position, target);
}

void trim_split_release() {
  const uint32_t d = g_drag.target_frame;
  // Remembered here because scrub_stop clears the flag.
  const bool scrubbed = g_drag.scrubbing != 0;
  scrub_stop();
  if (scrubbed && !playing()) word_store(g_transport.position, d);
  g_arrange.pending_locate.set = 0;
  if (clip_valid(g_drag.anchor_clip)) clip_trim_split(g_drag.anchor_clip, d);
  sync_locate(d);
  // The TRIM tool serves one split; its release returns to the select tool, even if the clip has
  // gone and nothing was split.
  arrange_tool = kToolSelect;
  arrange_redraw_all();
  notice_show("SELECT", kToolNoticeMs);
}

void track_drag_release() {
  drop_line_erase();
  const int32_t n = track_count();
  const int32_t s = g_drag.track_source, t = g_drag.track_target;
  // A target of -1 is a drag that never moved, while n is allowed and means the end of the list.
  if (s < 0 || s >= n || t < 0 || t > n) return;
  // A copy may go into any gap. For a move, the gaps on both sides of the track's own row change
  // nothing: track 2 dropped at 2 or 3 stays where it is.
  if (g_drag.copy)
    track_duplicate(s, t, 0);
  else if (t != s && t != s + 1)
    track_move(s, t);
}

void loop_draw_release() {
  const int64_t s = word_load(g_transport.loop_start), e = word_load(g_transport.loop_end);
  // Added in 64 bits, so a start near the last frame cannot wrap and make an empty loop look long
  // enough.
  if (s + kLoopMin < e) {
    word_store(g_transport.loop_on, 1);
    status_set_message("Loop set and on ( / : turn off)");
  } else {
    word_store(g_transport.loop_on, 0);
  }
  // Done for a loop turned off as well, since its ends were already overwritten by the drag.
  project_set_modified();
  loop_change_apply();
}

void clips_release() {
  // Cleared before the redraw at the end of arrange_drag_end, so that waveforms and notes come
  // back with it.
  drag_simplification = 0;
  if (g_drag.clip_mode == kClipDragBand) {
    g_rubber_band.active = 0;
    rubber_band_erase();
    arrange_draw_playhead();
  }
  g_drag.clip_mode = kClipDragNone;
}

// ---------------------------------------------------------------------------
// Hover

void hover_update(int32_t x, int32_t y) {
  const int32_t w = g_arrange_canvas.width;
  bool shown = false;
  // Limited to the select tool, with which a press on an edge trims.
  if (arrange_tool == kToolSelect && x >= kTimelineLeft && x < w && y >= g_arrange.rows_top &&
      y < g_arrange.lanes_bottom) {
    const int32_t clip = arrange_clip_at(x, y);
    if (clip >= 0) {
      const Clip& c = g_project.clip_table[clip];
      const int64_t cx0 = arrange_frame_to_x(c.timeline_start);
      const int64_t cx1 = arrange_frame_to_x(clamp_frame(clip_end(c)));
      int64_t edge = -1;
      // The same width limit and reach as in clip_press, so the line appears at the edges that a
      // press would trim.
      if (cx1 - cx0 > kClipMoveOnlyWidth) {
        if (x - cx0 <= kClipEdgeReach && cx0 - x <= kClipEdgeReach)
          edge = cx0;
        else if (x - cx1 <= kClipEdgeReach && cx1 - x <= kClipEdgeReach)
          edge = cx1;
      }
      // Strictly inside the timeline, so that the columns on both sides of the edge fit: neither
      // the headers nor the area past the canvas is touched.
      if (edge > kTimelineLeft && edge < w - 1) {
        shown = true;
        const int32_t ex = static_cast<int32_t>(edge);
        HoverEdge& h = g_hover_edge;
        // An unchanged edge is left as it is, so moving along it draws nothing. For a new one the
        // old line has to go first, as its place is overwritten below.
        if (h.x != ex || h.clip != clip) {
          hover_erase();
          const int32_t top = arrange_row_top(c.track);
          h.y0 = std::max(top + 1, g_arrange.rows_top);
          h.y1 = std::min(top + g_arrange.track_height - 2, g_arrange.lanes_bottom - 1);
          arrange_window_fill(ex - kHoverHalfWidth, h.y0, ex + kHoverHalfWidth, h.y1, kHoverArgb);
          h.x = ex;
          h.clip = clip;
          screen::set_window_pointer(g_arrange_canvas.window, screen::POINTERTYPE_EASTWESTRESIZE);
          h.pointer_shown = 1;
        }
      }
    }
  }
  if (!shown) {
    hover_erase();
    pointer_normal();
  }
}

// Pointer x of the last event, for drag_end_hook, which is called without a position.
int32_t g_last_x = 0;

int32_t drag_active_hook() { return arrange_drag_active(); }
void drag_end_hook() { arrange_drag_end(g_last_x); }

}  // namespace

// ---------------------------------------------------------------------------
// Entry points

void arrange_input_reset() {
  g_drag = ArrangeDrag{};
  // -1 for none, because the zero from the line above would name the first clip or track.
  g_drag.anchor_clip = g_drag.fader_track = g_drag.track_source = g_drag.track_target = -1;
  g_drag.drop_line_y = -1;
  g_hover_edge = HoverEdge{-1, -1, 0, 0, 0};
  drag_qualifier = 0;
  track_row_selected = 0;
}

void arrange_input_install() {
  g_hooks.arrange_drag_active = drag_active_hook;
  g_hooks.arrange_drag_end = drag_end_hook;
}

int32_t arrange_drag_active() { return g_drag.kind != kDragNone ? 1 : 0; }

void arrange_mouse_down(int32_t x, int32_t y, int32_t double_click) {
  // A release the window never saw ends the old drag first.
  if (g_drag.kind != kDragNone) arrange_drag_end(x);
  g_last_x = x;
  track_row_selected = 0;
  // The line must go before the press changes the view, as its stored position belongs to the
  // present drawing.
  hover_erase();
  // drag_begin sets the kind alone, so leftovers of the last drag are cleared here for all the
  // handlers below.
  g_drag.clip_mode = kClipDragNone;
  g_drag.moved = 0;
  g_drag.copy = 0;
  g_drag.scrubbing = 0;

  const int32_t strip_bottom = g_arrange_canvas.height - g_arrange.bottom_strip_height;
  // The areas are tested from the bottom up, each test relying on the one before: y at or past
  // lanes_bottom is the transport strip only because the bottom strip has been ruled out.
  if (y >= strip_bottom) {
    if (x >= kZoomSliderLeft && x <= kZoomSliderRight) {
      drag_begin(kDragZoomSlider);
      // The slider jumps to the pressed place at once. drag_begin has to come first, as the update
      // picks its step by the kind.
      arrange_drag_update(x, y);
    } else if (x >= kHeightSliderLeft && x <= kHeightSliderRight) {
      drag_begin(kDragHeightSlider);
      arrange_drag_update(x, y);
    }
    return;
  }
  if (y >= g_arrange.lanes_bottom) {
    transport_strip_press(x, y);
    return;
  }
  if (y < g_arrange.rows_top) {
    ruler_press(x, y);
    return;
  }
  const int32_t t = arrange_track_at_y(y, 0);
  if (t < 0) {
    below_rows_press(x, y, double_click);
    return;
  }
  rows_press(t, x, y, double_click);
}

void arrange_drag_update(int32_t x, int32_t y) {
  g_last_x = x;
  switch (g_drag.kind) {
    case kDragVolume:
    case kDragPan:
      fader_step(x);
      break;
    case kDragPlayhead:
      playhead_step(x);
      break;
    case kDragClips:
      clips_step(x, y);
      break;
    case kDragTrimSplit:
      trim_split_step(x);
      break;
    case kDragZoomSlider:
      zoom_slider_step(x);
      break;
    case kDragHeightSlider:
      height_slider_step(x);
      break;
    case kDragLoopDraw:
      loop_draw_step(x);
      break;
    case kDragLoopMove:
      loop_move_step(x);
      break;
    case kDragTrack:
      track_drag_step(y);
      break;
    default:
      break;
  }
}

void arrange_mouse_move(int32_t x, int32_t y, uint16_t qualifier) {
  // Stored before the step, which reads Shift from it.
  drag_qualifier = qualifier;
  if (g_drag.kind != kDragNone) {
    // The button is up although a drag still runs, so its release did not arrive; the drag ends
    // here instead of following the pointer.
    if (!(qualifier & kDragLeftButton)) {
      arrange_drag_end(x);
      return;
    }
    const uint32_t start = perf_flag ? clock_now_us() : 0;
    arrange_drag_update(x, y);
    if (perf_flag)
      log_printf("perf: drag %ld move -> %lu us", static_cast<long>(g_drag.kind),
                 static_cast<unsigned long>(clock_now_us() - start));
    return;
  }
  if (!(qualifier & kDragLeftButton)) hover_update(x, y);
}

void arrange_drag_end(int32_t x) {
  g_last_x = x;
  // Kept in a local because the kind is cleared before the last test needs it. The release
  // handlers still run with g_drag.kind set.
  const uint8_t kind = g_drag.kind;
  if (kind == kDragNone) return;
  switch (kind) {
    case kDragTrack:
      track_drag_release();
      break;
    case kDragLoopMove:
      // The steps have already written the loop's ends; the release marks the project and applies
      // the change once.
      project_set_modified();
      loop_change_apply();
      break;
    case kDragLoopDraw:
      loop_draw_release();
      break;
    case kDragPlayhead:
      playhead_release();
      break;
    case kDragTrimSplit:
      trim_split_release();
      break;
    case kDragClips:
      clips_release();
      break;
    // Faders and sliders have taken effect step by step, so they need nothing but the common
    // ending.
    default:
      break;
  }
  g_drag.kind = kDragNone;
  g_drag.scrubbing = 0;
  if (g_arrange_canvas.window) screen::set_rmb_trap(g_arrange_canvas.window, false);
  // The track operations redraw themselves; the TRIM release has redrawn
  // before its notice, which a redraw would wipe.
  if (kind != kDragTrack && kind != kDragTrimSplit) arrange_redraw_all();
}
