// Engine control: the audio process "Quorvane Studio audio", its mailbox and
// the main task's operations on it.
//
// Who may call:
//   main task: audio_engine_start, audio_engine_quit, audio_engine_play,
//     audio_engine_stop, audio_engine_scrub, audio_engine_preview,
//     audio_engine_signal_mask;
//   main task and MIDI process: audio_engine_wake (it only ever fills an
//     empty command word, so it cannot overwrite a play or stop);
//   any task: the mailbox words and the engine figures, read whole
//     (word_load), and engine_live_rendering.
// The audio process writes state, clears command and writes live_rendering;
// the main task writes argument then command and signals the process.
#pragma once

#include <cstdint>

#include "audio/test_switches.h"
#include "core/engine_figures.h"

namespace exec { struct Task; }

enum EngineCommand : int32_t {
  kEngineNone = 0,
  kEnginePlay = 1,     // argument: start frame
  kEngineStop = 2,
  kEngineQuit = 3,
  kEngineScrub = 4,    // argument: the frame where scrubbing starts
  kEngineWake = 5,     // live monitoring
  kEnginePreview = 6,  // the Mastering Assistant's take
};

enum EngineState : int32_t { kEngineStarting = 0, kEngineRunning = 1, kEngineFailed = -1 };

struct EngineMailbox {
  exec::Task* main_task;  // the task the process signals
  exec::Task* process;    // the audio process
  int32_t state;          // EngineState; 0 again after a running process ended
  int32_t command;        // the pending EngineCommand, 0 when none
  uint32_t argument;      // written before the command
  int32_t live_rendering; // 1 while the process renders for live monitoring
};

extern EngineMailbox g_engine_mailbox;

// A signal bit of the main task, -1 when none is allocated: the process
// signals it on every state change and after every buffer.
extern int32_t engine_signal;

// 1 running, 0 failed (no signal, no process, or no audio output).
int32_t audio_engine_start();
// 1 when the process ended (or none ran); 0 when it did not answer within
// two seconds: it is then left running and nothing it uses may be freed.
int32_t audio_engine_quit();
void audio_engine_play(uint32_t frame);
void audio_engine_stop();
// Main task: stops playback or a scrub and waits up to 5 s for the process
// to clear the playing and scrubbing words (at once when no process runs).
void audio_engine_stop_and_wait();
void audio_engine_scrub(uint32_t frame);
void audio_engine_wake();
void audio_engine_preview(int32_t on);
uint32_t audio_engine_signal_mask();

// live_rendering, ordered against a store of `mixdown_active`: the mix-down
// sets the flag, then reads this; the process sets live_rendering, then reads
// the flag. One of them always sees the other.
int32_t engine_live_rendering();
