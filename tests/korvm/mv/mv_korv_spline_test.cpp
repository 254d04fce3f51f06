// The neutral spline on the host's NURBS curve: index rules, splits, point position, the
// numeric derivatives against the curve's own, and the record through both host filers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "korvane/db/kvdb.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_system.h"

namespace {

// Runs neutral splines on MvKvDbSplineImp: SetUp makes m_handler the process-wide spline handler,
// so splines built in a test take that implementation, and TearDown clears the pointer before the
// member dies. Most tests start from openCubic or closedCubic and use imp to call the
// implementation beneath the neutral object, while at gives expected points from the same spline.
// Calls answer a status: 0 for success, with 1 and 3 as refusals that the cases tell apart.
// Splines must therefore be made inside a test body, while the handler is set.
class MvKorvSplineTest : public ::testing::Test {
 protected:
  void SetUp() override { mvSetSplineHandler(&m_handler); }
  void TearDown() override { mvSetSplineHandler(nullptr); }

  static MvArray<double> knots(std::initializer_list<double> k) { return MvArray<double>(k); }
  static MvArray<MvPoint> points(std::initializer_list<MvPoint> p) { return MvArray<MvPoint>(p); }

  // An open planar cubic over [0, 1] with five control points.
  static MvDbSpline openCubic() {
    // Nine knots serve five control points of degree three (5 + 3 + 1). Four equal knots at each
    // end pin the curve to its end control points, so it runs from (0, 0) to (6, 0).
    return MvDbSpline(3, knots({0, 0, 0, 0, 0.5, 1, 1, 1, 1}),
                      points({{0, 0}, {1, 2}, {3, 3}, {5, 1}, {6, 0}}), false);
  }
  // A closed planar cubic over [0, 1] around (2, 2): its first and last control points meet.
  static MvDbSpline closedCubic() {
    // Eleven knots serve seven control points (7 + 3 + 1). The ends are pinned, so the curve
    // starts and stops at (4, 2).
    return MvDbSpline(3, knots({0, 0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1, 1}),
                      points({{4, 2}, {4, 4}, {0, 4}, {0, 2}, {0, 0}, {4, 0}, {4, 2}}), false);
  }
  // The reference reaches into s, so it must not be kept longer than the spline.
  static MvKvDbSplineImp& imp(MvDbSpline& s) {
    MvKvDbSplineImp* i = MvKvDbSplineImp::of(s);
    EXPECT_NE(i, nullptr);
    return *i;
  }
  static MvPoint at(MvDbSpline& s, double t) {
    MvPoint p;
    EXPECT_EQ(s.getPointAtParam(p, t), 0);
    return p;
  }

  MvKvDbSplineImp m_handler;
};

TEST_F(MvKorvSplineTest, EverySplineTakesTheHandlersImplementation) {
  MvDbSpline s = openCubic();
  EXPECT_EQ(imp(s).typeCode(), 523);
  EXPECT_EQ(imp(s).numControlPoints(), 5);
  MvDbSpline copy(s);
  EXPECT_TRUE(imp(copy).isEqualTo(imp(s)));
  // Equal content in a separate curve object: editing the copy cannot alter the original.
  EXPECT_NE(&imp(copy).curve(), &imp(s).curve());
}

TEST_F(MvKorvSplineTest, IndexesAreClampedAndOutOfRangeAnswers3) {
  MvDbSpline s = openCubic();
  MvKvDbSplineImp& i = imp(s);
  // Five control points end at index 4, so 7 falls back to (6, 0). This getter has no status with
  // which to report it.
  EXPECT_EQ(i.controlPointAt(7), MvPoint(6, 0));
  MvPoint p;
  EXPECT_EQ(i.getControlPointAt(7, p), 3);
  // The status says 3, yet the point is filled with the clamped one, so callers must check the
  // status to notice.
  EXPECT_EQ(p, MvPoint(6, 0));
  EXPECT_EQ(i.getControlPointAt(1, p), 0);
  EXPECT_EQ(p, MvPoint(1, 2));
  // With nine knots, index 40 becomes index 8, whose value is 1.
  EXPECT_EQ(i.knotAt(40), 1);
  EXPECT_EQ(i.knots().count(), 9);

  // Knot edits: 3 below the knot before or above the knot after; the ends have one neighbour.
  struct KnotCase {
    int index;
    double value;
    int rc;
  } const cases[] = {{4, 0.6, 0}, {4, -0.1, 3}, {4, 1.5, 3}, {0, -1, 0}, {8, 2, 0}, {9, 1, 3}, {-1, 0, 3}};
  for (const KnotCase& c : cases) {
    SCOPED_TRACE(c.index);
    // A fresh spline for each case keeps an accepted edit from moving the neighbours of the next
    // one.
    MvDbSpline t = openCubic();
    const MvArray<double> before = imp(t).knots();
    EXPECT_EQ(imp(t).setKnotAt(c.index, c.value), c.rc);
    if (c.rc != 0) EXPECT_EQ(imp(t).knots(), before);
    else EXPECT_EQ(imp(t).knotAt(c.index), c.value);
  }
  // Setters do not clamp as the getters do: index 5 is one past the last and nothing is written.
  EXPECT_EQ(i.setControlPointAt(5, MvPoint()), 3);
  EXPECT_EQ(i.setWeightAt(0, 2), 3);  // not rational

  double u = 0;
  EXPECT_EQ(s.getPointAtParam(p, 1.5), 3);
  EXPECT_EQ(s.getParamAtPoint(u, at(s, 0.3)), 0);
  EXPECT_NEAR(u, 0.3, 1e-9);
}

TEST_F(MvKorvSplineTest, PeriodicControlIndexesStartPastTheWrapPoint) {
  KvGeNurbCurve3d closed;
  ASSERT_EQ(closed.set(2, KvGeKnotVector(KvGeDoubleArray{0, 1, 2, 3, 4}),
                       KvGePoint3dArray{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}}, KvGeDoubleArray{}, true),
            Kv::eOk);
  MvKvDbSplineImp i(closed);
  ASSERT_TRUE(i.isPeriodic());
  // Neutral index 0 is the host's second point. The host repeats (0, 0) as first and last, and
  // starting one later puts that point at the end, at index 3.
  EXPECT_EQ(i.controlPointAt(0), MvPoint(2, 0));
  EXPECT_EQ(i.controlPointAt(3), MvPoint(0, 0));  // round to the host's first
}

TEST_F(MvKorvSplineTest, AnEmptySplineAnswers3AndNeutralValues) {
  MvDbSpline s;
  MvKvDbSplineImp& i = imp(s);
  // Starts away from the origin so the check below can show that a failed call cleared it.
  MvPoint p(1, 1, 1);
  MvVector v;
  EXPECT_EQ(s.getPointAtParam(p, 0), 3);
  EXPECT_EQ(s.getStartPoint(p), 3);
  EXPECT_EQ(i.getControlPointAt(0, p), 3);
  EXPECT_EQ(p, MvPoint());
  // With no points there is nothing to clamp to, so the getters without a status answer the origin
  // or zero.
  EXPECT_EQ(i.controlPointAt(-1), MvPoint());
  EXPECT_EQ(i.knotAt(0), 0);
  EXPECT_EQ(i.weightAt(0), 0);
  EXPECT_EQ(i.getTangentAtParam(v, 0), 3);
  int pos = 0;
  EXPECT_EQ(i.pointPosition(MvPoint(), pos, 1e-6), 3);
  MvDbSpline* part = nullptr;
  EXPECT_EQ(i.getSplitCurve(0, 1, part, true, 1e-9), 3);
  EXPECT_EQ(part, nullptr);
}

TEST_F(MvKorvSplineTest, SplitsRunFromTheFirstParameterToTheSecond) {
  struct Case {
    bool closed;
    double a, b;
    bool forward;
    // On an open spline the order of the parameters must match the direction, else the answer is
    // 1. A closed one takes either order, going through the closing point if needed. Equal
    // parameters, or ones outside [0, 1], answer 3.
    int rc;
  } const cases[] = {
      {false, 0.2, 0.8, true, 0},  {false, 0.8, 0.2, true, 1}, {false, 0.2, 0.8, false, 1},
      {false, 0.8, 0.2, false, 0}, {true, 0.2, 0.8, true, 0},  {true, 0.8, 0.2, true, 0},
      {true, 0.2, 0.8, false, 0},  {true, 0.8, 0.2, false, 0}, {true, 0.8, 0.0, true, 0},
      {false, 0.5, 0.5, true, 3},  {false, 1.2, 1.5, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.closed << " " << c.a << " " << c.b << " " << c.forward);
    MvDbSpline s = c.closed ? closedCubic() : openCubic();
    MvDbSpline* part = nullptr;
    ASSERT_EQ(imp(s).getSplitCurve(c.a, c.b, part, c.forward, 1e-9), c.rc);
    // Taken over before the checks, so the part is freed even when an ASSERT below returns early.
    std::unique_ptr<MvDbSpline> owned(part);
    if (c.rc != 0) {
      EXPECT_EQ(part, nullptr);
      continue;
    }
    ASSERT_NE(part, nullptr);
    MvPoint ps, pe;
    ASSERT_EQ(part->getStartPoint(ps), 0);
    ASSERT_EQ(part->getEndPoint(pe), 0);
    // The part starts at a and ends at b for backward splits too: 0.8 to 0.2 backward starts at
    // the point of 0.8.
    EXPECT_TRUE(ps.isEqualTo(at(s, c.a), MvTol(1e-7, 1e-7))) << ps.x << "," << ps.y;
    EXPECT_TRUE(pe.isEqualTo(at(s, c.b), MvTol(1e-7, 1e-7))) << pe.x << "," << pe.y;
    // The part through the closing point passes the start point of the spline.
    const bool around = c.closed && ((c.a > c.b) == c.forward);
    double u = 0;
    // A point off the part gives a nonzero status, so this tells which of the two ways round was
    // taken. A split that begins or ends at 0 also holds the start point.
    EXPECT_EQ(part->getParamAtPoint(u, at(s, 0)) == 0, around || c.a == 0 || c.b == 0);
  }
  MvDbSpline s = openCubic();
  MvDbSpline* whole = nullptr;
  ASSERT_EQ(imp(s).getSplitCurve(0, 1, whole, true, 1e-9), 0);
  std::unique_ptr<MvDbSpline> owned(whole);
  // Splitting at both ends of the range cuts nothing off and gives back an equal spline.
  EXPECT_TRUE(imp(*whole).isEqualTo(imp(s)));
}

TEST_F(MvKorvSplineTest, PointPositionInsideOutsideAndOn) {
  MvDbSpline s = closedCubic();
  ASSERT_TRUE(s.isClosed());
  struct Case {
    MvPoint p;
    int position;
  } const cases[] = {{{2, 2}, 3}, {{1, 3}, 3}, {{9, 2}, 1}, {{-1, -1}, 1}, {at(s, 0.3), 2}};
  for (const Case& c : cases) {
    int pos = 0;
    ASSERT_EQ(imp(s).pointPosition(c.p, pos, 1e-6), 0);
    EXPECT_EQ(pos, c.position) << c.p.x << "," << c.p.y;
  }
  MvDbSpline open = openCubic();
  int pos = 0;
  ASSERT_EQ(imp(open).pointPosition(MvPoint(3, 1), pos, 1e-6), 0);
  // An open spline encloses nothing. The curve passes (3, 2.25) at 0.5, so (3, 1) lies between it
  // and its chord, and still counts as outside.
  EXPECT_EQ(pos, 1);
}

TEST_F(MvKorvSplineTest, AStraightSplineHasNoCurvatureAndNoBinormal) {
  // Evenly spaced points on a diagonal give the curve (3t, 3t), which has constant speed and a
  // second derivative of zero.
  MvDbSpline s(3, knots({0, 0, 0, 0, 1, 1, 1, 1}), points({{0, 0}, {1, 1}, {2, 2}, {3, 3}}), false);
  double k = 1;
  ASSERT_EQ(imp(s).getCurvatureAtParam(k, 0.4), 0);
  EXPECT_NEAR(k, 0, 1e-6);
  MvVector b(1, 1, 1);
  // Without curvature no binormal direction is defined, so the call answers 1 and clears the
  // vector instead of returning an arbitrary direction.
  EXPECT_EQ(imp(s).getBinormalAtParam(b, 0.4), 1);
  EXPECT_EQ(b, MvVector());
}

// Against the host curve's analytic derivatives: the tangent, the curvature vector
// (C' x C'') x C' / |C'|^4 and the change of curvature along the curve.
TEST_F(MvKorvSplineTest, NumericDerivativesAgreeWithTheCurves) {
  // Unequal radii of 3 and 2 make the curvature vary along the arc, so its change is not simply
  // zero.
  KvGeNurbCurve3d arc(KvGeEllipArc3d(KvGePoint3d(1, 1, 0), KvGeVector3d(1, 0, 0), KvGeVector3d(0, 1, 0), 3, 2, 0, 2));
  MvDbSpline cubic = openCubic();
  const MvKvDbSplineImp arcImp(arc);
  // The cast gives both list elements the same pointer type, without which the loop's list type
  // cannot be deduced.
  for (const MvKvDbSplineImp* s : {static_cast<const MvKvDbSplineImp*>(&imp(cubic)), &arcImp}) {
    const KvGeNurbCurve3d& c = s->curve();
    const double t0 = c.startParam(), t1 = c.endParam();
    // The fractions take in both ends and 0.5, which is the inner knot of the cubic.
    for (double f : {0.0, 0.13, 0.5, 0.77, 1.0}) {
      const double t = t0 + f * (t1 - t0);
      SCOPED_TRACE(t);
      KvGeVector3dArray d;
      c.evalPoint(t, 3, d);
      const KvGeVector3d d1 = d[0], d2 = d[1], d3 = d[2];
      const double speed = d1.length();
      const KvGeVector3d a = d1.crossProduct(d2);
      const KvGeVector3d kv = a.crossProduct(d1) / std::pow(speed, 4);
      // Quotient rule on |C' x C''| / |C'|^3. The derivative of C' x C'' is C' x C''', since C'' x
      // C'' vanishes, and that of |C'|^3 is 3 |C'| (C' . C'').
      const double kappaDot =
          (a.dotProduct(d1.crossProduct(d3)) / a.length() * std::pow(speed, 3) - a.length() * 3 * speed * d1.dotProduct(d2)) /
          std::pow(speed, 6);
      MvVector tangent, curv;
      double change = 0;
      ASSERT_EQ(s->getTangentAtParam(tangent, t), 0);
      ASSERT_EQ(s->getCurvVecAtParam(curv, t), 0);
      ASSERT_EQ(s->getCurvChangeAtParam(change, t), 0);
      EXPECT_LT((tangent - mvCast(d1)).length(), 1e-6);
      EXPECT_LT((curv - mvCast(kv)).length(), 1e-6);
      // The change of curvature is a difference of differences of differences: inside the
      // spans it agrees to a part in a thousand; at knots and ends it is one-sided.
      if (f > 0 && f < 1 && f != 0.5) {
        // Dividing by the speed turns change per parameter into change per length. The tolerance
        // is relative for values above 1 and a flat 1e-3 below.
        EXPECT_NEAR(change, kappaDot / speed, 1e-3 * std::max(1.0, std::fabs(kappaDot / speed)));
      }
    }
  }
}

TEST_F(MvKorvSplineTest, CurvesBecomeSplines) {
  struct Case {
    const char* what;
    std::shared_ptr<MvDbCurve> curve;
    int rc;
    MvPoint start, end;
  };
  auto polyline = [](bool withArc) {
    auto pl = std::make_shared<MvDbPolyline>();
    pl->addVertex(0, MvPoint(0, 0));
    pl->addVertex(1, MvPoint(4, 0), withArc ? 1 : 0);
    pl->addVertex(2, MvPoint(4, 3));
    return pl;
  };
  // The circle starts and ends at (3, 1), its centre (1, 1) moved by the radius 2 along x. The
  // refused polyline needs no points, as its case stops at the status.
  const Case cases[] = {
      {"line", std::make_shared<MvDbLine>(MvPoint(1, 1), MvPoint(4, 5)), 0, {1, 1}, {4, 5}},
      {"circle", std::make_shared<MvDbCircle>(MvPoint(1, 1), 2.0), 0, {3, 1}, {3, 1}},
      {"polyline of lines", polyline(false), 0, {0, 0}, {4, 3}},
      {"polyline with an arc", polyline(true), 1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Begins with another curve in place, so a conversion that changed nothing would fail the end
    // point checks.
    MvDbSpline s = openCubic();
    ASSERT_EQ(imp(s).setFromCurve(*c.curve), c.rc);
    if (c.rc != 0) continue;
    MvPoint a, b;
    s.getStartPoint(a);
    s.getEndPoint(b);
    EXPECT_TRUE(a.isEqualTo(c.start, MvTol(1e-9, 1e-9)));
    EXPECT_TRUE(b.isEqualTo(c.end, MvTol(1e-9, 1e-9)));
  }
}

TEST_F(MvKorvSplineTest, IntersectionsAreaAndSelfCrossings) {
  MvDbSpline s = openCubic();
  MvSequence<MvIParam> hits;
  // A line from (0, 1) to (10, 1): its own parameters run with the distance from its start.
  ASSERT_EQ(imp(s).intersectWith(MvDbLine(MvPoint(0, 1), MvPoint(10, 1)), hits, 0, MvTol(1e-9, 1e-9)), 0);
  // The curve starts and ends at height 0 and reaches 2.25 at 0.5, so it crosses height 1 once
  // going up and once coming down.
  ASSERT_EQ(hits.count(), 2);
  for (const MvIParam& h : hits) {
    EXPECT_NEAR(h.point.y, 1, 1e-7);
    EXPECT_NEAR(h.param2, h.point.x, 1e-7);
    EXPECT_EQ(h.flags, MvIParam::kTransversal);
  }
  // Again: nothing new; a line from the spline's start point flags both ends.
  ASSERT_EQ(imp(s).intersectWith(MvDbLine(MvPoint(0, 1), MvPoint(10, 1)), hits, 0, MvTol(1e-9, 1e-9)), 0);
  // The sequence is not emptied by a call. New hits are added to it and those already present are
  // skipped, so the count stays at 2.
  EXPECT_EQ(hits.count(), 2);
  MvSequence<MvIParam> atStart;
  ASSERT_EQ(imp(s).intersectWith(MvDbLine(MvPoint(0, 0), MvPoint(0, -5)), atStart, 0, MvTol(1e-9, 1e-9)), 0);
  ASSERT_EQ(atStart.count(), 1);
  // Both flags must be set, since the shared point (0, 0) is an end of each curve. The mask
  // ignores the other flags.
  EXPECT_EQ(atStart[0].flags & (MvIParam::kEndOfFirst | MvIParam::kEndOfSecond), MvIParam::kEndOfFirst | MvIParam::kEndOfSecond);

  double area = 0;
  MvDbSpline closed = closedCubic();
  ASSERT_EQ(imp(closed).getArea(area), 0);
  // The sign is left open, and 4 is a loose lower bound for a curve drawn inside a 4 by 4 square
  // of control points.
  EXPECT_GT(std::fabs(area), 4);
  EXPECT_FALSE(MvKvDbSplineImp::isSelfIntersecting(s));
  // The ends of a closed spline meet at (4, 2), and that meeting does not count as a crossing.
  EXPECT_FALSE(MvKvDbSplineImp::isSelfIntersecting(closed));
  // A loop: the curve crosses itself once.
  MvDbSpline loop(3, knots({0, 0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1, 1}),
                  points({{0, 0}, {4, 0}, {4, 4}, {2, 6}, {0, 4}, {0, 0.5}, {4, -2}}), false);
  EXPECT_TRUE(MvKvDbSplineImp::isSelfIntersecting(loop));
  MvSequence<MvIParam> crossings;
  EXPECT_GE(MvKvDbSplineImp::getSelfIntersections(loop, crossings), 1);
}

TEST_F(MvKorvSplineTest, FitPointsByIndex) {
  MvDbSpline s(points({{0, 0}, {1, 1}, {2, 0}, {3, 1}}), MvVector(), MvVector(), false, false, MvTol());
  MvKvDbSplineImp& i = imp(s);
  MvPoint p;
  EXPECT_EQ(i.getFitPointAt(9, p), 3);
  // Index 9 falls back to the last of four points, index 3, although the status is 3.
  EXPECT_EQ(p, MvPoint(3, 1));
  EXPECT_EQ(i.setFitPointAt(4, MvPoint()), 3);
  EXPECT_EQ(i.addFitPointAt(5, MvPoint()), 3);
  // The add accepts an index equal to the count, which appends, where the set above refused 4 and
  // the add refused 5.
  EXPECT_EQ(i.addFitPointAt(4, MvPoint(4, 0)), 0);
  EXPECT_EQ(i.fitPointAt(4), MvPoint(4, 0));
  EXPECT_EQ(i.deleteFitPointAt(0), 0);
  // Later points move down by one after a delete. One added and one deleted leaves the count at 4
  // below.
  EXPECT_EQ(i.fitPointAt(0), MvPoint(1, 1));
  MvArray<MvPoint> pts;
  MvTol tol;
  bool tangents = true;
  MvVector a(1, 1, 1), b(1, 1, 1);
  ASSERT_EQ(i.getFitData(pts, tol, tangents, a, b), 0);
  EXPECT_EQ(pts.count(), 4);
  EXPECT_EQ(i.purgeFitData(), 0);
  // Purged data answers 1 here, not the 3 of an empty spline: the curve remains and the next check
  // still uses it.
  EXPECT_EQ(i.getFitData(pts, tol, tangents, a, b), 1);
  EXPECT_TRUE(i.isOnPlane(MvPlane(MvPoint(0, 0, 0), MvVector(0, 0, -1)), MvTol()));
  EXPECT_EQ(i.compareParams(0.2, 0.2, MvTol()), 0);
  // A smaller first parameter gives 1, the opposite sign to what strcmp would give.
  EXPECT_EQ(i.compareParams(0.1, 0.2, MvTol()), 1);
}

// The record through both host filers; a read that fails leaves the spline as it was.
TEST_F(MvKorvSplineTest, TheRecordRoundTripsThroughBothFilers) {
  MvDbSpline fit(points({{0, 0}, {1, 1}, {2, 0}, {3, 1}}), MvVector(1, 0), MvVector(), true, false, MvTol());
  MvDbSpline cases[] = {openCubic(), closedCubic(), fit,
                        MvDbSpline(2, knots({0, 0, 0, 1, 1, 1}), points({{0, 0}, {1, 1}, {2, 0}}),
                                   MvArray<double>({1, 0.5, 1}), false)};
  // The array holds a copy of fit. If copying dropped the fit data, the tangent checks below would
  // be skipped without a failure.
  ASSERT_TRUE(imp(cases[2]).hasFitData());
  for (MvDbSpline& s : cases) {
    for (bool dxf : {false, true}) {
      SCOPED_TRACE(dxf);
      KvDbListDxfFiler dxfOut(nullptr);
      KvDbMemoryDwgFiler dwgOut(nullptr);
      std::unique_ptr<MvArchive> w;
      if (dxf) w = std::make_unique<MvKorvDxfFiler>(&dxfOut, true);
      else w = std::make_unique<MvKorvDwgFiler>(&dwgOut, true);
      ASSERT_EQ(s.serialize(*w, 0), 0);
      // The list must outlive the filer that reads it. On a DWG round no DXF groups were written,
      // and the DXF filer is not used.
      KvRbChain list(dxfOut.takeList());
      KvDbListDxfFiler dxfIn(nullptr, list.get());
      KvDbMemoryDwgFiler dwgIn(nullptr, dwgOut.bytes());
      std::unique_ptr<MvArchive> r;
      if (dxf) r = std::make_unique<MvKorvDxfFiler>(&dxfIn, false);
      else r = std::make_unique<MvKorvDwgFiler>(&dwgIn, false);
      MvDbSpline back;
      ASSERT_EQ(back.serialize(*r, 0), 0);
      EXPECT_TRUE(imp(back).isEqualTo(imp(s)));
      MvVector start, end;
      // Each flag starts as the opposite of its expected value, so a call that left them alone
      // would fail. Only the start tangent was given when fit was built.
      bool sg = false, eg = true;
      if (imp(s).hasFitData()) {
        ASSERT_EQ(back.getFitTangents(start, end, sg, eg), 0);
        EXPECT_TRUE(sg);
        EXPECT_FALSE(eg);
      }
    }
  }
  // A record cut short: MvSysErr, the spline unchanged.
  KvDbMemoryDwgFiler out(nullptr);
  MvKorvDwgFiler w(&out, true);
  openCubic().serialize(w, 0);
  std::vector<unsigned char> bytes = out.bytes();
  // Cutting at the end lets the read get through much of the record before it fails, which would
  // expose a spline that was filled in field by field.
  bytes.resize(bytes.size() - 12);
  KvDbMemoryDwgFiler in(nullptr, bytes);
  MvKorvDwgFiler r(&in, false);
  MvDbSpline kept = closedCubic();
  EXPECT_THROW(kept.serialize(r, 0), MvSysErr);
  // imp needs a modifiable object that a plain temporary cannot bind to, so the expected spline
  // sits in a unique_ptr that lasts until the comparison is done.
  EXPECT_TRUE(imp(kept).isEqualTo(imp(*std::make_unique<MvDbSpline>(closedCubic()))));
}

}  // namespace
