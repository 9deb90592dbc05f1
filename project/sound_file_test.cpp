// The sound reader on files built here byte by byte: every accepted layout,
// the refusals with their texts, the 48 kHz conversion against a reference
// computed in floating point, the overview, the sample fetch, the writer's
// header and its failures, and the time text.
#include "project/sound_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "project/tempo_detect.h"
#include "tests/support/test_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Emits the low byte first: put_le(b, 0x1234, 2) appends 34 12. Bits of v above the n bytes are
// dropped, so a negative number cast to unsigned keeps its two's complement form. n must not
// exceed 8, or the shift would reach the width of v.
void put_le(Bytes& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The mirror of put_le for AIFF fields, high byte first: put_be(b, 0x1234, 2) appends 12 34.
void put_be(Bytes& b, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters and does not stop at a terminator, so an id must be padded to
// four, as "fmt " is with its trailing space.
void put_id(Bytes& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}

// A RIFF chunk; `claimed` overrides the size word.
void wav_chunk(Bytes& b, const char* id, const Bytes& data, int64_t claimed = -1) {
  put_id(b, id);
  // A claimed size changes this word alone. The payload written below stays data.size() bytes,
  // which is how the tests build chunks whose header disagrees with their contents.
  put_le(b, claimed >= 0 ? static_cast<uint64_t>(claimed) : data.size(), 4);
  b.insert(b.end(), data.begin(), data.end());
  // Chunks start at even offsets, and the pad byte is not counted in the size word: a 7-byte
  // payload says 7 and takes 8. Without it the next chunk's id would sit one byte off from where a
  // reader looks.
  if (data.size() & 1) b.push_back(0);
}
// Same shape as wav_chunk, but the size word is big-endian. The default of -1 stands for the true
// size, so only claims of zero or more override it.
void aiff_chunk(Bytes& b, const char* id, const Bytes& data, int64_t claimed = -1) {
  put_id(b, id);
  put_be(b, claimed >= 0 ? static_cast<uint64_t>(claimed) : data.size(), 4);
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
}

// The outer size word counts everything after itself, so the four bytes of "WAVE" are added to the
// chunks. With no chunks the result is 12 bytes long and says 4.
Bytes riff(const Bytes& chunks) {
  Bytes b;
  put_id(b, "RIFF");
  put_le(b, 4 + chunks.size(), 4);
  put_id(b, "WAVE");
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}
// The form type is a parameter because AIFF and AIFC share this envelope, and because a refusal
// test needs a type that is neither.
Bytes form(const char* type, const Bytes& chunks) {
  Bytes b;
  put_id(b, "FORM");
  put_be(b, 4 + chunks.size(), 4);
  put_id(b, type);
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

// fmt chunk; code 0xFFFE gets the 40-byte extensible form with `sub` as the
// sub-format's code.
Bytes wav_fmt(uint32_t code, uint32_t channels, uint32_t rate, uint32_t bits, uint32_t sub = 1) {
  Bytes f;
  put_le(f, code, 2);
  put_le(f, channels, 2);
  put_le(f, rate, 4);
  // Bytes per second, widened to 64 bits before multiplying so that the product cannot wrap ahead
  // of the division. 44100 Hz, 2 channels and 16 bits give 176400.
  put_le(f, uint64_t{rate} * channels * bits / 8, 4);
  // Bytes per frame, rounded down: a 12-bit mono header says 1 here. The tests of odd bit sizes
  // rely on the header being written even for formats the reader refuses.
  put_le(f, channels * bits / 8, 2);
  put_le(f, bits, 2);
  // The extension adds 24 bytes to the 16 of the plain form. The sub-format begins at offset 24
  // (16 + 2 + 2 + 4), so cutting the chunk to 24 bytes, as one refusal test does, removes just the
  // sub-format and what follows.
  if (code == 0xFFFE) {
    put_le(f, 22, 2);    // extension size
    put_le(f, bits, 2);  // valid bits
    put_le(f, 3, 4);     // channel mask
    put_le(f, sub, 2);   // sub-format GUID, first word
    const uint8_t rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    f.insert(f.end(), rest, rest + 14);
  }
  return f;
}

// Puts "fmt " ahead of "data", the order the reader needs. For the plain codes the samples start
// at byte 44: 12 for the RIFF header, 24 for the format chunk and 8 for the data chunk's header.
Bytes wav_file(uint32_t code, uint32_t channels, uint32_t rate, uint32_t bits, const Bytes& data,
               uint32_t sub = 1) {
  Bytes c;
  wav_chunk(c, "fmt ", wav_fmt(code, channels, rate, bits, sub));
  wav_chunk(c, "data", data);
  return riff(c);
}

// 80-bit extended of an integer rate.
void put_extended(Bytes& b, uint64_t rate) {
  // Zero has no leading one bit, so the search below would not end at a valid shift. Ten zero
  // bytes are the extended format's own zero.
  if (rate == 0) {
    b.insert(b.end(), 10, 0);
    return;
  }
  // Finds the highest set bit, which becomes the explicit leading one of the 64-bit mantissa. For
  // 48000 top ends at 15, so the exponent is 16383 + 15 = 16398 and the mantissa is 48000 shifted
  // up by 48.
  int top = 63;
  while (!(rate >> top)) --top;
  put_be(b, 16383 + top, 2);
  put_be(b, rate << (63 - top), 8);
}

// Gives 18 bytes without a compression type and 24 with one. Later tests patch this layout
// directly: the channels are at offset 0, the frames at 2, the bits at 6 and the rate's exponent
// at 8.
Bytes aiff_comm(int channels, int64_t frames, int bits, uint64_t rate, const char* compression) {
  Bytes c;
  // The cast to 16 bits turns -1 channels into 0xFFFF, which lets a test check that the reader
  // takes the field as signed.
  put_be(c, static_cast<uint16_t>(channels), 2);
  put_be(c, static_cast<uint64_t>(frames), 4);
  put_be(c, static_cast<uint16_t>(bits), 2);
  put_extended(c, rate);
  if (compression != nullptr) {
    put_id(c, compression);
    c.push_back(0);  // empty Pascal name, padded
    c.push_back(0);
  }
  return c;
}

// The chunk opens with two words, the offset and the block size, and the samples follow `offset`
// filler bytes. The filler is nonzero so that a reader which ignored the offset would produce
// visibly wrong samples instead of silence.
Bytes ssnd(const Bytes& data, uint32_t offset = 0) {
  Bytes s;
  put_be(s, offset, 4);
  put_be(s, 0, 4);
  s.insert(s.end(), offset, 0xEE);
  s.insert(s.end(), data.begin(), data.end());
  return s;
}

// type "AIFF" (compression null) or "AIFC".
Bytes aiff_file(const char* type, const char* compression, int channels, uint64_t rate, int bits,
                const Bytes& data, int container_bytes) {
  Bytes c;
  // The guard keeps zero channels from dividing by zero and -1 from giving a nonsense count. The
  // container size is used, not the bit count, because 12-bit samples occupy two bytes: 64 bytes
  // of mono at 2 bytes each are 32 frames.
  const int64_t frames = channels > 0 ? data.size() / (container_bytes * channels) : 0;
  aiff_chunk(c, "COMM", aiff_comm(channels, frames, bits, rate, compression));
  aiff_chunk(c, "SSND", ssnd(data));
  return form(type, c);
}

// Loads a file image and owns the result. After loading, either s is set and error is empty, or s
// is null and error holds the message. Copying is forbidden because two copies would free the same
// sample.
struct Loaded {
  AudioSample* s = nullptr;
  std::string error;
  Loaded() = default;
  explicit Loaded(const Bytes& b) {
    // The text is preset so that a failure which left the buffer alone shows up as "untouched" in
    // a comparison rather than as an empty string.
    char e[128] = "untouched";
    s = sound_file_load_memory(b.data(), static_cast<int64_t>(b.size()), e, sizeof e);
    if (!s) error = e;
  }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  // Runs on a null s too, after a refused load or when a test has taken the sample away;
  // audio_sample_free must accept null for this to work.
  ~Loaded() { audio_sample_free(s); }
};

// Reference decode of one value (double arithmetic is fine in a test).
int16_t ref_float(double x) {
  // NaN has to be caught first. It fails both comparisons below, and converting it to an integer
  // is undefined.
  if (std::isnan(x)) return 0;
  if (x >= 1.0) return 32767;
  if (x <= -1.0) return -32768;
  // Here the value lies strictly between -1 and 1, so the product fits 16 bits. Truncation goes
  // toward zero: 0.99999 x 32768 = 32767.67 gives 32767 and -0.99999 gives -32767, so -32768 is
  // reached through the clip at -1 alone.
  return static_cast<int16_t>(std::trunc(x * 32768.0));
}

enum class Kind { kWav, kAiff, kAifc };

// One row describes a file twice over: what its header says (kind, codes, compression, bits) and
// how its sample bytes are laid out (container, float, byte order, sign). file_of uses the first
// part and make_samples the second, so the two must agree for a row to be valid.
struct Layout {
  const char* name;
  Kind kind;
  uint32_t wav_code;        // 1, 3 or 0xFFFE
  uint32_t wav_sub;         // sub-format code of 0xFFFE
  const char* compression;  // AIFC type
  // May be smaller than the container holds: 12 bits sit in 2 bytes and 20 bits in 3, left-aligned
  // with zero bits below.
  int bits;                 // the header's field
  int container;            // bytes per sample
  bool is_float;
  // Separate from kind because "sowt" is an AIFC type with little-endian samples. For one-byte
  // samples it makes no difference.
  bool little;
  bool unsigned8;
};

// Two tests walk this whole table, so a new row is covered by both. A few rows are also looked up
// by their name text in EveryPathGivesTheReferenceOverSeveralPieces, so renaming one of those
// means changing the list there as well.
const Layout kLayouts[] = {
    {"wav u8", Kind::kWav, 1, 0, nullptr, 8, 1, false, true, true},
    {"wav s16", Kind::kWav, 1, 0, nullptr, 16, 2, false, true, false},
    {"wav s24", Kind::kWav, 1, 0, nullptr, 24, 3, false, true, false},
    {"wav s32", Kind::kWav, 1, 0, nullptr, 32, 4, false, true, false},
    {"wav f32", Kind::kWav, 3, 0, nullptr, 32, 4, true, true, false},
    {"wav f64", Kind::kWav, 3, 0, nullptr, 64, 8, true, true, false},
    {"wav ext s24", Kind::kWav, 0xFFFE, 1, nullptr, 24, 3, false, true, false},
    {"wav ext s16", Kind::kWav, 0xFFFE, 1, nullptr, 16, 2, false, true, false},
    {"wav ext f32", Kind::kWav, 0xFFFE, 3, nullptr, 32, 4, true, true, false},
    {"wav ext f64", Kind::kWav, 0xFFFE, 3, nullptr, 64, 8, true, true, false},
    {"aiff s8", Kind::kAiff, 0, 0, nullptr, 8, 1, false, false, false},
    {"aiff s12", Kind::kAiff, 0, 0, nullptr, 12, 2, false, false, false},
    {"aiff s16", Kind::kAiff, 0, 0, nullptr, 16, 2, false, false, false},
    {"aiff s20", Kind::kAiff, 0, 0, nullptr, 20, 3, false, false, false},
    {"aiff s24", Kind::kAiff, 0, 0, nullptr, 24, 3, false, false, false},
    {"aiff s32", Kind::kAiff, 0, 0, nullptr, 32, 4, false, false, false},
    {"aifc NONE s16", Kind::kAifc, 0, 0, "NONE", 16, 2, false, false, false},
    {"aifc NONE s24", Kind::kAifc, 0, 0, "NONE", 24, 3, false, false, false},
    {"aifc sowt s8", Kind::kAifc, 0, 0, "sowt", 8, 1, false, true, false},
    {"aifc sowt s16", Kind::kAifc, 0, 0, "sowt", 16, 2, false, true, false},
    {"aifc sowt s24", Kind::kAifc, 0, 0, "sowt", 24, 3, false, true, false},
    {"aifc sowt s32", Kind::kAifc, 0, 0, "sowt", 32, 4, false, true, false},
    {"aifc fl32", Kind::kAifc, 0, 0, "fl32", 32, 4, true, false, false},
    {"aifc FL32", Kind::kAifc, 0, 0, "FL32", 32, 4, true, false, false},
    {"aifc fl64", Kind::kAifc, 0, 0, "fl64", 64, 8, true, false, false},
    {"aifc FL64", Kind::kAifc, 0, 0, "FL64", 64, 8, true, false, false},
};

// Random samples of a layout as bytes, with what each must load as.
void make_samples(const Layout& l, int64_t count, std::mt19937& rng, Bytes& bytes,
                  std::vector<int16_t>& expect) {
  // The range runs past full scale on purpose: about one draw in five lies beyond -1 or 1 and has
  // to be clipped.
  std::uniform_real_distribution<double> level(-1.25, 1.25);
  // These take the first places of a float layout, so that the clip points and the smallest
  // nonzero results are present whatever the seed. The 9 in the loop below must stay equal to the
  // length of this list.
  const double specials[] = {1.0, -1.0, 0.5, -0.5, 0.0, 1.0 / 32768, -1.0 / 32768, 0.99999, -1.5};
  for (int64_t i = 0; i < count; ++i) {
    uint64_t raw = 0;
    if (l.is_float) {
      const double x = i < 9 ? specials[i] : level(rng);
      if (l.container == 4) {
        // Rounding to float may change the value, so the expectation is computed from f, the
        // number that really goes into the file, and not from x.
        const float f = static_cast<float>(x);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        raw = u;
        expect.push_back(ref_float(f));
      } else {
        std::memcpy(&raw, &x, 8);
        expect.push_back(ref_float(x));
      }
    } else {
      const int width = 8 * l.container;
      // Two 32-bit draws fill 64 bits, and the mask below cuts them to the container. Its test on
      // the width avoids a shift by 64, which is undefined.
      raw = rng() | (uint64_t{rng()} << 32);
      if (width < 64) raw &= (uint64_t{1} << width) - 1;
      // Padding bits of a short sample size are zero, as the format asks.
      const int pad = width - l.bits;
      // For 12 bits in a 16-bit container pad is 4 and the low four bits are cleared. With pad 0
      // the mask is all ones and nothing changes.
      raw &= ~((uint64_t{1} << pad) - 1);
      if (l.unsigned8) {
        // 8-bit WAV is unsigned with its middle at 128: byte 0 becomes -32768, 128 becomes 0 and
        // 255 becomes 32512.
        expect.push_back(static_cast<int16_t>((static_cast<int>(raw) - 128) * 256));
      } else {
        // Sign-extend the container and keep its top 16 bits.
        const int64_t v = static_cast<int64_t>(raw << (64 - width)) >> (64 - width);
        // The shift rounds down, so a 24-bit -1 stays -1 instead of becoming 0, and 0x123456 gives
        // 0x1234. An 8-bit container is narrower than the result and is scaled up by 256 instead.
        expect.push_back(static_cast<int16_t>(width >= 16 ? v >> (width - 16) : v * 256));
      }
    }
    if (l.little) {
      put_le(bytes, raw, l.container);
    } else {
      put_be(bytes, raw, l.container);
    }
  }
}

// Turns a layout and its raw sample bytes into a complete file. The bytes must already be in the
// layout's order, as make_samples leaves them, because nothing here converts them.
Bytes file_of(const Layout& l, int channels, uint32_t rate, const Bytes& data) {
  switch (l.kind) {
    case Kind::kWav: return wav_file(l.wav_code, channels, rate, l.bits, data, l.wav_sub);
    case Kind::kAiff: return aiff_file("AIFF", nullptr, channels, rate, l.bits, data, l.container);
    case Kind::kAifc:
      return aiff_file("AIFC", l.compression, channels, rate, l.bits, data, l.container);
  }
  return {};
}

}  // namespace

// Every accepted layout at 48 kHz: mono stays mono, stereo stays stereo, and
// six channels give their first two.
TEST(SoundFileLoad, EveryLayoutDecodesAsItsRuleSays) {
  // The fixed seed makes a failure repeat with the same bytes.
  std::mt19937 rng(12345);
  const int64_t frames = 700;  // three overview blocks, the last one short
  for (const Layout& l : kLayouts) {
    for (int channels : {1, 2, 6}) {
      SCOPED_TRACE(std::string(l.name) + ", " + std::to_string(channels) + " channels");
      Bytes data;
      std::vector<int16_t> all;
      make_samples(l, frames * channels, rng, data, all);
      Loaded got(file_of(l, channels, 48000, data));
      ASSERT_NE(got.s, nullptr) << got.error;
      // More than two channels are cut to the first two, so the loaded sample's stride is `out`
      // while the reference keeps the file's own stride `channels`. The comparison below indexes
      // each with its own.
      const int out = channels == 1 ? 1 : 2;
      EXPECT_EQ(got.s->channels, out);
      EXPECT_EQ(got.s->frames, frames);
      EXPECT_EQ(got.s->file_name[0], '\0');
      EXPECT_EQ(got.s->not_copied, 0);
      EXPECT_EQ(got.s->tempo, 0);
      // Every mismatch is counted but only the first four are described, so that a broken decoder
      // does not print thousands of lines.
      int bad = 0;
      for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < out; ++c) {
          if (got.s->data[f * out + c] != all[f * channels + c] && ++bad < 5) {
            ADD_FAILURE() << "frame " << f << " channel " << c << ": " << got.s->data[f * out + c]
                          << " != " << all[f * channels + c];
          }
        }
      }
      EXPECT_EQ(bad, 0);
      EXPECT_EQ(got.s->data[frames * out], 0);  // the two padding samples
      EXPECT_EQ(got.s->data[frames * out + 1], 0);
    }
  }
}

TEST(SoundFileLoad, WorkedSampleValues) {
  // 8-bit WAV 0 and 8-bit AIFF -128 are both the most negative sample.
  Loaded w8(wav_file(1, 1, 48000, 8, Bytes{0, 128, 255}));
  // Both 8-bit forms top out at 127 x 256 = 32512. The decoder shifts the value up and does not
  // stretch it to reach 32767.
  ASSERT_NE(w8.s, nullptr) << w8.error;
  EXPECT_EQ(w8.s->data[0], -32768);
  EXPECT_EQ(w8.s->data[1], 0);
  EXPECT_EQ(w8.s->data[2], 32512);
  Loaded a8(aiff_file("AIFF", nullptr, 1, 48000, 8, Bytes{0x80, 0x00, 0x7F}, 1));
  ASSERT_NE(a8.s, nullptr) << a8.error;
  EXPECT_EQ(a8.s->data[0], -32768);
  EXPECT_EQ(a8.s->data[1], 0);
  EXPECT_EQ(a8.s->data[2], 32512);
}

// The float decoder against the hardware's own conversion, over random bit
// patterns of every exponent, and at the edges the rule names.
TEST(SoundSampleFetch, FloatsFromTheirBits) {
  // The wanted values hold for both float widths. The smallest magnitude that survives is 2^-15,
  // which gives 1, and the largest float below 1 gives 32767 by truncation, not by clipping.
  struct Case {
    double x;
    int16_t want;
  } cases[] = {
      {1.0, 32767},     {-1.0, -32768},     {0.5, 16384},        {-0.5, -16384},
      {2.0, 32767},     {-3.0, -32768},     {INFINITY, 32767},   {-INFINITY, -32768},
      {NAN, 0},         {0.0, 0},           {-0.0, 0},           {0x1p-23, 0},
      {0x1p-15, 1},     {-0x1p-15, -1},     {0x1.fffffep-1, 32767}, {-0x1.fffffep-1, -32767},
      {1e-40, 0},       {1e300, 32767},     {-1e300, -32768},    {1e-300, 0},
  };
  for (const Case& c : cases) {
    // Narrowing changes some rows: 1e300 becomes infinity, 1e-300 becomes zero and 1e-40 becomes a
    // subnormal. The expected result is the same either way.
    const float f = static_cast<float>(c.x);
    uint8_t b4[4], b8[8];
    // The copy yields the host's byte order, so passing it as the LE encoding presumes a
    // little-endian machine. The same holds for the 8-byte copies here and in the random loop.
    std::memcpy(b4, &f, 4);
    EXPECT_EQ(sound_sample_fetch(b4, kSampleF32LE), c.want) << c.x;
    std::memcpy(b8, &c.x, 8);
    EXPECT_EQ(sound_sample_fetch(b8, kSampleF64LE), c.want) << c.x;
    // The BE encoding gets the same eight bytes reversed, so a difference between the two results
    // can come only from the byte order handling.
    uint8_t r8[8];
    for (int i = 0; i < 8; ++i) r8[i] = b8[7 - i];
    EXPECT_EQ(sound_sample_fetch(r8, kSampleF64BE), c.want) << c.x;
  }

  // Even draws use the raw bits and so include NaNs, infinities and subnormals. Nearly all of
  // those either clip or vanish, which is why odd draws have their exponent moved to where the
  // result varies.
  std::mt19937_64 rng(99);
  for (int i = 0; i < 200000; ++i) {
    const uint64_t r = rng();
    uint32_t u32 = static_cast<uint32_t>(r);
    // Exponents near the interesting range are most of the draws.
    if (i & 1) u32 = (u32 & 0x807FFFFFu) | ((100u + (r >> 40) % 30) << 23);
    float f;
    std::memcpy(&f, &u32, 4);
    // Built by shifts from the integer, so these bytes are big-endian on any host.
    uint8_t b4[4] = {static_cast<uint8_t>(u32 >> 24), static_cast<uint8_t>(u32 >> 16),
                     static_cast<uint8_t>(u32 >> 8), static_cast<uint8_t>(u32)};
    // Stops at the first mismatch, since one wrong rule could otherwise report up to 200000
    // failures. The hexadecimal float text shows the exact bits of the value.
    ASSERT_EQ(sound_sample_fetch(b4, kSampleF32BE), ref_float(f)) << std::hexfloat << f;

    uint64_t u64 = r;
    // The same for doubles: exponents 990 to 1029 with a bias of 1023 span 2^-33 to 2^6.
    if (i & 1) u64 = (u64 & 0x800FFFFFFFFFFFFFull) | ((uint64_t{990} + (r >> 50) % 40) << 52);
    double d;
    std::memcpy(&d, &u64, 8);
    uint8_t b8[8];
    std::memcpy(b8, &u64, 8);
    ASSERT_EQ(sound_sample_fetch(b8, kSampleF64LE), ref_float(d)) << std::hexfloat << d;
  }
}

TEST(SoundSampleFetch, IntegersByTheirTopBits) {
  // All four bytes differ, so taking the wrong pair gives a wrong number. The last has its top bit
  // set, which makes the little-endian 32-bit case negative and so checks the sign as well.
  const uint8_t b[4] = {0x12, 0x34, 0x56, 0x87};
  EXPECT_EQ(sound_sample_fetch(b, kSampleU8), (0x12 - 128) * 256);
  EXPECT_EQ(sound_sample_fetch(b, kSampleS8), 0x12 * 256);
  EXPECT_EQ(sound_sample_fetch(b, kSampleS16LE), 0x3412);
  EXPECT_EQ(sound_sample_fetch(b, kSampleS16BE), 0x1234);
  // A 24-bit little-endian value keeps its bytes 1 and 2 and drops byte 0, the lowest. The
  // big-endian case below keeps bytes 0 and 1 of the same data.
  EXPECT_EQ(sound_sample_fetch(b, kSampleS24LE), 0x5634);
  EXPECT_EQ(sound_sample_fetch(b, kSampleS24BE), 0x1234);
  EXPECT_EQ(sound_sample_fetch(b, kSampleS32LE), static_cast<int16_t>(0x8756));
  EXPECT_EQ(sound_sample_fetch(b, kSampleS32BE), 0x1234);
  EXPECT_EQ(sample_encoding_bytes(kSampleS24BE), 3);
  EXPECT_EQ(sample_encoding_bytes(kSampleF64LE), 8);
}

namespace {

// Reference rate conversion in floating point: position i x step, linear
// interpolation floored, the last two frames held.
std::vector<int16_t> ref_convert(const std::vector<int16_t>& src, int64_t frames, int channels,
                                 int out_channels, uint32_t rate) {
  // Rounded down, so a partial last output frame is dropped: 9601 frames at 192 kHz are 2400.25
  // and give 2400.
  const int64_t out_frames = frames * 48000 / rate;
  std::vector<int16_t> out;
  // At 48 kHz no arithmetic touches the samples. This also means the last two frames need no
  // holding, and channels past out_channels are simply skipped.
  if (rate == 48000) {
    for (int64_t i = 0; i < frames; ++i)
      for (int c = 0; c < out_channels; ++c) out.push_back(src[i * channels + c]);
    return out;
  }
  // The step is 16.16 fixed point and rounded down: 44100 Hz gives 60211, from 60211.2. As it is
  // never too large, position i stays at or below i x rate / 48000, so n is less than frames for
  // every output frame.
  const int64_t step = static_cast<int64_t>(rate) * 65536 / 48000;
  for (int64_t i = 0; i < out_frames; ++i) {
    const int64_t pos = i * step;
    const int64_t n = pos / 65536;
    const double frac = static_cast<double>(pos % 65536) / 65536.0;
    for (int c = 0; c < out_channels; ++c) {
      const int s0 = src[n * channels + c];
      // Holding begins one frame earlier than the array would require: with 500 frames, positions
      // in frames 498 and 499 give the frame itself, though 499 could still serve as the right
      // neighbour of 498.
      if (n + 1 >= frames - 1) {
        out.push_back(static_cast<int16_t>(s0));
      } else {
        const int s1 = src[(n + 1) * channels + c];
        // The floor matters for falling values: from 10 to 7 at a fraction of 0.5 the change is
        // -1.5, which floors to -2 and gives 8, where truncation would give 9. The product is
        // exact in double, so the reference adds no rounding of its own.
        out.push_back(static_cast<int16_t>(s0 + std::floor((s1 - s0) * frac)));
      }
    }
  }
  return out;
}

}  // namespace

TEST(SoundFileLoad, RateConversionMatchesReference) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> any(-32768, 32767);
  // The rates 47999 and 48001 sit on either side of the unconverted case and have to take the
  // interpolating path. The three-channel row checks that the stride of the source is used while
  // its third channel is dropped.
  struct Case {
    uint32_t rate;
    int channels;
    int64_t frames;
  } cases[] = {
      {4000, 1, 500},   {8000, 2, 1000},   {11025, 2, 2205}, {22050, 1, 4410},
      {32000, 3, 3200}, {44100, 2, 44100}, {47999, 1, 9000}, {48001, 2, 9000},
      {88200, 2, 8820}, {96000, 1, 9600},  {192000, 2, 9601}, {384000, 1, 38400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    std::vector<int16_t> src(c.frames * c.channels);
    for (int16_t& v : src) v = static_cast<int16_t>(any(rng));
    Bytes data;
    for (int16_t v : src) put_le(data, static_cast<uint16_t>(v), 2);
    Loaded got(wav_file(1, c.channels, c.rate, 16, data));
    ASSERT_NE(got.s, nullptr) << got.error;
    const int out_ch = c.channels == 1 ? 1 : 2;
    const std::vector<int16_t> want = ref_convert(src, c.frames, c.channels, out_ch, c.rate);
    ASSERT_EQ(got.s->frames, c.frames * 48000 / c.rate);
    // Both lengths are asserted before the vector below is built from the sample's pointer,
    // because that vector reads want.size() values and would run past a shorter sample.
    ASSERT_EQ(static_cast<size_t>(got.s->frames) * out_ch, want.size());
    EXPECT_EQ(std::vector<int16_t>(got.s->data, got.s->data + want.size()), want);
  }
}

TEST(SoundFileLoad, WorkedLengths) {
  // One second of 16-bit stereo, 4 bytes a frame, must come out as exactly 48000 frames.
  Bytes stereo(44100 * 4, 0);
  Loaded a(wav_file(1, 2, 44100, 16, stereo));
  ASSERT_NE(a.s, nullptr) << a.error;
  EXPECT_EQ(a.s->frames, 48000);
  EXPECT_EQ(a.s->channels, 2);

  Bytes mono(1000 * 2, 0);
  Loaded b(aiff_file("AIFF", nullptr, 1, 96000, 16, mono, 2));
  ASSERT_NE(b.s, nullptr) << b.error;
  EXPECT_EQ(b.s->frames, 500);
  EXPECT_EQ(b.s->channels, 1);
}

TEST(SoundFileLoad, RateAndChannelLimits) {
  struct Case {
    uint32_t rate;
    int channels;
    const char* error;  // null: accepted
  } cases[] = {
      {4000, 1, nullptr},
      {384000, 2, nullptr},
      {3999, 1, "unsupported format (1 channels, 3999 Hz, 16 bits)"},
      {384001, 2, "unsupported format (2 channels, 384001 Hz, 16 bits)"},
      {0, 1, "unsupported format (1 channels, 0 Hz, 16 bits)"},
      {48000, 16, nullptr},
      {48000, 17, "unsupported format (17 channels, 48000 Hz, 16 bits)"},
      {48000, 0, "unsupported format (0 channels, 48000 Hz, 16 bits)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    // 108800 bytes divide evenly into 16-bit frames of 1, 2, 16 and 17 channels, and are long
    // enough to leave frames after the 8 to 1 reduction from 384 kHz. A refusal therefore comes
    // from the rate or channel count and not from the length.
    const Bytes data(3200 * 17 * 2, 0);
    Loaded w(wav_file(1, c.channels, c.rate, 16, data));
    Loaded a(aiff_file("AIFF", nullptr, c.channels, c.rate, 16, data, 2));
    if (c.error == nullptr) {
      ASSERT_NE(w.s, nullptr) << w.error;
      ASSERT_NE(a.s, nullptr) << a.error;
      // Both containers hold the same amount of audio, so their converted lengths must agree.
      EXPECT_EQ(w.s->frames, a.s->frames);
    } else {
      EXPECT_EQ(w.error, c.error);
      EXPECT_EQ(a.error, c.error);
    }
  }
}

// The 80-bit rate: the top 32 mantissa bits shifted to the units place,
// rounded to nearest.
TEST(SoundFileLoad, AiffRateIsRoundedToNearest) {
  // The shift is 16383 + 31 minus the exponent. At 16383 + 14 it is 17, so 2890203136 / 131072 =
  // 22050.5 rounds up to 22051, and 2890170368 gives 22050.25, which rounds down. The last row's
  // rate is not compared.
  struct Case {
    uint32_t exponent;
    uint32_t mantissa_top;
    uint32_t rate;
  } cases[] = {
      {16383 + 14, 2890203136u, 22051},  // 22050.5
      {16383 + 14, 2890170368u, 22050},  // 22050.25
      {16383 + 15, 0xAC440000u, 44100},
      {16383 + 31, 48000u << 16, 48000},  // shift 0: the mantissa as it stands
  };
  for (const Case& c : cases) {
    // The chunk is built by hand because put_extended takes whole rates only, while these cases
    // need fractions in the mantissa.
    Bytes comm;
    put_be(comm, 1, 2);
    put_be(comm, 48000, 4);
    put_be(comm, 16, 2);
    put_be(comm, c.exponent, 2);
    put_be(comm, c.mantissa_top, 4);
    put_be(comm, 0, 4);
    Bytes chunks;
    aiff_chunk(chunks, "COMM", comm);
    aiff_chunk(chunks, "SSND", ssnd(Bytes(96000, 0)));
    Loaded got(form("AIFF", chunks));
    if (c.exponent == 16383 + 31) {
      // 48000 << 16 read whole is far above every rate we take.
      EXPECT_EQ(got.error, "unsupported format (1 channels, 3145728000 Hz, 16 bits)");
      continue;
    }
    ASSERT_NE(got.s, nullptr) << got.error;
    // The sample does not keep its source rate, so the rounding is seen through the length: 48000
    // frames become 104485 at 22051 Hz but 104489 at 22050 Hz.
    EXPECT_EQ(got.s->frames, int64_t{48000} * 48000 / c.rate) << c.rate;
  }
}

// Damaged and refused files, each with its text.
TEST(SoundFileLoad, RefusalsGiveTheirMessages) {
  const Bytes pcm(64, 0);
  // A valid 16-byte format that the cases below reorder, shorten or mislabel, so each file departs
  // from a good one in one respect.
  Bytes fmt16 = wav_fmt(1, 1, 48000, 16);
  struct Case {
    const char* name;
    Bytes file;
    const char* error;
  };
  std::vector<Case> cases;
  // Anything up to 12 bytes counts as unreadable. The 13-byte file further down is the shortest
  // whose contents are looked at, and it gets a different text.
  cases.push_back({"empty", {}, "cannot read file"});
  cases.push_back({"12 bytes", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
                   "cannot read file"});
  {
    Bytes b = riff({});
    b.push_back(0);
    cases.push_back({"13-byte RIFF", b, "incomplete WAV file"});
    Bytes a = form("AIFF", Bytes(7, 0));
    cases.push_back({"19-byte FORM", a, "incomplete AIFF file"});
  }
  cases.push_back({"text", Bytes(100, 'x'), "neither WAV nor AIFF"});
  {
    Bytes b = riff(Bytes(40, 0));
    // Offset 8 is the form type, which riff() fills with "WAVE". Overwriting it leaves the rest of
    // the envelope valid.
    std::memcpy(b.data() + 8, "AVI ", 4);
    cases.push_back({"RIFF AVI", b, "neither WAV nor AIFF"});
    Bytes a = form("8SVX", Bytes(40, 0));
    cases.push_back({"FORM 8SVX", a, "neither WAV nor AIFF"});
  }
  {
    // The early data chunk is passed over, not remembered, and no second one follows the format,
    // so the reader ends without samples.
    Bytes c;
    wav_chunk(c, "data", pcm);
    wav_chunk(c, "fmt ", fmt16);
    cases.push_back({"data before fmt", riff(c), "incomplete WAV file"});
  }
  {
    Bytes c;
    wav_chunk(c, "fmt ", fmt16);
    cases.push_back({"no data", riff(c), "incomplete WAV file"});
  }
  {
    Bytes c;
    wav_chunk(c, "data", pcm);
    cases.push_back({"no fmt", riff(c), "incomplete WAV file"});
  }
  {
    Bytes c;
    wav_chunk(c, "fmt ", Bytes(fmt16.begin(), fmt16.begin() + 14));
    wav_chunk(c, "data", pcm);
    cases.push_back({"fmt of 14 bytes", riff(c), "incomplete WAV file"});
  }
  {
    Bytes c;
    // Written by hand because wav_chunk would append the whole payload: the header promises 16
    // bytes and the file ends after 10.
    put_id(c, "fmt ");
    put_le(c, 16, 4);
    c.insert(c.end(), fmt16.begin(), fmt16.begin() + 10);
    cases.push_back({"fmt cut by the end of file", riff(c), "incomplete WAV file"});
  }
  {
    Bytes c;
    wav_chunk(c, "fmt ", fmt16, 0xFFFFFFF0);
    wav_chunk(c, "data", pcm);
    cases.push_back({"fmt claims 4 GB", riff(c), "incomplete WAV file"});
  }
  {
    Bytes c;
    // Rounded up to an even length this size is 2^32, which is 0 in 32-bit arithmetic. The walk
    // has to run past the end of the file here instead of going on to the valid chunks that
    // follow.
    wav_chunk(c, "JUNK", Bytes(10, 0), 0xFFFFFFFF);
    wav_chunk(c, "fmt ", fmt16);
    wav_chunk(c, "data", pcm);
    cases.push_back({"junk chunk claims 4 GB", riff(c), "incomplete WAV file"});
  }
  cases.push_back({"ADPCM", wav_file(2, 1, 48000, 4, pcm), "compressed WAV not supported (format 2)"});
  cases.push_back({"A-law", wav_file(6, 1, 48000, 8, pcm), "compressed WAV not supported (format 6)"});
  // The number in the message is the sub-format's, 2, and not the outer code.
  cases.push_back({"extensible ADPCM", wav_file(0xFFFE, 1, 48000, 16, pcm, 2),
                   "compressed WAV not supported (format 2)"});
  {
    Bytes f = wav_fmt(0xFFFE, 1, 48000, 16);
    // Keeps the extension's first fields and cuts right before the sub-format. With nothing to
    // look up, the message names the outer code 0xFFFE, which is 65534.
    f.resize(24);
    Bytes c;
    wav_chunk(c, "fmt ", f);
    wav_chunk(c, "data", pcm);
    cases.push_back({"extensible without sub-format", riff(c),
                     "compressed WAV not supported (format 65534)"});
  }
  cases.push_back({"12-bit WAV", wav_file(1, 1, 48000, 12, pcm),
                   "unsupported format (1 channels, 48000 Hz, 12 bits)"});
  cases.push_back({"64-bit PCM WAV", wav_file(1, 2, 48000, 64, pcm),
                   "unsupported format (2 channels, 48000 Hz, 64 bits)"});
  cases.push_back({"16-bit float WAV", wav_file(3, 1, 44100, 16, pcm),
                   "unsupported format (1 channels, 44100 Hz, 16 bits)"});
  cases.push_back({"0-bit WAV", wav_file(1, 1, 48000, 0, pcm),
                   "unsupported format (1 channels, 48000 Hz, 0 bits)"});
  // The format itself is acceptable here. An empty sound shares the message for unsupported
  // formats, so the text alone does not tell the two apart.
  cases.push_back({"zero frames", wav_file(1, 2, 48000, 16, {}),
                   "unsupported format (2 channels, 48000 Hz, 16 bits)"});
  // A 24-bit stereo frame takes 6 bytes, so 5 bytes hold no whole frame.
  cases.push_back({"less than a frame", wav_file(1, 2, 48000, 24, Bytes(5, 0)),
                   "unsupported format (2 channels, 48000 Hz, 24 bits)"});
  // Seven frames at 384 kHz are less than one frame at 48 kHz.
  cases.push_back({"nothing left at 48 kHz", wav_file(1, 1, 384000, 16, Bytes(14, 0)),
                   "unsupported format (1 channels, 384000 Hz, 16 bits)"});

  // AIFF.
  const Bytes comm16 = aiff_comm(1, 32, 16, 48000, nullptr);
  {
    Bytes c;
    aiff_chunk(c, "SSND", ssnd(pcm));
    cases.push_back({"no COMM", form("AIFF", c), "incomplete AIFF file"});
  }
  {
    Bytes c;
    aiff_chunk(c, "COMM", comm16);
    cases.push_back({"no SSND", form("AIFF", c), "incomplete AIFF file"});
  }
  {
    Bytes c;
    aiff_chunk(c, "SSND", ssnd(pcm));
    aiff_chunk(c, "COMM", comm16);
    cases.push_back({"SSND before COMM", form("AIFF", c), "incomplete AIFF file"});
  }
  {
    Bytes c;
    // Two bytes short of the 18 that the fields need, so the rate is incomplete.
    aiff_chunk(c, "COMM", Bytes(comm16.begin(), comm16.begin() + 16));
    aiff_chunk(c, "SSND", ssnd(pcm));
    cases.push_back({"COMM of 16 bytes", form("AIFF", c), "incomplete AIFF file"});
  }
  {
    Bytes c;
    aiff_chunk(c, "COMM", comm16);
    // The claimed 6 bytes are fewer than the 8 of the offset and block size words, though the file
    // does hold them.
    aiff_chunk(c, "SSND", ssnd(pcm), 6);
    cases.push_back({"SSND smaller than its header", form("AIFF", c), "incomplete AIFF file"});
  }
  {
    Bytes c;
    aiff_chunk(c, "COMM", comm16);
    Bytes s = ssnd(pcm);
    // This is the high byte of the big-endian offset, which becomes 0xFF000000.
    s[0] = 0xFF;  // offset far beyond the chunk
    aiff_chunk(c, "SSND", s);
    cases.push_back({"SSND offset beyond the chunk", form("AIFF", c), "incomplete AIFF file"});
  }
  {
    Bytes c;
    aiff_chunk(c, "COMM", comm16);
    Bytes s = ssnd(pcm);
    // The offset 0x7F000000 lies inside the claimed chunk size but far beyond the file's end.
    // Checking the offset against the chunk's own size is not enough to refuse this one.
    s[0] = 0x7F;
    aiff_chunk(c, "SSND", s, 0xFFFFFFFF);
    cases.push_back({"SSND offset beyond the file", form("AIFF", c), "incomplete AIFF file"});
  }
  {
    Bytes c;
    aiff_chunk(c, "COMM", comm16);
    put_id(c, "SSND");
    put_be(c, 100, 4);
    put_be(c, 0, 2);
    cases.push_back({"SSND header cut", form("AIFF", c), "incomplete AIFF file"});
  }
  cases.push_back({"AIFC ima4", aiff_file("AIFC", "ima4", 1, 48000, 16, pcm, 2),
                   "compressed AIFC not supported"});
  cases.push_back({"AIFC ulaw", aiff_file("AIFC", "ulaw", 1, 48000, 16, pcm, 2),
                   "compressed AIFC not supported"});
  cases.push_back({"AIFF 64-bit integer", aiff_file("AIFF", nullptr, 1, 48000, 64, pcm, 8),
                   "unsupported format (1 channels, 48000 Hz, 64 bits)"});
  cases.push_back({"AIFF 40-bit", aiff_file("AIFF", nullptr, 1, 48000, 40, Bytes(60, 0), 5),
                   "unsupported format (1 channels, 48000 Hz, 40 bits)"});
  // The compression type fixes the sample size, so a header that says 16 bits with "fl32" is
  // refused and not read as either.
  cases.push_back({"AIFC fl32 of 16 bits", aiff_file("AIFC", "fl32", 1, 48000, 16, pcm, 2),
                   "unsupported format (1 channels, 48000 Hz, 16 bits)"});
  cases.push_back({"AIFF 0 bits", aiff_file("AIFF", nullptr, 1, 48000, 0, pcm, 2),
                   "unsupported format (1 channels, 48000 Hz, 0 bits)"});
  cases.push_back({"AIFF -1 channels", aiff_file("AIFF", nullptr, -1, 48000, 16, pcm, 2),
                   "unsupported format (-1 channels, 48000 Hz, 16 bits)"});
  cases.push_back({"AIFF zero frames", aiff_file("AIFF", nullptr, 2, 48000, 16, {}, 2),
                   "unsupported format (2 channels, 48000 Hz, 16 bits)"});
  {
    // Exponent 16415: a rate of 2^32 or more.
    Bytes comm = comm16;
    // Offsets 8 and 9 hold the exponent. 0x401F is 16415, one more than the largest that fits 32
    // bits, and the message shows the rate held at 4294967295.
    comm[8] = 0x40;
    comm[9] = 0x1F;
    Bytes c;
    aiff_chunk(c, "COMM", comm);
    aiff_chunk(c, "SSND", ssnd(pcm));
    cases.push_back({"AIFF rate beyond 32 bits", form("AIFF", c),
                     "unsupported format (1 channels, 4294967295 Hz, 16 bits)"});
    comm[8] = 0x3F;  // exponent 16382: a shift of 32, so the rate is 0
    comm[9] = 0xFE;
    Bytes d;
    aiff_chunk(d, "COMM", comm);
    aiff_chunk(d, "SSND", ssnd(pcm));
    cases.push_back({"AIFF rate below 1 Hz", form("AIFF", d),
                     "unsupported format (1 channels, 0 Hz, 16 bits)"});
  }

  // Checks inside are EXPECT, so one wrong message does not hide the cases after it. An accepted
  // file also fails the text comparison, because its error stays empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded got(c.file);
    EXPECT_EQ(got.s, nullptr);
    EXPECT_EQ(got.error, c.error);
  }
}

TEST(SoundFileLoad, ChunkWalkDetails) {
  std::vector<int16_t> want = {100, -200, 300, -400, 500};
  Bytes pcm;
  for (int16_t v : want) put_le(pcm, static_cast<uint16_t>(v), 2);

  // Odd chunks are padded; unknown chunks and an early "data" are skipped.
  {
    Bytes c;
    // The 0x55 bytes would show up in the samples if the early chunk were used. Its odd length
    // also checks the padding step on the very first move.
    wav_chunk(c, "data", Bytes(3, 0x55));
    wav_chunk(c, "LIST", Bytes(7, 1));
    wav_chunk(c, "fmt ", wav_fmt(1, 1, 48000, 16));
    wav_chunk(c, "junk", Bytes(1, 2));
    wav_chunk(c, "data", pcm);
    Loaded got(riff(c));
    ASSERT_NE(got.s, nullptr) << got.error;
    EXPECT_EQ(std::vector<int16_t>(got.s->data, got.s->data + got.s->frames), want);
  }
  // A "data" chunk claiming more than the file holds is cut to the file;
  // a trailing odd byte is no whole frame.
  {
    Bytes c;
    wav_chunk(c, "fmt ", wav_fmt(1, 1, 48000, 16));
    put_id(c, "data");
    put_le(c, 0xFFFFFFFF, 4);
    c.insert(c.end(), pcm.begin(), pcm.end());
    // Eleven bytes remain in the file after the data header, which make five frames and one byte
    // left over.
    c.push_back(9);
    Loaded got(riff(c));
    ASSERT_NE(got.s, nullptr) << got.error;
    EXPECT_EQ(std::vector<int16_t>(got.s->data, got.s->data + got.s->frames), want);
  }
  // AIFF: an SSND offset skips bytes; a short AIFC COMM has no compression
  // field and is read as uncompressed big-endian.
  {
    Bytes be;
    for (int16_t v : want) put_be(be, static_cast<uint16_t>(v), 2);
    Bytes c;
    aiff_chunk(c, "COMM", aiff_comm(1, 5, 16, 48000, nullptr));
    // The offset of 3 puts the first sample at an odd file position, so decoding must not depend
    // on alignment. The chunk's payload is 21 bytes and is padded before "MARK".
    aiff_chunk(c, "SSND", ssnd(be, 3), -1);
    aiff_chunk(c, "MARK", Bytes(2, 0));
    Loaded got(form("AIFC", c));
    ASSERT_NE(got.s, nullptr) << got.error;
    EXPECT_EQ(std::vector<int16_t>(got.s->data, got.s->data + got.s->frames), want);
  }
  // An SSND chunk claiming more than the file holds is cut to the file.
  {
    Bytes be;
    for (int16_t v : want) put_be(be, static_cast<uint16_t>(v), 2);
    Bytes c;
    aiff_chunk(c, "COMM", aiff_comm(1, 5, 16, 48000, nullptr));
    aiff_chunk(c, "SSND", ssnd(be), 0xFFFFFFF0);
    Loaded got(form("AIFF", c));
    ASSERT_NE(got.s, nullptr) << got.error;
    EXPECT_EQ(std::vector<int16_t>(got.s->data, got.s->data + got.s->frames), want);
  }
}

// A source whose 48 kHz length does not fit the sample's 32-bit frame count
// is refused before anything is allocated for it.
TEST(SoundFileLoad, ConvertedLengthBeyond32BitsIsNotEnoughMemory) {
  // 179000000 x 12 is 2148000000, just above the largest signed 32-bit value, 2147483647.
  const int64_t data_bytes = 179000000;  // 8-bit mono at 4 kHz: 2.148e9 frames at 48 kHz
  const int64_t size = 12 + 8 + 16 + 8 + data_bytes;
  auto* b = static_cast<uint8_t*>(std::calloc(size, 1));  // pages stay untouched
  ASSERT_NE(b, nullptr);
  Bytes head;
  wav_chunk(head, "fmt ", wav_fmt(1, 1, 4000, 8));
  put_id(head, "data");
  put_le(head, data_bytes, 4);
  // The RIFF size word covers the headers alone and says 36. The expected message therefore
  // depends on the reader taking the data length from the chunk and the image size, not from this
  // word.
  const Bytes file = riff(head);
  std::memcpy(b, file.data(), file.size());
  char e[64] = "";
  // These checks are EXPECT and not ASSERT, so that the free below is reached even when one fails.
  EXPECT_EQ(sound_file_load_memory(b, size, e, sizeof e), nullptr);
  EXPECT_STREQ(e, "not enough memory");
  std::free(b);
}

TEST(SoundFileLoad, ErrorTextIsCutToItsBuffer) {
  char e[8];
  // Filling the buffer with 'x' exposes a missing terminator. Eight bytes leave room for seven
  // characters, so "cannot read file" is cut after its first space.
  std::memset(e, 'x', sizeof e);
  EXPECT_EQ(sound_file_load_memory(nullptr, 0, e, sizeof e), nullptr);
  EXPECT_STREQ(e, "cannot ");
  // A null buffer of size 0 is allowed: the caller gets null back and no text.
  EXPECT_EQ(sound_file_load_memory(nullptr, 0, nullptr, 0), nullptr);
}

TEST(SoundFileLoad, FromFileAndMissingFile) {
  const std::string dir = testenv::root() + "/sound_load";
  std::filesystem::create_directories(dir);
  Bytes pcm;
  // The largest value is 479 x 64 = 30656, which still fits a signed 16-bit sample.
  for (int i = 0; i < 480; ++i) put_le(pcm, static_cast<uint16_t>(i * 64), 2);
  const Bytes wav = wav_file(1, 1, 48000, 16, pcm);
  const std::string path = dir + "/tone.wav";
  // The stream is a temporary, so it is closed at the end of this statement and the bytes are in
  // the file before it is loaded.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), wav.size());
  char e[128] = "";
  AudioSample* s = sound_file_load(path.c_str(), e, sizeof e);
  ASSERT_NE(s, nullptr) << e;
  EXPECT_EQ(s->frames, 480);
  EXPECT_EQ(s->data[479], 479 * 64);
  audio_sample_free(s);

  EXPECT_EQ(sound_file_load((dir + "/missing.wav").c_str(), e, sizeof e), nullptr);
  EXPECT_STREQ(e, "cannot read file");
  EXPECT_EQ(sound_file_load(dir.c_str(), e, sizeof e), nullptr);  // a drawer
  EXPECT_STREQ(e, "cannot read file");
  const std::string tiny = dir + "/tiny.wav";
  // The length is given explicitly because the literal contains zero bytes, which would end it
  // early as a C string.
  std::ofstream(tiny, std::ios::binary).write("RIFF\0\0\0\0WAVE", 12);
  EXPECT_EQ(sound_file_load(tiny.c_str(), e, sizeof e), nullptr);
  EXPECT_STREQ(e, "cannot read file");
}

TEST(SoundFileLoad, OverviewPerBlockOverAllChannels) {
  // 300 frames: two pairs, the second over 44 frames.
  std::mt19937 rng(3);
  // Drawn within 30000 either way so that the two extremes planted below are sure to be the
  // largest and the smallest value of their blocks.
  std::uniform_int_distribution<int> any(-30000, 30000);
  std::vector<int16_t> src(300 * 2);
  for (int16_t& v : src) v = static_cast<int16_t>(any(rng));
  src[2 * 10 + 1] = 32767;      // right channel, first block
  src[2 * 290] = -32768;        // left channel, second block
  Bytes data;
  for (int16_t v : src) put_le(data, static_cast<uint16_t>(v), 2);
  Loaded got(wav_file(1, 2, 48000, 16, data));
  ASSERT_NE(got.s, nullptr) << got.error;
  ASSERT_EQ(got.s->overview_count, 2);
  // Pairs are stored as minimum, then maximum, so index 1 is the first block's maximum and index 2
  // the second block's minimum. One extreme is planted in each channel, which shows that a pair
  // covers both.
  EXPECT_EQ(got.s->overview[1], 32767);
  EXPECT_EQ(got.s->overview[2], -32768);
  for (int b = 0; b < 2; ++b) {
    // 512 values are 256 stereo frames. The second block runs to the end of the source, 44 frames
    // or 88 values.
    const auto first = src.begin() + b * 512;
    const auto last = b == 0 ? src.begin() + 512 : src.end();
    EXPECT_EQ(got.s->overview[2 * b], *std::min_element(first, last));
    EXPECT_EQ(got.s->overview[2 * b + 1], *std::max_element(first, last));
  }

  // One frame: one pair; 256 frames: one pair; 257: two.
  for (int frames : {1, 256, 257}) {
    Loaded one(wav_file(1, 1, 48000, 16, Bytes(frames * 2, 0)));
    ASSERT_NE(one.s, nullptr) << one.error;
    EXPECT_EQ(one.s->overview_count, (frames + 255) / 256);
  }
}

namespace {
// The hook is a plain function without a context argument, so what it saw has to be kept in a
// global.
std::vector<AudioSample*> g_forgotten;
void remember_forgotten(AudioSample* s) {
  // The sample is still whole when its pictures are forgotten.
  EXPECT_NE(s->data, nullptr);
  g_forgotten.push_back(s);
}
}  // namespace

TEST(AudioSampleFree, ForgetsPicturesFirstAndIgnoresNull) {
  Loaded got(wav_file(1, 1, 48000, 16, Bytes(100, 0)));
  ASSERT_NE(got.s, nullptr);
  // Installed after the sample is loaded and removed again below, because the hook is global and
  // later frees in the same process would otherwise be recorded too.
  audio_sample_free_hook = remember_forgotten;
  audio_sample_free(nullptr);
  EXPECT_TRUE(g_forgotten.empty());
  AudioSample* s = got.s;
  // Takes ownership away from got before the explicit free. Otherwise its destructor would free
  // the sample a second time.
  got.s = nullptr;
  audio_sample_free(s);
  audio_sample_free_hook = nullptr;
  ASSERT_EQ(g_forgotten.size(), 1u);
  // Compares addresses only. The sample has been freed by now and must not be read through either
  // pointer.
  EXPECT_EQ(g_forgotten[0], s);
}

namespace {

Bytes read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. A file that cannot be opened gives an empty result.
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The samples belong to the vector and s.data points into it, so s must not be passed to
// audio_sample_free, and a copy of this struct would still point at the original's vector.
struct OwnedSample {
  AudioSample s{};
  std::vector<int16_t> data;
  OwnedSample(int32_t frames, int32_t channels, uint32_t seed) {
    std::mt19937 rng(seed);
    // Two values more than the sound needs, like the padding a loaded sample has. Here they are
    // random, not zero, so a writer that ran past the end would not write silence.
    data.resize(static_cast<size_t>(frames) * channels + 2);
    for (int16_t& v : data) v = static_cast<int16_t>(rng());
    s.data = data.data();
    s.frames = frames;
    s.channels = channels;
  }
};

}  // namespace

TEST(SoundFileWriteWav, HeaderSamplesAndReadBack) {
  const std::string dir = testenv::root() + "/sound_write";
  std::filesystem::create_directories(dir);
  for (int channels : {1, 2}) {
    // More than one 32768-sample piece, and an odd count.
    OwnedSample o(40001, channels, 5 + channels);
    const std::string path = dir + "/w" + std::to_string(channels) + ".wav";
    ASSERT_EQ(sound_file_write_wav(&o.s, path.c_str()), 1);
    const Bytes b = read_all(path);
    const uint32_t data_bytes = 40001u * channels * 2;
    ASSERT_EQ(b.size(), 44 + data_bytes);
    Bytes want;
    put_id(want, "RIFF");
    // The RIFF size leaves out its own 8-byte header: the file has 44 + data_bytes bytes and the
    // word says 36 + data_bytes.
    put_le(want, 36 + data_bytes, 4);
    put_id(want, "WAVE");
    put_id(want, "fmt ");
    put_le(want, 16, 4);
    put_le(want, 1, 2);
    put_le(want, channels, 2);
    put_le(want, 48000, 4);
    put_le(want, 96000 * channels, 4);
    put_le(want, 2 * channels, 2);
    put_le(want, 16, 2);
    put_id(want, "data");
    put_le(want, data_bytes, 4);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 44), want);
    for (size_t i = 0; i < 40001u * channels; ++i) {
      // Joins the bytes by hand, low one first, so the check does not depend on the host's byte
      // order or on the project's own reader.
      ASSERT_EQ(static_cast<int16_t>(b[44 + 2 * i] | (b[45 + 2 * i] << 8)), o.data[i]) << i;
    }

    char e[128];
    AudioSample* back = sound_file_load(path.c_str(), e, sizeof e);
    ASSERT_NE(back, nullptr) << e;
    EXPECT_EQ(back->frames, 40001);
    EXPECT_EQ(back->channels, channels);
    // 16-bit sound at 48 kHz passes through the reader without conversion, so the round trip must
    // be exact to the byte.
    EXPECT_EQ(0, std::memcmp(back->data, o.data.data(), 40001u * channels * 2));
    audio_sample_free(back);
  }
}

TEST(SoundFileWriteWav, FailuresLeaveNoFile) {
  const std::string dir = testenv::root() + "/sound_write_fail";
  std::filesystem::create_directories(dir);
  OwnedSample o(100, 2, 1);
  EXPECT_EQ(sound_file_write_wav(&o.s, (dir + "/no/such/drawer/x.wav").c_str()), 0);
  // The writer must not create missing directories on its way to failing.
  EXPECT_FALSE(std::filesystem::exists(dir + "/no"));
  EXPECT_EQ(sound_file_write_wav(nullptr, (dir + "/null.wav").c_str()), 0);

  // Channels other than 1 or 2 are no sample of ours.
  o.s.channels = 3;
  EXPECT_EQ(sound_file_write_wav(&o.s, (dir + "/three.wav").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "/three.wav"));

  // A sound whose data does not fit the 32-bit RIFF sizes is refused before
  // the file is made (its samples are never read).
  o.s.channels = 2;
  // At 4 bytes a frame this is 8589934588 bytes, about twice what a 32-bit size can say. The
  // vector still holds 100 frames, so any attempt to write them would read past it.
  o.s.frames = INT32_MAX;
  EXPECT_EQ(sound_file_write_wav(&o.s, (dir + "/huge.wav").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "/huge.wav"));
}

TEST(FormatFramesMmss, Texts) {
  // Milliseconds are rounded down: 47 frames are 0.98 ms and print as 000, while 48 are exactly
  // one. Minutes do not roll over into hours, so two hours print as 120 minutes.
  struct Case {
    uint32_t frames;
    const char* text;
  } cases[] = {
      {0, "00:00.000"},          {47, "00:00.000"},         {48, "00:00.001"},
      {47999, "00:00.999"},      {48000, "00:01.000"},      {48000 * 59 + 47999, "00:59.999"},
      {48000 * 60, "01:00.000"}, {2930 * 48000 + 24000, "48:50.500"},
      {48000u * 3600 * 2 + 48, "120:00.001"},
      {UINT32_MAX, "1491:18.485"},  // frames x 1000 overflows 32 bits
  };
  for (const Case& c : cases) {
    char text[16];
    format_frames_mmss(c.frames, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.frames;
  }
  // Room for five characters and the terminator, so "01:01.000" is cut before the decimal point.
  char small[6];
  format_frames_mmss(48000 * 61, small, sizeof small);
  EXPECT_STREQ(small, "01:01");
}

// ---- reading in pieces ----
//
// Files are read in pieces of 256 KB after a first read of 64 KB, and
// converted by AVX2 loops where the processor has them. Every path must give
// the samples, overview and tempo of the rules, whatever the piece borders.

namespace {

// The overview of converted samples, by its definition.
std::vector<int16_t> ref_overview(const int16_t* data, int64_t frames, int channels) {
  // Works on the converted samples, not on the file's, since blocks are 256 frames at 48 kHz. Each
  // block gives its minimum and maximum over all channels together, and the last block may be
  // short.
  std::vector<int16_t> o;
  for (int64_t first = 0; first < frames; first += 256) {
    const int64_t end = std::min<int64_t>(first + 256, frames);
    const auto [lo, hi] = std::minmax_element(data + first * channels, data + end * channels);
    o.push_back(*lo);
    o.push_back(*hi);
  }
  return o;
}

// Replaces any earlier file of the same name. The stream closes at the end of its statement, so
// the returned path can be read at once.
std::string write_temp(const std::string& name, const Bytes& b) {
  const std::string dir = testenv::root() + "/sound_pieces";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  return path;
}

// The counterpart of Loaded that goes through the file system, with the same ownership rules. Each
// one rewrites the same piece.wav, and AIFF images get that name too, so the format has to be
// recognised from the contents and not from the extension.
struct FromFile {
  AudioSample* s = nullptr;
  std::string error;
  explicit FromFile(const Bytes& b) {
    char e[128] = "untouched";
    s = sound_file_load(write_temp("piece.wav", b).c_str(), e, sizeof e);
    if (!s) error = e;
  }
  FromFile(const FromFile&) = delete;
  FromFile& operator=(const FromFile&) = delete;
  ~FromFile() { audio_sample_free(s); }
};

// The two samples are the same sound, field by field.
void expect_same(const AudioSample* got, const AudioSample* want) {
  // A failed ASSERT leaves this helper but not the calling test. Frames and channels are asserted
  // first because they set the length of the ranges compared below.
  ASSERT_NE(got, nullptr);
  ASSERT_NE(want, nullptr);
  ASSERT_EQ(got->frames, want->frames);
  ASSERT_EQ(got->channels, want->channels);
  // The two extra values are the padding samples, which have to match as well.
  const int64_t n = int64_t{got->frames} * got->channels + 2;
  EXPECT_TRUE(std::equal(got->data, got->data + n, want->data)) << "samples differ";
  ASSERT_EQ(got->overview_count, want->overview_count);
  EXPECT_TRUE(std::equal(got->overview, got->overview + 2 * got->overview_count, want->overview));
  EXPECT_EQ(got->tempo, want->tempo);
}

// Keeps the value that sound_file_allow_wide returns and hands it back on leaving the scope, even
// when an assertion ends the test early. Without this, later tests would run with the changed
// setting.
struct WideSwitch {
  int32_t was;
  explicit WideSwitch(int32_t on) : was(sound_file_allow_wide(on)) {}
  ~WideSwitch() { sound_file_allow_wide(was); }
};

}  // namespace

// Every layout and channel count at 48 kHz and 44.1 kHz, and the common
// layouts at other rates, long enough to span several pieces: the file and
// the image, by the wide and the portable loops, give the reference.
TEST(SoundFileLoad, EveryPathGivesTheReferenceOverSeveralPieces) {
  std::mt19937 rng(99);
  struct Case {
    const Layout* layout;
    int channels;
    uint32_t rate;
  };
  std::vector<Case> cases;
  for (const Layout& l : kLayouts) {
    for (int channels : {1, 2, 3}) {
      cases.push_back({&l, channels, 48000});
      if (channels < 3) cases.push_back({&l, channels, 44100});
    }
  }
  for (const char* name : {"wav s16", "wav s24", "aiff s24", "aifc sowt s32", "wav f32"}) {
    // The result is dereferenced without a check, so every name in this list must exist in
    // kLayouts.
    const Layout* l = &*std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                     [&](const Layout& x) { return std::string(x.name) == name; });
    for (uint32_t rate : {8000u, 22050u, 47999u, 48001u, 96000u, 384000u}) {
      for (int channels : {1, 2}) cases.push_back({l, channels, rate});
    }
  }
  for (const Case& c : cases) {
    const Layout& l = *c.layout;
    SCOPED_TRACE(std::string(l.name) + ", " + std::to_string(c.channels) + " channels, " +
                 std::to_string(c.rate) + " Hz");
    // Two pieces and a part, in source bytes.
    const int64_t frames = (2 * 262144 + 5000) / (l.container * c.channels) + 3;
    // For 24-bit stereo the count is 529288 / 6 + 3 = 88217 frames. Six does not divide 262144, so
    // a frame lies across the border between two pieces, which is the case a piecewise reader can
    // get wrong.
    Bytes data;
    std::vector<int16_t> fetched;
    make_samples(l, frames * c.channels, rng, data, fetched);
    const Bytes file = file_of(l, c.channels, c.rate, data);
    const int out = c.channels == 1 ? 1 : 2;
    const std::vector<int16_t> want = ref_convert(fetched, frames, c.channels, out, c.rate);

    Loaded wide(file);
    ASSERT_NE(wide.s, nullptr) << wide.error;
    // The length is asserted before the samples are compared, because the comparison reads
    // want.size() values from the sample.
    ASSERT_EQ(int64_t{wide.s->frames} * out, static_cast<int64_t>(want.size()));
    EXPECT_TRUE(std::equal(want.begin(), want.end(), wide.s->data)) << "samples differ";
    EXPECT_EQ(wide.s->data[want.size()], 0);
    EXPECT_EQ(wide.s->data[want.size() + 1], 0);
    // The expected overview is built from the loaded samples, which the lines above have already
    // checked against the reference.
    EXPECT_EQ(std::vector<int16_t>(wide.s->overview, wide.s->overview + 2 * wide.s->overview_count),
              ref_overview(wide.s->data, wide.s->frames, out));
    // Tempo must equal a run of the detector over the complete converted sound, however the loader
    // was fed.
    EXPECT_EQ(wide.s->tempo, tempo_detect(wide.s->data, wide.s->frames, out));
    {
      // Lives in a block of its own, so the earlier setting is back before the load from the file
      // below. That load is then compared with the result of the first one.
      WideSwitch portable(0);
      Loaded plain(file);
      expect_same(plain.s, wide.s);
    }
    FromFile from_file(file);
    expect_same(from_file.s, wide.s);
  }
}

// Chunks that put the format or the samples beyond the first read: the file
// is then read whole, or the reader moves to where the samples start.
TEST(SoundFileLoad, ChunksBeyondTheFirstReadLoadFromTheFile) {
  std::mt19937 rng(5);
  Bytes pcm;
  std::vector<int16_t> want;
  for (int i = 0; i < 100000; ++i) {
    const auto v = static_cast<int16_t>(rng());
    want.push_back(v);
    put_le(pcm, static_cast<uint16_t>(v), 2);
  }
  Bytes be;
  for (int16_t v : want) put_be(be, static_cast<uint16_t>(v), 2);
  // Longer than the first read of 65536 bytes, so whatever follows such a chunk cannot be in it.
  const Bytes big(70000, 0x11);
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  {
    Bytes c;
    wav_chunk(c, "LIST", big);  // the format beyond the first read
    wav_chunk(c, "fmt ", wav_fmt(1, 1, 48000, 16));
    wav_chunk(c, "data", pcm);
    cases.push_back({"fmt after a long chunk", riff(c)});
  }
  {
    Bytes c;
    wav_chunk(c, "fmt ", wav_fmt(1, 2, 44100, 16));
    wav_chunk(c, "junk", big);  // the data chunk's header beyond it
    wav_chunk(c, "data", pcm);
    cases.push_back({"data after a long chunk", riff(c)});
  }
  {
    Bytes c;
    aiff_chunk(c, "COMM", aiff_comm(1, 100000, 16, 48000, nullptr));
    // With the headers before them, the samples start at byte 100054, although the chunk's own
    // header is near the front and is seen at once.
    aiff_chunk(c, "SSND", ssnd(be, 100000));  // samples start beyond the first read
    cases.push_back({"SSND offset past the first read", form("AIFF", c)});
  }
  // Files ending just below, at and just above the first read, with the
  // samples running across it.
  for (int64_t size : {65535, 65536, 65537, 65536 + 44}) {
    Bytes c;
    wav_chunk(c, "fmt ", wav_fmt(1, 1, 48000, 16));
    // Subtracts the 44 header bytes. For 65536 the payload is 65492 bytes, or 32746 frames. For
    // 65535 it is 65491 bytes plus a pad byte, and the resize below removes the pad to reach the
    // exact file size.
    wav_chunk(c, "data", Bytes(pcm.begin(), pcm.begin() + (size - 12 - 24 - 8)));
    Bytes f = riff(c);
    f.resize(static_cast<size_t>(size));  // an odd size keeps its last byte, no whole frame
    cases.push_back({"first read border", f});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(", ") + std::to_string(c.file.size()) + " bytes");
    // The image load serves as the reference for the file load, so this loop shows that the two
    // agree. The comparison with the known samples after the loop ties the first case to the
    // source values.
    Loaded image(c.file);
    ASSERT_NE(image.s, nullptr) << image.error;
    FromFile file(c.file);
    expect_same(file.s, image.s);
  }
  // The first case's samples are the file's, as read.
  Loaded first(cases[0].file);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), first.s->data));
}

// Refusals read from a file say what the image says.
TEST(SoundFileLoad, FileRefusalsMatchTheImage) {
  Bytes c;
  wav_chunk(c, "fmt ", wav_fmt(1, 2, 48000, 12));
  wav_chunk(c, "data", Bytes(8, 0));
  // One file for each kind of refusal. The third is 14 bytes, just past the length that counts as
  // unreadable, and the last is longer than the first read.
  const Bytes files[] = {
      riff(c),                                       // unsupported format
      wav_file(2, 1, 48000, 16, Bytes(4, 0)),        // compressed
      Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'x', 'y'},  // incomplete
      Bytes(70000, 'x'),                             // neither
  };
  for (const Bytes& f : files) {
    Loaded image(f);
    FromFile file(f);
    EXPECT_EQ(image.s, nullptr);
    EXPECT_EQ(file.s, nullptr);
    // Comparing the texts with each other, and not with literals, keeps this test valid when a
    // message is reworded; the wording itself is checked in RefusalsGiveTheirMessages.
    EXPECT_EQ(file.error, image.error);
  }
}
