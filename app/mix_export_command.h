// Main task only: the mix export command around the offline mix-down. It
// decides how long the export runs, brings the transport to rest, renders the
// whole arrangement into a 16-bit stereo 48 kHz WAV file with progress on the
// status line, and reports the result. The menu's "Export mix as WAV..."
// calls mix_export_command; the ARexx command EXPORT calls mix_export_to_file
// with its own path.
#pragma once

#include <cstddef>
#include <cstdint>

// Three seconds of tail for an echo or a reverb to die away.
inline constexpr uint32_t kMixExportTailFrames = 144000;
// A path for the export: 639 characters and the terminator.
inline constexpr int kMixExportPathSize = 640;
// The default file name: 139 characters and the terminator.
inline constexpr int kMixExportNameSize = 140;

// The requester, then mix_export_to_file. 0 when there is nothing to export,
// when cancelled or when no file name was given.
int32_t mix_export_command();

// Renders the mix into `path`. Nonzero when the file was written.
int32_t mix_export_to_file(const char* path);

// Progress of the render: "Exporting: %ld %%" on the status line.
void mix_export_on_progress(uint32_t done, uint32_t total);

// How many frames an export renders: the end of the last clip, plus the tail
// once when an active insert of a track holds a Delay or a Reverb. 0 when no
// clip is in use.
uint32_t mix_export_frames();

// "%s-mix.wav" of the project name, or of "Quorvane Studio" without one.
void mix_export_default_name(char* name, size_t size);
