// Loops from loose curves, regions from loops, and the loops of a region back.
#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Points of a plane found by place: a grid of squares twice the tolerance wide over the plane's
// own coordinates, so that points within the tolerance of each other lie in the same square or in
// neighbouring ones. Each point carries a value; a square holds its points in the order of their
// values.
class PointGrid {
 public:
  struct Entry {
    MvPoint point;
    int value;
  };

  // The entries in ascending order of value.
  PointGrid(const std::vector<Entry>& entries, const PlaneFrame& frame, double tol)
      : m_frame(frame), m_tol(tol), m_size(2 * tol) {
    std::vector<std::pair<Key, int>> keyed;
    keyed.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) keyed.emplace_back(keyOf(entries[i].point), static_cast<int>(i));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_entries.reserve(entries.size());
    m_cells.reserve(entries.size());
    for (size_t i = 0; i < keyed.size(); ++i) {
      if (i == 0 || !(keyed[i - 1].first == keyed[i].first)) m_cells[keyed[i].first] = {i, i};
      m_cells[keyed[i].first].end = i + 1;
      m_entries.push_back(entries[static_cast<size_t>(keyed[i].second)]);
    }
  }

  // The least value that keep accepts among the points within the tolerance of at; -1 for none.
  // Points at the head of a cell whose values drop accepts are dropped for good: drop names the
  // values keep will never accept again.
  template <class Keep, class Drop>
  int least(const MvPoint& at, Keep keep, Drop drop) {
    const Key k = keyOf(at);
    int best = -1;
    for (int64_t dx = -1; dx <= 1; ++dx)
      for (int64_t dy = -1; dy <= 1; ++dy) {
        const auto it = m_cells.find({k.x + dx, k.y + dy});
        if (it == m_cells.end()) continue;
        Cell& c = it->second;
        while (c.head < c.end && drop(m_entries[c.head].value)) ++c.head;
        for (size_t i = c.head; i < c.end; ++i) {
          const Entry& e = m_entries[i];
          if (best >= 0 && e.value >= best) break;
          if (keep(e.value) && e.point.distanceTo(at) <= m_tol) {
            best = e.value;
            break;
          }
        }
      }
    return best;
  }

 private:
  struct Key {
    int64_t x, y;
    bool operator==(const Key&) const = default;
    auto operator<=>(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full;
      h ^= h >> 31;
      h *= 0xBF58476D1CE4E5B9ull;
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };
  struct Cell {
    size_t head, end;
  };

  // A cell coordinate; far out (or not a number) the cells are clamped, which only makes the
  // outermost cells fuller: neighbours stay neighbours.
  int64_t cell(double v) const {
    constexpr double kLimit = 4611686018427387904.0;  // 2^62
    const double q = std::floor(v / m_size);
    if (!(q > -kLimit)) return -(int64_t{1} << 62);
    if (q > kLimit) return int64_t{1} << 62;
    return static_cast<int64_t>(q);
  }
  // The square of the point's place in the plane: points within the tolerance of each other in
  // space are within it in the plane too.
  Key keyOf(const MvPoint& p) const {
    const Point2 q = m_frame.map(p);
    return {cell(q.x), cell(q.y)};
  }

  const PlaneFrame& m_frame;
  double m_tol, m_size;
  std::vector<Entry> m_entries;  // by cell, then by value
  std::unordered_map<Key, Cell, KeyHash> m_cells;
};

// Loose curves chained into closed loops (MvMath::createLoops). The chains are those of a plain
// search: from the lowest-numbered curve not yet placed, each step takes the lowest-numbered
// free curve with an end at the chain's end (its start before its end); a chain back at its
// start is a loop, a chain that runs into a dead end gives up its first curve (open) and frees
// the others for the next try. Two things keep that to about one pass over the curves: the
// ends are found through a grid, and a chain that ran into a dead end is kept, so that a later
// try that starts on it (as every try along an open chain does) is answered from it instead of
// walked again.
class LoopChainer {
 public:
  LoopChainer(const MvArray<MvDbCurve*>& curves, const MvPlane& plane, const MvTol& tol)
      : m_curves(curves), m_plane(plane), m_frame(plane), m_eps(tol.equalPoint()), m_n(curves.count()) {
    loopOf.assign(m_n, -1);
    back.assign(m_n, false);
    open.assign(m_n, false);
    m_done.assign(m_n, 0);
    m_inChain.assign(m_n, 0);
    m_start.resize(m_n);
    m_end.resize(m_n);
    m_deadEndOf.assign(m_n, {-1, 0});
    std::vector<PointGrid::Entry> ends;
    for (int i = 0; i < m_n; ++i) {
      const MvDbCurve& c = *curves[i];
      if (c.getStartPoint(m_start[i]) != 0 || c.getEndPoint(m_end[i]) != 0 || !plane.isOn(m_start[i], tol) ||
          !plane.isOn(m_end[i], tol)) {
        open[i] = true;
        m_done[i] = 1;
      } else if (c.isClosed()) {
        auto loop = newLoop();
        if (auto* inner = dynamic_cast<const MvDbLoop*>(&c)) {
          for (int k = 0; k < inner->numCurves(); ++k)
            loop->appendCurve(static_cast<MvDbCurve*>(inner->curveAt(k)->clone()));
        } else {
          loop->appendCurve(static_cast<MvDbCurve*>(c.clone()));
        }
        loopOf[i] = static_cast<int>(built.size());
        built.push_back(std::move(loop));
        m_done[i] = 1;
      } else if (m_start[i].distanceTo(m_end[i]) <= m_eps) {
        m_done[i] = 1;  // an open curve of no length bounds nothing
      } else {
        ends.push_back({m_start[i], 2 * i});
        ends.push_back({m_end[i], 2 * i + 1});
      }
    }
    m_ends = std::make_unique<PointGrid>(ends, m_frame, m_eps);
  }

  void run() {
    for (int first = 0; first < m_n; ++first)
      if (!m_done[first] && !replay(first)) walk(first);
  }

  std::vector<int> loopOf;  // per curve, its loop in built, or -1
  std::vector<bool> back, open;
  std::vector<std::unique_ptr<MvDbLoop>> built;

 private:
  // A chain that ran into a dead end, its first curve the one given up. A try from its member at
  // position p, run forwards, takes its steps again from p when exactly its members before p
  // have been placed since: every end the try meets has the same free curves as then, less some
  // that were not the lowest. So the try closes at the first member after p whose far end meets
  // p's start, or else runs into the same dead end.
  struct DeadEnd {
    std::vector<int> curves;
    std::vector<char> back;
    int placed = 0;                  // members placed (in a loop, or given up) since
    int lastPlaced = -1;             // the highest position among them
    std::unique_ptr<PointGrid> far;  // the members' far ends by position, made at the first replay
  };

  std::unique_ptr<MvDbLoop> newLoop() const {
    auto loop = std::make_unique<MvDbLoop>();
    loop->setNormal(m_plane.normal());
    return loop;
  }

  // The curve's end away from the chain's start.
  const MvPoint& farEnd(int curve, bool backwards) const { return backwards ? m_start[curve] : m_end[curve]; }

  void walk(int first) {
    std::vector<int> chain{first};
    std::vector<char> chainBack{0};
    m_inChain[first] = 1;
    const MvPoint from = m_start[first];
    MvPoint at = m_end[first];
    bool closed = false;
    const auto free = [this](int v) { return !m_done[v / 2] && !m_inChain[v / 2]; };
    const auto placed = [this](int v) { return m_done[v / 2] != 0; };
    while (!closed) {
      const int v = m_ends->least(at, free, placed);
      if (v < 0) break;
      const int next = v / 2;
      const bool nextBack = v % 2 != 0;
      m_inChain[next] = 1;
      chain.push_back(next);
      chainBack.push_back(nextBack);
      at = farEnd(next, nextBack);
      closed = at.distanceTo(from) <= m_eps;
    }
    for (int c : chain) m_inChain[c] = 0;
    if (closed) {
      makeLoop(chain.data(), chainBack.data(), chain.size());
      return;
    }
    if (chain.size() > 1) keep(std::move(chain), std::move(chainBack));
    giveUp(first);
  }

  // The try from first answered by the dead end it starts on, when it is one to take again.
  bool replay(int first) {
    const int which = m_deadEndOf[first].first, p = m_deadEndOf[first].second;
    if (which < 0) return false;
    DeadEnd& d = m_deadEnds[static_cast<size_t>(which)];
    if (d.curves.empty() || d.back[p] || d.placed != p || d.lastPlaced != p - 1) return false;
    if (!d.far) {
      std::vector<PointGrid::Entry> ends;
      for (size_t i = 0; i < d.curves.size(); ++i) ends.push_back({farEnd(d.curves[i], d.back[i]), static_cast<int>(i)});
      d.far = std::make_unique<PointGrid>(ends, m_frame, m_eps);
    }
    const int last = d.far->least(m_start[first], [p](int i) { return i > p; }, [p](int i) { return i <= p; });
    if (last < 0)
      giveUp(first);
    else
      makeLoop(d.curves.data() + p, d.back.data() + p, static_cast<size_t>(last - p + 1));
    return true;
  }

  // Keeps the chain that ran into a dead end; a dead end that shares a curve with it is dropped
  // (a curve answers for one at a time).
  void keep(std::vector<int> chain, std::vector<char> chainBack) {
    const int which = static_cast<int>(m_deadEnds.size());
    for (size_t i = 0; i < chain.size(); ++i) {
      const int old = m_deadEndOf[chain[i]].first;
      if (old >= 0) m_deadEnds[static_cast<size_t>(old)] = DeadEnd();
      m_deadEndOf[chain[i]] = {which, static_cast<int>(i)};
    }
    DeadEnd& kept = m_deadEnds.emplace_back();
    kept.curves = std::move(chain);
    kept.back = std::move(chainBack);
  }

  void place(int curve) {
    m_done[curve] = 1;
    const auto [which, p] = m_deadEndOf[curve];
    if (which < 0) return;
    DeadEnd& d = m_deadEnds[static_cast<size_t>(which)];
    ++d.placed;
    d.lastPlaced = std::max(d.lastPlaced, p);
  }

  void giveUp(int curve) {
    open[curve] = true;
    place(curve);
  }

  // The loop of the closed chain (copies of its curves, reversed where they run backwards). A
  // curve that cannot be reversed is reported open and its chain makes no loop.
  void makeLoop(const int* chain, const char* chainBack, size_t count) {
    auto loop = newLoop();
    for (size_t k = 0; k < count && loop; ++k) {
      const int i = chain[k];
      MvDbCurve* copy = chainBack[k] ? MvMath::reversed(m_curves[i]) : static_cast<MvDbCurve*>(m_curves[i]->clone());
      if (!copy) {
        open[i] = true;
        loop.reset();
      } else {
        loop->appendCurve(copy);
      }
    }
    for (size_t k = 0; k < count; ++k) {
      place(chain[k]);
      if (!loop) continue;
      loopOf[chain[k]] = static_cast<int>(built.size());
      back[chain[k]] = chainBack[k] != 0;
    }
    if (loop) built.push_back(std::move(loop));
  }

  const MvArray<MvDbCurve*>& m_curves;
  const MvPlane& m_plane;
  const PlaneFrame m_frame;
  const double m_eps;
  const int m_n;
  std::vector<char> m_done;     // placed for good: in a loop, given up, or of no use
  std::vector<char> m_inChain;  // in the chain being walked
  std::vector<MvPoint> m_start, m_end;
  std::unique_ptr<PointGrid> m_ends;                // values: 2 i for curve i's start, 2 i + 1 its end
  std::vector<DeadEnd> m_deadEnds;
  std::vector<std::pair<int, int>> m_deadEndOf;  // per curve, its dead end and its position there
};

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
  LoopChainer chainer(curves, plane, tol);
  chainer.run();
  const int n = curves.count();
  const bool anyOpen = std::find(chainer.open.begin(), chainer.open.end(), true) != chainer.open.end();
  if (openCurves)
    for (int i = 0; i < n; ++i)
      if (chainer.open[i]) openCurves->append(i);
  if (anyOpen && !(flags & kOpenCurvesAllowed)) return 1;
  const int base = loops.count();
  if (loopOfCurve)
    for (int i = 0; i < n; ++i) loopOfCurve->append(chainer.loopOf[i] < 0 ? -1 : base + chainer.loopOf[i]);
  if (reversedCurves)
    for (int i = 0; i < n; ++i) reversedCurves->append(chainer.back[i]);
  for (auto& l : chainer.built) loops.append(l.release());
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
