// Automation targets: what a lane's target id means, how it is named and
// bounded for the lane headers, the lane editor and its chooser, and the
// current value of an insert-effect parameter for the insert-effect window.
// Main task only (the lane operations themselves are in automation_lane.h).
//
// Names of effect types, their parameter descriptors, the controller maps of
// instruments and the slot the insert-effect window edits belong to other
// subsystems. This module reads them through AutomationNameSource, which
// those subsystems fill in at start (the effect catalogue, the instrument
// registry and the insert-effect window each install their members). Until
// they do, the defaults know no effect ("?" as the short name and no
// parameters, so effect targets read "(effect removed)" with 0..127), no
// controller map and no window.
#pragma once

#include <cstdint>

#include "project/automation_lane.h"

struct Track;

// Target ids.
inline constexpr int32_t kTargetControllerCount = 128;  // ids 0..127: control changes
inline constexpr int32_t kTargetVolume = 1000;
inline constexpr int32_t kTargetPan = 1001;
inline constexpr int32_t kTargetProgram = 1002;
inline constexpr int32_t kTargetInsertFirst = 2000;
inline constexpr int32_t kTargetInsertStride = 32;  // parameter ids reserved per slot
inline constexpr int32_t kTargetInsertLast = 2095;  // 3 slots x 32 parameters

// Value format of the effect parameter that shows the project tempo.
inline constexpr int32_t kParamFormatTempo = 9;

// Bytes of a target name buffer; every name of the tables fits.
inline constexpr int kAutomationTargetNameSize = 64;

struct AutomationParamDesc {
  const char* name;
  int32_t min;
  int32_t max;
  int32_t format;  // value format kind of the effect catalogue
};

struct AutomationNameSource {
  // Short name of an effect type ("Comp", "EQ", ...); "?" for an unknown code.
  const char* (*effect_short_name)(int32_t type);
  // 1 and *out filled when effect `type` has parameter number `param`, else 0.
  int32_t (*effect_param)(int32_t type, int32_t param, AutomationParamDesc* out);
  // Name of the parameter that instrument `type` maps `controller` to, or
  // null when its controller map does not hold the controller.
  const char* (*instrument_cc_param_name)(int32_t type, int32_t controller);
  // 1 with the track index and slot that the insert-effect window edits, or
  // 0 when it edits none.
  int32_t (*insert_window_slot)(int32_t* track, int32_t* slot);
};

// Installs the members of `source` that are not null; the others keep what
// they had.
void automation_set_name_source(const AutomationNameSource& source);
// Puts every member back to its default (tests).
void automation_reset_name_source();

// Fills name (kAutomationTargetNameSize bytes), minimum and maximum of a
// target of `track` (null counts as a track without instrument or effects).
// The maximum is above the minimum (one above when the bounds are equal;
// equal only at the largest word).
void automation_target_describe(const Track* track, int32_t target, char* name, int32_t* min,
                                int32_t* max);

// Current value of parameter `param` of the insert slot shown in the
// insert-effect window: the project tempo for the tempo parameter, else the
// slot's stored word; 0 when no slot is shown or `param` is not one of the
// slot's parameter words.
int32_t insert_fx_param_value(int32_t param);

// Bulk loading of a lane's points (the project reader; main task, under the
// semaphore held exclusively from begin to end): points given in any order
// end up as if set one by one, in O(n log n) where points given latest first
// would cost O(n^2) one by one. Between begin and end the points are not in
// order and must not be read. Each point returns 0, or -1 when memory is
// exhausted (the lane keeps what it had). The capacity may end larger than
// one by one, by repeated ticks.
struct AutomationLoad {
  AutomationLane* lane = nullptr;  // null when no load is open
  int32_t sorted = 0;              // points [0, sorted) are in order
};
void automation_load_begin(AutomationLoad* load, AutomationLane* lane);
int32_t automation_load_point(AutomationLoad* load, int32_t tick, int32_t value);
// Puts the points in order; the load is then closed (a closed one is ignored).
void automation_load_end(AutomationLoad* load);
