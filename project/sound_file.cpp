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

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/limits.h"
#include "platform/dos/dos.h"
#include "project/tempo_detect.h"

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

bool walk_wav(const uint8_t* b, int64_t size, SourceFormat* f, char* error, size_t error_size) {
  bool have_fmt = false;
  uint32_t code = 0;
  int64_t pos = kFormHeader;
  while (pos + kChunkHeader <= size) {
    const uint8_t* h = b + pos;
    const int64_t len = le32(h + 4);
    const int64_t data = pos + kChunkHeader;
    if (id_is(h, "fmt ")) {
      // The format fields must all be in the file.
      if (len < kWavFmtBytes || data + len > size) break;
      // Fields of the format chunk at their offsets.
      const uint8_t* d = b + data;
      code = le16(d);
      f->channels = le16(d + 2);
      f->rate = le32(d + 4);
      f->bits = le16(d + 14);
      if (code == kWavExtensible) {
        if (len < kWavExtensibleBytes) {
          set_error(error, error_size, "compressed WAV not supported (format %u)", kWavExtensible);
          return false;
        }
        code = le16(d + 24);  // the first word of the sub-format
      }
      if (code != kWavPcm && code != kWavFloat) {
        set_error(error, error_size, "compressed WAV not supported (format %u)", code);
        return false;
      }
      have_fmt = true;
    } else if (id_is(h, "data") && have_fmt) {
      f->data_offset = data;
      f->data_bytes = len < size - data ? len : size - data;
      f->layout_ok = wav_encoding(code, static_cast<uint32_t>(f->bits), &f->encoding);
      return true;
    }
    pos = data + len + (len & 1);
  }
  set_error(error, error_size, "%s", kIncompleteWav);
  return false;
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

bool walk_aiff(const uint8_t* b, int64_t size, bool aifc, SourceFormat* f, char* error,
               size_t error_size) {
  bool have_comm = false;
  AifcKind kind = kAifcNone;
  int64_t pos = kFormHeader;
  while (pos + kChunkHeader <= size) {
    const uint8_t* h = b + pos;
    const int64_t len = be32(h + 4);
    const int64_t data = pos + kChunkHeader;
    if (id_is(h, "COMM")) {
      if (len < kAiffCommBytes || data + len > size) break;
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
          return false;
        }
      }
      have_comm = true;
    } else if (id_is(h, "SSND") && have_comm) {
      if (data + kSsndHeader > size) break;
      const int64_t offset = be32(b + data);
      if (len < offset + kSsndHeader) break;
      const int64_t start = data + kSsndHeader + offset;
      if (start > size) break;
      const int64_t claimed = len - kSsndHeader - offset;
      f->data_offset = start;
      f->data_bytes = claimed < size - start ? claimed : size - start;
      f->layout_ok = aiff_encoding(kind, f->bits, &f->encoding);
      return true;
    }
    pos = data + len + (len & 1);
  }
  set_error(error, error_size, "%s", kIncompleteAiff);
  return false;
}

// ---- conversion ----

// Converts to 48 kHz: frames copied at 48 kHz, else a 16.16 position stepping
// through the source with linear interpolation between neighbouring frames.
// Sources of more than two channels keep their first two.
template <SampleEncoding E>
void convert(const uint8_t* src, int64_t frames, int64_t src_channels, uint32_t rate,
             int16_t* out, int64_t out_frames, int32_t out_channels) {
  constexpr int64_t bps = encoding_bytes<E>();
  const int64_t frame_bytes = bps * src_channels;
  if (rate == kOutRate) {
    for (int64_t i = 0; i < out_frames; ++i) {
      const uint8_t* p = src + i * frame_bytes;
      for (int32_t c = 0; c < out_channels; ++c) *out++ = fetch<E>(p + c * bps);
    }
    return;
  }
  const int64_t step = static_cast<int64_t>(rate) * (int64_t{1} << kFracBits) / kOutRate;
  int64_t pos = 0;
  for (int64_t i = 0; i < out_frames; ++i, pos += step) {
    int64_t n = pos >> kFracBits;
    if (n > frames - 1) n = frames - 1;  // cannot happen with the truncated length; kept safe
    const int64_t frac = pos & kFracMask;
    // The next-to-last and the last frame are held, not interpolated.
    const bool interpolate = n + 1 < frames - 1;
    const uint8_t* p = src + n * frame_bytes;
    for (int32_t c = 0; c < out_channels; ++c) {
      const int64_t s0 = fetch<E>(p + c * bps);
      int64_t v = s0;
      if (interpolate) {
        const int64_t s1 = fetch<E>(p + frame_bytes + c * bps);
        v = s0 + (((s1 - s0) * frac) >> kFracBits);  // floor: stays within s0..s1
      }
      *out++ = static_cast<int16_t>(v);
    }
  }
}

struct ConvertBody {
  const uint8_t* src;
  int64_t frames;
  int64_t src_channels;
  uint32_t rate;
  int16_t* out;
  int64_t out_frames;
  int32_t out_channels;
  template <SampleEncoding E>
  void operator()() const {
    convert<E>(src, frames, src_channels, rate, out, out_frames, out_channels);
  }
};

void build_overview(AudioSample* s) {
  const int64_t ch = s->channels;
  for (int64_t b = 0; b < s->overview_count; ++b) {
    const int64_t first = b * kOverviewBlock;
    const int64_t end = first + kOverviewBlock < s->frames ? first + kOverviewBlock : s->frames;
    int32_t lo = INT16_MAX;
    int32_t hi = INT16_MIN;
    for (const int16_t* p = s->data + first * ch; p < s->data + end * ch; ++p) {
      if (*p < lo) lo = *p;
      if (*p > hi) hi = *p;
    }
    s->overview[2 * b] = static_cast<int16_t>(lo);
    s->overview[2 * b + 1] = static_cast<int16_t>(hi);
  }
}

// ---- loading ----

// `owned`, when given, holds the bytes and is released as soon as the
// samples are converted.
AudioSample* load(const uint8_t* b, int64_t size, std::vector<uint8_t>* owned, char* error,
                  size_t error_size) {
  if (b == nullptr || size < kMinFileBytes || size > kMaxFileBytes) {
    set_error(error, error_size, "%s", kCannotRead);
    return nullptr;
  }
  const bool riff = id_is(b, "RIFF") && id_is(b + 8, "WAVE");
  const bool form = id_is(b, "FORM") && (id_is(b + 8, "AIFF") || id_is(b + 8, "AIFC"));
  if (!riff && !form) {
    set_error(error, error_size, "%s", kNeither);
    return nullptr;
  }
  if (size < kMinFormBytes) {
    set_error(error, error_size, "%s", riff ? kIncompleteWav : kIncompleteAiff);
    return nullptr;
  }
  SourceFormat f;
  const bool found = riff ? walk_wav(b, size, &f, error, error_size)
                          : walk_aiff(b, size, id_is(b + 8, "AIFC"), &f, error, error_size);
  if (!found) return nullptr;

  // Validate before any arithmetic on the format.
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
  auto* s = static_cast<AudioSample*>(std::calloc(1, sizeof(AudioSample)));
  if (s != nullptr) {
    s->data = static_cast<int16_t*>(std::malloc(static_cast<size_t>(samples) * sizeof(int16_t)));
    s->overview = static_cast<int16_t*>(
        std::malloc(static_cast<size_t>(overview_count) * 2 * sizeof(int16_t)));
  }
  if (s == nullptr || s->data == nullptr || s->overview == nullptr) {
    audio_sample_free(s);
    set_error(error, error_size, "%s", kNoMemory);
    return nullptr;
  }
  s->frames = static_cast<int32_t>(out_frames);
  s->channels = out_channels;
  s->overview_count = static_cast<int32_t>(overview_count);

  dispatch(f.encoding, ConvertBody{b + f.data_offset, frames, f.channels, f.rate, s->data,
                                   out_frames, out_channels});
  s->data[samples - 2] = 0;
  s->data[samples - 1] = 0;
  if (owned != nullptr) std::vector<uint8_t>().swap(*owned);

  build_overview(s);
  s->tempo = tempo_detect(s->data, s->frames, s->channels);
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

AudioSample* sound_file_load_memory(const uint8_t* bytes, int64_t size, char* error,
                                    size_t error_size) {
  return load(bytes, size, nullptr, error, error_size);
}

AudioSample* sound_file_load(const char* path, char* error, size_t error_size) {
  std::vector<uint8_t> buffer;
  bool read = false;
  if (path != nullptr) {
    try {
      read = dos::read_file(path, buffer, kMaxFileBytes);
    } catch (const std::bad_alloc&) {
      read = false;
    }
  }
  if (!read) {
    set_error(error, error_size, "%s", kCannotRead);
    return nullptr;
  }
  return load(buffer.data(), static_cast<int64_t>(buffer.size()), &buffer, error, error_size);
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

  dos::File* file = dos::open(path, dos::MODE_NEWFILE);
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
  ok = ok && dos::flush(file);
  dos::close(file);
  if (!ok) {
    dos::delete_file(path);
    return 0;
  }
  return 1;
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
