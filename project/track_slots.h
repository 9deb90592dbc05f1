// A track's runtime slots: the insert effect's type change and the queue of
// live events into the track's instrument.
//
// Who may call: insert_fx_set_type: main task, not holding the project
// semaphore shared; instrument_event_queue: main task and MIDI process (the
// ring's producers; they exclude each other under Forbid).
#pragma once

#include <cstdint>

struct Track;

// 1 on success or no change, 0 on failure (slot unchanged, message on the
// status line). The new state is made before the lock and the old one freed
// after it, so the mixer never waits on an allocation.
int32_t insert_fx_set_type(Track* track, int32_t slot_index, int32_t type);

// Appends one packed event to the track's ring; a full ring (256 pending)
// drops it. Nothing without a slot.
void instrument_event_queue(Track* track, int32_t status, int32_t data1, int32_t data2);
