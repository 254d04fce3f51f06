// The candidates of a tangent circle of radius r are the crossings of the curves' offsets by r:
// a line's two parallels at r, a circle's concentric circles of radius R + r and |R - r|.
#include "korvane/ge/kvge_circles.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using Points = std::vector<KvGePoint2d>;

struct Offset {
  bool isLine;
  KvGePoint2d p;     // a point of the line, or the centre
  KvGeVector2d dir;  // unit direction of the line
  double r = 0;      // radius of the circle
};

double scaleOf(const KvGePoint2d& a, const KvGePoint2d& b, double r) {
  return std::max({1.0, std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y), r});
}

void lineLine(const Offset& a, const Offset& b, Points& out) {
  double d = a.dir.crossProduct(b.dir);
  if (std::fabs(d) < 1e-12) return;
  double t = (b.p - a.p).crossProduct(b.dir) / d;
  out.push_back(a.p + a.dir * t);
}

void lineCircle(const Offset& l, const Offset& c, Points& out) {
  KvGeVector2d w = c.p - l.p;
  double along = w.dotProduct(l.dir);
  KvGePoint2d foot = l.p + l.dir * along;
  double h = foot.distanceTo(c.p);
  double tol = 1e-9 * scaleOf(l.p, c.p, c.r);
  if (h > c.r + tol) return;
  double half = h >= c.r ? 0.0 : std::sqrt(c.r * c.r - h * h);
  out.push_back(foot + l.dir * half);
  if (half > tol) out.push_back(foot - l.dir * half);
}

void circleCircle(const Offset& a, const Offset& b, Points& out) {
  double d = a.p.distanceTo(b.p);
  double tol = 1e-9 * scaleOf(a.p, b.p, a.r + b.r);
  if (d < tol || d > a.r + b.r + tol || d < std::fabs(a.r - b.r) - tol) return;
  double along = (d * d + a.r * a.r - b.r * b.r) / (2 * d);
  double h2 = a.r * a.r - along * along;
  double h = h2 > 0 ? std::sqrt(h2) : 0.0;
  KvGeVector2d u = (b.p - a.p) * (1.0 / d);
  KvGeVector2d n(-u.y, u.x);
  KvGePoint2d m = a.p + u * along;
  out.push_back(m + n * h);
  if (h > tol) out.push_back(m - n * h);
}

void crossings(const Offset& a, const Offset& b, Points& out) {
  if (a.isLine && b.isLine) lineLine(a, b, out);
  else if (a.isLine) lineCircle(a, b, out);
  else if (b.isLine) lineCircle(b, a, out);
  else circleCircle(a, b, out);
}

// The offsets of a curve by r; none for a degenerate curve.
std::vector<Offset> offsets(const KvGeTangentCurve2d& c, double r) {
  std::vector<Offset> out;
  if (c.isLine) {
    KvGeVector2d d = c.to - c.from;
    double len = d.length();
    if (!(len > 0)) return out;
    d = d * (1.0 / len);
    KvGeVector2d n(-d.y, d.x);
    out.push_back({true, c.from + n * r, d, 0});
    out.push_back({true, c.from - n * r, d, 0});
  } else if (c.circle.radius > 0) {
    out.push_back({false, c.circle.centre, {}, c.circle.radius + r});
    double inner = std::fabs(c.circle.radius - r);
    if (inner > 0) out.push_back({false, c.circle.centre, {}, inner});
  }
  return out;
}

// Where a circle about centre touches the curve; none when the centre is the curve's own.
std::optional<KvGePoint2d> contact(const KvGeTangentCurve2d& c, const KvGePoint2d& centre) {
  if (c.isLine) {
    KvGeVector2d d = c.to - c.from;
    double t = (centre - c.from).dotProduct(d) / d.dotProduct(d);
    return c.from + d * t;
  }
  KvGeVector2d v = centre - c.circle.centre;
  double len = v.length();
  if (!(len > 0)) return std::nullopt;
  return c.circle.centre + v * (c.circle.radius / len);
}

}  // namespace

std::optional<KvGeCircle2d> kvgeCircleTangentTangentRadius(const KvGeTangentCurve2d& first, const KvGePoint2d& pick1,
                                                           const KvGeTangentCurve2d& second, const KvGePoint2d& pick2,
                                                           double radius) {
  if (!(radius > 0) || !std::isfinite(radius)) return std::nullopt;
  Points centres;
  for (const Offset& a : offsets(first, radius))
    for (const Offset& b : offsets(second, radius)) crossings(a, b, centres);
  std::optional<KvGeCircle2d> best;
  double bestScore = 0;
  for (const KvGePoint2d& c : centres) {
    auto t1 = contact(first, c), t2 = contact(second, c);
    if (!t1 || !t2) continue;
    double score = t1->distanceTo(pick1) + t2->distanceTo(pick2);
    if (!best || score < bestScore) {
      best = KvGeCircle2d{c, radius};
      bestScore = score;
    }
  }
  return best;
}
