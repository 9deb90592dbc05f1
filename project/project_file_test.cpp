// The project file: a rich project saved, loaded and saved again byte for
// byte, with every recorded field compared; the per-record repairs on a table
// of damaged lines; failed saves that keep the old file and the modified
// flag; refused sound names; sound copies at save (checked by soxi); and the
// project semaphore around the sound reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/status.h"
#include "core/transport.h"
#include "effects/effect_catalogue.h"
#include "instruments/instrument.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "project/automation.h"
#include "project/drawer.h"
#include "project/fake_project_fixture.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/sound_file.h"
#include "project/sound_import.h"
#include "project/title.h"
#include "project/track_slots.h"
#include "project/undo.h"

namespace {

using projtest::ProjectTest;

// ---- sounds on disk ----

std::vector<uint8_t> wav_image(int rate, int channels, int frames) {
  // Two bytes a sample: 48000 mono frames give 96000 data bytes. The product is formed in int,
  // which the small frame counts of these tests fit easily.
  const uint32_t data = static_cast<uint32_t>(frames * channels * 2);
  std::vector<uint8_t> b(44 + data);
  // Stores the low n bytes of v, lowest first, as WAV needs on a host of either byte order.
  // put(24, 48000, 4) writes 80 BB 00 00.
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::memcpy(b.data(), "RIFF", 4);
  // The RIFF size counts what follows its own eight bytes: 44 + data - 8 = 36 + data.
  put(4, 36 + data, 4);
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  put(16, 16, 4);
  // Format 1 is plain PCM. The fields below must agree with each other: 48000 Hz stereo gives
  // 192000 bytes a second and 4 bytes a frame.
  put(20, 1, 2);
  put(22, static_cast<uint32_t>(channels), 2);
  put(24, static_cast<uint32_t>(rate), 4);
  put(28, static_cast<uint32_t>(rate * channels * 2), 4);
  put(32, static_cast<uint32_t>(channels * 2), 2);
  put(34, 16, 2);
  std::memcpy(b.data() + 36, "data", 4);
  put(40, data, 4);
  // A repeating ramp from -1000 to 999, so the sound is not silent. A negative sample wraps in the
  // cast and its low two bytes are the 16-bit two's complement: -1000 is stored as 18 FC.
  for (int i = 0; i < frames * channels; ++i) put(44 + 2 * static_cast<size_t>(i), static_cast<uint32_t>((i * 37) % 2000 - 1000), 2);
  return b;
}

// A failed write ends this helper and marks the test as failed, but the caller runs on, because
// ASSERT_TRUE returns from the function it stands in. The bytes are WAV whatever ending the path
// has.
void write_wav(const std::string& path, int rate, int channels, int frames) {
  const std::vector<uint8_t> b = wav_image(rate, channels, frames);
  ASSERT_TRUE(dos::write_file(path.c_str(), b.data(), static_cast<int64_t>(b.size())));
}

// Loads a sound into the table under the name given, as an import does.
AudioSample* add_sound(const std::string& path, const char* name, int32_t not_copied) {
  // The loader leaves its reason here, and the EXPECT below prints it when no sound comes back.
  char error[160];
  AudioSample* s = sound_file_load(path.c_str(), error, sizeof error);
  EXPECT_NE(s, nullptr) << error;
  if (!s) return nullptr;
  // The table name is independent of the path the sound was read from, so a test can give a sound
  // a name that no file could have inside the drawer.
  std::snprintf(s->file_name, sizeof s->file_name, "%s", name);
  // Nonzero tells project_save that the drawer has no copy of this sound yet; 0 is for sounds the
  // test wrote into the drawer itself.
  s->not_copied = not_copied;
  // The table owns the sound from here on; project_clear in TearDown frees it, so callers must
  // not.
  g_project.sound_table[g_project.sound_count++] = s;
  return s;
}

std::string file_text(const std::string& path) {
  std::vector<uint8_t> b;
  if (!dos::read_file(path.c_str(), b, int64_t{1} << 30)) return "<none>";
  return std::string(b.begin(), b.end());
}

// Copies by the reported size and then gives the exec memory back. A null text is reported as a
// failure and becomes an empty string, so the caller can still compare.
std::string current_text() {
  size_t size = 0;
  char* t = project_file_text(&size);
  EXPECT_NE(t, nullptr);
  std::string s(t ? t : "", t ? size : 0);
  exec::free_vec(t);
  return s;
}

// ---- the fixture ----

std::vector<std::string> g_messages;  // every status message of the test
// The status hook is a plain function without a context argument, so the messages have to be
// gathered in a variable outside the fixture.
void keep_message(const char* text) { g_messages.emplace_back(text); }

// Whether a status message of the test began with `prefix`.
bool said(const std::string& prefix) {
  for (const std::string& m : g_messages) {
    // rfind from position 0 can match at the start of the message and nowhere else, so this is a
    // prefix test that does not search the rest of the text.
    if (m.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Gives each test an empty drawer of its own and a project called "Song" in it, and records the
// status messages. The base fixture is set up first and torn down last, since the steps here write
// into the project it prepares.
class ProjectFileTest : public ProjectTest {
 protected:
  std::string drawer;
  void SetUp() override {
    ProjectTest::SetUp();
    // The vector outlives a test, so messages of the one before would otherwise satisfy said().
    g_messages.clear();
    status_set_display_hook(keep_message);
    // Counts on through the whole run: the tests get T:pfile1, T:pfile2 and so on, so files one
    // test leaves behind are not in the drawer of the next.
    static int serial = 0;
    drawer = "T:pfile" + std::to_string(++serial);
    ASSERT_TRUE(dos::make_dir(drawer.c_str()));
    std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "%s", drawer.c_str());
    std::snprintf(g_project.project_name, sizeof g_project.project_name, "%s", "Song");
    // The transport lies outside g_project, so loop settings left by another test have to be reset
    // separately.
    g_transport = Transport{};
  }
  void TearDown() override {
    // Taken out before the project is cleared, so no message from the clean-up reaches the list.
    status_set_display_hook(nullptr);
    project_clear();  // frees the sounds the base fixture does not know
    ProjectTest::TearDown();
  }
  // Built from the fixture's drawer and not from g_project.drawer_path. A test that points the
  // project elsewhere can still reach its first file through this.
  std::string project_path() const { return drawer + "/Song.bvp"; }
  // Loads `body` as a file of this drawer.
  void load_text(const std::string& body) {
    // The first line is put in front here because an image without it is refused; the test cases
    // then hold nothing but records.
    const std::string text = "RAZEDIRAZIRU 2\n" + body;
    ASSERT_EQ(project_load_image(project_path().c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size()), 1);
  }
};

// ---- the rich project ----

int32_t new_midi_clip(int32_t track, uint32_t start, uint32_t offset, uint32_t length) {
  // A negative index means no clip was made. It is reported but still returned, so callers that
  // index clip_table rely on the call succeeding.
  const int32_t i = projtest::add_midi_clip(track, start, offset, length);
  EXPECT_GE(i, 0);
  return i;
}

// The shared helper knows no sound and no offset, so both are filled in afterwards. The clip
// refers to the sound without owning it; the sound table does.
int32_t new_audio_clip(int32_t track, AudioSample* s, uint32_t start, uint32_t offset, uint32_t length) {
  const int32_t i = projtest::add_audio_clip(track, start, length);
  g_project.clip_table[i].sound = s;
  g_project.clip_table[i].content_offset = offset;
  return i;
}

// track_init takes the instrument type from the global next_instrument_type, so it is set just
// before the call and put back to 0 afterwards, or later instrument tracks would get this type
// too.
void instrument_track(int32_t index, int32_t type, int32_t role, int32_t number) {
  next_instrument_type = type;
  track_init(&g_project.tracks[index], kTrackInstrument, number, role);
  next_instrument_type = 0;
  InstrumentPatch& p = g_project.tracks[index].patch;
  const int32_t n = instrument_param_count(type);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t lo = instrument_param_min(type, i);
    const int32_t hi = instrument_param_max(type, i);
    // Every value away from its preset; Rhythm tracks get their widest line.
    p.values[i] = type >= 3 ? hi : lo + (i * 7 + index) % (hi - lo + 1);
  }
  p.edited = 1;
  // Tracks 4 to 8 get presets 1, 2, 0, 1 and 2, so zero and nonzero numbers both go through the
  // file.
  p.preset = index % 3;
  // The fixed words take 33 characters with a one-digit index, so an instrument name of six or
  // more fills the 39 that a preset name may have, and snprintf cuts the rest. Blanks and a comma
  // in it show that the reader takes the rest of the line as the name.
  std::snprintf(p.preset_name, sizeof p.preset_name, "Edit %ld of %s, with the longest name", static_cast<long>(index),
                instrument_type_name(type));
}

// Fills the insert slots with consecutive effect types. The first types chosen in build_rich,
// together with the single effect on track 30, cover the whole catalogue, which the round-trip
// test checks.
void effects(Track& t, int32_t first_type) {
  for (int32_t s = 0; s < lim::kInsertSlots; ++s) {
    const int32_t type = first_type + s;
    ASSERT_EQ(insert_fx_set_type(&t, s, type), 1);
    const int32_t n = effect_param_count(type);
    // The loop stops at 1, so parameter 0 keeps what insert_fx_set_type gave it.
    for (int32_t k = n - 1; k >= 1; --k) {  // index 0 may load a preset row: set it first
      const EffectParamDesc* d = effect_param_desc(type, k);
      // A third of the way up the range, in whole numbers: 0..100 gives 33. Such a value is inside
      // the limits, so clamping on load must leave it alone.
      insert_slot_set_param(&t.inserts[s], k, d->min + (d->max - d->min) / 3);
    }
  }
  // One slot is switched off so that both states of the flag are written.
  t.inserts[1].active = 0;
}

// Builds a project that uses the record kinds together, with many values at the ends of their
// ranges. Sounds come first because the audio clips point at them, and tracks get their kind
// before clips go on them, since the reader drops a clip whose track is of the wrong kind.
void build_rich(const std::string& drawer) {
  write_wav(drawer + "/kick.wav", 48000, 1, 48000);
  write_wav(drawer + "/pad.wav", 48000, 2, 30000);
  AudioSample* kick = add_sound(drawer + "/kick.wav", "kick.wav", 0);
  AudioSample* pad = add_sound(drawer + "/pad.wav", "pad.wav", 0);

  Track* t = g_project.tracks;
  // Tracks 0 to 9 are the counted ones; track 30 further down lies above the count on purpose.
  g_project.track_count = 10;
  // Tempo, signature and offset all differ from what a fresh project has (120, 4/4), so a record
  // that is lost or ignored shows in the comparison.
  g_project.tempo_bpm = 97;
  g_project.beats_per_bar = 7;
  g_project.beat_unit = 8;
  g_project.sync_offset_ms = -250;
  g_transport.loop_on = 1;
  g_transport.loop_start = 48000;
  // Above 2147483647 but below 4294967295: a reader that goes through a signed 32-bit number would
  // spoil it.
  g_transport.loop_end = 4000000000u;

  // 0, 1: audio
  std::snprintf(t[0].name, sizeof t[0].name, "%s", "Drum bus 31 characters long ok");
  t[0].volume = 640;
  t[0].pan = -30;
  t[0].mute = 1;
  t[0].colour = 0x123456;
  t[1].solo = 1;
  // 100 and, below, 1000 are the top values the reader lets through, so a limit that is one too
  // low would change them.
  t[1].pan = 100;
  t[1].volume = 1000;
  effects(t[0], kFxCompressor);
  effects(t[1], kFxReverb);
  // 2, 3: MIDI
  track_init(&t[2], kTrackMidi, 1, 2);
  t[2].midi_channel = 5;
  t[2].record_arm = 1;
  // A name with a dot and blanks: it has to come back as the whole rest of its line, not as one
  // word.
  std::snprintf(t[2].midi_port, sizeof t[2].midi_port, "%s", "out.3 synth port");
  t[2].program = 11;
  t[2].bank_msb = 4;
  t[2].transpose = -12;
  // Bits 0, 2 and 18 are set. The mask of track 8 has all 32 set, which a signed number could not
  // hold.
  t[2].rhythm_mute_mask = 0x40005;
  t[2].midi_effects.w[kMfxScaleOn] = 1;
  t[2].midi_effects.w[kMfxTonic] = 9;
  t[2].midi_effects.w[kMfxChordsOn] = 1;
  t[2].drum_map[0] = 35;
  // 127 is the largest note that survives the reader's seven-bit mask.
  t[2].drum_map[18] = 127;
  effects(t[2], kFxChorus);
  track_init(&t[3], kTrackMidi, 1, 1);  // no program: no "tpc" line
  effects(t[3], kFxGate);
  // 4..8: one track of every instrument
  instrument_track(4, 0, 6, 1);
  instrument_track(5, 1, 2, 2);
  instrument_track(6, 2, 4, 3);
  instrument_track(7, 3, 1, 4);
  instrument_track(8, 4, 1, 5);
  t[7].record_arm = 1;
  t[8].transpose = 48;
  t[8].rhythm_mute_mask = 0xFFFFFFFFu;
  // Zero is a real volume and must not be taken for a missing one and replaced by the default of
  // 800.
  t[9].volume = 0;  // a plain audio track at the end

  // Lanes: volume, pan, a controller, program and effect targets, and a
  // record above the count that holds lanes and an effect too.
  t[0].lane_count = 2;
  t[0].lane_shown = 1;
  t[0].current_lane = 1;
  t[0].lanes[0].target = kTargetVolume;
  t[0].lanes[1].target = kTargetPan;
  // Six points, from tick 0 with value 100 to tick 2400 with value 850, all inside the fader's
  // 0..1000.
  for (int i = 0; i < 6; ++i) automation_set_point(&t[0].lanes[0], i * 480, 100 + i * 150);
  automation_set_point(&t[0].lanes[1], 0, -100);
  automation_set_point(&t[0].lanes[1], 1920, 100);
  t[2].lane_count = 1;
  t[2].lanes[0].target = kTargetProgram;
  automation_set_point(&t[2].lanes[0], 3840, 17);
  t[4].lane_count = 3;
  t[4].current_lane = 7;  // stored as read
  t[4].lanes[0].target = 74;
  // Insert targets count from kTargetInsertFirst in steps of one stride a slot: this is parameter
  // 3 of slot 0, and the next line is parameter 1 of slot 2.
  t[4].lanes[1].target = kTargetInsertFirst + 3;
  t[4].lanes[2].target = kTargetInsertFirst + 2 * kTargetInsertStride + 1;
  // A point before tick 0, so the sign of a tick has to be kept.
  automation_set_point(&t[4].lanes[0], -480, 127);
  automation_set_point(&t[4].lanes[1], 0, 20000);
  t[30].lane_count = 1;
  t[30].lanes[0].target = kTargetVolume;
  automation_set_point(&t[30].lanes[0], 5, 5);
  // Slot 2 is used while slots 0 and 1 stay empty, so the file must carry the slot number and not
  // just the order.
  insert_fx_set_type(&t[30], 2, kFxWidth);

  // MIDI clips: notes with played timing, controllers and pitch bend, takes,
  // an empty store.
  const int32_t a = new_midi_clip(2, 0, 0, 96000);
  MidiClipData* d = g_project.clip_table[a].midi_data;
  // Starts run from -240 to 4440, lengths from 100 to 139, pitches from 30 to 69 and velocities
  // from 1 to 118, so swapped fields cannot go unnoticed.
  for (int i = 0; i < 40; ++i) midi_clip_data_add_note(d, i * 120 - 240, 100 + i, 30 + i, 1 + i * 3);
  // Played times are moved 7 ticks off the written ones. recorded() prints start, so a writer that
  // used the played time by mistake would show as a shift of 7.
  for (int i = 0; i < 40; ++i) d->notes[i].played_start = d->notes[i].start + 7;
  // The shortest length, the lowest pitch and the highest velocity, at the same tick as the third
  // note above, so the order of notes with equal starts has to survive too.
  midi_clip_data_add_note(d, 0, 1, 0, 127);
  midi_clip_data_set_controller(d, 7, 0, 100);
  midi_clip_data_set_controller(d, 1, 0, 0);
  // Pitch bend has 14 bits; 16383 and 0 are its two ends, far beyond the 127 of an ordinary
  // controller.
  midi_clip_data_set_controller(d, kControllerPitchBend, 480, 16383);
  midi_clip_data_set_controller(d, kControllerPitchBend, 960, 0);
  const int32_t b1 = new_midi_clip(3, 48000, 24000, 48000);
  midi_clip_data_add_note(g_project.clip_table[b1].midi_data, 500, 100, 36, 50);
  g_project.clip_table[b1].take_group = 3;
  g_project.clip_table[b1].take_number = 1;
  const int32_t b2 = new_audio_clip(0, kick, 0, 0, 48000);  // slots interleave kinds
  (void)b2;
  const int32_t b3 = new_midi_clip(3, 48000, 0, 1);
  midi_clip_data_add_note(g_project.clip_table[b3].midi_data, 0, 960, 38, 127);
  g_project.clip_table[b3].take_group = 3;
  g_project.clip_table[b3].take_number = 2;
  // Both clips of take group 3 start at 48000 on track 3, and take 2 is the active one. The flag
  // has to be recorded, as position and group do not tell which take plays.
  g_project.clip_table[b3].active_take = 1;
  for (int32_t tr = 4; tr <= 8; ++tr) {
    const int32_t c = new_midi_clip(tr, static_cast<uint32_t>(tr) * 1000, 0, 4000000000u);
    for (int i = 0; i < 10; ++i) midi_clip_data_add_note(g_project.clip_table[c].midi_data, i * 240, 240, 36 + i, 100);
    midi_clip_data_set_controller(g_project.clip_table[c].midi_data, 74, 0, tr);
  }
  // With no note and no event there is nothing between the opening and the closing record, yet the
  // clip itself must come back.
  new_midi_clip(2, 200000, 0, 48000);  // empty store
  // Offset 1000 and length 29000 end exactly at the 30000th frame, so the reader must not cut the
  // clip.
  new_audio_clip(1, pad, 96000, 1000, 29000);
  // The last single frame of a 48000-frame sound: offset 47999 is still valid, while 48000 would
  // be past the end and the clip dropped.
  new_audio_clip(0, kick, 4000000000u, 47999, 1);
  g_project.clip_table[a].selected = 1;
}

// Every field the file records, printed in one order whatever the clip slots.
std::string recorded() {
  // The text is compared before a save and after the load. A field left out here is not covered by
  // that comparison, so a new record of the file needs a line here as well.
  std::ostringstream o;
  const ProjectState& p = g_project;
  o << "offset " << p.sync_offset_ms << " bpm " << p.tempo_bpm << " sig " << p.beats_per_bar << "/"
    << p.beat_unit << " count " << p.track_count << " loop " << g_transport.loop_on << " "
    << g_transport.loop_start << " " << g_transport.loop_end << "\n";
  for (int i = 0; i < p.track_count; ++i) {
    const Track& t = p.tracks[i];
    o << "track " << i << " [" << t.name << "] " << t.colour << " " << t.volume << " " << t.pan << " "
      << t.mute << t.solo << " kind " << t.kind;
    if (t.kind == kTrackInstrument) {
      o << " type " << t.patch.type << " arm " << t.record_arm << " preset " << t.patch.preset << " edited "
        << t.patch.edited << " [" << t.patch.preset_name << "]";
      // Stops at the parameter count of the type, because the rest of the value array has no
      // meaning for this instrument.
      for (int k = 0; k < instrument_param_count(t.patch.type); ++k) o << " " << t.patch.values[k];
    }
    if (t.kind == kTrackMidi) {
      o << " ch " << t.midi_channel << " arm " << t.record_arm << " [" << t.midi_port << "] pc " << t.program
        << " " << t.bank_msb << " " << t.bank_lsb;
    }
    // Role, transposition, mute mask, MIDI effects and drum map are compared for MIDI and
    // instrument tracks alike; on audio tracks they are left out.
    if (t.kind != kTrackAudio) {
      o << " role " << t.role << " tr " << t.transpose << " mask " << t.rhythm_mute_mask << " mfx";
      for (int32_t w : t.midi_effects.w) o << " " << w;
      o << " map";
      // The unary plus turns the byte into an int; without it the stream would print a character.
      for (uint8_t m : t.drum_map) o << " " << +m;
    }
    o << "\n";
  }
  // Goes over all track records and not just the counted ones, since lanes and effects above the
  // count are saved as well.
  for (int i = 0; i < lim::kMaxTracks; ++i) {
    const Track& t = p.tracks[i];
    o << "auto " << i << " " << t.lane_shown << " " << t.current_lane << " " << t.lane_count << ":";
    for (int j = 0; j < t.lane_count; ++j) {
      o << " [" << t.lanes[j].target;
      for (int k = 0; k < t.lanes[j].count; ++k) o << " " << t.lanes[j].points[k].tick << "=" << t.lanes[j].points[k].value;
      o << "]";
    }
    for (int s = 0; s < lim::kInsertSlots; ++s) {
      const InsertSlot& slot = t.inserts[s];
      // Empty slots print nothing, but the slot number is part of the text of a used one, so an
      // effect that moved to another slot is noticed.
      if (!slot.type) continue;
      o << " fx" << s << " " << slot.type << " " << slot.active;
      for (int32_t v : slot.params) o << " " << v;
    }
    o << "\n";
  }
  for (int i = 0; i < p.sound_count; ++i) {
    // Frames and channels come from the sound itself, so equal text also shows that the sound was
    // read again and not merely named.
    o << "sound " << i << " " << p.sound_table[i]->file_name << " " << p.sound_table[i]->frames << " "
      << p.sound_table[i]->channels << "\n";
  }
  // MIDI and audio clips are printed in two passes. The load may place the kinds in other slots
  // than before, but the order within one kind has to stay the same.
  for (const Clip& c : p.clip_table) {
    if (!c.in_use || c.kind != kClipMidi) continue;
    o << "mclip " << c.track << " " << c.timeline_start << " " << c.content_offset << " " << c.length << " "
      << c.take_group << " " << c.take_number << " " << c.active_take << ":";
    for (int k = 0; k < c.midi_data->note_count; ++k) {
      const MidiNote& n = c.midi_data->notes[k];
      o << " " << n.start << "/" << n.length << "/" << +n.pitch << "/" << +n.velocity;
    }
    for (int k = 0; k < c.midi_data->controller_count; ++k) {
      const ControllerEvent& e = c.midi_data->controllers[k];
      o << " c" << e.tick << "/" << +e.controller << "/" << e.value;
    }
    o << "\n";
  }
  for (const Clip& c : p.clip_table) {
    if (!c.in_use || c.kind != kClipAudio) continue;
    // Clips hold a pointer, so the index is found by searching the table. The search has no end
    // test and relies on the sound of each audio clip in use being in the table.
    int s = 0;
    while (p.sound_table[s] != c.sound) ++s;
    o << "clip " << s << " " << c.track << " " << c.timeline_start << " " << c.content_offset << " " << c.length << "\n";
  }
  return o.str();
}

// Compares twice: recorded() before and after the load finds fields that were lost or changed, and
// the second save finds differences in the text itself. The checks of kinds and effects come
// first, so a rich project that has grown poorer fails instead of testing less.
TEST_F(ProjectFileTest, RichProjectSavesLoadsAndSavesAgainByteIdentical) {
  build_rich(drawer);
  // The rich project holds what it claims to.
  int kinds[3] = {};
  for (int i = 0; i < g_project.track_count; ++i) ++kinds[g_project.tracks[i].kind];
  EXPECT_TRUE(kinds[0] && kinds[1] && kinds[2]);
  bool fx_seen[kEffectTypeCount] = {};
  for (const Track& t : g_project.tracks) {
    for (const InsertSlot& s : t.inserts) fx_seen[s.type] = true;
  }
  // Starts at 1 because entry 0 is marked by the empty slots.
  for (int type = 1; type < kEffectTypeCount; ++type) EXPECT_TRUE(fx_seen[type]) << type;

  const std::string before = recorded();
  // Raised by hand so that the save can be seen to clear it.
  project_modified = 1;
  ASSERT_EQ(project_save(), 1);
  EXPECT_EQ(project_modified, 0);
  EXPECT_STREQ(status_message(), "Project saved: Song.bvp");
  const std::string first = file_text(project_path());
  EXPECT_EQ(first, current_text());
  // The longest line (a Rhythm "tve") is longer than the old 299-character limit.
  size_t longest = 0;
  // nl - at is the line length without its newline. For "ab\nc\n" the steps give 2 and then 1.
  for (size_t at = 0, nl; (nl = first.find('\n', at)) != std::string::npos; at = nl + 1) longest = std::max(longest, nl - at);
  EXPECT_GT(longest, 299u);
  EXPECT_LE(longest, static_cast<size_t>(kProjectLineMax));

  ASSERT_EQ(project_load(project_path().c_str()), 1);
  EXPECT_STREQ(status_message(), "Project opened: Song");
  EXPECT_EQ(recorded(), before);
  EXPECT_EQ(projtest::runtime_diff(), "");
  EXPECT_EQ(std::string(g_project.drawer_path), drawer);
  EXPECT_STREQ(g_project.project_name, "Song");
  EXPECT_EQ(project_modified, 0);
  // The file holds no running instrument, so the load has to make one for each instrument track.
  EXPECT_EQ(g_project.tracks[4].instrument_slot != nullptr, true);

  // Saving what was just loaded must reproduce the bytes: nothing was dropped and the record order
  // does not depend on the slots clips or sounds landed in.
  ASSERT_EQ(project_save(), 1);
  EXPECT_EQ(file_text(project_path()), first);
}

// A "tve" line written while Zevo Zivu and the Rhythm machines were stand-ins
// holds Zurur Arezedoraz values and a borrowed preset name: it loads through
// the real instrument's ranges and saves back in its real form.
TEST_F(ProjectFileTest, AStandinInstrumentLineLoadsIntoTheRealInstrument) {
  // Supplies the values and the preset name that the lines below borrow.
  InstrumentPatch zurur{};
  instrument_type_set(&zurur, 0, 2);
  for (int32_t type : {1, 3, 4}) {
    SCOPED_TRACE(type);
    const int32_t n = instrument_param_count(type);
    std::string line = "tve 1 " + std::to_string(type) + " 0 0 0 " + std::to_string(n);
    // The first 27 numbers come from the other instrument and the rest are zeros, so the count
    // still matches the type under test while many values may lie outside its ranges.
    for (int32_t i = 0; i < n; ++i) line += " " + std::to_string(i < 27 ? zurur.values[i] : 0);
    line += " " + std::string(zurur.preset_name) + "\n";
    g_messages.clear();
    load_text("ntracks 2\ntrack 1 100 0 0 0 ffffff Bass 1\n" + line);
    const Track& t = g_project.tracks[1];
    ASSERT_EQ(t.kind, kTrackInstrument);
    EXPECT_EQ(t.patch.type, type);
    EXPECT_STREQ(t.patch.preset_name, zurur.preset_name);
    // Which number each value becomes is left open here; what counts is that it ends inside the
    // range of its own parameter.
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_GE(t.patch.values[i], instrument_param_min(type, i)) << i;
      EXPECT_LE(t.patch.values[i], instrument_param_max(type, i)) << i;
    }
    ASSERT_EQ(project_save(), 1);
    const std::string saved = file_text(project_path());
    // Looks for the head of the line alone: track, type, three zeros and the value count. The
    // values after it may have been clamped.
    const size_t at = saved.find("tve 1 " + std::to_string(type) + " 0 0 0 " + std::to_string(n) + " ");
    EXPECT_NE(at, std::string::npos) << saved;
    // Loading and saving once more must change nothing, which shows that the repairs settle in a
    // single load.
    ASSERT_EQ(project_load(project_path().c_str()), 1);
    ASSERT_EQ(project_save(), 1);
    EXPECT_EQ(file_text(project_path()), saved);
  }
}

TEST_F(ProjectFileTest, AFileWithoutTracksRecordsKeepsFiveAudioTracks) {
  load_text("bpm 130\n");
  EXPECT_EQ(g_project.track_count, 5);
  EXPECT_EQ(g_project.tempo_bpm, 130);
  // All track records are checked, not just the five counted ones, so nothing of an earlier
  // project may remain above the count.
  for (int i = 0; i < lim::kMaxTracks; ++i) ASSERT_EQ(g_project.tracks[i].kind, kTrackAudio) << i;
  EXPECT_STREQ(g_project.tracks[4].name, "Audio 5");
}

// ---- per-record repairs ----

struct Repair {
  // Shown by SCOPED_TRACE when a check fails, since the line number alone would not tell which
  // case was running.
  const char* what;
  // The records alone; load_text adds the first line of the file.
  std::string lines;
  // Runs right after the load and looks at the global project. Some checks capture the track
  // pointer, so a plain function pointer would not do.
  std::function<void()> check;
};

// Each case is a load of its own, and a load replaces the whole project, so a case starts from
// defaults and may rely on them: 120 bpm, 4/4, five audio tracks and volume 800.
TEST_F(ProjectFileTest, DamagedRecordsAreRepairedOrIgnoredOneByOne) {
  write_wav(drawer + "/s.wav", 48000, 1, 1000);
  // The tracks lie inside the global project, so this pointer stays good through all the loads
  // below.
  const Track* t = g_project.tracks;
  const Repair cases[] = {
      {"bpm 0 gives 120", "bpm 0\n", [] { EXPECT_EQ(g_project.tempo_bpm, 120); }},
      {"bpm 500 is kept", "bpm 500\n", [] { EXPECT_EQ(g_project.tempo_bpm, 500); }},
      {"bpm with junk is ignored", "bpm 90x\n", [] { EXPECT_EQ(g_project.tempo_bpm, 120); }},
      {"sig 7 3 is ignored", "sig 7 3\n", [] { EXPECT_EQ(g_project.beats_per_bar * 100 + g_project.beat_unit, 404); }},
      {"sig 17 4 is ignored", "sig 17 4\n", [] { EXPECT_EQ(g_project.beats_per_bar, 4); }},
      {"sig 7 8 is taken", "sig 7 8\n", [] { EXPECT_EQ(g_project.beats_per_bar * 100 + g_project.beat_unit, 708); }},
      {"offset is clamped", "offset -9999999\n", [] { EXPECT_EQ(g_project.sync_offset_ms, -600000); }},
      {"ntracks 81 is ignored", "ntracks 81\n", [] { EXPECT_EQ(g_project.track_count, 5); }},
      {"ntracks 0 is taken", "ntracks 0\n", [] { EXPECT_EQ(g_project.track_count, 0); }},
      {"loop negative start clamps to 0", "loop 5 -7 99999999999\n",
       [] {
         // A flag is any nonzero number, so 5 becomes 1. The end, 99999999999, does not fit 32
         // bits and is held at the largest value instead of wrapping.
         EXPECT_EQ(g_transport.loop_on, 1);
         EXPECT_EQ(g_transport.loop_start, 0u);
         EXPECT_EQ(g_transport.loop_end, UINT32_MAX);
       }},
      {"track fields are clamped", "track 1 5000 -500 7 -1 1abcdef  My name\n",
       [t] {
         EXPECT_EQ(t[1].volume, 1000);
         EXPECT_EQ(t[1].pan, -100);
         EXPECT_EQ(t[1].mute, 1);
         EXPECT_EQ(t[1].solo, 1);
         // Just the low 24 bits of the colour are kept: 1abcdef becomes abcdef. The extra blank
         // before the name is dropped as well.
         EXPECT_EQ(t[1].colour, 0xabcdefu);
         EXPECT_STREQ(t[1].name, "My name");
       }},
      {"track name is cut to 31 characters", "track 0 800 0 0 0 f0f0f0 0123456789012345678901234567890123456789\n",
       [t] { EXPECT_STREQ(t[0].name, "0123456789012345678901234567890"); }},
      {"track with five fields is ignored", "track 1 100 0 0 0\n", [t] { EXPECT_EQ(t[1].volume, 800); }},
      {"track 80 is ignored", "track 80 100 0 0 0 ffffff x\n", [t] { EXPECT_EQ(t[79].volume, 800); }},
      {"trole role 0 and transpose 60", "tmidi 2 0 0\ntrole 2 0 60 5\n",
       [t] {
         EXPECT_EQ(t[2].role, 3);
         // Out of range means back to 0 here, not clamping to the nearest limit: 60 does not
         // become 48, the highest transposition the rich project uses.
         EXPECT_EQ(t[2].transpose, 0);
         EXPECT_EQ(t[2].rhythm_mute_mask, 5u);
       }},
      {"tpc program 200 becomes 0", "tmidi 2 17 1 my port\ntpc 2 200 128 -1\n",
       [t] {
         EXPECT_EQ(t[2].kind, kTrackMidi);
         // Channel 17 falls back to 1. The bank numbers of the next record differ: 128 is accepted
         // as it is, while -1 becomes 0.
         EXPECT_EQ(t[2].midi_channel, 1);
         EXPECT_EQ(t[2].record_arm, 1);
         EXPECT_STREQ(t[2].midi_port, "my port");
         EXPECT_EQ(t[2].program, 0);
         EXPECT_EQ(t[2].bank_msb, 128);
         EXPECT_EQ(t[2].bank_lsb, 0);
       }},
      {"tdmap masks and takes what is there", "tdmap 3 200 36\n",
       [t] {
         // 200 & 127 is 72. The record may be short; the entries it has are stored from the first
         // one on.
         EXPECT_EQ(t[3].drum_map[0], 200 & 0x7F);
         EXPECT_EQ(t[3].drum_map[1], 36);
       }},
      {"tmfx with too few numbers is ignored", "tmfx 2 1 2 3\n",
       [t] {
         MidiEffectSettings d;
         midi_effect_settings_defaults(&d);
         // The whole structure must equal the defaults: a record with too few numbers may not
         // leave the ones it did have behind.
         EXPECT_EQ(std::memcmp(&t[2].midi_effects, &d, sizeof d), 0);
       }},
      {"tve clamps parameters and fills the rest", "tve 1 0 1 2 1 3 -50 9999 5  Named preset\n",
       [t] {
         // The line reads as track 1, type 0, armed, preset 2, edited, three values, then the
         // values and the name. -50 and 9999 end at the limits of their parameters.
         EXPECT_EQ(t[1].kind, kTrackInstrument);
         EXPECT_EQ(t[1].patch.type, 0);
         EXPECT_EQ(t[1].record_arm, 1);
         EXPECT_EQ(t[1].patch.preset, 2);
         EXPECT_EQ(t[1].patch.edited, 1);
         EXPECT_EQ(t[1].patch.values[0], instrument_param_min(0, 0));
         EXPECT_EQ(t[1].patch.values[1], instrument_param_max(0, 1));
         // Starts at 3 because the line brought three values. The others get 64 when centred or
         // else 0, and are then clamped to the range of the parameter.
         for (int i = 3; i < instrument_param_count(0); ++i) {
           const int32_t fill = instrument_param_kind(0, i) == kParamCentred ? 64 : 0;
           EXPECT_EQ(t[1].patch.values[i], std::clamp(fill, instrument_param_min(0, i), instrument_param_max(0, i))) << i;
         }
         EXPECT_STREQ(t[1].patch.preset_name, "Named preset");
         EXPECT_NE(t[1].instrument_slot, nullptr);
       }},
      {"tve fills a missing centred Tuning with its middle, not 64", "tve 1 1 0 0 0 1 1 Short\n",
       [t] {
         EXPECT_EQ(t[1].patch.type, 1);
         EXPECT_EQ(t[1].patch.values[0], 1);
         EXPECT_EQ(t[1].patch.values[1], 0);  // Tuning -12..12: the middle is 0, not one octave up
       }},
      {"tve with n above 72 takes no values", "tve 1 3 0 0 1 80 9 9 9 name\n",
       [t] {
         EXPECT_EQ(t[1].patch.type, 3);
         EXPECT_EQ(t[1].patch.values[0], 64);  // the Bass drum Tune's middle
         EXPECT_EQ(t[1].patch.values[1], 0);
         // As no values are taken for a count of 80, the numbers that follow are read as the start
         // of the preset name.
         EXPECT_STREQ(t[1].patch.preset_name, "9 9 9 name");
       }},
      {"tve of an unknown type loads type 0 and keeps its preset", "tve 1 9 1 5 1 2 10 20 Odd\n",
       [t] {
         // The values expected are those a newly set patch has, so the 10 and 20 written for the
         // unknown type must not reach type 0.
         InstrumentPatch fresh{};
         instrument_type_set(&fresh, 0, 0);
         EXPECT_EQ(t[1].patch.type, 0);
         EXPECT_EQ(t[1].patch.preset, fresh.preset);  // not the 5 of the line
         EXPECT_EQ(std::memcmp(t[1].patch.values, fresh.values, sizeof fresh.values), 0);
         EXPECT_EQ(t[1].record_arm, 1);
         EXPECT_STREQ(t[1].patch.preset_name, "Odd");
       }},
      {"tve with five numbers is ignored", "tve 1 0 1 2 1\n", [t] { EXPECT_EQ(t[1].kind, kTrackAudio); }},
      {"tvi reads the old record", "tvi 0 1 3 1 10 20 30 Old one\n",
       [t] {
         EXPECT_EQ(t[0].kind, kTrackInstrument);
         EXPECT_EQ(t[0].patch.type, 0);
         EXPECT_EQ(t[0].patch.preset, 3);
         // This older record has neither a type nor a value count: the type is 0 and the numbers
         // run up to the first word of the name.
         EXPECT_EQ(t[0].patch.values[2], std::min(30, instrument_param_max(0, 2)));
         EXPECT_STREQ(t[0].patch.preset_name, "Old one");
       }},
      {"fx clamps through the descriptors", "fx 0 1 3 0 -99999 99999\n",
       [t] {
         EXPECT_EQ(t[0].inserts[1].type, kFxDelay);
         EXPECT_EQ(t[0].inserts[1].active, 0);
         EXPECT_EQ(t[0].inserts[1].params[0], effect_param_desc(kFxDelay, 0)->min);
         EXPECT_EQ(t[0].inserts[1].params[1], effect_param_desc(kFxDelay, 1)->max);
         // The line ends after two parameters, so the third keeps the default of its descriptor.
         EXPECT_EQ(t[0].inserts[1].params[2], effect_param_desc(kFxDelay, 2)->default_value);
         // The running state exists although the slot is switched off.
         EXPECT_NE(t[0].inserts[1].state, nullptr);
       }},
      {"fx of type 13 or slot 3 is ignored", "fx 0 0 13 1\nfx 0 3 1 1\n",
       [t] {
         for (const InsertSlot& s : t[0].inserts) EXPECT_EQ(s.type, kFxNone);
       }},
      {"alane reopens a lane and merges its points",
       "tauto 0 1 0\nalane 0 1000\nap 0 100\nap 480 200\nendalane\nalane 0 1000\nap 480 300\nap 960 5000\nendalane\n",
       [t] {
         ASSERT_EQ(t[0].lane_count, 1);
         EXPECT_EQ(t[0].lane_shown, 1);
         const AutomationLane& l = t[0].lanes[0];
         // The two blocks hold four points, two of them at tick 480. The later one replaces the
         // earlier, 200 by 300, which leaves three.
         ASSERT_EQ(l.count, 3);
         EXPECT_EQ(l.points[1].value, 300);
         EXPECT_EQ(l.points[2].value, 1000);  // a volume point stays on the fader
       }},
      {"lines inside a lane block are skipped", "alane 0 7\nbpm 90\nap 0 200\nendalane\nbpm 91\n",
       [t] {
         EXPECT_EQ(g_project.tempo_bpm, 91);
         // Target 7 is a controller, so 200 is held at 127, whereas a volume lane goes up to 1000.
         EXPECT_EQ(t[0].lanes[0].points[0].value, 127);
       }},
      {"a seventeenth lane is not opened",
       "alane 0 1\nendalane\nalane 0 2\nendalane\nalane 0 3\nendalane\nalane 0 4\nendalane\nalane 0 5\nendalane\n"
       "alane 0 6\nendalane\nalane 0 8\nendalane\nalane 0 9\nendalane\nalane 0 10\nendalane\nalane 0 11\nendalane\n"
       "alane 0 12\nendalane\nalane 0 13\nendalane\nalane 0 14\nendalane\nalane 0 15\nendalane\nalane 0 16\nendalane\n"
       "alane 0 17\nendalane\nalane 0 18\nap 0 1\nbpm 95\n",
       [t] {
         EXPECT_EQ(t[0].lane_count, 16);
         // A lane that is refused opens no block, so the bpm record is read although no endalane
         // came before it.
         EXPECT_EQ(g_project.tempo_bpm, 95);
       }},
      {"a MIDI clip on an audio track is dropped with its data", "mclip 0 0 0 100\nn 0 10 60 100\nendmclip\n",
       [] {
         for (const Clip& c : g_project.clip_table) EXPECT_EQ(c.in_use, 0);
       }},
      {"notes and controllers are clamped; a missing end swallows the rest",
       "tmidi 2 0 0\nmclip 2 0 0 0\nn 0 0 200 0\nc 5 200 9\nc 5 128 99999\nc 6 7 -4\nbpm 99\n",
       [] {
         const Clip& c = g_project.clip_table[0];
         ASSERT_EQ(c.in_use, 1);
         EXPECT_EQ(c.length, 1u);
         // One note and two events remain. The note 0 0 200 0 gets length 1, pitch 127 and
         // velocity 1; the event for controller 200 is dropped, while controller 128 is kept with
         // its value held at 16383.
         ASSERT_EQ(c.midi_data->note_count, 1);
         EXPECT_EQ(c.midi_data->notes[0].length, 1);
         EXPECT_EQ(c.midi_data->notes[0].pitch, 127);
         EXPECT_EQ(c.midi_data->notes[0].velocity, 1);
         ASSERT_EQ(c.midi_data->controller_count, 2);
         EXPECT_EQ(c.midi_data->controllers[0].value, 16383);
         EXPECT_EQ(c.midi_data->controllers[1].value, 0);
         // Without endmclip the bpm record still counts as part of the clip and is skipped, so the
         // default tempo stays.
         EXPECT_EQ(g_project.tempo_bpm, 120);
       }},
      {"notes outside a clip are ignored", "n 0 10 60 100\nc 0 7 1\nendmclip\nbpm 88\n",
       [] { EXPECT_EQ(g_project.tempo_bpm, 88); }},
      {"clips past the end of the sound are dropped or cut",
       "source 4 s.wav\nclip 4 0 0 1000 5\nclip 4 0 100 990 500\nclip 3 0 0 0 10\nclip 4 99 0 0 10\n",
       [] {
         // The number in a source record is a label for the clip records, not a place in the
         // table: sound 4 lands at index 0.
         ASSERT_EQ(g_project.sound_count, 1);
         EXPECT_STREQ(g_project.sound_table[0]->file_name, "s.wav");
         const Clip& c = g_project.clip_table[0];
         ASSERT_EQ(c.in_use, 1);
         // Of the four clips one survives. The first starts at frame 1000 of a 1000-frame sound,
         // the third names an unknown sound and the last an unknown track. The second is cut from
         // 500 frames to the 10 left after 990.
         EXPECT_EQ(c.content_offset, 990u);
         EXPECT_EQ(c.length, 10u);
         EXPECT_EQ(c.sound, g_project.sound_table[0]);
         for (int i = 1; i < lim::kMaxClips; ++i) EXPECT_EQ(g_project.clip_table[i].in_use, 0) << i;
       }},
      {"an audio clip on a MIDI track is dropped", "source 0 s.wav\ntmidi 1 0 0\nclip 0 1 0 0 10\n",
       [] {
         for (const Clip& c : g_project.clip_table) EXPECT_EQ(c.in_use, 0);
       }},
      {"a sound that fails to load is reported", "source 0 missing.wav\nclip 0 0 0 0 10\n",
       [] {
         EXPECT_EQ(g_project.sound_count, 0);
         EXPECT_TRUE(said("missing.wav : "));
       }},
      {"an over-long line is ignored whole",
       std::string("track 0 100 0 0 0 ffffff ") + std::string(3000, 'x') + "\nbpm 77\n",
       [t] {
         // Nothing of the long line is used, not even the fields that stood before the 2047th
         // character. Reading goes on at the next newline.
         EXPECT_EQ(t[0].volume, 800);
         EXPECT_EQ(g_project.tempo_bpm, 77);
       }},
  };
  for (const Repair& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each case, so that said() cannot be satisfied by a message of an earlier one.
    g_messages.clear();
    load_text(c.lines);
    c.check();
  }
}

TEST_F(ProjectFileTest, SourceNamesThatLeaveTheDrawerAreRefused) {
  write_wav(drawer + "/inside.wav", 48000, 1, 100);
  ASSERT_TRUE(dos::make_dir((drawer + "/sub").c_str()));
  // This sound and the one outside the drawer really exist, so a refusal must come from the name
  // and not from a file that cannot be found.
  write_wav(drawer + "/sub/deep.wav", 48000, 1, 100);
  write_wav("T:outside.wav", 48000, 1, 100);
  for (const char* name : {"../outside.wav", "/etc/passwd", "sub/deep.wav", "T:outside.wav", "..", "."}) {
    SCOPED_TRACE(name);
    g_messages.clear();
    load_text(std::string("source 0 ") + name + "\nclip 0 0 0 0 10\n");
    EXPECT_EQ(g_project.sound_count, 0);
    // The clip goes with its refused sound; one left behind would point at nothing.
    EXPECT_EQ(g_project.clip_table[0].in_use, 0);
    EXPECT_TRUE(said(std::string(name) + " : not a sound inside the project drawer"));
    EXPECT_EQ(project_source_name_ok(name), 0);
  }
  load_text("source 0 inside.wav\n");
  EXPECT_EQ(g_project.sound_count, 1);
  // Two dots inside a longer name are harmless to the path; it is the whole name ".." that is
  // refused.
  EXPECT_EQ(project_source_name_ok("take..2.wav"), 1);
}

// ---- failures ----

TEST_F(ProjectFileTest, AFailedSaveKeepsTheOldFileAndTheModifiedFlag) {
  build_rich(drawer);
  ASSERT_EQ(project_save(), 1);
  const std::string old = file_text(project_path());
  // Changed after the good save, so the file holds 97 and memory 150; the load at the end of the
  // test tells the two apart.
  g_project.tempo_bpm = 150;
  project_modified = 1;

  // Memory runs out while the text is built.
  exec::alloc_fail_after(0);
  EXPECT_EQ(project_save(), 0);
  // Switched back before anything else runs, or later allocations would fail as well.
  exec::alloc_fail_after(-1);
  EXPECT_STREQ(status_message(), "Cannot save");
  EXPECT_EQ(project_modified, 1);
  EXPECT_EQ(file_text(project_path()), old);

  // The drawer went away.
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "%s", (drawer + "/gone").c_str());
  // The failure above left the same message, so it is wiped to show that this save reports for
  // itself.
  status_set_message("");
  EXPECT_EQ(project_save(), 0);
  EXPECT_STREQ(status_message(), "Cannot save");
  EXPECT_EQ(project_modified, 1);
  // A save does not create a drawer that is missing.
  EXPECT_FALSE(dos::exists((drawer + "/gone").c_str()));

  // The file written in full cannot replace what holds the name.
  const std::string blocked = drawer + "/blocked";
  ASSERT_TRUE(dos::make_dir(blocked.c_str()));
  ASSERT_TRUE(dos::make_dir((blocked + "/Song.bvp").c_str()));
  // A file inside makes the directory non-empty, so the finished project file cannot be renamed
  // over it. This reaches the last step of a save, after all the text was written.
  write_wav(blocked + "/Song.bvp/keep.wav", 48000, 1, 10);
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "%s", blocked.c_str());
  EXPECT_EQ(project_save(), 0);
  EXPECT_EQ(project_modified, 1);
  std::vector<dos::DirEntry> left;
  ASSERT_TRUE(dos::scan_dir(blocked.c_str(), left));
  ASSERT_EQ(left.size(), 1u);  // no temporary file stays behind
  EXPECT_EQ(left[0].name, "Song.bvp");

  // The original drawer still loads the old project.
  ASSERT_EQ(project_load(project_path().c_str()), 1);
  // 97 comes from the file of the first save: none of the three failed saves touched it.
  EXPECT_EQ(g_project.tempo_bpm, 97);
}

TEST_F(ProjectFileTest, ASaveWithoutDrawerFails) {
  // An empty path stands for a project that has no drawer yet.
  g_project.drawer_path[0] = 0;
  project_modified = 1;
  EXPECT_EQ(project_save(), 0);
  EXPECT_STREQ(status_message(), "Cannot save");
  EXPECT_EQ(project_modified, 1);
}

TEST_F(ProjectFileTest, AFileThatCannotBeOpenedLeavesTheProject) {
  build_rich(drawer);
  project_modified = 1;
  // Taken before the attempt, because a load that cleared the project first and then failed to
  // open the file would show in this text.
  const std::string before = recorded();
  EXPECT_EQ(project_load((drawer + "/none.bvp").c_str()), 0);
  EXPECT_STREQ(status_message(), "Cannot open");
  EXPECT_EQ(recorded(), before);
  EXPECT_EQ(project_modified, 1);
}

TEST_F(ProjectFileTest, AFileThatIsNoProjectIsRefusedBeforeAnythingChanges) {
  build_rich(drawer);
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "%s", drawer.c_str());
  // Differs from all the file names below, so a load that took the name from the path before
  // checking the contents would be caught.
  std::snprintf(g_project.project_name, sizeof g_project.project_name, "%s", "Kept");
  project_modified = 1;
  const std::string before = recorded();
  std::string random(4096, '\0');
  // Multiplying by a fixed number scatters the bytes but gives the same ones in each run. The
  // first is 0, so the text cannot begin like a project file.
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);
  write_wav(drawer + "/sound.wav", 48000, 2, 100);
  // The cases go from plain text to near misses: almost.bvp has a first word that lacks its last
  // two letters, so a matching beginning must not be enough.
  struct Case { const char* name; std::string bytes; };
  const Case cases[] = {
      {"text.bvp", "Dear diary\nbpm 90\n"},
      {"random.bvp", random},
      {"empty.bvp", ""},
      {"almost.bvp", "RAZEDIRAZI 2\nbpm 90\n"},
      {"sound.wav", ""},  // written above
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = drawer + "/" + c.name;
    // The WAV file is already there; writing the empty bytes of its entry would destroy it.
    if (std::string(c.name) != "sound.wav") {
      ASSERT_TRUE(dos::write_file(path.c_str(), c.bytes.data(), static_cast<int64_t>(c.bytes.size())));
    }
    EXPECT_EQ(project_load(path.c_str()), 0);
    EXPECT_STREQ(status_message(), "Cannot open");
    EXPECT_EQ(recorded(), before);
    EXPECT_EQ(project_modified, 1);
    EXPECT_STREQ(g_project.drawer_path, drawer.c_str());
    EXPECT_STREQ(g_project.project_name, "Kept");
  }
}

TEST_F(ProjectFileTest, AnyVersionOfTheFirstLineOpensAndACarriageReturnIsAllowed) {
  // The word at the start of the line decides. The number after it may be another one or be
  // missing, and a carriage return before the newline does no harm.
  for (const char* header : {"RAZEDIRAZIRU 2\r\n", "RAZEDIRAZIRU 3\n", "RAZEDIRAZIRU\n"}) {
    SCOPED_TRACE(header);
    const std::string text = std::string(header) + "bpm 133\n";
    const std::string path = drawer + "/Other.bvp";
    ASSERT_TRUE(dos::write_file(path.c_str(), text.data(), static_cast<int64_t>(text.size())));
    ASSERT_EQ(project_load(path.c_str()), 1);
    EXPECT_EQ(g_project.tempo_bpm, 133);
  }
}

TEST_F(ProjectFileTest, SoundsPastTheMemoryLimitAreDroppedWithTheirClips) {
  write_wav(drawer + "/one.wav", 48000, 1, 10000);  // 20 KB decoded
  std::string text = "RAZEDIRAZIRU 2\nntracks 1\n";
  // Ten records naming one file count as ten sounds of 20000 bytes each, not as one shared sound.
  // Three take 60000 of the 70000 bytes allowed, and a fourth would need 80000.
  for (int i = 0; i < 10; ++i) text += "source " + std::to_string(i) + " one.wav\n";
  for (int i = 0; i < 10; ++i) text += "clip " + std::to_string(i) + " 0 " + std::to_string(i * 20000) + " 0 10000\n";
  const std::string path = drawer + "/Many.bvp";
  ASSERT_TRUE(dos::write_file(path.c_str(), text.data(), static_cast<int64_t>(text.size())));
  // Room for three copies and a little.
  setenv("QV_TEST_SOUND_MEMORY", "70000", 1);
  const int32_t ok = project_load(path.c_str());
  // Unset before the ASSERT, which leaves the test on failure; the limit would otherwise stay in
  // force for the tests that follow.
  unsetenv("QV_TEST_SOUND_MEMORY");
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(g_project.sound_count, 3);
  int32_t clips = 0;
  for (const Clip& c : g_project.clip_table) clips += c.in_use;
  // Clips 0 to 2 have their sounds; the other seven go with the sounds that were dropped.
  EXPECT_EQ(clips, 3);
  EXPECT_STREQ(status_message(), "Project opened: Many");
  // The sum holds for an import too.
  setenv("QV_TEST_SOUND_MEMORY", "70000", 1);
  // 60000 bytes are still held by the loaded project, so 20000 more exceed the limit.
  EXPECT_EQ(sound_import_file((drawer + "/one.wav").c_str()), 0);
  unsetenv("QV_TEST_SOUND_MEMORY");
  EXPECT_STREQ(status_message(), "one.wav : not enough memory");
  EXPECT_EQ(g_project.sound_count, 3);
}

// ---- sound copies ----

TEST_F(ProjectFileTest, NewSoundsAreCopiedIntoTheDrawerAs48kHz16BitWav) {
  const std::string elsewhere = drawer + "-import";
  ASSERT_TRUE(dos::make_dir(elsewhere.c_str()));
  // 4410 frames at 44100 Hz last a tenth of a second, which is 4800 frames at 48000 Hz. The mono
  // sound below has the same length and ends with the same count.
  write_wav(elsewhere + "/kick.aiff", 44100, 2, 4410);
  write_wav(elsewhere + "/a_b.wav", 22050, 1, 2205);
  write_wav(drawer + "/kick.wav", 48000, 1, 10);  // taken: the copy becomes kick-2.wav
  AudioSample* kick = add_sound(elsewhere + "/kick.aiff", "kick.aiff", 1);
  // A colon and a slash cannot stand in a file name inside the drawer, so the copy has underscores
  // in their place, while the dot in the middle stays.
  AudioSample* odd = add_sound(elsewhere + "/a_b.wav", "a:b/c.x.wav", 1);
  ASSERT_TRUE(kick && odd);
  new_audio_clip(0, kick, 0, 0, 100);
  new_audio_clip(1, odd, 0, 0, 100);

  ASSERT_EQ(project_save(), 1);
  EXPECT_STREQ(kick->file_name, "kick-2.wav");
  EXPECT_EQ(kick->not_copied, 0);
  EXPECT_STREQ(odd->file_name, "a_b_c.x.wav");
  EXPECT_NE(file_text(project_path()).find("source 0 kick-2.wav\n"), std::string::npos);

  // The check of the written format needs the soxi program; on a machine without it this part is
  // left out and the rest still runs.
  if (std::system("command -v soxi >/dev/null 2>&1") == 0) {
    for (const char* name : {"kick-2.wav", "a_b_c.x.wav"}) {
      // The shell does not know names such as T:, so the path has to be translated for the
      // command.
      const std::string host = dos::host_path((drawer + "/" + name).c_str());
      const std::string out = host + ".txt";
      // The three answers go into one file, rate, sample width and type in this order, with error
      // output included so that a failure shows in the comparison.
      ASSERT_EQ(std::system(("(soxi -r '" + host + "'; soxi -b '" + host + "'; soxi -t '" + host + "') > '" + out + "' 2>&1").c_str()), 0);
      EXPECT_EQ(file_text(out), "48000\n16\nwav\n") << name;
    }
  }

  // The copies load with the project.
  ASSERT_EQ(project_load(project_path().c_str()), 1);
  ASSERT_EQ(g_project.sound_count, 2);
  EXPECT_EQ(g_project.sound_table[0]->frames, 4800);
  EXPECT_EQ(g_project.sound_table[1]->frames, 4800);
  // Both sounds have the same length, so the clip's pointer is what shows that it got the second
  // sound and not the first.
  EXPECT_EQ(g_project.clip_table[1].sound, g_project.sound_table[1]);
}

TEST_F(ProjectFileTest, AFailedSoundCopyCancelsTheSave) {
  const std::string elsewhere = drawer + "-src";
  ASSERT_TRUE(dos::make_dir(elsewhere.c_str()));
  write_wav(elsewhere + "/one.wav", 48000, 1, 100);
  AudioSample* s = add_sound(elsewhere + "/one.wav", "one.wav", 1);
  // The drawer does not exist, so the copy cannot be written. Copies are made before the project
  // file, which is why the message speaks of the sound.
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "%s", (drawer + "/missing").c_str());
  project_modified = 1;
  EXPECT_EQ(project_save(), 0);
  EXPECT_STREQ(status_message(), "Cannot copy a sound: save cancelled");
  // The mark and the name stay as they were, so a later save will try the copy again.
  EXPECT_EQ(s->not_copied, 1);
  EXPECT_STREQ(s->file_name, "one.wav");
  EXPECT_EQ(project_modified, 1);
}

// ---- the project semaphore ----

// Whether another task could take the semaphore shared right now.
bool others_can_read() {
  bool got = false;
  // The attempt has to come from another thread, since the loading thread may itself hold the
  // semaphore and its own attempt would not show what others can do.
  std::thread other([&] {
    got = g_project.semaphore.attempt_shared();
    // Released by the thread that took it, and only when it did; otherwise the loader would be
    // kept waiting by this probe.
    if (got) g_project.semaphore.release();
  });
  // Waiting for the thread makes its write to got visible here before the value is read.
  other.join();
  return got;
}

std::vector<bool>* g_readable = nullptr;
// Runs inside the status call on the loading thread, so each entry tells whether others could read
// at the very moment of that message.
void note_readable(const char*) {
  if (g_readable) g_readable->push_back(others_can_read());
}

TEST_F(ProjectFileTest, LoadingHoldsTheSemaphoreExceptWhileReadingSounds) {
  std::vector<bool> readable;
  g_readable = &readable;
  status_set_display_hook(note_readable);  // in place of the fixture's
  // The effect's state cannot be had: its message comes while the tables are
  // written. The missing sound's message comes right after its read.
  const std::string text = "RAZEDIRAZIRU 2\nfx 0 0 1 1\nsource 0 nothing.wav\n";
  // Makes the effect's allocation fail, which forces a message at a point where the tables are
  // being written.
  exec::alloc_fail_after(0);
  const int32_t ok = project_load_image(project_path().c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
  exec::alloc_fail_after(-1);
  status_set_display_hook(nullptr);
  // The vector is a local of this test, so the pointer is cleared, and the hook removed, before an
  // ASSERT can leave the function.
  g_readable = nullptr;
  ASSERT_EQ(ok, 1);
  // "Not enough memory for the effect", "nothing.wav : ...", "Project opened: Song".
  ASSERT_EQ(readable.size(), 3u);
  EXPECT_FALSE(readable[0]);
  EXPECT_TRUE(readable[1]);
  EXPECT_TRUE(readable[2]);
  // Nothing may be left held once the load has returned.
  EXPECT_TRUE(others_can_read());
}

TEST_F(ProjectFileTest, LoadingClearsTheUndoStepsAndTellsTheInterface) {
  undo_push();
  undo_push();
  ASSERT_EQ(undo_count, 2);
  load_text("offset 40\n");
  EXPECT_EQ(undo_count, 0);
  EXPECT_EQ(redo_count, 0);
  EXPECT_EQ(g_project.sync_offset_ms, 40);
  // At least one call is asked for, not an exact number, as a load may refresh more than once.
  EXPECT_GE(ui.tempo_refreshes, 1);
  EXPECT_GE(ui.redraws, 1);
  EXPECT_EQ(std::string(window_title_current()), "Quorvane Studio - Song");
}

// Notes, events and points written latest first, with equal times and
// repeats, a lane opened inside a clip's block, a lane read twice, and a
// file that ends inside both blocks: the reader gives what adding each one
// by one gives.
TEST_F(ProjectFileTest, EventsInAnyOrderLoadAsAddedOneByOne) {
  // A fixed seed, so each run produces the same file and a failure can be repeated.
  std::mt19937 rng(12);
  // The expected stores are filled through the ordinary adding functions while the same events go
  // into the text, so the reader is measured against those functions and not against a list
  // written by hand.
  MidiClipData* want = midi_clip_data_create();
  MidiClipData* want_open = midi_clip_data_create();
  AutomationLane want_cc{};
  AutomationLane want_volume{};
  AutomationLane want_pan{};
  std::ostringstream o;
  // Both tracks are made MIDI first, because a MIDI clip on an audio track would be dropped.
  o << "ntracks 2\ntmidi 0 0 0\ntmidi 1 0 0\nmclip 0 0 0 1000\n";
  const auto notes = [&](MidiClipData* d, int count) {
    for (int i = count; i > 0; --i) {
      // Three notes share each start and the starts fall: i = 5, 4 and 3 give 10, then 2 and 1
      // give 0. Velocity begins at 1, so the reader has nothing to clamp.
      const int32_t start = i / 3 * 10, pitch = static_cast<int32_t>(rng() % 128), vel = 1 + static_cast<int32_t>(rng() % 127);
      o << "n " << start << " 5 " << pitch << " " << vel << "\n";
      midi_clip_data_add_note(d, start, 5, pitch, vel);
    }
  };
  const auto events = [&](MidiClipData* d, int count) {
    for (int i = count; i > 0; --i) {
      // Four events share a tick but there are just three controllers, so a full group must repeat
      // one and the handling of repeats is tested for certain.
      const int32_t tick = i / 4 * 10, cc = static_cast<int32_t>(rng() % 3), value = static_cast<int32_t>(rng() % 128);
      o << "c " << tick << " " << cc << " " << value << "\n";
      midi_clip_data_set_controller(d, cc, tick, value);
    }
  };
  const auto points = [&](AutomationLane* lane, int count) {
    for (int i = count; i > 0; --i) {
      // Two points fall on a tick, so the later replaces the earlier. Values of 0 to 99 fit all
      // three targets used here, so clamping cannot make the two sides differ.
      const int32_t tick = i / 2 * 10, value = static_cast<int32_t>(rng() % 100);
      o << "ap " << tick << " " << value << "\n";
      automation_set_point(lane, tick, value);
    }
  };
  notes(want, 3000);
  events(want, 2000);
  // This lane opens while the clip's block is still open. The notes written after its endalane
  // must go on into the same clip.
  o << "alane 0 7\n";
  points(&want_cc, 500);
  o << "endalane\n";
  notes(want, 200);
  o << "endmclip\n";
  o << "tauto 0 1 0\nalane 0 1000\n";
  points(&want_volume, 300);
  // The same target again: its points have to join the lane already there, including those at
  // ticks it holds.
  o << "endalane\nalane 0 1000\n";
  points(&want_volume, 300);
  o << "endalane\nmclip 1 0 0 1000\n";
  notes(want_open, 100);
  events(want_open, 100);
  // The text ends with this lane and the clip around it both open, so the reader has to finish
  // them at the end of the input.
  o << "alane 1 1001\n";
  points(&want_pan, 100);
  load_text(o.str());

  const auto same_clip = [](const MidiClipData* got, const MidiClipData* w) {
    ASSERT_NE(got, nullptr);
    // Counts come first, because the loops below use them to index both arrays. An ASSERT in here
    // leaves the lambda and not the test.
    ASSERT_EQ(got->note_count, w->note_count);
    ASSERT_EQ(got->controller_count, w->controller_count);
    for (int32_t i = 0; i < w->note_count; ++i) {
      // Compared place by place, so notes with equal starts must also stand in the same order as
      // when added one by one.
      ASSERT_EQ(got->notes[i].start, w->notes[i].start) << i;
      ASSERT_EQ(got->notes[i].pitch, w->notes[i].pitch) << i;
      ASSERT_EQ(got->notes[i].velocity, w->notes[i].velocity) << i;
    }
    for (int32_t i = 0; i < w->controller_count; ++i) {
      ASSERT_EQ(got->controllers[i].tick, w->controllers[i].tick) << i;
      ASSERT_EQ(got->controllers[i].controller, w->controllers[i].controller) << i;
      ASSERT_EQ(got->controllers[i].value, w->controllers[i].value) << i;
    }
  };
  const auto same_lane = [](const AutomationLane& got, const AutomationLane& w) {
    ASSERT_EQ(got.count, w.count);
    for (int32_t i = 0; i < w.count; ++i) {
      ASSERT_EQ(got.points[i].tick, w.points[i].tick) << i;
      ASSERT_EQ(got.points[i].value, w.points[i].value) << i;
    }
  };
  ASSERT_TRUE(g_project.clip_table[0].in_use && g_project.clip_table[1].in_use);
  same_clip(g_project.clip_table[0].midi_data, want);
  same_clip(g_project.clip_table[1].midi_data, want_open);
  const Track& t0 = g_project.tracks[0];
  // Two lanes and not three: the second block for target 1000 opened no new one.
  ASSERT_EQ(t0.lane_count, 2);
  EXPECT_EQ(t0.lanes[0].target, 7);
  same_lane(t0.lanes[0], want_cc);
  EXPECT_EQ(t0.lanes[1].target, 1000);
  same_lane(t0.lanes[1], want_volume);
  ASSERT_EQ(g_project.tracks[1].lane_count, 1);
  same_lane(g_project.tracks[1].lanes[0], want_pan);
  // The expected stores belong to the test and are freed here. The loaded ones belong to the
  // project, which TearDown clears.
  midi_clip_data_free(want);
  midi_clip_data_free(want_open);
  automation_clear(&want_cc);
  automation_clear(&want_volume);
  automation_clear(&want_pan);
}

}  // namespace
