// Drag functions of construction lines: perpendiculars, lines at an angle or along a vector, rays,
// crosses, tangents to a circle, bisectors and centre crosses.
#include <cmath>

#include "korvm/base/matrix.h"
#include "korvm/input/drag_records.h"

using namespace mvldrag;

// Draws the perpendicular from the line a-b through the cursor. Its direction runs from the foot
// on a-b to the cursor, so a ray (half) starts at the foot and leaves on the cursor's side.
extern "C" int mvl_lot_hline(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<LotHline*>(data);
  // The start state must come before the moves: it stores the length they all use, which is 0 in a
  // new record. It answers 0 when the view corners cannot be read.
  if (state == kMvlDragStart) return r && constructionLength(r->length) ? 1 : 0;
  return previewing(r, p, state, [&](Preview& next) {
    double foot[3], dir[3], u[3];
    mvl_lot(r->a, r->b, p, foot);
    copy3(dir, p);
    // So close to the line, foot and cursor give no dependable direction, so the direction comes
    // from a point constructed beside the line instead.
    if (kvutDistance(p, foot) < 1e-6) {
      // On the line: towards the right-hand side, 100 units off.
      double q[3];
      copy3(q, foot);
      double pts[2][3];
      int16_t n = 0;
      if (!mvl_point_per_line(r->a, r->b, q, nullptr, 2, 100.0, pts, &n) || n < 1) return kRefuse;
      copy3(dir, pts[0]);
    }
    if (!unitFrom(foot, dir, u)) return kRefuse;
    constructionLine(next, foot, u, r->length, r->half);
    return kDrawn;
  });
}

// Both ends are polar points of the cursor, the second turned by half a circle. With angle 0,
// length 100 and the cursor at (5,5), the line runs from (105,5) to (-95,5); as a ray it ends at
// the cursor.
extern "C" int mvl_angle_hline(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<AngleHline*>(data);
  if (state == kMvlDragStart) return r && constructionLength(r->length) ? 1 : 0;
  return previewing(r, p, state, [&](Preview& next) {
    double a[3], b[3];
    kvutPolar(p, r->angle, r->length, a);
    if (r->half) copy3(b, p);
    else kvutPolar(p, r->angle + kPi, r->length, b);
    // Both ends take the cursor's height, so the line stays level in the user system.
    a[2] = b[2] = p[2];
    next.add(a, b, 1);
    return kDrawn;
  });
}

// The vector is not normalised, so its size scales the line: (2,0,0) reaches twice the
// construction length to each side of the cursor, and a zero vector gives a line without extent.
extern "C" int mvl_vector_hline(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<VectorHline*>(data);
  if (state == kMvlDragStart) return r && constructionLength(r->length) ? 1 : 0;
  return previewing(r, p, state, [&](Preview& next) {
    constructionLine(next, p, r->v, r->length, r->half);  // the vector as given
    return kDrawn;
  });
}

extern "C" int mvl_xline_xray(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<XlineXray*>(data);
  // The start answers -5013 through setLastPoint, so the caller rubber-bands from the fixed point;
  // 0 means that the length or LASTPOINT failed.
  if (state == kMvlDragStart) return r && constructionLength(r->length) ? setLastPoint(r->p) : 0;
  return previewing(r, p, state, [&](Preview& next) {
    double u[3];
    // With the cursor on the base point there is no direction. The refusal leaves previewing
    // before show runs, so the preview drawn last stays on the screen and in the record.
    if (!unitFrom(r->p, p, u)) return kRefuse;
    constructionLine(next, r->p, u, r->length, r->half);
    return kDrawn;
  });
}

namespace {

// The axes of a mode in the user system: 0 the world's, 2 the display's, else the user's.
bool axesOf(int mode, double* axis1, double* axis2) {
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  // The axes are converted as displacements; converted as points they would also pick up the
  // offset between the origins of the two systems.
  if (mode == 0) return trans(x, 0, 1, true, axis1) && trans(y, 0, 1, true, axis2);
  if (mode == 2) return trans(x, 2, 1, true, axis1) && trans(y, 2, 1, true, axis2);
  copy3(axis1, x);
  copy3(axis2, y);
  return true;
}

}  // namespace

extern "C" int mvl_cross_hline(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<CrossHline*>(data);
  // The axes are worked out once, here, and the moves only read them. Modes other than 0 and 2 are
  // passed as 1, which gives the user system's own X and Y.
  if (state == kMvlDragStart)
    return r && axesOf(r->axisMode == 0 || r->axisMode == 2 ? r->axisMode : 1, r->axis1, r->axis2) &&
                   constructionLength(r->length)
               ? 1
               : 0;
  return previewing(r, p, state, [&](Preview& next) {
    if (r->type == 0) {
      constructionLine(next, p, r->axis1, r->length, 0);
      constructionLine(next, p, r->axis2, r->length, 0);
      return kDrawn;
    }
    // The quadrants: 1 +axis1 +axis2, 2 +axis2 -axis1, 3 -axis1 -axis2, 4 -axis2 +axis1.
    static const double signs[4][4] = {{1, 0, 0, 1}, {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0}};
    // The mask keeps the index inside the table for every type: 1 to 4 give 0 to 3, and 5 wraps
    // round to 0.
    int q = (r->type - 1) & 3;
    for (int ray = 0; ray < 2; ++ray) {
      double u[3];
      // Each row holds two pairs of factors, one pair for each ray. Type 2 reads row 1,
      // {0,1,-1,0}: the first ray is +axis2, the second -axis1.
      for (int i = 0; i < 3; ++i) u[i] = signs[q][2 * ray] * r->axis1[i] + signs[q][2 * ray + 1] * r->axis2[i];
      constructionLine(next, p, u, r->length, 1);
    }
    return kDrawn;
  });
}

// Draws the two tangents that run parallel to the line from the centre to the cursor. With centre
// (0,0), radius 5 and the cursor at (10,0), the points of contact are (0,5) and (0,-5), and both
// lines run along X.
extern "C" int mvl_circtan_hline(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<CirctanHline*>(data);
  if (state == kMvlDragStart) return r && constructionLength(r->length) ? setLastPoint(r->c) : 0;
  // Tested ahead of previewing, so the preview already on the screen stays untouched. A missing
  // record or point falls through to previewing, which answers 0.
  if (r && p && isMove(state) && kvutDistance(p, r->c) < 1e-12) return kDrawn;  // nothing to show
  return previewing(r, p, state, [&](Preview& next) {
    double u[3], foot[3], pts[2][3];
    int16_t n = 0;
    if (!unitFrom(r->c, p, u)) return kDrawn;
    copy3(foot, r->c);
    // Both points of contact are needed, one on each side of the centre; any other count is
    // refused before a line is added.
    if (!mvl_point_per_line(r->c, p, foot, nullptr, 1, r->r, pts, &n) || n != 2) return kRefuse;
    for (auto& t : pts) {
      pts[0][2] = pts[1][2] = r->c[2];
      constructionLine(next, t, u, r->length, r->half);
    }
    return kDrawn;
  });
}

// Bisects the angle at a between the leg to b and the leg to the cursor. The sum of two unit
// vectors halves their angle: legs (1,0,0) and (0,1,0) give (1,1,0), normalised to about
// (0.707,0.707,0).
extern "C" int mvl_halfangle_hline(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<HalfangleHline*>(data);
  if (state == kMvlDragStart) {
    // The fixed leg is normalised once for all moves; a and b must not coincide, or the start
    // fails.
    if (!r || !unitFrom(r->a, r->b, r->u) || !constructionLength(r->length)) return 0;
    return setLastPoint(r->a);
  }
  return previewing(r, p, state, [&](Preview& next) {
    double v[3], w[3], s[3];
    if (!unitFrom(r->a, p, v)) return kRefuse;
    for (int i = 0; i < 3; ++i) s[i] = v[i] + r->u[i];
    const double zero[3] = {0, 0, 0};
    // Legs in opposite directions add up to zero and leave no bisector to normalise, so the point
    // is refused.
    if (!unitFrom(zero, s, w)) return kRefuse;
    double a[3], b[3];
    if (r->half) {
      copy3(a, r->a);
      // Without side the ray is turned round and leaves the vertex away from the opening between
      // the legs.
      along(r->a, w, r->side ? r->length : -r->length, b);
    } else {
      along(r->a, w, -r->length, a);
      along(r->a, w, r->length, b);
    }
    next.add(a, b, 1);
    // The leg to the cursor is shown too, not highlighted, to set it apart from the bisector.
    next.add(r->a, p, 0);
    return kDrawn;
  });
}

extern "C" int mvl_lot_on_point_hline(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<LotOnPointHline*>(data);
  if (state == kMvlDragStart) return r && constructionLength(r->length) ? setLastPoint(r->p) : 0;
  return previewing(r, p, state, [&](Preview& next) {
    // With the cursor on the fixed point only the connecting line is added. The move still counts
    // as drawn, so an older perpendicular is erased rather than left standing.
    if (kvutDistance(p, r->p) >= 1e-6) {
      double q[3], pts[2][3], u[3];
      int16_t n = 0;
      copy3(q, r->p);
      // The 100 units serve only to get a direction: unitFrom normalises it below, and the line's
      // extent comes from the construction length.
      if (!mvl_point_per_line(r->p, p, q, nullptr, r->side == 1 ? 2 : 3, 100.0, pts, &n) || n < 1) return kRefuse;
      pts[0][2] = r->p[2];
      if (!unitFrom(r->p, pts[0], u)) return kRefuse;
      double a[3], b[3];
      along(r->p, u, r->length, b);
      if (r->half) copy3(a, r->p);
      else along(r->p, u, -r->length, a);
      next.add(a, b, 1);
    }
    next.add(r->p, p, 0);
    return kDrawn;
  });
}

extern "C" int mvl_mitlinkreuz(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<Mitlinkreuz*>(data);
  if (state == kMvlDragStart) {
    if (!r) return 0;
    // Mode 3 has no fixed axes; they follow the cursor and are set anew at each move.
    if (r->axisMode != 3 && !axesOf(r->axisMode == 1 ? 1 : r->axisMode, r->axis1, r->axis2)) return 0;
    return setLastPoint(r->c);
  }
  return previewing(r, p, state, [&](Preview& next) {
    if (r->axisMode == 3) {
      if (!unitFrom(r->c, p, r->axis1)) return kRefuse;
      // A quarter turn in the XY plane: (0.6,0.8,0) becomes (-0.8,0.6,0).
      const double turned[3] = {-r->axis1[1], r->axis1[0], 0};
      copy3(r->axis2, turned);
    }
    // The arms reach past the cursor's distance by the overshoot: distance 10 and overshoot 2 give
    // arms of 12, so lines of 24. The view's size plays no part, which is why the start measures
    // no construction length.
    double h = kvutDistance(r->c, p) + r->overshoot;
    constructionLine(next, r->c, r->axis1, h, 0);
    constructionLine(next, r->c, r->axis2, h, 0);
    return kDrawn;
  });
}

namespace {

// p moved along the viewing direction onto the record's plane; false when the view lies along it.
bool ontoLinesPlane(const CentreDragRec& r, const double* p, double* out) {
  double view[3];
  viewDirection(view);
  return alongOntoPlane(p, view, r.origin, r.normal, out);
}

}  // namespace

extern "C" int mvl_centre_drag(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<CentreDragRec*>(data);
  if (!r || !p) return 0;
  if (state == kMvlDragAccepted) {
    // Projected afresh, since the accepted point need not be the one of the last move.
    r->valid = ontoLinesPlane(*r, p, r->projected);
    if (r->valid) copy3(p, r->projected);
    return 1;
  }
  if (isMove(state)) {
    Preview next;
    r->valid = ontoLinesPlane(*r, p, r->projected);
    if (r->valid) {
      double f1[3], f2[3];
      mvl_lot(r->a1, r->b1, r->projected, f1);
      mvl_lot(r->a2, r->b2, r->projected, f2);
      next.add(f1, r->projected, 0);
      next.add(f2, r->projected, 0);
    }
    // Also called with an empty preview when the projection failed, so that the previous
    // perpendiculars still get erased.
    return show(*r, state, next, kReady);
  }
  if (state == kMvlDragEnd) return erase(*r);
  return 1;
}
