// Probe instruments for the host and render tests, and a fixture that puts
// one instrument track into the project. Tests only (one test thread renders;
// producer threads only queue).
//
// A probe records every message it receives with the absolute frame at which
// it arrived (frames it has rendered since its instance was built), the
// longest run it was asked to render, and adds its id to every sample.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/instrument_render.h"
#include "instruments/fake_instrument_registry.h"
#include "instruments/instrument.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/track_slots.h"

struct ProbeEvent {
  int32_t probe;   // id of the probe that received it
  uint64_t frame;  // frames that probe had rendered when it arrived
  uint32_t message;
  bool operator==(const ProbeEvent&) const = default;
};

struct ProbeLog {
  std::vector<ProbeEvent> events;
  int32_t max_run = 0;
  int32_t min_run = 1 << 30;
  int32_t resets = 0;
  int32_t inits = 0;
};
extern ProbeLog g_probe_log;

inline constexpr int32_t kProbeSynthId = 11;
inline constexpr int32_t kProbeDrumId = 12;
inline constexpr int32_t kProbeOtherId = 13;
// A controller that makes a probe store its value as the patch's type, as
// the main task could at any moment of a block.
inline constexpr uint32_t kProbeTypeStoreCc = 85;

extern const InstrumentDesc kProbeSynthDesc;  // melodic
extern const InstrumentDesc kProbeDrumDesc;   // a drum kit
extern const InstrumentDesc kProbeOtherDesc;  // melodic, another id

// Track 0 is an instrument track of a chosen type; every registry entry is a
// probe: 0 and 2 the synth, 1 the other melodic probe (so the step
// sequencer's type is a probe too), 3 and 4 the drum probe.
class InstrumentTrackTest : public ::testing::Test {
 protected:
  static constexpr int32_t kTempo = 120;

  InstrumentTrackTest()
      : registry_(&kProbeSynthDesc, &kProbeOtherDesc, &kProbeSynthDesc, &kProbeDrumDesc,
                  &kProbeDrumDesc) {}

  void SetUp() override {
    project_state_zero();
    g_project.tempo_bpm = kTempo;
    g_probe_log = ProbeLog{};
  }
  void TearDown() override {
    for (Clip& c : g_project.clip_table) {
      midi_clip_data_free(c.midi_data);
      c = Clip{};
    }
    for (Track& t : g_project.tracks) {
      instrument_slot_free(t.instrument_slot);
      t.instrument_slot = nullptr;
    }
    next_instrument_type = 0;
  }

  Track& make_track(int32_t type, int32_t role = 3) {
    next_instrument_type = type;
    track_init(&g_project.tracks[0], kTrackInstrument, 1, role);
    g_project.track_count = 1;
    return g_project.tracks[0];
  }

  // A MIDI clip on track 0; returns its data for notes.
  MidiClipData* add_clip(uint32_t start, uint32_t length, uint32_t content_offset = 0,
                         int32_t take_group = 0, int32_t active_take = 0) {
    for (Clip& c : g_project.clip_table) {
      if (c.in_use) continue;
      c.in_use = 1;
      c.track = 0;
      c.kind = kClipMidi;
      c.timeline_start = start;
      c.length = length;
      c.content_offset = content_offset;
      c.take_group = take_group;
      c.active_take = active_take;
      c.midi_data = midi_clip_data_create();
      return c.midi_data;
    }
    return nullptr;
  }

  // Renders [from, from + total) in blocks of `block` frames; checks that
  // both channels carry the mono sound.
  void render(uint32_t from, int32_t total, int32_t block, int32_t live_only = 0) {
    std::vector<int32_t> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
    for (int32_t done = 0; done < total;) {
      const int32_t n = total - done < block ? total - done : block;
      std::fill(l.begin(), l.end(), 0);
      std::fill(r.begin(), r.end(), 0);
      instrument_track_render(0, from + static_cast<uint32_t>(done), n, l.data(), r.data(), live_only);
      for (int32_t k = 0; k < n; ++k) ASSERT_EQ(l[k], r[k]);
      done += n;
    }
  }

  void queue(uint32_t status, uint32_t d1, uint32_t d2) {
    instrument_event_queue(&g_project.tracks[0], static_cast<int32_t>(status),
                           static_cast<int32_t>(d1), static_cast<int32_t>(d2));
  }

  static uint32_t on(uint32_t note, uint32_t vel) { return instrument_midi_word(kMidiNoteOn, note, vel); }
  static uint32_t off(uint32_t note) { return instrument_midi_word(kMidiNoteOff, note, 0); }
  static uint32_t cc(uint32_t c, uint32_t v) { return instrument_midi_word(kMidiControl, c, v); }

 private:
  ProbeRegistry registry_;
};
