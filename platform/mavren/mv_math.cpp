/*
 * Finds where two lines in a plane meet, rejecting unusable input before solving for the parameter
 * along the first line.
 */
#include "mavren/mv_math.h"

#include <cmath>

#include "mavren/mv_system.h"

int MvMath::intersect(const MvPoint& p1, const MvVector& d1, const MvPoint& p2, const MvVector& d2,
                      const MvPlane& plane, MvPoint& at, int& count) {
  count = 0;
  const MvTol& tol = MvSystem::tolerance();
  const MvVector n = plane.normal();
  const double l1 = d1.length(), l2 = d2.length();
  if (!(l1 > tol.equalPoint()) || !(l2 > tol.equalPoint())) return 3;
  if (std::fabs(d1.dot(n)) > tol.equalPoint() * l1 || std::fabs(d2.dot(n)) > tol.equalPoint() * l2 ||
      !plane.isOn(p1, tol) || !plane.isOn(p2, tol))
    return 3;
  // p1 + t d1 = p2 + s d2, both sides crossed with d2 and read along the normal.
  const double denom = d1.cross(d2).dot(n);
  // Scaling by both lengths makes this a test of the angle, whatever the directions' sizes; it
  // also keeps a zero denom out of the division.
  if (std::fabs(denom) <= tol.equalVector() * l1 * l2) return 0;
  const double t = (p2 - p1).cross(d2).dot(n) / denom;
  at = p1 + d1 * t;
  count = 1;
  return 0;
}
