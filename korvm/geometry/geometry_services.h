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
#pragma once

#include "korvm/geometry/cursor_pick.h"
#include "korvm/geometry/tangents.h"
#include "korvm/geometry/vertex_geom.h"
