// What the hatching and contours offer the other subsystems, one service header a service;
// another folder includes the one it uses.
//   scale_values.h   the records through which symbol scales pass: the scale value of a script
//                    value (MvlScaleArg) and the request of the sibling scale service
//                    (MvlPMScaleRequest)
//   hatch_unit.h     the hatch object's symbol-scale callback (mvl_htc_rescale)
//   region_loops.h   loose 2-D curves ordered into loops for regions (mvl_rgn_curves_to_loops)
// The rest are exported functions and classes for other modules and scripts, which no other
// folder includes: the contour engine (its records and lists, the balanced tree, the run's
// context, edges and loop tracing, mvl_kontur, mvl_topo, mvl_topo_write_contour), the hatch
// pattern update and adaptation (mvl_htcupd, mvl_htcadapt) and the contour finder offered to
// the sibling modules (KvNvContourFinder).
#pragma once

#include "korvm/hatch/hatch_unit.h"
#include "korvm/hatch/region_loops.h"
#include "korvm/hatch/scale_values.h"
