// Standard MIDI Files: the reader's rules on hand-built images (times,
// pairing, running status, meta events, damaged files), the writer's exact
// bytes and order, both checked against mido (files we write must read the
// same there; files mido writes must import with our rules), and the import
// and export commands through the scripted interface.
#include "project/smf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/status.h"
#include "platform/dos/dos.h"
#include "project/fake_project_fixture.h"
#include "tests/support/test_env.h"

namespace {

using namespace projtest;
using Bytes = std::vector<uint8_t>;

// ---- building images ----

void put32(Bytes& b, uint32_t v) {
  // Shifts of 24, 16, 8 and 0 put the high byte first, the byte order of the format: 6 becomes 00
  // 00 00 06. The counter must be signed, since the loop ends when it reaches -8.
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// Builds the 14-byte header chunk. The track count is taken as given and not checked against the
// chunks that follow, so a test can claim more or fewer chunks than it appends.
Bytes header(uint32_t tracks, uint32_t division, uint32_t format = 1) {
  Bytes b = {'M', 'T', 'h', 'd'};
  // This length lands in bytes 4 to 7. DamagedFilesStayInsideTheirChunks overwrites bytes 6 and 7
  // by index, so the layout here must not move.
  put32(b, 6);
  b.push_back(static_cast<uint8_t>(format >> 8));
  b.push_back(static_cast<uint8_t>(format));
  // The track count fills bytes 10 and 11; the export test reads byte 11 directly.
  b.push_back(static_cast<uint8_t>(tracks >> 8));
  b.push_back(static_cast<uint8_t>(tracks));
  // The division fills bytes 12 and 13, so 480 is stored as 01 E0. A value with the top bit set,
  // such as 0xE728, is the SMPTE form that the reader refuses.
  b.push_back(static_cast<uint8_t>(division >> 8));
  b.push_back(static_cast<uint8_t>(division));
  return b;
}

// Appends a chunk whose length field is the true size of its events. Tests that need a false
// length write the chunk by hand or cut the image afterwards. The id must have at least four
// characters, as exactly four are copied.
void chunk(Bytes& b, const Bytes& events, const char* id = "MTrk") {
  b.insert(b.end(), id, id + 4);
  put32(b, static_cast<uint32_t>(events.size()));
  b.insert(b.end(), events.begin(), events.end());
}

// The header's count matches the chunks here, in format 1. No end-of-track event is added: a test
// that wants one puts it in its own bytes, because its time decides how long an unended note
// lasts.
Bytes file_of(uint32_t division, const std::vector<Bytes>& tracks) {
  Bytes b = header(static_cast<uint32_t>(tracks.size()), division);
  for (const Bytes& t : tracks) chunk(b, t);
  return b;
}

struct Read {
  int32_t ok = 0;
  std::string message;
  MidiFileData data{};
};

// Reads and keeps the parts until the test ends.
class Smf : public ProjectTest {
 protected:
  // The fixture owns these results, so pointers into their parts stay good for the whole test
  // body, and a test that stops at a failed ASSERT still frees them.
  std::vector<MidiFileData*> owned_;
  // The parts' stores are released before the struct that points to them is deleted, and the base
  // fixture is torn down last.
  void TearDown() override {
    for (MidiFileData* d : owned_) {
      midi_file_data_free_parts(d);
      delete d;
    }
    ProjectTest::TearDown();
  }
  // The result is registered in owned_ before the read, so it is freed whatever happens next. It
  // is not cleared first: smf_read has to set part_count even when it refuses a file, since
  // TearDown frees the parts by it.
  MidiFileData* read(const Bytes& image, int32_t* ok, std::string* message) {
    auto* d = new MidiFileData;
    owned_.push_back(d);
    char text[lim::kStatusMessage];
    *ok = smf_read(image.data(), image.size(), d, text, sizeof text);
    *message = text;
    return d;
  }
  // For images that must be accepted. It returns a value, so it can only use EXPECT, not ASSERT:
  // after a refusal the test runs on with the struct it got, and the reader's text appears in the
  // failure.
  MidiFileData* read_ok(const Bytes& image) {
    int32_t ok = 0;
    std::string message;
    MidiFileData* d = read(image, &ok, &message);
    EXPECT_EQ(ok, 1) << message;
    return d;
  }
  // For images that must be refused. It also checks that a refusal leaves no part behind, then
  // hands back the text for the caller to compare.
  std::string read_error(const Bytes& image) {
    int32_t ok = 1;
    std::string message;
    MidiFileData* d = read(image, &ok, &message);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(d->part_count, 0);
    return message;
  }
};

// Writes notes as "start+length:pitch/velocity " in store order, with a space after the last one
// too, so one string comparison checks values, count and order together. The unary plus turns the
// small integers into int; otherwise a byte would print as a character.
std::string notes_of(const MidiClipData* d) {
  std::ostringstream o;
  for (int32_t i = 0; i < d->note_count; ++i) {
    const MidiNote& n = d->notes[i];
    o << n.start << "+" << n.length << ":" << +n.pitch << "/" << +n.velocity << " ";
  }
  return o.str();
}

// Writes controllers as "tick:controller=value " in store order. Controller 128 stands for the
// pitch bend, whose value runs to 16383 instead of 127.
std::string controllers_of(const MidiClipData* d) {
  std::ostringstream o;
  for (int32_t i = 0; i < d->controller_count; ++i) {
    const ControllerEvent& e = d->controllers[i];
    o << e.tick << ":" << +e.controller << "=" << e.value << " ";
  }
  return o.str();
}

// ---- pieces ----

TEST(SmfPieces, VariableLengthQuantities) {
  // The values sit on both sides of the points where a byte is added: 0x7F still fits in seven
  // bits, while 0x80 splits into 1 and 0 and becomes 81 00, the top bit marking that more bytes
  // follow.
  struct Case {
    uint32_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0x81, 0x00}},
      {0x2000, {0xC0, 0x00}},
      {0x3FFF, {0xFF, 0x7F}},
      {0x4000, {0x81, 0x80, 0x00}},
      {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
      {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    ByteBuffer b{};
    // An append to a buffer whose ok is 0 does nothing, so a zeroed buffer has to be switched on
    // before use.
    b.ok = 1;
    byte_buffer_put_vlq(&b, c.value);
    EXPECT_EQ(Bytes(b.data, b.data + b.length), c.bytes) << c.value;
    exec::free_vec(b.data);
  }
}

// The sizes are chosen to force each growth: 100 bytes take the first 4096, 5100 need 8192, and a
// further 5000 would need 10100, so that append has to allocate and meets the failure.
TEST(SmfPieces, ByteBufferGrowsAndAFailedGrowthStopsItForGood) {
  ByteBuffer b{};
  b.ok = 1;
  Bytes big(5000, 7);
  byte_buffer_append(&b, big.data(), 100);
  EXPECT_EQ(b.capacity, 4096u);
  byte_buffer_append(&b, big.data(), big.size());
  EXPECT_EQ(b.capacity, 8192u);
  EXPECT_EQ(b.length, 5100u);
  // The argument is the number of allocations that still succeed, so 0 fails the very next one; -1
  // switches the failures off again.
  exec::alloc_fail_after(0);
  byte_buffer_append(&b, big.data(), big.size());
  exec::alloc_fail_after(-1);
  EXPECT_EQ(b.ok, 0);
  // One byte would fit, as 5100 of 8192 are used. The length stays put because ok is 0, not
  // because room is lacking, so a writer can test ok once at its end.
  byte_buffer_append(&b, big.data(), 1);  // nothing any more
  EXPECT_EQ(b.length, 5100u);
  // The failed growth kept the old block, which still belongs to the caller.
  exec::free_vec(b.data);
}

// The second value of each event is its rank at a tick: 0 for the note-off, 1 for the controller,
// 2 for the note-on. The tick counts first, so the note-on at 9 comes before the note-off at 10
// despite its higher rank.
TEST(SmfPieces, EventOrderAtOneTick) {
  const SmfEvent off{10, 0, 0x80, 60, 64}, ctl{10, 1, 0xB0, 7, 1}, on{10, 2, 0x90, 60, 1},
      early{9, 2, 0x90, 1, 1};
  EXPECT_LT(smf_event_compare(&off, &ctl), 0);
  EXPECT_LT(smf_event_compare(&ctl, &on), 0);
  EXPECT_GT(smf_event_compare(&on, &off), 0);
  EXPECT_LT(smf_event_compare(&early, &off), 0);
  EXPECT_EQ(smf_event_compare(&on, &on), 0);
}

// A part is keyed by a pair of numbers. Asking for (0, 3) twice gives the same store and a count
// of 1; the loop then adds 63 new pairs, which fills the table, and the next new pair gets null.
TEST(SmfPieces, PartsAreFoundOrMadeUpToSixtyFour) {
  std::vector<SmfPart> parts(kSmfMaxParts);
  int32_t count = 0;
  MidiClipData* a = smf_part_get(parts.data(), &count, 0, 3);
  EXPECT_EQ(smf_part_get(parts.data(), &count, 0, 3), a);
  EXPECT_EQ(count, 1);
  for (int i = 1; i < kSmfMaxParts; ++i) ASSERT_NE(smf_part_get(parts.data(), &count, i, 0), nullptr);
  EXPECT_EQ(smf_part_get(parts.data(), &count, 99, 0), nullptr);
  for (int i = 0; i < count; ++i) midi_clip_data_free(parts[i].data);
}

// ---- reader ----

TEST_F(Smf, DivisionsAndRounding) {
  // Division 96: source time 96 is tick 480. Division 25: time 1 is
  // (480 + 12) / 25 = 19. Division 0 counts as 96.
  MidiFileData* a = read_ok(file_of(96, {{0x60, 0x90, 60, 100, 0x60, 0x80, 60, 0}}));
  EXPECT_EQ(notes_of(a->parts[0].data), "480+480:60/100 ");
  // The delta 0x19 is 25, so the note-off is at time 26, which is (12480 + 12) / 25 = 499. Start
  // and end are each converted from their absolute time and the length is the difference, 499 - 19
  // = 480, so rounding errors do not add up.
  MidiFileData* b = read_ok(file_of(25, {{0x01, 0x90, 60, 100, 0x19, 0x80, 60, 0}}));
  EXPECT_EQ(notes_of(b->parts[0].data), "19+480:60/100 ");
  MidiFileData* c = read_ok(file_of(0, {{0x60, 0x90, 60, 100, 0x60, 0x90, 60, 0}}));
  EXPECT_EQ(notes_of(c->parts[0].data), "480+480:60/100 ");
}

// The two-byte deltas decode as 0x81 0x70 = 128 + 112 = 240 and 0x83 0x60 = 3 * 128 + 96 = 480.
TEST_F(Smf, NotePairingRetriggerAndUnendedNotes) {
  // A second note-on of a held pitch ends the first where it starts; running
  // status and a note-on of velocity 0 end notes; a note never switched off
  // lasts to the chunk's last event, or 480 when nothing comes later.
  MidiFileData* a = read_ok(file_of(480, {{
      0x00, 0x90, 60, 100,      // 0: on 60
      0x81, 0x70, 60, 90,       // 240: on 60 again (running status)
      0x81, 0x70, 60, 0,        // 480: off (velocity 0)
      0x00, 64, 70,             // 480: on 64
      0x83, 0x60, 0xFF, 0x2F, 0x00,  // 960: end of track
  }}));
  EXPECT_EQ(notes_of(a->parts[0].data), "0+240:60/100 240+240:60/90 480+480:64/70 ");
  // The end of track stands at tick 0, where the note starts, so there is no later event to
  // measure to and the length falls back to 480.
  MidiFileData* b = read_ok(file_of(480, {{0x00, 0x90, 62, 80, 0x00, 0xFF, 0x2F, 0x00}}));
  EXPECT_EQ(notes_of(b->parts[0].data), "0+480:62/80 ");
}

TEST_F(Smf, ControllersPitchBendAndSkippedMessages) {
  // Each skipped message must consume exactly its own bytes: one for program change and channel
  // pressure, two for polyphonic pressure, the stated three for the system exclusive. One byte too
  // many or too few would make the next delta or status be read from the wrong place.
  MidiFileData* a = read_ok(file_of(480, {{
      0x00, 0xB3, 7, 100,         // volume
      0x00, 0xC3, 5,              // program change: skipped
      0x00, 0xD3, 40,             // channel pressure: skipped
      0x00, 0xA3, 60, 40,         // polyphonic pressure: skipped
      0x10, 0xE3, 0x00, 0x40,     // pitch bend centre
      0x00, 0xF0, 0x03, 1, 2, 0xF7,  // system exclusive
      0x00, 0xF2, 0x01, 0x02,     // song position: two bytes skipped
      0x10, 0xE3, 0x7F, 0x7F,
  }}));
  // Controllers alone are enough to make a part. The bend has its low seven bits first, so 00 40
  // is 0x40 << 7 = 8192 and 7F 7F is 16383; the deltas of 0x10 put the two at ticks 16 and 32.
  ASSERT_EQ(a->part_count, 1);
  EXPECT_EQ(a->parts[0].channel, 3);
  EXPECT_EQ(controllers_of(a->parts[0].data), "0:7=100 16:128=8192 32:128=16383 ");
}

TEST_F(Smf, ChannelsSplitIntoPartsWithNames) {
  // One track with channels 1 and 10 and a name; a second chunk with no name;
  // an unknown chunk in between takes a track number.
  Bytes image = header(4, 480);
  // The low four bits of the status give the channel, so 0x90 and 0x99 in this one chunk open two
  // parts, channels 0 and 9, which share the chunk's name.
  chunk(image, {0x00, 0xFF, 0x03, 0x04, 'K', 'e', 'y', 's',
                0x00, 0xFF, 0x03, 0x02, 'N', 'o',  // only the first name counts
                0x00, 0x90, 60, 100, 0x00, 0x99, 36, 110, 0x60, 0x80, 60, 0, 0x00, 0x89, 36, 0});
  // These three bytes are no valid events; the reader has to step over them by the chunk's length.
  // The chunk counts towards the header's four, and the next one is therefore named "MIDI 3".
  chunk(image, {1, 2, 3}, "XFIH");
  chunk(image, {0x00, 0x92, 50, 60, 0x60, 0x82, 50, 0});
  chunk(image, {0x00, 0xFF, 0x03, 0x03, 'a', '\n', 'b', 0x00, 0x95, 50, 60, 0x60, 0x85, 50, 0});
  MidiFileData* d = read_ok(image);
  ASSERT_EQ(d->part_count, 4);
  EXPECT_STREQ(d->parts[0].name, "Keys");
  EXPECT_EQ(d->parts[0].channel, 0);
  EXPECT_STREQ(d->parts[1].name, "Keys");
  EXPECT_EQ(d->parts[1].channel, 9);
  EXPECT_STREQ(d->parts[2].name, "MIDI 3");
  EXPECT_STREQ(d->parts[3].name, "a b");  // no control characters in a track name
}

// The tempo is the file's own, whatever the project's range; the signature
// is clamped to what a project holds.
TEST_F(Smf, TempoAndSignatureAtTimeZero) {
  // The tempo is 60000000 divided by the microseconds and rounded: FF FF FF is 16777215, which
  // gives 3.58 and so 4. The second signature byte is a power of two: 3 means 8, while 7 means 128
  // and is held at 16, and 0 means 1 and is raised to 2. Beats of 0 and 40 become 1 and 16.
  struct Case {
    Bytes meta;
    int32_t tempo, beats, unit;
  } cases[] = {
      {{0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}, 100, 4, 4},  // 600000 us
      {{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, 120, 4, 4},  // 500000 us
      {{0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x01}, 60000000, 4, 4},
      {{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}, 4, 4, 4},
      {{0x00, 0xFF, 0x51, 0x03, 0x5B, 0x8D, 0x80}, 10, 4, 4},   // 6000000 us
      {{0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00}, 120, 4, 4},  // 0: ignored
      {{0x00, 0xFF, 0x58, 0x04, 6, 3, 24, 8}, 120, 6, 8},
      {{0x00, 0xFF, 0x58, 0x02, 0, 7}, 120, 1, 16},
      {{0x00, 0xFF, 0x58, 0x04, 40, 0, 24, 8}, 120, 16, 2},
      {{0x10, 0xFF, 0x58, 0x04, 3, 2, 24, 8}, 120, 4, 4},       // not at time 0
      {{0x10, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}, 120, 4, 4},
  };
  for (const Case& c : cases) {
    Bytes events = c.meta;
    // The meta event alone would be refused with "No notes in this file", so every case gets a
    // note to make it readable.
    const Bytes note = {0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0};
    events.insert(events.end(), note.begin(), note.end());
    int32_t ok = 0;
    std::string message;
    MidiFileData* d = read(file_of(480, {events}), &ok, &message);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(d->tempo, c.tempo);
    EXPECT_EQ(d->beats_per_bar, c.beats);
    EXPECT_EQ(d->beat_unit, c.unit);
    // The message is filled on success as well: it sums up the parts, the tempo and the signature
    // just read.
    char expected[80];
    std::snprintf(expected, sizeof expected, "1 track(s), %d BPM, %d/%d", c.tempo, c.beats, c.unit);
    EXPECT_EQ(message, expected);
  }
}

TEST_F(Smf, ClearErrorTexts) {
  // The empty vector may hand over a null pointer with size 0, so the size has to be judged before
  // any byte is touched.
  EXPECT_EQ(read_error({}), "Not a MIDI file");
  // Thirteen bytes, one short of a whole header, with a correct id: the id alone is not enough.
  EXPECT_EQ(read_error(Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 1}), "Not a MIDI file");
  Bytes riff = file_of(480, {{0x00, 0x90, 60, 100}});
  riff[0] = 'R';
  EXPECT_EQ(read_error(riff), "Not a MIDI file");
  EXPECT_EQ(read_error(file_of(0xE728, {{0x00, 0x90, 60, 100}})),
            "SMPTE-timed MIDI file: not supported");
  // A program change is skipped, so this valid track yields neither note nor controller and leaves
  // nothing to import.
  EXPECT_EQ(read_error(file_of(480, {{0x00, 0xC0, 5, 0x00, 0xFF, 0x2F, 0x00}})),
            "No notes in this file");
  EXPECT_EQ(read_error(header(0, 480)), "No notes in this file");
  // The header's track count ends the walk.
  Bytes extra = header(0, 480);
  // The chunk holds a good note, but the header claims no tracks, so it must not be reached.
  chunk(extra, {0x00, 0x90, 60, 100});
  EXPECT_EQ(read_error(extra), "No notes in this file");
  exec::alloc_fail_after(0);
  EXPECT_EQ(read_error(file_of(480, {{0x00, 0x90, 60, 100}})), "Not enough memory");
  exec::alloc_fail_after(-1);
}

TEST_F(Smf, MemoryRunningOutAnywhereLeavesNoPart) {
  Bytes events;
  // Notes and controllers spread over channels 0 to 3 give four parts whose stores have to grow,
  // so the failing allocation falls at different stages of the read as n rises.
  for (int i = 0; i < 100; ++i) {
    const Bytes e = {0x00, static_cast<uint8_t>(0x90 | (i % 4)), static_cast<uint8_t>(i), 100,
                     0x10, static_cast<uint8_t>(0x80 | (i % 4)), static_cast<uint8_t>(i), 0,
                     0x00, static_cast<uint8_t>(0xB0 | (i % 4)), 7, static_cast<uint8_t>(i)};
    events.insert(events.end(), e.begin(), e.end());
  }
  const Bytes image = file_of(480, {events});
  for (long n = 0; n < 16; ++n) {
    exec::alloc_fail_after(n);
    int32_t ok = 1;
    std::string message;
    MidiFileData* d = read(image, &ok, &message);
    exec::alloc_fail_after(-1);
    // Once n is larger than the number of allocations the read needs, it succeeds; that is allowed
    // here, so only refused reads are checked.
    if (!ok) {
      EXPECT_EQ(message, "Not enough memory") << n;
      EXPECT_EQ(d->part_count, 0);
    }
  }
}

TEST_F(Smf, DamagedFilesStayInsideTheirChunks) {
  // Truncated chunk: the length claims more than the image holds; a chunk
  // that claims 4 GB; a header length that points past the end; a meta event
  // whose length runs past its chunk; a data byte with no running status.
  Bytes cut = file_of(480, {{0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}});
  // This drops the note-off's three bytes and leaves its delta 0x60 at the end of the image. A
  // delta without an event does not count as a later event, so the note gets 480 and not 96.
  cut.resize(cut.size() - 3);
  MidiFileData* a = read_ok(cut);
  EXPECT_EQ(notes_of(a->parts[0].data), "0+480:60/100 ");  // no later event: 480

  Bytes huge = header(2, 480);
  // The claimed length is the largest 32-bit value, so adding it to an offset in 32 bits would
  // wrap. The chunk has to end where the image does, and the walk must stop there although the
  // header promises a second one.
  huge.insert(huge.end(), {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x90, 60, 100});
  MidiFileData* b = read_ok(huge);
  EXPECT_EQ(notes_of(b->parts[0].data), "0+480:60/100 ");

  Bytes far = header(1, 480);
  // The header length becomes 0xFFFF, so the first chunk would be looked for some 65000 bytes on,
  // far past the end. The id is still right, so the file is not called foreign; it just has no
  // notes.
  far[7] = 0xFF;
  far[6] = 0xFF;
  chunk(far, {0x00, 0x90, 60, 100});
  EXPECT_EQ(read_error(far), "No notes in this file");

  Bytes meta = header(2, 480);
  // The name claims 0x01FFFFFF bytes (8F FF FF 7F) while a single one is left. The name is
  // dropped, the note before it stays, and the next chunk is read from its proper place because
  // the outer length is right.
  chunk(meta, {0x00, 0x90, 61, 100, 0x00, 0xFF, 0x03, 0x8F, 0xFF, 0xFF, 0x7F, 'x'});
  chunk(meta, {0x00, 0x90, 62, 100});
  MidiFileData* c = read_ok(meta);
  ASSERT_EQ(c->part_count, 2);
  EXPECT_STREQ(c->parts[0].name, "MIDI 1");
  EXPECT_EQ(notes_of(c->parts[1].data), "0+480:62/100 ");

  // Pitch 61 comes by running status and is never switched off, so it lasts to the chunk's last
  // event, the note-off of 60 at tick 96.
  MidiFileData* d = read_ok(file_of(480, {{0x00, 0x90, 60, 100, 0x00, 61, 100, 0x60, 0x80, 60, 0}}));
  EXPECT_EQ(notes_of(d->parts[0].data), "0+96:60/100 0+96:61/100 ");
  // In the second chunk 0x40 stands where a status is needed. The note-on behind it is not
  // reached, so the chunk makes no part.
  MidiFileData* e = read_ok(file_of(480, {{0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0},
                                          {0x00, 0x40, 0x90, 60, 100}}));
  EXPECT_EQ(e->part_count, 1);  // the second chunk ends at its first byte
}

// The low seven bits count: 0xBC is 60, 0xE4 is 100 and 0xFF is 127. The note-off carries 0xBC as
// well and has to find the same held pitch, so the mask must be the same in both places.
TEST_F(Smf, DataBytesAreMaskedBeforeTheyIndex) {
  // Data bytes with the top bit set inside channel messages.
  MidiFileData* d = read_ok(file_of(480, {{0x00, 0x90, 0xBC, 0xE4, 0x60, 0x80, 0xBC, 0,
                                           0x00, 0xB0, 0xFF, 0xFF}}));
  EXPECT_EQ(notes_of(d->parts[0].data), "0+96:60/100 ");
  EXPECT_EQ(controllers_of(d->parts[0].data), "96:127=127 ");
}

// One such delta is 268435455 * 480, about 1.29e11 ticks, far beyond 32 bits, so the conversion
// needs wider arithmetic before it is limited.
TEST_F(Smf, TimesSaturate) {
  // Four-byte deltas of 0x0FFFFFFF at division 1: every event past the first
  // lands at the largest tick, and no length wraps.
  Bytes events = {0x00, 0x90, 60, 100};
  for (int i = 0; i < 40; ++i) {
    // The five pitches repeat, so a held pitch is struck again at the same saturated tick. Its end
    // then equals its start, and the length still has to be at least 1.
    const Bytes e = {0xFF, 0xFF, 0xFF, 0x7F, 0x90, static_cast<uint8_t>(61 + i % 5), 100};
    events.insert(events.end(), e.begin(), e.end());
  }
  MidiFileData* d = read_ok(file_of(1, {events}));
  const MidiClipData* data = d->parts[0].data;
  ASSERT_GT(data->note_count, 0);
  for (int32_t i = 0; i < data->note_count; ++i) {
    const MidiNote& n = data->notes[i];
    EXPECT_GE(n.start, 0);
    EXPECT_LE(n.start, kSmfMaxTick);
    EXPECT_GE(n.length, 1);
    // A note unended at the last tick may run 480 past it. The sum is made in 64 bits so that the
    // check itself cannot overflow.
    EXPECT_LE(static_cast<int64_t>(n.start) + n.length, int64_t{kSmfMaxTick} + 480);
  }
}

// Five tracks of 16 channels ask for 80 pairs. The first four tracks fill the 64 places, and the
// fifth is dropped without the file being refused.
TEST_F(Smf, SixtyFourPairsAtMostFurtherEventsDropped) {
  std::vector<Bytes> tracks;
  for (int t = 0; t < 5; ++t) {
    Bytes e;
    for (int ch = 0; ch < 16; ++ch) {
      const Bytes n = {0x00, static_cast<uint8_t>(0x90 | ch), 60, 100, 0x10,
                       static_cast<uint8_t>(0x80 | ch), 60, 0};
      e.insert(e.end(), n.begin(), n.end());
    }
    tracks.push_back(e);
  }
  MidiFileData* d = read_ok(file_of(480, tracks));
  EXPECT_EQ(d->part_count, kSmfMaxParts);
}

// ---- writer ----

MidiFileData* small_data(MidiFileData* d) {
  // Callers pass an uninitialised local, so it is cleared before any field is set. The store
  // created below belongs to it, and the caller must release it with midi_file_data_free_parts.
  midi_file_data_clear(d);
  d->tempo = 100;
  d->beats_per_bar = 3;
  d->beat_unit = 8;
  d->part_count = 1;
  std::snprintf(d->parts[0].name, kSmfPartName, "%s", "Lead");
  d->parts[0].channel = 2;
  d->parts[0].data = midi_clip_data_create();
  midi_clip_data_add_note(d->parts[0].data, 0, 480, 60, 100);
  midi_clip_data_add_note(d->parts[0].data, 480, 240, 62, 90);
  // The arguments are controller, tick, value. Tick 480 now holds the end of one note, this
  // controller and the start of another, which is the case that shows the writer's order at one
  // tick.
  midi_clip_data_set_controller(d->parts[0].data, 7, 480, 64);
  midi_clip_data_set_controller(d->parts[0].data, 128, 720, 8192);
  midi_clip_data_add_note(d->parts[0].data, -10, 5, 1, 1);  // before the start: not written
  midi_clip_data_set_controller(d->parts[0].data, 200, 0, 1);  // no message for it
  return d;
}

TEST_F(Smf, WriterBytes) {
  MidiFileData d;
  small_data(&d);
  size_t size = 0;
  uint8_t* out = smf_write(&d, &size);
  ASSERT_NE(out, nullptr);
  // One part gives two tracks: the first holds only tempo and signature (7 + 8 + 4 = 19 bytes),
  // the second the part. Every event carries its status byte, with no running status, and
  // note-offs have velocity 64. The signature's second 3 means 2 to the power 3, so 3/8. Neither
  // the note at -10 nor controller 200 appears.
  const Bytes expected = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0,
      'M', 'T', 'r', 'k', 0, 0, 0, 19,
      0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,      // 600000 us
      0x00, 0xFF, 0x58, 0x04, 3, 3, 24, 8,
      0x00, 0xFF, 0x2F, 0x00,
      'M', 'T', 'r', 'k', 0, 0, 0, 38,
      0x00, 0xFF, 0x03, 0x04, 'L', 'e', 'a', 'd',
      0x00, 0x92, 60, 100,
      0x83, 0x60, 0x82, 60, 64,   // 480: off before the controller before the on
      0x00, 0xB2, 7, 64,
      0x00, 0x92, 62, 90,
      0x81, 0x70, 0x82, 62, 64,   // 720: the note-off, then the pitch bend
      0x00, 0xE2, 0x00, 0x40,
      0x00, 0xFF, 0x2F, 0x00,
  };
  EXPECT_EQ(Bytes(out, out + size), expected);
  exec::free_vec(out);
  midi_file_data_free_parts(&d);
}

TEST_F(Smf, WriterIsReproducibleAndStable) {
  // Many events at one tick keep their store order: two writes give the same
  // bytes and the notes come back in the order they were stored.
  MidiFileData d;
  midi_file_data_clear(&d);
  d.part_count = 1;
  d.parts[0].data = midi_clip_data_create();
  // 37 and 128 have no common factor, so the 50 pitches differ, and they do not rise in order. A
  // sort that shuffled equal events or ordered them by pitch would show, and the velocity 1 + i
  // marks each note's place.
  for (int i = 0; i < 50; ++i) midi_clip_data_add_note(d.parts[0].data, 0, 10, (i * 37) % 128, 1 + i);
  size_t s1 = 0, s2 = 0;
  uint8_t* a = smf_write(&d, &s1);
  uint8_t* b = smf_write(&d, &s2);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(Bytes(a, a + s1), Bytes(b, b + s2));
  MidiFileData* back = read_ok(Bytes(a, a + s1));
  EXPECT_EQ(notes_of(back->parts[0].data), notes_of(d.parts[0].data));
  exec::free_vec(a);
  exec::free_vec(b);
  midi_file_data_free_parts(&d);
}

TEST_F(Smf, WriterLimitsTempoToThreeBytesAndWritesEmptyData) {
  MidiFileData d;
  midi_file_data_clear(&d);
  d.tempo = 2;  // a project file may carry it: 30000000 us does not fit
  size_t size = 0;
  uint8_t* out = smf_write(&d, &size);
  ASSERT_NE(out, nullptr);
  // Without parts the file is the header and the tempo track alone: 14 bytes, 8 for the chunk's id
  // and length, and 19 of events.
  ASSERT_EQ(size, 14u + 8 + 19);
  // The three tempo bytes start at 14 + 8 + 4 = 26, behind the delta and FF 51 03. The largest
  // value they can hold is 16777215.
  EXPECT_EQ(Bytes(out + 26, out + 29), (Bytes{0xFF, 0xFF, 0xFF}));
  exec::free_vec(out);
  // Zero cannot be divided by; the writer then falls back to 500000 us, which is 120 BPM.
  d.tempo = 0;
  out = smf_write(&d, &size);
  EXPECT_EQ(Bytes(out + 26, out + 29), (Bytes{0x07, 0xA1, 0x20}));  // 500000
  exec::free_vec(out);
}

TEST_F(Smf, WriterWithoutMemoryGivesNone) {
  MidiFileData d;
  small_data(&d);
  // Fail each allocation in turn until the write gets through.
  long n = 0;
  for (;; ++n) {
    // n allocations succeed and the next one fails, so the first n that gives a file equals the
    // number of allocations a write makes.
    exec::alloc_fail_after(n);
    size_t size = 0;
    uint8_t* out = smf_write(&d, &size);
    exec::alloc_fail_after(-1);
    if (out) {
      exec::free_vec(out);
      break;
    }
  }
  // This count is part of what the test fixes: another allocation in the writer, or a part large
  // enough to make the buffer grow again, changes it.
  EXPECT_EQ(n, 2);  // the buffer and the event list
  midi_file_data_free_parts(&d);
}

TEST_F(Smf, RoundTripThroughOurOwnReader) {
  MidiFileData d;
  small_data(&d);
  size_t size = 0;
  uint8_t* out = smf_write(&d, &size);
  // The image is copied into a vector here, so the writer's buffer can be freed on the next line,
  // before the parts are looked at.
  MidiFileData* back = read_ok(Bytes(out, out + size));
  exec::free_vec(out);
  ASSERT_EQ(back->part_count, 1);
  EXPECT_STREQ(back->parts[0].name, "Lead");
  EXPECT_EQ(back->parts[0].channel, 2);
  EXPECT_EQ(back->tempo, 100);
  EXPECT_EQ(back->beats_per_bar, 3);
  EXPECT_EQ(back->beat_unit, 8);
  EXPECT_EQ(notes_of(back->parts[0].data), "0+480:60/100 480+240:62/90 ");
  EXPECT_EQ(controllers_of(back->parts[0].data), "480:7=64 720:128=8192 ");
  midi_file_data_free_parts(&d);
}

// ---- mido ----

int run(const std::string& cmd) { return std::system(cmd.c_str()); }

// Tests that need mido skip themselves when this is false, so a machine without the module still
// passes.
bool have_mido() { return run("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") == 0; }

std::string temp_path(const std::string& name) { return testenv::root() + "/" + name; }

// Runs a script and returns what it printed, errors included, or "FAILED" for a non-zero exit. The
// shell splits args at spaces, so two paths in one string reach the script as argv[1] and argv[2].
// The file names are fixed, so a new call overwrites the last one's output.
std::string python(const std::string& script, const std::string& args) {
  const std::string path = temp_path("smf_script.py");
  // The temporary stream is closed at the end of this statement, so the script is wholly on disk
  // before python starts.
  std::ofstream(path) << script;
  const std::string out = temp_path("smf_script.out");
  if (run("/usr/bin/python3 " + path + " " + args + " >" + out + " 2>&1") != 0) return "FAILED";
  std::ifstream in(out);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Prints what mido makes of a file, one sorted line per item.
constexpr const char* kMidoDump = R"(
import sys, mido
f = mido.MidiFile(sys.argv[1])
lines = ['format %d division %d tracks %d' % (f.type, f.ticks_per_beat, len(f.tracks))]
for ti, tr in enumerate(f.tracks):
    t = 0
    held = {}
    for m in tr:
        t += m.time
        if m.type == 'set_tempo':
            lines.append('tempo %d %d' % (t, m.tempo))
        elif m.type == 'time_signature':
            lines.append('sig %d %d/%d' % (t, m.numerator, m.denominator))
        elif m.type == 'track_name':
            lines.append('name %d %s' % (ti, m.name))
        elif m.type == 'note_on' and m.velocity > 0:
            held[(m.channel, m.note)] = (t, m.velocity)
        elif m.type in ('note_on', 'note_off'):
            s, v = held.pop((m.channel, m.note))
            lines.append('note %d ch%d %d v%d at %d len %d' % (ti, m.channel, m.note, v, s, t - s))
        elif m.type == 'control_change':
            lines.append('cc %d ch%d %d=%d at %d' % (ti, m.channel, m.control, m.value, t))
        elif m.type == 'pitchwheel':
            lines.append('bend %d ch%d %d at %d' % (ti, m.channel, m.pitch + 8192, t))
for l in sorted(lines):
    print(l)
)";

// Must give the same text as the end of kMidoDump: lines in sorted order, a newline after each.
// Sorting both sides lets the test list its expectations in any order.
std::string sorted_lines(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

TEST_F(Smf, MidoReadsWhatWeWrite) {
  if (!have_mido()) GTEST_SKIP() << "python3-mido is not installed";
  MidiFileData d;
  midi_file_data_clear(&d);
  d.tempo = 137;
  d.beats_per_bar = 7;
  d.beat_unit = 8;
  d.part_count = 3;
  std::vector<std::string> expected = {"format 1 division 480 tracks 4",
                                       "tempo 0 437956",  // 60000000 / 137
                                       "sig 0 7/8"};
  const char* names[] = {"Bass 1", "Drums", "Pad"};
  const int32_t channels[] = {1, 9, 15};
  uint32_t seed = 7;
  // A fixed seed gives the same notes on every run, so a failure can be repeated. The arithmetic
  // is unsigned, where wrapping is well defined, and the weak low bits are shifted away.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFF;
  };
  for (int p = 0; p < 3; ++p) {
    MidiFilePart& part = d.parts[p];
    std::snprintf(part.name, kSmfPartName, "%s", names[p]);
    part.channel = channels[p];
    part.data = midi_clip_data_create();
    // Track 0 of the written file carries the tempo, so part p is mido's track p + 1 in these
    // lines.
    expected.push_back("name " + std::to_string(p + 1) + " " + names[p]);
    for (int i = 0; i < 60; ++i) {
      // Distinct pitches per part so that mido's pairing is unambiguous.
      const int32_t start = static_cast<int32_t>(i * 120 + next() % 100);
      const int32_t length = 1 + static_cast<int32_t>(next() % 2000);
      const int32_t pitch = 20 + i;
      const int32_t vel = 1 + static_cast<int32_t>(next() % 127);
      midi_clip_data_add_note(part.data, start, length, pitch, vel);
      char line[96];
      std::snprintf(line, sizeof line, "note %d ch%d %d v%d at %d len %d", p + 1, channels[p], pitch,
                    vel, start, length);
      expected.push_back(line);
    }
    for (int i = 0; i < 20; ++i) {
      const int32_t tick = i * 333;
      const int32_t cc = static_cast<int32_t>(next() % 128);
      const int32_t value = static_cast<int32_t>(next() % 128);
      midi_clip_data_set_controller(part.data, cc, tick, value);
      char line[96];
      std::snprintf(line, sizeof line, "cc %d ch%d %d=%d at %d", p + 1, channels[p], cc, value, tick);
      expected.push_back(line);
      // Values run from 0 to 16383, while mido counts the bend from -8192; the dump script adds
      // 8192 to make the two comparable.
      const int32_t bend = static_cast<int32_t>(next() % 16384);
      midi_clip_data_set_controller(part.data, 128, tick + 7, bend);
      std::snprintf(line, sizeof line, "bend %d ch%d %d at %d", p + 1, channels[p], bend, tick + 7);
      expected.push_back(line);
    }
  }
  size_t size = 0;
  uint8_t* out = smf_write(&d, &size);
  ASSERT_NE(out, nullptr);
  const std::string path = temp_path("ours.mid");
  ASSERT_TRUE(dos::write_file(path.c_str(), out, static_cast<int64_t>(size)));
  exec::free_vec(out);
  midi_file_data_free_parts(&d);
  // The whole dump is compared, so a surplus note or controller fails the test as much as a
  // missing one. A note-off with no held note stops the script and shows up as "FAILED".
  EXPECT_EQ(python(kMidoDump, path), sorted_lines(expected));
}

// Files made by mido: running status (mido writes it), note-on with velocity
// 0 as note-off, system exclusive, divisions 96 and 25, channels 1 and 10 in
// one track.
constexpr const char* kMidoMake = R"(
import sys, mido
from mido import Message, MetaMessage, MidiFile, MidiTrack
a = MidiFile(type=1, ticks_per_beat=96)
t0 = MidiTrack(); a.tracks.append(t0)
t0.append(MetaMessage('set_tempo', tempo=600000))
t0.append(MetaMessage('time_signature', numerator=3, denominator=4))
t1 = MidiTrack(); a.tracks.append(t1)
t1.append(MetaMessage('track_name', name='Keys'))
t1.append(Message('sysex', data=[1, 2, 3]))
t1.append(Message('note_on', channel=0, note=60, velocity=100, time=0))
t1.append(Message('note_on', channel=0, note=64, velocity=90, time=0))
t1.append(Message('note_on', channel=9, note=36, velocity=120, time=48))
t1.append(Message('note_on', channel=0, note=60, velocity=0, time=48))
t1.append(Message('note_off', channel=9, note=36, velocity=0, time=0))
t1.append(Message('control_change', channel=0, control=7, value=99, time=96))
t1.append(Message('pitchwheel', channel=0, pitch=-8192, time=0))
t1.append(Message('note_on', channel=0, note=64, velocity=0, time=96))
a.save(sys.argv[1])
b = MidiFile(type=0, ticks_per_beat=25)
t = MidiTrack(); b.tracks.append(t)
t.append(Message('note_on', channel=4, note=70, velocity=1, time=1))
t.append(Message('note_on', channel=4, note=70, velocity=0, time=25))
t.append(Message('note_on', channel=4, note=71, velocity=127, time=0))
t.append(Message('note_off', channel=4, note=71, velocity=0, time=13))
b.save(sys.argv[2])
print('ok')
)";

// Opened as binary so that no byte is changed. A file that cannot be opened gives an empty vector.
Bytes load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(Smf, FilesMadeByMidoImportWithOurRules) {
  if (!have_mido()) GTEST_SKIP() << "python3-mido is not installed";
  const std::string a = temp_path("mido_a.mid"), b = temp_path("mido_b.mid");
  ASSERT_EQ(python(kMidoMake, a + " " + b), "ok\n");
  const Bytes image = load(a);
  // mido wrote running status: the second note-on has no status byte.
  const Bytes running = {0x00, 0x90, 60, 100, 0x00, 64, 90};
  // This guards the test's own purpose: if mido stopped using running status, the checks below
  // could pass without that path being read.
  ASSERT_NE(std::search(image.begin(), image.end(), running.begin(), running.end()), image.end());

  MidiFileData* d = read_ok(image);
  EXPECT_EQ(d->tempo, 100);
  EXPECT_EQ(d->beats_per_bar, 3);
  EXPECT_EQ(d->beat_unit, 4);
  ASSERT_EQ(d->part_count, 2);
  EXPECT_STREQ(d->parts[0].name, "Keys");
  EXPECT_EQ(d->parts[0].channel, 0);
  // At division 96 one unit is 5 ticks. Pitch 60 ends at time 48 + 48 = 96, tick 480; pitch 64 at
  // 96 + 96 + 96 = 288, tick 1440.
  EXPECT_EQ(notes_of(d->parts[0].data), "0+480:60/100 0+1440:64/90 ");
  // Both events are at time 192, tick 960. The bend of -8192 is the lowest one and is stored as 0.
  EXPECT_EQ(controllers_of(d->parts[0].data), "960:7=99 960:128=0 ");
  EXPECT_STREQ(d->parts[1].name, "Keys");
  EXPECT_EQ(d->parts[1].channel, 9);
  EXPECT_EQ(notes_of(d->parts[1].data), "240+240:36/120 ");

  // Division 25: time 1 is tick 19, time 26 is (12480 + 12) / 25 = 499, time
  // 39 is (18720 + 12) / 25 = 749.
  MidiFileData* e = read_ok(load(b));
  ASSERT_EQ(e->part_count, 1);
  EXPECT_STREQ(e->parts[0].name, "MIDI 1");
  EXPECT_EQ(e->parts[0].channel, 4);
  EXPECT_EQ(notes_of(e->parts[0].data), "19+480:70/1 499+250:71/127 ");
}

// ---- the commands ----

TEST_F(Smf, ImportMakesOneTrackPerPart) {
  if (!have_mido()) GTEST_SKIP() << "python3-mido is not installed";
  const std::string a = temp_path("mido_a.mid"), b = temp_path("mido_b.mid");
  ASSERT_EQ(python(kMidoMake, a + " " + b), "ok\n");
  // The scripted interface takes its answers from these lists in place of a user: a path for the
  // file requester, and 1 for the left gadget, "Yes".
  ui.file_answers = {a};
  ui.easy_answers = {1};  // take the file's tempo and signature
  const int32_t tracks = g_project.track_count;
  smf_import_command();
  EXPECT_EQ(ui.file_titles[0], "Import a MIDI file");
  EXPECT_EQ(ui.file_patterns[0], "#?.(mid|midi|smf)");
  EXPECT_EQ(ui.file_requests[0].save_mode, 0);
  EXPECT_EQ(ui.file_drawers[0], "SYS:");
  ASSERT_EQ(ui.easy_bodies.size(), 1u);
  EXPECT_EQ(ui.easy_bodies[0],
            "The file is at 100 BPM in 3/4 (project: 120 BPM in 4/4).\n"
            "Use the tempo and time signature of the file?");
  EXPECT_EQ(ui.easy_gadgets[0], "Yes|No");
  EXPECT_EQ(g_project.tempo_bpm, 100);
  EXPECT_EQ(g_project.beats_per_bar, 3);
  EXPECT_EQ(ui.tempo_refreshes, 1);
  ASSERT_EQ(g_project.track_count, tracks + 2);
  EXPECT_STREQ(status_message(), "MIDI imported: 2 track(s) from mido_a.mid");

  int found = 0;
  for (int32_t t = 0; t < g_project.track_count; ++t) {
    const Track& track = g_project.tracks[t];
    if (std::string(track.name) != "Keys") continue;
    ++found;
    const bool drums = track.midi_channel == 9;
    // Channel 9 is treated as drums and gets role 1; the other track gets role 3.
    EXPECT_EQ(track.role, drums ? 1 : 3);
    for (const Clip& c : g_project.clip_table) {
      if (!c.in_use || c.track != t) continue;
      EXPECT_EQ(c.kind, kClipMidi);
      EXPECT_EQ(c.timeline_start, 0u);
      // Content up to tick 1440 (drums 480): one bar of 3/4 at 100 BPM.
      EXPECT_EQ(c.length, static_cast<uint32_t>(ticks_to_frames(1440, 100)));
      EXPECT_EQ(c.midi_data->note_count, drums ? 1 : 2);
    }
  }
  EXPECT_EQ(found, 2);
  // Each new track pushed its own undo step.
  EXPECT_EQ(undo_count, 2);

  // b is at 120 BPM in 4/4: asked again, answered No, the project keeps its own.
  ui.file_answers = {b};
  smf_import_command();
  EXPECT_EQ(ui.easy_bodies.size(), 2u);
  EXPECT_EQ(g_project.tempo_bpm, 100);
  EXPECT_EQ(g_project.beats_per_bar, 3);
}

TEST_F(Smf, ImportReportsAndAsksWithTheFilesOwnTempo) {
  project_set_tempo(20);
  const Bytes events = {0x00, 0xFF, 0x51, 0x03, 0x5B, 0x8D, 0x80,  // 10 BPM
                        0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0};
  const Bytes image = file_of(480, {events});
  const std::string path = temp_path("slow.mid");
  ASSERT_TRUE(dos::write_file(path.c_str(), image.data(), static_cast<int64_t>(image.size())));
  ui.file_answers = {path};
  ui.easy_answers = {1};  // Yes: the project takes the nearest tempo it can hold
  smf_import_command();
  ASSERT_EQ(ui.easy_bodies.size(), 1u);
  EXPECT_EQ(ui.easy_bodies[0],
            "The file is at 10 BPM in 4/4 (project: 20 BPM in 4/4).\n"
            "Use the tempo and time signature of the file?");
  // The question quotes the file's true 10 BPM, but the project stays at 20, the nearest it can
  // hold. The limit is applied when the tempo is set, not when the file is read.
  EXPECT_EQ(g_project.tempo_bpm, 20);
}

TEST_F(Smf, ImportMessagesAndLimits) {
  ui.file_answers = {temp_path("missing.mid")};
  smf_import_command();
  EXPECT_STREQ(status_message(), "Cannot read the file");

  const std::string junk = temp_path("junk.mid");
  // Eight bytes that can be read but are no MIDI file: the text now comes from the reader and not
  // from the failed load.
  ASSERT_TRUE(dos::write_file(junk.c_str(), "RIFF....", 8));
  ui.file_answers = {junk};
  smf_import_command();
  EXPECT_STREQ(status_message(), "Not a MIDI file");

  // 64 MIDI tracks at most: a file of three parts on a project with 63
  // makes one track and stops quietly.
  for (int i = 0; i < 61; ++i) ASSERT_GE(track_create(kTrackMidi, 1, 3), 0);
  std::vector<Bytes> parts;
  // The three chunks use the same channel, yet they make three parts, since a part belongs to a
  // track and a channel together.
  for (int p = 0; p < 3; ++p) parts.push_back({0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0});
  const Bytes image = file_of(480, parts);
  const std::string path = temp_path("three.mid");
  ASSERT_TRUE(dos::write_file(path.c_str(), image.data(), static_cast<int64_t>(image.size())));
  ui.file_answers = {path};
  smf_import_command();
  // The number is that of the tracks made, not of the parts in the file.
  EXPECT_STREQ(status_message(), "MIDI imported: 1 track(s) from three.mid");

  ui.file_answers.clear();
  // Cleared first, so that an empty text afterwards shows that a cancelled import leaves the
  // status line alone.
  status_set_message("");
  smf_import_command();  // cancelled
  EXPECT_STREQ(status_message(), "");
}

TEST_F(Smf, ExportWritesTheVisiblePartOfEveryClip) {
  std::snprintf(g_project.project_name, sizeof g_project.project_name, "%s", "Song");
  // Piano 1 (index 2): a clip at 960 ticks showing content ticks 480..1440.
  const int32_t c = add_midi_clip(2, 48000, 24000, 48000);
  // At 120 BPM 48000 frames are 960 ticks. The clip starts at tick 960 and its content begins at
  // 480, so a content tick t is exported at t - 480 + 960, which is t + 480.
  MidiClipData* data = g_project.clip_table[c].midi_data;
  midi_clip_data_add_note(data, 0, 100, 50, 100);      // before the visible part
  midi_clip_data_add_note(data, 480, 100, 51, 101);    // first visible tick
  midi_clip_data_add_note(data, 1200, 480, 52, 102);   // cut at the clip's end
  midi_clip_data_add_note(data, 1440, 10, 53, 103);    // at the end: not visible
  midi_clip_data_set_controller(data, 10, 600, 33);
  midi_clip_data_set_controller(data, 10, 1500, 34);
  // An instrument track is exported too; the audio tracks are not.
  const int32_t inst = track_create(kTrackInstrument, 1, 3);
  const int32_t ic = add_midi_clip(inst, 0, 0, 24000);
  midi_clip_data_add_note(g_project.clip_table[ic].midi_data, 10, 20, 70, 90);

  const std::string path = temp_path("Song.mid");
  ui.file_answers = {path};
  smf_export_command();
  EXPECT_EQ(ui.file_titles[0], "Export as MIDI file");
  EXPECT_EQ(ui.file_patterns[0], "#?.(mid|midi)");
  EXPECT_EQ(ui.file_names[0], "Song.mid");
  EXPECT_EQ(ui.file_requests[0].save_mode, 1);
  EXPECT_STREQ(status_message(), "Exported: Song.mid");

  // Three parts were written (the instrument, Piano 1 and an empty Piano 2);
  // the reader drops the empty one.
  const Bytes image = load(path);
  // Byte 11 is read next, so a missing or short file has to stop the test here.
  ASSERT_GE(image.size(), 14u);
  // The low byte of the track count: the tempo track and three parts.
  EXPECT_EQ(image[11], 4);
  MidiFileData* d = read_ok(image);
  ASSERT_EQ(d->part_count, 2);
  EXPECT_EQ(d->tempo, 120);
  // The instrument now stands at index 1, ahead of Piano 1, and the parts follow the order of the
  // project's tracks.
  EXPECT_STREQ(d->parts[0].name, g_project.tracks[1].name);
  EXPECT_EQ(notes_of(d->parts[0].data), "10+20:70/90 ");
  EXPECT_STREQ(d->parts[1].name, "Piano 1");
  // Content tick 480 lands at 960 and 1200 at 1680. The second note is cut from 480 to 1440 - 1200
  // = 240 ticks, while the notes at 0 and 1440 lie outside the visible range and are dropped.
  EXPECT_EQ(notes_of(d->parts[1].data), "960+100:51/101 1680+240:52/102 ");
  // The controller at 600 moves to 1080; the one at 1500 is past the clip's end.
  EXPECT_EQ(controllers_of(d->parts[1].data), "1080:10=33 ");
}

TEST_F(Smf, ExportFailuresAreReported) {
  // The directory does not exist, so the open fails. The message names only the last part of the
  // path.
  ui.file_answers = {temp_path("no/such/drawer/x.mid")};
  smf_export_command();
  EXPECT_STREQ(status_message(), "Cannot write: x.mid");
  EXPECT_EQ(ui.file_names[0], "Quorvane Studio.mid");

  add_midi_clip(2, 0, 0, 48000);
  // Relies on the clip just added taking slot 0, as the first one in a fresh project.
  midi_clip_data_add_note(g_project.clip_table[0].midi_data, 0, 10, 60, 100);
  ui.file_answers = {temp_path("mem.mid")};
  // One allocation succeeds and the next fails, so the export breaks off partway and not at its
  // first step.
  exec::alloc_fail_after(1);
  smf_export_command();
  exec::alloc_fail_after(-1);
  EXPECT_STREQ(status_message(), "Cannot export MIDI (memory)");
  // A failed export must not leave an empty or partial file behind.
  EXPECT_FALSE(dos::exists(temp_path("mem.mid").c_str()));
}

}  // namespace

// A file beyond the 64 MB image, or a stream that never ends, is not read
// on and on: it cannot be read, as a missing file. One of exactly 64 MB is
// read and judged by its bytes.
TEST_F(Smf, ImportRefusesImagesBeyondSixtyFourMegabytes) {
  // 64 << 20 is 67108864 bytes. The two files are one byte apart, at the limit and just beyond it,
  // so a wrong comparison in the loader shows up.
  constexpr std::uintmax_t kLimit = std::uintmax_t{64} << 20;
  // Sparse files of zeros: nothing is written.
  const std::string big = temp_path("big.mid");
  const std::string limit = temp_path("limit.mid");
  std::ofstream(big, std::ios::binary).close();
  std::ofstream(limit, std::ios::binary).close();
  std::filesystem::resize_file(big, kLimit + 1);
  std::filesystem::resize_file(limit, kLimit);
  // The device has no useful size to ask for in advance, so the limit has to hold while reading as
  // well. The file of exactly 64 MB gets a different text, which shows that it was loaded and then
  // refused for its missing id.
  struct Case {
    std::string path;
    const char* message;
  } cases[] = {
      {big, "Cannot read the file"},
      {"/dev/zero", "Cannot read the file"},
      {limit, "Not a MIDI file"},
  };
  for (const Case& c : cases) {
    ui.file_answers = {c.path};
    smf_import_command();
    EXPECT_STREQ(status_message(), c.message) << c.path;
  }
  std::filesystem::remove(big);
  std::filesystem::remove(limit);
}
