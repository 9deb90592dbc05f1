// The sound reader and writer against outside code: files made by sox and by
// libsndfile (through python3-soundfile), decoded independently by
// libsndfile, must load as the loader's rule applied to that decoding
// (32-bit integer samples shifted right by 16; doubles times 32768 truncated
// toward zero, clipped to full scale). Tolerance: none, since the rule is
// exact on both sides. WAVs we write must be what soxi and libsndfile say.
// Each test skips when its tool is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "project/sound_file.h"
#include "tests/support/test_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

int run(const std::string& cmd) { return std::system(cmd.c_str()); }

bool have_sox() {
  return run("sox --version >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") == 0;
}

// The pyenv shim may hide the system's modules, so the system's python is
// tried too.
const std::string& soundfile_python() {
  static std::string py = [] {
    for (const char* p : {"python3", "/usr/bin/python3"}) {
      if (run(std::string(p) + " -c 'import soundfile' >/dev/null 2>&1") == 0) return std::string(p);
    }
    return std::string();
  }();
  return py;
}

std::string dir() {
  static const std::string d = [] {
    const std::string p = testenv::root() + "/sound_oracle";
    std::filesystem::create_directories(p);
    return p;
  }();
  return d;
}

Bytes read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// libsndfile's reading of a file: per file <path>.txt with "kind channels
// frames rate" and <path>.raw with int32 or float64 samples, interleaved.
constexpr const char* kDecodeScript = R"(
import sys, soundfile as sf, numpy as np
for path in sys.argv[1:]:
    info = sf.info(path)
    kind = 'f' if info.subtype in ('FLOAT', 'DOUBLE') else 'i'
    data, rate = sf.read(path, dtype='float64' if kind == 'f' else 'int32', always_2d=True)
    data.astype('<f8' if kind == 'f' else '<i4').tofile(path + '.raw')
    with open(path + '.txt', 'w') as out:
        out.write('%s %d %d %d\n' % (kind, data.shape[1], data.shape[0], rate))
)";

// Files libsndfile writes and sox does not: AIFC "sowt", "FL32", "FL64",
// and 24 and 32-bit WAVs of format code 1.
constexpr const char* kWriteScript = R"(
import sys, soundfile as sf, numpy as np
d = sys.argv[1]
rng = np.random.default_rng(5)
x = np.clip(rng.normal(0, 0.4, (12000, 2)), -1.2, 1.2)
sf.write(d + '/sf_sowt16.aifc', x.clip(-1, 1), 48000, subtype='PCM_16', format='AIFF', endian='LITTLE')
sf.write(d + '/sf_FL32.aifc', x, 48000, subtype='FLOAT', format='AIFF')
sf.write(d + '/sf_FL64.aifc', x[:, :1], 48000, subtype='DOUBLE', format='AIFF')
sf.write(d + '/sf_f32_44k.wav', x, 44100, subtype='FLOAT', format='WAV')
sf.write(d + '/sf_s24.wav', x.clip(-1, 1), 48000, subtype='PCM_24', format='WAV')
sf.write(d + '/sf_s32.wav', x[:, :1].clip(-1, 1), 48000, subtype='PCM_32', format='WAV')
)";

struct Decoded {
  int channels = 0;
  int64_t frames = 0;
  int rate = 0;
  std::vector<int16_t> samples;  // the loader's rule applied, all channels
};

bool decode_all(const std::vector<std::string>& paths, std::vector<Decoded>* out) {
  const std::string script = dir() + "/decode.py";
  std::ofstream(script) << kDecodeScript;
  std::string cmd = soundfile_python() + " " + script;
  for (const std::string& p : paths) cmd += " '" + p + "'";
  if (run(cmd) != 0) return false;
  for (const std::string& p : paths) {
    Decoded d;
    char kind = 0;
    std::istringstream(read_text(p + ".txt")) >> kind >> d.channels >> d.frames >> d.rate;
    const Bytes raw = read_all(p + ".raw");
    const int64_t n = d.frames * d.channels;
    if (kind == 'f') {
      if (raw.size() != static_cast<size_t>(n) * 8) return false;
      for (int64_t i = 0; i < n; ++i) {
        double x;
        std::memcpy(&x, raw.data() + 8 * i, 8);
        d.samples.push_back(x >= 1.0    ? 32767
                            : x <= -1.0 ? -32768
                                        : static_cast<int16_t>(std::trunc(x * 32768.0)));
      }
    } else {
      if (raw.size() != static_cast<size_t>(n) * 4) return false;
      for (int64_t i = 0; i < n; ++i) {
        int32_t v;
        std::memcpy(&v, raw.data() + 4 * i, 4);
        d.samples.push_back(static_cast<int16_t>(v >> 16));
      }
    }
    out->push_back(std::move(d));
  }
  return true;
}

// The rate conversion applied to independently decoded samples (floating
// point here; the loader's is integer).
std::vector<int16_t> resample(const Decoded& d, int out_channels) {
  std::vector<int16_t> out;
  const int64_t out_frames = d.frames * 48000 / d.rate;
  const int64_t step = static_cast<int64_t>(d.rate) * 65536 / 48000;
  for (int64_t i = 0; i < out_frames; ++i) {
    const int64_t pos = d.rate == 48000 ? i * 65536 : i * step;
    const int64_t n = pos >> 16;
    const double frac = (pos & 0xFFFF) / 65536.0;
    for (int c = 0; c < out_channels; ++c) {
      const int s0 = d.samples[n * d.channels + c];
      if (d.rate == 48000 || n + 1 >= d.frames - 1) {
        out.push_back(static_cast<int16_t>(s0));
      } else {
        const int s1 = d.samples[(n + 1) * d.channels + c];
        out.push_back(static_cast<int16_t>(s0 + std::floor((s1 - s0) * frac)));
      }
    }
  }
  return out;
}

uint32_t wav_format_code(const Bytes& b) {
  return b.size() > 22 ? b[20] | (b[21] << 8) : 0;
}
std::string aifc_compression(const Bytes& b) {
  for (size_t i = 12; i + 30 <= b.size(); ++i) {
    if (std::memcmp(b.data() + i, "COMM", 4) == 0) return std::string(b.begin() + i + 26, b.begin() + i + 30);
  }
  return "";
}

// A 12-bit AIFF in 16-bit containers, which neither sox nor libsndfile
// writes; libsndfile still reads it.
void write_aiff12(const std::string& path) {
  std::mt19937 rng(12);
  const int frames = 6000;
  Bytes ssnd = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < frames * 2; ++i) {
    const uint16_t v = static_cast<uint16_t>(rng()) & 0xFFF0;
    ssnd.push_back(v >> 8);
    ssnd.push_back(v & 0xFF);
  }
  Bytes comm = {0, 2, 0, 0, frames >> 8, frames & 0xFF, 0, 12, 0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0};
  Bytes f = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'F'};
  auto chunk = [&f](const char* id, const Bytes& d) {
    f.insert(f.end(), id, id + 4);
    const uint32_t n = static_cast<uint32_t>(d.size());
    f.insert(f.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                       static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    f.insert(f.end(), d.begin(), d.end());
  };
  chunk("COMM", comm);
  chunk("SSND", ssnd);
  const uint32_t n = static_cast<uint32_t>(f.size() - 8);
  f[4] = n >> 24;
  f[5] = n >> 16;
  f[6] = n >> 8;
  f[7] = n;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
}

}  // namespace

// Every accepted layout, made by outside tools, against libsndfile's reading.
TEST(SoundFileOracle, OutsideFilesLoadAsLibsndfileReadsThem) {
  if (!have_sox()) GTEST_SKIP() << "sox is not installed";
  if (soundfile_python().empty()) GTEST_SKIP() << "python3-soundfile is not installed";

  struct Made {
    const char* name;
    const char* sox_args;  // null: made by the script or here
    const char* check;     // "wav:<code>" or "aifc:<type>", the layout the file must have
  };
  const Made made[] = {
      {"u8.wav", "-r 48000 -c 2 -b 8 -e unsigned-integer", "wav:1"},
      {"s16.wav", "-r 48000 -c 2 -b 16", "wav:1"},
      {"s16m.wav", "-r 48000 -c 1 -b 16", "wav:1"},
      {"s24.wav", "-r 48000 -c 2 -b 24", "wav:65534"},
      {"s32.wav", "-r 48000 -c 2 -b 32", "wav:65534"},
      {"s32m.wav", "-r 48000 -c 1 -b 32", "wav:65534"},
      {"sf_s24.wav", nullptr, "wav:1"},
      {"sf_s32.wav", nullptr, "wav:1"},
      {"f32.wav", "-r 48000 -c 2 -b 32 -e floating-point", "wav:3"},
      {"f64.wav", "-r 48000 -c 1 -b 64 -e floating-point", "wav:3"},
      {"s16x6.wav", "-r 48000 -c 6 -b 16", "wav:65534"},
      {"s8.aiff", "-r 48000 -c 2 -b 8", nullptr},
      {"s16.aiff", "-r 48000 -c 1 -b 16", nullptr},
      {"s24.aiff", "-r 48000 -c 2 -b 24", nullptr},
      {"s32.aiff", "-r 48000 -c 3 -b 32", nullptr},
      {"none16.aifc", "-r 48000 -c 2 -b 16", "aifc:NONE"},
      {"none24.aifc", "-r 48000 -c 1 -b 24", "aifc:NONE"},
      {"fl32.aifc", "-r 48000 -c 2 -b 32 -e floating-point", "aifc:fl32"},
      {"fl64.aifc", "-r 48000 -c 1 -b 64 -e floating-point", "aifc:fl64"},
      {"sf_sowt16.aifc", nullptr, "aifc:sowt"},
      {"sf_FL32.aifc", nullptr, "aifc:FL32"},
      {"sf_FL64.aifc", nullptr, "aifc:FL64"},
      {"s12.aiff", nullptr, nullptr},
      // Rate conversion on outside files.
      {"s24_44k.wav", "-r 44100 -c 2 -b 24", "wav:65534"},
      {"s16_22k.aiff", "-r 22050 -c 1 -b 16", nullptr},
      {"s16_96k.wav", "-r 96000 -c 2 -b 16", "wav:1"},
      {"sf_f32_44k.wav", nullptr, "wav:3"},
  };

  std::ofstream(dir() + "/write.py") << kWriteScript;
  ASSERT_EQ(run(soundfile_python() + " " + dir() + "/write.py " + dir()), 0);
  write_aiff12(dir() + "/s12.aiff");
  std::vector<std::string> paths;
  for (const Made& m : made) {
    const std::string path = dir() + "/" + m.name;
    if (m.sox_args != nullptr) {
      // White noise reaches every bit of every sample; -D keeps sox from
      // dithering, which does not matter here but keeps files repeatable.
      const std::string type = std::string(m.name).ends_with(".aifc") ? "-t aifc " : "";
      ASSERT_EQ(run("sox -D -n " + std::string(m.sox_args) + " " + type + "'" + path +
                    "' synth 0.3 whitenoise vol 0.8 2>/dev/null"),
                0)
          << m.name;
    }
    if (m.check != nullptr) {
      const Bytes b = read_all(path);
      const std::string c = m.check;
      if (c.starts_with("wav:")) {
        ASSERT_EQ(wav_format_code(b), std::stoul(c.substr(4))) << m.name;
      } else {
        ASSERT_EQ(aifc_compression(b), c.substr(5)) << m.name;
      }
    }
    paths.push_back(path);
  }

  std::vector<Decoded> decoded;
  ASSERT_TRUE(decode_all(paths, &decoded));
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(made[i].name);
    const Decoded& d = decoded[i];
    char e[128] = "";
    AudioSample* s = sound_file_load(paths[i].c_str(), e, sizeof e);
    ASSERT_NE(s, nullptr) << e;
    const int out_channels = d.channels == 1 ? 1 : 2;
    EXPECT_EQ(s->channels, out_channels);
    EXPECT_EQ(s->frames, d.frames * 48000 / d.rate);
    const std::vector<int16_t> want = resample(d, out_channels);
    ASSERT_EQ(want.size(), static_cast<size_t>(s->frames) * s->channels);
    int64_t bad = 0;
    for (size_t k = 0; k < want.size(); ++k) {
      if (s->data[k] != want[k] && ++bad <= 3) {
        ADD_FAILURE() << "sample " << k << ": " << s->data[k] << " != " << want[k];
      }
    }
    EXPECT_EQ(bad, 0);
    audio_sample_free(s);
  }
}

// Every WAV we write is read by soxi as 48000 Hz, 16-bit, with the exact
// frame count, and by libsndfile with the exact samples.
TEST(SoundFileOracle, WrittenWavsAsSoxiAndLibsndfileSeeThem) {
  if (!have_sox()) GTEST_SKIP() << "sox is not installed";
  struct Case {
    int32_t frames;
    int32_t channels;
  } cases[] = {{1, 1}, {48000, 2}, {70001, 1}, {16385, 2}};
  std::vector<std::string> paths;
  std::vector<std::vector<int16_t>> written;
  for (const Case& c : cases) {
    std::mt19937 rng(c.frames);
    std::vector<int16_t> data(static_cast<size_t>(c.frames) * c.channels + 2);
    for (int16_t& v : data) v = static_cast<int16_t>(rng());
    data[0] = -32768;
    AudioSample s{};
    s.data = data.data();
    s.frames = c.frames;
    s.channels = c.channels;
    const std::string path =
        dir() + "/ours_" + std::to_string(c.frames) + "x" + std::to_string(c.channels) + ".wav";
    ASSERT_EQ(sound_file_write_wav(&s, path.c_str()), 1);
    const std::string info = path + ".soxi";
    ASSERT_EQ(run("(soxi -r '" + path + "'; soxi -b '" + path + "'; soxi -s '" + path +
                  "'; soxi -c '" + path + "'; soxi -e '" + path + "') > '" + info + "' 2>&1"),
              0);
    EXPECT_EQ(read_text(info), "48000\n16\n" + std::to_string(c.frames) + "\n" +
                                   std::to_string(c.channels) + "\nSigned Integer PCM\n");
    paths.push_back(path);
    data.resize(data.size() - 2);
    written.push_back(data);
  }
  if (soundfile_python().empty()) GTEST_SKIP() << "python3-soundfile is not installed";
  std::vector<Decoded> decoded;
  ASSERT_TRUE(decode_all(paths, &decoded));
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(decoded[i].rate, 48000);
    EXPECT_EQ(decoded[i].channels, cases[i].channels);
    EXPECT_EQ(decoded[i].samples, written[i]) << paths[i];
  }
}
