// What the geometry offers the other subsystems: the one header they include of it.
//   coordinate systems   mvl_rb_wcs, mvl_rb_ucs, mvl_rb_dcs and the isometric plane
//                        (mvl_iso_snap_pair)
//   temporary graphics   vector lists (mvl_draw_veclist, mvl_draw_veclist_xform,
//                        mvl_veclist_add_arc) and chains (mvl_rb_prepend, mvl_rb_append)
//   host curves          lines, rays, construction lines and polyline segments as host geometry
//                        (mvl_line_to_geom, mvl_lwpline_segment_geom, mvl_vertex_to_geom,
//                        Knv2dVertexToGeEntity, Knv3dVertexToGeEntity), the nested pick at a
//                        point (mvl_pick_nested_at)
//   tangents             mvl_tan_solve and its request
//   intersections        lines, rays, construction lines, circles and arcs from entity lists or
//                        points (mvl_intlli ... mvl_intent, mvl_inters2d), their flag word, the
//                        two tolerances and their modes, the on-arc tests (mvl_onarc,
//                        mvl_inrad); the ellipse partners (mvl_intell, mvl_intea, mvl_intee)
//   ellipses             the records mvl_ell_rec, mvl_line_rec, mvl_ell_vec and their readers,
//                        the tolerance mvl_ell_tol, frames, points, normals and on-arc tests;
//                        end points, parameters and boxes of arcs (mvl_getellstartendpoints,
//                        mvl_setellstartendpar, mvl_ellarc_box, mvl_ellarc_boxtest); where a
//                        line meets an ellipse with result records (mvl_intel_elll,
//                        mvl_intell_resinfo), where two ellipse records meet (mvl_ellrec_complint,
//                        mvl_intellaella_struct, mvl_ell_newton); distance extrema and
//                        touching points of two ellipses (mvl_elldist, mvl_ellipsestangential),
//                        tangents from a point and touching lines (mvl_tangentonell,
//                        mvl_linetangentialtoellipse); the entity-list exports (mvl_intellx,
//                        mvl_intellaella, mvl_intellal, mvl_intelll, mvl_intellell,
//                        mvl_intellmindist)
//   entity pairs         any two entities in their common plane, polylines segment by segment
//                        (mvl_intepl and its request, mvl_intel, mvl_intelray, mvl_int1seg,
//                        mvl_int2seg), the polyline break (mvl_brk1platint), the reader of
//                        erased entities (mvl_int_entget)
//   polynomials          real roots in ascending order (mvl_polyroots)
//   boxes                of one entity (mvl_entbox, mvl_entbox1, mvl_box1seg), of a selection set
//                        (mvl_ssbbox), of a block under a reference (mvl_bloinssiz), of a
//                        feature control frame (mvl_tolbox); the minimal INSERT list
//                        (mvl_makeins) and the quadrilateral tests (mvl_boxtest, mvl_pt_insidebox)
//   points               end points, midpoints and polyline ends (mvl_isep, mvl_midp, mvl_plep,
//                        mvl_plmdp)
//   regions              hatch boundary loops to regions and regions combined (mvl_rgn_xor,
//                        mvl_rgn_unite, mvl_rgn_plLoopToRegion, mvl_rgn_loopToRegion,
//                        mvl_rgn_hatchToRegion, mvl_htc_combinedHatchLoopFlags)
#pragma once

#include "korvm/geometry/cursor_pick.h"
#include "korvm/geometry/ellipse_arcs.h"
#include "korvm/geometry/ellipse_distance.h"
#include "korvm/geometry/ellipse_exports.h"
#include "korvm/geometry/ellipse_frames.h"
#include "korvm/geometry/ellipse_general.h"
#include "korvm/geometry/ellipse_intersections.h"
#include "korvm/geometry/ellipse_line.h"
#include "korvm/geometry/ellipse_records.h"
#include "korvm/geometry/ellipse_tangents.h"
#include "korvm/geometry/entity_box.h"
#include "korvm/geometry/entity_intersections.h"
#include "korvm/geometry/hatch_regions.h"
#include "korvm/geometry/intersect_lines_circles.h"
#include "korvm/geometry/point_functions.h"
#include "korvm/geometry/polynomial_roots.h"
#include "korvm/geometry/selection_box.h"
#include "korvm/geometry/tangents.h"
#include "korvm/geometry/vertex_geom.h"
