// Byte counts for the engine status panel: "1023K", "1.0M", "1.5G".
#pragma once

#include <cstddef>
#include <cstdint>

void bytes_format(char* buf, size_t size, uint32_t bytes);
