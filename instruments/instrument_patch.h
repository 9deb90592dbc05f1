// A track's instrument settings and its host block.
// Main task and project file write the patch (plain word stores); the audio
// process reads it every block. The slot's ring: producers (main task, MIDI
// process) append under Forbid, the audio process consumes without a lock.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/limits.h"

struct InstrumentPatch {
  int32_t values[lim::kInstrumentParams];
  int32_t type;     // instrument type 0..4
  int32_t preset;   // last loaded preset
  int32_t edited;   // changed by the user since the last preset load
  char preset_name[lim::kPresetName];
};

struct InstrumentSlot {
  uint32_t read_index;   // consumer's free-running index
  uint32_t write_index;  // producers' free-running index
  uint32_t ring[lim::kInstrumentRing];
  int32_t pattern_play;
  int32_t shown_step;
  int32_t last_pattern_play;
  int32_t last_live_only;
  uint64_t frame_counter;
  int32_t built_type;     // type whose instance is built, -1 none
  int32_t instance_size;  // bytes reserved for the instance
  void* instance;         // 16-byte aligned, inside this block
};

// Undo and the project file copy patches byte for byte; the ring index is
// masked, so its size must be a power of two.
static_assert(std::is_trivially_copyable_v<InstrumentPatch>);
static_assert((lim::kInstrumentRing & (lim::kInstrumentRing - 1)) == 0);
static_assert(lim::kInstrumentDrainPerBlock <= lim::kInstrumentRing);

// Host operations used by track initialisation (main task); the rest of the
// host is in instruments/instrument.h.
InstrumentSlot* instrument_slot_alloc();
void instrument_slot_free(InstrumentSlot* slot);
void instrument_type_set(InstrumentPatch* patch, int32_t type, int32_t role);
int32_t instrument_is_drum_kit(const InstrumentPatch* patch);
