// Hatch boundary loops to host regions, and regions combined: a loop given as a polyline or as
// 2-D curves becomes regions, all loops of a hatch one region (islands as holes), regions are
// united or combined by exclusive or. Boundary curves too small for the region builder are
// removed and their gaps closed first, very small geometry is scaled up for the build.
//
// Region arrays hold host entities; entries that are no regions are passed over. With consume
// the array's regions are used up (the first becomes the result and its entry null, the others
// are left empty by the Boolean operations); without it each is cloned first.
#pragma once

#include "korvane/db/kvdb_entities.h"
#include "korvane/ge/kvge_curves2d.h"
#include "korvane/kv/kv_array.h"

// The configuration key of the corrections: bit 0 orders and corrects curve loops, bit 1
// tells on the command line that a loop was corrected.
constexpr char kMvlCorrectHatchBorderKey[] = "mvl@Hide@CorrectHatchBorder";

extern "C" {

// The bitwise OR of the type bits of every loop the hatch's style takes.
int mvl_htc_combinedHatchLoopFlags(const KvDbHatch* hatch);
// The exclusive or of the array's regions; result must be null on entry. 1, or 0 (nothing
// handed out). An array without regions gives 1 and leaves result alone.
int mvl_rgn_xor(KvArray<KvDbEntity*>& regions, bool consume, KvDbRegion*& result);
// The union of the array's regions, added to result when it holds a region already. 1, or 0.
int mvl_rgn_unite(KvArray<KvDbEntity*>& regions, bool consume, KvDbRegion*& result);
// Regions of a polyline loop (no bulges: all straight) appended to regions. 1, or 0.
int mvl_rgn_plLoopToRegion(const KvGePoint2dArray& vertices, const KvGeDoubleArray& bulges,
                           KvArray<KvDbRegion*>& regions);
// Regions of curve loops (lines, circular and elliptical arcs, splines) appended to regions;
// the curves stay the caller's. 1 when at least one loop made regions.
int mvl_rgn_loopToRegion(const KvArray<KvGeCurve2d*>& curves, int reserved, KvArray<KvDbRegion*>& regions);
// One region of all the loops of the hatch its style takes; result receives it. 1, or 0.
int mvl_rgn_hatchToRegion(const KvDbHatch* hatch, KvDbRegion*& result);

}  // extern "C"
