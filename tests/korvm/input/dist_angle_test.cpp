// Distance and angle input from C callers: the out fields of the request, the stored points and
// typed angles whose turns are counted from the number and its unit letter.
#include "korvm/input/prompts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_output.h"
#include "tests/support/module_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class DistAngle : public korvtest::ModuleComponentsTest {
 protected:
  static void setReal(const char* name, double v) {
    resbuf rb{};
    rb.restype = RTREAL;
    rb.resval.real = v;
    ASSERT_EQ(kvedSetVar(name, &rb), RTNORM) << name;
  }
  KvHostOutputCapture output;
};

TEST_F(DistAngle, PickedSecondPointAndStoredPoints) {
  double result = -1;
  MvlDistAngleDesc desc;
  desc.result = &result;
  desc.kind = MVL_DA_ANGLE;
  const double base[3] = {0, 0, 0}, second[3] = {0, 5, 0};
  kvedInputQueuePoint(base);
  kvedInputQueuePoint(second);
  ASSERT_EQ(mvl_getdistangle(&desc), 1);
  EXPECT_NEAR(result, kPi / 2, 1e-12);
  EXPECT_EQ(desc.secondPicked, 1);
  EXPECT_EQ(desc.negativeTyped, 0);
  double p[3], q[3];
  ASSERT_EQ(mvl_getdistangle_pts(p, q), 1);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(q[1], 5);

  // A typed value clears the stored points and is not a picked one.
  kvedInputQueueString("-30");
  desc.kind = MVL_DA_ORIENTATION;
  ASSERT_EQ(mvl_getdistangle(&desc), 1);
  EXPECT_NEAR(result, 11 * kPi / 6, 1e-12);
  EXPECT_EQ(desc.negativeTyped, 1);
  EXPECT_EQ(desc.secondPicked, 0);
  ASSERT_EQ(mvl_getdistangle_pts(p, q), 1);
  EXPECT_EQ(p[0], -1);
  EXPECT_EQ(q[2], -1);
}

// A typed angle is measured from ANGBASE (the conversion gives its direction, ANGBASE added):
// without the bringing into one turn the result is the angle typed, its full turns counted on the
// direction from ANGBASE.
TEST_F(DistAngle, TurnsOfTypedAnglesByUnit) {
  setReal("ANGBASE", kPi / 2);  // 100 grads, 90 degrees
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      // 350 grads + 100 = 450: the direction 50 grads, one turn taken off and given back.
      {"350g", 350 * kPi / 200},
      // 10 degrees + 90: no turn.
      {"10", 10 * kPi / 180},
      // -100 degrees + 90 = -10: one turn added.
      {"-100", -100 * kPi / 180},
      // 7 radians + pi/2: one turn taken off.
      {"7r", 7.0},
  };
  for (const auto& c : cases) {
    double result = 0;
    MvlDistAngleDesc desc;
    desc.result = &result;
    desc.kind = MVL_DA_ANGLE;
    desc.withinTwoPi = 0;
    kvedInputQueueString(c.text);
    ASSERT_EQ(mvl_getdistangle(&desc), 1) << c.text;
    EXPECT_NEAR(result, c.expected, 1e-9) << c.text;
  }
}

TEST_F(DistAngle, LongTypedTextIsReadSafely) {
  // A number followed by a long run of letters: not an angle, refused, and nothing overruns.
  std::string text = "45" + std::string(2000, 'x');
  double result = 0;
  MvlDistAngleDesc desc;
  desc.result = &result;
  desc.kind = MVL_DA_ANGLE;
  desc.withinTwoPi = 0;
  desc.options = 128;
  kvedInputQueueString(text.c_str());
  EXPECT_EQ(mvl_getdistangle(&desc), RTSTR);
  EXPECT_EQ(mvl_getdistangle(nullptr), 0);
  desc.result = nullptr;
  EXPECT_EQ(mvl_getdistangle(&desc), 0);
}

}  // namespace
