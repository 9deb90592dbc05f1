// The Dore 64's descriptor (constant; any thread may read it).
#pragma once

#include "instruments/instrument.h"

extern const InstrumentDesc kDore64Desc;
