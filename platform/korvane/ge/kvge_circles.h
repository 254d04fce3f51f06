// Circles in a plane that touch two curves (lines and circles) at a given radius. (The circle
// through three points is KvGeCircArc3d's.)
#pragma once

#include <optional>

#include "korvane/ge/kvge.h"

struct KvGeCircle2d {
  KvGePoint2d centre;
  double radius = 0;
};

// A curve a circle may touch: an infinite line through two points, or a circle (an arc
// counts as its whole circle).
struct KvGeTangentCurve2d {
  bool isLine = true;
  KvGePoint2d from, to;  // the line
  KvGeCircle2d circle;   // the circle
  static KvGeTangentCurve2d line(const KvGePoint2d& a, const KvGePoint2d& b) { return {true, a, b, {}}; }
  static KvGeTangentCurve2d ofCircle(const KvGeCircle2d& c) { return {false, {}, {}, c}; }
};

// The circle of the radius that touches both curves, of all that do the one whose points of
// contact lie nearest the points where the curves were picked (the sum of both distances);
// none when no circle of that radius touches both, or for a radius that is not above zero.
std::optional<KvGeCircle2d> kvgeCircleTangentTangentRadius(const KvGeTangentCurve2d& first, const KvGePoint2d& pick1,
                                                           const KvGeTangentCurve2d& second, const KvGePoint2d& pick2,
                                                           double radius);
