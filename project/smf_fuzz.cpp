// libFuzzer target for the Standard MIDI File reader: any bytes give parts
// that keep the invariants the import and the clip store rely on, or a
// refusal text and no part; never a crash or a sanitizer report. Every part
// read is written back, and the writer's file reads again with as many parts.
//
//   qv_smf_fuzz -max_total_time=60 corpus/
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/exec/exec.h"
#include "project/midi_clip.h"
#include "project/smf.h"

namespace {

void check_store(const MidiClipData* d) {
  if (!d || (d->note_count == 0 && d->controller_count == 0)) __builtin_trap();
  for (int32_t i = 0; i < d->note_count; ++i) {
    const MidiNote& n = d->notes[i];
    if (n.start < 0 || n.start > kSmfMaxTick || n.length < 1 || n.pitch > 127 || n.velocity < 1 ||
        n.velocity > 127) {
      __builtin_trap();
    }
    if (i > 0 && d->notes[i - 1].start > n.start) __builtin_trap();
  }
  for (int32_t i = 0; i < d->controller_count; ++i) {
    const ControllerEvent& e = d->controllers[i];
    if (e.tick < 0 || e.tick > kSmfMaxTick || e.controller > 128) __builtin_trap();
    if (e.controller < 128 && e.value > 127) __builtin_trap();
    if (e.value > 16383) __builtin_trap();
    if (i > 0 && d->controllers[i - 1].tick > e.tick) __builtin_trap();
  }
}

MidiFileData g_file;
MidiFileData g_again;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char message[160];
  if (!smf_read(data, size, &g_file, message, sizeof message)) {
    if (message[0] == 0 || g_file.part_count != 0) __builtin_trap();
    return 0;
  }
  if (g_file.part_count < 1 || g_file.part_count > kSmfMaxParts) __builtin_trap();
  if (g_file.tempo < 1 || g_file.tempo > 60000000 || g_file.beats_per_bar < 1 ||
      g_file.beats_per_bar > 16 || g_file.beat_unit < 2 || g_file.beat_unit > 16) {
    __builtin_trap();
  }
  for (int32_t i = 0; i < g_file.part_count; ++i) {
    const MidiFilePart& p = g_file.parts[i];
    if (p.channel < 0 || p.channel > 15 || std::memchr(p.name, 0, sizeof p.name) == nullptr) {
      __builtin_trap();
    }
    for (const char* c = p.name; *c; ++c) {
      if (static_cast<unsigned char>(*c) < 0x20) __builtin_trap();
    }
    check_store(p.data);
  }

  size_t out_size = 0;
  uint8_t* out = smf_write(&g_file, &out_size);
  if (out) {
    if (!smf_read(out, out_size, &g_again, message, sizeof message) ||
        g_again.part_count != g_file.part_count) {
      __builtin_trap();
    }
    midi_file_data_free_parts(&g_again);
    exec::free_vec(out);
  }
  midi_file_data_free_parts(&g_file);
  return 0;
}
