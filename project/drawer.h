// The project drawer and the project commands: emptying the project, choosing
// and creating its drawer, the unsaved-changes question, the open and save
// commands, free names for copied sounds and the newest take in "Bounce".
// Main task only.
//
// A project named P saved into a parent drawer D lives in D/P/: P.bvp (the
// project file), P.bvp.bak (the autosave's previous file), the sounds copied
// in as 48 kHz 16-bit WAV files, the exports ("P-mix.wav", "P.mid") and
// "Bounce", which holds the Mastering Assistant's takes and is only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dos/dos.h"

struct AudioSample;

// The drawer requester's title and button; Save as points them elsewhere for
// one request and back again.
extern const char* drawer_request_title;
extern const char* drawer_request_button;
inline constexpr const char* kDrawerRequestTitle = "Create project: choose the drawer and type its name";
inline constexpr const char* kDrawerRequestButton = "Create";

// Empties the project (New, and the start of every load): stops playback,
// closes the windows that show it, frees effects, undo steps, sounds and
// clips, and sets up a new project without a name or drawer.
void project_clear();

// Asks for a parent drawer and a name and creates the drawer (an existing one
// is accepted). 1 with the drawer path and project name set; 0, with nothing
// changed, when cancelled or the drawer can neither be made nor found.
int32_t project_drawer_request();

// Save: asks for a drawer first when the project has none. 1 when saved.
int32_t project_save_command();

// Before an action that would drop unsaved changes ("Quit", "Continue"...):
// 1 to go on (saved, or not to be saved), 0 to cancel.
int32_t unsaved_changes_confirm(const char* verb);

// The open requester, then project_load. 0 when cancelled.
int32_t project_open_dialog();

// A free file name for copying `sound` into the project drawer: "%s.wav" of
// the sound's name without its extension, else "%s-%ld.wav" from 2 up.
// `name` holds lim::kSoundFileName bytes. Characters a project file could not
// name a sound by ("/", ":") become "_".
void sound_copy_name(const AudioSample* sound, char* name);

// The newest take in the drawer's "Bounce" sub-drawer: a plain file whose
// name ends in ".wav" (any case), is at least 5 characters long and does not
// contain "_master"; of equal dates the first found stays. 1 with its path
// (`size` bytes) when there is one.
int32_t bounce_find_newest(char* path, size_t size);

// The choice among scanned entries: the index of the take, -1 for none.
int32_t bounce_pick(const std::vector<dos::DirEntry>& entries);
