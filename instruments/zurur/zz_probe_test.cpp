/*
 * Renders a scripted run of notes for each preset index from 0 to 814 and folds the buffers into
 * one 64-bit hash. The value is printed, not compared, so a change in sound shows by setting two
 * runs side by side.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <cstdio>
#include <new>
#include "instruments/instrument.h"
#include "instruments/zurur/zurur_voice.h"
#include "instruments/zurur/zurur_presets.h"
TEST(Probe, AllHash) {
  uint64_t h = 1469598103934665603ull;
  for (int idx = 0; idx < 815; idx += 1) {
  auto* in = static_cast<MacroInstance*>(::operator new(sizeof(MacroInstance), std::align_val_t(16)));
  std::memset((void*)in, 0, sizeof *in);
  kZururArezedorazDesc.init(in);
  InstrumentPatch patch{};
  kZururArezedorazDesc.preset_load(&patch, idx);
  int32_t buf[24];
  for (int r = 0; r < 300; ++r) {
    if (r % 40 == 0) kZururArezedorazDesc.handle_midi(in, &patch, instrument_midi_word(0x90, 40 + r/10, 100));
    if (r % 40 == 30) kZururArezedorazDesc.handle_midi(in, &patch, instrument_midi_word(0x80, 40 + (r-30)/10, 0));
    // The count drops to 23 or 22 on some rounds while the hash reads 24 words, so stale samples
    // must be cleared.
    memset(buf, 0, sizeof buf);
    kZururArezedorazDesc.render(in, &patch, buf, 24 - (r % 3));
    for (int k = 0; k < 24; ++k) h = (h ^ (uint32_t)buf[k]) * 1099511628211ull;
  }
  ::operator delete(in, std::align_val_t(16));
  }
  printf("ALLHASH %llx\n", (unsigned long long)h);
}
