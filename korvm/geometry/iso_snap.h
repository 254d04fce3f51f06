// The isometric snap plane.
#pragma once

#include <cstdint>

extern "C" {
// SNAPISOPAIR (0 left, 1 top, 2 right) when SNAPSTYL is isometric; -1 otherwise or when a
// variable cannot be read.
int16_t mvl_iso_snap_pair(void);
}
