// Stand-in until the automation lanes land: track initialisation only frees
// the point arrays.
#include "project/automation_lane.h"
#include "platform/exec/exec.h"

void automation_clear(AutomationLane* lane) {
  exec::free_vec(lane->points);
  lane->points = nullptr;
  lane->count = 0;
  lane->capacity = 0;
}
