// The song position in ticks, from the sample clock and the project's tempo.
//
// Who may call: the MIDI process (any task may, it takes no lock).
#pragma once

#include <cstdint>

// The song position in ticks; *playing = 1 while playing, else 0. While
// stopped, ticks run freely from the first query at the current tempo.
int64_t clock_song_ticks_now(int32_t* playing);
