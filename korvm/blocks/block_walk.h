// Walking the entities of a block reference (nested references and the reference's attributes
// included) or of a selection set, with a callback for each entity.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// Answers 1 to go on, 0 to stop with failure, -1 to stop.
typedef short (*mvl_blockiter_cb)(resbuf* entityList, resbuf* nest, intptr_t user);

struct mvl_blockiter_req {
  resbuf* insert;    // the entity list of a block reference, or null
  resbuf* blockdef;  // the entity list of a block definition, used when insert is null
  resbuf* nest;      // entity names of the references around the current entity, innermost first
  int32_t depth;     // the caller starts with -1
  mvl_blockiter_cb callback;
  intptr_t user;     // the caller's data (pointer-sized: it often is an address)
};

struct mvl_iter_ss_req {
  kds_name ss;
  int16_t descend;  // 1: walk into block references
  mvl_blockiter_cb callback;
  intptr_t user;
};

extern "C" {
// Walks the block of the reference (or the definition), nested references included, then (at
// the outermost level) the reference's attributes and their SEQEND. 1 walked, 0 failure or a
// callback's 0, -1 a callback's -1.
int mvl_blockiter(mvl_blockiter_req* request);
// Every member of the set, and with descend the blocks of its references. Same answers.
int mvl_iter_ss(mvl_iter_ss_req* request);
}
