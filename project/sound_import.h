// Main task only: sound import. A sound file becomes an audio clip on the
// target audio track, with a 48 kHz 16-bit copy of it in the project drawer
// (or a mark to copy it at the next save while the project has no drawer);
// the "Import audio file..." command asks for one or several files and lays
// them out one after another on one track.
//
// sound_import_file is also what the command line and the ARexx command
// IMPORT call for each file.
#pragma once

#include <cstdint>

#include "core/limits.h"

// The drawer the import requester opened in last ("" before the first).
extern char last_import_drawer[lim::kDrawerPath];
// While the import command runs: where the next sound's clip starts, and the
// track every clip goes to (-1 outside the command).
extern uint32_t sound_import_position;
extern int32_t sound_import_track;

// Imports one file as an audio clip. 1 when a sound was added; 0 after a
// message on the status line, with the project unchanged.
int32_t sound_import_file(const char* path);

// The menu command: the requester, then sound_import_file for every chosen
// file in the requester's order.
void sound_import_command();
