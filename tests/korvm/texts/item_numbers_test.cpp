// The snap at an item number's start point: the aperture it works with and gives back, and the
// layer module's request it relies on; the record's template.
#include "korvm/texts/item_numbers.h"

#include <gtest/gtest.h>

#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/command_log.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/rx/kvrx.h"
#include "korvm/base/save_items.h"
#include "tests/support/module_fixture.h"

namespace {

// Runs the snap at an item number's start point against a drawing that holds one line on the x
// axis, with APERTURE set to 10 beforehand. Each test passes a point that the call may move in
// place, then checks the return value, the found flag, the point and the aperture. The layer
// module must be loaded first for the call to return 1.
class ItemNumbers : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    KvRbChain line(kvutBuildList(RTDXF0, "LINE", 10, kFrom, 11, kTo, RTNONE));
    ASSERT_EQ(kvdbEntMake(line.get()), RTNORM);
    ASSERT_TRUE(mvl_setvar_short("APERTURE", 10));
  }
  // EXPECT_TRUE is used because ASSERT_TRUE compiles only in functions returning void.
  static int16_t aperture() {
    int16_t value = 0;
    EXPECT_TRUE(mvl_getvar_short("APERTURE", &value));
    return value;
  }
  static constexpr double kFrom[3] = {0, 0, 0};
  static constexpr double kTo[3] = {10, 0, 0};
};

struct LayerModule {
  LayerModule() { loaded = kvrxDynamicLinker()->loadModule(KORV_TEST_LAYER_MODULE, true); }
  // Unloads only after a successful load, when the guard leaves the test's scope, even if an
  // ASSERT returns early.
  ~LayerModule() {
    if (loaded) kvrxDynamicLinker()->unloadModule(KORV_TEST_LAYER_MODULE, false);
  }
  bool loaded = false;
};

TEST(ItemNumberRecord, Template) {
  const mvl_zi_data* t = mvl_zi_data_template();
  EXPECT_EQ(t->size, static_cast<int32_t>(sizeof(mvl_zi_data)));
  EXPECT_STREQ(t->appl, "MVLHINW");
  EXPECT_EQ(t->headtype, 999);
  EXPECT_EQ(t->endtype, 999);
  EXPECT_EQ(t->zicir, -999);
  EXPECT_EQ(t->txthoe, -1);
  EXPECT_EQ(t->points, nullptr);
}

TEST_F(ItemNumbers, SnapsWithTheSmallApertureAndGivesItBack) {
  LayerModule layers;
  ASSERT_TRUE(layers.loaded);
  // Within 3 pixels of the line, and far from it.
  double near[3] = {4, 0.001, 0};
  // Starts at -1, which neither outcome yields, so a 0 or 1 afterwards was written by the call.
  int found = -1;
  EXPECT_EQ(mvl_zi_entity_bei_startpunkt(near, &found), 1);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(near[0], 4, 1e-9);
  EXPECT_NEAR(near[1], 0, 1e-9);
  EXPECT_EQ(aperture(), 10);
  double far[3] = {4, 500, 0};
  // Returning 1 does not mean a hit: 500 units off the line the call still returns 1, and found
  // drops from 1 to 0.
  EXPECT_EQ(mvl_zi_entity_bei_startpunkt(far, &found), 1);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(far[1], 500);
  EXPECT_EQ(aperture(), 10);
  // The layer request went to the layer module each time.
  int requests = 0, layerRequests = 0;
  // Each comparison adds 0 or 1, so the two calls above give 2 for each name.
  for (const KvCmdLogEntry& e : kvedCmdLog()) {
    requests += e.name == "MVL_LAYHTC";
    layerRequests += e.name == "MVL_LAYER";
  }
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(layerRequests, 2);
}

TEST_F(ItemNumbers, WithoutTheLayerModuleNothingIsSnapped) {
  double near[3] = {4, 0.001, 0};
  int found = -1;
  EXPECT_EQ(mvl_zi_entity_bei_startpunkt(near, &found), 0);
  EXPECT_EQ(found, 0);
  // Compared exactly, since a point that is not snapped must keep its 0.001 rather than move to 0.
  EXPECT_EQ(near[1], 0.001);
  EXPECT_EQ(aperture(), 10);
  EXPECT_EQ(mvl_zi_entity_bei_startpunkt(nullptr, &found), 0);
}

}  // namespace
