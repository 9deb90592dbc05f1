// The project file: the writer, which turns the whole project into text in
// its fixed record order, the save around it (sound copies first, then the
// file written beside the old one and renamed over it), and the reader, which
// dispatches every line in a fixed order of tests and repairs each record on
// its own, so that one damaged line costs only itself.
//
// Sections: text output; writer; save; line source; fields; records; load.
#include "project/project_file.h"

#include <cstdio>
#include <cstring>

#include "core/fixed.h"
#include "core/log.h"
#include "core/sample_clock.h"
#include "core/shared_word.h"
#include "core/status.h"
#include "core/text.h"
#include "core/transport.h"
#include "core/ui_calls.h"
#include "effects/effect_catalogue.h"
#include "instruments/instrument.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "prefs/prefs.h"
#include "prefs/recent.h"
#include "project/automation.h"
#include "project/drawer.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/sound_budget.h"
#include "project/sound_file.h"
#include "project/title.h"
#include "project/track_slots.h"

uint32_t autosave_last_ms = 0;

namespace {

constexpr const char* kHeaderLine = "RAZEDIRAZIRU 2";
// Every version of the file begins with this word.
constexpr char kProjectMagic[] = "RAZEDIRAZIRU";
constexpr int kTrackFields = 5;       // track, volume, pan, mute, solo before the colour
constexpr int32_t kMaxVolume = 1000;  // fader range, 800 = unity
constexpr int32_t kMaxPan = 100;
constexpr int32_t kMaxSyncOffsetMs = 600000;  // what the entry field allows
constexpr uint32_t kColourMask = 0xFFFFFF;
constexpr int32_t kMaxLanePoints = 127;  // controller and program lanes carry MIDI data bytes
constexpr int32_t kMaxProgramField = 128;  // 0 none, else value + 1
constexpr int kOldInstrumentValues = 24;   // the old record knew the Zurur Arezedoraz only
constexpr int32_t kMaxControllerNumber = kControllerPitchBend;
constexpr int32_t kMaxControllerValue = 127;
constexpr int32_t kMaxBendValue = 16383;  // 14 bits
constexpr int32_t kFirstTrackCount = 5;   // a file without "ntracks"
constexpr int32_t kRoleFallback = 3;      // Piano
constexpr int32_t kMaxTranspose = 48;
constexpr int kDrumNoteMask = 0x7F;

int32_t lanes_of(const Track& t) { return static_cast<int32_t>(fx::clamp(t.lane_count, 0, lim::kMaxLanes)); }

// ---- text output ----
//
// Each record first reserves room for the longest line there is, so the
// appends inside a line need no room checks. A failed growth makes the whole
// text fail: every append after it does nothing, and nothing is written.

constexpr size_t kLineReserve = 4096;  // above kProjectLineMax plus the longest text field
static_assert(kLineReserve > static_cast<size_t>(kProjectLineMax) + lim::kSoundFileName);

class TextOut {
 public:
  ~TextOut() { exec::free_vec(data_); }
  bool begin() {
    if (!ok_) return false;
    if (cap_ - len_ >= kLineReserve) return true;
    size_t cap = cap_ ? cap_ * 2 : size_t{1} << 16;  // 64 KiB holds a small project
    while (cap - len_ < kLineReserve) cap *= 2;
    char* grown = static_cast<char*>(exec::alloc_vec(cap));
    if (!grown) {
      ok_ = false;
      return false;
    }
    if (len_) std::memcpy(grown, data_, len_);
    exec::free_vec(data_);
    data_ = grown;
    cap_ = cap;
    return true;
  }
  void reserve(size_t bytes) {
    if (!ok_ || cap_ >= bytes) return;
    char* grown = static_cast<char*>(exec::alloc_vec(bytes));
    if (!grown) return;  // begin() grows line by line instead
    if (len_) std::memcpy(grown, data_, len_);
    exec::free_vec(data_);
    data_ = grown;
    cap_ = bytes;
  }
  void key(const char* k) {
    if (!ok_) return;
    const size_t n = std::strlen(k);
    std::memcpy(data_ + len_, k, n);
    len_ += n;
  }
  // " %ld"
  void num(int64_t v) {
    if (!ok_) return;
    char tmp[24];
    int n = 0;
    uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
      tmp[n++] = static_cast<char>('0' + m % 10);
      m /= 10;
    } while (m);
    data_[len_++] = ' ';
    if (v < 0) data_[len_++] = '-';
    while (n) data_[len_++] = tmp[--n];
  }
  // " %06lx"
  void hex6(uint32_t v) {
    if (!ok_) return;
    char tmp[8];
    int n = 0;
    do {
      tmp[n++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v);
    data_[len_++] = ' ';
    for (int pad = n; pad < 6; ++pad) data_[len_++] = '0';
    while (n) data_[len_++] = tmp[--n];
  }
  // " %s" of a text field of `size` bytes; a line break inside would split
  // the record, so it becomes a blank.
  void text(const char* s, size_t size) {
    if (!ok_) return;
    const size_t n = strnlen(s, size);
    data_[len_++] = ' ';
    for (size_t i = 0; i < n; ++i) data_[len_++] = (s[i] == '\n' || s[i] == '\r') ? ' ' : s[i];
  }
  void end() {
    if (ok_) data_[len_++] = '\n';
  }
  bool ok() const { return ok_; }
  char* take(size_t* size) {
    char* d = data_;
    *size = len_;
    data_ = nullptr;
    len_ = cap_ = 0;
    return d;
  }

 private:
  char* data_ = nullptr;
  size_t len_ = 0;
  size_t cap_ = 0;
  bool ok_ = true;
};

// ---- writer ----

bool plays_midi(const Track& t) { return t.kind == kTrackMidi || t.kind == kTrackInstrument; }

void write_track_first_pass(TextOut& o, int32_t i) {
  const Track& t = g_project.tracks[i];
  o.key("track");
  o.num(i);
  o.num(word_load(t.volume));
  o.num(word_load(t.pan));
  o.num(word_load(t.mute));
  o.num(word_load(t.solo));
  o.hex6(t.colour);
  o.text(t.name, sizeof t.name);
  o.end();
  if (t.kind == kTrackInstrument) {
    const InstrumentPatch& p = t.patch;
    const int32_t n = static_cast<int32_t>(fx::clamp(instrument_param_count(p.type), 0, lim::kInstrumentParams));
    o.begin();
    o.key("tve");
    o.num(i);
    o.num(p.type);
    o.num(word_load(t.record_arm));
    o.num(p.preset);
    o.num(p.edited);
    o.num(n);
    for (int32_t k = 0; k < n; ++k) o.num(word_load(p.values[k]));
    o.text(p.preset_name, sizeof p.preset_name);
    o.end();
  } else if (t.kind == kTrackMidi) {
    o.begin();
    o.key("tmidi");
    o.num(i);
    o.num(t.midi_channel);
    o.num(word_load(t.record_arm));
    o.text(t.midi_port, sizeof t.midi_port);
    o.end();
    if (t.program || t.bank_msb || t.bank_lsb) {
      o.begin();
      o.key("tpc");
      o.num(i);
      o.num(t.program);
      o.num(t.bank_msb);
      o.num(t.bank_lsb);
      o.end();
    }
  }
  if (!plays_midi(t)) return;
  o.begin();
  o.key("trole");
  o.num(i);
  o.num(t.role);
  o.num(word_load(t.transpose));
  o.num(t.rhythm_mute_mask);
  o.end();
  o.begin();
  o.key("tmfx");
  o.num(i);
  for (int k = 0; k < lim::kMidiEffectWords; ++k) o.num(word_load(t.midi_effects.w[k]));
  o.end();
  o.begin();
  o.key("tdmap");
  o.num(i);
  for (int k = 0; k < lim::kDrumVoices; ++k) o.num(t.drum_map[k]);
  o.end();
}

// The index of a sound in the table, -1 when it is not there.
int32_t sound_index(const AudioSample* s) {
  const int32_t n = static_cast<int32_t>(fx::clamp(g_project.sound_count, 0, lim::kMaxSounds));
  for (int32_t i = 0; i < n; ++i) {
    if (g_project.sound_table[i] == s) return i;
  }
  return -1;
}

// A first guess at the size, so that a large project grows its text once.
size_t text_estimate() {
  constexpr size_t kBase = size_t{1} << 16;
  constexpr size_t kPerEvent = 40;  // a note line with every number at its widest
  size_t events = 0;
  for (const Clip& c : g_project.clip_table) {
    if (c.in_use && c.kind == kClipMidi && c.midi_data) {
      events += static_cast<size_t>(fx::clamp(c.midi_data->note_count, 0, INT32_MAX));
      events += static_cast<size_t>(fx::clamp(c.midi_data->controller_count, 0, INT32_MAX));
    }
  }
  for (const Track& t : g_project.tracks) {
    for (int32_t j = 0; j < lanes_of(t); ++j) events += static_cast<size_t>(fx::clamp(t.lanes[j].count, 0, INT32_MAX));
  }
  return kBase + events * kPerEvent;
}

bool write_project(TextOut& o) {
  const ProjectState& p = g_project;
  const int32_t count = static_cast<int32_t>(fx::clamp(p.track_count, 0, lim::kMaxTracks));
  o.reserve(text_estimate());

  if (!o.begin()) return false;
  o.key(kHeaderLine);
  o.end();
  o.begin();
  o.key("offset");
  o.num(p.sync_offset_ms);
  o.end();
  o.begin();
  o.key("bpm");
  o.num(p.tempo_bpm);
  o.end();
  o.begin();
  o.key("sig");
  o.num(p.beats_per_bar);
  o.num(p.beat_unit);
  o.end();
  o.begin();
  o.key("ntracks");
  o.num(count);
  o.end();
  o.begin();
  o.key("loop");
  o.num(word_load(g_transport.loop_on));
  o.num(word_load(g_transport.loop_start));
  o.num(word_load(g_transport.loop_end));
  o.end();

  for (int32_t i = 0; i < count; ++i) {
    if (!o.begin()) return false;
    write_track_first_pass(o, i);
  }

  // Lanes and effects of every record: a record above the count keeps what
  // it holds, as it does in memory.
  for (int32_t i = 0; i < lim::kMaxTracks; ++i) {
    const Track& t = p.tracks[i];
    if (!o.begin()) return false;
    o.key("tauto");
    o.num(i);
    o.num(word_load(t.lane_shown));
    o.num(t.current_lane);
    o.end();
    for (int32_t j = 0; j < lanes_of(t); ++j) {
      const AutomationLane& lane = t.lanes[j];
      if (!o.begin()) return false;
      o.key("alane");
      o.num(i);
      o.num(lane.target);
      o.end();
      for (int32_t k = 0; k < lane.count; ++k) {
        if (!o.begin()) return false;
        o.key("ap");
        o.num(lane.points[k].tick);
        o.num(lane.points[k].value);
        o.end();
      }
      if (!o.begin()) return false;
      o.key("endalane");
      o.end();
    }
  }
  for (int32_t i = 0; i < lim::kMaxTracks; ++i) {
    for (int32_t s = 0; s < lim::kInsertSlots; ++s) {
      const InsertSlot& slot = p.tracks[i].inserts[s];
      if (slot.type == kFxNone) continue;
      if (!o.begin()) return false;
      o.key("fx");
      o.num(i);
      o.num(s);
      o.num(slot.type);
      o.num(word_load(slot.active));
      for (int k = 0; k < lim::kEffectParams; ++k) o.num(word_load(slot.params[k]));
      o.end();
    }
  }

  const int32_t sounds = static_cast<int32_t>(fx::clamp(p.sound_count, 0, lim::kMaxSounds));
  for (int32_t i = 0; i < sounds; ++i) {
    const AudioSample* s = p.sound_table[i];
    if (!s) continue;
    if (!o.begin()) return false;
    o.key("source");
    o.num(i);
    o.text(s->file_name, sizeof s->file_name);
    o.end();
  }

  for (const Clip& c : p.clip_table) {
    if (!c.in_use || c.kind != kClipMidi || !c.midi_data) continue;
    if (!o.begin()) return false;
    o.key("mclip");
    o.num(c.track);
    o.num(c.timeline_start);
    o.num(c.content_offset);
    o.num(c.length);
    o.num(c.take_group);
    o.num(c.take_number);
    o.num(c.active_take);
    o.end();
    const MidiClipData& d = *c.midi_data;
    for (int32_t k = 0; k < d.note_count; ++k) {
      const MidiNote& n = d.notes[k];
      if (!o.begin()) return false;
      o.key("n");
      o.num(n.start);
      o.num(n.length);
      o.num(n.pitch);
      o.num(n.velocity);
      o.end();
    }
    for (int32_t k = 0; k < d.controller_count; ++k) {
      const ControllerEvent& e = d.controllers[k];
      if (!o.begin()) return false;
      o.key("c");
      o.num(e.tick);
      o.num(e.controller);
      o.num(e.value);
      o.end();
    }
    if (!o.begin()) return false;
    o.key("endmclip");
    o.end();
  }

  for (const Clip& c : p.clip_table) {
    if (!c.in_use || c.kind != kClipAudio) continue;
    // A clip whose sound is not in the table could not be read back.
    const int32_t s = sound_index(c.sound);
    if (s < 0) continue;
    if (!o.begin()) return false;
    o.key("clip");
    o.num(s);
    o.num(c.track);
    o.num(c.timeline_start);
    o.num(c.content_offset);
    o.num(c.length);
    o.end();
  }
  return o.ok();
}

// ---- save ----

// Copies every sound that is not in the drawer yet. False after a failed
// copy (the ones copied before keep their new names).
bool copy_new_sounds() {
  bool shown = false;
  const int32_t sounds = static_cast<int32_t>(fx::clamp(g_project.sound_count, 0, lim::kMaxSounds));
  for (int32_t i = 0; i < sounds; ++i) {
    AudioSample* s = g_project.sound_table[i];
    if (!s || !s->not_copied) continue;
    if (!shown) {
      status_set_message("Copying sounds into the project...");
      shown = true;
    }
    char name[lim::kSoundFileName];
    sound_copy_name(s, name);
    char path[kProjectPathSize];
    std::snprintf(path, sizeof path, "%s", g_project.drawer_path);
    if (!name[0] || !dos::add_part(path, name, sizeof path) || !sound_file_write_wav(s, path)) {
      status_set_message("Cannot copy a sound: save cancelled");
      return false;
    }
    std::snprintf(s->file_name, sizeof s->file_name, "%s", name);
    s->not_copied = 0;
  }
  return true;
}

}  // namespace

char* project_file_text(size_t* size) {
  TextOut o;
  if (!write_project(o)) return nullptr;
  return o.take(size);
}

int32_t project_save() {
  if (!g_project.drawer_path[0]) {
    status_set_message("Cannot save");
    return 0;
  }
  if (!copy_new_sounds()) return 0;

  char file[lim::kProjectName + 4];  // the name and ".bvp"
  std::snprintf(file, sizeof file, "%s.bvp", g_project.project_name);
  char path[kProjectPathSize];
  std::snprintf(path, sizeof path, "%s", g_project.drawer_path);
  size_t size = 0;
  char* text = nullptr;
  bool ok = dos::add_part(path, file, sizeof path);
  if (ok) text = project_file_text(&size);
  // The file goes beside the old one and is renamed over it only when every
  // byte and the close succeeded.
  ok = ok && text && dos::write_file(path, text, static_cast<int64_t>(size));
  exec::free_vec(text);
  if (!ok) {
    status_set_message("Cannot save");
    return 0;
  }

  project_modified = 0;
  window_title_update();
  char msg[lim::kStatusMessage];
  std::snprintf(msg, sizeof msg, "Project saved: %s", file);
  status_set_message(msg);
  recent_add(path);
  autosave_last_ms = clock_now_ms();
  return 1;
}

// ---- line source ----

namespace {

uint8_t g_read_buffer[size_t{1} << 16];  // one read of the file at a time; main task only

// Lines of a file or of an image in memory. A line is cut at its newline; one
// longer than kProjectLineMax is reported as too long and its rest skipped,
// so it never reads as lines of its own.
class LineSource {
 public:
  explicit LineSource(dos::File* f) : file_(f) {}
  LineSource(const uint8_t* bytes, size_t size) : data_(bytes), len_(size) {}

  // False at the end. `line` holds kProjectLineMax + 1 bytes.
  bool next(char* line, bool* too_long) {
    size_t n = 0;
    bool any = false;
    *too_long = false;
    for (;;) {
      if (pos_ >= len_ && !fill()) break;
      any = true;
      const uint8_t* s = data_ + pos_;
      const size_t avail = len_ - pos_;
      const auto* nl = static_cast<const uint8_t*>(std::memchr(s, '\n', avail));
      const size_t take = nl ? static_cast<size_t>(nl - s) : avail;
      const size_t room = static_cast<size_t>(kProjectLineMax) - n;
      if (take > room) *too_long = true;
      const size_t copy = take > room ? room : take;
      std::memcpy(line + n, s, copy);
      n += copy;
      pos_ += take;
      if (nl) {
        ++pos_;
        break;
      }
    }
    line[n] = 0;
    return any;
  }

 private:
  bool fill() {
    if (!file_) return false;
    const int64_t got = dos::read_some(file_, g_read_buffer, sizeof g_read_buffer);
    if (got <= 0) return false;
    data_ = g_read_buffer;
    len_ = static_cast<size_t>(got);
    pos_ = 0;
    return true;
  }

  dos::File* file_ = nullptr;
  const uint8_t* data_ = nullptr;
  size_t len_ = 0;
  size_t pos_ = 0;
};

// ---- fields ----

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
const char* skip_blanks(const char* p) {
  while (is_blank(*p)) ++p;
  return p;
}

// Past `key` when the line starts with it and a blank or the end follows.
const char* keyword(const char* line, const char* key) {
  const size_t n = std::strlen(key);
  if (std::strncmp(line, key, n) != 0) return nullptr;
  if (line[n] != 0 && !is_blank(line[n])) return nullptr;
  return line + n;
}

// One decimal number after blanks, saturated to 64 bits, that ends at a blank
// or at the end of the line. False (p unchanged) when there is none.
bool read_num(const char*& p, int64_t* out) {
  const char* q = skip_blanks(p);
  bool neg = false;
  if (*q == '+' || *q == '-') neg = *q++ == '-';
  if (*q < '0' || *q > '9') return false;
  constexpr uint64_t kLimit = uint64_t{1} << 63;  // the magnitude of INT64_MIN
  uint64_t m = 0;
  for (; *q >= '0' && *q <= '9'; ++q) {
    const uint64_t d = static_cast<uint64_t>(*q - '0');
    m = m > (kLimit - d) / 10 ? kLimit : m * 10 + d;
  }
  if (*q != 0 && !is_blank(*q)) return false;
  if (neg) *out = m >= kLimit ? INT64_MIN : -static_cast<int64_t>(m);
  else *out = m >= kLimit ? INT64_MAX : static_cast<int64_t>(m);
  p = q;
  return true;
}

// Up to `max` numbers one after the other; the count read.
int read_nums(const char*& p, int64_t* out, int max) {
  int n = 0;
  while (n < max && read_num(p, &out[n])) ++n;
  return n;
}

bool read_hex(const char*& p, uint32_t* out) {
  const char* q = skip_blanks(p);
  if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) q += 2;
  uint64_t v = 0;
  int digits = 0;
  for (;; ++q, ++digits) {
    const char c = *q;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    v = v > UINT32_MAX ? v : v * 16 + static_cast<uint64_t>(d);
  }
  if (digits == 0 || (*q != 0 && !is_blank(*q))) return false;
  *out = static_cast<uint32_t>(v > UINT32_MAX ? UINT32_MAX : v);
  p = q;
  return true;
}

int32_t s32(int64_t v) { return fx::sat32(v); }
uint32_t u32(int64_t v) { return static_cast<uint32_t>(fx::clamp(v, int64_t{0}, int64_t{UINT32_MAX})); }
int32_t flag(int64_t v) { return v != 0 ? 1 : 0; }
int32_t clamp32(int64_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(fx::clamp(v, int64_t{lo}, int64_t{hi})); }

bool track_index(int64_t v, int32_t* t) {
  if (v < 0 || v >= lim::kMaxTracks) return false;
  *t = static_cast<int32_t>(v);
  return true;
}


// ---- records ----

struct Reader {
  char drawer[lim::kDrawerPath];
  AutomationLane* lane = nullptr;  // the open "alane" block
  int32_t lane_target = 0;
  MidiClipData* clip = nullptr;  // the open "mclip" block
  MidiClipLoad clip_load;        // its notes and events, put in order when it closes
  AutomationLoad lane_load;      // the open lane's points, the same
  int32_t clips_read = 0;
  AudioSample* sounds[lim::kMaxSounds];  // file index -> loaded sound
  bool holding = false;                  // the project semaphore, exclusively
  long ignored = 0;

  void hold() {
    if (!holding) g_project.semaphore.obtain();
    holding = true;
  }
  void let_go() {
    if (holding) g_project.semaphore.release();
    holding = false;
  }
};

// Automation values are kept in their target's range where the range does
// not depend on an effect (whose type may come later in the file; the mixer
// clamps those through the effect's descriptors).
int32_t lane_value(int32_t target, int64_t v) {
  if (target == kTargetVolume) return clamp32(v, 0, kMaxVolume);
  if (target == kTargetPan) return clamp32(v, -kMaxPan, kMaxPan);
  if ((target >= 0 && target < kTargetControllerCount) || target == kTargetProgram) {
    return clamp32(v, 0, kMaxLanePoints);
  }
  return s32(v);
}

bool rec_tauto(const char* p) {
  int64_t f[3];
  int32_t t;
  if (read_nums(p, f, 3) < 3 || !track_index(f[0], &t)) return false;
  Track& tr = g_project.tracks[t];
  word_store(tr.lane_shown, flag(f[1]));
  tr.current_lane = s32(f[2]);
  return true;
}

bool rec_alane(Reader& r, const char* p) {
  int64_t f[2];
  int32_t t;
  if (read_nums(p, f, 2) < 2 || !track_index(f[0], &t)) return false;
  Track& tr = g_project.tracks[t];
  const int32_t target = s32(f[1]);
  const int32_t lanes = lanes_of(tr);
  for (int32_t j = 0; j < lanes; ++j) {
    if (tr.lanes[j].target == target) {
      r.lane = &tr.lanes[j];
      r.lane_target = target;
      return true;
    }
  }
  if (lanes >= lim::kMaxLanes) return false;
  AutomationLane& lane = tr.lanes[lanes];
  automation_clear(&lane);
  lane.target = target;
  tr.lane_count = lanes + 1;
  r.lane = &lane;
  r.lane_target = target;
  return true;
}

// Points, notes and events go in as they come, in any order, and are put in
// order when their block closes (or the file ends).
bool rec_ap(Reader& r, const char* p) {
  int64_t f[2];
  if (read_nums(p, f, 2) < 2) return false;
  if (r.lane_load.lane != r.lane) automation_load_begin(&r.lane_load, r.lane);
  return automation_load_point(&r.lane_load, s32(f[0]), lane_value(r.lane_target, f[1])) >= 0;
}

MidiClipLoad* clip_load(Reader& r) {
  if (r.clip_load.data != r.clip) midi_clip_load_begin(&r.clip_load, r.clip);
  return &r.clip_load;
}

bool rec_note(Reader& r, const char* p) {
  int64_t f[4];
  if (read_nums(p, f, 4) < 4) return false;
  // The store clamps pitch, velocity and length.
  return midi_clip_load_note(clip_load(r), s32(f[0]), s32(f[1]), clamp32(f[2], 0, 127), clamp32(f[3], 0, 127)) >= 0;
}

bool rec_controller(Reader& r, const char* p) {
  int64_t f[3];
  if (read_nums(p, f, 3) < 3 || f[1] < 0 || f[1] > kMaxControllerNumber) return false;
  const int32_t controller = static_cast<int32_t>(f[1]);
  const int32_t max = controller == kControllerPitchBend ? kMaxBendValue : kMaxControllerValue;
  return midi_clip_load_controller(clip_load(r), controller, s32(f[0]), clamp32(f[2], 0, max)) >= 0;
}

void close_lane(Reader& r) {
  automation_load_end(&r.lane_load);
  r.lane = nullptr;
}

void close_clip(Reader& r) {
  midi_clip_load_end(&r.clip_load);
  r.clip = nullptr;
}

bool rec_trole(const char* p) {
  int64_t f[4];
  int32_t t;
  if (read_nums(p, f, 4) < 4 || !track_index(f[0], &t)) return false;
  Track& tr = g_project.tracks[t];
  tr.role = f[1] >= 1 && f[1] < kRoleCount ? static_cast<int32_t>(f[1]) : kRoleFallback;
  word_store(tr.transpose, f[2] >= -kMaxTranspose && f[2] <= kMaxTranspose ? static_cast<int32_t>(f[2]) : 0);
  tr.rhythm_mute_mask = u32(f[3]);
  return true;
}

bool rec_tmfx(const char* p) {
  int64_t f;
  int32_t t;
  if (!read_num(p, &f) || !track_index(f, &t)) return false;
  MidiEffectSettings s;
  int32_t used = 0;
  if (!favourite_parse(p, &s, &used)) return false;
  for (int k = 0; k < lim::kMidiEffectWords; ++k) word_store(g_project.tracks[t].midi_effects.w[k], s.w[k]);
  return true;
}

bool rec_tdmap(const char* p) {
  int64_t f;
  int32_t t;
  if (!read_num(p, &f) || !track_index(f, &t)) return false;
  int64_t notes[lim::kDrumVoices];
  const int n = read_nums(p, notes, lim::kDrumVoices);
  for (int k = 0; k < n; ++k) g_project.tracks[t].drum_map[k] = static_cast<uint8_t>(notes[k] & kDrumNoteMask);
  return true;
}

// "tve" (current) and "tvi" (older, Zurur Arezedoraz values only).
bool rec_instrument(const char* p, bool tve) {
  const int head_count = tve ? 6 : 4;
  int64_t h[6];
  int32_t t;
  if (read_nums(p, h, head_count) < head_count || !track_index(h[0], &t)) return false;
  const int32_t type = tve ? s32(h[1]) : 0;
  int max_values = kOldInstrumentValues;
  if (tve) max_values = h[5] >= 0 && h[5] <= lim::kInstrumentParams ? static_cast<int>(h[5]) : 0;
  int64_t v[lim::kInstrumentParams];
  const int got = read_nums(p, v, max_values);

  Track& tr = g_project.tracks[t];
  tr.kind = kTrackInstrument;
  InstrumentPatch& patch = tr.patch;
  instrument_type_set(&patch, type, tr.role);
  word_store(tr.record_arm, flag(tve ? h[2] : h[1]));
  if (patch.type == type) {
    patch.preset = s32(tve ? h[3] : h[2]);
    patch.edited = flag(tve ? h[4] : h[3]);
    const int32_t count = instrument_param_count(type);
    for (int32_t i = 0; i < count && i < lim::kInstrumentParams; ++i) {
      // A parameter the line does not hold gets the middle or 0, which must
      // still lie in its range.
      const int32_t lo = instrument_param_min(type, i), hi = instrument_param_max(type, i);
      const int64_t middle = (int64_t{lo} + hi + 1) / 2;  // 64 for 0..127, 0 for -12..12
      const int64_t value = i < got ? v[i] : instrument_param_kind(type, i) == kParamCentred ? middle : 0;
      word_store(patch.values[i], clamp32(value, lo, hi));
    }
  }
  text_copy(patch.preset_name, sizeof patch.preset_name, skip_blanks(p));
  return true;
}

bool rec_tmidi(const char* p) {
  int64_t f[3];
  int32_t t;
  if (read_nums(p, f, 3) < 3 || !track_index(f[0], &t)) return false;
  Track& tr = g_project.tracks[t];
  tr.kind = kTrackMidi;
  tr.midi_channel = static_cast<int32_t>(f[1] & 15);
  word_store(tr.record_arm, flag(f[2]));
  p = skip_blanks(p);
  if (*p) text_copy(tr.midi_port, sizeof tr.midi_port, p);
  return true;
}

bool rec_tpc(const char* p) {
  int64_t f[4];
  int32_t t;
  if (read_nums(p, f, 4) < 4 || !track_index(f[0], &t)) return false;
  auto field = [](int64_t v) { return v >= 0 && v <= kMaxProgramField ? static_cast<int32_t>(v) : 0; };
  Track& tr = g_project.tracks[t];
  tr.program = field(f[1]);
  tr.bank_msb = field(f[2]);
  tr.bank_lsb = field(f[3]);
  return true;
}

bool rec_mclip(Reader& r, const char* p) {
  constexpr int kWithTakes = 7;
  constexpr int kPlain = 4;
  int64_t f[kWithTakes] = {};
  int32_t t;
  const int n = read_nums(p, f, kWithTakes);
  if (n < kPlain || !track_index(f[0], &t) || r.clips_read >= lim::kMaxClips) return false;
  MidiClipData* data = midi_clip_data_create();
  if (!data) return false;
  Clip& c = g_project.clip_table[r.clips_read++];
  std::memset(static_cast<void*>(&c), 0, sizeof c);
  if (n == kWithTakes) {
    c.take_group = s32(f[4]);
    c.take_number = s32(f[5]);
    c.active_take = flag(f[6]);
  }
  c.midi_data = data;
  c.track = t;
  c.timeline_start = u32(f[1]);
  c.content_offset = u32(f[2]);
  c.kind = kClipMidi;
  c.length = u32(f[3]) ? u32(f[3]) : 1;
  c.in_use = 1;
  r.clip = data;
  return true;
}

bool rec_track(const char* p) {
  int64_t f[kTrackFields];
  uint32_t colour;
  int32_t t;
  if (read_nums(p, f, kTrackFields) < kTrackFields || !read_hex(p, &colour) || !track_index(f[0], &t)) {
    return false;
  }
  Track& tr = g_project.tracks[t];
  word_store(tr.volume, clamp32(f[1], 0, kMaxVolume));
  word_store(tr.pan, clamp32(f[2], -kMaxPan, kMaxPan));
  word_store(tr.mute, flag(f[3]));
  word_store(tr.solo, flag(f[4]));
  tr.colour = colour & kColourMask;
  p = skip_blanks(p);
  if (*p) text_copy(tr.name, sizeof tr.name, p);
  return true;
}

bool rec_fx(const char* p) {
  int64_t f[4];
  int32_t t;
  if (read_nums(p, f, 4) < 4 || !track_index(f[0], &t)) return false;
  if (f[1] < 0 || f[1] >= lim::kInsertSlots || f[2] <= kFxNone || f[2] >= kEffectTypeCount) return false;
  const auto slot_index = static_cast<int32_t>(f[1]);
  const auto type = static_cast<int32_t>(f[2]);
  Track& tr = g_project.tracks[t];
  if (!insert_fx_set_type(&tr, slot_index, type)) return false;
  InsertSlot& slot = tr.inserts[slot_index];
  word_store(slot.active, flag(f[3]));
  int64_t v[lim::kEffectParams];
  const int n = read_nums(p, v, lim::kEffectParams);
  for (int k = 0; k < n; ++k) {
    const EffectParamDesc* d = effect_param_desc(type, k);
    word_store(slot.params[k], d ? clamp32(v[k], d->min, d->max) : 0);
  }
  word_store(slot.version, slot.version + 1);
  return true;
}

// Loads the sound from the drawer with the project semaphore let go: reading
// a sound from disk can take long, and the tables are consistent between two
// lines.
bool rec_source(Reader& r, const char* p) {
  int64_t index;
  if (!read_num(p, &index) || index < 0 || index >= lim::kMaxSounds) return false;
  const char* name = skip_blanks(p);
  if (!*name || g_project.sound_count >= lim::kMaxSounds) return false;
  char path[kProjectPathSize];
  std::snprintf(path, sizeof path, "%s", r.drawer);
  if (!project_source_name_ok(name) || !dos::add_part(path, name, sizeof path)) {
    r.let_go();
    status_name_printf("", name, " : %s", "not a sound inside the project drawer");
    r.hold();
    return false;
  }
  r.let_go();
  char error[lim::kStatusMessage];
  error[0] = 0;
  AudioSample* s = sound_file_load(path, error, sizeof error);
  if (s && !sound_fits_budget(s)) {
    audio_sample_free(s);
    s = nullptr;
    text_copy(error, sizeof error, kSoundNoMemory);
  }
  if (!s) {
    status_name_printf("", name, " : %s", error);
  } else {
    text_copy(s->file_name, sizeof s->file_name, name);
  }
  r.hold();
  if (!s) return false;
  g_project.sound_table[g_project.sound_count++] = s;
  r.sounds[index] = s;
  return true;
}

bool rec_clip(Reader& r, const char* p) {
  int64_t f[5];
  int32_t t;
  if (read_nums(p, f, 5) < 5 || f[0] < 0 || f[0] >= lim::kMaxSounds) return false;
  AudioSample* s = r.sounds[f[0]];
  if (!s || !track_index(f[1], &t) || r.clips_read >= lim::kMaxClips) return false;
  const uint32_t frames = s->frames > 0 ? static_cast<uint32_t>(s->frames) : 0;
  const uint32_t offset = u32(f[3]);
  if (offset >= frames) return false;  // nothing of the sound is left to play
  uint32_t length = u32(f[4]);
  if (length > frames - offset) length = frames - offset;
  Clip& c = g_project.clip_table[r.clips_read++];
  std::memset(static_cast<void*>(&c), 0, sizeof c);
  c.track = t;
  c.sound = s;
  c.timeline_start = u32(f[2]);
  c.content_offset = offset;
  c.length = length;
  c.kind = kClipAudio;
  c.in_use = 1;
  return true;
}

// One line, tested in the fixed order; the first test that matches decides.
// False when the line was not taken.
bool dispatch(Reader& r, const char* line) {
  const char* p;
  if (r.lane) {
    if ((p = keyword(line, "ap"))) return rec_ap(r, p);
    if (keyword(line, "endalane")) {
      close_lane(r);
      return true;
    }
    return false;
  }
  if ((p = keyword(line, "tauto"))) return rec_tauto(p);
  if ((p = keyword(line, "alane"))) return rec_alane(r, p);
  if (r.clip) {
    if ((p = keyword(line, "n"))) return rec_note(r, p);
    if ((p = keyword(line, "c"))) return rec_controller(r, p);
    if (keyword(line, "endmclip")) {
      close_clip(r);
      return true;
    }
    return false;
  }
  int64_t f[3];
  if ((p = keyword(line, "offset"))) {
    if (!read_num(p, f)) return false;
    g_project.sync_offset_ms = clamp32(f[0], -kMaxSyncOffsetMs, kMaxSyncOffsetMs);
    return true;
  }
  if ((p = keyword(line, "bpm"))) {
    if (!read_num(p, f)) return false;
    // Kept as read from 1 up: only the tempo window limits what the user sets.
    word_store(g_project.tempo_bpm, f[0] < 1 ? lim::kDefaultTempo : s32(f[0]));
    return true;
  }
  if ((p = keyword(line, "sig"))) {
    if (read_nums(p, f, 2) < 2) return false;
    const bool beats_ok = f[0] >= 1 && f[0] <= 16;
    const bool unit_ok = f[1] == 2 || f[1] == 4 || f[1] == 8 || f[1] == 16;
    if (!beats_ok || !unit_ok) return false;
    word_store(g_project.beats_per_bar, static_cast<int32_t>(f[0]));
    word_store(g_project.beat_unit, static_cast<int32_t>(f[1]));
    return true;
  }
  if ((p = keyword(line, "loop"))) {
    if (read_nums(p, f, 3) < 3) return false;
    word_store(g_transport.loop_on, flag(f[0]));
    word_store(g_transport.loop_start, u32(f[1]));
    word_store(g_transport.loop_end, u32(f[2]));
    return true;
  }
  if ((p = keyword(line, "ntracks"))) {
    if (!read_num(p, f) || f[0] < 0 || f[0] > lim::kMaxTracks) return false;
    g_project.track_count = static_cast<int32_t>(f[0]);
    return true;
  }
  if ((p = keyword(line, "trole"))) return rec_trole(p);
  if ((p = keyword(line, "tmfx"))) return rec_tmfx(p);
  if ((p = keyword(line, "tdmap"))) return rec_tdmap(p);
  if (std::strncmp(line, "tve ", 4) == 0) return rec_instrument(line + 4, true);
  if (std::strncmp(line, "tvi ", 4) == 0) return rec_instrument(line + 4, false);
  if ((p = keyword(line, "tmidi"))) return rec_tmidi(p);
  if ((p = keyword(line, "tpc"))) return rec_tpc(p);
  if ((p = keyword(line, "mclip"))) return rec_mclip(r, p);
  if ((p = keyword(line, "track"))) return rec_track(p);
  if ((p = keyword(line, "fx"))) return rec_fx(p);
  if ((p = keyword(line, "source"))) return rec_source(r, p);
  if ((p = keyword(line, "clip"))) return rec_clip(r, p);
  return false;
}

// After the last line: roles that fit the kinds the file gave, clips only on
// tracks that can play them, and a host block for every instrument track.
void settle_tables() {
  for (Track& t : g_project.tracks) {
    if (t.kind == kTrackAudio) t.role = 0;
    else if (t.role < 1 || t.role >= kRoleCount) t.role = kRoleFallback;
  }
  const int32_t count = g_project.track_count;
  for (Clip& c : g_project.clip_table) {
    if (!c.in_use) continue;
    const bool on_track = c.track >= 0 && c.track < count;
    const int32_t kind = on_track ? g_project.tracks[c.track].kind : -1;
    const bool fits = c.kind == kClipAudio ? kind == kTrackAudio
                                           : (kind == kTrackMidi || kind == kTrackInstrument);
    if (fits) continue;
    if (c.kind == kClipMidi) midi_clip_data_free(c.midi_data);
    std::memset(static_cast<void*>(&c), 0, sizeof c);
  }
  for (int32_t i = 0; i < count; ++i) {
    Track& t = g_project.tracks[i];
    if (t.kind == kTrackInstrument && !t.instrument_slot) t.instrument_slot = instrument_slot_alloc();
  }
}

// ---- load ----

// header_read: the caller has taken the first line and checked it.
int32_t load_from(const char* path, LineSource& lines, dos::File* file, bool remember, bool header_read) {
  // A drawer that does not fit its field would save elsewhere later.
  const size_t drawer_len = static_cast<size_t>(dos::path_part(path) - path);
  if (drawer_len >= static_cast<size_t>(lim::kDrawerPath)) {
    dos::close(file);
    status_set_message("Cannot open");
    return 0;
  }
  project_clear();

  std::memcpy(g_project.drawer_path, path, drawer_len);
  g_project.drawer_path[drawer_len] = 0;
  text_copy(g_project.project_name, sizeof g_project.project_name, dos::file_part(path));
  char* dot = std::strrchr(g_project.project_name, '.');
  if (dot && dot != g_project.project_name) *dot = 0;

  g_ui.busy_pointer(true);
  static Reader r;  // large; the main task alone loads
  r = Reader{};
  std::memcpy(r.drawer, g_project.drawer_path, sizeof r.drawer);
  std::memset(r.sounds, 0, sizeof r.sounds);

  r.hold();
  for (int i = 0; i < lim::kMaxTracks; ++i) track_init(&g_project.tracks[i], kTrackAudio, i + 1, 0);
  g_project.track_count = kFirstTrackCount;

  static char line[kProjectLineMax + 1];
  bool too_long = false;
  bool first = !header_read;
  while (lines.next(line, &too_long)) {
    const bool header = first && std::strncmp(line, kProjectMagic, sizeof kProjectMagic - 1) == 0;
    first = false;
    if (header) continue;
    if (too_long || !dispatch(r, line)) ++r.ignored;
  }
  close_lane(r);
  close_clip(r);
  r.let_go();
  dos::close(file);
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    settle_tables();
  }

  if (r.ignored) {
    log_printf("Project %s: %ld line(s) ignored", g_project.project_name, r.ignored);
  }
  g_ui.tempo_display_refresh();
  g_ui.busy_pointer(false);
  g_ui.sync_offset_refresh();
  window_title_update();
  char msg[lim::kStatusMessage];
  std::snprintf(msg, sizeof msg, "Project opened: %s", g_project.project_name);
  status_set_message(msg);
  if (remember) recent_add(path);
  g_ui.arrange_zoom_to_fit();
  g_ui.arrange_redraw_all();
  return 1;
}

}  // namespace

int32_t project_load(const char* path) {
  dos::File* f = path && path[0] ? dos::open(path, dos::MODE_OLDFILE) : nullptr;
  if (!f) {
    status_set_message("Cannot open");
    return 0;
  }
  // Anything but a project file (a sound, a text, random bytes) is refused
  // before the current project is cleared.
  LineSource source(f);
  static char first[kProjectLineMax + 1];
  bool too_long = false;
  if (!source.next(first, &too_long) || std::strncmp(first, kProjectMagic, sizeof kProjectMagic - 1) != 0) {
    dos::close(f);
    status_set_message("Cannot open");
    return 0;
  }
  return load_from(path, source, f, true, true);
}

int32_t project_load_image(const char* path, const uint8_t* bytes, size_t size) {
  if (!path) return 0;
  LineSource source(bytes, size);
  return load_from(path, source, nullptr, false, false);
}

int32_t project_source_name_ok(const char* name) {
  if (!name || !name[0]) return 0;
  if (std::strchr(name, '/') || std::strchr(name, ':')) return 0;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return 0;
  return std::strlen(name) < static_cast<size_t>(lim::kSoundFileName) ? 1 : 0;
}
