// Single steps of the object selection and the entities under a point, as input toolkits use
// them; cursor samples in the queue.
#include <cmath>
#include <vector>

#include "input_fixture.h"

namespace {

class SelectionStep : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    double a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {0, 0, 0}, d[3] = {0, 10, 0};
    make(horizontal, RTDXF0, "LINE", 10, a, 11, b);
    make(vertical, RTDXF0, "LINE", 10, c, 11, d);
  }
  std::vector<int64_t> members(const kds_name ss) {
    std::vector<int64_t> out;
    int32_t n = 0;
    kvedSSLength(ss, &n);
    for (int32_t i = 0; i < n; ++i) {
      kds_name e;
      if (kvedSSName(ss, i, e) == RTNORM) out.push_back(e[0]);
    }
    return out;
  }
  int step(const KvEdAnswer& a, std::vector<int64_t>* got) {
    kds_name ss = {0, 0};
    int r = kvedSSSelectStep(a, nullptr, ss);
    if (r == RTNORM) {
      *got = members(ss);
      kvedSSFree(ss);
    }
    return r;
  }
  kds_name horizontal, vertical;
};

TEST_F(SelectionStep, AnswersBeginStepsOrAreNone) {
  std::vector<int64_t> got;
  KvEdAnswer pick;
  pick.kind = KvEdAnswer::Pick;
  pick.name[0] = horizontal[0];
  pick.name[1] = horizontal[1];
  EXPECT_EQ(step(pick, &got), RTNORM);
  EXPECT_EQ(got, std::vector<int64_t>{horizontal[0]});

  // A point in empty space opens a window to the queued corner.
  KvEdAnswer corner;
  corner.kind = KvEdAnswer::Point;
  corner.pt[0] = corner.pt[1] = -1;
  double opposite[3] = {11, 1, 0};
  kvedInputQueuePoint(opposite);
  EXPECT_EQ(step(corner, &got), RTNORM);
  EXPECT_EQ(got, std::vector<int64_t>{horizontal[0]});

  // A window around nothing selects nothing; a cancel at the corner cancels.
  double far[3] = {-5, -5, 0};
  kvedInputQueuePoint(far);
  EXPECT_EQ(step(corner, &got), RTERROR);
  kvedInputQueueCancel();
  EXPECT_EQ(step(corner, &got), RTCAN);

  KvEdAnswer text;
  text.kind = KvEdAnswer::Text;
  text.text = "nonsense";
  EXPECT_EQ(step(text, &got), RTREJ);
  KvEdAnswer enter;
  EXPECT_EQ(step(enter, &got), RTREJ);
  EXPECT_EQ(kvedInputQueuedCount(), 0);
}

TEST_F(SelectionStep, EverythingUnderAPointNearestFirst) {
  kds_name ss = {0, 0};
  double corner[3] = {0.01, 0, 0};
  ASSERT_EQ(kvedSSAtPoint(corner, nullptr, ss), RTNORM);
  EXPECT_EQ(members(ss), (std::vector<int64_t>{horizontal[0], vertical[0]}));
  kvedSSFree(ss);
  double empty[3] = {5, 5, 0};
  EXPECT_EQ(kvedSSAtPoint(empty, nullptr, ss), RTERROR);
  KvRbChain bad(kvutBuildList(-4, "<OR", 0));
  EXPECT_EQ(kvedSSAtPoint(corner, bad.get(), ss), RTERROR);
}

TEST_F(SelectionStep, CursorSamplesMoveTheCursorAndAnswerNothing) {
  double bad[3] = {NAN, 0, 0};
  EXPECT_EQ(kvedInputQueueMove(bad), RTERROR);
  double at[3] = {3, 4, 0};
  ASSERT_EQ(kvedInputQueueMove(at), RTNORM);
  ASSERT_EQ(kvedInputQueueInt(5), RTNORM);
  KvEdAnswer sample = kvedInputTake(true);
  EXPECT_EQ(sample.kind, KvEdAnswer::Move);
  double cursor[3];
  ASSERT_EQ(kvedGetCursor(cursor), RTNORM);
  EXPECT_EQ(cursor[1], 4);
  // Taken without samples, the next sample is passed over (the cursor still moves).
  kvedInputClearQueue();
  double next[3] = {7, 8, 0};
  kvedInputQueueMove(next);
  kvedInputQueueInt(6);
  KvEdAnswer answer = kvedInputTake(false);
  EXPECT_EQ(answer.kind, KvEdAnswer::Int);
  EXPECT_EQ(answer.ival, 6);
  ASSERT_EQ(kvedGetCursor(cursor), RTNORM);
  EXPECT_EQ(cursor[0], 7);
  // With only a sample queued, an input is cancelled.
  kvedInputQueueMove(at);
  int n = 0;
  EXPECT_EQ(kvedGetInt("N: ", &n), RTCAN);
}

}  // namespace
