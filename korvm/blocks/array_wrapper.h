// Rectangular and polar arrays made by the host's ARRAY, asked with the product's own prompts
// (its snaps and distance input apply) and sent to the command in one go.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// What the array wrapper is given; a fresh record asks everything. Null pointers are asked.
struct MvlArrayRequest {
  kds_name set = {0, 0};                 // the entities to array
  const double* rowDistance = nullptr;
  const double* columnDistance = nullptr;
  const double* fillAngle = nullptr;     // polar, radians (negative: clockwise)
  const double* itemAngle = nullptr;     // polar, radians; asked only when needed
  const double* centre = nullptr;        // polar, user system
  int16_t items = -1;                    // polar; -1 asked (Enter leaves the count open)
  int16_t rows = 0;                      // rectangular; below 1 asked
  int16_t columns = 0;                   // rectangular; below 1 asked
  int16_t rotate = -1;                   // polar: turn the items; -1 asked
  char type = 0;                         // 'R' rectangular, 'P' polar, anything else asked
  int16_t forceUpdate = 0;               // the 2D structures update while the command runs
};

extern "C" {
// 1 when the array was made (or there was nothing to do: one row and one column), -5002 when
// the draftsman cancelled a prompt, 0 on a failure. A command that ended before it took every
// answer is said so (message 243) and still counts as made.
int mvl_array(MvlArrayRequest* request);
}
