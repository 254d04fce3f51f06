// The framework's neutral curves: points and parameters agree, copies are whole, moves follow.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "mavren/mv_db_polyline.h"
#include "mavren/mv_system.h"

namespace {

constexpr double kPi = std::numbers::pi;

// One curve with the results expected of it. Each call of make returns a new object that the
// caller must own, so a test can change its curve without touching another's.
struct CurveCase {
  std::string name;
  std::function<MvDbCurve*()> make;
  MvPoint start, end;  // expected ends
  bool closed;
};

// The bulge given with a vertex shapes the segment that leaves it, and is the tangent of a quarter
// of the arc's angle: 1 is a half circle, and -0.5 is about 106 degrees clockwise. Four vertices
// give three segments while the polyline is open.
MvDbPolyline* bulgedPolyline() {
  auto* p = new MvDbPolyline;
  p->addVertex(0, MvPoint(0, 0));
  p->addVertex(1, MvPoint(4, 0), 1);  // a half circle to (4, 4), counter-clockwise
  p->addVertex(2, MvPoint(4, 4), -0.5);
  p->addVertex(3, MvPoint(0, 4));
  return p;
}

std::vector<CurveCase> curveCases() {
  const double r2 = std::sqrt(0.5);
  // The rows aim at awkward angles. The arc over the X axis runs from -45 to 45 degrees, so it
  // passes angle zero, and the elliptical arc runs from 270 to 450 degrees. Direction vectors need
  // not have unit length: (1, -1) with radius 1 starts at (r2, -r2). The normal (0, 0, -1)
  // reverses the sense of the clockwise arc.
  return {
      {"line", [] { return new MvDbLine(MvPoint(1, 2, 3), MvPoint(4, 6, 3)); }, {1, 2, 3}, {4, 6, 3}, false},
      {"circle", [] { return new MvDbCircle(MvPoint(1, 1, 0), 2); }, {3, 1, 0}, {3, 1, 0}, true},
      {"tilted circle", [] { return new MvDbCircle(MvPoint(0, 0, 5), 1, MvVector(1, 0, 0)); }, {0, 1, 5}, {0, 1, 5}, true},
      {"arc", [] { return new MvDbArc(MvPoint(0, 0), 2, MvVector(0, 1), MvVector(-1, 0)); }, {0, 2, 0}, {-2, 0, 0}, false},
      {"arc over the X axis", [] { return new MvDbArc(MvPoint(0, 0), 1, MvVector(1, -1), MvVector(1, 1)); },
       {r2, -r2, 0}, {r2, r2, 0}, false},
      {"clockwise arc", [] { return new MvDbArc(MvPoint(0, 0), 1, MvVector(0, 1), MvVector(1, 0), MvVector(0, 0, -1)); },
       {0, 1, 0}, {1, 0, 0}, false},
      {"ellipse", [] { return new MvDbEllipse(MvPoint(1, 0), MvVector(0, 1), 4, 1); }, {1, 4, 0}, {1, 4, 0}, true},
      {"elliptical arc past 2 pi",
       [] { return new MvDbEllArc(MvPoint(0, 0), MvVector(1, 0), 3, 1, MvVector(0, -1), MvVector(0, 1)); },
       {0, -1, 0}, {0, 1, 0}, false},
      {"polyline", bulgedPolyline, {0, 0, 0}, {0, 4, 0}, false},
  };
}

TEST(NeutralCurvesTest, PointsAndParametersAgree) {
  for (const CurveCase& c : curveCases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<MvDbCurve> curve(c.make());
    MvPoint s, e;
    ASSERT_EQ(curve->getStartPoint(s), 0);
    ASSERT_EQ(curve->getEndPoint(e), 0);
    EXPECT_NEAR(s.distanceTo(c.start), 0, 1e-12);
    EXPECT_NEAR(e.distanceTo(c.end), 0, 1e-12);
    EXPECT_EQ(curve->isClosed(), c.closed);
    double t0, t1;
    ASSERT_EQ(curve->getParamRange(t0, t1), 0);
    ASSERT_LT(t0, t1);
    for (int k = 0; k <= 8; ++k) {
      // Nine samples at eighths of the range take in both ends, where rounding could push a
      // parameter just outside.
      const double t = t0 + (t1 - t0) * k / 8;
      MvPoint p;
      ASSERT_EQ(curve->getPointAtParam(p, t), 0) << t;
      double back = -1;
      ASSERT_EQ(curve->getParamAtPoint(back, p), 0) << t;
      MvPoint again;
      // Comparing points, not parameters, also works at the seam of a closed curve, where two
      // parameters share one point.
      curve->getPointAtParam(again, back);
      EXPECT_NEAR(again.distanceTo(p), 0, 1e-9) << t;
      // At k = 0 and k = 8 a closed curve may answer with either end of its range, so the
      // parameter is compared just at the samples between.
      if (!c.closed || (k > 0 && k < 8)) {
        EXPECT_NEAR(back, t, 1e-9);
      }
    }
    MvPoint p;
    EXPECT_EQ(curve->getPointAtParam(p, t1 + 1), 3);
    // NaN needs its own check, because every ordered comparison with it is false and a simple test
    // against the limits would let it pass.
    EXPECT_EQ(curve->getPointAtParam(p, NAN), 3);
    double t;
    // A point off the curve gives 1, while a parameter out of range gives 3.
    EXPECT_EQ(curve->getParamAtPoint(t, MvPoint(100, 100, 100)), 1);
    MvPlane plane;
    ASSERT_EQ(curve->getPlane(plane), 0);
    EXPECT_TRUE(plane.isOn(s, MvSystem::tolerance()));
    EXPECT_TRUE(plane.isOn(e, MvSystem::tolerance()));
  }
}

TEST(NeutralCurvesTest, ClonesCopiesAndMovesKeepTheCurve) {
  // The scaling is the same in all directions, so circles stay circles, while the turn about a
  // slanted axis takes flat curves out of the XY plane.
  const MvMatrix move = MvMatrix::translation(MvVector(3, -1, 2)) * MvMatrix::rotation(0.6, MvVector(1, 2, 2)) *
                        MvMatrix::scaling(1.5);
  // This flips the sign of X. Its determinant is -1, so it reverses the sense of rotation, and an
  // arc must allow for that or it would cover the wrong part of its circle.
  const MvMatrix mirror(std::vector<double>{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}.data());
  for (const CurveCase& c : curveCases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<MvDbCurve> curve(c.make());
    curve->setLayer("PARTS");
    curve->setHideOnEdges(MvHide::kDash);
    std::unique_ptr<MvObject> copy(curve->clone());
    auto* same = dynamic_cast<MvDbCurve*>(copy.get());
    ASSERT_NE(same, nullptr);
    // The cast above would also accept a clone of another curve class; comparing the dynamic types
    // rules that out.
    EXPECT_EQ(typeid(*same), typeid(*curve));
    EXPECT_EQ(same->layer(), "PARTS");
    EXPECT_EQ(same->hideOnEdges(), MvHide::kDash);

    for (const MvMatrix& m : {move, mirror}) {
      // Each matrix gets a fresh clone, so the two moves do not add up and the original stays
      // available for comparison.
      std::unique_ptr<MvDbCurve> moved(dynamic_cast<MvDbCurve*>(curve->clone()));
      ASSERT_EQ(moved->transformBy(m), 0);
      double t0, t1, u0, u1;
      curve->getParamRange(t0, t1);
      moved->getParamRange(u0, u1);
      for (int k = 0; k <= 4; ++k) {
        MvPoint p;
        curve->getPointAtParam(p, t0 + (t1 - t0) * k / 4);
        p.transformBy(m);
        double u;
        EXPECT_EQ(moved->getParamAtPoint(u, p), 0) << k;  // the image lies on the moved curve
      }
      MvPoint s, ms;
      curve->getStartPoint(s);
      moved->getStartPoint(ms);
      // A closed curve may start at another point after the move, so the start is compared for
      // open curves alone.
      if (!c.closed) {
        EXPECT_NEAR(ms.distanceTo(MvPoint(s).transformBy(m)), 0, 1e-9);
      }
    }
    // A shear is refused and changes nothing (a line follows it).
    MvMatrix shear;
    shear(0, 1) = 0.5;
    std::unique_ptr<MvDbCurve> sheared(dynamic_cast<MvDbCurve*>(curve->clone()));
    if (c.name != "line") {
      // A shear would turn a circular arc into part of an ellipse, which the curve's own data
      // cannot describe.
      EXPECT_EQ(sheared->transformBy(shear), 1);
      MvPoint s, ss;
      curve->getStartPoint(s);
      sheared->getStartPoint(ss);
      EXPECT_EQ(s, ss);
    }
    // copyFrom takes the same kind only.
    MvDbLine other;
    EXPECT_EQ(other.copyFrom(curve.get()), c.name == "line" ? 0 : 3);
    EXPECT_EQ(curve->copyFrom(nullptr), 3);
  }
}

TEST(NeutralCurvesTest, EntityDataSettersRefuseBadValues) {
  MvDbLine line;
  EXPECT_EQ(line.layer(), "");  // none until one is set
  EXPECT_EQ(line.setLayer(nullptr), 3);
  EXPECT_EQ(line.setLinestyleScale(0), 3);
  EXPECT_EQ(line.setLinestyleScale(NAN), 3);
  EXPECT_EQ(line.setLineWeight(212), 3);
  // The refused calls must leave the old values in place; the reads below still find scale 1,
  // weight -1 and no hiding.
  EXPECT_EQ(line.setHideOnEdges(6), 3);
  EXPECT_EQ(line.layer(), "");
  EXPECT_EQ(line.setLayer("Walls"), 0);
  // An empty name is accepted and clears the layer, whereas a null pointer is refused.
  EXPECT_EQ(line.setLayer(""), 0);
  EXPECT_EQ(line.layer(), "");
  EXPECT_EQ(line.linestyleScale(), 1);
  EXPECT_EQ(line.lineWeight(), -1);
  EXPECT_EQ(line.hideOnEdges(), MvHide::kNone);
  EXPECT_EQ(line.setLineWeight(-2), 0);
  EXPECT_EQ(line.color().type(), 7);

  MvXDataDict xdata;
  MvVariant app(MvVariant::kSequence, 1001);
  app.append(MvVariant("v", 1000));
  xdata.setAt("APP", app);
  ASSERT_EQ(line.setXData(xdata), 0);
  xdata.setAt("BAD", MvVariant("x", 1000));
  // The good "APP" entry is in this dictionary too, but one entry that is not a sequence gets the
  // whole set refused. The line keeps the earlier data, hence the size of 1.
  EXPECT_EQ(line.setXData(xdata), 3);
  MvXDataDict out;
  line.xData(out);
  EXPECT_EQ(out.size(), 1u);

  MvDbCircle circle;
  EXPECT_EQ(circle.setRadius(-1), 3);
  EXPECT_EQ(circle.setNormal(MvVector()), 3);
  // The start direction is parallel to the normal, so it has no part in the arc's plane and gives
  // no start angle.
  EXPECT_EQ(MvDbArc().set(MvPoint(), 1, MvVector(0, 0, 1), MvVector(1, 0), MvVector(0, 0, 1)), 3);
  // Radii as given: the "minor" one may be the larger, but both must be positive.
  MvDbEllipse tall;
  EXPECT_EQ(tall.set(MvPoint(), MvVector(1, 0), 1, 2, MvVector(0, 0, 1)), 0);
  EXPECT_EQ(tall.minorRadius(), 2);
  MvPoint top;
  // A quarter turn from the major axis lies on the minor one, at its radius of 2.
  ASSERT_EQ(tall.getPointAtParam(top, kPi / 2), 0);
  EXPECT_TRUE(top.isEqualTo(MvPoint(0, 2, 0), MvSystem::tolerance()));
  EXPECT_EQ(MvDbEllipse().set(MvPoint(), MvVector(1, 0), 0, 2, MvVector(0, 0, 1)), 3);
  EXPECT_EQ(MvDbEllipse().set(MvPoint(), MvVector(1, 0), 1, -2, MvVector(0, 0, 1)), 3);
  MvExtents none;
  // A line without ends has no finite box, so the call reports 1.
  EXPECT_EQ(MvDbXLine(MvPoint(), MvVector(1, 1)).getGeomExtents(none), 1);
  MvPoint p;
  // The direction (0, 2) is brought to unit length, so parameter 3 is a distance and gives (1, 3),
  // not (1, 6).
  EXPECT_EQ(MvDbRay(MvPoint(1, 0), MvVector(0, 2)).getPointAtParam(p, 3), 0);
  EXPECT_EQ(p, MvPoint(1, 3, 0));
  // A ray begins at parameter 0 and refuses -1; the XLine runs both ways and accepts it.
  EXPECT_EQ(MvDbRay().getPointAtParam(p, -1), 3);
  EXPECT_EQ(MvDbXLine().getPointAtParam(p, -1), 0);
}

TEST(NeutralCurvesTest, ExtentsOfArcsAndEllipses) {
  struct ExtCase {
    std::function<MvDbCurve*()> make;
    MvPoint min, max;
  };
  // The extremes often lie between the end points. The arc from -45 to 45 degrees reaches x = 1 at
  // angle zero, though its ends are at 0.707. For the ellipse turned by 45 degrees, the half width
  // is the root of 1 + 0.25. The polyline's half circle about (4, 2) reaches x = 6.
  const ExtCase cases[] = {
      {[] { return new MvDbCircle(MvPoint(1, 1, 0), 2); }, {-1, -1, 0}, {3, 3, 0}},
      {[] { return new MvDbArc(MvPoint(0, 0), 1, MvVector(1, -1), MvVector(1, 1)); }, {std::sqrt(0.5), -std::sqrt(0.5), 0}, {1, std::sqrt(0.5), 0}},
      {[] { return new MvDbEllipse(MvPoint(0, 0), MvVector(1, 1), std::sqrt(2.0), std::sqrt(2.0) / 2); }, {-std::sqrt(1.25), -std::sqrt(1.25), 0}, {std::sqrt(1.25), std::sqrt(1.25), 0}},
      {bulgedPolyline, {0, 0, 0}, {6, 4, 0}},
  };
  for (const ExtCase& c : cases) {
    std::unique_ptr<MvDbCurve> curve(c.make());
    MvExtents ext;
    ASSERT_EQ(curve->getGeomExtents(ext), 0);
    EXPECT_NEAR(ext.minPoint().distanceTo(c.min), 0, 1e-12) << ext.minPoint().x << " " << ext.minPoint().y;
    EXPECT_NEAR(ext.maxPoint().distanceTo(c.max), 0, 1e-12) << ext.maxPoint().x << " " << ext.maxPoint().y;
  }
}

TEST(NeutralCurvesTest, PolylineVerticesSegmentsAndClosing) {
  std::unique_ptr<MvDbPolyline> pl(bulgedPolyline());
  EXPECT_EQ(pl->addVertex(9, MvPoint()), 3);
  EXPECT_EQ(pl->addVertex(0, MvPoint(), 0, -1), 3);
  // Still three segments: neither the index past the end nor the negative width added a vertex.
  EXPECT_EQ(pl->numSegments(), 3);
  // getSegment returns a new object for the caller to delete. A bulge of zero yields a line.
  EXPECT_NE(dynamic_cast<MvDbLine*>(std::unique_ptr<MvDbCurve>(pl->getSegment(0)).get()), nullptr);
  std::unique_ptr<MvDbCurve> half(pl->getSegment(1));
  auto* arc = dynamic_cast<MvDbArc*>(half.get());
  ASSERT_NE(arc, nullptr);
  EXPECT_NEAR(arc->center().distanceTo(MvPoint(4, 2)), 0, 1e-12);
  EXPECT_NEAR(arc->radius(), 2, 1e-12);
  std::unique_ptr<MvDbCurve> bent(pl->getSegment(2));
  auto* cw = dynamic_cast<MvDbArc*>(bent.get());
  ASSERT_NE(cw, nullptr);
  EXPECT_EQ(cw->normal(), MvVector(0, 0, -1));  // clockwise
  // Half the chord is 2 and the bulge 0.5 makes the arc 1 high, so the radius is (4 + 1) / 2 =
  // 2.5. The arc dips to y = 3, which puts the centre at y = 5.5.
  EXPECT_NEAR(cw->center().distanceTo(MvPoint(2, 5.5)), 0, 1e-12);
  EXPECT_EQ(pl->getSegment(3), nullptr);

  MvArray<MvDbEntity*> parts;
  ASSERT_EQ(pl->explode(parts), 0);
  EXPECT_EQ(parts.count(), 3);
  // The exploded parts belong to the caller.
  for (MvDbEntity* e : parts) delete e;

  EXPECT_FALSE(pl->isClosed());
  ASSERT_EQ(pl->addVertex(pl->numVerts(), MvPoint(0, 0)), 0);
  EXPECT_TRUE(pl->isClosed());  // by coincident ends
  // The fifth vertex, a repeat of the first, is dropped and the polyline becomes closed by itself.
  // Four vertices now give four segments, the last one leading back to the start.
  ASSERT_TRUE(pl->closeCoincidentEnds());
  EXPECT_EQ(pl->numVerts(), 4);
  EXPECT_EQ(pl->numSegments(), 4);
  EXPECT_TRUE(pl->isClosed());
  // With the duplicate gone there is nothing left to merge, so a second call returns false.
  EXPECT_FALSE(pl->closeCoincidentEnds());
  EXPECT_EQ(pl->removeLastVertex(), 0);
  EXPECT_EQ(pl->numVerts(), 3);

  double w;
  EXPECT_FALSE(pl->constantWidth(w));
  ASSERT_EQ(pl->setConstantWidth(0.5), 0);
  double s, e;
  ASSERT_EQ(pl->getWidthsAt(1, s, e), 0);
  EXPECT_EQ(s, 0.5);
  EXPECT_EQ(pl->setConstantWidth(-1), 3);
  EXPECT_EQ(MvDbPolyline().removeLastVertex(), 3);
}

}  // namespace
