// The framework's other neutral kinds: points, texts, block references, loops, regions,
// hatches, dimensions and splines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mavren/mv_db_dimension.h"
#include "mavren/mv_db_entities.h"
#include "mavren/mv_db_region.h"
#include "mavren/mv_db_spline.h"
#include "mavren/mv_std_layer.h"
#include "mavren/mv_system.h"

namespace {

// A square of side 2 from (x, y), counter-clockwise, as four lines.
MvDbLoop* square(double x, double y, bool outer) {
  // Ownership passes to the caller: a test either wraps the result in a unique_ptr or hands it to
  // addLoop, which then answers for deleting it.
  auto* loop = new MvDbLoop;
  const MvPoint p[4] = {{x, y}, {x + 2, y}, {x + 2, y + 2}, {x, y + 2}};
  // The modulo joins the last corner back to the first: for i = 3 the line runs from p[3] to p[0].
  // Without it the chain would not close and isClosed() would fail.
  for (int i = 0; i < 4; ++i) loop->appendCurve(new MvDbLine(p[i], p[(i + 1) % 4]));
  loop->setOuter(outer);
  return loop;
}

// Each row builds one kind of entity, and the same checks then run on it. A new kind needs only a
// row here, as long as it can be cloned, transformed and copied like the rest.
TEST(NeutralEntitiesTest, EveryKindClonesCopiesAndMoves) {
  struct KindCase {
    std::string name;
    // Returns a new heap object that the loop below takes into a unique_ptr, so a row must not
    // return something it still owns.
    std::function<MvDbEntity*()> make;
  };
  const std::vector<KindCase> kinds = {
      {"point", [] { return new MvDbPoint(MvPoint(1, 2, 3)); }},
      {"text", [] { return new MvDbText(MvPoint(1, 1), "A\nB", 2.5); }},
      {"block reference", [] { return new MvDbBlockRef("TAG", MvMatrix::translation(MvVector(5, 0, 0))); }},
      {"loop", [] { return square(0, 0, true); }},
      {"region",
       [] {
         auto* r = new MvDbRegion;
         // Parent 0 puts a loop at the top of the tree. The returned id then serves as the parent
         // of the hole, which is why the outer loop has to be added first.
         const unsigned outer = r->addLoop(0, square(0, 0, true));
         r->addLoop(outer, square(0.5, 0.5, false));
         return r;
       }},
      {"hatch",
       [] {
         // The region is a local that dies when the lambda returns, so the hatch must hold its own
         // copy of the boundary. The checks below would otherwise read a dead object.
         MvDbRegion r;
         r.addLoop(0, square(0, 0, true));
         return new MvDbHatch(r, MvVector(1, 1), 0.5, "ANSI31", 2, 1, 0);
       }},
      {"rotated dimension", [] { return new MvDbRotatedDim(MvPoint(0, 0), MvPoint(4, 0), MvPoint(2, 3), MvVector(1, 0)); }},
      {"aligned dimension", [] { return new MvDbAlignedDim(MvPoint(0, 0), MvPoint(4, 4), MvPoint(0, 5)); }},
      {"two-line angular dimension",
       [] { return new MvDb2LAngularDim(MvPoint(0, 0), MvPoint(5, 0), MvPoint(0, 0), MvPoint(0, 5), MvPoint(3, 3)); }},
      {"three-point angular dimension",
       [] { return new MvDb3PAngularDim(MvPoint(0, 0), MvPoint(5, 0), MvPoint(0, 5), MvPoint(3, 3)); }},
      {"radial dimension", [] { return new MvDbRadialDim(MvPoint(0, 0), MvPoint(3, 0), 1); }},
      {"diametric dimension", [] { return new MvDbDiametricDim(MvPoint(-3, 0), MvPoint(3, 0), 1); }},
      {"spline", [] { return new MvDbSpline; }},
  };
  // A shift and a positive uniform scale keep boxes aligned to the axes, so the old minimum corner
  // maps onto the new one. A rotation or mirror would break the extents comparison below.
  const MvMatrix move = MvMatrix::translation(MvVector(10, 0, 0)) * MvMatrix::scaling(2);
  for (const KindCase& k : kinds) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<MvDbEntity> e(k.make());
    // Layer and colour are set before cloning, so that the checks on the copy show that the common
    // properties travel along with the geometry.
    e->setLayer("L1");
    e->setColor(MvColor(3));
    std::unique_ptr<MvObject> copy(e->clone());
    // typeid on the dereferenced pointers compares the dynamic types, which catches a kind whose
    // clone() yields some other class. It is an ASSERT because the static_casts below rely on the
    // copy being an entity.
    ASSERT_EQ(typeid(*copy), typeid(*e));
    EXPECT_EQ(static_cast<MvDbEntity&>(*copy).layer(), "L1");
    EXPECT_EQ(static_cast<MvDbEntity&>(*copy).color().type(), 3);
    // The copy is its own: moving it leaves the original.
    MvExtents before, after, moved;
    // A kind that cannot report extents in this state skips the geometric comparison, but its
    // transformBy must still answer 0.
    const bool hasExtents = e->getGeomExtents(before) == 0;
    EXPECT_EQ(static_cast<MvDbEntity&>(*copy).transformBy(move), 0);
    if (hasExtents) {
      // The original is measured again only after the copy has moved. Shared geometry would show
      // up here as a shifted minimum.
      ASSERT_EQ(e->getGeomExtents(after), 0);
      EXPECT_EQ(after.minPoint(), before.minPoint());
      ASSERT_EQ(static_cast<MvDbEntity&>(*copy).getGeomExtents(moved), 0);
      EXPECT_NEAR(moved.minPoint().distanceTo(MvPoint(before.minPoint()).transformBy(move)), 0, 1e-12);
    }
    // copyFrom takes the same kind back.
    EXPECT_EQ(e->copyFrom(copy.get()), 0);
    EXPECT_EQ(e->copyFrom(nullptr), 3);
    MvDbPoint other;
    // A point accepts only another point, so the other kinds answer 3. The row is recognised by
    // its name, so renaming "point" in the table changes what is expected here.
    EXPECT_EQ(other.copyFrom(e.get()), k.name == "point" ? 0 : 3);
  }
}

TEST(NeutralEntitiesTest, LoopsAndTheRegionTree) {
  std::unique_ptr<MvDbLoop> loop(square(0, 0, true));
  EXPECT_TRUE(loop->isClosed());
  EXPECT_EQ(loop->appendCurve(nullptr), 3);
  double t0, t1;
  ASSERT_EQ(loop->getParamRange(t0, t1), 0);
  // Each curve takes one unit of the loop's parameter, so four sides give the range 0 to 4.
  // Parameter 2.5 is the middle of the third side, from (2, 2) to (0, 2), which is (1, 2).
  EXPECT_EQ(t1, 4);
  MvPoint p;
  ASSERT_EQ(loop->getPointAtParam(p, 2.5), 0);
  EXPECT_NEAR(p.distanceTo(MvPoint(1, 2)), 0, 1e-12);
  double t;
  // The way back from the point must give the same parameter, so the two functions have to number
  // the curves alike.
  ASSERT_EQ(loop->getParamAtPoint(t, p), 0);
  EXPECT_NEAR(t, 2.5, 1e-12);
  std::unique_ptr<MvDbLoop> open(square(0, 0, true));
  // The new line starts where the square ended, at (0, 0), but leaves the chain ending at (9, 9),
  // away from its start.
  open->appendCurve(new MvDbLine(MvPoint(0, 0), MvPoint(9, 9)));
  EXPECT_FALSE(open->isClosed());

  MvDbRegion region(MvPlane(MvPoint(), MvVector(0, 0, 1)));
  const unsigned a = region.addLoop(0, square(0, 0, true));
  const unsigned b = region.addLoop(0, square(5, 0, true));
  const unsigned hole = region.addLoop(a, square(0.5, 0.5, false));
  EXPECT_EQ(region.addLoop(99, square(0, 0, true)), 0u);  // refused, and deleted
  // Still two top-level loops: the hole counts under its parent, and the refused loop left no
  // trace.
  EXPECT_EQ(region.numSubLoops(0), 2);
  EXPECT_EQ(region.loopAt(0, 1), b);
  EXPECT_EQ(region.numSubLoops(a), 1);
  EXPECT_EQ(region.loopAt(a, 0), hole);
  EXPECT_FALSE(region.loopData(hole)->isOuter());
  // Id 0 stands for the root of the tree, which has children but no loop of its own.
  EXPECT_EQ(region.loopData(0), nullptr);
  // An index past the end answers 0, which is not the id of a loop. Check for it before using the
  // result as a parent, where 0 means the top level.
  EXPECT_EQ(region.loopAt(0, 2), 0u);
  EXPECT_EQ(region.numSubLoops(77), 0);

  // A copy is deep.
  MvDbRegion copy = region;
  // The ids stay valid in the copy, so the same id reaches the matching loop in both regions. Only
  // the copy's curve may rise from z = 0 to z = 3.
  ASSERT_EQ(copy.transformBy(MvMatrix::translation(MvVector(0, 0, 3))), 0);
  MvPoint s;
  region.loopData(a)->curveAt(0)->getStartPoint(s);
  EXPECT_EQ(s, MvPoint(0, 0, 0));
  copy.loopData(a)->curveAt(0)->getStartPoint(s);
  EXPECT_EQ(s, MvPoint(0, 0, 3));
  // The plane has to move together with the curves, or the loops would no longer lie in it.
  EXPECT_TRUE(copy.plane().isOn(MvPoint(7, 7, 3), MvSystem::tolerance()));
}

TEST(NeutralEntitiesTest, TextsHatchesAndDimensionsRefuseBadValues) {
  MvDbText text(MvPoint(), "T", 1);
  EXPECT_EQ(text.setHeight(0), 3);
  EXPECT_EQ(text.setWidthFactor(-1), 3);
  EXPECT_EQ(text.setRotation(MvVector()), 3);
  EXPECT_EQ(text.setHorizontalMode(6), 3);
  EXPECT_EQ(text.setVerticalMode(4), 3);
  // NaN makes every ordered comparison false, so a check that only asks whether the value is too
  // small or too large would let it through.
  EXPECT_EQ(text.setObliqueAngle(NAN), 3);
  // The refused setters must leave the old values in place.
  EXPECT_EQ(text.height(), 1);
  // The direction need not have unit length. It is stored normalised: the quarter turn takes +Y to
  // (-1, 0), with neither the length 3 nor the scale 2 left in it. The scale goes into the height
  // instead, 1 * 2 = 2.
  ASSERT_EQ(text.setRotation(MvVector(0, 3)), 0);
  ASSERT_EQ(text.transformBy(MvMatrix::rotation(M_PI / 2, MvVector(0, 0, 1)) * MvMatrix::scaling(2)), 0);
  EXPECT_TRUE(text.rotation().isEqualTo(MvVector(-1, 0), MvSystem::tolerance()));
  EXPECT_EQ(text.height(), 2);
  MvMatrix shear;
  // This entry adds y to x, so (0, 1) goes to (1, 1) and the axes are no longer perpendicular. The
  // text refuses such a matrix and keeps its height of 2.
  shear(0, 1) = 1;
  EXPECT_EQ(text.transformBy(shear), 1);
  EXPECT_EQ(text.height(), 2);

  MvDbHatch hatch;
  // The three calls differ from one set of arguments in a single place each: a zero direction, a 0
  // as second argument, a 3 as last. None may store the name "X", so the pattern stays "SOLID".
  EXPECT_EQ(hatch.setPattern(MvVector(), 1, "X", 1, 1), 3);
  EXPECT_EQ(hatch.setPattern(MvVector(1, 0), 0, "X", 1, 1), 3);
  EXPECT_EQ(hatch.setPattern(MvVector(1, 0), 1, "X", 1, 3), 3);
  EXPECT_EQ(hatch.setHatchStyle(3), 3);
  EXPECT_EQ(hatch.patternName(), "SOLID");

  MvDbRadialDim radial(MvPoint(), MvPoint(2, 0), 1.5);
  EXPECT_EQ(radial.setNormal(MvVector()), 3);
  EXPECT_TRUE(radial.isUsingDefaultTextPosition());
  // Giving a position is enough to switch off the default one; no separate call is needed.
  radial.setTextPosition(MvPoint(3, 3));
  EXPECT_FALSE(radial.isUsingDefaultTextPosition());
  ASSERT_EQ(radial.transformBy(MvMatrix::scaling(2)), 0);
  // The leader length is a plain number, not a point, so the transform has to scale it separately:
  // 1.5 * 2 = 3.
  EXPECT_EQ(radial.leaderLength(), 3);
  EXPECT_EQ(radial.chordPoint(), MvPoint(4, 0));
  // The direction is normalised on construction: (0, -2) becomes (0, -1).
  EXPECT_EQ(MvDbRotatedDim(MvPoint(), MvPoint(), MvPoint(), MvVector(0, -2)).rotation(), MvVector(0, -1));

  MvDbBlockRef ref;
  EXPECT_EQ(ref.setBlockName(""), 3);
  MvMatrix bad;
  bad(0, 0) = NAN;
  // A matrix holding NaN is refused with 1, unlike the bad name above with 3, and the reference
  // keeps its identity transformation.
  EXPECT_EQ(ref.setTransformation(bad), 1);
  EXPECT_TRUE(ref.transformation().isIdentity());
}

// A handler that answers every spline's start point with the first control point.
class FirstPointImp : public MvDbSplineImp {
 public:
  // The installed handler is const and serves as a prototype: create() makes a fresh object, while
  // copy() carries m_first over to a cloned spline.
  std::unique_ptr<MvDbSplineImp> create() const override { return std::make_unique<FirstPointImp>(); }
  std::unique_ptr<MvDbSplineImp> copy() const override { return std::make_unique<FirstPointImp>(*this); }
  int setDefinitionData(int, const MvArray<double>&, const MvArray<MvPoint>& cps, const MvArray<double>&, bool) override {
    // front() needs at least one element, so an empty list falls back to the default point.
    m_first = cps.empty() ? MvPoint() : cps.front();
    return 0;
  }
  // The overrides that return 1 report that the data is not available, so a test can tell that
  // only the start point comes from this handler.
  int getDefinitionData(int&, bool&, bool&, bool&, MvArray<double>&, MvArray<MvPoint>&, MvArray<double>&) const override { return 1; }
  int setFitData(const MvArray<MvPoint>&, const MvTol&) override { return 1; }
  int getFitData(MvArray<MvPoint>&, MvTol&) const override { return 1; }
  bool hasFitData() const override { return false; }
  int getPointAtParam(MvPoint&, double) const override { return 1; }
  int getParamAtPoint(double&, const MvPoint&) const override { return 1; }
  int getParamRange(double&, double&) const override { return 1; }
  int getStartPoint(MvPoint& p) const override { p = m_first; return 0; }
  int getEndPoint(MvPoint&) const override { return 1; }
  int getPlane(MvPlane&) const override { return 1; }
  bool isClosed() const override { return false; }
  int transformBy(const MvMatrix&) override { return 1; }
  int getGeomExtents(MvExtents&) const override { return 1; }

 private:
  MvPoint m_first;
};

TEST(NeutralEntitiesTest, SplinesKeepTheirDataAndUseTheInstalledHandler) {
  // A clamped cubic: four control points and degree 3 need 4 + 3 + 1 = 8 knots, in rising order.
  const MvArray<double> knots{0, 0, 0, 0, 1, 1, 1, 1};
  const MvArray<MvPoint> cps{{0, 0}, {1, 2}, {3, 2}, {4, 0}};
  MvDbSpline spline;
  ASSERT_EQ(spline.setDefinitionData(3, knots, cps, {}, false), 0);
  EXPECT_EQ(spline.setDefinitionData(3, MvArray<double>{0, 1}, cps, {}, false), 1);  // too few knots
  // The first knot, 1, is followed by 0, so the sequence falls. The next call is refused for its
  // weight of 0.
  EXPECT_EQ(spline.setDefinitionData(3, MvArray<double>{1, 0, 0, 0, 1, 1, 1, 1}, cps, {}, false), 1);
  EXPECT_EQ(spline.setDefinitionData(3, knots, cps, MvArray<double>{1, 1, 0, 1}, false), 1);
  int degree = 0;
  bool rational, closed, periodic;
  MvArray<double> k, w;
  MvArray<MvPoint> c;
  ASSERT_EQ(spline.getDefinitionData(degree, rational, closed, periodic, k, c, w), 0);
  EXPECT_EQ(degree, 3);
  // The refused calls in between must not have disturbed the data of the first one.
  EXPECT_EQ(c, cps);
  EXPECT_FALSE(rational);
  MvPoint p;
  EXPECT_EQ(spline.getPointAtParam(p, 0.5), 1);  // not available without a handler
  EXPECT_EQ(spline.getStartPoint(p), 1);
  // Control points can be moved without a handler, so this works where evaluating a point does
  // not. The last one goes from (4, 0, 0) to (4, 0, 1).
  ASSERT_EQ(spline.transformBy(MvMatrix::translation(MvVector(0, 0, 1))), 0);
  std::unique_ptr<MvObject> copy(spline.clone());
  static_cast<MvDbSpline&>(*copy).getDefinitionData(degree, rational, closed, periodic, k, c, w);
  EXPECT_EQ(c[3], MvPoint(4, 0, 1));
  EXPECT_FALSE(spline.hasFitData());
  // One fit point is too few, and hasFitData() turns true only after the accepted call.
  EXPECT_EQ(spline.setFitData(MvArray<MvPoint>{{0, 0}}, MvTol()), 1);
  ASSERT_EQ(spline.setFitData(MvArray<MvPoint>{{0, 0}, {1, 1}, {2, 0}}, MvTol(1e-6, 1e-6)), 0);
  EXPECT_TRUE(spline.hasFitData());

  const FirstPointImp handler;
  mvSetSplineHandler(&handler);
  // A spline picks up the handler when it is constructed, so this line must stand between the two
  // calls. Uninstalling it at once also keeps the global from pointing at a local that is about to
  // go away.
  MvDbSpline computed;
  mvSetSplineHandler(nullptr);
  computed.setDefinitionData(3, knots, cps, {}, false);
  ASSERT_EQ(computed.getStartPoint(p), 0);
  EXPECT_EQ(p, MvPoint(0, 0));
  std::unique_ptr<MvObject> computedCopy(computed.clone());
  EXPECT_EQ(static_cast<MvDbSpline&>(*computedCopy).getStartPoint(p), 0);  // the copy keeps its kind
  EXPECT_EQ(MvDbSpline().getStartPoint(p), 1);
}

}  // namespace

TEST(NeutralEntities, TheStandardLayerObjectPutsAnEntityOnItsLayer) {
  MvDbLine line(MvPoint(0, 0), MvPoint(1, 0));
  EXPECT_EQ(MvStdLayer(line, "CON1", "", 0, 0).status(), 0);
  EXPECT_STREQ(line.layer().c_str(), "CON1");
  // The name is put together with underscores: "MVL3", then "A", then "HID" for the 1. The layer
  // stays set on the line after the temporary MvStdLayer is gone.
  EXPECT_EQ(MvStdLayer(line, "MVL3", "A", 1, 0).status(), 0);
  EXPECT_STREQ(line.layer().c_str(), "MVL3_A_HID");
  // An empty name is refused with 3 and the line keeps its previous layer.
  EXPECT_EQ(MvStdLayer(line, "", "", 0, 0).status(), 3);
  EXPECT_STREQ(line.layer().c_str(), "MVL3_A_HID");
}
