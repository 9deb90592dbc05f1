// The two preset banks. A kit is written as its bass drum and snare rows and
// a character for the other fourteen drums (a shift of their tune, decay and
// tone and one level), spread over the common rows below when the bank is
// built at compile time, so each record still holds its 64 values.
#include "instruments/rhythm/rhythm_presets.h"

#include <cstring>

#include "core/limits.h"

namespace {

// Turns short preset descriptions into full 64-value records and serves them to the two
// instruments. Each bank entry goes through kit(), which copies the bass drum and snare rows as
// written and derives the other fourteen rows from kCommon and a Character. The public functions
// at the end bind one bank and its size to the shared helpers name_in, category_in and load_from,
// which do the range check. A load reads one constant record and writes only the caller's patch.
constexpr int32_t kOthers = kRhythmDrums - 2;  // the drums after bass drum and snare

// Tune, Decay, Tone, Level of the other drums in a neutral kit.
constexpr uint8_t kCommon[kOthers][kRhythmColumns] = {
    {64, 60, 64, 96},  // Clap
    {64, 30, 64, 88},  // Closed hat
    {64, 60, 64, 84},  // Open hat
    {64, 90, 64, 80},  // Crash
    {64, 80, 64, 78},  // Ride
    {64, 40, 64, 90},  // Rimshot
    {64, 70, 30, 96},  // Low tom
    {64, 66, 30, 96},  // Mid tom
    {64, 62, 30, 96},  // High tom
    {64, 50, 64, 84},  // Cowbell
    {64, 50, 64, 90},  // High conga
    {64, 55, 64, 90},  // Low conga
    {64, 40, 64, 88},  // Claves
    {64, 30, 64, 80},  // Maracas
};

// The first three fields are signed shifts, so a row of zeros with level 100 reproduces kCommon
// unchanged.
struct Character {
  int8_t tune;   // added to every other drum's Tune
  int8_t decay;  // ... Decay
  int8_t tone;   // ... Tone
  // A percentage of the common Level, not a Level itself: 88 turns the clap's 96 into 84.
  uint8_t level; // their Level
};

// Holds a sum to the 0..127 parameter range. "Muffled Club" needs it: the toms' Tone of 30 shifted
// by -40 gives -10, which would wrap to 246 in a uint8_t and is stored as 0.
constexpr uint8_t clamp7(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 127 ? 127 : v); }

// The record keeps the name pointer, so the name must live as long as the bank; string literals
// do. The bass and snare rows are not clamped, so their entries have to be written within 0..127.
constexpr RhythmPreset kit(uint8_t category, const char* name, const uint8_t (&bass)[4], const uint8_t (&snare)[4],
                           Character c) {
  RhythmPreset p{category, name, {}};
  for (int k = 0; k < kRhythmColumns; ++k) {
    p.values[k] = bass[k];
    p.values[kRhythmColumns + k] = snare[k];
  }
  for (int d = 0; d < kOthers; ++d) {
    // Skips the two rows filled above: d = 0 (clap) starts at value 8 and d = 13 (maracas) ends at
    // value 63.
    uint8_t* row = p.values + (d + 2) * kRhythmColumns;
    row[kColTune] = clamp7(kCommon[d][kColTune] + c.tune);
    row[kColDecay] = clamp7(kCommon[d][kColDecay] + c.decay);
    row[kColTone] = clamp7(kCommon[d][kColTone] + c.tone);
    // Multiplies before dividing, since level / 100 alone would be 0 for anything below 100. The
    // division truncates: 78 * 92 / 100 gives 71.
    row[kColLevel] = clamp7(kCommon[d][kColLevel] * c.level / 100);
  }
  return p;
}

// These values index kRhythmCategoryNames, so both lists must keep the same order.
enum : uint8_t { kClassic, kHipHop, kElectro, kHouse, kLoFi };

const char* name_in(const RhythmPreset* bank, int32_t count, int32_t index) {
  return index >= 0 && index < count ? bank[index].name : "Custom";
}

// An index outside the bank gives 0, which is also the Classic category, so the caller can't tell
// the two apart by this result.
int32_t category_in(const RhythmPreset* bank, int32_t count, int32_t index) {
  return index >= 0 && index < count ? bank[index].category : 0;
}

void load_from(const RhythmPreset* bank, int32_t count, InstrumentPatch* patch, int32_t index) {
  // Leaves before the first write, so a bad index keeps the patch as it was, including its edited
  // flag.
  if (index < 0 || index >= count) return;
  const RhythmPreset& p = bank[index];
  // Clears the whole array first, because it has more slots than the 64 a kit fills and the rest
  // would keep the previous values.
  for (int32_t& v : patch->values) v = 0;
  for (int32_t k = 0; k < kRhythmParams; ++k) patch->values[k] = p.values[k];
  patch->preset = index;
  patch->edited = 0;
  // strncpy pads a short name with zeros, which wipes a longer old name, but adds no terminator
  // when the name fills the space; the next line covers that case.
  std::strncpy(patch->preset_name, p.name, lim::kPresetName - 1);
  patch->preset_name[lim::kPresetName - 1] = '\0';
}

}  // namespace

// A missing string here would still compile and leave a null pointer at the end of the table.
const char* const kRhythmCategoryNames[kRhythmCategories] = {
    "Classic", "Hip Hop & Trap", "Electro & Miami", "House & Techno", "Lo-Fi & Dark",
};

// clang-format off
const RhythmPreset kRhythm8Bank[kRhythm8Presets] = {
    kit(kClassic, "Classic",          {64, 70, 40, 112}, {64, 60, 64, 96},  {0, 0, 0, 100}),
    kit(kClassic, "Classic Tight",    {64, 45, 44, 112}, {66, 40, 70, 96},  {0, -20, 4, 100}),
    kit(kClassic, "Classic Soft",     {62, 72, 28, 104}, {62, 58, 50, 84},  {-2, 4, -16, 88}),
    kit(kClassic, "Classic Bright",   {66, 66, 70, 112}, {66, 58, 96, 100}, {2, -4, 24, 100}),
    kit(kClassic, "Latin Percussion", {64, 60, 40, 100}, {64, 50, 64, 86},  {4, 10, 8, 112}),
    kit(kHipHop,  "Long Boom",        {58, 124, 24, 124}, {62, 64, 60, 94}, {-4, 10, -6, 96}),
    kit(kHipHop,  "Trap Sub",         {52, 118, 10, 124}, {72, 36, 110, 92}, {6, -16, 20, 92}),
    kit(kHipHop,  "Trap Snappy",      {56, 96, 30, 120}, {76, 30, 124, 100}, {8, -20, 28, 96}),
    kit(kHipHop,  "Boom Bap",         {60, 64, 50, 118}, {60, 66, 56, 104}, {-4, -6, -10, 96}),
    kit(kHipHop,  "West Coast",       {56, 90, 34, 120}, {68, 50, 80, 98},  {0, 6, 6, 98}),
    kit(kHipHop,  "Drill",            {50, 127, 20, 124}, {78, 34, 120, 94}, {10, -18, 24, 94}),
    kit(kElectro, "Electro Funk",     {60, 80, 56, 116}, {70, 48, 88, 98},  {2, -8, 10, 100}),
    kit(kElectro, "Miami Bass",       {48, 127, 16, 127}, {70, 44, 92, 96}, {2, 0, 8, 96}),
    kit(kElectro, "Freestyle",        {64, 62, 54, 112}, {72, 46, 96, 100}, {6, -10, 16, 100}),
    kit(kElectro, "Robot Rock",       {62, 74, 80, 118}, {66, 56, 104, 104}, {-2, -6, 20, 104}),
    kit(kHouse,   "Deep House",       {60, 84, 30, 118}, {60, 52, 48, 86},  {-4, 6, -12, 90}),
    kit(kHouse,   "Acid House",       {64, 68, 48, 116}, {66, 46, 78, 94},  {0, -4, 8, 98}),
    kit(kHouse,   "Minimal",          {66, 40, 40, 110}, {70, 28, 70, 80},  {4, -24, 0, 82}),
    kit(kLoFi,    "Lo-Fi Dusty",      {60, 66, 16, 108}, {58, 56, 30, 92},  {-6, -8, -30, 86}),
    kit(kLoFi,    "Dark Room",        {54, 96, 12, 116}, {56, 66, 36, 90},  {-10, 12, -28, 88}),
    kit(kLoFi,    "Tape Warm",        {62, 78, 22, 112}, {60, 60, 42, 94},  {-4, 2, -20, 92}),
    kit(kLoFi,    "Industrial",       {68, 58, 110, 120}, {74, 44, 127, 108}, {8, -10, 30, 108}),
};

// An entry's position is its preset index, which load_from stores in the patch. Inserting or
// moving an entry therefore changes what an already stored index means; the array size and the
// lists in rhythm_test.cpp must follow.
const RhythmPreset kRhythm9Bank[kRhythm9Presets] = {
    kit(kClassic, "Classic",          {64, 60, 64, 116}, {64, 55, 70, 100}, {0, 0, 0, 100}),
    kit(kClassic, "Classic Tight",    {64, 40, 70, 116}, {66, 36, 78, 100}, {0, -20, 6, 100}),
    kit(kClassic, "Classic Long",     {62, 96, 56, 116}, {64, 78, 66, 98},  {-2, 20, -4, 100}),
    kit(kClassic, "Classic Bright",   {66, 58, 96, 116}, {66, 52, 104, 102}, {2, -4, 24, 102}),
    kit(kHipHop,  "Hip Hop Thump",    {56, 86, 44, 124}, {60, 60, 60, 102}, {-4, 0, -10, 96}),
    kit(kHipHop,  "Big Beat",         {60, 72, 90, 124}, {62, 62, 96, 110}, {-2, 4, 16, 104}),
    kit(kElectro, "Electro Hard",     {62, 66, 104, 122}, {70, 44, 110, 104}, {4, -8, 20, 102}),
    kit(kElectro, "Breakbeat",        {62, 54, 74, 118}, {68, 58, 90, 108}, {2, -2, 10, 104}),
    kit(kHouse,   "Chicago House",    {64, 64, 58, 118}, {64, 50, 70, 96},  {0, -2, 0, 98}),
    kit(kHouse,   "Detroit Techno",   {62, 70, 68, 120}, {66, 46, 80, 96},  {0, -4, 6, 98}),
    kit(kHouse,   "Berlin Techno",    {58, 78, 74, 122}, {64, 40, 76, 88},  {-4, 4, -4, 92}),
    kit(kHouse,   "Hard Techno",      {62, 62, 110, 126}, {70, 40, 110, 100}, {4, -8, 16, 100}),
    kit(kHouse,   "Acid Techno",      {64, 58, 92, 122}, {68, 44, 96, 98},  {2, -6, 10, 98}),
    kit(kHouse,   "Trance",           {64, 56, 84, 122}, {68, 58, 90, 100}, {2, 4, 14, 100}),
    kit(kHouse,   "Gabber",           {70, 80, 127, 127}, {76, 50, 127, 104}, {6, -6, 26, 102}),
    kit(kHouse,   "Garage",           {62, 52, 56, 116}, {70, 40, 96, 98},  {4, -10, 16, 98}),
    kit(kHouse,   "Disco House",      {64, 60, 60, 116}, {66, 56, 84, 98},  {2, 4, 10, 104}),
    kit(kHouse,   "Minimal Click",    {66, 36, 60, 110}, {72, 26, 90, 78},  {6, -24, 12, 80}),
    kit(kLoFi,    "Lo-Fi Crunch",     {60, 60, 30, 112}, {60, 52, 40, 96},  {-6, -8, -26, 88}),
    kit(kLoFi,    "Dark Warehouse",   {54, 90, 40, 120}, {58, 60, 50, 92},  {-10, 10, -24, 88}),
    kit(kLoFi,    "Muffled Club",     {60, 70, 12, 114}, {60, 52, 16, 86},  {-4, 0, -40, 84}),
};
// clang-format on

const char* rhythm8_preset_name(int32_t i) { return name_in(kRhythm8Bank, kRhythm8Presets, i); }
// The banks differ in length, so index 21 is "Industrial" on Rhythm 8 but "Custom" here.
const char* rhythm9_preset_name(int32_t i) { return name_in(kRhythm9Bank, kRhythm9Presets, i); }
int32_t rhythm8_preset_category(int32_t i) { return category_in(kRhythm8Bank, kRhythm8Presets, i); }
int32_t rhythm9_preset_category(int32_t i) { return category_in(kRhythm9Bank, kRhythm9Presets, i); }
void rhythm8_preset_load(InstrumentPatch* p, int32_t i) { load_from(kRhythm8Bank, kRhythm8Presets, p, i); }
void rhythm9_preset_load(InstrumentPatch* p, int32_t i) { load_from(kRhythm9Bank, kRhythm9Presets, p, i); }
