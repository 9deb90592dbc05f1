// Instrument types on a project track: each keeps its type, name and role;
// the Zevo Zivu plays its step pattern and the drum machines their hits and
// the track's rhythm pattern, the same for any block size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/instrument_render.h"
#include "instruments/zevo/acid_step.h"
#include "instruments/instrument.h"
#include "project/project.h"
#include "project/track_slots.h"

namespace {

// The loops below also call TearDown by hand between rounds. It therefore clears the slot pointer
// after freeing it, so that the framework's own call at the end does not free the same slot twice.
class TrackTypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project_state_zero();
    g_project.tempo_bpm = lim::kDefaultTempo;
  }
  void TearDown() override {
    instrument_slot_free(g_project.tracks[0].instrument_slot);
    g_project.tracks[0].instrument_slot = nullptr;
    next_instrument_type = 0;
  }
  Track& make(int32_t type, int32_t role) {
    // Must be set before track_init, which gives the new track this type.
    next_instrument_type = type;
    track_init(&g_project.tracks[0], kTrackInstrument, 1, role);
    return g_project.tracks[0];
  }
  // Peak of |sample| over `blocks` live blocks, both channels checked equal.
  int32_t render_peak(int32_t blocks) {
    constexpr int32_t kN = 512;
    int32_t peak = 0;
    for (int32_t b = 0; b < blocks; ++b) {
      std::vector<int32_t> l(kN), r(kN);
      instrument_track_render(0, 0, kN, l.data(), r.data(), 1);
      for (int32_t k = 0; k < kN; ++k) {
        EXPECT_EQ(l[k], r[k]);
        peak = std::max(peak, l[k] < 0 ? -l[k] : l[k]);
      }
    }
    return peak;
  }
};

TEST_F(TrackTypeTest, TracksKeepTheirTypeNameAndRole) {
  EXPECT_STREQ(make(3, 2).name, "Drums 1");
  EXPECT_EQ(g_project.tracks[0].patch.type, 3);
  EXPECT_STREQ(make(4, 2).name, "Drums 1");
  EXPECT_STREQ(make(1, 2).name, "Acid 1");
  EXPECT_STREQ(make(2, 2).name, "Synth 1");
  EXPECT_EQ(g_project.tracks[0].patch.type, 2);
  // Type 7 is not kept but becomes 0. Types 0 and 2 share the name Synth, so only patch.type tells
  // them apart.
  EXPECT_STREQ(make(7, 2).name, "Synth 1");
  EXPECT_EQ(g_project.tracks[0].patch.type, 0);
  EXPECT_STREQ(g_project.tracks[0].patch.preset_name, "CSaw Bass Warm");
}

TEST_F(TrackTypeTest, RhythmHitsEndWithoutNoteOffsAndControllersStopThem) {
  for (int32_t type : {3, 4}) {
    SCOPED_TRACE(type);
    Track& t = make(type, 1);
    EXPECT_STREQ(t.patch.preset_name, "Classic");
    instrument_event_queue(&t, 0x99, 36, 110);
    EXPECT_GT(render_peak(8), 100);
    // 2000 blocks of 512 frames are about 21 s at 48 kHz, time for the hit to die away with no
    // note-off sent.
    render_peak(2000);
    EXPECT_EQ(instrument_slot_is_active(t.instrument_slot), 0);
    for (int32_t cc : {120, 123}) {
      instrument_event_queue(&t, 0x99, 36, 110);
      render_peak(1);
      // The hit came on channel nibble 9 and the controller goes out on nibble 0, so the stop has
      // to reach across channels. One block of 512 frames must be enough to end the voice.
      instrument_event_queue(&t, 0xB0, cc, 0);
      render_peak(1);
      EXPECT_EQ(instrument_slot_is_active(t.instrument_slot), 0);
    }
    TearDown();
  }
}

// The whole output of track 0 over `frames` from `from`, rendered in blocks.
std::vector<int32_t> track_audio(uint32_t from, int32_t frames, int32_t block) {
  // The left channel is collected whole, while r is scratch for one block and is reused by each
  // call.
  std::vector<int32_t> out(static_cast<size_t>(frames)), r(static_cast<size_t>(block));
  for (int32_t done = 0; done < frames; done += block) {
    // The last block may be short: 144000 frames in blocks of 4096 leave 640.
    const int32_t n = std::min(block, frames - done);
    instrument_track_render(0, from + static_cast<uint32_t>(done), n, out.data() + done, r.data(), 0);
  }
  return out;
}

// The first size, one frame per call, makes the reference that the others are compared with.
constexpr int32_t kBlockSizes[] = {1, 23, 24, 25, 4096, 8192};

TEST_F(TrackTypeTest, ZevoTrackPlaysItsStepPatternTheSameForEveryBlockPartition) {
  // A beat at 140 BPM is 20571.43 frames, not a whole number, so step times rounded per block
  // would show up as a difference.
  g_project.tempo_bpm = 140;
  std::vector<int32_t> reference;
  for (int32_t block : kBlockSizes) {
    Track& t = make(1, 2);
    EXPECT_STREQ(t.patch.preset_name, "Silver Box");
    EXPECT_EQ(t.patch.values[kAcidLengthValue], 16);  // a new track holds the library's first pattern
    instrument_slot_set_pattern_play(t.instrument_slot, 1);
    const std::vector<int32_t> audio = track_audio(5000, 3 * 48000, block);
    if (reference.empty()) {
      reference = audio;
      // Without this check, silence in every round would pass as equal.
      EXPECT_GT(*std::max_element(reference.begin(), reference.end()), 1000);
    } else {
      EXPECT_TRUE(audio == reference) << "block " << block;
    }
    // Each round needs a newly built instrument, since voices or phases left from the last one
    // would change the samples. That is also why pattern play is switched on again inside the
    // loop.
    TearDown();
  }
}

TEST_F(TrackTypeTest, RhythmTrackSoundsTheSameForEveryBlockPartition) {
  g_project.tempo_bpm = 133;
  std::vector<int32_t> reference;
  for (int32_t block : kBlockSizes) {
    Track& t = make(3, 1);
    // No event is queued in this test, so whatever sounds comes from the rhythm pattern chosen
    // here.
    t.live_rhythm_pattern = 0;
    const std::vector<int32_t> audio = track_audio(777, 4 * 48000, block);
    if (reference.empty()) {
      reference = audio;
      EXPECT_GT(*std::max_element(reference.begin(), reference.end()), 1000);
    } else {
      EXPECT_TRUE(audio == reference) << "block " << block;
    }
    TearDown();
  }
}

}  // namespace
