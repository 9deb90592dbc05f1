// Main task only: the five most recently used project files, newest first,
// kept in g_prefs.recent and in "ENVARC:RiridizaVoreva.recent" (one path a
// line).
#pragma once

inline constexpr const char* kRecentPath = "ENVARC:RiridizaVoreva.recent";

// Puts `path` at the head of the list (an older entry equal to it without
// regard to case goes away) and writes the file. Called after every
// successful save and load. A path longer than an entry is not listed: cut,
// it would name another file.
void recent_add(const char* path);

// Start-up: the list from the file, empty when there is none.
void recent_file_read();
