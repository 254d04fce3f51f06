// The geometry of the built-in object snaps on curves in the world: the curves an entity's
// outline shows, where two curves meet, the quadrant points of an arc, and the feet of the
// perpendiculars and the points of tangency from a point.
#pragma once

#include <memory>
#include <vector>

#include "korvane/ge/kvge_curves.h"
#include "korvane/ge/kvge_outline.h"

namespace kvinput {

// A curve an outline shows, and the chords it is drawn with (from its start), so that what
// lies near a place on the screen is told without measuring the curve itself; sag: how far
// the curve may stray from its chords.
struct OutlineCurve {
  std::unique_ptr<KvGeCurve3d> curve;  // a segment, an elliptical arc (circles too), a NURBS curve
  std::vector<KvGePoint3d> chords;
  double sag = 0;
};
// Whether the outline's free-form curves stand for its paths, one a path (a spline's): the
// path's chords are then no ends or middles of anything.
bool curvesStandForPaths(const KvGeOutline& outline);
// The curves of an outline: its pieces' segments and arcs, the free-form curves it keeps whole
// in place of their chords. Lone points and filled paths (texts, solids) are none.
std::vector<OutlineCurve> outlineCurves(const KvGeOutline& outline);
// The point halfway along a bounded curve.
KvGePoint3d middleByLength(const KvGeCurve3d& curve);

// The points where two curves meet (appended).
void intersectionPoints(const KvGeCurve3d& a, const KvGeCurve3d& b, std::vector<KvGePoint3d>& out);
// The quadrant points of an elliptical arc that lie on it: the ends of its axes (of a circle,
// the ends of the diameters along its own axes).
void quadrantPoints(const KvGeEllipArc3d& arc, std::vector<KvGePoint3d>& out);
// The feet of the perpendiculars from a point that lie on the curve: of a segment the one, of a
// circular arc the two across its centre, of another curve the one nearest to pick.
void perpendicularFeet(const KvGeCurve3d& curve, const KvGePoint3d& from, const KvGePoint3d& pick,
                       std::vector<KvGePoint3d>& out);
// The points of an elliptical arc (circles too) where a line from the point touches it; none
// from a point inside, on no other curve.
void tangentPoints(const KvGeCurve3d& curve, const KvGePoint3d& from, std::vector<KvGePoint3d>& out);

}  // namespace kvinput
