// Standard MIDI Files: the reader that turns a file image into parts (one per
// track chunk and channel), the format 1 writer, and the import and export
// commands with their file requester. Main task only (the reader and the
// writer are pure and may run anywhere; the fuzzer runs the reader alone).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/limits.h"

struct MidiClipData;

inline constexpr int kSmfMaxParts = 64;        // (track chunk, channel) pairs kept by a read
inline constexpr int kSmfPartName = 32;        // 31 characters and the terminator
inline constexpr int kSmfPathSize = 640;       // a chosen path: 639 characters
// Ticks are kept at or below the largest delta time a file can hold (four
// 7-bit groups), so every time we read can be written back and no note end
// leaves a signed 32-bit word.
inline constexpr int32_t kSmfMaxTick = 0x0FFFFFFF;

struct MidiFilePart {
  char name[kSmfPartName];
  int32_t channel;     // 0..15
  MidiClipData* data;  // owned by the record until handed on
};

struct MidiFileData {
  int32_t tempo;  // BPM
  int32_t beats_per_bar;
  int32_t beat_unit;
  int32_t part_count;
  MidiFilePart parts[kSmfMaxParts];
};

// A cleared record: no parts, 120 BPM in 4/4. Owns nothing before.
void midi_file_data_clear(MidiFileData* data);
// Frees every part's store and sets the part count to 0.
void midi_file_data_free_parts(MidiFileData* data);

// Reads a file image into `out` (cleared first). 1 with the summary in
// `message`, 0 with an error text and no parts.
int32_t smf_read(const uint8_t* image, size_t size, MidiFileData* out, char* message,
                 size_t message_size);
// A format 1 file of the parts (exec::alloc_vec memory: free with
// exec::free_vec), or null when memory ran out.
uint8_t* smf_write(const MidiFileData* data, size_t* size);

// ---- pieces of the reader and writer ----

struct SmfPending {
  int32_t start;
  int32_t velocity;
  int32_t pending;
};

struct SmfPart {
  int32_t track;  // index of the chunk in the file
  int32_t channel;
  MidiClipData* data;
  SmfPending notes[128];  // by pitch
};

// The store of (track, channel), creating the part with an empty store when
// it does not exist yet; null when all 64 parts exist or memory ran out.
MidiClipData* smf_part_get(SmfPart* parts, int32_t* count, int32_t track, int32_t channel);

struct SmfEvent {
  int32_t tick;
  int32_t order;  // 0 note off, 1 controller or pitch bend, 2 note on
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
};
// By tick, then by order; negative, 0 or positive.
int32_t smf_event_compare(const SmfEvent* a, const SmfEvent* b);

struct ByteBuffer {
  uint8_t* data;
  size_t length;
  size_t capacity;
  int32_t ok;  // cleared for good by a failed growth
};
void byte_buffer_append(ByteBuffer* buffer, const void* bytes, size_t n);
// 7 bits a byte, most significant group first, the high bit on all but the last.
void byte_buffer_put_vlq(ByteBuffer* buffer, uint32_t value);

// ---- commands ----

// The file requester over the main window; the initial drawer is the project
// drawer, else the "projects_dir" setting, else "SYS:". 1 with the path
// (kSmfPathSize bytes) when a file was chosen.
int32_t asl_file_request(const char* title, const char* pattern, const char* initial_file,
                         int32_t save_mode, char* path);

void smf_import_command();
void smf_export_command();
