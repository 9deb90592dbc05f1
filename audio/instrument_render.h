// One block of an instrument track's sound.
// Callers: the mixer in the audio process and the mix-down in the main task,
// never both at once (they are the consumer of the track's event ring and the
// only users of its instrument instance). Both hold the project semaphore
// shared around the call.
#pragma once

#include <cstdint>

// A block is 1..8192 frames: the mixer's largest block.
inline constexpr int32_t kInstrumentMaxBlock = 8192;
// Events one block can carry: live events, then the notes of one source.
inline constexpr int32_t kInstrumentEventCapacity = 256;
// The instrument renders in runs of at most this many frames, so every event
// lands on its own sample at a small dispatch cost.
inline constexpr int32_t kInstrumentRun = 24;

// An event at a frame offset inside the block (0..n-1); message is the
// packed word of the ring.
struct InstrumentEvent {
  int32_t offset;
  uint32_t message;
};

// Adds n frames (1..8192) of track `track_index` starting at timeline frame
// `position` to both buffers (16-bit scale). With live_only set (transport
// stopped, live monitoring) only ring events and the step sequencer sound.
// Keeps the instance built for the patch's type, drains at most 64 ring
// events, and takes notes from one source: the step sequencer (Zevo Zivu
// with pattern play on), else the rhythm pattern of a drum kit that has one,
// else the track's MIDI clips (of a take group only the active take).
void instrument_track_render(int32_t track_index, uint32_t position, int32_t n, int32_t* left,
                             int32_t* right, int32_t live_only);

// In place of the render, for every block in which the mixer does not mix the
// track (muted, or silenced by another track's solo): takes all queued live
// events off the ring, keeps their controller changes in the patch and drops
// the notes, and silences the instance at once. So nothing piles up to play
// at the unmute and no voice is left hanging or keeps live monitoring awake.
void instrument_track_silenced(int32_t track_index);
