// Main task only: the main loop. It waits on every signal source of the main
// task at once (through screen::wait, so the screen stays alive) and serves
// them in a fixed order each pass; the periodic services (display refresh
// while playing, the 500 ms services, notice and start-up picture expiry,
// audition note-off, Midex messages, count-in end, perf line) live here too.
#pragma once

#include <cstdint>

namespace screen { struct IntuiMessage; }

// Runs passes until a quit is requested (QUIT, Ctrl-C, the close gadget or
// the Quit command).
void main_loop_run();

// The signals the loop waits for now.
uint32_t main_loop_wait_mask();
// One pass over the signals `got` that the wait returned. True when the
// loop is to end after it.
bool main_loop_pass(uint32_t got);
// Asks the loop to end after the current pass (close gadget, Quit).
void main_loop_request_quit();
// Clears the quit requests and the loop's own state (start-up).
void main_loop_reset();

// The display timer's period while playing, by the "ui_fps" setting.
uint32_t display_timer_period_us(int32_t ui_fps);

// The autosave rule, run every 500 ms: 1 when it saved or tried to.
int32_t autosave_rule_run(uint32_t now_ms);
// The autosave rule's steps now: the previous file kept as ".bak", then the
// save. 1 when saved.
int32_t autosave_now();
// Ending on a host signal: a modified project with a drawer is saved by the
// autosave rule's steps; without a drawer the log says it was not saved.
void end_on_host_signal();

// Handles every waiting message of the main window. Mouse moves are merged:
// only the last position goes on, once, before a message of another class
// and at the end of the batch.
void main_window_messages();
// One message of the main window (already replied).
void main_window_message(const screen::IntuiMessage& m);

// The main window traps the right mouse button only while an arrange drag
// runs; otherwise the button opens the menu strip.
void main_window_set_drag(bool active);

// Waits for another task's answer: true once done(user) holds, polled every
// DOS tick while the screen is kept alive. After limit_ticks the wait is
// given up with the status "<what>: no answer, given up"; the caller then
// drops the operation and frees nothing the other task may still use.
bool main_wait_until(bool (*done)(void* user), void* user, int32_t limit_ticks, const char* what);
