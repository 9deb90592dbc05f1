// Automation lanes against a naive reference under random operations, the
// held-value rule, allocation failure, and the naming of every kind of target
// through a fake name source.
#include "project/automation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/exec/exec.h"
#include "project/project.h"

namespace {

// Lets `after` more allocations succeed and then makes them fail; with 0 the very next one fails.
// The destructor switches the failure off with -1, also when an ASSERT leaves the scope early, so
// later allocations are not affected.
struct AllocFailGuard {
  explicit AllocFailGuard(long after) { exec::alloc_fail_after(after); }
  ~AllocFailGuard() { exec::alloc_fail_after(-1); }
};

// Frees the lane's points however a test ends.
struct Lane {
  AutomationLane lane{};
  ~Lane() { automation_clear(&lane); }
  AutomationLane* operator->() { return &lane; }
  AutomationLane* get() { return &lane; }
};

// ---- the naive reference ----

struct RefLane {
  // Kept in rising tick order with no tick twice, the same invariant as the lane's own array.
  std::vector<AutomationPoint> points;
  // A model of the lane's allocated size, counted by hand; it has nothing to do with the vector's
  // own capacity.
  int32_t capacity = 0;
};

// Looks for an equal tick first, so a replacement changes neither the count nor the capacity.
// Otherwise the point goes in before the first later tick, and its index is returned as
// automation_set_point does.
int32_t ref_set(RefLane& r, int32_t tick, int32_t value) {
  for (size_t i = 0; i < r.points.size(); ++i) {
    if (r.points[i].tick == tick) {
      r.points[i].value = value;
      return static_cast<int32_t>(i);
    }
  }
  size_t at = 0;
  while (at < r.points.size() && r.points[at].tick < tick) ++at;
  // The growth rule the lane is held to: 64 points at first, then doubling, so the 65th point
  // makes it 128. Deleting never lowers it.
  if (r.points.size() + 1 > static_cast<size_t>(r.capacity)) {
    int64_t c = r.capacity == 0 ? 64 : int64_t{r.capacity} * 2;
    while (c < static_cast<int64_t>(r.points.size() + 1)) c *= 2;
    r.capacity = static_cast<int32_t>(c);
  }
  r.points.insert(r.points.begin() + static_cast<long>(at), AutomationPoint{tick, value});
  return static_cast<int32_t>(at);
}

// The held value read the slow way: the last point at or before the tick,
// else the first point.
int32_t ref_value_at(const RefLane& r, int64_t tick, int32_t* value) {
  if (r.points.empty()) return 0;
  *value = r.points.front().value;
  // Ticks rise, so the last assignment that passes the test is the latest point. With points at
  // 480 and 960, tick 700 ends on the value of 480.
  for (const AutomationPoint& p : r.points) {
    if (p.tick <= tick) *value = p.value;
  }
  return 1;
}

int32_t ref_find(const RefLane& r, int64_t tick) {
  for (size_t i = 0; i < r.points.size(); ++i) {
    if (r.points[i].tick >= tick) return static_cast<int32_t>(i);
  }
  return static_cast<int32_t>(r.points.size());
}

// Returns the first difference as text, or an empty string when lane and reference agree, so a
// failed assertion prints what differs. The count is checked first because the loop below indexes
// the lane by the reference's size.
std::string compare(const AutomationLane& l, const RefLane& r) {
  if (l.count != static_cast<int32_t>(r.points.size())) return "count";
  if (l.capacity != r.capacity) return "capacity";
  // A lane has an array exactly when its capacity is not 0.
  if ((l.capacity == 0) != (l.points == nullptr)) return "array presence";
  for (size_t i = 0; i < r.points.size(); ++i) {
    if (l.points[i].tick != r.points[i].tick || l.points[i].value != r.points[i].value) {
      return "point " + std::to_string(i);
    }
  }
  return "";
}

// One random run: a lane, its reference and the generator that feeds both. The seed fixes the
// whole sequence, so a failing seed and step can be replayed.
struct Harness {
  Lane lane;
  RefLane ref;
  std::mt19937 rng;
  explicit Harness(uint32_t seed) : rng(seed) { lane->target = 1000; }
  int32_t any(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
  // Just 231 different ticks, some negative, so that replacements and deletions often hit existing
  // points.
  int32_t tick() { return any(-30, 200); }
};

// One kind of step. It applies the same change to lane and reference, and is drawn in proportion
// to its weight.
struct Operation {
  const char* name;
  int weight;
  void (*apply)(Harness& h);
};

const Operation kOperations[] = {
    {"set point", 40,
     [](Harness& h) {
       const int32_t t = h.tick(), v = h.any(-1000, 1000);
       ASSERT_EQ(automation_set_point(h.lane.get(), t, v), ref_set(h.ref, t, v));
     }},
    {"delete range", 8,
     [](Harness& h) {
       // The end may fall up to 20 ticks before the start, so reversed and empty ranges, which
       // must delete nothing, come up too.
       const int64_t from = h.tick(), to = from + h.any(-20, 60);
       automation_delete_range(h.lane.get(), from, to);
       std::erase_if(h.ref.points,
                     [&](const AutomationPoint& p) { return p.tick >= from && p.tick < to; });
     }},
    {"clear", 1,
     [](Harness& h) {
       automation_clear(h.lane.get());
       // Clearing frees the array, so the modelled capacity also returns to 0 and the next point
       // starts again at 64. The target has to survive.
       h.ref = RefLane{};
       ASSERT_EQ(h.lane->target, 1000);
     }},
    {"read", 30,
     [](Harness& h) {
       for (int k = 0; k < 4; ++k) {
         // Reaches ten ticks past either end of the range that points are drawn from, to cover
         // reads before the first and after the last point.
         const int64_t t = h.any(-40, 210);
         // Both start from the same marker. On an empty lane the reference leaves it alone, so the
         // comparison of values also shows that the lane did not write to it.
         int32_t got = 12345, want = 12345;
         ASSERT_EQ(automation_value_at(h.lane.get(), t, &got), ref_value_at(h.ref, t, &want));
         ASSERT_EQ(got, want) << "tick " << t;
         ASSERT_EQ(automation_find_index(h.lane.get(), t), ref_find(h.ref, t));
       }
     }},
};

// Draws a number below the sum of the weights, 79, and walks the table, taking off each weight
// passed. A pick of 45 is not below 40, becomes 5, and is below 8: delete range.
void run_step(Harness& h) {
  int total = 0;
  for (const Operation& op : kOperations) total += op.weight;
  int pick = h.any(0, total - 1);
  for (const Operation& op : kOperations) {
    if (pick < op.weight) {
      op.apply(h);
      // Compared after each step, so a mismatch is reported with the operation that caused it.
      ASSERT_EQ(compare(h.lane.lane, h.ref), "") << "after " << op.name;
      return;
    }
    pick -= op.weight;
  }
}

}  // namespace

TEST(AutomationDifferential, RandomOperationsMatchTheReference) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    Harness h(seed);
    for (int step = 0; step < 500; ++step) {
      // An ASSERT inside run_step leaves only that function. This wrapper ends the test at the
      // first failing step, before later steps build on a lane that already differs.
      ASSERT_NO_FATAL_FAILURE(run_step(h)) << "seed " << seed << " step " << step;
    }
  }
}

// Tests the comparison itself: if compare missed a kind of damage, the random test would pass
// without proving anything.
TEST(AutomationDifferential, ComparisonCatchesPlantedFaults) {
  Harness h(3);
  for (int step = 0; step < 200; ++step) ASSERT_NO_FATAL_FAILURE(run_step(h));
  // Guarantees at least three points with different ticks, since the faults below index points 0
  // and 1 and the last one.
  for (int32_t t : {1, 2, 3}) {
    automation_set_point(h.lane.get(), t, t * 10);
    ref_set(h.ref, t, t * 10);
  }
  ASSERT_EQ(compare(h.lane.lane, h.ref), "");
  struct Fault {
    const char* name;
    void (*plant)(AutomationLane& l);
  } faults[] = {
      {"neighbours swapped", [](AutomationLane& l) { std::swap(l.points[0], l.points[1]); }},
      {"value off by one", [](AutomationLane& l) { l.points[l.count - 1].value++; }},
      {"duplicate tick", [](AutomationLane& l) { l.points[1].tick = l.points[0].tick; }},
      {"point lost", [](AutomationLane& l) { l.count--; }},
      {"capacity wrong", [](AutomationLane& l) { l.capacity = l.count; }},
  };
  for (const Fault& f : faults) {
    // Each fault is planted in a copy of the points, so the next one starts from a matching lane
    // again. `faulty` is a plain AutomationLane without the freeing destructor, because its array
    // belongs to the vector.
    std::vector<AutomationPoint> copy(h.lane->points, h.lane->points + h.lane->count);
    AutomationLane faulty = h.lane.lane;
    faulty.points = copy.data();
    f.plant(faulty);
    EXPECT_NE(compare(faulty, h.ref), "") << f.name << " went unnoticed";
  }
}

TEST(AutomationLaneOps, HeldValuesBeforeOnAndAfterPoints) {
  Lane lane;
  int32_t v = -7;
  EXPECT_EQ(automation_value_at(lane.get(), 0, &v), 0);
  EXPECT_EQ(v, -7);  // untouched without points
  automation_set_point(lane.get(), 480, 10);
  automation_set_point(lane.get(), 960, 20);
  // A point on the largest 32-bit tick: the reads just below, on and beyond it would go wrong if a
  // search added 1 to the tick in 32 bits.
  automation_set_point(lane.get(), INT32_MAX, 30);
  struct Case {
    int64_t tick;
    int32_t value;
  } cases[] = {
      {INT64_MIN, 10}, {-5, 10}, {479, 10}, {480, 10}, {959, 10}, {960, 20},
      {961, 20}, {INT32_MAX - 1, 20}, {INT32_MAX, 30}, {INT64_MAX, 30},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(automation_value_at(lane.get(), c.tick, &v), 1);
    EXPECT_EQ(v, c.value) << "tick " << c.tick;
  }
  EXPECT_EQ(automation_find_index(lane.get(), 480), 0);
  EXPECT_EQ(automation_find_index(lane.get(), 481), 1);
  // This tick is past anything a point can hold, so the result is the count, 3.
  EXPECT_EQ(automation_find_index(lane.get(), int64_t{INT32_MAX} + 1), 3);
}

TEST(AutomationLaneOps, ReplaceAtAnExistingTick) {
  Lane lane;
  EXPECT_EQ(automation_set_point(lane.get(), 100, 1), 0);
  EXPECT_EQ(automation_set_point(lane.get(), 50, 2), 0);
  // Tick 50 went in front, so tick 100 is now at index 1; its value is replaced and the count
  // stays 2.
  EXPECT_EQ(automation_set_point(lane.get(), 100, 3), 1);
  ASSERT_EQ(lane->count, 2);
  EXPECT_EQ(lane->points[1].value, 3);
}

// The range includes its start and excludes its end: 960 to 1920 removes 960, 1000 and 1919 but
// keeps 1920. An end one above INT32_MAX is needed to reach a point on the last tick, hence the
// 64-bit bounds.
TEST(AutomationLaneOps, DeleteRangeEdges) {
  struct Case {
    int64_t from, to;
    std::vector<int32_t> left;
  } cases[] = {
      {960, 1920, {0, 959, 1920, 3000}},
      {0, 1, {959, 960, 1000, 1919, 1920, 3000}},
      {1920, 960, {0, 959, 960, 1000, 1919, 1920, 3000}},  // empty range
      {INT64_MIN, INT64_MAX, {}},
      {3000, int64_t{INT32_MAX} + 1, {0, 959, 960, 1000, 1919, 1920}},
  };
  for (const Case& c : cases) {
    Lane lane;
    for (int32_t t : {0, 959, 960, 1000, 1919, 1920, 3000}) automation_set_point(lane.get(), t, t);
    automation_delete_range(lane.get(), c.from, c.to);
    std::vector<int32_t> left;
    for (int32_t i = 0; i < lane->count; ++i) left.push_back(lane->points[i].tick);
    EXPECT_EQ(left, c.left) << c.from << ".." << c.to;
    // Deleting gives no memory back, even when no point is left.
    EXPECT_EQ(lane->capacity, 64);
  }
}

TEST(AutomationLaneOps, FailedGrowthLeavesTheLaneByteForByte) {
  Lane lane;
  lane->target = 2033;
  {
    AllocFailGuard fail(0);
    EXPECT_EQ(automation_set_point(lane.get(), 5, 5), -1);
    EXPECT_EQ(lane->count, 0);
    EXPECT_EQ(lane->capacity, 0);
    EXPECT_EQ(lane->points, nullptr);
  }
  // 64 points fill the first allocation exactly, so the next new tick has to grow the array.
  for (int32_t i = 0; i < 64; ++i) automation_set_point(lane.get(), i * 2, i);
  // Copies the array's address as well, so the memcmp below also shows that the array was not
  // moved.
  const AutomationLane before = lane.lane;
  const std::vector<AutomationPoint> points(lane->points, lane->points + lane->count);
  {
    AllocFailGuard fail(0);
    EXPECT_EQ(automation_set_point(lane.get(), 1, 99), -1);
    // Tick 2 already holds 1, so this replacement writes the same value and the byte comparison
    // below still applies.
    EXPECT_EQ(automation_set_point(lane.get(), 2, 1), 1);  // a replace needs no memory
  }
  EXPECT_EQ(std::memcmp(&before, &lane.lane, sizeof before), 0);
  EXPECT_EQ(std::memcmp(points.data(), lane->points, points.size() * sizeof(AutomationPoint)), 0);
  // With allocation working again, the same insert succeeds between ticks 0 and 2, and the
  // capacity doubles.
  EXPECT_EQ(automation_set_point(lane.get(), 1, 99), 1);
  EXPECT_EQ(lane->capacity, 128);
  automation_clear(lane.get());
  EXPECT_EQ(lane->target, 2033);
  EXPECT_EQ(lane->points, nullptr);
}

// ---- bulk loading ----

// Points in every order, with repeated ticks, into an empty lane and into
// one that holds points already (a lane whose block is read again): the load
// gives what setting them one by one gives.
TEST(AutomationLoad, AnyOrderGivesWhatSettingOneByOneGives) {
  std::mt19937 rng(31);
  for (const char* order : {"rising", "falling", "shuffled"}) {
    // 30000 is well above the 4096 points at which an unsorted tail is merged, so falling and
    // shuffled loads also merge on the way and not just at the end.
    for (int count : {0, 1, 9, 500, 30000}) {
      // A span of 2 makes nearly all points repeats, while a million ticks makes repeats rare.
      for (int32_t span : {2, 50, 1000000}) {
        for (int head = 0; head < 2; ++head) {
          SCOPED_TRACE(std::string(order) + ", " + std::to_string(count) + " points over " +
                       std::to_string(span) + " ticks" + (head ? ", after points" : ""));
          Lane want;
          Lane got;
          for (int i = 0; i < 40 * head; ++i) {
            const auto t = static_cast<int32_t>(rng() % static_cast<uint32_t>(span));
            automation_set_point(want.get(), t, i);
            automation_set_point(got.get(), t, i);
          }
          std::vector<AutomationPoint> points;
          for (int i = 0; i < count; ++i) {
            // Moves a quarter of the span below zero: a span of 50 gives ticks from -12 to 37.
            points.push_back({static_cast<int32_t>(rng() % static_cast<uint32_t>(span)) - span / 4,
                              static_cast<int32_t>(rng())});
          }
          const auto by_tick = [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; };
          if (std::string(order) == "rising") std::stable_sort(points.begin(), points.end(), by_tick);
          // Sorting through reverse iterators puts the latest tick first. Being stable, it keeps
          // points of one tick in the order drawn, as the rising sort does; "shuffled" leaves the
          // points as they are.
          if (std::string(order) == "falling") std::stable_sort(points.rbegin(), points.rend(), by_tick);
          AutomationLoad load;
          automation_load_begin(&load, got.get());
          for (const AutomationPoint& p : points) {
            // Setting a point returns its index, while loading one returns 0, hence the two
            // different checks.
            ASSERT_GE(automation_set_point(want.get(), p.tick, p.value), 0);
            ASSERT_EQ(automation_load_point(&load, p.tick, p.value), 0);
          }
          automation_load_end(&load);
          EXPECT_EQ(load.lane, nullptr);
          ASSERT_EQ(got->count, want->count);
          // The capacity is not compared with the other lane's, because repeats waiting in the
          // tail may take room that setting one by one never needs.
          EXPECT_GE(got->capacity, got->count);
          for (int32_t i = 0; i < want->count; ++i) {
            ASSERT_EQ(got->points[i].tick, want->points[i].tick) << i;
            ASSERT_EQ(got->points[i].value, want->points[i].value) << i;
          }
        }
      }
    }
  }
}

// A failed growth keeps the lane as it was; repeated ticks out of order take
// room for what is kept, not for every point.
TEST(AutomationLoad, FailedGrowthKeepsTheLaneAndRepeatsTakeBoundedRoom) {
  Lane lane;
  AutomationLoad load;
  automation_load_begin(&load, lane.get());
  // Ticks fall from 1000 to 937: the first point counts as sorted and the other 63 wait in the
  // tail. Together they fill the first allocation, so the next point must grow it.
  for (int32_t i = 0; i < 64; ++i) ASSERT_EQ(automation_load_point(&load, 1000 - i, i), 0);
  const AutomationLane before = lane.lane;
  const std::vector<AutomationPoint> points(lane->points, lane->points + lane->count);
  {
    AllocFailGuard fail(0);
    EXPECT_EQ(automation_load_point(&load, 3, 3), -1);
  }
  EXPECT_EQ(std::memcmp(&before, &lane.lane, sizeof before), 0);
  EXPECT_EQ(std::memcmp(points.data(), lane->points, points.size() * sizeof(AutomationPoint)), 0);
  // Ten ticks, 9 down to 0, ten thousand times each. They lie below the sorted points, so they go
  // to the tail.
  for (int32_t i = 0; i < 100000; ++i) ASSERT_EQ(automation_load_point(&load, 9 - i % 10, i), 0);
  // A merge leaves at most 74 points and the tail is merged on reaching 4096, so no more than 4170
  // are held at a time. Doubling from 64 makes that 8192.
  EXPECT_LE(lane->capacity, 8192);
  automation_load_end(&load);
  ASSERT_EQ(lane->count, 64 + 10);
  EXPECT_EQ(lane->points[0].tick, 0);
  // Tick 0 comes whenever i ends in 9, last at 99999, and the last value given for a tick wins.
  EXPECT_EQ(lane->points[0].value, 99999);
  EXPECT_EQ(lane->points[73].tick, 1000);
  EXPECT_EQ(automation_load_point(&load, 1, 1), -1);  // closed
}

// ---- targets ----

namespace {

// A small effect catalogue and instrument map standing in for the real ones.
const char* fake_short_name(int32_t type) {
  switch (type) {
    case 1: return "Comp";
    case 3: return "Delay";
    case 20: return "Flat";
    default: return "?";
  }
}
// Type 20 has equal bounds on purpose, once at 5 and once at INT32_MAX, to test how the maximum is
// raised. A pair that is not listed returns 0 and leaves *out alone.
int32_t fake_param(int32_t type, int32_t param, AutomationParamDesc* out) {
  if (type == 1 && param == 1) *out = {"Ratio", 10, 200, 6};
  else if (type == 3 && param == 1) *out = {"Time (ms)", 1, 2000, 4};
  else if (type == 3 && param == 2) *out = {"Project tempo", 40, 240, kParamFormatTempo};
  else if (type == 20 && param == 0) *out = {"Level", 5, 5, 0};
  else if (type == 20 && param == 1) *out = {"Edge", INT32_MAX, INT32_MAX, 0};
  else return 0;
  return 1;
}
const char* fake_cc_name(int32_t type, int32_t controller) {
  return type == 2 && controller == 74 ? "Filter cutoff" : nullptr;
}
// A negative track stands for no open window; the slot is then not read.
int32_t g_window_track = -1;
int32_t g_window_slot = 0;
int32_t fake_window(int32_t* track, int32_t* slot) {
  if (g_window_track < 0) return 0;
  *track = g_window_track;
  *slot = g_window_slot;
  return 1;
}

// Describes targets of a zeroed track with a known effect in each of its three slots. The name
// source is global, so TearDown puts back the defaults and closes the fake window for the tests
// that follow.
class Targets : public ::testing::Test {
 protected:
  void SetUp() override {
    automation_set_name_source({fake_short_name, fake_param, fake_cc_name, fake_window});
    track = std::make_unique<Track>();
    std::memset(static_cast<void*>(track.get()), 0, sizeof *track);
    track->kind = kTrackAudio;
    // Slot n begins at target 2000 + 32 * n, so Delay starts at 2000, Comp at 2032 and Flat at
    // 2064.
    track->inserts[0].type = 3;
    track->inserts[1].type = 1;
    track->inserts[2].type = 20;
  }
  void TearDown() override {
    automation_reset_name_source();
    g_window_track = -1;
  }
  std::string describe(int32_t target, int32_t* min = nullptr, int32_t* max = nullptr) {
    char name[kAutomationTargetNameSize];
    // Markers that no case expects, so a bound left unset would show up.
    int32_t lo = -99, hi = -99;
    automation_target_describe(track.get(), target, name, &lo, &hi);
    if (min) *min = lo;
    if (max) *max = hi;
    return name;
  }
  std::unique_ptr<Track> track;
};

}  // namespace

// Target 2033 is 33 past the first insert id, so 33 / 32 gives slot 1 and 33 % 32 parameter 1. Ids
// in the gaps (128, 1500) and beyond 2095 get the removed text with 0 to 127. Equal bounds of 5
// become 5 and 6, but at INT32_MAX the saturated sum leaves them equal.
TEST_F(Targets, NamesAndRanges) {
  struct Case {
    int32_t kind;
    int32_t target;
    const char* name;
    int32_t min, max;
  } cases[] = {
      {kTrackMidi, 74, "CC 74 Cutoff", 0, 127},
      {kTrackMidi, 20, "CC 20", 0, 127},
      {kTrackMidi, 1, "CC 1 Modulation", 0, 127},
      {kTrackMidi, 93, "CC 93 Chorus", 0, 127},
      {kTrackMidi, -3, "CC -3", 0, 127},
      {kTrackInstrument, 74, "Filter cutoff (CC 74)", 0, 127},
      {kTrackInstrument, 7, "CC 7", 0, 127},  // the table is not used on instrument tracks
      {kTrackInstrument, -1, "CC -1", 0, 127},
      {kTrackAudio, 1000, "Volume", 0, 1000},
      {kTrackAudio, 1001, "Pan", -100, 100},
      {kTrackAudio, 1002, "Program (Program Change)", 0, 127},
      {kTrackAudio, 2001, "Delay : Time (ms)", 1, 2000},
      {kTrackAudio, 2033, "Comp : Ratio", 10, 200},  // slot 1, parameter 1
      {kTrackAudio, 2032, "(effect removed)", 0, 127},
      {kTrackAudio, 2064, "Flat : Level", 5, 6},  // equal bounds: the maximum moves up
      {kTrackAudio, 2065, "Flat : Edge", INT32_MAX, INT32_MAX},
      {kTrackAudio, 2095, "(effect removed)", 0, 127},
      {kTrackAudio, 2096, "(effect removed)", 0, 127},
      {kTrackAudio, 1500, "(effect removed)", 0, 127},
      {kTrackAudio, 128, "(effect removed)", 0, 127},
      {kTrackAudio, INT32_MAX, "(effect removed)", 0, 127},
  };
  for (const Case& c : cases) {
    track->kind = c.kind;
    // The one instrument type that the fake controller map knows. It matters just for the
    // instrument cases.
    track->patch.type = 2;
    int32_t min, max;
    EXPECT_EQ(describe(c.target, &min, &max), c.name) << c.target;
    EXPECT_EQ(min, c.min) << c.target;
    EXPECT_EQ(max, c.max) << c.target;
  }
}

// A lane stores only the number, so its meaning changes with the slot's effect. Parameter 2 exists
// in type 3 but not in type 1, while parameter 1 exists in both under different names.
TEST_F(Targets, EffectTargetFollowsTheSlotsType) {
  EXPECT_EQ(describe(2002), "Delay : Project tempo");
  track->inserts[0].type = 1;  // type changed, lane target stays
  EXPECT_EQ(describe(2002), "(effect removed)");
  EXPECT_EQ(describe(2001), "Comp : Ratio");
}

TEST_F(Targets, DefaultSourceKnowsNoEffects) {
  automation_reset_name_source();
  EXPECT_EQ(describe(2001), "(effect removed)");
  track->kind = kTrackInstrument;
  EXPECT_EQ(describe(74), "CC 74");
  EXPECT_EQ(insert_fx_param_value(0), 0);
  // Null members keep what is installed.
  automation_set_name_source({nullptr, fake_param, nullptr, nullptr});
  // The parameter now comes from the fake, while the short name still comes from the default,
  // which answers "?".
  EXPECT_EQ(describe(2001), "? : Time (ms)");
}

// insert_fx_param_value reads g_project and not the fixture's track, so the test changes global
// state and saves what it overwrites.
TEST_F(Targets, InsertParameterValueOfTheWindowSlot) {
  Track& t = g_project.tracks[5];
  const InsertSlot saved = t.inserts[0];
  const int32_t saved_tempo = g_project.tempo_bpm;
  t.inserts[0].type = 3;
  t.inserts[0].params[1] = 350;
  // Differs from the tempo set below, so the result shows which of the two was returned.
  t.inserts[0].params[2] = 120;
  g_project.tempo_bpm = 97;

  EXPECT_EQ(insert_fx_param_value(1), 0);  // no window open
  g_window_track = 5;
  g_window_slot = 0;
  EXPECT_EQ(insert_fx_param_value(1), 350);
  EXPECT_EQ(insert_fx_param_value(2), 97);  // the tempo parameter shows the project tempo
  EXPECT_EQ(insert_fx_param_value(-1), 0);
  EXPECT_EQ(insert_fx_param_value(12), 0);
  // A window that names a slot or track out of range gives 0, decided before g_project is indexed
  // with it.
  g_window_slot = 3;
  EXPECT_EQ(insert_fx_param_value(1), 0);
  g_window_track = 80;
  g_window_slot = 0;
  EXPECT_EQ(insert_fx_param_value(1), 0);

  // The checks above are EXPECT, which carry on after a failure, so this restore is reached either
  // way.
  t.inserts[0] = saved;
  g_project.tempo_bpm = saved_tempo;
}
