// Automation lanes: the tick-sorted points of one target of a track.
// Main task edits under the project semaphore held exclusively; the mixer and
// the MIDI process read under it held shared.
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

// Frees the points; count and capacity become 0 and the target stays.
void automation_clear(AutomationLane* lane);
