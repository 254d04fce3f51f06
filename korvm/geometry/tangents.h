// Tangent constructions of the geometry subsystem: the tangents from a point to a circle or arc,
// the common tangents of two circles or arcs, and the tangent request behind mvl_tan. Curves
// are the host's geometry objects, in the current user coordinate system.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "korvane/ge/kvge_curves.h"
#include "korvm/base/matrix.h"

// One common tangent: its point on the first and on the second curve.
typedef std::array<KvGePoint3d, 2> MvlTangentPoints;

extern "C" {
// Fills the request's tangents (at most four) and count from its two circles or arcs. Each pick
// point given (may be null) is replaced by the closest point of its curve seen along the view
// direction. 1 when the tangents were computed (the count may be 0), 0 when an entity is no
// circle or arc, is degenerate or cannot be read.
int16_t mvl_tan_solve(MvlTanRequest* request, double* pick1, double* pick2);
// The unit normal of the current user coordinate system (UCSXDIR x UCSYDIR, world); 0 when a
// variable cannot be read.
int mvl_ucs_normal(double* out);
}

// The arc about the normal (null: the user system's) from the direction of start to the
// direction of end, with the radius of start. 0 when a vector is zero or the sweep is below
// 1e-10.
int mvl_arc_from_points(const KvGePoint3d& center, const KvGePoint3d& start, const KvGePoint3d& end,
                        const KvGeVector3d* normal, KvGeCircArc3d& arc);

// The tangents from a point (projected into the arc's plane) to the arc: count tangent points
// (0 to 2); line1 (and line2 with two) run from the tangent point to the point. A point on the
// arc gives the arc's tangent there as line1 (from the point along the tangent) and onCurve 1.
// 1 exactly when line1 was set.
int mvl_tan_from_point(const KvGeCircArc3d& arc, const KvGePoint3d& point, int& count, KvGeLineSeg3d& line1,
                       KvGeLineSeg3d& line2, int& onCurve, const KvGeTol& tol);

// The common tangents of two circles or arcs of parallel normals (external ones first), each
// with its tangent points. 1 when computed (equal centres: none), 0 for normals that are not
// parallel or a degenerate circle.
int mvl_circle_common_tangents(const KvGeCircArc3d& arc1, const KvGeCircArc3d& arc2,
                               std::vector<MvlTangentPoints>& tangents, const KvGeTol& tol);
