// Distance extrema and touching points of two ellipses, searched over one angle.
#include "korvm/geometry/ellipse_distance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "korvm/geometry/ellipses.h"
#include "mavren/mvl_heap.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr double kStep = 1e-4;  // sampling step of the angle
constexpr int kMaxContinuations = 8;
// The longest step of a bracketing: a longer one may leap over the narrow basin of two curves
// that nearly touch and land lower on its far side, where nothing tells the basin was there.
constexpr double kMaxLeap = 0.25;

// Kept for the life of the module; only the demonstration command changes them.
double g_gold = 1.618034;
int g_iter = 20;

// A pair in the canonical frame: the point of the first curve, then its partner.
using CanonPair = std::array<double, 4>;

// The set-up of one call: the canonical frame, the second ellipse in it, the metric back to world
// lengths, the ranges of the two arcs, the window of admissible angles and the sign of the search.
struct Engine {
  double p = 1, q = 1, k = 1, x0 = 0, y0 = 0;
  double W11 = 1, W12 = 0, W22 = 1;
  double th1 = -kPi, th2 = kPi;  // angles of the first arc
  bool firstFull = true;
  double n1 = -kPi, n2 = kPi;  // normal directions of the second arc
  double lo = -kPi, hi = kPi;  // search window
  double sigma = 1;
  mvl_frame frame{};
  double touch = 1e-8;  // a pair closer than this touches: a minimum whatever the curvatures
  std::vector<CanonPair> pairs;
  int continuations = 0;
};

Engine g_engine;

bool fullRange(const mvl_ell_rec& e) { return e.start == 0 && e.end == kTwoPi; }

double metric(const Engine& g, double ax, double ay, double bx, double by) {
  return g.W11 * ax * bx + g.W12 * (ax * by + ay * bx) + g.W22 * ay * by;
}

// The point of the first curve at the angle, its partner on the second and the radius factor.
void pairAt(const Engine& g, double th, double& ux, double& uy, double& px, double& py, double& r) {
  const double c = std::cos(th), s = std::sin(th);
  r = 1 / std::sqrt(c * c / (g.q * g.q) + s * s / (g.p * g.p));
  ux = c;
  uy = s;
  px = g.x0 - c * r / g.k;
  py = g.y0 - s * g.k * r;
}

double func(const Engine& g, double th) {
  double ux, uy, px, py, r;
  pairAt(g, th, ux, uy, px, py, r);
  const double dx = px - ux, dy = py - uy;
  return g.sigma * std::sqrt(std::max(0.0, metric(g, dx, dy, dx, dy)));
}

bool inWindow(const Engine& g, double th) {
  const double t = g.lo + std::fmod(th - g.lo, kTwoPi);
  return (g.lo < t && t <= g.hi) || (t <= g.lo && t + kTwoPi <= g.hi);
}

// The canonical frame: the first ellipse the unit circle, the second axis-parallel.
bool setup(Engine& g, const mvl_ell_rec& e1, const mvl_ell_rec& e2) {
  const double ca = std::cos(e1.angle), sa = std::sin(e1.angle);
  const double d = e2.angle - e1.angle, cd = std::cos(d), sd = std::sin(d);
  const double N11 = e2.a * cd / e1.a, N21 = e2.a * sd / e1.b, N12 = -e2.b * sd / e1.a, N22 = e2.b * cd / e1.b;
  const double det = N11 * N22 - N12 * N21;
  if (!(std::fabs(det) > 0) || !std::isfinite(det)) return false;
  const double det2 = det * det;
  const double Axx = (N21 * N21 + N22 * N22) / det2, Ayy = (N11 * N11 + N12 * N12) / det2;
  const double Axy = -(N11 * N21 + N12 * N22) / det2;
  const double w = std::sqrt((Axx - Ayy) * (Axx - Ayy) + 4 * Axy * Axy);
  const double l1 = (Axx + Ayy + w) / 2, l2 = (Axx + Ayy - w) / 2;
  if (!(l2 > 0) || !std::isfinite(l1)) return false;
  g.p = 1 / std::sqrt(l1);
  g.q = 1 / std::sqrt(l2);
  const double phi = (Axy == 0 && Axx - Ayy == 0) ? 0 : 0.5 * std::atan2(2 * Axy, Axx - Ayy);
  const double cp = std::cos(phi), sp = std::sin(phi);
  // M = R(phi) S R(alpha), rows of R(x): (cos x, sin x), (-sin x, cos x).
  const double s11 = ca / e1.a, s12 = sa / e1.a, s21 = -sa / e1.b, s22 = ca / e1.b;
  g.frame.m[0] = cp * s11 + sp * s21;
  g.frame.m[1] = cp * s12 + sp * s22;
  g.frame.m[2] = -sp * s11 + cp * s21;
  g.frame.m[3] = -sp * s12 + cp * s22;
  g.frame.t[0] = -e1.center[0];
  g.frame.t[1] = -e1.center[1];
  double c2[3] = {e2.center[0], e2.center[1], 0};
  mvl_frame_apply(c2, &g.frame);
  g.x0 = c2[0];
  g.y0 = c2[1];
  g.k = g.q / g.p;
  const double a2 = e1.a * e1.a, b2 = e1.b * e1.b;
  g.W11 = a2 * cp * cp + b2 * sp * sp;
  g.W22 = a2 * sp * sp + b2 * cp * cp;
  g.W12 = (b2 - a2) * sp * cp;

  auto canon = [&](const mvl_ell_rec& e, double t, double out[3]) {
    mvl_ellrec_point(&e, t, out);
    mvl_frame_apply(out, &g.frame);
  };
  g.firstFull = fullRange(e1);
  if (g.firstFull) {
    g.th1 = -kPi;
    g.th2 = kPi;
  } else {
    double s[3], e[3];
    canon(e1, e1.start, s);
    canon(e1, e1.end, e);
    g.th1 = (s[0] == 0 && s[1] == 0) ? 0 : std::atan2(s[1], s[0]);
    g.th2 = (e[0] == 0 && e[1] == 0) ? 0 : std::atan2(e[1], e[0]);
    if (g.th1 > g.th2) g.th2 += kTwoPi;
    if (g.th1 > g.th2) return false;
  }
  if (fullRange(e2)) {
    g.n1 = -kPi;
    g.n2 = kPi;
  } else {
    auto normalAt = [&](double t) {
      double pt[3];
      canon(e2, t, pt);
      const double tp = std::atan2((pt[1] - g.y0) / g.q, (pt[0] - g.x0) / g.p);
      const double y = g.p * std::sin(tp), x = g.q * std::cos(tp);
      return (x == 0 && y == 0) ? 0.0 : std::atan2(y, x);
    };
    g.n1 = normalAt(e2.start);
    g.n2 = normalAt(e2.end);
    if (g.n1 > g.n2) g.n2 += kTwoPi;
    if (g.n1 > g.n2) return false;
  }
  return std::isfinite(g.x0) && std::isfinite(g.y0) && std::isfinite(g.th1) && std::isfinite(g.th2) &&
         std::isfinite(g.n1) && std::isfinite(g.n2);
}

void window(Engine& g, int mode) {
  const double dw = std::sqrt(mvl_ell_tol);
  if (mode == MVL_ELLDIST_SAME) {
    g.k = -std::fabs(g.k);
    g.lo = g.n1 - dw;
    g.hi = g.n2 + dw;
  } else {
    g.k = std::fabs(g.k);
    const double shift = g.n1 < 0 ? kPi : -kPi;
    g.lo = g.n1 + shift - dw;
    g.hi = g.n2 + shift + dw;
  }
}

// <t, d>: how far the pair's segment is from normal to the curves (the tangents are parallel).
double offNormal(const Engine& g, double th) {
  double ux, uy, px, py, r;
  pairAt(g, th, ux, uy, px, py, r);
  return metric(g, -std::sin(th), std::cos(th), px - ux, py - uy);
}

// The angle of a minimum as values locate it is good to the square root of their precision only;
// the segment is normal to both curves where <t, d> vanishes, which a few Newton steps find to full
// precision. The angle found is kept unless the steps improve on it.
double polish(const Engine& g, double th, double reach) {
  constexpr double h = 1e-7;
  double best = th, bestOff = std::fabs(offNormal(g, th)), x = th;
  for (int i = 0; i < 8 && bestOff > 0; ++i) {
    const double slope = (offNormal(g, x + h) - offNormal(g, x - h)) / (2 * h);
    if (!(std::fabs(slope) > 0)) break;
    x -= offNormal(g, x) / slope;
    if (!std::isfinite(x) || std::fabs(x - th) > reach) break;
    const double off = std::fabs(offNormal(g, x));
    if (!(off < bestOff)) break;
    best = x;
    bestOff = off;
  }
  return best;
}

// Whether the angle gives a pair to keep: admissible, on the first arc, and, unless only the
// touching pairs are wanted, normal to the first curve and a minimum rather than a maximum.
bool check(const Engine& g, double th, bool tangential, CanonPair& out, double reach = 1e-3) {
  if (!tangential) th = polish(g, th, reach);
  if (!inWindow(g, th)) return false;
  const double dw = std::sqrt(mvl_ell_tol);
  if (!g.firstFull && (th < g.th1 - dw || th > g.th2 + dw)) return false;
  double ux, uy, px, py, r;
  pairAt(g, th, ux, uy, px, py, r);
  out = {ux, uy, px, py};
  if (tangential) return true;
  const double dx = px - ux, dy = py - uy;
  const double tx = -std::sin(th), ty = std::cos(th), nx = ux, ny = uy;
  const double T = metric(g, tx, ty, tx, ty), D = metric(g, dx, dy, dx, dy), N = metric(g, nx, ny, dx, dy);
  const double td = metric(g, tx, ty, dx, dy);
  if (D <= g.touch * g.touch) return true;
  const double rho = g.k >= 0 ? -r : r;
  const double Q = g.p * g.q * N / rho;
  if (td * td > mvl_ell_tol * D * T) return false;
  return rho * rho * T * N - (T + N) * Q > 0 && N + T * (1 + rho * rho) - Q > 0;
}

// Where the searches stop: the end of the first arc; for a whole ellipse a quarter turn beyond it,
// so that a minimum just behind the start (the same angle a turn later) is bracketed too.
double searchEnd(const Engine& g) { return g.firstFull ? g.th2 + kPi / 2 : g.th2; }

struct Bracket {
  double x1, x2, x3, f1, f2, f3;
};

// Brackets a minimum of the signed distance ahead of x1, x2 (the value falling from x1 to x2),
// never past the end of the first arc. false when the end is reached first.
bool bracket(const Engine& g, double x1, double x2, Bracket& out) {
  const double end = searchEnd(g), tol = mvl_ell_tol;
  if (!(x2 < end)) return false;
  double f1 = func(g, x1), f2 = func(g, x2);
  auto ahead = [&](double from, double by) { return std::min(from + std::min(by, kMaxLeap), end); };
  double x3 = ahead(x2, g_gold * (x2 - x1)), f3 = func(g, x3);
  if (!(f2 > (1 - tol) * f3)) {
    out = {x1, x2, x3, f1, f2, f3};
    return true;
  }
  for (int guard = 0; guard < 100000; ++guard) {
    const double gq = (x2 - x3) * (f2 - f1), h = (f2 - f3) * (x2 - x1);
    const double diff = gq - h;
    const double den = 2 * (diff < 0 ? -1.0 : 1.0) * std::max(std::fabs(diff), 1e-12);
    double u = std::min(x2 - ((x2 - x3) * gq - h * (x2 - x1)) / den, end);
    if (!std::isfinite(u)) return false;
    // No farther than a golden step: a nearer limit would let the bracket grow only linearly.
    const double ulim = ahead(x3, g_gold * (x3 - x2));
    double fu;
    if ((x2 - u) * (u - x3) > 0) {
      fu = func(g, u);
      if (fu < f3) {
        out = {x2, u, x3, f2, fu, f3};
        return true;
      }
      if (fu > f2) {
        out = {x1, x2, u, f1, f2, fu};
        return true;
      }
      u = ahead(x3, g_gold * (x3 - x2));
      fu = func(g, u);
    } else if ((x3 - u) * (u - ulim) > 0) {
      fu = func(g, u);
    } else if ((u - ulim) * (ulim - x3) >= 0) {
      if (ulim == x3) return false;
      u = ulim;
      fu = func(g, u);
    } else {
      u = ahead(x3, g_gold * (x3 - x2));
      fu = func(g, u);
    }
    x1 = x2, f1 = f2;
    x2 = x3, f2 = f3;
    x3 = u, f3 = fu;
    if (!(x2 < end)) return false;
    if ((1 - tol) * f3 >= f2) {
      out = {x1, x2, x3, f1, f2, f3};
      return true;
    }
  }
  return false;
}

// Golden-section search of a bracketed minimum. Flat curves stop only when the bracket is down to
// the tolerance and the two values agree.
double golden(const Engine& g, double a, double b, double c, bool flat) {
  constexpr double C = 0.38196601, R = 0.61803399;
  const double tol = mvl_ell_tol;
  double x0 = a, x3 = c, x1, x2;
  if (std::fabs(c - b) > std::fabs(b - a)) {
    x1 = b;
    x2 = b + C * (c - b);
  } else {
    x2 = b;
    x1 = b - C * (b - a);
  }
  double f1 = func(g, x1), f2 = func(g, x2);
  auto agree = [&] { return std::fabs(f1 - f2) <= tol * std::max(std::fabs(f1), std::fabs(f2)); };
  int stall = g_iter;
  for (int guard = 0; guard < 400; ++guard) {
    const bool narrow = std::fabs(x3 - x0) <= tol;
    if (!flat && (narrow || stall == 0)) break;
    if (flat && (narrow || stall == 0) && agree()) break;
    if (f2 < f1) {
      x0 = x1;
      x1 = x2;
      x2 = R * x2 + C * x3;
      f1 = f2;
      f2 = func(g, x2);
    } else {
      x3 = x2;
      x2 = x1;
      x1 = R * x1 + C * x0;
      f2 = f1;
      f1 = func(g, x1);
    }
    const bool still = agree() && (!flat || std::fabs(x3 - x0) <= tol);
    stall = still ? stall - 1 : g_iter;
  }
  if (std::fabs(x3 - x0) <= tol || stall == 0) return (x1 + x2) / 2;
  return f1 < f2 ? x1 : x2;
}

// Appends a pair unless it is one already found (the passes and the ends of a full range may meet
// the same minimum twice).
bool append(Engine& g, const CanonPair& pr) {
  for (const CanonPair& o : g.pairs)
    if (std::hypot(o[0] - pr[0], o[1] - pr[1]) < 1e-6 && std::hypot(o[2] - pr[2], o[3] - pr[3]) < 1e-6) return true;
  try {
    g.pairs.push_back(pr);
  } catch (...) {
    return false;
  }
  return true;
}

bool searchAt(Engine& g, double th, bool flat, bool tangential) {
  g.sigma = 1;
  const double fa = func(g, th - kStep), fb = func(g, th), fc = func(g, th + kStep);
  if (!(fb < fa && fb < fc)) return true;
  CanonPair pr;
  if (check(g, golden(g, th - kStep, th, th + kStep, flat), tangential, pr)) return append(g, pr);
  return true;
}

// One pass from the angle to the end of the first arc: past each maximum, bracket and search the
// next minimum. false only when a pair cannot be kept.
bool pass(Engine& g, double from, bool flat, bool tangential) {
  const double end = searchEnd(g);
  double x1 = from, x2 = std::min(from + kStep, end);
  g.sigma = 1;
  for (;;) {
    if (!(x2 > x1)) return true;
    if (func(g, x1) < func(g, x2)) {
      // Past the maximum first. Its bracket may reach beyond the next minimum (the steps grow
      // while the value rises), so the descent starts at the maximum itself, not at the
      // bracket's far end.
      Bracket mx;
      g.sigma = -1;
      const bool found = bracket(g, x1, x2, mx);
      const double top = found ? golden(g, mx.x1, mx.x2, mx.x3, flat) : 0;
      g.sigma = 1;
      if (!found) return true;
      double x = std::max(top, x1), fx = func(g, x), xn = std::min(x + kStep, end);
      for (;;) {
        if (!(xn > x)) return true;
        const double fn = func(g, xn);
        if (fn < fx) break;
        x = xn;
        fx = fn;
        xn = std::min(x + kStep, end);
      }
      x1 = x;
      x2 = xn;
    }
    Bracket b;
    if (!bracket(g, x1, x2, b)) return true;
    const double th = golden(g, b.x1, b.x2, b.x3, flat);
    CanonPair pr;
    if (th < end && check(g, th, tangential, pr, std::max(1e-3, b.x3 - b.x1)) && !append(g, pr)) return false;
    // On from the minimum found: the far end of its bracket may lie beyond the next maximum and
    // minimum.
    const double next = th > x1 ? th : b.x3;
    if (!(next < g.th2) || g.continuations >= kMaxContinuations) return true;
    ++g.continuations;
    x1 = next;
    x2 = std::min(next + kStep, end);
  }
}

bool scan(Engine& g, bool flat, bool tangential) {
  const double tol = mvl_ell_tol;
  const double rm = std::sqrt((g.p * g.p + g.q * g.q) / 2), h = std::hypot(g.x0, g.y0);
  const double lead = std::fabs(1 + g.k * rm);
  const bool worldCircle = std::fabs(g.W11 / g.W22 - 1) < tol && std::fabs(g.W12 / g.W11) < tol;
  if (std::fabs(std::fabs(g.k) - 1) < tol && (lead < tol * h || (worldCircle && tol * lead > 2 * h))) return true;
  if (!searchAt(g, g.th1, flat, tangential)) return false;
  if (g.th2 - g.th1 < kTwoPi && inWindow(g, g.th2) && !searchAt(g, g.th2, flat, tangential)) return false;
  if (!pass(g, g.th1, flat, tangential)) return false;
  if (flat && g.th1 + kPi < g.th2 && !pass(g, g.th1 + kPi, flat, tangential)) return false;
  return true;
}

struct WorldPair {
  double p[3], q[3], d;
};

// Runs the engine in the modes asked for and hands back the pairs in world coordinates, sorted by
// distance.
bool run(const mvl_ell_rec& e1, const mvl_ell_rec& e2, int mode, double tolerance, bool tangential,
         std::vector<WorldPair>& out) {
  Engine& g = g_engine;
  g = Engine{};
  g.touch = std::max(tolerance, 1e-8);
  if (!setup(g, e1, e2)) return false;
  const bool flat =
      std::min(e1.a, e1.b) / std::max(e1.a, e1.b) < 0.01 || std::min(e2.a, e2.b) / std::max(e2.a, e2.b) < 0.01;
  if (mode == MVL_ELLDIST_SAME || mode == MVL_ELLDIST_BOTH) {
    window(g, MVL_ELLDIST_SAME);
    if (!scan(g, flat, tangential)) return false;
  }
  if (mode == MVL_ELLDIST_OPPOSITE || mode == MVL_ELLDIST_BOTH) {
    window(g, MVL_ELLDIST_OPPOSITE);
    if (!scan(g, flat, tangential)) return false;
  }
  if (!tangential && g.pairs.size() > MVL_ELLDIST_MAXPAIRS) return false;
  out.clear();
  for (const CanonPair& c : g.pairs) {
    WorldPair w{{c[0], c[1], 0}, {c[2], c[3], 0}, 0};
    if (!mvl_frame_invert(&g.frame, w.p) || !mvl_frame_invert(&g.frame, w.q)) return false;
    w.p[2] = w.q[2] = 0;
    w.d = std::hypot(w.q[0] - w.p[0], w.q[1] - w.p[1]);
    out.push_back(w);
  }
  // Selection sort: equal distances keep their order.
  for (size_t i = 0; i < out.size(); ++i) {
    size_t best = i;
    for (size_t j = i + 1; j < out.size(); ++j)
      if (out[j].d < out[best].d) best = j;
    if (best != i) std::swap(out[i], out[best]);
  }
  return true;
}

// Hands the pairs over as two heap arrays; false when memory runs out (nothing handed over).
bool handOver(const std::vector<WorldPair>& pairs, double (**first)[3], double (**second)[3], int* count) {
  *first = nullptr;
  *second = nullptr;
  *count = 0;
  if (pairs.empty()) return true;
  auto* p = static_cast<double(*)[3]>(mvl_malloc(pairs.size() * sizeof(double[3])));
  auto* q = static_cast<double(*)[3]>(mvl_malloc(pairs.size() * sizeof(double[3])));
  if (!p || !q) {
    mvl_free(p);
    mvl_free(q);
    return false;
  }
  for (size_t i = 0; i < pairs.size(); ++i)
    for (int j = 0; j < 3; ++j) {
      p[i][j] = pairs[i].p[j];
      q[i][j] = pairs[i].q[j];
    }
  *first = p;
  *second = q;
  *count = static_cast<int>(pairs.size());
  return true;
}

bool argsSound(const mvl_ell_rec* first, const mvl_ell_rec* second, double (**p)[3], double (**q)[3], int* count) {
  if (!p || !q || !count) return false;
  *p = nullptr;
  *q = nullptr;
  *count = 0;
  return mvl_ellrec_sound(first) && mvl_ellrec_sound(second);
}

bool isCircle(const mvl_ell_rec& e, double tol) { return std::fabs(e.a - e.b) <= tol; }

// Whether a direction (absolute angle) lies on a circular arc.
bool directionOnArc(const mvl_ell_rec& e, double x) {
  const double t = mvl_ell_tol;
  if (std::fabs(e.end - e.start) < t) return true;
  const double s = mvl_turns_into(e.angle + e.start, -t, kTwoPi + t);
  const double e2 = s + mvl_turns_into((e.angle + e.end) - (e.angle + e.start), 0, kTwoPi + t);
  x = mvl_turns_into(x, -t, kTwoPi + t);
  return (s <= x && x <= e2) || (x < s && x + kTwoPi <= e2);
}

int distance(const mvl_ell_rec* first, const mvl_ell_rec* second, double (**p)[3], double (**q)[3], int* count,
             int mode, double tolerance, bool tangential) {
  if (!argsSound(first, second, p, q, count) || !std::isfinite(tolerance)) return 0;
  if (mode != MVL_ELLDIST_SAME && mode != MVL_ELLDIST_OPPOSITE && mode != MVL_ELLDIST_BOTH) return 0;
  tolerance = std::fabs(tolerance);
  if (!tangential && isCircle(*first, tolerance) && isCircle(*second, tolerance))
    return mvl_circdist(first, second, p, q, count, tolerance);
  std::vector<WorldPair> pairs;
  if (!run(*first, *second, mode, tolerance, tangential, pairs)) return 0;
  if (tangential) {
    size_t keep = 0;
    while (keep < pairs.size() && pairs[keep].d < tolerance) ++keep;
    pairs.resize(keep);
  }
  return handOver(pairs, p, q, count) ? 1 : 0;
}

bool sameEllipse(const mvl_ell_rec& a, const mvl_ell_rec& b, double tol) {
  if (std::hypot(a.center[0] - b.center[0], a.center[1] - b.center[1]) > tol) return false;
  if (std::fabs(a.a - b.a) > tol || std::fabs(a.b - b.b) > tol) return false;
  const double d = std::fabs(a.angle - b.angle);
  return d <= tol || std::fabs(d - kPi) <= tol || std::fabs(d - kTwoPi) <= tol;
}

// The record made ready for the tangency search: major axis first, axis angle in (-pi/2, pi/2],
// parameters normalised. false for an arc of no span.
bool normalise(mvl_ell_rec& e) {
  constexpr double eps = 1e-8;
  const double span0 = e.end - e.start;
  if (std::fabs(span0) <= eps) return false;
  if (e.a < e.b) {
    // The same curve with its axes exchanged: turned by a quarter, its parameter a quarter back.
    std::swap(e.a, e.b);
    e.angle += kPi / 2;
    e.start -= kPi / 2;
    e.end -= kPi / 2;
  }
  e.angle = mvl_turns_into(e.angle, -kPi, kPi + eps);
  if (std::fabs(e.angle - kPi / 2) <= eps) {
    e.angle = kPi / 2;
  } else if (std::fabs(e.angle + kPi / 2) <= eps) {
    e.angle = kPi / 2;
    e.start -= kPi;
    e.end -= kPi;
  } else if (e.angle > kPi / 2) {
    e.angle -= kPi;
    e.start += kPi;
    e.end += kPi;
  } else if (e.angle < -kPi / 2) {
    e.angle += kPi;
    e.start -= kPi;
    e.end -= kPi;
  }
  const double span = mvl_turns_into(e.end - e.start, -eps, kTwoPi + eps);
  if (std::fabs(span) <= eps || std::fabs(span - kTwoPi) <= eps) {
    e.start = 0;
    e.end = kTwoPi;
    return true;
  }
  e.start = mvl_turns_into(e.start, -eps, kTwoPi + eps);
  if (std::fabs(e.start) <= eps || std::fabs(e.start - kTwoPi) <= eps) e.start = 0;
  e.end = e.start + span;
  return true;
}

}  // namespace

extern "C" {

int mvl_elldist(const mvl_ell_rec* first, const mvl_ell_rec* second, double (**firstPoints)[3],
                double (**secondPoints)[3], int* count, int mode, double tolerance) {
  return distance(first, second, firstPoints, secondPoints, count, mode, tolerance, false);
}

int mvl_elldist_tangential(const mvl_ell_rec* first, const mvl_ell_rec* second, double (**firstPoints)[3],
                           double (**secondPoints)[3], int* count, int mode, double tolerance) {
  return distance(first, second, firstPoints, secondPoints, count, mode, tolerance, true);
}

int mvl_circdist(const mvl_ell_rec* first, const mvl_ell_rec* second, double (**firstPoints)[3],
                 double (**secondPoints)[3], int* count, double tolerance) {
  if (!argsSound(first, second, firstPoints, secondPoints, count) || !std::isfinite(tolerance)) return 0;
  const double dx = second->center[0] - first->center[0], dy = second->center[1] - first->center[1];
  const double c = std::hypot(dx, dy), r1 = first->a, r2 = second->a;
  if (c <= std::fabs(tolerance)) return 1;  // concentric: every direction or none
  double ux = dx / c, uy = dy / c;
  WorldPair w{};
  // Circles touching within the tolerance count as apart, or as one inside the other.
  const double tol = std::fabs(tolerance);
  if (c >= r1 + r2 - tol) {
    const double dir = std::atan2(uy, ux);
    if (!directionOnArc(*first, dir) || !directionOnArc(*second, dir + kPi)) return 1;
    w = {{first->center[0] + r1 * ux, first->center[1] + r1 * uy, 0},
         {second->center[0] - r2 * ux, second->center[1] - r2 * uy, 0},
         0};
  } else if (std::fabs(r1 - r2) < c - tol) {
    return 1;
  } else {
    if (r1 < r2) {
      ux = -ux;
      uy = -uy;
    }
    const double dir = std::atan2(uy, ux);
    if (!directionOnArc(*first, dir) || !directionOnArc(*second, dir)) return 1;
    w = {{first->center[0] + r1 * ux, first->center[1] + r1 * uy, 0},
         {second->center[0] + r2 * ux, second->center[1] + r2 * uy, 0},
         0};
  }
  return handOver({w}, firstPoints, secondPoints, count) ? 1 : 0;
}

int mvl_ellipsestangential(const mvl_ell_rec* first, const mvl_ell_rec* second, double (*points)[3], int* count,
                           double tolerance) {
  if (!points || !count) return 0;
  *count = 0;
  if (!mvl_ellrec_sound(first) || !mvl_ellrec_sound(second) || !std::isfinite(tolerance)) return 0;
  const double tol = std::fabs(tolerance);
  if (sameEllipse(*first, *second, tol)) return 1;
  if (isCircle(*first, tol) && isCircle(*second, tol) &&
      std::hypot(first->center[0] - second->center[0], first->center[1] - second->center[1]) <= tol)
    return 1;
  mvl_ell_rec e1 = *first, e2 = *second;
  if (!normalise(e1) || !normalise(e2)) return -1;
  double(*p)[3] = nullptr, (*q)[3] = nullptr;
  int n = 0;
  if (!mvl_elldist_tangential(&e1, &e2, &p, &q, &n, MVL_ELLDIST_BOTH, tol) || n > MVL_ELLTANG_ROOM) {
    mvl_free(p);
    mvl_free(q);
    return 0;
  }
  int written = 0;
  for (int i = 0; i < n; ++i) {
    const double dx = q[i][0] - p[i][0], dy = q[i][1] - p[i][1];
    if (dx * dx + dy * dy > tol * tol) continue;
    for (int j = 0; j < 3; ++j) points[written][j] = p[i][j];
    ++written;
  }
  *count = written;
  mvl_free(p);
  mvl_free(q);
  return 1;
}

int mvl_elldist_setgold(double factor) {
  if (!std::isfinite(factor) || factor < 1) return 0;
  g_gold = factor;
  return 1;
}

int mvl_elldist_setiter(int count) {
  if (count < 1) return 0;
  g_iter = count;
  return 1;
}

double mvl_elldist_gold() { return g_gold; }
int mvl_elldist_iter() { return g_iter; }

}  // extern "C"
