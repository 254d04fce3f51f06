// The framework's loop algorithms on their own: loose curves chained into loops, loops nested
// into regions, a region's loops back with their depth, and loops compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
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

}  // namespace
