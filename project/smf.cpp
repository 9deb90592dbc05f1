// Standard MIDI File import and export.
//
// The reader walks the chunks of a file image and splits every track chunk
// into parts by channel, each a MIDI clip store at 480 ticks per quarter
// note, plus the tempo and time signature found at time 0. Every read stays
// inside its chunk and inside the image, data bytes are masked to 7 bits
// before they index anything, and times saturate at kSmfMaxTick. The writer
// produces a format 1 file: a tempo track, then one track per part with its
// events stably sorted, so the same project always gives the same bytes.
//
// Sections: records and buffers; reader; writer; file requester; export;
// import.
#include "project/smf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/fixed.h"
#include "core/live_settings.h"
#include "core/shared_word.h"
#include "core/status.h"
#include "core/ui_calls.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/track_ops.h"

namespace {

// Files are written at the project's own resolution, so exported ticks need no scaling; only
// imported times go through to_ticks.
constexpr int32_t kFileTicks = lim::kTicksPerQuarter;  // division we write, and our own resolution
constexpr int32_t kDefaultDivision = 96;  // a division word of 0
constexpr int32_t kUnendedNoteTicks = 480;  // a note never switched off, with no later event
constexpr int32_t kPitches = 128;
constexpr int32_t kMaxVlqBytes = 4;  // delta times and meta lengths
constexpr uint32_t kMicrosPerMinute = 60000000;
constexpr uint32_t kDefaultMicrosPerQuarter = 500000;  // 120 BPM
constexpr uint32_t kMaxMicrosPerQuarter = 0xFFFFFF;   // the tempo event holds three bytes
constexpr size_t kHeaderSize = 14;  // "MThd", length, format, tracks, division
constexpr size_t kChunkHeader = 8;  // identifier and length
constexpr size_t kFirstBufferCapacity = 4096;
constexpr int64_t kFirstReadBuffer = 64 * 1024;
constexpr int64_t kMaxImage = int64_t{64} << 20;  // far beyond any song; a device would fill memory
// read_meta clamps a file's signature to these ranges, so the import command hands on nothing
// outside them.
constexpr int32_t kMinBeatsPerBar = 1;  // the project's signature ranges
constexpr int32_t kMaxBeatsPerBar = 16;
constexpr int32_t kMinBeatUnit = 2;
constexpr int32_t kMaxBeatUnit = 16;
constexpr uint8_t kNoteOffVelocity = 64;
// Ranks for events on the same tick, lowest first. A note-off goes ahead of a note-on so that a
// repeated pitch is not cut off at once, and controllers go ahead of the note-on so that the note
// starts with their new values.
constexpr int32_t kOrderNoteOff = 0;
constexpr int32_t kOrderController = 1;
constexpr int32_t kOrderNoteOn = 2;
// Channels are counted from 0 here, as in the low four bits of a status byte.
constexpr int32_t kDrumChannel = 9;  // MIDI channel 10
constexpr int32_t kRoleDrums = 1;
constexpr int32_t kRolePiano = 3;
constexpr const char* kAppTitle = "Quorvane Studio";

// Meta event types used (all others are skipped).
constexpr uint8_t kMetaTrackName = 0x03;
constexpr uint8_t kMetaTempo = 0x51;
constexpr uint8_t kMetaTimeSignature = 0x58;

uint32_t be32(const uint8_t* p) {
  // The casts come before the shifts because a uint8_t would otherwise be promoted to a signed
  // int, and a first byte of 0x80 or more would be shifted into its sign bit.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

void copy_name(char* dst, const char* src) {
  // Cuts the name to kSmfPartName - 1 characters and always terminates it, so `dst` needs room for
  // kSmfPartName bytes. Import also uses it on a track's name.
  std::snprintf(dst, kSmfPartName, "%s", src);
}

}  // namespace

// ---- records and buffers ----

void midi_file_data_clear(MidiFileData* data) {
  // Forgets any store pointers without freeing them. A record that still owns stores has to go
  // through midi_file_data_free_parts first, or they are lost. The defaults are what a file
  // without tempo or signature events will report.
  std::memset(static_cast<void*>(data), 0, sizeof *data);
  data->tempo = lim::kDefaultTempo;
  data->beats_per_bar = 4;
  data->beat_unit = 4;
}

// Frees the stores the record still owns. Import sets a part's pointer to null once a clip has
// taken the store, so this does not free a store that is in use by the project. Resetting the
// count makes a second call do nothing.
void midi_file_data_free_parts(MidiFileData* data) {
  const int32_t n = std::clamp(data->part_count, 0, static_cast<int32_t>(kSmfMaxParts));
  for (int32_t i = 0; i < n; ++i) {
    midi_clip_data_free(data->parts[i].data);
    data->parts[i].data = nullptr;
  }
  data->part_count = 0;
}

void byte_buffer_append(ByteBuffer* buffer, const void* bytes, size_t n) {
  // The first failure is final: once `ok` is 0 every later append does nothing, so the writers can
  // run on and smf_write checks the flag before it returns the bytes. A zeroed buffer therefore
  // needs `ok` set to 1 before use.
  if (!buffer->ok || n == 0) return;
  if (n > SIZE_MAX - buffer->length) {
    buffer->ok = 0;
    return;
  }
  const size_t needed = buffer->length + n;
  if (needed > buffer->capacity) {
    // Capacity starts at 4096 and doubles until the data fits: 10,000 bytes needed gives 4096,
    // 8192, then 16,384. The test before the doubling keeps `cap` from wrapping to a small value.
    size_t cap = buffer->capacity ? buffer->capacity : kFirstBufferCapacity;
    while (cap < needed) {
      if (cap > SIZE_MAX / 2) {
        buffer->ok = 0;
        return;
      }
      cap *= 2;
    }
    auto* grown = static_cast<uint8_t*>(exec::alloc_vec(cap));
    if (!grown) {
      buffer->ok = 0;
      return;
    }
    if (buffer->length) std::memcpy(grown, buffer->data, buffer->length);
    // The old block goes once its contents are copied, so `bytes` must not point into this same
    // buffer. When the allocation fails the old block stays in place for the owner to free.
    exec::free_vec(buffer->data);
    buffer->data = grown;
    buffer->capacity = cap;
  }
  std::memcpy(buffer->data + buffer->length, bytes, n);
  buffer->length = needed;
}

void byte_buffer_put_vlq(ByteBuffer* buffer, uint32_t value) {
  uint8_t bytes[5];  // 32 bits in 7-bit groups
  int n = 0;
  // Groups come out lowest first and are turned round below. The loop runs at least once, so 0 is
  // written as a single zero byte.
  do {
    bytes[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value);
  uint8_t out[5];
  for (int i = 0; i < n; ++i) {
    out[i] = bytes[n - 1 - i];
    // Every byte but the last carries the continuation bit: 480 is 3 * 128 + 96 and is written as
    // 0x83 0x60.
    if (i < n - 1) out[i] |= 0x80;
  }
  byte_buffer_append(buffer, out, static_cast<size_t>(n));
}

// ---- reader ----

namespace {

SmfPart* part_find(SmfPart* parts, int32_t count, int32_t track, int32_t channel) {
  for (int32_t i = 0; i < count; ++i) {
    if (parts[i].track == track && parts[i].channel == channel) return &parts[i];
  }
  return nullptr;
}

// A variable-length quantity of at most four bytes inside [*pos, end).
// False when the chunk ends first.
bool read_vlq(const uint8_t* chunk, size_t end, size_t* pos, uint32_t* value) {
  // 0x83 0x60 gives 3 << 7 | 0x60 = 480. Reading stops after the fourth byte even if its
  // continuation bit is set, so the value stays within 28 bits. On failure the position has still
  // moved, so callers leave the chunk.
  uint32_t v = 0;
  for (int i = 0; i < kMaxVlqBytes; ++i) {
    if (*pos >= end) return false;
    const uint8_t b = chunk[(*pos)++];
    v = v << 7 | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  *value = v;
  return true;
}

// Track names kept per chunk (the first 64 chunks).
struct ChunkNames {
  // `has` is 0 while no name was seen, 1 when `text` holds one, and -1 when the first name was
  // empty, which stops a later name from taking its place.
  char text[kSmfMaxParts][kSmfPartName];
  int32_t has[kSmfMaxParts];
};

// State shared by all track chunks of one smf_read call. The tables belong to that call, which
// passes the stores on to the result or frees them. Once `out_of_memory` is set, the event loop
// and the chunk loop both stop.
struct Reader {
  SmfPart* parts;
  int32_t part_count;
  ChunkNames* names;
  int32_t division;
  int32_t tempo;
  int32_t beats_per_bar;
  int32_t beat_unit;
  bool out_of_memory;
};

// The part of (track, channel) with its store, created when needed; null
// when all parts exist (the event is dropped) or memory ran out.
SmfPart* part_for(Reader& r, int32_t track, int32_t channel) {
  if (!smf_part_get(r.parts, &r.part_count, track, channel)) {
    // smf_part_get returns null both for a full table and for a failed allocation. A count still
    // below the maximum means it was the allocation, which ends the import; a full table costs
    // just this event.
    if (r.part_count < kSmfMaxParts) r.out_of_memory = true;
    return nullptr;
  }
  return part_find(r.parts, r.part_count, track, channel);
}

void add_note(Reader& r, SmfPart* part, int32_t pitch, int32_t start, int64_t length) {
  // The velocity comes from the note-on kept in the pending slot, while the caller supplies start
  // and length. The slot is cleared even when the store refuses the note, since the whole read is
  // then given up.
  SmfPending& p = part->notes[pitch];
  if (midi_clip_data_add_note(part->data, start, static_cast<int32_t>(length), pitch, p.velocity) <
      0) {
    r.out_of_memory = true;
  }
  p.pending = 0;
}

// Source time to our ticks, rounded to nearest, saturating.
int32_t to_ticks(int64_t source, int32_t division) {
  // Adding half the division rounds to nearest: at division 96 one source tick gives (480 + 48) /
  // 96 = 5, and at division 960 three source ticks give (1440 + 480) / 960 = 2.
  const int64_t t = (source * kFileTicks + division / 2) / division;
  return static_cast<int32_t>(std::min<int64_t>(t, kSmfMaxTick));
}

void read_meta(Reader& r, int32_t track, uint8_t type, const uint8_t* data, size_t length,
               int64_t source) {
  // Counts at time 0 in whichever track it appears, and a later one at time 0 replaces an earlier
  // one. Tempo changes further into the song are ignored.
  if (type == kMetaTempo && length == 3 && source == 0) {
    const uint32_t m = static_cast<uint32_t>(data[0]) << 16 | static_cast<uint32_t>(data[1]) << 8 |
                       data[2];
    if (m != 0) {
      // The file's own tempo (1 or more): the report and the question say
      // it as it is; project_set_tempo clamps it when it is taken.
      const int64_t bpm = (m / 2 + static_cast<int64_t>(kMicrosPerMinute)) / m;
      r.tempo = static_cast<int32_t>(bpm < 1 ? 1 : bpm);
    }
  } else if (type == kMetaTimeSignature && length >= 2 && source == 0) {
    r.beats_per_bar = std::clamp(static_cast<int32_t>(data[0]), kMinBeatsPerBar, kMaxBeatsPerBar);
    // The second byte is a power of two: 6/8 is stored as 6 and 3, and 1 << 3 is 8. The mask keeps
    // the shift at 7 or less, and the clamp turns 1/32 units into 16.
    r.beat_unit = std::clamp(1 << (data[1] & 7), kMinBeatUnit, kMaxBeatUnit);
  } else if (type == kMetaTrackName && track < kSmfMaxParts && !r.names->has[track]) {
    // The name ends up in project lines and titles: no control characters.
    char* out = r.names->text[track];
    const size_t n = std::min(length, static_cast<size_t>(kSmfPartName - 1));
    for (size_t i = 0; i < n; ++i) {
      const uint8_t c = data[i];
      out[i] = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
    }
    out[n] = 0;
    // An empty name counts as none, and only the first name of a chunk counts.
    r.names->has[track] = n > 0 ? 1 : -1;
  }
}

void read_track(Reader& r, int32_t track, const uint8_t* c, size_t n) {
  // Parts are keyed by track number and each number is read once, so every part from this index on
  // belongs to this chunk. The closing loop relies on that to end this chunk's held notes and no
  // others.
  const int32_t first_part = r.part_count;
  // Source times saturate where every division still maps them past
  // kSmfMaxTick, and the products stay far inside 64 bits.
  const int64_t source_cap = static_cast<int64_t>(kSmfMaxTick) * 0x8000;
  int64_t source = 0;
  int32_t last_tick = 0;
  uint8_t running = 0;
  size_t p = 0;
  while (p < n && !r.out_of_memory) {
    uint32_t delta;
    // A delta time with no event after it ends the track, as does one cut off by the chunk's end.
    // Notes read so far are kept.
    if (!read_vlq(c, n, &p, &delta) || p >= n) break;
    source = std::min(source + delta, source_cap);
    const int32_t tick = to_ticks(source, r.division);
    // Taken before the event is decoded, so skipped events count too. An End of Track event placed
    // after the last note-off therefore still sets how long a held note lasts.
    last_tick = tick;

    uint8_t status = c[p];
    if (status & 0x80) {
      ++p;
      // Only channel messages are remembered, so a data byte that follows a meta or system event
      // continues the last channel message. The position is not advanced for such a byte because
      // it is already the first data byte.
      if (status < 0xF0) running = status;
    } else if (running) {
      status = running;
    } else {
      break;  // a data byte with nothing to continue
    }

    if (status == 0xF0 || status == 0xF7) {
      uint32_t length;
      if (!read_vlq(c, n, &p, &length)) break;
      // `p` never passes `n`, so the unsigned n - p cannot wrap, neither here nor in the tests
      // below. A length beyond the chunk just ends the loop.
      p += std::min<size_t>(length, n - p);
      continue;
    }
    if (status == 0xFF) {
      if (p >= n) break;
      const uint8_t type = c[p++];
      uint32_t length;
      if (!read_vlq(c, n, &p, &length)) break;
      const size_t have = std::min<size_t>(length, n - p);
      // A meta event cut off by the chunk's end is not used.
      if (have == length) read_meta(r, track, type, c + p, have, source);
      p += have;
      continue;
    }
    if (status > 0xF0) {  // other system messages: two bytes follow
      p += std::min<size_t>(2, n - p);
      continue;
    }

    const uint8_t kind = status & 0xF0;
    const int32_t channel = status & 0x0F;
    // Program change and channel pressure carry one data byte, the other channel messages two. A
    // wrong count would make the reader take data for the next delta time and lose its place in
    // the rest of the chunk.
    const size_t need = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    if (n - p < need) break;
    const int32_t d1 = c[p] & 0x7F;
    const int32_t d2 = need == 2 ? c[p + 1] & 0x7F : 0;
    p += need;

    if (kind == 0x90 && d2 > 0) {
      SmfPart* part = part_for(r, track, channel);
      if (!part) continue;
      SmfPending& pend = part->notes[d1];
      // A part holds one pending note per pitch, so a second note-on ends the first at this tick:
      // note-ons at 0 and 240 give a first note of length 240. Two on the same tick leave the
      // first with length 1.
      if (pend.pending) add_note(r, part, d1, pend.start, std::max<int64_t>(1, tick - pend.start));
      pend.start = tick;
      pend.velocity = d2;
      pend.pending = 1;
    } else if (kind == 0x80 || kind == 0x90) {
      // Looks the part up without creating it, so a stray note-off does not use up one of the
      // limited parts. A note-on with velocity 0 arrives here as well and counts as a note-off.
      SmfPart* part = part_find(r.parts, r.part_count, track, channel);
      if (!part || !part->notes[d1].pending) continue;
      add_note(r, part, d1, part->notes[d1].start,
               std::max<int64_t>(1, tick - part->notes[d1].start));
    } else if (kind == 0xB0 || kind == 0xE0) {
      SmfPart* part = part_for(r, track, channel);
      if (!part) continue;
      const int32_t controller = kind == 0xB0 ? d1 : kControllerPitchBend;
      // Pitch bend sends its low seven bits first: the centre position, bytes 0 and 64, becomes 64
      // << 7 = 8192.
      const int32_t value = kind == 0xB0 ? d2 : (d2 << 7 | d1);
      if (midi_clip_data_set_controller(part->data, controller, tick, value) < 0) {
        r.out_of_memory = true;
      }
    }
    // Program change, channel and polyphonic pressure: skipped.
  }

  // Notes still held at the chunk's end last to its last event.
  for (int32_t i = first_part; i < r.part_count; ++i) {
    SmfPart* part = &r.parts[i];
    for (int32_t pitch = 0; pitch < kPitches; ++pitch) {
      const SmfPending& pend = part->notes[pitch];
      if (!pend.pending) continue;
      // A note begun at 480 in a chunk whose last event is at 960 gets 480 ticks. When nothing
      // follows the note-on the difference is 0 and the fixed length is used instead.
      const int64_t length = static_cast<int64_t>(last_tick) - pend.start;
      add_note(r, part, pitch, pend.start, length > 0 ? length : kUnendedNoteTicks);
    }
  }
}

}  // namespace

MidiClipData* smf_part_get(SmfPart* parts, int32_t* count, int32_t track, int32_t channel) {
  if (SmfPart* p = part_find(parts, *count, track, channel)) return p->data;
  if (*count >= kSmfMaxParts) return nullptr;
  MidiClipData* data = midi_clip_data_create();
  if (!data) return nullptr;
  // The count goes up only after the store exists, so every counted part has one and smf_read can
  // free or pass on each without a test. Clearing the record also clears the pending flags of all
  // 128 pitches.
  SmfPart& p = parts[(*count)++];
  std::memset(static_cast<void*>(&p), 0, sizeof p);
  p.track = track;
  p.channel = channel;
  p.data = data;
  return data;
}

int32_t smf_read(const uint8_t* image, size_t size, MidiFileData* out, char* message,
                 size_t message_size) {
  // Comes before any check, so after a failure the caller holds an empty record with default tempo
  // and signature. Every return below also writes `message`, which the import command shows as it
  // is.
  midi_file_data_clear(out);
  if (!image || size < kHeaderSize || std::memcmp(image, "MThd", 4) != 0) {
    std::snprintf(message, message_size, "Not a MIDI file");
    return 0;
  }
  // The format word at offset 8 is not used: files of any format are read the same way, and a
  // format 0 file with all channels in one track is still split into one part per channel.
  const uint32_t header_length = be32(image + 4);
  const uint32_t track_count = be16(image + 10);
  const uint32_t division = be16(image + 12);
  // With the top bit set the word gives frames per second and ticks per frame instead of ticks per
  // quarter note, so times could not be turned into beats.
  if (division & 0x8000) {
    std::snprintf(message, message_size, "SMPTE-timed MIDI file: not supported");
    return 0;
  }

  Reader r{};
  r.parts = static_cast<SmfPart*>(exec::alloc_vec(sizeof(SmfPart) * kSmfMaxParts));
  r.names = static_cast<ChunkNames*>(exec::alloc_vec(sizeof(ChunkNames)));
  if (!r.parts || !r.names) {
    exec::free_vec(r.parts);
    exec::free_vec(r.names);
    std::snprintf(message, message_size, "Not enough memory");
    return 0;
  }
  r.division = division == 0 ? kDefaultDivision : static_cast<int32_t>(division);
  r.tempo = out->tempo;
  r.beats_per_bar = out->beats_per_bar;
  r.beat_unit = out->beat_unit;

  // 64-bit positions: a length field may claim up to 4 GB past the image.
  uint64_t pos = kChunkHeader + static_cast<uint64_t>(header_length);
  for (uint32_t track = 0; track < track_count && pos + kChunkHeader <= size; ++track) {
    const uint8_t* chunk = image + pos;
    const uint64_t data = pos + kChunkHeader;
    const uint64_t length = be32(chunk + 4);
    // A chunk that claims more than the image holds is read up to the image's end. `pos` then
    // moves by the full claimed length, which ends the loop.
    const uint64_t end = std::min<uint64_t>(data + length, size);
    // Chunks of another type are skipped but still take a number and count towards the header's
    // track count.
    if (std::memcmp(chunk, "MTrk", 4) == 0) {
      read_track(r, static_cast<int32_t>(track), image + data, static_cast<size_t>(end - data));
      if (r.out_of_memory) break;
    }
    pos = data + length;
  }

  int32_t kept = 0;
  for (int32_t i = 0; i < r.part_count; ++i) {
    SmfPart& part = r.parts[i];
    // A part with controllers and no notes is kept. Tracks that held nothing but tempo or names
    // created no part to begin with.
    const bool empty = part.data->note_count == 0 && part.data->controller_count == 0;
    if (r.out_of_memory || empty) {
      // After a shortage of memory every store is freed here, so none reaches `out`, whose part
      // count is still 0.
      midi_clip_data_free(part.data);
      continue;
    }
    MidiFilePart& o = out->parts[kept];
    if (part.track < kSmfMaxParts && r.names->has[part.track] > 0) {
      copy_name(o.name, r.names->text[part.track]);
    } else {
      // Numbered by kept parts, so the first is "MIDI 1" even if earlier tracks were empty. Parts
      // split from one named track all share that track's name.
      std::snprintf(o.name, sizeof o.name, "MIDI %ld", static_cast<long>(kept + 1));
    }
    o.channel = part.channel;
    o.data = part.data;
    ++kept;
  }
  exec::free_vec(r.parts);
  exec::free_vec(r.names);

  if (r.out_of_memory) {
    std::snprintf(message, message_size, "Not enough memory");
    return 0;
  }
  if (kept == 0) {
    std::snprintf(message, message_size, "No notes in this file");
    return 0;
  }
  out->part_count = kept;
  out->tempo = r.tempo;
  out->beats_per_bar = r.beats_per_bar;
  out->beat_unit = r.beat_unit;
  std::snprintf(message, message_size, "%ld track(s), %ld BPM, %ld/%ld", static_cast<long>(kept),
                static_cast<long>(r.tempo), static_cast<long>(r.beats_per_bar),
                static_cast<long>(r.beat_unit));
  return 1;
}

// ---- writer ----

int32_t smf_event_compare(const SmfEvent* a, const SmfEvent* b) {
  // Compares instead of subtracting, so ticks far apart cannot overflow. Events equal in both tick
  // and order return 0, and the stable sort then leaves them in the order they were added.
  if (a->tick != b->tick) return a->tick < b->tick ? -1 : 1;
  return a->order < b->order ? -1 : a->order > b->order ? 1 : 0;
}

namespace {

void put_u16(ByteBuffer* b, uint32_t v) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  byte_buffer_append(b, bytes, 2);
}

void put_u32(ByteBuffer* b, uint32_t v) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  byte_buffer_append(b, bytes, 4);
}

// Starts a chunk and returns where its length goes.
size_t chunk_begin(ByteBuffer* b) {
  // Gives back an offset and not a pointer, because later appends may move the buffer. The zero
  // written here is replaced by chunk_end, so the two calls belong in pairs around the track's
  // events.
  byte_buffer_append(b, "MTrk", 4);
  const size_t at = b->length;
  put_u32(b, 0);
  return at;
}

void chunk_end(ByteBuffer* b, size_t at) {
  const uint8_t end_of_track[4] = {0x00, 0xFF, 0x2F, 0x00};
  byte_buffer_append(b, end_of_track, sizeof end_of_track);
  // After a failed append the length field may never have been stored, so nothing may be written
  // at `at`.
  if (!b->ok) return;
  // The length leaves out the identifier and the length field itself but includes the End of Track
  // event just added: a track without other events gets 4.
  const size_t length = b->length - at - 4;
  const uint32_t v = static_cast<uint32_t>(length);
  b->data[at] = static_cast<uint8_t>(v >> 24);
  b->data[at + 1] = static_cast<uint8_t>(v >> 16);
  b->data[at + 2] = static_cast<uint8_t>(v >> 8);
  b->data[at + 3] = static_cast<uint8_t>(v);
}

int32_t writable_tick(int64_t t) { return static_cast<int32_t>(fx::clamp(t, 0, kSmfMaxTick)); }

void write_tempo_track(ByteBuffer* b, const MidiFileData* d) {
  const size_t at = chunk_begin(b);
  uint32_t mpq = kDefaultMicrosPerQuarter;
  // The division truncates: 97 BPM gives 618,556 microseconds, which read_meta rounds back to 97.
  // Very slow tempos do not fit three bytes: 3 BPM needs 20,000,000 and is written as the maximum,
  // 16,777,215.
  if (d->tempo >= 1) mpq = std::min(kMicrosPerMinute / static_cast<uint32_t>(d->tempo), kMaxMicrosPerQuarter);
  const uint8_t tempo[7] = {0x00, 0xFF, kMetaTempo, 0x03, static_cast<uint8_t>(mpq >> 16),
                            static_cast<uint8_t>(mpq >> 8), static_cast<uint8_t>(mpq)};
  byte_buffer_append(b, tempo, sizeof tempo);
  int32_t log2_unit = 0;
  // The file stores the beat unit as a power of two, so 4 becomes 2 and 8 becomes 3; read_meta
  // undoes this with a shift.
  for (int32_t u = d->beat_unit; u > 1; u >>= 1) ++log2_unit;
  const uint8_t beats = static_cast<uint8_t>(fx::clamp(d->beats_per_bar, 1, 255));
  const uint8_t clocks_per_click = 24;   // one MIDI clock tick per beat
  const uint8_t thirty_seconds = 8;      // per quarter note
  const uint8_t signature[8] = {0x00, 0xFF, kMetaTimeSignature, 0x04, beats, static_cast<uint8_t>(log2_unit),
                                clocks_per_click, thirty_seconds};
  byte_buffer_append(b, signature, sizeof signature);
  chunk_end(b, at);
}

void write_part(ByteBuffer* b, const MidiFilePart& part) {
  const size_t at = chunk_begin(b);
  // The search is bounded, so a name that fills its array without a terminator is still cut at
  // kSmfPartName - 1 bytes. The terminator itself is not written, since the length in front says
  // where the name ends.
  const void* nul = std::memchr(part.name, 0, kSmfPartName - 1);
  const size_t name_length =
      nul ? static_cast<size_t>(static_cast<const char*>(nul) - part.name) : kSmfPartName - 1;
  const uint8_t name_meta[3] = {0x00, 0xFF, kMetaTrackName};
  byte_buffer_append(b, name_meta, sizeof name_meta);
  byte_buffer_put_vlq(b, static_cast<uint32_t>(name_length));
  byte_buffer_append(b, part.name, name_length);

  const MidiClipData* data = part.data;
  const int64_t notes = data ? data->note_count : 0;
  const int64_t controllers = data ? data->controller_count : 0;
  // An upper bound: a note makes two events and a controller at most one, while skipped entries
  // make none. `n` counts what was really filled in.
  const int64_t capacity = notes * 2 + controllers;
  SmfEvent* events = nullptr;
  if (capacity > 0) {
    events = static_cast<SmfEvent*>(exec::alloc_vec(static_cast<size_t>(capacity) * sizeof(SmfEvent)));
    if (!events) {
      // Marks the whole buffer as failed. The chunk is left without its end, which does no harm
      // because smf_write throws the bytes away.
      b->ok = 0;
      return;
    }
  }
  const uint8_t channel = static_cast<uint8_t>(part.channel & 15);
  int64_t n = 0;
  for (int64_t i = 0; i < notes; ++i) {
    const MidiNote& note = data->notes[i];
    // Delta times cannot express a time before 0, so such a note is dropped whole, even when it
    // would still sound after 0.
    if (note.start < 0) continue;
    // The note-off always lands after its note-on, even at the saturated end.
    const int32_t on = writable_tick(std::min<int64_t>(note.start, kSmfMaxTick - 1));
    const int32_t off = writable_tick(static_cast<int64_t>(on) + std::max(note.length, 1));
    events[n++] = SmfEvent{on, kOrderNoteOn, static_cast<uint8_t>(0x90 | channel),
                           static_cast<uint8_t>(note.pitch & 0x7F),
                           static_cast<uint8_t>(note.velocity & 0x7F)};
    events[n++] = SmfEvent{off, kOrderNoteOff, static_cast<uint8_t>(0x80 | channel),
                           static_cast<uint8_t>(note.pitch & 0x7F), kNoteOffVelocity};
  }
  for (int64_t i = 0; i < controllers; ++i) {
    const ControllerEvent& e = data->controllers[i];
    if (e.tick < 0) continue;
    const int32_t tick = writable_tick(e.tick);
    if (e.controller < kControllerPitchBend) {
      events[n++] = SmfEvent{tick, kOrderController, static_cast<uint8_t>(0xB0 | channel),
                             e.controller, static_cast<uint8_t>(e.value & 0x7F)};
    } else if (e.controller == kControllerPitchBend) {
      // The 14-bit value is split low half first, the reverse of read_track: 8192 becomes the
      // bytes 0 and 64.
      events[n++] = SmfEvent{tick, kOrderController, static_cast<uint8_t>(0xE0 | channel),
                             static_cast<uint8_t>(e.value & 0x7F),
                             static_cast<uint8_t>((e.value >> 7) & 0x7F)};
    }
    // Numbers above pitch bend have no message in a file.
  }
  std::stable_sort(events, events + n, [](const SmfEvent& x, const SmfEvent& y) {
    return smf_event_compare(&x, &y) < 0;
  });
  int32_t previous = 0;
  for (int64_t i = 0; i < n; ++i) {
    const SmfEvent& e = events[i];
    // Times are stored as distances from the event before. The sort above keeps the difference
    // from going negative, which the unsigned cast would turn into a huge delay.
    byte_buffer_put_vlq(b, static_cast<uint32_t>(e.tick - previous));
    previous = e.tick;
    const uint8_t bytes[3] = {e.status, e.data1, e.data2};
    byte_buffer_append(b, bytes, sizeof bytes);
  }
  exec::free_vec(events);
  chunk_end(b, at);
}

}  // namespace

uint8_t* smf_write(const MidiFileData* data, size_t* size) {
  // The returned bytes belong to the caller, who frees them with exec::free_vec. On failure the
  // result is null and *size is left as it was.
  ByteBuffer b{};
  b.ok = 1;
  const int32_t parts = std::clamp(data->part_count, 0, static_cast<int32_t>(kSmfMaxParts));
  byte_buffer_append(&b, "MThd", 4);
  put_u32(&b, 6);   // header length
  put_u16(&b, 1);   // format 1: simultaneous tracks
  // One more than the parts because the tempo track comes first. The clamped count is used here
  // and in the loop below, so the header matches the tracks that follow.
  put_u16(&b, static_cast<uint32_t>(parts + 1));
  put_u16(&b, kFileTicks);
  write_tempo_track(&b, data);
  for (int32_t i = 0; i < parts && b.ok; ++i) write_part(&b, data->parts[i]);
  if (!b.ok) {
    exec::free_vec(b.data);
    return nullptr;
  }
  *size = b.length;
  return b.data;
}

// ---- file requester ----

namespace {
struct PathSink {
  char* path;
  bool got;
  bool fits;
};
void path_sink(const char* path, void* user) {
  auto* s = static_cast<PathSink*>(user);
  // Keeps the first path it is given and ignores later ones, so a choice of several files counts
  // as its first.
  if (s->got || !path) return;
  s->got = true;
  // Must be strictly shorter than the buffer to leave room for the terminator. A longer path is
  // noted as not fitting and is not copied at all.
  s->fits = std::strlen(path) < kSmfPathSize;
  if (s->fits) std::snprintf(s->path, kSmfPathSize, "%s", path);
}
}  // namespace

int32_t asl_file_request(const char* title, const char* pattern, const char* initial_file,
                         int32_t save_mode, char* path) {
  // Opens in the project's own drawer, then in the preferred projects directory, then in SYS: when
  // neither is set.
  const char* drawer = g_project.drawer_path[0] ? g_project.drawer_path
                       : g_live.projects_dir[0] ? g_live.projects_dir
                                                : "SYS:";
  FileRequest req{};
  req.title = title;
  req.drawer = drawer;
  req.file = initial_file ? initial_file : "";
  req.pattern = pattern;
  req.button = save_mode ? "Save" : "Open";
  req.save_mode = save_mode;
  path[0] = 0;
  PathSink sink{path, false, false};
  if (!g_ui.file_request(&req, path_sink, &sink) || !sink.got) return 0;
  // A cut path would name another file: refuse it, as a cancel.
  if (!sink.fits || dos::file_part(path)[0] == 0) {
    path[0] = 0;
    return 0;
  }
  return 1;
}

// ---- export ----

namespace {

// Copies the visible part of every MIDI clip of `track` into `store`, at
// song ticks. False when memory ran out.
bool collect_track(int32_t track, MidiClipData* store, int32_t bpm) {
  for (const Clip& c : g_project.clip_table) {
    if (!c.in_use || c.kind != kClipMidi || c.track != track || !c.midi_data) continue;
    // The origin is the song tick of content tick 0 and may be negative. At 120 BPM a clip at
    // frame 48,000 with content offset 24,000 has origin 480 and first visible tick 480, so a note
    // at content tick 600 lands at song tick 1080.
    const int64_t origin =
        frames_to_ticks(static_cast<int64_t>(c.timeline_start) - c.content_offset, bpm);
    const int64_t first = frames_to_ticks(c.content_offset, bpm);
    const int64_t end = frames_to_ticks(static_cast<int64_t>(c.content_offset) + c.length, bpm);
    const MidiClipData* d = c.midi_data;
    for (int32_t i = 0; i < d->note_count; ++i) {
      const MidiNote& n = d->notes[i];
      // Decided by the start alone: a note that begins before the visible part is left out even if
      // it sounds into it, and one that begins exactly at the end is out as well.
      if (n.start < first || n.start >= end) continue;
      // Cut at the clip's end: a note at 900 with length 200 in a clip that ends at 960 is
      // exported with length 60.
      const int64_t length = std::min<int64_t>(end, static_cast<int64_t>(n.start) + n.length) - n.start;
      if (midi_clip_data_add_note(store, fx::sat32(origin + n.start), fx::sat32(length), n.pitch,
                                  n.velocity) < 0) {
        return false;
      }
    }
    for (int32_t i = 0; i < d->controller_count; ++i) {
      const ControllerEvent& e = d->controllers[i];
      if (e.tick < first || e.tick >= end) continue;
      if (midi_clip_data_set_controller(store, e.controller, fx::sat32(origin + e.tick), e.value) <
          0) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

void smf_export_command() {
  char initial[lim::kProjectName + 8];  // the name and ".mid"
  std::snprintf(initial, sizeof initial, "%s.mid",
                g_project.project_name[0] ? g_project.project_name : kAppTitle);
  char path[kSmfPathSize];
  if (!asl_file_request("Export as MIDI file", "#?.(mid|midi)", initial, 1, path)) return;

  static MidiFileData file;  // large for the stack; the main task alone uses it
  midi_file_data_clear(&file);
  file.tempo = g_project.tempo_bpm;
  file.beats_per_bar = g_project.beats_per_bar;
  file.beat_unit = g_project.beat_unit;
  bool ok = true;
  {
    // Held just while the clips are copied. The stores are the export's own, so building the bytes
    // and writing to disk happen without keeping others from the project. The requester ran
    // earlier for the same reason: it waits for the user.
    exec::SharedLock hold(g_project.semaphore);
    for (int32_t t = 0; t < g_project.track_count && file.part_count < kSmfMaxParts && ok; ++t) {
      const Track& track = g_project.tracks[t];
      if (track.kind != kTrackMidi && track.kind != kTrackInstrument) continue;
      MidiFilePart& part = file.parts[file.part_count];
      part.data = midi_clip_data_create();
      if (!part.data) {
        ok = false;
        break;
      }
      // Counted as soon as the store exists and before it is filled, so midi_file_data_free_parts
      // also frees a store whose copying failed half-way.
      ++file.part_count;
      copy_name(part.name, track.name);
      part.channel = track.midi_channel & 15;
      ok = collect_track(t, part.data, g_project.tempo_bpm);
    }
  }
  size_t size = 0;
  uint8_t* bytes = ok ? smf_write(&file, &size) : nullptr;
  // Reached on success and on failure alike. The bytes no longer refer to the stores, so these can
  // go before the slow disk write.
  midi_file_data_free_parts(&file);

  char text[lim::kStatusMessage];
  if (!bytes) {
    status_set_message("Cannot export MIDI (memory)");
    return;
  }
  const bool written = dos::write_file(path, bytes, static_cast<int64_t>(size));
  exec::free_vec(bytes);
  std::snprintf(text, sizeof text, written ? "Exported: %s" : "Cannot write: %s",
                dos::file_part(path));
  status_set_message(text);
}

// ---- import ----

namespace {

// The whole file in exec memory (free with exec::free_vec), or null; null
// too for a file (or a stream without end) of more than kMaxImage bytes.
uint8_t* read_whole(const char* path, size_t* size) {
  dos::File* f = dos::open(path, dos::MODE_OLDFILE);
  if (!f) return nullptr;
  int64_t capacity = kFirstReadBuffer;
  auto* buf = static_cast<uint8_t*>(exec::alloc_vec(static_cast<size_t>(capacity)));
  int64_t length = 0;
  while (buf) {
    // Doubling from 64 KB reaches exactly kMaxImage, and this test comes before the next growth,
    // so the buffer never gets larger. One more byte is then asked for: a result of 0 means the
    // file ends right here and is accepted, anything else rejects it.
    if (length == kMaxImage) {
      uint8_t more;
      if (dos::read_some(f, &more, 1) != 0) {
        exec::free_vec(buf);
        buf = nullptr;
      }
      break;
    }
    if (length == capacity) {
      auto* grown = static_cast<uint8_t*>(exec::alloc_vec(static_cast<size_t>(capacity) * 2));
      if (grown) std::memcpy(grown, buf, static_cast<size_t>(length));
      // Freed whether or not the larger block was obtained. If it was not, `buf` becomes null, the
      // loop ends and the file is still closed below.
      exec::free_vec(buf);
      buf = grown;
      capacity *= 2;
      if (!buf) break;
    }
    const int64_t got = dos::read_some(f, buf + length, capacity - length);
    if (got < 0) {
      exec::free_vec(buf);
      buf = nullptr;
      break;
    }
    // The end of the file. An empty file thus gives a valid buffer with size 0, which smf_read
    // turns down with its own message.
    if (got == 0) break;
    length += got;
  }
  dos::close(f);
  *size = static_cast<size_t>(length);
  return buf;
}

int32_t free_clip_slot() {
  for (int32_t i = 0; i < lim::kMaxClips; ++i) {
    // The slot is not reserved: it stays free for the next search until the caller sets in_use, so
    // it has to be filled before another one is looked for.
    if (!g_project.clip_table[i].in_use) return i;
  }
  return -1;
}

}  // namespace

void smf_import_command() {
  char path[kSmfPathSize];
  if (!asl_file_request("Import a MIDI file", "#?.(mid|midi|smf)", nullptr, 0, path)) return;

  size_t size = 0;
  uint8_t* image = read_whole(path, &size);
  if (!image) {
    status_set_message("Cannot read the file");
    return;
  }
  static MidiFileData file;  // large for the stack; the main task alone uses it
  char text[lim::kStatusMessage];
  const int32_t ok = smf_read(image, size, &file, text, sizeof text);
  exec::free_vec(image);
  if (!ok) {
    status_set_message(text);
    return;
  }

  // A file without tempo or signature events is compared by the defaults, so the question can
  // appear for it too.
  if (file.tempo != g_project.tempo_bpm || file.beats_per_bar != g_project.beats_per_bar ||
      file.beat_unit != g_project.beat_unit) {
    char question[2 * lim::kStatusMessage];
    std::snprintf(question, sizeof question,
                  "The file is at %ld BPM in %ld/%ld (project: %ld BPM in %ld/%ld).\n"
                  "Use the tempo and time signature of the file?",
                  static_cast<long>(file.tempo), static_cast<long>(file.beats_per_bar),
                  static_cast<long>(file.beat_unit), static_cast<long>(g_project.tempo_bpm),
                  static_cast<long>(g_project.beats_per_bar),
                  static_cast<long>(g_project.beat_unit));
    if (g_ui.easy_request(kAppTitle, question, "Yes|No") == 1) {
      project_set_tempo(file.tempo);
      word_store(g_project.beats_per_bar, file.beats_per_bar);
      word_store(g_project.beat_unit, file.beat_unit);
      g_ui.tempo_display_refresh();
    }
  }

  // Read after the question, because project_set_tempo may have clamped the file's tempo. Notes
  // stay in ticks and keep their beats under either answer; only the clip length in frames depends
  // on this value.
  const int32_t bpm = g_project.tempo_bpm;
  int64_t bar = bar_ticks(g_project.beats_per_bar, g_project.beat_unit);
  if (bar <= 0) bar = lim::kTicksPerQuarter * 4;  // a damaged beat unit: whole notes
  long made = 0;
  for (int32_t i = 0; i < file.part_count; ++i) {
    MidiFilePart& part = file.parts[i];
    // Looked up before the track is created, so a full clip table does not leave an empty track
    // behind.
    const int32_t slot = free_clip_slot();
    if (slot < 0) break;
    const int32_t t =
        track_create(kTrackMidi, 1, part.channel == kDrumChannel ? kRoleDrums : kRolePiano);
    if (t < 0) break;
    const int64_t end = midi_clip_data_end_tick(part.data);
    // Rounds up to whole bars, with at least one: in 4/4 a bar is 1920 ticks, so an end at 1920
    // gives one bar and an end at 1921 gives two.
    const int64_t bars = std::max<int64_t>(1, (end + bar - 1) / bar);
    const int64_t frames = ticks_to_frames(bars * bar, bpm);
    {
      exec::ExclusiveLock hold(g_project.semaphore);
      Track& track = g_project.tracks[t];
      copy_name(track.name, part.name);
      track.midi_channel = part.channel & 15;
      Clip& c = g_project.clip_table[slot];
      // Clearing the slot also sets the timeline start and content offset to 0, so every imported
      // clip begins at the start of the song. It happens under the exclusive lock so that a reader
      // holding the shared lock, such as the export, never meets a half-filled clip.
      std::memset(static_cast<void*>(&c), 0, sizeof c);
      c.in_use = 1;
      c.track = t;
      c.kind = kClipMidi;
      c.midi_data = part.data;
      // At least one frame, and no more than the unsigned 32-bit field can hold; a longer clip is
      // shortened instead of wrapping round.
      c.length = static_cast<uint32_t>(fx::clamp(frames, 1, UINT32_MAX));
    }
    part.data = nullptr;  // the clip owns it now
    ++made;
  }
  // Frees the stores of parts that found no slot or no track. The message then gives the number
  // really made, which may be lower than the number of parts in the file.
  midi_file_data_free_parts(&file);
  std::snprintf(text, sizeof text, "MIDI imported: %ld track(s) from %s", made,
                dos::file_part(path));
  status_set_message(text);
  g_ui.arrange_redraw_all();
}
