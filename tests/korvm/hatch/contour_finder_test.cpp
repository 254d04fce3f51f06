// The contour finder class: its defaults and settings, the layer filter it builds, searches in
// neutral-entity and host-entity mode over neutral entities, host curves and ids of a small
// drawing, the cached result (the engine runs once until an input changes), copies, and what
// is left in the drawing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvm/hatch/hatch_services.h"
#include "korvm/hatch/contour_finder.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_db_curves.h"
#include "mavren/mvl_heap.h"
#include "tests/support/module_fixture.h"
#include "tests/support/sibling_modules.h"

namespace {

// The protected filter made visible.
class Finder : public KvNvContourFinder {
 public:
  using KvNvContourFinder::KvNvContourFinder;
  // The text from getLayer is a heap block that the caller must hand back to mvl_free. A finder
  // without layers gives a null pointer, shown here as "(null)" so that it can be told from an
  // empty text.
  std::string filter() const {
    char* text = getLayer();
    std::string out = text ? text : "(null)";
    mvl_free(text);
    return out;
  }
};

// The lines come from new and the array holds plain pointers, so the caller must delete them or
// hand them to a finder that takes them over. The modulo closes the ring: for i = 3 the line runs
// from p[3] back to p[0].
MvArray<MvDbEntity*> neutralSquare(double x, double side) {
  MvArray<MvDbEntity*> out;
  const MvPoint p[4] = {{x, 0}, {x + side, 0}, {x + side, side}, {x, side}};
  for (int i = 0; i < 4; ++i) out.append(new MvDbLine(p[i], p[(i + 1) % 4]));
  return out;
}

using korvtest::entitiesInDrawing;

class ContourFinder : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    modules.load("MVLLAY15", KORV_TEST_LAYER_MODULE);
  }
  // A square of lines in the drawing, their ids.
  KvArray<KvDbObjectId> drawnSquare(double x, double side) {
    KvArray<KvDbObjectId> ids;
    const double p[4][3] = {{x, 0, 0}, {x + side, 0, 0}, {x + side, side, 0}, {x, side, 0}};
    for (int i = 0; i < 4; ++i) {
      kds_name name = {0, 0};
      make(kvutBuildList(RTDXF0, "LINE", 10, p[i], 11, p[(i + 1) % 4], 0), name);
      ids.append(MvCast::from(name));
    }
    return ids;
  }
  // Being a member, it is destroyed with the fixture object, which the test framework does after
  // TearDown.
  korvtest::SiblingModules modules;
};

TEST_F(ContourFinder, DefaultsSettingsAndTheLayerFilter) {
  Finder f;
  EXPECT_EQ(f.filter(), "CON1,CON2,NONE");
  EXPECT_EQ(f.getCountNum(), -1);
  EXPECT_FALSE(f.hasContour());
  EXPECT_EQ(f.setControl(0x100), 0x100u);
  // The answer is the gap before the call, hence 0.0 here and 0.5 at the next setGap. Since
  // setControl gets 0x100 each time, the extra bit 0x8 in 0x108 can come only from the gap.
  EXPECT_EQ(f.setGap(0.5), 0.0);
  EXPECT_EQ(f.setControl(0x100), 0x108u) << "a gap counts as a factor of the text height";
  EXPECT_EQ(f.setGap(0.0), 0.5);
  EXPECT_EQ(f.setControl(0x100), 0x100u) << "a zero gap leaves the flags alone";
  // The answer is the state before the call: false here, and true after setPickPoint although the
  // argument is false again.
  EXPECT_FALSE(f.enablePickPoint(false));
  f.setPickPoint(1, 2, 3);
  EXPECT_TRUE(f.enablePickPoint(false)) << "setting a point enables it";
  const MvPoint previous = f.setPickPoint(MvPoint(4, 5, 6));
  EXPECT_EQ(previous, MvPoint(1, 2, 3));

  // NONE always ends the filter, and just once, wherever and however often it was given; an empty
  // name between two commas is kept.
  const struct {
    const char* layers;
    const char* filter;
  } cases[] = {{"CON1,NONE,CON2", "CON1,CON2,NONE"}, {"NONE", "NONE"}, {"A", "A,NONE"}, {"A,,B", "A,,B,NONE"},
               {"NONE,NONE", "NONE"}};
  for (const auto& k : cases) {
    Finder g(k.layers);
    EXPECT_EQ(g.filter(), k.filter) << k.layers;
  }
  // Built with false, the finder starts without the default names, and getLayer then answers null
  // instead of a bare NONE.
  Finder empty(false);
  EXPECT_EQ(empty.filter(), "(null)");
  EXPECT_FALSE(empty.addLayer(""));
  // Duplicates are stored as given, and removeLayer takes out the first match only: X,Y,X becomes
  // Y,X.
  EXPECT_TRUE(empty.addLayer("X,Y,X"));
  EXPECT_TRUE(empty.removeLayer("X"));
  EXPECT_EQ(empty.filter(), "Y,X,NONE");
  MvArray<MvString> list;
  list.append("P");
  list.append("NONE");
  Finder fromList(list);
  EXPECT_EQ(fromList.filter(), "P,NONE");
}

TEST_F(ContourFinder, NeutralModeSearchesOnceUntilAnInputChanges) {
  const int drawing = entitiesInDrawing();
  Finder f("0");
  MvArray<MvDbEntity*> square = neutralSquare(0, 10);
  // Keeps the four pointers for the removeEntity check below, since the finder becomes the owner
  // of the lines.
  const MvArray<MvDbEntity*> given = square;
  ASSERT_TRUE(f.addEntity(square, false));  // taken over
  // The counter is static and so shared by all finders; only differences from this start value
  // mean anything.
  const long runs = KvNvContourFinder::engineRuns();
  ASSERT_EQ(f.searchContour(true), 1);
  EXPECT_EQ(f.searchContour(true), 1);
  EXPECT_EQ(KvNvContourFinder::engineRuns(), runs + 1) << "the second search answers the kept result";
  EXPECT_NE(f.getContType(0), KvNvContourFinder::kNone);
  EXPECT_EQ(f.getContType(7), KvNvContourFinder::kNone);
  KvNvContourFinder::HostContour host;
  EXPECT_EQ(f.getContour(0, host), KvNvContourFinder::kNone) << "no host contours after a neutral search";
  EXPECT_TRUE(host.empty());

  MvArray<MvDbEntity*> out;
  out.append(new MvDbLine(MvPoint(0, 0), MvPoint(1, 1)));  // deleted by the call
  // The answer counts contours, not entities: one contour may fill the array with several
  // entities, and the caller must delete them.
  EXPECT_EQ(f.getAllContour(out), 1);
  ASSERT_FALSE(out.empty());
  for (const MvDbEntity* e : out) EXPECT_STREQ(e->layer().c_str(), "CON1");
  for (MvDbEntity* e : out) delete e;
  EXPECT_EQ(entitiesInDrawing(), drawing) << "the run's entities left the drawing again";

  // Every input change drops the result; the next query searches again.
  f.addLayer("CON3");
  // getCountNum only reports and starts no search, so it shows -1 after the change. The
  // getContType call that follows does search, which accounts for the second engine run.
  EXPECT_EQ(f.getCountNum(), -1);
  EXPECT_EQ(f.getContType(0) != KvNvContourFinder::kNone, true);
  EXPECT_EQ(KvNvContourFinder::engineRuns(), runs + 2);
  // The engine worked on copies: the finder's own entities are still the ones given.
  EXPECT_TRUE(f.removeEntity(*given[0]));
  // It has the end points of given[0] but another address, and removeEntity goes by the address.
  const MvDbLine stranger(MvPoint(0, 0), MvPoint(10, 0));
  EXPECT_FALSE(f.removeEntity(stranger)) << "only the very entity kept";
  f.removeEntities();
  ASSERT_TRUE(f.addEntity(stranger, true));
  EXPECT_EQ(f.searchContour(true), -1) << "a line closes nothing";
  EXPECT_EQ(f.searchContour(true), -1);
  // Two runs came before; each of the two fruitless searches adds one, because -1 is not kept as a
  // result.
  EXPECT_EQ(KvNvContourFinder::engineRuns(), runs + 4) << "without a result each search runs";
}

TEST_F(ContourFinder, HostModeWithIdsAndHostCurves) {
  KvArray<KvDbObjectId> ids = drawnSquare(0, 10);
  // Counted after the square is drawn, so its four lines are part of the number that must be the
  // same after the search.
  const int drawing = entitiesInDrawing();
  Finder f(ids, true);
  EXPECT_EQ(f.filter(), "CON1,CON2,NONE");
  f.setLayer("0");
  ASSERT_EQ(f.searchContour(false), 1);
  KvNvContourFinder::HostContour contour;
  const KvNvContourFinder::ContFlag kind = f.getContour(0, contour);
  EXPECT_TRUE(kind == KvNvContourFinder::kEnclosing || kind == KvNvContourFinder::kIsland);
  ASSERT_FALSE(contour.empty());
  for (const auto& e : contour) {
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->objectId().isNull()) << "results live outside the drawing";
  }
  // An index past the last contour also empties the array passed in, so nothing of the earlier
  // answer stays behind.
  EXPECT_EQ(f.getContour(1, contour), KvNvContourFinder::kNone);
  EXPECT_TRUE(contour.empty());
  EXPECT_EQ(entitiesInDrawing(), drawing);

  // Copies share the host results and clone the neutral ones.
  f.getContour(0, contour);
  // The local array holds a share itself, so the count is compared only by its growth: one more
  // for the copy, another for the assigned finder, and back again once both are gone.
  const long shared = contour.front().use_count();
  {
    Finder copy(f);
    EXPECT_EQ(copy.getCountNum(), 1);
    EXPECT_EQ(contour.front().use_count(), shared + 1);
    Finder assigned(false);
    assigned = copy;
    EXPECT_EQ(contour.front().use_count(), shared + 2);
  }
  EXPECT_EQ(contour.front().use_count(), shared);

  // The same square as host curves outside the drawing: one neutral entity each.
  std::vector<std::unique_ptr<KvDbCurve>> curves;
  // The list only borrows the curves; the vector of unique pointers stays their owner.
  KvArray<KvDbCurve*> list;
  const KvGePoint3d p[4] = {{20, 0, 0}, {30, 0, 0}, {30, 10, 0}, {20, 10, 0}};
  for (int i = 0; i < 4; ++i) {
    curves.emplace_back(new KvDbLine(p[i], p[(i + 1) % 4]));
    list.append(curves.back().get());
  }
  Finder g(false);
  g.setLayer("0");
  ASSERT_TRUE(g.addEntity(list));
  ASSERT_EQ(g.searchContour(true), 1);
  // Copied after the search, so the copy brings its own result. Each array is deleted below, which
  // would free the same entities twice if the copies shared them.
  Finder neutralCopy(g);
  MvArray<MvDbEntity*> a, b;
  EXPECT_EQ(g.getAllContour(a), 1);
  EXPECT_EQ(neutralCopy.getAllContour(b), 1);
  ASSERT_EQ(a.size(), b.size());
  for (MvDbEntity* e : a) delete e;
  for (MvDbEntity* e : b) delete e;
}

}  // namespace
