// Where an ellipse meets a line, a circle or arc, or another ellipse, from entity lists; flags
// as the intersection core's (MVL_INT_KINDS required). The intersection dispatchers call them
// for their ellipse operands. Room for 2 points with a line, 4 otherwise.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

extern "C" {
int mvl_intell(const resbuf* ellipse, const resbuf* line, double (*out)[3], int32_t flags);
int mvl_intea(const resbuf* ellipse, const resbuf* arc, double (*out)[3], int32_t flags);
int mvl_intee(const resbuf* ellipseA, const resbuf* ellipseB, double (*out)[3], int32_t flags);
}
