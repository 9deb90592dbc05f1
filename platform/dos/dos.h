// Files, volumes, path parts, drawer scans, patterns, time and variables, on
// POSIX.
//
// Implements: files with 64-bit positions and all-or-nothing reads and writes;
// the volumes ENV:, ENVARC:, T: and SYS: mapped to host directories (all four
// moved under one directory by the QV_ROOT environment variable, for tests),
// with a private place of the user's for when the shared drawer under /tmp
// is not safely ours, and notes on that choice for the log;
// FilePart / PathPart / AddPart with buffer limits; drawer scans with type,
// size and date; Amiga wildcard patterns matched case-insensitively; Delay and
// DateStamp; GetVar / SetVar.
// Leaves out: locks as objects (paths are used instead), protection bits,
// making links, notification.
//
// Who may call: any task except the real-time ones (the audio callback and
// the MIDI process touch no files). `delay` on the main task pumps host
// events through the hook set with `set_delay_pump`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dos {

// Volume mapping. A path "NAME:rest" whose NAME is one of ENV, ENVARC, T or
// SYS (any case) maps to the host directory of that volume; every other path
// is a host path and is returned unchanged. The directories are created on
// first use.
std::string host_path(const char* path);
std::string volume_dir(const char* volume);  // "ENV", "ENVARC", "T", "SYS"

// The user's one private drawer for what must not sit in a /tmp drawer that
// someone else may have made: $XDG_CACHE_HOME/quorvane-studio (when
// absolute), else ~/.cache/quorvane-studio ($QV_ROOT/cache under QV_ROOT).
// ENV: and T: move there when /tmp/quorvane-studio-<uid> is not safely
// ours; every process of the user finds it the same way. Made on first use
// (mode 0700) and checked to be a real drawer of ours that nobody else may
// write; empty when it cannot be had.
std::string private_dir();
// Makes `dir` (mode 0700) unless it exists; true when it is a real drawer
// (not a link) of ours whose mode is, or could be mended to, 0700.
bool private_drawer_ready(const std::string& dir);

// Facts for the program's log about where files went (an unsafe shared
// drawer replaced, a refused link), each line once. Lines are held until
// the program first takes them (once its log is open); later ones go
// straight to exec's log sink.
void note(const char* line);
std::vector<std::string> take_notes();

// Files. MODE_OLDFILE opens an existing file for reading only: anything but
// a regular file (a pipe, a device, a drawer) is refused at once, and reads
// stop at the size the file had when it was opened, so a file that grows
// while read is read no further. MODE_NEWFILE creates or empties a file,
// MODE_READWRITE opens or creates one keeping its content; both read and
// write.
enum Mode { MODE_OLDFILE, MODE_NEWFILE, MODE_READWRITE };
struct File;
File* open(const char* path, Mode mode);  // null on failure (see io_err)
// Null allowed. False when the host reports the close failed (data written
// earlier may be lost) or f is null.
bool close(File* f);
// All or nothing: returns `len` when every byte moved, else -1 (a short read
// at end of file is -1 too; `read_some` gives the partial count instead). A
// failed read leaves the position where it was; a failed write also gives
// back the length the file had before it.
int64_t read(File* f, void* buf, int64_t len);
int64_t read_some(File* f, void* buf, int64_t len);
int64_t write(File* f, const void* buf, int64_t len);
// Puts what was written on the disk (fsync); false when the host reports
// that it could not.
bool flush(File* f);
enum SeekFrom { OFFSET_BEGINNING, OFFSET_CURRENT, OFFSET_END };
int64_t seek(File* f, int64_t pos, SeekFrom from);  // new position, -1 on failure
int64_t tell(File* f);
int64_t size(File* f);  // a MODE_OLDFILE file: the size it had when opened

// IoErr: why this task's last failed open or whole-file call failed, with
// the original system's codes (0 when the call succeeded).
enum IoError : int32_t {
  ERROR_NONE = 0,
  ERROR_OBJECT_NOT_FOUND = 205,
  ERROR_OBJECT_TOO_LARGE = 207,
  ERROR_OBJECT_WRONG_TYPE = 212,  // a drawer, pipe or device where a file was wanted
  ERROR_DISK_WRITE_PROTECTED = 214,
  ERROR_TOO_MANY_LEVELS = 217,    // a loop of links
  ERROR_DISK_FULL = 221,
  ERROR_WRITE_PROTECTED = 223,
  ERROR_READ_PROTECTED = 224,
  ERROR_HOST = 1000,              // any other failure the host reported
};
int32_t io_err();

// Whole-file helpers for the readers of outside files. read_file refuses a
// file larger than `max_bytes` before allocating, and anything but a regular
// file before reading. write_file is open_replace, one write and
// commit_replace: a failure never leaves half a file.
bool read_file(const char* path, std::vector<uint8_t>& out, int64_t max_bytes);
bool write_file(const char* path, const void* data, int64_t len);

// Replacing a file in one step, for writers of large files (a mix-down, a
// sound copy): the File writes into a temporary file "<path>.tmp-<pid>-<n>"
// beside the target and takes write, seek, tell, size and flush as usual.
// A target that is a link (or a chain of them) is resolved first: the file
// it finally names is replaced and the link stays. Temporary files of that
// same target left by a killed run (their process gone, older than this
// run) are removed on the way.
// commit_replace syncs it, closes it (a failed close fails the commit),
// renames it over the target and syncs the drawer. abort_replace, close
// without a commit, or any failed step removes the temporary file and leaves
// the target as it was. Both release `f`.
File* open_replace(const char* path);  // null on failure (see io_err)
bool commit_replace(File* f);          // true when the target holds the new content
void abort_replace(File* f);

// Makes a drawer's entries durable after a rename, a new file or a delete in
// it: `path` names the drawer itself or any entry in it (renaming a drawer:
// pass a path inside its parent).
bool sync_dir(const char* path);

// Drawer and file operations.
bool exists(const char* path);
bool is_dir(const char* path);
bool make_dir(const char* path);       // true when it exists afterwards
bool delete_file(const char* path);    // file or empty drawer
bool rename(const char* from, const char* to);  // false when `to` exists, as Rename

// DateStamp: days since 1 January 1978, minutes past midnight, ticks (1/50 s)
// past the minute, in local time.
struct DateStamp {
  int32_t days = 0;
  int32_t minute = 0;
  int32_t tick = 0;
};
DateStamp date_stamp();
DateStamp date_stamp_of_time(int64_t unix_seconds, int32_t nanoseconds);

struct DirEntry {
  std::string name;
  bool is_dir = false;
  int64_t size = 0;
  DateStamp date;
};
// Entries of a drawer, without "." and "..", in no particular order. False
// when the drawer cannot be read.
bool scan_dir(const char* path, std::vector<DirEntry>& out);

// Path parts, with the original semantics on '/' and ':' separators; a ':'
// separates only after one of the volume names above (elsewhere it is part
// of a host file name).
// `file_part` points at the last component; `path_part` at the end of the
// path portion (where `add_part` would append).
const char* file_part(const char* path);
const char* path_part(const char* path);
// Appends `name` to the path in `dir` (size bytes with the terminator). A
// name with a volume or a leading '/' replaces the path. False, with `dir`
// unchanged, when the result does not fit.
bool add_part(char* dir, const char* name, size_t size);

// Amiga patterns: '?' one character, '#x' zero or more of x ('#?' anything),
// '(a|b)' alternatives, '~x' anything but x, '[a-z]' character classes, '%'
// the empty string, a quote escapes the next character. Case-insensitive;
// '?' takes one UTF-8 character; a malformed pattern matches nothing.
bool match_pattern_nocase(const char* pattern, const char* name);

// Delay(ticks): ticks of 20 ms. On the main task the pump hook runs about
// every tick so that host events keep reaching the windows.
void delay(int32_t ticks);
void set_delay_pump(void (*pump)(void*), void* user);

// Variables: the process environment first, then the file ENV:name (its
// value ends at the first line feed). Returns the length copied (terminated,
// cut to size - 1), or -1 when not set. Names must stay inside ENV: (no "..").
int get_var(const char* name, char* buf, size_t size);
bool set_var(const char* name, const char* value);  // writes ENV:name

}  // namespace dos
