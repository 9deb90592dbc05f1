// Quantize and grooves: the rounding, strength, groove and note-end rules
// by tables of cases, quantizing from the played timing, removing the
// quantize, and the clip operation on the song's grid.
#include "project/quantize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/live_settings.h"
#include "project/midi_clip.h"
#include "project/project.h"

namespace {

// Lets unique_ptr hand a store back through midi_clip_data_free, so a test that leaves early on a
// failed ASSERT still frees it. Clip tests lend the raw pointer to a Clip, and the unique_ptr
// stays the owner.
struct StoreDeleter {
  void operator()(MidiClipData* d) const { midi_clip_data_free(d); }
};
using StorePtr = std::unique_ptr<MidiClipData, StoreDeleter>;

// Every note gets pitch 60 and velocity 100, so the cases differ in nothing but start and length,
// given as pairs in that order.
StorePtr store_with(const std::vector<std::pair<int32_t, int32_t>>& notes) {
  StorePtr d{midi_clip_data_create()};
  for (auto [s, l] : notes) midi_clip_data_add_note(d.get(), s, l, 60, 100);
  return d;
}

// Random notes with a unique identity in pitch and velocity.
StorePtr random_store(uint32_t seed, int n) {
  // The generator is seeded from the argument alone, so two calls with the same seed and count
  // build equal stores. The two-pass test depends on this when it compares a store quantized twice
  // with one quantized once.
  std::mt19937 rng(seed);
  StorePtr d{midi_clip_data_create()};
  for (int i = 0; i < n; ++i) {
    const int32_t start = std::uniform_int_distribution<int32_t>(-1000, 4000)(rng);
    const int32_t length = std::uniform_int_distribution<int32_t>(1, 700)(rng);
    // Pitch and velocity together number the note: i = 130 gives pitch 2, velocity 2. Quantizing
    // writes neither field, so a note can be recognised after the sort has moved it. Starts reach
    // below 0 to cover the rounding of negative ticks.
    midi_clip_data_add_note(d.get(), start, length, i % 128, 1 + i / 128);
    d->notes[midi_clip_data_find_note(d.get(), start)].selected = 0;
  }
  for (int32_t i = 0; i < d->note_count; ++i) d->notes[i].selected = (rng() % 3 == 0) ? 1 : 0;
  return d;
}

using NoteFields = std::tuple<int32_t, int32_t, int, int, int, int, int32_t, int32_t>;
// Every field that quantizing can touch is in the tuple, along with the identity, so one ==
// compares all of it. Unquantizing leaves the played words in place, so the exact comparisons
// further down also require a newly added note to have played words equal to its start and length.
std::vector<NoteFields> fields(const MidiClipData& d) {
  std::vector<NoteFields> out;
  for (int32_t i = 0; i < d.note_count; ++i) {
    const MidiNote& n = d.notes[i];
    out.emplace_back(n.start, n.length, n.pitch, n.velocity, n.selected, n.quantized,
                     n.played_start, n.played_length);
  }
  return out;
}
// The same, ordered by identity rather than by position.
std::vector<NoteFields> by_identity(const MidiClipData& d) {
  std::vector<NoteFields> out = fields(d);
  std::sort(out.begin(), out.end(), [](const NoteFields& a, const NoteFields& b) {
    // Velocity (element 3) is compared before pitch (element 2), which gives back the order in
    // which random_store added the notes: i = 127 is (1, 127) and i = 128 is (2, 0).
    return std::tie(std::get<3>(a), std::get<2>(a)) < std::tie(std::get<3>(b), std::get<2>(b));
  });
  return out;
}

// Equal starts count as sorted, and so does a store with no note or one note; only a start that
// goes down fails.
bool sorted(const MidiClipData& d) {
  for (int32_t i = 1; i < d.note_count; ++i) {
    if (d.notes[i - 1].start > d.notes[i].start) return false;
  }
  return true;
}

// Settings are program-wide: every test leaves them as it found them.
class QuantizeClip : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_settings = g_quantize;
    saved_tempo = g_project.tempo_bpm;
    // At 120 BPM one tick is 50 frames, so whole ticks turn into whole frames and back without
    // rounding, and the expected values below can be given in plain ticks.
    g_project.tempo_bpm = 120;
  }
  // Runs after a failed ASSERT too, since that leaves only the test body, so a changed tempo or
  // setting cannot leak into the next test.
  void TearDown() override {
    g_quantize = saved_settings;
    g_project.tempo_bpm = saved_tempo;
  }
  QuantizeSettings saved_settings{};
  int32_t saved_tempo = 0;
};

// These are positions in groove_templates, so putting a groove in front of them changes what the
// cases below test. Swing60 adds 24 ticks to the second and fourth 16th, Shuffle66 adds 77 to the
// off-beat 8th, and House moves the third 16th by -6.
constexpr int32_t kSwing60 = 3;
constexpr int32_t kShuffle66 = 7;
constexpr int32_t kHouse = 8;

}  // namespace

TEST(QuantizeTables, GivenValuesAndNames) {
  const int32_t grids[] = {480, 240, 120, 60, 320, 160, 80};
  for (int i = 0; i < kQuantizeGridCount; ++i) EXPECT_EQ(quantize_grid_ticks[i], grids[i]);
  EXPECT_STREQ(quantize_grid_names[0], "1/4");
  EXPECT_STREQ(quantize_grid_names[6], "1/16 triplet");
  EXPECT_EQ(groove_count(), 14);
  EXPECT_STREQ(groove_name(0), "Straight");
  EXPECT_STREQ(groove_name(13), "Broken beat (16th 62 %)");
  EXPECT_STREQ(groove_name(14), "?");
  EXPECT_STREQ(groove_name(-1), "?");
  const GrooveTemplate& last = groove_templates[13];
  EXPECT_EQ(last.grid, 120);
  EXPECT_EQ(last.offsets[1], 29);
  EXPECT_EQ(groove_templates[kShuffle66].grid, 240);
  EXPECT_EQ(groove_templates[kShuffle66].offsets[1], 77);
  EXPECT_EQ(groove_templates[kHouse].offsets[2], -6);
}

TEST(QuantizeTables, GridFollowsTheDefaultQuantizePreference) {
  const int32_t saved = g_live.quant_def;
  const QuantizeSettings settings = g_quantize;
  // Pairs of preference and expected grid index. Values outside the table are clamped to its ends:
  // 99 gives 6 and -1 gives 0.
  for (auto [pref, want] : {std::pair{5, 5}, {0, 0}, {99, 6}, {-1, 0}}) {
    g_live.quant_def = pref;
    quantize_grid_from_preferences();
    EXPECT_EQ(g_quantize.grid_index, want) << pref;
  }
  // Put back by hand because this test has no fixture. The loop uses EXPECT rather than ASSERT, so
  // this point is reached even when a value is wrong.
  g_live.quant_def = saved;
  g_quantize = settings;
}

TEST(Quantize, OneNoteCases) {
  // Worked example for swing before the song start: -118 rounds to -120, which is step -1 of the
  // groove grid. The floored remainder by 4 makes that step 3, whose offset 24 gives -96. With
  // note ends at half strength, 130 moves to 125 and the end 230 moves half-way to 240, so the
  // length is 235 - 125 = 110.
  struct Case {
    const char* what;
    int32_t start, length, grid, groove, strength, ends;
    int32_t want_start, want_length;
  } cases[] = {
      {"full strength", 130, 10, 120, 0, 100, 0, 120, 10},
      {"half strength", 130, 10, 120, 0, 50, 0, 125, 10},
      {"no strength", 130, 10, 120, 0, 0, 0, 130, 10},
      {"strength above 100 clamps", 130, 10, 120, 0, 150, 0, 120, 10},
      {"negative strength clamps", 130, 10, 120, 0, -20, 0, 130, 10},
      {"strength truncates toward zero", 130, 10, 120, 0, 33, 0, 127, 10},
      {"half-way rounds up", 180, 10, 120, 0, 100, 0, 240, 10},
      {"half-way below zero rounds down", -60, 10, 120, 0, 100, 0, -120, 10},
      {"just inside half below zero", -59, 10, 120, 0, 100, 0, 0, 10},
      {"swing: second 16th late", 118, 10, 120, kSwing60, 100, 0, 144, 10},
      {"swing: first 16th stays", 5, 10, 120, kSwing60, 100, 0, 0, 10},
      {"swing: third 16th stays", 245, 10, 120, kSwing60, 100, 0, 240, 10},
      {"swing: fourth 16th late", 365, 10, 120, kSwing60, 100, 0, 384, 10},
      {"swing: before the song start", -118, 10, 120, kSwing60, 100, 0, -96, 10},
      {"swing at half strength", 118, 10, 120, kSwing60, 50, 0, 131, 10},
      {"house on 1/16 triplets: off the groove grid", 80, 10, 80, kHouse, 100, 0, 80, 10},
      {"house on 1/16 triplets: third 16th", 240, 10, 80, kHouse, 100, 0, 234, 10},
      {"house on 1/16 triplets: beat", 480, 10, 80, kHouse, 100, 0, 480, 10},
      {"house on 1/16 triplets: next third 16th", 720, 10, 80, kHouse, 100, 0, 714, 10},
      {"house on 1/16 triplets: rounds to 160", 150, 10, 80, kHouse, 100, 0, 160, 10},
      {"shuffle on 1/8 triplets never meets an off-beat", 240, 10, 160, kShuffle66, 100, 0, 320, 10},
      {"shuffle on 1/8 triplets: beat", 470, 10, 160, kShuffle66, 100, 0, 480, 10},
      {"shuffle on 1/8: off-beat", 250, 10, 240, kShuffle66, 100, 0, 317, 10},
      {"shuffle on 1/16: odd 16th is off its grid", 120, 10, 120, kShuffle66, 100, 0, 120, 10},
      {"groove index outside the table", 118, 10, 120, 14, 100, 0, 120, 10},
      {"note end onto the next grid line", 0, 10, 120, 0, 100, 1, 0, 120},
      {"note end rounded", 130, 100, 120, 0, 100, 1, 120, 120},
      {"note end at half strength", 130, 100, 120, 0, 50, 1, 125, 110},
      {"note end with swing", 0, 100, 120, kSwing60, 100, 1, 0, 144},
      {"note end with no strength", 130, 7, 120, 0, 0, 1, 130, 7},
      {"start saturates, no wrap", INT32_MAX, 5, 160, 0, 100, 0, INT32_MAX, 5},
      {"length saturates, no wrap", 0, INT32_MAX, 160, 0, 100, 1, 0, INT32_MAX},
  };
  for (const Case& c : cases) {
    // A fresh store for each case: a note that is already quantized would start from its earlier
    // played timing and not from the case's values.
    StorePtr d = store_with({{c.start, c.length}});
    midi_clip_data_quantize(d.get(), 0, c.grid, c.groove, c.strength, c.ends);
    ASSERT_EQ(d->note_count, 1);
    const MidiNote& n = d->notes[0];
    EXPECT_EQ(n.start, c.want_start) << c.what;
    EXPECT_EQ(n.length, c.want_length) << c.what;
    EXPECT_EQ(n.quantized, 1) << c.what;
    // The played words must equal the input even in the saturating cases, or removing the quantize
    // could not bring the note back.
    EXPECT_EQ(n.played_start, c.start) << c.what;
    EXPECT_EQ(n.played_length, c.length) << c.what;
  }
}

TEST(Quantize, LengthOfZeroOrLessBecomesOne) {
  // Lengths below 1 only come from damaged data; the quantize mends them.
  for (int32_t length : {0, -50}) {
    StorePtr d = store_with({{130, 10}});
    // Written straight into the note after it was added. The note is not quantized yet, so the
    // first pass records this value as its played length.
    d->notes[0].length = length;
    midi_clip_data_quantize(d.get(), 0, 120, 0, 100, 0);
    EXPECT_EQ(d->notes[0].length, 1) << length;
    midi_clip_data_quantize(d.get(), 0, 240, 0, 100, 0);  // again, from the played length
    EXPECT_EQ(d->notes[0].length, 1) << length;
    // Only the sounding length is mended. The played length keeps the damaged value, which is why
    // the second pass has to raise the length to 1 again.
    EXPECT_EQ(d->notes[0].played_length, length);
  }
}

TEST(Quantize, NothingHappensWithoutAGridOrNotes) {
  for (int32_t grid : {0, -120}) {
    StorePtr d = store_with({{130, 10}});
    midi_clip_data_quantize(d.get(), 0, grid, 0, 100, 1);
    EXPECT_EQ(d->notes[0].start, 130);
    // A clear flag shows that the call returned before it recorded any played timing.
    EXPECT_EQ(d->notes[0].quantized, 0);
  }
  StorePtr empty{midi_clip_data_create()};
  midi_clip_data_quantize(empty.get(), 0, 120, 0, 100, 1);
  EXPECT_EQ(empty->note_count, 0);
  midi_clip_data_quantize(nullptr, 0, 120, 0, 100, 1);
  midi_clip_data_unquantize(nullptr, 0);
}

TEST(Quantize, SecondPassStartsFromThePlayedTiming) {
  // Each pass is paired with each, itself included, so repeating the same settings is covered as
  // well. The last one has strength 0 and must bring notes back to their played timing after any
  // first pass.
  struct Pass {
    int32_t grid, groove, strength, ends;
  } passes[] = {
      {240, 0, 100, 0}, {160, kSwing60, 70, 1}, {80, kHouse, 100, 1},
      {480, kShuffle66, 35, 0}, {60, 12, 100, 1}, {120, 0, 0, 1},
  };
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    for (const Pass& first : passes) {
      for (const Pass& second : passes) {
        for (int32_t selected_only : {0, 1}) {
          StorePtr twice = random_store(seed, 150);
          StorePtr once = random_store(seed, 150);
          midi_clip_data_quantize(twice.get(), selected_only, first.grid, first.groove,
                                  first.strength, first.ends);
          midi_clip_data_quantize(twice.get(), selected_only, second.grid, second.groove,
                                  second.strength, second.ends);
          midi_clip_data_quantize(once.get(), selected_only, second.grid, second.groove,
                                  second.strength, second.ends);
          ASSERT_TRUE(sorted(*twice));
          // Compared by identity because notes that share a start may lie in either order; the
          // sorted check covers positions, this one covers the contents.
          ASSERT_EQ(by_identity(*twice), by_identity(*once))
              << "seed " << seed << " grids " << first.grid << " then " << second.grid;
        }
      }
    }
  }
}

TEST(Quantize, RemoveRestoresThePlayedTiming) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    // All notes: the array comes back exactly, order included.
    StorePtr d = random_store(seed, 200);
    const auto original = fields(*d);
    // Two passes with different grids and grooves come before the removal, so a removal that undid
    // just the latest pass would fail here.
    midi_clip_data_quantize(d.get(), 0, 60, kShuffle66, 80, 1);
    midi_clip_data_quantize(d.get(), 0, 320, kHouse, 100, 1);
    midi_clip_data_unquantize(d.get(), 0);
    ASSERT_EQ(fields(*d), original) << seed;

    // Selected notes only: quantized ones come back, the others never moved.
    StorePtr s = random_store(seed, 200);
    const auto before = by_identity(*s);
    midi_clip_data_quantize(s.get(), 1, 120, kSwing60, 100, 1);
    for (int32_t i = 0; i < s->note_count; ++i) {
      // Both fields are 0 or 1 here, so equality says that the selected notes were quantized and
      // no others.
      EXPECT_EQ(s->notes[i].quantized, s->notes[i].selected);
    }
    // Asks for all notes, yet the unselected ones are skipped because their quantized flag is
    // clear.
    midi_clip_data_unquantize(s.get(), 0);
    ASSERT_EQ(by_identity(*s), before) << seed;
    ASSERT_TRUE(sorted(*s));
  }
}

TEST(Quantize, UnquantizeSelectedOnly) {
  StorePtr d = store_with({{130, 10}, {250, 10}});
  midi_clip_data_quantize(d.get(), 0, 120, 0, 100, 0);
  // Selected after the quantize, which moved 130 to 120 and 250 to 240 and so kept the order;
  // index 1 is still the second note.
  d->notes[1].selected = 1;
  midi_clip_data_unquantize(d.get(), 1);
  EXPECT_EQ(d->notes[0].start, 120);
  EXPECT_EQ(d->notes[0].quantized, 1);
  EXPECT_EQ(d->notes[1].start, 250);
  EXPECT_EQ(d->notes[1].quantized, 0);
}

TEST_F(QuantizeClip, UsesTheSongGridNotTheClipStart) {
  // Second case traced: note 190 with origin 540 is song tick 730, the nearest quarter is 960, and
  // 960 - 540 = 420. Rounding in content ticks would have given 0.
  struct Case {
    const char* what;
    int32_t origin_ticks;    // where content tick 0 lies in the song
    int32_t offset_ticks;    // content offset (the timeline start adds it back)
    int32_t note, want;
  } cases[] = {
      {"content 60 after a beat", 540, 0, 0, -60},
      {"later note on the same clip", 540, 0, 190, 420},
      {"content offset counts", 540, 120, 0, -60},
      {"origin before the song start", -60, 60, 0, 60},
      {"origin before the song start, half-way", -60, 60, 300, 540},
  };
  g_quantize.grid_index = 0;  // 1/4
  g_quantize.groove = 0;
  g_quantize.strength = 100;
  g_quantize.note_ends = 0;
  g_quantize.remove = 0;
  for (const Case& c : cases) {
    Clip clip{};
    clip.in_use = 1;
    clip.kind = kClipMidi;
    clip.content_offset = static_cast<uint32_t>(ticks_to_frames(c.offset_ticks, 120));
    // The sum keeps the unsigned field from going negative: origin -60 with offset 60 gives a
    // timeline start of 0 and a content offset of 3000 frames.
    clip.timeline_start = static_cast<uint32_t>(ticks_to_frames(c.origin_ticks + c.offset_ticks, 120));
    StorePtr d = store_with({{c.note, 10}});
    clip.midi_data = d.get();
    midi_clip_quantize(&clip, 0);
    EXPECT_EQ(d->notes[0].start, c.want) << c.what;
    EXPECT_EQ(d->notes[0].played_start, c.note) << c.what;
  }
}

TEST_F(QuantizeClip, OriginUsesTheProjectTempoAndFloors) {
  // At 97 BPM, 10000 frames are 161.66 ticks: the origin is 161.
  g_project.tempo_bpm = 97;
  g_quantize.grid_index = 2;  // 1/16
  g_quantize.groove = 0;
  g_quantize.strength = 100;
  g_quantize.remove = 0;
  Clip clip{};
  clip.kind = kClipMidi;
  clip.timeline_start = 10000;
  StorePtr d = store_with({{0, 10}, {40, 10}});
  clip.midi_data = d.get();
  midi_clip_quantize(&clip, 0);
  // An origin rounded up to 162 would give -42 here instead of -41, so the exact value checks the
  // rounding down.
  EXPECT_EQ(d->notes[0].start, 120 - 161);  // song 161 -> 120
  EXPECT_EQ(d->notes[1].start, 240 - 161);  // song 201 -> 240
}

TEST_F(QuantizeClip, RemoveSettingRestoresAndNoDataIsIgnored) {
  g_quantize.grid_index = 1;
  g_quantize.groove = kSwing60;
  g_quantize.strength = 100;
  g_quantize.remove = 0;
  Clip clip{};
  clip.kind = kClipMidi;
  clip.timeline_start = 12345;
  StorePtr d = random_store(9, 100);
  const auto original = fields(*d);
  clip.midi_data = d.get();
  midi_clip_quantize(&clip, 0);
  EXPECT_NE(fields(*d), original);
  g_quantize.remove = 1;
  // The stored words come back without use of the grid, groove or clip position, so the settings
  // left over from the first call do not matter.
  midi_clip_quantize(&clip, 0);
  EXPECT_EQ(fields(*d), original);
  EXPECT_EQ(g_quantize.remove, 1);  // the command clears it, not the clip operation

  clip.midi_data = nullptr;
  // Neither a clip without a store nor a null clip may be dereferenced; both calls have to return
  // quietly.
  midi_clip_quantize(&clip, 0);
  midi_clip_quantize(nullptr, 0);
}

TEST_F(QuantizeClip, NotesFarOutInTheSongNeitherWrapNorMove) {
  // Origin plus note passes the 32-bit range: the moved note saturates, the
  // one not selected keeps its words exactly.
  g_quantize.grid_index = 0;
  g_quantize.groove = 0;
  g_quantize.strength = 100;
  g_quantize.note_ends = 1;
  g_quantize.remove = 0;
  Clip clip{};
  clip.kind = kClipMidi;
  clip.timeline_start = 4000000000u;  // 80,000,000 ticks at 120 BPM
  StorePtr d = store_with({{INT32_MAX - 300, 100}, {INT32_MAX - 10, 5}});
  d->notes[0].selected = 1;
  clip.midi_data = d.get();
  midi_clip_quantize(&clip, 1);
  // Song tick 2,227,483,347 lies 147 past a beat: it moves back 147.
  EXPECT_EQ(d->notes[0].start, INT32_MAX - 300 - 147);
  EXPECT_EQ(d->notes[1].start, INT32_MAX - 10);
  EXPECT_EQ(d->notes[1].quantized, 0);

  d->notes[1].selected = 1;
  midi_clip_quantize(&clip, 1);
  // The note lies at song tick 2,227,483,637 and its nearest beat at 2,227,483,680. Less the
  // origin that is 2,147,483,680, which is 33 above INT32_MAX, so the start stops at the limit.
  EXPECT_EQ(d->notes[1].start, INT32_MAX);  // its beat lies past the range
  EXPECT_EQ(d->notes[1].played_start, INT32_MAX - 10);
  g_quantize.remove = 1;
  midi_clip_quantize(&clip, 0);
  EXPECT_EQ(d->notes[1].start, INT32_MAX - 10);
}
