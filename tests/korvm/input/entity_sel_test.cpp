// Entity selection from C callers: the output fields of the request, and lines, rays and
// construction lines picked as geometry in the user system.
#include "korvm/input/prompts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/rx/host_output.h"
#include "korvm/base/rb_list.h"
#include "mavren/mvl_heap.h"
#include "tests/support/module_fixture.h"

namespace {

class EntitySel : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {20, 0, 0}, up[3] = {0, 1, 0};
    make(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, 0), line);
    make(kvutBuildList(RTDXF0, "RAY", 10, c, 11, up, 0), ray);
    const double centre[3] = {0, 20, 0};
    make(kvutBuildList(RTDXF0, "CIRCLE", 10, centre, 40, 2.0, 0), circle);
  }
  static void make(resbuf* list, kds_name out) {
    KvRbChain owned(list);
    ASSERT_EQ(kvdbEntMakeX(owned.get(), out), RTNORM);
  }
  kds_name line = {0, 0}, ray = {0, 0}, circle = {0, 0};
  KvHostOutputCapture output;
};

TEST_F(EntitySel, OutputsOfARequest) {
  const double at[3] = {5, 0, 0};
  kvedInputQueuePick(line, at);
  MvlSelRequest r;
  ASSERT_EQ(mvl_sel(&r), 1);
  KvRbChain entityList(r.entityList);  // the caller's to release
  EXPECT_EQ(r.picked[0], line[0]);
  EXPECT_EQ(r.point[0], 5);
  ASSERT_NE(r.entityList, nullptr);
  EXPECT_STREQ(mvl_entassoc(0, r.entityList)->resval.str, "LINE");
  EXPECT_EQ(r.containers, nullptr);

  // A keyword comes back as a heap text; the list fields are cleared, not reused.
  MvlSelRequest k;
  k.istr = "Next _Next";
  k.mode = 'q';  // any other letter is mode 'x'
  kvedInputQueueString("Next");
  EXPECT_EQ(mvl_sel(&k), RTKWORD);
  EXPECT_EQ(k.mode, 'x');
  ASSERT_NE(k.inputText, nullptr);
  EXPECT_STREQ(k.inputText, "Next");
  mvl_free(k.inputText);
  EXPECT_EQ(k.entityList, nullptr);
  EXPECT_EQ(mvl_sel(nullptr), 0);
}

TEST_F(EntitySel, GeometryOfLinesAndRays) {
  // The user system is moved by (100, 0): the answers are in it.
  ASSERT_EQ(kvdbWorkingDatabase()->setUcs({100, 0, 0}, {1, 0, 0}, {0, 1, 0}), Kv::eOk);
  const char* kinds[] = {"LINE", "RAY", nullptr};
  MvlSelGeRequest g;
  g.kinds = kinds;
  const double onCircle[3] = {-98, 20, 0}, onLine[3] = {-95, 0, 0}, onRay[3] = {-80, 5, 0};
  kvedInputQueuePick(circle, onCircle);  // not a kind asked for: asked again
  kvedInputQueuePick(line, onLine);
  ASSERT_EQ(mvl_sel_KvGeEntity(&g), 1);
  KvRbChain result(g.result);
  ASSERT_TRUE(result);
  EXPECT_STREQ(result->resval.str, "LINE");
  EXPECT_EQ(mvl_entassoc(10, result.get())->resval.point[0], -100);
  EXPECT_EQ(mvl_entassoc(11, result.get())->resval.point[0], -90);
  EXPECT_NE(output.text().find("not one of the objects asked for"), std::string::npos);

  kvedInputQueuePick(ray, onRay);
  ASSERT_EQ(mvl_sel_KvGeEntity(&g), 1);
  result.reset(g.result);
  EXPECT_STREQ(result->resval.str, "RAY");
  EXPECT_EQ(mvl_entassoc(10, result.get())->resval.point[0], -80);
  EXPECT_EQ(mvl_entassoc(11, result.get())->resval.point[1], 1);  // a direction: not moved

  kvedInputQueueEnter();
  EXPECT_EQ(mvl_sel_KvGeEntity(&g), RTNONE);
  kvedInputQueueCancel();
  EXPECT_EQ(mvl_sel_KvGeEntity(&g), RTCAN);
}

}  // namespace
