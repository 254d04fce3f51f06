// Loose 2-D curves ordered into closed loops for the building of regions, by the contour
// engine's walk in its end-points-only mode.
#pragma once

#include "korvane/ge/kvge_curves2d.h"
#include "korvane/kv/kv_array.h"

extern "C" {

// Orders the curves (lines, circular and elliptical arcs, splines; others are kept as they are)
// into closed loops. On return curves holds the curves of each traced loop in walk order (loops
// in the reverse order of their discovery), then the closed curves (a loop each), then the
// curves that belong to no loop; loopStarts the index of every loop's first curve; flags one
// value per curve, 1 in a loop, 0 otherwise. The curve objects are only moved. 1, or 0 when the
// edges could not be built (the outputs then empty, the curves all still in the array).
int mvl_rgn_curves_to_loops(KvArray<KvGeCurve2d*>& curves, KvArray<int>& loopStarts, KvArray<int>& flags);

}  // extern "C"
