// Texts scaled about their reference point: where a text stands for the object model (its
// position, the middle of a fitted text's base line, a multiline text's location), and the
// scaling of a text about that point.
#pragma once

#include "korvane/db/resbuf.h"

extern "C" {
// The reference point (world system) of a text, attribute definition or multiline text. 1 with
// the point; 2 skipped (another entity, an aligned text, or one on a layer the layer module
// protects, with a message); 0 failure.
int mvl_obj_text_refpoint(const kds_name ent, double* point);
// Scales the text by scale about its reference point, which point receives when given. 1 done,
// 2 skipped (as above), 0 failure (also a scale that is not above zero).
int mvl_obj_scale_text(const kds_name ent, double scale, double* point);
}
