// Sound files: reading WAV, AIFF and AIFC into an AudioSample, writing the
// 16-bit 48 kHz WAV copies kept in the project drawer, and the mm:ss.mmm text.
//
// The reader takes the whole file into memory, walks its chunks with 64-bit
// offsets, checks every field it uses against the bytes actually present and
// validates the format before any arithmetic on it. Samples are then fetched
// as signed 16-bit (floats decoded from their bits), converted to 48 kHz by
// 16.16 linear interpolation in one pass, summarised as a min/max overview
// per 256 frames and given a tempo estimate.
//
// Sections: sample fetch; error text; WAV chunks; AIFF chunks; conversion;
// loading; freeing; writing; time text.
#include "project/sound_file.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_features.h"
#include "core/limits.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "project/tempo_detect.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr int64_t kMinFileBytes = 13;                      // below: not even a header
constexpr int64_t kMaxFileBytes = (int64_t{1} << 32) - 1;  // RIFF and FORM sizes are 32-bit
constexpr int64_t kMinFormBytes = 20;                      // form header plus one chunk header
constexpr int64_t kFormHeader = 12;                        // "RIFF"/"FORM", size, form type
constexpr int64_t kChunkHeader = 8;                        // identifier and size
constexpr int64_t kWavFmtBytes = 16;                       // PCMWAVEFORMAT
constexpr int64_t kWavExtensibleBytes = 26;                // up to the sub-format's code
constexpr uint32_t kWavPcm = 1;
constexpr uint32_t kWavFloat = 3;
constexpr uint32_t kWavExtensible = 0xFFFE;
constexpr int64_t kAiffCommBytes = 18;                     // channels .. 80-bit rate
constexpr int64_t kAifcCommBytes = 22;                     // plus the compression type
constexpr int64_t kSsndHeader = 8;                         // offset and block size words
constexpr int32_t kExtendedBias = 16383;                   // 80-bit exponent bias
constexpr int32_t kMantissaTopBits = 32;                   // bits of the mantissa we read
constexpr int64_t kMinChannels = 1;
constexpr int64_t kMaxChannels = 16;
constexpr int64_t kMinRate = 4000;
constexpr int64_t kMaxRate = 384000;
constexpr int64_t kOutRate = lim::kFrameRate;
constexpr int32_t kFracBits = 16;  // the resampler's 16.16 position
constexpr int64_t kFracMask = (int64_t{1} << kFracBits) - 1;
constexpr int64_t kOverviewBlock = 256;  // frames per min/max pair
constexpr int64_t kPadSamples = 2;       // after the data, for readers that look one frame ahead
constexpr int64_t kWavHeaderBytes = 44;
constexpr int64_t kWriteChunkSamples = 32768;  // one 64 KB buffer of 16-bit samples

// ---- sample fetch ----

constexpr int32_t kF32ExpMax = 0xFF;       // infinity and NaN
constexpr int32_t kF32Bias = 127;
constexpr int32_t kF32MantBits = 23;
constexpr int32_t kF32TinyExp = kF32Bias - kF32MantBits;  // below 2^-23 gives 0
constexpr int32_t kF64ExpMax = 0x7FF;
constexpr int32_t kF64Bias = 1023;
constexpr int32_t kF64MantBits = 52;
constexpr int32_t kOutScaleBits = 15;  // x times 32768

// An IEEE binary32 sample as x times 32768, truncated toward zero, full
// scale at and beyond +-1.0. NaN carries no level and gives silence.
int16_t f32_to_s16(uint32_t bits) {
  const bool negative = (bits >> 31) != 0;
  const int32_t exp = static_cast<int32_t>((bits >> kF32MantBits) & kF32ExpMax);
  const uint32_t mant = bits & ((1u << kF32MantBits) - 1);
  if (exp == kF32ExpMax && mant != 0) return 0;
  if (exp >= kF32Bias) return negative ? -32768 : 32767;
  if (exp < kF32TinyExp) return 0;
  // value x 32768 = (1.mant) x 2^(exp - bias + 15) = M x 2^(exp - bias + 15 - 23)
  const uint32_t m = mant | (1u << kF32MantBits);
  const int32_t shift = kF32Bias + kF32MantBits - kOutScaleBits - exp;  // 9..31
  const int32_t v = static_cast<int32_t>(m >> shift);
  return static_cast<int16_t>(negative ? -v : v);
}

// An IEEE binary64 sample is first cut to binary32: its mantissa truncated,
// magnitudes beyond the 32-bit range at full scale, tiny ones 0.
int16_t f64_to_s16(uint64_t bits) {
  const uint32_t sign = static_cast<uint32_t>(bits >> 63);
  const int32_t exp = static_cast<int32_t>((bits >> kF64MantBits) & kF64ExpMax);
  const uint64_t mant = bits & ((uint64_t{1} << kF64MantBits) - 1);
  if (exp == kF64ExpMax && mant != 0) return 0;
  if (exp >= kF64Bias) return sign ? -32768 : 32767;
  const int32_t exp32 = exp - kF64Bias + kF32Bias;
  if (exp32 < kF32TinyExp) return 0;
  const uint32_t bits32 = (sign << 31) | (static_cast<uint32_t>(exp32) << kF32MantBits) |
                          static_cast<uint32_t>(mant >> (kF64MantBits - kF32MantBits));
  return f32_to_s16(bits32);
}

inline uint32_t le16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
inline uint32_t be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
inline uint32_t le32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint64_t le64(const uint8_t* p) { return le32(p) | (uint64_t{le32(p + 4)} << 32); }
inline uint64_t be64(const uint8_t* p) { return (uint64_t{be32(p)} << 32) | be32(p + 4); }

template <SampleEncoding E>
constexpr int32_t encoding_bytes() {
  switch (E) {
    case kSampleU8:
    case kSampleS8: return 1;
    case kSampleS16LE:
    case kSampleS16BE: return 2;
    case kSampleS24LE:
    case kSampleS24BE: return 3;
    case kSampleS32LE:
    case kSampleS32BE:
    case kSampleF32LE:
    case kSampleF32BE: return 4;
    case kSampleF64LE:
    case kSampleF64BE: return 8;
  }
  return 1;
}

// Integers keep their top 16 bits; the lower bits are dropped.
template <SampleEncoding E>
inline int16_t fetch(const uint8_t* p) {
  // 8-bit: re-centred around 128 (WAV only) and scaled by 256 to 16 bits.
  if constexpr (E == kSampleU8) return static_cast<int16_t>((p[0] - 128) * 256);
  if constexpr (E == kSampleS8) return static_cast<int16_t>(static_cast<int8_t>(p[0]) * 256);
  if constexpr (E == kSampleS16LE) return static_cast<int16_t>(le16(p));
  if constexpr (E == kSampleS16BE) return static_cast<int16_t>(be16(p));
  if constexpr (E == kSampleS24LE) return static_cast<int16_t>(le16(p + 1));
  if constexpr (E == kSampleS24BE) return static_cast<int16_t>(be16(p));
  if constexpr (E == kSampleS32LE) return static_cast<int16_t>(le16(p + 2));
  if constexpr (E == kSampleS32BE) return static_cast<int16_t>(be16(p));
  if constexpr (E == kSampleF32LE) return f32_to_s16(le32(p));
  if constexpr (E == kSampleF32BE) return f32_to_s16(be32(p));
  if constexpr (E == kSampleF64LE) return f64_to_s16(le64(p));
  if constexpr (E == kSampleF64BE) return f64_to_s16(be64(p));
  return 0;
}

// Calls body.template operator()<E>() with the encoding as a constant, so
// that the conversion loop is built once per layout.
template <typename Body>
void dispatch(SampleEncoding e, Body&& body) {
  switch (e) {
    case kSampleU8: body.template operator()<kSampleU8>(); break;
    case kSampleS8: body.template operator()<kSampleS8>(); break;
    case kSampleS16LE: body.template operator()<kSampleS16LE>(); break;
    case kSampleS16BE: body.template operator()<kSampleS16BE>(); break;
    case kSampleS24LE: body.template operator()<kSampleS24LE>(); break;
    case kSampleS24BE: body.template operator()<kSampleS24BE>(); break;
    case kSampleS32LE: body.template operator()<kSampleS32LE>(); break;
    case kSampleS32BE: body.template operator()<kSampleS32BE>(); break;
    case kSampleF32LE: body.template operator()<kSampleF32LE>(); break;
    case kSampleF32BE: body.template operator()<kSampleF32BE>(); break;
    case kSampleF64LE: body.template operator()<kSampleF64LE>(); break;
    case kSampleF64BE: body.template operator()<kSampleF64BE>(); break;
  }
}

// ---- error text ----

__attribute__((format(printf, 3, 4))) void set_error(char* error, size_t size, const char* fmt,
                                                      ...) {
  if (error == nullptr || size == 0) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(error, size, fmt, ap);
  va_end(ap);
}

constexpr const char* kCannotRead = "cannot read file";
constexpr const char* kNeither = "neither WAV nor AIFF";
constexpr const char* kIncompleteWav = "incomplete WAV file";
constexpr const char* kIncompleteAiff = "incomplete AIFF file";
constexpr const char* kNoMemory = "not enough memory";

// What the chunk walk found: the raw fields (for the refusal text) and, when
// the layout is one we read, its encoding.
struct SourceFormat {
  int64_t channels = 0;
  uint32_t rate = 0;
  int64_t bits = 0;
  bool layout_ok = false;
  SampleEncoding encoding = kSampleS16LE;
  int64_t data_offset = 0;
  int64_t data_bytes = 0;
};

inline bool id_is(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// A chunk walk sees the first `avail` bytes of a file of `size` bytes; it
// asks for more when a field it must read lies beyond them.
enum Walk { kWalkFound, kWalkRefused, kWalkMore };

// ---- WAV chunks ----

bool wav_encoding(uint32_t code, uint32_t bits, SampleEncoding* out) {
  if (code == kWavPcm) {
    switch (bits) {
      case 8: *out = kSampleU8; return true;
      case 16: *out = kSampleS16LE; return true;
      case 24: *out = kSampleS24LE; return true;
      case 32: *out = kSampleS32LE; return true;
      default: return false;
    }
  }
  switch (bits) {
    case 32: *out = kSampleF32LE; return true;
    case 64: *out = kSampleF64LE; return true;
    default: return false;
  }
}

Walk walk_wav(const uint8_t* b, int64_t avail, int64_t size, SourceFormat* f, char* error,
              size_t error_size) {
  bool have_fmt = false;
  uint32_t code = 0;
  int64_t pos = kFormHeader;
  while (pos + kChunkHeader <= size) {
    if (pos + kChunkHeader > avail) return kWalkMore;
    const uint8_t* h = b + pos;
    const int64_t len = le32(h + 4);
    const int64_t data = pos + kChunkHeader;
    if (id_is(h, "fmt ")) {
      // The format fields must all be in the file.
      if (len < kWavFmtBytes || data + len > size) break;
      if (data + (len < kWavExtensibleBytes ? len : kWavExtensibleBytes) > avail) return kWalkMore;
      // Fields of the format chunk at their offsets.
      const uint8_t* d = b + data;
      code = le16(d);
      f->channels = le16(d + 2);
      f->rate = le32(d + 4);
      f->bits = le16(d + 14);
      if (code == kWavExtensible) {
        if (len < kWavExtensibleBytes) {
          set_error(error, error_size, "compressed WAV not supported (format %u)", kWavExtensible);
          return kWalkRefused;
        }
        code = le16(d + 24);  // the first word of the sub-format
      }
      if (code != kWavPcm && code != kWavFloat) {
        set_error(error, error_size, "compressed WAV not supported (format %u)", code);
        return kWalkRefused;
      }
      have_fmt = true;
    } else if (id_is(h, "data") && have_fmt) {
      f->data_offset = data;
      f->data_bytes = len < size - data ? len : size - data;
      f->layout_ok = wav_encoding(code, static_cast<uint32_t>(f->bits), &f->encoding);
      return kWalkFound;
    }
    pos = data + len + (len & 1);
  }
  set_error(error, error_size, "%s", kIncompleteWav);
  return kWalkRefused;
}

// ---- AIFF chunks ----

// The rate of an 80-bit extended number: the top 32 bits of the mantissa
// shifted down to the units place, rounded to nearest.
uint32_t extended_rate(const uint8_t* p) {
  const int32_t exponent = static_cast<int32_t>(be16(p) & 0x7FFF);  // the 15 bits after the sign
  const uint64_t mantissa = be32(p + 2);
  const int32_t shift = kExtendedBias + kMantissaTopBits - 1 - exponent;  // 16414 - exponent
  if (shift >= kMantissaTopBits) return 0;  // less than 1 Hz
  if (shift == 0) return static_cast<uint32_t>(mantissa);
  if (shift < 0) return UINT32_MAX;  // 2^32 Hz or more: no rate we accept
  return static_cast<uint32_t>((mantissa + (uint64_t{1} << (shift - 1))) >> shift);
}

enum AifcKind { kAifcNone, kAifcSowt, kAifcFloat32, kAifcFloat64 };

bool aiff_encoding(AifcKind kind, int64_t bits, SampleEncoding* out) {
  if (bits <= 0) return false;
  const int64_t bytes = (bits + 7) / 8;  // 12-bit samples sit in 16-bit containers
  switch (kind) {
    case kAifcNone:
    case kAifcSowt: {
      const bool little = kind == kAifcSowt;
      switch (bytes) {
        case 1: *out = kSampleS8; return true;
        case 2: *out = little ? kSampleS16LE : kSampleS16BE; return true;
        case 3: *out = little ? kSampleS24LE : kSampleS24BE; return true;
        case 4: *out = little ? kSampleS32LE : kSampleS32BE; return true;
        default: return false;
      }
    }
    case kAifcFloat32:
      *out = kSampleF32BE;
      return bits == 32;
    case kAifcFloat64:
      *out = kSampleF64BE;
      return bits == 64;
  }
  return false;
}

Walk walk_aiff(const uint8_t* b, int64_t avail, int64_t size, bool aifc, SourceFormat* f,
               char* error, size_t error_size) {
  bool have_comm = false;
  AifcKind kind = kAifcNone;
  int64_t pos = kFormHeader;
  while (pos + kChunkHeader <= size) {
    if (pos + kChunkHeader > avail) return kWalkMore;
    const uint8_t* h = b + pos;
    const int64_t len = be32(h + 4);
    const int64_t data = pos + kChunkHeader;
    if (id_is(h, "COMM")) {
      if (len < kAiffCommBytes || data + len > size) break;
      if (data + (len < kAifcCommBytes ? len : kAifcCommBytes) > avail) return kWalkMore;
      // Fields of the common chunk at their offsets; the frame count at +2
      // is not used, the sound data tells.
      const uint8_t* d = b + data;
      f->channels = static_cast<int16_t>(be16(d));
      f->bits = static_cast<int16_t>(be16(d + 6));
      f->rate = extended_rate(d + 8);
      kind = kAifcNone;
      if (aifc && len >= kAifcCommBytes) {
        const uint8_t* c = d + kAiffCommBytes;
        if (id_is(c, "NONE")) {
          kind = kAifcNone;
        } else if (id_is(c, "sowt")) {
          kind = kAifcSowt;
        } else if (id_is(c, "fl32") || id_is(c, "FL32")) {
          kind = kAifcFloat32;
        } else if (id_is(c, "fl64") || id_is(c, "FL64")) {
          kind = kAifcFloat64;
        } else {
          set_error(error, error_size, "compressed AIFC not supported");
          return kWalkRefused;
        }
      }
      have_comm = true;
    } else if (id_is(h, "SSND") && have_comm) {
      if (data + kSsndHeader > size) break;
      if (data + kSsndHeader > avail) return kWalkMore;
      const int64_t offset = be32(b + data);
      if (len < offset + kSsndHeader) break;
      const int64_t start = data + kSsndHeader + offset;
      if (start > size) break;
      const int64_t claimed = len - kSsndHeader - offset;
      f->data_offset = start;
      f->data_bytes = claimed < size - start ? claimed : size - start;
      f->layout_ok = aiff_encoding(kind, f->bits, &f->encoding);
      return kWalkFound;
    }
    pos = data + len + (len & 1);
  }
  set_error(error, error_size, "%s", kIncompleteAiff);
  return kWalkRefused;
}

// ---- sample source ----

// The bytes of a sound: those already in memory (a whole image, or the first
// read of a file) and, for a file, the rest read as the conversion comes to
// them, in large reads straight into where they are used.
struct SampleSource {
  const uint8_t* mem = nullptr;  // bytes [0, mem_len) of the file
  int64_t mem_len = 0;
  dos::File* file = nullptr;  // null for an image
  int64_t file_pos = 0;       // where the file stands
};

// Bytes [pos, pos + n) into `to`. False when the file cannot give them all.
bool source_fill(SampleSource& s, int64_t pos, int64_t n, uint8_t* to) {
  if (pos < s.mem_len) {
    const int64_t k = n < s.mem_len - pos ? n : s.mem_len - pos;
    std::memcpy(to, s.mem + pos, static_cast<size_t>(k));
    pos += k;
    to += k;
    n -= k;
  }
  if (n == 0) return true;
  if (s.file == nullptr) return false;
  if (pos != s.file_pos && dos::seek(s.file, pos, dos::OFFSET_BEGINNING) != pos) return false;
  s.file_pos = pos;
  if (dos::read(s.file, to, n) != n) return false;
  s.file_pos += n;
  return true;
}

// Bytes [pos, pos + n) where they lie in memory, else read into `scratch`;
// null when the file cannot give them.
const uint8_t* source_view(SampleSource& s, int64_t pos, int64_t n, uint8_t* scratch) {
  if (pos + n <= s.mem_len) return s.mem + pos;
  return source_fill(s, pos, n, scratch) ? scratch : nullptr;
}

// ---- conversion ----
//
// The source is converted piece by piece, each piece small enough to stay in
// the cache while it is fetched, resampled and summarised into the overview;
// 16-bit 48 kHz sources of one or two channels are read straight into the
// sample's data.

constexpr int64_t kHeadBytes = int64_t{1} << 16;   // first read: the chunk headers of ordinary files
constexpr int64_t kPieceBytes = int64_t{1} << 18;  // source bytes per converted piece
constexpr int64_t kDirectBytes = int64_t{1} << 17; // bytes per read into the sample's data

// Smallest and largest of n samples.
void min_max(const int16_t* p, int64_t n, int32_t* lo_out, int32_t* hi_out) {
  int32_t lo = INT16_MAX;
  int32_t hi = INT16_MIN;
  for (int64_t i = 0; i < n; ++i) {
    lo = p[i] < lo ? p[i] : lo;
    hi = p[i] > hi ? p[i] : hi;
  }
  *lo_out = lo;
  *hi_out = hi;
}

#if defined(__x86_64__)

bool g_allow_wide = cpu_has_avx2();

inline void lanes_min_max(__m128i lo, __m128i hi, int32_t* lo_out, int32_t* hi_out) {
  lo = _mm_min_epi16(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
  hi = _mm_max_epi16(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
  lo = _mm_min_epi16(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
  hi = _mm_max_epi16(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
  lo = _mm_min_epi16(lo, _mm_shufflelo_epi16(lo, _MM_SHUFFLE(2, 3, 0, 1)));
  hi = _mm_max_epi16(hi, _mm_shufflelo_epi16(hi, _MM_SHUFFLE(2, 3, 0, 1)));
  *lo_out = static_cast<int16_t>(_mm_cvtsi128_si32(lo));
  *hi_out = static_cast<int16_t>(_mm_cvtsi128_si32(hi));
}

// A whole overview block: 256 or 512 samples, whole vectors.
__attribute__((target("avx2"))) void block_min_max_avx2(const int16_t* p, int64_t n, int32_t* lo,
                                                        int32_t* hi) {
  __m256i lo0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i lo1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
  __m256i hi0 = lo0;
  __m256i hi1 = lo1;
  for (int64_t i = 32; i < n; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 16));
    lo0 = _mm256_min_epi16(lo0, a);
    hi0 = _mm256_max_epi16(hi0, a);
    lo1 = _mm256_min_epi16(lo1, b);
    hi1 = _mm256_max_epi16(hi1, b);
  }
  lo0 = _mm256_min_epi16(lo0, lo1);
  hi0 = _mm256_max_epi16(hi0, hi1);
  lanes_min_max(_mm_min_epi16(_mm256_castsi256_si128(lo0), _mm256_extracti128_si256(lo0, 1)),
                _mm_max_epi16(_mm256_castsi256_si128(hi0), _mm256_extracti128_si256(hi0, 1)), lo, hi);
}

void block_min_max(const int16_t* p, int64_t n, int32_t* lo, int32_t* hi) {
  if (g_allow_wide) block_min_max_avx2(p, n, lo, hi);
  else min_max(p, n, lo, hi);
}

#else

bool g_allow_wide = false;

void block_min_max(const int16_t* p, int64_t n, int32_t* lo, int32_t* hi) { min_max(p, n, lo, hi); }

#endif

// The overview pairs of the blocks that now lie wholly in the converted
// frames (every block, the short last one too, once all are converted), and
// the tempo envelope of those frames, while they are in the cache.
struct Summary {
  int64_t next = 0;  // first block without its pair
  TempoScan* tempo;
  void upto(AudioSample* s, int64_t frames_done) {
    tempo_scan_upto(tempo, s->data, frames_done);
    const int64_t ch = s->channels;
    const int64_t end = frames_done >= s->frames ? s->overview_count : frames_done / kOverviewBlock;
    for (; next < end; ++next) {
      const int64_t first = next * kOverviewBlock;
      const int64_t last = first + kOverviewBlock < s->frames ? first + kOverviewBlock : s->frames;
      int32_t lo;
      int32_t hi;
      if (last - first == kOverviewBlock) block_min_max(s->data + first * ch, kOverviewBlock * ch, &lo, &hi);
      else min_max(s->data + first * ch, (last - first) * ch, &lo, &hi);
      s->overview[2 * next] = static_cast<int16_t>(lo);
      s->overview[2 * next + 1] = static_cast<int16_t>(hi);
    }
  }
};

#if defined(__x86_64__)

// 24 and 32-bit integers keep two of their bytes, which a byte shuffle picks
// for four samples in each 128-bit lane.
template <SampleEncoding E>
constexpr bool kShuffled = E == kSampleS24LE || E == kSampleS24BE || E == kSampleS32LE || E == kSampleS32BE;

__attribute__((target("avx2"))) inline __m256i load_two_lanes(const uint8_t* p, int64_t apart) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + apart)), 1);
}

// Sixteen samples at a time while the loads (four of 16 bytes, 4 x bytes
// per sample apart) stay within the n samples; the count converted.
template <SampleEncoding E>
__attribute__((target("avx2"))) int64_t fetch_shuffled(const uint8_t* src, int64_t n, int16_t* out) {
  constexpr int64_t bps = encoding_bytes<E>();
  constexpr bool little = E == kSampleS24LE || E == kSampleS32LE;
  // Low then high byte of the sample's top 16 bits, for samples 0..3.
  constexpr auto pick = [](int k, bool high) {
    return static_cast<char>(little ? k * bps + bps - (high ? 1 : 2) : k * bps + (high ? 0 : 1));
  };
  const __m128i lane = _mm_setr_epi8(pick(0, false), pick(0, true), pick(1, false), pick(1, true),
                                     pick(2, false), pick(2, true), pick(3, false), pick(3, true),
                                     -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i mask = _mm256_broadcastsi128_si256(lane);
  int64_t i = 0;
  for (; (i + 16) * bps + (16 - 4 * bps) <= n * bps; i += 16) {
    const uint8_t* p = src + i * bps;
    const __m256i x = _mm256_shuffle_epi8(load_two_lanes(p, 4 * bps), mask);            // 0..3 | 4..7
    const __m256i y = _mm256_shuffle_epi8(load_two_lanes(p + 8 * bps, 4 * bps), mask);  // 8..11 | 12..15
    const __m256i v = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(x, y), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
  }
  return i;
}

#endif

// Source frames as 16-bit samples of `out_channels`: every sample in order
// when the channel counts agree, else the first two of each frame.
template <SampleEncoding E>
void fetch_frames(const uint8_t* src, int64_t frames, int64_t src_channels, int16_t* out,
                  int32_t out_channels) {
  constexpr int64_t bps = encoding_bytes<E>();
  if (src_channels == out_channels) {
    const int64_t n = frames * out_channels;
    int64_t i = 0;
#if defined(__x86_64__)
    if constexpr (kShuffled<E>) {
      if (g_allow_wide) i = fetch_shuffled<E>(src, n, out);
    }
#endif
    for (; i < n; ++i) out[i] = fetch<E>(src + i * bps);
    return;
  }
  const int64_t frame_bytes = bps * src_channels;
  for (int64_t i = 0; i < frames; ++i) {
    out[2 * i] = fetch<E>(src + i * frame_bytes);
    out[2 * i + 1] = fetch<E>(src + i * frame_bytes + bps);
  }
}

struct Conversion {
  SampleSource* src;
  int64_t data_offset;
  int64_t frames;  // source frames
  int64_t src_channels;
  uint32_t rate;
  AudioSample* out;  // frames, channels, data and overview set
  uint8_t* scratch;  // one piece's bytes, for pieces read from the file
  int16_t* stage;    // the fetched frames of a piece and the one before it
  int64_t piece_frames;
  TempoScan* tempo;
};

// At 48 kHz every frame is fetched in place.
template <SampleEncoding E>
bool convert_copy(const Conversion& c) {
  AudioSample* s = c.out;
  const int64_t frame_bytes = encoding_bytes<E>() * c.src_channels;
  Summary summary{0, c.tempo};
  for (int64_t a = 0; a < c.frames; a += c.piece_frames) {
    const int64_t n = c.frames - a < c.piece_frames ? c.frames - a : c.piece_frames;
    const uint8_t* bytes = source_view(*c.src, c.data_offset + a * frame_bytes, n * frame_bytes, c.scratch);
    if (bytes == nullptr) return false;
    fetch_frames<E>(bytes, n, c.src_channels, s->data + a * s->channels, s->channels);
    summary.upto(s, a + n);
  }
  return true;
}

// Other rates: a 16.16 position steps through the source; each output sample
// lies between source frames n and n + 1 by the fraction, floored, and the
// next-to-last and last frames are held, not interpolated.

// `count` interpolated frames from stage positions rel, rel + step, ...
template <int32_t kChannels>
void interpolate_run(const int16_t* __restrict stage, int64_t rel, int64_t step, int64_t count,
                     int16_t* __restrict to) {
  for (int64_t j = 0; j < count; ++j, rel += step) {
    const int16_t* p = stage + (rel >> kFracBits) * kChannels;
    const int64_t frac = rel & kFracMask;
    for (int32_t ch = 0; ch < kChannels; ++ch) {
      const int64_t s0 = p[ch];
      const int64_t s1 = p[ch + kChannels];
      to[j * kChannels + ch] = static_cast<int16_t>(s0 + (((s1 - s0) * frac) >> kFracBits));
    }
  }
}

#if defined(__x86_64__)

// The same on eight frames at a time. The product of a difference (17 bits)
// and a fraction (16 bits) needs 33, so the fraction is halved: with
// f = 2h + l, floor(d f / 2^16) = floor((d h + l floor(d / 2)) / 2^15), whose
// terms fit 32 bits.
__attribute__((target("avx2"))) inline __m256i interpolate8(__m256i s0, __m256i s1, __m256i h,
                                                           __m256i odd) {
  const __m256i d = _mm256_sub_epi32(s1, s0);
  const __m256i t = _mm256_add_epi32(_mm256_mullo_epi32(d, h), _mm256_and_si256(_mm256_srai_epi32(d, 1), odd));
  return _mm256_add_epi32(s0, _mm256_srai_epi32(t, 15));
}

template <int32_t kChannels>
__attribute__((target("avx2"))) void interpolate_run_wide(const int16_t* __restrict stage, int64_t rel,
                                                          int64_t step, int64_t count,
                                                          int16_t* __restrict to) {
  constexpr int64_t kLanes = 8;
  // Positions of the eight frames from the frame of the first, which a
  // 32-bit lane holds: at most 65535 + 7 x 8 x 65536.
  const __m256i offsets = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                             _mm256_set1_epi32(static_cast<int32_t>(step)));
  const __m256i frac_mask = _mm256_set1_epi32(static_cast<int32_t>(kFracMask));
  const __m256i one = _mm256_set1_epi32(1);
  int64_t j = 0;
  for (; j + kLanes <= count; j += kLanes, rel += kLanes * step) {
    const int16_t* first = stage + (rel >> kFracBits) * kChannels;
    const __m256i p = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(rel & kFracMask)), offsets);
    const __m256i n = _mm256_srli_epi32(p, kFracBits);
    const __m256i frac = _mm256_and_si256(p, frac_mask);
    const __m256i h = _mm256_srli_epi32(frac, 1);
    const __m256i odd = _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_and_si256(frac, one));
    if constexpr (kChannels == 2) {
      // A stereo frame is one 32-bit word: left low, right high.
      const auto* words = reinterpret_cast<const int*>(first);
      const __m256i f0 = _mm256_i32gather_epi32(words, n, 4);
      const __m256i f1 = _mm256_i32gather_epi32(words + 1, n, 4);
      const __m256i left = interpolate8(_mm256_srai_epi32(_mm256_slli_epi32(f0, 16), 16),
                                        _mm256_srai_epi32(_mm256_slli_epi32(f1, 16), 16), h, odd);
      const __m256i right = interpolate8(_mm256_srai_epi32(f0, 16), _mm256_srai_epi32(f1, 16), h, odd);
      const __m256i both = _mm256_or_si256(_mm256_and_si256(left, _mm256_set1_epi32(0xFFFF)),
                                           _mm256_slli_epi32(right, 16));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + j * 2), both);
    } else {
      // A mono frame and the next as one 32-bit word.
      const __m256i f = _mm256_i32gather_epi32(reinterpret_cast<const int*>(first), n, 2);
      const __m256i v = interpolate8(_mm256_srai_epi32(_mm256_slli_epi32(f, 16), 16),
                                     _mm256_srai_epi32(f, 16), h, odd);
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(v, v), _MM_SHUFFLE(3, 1, 2, 0));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + j), _mm256_castsi256_si128(packed));
    }
  }
  interpolate_run<kChannels>(stage, rel, step, count - j, to + j * kChannels);
}

template <int32_t kChannels>
void interpolate(const int16_t* stage, int64_t rel, int64_t step, int64_t count, int16_t* to) {
  if (g_allow_wide) interpolate_run_wide<kChannels>(stage, rel, step, count, to);
  else interpolate_run<kChannels>(stage, rel, step, count, to);
}

#else

template <int32_t kChannels>
void interpolate(const int16_t* stage, int64_t rel, int64_t step, int64_t count, int16_t* to) {
  interpolate_run<kChannels>(stage, rel, step, count, to);
}

#endif

template <int32_t kChannels>
int64_t resample_piece(const int16_t* stage, int64_t base, int64_t piece_end, int64_t frames,
                       int64_t step, int64_t i, int64_t* pos_io, int16_t* out, int64_t out_frames) {
  int64_t pos = *pos_io;
  // Interpolating frames whose n + 1 is in the piece, counted beforehand:
  // n + 1 < bound while the position is below (bound - 1) << 16.
  const int64_t bound = piece_end < frames - 1 ? piece_end : frames - 1;
  const int64_t limit = (bound - 1) << kFracBits;
  for (;;) {
    int64_t count = pos < limit ? (limit - pos + step - 1) / step : 0;
    if (count > out_frames - i) count = out_frames - i;
    // The position from the stage's first frame; its fraction is the same.
    interpolate<kChannels>(stage, pos - (base << kFracBits), step, count, out + i * kChannels);
    pos += count * step;
    i += count;
    if (i >= out_frames) break;
    int64_t n = pos >> kFracBits;
    if (n > frames - 1) n = frames - 1;  // cannot happen with the truncated length; kept safe
    const bool interpolate = n + 1 < frames - 1;
    if ((interpolate ? n + 1 : n) >= piece_end) break;  // needs the next piece
    const int16_t* p = stage + (n - base) * kChannels;
    for (int32_t ch = 0; ch < kChannels; ++ch) {
      int64_t v = p[ch];
      if (interpolate) v += ((p[ch + kChannels] - v) * (pos & kFracMask)) >> kFracBits;
      out[i * kChannels + ch] = static_cast<int16_t>(v);
    }
    ++i;
    pos += step;
  }
  *pos_io = pos;
  return i;
}

template <SampleEncoding E>
bool convert_resampled(const Conversion& c) {
  AudioSample* s = c.out;
  const int32_t och = s->channels;
  const int64_t frame_bytes = encoding_bytes<E>() * c.src_channels;
  const int64_t step = static_cast<int64_t>(c.rate) * (int64_t{1} << kFracBits) / kOutRate;
  int64_t done = 0;
  int64_t pos = 0;
  Summary summary{0, c.tempo};
  for (int64_t a = 0; a < c.frames; a += c.piece_frames) {
    const int64_t n = c.frames - a < c.piece_frames ? c.frames - a : c.piece_frames;
    const uint8_t* bytes = source_view(*c.src, c.data_offset + a * frame_bytes, n * frame_bytes, c.scratch);
    if (bytes == nullptr) return false;
    // Stage frame j holds source frame a - 1 + j; frame 0 is carried over.
    fetch_frames<E>(bytes, n, c.src_channels, c.stage + och, och);
    done = och == 1 ? resample_piece<1>(c.stage, a - 1, a + n, c.frames, step, done, &pos, s->data, s->frames)
                    : resample_piece<2>(c.stage, a - 1, a + n, c.frames, step, done, &pos, s->data, s->frames);
    summary.upto(s, done);
    std::memcpy(c.stage, c.stage + n * och, static_cast<size_t>(och) * sizeof(int16_t));
  }
  return done == s->frames;
}

// Reads straight into the sample's data.
bool convert_direct(const Conversion& c) {
  AudioSample* s = c.out;
  const int64_t bytes = static_cast<int64_t>(s->frames) * s->channels * 2;
  const int64_t frame_bytes = int64_t{2} * s->channels;
  const int64_t piece = kDirectBytes / frame_bytes * frame_bytes;
  auto* to = reinterpret_cast<uint8_t*>(s->data);
  Summary summary{0, c.tempo};
  for (int64_t done = 0; done < bytes; done += piece) {
    const int64_t n = bytes - done < piece ? bytes - done : piece;
    if (!source_fill(*c.src, c.data_offset + done, n, to + done)) return false;
    summary.upto(s, (done + n) / frame_bytes);
  }
  return true;
}

// 16-bit little-endian at 48 kHz with the sample's own channel count is
// already the sample's layout.
bool is_direct(SampleEncoding e, uint32_t rate, int64_t src_channels, int32_t out_channels) {
  return e == kSampleS16LE && rate == kOutRate && src_channels == out_channels &&
         std::endian::native == std::endian::little;
}

bool convert(const Conversion& c, SampleEncoding e) {
  if (is_direct(e, c.rate, c.src_channels, c.out->channels)) return convert_direct(c);
  bool ok = false;
  dispatch(e, [&]<SampleEncoding E>() {
    ok = c.rate == kOutRate ? convert_copy<E>(c) : convert_resampled<E>(c);
  });
  return ok;
}

// ---- loading ----

// The header checks and the chunk walk over the bytes in memory.
Walk read_format(const uint8_t* b, int64_t avail, int64_t size, SourceFormat* f, char* error,
                 size_t error_size) {
  const bool riff = id_is(b, "RIFF") && id_is(b + 8, "WAVE");
  const bool form = id_is(b, "FORM") && (id_is(b + 8, "AIFF") || id_is(b + 8, "AIFC"));
  if (!riff && !form) {
    set_error(error, error_size, "%s", kNeither);
    return kWalkRefused;
  }
  if (size < kMinFormBytes) {
    set_error(error, error_size, "%s", riff ? kIncompleteWav : kIncompleteAiff);
    return kWalkRefused;
  }
  return riff ? walk_wav(b, avail, size, f, error, error_size)
              : walk_aiff(b, avail, size, id_is(b + 8, "AIFC"), f, error, error_size);
}

void free_buffer(uint8_t*& p) {
  std::free(p);
  p = nullptr;
}

// Validates the format, allocates the sample and converts the source into
// it with its overview and tempo estimate.
AudioSample* convert_source(SampleSource& src, const SourceFormat& f, char* error,
                            size_t error_size) {
  bool ok = f.layout_ok && f.channels >= kMinChannels && f.channels <= kMaxChannels &&
            f.rate >= kMinRate && f.rate <= kMaxRate;
  int64_t frames = 0;
  int64_t out_frames = 0;
  if (ok) {
    frames = f.data_bytes / (sample_encoding_bytes(f.encoding) * f.channels);
    out_frames = frames * kOutRate / f.rate;
    // A source too short to give one frame at 48 kHz would be saved as an
    // empty copy that no longer loads.
    ok = frames > 0 && out_frames > 0;
  }
  if (!ok) {
    set_error(error, error_size, "unsupported format (%ld channels, %lu Hz, %ld bits)",
              static_cast<long>(f.channels), static_cast<unsigned long>(f.rate),
              static_cast<long>(f.bits));
    return nullptr;
  }
  if (out_frames > INT32_MAX) {
    set_error(error, error_size, "%s", kNoMemory);
    return nullptr;
  }

  const int32_t out_channels = f.channels == 1 ? 1 : 2;
  const int64_t samples = out_channels * out_frames + kPadSamples;
  const int64_t overview_count = (out_frames + kOverviewBlock - 1) / kOverviewBlock;
  const int64_t frame_bytes = sample_encoding_bytes(f.encoding) * f.channels;
  const int64_t piece_frames = frames < kPieceBytes / frame_bytes ? frames : kPieceBytes / frame_bytes;
  // Pieces are read into the scratch unless they go straight into the data
  // or lie in memory; the stage holds the fetched frames of one piece after
  // the frame carried over from the last.
  const bool direct = is_direct(f.encoding, f.rate, f.channels, out_channels);
  const int64_t scratch_bytes =
      src.file != nullptr && !direct ? (piece_frames * frame_bytes + 15) / 16 * 16 : 0;  // the stage aligned
  const int64_t stage_bytes = f.rate != kOutRate ? (piece_frames + 1) * out_channels * 2 : 0;
  auto* s = static_cast<AudioSample*>(std::calloc(1, sizeof(AudioSample)));
  auto* work = scratch_bytes + stage_bytes > 0
                   ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(scratch_bytes + stage_bytes)))
                   : nullptr;
  if (s != nullptr) {
    s->data = static_cast<int16_t*>(std::malloc(static_cast<size_t>(samples) * sizeof(int16_t)));
    exec::advise_large_buffer(s->data, static_cast<size_t>(samples) * sizeof(int16_t));
    s->overview = static_cast<int16_t*>(
        std::malloc(static_cast<size_t>(overview_count) * 2 * sizeof(int16_t)));
  }
  if (s == nullptr || s->data == nullptr || s->overview == nullptr ||
      (work == nullptr && scratch_bytes + stage_bytes > 0)) {
    audio_sample_free(s);
    free_buffer(work);
    set_error(error, error_size, "%s", kNoMemory);
    return nullptr;
  }
  s->frames = static_cast<int32_t>(out_frames);
  s->channels = out_channels;
  s->overview_count = static_cast<int32_t>(overview_count);

  TempoScan tempo;
  tempo_scan_begin(&tempo, out_frames, out_channels);
  const Conversion c{&src, f.data_offset, frames, f.channels, f.rate, s, work,
                     reinterpret_cast<int16_t*>(work + scratch_bytes), piece_frames, &tempo};
  const bool converted = convert(c, f.encoding);
  free_buffer(work);
  s->tempo = tempo_scan_end(&tempo);
  if (!converted) {
    audio_sample_free(s);
    set_error(error, error_size, "%s", kCannotRead);
    return nullptr;
  }
  s->data[samples - 2] = 0;
  s->data[samples - 1] = 0;
  return s;
}

AudioSample* load_image(const uint8_t* b, int64_t size, char* error, size_t error_size) {
  if (b == nullptr || size < kMinFileBytes || size > kMaxFileBytes) {
    set_error(error, error_size, "%s", kCannotRead);
    return nullptr;
  }
  SourceFormat f;
  if (read_format(b, size, size, &f, error, error_size) != kWalkFound) return nullptr;
  SampleSource src{b, size, nullptr, 0};
  return convert_source(src, f, error, error_size);
}

// The file's first bytes decide its format; its samples then follow in large
// reads. A file whose chunk headers lie beyond the first read is read whole.
AudioSample* load_file(dos::File* file, int64_t size, char* error, size_t error_size) {
  const int64_t head_len = size < kHeadBytes ? size : kHeadBytes;
  auto* head = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(head_len)));
  if (head == nullptr || dos::read(file, head, head_len) != head_len) {
    free_buffer(head);
    set_error(error, error_size, "%s", kCannotRead);
    return nullptr;
  }
  SourceFormat f;
  const Walk walk = read_format(head, head_len, size, &f, error, error_size);
  if (walk == kWalkFound) {
    SampleSource src{head, head_len, file, head_len};
    AudioSample* s = convert_source(src, f, error, error_size);
    free_buffer(head);
    return s;
  }
  if (walk == kWalkRefused) {
    free_buffer(head);
    return nullptr;
  }
  auto* whole = static_cast<uint8_t*>(std::realloc(head, static_cast<size_t>(size)));
  if (whole == nullptr) free_buffer(head);
  if (whole == nullptr || dos::read(file, whole + head_len, size - head_len) != size - head_len) {
    std::free(whole);
    set_error(error, error_size, "%s", kCannotRead);
    return nullptr;
  }
  AudioSample* s = load_image(whole, size, error, error_size);
  std::free(whole);
  return s;
}

}  // namespace

int32_t sample_encoding_bytes(SampleEncoding e) {
  int32_t n = 1;
  dispatch(e, [&n]<SampleEncoding E>() { n = encoding_bytes<E>(); });
  return n;
}

int16_t sound_sample_fetch(const uint8_t* bytes, SampleEncoding e) {
  int16_t v = 0;
  dispatch(e, [&v, bytes]<SampleEncoding E>() { v = fetch<E>(bytes); });
  return v;
}

int32_t sound_file_allow_wide(int32_t on) {
  const int32_t was = g_allow_wide ? 1 : 0;
  g_allow_wide = on != 0 && cpu_has_avx2();
  return was;
}

AudioSample* sound_file_load_memory(const uint8_t* bytes, int64_t size, char* error,
                                    size_t error_size) {
  return load_image(bytes, size, error, error_size);
}

AudioSample* sound_file_load(const char* path, char* error, size_t error_size) {
  dos::File* file = path != nullptr ? dos::open(path, dos::MODE_OLDFILE) : nullptr;
  const int64_t size = file != nullptr ? dos::size(file) : -1;
  if (size < kMinFileBytes || size > kMaxFileBytes) {
    dos::close(file);
    set_error(error, error_size, "%s", kCannotRead);
    return nullptr;
  }
  AudioSample* s = load_file(file, size, error, error_size);
  dos::close(file);
  return s;
}

// ---- freeing ----

void (*audio_sample_free_hook)(AudioSample* sample) = nullptr;

void audio_sample_free(AudioSample* sample) {
  if (sample == nullptr) return;
  if (audio_sample_free_hook != nullptr) audio_sample_free_hook(sample);
  std::free(sample->data);
  std::free(sample->overview);
  std::free(sample);
}

// ---- writing ----

namespace {

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

}  // namespace

int sound_file_write_wav(const AudioSample* s, const char* path) {
  if (s == nullptr || path == nullptr || (s->channels != 1 && s->channels != 2) || s->frames < 0 ||
      (s->frames > 0 && s->data == nullptr)) {
    return 0;
  }
  const int64_t samples = static_cast<int64_t>(s->frames) * s->channels;
  const int64_t data_bytes = samples * 2;
  // The RIFF size word must hold 36 + data bytes.
  if (data_bytes > kMaxFileBytes - (kWavHeaderBytes - kChunkHeader)) return 0;

  // Written beside its name and renamed into place when whole and synced: a
  // saved project never names a copy whose data did not reach the disk.
  dos::File* file = dos::open_replace(path);
  if (file == nullptr) return 0;

  uint8_t h[kWavHeaderBytes];
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, static_cast<uint32_t>(kWavHeaderBytes - kChunkHeader + data_bytes));
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  put32(h + 16, static_cast<uint32_t>(kWavFmtBytes));
  put16(h + 20, kWavPcm);
  put16(h + 22, static_cast<uint32_t>(s->channels));
  put32(h + 24, static_cast<uint32_t>(kOutRate));
  put32(h + 28, static_cast<uint32_t>(kOutRate * 2 * s->channels));  // bytes per second
  put16(h + 32, static_cast<uint32_t>(2 * s->channels));             // bytes per frame
  put16(h + 34, 16);                                                 // bits per sample
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, static_cast<uint32_t>(data_bytes));

  bool ok = dos::write(file, h, kWavHeaderBytes) == kWavHeaderBytes;
  auto* buf = ok ? static_cast<uint8_t*>(std::malloc(kWriteChunkSamples * 2)) : nullptr;
  ok = ok && buf != nullptr;
  for (int64_t done = 0; ok && done < samples; done += kWriteChunkSamples) {
    const int64_t n = samples - done < kWriteChunkSamples ? samples - done : kWriteChunkSamples;
    for (int64_t i = 0; i < n; ++i) put16(buf + 2 * i, static_cast<uint16_t>(s->data[done + i]));
    ok = dos::write(file, buf, 2 * n) == 2 * n;
  }
  std::free(buf);
  if (!ok) {
    dos::abort_replace(file);  // nothing of it stays
    return 0;
  }
  return dos::commit_replace(file) ? 1 : 0;
}

// ---- time text ----

void format_frames_mmss(uint32_t frames, char* text, size_t text_size) {
  if (text == nullptr || text_size == 0) return;
  constexpr uint64_t kMsPerSecond = 1000;
  constexpr uint64_t kSecondsPerMinute = 60;
  const uint64_t ms = uint64_t{frames} * kMsPerSecond / kOutRate;
  std::snprintf(text, text_size, "%02lu:%02lu.%03lu",
                static_cast<unsigned long>(ms / (kMsPerSecond * kSecondsPerMinute)),
                static_cast<unsigned long>(ms / kMsPerSecond % kSecondsPerMinute),
                static_cast<unsigned long>(ms % kMsPerSecond));
}
