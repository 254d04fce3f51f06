// The shared services of the object model: extended-data sections, the scoped layer unlocker
// and the layer repair, the drawing-settings values, the point monitor and the viewport test.
#include "korvm/objects/obj_visitors.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/rx/kvrx.h"
#include "korvm/app/settings_service.h"
#include "korvm/input/input_services.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_manager.h"
#include "kvme/kvme_modules.h"
#include "tests/korvm/objects/object_test_support.h"

namespace {

std::string codes(const resbuf* chain) {
  std::string out;
  // Appended, not (...) + std::to_string(...): GCC 12 at -O3 sees an impossible size in the copy
  // of that insertion at the front (a false -Wstringop-overflow).
  for (const resbuf* r = chain; r; r = r->next) out.append(out.empty() ? "" : " ").append(std::to_string(r->restype));
  return out;
}

TEST(ObjSections, EndAndCut) {
  struct Case {
    int start;          // index of the node given
    const char* end;    // codes from the node to the section's end
    bool cut;
    const char* after;  // the whole chain after the cut
  };
  const Case cases[] = {
      {0, "1001 1000 1070", true, "1001 1001 1005"},  // the first section
      {2, "1070", false, "1001 1000 1070 1001 1005"},   // the section's last node
      {3, "1001 1005", true, "1001 1000 1070 1001"},    // the last section runs to the end
      {4, "1005", false, "1001 1000 1070 1001 1005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    KvRbChain chain(kvutBuildList(1001, "A", 1000, "x", 1070, 1, 1001, "B", 1005, "1F", 0));
    resbuf* node = chain.get();
    for (int i = 0; i < c.start; ++i) node = node->next;
    resbuf* end = sectionEnd(node);
    std::string walked;
    for (resbuf* r = node; r; r = r->next) {
      walked.append(walked.empty() ? "" : " ").append(std::to_string(r->restype));  // as in codes()
      if (r == end) break;
    }
    EXPECT_EQ(walked, c.end);
    EXPECT_EQ(cutSection(node), c.cut);
    EXPECT_EQ(codes(chain.get()), c.after);
  }
  EXPECT_EQ(sectionEnd(nullptr), nullptr);
  EXPECT_FALSE(cutSection(nullptr));
}

class ObjVisitors : public korvtest::ObjectModelTest {
 protected:
  // The module's classes (the settings object, the point monitor) as the module's load
  // registers them.
  void SetUp() override {
    ASSERT_TRUE(initKvMeClasses("korvm.kvx"));
    ObjectModelTest::SetUp();
  }
  void TearDown() override {
    ObjectModelTest::TearDown();
    removeKvMeClasses("korvm.kvx");
  }
  static KvDbObjectId make(resbuf* list) { return korvtest::makeEntity(list); }
  static KvDbObjectId point(const char* layer) { return korvtest::makePoint(layer); }
  static KvDbObjectId layer(const char* name, bool locked) {
    KvRbChain list(kvutBuildList(RTDXF0, "LAYER", 2, name, 70, locked ? 4 : 0, 0));
    EXPECT_EQ(kvdbEntMake(list.get()), RTNORM);
    KvDbSymbolTable* table = nullptr;
    EXPECT_EQ(kvdbOpenObject(table, kvdbWorkingDatabase()->layerTableId(), KvDb::kForRead), Kv::eOk);
    KvDbObjectId rec;
    EXPECT_EQ(table->getAt(name, rec), Kv::eOk);
    table->close();
    return rec;
  }
  static bool locked(KvDbObjectId id) {
    KvDbLayerTableRecord* rec = nullptr;
    EXPECT_EQ(kvdbOpenObject(rec, id, KvDb::kForRead), Kv::eOk);
    const bool on = rec && rec->isLocked();
    if (rec) rec->close();
    return on;
  }
  static std::string layerOf(KvDbObjectId id) {
    KvDbEntity* e = nullptr;
    if (kvdbOpenObject(e, id, KvDb::kForRead, true) != Kv::eOk) return "?";
    std::string name = e->layer();
    e->close();
    return name;
  }
};

TEST_F(ObjVisitors, UnlockerUnlocksEachLayerOnceAndLocksItAgain) {
  const KvDbObjectId l = layer("L", true), free = layer("F", false);
  const KvNvObjIdArray ids{point("L"), point("L"), point("F")};
  {
    KvNvObjUnlockLayer guard(ids, true, false);
    EXPECT_EQ(guard.unlocked(), KvNvObjIdArray{l});
    EXPECT_FALSE(locked(l));
    // Without repair nothing moves.
    for (KvDbObjectId id : ids) EXPECT_NE(layerOf(id), "0");
  }
  EXPECT_TRUE(locked(l));
  EXPECT_FALSE(locked(free));
  {
    // A layer record given directly; without unlock nothing is touched.
    KvNvObjUnlockLayer direct(l, true, false);
    EXPECT_FALSE(locked(l));
    KvNvObjUnlockLayer none(ids, false, false);
    EXPECT_TRUE(none.unlocked().empty());
  }
  EXPECT_TRUE(locked(l));
  {
    // From an entity the caller holds open.
    KvDbEntity* e = nullptr;
    ASSERT_EQ(kvdbOpenObject(e, ids[0], KvDb::kForRead), Kv::eOk);
    KvNvObjUnlockLayer held(e, true, false);
    e->close();
    EXPECT_EQ(held.unlocked(), KvNvObjIdArray{l});
  }
  EXPECT_TRUE(locked(l));
}

TEST_F(ObjVisitors, LayerRepairPutsTheObjectsOwnEntitiesOnLayerZero) {
  layer("A", false);
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  std::unique_ptr<KvNvObjObject> onA(mgr->createComplexObject({point("0")}, {"MVL"}, {"LEADER"}, {}, nullptr, nullptr, 1, 0, 0));
  std::unique_ptr<KvNvObjObject> onZero(mgr->createComplexObject({point("0")}, {"MVL"}, {"LEADER"}, {}, nullptr, nullptr, 1, 0, 0));
  ASSERT_NE(onA, nullptr);
  ASSERT_NE(onZero, nullptr);
  const KvDbObjectId a = onA->objectId();
  onA.reset();
  onZero.reset();
  {
    KvDbEntity* e = nullptr;
    ASSERT_EQ(kvdbOpenObject(e, a, KvDb::kForWrite, true), Kv::eOk);
    ASSERT_EQ(e->setLayer("A"), Kv::eOk);
    e->close();
  }
  KnvObjRepairLayers repair;
  currentObjData()->visitAll(repair);
  EXPECT_EQ(repair.ids().size(), 2u);
  EXPECT_EQ(layerOf(a), "0");

  const KvDbObjectId b = point("0");
  {
    KvDbEntity* e = nullptr;
    ASSERT_EQ(kvdbOpenObject(e, b, KvDb::kForWrite), Kv::eOk);
    // An entity whose layer is missing from the table goes to "0" as well.
    KvDbFieldList& fields = e->fieldsForWrite();
    for (KvDbField& f : fields)
      if (f.code == 8) f.text = "NOSUCHLAYER";
    e->close();
  }
  ASSERT_EQ(layerOf(b), "NOSUCHLAYER");
  { KvNvObjUnlockLayer repairOnly(b, false, true); }
  EXPECT_EQ(layerOf(b), "0");
}

TEST_F(ObjVisitors, SettingsValues) {
  EXPECT_TRUE(settingsObjectId(nullptr).isNull());  // the drawing has no settings yet
  std::string text = "x";
  double value = 1;
  EXPECT_FALSE(settingsString(KvDbObjectId(), "LASTOBJ", text, true));
  KvNvSettings* settings = mvlCfgUSvc()->createSettings("DWGSETTINGS", false, true);
  ASSERT_NE(settings, nullptr);
  const KvDbObjectId id = settingsObjectId(kvdbWorkingDatabase());
  ASSERT_FALSE(id.isNull());
  EXPECT_EQ(settingsObjectId(nullptr), id);
  // An absent value does not read; a write makes it with the written type.
  EXPECT_FALSE(settingsString(id, "LASTOBJ", text, true));
  EXPECT_EQ(settings->typeOf("LASTOBJ"), 0);
  text = "0";
  EXPECT_TRUE(settingsString(id, "LASTOBJ", text, false));
  EXPECT_NE(settings->typeOf("LASTOBJ"), 0);
  EXPECT_TRUE(settingsDouble(id, "TIMESTAMP", value, false));
  text = "3A";
  EXPECT_TRUE(settingsString(id, "LASTOBJ", text, false));
  text.clear();
  EXPECT_TRUE(settingsString(id, "LASTOBJ", text, true));
  EXPECT_EQ(text, "3A");
  value = 2.5;
  EXPECT_TRUE(settingsDouble(id, "TIMESTAMP", value, false));
  value = 0;
  EXPECT_TRUE(settingsDouble(id, "TIMESTAMP", value, true));
  EXPECT_EQ(value, 2.5);
  EXPECT_FALSE(settingsDouble(id, "LASTOBJ", value, true));  // held as text
  EXPECT_FALSE(settingsString(id, nullptr, text, true));
  // An object that is no settings object.
  EXPECT_FALSE(settingsDouble(kvdbWorkingDatabase()->layerZero(), "TIMESTAMP", value, true));
}

TEST_F(ObjVisitors, MonitorPointAndPaperSpaceViewport) {
  KvGePoint3d p(9, 9, 9);
  EXPECT_TRUE(monitorPoint(p));  // the module publishes the point monitor
  EXPECT_FALSE(isPaperSpaceViewportCurrent());
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = 0;
  ASSERT_EQ(kvedSetVar("TILEMODE", &rb), RTNORM);
  ASSERT_EQ(kvedGetVar("CVPORT", &rb), RTNORM);
  EXPECT_EQ(isPaperSpaceViewportCurrent(), rb.resval.i16 == 1);
  EXPECT_TRUE(isPaperSpaceViewportCurrent());
}

TEST_F(ObjVisitors, AMonitorPublishedAfterAFailedLookIsFound) {
  // The input side may publish its monitor after the first double click asked for it.
  auto* service = static_cast<KvRxService*>(kvrxGetService(KVNV_POINT_MONITOR_SERVICE));
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(kvrxDynamicLinker()->unregisterService(KVNV_POINT_MONITOR_SERVICE));
  KvGePoint3d p;
  EXPECT_FALSE(monitorPoint(p));
  kvrxDynamicLinker()->registerService(KVNV_POINT_MONITOR_SERVICE, service);
  EXPECT_TRUE(monitorPoint(p));
}

}  // namespace
