// External references: the reference behind a dependent layer, an insert, a block name or a
// block-table entry; dependent symbol names without their reference prefix; and entities taken
// out of references (or nested blocks) into the drawing as copies on local layers.
//
// Dependent symbols of a reference are named by the reference name, a "|" and the symbol name.
#pragma once

#include "korvane/db/resbuf.h"

// The request of mvl_xrefnam: the first input given decides, in field order below the block
// entry: layer name, entity, reference name, block-table entry.
struct MvlXrefNameRequest {
  const resbuf* blockEntry = nullptr;  // a "BLOCK" table record's list, not owned
  kds_name entity = {0, 0};
  char* layer = nullptr;               // cut at its first "|" when it holds one
  const char* xref = nullptr;
  char* name = nullptr;                // out: heap text (mvl_free), null when no reference
};

extern "C" {
// The reference name: of a layer "REF|name" the text before the "|" (the layer text is cut
// there); of an INSERT whose block has a path (group 1), the block name; of a reference name
// whose block has a path, the name; of a block-table entry with a path and a name, the name.
// 1, and 0 only when the copy of the name cannot be made.
int mvl_xrefnam(MvlXrefNameRequest* request);
// A heap copy (mvl_free) of the part after the first "|", or of the whole name without one;
// null for a null name or when memory runs out.
char* mvl_xrlay(const char* name);
// Picks entities until an empty answer and collects them in the set (a zero name: a new set,
// registered). A picked entity of the drawing itself goes in as it is, a picked segment of a
// polyline as a new LINE or ARC; one picked inside block references goes in as a new copy in
// drawing coordinates (of a polyline, the segment) on the local layer (the part of its layer
// after "|"), which is made with the reference layer's linetype (loaded through the layer
// module) and colour when missing. Attributes and standard parts are passed over. 1 after the
// empty answer, 0 on a failure, else the status of the last pick (a cancel: -5002); a call that
// does not end with the empty answer erases the copies it made and takes them out of the set.
int mvl_xrefadd(kds_name ss);
}
