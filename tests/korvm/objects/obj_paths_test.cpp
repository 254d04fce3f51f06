// Paths across the object model's parts: an object erased from inside a callback of a running
// message (native, and through the script bridge with the list number it received) switches off
// the entries that follow; the type definitions loaded on demand are each drawing's; the purge of
// objects without members; the set-up erasing view symbols, dissolving empty objects, clearing
// host groups and telling the cache of objects it did not know; the refresh after a copy
// entering a complex object in the cache; an entity's own reference, its full list and extended
// data for scripts, and the host groups read for the repair.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/ed/kved.h"
#include "korvane/lisp/kvlisp.h"
#include "korvm/app/app_object.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/selection.h"
#include "korvm/base/xdata.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/disp_list.h"
#include "korvm/objects/hand_list.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_context.h"
#include "korvm/objects/obj_functions.h"
#include "korvm/objects/obj_helpers.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/obj_repair.h"
#include "mavren/mvl_heap.h"
#include "tests/korvm/objects/object_test_support.h"

namespace {

// The objects the native callback saw, and the object it deletes when it sees the first.
std::vector<KvDbObjectId> g_seen;
KvDbObjectId g_victim;
int g_eraseResult = -1;

void eraseVictim(KvNvObjCallbackData* d) {
  KvDbObjectId id;
  kvdbGetObjectId(id, d->objectEntity);
  g_seen.push_back(id);
  if (g_victim.isNull() || g_seen.size() != 1) return;
  MvlObjEraseReq request;
  EXPECT_EQ(kvdbGetKdsName(request.group, g_victim), Kv::eOk);
  EXPECT_EQ(kvdbGetKdsName(request.entity, g_victim), Kv::eOk);
  request.diliId = d->listNumber;
  g_eraseResult = mvl_objerase(&request);
  KvRbChain diliData(request.diliData);  // the caller's to release
}

class ObjPaths : public korvtest::ObjectModelTest {
 protected:
  void SetUp() override {
    ObjectModelTest::SetUp();
    g_seen.clear();
    g_victim = KvDbObjectId();
    g_eraseResult = -1;
  }
  static KvDbObjectId make(resbuf* list) { return korvtest::makeEntity(list); }
  static KvDbObjectId line(double y = 0) { return korvtest::makeLine(y); }
  static KvDbObjectId simple(const char* owner, const char* type, double y = 0) {
    return simpleOf(line(y), {owner}, {type});
  }
  static KvDbObjectId complexOf(const KvNvObjIdArray& members, const char* type) {
    return ObjectModelTest::complexOf(members, {"MVL"}, {type});
  }
  static void erase(KvDbObjectId id) { korvtest::eraseEntity(id); }
  // The carriers the cache finds for the type.
  static KvNvObjIdArray cached(const char* type, int flags = 1) {
    const KvNvObjTextArray types{type};
    KvNvObjObjectArray* out = nullptr;
    EXPECT_EQ(mgr()->collectObjects(&out, nullptr, &types, KVNV_OBJ_ANY_HIERARCHY, flags), 0);
    std::unique_ptr<KvNvObjObjectArray> held(out);
    KvNvObjIdArray ids;
    if (held) held->appendIds(ids);
    return ids;
  }
  static bool dissolved(KvDbObjectId carrier) {
    KvNvObjObjectImpl object(carrier);
    bool erased = false;
    EXPECT_EQ(object.isErased(erased), 0);
    return erased;
  }
  static void lisp(KvApDocument* d, const std::string& text) {
    ASSERT_TRUE(d->lispEnv()->evaluate(text.c_str(), nullptr)) << text;
  }
  static std::string lispValue(KvApDocument* d, const char* text) {
    std::string out;
    EXPECT_TRUE(d->lispEnv()->evaluate(text, &out)) << text;
    return out;
  }
  static std::string handleOf(KvDbObjectId id) { return id.handle().text(); }
};

TEST_F(ObjPaths, NativeCallbackErasingAnObjectSwitchesOffItsEntries) {
  const KvDbObjectId first = simple("MVX", "TYP", 0);
  const KvDbObjectId second = simple("MVX", "TYP", 1);
  const KvDbObjectId third = simple("MVX", "TYP", 2);
  KvNvObjTypeRecord::C r;
  r.owner = "MVX";
  r.type = "TYP";
  r.es = eraseVictim;
  ASSERT_EQ(mvl_objregister(&r), 1);
  g_victim = second;
  kds_name set = {0, 0};
  ASSERT_EQ(idsToSelectionSet({first, second, third}, set, true), 1);
  ASSERT_EQ(mgr()->sendMessage("ES", set, nullptr, KvDbObjectId(), nullptr, nullptr, 0), 0);
  mvl_ssfree(set);
  EXPECT_EQ(g_eraseResult, 1);
  EXPECT_TRUE(second.isErased());
  // The erased object's entry is passed over; the one after it still runs.
  EXPECT_EQ(g_seen, (std::vector<KvDbObjectId>{first, third}));
  EXPECT_EQ(kvnvObjDispListCount(), 0u);
}

TEST_F(ObjPaths, ScriptCallbackErasesThroughTheBridgeWithItsListNumber) {
  const KvDbObjectId first = simple("MVX", "TYP", 0);
  const KvDbObjectId second = simple("MVX", "TYP", 1);
  const KvDbObjectId third = simple("MVX", "TYP", 2);
  // The module's script functions, as the drawing load defines them.
  static_cast<KvNvAppImplObj*>(mvl_app_get()->implementation)->defineLispFunctions();
  lisp(doc, "(setq *victim* (handent \"" + handleOf(second) + "\") *seen* nil *erase* nil)");
  // The callback of the first object deletes the second and names it for the running list;
  // nil goes on with the message.
  lisp(doc,
       "(defun C:MVLOBJ_LISP_FROM_C (name alist)"
       "  (if (eq (type name) 'STR)"
       "    (progn (setq *seen* (append *seen* (list (cdr (assoc 5 (entget (cdr (assoc \"GROUP\" alist))))))))"
       "      (if (null *erase*)"
       "        (setq *erase* (mvlobjerase (list (list \"GROUP\" *victim*) (list \"DILI\" (cdr (assoc \"DILI\" alist)))"
       "                                         (list \"ENT\" *victim*)))))"
       "      nil)))");
  KvNvObjTypeRecord::Lisp r;
  r.owner = "MVX";
  r.type = "TYP";
  r.es = "C:ES";
  ASSERT_EQ(mvl_objpreloadlisp(&r), 1);
  kds_name set = {0, 0};
  ASSERT_EQ(idsToSelectionSet({first, second, third}, set, true), 1);
  ASSERT_EQ(mgr()->sendMessage("ES", set, nullptr, KvDbObjectId(), nullptr, nullptr, 0), 0);
  mvl_ssfree(set);
  EXPECT_EQ(lispValue(doc, "(car (car *erase*))"), "\"DILI\"");
  EXPECT_TRUE(second.isErased());
  EXPECT_EQ(lispValue(doc, "*seen*"), "(\"" + handleOf(first) + "\" \"" + handleOf(third) + "\")");
  static_cast<KvNvAppImplObj*>(mvl_app_get()->implementation)->undefineLispFunctions();
}

TEST_F(ObjPaths, TypeDefinitionsLoadOncePerDrawing) {
  const char* bridge =
      "(setq *loads* 0)"
      "(defun C:MVLOBJ_LISP_FROM_C (a b) (if (eq a 2) (setq *loads* (1+ *loads*))) nil)";
  lisp(doc, bridge);
  KvNvObjTypeRecord::Lisp r;
  r.owner = "MVZ";
  r.type = "TYP";
  r.es = "C:ES";
  r.autoload = "(load \"mvz-types\")";
  ASSERT_EQ(mvl_objpreloadlisp(&r), 1);
  const KvDbObjectId here = simple("MVZ", "TYP");
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(mgr()->sendMessageToEntity("ES", here, KvGePoint3d(), nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(lispValue(doc, "*loads*"), "1");

  KvApDocManager* dm = kvDocManagerPtr();
  KvApDocument* second = dm->newDocument();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(currentObjData(), nullptr);
  lisp(second, bridge);
  const KvDbObjectId there = simple("MVZ", "TYP");
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(mgr()->sendMessageToEntity("ES", there, KvGePoint3d(), nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(lispValue(second, "*loads*"), "1");

  ASSERT_TRUE(dm->activateDocument(doc));
  ASSERT_EQ(mgr()->sendMessageToEntity("ES", here, KvGePoint3d(), nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(lispValue(doc, "*loads*"), "1");

  // A drawing without a cache runs no list.
  KvNvObjData* cache = currentObjData();
  *currentObjDataCell() = nullptr;
  EXPECT_EQ(mgr()->sendMessageToEntity("ES", here, KvGePoint3d(), nullptr, nullptr, nullptr, 0), KVNV_OBJ_NO_CACHE);
  *currentObjDataCell() = cache;
  EXPECT_EQ(lispValue(doc, "*loads*"), "1");
}

TEST_F(ObjPaths, PurgeDissolvesTheObjectsOfItsPatternsWithoutMembers) {
  const KvDbObjectId a = line(0), b = line(1), c = line(2);
  const KvDbObjectId empty = complexOf({a}, "PUR");
  const KvDbObjectId kept = complexOf({b}, "PUR");
  const KvDbObjectId other = complexOf({c}, "OTHER");
  erase(a);
  erase(c);
  EXPECT_EQ(mvl_objrefpurge("MVL", "PUR"), 1);
  EXPECT_TRUE(dissolved(empty));
  EXPECT_FALSE(dissolved(kept));
  EXPECT_FALSE(dissolved(other));  // another type
  EXPECT_EQ(cached("PUR"), KvNvObjIdArray{kept});
  EXPECT_EQ(mvl_objrefpurge(nullptr, nullptr), 1);
  EXPECT_TRUE(dissolved(other));
}

TEST_F(ObjPaths, SetupErasesViewSymbolsAndDissolvesEmptyObjects) {
  const double o[3] = {0, 0, 0}, e[3] = {1, 0, 0};
  for (resbuf* part : {kvutBuildList(RTDXF0, "BLOCK", 2, "QXBISYMB", 70, 0, 10, o, 0),
                       kvutBuildList(RTDXF0, "LINE", 10, o, 11, e, 0), kvutBuildList(RTDXF0, "ENDBLK", 0)}) {
    KvRbChain held(part);
    ASSERT_EQ(kvdbEntMake(part), RTNORM);
  }
  kds_name symbol = {0, 0};
  kvdbGetKdsName(symbol, make(kvutBuildList(RTDXF0, "INSERT", 2, "QXBISYMB", 10, o, 0)));
  KvRbChain names(kvutBuildList(RTENAME, symbol, 0));
  char* anonymous = mvl_enamlist2b(names.get(), o);
  ASSERT_NE(anonymous, nullptr);
  ASSERT_EQ(kvdbRegApp("MAVREN_MVVIT_13"), RTNORM);
  const KvDbObjectId view =
      make(kvutBuildList(RTDXF0, "INSERT", 2, anonymous, 10, o, -3, 1001, "MAVREN_MVVIT_13", 1070, 1, 0));
  mvl_free(anonymous);

  complexOf({view}, "VIEW");
  const KvDbObjectId gone = line(3);
  const KvDbObjectId emptyObject = complexOf({gone}, "EMPTY");
  const KvDbObjectId member = line(4);
  const KvDbObjectId sound = complexOf({member, line(5)}, "SOUND");
  erase(gone);
  EXPECT_EQ(mvl_objsetup(), 1);
  EXPECT_TRUE(view.isErased());
  EXPECT_TRUE(cached("VIEW").empty());
  EXPECT_TRUE(dissolved(emptyObject));
  EXPECT_TRUE(cached("EMPTY").empty());
  EXPECT_EQ(cached("SOUND"), KvNvObjIdArray{sound});
  EXPECT_FALSE(member.isErased());

  // The sound object gets a host group, and the cache forgets every object: the set-up learns it
  // again from its members' back references and clears its group.
  KvDbObjectId group;
  {
    KvDbDictionary* groups = nullptr;
    ASSERT_EQ(kvdbOpenObject(groups, doc->database()->groupDictionaryId(), KvDb::kForWrite), Kv::eOk);
    auto* g = new KvDbGroup("objects", true);
    EXPECT_EQ(groups->setAt("*A1", g, group), Kv::eOk);
    g->append(member);
    g->close();
    groups->close();
    KvDbEntity* carrier = nullptr;
    ASSERT_EQ(kvdbOpenObject(carrier, sound, KvDb::kForWrite, true), Kv::eOk);
    const std::string own = handleOf(sound), grp = handleOf(group);
    KvRbChain data(kvutBuildList(1001, kvnvObjOwnReferenceApp(), 1002, "{", 1000, "MYREF", 1005, own.c_str(), 1002,
                                 "}", 1002, "{", 1000, "GRP", 1005, grp.c_str(), 1002, "}", 0));
    EXPECT_EQ(carrier->setXData(data.get()), Kv::eOk);
    carrier->close();
  }
  currentObjData()->clear();
  EXPECT_EQ(mvl_objsetup(), 1);
  EXPECT_EQ(cached("SOUND"), KvNvObjIdArray{sound});  // learnt again from its members
  EXPECT_TRUE(group.isErased());
  {
    KvDbEntity* carrier = nullptr;
    ASSERT_EQ(kvdbOpenObject(carrier, sound, KvDb::kForRead, true), Kv::eOk);
    KvRbChain own(carrier->xData(kvnvObjOwnReferenceApp()));
    carrier->close();
    const resbuf* k = mvl_xd_find_key(own.get(), "GRP");
    ASSERT_TRUE(k && k->next);
    EXPECT_STREQ(k->next->resval.str, "0");
  }
}

TEST_F(ObjPaths, RefreshAfterACopyEntersAComplexObjectInTheCache) {
  const KvDbObjectId carrier = complexOf({line(1), line(2)}, "COPIED");
  const KvDbObjectId plain = simple("MVL", "PLAIN", 3);
  currentObjData()->clear();
  EXPECT_TRUE(cached("COPIED").empty());
  auto listOf = [](KvDbObjectId id) {
    kds_name n = {0, 0};
    EXPECT_EQ(kvdbGetKdsName(n, id), Kv::eOk);
    KvRbChain app(kvutBuildList(RTSTR, "*", 0));
    return KvRbChain(kvdbEntGetX(n, app.get()));
  };
  KvRbChain complexList = listOf(carrier);
  EXPECT_EQ(mvl_obj_refresh_complex(complexList.get()), 1);
  EXPECT_EQ(cached("COPIED"), KvNvObjIdArray{carrier});
  // A simple object has nothing to enter; a list without an entity answers 0.
  KvRbChain simpleList = listOf(plain);
  EXPECT_EQ(mvl_obj_refresh_complex(simpleList.get()), 1);
  KvRbChain none(kvutBuildList(RTDXF0, "LINE", 0));
  EXPECT_EQ(mvl_obj_refresh_complex(none.get()), 0);
}

// The text after MYREF in the entity's MVLOENT data, or "-" when there is none.
static std::string ownReference(KvDbObjectId id) {
  KvDbEntity* e = nullptr;
  if (kvdbOpenObject(e, id, KvDb::kForRead, true) != Kv::eOk) return "-";
  KvRbChain own(e->xData(kvnvObjOwnReferenceApp()));
  e->close();
  const resbuf* k = mvl_xd_find_key(own.get(), "MYREF");
  return k && k->next && k->next->restype == 1005 ? k->next->resval.str : "-";
}

TEST_F(ObjPaths, OwnReferenceIsSetResetAndClearedOnlyWhereTheDataHoldIt) {
  const KvDbObjectId carrier = complexOf({line(1), line(2)}, "OWN");
  const KvDbObjectId bare = line(3);
  kds_name c = {0, 0}, b = {0, 0};
  ASSERT_EQ(kvdbGetKdsName(c, carrier), Kv::eOk);
  ASSERT_EQ(kvdbGetKdsName(b, bare), Kv::eOk);
  EXPECT_EQ(mvl_obj_set_myref(c, "1F"), 1);
  EXPECT_EQ(ownReference(carrier), "1F");
  EXPECT_EQ(mvl_obj_clear_myref(c), 1);
  EXPECT_EQ(ownReference(carrier), "0");
  EXPECT_EQ(mvl_obj_reset_myref(c), 1);
  EXPECT_EQ(ownReference(carrier), handleOf(carrier));
  // No MVLOENT data, no name, no text: 0 and nothing written.
  KvRbChain before(kvdbEntGet(b));
  EXPECT_EQ(mvl_obj_set_myref(b, "1F"), 0);
  EXPECT_EQ(mvl_obj_reset_myref(b), 0);
  EXPECT_EQ(mvl_obj_set_myref(c, nullptr), 0);
  EXPECT_EQ(mvl_obj_reset_myref(nullptr), 0);
  kds_name none = {0, 0};
  EXPECT_EQ(mvl_obj_reset_myref(none), 0);
  EXPECT_EQ(ownReference(bare), "-");
  EXPECT_EQ(ownReference(carrier), handleOf(carrier));
}

TEST_F(ObjPaths, FullListAndScriptDataOfAnObjectEntity) {
  const KvDbObjectId carrier = complexOf({line(1), line(2)}, "FULL");
  kds_name c = {0, 0};
  ASSERT_EQ(kvdbGetKdsName(c, carrier), Kv::eOk);
  // Without a pattern: the name, the class and the handle alone.
  KvRbChain head(mvl_obj_full_list(c, nullptr));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->restype, -1);
  ASSERT_TRUE(head->next && head->next->next);
  EXPECT_EQ(head->next->restype, 0);
  EXPECT_EQ(head->next->next->restype, 5);
  EXPECT_EQ(std::string(head->next->next->resval.str), handleOf(carrier));
  EXPECT_EQ(head->next->next->next, nullptr);
  // With every application: the entity's groups once each, then its extended data.
  KvRbChain full(mvl_obj_full_list(c, "*"));
  int names = 0;
  for (const resbuf* rb = full.get(); rb; rb = rb->next) names += rb->restype == -1 || rb->restype == 5;
  EXPECT_EQ(names, 2);
  EXPECT_NE(mvl_entassoc(10, full.get()), nullptr);
  EXPECT_NE(mvl_entassoc(-3, full.get()), nullptr);
  kds_name none = {0, 0};
  EXPECT_EQ(mvl_obj_full_list(none, "*"), nullptr);

  // The writer puts a changed list's data back; a list without a name is refused.
  const resbuf* key = mvl_xd_find_key(full.get(), "MYREF");
  ASSERT_TRUE(key && key->next);
  ASSERT_EQ(mvl_obj_write_xdata(nullptr), -5001);
  std::free(key->next->resval.str);
  key->next->resval.str = strdup("2A");
  EXPECT_EQ(mvl_obj_write_xdata(full.get()), 5100);
  EXPECT_EQ(ownReference(carrier), "2A");
  KvRbChain nameless(kvutBuildList(1001, kvnvObjOwnReferenceApp(), 1000, "X", 0));
  EXPECT_EQ(mvl_obj_write_xdata(nameless.get()), -5001);

  // Script data: a request without a list gets the full list; one without an entity is -2.
  MvlXdataRequest request{};
  request.entity[0] = c[0];
  request.entity[1] = c[1];
  std::strcpy(request.name, "MVLOENT");
  std::strcpy(request.suffix, "13");
  resbuf* position = nullptr;
  int found = 0;
  ASSERT_EQ(mvl_objretxdata(&request, &position, nullptr, nullptr, &found), 1);
  KvRbChain fetched(request.list);
  EXPECT_EQ(found, 1);
  EXPECT_NE(mvl_entassoc(5, fetched.get()), nullptr);
  EXPECT_EQ(mvl_objrxdata(&request, 1, nullptr), 1);
  KvRbChain values(request.values);
  EXPECT_NE(mvl_xd_find_key(values.get(), "MYREF"), nullptr);
  MvlXdataRequest nobody{};
  std::strcpy(nobody.name, "MVLOENT");
  std::strcpy(nobody.suffix, "13");
  EXPECT_EQ(mvl_objrxdata(&nobody, 1, nullptr), -2);
  EXPECT_EQ(nobody.values, nullptr);
}

TEST_F(ObjPaths, GroupDictionaryAndGroupMembers) {
  const KvDbObjectId a = line(1), b = line(2);
  KvDbObjectId group;
  {
    KvDbDictionary* groups = nullptr;
    ASSERT_EQ(kvdbOpenObject(groups, doc->database()->groupDictionaryId(), KvDb::kForWrite), Kv::eOk);
    auto* g = new KvDbGroup("pair", true);
    EXPECT_EQ(groups->setAt("PAIR", g, group), Kv::eOk);
    g->append(a);
    g->append(b);
    g->close();
    groups->close();
  }
  KvRbChain dict(mvl_obj_groupdict());
  ASSERT_TRUE(dict);
  bool listed = false;
  for (const resbuf* rb = dict.get(); rb; rb = rb->next) {
    KvDbObjectId id;
    if (rb->restype == 350 && kvdbGetObjectId(id, rb->resval.name) == Kv::eOk && id == group) listed = true;
  }
  EXPECT_TRUE(listed);
  kds_name g = {0, 0}, l = {0, 0};
  ASSERT_EQ(kvdbGetKdsName(g, group), Kv::eOk);
  ASSERT_EQ(kvdbGetKdsName(l, a), Kv::eOk);
  resbuf* members = nullptr;
  ASSERT_EQ(mvl_obj_group_members(g, &members), 1);
  KvRbChain held(members);
  KvNvObjIdArray ids;
  for (const resbuf* rb = members; rb; rb = rb->next) {
    KvDbObjectId id;
    EXPECT_EQ(rb->restype, RTENAME);
    EXPECT_EQ(kvdbGetObjectId(id, rb->resval.name), Kv::eOk);
    ids.push_back(id);
  }
  EXPECT_EQ(ids, (KvNvObjIdArray{a, b}));
  // An entity that is no group, or none at all: 0 with an empty cell.
  resbuf* other = reinterpret_cast<resbuf*>(1);
  EXPECT_EQ(mvl_obj_group_members(l, &other), 0);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(mvl_obj_group_members(nullptr, &other), 0);
  EXPECT_EQ(mvl_obj_group_members(g, nullptr), 0);
}

}  // namespace
