// What the geometry offers the other subsystems, one service header a service; another folder
// includes the one it uses.
//   trans_args.h    the coordinate-system arguments of kvedTrans (mvl_rb_wcs, mvl_rb_ucs,
//                   mvl_rb_dcs, mvl_rb_vector, ...)
//   vector_list_graphics.h  temporary graphics of vector lists (mvl_draw_veclist,
//                   mvl_draw_veclist_xform, mvl_veclist_add_arc, mvl_veclist_add_chords)
//   iso_snap.h      the isometric snap plane (mvl_iso_snap_pair)
//   entity_host_geom.h  lines, rays, construction lines and polyline segments as host geometry
//                   (mvl_line_to_geom, mvl_lwpline_segment_geom, ...)
//   cursor_pick.h   the nested pick at a point (mvl_pick_nested_at)
//   vertex_geom.h   polyline segments as host curves (mvl_vertex_to_geom, Knv2dVertexToGeEntity,
//                   Knv3dVertexToGeEntity)
//   ellipses.h      the ellipse records (mvl_ell_rec, mvl_line_rec, mvl_ell_vec) with their
//                   readers and the tolerance, points, normals, frames and on-arc tests, where a
//                   line meets an ellipse (mvl_intel_elll, mvl_intell_resinfo) and where two
//                   ellipse records meet (mvl_ellrec_complint, mvl_intellaella_struct)
// The rest are exported functions for other modules and scripts, which no other folder includes:
// tangents (mvl_tan_solve), intersections of lines, circles and arcs (mvl_intlli ... mvl_intent,
// mvl_inters2d, mvl_onarc, mvl_inrad) and of any two entities (mvl_intepl, mvl_intel,
// mvl_int1seg, mvl_int2seg, mvl_brk1platint), ellipse arcs, distances, tangents and entity-list
// exports (mvl_ellarc_box, mvl_elldist, mvl_tangentonell, mvl_intellx, ...), real polynomial
// roots (mvl_polyroots), boxes (mvl_entbox, mvl_ssbbox, mvl_bloinssiz, mvl_tolbox, mvl_makeins,
// mvl_boxtest), points (mvl_isep, mvl_midp, mvl_plep, mvl_plmdp) and regions of hatch loops
// (mvl_rgn_xor, mvl_rgn_unite, mvl_rgn_hatchToRegion, ...).
#pragma once

#include "korvm/geometry/cursor_pick.h"
#include "korvm/geometry/ellipses.h"
#include "korvm/geometry/entity_host_geom.h"
#include "korvm/geometry/iso_snap.h"
#include "korvm/geometry/trans_args.h"
#include "korvm/geometry/vector_list_graphics.h"
#include "korvm/geometry/vertex_geom.h"
