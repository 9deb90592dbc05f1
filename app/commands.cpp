// The main window's commands: the menu commands by number, and the keys,
// wheel, mouse buttons, scrollers and the sync-offset field of the main
// window. Each ends in the operation of the module that owns it.
//
// Sections: helpers; menu commands; character keys; raw keys; wheel;
// mouse; one message; installation.
#include "app/commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/main_loop.h"
#include "app/mix_export_command.h"
#include "app/startup.h"
#include "core/limits.h"
#include "core/live_settings.h"
#include "core/log.h"
#include "core/sample_clock.h"
#include "core/shared_word.h"
#include "core/status.h"
#include "core/subsystem_hooks.h"
#include "core/transport.h"
#include "core/ui_calls.h"
#include "midi/midi_process.h"
#include "midi/track_engine_ops.h"
#include "platform/screen/gadgets.h"
#include "platform/screen/screen.h"
#include "prefs/prefs.h"
#include "project/drawer.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/smf.h"
#include "project/sound_import.h"
#include "project/title.h"
#include "project/track_ops.h"
#include "project/undo.h"
#include "ui/arrange.h"
#include "ui/arrange_input.h"
#include "ui/clip_commands.h"
#include "ui/dialogs.h"
#include "ui/draw.h"
#include "ui/notice.h"
#include "ui/transport_bar.h"
#include "ui/transport_calls.h"
#include "ui/transport_keys.h"

// ---------------------------------------------------------------------------
// Helpers

namespace {

constexpr int32_t kNoticeMs = 1250;        // the TRIM / SELECT notice
// Rows counted from the canvas top, with the end excluded: y 0 to 33 hits the sign, y 34 does not.
constexpr int32_t kDepthCornerRows = 34;    // the screen-depth sign in the right margin's top corner
constexpr int32_t kSyncOffsetLimit = 600000;  // ms either way
// In 3/4 a bar is 1920 / 4 * 3 = 1440 ticks, in 6/8 it is 1920 / 8 * 6 = 1440 as well.
constexpr int64_t kBarTicksPerWholeNote = 1920;  // 4 x 480: a bar is 1920 / beat unit x beats
constexpr int32_t kSignatureFallback = 4;         // beats per bar and beat unit when 0 or less

constexpr uint16_t kAmigaQualifier = screen::IEQUALIFIER_COMMAND;
constexpr uint16_t kCtrlQualifier = screen::IEQUALIFIER_CONTROL;
constexpr uint16_t kShiftQualifier = screen::IEQUALIFIER_SHIFT;

constexpr uint16_t kKeyBackspace = 8;
constexpr uint16_t kKeyEsc = 27;
constexpr uint16_t kKeyDelete = 127;

const char* const kNotBuiltSettings = "Settings window: not available yet";
const char* const kNotBuiltPianoRoll = "Piano roll: not available yet";
const char* const kNotBuiltQuantize = "Quantize dialog: not available yet";
const char* const kNotBuiltMastering = "Mastering Assistant: not available yet";

// Double-click memory: the last left press in the main window.
uint32_t g_last_press_seconds = 0;
// Seconds and microseconds of one press belong together: commands_left_press writes both and
// commands_reset clears both.
uint32_t g_last_press_micros = 0;

bool playing() { return word_load(g_transport.playing) != 0; }

// The clamp keeps an index below this count inside the track table, even if the project holds a
// count out of range.
int32_t track_count() { return std::clamp(g_project.track_count, 0, lim::kMaxTracks); }

// selected_track may be negative or past the last track, so code here that indexes or changes the
// selected track asks this first.
bool selected_track_valid() { return selected_track >= 0 && selected_track < track_count(); }

// The shared gate of the quantize and piano roll commands. Unused slots are skipped, and selected
// clips of another kind do not count.
bool any_selected_midi_clip() {
  for (const Clip& c : g_project.clip_table)
    if (c.in_use && c.selected && c.kind == kClipMidi) return true;
  return false;
}

// Messages carry window coordinates, while the arrange works in canvas coordinates inside the
// borders. With a left border of 4, window x 104 becomes canvas x 100. The result is negative on
// the border itself, and without a window the value passes unchanged.
int32_t canvas_x(int32_t window_x) { return window_x - (g_main.window ? g_main.window->border_left : 0); }
int32_t canvas_y(int32_t window_y) { return window_y - (g_main.window ? g_main.window->border_top : 0); }

// Amiga+D, menu command 26: the selected track after a header press, else
// the selected clips.
void duplicate_command() {
  // The flag alone is not enough: with an out-of-range selection the command falls back to the
  // clips. The copy goes directly below its source, so track 2 is copied to index 3 and the tracks
  // after it move down.
  if (track_row_selected && selected_track_valid())
    track_duplicate(selected_track, selected_track + 1, 1);
  else
    clip_duplicate_selected();
}

// Del and Backspace.
void delete_command() {
  if (track_row_selected && selected_track_valid()) {
    track_delete(selected_track);
    // Cleared after the call whatever track_delete did, so that a second Del acts on the selected
    // clips and does not take the next track too.
    track_row_selected = 0;
  } else {
    clip_delete_selected();
  }
}

// ---------------------------------------------------------------------------
// Menu commands

void command_new() {
  // The question comes before anything is touched: a refusal leaves project, view and title as
  // they were.
  if (!unsaved_changes_confirm("Continue")) return;
  project_clear();
  g_ui.arrange_zoom_to_fit();
  // Must follow project_clear, since the title is made from the project's names; afterwards it
  // reads "(no project)".
  window_title_update();
  status_set_message("New project");
  g_ui.arrange_redraw_all();
}

void command_open() {
  if (unsaved_changes_confirm("Continue")) project_open_dialog();
}

void command_quantize() {
  if (!any_selected_midi_clip()) {
    status_set_message("Select one or more MIDI clips");
    return;
  }
  status_set_message(kNotBuiltQuantize);
}

void command_piano_roll() {
  if (!any_selected_midi_clip()) {
    status_set_message("Select a MIDI clip");
    return;
  }
  status_set_message(kNotBuiltPianoRoll);
}

void command_rename_track() {
  if (selected_track_valid()) track_rename_dialog(selected_track);
}

// Lists the MIDI ports, lets the user pick one and makes it the input at once. The choice goes
// into the live settings and the preferences, then to the settings file, and last the input is
// asked to reopen. Leaving the list without a choice changes none of these.
void command_midi_input() {
  midi_default_out_port_pick();
  // items below has room for kMidiPortNames entries, so the count is cut to that before the loop
  // fills it.
  const int32_t ports = std::min(midi_port_count, static_cast<int32_t>(kMidiPortNames));
  if (!camd_available() || ports <= 0) {
    status_set_message("No MIDI port (CAMD)");
    return;
  }
  const char* items[kMidiPortNames];
  int32_t current = -1;
  for (int32_t i = 0; i < ports; ++i) {
    items[i] = midi_port_names[i];
    // Takes the first port with the name of the present input. If none matches, current stays -1
    // and the list opens with nothing preselected.
    if (current < 0 && std::strcmp(midi_port_names[i], g_live.midi_in) == 0) current = i;
  }
  const int32_t choice = g_ui.popup_list_run("MIDI input (keyboard)", items, ports, current, nullptr, nullptr, nullptr);
  // A cancelled list answers with a negative number; the check must come before items is indexed.
  if (choice < 0 || choice >= ports) return;
  std::snprintf(g_live.midi_in, sizeof g_live.midi_in, "%s", items[choice]);
  std::snprintf(g_prefs.midi_in, sizeof g_prefs.midi_in, "%s", items[choice]);
  settings_file_write(kPrefsEnvPath);
  // Comes after the new name is in g_live, so that a reopen finds the new choice and not the old
  // one.
  midi_input_reopen_request();
  char text[lim::kStatusMessage];
  std::snprintf(text, sizeof text, "MIDI input: %s", g_live.midi_in);
  status_set_message(text);
}

void command_panic() {
  midi_all_notes_off_request();
  instrument_tracks_silence();
  status_set_message("Panic: all notes off");
}

void command_metronome() {
  // Any value other than 0 counts as on and becomes 0; 0 becomes 1.
  word_store(g_transport.metronome, word_load(g_transport.metronome) ? 0 : 1);
  transport_bar_redraw_present();
}

// What a Save as changes besides the drawer: the sounds' names and their
// copy marks, kept to be put back when the save does not happen.
struct SoundNames {
  char file_name[lim::kMaxSounds][lim::kSoundFileName];
  int32_t not_copied[lim::kMaxSounds];
};
// There is one snapshot, overwritten by each Save as that gets past the requester. Its rows use
// the same index as sound_table, so a restore is right only while the sounds stay in their slots.
SoundNames g_sound_names;

void sound_names_keep() {
  for (int32_t i = 0; i < lim::kMaxSounds; ++i) {
    const AudioSample* s = g_project.sound_table[i];
    // Empty slots are skipped here and in sound_names_restore, so what an earlier snapshot left in
    // such a row is not used.
    if (!s) continue;
    std::memcpy(g_sound_names.file_name[i], s->file_name, sizeof s->file_name);
    g_sound_names.not_copied[i] = s->not_copied;
  }
}

void sound_names_restore() {
  for (int32_t i = 0; i < lim::kMaxSounds; ++i) {
    AudioSample* s = g_project.sound_table[i];
    if (!s) continue;
    std::memcpy(s->file_name, g_sound_names.file_name[i], sizeof s->file_name);
    s->not_copied = g_sound_names.not_copied[i];
  }
}

// Sets the project up for the new drawer, saves, and puts everything back unless the save
// succeeds. There are two ways to fail: a cancelled requester restores only the drawer and project
// name, a failed save restores the sounds' names and marks as well. If "beat.wav" was renamed on
// the way to a drawer that already has one, a failed save names it "beat.wav" again.
void command_save_as() {
  char drawer[lim::kDrawerPath];
  char name[lim::kProjectName];
  // Both copies must be taken before drawer_path is emptied below and the requester writes the new
  // names.
  std::memcpy(drawer, g_project.drawer_path, sizeof drawer);
  std::memcpy(name, g_project.project_name, sizeof name);
  drawer_request_title = "Save as: choose the drawer and type the new name";
  drawer_request_button = "Save";
  g_project.drawer_path[0] = '\0';
  const int32_t chosen = project_drawer_request();
  // The title and button texts are shared with the other users of the drawer requester, so they go
  // back right after it closes, whatever the answer.
  drawer_request_title = kDrawerRequestTitle;
  drawer_request_button = kDrawerRequestButton;
  if (chosen) {
    // The new drawer gets a copy of every sound. A save that fails puts the
    // names back, so that the old drawer's files are still the ones named.
    sound_names_keep();
    for (AudioSample* s : g_project.sound_table)
      if (s) s->not_copied = 1;
    if (project_save_command()) {
      window_title_update();
      return;
    }
    sound_names_restore();
  }
  // Reached after a cancel and after a failed save; a successful save has returned above.
  std::memcpy(g_project.drawer_path, drawer, sizeof drawer);
  std::memcpy(g_project.project_name, name, sizeof name);
}

void command_recent() {
  const char* items[lim::kRecentProjects];
  int32_t n = 0;
  // Empty entries are left out, so a choice is an index into items and not into g_prefs.recent.
  // With entries 0 and 2 filled, choice 1 means entry 2.
  for (const char* path : g_prefs.recent)
    if (path[0]) items[n++] = path;
  if (n == 0) {
    status_set_message("No recent project");
    return;
  }
  const int32_t choice = g_ui.popup_list_run("Recent projects", items, n, -1, nullptr, nullptr, nullptr);
  if (choice < 0 || choice >= n) return;
  // The load reorders the recent list, and the question may save first.
  char path[kPrefsPathText];
  std::snprintf(path, sizeof path, "%s", items[choice]);
  if (unsaved_changes_confirm("Continue")) project_load(path);
}

void command_about() { g_ui.easy_request("About Quorvane Studio", about_text(), "OK"); }

void command_quit() {
  if (unsaved_changes_confirm("Quit")) main_loop_request_quit();
}

void command_import_audio() { sound_import_command(); }
void command_save() { project_save_command(); }
void command_undo() { undo_apply(0); }
void command_redo() { undo_apply(1); }
void command_export_mix() { mix_export_command(); }
void command_settings() { status_set_message(kNotBuiltSettings); }
void command_new_audio_track() { track_add_dialog(kTrackAudio); }
void command_new_midi_track() { track_add_dialog(kTrackMidi); }
void command_new_instrument_track() { track_add_dialog(kTrackInstrument); }
void command_delete_track() { track_delete(selected_track); }
void command_track_up() { track_move_step(selected_track, -1); }
void command_track_down() { track_move_step(selected_track, 1); }
void command_mastering() { status_set_message(kNotBuiltMastering); }

// Rows take functions without arguments, which is why several commands above are one-line wrappers
// that supply a track kind, a direction or an undo flag.
struct MenuCommandRow {
  int32_t command;
  void (*run)();
};

// A new menu command needs its number in MenuCommand and a row here. The order of the rows does
// not matter as long as each number appears once.
constexpr MenuCommandRow kMenuCommands[] = {
    {kCmdImportAudio, command_import_audio},
    {kCmdQuit, command_quit},
    {kCmdNew, command_new},
    {kCmdOpen, command_open},
    {kCmdSave, command_save},
    {kCmdUndo, command_undo},
    {kCmdRedo, command_redo},
    {kCmdDeleteClips, clip_delete_selected},
    {kCmdExportMix, command_export_mix},
    {kCmdSettings, command_settings},
    {kCmdNewAudioTrack, command_new_audio_track},
    {kCmdNewMidiTrack, command_new_midi_track},
    {kCmdNewInstrumentTrack, command_new_instrument_track},
    {kCmdDeleteTrack, command_delete_track},
    {kCmdTrackUp, command_track_up},
    {kCmdTrackDown, command_track_down},
    {kCmdRenameTrack, command_rename_track},
    {kCmdImportSmf, smf_import_command},
    {kCmdExportSmf, smf_export_command},
    {kCmdQuantize, command_quantize},
    {kCmdPianoRoll, command_piano_roll},
    {kCmdReplacePort, track_replace_midi_port},
    {kCmdMidiInput, command_midi_input},
    {kCmdPanic, command_panic},
    {kCmdMetronome, command_metronome},
    {kCmdDuplicate, duplicate_command},
    {kCmdSaveAs, command_save_as},
    {kCmdRecent, command_recent},
    {kCmdAbout, command_about},
    {kCmdMastering, command_mastering},
};

}  // namespace

void menu_command_run(int32_t command) {
  for (const MenuCommandRow& row : kMenuCommands) {
    // The first matching row runs and ends the search. A number without a row, such as 0 or 30,
    // falls out of the loop without effect.
    if (row.command == command) {
      row.run();
      return;
    }
  }
}

const char* about_text() {
  // The version text first; the rest is fixed.
  static char text[lim::kStatusMessage * 3];
  // Built on the first call only: an empty first character means not built yet. Later calls return
  // the same buffer, which callers must not free.
  if (!text[0]) {
    std::snprintf(text, sizeof text,
                  "%s\n"
                  "Multitrack audio and MIDI sequencer\n"
                  "ARexx port: %s\n"
                  "\n"
                  "Audio at 48 kHz, integer and fixed-point arithmetic throughout.\n"
                  "Space plays and stops; Amiga+I imports a sound.\n"
                  "Log: T:RiridizaVoreva.log\n",
                  version_text(), kPublicName);
  }
  return text;
}

// ---------------------------------------------------------------------------
// Character keys

namespace {

// With zc_key at 0 the zoom keeps the frame under the pointer in place; any other value uses the
// plain zoom step, which needs no position.
void zoom_key(bool in, int32_t window_x) {
  if (g_live.zc_key == 0)
    view_zoom_at_mouse(canvas_x(window_x), in ? 1 : 0);
  else
    view_zoom_step(in ? 1 : 0);
}

void quantize_key() {
  if (!any_selected_midi_clip()) {
    status_set_message("Q: first select the MIDI clips to quantize");
    return;
  }
  status_set_message(kNotBuiltQuantize);
}

void tool_key() {
  // Any tool other than trim switches to trim, so two presses in a row always end on select.
  arrange_tool = arrange_tool == kToolTrim ? kToolSelect : kToolTrim;
  arrange_redraw_all();
  notice_show(arrange_tool == kToolTrim ? "TRIM" : "SELECT", kNoticeMs);
}

// Amiga+D normally arrives as menu command 26 through the menu strip; both ways end in
// duplicate_command. Other Amiga keys do nothing.
void amiga_key(uint16_t key, uint16_t qualifier) {
  switch (key) {
    case 'D':
    case 'd':
      duplicate_command();
      break;
    case 'Z':
    case 'z':
      // Shift selects redo. Both letter cases lead here, so the direction depends on the qualifier
      // and not on whether Z or z was typed.
      undo_apply((qualifier & kShiftQualifier) ? 1 : 0);
      break;
    default:
      break;
  }
}

}  // namespace

void commands_vanilla_key(uint16_t key, uint16_t qualifier, int32_t window_x) {
  // The transport keys have first claim on a character, and one they take goes no further. Keys
  // with Amiga or Ctrl are kept from them: Ctrl+C arrives as character 3 and Amiga+C as c, and
  // neither may switch the metronome.
  if (!(qualifier & (kAmigaQualifier | kCtrlQualifier)) && transport_handle_key(key, qualifier)) return;
  if (qualifier & kAmigaQualifier) {
    amiga_key(key, qualifier);
    // Returns even for an Amiga key without a meaning, so that Amiga+Q or Amiga+T does not act
    // like the plain letter.
    return;
  }
  switch (key) {
    case kKeyBackspace:
    case kKeyDelete:
      delete_command();
      break;
    case kKeyEsc:
      // Esc can also arrive as a raw key. The test of loop_l_mode in both places makes a second
      // arrival harmless once the mode is off.
      if (loop_l_mode) loop_l_leave();
      break;
    case ' ':
      transport_toggle_play();
      break;
    case 'G':
    case 'g':
      zoom_key(false, window_x);
      break;
    case 'H':
    case 'h':
      zoom_key(true, window_x);
      break;
    case 'Q':
    case 'q':
      quantize_key();
      break;
    case 'T':
    case 't':
    case 'W':
    case 'w':
      tool_key();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Raw keys

namespace {

// Converts song ticks at the project's tempo into the 32-bit frame numbers the transport uses:
// 1920 ticks at 120 BPM give 96000 frames. Results below 0 become 0 and those beyond 32 bits
// become the largest value, so a far position does not wrap round to the start.
uint32_t frames_at(int64_t ticks) {
  const int64_t f = ticks_to_frames(ticks, g_project.tempo_bpm);
  return static_cast<uint32_t>(std::clamp<int64_t>(f, 0, UINT32_MAX));
}

// Cursor left and right in Loop L mode with the loop on: the loop moves by
// one cell.
void loop_l_move(int32_t direction) {
  const int64_t cell = loop_l_cell_ticks;
  // A cell of no length would leave the loop empty and the move without effect.
  if (cell <= 0) return;
  // Stops at the start of the song: from tick 1000 with a cell of 1920, a move left gives 0, not
  // -920. The end is worked out from this start, so the loop keeps its full cell length.
  const int64_t start = std::max<int64_t>(loop_l_start_ticks + direction * cell, 0);
  loop_l_start_ticks = start;
  const uint32_t from = frames_at(start);
  word_store(g_transport.loop_start, from);
  // Converted from ticks as a whole instead of adding a length in frames. The end of one loop is
  // thus exactly the start of the next after a move right, with no rounding that adds up.
  word_store(g_transport.loop_end, frames_at(start + cell));
  // While playing, the engine is started again at the new loop start; while stopped, only the
  // stored position moves. The new loop limits are already stored by then.
  if (playing())
    g_transport_calls.engine_play(from);
  else
    word_store(g_transport.position, from);
  sync_locate(from);
  transport_refresh_position();
  arrange_follow_playhead();
  const int32_t unit = g_project.beat_unit > 0 ? g_project.beat_unit : kSignatureFallback;
  const int32_t beats = g_project.beats_per_bar > 0 ? g_project.beats_per_bar : kSignatureFallback;
  // A beat unit above 1920 would give bars of no ticks.
  const int64_t bar = std::max<int64_t>(kBarTicksPerWholeNote / unit * beats, 1);
  char text[lim::kStatusMessage];
  // Bar numbers are given only if the loop starts on a bar line and lasts whole bars. Start 7680
  // and cell 7680 in 4/4 give 7680 / 1920 + 1 = 5 and 15360 / 1920 = 8, so "bars 5-8". The end
  // tick is excluded, hence no + 1 on the last bar. A start or cell of 1000 gets the general text.
  if (start % bar == 0 && cell % bar == 0) {
    std::snprintf(text, sizeof text, "Loop L: bars %ld-%ld (arrows move it, L or Esc to leave)",
                  static_cast<long>(start / bar + 1), static_cast<long>((start + cell) / bar));
  } else {
    std::snprintf(text, sizeof text, "Loop moved (arrows move it, L or Esc to leave)");
  }
  status_set_message(text);
  project_set_modified();
  loop_change_apply();
}

void bar_key(int32_t direction) {
  // Both conditions are needed: with the loop switched off, the cursor keys jump bars even while
  // Loop L mode is on.
  if (loop_l_mode && word_load(g_transport.loop_on))
    loop_l_move(direction);
  else
    transport_jump_bar(direction);
}

void track_key(int32_t direction) {
  const int32_t count = track_count();
  if (count <= 0) return;
  const int32_t old = selected_track;
  // Also repairs a selection out of range: from -1, either direction lands on track 0.
  const int32_t next = std::clamp(selected_track + direction, 0, count - 1);
  selected_track = next;
  // Scrolls just far enough to show the new track. With 10 rows from track 3, tracks 3 to 12 are
  // visible; moving to 13 makes the first one 13 - 10 + 1 = 4.
  const int32_t rows = arrange_visible_rows();
  if (next < g_arrange.first_visible_track)
    g_arrange.first_visible_track = next;
  else if (next >= g_arrange.first_visible_track + rows)
    g_arrange.first_visible_track = std::max(next - rows + 1, 0);
  if (next == old) return;
  // Runs after selected_track is set, and only when the selection really changed; at either end of
  // the list the key stays silent.
  live_midi_track_update();
  arrange_redraw_all();
  char text[lim::kStatusMessage];
  std::snprintf(text, sizeof text, "Track: %s", g_project.tracks[next].name);
  status_set_message(text);
}

}  // namespace

void commands_raw_key(uint16_t code) {
  // A key release sends the same code with this bit added. Without the test, a release could be
  // taken for another key code.
  if (code & screen::IECODE_UP_PREFIX) return;
  switch (code) {
    case screen::RAWKEY_ESC:
      if (loop_l_mode) loop_l_leave();
      break;
    case screen::RAWKEY_CRSRRIGHT:
      bar_key(1);
      break;
    case screen::RAWKEY_CRSRLEFT:
      bar_key(-1);
      break;
    case screen::RAWKEY_CRSRUP:
      track_key(-1);
      break;
    case screen::RAWKEY_CRSRDOWN:
      track_key(1);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Wheel

void commands_wheel(int32_t d, uint16_t qualifier, int32_t window_x) {
  // Ctrl wins over Shift when both are held. A Ctrl message with d 0 falls through, but the
  // branches below also ignore 0.
  if ((qualifier & kCtrlQualifier) && d != 0) {
    // A negative turn, away from the user, zooms in; a positive one zooms out.
    const int32_t in = d < 0 ? 1 : 0;
    if (g_live.zc_wheel == 0)
      view_zoom_at_mouse(canvas_x(window_x), in);
    else
      view_zoom_step(in);
    return;
  }
  if (qualifier & kShiftQualifier) {
    if (d != 0) arrange_wheel_time(d);
    return;
  }
  if (d != 0) arrange_wheel_tracks(d);
}

// ---------------------------------------------------------------------------
// Mouse

void commands_left_press(int32_t window_x, int32_t window_y, uint16_t qualifier, uint32_t seconds, uint32_t micros) {
  // Compares with the previous press, so it must run before the new time is stored at the end.
  // That time is stored for presses outside the canvas too.
  const bool twice = screen::double_click(g_last_press_seconds, g_last_press_micros, seconds, micros);
  const int32_t x = canvas_x(window_x), y = canvas_y(window_y);
  const ArrangeCanvas& c = g_arrange_canvas;
  // Width and height are excluded. Border presses give negative coordinates or ones past the edge
  // and do not reach the arrange.
  if (x >= 0 && x < c.width && y >= 0 && y < c.height) {
    // Set before arrange_mouse_down, so that a drag starting there finds the qualifiers of its own
    // press.
    drag_qualifier = qualifier;
    const uint32_t start = perf_flag ? clock_now_us() : 0;
    arrange_mouse_down(x, y, twice ? 1 : 0);
    if (perf_flag)
      log_printf("perf: click %ld,%ld -> %lu us", static_cast<long>(x), static_cast<long>(y),
                 static_cast<unsigned long>(clock_now_us() - start));
  } else if (g_main.own_screen && x >= c.width && y >= 0 && y < kDepthCornerRows && g_main.window) {
    // The screen-depth sign in the right margin.
    screen::screen_to_back(g_main.window->screen);
  }
  g_last_press_seconds = seconds;
  g_last_press_micros = micros;
}

void commands_mouse_move(int32_t x, int32_t y, uint16_t qualifier) {
  arrange_mouse_move(canvas_x(x), canvas_y(y), qualifier);
}

// ---------------------------------------------------------------------------
// One message

namespace {

void sync_offset_entered() {
  if (!g_main.sync_offset_field) return;
  // An entry of 700000 is stored as 600000 and reported as "+600000 ms". The field is refreshed
  // after the value is stored, so that it can show the limited number.
  const int32_t v = std::clamp(screen::integer_value(g_main.sync_offset_field), -kSyncOffsetLimit, kSyncOffsetLimit);
  g_project.sync_offset_ms = v;
  g_ui.sync_offset_refresh();
  char text[lim::kStatusMessage];
  std::snprintf(text, sizeof text, "Sync offset: %+ld ms", static_cast<long>(v));
  status_set_message(text);
}

}  // namespace

// Sorts one message by class and hands its fields to the matching part above. Mouse positions
// arrive in window coordinates and are converted further down, except for the button release,
// which is converted here.
void commands_window_message(const screen::IntuiMessage& m) {
  switch (m.cls) {
    case screen::IDCMP_VANILLAKEY:
      commands_vanilla_key(m.code, m.qualifier, m.mouse_x);
      break;
    case screen::IDCMP_RAWKEY:
      commands_raw_key(m.code);
      break;
    case screen::IDCMP_EXTENDEDMOUSE:
      if (m.code == screen::IMSGCODE_INTUIWHEELDATA) commands_wheel(m.wheel_y, m.qualifier, m.mouse_x);
      break;
    case screen::IDCMP_MOUSEBUTTONS:
      if (m.code == screen::SELECTDOWN)
        commands_left_press(m.mouse_x, m.mouse_y, m.qualifier, m.seconds, m.micros);
      else if (m.code == screen::SELECTUP)
        arrange_drag_end(canvas_x(m.mouse_x));
      break;
    case screen::IDCMP_INACTIVEWINDOW:
      // Once the window is inactive the button release may go elsewhere, so a drag still running
      // is ended here instead of waiting for it.
      if (arrange_drag_active()) g_hooks.arrange_drag_end();
      break;
    case screen::IDCMP_IDCMPUPDATE:
      // An update with -1 carries no scroller position; passing it on would be taken as a place to
      // scroll to.
      if (m.update_top == -1) break;
      if (m.gadget_id == kTrackScrollerId)
        arrange_track_scroller_moved(m.update_top);
      else
        arrange_timeline_scroller_moved(m.update_top);
      break;
    case screen::IDCMP_GADGETUP:
      if (m.gadget_id == kSyncOffsetFieldId) sync_offset_entered();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Installation

namespace {
void window_message_hook(const screen::IntuiMessage* m) {
  if (m) commands_window_message(*m);
}
}  // namespace

// With the memory at 0, the next press counts as a first click, provided its time is well past 0.
void commands_reset() {
  g_last_press_seconds = 0;
  g_last_press_micros = 0;
}

// Fills three hooks: window messages, mouse moves and menu picks. Mouse moves have their own hook
// and do not pass through commands_window_message.
void commands_install() {
  g_hooks.main_window_message = window_message_hook;
  g_hooks.main_window_mouse_move = commands_mouse_move;
  g_hooks.menu_command = menu_command_run;
}
