// Clip commands of the arrange window: new MIDI clip, TRIM split, takes
// (keep, merge, listen), placing a generated MIDI clip, deleting and
// duplicating the selection.
//
// Every command follows one order: check the slots it needs and make the
// allocations (cloned or merged MIDI data), then undo_push, then the table
// change under the exclusive project semaphore, then free what the change
// took out of the table (no engine can reach it any more), then the
// modified mark and the redraw.
//
// Sections: helpers; new clip and split; takes; insert; delete and
// duplicate.
#include "ui/clip_commands.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/fixed.h"
#include "core/shared_word.h"
#include "core/status.h"
#include "core/subsystem_hooks.h"
#include "core/transport.h"
#include "core/ui_calls.h"
#include "platform/screen/screen.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/title.h"
#include "project/undo.h"

namespace {

// Copies hold 2 and their sources 0 until the last loop of clip_duplicate_selected turns each 2
// into 1, so the mark does not outlive the exclusive lock.
constexpr int32_t kFreshCopy = 2;  // `selected` of a copy while a duplicate runs
constexpr int64_t kDuplicateSnapDivisor = 8;  // within an eighth of a bar counts as whole bars

// ---- helpers ----

int32_t first_free_slot() {
  for (int32_t i = 0; i < lim::kMaxClips; ++i)
    if (!g_project.clip_table[i].in_use) return i;
  return -1;
}

int32_t free_slot_count() {
  int32_t n = 0;
  for (const Clip& c : g_project.clip_table) n += c.in_use ? 0 : 1;
  return n;
}

// The range test comes first, so an index such as -1 is never used to read the table.
bool valid_clip(int32_t clip) { return clip >= 0 && clip < lim::kMaxClips && g_project.clip_table[clip].in_use; }

// The end is exclusive. The sum is made in 64 bits and saturated, since a 32-bit sum past
// UINT32_MAX would wrap to a small frame and break the overlap tests.
uint32_t clip_end(const Clip& c) { return fx::satu32(int64_t{c.timeline_start} + c.length); }

// One bar at the current metre and tempo, by way of ticks: 4/4 at 120 BPM gives 1920 ticks, which
// are 96000 frames. Callers deal with a result of zero or less themselves.
int64_t project_bar_frames() {
  const int64_t ticks = bar_ticks(word_load(g_project.beats_per_bar), word_load(g_project.beat_unit));
  return ticks_to_frames(ticks, word_load(g_project.tempo_bpm));
}

void finish_edit() {
  project_set_modified();
  g_ui.arrange_redraw_all();
}

// Group 0 means no group; without that test all ordinary MIDI clips of a track would count as
// takes of each other. A take also matches itself, so callers that must leave it out compare
// indices.
bool in_take_group(const Clip& c, const Clip& of) {
  return c.in_use && c.kind == kClipMidi && c.track == of.track && c.take_group != 0 &&
         c.take_group == of.take_group;
}

}  // namespace

// ---- new clip and split ----

int32_t clip_new_midi(int32_t track, uint32_t frame) {
  if (track < 0 || track >= g_project.track_count || g_project.tracks[track].kind == kTrackAudio) return -1;
  // Only looked up here. The slot is claimed by in_use under the lock, so a failed allocation
  // below has nothing to give back.
  const int32_t slot = first_free_slot();
  if (slot < 0) {
    status_set_message("Too many clips");
    g_ui.arrange_redraw_all();
    return -1;
  }
  MidiClipData* data = midi_clip_data_create();
  if (!data) {
    status_set_message("Not enough memory");
    return -1;
  }
  const int64_t bar = project_bar_frames();
  undo_push();
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    Clip& c = g_project.clip_table[slot];
    // Clears what is not set below, such as the selection, the content offset and the take fields,
    // so the clip starts unselected and in no take group.
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.track = track;
    c.kind = kClipMidi;
    c.midi_data = data;
    c.timeline_start = fx::satu32(position_floor_bar(frame));
    // One frame at least, so that the end of the clip lies after its start.
    c.length = fx::satu32(bar > 0 ? bar : 1);
    c.in_use = 1;
  }
  finish_edit();
  status_set_message("Piano roll: not in this version yet");
  return slot;
}

int32_t clip_trim_split(int32_t clip, uint32_t d) {
  if (!valid_clip(clip)) return -1;
  const Clip& src = g_project.clip_table[clip];
  // Strict on both sides, because a cut at the very start or end would leave a part of length 0.
  if (!(src.timeline_start < d && d < clip_end(src))) return -1;
  const int32_t slot = first_free_slot();
  if (slot < 0) {
    status_set_message("Too many clips");
    return -1;
  }
  MidiClipData* data = nullptr;
  if (src.kind == kClipMidi) {
    data = midi_clip_data_clone(src.midi_data);
    if (!data) {
      status_set_message("Not enough memory");
      return -1;
    }
  }
  undo_push();
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    Clip& left = g_project.clip_table[clip];
    Clip& right = g_project.clip_table[slot];
    // Both values must be read before left.length changes, as the right part runs to the old end.
    const uint32_t end = clip_end(left);
    const uint32_t cut = d - left.timeline_start;
    right = left;
    // Replaces the pointer copied with the struct. Two clips sharing one store would both lead to
    // its being freed. For an audio clip it stays null.
    right.midi_data = data;
    right.timeline_start = d;
    right.length = end - d;
    // The notes are not divided: both parts hold all of them, and the offset moved on by the cut
    // lets the right part continue where the left one stops.
    right.content_offset = left.content_offset + cut;
    right.selected = 0;
    left.length = cut;
  }
  finish_edit();
  return slot;
}

// ---- takes ----

namespace {

void take_keep(int32_t clip) {
  const Clip& kept = g_project.clip_table[clip];
  std::vector<MidiClipData*> gone;
  undo_push();
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    for (int32_t i = 0; i < lim::kMaxClips; ++i) {
      Clip& c = g_project.clip_table[i];
      if (i == clip || !in_take_group(c, kept)) continue;
      gone.push_back(c.midi_data);
      std::memset(static_cast<void*>(&c), 0, sizeof c);
    }
    // Reset only after the loop: `kept` refers to this same entry, and its take_group is what the
    // search compares with.
    Clip& k = g_project.clip_table[clip];
    k.take_group = 0;
    k.take_number = 0;
    k.active_take = 0;
  }
  for (MidiClipData* d : gone) midi_clip_data_free(d);
  status_set_message("Take kept");
}

// Builds a new take from the notes of both. The two source takes stay in the table, no longer
// active, and the new one gets its place and length from the pressed take.
void take_merge(int32_t clip, int32_t active) {
  const Clip& pressed = g_project.clip_table[clip];
  const Clip& act = g_project.clip_table[active];
  const int32_t slot = first_free_slot();
  if (slot < 0) {
    status_set_message("Too many clips");
    return;
  }
  MidiClipData* merged = midi_clip_data_clone(act.midi_data);
  bool ok = merged != nullptr;
  if (ok && pressed.midi_data) {
    const MidiClipData* from = pressed.midi_data;
    for (int32_t i = 0; i < from->note_count && ok; ++i) {
      const MidiNote& n = from->notes[i];
      // A negative result means the note was not added; ok then ends the loop and leads to the
      // refusal below.
      ok = midi_clip_data_add_note(merged, n.start, n.length, n.pitch, n.velocity) >= 0;
    }
  }
  if (!ok) {
    midi_clip_data_free(merged);
    status_set_message("Cannot merge (memory)");
    return;
  }
  // Searched over the whole group, not just the two merged takes, so the number is not yet in use:
  // merging 1 and 2 while a take 3 exists gives 4.
  int32_t highest = 0;
  for (const Clip& c : g_project.clip_table)
    if (in_take_group(c, pressed) && c.take_number > highest) highest = c.take_number;
  const int32_t active_number = act.take_number;
  const int32_t pressed_number = pressed.take_number;
  const int32_t new_number = highest + 1;
  undo_push();
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    const Clip& p = g_project.clip_table[clip];
    for (Clip& c : g_project.clip_table)
      if (in_take_group(c, p)) c.active_take = 0;
    Clip& n = g_project.clip_table[slot];
    // The copy brings track, group and position along; the lines after it replace what must differ
    // from the pressed take.
    n = p;
    n.midi_data = merged;
    n.selected = 0;
    n.take_number = new_number;
    n.active_take = 1;
  }
  char text[lim::kStatusMessage];
  std::snprintf(text, sizeof text, "Takes %ld and %ld merged: take %ld", static_cast<long>(active_number),
                static_cast<long>(pressed_number), static_cast<long>(new_number));
  status_set_message(text);
}

void take_listen(int32_t clip) {
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    const Clip& p = g_project.clip_table[clip];
    for (Clip& c : g_project.clip_table)
      if (in_take_group(c, p)) c.active_take = 0;
    // Comes after the loop, which clears the pressed take as well.
    g_project.clip_table[clip].active_take = 1;
  }
  const Clip& p = g_project.clip_table[clip];
  // The position is stored before the toggle so that playing begins at the take. While the
  // transport already runs, only the active take changes.
  if (!word_load(g_transport.playing)) {
    word_store(g_transport.position, p.timeline_start);
    g_hooks.transport_toggle_play();
  }
  char text[lim::kStatusMessage];
  std::snprintf(text, sizeof text, "Listening to take %ld (double-click = keep, Shift+click another = merge)",
                static_cast<long>(p.take_number));
  status_set_message(text);
}

}  // namespace

void clip_take_press(int32_t clip, int32_t double_click, uint16_t qualifier) {
  if (!valid_clip(clip)) return;
  const Clip& pressed = g_project.clip_table[clip];
  if (pressed.kind != kClipMidi || pressed.take_group == 0) return;
  int32_t active = -1;
  for (int32_t i = 0; i < lim::kMaxClips; ++i) {
    // The pressed clip is skipped, so Shift on the active take finds no partner and falls through
    // to listening.
    if (i != clip && in_take_group(g_project.clip_table[i], pressed) && g_project.clip_table[i].active_take) {
      active = i;
      break;
    }
  }
  // A double click wins over Shift.
  if (double_click)
    take_keep(clip);
  else if ((qualifier & screen::IEQUALIFIER_SHIFT) && active >= 0)
    take_merge(clip, active);
  else
    take_listen(clip);
  finish_edit();
}

// ---- insert ----

int32_t midi_clip_insert(int32_t track, int64_t start_ticks, int64_t length_ticks, MidiClipData* data) {
  // With no data there is nothing to free. From here on each refusal must free it, since the
  // caller has given it up.
  if (!data) return 0;
  if (track < 0 || track >= g_project.track_count || length_ticks <= 0 || start_ticks < 0) {
    midi_clip_data_free(data);
    return 0;
  }
  const int32_t bpm = word_load(g_project.tempo_bpm);
  // Start and end are converted separately, not start and length, so clips that adjoin in ticks
  // also meet at one frame. Ticks 1920 to 3840 give frames 96000 to 192000 at 120 BPM.
  const uint32_t e = fx::satu32(ticks_to_frames(start_ticks, bpm));
  uint32_t f = fx::satu32(ticks_to_frames(start_ticks + length_ticks, bpm));
  if (f <= e) {
    // A length that rounds to no frame still gets one; none is left past
    // the end of the timeline.
    if (e == UINT32_MAX) {
      midi_clip_data_free(data);
      return 0;
    }
    f = e + 1;
  }

  // What the cut will do, decided before anything changes: the clips it
  // splits need a slot each for their right parts, the new clip one more;
  // the clips lying inside give theirs back.
  struct Split {
    int32_t clip;
    MidiClipData* right;
  };
  std::vector<Split> splits;
  int32_t inside = 0;
  for (int32_t i = 0; i < lim::kMaxClips; ++i) {
    const Clip& c = g_project.clip_table[i];
    if (!c.in_use || c.kind != kClipMidi || c.track != track) continue;
    const uint32_t g = c.timeline_start, h = clip_end(c);
    // Ranges are half open: a clip that ends at e or starts at f is not touched.
    if (!(e < h && g < f)) continue;
    if (g < e && h > f)
      splits.push_back(Split{i, nullptr});
    else if (g >= e && h <= f)
      ++inside;
  }
  // One free slot and one clip to split: 1 + 0 < 1 + 1, refused. A full table with one clip lying
  // inside: 0 + 1 < 0 + 1 is false, so the insert goes ahead.
  if (free_slot_count() + inside < static_cast<int32_t>(splits.size()) + 1) {
    status_set_message("Too many clips");
    midi_clip_data_free(data);
    return 0;
  }
  for (Split& s : splits) {
    s.right = midi_clip_data_clone(g_project.clip_table[s.clip].midi_data);
    if (s.right) continue;
    // One failed clone gives up all of them; entries not reached yet still hold the null from the
    // push.
    for (Split& t : splits) midi_clip_data_free(t.right);
    status_set_message("Not enough memory");
    midi_clip_data_free(data);
    return 0;
  }

  std::vector<MidiClipData*> gone;
  undo_push();
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    // Cuts and removals first, so that the slots of removed clips are free
    // for the split parts and the new clip.
    for (int32_t i = 0; i < lim::kMaxClips; ++i) {
      Clip& c = g_project.clip_table[i];
      if (!c.in_use || c.kind != kClipMidi || c.track != track) continue;
      const uint32_t g = c.timeline_start, h = clip_end(c);
      if (!(e < h && g < f)) continue;
      if (g < e && h > f) continue;  // split below
      if (g < e) {
        c.length = e - g;
      } else if (h > f) {
        // The offset grows by as much as the start moves, so the remaining notes keep their place
        // in time. A clip at 168000 of length 96000 with f = 192000 gets length 72000 and an
        // offset 24000 higher.
        c.timeline_start = f;
        c.length = h - f;
        c.content_offset += f - g;
      } else {
        gone.push_back(c.midi_data);
        std::memset(static_cast<void*>(&c), 0, sizeof c);
      }
    }
    for (const Split& s : splits) {
      Clip& c = g_project.clip_table[s.clip];
      // The end is taken before c.length is cut, because the right part needs the old one.
      const uint32_t g = c.timeline_start, h = clip_end(c);
      Clip& r = g_project.clip_table[first_free_slot()];
      // Copies in_use too, so the next first_free_slot call passes this slot by. The count made
      // earlier ensures that one is found.
      r = c;
      r.midi_data = s.right;
      r.timeline_start = f;
      r.length = h - f;
      r.content_offset = c.content_offset + (f - g);
      r.selected = 0;
      c.length = e - g;
    }
    Clip& n = g_project.clip_table[first_free_slot()];
    std::memset(static_cast<void*>(&n), 0, sizeof n);
    n.track = track;
    n.kind = kClipMidi;
    n.midi_data = data;
    n.timeline_start = e;
    n.length = f - e;
    n.in_use = 1;
  }
  for (MidiClipData* d : gone) midi_clip_data_free(d);
  finish_edit();
  return 1;
}

// ---- delete and duplicate ----

void clip_delete_selected() {
  bool any = false;
  // Looked for before undo_push, so an empty selection adds no undo step.
  for (const Clip& c : g_project.clip_table) any = any || (c.in_use && c.selected);
  if (!any) return;
  std::vector<MidiClipData*> gone;
  undo_push();
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    for (Clip& c : g_project.clip_table) {
      if (!c.in_use || !c.selected) continue;
      if (c.kind == kClipMidi) gone.push_back(c.midi_data);
      std::memset(static_cast<void*>(&c), 0, sizeof c);
    }
  }
  for (MidiClipData* d : gone) midi_clip_data_free(d);
  finish_edit();
}

void clip_duplicate_selected() {
  // -1 stands for nothing found yet. The end b is kept in 64 bits, not saturated, so the span is
  // exact.
  int64_t a = -1, b = -1;
  std::vector<int32_t> sources;
  for (int32_t i = 0; i < lim::kMaxClips; ++i) {
    const Clip& c = g_project.clip_table[i];
    if (!c.in_use || !c.selected) continue;
    sources.push_back(i);
    if (a < 0 || c.timeline_start < a) a = c.timeline_start;
    if (b < 0 || int64_t{c.timeline_start} + c.length > b) b = int64_t{c.timeline_start} + c.length;
  }
  if (sources.empty()) {
    status_set_message("Select clips to duplicate");
    return;
  }
  const int64_t span = b - a;
  const int64_t bar = project_bar_frames();
  int64_t offset = span;
  if (bar > 0) {
    // With bars of 96000, a span of 384100 gives n = 4 and miss = 100, so the offset is 384000. A
    // span of 336000 also gives n = 4, but misses by 48000 and stays as it is.
    const int64_t n = (span + bar / 2) / bar;  // whole bars, rounded
    const int64_t miss = span - n * bar;
    // Without n > 0 a span of 100 frames would round to no bars, miss by only 100 and put the
    // copies right on their sources.
    if (n > 0 && (miss < 0 ? -miss : miss) < bar / kDuplicateSnapDivisor) offset = n * bar;
  }

  // The copies' MIDI data first: a failed clone, a full table or a start
  // past the timeline ends the copying there, as the table would.
  std::vector<MidiClipData*> clones;
  int32_t room = free_slot_count();
  for (int32_t i : sources) {
    const Clip& c = g_project.clip_table[i];
    if (room <= 0 || int64_t{c.timeline_start} + offset + c.length > UINT32_MAX) break;
    MidiClipData* d = nullptr;
    if (c.kind == kClipMidi && !(d = midi_clip_data_clone(c.midi_data))) break;
    // Audio clips push a null and a failure ends the loop instead of skipping, so clones[k]
    // belongs to sources[k].
    clones.push_back(d);
    --room;
  }

  undo_push();
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    for (size_t k = 0; k < clones.size(); ++k) {
      Clip& src = g_project.clip_table[sources[k]];
      Clip& copy = g_project.clip_table[first_free_slot()];
      copy = src;
      copy.midi_data = clones[k];
      // Fits in 32 bits, as the loop above let through only copies that end by UINT32_MAX.
      copy.timeline_start = static_cast<uint32_t>(src.timeline_start + offset);
      copy.selected = kFreshCopy;
      // Reached only for sources that got a copy; the others stay selected.
      src.selected = 0;
    }
    for (Clip& c : g_project.clip_table)
      if (c.in_use && c.selected == kFreshCopy) c.selected = 1;
  }
  finish_edit();
  status_set_message("Duplicated (Amiga+D to continue)");
}
