// The framework's loop algorithms on their own: loose curves chained into loops (the very chains a
// plain step-by-step search finds), loops nested into regions, a region's loops back with their
// depth, and loops compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mavren/mv_db_polyline.h"
#include "mavren/mv_geom.h"
#include "mavren/mv_math.h"
#include "mavren/mv_system.h"

namespace {

const MvTol kTol(1e-6, 1e-6);

// Owns the curves or loops of an array for the length of a test.
template <class T>
struct Owned {
  MvArray<T*> items;
  ~Owned() {
    for (T* t : items) delete t;
  }
};

// The four sides of the square from (x, y) with side s, counter-clockwise.
void addSquare(MvArray<MvDbCurve*>& out, double x, double y, double s) {
  const MvPoint p[4] = {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
  for (int i = 0; i < 4; ++i) out.append(new MvDbLine(p[i], p[(i + 1) % 4]));
}

// Each curve ends where the next one starts, within the tolerance.
bool closedWithin(const MvDbLoop& loop, const MvTol& tol) {
  for (int i = 0; i < loop.numCurves(); ++i) {
    MvPoint end, next;
    if (loop.curveAt(i)->getEndPoint(end) != 0 || loop.curveAt((i + 1) % loop.numCurves())->getStartPoint(next) != 0 ||
        !end.isEqualTo(next, tol))
      return false;
  }
  return loop.numCurves() > 0;
}

MvDbLoop* squareLoop(double x, double y, double s) {
  Owned<MvDbCurve> sides;
  addSquare(sides.items, x, y, s);
  auto* loop = new MvDbLoop;
  for (MvDbCurve* c : sides.items) loop->appendCurve(static_cast<MvDbCurve*>(c->clone()));
  return loop;
}

MvDbLoop* circleLoop(double x, double y, double r) {
  auto* loop = new MvDbLoop;
  loop->appendCurve(new MvDbCircle({x, y}, r));
  return loop;
}

TEST(LoopsTest, CurvesChainIntoClosedLoops) {
  struct Case {
    std::string name;
    std::function<void(MvArray<MvDbCurve*>&)> make;
    int loops;             // with kOpenCurvesAllowed
    std::vector<int> open;  // curves that close no loop
  };
  const std::vector<Case> cases = {
      {"shuffled square with a reversed side",
       [](MvArray<MvDbCurve*>& c) {
         addSquare(c, 0, 0, 10);
         std::swap(c[1], c[3]);
         auto* l = static_cast<MvDbLine*>(c[2]);
         const MvPoint s = l->startPoint();
         l->setStartPoint(l->endPoint());
         l->setEndPoint(s);
       },
       1, {}},
      {"a circle is a loop of its own", [](MvArray<MvDbCurve*>& c) { c.append(new MvDbCircle({5, 5}, 2)); }, 1, {}},
      {"two squares mixed",
       [](MvArray<MvDbCurve*>& c) {
         MvArray<MvDbCurve*> b;
         addSquare(c, 0, 0, 10);
         addSquare(b, 20, 0, 5);
         for (int i = 0; i < 4; ++i) c.insert(c.begin() + 2 * i + 1, b[i]);
       },
       2, {}},
      {"half circle: arc and diameter, the arc reversed",
       [](MvArray<MvDbCurve*>& c) {
         c.append(new MvDbLine({-1, 0}, {1, 0}));
         // Counter-clockwise from (1, 0) to (-1, 0) about -z: the lower half, from the line's end.
         c.append(new MvDbArc({0, 0}, 1, {-1, 0, 0}, {1, 0, 0}, {0, 0, 1}));
       },
       1, {}},
      {"gap within the tolerance closes",
       [](MvArray<MvDbCurve*>& c) {
         addSquare(c, 0, 0, 10);
         static_cast<MvDbLine*>(c[3])->setEndPoint({1e-7, 0});
       },
       1, {}},
      {"gap beyond the tolerance leaves the sides open",
       [](MvArray<MvDbCurve*>& c) {
         addSquare(c, 0, 0, 10);
         static_cast<MvDbLine*>(c[3])->setEndPoint({1e-3, 0});
       },
       0, {0, 1, 2, 3}},
      {"a dangling line beside a closed square",
       [](MvArray<MvDbCurve*>& c) {
         addSquare(c, 0, 0, 10);
         c.append(new MvDbLine({10, 10}, {20, 20}));
       },
       1, {4}},
      {"a line off the plane", [](MvArray<MvDbCurve*>& c) { c.append(new MvDbLine({0, 0, 1}, {1, 0, 1})); }, 0, {0}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Owned<MvDbCurve> curves;
    tc.make(curves.items);
    for (int flags : {0, int(MvMath::kOpenCurvesAllowed)}) {
      Owned<MvDbLoop> loops;
      MvArray<int> open, loopOf;
      MvArray<bool> back;
      const int rc = MvMath::createLoops(curves.items, MvPlane(), loops.items, flags, &loopOf, kTol, &open, &back);
      EXPECT_EQ(std::vector<int>(open.begin(), open.end()), tc.open);
      if (flags == 0 && !tc.open.empty()) {
        EXPECT_EQ(rc, 1);
        EXPECT_TRUE(loops.items.empty());
        continue;
      }
      ASSERT_EQ(rc, 0);
      ASSERT_EQ(loops.items.count(), tc.loops);
      for (MvDbLoop* l : loops.items) {
        EXPECT_TRUE(closedWithin(*l, kTol));
        EXPECT_TRUE(l->normal().isEqualTo(MvVector::kZAxis, kTol));
      }
      for (int i = 0; i < curves.items.count(); ++i) {
        const bool isOpen = std::find(tc.open.begin(), tc.open.end(), i) != tc.open.end();
        EXPECT_EQ(loopOf[i] < 0, isOpen) << "curve " << i;
      }
    }
  }
}

TEST(LoopsTest, ReversedCurvesRunBackThroughTheSamePoints) {
  MvDbPolyline pl;
  pl.addVertex(0, {0, 0}, 0.5, 1, 2);
  pl.addVertex(1, {4, 0}, -0.3);
  pl.addVertex(2, {4, 3});
  std::vector<std::unique_ptr<MvDbCurve>> curves;
  curves.emplace_back(new MvDbPolyline(pl));
  curves.emplace_back(new MvDbArc({1, 1}, 2, {1, 0, 0}, {0, 1, 0}));
  curves.emplace_back(new MvDbEllArc({0, 0}, {1, 0, 0}, 3, 1, {1, 1, 0}, {-1, 0, 0}));
  curves.emplace_back(new MvDbLine({1, 2, 3}, {4, 5, 6}));
  for (const auto& c : curves) {
    std::unique_ptr<MvDbCurve> r(MvMath::reversed(c.get()));
    ASSERT_TRUE(r);
    double s, e, rs, re;
    ASSERT_EQ(c->getParamRange(s, e), 0);
    ASSERT_EQ(r->getParamRange(rs, re), 0);
    for (double f : {0.0, 0.2, 0.5, 0.9, 1.0}) {
      MvPoint p, q;
      ASSERT_EQ(c->getPointAtParam(p, s + f * (e - s)), 0);
      ASSERT_EQ(r->getPointAtParam(q, re - f * (re - rs)), 0);
      if (dynamic_cast<MvDbPolyline*>(c.get())) {
        // The polyline's parameter runs by segment length fractions: compare whole vertices.
        if (f != 0.0 && f != 1.0 && f != 0.5) continue;
      }
      EXPECT_NEAR(p.distanceTo(q), 0, 1e-9) << typeid(*c).name() << " at " << f;
    }
  }
  double w0, w1;
  std::unique_ptr<MvDbPolyline> r(static_cast<MvDbPolyline*>(MvMath::reversed(&pl)));
  ASSERT_EQ(r->getWidthsAt(1, w0, w1), 0);
  EXPECT_EQ(w0, 2);
  EXPECT_EQ(w1, 1);
  EXPECT_EQ(MvMath::reversed(nullptr), nullptr);
  MvDbRay ray;
  EXPECT_EQ(MvMath::reversed(&ray), nullptr);
}

// Three levels: only the loops directly inside a loop become its children; the outer flag
// alternates with the depth.
TEST(LoopsTest, RegionsNestLoopsByContainment) {
  Owned<MvDbLoop> loops;
  loops.items.append(circleLoop(30, 30, 5));     // island in the first hole
  loops.items.append(squareLoop(60, 10, 20));    // second hole
  loops.items.append(squareLoop(0, 0, 100));     // outer
  loops.items.append(squareLoop(10, 10, 40));    // first hole
  loops.items.append(squareLoop(200, 0, 10));    // a second outer loop, apart
  MvDbRegion region;
  ASSERT_EQ(MvMath::createRegion(loops.items, &region, kTol), 0);
  ASSERT_EQ(region.numSubLoops(0), 2);
  const unsigned outer = region.loopAt(0, 0);
  EXPECT_TRUE(region.loopData(outer)->isOuter());
  EXPECT_TRUE(region.loopData(region.loopAt(0, 1))->isOuter());
  EXPECT_EQ(region.numSubLoops(region.loopAt(0, 1)), 0);
  ASSERT_EQ(region.numSubLoops(outer), 2);
  const unsigned hole = region.loopAt(outer, 0), hole2 = region.loopAt(outer, 1);
  EXPECT_FALSE(region.loopData(hole)->isOuter());
  EXPECT_FALSE(region.loopData(hole2)->isOuter());
  EXPECT_TRUE(MvGeom::loopEqualToLoop(region.loopData(hole), loops.items[3], true, kTol));
  EXPECT_EQ(region.numSubLoops(hole2), 0);
  ASSERT_EQ(region.numSubLoops(hole), 1);
  const unsigned island = region.loopAt(hole, 0);
  EXPECT_TRUE(region.loopData(island)->isOuter());
  EXPECT_TRUE(MvGeom::loopEqualToLoop(region.loopData(island), loops.items[0], true, kTol));

  Owned<MvDbLoop> back;
  MvArray<int> kinds;
  ASSERT_EQ(MvMath::getLoops(&region, back.items, kinds), 0);
  EXPECT_EQ(std::vector<int>(kinds.begin(), kinds.end()), (std::vector<int>{1, 2, 3, 2, 1}));
  EXPECT_TRUE(MvGeom::loopEqualToLoop(back.items[2], loops.items[0], true, kTol));

  // Failures leave the region as it was.
  Owned<MvDbLoop> bad;
  bad.items.append(new MvDbLoop);
  EXPECT_EQ(MvMath::createRegion(bad.items, &region, kTol), 1);
  EXPECT_EQ(region.numSubLoops(0), 2);
  bad.items.append(nullptr);
  EXPECT_EQ(MvMath::createRegion(bad.items, &region, kTol), 3);
  EXPECT_EQ(MvMath::createRegion(loops.items, nullptr, kTol), 3);
  EXPECT_EQ(MvMath::getLoops(nullptr, back.items, kinds), 3);
}

TEST(LoopsTest, LoopsCompareCurveByCurveEitherWay) {
  std::unique_ptr<MvDbLoop> a(squareLoop(0, 0, 10));
  // The same square started at its third side and run backwards.
  Owned<MvDbCurve> sides;
  addSquare(sides.items, 0, 0, 10);
  MvDbLoop b;
  for (int k : {2, 1, 0, 3}) b.appendCurve(MvMath::reversed(sides.items[k]));
  MvDbLoop c;
  for (int k : {1, 2, 3, 0}) c.appendCurve(static_cast<MvDbCurve*>(sides.items[k]->clone()));
  std::unique_ptr<MvDbLoop> other(squareLoop(0, 0, 10.001)), circle(circleLoop(5, 5, 5)), circle2(circleLoop(5, 5, 5));

  EXPECT_TRUE(MvGeom::loopEqualToLoop(a.get(), &b, false, kTol));
  EXPECT_FALSE(MvGeom::loopEqualToLoop(a.get(), &b, true, kTol));
  EXPECT_TRUE(MvGeom::loopEqualToLoop(a.get(), &c, true, kTol));
  EXPECT_FALSE(MvGeom::loopEqualToLoop(a.get(), other.get(), false, kTol));
  EXPECT_FALSE(MvGeom::loopEqualToLoop(a.get(), circle.get(), false, kTol));
  EXPECT_TRUE(MvGeom::loopEqualToLoop(circle.get(), circle2.get(), false, kTol));
  EXPECT_FALSE(MvGeom::loopEqualToLoop(a.get(), nullptr, false, kTol));
}

// ---------------------------------------------------------------- chains as the plain search finds them

// A loop as its curves' numbers, each with whether it runs backwards.
using ChainedLoop = std::vector<std::pair<int, bool>>;
struct Chaining {
  std::vector<ChainedLoop> loops;
  std::vector<int> open;
};

// The definition the chaining keeps, searched the plain way: a curve closed by itself is a loop
// of its own; then, from the lowest-numbered curve not yet placed, each step takes the
// lowest-numbered free curve with an end at the chain's end (its start before its end); a chain
// back at its start is a loop, a chain that runs into a dead end gives up its first curve and
// frees the others for the next try.
Chaining plainSearch(const MvArray<MvDbCurve*>& curves, const MvPlane& plane, const MvTol& tol) {
  const double eps = tol.equalPoint();
  const int n = curves.count();
  std::vector<MvPoint> start(n), end(n);
  std::vector<bool> used(n, false), open(n, false);
  Chaining out;
  for (int i = 0; i < n; ++i) {
    const MvDbCurve& c = *curves[i];
    if (c.getStartPoint(start[i]) != 0 || c.getEndPoint(end[i]) != 0 || !plane.isOn(start[i], tol) ||
        !plane.isOn(end[i], tol)) {
      open[i] = used[i] = true;
    } else if (c.isClosed()) {
      out.loops.push_back({{i, false}});
      used[i] = true;
    } else if (start[i].distanceTo(end[i]) <= eps) {
      used[i] = true;
    }
  }
  for (int first = 0; first < n; ++first) {
    if (used[first]) continue;
    ChainedLoop chain{{first, false}};
    used[first] = true;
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
      chain.emplace_back(next, nextBack);
      at = nextBack ? start[next] : end[next];
      closed = at.distanceTo(start[first]) <= eps;
    }
    if (closed) {
      out.loops.push_back(chain);
      continue;
    }
    open[first] = true;
    for (size_t k = 1; k < chain.size(); ++k) used[chain[k].first] = false;
  }
  for (int i = 0; i < n; ++i)
    if (open[i]) out.open.push_back(i);
  return out;
}

// createLoops gives the loops of the plain search, curve by curve in their order and direction,
// and the same open curves. found, when given, counts the loops.
void expectPlainSearch(const MvArray<MvDbCurve*>& curves, const MvTol& tol, const MvPlane& plane = MvPlane(),
                       size_t* found = nullptr) {
  const Chaining want = plainSearch(curves, plane, tol);
  if (found) *found += want.loops.size();
  Owned<MvDbLoop> loops;
  MvArray<int> open, loopOf;
  MvArray<bool> back;
  ASSERT_EQ(MvMath::createLoops(curves, plane, loops.items, MvMath::kOpenCurvesAllowed, &loopOf, tol, &open, &back), 0);
  EXPECT_EQ(std::vector<int>(open.begin(), open.end()), want.open);
  ASSERT_EQ(loops.items.count(), static_cast<int>(want.loops.size()));
  for (size_t k = 0; k < want.loops.size(); ++k) {
    const MvDbLoop& loop = *loops.items[static_cast<int>(k)];
    const ChainedLoop& w = want.loops[k];
    const bool ownLoop = w.size() == 1 && curves[w[0].first]->isClosed();
    if (!ownLoop) {
      ASSERT_EQ(loop.numCurves(), static_cast<int>(w.size())) << "loop " << k;
    }
    for (size_t m = 0; m < w.size(); ++m) {
      const auto [curve, backwards] = w[m];
      EXPECT_EQ(loopOf[curve], static_cast<int>(k)) << "curve " << curve;
      EXPECT_EQ(back[curve], backwards) << "curve " << curve;
      if (ownLoop) continue;
      MvPoint s, e, ws, we;
      ASSERT_EQ(loop.curveAt(static_cast<int>(m))->getStartPoint(s), 0);
      ASSERT_EQ(loop.curveAt(static_cast<int>(m))->getEndPoint(e), 0);
      ASSERT_EQ(curves[curve]->getStartPoint(ws), 0);
      ASSERT_EQ(curves[curve]->getEndPoint(we), 0);
      if (backwards) std::swap(ws, we);
      EXPECT_LE(s.distanceTo(ws), 1e-9) << "loop " << k << " curve " << m;
      EXPECT_LE(e.distanceTo(we), 1e-9) << "loop " << k << " curve " << m;
    }
  }
}

// Segments through the points, the k-th from point k to point k + 1, or backwards where flip says.
void addPath(MvArray<MvDbCurve*>& out, const std::vector<MvPoint>& points, const std::function<bool(size_t)>& flip) {
  for (size_t k = 0; k + 1 < points.size(); ++k)
    out.append(flip(k) ? new MvDbLine(points[k + 1], points[k]) : new MvDbLine(points[k], points[k + 1]));
}

std::vector<MvPoint> along(int count, double y = 0) {
  std::vector<MvPoint> p;
  for (int i = 0; i <= count; ++i) p.push_back({double(i), y});
  return p;
}

// The shapes of open and closed chains that make the search take a chain up again: in order and
// backwards, runs that turn about, chains interleaved, chains ending in loops or meeting others.
TEST(LoopsTest, ChainsOfManyPiecesAreThoseOfThePlainSearch) {
  const std::vector<std::pair<std::string, std::function<void(MvArray<MvDbCurve*>&)>>> cases = {
      {"an open chain in order", [](MvArray<MvDbCurve*>& c) { addPath(c, along(200), [](size_t) { return false; }); }},
      {"an open chain of reversed pieces", [](MvArray<MvDbCurve*>& c) { addPath(c, along(200), [](size_t) { return true; }); }},
      {"an open chain every other piece reversed",
       [](MvArray<MvDbCurve*>& c) { addPath(c, along(200), [](size_t k) { return k % 2 == 1; }); }},
      {"an open chain listed from its end",
       [](MvArray<MvDbCurve*>& c) {
         addPath(c, along(200), [](size_t k) { return k % 3 == 0; });
         std::reverse(c.begin(), c.end());
       }},
      {"two open chains interleaved",
       [](MvArray<MvDbCurve*>& c) {
         MvArray<MvDbCurve*> a, b;
         addPath(a, along(100), [](size_t) { return false; });
         addPath(b, along(100, 5), [](size_t k) { return k % 5 == 0; });
         for (int i = 0; i < a.count(); ++i) c.append(a[i]), c.append(b[i]);
       }},
      {"an open chain ending in a loop",
       [](MvArray<MvDbCurve*>& c) {
         std::vector<MvPoint> p = along(100);
         for (const MvPoint& q : {MvPoint(100, 1), MvPoint(99, 1), MvPoint(99, 0)}) p.push_back(q);
         addPath(c, p, [](size_t k) { return k % 7 == 3; });
       }},
      {"a closed chain with a tail at its start",
       [](MvArray<MvDbCurve*>& c) {
         addPath(c, along(50, -1), [](size_t) { return false; });
         std::vector<MvPoint> p = along(100);
         p.push_back({100, 10});
         p.push_back({0, 10});
         p.push_back({0, 0});
         addPath(c, p, [](size_t k) { return k % 4 == 1; });
         std::rotate(c.begin(), c.begin() + 30, c.end());
       }},
      {"open chains crossing at their middles",
       [](MvArray<MvDbCurve*>& c) {
         addPath(c, along(100), [](size_t) { return false; });
         std::vector<MvPoint> v;
         for (int i = 0; i <= 100; ++i) v.push_back({50, double(i - 50)});
         addPath(c, v, [](size_t k) { return k > 60; });
       }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    Owned<MvDbCurve> curves;
    make(curves.items);
    expectPlainSearch(curves.items, kTol);
  }
}

// Random curves between the points of a small lattice, moved by up to 0.7 of the tolerance so that
// ends meet some ends that do not meet each other: paths that branch, cross, run back and close,
// with arcs, circles, duplicates, pieces of no length and a piece off the plane, in any order;
// every other round the whole drawing tilted and moved into a plane of its own.
TEST(LoopsTest, RandomCurvesChainAsThePlainSearchChainsThem) {
  std::mt19937 random(7);
  const double eps = kTol.equalPoint();
  auto jitter = [&](MvPoint p) {
    std::uniform_real_distribution<double> d(-0.7 * eps, 0.7 * eps);
    return MvPoint(p.x + d(random), p.y + d(random), 0);
  };
  auto lattice = [&] { return MvPoint(double(random() % 4), double(random() % 4), 0); };
  size_t tiltedLoops = 0;
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    Owned<MvDbCurve> curves;
    const int paths = 1 + static_cast<int>(random() % 4);
    for (int path = 0; path < paths; ++path) {
      MvPoint at = lattice();
      const int steps = 1 + static_cast<int>(random() % 12);
      for (int s = 0; s < steps; ++s) {
        MvPoint to = at;
        switch (random() % 4) {
          case 0: to.x += 1; break;
          case 1: to.x -= 1; break;
          case 2: to.y += 1; break;
          default: to.y -= 1; break;
        }
        const int kind = static_cast<int>(random() % 20);
        if (kind == 0) {
          // Half a circle over the step, from at to to, on the one side or the other.
          const MvPoint mid((at.x + to.x) / 2, (at.y + to.y) / 2, 0);
          const MvVector a = (at - mid).normal(), b = (to - mid).normal();
          curves.items.append(new MvDbArc(jitter(mid), 0.5, a, b, random() % 2 ? MvVector::kZAxis : -MvVector::kZAxis));
        } else if (kind == 1) {
          curves.items.append(new MvDbLine(jitter(at), jitter(at)));
        } else {
          curves.items.append(random() % 2 ? new MvDbLine(jitter(at), jitter(to)) : new MvDbLine(jitter(to), jitter(at)));
        }
        if (random() % 10 == 0) curves.items.append(static_cast<MvDbCurve*>(curves.items.back()->clone()));
        at = to;
      }
    }
    if (random() % 10 == 0) curves.items.append(new MvDbCircle(lattice(), 0.25));
    if (random() % 20 == 0) curves.items.append(new MvDbLine({0, 0, 1}, {1, 0, 1}));
    std::shuffle(curves.items.begin(), curves.items.end(), random);
    MvPlane plane;
    const bool tilted = round % 2 != 0;
    if (tilted) {
      const MvMatrix tilt = MvMatrix::translation({3.25, -1.5, 7}) * MvMatrix::rotation(0.7, MvVector(1, 2, 0.5).normal());
      for (MvDbCurve* c : curves.items) ASSERT_EQ(c->transformBy(tilt), 0);
      plane = MvPlane(MvPoint(3.25, -1.5, 7), MvVector(MvVector::kZAxis).transformBy(tilt));
    }
    expectPlainSearch(curves.items, kTol, plane, tilted ? &tiltedLoops : nullptr);
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }
  // The tilted drawings lie in their plane: they make loops too.
  EXPECT_GT(tiltedLoops, 0u);
}

}  // namespace
