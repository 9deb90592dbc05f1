#include "core/live_settings.h"

// The defaults of a preferences file that has no line for the key.
LiveSettings g_live = {
    "in.0", 0, 1, 100, 1, "", 0, 2, 0, 76, 77, "",
    0, 1, 0, 0, 0, 0, 0, 0, 0, 512, 4, 1, 0, 48000, 1, 2, 3, "",
    1, 50,
};
