// Pixels of the arrange rendering on a memory canvas: the ruler, the bar
// grid, track headers with their controls and meters, audio and MIDI clips
// with waveforms, notes and takes, the simplified drawing modes and the
// master meters.
#include <gtest/gtest.h>

#include <vector>

#include "core/transport.h"
#include "midi/midi_process.h"
#include "midi/track_engine_ops.h"
#include "platform/camd/camd.h"
#include "project/track_ops.h"
#include "ui/arrange.h"
#include "ui/arrange_test_fixture.h"
#include "ui/theme.h"

namespace {

using arrtest::ArrangeCanvasTest;

// Pixels within 48 of the colour in every channel (text is anti-aliased).
int32_t count_near(const TestCanvas& c, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb) {
  constexpr int32_t kTolerance = 48;
  int32_t n = 0;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) {
      const uint32_t p = c.at(x, y);
      bool near = true;
      for (int s = 0; s <= 16; s += 8) {
        const int32_t d = static_cast<int32_t>((p >> s) & 0xFF) - static_cast<int32_t>((rgb >> s) & 0xFF);
        near = near && d <= kTolerance && d >= -kTolerance;
      }
      n += near;
    }
  return n;
}

// Counts the pixels of one colour in a rectangle (inclusive).
int32_t count_colour(const TestCanvas& c, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb) {
  int32_t n = 0;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) n += (c.at(x, y) & 0xFFFFFFu) == rgb;
  return n;
}

class ArrangeRender : public ArrangeCanvasTest {
 protected:
  // 4/4 at 120 BPM: a bar is 96000 frames, 100 pixels at zoom 960.
  static constexpr uint32_t kZoomBar100 = 960;
  int32_t row_top(int32_t t) const { return arrange_row_top(t); }
};

TEST_F(ArrangeRender, RulerBarsBeatsAndTimeMarks) {
  g_arrange.view_zoom = kZoomBar100;
  ruler_draw();
  const int32_t f = fh(), rt = g_arrange.rows_top;
  EXPECT_EQ(px(230, rt - 3), 0x2C2F35u);  // over the headers
  EXPECT_EQ(px(0, rt - 1), 0x202226u);    // the line under the ruler, full width
  EXPECT_EQ(px(500, f + 2), 0x202226u);   // between the bar row and the time row
  EXPECT_EQ(px(300, f + 2 + 2), 0x31353Cu);
  // Bar ticks every 100 pixels with their numbers to the right.
  for (const int32_t x : {236, 336, 436, 936}) EXPECT_EQ(px(x, 0), 0xE6E6E6u) << x;
  EXPECT_EQ(px(337, 0), 0x31353Cu);
  EXPECT_GT(count_near(*canvas, 339, 1, 360, f, 0xE6E6E6), 0);  // "2"
  // Beat ticks (25 pixels a beat) only in the lower rows of the bar row.
  EXPECT_EQ(px(261, f - 2), 0x9AA0A8u);
  EXPECT_EQ(px(286, f + 1), 0x9AA0A8u);
  EXPECT_EQ(px(261, f - 3), 0x31353Cu);
  // Time marks: 2 s steps (100 pixels) from the middle of the time row.
  const int32_t tick_top = (f + 3) + ((rt - 1) - (f + 3)) / 2;
  EXPECT_EQ(px(336, tick_top), 0x9AA0A8u);
  EXPECT_EQ(px(336, tick_top - 1), 0x31353Cu);
  EXPECT_EQ(px(336, rt - 1), 0x9AA0A8u);  // over the line
}

TEST_F(ArrangeRender, RulerStepsAndGridForNarrowBars) {
  arrtest::add_track(kTrackAudio);
  g_arrange.view_zoom = 96000 / 5;  // a bar of 5 pixels
  ruler_draw();
  audio_lane_draw(0);
  // Numbers every 16 bars (80 pixels), no bar lines in the lane.
  EXPECT_EQ(px(236, 0), 0xE6E6E6u);
  EXPECT_EQ(px(241, 0), 0x31353Cu);
  EXPECT_EQ(px(236 + 40, 0), 0x31353Cu);
  EXPECT_EQ(px(236 + 80, 0), 0xE6E6E6u);
  EXPECT_EQ(count_colour(*canvas, 236, row_top(0), kW - 1, row_top(0) + 90, 0x3A3E46), 0);
  // Bars of 6 pixels: lines every 8 bars (48 pixels).
  g_arrange.view_zoom = 16000;
  audio_lane_draw(0);
  const int32_t y = row_top(0) + 50;
  EXPECT_EQ(px(236, y), 0x3A3E46u);
  EXPECT_EQ(px(236 + 48, y), 0x3A3E46u);
  EXPECT_EQ(px(236 + 6, y), 0x26282Du);
}

TEST_F(ArrangeRender, RulerLoopRegion) {
  g_arrange.view_zoom = 100;
  g_arrange.view_start = 10000;
  g_transport.loop_start = 5000;  // before the view
  g_transport.loop_end = 40000;   // x 536
  g_transport.loop_on = 1;
  ruler_draw();
  const int32_t y = fh();
  EXPECT_EQ(px(236, y), 0x7CFC9Au);
  EXPECT_EQ(px(400, y), 0x2E6B4Au);
  EXPECT_EQ(px(536, y), 0x7CFC9Au);
  EXPECT_EQ(px(537, y), 0x31353Cu);
  g_transport.loop_on = 0;
  ruler_draw();
  EXPECT_EQ(px(400, y), 0x3A3E46u);
  EXPECT_EQ(px(536, y), 0x9AA0A8u);
  g_transport.loop_end = g_transport.loop_start;  // no loop
  ruler_draw();
  EXPECT_EQ(px(400, y), 0x31353Cu);
}

TEST_F(ArrangeRender, AudioHeaderControls) {
  g_arrange.track_height = 96;
  const int32_t t = arrtest::add_track(kTrackAudio);
  Track& tr = g_project.tracks[t];
  tr.colour = 0x123456;
  tr.mute = 1;
  tr.pan = 100;
  tr.inserts[0].type = 1;
  tr.inserts[0].active = 1;
  tr.inserts[1].type = 2;
  tr.inserts[1].active = 0;
  selected_track = t;
  track_header_draw(t);
  TrackHeaderLayout l;
  track_header_layout(t, &l);
  const int32_t f = fh();
  EXPECT_EQ(l.row1_y, l.y0 + 4);
  EXPECT_EQ(l.fader_y, l.y0 + f + 16);
  EXPECT_EQ(l.button_a_x, 138);
  EXPECT_EQ(l.button_r_x, -1);
  EXPECT_EQ(px(0, l.y0 + 20), 0x123456u);  // the stripe
  EXPECT_EQ(px(5, l.y0 + 20), 0x123456u);
  EXPECT_EQ(px(233, l.y0 + 30), 0x363A42u);  // selected background
  EXPECT_EQ(px(100, l.bottom), 0x202226u);
  EXPECT_EQ(px(100, l.y0), colour_shade(0x363A42, 14));
  EXPECT_EQ(px(100, l.bottom - 1), colour_shade(0x363A42, -22));
  // Buttons: A off, M on, S off (their top-left pixel is clear of the label).
  EXPECT_EQ(px(138, l.row1_y), 0x454A53u);
  EXPECT_EQ(px(164, l.row1_y), 0xE0A030u);
  EXPECT_EQ(px(190 + 21, l.row1_y + f + 2), 0x454A53u);
  EXPECT_EQ(px(190 + 22, l.row1_y), 0x363A42u);
  // Faders: volume 800 puts the knob on the unity mark; pan right.
  EXPECT_EQ(px(120, l.fader_y), 0xE6E6E6u);
  EXPECT_EQ(px(60, l.fader_y), 0x123456u);
  EXPECT_EQ(px(130, l.fader_y), 0x15171Au);
  EXPECT_EQ(px(210, l.fader_y + 6), 0xE6E6E6u);
  EXPECT_EQ(px(188, l.fader_y - 4), 0x9AA0A8u);
  // Slots: active, inactive, empty (outlined only).
  EXPECT_EQ(px(14, l.row2_y + 2), 0x2E6B4Au);
  EXPECT_EQ(px(80, l.row2_y + 2), 0x3A3E46u);
  EXPECT_EQ(px(146, l.row2_y + 2), 0x363A42u);
  EXPECT_EQ(px(144, l.row2_y), 0x4A4F59u);
  EXPECT_GT(count_near(*canvas, 144, l.row2_y + 1, 205, l.row2_y + f + 1, 0x6A707A), 0);  // "-"
  // The meter: empty, then full scale in the over colour.
  EXPECT_EQ(px(223, l.bottom - 6), 0x15171Au);
  tr.level_meter = 32767;
  track_meter_draw(t);
  EXPECT_EQ(px(223, l.bottom - 6), 0xFF4040u);
  EXPECT_EQ(px(223, l.y0 + 5), 0x15171Au);  // the bar is h - 11 high
  EXPECT_EQ(px(223, l.y0 + 6), 0xFF4040u);
  EXPECT_EQ(px(220, l.y0 + 50), 0x15171Au);
  EXPECT_EQ(track_meter_memory[t], ((96 - 11) << 1 | 1) + 1);
  tr.level_meter = 16000;
  track_meter_draw(t);
  EXPECT_EQ(px(223, l.bottom - 6), 0x3DDC84u);
  EXPECT_EQ(track_meter_memory[t], (((96 - 11) * 16000 / 32767) << 1) + 1);
}

TEST_F(ArrangeRender, AudioHeaderShowsTheSoundTempoAndShortensTheName) {
  const int32_t t = arrtest::add_track(kTrackAudio);
  std::snprintf(g_project.tracks[t].name, sizeof g_project.tracks[t].name, "A very long track name indeed");
  AudioSample* s = arrtest::make_sound(1000, 1, [](int32_t) { return 0; });
  s->tempo = 1205;  // 120.5 BPM
  arrtest::add_audio_clip(t, s, 0, 1000);
  track_header_draw(t);
  const int32_t y0 = row_top(t), f = fh();
  // The tempo text ends at x 132 on row 1.
  EXPECT_GT(count_near(*canvas, 90, y0 + 4, 132, y0 + 4 + f, 0xE5A93A), 0);
  EXPECT_EQ(count_near(*canvas, 133, y0 + 4, 137, y0 + 4 + f, 0xE5A93A), 0);
}

TEST_F(ArrangeRender, MidiHeaderPortProgramChannelAndToggles) {
  g_arrange.track_height = 120;
  const int32_t t = arrtest::add_track(kTrackMidi, 3);
  Track& tr = g_project.tracks[t];
  std::snprintf(tr.midi_port, sizeof tr.midi_port, "no.such.port");
  tr.record_arm = 1;
  tr.solo = 1;
  tr.lane_shown = 0;
  tr.transpose = -12;
  tr.midi_effects.w[kMfxChordsOn] = 1;
  tr.midi_effects.w[kMfxScaleOn] = 0;
  g_live.allow_pc = 1;
  tr.program = 5;
  track_header_draw(t);
  TrackHeaderLayout l;
  track_header_layout(t, &l);
  const int32_t f = fh();
  EXPECT_EQ(l.button_a_x, 112);
  EXPECT_EQ(px(112, l.row1_y), 0x454A53u);
  EXPECT_EQ(px(138, l.row1_y), 0xE03030u);
  EXPECT_EQ(px(190, l.row1_y), 0x40B0FFu);
  // Stripe dots of 2 x 2 pixels every 4 rows.
  EXPECT_EQ(px(2, l.y0 + 2), 0x2C2F35u);
  EXPECT_EQ(px(3, l.y0 + 3), 0x2C2F35u);
  EXPECT_EQ(px(2, l.y0 + 4), tr.colour & 0xFFFFFF);
  // An unknown port in red, in the narrower box beside the program box.
  EXPECT_GT(count_near(*canvas, 12, l.row2_y, 97, l.row2_y + f + 2, 0xFF4040), 0);
  EXPECT_EQ(px(97, l.row2_y), 0x454A53u);
  EXPECT_EQ(px(101, l.row2_y), 0x2E6B4Au);  // a program is set
  EXPECT_EQ(px(153, l.row2_y), 0x454A53u);
  // Row 3: Scl off, Chd on, Gmk off, the transpose value in amber.
  EXPECT_EQ(px(12, l.row3_y), 0x454A53u);
  EXPECT_EQ(px(56, l.row3_y), 0x2E6B4Au);
  EXPECT_EQ(px(146, l.row3_y), 0x454A53u);
  EXPECT_GT(count_near(*canvas, 164, l.row3_y, 194, l.row3_y + f + 2, 0xE0A030), 0);
}

// The known ports are the bus's clusters as the MIDI engine lists them, and
// a cluster exists only while some link names it.
TEST_F(ArrangeRender, MidiPortIsKnownWhileALinkNamesItsCluster) {
  constexpr const char* kPort = "ui.test.port";  // not a name the default port pick takes
  camd::open_library();
  camd::MidiNode* node = camd::create_midi("ui ports", -1, 16);
  ASSERT_NE(node, nullptr);
  ASSERT_TRUE(midi_engine_start());
  g_arrange.track_height = 120;
  const int32_t t = arrtest::add_track(kTrackMidi, 3);
  Track& tr = g_project.tracks[t];
  std::snprintf(tr.midi_port, sizeof tr.midi_port, "%s", kPort);
  TrackHeaderLayout l;
  track_header_layout(t, &l);
  const int32_t f = fh();
  // The port list read again, then the header drawn: pixels of the port name
  // in red (unknown) and in the text colour (known).
  auto port_text = [&](uint32_t rgb) {
    midi_default_out_port_pick();
    track_header_draw(t);
    return count_near(*canvas, 17, l.row2_y, 147, l.row2_y + f + 2, rgb);
  };
  EXPECT_GT(port_text(0xFF4040), 0);
  camd::MidiLink* link = camd::add_midi_link(node, camd::LinkType::sender, kPort, "ui tx");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(port_text(0xFF4040), 0);
  EXPECT_GT(port_text(0xE6E6E6), 0);
  camd::remove_midi_link(link);
  EXPECT_GT(port_text(0xFF4040), 0);
  midi_engine_quit();
  camd::delete_midi(node);
  camd::close_library();
  midi_default_out_port_pick();  // no engine: an empty list for the tests after
}

TEST_F(ArrangeRender, ShortRowsLeaveOutTheLowerControls) {
  g_arrange.track_height = 30;
  const int32_t t = arrtest::add_track(kTrackMidi);
  track_header_draw(t);
  const int32_t y0 = row_top(t);
  // No faders, no rows 2 and 3: only the background below row 1.
  EXPECT_EQ(count_colour(*canvas, 44, y0, 210, y0 + 29, 0x15171A), 0);
  EXPECT_EQ(count_colour(*canvas, 0, y0 + 30, kW - 1, y0 + 40, 0x454A53), 0);
}

TEST_F(ArrangeRender, AudioClipFromThePictureAndDrawnDirectly) {
  g_arrange.track_height = 96;
  const int32_t t = arrtest::add_track(kTrackAudio);
  g_project.tracks[t].colour = 0xF0F0F0;
  AudioSample* s = arrtest::make_sound(96000, 1, [](int32_t) { return 16384; }, "loud.wav");
  const int32_t c = arrtest::add_audio_clip(t, s, 10000, 96000);
  (void)c;
  g_arrange.view_zoom = 100;
  audio_lane_draw(t);
  const int32_t y0 = row_top(t), h = 96;
  const uint32_t line = 0xF0F0F0, body = ((0xF0F0F0 >> 2) & 0x3F3F3F) + 0x101010;
  const int32_t x0 = 236 + 100, x1 = 236 + 1060;  // start and end pixel
  EXPECT_EQ(px(x0, y0 + 30), line);  // the left edge, two pixels
  EXPECT_EQ(px(x0 + 1, y0 + 30), line);
  EXPECT_EQ(px(x0 + 5, y0 + 2), line);  // the top row
  // Half scale: the peak reaches half of `half` above the centre.
  const int32_t centre = y0 + h / 2, half = (h - 8) / 2;
  EXPECT_EQ(px(500, centre - half / 2), line);
  EXPECT_EQ(px(500, centre - half / 2 - 1), body);
  EXPECT_EQ(px(500, y0 + h - 3), body);
  EXPECT_EQ(px(500, y0 + h - 2), 0x26282Du);
  EXPECT_EQ(px(500, y0 + h - 1), 0x202226u);
  EXPECT_EQ(px(x0 - 1, y0 + 30), 0x26282Du);
  EXPECT_GT(count_near(*canvas, x0 + 4, y0 + 4, x0 + 80, y0 + 4 + fh(), 0xE6E6E6), 0);  // the name
  EXPECT_GT(x1, kW - 1);
  EXPECT_NE(waveform_cache_budget_used(), 0u);  // served by a picture
  // Selected: two white outlines.
  g_project.clip_table[c].selected = 1;
  audio_lane_draw(t);
  EXPECT_EQ(px(x0, y0 + 2), 0xFFFFFFu);
  EXPECT_EQ(px(x0 + 1, y0 + 3), 0xFFFFFFu);
  EXPECT_EQ(px(x0 + 2, y0 + 4), body);
  EXPECT_EQ(px(kW - 1, y0 + 2), 0xFFFFFFu);  // the clip runs past the canvas
}

TEST_F(ArrangeRender, DirectWaveformMatchesThePicture) {
  const int32_t t = arrtest::add_track(kTrackAudio);
  AudioSample* s = arrtest::make_sound(400000, 2, [](int32_t f) { return (f % 9000) * 7 - 30000; });
  arrtest::add_audio_clip(t, s, 3000, 390000, 5000);
  g_arrange.view_zoom = 97;  // 4021 columns: the picture serves it
  g_arrange.view_start = 97 * 40 + 13;
  audio_lane_draw(t);
  const std::vector<uint32_t> picture(canvas->bm->pixels, canvas->bm->pixels + kW * kH);
  // Refuse every picture: the waveform is then drawn column by column.
  exec::alloc_fail_after(0);
  waveform_cache_free_all();
  canvas->clear();
  audio_lane_draw(t);
  exec::alloc_fail_after(-1);
  int32_t diffs = 0;
  for (int32_t i = 0; i < kW * kH; ++i) diffs += picture[i] != canvas->bm->pixels[i];
  EXPECT_EQ(diffs, 0);
}

TEST_F(ArrangeRender, SimplifiedModes) {
  const int32_t a = arrtest::add_track(kTrackAudio);
  const int32_t m = arrtest::add_track(kTrackMidi);
  g_project.tracks[a].colour = 0x4F8DF5;
  g_project.tracks[m].colour = 0xE04848;
  AudioSample* s = arrtest::make_sound(48000, 1, [](int32_t) { return 30000; });
  arrtest::add_audio_clip(a, s, 0, 48000);
  const int32_t mc = arrtest::add_midi_clip(m, 0, 48000);
  midi_clip_data_add_note(g_project.clip_table[mc].midi_data, 0, 960, 64, 100);
  g_arrange.view_zoom = 100;  // clips x 236..716
  const int32_t ya = row_top(a), yb = row_top(m), h = g_arrange.track_height;

  g_arrange.fast_draw_mode = 3;  // empty tracks: backgrounds only
  audio_lane_draw(a);
  audio_lane_draw(m);
  EXPECT_EQ(count_colour(*canvas, 236, ya, kW - 1, ya + h - 2, 0x26282D), (kW - 236) * (h - 1));
  EXPECT_EQ(count_colour(*canvas, 236, yb, kW - 1, yb + h - 2, 0x26282D), (kW - 236) * (h - 1));

  g_arrange.fast_draw_mode = 2;  // block outlines in the track colour
  audio_lane_draw(a);
  audio_lane_draw(m);
  EXPECT_EQ(px(236, ya + 2), 0x4F8DF5u);
  EXPECT_EQ(px(716, ya + h - 3), 0x4F8DF5u);
  EXPECT_EQ(px(400, ya + 30), 0x26282Du);  // hollow
  EXPECT_EQ(px(236, yb + 2), 0xE04848u);
  EXPECT_EQ(px(400, yb + 30), 0x26282Du);

  g_arrange.fast_draw_mode = 1;  // solid blocks: no waveform, no notes
  audio_lane_draw(m);
  const uint32_t mbody = ((0xE04848 >> 2) & 0x3F3F3F) + 0x101010;
  EXPECT_EQ(count_colour(*canvas, 240, yb + fh() + 4, 700, yb + h - 5, 0xE04848), 0);
  EXPECT_EQ(px(400, yb + 30), mbody);
  EXPECT_EQ(drag_simplification, 0);  // restored
  g_arrange.fast_draw_mode = 0;
  audio_lane_draw(m);
  EXPECT_GT(count_colour(*canvas, 240, yb + fh() + 4, 700, yb + h - 5, 0xE04848), 0);
}

TEST_F(ArrangeRender, MidiNotesOfOnePitchSitInTheMiddleOfTheWindow) {
  g_arrange.track_height = 96;
  const int32_t t = arrtest::add_track(kTrackMidi);
  g_project.tracks[t].colour = 0xF2D24A;
  const int32_t c = arrtest::add_midi_clip(t, 0, 96000);
  MidiClipData* d = g_project.clip_table[c].midi_data;
  midi_clip_data_add_note(d, 480, 480, 60, 100);   // beat 2: frames 24000..48000
  midi_clip_data_add_note(d, 1440, 480, 60, 100);  // beat 4
  g_arrange.view_zoom = 100;
  audio_lane_draw(t);
  const int32_t y0 = row_top(t), f = fh();
  const int32_t top = y0, bottom = y0 + 94;  // the lane passed to the MIDI drawing
  const int32_t na = top + f + 4, nb = bottom - 3, nh = nb - na;
  const int32_t y = nb - 6 * nh / 12;  // pitch 60 in the window 54..66
  EXPECT_EQ(px(236 + 240, y), 0xF2D24Au);
  EXPECT_EQ(px(236 + 240, y + 1), 0xF2D24Au);  // two pixels: the area is taller than 40
  EXPECT_EQ(px(236 + 480, y), 0xF2D24Au);      // the note's end pixel
  EXPECT_NE(px(236 + 239, y), 0xF2D24Au);
  EXPECT_NE(px(236 + 500, y), 0xF2D24Au);
  EXPECT_EQ(px(236 + 720, y), 0xF2D24Au);
  // The title is the track name.
  EXPECT_GT(count_near(*canvas, 240, top + 4, 400, top + 4 + f, 0xE6E6E6), 0);
  // Scrolled so that the clip starts before the view: no left edge, notes cut.
  g_arrange.view_start = 30000;
  audio_lane_draw(t);
  const uint32_t body = ((0xF2D24A >> 2) & 0x3F3F3F) + 0x101010;
  EXPECT_EQ(px(236, top + 40), body);
  EXPECT_EQ(px(237, top + 40), body);
  EXPECT_EQ(px(236, y), 0xF2D24Au);  // the first note's rest from the view's left
}

TEST_F(ArrangeRender, TakesSplitTheLaneAndTheInactiveTakeIsGrey) {
  g_arrange.track_height = 96;
  const int32_t t = arrtest::add_track(kTrackMidi);
  g_project.tracks[t].colour = 0x4F8DF5;
  const int32_t a = arrtest::add_midi_clip(t, 0, 48000);
  const int32_t b = arrtest::add_midi_clip(t, 0, 48000);
  for (const int32_t i : {a, b}) g_project.clip_table[i].take_group = 7;
  g_project.clip_table[a].take_number = 2;
  g_project.clip_table[a].active_take = 1;
  g_project.clip_table[b].take_number = 1;
  g_arrange.view_zoom = 100;
  audio_lane_draw(t);
  const int32_t top = row_top(t), bottom = top + 94, sub = (bottom - top) / 2;
  const uint32_t body = ((0x4F8DF5 >> 2) & 0x3F3F3F) + 0x101010;
  // Take 1 (clip b) in the upper half, inactive; take 2 below, active.
  EXPECT_EQ(px(300, top + 2), 0x8A8F98u);
  EXPECT_EQ(px(300, top + 10), 0x262729u);
  EXPECT_EQ(px(300, top + sub + 2), 0x4F8DF5u);
  EXPECT_EQ(px(300, top + sub + 20), body);
  EXPECT_GT(count_near(*canvas, 240, top + 4, 500, top + 4 + fh(), 0xE6E6E6), 0);  // "Take 1"
  // A group with one clip uses the whole lane.
  g_project.clip_table[b].take_group = 3;
  audio_lane_draw(t);
  EXPECT_EQ(px(300, top + 2), 0x4F8DF5u);
  EXPECT_EQ(px(300, top + sub + 2), body);
}

TEST_F(ArrangeRender, LightThemeClipColours) {
  g_live.theme = kThemeLight;
  const int32_t t = arrtest::add_track(kTrackMidi);
  g_project.tracks[t].colour = 0x4F8DF5;
  const int32_t c = arrtest::add_midi_clip(t, 0, 48000);
  g_arrange.view_zoom = 100;
  audio_lane_draw(t);
  const int32_t top = row_top(t);
  EXPECT_EQ(px(300, top + 2), ((0x4F8DF5 >> 2) & 0x3F3F3F) + 0x101010);  // line: the dark colour
  EXPECT_EQ(px(300, top + 30), ((0x4F8DF5 >> 1) & 0x7F7F7F) + 0x7F7F7Fu);
  g_project.clip_table[c].selected = 1;
  audio_lane_draw(t);
  EXPECT_EQ(px(300, top + 2), 0x000000u);  // the outlines in black
  EXPECT_EQ(px(300, top + 3), 0x000000u);
  g_live.theme = 0;
}

TEST_F(ArrangeRender, GrainCoversTheLanes) {
  g_live.grain = 1;
  const int32_t t = arrtest::add_track(kTrackAudio);
  audio_lane_draw(t);
  const int32_t top = row_top(t);
  const int32_t plain = count_colour(*canvas, 236, top, kW - 1, top + 90, 0x26282D);
  EXPECT_LT(plain, (kW - 236) * 91 * 9 / 10);
}

TEST_F(ArrangeRender, GrainedFillGivesTheFillAndGrainPixels) {
  constexpr int32_t kWide = 2300, kTall = 300;  // wider than two tile rows
  make_canvas(kWide, kTall);
  g_live.grain = 1;
  struct Area {
    int32_t clip_left, clip_right, x0, y0, x1, y1;
  };
  const Area areas[] = {{0, kWide - 1, 5, 17, kWide - 3, 290}, {300, 777, 5, 17, 990, 130}, {0, kWide - 1, 1000, 0, 1030, 5}};
  for (const int32_t theme : {0, 3})
    for (const uint32_t colour : {0x26282Du, 0x2C2F35u, 0x202226u})
      for (const Area& a : areas) {
        g_live.theme = theme;
        drawing_clip_set(a.clip_left, a.clip_right);
        canvas->clear();
        fill_rect(a.x0, a.y0, a.x1, a.y1, colour);
        grain_overlay(a.x0, a.y0, a.x1, a.y1);
        const std::vector<uint32_t> want(canvas->bm->pixels, canvas->bm->pixels + kWide * kTall);
        canvas->clear();
        grained_fill(a.x0, a.y0, a.x1, a.y1, colour);
        int32_t diffs = 0;
        for (int32_t i = 0; i < kWide * kTall; ++i) diffs += want[i] != canvas->bm->pixels[i];
        EXPECT_EQ(diffs, 0) << theme << " " << std::hex << colour << std::dec << " " << a.x0;
        drawing_clip_reset();
      }
  g_live.theme = 0;
  grained_tiles_free();
}

class MasterMeters : public ArrangeCanvasTest {
 protected:
  void SetUp() override {
    ArrangeCanvasTest::SetUp();
    arrtest::clock_start(50000);
  }
  int32_t y() const { return kH - g_arrange.bottom_strip_height - 58; }
  uint32_t segment(int32_t channel, int32_t i) const { return px(kW - 162 + 3 * i, y() + 1 + 12 * channel); }
  int32_t lit(int32_t channel) const {
    int32_t n = 0;
    for (int32_t i = 0; i < kMasterSegments; ++i) {
      const uint32_t c = segment(channel, i);
      n += c == 0x3FD27A || c == 0xE5C53A || c == 0xF08A30 || c == 0xFF3B30;
    }
    return n;
  }
};

TEST_F(MasterMeters, FullScaleLightsAllSegmentsAndTheFloorNone) {
  g_transport.peak_left = 32767;
  g_transport.peak_right = 104;
  g_transport.clip_bits = 1;
  EXPECT_EQ(master_meters_draw(), 1);
  EXPECT_EQ(lit(0), 45);
  EXPECT_EQ(lit(1), 0);
  EXPECT_EQ(segment(0, 0), 0x3FD27Au);
  EXPECT_EQ(segment(0, 44), 0xFF3B30u);
  EXPECT_EQ(px(kW - 20, y() + 3), 0xFF3B30u);       // left clip lamp
  EXPECT_EQ(px(kW - 20, y() + 12 + 3), 0x3A1A1Au);  // right one off
  EXPECT_EQ(px(kW - 14, y() + 8), 0x0E0F11u);
  EXPECT_EQ(master_meters_active, 1);
  // Nothing changed: nothing drawn.
  EXPECT_EQ(master_meters_draw(), 0);
  // Unlit segments are the dimmed colours.
  const uint32_t c = 0x3FD27A;
  const uint32_t dim = ((2 * ((c >> 16) & 0xFF) - 42) / 11 + 21) << 16 | ((2 * ((c >> 8) & 0xFF) - 46) / 11 + 23) << 8 |
                       ((2 * (c & 0xFF) - 52) / 11 + 26);
  EXPECT_EQ(segment(1, 0), dim);
}

TEST_F(MasterMeters, TargetSegmentsFromTheDbTable) {
  EXPECT_EQ(meter_db_table[0], 104);
  EXPECT_EQ(meter_db_table[50], 32767);
  EXPECT_EQ(meter_db_table[44], 16422);  // -6 dB
  // -6 dB: segment (0 x 45 + 44 x 450 + 499) / 500 = 40.
  g_transport.peak_left = 16422;
  master_meters_draw();
  EXPECT_EQ(g_master_meters[0].displayed, 40);
  EXPECT_EQ(lit(0), 40);
}

TEST_F(MasterMeters, FallsOneSegmentPer12MsAndHoldsThePeak1500Ms) {
  g_transport.peak_left = 32767;
  master_meters_draw();
  g_transport.peak_left = 0;
  arrtest::clock_set_ms(50000 + 11);
  master_meters_draw();
  EXPECT_EQ(g_master_meters[0].displayed, 45);
  arrtest::clock_set_ms(50000 + 36);  // three steps
  master_meters_draw();
  EXPECT_EQ(g_master_meters[0].displayed, 42);
  EXPECT_EQ(g_master_meters[0].peak, 45);
  EXPECT_EQ(segment(0, 44), 0xFF7B75u);  // the held peak, bright
  EXPECT_EQ(lit(0), 42);
  arrtest::clock_set_ms(50000 + 36 + 12 * 42);
  master_meters_draw();
  EXPECT_EQ(g_master_meters[0].displayed, 0);
  EXPECT_EQ(g_master_meters[0].peak, 45);  // still held
  EXPECT_EQ(master_meters_active, 1);
  arrtest::clock_set_ms(50000 + 11 + 1500);  // the hold restarted at every full reading
  master_meters_draw();
  EXPECT_EQ(g_master_meters[0].peak, 0);
  EXPECT_EQ(master_meters_active, 1);
  master_meters_draw();
  EXPECT_EQ(master_meters_active, 0);
  // Invalidated: the background and every segment again.
  canvas->clear();
  master_meters_invalidate();
  EXPECT_EQ(master_meters_draw(), 1);
  EXPECT_EQ(px(kW - 14, y()), 0x0E0F11u);
}

}  // namespace
