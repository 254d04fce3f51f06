// The snap services: publishing and switching, the system start and end of the custom snaps,
// their texts and classes; the arc-radial, arc-tangent and symmetry geometry over a table of
// entities; the symmetry glyph; the point monitor through host inputs.
#include "korvm/input/snap_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/rx/host_output.h"
#include "korvm/app/config_schema.h"
#include "korvm/app/event_dispatcher.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"
#include "tests/support/module_fixture.h"

namespace {

void setShort(const char* name, int v) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = static_cast<int16_t>(v);
  ASSERT_EQ(kvedSetVar(name, &rb), RTNORM) << name;
}

int16_t cfgShort(const char* key) {
  const int16_t* v = static_cast<const int16_t*>(mvl_cfgget(nullptr, key));
  return v ? *v : -99;
}

void setCfg(const char* key, int16_t v) { ASSERT_EQ(mvl_cfgset(nullptr, key, &v), 1) << key; }

std::string str(const KvGePoint3d& p) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%g,%g,%g)", std::abs(p.x) < 1e-9 ? 0 : p.x, std::abs(p.y) < 1e-9 ? 0 : p.y,
                std::abs(p.z) < 1e-9 ? 0 : p.z);
  return buf;
}

class SnapServices : public korvtest::ConfiguredModuleTest {
 protected:
  void SetUp() override {
    ConfiguredModuleTest::SetUp();
    setShort("OSMODE", 0);
  }
  void TearDown() override {
    if (started) mvl_disp_get()->sendSysEnded("mvl");
    ConfiguredModuleTest::TearDown();
  }
  void start() {
    mvl_disp_get()->sendSysStarted("mvl");
    started = true;
  }
  int64_t add(KvDbEntity* e) {
    KvDbBlockTableRecord* ms = nullptr;
    EXPECT_EQ(kvdbOpenObject(ms, doc->database()->modelSpaceId(), KvDb::kForWrite), Kv::eOk);
    KvDbObjectId id;
    EXPECT_EQ(ms->appendKvDbEntity(id, e), Kv::eOk);
    e->close();
    ms->close();
    return id.asOldId();
  }
  // An old-style polyline through the points with the bulges, in the plane of the normal; the
  // ids of its vertices.
  std::vector<int64_t> add2dPolyline(const std::vector<KvGePoint3d>& at, const std::vector<double>& bulges,
                                     const KvGeVector3d& normal = KvGeVector3d::kZAxis) {
    KvDbBlockTableRecord* ms = nullptr;
    EXPECT_EQ(kvdbOpenObject(ms, doc->database()->modelSpaceId(), KvDb::kForWrite), Kv::eOk);
    auto* pl = new KvDb2dPolyline;
    EXPECT_EQ(pl->setNormal(normal), Kv::eOk);
    KvDbObjectId plId;
    EXPECT_EQ(ms->appendKvDbEntity(plId, pl), Kv::eOk);
    ms->close();
    std::vector<int64_t> ids;
    for (size_t i = 0; i < at.size(); ++i) {
      auto* v = new KvDb2dVertex(at[i]);
      v->setBulge(bulges[i]);
      KvDbObjectId vid;
      EXPECT_EQ(pl->appendVertex(vid, v), Kv::eOk);
      ids.push_back(vid.asOldId());
    }
    pl->close();
    return ids;
  }
  // What a mode's information answers for an entity: curves as "start-end" and points.
  static std::vector<std::string> ask(KvDbCustomOsnapInfo& info, int64_t id, int64_t marker = 0,
                                      KvGePoint3d pick = KvGePoint3d(), KvGePoint3d last = KvGePoint3d()) {
    KvDbObjectPointer<KvDbEntity> ent(KvDbObjectId::fromOldId(id), KvDb::kForRead);
    EXPECT_TRUE(ent.get());
    std::vector<KvGePoint3d> pts;
    std::vector<int64_t> ids1, ids2;
    std::vector<KvGeCurve3d*> curves;
    EXPECT_EQ(info.getOsnapInfo(ent.get(), marker, pick, last, KvGeMatrix3d::kIdentity, pts, ids1, curves, ids2),
              Kv::eOk);
    std::vector<std::string> out;
    for (KvGeCurve3d* c : curves) {
      auto* seg = dynamic_cast<KvGeLineSeg3d*>(c);
      out.push_back(seg ? str(seg->startPoint()) + "-" + str(seg->endPoint()) : "not a segment");
    }
    for (const KvGePoint3d& p : pts) out.push_back(str(p));
    return out;
  }
  bool started = false;
  KvHostOutputCapture output;
};

TEST_F(SnapServices, PublishedUnderTheirNamesAndWithdrawnAtUnload) {
  EXPECT_EQ(mvl_snap_lookup<KvNvSnap>(KVNV_ARCRAD_SNAP_SERVICE), KvNvArcRadMode::instance());
  EXPECT_EQ(mvl_snap_lookup<KvNvSnap>(KVNV_ARCTAN_SNAP_SERVICE), KvNvArcTanMode::instance());
  EXPECT_EQ(mvl_snap_lookup<KvNvSnap>(KVNV_SYM_SNAP_SERVICE), KvNvSymMode::instance());
  EXPECT_EQ(mvl_snap_lookup<KvNvPointMonitor>(KVNV_POINT_MONITOR_SERVICE), KvNvPointMonitorImp::instance());
  EXPECT_EQ(KvNvArcRadMode::instance(), KvNvArcRadMode::instance());
  // A service of another kind under the name is not taken.
  EXPECT_EQ(mvl_snap_lookup<KvNvPointMonitor>(KVNV_SYM_SNAP_SERVICE), nullptr);
  mvl_symsnap_callback(kMvlModuleUnload);
  EXPECT_EQ(kvrxGetService(KVNV_SYM_SNAP_SERVICE), nullptr);
  mvl_symsnap_callback(kMvlModuleStart);
  EXPECT_EQ(mvl_snap_lookup<KvNvSnap>(KVNV_SYM_SNAP_SERVICE), KvNvSymMode::instance());
}

TEST_F(SnapServices, ToggleAnswersTheHostStatuses) {
  KvNvArcRadMode* rad = KvNvArcRadMode::instance();
  EXPECT_EQ(rad->toggle(), Kv::eInvalidKey) << "not registered with the host yet";
  EXPECT_EQ(rad->snapMode(), nullptr);
  start();
  ASSERT_NE(rad->snapMode(), nullptr);
  EXPECT_FALSE(rad->isActive());
  EXPECT_EQ(rad->toggle(), 0);  // switched on
  EXPECT_TRUE(rad->isActive());
  EXPECT_EQ(rad->toggle(), 0);  // already on (20051): switched off, the deactivation's status
  EXPECT_FALSE(rad->isActive());
  EXPECT_EQ(rad->deactivate(), kKvOsnapAlreadyInactive);
}

TEST_F(SnapServices, SystemStartRegistersAndAppliesSystemEndStoresAndRemoves) {
  setCfg("Mvl@Oswiz@SymSnap", 1);
  setCfg("Mvl@Oswiz@ArcTanSnap", 0);
  mvl_disp_get()->sendSysStarted("other");
  EXPECT_EQ(kvdbCustomOsnapManager()->modeNamed("_SYMPoint"), nullptr) << "another application's start";
  start();
  KvDbCustomOsnapManager* cm = kvdbCustomOsnapManager();
  for (const char* name : {"_ARCRadial", "_ARCTangent", "_SYMPoint"}) EXPECT_NE(cm->modeNamed(name), nullptr) << name;
  EXPECT_TRUE(KvNvSymMode::instance()->isActive());
  EXPECT_FALSE(KvNvArcRadMode::instance()->isActive());
  EXPECT_FALSE(KvNvArcTanMode::instance()->isActive());
  // Every entity answers the protocol extension of each mode.
  EXPECT_NE(KvDbEntity::desc()->queryX(cm->modeNamed("_ARCRadial")->entityOsnapClass()), nullptr);
  KvNvArcTanMode::instance()->activate();
  KvNvSymMode::instance()->deactivate();
  mvl_disp_get()->sendSysEnded("MVL");
  started = false;
  EXPECT_EQ(cfgShort("Mvl@Oswiz@ArcTanSnap"), 1);
  EXPECT_EQ(cfgShort("Mvl@Oswiz@SymSnap"), 0);
  EXPECT_EQ(cfgShort("Mvl@Oswiz@ArcRadSnap"), 0);
  for (const char* name : {"_ARCRadial", "_ARCTangent", "_SYMPoint"}) EXPECT_EQ(cm->modeNamed(name), nullptr) << name;
  EXPECT_EQ(KvNvSymMode::instance()->snapMode(), nullptr);
}

TEST_F(SnapServices, ModeStringsAndTooltipsWithAndWithoutTheCatalogue) {
  start();
  struct Case {
    const char* global;
    const char* local;
    const char* tip;
  } cases[] = {{"_ARCRadial", "ARCRadial", "Arc radial"},
               {"_ARCTangent", "ARCTangent", "Arc tangent"},
               {"_SYMPoint", "SYMPoint", "Symmetry point"}};
  // The languages are set here, whatever an earlier configuration fixed for the module, and
  // put back afterwards.
  char* language = nullptr;
  char* alternative = nullptr;
  ASSERT_EQ(mvl_msg_ascertainlanguage(&language, &alternative), 1);
  const std::string was = language ? language : "", wasAlternative = alternative ? alternative : "";
  mvl_free(language);
  mvl_free(alternative);
  for (bool catalogue : {true, false}) {
    // No message files of the language "zz".
    ASSERT_EQ(mvl_msg_ini("mvl", catalogue ? "enu" : "zz", ""), 1);
    for (const Case& c : cases) {
      KvDbCustomOsnapMode* m = kvdbCustomOsnapManager()->modeNamed(c.global);
      ASSERT_NE(m, nullptr) << c.global;
      EXPECT_STREQ(m->globalModeString(), c.global);
      EXPECT_STREQ(m->localModeString(), catalogue ? c.local : c.global) << c.global;
      EXPECT_STREQ(m->tooltipString(), c.tip) << c.global;
    }
  }
  mvl_msg_ini("mvl", was.c_str(), wasAlternative.c_str());
  EXPECT_EQ(kvdbCustomOsnapManager()->modeNamed("_ARCRadial")->glyph(), nullptr);
  EXPECT_NE(kvdbCustomOsnapManager()->modeNamed("_SYMPoint")->glyph(), nullptr);
}

TEST_F(SnapServices, AClassOfAForeignModuleIsRefusedAndTheHostGoesOn) {
  KvRxClass* foreign = kvrxNewClass("KvNvArcRadSnap", "KvRxObject", nullptr);
  ASSERT_NE(foreign, nullptr);
  KvRxClass* cache = nullptr;
  EXPECT_EQ(mvl_snap_create_class(cache, "KvNvArcRadSnap", "KvDbCustomOsnapInfo"), nullptr);
  EXPECT_NE(output.text().find("Class mismatch"), std::string::npos);
  // The snap still comes to the host, without its protocol extension.
  start();
  EXPECT_NE(kvdbCustomOsnapManager()->modeNamed("_ARCRadial"), nullptr);
  mvl_disp_get()->sendSysEnded("mvl");
  started = false;
  kvrxDeleteClass(foreign);
  // Made once, the same descriptor comes back while the dictionary holds it.
  KvRxClass* first = mvl_snap_create_class(cache, "KvNvSnapTestClass", KvRxService::desc()->name());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(mvl_snap_create_class(cache, "KvNvSnapTestClass", KvRxService::desc()->name()), first);
  mvl_snap_delete_class(cache);
  EXPECT_EQ(cache, nullptr);
}

TEST_F(SnapServices, ArcCurvesOfTheTwoModes) {
  const double kQuarter = 1.5707963267948966;
  const int64_t quarter = add(new KvDbArc(KvGePoint3d(0, 0, 0), KvGeVector3d::kZAxis, 10, 0, kQuarter));
  const int64_t zeroRadius = add(new KvDbArc(KvGePoint3d(5, 5, 0), KvGeVector3d::kZAxis, 0, 0, kQuarter));
  const int64_t line = add(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(10, 0, 0)));
  // An arc about the -Z axis (mirrored, or read so from a file): its own system has x = -X, so
  // it runs from (-10,0) to (0,10) clockwise seen from above.
  const int64_t flipped = add(new KvDbArc(KvGePoint3d(0, 0, 0), -KvGeVector3d::kZAxis, 10, 0, kQuarter));
  // Old-style polyline: a straight segment to (10,0), then a half circle (bulge 1) to (10,10)
  // bulging towards +x, so both tangents leave it towards -x.
  std::vector<int64_t> v = add2dPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, {0, 1, 0});
  // The same polyline about -Z: in the world it runs to (-10,0) and bulges towards -x.
  std::vector<int64_t> flippedV =
      add2dPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, {0, 1, 0}, -KvGeVector3d::kZAxis);
  // Lightweight polyline: segment 0 straight, segment 1 a half circle.
  auto* lw = new KvDbPolyline;
  lw->addVertexAt(0, KvGePoint2d(0, 20));
  lw->addVertexAt(1, KvGePoint2d(10, 20), 1.0);
  lw->addVertexAt(2, KvGePoint2d(10, 30));
  const int64_t lwId = add(lw);

  KvNvArcSnapInfo radial(false), tangent(true);
  struct Case {
    const char* what;
    int64_t id;
    int64_t marker;
    std::vector<std::string> radial, tangent;
  } cases[] = {
      {"quarter arc", quarter, 0,
       {"(10,0,0)-(0,0,0)", "(0,10,0)-(0,0,0)"}, {"(10,0,0)-(10,-1000,0)", "(0,10,0)-(-1000,10,0)"}},
      {"zero radius", zeroRadius, 0, {}, {}},
      {"line", line, 0, {}, {}},
      {"arc about -Z, in the world", flipped, 0,
       {"(-10,0,0)-(0,0,0)", "(0,10,0)-(0,0,0)"}, {"(-10,0,0)-(-10,-1000,0)", "(0,10,0)-(1000,10,0)"}},
      {"straight polyline segment", v[1], 0, {}, {}},
      {"bulged polyline segment", v[2], 0,
       {"(10,0,0)-(10,5,0)", "(10,10,0)-(10,5,0)"}, {"(10,0,0)-(-990,0,0)", "(10,10,0)-(-990,10,0)"}},
      {"bulged segment of a polyline about -Z, in the world", flippedV[2], 0,
       {"(-10,0,0)-(-10,5,0)", "(-10,10,0)-(-10,5,0)"}, {"(-10,0,0)-(990,0,0)", "(-10,10,0)-(990,10,0)"}},
      {"lightweight straight edge", lwId, 0, {}, {}},
      {"lightweight arc edge", lwId, 1,
       {"(10,20,0)-(10,25,0)", "(10,30,0)-(10,25,0)"}, {"(10,20,0)-(-990,20,0)", "(10,30,0)-(-990,30,0)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ask(radial, c.id, c.marker), c.radial) << c.what;
    EXPECT_EQ(ask(tangent, c.id, c.marker), c.tangent) << c.what;
  }
  // Running snaps switched off: nothing for any entity.
  setShort("OSMODE", kKvOsOff | kKvOsEnd);
  EXPECT_TRUE(ask(radial, quarter).empty());
  EXPECT_TRUE(ask(tangent, v[2]).empty());
}

// The arc modes at a point prompt, on an arc about -Z from (-300,0) to (0,300) with the cursor
// near its end: the host snaps to the world curves near the cursor, and to none of them with
// the cursor where no curve passes within the aperture (20 units here).
TEST_F(SnapServices, ArcModesSnapToTheWorldCurvesNearTheCursor) {
  start();
  KvEdView view;
  view.height = 2000;
  kvedSetView(view);
  add(new KvDbArc(KvGePoint3d(0, 0, 0), -KvGeVector3d::kZAxis, 300, 0, 1.5707963267948966));
  struct Case {
    const char* mode;
    double x, y;         // the cursor
    double wantX, wantY;  // the point given
  } cases[] = {
      {"_ARCRadial", -310, 0.5, -300, 0},         // the radius from the start
      {"_ARCRadial", -305, 2, -300, 0},
      {"_ARCTangent", -301, -6, -300, -6},        // the tangent leaving the start downwards
      {"_ARCTangent", 6, 301, 6, 300},            // the tangent leaving the end to the right
      {"_ARCRadial", -212.13, 212.13, -212.13, 212.13},  // on the arc, far from both radii
  };
  for (const Case& c : cases) {
    kvedInputQueueText((std::string(c.mode) + "\n" + std::to_string(c.x) + "," + std::to_string(c.y)).c_str());
    double r[3] = {0, 0, 0};
    ASSERT_EQ(kvedGetPoint(nullptr, "", r), RTNORM) << c.mode;
    EXPECT_NEAR(r[0], c.wantX, 1e-6) << c.mode << " at " << c.x << "," << c.y;
    EXPECT_NEAR(r[1], c.wantY, 1e-6) << c.mode << " at " << c.x << "," << c.y;
  }
}

TEST_F(SnapServices, SymmetryPointOfStraightEntities) {
  const KvGePoint3d last(0, 5, 0);
  const int64_t line = add(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(10, 0, 0)));
  const int64_t zero = add(new KvDbLine(KvGePoint3d(3, 3, 0), KvGePoint3d(3, 3, 0)));
  auto* ray = new KvDbRay;
  ray->setBasePoint(KvGePoint3d(4, 0, 0));
  ray->setUnitDir(KvGeVector3d(1, 0, 0));
  const int64_t rayId = add(ray);
  auto* xl = new KvDbXline;
  xl->setBasePoint(KvGePoint3d(0, 1, 0));
  xl->setUnitDir(KvGeVector3d(1, 1, 0));
  const int64_t xlId = add(xl);
  std::vector<int64_t> v = add2dPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, {0, 1, 0});
  // The same straight polyline about -Z (mirrored): its segment from (10,0) to (10,10) of its
  // own system stands at x = -10 in the world.
  std::vector<int64_t> flippedV = add2dPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, {0, 0, 0}, -KvGeVector3d::kZAxis);
  auto* lw = new KvDbPolyline;
  lw->addVertexAt(0, KvGePoint2d(0, -2));
  lw->addVertexAt(1, KvGePoint2d(10, -2));
  const int64_t lwId = add(lw);
  auto* flippedLw = new KvDbPolyline;
  flippedLw->addVertexAt(0, KvGePoint2d(10, 0));
  flippedLw->addVertexAt(1, KvGePoint2d(10, 10));
  flippedLw->setNormal(-KvGeVector3d::kZAxis);
  const int64_t flippedLwId = add(flippedLw);
  KvNvSymSnapInfo sym;
  struct Case {
    const char* what;
    int64_t id;
    KvGePoint3d last;
    std::vector<std::string> want;
  } cases[] = {
      {"line", line, last, {"(0,-5,0)"}},
      {"last point on the line", line, KvGePoint3d(7, 0, 0), {}},
      {"zero-length line", zero, last, {}},
      {"ray: the whole line", rayId, last, {"(0,-5,0)"}},
      {"construction line", xlId, KvGePoint3d(0, 5, 0), {"(4,1,0)"}},
      {"straight polyline segment", v[1], last, {"(0,-5,0)"}},
      {"bulged polyline segment", v[2], last, {}},
      {"lightweight edge", lwId, last, {"(0,-9,0)"}},
      {"straight segment of a polyline about -Z, in the world", flippedV[2], last, {"(-20,5,0)"}},
      {"lightweight edge about -Z, in the world", flippedLwId, last, {"(-20,5,0)"}},
  };
  // The mode mirrors the last point of a request that measures from it.
  const double from[3] = {0, 5, 0};
  {
    KvEdInputContextScope request(KvEdInputRequest::GetPoint, from, "");
    for (const Case& c : cases) EXPECT_EQ(ask(sym, c.id, 0, KvGePoint3d(), c.last), c.want) << c.what;
    setShort("OSMODE", kKvOsOff);
    EXPECT_TRUE(ask(sym, line, 0, KvGePoint3d(), last).empty());
    setShort("OSMODE", 0);
  }
  // A request without a base point (the first point of a line): nothing, also with nothing
  // pending at all.
  {
    KvEdInputContextScope request(KvEdInputRequest::GetPoint, nullptr, "");
    EXPECT_TRUE(ask(sym, line, 0, KvGePoint3d(), last).empty());
  }
  EXPECT_TRUE(ask(sym, line, 0, KvGePoint3d(), last).empty());
}

TEST_F(SnapServices, SymmetryGlyphPolylines) {
  kvdbCustomOsnapManager()->setOsnapGlyphSize(12);
  KvNvSymSnapGlyph glyph;
  EXPECT_EQ(glyph.setLocation(KvGePoint3d(100, 50, 0)), Kv::eOk);
  KvGiRecordingViewportDraw vd(2.0);  // 2 pixels a unit: the glyph is 6 units, half 3
  glyph.subViewportDraw(&vd);
  std::vector<std::vector<std::string>> want = {
      {"(96,50,0)", "(104,50,0)"},
      {"(96,50.5,0)", "(104,50.5,0)"},
      {"(99.5,53,0)", "(99.5,52,0)", "(100.5,52,0)", "(100.5,53,0)", "(99.5,53,0)"},
      {"(99.5,47.5,0)", "(99.5,48.5,0)", "(100.5,48.5,0)", "(100.5,47.5,0)", "(99.5,47.5,0)"},
  };
  std::vector<std::vector<std::string>> got;
  for (const auto& pl : vd.polylines) {
    got.emplace_back();
    for (const KvGePoint3d& p : pl) got.back().push_back(str(p));
  }
  EXPECT_EQ(got, want);
  kvdbCustomOsnapManager()->setOsnapGlyphSize(10);
}

// Asks the queries while a request is pending (added after the module's reactor, so it hears
// each beginning after it).
class Probe : public KvEdInputContextReactor {
 public:
  void beginGetDistance(const KvGePoint3d*, const char*, int, const char*) override { probe("distance"); }
  void beginGetPoint(const KvGePoint3d*, const char*, int, const char*) override { probe("point"); }
  void beginSSGet(const char*, int, const char*, const char*) override { probe("selection"); }
  void probe(const char* what) {
    const KvGePoint3d* base = nullptr;
    int32_t r = 0, b = 0, s = 0;
    std::string line = what;
    // Appended, not " " + std::to_string(...): GCC 12 at -O3 sees an impossible size in the copy of
    // that insertion at the front (a false -Wstringop-overflow).
    line.append(" ").append(std::to_string(MyContextReactor::innermostBasePoint(base)));
    line += base ? " base " + str(*base) : " no base";
    MyContextReactor::innermostKinds(r, b, s);
    line += " kinds " + std::to_string(r) + "," + std::to_string(b) + "," + std::to_string(s);
    seen.push_back(line);
  }
  std::vector<std::string> seen;
};

TEST_F(SnapServices, PointMonitorRecordsPointsAndKnowsThePendingRequests) {
  Probe probe;
  ASSERT_EQ(kvedInputPointManager(doc)->addInputContextReactor(&probe), Kv::eOk);
  const double base[3] = {1, 2, 0};
  double r[3];
  kvedInputQueueText("4,5");
  ASSERT_EQ(kvedGetDist(base, "", &r[0]), RTNORM);
  kvedInputQueueText("7,8");
  ASSERT_EQ(kvedGetPoint(nullptr, "", r), RTNORM);
  {
    // A selection inside a point prompt with a base point.
    KvEdInputContextScope point(KvEdInputRequest::GetPoint, base, "");
    KvEdInputContextScope sel(KvEdInputRequest::SSGet, nullptr, "");
    probe.probe("after both began");
  }
  probe.probe("after both ended");
  std::vector<std::string> want = {
      "distance 1 base (1,2,0) kinds 3,3,18",
      "point 1 no base kinds 1,17,18",
      "point 1 base (1,2,0) kinds 1,17,18",
      "selection 1 no base kinds 14,14,14",
      "after both began 1 no base kinds 14,14,14",
      "after both ended 1 no base kinds 0,17,18",
  };
  EXPECT_EQ(probe.seen, want);

  KvNvPointMonitor* svc = mvl_snap_lookup<KvNvPointMonitor>(KVNV_POINT_MONITOR_SERVICE);
  ASSERT_NE(svc, nullptr);
  KvGePoint3d p;
  svc->getCurrentPoint(p);
  EXPECT_EQ(str(p), "(7,8,0)");
  int32_t history = -1;
  KvGePoint3d raw, gripped, cart, osnapped, computed;
  svc->getInputState(history, raw, gripped, cart, osnapped, computed);
  EXPECT_EQ(history, kKvPtFromKeyboard);
  EXPECT_EQ(str(computed), "(7,8,0)");
  // A report after the mouse moved on is not recorded.
  kvedInputPointManager(doc)->setMouseHasMoved(true);
  kvedInputQueueText("9,9");
  ASSERT_EQ(kvedGetPoint(nullptr, "", r), RTNORM);
  kvedInputPointManager(doc)->setMouseHasMoved(false);
  svc->getComputedPoint(p);
  EXPECT_EQ(str(p), "(7,8,0)");
  kvedInputPointManager(doc)->removeInputContextReactor(&probe);

  // A second drawing has its own record; the first one's comes back with it.
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(second));
  p = KvGePoint3d(-1, -1, -1);
  svc->getComputedPoint(p);
  EXPECT_EQ(str(p), "(0,0,0)");
  kvedInputQueueText("3,3");
  ASSERT_EQ(kvedGetPoint(nullptr, "", r), RTNORM);
  svc->getComputedPoint(p);
  EXPECT_EQ(str(p), "(3,3,0)");
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(doc));
  svc->getComputedPoint(p);
  EXPECT_EQ(str(p), "(7,8,0)");
}

TEST_F(SnapServices, CurrentPointByTheHistoryBitsAndNothingWithoutADrawing) {
  KvNvPointMonitor* svc = KvNvPointMonitorImp::instance();
  KvEdInputPointManager* mgr = kvedInputPointManager(doc);
  ASSERT_FALSE(mgr->pointMonitors().empty());
  struct Case {
    int history;
    const char* want;
  } cases[] = {{0, "(1,0,0)"}, {kKvPtGripped, "(2,0,0)"}, {kKvPtCartSnapped, "(3,0,0)"},
               {kKvPtGripped | kKvPtCartSnapped, "(3,0,0)"}};
  for (const Case& c : cases) {
    KvEdInputPoint in;
    in.document = doc;
    in.history = c.history;
    in.rawPoint = KvGePoint3d(1, 0, 0);
    in.grippedPoint = KvGePoint3d(2, 0, 0);
    in.cartesianSnappedPoint = KvGePoint3d(3, 0, 0);
    bool append = false;
    std::string tip;
    for (KvEdInputPointMonitor* m : mgr->pointMonitors()) m->monitorInputPoint(append, tip, in);
    KvGePoint3d p;
    svc->getCurrentPoint(p);
    EXPECT_EQ(str(p), c.want) << c.history;
  }
  // An event without a computed point is not recorded.
  KvEdInputPoint none;
  none.pointComputed = false;
  none.history = 0;
  none.rawPoint = KvGePoint3d(9, 9, 9);
  bool append = false;
  std::string tip;
  for (KvEdInputPointMonitor* m : mgr->pointMonitors()) m->monitorInputPoint(append, tip, none);
  KvGePoint3d p;
  svc->getCurrentPoint(p);
  EXPECT_EQ(str(p), "(3,0,0)");
  kvDocManagerPtr()->closeAll();
  p = KvGePoint3d(5, 5, 5);
  svc->getCurrentPoint(p);
  EXPECT_EQ(str(p), "(5,5,5)");
  const KvGePoint3d* base = &p;
  int32_t r = 1, b = 1, s = 1;
  EXPECT_EQ(MyContextReactor::innermostBasePoint(base), 0);
  EXPECT_EQ(base, nullptr);
  EXPECT_EQ(MyContextReactor::innermostKinds(r, b, s), 0);
  EXPECT_EQ(r + b + s, 0);
}

}  // namespace

namespace {

TEST_F(SnapServices, QuiescentStateResetsTheStacks) {
  {
    // A request left unbalanced (a distance: on the request and base-point stacks) does not
    // survive into the next command: the quiescent state (kind 16) is the only request left, and
    // the base-point and selection stacks are empty.
    KvEdInputContextScope left(KvEdInputRequest::GetDistance, nullptr, "");
    ASSERT_TRUE(kvDocManagerPtr()->sendStringToExecute(doc, "(princ)\n", false));
    kvDocManagerPtr()->runPendingStrings();
    int32_t r = 0, b = 0, s = 0;
    EXPECT_EQ(MyContextReactor::innermostKinds(r, b, s), 1);
    const int32_t quiescent = 16;
    EXPECT_EQ(std::vector<int32_t>({r, b, s}),
              std::vector<int32_t>({quiescent, MyContextReactor::kEmptyBasePoint, MyContextReactor::kEmptySelection}));
    EXPECT_GT(kvedInputPointManager(doc)->forcedPickCount(), 0);
  }
}

}  // namespace

namespace {

TEST_F(SnapServices, EachRequestKindOnItsStacks) {
  const double base[3] = {1, 2, 0};
  for (int k = 1; k <= 15; ++k) {
    const bool measures = (k >= 2 && k <= 6) || k >= 12;
    const bool selects = k >= 12 && k <= 14;
    int32_t r = 0, b = 0, s = 0;
    {
      KvEdInputContextScope scope(static_cast<KvEdInputRequest>(k), base, "");
      const KvGePoint3d* p = nullptr;
      EXPECT_EQ(MyContextReactor::innermostBasePoint(p), 1) << k;
      EXPECT_EQ(p != nullptr, k <= 6) << k;  // only the point kinds carry their base point
      if (p) {
        EXPECT_EQ(str(*p), "(1,2,0)") << k;
      }
      MyContextReactor::innermostKinds(r, b, s);
      EXPECT_EQ(r, k);
      EXPECT_EQ(b, measures ? k : 17) << k;
      EXPECT_EQ(s, selects ? k : 18) << k;
    }
    MyContextReactor::innermostKinds(r, b, s);
    EXPECT_EQ(std::vector<int32_t>({r, b, s}), std::vector<int32_t>({0, 17, 18})) << "after the end of " << k;
  }
}

}  // namespace
