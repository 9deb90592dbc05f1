// Main task only: the transport operations (play/stop, loops, locates by
// bars), the poll of the sync library's transport events and the one
// handler of the transport keys that the main window and the tool windows
// share.
//
// Engine commands, Delay and the sync client go through g_transport_calls
// (ui/transport_calls.h); `Transport` words are read and written without a
// lock as the engine allows.
#pragma once

#include <cstdint>

// Loop L: the loop was made by the L key (the LOOP button reads "LOOP L");
// its start and length in ticks, which the cursor keys move by one cell.
extern int32_t loop_l_mode;
extern int64_t loop_l_start_ticks;
extern int64_t loop_l_cell_ticks;

// A loop counts as set when its end lies more than this many frames after
// its start (50 ms).
inline constexpr int64_t kLoopMinFrames = 2400;

// Play/stop, or cancelling a count-in.
void transport_toggle_play();
// Keys with the numeric-pad qualifier (Enter * + - / 0 1 4 6) and, without
// it and without Alt, C, M and L in either case. 1 when the key was used.
int32_t transport_handle_key(int32_t key, uint32_t qualifier);

// Keypad /: the user loop on or off (a 4-bar loop at the bar of the
// position when none is set).
void loop_toggle();
// Key L: Loop L on (a cell of "loopl_bars" bars around the position) or off.
void loop_bars_toggle();
// Leaves Loop L: the loop goes off (key L, Esc).
void loop_l_leave();
// After any change of the loop: the engine latches it, bar and ruler redrawn.
void loop_change_apply();

// Locates by n bars from the bar of the position (keypad + and -, cursor
// keys), or by n blocks of 4 bars (keypad 4 and 6).
void transport_jump_bar(int32_t n);
void transport_jump_bar_block(int32_t n);

// Sets the position while stopped and keeps it in view, then redraws the
// main window (continuous scroll keeps it centred).
void transport_position_keep_in_view(uint32_t frames);

// The main loop, on the sync port's signal: locates, starts and stops sent
// by the sync partners.
void sync_poll_events();
// Tells the sync partners about a new position (stopped: the position;
// playing: stop, position, start) and starts the hold-off.
void sync_locate_stopped(uint32_t frames);
void sync_locate_playing(uint32_t frames);
// Either of the two by the play state; nothing while not connected.
void sync_locate(uint32_t frames);
