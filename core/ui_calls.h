// The calls that the model and the engines make into the user interface:
// requesters, choosers and the few views a model operation refreshes. The
// interface installs its functions at start-up; without it (tests, or before
// the screen exists) each call gives the answer of a user who cancels, and
// the refreshes do nothing. Tests script these members. Main task only.
#pragma once

#include <cstddef>
#include <cstdint>

// One file or drawer request.
struct FileRequest {
  const char* title;
  const char* drawer;       // initial drawer
  const char* file;         // initial file name (may be empty)
  const char* pattern;      // Amiga pattern, null for all files
  const char* button;       // positive button text ("Save", "Create", "Export"...)
  int32_t save_mode;        // 1: the name may be new
  int32_t drawers_only;     // 1: choose a drawer
  int32_t multi_select;     // 1: several files may be chosen
};

// Receives the chosen paths of a file request, one call per path.
using FileRequestSink = void (*)(const char* path, void* user);

// Gives the sub-list of a pop-up item; 0 or less when it has none.
using PopupSubListProvider = int32_t (*)(int32_t main_index, const char* const** items,
                                         int32_t* initial, void* user);

struct UiCalls {
  // A system requester: gadgets "A|B|C"; returns 1 for the first, 2 for the
  // second ... and 0 for the last (rightmost) gadget, as the original does.
  int32_t (*easy_request)(const char* title, const char* body, const char* gadgets);
  // True when the user chose; each chosen path goes to the sink.
  bool (*file_request)(const FileRequest* req, FileRequestSink sink, void* user);
  // The one modal list chooser: chosen index or -1.
  int32_t (*popup_list_run)(const char* title, const char* const* items, int32_t count,
                            int32_t initial, PopupSubListProvider provider, void* user,
                            int32_t* sub_choice);
  void (*busy_pointer)(bool on);
  void (*tempo_display_refresh)();
  void (*sync_offset_refresh)();
  void (*arrange_zoom_to_fit)();
  void (*arrange_redraw_all)();
  // Tool windows that show a track or a clip close when it goes away.
  void (*close_track_windows)(int32_t track);  // -1: every track
  void (*close_windows_for_undo)();
  // Tool windows that a track edit closes whatever they show (kToolWindow
  // bits); each closes only when open.
  void (*tool_windows_close)(uint32_t windows);
  // The track the insert-effect window shows (-1 when it is closed), and
  // moving the window to that track's new index after a track edit.
  int32_t (*insert_window_track)();
  void (*insert_window_track_set)(int32_t track);
  // Scrolls the arrange so that the track's row is visible.
  void (*arrange_track_show)(int32_t track);
  // Emptying the project: the piano roll's note clipboard goes, and the
  // arrange view returns to its start (first visible track and view start 0).
  void (*midi_clipboard_free)();
  void (*arrange_view_reset)();
};

// Bits of tool_windows_close.
inline constexpr uint32_t kToolWindowMidiEffects = 1u << 0;  // its track becomes -1, header redrawn
inline constexpr uint32_t kToolWindowRhythm = 1u << 1;
inline constexpr uint32_t kToolWindowInsertEffect = 1u << 2;
inline constexpr uint32_t kToolWindowInstrument = 1u << 3;

extern UiCalls g_ui;

// Restores the answers of the absent interface (tests call it in SetUp).
void ui_calls_reset();
