// Automation lanes: the tick-sorted points of one target of a track.
// Main task: set, delete and clear, under the project semaphore held
// exclusively. Mixer and MIDI process: automation_find_index and
// automation_value_at under it held shared; these two never allocate and
// never lock.
#pragma once

#include <cstdint>

struct AutomationPoint {
  int32_t tick;   // song ticks, 480 per quarter note
  int32_t value;  // in the target's own unit
};

struct AutomationLane {
  int32_t target;    // target id (controller, 1000 volume, 1001 pan, 1002 program, 2000+ effects)
  int32_t count;     // points in use
  int32_t capacity;  // points allocated, 0 when none
  AutomationPoint* points;
};

// Real-time safe: index of the first point at or after `tick` (count when
// none).
int32_t automation_find_index(const AutomationLane* lane, int64_t tick);
// Real-time safe: the value holding at `tick` (a value holds from its point
// until the next; before the first point the first value holds). Returns 1
// with *value set, or 0 leaving *value untouched when the lane has no points.
int32_t automation_value_at(const AutomationLane* lane, int64_t tick, int32_t* value);

// Sets the value at `tick`, replacing a point already there. Returns the
// point's index, or -1 when memory is exhausted (the lane keeps its points).
int32_t automation_set_point(AutomationLane* lane, int32_t tick, int32_t value);
// Deletes the points with from <= tick < to.
void automation_delete_range(AutomationLane* lane, int64_t from, int64_t to);
// Frees the points; count and capacity become 0 and the target stays.
void automation_clear(AutomationLane* lane);
