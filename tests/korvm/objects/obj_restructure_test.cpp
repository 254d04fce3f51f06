// The assembly-application reactor over a working assembly structure: which objects follow a
// restructure ("2DSR1" judged by the default callback), apply, end and abort only for the
// current operation, views put on their layers, and component events passed to the shaft-hide
// service.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/rx/kvrx.h"
#include "korvm/input/selection_sets.h"
#include "korvm/mv/mv_korv/mv_korvane.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_context.h"
#include "korvm/objects/obj_helpers.h"
#include "korvm/objects/obj_manager.h"
#include "kvme/kn2d_struct_service.h"
#include "mavren/mv_system.h"
#include "tests/korvm/objects/object_test_support.h"
#include "tests/support/struct_service.h"

namespace {

// The assembly module's view class, of the test's own.
class TestView : public KvDbObject {
 public:
  static KvRxClass* desc() { return s_class; }
  KvRxClass* isA() const override { return s_class; }
  static KvRxClass* s_class;
};
KvRxClass* TestView::s_class = nullptr;

// The calculation module's shaft-hide situation class, of the test's own.
class TestSituation : public KvDbObject {
 public:
  KvRxClass* isA() const override { return s_class; }
  static KvRxClass* s_class;
};
KvRxClass* TestSituation::s_class = nullptr;

// Records what the shaft-hide service is told.
class RecordingShn : public KvNvShnService {
 public:
  void componentsChanged(const std::vector<KvDbObjectId>& c) override { changed.push_back(c); }
  void situationCloned(KvDbObjectId source, KvDbObjectId clone) override { cloned.emplace_back(source, clone); }
  void componentEvent(KvDbObjectId c) override { events.push_back(c); }
  void componentEventValue(KvDbObjectId c, int v) override { values.emplace_back(c, v); }
  void entriesReported(const KvKn2dEntryTable& t) override { tables.push_back(t.entries.size()); }
  std::vector<std::vector<KvDbObjectId>> changed;
  std::vector<std::pair<KvDbObjectId, KvDbObjectId>> cloned;
  std::vector<KvDbObjectId> events;
  std::vector<std::pair<KvDbObjectId, int>> values;
  std::vector<size_t> tables;
};

class ObjRestructure : public korvtest::ObjectModelTest {
 protected:
  void SetUp() override {
    ObjectModelTest::SetUp();
    swap = std::make_unique<korvtest::StructServiceSwap>(&structure);
    KvNvObjTypeRecord::C r;
    r.owner = "MVT";
    r.type = "RS2D";
    r.named = mvl_objdefaultspecialcallback;
    ASSERT_EQ(mvl_objregister(&r), 1);
    for (KvDbObjectId& f : folder) f = korvtest::makePoint();
  }
  void TearDown() override {
    kvrxDynamicLinker()->unregisterService(KVNV_SHN_SERVICE_NAME);
    swap.reset();
    ObjectModelTest::TearDown();
    for (KvRxClass** cls : {&TestView::s_class, &TestSituation::s_class})
      if (*cls) {
        EXPECT_TRUE(kvrxDeleteClass(*cls));  // after its objects
        *cls = nullptr;
      }
  }
  // An object of the class kept in the named-objects dictionary under the key.
  template <class T>
  KvDbObjectId dictionaryObject(const char* key) {
    KvDbObjectId id;
    auto* obj = new T;
    KvDbObjectPointer<KvDbDictionary> nod(doc->database()->namedObjectsDictionaryId(), KvDb::kForWrite);
    EXPECT_EQ(nod->setAt(key, obj, id), Kv::eOk);
    obj->close();
    return id;
  }
  // An object of two lines a and b.
  void makeObject() {
    a = korvtest::makeLine(0);
    b = korvtest::makeLine(1);
    object = complexOf({a, b}, {"MVT"}, {"RS2D"});
  }

  KvKn2dStructWorking structure;
  std::unique_ptr<korvtest::StructServiceSwap> swap;
  KvNvObjKnAppReactor reactor;
  KvDbObjectId folder[3];
  KvDbObjectId a, b, object;
};

TEST_F(ObjRestructure, ItemsKeptAndToDoByMembersPathsAndTarget) {
  // Folders F0, F1, F2; paths by folder index, -1 for the empty (root) path.
  struct Case {
    const char* what;
    bool aMoved, bMoved, objectMoved;
    std::vector<int> bPath, objectPath, target;
    uint16_t aRef;
    bool kept, toDo;
    size_t reports;
  };
  const Case cases[] = {
      {"all members moved, object not", true, true, false, {0}, {0}, {1}, 0, true, true, 0},
      {"the member left behind lies in the target", true, false, false, {1, 2}, {0}, {1}, 0, true, true, 0},
      {"object above the target, member left under it", true, false, false, {0}, {}, {1}, 0, false, false, 0},
      {"object beside the target: moved member reported", true, false, false, {0}, {0}, {1}, 7, true, false, 1},
      {"object above the target, member elsewhere", true, false, false, {2}, {0}, {0, 1}, 7, true, false, 0},
  };
  auto pathOf = [&](const std::vector<int>& p) {
    KvKn2dPath out;
    for (int i : p) out.push_back(folder[i]);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeObject();
    structure.places[a] = {c.aRef, pathOf({0})};
    structure.places[b] = {0, pathOf(c.bPath)};
    structure.places[object] = {0, pathOf(c.objectPath)};
    std::vector<KvDbObjectId> moved;
    if (c.aMoved) moved.push_back(a);
    if (c.bMoved) moved.push_back(b);
    if (c.objectMoved) moved.push_back(object);
    KvKn2dStructWorking::Operation op(structure, moved, pathOf(c.target));
    reactor.restructureStart(&op);
    const auto& items = reactor.processor().items();
    ASSERT_EQ(items.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_EQ(items[0]->objectId, object);
      EXPECT_EQ(items[0]->toDo, c.toDo ? 1 : 0);
      EXPECT_EQ(items[0]->members.size(), 2u);
    }
    ASSERT_EQ(op.reports.size(), c.reports);
    if (c.reports) {
      EXPECT_EQ(op.reports[0].first, (KvKn2dPath{folder[0], a}));
    }
    EXPECT_EQ(reactor.restructureApply(&op), c.kept ? 1 : 0);
    // Only an item with to-do moves its object (by id: the object has no reference of its own).
    EXPECT_EQ(op.idMoves.size(), c.toDo ? 1u : 0u);
    if (c.toDo) {
      EXPECT_EQ(op.idMoves[0], std::make_pair(object, pathOf(c.target)));
    }
    reactor.restructureEnd(&op);
    EXPECT_TRUE(reactor.processor().items().empty());
    EXPECT_EQ(reactor.processor().current(), nullptr);
  }
}

TEST_F(ObjRestructure, OnlyTheCurrentOperationAppliesAndObjectsAreJudgedOnce) {
  makeObject();
  structure.places[a] = {0, {folder[0]}};
  structure.places[b] = {0, {folder[0]}};
  structure.places[object] = {3, {folder[0]}};
  KvKn2dStructWorking::Operation op(structure, {a, b}, {folder[1]}), other(structure, {a}, {folder[2]});
  reactor.restructureStart(&op);
  ASSERT_EQ(reactor.processor().items().size(), 1u);

  // A second "2DSR1" for the same object in the same restructure adds nothing; other messages
  // and data that is no processor leave it alone.
  kds_name set = {0, 0};
  ASSERT_EQ(idsToSelectionSet({a, b}, set, true), 1);
  int flags = 0;
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  mgr->sendMessage("2DSR1", set, nullptr, KvDbObjectId(), &reactor.processor(), &flags, 1);
  mgr->sendMessage("2DSR2", set, nullptr, KvDbObjectId(), &reactor.processor(), &flags, 1);
  KvRbChain foreign(kvutBuildList(RTSHORT, 1, 0));
  mgr->sendMessage("2DSR1", set, nullptr, KvDbObjectId(), foreign.get(), &flags, 1);
  mvl_ssfree(set);
  EXPECT_EQ(reactor.processor().items().size(), 1u);
  EXPECT_TRUE(reactor.processor().isHandled(object, false));
  reactor.restructureEnd(&op);

  // A simple object moved itself, with all its members, does not follow again.
  const KvDbObjectId single = simpleOf(korvtest::makeLine(7), {"MVT"}, {"RS2D"});
  structure.places[single] = {0, {folder[0]}};
  KvKn2dStructWorking::Operation whole(structure, {single}, {folder[1]});
  reactor.restructureStart(&whole);
  EXPECT_TRUE(reactor.processor().items().empty());
  reactor.restructureEnd(&whole);
  reactor.restructureStart(&op);

  // Another operation applies nothing (the answer says one is current), and its end or abort
  // tells no item but still resets.
  EXPECT_EQ(reactor.restructureApply(&other), 1);
  EXPECT_TRUE(other.pathMoves.empty() && other.idMoves.empty() && op.pathMoves.empty());
  EXPECT_EQ(reactor.restructureApply(&op), 1);
  ASSERT_EQ(op.pathMoves.size(), 1u);  // the object's own reference: moved by its path
  EXPECT_EQ(op.pathMoves[0], std::make_pair(KvKn2dPath{folder[0], object}, KvKn2dPath{folder[1]}));
  reactor.restructureAbort(&other);
  EXPECT_EQ(reactor.processor().current(), nullptr);
  EXPECT_EQ(reactor.restructureApply(&op), 0);
}

TEST_F(ObjRestructure, ViewsChangedRelayersViewsOnceNotIgnored) {
  struct CadSwap {
    MvCad* before = MvSystem::cad();
    std::unique_ptr<MvKorvane> cad{mvNewKorvane()};
    CadSwap() { MvSystem::setCad(cad.get()); }
    ~CadSwap() { MvSystem::setCad(before); }
  } cadSwap;
  ASSERT_NE(cadSwap.cad, nullptr);
  RecordingShn shn;
  ASSERT_EQ(kvrxDynamicLinker()->registerService(KVNV_SHN_SERVICE_NAME, &shn), &shn);
  TestView::s_class = kvrxNewClass("KvKnBasicView", "KvDbObject", []() -> KvRxObject* { return new TestView; },
                                   "KVKNBASICVIEW");
  ASSERT_NE(TestView::s_class, nullptr);
  const KvDbObjectId view = dictionaryObject<TestView>("TESTVIEW");
  const KvDbObjectId component = korvtest::makePoint(), e1 = korvtest::makeLine(3);
  structure.viewsById[view] = {"FRONT", true, {component}};
  structure.componentsById[component] = {e1};

  // A view the manager ignores is skipped once and no longer ignored afterwards.
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  mgr->setIgnoreViewNotify(view, true);
  reactor.viewsChanged({view}, {{component}}, {false});
  EXPECT_TRUE(structure.renamedViews.empty());
  EXPECT_FALSE(mgr->isViewNotifyIgnored(view));

  reactor.viewsChanged({view}, {{component}}, {false});
  ASSERT_EQ(structure.renamedViews.size(), 1u);
  EXPECT_EQ(structure.renamedViews[0].second, "MVL0_FRONT_HID");
  // An entity that does not qualify clears the flag; no components: the view is left alone.
  structure.unqualified.insert(e1);
  reactor.viewsChanged({view}, {{component}}, {true});
  reactor.viewsChanged({view}, {{}}, {true});
  ASSERT_EQ(structure.renamedViews.size(), 2u);
  EXPECT_EQ(structure.renamedViews[1].second, "MVL0_FRONT");
  EXPECT_EQ(shn.changed, (std::vector<std::vector<KvDbObjectId>>{{component}, {component}}));

  // Component events reach the service for components only.
  reactor.componentEvent(component);
  reactor.componentEvent(e1);
  reactor.componentEventValue(component, 5);
  EXPECT_EQ(shn.events, std::vector<KvDbObjectId>{component});
  EXPECT_EQ(shn.values, (std::vector<std::pair<KvDbObjectId, int>>{{component, 5}}));
}

TEST_F(ObjRestructure, ClonedHideSituationsReachTheShaftHideService) {
  RecordingShn shn;
  ASSERT_EQ(kvrxDynamicLinker()->registerService(KVNV_SHN_SERVICE_NAME, &shn), &shn);
  KvDbIdMapping mapping;
  const KvDbObjectId line = korvtest::makeLine(0), lineCopy = korvtest::makeLine(1);
  mapping.assign(KvDbIdPair(line, lineCopy, true));
  // Without the situation class nothing is a situation.
  reactor.objectsCloned(mapping);
  EXPECT_TRUE(shn.cloned.empty());

  TestSituation::s_class = kvrxNewClass("KVKNSHAFTHIDESITUATION", "KvDbObject",
                                        []() -> KvRxObject* { return new TestSituation; });
  ASSERT_NE(TestSituation::s_class, nullptr);
  const KvDbObjectId source = dictionaryObject<TestSituation>("SIT1"), clone = dictionaryObject<TestSituation>("SIT2");
  mapping.assign(KvDbIdPair(source, clone, true));
  mapping.assign(KvDbIdPair(korvtest::makePoint(), KvDbObjectId(), false));  // a clone that does not open
  reactor.objectsCloned(mapping);
  EXPECT_EQ(shn.cloned, (std::vector<std::pair<KvDbObjectId, KvDbObjectId>>{{source, clone}}));

  // Without the service the copies go nowhere (and nothing fails).
  kvrxDynamicLinker()->unregisterService(KVNV_SHN_SERVICE_NAME);
  reactor.objectsCloned(mapping);
  EXPECT_EQ(shn.cloned.size(), 1u);
}

TEST_F(ObjRestructure, ReportedEntriesNameScrewConnectionComponents) {
  RecordingShn shn;
  ASSERT_EQ(kvrxDynamicLinker()->registerService(KVNV_SHN_SERVICE_NAME, &shn), &shn);
  // Views v1, v2 hold the entries' last entities; components c1..c4; a screw connection of c1 and
  // c2, another object (not a screw connection) of c3.
  const KvDbObjectId v1 = korvtest::makePoint(), v2 = korvtest::makePoint();
  KvDbObjectId c[5];
  for (KvDbObjectId& id : c) id = korvtest::makeLine(2);
  structure.viewsById[v1] = {"A", false, {c[0]}};
  structure.viewsById[v2] = {"B", false, {c[1]}};
  structure.componentsById[c[4]] = {};
  complexOf({c[0], c[1]}, {"MVF"}, {"SCPASSM"});
  complexOf({c[2]}, {"MVT"}, {"RS2D"});

  struct Case {
    const char* what;
    KvDbObjectId last;
    int kind;
    bool skip;
    bool named;
  };
  const Case cases[] = {
      {"kind 1 in a view, of a screw connection", v1, 1, false, true},
      {"another view, same connection", v2, 1, false, true},
      {"skipped", v1, 1, true, false},
      {"kind 2", v1, 2, false, false},
      {"last entity no view", c[4], 1, false, false},
  };
  KvKn2dEntryTable table;
  for (size_t i = 0; i < std::size(cases); ++i) {
    table.entries.push_back({{c[3], cases[i].last}, c[i], cases[i].kind, cases[i].skip});
    table.components.push_back({c[i], -1});
  }
  table.entries.push_back({{}, c[2], 1, false});  // no entities: not looked at
  table.names = {"Bolt"};
  reactor.structureEntriesReported(table);
  // The name is the type's display name (the framework's for its own types), else a fixed one.
  std::string display;
  if (!mvl_obj_getobjectmgr()->getTypeDisplayName("MVF", "SCPASSM", display)) display = "Screw Connection";
  ASSERT_EQ(table.names, (std::vector<std::string>{"Bolt", display}));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(table.components[i].nameIndex, cases[i].named ? 1 : -1);
  }
  // The last entity of one entry is a component: the service gets the table once.
  EXPECT_EQ(shn.tables, std::vector<size_t>{6});

  // Without entries of a screw connection the table stays as it is and, without a component,
  // the service hears nothing.
  KvKn2dEntryTable third;
  third.entries.push_back({{c[3], v1}, c[2], 1, false});
  third.components.push_back({c[2], -1});
  reactor.structureEntriesReported(third);
  EXPECT_TRUE(third.names.empty());
  EXPECT_EQ(third.components[0].nameIndex, -1);
  EXPECT_EQ(shn.tables.size(), 1u);
}

TEST_F(ObjRestructure, EmptyStructureAndNoServicesDoNothing) {
  swap.reset();  // the default: an empty structure without assemblies interface
  makeObject();
  KvKn2dStructWorking::Operation op(structure, {a, b}, {folder[1]});
  reactor.restructureStart(&op);
  EXPECT_TRUE(reactor.processor().items().empty());
  EXPECT_EQ(reactor.restructureApply(&op), 0);
  reactor.restructureEnd(&op);
  reactor.viewsChanged({a}, {{b}}, {true});
  reactor.componentEvent(a);
  KvKn2dEntryTable table;
  table.entries.push_back({{a}, b, 1, false});
  reactor.structureEntriesReported(table);
  EXPECT_TRUE(table.names.empty());
}

}  // namespace
