// The symbol-scale callback of the product's hatches: the new scale times the stored one (its
// absolute value) becomes the spacing, in the hatch's own coordinate system; T asks the scale
// service; missing data, a zero scale and a service that says no leave the hatch alone; SNAPBASE
// comes back.
#include <gtest/gtest.h>

#include <cmath>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/hatch/hatch_services.h"
#include "korvm/hatch/hatch_pattern.h"
#include "korvm/objects/objects_services.h"
#include "kvme/kvme_pm_service.h"
#include "tests/korvm/objects/object_test_support.h"
#include "tests/support/host_vars.h"
#include "tests/support/module_fixture.h"
#include "tests/support/scale_service.h"

namespace {

// A scale service that records what it is asked and answers as the test says.
class RecordingScaleService : public KvNvPMService {
 public:
  bool getViewports(std::vector<KvDbObjectId>&) override { return false; }
  bool scaleRequest(MvlPMScaleRequest& request) override {
    ++requests;
    asked = request;
    request.factor2 = answer;
    return answer > 0;
  }
  double answer = 0;
  int requests = 0;
  MvlPMScaleRequest asked;
};

class HatchRescale : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    const double square[4][3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    KvRbChain pl(kvutBuildList(RTDXF0, "LWPOLYLINE", 90, 4, 70, 1, 10, square[0], 10, square[1], 10, square[2], 10,
                               square[3], 0));
    ASSERT_EQ(kvdbEntMake(pl.get()), RTNORM);
    const double inside[3] = {1, 1, 0};
    ASSERT_EQ(kvedCommand(RTSTR, "_.BHATCH", RTSTR, "_P", RTSTR, "_U", RTREAL, 0.0, RTREAL, 0.5, RTSTR, "_N",
                          RT3DPOINT, inside, RTSTR, "", RTNONE),
              RTNORM);
    hatch = korvtest::lastEntityName();
    appId = korvtest::objectAppId("MVLHATCH");
  }
  // The hatch's data: the stored scale and reference point, and the coordinate system unless
  // withUcs is false.
  void putData(double stored, bool withUcs = true) {
    const double ref[3] = {5, 5, 0}, o[3] = {0, 0, 0}, x[3] = {0, 1, 0}, y[3] = {-1, 0, 0};
    resbuf* xd = withUcs ? kvutBuildList(-3, 1001, appId.c_str(), 1000, "data", 1042, stored, 1011, ref, 1000, "UCS",
                                         1010, o, 1010, x, 1010, y, 0)
                         : kvutBuildList(-3, 1001, appId.c_str(), 1000, "DATA", 1042, stored, 1011, ref, 0);
    korvtest::addEntityData(hatch, xd);
  }
  // Sends the rescale with the new symbol scale (0: nil, -1: T).
  void rescale(double newScale) {
    KvNvObjRescaleData values;
    values.newSymbolScale = newScale;
    values.oldSymbolScale = 1.0;
    KvRbChain parameters(kvnvObjRescaleDataList(values));
    ASSERT_TRUE(parameters);
    KvNvObjCallbackData d;
    d.objectEntity[0] = hatch[0];
    d.objectEntity[1] = hatch[1];
    d.message = "RS";
    d.data = parameters.get();
    mvl_htc_rescale(&d);
    EXPECT_EQ(d.status, 1);  // left as preset
  }
  double spacing() {
    MvlHtcUpdRecord r;
    r.entity[0] = hatch[0];
    r.entity[1] = hatch[1];
    EXPECT_EQ(mvl_htcupd(&r), 1);
    return r.spacing;
  }
  korvtest::EntityName hatch;
  std::string appId;
};

}  // namespace

TEST_F(HatchRescale, NewScaleTimesTheStoredScaleInTheHatchsCoordinateSystem) {
  putData(-2.0);
  const double snapBase[3] = {7, 7, 0};
  resbuf sb{};
  sb.restype = RTPOINT;
  std::copy(snapBase, snapBase + 3, sb.resval.point);
  ASSERT_EQ(kvedSetVar("SNAPBASE", &sb), RTNORM);
  rescale(0.5);
  EXPECT_DOUBLE_EQ(spacing(), 1.0);
  const KvGePoint3d x = korvtest::pointVar("UCSXDIR");
  EXPECT_NEAR(x.x, 0, 1e-12);
  EXPECT_NEAR(x.y, 1, 1e-12);
  resbuf base{};
  ASSERT_EQ(kvedGetVar("SNAPBASE", &base), RTNORM);
  EXPECT_DOUBLE_EQ(base.resval.point[0], 7);
  EXPECT_DOUBLE_EQ(base.resval.point[1], 7);
}

TEST_F(HatchRescale, MissingPiecesLeaveTheHatchAlone) {
  struct Case {
    const char* what;
    bool data;
    bool ucs;
    double newScale;
  } const cases[] = {
      {"no data", false, false, 2.0},
      {"no coordinate system", true, false, 2.0},
      {"nil scale", true, true, 0.0},
      {"T without a service", true, true, -1.0},
  };
  korvtest::ScaleServiceSwap none(nullptr);
  for (const Case& c : cases) {
    if (c.data) putData(3.0, c.ucs);
    rescale(c.newScale);
    EXPECT_DOUBLE_EQ(spacing(), 0.5) << c.what;
  }
}

TEST_F(HatchRescale, TAsksTheScaleServiceAtTheReferencePoint) {
  putData(1.0);
  RecordingScaleService service;
  korvtest::ScaleServiceSwap swap(&service);
  rescale(-1.0);  // the service says no
  EXPECT_EQ(service.requests, 1);
  EXPECT_DOUBLE_EQ(spacing(), 0.5);
  service.answer = 1.5;
  rescale(-1.0);
  EXPECT_EQ(service.requests, 2);
  EXPECT_DOUBLE_EQ(spacing(), 1.5);
  EXPECT_EQ(service.asked.point, KvGePoint3d(5, 5, 0));
  EXPECT_EQ(service.asked.entityId, korvtest::lastEntityId());
  EXPECT_EQ(service.asked.flag, 0);
}

TEST_F(HatchRescale, TooFewLinesAfterTheRescaleAreAdapted) {
  // Spacing 8 gives one or two lines in the square: the adaptation makes it finer until the
  // configured minimum of five lines per loop is reached.
  putData(4.0);
  rescale(2.0);
  const double s = spacing();
  EXPECT_LT(s, 8.0);
  EXPECT_GT(s, 0.0);
}
