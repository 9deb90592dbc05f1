// Quantize and grooves: moving notes onto the song's grid, shifted by a
// groove template and by a strength, always from the timing as played.
// Main task only; whoever changes notes holds the project semaphore
// exclusively (midi_clip_quantize's caller pushes an undo snapshot first).
#pragma once

#include <cstdint>

struct Clip;
struct MidiClipData;

inline constexpr int kQuantizeGridCount = 7;
// Grid lengths in ticks by grid index, and their names.
extern const int32_t quantize_grid_ticks[kQuantizeGridCount];
extern const char* const quantize_grid_names[kQuantizeGridCount];

inline constexpr int kGrooveSteps = 4;  // grid steps of a groove within one quarter note

struct GrooveTemplate {
  const char* name;
  int32_t grid;                    // ticks
  int32_t offsets[kGrooveSteps];   // ticks added at each grid step of a quarter note
};

inline constexpr int kGrooveCount = 14;
extern const GrooveTemplate groove_templates[kGrooveCount];

// The settings of the running program (never saved in the project).
struct QuantizeSettings {
  int32_t grid_index;  // 0..6 into quantize_grid_ticks
  int32_t groove;      // 0..13
  int32_t strength;    // percent, 0..100
  int32_t note_ends;   // 0/1: move the note ends too
  int32_t remove;      // 0/1: the next quantize restores the played timing
};
extern QuantizeSettings g_quantize;

// Copies the "quant_def" live setting into the grid index (at start and
// whenever the settings window applies its values).
void quantize_grid_from_preferences();

int32_t groove_count();
// The template's name; "?" outside 0..13.
const char* groove_name(int32_t index);

// Quantizes the notes (only the selected ones when `selected_only`) to a grid
// of `grid_ticks` counted from content tick 0, starting again from each
// note's played timing. Does nothing for a grid of 0 or less.
void midi_clip_data_quantize(MidiClipData* data, int32_t selected_only, int32_t grid_ticks,
                             int32_t groove, int32_t strength, int32_t note_ends);
// Puts quantized notes (only the selected ones when `selected_only`) back on
// their played timing and clears their flags.
void midi_clip_data_unquantize(MidiClipData* data, int32_t selected_only);
// Applies g_quantize to a MIDI clip on the song's grid (its content origin at
// the project tempo), or restores the played timing when `remove` is set.
void midi_clip_quantize(Clip* clip, int32_t selected_only);
