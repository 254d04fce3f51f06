// Polyline segments with a bulge: the tangent of a quarter of the arc's included angle, positive
// for a counter-clockwise arc. What a bulge makes of the segment from a to b (plane coordinates
// of the polyline) is worked out here once: whether it is straight, the arc's middle point, its
// centre, radius and angles.
#pragma once

#include "korvane/ge/kvge.h"

// A bulge of at most this size makes a straight segment, as the host draws, picks, measures and
// explodes polylines.
constexpr double kKvGeStraightBulge = 1e-12;

// Whether the bulge makes the segment straight: 0, or below the tolerance in size. Interfaces
// that define straight segments their own way pass their tolerance (0: only a bulge of 0).
inline bool kvgeBulgeIsStraight(double bulge, double tolerance = kKvGeStraightBulge) {
  return bulge == 0 || std::fabs(bulge) < tolerance;
}

// The middle point of the segment's arc (of the segment itself for a bulge of 0): off the
// chord's middle by bulge / 2 times the chord turned clockwise.
KvGePoint2d kvgeBulgeMidpoint(const KvGePoint2d& a, const KvGePoint2d& b, double bulge);

// The circular arc of a segment that is not straight.
struct KvGeBulgeArc {
  KvGePoint2d center;
  double radius = 0;      // above 0
  double startAngle = 0;  // of a, seen from the centre, from the x axis
  double sweep = 0;       // the included angle, 4 atan(bulge): positive counter-clockwise, to b
};
// The arc from a to b with the bulge; false for a segment of no length.
bool kvgeBulgeArc(const KvGePoint2d& a, const KvGePoint2d& b, double bulge, KvGeBulgeArc& arc);
