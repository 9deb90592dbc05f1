// Automation lanes and their targets: the point operations (held values, no
// interpolation), the naming and range of every target id, and the value the
// insert-effect window shows for a parameter.
//
// Sections: point operations; bulk loading; name source; target description;
// insert-effect parameter value.
#include "project/automation.h"

#include <algorithm>
#include <cstdio>

#include "core/fixed.h"
#include "core/limits.h"
#include "core/shared_word.h"
#include "project/growable.h"
#include "project/project.h"

namespace {
constexpr auto point_key = [](const AutomationPoint& p) { return p.tick; };
}  // namespace

// ---- point operations ----

int32_t automation_find_index(const AutomationLane* lane, int64_t tick) {
  return growable::lower_bound(lane->points, lane->count, tick, point_key);
}

int32_t automation_value_at(const AutomationLane* lane, int64_t tick, int32_t* value) {
  if (lane->count <= 0) return 0;
  // The first point after the tick, found directly: tick + 1 would wrap at
  // the end of the range.
  const int32_t after = growable::upper_bound(lane->points, lane->count, tick, point_key);
  *value = lane->points[after > 0 ? after - 1 : 0].value;
  return 1;
}

int32_t automation_set_point(AutomationLane* lane, int32_t tick, int32_t value) {
  const int32_t at = growable::lower_bound(lane->points, lane->count, tick, point_key);
  if (at < lane->count && lane->points[at].tick == tick) {
    lane->points[at].value = value;
    return at;
  }
  return growable::insert(lane->points, lane->count, lane->capacity, at, AutomationPoint{tick, value});
}

void automation_delete_range(AutomationLane* lane, int64_t from, int64_t to) {
  const int32_t first = growable::lower_bound(lane->points, lane->count, from, point_key);
  const int32_t keep = growable::lower_bound(lane->points, lane->count, to, point_key);
  if (first >= keep) return;
  for (int32_t i = keep; i < lane->count; ++i) lane->points[first + (i - keep)] = lane->points[i];
  lane->count -= keep - first;
}

void automation_clear(AutomationLane* lane) {
  growable::release(lane->points, lane->count, lane->capacity);
}

// ---- bulk loading ----
//
// As the clip store's: a point that belongs at the end is set there, any
// other waits in an unsorted tail that is sorted stably and merged in at the
// end, or whenever it grows as long as the sorted part; points of one tick
// then collapse onto the last one's value.

namespace {

constexpr int32_t kMinTail = 4096;  // shorter tails are cheaper to keep than to merge

void settle_points(AutomationLoad* load) {
  AutomationLane* lane = load->lane;
  AutomationPoint* p = lane->points;
  const auto earlier = [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; };
  std::stable_sort(p + load->sorted, p + lane->count, earlier);
  std::inplace_merge(p, p + load->sorted, p + lane->count, earlier);
  int32_t kept = 0;
  for (int32_t i = 0; i < lane->count; ++i) {
    if (kept > 0 && p[kept - 1].tick == p[i].tick) p[kept - 1].value = p[i].value;
    else p[kept++] = p[i];
  }
  lane->count = kept;
  load->sorted = kept;
}

}  // namespace

void automation_load_begin(AutomationLoad* load, AutomationLane* lane) {
  load->lane = lane;
  load->sorted = lane ? lane->count : 0;
}

int32_t automation_load_point(AutomationLoad* load, int32_t tick, int32_t value) {
  AutomationLane* lane = load->lane;
  if (!lane) return -1;
  const int32_t sorted = load->sorted;
  if (sorted == lane->count && (sorted == 0 || lane->points[sorted - 1].tick <= tick)) {
    if (automation_set_point(lane, tick, value) < 0) return -1;
    load->sorted = lane->count;
    return 0;
  }
  if (growable::insert(lane->points, lane->count, lane->capacity, lane->count, AutomationPoint{tick, value}) < 0) {
    return -1;
  }
  if (lane->count - sorted >= std::max(sorted, kMinTail)) settle_points(load);
  return 0;
}

void automation_load_end(AutomationLoad* load) {
  if (load->lane && load->sorted < load->lane->count) settle_points(load);
  *load = AutomationLoad{};
}

// ---- name source ----

namespace {

const char* default_effect_short_name(int32_t) { return "?"; }
int32_t default_effect_param(int32_t, int32_t, AutomationParamDesc*) { return 0; }
const char* default_instrument_cc_param_name(int32_t, int32_t) { return nullptr; }
int32_t default_insert_window_slot(int32_t*, int32_t*) { return 0; }

constexpr AutomationNameSource kDefaultNames = {
    default_effect_short_name,
    default_effect_param,
    default_instrument_cc_param_name,
    default_insert_window_slot,
};

AutomationNameSource g_names = kDefaultNames;

}  // namespace

void automation_set_name_source(const AutomationNameSource& source) {
  if (source.effect_short_name) g_names.effect_short_name = source.effect_short_name;
  if (source.effect_param) g_names.effect_param = source.effect_param;
  if (source.instrument_cc_param_name) {
    g_names.instrument_cc_param_name = source.instrument_cc_param_name;
  }
  if (source.insert_window_slot) g_names.insert_window_slot = source.insert_window_slot;
}

void automation_reset_name_source() { g_names = kDefaultNames; }

// ---- target description ----

namespace {

struct NamedController {
  int32_t number;
  const char* name;
};
// Shown for controller targets on tracks without an instrument.
constexpr NamedController kNamedControllers[] = {
    {1, "Modulation"}, {7, "Volume"},   {10, "Pan"},    {11, "Expression"},
    {64, "Sustain"},   {71, "Resonance"}, {72, "Release"}, {73, "Attack"},
    {74, "Cutoff"},    {91, "Reverb"},  {93, "Chorus"},
};

constexpr int32_t kMidiDataMax = 127;  // controller and program values
constexpr int32_t kVolumeMax = 1000;   // the track volume scale, 800 = unity
constexpr int32_t kPanLimit = 100;     // the track pan scale, -100..100

void describe(const Track* track, int32_t target, char* name, int32_t* min, int32_t* max) {
  constexpr size_t n = kAutomationTargetNameSize;
  const long number = target;
  *min = 0;
  *max = kMidiDataMax;

  if (track && track->kind == kTrackInstrument && target >= 0 && target < kTargetControllerCount) {
    const char* param = g_names.instrument_cc_param_name(track->patch.type, target);
    if (param) std::snprintf(name, n, "%s (CC %ld)", param, number);
    else std::snprintf(name, n, "CC %ld", number);
    return;
  }
  if (target < kTargetControllerCount) {
    std::snprintf(name, n, "CC %ld", number);
    for (const NamedController& c : kNamedControllers) {
      if (c.number == target) std::snprintf(name, n, "CC %ld %s", number, c.name);
    }
    return;
  }
  if (target == kTargetVolume) {
    std::snprintf(name, n, "Volume");
    *max = kVolumeMax;
    return;
  }
  if (target == kTargetPan) {
    std::snprintf(name, n, "Pan");
    *min = -kPanLimit;
    *max = kPanLimit;
    return;
  }
  if (target == kTargetProgram) {
    std::snprintf(name, n, "Program (Program Change)");
    return;
  }
  if (track && target >= kTargetInsertFirst && target <= kTargetInsertLast) {
    const int32_t slot = (target - kTargetInsertFirst) / kTargetInsertStride;
    const int32_t param = (target - kTargetInsertFirst) % kTargetInsertStride;
    const int32_t type = track->inserts[slot].type;
    AutomationParamDesc desc{};
    if (g_names.effect_param(type, param, &desc)) {
      std::snprintf(name, n, "%s : %s", g_names.effect_short_name(type), desc.name ? desc.name : "?");
      *min = desc.min;
      *max = desc.max;
      return;
    }
  }
  std::snprintf(name, n, "(effect removed)");
}

}  // namespace

void automation_target_describe(const Track* track, int32_t target, char* name, int32_t* min,
                                int32_t* max) {
  describe(track, target, name, min, max);
  if (*max <= *min) *max = fx::sat32(static_cast<int64_t>(*min) + 1);
}

// ---- insert-effect parameter value ----

int32_t insert_fx_param_value(int32_t param) {
  int32_t track = -1;
  int32_t slot = -1;
  if (!g_names.insert_window_slot(&track, &slot)) return 0;
  if (track < 0 || track >= lim::kMaxTracks || slot < 0 || slot >= lim::kInsertSlots) return 0;
  if (param < 0 || param >= lim::kEffectParams) return 0;
  const InsertSlot& s = g_project.tracks[track].inserts[slot];
  AutomationParamDesc desc{};
  if (g_names.effect_param(s.type, param, &desc) && desc.format == kParamFormatTempo) {
    return g_project.tempo_bpm;
  }
  // The mixer writes automated values into the words while it runs.
  return word_load(s.params[param]);
}
