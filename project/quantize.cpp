// Quantize and grooves. Each note keeps its played start and length from
// before its first quantize; every later quantize starts from those, so
// quantizing twice equals quantizing once with the second settings, and
// removing the quantize puts the notes back exactly as they were played.
//
// The clip operation works in song ticks: note times plus the clip's content
// origin, held in 64-bit locals, so only the final start and length are
// narrowed (saturating) and notes that are not moved keep their exact words.
//
// Sections: tables; settings; grid arithmetic; store operations; clip
// operation.
#include "project/quantize.h"

#include "core/fixed.h"
#include "core/limits.h"
#include "core/live_settings.h"
#include "project/midi_clip.h"
#include "project/project.h"

// ---- tables ----

const int32_t quantize_grid_ticks[kQuantizeGridCount] = {480, 240, 120, 60, 320, 160, 80};
const char* const quantize_grid_names[kQuantizeGridCount] = {
    "1/4", "1/8", "1/16", "1/32", "1/4 triplet", "1/8 triplet", "1/16 triplet",
};

const GrooveTemplate groove_templates[kGrooveCount] = {
    {"Straight", 120, {0, 0, 0, 0}},
    {"Swing 16th 54 %", 120, {0, 10, 0, 10}},
    {"Swing 16th 57 %", 120, {0, 17, 0, 17}},
    {"Swing 16th 60 %", 120, {0, 24, 0, 24}},
    {"Swing 16th 63 %", 120, {0, 31, 0, 31}},
    {"Swing 16th 66 % (triplet)", 120, {0, 38, 0, 38}},
    {"Shuffle 8th 58 %", 240, {0, 38, 0, 0}},
    {"Shuffle 8th 66 %", 240, {0, 77, 0, 0}},
    {"House (16th 56 %, pushed hats)", 120, {0, 14, -6, 14}},
    {"Deep house (16th 60 %, laid back)", 120, {0, 24, 5, 24}},
    {"Techno (16th ahead)", 120, {0, -5, -3, -5}},
    {"Techno groove (16th 52 %)", 120, {0, 5, 3, 5}},
    {"Garage / 2-step (16th 66 %)", 120, {0, 38, 8, 38}},
    {"Broken beat (16th 62 %)", 120, {0, 29, 0, 29}},
};

// ---- settings ----

namespace {
constexpr int32_t kFullStrength = 100;  // percent
int32_t grid_index_of(int32_t preference) {
  return static_cast<int32_t>(fx::clamp(preference, 0, kQuantizeGridCount - 1));
}
}  // namespace

// g_live is constant-initialised, so its default is already in place here.
QuantizeSettings g_quantize = {grid_index_of(g_live.quant_def), 0, kFullStrength, 0, 0};

void quantize_grid_from_preferences() { g_quantize.grid_index = grid_index_of(g_live.quant_def); }

int32_t groove_count() { return kGrooveCount; }

const char* groove_name(int32_t index) {
  if (index < 0 || index >= kGrooveCount) return "?";
  return groove_templates[index].name;
}

// ---- grid arithmetic ----

namespace {

// Nearest multiple of the grid; a tick exactly half-way rounds away from 0.
int64_t nearest_grid(int64_t x, int64_t grid) {
  const int64_t half = grid / 2;
  if (x >= 0) return ((x + half) / grid) * grid;
  return -(((half - x) / grid) * grid);
}

// Adds the groove's offset to a position on the groove's own grid; other
// positions (and the straight groove) stay.
int64_t groove_shift(int64_t p, int32_t groove) {
  if (groove < 1 || groove >= kGrooveCount) return p;
  const GrooveTemplate& t = groove_templates[groove];
  const int64_t step = t.grid;
  if (p % step != 0) return p;
  const int64_t k = fx::floor_mod(p / step, lim::kTicksPerQuarter / step);
  return p + t.offsets[k];
}

// Quantizes with note times shifted by `origin` (song ticks = note + origin).
void quantize_notes(MidiClipData* data, int32_t selected_only, int32_t grid, int32_t groove,
                    int32_t strength, int32_t note_ends, int64_t origin) {
  if (!data || grid <= 0 || data->note_count <= 0) return;
  strength = static_cast<int32_t>(fx::clamp(strength, 0, kFullStrength));
  for (int32_t i = 0; i < data->note_count; ++i) {
    MidiNote& n = data->notes[i];
    if (selected_only && !n.selected) continue;
    if (!n.quantized) {
      n.played_start = n.start;
      n.played_length = n.length;
      n.quantized = 1;
    }
    const int64_t s = static_cast<int64_t>(n.played_start) + origin;
    const int64_t l = n.played_length;
    const int64_t g = nearest_grid(s, grid);
    const int64_t h = groove_shift(g, groove);
    const int64_t start = s + fx::div_trunc((h - s) * strength, kFullStrength);
    int64_t length = l;
    if (note_ends) {
      const int64_t e = s + l;
      int64_t m = nearest_grid(e, grid);
      if (m <= g) m = g + grid;
      m = groove_shift(m, groove);
      length = e + fx::div_trunc((m - e) * strength, kFullStrength) - start;
    }
    if (length < 1) length = 1;
    n.start = fx::sat32(start - origin);
    n.length = fx::sat32(length);
  }
  midi_clip_data_sort(data);
}

}  // namespace

// ---- store operations ----

void midi_clip_data_quantize(MidiClipData* data, int32_t selected_only, int32_t grid_ticks,
                             int32_t groove, int32_t strength, int32_t note_ends) {
  quantize_notes(data, selected_only, grid_ticks, groove, strength, note_ends, 0);
}

void midi_clip_data_unquantize(MidiClipData* data, int32_t selected_only) {
  if (!data) return;
  for (int32_t i = 0; i < data->note_count; ++i) {
    MidiNote& n = data->notes[i];
    if (!n.quantized || (selected_only && !n.selected)) continue;
    n.start = n.played_start;
    // A damaged played length must not break the length-at-least-1 rule.
    n.length = n.played_length < 1 ? 1 : n.played_length;
    n.quantized = 0;
  }
  midi_clip_data_sort(data);
}

// ---- clip operation ----

void midi_clip_quantize(Clip* clip, int32_t selected_only) {
  if (!clip || !clip->midi_data) return;
  // Unquantizing restores stored words and does not depend on the grid, so
  // it needs no origin.
  if (g_quantize.remove) {
    midi_clip_data_unquantize(clip->midi_data, selected_only);
    return;
  }
  const int64_t content_origin_frames =
      static_cast<int64_t>(clip->timeline_start) - static_cast<int64_t>(clip->content_offset);
  const int64_t origin = frames_to_ticks(content_origin_frames, g_project.tempo_bpm);
  const int32_t index = g_quantize.grid_index;
  const int32_t grid = index >= 0 && index < kQuantizeGridCount ? quantize_grid_ticks[index] : 0;
  quantize_notes(clip->midi_data, selected_only, grid, g_quantize.groove, g_quantize.strength,
                 g_quantize.note_ends, origin);
}
