// The object manager on a host document: finding objects behind entities, collecting tagged
// objects by scanning the drawing, handler registration and the dump, and the type handlers.
#include "korvm/objects/obj_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/rx/host_output.h"
#include "korvm/app/app_object.h"
#include "korvm/base/module_callback.h"
#include "kvme/kvme_services.h"
#include "tests/korvm/objects/object_test_support.h"
#include "win/kvwin_modules.h"

namespace {

// A view object of the host's view class, for the view branch of the notification switch.
class TestView : public KvDbObject {
 public:
  // The class is made at run time by the view test and is null in the other tests, so it must be
  // registered before a TestView is asked for its class.
  static KvRxClass* desc() { return s_class; }
  KvRxClass* isA() const override { return s_class; }
  static KvRxClass* s_class;
};
KvRxClass* TestView::s_class = nullptr;

class ObjManager : public korvtest::ObjectModelTest {
 protected:
  // The base goes first because the class may be deleted only once its objects are gone. Resetting
  // the pointer makes the step a no-op for tests that registered no class.
  void TearDown() override {
    ObjectModelTest::TearDown();
    if (TestView::s_class) {
      EXPECT_TRUE(kvrxDeleteClass(TestView::s_class));  // after its objects
      TestView::s_class = nullptr;
    }
  }
  static KvDbObjectId point() { return korvtest::makePoint(); }
  // Owners and types pair up by index: {"MVL", "MVL"} with {"LEADER", "CHAB"} tags the point as
  // MVL/LEADER and MVL/CHAB.
  static KvDbObjectId tagged(const KvNvObjTextArray& owners, const KvNvObjTextArray& types) {
    return simpleOf(point(), owners, types);
  }
  // Collects with any hierarchy and returns plain ids. The array belongs to the caller, so the ids
  // are copied out before it is deleted; a null array gives an empty list.
  static KvNvObjIdArray collected(const KvNvObjTextArray& owners, const KvNvObjTextArray& types) {
    KvNvObjObjectArray* out = nullptr;
    EXPECT_EQ(mgr()->collectObjectsRaw(&out, &owners, &types, KVNV_OBJ_ANY_HIERARCHY, 2), 0);
    KvNvObjIdArray ids;
    if (out) out->appendIds(ids);
    delete out;
    return ids;
  }
};

TEST_F(ObjManager, FindObjectOfEntity) {
  const KvDbObjectId member = point();
  std::unique_ptr<KvNvObjObject> c(mgr()->createComplexObject({member}, {"MVL"}, {"LEADER"}, {}, nullptr, nullptr, 3, 0, 0));
  ASSERT_NE(c, nullptr);
  struct Case {
    const char* owner;
    const char* type;
    int16_t hierarchy;
    int rc;
  };
  // An empty owner or type matches anything, but not both at once, and letter case does not count.
  // The hierarchy must be equal unless any is allowed: the object has 3, so "mvl" with 3 finds it,
  // while the right names with 2 do not.
  for (const Case& k : {Case{"", "leader", KVNV_OBJ_ANY_HIERARCHY, 0}, Case{"mvl", "", 3, 0},
                        Case{"", "", KVNV_OBJ_ANY_HIERARCHY, KVNV_OBJ_NO_MATCH}, Case{"MVL", "LEADER", 2, KVNV_OBJ_NO_MATCH},
                        Case{"MVX", "LEADER", KVNV_OBJ_ANY_HIERARCHY, KVNV_OBJ_NO_MATCH}}) {
    SCOPED_TRACE(std::string(k.owner) + "/" + k.type);
    KvNvObjObject* out = nullptr;
    EXPECT_EQ(mgr()->findObjectOfEntity(&out, member, k.owner, k.type, k.hierarchy, 2), k.rc);
    if (k.rc == 0) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(out->objectId(), c->objectId());
    }
    // A found object is the caller's to delete; without a match the pointer is still null and the
    // delete does nothing.
    delete out;
  }
  KvNvObjIdArray members;
  EXPECT_EQ(mgr()->getObjectMembers(members, c->objectId(), false, false), 0);
  EXPECT_EQ(members, KvNvObjIdArray{member});
  EXPECT_EQ(mgr()->getObjectMembers(members, KvDbObjectId(), false, false), KVNV_OBJ_BAD_ARGUMENT);

  // Once removed from its object, the member finds no object any more.
  EXPECT_EQ(mgr()->removeEntityFromObjects(member), 0);
  KvNvObjObjectArray* found = nullptr;
  // Finding no object is a success with an empty array, not an error and not a null pointer.
  EXPECT_EQ(mgr()->getObjectsOfEntity(&found, member, 3), 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->length(), 0);
  delete found;
}

TEST_F(ObjManager, StaleBackReferenceIsToldOnce) {
  // Both objects are built on the other point, so this member can be tied to them by nothing but
  // the references written by hand below.
  const KvDbObjectId member = point(), other = point();
  std::unique_ptr<KvNvObjObject> a(mgr()->createComplexObject({other}, {"MVL"}, {"LEADER"}, {}, nullptr, nullptr, 1, 0, 0));
  std::unique_ptr<KvNvObjObject> b(mgr()->createComplexObject({other}, {"MVL"}, {"ARROW"}, {}, nullptr, nullptr, 1, 0, 0));
  // The member names both objects, neither of which lists it.
  kvdbRegApp("MAVREN_MVLOREF_13");
  KvDbEntity* e = nullptr;
  ASSERT_EQ(kvdbOpenObject(e, member, KvDb::kForWrite), Kv::eOk);
  // The chain holds the application name (1001) and then one handle (1005) for each object; the
  // closing 0 ends the argument list.
  KvRbChain refs(kvutBuildList(1001, "MAVREN_MVLOREF_13", 1005, a->objectId().handle().text().c_str(), 1005,
                               b->objectId().handle().text().c_str(), 0));
  EXPECT_EQ(e->setXData(refs.get()), Kv::eOk);
  // Closed before the lookup, which has to read the entity itself.
  e->close();
  KvHostOutputCapture capture;
  KvNvObjObjectArray* found = nullptr;
  EXPECT_EQ(mgr()->getObjectsOfEntity(&found, member, 2), 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->length(), 0);
  delete found;
  // Comparing the whole text, not a part of it, proves the single message: two stale references,
  // one line.
  EXPECT_EQ(capture.text(), "\nAn object that no longer lists this entity was left out.");
}

TEST_F(ObjManager, CollectByScanKeepsEntitiesWithEveryTag) {
  const KvDbObjectId both = tagged({"MVL", "MVL"}, {"LEADER", "CHAB"});
  const KvDbObjectId leader = tagged({"MVL"}, {"LEADER"});
  const KvDbObjectId chab = tagged({"MVF"}, {"CHAB"});
  // The tags are joined by "and": leader and chab carry one of them each and drop out.
  EXPECT_EQ(collected({"MVL"}, {"LEADER", "CHAB"}), KvNvObjIdArray{both});
  EXPECT_EQ(collected({"MVL"}, {"LEADER"}), (KvNvObjIdArray{both, leader}));
  // Without an owner the type alone decides, so CHAB is found under MVL and under MVF.
  EXPECT_EQ(collected({}, {"CHAB"}), (KvNvObjIdArray{both, chab}));
  // Skipped indices: an owner of two characters, patterns of 14 characters together.
  EXPECT_EQ(collected({"MV", "MVL"}, {"LEADER", "CHAB"}), KvNvObjIdArray{both});
  EXPECT_EQ(collected({"MVL", "MVL"}, {"ABCDEFGHIJKLM", "LEADER"}), (KvNvObjIdArray{both, leader}));
  // A pair that is well formed but carried by no entity is not skipped. It counts as unmet and
  // empties the result, although LEADER alone would find two.
  EXPECT_EQ(collected({"MVL"}, {"NONE", "LEADER"}), KvNvObjIdArray{});
  KvNvObjObjectArray* out = nullptr;
  // Null pattern lists are accepted: the call answers 0 and gives an array that holds nothing.
  EXPECT_EQ(mgr()->collectObjects(&out, nullptr, nullptr, KVNV_OBJ_ANY_HIERARCHY, 2), 0);
  ASSERT_NE(out, nullptr) << "collectObjects answers an empty array, not null";
  EXPECT_EQ(out->length(), 0);
  delete out;
}

// An entity that already is an object is not made one again, and an owner that would read back
// as another one (it must begin with "MV") is refused: either way nothing is written, and the
// manager tells why (260, 160).
TEST_F(ObjManager, ObjectsAreNotMadeOverObjectsNorForOwnersThatReadBackOtherwise) {
  const KvDbObjectId simple = tagged({"MVL"}, {"OLD"});
  std::vector<KvDbObjectId> members;
  // 150 members are enough for the object to need one extension entity beside its carrier, which
  // the check on the extension ids confirms. That entity is a case of its own below.
  for (int i = 0; i < 150; ++i) members.push_back(point());
  std::unique_ptr<KvNvObjObject> big(mgr()->createComplexObject(members, {"MVL"}, {"BIG"}, {}, nullptr, nullptr, 1, 0, 0));
  ASSERT_NE(big, nullptr);
  const KvDbObjectId carrier = big->objectId();
  KvNvObjIdArray extensions;
  ASSERT_EQ(KvNvObjObjectImpl(carrier).getExtensionIds(extensions, true), 0);
  ASSERT_EQ(extensions.size(), 1u);
  // The extended data of an entity, every application.
  auto data = [](KvDbObjectId id) {
    KvDbEntity* e = nullptr;
    EXPECT_EQ(kvdbOpenObject(e, id, KvDb::kForRead, true), Kv::eOk);
    KvRbChain x(e ? e->xData() : nullptr);
    if (e) e->close();
    std::string text;
    for (const resbuf* r = x.get(); r; r = r->next)
      text += std::to_string(r->restype) + ":" + (r->restype >= 1000 && r->restype <= 1005 ? r->resval.str : "") + " ";
    return text;
  };
  // Walks the drawing from the first entity (null start) to the next after the current one until
  // the call no longer answers RTNORM. The count shows new entities, which the data of known ones
  // cannot.
  auto entities = [] {
    int n = 0;
    kds_name at = {0, 0};
    for (bool ok = kvdbEntNext(nullptr, at) == RTNORM; ok; ok = kvdbEntNext(at, at) == RTNORM) ++n;
    return n;
  };
  struct Case {
    const char* what;
    KvDbObjectId entity;  // a simple object made of it; null: a complex object of a new point
    const char* owner;
    int result;
  };
  const KvDbObjectId plain = point();
  // The two refusals differ: an entity that already is part of an object gives "not created", an
  // owner without the leading MV gives "bad type tag". The last row has no entity and so takes the
  // complex path.
  const Case cases[] = {
      {"simple object", simple, "MVL", KVNV_OBJ_NOT_CREATED},
      {"carrier of a complex object", carrier, "MVL", KVNV_OBJ_NOT_CREATED},
      {"extension entity", extensions[0], "MVL", KVNV_OBJ_NOT_CREATED},
      {"owner without MV, simple", plain, "XYZ", KVNV_OBJ_BAD_TYPE_TAG},
      {"owner without MV, complex", KvDbObjectId(), "XYZ", KVNV_OBJ_BAD_TYPE_TAG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken before the attempt; the complex case has no entity of its own whose data could be
    // read.
    const std::string before = c.entity.isNull() ? "" : data(c.entity);
    const int count = entities();
    KvNvObjObject* made = nullptr;
    // A null entity selects the complex call with the plain point as its member; otherwise the
    // entity itself is to become a simple object.
    const int rc = c.entity.isNull()
                       ? mgr()->createComplexObjectFromIds(&made, {plain}, {c.owner}, {"NEW"}, {}, nullptr, nullptr, 1, 0, 0)
                       : mgr()->createSimpleObjectFromId(&made, c.entity, {c.owner}, {"NEW"}, {}, nullptr, nullptr, 0, 0);
    EXPECT_EQ(rc, c.result);
    EXPECT_EQ(made, nullptr);
    // Does nothing when the refusal worked; it frees the object if one was made after all.
    delete made;
    if (!c.entity.isNull()) {
      EXPECT_EQ(data(c.entity), before);
    }
    EXPECT_EQ(entities(), count);
    // The plain point is the target of one case and the member of another, and must come out of
    // each case without any data.
    EXPECT_EQ(data(plain), "");
  }
  // An owner is taken in any case; it reads back as given, and objects are found by it.
  KvNvObjObject* made = nullptr;
  // The point refused with the owner XYZ is still usable. The owner goes in as "mvq" and is read
  // back as "MVQ".
  ASSERT_EQ(mgr()->createSimpleObjectFromId(&made, plain, {"mvq"}, {"LOW"}, {}, nullptr, nullptr, 0, 0), 0);
  delete made;
  KvNvObjTextArray owners, types;
  ASSERT_EQ(KvNvObjObjectImpl(plain).getTypes(owners, types), 0);
  EXPECT_EQ(owners, KvNvObjTextArray{"MVQ"});
  EXPECT_EQ(collected({"MVQ"}, {"LOW"}), KvNvObjIdArray{plain});
}

TEST_F(ObjManager, HandlersRegisterOnceAndDump) {
  mvl_obj_deleteobjectmgr();  // a registry of this test's handlers only, without the built-in types
  KvNvObjHandler* h = mgr()->registerHandler("MVLLEADER", KVNV_OBJ_OP_EDIT | KVNV_OBJ_OP_ERASE | KVNV_OBJ_OP_RESCALE_END, 5);
  ASSERT_NE(h, nullptr);
  // The key joins the name, the short codes of the operations and the priority: edit gives ES,
  // erase ER, the end of a rescale RSE. It is what the dump prints first.
  EXPECT_EQ(h->getKey(), "MVLLEADER|Act=ES,ER,RSE|Pr=5");
  EXPECT_EQ(h->getPriority(), 5);
  // Registering the same name, operations and priority again gives null rather than the existing
  // handler. An empty operation mask and a null name are refused the same way.
  EXPECT_EQ(mgr()->registerHandler("MVLLEADER", KVNV_OBJ_OP_EDIT | KVNV_OBJ_OP_ERASE | KVNV_OBJ_OP_RESCALE_END, 5), nullptr);
  EXPECT_EQ(mgr()->registerHandler("MVLLEADER", 0, 5), nullptr);
  EXPECT_EQ(mgr()->registerHandler(nullptr, 1, 5), nullptr);
  // The owner and type are stored in capitals, as the dump shows with MVF/SHCL.
  h->setOwnerType("mvf", "shcl");
  h->setDisplayName("Leader");
  KvNvObjHandler* lines = mgr()->registerHandler("LINES", KVNV_OBJ_OP_NAMED, -1);
  ASSERT_NE(lines, nullptr);
  KvRbChain filter(kvutBuildList(RTDXF0, "LINE", 0));
  EXPECT_TRUE(lines->setFilter(filter.get(), "lines"));
  static_cast<KvNvObjHandlerImpl*>(lines)->setScriptCallbacks(1);

  std::string name;
  EXPECT_TRUE(mgr()->getTypeDisplayName("MVF", "SHCL", name));
  EXPECT_EQ(name, "Leader");
  // The lookup of a handler's display name compares exactly: the capitals find "Leader", the small
  // letters given to setOwnerType do not.
  EXPECT_FALSE(mgr()->getTypeDisplayName("mvf", "shcl", name));

  KvHostOutputCapture capture;
  // Empty patterns restrict nothing. Handlers appear in the order of registration, and a field
  // that was not set prints as "-".
  mgr()->dump("", "", "", "");
  EXPECT_EQ(capture.text(),
            "\n*** Object Manager dump ***\n<Name> (<Owner>/<Sort>) <classname> <dxfname> <callback-type>"
            "\nMVLLEADER|Act=ES,ER,RSE|Pr=5 (MVF/SHCL) - - -"
            "\nLINES|Act=SP|Pr=-1 (-/-) - LINE LISP"
            "\nFound 2 matching entries");
  // Without this the text of the first dump would still be there and mix with the second.
  capture.clear();
  // The pattern leaves out LINES, which has neither an owner nor a name that begins with MV, so
  // one entry remains.
  mgr()->dump("", "", "MV*", "");
  EXPECT_NE(capture.text().find("\nFound 1 matching entries"), std::string::npos);
}

TEST_F(ObjManager, HandlerMatchesAndCreates) {
  auto* h = static_cast<KvNvObjHandlerImpl*>(mgr()->registerHandler("SHCL", KVNV_OBJ_OP_EDIT, 0));
  ASSERT_NE(h, nullptr);
  h->setOwnerType("mvf", "shcl");
  EXPECT_EQ(h->getOwner(), "MVF");
  EXPECT_EQ(h->getType(), "SHCL");
  KvNvObjObject* made = nullptr;
  const KvDbObjectId id = point();
  // The handler supplies its own owner and type for the new object, which is why that object
  // matches it afterwards.
  EXPECT_EQ(h->createSimple(&made, id), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(h->matchesObject(made));
  delete made;
  // An object made with the owner "Mvf" is not taken by the handler for MVF. The temporary pointer
  // keeps it alive until the call has returned.
  EXPECT_FALSE(h->matchesObject(std::unique_ptr<KvNvObjObject>(mgr()->createSimpleObject(
      point(), {"Mvf"}, {"SHCL"}, {}, nullptr, nullptr, 0, 0)).get()));

  auto* first = new KvNvObjReactor();
  EXPECT_TRUE(h->setReactor(first));
  auto* second = new KvNvObjReactor();
  // False here does not mean refused: the second reactor is in place, as the next check shows. It
  // tells the caller that an earlier one was replaced and is now the caller's to delete; the
  // second stays with the handler.
  EXPECT_FALSE(h->setReactor(second));
  EXPECT_EQ(h->getReactor(), second);
  delete first;  // replaced: no longer the handler's

  // A handler for a class only creates nothing.
  KvNvObjHandler* byClass = mgr()->registerHandler("POINTS", KVNV_OBJ_OP_EDIT, 0);
  KvNvObjObject* none = nullptr;
  // No owner and type were set, so there is nothing to tag the point with. The call still
  // succeeds, so callers must test the pointer and not just the result.
  EXPECT_EQ(byClass->createSimple(&none, point()), 0);
  EXPECT_EQ(none, nullptr);
  // Without the view class every view counts as ignored.
  EXPECT_TRUE(mgr()->isViewNotifyIgnored(id));
}

TEST_F(ObjManager, BuiltInNamesOfTheMvfTypes) {
  KvNvApp* app = mvl_app_get();
  ASSERT_NE(app, nullptr);
  // The application object outlives this test, so its own module is kept here and put back at the
  // end.
  void* const own = app->resourceModule;
  std::string name;
  app->resourceModule = nullptr;
  EXPECT_FALSE(mgr()->getTypeDisplayName("MVF", "SHSS", name));  // no resource library: no name
  app->resourceModule = LoadLibraryA(KORV_LIB_DIR "/KORVMRES.DLL");
  ASSERT_NE(app->resourceModule, nullptr);

  // A handler without a display name must not hide the built-in one: MVF/SHS still answers "Shaft
  // Section". For TOL the handler has a name, and that one is given.
  mgr()->registerHandler("SHS", KVNV_OBJ_OP_EDIT, 0)->setOwnerType("MVF", "SHS");  // no display name
  KvNvObjHandler* named = mgr()->registerHandler("TOL", KVNV_OBJ_OP_EDIT, 0);
  named->setOwnerType("MVF", "TOL");
  named->setDisplayName("My Tolerance");
  const struct {
    const char* owner;
    const char* type;
    // Two types may share a name, as SHCA and SHCL do. Here small letters are accepted, unlike for
    // a handler's name: "mvf" with "cam1" gives "Cam". An unknown type, another owner, and an
    // empty or null argument give no name.
    const char* expected;  // null: no name
  } cases[] = {
      {"MVF", "SHSS", "Shaft Subsection"}, {"MVF", "SHCA", "Shaft Contour"}, {"MVF", "SHCL", "Shaft Contour"},
      {"mvf", "cam1", "Cam"},              {"MVF", "WEL", "Weld"},           {"MVF", "SHS", "Shaft Section"},
      {"MVF", "TOL", "My Tolerance"},      {"MVF", "SHX", nullptr},          {"MVL", "SHSS", nullptr},
      {"MVF", "", nullptr},                {nullptr, "SHSS", nullptr},       {"MVF", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // A std::string must not be built from a null pointer, so null arguments get a text of their
    // own in the label.
    const std::string label = std::string(c.owner ? c.owner : "(null)") + "/" + (c.type ? c.type : "(null)");
    EXPECT_EQ(mgr()->getTypeDisplayName(c.owner, c.type, name), c.expected != nullptr) << label;
    // The string is shared by all cases, so a failed lookup must empty it: MVF/SHX comes right
    // after "My Tolerance" and may not leave that behind.
    EXPECT_EQ(name, c.expected ? c.expected : "") << label;
  }
  // Freed after the last lookup; the line below then takes the dead handle out of the application
  // object.
  FreeLibrary(app->resourceModule);
  app->resourceModule = own;
}

TEST_F(ObjManager, PublishedAsServiceUntilTheModuleUnloads) {
  KvRxDictionary* services = kvrxServiceDictionary();
  KvNvObjMgr* published = dynamic_cast<KvNvObjMgr*>(services->at(KVNV_OBJ_SERVICE_NAME));
  ASSERT_NE(published, nullptr);
  EXPECT_EQ(published, mvl_obj_getobjectmgr());
  EXPECT_TRUE(published->isKindOf(KvRxService::desc()));
  // A marker: its absence after the restart shows that the registry was built anew and not carried
  // over.
  ASSERT_NE(mgr()->registerHandler("SHS", KVNV_OBJ_OP_EDIT, 0), nullptr);

  // Runs the unload callbacks by hand, so the module itself stays loaded and the start callbacks
  // can follow in the same process.
  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleUnload);
  EXPECT_EQ(services->at(KVNV_OBJ_SERVICE_NAME), nullptr);
  EXPECT_TRUE(KvNvObjMgrImpl::destroyed());

  // A new start publishes a new manager with a new registry: the built-in types again, the
  // handler registered before gone.
  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleStart);
  // The manager is cast to its service base so that both sides of the comparison point to the same
  // part of the object.
  EXPECT_EQ(services->at(KVNV_OBJ_SERVICE_NAME), static_cast<KvRxService*>(mgr()));
  const auto& handlers = mgr()->handlers();
  EXPECT_FALSE(handlers.empty());
  // A key begins with the handler's name, so finding "SHS" at position 0 is a prefix test; it
  // would also catch a longer name that starts with these letters.
  EXPECT_TRUE(std::none_of(handlers.begin(), handlers.end(),
                           [](const KvNvObjHandlerImpl* h) { return h->getKey().rfind("SHS", 0) == 0; }));
  // Deleting the manager directly withdraws it too.
  mvl_obj_deleteobjectmgr();
  EXPECT_EQ(services->at(KVNV_OBJ_SERVICE_NAME), nullptr);
}

TEST_F(ObjManager, ViewNotificationSwitchOnViews) {
  // Registered under the name of the host's view class, since the manager treats views differently
  // once that class exists. It has to come before the first TestView, whose isA returns this
  // pointer.
  TestView::s_class = kvrxNewClass("KvKnBasicView", "KvDbObject", []() -> KvRxObject* { return new TestView; },
                                   "KVKNBASICVIEW");
  ASSERT_NE(TestView::s_class, nullptr);
  KvDbObjectId view;
  {
    auto* obj = new TestView;
    KvDbObjectPointer<KvDbDictionary> nod(doc->database()->namedObjectsDictionaryId(), KvDb::kForWrite);
    // Storing the object in the named objects dictionary makes it part of the database and yields
    // its id. The object and the dictionary are closed at the end of the block, before the manager
    // opens the view.
    ASSERT_EQ(nod->setAt("TESTVIEW", obj, view), Kv::eOk);
    obj->close();
  }
  // Opens the view anew on each call, so the data is what was really stored; the object is closed
  // again on return.
  auto appData = [&] {
    KvDbObjectPointer<KvDbObject> o(view, KvDb::kForRead);
    return KvRbChain(o->xData("KORVM_2DVIEW_IGN_NOTIFY"));
  };
  EXPECT_FALSE(mgr()->isViewNotifyIgnored(view));  // a view without the mark
  mgr()->setIgnoreViewNotify(view, true);
  EXPECT_TRUE(mgr()->isViewNotifyIgnored(view));
  // The mark is a chain of the application name followed by one 1070 integer with the value 1.
  KvRbChain marked = appData();
  ASSERT_NE(marked.get(), nullptr);
  ASSERT_NE(marked.get()->next, nullptr);
  EXPECT_EQ(marked.get()->next->restype, 1070);
  EXPECT_EQ(marked.get()->next->resval.i16, 1);
  mgr()->setIgnoreViewNotify(view, false);
  EXPECT_FALSE(mgr()->isViewNotifyIgnored(view));
  // Switching the mark off removes the data entirely instead of storing a 0.
  EXPECT_EQ(appData().get(), nullptr);

  // Anything that is not a view, and a null id, count as ignored and are left alone.
  const KvDbObjectId other = point();
  // The call must write nothing on a point. That it still reads as ignored below comes from its
  // not being a view, not from a mark.
  mgr()->setIgnoreViewNotify(other, true);
  EXPECT_EQ(KvRbChain(KvDbObjectPointer<KvDbObject>(other, KvDb::kForRead)->xData("KORVM_2DVIEW_IGN_NOTIFY")).get(),
            nullptr);
  EXPECT_TRUE(mgr()->isViewNotifyIgnored(other));
  EXPECT_TRUE(mgr()->isViewNotifyIgnored(KvDbObjectId()));
}

TEST_F(ObjManager, LookupDropsTheEntityFromKvMesReferenceCache) {
  const KvDbObjectId simple = tagged({"MVL"}, {"LEADER"});
  const KvDbObjectId other = point();
  KvNvObjObjectArray* found = nullptr;
  EXPECT_EQ(mgr()->getObjectsOfEntity(&found, simple, 3), 0);  // no reference transaction: nothing to drop
  KvMeTransactionMgr* tm = KvMeService::service()->documentOf(doc)->transactionManager();
  KvMeRefTransaction* ref = tm->openReferenceTransaction();
  // Both entities are put in the cache, but just one is looked up next, so the other shows that
  // the rest of the cache is left alone.
  ref->cacheEntity(simple);
  ref->cacheEntity(other);
  EXPECT_EQ(mgr()->getObjectsOfEntity(&found, simple, 3), 0);
  ASSERT_NE(found, nullptr);
  // The array pointer is handed on from the first lookup. A length of 1, not 2, shows that results
  // of several calls do not add up.
  EXPECT_EQ(found->length(), 1);
  EXPECT_FALSE(ref->isCached(simple));
  EXPECT_TRUE(ref->isCached(other));
  // Also when the entity belongs to no object, and when it is erased (it still opens).
  {
    // The block closes the entity before the lookup opens it again.
    KvDbObjectPointer<KvDbEntity> e(other, KvDb::kForWrite);
    ASSERT_EQ(e.openStatus(), Kv::eOk);
    ASSERT_EQ(e->erase(), Kv::eOk);
  }
  EXPECT_EQ(mgr()->getObjectsOfEntity(&found, other, 3), 0);
  // An erased entity without objects is no error: the lookup answers 0, the array is now empty,
  // and the entity has still left the cache.
  EXPECT_EQ(found->length(), 0);
  EXPECT_FALSE(ref->isCached(other));
  delete found;
  // The transaction belongs to the document's manager, so it is closed here rather than left open
  // after the test.
  tm->closeReferenceTransaction();
}

}  // namespace
