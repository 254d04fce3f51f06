// MvMath: the framework's geometric algorithms on neutral values: the meeting point of two lines
// in a plane; closed loops from loose curves, regions (trees of loops nested by containment) from
// loops, and the loops of a region back with their depth. Status convention as everywhere: 0 done,
// 1 failed, 3 invalid argument.
#pragma once

#include "mavren/mv_containers.h"
#include "mavren/mv_db_region.h"
#include "mavren/mv_matrix.h"
#include "mavren/mv_vector.h"

class MvMath {
 public:
  // Flags of createLoops.
  enum LoopFlags {
    // Curves that close no loop are reported but do not fail the call.
    kOpenCurvesAllowed = 1,
  };

  // Chains the curves into closed loops in the plane: a curve that is closed by itself (a
  // circle, an ellipse, a closed polyline or spline) is a loop of its own; open curves are joined
  // end to start where their end points lie within tol.equalPoint() of each other, reversed
  // where needed. The loops (new, with copies of the curves and the plane's normal) are appended
  // to loops; the caller owns them. The curves are only read. Curves of no length are dropped.
  //
  // When loopOfCurve is given it receives, per curve, the index in loops of the loop it went
  // into (-1 for none); reversed receives, per curve, whether its copy runs backwards;
  // openCurves receives the indices of the curves that close no loop (ends that meet no other
  // curve, or a curve off the plane).
  //
  // 0 when every curve went into a loop (or with kOpenCurvesAllowed); 1 when some curve closes no
  // loop (nothing is appended then); 3 for a null curve or a tolerance that is not positive.
  static int createLoops(const MvArray<MvDbCurve*>& curves, const MvPlane& plane, MvArray<MvDbLoop*>& loops,
                         int flags, MvArray<int>* loopOfCurve, const MvTol& tol, MvArray<int>* openCurves,
                         MvArray<bool>* reversed);

  // Adds copies of the loops to the region (which keeps its plane), nested by containment: a
  // loop goes under the smallest loop that contains it, and the outer flag alternates with the
  // depth (the top-level loops add area, the loops directly inside them are holes, the loops
  // inside those add area again, ...). Siblings come largest first. Containment is tested on the
  // loops' curves in the region's plane; loops that cross each other are nested by where a point
  // of the smaller one lies. 0; 1 for a loop with no curve or whose curves cannot be evaluated;
  // 3 for a null region or loop (the region unchanged on failure).
  static int createRegion(const MvArray<MvDbLoop*>& loops, MvDbRegion* region, const MvTol& tol);

  // The loops of the region (new copies the caller owns) in the order of a walk down the tree,
  // each with its kind: its depth (1 for a top-level loop, 2 for a loop directly inside one, 3
  // and more further in). 0, or 3 for a null region.
  static int getLoops(const MvDbRegion* region, MvArray<MvDbLoop*>& loops, MvArray<int>& kinds);

  // A new copy of the curve running the other way (the same points); null for a kind that
  // cannot be reversed (an infinite line or a ray) or a null curve.
  static MvDbCurve* reversed(const MvDbCurve* curve);

  // The meeting point of two endless lines (each a point and a direction) that lie in the
  // plane: 0 with count 1 and the point in at, or 0 with count 0 when they are parallel (at
  // untouched); 3 when a direction has zero length or a line leaves the plane (beyond the
  // shared tolerance).
  static int intersect(const MvPoint& p1, const MvVector& d1, const MvPoint& p2, const MvVector& d2,
                       const MvPlane& plane, MvPoint& at, int& count);
};
