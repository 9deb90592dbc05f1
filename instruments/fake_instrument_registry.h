// A registry of chosen descriptors for one test. Tests only.
#pragma once

#include "core/limits.h"
#include "instruments/instrument.h"

// Replaces the registry for one test and puts it back afterwards.
class ProbeRegistry {
 public:
  ProbeRegistry(const InstrumentDesc* t0, const InstrumentDesc* t1, const InstrumentDesc* t2,
                const InstrumentDesc* t3, const InstrumentDesc* t4) {
    for (int i = 0; i < lim::kInstrumentTypes; ++i) saved_[i] = instrument_registry[i];
    instrument_registry[0] = t0;
    instrument_registry[1] = t1;
    instrument_registry[2] = t2;
    instrument_registry[3] = t3;
    instrument_registry[4] = t4;
  }
  ~ProbeRegistry() {
    for (int i = 0; i < lim::kInstrumentTypes; ++i) instrument_registry[i] = saved_[i];
  }

 private:
  const InstrumentDesc* saved_[lim::kInstrumentTypes];
};
