// Tests: a project built in place for the mixer, the renderers and the
// mix-down: tracks, sounds, audio and MIDI clips, lanes and inserts, torn
// down again after each test. One test thread renders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <utility>
#include <vector>

#include "project/midi_clip.h"
#include "project/project.h"

class MixProject : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new track at the end; returns its index.
  int32_t add_track(int32_t kind, int32_t volume = 800, int32_t pan = 0);
  // A sound of interleaved samples (channels 1 or 2), owned by the fixture.
  AudioSample* sound(const std::vector<int16_t>& samples, int32_t channels);
  // Stereo sound whose frame f holds (f & 0x7FFF, (f >> 15) & 0x7FFF): the
  // output names the source frame it came from.
  AudioSample* frame_ramp(int32_t frames);
  // Stereo noise, reproducible from the seed.
  AudioSample* noise(int32_t frames, uint32_t seed, int32_t amplitude);
  int32_t add_clip(int32_t track, AudioSample* s, uint32_t start, uint32_t length, uint32_t offset = 0);
  MidiClipData* add_midi_clip(int32_t track, uint32_t start, uint32_t length);
  void add_lane(int32_t track, int32_t target, std::initializer_list<std::pair<int32_t, int32_t>> points);
  void set_insert(int32_t track, int32_t slot, int32_t type,
                  std::initializer_list<std::pair<int32_t, int32_t>> params = {});

  // One mixer call.
  std::vector<int16_t> block(uint32_t start, uint32_t n, uint32_t flags);
  // [start, start + total) in mixer calls of the given sizes, cycled.
  std::vector<int16_t> partitioned(uint32_t start, uint32_t total, const std::vector<uint32_t>& sizes,
                                   uint32_t flags);

 private:
  std::deque<AudioSample> sounds_;
  std::deque<std::vector<int16_t>> data_;
};

// Frame f of a frame ramp, as decoded from an output pair.
inline int64_t ramp_frame(int16_t left, int16_t right) { return int64_t{left} | int64_t{right} << 15; }
