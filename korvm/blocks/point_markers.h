// Point markers: TEXT entities of the product's blocks whose text is "!MVLTITLE-" followed by
// the marker's name; they mark points of a block (such as a title block's corners) and are
// shown or hidden through their visibility (group 60: 0 visible, 1 invisible).
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

extern "C" {
// 1 with *isMarker set to whether the entity is a point marker of the name (any marker when the
// name is null or empty; names compared without regard to case); 0 when the entity list lacks
// its type, or a TEXT its text.
int mvl_ispointmarkertext(const resbuf* entityList, const char* name, int* isMarker);
// Sets the visibility of the point markers of the name (every marker when it is null or empty)
// in the block definition (null: the drawing's own entities). With a name the first marker
// found ends the walk. 1 when done (also when there is none); 0 for a missing block or first
// entity, an entity that cannot be read or a write that fails.
int mvl_setpointmarkervis(const char* name, const char* block, int16_t visibility);
}
