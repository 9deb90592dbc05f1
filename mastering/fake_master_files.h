// Shared by the mastering tests: a drawer of their own under the test root,
// whole-file reads and writes, and the outside tools they compare against.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace mtest {

using Bytes = std::vector<uint8_t>;

inline int run(const std::string& cmd) { return std::system(cmd.c_str()); }

inline std::string dir() {
  static const std::string d = [] {
    const std::string p = testenv::root() + "/mastering_files";
    std::filesystem::create_directories(p);
    return p;
  }();
  return d;
}

inline Bytes read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_all(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The pyenv shim may hide the system's modules, so the system's python is
// tried too; empty without python3-soundfile.
inline const std::string& soundfile_python() {
  static const std::string py = [] {
    for (const char* p : {"python3", "/usr/bin/python3"}) {
      if (run(std::string(p) + " -c 'import soundfile' >/dev/null 2>&1") == 0) return std::string(p);
    }
    return std::string();
  }();
  return py;
}

// libsndfile's int32 samples of a file, with "channels frames rate subtype"
// in `info`; empty without python3-soundfile.
inline std::vector<int32_t> libsndfile_read(const std::string& path, std::string& info) {
  const std::string& py = soundfile_python();
  if (py.empty()) return {};
  const std::string script =
      "import sys, soundfile as sf\n"
      "d, r = sf.read(sys.argv[1], dtype='int32', always_2d=True)\n"
      "i = sf.info(sys.argv[1])\n"
      "d.astype('<i4').tofile(sys.argv[1] + '.raw')\n"
      "open(sys.argv[1] + '.info', 'w').write('%d %d %d %s' % (d.shape[1], d.shape[0], r, i.subtype))\n";
  if (run(py + " -c \"" + script + "\" " + path) != 0) return {};
  std::ifstream in(path + ".info");
  std::getline(in, info);
  Bytes raw = read_all(path + ".raw");
  std::vector<int32_t> s(raw.size() / 4);
  std::memcpy(s.data(), raw.data(), s.size() * 4);
  return s;
}

}  // namespace mtest
