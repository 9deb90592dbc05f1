// The Mastering Assistant's take: one stereo WAV held in memory as 24-bit
// samples, its waveform overview, and the words it shares with the audio
// process while it previews.
//
// Main task: master_take_read_wav, master_take_load, master_take_free (only
// while playback is stopped), the seek request, reading and zeroing the take
// peaks. Audio process: the play position, the rings and the block peaks.
// Every shared field is one aligned 32-bit word written whole.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kMasterRing = 32768;       // mid and side ring entries
inline constexpr int kMasterPiece = 512;        // frames through the chain per call
inline constexpr int kOverviewBlock = 256;      // frames per overview block
inline constexpr uint32_t kTakeMaxFrames = 0x0C000000u;

struct MasterTake {
  int32_t* samples;  // frames x (left, right), 24-bit scale; null without a take
  uint32_t frames;
  uint32_t rate;
  uint32_t bits;
  uint32_t channels;
  uint32_t overview_blocks;  // 0 when the overview is not allocated
  int16_t* overview_extremes;  // (minimum, maximum) per block
  int16_t* overview_average;
  int32_t position;      // shared: the next frame the feed plays
  int32_t seek_request;  // shared: -1 none
  uint32_t ring_total;   // shared: frames written to the rings (release after the entries)
  uint32_t peak_left;    // shared: raised by the feed, zeroed by the main loop
  uint32_t peak_right;
  int32_t preview_source;  // shared: the audio process plays the take
  int32_t mid_ring[kMasterRing];
  int32_t side_ring[kMasterRing];
  uint32_t block_peak_left;
  uint32_t block_peak_right;
  int32_t work[2 * kMasterPiece];
};

extern MasterTake g_master_take;

// 1 with *samples allocated (exec::alloc_vec, the caller frees), 0 with one
// failure text in `error` and nothing allocated.
int master_take_read_wav(const char* path, int32_t** samples, uint32_t* frames, uint32_t* rate,
                         uint32_t* bits, uint32_t* channels, char* error, size_t error_size);
int master_take_load(const char* path, char* error, size_t error_size);
void master_take_free();

// Copies `count` (1..512) frames of the take from `position` into `frames`
// (silence past its end), runs the live chain on them and writes the rings
// and block peaks. Returns the new ring total. Audio process.
uint32_t master_chain_process(int32_t* frames, int32_t position, int count);

// The audio process's preview source: fills `frames` interleaved 16-bit
// stereo frames from the play position (a pending seek first), advances it,
// and sets the take's and the transport's peaks. No take: silence.
void master_playback_fill(int16_t* out, int32_t frames);

// What the engine needs to start and end a preview: whether the take is the
// preview source, its length and rate, and how far the feed has got.
struct PreviewTakeInfo {
  int32_t source_set;  // MasterTake.preview_source
  uint32_t frames;     // the take's frame count
  uint32_t rate;       // its sample rate in Hz, 0 when unknown
  int32_t position;    // the feed's play position (take frames)
};
PreviewTakeInfo preview_take_info();
