// Stand-in host until the instrument registry lands: the slot block exists
// (so tracks look as they will) and the type rules hold, without instruments.
#include <cstdint>

#include "instruments/instrument_patch.h"
#include "platform/exec/exec.h"

namespace {
constexpr int32_t kStandinInstanceBytes = 64;  // no instrument exists yet
constexpr uintptr_t kAlign = 16;
}  // namespace

InstrumentSlot* instrument_slot_alloc() {
  void* block = exec::alloc_vec(sizeof(InstrumentSlot) + kStandinInstanceBytes + kAlign - 1);
  if (!block) return nullptr;
  auto* slot = static_cast<InstrumentSlot*>(block);
  slot->instance_size = kStandinInstanceBytes;
  slot->built_type = -1;
  slot->shown_step = -1;
  const uintptr_t end = reinterpret_cast<uintptr_t>(slot + 1);
  slot->instance = reinterpret_cast<void*>((end + kAlign - 1) & ~(kAlign - 1));
  return slot;
}

void instrument_slot_free(InstrumentSlot* slot) { exec::free_vec(slot); }

void instrument_type_set(InstrumentPatch* patch, int32_t type, int32_t role) {
  if (static_cast<uint32_t>(type) >= static_cast<uint32_t>(lim::kInstrumentTypes)) type = 0;
  if (type != patch->type) {
    for (int32_t& v : patch->values) v = 0;
  }
  patch->type = type;
  patch->preset = 0;
  patch->edited = 0;
}

int32_t instrument_is_drum_kit(const InstrumentPatch* patch) {
  // Types 3 and 4 are the drum machines.
  return (patch->type == 3 || patch->type == 4) ? 1 : 0;
}
