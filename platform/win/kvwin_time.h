// The system clock as Windows code sees it.
#pragma once

#include <cstdint>

extern "C" {
// Milliseconds since the system started (a monotonic clock), wrapping at 2^32 as on Windows.
uint32_t GetTickCount(void);
}
