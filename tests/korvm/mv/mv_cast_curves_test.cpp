// Curve geometry between neutral curves and the host's geometry, splines in their three forms,
// and the neutral-to-host entity cases that need no drawing of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_system.h"

namespace {

constexpr double kPi = 3.141592653589793;

KvGePoint3dArray pts(std::initializer_list<KvGePoint3d> l) { return KvGePoint3dArray(l); }

// The points of two curves at the same parameters, within 1e-9.
void expectSameCurve(const KvGeCurve3d& a, const KvGeCurve3d& b) {
  const KvGeInterval ia = a.getInterval(), ib = b.getInterval();
  ASSERT_NEAR(ia.lowerBound(), ib.lowerBound(), 1e-12);
  ASSERT_NEAR(ia.upperBound(), ib.upperBound(), 1e-12);
  for (int i = 0; i <= 20; ++i) {
    const double t = ia.lowerBound() + (ia.upperBound() - ia.lowerBound()) * i / 20;
    EXPECT_LE(a.evalPoint(t).distanceTo(b.evalPoint(t)), 1e-9) << "at " << t;
  }
}

TEST(MvCastSplineTest, PeriodicKnotsAreRaisedAtTheEnds) {
  struct Case {
    std::vector<double> knots;  // of a periodic cubic
    std::vector<double> want;
  };
  const Case cases[] = {
      {{0, 1, 2, 3, 4}, {0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4}},
      // The first knot twice: two further copies.
      {{0, 0, 1, 2, 3, 4}, {0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4}},
      // Within the tolerance of the last distinct value it counts as that value.
      {{0, 1e-12, 1, 2, 3}, {0, 1e-12, 0, 0, 1, 2, 3, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.knots.size());
    KvGePoint3dArray cps;
    for (int i = 0; i + 1 < n; ++i) cps.append({std::cos(i), std::sin(i), 0.1 * i});
    cps.append(cps.first());  // the wrap point
    KvGeNurbCurve3d curve(3, KvGeKnotVector(KvGeDoubleArray(c.knots.begin(), c.knots.end())), cps, true);
    ASSERT_EQ(curve.numControlPoints(), n) << "knots " << n;
    KvArray<double> got{-1};  // appended to, not emptied
    EXPECT_EQ(MvCast::convertMvKnotsToDb(curve, got, 1e-9), 1);
    std::vector<double> want{-1};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(std::vector<double>(got.begin(), got.end()), want);
  }
  // A curve that is not periodic keeps its knots.
  KvGeNurbCurve3d open(2, KvGeKnotVector(KvGeDoubleArray{0, 0, 0, 1, 1, 1}), pts({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}));
  KvArray<double> k;
  MvCast::convertMvKnotsToDb(open, k, 1e-9);
  EXPECT_EQ(std::vector<double>(k.begin(), k.end()), (std::vector<double>{0, 0, 0, 1, 1, 1}));
}

TEST(MvCastSplineTest, PeriodicCurvesAreFiledInTheHostsLayoutAndReadBack) {
  const KvGePoint3d a{0, 0, 0}, b{4, 0, 1}, c{4, 4, 0}, d{0, 4, 2};
  for (bool rational : {false, true}) {
    const KvGeDoubleArray w = rational ? KvGeDoubleArray{1, 2, 0.5, 1.5, 1} : KvGeDoubleArray{};
    KvGeNurbCurve3d curve(3, KvGeKnotVector(KvGeDoubleArray{0, 1, 2, 3, 4}), pts({a, b, c, d, a}), w, true);
    ASSERT_TRUE(curve.isPeriodic());
    std::unique_ptr<KvDbSpline> spline(MvCast::KvDbFromMv3d(&curve));
    ASSERT_TRUE(spline);
    int degree;
    bool isRational, closed, periodic;
    KvGePoint3dArray cps;
    KvGeDoubleArray knots, weights;
    double pointTol, knotTol;
    ASSERT_EQ(spline->getNurbsData(degree, isRational, closed, periodic, cps, knots, weights, pointTol, knotTol), Kv::eOk);
    EXPECT_TRUE(periodic);
    EXPECT_TRUE(closed);
    EXPECT_EQ(isRational, rational);
    EXPECT_EQ(std::vector<KvGePoint3d>(cps.begin(), cps.end()), (std::vector<KvGePoint3d>{b, c, d, a, b}));
    EXPECT_EQ(std::vector<double>(knots.begin(), knots.end()), (std::vector<double>{0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4}));
    if (rational) {
      EXPECT_EQ(std::vector<double>(weights.begin(), weights.end()), (std::vector<double>{2, 0.5, 1.5, 1, 2}));
    }
    std::unique_ptr<KvGeNurbCurve3d> back(MvCast::Mv3dFromKvDb(spline.get()));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isPeriodic());
    expectSameCurve(*back, curve);
    // Through the neutral spline and back to the database: the same data.
    std::unique_ptr<MvDbEntity> neutral(MvCast::from(spline.get()));
    ASSERT_TRUE(neutral);
    std::unique_ptr<KvDbEntity> again(MvCast::from(static_cast<const MvDbSpline*>(neutral.get()), nullptr));
    ASSERT_TRUE(again);
    std::unique_ptr<KvGeNurbCurve3d> twice(MvCast::Mv3dFromKvDb(KvDbSpline::cast(again.get())));
    ASSERT_TRUE(twice);
    expectSameCurve(*twice, curve);
  }
}

TEST(MvCastSplineTest, FitDataTravelWithTheirTangentsAndOrder) {
  const KvGePoint3dArray fit = pts({{0, 0, 0}, {3, 2, 0}, {6, -1, 1}, {9, 0, 0}});
  struct Case {
    KvGeVector3d start, end;
    bool tangents;
  };
  for (const Case& c : {Case{{}, {}, false}, Case{{1, 1, 0}, {0, -2, 0}, true}}) {
    KvDbSpline spline = c.tangents ? KvDbSpline(fit, c.start, c.end, 4, 1e-10) : KvDbSpline(fit, 4, 1e-10);
    std::unique_ptr<KvGeNurbCurve3d> curve(MvCast::Mv3dFromKvDb(&spline));
    ASSERT_TRUE(curve);
    ASSERT_TRUE(curve->hasFitData());
    for (const KvGePoint3d& p : fit) EXPECT_LE(curve->distanceTo(p), 1e-9);
    std::unique_ptr<MvDbCurve> neutral(MvCast::fromKvGe3d(curve.get()));
    auto* ns = dynamic_cast<MvDbSpline*>(neutral.get());
    ASSERT_TRUE(ns);
    ASSERT_TRUE(ns->hasFitData());
    MvVector s, e;
    bool sd, ed;
    ASSERT_EQ(ns->getFitTangents(s, e, sd, ed), 0);
    EXPECT_EQ(sd, c.tangents);
    EXPECT_EQ(ed, c.tangents);
    std::unique_ptr<KvDbEntity> back(MvCast::from(ns, nullptr));
    auto* bs = KvDbSpline::cast(back.get());
    ASSERT_TRUE(bs);
    KvGePoint3dArray bfit;
    int degree;
    double tol;
    bool tangents;
    KvGeVector3d bt0, bt1;
    ASSERT_EQ(bs->getFitData(bfit, degree, tol, tangents, bt0, bt1), Kv::eOk);
    EXPECT_EQ(bfit.length(), fit.length());
    EXPECT_EQ(degree, 3);
    EXPECT_EQ(tangents, c.tangents);
    if (c.tangents) {
      EXPECT_TRUE(bt0.isParallelTo(c.start));
    }
    EXPECT_GT(bs->numControlPoints(), 0);  // with the definition the fit made
    std::unique_ptr<KvGeNurbCurve3d> again(MvCast::Mv3dFromKvDb(bs));
    expectSameCurve(*again, *curve);
  }
}

TEST(MvCastSplineTest, DataThatDoNotFitAreRefused) {
  KvDbSpline spline;
  const KvGePoint3dArray four = pts({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}});
  // Knots one short, weights one short, decreasing knots, a degree beyond the points.
  EXPECT_EQ(spline.setNurbsData(3, false, false, false, four, {0, 0, 0, 0, 1, 1, 1}, {}, 0, 0), Kv::eInvalidInput);
  EXPECT_EQ(spline.setNurbsData(3, true, false, false, four, {0, 0, 0, 0, 1, 1, 1, 1}, {1, 1, 1}, 0, 0),
            Kv::eInvalidInput);
  EXPECT_EQ(spline.setNurbsData(3, false, false, false, four, {0, 0, 0, 1, 0, 1, 1, 1}, {}, 0, 0), Kv::eInvalidInput);
  EXPECT_EQ(spline.setNurbsData(4, false, false, false, four, {0, 0, 0, 0, 0, 1, 1, 1, 1}, {}, 0, 0),
            Kv::eInvalidInput);
  EXPECT_EQ(spline.numControlPoints(), 0);
  EXPECT_EQ(MvCast::Mv3dFromKvDb(&spline), nullptr);
  EXPECT_EQ(MvCast::from(&spline), nullptr);
  ASSERT_EQ(spline.setNurbsData(3, false, false, false, four, {0, 0, 0, 0, 1, 1, 1, 1}, {}, 0, 0), Kv::eOk);
  EXPECT_EQ(MvCast::Mv3dFromKvDb(nullptr), nullptr);
  EXPECT_EQ(MvCast::KvDbFromMv3d(nullptr), nullptr);
  EXPECT_EQ(MvCast::toKvGe3d(static_cast<const MvDbSpline*>(nullptr)), nullptr);
}

// ---------------------------------------------------------------- curve geometry

TEST(MvCastCurveTest, PlaneFormsOfNeutralCurves) {
  const MvDbLine flat(MvPoint(0, 0, 5), MvPoint(10, 0, 5)), steep(MvPoint(0, 0, 0), MvPoint(10, 0, 1));
  std::unique_ptr<KvGeLineSeg2d> seg(MvCast::toKvGe2d(&flat));
  ASSERT_TRUE(seg);
  EXPECT_EQ(seg->endPoint(), KvGePoint2d(10, 0));
  EXPECT_EQ(MvCast::toKvGe2d(&steep), nullptr);

  // The end vector before the start (counter-clockwise from x): the end angle gets a turn.
  const MvDbArc ccw(MvPoint(1, 1, 0), 2, MvVector(0, 1, 0), MvVector(1, 0, 0));
  std::unique_ptr<KvGeCircArc2d> a(MvCast::toKvGe2d(&ccw));
  ASSERT_TRUE(a);
  EXPECT_NEAR(a->startAng(), kPi / 2, 1e-12);
  EXPECT_NEAR(a->endAng(), 2 * kPi, 1e-12);
  EXPECT_FALSE(a->isClockWise());
  // A normal (0, 0, -1): a clockwise plane arc through the same points.
  const MvDbArc cw(MvPoint(0, 0, 0), 3, MvVector(1, 0, 0), MvVector(0, -1, 0), MvVector(0, 0, -1));
  std::unique_ptr<KvGeCircArc2d> c(MvCast::toKvGe2d(&cw));
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->isClockWise());
  EXPECT_LE(c->startPoint().distanceTo({3, 0}), 1e-12);
  EXPECT_LE(c->endPoint().distanceTo({0, -3}), 1e-12);
  EXPECT_LE(c->evalPoint((c->startAng() + c->endAng()) / 2).distanceTo({3 / std::sqrt(2), -3 / std::sqrt(2)}), 1e-12);
  const MvDbCircle tilted(MvPoint(), 1, MvVector(1, 0, 1));
  EXPECT_EQ(MvCast::toKvGe2d(static_cast<const MvDbCurve*>(&tilted)), nullptr);

  // An elliptical arc of a turned ellipse: its plane form runs between the same points.
  const MvDbEllArc ea(MvPoint(1, 2, 0), MvVector(1, 1, 0), 4, 1, MvVector(0, 1, 0), MvVector(-1, 0.2, 0));
  std::unique_ptr<KvGeEllipArc2d> e(MvCast::toKvGe2d(&ea));
  ASSERT_TRUE(e);
  MvPoint s, en;
  ASSERT_EQ(ea.getStartPoint(s), 0);
  ASSERT_EQ(ea.getEndPoint(en), 0);
  EXPECT_LE(e->startPoint().distanceTo({s.x, s.y}), 1e-9);
  EXPECT_LE(e->endPoint().distanceTo({en.x, en.y}), 1e-9);
}

TEST(MvCastCurveTest, PlaneCurvesToNeutralCurves) {
  // Conjugate, not perpendicular axes give the principal ones, the longer as major axis.
  const KvGeEllipArc2d conj({0, 0}, KvGeVector2d(1, 0), KvGeVector2d(1, 1).normal(), 3, 2);
  std::unique_ptr<MvDbCurve> n(MvCast::fromKvGe2d(&conj));
  auto* el = dynamic_cast<MvDbEllipse*>(n.get());
  ASSERT_TRUE(el);
  EXPECT_GE(el->majorRadius(), el->minorRadius());
  for (int i = 0; i < 12; ++i) {  // every point of the host ellipse lies on the neutral one
    const KvGePoint2d p = conj.evalPoint(i * kPi / 6);
    double t;
    EXPECT_EQ(el->getParamAtPoint(t, MvPoint(p.x, p.y, 0)), 0) << i;
  }
  // Equal radii: a circular elliptical arc converts (the axes stay as they are).
  const KvGeEllipArc2d round({2, 0}, KvGeVector2d(0, 1), KvGeVector2d(-1, 0), 2, 2, 0, kPi / 2);
  std::unique_ptr<MvDbCurve> r(MvCast::fromKvGe2d(static_cast<const KvGeCurve2d*>(&round)));
  auto* ra = dynamic_cast<MvDbEllArc*>(r.get());
  ASSERT_TRUE(ra);
  MvPoint end;
  ra->getEndPoint(end);
  EXPECT_LE(end.distanceTo(MvPoint(0, 0, 0)), 1e-9);
  // Parallel axes span nothing.
  const KvGeEllipArc2d flat({0, 0}, KvGeVector2d(1, 0), KvGeVector2d(-1, 0), 3, 1);
  EXPECT_EQ(MvCast::fromKvGe2d(&flat), nullptr);

  // A circular arc whose ends meet is a circle; a clockwise one gets the normal (0, 0, -1), and
  // a matrix moves the result.
  const KvGeCircArc2d full({1, 1}, 2, 0, 2 * kPi);
  EXPECT_TRUE(dynamic_cast<MvDbCircle*>(std::unique_ptr<MvDbCurve>(MvCast::fromKvGe2d(&full)).get()));
  const KvGeCircArc2d cw({0, 0}, 1, 0, kPi / 2, KvGeVector2d::kXAxis, true);
  const MvMatrix up = MvMatrix::translation(MvVector(0, 0, 7));
  std::unique_ptr<MvDbCurve> arc(MvCast::fromKvGe2d(&cw, &up));
  auto* a = dynamic_cast<MvDbArc*>(arc.get());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->normal(), MvVector(0, 0, -1));
  MvPoint p;
  a->getEndPoint(p);
  EXPECT_LE(p.distanceTo(MvPoint(0, -1, 7)), 1e-12);
}

TEST(MvCastCurveTest, SpaceFormsBothWays) {
  // A turned elliptical arc out of the XY plane keeps its ends (the ends are parameters of the
  // ellipse's own axes).
  const MvVector normal = MvVector(1, -2, 2).normal(), major = normal.perpend();
  const MvDbEllArc ea(MvPoint(1, 2, 3), major, 5, 2, major.cross(normal) * -1 + major * 0.3, major * -1 + normal.cross(major) * 0.5,
                      normal);
  std::unique_ptr<KvGeCurve3d> g(MvCast::toKvGe3d(&ea));
  ASSERT_TRUE(g);
  MvPoint s, e;
  ea.getStartPoint(s);
  ea.getEndPoint(e);
  KvGePoint3d gs, ge;
  ASSERT_TRUE(g->hasStartPoint(gs));
  ASSERT_TRUE(g->hasEndPoint(ge));
  EXPECT_LE(gs.distanceTo(mvCast(s)), 1e-9);
  EXPECT_LE(ge.distanceTo(mvCast(e)), 1e-9);
  std::unique_ptr<MvDbCurve> back(MvCast::fromKvGe3d(g.get()));
  auto* eb = dynamic_cast<MvDbEllArc*>(back.get());
  ASSERT_TRUE(eb);
  MvPoint bs;
  eb->getStartPoint(bs);
  EXPECT_LE(bs.distanceTo(s), 1e-9);

  // A ray without a start point: its end point and the reversed direction.
  KvGeRay3d ray({1, 2, 3}, KvGeVector3d(0, 1, 0));
  ray.reverseParam();
  std::unique_ptr<MvDbCurve> r(MvCast::fromKvGe3d(static_cast<const KvGeCurve3d*>(&ray)));
  auto* nr = dynamic_cast<MvDbRay*>(r.get());
  ASSERT_TRUE(nr);
  EXPECT_EQ(nr->basePoint(), MvPoint(1, 2, 3));
  EXPECT_EQ(nr->direction(), MvVector(0, -1, 0));

  // A host arc whose ends meet becomes a circle.
  const KvGeCircArc3d full({0, 0, 0}, KvGeVector3d::kZAxis, 2);
  EXPECT_TRUE(dynamic_cast<MvDbCircle*>(std::unique_ptr<MvDbCurve>(MvCast::fromKvGe3d(&full)).get()));

  // A closed polyline of straight segments repeats its first point; with a bulge it is a
  // composite of its segments.
  MvDbPolyline square;
  for (MvPoint p : {MvPoint(0, 0), MvPoint(2, 0), MvPoint(2, 2), MvPoint(0, 2)}) square.addVertex(square.numVerts(), p);
  square.setClosed(true);
  std::unique_ptr<KvGeCurve3d> poly(MvCast::toKvGe3d(&square));
  auto* hp = dynamic_cast<KvGePolyline3d*>(poly.get());
  ASSERT_TRUE(hp);
  ASSERT_EQ(hp->numPoints(), 5);
  EXPECT_EQ(hp->pointAt(4), KvGePoint3d(0, 0, 0));
  square.setBulgeAt(1, 1);
  std::unique_ptr<KvGeCurve3d> comp(MvCast::toKvGe3d(static_cast<const MvDbCurve*>(&square)));
  auto* hc = dynamic_cast<KvGeCompositeCurve3d*>(comp.get());
  ASSERT_TRUE(hc);
  EXPECT_EQ(hc->numCurves(), 4);
  EXPECT_EQ(hc->curveAt(1)->type(), KvGe::kCircArc3d);

  // Null for null, and for a radius of zero.
  EXPECT_EQ(MvCast::toKvGe3d(static_cast<const MvDbCurve*>(nullptr)), nullptr);
  EXPECT_EQ(MvCast::fromKvGe3d(static_cast<const KvGeCurve3d*>(nullptr)), nullptr);
}

// ---------------------------------------------------------------- neutral entities to host

TEST(MvCastToHostTest, ArcsEllipsesAndPolylines) {
  // An arc off the XY plane: the host arc starts on the neutral start vector.
  const MvVector n = MvVector(0.3, -0.4, 0.8).normal();
  const MvVector sv = n.perpend(), ev = n.cross(sv);
  const MvDbArc arc(MvPoint(1, 2, 3), 2, sv, ev, n);
  std::unique_ptr<KvDbEntity> h(MvCast::from(static_cast<const MvDbEntity*>(&arc), nullptr, 0));
  auto* ha = KvDbArc::cast(h.get());
  ASSERT_TRUE(ha);
  KvGePoint3d s, e;
  ha->getStartPoint(s);
  ha->getEndPoint(e);
  EXPECT_LE(s.distanceTo(mvCast(MvPoint(1, 2, 3) + sv * 2)), 1e-9);
  EXPECT_LE(e.distanceTo(mvCast(MvPoint(1, 2, 3) + ev * 2)), 1e-9);
  // Radius zero gives nothing.
  MvDbCircle zero(MvPoint(), 1);
  MvDbArc zeroArc;
  const MvTol saved = MvSystem::tolerance();
  MvSystem::tolerance() = MvTol(2, 2);  // the radius of 1 counts as zero
  EXPECT_EQ(MvCast::from(&zero, nullptr), nullptr);
  EXPECT_EQ(MvCast::from(&zeroArc, nullptr), nullptr);
  MvSystem::tolerance() = saved;

  // An elliptical arc: the host ellipse runs between the same points.
  const MvDbEllArc ea(MvPoint(0, 0, 1), MvVector(1, 1, 0), 4, 1.5, MvVector(0, 1, 0), MvVector(-1, -0.5, 0));
  std::unique_ptr<KvDbEntity> he(MvCast::from(&ea, nullptr));
  auto* hel = KvDbEllipse::cast(he.get());
  ASSERT_TRUE(hel);
  MvPoint ns, ne;
  ea.getStartPoint(ns);
  ea.getEndPoint(ne);
  hel->getStartPoint(s);
  hel->getEndPoint(e);
  EXPECT_LE(s.distanceTo(mvCast(ns)), 1e-9);
  EXPECT_LE(e.distanceTo(mvCast(ne)), 1e-9);
  // The minor radius the larger: the host's major axis runs the other way, at the larger radius,
  // and the curve stays the same, for a full ellipse and an arc.
  const MvDbEllipse tall(MvPoint(1, 1, 0), MvVector(1, 0, 0), 1, 3);
  std::unique_ptr<KvDbEntity> ht(MvCast::from(&tall, nullptr));
  auto* htl = KvDbEllipse::cast(ht.get());
  ASSERT_TRUE(htl);
  EXPECT_LE((htl->majorAxis() - KvGeVector3d(0, 3, 0)).length(), 1e-12);
  EXPECT_NEAR(htl->radiusRatio(), 1.0 / 3, 1e-12);
  const MvDbEllArc tallArc(MvPoint(0, 0, 0), MvVector(1, 0, 0), 1, 3, MvVector(1, 0, 0), MvVector(0, 1, 0));
  std::unique_ptr<KvDbEntity> hta(MvCast::from(&tallArc, nullptr));
  auto* htal = KvDbEllipse::cast(hta.get());
  ASSERT_TRUE(htal);
  EXPECT_LE((htal->majorAxis() - KvGeVector3d(0, -3, 0)).length(), 1e-12);
  tallArc.getStartPoint(ns);
  tallArc.getEndPoint(ne);
  htal->getStartPoint(s);
  htal->getEndPoint(e);
  EXPECT_LE(s.distanceTo(mvCast(ns)), 1e-9);
  EXPECT_LE(e.distanceTo(mvCast(ne)), 1e-9);
  // The host takes a ratio above 1 as the same ellipse with the longer axis as major; a ratio
  // that is not above 0 it refuses.
  KvDbEllipse turned;
  ASSERT_EQ(turned.set({0, 0, 0}, KvGeVector3d::kZAxis, {2, 0, 0}, 1.5), Kv::eOk);
  EXPECT_NEAR(turned.radiusRatio(), 1 / 1.5, 1e-15);
  EXPECT_TRUE(turned.majorAxis().isEqualTo({0, 3, 0}));
  EXPECT_EQ(turned.set({0, 0, 0}, KvGeVector3d::kZAxis, {2, 0, 0}, 0), Kv::eInvalidInput);

  // One polyline, kind 0 and kind 1; constant width 2; in the plane z = 5.
  MvDbPolyline poly;
  for (MvPoint p : {MvPoint(0, 0, 5), MvPoint(4, 0, 5), MvPoint(4, 3, 5)}) poly.addVertex(poly.numVerts(), p, 0.25);
  poly.setConstantWidth(2);
  std::unique_ptr<KvDbCurve> lw(MvCast::from(&poly, nullptr, 0));
  auto* hl = KvDbPolyline::cast(lw.get());
  ASSERT_TRUE(hl);
  double width = 0;
  EXPECT_EQ(hl->constantWidth(width), Kv::eOk);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(hl->elevation(), 5);
  std::unique_ptr<KvDbCurve> p2(MvCast::from(&poly, nullptr, 1));
  auto* h2 = KvDb2dPolyline::cast(p2.get());
  ASSERT_TRUE(h2);
  EXPECT_EQ(h2->defaultStartWidth(), 2);
  EXPECT_EQ(h2->defaultEndWidth(), 2);
  EXPECT_EQ(h2->elevation(), 5);
  ASSERT_EQ(h2->pendingVertices().size(), 3u);
  const auto* v = KvDb2dVertex::cast(h2->pendingVertices()[1].get());
  EXPECT_EQ(v->startWidth(), 0);
  EXPECT_EQ(v->bulge(), 0.25);
  EXPECT_LE(h2->vertexPosition(*v).distanceTo({4, 0, 5}), 1e-12);

  // A block reference needs a drawing; a loop is no entity here yet.
  const MvDbBlockRef ref("BOLT", MvMatrix());
  EXPECT_EQ(MvCast::from(&ref, nullptr), nullptr);
  EXPECT_EQ(MvCast::from(static_cast<const MvDbEntity*>(nullptr), nullptr, 0), nullptr);
}

}  // namespace
