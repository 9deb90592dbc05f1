// The preferences file: one line per key ("key value"), then one "fav" line
// per MIDI-effect favourite.
//
// Sections: the record's defaults; the key table (file order, accepted
// values); favourite_parse; the reader; the writer; start-up and migration;
// the live copies; the line reader.
//
// The reader tests each line against the keys in its own order and takes the
// first key that matches with an accepted value; anything else is dropped on
// its own, so a damaged file still gives every good line. Dropped lines are
// counted into one log note.
#include "prefs/prefs.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "core/live_settings.h"
#include "core/log.h"
#include "core/shared_word.h"
#include "music/harmony.h"
#include "music/pattern_library.h"

// ---------------------------------------------------------------------------
// Defaults

namespace {
constexpr int32_t kDefaultMixFreq = 48000;  // the system's own rate
constexpr int32_t kDlat = 3;                // what the file has always carried
constexpr int32_t kDefaultBuffer = 512;     // frames
}  // namespace

const Preferences kPreferenceDefaults = [] {
  Preferences p{};
  p.ahi_unit = 0;
  p.buffer = kDefaultBuffer;
  p.screen = 1;
  p.theme = 0;
  p.sync_auto = 1;
  p.return_to_start = 0;
  std::snprintf(p.midi_in, sizeof p.midi_in, "%s", "in.0");
  p.midi_thru = 1;
  p.midi_lat = 0;
  p.met_audio = 0;
  p.met_hi = 76;  // GM hi wood block
  p.met_lo = 77;  // GM low wood block
  p.countin = 1;
  p.midi_ahead = 100;  // ms
  p.scroll = 0;
  p.zoom_bars = 0;
  p.open_last = 1;
  p.autosave = 0;
  p.quant_def = 2;  // 1/16
  p.chase = 1;
  p.engine = 1;
  p.ahi_mode = 0;
  p.mix_freq = kDefaultMixFreq;
  p.nbuf = 2;
  p.move_draw = 0;
  p.grain = 0;
  p.ui_fps = 50;  // frames per second
  p.ttf = 0;
  p.ram_buf = 1;
  p.scrub_ms = 50;  // ms
  p.bnc_pair = 2;
  p.dlat = kDlat;
  p.zc_wheel = 0;
  p.zc_key = 1;
  p.auto_den = 0;
  p.loopl_bars = 4;  // bars
  p.allow_pc = 0;
  return p;
}();

Preferences g_prefs = kPreferenceDefaults;
Favourite g_favourites[lim::kMaxFavourites];
int32_t g_favourite_count = 0;

// ---------------------------------------------------------------------------
// Key table

namespace {

enum KeyKind : uint8_t { kWord, kFlag, kText };

struct KeySpec {
  const char* key;
  KeyKind kind;
  size_t offset;       // of the field in Preferences
  size_t size;         // text: buffer size
  int32_t lo, hi;      // words: accepted range, when `set` is null
  const int32_t* set;  // words: the accepted values instead
  int32_t set_count;
};

constexpr int32_t kBufferSizes[] = {0, 512, 1024, 2048, 4096};
constexpr int32_t kUiRates[] = {12, 25, 50};
constexpr int32_t kLoopBars[] = {1, 2, 4, 8, 16};
constexpr int32_t kAnyLo = INT32_MIN;
constexpr int32_t kAnyHi = INT32_MAX;

#define QV_WORD(name, lo, hi) \
  { #name, kWord, offsetof(Preferences, name), 0, lo, hi, nullptr, 0 }
#define QV_SET(name, values) \
  { #name, kWord, offsetof(Preferences, name), 0, 0, 0, values, std::size(values) }
#define QV_FLAG(name) \
  { #name, kFlag, offsetof(Preferences, name), 0, 0, 1, nullptr, 0 }
#define QV_TEXT(name) \
  { #name, kText, offsetof(Preferences, name), sizeof(Preferences::name), 0, 0, nullptr, 0 }

// File order; the writer walks it as it stands.
constexpr KeySpec kKeys[] = {
    QV_WORD(ahi_unit, 0, 3),
    QV_SET(buffer, kBufferSizes),
    QV_FLAG(screen),
    QV_WORD(theme, 0, 6),
    QV_FLAG(sync_auto),
    QV_FLAG(return_to_start),
    QV_TEXT(projects_dir),
    QV_TEXT(midi_in),
    QV_FLAG(midi_thru),
    QV_WORD(midi_lat, -200, 200),  // ms
    QV_FLAG(met_audio),
    QV_WORD(met_hi, 0, 127),  // MIDI notes
    QV_WORD(met_lo, 0, 127),
    QV_WORD(countin, 0, 2),
    QV_TEXT(met_port),
    QV_WORD(midi_ahead, 5, 200),  // ms
    QV_WORD(scroll, 0, 2),
    QV_WORD(zoom_bars, 0, 64),  // bars
    QV_FLAG(open_last),
    QV_WORD(autosave, 0, 60),  // minutes
    QV_WORD(quant_def, 0, 6),
    QV_FLAG(chase),
    QV_TEXT(clock_ports),
    QV_FLAG(engine),
    QV_WORD(ahi_mode, kAnyLo, kAnyHi),
    QV_WORD(mix_freq, 8000, 192000),  // Hz
    QV_WORD(nbuf, 2, 4),
    QV_WORD(move_draw, 0, 3),
    QV_FLAG(grain),
    QV_SET(ui_fps, kUiRates),
    QV_FLAG(ttf),
    QV_FLAG(ram_buf),
    QV_WORD(scrub_ms, 10, 100),  // ms
    QV_WORD(bnc_pair, 0, 11),
    QV_WORD(dlat, kDlat, kDlat),  // written only: not in the reader's order
    QV_FLAG(zc_wheel),
    QV_FLAG(zc_key),
    QV_WORD(auto_den, 0, 5),
    QV_SET(loopl_bars, kLoopBars),
    QV_FLAG(allow_pc),
};

#undef QV_WORD
#undef QV_SET
#undef QV_FLAG
#undef QV_TEXT

// The reader's order. kFavKey stands for the favourite lines; the text keys
// come last and match by their leading characters.
constexpr const char* kFavKey = "fav ";
constexpr const char* kReadOrder[] = {
    "ahi_unit",    "buffer",    "engine",    "ahi_mode",        "mix_freq", "nbuf",
    "screen",      "theme",     "sync_auto", "return_to_start", kFavKey,    "midi_thru",
    "midi_lat",    "met_audio", "met_hi",    "met_lo",          "countin",  "midi_ahead",
    "scroll",      "zoom_bars", "zc_wheel",  "zc_key",          "auto_den", "loopl_bars",
    "allow_pc",    "open_last", "autosave",  "quant_def",       "chase",    "move_draw",
    "grain",       "ui_fps",    "ttf",       "ram_buf",         "scrub_ms", "bnc_pair",
    "clock_ports", "met_port",  "midi_in",   "projects_dir",
};
constexpr size_t kReadKeys = std::size(kReadOrder);
constexpr int kNoKey = -1;  // kFavKey's place: not in the key table

constexpr int key_index(std::string_view name) {
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    if (name == kKeys[i].key) return static_cast<int>(i);
  }
  return kNoKey;
}

// kReadOrder as indexes into kKeys.
constexpr std::array<int, kReadKeys> kReadIndex = [] {
  std::array<int, kReadKeys> order{};
  for (size_t i = 0; i < kReadKeys; ++i) order[i] = key_index(kReadOrder[i]);
  return order;
}();
constexpr int kEngineKey = key_index("engine");

// Every key but the written-only "dlat" is read, once; "fav " is the one
// entry outside the table.
constexpr bool read_order_complete() {
  int fav = 0;
  for (size_t i = 0; i < kReadKeys; ++i) {
    if (kReadIndex[i] == kNoKey) {
      if (std::string_view(kReadOrder[i]) != kFavKey) return false;  // a name not in the table
      ++fav;
      continue;
    }
    if (kReadIndex[i] == key_index("dlat")) return false;
    for (size_t j = 0; j < i; ++j) {
      if (kReadIndex[j] == kReadIndex[i]) return false;
    }
  }
  // Distinct keys, "dlat" not among them: all the others are there.
  return fav == 1 && kReadKeys - 1 == std::size(kKeys) - 1;
}
static_assert(read_order_complete());

int32_t& word_of(Preferences& p, const KeySpec& k) {
  return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&p) + k.offset);
}
char* text_of(Preferences& p, const KeySpec& k) { return reinterpret_cast<char*>(&p) + k.offset; }

bool accepts(const KeySpec& k, int32_t v) {
  if (k.kind == kFlag) return true;
  if (k.set) {
    for (int32_t i = 0; i < k.set_count; ++i) {
      if (k.set[i] == v) return true;
    }
    return false;
  }
  return v >= k.lo && v <= k.hi;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Copies at most size - 1 characters of `src` and zero-fills the rest of dst.
void copy_text(char* dst, size_t size, const char* src) {
  size_t n = 0;
  while (n + 1 < size && src[n]) {
    dst[n] = src[n];
    ++n;
  }
  std::memset(dst + n, 0, size - n);
}

// One signed decimal number at `p`, which must fit 32 bits. Advances `p`.
bool parse_decimal(const char*& p, int32_t& out) {
  const char* s = p;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = (*s++ == '-');
  if (*s < '0' || *s > '9') return false;
  int64_t v = 0;
  constexpr int64_t kLimit = static_cast<int64_t>(INT32_MAX) + 1;  // room for INT32_MIN
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + (*s++ - '0');
    if (v > kLimit) return false;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  p = s;
  return true;
}

// "key value": the key, blanks, a decimal number, then only blanks (or the
// carriage return of a file written elsewhere) to the end of the line.
bool match_number(const char* line, const char* key, int32_t& value) {
  const size_t n = std::strlen(key);
  if (std::strncmp(line, key, n) != 0 || !is_blank(line[n])) return false;
  const char* p = line + n;
  while (is_blank(*p)) ++p;
  if (!parse_decimal(p, value)) return false;
  while (is_blank(*p) || *p == '\r') ++p;
  return *p == 0;
}

// ---------------------------------------------------------------------------
// Favourites

constexpr int32_t kPitchClasses = 12;
constexpr int32_t kMaxStyle = kHarmonyStyleCount - 1;
constexpr int32_t kMaxBass = 2;    // two octaves down
constexpr int32_t kMaxSpread = 2;  // wide
constexpr int32_t kMaxFamily = 3;  // four comping categories
constexpr int32_t kStartMask = 3;  // four start grids
constexpr int32_t kMaxHumanize = 4;

int32_t pitch_class(int32_t x) { return ((x % kPitchClasses) + kPitchClasses) % kPitchClasses; }
int32_t in_range_or(int32_t x, int32_t lo, int32_t hi, int32_t fallback) {
  return (x >= lo && x <= hi) ? x : fallback;
}

}  // namespace

int favourite_parse(const char* text, MidiEffectSettings* out, int32_t* consumed) {
  int32_t x[lim::kMidiEffectWords];
  const char* p = text;
  for (int i = 0; i < lim::kMidiEffectWords; ++i) {
    // Numbers stand apart: blanks before each (optional before the first).
    if (i > 0 && !is_blank(*p)) return 0;
    while (is_blank(*p)) ++p;
    if (!parse_decimal(p, x[i])) return 0;
  }
  while (is_blank(*p)) ++p;

  MidiEffectSettings& s = *out;
  s.w[kMfxScaleOn] = x[0] != 0;
  s.w[kMfxScale] = (x[1] >= 0 && x[1] < scale_count()) ? x[1] : 1;
  s.w[kMfxTonic] = pitch_class(x[2]);
  s.w[kMfxChordsOn] = x[3] != 0;
  s.w[kMfxStyle] = in_range_or(x[4], 0, kMaxStyle, 0);
  s.w[kMfxProgression] = (x[5] >= 0 && x[5] < harmony_progression_count(s.w[kMfxStyle])) ? x[5] : 0;
  s.w[kMfxChordKey] = pitch_class(x[6]);
  s.w[kMfxVoiceLeading] = x[7] != 0;
  s.w[kMfxBass] = in_range_or(x[8], 0, kMaxBass, 0);
  s.w[kMfxSpread] = in_range_or(x[9], 0, kMaxSpread, 0);
  s.w[kMfxGimmicksOn] = x[10] != 0;
  s.w[kMfxGimmickFamily] = in_range_or(x[11], 0, kMaxFamily, 0);
  s.w[kMfxGimmick] = (x[12] >= 0 && x[12] < comping_pattern_count()) ? x[12] : 0;
  s.w[kMfxGimmickStart] = x[13] & kStartMask;
  s.w[kMfxHumanize] = in_range_or(x[14], 0, kMaxHumanize, 0);
  *consumed = static_cast<int32_t>(p - text);
  return 1;
}

// ---------------------------------------------------------------------------
// Reader

namespace {

constexpr size_t kMaxLine = 299;  // characters of one line the reader looks at
char g_read_note[lim::kLogMessage];

// A "fav " line: adds a favourite while there is room.
bool take_favourite(const char* line) {
  if (g_favourite_count >= lim::kMaxFavourites) return false;
  const char* text = line + std::strlen(kFavKey);
  MidiEffectSettings words;
  int32_t consumed = 0;
  if (!favourite_parse(text, &words, &consumed) || consumed < 1) return false;
  Favourite& f = g_favourites[g_favourite_count++];
  copy_text(f.name, sizeof f.name, text + consumed);
  f.settings = words;
  return true;
}

bool take_text(const KeySpec& k, const char* line) {
  const size_t n = std::strlen(k.key);
  if (std::strncmp(line, k.key, n) != 0) return false;
  const char* value = line + n;
  if (std::strcmp(k.key, "clock_ports") == 0) {
    while (is_blank(*value)) ++value;
  } else if (*value++ != ' ') {
    return false;
  }
  copy_text(text_of(g_prefs, k), k.size, value);
  return true;
}

// The first key of the reader's order that matches with an accepted value.
bool take_line(const char* line, bool& engine_seen) {
  for (const int index : kReadIndex) {
    if (index == kNoKey) {
      if (std::strncmp(line, kFavKey, std::strlen(kFavKey)) == 0 && take_favourite(line))
        return true;
      continue;
    }
    const KeySpec& k = kKeys[index];
    if (k.kind == kText) {
      if (take_text(k, line)) return true;
      continue;
    }
    int32_t v = 0;
    if (!match_number(line, k.key, v) || !accepts(k, v)) continue;
    word_of(g_prefs, k) = (k.kind == kFlag) ? (v != 0) : v;
    if (index == kEngineKey) engine_seen = true;
    return true;
  }
  return false;
}

// Lines that carry nothing to read and are not damage: empty ones and the
// written-only "dlat".
bool is_quiet_line(const char* line) {
  const char* p = line;
  while (is_blank(*p) || *p == '\r') ++p;
  if (*p == 0) return true;
  constexpr std::string_view kDlatKey = "dlat";
  const size_t n = kDlatKey.size();
  return std::strncmp(line, kDlatKey.data(), n) == 0 && (line[n] == 0 || is_blank(line[n]));
}

}  // namespace

int settings_file_read(const char* path) {
  g_read_note[0] = 0;
  dos::File* f = dos::open(path, dos::MODE_OLDFILE);
  if (!f) {
    // A pipe, a device or a drawer in the file's place is skipped, not waited on.
    if (dos::exists(path)) {
      std::snprintf(g_read_note, sizeof g_read_note, "Preferences %s: not a readable file, skipped", path);
      log_printf("%s", g_read_note);
    }
    return 0;
  }
  g_favourite_count = 0;  // the file holds the whole list
  PrefsLineReader lines(f);
  char line[kMaxLine + 1];
  bool engine_seen = false;
  int32_t line_no = 0;
  int32_t dropped = 0;
  int32_t first_dropped = 0;
  char first_text[40];  // enough of the line to recognise it
  while (lines.next(line, kMaxLine)) {
    ++line_no;
    if (take_line(line, engine_seen) || is_quiet_line(line)) continue;
    if (dropped++ == 0) {
      first_dropped = line_no;
      size_t n = 0;
      for (; n + 1 < sizeof first_text && line[n]; ++n) {
        const unsigned char c = static_cast<unsigned char>(line[n]);
        first_text[n] = (c < ' ' || c >= 0x7F) ? '?' : line[n];  // printable ASCII only
      }
      first_text[n] = 0;
    }
  }
  dos::close(f);
  if (!engine_seen) {
    // Files from before the low-latency engine: start it with the driver's block.
    g_prefs.buffer = 0;
    g_prefs.engine = 1;
  }
  if (dropped > 0) {
    std::snprintf(g_read_note, sizeof g_read_note,
                  "Preferences %s: %ld damaged or unknown line(s) ignored, first line %ld \"%s\"",
                  path, static_cast<long>(dropped), static_cast<long>(first_dropped), first_text);
    log_printf("%s", g_read_note);
  }
  return 1;
}

const char* settings_file_read_note() { return g_read_note; }

// ---------------------------------------------------------------------------
// Writer

namespace {

// Appends one line; a text is cut at a line break so that it cannot start a
// line of its own when read back.
void append_line(std::string& out, const char* key, const char* text) {
  out += key;
  out += ' ';
  for (const char* p = text; *p && *p != '\n'; ++p) out += *p;
  out += '\n';
}

void append_number(std::string& out, long v) {
  char num[24];  // "-2147483648" and more
  std::snprintf(num, sizeof num, "%ld", v);
  out += num;
}

}  // namespace

int settings_file_write(const char* path) {
  std::string text;
  text.reserve(sizeof(Preferences) + lim::kMaxFavourites * 256);  // a line per favourite
  for (const KeySpec& k : kKeys) {
    if (k.kind == kText) {
      append_line(text, k.key, text_of(g_prefs, k));
      continue;
    }
    text += k.key;
    text += ' ';
    append_number(text, word_of(g_prefs, k));
    text += '\n';
  }
  const int32_t count =
      g_favourite_count < lim::kMaxFavourites ? g_favourite_count : lim::kMaxFavourites;
  for (int32_t i = 0; i < count; ++i) {
    const Favourite& f = g_favourites[i];
    text += "fav";
    for (int32_t w : f.settings.w) {
      text += ' ';
      append_number(text, w);
    }
    char name[sizeof f.name];
    copy_text(name, sizeof name, f.name);
    append_line(text, "", name);
  }

  // All or nothing: the old file stays whole until the new one is complete.
  return dos::write_file(path, text.data(), static_cast<int64_t>(text.size())) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Start-up

void prefs_read_at_start() {
  if (dos::exists(kPrefsEnvPath)) {
    settings_file_read(kPrefsEnvPath);
    return;
  }
  if (dos::exists(kPrefsEnvarcPath)) {
    settings_file_read(kPrefsEnvarcPath);
    return;
  }
  // First start under the new name: take the older file once, if any.
  if (dos::exists(kPrefsOldEnvPath)) {
    settings_file_read(kPrefsOldEnvPath);
  } else {
    settings_file_read(kPrefsOldEnvarcPath);
  }
  settings_file_write(kPrefsEnvPath);
  settings_file_write(kPrefsEnvarcPath);
}

// ---------------------------------------------------------------------------
// Live copies: whole-word stores; a text's last byte stays 0 while it is
// rewritten, so a reader never runs past its buffer.

namespace {
void live_word(int32_t& live, int32_t value) { word_store(live, value); }
template <size_t N>
void live_text(char (&live)[N], const char* value) {
  copy_text(live, N, value);
}
}  // namespace

void live_settings_copy_after_read() {
  live_text(g_live.midi_in, g_prefs.midi_in);
  live_word(g_live.midi_lat, g_prefs.midi_lat);
  live_word(g_live.midi_thru, g_prefs.midi_thru);
  live_word(g_live.midi_ahead, g_prefs.midi_ahead);
  live_word(g_live.chase, g_prefs.chase);
  live_text(g_live.clock_ports, g_prefs.clock_ports);
  live_word(g_live.scroll, g_prefs.scroll);
  live_word(g_live.quant_def, g_prefs.quant_def);
  live_word(g_live.met_audio, g_prefs.met_audio);
  live_word(g_live.met_hi, g_prefs.met_hi);
  live_word(g_live.met_lo, g_prefs.met_lo);
  live_text(g_live.met_port, g_prefs.met_port);
}

void live_settings_copy_after_project_defaults() {
  live_word(g_live.grain, g_prefs.grain);
  live_word(g_live.zc_key, g_prefs.zc_key);
  live_word(g_live.return_to_start, g_prefs.return_to_start);
  live_word(g_live.theme, g_prefs.theme);
  live_word(g_live.zc_wheel, g_prefs.zc_wheel);
  live_word(g_live.allow_pc, g_prefs.allow_pc);
  live_word(g_live.ahi_unit, g_prefs.ahi_unit);
  live_word(g_live.ahi_mode, g_prefs.ahi_mode);
  live_word(g_live.move_draw, g_prefs.move_draw);
  live_word(g_live.buffer, g_prefs.buffer);
  live_word(g_live.loopl_bars, g_prefs.loopl_bars);
  live_word(g_live.engine, g_prefs.engine);
  live_word(g_live.auto_den, g_prefs.auto_den);
  live_word(g_live.mix_freq, g_prefs.mix_freq);
  live_word(g_live.screen, g_prefs.screen);
  live_word(g_live.nbuf, g_prefs.nbuf);
  live_word(g_live.dlat, g_prefs.dlat);
  live_text(g_live.projects_dir, g_prefs.projects_dir);
}

void live_settings_copy_after_menus() {
  live_word(g_live.ram_buf, g_prefs.ram_buf);
  live_word(g_live.scrub_ms, g_prefs.scrub_ms);
}

// ---------------------------------------------------------------------------
// Line reader

bool PrefsLineReader::fill() {
  if (eof_) return false;
  const int64_t n = dos::read_some(file_, buf_, sizeof buf_);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  len_ = n;
  pos_ = 0;
  return true;
}

bool PrefsLineReader::next(char* line, size_t max_chars) {
  size_t n = 0;
  bool any = false;
  for (;;) {
    if (pos_ >= len_ && !fill()) break;
    any = true;
    const unsigned char c = buf_[pos_++];
    if (c == '\n') break;
    if (n < max_chars) line[n++] = static_cast<char>(c);
  }
  line[n] = 0;
  return any;
}
