// The erase wrapper: an entity, a set, a selection asked for; the drawing aids off while it runs
// and as they were afterwards; one step to take back. The transformation of a new block's
// entities: the base point to the origin, the user axes onto the world axes.
#include "korvm/blocks/command_wrappers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/rx/host_output.h"
#include "korvm/base/command_bracket.h"
#include "korvm/input/selection_sets.h"
#include "tests/support/module_fixture.h"

namespace {

class Erase : public korvtest::ModuleComponentsTest {
 protected:
  static std::vector<int64_t> line(double y) {
    const double a[3] = {0, y, 0}, b[3] = {10, y, 0};
    KvRbChain l(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, 0));
    kds_name n = {0, 0};
    EXPECT_EQ(kvdbEntMakeX(l.get(), n), RTNORM);
    return {n[0], n[1]};
  }
  static bool erased(const std::vector<int64_t>& e) {
    KvDbObjectId id;
    return kvdbGetObjectId(id, e.data()) == Kv::eOk && id.isErased();
  }
  static resbuf value(int type, const int64_t* name) {
    resbuf v{};
    v.restype = static_cast<int16_t>(type);
    v.resval.name[0] = name[0];
    v.resval.name[1] = name[1];
    return v;
  }
  static void setVar(const char* name, const resbuf& v) { ASSERT_EQ(kvedSetVar(name, &v), RTNORM) << name; }
  static std::string var(const char* name) {
    resbuf rb{};
    kvedGetVar(name, &rb);
    return rb.restype == RTREAL ? std::to_string(rb.resval.real) : std::to_string(rb.resval.i16);
  }
  KvHostOutputCapture output;
};

TEST_F(Erase, EntitySetOrNothing) {
  std::vector<int64_t> a = line(0), b = line(10), c = line(20);
  resbuf v = value(RTENAME, a.data());
  EXPECT_EQ(mvl_erase(&v), 1);
  EXPECT_TRUE(erased(a));
  kds_name ss;
  ASSERT_EQ(kvedSSAdd(b.data(), nullptr, ss), RTNORM);
  ASSERT_EQ(kvedSSAdd(c.data(), ss, ss), RTNORM);
  v = value(RTPICKS, ss);
  EXPECT_EQ(mvl_erase(&v), 1);
  EXPECT_TRUE(erased(b) && erased(c));
  int32_t n = 0;
  EXPECT_EQ(kvedSSLength(ss, &n), RTNORM);  // the caller's set stays the caller's
  kvedSSFree(ss);

  const int64_t none[2] = {0, 0};
  v = value(RTENAME, none);
  EXPECT_EQ(mvl_erase(&v), 1);
  v.restype = RTSHORT;
  EXPECT_EQ(mvl_erase(&v), 0);
  EXPECT_EQ(*mvl_ss_registry_current(), nullptr);  // no set of its own stays recorded
}

TEST_F(Erase, SelectionAskedFor) {
  std::vector<int64_t> a = line(0);
  kvedInputQueueText("^C\n");
  EXPECT_EQ(mvl_erase(nullptr), 1);  // cancelled: nothing to erase
  EXPECT_FALSE(erased(a));
  kvedInputQueueText("ALL\n\n");
  EXPECT_EQ(mvl_erase(nullptr), 1);
  EXPECT_TRUE(erased(a));
}

TEST_F(Erase, DrawingAidsAsTheyWere) {
  std::vector<int64_t> a = line(0), b = line(10);
  resbuf s{};
  s.restype = RTSHORT;
  for (const auto& [name, value] : std::vector<std::pair<const char*, int>>{
           {"OSMODE", 35}, {"SNAPMODE", 1}, {"ORTHOMODE", 1}, {"PICKSTYLE", 2}, {"CMDECHO", 1}, {"OSNAPCOORD", 2}}) {
    s.resval.i16 = static_cast<int16_t>(value);
    setVar(name, s);
  }
  resbuf r{};
  r.restype = RTREAL;
  r.resval.real = 0.5;
  setVar("PLINEWID", r);
  // Outside any command's save level.
  resbuf v = value(RTENAME, a.data());
  ASSERT_EQ(mvl_erase(&v), 1);
  for (const auto& [name, value] : std::vector<std::pair<const char*, std::string>>{
           {"OSMODE", "35"}, {"SNAPMODE", "1"}, {"ORTHOMODE", "1"}, {"PICKSTYLE", "2"}, {"CMDECHO", "1"},
           {"OSNAPCOORD", "2"}, {"PLINEWID", std::to_string(0.5)}})
    EXPECT_EQ(var(name), value) << name;
  // Inside a command that switched them off they stay off.
  ASSERT_EQ(mvl_svcom(), 1);
  v = value(RTENAME, b.data());
  ASSERT_EQ(mvl_erase(&v), 1);
  EXPECT_EQ(var("OSMODE"), "0");
  EXPECT_EQ(var("PICKSTYLE"), "0");
  mvl_uncom();
}

TEST_F(Erase, OneStepToTakeBack) {
  std::vector<int64_t> a = line(0), b = line(10);
  kds_name ss;
  ASSERT_EQ(kvedSSAdd(a.data(), nullptr, ss), RTNORM);
  ASSERT_EQ(kvedSSAdd(b.data(), ss, ss), RTNORM);
  resbuf v = value(RTPICKS, ss);
  {
    // The erase runs in its caller's step (here an undo group of the caller's), with no group
    // of its own that would split it.
    MvlUndoGroup callers;
    ASSERT_EQ(mvl_erase(&v), 1);
  }
  kvedSSFree(ss);
  ASSERT_TRUE(erased(a) && erased(b));
  ASSERT_EQ(kvedCommand(RTSTR, "_.U", RTNONE), RTNORM);
  EXPECT_FALSE(erased(a));
  EXPECT_FALSE(erased(b));
}

// Base point and user axes: the base point lands at the origin, the user X and Y axes on the
// world's; a redefinition (no turn) only moves.
TEST(BlockTransform, BasePointAndUserAxes) {
  const double r = std::sqrt(0.5);
  struct Case {
    KvGePoint3d base;
    KvGeVector3d x, y;
    bool turn;
    KvGePoint3d point, expected;
  } cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true, {3, 4, 5}, {3, 4, 5}},
      {{10, 20, 0}, {1, 0, 0}, {0, 1, 0}, true, {11, 20, 0}, {1, 0, 0}},
      {{10, 20, 0}, {0, 1, 0}, {-1, 0, 0}, true, {10, 21, 0}, {1, 0, 0}},
      {{10, 20, 0}, {0, 1, 0}, {-1, 0, 0}, true, {9, 20, 0}, {0, 1, 0}},
      {{0, 0, 5}, {r, r, 0}, {-r, r, 0}, true, {1, 1, 5}, {std::sqrt(2.0), 0, 0}},
      {{1, 2, 3}, {1, 0, 0}, {0, 0, 1}, true, {1, 2, 4}, {0, 1, 0}},   // the UCS is the world XZ plane
      {{1, 2, 3}, {1, 0, 0}, {0, 0, 1}, true, {1, 1, 3}, {0, 0, 1}},
      {{10, 20, 0}, {0, 1, 0}, {-1, 0, 0}, false, {11, 20, 0}, {1, 0, 0}},  // redefinition: no turn
      {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, true, {1, 1, 0}, {1, 1, 0}},   // axes of any length
  };
  for (const Case& c : cases) {
    const KvGePoint3d got = mvl_block_transform(c.base, c.x, c.y, c.turn) * c.point;
    EXPECT_NEAR(got.x, c.expected.x, 1e-12) << c.point.x << "," << c.point.y << "," << c.point.z;
    EXPECT_NEAR(got.y, c.expected.y, 1e-12);
    EXPECT_NEAR(got.z, c.expected.z, 1e-12);
  }
}

}  // namespace
