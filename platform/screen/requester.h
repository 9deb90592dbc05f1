// System requesters: the EasyRequest question box and the file and drawer
// requester, each a modal window of our own that keeps the screen alive
// while it waits; both can be answered by script in tests.
//
// Implements: easy_request with "|"-separated gadget texts and the
// original's numbering of the answer (the leftmost gadget 1, the next 2, ...,
// the rightmost 0; Return or Amiga+V picks the leftmost, Esc or Amiga+B the
// rightmost); file_request with title, initial drawer and file, a pattern
// (dos::match_pattern_nocase; drawers always shown), save mode, drawers-only
// mode, a settable positive button text and multiple selection (Shift-click
// adds or removes a file).
// Leaves out: the volume list, sorting options, requesters inside windows.
//
// Who may call: the main task only. The calling task waits in the
// requester, as on the original; other windows get no input meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen/screen.h"

namespace screen {

// The chosen gadget's number (see above). `text` may hold line feeds. The
// requester opens on the parent's screen (null: the first open screen, else
// the default public screen); -1 when it cannot open.
int32_t easy_request(Window* parent, const char* title, const char* text, const char* gadgets);

struct FileRequest {
  const char* title = "";
  const char* drawer = "";   // initial drawer ("" the current directory)
  const char* file = "";     // initial file name
  const char* pattern = nullptr;  // shown files must match; null: every file
  const char* positive_text = nullptr;  // null: "OK"
  bool save_mode = false;
  bool drawers_only = false;  // no file list entries and no file field
  bool do_patterns = false;   // show the pattern field
  bool multi_select = false;
};

struct FileResult {
  std::string drawer;               // as typed or chosen (may name a volume)
  std::string file;                 // the file field
  std::vector<std::string> files;   // multi-select: the selected names in list order
};

// True when the user confirmed (the result filled), false when cancelled.
bool file_request(Window* parent, const FileRequest& req, FileResult* out);

// What a requester showed last, for tests.
struct EasyRequestRecord {
  std::string title;
  std::string text;
  std::string gadgets;
};
struct FileRequestRecord {
  std::string title;
  std::string drawer;
  std::string file;
  std::string pattern;
  std::string positive_text;
  bool save_mode = false;
  bool drawers_only = false;
  bool multi_select = false;
};
const EasyRequestRecord& last_easy_request();
const FileRequestRecord& last_file_request();
int32_t easy_request_count();  // how many were shown since the start
int32_t file_request_count();

// Scripted answers, for tests: each requester takes the first answer queued
// for its kind (after drawing itself once) instead of waiting for the user.
void script_easy_answer(int32_t answer);
void script_file_answer(const FileResult& result);  // a confirmation
void script_file_cancel();
void script_requests_clear();
int32_t script_requests_pending();

}  // namespace screen
