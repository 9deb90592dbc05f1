/*
 * Loads a WAV file as the current take and plays it through the mastering chain. Loading walks the
 * chunks, decodes to interleaved stereo in the 24-bit scale, draws up the waveform overview,
 * measures spectrum and loudness, and then sets every chain stage up for the take's rate. In
 * playback master_playback_fill applies a pending seek and pulls the take through
 * master_chain_process piece by piece, which also feeds the mid/side ring and the peaks. Both
 * sides meet in g_master_take, whose shared words go through word_load and word_store.
 */
#include "mastering/master_take.h"

#include <cstdio>
#include <cstring>

#include <atomic>

#include "core/shared_word.h"
#include "core/transport.h"
#include "mastering/character.h"
#include "mastering/eq.h"
#include "mastering/loudness.h"
#include "mastering/master_settings.h"
#include "mastering/output_stage.h"
#include "mastering/spectrum.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"

// -1 means no seek is pending; a zero here would count as a request to jump to frame 0.
MasterTake g_master_take = [] {
  MasterTake t{};
  t.seek_request = -1;
  return t;
}();

namespace {

constexpr int64_t kReadFrames = 65536;

// Built byte by byte, so neither the alignment of `p` nor the host's byte order matters.
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// Returns 0 so that a caller can report and leave in one statement.
int fail(char* error, size_t size, const char* text) {
  if (error != nullptr && size > 0) std::snprintf(error, size, "%s", text);
  return 0;
}

// One frame at `p` to left and right in the 24-bit scale.
void decode_frame(const uint8_t* p, uint32_t bits, uint32_t channels, int32_t* out) {
  const uint32_t bytes = bits / 8;
  for (uint32_t c = 0; c < channels; ++c) {
    const uint8_t* s = p + c * bytes;
    if (bits == 16) {
      // The cast to int16_t restores the sign before scaling: 0x8000 becomes -32768 and then
      // -8388608.
      out[c] = int32_t(int16_t(le16(s))) * 256;
    } else if (bits == 24) {
      // The three bytes go to the top of the word so that their sign lands in bit 31, and the
      // shift down extends it: FF FF FF becomes 0xFFFFFF00, then -1.
      out[c] = int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24) >> 8;
    } else {
      out[c] = int32_t(le32(s)) >> 8;
    }
  }
  // A mono take is stored as two equal channels, so everything after this can rely on stereo.
  if (channels == 1) out[1] = out[0];
}

struct Format {
  uint32_t tag, channels, rate, bits;
};

// Walks the chunks to the start of "data". 1 with the format and the data
// size clamped to what the file holds, else 0 with the text.
int find_data(dos::File* f, Format& fm, int64_t& data_size, char* error, size_t error_size) {
  const int64_t file_size = dos::size(f);
  uint8_t head[12];
  if (dos::read(f, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0) {
    return fail(error, error_size, "Not a WAV file");
  }
  uint8_t fmt[40] = {};
  int64_t fmt_read = -1;  // bytes of the format read, -1 before "fmt "
  int64_t pos = 12;
  // 64-bit positions: a chunk size near 2^32 ends the walk instead of wrapping.
  while (pos + 8 <= file_size) {
    uint8_t ch[8];
    // Each chunk is reached by an absolute seek, so it does not matter how much of the previous
    // one was read.
    if (dos::seek(f, pos, dos::OFFSET_BEGINNING) < 0 || dos::read(f, ch, 8) != 8) break;
    const int64_t size = le32(ch + 4);
    pos += 8;
    if (std::memcmp(ch, "data", 4) == 0) {
      // Audio before a usable format chunk cannot be decoded, so the walk ends with the "Damaged"
      // text.
      if (fmt_read < 16) break;
      fm.tag = le16(fmt);
      // 0xFFFE marks the extensible format, whose real tag is the first two bytes of the
      // sub-format at offset 24; hence at least 26 bytes are needed.
      if (fm.tag == 0xFFFE) {
        if (fmt_read < 26) return fail(error, error_size, "Compressed WAV not supported");
        fm.tag = le16(fmt + 24);
      }
      if (fm.tag == 3) return fail(error, error_size, "Floating-point WAV not supported (use 16/24-bit)");
      if (fm.tag != 1) return fail(error, error_size, "Compressed WAV not supported");
      fm.channels = le16(fmt + 2);
      fm.rate = le32(fmt + 4);
      fm.bits = le16(fmt + 14);
      if (fm.channels < 1 || fm.channels > 2 || (fm.bits != 16 && fm.bits != 24 && fm.bits != 32) ||
          fm.rate < 8000 || fm.rate > 192000) {
        if (error != nullptr && error_size > 0) {
          std::snprintf(error, error_size, "Unsupported WAV (%lu ch, %lu bits)",
                        static_cast<unsigned long>(fm.channels), static_cast<unsigned long>(fm.bits));
        }
        return 0;
      }
      const int64_t left = file_size - pos;
      // A size of 0 or 0xFFFFFFFF, as streaming writers leave it, means everything up to the end
      // of the file. Any other size is cut to what is there: 1000 declared with 600 left gives
      // 600.
      data_size = (size == 0 || size == 0xFFFFFFFF) ? left : (size < left ? size : left);
      if (data_size < 0) data_size = 0;
      // The file now stands on the first audio byte, and the caller reads on from there without a
      // seek.
      return 1;
    }
    if (std::memcmp(ch, "fmt ", 4) == 0) {
      const int64_t want = size < 40 ? size : 40;
      std::memset(fmt, 0, sizeof fmt);
      if (dos::read(f, fmt, want) != want) break;
      fmt_read = size >= 16 ? want : -1;
    }
    // Chunks are padded to an even length, so a size of 5 moves on by 6.
    pos += size + (size & 1);
  }
  return fail(error, error_size, "Damaged WAV (no fmt/data)");
}

}  // namespace

// On success `*samples` belongs to the caller, who releases it with exec::free_vec. On failure it
// is null and the other outputs are left unwritten.
int master_take_read_wav(const char* path, int32_t** samples, uint32_t* frames_out, uint32_t* rate_out,
                         uint32_t* bits_out, uint32_t* channels_out, char* error, size_t error_size) {
  *samples = nullptr;
  dos::File* f = path != nullptr ? dos::open(path, dos::MODE_OLDFILE) : nullptr;
  if (f == nullptr) return fail(error, error_size, "Cannot open the file");
  // Closes the file on every return below.
  struct Closer {
    dos::File* f;
    ~Closer() { dos::close(f); }
  } closer{f};

  Format fm{};
  int64_t data_size = 0;
  if (!find_data(f, fm, data_size, error, error_size)) return 0;
  const int64_t frame_bytes = int64_t(fm.channels) * (fm.bits / 8);
  if (data_size < frame_bytes) return fail(error, error_size, "The WAV is empty");
  // The division drops an incomplete frame at the end.
  const int64_t frames = data_size / frame_bytes;
  if (frames > int64_t(kTakeMaxFrames)) return fail(error, error_size, "File too long");

  auto* out = static_cast<int32_t*>(exec::alloc_vec(size_t(frames) * 8));
  auto* buf = out != nullptr ? static_cast<uint8_t*>(exec::alloc_vec(size_t(frame_bytes * kReadFrames))) : nullptr;
  if (buf == nullptr) {
    exec::free_vec(out);
    return fail(error, error_size, "Not enough memory");
  }
  int64_t done = 0;
  while (done < frames) {
    const int64_t want = frames - done < kReadFrames ? frames - done : kReadFrames;
    const int64_t got = dos::read_some(f, buf, want * frame_bytes);
    const int64_t whole = got > 0 ? got / frame_bytes : 0;
    for (int64_t i = 0; i < whole; ++i) {
      decode_frame(buf + i * frame_bytes, fm.bits, fm.channels, out + 2 * (done + i));
    }
    done += whole;
    // A short read ends the take early without an error: the frames decoded so far are kept and
    // counted. Only a read that gives nothing at all fails.
    if (whole < want) break;
  }
  exec::free_vec(buf);
  if (done == 0) {
    exec::free_vec(out);
    return fail(error, error_size, "Cannot read the audio data");
  }
  *samples = out;
  *frames_out = uint32_t(done);
  *rate_out = fm.rate;
  *bits_out = fm.bits;
  *channels_out = fm.channels;
  return 1;
}

// Clearing the pointers lets this run again with no take loaded, as master_take_load does on the
// first load.
void master_take_free() {
  MasterTake& t = g_master_take;
  exec::free_vec(t.samples);
  exec::free_vec(t.overview_extremes);
  exec::free_vec(t.overview_average);
  t.samples = nullptr;
  t.overview_extremes = nullptr;
  t.overview_average = nullptr;
  word_store(t.preview_source, 0);
  word_store(t.position, 0);
  t.overview_blocks = 0;
  word_store(t.frames, 0u);
}

namespace {

void build_overview(MasterTake& t) {
  const uint32_t blocks = (t.frames + kOverviewBlock - 1) / kOverviewBlock;
  t.overview_extremes = static_cast<int16_t*>(exec::alloc_vec(size_t(blocks + 1) * 2 * sizeof(int16_t)));
  t.overview_average = static_cast<int16_t*>(exec::alloc_vec(size_t(blocks + 1) * sizeof(int16_t)));
  // Both arrays or neither. The load still succeeds without them, and a block count of 0 says
  // there is nothing to draw.
  if (t.overview_extremes == nullptr || t.overview_average == nullptr) {
    exec::free_vec(t.overview_extremes);
    exec::free_vec(t.overview_average);
    t.overview_extremes = nullptr;
    t.overview_average = nullptr;
    t.overview_blocks = 0;
    return;
  }
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint32_t start = b * kOverviewBlock;
    const uint32_t n = t.frames - start < uint32_t(kOverviewBlock) ? t.frames - start : kOverviewBlock;
    // Starting from 0 keeps the zero line inside every block's range, even if all its samples have
    // one sign.
    int32_t lo = 0, hi = 0;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t l = t.samples[2 * (start + i)];
      const int32_t r = t.samples[2 * (start + i) + 1];
      lo = l < lo ? l : lo;
      lo = r < lo ? r : lo;
      hi = l > hi ? l : hi;
      hi = r > hi ? r : hi;
      sum += uint64_t(l < 0 ? -int64_t(l) : l) + uint64_t(r < 0 ? -int64_t(r) : r);
    }
    t.overview_extremes[2 * b] = int16_t(lo >> 8);
    t.overview_extremes[2 * b + 1] = int16_t(hi >> 8);
    // The extra 1 in the divisor keeps the average below 8388608 even when every sample is at
    // negative full scale, so after the shift it is at most 32767 and fits int16_t.
    t.overview_average[b] = int16_t(int32_t(sum / (2 * uint64_t(n) + 1)) >> 8);
  }
  t.overview_blocks = blocks;
}

}  // namespace

// The old take is freed before the new file is opened, so a failed load leaves no take at all.
int master_take_load(const char* path, char* error, size_t error_size) {
  master_take_free();
  MasterTake& t = g_master_take;
  int32_t* samples = nullptr;
  uint32_t frames = 0, rate = 0, bits = 0, channels = 0;
  if (!master_take_read_wav(path, &samples, &frames, &rate, &bits, &channels, error, error_size)) return 0;
  t.samples = samples;
  word_store(t.rate, rate);
  t.bits = bits;
  t.channels = channels;
  // The frame count follows the sample pointer, because a count other than 0 is what tells the
  // chain there is audio to read.
  word_store(t.frames, frames);
  build_overview(t);
  g_spectrum.take.valid = spectrum_take_analyse(samples, frames, int32_t(rate), g_spectrum.take.level);
  word_store(g_master_take_loudness, loudness_integrated_offline(samples, frames, int32_t(rate)));
  spectrum_live_reset();
  const int32_t chain_rate = rate != 0 ? int32_t(rate) : 48000;
  // The EQ's coefficients depend on the rate, so they follow the take.
  eq_design(g_master_settings, chain_rate);
  // The stages still hold the signal history of the previous take, which would otherwise sound at
  // the start of this one.
  eq_state_reset();
  loudness_meter_init(chain_rate);
  character_init(chain_rate);
  output_live_init(chain_rate);
  stereo_live_reset();
  word_store(t.position, 0);
  return 1;
}

// Fills `frames` with `count` stereo frames from `position` and processes them in place. Positions
// before the start or past the end read as silence but still run through the chain, so its tails
// can ring out. Returns the new ring total.
uint32_t master_chain_process(int32_t* frames, int32_t position, int count) {
  MasterTake& t = g_master_take;
  const uint32_t total = word_load(t.frames);
  for (int i = 0; i < count; ++i) {
    const int64_t at = int64_t(position) + i;
    if (t.samples != nullptr && at >= 0 && at < int64_t(total)) {
      frames[2 * i] = t.samples[2 * at];
      frames[2 * i + 1] = t.samples[2 * at + 1];
    } else {
      frames[2 * i] = 0;
      frames[2 * i + 1] = 0;
    }
  }
  // The compare switch bypasses EQ and Character only; the output stage and the loudness meter run
  // either way.
  if (word_load(g_master_compare) == 0) {
    eq_process(frames, count);
    character_process(frames, count);
  }
  output_live_process(frames, count);
  loudness_meter_process(frames, count);
  const uint32_t ring = t.ring_total;
  uint32_t pl = t.block_peak_left, pr = t.block_peak_right;
  for (int i = 0; i < count; ++i) {
    const int32_t l = frames[2 * i], r = frames[2 * i + 1];
    // The total counts up without being reset here, and the mask turns it into a slot. That needs
    // a ring length that is a power of two, which also keeps the slots in sequence when the 32-bit
    // total wraps.
    const uint32_t at = (ring + uint32_t(i)) & (kMasterRing - 1);
    t.mid_ring[at] = (l + r) >> 1;
    t.side_ring[at] = (l - r) >> 1;
    const uint32_t al = l < 0 ? uint32_t(-int64_t(l)) : uint32_t(l);
    const uint32_t ar = r < 0 ? uint32_t(-int64_t(r)) : uint32_t(r);
    pl = al > pl ? al : pl;
    pr = ar > pr ? ar : pr;
  }
  t.block_peak_left = pl;
  t.block_peak_right = pr;
  // Published with release order after the samples are written, so a reader that acquires the new
  // total also sees the ring contents it covers.
  word_store_release(t.ring_total, ring + uint32_t(count));
  return ring + uint32_t(count);
}

void master_playback_fill(int16_t* out, int32_t frames) {
  MasterTake& t = g_master_take;
  // master_chain_process only raises these, so clearing them here makes them the peaks over all
  // pieces of this call.
  t.block_peak_left = 0;
  t.block_peak_right = 0;
  // Taken and cleared in one step, so a request made meanwhile is not lost.
  const int32_t seek = std::atomic_ref<int32_t>(t.seek_request).exchange(-1, std::memory_order_acq_rel);
  if (seek != -1) word_store(t.position, seek);
  const int32_t position = word_load(t.position);
  // Without a take the chain's filters and limiter may still hold the last
  // one's tail: the feed is silent instead.
  const bool take = t.samples != nullptr;
  // This loop counts single samples and runs only without a take; the next one counts frames and
  // runs only with one.
  for (int32_t done = 0; !take && done < 2 * frames; ++done) out[done] = 0;
  for (int32_t done = 0; take && done < frames;) {
    const int n = frames - done < kMasterPiece ? int(frames - done) : kMasterPiece;
    master_chain_process(t.work, position + done, n);
    for (int i = 0; i < 2 * n; ++i) {
      // Adding half a step rounds to nearest: 127 gives 0 and 128 gives 1. The clamp is needed
      // even for legal input, as 8388607 rounds to 32768.
      const int32_t y = (t.work[i] + 128) >> 8;
      out[2 * done + i] = int16_t(y < -32768 ? -32768 : (y > 32767 ? 32767 : y));
    }
    done += n;
  }
  // Moves on without a take and past its end as well; stopping there is left to others.
  word_store(t.position, position + frames);
  // These two are only raised here, so a short peak stays until it is reset elsewhere. The
  // transport's peaks are replaced at every call and capped to the 16-bit range.
  if (t.block_peak_left > word_load(t.peak_left)) word_store(t.peak_left, t.block_peak_left);
  if (t.block_peak_right > word_load(t.peak_right)) word_store(t.peak_right, t.block_peak_right);
  const uint32_t pl = t.block_peak_left >> 8, pr = t.block_peak_right >> 8;
  word_store(g_transport.peak_left, int32_t(pl < 32767 ? pl : 32767));
  word_store(g_transport.peak_right, int32_t(pr < 32767 ? pr : 32767));
}

PreviewTakeInfo preview_take_info() {
  const MasterTake& t = g_master_take;
  return PreviewTakeInfo{word_load(t.preview_source), word_load(t.frames), word_load(t.rate), word_load(t.position)};
}
