// Main task only: the small dialogs of the arrange window: the track-name
// window, the tempo window, the time-signature and program-change choosers
// and the replacement of a MIDI port on all tracks.
//
// The windows run their own loops on their ports (through screen::wait_port)
// and close before they return; the choosers go through g_ui.popup_list_run.
// Each ends with a full redraw of the arrange (g_ui.arrange_redraw_all).
#pragma once

#include <cstdint>

// Modal "Track name" window at the pointer; a confirmed non-empty text
// becomes the track's name (31 characters at most).
void track_rename_dialog(int32_t track);

// Modal "Tempo (BPM)" window at the pointer (the upper part of the
// transport's tempo field). A number goes to project_set_tempo (which keeps
// it in 20..300); text that is no number is refused and the window stays.
void tempo_window_open();
// The tempo a typed text stands for: 1 with *bpm set when the text is an
// optional sign and digits (blanks around them allowed), else 0.
int32_t tempo_text_parse(const char* text, int32_t* bpm);

// The "Time signature" chooser (the lower part of the tempo field).
inline constexpr int32_t kTimeSignatureChoices = 8;
extern const char* const kTimeSignatureTexts[kTimeSignatureChoices];
void time_signature_chooser();

// The sub-list provider of the "Program Change" chooser: row 0 program, 1
// bank MSB, 2 bank LSB; `user` carries the track index. 129 items ("- (none)"
// and 128 values) with the stored word (0 none, else value + 1) as the
// initial item; 0 for a row or track out of range.
inline constexpr int32_t kProgramChangeItems = 129;
int32_t program_change_list_items(int32_t row, const char* const** items, int32_t* initial, void* user);
// The chooser of a MIDI track's program box, and sending what it set.
void program_change_chooser(int32_t track);

// Two choosers ("Port to replace", "Replace with"), then every MIDI track on
// the first port plays to the second.
void track_replace_midi_port();
