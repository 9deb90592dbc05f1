// Probe instruments: they record what reaches them (see the header).
#include "audio/fake_instrument_probe.h"

#include "core/shared_word.h"

// Instruments that make the host's behaviour visible: events, run lengths, inits and resets all go
// into this one log, and the sound is just the probe's id. The log has no lock, so one thread at a
// time may render. The fixture replaces it with a fresh one before each test.
ProbeLog g_probe_log;

namespace {

// The host zeroes this memory before init, which therefore sets only the id.
struct ProbeInstance {
  uint64_t frames;
  int32_t id;
  int32_t held;  // notes on minus notes off, never below 0
};

template <int32_t Id>
void probe_init(void* inst) {
  static_cast<ProbeInstance*>(inst)->id = Id;
  ++g_probe_log.inits;
}

// Leaves frames alone, so event times keep counting from the build of the instance.
void probe_reset(void* inst) {
  static_cast<ProbeInstance*>(inst)->held = 0;
  ++g_probe_log.resets;
}

int32_t probe_is_sounding(const void* inst) { return static_cast<const ProbeInstance*>(inst)->held > 0; }

void probe_midi(void* inst, InstrumentPatch* patch, uint32_t m) {
  auto* p = static_cast<ProbeInstance*>(inst);
  // The host renders up to an event before delivering it: at offset 40 in a new instance's first
  // block, frame is 40.
  g_probe_log.events.push_back({p->id, p->frames, m});
  // The low status nibble, the channel, is dropped: 0x913C64 gives status 0x90, d1 60 and d2 100.
  const uint32_t status = (m >> 16) & 0xF0;
  const uint32_t d1 = (m >> 8) & 0x7F;
  const uint32_t d2 = m & 0x7F;
  if (status == kMidiNoteOn && d2 > 0) {
    ++p->held;
  } else if ((status == kMidiNoteOff || status == kMidiNoteOn) && p->held > 0) {
    // A note-on with velocity 0 also lands here, as MIDI treats it as a note-off.
    --p->held;
  } else if (status == kMidiControl && (d1 == kCcAllNotesOff || d1 == kCcAllSoundOff)) {
    p->held = 0;
  } else if (status == kMidiControl && d1 == kProbeTypeStoreCc) {
    // instrument_track_render has already read the type for this block, so the new one counts from
    // the next.
    word_store(patch->type, static_cast<int32_t>(d2));
  }
}

void probe_render(void* inst, const InstrumentPatch*, int32_t* buffer, int32_t n) {
  auto* p = static_cast<ProbeInstance*>(inst);
  if (n > g_probe_log.max_run) g_probe_log.max_run = n;
  if (n < g_probe_log.min_run) g_probe_log.min_run = n;
  for (int32_t k = 0; k < n; ++k) buffer[k] += p->id;
  p->frames += static_cast<uint64_t>(n);
}

// Writes controller 7 into parameter 0, as a mapped controller does.
void probe_control_change(int32_t* values, int32_t controller, int32_t value) {
  constexpr int32_t kVolumeCc = 7;
  if (controller == kVolumeCc) values[0] = value;
}

constexpr InstrumentDesc probe(const char* name, int32_t drum, void (*init)(void*)) {
  return InstrumentDesc{.name = name,
                        .is_drum_kit = drum,
                        .instance_size = sizeof(ProbeInstance),
                        .init = init,
                        .reset = probe_reset,
                        .is_sounding = probe_is_sounding,
                        .handle_midi = probe_midi,
                        .render = probe_render,
                        .control_change = probe_control_change,
                        .param_count = 4};
}

}  // namespace

const InstrumentDesc kProbeSynthDesc = probe("Probe synth", 0, probe_init<kProbeSynthId>);
// The drum flag lets the host play a live rhythm pattern in place of the track's clips.
const InstrumentDesc kProbeDrumDesc = probe("Probe drums", 1, probe_init<kProbeDrumId>);
const InstrumentDesc kProbeOtherDesc = probe("Probe other", 0, probe_init<kProbeOtherId>);
