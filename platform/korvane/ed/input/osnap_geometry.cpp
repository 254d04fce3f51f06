// The geometry of the built-in object snaps on curves in the world. Where the geometry library
// has the answer it gives it (segments crossing, a circle and a line, any pair with a NURBS
// curve through the kernel's intersection, feet on NURBS curves); what it lacks for the snaps
// (quadrants, feet on a circle, tangents from a point) is worked out here on the arc's own axes.
#include "korvane/ed/input/osnap_geometry.h"

#include <cmath>
#include <numbers>

#include "korvane/ge/kvge_nurb_curve3d.h"

namespace kvinput {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

bool isLinear(const KvGeCurve3d& c) { return c.isKindOf(KvGe::kLinearEnt3d); }

const KvGeEllipArc3d* asArc(const KvGeCurve3d& c) {
  return c.type() == KvGe::kEllipArc3d ? static_cast<const KvGeEllipArc3d*>(&c) : nullptr;
}

// Whether the angle lies on the arc from start to end (a little slack at its ends).
bool onArc(double start, double end, double t) {
  if (end - start >= kTwoPi - 1e-12) return true;
  double u = std::fmod(t - start, kTwoPi);
  if (u < 0) u += kTwoPi;
  return u <= end - start + 1e-9 || u >= kTwoPi - 1e-9;
}
bool onArc(const KvGeEllipArc3d& arc, double t) { return onArc(arc.startAng(), arc.endAng(), t); }

// The point of the arc's plane, in the coordinates of its conjugate semi-axes (the arc is the
// unit circle there): false for an arc of no area.
bool onAxes(const KvGeEllipArc3d& arc, const KvGePoint3d& p, double& u, double& v) {
  const KvGeVector3d a = arc.majorAxis() * arc.majorRadius(), b = arc.minorAxis() * arc.minorRadius();
  const KvGeVector3d w = p - arc.center();
  const double aa = a.dotProduct(a), bb = b.dotProduct(b), ab = a.dotProduct(b);
  const double det = aa * bb - ab * ab;
  if (!(det > 1e-24 * aa * bb)) return false;
  const double aw = a.dotProduct(w), bw = b.dotProduct(w);
  u = (bb * aw - ab * bw) / det;
  v = (aa * bw - ab * aw) / det;
  return true;
}

KvGeCircArc3d circleOf(const KvGeEllipArc3d& arc) {
  return KvGeCircArc3d(arc.center(), arc.normal(), arc.majorAxis(), arc.majorRadius(), arc.startAng(), arc.endAng());
}

}  // namespace

bool curvesStandForPaths(const KvGeOutline& outline) {
  return !outline.curves.empty() && outline.curves.size() == outline.paths.size();
}

std::vector<OutlineCurve> outlineCurves(const KvGeOutline& outline) {
  std::vector<OutlineCurve> out;
  const bool whole = curvesStandForPaths(outline);
  for (size_t i = 0; i < outline.paths.size(); ++i) {
    const KvGeOutline::Path& path = outline.paths[i];
    if (path.filled || path.pieces.empty()) continue;
    if (whole) {
      OutlineCurve c;
      c.curve = std::make_unique<KvGeNurbCurve3d>(outline.curves[i]);
      c.chords = KvGeOutline::chordPoints(path);
      // A few chords a span: they stray from the curve by a part of their length.
      for (size_t k = 1; k < c.chords.size(); ++k) c.sag = std::max(c.sag, 0.1 * c.chords[k].distanceTo(c.chords[k - 1]));
      out.push_back(std::move(c));
      continue;
    }
    KvGePoint3d at = path.start;
    for (const KvGeOutline::Piece& piece : path.pieces) {
      OutlineCurve c;
      c.chords = {at};
      KvGeOutline::appendChords(piece, c.chords);
      if (piece.isArc) {
        c.curve = std::make_unique<KvGeEllipArc3d>(piece.arc);
        // Chords of at most five degrees stray from the arc by less than 0.1 % of its radius.
        c.sag = 1e-3 * std::max(piece.arc.majorRadius(), piece.arc.minorRadius());
      } else {
        c.curve = std::make_unique<KvGeLineSeg3d>(at, piece.end);
      }
      out.push_back(std::move(c));
      at = piece.end;
    }
  }
  return out;
}

KvGePoint3d middleByLength(const KvGeCurve3d& curve) {
  const KvGeInterval range = curve.getInterval();
  const double t0 = range.lowerBound(), t1 = range.upperBound(), half = curve.length(t0, t1) / 2;
  // Newton's steps on the length, kept within the bracket that halving narrows.
  double lo = t0, hi = t1, t = (t0 + t1) / 2;
  KvGeVector3dArray d;
  for (int i = 0; i < 60; ++i) {
    const double f = curve.length(t0, t) - half;
    if (std::fabs(f) <= 1e-12 * (1 + half)) break;
    (f > 0 ? hi : lo) = t;
    curve.evalPoint(t, 1, d);
    const double speed = d.isEmpty() ? 0 : d[0].length(), next = speed > 0 ? t - f / speed : lo;
    t = next > lo && next < hi ? next : (lo + hi) / 2;
  }
  return curve.evalPoint(t);
}

void intersectionPoints(const KvGeCurve3d& a, const KvGeCurve3d& b, std::vector<KvGePoint3d>& out) {
  if (isLinear(a) && isLinear(b)) {
    KvGePoint3d p;
    if (static_cast<const KvGeLinearEnt3d&>(a).intersectWith(static_cast<const KvGeLinearEnt3d&>(b), p))
      out.push_back(p);
    return;
  }
  // A line and a circle: the circle's own answer.
  const KvGeCurve3d& line = isLinear(a) ? a : b;
  const KvGeEllipArc3d* arc = asArc(isLinear(a) ? b : a);
  if (isLinear(line) && arc && arc->isCircular()) {
    int count = 0;
    KvGePoint3d p1, p2;
    if (circleOf(*arc).intersectWith(static_cast<const KvGeLinearEnt3d&>(line), count, p1, p2)) {
      if (count > 0) out.push_back(p1);
      if (count > 1) out.push_back(p2);
    }
    return;
  }
  // Anything else as a NURBS curve with the other one.
  const bool aFree = a.type() == KvGe::kNurbCurve3d, bFree = b.type() == KvGe::kNurbCurve3d;
  const KvGeCurve3d& first = aFree || (!bFree && !isLinear(a)) ? a : b;
  const KvGeCurve3d& other = &first == &a ? b : a;
  KvGeNurbCurve3d made;
  const KvGeNurbCurve3d* nurbs = nullptr;
  if (first.type() == KvGe::kNurbCurve3d) {
    nurbs = static_cast<const KvGeNurbCurve3d*>(&first);
  } else if (const KvGeEllipArc3d* e = asArc(first)) {
    made = KvGeNurbCurve3d(*e);
    nurbs = &made;
  }
  KvArray<KvGeCurveIntersection3d> found;
  if (!nurbs || nurbs->intersectWith(other, found) != Kv::eOk) return;
  for (const KvGeCurveIntersection3d& x : found) out.push_back(x.point);
}

void quadrantPoints(const KvGeEllipArc3d& arc, std::vector<KvGePoint3d>& out) {
  kvge_math::Ellipse<KvGePoint3d, KvGeVector3d> e;
  e.set(arc.center(), arc.majorAxis(), arc.minorAxis(), arc.majorRadius(), arc.minorRadius(), arc.startAng(),
        arc.endAng());
  e.toPrincipalAxes();
  for (int k = 0; k < 4; ++k) {
    const double t = k * kTwoPi / 4;
    if (onArc(e.start, e.end, t)) out.push_back(e.at(t));
  }
}

void perpendicularFeet(const KvGeCurve3d& curve, const KvGePoint3d& from, const KvGePoint3d& pick,
                       std::vector<KvGePoint3d>& out) {
  if (isLinear(curve)) {
    const auto& line = static_cast<const KvGeLinearEnt3d&>(curve);
    if (line.direction().isZeroLength()) return;
    const double t = (from - line.pointOnLine()).dotProduct(line.direction());
    if (line.isInRange(t)) out.push_back(line.pointOnLine() + line.direction() * t);
    return;
  }
  const KvGeEllipArc3d* arc = asArc(curve);
  if (arc && arc->isCircular()) {
    // Along the line from the centre through the point (in the arc's plane), both ways.
    double u = 0, v = 0;
    if (!onAxes(*arc, from, u, v) || std::hypot(u, v) < 1e-12) return;
    const double t = std::atan2(v, u);
    for (double at : {t, t + kTwoPi / 2})
      if (onArc(*arc, at)) out.push_back(arc->evalPoint(at));
    return;
  }
  KvGeNurbCurve3d made;
  const KvGeNurbCurve3d* nurbs = nullptr;
  if (curve.type() == KvGe::kNurbCurve3d) {
    nurbs = static_cast<const KvGeNurbCurve3d*>(&curve);
  } else if (arc) {
    made = KvGeNurbCurve3d(*arc);
    nurbs = &made;
  }
  if (!nurbs) return;
  double t = nurbs->paramOf(pick);
  KvGePoint3d foot;
  if (nurbs->getNormalPoint(from, t, foot)) out.push_back(foot);
}

void tangentPoints(const KvGeCurve3d& curve, const KvGePoint3d& from, std::vector<KvGePoint3d>& out) {
  const KvGeEllipArc3d* arc = asArc(curve);
  double u = 0, v = 0;
  if (!arc || !onAxes(*arc, from, u, v)) return;
  // On the arc's axes it is the unit circle, and an affine map keeps what touches what: the
  // lines from (u, v) touch it at the angle of the point less and more the angle whose cosine
  // is the reciprocal of the point's distance.
  const double d = std::hypot(u, v);
  if (!(d > 1 + 1e-12)) return;
  const double at = std::atan2(v, u), turn = std::acos(1 / d);
  for (double t : {at - turn, at + turn})
    if (onArc(*arc, t)) out.push_back(arc->evalPoint(t));
}

}  // namespace kvinput
