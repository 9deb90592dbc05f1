// The song position in ticks: the MIDI timeline's now, folded into the
// latched loop, while playing; a free-running count from the first query
// while stopped (the tick base of the sample clock).

#include "midi/song_ticks.h"

#include <atomic>

#include "core/limits.h"
#include "core/sample_clock.h"
#include "core/shared_word.h"
#include "core/transport.h"
#include "project/project.h"
#include "project/time_base.h"

namespace {
constexpr int64_t kSecondsPerMinute = 60;
}  // namespace

int64_t clock_song_ticks_now(int32_t* playing) {
  int32_t tempo = word_load(g_project.tempo_bpm);
  if (tempo <= 0) tempo = kTimeBaseDefaultTempo;
  if (word_load(g_transport.playing)) {
    if (playing) *playing = 1;
    return frames_to_ticks(fold_into_latched_loop(clock_midi_now_frames()), tempo);
  }
  if (playing) *playing = 0;
  const uint64_t now = clock_eclock_now();
  uint64_t base = g_clock_tick_base.load(std::memory_order_acquire);
  if (base == 0 && now != 0) {
    // Taken once; a racing first query keeps whichever base won.
    if (g_clock_tick_base.compare_exchange_strong(base, now, std::memory_order_acq_rel)) base = now;
  }
  const uint32_t f = word_load(g_clock_mapping.frequency);
  if (f == 0) return 0;
  const unsigned __int128 num = static_cast<unsigned __int128>(now - base) * static_cast<uint32_t>(tempo) *
                                static_cast<uint32_t>(lim::kTicksPerQuarter);
  return static_cast<int64_t>(static_cast<uint64_t>(num / (static_cast<uint64_t>(f) * kSecondsPerMinute)));
}
