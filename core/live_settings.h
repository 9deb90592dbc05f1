// Live copies of the preferences that running code reads. The main task
// writes every word whole (at start and when the settings are applied); other
// tasks only read them (word_load across threads).
#pragma once

#include <cstdint>

struct LiveSettings {
  // Copied right after the preferences file is read.
  char midi_in[48];
  int32_t midi_lat;
  int32_t midi_thru;
  int32_t midi_ahead;
  int32_t chase;
  char clock_ports[256];
  int32_t scroll;
  int32_t quant_def;
  int32_t met_audio;
  int32_t met_hi;
  int32_t met_lo;
  char met_port[48];
  // Copied after the project defaults are set.
  int32_t grain;
  int32_t zc_key;
  int32_t return_to_start;
  int32_t theme;
  int32_t zc_wheel;
  int32_t allow_pc;
  int32_t ahi_unit;
  int32_t ahi_mode;
  int32_t move_draw;
  int32_t buffer;
  int32_t loopl_bars;
  int32_t engine;
  int32_t auto_den;
  int32_t mix_freq;
  int32_t screen;
  int32_t nbuf;
  int32_t dlat;
  char projects_dir[256];
  // Copied after the menus are built.
  int32_t ram_buf;
  int32_t scrub_ms;
};

// Holds the preference defaults until the file has been read.
extern LiveSettings g_live;
