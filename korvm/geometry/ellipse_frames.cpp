// Ellipse frames, points, parameter ranges and normals.
#include "korvm/geometry/ellipses.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "korvm/geometry/polynomial_roots.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

bool finite2(const double* p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

// The point relative to the centre in the ellipse's own axes.
void toAxes(const mvl_ell_rec& rec, const double* p, double& x, double& y) {
  const double c = std::cos(rec.angle), s = std::sin(rec.angle);
  const double dx = p[0] - rec.center[0], dy = p[1] - rec.center[1];
  x = c * dx + s * dy;
  y = -s * dx + c * dy;
}

double dist2(double ax, double ay, double bx, double by) { return (ax - bx) * (ax - bx) + (ay - by) * (ay - by); }

}  // namespace

extern "C" {

int mvl_vec_rotate(double angle, const double* vec, double* out) {
  if (!vec || !out) return 0;
  const double c = std::cos(angle), s = std::sin(angle);
  const double x = vec[0], y = vec[1];
  out[0] = c * x - s * y;
  out[1] = s * x + c * y;
  return 1;
}

int mvl_ellrec_copy(mvl_ell_rec* dst, const mvl_ell_rec* src) {
  if (!dst || !src) return 0;
  dst->center[0] = src->center[0];
  dst->center[1] = src->center[1];
  dst->angle = src->angle;
  dst->a = src->a;
  dst->b = src->b;
  dst->start = src->start;
  dst->end = src->end;
  return 1;
}

int mvl_ellrec_point(const mvl_ell_rec* rec, double t, double* point) {
  if (!rec || !point) return 0;
  const double local[2] = {rec->a * std::cos(t), rec->b * std::sin(t)};
  mvl_vec_rotate(rec->angle, local, point);
  point[0] += rec->center[0];
  point[1] += rec->center[1];
  point[2] = 0;
  return 1;
}

int mvl_ellrec_deriv(const mvl_ell_rec* rec, double t, double* vec) {
  if (!rec || !vec) return 0;
  const double local[2] = {-rec->a * std::sin(t), rec->b * std::cos(t)};
  mvl_vec_rotate(rec->angle, local, vec);
  vec[2] = 0;
  return 1;
}

int mvl_ellrec_isfull(const mvl_ell_rec* rec) {
  return rec && std::fabs(std::fabs(rec->start - rec->end) - kTwoPi) < mvl_ell_tol ? 1 : 0;
}

int mvl_ellrec_frame(mvl_ell_rec* move, mvl_ell_rec* rec, mvl_frame* frame) {
  if (!rec || !frame) return 0;
  const double c = std::cos(rec->angle), s = std::sin(rec->angle);
  *frame = {{c, s, -s, c}, {-rec->center[0], -rec->center[1]}};
  if (move) {
    mvl_frame_apply(move->center, frame);
    move->angle -= rec->angle;
  }
  rec->center[0] = rec->center[1] = 0;
  rec->angle = 0;
  return 1;
}

int mvl_frame_apply(double* point, const mvl_frame* f) {
  if (!point || !f) return 0;
  const double x = point[0] + f->t[0], y = point[1] + f->t[1];
  point[0] = f->m[0] * x + f->m[1] * y;
  point[1] = f->m[2] * x + f->m[3] * y;
  return 1;
}

int mvl_frame_invert(const mvl_frame* f, double* point) {
  if (!f || !point) return 0;
  const double* m = f->m;
  const double det = m[0] * m[3] - m[1] * m[2];
  const double largest = std::max({std::fabs(m[0]), std::fabs(m[1]), std::fabs(m[2]), std::fabs(m[3])});
  if (det == 0 || std::fabs(det) < 1e-12 * largest) return 0;
  const double x = point[0], y = point[1];
  point[0] = (m[3] * x - m[1] * y) / det - f->t[0];
  point[1] = (-m[2] * x + m[0] * y) / det - f->t[1];
  return 1;
}

int mvl_frame_mult(mvl_frame* a, const mvl_frame* b) {
  if (!a || !b) return 0;
  const double* p = a->m;
  const double* q = b->m;
  const double m[4] = {p[0] * q[0] + p[1] * q[2], p[0] * q[1] + p[1] * q[3], p[2] * q[0] + p[3] * q[2],
                       p[2] * q[1] + p[3] * q[3]};
  std::copy(m, m + 4, a->m);
  return 1;
}

int mvl_ellrec_normpar(double* start, double* end, int* flag) {
  if (!start || !end || !flag) return 0;
  double span = *end - *start;
  if (std::fabs(span) <= 1e-8) {
    *flag = -1;
    return 1;
  }
  span = mvl_turns_into(span, -1e-8, kTwoPi + 1e-8);
  if (std::fabs(span) <= 1e-8 || std::fabs(span - kTwoPi) <= 1e-8) {
    *flag = 1;
    return 1;
  }
  double s = mvl_turns_into(*start, -1e-8, kTwoPi + 1e-8);
  if (std::fabs(s) <= 1e-8 || std::fabs(s - kTwoPi) <= 1e-8) s = 0;
  *start = s;
  *end = s + span;
  *flag = 0;
  return 1;
}

int mvl_ellrec_onarc(const double* point, const mvl_ell_rec* rec) {
  if (!point || !rec) return 0;
  double start = rec->start, end = rec->end;
  int flag;
  mvl_ellrec_normpar(&start, &end, &flag);
  if (flag == 1) return 1;
  double x, y;
  toAxes(*rec, point, x, y);
  // atan2(y / b, x / a), scaled by a b so that a flat ellipse divides by nothing.
  double s = (x == 0 && y == 0) ? 0.0 : std::atan2(y * rec->a, x * rec->b);
  const double tol = mvl_ell_tol;
  for (double bound : {start, end}) {
    const double d = std::fabs(s - bound);
    if (d < tol || std::fabs(kTwoPi - d) < tol) return 1;
  }
  if (s < 0) s += kTwoPi;
  if (s >= start - tol) return s < end + tol ? 1 : 0;
  return s + kTwoPi < end + tol ? 1 : 0;
}

int mvl_isonellipse(const mvl_ell_rec* rec, const double* point, double tol) {
  if (!rec || !point || !finite2(point) || !std::isfinite(tol) || tol < 0) return 0;
  const double a = rec->a, b = rec->b;
  if (!(a > 0) || !(b > 0) || !std::isfinite(a) || !std::isfinite(b)) return 0;
  double u, v;
  toAxes(*rec, point, u, v);
  auto ring = [&](double ra, double rb) { return u * u / (ra * ra) + v * v / (rb * rb); };
  if (ring(a, b) > 1) {
    if (!(ring(a + tol, b + tol) <= 1)) return 0;
  } else if (tol < b && !(ring(a - tol, b - tol) >= 1)) {
    return 0;
  }
  const double tol2 = tol * tol;
  double s0 = rec->start, d = rec->end - rec->start;
  if (std::fabs(d) <= 2e-9) return dist2(u, v, a * std::cos(s0), b * std::sin(s0)) <= tol2 ? 1 : 0;
  d = mvl_turns_into(d, -1e-9, kTwoPi + 1e-9);
  if (std::fabs(d) <= 1e-9 || std::fabs(std::fabs(d) - kTwoPi) <= 1e-9) return 1;
  s0 = mvl_turns_into(s0, -(kPi + 1e-9), kPi + 1e-9);
  if (std::fabs(std::fabs(s0) - kPi) <= 1e-9) s0 = -kPi;
  if (dist2(u, v, a * std::cos(s0), b * std::sin(s0)) <= tol2 ||
      dist2(u, v, a * std::cos(s0 + d), b * std::sin(s0 + d)) <= tol2)
    return 1;
  if (std::fabs(u) <= tol && std::fabs(v) <= tol) return 0;
  const double s = std::atan2(a * v, b * u);
  if (s0 <= s && s <= s0 + d) return 1;
  return s < s0 && s + kTwoPi <= s0 + d ? 1 : 0;
}

int mvl_normalonell(const mvl_ell_rec* rec, const double* point, double (*points)[3], int* count) {
  if (!rec || !count || !point || !points || !finite2(point)) return 0;
  mvl_ell_rec local;
  mvl_ellrec_copy(&local, rec);
  mvl_frame frame;
  mvl_ellrec_frame(nullptr, &local, &frame);
  double p[2] = {point[0], point[1]};
  mvl_frame_apply(p, &frame);
  const double a = local.a, b = local.b, tol = mvl_ell_tol;
  const double e = b * b - a * a, X = a * p[0], Y = b * p[1];
  const double size = std::fabs(e) + std::max(std::fabs(X), std::fabs(Y));
  if (size < tol) {
    *count = -1;
    return 1;
  }
  // The feet's cosines c = cos s solve the quartic of the normal condition.
  const double g = 1 / size;
  const double q[5] = {-g * X * X, -2 * g * e * X, g * (X * X + Y * Y - e * e), 2 * g * e * X, g * e * e};
  double cosines[4];
  const int nr = mvl_polyroots(4, q, cosines);
  if (nr < 0) return 0;

  // Both candidates of a root whose L is (nearly) 0, each on the arc: up to eight, of which
  // two of a root may coincide (a sine of 0) and a multiple root returned as neighbours gives
  // its foot again.
  struct Foot {
    double x, y;
    int root;
  };
  Foot feet[8];
  int n = 0;
  auto take = [&](double x, double y, int root) {
    const double f[2] = {x, y};
    if (mvl_ellrec_onarc(f, &local)) feet[n++] = {x, y, root};
  };
  for (int i = 0; i < nr; ++i) {
    double c = cosines[i];
    if (std::fabs(c) > 1 + tol) continue;
    // Within the roots' own accuracy of +-1 the sine cannot be told from 0, and the square root
    // below would make a root off by 1e-14 a sine of 1e-7: taken as +-1, on both sides alike.
    if (std::fabs(c) >= 1 - tol) c = c < 0 ? -1.0 : 1.0;
    const double w = std::sqrt(1 - c * c);
    const double l = (c * e + X) * w, r = c * Y;
    if (std::fabs(l) * g < tol) {
      take(a * c, b * w, i);
      take(a * c, -b * w, i);
    } else {
      take(a * c, l * r >= 0 ? b * w : -b * w, i);
    }
  }
  // Every candidate is written, however many coincide, while they fit the caller's four. More
  // can only come with coinciding ones (an ellipse has at most four distinct feet): the last
  // repeat of another root's foot goes first, then the last repeat of its own root's.
  const double same = tol * std::max({a, b, 1.0});
  auto coincide = [&](const Foot& f, const Foot& g2) { return std::fabs(f.x - g2.x) <= same && std::fabs(f.y - g2.y) <= same; };
  auto dropRepeat = [&](bool otherRoot) {
    for (int k = n - 1; k > 0; --k)
      for (int j = 0; j < k; ++j)
        if ((feet[j].root != feet[k].root) == otherRoot && coincide(feet[j], feet[k])) {
          std::move(feet + k + 1, feet + n, feet + k);
          --n;
          return true;
        }
    return false;
  };
  while (n > 4 && (dropRepeat(true) || dropRepeat(false))) {
  }
  n = std::min(n, 4);
  double mapped[4][3];
  for (int i = 0; i < n; ++i) {
    mapped[i][0] = feet[i].x;
    mapped[i][1] = feet[i].y;
    mapped[i][2] = 0;
    if (!mvl_frame_invert(&frame, mapped[i])) return 0;
  }
  std::copy(&mapped[0][0], &mapped[0][0] + 3 * n, &points[0][0]);
  *count = n;
  return 1;
}

int mvl_ellrec_nearfeet(const double* point, int* count, const mvl_ell_rec* rec, double (*points)[3]) {
  if (!point || !count || !rec || !points || !(rec->a > 0) || !(rec->b > 0)) return 0;
  mvl_ell_rec full;
  mvl_ellrec_copy(&full, rec);
  full.start = 0;
  full.end = kTwoPi;
  double feet[4][3];
  int n = 0;
  if (!mvl_normalonell(&full, point, feet, &n)) return 0;
  *count = 0;
  if (n <= 0) return 1;
  int order[4] = {0, 1, 2, 3};
  auto d2 = [&](int i) { return dist2(feet[i][0], feet[i][1], point[0], point[1]); };
  std::stable_sort(order, order + n, [&](int i, int j) { return d2(i) < d2(j); });
  int taken = 1;
  // The second nearest foot is the nearest one after the first that is another point: the feet
  // come with both signs of a sine of 0, so a foot may be written twice.
  const double same = mvl_ell_tol * std::max({rec->a, rec->b, 1.0});
  int second = 1;
  while (second < n && std::fabs(feet[order[second]][0] - feet[order[0]][0]) <= same &&
         std::fabs(feet[order[second]][1] - feet[order[0]][1]) <= same)
    ++second;
  if (n >= 3 && second < n) {
    order[1] = order[second];
    // The second nearest is a local minimum of the distance when the point lies inside the
    // circle of curvature there.
    const double* p2 = feet[order[1]];
    double x2, y2;
    toAxes(full, p2, x2, y2);
    const double tl[2] = {-(rec->a / rec->b) * y2, (rec->b / rec->a) * x2};
    const double rel[2] = {p2[0] - rec->center[0], p2[1] - rec->center[1]};
    if (rel[0] * (p2[0] - point[0]) + rel[1] * (p2[1] - point[1]) < tl[0] * tl[0] + tl[1] * tl[1]) taken = 2;
  }
  for (int k = 0; k < taken; ++k) {
    const double* f = feet[order[k]];
    if (!mvl_ellrec_onarc(f, rec)) continue;
    std::copy(f, f + 3, points[*count]);
    ++*count;
  }
  return 1;
}

int mvl_ellrec_dirfeet(const mvl_ell_rec* rec, int* countAll, int* countKept, const double* point,
                       const double* direction, double (*points)[3]) {
  if (!rec || !countAll || !countKept || !point || !direction || !points) return 0;
  if (!mvl_ellrec_nearfeet(point, countAll, rec, points)) return 0;
  const double dl = std::hypot(direction[0], direction[1]);
  int kept = 0;
  for (int i = 0; i < *countAll; ++i) {
    const double fx = points[i][0] - point[0], fy = points[i][1] - point[1];
    if (fx * direction[0] + fy * direction[1] > std::hypot(fx, fy) * dl * mvl_ell_tol) {
      if (kept != i) std::copy(points[i], points[i] + 3, points[kept]);
      ++kept;
    }
  }
  *countKept = kept;
  return 1;
}

}  // extern "C"
