// The host commands BLOCK, INSERT, MINSERT and EXPLODE. Each asks all it needs first and
// changes the drawing only once every answer is in: a cancel at any prompt leaves the drawing
// as it was. Refused input (a name with wildcards, a block that would contain itself, a block
// or drawing that is not there) gets the host's message and makes nothing.
#pragma once

#include <vector>

#include "korvane/db/kvdb_object.h"

// Whether one of the entities shows the block, directly or through the blocks they show.
bool kvedShowsBlock(const std::vector<KvDbObjectId>& entities, KvDbObjectId block);

// BLOCK: a name ("?" lists the blocks), a base point, the objects; a name in use is redefined
// after a Yes. The objects go into the block and leave the drawing.
int kvedCmdBlock();
// INSERT: a block name, "name=file" (the block defined again from a drawing file) or a drawing
// file; the insertion point (or Scale/X/Y/Z/Rotate set first), the scales, the rotation; then
// the attribute values in the order of the block's definitions: asked at the command line,
// through the attribute dialog with ATTDIA 1, or their defaults with ATTREQ 0.
int kvedCmdInsert();
// MINSERT: as INSERT, then rows, columns and their distances: one reference in a grid.
int kvedCmdMinsert();
// EXPLODE: block references into their entities (attributes as texts), polylines into lines
// and arcs, dimensions into the entities of their blocks.
int kvedCmdExplode();
// XREF and -XREF: "Attach" (a drawing file attached as an external-reference block, flag 4 and
// its path, its drawing kept in memory; then the placement as INSERT asks it) or "Reload" (the
// block takes its drawing's entities again). A call without answers only notes itself.
int kvedCmdXref();
// XATTACH: attaches a drawing as an external reference, asked for in the host's reference dialog
// (or on the command line), with the attach's notifications. RTNORM, RTCAN, RTERROR.
int kvedCmdXattach();
