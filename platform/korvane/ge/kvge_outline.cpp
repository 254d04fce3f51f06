// Outlines of lines and elliptical arcs (see kvge_outline.h).
#include "korvane/ge/kvge_outline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

KvGePoint3d KvGeEllipArc3d::pointAt(double t) const {
  return center + majorAxis * std::cos(t) + minorAxis * std::sin(t);
}

namespace {

// How many chords an arc of the sweep takes at perTurn chords to a full turn: at least 2, at
// most those of a thousand turns (an arc given angles far apart stays drawable).
int chordCount(double sweep, double perTurn) {
  double n = std::ceil(std::fabs(sweep) / (2 * std::numbers::pi) * perTurn);
  if (std::isnan(n)) return 2;
  return static_cast<int>(std::clamp(n, 2.0, 1000 * perTurn));
}

}  // namespace

void KvGeOutline::addPoint(const KvGePoint3d& p) { moveTo(p); }

void KvGeOutline::moveTo(const KvGePoint3d& start) {
  paths.emplace_back();
  paths.back().start = start;
}

void KvGeOutline::lineTo(const KvGePoint3d& end, int part) {
  if (paths.empty()) moveTo(end);
  Piece p;
  p.end = end;
  p.part = part;
  paths.back().pieces.push_back(p);
}

void KvGeOutline::arcTo(const KvGeEllipArc3d& arc, const KvGePoint3d& end, int part) {
  if (paths.empty()) moveTo(arc.startPoint());
  Piece p;
  p.end = end;
  p.isArc = true;
  p.arc = arc;
  p.part = part;
  paths.back().pieces.push_back(p);
}

void KvGeOutline::addArc(const KvGeEllipArc3d& arc) {
  moveTo(arc.startPoint());
  arcTo(arc, arc.endPoint());
}

void KvGeOutline::addPolyline(const std::vector<KvGePoint3d>& points, bool closed, bool filled) {
  if (points.empty()) return;
  moveTo(points.front());
  for (size_t i = 1; i < points.size(); ++i) lineTo(points[i]);
  if (closed) lineTo(points.front());
  paths.back().filled = filled;
}

void KvGeOutline::append(const KvGeOutline& other) {
  paths.insert(paths.end(), other.paths.begin(), other.paths.end());
  infinite = infinite || other.infinite;
}

KvGeOutline& KvGeOutline::transformBy(const KvGeMatrix3d& m) {
  for (Path& path : paths) {
    path.start.transformBy(m);
    for (Piece& p : path.pieces) {
      p.end.transformBy(m);
      if (p.isArc) {
        p.arc.center.transformBy(m);
        p.arc.majorAxis.transformBy(m);
        p.arc.minorAxis.transformBy(m);
      }
    }
  }
  return *this;
}

void KvGeOutline::appendChords(const Piece& piece, std::vector<KvGePoint3d>& out) {
  if (piece.isArc) {
    const KvGeEllipArc3d& a = piece.arc;
    int n = chordCount(a.sweep, kChordsPerTurn);
    for (int i = 1; i < n; ++i) out.push_back(a.pointAt(a.startAngle + a.sweep * i / n));
  }
  out.push_back(piece.end);
}

std::vector<KvGePoint3d> KvGeOutline::chordPoints(const Path& path) {
  std::vector<KvGePoint3d> out{path.start};
  for (const Piece& p : path.pieces) appendChords(p, out);
  return out;
}

namespace {

// The point of the segment a-b nearest to p.
KvGePoint3d nearestOnSegment(const KvGePoint3d& a, const KvGePoint3d& b, const KvGePoint3d& p) {
  KvGeVector3d d = b - a;
  double l2 = d.dotProduct(d);
  double t = l2 > 0 ? std::clamp((p - a).dotProduct(d) / l2, 0.0, 1.0) : 0.0;
  return a + d * t;
}

// The parameter of the arc nearest to p: the best of the chord ends, refined by bisection on
// the sign of the distance's derivative between its neighbours.
double nearestOnArc(const KvGeEllipArc3d& a, const KvGePoint3d& p) {
  int n = std::max(8, chordCount(a.sweep, 4 * KvGeOutline::kChordsPerTurn));
  auto dist = [&](double t) { return a.pointAt(t).distanceTo(p); };
  double step = a.sweep / n, best = a.startAngle, bestD = dist(best);
  for (int i = 1; i <= n; ++i) {
    double t = a.startAngle + step * i;
    if (double d = dist(t); d < bestD) {
      bestD = d;
      best = t;
    }
  }
  // Half the derivative of the squared distance.
  auto slope = [&](double t) {
    KvGeVector3d tangent = a.minorAxis * std::cos(t) - a.majorAxis * std::sin(t);
    return (a.pointAt(t) - p).dotProduct(tangent);
  };
  double lo = std::max(std::min(a.startAngle, a.startAngle + a.sweep), best - std::fabs(step));
  double hi = std::min(std::max(a.startAngle, a.startAngle + a.sweep), best + std::fabs(step));
  if (!(slope(lo) < 0 && slope(hi) > 0)) return best;
  for (int k = 0; k < 100 && lo < hi; ++k) {
    double mid = (lo + hi) / 2;
    if (mid <= lo || mid >= hi) break;
    (slope(mid) < 0 ? lo : hi) = mid;
  }
  double t = (lo + hi) / 2;
  return dist(t) <= bestD ? t : best;
}

}  // namespace

bool KvGeOutline::closestPointTo(const KvGePoint3d& p, KvGePoint3d& closest) const {
  double best = std::numeric_limits<double>::infinity();
  auto consider = [&](const KvGePoint3d& q) {
    if (double d = q.distanceTo(p); d < best) {
      best = d;
      closest = q;
    }
  };
  for (const Path& path : paths) {
    KvGePoint3d at = path.start;
    consider(at);
    for (const Piece& piece : path.pieces) {
      if (piece.isArc) {
        consider(piece.arc.pointAt(nearestOnArc(piece.arc, p)));
        consider(piece.end);
      } else {
        consider(nearestOnSegment(at, piece.end, p));
      }
      at = piece.end;
    }
  }
  return !paths.empty();
}
