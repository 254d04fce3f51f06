// What the block insertion's worker hands its drag (block_insert.cpp, block_insert_drag.cpp),
// and what the script faces of the block functions share.
#pragma once

#include <cstdint>
#include <string>

#include "korvane/db/resbuf.h"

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

// --- What the script faces of the insertion and the block lists read alike ---

// A point option: false unless the value is a point (a 2-D one gets Z 0).
bool mvl_block_script_point(const KvRbChain& value, double out[3]);
// An extended-data option into a new list of requests: true with none when the value is none or
// nil; false when it is malformed.
bool mvl_block_script_eed(KvRbChain& value, mvl_blis_eed** out);
// The snap name of a "DRAGGSNAP" option (a list that starts with a string), or null.
const char* mvl_block_script_draggsnap(const KvRbChain& value);
// A refused call: nil with the framework's error status.
int mvl_block_script_failed();

// The options both requests take alike, with the template's values until given.
struct MvlBlockScriptCommon {
  int16_t col = 256, lweight = 0, check = 1, extlst = 0, delEed = 0, layset = 1;
  template <class Request>
  void into(Request& r) const {
    r.col = col;
    r.lweight = lweight;
    r.check = check;
    r.extlst = extlst;
    r.del_eed = delEed;
    r.layset = layset;
  }
};
