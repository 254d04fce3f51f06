// What the hatching and contours offer the other subsystems: the one header they include of
// it. The records through which symbol scales pass: the scale value of a script value
// (MvlScaleArg) and the request of the sibling scale service (MvlPMScaleRequest); the contour
// engine's kernel: its records and their lists (MvlKonturItem, MvlTopoEdge, ...), the balanced
// tree (mvl_tree_*), the items array, planar and elliptical helpers, the user break, questions,
// erasing a set's entities and debug marks (mvl_topo_*); the run's context, the collection of
// curves into edges and the loop tracing (MvlTopoContext, mvl_topo_build_edges, mvl_topo_walk);
// the loops after their walk, their writing and the engine's entries (MvlKonturRequest,
// mvl_topo_point_in_loop, mvl_topo_write_contour, mvl_kontur, mvl_topo); the hatch pattern update and
// adaptation (mvl_htcupd, mvl_htcadapt), the hatch object's symbol-scale callback
// (mvl_htc_rescale), and loose 2-D curves ordered into loops for regions
// (mvl_rgn_curves_to_loops); the contour finder class offered to the sibling modules
// (KvNvContourFinder).
#pragma once

#include "korvm/hatch/contour_finder.h"
#include "korvm/hatch/contour_kernel.h"
#include "korvm/hatch/contour_loops.h"
#include "korvm/hatch/contour_records.h"
#include "korvm/hatch/contour_topo.h"
#include "korvm/hatch/contour_tree.h"
#include "korvm/hatch/hatch_pattern.h"
#include "korvm/hatch/hatch_unit.h"
#include "korvm/hatch/region_loops.h"
#include "korvm/hatch/scale_values.h"
