// What the block insertion's worker hands its drag (block_insert.cpp, block_insert_drag.cpp),
// and what the script faces of the block functions share.
#pragma once

#include <string>

#include "korvm/blocks/block_files.h"

struct AlblockDragSetup {
  double start[3];    // where the temporary reference stands (user system)
  bool atPoint[3];    // scale factors computed at the picked point
  bool uniform;       // the designation asks one uniform factor
  double angbase;     // ANGBASE
};

// The drag on the temporary reference: writes the point, scale and rotation into the request.
// 1, 0 on failure, -5002, -5005 or 5000.
int mvl_alblock_drag(mvl_alblock_req& request, const AlblockDragSetup& setup, const kds_name temporary);

extern "C" int mvl_alblock_dragfn(double* point, double m[4][4], const int64_t* ss, int state, void* data);

// The keyword the user entered (the host's last input): of a keyword pair, its
// language-independent word.
std::string mvl_alblock_keyword_word();
