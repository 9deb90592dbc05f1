// Presses on a track header: the colour stripe (role chooser), the A, R, M
// and S buttons, the name (rename on a quick second click), the two faders, the
// insert slots and the MIDI port, program and channel boxes of row 2, and
// the tool box and transpose group of row 3.
//
// A control only answers where the header draws it: the faders, row 2 and
// row 3 only when the row is tall enough to show them.
#include "ui/track_header.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/live_settings.h"
#include "core/shared_word.h"
#include "core/status.h"
#include "core/ui_calls.h"
#include "midi/midi_process.h"
#include "midi/track_engine_ops.h"
#include "platform/screen/screen.h"
#include "project/project.h"
#include "project/title.h"
#include "project/track_ops.h"
#include "ui/arrange.h"
#include "ui/dialogs.h"

namespace {

constexpr int32_t kStripeHitRight = 6;      // the stripe answers a little beyond its 6 pixels
constexpr int32_t kRenameGap = 4;           // the name answers up to 4 pixels before the first button
constexpr int32_t kFaderHitHalfHeight = 7;  // fader line y - 7..y + 7
constexpr int32_t kFaderHitWiden = 4;       // and 4 pixels beyond each end
constexpr int32_t kBoxExtraHeight = 2;      // row 2 and 3 boxes are font height + 3 high
constexpr int32_t kRow2BottomMargin = 2;    // row 2 shows when it ends above bottom - 2
constexpr int32_t kRow3BottomMargin = 1;    // row 3 when it ends above bottom - 1
constexpr int32_t kSlotLeft = 12;
constexpr int32_t kSlotPitch = 66;          // box 62 wide and a 4-pixel gap
constexpr int32_t kSlotRight = 209;
constexpr int32_t kToolBoxRight = 143;      // row 3: the tool window box
constexpr int32_t kTransposeValueRight = 195;
constexpr int32_t kTransposeOctave = 12;
constexpr int32_t kMidiChannels = 16;
constexpr int32_t kVolumeLaneTarget = 1000;
constexpr int32_t kRoleDrums = 1;
constexpr int32_t kStatusController = 0xB0;
constexpr int32_t kChannelMask = 0x0F;
constexpr int32_t kControllerVolume = 7;
constexpr int32_t kControllerPan = 10;
constexpr int32_t kMidiMax = 127;
constexpr int32_t kVolumeFull = 1000;
constexpr int32_t kPanScale = 200;   // pan -100..100 onto 0..127: (pan x 127 + 12700) / 200
constexpr int32_t kPanOffset = 12700;

bool inside(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

void select_track(int32_t t) { selected_track = t; }

void flip(int32_t& word) { word_store(word, word_load(word) ? 0 : 1); }

// Controllers 7 and 10 bring the instrument on the port to the header's
// values after a second-click reset or change.
void send_volume_pan(const Track& t) {
  if (t.kind != kTrackMidi || (t.volume == kVolumeUnity && t.pan == 0)) return;
  const int32_t status = kStatusController | (t.midi_channel & kChannelMask);
  midi_send_now(t.midi_port, status, kControllerVolume, std::min(t.volume * kMidiMax / kVolumeFull, kMidiMax));
  midi_send_now(t.midi_port, status, kControllerPan, (t.pan * kMidiMax + kPanOffset) / kPanScale);
}

bool role_chooser(int32_t t) {
  static const char* const* const kRoleItems = kRoleNames + 1;  // "Drums".."FX"
  Track& track = g_project.tracks[t];
  const int32_t c = g_ui.popup_list_run("MIDI track role", kRoleItems, kRoleChoices, track.role - 1, nullptr,
                                        nullptr, nullptr);
  if (c < 0 || c >= kRoleChoices) return false;
  word_store(track.role, c + 1);
  word_store(track.colour, kRoleColours[c + 1]);
  project_set_modified();
  return true;
}

void automation_button(int32_t t) {
  Track& track = g_project.tracks[t];
  flip(track.lane_shown);
  if (track.lane_shown && track.kind == kTrackAudio && track.lane_count == 0) {
    exec::ExclusiveLock hold(g_project.semaphore);
    track.lanes[0] = AutomationLane{kVolumeLaneTarget, 0, 0, nullptr};
    track.lane_count = 1;
    track.current_lane = 0;
  }
  project_set_modified();
  if (track.lane_shown) status_set_message("Automation lane: editing not in this version yet");
  // The row changed its height: every row below moves.
  g_ui.arrange_redraw_all();
}

void port_box(int32_t t) {
  midi_default_out_port_pick();
  if (!camd_available()) {
    status_set_message("camd.library missing: no MIDI");
    return;
  }
  if (midi_port_count <= 0) {
    status_set_message("No MIDI port: check the MIDI prefs (CAMD)");
    return;
  }
  Track& track = g_project.tracks[t];
  const int32_t n = std::min(midi_port_count, static_cast<int32_t>(kMidiPortNames));
  const char* items[kMidiPortNames];
  int32_t initial = -1;
  for (int32_t i = 0; i < n; ++i) {
    items[i] = midi_port_names[i];
    if (initial < 0 && std::strncmp(midi_port_names[i], track.midi_port, lim::kPortName) == 0) initial = i;
  }
  const int32_t c = g_ui.popup_list_run("MIDI output port", items, n, initial, nullptr, nullptr, nullptr);
  if (c < 0 || c >= n) return;
  char chosen[lim::kPortName];
  std::snprintf(chosen, sizeof chosen, "%.*s", static_cast<int>(lim::kPortName - 1), midi_port_names[c]);
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    std::snprintf(track.midi_port, sizeof track.midi_port, "%s", chosen);
  }
  std::snprintf(default_midi_port, sizeof default_midi_port, "%s", chosen);
  project_set_modified();
}

// Row 2: insert slots (audio and instrument tracks) or the MIDI boxes.
// True when a control was hit; *changed when the channel changed.
bool row2_press(int32_t t, int32_t x, uint16_t qualifier, bool* changed) {
  Track& track = g_project.tracks[t];
  if (track.kind != kTrackMidi) {
    if (!inside(x, kSlotLeft, kSlotRight) || (x - kSlotLeft) % kSlotPitch >= kSlotBoxWidth) return false;
    select_track(t);
    status_set_message("Effect window: not in this version yet");
    return true;
  }
  const bool allow_pc = word_load(g_live.allow_pc) != 0;
  const int32_t port_right = allow_pc ? kPortBoxRightWithProgram : kPortBoxRight;
  if (inside(x, kPortBoxLeft, port_right)) {
    select_track(t);
    port_box(t);
    return true;
  }
  if (allow_pc && inside(x, kProgramBoxLeft, kProgramBoxRight)) {
    select_track(t);
    program_change_chooser(t);
    return true;
  }
  if (inside(x, kChannelBoxLeft, kChannelBoxRight)) {
    select_track(t);
    const int32_t step = (qualifier & screen::IEQUALIFIER_SHIFT) ? kMidiChannels - 1 : 1;
    word_store(track.midi_channel, (track.midi_channel + step) % kMidiChannels);
    project_set_modified();
    *changed = true;
    return true;
  }
  return false;
}

// Row 3: the tool box and the transpose group (MIDI and instrument tracks).
bool row3_press(int32_t t, int32_t x, bool double_click, uint16_t qualifier, bool* changed) {
  Track& track = g_project.tracks[t];
  if (inside(x, kInstrumentBoxLeft, kToolBoxRight)) {
    select_track(t);
    if (track.kind == kTrackInstrument)
      status_set_message("Instrument window: not in this version yet");
    else if (track.role == kRoleDrums)
      status_set_message("Rhythm window: not in this version yet");
    else
      status_set_message("MIDI effects window: not in this version yet");
    return true;
  }
  const int32_t step = (qualifier & screen::IEQUALIFIER_SHIFT) ? kTransposeOctave : 1;
  int32_t v = track.transpose;
  if (inside(x, kTransposeMinusLeft, kTransposeMinusRight))
    v -= step;
  else if (inside(x, kTransposePlusLeft, kTransposePlusRight))
    v += step;
  else if (double_click && inside(x, kTransposeMinusRight + 1, kTransposeValueRight))
    v = 0;
  else
    return false;
  select_track(t);
  v = std::clamp(v, -kTransposeLimit, kTransposeLimit);
  if (v != track.transpose) {
    word_store(track.transpose, v);
    project_set_modified();
  }
  *changed = true;
  return true;
}

}  // namespace

HeaderPress track_header_press(int32_t t, int32_t x, int32_t y, int32_t double_click, uint16_t qualifier) {
  HeaderPress r{kHeaderPressNoControl, 0};
  if (t < 0 || t >= g_project.track_count || x < 0 || x > kHeaderRight) return r;
  TrackHeaderLayout lay;
  track_header_layout(t, &lay);
  if (lay.y0 < 0 || y < lay.y0 || y > lay.bottom) return r;
  Track& track = g_project.tracks[t];
  const bool plays_midi = track.kind != kTrackAudio;
  const int32_t box_height = lay.button_height - 1;  // font height + 3, less the inclusive end
  bool changed = false;  // a change that a second-click reset also sends as controllers 7 and 10
  r.action = kHeaderPressDone;

  const bool row1 = inside(y, lay.row1_y, lay.row1_y + lay.button_height - 1);
  const int32_t fader_reach = lay.fader_y + kFaderHitHalfHeight;
  const bool fader_shown = lay.fader_y + kFaderHitHalfHeight < lay.bottom;
  const bool row2 = lay.row2_y + box_height < lay.bottom - kRow2BottomMargin &&
                    inside(y, lay.row2_y, lay.row2_y + box_height);
  const bool row3 = plays_midi && lay.row3_y + box_height < lay.bottom - kRow3BottomMargin &&
                    inside(y, lay.row3_y, lay.row3_y + box_height);
  auto on_button = [&](int32_t bx) { return row1 && bx >= 0 && inside(x, bx, bx + kHeaderButtonWidth - 1); };

  if (x <= kStripeHitRight && plays_midi) {
    select_track(t);
    if (role_chooser(t)) {
      r.role_changed = 1;
      changed = true;
    }
  } else if (on_button(lay.button_a_x)) {
    automation_button(t);
    changed = true;
  } else if (plays_midi && on_button(lay.button_r_x)) {
    select_track(t);
    flip(track.record_arm);
    project_set_modified();
    changed = true;
  } else if (on_button(lay.button_m_x)) {
    flip(track.mute);
    project_set_modified();
    changed = true;
  } else if (on_button(lay.button_s_x)) {
    flip(track.solo);
    project_set_modified();
    changed = true;
  } else if (row1 && x < lay.button_a_x - kRenameGap) {
    select_track(t);
    if (!double_click) {
      r.action = kHeaderPressNoControl;
      return r;
    }
    track_rename_dialog(t);
  } else if (fader_shown && inside(y, lay.fader_y - kFaderHitHalfHeight, fader_reach) &&
             inside(x, kVolumeFaderLeft - kFaderHitWiden, kVolumeFaderRight + kFaderHitWiden)) {
    if (!double_click) {
      r.action = kHeaderPressVolumeDrag;
      return r;
    }
    word_store(track.volume, kVolumeUnity);
    project_set_modified();
    changed = true;
  } else if (fader_shown && inside(y, lay.fader_y - kFaderHitHalfHeight, fader_reach) &&
             inside(x, kPanFaderLeft - kFaderHitWiden, kPanFaderRight + kFaderHitWiden)) {
    if (!double_click) {
      r.action = kHeaderPressPanDrag;
      return r;
    }
    word_store(track.pan, 0);
    project_set_modified();
    changed = true;
  } else if (row2 && row2_press(t, x, qualifier, &changed)) {
    // acted
  } else if (row3 && row3_press(t, x, double_click != 0, qualifier, &changed)) {
    // acted
  } else {
    select_track(t);
    r.action = kHeaderPressNoControl;
    return r;
  }
  if (double_click && changed) send_volume_pan(track);
  return r;
}
