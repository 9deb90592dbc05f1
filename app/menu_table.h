// The main window's menu strip: titles, items, separator bars, Amiga-key
// shortcuts and the command number of each item (its user data). Read-only;
// the main task builds the strip from it at start-up.
#pragma once

#include <cstdint>

#include "platform/screen/menus.h"

inline constexpr int kMenuTableRows = 42;  // without the end row
extern const screen::NewMenu kMenuTable[kMenuTableRows + 1];

// Command numbers the main task serves itself.
inline constexpr int32_t kCommandQuit = 2;
