// Undo and redo: every track operation undone and redone restores the tables
// field by field with fresh runtime objects; the stacks hold 64 steps; a
// differential run against a naive pair of stacks of deep images.
#include "project/undo.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "core/status.h"
#include "project/fake_project_fixture.h"
#include "project/title.h"
#include "project/track_slots.h"

namespace {

using namespace projtest;

class Undo : public ProjectTest {};

struct TrackOp {
  const char* name;
  std::function<bool()> run;  // true when the operation changed the project
};

// The table is built once, but each lambda reads g_project and g_script when it runs, so one entry
// can act on a freshly built project. The fixed track indices fit what build_rich_project sets up;
// running an entry on another project may make the operation refuse and return false.
const std::vector<TrackOp>& track_ops() {
  static const std::vector<TrackOp> ops = {
      {"create audio", [] { return track_create(kTrackAudio, 1, 0) >= 0; }},
      {"create MIDI", [] { return track_create(kTrackMidi, 0, 2) >= 0; }},
      {"create instrument", [] { return track_create(kTrackInstrument, 0, 4) >= 0; }},
      {"move down", [] { return track_move(0, 4) == 1; }},
      {"move up", [] { return track_move(5, 1) == 1; }},
      {"move step", [] { return track_move_step(4, -1) == 1; }},
      {"delete with clips", [] {
         g_script->easy_answers.push_back(1);
         return track_delete(2) == 1;
       }},
      {"delete instrument", [] {
         g_script->easy_answers.push_back(1);
         return track_delete(4) == 1;
       }},
      {"duplicate with content", [] { return track_duplicate(4, 1, 1) >= 0; }},
      {"duplicate without content", [] { return track_duplicate(2, 6, 0) >= 0; }},
  };
  return ops;
}

TEST_F(Undo, EachTrackOperationUndoesAndRedoesFieldByField) {
  for (const TrackOp& op : track_ops()) {
    SCOPED_TRACE(op.name);
    build_rich_project();
    const Image before = capture();
    ASSERT_TRUE(op.run());
    // The pass before ends with one undo step left, after its undo and redo. A count of 1 here
    // therefore also needs build_rich_project to start from empty stacks.
    ASSERT_EQ(undo_count, 1);
    const Image after = capture();
    // Without a visible difference between the two images, the undo and redo comparisons below
    // would pass even if nothing were restored.
    ASSERT_NE(image_diff(before, after), "");
    // Events waiting in the instruments' rings mark the instances taken out.
    for (int i = 0; i < g_project.track_count; ++i) {
      // Tracks without an instrument slot ignore the call. On the others write_index moves on by
      // one, so an old instance put back by the redo would not read 0 below.
      instrument_event_queue(&g_project.tracks[i], kMidiNoteOn, 60, 100);
    }

    undo_apply(0);
    EXPECT_EQ(image_diff(capture(), before), "");
    EXPECT_EQ(runtime_diff(), "");
    EXPECT_STREQ(status_message(), "Undone");
    EXPECT_EQ(undo_count, 0);
    EXPECT_EQ(redo_count, 1);

    undo_apply(1);
    EXPECT_EQ(image_diff(capture(), after), "");
    EXPECT_EQ(runtime_diff(), "");
    EXPECT_STREQ(status_message(), "Redone");
    // Restored instruments are new instances, never the ones taken out.
    for (int i = 0; i < g_project.track_count; ++i) {
      const InstrumentSlot* slot = g_project.tracks[i].instrument_slot;
      if (slot) {
        EXPECT_EQ(slot->write_index, 0u) << i;
      }
    }
    // undo_apply closes the windows once per restore, so this pass alone adds two. A lower bound
    // holds whether or not the counter carries over from earlier passes.
    EXPECT_GE(ui.undo_closes, 2);
  }
}

TEST_F(Undo, RestoredEffectSlotsGetNewStatesAndANewVersion) {
  build_rich_project();
  const uint32_t version = g_project.tracks[0].inserts[0].version;
  ASSERT_GE(track_create(kTrackAudio, 1, 0), 0);
  undo_apply(0);
  const InsertSlot& slot = g_project.tracks[0].inserts[0];
  ASSERT_NE(slot.state, nullptr);
  EXPECT_EQ(slot.state->version_copy, -1);  // fresh: the coefficients are recomputed
  // The snapshot copies the version along with the slot, and rebuild_runtime adds one before the
  // swap: a slot saved at 4 comes back at 5.
  EXPECT_EQ(slot.version, version + 1);
  // rebuild_runtime limits instrument slots to tracks below track_count but makes effect states
  // for the whole table, so an unused entry with an effect type gets one as well.
  EXPECT_NE(g_project.tracks[20].inserts[0].state, nullptr);  // beyond the count too
}

TEST_F(Undo, AddingATrackIsUndoneAndRedoneWithAFreshInstrument) {
  selected_track = 3;
  const int32_t t = track_create(kTrackInstrument, 0, 5);
  ASSERT_EQ(t, 4);
  ASSERT_EQ(g_project.track_count, 5);
  audition_note = AuditionNote{60, 4, 0};
  undo_apply(0);
  EXPECT_EQ(g_project.track_count, 4);
  EXPECT_EQ(audition_note.note, -1);  // the instruments restart silent
  undo_apply(1);
  EXPECT_EQ(g_project.track_count, 5);
  EXPECT_EQ(g_project.tracks[4].kind, kTrackInstrument);
  // Snapshots hold null instrument slots, so this one was made by rebuild_runtime, which covers
  // index 4 because the redo snapshot's track count is 5.
  EXPECT_NE(g_project.tracks[4].instrument_slot, nullptr);
}

TEST_F(Undo, SixtyFourStepsDeepWithTheOldestDropped) {
  build_rich_project();
  std::vector<Image> images;
  // 65 edits: the first step falls off the bottom of the stack.
  for (int i = 0; i < 65; ++i) {
    // Captured before the edit, so images[i] is the project after i edits. With the capture after
    // the loop there are 66 images, 0 to 65.
    images.push_back(capture());
    ASSERT_EQ(track_move_step(i % 5, 1), 1) << i;
  }
  images.push_back(capture());
  EXPECT_EQ(undo_count, lim::kUndoDepth);
  // The 65th push freed the snapshot matching images[0], leaving those for 1 to 64. These 64 undos
  // walk from images[64] down to images[1], the oldest state still reachable.
  for (int i = 65; i >= 2; --i) {
    undo_apply(0);
    ASSERT_EQ(image_diff(capture(), images[i - 1]), "") << "undo to " << i - 1;
  }
  EXPECT_EQ(undo_count, 0);
  EXPECT_EQ(redo_count, lim::kUndoDepth);
  // With an empty stack undo_apply returns before taking a snapshot, so the tables and the 64 redo
  // steps stay as they are for the loop below.
  undo_apply(0);
  EXPECT_STREQ(status_message(), "Nothing to undo");
  EXPECT_EQ(image_diff(capture(), images[1]), "");
  for (int i = 2; i <= 65; ++i) {
    undo_apply(1);
    ASSERT_EQ(image_diff(capture(), images[i]), "") << "redo to " << i;
  }
  undo_apply(1);
  EXPECT_STREQ(status_message(), "Nothing to redo");
}

TEST_F(Undo, AnEditAfterAnUndoEmptiesRedo) {
  ASSERT_GE(track_create(kTrackAudio, 1, 0), 0);
  ASSERT_GE(track_create(kTrackAudio, 1, 0), 0);
  undo_apply(0);
  ASSERT_EQ(redo_count, 1);
  // The move calls undo_push, which frees the redo stack: a redo snapshot is a whole copy of the
  // tables and would overwrite this new edit.
  ASSERT_EQ(track_move_step(0, 1), 1);
  EXPECT_EQ(redo_count, 0);
  undo_apply(1);
  EXPECT_STREQ(status_message(), "Nothing to redo");
}

TEST_F(Undo, TempoIsNotUndoneButAClipMoveBeforeItIs) {
  build_rich_project();
  Clip& c = g_project.clip_table[4];  // an audio clip: its frames do not follow the tempo
  const uint32_t start = c.timeline_start;
  undo_push();
  c.timeline_start = start + 4800;
  // A snapshot holds the clip table, the track table and the track count. The tempo lies outside
  // them, so the undo below leaves it at 90.
  project_set_tempo(90);
  undo_apply(0);
  EXPECT_EQ(g_project.clip_table[4].timeline_start, start);
  EXPECT_EQ(g_project.tempo_bpm, 90);
}

TEST_F(Undo, TheClipSelectionComesBack) {
  build_rich_project();
  undo_push();
  // The selection is a field of the clip record and travels with the table copy. Clip 0 goes from
  // 1 to 0 here and back to 1 on undo.
  for (Clip& c : g_project.clip_table) c.selected = c.in_use ? 1 - c.selected : 0;
  const Image edited = capture();
  undo_apply(0);
  EXPECT_EQ(g_project.clip_table[0].selected, 1);
  EXPECT_EQ(g_project.clip_table[1].selected, 0);
  undo_apply(1);
  EXPECT_EQ(image_diff(capture(), edited), "");
}

TEST_F(Undo, PushMarksTheProjectModifiedOnce) {
  project_modified = 0;
  // Refreshes the title while the flag is clear, so the mark looked for below has to come from
  // undo_push, which calls project_set_modified when the flag is 0.
  window_title_update();
  undo_push();
  EXPECT_EQ(project_modified, 1);
  EXPECT_NE(std::string(window_title_current()).find(" *"), std::string::npos);
}

TEST_F(Undo, WithoutMemoryTheEditHasNoStepAndRedoIsStillEmptied) {
  ASSERT_GE(track_create(kTrackAudio, 1, 0), 0);
  undo_apply(0);
  ASSERT_EQ(redo_count, 1);
  exec::alloc_fail_after(0);
  // undo_snapshot_take returns null here, so nothing is stacked, yet redo is freed all the same
  // because the edit still goes ahead.
  undo_push();
  exec::alloc_fail_after(-1);
  EXPECT_EQ(undo_count, 0);
  EXPECT_EQ(redo_count, 0);
}

TEST_F(Undo, SnapshotsSurviveEveryFailingAllocation) {
  build_rich_project();
  const Image before = capture();
  // Fail each allocation of a snapshot in turn: the result is either null or
  // a snapshot that frees cleanly; the sanitizer build checks for leaks.
  for (long n = 0; n < 40; ++n) {
    exec::alloc_fail_after(n);
    // With n from 0 to 2 the record or a table is missing and the result is null. From 3 on a
    // snapshot comes back, and a clone that failed leaves a null pointer, with a count of 0 for
    // lane points.
    UndoSnapshot* s = undo_snapshot_take();
    exec::alloc_fail_after(-1);
    undo_snapshot_free(s);
  }
  EXPECT_EQ(image_diff(capture(), before), "");
}

TEST_F(Undo, AClipWhoseCloneFailedComesBackEmpty) {
  build_rich_project();
  // The record and both tables (3 allocations), then the first clip's store:
  // its clone fails.
  exec::alloc_fail_after(3);
  UndoSnapshot* s = undo_snapshot_take();
  exec::alloc_fail_after(-1);
  ASSERT_NE(s, nullptr);
  // Stacked by hand because undo_push would take a snapshot of its own. undo_apply then owns this
  // one and frees it after the swap.
  undo_stack[undo_count++] = s;
  undo_apply(0);
  const Clip& c = g_project.clip_table[0];
  ASSERT_TRUE(c.in_use);
  // Allocation works again by now, so rebuild_runtime could replace the null data with an empty
  // store.
  ASSERT_NE(c.midi_data, nullptr);
  EXPECT_EQ(runtime_diff(), "");
}

// ---- differential: the real stacks against two stacks of deep images ----

struct Reference {
  std::vector<Image> undo, redo;
  static void push(std::vector<Image>& stack, Image im) {
    // Mirrors stack_push: at 64 entries the oldest goes first, so the depth stays at 64.
    if (stack.size() == lim::kUndoDepth) stack.erase(stack.begin());
    stack.push_back(std::move(im));
  }
};

// A clip edit as the editors make it: a note added to the first MIDI clip.
bool edit_clip(std::mt19937& rng) {
  for (Clip& c : g_project.clip_table) {
    if (c.in_use && c.kind == kClipMidi && c.midi_data) {
      // Pushed once a clip has been found, so a false return leaves the stacks untouched and the
      // caller records no step.
      undo_push();
      midi_clip_data_add_note(c.midi_data, static_cast<int32_t>(rng() % 4000), 10,
                              static_cast<int32_t>(rng() % 128), 64);
      c.selected = static_cast<int32_t>(rng() % 2);
      return true;
    }
  }
  return false;
}

// Runs `steps` random operations; returns the first difference found.
std::string run_differential(uint32_t seed, int steps, bool plant_fault) {
  std::mt19937 rng(seed);
  Reference ref;
  bool planted = false;
  build_rich_project();
  for (int step = 0; step < steps; ++step) {
    const int32_t count = g_project.track_count;
    const int32_t a = count ? static_cast<int32_t>(rng() % count) : 0;
    // The range includes count itself, one past the last track, and the modulus is never zero even
    // with no tracks left.
    const int32_t b = static_cast<int32_t>(rng() % (count + 1));
    // 0 and 1 undo, 2 redoes, 3 to 7 are track operations, and 8 and 9 edit a clip.
    const uint32_t what = rng() % 10;
    if (what <= 2) {
      const bool redo = what == 2;
      std::vector<Image>& from = redo ? ref.redo : ref.undo;
      std::vector<Image>& to = redo ? ref.undo : ref.redo;
      if (from.empty()) {
        undo_apply(redo);
        if (std::string(status_message()) != (redo ? "Nothing to redo" : "Nothing to undo")) {
          return "empty stack message at step " + std::to_string(step);
        }
        continue;
      }
      // Captured before undo_apply replaces the tables, matching its own push of the current state
      // onto the opposite stack.
      Reference::push(to, capture());
      Image expected = std::move(from.back());
      from.pop_back();
      undo_apply(redo);
      // Waits for a restore in the second half with at least one track, then flips the lowest pan
      // bit once, between the restore and the comparison.
      if (plant_fault && !planted && step >= steps / 2 && g_project.track_count > 0) {
        g_project.tracks[0].pan ^= 1;
        planted = true;
      }
      const std::string d = image_diff(capture(), expected);
      if (!d.empty()) return "step " + std::to_string(step) + ": " + d;
      const std::string r = runtime_diff();
      if (!r.empty()) return "step " + std::to_string(step) + ": " + r;
    } else {
      Image before = capture();
      bool changed = false;
      g_script->easy_answers.push_back(1);
      switch (what) {
        case 3: changed = track_create(static_cast<int32_t>(rng() % 3), 1, 1 + rng() % 7) >= 0; break;
        case 4: changed = track_delete(a) == 1; break;
        case 5: changed = track_move(a, b) == 1; break;
        case 6: changed = track_move_step(a, rng() % 2 ? 1 : -1) == 1; break;
        case 7: changed = track_duplicate(a, b, static_cast<int32_t>(rng() % 2)) >= 0; break;
        default: changed = edit_clip(rng); break;
      }
      // An answer is queued whichever operation was drawn, so an unused one must not reach a later
      // step.
      g_script->easy_answers.clear();
      // A refused operation must not add a step or empty redo; the depth check below would show
      // it.
      if (changed) {
        Reference::push(ref.undo, std::move(before));
        ref.redo.clear();
      }
    }
    if (undo_count != static_cast<int32_t>(ref.undo.size()) ||
        redo_count != static_cast<int32_t>(ref.redo.size())) {
      return "stack depths at step " + std::to_string(step);
    }
  }
  return "";
}

TEST_F(Undo, DifferentialAgainstStacksOfImages) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    EXPECT_EQ(run_differential(seed, 300, false), "") << "seed " << seed;
  }
}

// Shows that the comparison can fail at all: an image_diff that returned an empty string for any
// pair would pass the test above. With 300 steps the fault waits for step 150 or later.
TEST_F(Undo, DifferentialCatchesAPlantedFault) {
  // One flipped field after the first undo or redo past the middle.
  for (uint32_t seed : {1u, 2u, 3u}) EXPECT_NE(run_differential(seed, 300, true), "") << seed;
}

}  // namespace
