/*
 * Holds the table through which the model and engines reach the interface, and fills each member
 * with a function that needs no screen. A static object runs the reset before main starts, so
 * callers can call through a member without a null test. Functions installed later overwrite
 * these, and another reset drops them again.
 */
#include "core/ui_calls.h"

namespace {
int32_t no_request(const char*, const char*, const char*) { return 0; }  // the rightmost gadget
bool no_file(const FileRequest*, FileRequestSink, void*) { return false; }
int32_t no_popup(const char*, const char* const*, int32_t, int32_t, PopupSubListProvider, void*,
                 int32_t* sub) {
  // Both results say that nothing was chosen; a caller without sub-lists may pass null for sub.
  if (sub) *sub = -1;
  return -1;
}
void no_busy(bool) {}
void nothing() {}
void no_track_windows(int32_t) {}
void no_tool_windows(uint32_t) {}
int32_t no_insert_window() { return -1; }
}  // namespace

UiCalls g_ui;

void ui_calls_reset() {
  // Clearing first means that a member without a line below becomes null instead of keeping an
  // installed function.
  g_ui = UiCalls{};
  g_ui.easy_request = no_request;
  g_ui.file_request = no_file;
  g_ui.popup_list_run = no_popup;
  g_ui.busy_pointer = no_busy;
  g_ui.tempo_display_refresh = nothing;
  g_ui.sync_offset_refresh = nothing;
  g_ui.arrange_zoom_to_fit = nothing;
  g_ui.arrange_redraw_all = nothing;
  g_ui.close_track_windows = no_track_windows;
  g_ui.close_windows_for_undo = nothing;
  g_ui.tool_windows_close = no_tool_windows;
  g_ui.insert_window_track = no_insert_window;
  g_ui.insert_window_track_set = no_track_windows;
  g_ui.arrange_track_show = no_track_windows;
  g_ui.midi_clipboard_free = nothing;
  g_ui.arrange_view_reset = nothing;
}

namespace {
struct InitUiCalls {
  InitUiCalls() { ui_calls_reset(); }
} g_init_ui_calls;
}  // namespace
