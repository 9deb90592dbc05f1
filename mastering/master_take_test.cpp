// The take reader against outside code: WAVs written by sox and by
// libsndfile (python3-soundfile), decoded independently by libsndfile as
// 32-bit integers, must read as those samples >> 8 (the 24-bit scale),
// exactly. Hand-built files cover the chunk walk and every refusal text.
// Tests that need a tool skip when it is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/shared_word.h"
#include "core/transport.h"
#include "mastering/eq.h"
#include "mastering/master_settings.h"
#include "mastering/master_take.h"
#include "platform/exec/exec.h"
#include "mastering/fake_master_files.h"

namespace {

using namespace mtest;


// The shell returns 0 only when sox is found and runs; any other status makes the tests that need
// it skip.
bool have_sox() { return run("sox --version >/dev/null 2>&1") == 0; }

// Little-endian, as WAV stores its numbers: 48000 (0xBB80) becomes 80 BB 00 00. The four bytes
// must already exist, since the vector is not grown here.
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// libsndfile's int32 samples of a file, interleaved, with its channel count.
std::vector<int32_t> libsndfile_samples(const std::string& path, int& channels) {
  // always_2d gives a mono file the shape (n, 1), so shape[1] is its channel count too. The
  // samples go through a side file as little-endian 32-bit words, which the memcpy below takes
  // over unchanged on a little-endian machine.
  const std::string script =
      "import sys, soundfile as sf\n"
      "d, r = sf.read(sys.argv[1], dtype='int32', always_2d=True)\n"
      "d.astype('<i4').tofile(sys.argv[1] + '.raw')\n"
      "open(sys.argv[1] + '.ch', 'w').write(str(d.shape[1]))\n";
  // The path reaches the shell without quotes, so it must not contain a space.
  EXPECT_EQ(run(soundfile_python() + " -c \"" + script + "\" " + path), 0);
  Bytes raw = read_all(path + ".raw");
  std::vector<int32_t> s(raw.size() / 4);
  std::memcpy(s.data(), raw.data(), s.size() * 4);
  std::ifstream in(path + ".ch");
  in >> channels;
  return s;
}

// Runs the reader in its constructor and owns the samples it returns, so a failed ASSERT that
// leaves the test early still frees them. The fields start at zero and null, which lets the
// refusal test see that samples was not set.
struct Read {
  int ok = 0;
  int32_t* samples = nullptr;
  uint32_t frames = 0, rate = 0, bits = 0, channels = 0;
  char error[96] = {};
  explicit Read(const std::string& path) {
    ok = master_take_read_wav(path.c_str(), &samples, &frames, &rate, &bits, &channels, error, sizeof error);
  }
  ~Read() { exec::free_vec(samples); }
};

// Reads `path` with the take reader but takes the reference from `original`. The two differ when a
// file was altered by hand: the altered copy must still read as the clean one does.
void expect_like_libsndfile(const std::string& path, const std::string& original) {
  int ch = 0;
  const std::vector<int32_t> ref = libsndfile_samples(original, ch);
  Read r(path);
  ASSERT_EQ(r.ok, 1) << path << ": " << r.error;
  ASSERT_EQ(r.channels, uint32_t(ch));
  ASSERT_EQ(size_t(r.frames) * ch, ref.size()) << path;
  for (uint32_t i = 0; i < r.frames; ++i) {
    // libsndfile puts the file's top bit at bit 31, so a 16-bit sample of 1 arrives as 65536 and
    // becomes 256 after the shift, its value in the 24-bit scale.
    const int32_t l = ref[size_t(i) * ch] >> 8;
    // ch - 1 is the right channel of a stereo file and the only channel of a mono one, so a mono
    // file is expected on both sides of the take.
    const int32_t rr = ref[size_t(i) * ch + ch - 1] >> 8;
    ASSERT_EQ(r.samples[2 * i], l) << path << " frame " << i;
    ASSERT_EQ(r.samples[2 * i + 1], rr) << path << " frame " << i;
  }
}

// The arguments stand before the output path, where sox takes them as the output format. The
// finished file is what gets compared, so any dither sox adds does not matter.
std::string sox_file(const std::string& name, const std::string& args) {
  const std::string path = dir() + "/" + name;
  EXPECT_EQ(run("sox -n " + args + " " + path + " synth 0.3 sine 440 sine 1234 gain -1 2>/dev/null"), 0);
  return path;
}

TEST(TakeReader, ReadsSoxAndLibsndfileFilesAsLibsndfileDoes) {
  if (!have_sox() || soundfile_python().empty()) GTEST_SKIP() << "sox or python3-soundfile missing";
  for (const char* args : {"-r 44100 -c 2 -b 16", "-r 48000 -c 2 -b 24", "-r 96000 -c 2 -b 32",
                           "-r 22050 -c 1 -b 16", "-r 48000 -c 1 -b 24"}) {
    std::string name = std::string("sox") + args + ".wav";
    // The arguments are part of the name, and their spaces would split the unquoted path in the
    // shell commands.
    for (char& c : name) c = c == ' ' ? '_' : c;
    const std::string p = sox_file(name, args);
    expect_like_libsndfile(p, p);
    Read r(p);
    // Skips "-r " and stops at the next space, so each argument string has to begin with the rate:
    // "-r 44100 -c 2 -b 16" gives 44100.
    EXPECT_EQ(r.rate, uint32_t(std::atoi(args + 3)));
  }
  // Written by libsndfile: EXTENSIBLE and plain, 16/24/32 bits.
  const std::string script =
      "import sys, numpy as np, soundfile as sf\n"
      "t = np.arange(7000) / 44100.0\n"
      "x = np.stack([0.9*np.sin(2*np.pi*330*t), -0.7*np.sin(2*np.pi*2000*t)], 1)\n"
      "for fmt, sub in (('WAVEX','PCM_16'),('WAVEX','PCM_24'),('WAVEX','PCM_32'),('WAV','PCM_24')):\n"
      "    sf.write(sys.argv[1] + '/sf_' + fmt + sub + '.wav', x, 44100, subtype=sub, format=fmt)\n"
      "sf.write(sys.argv[1] + '/sf_monoX.wav', x[:,0], 44100, subtype='PCM_16', format='WAVEX')\n";
  // The two channels differ in pitch, level and sign, so swapped or merged channels could not pass
  // the comparison.
  ASSERT_EQ(run(soundfile_python() + " -c \"" + script + "\" " + dir()), 0);
  for (const char* n : {"sf_WAVEXPCM_16", "sf_WAVEXPCM_24", "sf_WAVEXPCM_32", "sf_WAVPCM_24", "sf_monoX"}) {
    expect_like_libsndfile(dir() + "/" + n + ".wav", dir() + "/" + n + ".wav");
  }
}

// A sox file re-chunked by hand: an odd-sized chunk before "fmt " and a data
// size of 0 or 0xFFFFFFFF, as streaming recorders leave it.
TEST(TakeReader, OddChunksAndOpenEndedDataSizes) {
  if (!have_sox() || soundfile_python().empty()) GTEST_SKIP() << "sox or python3-soundfile missing";
  const std::string p = sox_file("plain.wav", "-r 48000 -c 2 -b 24");
  Bytes b = read_all(p);
  // The junk chunk is inserted at byte 12, which is ahead of "fmt " only if that is the first
  // chunk.
  ASSERT_EQ(std::memcmp(b.data() + 12, "fmt ", 4), 0);
  // After fmt: find "data".
  size_t data_at = 12;
  // Walks from chunk to chunk: 8 header bytes plus the little-endian size. No pad byte is added,
  // so the chunks ahead of "data" must have even sizes. The cast on the top byte keeps its shift
  // out of the int sign bit.
  while (std::memcmp(b.data() + data_at, "data", 4) != 0) {
    data_at += 8 + (b[data_at + 4] | b[data_at + 5] << 8 | b[data_at + 6] << 16 | size_t(b[data_at + 7]) << 24);
  }
  Bytes odd(b.begin(), b.begin() + 12);
  // The size says 3 but a pad byte follows, so the next chunk starts 12 bytes on. A reader that
  // moved 8 + 3 = 11 bytes would land on the pad byte and miss "fmt ".
  const uint8_t junk[] = {'j', 'u', 'n', 'k', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  odd.insert(odd.end(), junk, junk + sizeof junk);
  // The RIFF size in the header is not raised by the 12 inserted bytes, so the reader must not end
  // the data by it.
  odd.insert(odd.end(), b.begin() + 12, b.end());
  write_all(dir() + "/odd.wav", odd);
  expect_like_libsndfile(dir() + "/odd.wav", p);
  // Both sizes have to mean that the data runs to the end of the file, so the result is compared
  // with the untouched original.
  for (uint32_t size : {0u, 0xFFFFFFFFu}) {
    Bytes open_ended = b;
    put32(open_ended, data_at + 4, size);
    const std::string q = dir() + "/open" + std::to_string(size) + ".wav";
    write_all(q, open_ended);
    expect_like_libsndfile(q, p);
  }
  // A file cut short in its data reads the whole frames that are there.
  Bytes cut(b.begin(), b.end() - 1000);
  write_all(dir() + "/cut.wav", cut);
  Read r(dir() + "/cut.wav");
  ASSERT_EQ(r.ok, 1);
  // A 24-bit stereo frame takes 6 bytes, and 1000 bytes are 166 frames and 4 bytes more, so the
  // cut falls inside a frame. The division drops that partial frame, as the reader must.
  EXPECT_EQ(r.frames, uint32_t((cut.size() - data_at - 8) / 6));
}

// A minimal WAV: header, "fmt " of 16 bytes, "data" of `data` bytes.
Bytes wav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data,
          uint32_t declared = 0xFFFFFFF0u) {
  // The RIFF size stays 0 in the files built here, so the reader has to accept that. The default
  // of `declared` means the true data size; another value is written as it is, to make a header
  // that disagrees with its data.
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
  // The new bytes are zero, and the byte rate and block align (bytes 28 to 33) stay so. The reader
  // must work out the frame size from channels and bits. Only the low bytes of channels and bits
  // are written, which limits both to 255.
  b.resize(b.size() + 16);
  b[20] = uint8_t(tag), b[21] = uint8_t(tag >> 8);
  b[22] = uint8_t(channels);
  put32(b, 24, rate);
  b[34] = uint8_t(bits);
  const uint8_t d[] = {'d', 'a', 't', 'a', 0, 0, 0, 0};
  b.insert(b.end(), d, d + 8);
  // The size field is the last four bytes at this point, at offset 40, because the samples are
  // appended only afterwards.
  put32(b, b.size() - 4, declared == 0xFFFFFFF0u ? uint32_t(data.size()) : declared);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TEST(TakeReader, EveryRefusalHasItsText) {
  const Bytes frame4 = {1, 0, 2, 0};
  // Tag 0xFFFE keeps the real format in an extension of the "fmt " chunk, which 16 bytes have no
  // room for, so the file is refused as compressed.
  Bytes extensible_short = wav(0xFFFE, 2, 48000, 16, frame4);
  Bytes no_fmt = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4};
  Bytes fmt_only = wav(1, 2, 48000, 16, {});
  // 12 header bytes and 24 of "fmt " remain; the data chunk's header is cut off.
  fmt_only.resize(36);
  // A chunk whose size runs near 2^32 ends the walk, not wraps it.
  Bytes huge_chunk = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'b', 'i', 'g', ' ', 0xF8, 0xFF, 0xFF, 0xFF};
  const Bytes tail = wav(1, 2, 48000, 16, frame4);
  // Valid chunks follow the huge one. In 32-bit arithmetic 12 + 8 + 0xFFFFFFF8 is 12 again, so a
  // wrapping walk would meet the same chunk for ever; the right walk ends and finds no "fmt ".
  huge_chunk.insert(huge_chunk.end(), tail.begin() + 12, tail.end());
  // Three cases are empty for different reasons: no data at all, 5 bytes where a frame needs 6,
  // and a header that promises 4000 bytes with none behind it. A rate of 7999 gets the same text
  // as bad channels or bits.
  struct Case {
    const char* name;
    Bytes bytes;
    const char* text;
  } cases[] = {
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}, "Not a WAV file"},
      {"short", {'R', 'I', 'F', 'F'}, "Not a WAV file"},
      {"float", wav(3, 2, 48000, 32, Bytes(8, 0)), "Floating-point WAV not supported (use 16/24-bit)"},
      {"alaw", wav(6, 2, 48000, 16, frame4), "Compressed WAV not supported"},
      {"extshort", extensible_short, "Compressed WAV not supported"},
      {"eightbit", wav(1, 2, 48000, 8, frame4), "Unsupported WAV (2 ch, 8 bits)"},
      {"threech", wav(1, 3, 48000, 16, Bytes(6, 0)), "Unsupported WAV (3 ch, 16 bits)"},
      {"rate", wav(1, 2, 7999, 16, frame4), "Unsupported WAV (2 ch, 16 bits)"},
      {"empty", wav(1, 2, 48000, 16, {}), "The WAV is empty"},
      {"part", wav(1, 2, 48000, 24, {1, 2, 3, 4, 5}), "The WAV is empty"},
      {"declared", wav(1, 2, 48000, 16, {}, 4000), "The WAV is empty"},
      {"nofmt", no_fmt, "Damaged WAV (no fmt/data)"},
      {"fmtonly", fmt_only, "Damaged WAV (no fmt/data)"},
      {"hugechunk", huge_chunk, "Damaged WAV (no fmt/data)"},
  };
  for (const Case& c : cases) {
    const std::string p = dir() + "/bad_" + c.name + ".wav";
    write_all(p, c.bytes);
    Read r(p);
    EXPECT_EQ(r.ok, 0) << c.name;
    // A refusal must leave nothing to free; callers may rely on the null pointer.
    EXPECT_EQ(r.samples, nullptr) << c.name;
    EXPECT_STREQ(r.error, c.text) << c.name;
  }
  Read missing(dir() + "/no such file.wav");
  EXPECT_STREQ(missing.error, "Cannot open the file");

  // The text is cut to the buffer.
  int32_t* s = nullptr;
  uint32_t f, rt, bt, ch;
  char small[8];
  // Uses the file that the "float" case above has written, so this has to come after the loop.
  EXPECT_EQ(master_take_read_wav((dir() + "/bad_float.wav").c_str(), &s, &f, &rt, &bt, &ch, small, sizeof small), 0);
  // Seven characters and the terminating zero fill the 8 bytes.
  EXPECT_STREQ(small, "Floatin");

  // Memory: the samples, then the read buffer.
  write_all(dir() + "/good.wav", wav(1, 1, 48000, 16, frame4));
  // 0 makes the first allocation fail and 1 the second. The -1 ends the failures before the
  // checks, so that later allocations are not hit.
  for (long after : {0L, 1L}) {
    exec::alloc_fail_after(after);
    Read r(dir() + "/good.wav");
    exec::alloc_fail_after(-1);
    EXPECT_STREQ(r.error, "Not enough memory") << after;
  }

  // Over 0x0C000000 frames (a sparse file, nothing is read).
  const std::string big = dir() + "/big.wav";
  write_all(big, wav(1, 1, 48000, 16, {}, 0));
  // 16-bit mono takes 2 bytes a frame, so this is 44 header bytes, the largest allowed take and
  // one frame more. The data size was written as 0, so the length has to come from the file size.
  std::filesystem::resize_file(big, 44 + 2 * uint64_t(kTakeMaxFrames) + 2);
  Read r(big);
  EXPECT_STREQ(r.error, "File too long");
  std::filesystem::remove(big);
}

TEST(TakeReader, SampleScalesAndMono) {
  // 16-bit x 256, 24-bit as is, 32-bit loses its lowest 8 bits (arithmetic).
  const std::string p16 = dir() + "/s16.wav", p24 = dir() + "/s24.wav", p32 = dir() + "/s32.wav";
  // The bytes are -32768 and 32767, the two ends of the 16-bit range; times 256 they give -8388608
  // and 8388352.
  write_all(p16, wav(1, 1, 44100, 16, {0x00, 0x80, 0xFF, 0x7F}));
  write_all(p24, wav(1, 2, 44100, 24, {0x01, 0x00, 0x80, 0xFF, 0xFF, 0x7F}));
  // 0x800000FF shifted right by 8 gives -8388608, while a division that truncates toward zero
  // would give -8388607. The second sample, 0x17F, becomes 1.
  write_all(p32, wav(1, 2, 44100, 32, {0xFF, 0x00, 0x00, 0x80, 0x7F, 0x01, 0x00, 0x00}));
  Read a(p16), b(p24), c(p32);
  ASSERT_EQ(a.frames, 2u);
  EXPECT_EQ(a.samples[0], -8388608);
  EXPECT_EQ(a.samples[1], -8388608);
  EXPECT_EQ(a.samples[2], 32767 * 256);
  EXPECT_EQ(a.samples[3], 32767 * 256);
  EXPECT_EQ(a.channels, 1u);
  EXPECT_EQ(b.samples[0], -8388607);
  EXPECT_EQ(b.samples[1], 8388607);
  EXPECT_EQ(c.samples[0], -8388608);
  EXPECT_EQ(c.samples[1], 1);
  // bits reports the depth of the file, not the 24-bit scale the samples are held in.
  EXPECT_EQ(c.bits, 32u);
}

TEST(TakeLoad, OverviewAndFree) {
  // 600 frames: blocks of 256, 256, 88.
  Bytes data;
  for (int i = 0; i < 600; ++i) {
    // The left channel rises and the right one falls, with one spike in each, so a block's minimum
    // and maximum come from different channels.
    const int16_t l = int16_t(i == 10 ? -20000 : i), r = int16_t(i == 300 ? 30000 : -i);
    data.push_back(uint8_t(l)), data.push_back(uint8_t(uint16_t(l) >> 8));
    data.push_back(uint8_t(r)), data.push_back(uint8_t(uint16_t(r) >> 8));
  }
  const std::string p = dir() + "/ov.wav";
  write_all(p, wav(1, 2, 44100, 16, data));
  char err[80] = {};
  ASSERT_EQ(master_take_load(p.c_str(), err, sizeof err), 1) << err;
  const MasterTake& t = g_master_take;
  ASSERT_EQ(t.frames, 600u);
  ASSERT_EQ(t.overview_blocks, 3u);
  // The extremes cover both channels together and are in the 16-bit scale: block 0 has its minimum
  // from the spike at frame 10 and its maximum from the left sample of frame 255.
  EXPECT_EQ(t.overview_extremes[0], -20000);
  EXPECT_EQ(t.overview_extremes[1], 255);
  EXPECT_EQ(t.overview_extremes[2], -511);
  EXPECT_EQ(t.overview_extremes[3], 30000);
  EXPECT_EQ(t.overview_extremes[4], -599);
  EXPECT_EQ(t.overview_extremes[5], 599);
  // Block 2: frames 512..599, sum of |L| + |R| = 2 x sum(i) x 256.
  uint64_t sum = 0;
  for (int i = 512; i < 600; ++i) sum += 2 * uint64_t(i) * 256;
  // The sum is 48884 x 512 = 25028608; divided by 177 it is 141404, and shifted down to 16 bits
  // 552. The exact mean is 555.5: the + 1 in the divisor, which keeps it above zero, pulls the
  // result slightly down.
  EXPECT_EQ(t.overview_average[2], int16_t((sum / (2 * 88 + 1)) >> 8));
  EXPECT_EQ(t.position, 0);

  // A failed load leaves no take.
  EXPECT_EQ(master_take_load((dir() + "/bad_float.wav").c_str(), err, sizeof err), 0);
  // t refers to the global take, so these lines see its state after the failed load: the earlier
  // take is gone as well, not kept.
  EXPECT_EQ(t.samples, nullptr);
  EXPECT_EQ(t.frames, 0u);
  EXPECT_EQ(t.overview_blocks, 0u);
  master_take_free();
}

}  // namespace

namespace {

using namespace mtest;

// A 16-bit stereo take of `frames` frames: a 1 kHz tone, right at half level.
std::string tone_take(const std::string& name, uint32_t frames, uint32_t rate) {
  Bytes data;
  for (uint32_t i = 0; i < frames; ++i) {
    // A square wave that changes sign every 24 frames. The period of 48 frames is 1 kHz at a rate
    // of 48000, and about 919 Hz at the 44100 the tests here use.
    const int16_t l = int16_t(8000 * ((i / 24) % 2 ? 1 : -1)), r = int16_t(l / 2);
    data.push_back(uint8_t(l)), data.push_back(uint8_t(uint16_t(l) >> 8));
    data.push_back(uint8_t(r)), data.push_back(uint8_t(uint16_t(r) >> 8));
  }
  const std::string p = dir() + "/" + name;
  write_all(p, wav(1, 2, rate, 16, data));
  return p;
}

// Loads a take of 4000 frames with default settings and A/B off. The settings are set before the
// load, so the chain starts from the same state in each test, and TearDown resets the globals for
// the tests that follow.
struct FeedFixture : ::testing::Test {
  void SetUp() override {
    master_settings_defaults(g_master_settings);
    word_store(g_master_compare, 0);
    char err[80];
    ASSERT_EQ(master_take_load(tone_take("feed.wav", 4000, 44100).c_str(), err, sizeof err), 1) << err;
  }
  void TearDown() override {
    word_store(g_master_compare, 0);
    master_take_free();
  }
  std::vector<int16_t> play(int32_t frames) {
    // The filler value shows up in the comparison if the feed leaves part of the buffer unwritten.
    std::vector<int16_t> out(2 * size_t(frames), 12345);
    master_playback_fill(out.data(), frames);
    return out;
  }
};

TEST_F(FeedFixture, PlaysTheTakeThenSilenceWhileThePositionCounts) {
  const PreviewTakeInfo before = preview_take_info();
  EXPECT_EQ(before.frames, 4000u);
  EXPECT_EQ(before.rate, 44100u);
  EXPECT_EQ(before.position, 0);
  const uint32_t ring = g_master_take.ring_total;
  const std::vector<int16_t> a = play(1500);  // three pieces, the last short
  EXPECT_EQ(preview_take_info().position, 1500);
  EXPECT_GT(word_load(g_transport.peak_left), 0);
  // The right channel of the tone is half the left, so equal or swapped peaks would fail here.
  EXPECT_GT(word_load(g_master_take.peak_left), word_load(g_master_take.peak_right));
  // An unsigned difference, so it does not depend on where the running total stood.
  EXPECT_EQ(g_master_take.ring_total - ring, 1500u);
  // Far past the end: the limiter and filters have emptied, all silent.
  word_store(g_master_take.seek_request, 100000);
  // This buffer takes up the seek and starts to push the old sound out of the chain with silence.
  play(256);
  EXPECT_EQ(word_load(g_master_take.seek_request), -1);
  const std::vector<int16_t> tail = play(4096);
  // The position is not held at the 4000 frames of the take; it counts on through the silence to
  // 104352.
  EXPECT_EQ(preview_take_info().position, 100000 + 256 + 4096);
  // The first 2048 frames are left out, since the limiter's delay and the filter tails may still
  // sound there.
  for (size_t i = 2 * 2048; i < tail.size(); ++i) ASSERT_EQ(tail[i], 0) << i;
  EXPECT_LE(word_load(g_transport.peak_left), 1);  // the chain's last residue
}

TEST_F(FeedFixture, SeekAppliesAtTheNextBufferAndReplaysTheSame) {
  const std::vector<int16_t> first = play(1024);
  word_store(g_master_take.seek_request, 0);
  EXPECT_EQ(preview_take_info().position, 1024);  // not before the next buffer
  // Same start, same chain state after a reload: the same samples.
  char err[80];
  ASSERT_EQ(master_take_load(tone_take("feed.wav", 4000, 44100).c_str(), err, sizeof err), 1);
  word_store(g_master_take.seek_request, 0);
  // The whole buffer must match, so filter history or limiter gain left over from the first pass
  // would show up.
  EXPECT_EQ(play(1024), first);
  EXPECT_EQ(preview_take_info().position, 1024);
}

TEST_F(FeedFixture, CompareSkipsEqCharacterAndExciteWidth) {
  // Under A/B the EQ, compressor, excite and width settings change nothing.
  auto run_with = [&](bool wild) {
    master_settings_defaults(g_master_settings);
    if (wild) {
      g_master_settings.eq[3] = {kEqBell, 1, 1000, 150, 70};
      g_master_settings.comp_amount = 100;
      g_master_settings.excite = 100;
      g_master_settings.width = 200;
    }
    char err[80];
    // The reload clears the chain's state and the defaults are set on entry, so the runs do not
    // influence one another. That matters because C++ does not fix which argument of EXPECT_EQ is
    // evaluated first.
    EXPECT_EQ(master_take_load(tone_take("feed.wav", 4000, 44100).c_str(), err, sizeof err), 1);
    return play(3000);
  };
  word_store(g_master_compare, 1);
  EXPECT_EQ(run_with(false), run_with(true));
  word_store(g_master_compare, 0);
  // The counterpart: with A/B off the same settings must be heard, otherwise the equality above
  // would prove nothing.
  EXPECT_NE(run_with(false), run_with(true));
}

TEST(Feed, WithoutATakePlaysSilence) {
  master_take_free();
  // Marks the take as source although none is loaded; the feed must still overwrite the buffer
  // with zeros.
  word_store(g_master_take.preview_source, 1);
  std::vector<int16_t> out(1024, 77);
  master_playback_fill(out.data(), 512);
  for (int16_t v : out) ASSERT_EQ(v, 0);
  EXPECT_EQ(preview_take_info().frames, 0u);
  // Playing without a take does not clear the source flag; master_take_free does, as the last line
  // checks.
  EXPECT_EQ(preview_take_info().source_set, 1);
  master_take_free();
  EXPECT_EQ(preview_take_info().source_set, 0);
}

}  // namespace
