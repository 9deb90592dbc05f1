// The constant catalogue of the twelve insert-effect types, value texts, the
// 0..1000 slider mapping, and the slot operations: state blocks, defaults,
// parameter stores with their preset side effects, reset and type change.
//
// Sections: the descriptor tables; names and lookups; value texts; slider
// mapping; states; slot operations; type change.
//
// The order of types and of parameters within a type is frozen: project
// files store parameter words by position and automation targets encode it.
#include "effects/effect_catalogue.h"

#include <cstdio>
#include <cstring>

#include "core/fixed.h"
#include "core/shared_word.h"
#include "core/status.h"
#include "effects/effect_dsp.h"
#include "effects/effect_shared.h"
#include "platform/exec/exec.h"

namespace {

// ---- the descriptor tables ------------------------------------------------

constexpr int32_t kLog = kParamLogSlider;
// For parameters whose lowest value means "not in use": the EQ's Low cut at 20 Hz and Width's Mono
// bass at 40 Hz both read "Off".
constexpr int32_t kLogOff = kParamLogSlider | kParamMinIsOff;

// The stored parameter word is the index into its choice list, so each descriptor's maximum must
// be the list's length less one: ten entries here, hence 0..9 in kDelay.
const char* const kDelaySync[] = {"ms", "1/1", "1/2", "1/4.", "1/4", "1/4T", "1/8.", "1/8", "1/8T", "1/16"};
const char* const kNoYes[] = {"No", "Yes"};
const char* const kReverbTypes[] = {"Room", "Studio", "Plate", "Hall"};
// "Custom" at 0 has no preset row, so the names from 1 on belong to kFilterRows[index - 1].
const char* const kFilterPresets[] = {"Custom",      "French house", "Auto-wah", "Funk wah",
                                      "Disco sweep", "Pump 1/4",     "HP rise"};
const char* const kFilterTypes[] = {"Low-pass 24", "Low-pass 12", "High-pass 24",
                                    "High-pass 12", "Band-pass",  "Notch"};
const char* const kFilterMods[] = {"Off", "LFO", "Envelope"};
const char* const kFilterRates[] = {"4 bars", "2 bars", "1 bar", "1/2", "1/4", "1/8", "1/16"};
const char* const kFilterShapes[] = {"Sine", "Triangle", "Saw up", "Saw down", "Square"};
const char* const kChorusModes[] = {"Chorus", "Flanger"};
const char* const kPhaserStages[] = {"4 stages", "6 stages", "8 stages"};
const char* const kGateModes[] = {"Level", "Rhythm 1/4", "Rhythm 1/8", "Rhythm 1/16", "Rhythm 1/32"};
const char* const kPumpRates[] = {"1 bar", "1/2", "1/4", "1/8", "1/16"};
const char* const kPumpShapes[] = {"Smooth", "Linear", "Hard"};
const char* const kTremModes[] = {"Tremolo", "Auto-pan"};
const char* const kTremRates[] = {"4 bars", "2 bars", "1 bar", "1/2", "1/4", "1/8", "1/16", "1/32"};
const char* const kTremShapes[] = {"Sine", "Triangle", "Square"};

// Columns are name, format, minimum, maximum, default, flags and choices. Numbers are in the
// format's unit: the threshold runs from -60.0 to 0.0 dB and starts at -18.0 dB, a ratio of 40 is
// 4.0:1, and an attack of 100 is 10.0 ms.
const EffectParamDesc kCompressor[] = {
    {"Threshold", kFmtDecibel, -600, 0, -180, 0, nullptr},
    {"Ratio", kFmtRatio, 10, 200, 40, kLog, nullptr},
    {"Attack", kFmtTenthsMs, 1, 2000, 100, kLog, nullptr},
    {"Release", kFmtMs, 10, 3000, 150, kLog, nullptr},
    {"Gain", kFmtDecibel, 0, 240, 0, 0, nullptr},
};
// Names repeat within this type ("  freq." four times), so a parameter can only be identified by
// its index, not by its name.
const EffectParamDesc kEq[] = {
    {"Low cut", kFmtHertz, 20, 500, 20, kLogOff, nullptr},
    {"Bass", kFmtDecibel, -150, 150, 0, 0, nullptr},
    {"  freq.", kFmtHertz, 40, 500, 100, kLog, nullptr},
    {"Mid 1", kFmtDecibel, -150, 150, 0, 0, nullptr},
    {"  freq.", kFmtHertz, 100, 8000, 400, kLog, nullptr},
    {"  width", kFmtQ, 3, 100, 10, kLog, nullptr},
    {"Mid 2", kFmtDecibel, -150, 150, 0, 0, nullptr},
    {"  freq.", kFmtHertz, 200, 16000, 2500, kLog, nullptr},
    {"  width", kFmtQ, 3, 100, 10, kLog, nullptr},
    {"Treble", kFmtDecibel, -150, 150, 0, 0, nullptr},
    {"  freq.", kFmtHertz, 1500, 18000, 8000, kLog, nullptr},
};
const EffectParamDesc kDelay[] = {
    {"Tempo sync", kFmtChoice, 0, 9, 4, 0, kDelaySync},
    {"Time (ms)", kFmtMs, 1, 2000, 350, kLog, nullptr},
    {"Project tempo", kFmtTempo, 40, 240, 120, 0, nullptr},
    {"Feedback", kFmtPercent, 0, 95, 30, 0, nullptr},
    {"High cut", kFmtHertz, 1000, 18000, 6000, kLog, nullptr},
    {"Ping-pong", kFmtChoice, 0, 1, 0, 0, kNoYes},
    {"Mix", kFmtPercent, 0, 100, 25, 0, nullptr},
};
// The defaults after Type equal the Studio row of kReverbRows, because insert_slot_set_defaults
// stores them without applying a preset. Change both together, or a new slot will show "Studio"
// with other values.
const EffectParamDesc kReverb[] = {
    {"Type", kFmtChoice, 0, 3, 1, 0, kReverbTypes},
    {"Size", kFmtPercent, 0, 100, 60, 0, nullptr},
    {"Decay", kFmtPercent, 0, 100, 55, 0, nullptr},
    {"Damping", kFmtPercent, 0, 100, 45, 0, nullptr},
    {"Pre-delay", kFmtMs, 0, 200, 15, 0, nullptr},
    {"Mix", kFmtPercent, 0, 100, 25, 0, nullptr},
};
// Preset starts at 1, so the other defaults must repeat the "French house" row of kFilterRows.
const EffectParamDesc kFilter[] = {
    {"Preset", kFmtChoice, 0, 6, 1, 0, kFilterPresets},
    {"Type", kFmtChoice, 0, 5, 0, 0, kFilterTypes},
    {"Cutoff", kFmtHertz, 20, 20000, 400, kLog, nullptr},
    {"Resonance", kFmtPercent, 0, 100, 55, 0, nullptr},
    {"Drive", kFmtPercent, 0, 100, 35, 0, nullptr},
    {"Modulation", kFmtChoice, 0, 2, 0, 0, kFilterMods},
    {"LFO rate", kFmtChoice, 0, 6, 2, 0, kFilterRates},
    {"LFO shape", kFmtChoice, 0, 4, 1, 0, kFilterShapes},
    {"Depth", kFmtPercent, 0, 100, 50, 0, nullptr},
    {"Env release", kFmtMs, 10, 1000, 120, kLog, nullptr},
    {"Mix", kFmtPercent, 0, 100, 100, 0, nullptr},
};
// The defaults after Mode repeat the Chorus row of kChorusRows, for the same reason as in kReverb.
const EffectParamDesc kChorus[] = {
    {"Mode", kFmtChoice, 0, 1, 0, 0, kChorusModes},
    {"Rate", kFmtCentiHz, 5, 1000, 80, kLog, nullptr},
    {"Depth", kFmtPercent, 0, 100, 50, 0, nullptr},
    {"Delay", kFmtTenthsMs, 5, 250, 120, kLog, nullptr},
    {"Feedback", kFmtPercent, 0, 90, 0, 0, nullptr},
    {"Mix", kFmtPercent, 0, 100, 50, 0, nullptr},
};
const EffectParamDesc kPhaser[] = {
    {"Stages", kFmtChoice, 0, 2, 0, 0, kPhaserStages},
    {"Rate", kFmtCentiHz, 5, 500, 40, kLog, nullptr},
    {"Depth", kFmtPercent, 0, 100, 70, 0, nullptr},
    {"Centre", kFmtHertz, 100, 4000, 700, kLog, nullptr},
    {"Feedback", kFmtPercent, 0, 75, 40, 0, nullptr},
    {"Mix", kFmtPercent, 0, 100, 50, 0, nullptr},
};
const EffectParamDesc kDrive[] = {
    {"Drive", kFmtPercent, 0, 100, 40, 0, nullptr},
    {"Tone", kFmtHertz, 500, 20000, 12000, kLog, nullptr},
    {"Bits", kFmtInteger, 2, 16, 16, 0, nullptr},
    {"Downsample", kFmtInteger, 1, 32, 1, 0, nullptr},
    {"Output", kFmtDecibel, -240, 60, -30, 0, nullptr},
    {"Mix", kFmtPercent, 0, 100, 100, 0, nullptr},
};
// Hold has no log flag because its range starts at 0, which has no usable logarithm; a log slider
// needs a minimum above 0. Attack and Release defaults match the constants that Mode 0 stores.
const EffectParamDesc kGate[] = {
    {"Mode", kFmtChoice, 0, 4, 0, 0, kGateModes},
    {"Threshold", kFmtDecibel, -800, 0, -400, 0, nullptr},
    {"Attack", kFmtTenthsMs, 1, 500, 10, kLog, nullptr},
    {"Hold", kFmtMs, 0, 500, 50, 0, nullptr},
    {"Release", kFmtMs, 5, 2000, 100, kLog, nullptr},
    {"Range", kFmtDecibel, -800, 0, -800, 0, nullptr},
    {"Duty (rhythm)", kFmtPercent, 5, 95, 50, 0, nullptr},
};
const EffectParamDesc kPump[] = {
    {"Rate", kFmtChoice, 0, 4, 2, 0, kPumpRates},
    {"Depth", kFmtPercent, 0, 100, 70, 0, nullptr},
    {"Release", kFmtPercent, 5, 100, 60, 0, nullptr},
    {"Shape", kFmtChoice, 0, 2, 0, 0, kPumpShapes},
};
const EffectParamDesc kTremolo[] = {
    {"Mode", kFmtChoice, 0, 1, 0, 0, kTremModes},
    {"Rate", kFmtChoice, 0, 7, 5, 0, kTremRates},
    {"Shape", kFmtChoice, 0, 2, 0, 0, kTremShapes},
    {"Depth", kFmtPercent, 0, 100, 60, 0, nullptr},
};
// Mono bass starts at its minimum and is therefore off in a new slot.
const EffectParamDesc kWidth[] = {
    {"Width", kFmtPercent, 0, 200, 130, 0, nullptr},
    {"Mono bass", kFmtHertz, 40, 400, 40, kLogOff, nullptr},
    {"Excite", kFmtPercent, 0, 100, 0, 0, nullptr},
    {"Excite freq.", kFmtHertz, 1500, 10000, 3500, kLog, nullptr},
};

// data_bytes gives the size of the type's own data, which follows the common header in a state
// block. It is null for "None", so it may only be called on an entry that entry() returned.
struct TypeEntry {
  const char* name;
  const char* short_name;
  const EffectParamDesc* params;
  int32_t count;
  size_t (*data_bytes)();
};

// Takes the length from the array itself at compile time, so a table and its count can't drift
// apart.
template <size_t N>
constexpr int32_t count_of(const EffectParamDesc (&)[N]) {
  return static_cast<int32_t>(N);
}

// Indexed by the EffectType code, so the rows must stay in enum order. Too many rows fail to
// compile, but a missing one would leave a zero-filled entry at the end.
const TypeEntry kTypes[kEffectTypeCount] = {
    {"None", "-", nullptr, 0, nullptr},
    {"Compressor", "Comp", kCompressor, count_of(kCompressor), fx_compressor_data_bytes},
    {"EQ", "EQ", kEq, count_of(kEq), fx_eq_data_bytes},
    {"Delay", "Delay", kDelay, count_of(kDelay), fx_delay_data_bytes},
    {"Reverb", "Reverb", kReverb, count_of(kReverb), fx_reverb_data_bytes},
    {"Filter", "Filter", kFilter, count_of(kFilter), fx_filter_data_bytes},
    {"Chorus/Flanger", "Chorus", kChorus, count_of(kChorus), fx_chorus_data_bytes},
    {"Phaser", "Phaser", kPhaser, count_of(kPhaser), fx_phaser_data_bytes},
    {"Drive/Crush", "Drive", kDrive, count_of(kDrive), fx_drive_data_bytes},
    {"Gate", "Gate", kGate, count_of(kGate), fx_gate_data_bytes},
    {"Pump", "Pump", kPump, count_of(kPump), fx_pump_data_bytes},
    {"Tremolo/Pan", "Trem", kTremolo, count_of(kTremolo), fx_tremolo_data_bytes},
    {"Width/Exciter", "Width", kWidth, count_of(kWidth), fx_width_data_bytes},
};

// Catches a parameter added or removed by accident; two rows swapped within a table would still
// pass, though that changes what stored positions mean.
static_assert(count_of(kCompressor) + count_of(kEq) + count_of(kDelay) + count_of(kReverb) +
                      count_of(kFilter) + count_of(kChorus) + count_of(kPhaser) + count_of(kDrive) +
                      count_of(kGate) + count_of(kPump) + count_of(kTremolo) + count_of(kWidth) ==
                  77,
              "the catalogue has 77 parameters");

// The range test for the lookups below. Code 0 gives null as well, so "None" has no parameters and
// no state, and the name functions handle it separately.
const TypeEntry* entry(int32_t type) {
  return (type >= 1 && type < kEffectTypeCount) ? &kTypes[type] : nullptr;
}

// Preset rows.
constexpr int32_t kReverbRows[4][5] = {
    {30, 35, 60, 5, 20},     // Room
    {60, 55, 45, 15, 25},    // Studio
    {45, 70, 15, 0, 25},     // Plate
    {100, 85, 35, 30, 30},   // Hall
};
// Columns are parameters 1 to 5: rate, depth, delay, feedback, mix. Flanger is thus 0.25 Hz, 70 %,
// 2.0 ms, 60 % and 50 %.
constexpr int32_t kChorusRows[2][5] = {
    {80, 50, 120, 0, 50},  // Chorus
    {25, 70, 20, 60, 50},  // Flanger
};
// Columns are parameters 1 to 10 in kFilter's order. "Pump 1/4" reads as Low-pass 24, 600 Hz,
// resonance 30, drive 20, LFO at rate 4 ("1/4") with shape 3 ("Saw down"), depth 50, release 120
// ms, mix 100.
constexpr int32_t kFilterRows[6][10] = {
    {0, 400, 55, 35, 0, 2, 1, 50, 120, 100},  // French house
    {4, 350, 60, 20, 2, 2, 1, 60, 120, 100},  // Auto-wah
    {1, 300, 70, 25, 2, 2, 1, 75, 80, 100},   // Funk wah
    {0, 250, 45, 30, 1, 0, 1, 70, 120, 100},  // Disco sweep
    {0, 600, 30, 20, 1, 4, 3, 50, 120, 100},  // Pump 1/4
    {2, 40, 40, 15, 1, 0, 2, 80, 120, 100},   // HP rise
};
constexpr int32_t kGateAttackTenthsMs = 10;  // 1.0 ms for every mode
constexpr int32_t kGateReleaseLevelMs = 100;
constexpr int32_t kGateReleaseRhythmMs = 8;  // short, so the rhythm edges stay crisp

}  // namespace

// ---- names and lookups --------------------------------------------------------

const char* effect_type_name(int32_t type) {
  if (type == kFxNone) return kTypes[0].name;
  const TypeEntry* e = entry(type);
  return e ? e->name : "?";
}

const char* effect_type_short_name(int32_t type) {
  if (type == kFxNone) return kTypes[0].short_name;
  const TypeEntry* e = entry(type);
  return e ? e->short_name : "?";
}

int32_t effect_param_count(int32_t type) {
  const TypeEntry* e = entry(type);
  return e ? e->count : 0;
}

const EffectParamDesc* effect_param_desc(int32_t type, int32_t index) {
  const TypeEntry* e = entry(type);
  if (!e || index < 0 || index >= e->count) return nullptr;
  return &e->params[index];
}

// ---- value texts ----------------------------------------------------------------

void effect_param_format(int32_t type, int32_t index, int32_t value, char* text) {
  // Written before the lookup, so that an unknown type or index leaves an empty string and not old
  // text.
  text[0] = '\0';
  const EffectParamDesc* d = effect_param_desc(type, index);
  if (!d) return;
  constexpr size_t n = kEffectParamText;
  // Comes before the formats, otherwise a Low cut of 20 would read "20 Hz". Words below the
  // minimum read "Off" too.
  if ((d->flags & kParamMinIsOff) && value <= d->min) {
    std::snprintf(text, n, "Off");
    return;
  }
  const long v = value;
  const long a = v < 0 ? -v : v;
  // Kinds with a fraction put the sign in front of the whole value, so that
  // an out-of-range negative word still reads as one number.
  const char* sign = v < 0 ? "-" : "";
  switch (d->format) {
    case kFmtInteger: std::snprintf(text, n, "%ld", v); break;
    // The sign is always shown: -180 gives "-18.0 dB" and 0 gives "+0.0 dB".
    case kFmtDecibel: std::snprintf(text, n, "%c%ld.%ld dB", v >= 0 ? '+' : '-', a / 10, a % 10); break;
    case kFmtHertz:
      // The second decimal is cut, not rounded: 2500 gives "2.5 kHz" and 1999 gives "1.9 kHz".
      if (v > 999) std::snprintf(text, n, "%ld.%ld kHz", v / 1000, (v % 1000) / 100);
      else std::snprintf(text, n, "%ld Hz", v);
      break;
    case kFmtTenthsMs: std::snprintf(text, n, "%s%ld.%ld ms", sign, a / 10, a % 10); break;
    case kFmtMs: std::snprintf(text, n, "%ld ms", v); break;
    case kFmtPercent: std::snprintf(text, n, "%ld %%", v); break;
    case kFmtRatio: std::snprintf(text, n, "%s%ld.%ld:1", sign, a / 10, a % 10); break;
    case kFmtQ: std::snprintf(text, n, "Q %s%ld.%ld", sign, a / 10, a % 10); break;
    case kFmtChoice:
      // The range test must precede the array access, since a stored word may lie outside the
      // list.
      if (value < d->min || value > d->max || !d->choices) std::snprintf(text, n, "?");
      else std::snprintf(text, n, "%s", d->choices[value]);
      break;
    case kFmtTempo: std::snprintf(text, n, "%ld BPM", v); break;
    // Two padded digits keep small rates right: 5 is "0.05 Hz", not "0.5 Hz".
    case kFmtCentiHz: std::snprintf(text, n, "%s%ld.%02ld Hz", sign, a / 100, a % 100); break;
    default: std::snprintf(text, n, "%ld", v); break;
  }
}

// ---- slider mapping -------------------------------------------------------------

int32_t effect_param_to_slider(const EffectParamDesc* d, int32_t value) {
  if (!d) return 0;
  // Settling both ends here makes them exact and leaves only min < value < max below, so the
  // linear divisor can't be 0.
  if (value <= d->min) return 0;
  if (value >= d->max) return kSliderPositions;
  // Equal slider steps are equal ratios. For the phaser's rate, 5..500, the value 50 is ten times
  // the minimum and a tenth of the maximum, so it lands near 500; a linear slider would put it at
  // 90.
  if (d->flags & kParamLogSlider) {
    const int64_t lmin = effect_log2(static_cast<uint32_t>(d->min));
    const int64_t span = effect_log2(static_cast<uint32_t>(d->max)) - lmin;
    if (span <= 0) return 0;
    return static_cast<int32_t>((effect_log2(static_cast<uint32_t>(value)) - lmin) * kSliderPositions / span);
  }
  // Threshold -180 in -600..0 gives 420 * 1000 / 600 = 700. The 64-bit product can't overflow for
  // 32-bit limits.
  return static_cast<int32_t>((static_cast<int64_t>(value) - d->min) * kSliderPositions /
                              (static_cast<int64_t>(d->max) - d->min));
}

int32_t effect_param_from_slider(const EffectParamDesc* d, int32_t position) {
  if (!d) return 0;
  const int64_t p = effect_clamp(position, 0, kSliderPositions);
  int64_t v;
  if (d->flags & kParamLogSlider) {
    const int64_t lmin = effect_log2(static_cast<uint32_t>(d->min));
    const int64_t span = effect_log2(static_cast<uint32_t>(d->max)) - lmin;
    const int64_t e = lmin + span * p / kSliderPositions;
    // effect_exp2 returns 16.16 fixed point; adding 0x8000, one half, before the shift rounds to
    // the nearest whole value.
    v = (static_cast<int64_t>(effect_exp2(static_cast<int32_t>(e))) + 0x8000) >> 16;
  } else {
    const int64_t span = static_cast<int64_t>(d->max) - d->min;
    // Adding half the divisor rounds to nearest: position 555 on 0..100 gives (55500 + 500) / 1000
    // = 56. The numerator is never negative, even when min is.
    v = d->min + (span * p + kSliderPositions / 2) / kSliderPositions;
  }
  // Keeps a rounding error of the log and exp steps from leaving the descriptor's range.
  return static_cast<int32_t>(fx::clamp(v, d->min, d->max));
}

// ---- states ---------------------------------------------------------------------

EffectState* effect_state_create(int32_t type) {
  const TypeEntry* e = entry(type);
  // Must come before the size is computed, because the "None" row has no data_bytes function.
  if (!e) return nullptr;
  const size_t size = kEffectHeaderBytes + e->data_bytes();
  auto* s = static_cast<EffectState*>(exec::alloc_vec(size));
  if (!s) return nullptr;
  s->type = type;
  // The size includes the header; insert_slot_reset subtracts it again to find how much to clear.
  s->size = static_cast<int32_t>(size);
  // Differs from a normal slot version, so the DSP computes its coefficients before first using
  // the block.
  s->version_copy = -1;
  return s;
}

void effect_state_free(EffectState* state) { exec::free_vec(state); }

// ---- slot operations ------------------------------------------------------------

namespace {
// The release store makes the parameter words written earlier visible to a reader that acquires
// the new version, so call this after the last store. Load and store are separate steps, so only
// one task may bump at a time.
void bump_version(InsertSlot* slot) { word_store_release(slot->version, word_load(slot->version) + 1); }
}  // namespace

void insert_slot_set_defaults(InsertSlot* slot) {
  const int32_t count = effect_param_count(slot->type);
  // Runs over the whole array, not just the type's own count, so words left by a type with more
  // parameters become 0. An empty slot gets all zeros.
  for (int32_t i = 0; i < lim::kEffectParams; ++i) {
    const EffectParamDesc* d = i < count ? effect_param_desc(slot->type, i) : nullptr;
    word_store(slot->params[i], d ? d->default_value : 0);
  }
  word_store(slot->gain_reduction, 0);
  bump_version(slot);
}

void insert_slot_set_param(InsertSlot* slot, int32_t index, int32_t value) {
  const EffectParamDesc* d = effect_param_desc(slot->type, index);
  // An unknown index, or any index on an empty slot, changes nothing and leaves the version alone.
  if (!d) return;
  // Also protects the preset tables: for index 0 the clamped value is used below as a row number.
  const int32_t c = effect_clamp(value, d->min, d->max);
  word_store(slot->params[index], c);
  // Only parameter 0 selects a preset. Changing a later parameter leaves word 0 as it is, so the
  // preset's name stays while its values are adjusted.
  if (index == 0) {
    // Stores directly, without clamping, so the table values must lie within their descriptors'
    // ranges. Going through insert_slot_set_param would bump the version for each word.
    auto set_row = [slot](const int32_t* row, int32_t n) {
      for (int32_t i = 0; i < n; ++i) word_store(slot->params[1 + i], row[i]);
    };
    switch (slot->type) {
      case kFxReverb: set_row(kReverbRows[c], 5); break;
      case kFxChorus: set_row(kChorusRows[c], 5); break;
      case kFxFilter:
        // "Custom" keeps the current values. Preset 5, "Pump 1/4", takes row 4.
        if (c > 0) set_row(kFilterRows[c - 1], 10);
        break;
      case kFxGate:
        // Parameters 2 and 4 are Attack and Release. Threshold, Hold, Range and Duty keep the
        // user's values when the mode changes.
        word_store(slot->params[2], kGateAttackTenthsMs);
        word_store(slot->params[4], c == 0 ? kGateReleaseLevelMs : kGateReleaseRhythmMs);
        break;
      default: break;
    }
  }
  // After the preset's stores, so that the new version covers the whole set.
  bump_version(slot);
}

void insert_slot_reset(InsertSlot* slot) {
  EffectState* s = slot->state;
  if (s) {
    const size_t size = static_cast<size_t>(s->size);
    // Clears only what follows the header, because type and size must survive. The test skips a
    // block without data and keeps the unsigned subtraction from wrapping.
    if (size > kEffectHeaderBytes) std::memset(reinterpret_cast<char*>(s) + kEffectHeaderBytes, 0, size - kEffectHeaderBytes);
    // Forces the mismatch from the state's side; the slot's own version and parameters stay
    // untouched.
    word_store(s->version_copy, -1);
  }
  // Outside the test, so the meter also falls to 0 in a slot that has no state.
  word_store(slot->gain_reduction, 0);
}
