// Stand-in descriptors for Zevo Zivu, Rhythm 8 and Rhythm 9 until
// those instruments exist. Each keeps its type's name, drum-kit flag and
// parameter count, so tracks are named, saved and routed as they will be
// (a Rhythm track is "Drums" and plays its rhythm pattern), and sounds
// through the Zurur Arezedoraz: every operation forwards to that descriptor
// at run time, with the one preset each stand-in offers borrowed from the
// Zurur Arezedoraz's bank.
//
// The stand-ins share the Zurur Arezedoraz's instance layout, so they ask
// for no instance bytes of their own: the slot is sized by the largest entry
// of the registry, which includes the Zurur Arezedoraz.
#include <cstdio>

#include "instruments/instrument.h"

namespace {

const InstrumentDesc& zurur() { return kZururArezedorazDesc; }

// Roles whose Zurur Arezedoraz preset each stand-in borrows.
constexpr int32_t kRoleDrums = 1;
constexpr int32_t kRoleBass = 2;
// The Zurur Arezedoraz's "Amp attack": a drum hit starts at full level.
constexpr int32_t kZururAmpAttack = 12;

bool is_note_off(uint32_t m) {
  const uint32_t status = (m >> 16) & 0xF0;
  return status == kMidiNoteOff || (status == kMidiNoteOn && (m & 0x7F) == 0);
}

void fwd_init(void* inst) { zurur().init(inst); }
void fwd_reset(void* inst) { zurur().reset(inst); }
int32_t fwd_is_sounding(const void* inst) { return zurur().is_sounding(inst); }
void fwd_render(void* inst, const InstrumentPatch* patch, int32_t* buffer, int32_t n) {
  zurur().render(inst, patch, buffer, n);
}
void fwd_control_change(int32_t* values, int32_t controller, int32_t value) {
  if (zurur().control_change) zurur().control_change(values, controller, value);
}

// Melodic stand-ins: everything but pitch bend, which only the Zurur
// Arezedoraz honours.
void melodic_handle_midi(void* inst, InstrumentPatch* patch, uint32_t m) {
  if (((m >> 16) & 0xF0) == kMidiPitchBend) return;
  zurur().handle_midi(inst, patch, m);
}

// Drum stand-ins: a hit is a one-shot, released the moment it starts, so it
// rings out through the release as the drum machines need no note-off;
// controllers 120 and 123 both stop every voice at once; other controllers,
// note-offs and bend are ignored.
void drum_handle_midi(void* inst, InstrumentPatch* patch, uint32_t m) {
  const uint32_t status = (m >> 16) & 0xF0;
  if (status == kMidiNoteOn && !is_note_off(m)) {
    zurur().handle_midi(inst, patch, m);
    zurur().handle_midi(inst, patch, instrument_midi_word(kMidiNoteOff, (m >> 8) & 0x7F, 0));
  } else if (status == kMidiControl) {
    const uint32_t cc = (m >> 8) & 0x7F;
    if (cc == kCcAllSoundOff || cc == kCcAllNotesOff)
      zurur().handle_midi(inst, patch, instrument_midi_word(kMidiControl, kCcAllSoundOff, 0));
  }
}

void format_plain(const int32_t* values, int32_t param, char* text) {
  std::snprintf(text, kInstrumentValueText, "%ld", static_cast<long>(values[param]));
}

int32_t category_zero(int32_t) { return 0; }
int32_t default_zero(int32_t) { return 0; }

// The one preset: the Zurur Arezedoraz's default for `role`, under the
// stand-in's own index 0.
const char* borrowed_name(int32_t index, int32_t role) {
  if (index != 0) return "Custom";
  return zurur().preset_name(zurur().default_preset(role));
}
void borrowed_load(InstrumentPatch* patch, int32_t index, int32_t role) {
  if (index != 0) return;
  zurur().preset_load(patch, zurur().default_preset(role));
  patch->preset = 0;
}

const char* bass_name(int32_t i) { return borrowed_name(i, kRoleBass); }
void bass_load(InstrumentPatch* p, int32_t i) { borrowed_load(p, i, kRoleBass); }
const char* drum_name(int32_t i) { return borrowed_name(i, kRoleDrums); }
void drum_load(InstrumentPatch* p, int32_t i) {
  borrowed_load(p, i, kRoleDrums);
  if (i == 0) p->values[kZururAmpAttack] = 0;
}

constexpr InstrumentDesc standin(const char* name, int32_t drum_kit, int32_t param_count,
                                 void (*handle_midi)(void*, InstrumentPatch*, uint32_t),
                                 void (*control_change)(int32_t*, int32_t, int32_t),
                                 const char* (*preset_name)(int32_t),
                                 void (*preset_load)(InstrumentPatch*, int32_t)) {
  return InstrumentDesc{
      .name = name,
      .is_drum_kit = drum_kit,
      .instance_size = 0,
      .init = fwd_init,
      .reset = fwd_reset,
      .is_sounding = fwd_is_sounding,
      .handle_midi = handle_midi,
      .render = fwd_render,
      .control_change = control_change,
      .param_count = param_count,
      .param_names = nullptr,
      .param_min = nullptr,
      .param_max = nullptr,
      .param_kind = nullptr,
      .format_value = format_plain,
      .option_name = nullptr,
      .layout = nullptr,
      .layout_len = 0,
      .grid_cols = 0,
      .grid_row_names = nullptr,
      .grid_col_names = nullptr,
      .preset_count = 1,
      .preset_name = preset_name,
      .preset_category = category_zero,
      .preset_load = preset_load,
      .category_count = 0,
      .category_names = nullptr,
      .default_preset = default_zero,
      .cc_map = nullptr,
      .cc_map_len = 0,
  };
}

// Parameter counts of the instruments these stand in for.
constexpr int32_t kZevoZivuParams = 36;
constexpr int32_t kRhythmParams = 64;  // 16 drums x 4 columns

}  // namespace

const InstrumentDesc kZevoZivuStandinDesc =
    standin("Zevo Zivu", 0, kZevoZivuParams, melodic_handle_midi, fwd_control_change, bass_name,
            bass_load);
const InstrumentDesc kRhythm8StandinDesc =
    standin("Rhythm 8", 1, kRhythmParams, drum_handle_midi, nullptr, drum_name, drum_load);
const InstrumentDesc kRhythm9StandinDesc =
    standin("Rhythm 9", 1, kRhythmParams, drum_handle_midi, nullptr, drum_name, drum_load);
