// Loops from loose curves, regions from loops, and the loops of a region back.
#include <algorithm>
#include <cmath>
#include <memory>

#include "mavren/mv_db_polyline.h"
#include "mavren/mv_db_spline.h"
#include "mavren/mv_geom.h"
#include "mavren/mv_math.h"
#include "mavren/mv_system.h"

namespace {

struct Point2 {
  double x = 0, y = 0;
};

// The plane's own coordinates of world points.
class PlaneFrame {
 public:
  explicit PlaneFrame(const MvPlane& plane) : m_sys(MvCoSystem::ofNormal(plane.pointOnPlane(), plane.normal())) {}
  Point2 map(const MvPoint& p) const {
    const MvVector d = p - m_sys.origin();
    return {d.dot(m_sys.xAxis()), d.dot(m_sys.yAxis())};
  }

 private:
  MvCoSystem m_sys;
};

// Points along the curve, its start first and its end last.
bool sampleCurve(const MvDbCurve& c, std::vector<MvPoint>& out) {
  double s = 0, e = 0;
  if (c.getParamRange(s, e) != 0 || !std::isfinite(s) || !std::isfinite(e)) return false;
  int n = 32;
  if (dynamic_cast<const MvDbLine*>(&c)) n = 1;
  else if (auto* pl = dynamic_cast<const MvDbPolyline*>(&c)) n = 8 * std::max(1, pl->numSegments());
  for (int k = 0; k <= n; ++k) {
    MvPoint p;
    if (c.getPointAtParam(p, k == n ? e : s + (e - s) * k / n) != 0) return false;
    out.push_back(p);
  }
  return true;
}

// A loop as a polygon in the plane, with its area.
struct Outline {
  std::vector<Point2> pts;
  double area = 0;
  size_t input = 0;  // index among the loops given
};

bool outlineOf(const MvDbLoop& loop, const PlaneFrame& frame, Outline& out) {
  std::vector<MvPoint> world;
  for (int i = 0; i < loop.numCurves(); ++i)
    if (!sampleCurve(*loop.curveAt(i), world)) return false;
  if (world.size() < 2) return false;
  for (const MvPoint& p : world) out.pts.push_back(frame.map(p));
  double a = 0;
  for (size_t i = 0; i < out.pts.size(); ++i) {
    const Point2& p = out.pts[i];
    const Point2& q = out.pts[(i + 1) % out.pts.size()];
    a += p.x * q.y - q.x * p.y;
  }
  out.area = std::fabs(a) / 2;
  return std::isfinite(out.area);
}

double segmentDistance(const Point2& p, const Point2& a, const Point2& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// 1 inside, 0 outside, -1 on the boundary (within tol).
int classify(const Point2& p, const std::vector<Point2>& poly, double tol) {
  bool inside = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Point2 &a = poly[j], &b = poly[i];
    if (segmentDistance(p, a, b) <= tol) return -1;
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
  }
  return inside ? 1 : 0;
}

// Whether the inner outline lies inside the outer one: decided by the first of its points that
// is off the outer's boundary (loops that share every point are not nested).
bool contains(const Outline& outer, const Outline& inner, double tol) {
  for (const Point2& p : inner.pts) {
    const int c = classify(p, outer.pts, tol);
    if (c >= 0) return c == 1;
  }
  return false;
}

MvArray<double> reversedKnots(const MvArray<double>& knots) {
  MvArray<double> out;
  if (knots.empty()) return out;
  const double sum = knots.front() + knots.back();
  for (auto it = knots.rbegin(); it != knots.rend(); ++it) out.push_back(sum - *it);
  return out;
}

MvDbCurve* reversedSpline(const MvDbSpline& s) {
  if (s.hasFitData()) {
    MvArray<MvPoint> pts;
    MvTol tol;
    MvVector t0, t1;
    bool d0 = false, d1 = false;
    if (s.getFitData(pts, tol) != 0) return nullptr;
    s.getFitTangents(t0, t1, d0, d1);
    std::reverse(pts.begin(), pts.end());
    auto out = std::make_unique<MvDbSpline>(pts, -t1, -t0, d1, d0, tol);
    out->setPropertiesFrom(s);
    return out.release();
  }
  int degree = 0;
  bool rational = false, closed = false, periodic = false;
  MvArray<double> knots, weights;
  MvArray<MvPoint> ctrl;
  if (s.getDefinitionData(degree, rational, closed, periodic, knots, ctrl, weights) != 0) return nullptr;
  std::reverse(ctrl.begin(), ctrl.end());
  std::reverse(weights.begin(), weights.end());
  auto out = std::make_unique<MvDbSpline>();
  if (out->setDefinitionData(degree, reversedKnots(knots), ctrl, weights, periodic) != 0) return nullptr;
  out->setPropertiesFrom(s);
  return out.release();
}

MvDbCurve* reversedPolyline(const MvDbPolyline& p) {
  auto out = std::make_unique<MvDbPolyline>(p);
  while (out->numVerts() > 0) out->removeLastVertex();
  const int n = p.numVerts();
  // Vertex i of the copy is vertex n-1-i; the segment that starts there is the old segment
  // that ended there, run backwards (bulge negated, widths exchanged).
  for (int i = 0; i < n; ++i) {
    MvDbPolyline::Vertex v, seg;
    p.getVertex(n - 1 - i, v);
    const int from = p.isClosed() ? (2 * n - 2 - i) % n : n - 2 - i;
    double bulge = 0, w0 = 0, w1 = 0;
    if (from >= 0 && p.getVertex(from, seg) == 0) {
      bulge = -seg.bulge;
      w0 = seg.endWidth;
      w1 = seg.startWidth;
    }
    if (out->addVertex(i, v.point, bulge, w0, w1) != 0) return nullptr;
  }
  double w;
  if (p.constantWidth(w)) out->setConstantWidth(w);
  return out.release();
}

// Whether every point of a lies on b within tol, sampled at the fractions of a's range.
bool pointsOn(const MvDbCurve& a, const MvDbCurve& b, double tol) {
  std::vector<MvPoint> pts;
  if (!sampleCurve(a, pts)) return false;
  for (const MvPoint& p : pts) {
    double t;
    MvPoint q;
    if (b.getParamAtPoint(t, p) != 0 || b.getPointAtParam(q, t) != 0 || q.distanceTo(p) > tol) return false;
  }
  return true;
}

bool endsMatch(const MvDbCurve& a, const MvDbCurve& b, bool backwards, double tol) {
  MvPoint as, ae, bs, be;
  if (a.getStartPoint(as) != 0 || a.getEndPoint(ae) != 0 || b.getStartPoint(bs) != 0 || b.getEndPoint(be) != 0)
    return false;
  return backwards ? as.distanceTo(be) <= tol && ae.distanceTo(bs) <= tol
                   : as.distanceTo(bs) <= tol && ae.distanceTo(be) <= tol;
}

// The same curve within tol: the same kind, the same points, the same ends in the direction
// asked (closed curves may start anywhere).
bool sameCurve(const MvDbCurve& a, const MvDbCurve& b, bool backwards, double tol) {
  if (typeid(a) != typeid(b)) return false;
  if (!a.isClosed() && !endsMatch(a, b, backwards, tol)) return false;
  return pointsOn(a, b, tol) && pointsOn(b, a, tol);
}

}  // namespace

MvDbCurve* MvMath::reversed(const MvDbCurve* curve) {
  if (!curve) return nullptr;
  MvDbCurve* out = nullptr;
  if (auto* l = dynamic_cast<const MvDbLine*>(curve)) {
    auto* r = static_cast<MvDbLine*>(l->clone());
    r->setStartPoint(l->endPoint());
    r->setEndPoint(l->startPoint());
    out = r;
  } else if (auto* a = dynamic_cast<const MvDbArc*>(curve)) {
    auto* r = static_cast<MvDbArc*>(a->clone());
    if (r->set(a->center(), a->radius(), a->endVector(), a->startVector(), -a->normal()) != 0) {
      delete r;
      return nullptr;
    }
    out = r;
  } else if (auto* c = dynamic_cast<const MvDbCircle*>(curve)) {
    auto* r = static_cast<MvDbCircle*>(c->clone());
    r->setNormal(-c->normal());
    out = r;
  } else if (auto* ea = dynamic_cast<const MvDbEllArc*>(curve)) {
    auto* r = static_cast<MvDbEllArc*>(ea->clone());
    if (r->set(ea->center(), ea->majorAxis(), ea->majorRadius(), ea->minorRadius(), ea->endVector(), ea->startVector(),
               -ea->normal()) != 0) {
      delete r;
      return nullptr;
    }
    out = r;
  } else if (auto* e = dynamic_cast<const MvDbEllipse*>(curve)) {
    auto* r = static_cast<MvDbEllipse*>(e->clone());
    r->set(e->center(), e->majorAxis(), e->majorRadius(), e->minorRadius(), -e->normal());
    out = r;
  } else if (auto* p = dynamic_cast<const MvDbPolyline*>(curve)) {
    out = reversedPolyline(*p);
  } else if (auto* s = dynamic_cast<const MvDbSpline*>(curve)) {
    out = reversedSpline(*s);
  }
  return out;
}

int MvMath::createLoops(const MvArray<MvDbCurve*>& curves, const MvPlane& plane, MvArray<MvDbLoop*>& loops, int flags,
                        MvArray<int>* loopOfCurve, const MvTol& tol, MvArray<int>* openCurves,
                        MvArray<bool>* reversedCurves) {
  const double eps = tol.equalPoint();
  if (!(eps > 0) || !std::isfinite(eps)) return 3;
  for (const MvDbCurve* c : curves)
    if (!c) return 3;
  const int n = curves.count();
  std::vector<int> loopOf(n, -1);
  std::vector<bool> back(n, false), open(n, false), used(n, false);
  std::vector<MvPoint> start(n), end(n);
  std::vector<std::unique_ptr<MvDbLoop>> built;

  auto newLoop = [&]() {
    auto loop = std::make_unique<MvDbLoop>();
    loop->setNormal(plane.normal());
    return loop;
  };
  for (int i = 0; i < n; ++i) {
    const MvDbCurve& c = *curves[i];
    if (c.getStartPoint(start[i]) != 0 || c.getEndPoint(end[i]) != 0 || !plane.isOn(start[i], tol) ||
        !plane.isOn(end[i], tol)) {
      open[i] = used[i] = true;
      continue;
    }
    if (c.isClosed()) {
      auto loop = newLoop();
      if (auto* inner = dynamic_cast<const MvDbLoop*>(&c)) {
        for (int k = 0; k < inner->numCurves(); ++k) loop->appendCurve(static_cast<MvDbCurve*>(inner->curveAt(k)->clone()));
      } else {
        loop->appendCurve(static_cast<MvDbCurve*>(c.clone()));
      }
      loopOf[i] = static_cast<int>(built.size());
      built.push_back(std::move(loop));
      used[i] = true;
    } else if (start[i].distanceTo(end[i]) <= eps) {
      used[i] = true;  // an open curve of no length bounds nothing
    }
  }

  // Chains from the first unused curve; a chain that runs into a dead end gives up its first
  // curve (reported) and returns the others for the next try.
  for (int first = 0; first < n; ++first) {
    if (used[first]) continue;
    std::vector<int> chain{first};
    std::vector<bool> chainBack{false};
    used[first] = true;
    const MvPoint from = start[first];
    MvPoint at = end[first];
    bool closed = false;
    while (!closed) {
      int next = -1;
      bool nextBack = false;
      for (int j = 0; j < n && next < 0; ++j) {
        if (used[j]) continue;
        if (start[j].distanceTo(at) <= eps) next = j;
        else if (end[j].distanceTo(at) <= eps) next = j, nextBack = true;
      }
      if (next < 0) break;
      used[next] = true;
      chain.push_back(next);
      chainBack.push_back(nextBack);
      at = nextBack ? start[next] : end[next];
      closed = at.distanceTo(from) <= eps;
    }
    if (!closed) {
      open[first] = true;
      for (size_t k = 1; k < chain.size(); ++k) used[chain[k]] = false;
      continue;
    }
    auto loop = newLoop();
    for (size_t k = 0; k < chain.size(); ++k) {
      const int i = chain[k];
      MvDbCurve* copy = chainBack[k] ? reversed(curves[i]) : static_cast<MvDbCurve*>(curves[i]->clone());
      if (!copy) {
        open[i] = true;
        loop.reset();
        break;
      }
      loop->appendCurve(copy);
    }
    if (!loop) continue;
    for (size_t k = 0; k < chain.size(); ++k) {
      loopOf[chain[k]] = static_cast<int>(built.size());
      back[chain[k]] = chainBack[k];
    }
    built.push_back(std::move(loop));
  }

  const bool anyOpen = std::find(open.begin(), open.end(), true) != open.end();
  if (openCurves)
    for (int i = 0; i < n; ++i)
      if (open[i]) openCurves->append(i);
  if (anyOpen && !(flags & kOpenCurvesAllowed)) return 1;
  const int base = loops.count();
  if (loopOfCurve)
    for (int i = 0; i < n; ++i) loopOfCurve->append(loopOf[i] < 0 ? -1 : base + loopOf[i]);
  if (reversedCurves)
    for (int i = 0; i < n; ++i) reversedCurves->append(back[i]);
  for (auto& l : built) loops.append(l.release());
  return 0;
}

int MvMath::createRegion(const MvArray<MvDbLoop*>& loops, MvDbRegion* region, const MvTol& tol) {
  if (!region) return 3;
  for (const MvDbLoop* l : loops)
    if (!l) return 3;
  const PlaneFrame frame(region->plane());
  std::vector<Outline> outlines(loops.size());
  for (size_t i = 0; i < loops.size(); ++i) {
    if (loops[i]->numCurves() == 0 || !outlineOf(*loops[i], frame, outlines[i])) return 1;
    outlines[i].input = i;
  }
  // Largest first, so that every loop's container is placed before it.
  std::stable_sort(outlines.begin(), outlines.end(), [](const Outline& a, const Outline& b) { return a.area > b.area; });
  const double eps = std::max(tol.equalPoint(), 0.0);
  std::vector<unsigned> ids(outlines.size(), 0);
  std::vector<int> depth(outlines.size(), 0);
  MvDbRegion out(*region);
  for (size_t i = 0; i < outlines.size(); ++i) {
    int parent = -1;
    for (size_t j = 0; j < i; ++j)
      if ((parent < 0 || outlines[j].area <= outlines[parent].area) && contains(outlines[j], outlines[i], eps))
        parent = static_cast<int>(j);
    depth[i] = parent < 0 ? 1 : depth[parent] + 1;
    auto* copy = new MvDbLoop(*loops[outlines[i].input]);
    copy->setOuter(depth[i] % 2 == 1);
    ids[i] = out.addLoop(parent < 0 ? 0 : ids[parent], copy);
  }
  *region = std::move(out);
  return 0;
}

int MvMath::getLoops(const MvDbRegion* region, MvArray<MvDbLoop*>& loops, MvArray<int>& kinds) {
  if (!region) return 3;
  // Depth first, children in order.
  std::vector<std::pair<unsigned, int>> stack;
  for (int k = region->numSubLoops(0) - 1; k >= 0; --k) stack.emplace_back(region->loopAt(0, k), 1);
  while (!stack.empty()) {
    const auto [id, depth] = stack.back();
    stack.pop_back();
    if (const MvDbLoop* l = region->loopData(id)) {
      loops.append(new MvDbLoop(*l));
      kinds.append(depth);
    }
    for (int k = region->numSubLoops(id) - 1; k >= 0; --k) stack.emplace_back(region->loopAt(id, k), depth + 1);
  }
  return 0;
}

bool MvGeom::loopEqualToLoop(const MvDbLoop* a, const MvDbLoop* b, bool sameDirection, const MvTol& tol) {
  if (!a || !b || a->numCurves() != b->numCurves() || a->numCurves() == 0) return false;
  const int n = a->numCurves();
  const double eps = tol.equalPoint();
  for (int shift = 0; shift < n; ++shift) {
    bool forward = true, backward = !sameDirection;
    for (int i = 0; i < n && (forward || backward); ++i) {
      if (forward && !sameCurve(*a->curveAt(i), *b->curveAt((i + shift) % n), false, eps)) forward = false;
      if (backward && !sameCurve(*a->curveAt(i), *b->curveAt(((shift - i) % n + n) % n), true, eps)) backward = false;
    }
    if (forward || backward) return true;
  }
  return false;
}
