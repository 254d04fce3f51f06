// The product's copy: the base point and the second points asked or given, Enter at the second
// point copying by the base point, multiple copies until Enter, a displacement alone, and a
// cancel.
#include "korvm/blocks/copy_wrapper.h"

#include <gtest/gtest.h>

#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/rx/host_output.h"
#include "korvm/base/command_bracket.h"
#include "korvm/input/selection_sets.h"
#include "tests/support/module_fixture.h"

namespace {

class Copy : public korvtest::ModuleComponentsTest {
 protected:
  // The copy runs inside the caller's command level, as the power commands and the script
  // functions run it: its own level's end then leaves the caller's sets alone.
  void SetUp() override {
    korvtest::ModuleComponentsTest::SetUp();
    ASSERT_EQ(mvl_saveex(0, nullptr), 1);
    const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    KvRbChain l(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, 0));
    kds_name n = {0, 0};
    ASSERT_EQ(kvdbEntMakeX(l.get(), n), RTNORM);
    ASSERT_EQ(mvl_ssadd(set, n, RTENAME), 1);
  }
  void TearDown() override {
    mvl_unsave(0);
    korvtest::ModuleComponentsTest::TearDown();
  }
  // The start points of the lines of the drawing, in order.
  static std::vector<std::vector<double>> starts() {
    std::vector<std::vector<double>> out;
    kds_name n;
    for (int st = kvdbEntNext(nullptr, n); st == RTNORM; st = kvdbEntNext(n, n)) {
      KvRbChain l(kvdbEntGet(n));
      for (const resbuf* r = l.get(); r; r = r->next)
        if (r->restype == 10) out.push_back({r->resval.point[0], r->resval.point[1]});
    }
    return out;
  }
  static void answer(resbuf* chain) {
    KvRbChain c(chain);
    ASSERT_EQ(kvedInputQueue(c.get()), RTNORM);
  }
  kds_name set = {0, 0};
  KvHostOutputCapture output;
};

const double kBase[3] = {1, 1, 0}, kTo[3] = {1, 4, 0}, kTo2[3] = {3, 1, 0};

}  // namespace

TEST_F(Copy, EnterAtTheSecondPointCopiesByTheBasePoint) {
  MvlCopyRequest r;
  r.set[0] = set[0];
  r.set[1] = set[1];
  r.multiple = 0;
  answer(kvutBuildList(RT3DPOINT, kBase, RTSTR, "", 0));
  EXPECT_EQ(mvl_copy(&r), RTNORM);
  KvRbChain madeR(r.newEntities);  // the copies made, the caller's
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(starts(), (std::vector<std::vector<double>>{{0, 0}, {1, 1}}));
}

TEST_F(Copy, MultipleCopiesUntilEnter) {
  MvlCopyRequest r;
  r.set[0] = set[0];
  r.set[1] = set[1];
  answer(kvutBuildList(RTSTR, "M", RT3DPOINT, kBase, RT3DPOINT, kTo, RT3DPOINT, kTo2, RTSTR, "", 0));
  EXPECT_EQ(mvl_copy(&r), RTNORM);
  KvRbChain madeR(r.newEntities);  // the copies made, the caller's
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(starts(), (std::vector<std::vector<double>>{{0, 0}, {0, 3}, {2, 0}}));
}

TEST_F(Copy, GivenPointsAndDisplacement) {
  MvlCopyRequest r;
  r.set[0] = set[0];
  r.set[1] = set[1];
  r.basePoint = kBase;
  KvRbChain destinations(kvutBuildList(RT3DPOINT, kTo, RT3DPOINT, kTo2, 0));
  r.destinations = destinations.get();
  KvRbChain noted;
  r.points = noted.inout();
  EXPECT_EQ(mvl_copy(&r), RTNORM);
  KvRbChain madeR(r.newEntities);  // the copies made, the caller's
  EXPECT_EQ(r.count, 2);
  ASSERT_TRUE(noted && noted->next);
  EXPECT_EQ(noted->resval.point[0], 3.0);  // the last destination first
  noted.reset();
  MvlCopyRequest d;
  d.set[0] = set[0];
  d.set[1] = set[1];
  const double by[3] = {0, -2, 0};
  d.displacement = by;
  EXPECT_EQ(mvl_copy(&d), RTNORM);
  KvRbChain madeD(d.newEntities);
  EXPECT_EQ(d.count, 1);
  EXPECT_EQ(starts().back(), (std::vector<double>{0, -2}));
}

TEST_F(Copy, ACancelCopiesNothing) {
  MvlCopyRequest r;
  r.set[0] = set[0];
  r.set[1] = set[1];
  answer(kvutBuildList(RTSTR, "^C", 0));
  EXPECT_EQ(mvl_copy(&r), -5002);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_EQ(mvl_copy(nullptr), RTERROR);
}

// The copy answers the entities the host's COPY and the handle repair made: here the one copy.
TEST_F(Copy, AnswersTheCopiesMade) {
  MvlCopyRequest r;
  r.set[0] = set[0];
  r.set[1] = set[1];
  r.basePoint = kBase;
  KvRbChain destinations(kvutBuildList(RT3DPOINT, kTo, 0));
  r.destinations = destinations.get();
  EXPECT_EQ(mvl_copy(&r), RTNORM);
  KvRbChain made(r.newEntities);
  ASSERT_NE(made.get(), nullptr);
  EXPECT_EQ(made->restype, RTENAME);
  EXPECT_EQ(made->next, nullptr);
  kds_name last = {0, 0};
  ASSERT_EQ(kvdbEntLast(last), RTNORM);
  EXPECT_EQ(made->resval.name[0], last[0]);
}

// A COPY that the host does not carry out (here its set no longer exists) is no copy: nothing
// counted, and the copy answers its failure.
TEST_F(Copy, AFailedCopyIsNotCounted) {
  kds_name gone = {0, 0};
  ASSERT_EQ(mvl_ssadd(gone, set, 1), 1);
  ASSERT_EQ(mvl_ssfree(gone), RTNORM);
  MvlCopyRequest r;
  r.set[0] = gone[0];
  r.set[1] = gone[1];
  const double by[3] = {0, -2, 0};
  r.displacement = by;
  EXPECT_EQ(mvl_copy(&r), RTERROR);
  KvRbChain made(r.newEntities);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(starts().size(), 1u);
}
