#include "core/ui_calls.h"

namespace {
int32_t no_request(const char*, const char*, const char*) { return 0; }  // the rightmost gadget
bool no_file(const FileRequest*, FileRequestSink, void*) { return false; }
int32_t no_popup(const char*, const char* const*, int32_t, int32_t, PopupSubListProvider, void*,
                 int32_t* sub) {
  if (sub) *sub = -1;
  return -1;
}
void no_busy(bool) {}
void nothing() {}
void no_track_windows(int32_t) {}
}  // namespace

UiCalls g_ui;

void ui_calls_reset() {
  g_ui = UiCalls{no_request,  no_file, no_popup, no_busy,          nothing,
                 nothing,     nothing, nothing,  no_track_windows, nothing};
}

namespace {
struct InitUiCalls {
  InitUiCalls() { ui_calls_reset(); }
} g_init_ui_calls;
}  // namespace
