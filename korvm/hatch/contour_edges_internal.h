// What the collection's two files share: the bottom of the nesting and the four frame edges of
// a box.
#pragma once

#include "korvm/hatch/contour_topo.h"

// The world into the current user system (row convention).
void mvlTopoWorldToUser(double out[4][4]);
// The four edges along the box from corner to corner, the fourth back to the first, each
// named after the entity; null when a side is degenerate or not finite.
MvlTopoEdge* mvlTopoFrameEdges(const double (*corners)[3], const kds_name entity, MvlTopoContext* c);
