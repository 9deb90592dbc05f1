/*
 * Checks the preferences text file from both directions: what settings_file_write puts out is
 * compared with literal text, and what settings_file_read accepts is compared with g_prefs and
 * g_favourites. Most tests build a small text, pass it through the fixture's read_text and then
 * look at those globals, so a field still holding its default means its line was ignored. Two key
 * tables, kept apart from the production code, drive the tests that cover one key after another.
 * The later tests cover favourite_parse by itself, the order in which start-up tries its files,
 * and the copying of preferences into g_live in three successive groups.
 */
#include "prefs/prefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/live_settings.h"
#include "core/log.h"
#include "platform/dos/dos.h"

namespace {

// The live settings as the program loads them, before any test copies.
const LiveSettings kLiveAtLoad = g_live;

// The assertion sits in a void helper, so a failed write ends only this function. The calling test
// is marked as failed but runs on.
void put_file(const char* path, const std::string& text) {
  ASSERT_TRUE(dos::write_file(path, text.data(), static_cast<int64_t>(text.size()))) << path;
}

// An unreadable file gives a marker instead of an empty string, so a comparison can tell a missing
// file from an empty one.
std::string file_text(const char* path) {
  std::vector<uint8_t> bytes;
  if (!dos::read_file(path, bytes, 1 << 20)) return "<missing>";
  return std::string(bytes.begin(), bytes.end());
}

// Compares raw bytes, so what lies behind the terminator of a text field counts too. An expected
// record therefore has to start as a copy of kPreferenceDefaults and be changed from there, not be
// built up from nothing.
bool same_record(const Preferences& a, const Preferences& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

constexpr const char* kPrefsFile = "ENV:RiridizaVoreva.prefs";

class Prefs : public ::testing::Test {
 protected:
  // Each test starts with default preferences, no favourites and none of the four start-up files,
  // so prefs_read_at_start finds only what the test itself puts there. Entries in g_favourites
  // keep their old contents; the count alone says which are in use. g_live is not reset here.
  void SetUp() override {
    g_prefs = kPreferenceDefaults;
    g_favourite_count = 0;
    for (const char* p : {kPrefsEnvPath, kPrefsEnvarcPath, kPrefsOldEnvPath, kPrefsOldEnvarcPath}) {
      dos::delete_file(p);
    }
  }
  // Reads `text` as the preferences file into the defaults.
  void read_text(const std::string& text) {
    // The reset comes before the read because a key absent from the text leaves its field as it
    // was. Without it, a value from an earlier read_text in the same test could pass for one just
    // read.
    g_prefs = kPreferenceDefaults;
    g_favourite_count = 0;
    put_file(kPrefsFile, text);
    ASSERT_EQ(settings_file_read(kPrefsFile), 1);
  }
};

// The keys as the file documents them, written down apart from the code.
enum class Accepts { kRange, kSet, kFlag, kAny };
// lo and hi count only for kRange and set only for kSet; the other kinds leave them zero or empty.
// The member pointer lets one loop address the same field in g_prefs, in the defaults and in an
// expected record.
struct WordKey {
  const char* key;
  int32_t Preferences::*field;
  Accepts accepts;
  int32_t lo, hi;
  std::vector<int32_t> set;
};

// dlat is left out on purpose: the reader ignores it, so the loops over this table would fail on
// it. A kSet entry needs at least two values, since EachLineSetsOnlyItsOwnField picks between the
// first two.
const std::vector<WordKey>& word_keys() {
  using A = Accepts;
  static const std::vector<WordKey> keys = {
      {"ahi_unit", &Preferences::ahi_unit, A::kRange, 0, 3, {}},
      {"buffer", &Preferences::buffer, A::kSet, 0, 0, {0, 512, 1024, 2048, 4096}},
      {"screen", &Preferences::screen, A::kFlag, 0, 0, {}},
      {"theme", &Preferences::theme, A::kRange, 0, 6, {}},
      {"sync_auto", &Preferences::sync_auto, A::kFlag, 0, 0, {}},
      {"return_to_start", &Preferences::return_to_start, A::kFlag, 0, 0, {}},
      {"midi_thru", &Preferences::midi_thru, A::kFlag, 0, 0, {}},
      {"midi_lat", &Preferences::midi_lat, A::kRange, -200, 200, {}},
      {"met_audio", &Preferences::met_audio, A::kFlag, 0, 0, {}},
      {"met_hi", &Preferences::met_hi, A::kRange, 0, 127, {}},
      {"met_lo", &Preferences::met_lo, A::kRange, 0, 127, {}},
      {"countin", &Preferences::countin, A::kRange, 0, 2, {}},
      {"midi_ahead", &Preferences::midi_ahead, A::kRange, 5, 200, {}},
      {"scroll", &Preferences::scroll, A::kRange, 0, 2, {}},
      {"zoom_bars", &Preferences::zoom_bars, A::kRange, 0, 64, {}},
      {"open_last", &Preferences::open_last, A::kFlag, 0, 0, {}},
      {"autosave", &Preferences::autosave, A::kRange, 0, 60, {}},
      {"quant_def", &Preferences::quant_def, A::kRange, 0, 6, {}},
      {"chase", &Preferences::chase, A::kFlag, 0, 0, {}},
      {"engine", &Preferences::engine, A::kFlag, 0, 0, {}},
      {"ahi_mode", &Preferences::ahi_mode, A::kAny, 0, 0, {}},
      {"mix_freq", &Preferences::mix_freq, A::kRange, 8000, 192000, {}},
      {"nbuf", &Preferences::nbuf, A::kRange, 2, 4, {}},
      {"move_draw", &Preferences::move_draw, A::kRange, 0, 3, {}},
      {"grain", &Preferences::grain, A::kFlag, 0, 0, {}},
      {"ui_fps", &Preferences::ui_fps, A::kSet, 0, 0, {12, 25, 50}},
      {"ttf", &Preferences::ttf, A::kFlag, 0, 0, {}},
      {"ram_buf", &Preferences::ram_buf, A::kFlag, 0, 0, {}},
      {"scrub_ms", &Preferences::scrub_ms, A::kRange, 10, 100, {}},
      {"bnc_pair", &Preferences::bnc_pair, A::kRange, 0, 11, {}},
      {"zc_wheel", &Preferences::zc_wheel, A::kFlag, 0, 0, {}},
      {"zc_key", &Preferences::zc_key, A::kFlag, 0, 0, {}},
      {"auto_den", &Preferences::auto_den, A::kRange, 0, 5, {}},
      {"loopl_bars", &Preferences::loopl_bars, A::kSet, 0, 0, {1, 2, 4, 8, 16}},
      {"allow_pc", &Preferences::allow_pc, A::kFlag, 0, 0, {}},
  };
  return keys;
}

// The field is reached through a function because char arrays of different lengths have different
// member pointer types. size includes the terminator, so a field of 48 holds 47 characters.
struct TextKey {
  const char* key;
  char* (*field)(Preferences&);
  size_t size;
};
const std::vector<TextKey>& text_keys() {
  static const std::vector<TextKey> keys = {
      {"projects_dir", [](Preferences& p) { return p.projects_dir; }, 256},
      {"midi_in", [](Preferences& p) { return p.midi_in; }, 48},
      {"met_port", [](Preferences& p) { return p.met_port; }, 48},
      {"clock_ports", [](Preferences& p) { return p.clock_ports; }, 256},
  };
  return keys;
}

// Joins the parts with single blanks and does not check how many words there are, which lets a
// test build a line that is too short. An empty name still leaves the blank after the last number.
std::string favourite_line(const std::vector<int64_t>& words, const std::string& name) {
  std::string line = "fav";
  for (int64_t w : words) line += " " + std::to_string(w);
  return line + " " + name;
}

}  // namespace

// The literal fixes the key order, the defaults and the layout together, so adding a key or
// changing a default means changing this text too. Empty text values are written as the key and
// one blank, and with no favourites the output has no fav lines.
TEST_F(Prefs, DefaultsWriteEveryKeyInFileOrder) {
  ASSERT_EQ(settings_file_write(kPrefsFile), 1);
  EXPECT_EQ(file_text(kPrefsFile),
            "ahi_unit 0\nbuffer 512\nscreen 1\ntheme 0\nsync_auto 1\nreturn_to_start 0\n"
            "projects_dir \nmidi_in in.0\nmidi_thru 1\nmidi_lat 0\nmet_audio 0\nmet_hi 76\n"
            "met_lo 77\ncountin 1\nmet_port \nmidi_ahead 100\nscroll 0\nzoom_bars 0\nopen_last 1\n"
            "autosave 0\nquant_def 2\nchase 1\nclock_ports \nengine 1\nahi_mode 0\nmix_freq 48000\n"
            "nbuf 2\nmove_draw 0\ngrain 0\nui_fps 50\nttf 0\nram_buf 1\nscrub_ms 50\nbnc_pair 2\n"
            "dlat 3\nzc_wheel 0\nzc_key 1\nauto_den 0\nloopl_bars 4\nallow_pc 0\n");
}

// dlat stays at its default here, because a changed value would be written but not read back, and
// the record comparison would then fail.
TEST_F(Prefs, RoundTripOfEveryKeyAndFavourite) {
  // Every field away from its default, inside its accepted values.
  Preferences& p = g_prefs;
  p.ahi_unit = 3;
  p.buffer = 2048;
  p.screen = 0;
  p.theme = 6;
  p.sync_auto = 0;
  p.return_to_start = 1;
  std::snprintf(p.projects_dir, sizeof p.projects_dir, "Work:Songs/2026 drafts");
  std::snprintf(p.midi_in, sizeof p.midi_in, "out.2 keyboard");
  p.midi_thru = 0;
  p.midi_lat = -200;
  p.met_audio = 1;
  p.met_hi = 127;
  p.met_lo = 0;
  p.countin = 2;
  std::snprintf(p.met_port, sizeof p.met_port, "midex.7");
  p.midi_ahead = 5;
  p.scroll = 2;
  p.zoom_bars = 64;
  p.open_last = 0;
  p.autosave = 60;
  p.quant_def = 6;
  p.chase = 0;
  std::snprintf(p.clock_ports, sizeof p.clock_ports, "out.0 out.1");
  p.engine = 0;
  // The smallest 32-bit value is spelled as a subtraction because 2147483648 does not fit an int,
  // so negating that literal would be done in a wider type.
  p.ahi_mode = -2147483647 - 1;
  p.mix_freq = 192000;
  p.nbuf = 4;
  p.move_draw = 3;
  p.grain = 1;
  p.ui_fps = 12;
  p.ttf = 1;
  p.ram_buf = 0;
  p.scrub_ms = 100;
  p.bnc_pair = 11;
  p.zc_wheel = 1;
  p.zc_key = 0;
  p.auto_den = 5;
  p.loopl_bars = 16;
  p.allow_pc = 1;
  g_favourites[0] =
      Favourite{"House A Sun (I V vi IV)", {{1, 30, 11, 1, 15, 11, 0, 0, 2, 2, 1, 3, 69, 3, 4}}};
  // The empty name makes a fav line that ends in a blank, which must come back as a favourite with
  // no name and not as a damaged line.
  g_favourites[1] = Favourite{"", {{0, 1, 9, 0, 0, 0, 9, 1, 0, 0, 0, 0, 0, 0, 0}}};
  g_favourite_count = 2;
  // Copies are taken before the globals are reset, as the read below writes into the same g_prefs
  // and g_favourites.
  const Preferences written = g_prefs;
  Favourite favs[2] = {g_favourites[0], g_favourites[1]};

  ASSERT_EQ(settings_file_write(kPrefsFile), 1);
  const std::string first = file_text(kPrefsFile);
  g_prefs = kPreferenceDefaults;
  g_favourite_count = 0;
  ASSERT_EQ(settings_file_read(kPrefsFile), 1);
  EXPECT_TRUE(same_record(g_prefs, written));
  ASSERT_EQ(g_favourite_count, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_STREQ(g_favourites[i].name, favs[i].name);
    EXPECT_EQ(std::memcmp(&g_favourites[i].settings, &favs[i].settings, sizeof favs[i].settings),
              0);
  }
  EXPECT_STREQ(settings_file_read_note(), "");
  // Writing again from what was read has to give the same bytes, which also catches a difference
  // in the text that the record comparison cannot see.
  ASSERT_EQ(settings_file_write(kPrefsFile), 1);
  EXPECT_EQ(file_text(kPrefsFile), first);
}

// 9 differs from the default of 3, so a reader that took the line would show it.
TEST_F(Prefs, DlatIsWrittenButNeverRead) {
  read_text("engine 1\ndlat 9\n");
  EXPECT_EQ(g_prefs.dlat, 3);
  EXPECT_STREQ(settings_file_read_note(), "");  // not damage: the writer puts it there
}

// Each word key at the edges of what it accepts. A first line sets another
// accepted value, so a probe that is ignored leaves that one visible.
TEST_F(Prefs, EveryWordKeyAtItsRangeEdges) {
  struct Probe {
    std::string value;
    int32_t good;
    int32_t expect;
  };
  for (const WordKey& k : word_keys()) {
    std::vector<Probe> probes;
    auto s = [](int64_t v) { return std::to_string(v); };
    switch (k.accepts) {
      case Accepts::kRange:
        // For theme, with range 0 to 6: "0" after 6 gives 0, "6" after 0 gives 6, "-1" after 6
        // leaves 6, and "7" after 0 leaves 0. A value out of range is dropped, not clamped to the
        // nearest edge. Each rejected probe starts from the opposite edge, so clamping would be
        // noticed.
        probes = {{s(k.lo), k.hi, k.lo},
                  {s(k.hi), k.lo, k.hi},
                  {s(int64_t{k.lo} - 1), k.hi, k.hi},
                  {s(int64_t{k.hi} + 1), k.lo, k.lo}};
        break;
      case Accepts::kSet:
        for (size_t i = 0; i < k.set.size(); ++i) {
          const int32_t m = k.set[i];
          // The next member serves as the earlier value, wrapping at the end: for buffer 4096 it
          // is 0.
          const int32_t other = k.set[(i + 1) % k.set.size()];
          probes.push_back({s(m), other, m});
          for (int32_t near : {m - 1, m + 1}) {
            // A neighbour that is itself in the set is no bad value and is left out. For
            // loopl_bars 1 the neighbours are 0 and 2, and only 0 is probed.
            if (std::find(k.set.begin(), k.set.end(), near) == k.set.end()) {
              probes.push_back({s(near), other, other});
            }
          }
        }
        break;
      case Accepts::kFlag:
        // Any nonzero number that fits 32 bits is stored as 1, negatives included. 2147483648 does
        // not fit, so its line is ignored and the earlier 0 stays.
        probes = {{"0", 1, 0},  {"1", 0, 1},           {"7", 0, 1},
                  {"-1", 0, 1}, {"-2147483648", 0, 1}, {"2147483648", 0, 0}};
        break;
      case Accepts::kAny:
        // Here the only limit is the 32-bit range: one step beyond either end leaves the earlier 5
        // in place.
        probes = {{"-2147483648", 5, -2147483647 - 1},
                  {"2147483647", 5, 2147483647},
                  {"2147483648", 5, 5},
                  {"-2147483649", 5, 5},
                  {"0", 5, 0}};
        break;
    }
    for (const Probe& pr : probes) {
      // The key appears twice and the later line wins if it is accepted. The engine line in front
      // keeps the reader from applying the driver block, which would change buffer whatever the
      // probe says.
      read_text(std::string("engine 1\n") + k.key + " " + std::to_string(pr.good) + "\n" + k.key +
                " " + pr.value + "\n");
      EXPECT_EQ(g_prefs.*k.field, pr.expect) << k.key << " " << pr.value;
    }
  }
  // The cases named for the file format.
  read_text("engine 1\nbuffer 768\nui_fps 30\nmet_hi 128\nloopl_bars 3\nmidi_lat -201\n");
  // These five results are the defaults: a rejected line leaves its field alone and does not pick
  // the nearest accepted value, such as 512 or 1024 for 768.
  EXPECT_EQ(g_prefs.buffer, 512);
  EXPECT_EQ(g_prefs.ui_fps, 50);
  EXPECT_EQ(g_prefs.met_hi, 76);
  EXPECT_EQ(g_prefs.loopl_bars, 4);
  EXPECT_EQ(g_prefs.midi_lat, 0);
}

// Every key in the reader's order reaches its own field and no other: no key
// earlier in the order takes a line meant for a later one.
TEST_F(Prefs, EachLineSetsOnlyItsOwnField) {
  for (const WordKey& k : word_keys()) {
    // Each branch below turns this into an accepted value that differs from the default, as
    // otherwise an ignored line would pass unnoticed. theme goes from 0 to 6, buffer from 512 to
    // 0, and engine from 1 to 0.
    int32_t v = kPreferenceDefaults.*k.field;
    switch (k.accepts) {
      case Accepts::kRange:
        v = (v == k.hi) ? k.lo : k.hi;
        break;
      case Accepts::kSet:
        v = (v == k.set[0]) ? k.set[1] : k.set[0];
        break;
      case Accepts::kFlag:
        v = !v;
        break;
      case Accepts::kAny:
        v = 123456;
        break;
    }
    // When engine itself is under test, its own line already counts as the engine line, so no
    // other is put in front.
    if (std::string(k.key) == "engine") {
      read_text("engine " + std::to_string(v) + "\n");
    } else {
      read_text("engine 1\n" + std::string(k.key) + " " + std::to_string(v) + "\n");
    }
    // The whole record is compared, not just the one field, so a line that also changed a second
    // field fails as well.
    Preferences expect = kPreferenceDefaults;
    expect.*k.field = v;
    EXPECT_TRUE(same_record(g_prefs, expect)) << k.key;
  }
  for (const TextKey& k : text_keys()) {
    read_text(std::string("engine 1\n") + k.key + " some text\n");
    Preferences expect = kPreferenceDefaults;
    std::snprintf(k.field(expect), k.size, "some text");
    EXPECT_TRUE(same_record(g_prefs, expect)) << k.key;
  }
}

// 1024 means the line was taken, 512 that it was ignored and the default stayed. The key must
// start the line in exact case and be followed by a blank or tab. After the digits only blanks or
// a carriage return may follow, and a plus sign is allowed.
TEST_F(Prefs, NumbersAreKeyBlankDecimal) {
  struct Case {
    const char* line;
    int32_t buffer;
  } cases[] = {
      {"buffer 1024", 1024},
      {"buffer  1024", 1024},
      {"buffer\t1024", 1024},
      {"buffer 1024 ", 1024},
      {"buffer 1024\r", 1024},
      {"buffer +1024", 1024},
      {"buffer1024", 512},
      {"buffer 1024x", 512},
      {"buffer 1024 x", 512},
      {"buffer", 512},
      {"buffer ", 512},
      {" buffer 1024", 512},
      {"buffer 0x400", 512},
      {"buffer 1e3", 512},
      {"BUFFER 1024", 512},
      {"buffer - 1024", 512},
      {"buffer 99999999999999999999", 512},
  };
  for (const Case& c : cases) {
    read_text(std::string("engine 1\n") + c.line + "\n");
    EXPECT_EQ(g_prefs.buffer, c.buffer) << "\"" << c.line << "\"";
  }
}

TEST_F(Prefs, WithoutAnEngineLineTheDriverBlockIsUsed) {
  read_text("buffer 1024\n");
  // The 1024 from the file is overridden: without an engine line, buffer ends as 0 and engine as
  // 1.
  EXPECT_EQ(g_prefs.buffer, 0);
  EXPECT_EQ(g_prefs.engine, 1);
  // The engine line may come after buffer and still counts, so the choice depends on the file as a
  // whole and not on what has been read so far.
  read_text("buffer 1024\nengine 0\n");
  EXPECT_EQ(g_prefs.buffer, 1024);
  EXPECT_EQ(g_prefs.engine, 0);
  read_text("engine 1\nbuffer 2048\n");
  EXPECT_EQ(g_prefs.buffer, 2048);
  read_text("");  // an empty file is one without an engine line
  EXPECT_EQ(g_prefs.buffer, 0);
}

TEST_F(Prefs, TextKeysRunToTheEndOfTheLine) {
  // These are the longest texts that fit fields of 256 and 48 bytes beside the terminator.
  // Anything added behind them must be cut off.
  const std::string s255(255, 'p'), s47(47, 'q');
  // The "before" line tells two outcomes apart: an ignored line leaves "before", while an accepted
  // empty value gives "". midi_in needs one blank after the key and keeps everything after it,
  // even a carriage return. clock_ports also accepts the bare key, and that clears it.
  struct Case {
    std::string line;
    const char* key;
    std::string expect;
  } cases[] = {
      {"midi_in my keyboard  ", "midi_in", "my keyboard  "},
      {"midi_in  lead", "midi_in", " lead"},  // only the one blank after the key goes
      {"midi_in ", "midi_in", ""},
      {"midi_in", "midi_in", "before"},  // no blank: not this key
      {"midi_in\tx", "midi_in", "before"},
      {"midi_in x\r", "midi_in", "x\r"},
      {"midi_in " + s47, "midi_in", s47},
      {"midi_in " + s47 + "cut", "midi_in", s47},
      {"met_port " + s47 + "z", "met_port", s47},
      {"met_port", "met_port", "before"},
      {"projects_dir " + s255, "projects_dir", s255},
      {"projects_dir " + s255 + "cut", "projects_dir", s255},
      {"projects_dir Work:A B/", "projects_dir", "Work:A B/"},
      {"clock_ports    out.0 out.1", "clock_ports", "out.0 out.1"},  // blanks skipped
      {"clock_ports", "clock_ports", ""},
      {"clock_ports " + s255 + "cut", "clock_ports", s255},
  };
  for (const Case& c : cases) {
    const TextKey* k = nullptr;
    for (const TextKey& t : text_keys()) {
      if (std::string(t.key) == c.key) k = &t;
    }
    ASSERT_NE(k, nullptr);
    read_text(std::string("engine 1\n") + c.key + " before\n" + c.line + "\n");
    EXPECT_EQ(std::string(k->field(g_prefs)), c.expect) << "\"" << c.line << "\"";
  }
}

// A line longer than the reader looks at keeps its start; the rest is not a
// line of its own.
TEST_F(Prefs, RestOfAnOverlongLineIsNotReadAsALine) {
  const std::string dir(286, 'a');  // "projects_dir " + 286 fill the 299 characters
  // The buffer text begins right behind the 299th character of the same line. If the remainder
  // were handed out as a new line, buffer would become 1024. The theme line shows that reading
  // resumes at the next real line.
  read_text("engine 1\nprojects_dir " + dir + "buffer 1024\ntheme 3\n");
  EXPECT_EQ(std::string(g_prefs.projects_dir), std::string(255, 'a'));
  EXPECT_EQ(g_prefs.buffer, 512);
  EXPECT_EQ(g_prefs.theme, 3);
}

TEST_F(Prefs, DamagedFileKeepsEveryGoodLineAndSaysWhatItDropped) {
  std::string text = "engine 0\n";
  const char junk[] = "\x01\x02\xff garbage\x00 buffer 1024\n";
  // The length is given explicitly because the junk holds a zero byte, at which appending it as a
  // C string would stop. The buffer text behind that byte must not take effect.
  text.append(junk, sizeof junk - 1);
  text += "theme 99\n";   // out of range
  text += "\n\n   \n";    // empty lines are no damage
  text += "dlat 3\n";     // nor is the written-only key
  text += "fav 1 2 3\n";  // too few numbers
  text += "theme 5\n";
  text += std::string(5000, 'x') + "\n";  // a long run of junk
  text += "met_hi 60";                    // last line without a newline
  // The log has to be open while the file is read, since the note is also looked for there, and is
  // closed before the log file is read back.
  ASSERT_TRUE(log_open());
  read_text(text);
  log_close();
  EXPECT_EQ(g_prefs.engine, 0);
  EXPECT_EQ(g_prefs.theme, 5);
  EXPECT_EQ(g_prefs.met_hi, 60);
  EXPECT_EQ(g_prefs.buffer, 512);
  EXPECT_EQ(g_favourite_count, 0);
  const std::string note = settings_file_read_note();
  EXPECT_NE(note.find("4 damaged or unknown line(s) ignored"), std::string::npos) << note;
  EXPECT_NE(note.find("first line 2"), std::string::npos) << note;
  EXPECT_NE(file_text("T:RiridizaVoreva.log").find(note), std::string::npos);
  // Reading never touches the file.
  EXPECT_EQ(file_text(kPrefsFile), text);
}

TEST_F(Prefs, MissingFileChangesNothing) {
  // Non-default values are set first, so a reader that reset the record or the list before finding
  // the file missing would be caught.
  g_prefs.theme = 4;
  g_favourites[0] = Favourite{"kept", {}};
  g_favourite_count = 1;
  const Preferences before = g_prefs;
  EXPECT_EQ(settings_file_read("ENV:no such.prefs"), 0);
  EXPECT_TRUE(same_record(g_prefs, before));
  EXPECT_EQ(g_favourite_count, 1);
}

TEST_F(Prefs, WriteReplacesTheFileOrReportsFailure) {
  EXPECT_EQ(settings_file_write("ENV:no such drawer/RiridizaVoreva.prefs"), 0);
  // The old file is longer than its replacement and full of a character the written text does not
  // contain, so a tail left behind shows up in the search for '#'.
  put_file(kPrefsFile,
           "an older, longer file than the one that replaces it\n" + std::string(5000, '#'));
  g_prefs.theme = 2;
  ASSERT_EQ(settings_file_write(kPrefsFile), 1);
  const std::string text = file_text(kPrefsFile);
  EXPECT_EQ(text.substr(0, 11), "ahi_unit 0\n");
  EXPECT_NE(text.find("theme 2\n"), std::string::npos);
  EXPECT_EQ(text.find('#'), std::string::npos);
}

TEST_F(Prefs, FavouriteLines) {
  const std::vector<int64_t> w = {1, 4, 2, 1, 3, 5, 7, 0, 1, 2, 1, 2, 30, 1, 3};
  const std::string long_name(40, 'n');
  // Seven lines, of which the first, second and last are stored. The other four are damage:
  // fourteen numbers, an x among the numbers, a tab after fav, and no blank after fav. substr(4)
  // drops the "fav " that favourite_line puts in front, so that a tab can stand there instead.
  read_text("engine 1\n" + favourite_line(w, "Deep  night\r") + "\n" +
            favourite_line(w, long_name) + "\n" +
            favourite_line({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, "") + "\n" +  // 14
            "fav 1 2 3 4 5 6 7 8 9 x 11 12 13 14 15 bad\n" + "fav\t" +
            favourite_line(w, "tab").substr(4) + "\n" +  // "fav" then a tab: not a favourite
            "fav1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n" + favourite_line(w, "") + "\n");
  ASSERT_EQ(g_favourite_count, 3);
  EXPECT_STREQ(g_favourites[0].name, "Deep  night\r");
  // A name is cut to 31 characters, while its inner double blank and carriage return are kept as
  // they stand.
  EXPECT_EQ(std::string(g_favourites[1].name), std::string(31, 'n'));
  EXPECT_STREQ(g_favourites[2].name, "");
  for (int i = 0; i < lim::kMidiEffectWords; ++i)
    EXPECT_EQ(g_favourites[0].settings.w[i], w[i]) << i;
  EXPECT_NE(std::string(settings_file_read_note()).find("4 damaged"), std::string::npos);
  // The file holds the whole list: a second read does not add to it.
  ASSERT_EQ(settings_file_read(kPrefsFile), 1);
  EXPECT_EQ(g_favourite_count, 3);
}

// The list holds 48. The earliest lines win: f0 to f47 stay and f48 is dropped, without pushing
// out an older entry.
TEST_F(Prefs, TheFortyNinthFavouriteIsIgnored) {
  std::string text = "engine 1\n";
  for (int i = 0; i < 49; ++i) {
    text += favourite_line({0, 1, 9, 0, 0, 0, 9, 1, 0, 0, 0, 0, 0, 0, 0}, "f" + std::to_string(i)) +
            "\n";
  }
  read_text(text);
  EXPECT_EQ(g_favourite_count, 48);
  EXPECT_STREQ(g_favourites[47].name, "f47");
}

// A word out of range does not make the parse fail: it is corrected and the result is still 1. In
// the last row, -2147483648 leaves a remainder of -8 when divided by 12, which wraps to pitch
// class 4, and 2147483647 leaves 7.
TEST(FavouriteParse, WordsAreCheckedAgainstTheirRanges) {
  struct Case {
    std::vector<int64_t> in;
    std::vector<int32_t> out;
  } cases[] = {
      // Every word at an accepted value stays as it is.
      {{1, 30, 11, 1, 15, 11, 0, 1, 2, 2, 1, 3, 69, 3, 4},
       {1, 30, 11, 1, 15, 11, 0, 1, 2, 2, 1, 3, 69, 3, 4}},
      // On/off words become 0/1; pitch classes wrap; tonic 13 is 1, -1 is 11.
      {{5, 0, 13, -2, 0, 0, -1, 9, 0, 0, -7, 0, 0, 0, 0},
       {1, 0, 1, 1, 0, 0, 11, 1, 0, 0, 1, 0, 0, 0, 0}},
      {{0, 0, -13, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Out of range: scale falls back to 1, the others to 0.
      {{0, 31, 0, 0, 16, 0, 0, 0, 3, 3, 0, 4, 70, 0, 5},
       {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {{0, -1, 0, 0, -1, -1, 0, 0, -1, -1, 0, -1, -1, 0, -1},
       {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // A style of 20 becomes 0, and the progression is checked against style 0.
      {{0, 1, 0, 0, 20, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 1, 0, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {{0, 1, 0, 0, 0, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Dub techno has ten progressions.
      {{0, 1, 0, 0, 10, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 1, 0, 0, 10, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {{0, 1, 0, 0, 10, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 1, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // The start word keeps its two low bits.
      {{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0},
       {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
      {{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0},
       {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0}},
      // Extreme words.
      {{-2147483648LL, 0, -2147483648LL, 0, 0, 0, 2147483647, 0, 0, 0, 0, 0, 0, -2147483648LL, 0},
       {1, 0, 4, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::string text;
    // The blank after the last number belongs to the consumed part, so consumed must equal the
    // full length of the text.
    for (int64_t x : c.in) text += std::to_string(x) + " ";
    MidiEffectSettings s;
    int32_t consumed = -1;
    ASSERT_EQ(favourite_parse(text.c_str(), &s, &consumed), 1) << text;
    EXPECT_EQ(consumed, static_cast<int32_t>(text.size()));
    for (int i = 0; i < lim::kMidiEffectWords; ++i)
      EXPECT_EQ(s.w[i], c.out[i]) << text << " word " << i;
  }
}

// consumed is the offset at which the name begins. The fifteen numbers take 21 digits and 14
// blanks, so 35. Four blanks and tabs behind them give 39; two blanks in front and one behind give
// 38.
TEST(FavouriteParse, ConsumedCountsTheNumbersAndTheBlanksAfterThem) {
  const std::string nums = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15";
  struct Case {
    std::string text;
    int ok;
    int32_t consumed;
  } cases[] = {
      {nums, 1, 35},
      {nums + " \t  name here", 1, 39},
      {"  " + nums + " x", 1, 38},  // blanks before the first number count too
      {"\t1\t2 3 4 5 6 7 8 9 10 11 12 13 14 15", 1, 36},
      {nums + "name", 1, 35},  // the name may follow the last digit
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14", 0, 0},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 ", 0, 0},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 x", 0, 0},
      {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15", 0, 0},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 2147483648", 0, 0},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 -", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    MidiEffectSettings s;
    // 77 appears in none of the texts, so finding it afterwards shows that a refused text wrote
    // nothing to the first word.
    for (int32_t& w : s.w) w = 77;
    int32_t consumed = -1;
    EXPECT_EQ(favourite_parse(c.text.c_str(), &s, &consumed), c.ok) << "\"" << c.text << "\"";
    if (c.ok) {
      EXPECT_EQ(consumed, c.consumed) << "\"" << c.text << "\"";
    } else {
      EXPECT_EQ(s.w[0], 77) << "a failed parse leaves the words alone";
    }
  }
}

TEST_F(Prefs, StartReadsEnvThenEnvarc) {
  put_file(kPrefsEnvarcPath, "engine 1\ntheme 2\n");
  prefs_read_at_start();
  EXPECT_EQ(g_prefs.theme, 2);
  EXPECT_FALSE(dos::exists(kPrefsEnvPath)) << "reading ENVARC: writes nothing";
  // Three files now exist, each with its own theme number, so the number read tells which one was
  // used: 5 is the ENV: file, ahead of both the ENVARC: file with 2 and the older one with 1.
  put_file(kPrefsEnvPath, "engine 1\ntheme 5\n");
  put_file(kPrefsOldEnvPath, "engine 1\ntheme 1\n");
  g_prefs = kPreferenceDefaults;
  prefs_read_at_start();
  EXPECT_EQ(g_prefs.theme, 5);
}

TEST_F(Prefs, OlderFileIsMigratedOnce) {
  put_file(kPrefsOldEnvarcPath, "theme 3\nbuffer 1024\nmidi_in old.port\n");
  // The two older files differ in theme, so the 4 below can only come from this one. The favourite
  // shows that the list is carried over along with the keys.
  put_file(kPrefsOldEnvPath,
           "engine 1\ntheme 4\n" +
               favourite_line({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, "old") + "\n");
  prefs_read_at_start();
  EXPECT_EQ(g_prefs.theme, 4);  // ENV: before ENVARC:
  ASSERT_EQ(g_favourite_count, 1);
  ASSERT_TRUE(dos::exists(kPrefsEnvPath));
  ASSERT_TRUE(dos::exists(kPrefsEnvarcPath));
  const std::string migrated = file_text(kPrefsEnvPath);
  EXPECT_EQ(file_text(kPrefsEnvarcPath), migrated);
  EXPECT_NE(migrated.find("theme 4\n"), std::string::npos);
  EXPECT_NE(migrated.find("fav 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 old\n"), std::string::npos);

  // The next start reads the new file and leaves the older ones alone.
  put_file(kPrefsOldEnvPath, "engine 1\ntheme 6\n");
  g_prefs = kPreferenceDefaults;
  g_favourite_count = 0;
  prefs_read_at_start();
  EXPECT_EQ(g_prefs.theme, 4);
  EXPECT_EQ(g_favourite_count, 1);
  EXPECT_EQ(file_text(kPrefsEnvPath), migrated);
}

TEST_F(Prefs, OnlyTheEnvarcOlderFile) {
  put_file(kPrefsOldEnvarcPath, "theme 3\nbuffer 1024\n");
  prefs_read_at_start();
  EXPECT_EQ(g_prefs.theme, 3);
  EXPECT_EQ(g_prefs.buffer, 0);  // no engine line in the older file
}

TEST_F(Prefs, FirstStartWritesTheDefaults) {
  prefs_read_at_start();
  EXPECT_TRUE(same_record(g_prefs, kPreferenceDefaults));
  // The reference text is written from g_prefs, just confirmed to be the defaults, so both
  // start-up files are compared with real writer output and not with a second literal.
  ASSERT_EQ(settings_file_write("T:defaults.prefs"), 1);
  EXPECT_EQ(file_text(kPrefsEnvPath), file_text("T:defaults.prefs"));
  EXPECT_EQ(file_text(kPrefsEnvarcPath), file_text("T:defaults.prefs"));
}

// The live copies start at the file's defaults, and each group copies its
// own keys and no others.
TEST_F(Prefs, LiveCopiesInTheirGroups) {
  LiveSettings at_load = kLiveAtLoad;
  g_live = at_load;
  g_prefs = kPreferenceDefaults;
  // With default preferences, all three groups together must leave g_live byte for byte as it was
  // at load. A default changed on one side only fails here.
  live_settings_copy_after_read();
  live_settings_copy_after_project_defaults();
  live_settings_copy_after_menus();
  EXPECT_EQ(std::memcmp(&g_live, &at_load, sizeof g_live), 0)
      << "live defaults differ from the file's";

  // Every preference away from its default.
  read_text(
      "engine 0\nahi_unit 2\nbuffer 1024\nscreen 0\ntheme 3\nreturn_to_start 1\n"
      "projects_dir Work:P\nmidi_in in.3\nmidi_thru 0\nmidi_lat 20\nmet_audio 1\n"
      "met_hi 60\nmet_lo 61\nmet_port port.1\nmidi_ahead 50\nscroll 2\nquant_def 4\n"
      "chase 0\nclock_ports out.1\nahi_mode 77\nmix_freq 44100\nnbuf 3\nmove_draw 2\n"
      "grain 1\nram_buf 0\nscrub_ms 20\nzc_wheel 1\nzc_key 0\nauto_den 3\nloopl_bars 8\n"
      "allow_pc 1\n");
  g_live = at_load;
  live_settings_copy_after_read();
  // want starts as the state at load and gains one group of fields per step. The values in the
  // text differ from the defaults, so a field copied a group too early or too late fails the
  // comparison for that step.
  LiveSettings want = at_load;
  std::snprintf(want.midi_in, sizeof want.midi_in, "in.3");
  want.midi_lat = 20;
  want.midi_thru = 0;
  want.midi_ahead = 50;
  want.chase = 0;
  std::snprintf(want.clock_ports, sizeof want.clock_ports, "out.1");
  want.scroll = 2;
  want.quant_def = 4;
  want.met_audio = 1;
  want.met_hi = 60;
  want.met_lo = 61;
  std::snprintf(want.met_port, sizeof want.met_port, "port.1");
  EXPECT_EQ(std::memcmp(&g_live, &want, sizeof want), 0) << "after the file";

  live_settings_copy_after_project_defaults();
  want.grain = 1;
  want.zc_key = 0;
  want.return_to_start = 1;
  want.theme = 3;
  want.zc_wheel = 1;
  want.allow_pc = 1;
  want.ahi_unit = 2;
  want.ahi_mode = 77;
  want.move_draw = 2;
  want.buffer = 1024;
  want.loopl_bars = 8;
  want.engine = 0;
  want.auto_den = 3;
  want.mix_freq = 44100;
  want.screen = 0;
  want.nbuf = 3;
  // The live value stays 3 because the file cannot change dlat, so the copy carries over the
  // default.
  want.dlat = 3;
  std::snprintf(want.projects_dir, sizeof want.projects_dir, "Work:P");
  EXPECT_EQ(std::memcmp(&g_live, &want, sizeof want), 0) << "after the project defaults";

  live_settings_copy_after_menus();
  want.ram_buf = 0;
  want.scrub_ms = 20;
  EXPECT_EQ(std::memcmp(&g_live, &want, sizeof want), 0) << "after the menus";

  // A shorter text leaves no tail of the longer one behind.
  std::snprintf(g_prefs.midi_in, sizeof g_prefs.midi_in, "x");
  live_settings_copy_after_read();
  // The live text was "in.3", and g_prefs.midi_in still has ".3" behind the new terminator. The
  // copy must therefore stop at the terminator and clear the rest; copying the array as it stands
  // would bring the tail along.
  EXPECT_EQ(std::memcmp(g_live.midi_in, "x\0\0\0", 4), 0);
  // The fixture does not reset g_live, so it is put back by hand for the tests that run
  // afterwards.
  g_live = at_load;
}
