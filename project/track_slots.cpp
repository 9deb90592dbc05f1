// A track's runtime slots: insert-effect type changes under the project
// semaphore and the live-event ring of its instrument.

#include "project/track_slots.h"

#include "core/limits.h"
#include "core/shared_word.h"
#include "core/status.h"
#include "effects/effect_catalogue.h"
#include "instruments/instrument.h"
#include "platform/exec/exec.h"
#include "project/project.h"

int32_t insert_fx_set_type(Track* track, int32_t slot_index, int32_t type) {
  if (!track || slot_index < 0 || slot_index >= lim::kInsertSlots) return 0;
  InsertSlot* slot = &track->inserts[slot_index];
  if (slot->type == type) return 1;
  if (type < kFxNone || type >= kEffectTypeCount) return 0;  // no such type: nothing to make
  // Allocation happens before the lock: the mixer must never wait on it.
  EffectState* fresh = nullptr;
  if (type != kFxNone) {
    fresh = effect_state_create(type);
    if (!fresh) {
      status_set_message("Not enough memory for the effect");
      return 0;
    }
  }
  EffectState* old = nullptr;
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    word_store(slot->active, 1);
    old = slot->state;
    word_store(slot->type, type);
    slot->state = fresh;
    insert_slot_set_defaults(slot);
  }
  // No block can still be using the old state once the hold is gone.
  effect_state_free(old);
  return 1;
}

void instrument_event_queue(Track* track, int32_t status, int32_t data1, int32_t data2) {
  InstrumentSlot* slot = track ? track->instrument_slot : nullptr;
  if (!slot) return;
  exec::forbid();
  const uint32_t w = slot->write_index;  // only producers write it, and they hold Forbid
  const uint32_t r = word_load_acquire(slot->read_index);
  if (w - r < static_cast<uint32_t>(lim::kInstrumentRing)) {
    slot->ring[w & (lim::kInstrumentRing - 1)] =
        instrument_midi_word(static_cast<uint32_t>(status), static_cast<uint32_t>(data1),
                             static_cast<uint32_t>(data2));
    word_store_release(slot->write_index, w + 1);
  }
  exec::permit();
}
