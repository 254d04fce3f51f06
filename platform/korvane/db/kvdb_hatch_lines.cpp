// The lines of a hatch pattern clipped by the hatch's loops.
//
// Each family's lines are the lines n.p = n.base + k h (n the normal of the line direction d,
// h = n.offset the distance from one line to the next). Every piece of every loop (a segment,
// or an elliptic arc cut where it turns round across the lines) runs one way across them, and
// crosses each line whose value lies in the half-open range from its lowest to its highest
// value. Counting the lower end and not the upper one makes a loop that passes through a line at
// a vertex cross it once, and a loop that only touches it there cross it twice or not at all,
// so the crossings along each line alternate in and out. A piece that runs along a line
// crosses nothing. The lines between every odd crossing and the next even one are the hatch
// lines: what lies inside an odd number of the loops kept, which is the parity of nesting.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "korvane/db/kvdb_entity_internal.h"
#include "korvane/db/kvdb_hatch_boundary.h"
#include "korvane/db/kvdb_hatch_patterns.h"

using namespace kvdbent;

namespace kvdbhatch {

namespace {

constexpr double kDeg = kPi / 180.0;

// An edge arc in the plane: from angle a0 to a1 (degrees), counter-clockwise or, with ccw
// false, as mirrored angles running clockwise; either way the same points.
KvGeEllipArc3d edgeArc(const KvGePoint3d& c, const KvGeVector3d& major, double ratio, double a0, double a1, bool ccw) {
  const double s = ccw ? a0 * kDeg : -a1 * kDeg, e = ccw ? a1 * kDeg : -a0 * kDeg;
  return KvGeOutline::arc(c, major, KvGeVector3d(-major.y, major.x, 0) * ratio, s, ccwSweep(s, e));
}

// Chords of a spline edge: fine enough that the hatch lines end on the curve to well within a
// drawing's precision.
constexpr int kSplineChordsPerSpan = 64;

// The largest line number a double holds exactly, with room to spare.
constexpr double kMaxLineNumber = 1e15;

struct Crossing {
  int64_t line;
  double u;  // along the line
  bool operator<(const Crossing& o) const { return line != o.line ? line < o.line : u < o.u; }
};

// One family's crossings with the pieces of the kept loops.
class Crosser {
 public:
  Crosser(const Family& f, double h) : m_d(std::cos(f.angle), std::sin(f.angle)), m_n(-m_d.y, m_d.x), m_h(h) {
    m_s0 = m_n.dotProduct(f.base - KvGePoint2d::kOrigin);
  }

  // With count, only counts what would be crossed (in a double: a crafted family may give more
  // lines than an integer holds).
  void segment(const KvGePoint2d& a, const KvGePoint2d& b) {
    const double sa = s(a), sb = s(b);
    if (sa == sb) return;
    const double ua = u(a), ub = u(b);
    forLines(std::min(sa, sb), std::max(sa, sb), [&](int64_t k, double L) {
      const double t = (L - sa) / (sb - sa);
      m_out.push_back({k, ua + (ub - ua) * t});
    });
  }

  void arc(const KvGeEllipArc3d& arc) {
    const KvGePoint2d c = arc.center().convert2d();
    const KvGeVector2d A = KvGeVector2d(arc.majorAxis().x, arc.majorAxis().y) * arc.majorRadius();
    const KvGeVector2d B = KvGeVector2d(arc.minorAxis().x, arc.minorAxis().y) * arc.minorRadius();
    double t0 = arc.startAng(), t1 = arc.endAng();
    if (!(t1 > t0)) t1 += 2 * kPi;
    if (!std::isfinite(t0) || !std::isfinite(t1)) return;
    const double sc = s(c), p = m_n.dotProduct(A), q = m_n.dotProduct(B);
    const double rho = std::hypot(p, q);
    if (!(rho > 0)) return;
    const double phi = std::atan2(q, p);
    auto at = [&](double t) { return c + A * std::cos(t) + B * std::sin(t); };
    // Cut where the arc turns round across the lines: at phi + m pi.
    double ta = t0;
    double m = std::floor((t0 - phi) / kPi) + 1;
    for (;;) {
      const double turn = phi + m * kPi;
      const double tb = std::min(turn, t1);
      if (tb > ta) monotone(at, sc, rho, phi, ta, tb);
      if (turn >= t1) break;
      ta = turn;
      m += 1;
    }
  }

  double counted() const { return m_counted; }
  void setCounting(bool counting) { m_counting = counting; }
  std::vector<Crossing>& crossings() { return m_out; }
  KvGePoint2d pointAt(int64_t k, double u) const {
    return KvGePoint2d::kOrigin + m_d * u + m_n * (m_s0 + static_cast<double>(k) * m_h);
  }

 private:
  double s(const KvGePoint2d& p) const { return m_n.dotProduct(p - KvGePoint2d::kOrigin); }
  double u(const KvGePoint2d& p) const { return m_d.dotProduct(p - KvGePoint2d::kOrigin); }

  // The lines from lo (included) to hi (left out).
  template <class F>
  void forLines(double lo, double hi, F cross) {
    const double k0 = std::ceil((lo - m_s0) / m_h), k1 = std::ceil((hi - m_s0) / m_h);
    if (!(k1 > k0)) return;
    if (m_counting) {
      // Line numbers past what a double counts in ones cannot be told apart: too many.
      m_counted += std::fabs(k0) < kMaxLineNumber && std::fabs(k1) < kMaxLineNumber ? k1 - k0 : HUGE_VAL;
      return;
    }
    const int64_t first = static_cast<int64_t>(k0), count = static_cast<int64_t>(k1 - k0);
    for (int64_t i = 0; i < count; ++i) {
      const double L = m_s0 + static_cast<double>(first + i) * m_h;
      if (L < lo || L >= hi) continue;
      cross(first + i, L);
    }
  }

  // A part of the arc between two turns: one crossing for each line across it.
  template <class At>
  void monotone(const At& at, double sc, double rho, double phi, double ta, double tb) {
    const KvGePoint2d pa = at(ta), pb = at(tb);
    const double sa = s(pa), sb = s(pb);
    if (sa == sb) return;
    const double half = std::floor(((ta + tb) / 2 - phi) / kPi);
    const bool even = std::fmod(std::fabs(half), 2.0) == 0;
    forLines(std::min(sa, sb), std::max(sa, sb), [&](int64_t k, double L) {
      const double w = std::acos(std::clamp((L - sc) / rho, -1.0, 1.0));
      double t = phi + (even ? half * kPi + w : (half + 1) * kPi - w);
      t = std::clamp(t, ta, tb);
      m_out.push_back({k, u(at(t))});
    });
  }

  KvGeVector2d m_d, m_n;
  double m_h, m_s0 = 0;
  bool m_counting = false;
  double m_counted = 0;
  std::vector<Crossing> m_out;
};

bool kept(int loopType, int style) {
  if (loopType & 8) return false;  // text boxes
  if (style == 2) return (loopType & 1) != 0;
  if (style == 1) return (loopType & (1 | 16)) != 0;
  return true;
}

void cross(Crosser& c, const KvGeOutline& outline) {
  for (const KvGeOutline::Path& path : outline.paths) {
    KvGePoint2d at = path.start.convert2d();
    for (const KvGeOutline::Piece& piece : path.pieces) {
      const KvGePoint2d end = piece.end.convert2d();
      if (piece.isArc)
        c.arc(piece.arc);
      else
        c.segment(at, end);
      at = end;
    }
  }
}

}  // namespace

std::vector<KvDbFieldList> filedLines(const std::vector<Family>& families) {
  std::vector<KvDbFieldList> out;
  for (const Family& f : families) {
    KvDbFieldList line{KvDbField::ofReal(53, normAngle(f.angle) / kDeg), KvDbField::ofReal(43, f.base.x),
                       KvDbField::ofReal(44, f.base.y),      KvDbField::ofReal(45, f.offset.x),
                       KvDbField::ofReal(46, f.offset.y),    KvDbField::ofInt(79, static_cast<int>(f.dashes.size()))};
    for (double d : f.dashes) line.push_back(KvDbField::ofReal(49, d));
    out.push_back(std::move(line));
  }
  return out;
}

std::vector<Family> familiesOfFiled(const std::vector<KvDbFieldList>& lines) {
  std::vector<Family> out;
  for (const KvDbFieldList& line : lines) {
    Family f;
    for (const KvDbField& g : line) {
      const double v = g.real[0];
      switch (g.code) {
        case 53: f.angle = v * kDeg; break;
        case 43: f.base.x = v; break;
        case 44: f.base.y = v; break;
        case 45: f.offset.x = v; break;
        case 46: f.offset.y = v; break;
        case 49: f.dashes.push_back(v); break;
        default: break;
      }
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<Family> userFamilies(double angle, double space, bool isDouble) {
  std::vector<Family> out;
  for (int i = 0; i < (isDouble ? 2 : 1); ++i) {
    Family f;
    f.angle = angle + i * kPi / 2;
    f.offset = KvGeVector2d(-std::sin(f.angle) * space, std::cos(f.angle) * space);
    out.push_back(f);
  }
  return out;
}

std::vector<Family> patternFamilies(const KvDbPattern& pattern, double scale, double angle) {
  std::vector<Family> out;
  for (const KvDbPatternLine& l : pattern.lines) {
    Family f;
    f.angle = l.angle * kDeg + angle;
    f.base = KvGePoint2d::kOrigin + turned(KvGeVector2d(l.base.x, l.base.y) * scale, angle);
    f.offset = turned(l.offset * scale, f.angle);
    for (double d : l.dashes) f.dashes.push_back(d * scale);
    out.push_back(std::move(f));
  }
  return out;
}

void addLoopOutline(const Loop& loop, double elevation, KvGeOutline& plane) {
  auto at = [elevation](const KvGePoint2d& p) { return KvGePoint3d(p.x, p.y, elevation); };
  if (loop.isPolyline()) {
    const auto& pts = loop.vertices;
    if (pts.empty()) return;
    auto bulge = [&](size_t i) { return i < loop.bulges.size() ? loop.bulges[i] : 0.0; };
    plane.moveTo(at(pts[0]));
    for (size_t i = 0; i + 1 < pts.size(); ++i)
      addBulgeSegment(plane, KvGeMatrix3d::kIdentity, at(pts[i]), at(pts[i + 1]), bulge(i), 0);
    addBulgeSegment(plane, KvGeMatrix3d::kIdentity, at(pts.back()), at(pts[0]), bulge(pts.size() - 1), 0);
    return;
  }
  for (const Edge& e : loop.edges) {
    if (e.type == 1) {
      plane.moveTo(at(e.a));
      plane.lineTo(at(e.b));
    } else if (e.type == 2 || e.type == 3) {
      const KvGeVector3d major = e.type == 3 ? KvGeVector3d(e.b.x, e.b.y, 0) : KvGeVector3d(e.radius, 0, 0);
      const double ratio = e.type == 3 ? e.radius : 1.0;
      plane.addArc(edgeArc(at(e.a), major, ratio, e.start, e.end, e.ccw));
    } else {
      std::unique_ptr<KvGeCurve2d> c(curveOf(e));
      if (!c) continue;
      const KvGeInterval range = c->getInterval();
      const int n = kSplineChordsPerSpan * std::max<int>(1, static_cast<int>(e.control.size()) - e.degree);
      std::vector<KvGePoint3d> pts;
      for (int i = 0; i <= n; ++i) pts.push_back(at(c->evalPoint(range.lowerBound() + range.length() * i / n)));
      plane.addPolyline(pts, false, false);
      // The extents of the loop are the curve's own, not its chords'.
      KvGePoint3dArray control;
      KvGeDoubleArray knots, weights;
      for (const KvGePoint2d& p : e.control) control.append(at(p));
      for (double k : e.knots) knots.append(k);
      for (double w : e.weights) weights.append(w);
      KvGeNurbCurve3d whole;
      if (whole.set(e.degree, KvGeKnotVector(knots), control, weights, e.periodic) == Kv::eOk)
        plane.curves.push_back(std::move(whole));
    }
  }
}

Kv::ErrorStatus clipFamilies(const Boundary& b, const std::vector<Family>& families, std::vector<Segment>& out) {
  std::vector<KvGeOutline> loops;
  for (const Loop& loop : b.loops) {
    if (!kept(loop.type, b.style)) continue;
    loops.emplace_back();
    addLoopOutline(loop, 0, loops.back());
  }
  std::vector<Segment> segments;
  for (size_t fi = 0; fi < families.size(); ++fi) {
    Family f = families[fi];
    const KvGeVector2d d(std::cos(f.angle), std::sin(f.angle));
    double h = KvGeVector2d(-d.y, d.x).dotProduct(f.offset);
    if (!std::isfinite(h) || !std::isfinite(f.angle) || !std::isfinite(f.base.x) || !std::isfinite(f.base.y))
      return Kv::eInvalidInput;
    // The same lines stepped the other way.
    if (h < 0) h = -h;
    if (!(h > 0)) return Kv::eInvalidInput;
    Crosser c(f, h);
    c.setCounting(true);
    for (const KvGeOutline& o : loops) cross(c, o);
    if (c.counted() > 10.0 * kMaxHatchLines) return Kv::eOutOfMemory;
    c.setCounting(false);
    for (const KvGeOutline& o : loops) cross(c, o);
    std::vector<Crossing>& xs = c.crossings();
    std::sort(xs.begin(), xs.end());
    // Along each line: in at every even crossing, out at the next.
    for (size_t first = 0; first < xs.size();) {
      size_t last = first;
      while (last < xs.size() && xs[last].line == xs[first].line) ++last;
      for (size_t i = first; i + 1 < last; i += 2) {
        const Crossing& in = xs[i];
        const Crossing& outAt = xs[i + 1];
        if (!(outAt.u - in.u > 1e-12 * std::max(1.0, std::fabs(in.u)))) continue;
        if (segments.size() >= kMaxHatchLines) return Kv::eOutOfMemory;
        segments.push_back({static_cast<int>(fi), c.pointAt(in.line, in.u), c.pointAt(outAt.line, outAt.u)});
      }
      first = last;
    }
  }
  out = std::move(segments);
  return Kv::eOk;
}

// The most dashes drawn along one hatch line; a finer pattern draws the line whole.
constexpr double kMaxDashesPerLine = 10000;

void addDrawnLines(const Lines& lines, double elevation, KvGeOutline& plane) {
  auto at = [elevation](const KvGePoint2d& p) { return KvGePoint3d(p.x, p.y, elevation); };
  for (const Segment& seg : lines.segments) {
    const Family& f = lines.families[static_cast<size_t>(seg.family)];
    double period = 0;
    for (double d : f.dashes) period += std::fabs(d);
    const KvGeVector2d d(std::cos(f.angle), std::sin(f.angle)), n(-d.y, d.x);
    const double us = d.dotProduct(seg.start - KvGePoint2d::kOrigin), ue = d.dotProduct(seg.end - KvGePoint2d::kOrigin);
    if (f.dashes.empty() || !(period > 0) || (ue - us) / period > kMaxDashesPerLine) {
      plane.moveTo(at(seg.start));
      plane.lineTo(at(seg.end));
      continue;
    }
    // The line's own origin: base + k offset for the line the segment lies on.
    const double h = n.dotProduct(f.offset);
    const double k = std::round((n.dotProduct(seg.start - f.base)) / h);
    const KvGePoint2d origin = f.base + f.offset * k;
    const double u0 = d.dotProduct(origin - KvGePoint2d::kOrigin);
    const KvGePoint2d foot = seg.start - d * us;  // where u = 0 on this line
    double pos = u0 + std::floor((us - u0) / period) * period;
    // Far from the origin a dash no longer moves a double on: drawn whole there.
    if (!(std::fabs(pos) + std::fabs(ue) < period * 1e12)) {
      plane.moveTo(at(seg.start));
      plane.lineTo(at(seg.end));
      continue;
    }
    while (pos <= ue) {
      for (double dash : f.dashes) {
        const double next = pos + std::fabs(dash);
        if (dash > 0) {
          const double a = std::max(pos, us), b = std::min(next, ue);
          if (b > a) {
            plane.moveTo(at(foot + d * a));
            plane.lineTo(at(foot + d * b));
          }
        } else if (dash == 0 && pos >= us && pos <= ue) {
          plane.addPoint(at(foot + d * pos));
        }
        pos = next;
        if (pos > ue) break;
      }
    }
  }
}

}  // namespace kvdbhatch
