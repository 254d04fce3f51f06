// The nested pick at a point: the edge picked there with the inserts it is nested in.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

class KvDbFullSubentPath;

// Picks at the point (user system) with PICKSTYLE 0 and a pick box of pickbox pixels (-1
// keeps PICKBOX; both are written back) and answers the edge picked there: 1 with a new path
// (the caller deletes it) whose ids are the outermost entity, the nested inserts and the picked
// entity, and the graphics marker; 0 when nothing (or no edge) is found there.
int mvl_pick_nested_at(const double* point, const kds_name outer, const resbuf* nested, int pickbox,
                       KvDbFullSubentPath** path, int64_t* marker);
