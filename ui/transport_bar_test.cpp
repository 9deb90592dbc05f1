// The transport bar: position display texts and digits across tempos and
// signatures, the incremental refresh and what it presents, the status
// line's wrap and where it shows, the bar's drawing at several canvas
// widths, the engine panel, the meters and the hooks it installs.
#include "ui/transport_bar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/screen/gadgets.h"
#include "ui/transport_test_fixture.h"

namespace {

using trtest::TransportTest;

constexpr uint32_t kBox = 0x0B0C0E;
constexpr uint32_t kBarBg = 0x2C2F35;

// ---- position display ----

TEST(PositionDisplay, TimeDigits) {
  struct Case {
    uint32_t frames;
    int32_t want[kPositionDigits];
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0, 0, 0}},
      {479, {0, 0, 0, 0, 0, 0}},  // under one centisecond
      {480, {0, 0, 0, 0, 0, 1}},
      {48000 * 61 + 24000, {0, 1, 0, 1, 5, 0}},        // 01:01.50
      {48000u * 754 + 480 * 7, {1, 2, 3, 4, 0, 7}},    // 12:34.07
      {48000u * 5999 + 480 * 99, {9, 9, 5, 9, 9, 9}},  // 99:59.99
      {48000u * 6000, {9, 9, 0, 0, 0, 0}},             // 100 minutes: the minutes stay 99
      {UINT32_MAX, {9, 9, 1, 8, 4, 8}},                // 24:51:18.48
  };
  for (const Case& c : cases) {
    int32_t d[kPositionDigits];
    position_time_digits(c.frames, d);
    for (int32_t i = 0; i < kPositionDigits; ++i) EXPECT_EQ(d[i], c.want[i]) << c.frames << " digit " << i;
  }
}

TEST(PositionDisplay, BarTextInEverySignature) {
  struct Case {
    int64_t ticks;
    int32_t beats, unit;
    const char* want;
  };
  const Case cases[] = {
      {0, 4, 4, "Bar 1 . 1 . 000"},
      {1920 + 480 + 7, 4, 4, "Bar 2 . 2 . 007"},
      {1920, 3, 4, "Bar 2 . 2 . 000"},
      {1440 + 240 * 5 + 239, 6, 8, "Bar 2 . 6 . 239"},  // 6/8: beats of 240 ticks
      {960 * 7 + 960 * 3 + 1, 7, 2, "Bar 2 . 4 . 001"},           // 7/2: beats of 960 ticks
      {1920, 0, 0, "Bar 2 . 1 . 000"},                  // damaged words: 4 beats of 480
      {9, 4, 4096, "Bar 3 . 2 . 000"},                  // a beat of no ticks counts as one tick
      {1920LL * 10000, 4, 4, "Bar 10001 . 1 . 000"},
  };
  for (const Case& c : cases) {
    char buf[kBarTextSize];
    position_bar_text(c.ticks, c.beats, c.unit, buf, sizeof buf);
    EXPECT_STREQ(buf, c.want) << c.ticks << " in " << c.beats << "/" << c.unit;
  }
}

TEST_F(TransportTest, PositionDisplayFollowsTheTempo) {
  struct Case {
    int32_t tempo;
    uint32_t frames;
    const char* bar;
  };
  const Case cases[] = {
      {120, 48000, "Bar 1 . 3 . 000"},  // one second is two beats
      {90, 48000, "Bar 1 . 2 . 240"},
      {300, 48000, "Bar 2 . 2 . 000"},
      {20, 48000 * 12, "Bar 2 . 1 . 000"},
  };
  for (const Case& c : cases) {
    g_project.tempo_bpm = c.tempo;
    g_transport.position = c.frames;
    transport_draw_position();
    EXPECT_EQ(g_position_cache.valid, 1);
    EXPECT_STREQ(g_position_cache.bar_text, c.bar) << c.tempo;
    EXPECT_EQ(g_position_cache.tempo, c.tempo);
  }
}

// The middle bar of a seven-segment digit at x (rows y + 13..15).
uint32_t middle_segment(const TestCanvas& c, int32_t x, int32_t y) { return c.at(x + 6, y + 14) & 0xFFFFFF; }

TEST_F(TransportTest, TempoDigitsBlankTheirLeadingZeros) {
  constexpr uint32_t kLit = 0xFFB030, kUnlit = 0x2A2010;
  const int32_t y = b() - 68;
  const int32_t x = layout().position_left + 174;
  struct Case {
    int32_t tempo;
    uint32_t want[3];  // the middle segments: lit for 2..6, 8, 9; unlit for 0, 1, 7 and blanks
  };
  const Case cases[] = {
      {95, {kUnlit, kLit, kLit}},    // blank, 9, 5
      {120, {kUnlit, kLit, kUnlit}}, // 1, 2, 0
      {7, {kUnlit, kUnlit, kUnlit}}, // blank, blank, 7
      {248, {kLit, kLit, kLit}},
  };
  for (const Case& c : cases) {
    g_project.tempo_bpm = c.tempo;
    transport_draw_position();
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(middle_segment(*canvas, x + 21 * i, y), c.want[i]) << c.tempo << " " << i;
  }
  // A blank digit lights no segment at all: the top bar of the 95's hundreds.
  g_project.tempo_bpm = 95;
  transport_draw_position();
  EXPECT_EQ(px(x + 6, y + 1), kUnlit);
  EXPECT_EQ(px(x + 21 + 6, y + 1), kLit);
}

TEST_F(TransportTest, ChangingTheSignatureOrTempoRedrawsTheWholeDisplay) {
  g_transport.position = bar_frames(1);
  transport_refresh_position();
  ASSERT_EQ(g_position_cache.valid, 1);
  EXPECT_STREQ(g_position_cache.bar_text, "Bar 2 . 1 . 000");
  // The signature text is drawn only by the full drawing: paint over it and
  // see it come back.
  const int32_t sx = layout().position_left + 174, sy = b() - 35;
  fill_rect(sx, sy, sx + 80, sy + fh(), 0x000001);
  transport_refresh_position();  // nothing changed
  EXPECT_EQ(px(sx + 2, sy + fh() / 2), 0x000001u);
  g_project.beats_per_bar = 3;
  transport_refresh_position();
  EXPECT_EQ(g_position_cache.beats_per_bar, 3);
  EXPECT_STREQ(g_position_cache.bar_text, "Bar 2 . 2 . 000");
  EXPECT_NE(px(sx + 2, sy + fh() / 2), 0x000001u);

  g_project.tempo_bpm = 95;
  transport_refresh_position();
  EXPECT_EQ(g_position_cache.tempo, 95);
  EXPECT_EQ(middle_segment(*canvas, sx, b() - 68), 0x2A2010u);  // the hundreds went blank
}

TEST_F(TransportTest, RefreshPresentsOnlyWhatChanged) {
  attach_window();
  g_arrange.view_start = 1u << 30;  // the playhead is off the timeline
  g_transport.position = 48000 * 5;
  transport_draw_bar();
  transport_refresh_position();  // meters settle
  window->clear();
  transport_refresh_position();
  int32_t x0, y0, x1, y1;
  window->presented_box(&x0, &y0, &x1, &y1);
  EXPECT_LT(x1, x0) << "nothing changed, nothing presented";

  // One centisecond later: only the position box is presented.
  g_transport.position += 480;
  transport_refresh_position();
  window->presented_box(&x0, &y0, &x1, &y1);
  const TransportLayout& l = layout();
  ASSERT_GE(x1, x0);
  EXPECT_GE(x0, l.position_left);
  EXPECT_LE(x1, l.position_left + 259);
  EXPECT_GE(y0, b() - 72);
  EXPECT_LE(y1, b() - 5);
  EXPECT_EQ(g_position_cache.digits[5], 1);
}

TEST_F(TransportTest, TrackMetersRedrawOnlyChangesAndMidiLevelsFall) {
  const int32_t audio = arrtest::add_track(kTrackAudio);
  const int32_t midi = arrtest::add_track(kTrackMidi);
  attach_window();
  g_arrange.view_start = 1u << 30;
  transport_refresh_position();
  g_project.tracks[midi].level_meter = 100;
  g_project.tracks[audio].level_meter = 16000;
  window->clear();
  transport_refresh_position();
  EXPECT_EQ(g_project.tracks[midi].level_meter, 75);     // x 3 / 4
  EXPECT_EQ(g_project.tracks[audio].level_meter, 16000);  // the audio process owns it
  const int32_t h = g_arrange.track_height;
  const int32_t audio_y = arrange_row_top(audio), midi_y = arrange_row_top(midi);
  // Both meters were presented: the lit bars are in the window.
  EXPECT_NE(window->at(kMeterLeft + 2, audio_y + h - 7), trtest::MemoryWindow::kSentinel);
  EXPECT_NE(window->at(kMeterLeft + 2, midi_y + h - 7), trtest::MemoryWindow::kSentinel);
  EXPECT_EQ(track_meter_memory[audio], track_meter_state(audio, h));
  // An unchanged audio level is not presented again.
  window->clear();
  transport_refresh_position();
  EXPECT_EQ(window->at(kMeterLeft + 2, audio_y + h - 7), trtest::MemoryWindow::kSentinel);
}

TEST_F(TransportTest, AutomatedVolumeAndPanMoveTheFadersAndPresentOnlyThem) {
  g_live.grain = 1;  // the repainted background must match the header's grain
  const int32_t a = arrtest::add_track(kTrackAudio);
  const int32_t b = arrtest::add_track(kTrackInstrument);
  selected_track = b;  // its background is the selected one
  attach_window();
  g_arrange.view_start = 1u << 30;  // no playhead in view
  transport_bar_install();
  arrange_redraw_all();
  transport_refresh_position();  // meters settle
  TrackHeaderLayout la, lb;
  track_header_layout(a, &la);
  track_header_layout(b, &lb);

  struct Step {
    int32_t track;
    int32_t volume, pan;
    bool volume_moves;  // else the pan knob moves
  };
  const Step steps[] = {
      {a, 1000, 0, true},   // volume 800 -> 1000: x 120 -> 140
      {b, 800, -100, false},  // pan 0 -> -100: x 188 -> 166
      {a, 1000, 100, false},
      {b, 0, -100, true},
  };
  for (const Step& st : steps) {
    Track& tr = g_project.tracks[st.track];
    tr.volume = st.volume;
    tr.pan = st.pan;
    window->clear();
    transport_refresh_position();
    const TrackHeaderLayout& l = st.track == a ? la : lb;
    int32_t x0, y0, x1, y1;
    window->presented_box(&x0, &y0, &x1, &y1);
    const int32_t left = st.volume_moves ? kVolumeFaderLeft - 3 : kPanFaderLeft - 3;
    const int32_t right = st.volume_moves ? kVolumeFaderRight + 3 : kPanFaderRight + 3;
    EXPECT_EQ(x0, left) << st.track;
    EXPECT_EQ(x1, right) << st.track;
    EXPECT_EQ(y0, l.fader_y - 6) << st.track;
    EXPECT_EQ(y1, l.fader_y + 6) << st.track;
    const int32_t knob = st.volume_moves ? volume_knob_x(st.track) : pan_knob_x(st.track);
    EXPECT_EQ(window->at(knob, l.fader_y - 6) & 0xFFFFFFu, 0xE6E6E6u) << st.track;
    EXPECT_EQ(window->at(knob + 3, l.fader_y + 6) & 0xFFFFFFu, 0xE6E6E6u) << st.track;
    // The repaint leaves exactly what a whole header drawing gives.
    std::vector<uint32_t> after;
    for (int32_t y = l.y0; y <= l.bottom; ++y)
      for (int32_t x = 0; x < kTimelineLeft; ++x) after.push_back(canvas->at(x, y));
    track_header_draw(st.track);
    size_t i = 0, differ = 0;
    for (int32_t y = l.y0; y <= l.bottom; ++y)
      for (int32_t x = 0; x < kTimelineLeft; ++x) differ += after[i++] != canvas->at(x, y);
    EXPECT_EQ(differ, 0u) << st.track;
  }
  // Unchanged words present nothing.
  window->clear();
  transport_refresh_position();
  EXPECT_TRUE(window->untouched());
  instrument_slot_free(g_project.tracks[b].instrument_slot);  // the fixture frees no slot
  g_project.tracks[b].instrument_slot = nullptr;
}

TEST_F(TransportTest, FadersFollowOnlyWhereTheHeaderWasDrawnWithThem) {
  const int32_t a = arrtest::add_track(kTrackAudio);
  const int32_t b = arrtest::add_track(kTrackAudio);
  attach_window();
  g_arrange.view_start = 1u << 30;
  arrange_redraw_all();
  transport_refresh_position();
  // Rows moved since the headers were drawn (the full redraw comes later in
  // the pass): track b now stands where a was drawn, and is not painted.
  g_arrange.first_visible_track = 1;
  g_project.tracks[b].volume = 0;
  window->clear();
  transport_refresh_position();
  EXPECT_TRUE(window->untouched());
  // Rows too short for faders: none drawn, none followed.
  g_arrange.first_visible_track = 0;
  g_arrange.track_height = 30;
  arrange_redraw_all();
  EXPECT_EQ(track_fader_memory[a].fader_y, -1);
  g_project.tracks[a].volume = 1000;
  window->clear();
  transport_refresh_position();
  EXPECT_TRUE(window->untouched());
}

TEST_F(TransportTest, ZoomWithoutAFullRedrawMovesTheHKnob) {
  arrtest::add_track(kTrackAudio);
  attach_window();
  transport_bar_install();
  g_arrange.view_zoom = 512;
  arrange_redraw_all();
  const int32_t y = b() + (g_arrange_canvas.height - b()) / 2;
  const int32_t k512 = 101 - 82 * 9 / 18;
  EXPECT_EQ(window->at(k512, y) & 0xFFFFFFu, 0xE6E6E6u);
  // A zoom step (the G and H keys, Ctrl+wheel) asks for a lanes redraw.
  for (const auto& [in, zoom] : {std::pair{1, 256u}, {1, 128u}, {0, 256u}, {0, 512u}, {0, 1024u}}) {
    view_zoom_step(in);
    ASSERT_EQ(g_arrange.view_zoom, zoom);
    window->clear();
    arrange_redraw_service();
    int32_t log2 = 0;
    for (uint32_t z = zoom; z > 1; z >>= 1) ++log2;
    const int32_t k = 101 - 82 * log2 / 18;
    EXPECT_EQ(window->at(k, y) & 0xFFFFFFu, 0xE6E6E6u) << zoom;
    EXPECT_EQ(window->at(k + 6, y - 6) & 0xFFFFFFu, 0xE6E6E6u) << zoom;
    EXPECT_NE(window->at(k - 1, y) & 0xFFFFFFu, 0xE6E6E6u) << zoom;
    EXPECT_NE(window->at(k + 7, y) & 0xFFFFFFu, 0xE6E6E6u) << zoom;
    // Of the strip only the sliders are presented, not the status text.
    EXPECT_EQ(window->at(kTimelineLeft + 20, y), trtest::MemoryWindow::kSentinel) << zoom;
  }
  // A lanes redraw with the knobs where they were presents no strip pixel.
  window->clear();
  arrange_redraw_lanes();
  EXPECT_EQ(window->at(30, y), trtest::MemoryWindow::kSentinel);
}

// ---- status line ----

TEST_F(TransportTest, StatusWrapBreaksAtBlanksIntoAtMostThreeLines) {
  const char* text =
      "The quick brown fox jumps over the lazy dog while the sequencer keeps time and the meters fall";
  const int32_t room = graphics::text_length(&g_arrange_canvas.rp, "The quick brown fox jumps", 25);
  StatusLineSpan lines[kStatusLines];
  const int32_t n = status_text_wrap(text, room, lines);
  ASSERT_EQ(n, 3);
  int32_t next = 0;
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(lines[i].start, next) << i;
    EXPECT_LE(graphics::text_length(&g_arrange_canvas.rp, text + lines[i].start, lines[i].length), room);
    EXPECT_NE(text[lines[i].start], ' ');
    const char after = text[lines[i].start + lines[i].length];
    EXPECT_TRUE(after == ' ' || after == '\0') << "line " << i << " ends inside a word";
    next = lines[i].start + lines[i].length + 1;
  }
  EXPECT_EQ(std::string(text + lines[0].start, lines[0].length), "The quick brown fox jumps");

  // A word with no blank is cut character by character until it fits.
  const char* word = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz";
  const int32_t ten = graphics::text_length(&g_arrange_canvas.rp, word, 10);
  ASSERT_EQ(status_text_wrap(word, ten, lines), 3);
  EXPECT_EQ(lines[0].length, 10);
  EXPECT_EQ(lines[1].start, 10);

  // Short texts and single characters are one line; a too-narrow room
  // still shows one character per line.
  EXPECT_EQ(status_text_wrap("Loop off", 500, lines), 1);
  EXPECT_EQ(lines[0].length, 8);
  EXPECT_EQ(status_text_wrap("x", 0, lines), 1);
  EXPECT_EQ(status_text_wrap("abc", 0, lines), 3);
  EXPECT_EQ(lines[2].length, 1);
  EXPECT_EQ(status_text_wrap("", 500, lines), 0);
}

// Pixels of a rectangle that differ from `background`.
int32_t ink(const TestCanvas& c, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t background) {
  int32_t n = 0;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) n += (c.at(x, y) & 0xFFFFFF) != background;
  return n;
}

TEST_F(TransportTest, StatusShowsInTheMessageAreaFrom140PixelsElseInTheBottomStrip) {
  for (const auto& [width, area] : std::vector<std::pair<int32_t, bool>>{
           {1920, true}, {1458, true}, {1457, false}, {1000, false}}) {
    make_canvas(width, kH);
    attach_window();
    transport_draw_bar();
    bottom_strip_draw();
    status_set_display_hook(status_line_show);
    status_set_message("Metronome on");
    const TransportLayout& l = layout();
    const int32_t strip_ink = ink(*canvas, 244, b() + 1, w() - 1, g_arrange_canvas.height - 1, kBarBg);
    const int32_t dy = b() - 68;
    if (area) {
      EXPECT_EQ(l.message_right - l.message_left >= 140, true) << width;
      EXPECT_GT(ink(*canvas, l.message_left, dy, l.message_right, dy + fh(), kBox), 0) << width;
      EXPECT_EQ(strip_ink, 0) << width;
      // Presented: rows B-71..B-6 of the area.
      EXPECT_NE(window->at(l.message_left + 9, b() - 71), trtest::MemoryWindow::kSentinel);
      EXPECT_EQ(window->at(l.message_left + 9, b() - 72), trtest::MemoryWindow::kSentinel);
    } else {
      EXPECT_GT(strip_ink, 0) << width;
      EXPECT_NE(window->at(0, b()), trtest::MemoryWindow::kSentinel);
      EXPECT_NE(window->at(0, g_arrange_canvas.height - 1), trtest::MemoryWindow::kSentinel);
    }
  }
}

TEST_F(TransportTest, LongMessageWrapsOnThreeLinesInsideTheArea) {
  make_canvas(1600, kH);  // an area of 282 pixels: the text needs more than three lines
  std::string text;
  while (text.size() < 200) text += "word ";
  status_set_display_hook(status_line_show);
  status_set_message(text.c_str());
  EXPECT_EQ(std::strlen(status_message()), 159u);
  const TransportLayout& l = layout();
  const int32_t y = b() - 68, step = fh() + 3;
  for (int32_t line = 0; line < 3; ++line)
    EXPECT_GT(ink(*canvas, l.message_left + 8, y + line * step, l.message_right - 4, y + line * step + fh() - 1, kBox), 0)
        << line;
  // Text stays 12 pixels clear of the area's right edge (4 for the bold copy
  // and the glyphs' side bearings).
  EXPECT_EQ(ink(*canvas, l.message_right - 3, b() - 71, l.message_right, b() - 6, kBox), 0);
}

TEST_F(TransportTest, WithoutACanvasTheStatusIsOnlyKept) {
  canvas.reset();
  status_set_display_hook(status_line_show);
  status_set_message("stored");
  EXPECT_STREQ(status_message(), "stored");
  transport_draw_bar();
  transport_refresh_position();
  transport_engine_status_service();
  EXPECT_EQ(transport_master_meters_service(), 0);
}

TEST_F(TransportTest, BottomStripKnobsFollowZoomAndTrackHeight) {
  const int32_t y = b() + (g_arrange_canvas.height - b()) / 2;
  struct Case {
    uint32_t zoom;
    int32_t height;
    int32_t zoom_knob, height_knob;
  };
  const Case cases[] = {
      {1, 30, 101, 131},
      {512, 96, 101 - 82 * 9 / 18, 131 + 66 * 82 / 170},
      {0x40000, 200, 19, 213},
      {700, 31, 101 - 82 * 9 / 18, 131},  // floor of log2; 82 / 170 truncates
  };
  for (const Case& c : cases) {
    g_arrange.view_zoom = c.zoom;
    g_arrange.track_height = c.height;
    bottom_strip_draw();
    EXPECT_EQ(px(c.zoom_knob, y - 6), 0xE6E6E6u) << c.zoom;
    EXPECT_EQ(px(c.zoom_knob + 6, y + 6), 0xE6E6E6u) << c.zoom;
    EXPECT_NE(px(c.zoom_knob - 1, y - 6), 0xE6E6E6u) << c.zoom;
    EXPECT_EQ(px(c.height_knob, y), 0xE6E6E6u) << c.height;
    EXPECT_NE(px(c.height_knob + 7, y - 6), 0xE6E6E6u) << c.height;
  }
}

// ---- the bar at several widths ----

// Columns [a, b] that some shown element of the bar may paint.
std::vector<std::pair<int32_t, int32_t>> painted_columns(const TransportLayout& l, int32_t w) {
  std::vector<std::pair<int32_t, int32_t>> v = {
      {l.metronome_left, l.metronome_right}, {l.snap_left, l.snap_right},     {l.loop_left, l.loop_right},
      {l.rewind_left, l.rewind_right},       {l.play_left, l.play_right},     {l.record_left, l.record_right},
      {l.sync_left, l.sync_right},           {l.position_left - 1, l.position_right + 1}};
  if (l.message_right - l.message_left > 139) v.push_back({l.message_left - 1, l.message_right + 1});
  if (l.engine_right - 210 > l.position_right + 7) v.push_back({l.engine_right - 211, l.engine_right + 1});
  if (l.meters_left <= l.meters_right) v.push_back({w - 162 - 8, w - 1});  // segments, scale labels and "dB"
  return v;
}

TEST_F(TransportTest, TheBarPaintsOnlyInsideItsElementsAtEveryWidth) {
  for (int32_t width : {256, 640, 900, 1100, 1305, 1306, 1457, 1700, 1920, 2560}) {
    make_canvas(width, kH);
    g_transport.peak_left = g_transport.peak_right = 32767;
    status_set_message("A message for the message area");
    transport_draw_bar();
    const TransportLayout& l = layout();
    std::vector<bool> used(width, false);
    for (const auto& [a, c] : painted_columns(l, width))
      for (int32_t x = std::max(a, 0); x <= std::min(c, width - 1); ++x) used[x] = true;
    for (int32_t x = 0; x < width; ++x) {
      if (used[x]) continue;
      for (int32_t y = b() - 74; y < b(); ++y) ASSERT_EQ(px(x, y), kBarBg) << "width " << width << " at " << x << "," << y;
    }
    // The position box keeps its own pixels (no panel, meter or button over
    // it): its lowest row inside the frame is box colour end to end.
    for (int32_t x = std::max(l.position_left, 0); x <= std::min(l.position_right, width - 1); ++x)
      ASSERT_EQ(px(x, b() - 5), kBox) << "width " << width << " at " << x;
  }
}

TEST_F(TransportTest, ButtonsShowTheirState) {
  const TransportLayout& l = layout();
  const int32_t y = b() - 20;  // lower half of the faces, below the labels
  auto face = [&](int32_t left, int32_t right) { return px((left + right) / 2, y); };
  transport_draw_bar();
  const uint32_t off = face(l.metronome_left, l.metronome_right);
  EXPECT_EQ(face(l.snap_left, l.snap_right), off);
  EXPECT_EQ(face(l.play_left, l.play_right), off);
  g_transport.metronome = 1;
  snap_enabled = 1;
  g_transport.loop_on = 1;
  g_transport.playing = 1;
  sync_enabled = 1;
  transport_draw_bar();
  const uint32_t on = face(l.metronome_left, l.metronome_right);
  EXPECT_NE(on, off);
  EXPECT_EQ(face(l.snap_left, l.snap_right), on);
  EXPECT_EQ(face(l.loop_left, l.loop_right), on);
  const uint32_t playing = face(l.play_left, l.play_right);
  EXPECT_NE(playing, off);
  EXPECT_NE(playing, on);
  EXPECT_EQ(px((l.sync_left + l.sync_right) / 2, b() - 46), playing);
  // Play shows a square while playing: its centre column is filled from row
  // B-47 to B-31.
  const int32_t pc = (l.play_left + l.play_right) / 2;
  EXPECT_EQ(px(pc + 8, b() - 47), 0xE6E6E6u);
  // Recording armed but stopped, and recording while playing.
  g_transport.recording = 1;
  transport_draw_bar();
  const uint32_t rec_playing = face(l.record_left, l.record_right);
  EXPECT_NE(face(l.play_left, l.play_right), playing);  // not green while recording
  g_transport.playing = 0;
  transport_draw_bar();
  EXPECT_NE(face(l.record_left, l.record_right), rec_playing);
  EXPECT_EQ(px(pc + 8, b() - 47) == 0xE6E6E6u, false);  // a triangle again
  const int32_t rc = (l.record_left + l.record_right) / 2;
  EXPECT_EQ(px(rc, b() - 39), 0xE03030u);
  EXPECT_EQ(px(rc - 7, b() - 39), 0xE03030u);
  EXPECT_NE(px(rc - 7, b() - 46), 0xE03030u);  // the disc's corners are round
}

// ---- meters and engine panel ----

TEST_F(TransportTest, MasterMetersAndTheirScaleSitUnderTheSyncButton) {
  g_transport.peak_left = 32767;
  g_transport.peak_right = 0;
  transport_draw_bar();
  const int32_t y = b() - 58;  // the left channel's row
  EXPECT_NE(px(w() - 162 + 3 * 44, y + 3), px(w() - 162 + 3 * 44, y + 12 + 3));  // lit against dim
  for (int32_t d : {40, 30, 20, 10, 6, 0}) {
    const int32_t x = w() - 162 + (50 - d) * 134 / 50;
    EXPECT_EQ(px(x, b() - 36), 0x9AA0A8u) << d;
  }
  // Meters that fall after a stop keep the service asking for wake-ups.
  g_transport.peak_left = 0;
  EXPECT_EQ(transport_master_meters_service(), 1);
}

TEST_F(TransportTest, EnginePanelLampsAndColumns) {
  arrtest::clock_start(10000);
  const int32_t right = layout().engine_right;
  int32_t left = right - 210;
  auto lamp = [&](int32_t x, int32_t row) { return px(x + 3, row + (fh() - 7) / 2 + 3); };
  const int32_t audio_lamp = left + 8 + graphics::text_length(&g_arrange_canvas.rp, "AUDIO", 5) + 6;

  transport_draw_engine_status();
  EXPECT_EQ(px(left + 1, b() - 6), kBox);
  EXPECT_EQ(px(right - 1, b() - 6), kBox);
  EXPECT_EQ(px(left - 3, b() - 40), kBarBg);
  EXPECT_EQ(lamp(audio_lamp, b() - 68), 0x3CDC6Au);
  EXPECT_EQ(lamp(left + 197, b() - 53), 0x3A2020u);
  audio_engine_running = 0;
  g_transport.dropouts_watched = 3;
  transport_draw_engine_status();
  EXPECT_EQ(lamp(audio_lamp, b() - 68), 0xFF4030u);
  EXPECT_EQ(lamp(left + 197, b() - 53), 0xFF4030u);
  arrtest::clock_set_ms(11999);
  transport_draw_engine_status();
  EXPECT_EQ(lamp(left + 197, b() - 53), 0xFF4030u);
  arrtest::clock_set_ms(12000);
  transport_draw_engine_status();
  EXPECT_EQ(lamp(left + 197, b() - 53), 0x3A2020u);

  // The Midex driver runs: the panel widens to R - 430 with the MIDEX column.
  trtest::g_midex_running = 1;
  trtest::g_midex.synced = 1;
  trtest::g_midex.loop_present = 1;
  trtest::g_midex.late = 2;
  left = right - 430;
  transport_draw_engine_status();
  EXPECT_EQ(px(left + 1, b() - 6), kBox);
  EXPECT_EQ(px(left + 214, b() - 40), 0x1E3448u);
  EXPECT_EQ(lamp(right - 13, b() - 38), 0xFF4030u);  // late changed
  const int32_t midex_lamp = left + 228 + graphics::text_length(&g_arrange_canvas.rp, "MIDEX", 5) + 6;
  EXPECT_EQ(lamp(midex_lamp, b() - 68), 0x3CDC6Au);
  trtest::g_midex.synced = 0;
  transport_draw_engine_status();
  EXPECT_EQ(lamp(midex_lamp, b() - 68), 0xF0A030u);
}

TEST_F(TransportTest, EnginePanelMemoryFiguresOnceASecond) {
  arrtest::clock_start(5000);
  AudioSample* s = arrtest::make_sound(1000, 2, [](int32_t) { return 0; });
  g_project.sound_table[0] = s;
  transport_draw_engine_status();
  const uint32_t want = 2 * (1000 * 2 + 2 * s->overview_count);
  EXPECT_EQ(g_engine_panel.sound_bytes, want);
  EXPECT_GT(g_engine_panel.free_bytes, 0u);
  // Within the second nothing is counted again; after it, a table without
  // sound data leaves the figure as it was.
  g_project.sound_table[0] = nullptr;
  AudioSample* bigger = arrtest::make_sound(4000, 1, [](int32_t) { return 0; });
  g_project.sound_table[1] = bigger;
  arrtest::clock_set_ms(5999);
  transport_draw_engine_status();
  EXPECT_EQ(g_engine_panel.sound_bytes, want);
  arrtest::clock_set_ms(6000);
  transport_draw_engine_status();
  EXPECT_EQ(g_engine_panel.sound_bytes, 2u * (4000 + 2 * bigger->overview_count));
  g_project.sound_table[1] = nullptr;
  arrtest::clock_set_ms(7000);
  transport_draw_engine_status();
  EXPECT_EQ(g_engine_panel.sound_bytes, 2u * (4000 + 2 * bigger->overview_count));
  audio_sample_free(s);
  audio_sample_free(bigger);
}

// ---- hooks ----

TEST_F(TransportTest, InstallPointsTheHooksHere) {
  subsystem_hooks_reset();
  ui_calls_reset();
  transport_bar_install();
  EXPECT_EQ(g_hooks.transport_toggle_play, &transport_toggle_play);
  EXPECT_EQ(g_hooks.transport_refresh_position, &transport_display_refresh);
  EXPECT_EQ(g_hooks.engine_status_service, &transport_engine_status_service);
  EXPECT_EQ(g_hooks.master_meters_service, &transport_master_meters_service);
  EXPECT_EQ(g_hooks.sync_poll_events, &sync_poll_events);
  EXPECT_EQ(g_arrange_calls.transport_draw_bar, &transport_draw_bar);
  EXPECT_EQ(g_arrange_calls.bottom_strip_draw, &bottom_strip_draw);
  EXPECT_EQ(g_arrange_calls.bottom_strip_sliders_refresh, &bottom_strip_sliders_refresh);

  g_project.tempo_bpm = 133;
  g_ui.tempo_display_refresh();
  EXPECT_EQ(g_position_cache.tempo, 133);

  screen::StringSpec spec;
  spec.id = 4;
  spec.width = 60;
  spec.height = 18;
  spec.max_chars = 8;
  spec.integer = true;
  screen::Gadget* field = screen::new_string_gadget(spec);
  ASSERT_NE(field, nullptr);
  arrange_attach(nullptr, 0, nullptr, nullptr, field);
  g_project.sync_offset_ms = -250;
  g_ui.sync_offset_refresh();
  EXPECT_EQ(screen::integer_value(field), -250);
  arrange_attach(nullptr, 0, nullptr, nullptr, nullptr);
  screen::dispose_gadget(field);
}

TEST_F(TransportTest, DisplayRefreshRedrawsTheBarWhenStoppedOrWhenThePlayStateChanged) {
  attach_window();
  g_arrange.view_start = 1u << 30;
  transport_draw_bar();
  transport_display_refresh(0);
  window->clear();
  transport_display_refresh(0);  // playing state as drawn: only the refresh
  EXPECT_EQ(window->at(5, b() - 40), trtest::MemoryWindow::kSentinel);
  g_transport.playing = 1;  // the engine took the play command after the bar was drawn
  transport_display_refresh(0);
  EXPECT_NE(window->at(5, b() - 40), trtest::MemoryWindow::kSentinel);
  window->clear();
  transport_display_refresh(1);
  EXPECT_NE(window->at(5, b() - 40), trtest::MemoryWindow::kSentinel);
}

TEST(SyncHoldoff, WrappingWindowOfTwentyTicks) {
  const uint32_t now = 0xFFFFFFF0u;
  struct Case {
    uint32_t until;
    bool active;
  };
  const Case cases[] = {
      {now, false},        // reached
      {now + 1, true},     {now + 20, true},
      {now + 21, false},   // further ahead than any hold-off is ever set
      {now + 16, true},    // across the 32-bit wrap (until = 0)
      {now - 1, false},    // past
      {now - 0x7FFFFFFF, false},
  };
  for (const Case& c : cases) {
    sync_holdoff_until = c.until;
    EXPECT_EQ(sync_holdoff_active(now), c.active) << c.until;
  }
  sync_holdoff_start();
  EXPECT_TRUE(sync_holdoff_active(dos_ticks_now()));
}

}  // namespace
