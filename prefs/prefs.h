// Main task only: the preferences record, its file, the MIDI-effect
// favourites and the copies into the live settings (g_live, which the audio
// and MIDI processes read).
//
// The record holds its defaults from program load; start-up reads the file
// over them (prefs_read_at_start) and copies the live settings in three
// groups as the program comes up. The settings window edits the record and
// writes the file; the favourites list of the MIDI-effects window edits
// g_favourites and writes the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/limits.h"
#include "music/midi_effect_settings.h"
#include "platform/dos/dos.h"

inline constexpr int kPrefsPathText = 256;  // drawers, port lists, recent paths: 255 characters
inline constexpr int kPrefsPortText = lim::kPortName;  // a CAMD cluster name: 47 characters

inline constexpr const char* kPrefsEnvPath = "ENV:RiridizaVoreva.prefs";
inline constexpr const char* kPrefsEnvarcPath = "ENVARC:RiridizaVoreva.prefs";
inline constexpr const char* kPrefsOldEnvPath = "ENV:RazedirAziru.prefs";
inline constexpr const char* kPrefsOldEnvarcPath = "ENVARC:RazedirAziru.prefs";

// The fields are the file's keys in the file's order; flags hold 0 or 1.
struct Preferences {
  int32_t ahi_unit;                   // 0..3, AHI unit of the classic engine
  int32_t buffer;                     // 0, 512, 1024, 2048, 4096 frames; 0 = the driver's block
  int32_t screen;                     // flag: own public screen (next start)
  int32_t theme;                      // 0..6
  int32_t sync_auto;                  // flag: connect to the sync library at start
  int32_t return_to_start;            // flag: stop goes back to the start point
  char projects_dir[kPrefsPathText];  // empty = "SYS:"
  char midi_in[kPrefsPortText];       // cluster of the keyboard input
  int32_t midi_thru;                  // flag
  int32_t midi_lat;                   // -200..200 ms, positive = MIDI later
  int32_t met_audio;                  // flag: internal click instead of MIDI
  int32_t met_hi;                     // 0..127
  int32_t met_lo;                     // 0..127
  int32_t countin;                    // 0..2 bars
  char met_port[kPrefsPortText];      // empty = the first MIDI track's port
  int32_t midi_ahead;                 // 5..200 ms sent ahead to the Midex
  int32_t scroll;                     // 0 pages, 1 fixed, 2 centred
  int32_t zoom_bars;                  // 0..64, 0 = whole project
  int32_t open_last;                  // flag
  int32_t autosave;                   // 0..60 minutes, 0 off
  int32_t quant_def;                  // 0..6 grid index
  char recent[lim::kRecentProjects][kPrefsPathText];  // newest first; its own file (recent.h)
  int32_t chase;                                      // flag
  char clock_ports[kPrefsPathText];
  int32_t engine;      // flag: 1 low latency, 0 classic
  int32_t ahi_mode;    // AHI mode id, 0 = default
  int32_t mix_freq;    // 8000..192000 Hz
  int32_t nbuf;        // 2..4
  int32_t move_draw;   // 0..3
  int32_t grain;       // flag
  int32_t ui_fps;      // 12, 25, 50
  int32_t ttf;         // flag (next start)
  int32_t ram_buf;     // flag
  int32_t scrub_ms;    // 10..100
  int32_t bnc_pair;    // 0..11, kept for the file only
  int32_t dlat;        // written, never read: always 3
  int32_t zc_wheel;    // flag
  int32_t zc_key;      // flag
  int32_t auto_den;    // 0..5
  int32_t loopl_bars;  // 1, 2, 4, 8, 16
  int32_t allow_pc;    // flag
};

extern const Preferences kPreferenceDefaults;
extern Preferences g_prefs;
extern Favourite g_favourites[lim::kMaxFavourites];
extern int32_t g_favourite_count;

// Writes the record and the favourites, all or nothing: a failed write
// leaves the old file whole. 1 when written, 0 otherwise.
int settings_file_write(const char* path);

// Reads the file over the record and replaces the favourites with its "fav"
// lines. 0, with nothing changed, when the file cannot be opened. Damaged
// lines are dropped one by one; the rest still counts.
int settings_file_read(const char* path);

// What the last read dropped, as one log line ("" when every line was taken).
// The read logs it at once; start-up reads the file before the log is open
// and logs this text once it is.
const char* settings_file_read_note();

// Parses 15 decimal numbers and the blanks after them into `out`, each word
// checked against its range (out of range words take their fallback). 1 on
// success with `consumed` set to the characters taken; 0, with `out`
// untouched, when fewer than 15 numbers are there. Also reads the project
// file's "tmfx" lines.
int favourite_parse(const char* text, MidiEffectSettings* out, int32_t* consumed);

// Start-up: reads ENV:, else ENVARC:, else the older file (then writes both
// new files, so the older one is read once).
void prefs_read_at_start();

// Copies into g_live, in the groups start-up applies them:
// right after the file is read, ...
void live_settings_copy_after_read();
// ... after the project defaults are set, ...
void live_settings_copy_after_project_defaults();
// ... and after the menus are built.
void live_settings_copy_after_menus();

// Reads a text file one line at a time through a small buffer, whatever the
// file's size. Each line ends at its newline (removed) and keeps at most
// `max_chars` characters; the rest of a longer line is skipped, so it never
// reads as a line of its own. Used for the preferences and the recent file.
class PrefsLineReader {
 public:
  explicit PrefsLineReader(dos::File* file) : file_(file) {}
  // False at the end of the file. `line` needs max_chars + 1 bytes.
  bool next(char* line, size_t max_chars);

 private:
  bool fill();
  dos::File* file_;
  unsigned char buf_[4096];  // one read of the file at a time
  int64_t len_ = 0;
  int64_t pos_ = 0;
  bool eof_ = false;
};
