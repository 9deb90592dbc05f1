/*
 * Holds the target slots, zeroed at start, and their count.
 */
#include "mastering/spectrum_target.h"

SpectrumTarget g_spectrum_targets[kSpectrumSlots]{};
int32_t g_spectrum_target_count = 6;
