// The Dore 64 through the instrument track render: the same audio, bit for
// bit, for every partition of a span into blocks, in mono (arpeggio, glide)
// and poly, with clip notes landing inside blocks and across player frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/instrument_render.h"
#include "instruments/instrument.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/track_slots.h"

namespace {

constexpr int32_t kDoreType = 2;
constexpr int32_t kBlockSizes[] = {1, 23, 24, 25, 4096, 8192};
// That is 41737 frames: block 4096 gives ten full blocks and a rest of 777, block 24 gives 1739
// and a rest of 1.
constexpr int32_t kSpan = 5 * 8192 + 777;  // several of the largest blocks and a rest

class DoreRenderTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    project_state_zero();
    g_project.tempo_bpm = 133;  // frames per tick is not a whole number
    // The type reaches track_init through this global, so it is set just before the call and put
    // back to 0 afterwards.
    next_instrument_type = kDoreType;
    track_init(&g_project.tracks[0], kTrackInstrument, 1, 3);
    g_project.track_count = 1;
    next_instrument_type = 0;
  }
  void TearDown() override {
    // Each entry is cleared once its data is freed, so the next test finds no stale pointer in the
    // global table.
    for (Clip& c : g_project.clip_table) {
      midi_clip_data_free(c.midi_data);
      c = Clip{};
    }
    instrument_slot_free(g_project.tracks[0].instrument_slot);
    g_project.tracks[0].instrument_slot = nullptr;
  }
  MidiClipData* add_clip(uint32_t start, uint32_t length) {
    Clip& c = g_project.clip_table[0];
    c.in_use = 1;
    c.track = 0;
    c.kind = kClipMidi;
    c.timeline_start = start;
    c.length = length;
    c.midi_data = midi_clip_data_create();
    return c.midi_data;
  }
  // Renders kSpan frames in steps of block and returns the left channel; the last step is
  // shortened, so the length is the same for every block size.
  std::vector<int32_t> render_all(int32_t block) {
    std::vector<int32_t> out, l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
    for (int32_t done = 0; done < kSpan;) {
      const int32_t n = std::min(block, kSpan - done);
      // Both buffers start silent, so nothing from the previous block can leak into this one.
      std::fill(l.begin(), l.end(), 0);
      std::fill(r.begin(), r.end(), 0);
      instrument_track_render(0, static_cast<uint32_t>(done), n, l.data(), r.data(), 0);
      out.insert(out.end(), l.begin(), l.begin() + n);
      done += n;
    }
    return out;
  }
};

TEST_P(DoreRenderTest, SameAudioForEveryBlockSize) {
  Track& t = g_project.tracks[0];
  // Stays -1 when no preset has the requested name, which stops the test below.
  int32_t preset = -1;
  for (int32_t i = 0; i < instrument_preset_count(kDoreType); ++i)
    if (std::strcmp(instrument_preset_name(kDoreType, i), GetParam()) == 0) preset = i;
  ASSERT_GE(preset, 0);
  instrument_preset_load(&t.patch, preset);
  ASSERT_EQ(t.patch.type, kDoreType);
  MidiClipData* d = add_clip(500, 40000);
  // The values vary with the tick: tick 95 gives 75, 71 and 115.
  for (int32_t tick : {0, 7, 8, 30, 95, 96, 150}) midi_clip_data_add_note(d, tick, 40 + tick % 60, 48 + tick % 24, 70 + tick % 50);
  // Three staggered notes that overlap, starting at 200, 201 and 203.
  midi_clip_data_add_note(d, 200, 300, 60, 100);
  midi_clip_data_add_note(d, 201, 300, 64, 100);
  midi_clip_data_add_note(d, 203, 300, 67, 100);
  std::vector<int32_t> reference;
  for (int32_t block : kBlockSizes) {
    // State left in the old slot by the previous pass would otherwise change the audio and spoil
    // the comparison.
    instrument_slot_free(t.instrument_slot);
    t.instrument_slot = instrument_slot_alloc();  // a fresh instance each pass
    const std::vector<int32_t> audio = render_all(block);
    // The first pass, with block size 1, becomes the reference for the others.
    if (reference.empty()) {
      reference = audio;
      int32_t peak = 0;
      for (int32_t s : audio) peak = std::max(peak, s < 0 ? -s : s);
      // Silence would match itself at every block size, so the reference must be audible.
      EXPECT_GT(peak, 1000);
    } else {
      ASSERT_EQ(audio.size(), reference.size());
      EXPECT_TRUE(audio == reference) << "block " << block;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Presets, DoreRenderTest,
                         ::testing::Values("Pulse Lead", "Classic Chord Arp", "Gliding Lead", "Poly Chords",
                                           "Sync Lead", "Filter Bass"));

}  // namespace
