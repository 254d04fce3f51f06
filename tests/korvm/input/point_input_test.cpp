// Point input over the host's input functions: answers in the user system, the rubber band,
// defaults, refusals; and the reference point that mode 4 of mvl_point_per_line asks for.
#include "korvm/input/point_input.h"

#include <gtest/gtest.h>

#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/rx/host_output.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/matrix.h"

namespace {

class PointInput : public ::testing::Test {
 protected:
  void SetUp() override {
    kvedInputSetTerminal(0);
    ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
    // A user system away from the world: origin (100, 0), turned by 90 degrees.
    ASSERT_EQ(kvdbWorkingDatabase()->setUcs({100, 0, 0}, {0, 1, 0}, {-1, 0, 0}), Kv::eOk);
  }
  void TearDown() override {
    kvedInputClearQueue();
    kvDocManagerPtr()->closeAll();
    delete mvl_disp_get();
  }
  const std::vector<KvEdRubberBand>& bands() { return kvedGraphicsLog().rubberBands; }
  KvHostOutputCapture output;
};

}  // namespace

TEST_F(PointInput, AnswersInTheUserSystemWithTheRubberBandRecorded) {
  const double base[3] = {1, 2, 0}, answer[3] = {4, 5, 0};
  resbuf from{};
  from.restype = RTPOINT;
  from.resval.point[0] = base[0];
  from.resval.point[1] = base[1];
  MvlGetPointDesc desc;
  desc.prompt = "\nPoint: ";
  desc.dragMode = "rubber";
  desc.dragArgs = &from;
  double* last = nullptr;
  desc.lastPointRef = &last;
  ASSERT_EQ(mvl_initget(33, nullptr), 1);
  kvedInputQueuePoint(answer);
  ASSERT_EQ(mvl_getpoint(&desc), RT3DPOINT);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(desc.resultPoint[i], answer[i]);
  EXPECT_EQ(last, desc.resultPoint);
  ASSERT_EQ(bands().size(), 1u);
  EXPECT_EQ(bands()[0].base[1], 2);
  EXPECT_TRUE(bands()[0].dashed);
  EXPECT_NE(output.text().find("Point: "), std::string::npos);

  // Enter: the point lastPointRef reaches, else the default.
  kvedInputQueueEnter();
  const double kept[3] = {7, 7, 7};
  double keptCopy[3] = {kept[0], kept[1], kept[2]};
  double* ref = keptCopy;
  desc.lastPointRef = &ref;
  ASSERT_EQ(mvl_getpoint(&desc), RTNONE);
  EXPECT_EQ(desc.resultPoint[0], 7);
  MvlGetPointDesc plain;
  plain.defaultPoint[0] = 3;
  kvedInputQueueEnter();
  ASSERT_EQ(mvl_getpoint(&plain), RTNONE);
  EXPECT_EQ(plain.resultPoint[0], 3);
  // Option 1 refuses Enter and asks again.
  ASSERT_EQ(mvl_initget(1, nullptr), 1);
  kvedInputQueueEnter();
  kvedInputQueuePoint(answer);
  EXPECT_EQ(mvl_getpoint(&plain), RT3DPOINT);
  kvedInputQueueCancel();
  EXPECT_EQ(mvl_getpoint(&plain), RTCAN);
}

TEST_F(PointInput, RefusedDescriptors) {
  resbuf notAPoint{};
  notAPoint.restype = RTSTR;
  notAPoint.resval.str = const_cast<char*>("x");
  const struct {
    const char* what;
    const char* mode;
    resbuf* args;
    int32_t snapModes;
  } cases[] = {
      {"rubber without a point", "rubber", &notAPoint, 32768},
      {"rubber without arguments", "rubber", nullptr, 32768},
      {"a drag mode of the drag functions", "mvl_drag_move", nullptr, 32768},
      {"snap modes out of range", nullptr, nullptr, 40000},
  };
  for (const auto& c : cases) {
    MvlGetPointDesc desc;
    desc.dragMode = c.mode;
    desc.dragArgs = c.args;
    desc.snapModes = c.snapModes;
    EXPECT_EQ(mvl_getpoint(&desc), 0) << c.what;
  }
  EXPECT_EQ(mvl_getpoint(nullptr), 0);
  EXPECT_EQ(mvl_initget(0, "A _B C"), 0);  // a global part of another count
}

TEST_F(PointInput, PerpendicularPointsAskForTheSideInTheUserSystem) {
  // The line along the world's x axis; the reference is picked below it (world y < 0). In the
  // user system the world point (5, -3) is (-3, 95).
  const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
  double p[3] = {3, 4, 0};
  const double onLine[3] = {0, 90, 0};  // world (10, 0): on the line, asked again
  const double below[3] = {-3, 95, 0};
  kvedInputQueuePoint(onLine);
  kvedInputQueuePoint(below);
  double points[2][3];
  int16_t count = -1;
  ASSERT_EQ(mvl_point_per_line(a, b, p, nullptr, 4, 2.0, points, &count), 1);
  ASSERT_EQ(count, 1);
  EXPECT_NEAR(points[0][0], 3, 1e-12);
  EXPECT_NEAR(points[0][1], -2, 1e-12);
  EXPECT_NEAR(p[1], 0, 1e-12);  // P replaced by its foot
  // The rubber band starts at the foot, in the user system: world (3, 0) is (0, 97).
  ASSERT_EQ(bands().size(), 2u);
  EXPECT_NEAR(bands()[0].base[0], 0, 1e-12);
  EXPECT_NEAR(bands()[0].base[1], 97, 1e-12);
  EXPECT_TRUE(bands()[0].dashed);
  EXPECT_NE(output.text().find("Side of the line"), std::string::npos);
  // A cancel ends it; a reference given on the line counts as none and is asked for too.
  kvedInputQueueCancel();
  double q[3] = {3, 4, 0};
  EXPECT_EQ(mvl_point_per_line(a, b, q, b, 4, 2.0, points, &count), 0);
  EXPECT_EQ(bands().size(), 3u);
}
