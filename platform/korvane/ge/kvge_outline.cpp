// Outlines of lines and elliptical arcs (see kvge_outline.h).
#include "korvane/ge/kvge_outline.h"
#include "korvane/ge/kvge_outline_extents.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

// Builds outlines as paths of line and arc pieces and reads them back as chords, nearest points
// and axis-parallel boxes. lineTo and arcTo extend the last path; a line piece stores just its
// end, so readers carry the current point along from the path's start. Arcs stay exact in the
// pieces and turn into chords in appendChords. Free-form curves travel beside the paths, and the
// box takes in both.
KvGeEllipArc3d KvGeOutline::arc(const KvGePoint3d& center, const KvGeVector3d& a, const KvGeVector3d& b,
                                double start, double sweep) {
  // Run the other way: t -> -t turns b round.
  if (sweep < 0) return KvGeEllipArc3d(center, a, -b, a.length(), b.length(), -start, -start - sweep);
  // Both branches give an end angle not below the start, which kvgeArcExtents needs for its test
  // against end.
  return KvGeEllipArc3d(center, a, b, a.length(), b.length(), start, start + sweep);
}

namespace {

// How many chords an arc of the sweep takes at perTurn chords to a full turn: at least 2.
int chordCount(double sweep, double perTurn) {
  double n = std::ceil(std::fabs(sweep) / (2 * std::numbers::pi) * perTurn);
  // clamp would pass a NaN through, and its conversion to int is undefined.
  if (std::isnan(n)) return 2;
  // A quarter turn at 72 gives 18; two turns give 144, cut to 72.
  return static_cast<int>(std::clamp(n, 2.0, perTurn));
}

}  // namespace

void KvGeOutline::addPoint(const KvGePoint3d& p) { moveTo(p); }

void KvGeOutline::moveTo(const KvGePoint3d& start) {
  paths.emplace_back();
  paths.back().start = start;
}

void KvGeOutline::lineTo(const KvGePoint3d& end, int part) {
  // Without a path the line starts at its own end: a piece of no length.
  if (paths.empty()) moveTo(end);
  Piece p;
  p.end = end;
  p.part = part;
  paths.back().pieces.push_back(p);
}

void KvGeOutline::arcTo(const KvGeEllipArc3d& arc, const KvGePoint3d& end, int part) {
  if (paths.empty()) moveTo(arc.startPoint());
  Piece p;
  // The end is kept apart from the arc's own end point, and the next piece starts from it; the two
  // may differ slightly.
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
  // The closing line is added even when the last point already equals the first.
  if (closed) lineTo(points.front());
  paths.back().filled = filled;
}

void KvGeOutline::append(const KvGeOutline& other) {
  paths.insert(paths.end(), other.paths.begin(), other.paths.end());
  curves.insert(curves.end(), other.curves.begin(), other.curves.end());
  infinite = infinite || other.infinite;
}

KvGeOutline& KvGeOutline::transformBy(const KvGeMatrix3d& m) {
  for (Path& path : paths) {
    path.start.transformBy(m);
    for (Piece& p : path.pieces) {
      p.end.transformBy(m);
      // A line piece holds an unused default arc, which is left alone.
      if (p.isArc) p.arc.transformBy(m);
    }
  }
  // A curve that a projection cannot carry goes; its chords stand for it.
  std::erase_if(curves, [&](KvGeNurbCurve3d& c) { return !c.transformBy(m); });
  return *this;
}

void KvGeOutline::appendChords(const Piece& piece, std::vector<KvGePoint3d>& out) {
  if (piece.isArc) {
    const KvGeEllipArc3d& a = piece.arc;
    double sweep = a.endAng() - a.startAng();
    int n = chordCount(sweep, kChordsPerTurn);
    // Inner points only: the start is already in out from the path or the piece before, and the
    // end follows below. A quarter turn adds 17 points here, 5 degrees apart.
    for (int i = 1; i < n; ++i) out.push_back(a.evalPoint(a.startAng() + sweep * i / n));
  }
  out.push_back(piece.end);
}

std::vector<KvGePoint3d> KvGeOutline::chordPoints(const Path& path) {
  std::vector<KvGePoint3d> out{path.start};
  for (const Piece& p : path.pieces) appendChords(p, out);
  return out;
}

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
        consider(piece.arc.closestPointTo(p));
        // The stored end counts too, as it need not lie exactly on the arc.
        consider(piece.end);
      } else {
        consider(piece.segment(at).closestPointTo(p));
      }
      // Must follow the measuring: segment(at) needs the point where this piece starts.
      at = piece.end;
    }
  }
  return !paths.empty();
}

namespace {

void widen(const KvGePoint3d& p, KvGePoint3d& lo, KvGePoint3d& hi) {
  for (int k = 0; k < 3; ++k) {
    // Two separate tests, since the first point put into an inverted box has to set both lo and
    // hi.
    if (p[k] < lo[k]) lo[k] = p[k];
    if (p[k] > hi[k]) hi[k] = p[k];
  }
}

}  // namespace

void kvgeArcExtents(const KvGeEllipArc3d& arc, KvGePoint3d& lo, KvGePoint3d& hi) {
  const double start = arc.startAng(), end = arc.endAng();
  widen(arc.startPoint(), lo, hi);
  widen(arc.endPoint(), lo, hi);
  const KvGeVector3d a = arc.majorAxis() * arc.majorRadius(), b = arc.minorAxis() * arc.minorRadius();
  constexpr double kTurn = 6.283185307179586;
  for (int k = 0; k < 3; ++k) {
    // Coordinate k runs as a cos t + b sin t: its extremes lie at atan2(b, a) and half a turn on.
    if (a[k] == 0.0 && b[k] == 0.0) continue;
    const double top = std::atan2(b[k], a[k]);
    for (double t : {top, top + kTurn / 2}) {
      // For x = cos t from 4.712 to 7.854, top 0 moves to 6.283 and counts; the low at 3.142 moves
      // to 9.425, past end, and is passed over. Later turns would repeat the same point.
      double u = t + std::ceil((start - t) / kTurn) * kTurn;  // the first turn of t not before start
      if (u <= end) widen(arc.evalPoint(u), lo, hi);
    }
  }
}

bool kvgeOutlineExtents(const KvGeOutline& outline, KvGePoint3d& lo, KvGePoint3d& hi) {
  if (outline.paths.empty() || outline.infinite) return false;
  // The box starts inside out, so that the first point replaces both corners.
  KvGePoint3d l(1e300, 1e300, 1e300), h(-1e300, -1e300, -1e300);
  for (const KvGeOutline::Path& path : outline.paths) {
    widen(path.start, l, h);
    for (const KvGeOutline::Piece& piece : path.pieces) {
      if (piece.isArc) kvgeArcExtents(piece.arc, l, h);
      widen(piece.end, l, h);
    }
  }
  // The chords of a curve lie inside its box; the box itself is what the curve reaches.
  for (const KvGeNurbCurve3d& c : outline.curves) {
    const KvGeBoundBlock3d box = c.orthoBoundBlock();
    // A curve with an empty box adds nothing; its chords in the paths have been counted already.
    if (box.isEmpty()) continue;
    widen(box.minPoint(), l, h);
    widen(box.maxPoint(), l, h);
  }
  lo = l;
  hi = h;
  return true;
}
