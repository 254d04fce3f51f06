// Drag functions, the drawn cursor and the drag-mode selection.
#include "korvm/input/drag_functions.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/app/modemacro_text.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/matrix.h"
#include "korvm/geometry/geometry_services.h"
#include "mavren/mvl_os.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRefuse = -5001, kDrawn = 5000, kReady = 5100, kFromLast = -5013;

// --- Small vector helpers (points of the user system) -----------------------------------------

void copy3(double* to, const double* from) { std::memcpy(to, from, 3 * sizeof(double)); }
void along(const double* p, const double* u, double s, double* out) {
  for (int i = 0; i < 3; ++i) out[i] = p[i] + s * u[i];
}
// The unit vector from a to b; false when they coincide.
bool unitFrom(const double* a, const double* b, double* u) {
  double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (n < 1e-12) return false;
  for (int i = 0; i < 3; ++i) u[i] = d[i] / n;
  return true;
}

resbuf csys(int code) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = static_cast<int16_t>(code);
  return rb;
}
// Between the world (0), the user system (1) and the display (2); disp: as a displacement.
bool trans(const double* p, int from, int to, bool disp, double* out) {
  resbuf f = csys(from), t = csys(to);
  return kvedTrans(p, &f, &t, disp ? 1 : 0, out) == RTNORM;
}

bool readPointVar(const char* name, double* p) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM || (rb.restype != RTPOINT && rb.restype != RT3DPOINT)) return false;
  p[0] = rb.resval.point[0];
  p[1] = rb.resval.point[1];
  p[2] = rb.restype == RTPOINT ? 0.0 : rb.resval.point[2];
  return true;
}
bool readShortVar(const char* name, int16_t* v) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM || rb.restype != RTSHORT) return false;
  *v = rb.resval.i16;
  return true;
}
bool readRealVar(const char* name, double* v) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM || rb.restype != RTREAL) return false;
  *v = rb.resval.real;
  return true;
}

int setLastPoint(const double* p) {
  resbuf rb{};
  rb.restype = RT3DPOINT;
  copy3(rb.resval.point, p);
  return kvedSetVar("LASTPOINT", &rb) == RTNORM ? kFromLast : 0;
}

// The construction length: ten times the diagonal of the view.
bool constructionLength(double& length) {
  double lo[3], hi[3];
  if (!readPointVar("VSMIN", lo) || !readPointVar("VSMAX", hi)) return false;
  length = 10 * kvutDistance(lo, hi);
  return true;
}

// --- Previews ----------------------------------------------------------------------------------

struct Preview {
  struct Line {
    double a[3], b[3];
    int highlight;
  };
  Line lines[8];
  int count = 0;
  void add(const double* a, const double* b, int highlight) {
    if (count >= 8) return;
    copy3(lines[count].a, a);
    copy3(lines[count].b, b);
    lines[count].highlight = highlight;
    ++count;
  }
  void closed(const double (*pts)[3], int n, int highlight) {
    for (int i = 0; i < n; ++i) add(pts[i], pts[(i + 1) % n], highlight);
  }
  // Drawing the same vectors twice leaves the screen as it was.
  void draw() const {
    for (int i = 0; i < count; ++i) kvedGrDraw(lines[i].a, lines[i].b, -1, lines[i].highlight);
  }
};

// What every previewing record keeps.
struct Common {
  Preview shown;
  double length = 0;  // the construction length
  MvlViewState view;
};

// The steps shared at -6001/-6002: the previous preview is erased at -6002 (unless the screen
// was redrawn meanwhile, which took it already), the new one drawn and kept.
int show(Common& r, int state, const Preview& next, int answer = kDrawn) {
  if (mvl_viewstat(&r.view) == 1 && state == kMvlDragFurther) state = kMvlDragFirst;
  if (state == kMvlDragFurther) r.shown.draw();
  r.shown = next;
  r.shown.draw();
  return answer;
}

// -6003 erases the preview.
int erase(Common& r) {
  r.shown.draw();
  r.shown.count = 0;
  return 1;
}

bool isMove(int state) { return state == kMvlDragFirst || state == kMvlDragFurther; }

// A construction line from p along u: a ray (half) or the whole line.
void constructionLine(Preview& next, const double* p, const double* u, double length, int half) {
  double a[3], b[3];
  along(p, u, length, a);
  if (half) copy3(b, p);
  else along(p, u, -length, b);
  next.add(a, b, 1);
}

// --- Records -----------------------------------------------------------------------------------

struct LotHline : Common {
  double a[3], b[3];
  int half;
};
struct AngleHline : Common {
  double angle;
  int half;
};
struct VectorHline : Common {
  double v[3];
  int half;
};
struct XlineXray : Common {
  double p[3];
  int half;
};
struct CrossHline : Common {
  int type, axisMode;
  double axis1[3], axis2[3];
};
struct CirctanHline : Common {
  double c[3], r;
  int half;
};
struct HalfangleHline : Common {
  double a[3], b[3], u[3];
  int half, side;
};
struct LotOnPointHline : Common {
  double p[3];
  int half, side;
};
struct Mitlinkreuz : Common {
  double c[3], overshoot;
  int axisMode;
  double axis1[3], axis2[3];
};
struct RectangleRec : Common {
  double b[3];
  int16_t mode;
  int16_t follow = 1;
};
struct TrapezRec : Common {
  double b[3];
  const char* text1;
  const char* text2;
  double e;
  int hasE;
  int32_t section = 0;  // the trapezium's section of the status-line text
  bool hasSection = false;
};
struct BaseRec : Common {
  double b[3];
};
struct MyCursorRec : Common {
  double f;
};
struct PtStopRec : Common {
  double b[3], d;
  const resbuf* stops;  // the first stop point inside dragArgs
  MvlDrawnCursor cursor;
  bool hasCursor;
};
struct MoveRec : Common {
  double b[3];
  int execute, rubber;
  double k;
  int lastPoint;
};
struct RotateRec : Common {
  double b[3];
  int16_t axis;
  int execute;
  double a0;
};
struct MirrorRec : Common {
  double b[3];
  int rubber, lastPoint;
};
struct LineSnapRec {
  double a[3], b[3];
  int16_t cursorFlag;
  MvlDrawnCursor cursor;
  bool drawn;
};
struct LineSnapBaseRec {
  double a[3], b[3], p[3];
  bool onLine;
};

// --- The construction-line family -------------------------------------------------------------

template <typename Rec, typename Build>
int previewing(Rec* r, double* p, int state, Build build) {
  if (!r || !p) return 0;
  if (isMove(state)) {
    Preview next;
    int st = build(next);
    if (st != kDrawn) return st;
    return show(*r, state, next);
  }
  if (state == kMvlDragEnd) return erase(*r);
  return 1;
}

}  // namespace

extern "C" int mvl_lot_hline(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<LotHline*>(data);
  if (state == kMvlDragStart) return r && constructionLength(r->length) ? 1 : 0;
  return previewing(r, p, state, [&](Preview& next) {
    double foot[3], dir[3], u[3];
    mvl_lot(r->a, r->b, p, foot);
    copy3(dir, p);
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

extern "C" int mvl_angle_hline(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<AngleHline*>(data);
  if (state == kMvlDragStart) return r && constructionLength(r->length) ? 1 : 0;
  return previewing(r, p, state, [&](Preview& next) {
    double a[3], b[3];
    kvutPolar(p, r->angle, r->length, a);
    if (r->half) copy3(b, p);
    else kvutPolar(p, r->angle + kPi, r->length, b);
    a[2] = b[2] = p[2];
    next.add(a, b, 1);
    return kDrawn;
  });
}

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
  if (state == kMvlDragStart) return r && constructionLength(r->length) ? setLastPoint(r->p) : 0;
  return previewing(r, p, state, [&](Preview& next) {
    double u[3];
    if (!unitFrom(r->p, p, u)) return kRefuse;
    constructionLine(next, r->p, u, r->length, r->half);
    return kDrawn;
  });
}

namespace {

// The axes of a mode in the user system: 0 the world's, 2 the display's, else the user's.
bool axesOf(int mode, double* axis1, double* axis2) {
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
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
    int q = (r->type - 1) & 3;
    for (int ray = 0; ray < 2; ++ray) {
      double u[3];
      for (int i = 0; i < 3; ++i) u[i] = signs[q][2 * ray] * r->axis1[i] + signs[q][2 * ray + 1] * r->axis2[i];
      constructionLine(next, p, u, r->length, 1);
    }
    return kDrawn;
  });
}

extern "C" int mvl_circtan_hline(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<CirctanHline*>(data);
  if (state == kMvlDragStart) return r && constructionLength(r->length) ? setLastPoint(r->c) : 0;
  if (r && p && isMove(state) && kvutDistance(p, r->c) < 1e-12) return kDrawn;  // nothing to show
  return previewing(r, p, state, [&](Preview& next) {
    double u[3], foot[3], pts[2][3];
    int16_t n = 0;
    if (!unitFrom(r->c, p, u)) return kDrawn;
    copy3(foot, r->c);
    if (!mvl_point_per_line(r->c, p, foot, nullptr, 1, r->r, pts, &n) || n != 2) return kRefuse;
    for (auto& t : pts) {
      pts[0][2] = pts[1][2] = r->c[2];
      constructionLine(next, t, u, r->length, r->half);
    }
    return kDrawn;
  });
}

extern "C" int mvl_halfangle_hline(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<HalfangleHline*>(data);
  if (state == kMvlDragStart) {
    if (!r || !unitFrom(r->a, r->b, r->u) || !constructionLength(r->length)) return 0;
    return setLastPoint(r->a);
  }
  return previewing(r, p, state, [&](Preview& next) {
    double v[3], w[3], s[3];
    if (!unitFrom(r->a, p, v)) return kRefuse;
    for (int i = 0; i < 3; ++i) s[i] = v[i] + r->u[i];
    const double zero[3] = {0, 0, 0};
    if (!unitFrom(zero, s, w)) return kRefuse;
    double a[3], b[3];
    if (r->half) {
      copy3(a, r->a);
      along(r->a, w, r->side ? r->length : -r->length, b);
    } else {
      along(r->a, w, -r->length, a);
      along(r->a, w, r->length, b);
    }
    next.add(a, b, 1);
    next.add(r->a, p, 0);
    return kDrawn;
  });
}

extern "C" int mvl_lot_on_point_hline(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<LotOnPointHline*>(data);
  if (state == kMvlDragStart) return r && constructionLength(r->length) ? setLastPoint(r->p) : 0;
  return previewing(r, p, state, [&](Preview& next) {
    if (kvutDistance(p, r->p) >= 1e-6) {
      double q[3], pts[2][3], u[3];
      int16_t n = 0;
      copy3(q, r->p);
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
    if (r->axisMode != 3 && !axesOf(r->axisMode == 1 ? 1 : r->axisMode, r->axis1, r->axis2)) return 0;
    return setLastPoint(r->c);
  }
  return previewing(r, p, state, [&](Preview& next) {
    if (r->axisMode == 3) {
      if (!unitFrom(r->c, p, r->axis1)) return kRefuse;
      const double turned[3] = {-r->axis1[1], r->axis1[0], 0};
      copy3(r->axis2, turned);
    }
    double h = kvutDistance(r->c, p) + r->overshoot;
    constructionLine(next, r->c, r->axis1, h, 0);
    constructionLine(next, r->c, r->axis2, h, 0);
    return kDrawn;
  });
}

namespace {

// The cursor projected along the viewing direction onto the plane through b parallel to the
// user XY plane (unchanged when the view looks along that plane).
void projectToBase(const double* b, double* p) {
  double dir[3];
  if (!readPointVar("VIEWDIR", dir) || std::fabs(dir[2]) < 1e-10) return;
  double t = (b[2] - p[2]) / dir[2];
  along(p, dir, t, p);
}

// Corners of an axis-aligned rectangle between two points (z of the first).
void boxCorners(const double* b, double x0, double y0, double x1, double y1, double (*c)[3]) {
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
    if (p) projectToBase(r->b, p);
    return 1;
  }
  if (!p) return 0;
  if (isMove(state) && !r->follow) return show(*r, state, r->shown);  // only redrawn
  return previewing(r, p, state, [&](Preview& next) {
    double c[3];
    copy3(c, p);
    projectToBase(r->b, c);
    double corners[4][3];
    const double* b = r->b;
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
    if (status && !r->hasSection) r->hasSection = status->addTextAt(r->section, 0, 5) == 0;
    return setLastPoint(r->b);
  }
  if (state == kMvlDragLast) {
    if (status && r->hasSection) status->removeText(r->section);
    r->hasSection = false;
    return 1;
  }
  if (state == kMvlDragEnd && status && r->hasSection) status->setText(r->section, nullptr);
  return previewing(r, p, state, [&](Preview& next) {
    const double* b = r->b;
    double dy = p[1] - b[1];
    double e = r->hasE ? r->e : std::fabs(dy);
    double d = dy < 0 ? -e : e;
    if (status && r->hasSection) {
      char text[256];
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
    if (!trans(r->b, 1, 2, false, a) || !trans(p, 1, 2, false, c)) return kRefuse;
    double dcs[4][3], ucs[4][3];
    boxCorners(a, a[0], a[1], c[0], c[1], dcs);
    for (int i = 0; i < 4; ++i) {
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
    double u = r->view.viewsize * r->f * 0.003;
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

namespace {

bool isPoint(const resbuf* rb) { return rb && (rb->restype == RTPOINT || rb->restype == RT3DPOINT); }
void pointOf(const resbuf* rb, double* p) {
  p[0] = rb->resval.point[0];
  p[1] = rb->resval.point[1];
  p[2] = rb->restype == RTPOINT ? 0.0 : rb->resval.point[2];
}

// The stop point nearest to p within the capture distance, or false.
bool nearestStop(const PtStopRec& r, const double* p, double* out) {
  double best = r.d;
  bool found = false;
  for (const resbuf* s = r.stops; isPoint(s); s = s->next) {
    double q[3];
    pointOf(s, q);
    double d = kvutDistance(q, p);
    if (d < best) {
      best = d;
      copy3(out, q);
      found = true;
    }
  }
  return found;
}

// The point moved onto the nearest ray from the base through a stop point, and onto a stop
// point near it. False without such a ray; caught tells whether a stop point caught it.
bool orthoStop(const PtStopRec& r, double* p, bool& caught) {
  double best = 1e200, foot[3];
  bool found = false;
  for (const resbuf* s = r.stops; isPoint(s); s = s->next) {
    double q[3], f[3], d = 0;
    pointOf(s, q);
    if (kvutDistance(q, r.b) < 1e-12) continue;
    mvl_dist_lp(r.b, q, p, f, &d);
    if (d < best) {
      best = d;
      copy3(foot, f);
      found = true;
    }
  }
  caught = false;
  if (!found) return false;
  copy3(p, foot);
  double stop[3];
  if (nearestStop(r, p, stop)) {
    copy3(p, stop);
    caught = true;
  }
  return true;
}

}  // namespace

extern "C" int mvl_rubb_ptstop(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<PtStopRec*>(data);
  if (!r) return 0;
  switch (state) {
    case kMvlDragStart:
      if (setLastPoint(r->b) != kFromLast) return 0;
      r->hasCursor = mvl_create_cursor(&r->cursor) == 1;
      return r->hasCursor ? kFromLast : 0;
    case kMvlDragFirst:
    case kMvlDragFurther: {
      bool redrawn = mvl_viewstat(&r->view) == 1;
      if (state == kMvlDragFurther && !redrawn) {
        r->shown.draw();
        if (r->hasCursor) mvl_draw_cursor(&r->cursor, 0);
      }
      double end[3];
      copy3(end, p);
      bool caught = nearestStop(*r, p, end);
      mvl_highlight_cursor(caught ? 1 : 0, &r->cursor);
      mvl_colored_cursor(caught ? 1 : 256, &r->cursor);
      r->shown.count = 0;
      r->shown.add(r->b, end, 0);
      r->shown.draw();
      if (!r->hasCursor || !mvl_move_cursor(p, &r->cursor) || mvl_draw_cursor(&r->cursor, 1) != 1) return kRefuse;
      return kDrawn;
    }
    case kMvlDragEnd:
      if (r->hasCursor) mvl_draw_cursor(&r->cursor, 0);
      return erase(*r);
    case kMvlDragAccepted: {
      double stop[3];
      if (p && nearestStop(*r, p, stop)) copy3(p, stop);
      return 1;
    }
    case kMvlDragLast:
      if (r->hasCursor) mvl_delete_cursor(&r->cursor);
      r->hasCursor = false;
      return 1;
    default:
      return 1;
  }
}

extern "C" int mvl_ortho_ptstop(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<PtStopRec*>(data);
  if (!r) return 0;
  if (state == kMvlDragStart) return setLastPoint(r->b);
  if (state == kMvlDragAccepted) {
    bool caught = false;
    if (!r->stops) return kRefuse;
    if (p) orthoStop(*r, p, caught);
    return 1;
  }
  return previewing(r, p, state, [&](Preview& next) {
    if (!r->stops) return kRefuse;
    double q[3];
    copy3(q, p);
    bool caught = false;
    orthoStop(*r, q, caught);
    next.add(r->b, q, caught ? 0 : 1);
    return kDrawn;
  });
}

namespace {

// The user system's axes in the world (columns) and the world image of a user point.
bool ucsAxes(double u[3][3]) {
  const double e[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int c = 0; c < 3; ++c) {
    double w[3];
    if (!trans(e[c], 1, 0, true, w)) return false;
    for (int r = 0; r < 3; ++r) u[r][c] = w[r];
  }
  return true;
}

// A transformation given in the user system (3x3, column convention) as a world matrix that
// keeps the user point b fixed.
bool worldAbout(const double t[4][4], const double* b, double m[4][4]) {
  double u[3][3], bw[3];
  if (!ucsAxes(u) || !trans(b, 1, 0, false, bw)) return false;
  double tmp[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      tmp[r][c] = 0;
      for (int k = 0; k < 3; ++k) tmp[r][c] += u[r][k] * t[k][c];
    }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      m[r][c] = 0;
      for (int k = 0; k < 3; ++k) m[r][c] += tmp[r][k] * u[c][k];  // u is orthonormal: u^-1 = u^T
    }
  for (int r = 0; r < 3; ++r) {
    m[r][3] = bw[r];
    for (int k = 0; k < 3; ++k) m[r][3] -= m[r][k] * bw[k];
    m[3][r] = 0;
  }
  m[3][3] = 1;
  return true;
}

// Runs host commands with HIGHLIGHT 0 inside a command bracket; 1 or 0.
template <typename Run>
int bracketed(Run run) {
  if (!mvl_svcom()) return 0;
  int16_t highlight = 1;
  bool restore = readShortVar("HIGHLIGHT", &highlight);
  resbuf off = csys(0);
  if (restore) kvedSetVar("HIGHLIGHT", &off);
  bool ok = run();
  if (restore) {
    resbuf back = csys(highlight);
    kvedSetVar("HIGHLIGHT", &back);
  }
  return mvl_uncom() && ok ? 1 : 0;
}

}  // namespace

extern "C" int mvl_move(double* p, double m[4][4], const int64_t* ss, int state, void* data) {
  auto* r = static_cast<MoveRec*>(data);
  if (!r) return 0;
  switch (state) {
    case kMvlDragStart:
      return r->lastPoint == 1 ? setLastPoint(r->b) : 1;
    case kMvlDragFirst:
    case kMvlDragFurther: {
      double bw[3], cw[3];
      if (!p || !m || !trans(r->b, 1, 0, false, bw) || !trans(p, 1, 0, false, cw)) return kRefuse;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = i == j ? (i < 3 ? r->k : 1.0) : 0.0;
      for (int i = 0; i < 3; ++i) m[i][3] = cw[i] - r->k * bw[i];
      Preview next;
      if (r->rubber == 1) next.add(r->b, p, 0);
      return show(*r, state, next, kReady);
    }
    case kMvlDragEnd:
      return erase(*r);
    case kMvlDragAccepted:
      if (r->execute != 1) return 1;
      return bracketed([&] {
        if (!p || !ss) return false;
        if (kvedCommand(RTSTR, "_.move", RTPICKS, ss, RTSTR, "", RT3DPOINT, r->b, RT3DPOINT, p, RTNONE) != RTNORM)
          return false;
        if (r->k == 1.0) return true;
        return kvedCommand(RTSTR, "_.scale", RTPICKS, ss, RTSTR, "", RT3DPOINT, p, RTREAL, r->k, RTNONE) == RTNORM;
      });
    default:
      return 1;
  }
}

extern "C" int mvl_rotate(double* p, double m[4][4], const int64_t* ss, int state, void* data) {
  auto* r = static_cast<RotateRec*>(data);
  if (!r) return 0;
  switch (state) {
    case kMvlDragStart:
      return setLastPoint(r->b);
    case kMvlDragFirst:
    case kMvlDragFurther: {
      double rot[4][4];
      if (!p || !m || !mvl_mat_rot(kvutAngle(r->b, p) - r->a0, r->axis, rot) || !worldAbout(rot, r->b, m))
        return kRefuse;
      Preview next;
      next.add(r->b, p, 0);
      return show(*r, state, next, kReady);
    }
    case kMvlDragEnd:
      return erase(*r);
    case kMvlDragAccepted:
      if (r->execute != 1) return 1;
      return bracketed([&] {
        if (!p || !ss) return false;
        double degrees = (kvutAngle(r->b, p) - r->a0) * 180.0 / kPi;
        return kvedCommand(RTSTR, "_.rotate", RTPICKS, ss, RTSTR, "", RT3DPOINT, r->b, RTREAL, degrees, RTNONE) ==
               RTNORM;
      });
    default:
      return 1;
  }
}

extern "C" int mvl_mirror(double* p, double m[4][4], const int64_t*, int state, void* data) {
  auto* r = static_cast<MirrorRec*>(data);
  if (!r) return 0;
  switch (state) {
    case kMvlDragStart:
      return r->lastPoint == 1 ? setLastPoint(r->b) : 1;
    case kMvlDragFirst:
    case kMvlDragFurther: {
      double mir[4][4];
      if (!p || !m || !mvl_mat_mir(2 * kvutAngle(r->b, p), 2, mir) || !worldAbout(mir, r->b, m)) return kRefuse;
      Preview next;
      if (r->rubber == 1) next.add(r->b, p, 0);
      return show(*r, state, next, kReady);
    }
    case kMvlDragEnd:
      return erase(*r);
    default:
      return 1;
  }
}

extern "C" int mvl_line_snap(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<LineSnapRec*>(data);
  if (!r) return 0;
  switch (state) {
    case kMvlDragStart:
      r->drawn = false;
      return r->cursorFlag == 1 ? mvl_create_cursor(&r->cursor) : 1;
    case kMvlDragFirst:
    case kMvlDragFurther:
      if (!p) return 0;
      mvl_lot(r->a, r->b, p, p);
      if (r->cursorFlag == 1) {
        if (r->drawn) mvl_draw_cursor(&r->cursor, 0);
        mvl_move_cursor(p, &r->cursor);
        r->drawn = mvl_draw_cursor(&r->cursor, 1) == 1;
      }
      return 1;
    case kMvlDragFinalPoint:
      if (p) mvl_lot(r->a, r->b, p, p);
      return 1;
    case kMvlDragEnd:
      if (r->cursorFlag == 1 && r->drawn) mvl_draw_cursor(&r->cursor, 0);
      r->drawn = false;
      return 1;
    case kMvlDragLast:
      if (r->cursorFlag == 1) mvl_delete_cursor(&r->cursor);
      return 1;
    default:
      return 1;
  }
}

namespace {

// The intersection of the lines a-b and p-q in the XY plane (z along a-b); false when parallel.
bool meet(const double* a, const double* b, const double* p, const double* q, double* out) {
  double d1x = b[0] - a[0], d1y = b[1] - a[1], d2x = q[0] - p[0], d2y = q[1] - p[1];
  double den = d1x * d2y - d1y * d2x;
  if (std::fabs(den) < 1e-12) return false;
  double t = ((p[0] - a[0]) * d2y - (p[1] - a[1]) * d2x) / den;
  for (int i = 0; i < 3; ++i) out[i] = a[i] + t * (b[i] - a[i]);
  return true;
}

bool snapBase(const LineSnapBaseRec& r, double* p) {
  if (r.onLine || kvutDistance(p, r.p) < 1e-12) return mvl_lot(r.a, r.b, p, p) == 1;
  double x[3];
  if (!meet(r.a, r.b, r.p, p, x)) return false;
  copy3(p, x);
  return true;
}

}  // namespace

extern "C" int mvl_line_snap_base(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<LineSnapBaseRec*>(data);
  if (!r) return 0;
  switch (state) {
    case kMvlDragStart: {
      double foot[3], d = 0;
      mvl_dist_lp(r->a, r->b, r->p, foot, &d);
      r->onLine = d < 1e-6;
      return 1;
    }
    case kMvlDragFirst:
    case kMvlDragFurther:
      return p && snapBase(*r, p) ? 1 : kRefuse;
    case kMvlDragFinalPoint:
      return p && snapBase(*r, p) ? 1 : 0;
    default:
      return 1;
  }
}

// --- The drawn cursor --------------------------------------------------------------------------

namespace {

constexpr double kIso = 0.4330127018922193;

resbuf* shapeList(const double (*v)[3]) {
  return kvutBuildList(RTSHORT, 256, RT3DPOINT, v[0], RT3DPOINT, v[1], RT3DPOINT, v[2], RT3DPOINT, v[3], 0);
}

// The shape of the isometric plane: orthogonal, left, top, right.
resbuf* shapeFor(MvlDrawnCursor* c, int pair) {
  switch (pair) {
    case -1: return c->shapes[0];
    case 0: return c->shapes[1];
    case 1: return c->shapes[3];
    case 2: return c->shapes[2];
    default: return nullptr;
  }
}

void cursorScale(MvlDrawnCursor* c) {
  int16_t size = 0;
  double viewsize = 0, screen[3];
  if (!readShortVar("CURSORSIZE", &size) || !readRealVar("VIEWSIZE", &viewsize) || !readPointVar("SCREENSIZE", screen) ||
      screen[1] <= 0)
    return;  // the scale is kept
  // A percentage of the screen width at every size (100 is the whole width).
  double factor = size * 0.01;
  int16_t w = 0, h = 0;
  const double width = mvl_getWinScrSize(&w, &h) == 1 && w > 0 ? w : 1600.0;  // pixels; 1600 when unknown
  c->scale = width * viewsize * factor / (screen[1] * mvl_paper_viewport_factor());
}

}  // namespace

extern "C" int16_t mvl_create_cursor(MvlDrawnCursor* c) {
  if (!c) return 0;
  static const double ortho[4][3] = {{0.5, 0, 0}, {-0.5, 0, 0}, {0, 0.5, 0}, {0, -0.5, 0}};
  static const double left[4][3] = {{-kIso, 0.25, 0}, {kIso, -0.25, 0}, {0, 0.5, 0}, {0, -0.5, 0}};
  static const double right[4][3] = {{kIso, 0.25, 0}, {-kIso, -0.25, 0}, {0, 0.5, 0}, {0, -0.5, 0}};
  static const double top[4][3] = {{-kIso, 0.25, 0}, {kIso, -0.25, 0}, {kIso, 0.25, 0}, {-kIso, -0.25, 0}};
  mvl_delete_cursor(c);
  c->shapes[0] = shapeList(ortho);
  c->shapes[1] = shapeList(left);
  c->shapes[2] = shapeList(right);
  c->shapes[3] = shapeList(top);
  for (resbuf* s : c->shapes)
    if (!s) return 0;
  cursorScale(c);
  double org[3], xdir[3], ydir[3];
  if (!readPointVar("UCSORG", org) || !readPointVar("UCSXDIR", xdir) || !readPointVar("UCSYDIR", ydir)) return 0;
  double px[3], py[3], d0[3], dx[3], dy[3];
  for (int i = 0; i < 3; ++i) {
    px[i] = org[i] + xdir[i];
    py[i] = org[i] + ydir[i];
  }
  if (!trans(org, 0, 2, false, d0) || !trans(px, 0, 2, false, dx) || !trans(py, 0, 2, false, dy)) return 0;
  if (!mvl_pts2xfm(d0, dx, dy, c->ucsToDcs)) return 0;
  c->shape = shapeFor(c, mvl_iso_snap_pair());
  return c->shape ? 1 : 0;
}

extern "C" int mvl_move_cursor(const double* point, MvlDrawnCursor* c) {
  if (!c || !point) return 0;
  copy3(c->point, point);
  int16_t osmode = 0, aperture = 0;
  double viewsize = 0, screen[3];
  c->aperture = 0;
  if (readShortVar("OSMODE", &osmode) && osmode != 0 && readShortVar("APERTURE", &aperture) &&
      readRealVar("VIEWSIZE", &viewsize) && readPointVar("SCREENSIZE", screen) && screen[1] > 0)
    c->aperture = aperture * viewsize / screen[1];
  return 1;
}

extern "C" int16_t mvl_draw_cursor(MvlDrawnCursor* c, int draw) {
  if (!c) return 0;
  resbuf* shape = shapeFor(c, mvl_iso_snap_pair());
  if (!shape) return 0;
  c->shape = shape;
  cursorScale(c);
  double angle = 0, rot[4][4], scale[4][4], tmp[4][4], at[3];
  readRealVar("SNAPANG", &angle);
  if (!mvl_mat_rot(angle, 2, rot) || !mvl_mat_scale(c->scale, c->scale, c->scale, scale)) return 0;
  // Column convention: drawing = user-to-display x rotation x scaling.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      tmp[i][j] = 0;
      for (int k = 0; k < 4; ++k) tmp[i][j] += rot[i][k] * scale[k][j];
    }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      c->drawing[i][j] = 0;
      for (int k = 0; k < 4; ++k) c->drawing[i][j] += c->ucsToDcs[i][k] * tmp[k][j];
    }
  if (!trans(c->point, 1, 2, false, at)) return 0;
  for (int i = 0; i < 3; ++i) c->drawing[i][3] = at[i];
  int color = draw ? c->color : (c->color == 256 ? 256 : 0);
  // A negative colour draws highlighted.
  if (mvl_draw_veclist_xform(shape, c->drawing, color, c->highlight == 1 ? -1 : 1, 1) != RTNORM) return 0;
  if (c->aperture > 0) {
    double h = c->aperture, box[4][3] = {{at[0] - h, at[1] - h, 0}, {at[0] + h, at[1] - h, 0},
                                         {at[0] + h, at[1] + h, 0}, {at[0] - h, at[1] + h, 0}};
    resbuf* list = kvutBuildList(RTSHORT, -1, RT3DPOINT, box[0], RT3DPOINT, box[1], RT3DPOINT, box[1], RT3DPOINT,
                                 box[2], RT3DPOINT, box[2], RT3DPOINT, box[3], RT3DPOINT, box[3], RT3DPOINT, box[0], 0);
    KvRbChain keep(list);
    // The box stands in display coordinates: drawn through the display-to-user conversion.
    double identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    if (list) kvedGrVecs(list, identity);
  }
  return 1;
}

extern "C" int mvl_highlight_cursor(int on, MvlDrawnCursor* c) {
  if (c) c->highlight = on == 1 ? 1 : 0;
  return 1;
}

extern "C" int mvl_colored_cursor(int color, MvlDrawnCursor* c) {
  if (c) c->color = static_cast<int16_t>(color);
  return 1;
}

extern "C" int mvl_delete_cursor(MvlDrawnCursor* c) {
  if (!c) return 1;
  for (resbuf*& shape : c->shapes) {
    kvutRelRb(shape);
    shape = nullptr;
  }
  c->shape = nullptr;
  return 1;
}

// --- The drag data area and the mode selection -------------------------------------------------

struct MvlDragArea {
  LotHline lotHline;
  AngleHline angleHline;
  VectorHline vectorHline;
  XlineXray xlineXray;
  CrossHline crossHline;
  CirctanHline circtanHline;
  HalfangleHline halfangleHline;
  LotOnPointHline lotOnPointHline;
  Mitlinkreuz mitlinkreuz;
  RectangleRec rectangle;
  TrapezRec trapez;
  BaseRec corner, ucscorner, wcscorner, rubber;
  MyCursorRec mycursor;
  PtStopRec rubbPtstop, orthoPtstop;
  MoveRec move;
  RotateRec rotate;
  LineSnapRec lineSnap;
  LineSnapBaseRec lineSnapBase;
};

void MvlDragAreaDeleter::operator()(MvlDragArea* area) const {
  if (!area) return;
  // Cursors a function made and did not release yet.
  mvl_delete_cursor(&area->rubbPtstop.cursor);
  mvl_delete_cursor(&area->lineSnap.cursor);
  delete area;
}

std::unique_ptr<MvlDragArea, MvlDragAreaDeleter> mvl_drag_area_new() {
  return std::unique_ptr<MvlDragArea, MvlDragAreaDeleter>(new (std::nothrow) MvlDragArea());
}

namespace {

// Reads the elements of a drag mode's argument list in order; each reader fails on a missing
// element or one of another type.
struct Args {
  const resbuf* at;
  bool point(double* p) {
    if (!isPoint(at)) return false;
    pointOf(at, p);
    at = at->next;
    return true;
  }
  bool flag(int& v) {
    if (!at || (at->restype != RTT && at->restype != RTNIL)) return false;
    v = at->restype == RTT ? 1 : 0;
    at = at->next;
    return true;
  }
  bool integer(int& v) {
    if (!at || at->restype != RTSHORT) return false;
    v = at->resval.i16;
    at = at->next;
    return true;
  }
  bool real(double& v, bool integerToo = false) {
    if (at && at->restype == RTREAL) v = at->resval.real;
    else if (integerToo && at && at->restype == RTSHORT) v = at->resval.i16;
    else if (integerToo && at && at->restype == RTLONG) v = at->resval.i32;
    else return false;
    at = at->next;
    return true;
  }
  bool text(const char*& v) {
    if (!at || at->restype != RTSTR) return false;
    v = at->resval.str;
    at = at->next;
    return true;
  }
  // An opened list of at least one point, every element up to its end a point.
  bool stopList(const resbuf*& first) {
    if (!at || at->restype != RTLB) return false;
    const resbuf* e = at->next;
    if (!isPoint(e)) return false;
    first = e;
    while (isPoint(e)) e = e->next;
    if (!e || e->restype != RTLE) return false;
    at = e->next;
    return true;
  }
};

bool sameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

template <typename Rec>
Rec& fresh(Rec& r) {
  r = Rec();
  return r;
}

// Fills the record of a named drag function; -1 for a name of none, else 1 or 0.
int chooseDrag(const char* name, Args a, MvlDragArea& area, MvlDragFunction& fn, void*& data) {
  auto pick = [&](MvlDragFunction f, void* d, bool ok) {
    if (!ok) return 0;
    fn = f;
    data = d;
    return 1;
  };
  int i1 = 0, i2 = 0, i3 = 0;
  if (sameName(name, "mvl_ucscorner")) {
    auto& r = fresh(area.ucscorner);
    return pick(mvl_ucscorner, &r, a.point(r.b));
  }
  if (sameName(name, "mvl_wcscorner")) {
    auto& r = fresh(area.wcscorner);
    return pick(mvl_wcscorner, &r, a.point(r.b));
  }
  if (sameName(name, "mvl_corner")) {
    auto& r = fresh(area.corner);
    return pick(mvl_corner, &r, a.point(r.b));
  }
  if (sameName(name, "mvl_rubber")) {
    auto& r = fresh(area.rubber);
    return pick(mvl_rubberband, &r, a.point(r.b));
  }
  if (sameName(name, "mvl_move")) {
    auto& r = fresh(area.move);
    return pick(mvl_move, &r,
                a.point(r.b) && a.flag(r.execute) && a.flag(r.rubber) && a.real(r.k) && a.flag(r.lastPoint));
  }
  if (sameName(name, "mvl_rubb_ptstop") || sameName(name, "mvl_ortho_ptstop")) {
    bool rubb = sameName(name, "mvl_rubb_ptstop");
    auto& r = fresh(rubb ? area.rubbPtstop : area.orthoPtstop);
    r.hasCursor = false;
    return pick(rubb ? mvl_rubb_ptstop : mvl_ortho_ptstop, &r, a.point(r.b) && a.real(r.d, true) && a.stopList(r.stops));
  }
  if (sameName(name, "mvl_rotate")) {
    auto& r = fresh(area.rotate);
    bool ok = a.point(r.b) && a.integer(i1) && a.flag(r.execute) && a.real(r.a0);
    r.axis = static_cast<int16_t>(i1);
    return pick(mvl_rotate, &r, ok);
  }
  if (sameName(name, "mvl_mycursor")) {
    auto& r = fresh(area.mycursor);
    return pick(mvl_mycursor, &r, a.real(r.f));
  }
  if (sameName(name, "mvl_halfangle_hline")) {
    auto& r = fresh(area.halfangleHline);
    return pick(mvl_halfangle_hline, &r, a.point(r.a) && a.point(r.b) && a.flag(r.half) && a.flag(r.side));
  }
  if (sameName(name, "mvl_lot_on_point_hline")) {
    auto& r = fresh(area.lotOnPointHline);
    return pick(mvl_lot_on_point_hline, &r, a.point(r.p) && a.flag(r.half) && a.flag(r.side));
  }
  if (sameName(name, "mvl_lot_hline")) {
    auto& r = fresh(area.lotHline);
    return pick(mvl_lot_hline, &r, a.point(r.a) && a.point(r.b) && a.flag(r.half));
  }
  if (sameName(name, "mvl_angle_hline")) {
    auto& r = fresh(area.angleHline);
    return pick(mvl_angle_hline, &r, a.real(r.angle) && a.flag(r.half));
  }
  if (sameName(name, "mvl_vector_hline")) {
    auto& r = fresh(area.vectorHline);
    return pick(mvl_vector_hline, &r, a.point(r.v) && a.flag(r.half));
  }
  if (sameName(name, "mvl_xline_xray")) {
    auto& r = fresh(area.xlineXray);
    return pick(mvl_xline_xray, &r, a.point(r.p) && a.flag(r.half));
  }
  if (sameName(name, "mvl_cross_hline")) {
    auto& r = fresh(area.crossHline);
    const char* unused = nullptr;
    return pick(mvl_cross_hline, &r, a.text(unused) && a.integer(r.type) && a.integer(r.axisMode));
  }
  if (sameName(name, "mvl_mitlinkreuz")) {
    auto& r = fresh(area.mitlinkreuz);
    return pick(mvl_mitlinkreuz, &r, a.point(r.c) && a.real(r.overshoot) && a.integer(r.axisMode));
  }
  if (sameName(name, "mvl_rectangle")) {
    auto& r = fresh(area.rectangle);
    bool ok = a.point(r.b) && a.integer(i2) && a.integer(i3);
    r.mode = static_cast<int16_t>(i2);
    r.follow = static_cast<int16_t>(i3);
    return pick(mvl_rectangle, &r, ok);
  }
  if (sameName(name, "mvl_circtan_hline")) {
    auto& r = fresh(area.circtanHline);
    return pick(mvl_circtan_hline, &r, a.point(r.c) && a.real(r.r) && a.flag(r.half));
  }
  if (sameName(name, "mvl_trapez")) {
    auto& r = fresh(area.trapez);
    if (!pick(mvl_trapez, &r, a.point(r.b) && a.text(r.text1) && a.text(r.text2))) return 0;
    if (!a.at) return 1;
    // The optional half-height; another type fails after the function was chosen.
    r.hasE = a.real(r.e, true) ? 1 : 0;
    return r.hasE;
  }
  return -1;
}

int chooseSnap(const char* name, Args a, MvlDragArea& area, MvlDragFunction& fn, void*& data) {
  if (sameName(name, "mvl_line_snap")) {
    auto& r = area.lineSnap;
    mvl_delete_cursor(&r.cursor);
    r = LineSnapRec();
    int flag = 0;
    if (!a.point(r.a) || !a.point(r.b) || !a.integer(flag) || kvutDistance(r.a, r.b) < 1e-12) return 0;
    r.cursorFlag = static_cast<int16_t>(flag);
    fn = mvl_line_snap;
    data = &r;
    return 1;
  }
  if (sameName(name, "mvl_line_snap_base")) {
    auto& r = fresh(area.lineSnapBase);
    if (!a.point(r.a) || !a.point(r.b) || !a.point(r.p) || kvutDistance(r.a, r.b) < 1e-12) return 0;
    fn = mvl_line_snap_base;
    data = &r;
    return 1;
  }
  return -1;
}

}  // namespace

int mvl_drag_select(MvlGetPointDesc* desc, MvlDragArea& area) {
  if (!desc) return 0;
  if (desc->snapDragMode && !desc->snapDragFunction) {
    int r = chooseSnap(desc->snapDragMode, Args{desc->snapDragArgs}, area, desc->snapDragFunction, desc->snapDragData);
    if (r == 0) return 0;
  }
  if (desc->dragMode && !desc->dragFunction) {
    int r = chooseDrag(desc->dragMode, Args{desc->dragArgs}, area, desc->dragFunction, desc->dragData);
    if (r == 0) return 0;
  }
  return 1;
}
