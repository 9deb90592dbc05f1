// The Mastering Assistant's files against their byte tables (golden bytes
// built here field by field), and the master WAVs against soxi and
// libsndfile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mastering/master_files.h"
#include "mastering/master_settings.h"
#include "mastering/spectrum_target.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "mastering/fake_master_files.h"

namespace {

using namespace mtest;


// Builds the expected bytes without the writer's own put_be32, so an error in byte order can't
// cancel out.
void be32(Bytes& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (24 - 8 * i)));
}
void be16(Bytes& b, int16_t v) {
  b.push_back(uint8_t(uint16_t(v) >> 8));
  b.push_back(uint8_t(v));
}

// The cases pin down that one suffix goes ("x.wav.wav" keeps "x.wav"), that a bare ".wav" stays
// whole, and that the cut to size comes before the suffix test.
TEST(TakeBaseName, CutsOneWavOfAnyCase) {
  struct Case {
    const char* in;
    size_t size;
    const char* out;
  } cases[] = {
      {"song.wav", 640, "song"},        {"x.wav.wav", 640, "x.wav"}, {"Mix.WAV", 640, "Mix"},
      {".wav", 640, ".wav"},            {"a.wa", 640, "a.wa"},       {"song.wav", 7, "song.w"},
      {"Work:Bounce/take.Wav", 640, "Work:Bounce/take"},
  };
  for (const Case& c : cases) {
    char out[640];
    take_base_name(c.in, out, c.size);
    EXPECT_STREQ(out, c.out) << c.in;
  }
  // The longest take path the window accepts keeps its whole name.
  const std::string longest = std::string(635, 'a') + ".wav";
  // 635 letters plus ".wav" are 639 characters, which with the terminator fill kTakePathSize
  // exactly, so nothing is cut before the suffix goes.
  char out[kTakePathSize];
  take_base_name(longest.c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(635, 'a'));
}

// Each value lies inside its field's range, so a load must return it unclamped. The negative gains
// and levels show that signs survive the unsigned words.
MasterSettings sample_settings() {
  MasterSettings s{};
  master_settings_defaults(s);
  for (int b = 0; b < kEqBands; ++b) {
    s.eq[b] = {b % 5, b & 1, 30 + 1000 * b, -120 + 30 * b, 50 + 100 * b};
  }
  s.eq_on = 1, s.comp_on = 0, s.comp_preset = 3, s.comp_amount = 77, s.excite = 12, s.width = 150;
  s.mono_bass = 0, s.target_index = 4, s.free_target = -95, s.ceiling = -3, s.preview = 0, s.spectrum_target = 5;
  return s;
}

// Lists the words by hand in file order, apart from settings_fields, so reordering that table
// fails the comparison. The tests also use it to compare two MasterSettings in one go.
Bytes settings_golden(const MasterSettings& s) {
  Bytes b = {'Q', 'V', 'M', 'A'};
  be32(b, 1);
  for (const EqBand& e : s.eq) {
    for (int32_t v : {e.type, e.enabled, e.frequency_hz, e.gain_db10, e.q100}) be32(b, v);
  }
  for (int32_t v : {s.eq_on, s.comp_on, s.comp_preset, s.comp_amount, s.excite, s.width, s.mono_bass,
                    s.target_index, s.free_target, s.ceiling, s.preview, s.spectrum_target}) {
    be32(b, v);
  }
  return b;
}

// Saves known values, compares the file, then resets the settings and loads them back; after that
// each damaged file must be refused with the settings untouched. The load accepts spectrum_target
// 5 only while g_spectrum_target_count is at least 6.
TEST(SettingsFile, GoldenBytesRoundTripAndRefusals) {
  const MasterSettings s = sample_settings();
  g_master_settings = s;
  const std::string take = dir() + "/song.wav";
  ASSERT_EQ(master_settings_save(take.c_str()), 1);
  const Bytes golden = settings_golden(s);
  ASSERT_EQ(golden.size(), 216u);
  EXPECT_EQ(read_all(dir() + "/song.qvmaster"), golden);

  master_settings_defaults(g_master_settings);
  ASSERT_EQ(master_settings_load(take.c_str()), 1);
  EXPECT_EQ(settings_golden(g_master_settings), golden);

  // Another magic, another version, a short file: the current values stay.
  Bytes magic = golden, version = golden, shorter(golden.begin(), golden.end() - 1);
  // Byte 3 ends the magic, and byte 7 is the low byte of the big-endian version, which then reads
  // 2. The short file has 215 of the 216 bytes.
  magic[3] = 'B';
  version[7] = 2;
  for (const Bytes& bad : {magic, version, shorter}) {
    write_all(dir() + "/song.qvmaster", bad);
    master_settings_defaults(g_master_settings);
    const Bytes before = settings_golden(g_master_settings);
    EXPECT_EQ(master_settings_load(take.c_str()), 0);
    EXPECT_EQ(settings_golden(g_master_settings), before);
  }
  EXPECT_EQ(master_settings_load((dir() + "/none.wav").c_str()), 0);
}

// Each word is out of range on one side and must come back as the nearer limit, for example gain
// -999 as -150 and q 5000 as 1000. The spectrum index is the exception: an unavailable one is
// dropped, not clamped.
TEST(SettingsFile, FieldsAreClampedToTheWindowsRanges) {
  MasterSettings wild{};
  for (EqBand& e : wild.eq) e = {9, 7, 5, -999, 5000};
  wild.eq_on = -1, wild.comp_on = 2, wild.comp_preset = 8, wild.comp_amount = 101, wild.excite = -5;
  wild.width = 900, wild.mono_bass = 3, wild.target_index = 12, wild.free_target = -900, wild.ceiling = 40;
  wild.preview = 5, wild.spectrum_target = 6;  // the learnt slot is not available
  write_all(dir() + "/wild.qvmaster", settings_golden(wild));
  master_settings_defaults(g_master_settings);
  g_spectrum_target_count = 6;
  ASSERT_EQ(master_settings_load((dir() + "/wild.wav").c_str()), 1);
  const MasterSettings& s = g_master_settings;
  for (const EqBand& e : s.eq) {
    EXPECT_EQ(e.type, 4);
    EXPECT_EQ(e.enabled, 1);
    EXPECT_EQ(e.frequency_hz, 20);
    EXPECT_EQ(e.gain_db10, -150);
    EXPECT_EQ(e.q100, 1000);
  }
  EXPECT_EQ(s.eq_on, 0);
  EXPECT_EQ(s.comp_on, 1);
  EXPECT_EQ(s.comp_preset, 3);
  EXPECT_EQ(s.comp_amount, 100);
  EXPECT_EQ(s.excite, 0);
  EXPECT_EQ(s.width, 200);
  EXPECT_EQ(s.mono_bass, 1);
  EXPECT_EQ(s.target_index, 4);
  EXPECT_EQ(s.free_target, -200);
  EXPECT_EQ(s.ceiling, 0);
  EXPECT_EQ(s.preview, 1);
  EXPECT_EQ(s.spectrum_target, 2);  // kept
  // The same file now passes, since 6 is below 7. The count is put back afterwards because it is a
  // global that other tests see.
  g_spectrum_target_count = 7;
  ASSERT_EQ(master_settings_load((dir() + "/wild.wav").c_str()), 1);
  EXPECT_EQ(g_master_settings.spectrum_target, 6);
  g_spectrum_target_count = 6;
}

// Copies all 32 name bytes, also those after the terminator, so two targets match only if their
// padding does too; the test's target starts zeroed, which makes the padding known.
Bytes target_golden(const SpectrumTarget& t) {
  Bytes b = {'Q', 'V', 'T', 'G'};
  b.insert(b.end(), t.name, t.name + 32);
  for (int16_t v : t.level) be16(b, v);
  for (int16_t v : t.tolerance) be16(b, v);
  be32(b, t.references);
  return b;
}

TEST(TargetFile, GoldenBytesBothCopiesAndRefusals) {
  SpectrumTarget t{};
  std::snprintf(t.name, sizeof t.name, "My references (%d)", 3);
  for (int k = 0; k < kSpectrumBands; ++k) {
    // Starts at -300, stored as FE D4, and rises past zero, so both signs go through the 16-bit
    // split.
    t.level[k] = int16_t(-300 + 17 * k);
    t.tolerance[k] = int16_t(18 + k);
  }
  t.references = 3;
  g_spectrum_targets[kLearntSlot] = t;
  ASSERT_EQ(spectrum_target_file_save(), 3);
  const Bytes golden = target_golden(t);
  ASSERT_EQ(golden.size(), 280u);
  EXPECT_EQ(read_all(dos::host_path(kTargetEnvPath)), golden);
  EXPECT_EQ(read_all(dos::host_path(kTargetEnvarcPath)), golden);

  // Clear the slot first, or the comparison would pass on the saved value even if the load did
  // nothing.
  g_spectrum_targets[kLearntSlot] = SpectrumTarget{};
  g_spectrum_target_count = 6;
  ASSERT_EQ(spectrum_target_file_load(), 1);
  EXPECT_EQ(target_golden(g_spectrum_targets[kLearntSlot]), golden);
  EXPECT_EQ(g_spectrum_target_count, 7);

  // ENV: first; ENVARC: when ENV: has none.
  Bytes other = golden;
  other[4] = 'X';
  write_all(dos::host_path(kTargetEnvarcPath), other);
  ASSERT_EQ(spectrum_target_file_load(), 1);
  EXPECT_EQ(g_spectrum_targets[kLearntSlot].name[0], 'M');
  std::filesystem::remove(dos::host_path(kTargetEnvPath));
  ASSERT_EQ(spectrum_target_file_load(), 1);
  EXPECT_EQ(g_spectrum_targets[kLearntSlot].name[0], 'X');

  // A name without its end stops at 31 characters; a negative count is 0
  // and makes no target available.
  Bytes unended = golden;
  std::memset(unended.data() + 4, 'n', 32);
  for (int i = 0; i < 4; ++i) unended[276 + i] = 0xFF;
  write_all(dos::host_path(kTargetEnvarcPath), unended);
  g_spectrum_target_count = 6;
  ASSERT_EQ(spectrum_target_file_load(), 1);
  EXPECT_EQ(std::string(g_spectrum_targets[kLearntSlot].name), std::string(31, 'n'));
  EXPECT_EQ(g_spectrum_targets[kLearntSlot].references, 0);
  EXPECT_EQ(g_spectrum_target_count, 6);

  // Short or another magic: the slot stays as it was.
  g_spectrum_targets[kLearntSlot] = t;
  Bytes magic = golden, shorter(golden.begin(), golden.end() - 1);
  magic[0] = 'X';
  for (const Bytes& bad : {magic, shorter}) {
    // The ENV: copy was removed above, so the load turns to this one.
    write_all(dos::host_path(kTargetEnvarcPath), bad);
    EXPECT_EQ(spectrum_target_file_load(), 0);
    EXPECT_EQ(target_golden(g_spectrum_targets[kLearntSlot]), golden);
  }
  std::filesystem::remove(dos::host_path(kTargetEnvarcPath));
}

// The master writer: music-like frames, read back by soxi and libsndfile.
std::vector<int32_t> test_frames(uint32_t n) {
  std::vector<int32_t> f(2 * n);
  uint32_t s = 12345;
  for (uint32_t i = 0; i < 2 * n; ++i) {
    s = s * 1103515245u + 12345u;
    // The top 24 bits of s less 8388608 span -8388608 to 8388607; the lowest of these is one the
    // 24-bit writer moves to -8388607.
    f[i] = int32_t(s >> 8) - 8388608;  // full scale, both ends
  }
  f[0] = 9000000, f[1] = -9000000;     // clamped
  return f;
}

// Writes one 24-bit and two equal 16-bit masters, then checks the header through soxi and the
// samples through libsndfile. Without soxi the test is skipped at once; without the sample reader
// only the last part is lost.
TEST(MasterWav, ReadByLibsndfileAndSoxiWithTheDither) {
  if (run("soxi -V0 /dev/null >/dev/null 2>&1; command -v soxi >/dev/null") != 0) GTEST_SKIP() << "soxi missing";
  const uint32_t n = 0x40000 + 1234;  // past one progress step
  const std::vector<int32_t> f = test_frames(n);
  const std::string p24 = dir() + "/m24.wav", p16 = dir() + "/m16.wav", p16b = dir() + "/m16b.wav";
  // Static, because a lambda must capture nothing to convert to the plain function pointer
  // render_progress_fn.
  static std::vector<int32_t> seen;
  seen.clear();
  auto progress = [](int32_t pm, const char* step) {
    seen.push_back(pm);
    EXPECT_STREQ(step, "Writing the 24-bit file");
  };
  ASSERT_EQ(master_wav_write(p24.c_str(), f.data(), n, 44100, 24, progress, 880, 940), 1);
  // One call only: after 262144 of 263378 frames, 60 * 262144 / 263378 is 59, which gives 939. The
  // last 1234 frames end off a step boundary.
  EXPECT_EQ(seen, std::vector<int32_t>({880 + int32_t(60LL * 0x40000 / n)}));
  ASSERT_EQ(master_wav_write(p16.c_str(), f.data(), n, 44100, 16, nullptr, 940, 1000), 1);
  ASSERT_EQ(master_wav_write(p16b.c_str(), f.data(), n, 44100, 16, nullptr, 940, 1000), 1);
  EXPECT_EQ(read_all(p16), read_all(p16b));  // reproducible

  for (const std::string& p : {p24, p16}) {
    const std::string out = dir() + "/soxi.txt";
    ASSERT_EQ(run("soxi -c " + p + " > " + out + " && soxi -r " + p + " >> " + out + " && soxi -b " + p +
                  " >> " + out + " && soxi -s " + p + " >> " + out),
              0);
    std::ifstream in(out);
    long ch, rate, bits, frames;
    in >> ch >> rate >> bits >> frames;
    EXPECT_EQ(ch, 2);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(bits, p == p24 ? 24 : 16);
    EXPECT_EQ(frames, long(n));
  }
  std::string info24, info16;
  const std::vector<int32_t> r24 = libsndfile_read(p24, info24), r16 = libsndfile_read(p16, info16);
  if (r24.empty()) GTEST_SKIP() << "python3-soundfile missing";
  EXPECT_EQ(info24, "2 " + std::to_string(n) + " 44100 PCM_24");
  EXPECT_EQ(info16, "2 " + std::to_string(n) + " 44100 PCM_16");
  ASSERT_EQ(r24.size(), f.size());
  ASSERT_EQ(r16.size(), f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const int32_t x = f[i] < -8388607 ? -8388607 : (f[i] > 8388607 ? 8388607 : f[i]);
    // The reader's 24-bit samples sit in the upper bits of an int32_t, so the shift brings them to
    // the writer's scale.
    ASSERT_EQ(r24[i] >> 8, x) << i;
    // The 16-bit master is the 24-bit one dithered: within 1.5 steps.
    const int64_t diff = int64_t(r16[i] >> 16) * 256 - x;
    // The writer adds -128..382 and its shift by 8 drops 0..255, so without saturation the
    // difference runs from -383 to 382; 384 is 1.5 * 256.
    ASSERT_LE(diff < 0 ? -diff : diff, 384) << i;
  }
}

// For a zero sample the dither term -128..382 shifted right by 8 can only be -1, 0 or 1. The
// second half forces failures and checks that the old file and the directory stay as they were.
TEST(MasterWav, SilenceDithersToOneStepAndFailuresKeepTheOldFile) {
  const uint32_t n = 20000;
  std::vector<int32_t> zero(2 * n, 0);
  const std::string p = dir() + "/silence16.wav";
  ASSERT_EQ(master_wav_write(p.c_str(), zero.data(), n, 48000, 16, nullptr, 0, 0), 1);
  const Bytes b = read_all(p);
  ASSERT_EQ(b.size(), 44 + 4 * size_t(n));
  int counts[3] = {};
  for (size_t i = 44; i < b.size(); i += 2) {
    const int16_t v = int16_t(b[i] | b[i + 1] << 8);
    ASSERT_GE(v, -1);
    ASSERT_LE(v, 1);
    // Indexes 0, 1 and 2 stand for -1, 0 and 1; both outer values must occur, or the dither would
    // be absent or one-sided.
    ++counts[v + 1];
  }
  EXPECT_GT(counts[0], 0);
  EXPECT_GT(counts[2], 0);

  // A write that fails part-way leaves the old master as it was.
  const Bytes before = read_all(p);
  std::vector<int32_t> loud(2 * n, 4000000);
  // With allocations failing, the writer can't get its sample buffer and must give up without a
  // commit.
  exec::alloc_fail_after(0);
  EXPECT_EQ(master_wav_write(p.c_str(), loud.data(), n, 48000, 16, nullptr, 0, 0), 0);
  exec::alloc_fail_after(-1);
  EXPECT_EQ(read_all(p), before);
  // An abandoned replacement must not leave its temporary file beside the master.
  for (const auto& e : std::filesystem::directory_iterator(dir())) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
  // A master that cannot be created leaves nothing.
  EXPECT_EQ(master_wav_write((dir() + "/no drawer/x.wav").c_str(), zero.data(), n, 48000, 24, nullptr, 0, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(dir() + "/no drawer"));
}

}  // namespace
