// The per-drawing object cache: its records and what collect finds by patterns, hierarchy and
// flags, the refresh by the drawing's time stamp, the reload from marker points up to the last
// saved object, visiting the objects, and one cache per open document following activation.
#include "korvm/objects/obj_cache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/app/settings_service.h"
#include "korvm/objects/obj_kinds.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/obj_reactors.h"
#include "korvm/objects/obj_visitors.h"
#include "kvme/kn2d_struct_service.h"
#include "kvme/kvme_modules.h"
#include "tests/korvm/objects/object_test_support.h"

namespace {

class ObjCache : public korvtest::ObjectModelTest {
 protected:
  // The module's classes (the settings object, the point monitor) as the module's load
  // registers them.
  void SetUp() override {
    ASSERT_TRUE(initKvMeClasses("korvm.kvx"));
    ObjectModelTest::SetUp();
    // The drawing holds the object model's settings, as the product's drawings do.
    KvNvSettings* settings = mvlCfgUSvc()->createSettings("DWGSETTINGS", false, true);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->setDouble("TIMESTAMP", 0));
    ASSERT_TRUE(settings->setString("LASTOBJ", "0"));
  }
  void TearDown() override {
    ObjectModelTest::TearDown();
    removeKvMeClasses("korvm.kvx");
  }
  static KvDbObjectId point(const char* layer = "0") { return korvtest::makePoint(layer); }
  // A complex object over one new point; answers its carrier.
  static KvDbObjectId complex(const KvNvObjTextArray& owners, const KvNvObjTextArray& types, int16_t hierarchy = 1) {
    return complexOf({point()}, owners, types, hierarchy);
  }
  static std::set<KvDbObjectId> ids(KvNvObjObjectArray* array) {
    std::set<KvDbObjectId> out;
    KvNvObjIdArray all;
    if (array) array->appendIds(all);
    out.insert(all.begin(), all.end());
    delete array;
    return out;
  }
  static double drawingStamp() {
    double v = -1;
    settingsDouble(settingsObjectId(nullptr), "TIMESTAMP", v, true);
    return v;
  }
  static void setDrawingStamp(double v) { ASSERT_TRUE(settingsDouble(settingsObjectId(nullptr), "TIMESTAMP", v, false)); }
  // The carrier back as the marker point a saved drawing holds: not erased.
  static void restore(KvDbObjectId id, bool visible) {
    KvDbEntity* e = nullptr;
    ASSERT_EQ(kvdbOpenObject(e, id, KvDb::kForWrite, true), Kv::eOk);
    e->erase(false);
    e->setVisibility(visible ? KvDb::kVisible : KvDb::kInvisible);
    e->close();
  }
};

TEST_F(ObjCache, DocumentOpenBeforeTheStartHasACacheThatLearnsNewObjects) {
  KvNvObjData* cache = currentObjData();
  ASSERT_NE(cache, nullptr);
  const KvDbObjectId c = complex({"MVL"}, {"LEADER"}, 3);
  ASSERT_TRUE(cache->contains(c));
  const KvNvObjData::Record& r = *cache->records().at(c);
  EXPECT_EQ(r.handle, c.handle().text());
  EXPECT_EQ(r.owners, KvNvObjTextArray{"MVL"});
  EXPECT_EQ(r.types, KvNvObjTextArray{"LEADER"});
  EXPECT_EQ(r.hierarchy, 3);
  EXPECT_EQ(r.dirty, 0);

  // A plain entity is no object: nothing is entered.
  KvNvObjObjectImpl plain(point());
  EXPECT_FALSE(cache->addObject(&plain));
  EXPECT_FALSE(cache->addObject(nullptr));

  // The check's cache flag: an object the cache does not hold answers 220.
  KvNvObjObjectImpl known(c);
  EXPECT_EQ(known.check(KvDbObjectId(), 4), 0);
  cache->clear();
  KvNvObjObjectImpl unknown(c);
  EXPECT_EQ(unknown.check(KvDbObjectId(), 4), KVNV_OBJ_NOT_CACHED);

  // Erasing a complex definition (a carrier copied visible, say) hands the object to the
  // cache when it lacks it.
  restore(c, true);
  KvDbEntity* e = nullptr;
  ASSERT_EQ(kvdbOpenObject(e, c, KvDb::kForWrite), Kv::eOk);
  EXPECT_TRUE(mgr()->eraseComplexDefinition(e));
  e->close();
  EXPECT_TRUE(cache->contains(c));
  EXPECT_TRUE(c.isErased());
}

TEST_F(ObjCache, CollectByPatternsHierarchyAndFlags) {
  const KvDbObjectId shclMvf = complex({"MVF"}, {"SHCL"}, 1);
  const KvDbObjectId shclMvl = complex({"MVL", "MVF"}, {"SHCL", "CHA"}, 2);
  const KvDbObjectId leader = complex({"MVL"}, {"LEADER"}, 3);
  const KvDbObjectId gone = complex({"MVL"}, {"LEADER"}, 3);
  {
    KvNvObjObjectImpl o(gone);
    ASSERT_EQ(o.dissolve(false), 0);  // dissolved: counts as erased, its record stays
  }
  ASSERT_TRUE(currentObjData()->contains(gone));
  const int16_t any = KVNV_OBJ_ANY_HIERARCHY;
  struct Case {
    const char* name;
    KvNvObjTextArray owners, types;
    int16_t hierarchy;
    int flags;
    std::set<KvDbObjectId> expected;
  };
  const Case cases[] = {
      {"type and owner at the same position", {"MVF"}, {"SH*"}, any, 0, {shclMvf}},
      {"type alone", {}, {"SH*"}, any, 0, {shclMvf, shclMvl}},
      {"owner alone", {"MVF"}, {}, any, 0, {shclMvf, shclMvl}},
      {"every pair must be met", {"MVL", "MVF"}, {"SHCL", "CHA"}, any, 0, {shclMvl}},
      {"an index with one pattern uses it alone", {"", "MVF"}, {"LEADER"}, any, 0, {}},
      {"no patterns: all live objects", {}, {}, any, 0, {shclMvf, shclMvl, leader}},
      {"hierarchy", {}, {}, 2, 0, {shclMvl}},
      {"erased ones with flag 4", {}, {"LEADER"}, any, 4, {leader, gone}},
      {"current space", {}, {}, 3, 8, {leader}},
      {"nothing", {"X*"}, {}, any, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvNvObjObjectArray* out = nullptr;
    EXPECT_EQ(currentObjData()->collect(&out, &c.owners, &c.types, c.hierarchy, c.flags), 0);
    if (c.expected.empty()) {
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(ids(out), c.expected);
    // The manager asks the cache with flag 1.
    out = nullptr;
    EXPECT_EQ(mgr()->collectObjectsRaw(&out, &c.owners, &c.types, c.hierarchy, 1 | c.flags), 0);
    EXPECT_EQ(ids(out), c.expected);
  }
  // With a layout shown, the current space is the paper space, where no object lies.
  resbuf tile{};
  tile.restype = RTSHORT;
  tile.resval.i16 = 0;
  ASSERT_EQ(kvedSetVar("TILEMODE", &tile), RTNORM);
  KvNvObjObjectArray* out = nullptr;
  EXPECT_EQ(currentObjData()->collect(&out, nullptr, nullptr, any, 8), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ids(out), std::set<KvDbObjectId>{});
}

TEST_F(ObjCache, RefreshFollowsTheDrawingsTimeStamp) {
  KvNvObjData* cache = currentObjData();
  ASSERT_NE(cache, nullptr);
  const KvDbObjectId c = complex({"MVL"}, {"LEADER"}, 1);
  cache->refresh();  // the settings object came after the cache: the stamps meet now
  EXPECT_GT(cache->timeStamp(), 20000101.0);
  EXPECT_EQ(drawingStamp(), cache->timeStamp());

  KvNvObjObjectImpl o(c);
  ASSERT_EQ(o.setHierarchy(5), 0);
  ASSERT_TRUE(cache->updateObject(&o, false));
  EXPECT_EQ(cache->records().at(c)->dirty, KvNvObjData::kHierarchyChanged);
  ASSERT_EQ(o.save(), 0);
  // Changed behind the cache's back (as an undo does).
  {
    KvNvObjObjectImpl other(c);
    ASSERT_EQ(other.setHierarchy(7), 0);
    ASSERT_EQ(other.addType("MVF", "SHCL"), 0);
    ASSERT_EQ(other.save(), 0);
  }
  cache->records().at(c)->dirty |= KvNvObjData::kTypesChanged;

  // Within 1e-8 nothing is read, and the marks stay.
  const double stamp = cache->timeStamp();
  setDrawingStamp(stamp + 5e-9);
  cache->refresh();
  EXPECT_EQ(cache->records().at(c)->hierarchy, 5);
  EXPECT_EQ(cache->records().at(c)->types, KvNvObjTextArray{"LEADER"});

  // A level opened inside a command refreshes nothing; the outermost one does.
  setDrawingStamp(stamp - 1);
  MvDisp* disp = mvl_disp_get();
  disp->sendCmdStarted(1, 0);
  EXPECT_EQ(cache->records().at(c)->hierarchy, 5);
  disp->sendCmdStarted(0, 0);
  const KvNvObjData::Record& r = *cache->records().at(c);
  EXPECT_EQ(r.hierarchy, 7);
  EXPECT_EQ(r.types, (KvNvObjTextArray{"LEADER", "SHCL"}));
  EXPECT_EQ(r.owners, (KvNvObjTextArray{"MVL", "MVF"}));
  EXPECT_EQ(r.dirty, KvNvObjData::kHierarchyChanged | KvNvObjData::kTypesChanged);
  EXPECT_EQ(drawingStamp(), cache->timeStamp());
}

TEST_F(ObjCache, ReloadTakesMarkerPointsUpToTheLastSavedObjectAndErasesThemAll) {
  KvRbChain layer(kvutBuildList(RTDXF0, "LAYER", 2, "L", 70, 0, RTNONE));
  ASSERT_EQ(kvdbEntMake(layer.get()), RTNORM);
  const KvDbObjectId a = complex({"MVL"}, {"LEADER"});
  const KvDbObjectId b = complex({"MVF"}, {"SHCL"});
  const KvDbObjectId c = complex({"MVL"}, {"CHA"});
  ASSERT_TRUE(a.handle() < b.handle() && b.handle() < c.handle());
  restore(a, true);
  restore(b, false);
  restore(c, false);
  {
    KvDbEntity* e = nullptr;
    ASSERT_EQ(kvdbOpenObject(e, a, KvDb::kForWrite), Kv::eOk);
    ASSERT_EQ(e->setLayer("L"), Kv::eOk);
    e->close();
  }
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbLayerTableRecord* rec = nullptr;
  KvDbSymbolTable* layers = nullptr;
  ASSERT_EQ(kvdbOpenObject(layers, db->layerTableId(), KvDb::kForRead), Kv::eOk);
  KvDbObjectId layerL;
  ASSERT_EQ(layers->getAt("L", layerL), Kv::eOk);
  layers->close();
  ASSERT_EQ(kvdbOpenObject(rec, layerL, KvDb::kForWrite), Kv::eOk);
  rec->setIsLocked(true);
  rec->close();
  // A hidden block reference marked as a dissolved object goes at once.
  KvRbChain block(kvutBuildList(RTDXF0, "BLOCK", 2, "B", 70, 0, 10, std::vector<double>{0, 0, 0}.data(), 0));
  ASSERT_EQ(kvdbEntMake(block.get()), RTNORM);
  KvRbChain end(kvutBuildList(RTDXF0, "ENDBLK", 0));
  ASSERT_EQ(kvdbEntMake(end.get()), RTNORM);
  KvRbChain insert(kvutBuildList(RTDXF0, "INSERT", 2, "B", 60, 1, 10, std::vector<double>{0, 0, 0}.data(), -3, 1001,
                                 "MAVREN_MVLOENT_13", 1002, "{", 1000, "MYREF", 1005, "0", 1002, "}", 0));
  ASSERT_EQ(kvdbEntMake(insert.get()), RTNORM);
  kds_name n = {0, 0};
  ASSERT_EQ(kvdbEntLast(n), RTNORM);
  const KvDbObjectId hidden = KvDbObjectId::fromOldId(n[0]);
  ASSERT_FALSE(hidden.isErased());

  std::string last = b.handle().text();
  ASSERT_TRUE(settingsString(settingsObjectId(db), "LASTOBJ", last, false));
  KvNvObjData* cache = currentObjData();
  cache->markLoaded("(load \"x\")");
  cache->reload(db);

  std::set<KvDbObjectId> held;
  for (const auto& entry : cache->records()) held.insert(entry.first);
  EXPECT_EQ(held, (std::set<KvDbObjectId>{a, b}));
  EXPECT_TRUE(cache->needsLoading("(load \"x\")"));
  for (KvDbObjectId id : {a, b, c}) {
    EXPECT_TRUE(id.isErased());
    KvDbEntity* e = nullptr;
    ASSERT_EQ(kvdbOpenObject(e, id, KvDb::kForRead, true), Kv::eOk);
    EXPECT_EQ(e->visibility(), KvDb::kInvisible);
    e->close();
  }
  EXPECT_TRUE(hidden.isErased());
  ASSERT_EQ(kvdbOpenObject(rec, layerL, KvDb::kForRead), Kv::eOk);
  EXPECT_TRUE(rec->isLocked());
  rec->close();
  EXPECT_EQ(drawingStamp(), cache->timeStamp());

  // Without a limit every complex object of the marker points is taken in.
  restore(c, false);
  last = "0";
  ASSERT_TRUE(settingsString(settingsObjectId(db), "LASTOBJ", last, false));
  cache->reload(db);
  EXPECT_TRUE(cache->contains(c));
  EXPECT_FALSE(cache->contains(a));  // erased already: no marker point any more
}

TEST_F(ObjCache, OpeningADrawingReadsItsCacheFromTheMarkerPoints) {
  const KvDbObjectId a = complex({"MVL"}, {"LEADER"}, 4);
  const KvDbObjectId b = complex({"MVF"}, {"SHCL"});
  // The save restores every carrier: each is written as a marker point.
  const std::string handle = a.handle().text();
  const std::string path = ::testing::TempDir() + "korv_obj_cache_" + std::to_string(::getpid()) + ".dxf";
  ASSERT_EQ(kvDocManagerPtr()->saveDocument(doc, path.c_str()), RTNORM);
  KvApDocument* opened = kvDocManagerPtr()->openDocument(path.c_str());
  std::remove(path.c_str());
  ASSERT_NE(opened, nullptr);
  KvNvObjData* cache = currentObjData();
  ASSERT_NE(cache, nullptr);
  ASSERT_EQ(cache->records().size(), 2u);
  const KvNvObjData::Record* found = nullptr;
  for (const auto& [key, rec] : cache->records())
    if (rec->handle == handle) found = &*rec;
  ASSERT_NE(found, nullptr);
  const KvNvObjData::Record& r = *found;
  EXPECT_NE(b.handle().text(), handle);
  EXPECT_EQ(r.types, KvNvObjTextArray{"LEADER"});
  EXPECT_EQ(r.hierarchy, 4);
  EXPECT_TRUE(r.id.isErased());  // the marker point is a carrier again
  const KvNvObjTextArray leader{"LEADER"};
  KvNvObjObjectArray* out = nullptr;
  EXPECT_EQ(mgr()->collectObjectsRaw(&out, nullptr, &leader, KVNV_OBJ_ANY_HIERARCHY, 1), 0);
  EXPECT_EQ(ids(out), std::set<KvDbObjectId>{r.id});
}

struct RecordingVisitor : KvNvObjVisitor {
  std::vector<std::string> log;
  void begin() override { log.push_back("begin"); }
  void end() override { log.push_back("end"); }
  void visit(KvNvObjObject* o) override { log.push_back("visit " + o->objectId().handle().text()); }
  void visitInvalid(KvDbObjectId id) override { log.push_back("invalid " + id.handle().text()); }
};

TEST_F(ObjCache, VisitAllTellsSoundObjectsFromBrokenOnes) {
  const KvDbObjectId a = complex({"MVL"}, {"LEADER"});
  const KvDbObjectId b = complex({"MVL"}, {"LEADER"});
  {
    KvNvObjObjectImpl o(b);
    ASSERT_EQ(o.dissolve(false), 0);  // MYREF "0": its check fails
  }
  RecordingVisitor v;
  currentObjData()->visitAll(v);
  EXPECT_EQ(v.log, (std::vector<std::string>{"begin", "visit " + a.handle().text(), "invalid " + b.handle().text(), "end"}));
}

// The carriers read straight from their data answer as the objects do: the carrier and its
// extensions in the order of the object's walk, a broken own reference as a failed check, and
// an entity that carries no complex object left to the object itself.
TEST_F(ObjCache, CarrierChainsReadFromTheDataAnswerAsTheObjects) {
  KvNvObjIdArray many;
  for (int i = 0; i < 250; ++i) many.push_back(point());
  const KvDbObjectId one = complex({"MVL"}, {"LEADER"});
  const KvDbObjectId extended = complexOf(many, {"MVL"}, {"LEADER"});
  const KvDbObjectId broken = complex({"MVL"}, {"LEADER"});
  {
    KvNvObjObjectImpl o(broken);
    ASSERT_EQ(o.dissolve(false), 0);  // MYREF "0"
  }
  const KvDbObjectId plain = point();
  struct Case {
    const char* what;
    KvDbObjectId id;
    int answer;
    size_t carriers;  // at least
  };
  for (const Case& c : {Case{"one carrier", one, 1, 1}, Case{"extended", extended, 1, 2}, Case{"broken", broken, -1, 0},
                        Case{"no object", plain, 0, 0}}) {
    SCOPED_TRACE(c.what);
    KvNvObjIdArray chain;
    EXPECT_EQ(kvnv_obj::complexCarrierChain(c.id, chain), c.answer);
    if (c.answer <= 0) {
      EXPECT_TRUE(chain.empty());
      continue;
    }
    KvNvObjIdArray walked;
    KvNvObjObjectImpl o(c.id);
    ASSERT_EQ(o.getExtensionIds(walked, false), 0);
    EXPECT_GE(walked.size(), c.carriers);
    EXPECT_EQ(chain, walked);
  }
}

// A save writes every carrier of every object, an extended one's extensions and a carrier on a
// locked layer among them: the drawing opened again holds all the objects.
TEST_F(ObjCache, ASaveWritesEveryCarrierWhateverItsLayer) {
  KvRbChain layer(kvutBuildList(RTDXF0, "LAYER", 2, "L", 70, 0, RTNONE));
  ASSERT_EQ(kvdbEntMake(layer.get()), RTNORM);
  KvNvObjIdArray many;
  for (int i = 0; i < 250; ++i) many.push_back(point());
  const KvDbObjectId plain = complex({"MVL"}, {"LEADER"});
  const KvDbObjectId extended = complexOf(many, {"MVL"}, {"SHCL"});
  const KvDbObjectId onLocked = complex({"MVF"}, {"CHA"});
  {
    KvDbEntity* e = nullptr;
    ASSERT_EQ(kvdbOpenObject(e, onLocked, KvDb::kForWrite, true), Kv::eOk);
    ASSERT_EQ(e->setLayer("L"), Kv::eOk);
    e->close();
    KvDbSymbolTable* layers = nullptr;
    ASSERT_EQ(kvdbOpenObject(layers, kvdbWorkingDatabase()->layerTableId(), KvDb::kForRead), Kv::eOk);
    KvDbObjectId layerL;
    ASSERT_EQ(layers->getAt("L", layerL), Kv::eOk);
    layers->close();
    KvDbLayerTableRecord* rec = nullptr;
    ASSERT_EQ(kvdbOpenObject(rec, layerL, KvDb::kForWrite), Kv::eOk);
    rec->setIsLocked(true);
    rec->close();
  }
  std::set<std::string> handles;
  for (KvDbObjectId id : {plain, extended, onLocked}) handles.insert(id.handle().text());
  const std::string path = ::testing::TempDir() + "korv_obj_save_" + std::to_string(::getpid()) + ".dxf";
  ASSERT_EQ(kvDocManagerPtr()->saveDocument(doc, path.c_str()), RTNORM);
  // The save leaves the carriers erased and the layer locked, as they were.
  for (KvDbObjectId id : {plain, extended, onLocked}) EXPECT_TRUE(id.isErased());
  KvApDocument* opened = kvDocManagerPtr()->openDocument(path.c_str());
  std::remove(path.c_str());
  ASSERT_NE(opened, nullptr);
  KvNvObjData* cache = currentObjData();
  ASSERT_NE(cache, nullptr);
  std::set<std::string> found;
  for (const auto& [key, rec] : cache->records()) found.insert(rec->handle);
  EXPECT_EQ(found, handles);
  for (const auto& [key, rec] : cache->records()) {
    if (rec->handle != extended.handle().text()) continue;
    KvNvObjIdArray members;
    KvNvObjObjectImpl o(rec->id);
    ASSERT_EQ(o.getMembers(members, true), 0);
    EXPECT_EQ(members.size(), many.size());
  }
}

TEST_F(ObjCache, EachDocumentKeepsItsOwnCacheAndTheCurrentOneFollowsActivation) {
  ASSERT_TRUE(kvmeInstallKn2dStructService());
  KvApDocManager* dm = kvDocManagerPtr();
  KvNvObjData* first = currentObjData();
  ASSERT_NE(first, nullptr);
  const KvDbObjectId a = complex({"MVL"}, {"LEADER"});

  KvApDocument* second = dm->newDocument();
  ASSERT_NE(second, nullptr);
  KvNvObjData* other = currentObjData();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
  EXPECT_EQ(other->database(), second->database());
  // The new drawing's cache is read, and its assembly reactor joins the service.
  KvImService* service = KvImService::cast(kvrxGetService(KN2D_STRUCT_SERVICE_NAME));
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->appReactors(), std::vector<KvImAppReactor*>{&other->appReactor()});
  EXPECT_EQ(other->appReactor().service(), service);
  const KvNvObjTextArray leader{"LEADER"};
  KvNvObjObjectArray* out = nullptr;
  EXPECT_EQ(mgr()->collectObjectsRaw(&out, nullptr, &leader, KVNV_OBJ_ANY_HIERARCHY, 1), 0);
  EXPECT_EQ(out, nullptr);
  const KvDbObjectId b = complex({"MVL"}, {"LEADER"});
  EXPECT_TRUE(other->contains(b));
  EXPECT_FALSE(other->contains(a));

  ASSERT_TRUE(dm->activateDocument(doc));
  EXPECT_EQ(currentObjData(), first);
  EXPECT_EQ(MvlObjDocReactor::currentDocument(), doc);
  EXPECT_TRUE(first->contains(a));
  EXPECT_FALSE(first->contains(b));
  ASSERT_TRUE(dm->activateDocument(second));
  EXPECT_EQ(currentObjData(), other);

  // The closed document's cache goes, and its reactor leaves the service.
  ASSERT_TRUE(dm->closeDocument(second));
  EXPECT_TRUE(service->appReactors().empty());
  EXPECT_EQ(currentObjData(), first);
  kvmeRemoveKn2dStructService();

  // With the first document closed, a command in a later one still refreshes its cache.
  KvApDocument* third = dm->newDocument();
  ASSERT_NE(third, nullptr);
  KvNvSettings* settings = mvlCfgUSvc()->createSettings("DWGSETTINGS", false, true);
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(settings->setDouble("TIMESTAMP", 1.0));
  ASSERT_TRUE(dm->closeDocument(doc));
  ASSERT_EQ(dm->curDocument(), third);
  KvNvObjData* last = currentObjData();
  ASSERT_NE(last, nullptr);
  EXPECT_NE(drawingStamp(), last->timeStamp());
  mvl_disp_get()->sendCmdStarted(0, 0);
  EXPECT_EQ(drawingStamp(), last->timeStamp());
}

}  // namespace
