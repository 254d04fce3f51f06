// Conversions between the UCS, the world and entity coordinate systems: the arbitrary-axis rule
// at its 1/64 boundary, and the UCS's axis, displacements, angles and points in turned systems.
#include "korvm/blocks/ecs_conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ge/kvge.h"
#include "tests/support/module_fixture.h"

namespace {

using korvtest::ModuleComponentsTest;

struct V {
  double x, y, z;
};

void expectNear(const double* got, V want, const char* what) {
  EXPECT_NEAR(got[0], want.x, 1e-12) << what;
  EXPECT_NEAR(got[1], want.y, 1e-12) << what;
  EXPECT_NEAR(got[2], want.z, 1e-12) << what;
}

// A UCS at the origin with the given X and Y axes.
void setUcs(V origin, V x, V y) {
  KvGeVector3d xv(x.x, x.y, x.z), yv(y.x, y.y, y.z);
  ASSERT_EQ(kvedSetCurrentUCS(KvGeMatrix3d().setCoordSystem({origin.x, origin.y, origin.z}, xv, yv, xv.crossProduct(yv))),
            Kv::eOk);
}

TEST(ArbitraryAxis, TheWorldYAxisBelowOneSixtyFourth) {
  struct Case {
    V normal;
    V x, y;
  } cases[] = {
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{0, 0, 5}, {1, 0, 0}, {0, 1, 0}},  // not a unit normal
      {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      // X and Y components of the unit normal below 1/64: world Y cross N; else world Z cross N.
      {{0, 0.01, 1}, {1, 0, 0}, {0, 1 / std::hypot(1.0, 0.01), -0.01 / std::hypot(1.0, 0.01)}},
      {{0, 0.0156, 1}, {1, 0, 0}, {0, 1 / std::hypot(1.0, 0.0156), -0.0156 / std::hypot(1.0, 0.0156)}},
      {{0, 0.0157, 1}, {-1, 0, 0}, {0, -1 / std::hypot(1.0, 0.0157), 0.0157 / std::hypot(1.0, 0.0157)}},
      {{-0.0157, 0, 1}, {0, -1, 0}, {1 / std::hypot(1.0, 0.0157), 0, 0.0157 / std::hypot(1.0, 0.0157)}},
  };
  for (const Case& c : cases) {
    const double n[3] = {c.normal.x, c.normal.y, c.normal.z};
    double x[3], y[3];
    ASSERT_EQ(mvl_arbaxis(y, x, n), 1);
    expectNear(x, c.x, "x");
    expectNear(y, c.y, "y");
  }
  const double tiny[3] = {1e-11, -1e-11, 0};
  double x[3] = {7, 7, 7}, y[3] = {7, 7, 7};
  EXPECT_EQ(mvl_arbaxis(y, x, tiny), 0);
  expectNear(x, {7, 7, 7}, "untouched");
}

class UcsConversions : public ModuleComponentsTest {};

TEST_F(UcsConversions, AxisDisplacementAngleAndPointInTurnedSystems) {
  const double pi = std::numbers::pi;
  struct Case {
    const char* name;
    V origin, x, y;
    V zAxis;            // mvl_v210_ucs
    V worldX;           // the world X axis as a UCS displacement
    double angleOfZero; // the UCS angle 0 in the system of the world Z normal
    V point;            // the UCS point (1, 2, 3) in the system of the UCS's Z axis
  } cases[] = {
      {"world", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, 0, {1, 2, 3}},
      {"turned", {5, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}, pi / 2, {3, 1, 3}},
      // A front view: Z (0, -1, 0), whose system has X (1, 0, 0) and Y (0, 0, 1).
      {"front", {5, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, 0, {6, 2, 3}},
  };
  for (const Case& c : cases) {
    setUcs(c.origin, c.x, c.y);
    double z[3];
    ASSERT_EQ(mvl_v210_ucs(z), 1) << c.name;
    expectNear(z, c.zAxis, c.name);
    const double worldX[3] = {1, 0, 0};
    double d[3];
    ASSERT_EQ(mvl_wcs2ucs_vec(d, worldX), 1) << c.name;
    expectNear(d, c.worldX, c.name);
    const double up[3] = {0, 0, 1};
    double a = -1;
    ASSERT_EQ(mvl_angle_ucs2ecs(up, 0, &a), 1) << c.name;
    EXPECT_NEAR(a, c.angleOfZero, 1e-12) << c.name;
    const double p[3] = {1, 2, 3};
    double e[3];
    ASSERT_EQ(mvl_trans_ucs_ecs(p, e), 1) << c.name;
    expectNear(e, c.point, c.name);
  }
}

TEST_F(UcsConversions, AnglesStayWithinOneTurn) {
  const double pi = std::numbers::pi;
  const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1}, none[3] = {0, 0, 0};
  struct Case {
    const double* normal;
    double angle, expected;
  } cases[] = {
      {up, 0.5, 0.5},
      {down, 0, pi},             // -pi brought into the turn
      {down, 1.5 * pi, 0.5 * pi},
      {up, 2 * pi, 0},           // a whole turn is 0
  };
  for (const Case& c : cases) {
    double a = -1;
    ASSERT_EQ(mvl_angle_ucs2ecs(c.normal, c.angle, &a), 1) << c.angle;
    EXPECT_NEAR(a, c.expected, 1e-12) << c.angle;
  }
  double a = -1;
  EXPECT_EQ(mvl_angle_ucs2ecs(none, 1, &a), 0);
  EXPECT_EQ(a, -1);
}

}  // namespace
