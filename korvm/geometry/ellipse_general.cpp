// The general intersection of two elliptical arcs: quartics, touching points, end points.
#include "korvm/geometry/ellipses.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "korvm/base/matrix.h"

int mvl_ell_newton = 1;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
using Pt = KvGePoint2d;
using Vec = KvGeVector2d;

const KvGeTol& hostTol() { return KvGeContext::gTol; }
bool samePoint(const Pt& p, const Pt& q, double tol) { return p.distanceTo(q) <= tol; }
// Two unit vectors parallel within eps; a zero vector is parallel to nothing.
bool parallel(const Vec& u, const Vec& v, double eps) {
  if (u.length() == 0 || v.length() == 0) return false;
  return std::fabs(u.x * v.y - u.y * v.x) < eps;
}
Vec unit(const Vec& v) {
  const double l = v.length();
  return l > 0 ? v / l : Vec();
}

// One curve in the forms the steps below read.
struct Curve {
  const mvl_ell_vec* v;
  Pt C;
  Vec M, m, nM, nm;
  double a, b, phi;
  bool full;
  double start, end;
  Pt S, E;  // the arc's start and end points

  explicit Curve(const mvl_ell_vec& e)
      : v(&e), C(e.center), M(e.major), m(e.minor), a(e.major.length()), b(e.minor.length()) {
    nM = M / a;
    nm = m / b;
    phi = std::atan2(M.y, M.x);
    full = e.full != 0;
    start = e.start;
    end = e.end;
    S = at(start);
    E = at(end);
  }
  Pt at(double t) const { return C + M * std::cos(t) + m * std::sin(t); }
  Vec d1(double t) const { return M * -std::sin(t) + m * std::cos(t); }
  void local(const Pt& p, double& x, double& y) const {
    const Vec r = p - C;
    x = r.dotProduct(nM);
    y = r.dotProduct(nm);
  }
  // The parameter of a point, in [0, 2 pi).
  double param(const Pt& p) const {
    double x, y;
    local(p, x, y);
    double t = std::atan2(a * y, b * x);
    if (t < 0) t += kTwoPi;
    return t >= kTwoPi ? 0.0 : t;
  }
  bool inRange(double t) const { return (start <= t && t <= end) || (t < start && t + kTwoPi <= end); }
  bool onArc(const Pt& p) const {
    if (full || samePoint(p, S, hostTol().equalPoint()) || samePoint(p, E, hostTol().equalPoint())) return true;
    return inRange(param(p));
  }
  // +1 outside the full ellipse, -1 inside, 0 on it (within 1e-10).
  int side(const Pt& p) const {
    double x, y;
    local(p, x, y);
    const double ao = a + 1e-10, bo = b + 1e-10, ai = a - 1e-10, bi = b - 1e-10;
    if (x * x / (ao * ao) + y * y / (bo * bo) >= 1) return 1;
    if (x * x / (ai * ai) + y * y / (bi * bi) <= 1) return -1;
    return 0;
  }
  double curvatureRadius(const Pt& p) const {
    double x, y;
    local(p, x, y);
    const double c = x * x / (a * a * a * a) + y * y / (b * b * b * b);
    return a * a * b * b * c * std::sqrt(c);
  }
  // The curve point in the direction w from the centre; false for a zero w.
  bool radial(const Vec& w, Pt& out) const {
    if (w.length() == 0) return false;
    out = at(std::atan2(a * w.dotProduct(nm), b * w.dotProduct(nM)));
    return true;
  }
  // How near a point lies to the curve: 10 o for the narrowest band around it, of widths
  // o = 0.1 .. 1e-20, that still holds the point.
  double nearness(const Pt& p) const {
    double x, y;
    local(p, x, y);
    double o = 0.1;
    bool skipped = false;
    for (int i = 0; i < 20; ++i, o /= 10) {
      skipped = b < o;
      if (skipped) continue;
      const double out = x * x / ((a + o) * (a + o)) + y * y / ((b + o) * (b + o)) - 1;
      const double in = x * x / ((a - o) * (a - o)) + y * y / ((b - o) * (b - o)) - 1;
      if (out > 0 || in < 0) return 10 * o;
    }
    return skipped ? 10 : 10 * 1e-20;
  }
};

// Each root taken as a cosine with its sine: within 1e-14 of +-1 the sine is 0, beyond +-1 there
// is none; otherwise the sign of num / den, from sign(c) = (num, den), is the sine's, both
// signs being taken when den is within 1e-14 of 0.
template <class Take, class Sign>
void withSines(const double* roots, int n, Take take, Sign sign) {
  for (int i = 0; i < n; ++i) {
    const double c = roots[i];
    if (std::fabs(c - 1) <= 1e-14 || std::fabs(c + 1) <= 1e-14) {
      take(c > 0 ? 1.0 : -1.0, 0.0);
      continue;
    }
    if (std::fabs(c) > 1) continue;
    const double w = std::sqrt(1 - c * c);
    const auto [num, den] = sign(c);
    if (std::fabs(den) <= 1e-14) {
      take(c, w);
      take(c, -w);
    } else {
      take(c, num / den > 0 ? w : -w);
    }
  }
}

// The points of G on F: the quartic in the frame in which F is the unit circle. Points off
// either arc go to the side list.
void quarticPoints(const Curve& F, const Curve& G, std::vector<Pt>& out, std::vector<Pt>& side) {
  const double c = std::cos(F.phi), s = std::sin(F.phi);
  auto toFrame = [&](const Vec& w) { return Vec((c * w.x + s * w.y) / F.a, (-s * w.x + c * w.y) / F.b); };
  const Vec g = toFrame(G.C - F.C), u = toFrame(G.M), v = toFrame(G.m);
  const double W = u.dotProduct(u), X = v.dotProduct(v), Y = u.dotProduct(v);
  const double cu = g.dotProduct(u), cv = g.dotProduct(v), gg = g.dotProduct(g), D = W - X;
  double roots[4];
  const int n = mvl_root4(D * D + 4 * Y * Y, 4 * (D * cu + 2 * cv * Y),
                          2 * (2 * cv * cv - 2 * Y * Y + 2 * cu * cu + D * (gg + X - 1)),
                          4 * (cu * (X + gg - 1) - 2 * cv * Y), (X + gg) * (X + gg - 2) - 4 * cv * cv + 1, roots);
  auto back = [&](double x, double y) {
    const Vec f = g + u * x + v * y;
    const double px = f.x * F.a, py = f.y * F.b;
    const Pt p = F.C + Vec(c * px - s * py, s * px + c * py);
    if ((F.full || F.onArc(p)) && (G.full || G.onArc(p))) out.push_back(p);
    else side.push_back(p);
  };
  withSines(roots, n, back, [&](double x) {
    return std::pair{1 - gg - x * x * W + (x * x - 1) * X - 2 * x * cu, 2 * (x * Y + cv)};
  });
}

void sortByParam(const Curve& first, std::vector<Pt>& pts) {
  std::vector<double> t(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) t[i] = first.param(pts[i]);
  for (size_t i = 0; i < pts.size(); ++i)
    for (size_t j = i + 1; j < pts.size(); ++j)
      if (t[j] < t[i]) {
        std::swap(t[i], t[j]);
        std::swap(pts[i], pts[j]);
      }
}

// --- The touching-point search ---

// A curve during the search: its current and previous point, and the partner's current point.
struct Ctx {
  const Curve* c = nullptr;
  const Pt* partner = nullptr;
  Pt cur, prev;
};

// The feet of the normals from a point: at most two for each of the quartic's four roots. The
// search asks for them some thirty times for each pair of curves, so they stay on the stack.
struct Feet {
  Pt at[8];
  int n = 0;
  const Pt* begin() const { return at; }
  const Pt* end() const { return at + n; }
};

// The feet of the normals from p onto the whole ellipse.
Feet feet(const Curve& e, const Pt& p) {
  double x0, y0;
  e.local(p, x0, y0);
  const double a = e.a, b = e.b, s = a * a - b * b, ea = a * x0;
  double roots[4];
  const int n = mvl_root4(s * s, -2 * s * ea, (b * y0) * (b * y0) + ea * ea - s * s, 2 * s * ea, -ea * ea, roots);
  Feet out;
  withSines(roots, n, [&](double c, double sn) { out.at[out.n++] = e.C + e.M * c + e.m * sn; },
            [&](double c) { return std::pair{b * y0 * c, a * x0 + (b * b - a * a) * c}; });
  return out;
}

// The foot of the nearest normal from the partner's current point (the first of equally near
// ones): false when there is none (the current point stays) or it lies off the arc.
bool project(Ctx& k) {
  const Curve& e = *k.c;
  const Pt p = *k.partner;
  const Feet all = feet(e, p);
  if (all.n == 0) return false;
  int best = 0;
  double nearest = all.at[0].distanceTo(p);
  for (int i = 1; i < all.n; ++i) {
    const double d = all.at[i].distanceTo(p);
    if (d < nearest) {
      best = i;
      nearest = d;
    }
  }
  k.prev = k.cur;
  k.cur = all.at[best];
  return e.onArc(all.at[best]);
}

bool nearAny(const Pt& p, const std::vector<Pt>& I, double tol) {
  for (const Pt& q : I)
    if (samePoint(p, q, tol)) return true;
  return false;
}

// 1 a touching or closest pair, 0 undecided, -1 a crossing or a point of I.
int pairTest(const Curve& E, const Pt& pe, const Curve& F, const Pt& pf, const std::vector<Pt>& I) {
  const Vec te = unit(E.d1(E.param(pe))), tf = unit(F.d1(F.param(pf)));
  const double d = pe.distanceTo(pf);
  if (d <= 1e-10) {
    if (!parallel(te, tf, 1e-3)) return -1;
    return te.isParallelTo(tf, hostTol()) ? 1 : 0;
  }
  if (nearAny(pe, I, 1e-10) || nearAny(pf, I, 1e-10)) return -1;
  const Vec n = (pe - pf) / d;
  if (std::fabs(n.dotProduct(te)) >= 1e-10 || std::fabs(n.dotProduct(tf)) >= 1e-10) return 0;
  return parallel(te, tf, 1e-10) ? 1 : 0;
}

// Whether the pair (P at t on E1, Q at s on E2) is a local minimum of the distance.
bool isMinimum(const Curve& e1, const Pt& P, const Curve& e2, const Pt& Q) {
  const double t = e1.param(P), s = e2.param(Q);
  const double h11 = 2 * ((e1.C - Q).dotProduct(e1.C - P) +
                          (std::cos(t) * std::cos(t) - std::sin(t) * std::sin(t)) * (e1.b * e1.b - e1.a * e1.a));
  const double h22 = 2 * ((e2.C - P).dotProduct(e2.C - Q) +
                          (std::cos(s) * std::cos(s) - std::sin(s) * std::sin(s)) * (e2.b * e2.b - e2.a * e2.a));
  const double h12 = -2 * e1.d1(t).dotProduct(e2.d1(s));
  return h11 > 0 && h11 * h22 - h12 * h12 > 0;
}

// Newton's method on the two parameters: 1 a pair, -1 a crossing, -3 off an arc, -2 no
// convergence. P and Q follow the parameters.
int newton(const Curve& e1, const Curve& e2, double t, double s, const std::vector<Pt>& I, Pt& P, Pt& Q) {
  for (int steps = 0;;) {
    P = e1.at(t);
    Q = e2.at(s);
    const Vec dp = e1.d1(t), dq = e2.d1(s), pq = P - Q;
    const double g1 = 2 * pq.dotProduct(dp), g2 = -2 * pq.dotProduct(dq);
    const double h11 = 2 * (dp.dotProduct(dp) - pq.dotProduct(P - e1.C));
    const double h22 = 2 * (dq.dotProduct(dq) + pq.dotProduct(Q - e2.C));
    const double h12 = -2 * dq.dotProduct(dp);
    const double det = h11 * h22 - h12 * h12;
    if (std::fabs(det) < 1e-14) return -2;
    const double dt = (g1 * h22 - g2 * h12) / det, ds = (g2 * h11 - g1 * h12) / det;
    t -= dt;
    s -= ds;
    P = e1.at(t);
    Q = e2.at(s);
    ++steps;
    for (const auto& [c, u, X] : {std::tuple{&e1, t, P}, std::tuple{&e2, s, Q}}) {
      if (c->full) continue;
      const double w = mvl_turns_into(u, 0, kTwoPi);
      if (!c->inRange(w) && !samePoint(X, c->S, 1e-10) && !samePoint(X, c->E, 1e-10)) return -3;
    }
    const int r = pairTest(e1, P, e2, Q, I);
    if (r != 0) return r;
    if (std::fabs(dt) < 1e-14 || std::fabs(ds) < 1e-14 || steps >= 1000) return -2;
  }
}

struct Found {
  std::vector<Pt> P, Q;
};

// The seeds on a curve: its start point, its vertices on the arc, the end point of an arc.
std::vector<Pt> seedsOf(const Curve& c) {
  std::vector<Pt> seeds{c.S};
  const double tol = hostTol().equalPoint();
  for (int k = 0; k < 4; ++k) {
    const double t = k * kPi / 2;
    const Pt vx = c.at(t);
    if (c.full || (!samePoint(vx, c.S, tol) && !samePoint(vx, c.E, tol) && c.inRange(t))) seeds.push_back(vx);
  }
  if (!c.full) seeds.push_back(c.E);
  return seeds;
}

void putFirst(std::vector<Pt>& seeds, const Pt& p) {
  for (size_t i = 0; i < seeds.size(); ++i)
    if (samePoint(seeds[i], p, hostTol().equalPoint())) {
      seeds.erase(seeds.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  seeds.insert(seeds.begin(), p);
}

// Seeds on c for two crossings x1, x2 with the other curve o.
std::vector<Pt> twoCrossingSeeds(const Curve& c, const Curve& o, const Pt& x1, const Pt& x2) {
  std::vector<Pt> seeds;
  for (const Pt& p : seedsOf(c))
    if (o.side(p) < 0) seeds.push_back(p);
  const Vec d1 = unit(x1 - c.C), d2 = unit(x2 - c.C);
  const Vec w = d1.isParallelTo(d2, hostTol()) ? Vec(-d1.y, d1.x) : d1 + d2;
  Pt r;
  if (c.radial(w, r)) {
    if (o.side(r) >= 0) r = c.C + (c.C - r);
    if (c.onArc(r)) putFirst(seeds, r);
  }
  return seeds;
}

// 1 with the pairs found, 0 when the search failed.
int touchingSearch(const Curve& e1, const Curve& e2, const std::vector<Pt>& I, Found& found) {
  std::vector<Pt> seeds1, seeds2;
  int mode = 2;
  if (I.empty()) {
    const int s1 = e2.side(e1.C + e1.M), s2 = e1.side(e2.C + e2.M);
    if (s1 == 1 && s2 == 1) mode = 0;
    else if (s1 == -1) mode = 5;
    else mode = 6;
    (mode == 6 ? seeds2 : seeds1) = seedsOf(mode == 6 ? e2 : e1);
  } else if (I.size() == 1) {
    const Pt r1 = e1.C + (e1.C - I[0]), r2 = e2.C + (e2.C - I[0]);
    if (e2.side(r1) < 0) {
      mode = 3;
      seeds1 = seedsOf(e1);
      if (e1.onArc(r1)) putFirst(seeds1, r1);
    } else if (e1.side(r2) < 0) {
      mode = 4;
      seeds2 = seedsOf(e2);
      if (e2.onArc(r2)) putFirst(seeds2, r2);
    }
  } else if (I.size() == 2) {
    mode = 1;
    seeds1 = twoCrossingSeeds(e1, e2, I[0], I[1]);
    seeds2 = twoCrossingSeeds(e2, e1, I[0], I[1]);
  }
  Ctx k1, k2;
  k1.c = &e1;
  k2.c = &e2;
  k1.partner = &k2.cur;
  k2.partner = &k1.cur;
  const int limit = mvl_ell_newton ? 10 : 1000;
  auto append = [&]() {
    if (isMinimum(e1, k1.cur, e2, k2.cur)) {
      found.P.push_back(k1.cur);
      found.Q.push_back(k2.cur);
    }
  };
  for (int which = 0; which < 2; ++which) {
    Ctx& E = which == 0 ? k1 : k2;
    Ctx& F = which == 0 ? k2 : k1;
    for (const Pt& seed : which == 0 ? seeds1 : seeds2) {
      if (!found.P.empty() && mode != 5 && mode != 6) return 1;
      E.cur = seed;
      if (!project(F) || !project(E)) continue;
      E.prev = E.cur;
      F.prev = F.cur;
      bool done = false;
      for (int steps = 0;;) {
        const int r = pairTest(*E.c, E.cur, *F.c, F.cur, I);
        if (r == -1) {
          done = true;
          break;
        }
        if (r == 1) {
          append();
          done = true;
          break;
        }
        if (++steps >= limit) break;
        if (!project(F) || !project(E)) break;
      }
      if (done || !mvl_ell_newton) continue;
      Pt P, Q;
      const int r = newton(e1, e2, e1.param(k1.cur), e2.param(k2.cur), I, P, Q);
      k1.cur = P;
      k2.cur = Q;
      if (r == 1) append();
      else if (r == -2) return 0;
    }
  }
  return 1;
}

// Drops pairs off the arcs, sorts by distance, merges near pairs. False for unequal lists.
bool finalSelection(const Curve& e1, const Curve& e2, Found& f) {
  if (f.P.size() != f.Q.size()) return false;
  std::vector<Pt> P, Q;
  for (size_t i = 0; i < f.P.size(); ++i)
    if (e1.onArc(f.P[i]) && e2.onArc(f.Q[i])) {
      P.push_back(f.P[i]);
      Q.push_back(f.Q[i]);
    }
  const size_t n = P.size();
  std::vector<double> t(n), s(n), d(n);
  for (size_t i = 0; i < n; ++i) {
    t[i] = e1.param(P[i]);
    s[i] = e2.param(Q[i]);
    d[i] = P[i].distanceTo(Q[i]);
  }
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (d[j] < d[i]) {
        std::swap(d[i], d[j]);
        std::swap(t[i], t[j]);
        std::swap(s[i], s[j]);
        std::swap(P[i], P[j]);
        std::swap(Q[i], Q[j]);
      }
  const double tau2 = 1e-4 * std::min(e1.b, e2.b);
  std::vector<bool> dropped(n, false);
  for (size_t e = n; e-- > 1;) {
    for (size_t g = e; g-- > 0;) {
      if (dropped[g]) continue;
      if (samePoint(P[e], P[g], 1e-10) || samePoint(Q[e], Q[g], 1e-10)) {
        dropped[e] = true;
        break;
      }
      if (std::fabs(t[e] - t[g]) < kPi / 4 && std::fabs(s[e] - s[g]) < kPi / 4 && samePoint(P[e], P[g], tau2) &&
          samePoint(Q[e], Q[g], tau2)) {
        Pt mp, mq;
        if (e1.radial((P[e] - e1.C) * 0.5 + (P[g] - e1.C) * 0.5, mp)) P[g] = mp;
        if (e2.radial((Q[e] - e2.C) * 0.5 + (Q[g] - e2.C) * 0.5, mq)) Q[g] = mq;
        t[g] = e1.param(P[g]);
        s[g] = e2.param(Q[g]);
        dropped[e] = true;
        break;
      }
    }
  }
  f.P.clear();
  f.Q.clear();
  for (size_t i = 0; i < n; ++i)
    if (!dropped[i]) {
      f.P.push_back(P[i]);
      f.Q.push_back(Q[i]);
    }
  return true;
}

// Whether the point lies on the curve within tol, strictly inside its parameter range.
bool endOnCurve(const Pt& p, const Curve& c, double tol) {
  if (samePoint(p, c.S, tol) || samePoint(p, c.E, tol)) return true;
  double x, y;
  c.local(p, x, y);
  const double ao = c.a + tol, bo = c.b + tol, ai = c.a - tol, bi = c.b - tol;
  if (!(x * x / (ao * ao) + y * y / (bo * bo) <= 1)) return false;
  if (!(c.b <= tol + 1e-14) && !(x * x / (ai * ai) + y * y / (bi * bi) >= 1)) return false;
  if (c.full) return true;
  const double t = c.param(p);
  return (c.start < t && t < c.end) || (t <= c.start && t + kTwoPi < c.end);
}

std::vector<Pt> endPoints(const Curve& e1, const Curve& e2, double tol) {
  std::vector<Pt> out;
  for (const auto& [c, o] : {std::pair{&e1, &e2}, std::pair{&e2, &e1}}) {
    if (c->full) continue;
    for (const Pt& p : {c->S, c->E})
      if (endOnCurve(p, *o, tol) && !nearAny(p, out, tol)) out.push_back(p);
  }
  return out;
}

}  // namespace

int complIntersectionEllipse(const mvl_ell_vec& first, const mvl_ell_vec& second, KvArray<KvGePoint2d>& result,
                             double tol) {
  result.removeAll();
  const Curve e1(first), e2(second);
  std::vector<Pt> A, B, side;
  quarticPoints(e1, e2, A, side);
  sortByParam(e1, A);
  quarticPoints(e2, e1, B, side);
  sortByParam(e1, B);
  auto grade = [&](const Pt& p) { return e1.nearness(p) + e2.nearness(p); };
  if (A.size() == B.size()) {
    for (size_t k = 0; k < A.size(); ++k)
      if (grade(B[k]) < grade(A[k])) A[k] = B[k];
  } else if (A.empty()) {
    A = B;
  } else if (!B.empty()) {
    double ga = 0, gb = 0;
    for (const Pt& p : A) ga += grade(p);
    for (const Pt& p : B) gb += grade(p);
    if (ga / static_cast<double>(A.size()) > gb / static_cast<double>(B.size())) A = B;
  }
  for (const Pt& p : A) result.append(p);

  Found pairs;
  if (touchingSearch(e1, e2, A, pairs) && finalSelection(e1, e2, pairs)) {
    for (size_t i = 0; i < pairs.P.size(); ++i) {
      const Pt &P = pairs.P[i], &Q = pairs.Q[i];
      if (P.distanceTo(Q) > tol || nearAny(P, A, tol) || nearAny(Q, A, tol)) continue;
      result.append(e2.curvatureRadius(Q) >= e1.curvatureRadius(P) ? P : Q);
    }
  }
  const std::vector<Pt> before(result.begin(), result.end());
  for (const Pt& p : endPoints(e1, e2, tol))
    if (!nearAny(p, before, hostTol().equalPoint())) result.append(p);
  return 1;
}

void quarticIntersectionEllipse(const mvl_ell_vec& frame, const mvl_ell_vec& other, std::vector<KvGePoint2d>& kept,
                                std::vector<KvGePoint2d>& rejected) {
  kept.clear();
  rejected.clear();
  const Curve f(frame), g(other);
  quarticPoints(f, g, kept, rejected);
}

void normalFeetEllipse(const mvl_ell_vec& curve, const KvGePoint2d& point, std::vector<KvGePoint2d>& kept,
                       std::vector<KvGePoint2d>& rejected) {
  kept.clear();
  rejected.clear();
  const Curve c(curve);
  for (const Pt& f : feet(c, point)) (c.onArc(f) ? kept : rejected).push_back(f);
  std::stable_sort(kept.begin(), kept.end(),
                   [&](const Pt& u, const Pt& v) { return u.distanceTo(point) < v.distanceTo(point); });
}

int touchingPairsEllipse(const mvl_ell_vec& first, const mvl_ell_vec& second, const std::vector<KvGePoint2d>& crossings,
                         std::vector<KvGePoint2d>& onFirst, std::vector<KvGePoint2d>& onSecond) {
  const Curve e1(first), e2(second);
  Found pairs;
  onFirst.clear();
  onSecond.clear();
  if (!touchingSearch(e1, e2, crossings, pairs) || !finalSelection(e1, e2, pairs)) return 0;
  onFirst = pairs.P;
  onSecond = pairs.Q;
  return 1;
}

std::vector<KvGePoint2d> endPointsOnEllipse(const mvl_ell_vec& first, const mvl_ell_vec& second, double tolerance) {
  const Curve e1(first), e2(second);
  return endPoints(e1, e2, tolerance);
}

extern "C" int mvl_ellrec_complint(const mvl_ell_rec* first, const mvl_ell_rec* second, double (*points)[3],
                                   int* count, double tolerance) {
  if (!mvl_ellrec_sound(first) || !mvl_ellrec_sound(second) || !points || !count || !std::isfinite(tolerance) ||
      !(tolerance > 0))
    return 0;
  // An arc stored with its end before its start runs on to the end a turn later.
  mvl_ell_rec r1 = *first, r2 = *second;
  for (mvl_ell_rec* r : {&r1, &r2})
    if (r->end < r->start) r->end = r->start + mvl_turns_into(r->end - r->start, 0, kTwoPi);
  mvl_ell_vec v1, v2;
  if (!mvl_ellrec_tovec(&r1, &v1) || !mvl_ellrec_tovec(&r2, &v2)) return 0;
  KvArray<KvGePoint2d> found;
  if (!complIntersectionEllipse(v1, v2, found, tolerance)) return 0;
  std::vector<Pt> kept;
  for (const Pt& p : found)
    if (!nearAny(p, kept, tolerance)) kept.push_back(p);
  if (kept.size() > MVL_ELLINT_ROOM) return 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    points[i][0] = kept[i].x;
    points[i][1] = kept[i].y;
    points[i][2] = 0;
  }
  *count = static_cast<int>(kept.size());
  return 1;
}
