// Drag functions of rectangles, trapezia, corners and rubber bands, and the cursor cross of a
// given size.
#include <cmath>
#include <cstdio>

#include "korvm/app/modemacro_text.h"
#include "korvm/base/matrix.h"
#include "korvm/input/drag_records.h"

using namespace mvldrag;

namespace {

// The cursor projected along the viewing direction onto the plane through b parallel to the
// user XY plane (unchanged when the view looks along that plane).
void projectToBase(const double* b, double* p) {
  double dir[3];
  // A view direction that can't be read, or one nearly parallel to the plane, leaves p as it is.
  // Going on would divide by a value close to zero in the next step.
  if (!readPointVar("VIEWDIR", dir) || std::fabs(dir[2]) < 1e-10) return;
  // t counts multiples of dir, so dir needs no unit length. With b at height 0, p at height 5 and
  // dir (0, 0, 2), t is -2.5 and the point lands at height 0.
  double t = (b[2] - p[2]) / dir[2];
  along(p, dir, t, p);
}

// Corners of an axis-aligned rectangle between two points (z of the first).
void boxCorners(const double* b, double x0, double y0, double x1, double y1, double (*c)[3]) {
  // The corners run round the box: (x0,y0), (x1,y0), (x1,y1), (x0,y1). Callers pass them straight
  // to closed(), so another order would draw crossing diagonals.
  const double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; ++i) {
    c[i][0] = xs[i];
    c[i][1] = ys[i];
    c[i][2] = b[2];
  }
}

}  // namespace

extern "C" int mvl_rectangle(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<RectangleRec*>(data);
  if (!r) return 0;
  if (state == kMvlDragStart) return setLastPoint(r->b);
  if (state == kMvlDragAccepted) {
    // The accepted point is projected in place, because the preview projects only a copy. Without
    // this the caller would get a point other than the corner last shown.
    if (p) projectToBase(r->b, p);
    return 1;
  }
  if (!p) return 0;
  // Without follow the outline doesn't depend on the cursor, so the stored one is shown again and
  // no corners are worked out.
  if (isMove(state) && !r->follow) return show(*r, state, r->shown);  // only redrawn
  return previewing(r, p, state, [&](Preview& next) {
    double c[3];
    copy3(c, p);
    projectToBase(r->b, c);
    double corners[4][3];
    const double* b = r->b;
    // With b at (0,0) and the cursor at (4,3), mode 0 spans (0,-3) to (4,3), so b is the middle of
    // a vertical side. Mode 1 spans (-4,0) to (4,3), with b in the middle of a horizontal side.
    // Mode 2 spans (-4,-3) to (4,3) around b as centre.
    switch (r->mode) {
      case 0: boxCorners(b, b[0], 2 * b[1] - c[1], c[0], c[1], corners); break;
      case 1: boxCorners(b, 2 * b[0] - c[0], b[1], c[0], c[1], corners); break;
      case 2: boxCorners(b, 2 * b[0] - c[0], 2 * b[1] - c[1], c[0], c[1], corners); break;
      default: return kDrawn;  // no defined corners
    }
    next.closed(corners, 4, 1);
    return kDrawn;
  });
}

extern "C" int mvl_trapez(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<TrapezRec*>(data);
  if (!r) return 0;
  // The distances show in a section of the status line of their own while the drag lasts.
  KvNvModemacroTextImp* status = mvl_modemacro_get();
  if (state == kMvlDragStart) {
    // hasSection is set only when addTextAt returns 0. The later steps test it, so a section this
    // drag didn't get is neither written nor removed.
    if (status && !r->hasSection) r->hasSection = status->addTextAt(r->section, 0, 5) == 0;
    return setLastPoint(r->b);
  }
  if (state == kMvlDragLast) {
    // The section is given back here and the flag cleared, so that the next drag start can ask for
    // one again.
    if (status && r->hasSection) status->removeText(r->section);
    r->hasSection = false;
    return 1;
  }
  // The end of a drawing step only empties the text and keeps the section. Control then goes on to
  // previewing() with the same state.
  if (state == kMvlDragEnd && status && r->hasSection) status->setText(r->section, nullptr);
  return previewing(r, p, state, [&](Preview& next) {
    const double* b = r->b;
    double dy = p[1] - b[1];
    // Half the length of the side through b: the fixed e if there is one, else the cursor's own
    // distance, which makes the outline a rectangle.
    double e = r->hasE ? r->e : std::fabs(dy);
    // d takes the sign of dy. With b (0,0), e 1 and the cursor at (4,-3), d is -1 and the outline
    // runs (4,-3), (0,-1), (0,1), (4,3).
    double d = dy < 0 ? -e : e;
    if (status && r->hasSection) {
      char text[256];
      // The second number is the whole side at the cursor, hence the doubling: b (0,0) and cursor
      // (4,3) show 4.0000 and 6.0000. Null labels become empty strings, since %s must not get a
      // null pointer.
      std::snprintf(text, sizeof text, "| %s: %.4f %s: %.4f |", r->text1 ? r->text1 : "", std::fabs(p[0] - b[0]),
                    r->text2 ? r->text2 : "", 2 * std::fabs(dy));
      status->setText(r->section, text);
    }
    // Round the outline: from the cursor to the base side's end on the cursor's side first (the
    // other order would cross the two slanted sides).
    double pts[4][3] = {{p[0], p[1], 0}, {b[0], b[1] + d, 0}, {b[0], b[1] - d, 0}, {p[0], 2 * b[1] - p[1], 0}};
    next.closed(pts, 4, 0);
    return kDrawn;
  });
}

extern "C" int mvl_corner(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<BaseRec*>(data);
  if (!r) return 0;
  if (state == kMvlDragStart) return setLastPoint(r->b);
  return previewing(r, p, state, [&](Preview& next) {
    double a[3], c[3];
    // The rectangle is lined up with the axes of system 2, not with the user's. Both points are
    // converted first, and the four corners return one by one because they may form a turned
    // rectangle in user coordinates.
    if (!trans(r->b, 1, 2, false, a) || !trans(p, 1, 2, false, c)) return kRefuse;
    double dcs[4][3], ucs[4][3];
    boxCorners(a, a[0], a[1], c[0], c[1], dcs);
    for (int i = 0; i < 4; ++i) {
      // boxCorners gave every corner the depth of the base point; zero puts them all into the
      // plane z = 0 of system 2 before converting back.
      dcs[i][2] = 0;
      if (!trans(dcs[i], 2, 1, false, ucs[i])) return kRefuse;
    }
    next.closed(ucs, 4, 0);
    return kDrawn;
  });
}

extern "C" int mvl_ucscorner(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<BaseRec*>(data);
  if (!r) return 0;
  if (state == kMvlDragStart) return setLastPoint(r->b);
  if (state == kMvlDragAccepted) {
    // The same projection as in the preview, so that the accepted corner lies at the height of the
    // base point.
    if (p) projectToBase(r->b, p);
    return 1;
  }
  return previewing(r, p, state, [&](Preview& next) {
    double c[3], corners[4][3];
    copy3(c, p);
    projectToBase(r->b, c);
    boxCorners(r->b, r->b[0], r->b[1], c[0], c[1], corners);
    next.closed(corners, 4, 0);
    return kDrawn;
  });
}

extern "C" int mvl_wcscorner(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<BaseRec*>(data);
  if (!r) return 0;
  if (state == kMvlDragStart) return setLastPoint(r->b);
  return previewing(r, p, state, [&](Preview& next) {
    double a[3], c[3], w[4][3], u[4][3];
    // The box is built in world coordinates, so its sides follow the world axes even when the user
    // system is turned. All four corners keep the base point's world height, and a failed
    // conversion refuses the whole preview.
    if (!trans(r->b, 1, 0, false, a) || !trans(p, 1, 0, false, c)) return kRefuse;
    boxCorners(a, a[0], a[1], c[0], c[1], w);
    for (int i = 0; i < 4; ++i)
      if (!trans(w[i], 0, 1, false, u[i])) return kRefuse;
    next.closed(u, 4, 0);
    return kDrawn;
  });
}

extern "C" int mvl_rubberband(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<BaseRec*>(data);
  if (!r) return 0;
  if (state == kMvlDragStart) return setLastPoint(r->b);
  return previewing(r, p, state, [&](Preview& next) {
    next.add(r->b, p, 0);
    return kDrawn;
  });
}

extern "C" int mvl_mycursor(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<MyCursorRec*>(data);
  return previewing(r, p, state, [&](Preview& next) {
    mvl_viewstat(&r->view);
    // The view is read again for each drawing, so the outline grows with the view height and keeps
    // its size on the screen. With viewsize 1000 and f 1, u is 3 and the second point lies (24,-9)
    // from the cursor.
    double u = r->view.viewsize * r->f * 0.003;
    // The first point is the tip, exactly at the cursor; the others lie to the right of it and
    // below.
    static const double shape[7][2] = {{0, 0}, {8, -3}, {6, -4}, {10, -8}, {8, -10}, {4, -6}, {3, -8}};
    double pts[7][3];
    for (int i = 0; i < 7; ++i) {
      pts[i][0] = p[0] + shape[i][0] * u;
      pts[i][1] = p[1] + shape[i][1] * u;
      pts[i][2] = p[2];
    }
    next.closed(pts, 7, 0);
    return kDrawn;
  });
}
