// Main task only: what the main window shows until the arrange view and the
// transport bar are built: the arrange canvas at its size in a plain
// background, the status message in the bottom strip and the start-up
// picture while it is shown. Start-up gives these functions to the arrange
// members of g_hooks (core/subsystem_hooks.h) that no view installed.
#pragma once

#include <cstdint>

// The arrange members of g_hooks still at their stand-ins become the plain
// window's functions.
void plain_main_window_install();

// Bottom strip below the transport strip: the canvas font's height plus 10,
// or 20 for fonts of 9 pixels and less.
int32_t bottom_strip_height();

// The canvas for the window's size (kept when the size is unchanged): 1, or
// 0 when no bitmap could be had (the old canvas then stays).
int32_t plain_relayout();
void plain_redraw_all();
void plain_present_all();
// The margins beside and below the canvas on the own screen, then the
// window's gadgets.
void plain_draw_frame();
void plain_free();

// The status display hook: the message in the bottom strip.
void plain_status_show(const char* text);
// The window title hook.
void plain_title_show(const char* title);
