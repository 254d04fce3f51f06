// What the drag functions share (drag_*.cpp): small vector helpers over points of the user system,
// the previews they draw and erase, and the parameter record of each drag function.
#pragma once

#include <cmath>
#include <cstring>

#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/input/drag_functions.h"

namespace mvldrag {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRefuse = -5001, kDrawn = 5000, kReady = 5100, kFromLast = -5013;

// --- Small vector helpers (points of the user system) -----------------------------------------

inline void copy3(double* to, const double* from) { std::memcpy(to, from, 3 * sizeof(double)); }
inline void along(const double* p, const double* u, double s, double* out) {
  for (int i = 0; i < 3; ++i) out[i] = p[i] + s * u[i];
}
// The unit vector from a to b; false when they coincide.
inline bool unitFrom(const double* a, const double* b, double* u) {
  double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (n < 1e-12) return false;
  for (int i = 0; i < 3; ++i) u[i] = d[i] / n;
  return true;
}

inline resbuf csys(int code) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = static_cast<int16_t>(code);
  return rb;
}
// Between the world (0), the user system (1) and the display (2); disp: as a displacement.
inline bool trans(const double* p, int from, int to, bool disp, double* out) {
  resbuf f = csys(from), t = csys(to);
  return kvedTrans(p, &f, &t, disp ? 1 : 0, out) == RTNORM;
}

inline bool readPointVar(const char* name, double* p) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM || (rb.restype != RTPOINT && rb.restype != RT3DPOINT)) return false;
  p[0] = rb.resval.point[0];
  p[1] = rb.resval.point[1];
  p[2] = rb.restype == RTPOINT ? 0.0 : rb.resval.point[2];
  return true;
}
inline bool readShortVar(const char* name, int16_t* v) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM || rb.restype != RTSHORT) return false;
  *v = rb.resval.i16;
  return true;
}
inline bool readRealVar(const char* name, double* v) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM || rb.restype != RTREAL) return false;
  *v = rb.resval.real;
  return true;
}

// The viewing direction in the user system (the display's Z axis); (0,0,1) when unknown.
inline void viewDirection(double* v) {
  const double z[3] = {0, 0, 1};
  if (!trans(z, 2, 1, true, v)) copy3(v, z);
}

// p moved along dir onto the plane through o with normal n; false when dir is parallel to it.
inline bool alongOntoPlane(const double* p, const double* dir, const double* o, const double* n, double* out) {
  const double denom = dir[0] * n[0] + dir[1] * n[1] + dir[2] * n[2];
  if (std::fabs(denom) < 1e-12) return false;
  const double t = ((o[0] - p[0]) * n[0] + (o[1] - p[1]) * n[1] + (o[2] - p[2]) * n[2]) / denom;
  along(p, dir, t, out);
  return true;
}

inline int setLastPoint(const double* p) {
  resbuf rb{};
  rb.restype = RT3DPOINT;
  copy3(rb.resval.point, p);
  return kvedSetVar("LASTPOINT", &rb) == RTNORM ? kFromLast : 0;
}

// The construction length: ten times the diagonal of the view.
inline bool constructionLength(double& length) {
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
inline int show(Common& r, int state, const Preview& next, int answer = kDrawn) {
  if (mvl_viewstat(&r.view) == 1 && state == kMvlDragFurther) state = kMvlDragFirst;
  if (state == kMvlDragFurther) r.shown.draw();
  r.shown = next;
  r.shown.draw();
  return answer;
}

// -6003 erases the preview.
inline int erase(Common& r) {
  r.shown.draw();
  r.shown.count = 0;
  return 1;
}

inline bool isMove(int state) { return state == kMvlDragFirst || state == kMvlDragFurther; }

// A construction line from p along u: a ray (half) or the whole line.
inline void constructionLine(Preview& next, const double* p, const double* u, double length, int half) {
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
// The centre filter's drag: two lines and the plane through them; the last cursor point
// projected onto the plane along the viewing direction, when it could be.
struct CentreDragRec : Common {
  double a1[3], b1[3], a2[3], b2[3];
  double origin[3], normal[3];
  double projected[3] = {0, 0, 0};
  bool valid = false;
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
inline int previewing(Rec* r, double* p, int state, Build build) {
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

// Points in argument lists and stop lists: 2D points lie at z 0.
inline bool isPoint(const resbuf* rb) { return rb && (rb->restype == RTPOINT || rb->restype == RT3DPOINT); }
inline void pointOf(const resbuf* rb, double* p) {
  p[0] = rb->resval.point[0];
  p[1] = rb->resval.point[1];
  p[2] = rb->restype == RTPOINT ? 0.0 : rb->resval.point[2];
}

}  // namespace mvldrag
