// Main task only: the commands of the main window: the menu commands by
// number, and the keys, wheel, mouse buttons, scrollers and the sync-offset
// field of the main window as the main loop hands them on.
//
// The main loop keeps what concerns the loop itself (the start-up picture,
// the close gadget, new size, refresh, the menu-pick chain) and passes every
// other message here through g_hooks; commands_install points those hooks
// at this file. Every command ends in an operation of the subsystem that
// owns it; commands whose window belongs to a part not built yet say so on
// the status line.
#pragma once

#include <cstdint>

namespace screen { struct IntuiMessage; }

// Menu command numbers (the user data of the menu table's items).
enum MenuCommand : int32_t {
  kCmdImportAudio = 1,
  kCmdQuit = 2,
  kCmdNew = 3,
  kCmdOpen = 4,
  kCmdSave = 5,
  kCmdUndo = 6,
  kCmdRedo = 7,
  kCmdDeleteClips = 8,
  kCmdExportMix = 9,
  kCmdSettings = 10,
  kCmdNewAudioTrack = 11,
  kCmdNewMidiTrack = 12,
  kCmdNewInstrumentTrack = 13,
  kCmdDeleteTrack = 14,
  kCmdTrackUp = 15,
  kCmdTrackDown = 16,
  kCmdRenameTrack = 17,
  kCmdImportSmf = 18,
  kCmdExportSmf = 19,
  kCmdQuantize = 20,
  kCmdPianoRoll = 21,
  kCmdReplacePort = 22,
  kCmdMidiInput = 23,
  kCmdPanic = 24,
  kCmdMetronome = 25,
  kCmdDuplicate = 26,
  kCmdSaveAs = 27,
  kCmdRecent = 28,
  kCmdAbout = 29,
  kCmdMastering = 31,
};

// Runs one menu command; numbers without a command do nothing.
void menu_command_run(int32_t command);

// One message of the main window that the main loop does not handle itself
// (keys, wheel, mouse buttons, inactive window, scrollers, gadget up).
void commands_window_message(const screen::IntuiMessage& m);
// The merged mouse move, in window coordinates.
void commands_mouse_move(int32_t x, int32_t y, uint16_t qualifier);

// The parts of one message, for tests: a character key, a raw key (key-down
// codes only), a wheel turn of d units at window x, a left press at window
// coordinates with its time.
void commands_vanilla_key(uint16_t key, uint16_t qualifier, int32_t window_x);
void commands_raw_key(uint16_t code);
void commands_wheel(int32_t d, uint16_t qualifier, int32_t window_x);
void commands_left_press(int32_t window_x, int32_t window_y, uint16_t qualifier, uint32_t seconds, uint32_t micros);

// The About requester's text: the version text first; lines end in "\n".
const char* about_text();

// Forgets the memory of the last click (start-up, tests).
void commands_reset();
// Start-up: g_hooks' main-window members and the menu commands come here.
void commands_install();
