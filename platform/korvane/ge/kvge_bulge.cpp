// Polyline segments with a bulge.
#include "korvane/ge/kvge_bulge.h"

#include <cmath>

KvGePoint2d kvgeBulgeMidpoint(const KvGePoint2d& a, const KvGePoint2d& b, double bulge) {
  const double vx = b.x - a.x, vy = b.y - a.y;
  return {a.x + vx / 2 + bulge / 2 * vy, a.y + vy / 2 - bulge / 2 * vx};
}

bool kvgeBulgeArc(const KvGePoint2d& a, const KvGePoint2d& b, double bulge, KvGeBulgeArc& arc) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double chord = std::hypot(dx, dy);
  if (chord == 0) return false;
  const double theta = 4 * std::atan(bulge);
  const double r = chord / (2 * std::sin(theta / 2));
  // The centre lies off the chord's middle along its left normal (right for a negative bulge).
  const double h = r * std::cos(theta / 2);
  arc.center = {(a.x + b.x) / 2 + -dy / chord * h, (a.y + b.y) / 2 + dx / chord * h};
  arc.radius = std::fabs(r);
  arc.startAngle = std::atan2(a.y - arc.center.y, a.x - arc.center.x);
  arc.sweep = theta;
  return true;
}
