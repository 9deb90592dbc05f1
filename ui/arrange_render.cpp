// Drawing of the arrange canvas contents: the ruler (loop region, bar
// numbers, time marks), the track headers with their buttons, faders,
// slots and meters, the clip lanes with bar lines, audio clips (waveform
// pictures from the cache, or drawn column by column) and MIDI clips
// (blocks, takes and notes), the rubber band's erasing and the two master
// meters. Everything goes into the canvas; the callers present it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/fixed.h"
#include "core/live_settings.h"
#include "core/sample_clock.h"
#include "core/shared_word.h"
#include "core/transport.h"
#include "core/ui_calls.h"
#include "effects/effect_catalogue.h"
#include "midi/track_engine_ops.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/track_ops.h"
#include "ui/arrange.h"
#include "ui/text_cache.h"
#include "ui/theme.h"
#include "ui/waveform_cache.h"

// Holds the value track_meter_state gave when each meter was last painted. Painted states start at
// 1, so the initial 0 can't be mistaken for a meter that is already on the canvas.
int32_t track_meter_memory[lim::kMaxTracks];
// Where each track's faders were last painted. A fader_y of -1 says that the last header painting
// left the faders out.
FaderMemory track_fader_memory[lim::kMaxTracks];
// Cleared at the start of master_meters_draw and set again while either channel still shows lit
// segments or a held peak mark.
int32_t master_meters_active = 0;
MasterMeterChannel g_master_meters[2];

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kRgb = 0xFFFFFFu;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

// Ruler.
constexpr uint32_t kRulerBand = 0x31353C;
constexpr uint32_t kLoopOnFill = 0x2E6B4A, kLoopOffFill = 0x3A3E46;
constexpr uint32_t kLoopOnEdge = 0x7CFC9A;
constexpr uint32_t kGridLine = 0x3A3E46;
constexpr int32_t kBarLabelMinPixels = 49;   // bar numbers at least 50 pixels apart
// Twelve doublings of 1 give 4096, the same value as kBarStepMax, so the search for a bar step
// ends there even if the labels would still be too close.
constexpr int32_t kBarStepDoublings = 12;
constexpr int64_t kBarStepMax = 4096;
constexpr int32_t kBeatTickMinPixels = 9;
constexpr int32_t kTimeLabelMinPixels = 89;
// Timeline frames run at 48 per millisecond. The time marks use this factor, while bar positions
// go through ticks_to_frames.
constexpr int64_t kFramesPerMs = 48;
// Steps between time marks in milliseconds. They must stay in ascending order, because the ruler
// takes the first one that is wide enough and falls back to the last.
constexpr int64_t kTimeSteps[] = {1,    2,    5,     10,    20,    50,     100,    200,    500,   1000,
                                  2000, 5000, 10000, 15000, 30000, 60000, 120000, 300000, 600000};
constexpr int32_t kGridMinBarPixels = 5;
constexpr int32_t kGridStepMaxPixels = 39;

// Headers.
constexpr uint32_t kTempoText = 0xE5A93A;
constexpr int32_t kTempoTextRight = 132;
constexpr int32_t kNameX = 12;
constexpr int32_t kNameLimitMidi = 96, kNameLimitAudio = 122;
constexpr uint32_t kButtonAOn = 0xE5A93A, kButtonROn = 0xE03030, kButtonMOn = 0xE0A030, kButtonSOn = 0x40B0FF;
constexpr int32_t kHeaderLightPercent = 14, kHeaderDarkPercent = -22;
constexpr int32_t kPanLabelX = 146;
constexpr uint32_t kSlotInactive = 0x3A3E46, kSlotOutline = 0x4A4F59, kSlotEmptyText = 0x6A707A;
constexpr uint32_t kPortUnknown = 0xFF4040;
constexpr int32_t kTextInset = 17;  // box texts start here
constexpr int32_t kPortLimitWithProgram = 79, kPortLimit = 129;
constexpr int32_t kInstrumentTextLimit = 121;
constexpr uint32_t kTransposeSet = 0xE0A030;
constexpr int32_t kTransposeMinusTextX = 151, kTransposePlusTextX = 200;
// 127 * 258 is 32766, one below kMeterFull. Velocity 124 gives 31992 and stays in the normal
// colour, while 125 gives 32250 and passes kMeterOver.
constexpr int32_t kVelocityToMeter = 258;  // a MIDI velocity of 127 reads as full scale
constexpr int32_t kMeterFull = 32767, kMeterOver = 31999;
constexpr uint32_t kMeterOk = 0x3DDC84, kMeterHot = 0xFF4040;

// Clips.
constexpr uint32_t kLaneBg = 0x26282D, kLaneSelectedBg = 0x2E3138;
constexpr uint32_t kInactiveTakeBody = 0x262729, kInactiveTakeBodyLight = 0xACACB2, kInactiveTakeLine = 0x8A8F98;
constexpr int32_t kTitleMinWidth = 41;
constexpr int32_t kFullScale = 32768;
constexpr int32_t kPitchWindow = 12;
constexpr int32_t kThickNotesHeight = 41;

// Master meters.
constexpr int32_t kMeterPeakFloor = 104;
constexpr int32_t kMasterLeftFromEnd = 162, kMasterRightFromEnd = 14;
constexpr int32_t kLampLeftFromEnd = 23, kLampRightFromEnd = 15;
constexpr int32_t kMeterRowFromStrip = 58, kMeterChannelGap = 12;
constexpr uint32_t kFallStepMs = 12, kPeakHoldMs = 1500;
constexpr uint32_t kMeterBg = 0x0E0F11;
constexpr uint32_t kLampOn = 0xFF3B30, kLampOff = 0x3A1A1A;

// Private to this file and never cleared, so the default MIDI port is picked once, when the first
// MIDI track's second row is drawn.
int32_t g_ports_read = 0;

// Grained tiles: one picture of (colour + grain) per colour, eight grain
// cells wide (the grain repeats every 128 pixels), so that a tile row
// copies to the same pixels that a fill and the grain blend would give, in
// one copy for up to 1024 pixels.
constexpr int32_t kGrainGrid = 128;
constexpr int32_t kTileWidth = kGrainGrid * 8;
constexpr int32_t kGrainedTiles = 8;
// One cached tile. The cache owns the bitmap, and the stamp records when the tile was last handed
// out, a larger value being more recent.
struct GrainedTile {
  uint32_t argb;
  graphics::BitMap* bitmap;  // null: free
  uint32_t stamp;
};
GrainedTile g_tiles[kGrainedTiles];
uint32_t g_tile_stamp = 0;

// Returns the tile for an already theme-mapped colour, building it on a miss. The pointer stays
// the cache's property: a later miss may evict the tile, so callers use it at once and don't keep
// it. Null means that no bitmap could be allocated.
graphics::BitMap* grained_tile(uint32_t argb) {
  for (GrainedTile& t : g_tiles)
    if (t.bitmap && t.argb == argb) {
      t.stamp = ++g_tile_stamp;
      return t.bitmap;
    }
  // A free slot ends the search at once, since it costs no existing tile. With all eight in use,
  // the slot with the lowest stamp gives way.
  GrainedTile* slot = &g_tiles[0];  // a free one, else the least recently used
  for (GrainedTile& t : g_tiles) {
    if (!t.bitmap) {
      slot = &t;
      break;
    }
    if (t.stamp < slot->stamp) slot = &t;
  }
  // The new bitmap is allocated before the old one is given up, so a failed allocation leaves the
  // cache as it was.
  graphics::BitMap* bm = bitmap_alloc32(kTileWidth, kGrainGrid);
  if (!bm) return nullptr;
  // Drawn with the canvas's own operations on a canvas of the tile's size
  // at the grid's origin, then the canvas is put back as it was.
  const ArrangeCanvas saved = g_arrange_canvas;
  arrange_canvas_set(bm, saved.rp.font);
  // The colour has already been mapped by grained_fill, so it is filled as it stands; mapping it
  // again could change it.
  fill_rect_argb(0, 0, kTileWidth - 1, kGrainGrid - 1, argb);
  grain_overlay(0, 0, kTileWidth - 1, kGrainGrid - 1);
  g_arrange_canvas = saved;
  graphics::free_bitmap(slot->bitmap);
  *slot = GrainedTile{argb, bm, ++g_tile_stamp};
  return bm;
}

graphics::RastPort* rp() { return &g_arrange_canvas.rp; }
int32_t canvas_w() { return g_arrange_canvas.width; }
int32_t fh() { return g_arrange.font_height; }
bool light_theme() { return g_live.theme == kThemeLight; }

int32_t text_width(const char* s) { return graphics::text_length(rp(), s, static_cast<int32_t>(std::strlen(s))); }

void text(int32_t x, int32_t y, uint32_t colour, const char* s) { text_draw_cached(rp(), x, y, colour, s); }

// Text wider than the box gets a negative margin and sticks out on both sides. For example, a 20
// pixel label in a 48 pixel box starts 14 pixels in.
void text_centred(int32_t x, int32_t width, int32_t y, uint32_t colour, const char* s) {
  text(x + (width - text_width(s)) / 2, y, colour, s);
}

// Copies `s` into `out`, cut from its end one character at a time while
// longer than one character and wider than `limit` (or, with `below`, not
// narrower than it).
void shorten(const char* s, char* out, size_t size, int32_t limit, bool below) {
  std::snprintf(out, size, "%s", s);
  int32_t len = static_cast<int32_t>(std::strlen(out));
  auto too_wide = [&] {
    // Measures the first len bytes of the copy. With a limit of 79, a text exactly 79 pixels wide
    // is cut when `below` is set and kept when it isn't.
    const int32_t w = graphics::text_length(rp(), out, len);
    return below ? w >= limit : w > limit;
  };
  // Whole characters come off, so a UTF-8 name is never left with half of one.
  while (graphics::text_char_next(out, len, 0) < len && too_wide()) {
    len = graphics::text_char_prev(out, len, len);
    out[len] = '\0';
  }
}

// Each side of the view start divides a non-negative distance. With a view start of 1000 and a
// zoom of 100, frame 1250 lands 2 columns right of kTimelineLeft, but frame 950 lands exactly on
// it. Callers must therefore compare frames, not columns, to tell whether something begins before
// the view.
int64_t x_of(int64_t frame) {
  const int64_t vs = g_arrange.view_start, z = std::max<int64_t>(g_arrange.view_zoom, 1);
  return frame >= vs ? kTimelineLeft + (frame - vs) / z : kTimelineLeft - (vs - frame) / z;
}

// The first frame past the right edge of the timeline. The width is floored at 0, so a window too
// narrow for a timeline gives an empty view, not one that ends before it starts.
int64_t view_end() {
  return static_cast<int64_t>(g_arrange.view_start) +
         static_cast<int64_t>(std::max(arrange_timeline_width(), 0)) * g_arrange.view_zoom;
}

int64_t bar_ticks_now() { return bar_ticks(g_project.beats_per_bar, g_project.beat_unit); }

// A clip's rectangle columns: from its start (the timeline's left when
// earlier) to its end (the canvas's right when later).
void clip_columns(const Clip& c, int32_t* x0, int32_t* x1) {
  // The start is widened to 64 bits before the length is added, so the sum can't wrap. Callers
  // test clip_in_view first; for a clip wholly before the view, x1 could otherwise fall left of
  // x0.
  const int64_t start = c.timeline_start, end = start + c.length;
  *x0 = start < g_arrange.view_start ? kTimelineLeft : static_cast<int32_t>(std::min<int64_t>(x_of(start), INT32_MAX));
  *x1 = static_cast<int32_t>(std::min<int64_t>(x_of(end), canvas_w() - 1));
}

// Both tests are strict: a clip that ends exactly at the view start, or begins exactly at the view
// end, isn't drawn.
bool clip_in_view(const Clip& c) {
  const int64_t start = c.timeline_start;
  return start < view_end() && start + c.length > g_arrange.view_start;
}

// Clip colours from the track colour: (line, body).
void clip_colours(uint32_t colour, uint32_t* line, uint32_t* body) {
  // Quarters every channel at once; the mask removes the bits shifted in from the neighbouring
  // channel. Adding 0x10 keeps black tracks visible, and the largest result, 0x4F, can't carry
  // over. For example, 0x40B0FF becomes 0x203C4F.
  const uint32_t dark = ((colour >> 2) & 0x3F3F3F) + 0x101010;
  // The light theme swaps the roles: the dark shade becomes the line, and the body is half the
  // track colour plus 0x7F per channel, which peaks at 0xFE and so can't carry either.
  if (light_theme()) {
    *line = dark;
    *body = ((colour >> 1) & 0x7F7F7F) + 0x7F7F7F;
  } else {
    *line = colour & kRgb;
    *body = dark;
  }
}

// Track and clip colours look the same in every theme: unmapped fills.
void fill_raw(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  // The mask drops the alpha byte, which lets the master meters pass their stored opaque colours
  // straight in.
  fill_rect_argb(x0, y0, x1, y1, colour & kRgb);
}

void outline_raw(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  fill_raw(x0, y0, x1, y0, colour);
  fill_raw(x0, y1, x1, y1, colour);
  fill_raw(x0, y0, x0, y1, colour);
  fill_raw(x1, y0, x1, y1, colour);
}

// Two nested one-pixel outlines make a two-pixel border. The inner rows come from the caller, and
// both lane painters pass rows one pixel inside the outer rectangle.
void selection_outlines(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t inner_y0, int32_t inner_y1) {
  const uint32_t c = light_theme() ? kBlack : kWhite;
  outline_raw(x0, y0, x1, y1, c);
  outline_raw(x0 + 1, inner_y0, x1 - 1, inner_y1, c);
}

// The button covers rows y to y + fh() + 2, which is the button_height of fh() + 3 that
// track_header_layout reports. The two must change together, or the reported size no longer
// matches the picture.
void button_draw(int32_t x, int32_t y, const char* label, bool on, uint32_t on_colour, uint32_t on_text) {
  fill_rect(x, y, x + kHeaderButtonWidth - 1, y + fh() + 2, on ? on_colour : kColourControlOff);
  text(x + (kHeaderButtonWidth - text_width(label)) / 2, y + 1, on ? on_text : kColourText, label);
}

void box_fill(int32_t x0, int32_t x1, int32_t y, uint32_t colour) { fill_rect(x0, y, x1, y + fh() + 2, colour); }

// ---------------------------------------------------------------------------
// Header rows

void slots_row_draw(int32_t t, int32_t y) {
  const Track& tr = g_project.tracks[t];
  const bool window_here = g_ui.insert_window_track && g_ui.insert_window_track() == t;
  // The slot is asked for only when the insert window belongs to this track. The -1 otherwise
  // matches no slot, so no box gets the bright frame.
  const int32_t shown_slot = window_here ? g_arrange_calls.insert_window_slot() : -1;
  for (int32_t k = 0; k < lim::kInsertSlots; ++k) {
    const int32_t x0 = kSlotBoxLeft[k], x1 = x0 + kSlotBoxWidth - 1;
    const InsertSlot& s = tr.inserts[k];
    // An empty slot gets no fill, so the grained header background shows through inside its frame.
    if (s.type != 0) box_fill(x0, x1, y, s.active ? kColourControlOn : kSlotInactive);
    frame_rect_rp(rp(), x0, y, x1, y + fh() + 2, k == shown_slot ? kColourText : kSlotOutline);
    const uint32_t colour = s.type == 0 ? kSlotEmptyText : (s.active ? kColourText : kColourDimText);
    text_centred(x0, kSlotBoxWidth, y + 1, colour, effect_type_short_name(s.type));
  }
}

// The reported port count can be larger than the name table, so the loop stops at whichever is
// smaller. The comparison is exact, including case.
bool port_known(const char* name) {
  for (int32_t i = 0; i < std::min(midi_port_count, kMidiPortNames); ++i)
    if (std::strcmp(midi_port_names[i], name) == 0) return true;
  return false;
}

void midi_row2_draw(int32_t t, int32_t y) {
  const Track& tr = g_project.tracks[t];
  if (!g_ports_read) {
    midi_default_out_port_pick();
    g_ports_read = 1;
  }
  const bool pc = g_live.allow_pc != 0;
  box_fill(kPortBoxLeft, pc ? kPortBoxRightWithProgram : kPortBoxRight, y, kColourControlOff);
  char port[lim::kPortName + 1];
  const char* name = tr.midi_port[0] ? tr.midi_port : "(no port)";
  std::snprintf(port, sizeof port, "%.*s", lim::kPortName - 1, name);
  // Tested on the name before it is shortened for display; otherwise a long name of an existing
  // port would fail to match and be drawn in the unknown-port colour. The "(no port)" text takes
  // the same path, so it gets that colour too unless a port is really called that.
  const bool known = port_known(port);
  char shown[lim::kPortName + 1];
  // With program changes allowed, the program box takes the right part of the row, so the name has
  // to fit 78 pixels instead of 128.
  shorten(port, shown, sizeof shown, pc ? kPortLimitWithProgram : kPortLimit, true);
  text(kTextInset, y + 1, known ? kColourText : kPortUnknown, shown);
  if (pc) {
    // Program 0 stands for no program and is shown as a dim "P -". A set program gets a "B "
    // prefix when either bank byte is non-zero: program 5 with bank_msb 1 reads "B P5".
    const bool set = tr.program != 0;
    box_fill(kProgramBoxLeft, kProgramBoxRight, y, set ? kColourControlOn : kColourControlOff);
    char label[24];
    if (!set)
      std::snprintf(label, sizeof label, "P -");
    else
      std::snprintf(label, sizeof label, "%sP%ld", tr.bank_msb || tr.bank_lsb ? "B " : "",
                    static_cast<long>(tr.program));
    text_centred(kProgramBoxLeft, kProgramBoxRight - kProgramBoxLeft + 1, y + 1, set ? kColourText : kColourDimText,
                 label);
  }
  box_fill(kChannelBoxLeft, kChannelBoxRight, y, kColourControlOff);
  char ch[16];
  // The channel is stored from 0 and shown from 1, so a stored 9 reads "Ch 10".
  std::snprintf(ch, sizeof ch, "Ch %ld", static_cast<long>(tr.midi_channel + 1));
  text_centred(kChannelBoxLeft, kChannelBoxRight - kChannelBoxLeft + 1, y + 1, kColourText, ch);
}

void row3_draw(int32_t t, int32_t y) {
  const Track& tr = g_project.tracks[t];
  if (tr.kind == kTrackInstrument) {
    const bool shown = g_arrange_calls.instrument_window_track() == t;
    box_fill(kInstrumentBoxLeft, kInstrumentBoxRight, y, shown ? kColourControlOn : kColourControlOff);
    char preset[lim::kPresetName + 1];
    std::snprintf(preset, sizeof preset, "%.*s", lim::kPresetName - 1, tr.patch.preset_name);
    char label[lim::kPresetName + 1];
    // An edited patch no longer matches its preset, so its name is replaced by "Custom".
    shorten(tr.patch.edited ? "Custom" : preset, label, sizeof label, kInstrumentTextLimit, true);
    text(kTextInset, y + 1, kColourText, label);
  } else if (tr.role == 1) {  // Drums
    const bool shown = g_arrange_calls.rhythm_window_track() == t;
    box_fill(kRhythmBoxLeft, kRhythmBoxRight, y, shown ? kColourControlOn : kColourControlOff);
    text_centred(kRhythmBoxLeft, kRhythmBoxRight - kRhythmBoxLeft + 1, y + 1, kColourText, "Rhythm");
  } else {
    static constexpr const char* kLabels[3] = {"Scl", "Chd", "Gmk"};
    // These three indices, the labels above and kToggleLeft are matched by position, so a change
    // of order has to be made in all three.
    static constexpr int kWords[3] = {kMfxScaleOn, kMfxChordsOn, kMfxGimmicksOn};
    for (int i = 0; i < 3; ++i) {
      const bool on = tr.midi_effects.w[kWords[i]] != 0;
      const int32_t x0 = kToggleLeft[i];
      box_fill(x0, x0 + kToggleWidth - 1, y, on ? kColourControlOn : kColourControlOff);
      text_centred(x0, kToggleWidth, y + 1, on ? kColourText : kColourDimText, kLabels[i]);
    }
  }
  box_fill(kTransposeMinusLeft, kTransposeMinusRight, y, kColourControlOff);
  text(kTransposeMinusTextX, y + 1, kColourText, "-");
  char value[16];
  // The sign is printed for zero as well, so an untransposed track reads "+0", in the dim colour.
  std::snprintf(value, sizeof value, "%+ld", static_cast<long>(tr.transpose));
  text_centred(kTransposeValueLeft, kTransposeValueWidth, y + 1, tr.transpose ? kTransposeSet : kColourDimText,
               value);
  box_fill(kTransposePlusLeft, kTransposePlusRight, y, kColourControlOff);
  text(kTransposePlusTextX, y + 1, kColourText, "+");
}

// ---------------------------------------------------------------------------
// Master meters

int32_t target_segments(int32_t peak) {
  // The two early returns take the ends of the range. The search below relies on that, because it
  // never compares the peak with the first or the last table entry itself.
  if (peak <= kMeterPeakFloor) return 0;
  if (peak >= kMeterFull) return kMasterSegments;
  int32_t lo = 0, hi = kMeterDbSteps - 1;  // t[lo] <= peak < t[hi]
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (meter_db_table[mid] <= peak)
      lo = mid;
    else
      hi = mid;
  }
  // The search ends with two neighbouring entries around the peak. The position between them is
  // then taken as linear, in tenths of a table step.
  const int32_t span = meter_db_table[lo + 1] - meter_db_table[lo];
  constexpr int32_t kTenthsPerDb = 10, kSegmentTenths = 500, kRoundUp = 499;
  const int32_t tenths = (peak - meter_db_table[lo]) * kTenthsPerDb / span;
  // Each table step adds 450/500, or 0.9, of a segment, and the 499 rounds up, so a partly reached
  // segment counts as lit. At exactly step 20 this is (9000 + 499) / 500 = 18 segments, and at
  // exactly step 21 it is 19.
  const int32_t e = (tenths * kMasterSegments + lo * 450 + kRoundUp) / kSegmentTenths;
  return std::min(e, kMasterSegments);
}

uint32_t segment_colour(int32_t i, int32_t displayed, int32_t peak) {
  // Counting segments from 1, the limits below make 1 to 28 green, 29 to 39 yellow, 40 to 43
  // orange and 44 upwards red. Segment 44, for instance, has the value 22000, above kRed, while 43
  // has 21500.
  const int32_t v = (i + 1) * 500;  // segment level, 450ths of a dB above -50 dB
  constexpr int32_t kRed = 21599, kOrange = 19799, kYellow = 14399;
  // The peak is a number of segments, so a peak of 30 marks index 29. The lighter mark is used
  // only while it stands above the lit part; once the level reaches it, the segment takes its
  // normal colour.
  if (i + 1 == peak && peak > displayed) {
    if (v > kRed) return 0xFF7B75;
    if (v > kOrange) return 0xF5B175;
    if (v > kYellow) return 0xEDD87B;
    return 0x7FE1A6;
  }
  uint32_t c = v > kRed ? 0xFF3B30 : v > kOrange ? 0xF08A30 : v > kYellow ? 0xE5C53A : 0x3FD27A;
  if (i >= displayed) {
    const int32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    // Unlit segments keep 2/11 of their colour's distance from a dark base of 21, 23, 26. Red
    // 0xFF3B30 becomes 63, 29, 30. Every colour above has channels larger than the base, so
    // nothing goes negative before the shifts.
    const int32_t r2 = (2 * r - 42) / 11 + 21, g2 = (2 * g - 46) / 11 + 23, b2 = (2 * b - 52) / 11 + 26;
    c = static_cast<uint32_t>(r2 << 16 | g2 << 8 | b2);
  }
  return c;
}

// Advances one channel's level and peak mark by the clock, then repaints just the parts whose
// colour differs from what was last painted. Returns whether anything was painted. The fall speed
// depends on elapsed time, not on how often this is called.
bool master_meter_draw(MasterMeterChannel& m, int32_t y, int32_t peak, bool clip) {
  const uint32_t now = clock_now_ms();
  const int32_t e = target_segments(peak);
  // Whole fall steps since the last one. The unsigned subtraction stays correct when the
  // millisecond clock wraps around.
  const int32_t k = static_cast<int32_t>((now - m.last_step_ms) / kFallStepMs);
  // The level rises to the target at once, and also lands on it when the fall would reach or pass
  // it. The fall below therefore happens only while the result is still above the target, so the
  // level never drops under zero.
  if (e >= m.displayed - k) {
    m.displayed = e;
    m.last_step_ms = now;
  } else if (now - m.last_step_ms >= kFallStepMs) {
    m.displayed -= k;
    // Moves on by whole steps, not to the present time, to keep the remainder. After 30 ms the
    // level falls 2 segments and the stamp advances 24 ms; the other 6 ms count towards the next
    // step. Setting it to the present time would slow the fall.
    m.last_step_ms += kFallStepMs * static_cast<uint32_t>(k);
  }
  const int32_t d = m.displayed;
  // The signed view of the difference gives the right answer across a clock wrap, which a plain
  // comparison of the two times would not.
  const bool hold_over = static_cast<int32_t>(now - m.hold_until_ms) >= 0;
  if (d > 0) {
    master_meters_active = 1;
    // A level at or above the mark carries it along and restarts the 1500 ms hold. Once the hold
    // has run out, the mark drops straight to the current level.
    if (d >= m.peak || hold_over) {
      m.peak = d;
      m.hold_until_ms = now + kPeakHoldMs;
    }
  } else if (m.peak > 0) {
    // Nothing is lit any more, but the mark still has to be removed when its hold ends, so the
    // meters keep reporting themselves as active until then.
    master_meters_active = 1;
    if (hold_over) m.peak = 0;
  }
  bool changed = false;
  const int32_t w = canvas_w();
  if (!m.drawn_valid) {
    fill_raw(w - kMasterLeftFromEnd, y, w - kMasterRightFromEnd, y + 8, kMeterBg);
    // Stored colours carry an opaque alpha byte, so 0 equals none of them. Clearing the entries
    // makes the loop below paint every segment over the fresh background.
    std::fill(std::begin(m.drawn), std::end(m.drawn), 0u);
    m.lamp_drawn = 0;
    m.drawn_valid = 1;
    changed = true;
  }
  for (int32_t i = 0; i < kMasterSegments; ++i) {
    const uint32_t c = kOpaque | segment_colour(i, d, m.peak);
    if (c == m.drawn[i]) continue;
    // Segments sit 3 pixels apart and are 2 pixels wide, which leaves a one-pixel gap of
    // background between them.
    const int32_t x = w - kMasterLeftFromEnd + 3 * i;
    fill_raw(x, y + 1, x + 1, y + 7, c);
    m.drawn[i] = c;
    changed = true;
  }
  const uint32_t lamp = kOpaque | (clip ? kLampOn : kLampOff);
  if (lamp != m.lamp_drawn) {
    fill_raw(w - kLampLeftFromEnd, y + 1, w - kLampRightFromEnd, y + 7, lamp);
    m.lamp_drawn = lamp;
    changed = true;
  }
  return changed;
}

}  // namespace

// ---------------------------------------------------------------------------
// Grained fills

void grained_fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  const ArrangeCanvas& c = g_arrange_canvas;
  // The tile is keyed by the mapped colour, so after a theme change the new colours find or build
  // their own tiles and can't pick up old ones.
  const uint32_t argb = kOpaque | (theme_map_colour(colour) & kRgb);
  // Without grain, a canvas bitmap or memory for a tile, the fill and the grain blend are done
  // directly, which is slower but covers the same rectangle.
  graphics::BitMap* tile = g_live.grain && grain_state() >= 0 && c.rp.bitmap ? grained_tile(argb) : nullptr;
  if (!tile) {
    fill_rect(x0, y0, x1, y1, colour);
    grain_overlay(x0, y0, x1, y1);
    return;
  }
  // The copy below is given the bitmap itself and knows nothing of the canvas's clip columns, so
  // the rectangle is cut to them here. Keeping the coordinates at 0 or above also makes the
  // division and remainder by kGrainGrid give the right tile phase.
  x0 = std::max({x0, c.clip_left, 0});
  x1 = std::min({x1, c.clip_right, c.width - 1});
  y0 = std::max(y0, 0);
  y1 = std::min(y1, c.height - 1);
  if (x1 < x0 || y1 < y0) return;
  // Each copy starts at the grid phase of its first column and takes as much
  // of the tile row as is left after that phase.
  for (int32_t ty = y0 / kGrainGrid * kGrainGrid; ty <= y1; ty += kGrainGrid) {
    const int32_t ry0 = std::max(ty, y0), ry1 = std::min(ty + kGrainGrid - 1, y1);
    for (int32_t x = x0; x <= x1;) {
      const int32_t src = x % kGrainGrid;
      // A copy from column 300 starts at phase 44 and can take 980 pixels. The next one starts at
      // 1280, a multiple of 128, and so again at phase 0.
      const int32_t n = std::min(kTileWidth - src, x1 - x + 1);
      graphics::blt_bitmap(tile, src, ry0 - ty, c.rp.bitmap, x, ry0, n, ry1 - ry0 + 1);
      x += n;
    }
  }
}

// Tiles are keyed by colour alone, so the grain drawn into one stays with it until it is evicted
// or released here. The slots are reset as well, and later fills build new tiles.
void grained_tiles_free() {
  for (GrainedTile& t : g_tiles) {
    graphics::free_bitmap(t.bitmap);
    t = GrainedTile{};
  }
}

// ---------------------------------------------------------------------------
// Ruler and grid

void ruler_draw() {
  const int32_t w = canvas_w(), f = fh(), rt = g_arrange.rows_top;
  const int32_t tempo = g_project.tempo_bpm;
  fill_rect(0, 0, kHeaderRight, rt - 1, kColourHeaderBg);
  char line[64];
  std::snprintf(line, sizeof line, "%ld BPM  %ld/%ld", static_cast<long>(tempo),
                static_cast<long>(g_project.beats_per_bar), static_cast<long>(g_project.beat_unit));
  text(kNameX, 2, kColourDimText, line);
  text(kNameX, f + 4, kColourDimText, arrange_tool == kToolTrim ? "Tool: scissors - TRIM (W)" : "Tool: select (W)");
  fill_rect(kTimelineLeft, 0, w - 1, rt - 1, kRulerBand);

  // Both ends are read once into locals, so the test and the drawing use the same values even if
  // the transport changes them meanwhile.
  const uint32_t ls = word_load(g_transport.loop_start), le = word_load(g_transport.loop_end);
  // An empty or reversed loop region is not drawn, nor is one that lies outside the view.
  if (ls < le && ls < view_end() && le > g_arrange.view_start) {
    const bool on = word_load(g_transport.loop_on) != 0;
    const int32_t x0 = ls < g_arrange.view_start ? kTimelineLeft : static_cast<int32_t>(x_of(ls));
    const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(x_of(le), w - 1));
    if (x0 <= x1) {
      fill_rect(x0, 0, x1, f + 1, on ? kLoopOnFill : kLoopOffFill);
      const uint32_t edge = on ? kLoopOnEdge : kColourDimText;
      fill_rect(x0, 0, x0, f + 1, edge);
      fill_rect(x1, 0, x1, f + 1, edge);
    }
  }
  fill_rect(kTimelineLeft, f + 2, w - 1, f + 2, kColourEmptyArea);
  fill_rect(0, rt - 1, w - 1, rt - 1, kColourEmptyArea);

  // Bar numbers.
  const int64_t bar = bar_ticks_now();
  const int64_t beat = beat_ticks(g_project.beat_unit);
  // A zoom of 0 is treated as 1, since every spacing test below divides by it.
  const int64_t zoom = std::max<uint32_t>(g_arrange.view_zoom, 1);
  const int64_t vs = g_arrange.view_start;
  int64_t s = 1;
  int32_t doublings = 0;
  // Doubles the number of bars per label until the labels are far enough apart. A bar of 96000
  // frames at zoom 4000 is 24 pixels; two bars give 48, still too close, so every fourth bar is
  // labelled, 96 pixels apart.
  while (ticks_to_frames(s * bar, tempo) / zoom <= kBarLabelMinPixels) {
    if (++doublings > kBarStepDoublings) {
      s = kBarStepMax;
      break;
    }
    s *= 2;
  }
  const int32_t beats = g_project.beats_per_bar > 0 ? g_project.beats_per_bar : 4;
  // Beat ticks are drawn only when every bar has its own label and the beats are at least 10
  // pixels apart.
  const bool beat_ticks_on = s == 1 && ticks_to_frames(beat, tempo) / zoom > kBeatTickMinPixels && beats > 1;
  int64_t u = fx::floor_div(frames_to_ticks(vs, tempo), bar);
  // Lowering the first bar to a multiple of the step keeps the labels on the same bars while the
  // view scrolls. With a step of 4 and the view starting in bar index 10, counting starts at index
  // 8.
  u -= fx::floor_mod(u, s);
  for (;; u += s) {
    const int64_t frame = ticks_to_frames(u * bar, tempo);
    // Rounding down can put the first position before the view; it is passed over, since x_of
    // could map it onto the left edge.
    if (frame < vs) continue;
    const int64_t x = x_of(frame);
    if (x >= w) break;
    const int32_t xi = static_cast<int32_t>(x);
    fill_rect(xi, 0, xi, f + 1, kColourText);
    char num[24];
    std::snprintf(num, sizeof num, "%ld", static_cast<long>(u + 1));
    text(xi + 3, 1, kColourText, num);
    if (beat_ticks_on)
      for (int32_t j = 1; j < beats; ++j) {
        // Each beat is converted from its full tick position. Adding up a rounded beat length
        // would let the error grow across the bar.
        const int64_t bx = x_of(ticks_to_frames(u * bar + j * beat, tempo));
        if (bx < w) fill_rect(static_cast<int32_t>(bx), f - 2, static_cast<int32_t>(bx), f + 1, kColourDimText);
      }
  }

  // Time marks.
  int64_t step = kTimeSteps[std::size(kTimeSteps) - 1];
  // At zoom 480 a pixel is 10 ms: the 500 ms step gives 50 pixels, too few, and the 1000 ms step
  // gives 100 and is taken.
  for (const int64_t e : kTimeSteps)
    if (e * kFramesPerMs / zoom > kTimeLabelMinPixels) {
      step = e;
      break;
    }
  const int32_t tick_top = (f + 3) + ((rt - 1) - (f + 3)) / 2;
  // The start is rounded down to a multiple of the step. A view beginning at 12.3 s with a step of
  // 5 s starts at 10 s, skips it, and draws its first mark at 15 s.
  for (int64_t ms = vs / kFramesPerMs / step * step;; ms += step) {
    const int64_t frame = ms * kFramesPerMs;
    if (frame < vs) continue;
    const int64_t x = x_of(frame);
    if (x >= w) break;
    const int32_t xi = static_cast<int32_t>(x);
    fill_rect(xi, tick_top, xi, rt - 1, kColourDimText);
    char label[32];
    const unsigned long minutes = static_cast<unsigned long>(ms / 60000);
    const unsigned long seconds = static_cast<unsigned long>(ms / 1000 % 60);
    // Milliseconds are shown only for steps below a second, where labels would otherwise repeat.
    // Minutes are not carried into hours, so 75 minutes reads "75:00".
    if (step < 1000)
      std::snprintf(label, sizeof label, "%02lu:%02lu.%03lu", minutes, seconds, static_cast<unsigned long>(ms % 1000));
    else
      std::snprintf(label, sizeof label, "%02lu:%02lu", minutes, seconds);
    text(xi + 3, f + 4, kColourDimText, label);
  }
}

void bar_grid_draw(int32_t y_top, int32_t y_bottom) {
  const int32_t tempo = g_project.tempo_bpm, w = canvas_w();
  const int64_t bar = bar_ticks_now();
  const int64_t zoom = std::max<uint32_t>(g_arrange.view_zoom, 1);
  // Bars of 5 pixels or fewer get no lines at all. This also guarantees that the doubling below
  // starts from a positive width and ends soon: 6 pixels pass the limit at 8 bars, with 48.
  if (ticks_to_frames(bar, tempo) / zoom <= kGridMinBarPixels) return;
  int64_t m = 1;
  while (ticks_to_frames(m * bar, tempo) / zoom <= kGridStepMaxPixels) m *= 2;
  const int64_t vs = g_arrange.view_start;
  int64_t u = fx::floor_div(frames_to_ticks(vs, tempo), bar);
  // Lines sit on multiples of the step, so they line up from lane to lane and stay on the same
  // bars during scrolling.
  u -= fx::floor_mod(u, m);
  for (;; u += m) {
    const int64_t frame = ticks_to_frames(u * bar, tempo);
    if (frame < vs) continue;
    const int64_t x = x_of(frame);
    if (x >= w) break;
    fill_rect(static_cast<int32_t>(x), y_top, static_cast<int32_t>(x), y_bottom, kGridLine);
  }
}

// ---------------------------------------------------------------------------
// Headers

void track_header_layout(int32_t track, TrackHeaderLayout* out) {
  *out = TrackHeaderLayout{};
  // A negative top means that the track has no row to draw. The rest of the layout then stays at
  // its defaults, so callers check y0 before using any other field.
  out->y0 = arrange_row_top(track);
  if (out->y0 < 0) return;
  const int32_t y0 = out->y0, f = fh();
  const bool audio = g_project.tracks[track].kind == kTrackAudio;
  out->bottom = y0 + g_arrange.track_height - 1;
  out->row1_y = y0 + 4;
  out->button_a_x = audio ? kButtonAAudioX : kButtonAMidiX;
  // Audio tracks have no R button; -1 marks it as absent.
  out->button_r_x = audio ? -1 : kButtonRX;
  out->button_m_x = kButtonMX;
  out->button_s_x = kButtonSX;
  out->button_height = f + 3;
  // The rows move with the font height. With a height of 12, the fader centre is 28 pixels below
  // the top, the second row starts at 39 and the third at 58.
  out->fader_y = y0 + f + 16;
  out->row2_y = y0 + f + 27;
  out->row3_y = y0 + 2 * f + 34;
}

// The stored volume is clamped to 0 to 1000 before scaling, so a value outside that range can't
// push the knob off its groove.
int32_t volume_knob_x(int32_t track) {
  constexpr int32_t kSpan = kVolumeFaderRight - kVolumeFaderLeft, kFull = 1000;
  return kVolumeFaderLeft + std::clamp(word_load(g_project.tracks[track].volume), 0, kFull) * kSpan / kFull;
}

int32_t pan_knob_x(int32_t track) {
  constexpr int32_t kSpan = kPanFaderRight - kPanFaderLeft, kRange = 200, kHalf = 100;
  // Pan runs from -100 to 100. Adding 100 makes it 0 to 200, so a centred pan lands halfway along
  // the groove.
  return kPanFaderLeft + (std::clamp(word_load(g_project.tracks[track].pan), -kHalf, kHalf) + kHalf) * kSpan / kRange;
}

void volume_fader_draw(int32_t track, const TrackHeaderLayout& l) {
  const Track& tr = g_project.tracks[track];
  const int32_t y = l.fader_y;
  const int32_t x = volume_knob_x(track);
  fill_rect(kVolumeFaderLeft, y - 2, kVolumeFaderRight, y + 2, kColourGroove);
  fill_raw(kVolumeFaderLeft, y - 2, x, y + 2, tr.colour);
  fill_rect(kVolumeUnityX, y - 4, kVolumeUnityX, y - 3, kColourDimText);
  // The knob is painted last, so it covers the groove, the coloured part and the unity mark
  // beneath it. The position is then remembered as the one now on the canvas.
  fill_rect(x - 3, y - kFaderKnobHalfHeight, x + 3, y + kFaderKnobHalfHeight, kColourText);
  track_fader_memory[track].fader_y = y;
  track_fader_memory[track].volume_x = x;
}

void pan_fader_draw(int32_t track, const TrackHeaderLayout& l) {
  const int32_t y = l.fader_y;
  const int32_t x = pan_knob_x(track);
  fill_rect(kPanFaderLeft, y - 2, kPanFaderRight, y + 2, kColourGroove);
  fill_rect(kPanCentreX, y - 4, kPanCentreX, y + 4, kColourDimText);
  fill_rect(x - 3, y - kFaderKnobHalfHeight, x + 3, y + kFaderKnobHalfHeight, kColourText);
  track_fader_memory[track].fader_y = y;
  track_fader_memory[track].pan_x = x;
}

// Repaints a single fader without the rest of the header and returns the rectangle it touched,
// both ends included, for the caller to present. A non-zero `volume` chooses the volume fader,
// zero the pan fader.
FaderBox fader_repaint(int32_t track, const TrackHeaderLayout& l, int32_t volume) {
  // The knob reaches 3 pixels past either end of its groove.
  constexpr int32_t kKnobOverhang = 3;
  FaderBox b;
  b.x0 = (volume ? kVolumeFaderLeft : kPanFaderLeft) - kKnobOverhang;
  b.x1 = (volume ? kVolumeFaderRight : kPanFaderRight) + kKnobOverhang;
  b.y0 = l.fader_y - kFaderKnobHalfHeight;
  b.y1 = l.fader_y + kFaderKnobHalfHeight;
  // The background goes first, to remove the knob from its old position. Grain depends on canvas
  // coordinates, so the patch joins the surrounding header without a seam.
  grained_fill(b.x0, b.y0, b.x1, b.y1, track == selected_track ? kColourHeaderSelectedBg : kColourHeaderBg);
  if (volume)
    volume_fader_draw(track, l);
  else
    pan_fader_draw(track, l);
  return b;
}

// Packs what the meter shows into one number: the bar height shifted up by one, the hot flag in
// bit 0, plus 1. At a row height of 61 and an audio level of 16384, the bar is 50 * 16384 / 32767
// = 25 and the state is 51. Equal states mean equal pictures.
int32_t track_meter_state(int32_t track, int32_t h) {
  const Track& tr = g_project.tracks[track];
  int64_t v = std::max(word_load(tr.level_meter), 0);
  if (tr.kind == kTrackMidi) v *= kVelocityToMeter;
  // A row lower than 11 pixels gives a bar of 0, not a negative height. The level is capped for
  // the bar alone; the hot flag looks at the uncapped value.
  const int32_t bar = static_cast<int32_t>(std::max(h - 11, 0) * std::min<int64_t>(v, kMeterFull) / kMeterFull);
  return (bar << 1 | (v > kMeterOver ? 1 : 0)) + 1;
}

void track_meter_draw(int32_t track) {
  const int32_t y0 = arrange_row_top(track);
  if (y0 < 0) return;
  const int32_t h = g_arrange.track_height;
  const int32_t state = track_meter_state(track, h);
  const int32_t bar = (state - 1) >> 1;
  fill_rect(kMeterLeft, y0 + 5, kMeterRight, y0 + h - 6, kColourGroove);
  if (bar > 0) fill_raw(kMeterLeft + 1, y0 + h - 6 - bar + 1, kMeterRight - 1, y0 + h - 6, (state - 1) & 1 ? kMeterHot : kMeterOk);
  track_meter_memory[track] = state;
}

// Paints from the background forwards and leaves out rows that don't fit. With a font height of
// 12, the faders need a track height of 37, the second row 57 and the third row 75. The name,
// buttons and meter are drawn at any height.
void track_header_draw(int32_t track) {
  TrackHeaderLayout l;
  track_header_layout(track, &l);
  if (l.y0 < 0) return;
  const Track& tr = g_project.tracks[track];
  const int32_t y0 = l.y0, bottom = l.bottom, f = fh();
  const bool midi_like = tr.kind != kTrackAudio;
  track_fader_memory[track].fader_y = -1;  // until the faders are drawn below
  const uint32_t bg = track == selected_track ? kColourHeaderSelectedBg : kColourHeaderBg;
  fill_rect(0, y0, kHeaderStripeRight, bottom, bg);
  grained_fill(kHeaderStripeRight + 1, y0, kHeaderRight, bottom, bg);
  const uint32_t mapped = theme_map_colour(bg);
  fill_rect_argb(kHeaderStripeRight + 1, y0, kHeaderRight, y0, colour_shade(mapped, kHeaderLightPercent));
  fill_rect_argb(kHeaderStripeRight + 1, bottom - 1, kHeaderRight, bottom - 1, colour_shade(mapped, kHeaderDarkPercent));
  fill_raw(0, y0, kHeaderStripeRight, bottom, tr.colour);
  if (midi_like) {
    constexpr int32_t kDotX = 2, kDotPitch = 4;
    for (int32_t y = y0 + 2; y + 1 <= bottom; y += kDotPitch) fill_rect(kDotX, y, kDotX + 1, y + 1, kColourHeaderBg);
  }
  // Drawn after the stripe and its dots, because the stripe fill reaches down to this row and
  // would cover the separator.
  fill_rect(0, bottom, kHeaderRight, bottom, kColourEmptyArea);

  int32_t limit = midi_like ? kNameLimitMidi : kNameLimitAudio;
  if (!midi_like) {
    // The first clip in table order whose sound has a tempo supplies the label. Tempos are stored
    // in tenths, so 1205 reads "120.5".
    for (int32_t i = 0; i < lim::kMaxClips; ++i) {
      const Clip& c = g_project.clip_table[i];
      if (!c.in_use || c.track != track || !c.sound || c.sound->tempo <= 0) continue;
      char bpm[24];
      std::snprintf(bpm, sizeof bpm, "%ld.%ld", static_cast<long>(c.sound->tempo / 10),
                    static_cast<long>(c.sound->tempo % 10));
      const int32_t tw = text_width(bpm);
      text(kTempoTextRight - tw, l.row1_y, kTempoText, bpm);
      // The name gives up the label's width plus 8 pixels, so the two don't run into each other.
      limit -= tw + 8;
      break;
    }
  }
  char name[lim::kTrackName + 1];
  char raw[lim::kTrackName + 1];
  std::snprintf(raw, sizeof raw, "%.*s", lim::kTrackName - 1, tr.name);
  shorten(raw, name, sizeof name, limit, false);
  text(kNameX, y0 + 6, kColourText, name);

  const int32_t by = l.row1_y;
  button_draw(l.button_a_x, by, "A", tr.lane_shown != 0, kButtonAOn, kBlack);
  if (midi_like) button_draw(l.button_r_x, by, "R", tr.record_arm != 0, kButtonROn, kWhite);
  button_draw(l.button_m_x, by, "M", tr.mute != 0, kButtonMOn, kBlack);
  button_draw(l.button_s_x, by, "S", tr.solo != 0, kButtonSOn, kBlack);

  if (l.fader_y + 7 < bottom) {
    const int32_t ty = l.fader_y - f / 2 - 1;
    text(kNameX, ty, kColourDimText, "Vol");
    text(kPanLabelX, ty, kColourDimText, "P");
    volume_fader_draw(track, l);
    pan_fader_draw(track, l);
  }
  if (l.row2_y + f + 2 < bottom - 2) {
    if (tr.kind == kTrackMidi)
      midi_row2_draw(track, l.row2_y);
    else
      slots_row_draw(track, l.row2_y);
  }
  if (midi_like && l.row3_y + f + 2 < bottom - 1) row3_draw(track, l.row3_y);
  track_meter_draw(track);
}

// ---------------------------------------------------------------------------
// Lanes

void midi_lane_draw(int32_t track, int32_t top, int32_t bottom) {
  const Track& tr = g_project.tracks[track];
  const int32_t tempo = g_project.tempo_bpm, f = fh(), w = canvas_w();
  const int64_t vs = g_arrange.view_start, ve = view_end();
  for (int32_t i = 0; i < lim::kMaxClips; ++i) {
    const Clip& c = g_project.clip_table[i];
    if (!c.in_use || c.track != track || c.kind != kClipMidi || !clip_in_view(c)) continue;
    uint32_t line, body;
    clip_colours(tr.colour, &line, &body);
    int32_t st = top, sb = bottom;
    if (c.take_group != 0) {
      // Counts the group's takes on this track, and those with a lower number than this one, which
      // gives its row from the top.
      int32_t n = 0, k = 0;
      for (int32_t j = 0; j < lim::kMaxClips; ++j) {
        const Clip& o = g_project.clip_table[j];
        if (!o.in_use || o.track != track || o.take_group != c.take_group) continue;
        ++n;
        if (o.take_number < c.take_number) ++k;
      }
      // A group with a single take keeps the full lane height. In a lane from 0 to 90 with three
      // takes, each gets 30 rows, and the second one runs from 30 to 60.
      if (n >= 2) {
        const int32_t sub = (bottom - top) / n;
        st = top + k * sub;
        sb = st + sub;
        if (!c.active_take) {
          body = light_theme() ? kInactiveTakeBodyLight : kInactiveTakeBody;
          line = kInactiveTakeLine;
        }
      }
    }
    int32_t x0, x1;
    clip_columns(c, &x0, &x1);
    const int32_t y0 = st + 2, y1 = sb - 1;
    fill_raw(x0, y0, x1, y1, body);
    fill_raw(x0, y0, x1, y0, line);
    // The left edge is drawn only when the clip really starts in the view, so a clip cut off by
    // scrolling looks as if it continues.
    if (c.timeline_start >= vs) fill_raw(x0, y0, x0 + 1, y1, line);

    int32_t na = st + f + 4;
    const int32_t nb = sb - 3;
    // When too little height is left below the title, the notes use the title's space too.
    if (nb - na <= 3) na = st + 4;
    const int32_t nh = nb - na;
    const MidiClipData* d = c.midi_data;
    if (nh > 2 && !drag_simplification && d && d->note_count > 0) {
      int32_t lo = 127, hi = 0;
      for (int32_t j = 0; j < d->note_count; ++j) {
        lo = std::min<int32_t>(lo, d->notes[j].pitch);
        hi = std::max<int32_t>(hi, d->notes[j].pitch);
      }
      // A narrow pitch range is widened to 12 semitones around its middle: notes all on 60 are
      // shown in a window from 54 to 66. This also keeps the divisor of the row calculation above
      // zero when there is just one pitch.
      if (hi - lo < kPitchWindow) {
        const int32_t mid = (lo + hi) / 2;
        lo = mid - kPitchWindow / 2;
        hi = mid + kPitchWindow / 2;
      }
      const int32_t thick = nh >= kThickNotesHeight ? 1 : 0;
      const int64_t clip_first = c.timeline_start, clip_end = clip_first + c.length;
      // The frame where the clip's content would begin if nothing were trimmed. A clip at 1000
      // with an offset of 200 has its base at 800, so content from frame 200 onwards shows at the
      // clip's start.
      const int64_t base = clip_first - static_cast<int64_t>(c.content_offset);
      const int64_t from = std::max(clip_first, vs), to = std::min(clip_end, ve);
      for (int32_t j = 0; j < d->note_count; ++j) {
        const MidiNote& n = d->notes[j];
        int64_t s = ticks_to_frames(n.start, tempo) + base;
        if (s >= to) break;  // notes are in start order
        int64_t e = ticks_to_frames(static_cast<int64_t>(n.start) + n.length, tempo) + base;
        s = std::max(s, from);
        e = std::min(e, to);
        // Drops notes that end before the visible part of the clip or have no length after
        // clamping.
        if (e <= s) continue;
        const int32_t nx0 = s < vs ? kTimelineLeft : static_cast<int32_t>(x_of(s));
        // Even the shortest note covers two columns, so it doesn't vanish when zoomed far out.
        const int32_t nx1 = std::max(static_cast<int32_t>(std::min<int64_t>(x_of(e), w - 1)), nx0 + 1);
        // The lowest pitch sits at nb and the highest at na. In a window of 54 to 66 with a height
        // of 36, pitch 60 is 18 rows above nb.
        const int32_t y = nb - (n.pitch - lo) * nh / (hi - lo);
        fill_raw(nx0, y, nx1, y + thick, line);
      }
    }
    if (c.selected) selection_outlines(x0, y0, x1, y1, st + 3, sb - 2);
    if (x1 - x0 >= kTitleMinWidth) {
      char title[lim::kTrackName + 24];
      if (c.take_group != 0)
        std::snprintf(title, sizeof title, "Take %ld%s", static_cast<long>(c.take_number),
                      c.active_take ? "  (active)" : "");
      else
        std::snprintf(title, sizeof title, "%.*s", lim::kTrackName - 1, tr.name);
      text(x0 + 4, st + 4, kColourText, title);
    }
  }
}

// Draws the whole lane of any track kind, despite its name. fast_draw_mode trades detail for
// speed: 0 draws everything, 1 leaves out notes and waveforms, 2 draws clip outlines over the
// grid, and 3 stops after the background.
void audio_lane_draw(int32_t track) {
  const int32_t y0 = arrange_row_top(track);
  if (y0 < 0) return;
  const Track& tr = g_project.tracks[track];
  const int32_t h = g_arrange.track_height, w = canvas_w();
  const int32_t mode = g_arrange.fast_draw_mode;
  grained_fill(kTimelineLeft, y0, w - 1, y0 + h - 2, track == selected_track ? kLaneSelectedBg : kLaneBg);
  fill_rect(kTimelineLeft, y0 + h - 1, w - 1, y0 + h - 1, kColourEmptyArea);
  if (mode == 3) return;
  bar_grid_draw(y0, y0 + h - 2);
  if (mode == 2) {
    const uint32_t colour = light_theme() ? ((tr.colour >> 2) & 0x3F3F3F) + 0x101010 : tr.colour;
    for (int32_t i = 0; i < lim::kMaxClips; ++i) {
      const Clip& c = g_project.clip_table[i];
      if (!c.in_use || c.track != track || !clip_in_view(c)) continue;
      int32_t x0, x1;
      clip_columns(c, &x0, &x1);
      outline_raw(x0, y0 + 2, x1, y0 + h - 3, colour);
    }
    return;
  }
  if (tr.kind != kTrackAudio) {
    // The shared flag is switched on just for this call, which makes midi_lane_draw skip the
    // notes, and then gets its previous value back so that a drag in progress is not disturbed.
    const int32_t saved = drag_simplification;
    if (mode == 1) drag_simplification = 1;
    midi_lane_draw(track, y0, y0 + h - 2);
    drag_simplification = saved;
    return;
  }
  uint32_t line, body;
  clip_colours(tr.colour, &line, &body);
  const int64_t vs = g_arrange.view_start;
  const int64_t zoom = std::max<uint32_t>(g_arrange.view_zoom, 1);
  const bool full = mode == 0 && !drag_simplification;
  for (int32_t i = 0; i < lim::kMaxClips; ++i) {
    const Clip& c = g_project.clip_table[i];
    if (!c.in_use || c.track != track || c.kind != kClipAudio || !c.sound || !clip_in_view(c)) continue;
    int32_t x0, x1;
    clip_columns(c, &x0, &x1);
    const int32_t ry0 = y0 + 2, ry1 = y0 + h - 3;
    // The width of the whole clip, visible or not, rounded up: 1001 frames at zoom 100 take 11
    // columns. Clips wider than the picture limit are drawn column by column instead.
    const int64_t columns = (static_cast<int64_t>(c.length) + zoom - 1) / zoom;
    bool drawn = false;
    if (full && columns <= kWaveformMaxColumns && h > 4) {
      WaveformView v{};
      v.timeline_left = kTimelineLeft;
      v.timeline_right = w - 1;
      v.view_start = g_arrange.view_start;
      v.zoom = static_cast<uint32_t>(zoom);
      v.top = ry0;
      v.height = h - 4;
      // Counted from the picture's top, which is y0 + 2, so it is the same canvas row as y0 + h /
      // 2 in the direct drawing below.
      v.centre = h / 2 - 2;
      v.half = (h - 8) / 2;
      v.body_colour = body;
      v.wave_colour = line;
      drawn = waveform_picture_draw(&c, v);
    }
    // Reached when the picture wasn't tried or couldn't be drawn. In the reduced modes, the plain
    // body and its edges are all that is painted.
    if (!drawn) {
      fill_raw(x0, ry0, x1, ry1, body);
      fill_raw(x0, ry0, x1, ry0, line);
      if (c.timeline_start >= vs) fill_raw(x0, ry0, x0 + 1, ry1, line);
      if (full) {
        const int32_t centre = y0 + h / 2, half = (h - 8) / 2;
        const int64_t clip_first = c.timeline_start, clip_end = clip_first + c.length;
        int32_t run_x = x0, run_top = 0, run_bottom = 0;
        // Neighbouring columns of equal height are gathered into one fill. The loop goes one
        // column past the end so that the extra pass paints the last run.
        for (int32_t x = x0; x <= x1 + 1; ++x) {
          int32_t top = 0, bot = 0;
          if (x <= x1) {
            // The column's frames are cut to the clip, so the first and last columns don't take
            // peaks from outside it. A column left without frames is drawn as silence.
            const int64_t f0 = std::max(vs + (x - kTimelineLeft) * zoom, clip_first);
            const int64_t f1 = std::min(vs + (x - kTimelineLeft + 1) * zoom, clip_end);
            const PeakRange pr = f0 < f1 ? clip_peak_range(&c, static_cast<uint32_t>(f0), static_cast<uint32_t>(f1))
                                         : PeakRange{0, 0};
            // Scales a sample to rows above the centre: with a half height of 26, a peak of 16384
            // reaches 13 rows up.
            top = centre - static_cast<int32_t>(fx::div_trunc(fx::mul64(half, pr.max), kFullScale));
            // The bottom is never above the top, so even silence leaves a line one row high.
            bot = std::max(centre - static_cast<int32_t>(fx::div_trunc(fx::mul64(half, pr.min), kFullScale)), top);
            if (x > x0 && top == run_top && bot == run_bottom) continue;
          }
          if (x > x0) fill_raw(run_x, run_top, x - 1, run_bottom, line);
          run_x = x;
          run_top = top;
          run_bottom = bot;
        }
      }
    }
    if (c.selected) selection_outlines(x0, ry0, x1, ry1, ry0 + 1, ry1 - 1);
    if (x1 - x0 >= kTitleMinWidth) {
      char name[lim::kSoundFileName + 1];
      std::snprintf(name, sizeof name, "%.*s", lim::kSoundFileName - 1, c.sound->file_name);
      text(x0 + 4, y0 + 4, kColourText, name);
    }
  }
}

// ---------------------------------------------------------------------------
// Rubber band and master meters

void rubber_band_erase() {
  RubberBand& b = g_rubber_band;
  if (!b.drawn) return;
  // The corners follow the drag and can be in any order, so they are sorted first.
  const int32_t x0 = std::min(b.x0, b.x1), x1 = std::max(b.x0, b.x1);
  const int32_t y0 = std::min(b.y0, b.y1), y1 = std::max(b.y0, b.y1);
  // Just the four one-pixel edges are copied, not the inside. The added 1 counts both end pixels:
  // edges at 10 and 50 span 41 columns.
  arrange_blit(x0, y0, x1 - x0 + 1, 1);
  arrange_blit(x0, y1, x1 - x0 + 1, 1);
  arrange_blit(x0, y0, 1, y1 - y0 + 1);
  arrange_blit(x1, y0, 1, y1 - y0 + 1);
  b.drawn = 0;
}

// Needed whenever the canvas under the meters has been replaced or painted over; otherwise
// unchanged segments would be taken as still there and skipped. Levels and peak marks carry on
// undisturbed.
void master_meters_invalidate() {
  for (MasterMeterChannel& m : g_master_meters) m.drawn_valid = 0;
}

int32_t master_meters_draw() {
  // Cleared before the canvas check, so the meters count as idle when there is no canvas to draw
  // on.
  master_meters_active = 0;
  if (!g_arrange_canvas.rp.bitmap) return 0;
  const int32_t y = g_arrange_canvas.height - g_arrange.bottom_strip_height - kMeterRowFromStrip;
  const uint32_t clip = word_load(g_transport.clip_bits);
  const int32_t left = std::clamp(word_load(g_transport.peak_left), 0, kMeterFull);
  const int32_t right = std::clamp(word_load(g_transport.peak_right), 0, kMeterFull);
  bool changed = master_meter_draw(g_master_meters[0], y, left, (clip & 1) != 0);
  // The call stands to the left of the || so that it always runs. The other way round, a change in
  // the left meter would skip drawing the right one.
  changed = master_meter_draw(g_master_meters[1], y + kMeterChannelGap, right, (clip & 2) != 0) || changed;
  return changed ? 1 : 0;
}
