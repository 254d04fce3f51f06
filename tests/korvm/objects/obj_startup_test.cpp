// The object system's start and stop, the save support of its editor reactor, and the rescale
// callbacks of block and symbol objects with and without the scale service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/db/resbuf.h"
#include "korvane/rx/kvrx.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/xdata.h"
#include "korvm/hatch/hatch_services.h"
#include "korvm/app/settings_service.h"
#include "korvm/objects/edreactor.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_context.h"
#include "korvm/objects/obj_reactors.h"
#include "korvm/objects/obj_visitors.h"
#include "korvm/objects/symbol_scale.h"
#include "kvme/kn2d_struct_service.h"
#include "kvme/kvme_modules.h"
#include "kvme/kvme_pm_service.h"
#include "tests/support/struct_service.h"
#include "tests/korvm/objects/object_test_support.h"

namespace {

using korvtest::ObjectModelTest;

bool serviceRegistered() {
  KvRxDictionary* services = kvrxServiceDictionary();
  return services && services->at("KvNvObjService") != nullptr;
}

TEST_F(ObjectModelTest, StartRegistersAndStopLeavesNothing) {
  EXPECT_TRUE(serviceRegistered());
  EXPECT_NE(mvl_obj_docreactor(), nullptr);
  EXPECT_NE(mvl_obj_sysreactor(), nullptr);
  EXPECT_NE(MvlObjEdReactor::instance(false), nullptr);
  // The script types, the three native rescale types, the eight calculation types and the
  // revision row.
  EXPECT_EQ(mgr()->handlers().size(), 18u + 3u + 8u + 1u);

  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleUnload);
  EXPECT_FALSE(serviceRegistered());
  EXPECT_EQ(mvl_obj_docreactor(), nullptr);
  EXPECT_EQ(mvl_obj_sysreactor(), nullptr);
  EXPECT_EQ(MvlObjEdReactor::instance(false), nullptr);
  EXPECT_EQ(currentObjData(), nullptr);
  // Started again, it stands as before (and the fixture's stop finds it so).
  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleStart);
  EXPECT_TRUE(serviceRegistered());
  EXPECT_NE(currentObjData(), nullptr);
}

// ---- save support ----

class ObjectSave : public ObjectModelTest {
 protected:
  MvlObjEdReactor& ed() { return *MvlObjEdReactor::instance(); }
  KvDbDatabase* db() { return kvdbWorkingDatabase(); }
};

TEST_F(ObjectSave, CarriersRestoredForASaveAndErasedAfterIt) {
  const KvDbObjectId carrier = complexOf({korvtest::makeLine(0), korvtest::makeLine(1)}, {"MVL"}, {"C"});
  ASSERT_TRUE(carrier.isErased());
  kvdbSetDbmod(db(), 0);
  ed().beginSave(db(), "x.dxf");
  EXPECT_FALSE(carrier.isErased());
  EXPECT_EQ(ed().saveDepth(), 1u);
  EXPECT_TRUE(ed().flags() & MvlObjEdReactor::kSavePrepared);
  ed().saveComplete(db(), "x.dxf");
  EXPECT_TRUE(carrier.isErased());
  EXPECT_EQ(ed().saveDepth(), 0u);
  EXPECT_EQ(ed().flags(), 0);
}

// The restore reads each complex object from its member list and own reference alone: an
// object long enough for an extension carrier gets both carriers back, and a carrier whose own
// reference names another entity answers as no object and stays erased, as when the whole data
// was read.
TEST_F(ObjectSave, ExtensionCarriersComeBackAndAForeignOwnReferenceDoesNot) {
  KvNvObjIdArray many;
  for (int i = 0; i < 1501; ++i) many.push_back(korvtest::makeLine(i));
  const KvDbObjectId big = complexOf(many, {"MVL"}, {"BIG"});
  KvNvObjIdArray chain;
  {
    KvNvObjObjectImpl handle(big);
    ASSERT_EQ(handle.getExtensionIds(chain, false), 0);
  }
  ASSERT_EQ(chain.size(), 2u);
  const KvDbObjectId broken = complexOf({korvtest::makeLine(-1)}, {"MVL"}, {"C"});
  ASSERT_FALSE(broken.isNull());
  {
    KvDbEntity* e = nullptr;
    ASSERT_EQ(kvdbOpenObject(e, broken, KvDb::kForWrite, true), Kv::eOk);
    const std::string other = big.handle().text();
    KvRbChain ent(kvutBuildList(1001, kvnvObjOwnReferenceApp(), 1002, "{", 1000, "MYREF", 1005, other.c_str(), 1002,
                                "}", 0));
    EXPECT_EQ(e->setXData(ent.get()), Kv::eOk);
    e->close();
  }
  for (KvDbObjectId id : chain) ASSERT_TRUE(id.isErased());
  ed().beginSave(db(), "x.dxf");
  for (KvDbObjectId id : chain) EXPECT_FALSE(id.isErased());
  EXPECT_TRUE(broken.isErased());
  ed().saveComplete(db(), "x.dxf");
  for (KvDbObjectId id : chain) EXPECT_TRUE(id.isErased());
  EXPECT_TRUE(broken.isErased());
}

// A save that fails (its file not written, or refused) erases again what its preparation restored
// and gives the drawing back its change mark and "LASTOBJ" as they were before it: only a save
// that succeeded leaves the drawing unmodified.
class ObjectSaveWithSettings : public ObjectSave {
 protected:
  // The drawing holds the object model's settings ("LASTOBJ" among them), as the product's
  // drawings do.
  void SetUp() override {
    ASSERT_TRUE(initKvMeClasses("korvm.kvx"));
    ObjectSave::SetUp();
    KvNvSettings* settings = mvlCfgUSvc()->createSettings("DWGSETTINGS", false, true);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->setString("LASTOBJ", "0"));
  }
  void TearDown() override {
    ObjectSave::TearDown();
    removeKvMeClasses("korvm.kvx");
  }
};

TEST_F(ObjectSaveWithSettings, AnAbortedSaveUndoesItsPreparationAndKeepsTheChangeMark) {
  const KvDbObjectId carrier = complexOf({korvtest::makeLine(0), korvtest::makeLine(1)}, {"MVL"}, {"C"});
  for (const int dbmod : {1, 0, 5}) {
    SCOPED_TRACE(dbmod);
    std::string last = "2A";
    ASSERT_TRUE(settingsString(settingsObjectId(nullptr), "LASTOBJ", last, false));
    kvdbSetDbmod(db(), dbmod);
    ed().beginSave(db(), "x.dxf");
    EXPECT_FALSE(carrier.isErased());
    ed().abortSave(db());
    EXPECT_TRUE(carrier.isErased());
    EXPECT_EQ(ed().saveDepth(), 0u);
    EXPECT_EQ(ed().flags(), 0);
    EXPECT_EQ(db()->dbmod(), dbmod);
    std::string now;
    ASSERT_TRUE(settingsString(settingsObjectId(nullptr), "LASTOBJ", now, true));
    EXPECT_EQ(now, "2A");
  }
  // A save that succeeds clears the mark.
  kvdbSetDbmod(db(), 1);
  ed().beginSave(db(), "x.dxf");
  ed().saveComplete(db(), "x.dxf");
  EXPECT_EQ(db()->dbmod(), 0);
  // An abort of a save this reactor did not prepare (a write-out's) leaves the mark alone.
  kvdbSetDbmod(db(), 1);
  ed().setFlags(MvlObjEdReactor::kWblock);
  ed().beginSave(db(), "w.dxf");
  ed().abortSave(db());
  EXPECT_EQ(db()->dbmod(), 1);
  EXPECT_EQ(ed().flags(), 0);
}

// A 2D-structure service that notes whether its updates were paused whenever a carrier changed.
class PauseNotingStruct : public KvKn2dStructEmpty {
 public:
  int pauseUpdates(int pause) override {
    const int old = paused;
    paused = pause;
    return old;
  }
  int paused = 0;
};

TEST_F(ObjectSave, TheStructureServiceIsPausedWhileCarriersComeAndGo) {
  const KvDbObjectId carrier = complexOf({korvtest::makeLine(0), korvtest::makeLine(1)}, {"MVL"}, {"C"});
  PauseNotingStruct service;
  korvtest::StructServiceSwap swap(&service);
  // Watches the carrier's restore and erase again, noting the service's setting each time.
  struct Watch : KvDbDatabaseReactor {
    PauseNotingStruct* service = nullptr;
    KvDbObjectId carrier;
    std::vector<int> seen;
    void objectErased(const KvDbDatabase*, const KvDbObject* o, bool) override {
      if (o->objectId() == carrier) seen.push_back(service->paused);
    }
  } watch;
  watch.service = &service;
  watch.carrier = carrier;
  db()->addReactor(&watch);
  for (const int before : {0, 7}) {
    SCOPED_TRACE(before);
    service.paused = before;
    watch.seen.clear();
    ed().beginSave(db(), "x.dxf");
    EXPECT_EQ(service.paused, before);
    ed().saveComplete(db(), "x.dxf");
    EXPECT_EQ(service.paused, before);
    EXPECT_EQ(watch.seen, (std::vector<int>{1, 1}));
  }
  db()->removeReactor(&watch);
}

// ---- application-record data ----

class AppRecordData : public ObjectModelTest {
 protected:
  void SetUp() override {
    ObjectModelTest::SetUp();
    char name[64];
    ASSERT_TRUE(mvl_xdata_appidname("MVLOBJ", "13", 0, name));
    list = name;
    for (const char* app : {list.c_str(), "LISTED", "OTHER", "GONE"}) ASSERT_EQ(kvdbRegApp(app), RTNORM);
    // The list names "LISTED"; "LISTED" and "OTHER" carry data of "GONE".
    put(list.c_str(), kvutBuildList(1001, "LISTED", 1000, "a", 0));
    for (const char* app : {"LISTED", "OTHER"}) put(app, kvutBuildList(1001, "GONE", 1070, 5, 0));
  }
  static KvDbObjectId record(const char* app) {
    KvDbRegAppTable* table = nullptr;
    KvDbObjectId id;
    if (kvdbOpenObject(table, kvdbWorkingDatabase()->regAppTableId(), KvDb::kForRead) != Kv::eOk) return id;
    table->getAt(app, id);
    table->close();
    return id;
  }
  static void put(const char* app, resbuf* data) {
    KvRbChain chain(data);
    KvDbObject* rec = nullptr;
    ASSERT_EQ(kvdbOpenObject(rec, record(app), KvDb::kForWrite), Kv::eOk);
    EXPECT_EQ(rec->setXData(chain.get()), Kv::eOk);
    rec->close();
  }
  // The applications whose data the record carries, in order.
  static std::string carried(const char* app) {
    KvDbObject* rec = nullptr;
    if (kvdbOpenObject(rec, record(app), KvDb::kForRead) != Kv::eOk) return "?";
    KvRbChain data(rec->xData());
    rec->close();
    std::string out;
    for (const resbuf* r = data.get(); r; r = r->next)
      if (r->restype == 1001) out += std::string(out.empty() ? "" : " ") + r->resval.str;
    return out;
  }
  std::string list;
};

TEST_F(AppRecordData, ListedApplicationsOrAllRecordsLoseTheirData) {
  // The product's drawing start-up clears what the list names.
  mvl_obj_sysreactor()->sendDwgStartup("mvlx");
  EXPECT_EQ(carried("LISTED"), "GONE");
  mvl_obj_sysreactor()->sendDwgStartup("mvl");
  EXPECT_EQ(carried(list.c_str()), "");
  EXPECT_EQ(carried("LISTED"), "");
  EXPECT_EQ(carried("OTHER"), "GONE");
  // Every record.
  put(list.c_str(), kvutBuildList(1001, "LISTED", 1000, "a", 0));
  EXPECT_EQ(mvl_obj_clear_appdata(nullptr, 1), 1);
  EXPECT_EQ(carried(list.c_str()), "");
  EXPECT_EQ(carried("OTHER"), "");
  EXPECT_EQ(mvl_obj_clear_appdata(nullptr, 2), 0);
}

TEST_F(AppRecordData, InsertsAndMergesClearTheDrawingCopiedFrom) {
  struct Case {
    KvDb::DeepCloneType context;
    bool clears;
  } cases[] = {{KvDb::kDcInsert, true}, {KvDb::kDcSymTableMerge, true}, {KvDb::kDcCopy, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.context));
    put("OTHER", kvutBuildList(1001, "GONE", 1070, 5, 0));
    KvDbIdMapping map;
    map.setDeepCloneContext(c.context);
    map.setOrigDb(kvdbWorkingDatabase());
    MvlObjEdReactor::instance()->beginDeepClone(kvdbWorkingDatabase(), map);
    EXPECT_EQ(carried("OTHER"), c.clears ? "" : "GONE");
  }
  // A mapping that names no drawing copied from changes nothing.
  put("OTHER", kvutBuildList(1001, "GONE", 1070, 5, 0));
  KvDbIdMapping none;
  none.setDeepCloneContext(KvDb::kDcInsert);
  MvlObjEdReactor::instance()->beginDeepClone(kvdbWorkingDatabase(), none);
  EXPECT_EQ(carried("OTHER"), "GONE");
}

// The record of "MVLOBJ" missing: nothing to go by.
TEST_F(ObjectModelTest, ClearingListedApplicationsWithoutTheListFails) {
  EXPECT_EQ(mvl_obj_clear_appdata(nullptr, 0), 0);
}

TEST_F(ObjectSave, WriteOutAndSaveAsLeaveTheCarriers) {
  const KvDbObjectId carrier = complexOf({korvtest::makeLine(0)}, {"MVL"}, {"C"});
  struct Case {
    const char* what;
    void (*start)(MvlObjEdReactor&, KvDbDatabase*);
  } cases[] = {
      {"write-out", [](MvlObjEdReactor& r, KvDbDatabase* d) { r.beginWblock(d, d); }},
      {"save-as of the product", [](MvlObjEdReactor&, KvDbDatabase*) { mvl_obj_edreactor_mark_saveas(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.start(ed(), db());
    ed().beginSave(db(), "x.dxf");
    EXPECT_TRUE(carrier.isErased());
    EXPECT_EQ(ed().saveDepth(), 0u);
    ed().saveComplete(db(), "x.dxf");
    EXPECT_TRUE(carrier.isErased());
    EXPECT_EQ(ed().flags(), 0);
  }
}

TEST_F(ObjectSave, AWriteOutWithoutASaveLeavesLaterSavesTheirCarriers) {
  const KvDbObjectId carrier = complexOf({korvtest::makeLine(0)}, {"MVL"}, {"C"});
  for (bool aborted : {false, true}) {
    SCOPED_TRACE(aborted ? "aborted" : "ended");
    ed().beginWblock(db(), db());
    if (aborted) ed().abortWblock(db());
    else ed().endWblock(db());
    ed().beginSave(db(), "x.dxf");
    EXPECT_FALSE(carrier.isErased());
    ed().saveComplete(db(), "x.dxf");
    EXPECT_TRUE(carrier.isErased());
  }
}

// ---- double click in paper space ----

// A viewport entity of the layout with its frame centred on (x, y).
KvDbObjectId viewport(int16_t number, double x, double y, double width, double height) {
  auto* vp = new KvDbViewport();
  vp->setCenterPoint(KvGePoint3d(x, y, 0));
  vp->setWidth(width);
  vp->setHeight(height);
  vp->setNumber(number);
  vp->setOn();
  KvDbBlockTableRecord* paper = nullptr;
  KvDbObjectId id;
  if (kvdbOpenObject(paper, kvdbWorkingDatabase()->paperSpaceId(), KvDb::kForWrite) != Kv::eOk) {
    delete vp;
    return id;
  }
  if (paper->appendKvDbEntity(id, vp) != Kv::eOk) delete vp;
  else vp->close();
  paper->close();
  return id;
}

// The double click on the paper space of a layout enters the viewports that the layout service
// finds under the point.
TEST_F(ObjectModelTest, TheViewportsUnderAPaperSpacePoint) {
  resbuf tile{};
  tile.restype = RTSHORT;
  tile.resval.i16 = 0;
  ASSERT_EQ(kvedSetVar("TILEMODE", &tile), RTNORM);
  viewport(1, 50, 50, 100, 100);  // the sheet holds every point
  const KvDbObjectId left = viewport(2, 20, 20, 10, 8), right = viewport(3, 60, 20, 10, 8);
  struct Case {
    double x, y;
    std::vector<KvDbObjectId> under;
  } cases[] = {{61, 21, {right}}, {25, 24, {left}}, {40, 40, {}}, {20, 24.5, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    std::vector<KvDbObjectId> found;
    ASSERT_TRUE(ptrKvNvPMService->getViewportsAt(KvGePoint3d(c.x, c.y, 0), found));
    EXPECT_EQ(found, c.under);
  }
}

// ---- rescale callbacks ----

// A scale service that finds the given scale everywhere.
class FixedScaleService : public KvNvPMService {
 public:
  explicit FixedScaleService(double scale) : m_scale(scale) {}
  bool scaleRequest(MvlPMScaleRequest& request) override {
    request.factor2 = m_scale;
    return true;
  }
  bool getViewports(std::vector<KvDbObjectId>&) override { return true; }

 private:
  double m_scale;
};

// The scale service replaced while it lives.
class ServiceSwap {
 public:
  explicit ServiceSwap(KvNvPMService* service) : m_was(ptrKvNvPMService) { ptrKvNvPMService = service; }
  ~ServiceSwap() { ptrKvNvPMService = m_was; }

 private:
  KvNvPMService* m_was;
};

class Rescale : public ObjectModelTest {
 protected:
  // A reference of a one-line block at (10, 0), made a block symbol at the drawing's scale.
  static korvtest::EntityName blockSymbol() {
    const double origin[3] = {0, 0, 0}, end[3] = {1, 1, 0}, at[3] = {10, 0, 0};
    korvtest::putEntity(kvutBuildList(RTDXF0, "BLOCK", 2, "SYMB", 10, origin, 70, 0, 0));
    korvtest::putEntity(kvutBuildList(RTDXF0, "LINE", 10, origin, 11, end, 0));
    korvtest::putEntity(kvutBuildList(RTDXF0, "ENDBLK", 0));
    korvtest::putEntity(kvutBuildList(RTDXF0, "INSERT", 2, "SYMB", 10, at, 0));
    korvtest::EntityName name = korvtest::lastEntityName();
    MvlBlkSymReq request;
    request.reference[0] = name[0];
    request.reference[1] = name[1];
    EXPECT_EQ(mvl_blksym(&request), 1);
    return name;
  }
  static double scaleOf(const korvtest::EntityName& n) {
    const kds_name name = {n[0], n[1]};
    KvRbChain list(kvdbEntGet(name));
    for (const resbuf* r = list.get(); r; r = r->next)
      if (r->restype == 41) return r->resval.real;
    return 0;
  }
  // Runs the callback with a new symbol scale (T: -1) for the object.
  static int16_t run(void (*callback)(KvNvObjCallbackData*), const korvtest::EntityName& object, double scale) {
    KvNvObjRescaleData data;
    data.newSymbolScale = scale;
    KvRbChain list(kvnvObjRescaleDataList(data));
    KvNvObjCallbackData record;
    record.objectEntity[0] = object[0];
    record.objectEntity[1] = object[1];
    record.data = list.get();
    record.status = 7;
    callback(&record);
    return record.status;
  }
};

TEST_F(Rescale, BlockSymbolByTheRatioOfTheScales) {
  const korvtest::EntityName block = blockSymbol();
  FixedScaleService four(4.0);
  struct Case {
    const char* what;
    double scale;
    KvNvPMService* service;
    int16_t status;
    double after;
  } cases[] = {
      {"nil: nothing to do", 0.0, nullptr, 1, 1.0},
      {"T without the service", -1.0, nullptr, 0, 1.0},
      {"a scale", 2.0, nullptr, 1, 2.0},
      {"the same again", 2.0, nullptr, 1, 2.0},
      {"T with the service", -1.0, &four, 1, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceSwap swap(c.service ? c.service : ptrKvNvPMService);
    EXPECT_EQ(run(mvl_rsbk_rescale, block, c.scale), c.status);
    EXPECT_DOUBLE_EQ(scaleOf(block), c.after);
  }
}

TEST_F(Rescale, BlockSymbolWithoutAUsableStoredScaleIsLeftAlone) {
  const korvtest::EntityName block = blockSymbol();
  // A stored scale of 0 gives no ratio; data that do not start with a real are no scale.
  for (resbuf* stored : {kvutBuildList(-3, 1001, "MAVREN_MVLSCALE_13", 1042, 0.0, 0),
                         kvutBuildList(-3, 1001, "MAVREN_MVLSCALE_13", 1000, "2", 0)}) {
    korvtest::addEntityData(block, stored);
    EXPECT_EQ(run(mvl_rsbk_rescale, block, 2.0), 0);
    EXPECT_DOUBLE_EQ(scaleOf(block), 1.0);
  }
}

TEST_F(Rescale, SymbolObjectScaledAboutItsInsertionPoint) {
  const KvDbObjectId main = korvtest::makeLine(0), other = korvtest::makeLine(2);
  const KvDbObjectId carrier = complexOf({main, other}, {"MVL"}, {"SYM"});
  kds_name objectName = {0, 0}, mainName = {0, 0};
  ASSERT_EQ(kvdbGetKdsName(objectName, carrier), Kv::eOk);
  ASSERT_EQ(kvdbGetKdsName(mainName, main), Kv::eOk);
  MvlScaleSymReq request;
  request.object[0] = objectName[0];
  request.object[1] = objectName[1];
  request.entity[0] = mainName[0];
  request.entity[1] = mainName[1];
  request.scale = 1.0;
  ASSERT_EQ(mvl_objscalesym(&request), 1);
  double point[3] = {9, 9, 9}, scale = 0;
  int16_t useOld = 5;
  ASSERT_EQ(mvl_objgetinspt(mainName, point, &scale, &useOld, 7), 1);
  EXPECT_EQ(useOld, 0);

  // The x of the other line's end: 10 before, the scale times that after (about the origin).
  auto endOfOther = [&]() {
    kds_name n = {0, 0};
    kvdbGetKdsName(n, other);
    KvRbChain l(kvdbEntGet(n));
    for (const resbuf* r = l.get(); r; r = r->next)
      if (r->restype == 11) return r->resval.point[0];
    return -1.0;
  };
  const korvtest::EntityName object = {objectName[0], objectName[1]};
  {
    ServiceSwap none(ptrKvNvPMService);
    EXPECT_EQ(run(mvl_rssym_rescale, object, -1.0), 0);  // T without a service finds no scale
    EXPECT_DOUBLE_EQ(endOfOther(), 10.0);
  }
  FixedScaleService three(3.0);
  ServiceSwap swap(&three);
  EXPECT_EQ(run(mvl_rssym_rescale, object, -1.0), 1);
  EXPECT_DOUBLE_EQ(endOfOther(), 30.0);
  ASSERT_EQ(mvl_objgetinspt(mainName, point, &scale, &useOld, 2), 1);
  EXPECT_DOUBLE_EQ(scale, 3.0);
}

TEST_F(ObjectModelTest, SymbolDataMissingAndPartial) {
  const KvDbObjectId line = korvtest::makeLine(0);
  kds_name name = {0, 0};
  ASSERT_EQ(kvdbGetKdsName(name, line), Kv::eOk);
  double point[3] = {7, 7, 7}, scale = 7;
  int16_t useOld = 7;
  EXPECT_EQ(mvl_objgetinspt(name, point, &scale, &useOld, 7), -1);
  EXPECT_EQ(point[0], 7);
  EXPECT_EQ(scale, 7);
  const double at[3] = {1, 2, 3};
  ASSERT_EQ(mvl_objsetinspt(name, at, 5.0, 1, MVL_INSPT_POINT), 1);
  EXPECT_EQ(mvl_objgetinspt(name, point, &scale, &useOld, MVL_INSPT_POINT | MVL_INSPT_SCALE), 0);
  EXPECT_EQ(point[2], 3);  // read before the missing part
  EXPECT_EQ(scale, 7);
}

}  // namespace
