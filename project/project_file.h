// The project file "%s.bvp": the writer and the reader. Main task only.
//
// The file is line oriented text, one record a line, each led by a short
// lower-case key. The writer's record order is fixed; the reader takes
// records in any order, ignores what it does not know and repairs what does
// not fit. A save writes the whole file beside the old one and renames it
// over only when every byte reached the disk, so a failed save leaves the old
// file whole.
#pragma once

#include <cstddef>
#include <cstdint>

// A project file path: 639 characters and the terminator.
inline constexpr int kProjectPathSize = 640;

// Characters of the longest line the reader takes. The writer's longest line
// is a "tve" line of the largest instrument: six head numbers and 72 values
// of at most 11 characters each with their blanks, and a 39-character preset
// name, under 1000 characters. A longer line cannot be ours and is ignored
// whole.
inline constexpr int kProjectLineMax = 2047;

// When the last save succeeded (clock_now_ms), so that the autosave of the
// main loop counts its interval from it. 0 at start.
extern uint32_t autosave_last_ms;

// Copies the sounds not yet in the drawer, then writes the project file into
// the project drawer. 1 on success; 0 on failure, with a message and the old
// file and the modified flag as they were.
int32_t project_save();

// Replaces the project with the file's contents. 0 ("Cannot open") when the
// file cannot be opened; the current project then stays.
int32_t project_load(const char* path);

// The same on an image already in memory, as if read from `path` (drawer and
// name come from it); the recent list is left alone. The fuzzer uses it.
int32_t project_load_image(const char* path, const uint8_t* bytes, size_t size);

// The text the project file gets for the current project, in exec::alloc_vec
// memory (free with exec::free_vec); null when memory ran out. Sounds are
// named as they are now (project_save copies the new ones first).
char* project_file_text(size_t* size);

// 1 when a "source" name stays inside the project drawer: not empty, no "/"
// or ":", not "." or "..", and short enough for a sound's file name.
int32_t project_source_name_ok(const char* name);
