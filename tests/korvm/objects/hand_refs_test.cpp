// Object references of handle lists: rewriting them after a copy, back references confirmed,
// reassigned, added and removed, the room of members and their spreading over extension entities,
// and the small repair services they use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entity.h"
#include "korvm/base/xdata.h"
#include "korvm/objects/hand_list.h"
#include "korvm/objects/hand_map.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/obj_repair.h"
#include "mavren/mvl_heap.h"
#include "tests/korvm/objects/object_test_support.h"

namespace {

using Name = korvtest::EntityName;

std::string app(const char* name) { return korvtest::objectAppId(name); }

// Builds extended data from (code, text) pairs; 1070 values as texts of numbers.
resbuf* xdata(const std::vector<std::pair<int, std::string>>& items) {
  resbuf* head = kvutBuildList(-3, 0);
  resbuf* tail = head;
  for (const auto& [code, text] : items) {
    tail->next = code == 1070 ? kvutBuildList(1070, std::stoi(text), 0) : kvutBuildList(code, text.c_str(), 0);
    tail = tail->next;
  }
  return head;
}

class HandRefs : public korvtest::ObjectModelTest {
 protected:
  static Name point(resbuf* xdata = nullptr) {
    const double p[3] = {0, 0, 0};
    resbuf* l = kvutBuildList(RTDXF0, "POINT", 10, p, 0);
    l->next->next = xdata;
    korvtest::putEntity(l);
    return korvtest::lastEntityName();
  }
  static std::string handleOf(const Name& n) { return korvtest::handleOf(n); }
  // Replaces the entity's data of the application (given with its 1001 head).
  static void setData(const Name& n, resbuf* xdata) { korvtest::addEntityData(n, xdata); }
  // The 1005 texts of the application's data on the entity, in order.
  static std::vector<std::string> handles(const Name& n, const char* name) {
    KvRbChain apps(kvutBuildList(RTSTR, app(name).c_str(), 0));
    KvRbChain l(kvdbEntGetX(n.data(), apps.get()));
    std::vector<std::string> out;
    for (resbuf* rb = l.get(); rb; rb = rb->next)
      if (rb->restype == 1005) out.emplace_back(rb->resval.str);
    return out;
  }
  static resbuf* members(const std::vector<std::string>& hs, const std::string& next = "") {
    std::vector<std::pair<int, std::string>> items = {{1001, app("MVLOLIS")}, {1002, "{"}, {1000, "ENT"}};
    for (const std::string& h : hs) items.push_back({1005, h});
    items.push_back({1002, "}"});
    if (!next.empty()) items.insert(items.end(), {{1002, "{"}, {1000, "NEXT"}, {1005, next}, {1002, "}"}});
    return xdata(items);
  }
  // A carrier with its members, own reference and group, and back references on its members.
  static Name object(const std::vector<Name>& ms) {
    Name h = point();
    std::vector<std::string> hs;
    for (const Name& m : ms) hs.push_back(handleOf(m));
    resbuf* x = members(hs);
    resbuf* tail = x;
    while (tail->next) tail = tail->next;
    KvRbChain own(xdata({{1001, app("MVLOENT")}, {1002, "{"}, {1000, "MYREF"}, {1005, handleOf(h)}, {1000, "GRP"},
                         {1005, "0"}, {1002, "}"}, {1001, app("MVLODEF")}, {1002, "{"}, {1000, "BEHIND"}, {1070, "0"},
                         {1002, "}"}}));
    tail->next = own->next;  // all but its -3 head
    own->next = nullptr;
    own.reset();
    setData(h, x);
    for (const Name& m : ms) backRefs(m, {handleOf(h)});
    return h;
  }
  static void backRefs(const Name& m, const std::vector<std::string>& objects) {
    std::vector<std::pair<int, std::string>> items = {{1001, app("MVLOREF")}, {1002, "{"}};
    for (const std::string& o : objects) items.push_back({1005, o});
    items.push_back({1002, "}"});
    setData(m, xdata(items));
  }
  static MvlHandList* listOf(const std::vector<Name>& names) { return korvtest::handListOf(names); }
  // A copy of the entity with its extended data as they stand (naming the originals).
  static Name copyOf(const Name& n) {
    KvRbChain apps(kvutBuildList(RTSTR, "*", 0));
    KvRbChain l(kvdbEntGetX(n.data(), apps.get()));
    KvRbChain keep;
    KvRbAppender out(keep);
    for (resbuf* rb = l.get(); rb; rb = rb->next) {
      if (rb->restype == -1 || rb->restype == 5 || rb->restype == 330) continue;
      out.append(kvutCopyRb(rb));
    }
    l.reset();
    korvtest::putEntity(keep.release());
    return korvtest::lastEntityName();
  }
  static KvDbObjectId idOf(const Name& n) { return KvDbObjectId::fromOldId(n[0]); }
};

// After a copy the copies' member lists, back references and own references name the copies;
// references to entities that no longer exist go (back references) or read "0" (members).
TEST_F(HandRefs, ReferencesRewrittenAfterACopy) {
  struct Case {
    const char* what;
    int16_t mode;
    uint16_t flags;
    bool written;
  };
  const std::vector<Case> cases = {
      {"objects copied whole", 2, 0x0210, true},
      {"members copied", 1, 0x0210, true},
      {"nothing written", 2, 0x0010, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Name a = point(), b = point(), c = point();
    const Name h = object({a, b, c});
    // Dead references: a back reference and a member that name nothing.
    backRefs(a, {handleOf(h), "FFFFF"});
    std::vector<std::string> hm = handles(h, "MVLOLIS");
    hm.push_back("FFFFE");
    resbuf* x = members(hm);
    setData(h, x);
    const Name h2 = copyOf(h), a2 = copyOf(a), b2 = copyOf(b);
    KvDbIdMapping mapping;
    for (auto [o, cp] : {std::pair{h, h2}, {a, a2}, {b, b2}}) mapping.assign(KvDbIdPair(idOf(o), idOf(cp), true));
    MvlHandMap map;
    ASSERT_TRUE(map.makeFromMapping(mapping));
    MvlHandRefReq request;
    request.mode = k.mode;
    request.flags = k.flags;
    EXPECT_EQ(mvl_hand_calc_newref(map.list(), &request), 1);
    const std::string H = handleOf(h), H2 = handleOf(h2);
    if (k.written) {
      // c was not copied: its handle stays; the dead member reads "0".
      EXPECT_EQ(handles(h2, "MVLOLIS"), (std::vector<std::string>{handleOf(a2), handleOf(b2), handleOf(c), "0"}));
      EXPECT_EQ(handles(h2, "MVLOENT")[0], H2);
      EXPECT_EQ(handles(a2, "MVLOREF"), std::vector<std::string>{H2});
      EXPECT_EQ(handles(b2, "MVLOREF"), std::vector<std::string>{H2});
    } else {
      EXPECT_EQ(handles(h2, "MVLOENT")[0], H);
      EXPECT_EQ(handles(a2, "MVLOREF"), (std::vector<std::string>{H, "FFFFF"}));
    }
    // The originals are left as they were.
    EXPECT_EQ(handles(a, "MVLOREF"), (std::vector<std::string>{H, "FFFFF"}));
    EXPECT_EQ(handles(h, "MVLOENT")[0], H);
  }
}

// The host's deep clone already names the copies in the copies' data: rewriting keeps them.
TEST_F(HandRefs, ReferencesOfADeepCloneStay) {
  const Name a = point(), b = point();
  const Name h = object({a, b});
  KvDbDatabase* db = idOf(a).database();
  KvDbIdMapping mapping;
  ASSERT_EQ(db->deepCloneObjects({idOf(h), idOf(a), idOf(b)}, db->modelSpaceId(), mapping), Kv::eOk);
  auto copy = [&](const Name& n) {
    KvDbIdPair pair(idOf(n), KvDbObjectId(), false);
    EXPECT_TRUE(mapping.compute(pair));
    kds_name c = {0, 0};
    kvdbGetKdsName(c, pair.value());
    return Name{c[0], c[1]};
  };
  const Name h2 = copy(h), a2 = copy(a), b2 = copy(b);
  const std::vector<std::string> before = handles(a2, "MVLOREF");
  MvlHandMap map;
  ASSERT_TRUE(map.makeFromMapping(mapping));
  EXPECT_EQ(map.rewriteReferences(), 1);
  EXPECT_EQ(handles(h2, "MVLOLIS"), (std::vector<std::string>{handleOf(a2), handleOf(b2)}));
  EXPECT_EQ(handles(a2, "MVLOREF"), std::vector<std::string>{handleOf(h2)}) << "before: " << before.size();
  EXPECT_EQ(handles(h2, "MVLOENT")[0], handleOf(h2));
}

// A member listed twice in one object loses its second entry, and refers back once.
TEST_F(HandRefs, ReassignDropsRepeatedMembers) {
  const Name a = point(), b = point();
  const Name h = object({a, b});
  setData(h, members({handleOf(a), handleOf(b), handleOf(a)}));
  backRefs(a, {});
  MvlHandList* first = listOf({h});
  MvlHandList* second = listOf({a, b});
  MvlHandEntity* carrier = mvl_hand_getentenam(first, h.data());
  ASSERT_NE(carrier, nullptr);
  carrier->nextObject = nullptr;
  EXPECT_EQ(mvl_hand_reassign(first, second, carrier), 1);
  EXPECT_EQ(handles(h, "MVLOLIS"), (std::vector<std::string>{handleOf(a), handleOf(b)}));
  EXPECT_EQ(handles(a, "MVLOREF"), std::vector<std::string>{handleOf(h)});
  EXPECT_EQ(handles(b, "MVLOREF"), std::vector<std::string>{handleOf(h)});
  mvl_hand_free(first, 0);
  mvl_hand_free(second, 0);
}

// Back references that their objects do not confirm go; members that name nothing listed leave
// their object's list, whose confirmation slot then reads "e". Pruning drops references to
// entities not listed.
TEST_F(HandRefs, BackReferencesConfirmedAndPruned) {
  const Name a = point(), b = point();
  const Name h = object({a});
  const Name other = object({b});
  backRefs(a, {handleOf(h), handleOf(other)});  // other does not list a
  MvlHandList* list = listOf({a});
  MvlHandEntity* objects = nullptr;
  ASSERT_EQ(mvl_hand_getobj(list, 0, &objects), 1);
  ASSERT_EQ(mvl_hand_clear_mvloref(list, objects), 1);
  EXPECT_EQ(handles(a, "MVLOREF"), std::vector<std::string>{handleOf(h)});
  // other lists b, which is not in the list: dropped from its list in memory, marked "e".
  MvlHandEntity* o = mvl_hand_getentenam(list, other.data());
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->newHandle, "e");
  mvl_hand_free(list, 0);

  backRefs(a, {handleOf(h), "FFFFF", handleOf(other)});
  list = listOf({a, h});
  EXPECT_EQ(mvl_hand_test_mvloref(list), 1);
  EXPECT_EQ(handles(a, "MVLOREF"), std::vector<std::string>{handleOf(h)});
  mvl_hand_free(list, 0);
}

// An object's handle added after ENT in the objects a member refers to, and removed again from
// the object or, when not there, from its extension.
TEST_F(HandRefs, ObjectHandleAddedAndRemoved) {
  const Name a = point(), x = point();
  const Name h = object({a});
  const Name ext = point(members({"ABC"}));
  setData(h, members({handleOf(a)}, handleOf(ext)));
  MvlHandList* list = listOf({a});
  MvlHandList* second = listOf({h, ext});
  ASSERT_EQ(mvl_hand_addobj(list, second, "123", a.data()), 1);
  MvlHandEntity* carrier = mvl_hand_getentenam(second, h.data());
  auto memberTexts = [](MvlHandEntity* r) {
    std::vector<std::string> out;
    for (resbuf* rb = r->memberList->next; rb && rb->restype != 1001; rb = rb->next)
      if (rb->restype == 1005) out.emplace_back(rb->resval.str);
    return out;
  };
  EXPECT_EQ(memberTexts(carrier), (std::vector<std::string>{"123", handleOf(a), handleOf(ext)}));
  EXPECT_EQ(mvl_hand_delobj(list, second, "123", a.data()), 1);
  EXPECT_EQ(mvl_hand_delobj(list, second, "ABC", a.data()), 1);
  EXPECT_EQ(memberTexts(carrier), (std::vector<std::string>{handleOf(a), handleOf(ext)}));
  EXPECT_EQ(memberTexts(mvl_hand_getentenam(second, ext.data())), std::vector<std::string>{});
  // A member that is not listed cannot take the handle; removing from it changes nothing.
  EXPECT_EQ(mvl_hand_addobj(list, second, "123", x.data()), 0);
  EXPECT_EQ(mvl_hand_delobj(list, second, "123", x.data()), 1);
  MvlHandEntity* chain = nullptr;
  EXPECT_EQ(mvl_hand_create_reflist(second, &chain), 1);
  EXPECT_EQ(carrier->nextExtension, mvl_hand_getentenam(second, ext.data()));
  mvl_hand_free(list, 0);
  mvl_hand_free(second, 0);
}

// Members counted by several objects (a count other than 1) make the object incomplete and add
// their growth to the carrier's work value, which the room estimate then takes into account.
TEST_F(HandRefs, SharedMemberCountsGrowTheCarrier) {
  const Name a = point(), b = point();
  const Name h = object({a, b});
  MvlHandList* list = listOf({a, b});
  MvlHandEntity* objects = nullptr;
  ASSERT_EQ(mvl_hand_getobj(list, 0, &objects), 1);
  mvl_hand_getentenam(list, a.data())->count = 3;
  mvl_hand_getentenam(list, b.data())->count = 1;
  MvlHandEntity* incomplete = nullptr;
  for (int flags : {0, 0x0800}) {
    SCOPED_TRACE(flags);
    ASSERT_EQ(mvl_hand_iscomplete(list, flags, &objects, &incomplete), 1);
    EXPECT_EQ(objects != nullptr, flags == 0);
    EXPECT_EQ(incomplete != nullptr, flags != 0);
  }
  MvlHandEntity* carrier = mvl_hand_getentenam(list, h.data());
  EXPECT_EQ(carrier->work, 18);
  mvl_hand_free(list, 0);
}

// 150 members need room for 50 more handles: one new extension; spreading keeps 100 on the
// carrier and moves 50 to a new erased extension point named by NEXT.
TEST_F(HandRefs, MembersSpreadOverExtensions) {
  std::vector<std::string> hs;
  for (int i = 0; i < 150; ++i) hs.push_back(handleOf(point()));
  const Name h = point(members(hs));
  MvlHandList* list = listOf({h});
  MvlHandEntity* carrier = mvl_hand_getentenam(list, h.data());
  MvlHandEntityListLink* extensions = nullptr;
  ASSERT_EQ(mvl_hand_objext_estimate(list, carrier, &extensions), 1);
  ASSERT_NE(extensions, nullptr);
  EXPECT_EQ(extensions->next, nullptr);
  EXPECT_STREQ(extensions->list->resval.str, "POINT");
  KvRbChain pointList(extensions->list);  // the caller's to release
  mvl_free(extensions);
  // A carrier within its room needs none.
  const Name small = point(members({hs[0]}));
  MvlHandList* other = listOf({small});
  extensions = nullptr;
  ASSERT_EQ(mvl_hand_objext_estimate(other, mvl_hand_getentenam(other, small.data()), &extensions), 1);
  EXPECT_EQ(extensions, nullptr);
  mvl_hand_free(other, 0);

  ASSERT_EQ(mvl_hand_objext_modify(list, carrier, nullptr, 0x0200), 1);
  const std::vector<std::string> kept = handles(h, "MVLOLIS");
  ASSERT_EQ(kept.size(), 101u);
  EXPECT_EQ(std::vector<std::string>(kept.begin(), kept.begin() + 100), std::vector<std::string>(hs.begin(), hs.begin() + 100));
  kds_name ext = {0, 0};
  ASSERT_EQ(kvdbHandEnt(kept[100].c_str(), ext), RTNORM);
  const Name extension = {ext[0], ext[1]};
  EXPECT_EQ(handles(extension, "MVLOLIS"), std::vector<std::string>(hs.begin() + 100, hs.end()));
  EXPECT_EQ(handles(extension, "MVLOENT"), std::vector<std::string>{kept[100]});
  EXPECT_TRUE(idOf(extension).isErased());
  mvl_hand_free(list, 0);
}

// The byte limits: an extension takes handles only while its data stay within 13500 bytes, and a
// carrier whose data pass 16320 bytes keeps fewer than 100 members. Members and padding are added
// to the listed data, as the reference operations do before they spread.
TEST_F(HandRefs, MembersSpreadWithinTheByteLimits) {
  auto appendAfterEnt = [](MvlHandEntity* r, int n, const char* prefix) {
    resbuf* at = r->memberList;
    while (at->next && !(at->next->restype == 1002 && std::strcmp(at->next->resval.str, "}") == 0)) at = at->next;
    for (int i = n; i > 0; --i) {
      const std::string h = prefix + std::to_string(i);
      resbuf* add = kvutBuildList(1005, h.c_str(), 0);
      add->next = at->next;
      at->next = add;
    }
  };
  auto size = [](const resbuf* l) {
    while (l && l->restype != 1001) l = l->next;
    int32_t s = 0;
    EXPECT_EQ(mvl_hand_xdsize(const_cast<resbuf*>(l), &s), RTNORM);
    return s;
  };
  auto count = [](const MvlHandEntity* r) {
    int n = 0;
    for (const resbuf* rb = r->memberList->next; rb && rb->restype != 1001; rb = rb->next)
      if (rb->restype == 1005) ++n;
    return n - (r->nextExtension ? 1 : 0);  // the NEXT handle
  };

  // 1700 members: 100 stay, one extension is filled up to the limit and a second takes the rest.
  {
    const Name h = point(members({handleOf(point())}));
    MvlHandList* list = listOf({h});
    MvlHandEntity* carrier = mvl_hand_getentenam(list, h.data());
    appendAfterEnt(carrier, 1699, "A");
    MvlHandEntityListLink* extensions = nullptr;
    ASSERT_EQ(mvl_hand_objext_estimate(list, carrier, &extensions), 1);
    int planned = 0;
    for (MvlHandEntityListLink* l = extensions; l;) {
      ++planned;
      MvlHandEntityListLink* next = l->next;
      KvRbChain pointList(l->list);  // the caller's to release
      mvl_free(l);
      l = next;
    }
    EXPECT_EQ(planned, 2);
    ASSERT_EQ(mvl_hand_objext_modify(list, carrier, nullptr, 0), 1);
    EXPECT_EQ(count(carrier), 100);
    MvlHandEntity* first = carrier->nextExtension;
    ASSERT_NE(first, nullptr);
    MvlHandEntity* second = first->nextExtension;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->nextExtension, nullptr);
    // Handles were moved while the data stayed within the limit; the NEXT key comes afterwards.
    const int32_t next = size(KvRbChain(kvutBuildList(1001, "X", 1002, "{", 1000, "NEXT", 1005, "AB", 1002, "}", 0)).get()) -
                         size(KvRbChain(kvutBuildList(1001, "X", 0)).get());
    EXPECT_LE(size(first->keptList) - next, 13500);
    EXPECT_GT(size(first->keptList) - next + 9, 13500);
    EXPECT_EQ(count(carrier) + count(first) + count(second), 1700);
    mvl_hand_free(list, 0);
  }
  // 100 members and 15,000 bytes of other data: the carrier keeps what fits below 16320 bytes.
  {
    const Name h = point(members({handleOf(point())}));
    MvlHandList* list = listOf({h});
    MvlHandEntity* carrier = mvl_hand_getentenam(list, h.data());
    appendAfterEnt(carrier, 99, "B");
    resbuf* tail = carrier->keptList;
    while (tail->next) tail = tail->next;
    tail->next = kvutBuildList(1001, "PAD", 0);
    tail = tail->next;
    const std::string text(250, 'x');
    for (int i = 0; i < 62; ++i) {
      tail->next = kvutBuildList(1000, text.c_str(), 0);
      tail = tail->next;
    }
    const int32_t before = size(carrier->keptList);
    ASSERT_GT(before, 16320);
    ASSERT_EQ(mvl_hand_objext_modify(list, carrier, nullptr, 0), 1);
    const int kept = count(carrier);
    EXPECT_EQ(kept, 100 - (before - 16312) / 9);
    EXPECT_LT(kept, 100);
    ASSERT_NE(carrier->nextExtension, nullptr);
    EXPECT_EQ(kept + count(carrier->nextExtension), 100);
    mvl_hand_free(list, 0);
  }
}

TEST_F(HandRefs, KeysOwnReferencesAndGroupRepair) {
  struct Case {
    std::vector<std::pair<int, std::string>> items;
    bool found;
  };
  const std::vector<Case> cases = {
      {{{1002, "{"}, {1000, "MYREF"}, {1005, "AB"}, {1002, "}"}}, true},
      {{{1002, "{"}, {1002, "{"}, {1000, "MYREF"}, {1002, "}"}, {1002, "}"}}, false},
      {{{1000, "MYREF"}}, false},
      {{{1002, "{"}, {1000, "GRP"}, {1002, "}"}}, false},
  };
  for (const Case& c : cases) {
    KvRbChain chain(xdata(c.items));
    resbuf* key = mvl_xd_find_key(chain.get(), "MYREF");
    EXPECT_EQ(key != nullptr, c.found);
    if (key) {
      EXPECT_STREQ(key->resval.str, "MYREF");
    }
  }
  const Name a = point();
  Name h;
  {
    std::unique_ptr<KvNvObjObject> o(static_cast<KvNvObjMgrImpl*>(mvl_obj_getobjectmgr())
                                         ->createComplexObject({idOf(a)}, {"MVL"}, {"LEADER"}, {}, nullptr, nullptr, 1, 0, 0));
    ASSERT_NE(o, nullptr);
    kds_name n = {0, 0};
    kvdbGetKdsName(n, o->objectId());
    h = {n[0], n[1]};
  }
  ASSERT_EQ(handles(h, "MVLOENT"), (std::vector<std::string>{handleOf(h), "0"}));
  // GRP "0": nothing to read; the new members' chain is taken over.
  MvlHandList* list = listOf({h});
  MvlHandEntity* r = mvl_hand_getentenam(list, h.data());
  EXPECT_EQ(mvl_obj_repair_group(r->keptList, kvutBuildList(RTENAME, a.data(), 0)), 1);
  mvl_hand_free(list, 0);
  // A group handle that names nothing fails.
  list = listOf({h});
  r = mvl_hand_getentenam(list, h.data());
  resbuf* ent = r->keptList;
  while (ent && !(ent->restype == 1001 && app("MVLOENT") == ent->resval.str)) ent = ent->next;
  resbuf* grp = mvl_xd_find_key(ent, "GRP");
  ASSERT_NE(grp, nullptr);
  std::free(grp->next->resval.str);
  grp->next->resval.str = strdup("FFFFF");
  EXPECT_EQ(mvl_obj_repair_group(r->keptList, nullptr), 0);
  mvl_hand_free(list, 0);

  EXPECT_EQ(mvl_obj_clear_myref(h.data()), 1);
  EXPECT_EQ(handles(h, "MVLOENT"), (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(mvl_obj_clear_myref(a.data()), 0);  // no own-reference data
}

}  // namespace
