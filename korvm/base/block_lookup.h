// Lookups around attributes and blocks: the attribute (or attribute definition) of a tag after
// an entity, and whether a block occurs, directly or nested, among the block references of a
// selection set (so that a block is not inserted into itself).
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// The tag search of mvl_al_enti.
struct MvlAlEntiRequest {
  kds_name entity;  // in: where to start (zero: before the drawing's first entity); out: the
                    // entity found, or zero
  const char* tag;
  int16_t mode;  // 1 attributes (ATTRIB), 0 attribute definitions (ATTDEF)
};

// The block search of mvl_lisrc.
struct MvlLisrcRequest {
  kds_name ss;
  char* blockName;  // upper-cased in place
};

extern "C" {

// Walks the entities after the request's one, looking for an ATTRIB (mode 1, where a SEQEND
// ends the search) or an ATTDEF (mode 0) whose tag equals the request's without regard to case.
// 1 with the entity found, or with the entity zeroed when the search ended without one; 0 when
// an entity cannot be read or the attribute (definition) of the wanted kind has no tag.
int mvl_al_enti(MvlAlEntiRequest* request);
// 0 when the block name occurs among the references of the set or, nested, in the blocks they
// reference; 1 when it does not; -1 when the set or an entity cannot be read. Each block
// definition is walked once, so blocks of a damaged drawing that refer to each other end the
// search too.
int mvl_lisrc(MvlLisrcRequest* request);

}  // extern "C"
