// The MIDI clip store against a naive reference (vectors, linear scans,
// std::stable_sort) under random operation sequences, plus the growth rule,
// allocation failures, clone ownership and the edge cases editors rely on.
#include "project/midi_clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/exec/exec.h"
#include "project/growable.h"

namespace {

// Restores normal allocation however a test ends.
struct AllocFailGuard {
  // The argument counts the allocations that still succeed: 0 makes the very next one fail, 2 lets
  // two through and fails the third. One guard must not outlive another, since both set the same
  // global counter.
  explicit AllocFailGuard(long after) { exec::alloc_fail_after(after); }
  ~AllocFailGuard() { exec::alloc_fail_after(-1); }
};

// Sends the store back through its own free function, which also has to release the two arrays the
// record points to. Because the owner is a unique_ptr, an ASSERT that leaves a test early still
// frees the store.
struct StoreDeleter {
  void operator()(MidiClipData* d) const { midi_clip_data_free(d); }
};
using StorePtr = std::unique_ptr<MidiClipData, StoreDeleter>;

// ---- the naive reference ----

struct RefStore {
  std::vector<MidiNote> notes;
  std::vector<ControllerEvent> events;
  // Tracked by hand because how far a std::vector grows is up to the library, while the store's
  // growth rule is exact and compared after every step.
  int32_t note_capacity = 0;
  int32_t event_capacity = 0;
};

// Returns the capacity needed to hold one element more than `count`, and leaves it alone while
// that fits. Capacity 0 with count 0 gives 64, 64 with 64 gives 128, and a clone's 10 with 10
// gives 20.
int32_t ref_grow(int32_t capacity, size_t count) {
  if (count + 1 <= static_cast<size_t>(capacity)) return capacity;
  // The doubling is done in 64 bits so that it cannot overflow before the comparison with the
  // needed count.
  int64_t c = capacity == 0 ? 64 : int64_t{capacity} * 2;
  while (c < static_cast<int64_t>(count + 1)) c *= 2;
  return static_cast<int32_t>(c);
}

int32_t ref_add_note(RefStore& r, int32_t start, int32_t length, int32_t pitch, int32_t velocity) {
  // Value initialisation zeroes `selected` and `quantized`, which compare() checks too: a new note
  // has to arrive unselected and unquantized.
  MidiNote n{};
  n.start = start;
  n.length = std::max(length, 1);
  n.pitch = static_cast<uint8_t>(std::clamp(pitch, 0, 127));
  // The lower bound is 1, not 0, as a MIDI note-on with velocity 0 means note-off.
  n.velocity = static_cast<uint8_t>(std::clamp(velocity, 1, 127));
  n.played_start = start;
  // Takes the clamped length, not the argument, so a note added with length 0 has a played length
  // of 1.
  n.played_length = n.length;
  // Passing over starts equal to the new one puts the note behind its ties. With starts 5, 5, 9 a
  // further 5 lands at index 2, so notes on one tick keep the order in which they were added.
  size_t at = 0;
  while (at < r.notes.size() && r.notes[at].start <= start) ++at;
  // Must run before the insert, because ref_grow expects the count without the new note.
  r.note_capacity = ref_grow(r.note_capacity, r.notes.size());
  r.notes.insert(r.notes.begin() + static_cast<long>(at), n);
  return static_cast<int32_t>(at);
}

// Tick and controller together identify an event. A match is overwritten in place, with no change
// to order, count or capacity; otherwise a new event is inserted. Either way the index of the
// event is returned.
int32_t ref_set_controller(RefStore& r, int32_t controller, int32_t tick, int32_t value) {
  // The first match counts: moving events in place can leave two of the same controller on one
  // tick, and the store has to replace the same one as this scan.
  for (size_t i = 0; i < r.events.size(); ++i) {
    if (r.events[i].tick == tick && r.events[i].controller == controller) {
      // A plain narrowing is enough here because the random operations draw values from 0 to
      // 16383. Saturation of larger and negative values is tested separately in
      // ControllerReplaceVersusAdd.
      r.events[i].value = static_cast<uint16_t>(value);
      return static_cast<int32_t>(i);
    }
  }
  // Ties are ordered by insertion and not by controller number, so a new event goes behind all
  // others on its tick.
  size_t at = 0;
  while (at < r.events.size() && r.events[at].tick <= tick) ++at;
  ControllerEvent e{};
  e.tick = tick;
  e.controller = static_cast<uint8_t>(controller);
  e.value = static_cast<uint16_t>(value);
  r.event_capacity = ref_grow(r.event_capacity, r.events.size());
  r.events.insert(r.events.begin() + static_cast<long>(at), e);
  return static_cast<int32_t>(at);
}

// Index of the first element at or after `tick`, or the element count when there is none. `key`
// picks the field to search by, so one scan serves both notes and events. The tick stays 64 bits
// wide, so values outside the 32-bit range compare correctly.
template <typename T, typename Key>
int32_t ref_find(const std::vector<T>& v, int64_t tick, Key key) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (key(v[i]) >= tick) return static_cast<int32_t>(i);
  }
  return static_cast<int32_t>(v.size());
}

// The end is exclusive and never below 0, so an empty clip, or one whose notes all end before 0,
// gives 0. Start and length are added in 64 bits because their sum can exceed a 32-bit tick.
int64_t ref_end_tick(const RefStore& r) {
  int64_t end = 0;
  for (const MidiNote& n : r.notes) end = std::max(end, int64_t{n.start} + n.length);
  for (const ControllerEvent& e : r.events) {
    // An event takes up one tick: on an end of 480, an event at 479 changes nothing, while one at
    // 480 moves the end to 481.
    if (e.tick >= end) end = int64_t{e.tick} + 1;
  }
  return end;
}

// First difference between store and reference, "" when they agree.
std::string compare(const MidiClipData& d, const RefStore& r) {
  // The counts are checked first, since the loops below index the store's arrays by the
  // reference's sizes.
  if (d.note_count != static_cast<int32_t>(r.notes.size())) return "note count";
  if (d.note_capacity != r.note_capacity) return "note capacity";
  if (d.controller_count != static_cast<int32_t>(r.events.size())) return "controller count";
  if (d.controller_capacity != r.event_capacity) return "controller capacity";
  // An array pointer is null exactly when its capacity is 0. That holds for a fresh store and for
  // a clone of an empty one.
  if ((d.note_capacity == 0) != (d.notes == nullptr)) return "note array presence";
  if ((d.controller_capacity == 0) != (d.controllers == nullptr)) return "controller array presence";
  for (size_t i = 0; i < r.notes.size(); ++i) {
    const MidiNote& a = d.notes[i];
    const MidiNote& b = r.notes[i];
    // The played start is compared apart from the start, because moving a note in place changes
    // only `start` and must leave the played values behind.
    if (a.start != b.start || a.length != b.length || a.pitch != b.pitch ||
        a.velocity != b.velocity || a.selected != b.selected || a.quantized != b.quantized ||
        a.played_start != b.played_start || a.played_length != b.played_length) {
      return "note " + std::to_string(i);
    }
  }
  for (size_t i = 0; i < r.events.size(); ++i) {
    const ControllerEvent& a = d.controllers[i];
    const ControllerEvent& b = r.events[i];
    if (a.tick != b.tick || a.controller != b.controller || a.value != b.value) {
      return "controller event " + std::to_string(i);
    }
  }
  return "";
}

// ---- the operation table ----

struct Harness {
  StorePtr store{midi_clip_data_create()};
  RefStore ref;
  std::mt19937 rng;
  // A fixed seed makes a failing run repeatable. The standard leaves the algorithm of
  // uniform_int_distribution open, though, so another standard library may draw a different
  // sequence from the same seed.
  explicit Harness(uint32_t seed) : rng(seed) {}

  // Narrow ranges, so equal starts and equal ticks are common.
  int32_t tick() { return std::uniform_int_distribution<int32_t>(-40, 160)(rng); }
  // Both bounds are inclusive, so any(0, 3) == 0 is true one time in four.
  int32_t any(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
};

// Each `apply` makes the same change to the store and the reference and leaves the full comparison
// to run_step. The weights are relative; they now add up to 100 and so read as percentages, but
// run_step sums them afresh, so an entry can be added without adjusting the others.
struct Operation {
  const char* name;
  int weight;
  void (*apply)(Harness& h);
};

const Operation kOperations[] = {
    {"add note", 30,
     [](Harness& h) {
       // The ranges reach past the legal values at both ends, so that the clamps of length, pitch
       // and velocity are exercised all the time.
       const int32_t start = h.tick(), length = h.any(-3, 40), pitch = h.any(-5, 140),
                     velocity = h.any(-3, 135);
       const int32_t got = midi_clip_data_add_note(h.store.get(), start, length, pitch, velocity);
       const int32_t want = ref_add_note(h.ref, start, length, pitch, velocity);
       ASSERT_EQ(got, want);
     }},
    {"set controller", 25,
     [](Harness& h) {
       const int32_t controllers[] = {0, 1, 7, 64, kControllerPitchBend};
       const int32_t c = controllers[h.any(0, 4)], t = h.tick(), v = h.any(0, 16383);
       const int32_t got = midi_clip_data_set_controller(h.store.get(), c, t, v);
       ASSERT_EQ(got, ref_set_controller(h.ref, c, t, v));
     }},
    {"select some", 8,
     [](Harness& h) {
       // Looping over the reference's size is enough for both arrays, as the previous step ended
       // with a comparison that found the counts equal.
       for (size_t i = 0; i < h.ref.notes.size(); ++i) {
         const uint8_t s = h.any(0, 3) == 0 ? 1 : 0;
         h.store->notes[i].selected = s;
         h.ref.notes[i].selected = s;
       }
     }},
    {"delete selected", 5,
     [](Harness& h) {
       midi_clip_data_delete_selected(h.store.get());
       // std::erase_if keeps the survivors in order, and the reference capacity is left untouched:
       // deleting must not shrink the store's array.
       std::erase_if(h.ref.notes, [](const MidiNote& n) { return n.selected != 0; });
     }},
    {"clear controller", 6,
     [](Harness& h) {
       const int32_t c = h.any(0, 1) ? 1 : kControllerPitchBend;
       // The length can be negative, which puts `to` before `from`. Such a range is empty and must
       // clear nothing.
       const int64_t from = h.tick(), to = from + h.any(-10, 80);
       midi_clip_data_clear_controller(h.store.get(), c, from, to);
       std::erase_if(h.ref.events, [&](const ControllerEvent& e) {
         return e.controller == c && e.tick >= from && e.tick < to;
       });
     }},
    {"move in place, then sort", 6,
     [](Harness& h) {
       for (size_t i = 0; i < h.ref.notes.size(); ++i) {
         if (h.any(0, 4) != 0) continue;
         const int32_t s = h.tick();
         // From here until the sort the arrays may be out of order. Nothing that relies on sorted
         // data, such as an add or a find, may run in between.
         h.store->notes[i].start = s;
         h.ref.notes[i].start = s;
       }
       for (size_t i = 0; i < h.ref.events.size(); ++i) {
         if (h.any(0, 4) != 0) continue;
         const int32_t t = h.tick();
         h.store->controllers[i].tick = t;
         h.ref.events[i].tick = t;
       }
       midi_clip_data_sort(h.store.get());
       // The sort has to be stable: notes that end up on the same start keep the order they had
       // before it. std::sort leaves the order of ties open and would give false mismatches.
       std::stable_sort(h.ref.notes.begin(), h.ref.notes.end(),
                        [](const MidiNote& a, const MidiNote& b) { return a.start < b.start; });
       std::stable_sort(h.ref.events.begin(), h.ref.events.end(),
                        [](const ControllerEvent& a, const ControllerEvent& b) { return a.tick < b.tick; });
     }},
    {"clone and carry on with the copy", 3,
     [](Harness& h) {
       StorePtr copy{midi_clip_data_clone(h.store.get())};
       ASSERT_NE(copy, nullptr);
       h.store = std::move(copy);  // the original is freed here
       // A clone's arrays are allocated to fit, so the next insertion has to grow them. A clone of
       // 70 notes goes to 140 with the next add.
       h.ref.note_capacity = static_cast<int32_t>(h.ref.notes.size());
       h.ref.event_capacity = static_cast<int32_t>(h.ref.events.size());
     }},
    {"finds and end tick", 17,
     [](Harness& h) {
       for (int k = 0; k < 4; ++k) {
         // The searched ticks come from the same narrow range as the stored ones, so they hit
         // existing positions, gaps and both ends.
         const int64_t t = h.tick();
         ASSERT_EQ(midi_clip_data_find_note(h.store.get(), t),
                   ref_find(h.ref.notes, t, [](const MidiNote& n) { return n.start; }));
         ASSERT_EQ(midi_clip_data_find_controller(h.store.get(), t),
                   ref_find(h.ref.events, t, [](const ControllerEvent& e) { return e.tick; }));
       }
       ASSERT_EQ(midi_clip_data_end_tick(h.store.get()), ref_end_tick(h.ref));
     }},
};

// Picks one operation at random by weight, applies it to both sides and compares them completely,
// so a difference is reported right after the operation that caused it.
void run_step(Harness& h) {
  int total = 0;
  for (const Operation& op : kOperations) total += op.weight;
  // The pick is walked down the table. A pick of 60 loses 30 for the first entry and 25 for the
  // second; the remaining 5 is below 8, which selects "select some".
  int pick = h.any(0, total - 1);
  for (const Operation& op : kOperations) {
    if (pick < op.weight) {
      // A failed ASSERT inside the operation returns only from its lambda, so the comparison below
      // still runs. The failure reaches the test through ASSERT_NO_FATAL_FAILURE around run_step.
      op.apply(h);
      ASSERT_EQ(compare(*h.store, h.ref), "") << "after " << op.name;
      return;
    }
    pick -= op.weight;
  }
}

}  // namespace

TEST(MidiClipDifferential, RandomOperationsMatchTheReference) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    Harness h(seed);
    ASSERT_NE(h.store, nullptr);
    for (int step = 0; step < 400; ++step) {
      ASSERT_NO_FATAL_FAILURE(run_step(h)) << "seed " << seed << " step " << step;
    }
  }
}

// Tests the checker itself: a compare() that overlooked a field would let the random test pass for
// no reason. Each fault is planted in a copy that matched the reference just before.
TEST(MidiClipDifferential, ComparisonCatchesPlantedFaults) {
  Harness h(7);
  for (int step = 0; step < 300; ++step) ASSERT_NO_FATAL_FAILURE(run_step(h));
  // Make sure the store has equal starts and a few events to disturb.
  ref_add_note(h.ref, 5, 10, 60, 100);
  // Both notes go behind any others that start at 5, so they are neighbours with equal starts and
  // different pitches. This guarantees a pair for the swap fault, whatever the random steps left.
  ref_add_note(h.ref, 5, 20, 61, 100);
  midi_clip_data_add_note(h.store.get(), 5, 10, 60, 100);
  midi_clip_data_add_note(h.store.get(), 5, 20, 61, 100);
  ref_set_controller(h.ref, 1, 3, 9);
  midi_clip_data_set_controller(h.store.get(), 1, 3, 9);
  ASSERT_EQ(compare(*h.store, h.ref), "");

  struct Fault {
    const char* name;
    void (*plant)(MidiClipData& d);
  } faults[] = {
      {"equal starts swapped",
       [](MidiClipData& d) {
         for (int32_t i = 0; i + 1 < d.note_count; ++i) {
           // The pitches must differ, or swapping two identical notes would change nothing that
           // could be noticed.
           if (d.notes[i].start == d.notes[i + 1].start && d.notes[i].pitch != d.notes[i + 1].pitch) {
             std::swap(d.notes[i], d.notes[i + 1]);
             return;
           }
         }
       }},
      {"played length off by one", [](MidiClipData& d) { d.notes[d.note_count / 2].played_length++; }},
      {"last note dropped", [](MidiClipData& d) { d.note_count--; }},
      {"capacity not doubled", [](MidiClipData& d) { d.note_capacity++; }},
      {"controller value changed", [](MidiClipData& d) { d.controllers[0].value ^= 1; }},
      {"selection lost", [](MidiClipData& d) { d.notes[0].selected ^= 1; }},
  };
  for (const Fault& f : faults) {
    StorePtr copy{midi_clip_data_clone(h.store.get())};
    ASSERT_NE(copy, nullptr);
    // The clone has capacity = count; give it the original's words back so
    // that only the planted fault differs.
    MidiClipData faulty = *h.store;
    // `faulty` starts as a shallow copy whose pointers still lead to the harness's arrays. The
    // vectors replace them, so planting a fault leaves the harness intact for the next round, and
    // they release the memory themselves as `faulty` has no owner.
    std::vector<MidiNote> notes(copy->notes, copy->notes + copy->note_count);
    std::vector<ControllerEvent> events(copy->controllers, copy->controllers + copy->controller_count);
    faulty.notes = notes.data();
    faulty.controllers = events.data();
    // Confirms that the copy matches before it is damaged; otherwise a mismatch afterwards would
    // prove nothing about the fault.
    ASSERT_EQ(compare(faulty, h.ref), "") << f.name;
    f.plant(faulty);
    EXPECT_NE(compare(faulty, h.ref), "") << f.name << " went unnoticed";
  }
}

TEST(MidiClipStore, AddNoteOrderAndClamps) {
  StorePtr d{midi_clip_data_create()};
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(midi_clip_data_add_note(d.get(), 480, 10, 60, 100), 0);
  EXPECT_EQ(midi_clip_data_add_note(d.get(), 480, 10, 61, 100), 1);
  EXPECT_EQ(midi_clip_data_add_note(d.get(), 480, 10, 62, 100), 2);
  // Out of range in three fields at once: length 0 becomes 1, pitch 200 becomes 127 and velocity 0
  // becomes 1. Start 0 puts the note in front of the three at 480.
  EXPECT_EQ(midi_clip_data_add_note(d.get(), 0, 0, 200, 0), 0);
  EXPECT_EQ(midi_clip_data_add_note(d.get(), 960, 5, -3, 300), 4);
  const uint8_t pitches[] = {127, 60, 61, 62, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(d->notes[i].pitch, pitches[i]) << i;
  EXPECT_EQ(d->notes[0].length, 1);
  EXPECT_EQ(d->notes[0].velocity, 1);
  EXPECT_EQ(d->notes[0].played_length, 1);
  EXPECT_EQ(d->notes[4].velocity, 127);
  EXPECT_EQ(d->notes[4].played_start, 960);
}

TEST(MidiClipStore, GrowthDoublesFromSixtyFourAndFromACloneCount) {
  StorePtr d{midi_clip_data_create()};
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->note_capacity, 0);
  EXPECT_EQ(d->notes, nullptr);
  // The 64 notes exactly fill the first allocation, so the capacity still reads 64 and only the
  // next note doubles it.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(midi_clip_data_add_note(d.get(), i, 1, 60, 100), i);
  EXPECT_EQ(d->note_capacity, 64);
  midi_clip_data_add_note(d.get(), 64, 1, 60, 100);
  EXPECT_EQ(d->note_capacity, 128);

  StorePtr small{midi_clip_data_create()};
  for (int i = 0; i < 10; ++i) midi_clip_data_add_note(small.get(), i, 1, 60, 100);
  StorePtr c{midi_clip_data_clone(small.get())};
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->note_capacity, 10);
  EXPECT_EQ(c->controller_capacity, 0);
  EXPECT_EQ(c->controllers, nullptr);
  // The clone is full at 10, so this eleventh note must double that to 20 and not fall back to the
  // initial 64.
  midi_clip_data_add_note(c.get(), 3, 1, 60, 100);
  EXPECT_EQ(c->note_capacity, 20);
}

TEST(MidiClipStore, NextCapacityStaysInRange) {
  using growable::next_capacity;
  EXPECT_EQ(next_capacity<MidiNote>(0, 1), 64);
  // 64 is doubled until the request fits: 64, 128, 256.
  EXPECT_EQ(next_capacity<MidiNote>(0, 200), 256);
  EXPECT_EQ(next_capacity<MidiNote>(10, 11), 20);
  // Doubling 2^30 gives 2^31, one more than an int32_t holds, so the result is capped at
  // INT32_MAX, which still covers the request. In the next case the request itself is beyond that
  // limit and the answer is -1.
  EXPECT_EQ(next_capacity<MidiNote>(int32_t{1} << 30, (int64_t{1} << 30) + 1), INT32_MAX);
  EXPECT_EQ(next_capacity<MidiNote>(INT32_MAX, int64_t{INT32_MAX} + 1), -1);
}

TEST(MidiClipStore, ControllerReplaceVersusAdd) {
  StorePtr d{midi_clip_data_create()};
  EXPECT_EQ(midi_clip_data_set_controller(d.get(), 7, 100, 10), 0);
  EXPECT_EQ(midi_clip_data_set_controller(d.get(), 7, 100, 20), 0);
  ASSERT_EQ(d->controller_count, 1);
  EXPECT_EQ(d->controllers[0].value, 20);
  EXPECT_EQ(midi_clip_data_set_controller(d.get(), 10, 100, 30), 1);
  // The earlier tick goes to the front and shifts the other two up by one, which is why controller
  // 10 is found at index 2 next.
  EXPECT_EQ(midi_clip_data_set_controller(d.get(), 7, 50, 1), 0);
  EXPECT_EQ(midi_clip_data_set_controller(d.get(), 10, 100, 31), 2);  // replaces, now at 2
  ASSERT_EQ(d->controller_count, 3);
  EXPECT_EQ(d->controllers[2].controller, 10);
  EXPECT_EQ(d->controllers[2].value, 31);
  // Values are kept as given within the field; beyond it they saturate.
  midi_clip_data_set_controller(d.get(), kControllerPitchBend, 200, 16383);
  // Saturation and wrapping give different results here: cut to 16 bits, 70000 would become 4464,
  // and the -5 below would become 65531.
  midi_clip_data_set_controller(d.get(), kControllerPitchBend, 300, 70000);
  midi_clip_data_set_controller(d.get(), kControllerPitchBend, 400, -5);
  EXPECT_EQ(d->controllers[3].value, 16383);
  EXPECT_EQ(d->controllers[4].value, 65535);
  EXPECT_EQ(d->controllers[5].value, 0);
}

TEST(MidiClipStore, ClearControllerRangeEdges) {
  StorePtr d{midi_clip_data_create()};
  for (int32_t t : {479, 480, 959, 960}) {
    midi_clip_data_set_controller(d.get(), 1, t, 5);
    midi_clip_data_set_controller(d.get(), 2, t, 6);
  }
  midi_clip_data_clear_controller(d.get(), 1, 480, 960);
  std::vector<std::pair<int32_t, int32_t>> left;
  for (int32_t i = 0; i < d->controller_count; ++i) {
    left.emplace_back(d->controllers[i].tick, d->controllers[i].controller);
  }
  // The range includes its start and excludes its end: controller 1 loses 480 and 959 but keeps
  // 479 and 960. Controller 2 keeps all four events, and the order within a tick is unchanged.
  const std::vector<std::pair<int32_t, int32_t>> want = {{479, 1}, {479, 2}, {480, 2},
                                                         {959, 2}, {960, 1}, {960, 2}};
  EXPECT_EQ(left, want);
}

TEST(MidiClipStore, EndTickAndFindsOnEdges) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> notes;  // start, length
    std::vector<int32_t> event_ticks;
    // Expected exclusive end. In "events chain past the notes" the event at 5 lies within the
    // note, then 20 raises the end to 21 and 30 raises it to 31.
    int64_t end;
  } cases[] = {
      {"empty", {}, {}, 0},
      {"one controller event", {}, {100}, 101},
      {"notes ending before 0", {{-500, 100}, {-50, 49}}, {}, 0},
      {"note end beats an earlier event", {{0, 480}}, {100}, 480},
      {"event on the note end", {{0, 480}}, {480}, 481},
      {"events chain past the notes", {{0, 10}}, {5, 20, 30}, 31},
      {"sum beyond 32 bits does not wrap", {{INT32_MAX - 5, INT32_MAX}}, {}, int64_t{INT32_MAX} * 2 - 5},
  };
  for (const Case& c : cases) {
    StorePtr d{midi_clip_data_create()};
    for (auto [s, l] : c.notes) midi_clip_data_add_note(d.get(), s, l, 60, 100);
    for (int32_t t : c.event_ticks) midi_clip_data_set_controller(d.get(), 1, t, 0);
    EXPECT_EQ(midi_clip_data_end_tick(d.get()), c.end) << c.what;
  }

  StorePtr d{midi_clip_data_create()};
  EXPECT_EQ(midi_clip_data_find_note(d.get(), 0), 0);
  EXPECT_EQ(midi_clip_data_find_controller(d.get(), 0), 0);
  midi_clip_data_add_note(d.get(), 10, 1, 60, 100);
  midi_clip_data_add_note(d.get(), 20, 1, 60, 100);
  midi_clip_data_add_note(d.get(), INT32_MAX, 1, 60, 100);
  EXPECT_EQ(midi_clip_data_find_note(d.get(), INT64_MIN), 0);
  EXPECT_EQ(midi_clip_data_find_note(d.get(), 20), 1);
  EXPECT_EQ(midi_clip_data_find_note(d.get(), 21), 2);
  // One past the largest 32-bit tick. If the search narrowed it to 32 bits it would turn negative
  // and find index 0 instead of the end.
  EXPECT_EQ(midi_clip_data_find_note(d.get(), int64_t{INT32_MAX} + 1), 3);
}

TEST(MidiClipStore, DeleteSelectedKeepsOrderAndCapacity) {
  StorePtr d{midi_clip_data_create()};
  // All notes start at 0, so only their place in the array orders them. The pitches 60 to 65 show
  // which survive, and the selection covers the first, a middle and the last note.
  for (int i = 0; i < 6; ++i) midi_clip_data_add_note(d.get(), 0, 1, 60 + i, 100);
  d->notes[0].selected = 1;
  d->notes[3].selected = 1;
  d->notes[5].selected = 1;
  midi_clip_data_delete_selected(d.get());
  ASSERT_EQ(d->note_count, 3);
  EXPECT_EQ(d->notes[0].pitch, 61);
  EXPECT_EQ(d->notes[1].pitch, 62);
  EXPECT_EQ(d->notes[2].pitch, 64);
  EXPECT_EQ(d->note_capacity, 64);
}

TEST(MidiClipStore, FailedGrowthLeavesTheStoreByteForByte) {
  StorePtr d{midi_clip_data_create()};
  for (int i = 0; i < 64; ++i) midi_clip_data_add_note(d.get(), i * 3, 1, 60, 100);
  for (int i = 0; i < 64; ++i) midi_clip_data_set_controller(d.get(), 1, i * 3, i);
  ASSERT_EQ(d->note_count, d->note_capacity);
  ASSERT_EQ(d->controller_count, d->controller_capacity);
  // The copy includes the array pointers, so the byte comparison below also shows that the failed
  // calls did not move the arrays.
  const MidiClipData record = *d;
  const std::vector<MidiNote> notes(d->notes, d->notes + d->note_count);
  const std::vector<ControllerEvent> events(d->controllers, d->controllers + d->controller_count);
  {
    AllocFailGuard fail(0);
    EXPECT_EQ(midi_clip_data_add_note(d.get(), 1, 1, 60, 100), -1);
    EXPECT_EQ(midi_clip_data_set_controller(d.get(), 2, 1, 1), -1);
    // A replace needs no memory and still works.
    EXPECT_EQ(midi_clip_data_set_controller(d.get(), 1, 6, 2), 2);
    // The event at tick 6 was stored with value 2 by the filling loop, so the replace above wrote
    // the value it already had and the byte comparison still holds.
    d->controllers[2].value = 2;  // as it was
  }
  EXPECT_EQ(std::memcmp(&record, d.get(), sizeof record), 0);
  EXPECT_EQ(std::memcmp(notes.data(), d->notes, notes.size() * sizeof(MidiNote)), 0);
  EXPECT_EQ(std::memcmp(events.data(), d->controllers, events.size() * sizeof(ControllerEvent)), 0);
  // Growth works again afterwards.
  EXPECT_EQ(midi_clip_data_add_note(d.get(), 1, 1, 60, 100), 1);
  EXPECT_EQ(d->note_capacity, 128);
}

TEST(MidiClipStore, CreateAndCloneFailCleanly) {
  StorePtr d{midi_clip_data_create()};
  // The note and the event are both needed: an empty array is not allocated, and the clone would
  // then make fewer than three allocations.
  midi_clip_data_add_note(d.get(), 0, 1, 60, 100);
  midi_clip_data_set_controller(d.get(), 1, 0, 1);
  // Allocations of a clone: the record, the notes, the controllers. Failing
  // each one in turn must free what was taken (ASan reports a leak otherwise).
  for (long after = 0; after < 3; ++after) {
    // The guard lives for one round of the loop, so normal allocation is back before the next
    // round arms its own count.
    AllocFailGuard fail(after);
    EXPECT_EQ(midi_clip_data_clone(d.get()), nullptr) << after;
  }
  {
    AllocFailGuard fail(0);
    EXPECT_EQ(midi_clip_data_create(), nullptr);
  }
  StorePtr ok{midi_clip_data_clone(d.get())};
  EXPECT_NE(ok, nullptr);
}

TEST(MidiClipStore, CloneOwnsItsArrays) {
  // Cloning null is allowed and gives an empty store, not null, so a null result from a clone
  // means that memory ran out.
  StorePtr empty{midi_clip_data_clone(nullptr)};
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->note_count, 0);
  EXPECT_EQ(empty->notes, nullptr);
  EXPECT_EQ(empty->controllers, nullptr);

  StorePtr only_events{midi_clip_data_create()};
  midi_clip_data_set_controller(only_events.get(), 1, 0, 1);
  StorePtr c1{midi_clip_data_clone(only_events.get())};
  EXPECT_EQ(c1->notes, nullptr);
  EXPECT_EQ(c1->controller_capacity, 1);

  StorePtr original{midi_clip_data_create()};
  for (int i = 0; i < 5; ++i) midi_clip_data_add_note(original.get(), i, 1, 60 + i, 100);
  StorePtr copy{midi_clip_data_clone(original.get())};
  ASSERT_NE(copy->notes, original->notes);
  copy->notes[0].pitch = 1;
  EXPECT_EQ(original->notes[0].pitch, 60);
  original.reset();  // the copy must not share anything with the freed store
  EXPECT_EQ(copy->notes[4].pitch, 64);
  // The copy is full at 5, so this add also grows an array that only the copy owns. The new note
  // goes behind the one already at 2, to index 3.
  midi_clip_data_add_note(copy.get(), 2, 1, 90, 100);
  EXPECT_EQ(copy->notes[3].pitch, 90);

  midi_clip_data_free(nullptr);
}

// ---- bulk loading ----

namespace {

// One entry as the project file gives it: a note or a controller event.
struct LoadEntry {
  // Chooses which group of fields below is used. load_entries fills both groups whatever the
  // choice, and `time` serves either kind.
  bool note;
  int32_t time, length, pitch, velocity;  // a note
  int32_t controller, value;              // an event
};

// Entries in the order a test wants, over `span` ticks so that equal times
// (and repeated events) are as common as the test wants.
std::vector<LoadEntry> load_entries(const char* order, int count, int32_t span, std::mt19937& rng) {
  std::vector<LoadEntry> v;
  const int32_t controllers[] = {0, 1, 7, 64, kControllerPitchBend};
  for (int i = 0; i < count; ++i) {
    LoadEntry e{};
    e.note = rng() % 3 != 0;
    // Shifts an eighth of the span below zero, so negative times occur too: a span of 40 gives -5
    // to 34.
    e.time = static_cast<int32_t>(rng() % static_cast<uint32_t>(span)) - span / 8;
    e.length = static_cast<int32_t>(rng() % 50) - 3;
    e.pitch = static_cast<int32_t>(rng() % 140) - 5;
    e.velocity = static_cast<int32_t>(rng() % 140) - 3;
    e.controller = controllers[rng() % 5];
    e.value = static_cast<int32_t>(rng() % 16384);
    v.push_back(e);
  }
  const auto by_time = [](const LoadEntry& a, const LoadEntry& b) { return a.time < b.time; };
  // Made a std::string so that == compares the text and not the pointers. "shuffled" matches no
  // branch below and keeps the order as drawn.
  const std::string o = order;
  if (o == "rising") std::stable_sort(v.begin(), v.end(), by_time);
  // An ascending sort through reverse iterators leaves the vector descending when read forwards.
  if (o == "falling") std::stable_sort(v.rbegin(), v.rend(), by_time);
  if (o == "rising, then falling") {
    std::stable_sort(v.begin(), v.begin() + count / 2, by_time);
    // Covers the back part only: with 7 entries the first 3 rise and the last 4 fall.
    std::stable_sort(v.rbegin(), v.rend() - count / 2, by_time);
  }
  return v;
}

// The first field in which a loaded store differs from one filled one by
// one, "" when none does; the events' capacity need only hold them.
std::string load_differs(const MidiClipData& got, const MidiClipData& want) {
  if (got.note_count != want.note_count) return "note count";
  if (got.controller_count != want.controller_count) return "controller count";
  if (got.note_capacity != want.note_capacity) return "note capacity";
  if (got.controller_capacity < got.controller_count) return "controller capacity";
  for (int32_t i = 0; i < want.note_count; ++i) {
    const MidiNote& a = got.notes[i];
    const MidiNote& b = want.notes[i];
    if (a.start != b.start || a.length != b.length || a.pitch != b.pitch || a.velocity != b.velocity ||
        a.selected != b.selected || a.quantized != b.quantized || a.played_start != b.played_start ||
        a.played_length != b.played_length) {
      return "note " + std::to_string(i);
    }
  }
  for (int32_t i = 0; i < want.controller_count; ++i) {
    const ControllerEvent& a = got.controllers[i];
    const ControllerEvent& b = want.controllers[i];
    if (a.tick != b.tick || a.controller != b.controller || a.value != b.value) {
      return "event " + std::to_string(i);
    }
  }
  return "";
}

}  // namespace

// Entries in every order, with equal times and repeated events, into an
// empty store and into one that already holds sorted entries (a clip whose
// block is read again): the load gives what adding them one by one gives,
// and the comparison sees a tie out of order.
TEST(MidiClipLoad, AnyOrderGivesWhatAddingOneByOneGives) {
  std::mt19937 rng(77);
  const char* orders[] = {"rising", "falling", "shuffled", "rising, then falling"};
  // Small spans crowd many entries onto the same ticks, so ties and repeated events dominate;
  // large spans make them rare. The zero count checks that a load of nothing changes nothing.
  struct Size {
    int count;
    int32_t span;
  } sizes[] = {{0, 1}, {1, 1}, {7, 3}, {300, 40}, {300, 100000}, {20000, 60}, {20000, 4000000}};
  for (const char* order : orders) {
    for (const Size& size : sizes) {
      for (int head = 0; head < 2; ++head) {
        SCOPED_TRACE(std::string(order) + ", " + std::to_string(size.count) + " entries over " +
                     std::to_string(size.span) + " ticks" + (head ? ", after a sorted head" : ""));
        StorePtr want{midi_clip_data_create()};
        StorePtr got{midi_clip_data_create()};
        for (const LoadEntry& e : load_entries("shuffled", head ? 100 : 0, size.span, rng)) {
          for (MidiClipData* d : {want.get(), got.get()}) {
            if (e.note) midi_clip_data_add_note(d, e.time, e.length, e.pitch, e.velocity);
            else midi_clip_data_set_controller(d, e.controller, e.time, e.value);
          }
        }
        MidiClipLoad load;
        // Begun after the head is in place, so the load has to merge its entries with notes and
        // events that are already there.
        midi_clip_load_begin(&load, got.get());
        for (const LoadEntry& e : load_entries(order, size.count, size.span, rng)) {
          if (e.note) {
            ASSERT_GE(midi_clip_data_add_note(want.get(), e.time, e.length, e.pitch, e.velocity), 0);
            // A loading call returns 0 for success, whereas the add returns the index of the note.
            ASSERT_EQ(midi_clip_load_note(&load, e.time, e.length, e.pitch, e.velocity), 0);
          } else {
            ASSERT_GE(midi_clip_data_set_controller(want.get(), e.controller, e.time, e.value), 0);
            ASSERT_EQ(midi_clip_load_controller(&load, e.controller, e.time, e.value), 0);
          }
        }
        midi_clip_load_end(&load);
        // Closing the load detaches it from the store, which is how later calls on it can be
        // refused.
        EXPECT_EQ(load.data, nullptr);
        EXPECT_EQ(load_differs(*got, *want), "");
      }
    }
  }
  // A tie loaded the wrong way round is seen.
  StorePtr want{midi_clip_data_create()};
  StorePtr got{midi_clip_data_create()};
  midi_clip_data_add_note(want.get(), 5, 1, 60, 1);
  midi_clip_data_add_note(want.get(), 5, 1, 61, 1);
  midi_clip_data_add_note(got.get(), 5, 1, 61, 1);
  midi_clip_data_add_note(got.get(), 5, 1, 60, 1);
  EXPECT_EQ(load_differs(*got, *want), "note 0");
}

// A load whose growth fails keeps the store as it was, and goes on once
// memory is there again; a closed load takes nothing.
TEST(MidiClipLoad, FailedGrowthKeepsTheStore) {
  StorePtr d{midi_clip_data_create()};
  MidiClipLoad load;
  midi_clip_load_begin(&load, d.get());
  // The starts fall from 1000 to 937, so the load takes them in the reverse of their final order
  // and fills the first 64 places exactly.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(midi_clip_load_note(&load, 1000 - i, 1, 60, 100), 0);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(midi_clip_load_controller(&load, 1, 1000 - i, i), 0);
  const MidiClipData record = *d;
  const std::vector<MidiNote> notes(d->notes, d->notes + d->note_count);
  {
    AllocFailGuard fail(0);
    EXPECT_EQ(midi_clip_load_note(&load, 5, 1, 60, 100), -1);
    EXPECT_EQ(midi_clip_load_controller(&load, 2, 5, 1), -1);
  }
  EXPECT_EQ(std::memcmp(&record, d.get(), sizeof record), 0);
  EXPECT_EQ(std::memcmp(notes.data(), d->notes, notes.size() * sizeof(MidiNote)), 0);
  // The same load carries on after the failure, with no need to begin again.
  EXPECT_EQ(midi_clip_load_note(&load, 5, 1, 60, 100), 0);
  midi_clip_load_end(&load);
  ASSERT_EQ(d->note_count, 65);
  EXPECT_EQ(d->note_capacity, 128);
  EXPECT_EQ(d->notes[0].start, 5);
  EXPECT_EQ(d->notes[64].start, 1000);
  ASSERT_EQ(d->controller_count, 64);
  // The last event loaded was at 1000 - 63 = 937 with value 63, and it comes first once the load
  // is closed.
  EXPECT_EQ(d->controllers[0].tick, 937);
  EXPECT_EQ(d->controllers[0].value, 63);
  EXPECT_EQ(midi_clip_load_note(&load, 1, 1, 60, 100), -1);
  EXPECT_EQ(d->note_count, 65);
}

// Events repeated out of order are collapsed as the load goes, so that a
// file of many repeats takes room for what it keeps, not for every line.
TEST(MidiClipLoad, RepeatedEventsTakeBoundedRoom) {
  StorePtr d{midi_clip_data_create()};
  MidiClipLoad load;
  midi_clip_load_begin(&load, d.get());
  // Only ten distinct ticks occur, falling from 9 to 0 over and over, so 100000 calls describe ten
  // events. The last value given for a tick must win.
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(midi_clip_load_controller(&load, 7, 9 - i % 10, i / 2), 0);
  // Checked before the load is closed, since the point is the room taken on the way and not the
  // final size.
  EXPECT_LE(d->controller_capacity, 8192);
  midi_clip_load_end(&load);
  ASSERT_EQ(d->controller_count, 10);
  EXPECT_EQ(d->controllers[0].tick, 0);
  // Tick 0 is last written at i = 99999, which gives 49999; tick 9 is last written at i = 99990,
  // which gives 49995.
  EXPECT_EQ(d->controllers[0].value, 49999);
  EXPECT_EQ(d->controllers[9].value, 49995);
}
