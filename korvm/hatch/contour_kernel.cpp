// The contour engine's small helpers: items, the plane matrix, planar tests, elliptical edges,
// interaction and debug marks.
#include "korvm/hatch/contour_kernel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/base/script_call.h"
#include "korvm/input/prompts.h"
#include "kvme/kvme_db_util.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
// One tolerance serves several scales: an absolute length in the planar tests, a share of a
// squared in the circle test of paramForRadius, and a slack on parameters in radians.
constexpr double kTol = 1e-9;
constexpr char kCatalogue[] = "mvlhatch";

bool elliptical(const MvlTopoEdge* e) { return e && e->kind == 'E'; }

// The semi-axes and the unit major axis of an elliptical edge; false when degenerate.
struct Axes {
  double a, b, ux, uy;
};
// The edge's direction holds the major semi-axis as a vector, so its length is a, and second[2]
// holds the ratio b / a. Only a zero or non-finite a fails here. A zero b passes, so the callers
// that divide by b test it themselves.
bool axesOf(const MvlTopoEdge* e, Axes& out) {
  out.a = std::hypot(e->direction[0], e->direction[1]);
  out.b = out.a * e->second[2];
  if (!(out.a > 0) || !std::isfinite(out.a)) return false;
  out.ux = e->direction[0] / out.a;
  out.uy = e->direction[1] / out.a;
  return true;
}

// The point relative to the centre in the ellipse's own axes.
void toAxes(const MvlTopoEdge* e, const Axes& ax, const double* p, double& x, double& y) {
  const double dx = p[0] - e->first[0], dy = p[1] - e->first[1];
  x = dx * ax.ux + dy * ax.uy;
  y = -dx * ax.uy + dy * ax.ux;
}

// The radius of curvature at the parameter: (a^2 sin^2 t + b^2 cos^2 t)^(3/2) / (a b).
double radiusAt(const Axes& ax, double t) {
  const double s = std::sin(t), c = std::cos(t);
  return std::pow(ax.a * ax.a * s * s + ax.b * ax.b * c * c, 1.5) / (ax.a * ax.b);
}

// Solves the curvature formula of radiusAt for sin^2 t: (radius a b)^(2/3) = b^2 + (a^2 - b^2)
// sin^2 t. With a = 2, b = 1 and radius 1.41421 the cube root is 2, s2 is 1/3 and t is about
// 0.6155. A circle has the same radius everywhere and would divide by zero, hence the early 0.
bool paramForRadius(const Axes& ax, double radius, double& t) {
  const double a2 = ax.a * ax.a, b2 = ax.b * ax.b;
  if (std::fabs(a2 - b2) <= kTol * a2 || !(ax.b > 0)) return false;
  const double s2 = (std::cbrt(radius * radius * a2 * b2) - b2) / (a2 - b2);
  // Rounding at the ends of the quarter can push s2 slightly past 0 or 1. That much is accepted
  // and then clamped, so that sqrt and asin stay in their domain; the negated test also turns away
  // a NaN.
  if (!(s2 >= -kTol && s2 <= 1 + kTol)) return false;
  t = std::asin(std::sqrt(std::clamp(s2, 0.0, 1.0)));
  return true;
}

// The three dividing parameters of the first quarter.
bool quarter(const Axes& ax, double* t, double* radii) {
  // The radii of curvature at the ends of the major and minor axis. For a = 2, b = 1 they are 0.5
  // and 4, and the five terms are about 0.5, 0.841, 1.414, 2.378 and 4. The caller must have made
  // sure that b is above 0, as r4 divides by it.
  const double r0 = ax.b * ax.b / ax.a, r4 = ax.a * ax.a / ax.b;
  if (radii)
    for (int k = 0; k <= 4; ++k) radii[k] = r0 * std::pow(r4 / r0, k / 4.0);
  // paramForRadius has no answer for a circle, so the quarter is divided evenly instead.
  if (std::fabs(ax.b / ax.a - 1) <= kTol) {
    t[0] = kPi / 8, t[1] = kPi / 4, t[2] = 3 * kPi / 8;
    return true;
  }
  for (int k = 1; k <= 3; ++k)
    if (!paramForRadius(ax, r0 * std::pow(r4 / r0, k / 4.0), t[k - 1])) return false;
  return true;
}

// The sixteen sector boundaries of a turn, ascending, the last 2 pi.
bool boundaries(const Axes& ax, double* b) {
  double q[3];
  if (!quarter(ax, q, nullptr)) return false;
  const double quarterPoints[4] = {q[0], q[1], q[2], kPi / 2};
  // The other quarters mirror or repeat the first. The second and fourth run backwards through q
  // (index 2 - k), which keeps the sixteen values ascending as sectorOf needs them.
  for (int k = 0; k < 4; ++k) {
    b[k] = quarterPoints[k];
    b[4 + k] = k < 3 ? kPi - q[2 - k] : kPi;
    b[8 + k] = k < 3 ? kPi + q[k] : 3 * kPi / 2;
    b[12 + k] = k < 3 ? kTwoPi - q[2 - k] : kTwoPi;
  }
  return true;
}

// The first boundary not below t decides, so a parameter on a boundary, or up to kTol past it,
// counts to the sector that ends there.
int sectorOf(const double* b, double t) {
  for (int k = 0; k < 16; ++k)
    if (t <= b[k] + kTol) return k + 1;
  return 16;
}

double viewStep() {
  resbuf rb{};
  // Without a usable VIEWSIZE the marks get the size they would have in a view of height 1.
  if (kvedGetVar("VIEWSIZE", &rb) != RTNORM || !std::isfinite(rb.resval.real)) return 1.0 / 60;
  return rb.resval.real / 60;
}

int stroke(double x0, double y0, double x1, double y1, double z, int colour) {
  const double a[3] = {x0, y0, z}, b[3] = {x1, y1, z};
  return kvedGrDraw(a, b, colour, 0);
}

}  // namespace

extern "C" {

int mvl_kontur_items_append(MvlKonturItem** items, int* count, int32_t start, int32_t kind) {
  // A negative count is handed back as it is, and nothing is allocated or written.
  if (!items || !count || *count < 0) return count ? *count : 0;
  const unsigned n = static_cast<unsigned>(*count);
  // The capacity is the next power of two of the count: it is full when the count is one.
  if (n == 0 || std::has_single_bit(n)) {
    // The capacity is never stored but follows from the count: blocks of 1, 2, 4 and 8 items are
    // allocated at counts 0, 1, 2 and 4. The count must therefore change only by appending or by
    // mvl_kontur_items_free, or a write could land past the block.
    const size_t capacity = n == 0 ? 1 : size_t{n} * 2;
    auto* grown = static_cast<MvlKonturItem*>(std::realloc(*items, capacity * sizeof(MvlKonturItem)));
    // A failed realloc leaves the old block valid, so the caller still owns its items and must
    // free them. An unchanged count is the only sign of the failure.
    if (!grown) return *count;
    *items = grown;
  }
  (*items)[n] = {start, kind};
  return ++*count;
}

void mvl_kontur_items_free(MvlKonturItem** items, int* count) {
  if (items) {
    std::free(*items);
    *items = nullptr;
  }
  if (count) *count = 0;
}

void mvl_topo_plane_matrix(double angle, double xScale, double yScale, const double* zRow, const double* translation,
                           double matrix[4][4]) {
  // A row vector (x, y, z, 1) times this matrix gives x row 0 + y row 1 + z row 2 + row 3. A null
  // zRow stands for the unit z axis, a null translation for none.
  matrix[0][0] = xScale * std::cos(angle);
  matrix[0][1] = xScale * std::sin(angle);
  matrix[1][0] = yScale * std::cos(angle + kPi / 2);
  matrix[1][1] = yScale * std::sin(angle + kPi / 2);
  matrix[0][2] = matrix[1][2] = 0;
  matrix[0][3] = matrix[1][3] = matrix[2][3] = 0;
  for (int j = 0; j < 3; ++j) {
    matrix[2][j] = zRow ? zRow[j] : (j == 2 ? 1 : 0);
    matrix[3][j] = translation ? translation[j] : 0;
  }
  matrix[3][3] = 1;
}

double mvl_topo_dist2d(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

double mvl_topo_cross(double a, double b, double c, double d) { return a * d - b * c; }

int mvl_topo_unit2d(double* v) {
  const double l = std::hypot(v[0], v[1]);
  if (!(l > kTol)) return 0;
  v[0] /= l;
  v[1] /= l;
  return 1;
}

// Here a is the distance travelled from p out of a total b, which must not be 0: a = 0 gives p, a
// = b gives q, and a = 1, b = 4 between x = 0 and x = 8 gives 2.
void mvl_topo_interpolate(const double* p, const double* q, double a, double b, double* out) {
  out[0] = ((b - a) * p[0] + a * q[0]) / b;
  out[1] = ((b - a) * p[1] + a * q[1]) / b;
  out[2] = 0;
}

int mvl_topo_angle_in_range(const double* point, const double* centre, double from, double to) {
  double a = std::atan2(point[1] - centre[1], point[0] - centre[0]);
  // atan2 answers in [-pi, pi], so negative angles are raised by a turn; from and to are expected
  // in [0, 2 pi] as well. A range from 3 pi/2 to pi/2 runs through 0: angle 0 lies in it, angle pi
  // does not.
  if (a < 0) a += kTwoPi;
  if (from <= to) return a >= from && a <= to;
  return !(a > to && a < from);
}

int mvl_topo_angle_within(double limit, double angle) {
  double a = std::fmod(angle, kTwoPi);
  if (a < 0) a += kTwoPi;
  return a <= limit;
}

// Both comparisons are strict, so a tolerance of 0 matches nothing, not even equal values.
int mvl_topo_near(double a, double b, double tolerance) { return b > a - tolerance && b < a + tolerance; }

int mvl_topo_same_point(const double* p, const double* q, double tolerance) {
  return mvl_topo_near(p[0], q[0], tolerance) && mvl_topo_near(p[1], q[1], tolerance);
}

// A mode with neither bit set tests nothing and answers 1.
int mvl_topo_boxes_overlap(const MvlTopoEdge* a, const MvlTopoEdge* b, int mode) {
  if ((mode & 1) && (a->box[2] < b->box[0] || b->box[2] < a->box[0])) return 0;
  if ((mode & 2) && (a->box[3] < b->box[1] || b->box[3] < a->box[1])) return 0;
  return 1;
}

int mvl_topo_loop_boxes_overlap(const MvlTopoLoop* a, const MvlTopoLoop* b) {
  return !(a->box[2] < b->box[0] || b->box[2] < a->box[0] || a->box[3] < b->box[1] || b->box[3] < a->box[1]);
}

int mvl_topo_point_vs_ellipse(const MvlTopoEdge* edge, const double* point) {
  if (!elliptical(edge)) return -2;
  Axes ax;
  // Semi-axes above kTol keep the shrunk ones below positive, so the divisions by a - kTol and b -
  // kTol are valid.
  if (!axesOf(edge, ax) || !(ax.a > kTol) || !(ax.b > kTol)) return 0;
  double x, y;
  toAxes(edge, ax, point, x, y);
  // Despite its name this gives no yes or no but the left side of the ellipse equation for the
  // resized axes: below 1 inside, above 1 outside.
  auto inside = [&](double grow) {
    const double u = x / (ax.a + grow), v = y / (ax.b + grow);
    return u * u + v * v;
  };
  if (inside(kTol) > 1) return 1;
  if (inside(-kTol) < 1) return -1;
  return 0;
}

int mvl_topo_ell_point(const MvlTopoEdge* edge, double t, double* out) {
  Axes ax;
  if (!elliptical(edge) || !out || !axesOf(edge, ax)) return 0;
  while (t <= -kTol) t += kTwoPi;
  while (t > kTwoPi + kTol) t -= kTwoPi;
  const double v[2] = {ax.a * std::cos(t), ax.b * std::sin(t)};
  return mvl_topo_ell_to_plane(edge, v, out);
}

int mvl_topo_ell_param(const MvlTopoEdge* edge, const double* point, double start, double* parameter) {
  Axes ax;
  if (!elliptical(edge) || !point || !parameter || !axesOf(edge, ax) || !(ax.b > 0)) return 0;
  double x, y;
  toAxes(edge, ax, point, x, y);
  // Dividing by the semi-axes gives the ellipse's parameter, not the polar angle. With a = 2, b =
  // 1 the point (1.41421, 0.70711) has parameter pi/4, though its polar angle is only about 0.46.
  double t = std::atan2(y / ax.b, x / ax.a);
  while (t < start) t += kTwoPi;
  *parameter = t;
  return 1;
}

int mvl_topo_ell_tangent(const MvlTopoEdge* edge, double t, double* tangent) {
  Axes ax;
  if (!elliptical(edge) || !tangent || !axesOf(edge, ax)) return 0;
  // The derivative of (a cos t, b sin t), turned into the plane by the major axis. It vanishes at
  // t = 0 when b is 0, and the function then answers 0.
  const double dx = -ax.a * std::sin(t), dy = ax.b * std::cos(t);
  double v[2] = {dx * ax.ux - dy * ax.uy, dx * ax.uy + dy * ax.ux};
  if (!mvl_topo_unit2d(v)) return 0;
  tangent[0] = v[0];
  tangent[1] = v[1];
  return 1;
}

int mvl_topo_ell_param_for_radius(const MvlTopoEdge* edge, double radius, double* parameter) {
  Axes ax;
  if (!elliptical(edge) || !parameter || !axesOf(edge, ax)) return 0;
  return paramForRadius(ax, radius, *parameter);
}

int mvl_topo_ell_quarter(const MvlTopoEdge* edge, double* parameters, double* radii) {
  Axes ax;
  if (!elliptical(edge) || !parameters || !axesOf(edge, ax) || !(ax.b > 0)) return 0;
  return quarter(ax, parameters, radii);
}

// The inverse of toAxes; z is taken from the centre.
int mvl_topo_ell_to_plane(const MvlTopoEdge* edge, const double* v, double* out) {
  Axes ax;
  if (!elliptical(edge) || !v || !out || !axesOf(edge, ax)) return 0;
  out[0] = edge->first[0] + v[0] * ax.ux - v[1] * ax.uy;
  out[1] = edge->first[1] + v[0] * ax.uy + v[1] * ax.ux;
  out[2] = edge->first[2];
  return 1;
}

int mvl_topo_ell_radius_at(const MvlTopoEdge* edge, const double* point, double* radius) {
  Axes ax;
  if (!elliptical(edge) || !point || !radius || !axesOf(edge, ax) || !(ax.b > 0)) return 0;
  // With cos t = x / a and sin t = y / b.
  *radius = radiusAt(ax, std::atan2(point[1] / ax.b, point[0] / ax.a));
  return 1;
}

int mvl_topo_ell_sectors(const MvlTopoEdge* edge, double start, double end, int* startSector, int* endSector) {
  Axes ax;
  double b[16];
  if (!elliptical(edge) || !startSector || !endSector || !axesOf(edge, ax) || !(ax.b > 0) || !boundaries(ax, b))
    return 0;
  auto turn = [](double t) {
    t = std::fmod(t, kTwoPi);
    return t < 0 ? t + kTwoPi : t;
  };
  // Both parameters are reduced to [0, 2 pi) before they are compared. A full turn from 0 to 2 pi
  // thus has e = s = 0 and gives sectors 1 and 17; on a circle, pi to pi/8 gives 8 and 17.
  const double s = turn(start), e = turn(end);
  *startSector = sectorOf(b, s);
  *endSector = sectorOf(b, e) + (e <= s ? 16 : 0);
  return 1;
}

int mvl_topo_arc_bulge(const double* p, const double* q, double radius, double* bulge, double* centre) {
  if (!p || !q || !bulge) return 0;
  const double half = mvl_topo_dist2d(p, q) / 2, r = std::fabs(radius);
  // A half circle is refused too, as half then equals r. Equal points are refused because the
  // centre divides by the chord.
  if (!(half < r) || !(half > 0)) return 0;
  // alpha is half the angle of the shorter arc, and the bulge is the tangent of a quarter of that
  // angle. From (0, 0) to (2, 0) with radius 1.41421, alpha is pi/4, the bulge 0.41421 and the
  // centre (1, 1); the negative radius gives -0.41421 and (1, -1).
  const double alpha = std::asin(half / r);
  *bulge = radius < 0 ? -std::tan(alpha / 2) : std::tan(alpha / 2);
  if (centre) {
    // The centre lies on the left of p -> q for a counter-clockwise arc.
    const double h = std::sqrt(r * r - half * half), dx = (q[0] - p[0]) / (2 * half), dy = (q[1] - p[1]) / (2 * half);
    const double side = radius < 0 ? -1 : 1;
    centre[0] = (p[0] + q[0]) / 2 - side * dy * h;
    centre[1] = (p[1] + q[1]) / 2 + side * dx * h;
    centre[2] = p[2];
  }
  return 1;
}

int mvl_topo_userbreak(void) {
  if (!kvedUsrBrk()) return 0;
  const char* text = nullptr;
  if (mvl_msg(kCatalogue, 3, &text) == 1 && text) mvl_prompt(text);
  return 1;
}

int mvl_topo_question(const char* catalogue, int message) {
  const char* text = nullptr;
  if (!catalogue || mvl_msg(catalogue, static_cast<int16_t>(message), &text) != 1 || !text) {
    mvl_set_mvl_trace(1);
    return 0;
  }
  // The result 0 covers both a plain no (-1) and a failure, so a caller that must tell them apart
  // has to look at the trace flag.
  const int answer = mvl_yesno(text, 1);
  if (answer == 1) return 1;
  if (answer != -1) mvl_set_mvl_trace(1);
  return 0;
}

// Only the entities are erased; the set itself stays allocated and is still the caller's to free,
// as mvl_kontur_erase_free does afterwards.
int mvl_topo_erase_set(const kds_name ss) {
  if (!ss) return 0;
  KvMeSSEntIterator entities(ss);
  return DbUtil::erase(entities) == Kv::eOk;
}

int mvl_topo_diamond(const double* p, int colour) {
  if (!p) return 0;
  const double s = viewStep();
  stroke(p[0] + s, p[1], p[0], p[1] + s, p[2], colour);
  stroke(p[0], p[1] + s, p[0] - s, p[1], p[2], colour);
  stroke(p[0] - s, p[1], p[0], p[1] - s, p[2], colour);
  stroke(p[0], p[1] - s, p[0] + s, p[1], p[2], colour);
  return 1;
}

int mvl_topo_cross_mark(const double* p, int colour) {
  if (!p) return 0;
  const double s = viewStep();
  stroke(p[0] - s, p[1], p[0] + s, p[1], p[2], colour);
  stroke(p[0], p[1] - s, p[0], p[1] + s, p[2], colour);
  return 1;
}

int mvl_topo_cross_ucs(const double* point, int colour, int16_t code) {
  if (!point) return 0;
  resbuf sys{};
  sys.restype = RTSHORT;
  sys.resval.i16 = code;
  double at[3];
  if (kvedTrans(point, &sys, &sys, 0, at) != RTNORM) return 0;
  return mvl_topo_cross_mark(at, colour);
}

int mvl_topo_list_point(const double* point, int diagnose) {
  resbuf rb{};
  // An unreadable LUPREC becomes -1, which makes mvl_topo_list_point_prec print the label alone.
  const int luprec = kvedGetVar("LUPREC", &rb) == RTNORM ? rb.resval.i16 : -1;
  return mvl_topo_list_point_prec(point, diagnose, luprec);
}

int mvl_topo_list_point_prec(const double* point, int diagnose, int luprec) {
  const char* label = nullptr;
  mvl_printf("\n");
  if (mvl_msg(kCatalogue, static_cast<int16_t>(diagnose ? 58 : 57), &label) == 1 && label) mvl_printf("%s", label);
  if (!point || luprec < 0 || luprec > 8) return 1;
  // Width and precision grow together: "%5.0f" at LUPREC 0 up to "%13.8f" at 8.
  const int width = 5 + luprec;
  mvl_printf("\tX : %*.*f, \tY : %*.*f, \tZ : %*.*f", width, luprec, point[0], width, luprec, point[1], width, luprec,
             point[2]);
  return 1;
}

}  // extern "C"
