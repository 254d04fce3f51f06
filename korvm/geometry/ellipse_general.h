// The general intersection of two ellipses or elliptical arcs, touching points included.
// Crossings come from a quartic solved in the frame of each curve, the better of the two
// answers taken point by point; touching points, which a quartic gives poorly (double roots),
// from a search for pairs of points whose connecting segment is normal to both curves, by
// alternating projections finished with Newton's method; end points of one arc lying on the
// other curve last.
#pragma once

#include <vector>

#include "korvane/kv/kv_array.h"
#include "korvm/geometry/ellipse_records.h"

// Room the general intersection needs in the caller's point array: two distinct conics share at
// most 4 points.
constexpr int MVL_ELLINT_ROOM = 4;

extern "C" {

// Whether the touching-point search ends with Newton's method (initially 1). Cleared, the
// search projects only, up to 1000 steps per seed.
extern int mvl_ell_newton;

// The intersection of two ellipse records within the tolerance: the points (x, y, 0), points
// equal within the tolerance written once, at most MVL_ELLINT_ROOM of them, and their number.
// 1 on success; 0, nothing written, for a null argument, a record with a zero or non-finite
// semi-axis, a tolerance that is not finite or not positive, or when more than MVL_ELLINT_ROOM
// distinct points result.
int mvl_ellrec_complint(const mvl_ell_rec* first, const mvl_ell_rec* second, double (*points)[3], int* count,
                        double tolerance);

}  // extern "C"

// The engine on the vector forms: the result list cleared, then filled. 1.
int complIntersectionEllipse(const mvl_ell_vec& first, const mvl_ell_vec& second, KvArray<KvGePoint2d>& result,
                             double tolerance);

// The steps of the engine one by one, as the test functions show them.
// The points of the other curve on the frame curve from the quartic in the frame curve's frame:
// those on both arcs kept, the others rejected.
void quarticIntersectionEllipse(const mvl_ell_vec& frame, const mvl_ell_vec& other, std::vector<KvGePoint2d>& kept,
                                std::vector<KvGePoint2d>& rejected);
// The feet of the normals from the point onto the whole ellipse: those on the arc kept, nearest
// first, the others rejected.
void normalFeetEllipse(const mvl_ell_vec& curve, const KvGePoint2d& point, std::vector<KvGePoint2d>& kept,
                       std::vector<KvGePoint2d>& rejected);
// The touching-point search with the crossings known: pairs of points (on the first curve, on
// the second) whose segment is normal to both and which are local minima of the distance,
// nearest first. 1, or 0 when the search failed (no pairs).
int touchingPairsEllipse(const mvl_ell_vec& first, const mvl_ell_vec& second, const std::vector<KvGePoint2d>& crossings,
                         std::vector<KvGePoint2d>& onFirst, std::vector<KvGePoint2d>& onSecond);
// The ends of each arc that lie on the other curve within the tolerance, each once.
std::vector<KvGePoint2d> endPointsOnEllipse(const mvl_ell_vec& first, const mvl_ell_vec& second, double tolerance);
