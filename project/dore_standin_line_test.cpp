// A Dore 64 track saved while the type was a stand-in: its "tve" line holds
// the Zurur Arezedoraz preset's values and borrowed name. It loads through the
// Dore 64's own ranges, keeps its preset fields and name, and saves back as a
// line of the real instrument.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "instruments/instrument.h"
#include "platform/exec/exec.h"
#include "project/fake_project_fixture.h"
#include "project/project.h"
#include "project/project_file.h"

namespace {

constexpr int32_t kDoreType = 2;
constexpr int32_t kStandinParams = 31;  // the stand-in kept the Dore 64's count

// The line a stand-in track wrote: the Zurur Arezedoraz's piano preset (what
// the stand-in borrowed) under preset index 0.
std::string standin_line(InstrumentPatch* borrowed) {
  instrument_type_set(borrowed, 0, 3);
  std::string line = "tve 0 2 1 0 1 31";
  for (int i = 0; i < kStandinParams; ++i) line += " " + std::to_string(borrowed->values[i]);
  return line + " " + borrowed->preset_name + "\n";
}

std::string saved_text() {
  size_t size = 0;
  char* t = project_file_text(&size);
  EXPECT_NE(t, nullptr);
  std::string s(t ? t : "", t ? size : 0);
  exec::free_vec(t);
  return s;
}

using DoreStandinLineTest = projtest::ProjectTest;

TEST_F(DoreStandinLineTest, LoadsThroughTheRealRangesAndSavesBackInTheRealForm) {
  InstrumentPatch borrowed{};
  const std::string line = standin_line(&borrowed);
  const std::string text = "RAZEDIRAZIRU 2\nntracks 1\ntrack 0 800 0 0 0 ffffff Synth 1\n" + line;
  ASSERT_EQ(project_load_image("T:standin.bvp", reinterpret_cast<const uint8_t*>(text.data()), text.size()), 1);

  const Track& t = g_project.tracks[0];
  ASSERT_EQ(t.kind, kTrackInstrument);
  ASSERT_EQ(t.patch.type, kDoreType);
  EXPECT_EQ(t.record_arm, 1);
  EXPECT_EQ(t.patch.preset, 0);
  EXPECT_EQ(t.patch.edited, 1);
  EXPECT_STREQ(t.patch.preset_name, borrowed.preset_name);  // the borrowed name, kept as written
  for (int i = 0; i < kStandinParams; ++i) {
    const int32_t expected = std::clamp(borrowed.values[i], instrument_param_min(kDoreType, i),
                                        instrument_param_max(kDoreType, i));
    EXPECT_EQ(t.patch.values[i], expected) << instrument_param_name(kDoreType, i);
  }

  // Saved again: the real instrument's line, every value in its range.
  std::string expected = "tve 0 2 1 0 1 31";
  for (int i = 0; i < kStandinParams; ++i) expected += " " + std::to_string(t.patch.values[i]);
  expected += std::string(" ") + borrowed.preset_name + "\n";
  const std::string saved = saved_text();
  EXPECT_NE(saved.find(expected), std::string::npos) << saved;
  EXPECT_EQ(saved.find(line), std::string::npos);  // some stand-in values were out of range
}

}  // namespace
