/*
 * Turns the mastering state into byte buffers and back, and streams rendered frames into a WAV
 * through a replacement file. Saving and loading settings share the table from settings_fields,
 * which keeps file order, struct members and ranges in one place: saving reads through its
 * pointers, loading writes through them into a copy that becomes g_master_settings at the end. The
 * learnt target moves between g_spectrum_targets[kLearntSlot] and a fixed byte layout. Both
 * loaders check length and magic before they touch a global, so a refused file changes nothing.
 */
#include "mastering/master_files.h"

#include <cstdio>
#include <cstring>

#include "mastering/master_settings.h"
#include "mastering/spectrum_target.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"

namespace {

// Must divide kProgressEvery, or the remainder test in master_wav_write would miss steps; here 64
// chunks make one step.
constexpr uint32_t kMasterChunk = 4096;
constexpr uint32_t kProgressEvery = 0x40000;

void put_le(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put_be32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}
uint32_t get_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool ends_with_wav(const char* s, size_t n) {
  if (n <= 4) return false;
  const char* e = s + n - 4;
  return e[0] == '.' && (e[1] | 0x20) == 'w' && (e[2] | 0x20) == 'a' && (e[3] | 0x20) == 'v';
}

// A settings word with the range the window allows it.
struct Field {
  int32_t* word;
  int32_t lo, hi;
};

// The settings file's words in order (after magic and version).
int settings_fields(MasterSettings& s, Field* out) {
  int n = 0;
  for (EqBand& b : s.eq) {
    out[n++] = {&b.type, 0, 4};
    out[n++] = {&b.enabled, 0, 1};
    out[n++] = {&b.frequency_hz, 20, 20000};
    out[n++] = {&b.gain_db10, -150, 150};
    out[n++] = {&b.q100, 30, 1000};
  }
  out[n++] = {&s.eq_on, 0, 1};
  out[n++] = {&s.comp_on, 0, 1};
  out[n++] = {&s.comp_preset, 0, 3};
  out[n++] = {&s.comp_amount, 0, 100};
  out[n++] = {&s.excite, 0, 100};
  out[n++] = {&s.width, 0, 200};
  out[n++] = {&s.mono_bass, 0, 1};
  out[n++] = {&s.target_index, 0, 4};
  out[n++] = {&s.free_target, -200, -50};
  out[n++] = {&s.ceiling, -30, 0};
  out[n++] = {&s.preview, 0, 1};
  out[n++] = {&s.spectrum_target, 0, kSpectrumSlots - 1};  // checked against the count on load
  return n;
}
// 8 bands of 5 words plus 12 single words; after 8 bytes of magic and version this gives 8 + 4 *
// 52 = 216 bytes. A new field must change this count, the file size and the table together.
constexpr int kSettingsWords = 52;

void settings_path(const char* take_path, char* out, size_t size) {
  char base[kTakePathSize];
  take_base_name(take_path, base, sizeof base);
  std::snprintf(out, size, "%s.qvmaster", base);
}

// Reads exactly `n` bytes from the start of a file; false otherwise.
bool read_head(const char* path, uint8_t* out, int64_t n) {
  dos::File* f = dos::open(path, dos::MODE_OLDFILE);
  if (f == nullptr) return false;
  const bool ok = dos::read(f, out, n) == n;
  dos::close(f);
  return ok;
}

}  // namespace

void take_base_name(const char* take_path, char* out, size_t size) {
  if (size == 0) return;
  size_t n = std::strlen(take_path);
  // The cut comes before the suffix test: "song.wav" with size 7 becomes "song.w", which has no
  // ".wav" left to remove.
  if (n > size - 1) n = size - 1;
  std::memcpy(out, take_path, n);
  if (ends_with_wav(out, n)) n -= 4;
  out[n] = '\0';
}

int master_wav_write(const char* name, const int32_t* frames, uint32_t count, uint32_t rate, int bits,
                     render_progress_fn progress, int32_t from, int32_t to) {
  const uint32_t bytes = uint32_t(bits) / 8;
  const uint32_t data_size = count * 2 * bytes;
  uint8_t head[44];
  std::memcpy(head, "RIFF", 4);
  put_le(head + 4, 36 + data_size, 4);
  std::memcpy(head + 8, "WAVEfmt ", 8);
  put_le(head + 16, 16, 4);
  put_le(head + 20, 1, 2);
  put_le(head + 22, 2, 2);
  put_le(head + 24, rate, 4);
  put_le(head + 28, rate * 2 * bytes, 4);
  put_le(head + 32, 2 * bytes, 2);
  put_le(head + 34, uint32_t(bits), 2);
  std::memcpy(head + 36, "data", 4);
  put_le(head + 40, data_size, 4);

  dos::File* f = dos::open_replace(name);
  if (f == nullptr) return 0;
  // Room for one full chunk: 4096 frames * 2 channels * bits / 8 bytes = bits * 1024, so 24576
  // bytes for 24-bit and 16384 for 16-bit.
  auto* buf = static_cast<uint8_t*>(exec::alloc_vec(size_t(bits) * 1024));
  bool ok = buf != nullptr && dos::write(f, head, 44) == 44;
  const char* step = bits == 24 ? "Writing the 24-bit file" : "Writing the 16-bit file (dithered)";
  uint32_t s = 0x01234567u;  // the dither starts afresh for each file
  for (uint32_t done = 0; ok && done < count;) {
    const uint32_t n = count - done < kMasterChunk ? count - done : kMasterChunk;
    const int32_t* x = frames + 2 * size_t(done);
    uint8_t* p = buf;
    for (uint32_t i = 0; i < 2 * n; ++i) {
      if (bits == 24) {
        put_le(p, uint32_t(clamp(x[i], -8388607, 8388607)), 3);
        p += 3;
      } else {
        // Two generator steps per sample; the top bytes are used because the low bits of such a
        // generator repeat quickly.
        const uint32_t s1 = s * 1664525u + 1013904223u;
        s = s1 * 1664525u + 1013904223u;
        // The two bytes sum to 0..510 with a triangular spread; taking off 128 is -255 to centre
        // them and +127 to round. Silence thus gives (-128..382) >> 8, which is -1, 0 or 1. The
        // sum is 64-bit so that no int32_t sample can overflow it.
        const int64_t y = (int64_t(x[i]) + (s1 >> 24) + (s >> 24) - 128) >> 8;
        put_le(p, uint32_t(y < -32768 ? -32768 : (y > 32767 ? 32767 : y)), 2);
        p += 2;
      }
    }
    const int64_t len = p - buf;
    ok = dos::write(f, buf, len) == len;
    done += n;
    // A short last chunk makes no call, so a caller can't rely on seeing `to`.
    if (ok && progress != nullptr && done % kProgressEvery == 0) {
      progress(int32_t(from + int64_t(to - from) * done / count), step);
    }
  }
  exec::free_vec(buf);
  // Once open_replace has succeeded, the handle must end in exactly one of abort_replace or
  // commit_replace.
  if (!ok) {
    dos::abort_replace(f);
    return 0;
  }
  return dos::commit_replace(f) ? 1 : 0;
}

int master_settings_save(const char* take_path) {
  char path[kMasterNameSize];
  settings_path(take_path, path, sizeof path);
  Field fields[kSettingsWords];
  MasterSettings copy = g_master_settings;
  settings_fields(copy, fields);
  uint8_t b[kSettingsFileBytes];
  std::memcpy(b, "QVMA", 4);
  put_be32(b + 4, 1);
  for (int i = 0; i < kSettingsWords; ++i) put_be32(b + 8 + 4 * i, uint32_t(*fields[i].word));
  return dos::write_file(path, b, kSettingsFileBytes) ? 1 : 0;
}

int master_settings_load(const char* take_path) {
  char path[kMasterNameSize];
  settings_path(take_path, path, sizeof path);
  uint8_t b[kSettingsFileBytes];
  if (!read_head(path, b, kSettingsFileBytes) || std::memcmp(b, "QVMA", 4) != 0 || get_be32(b + 4) != 1) return 0;
  MasterSettings s = g_master_settings;
  const int32_t spectrum_before = s.spectrum_target;
  Field fields[kSettingsWords];
  settings_fields(s, fields);
  for (int i = 0; i < kSettingsWords; ++i) {
    *fields[i].word = clamp(int32_t(get_be32(b + 8 + 4 * i)), fields[i].lo, fields[i].hi);
  }
  // Read the raw word again: the clamp above has already turned a 99 into the last slot, which
  // could pass for a real choice. An index that is not available keeps the value from before the
  // load.
  const int32_t spectrum = int32_t(get_be32(b + 8 + 4 * (kSettingsWords - 1)));
  s.spectrum_target = spectrum >= 0 && spectrum < g_spectrum_target_count ? spectrum : spectrum_before;
  g_master_settings = s;
  return 1;
}

namespace {

void target_to_bytes(const SpectrumTarget& t, uint8_t* b) {
  std::memcpy(b, "QVTG", 4);
  std::memcpy(b + 4, t.name, kSpectrumNameSize);
  for (int k = 0; k < kSpectrumBands; ++k) {
    // Offsets are magic 0, name 4, levels 36, tolerances 156 and references 276; 60 bands of 2
    // bytes fill each 120-byte table.
    b[36 + 2 * k] = uint8_t(uint16_t(t.level[k]) >> 8);
    b[37 + 2 * k] = uint8_t(t.level[k]);
    b[156 + 2 * k] = uint8_t(uint16_t(t.tolerance[k]) >> 8);
    b[157 + 2 * k] = uint8_t(t.tolerance[k]);
  }
  put_be32(b + 276, uint32_t(t.references));
}

}  // namespace

int spectrum_target_file_save() {
  uint8_t b[kTargetFileBytes];
  target_to_bytes(g_spectrum_targets[kLearntSlot], b);
  int written = 0;
  if (dos::write_file(kTargetEnvPath, b, kTargetFileBytes)) written |= 1;
  if (dos::write_file(kTargetEnvarcPath, b, kTargetFileBytes)) written |= 2;
  return written;
}

int spectrum_target_file_load() {
  uint8_t b[kTargetFileBytes];
  // Existence alone picks the path: when the ENV: file is there but refused, ENVARC: is not tried.
  const char* path = dos::exists(kTargetEnvPath) ? kTargetEnvPath : kTargetEnvarcPath;
  if (!read_head(path, b, kTargetFileBytes) || std::memcmp(b, "QVTG", 4) != 0) return 0;
  SpectrumTarget t{};
  std::memcpy(t.name, b + 4, kSpectrumNameSize - 1);
  t.name[kSpectrumNameSize - 1] = '\0';
  for (int k = 0; k < kSpectrumBands; ++k) {
    t.level[k] = int16_t(uint16_t(b[36 + 2 * k] << 8 | b[37 + 2 * k]));
    t.tolerance[k] = int16_t(uint16_t(b[156 + 2 * k] << 8 | b[157 + 2 * k]));
  }
  const int32_t refs = int32_t(get_be32(b + 276));
  t.references = refs < 0 ? 0 : refs;
  g_spectrum_targets[kLearntSlot] = t;
  // The count only goes up here. A record without references still fills the slot, but does not
  // make it available.
  if (t.references > 0 && g_spectrum_target_count < kSpectrumSlots) g_spectrum_target_count = kSpectrumSlots;
  return 1;
}
