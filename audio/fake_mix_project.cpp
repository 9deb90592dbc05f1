// The test project of fake_mix_project.h.
#include "audio/fake_mix_project.h"

#include <cstring>

#include "audio/mixer.h"
#include "audio/renderers.h"
#include "audio/test_switches.h"
#include "core/live_settings.h"
#include "core/transport.h"
#include "effects/effect_catalogue.h"
#include "instruments/instrument.h"
#include "project/automation_lane.h"
#include "project/track_slots.h"

// Builds a small project directly in the global state and renders it through the mixer. SetUp
// clears what an earlier test may have left, the add functions fill the next free table entries,
// and block or partitioned returns interleaved stereo output. Clips only point at sounds, which
// the fixture owns, while MIDI data, lanes, effects and instruments hang off the project and are
// freed by TearDown.
void MixProject::SetUp() {
  project_state_zero();
  g_project.tempo_bpm = 120;
  g_project.beats_per_bar = 4;
  g_project.beat_unit = 4;
  g_transport = Transport{};
  test_switches = TestSwitches{};
  live_only = 0;
  g_live.met_audio = 0;
  next_instrument_type = 0;
  mixer_reset();
}

void MixProject::TearDown() {
  for (Clip& c : g_project.clip_table) {
    midi_clip_data_free(c.midi_data);
    c = Clip{};
  }
  for (Track& t : g_project.tracks) {
    // Whatever the tracks own is released while the project still points to it; the project is
    // zeroed only afterwards.
    for (AutomationLane& l : t.lanes) automation_clear(&l);
    for (InsertSlot& s : t.inserts) {
      effect_state_free(s.state);
      s = InsertSlot{};
    }
    instrument_slot_free(t.instrument_slot);
    t.instrument_slot = nullptr;
  }
  project_state_zero();
  g_transport = Transport{};
  test_switches = TestSwitches{};
  live_only = 0;
}

int32_t MixProject::add_track(int32_t kind, int32_t volume, int32_t pan) {
  const int32_t i = g_project.track_count;
  track_init(&g_project.tracks[i], kind, i + 1, kind == kTrackAudio ? 0 : 3);
  g_project.tracks[i].volume = volume;
  g_project.tracks[i].pan = pan;
  g_project.track_count = i + 1;
  return i;
}

AudioSample* MixProject::sound(const std::vector<int16_t>& samples, int32_t channels) {
  // A deque keeps its elements in place as it grows, so the data and sound pointers handed out
  // earlier stay valid.
  std::vector<int16_t>& d = data_.emplace_back(samples);
  d.push_back(0);  // the two guard samples every sound carries
  d.push_back(0);
  AudioSample& s = sounds_.emplace_back();
  std::memset(static_cast<void*>(&s), 0, sizeof s);
  // Taken after the guard samples are pushed, since a push may move the buffer.
  s.data = d.data();
  s.channels = channels;
  // Counted from the input, without the guards: 8 samples in 2 channels are 4 frames.
  s.frames = static_cast<int32_t>(samples.size() / static_cast<size_t>(channels));
  return &s;
}

AudioSample* MixProject::frame_ramp(int32_t frames) {
  std::vector<int16_t> v(static_cast<size_t>(frames) * 2);
  for (int32_t f = 0; f < frames; ++f) {
    // Fifteen bits a side keep both values from going negative. Frame 40000 becomes (7232, 1), and
    // ramp_frame gives 7232 + 32768 = 40000.
    v[2 * f] = static_cast<int16_t>(f & 0x7FFF);
    v[2 * f + 1] = static_cast<int16_t>((f >> 15) & 0x7FFF);
  }
  return sound(v, 2);
}

AudioSample* MixProject::noise(int32_t frames, uint32_t seed, int32_t amplitude) {
  std::vector<int16_t> v(static_cast<size_t>(frames) * 2);
  for (int16_t& x : v) {
    seed = seed * 1664525u + 1013904223u;
    // The upper 16 bits are centred on zero and scaled: amplitude 1000 gives values from -1000 to
    // 999. An amplitude up to 32768 fits the sample.
    x = static_cast<int16_t>((static_cast<int64_t>(seed >> 16) - 32768) * amplitude / 32768);
  }
  return sound(v, 2);
}

// Takes the first free entry and returns its index, or -1 when the table is full.
int32_t MixProject::add_clip(int32_t track, AudioSample* s, uint32_t start, uint32_t length, uint32_t offset) {
  for (int32_t i = 0; i < lim::kMaxClips; ++i) {
    Clip& c = g_project.clip_table[i];
    if (c.in_use) continue;
    c = Clip{};
    c.in_use = 1;
    c.track = track;
    c.kind = kClipAudio;
    c.sound = s;
    c.timeline_start = start;
    c.length = length;
    c.content_offset = offset;
    return i;
  }
  return -1;
}

// The returned data belongs to the clip, so the caller must not free it; null means the table is
// full.
MidiClipData* MixProject::add_midi_clip(int32_t track, uint32_t start, uint32_t length) {
  for (Clip& c : g_project.clip_table) {
    if (c.in_use) continue;
    c = Clip{};
    c.in_use = 1;
    c.track = track;
    c.kind = kClipMidi;
    c.timeline_start = start;
    c.length = length;
    c.midi_data = midi_clip_data_create();
    return c.midi_data;
  }
  return nullptr;
}

void MixProject::add_lane(int32_t track, int32_t target, std::initializer_list<std::pair<int32_t, int32_t>> points) {
  Track& t = g_project.tracks[track];
  // Each call opens a new lane, even for a target the track already has.
  AutomationLane& lane = t.lanes[t.lane_count++];
  lane.target = target;
  for (auto [tick, value] : points) automation_set_point(&lane, tick, value);
}

void MixProject::set_insert(int32_t track, int32_t slot, int32_t type,
                            std::initializer_list<std::pair<int32_t, int32_t>> params) {
  Track& t = g_project.tracks[track];
  // A failed ASSERT leaves only this function: the parameters are skipped and the calling test
  // runs on.
  ASSERT_EQ(insert_fx_set_type(&t, slot, type), 1);
  for (auto [i, v] : params) insert_slot_set_param(&t.inserts[slot], i, v);
}

std::vector<int16_t> MixProject::block(uint32_t start, uint32_t n, uint32_t flags) {
  std::vector<int16_t> out(size_t{n} * 2, 0x5555);  // junk: every sample must be written
  mixer_render_block(start, out.data(), n, flags);
  return out;
}

std::vector<int16_t> MixProject::partitioned(uint32_t start, uint32_t total, const std::vector<uint32_t>& sizes,
                                             uint32_t flags) {
  std::vector<int16_t> out(size_t{total} * 2, 0x5555);
  size_t k = 0;
  for (uint32_t done = 0; done < total;) {
    // Sizes must hold at least one value above zero, or the loop cannot advance. With total 1000
    // and sizes 256 and 100 the calls are 256, 100, 256, 100, 256 and a last one cut to 32.
    uint32_t n = sizes[k++ % sizes.size()];
    if (n > total - done) n = total - done;
    mixer_render_block(start + done, out.data() + 2 * size_t{done}, n, flags);
    done += n;
  }
  return out;
}
