// MvMath: the framework's geometric algorithms on neutral values.
#pragma once

#include "mavren/mv_matrix.h"
#include "mavren/mv_vector.h"

class MvMath {
 public:
  // The meeting point of two endless lines (each a point and a direction) that lie in the
  // plane: 0 with count 1 and the point in at, or 0 with count 0 when they are parallel (at
  // untouched); 3 when a direction has zero length or a line leaves the plane (beyond the
  // shared tolerance).
  static int intersect(const MvPoint& p1, const MvVector& d1, const MvPoint& p2, const MvVector& d2,
                       const MvPlane& plane, MvPoint& at, int& count);
};
