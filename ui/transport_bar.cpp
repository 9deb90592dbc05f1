// The transport bar: its buttons and icons, the position display with its
// digit cache, the engine status panel, the master meter scale, the status
// line's message area and the bottom strip, and the hooks the main loop
// calls at its display refresh and every 500 ms.
//
// Sections: shared words and geometry; text and buttons; position display;
// engine status panel; status line and bottom strip; the bar; main-loop
// hooks and installation.
//
// All x positions come from transport_layout, so a narrow canvas (where the
// layout moves the middle group right and leaves out the SYNC button and the
// master meters) draws nothing over a neighbouring element.
#include "ui/transport_bar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/engine.h"
#include "core/bytes_format.h"
#include "core/live_settings.h"
#include "core/sample_clock.h"
#include "core/shared_word.h"
#include "core/status.h"
#include "core/text.h"
#include "core/subsystem_hooks.h"
#include "core/transport.h"
#include "core/ui_calls.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "platform/graphics/graphics.h"
#include "platform/screen/gadgets.h"
#include "project/project.h"
#include "ui/arrange.h"
#include "ui/draw.h"
#include "ui/text_cache.h"
#include "ui/theme.h"
#include "ui/transport_calls.h"
#include "ui/transport_keys.h"

// ---------------------------------------------------------------------------
// Shared words and geometry

int32_t snap_enabled = 0;
// Compared only through sync_holdoff_active, as a distance from dos_ticks_now. The tick count
// wraps, so a plain less-than on this word would go wrong at the wrap.
uint32_t sync_holdoff_until = 0;
int32_t audio_engine_running = 0;
int32_t sync_enabled = 0;
// Holds what the position display last showed, so that transport_refresh_position redraws only the
// digits and text that differ. A zero valid field forces a full redraw.
PositionDisplayCache g_position_cache;
EnginePanelCounters g_engine_panel;

// The sum is taken modulo 2^32 and wraps about every 994 days (2^32 / 4320000). Only the unsigned
// difference of two results means anything; the value itself is not a date.
uint32_t dos_ticks_now() {
  constexpr uint32_t kTicksPerDay = 4320000;  // 24 x 60 x 3000
  constexpr uint32_t kTicksPerMinute = 3000;  // 60 s x 50 ticks
  const dos::DateStamp d = dos::date_stamp();
  return static_cast<uint32_t>(d.days) * kTicksPerDay + static_cast<uint32_t>(d.minute) * kTicksPerMinute +
         static_cast<uint32_t>(d.tick);
}

void sync_holdoff_start() { sync_holdoff_until = dos_ticks_now() + kSyncHoldoffTicks; }

// True for exactly kSyncHoldoffTicks ticks from the start. With one tick left the difference is 0
// and passes; with none left, 0 - 1 wraps to the largest uint32_t and fails, as does each later
// tick. If the clock is set back, the distance exceeds the hold-off length and the test also
// fails, so the hold-off cannot last for hours.
bool sync_holdoff_active(uint32_t now) { return sync_holdoff_until - now - 1u < kSyncHoldoffTicks; }

namespace {

// Colours (Dark theme values, theme-mapped by the fills).
constexpr uint32_t kBarBackground = 0x2C2F35;
constexpr uint32_t kBarTopLine = 0x202226;
constexpr int32_t kAccentLighten = 16;  // percent, the accent line under the top line
constexpr uint32_t kDisplayBox = 0x0B0C0E;
constexpr uint32_t kFaceOff = 0x454A53;
constexpr uint32_t kFaceOn = 0x2E6B4A;       // CLICK, SNAP, LOOP
constexpr uint32_t kFacePlaying = 0x2E7D4F;  // play while playing, SYNC
constexpr uint32_t kFaceRecording = 0x7A2020;
constexpr uint32_t kFaceRecordArmed = 0x7A5A20;
constexpr uint32_t kLabelOff = 0x9AA0A8;
constexpr uint32_t kLabelOn = 0xE6E6E6;
constexpr uint32_t kIcon = 0xE6E6E6;
constexpr uint32_t kRecordIcon = 0xE03030;
constexpr uint32_t kTimeLit = 0x7CFC9A, kTimeUnlit = 0x16261B;
constexpr uint32_t kCentiLit = 0xFF3B30, kCentiUnlit = 0x2A1414;
constexpr uint32_t kTempoLit = 0xFFB030, kTempoUnlit = 0x2A2010;
constexpr uint32_t kTempoSeparator = 0x2A2E34;
constexpr uint32_t kBarText = 0x9FD8B0;
constexpr uint32_t kSignatureText = 0xE8B870;
constexpr uint32_t kMessageText = 0xFFE9A0;
constexpr uint32_t kDimText = 0x9AA0A8;
constexpr uint32_t kSliderTrack = 0x15171A;
constexpr uint32_t kSliderKnob = 0xE6E6E6;
// Engine panel.
constexpr uint32_t kTitleFace = 0xC9A8FF, kTitleShadow = 0x3A334A;
constexpr uint32_t kFigureFace = 0x7FF4FF, kFigureShadow = 0x28464A;
constexpr uint32_t kHeadFace = 0x6C86F0, kHeadShadow = 0x232A46;  // row 1 and "DSP"
constexpr uint32_t kLampGreen = 0x3CDC6A;
constexpr uint32_t kLampRed = 0xFF4030;
constexpr uint32_t kLampAmber = 0xF0A030;
constexpr uint32_t kLampDark = 0x3A2020;
constexpr uint32_t kMidexSeparator = 0x1E3448;

// Rows of the strip, counted up from B (the bottom strip's top row).
constexpr int32_t kButtonTop = 64, kButtonBottom = 13;  // B-64..B-13
constexpr int32_t kSyncBottom = 44;                     // SYNC: B-64..B-44
constexpr int32_t kBoxTop = 72, kBoxBottom = 5;         // display boxes B-72..B-5
constexpr int32_t kIconRow = 39;                        // icons centred on B-39

// The position display, x from its left edge (the canvas's w - 957).
constexpr int32_t kPositionWidth = 260;
constexpr int32_t kDigitsLeft = 10;
constexpr int32_t kDigitsTop = 68;  // B-68
// Digits within a pair are 21 pixels apart and pairs 31, which leaves room for the colon (42..45)
// and the point (94..97).
constexpr int32_t kDigitX[kPositionDigits] = {0, 21, 52, 73, 104, 125};  // from the digits' left
constexpr int32_t kGreenDigits = 4;  // minutes and seconds; then centiseconds
constexpr int32_t kColonX = 42, kColonSide = 4;
constexpr int32_t kColonUpper = 60, kColonLower = 50;  // top rows B-60, B-50
constexpr int32_t kPointX = 94, kPointTop = 43;        // B-43..B-40
constexpr int32_t kBarTextTop = 35;                    // B-35
constexpr int32_t kBarTextFillLeft = 1, kBarTextFillRight = 160, kBarTextFillTop = 36, kBarTextFillBottom = 6;
constexpr int32_t kTempoSeparatorX = 162, kTempoSeparatorTop = 66, kTempoSeparatorBottom = 11;
constexpr int32_t kTempoDigitX[3] = {174, 195, 216};
constexpr int32_t kBlankDigit = 10;  // any value above 9 lights no segment

// Engine panel, x from R (its right edge) and L (its left edge).
constexpr int32_t kPanelWideFromRight = 430;    // with the MIDEX column
constexpr int32_t kPanelNarrowFromRight = 210;  // AUDIO only
// One pixel further left than the wide panel, so the same background fill clears either panel
// width along with its frame.
constexpr int32_t kPanelBackgroundFromRight = 431;
constexpr int32_t kPanelRoomPastPosition = 7;
constexpr int32_t kPanelRow[4] = {68, 53, 38, 23};  // B-68 .. B-23
constexpr int32_t kColumnText = 8;
constexpr int32_t kAudioFiguresRight = 204, kDropRight = 192, kDropLamp = 197, kDspMeterRight = 198;
constexpr int32_t kMidexSeparatorX = 214, kMidexLeft = 228;
constexpr int32_t kMidexRightInset = 6, kLateRightInset = 18, kLateLampInset = 13, kQueueMeterInset = 8;
constexpr int32_t kLampGap = 6;    // between a text and the lamp after it
constexpr int32_t kMeterGap = 8;   // between a text and the bar meter after it
constexpr int32_t kBarMeterRows = 6;  // a bar meter is centred on a text row as if 6 rows high
constexpr size_t kFigureText = 64;    // the longest panel figure is far shorter
constexpr size_t kBytesText = 16;     // "1023.9G"
constexpr uint32_t kMemoryRefreshMs = 1000;
constexpr uint32_t kRedLampMs = 2000;
constexpr int32_t kDspThreshold1 = 700, kDspThreshold2 = 900;
constexpr int32_t kQueueThreshold1 = 500, kQueueThreshold2 = 800;
constexpr int32_t kQueueSlots = 64;  // the device queue holds 64 events
constexpr int32_t kPerMille = 1000;

// Master meter scale.
constexpr int32_t kScaleFromRight = 162;  // the first segment at w - 162
constexpr int32_t kScaleSpan = 134;       // pixels from -50 dB to 0 dB
constexpr int32_t kScaleRangeDb = 50;
constexpr int32_t kScaleTickTop = 37, kScaleTickBottom = 35, kScaleLabelTop = 33;
constexpr int32_t kScaleDbLabelFromRight = 19;
constexpr int32_t kScaleMarks[] = {40, 30, 20, 10, 6, 0};
constexpr int32_t kUnlabelledMark = 6;
constexpr int32_t kMetersTop = 62, kMetersWidth = 172, kMetersHeight = 28;

// Message area and bottom strip.
constexpr int32_t kMessageMinWidth = 139;  // the area shows text when wider
constexpr int32_t kMessageTextLeft = 8, kMessageMargin = 12;
constexpr int32_t kMessageFirstLine = 68;  // B-68
constexpr int32_t kMessageLineGap = 3;
constexpr int32_t kMessagePresentTop = 71, kMessagePresentRows = 66;  // rows B-71..B-6
constexpr int32_t kStripStatusX = 244;
constexpr int32_t kZoomLetterX = 8, kZoomTrackLeft = 22, kZoomTrackRight = 104, kZoomKnobRight = 101;
constexpr int32_t kZoomKnobSpan = 82, kZoomLog2Max = 18;  // 2^18 frames per pixel at the far left
constexpr int32_t kHeightLetterX = 120, kHeightTrackLeft = 134, kHeightTrackRight = 216, kHeightKnobLeft = 131;
constexpr int32_t kHeightKnobSpan = 82, kHeightRange = 170;  // track heights 30..200
constexpr int32_t kKnobWidth = 6, kKnobHalfHeight = 6, kTrackHalfHeight = 2;

constexpr int32_t kMeterTopInset = 5, kMeterRowsLess = 10;  // a header meter's presented rows
constexpr int32_t kMeterColumns = kMeterRight - kMeterLeft + 1;

// The bar's play face was drawn for this state (playing | recording << 1),
// -1 when not drawn yet.
int32_t g_bar_drawn_state = -1;

// One drawing pass's measurements. The sizes are copies, but l points at the global layout, so a
// later transport_layout call shows through it while w and b stay as they were.
struct Geometry {
  int32_t w;      // canvas width
  int32_t b;      // top row of the bottom strip
  int32_t strip;  // bottom strip height
  int32_t fh;     // font height
  const TransportLayout* l;
};

// Without a bitmap there is nothing to draw on. The public drawing functions test this first, so
// they may be called before the canvas exists.
bool canvas_ready() { return g_arrange_canvas.rp.bitmap != nullptr; }

// Lays the bar out again when the canvas width has changed since the last layout, so callers never
// pair new sizes with old x positions. The bar itself fills the kTransportStripHeight rows above
// b.
Geometry geometry() {
  if (g_transport_layout.width != g_arrange_canvas.width) transport_layout();
  Geometry g;
  g.w = g_arrange_canvas.width;
  g.b = g_arrange_canvas.lanes_bottom + kTransportStripHeight;
  g.strip = g_arrange_canvas.height - g.b;
  g.fh = graphics::font_height(g_arrange_canvas.rp.font);
  g.l = &g_transport_layout;
  return g;
}

// An element that the layout leaves out has its left edge beyond its right edge. Equal edges still
// count as one visible column.
bool shown(int32_t left, int32_t right) { return left <= right; }
bool meters_shown(const TransportLayout& l) { return shown(l.meters_left, l.meters_right); }
// Chooses where the status message goes: into the bar's own box when this is true, otherwise into
// the bottom strip. Drawing and presenting both ask here, so they agree on the place.
bool message_area_wide(const TransportLayout& l) { return l.message_right - l.message_left > kMessageMinWidth; }

// Yields 0..3, for example 3 while playing and recording. The -1 in g_bar_drawn_state therefore
// never matches a real state.
int32_t bar_state() {
  return (word_load(g_transport.playing) ? 1 : 0) | (word_load(g_transport.recording) ? 2 : 0);
}

// ---------------------------------------------------------------------------
// Text and buttons

graphics::RastPort* rp() { return &g_arrange_canvas.rp; }

int32_t text_width(const char* s) {
  return graphics::text_length(rp(), s, static_cast<int32_t>(std::strlen(s)));
}

void text(int32_t x, int32_t y, uint32_t colour, const char* s) { text_draw_cached(rp(), x, y, colour, s); }

// A panel figure: its face over two shadow copies one pixel left and right.
void figure(int32_t x, int32_t y, uint32_t face, uint32_t shadow, const char* s) {
  // The shadows go first so that the face covers them where they overlap. The whole figure is two
  // pixels wider than its text.
  text(x - 1, y, shadow, s);
  text(x + 1, y, shadow, s);
  text(x, y, face, s);
}

// The face ends at column right - 1, and the right-hand shadow copy reaches column right itself.
void figure_right(int32_t right, int32_t y, uint32_t face, uint32_t shadow, const char* s) {
  figure(right - text_width(s), y, face, shadow, s);
}

void labelled_button(int32_t left, int32_t right, int32_t top, int32_t bottom, bool on, uint32_t on_face,
                     const char* label, int32_t fh) {
  if (!shown(left, right)) return;
  button_face_draw(left, top, right, bottom, on ? on_face : kFaceOff);
  // Centres the label: a button from 100 to 149 with a label 30 pixels wide gives 100 + (50 - 30)
  // / 2 = 110. The font height centres it the same way between top and bottom.
  const int32_t x = left + (right - left + 1 - text_width(label)) / 2;
  const int32_t y = top + (bottom - top + 1 - fh) / 2;
  text(x, y, on ? kLabelOn : kLabelOff, label);
}

// One-pixel columns of a triangle centred on row `mid`.
void icon_column(int32_t x, int32_t mid, int32_t half, uint32_t colour) {
  fill_rect(x, mid - half, x, mid + half, colour);
}

// The icon is a three-pixel bar followed by a triangle, together spanning c - 10 to c + 7. Bar and
// widest triangle column are both 21 rows high, centred on B-39.
void rewind_button_draw(const Geometry& g) {
  const TransportLayout& l = *g.l;
  if (!shown(l.rewind_left, l.rewind_right)) return;
  const int32_t top = g.b - kButtonTop, bottom = g.b - kButtonBottom, mid = g.b - kIconRow;
  button_face_draw(l.rewind_left, top, l.rewind_right, bottom, kFaceOff);
  const int32_t c = (l.rewind_left + l.rewind_right) / 2;
  constexpr int32_t kBarLeft = 10, kBarRight = 8, kBarTop = 49, kBarBottom = 29;
  fill_rect(c - kBarLeft, g.b - kBarTop, c - kBarRight, g.b - kBarBottom, kIcon);
  // Pointing left: the tip at c - 6, half-heights k / 13 for k = 0, 10 .. 130.
  constexpr int32_t kTipX = 6, kColumns = 14, kStep = 10, kDivisor = 13;
  // The half-height grows from 0 at the tip to 13 * 10 / 13 = 10 in the last column, c + 7.
  for (int32_t i = 0; i < kColumns; ++i) icon_column(c - kTipX + i, mid, i * kStep / kDivisor, kIcon);
}

// While playing, the icon becomes a 17 by 17 square in place of the triangle. The face is lit only
// for playing without recording; during recording the record button carries the colour instead.
void play_button_draw(const Geometry& g) {
  const TransportLayout& l = *g.l;
  if (!shown(l.play_left, l.play_right)) return;
  const bool playing = word_load(g_transport.playing) != 0;
  const bool recording = word_load(g_transport.recording) != 0;
  const int32_t top = g.b - kButtonTop, bottom = g.b - kButtonBottom, mid = g.b - kIconRow;
  button_face_draw(l.play_left, top, l.play_right, bottom, playing && !recording ? kFacePlaying : kFaceOff);
  const int32_t c = (l.play_left + l.play_right) / 2;
  if (playing) {
    constexpr int32_t kHalf = 8, kTop = 47, kBottom = 31;
    fill_rect(c - kHalf, g.b - kTop, c + kHalf, g.b - kBottom, kIcon);
    return;
  }
  // Pointing right from c - 7: half-heights k / 17 for k = 187, 176 .. 0.
  constexpr int32_t kLeft = 7, kColumns = 18, kFirst = 187, kStep = 11, kDivisor = 17;
  // The first column has half-height 187 / 17 = 11, so 23 rows. The eighteenth has (187 - 187) /
  // 17 = 0, a single pixel at c + 10.
  for (int32_t i = 0; i < kColumns; ++i) icon_column(c - kLeft + i, mid, (kFirst - kStep * i) / kDivisor, kIcon);
}

void record_button_draw(const Geometry& g) {
  const TransportLayout& l = *g.l;
  if (!shown(l.record_left, l.record_right)) return;
  const bool playing = word_load(g_transport.playing) != 0;
  const bool recording = word_load(g_transport.recording) != 0;
  // Two recording faces: kFaceRecording once the transport also plays, kFaceRecordArmed while
  // recording is set but playback is not running.
  const uint32_t face = recording ? (playing ? kFaceRecording : kFaceRecordArmed) : kFaceOff;
  button_face_draw(l.record_left, g.b - kButtonTop, l.record_right, g.b - kButtonBottom, face);
  // A disc of 15 rows; the four corner rows are one pixel narrower.
  const int32_t c = (l.record_left + l.record_right) / 2, mid = g.b - kIconRow;
  constexpr int32_t kRadius = 7, kCornerSquare = 37;
  // The half-width shrinks by one for every two rows away from the middle: row 0 has r = 7 and is
  // 15 pixels wide, while rows -7 and 7 have 7 - 3 - 1 = 3 and are 7 pixels wide.
  for (int32_t i = -kRadius; i <= kRadius; ++i) {
    int32_t r = kRadius - (i < 0 ? -i : i) / 2;
    if (i * i >= kCornerSquare) --r;
    fill_rect(c - r, mid + i, c + r, mid + i, kRecordIcon);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Position display

void position_time_digits(uint32_t p, int32_t d[kPositionDigits]) {
  // The 64-bit arithmetic is needed because p * 100 leaves 32 bits after about 15 minutes of
  // audio. Example: p = 3000000 gives c = 6250, which becomes the digits 0 1 0 2 5 0, shown as
  // 01:02.50.
  constexpr uint64_t kCentisPerSecond = 100, kFramesPerSecond = 48000;
  constexpr uint64_t kCentisPerMinute = 6000, kCentisPerTenMinutes = 60000;
  constexpr uint64_t kLastShownCentis = 599999;  // 99:59.99
  constexpr uint64_t kSecondsPerMinute = 60;
  const uint64_t c = static_cast<uint64_t>(p) * kCentisPerSecond / kFramesPerSecond;
  // Past 99:59.99 the minutes stay at 99 while seconds and centiseconds keep counting, so
  // 100:00.00 shows as 99:00.00 and each digit still lies in 0..9.
  if (c > kLastShownCentis) {
    d[0] = d[1] = 9;
  } else {
    d[0] = static_cast<int32_t>(c / kCentisPerTenMinutes);
    d[1] = static_cast<int32_t>((c / kCentisPerMinute) % 10);
  }
  const uint64_t s = (c / kCentisPerSecond) % kSecondsPerMinute;
  d[2] = static_cast<int32_t>(s / 10);
  d[3] = static_cast<int32_t>(s % 10);
  d[4] = static_cast<int32_t>((c % kCentisPerSecond) / 10);
  d[5] = static_cast<int32_t>(c % 10);
}

// Bars and beats count from 1, ticks from 0. With a beat of 480 ticks and four beats to the bar, t
// = 4330 lies two whole bars (3840) and 490 ticks in, which is one beat and 10 ticks: "Bar 3 . 2 .
// 010". The beat and bar lengths are kept above zero because both are divisors.
void position_bar_text(int64_t t, int32_t beats_per_bar, int32_t beat_unit, char* buf, size_t size) {
  // A beat unit above 1920 would make a beat of no ticks; one tick stands in.
  const int64_t beat = std::max<int64_t>(beat_ticks(beat_unit), 1);
  constexpr int32_t kDefaultBeats = 4;  // a damaged beats-per-bar word
  const int64_t bar = beat * (beats_per_bar <= 0 ? kDefaultBeats : beats_per_bar);
  // Formatted whole first (three longs of up to 20 characters), then cut to
  // the caller's field, which is how long the bar shows it.
  char full[sizeof "Bar  .  . " + 3 * 20];
  std::snprintf(full, sizeof full, "Bar %ld . %ld . %03ld", static_cast<long>(t / bar + 1),
                static_cast<long>((t % bar) / beat + 1), static_cast<long>(t % beat));
  text_copy(buf, size, full);
}

namespace {

// The conversion applies the project's current tempo to the whole position, so a tempo change
// alters the bar text even when the play position has not moved.
int64_t position_ticks(uint32_t p) { return frames_to_ticks(p, g_project.tempo_bpm); }

// Index i picks both the place and the colour pair: 0..3 are minutes and seconds in green, 4 and 5
// centiseconds in red.
void digit_draw(int32_t x0, int32_t y, int32_t i, int32_t value) {
  const bool green = i < kGreenDigits;
  segment_digit_draw(x0 + kDigitX[i], y, value, green ? kTimeLit : kCentiLit, green ? kTimeUnlit : kCentiUnlit);
}

void bar_text_draw(const Geometry& g, const char* s) {
  // The tick count makes this text differ at nearly every refresh during playback, so it is drawn
  // with the text cache suspended. The cache has to be resumed before returning, since the rest of
  // the interface draws through it.
  text_cache_set_suspended(true);
  text(g.l->position_left + kDigitsLeft, g.b - kBarTextTop, kBarText, s);
  text_cache_set_suspended(false);
}

void position_box_present(const Geometry& g) {
  // Drawing changes only the canvas; this copies the box, 260 by 68 pixels, to the display.
  arrange_blit(g.l->position_left, g.b - kBoxTop, kPositionWidth, kBoxTop - kBoxBottom + 1);
}

}  // namespace

void transport_draw_position() {
  PositionDisplayCache& c = g_position_cache;
  // Cleared before the canvas test, so a call without a canvas leaves the cache invalid and the
  // next refresh draws the display in full.
  c.valid = 0;
  if (!canvas_ready()) return;
  const Geometry g = geometry();
  const TransportLayout& l = *g.l;
  text_cache_set_suspended(true);
  // The position is read once and serves both the time digits and the bar text, so the two always
  // show the same moment even while the engine moves on.
  const uint32_t p = arrange_play_position();
  const int64_t t = position_ticks(p);
  int32_t d[kPositionDigits];
  position_time_digits(p, d);

  fill_rect(l.position_left, g.b - kBoxTop, l.position_right, g.b - kBoxBottom, kDisplayBox);
  bevel_sunken(l.position_left, g.b - kBoxTop, l.position_right, g.b - kBoxBottom);
  const int32_t x0 = l.position_left + kDigitsLeft, y = g.b - kDigitsTop;
  for (int32_t i = 0; i < kPositionDigits; ++i) digit_draw(x0, y, i, d[i]);
  for (int32_t top : {kColonUpper, kColonLower})
    fill_rect(x0 + kColonX, g.b - top, x0 + kColonX + kColonSide - 1, g.b - top + kColonSide - 1, kTimeLit);
  fill_rect(x0 + kPointX, g.b - kPointTop, x0 + kPointX + kColonSide - 1, g.b - kPointTop + kColonSide - 1,
            kCentiLit);

  // Copied to locals because the same values are drawn here and stored in the cache below. The
  // cache must hold what was drawn, or the refresh would miss a change.
  const int32_t tempo = g_project.tempo_bpm, bpb = g_project.beats_per_bar, unit = g_project.beat_unit;
  char bar[kBarTextSize];
  position_bar_text(t, bpb, unit, bar, sizeof bar);
  text(x0, g.b - kBarTextTop, kBarText, bar);

  fill_rect(l.position_left + kTempoSeparatorX, g.b - kTempoSeparatorTop, l.position_left + kTempoSeparatorX + 1,
            g.b - kTempoSeparatorBottom, kTempoSeparator);
  constexpr int32_t kHundreds = 100, kTens = 10;
  // Leading zeros are blanked: a tempo of 95 shows as blank, 9, 5 and a tempo of 5 as blank,
  // blank, 5. The last digit is always drawn.
  const int32_t tempo_digits[3] = {tempo >= kHundreds ? tempo / kHundreds : kBlankDigit,
                                   tempo >= kTens ? (tempo / kTens) % 10 : kBlankDigit, tempo % 10};
  for (int32_t i = 0; i < 3; ++i)
    segment_digit_draw(l.position_left + kTempoDigitX[i], y, tempo_digits[i], kTempoLit, kTempoUnlit);
  char sig[kBarTextSize];
  std::snprintf(sig, sizeof sig, "BPM   %ld/%ld", static_cast<long>(bpb), static_cast<long>(unit));
  text(l.position_left + kTempoDigitX[0], g.b - kBarTextTop, kSignatureText, sig);

  // From here on the cache describes the pixels on the canvas. The digits and bar text must match
  // what was drawn above, because the refresh skips whatever compares equal.
  std::memcpy(c.digits, d, sizeof d);
  std::snprintf(c.bar_text, sizeof c.bar_text, "%s", bar);
  c.tempo = tempo;
  c.beats_per_bar = bpb;
  c.beat_unit = unit;
  c.valid = 1;
  // Every path that suspends the cache in this function reaches this line. An early return added
  // in between would have to resume it too.
  text_cache_set_suspended(false);
}

// Does the recurring update at the least cost: each part is compared with what was last drawn, and
// only a difference is drawn and copied to the display. The playhead is drawn on every call.
void transport_refresh_position() {
  if (!canvas_ready()) return;
  const Geometry g = geometry();
  const TransportLayout& l = *g.l;
  PositionDisplayCache& c = g_position_cache;

  // 1, 2. The position display.
  if (!c.valid || c.tempo != g_project.tempo_bpm || c.beats_per_bar != g_project.beats_per_bar ||
      c.beat_unit != g_project.beat_unit) {
    // The tempo digits and the signature text are drawn only by the full redraw, so a change to
    // any of these words has to come this way. It also refills the cache for the cheaper path
    // below.
    transport_draw_position();
    position_box_present(g);
  } else {
    const uint32_t p = arrange_play_position();
    int32_t d[kPositionDigits];
    position_time_digits(p, d);
    bool changed = false;
    const int32_t x0 = l.position_left + kDigitsLeft, y = g.b - kDigitsTop;
    for (int32_t i = 0; i < kPositionDigits; ++i) {
      // Going from 01:02.49 to 01:02.50 redraws two digits and leaves the other four alone. Each
      // redrawn digit is stored at once so the cache keeps matching the canvas.
      if (d[i] == c.digits[i]) continue;
      digit_draw(x0, y, i, d[i]);
      c.digits[i] = d[i];
      changed = true;
    }
    char bar[kBarTextSize];
    position_bar_text(position_ticks(p), g_project.beats_per_bar, g_project.beat_unit, bar, sizeof bar);
    if (std::strcmp(bar, c.bar_text) != 0) {
      // The old text is wiped first because the new one may be narrower. The fill keeps inside the
      // box's outer edge and stops at x 160, short of the tempo separator at 162.
      fill_rect(l.position_left + kBarTextFillLeft, g.b - kBarTextFillTop, l.position_left + kBarTextFillRight,
                g.b - kBarTextFillBottom, kDisplayBox);
      bar_text_draw(g, bar);
      std::snprintf(c.bar_text, sizeof c.bar_text, "%s", bar);
      changed = true;
    }
    // One copy of the box covers digits and text together. With the transport at rest nothing
    // changes and nothing is copied.
    if (changed) position_box_present(g);
  }

  // 3. Master meters.
  if (meters_shown(l) && master_meters_draw())
    arrange_blit(l.meters_left, g.b - kMetersTop, kMetersWidth, kMetersHeight);

  // 4. Header meters and faders of the visible rows; MIDI levels are
  // velocities that fall by a quarter at each refresh.
  const int32_t n = std::clamp(g_project.track_count, 0, lim::kMaxTracks);
  // This is the base track height; arrange_row_height may give a row another height. The meter is
  // sized by h, while y has to advance by the real row height.
  const int32_t h = g_arrange.track_height;
  int32_t y = g_arrange.rows_top;
  for (int32_t t = std::max(g_arrange.first_visible_track, 0); t < n; ++t) {
    const int32_t row = arrange_row_height(t);
    // The loop ends at the first row that does not fit completely. The meter, faders and MIDI
    // level of a row cut off by the lower edge are therefore left alone, as are those of rows
    // scrolled out of view.
    if (y + row > g_arrange.lanes_bottom) break;
    // A meter is redrawn only when its drawable state differs from the remembered one, so a silent
    // track costs one comparison.
    if (track_meter_state(t, h) != track_meter_memory[t]) {
      track_meter_draw(t);
      arrange_blit(kMeterLeft, y + kMeterTopInset, kMeterColumns, h - kMeterRowsLess);
    }
    // The mixer writes automated volume and pan into the track words.
    track_faders_follow(t);
    Track& tr = g_project.tracks[t];
    // The level falls after the meter was drawn, so a new velocity is shown at full height once.
    // Rounding down makes it reach zero: 127, 95, 71 and so on, ending 3, 2, 1, 0.
    if (tr.kind == kTrackMidi) word_store(tr.level_meter, word_load(tr.level_meter) * 3 / 4);
    y += row;
  }

  // 5.
  arrange_draw_playhead();
}

// ---------------------------------------------------------------------------
// Engine status panel

namespace {

void memory_figures_update(uint32_t now) {
  // The panel is redrawn more often than these figures need, so walking the sound table is limited
  // to once per kMemoryRefreshMs. Between updates the panel repeats the stored values.
  EnginePanelCounters& e = g_engine_panel;
  // The signed difference stays right when the millisecond clock wraps. memory_known is tested
  // first because next_memory_ms holds no real deadline after a reset.
  if (e.memory_known && static_cast<int32_t>(now - e.next_memory_ms) < 0) return;
  e.memory_known = 1;
  e.next_memory_ms = now + kMemoryRefreshMs;
  e.free_bytes = static_cast<uint32_t>(std::min<uint64_t>(exec::avail_mem(), UINT32_MAX));
  uint64_t sum = 0;
  bool any = false;
  for (const AudioSample* s : g_project.sound_table) {
    if (!s || !s->data) continue;
    any = true;
    // Two bytes per sample and four per overview entry. A stereo sound of 48000 frames with 100
    // overview entries counts 2 * (96000 + 200) = 192400 bytes. Negative counts are taken as zero
    // so they cannot turn into huge unsigned numbers.
    const uint64_t samples = static_cast<uint64_t>(std::max(s->frames, 0)) * std::max(s->channels, 0);
    sum += 2 * (samples + 2 * static_cast<uint64_t>(std::max(s->overview_count, 0)));
  }
  if (any) e.sound_bytes = static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
}

// A counter that turns its lamp red for two seconds after each change.
void red_lamp_update(uint32_t value, uint32_t* seen, int32_t* red, uint32_t* until, uint32_t now) {
  // Any difference counts, including a counter that went back to a lower value. A further change
  // while the lamp is red starts the two seconds again.
  if (value != *seen) {
    *seen = value;
    *red = 1;
    *until = now + kRedLampMs;
  }
  // A change seen at 5000 keeps the lamp red at 6999 and clears it at 7000. The separate red flag
  // is needed because a deadline long past would look like a future one after 2^31 ms, about 24
  // days.
  if (*red && static_cast<int32_t>(now - *until) >= 0) *red = 0;
}

// Draws onto a box that transport_draw_engine_status has just cleared; it erases nothing itself.
// That caller also runs memory_figures_update first, which supplies the RAM row.
void audio_column_draw(const Geometry& g, int32_t left, uint32_t now) {
  EnginePanelCounters& e = g_engine_panel;
  const int32_t lamp_dy = (g.fh - kLedSize) / 2, meter_dy = (g.fh - kBarMeterRows) / 2;
  const int32_t y1 = g.b - kPanelRow[0], y2 = g.b - kPanelRow[1], y3 = g.b - kPanelRow[2], y4 = g.b - kPanelRow[3];
  const int32_t x = left + kColumnText;
  char buf[kFigureText];

  figure(x, y1, kTitleFace, kTitleShadow, "AUDIO");
  led_draw(x + text_width("AUDIO") + kLampGap, y1 + lamp_dy, audio_engine_running ? kLampGreen : kLampRed);
  constexpr int32_t kHzPerK = 1000;
  // In low-latency mode the rate is the engine's own, cut to whole thousands, so 44100 shows as
  // 44k. Otherwise the text is a fixed 48k with the chosen AHI unit.
  if (word_load(low_latency_active))
    std::snprintf(buf, sizeof buf, "%ldk/16 AHI LL", static_cast<long>(word_load(engine_mix_rate) / kHzPerK));
  else
    std::snprintf(buf, sizeof buf, "48k/16 AHI%ld", static_cast<long>(g_live.ahi_unit));
  figure_right(left + kAudioFiguresRight, y1, kHeadFace, kHeadShadow, buf);

  // Latency in milliseconds with one decimal (48 frames a millisecond).
  const int64_t lat = std::max(word_load(engine_latency_frames), 0);
  // The decimal is cut, not rounded: 1000 frames give 100000 / 4800 = 20 and 100000 / 48 = 2083,
  // whose last two digits 83 give 8, so "Lat 20.8ms".
  constexpr int64_t kHundredthsDivisor = 48, kMsDivisor = 4800;
  std::snprintf(buf, sizeof buf, "Lat %ld.%ldms", static_cast<long>(lat * 100 / kMsDivisor),
                static_cast<long>((lat * 100 / kHundredthsDivisor) % 100 / 10));
  figure(x, y2, kFigureFace, kFigureShadow, buf);
  // The printed number and the lamp use different counters: dropouts_shown is the figure,
  // dropouts_watched decides when the lamp turns red.
  std::snprintf(buf, sizeof buf, "Drop %lu", static_cast<unsigned long>(word_load(g_transport.dropouts_shown)));
  figure_right(left + kDropRight, y2, kFigureFace, kFigureShadow, buf);
  red_lamp_update(word_load(g_transport.dropouts_watched), &e.dropouts_seen, &e.dropout_red, &e.dropout_red_until_ms,
                  now);
  led_draw(left + kDropLamp, y2 + lamp_dy, e.dropout_red ? kLampRed : kLampDark);

  // The load is in tenths of a percent: 705 prints as 70.5% and lies just above the meter's first
  // threshold of 700.
  const int32_t load = std::max(word_load(g_transport.load_average), 0);
  figure(x, y3, kHeadFace, kHeadShadow, "DSP");
  // The meter ends where the widest usual figure, "100.0%", would begin. Measuring that fixed text
  // keeps the meter's length steady while the figure changes width.
  bar_meter_draw(x + text_width("DSP") + kMeterGap, left + kDspMeterRight - text_width("100.0%"), y3 + meter_dy, load,
                 kDspThreshold1, kDspThreshold2);
  std::snprintf(buf, sizeof buf, "%ld.%ld%%", static_cast<long>(load / 10), static_cast<long>(load % 10));
  figure_right(left + kAudioFiguresRight, y3, kFigureFace, kFigureShadow, buf);

  char sound[kBytesText], free_mem[kBytesText];
  bytes_format(sound, sizeof sound, e.sound_bytes);
  bytes_format(free_mem, sizeof free_mem, e.free_bytes);
  std::snprintf(buf, sizeof buf, "RAM %s / %s", sound, free_mem);
  figure(x, y4, kFigureFace, kFigureShadow, buf);
}

// Uses the same four rows as the audio column so both line up. It is called only when the
// midex_figures call delivered figures, and it also relies on the caller having cleared the box.
void midex_column_draw(const Geometry& g, int32_t left, int32_t right, const MidexPanelFigures& m, uint32_t now) {
  EnginePanelCounters& e = g_engine_panel;
  const int32_t lamp_dy = (g.fh - kLedSize) / 2, meter_dy = (g.fh - kBarMeterRows) / 2;
  const int32_t y1 = g.b - kPanelRow[0], y2 = g.b - kPanelRow[1], y3 = g.b - kPanelRow[2], y4 = g.b - kPanelRow[3];
  const int32_t x = left + kMidexLeft, fig_right = right - kMidexRightInset;
  char buf[kFigureText];

  fill_rect(left + kMidexSeparatorX, g.b - kTempoSeparatorTop, left + kMidexSeparatorX + 1,
            g.b - kTempoSeparatorBottom, kMidexSeparator);
  // The late counter is checked before any drawing because the lamp at the end of row 3 shows the
  // result.
  red_lamp_update(m.late, &e.late_seen, &e.late_red, &e.late_red_until_ms, now);

  figure(x, y1, kTitleFace, kTitleShadow, "MIDEX");
  led_draw(x + text_width("MIDEX") + kLampGap, y1 + lamp_dy, m.synced ? kLampGreen : kLampAmber);
  // The hex escape ends before the s because s is not a hex digit. A following letter from a to f
  // would be read as part of the escape.
  std::snprintf(buf, sizeof buf, "sync %lu\xB5s", static_cast<unsigned long>(m.sync_us));  // Latin-1 micro sign
  figure_right(fig_right, y1, kHeadFace, kHeadShadow, buf);

  constexpr uint32_t kUsPerMs = 1000, kUsPerTenth = 100;
  // Cut to one decimal: 2345 microseconds give 2 and 2345 % 1000 / 100 = 3, so "ping 2.3ms".
  std::snprintf(buf, sizeof buf, "ping %lu.%lums", static_cast<unsigned long>(m.turnaround_us / kUsPerMs),
                static_cast<unsigned long>(m.turnaround_us % kUsPerMs / kUsPerTenth));
  figure(x, y2, kFigureFace, kFigureShadow, buf);
  std::snprintf(buf, sizeof buf, "%+ldppm", static_cast<long>(m.drift_ppm));
  figure_right(fig_right, y2, kFigureFace, kFigureShadow, buf);

  // A negative jitter stands for no figure. The lamp beside the text depends on loop_present
  // alone, so it can be green next to "jit --".
  if (m.loop_present && m.loop_jitter_us >= 0)
    std::snprintf(buf, sizeof buf, "jit %ld\xB5s", static_cast<long>(m.loop_jitter_us));
  else
    std::snprintf(buf, sizeof buf, "jit --");
  figure(x, y3, kFigureFace, kFigureShadow, buf);
  // The lamp is placed after the text just printed, so it moves as the figure gets longer or
  // shorter.
  led_draw(x + text_width(buf) + kLampGap, y3 + lamp_dy, m.loop_present ? kLampGreen : kLampDark);
  std::snprintf(buf, sizeof buf, "late %lu", static_cast<unsigned long>(m.late));
  figure_right(right - kLateRightInset, y3, kFigureFace, kFigureShadow, buf);
  led_draw(right - kLateLampInset, y3 + lamp_dy, e.late_red ? kLampRed : kLampDark);

  std::snprintf(buf, sizeof buf, "%ldms o%lu i%lu", static_cast<long>(g_live.midi_ahead),
                static_cast<unsigned long>(m.events_out), static_cast<unsigned long>(m.input_bytes));
  figure(x, y4, kFigureFace, kFigureShadow, buf);
  // Converts queued events to thousandths of the queue: 16 of 64 gives 250. The meter's thresholds
  // of 500 and 800 correspond to 32 events and a little over 51.
  const int32_t fill = static_cast<int32_t>(static_cast<int64_t>(std::max(m.queue_fill, 0)) * kPerMille / kQueueSlots);
  bar_meter_draw(x + text_width(buf) + kMeterGap, right - kQueueMeterInset, y4 + meter_dy, fill, kQueueThreshold1,
                 kQueueThreshold2);
}

// The panel's background starts right of the position display's frame
// (which a narrow canvas moves right).
int32_t panel_background_left(const Geometry& g) {
  // The larger of two left edges: the widest panel's own, or the first column clear of the
  // position display. Drawing and presenting both use it, so the copied area matches the cleared
  // one.
  return std::max(g.l->engine_right - kPanelBackgroundFromRight, g.l->position_right + 2);
}

}  // namespace

void transport_draw_engine_status() {
  if (!canvas_ready()) return;
  const Geometry g = geometry();
  const int32_t right = g.l->engine_right;
  // Zeroed first so that no field is left undefined, whatever the call below fills in.
  MidexPanelFigures m{};
  const bool midex = g_transport_calls.midex_figures(&m) != 0;
  const int32_t left = right - (midex ? kPanelWideFromRight : kPanelNarrowFromRight);

  // The full background is cleared even when the narrow panel follows. Otherwise the MIDEX column,
  // or a panel that no longer fits, would stay visible after it should have gone.
  const int32_t bg_left = panel_background_left(g);
  constexpr int32_t kBackgroundTop = 73, kBackgroundBottom = 4;  // B-73..B-4, around the box's frame
  if (bg_left <= right + 1) {
    fill_rect(bg_left, g.b - kBackgroundTop, right + 1, g.b - kBackgroundBottom, kBarBackground);
    grain_overlay(bg_left, g.b - kBackgroundTop, right + 1, g.b - kBackgroundBottom);
  }
  // A panel that would come within 7 pixels of the position display is left out altogether and
  // only the cleared background remains. The memory figures and lamps are then not updated either.
  if (left <= g.l->position_right + kPanelRoomPastPosition) return;

  fill_rect(left, g.b - kBoxTop, right, g.b - kBoxBottom, kDisplayBox);
  bevel_sunken(left, g.b - kBoxTop, right, g.b - kBoxBottom);
  // One time value serves the memory figures and both red lamps, so they are all judged at the
  // same moment.
  const uint32_t now = clock_now_ms();
  memory_figures_update(now);
  audio_column_draw(g, left, now);
  if (midex) midex_column_draw(g, left, right, m, now);
}

// ---------------------------------------------------------------------------
// Status line and bottom strip

int32_t status_text_wrap(const char* s, int32_t room, StatusLineSpan lines[kStatusLines]) {
  // Splits the text into spans of start and length without copying it. An empty string gives no
  // lines, and text beyond kStatusLines lines is not returned.
  const int32_t len = static_cast<int32_t>(std::strlen(s));
  int32_t pos = 0, count = 0;
  while (count < kStatusLines && pos < len) {
    // This limit lets a span and its terminating zero fit the kStatusMessage buffer in
    // status_area_draw.
    int32_t n = std::min(len - pos, lim::kStatusMessage - 1);
    // Too wide: cut at the last blank after the first character (dropping
    // the blank), or one whole character when there is none.
    while (graphics::text_char_next(s + pos, n, 0) < n && graphics::text_length(rp(), s + pos, n) > room) {
      // The search stops at index 1, so a blank in first place never gives an empty line and the
      // outer loop always advances.
      int32_t cut = 0;
      for (int32_t k = n - 1; k >= 1 && !cut; --k)
        if (s[pos + k] == ' ') cut = k;
      // With room for 11 characters of equal width, "Saved song file" is cut at its last blank,
      // index 10, leaving "Saved song"; the next line starts at "file". The loop repeats until the
      // piece fits or a single character is left, which is accepted even if too wide.
      n = cut > 0 ? cut : graphics::text_char_prev(s + pos, n, n);
    }
    lines[count++] = StatusLineSpan{pos, n};
    pos += n;
    while (pos < len && s[pos] == ' ') ++pos;
  }
  return count;
}

void status_area_draw() {
  if (!canvas_ready()) return;
  const Geometry g = geometry();
  const int32_t left = g.l->message_left, right = g.l->message_right;
  // In a narrow layout nothing is drawn here; bottom_strip_draw shows the message in its place.
  if (!message_area_wide(*g.l)) return;
  fill_rect(left, g.b - kBoxTop, right, g.b - kBoxBottom, kDisplayBox);
  bevel_sunken(left, g.b - kBoxTop, right, g.b - kBoxBottom);

  const char* s = status_message();
  StatusLineSpan lines[kStatusLines];
  // The 12 pixels taken off cover the 8-pixel left inset, the extra column of the bold face and a
  // small gap on the right.
  const int32_t count = status_text_wrap(s, right - left - kMessageMargin, lines);
  int32_t y = g.b - kMessageFirstLine;
  for (int32_t i = 0; i < count; ++i) {
    char buf[lim::kStatusMessage];
    std::memcpy(buf, s + lines[i].start, static_cast<size_t>(lines[i].length));
    buf[lines[i].length] = '\0';
    // Drawn twice, one pixel apart: a bold face.
    text(left + kMessageTextLeft, y, kMessageText, buf);
    text(left + kMessageTextLeft + 1, y, kMessageText, buf);
    y += g.fh + kMessageLineGap;
  }
}

namespace {

// The knobs of the bottom strip where they were last drawn (x of their left
// column), so that a zoom or height change by keys or wheel moves them
// without a full redraw.
struct StripKnobs {
  int32_t drawn;
  int32_t zoom_x;
  int32_t height_x;
};
// Starts out zeroed, so bottom_strip_sliders_refresh does nothing until the strip has been drawn
// once.
StripKnobs g_strip_knobs;

// The knob moves by whole powers of two: a zoom of 256 has log2 8 and gives 101 - 82 * 8 / 18 =
// 65. Zoom 1 gives 101 and 2^18 gives 19. The knob's middle lies 3 pixels further right, so it
// travels exactly between the track's ends, 22 and 104.
int32_t zoom_knob_x() {
  int32_t log2_zoom = 0;
  for (uint32_t z = g_arrange.view_zoom; z > 1; z >>= 1) ++log2_zoom;
  return kZoomKnobRight - kZoomKnobSpan * log2_zoom / kZoomLog2Max;
}

int32_t height_knob_x() {
  // A height 85 above the minimum gives 131 + 85 * 82 / 170 = 172, the middle of the travel.
  return kHeightKnobLeft + (g_arrange.track_height - kTrackHeightMin) * kHeightKnobSpan / kHeightRange;
}

// The H and V sliders with their letters, over x 0..kStripStatusX - 1 below
// the strip's top line.
void strip_sliders_draw(const Geometry& g) {
  // Refilling the background erases the knobs at their old places. It starts one row down to keep
  // the strip's top line.
  fill_rect(0, g.b + 1, kStripStatusX - 1, g_arrange_canvas.height - 1, kBarBackground);
  const int32_t y = g.b + g.strip / 2, ty = y - g.fh / 2;
  text(kZoomLetterX, ty, kDimText, "H");
  fill_rect(kZoomTrackLeft, y - kTrackHalfHeight, kZoomTrackRight, y + kTrackHalfHeight, kSliderTrack);
  const int32_t kz = zoom_knob_x();
  fill_rect(kz, y - kKnobHalfHeight, kz + kKnobWidth, y + kKnobHalfHeight, kSliderKnob);
  text(kHeightLetterX, ty, kDimText, "V");
  fill_rect(kHeightTrackLeft, y - kTrackHalfHeight, kHeightTrackRight, y + kTrackHalfHeight, kSliderTrack);
  const int32_t kh = height_knob_x();
  fill_rect(kh, y - kKnobHalfHeight, kh + kKnobWidth, y + kKnobHalfHeight, kSliderKnob);
  // Recorded with every drawing, so the refresh compares against what is really on the canvas.
  g_strip_knobs = StripKnobs{1, kz, kh};
}

}  // namespace

// Draws to the canvas only; the caller copies it to the display. The top line has to follow the
// background fill, which covers its row too.
void bottom_strip_draw() {
  if (!canvas_ready()) return;
  const Geometry g = geometry();
  fill_rect(0, g.b, g.w - 1, g_arrange_canvas.height - 1, kBarBackground);
  fill_rect(0, g.b, g.w - 1, g.b, kBarTopLine);
  strip_sliders_draw(g);
  if (!message_area_wide(*g.l)) text(kStripStatusX, g.b + g.strip / 2 - g.fh / 2, kDimText, status_message());
}

void bottom_strip_sliders_refresh() {
  if (!canvas_ready() || !g_strip_knobs.drawn) return;
  // Compares knob positions, not the settings behind them. A zoom or height change too small to
  // move a knob by a pixel costs no drawing.
  if (g_strip_knobs.zoom_x == zoom_knob_x() && g_strip_knobs.height_x == height_knob_x()) return;
  const Geometry g = geometry();
  strip_sliders_draw(g);
  arrange_blit(0, g.b + 1, kStripStatusX, g.strip - 1);
}

// The argument is ignored: both drawing paths fetch the text with status_message(), so the new
// message must already be stored when this hook is called.
void status_line_show(const char*) {
  if (!canvas_ready()) return;
  const Geometry g = geometry();
  if (message_area_wide(*g.l)) {
    status_area_draw();
    arrange_blit(g.l->message_left, g.b - kMessagePresentTop, g.l->message_right - g.l->message_left + 1,
                 kMessagePresentRows);
  } else {
    bottom_strip_draw();
    arrange_blit(0, g.b, g.w, g.strip);
  }
}

// ---------------------------------------------------------------------------
// The bar

namespace {

void meter_scale_draw(const Geometry& g) {
  const int32_t base = g.w - kScaleFromRight;
  char label[16];
  for (int32_t d : kScaleMarks) {
    // The scale is linear in decibels: -20 dB lies (50 - 20) * 134 / 50 = 80 pixels from the first
    // segment and 0 dB at 134.
    const int32_t x = base + (kScaleRangeDb - d) * kScaleSpan / kScaleRangeDb;
    fill_rect(x, g.b - kScaleTickTop, x, g.b - kScaleTickBottom, kDimText);
    // The -6 dB tick stands only 10 pixels right of -10 and 17 left of 0, so it gets no label.
    if (d == kUnlabelledMark) continue;
    // Handled separately because the general format would print "-0".
    if (d == 0)
      std::snprintf(label, sizeof label, "0");
    else
      std::snprintf(label, sizeof label, "-%ld", static_cast<long>(d));
    text(x - text_width(label) / 2, g.b - kScaleLabelTop, kDimText, label);
  }
  text(g.w - kScaleDbLabelFromRight, g.b - kScaleLabelTop, kDimText, "dB");
}

}  // namespace

// Redraws the whole bar on the canvas without copying it to the display;
// transport_bar_redraw_present does both. The background comes first because it wipes everything
// in the strip.
void transport_draw_bar() {
  if (!canvas_ready()) return;
  // Done every time, whereas geometry() lays out again only after a width change, so other changes
  // that affect the layout are taken up here.
  transport_layout();
  const Geometry g = geometry();
  const TransportLayout& l = *g.l;
  const int32_t top = g.b - kTransportStripHeight;

  fill_rect(0, top, g.w - 1, g.b - 1, kBarBackground);
  grain_overlay(0, top, g.w - 1, g.b - 1);
  fill_rect(0, top, g.w - 1, top, kBarTopLine);
  // The colour is mapped to the theme before it is lightened, so the line follows the theme's own
  // background. The ARGB fill is used because the result is already a final colour.
  fill_rect_argb(0, top + 1, g.w - 1, top + 1, colour_shade(theme_map_colour(kBarBackground), kAccentLighten));

  rewind_button_draw(g);
  play_button_draw(g);
  record_button_draw(g);
  transport_draw_position();
  status_area_draw();
  transport_draw_engine_status();

  const int32_t bt = g.b - kButtonTop, bb = g.b - kButtonBottom;
  labelled_button(l.metronome_left, l.metronome_right, bt, bb, word_load(g_transport.metronome) != 0, kFaceOn,
                  "CLICK", g.fh);
  labelled_button(l.snap_left, l.snap_right, bt, bb, snap_enabled != 0, kFaceOn, "SNAP", g.fh);
  labelled_button(l.loop_left, l.loop_right, bt, bb, word_load(g_transport.loop_on) != 0, kFaceOn,
                  loop_l_mode ? "LOOP L" : "LOOP", g.fh);
  labelled_button(l.sync_left, l.sync_right, bt, g.b - kSyncBottom, sync_enabled != 0, kFacePlaying, "SYNC", g.fh);

  if (meters_shown(l)) {
    meter_scale_draw(g);
    // The background fill has erased the meters. Without this call the draw below could find the
    // levels unchanged and leave the area empty.
    master_meters_invalidate();
    master_meters_draw();
  }
  // Lets transport_display_refresh notice that the play or record state has moved on since this
  // drawing.
  g_bar_drawn_state = bar_state();
}

void transport_bar_redraw_present() {
  if (!canvas_ready()) return;
  transport_draw_bar();
  transport_strip_blit();
}

// ---------------------------------------------------------------------------
// Main-loop hooks and installation

void transport_display_refresh(int32_t stopped) {
  // Runs on every call, and before the possible bar redraw, because the playhead and track meters
  // lie outside the bar and need their update either way.
  transport_refresh_position();
  // The engine takes a play or stop command a buffer later than the bar was
  // drawn for it, so a changed play state redraws the bar as well.
  if (stopped || bar_state() != g_bar_drawn_state) transport_bar_redraw_present();
}

// Copies the panel's area over the full height of the bar. The copy is made even when the panel
// itself did not fit, so that a cleared background also reaches the display.
void transport_engine_status_service() {
  if (!canvas_ready()) return;
  transport_draw_engine_status();
  const Geometry g = geometry();
  const int32_t left = panel_background_left(g);
  // The background fill runs up to and including engine_right + 1, hence the 2. A width of zero or
  // less means there is no room and nothing was filled.
  const int32_t width = g.l->engine_right + 2 - left;
  if (width > 0) arrange_blit(left, g.b - kTransportStripHeight, width, kTransportStripHeight);
}

// Returns 0 when the meters are inactive or cannot be shown. Otherwise it returns
// master_meters_active as it stands after the draw, not the value tested at the start.
int32_t transport_master_meters_service() {
  if (!master_meters_active || !canvas_ready()) return 0;
  const Geometry g = geometry();
  if (!meters_shown(*g.l)) return 0;
  if (master_meters_draw()) arrange_blit(g.l->meters_left, g.b - kMetersTop, kMetersWidth, kMetersHeight);
  return master_meters_active;
}

// Puts the module back to its undrawn state. The next refresh then draws the position display in
// full, finds the bar state different from -1 and redraws the bar.
void transport_bar_reset() {
  g_position_cache = PositionDisplayCache{};
  g_engine_panel = EnginePanelCounters{};
  g_bar_drawn_state = -1;
  g_strip_knobs = StripKnobs{};
  // An end time equal to now means no hold-off, because the distance minus one wraps to a huge
  // value. Zero would not be as certain, since it could fall just ahead of a tick count about to
  // wrap.
  sync_holdoff_until = dos_ticks_now();
}

namespace {

void tempo_display_show() {
  // Cleared before the canvas test, so a tempo change made without a canvas is still picked up at
  // the first refresh.
  g_position_cache.valid = 0;
  if (!canvas_ready()) return;
  transport_draw_position();
  position_box_present(geometry());
}

void sync_offset_show() {
  screen::Gadget* field = g_arrange.sync_offset_field;
  // The field may not exist, and then there is nothing to update.
  if (!field) return;
  screen::set_integer_value(field, g_project.sync_offset_ms);
  transport_gadgets_refresh();
}

}  // namespace

// Only stores function pointers: nothing is drawn and no state is reset, which is left to
// transport_bar_reset. Until this has run, the status line, the arrange window and the main loop
// do not reach the functions here through their hooks.
void transport_bar_install() {
  status_set_display_hook(status_line_show);
  g_arrange_calls.transport_draw_bar = transport_draw_bar;
  g_arrange_calls.bottom_strip_draw = bottom_strip_draw;
  g_arrange_calls.bottom_strip_sliders_refresh = bottom_strip_sliders_refresh;
  transport_gadgets_refresh_hook = transport_gadgets_refresh;
  // The hook takes transport_display_refresh, not the function that shares the hook's name. Only
  // the former redraws the bar when the play state changes.
  g_hooks.transport_refresh_position = transport_display_refresh;
  g_hooks.transport_toggle_play = transport_toggle_play;
  g_hooks.engine_status_service = transport_engine_status_service;
  g_hooks.master_meters_service = transport_master_meters_service;
  g_hooks.sync_poll_events = sync_poll_events;
  g_ui.tempo_display_refresh = tempo_display_show;
  g_ui.sync_offset_refresh = sync_offset_show;
}
