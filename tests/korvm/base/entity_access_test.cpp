// Entity access on a drawing: lists, the last entity and its marker, the collectors, changes on
// locked layers, making entities with their own extension dictionaries, type codes, handles,
// layers, visibility and exchanged ids.
#include "korvm/base/entity_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chain_test_util.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/rx/host_output.h"
#include "korvane/ed/long_transactions.h"
#include "korvm/base/rb_list.h"
#include "korvm/input/selection_sets.h"
#include "mavren/mvl_heap.h"
#include "tests/support/module_fixture.h"

namespace {

const double kP0[3] = {0, 0, 0};
const double kP1[3] = {10, 0, 0};

class Entities : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    db = kvdbWorkingDatabase();
    ASSERT_NE(db, nullptr);
  }

  void make(resbuf* given, kds_name out = nullptr) {
    KvRbChain list(given);
    kds_name name = {0, 0};
    ASSERT_EQ(kvdbEntMakeX(list.get(), name), RTNORM);
    if (out) {
      out[0] = name[0];
      out[1] = name[1];
    }
  }
  void line(kds_name out, const char* layer = "0") {
    make(kvutBuildList(RTDXF0, "LINE", 8, layer, 10, kP0, 11, kP1, RTNONE), out);
  }
  void layer(const char* name, int flags) { make(kvutBuildList(RTDXF0, "LAYER", 2, name, 70, flags, RTNONE)); }
  // A polyline of two vertices; the name of the polyline.
  void polyline(kds_name out, const char* layerName = "0") {
    make(kvutBuildList(RTDXF0, "POLYLINE", 8, layerName, 66, 1, 70, 0, RTNONE));
    make(kvutBuildList(RTDXF0, "VERTEX", 8, layerName, 10, kP0, RTNONE));
    make(kvutBuildList(RTDXF0, "VERTEX", 8, layerName, 10, kP1, RTNONE));
    make(kvutBuildList(RTDXF0, "SEQEND", 8, layerName, RTNONE));
    ASSERT_EQ(kvdbEntLast(out), RTNORM);
  }

  int16_t layerFlags(const char* name) {
    KvRbChain rec(kvdbTblSearch("LAYER", name, 0));
    const resbuf* f = mvl_entassoc(70, rec.get());
    return f ? f->resval.i16 : -1;
  }
  std::string text(const kds_name ent, int code) {
    KvRbChain list(kvdbEntGet(ent));
    const resbuf* rb = mvl_entassoc(code, list.get());
    return rb && rb->resval.str ? rb->resval.str : "";
  }
  double startX(const kds_name ent) {
    KvRbChain list(kvdbEntGet(ent));
    return mvl_entassoc(10, list.get())->resval.point[0];
  }
  static KvDbObjectId idOf(const kds_name n) {
    KvDbObjectId id;
    kvdbGetObjectId(id, n);
    return id;
  }
  bool erased(const kds_name n) {
    int e = -1;
    EXPECT_EQ(mvl_ele_is_erased(n, &e), 1);
    return e == 1;
  }
  int32_t setLength(const kds_name ss) {
    int32_t n = -1;
    kvedSSLength(ss, &n);
    return n;
  }
  std::vector<int64_t> members(const kds_name ss) {
    std::vector<int64_t> out;
    for (int32_t i = 0; i < setLength(ss); ++i) {
      kds_name e;
      kvedSSName(ss, i, e);
      out.push_back(e[0]);
    }
    return out;
  }
  // A line with an extension dictionary holding an extension record.
  void lineWithDictionary(kds_name out, const char* payload) {
    line(out);
    KvDbObject* obj = nullptr;
    ASSERT_EQ(kvdbOpenKvDbObject(obj, idOf(out), KvDb::kForWrite), Kv::eOk);
    ASSERT_EQ(obj->createExtensionDictionary(), Kv::eOk);
    KvDbObjectId dictId = obj->extensionDictionary();
    obj->close();
    auto* rec = new KvDbXrecord;
    KvRbChain data(kvutBuildList(1, payload, RTNONE));
    ASSERT_EQ(rec->setFromRbChain(data.get()), Kv::eOk);
    KvDbObjectPointer<KvDbDictionary> dict(dictId, KvDb::kForWrite);
    KvDbObjectId recId;
    ASSERT_EQ(dict->setAt("DATA", rec, recId), Kv::eOk);
    rec->close();
  }
  std::string payloadOf(KvDbObjectId dictId) {
    KvDbObjectPointer<KvDbDictionary> dict(dictId, KvDb::kForRead);
    KvDbObjectId recId;
    if (!dict || dict->getAt("DATA", recId) != Kv::eOk) return "?";
    KvDbObjectPointer<KvDbXrecord> rec(recId, KvDb::kForRead);
    KvRbChain data(rec->rbChain());
    return data ? data.get()->resval.str : "?";
  }

  KvDbDatabase* db = nullptr;
  KvHostOutputCapture output;  // the prompts of the commands the functions run
};

}  // namespace

TEST_F(Entities, LastOfAnEmptyDrawingAndTheMarkerBehindAHatch) {
  kds_name last = {7, 7};
  EXPECT_EQ(mvl_last(last), 10);
  EXPECT_EQ(last[0], 0);
  EXPECT_EQ(last[1], 0);

  // An ordinary last entity: a polyline's very last sub-entity, its sequence end.
  kds_name pl;
  polyline(pl);
  ASSERT_EQ(mvl_last(last), 1);
  EXPECT_EQ(text(last, 0), "SEQEND");

  // An associative hatch of the module's hatching layers: an invisible erased point marks the
  // end, so that the collectors find only what comes after.
  make(kvutBuildList(RTDXF0, "HATCH", 8, "knv_1_hatch", 10, kP0, 2, "SOLID", 70, 1, 71, 1, 91, 0, 75, 0, 76, 1, 98,
                     0, RTNONE));
  ASSERT_EQ(mvl_last(last), 1);
  KvDbObjectPointer<KvDbPoint> marker(idOf(last), KvDb::kForRead, true);
  ASSERT_TRUE(marker);
  EXPECT_TRUE(marker->isErased());
  EXPECT_EQ(marker->visibility(), KvDb::kInvisible);
  kds_name after;
  line(after);
  resbuf* names = nullptr;
  ASSERT_EQ(mvl_collect2(last, &names), 1);
  KvRbChain list(names);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->resval.name[0], after[0]);
  EXPECT_EQ(names->next, nullptr);
}

TEST_F(Entities, CollectorsFindExactlyWhatCameAfter) {
  kds_name before, start;
  line(before);
  ASSERT_EQ(mvl_last(start), 1);
  kds_name a, pl;
  line(a);
  polyline(pl);
  resbuf* names = nullptr;
  ASSERT_EQ(mvl_collect2(start, &names), 1);
  KvRbChain list(names);
  // The line, the polyline, its two vertices and its sequence end.
  std::vector<int64_t> walked;
  for (const resbuf* rb = names; rb; rb = rb->next) walked.push_back(rb->resval.name[0]);
  ASSERT_EQ(walked.size(), 5u);
  EXPECT_EQ(walked[0], a[0]);
  EXPECT_EQ(walked[1], pl[0]);

  // Into a new registered set (sequence ends are left out), or into a given one.
  kds_name ss = {0, 0};
  ASSERT_EQ(mvl_collect(start, ss, 0), 1);
  EXPECT_EQ(mvl_sststinlist(ss), 1);
  EXPECT_EQ(members(ss), (std::vector<int64_t>{walked[0], walked[1], walked[2], walked[3]}));
  kds_name given = {0, 0};
  ASSERT_EQ(kvedSSAdd(before, nullptr, given), RTNORM);
  ASSERT_EQ(mvl_collect(pl, given, 1), 1);
  EXPECT_EQ(setLength(given), 3);  // the first line and the two vertices
  EXPECT_EQ(mvl_sststinlist(given), -2);
  kvedSSFree(given);
  // From nothing: every entity.
  ASSERT_EQ(mvl_collect2(nullptr, &names), 1);
  KvRbChain all(names);
  int n = 0;
  for (const resbuf* rb = names; rb; rb = rb->next) ++n;
  EXPECT_EQ(n, 6);
}

TEST_F(Entities, ChangesOnALockedLayerLeaveItLocked) {
  layer("LOCKED", 4);
  kds_name ent;
  make(kvutBuildList(RTDXF0, "LINE", 8, "LOCKED", 10, kP0, 11, kP1, RTNONE), ent);
  KvRbChain list(kvdbEntGet(ent));
  const double moved[3] = {3, 0, 0};
  std::memcpy(mvl_entassoc(10, list.get())->resval.point, moved, sizeof moved);
  ASSERT_EQ(kvdbEntMod(list.get()), RTERROR);  // the host alone refuses
  EXPECT_EQ(mvl_entmod(list.get()), RTNORM);
  EXPECT_EQ(startX(ent), 3);
  EXPECT_EQ(layerFlags("LOCKED") & 4, 4);

  // A sequence end the host does not change counts as changed.
  kds_name pl, seqEnd;
  polyline(pl);
  ASSERT_EQ(kvdbEntLast(seqEnd), RTNORM);
  ASSERT_EQ(mvl_last(seqEnd), 1);
  KvRbChain seqList(kvdbEntGet(seqEnd));
  EXPECT_EQ(mvl_entmod(seqList.get()), RTNORM);

  // Deleting: done, the layer locked again, the transaction's graphics flushed.
  doc->transactionManager()->startTransaction();
  EXPECT_EQ(mvl_entdel(ent), RTNORM);
  EXPECT_TRUE(erased(ent));
  EXPECT_EQ(layerFlags("LOCKED") & 4, 4);
  EXPECT_EQ(doc->transactionManager()->graphicsFlushesQueued(), 1);
  EXPECT_EQ(doc->transactionManager()->graphicsFlushes(), 1);
  doc->transactionManager()->endTransaction();
  // An entity the host cannot delete on an unlocked layer stays as it is.
  kds_name vertex = {pl[0], pl[1]};
  ASSERT_EQ(kvdbEntNext(pl, vertex), RTNORM);
  EXPECT_EQ(mvl_entdel(vertex), RTERROR);
  EXPECT_FALSE(erased(vertex));
}

TEST_F(Entities, MakeGivesACopiedListItsOwnDictionary) {
  kds_name src;
  lineWithDictionary(src, "payload");
  KvDbObjectId srcDict;
  {
    KvDbObjectPointer<KvDbEntity> s(idOf(src), KvDb::kForRead);
    srcDict = s->extensionDictionary();
  }
  // The list as the host gives it: -1 first, the handle and the owner in it.
  KvRbChain list(kvdbEntGet(src));
  ASSERT_EQ(mvl_make(list.get()), 1);
  EXPECT_EQ(list.get()->restype, 0);
  kds_name made;
  ASSERT_EQ(kvdbEntLast(made), RTNORM);
  ASSERT_NE(made[0], src[0]);
  KvDbObjectPointer<KvDbEntity> m(idOf(made), KvDb::kForRead);
  KvDbObjectId madeDict = m->extensionDictionary();
  ASSERT_FALSE(madeDict.isNull());
  EXPECT_NE(madeDict, srcDict);
  EXPECT_EQ(madeDict.stub()->owner, idOf(made));
  EXPECT_EQ(payloadOf(madeDict), "payload");
  EXPECT_EQ(payloadOf(srcDict), "payload");
  EXPECT_EQ(srcDict.stub()->owner, idOf(src));
  EXPECT_EQ(text(made, 6), "BYLAYER");
  // Nothing the clone went through is left in the named-objects dictionary.
  KvDbObjectPointer<KvDbDictionary> nod(db->namedObjectsDictionaryId(), KvDb::kForRead);
  EXPECT_FALSE(nod->has("*A1"));

  // An erased dictionary gives a new empty one; in-place reference editing takes the new entity
  // into its work set.
  KvDbObjectId erasedDict;
  {
    KvDbObjectPointer<KvDbDictionary> d(madeDict, KvDb::kForWrite);
    ASSERT_EQ(d->erase(true), Kv::eOk);
    erasedDict = madeDict;
  }
  KvDbLongTransaction* lt =
      kvapLongTransactionManager()->beginLongTransaction(doc, "REF", db->modelSpaceId(), db->modelSpaceId());
  ASSERT_NE(lt, nullptr);
  KvRbChain again(kvdbEntGet(made));
  ASSERT_EQ(mvl_make(again.get()), 1);
  kds_name third;
  ASSERT_EQ(kvdbEntLast(third), RTNORM);
  KvDbObjectPointer<KvDbEntity> t(idOf(third), KvDb::kForRead);
  EXPECT_NE(t->extensionDictionary(), erasedDict);
  KvDbObjectPointer<KvDbDictionary> empty(t->extensionDictionary(), KvDb::kForRead);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->numEntries(), 0u);
  EXPECT_TRUE(lt->workSetHas(idOf(third)));
  kvapLongTransactionManager()->endLongTransaction(doc);

  // Refusals: the host's refusal is 0, and the copied dictionary does not stay behind.
  KvRbChain bad(kvdbEntGet(src));
  resbuf* layerGroup = mvl_entassoc(8, bad.get());
  resbuf* linetype = kvutBuildList(6, "NOSUCHTYPE", RTNONE);
  linetype->next = layerGroup->next;
  layerGroup->next = linetype;
  size_t objects = db->numObjects();
  EXPECT_EQ(mvl_make(bad.get()), 0);
  for (size_t i = objects; i < db->allObjectIds().size(); ++i) EXPECT_TRUE(db->allObjectIds()[i].isErased());
}

TEST_F(Entities, MakeDropsWhatANewEntityMustNotCarry) {
  // A line list with the groups of an associative reference (90, 91) is still made.
  KvRbChain list(kvutBuildList(RTDXF0, "LINE", 10, kP0, 11, kP1, 90, 7, 91, 2, RTNONE));
  ASSERT_EQ(mvl_make(list.get()), 1);
  EXPECT_EQ(mvl_entassoc(90, list.get()), nullptr);
  EXPECT_EQ(mvl_entassoc(91, list.get()), nullptr);
  EXPECT_EQ(mvl_entassoc(62, list.get())->resval.i16, 256);
  // A list without a type is refused; so is an extension dictionary that is no dictionary.
  KvRbChain none(kvutBuildList(10, kP0, RTNONE));
  EXPECT_EQ(mvl_make(none.get()), 0);
  kds_name made;
  ASSERT_EQ(kvdbEntLast(made), RTNORM);
  KvRbChain notADictionary(
      kvutBuildList(RTDXF0, "LINE", 102, "{KORV_XDICTIONARY", 360, made, 102, "}", 10, kP0, 11, kP1, RTNONE));
  EXPECT_EQ(mvl_make(notADictionary.get()), 0);
  kds_name last;
  ASSERT_EQ(kvdbEntLast(last), RTNORM);
  EXPECT_EQ(last[0], made[0]);
}

TEST_F(Entities, TypeCodesHandlesAndFlags) {
  const struct {
    const char* name;
    int code2, code;
  } types[] = {{"ARC", 1, 1},    {"CIRCLE", 2, 2},   {"LINE", 3, 3},     {"POLYLINE", 4, 4}, {"XLINE", 5, 5},
               {"RAY", 6, 6},    {"POINT", 7, 0},    {"SOLID", 8, 0},    {"ELLIPSE", 9, 9},  {"TRACE", 10, 10},
               {"3DFACE", 11, 11}, {"VIEWPORT", 12, 12}, {"LWPOLYLINE", 13, 13}, {"line", 0, 0}, {"TEXT", 0, 0}};
  for (const auto& t : types) {
    EXPECT_EQ(mvl_s2etype2(t.name), t.code2) << t.name;
    EXPECT_EQ(mvl_s2etype(t.name), t.code) << t.name;
    KvRbChain list(kvutBuildList(RTDXF0, t.name, RTNONE));
    EXPECT_EQ(mvl_etype2(list.get()), t.code2) << t.name;
    EXPECT_EQ(mvl_etype(list.get()), t.code) << t.name;
  }
  EXPECT_EQ(mvl_s2etype2(nullptr), 0);
  EXPECT_EQ(mvl_etype(nullptr), 0);

  const struct {
    int flags;
    int mesh, closed, is3d;
  } meshes[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {8, 0, 0, 8}, {16, 1, 0, 0}, {64 | 1, 1, 1, 0}};
  for (const auto& m : meshes) {
    KvRbChain list(kvutBuildList(RTDXF0, "POLYLINE", 70, m.flags, RTNONE));
    MvlPolylineFlags rec{list.get(), -1, -1};
    EXPECT_EQ(mvl_is_mesh(&rec), m.mesh) << m.flags;
    EXPECT_EQ(rec.closed, m.closed) << m.flags;
    EXPECT_EQ(rec.is3d, m.is3d) << m.flags;
  }
  KvRbChain noFlags(kvutBuildList(RTDXF0, "POLYLINE", RTNONE));
  MvlPolylineFlags rec{noFlags.get(), -1, -1};
  EXPECT_EQ(mvl_is_mesh(&rec), 0);
  EXPECT_EQ(rec.closed, 0);

  kds_name ent;
  line(ent);
  MvlHandleRequest request{{ent[0], ent[1]}, nullptr, nullptr};
  ASSERT_EQ(mvl_ele_GetHandle(&request), 1);
  EXPECT_EQ(std::string(request.handle), idOf(ent).handle().text());
  EXPECT_STREQ(request.className, "KvDbLine");
  mvl_free(request.handle);
  mvl_free(request.className);
  MvlHandleRequest zero{};
  EXPECT_EQ(mvl_ele_GetHandle(&zero), 0);
  int e = -1;
  EXPECT_EQ(mvl_ele_is_erased(zero.name, &e), 0);
  EXPECT_FALSE(erased(ent));
  ASSERT_EQ(kvdbEntDel(ent), RTNORM);
  EXPECT_TRUE(erased(ent));

  kds_name visible;
  line(visible);
  EXPECT_EQ(mvl_setvis(visible, 0), 1);
  EXPECT_EQ(KvDbObjectPointer<KvDbEntity>(idOf(visible), KvDb::kForRead)->visibility(), KvDb::kInvisible);
  EXPECT_EQ(mvl_setvis(visible, 1), 1);
  EXPECT_EQ(KvDbObjectPointer<KvDbEntity>(idOf(visible), KvDb::kForRead)->visibility(), KvDb::kVisible);
  EXPECT_EQ(mvl_setvis(ent, 0), 0);  // erased
  EXPECT_GE(mvl_errno(), 0);
}

TEST_F(Entities, NewLayerNameByListOrByCommand) {
  layer("NEW", 0);
  kds_name ent, pl;
  line(ent);
  polyline(pl);
  KvRbChain list(kvdbEntGet(ent));
  char* name = mvl_strdup("NEW");
  ASSERT_EQ(mvl_newlname(&name, list.get()), 1);
  EXPECT_EQ(name, nullptr);  // taken over by the list
  EXPECT_EQ(text(ent, 8), "NEW");

  KvRbChain plList(kvdbEntGet(pl));
  name = mvl_strdup("NEW");
  ASSERT_EQ(mvl_newlname(&name, plList.get()), 1);
  mvl_free(name);
  EXPECT_EQ(text(pl, 8), "NEW");
  kds_name vertex;
  ASSERT_EQ(kvdbEntNext(pl, vertex), RTNORM);
  EXPECT_EQ(text(vertex, 8), "NEW");

  KvRbChain noLayer(kvutBuildList(RTDXF0, "LINE", RTNONE));
  name = mvl_strdup("NEW");
  EXPECT_EQ(mvl_newlname(&name, noLayer.get()), 0);
  mvl_free(name);
}

TEST_F(Entities, SwapIdsOfTwoEntities) {
  kds_name a, b;
  line(a);
  make(kvutBuildList(RTDXF0, "LINE", 10, kP1, 11, kP0, RTNONE), b);
  ASSERT_EQ(mvl_swapid(a, b, 0, 0), 1);
  // Each name now reaches the other entity.
  EXPECT_EQ(startX(a), 10);
  EXPECT_EQ(startX(b), 0);

  // A first entity that cannot be opened for write keeps its id, and the call says so.
  layer("LOCKED", 4);
  kds_name locked;
  make(kvutBuildList(RTDXF0, "LINE", 8, "LOCKED", 10, kP0, 11, kP1, RTNONE), locked);
  EXPECT_EQ(mvl_swapid(locked, a, 0, 0), 0);
  EXPECT_EQ(text(locked, 8), "LOCKED");
  EXPECT_EQ(startX(a), 10);
  kds_name zero = {0, 0};
  EXPECT_EQ(mvl_swapid(zero, a, 0, 0), 0);
}

TEST_F(Entities, ListsAndCoordinateSystems) {
  // Light-weight polylines and hatches: the 2D points of the list come with z 0.
  make(kvutBuildList(RTDXF0, "LWPOLYLINE", 90, 2, 38, 5.0, 10, kP0, 10, kP1, RTNONE));
  kds_name lw;
  ASSERT_EQ(kvdbEntLast(lw), RTNORM);
  KvRbChain list(mvl_entget(lw));
  int vertices = 0;
  for (const resbuf* rb = list.get(); rb; rb = rb->next)
    if (rb->restype == 10) {
      ++vertices;
      EXPECT_EQ(rb->resval.point[2], 0.0);
    }
  EXPECT_EQ(vertices, 2);
  kds_name none = {0, 0};
  EXPECT_EQ(mvl_entget(none), nullptr);

  ASSERT_EQ(db->setUcs({1, 2, 3}, {0, 1, 0}, {-1, 0, 0}), Kv::eOk);
  const double p[3] = {1, 0, 0};
  double w[3], back[3];
  ASSERT_EQ(mvl_ucs2wcs(w, p), 1);
  EXPECT_NEAR(w[0], 1, 1e-12);
  EXPECT_NEAR(w[1], 3, 1e-12);
  EXPECT_NEAR(w[2], 3, 1e-12);
  ASSERT_EQ(mvl_wcs2ucs(back, w), 1);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], p[i], 1e-12);
}
