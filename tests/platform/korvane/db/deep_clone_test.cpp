// Deep cloning inside a database: what a copy takes along, the translation of its references,
// the id mapping, the generated keys, and the editor's notifications; and the entity walk from
// an erased entity.
#include <string>
#include <vector>

#include "db_test_util.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/ed/kved.h"

namespace {

// Clones a line that owns a small tree of objects, then uses the id mapping to find the copies and
// compare them with their sources. The fixture registers a recording reactor with the editor, so a
// test can read from its log which clone callbacks ran and in what order. A flag on the same
// reactor refuses the translation, which drives the abort path. Two tests at the end work without
// cloning: one walks past erased entities, and one fills an id mapping by hand with a database of
// its own.
KvDbObjectId idOf(const kds_name n) {
  KvDbObjectId id;
  kvdbGetObjectId(id, n);
  return id;
}

// Records the editor's clone notifications; a status to refuse the translation.
class CloneWatch : public KvEditorReactor {
 public:
  void beginDeepClone(KvDbDatabase*, KvDbIdMapping&) override { log.push_back("begin"); }
  void beginDeepCloneXlation(KvDbIdMapping& map, int* status) override {
    // The size is taken as translation starts, so it counts the objects cloned by then. For the
    // line from lineWithDictionary that is 3: the line, its extension dictionary and the record.
    log.push_back("xlation " + std::to_string(map.size()));
    // The status is written just on refusal; otherwise the caller's value stays as it was.
    if (refuse) *status = Kv::eInvalidInput;
  }
  void abortDeepClone(KvDbIdMapping&) override { log.push_back("abort"); }
  void endDeepClone(KvDbIdMapping&) override { log.push_back("end"); }
  // Entries pile up over all clones of one test, so a test that checks a second round clears the
  // log first.
  std::vector<std::string> log;
  bool refuse = false;
};

class DeepCloneTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    kvedEditor()->addReactor(&watch);
  }
  void TearDown() override {
    // The watch is a member and dies with the fixture, so the editor must let go of its pointer
    // before that.
    kvedEditor()->removeReactor(&watch);
    DbTest::TearDown();
  }

  // A line on the layer with an extension dictionary holding an extension record that points
  // back at the line and at another object, and extended data naming the line by its handle.
  KvDbObjectId lineWithDictionary(const char* layer, KvDbObjectId other) {
    KvRbChain line(kvutBuildList(RTDXF0, "LINE", 8, layer, 10, kP0, 11, kP1, RTNONE));
    kds_name ent;
    EXPECT_EQ(kvdbEntMakeX(line.get(), ent), RTNORM);
    KvDbObjectId id = idOf(ent);
    // The application name is registered before the extended data that opens with it under code
    // 1001.
    EXPECT_EQ(kvdbRegApp("KORVTEST"), RTNORM);
    KvDbObject* obj = nullptr;
    EXPECT_EQ(kvdbOpenKvDbObject(obj, id, KvDb::kForWrite), Kv::eOk);
    EXPECT_EQ(obj->createExtensionDictionary(), Kv::eOk);
    KvRbChain xd(kvutBuildList(1001, "KORVTEST", 1005, id.handle().text().c_str(), 1000, "x", RTNONE));
    EXPECT_EQ(obj->setXData(xd.get()), Kv::eOk);
    KvDbObjectId dictId = obj->extensionDictionary();
    obj->close();
    auto* rec = new KvDbXrecord;
    // An entity name is a pair of values: the first carries the object id in its old form, the
    // second is zero here. That is why the tests compare name[0] with asOldId().
    kds_name otherName = {other.asOldId(), 0};
    // Both pointers use code 340. The first target is part of the clone set and the second is
    // outside it, so one record shows a translated reference next to an untouched one.
    KvRbChain data(kvutBuildList(1, "payload", 340, ent, 340, otherName, RTNONE));
    EXPECT_EQ(rec->setFromRbChain(data.get()), Kv::eOk);
    KvDbDictionary* dict = nullptr;
    EXPECT_EQ(kvdbOpenObject(dict, dictId, KvDb::kForWrite), Kv::eOk);
    KvDbObjectId recId;
    // The dictionary takes the new record in and gives back its id. The record is still open
    // afterwards, so it is closed through its own pointer and not deleted.
    EXPECT_EQ(dict->setAt("DATA", rec, recId), Kv::eOk);
    rec->close();
    dict->close();
    return id;
  }

  static constexpr double kP0[3] = {0, 0, 0};
  static constexpr double kP1[3] = {10, 0, 0};
  CloneWatch watch;
};

}  // namespace

TEST_F(DeepCloneTest, CopyTakesItsDictionaryAlongAndTranslatesReferences) {
  KvDbObjectId layer0 = db->layerZero();
  KvDbObjectId src = lineWithDictionary("0", layer0);
  KvDbObjectIdArray ids;
  ids.append(src);
  KvDbIdMapping map;
  ASSERT_EQ(db->deepCloneObjects(ids, db->modelSpaceId(), map), Kv::eOk);
  // The whole log is compared, so an extra callback, a second translation or a stray abort would
  // fail here as well.
  EXPECT_EQ(watch.log, (std::vector<std::string>{"begin", "xlation 3", "end"}));
  EXPECT_EQ(map.destDb(), db.get());
  EXPECT_EQ(map.origDb(), db.get());

  // A pair serves as the query: it goes in with the key alone, and compute fills in the value and
  // the flags.
  KvDbIdPair pair(src, KvDbObjectId(), false);
  ASSERT_TRUE(map.compute(pair));
  EXPECT_TRUE(pair.isCloned());
  EXPECT_TRUE(pair.isPrimary());
  KvDbObjectId copy = pair.value();
  ASSERT_FALSE(copy.isNull());
  EXPECT_NE(copy, src);
  EXPECT_EQ(db->lastEntity(), copy);  // appended to model space

  KvDbObjectPointer<KvDbEntity> c(copy, KvDb::kForRead);
  KvDbObjectPointer<KvDbEntity> s(src, KvDb::kForRead);
  ASSERT_TRUE(c && s);
  // Its own dictionary, owned by the copy, with a copy of the record under the same key.
  KvDbObjectId dict = c->extensionDictionary();
  ASSERT_FALSE(dict.isNull());
  EXPECT_NE(dict, s->extensionDictionary());
  EXPECT_EQ(dict.stub()->owner, copy);
  KvDbIdPair dictPair(s->extensionDictionary(), KvDbObjectId(), false);
  ASSERT_TRUE(map.compute(dictPair));
  // Not primary, because the dictionary was not in the list passed to the clone; it came along
  // through its owner, the line.
  EXPECT_FALSE(dictPair.isPrimary());
  EXPECT_EQ(dictPair.value(), dict);
  KvDbObjectPointer<KvDbDictionary> d(dict, KvDb::kForRead);
  ASSERT_TRUE(d);
  KvDbObjectId recId;
  ASSERT_EQ(d->getAt("DATA", recId), Kv::eOk);
  KvDbObjectPointer<KvDbDictionary> sd(s->extensionDictionary(), KvDb::kForRead);
  KvDbObjectId srcRec;
  ASSERT_EQ(sd->getAt("DATA", srcRec), Kv::eOk);
  EXPECT_NE(recId, srcRec);
  EXPECT_EQ(srcRec.stub()->owner, s->extensionDictionary());  // the source keeps its own
  // The record's pointer to the line now names the copy; the one to the layer stays.
  KvDbObjectPointer<KvDbXrecord> r(recId, KvDb::kForRead);
  KvRbChain data(r->rbChain());
  EXPECT_STREQ(data.get()->resval.str, "payload");
  // The groups keep their order: payload first, then the pointer to the line, then the one to the
  // layer.
  EXPECT_EQ(data.get()->next->resval.name[0], copy.asOldId());
  EXPECT_EQ(data.get()->next->next->resval.name[0], layer0.asOldId());
  // The extended data's handle too.
  KvRbChain xd(c->xData("KORVTEST"));
  // The chain starts with the application name, so the handle is its second group.
  EXPECT_EQ(std::string(xd.get()->next->resval.str), copy.handle().text());
}

TEST_F(DeepCloneTest, IntoADictionaryUnderGeneratedKeysAndComplexEntities) {
  kds_name nodName;
  ASSERT_EQ(kvdbNamedObjDict(nodName), RTNORM);
  KvDbObjectId nod = idOf(nodName);
  KvDbObjectId src = lineWithDictionary("0", nod);
  KvDbObjectPointer<KvDbEntity> s(src, KvDb::kForRead);
  KvDbObjectId srcDict = s->extensionDictionary();
  // Both passes clone the same source dictionary into the same owner, and the generated key counts
  // up from *A1 to *A2. Each pass needs a fresh map, since a shared one would already hold a pair
  // for that source.
  for (const char* key : {"*A1", "*A2"}) {
    KvDbIdMapping map;
    ASSERT_EQ(db->deepCloneObjects(KvDbObjectIdArray{srcDict}, nod, map), Kv::eOk);
    KvDbIdPair pair(srcDict, KvDbObjectId(), false);
    ASSERT_TRUE(map.compute(pair));
    KvDbObjectPointer<KvDbDictionary> named(nod, KvDb::kForRead);
    KvDbObjectId entry;
    ASSERT_EQ(named->getAt(key, entry), Kv::eOk) << key;
    EXPECT_EQ(entry, pair.value());
    EXPECT_EQ(entry.stub()->owner, nod);
  }

  // A polyline comes with vertices and a sequence end of its own, in the walk after it.
  const double v1[3] = {1, 1, 0}, v2[3] = {2, 1, 0};
  KvRbChain head(kvutBuildList(RTDXF0, "POLYLINE", 66, 1, 70, 0, RTNONE));
  KvRbChain a(kvutBuildList(RTDXF0, "VERTEX", 10, v1, RTNONE));
  KvRbChain b(kvutBuildList(RTDXF0, "VERTEX", 10, v2, RTNONE));
  KvRbChain end(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
  kds_name pl;
  ASSERT_EQ(kvdbEntMake(head.get()), RTNORM);
  ASSERT_EQ(kvdbEntMake(a.get()), RTNORM);
  ASSERT_EQ(kvdbEntMake(b.get()), RTNORM);
  // The name returned with the closing SEQEND is the polyline's own, which is why opening it below
  // finds the two vertices.
  ASSERT_EQ(kvdbEntMakeX(end.get(), pl), RTNORM);
  KvDbIdMapping map;
  ASSERT_EQ(db->deepCloneObjects(KvDbObjectIdArray{idOf(pl)}, db->modelSpaceId(), map), Kv::eOk);
  KvDbObjectId copy = db->lastEntity();
  // Had nothing been appended, the last entity would still be the source, and the checks below
  // would compare it with itself.
  ASSERT_NE(copy, idOf(pl));
  KvDbObjectPointer<KvDbEntity> c(copy, KvDb::kForRead);
  KvDbObjectPointer<KvDbEntity> p(idOf(pl), KvDb::kForRead);
  ASSERT_EQ(c->subEntityIds().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NE(c->subEntityIds()[i], p->subEntityIds()[i]);
    EXPECT_EQ(c->subEntityIds()[i].stub()->owner, copy);
  }
  // The walk steps from the copy into its first vertex, while lastEntity above gave the polyline
  // and not one of its parts.
  EXPECT_EQ(db->nextEntity(copy), c->subEntityIds()[0]);
  EXPECT_FALSE(c->seqEndId().isNull());
  EXPECT_NE(c->seqEndId(), p->seqEndId());
}

TEST_F(DeepCloneTest, RefusedOrWrongCloneLeavesNothing) {
  KvDbObjectId src = lineWithDictionary("0", db->layerZero());
  watch.refuse = true;
  KvDbIdMapping map;
  EXPECT_NE(db->deepCloneObjects(KvDbObjectIdArray{src}, db->modelSpaceId(), map), Kv::eOk);
  EXPECT_EQ(watch.log, (std::vector<std::string>{"begin", "xlation 3", "abort"}));
  EXPECT_EQ(db->lastEntity(), src);
  // The mapping keeps its pairs after the abort; their values are ids of copies that are now
  // erased.
  for (const KvDbIdPair& p : map.pairs()) EXPECT_TRUE(p.value().isErased());

  watch.log.clear();
  KvDbDatabase other;
  KvDbIdMapping map2;
  EXPECT_EQ(db->deepCloneObjects(KvDbObjectIdArray{src}, KvDbObjectId(), map2), Kv::eInvalidInput);
  EXPECT_EQ(db->deepCloneObjects(KvDbObjectIdArray{other.layerZero()}, db->modelSpaceId(), map2), Kv::eWrongDatabase);
  // Neither call reached the reactor, so the null owner and the foreign id are turned down before
  // beginDeepClone, and the map stays empty too.
  EXPECT_TRUE(watch.log.empty());
  EXPECT_EQ(map2.size(), 0);
}

TEST_F(DeepCloneTest, EntityOnALockedLayerIsCopied) {
  KvRbChain layer(kvutBuildList(RTDXF0, "LAYER", 2, "LOCKED", 70, 0, RTNONE));
  kds_name layerName;
  ASSERT_EQ(kvdbEntMakeX(layer.get(), layerName), RTNORM);
  // The line is built while its layer is still unlocked, and the block below ends the record's
  // write pointer before the clone runs.
  KvDbObjectId src = lineWithDictionary("LOCKED", db->layerZero());
  {
    KvDbObjectPointer<KvDbLayerTableRecord> rec(idOf(layerName), KvDb::kForWrite);
    ASSERT_EQ(rec->setIsLocked(true), Kv::eOk);
  }
  KvDbIdMapping map;
  ASSERT_EQ(db->deepCloneObjects(KvDbObjectIdArray{src}, db->modelSpaceId(), map), Kv::eOk);
  KvDbObjectPointer<KvDbEntity> c(db->lastEntity(), KvDb::kForRead);
  EXPECT_STREQ(c->layer(), "LOCKED");
  EXPECT_FALSE(c->extensionDictionary().isNull());
  // The override must be off once the clone is done, or later edits could go past the lock.
  EXPECT_FALSE(db->lockedLayerOverride());
}

TEST_F(DeepCloneTest, EntityWalkGoesOnFromAnErasedEntity) {
  kds_name e[3];
  for (auto& n : e) {
    KvRbChain line(kvutBuildList(RTDXF0, "LINE", 10, kP0, 11, kP1, RTNONE));
    ASSERT_EQ(kvdbEntMakeX(line.get(), n), RTNORM);
  }
  ASSERT_EQ(kvdbEntDel(e[1]), RTNORM);
  kds_name next;
  // An erased entity keeps its place in the order, so the walk from e[1] still reaches e[2].
  ASSERT_EQ(kvdbEntNext(e[1], next), RTNORM);
  EXPECT_EQ(next[0], e[2][0]);
  ASSERT_EQ(kvdbEntDel(e[2]), RTNORM);
  EXPECT_EQ(kvdbEntNext(e[2], next), RTERROR);
  EXPECT_EQ(kvdbGetErrno(), KVDB_ERRNO_END_OF_ENTITIES);
  // An entity appended later follows the erased last one.
  KvRbChain line(kvutBuildList(RTDXF0, "LINE", 10, kP0, 11, kP1, RTNONE));
  kds_name later;
  ASSERT_EQ(kvdbEntMakeX(line.get(), later), RTNORM);
  ASSERT_EQ(kvdbEntNext(e[2], next), RTNORM);
  EXPECT_EQ(next[0], later[0]);
}

TEST(IdMapping, PairsFoundThroughGrowthReserveChangeAndDeletion) {
  // Many pairs (the slots grow under them), some reserved for first: each key finds its own
  // pair, a change keeps its place, a deletion keeps the order of the others and finds them all.
  KvDbDatabase d;
  std::vector<KvDbObjectId> ids;
  // 3000 objects for 2500 keys: the ids from 2500 on never become keys, so 2600 and 2700 can stand
  // for missing ones.
  for (int i = 0; i < 3000; ++i) {
    auto* x = new KvDbXrecord;
    KvDbObjectId id;
    ASSERT_EQ(d.addKvDbObject(id, x), Kv::eOk);
    x->close();
    ids.push_back(id);
  }
  KvDbIdMapping map;
  for (int i = 0; i < 1000; ++i) map.assign(KvDbIdPair(ids[i], ids[i + 1], true));
  // Reserving comes after the first 1000 pairs, so those must still be found once the room has
  // grown.
  map.reserve(2500);
  for (int i = 1000; i < 2500; ++i) map.assign(KvDbIdPair(ids[i], ids[i + 1], i % 3 == 0));
  map.assign(KvDbIdPair(ids[7], ids[2999], false));  // a key again: its pair, in its place
  ASSERT_EQ(map.size(), 2500);
  EXPECT_EQ(map.pairs()[7].value(), ids[2999]);
  EXPECT_TRUE(map.change(KvDbIdPair(ids[8], ids[0], true, true)));
  // A change does not add: key 2600 has no pair, so the call fails and the count stays at 2500
  // until the deletion.
  EXPECT_FALSE(map.change(KvDbIdPair(ids[2600], ids[0], true)));
  EXPECT_TRUE(map.del(ids[100]));
  EXPECT_FALSE(map.del(ids[100]));
  ASSERT_EQ(map.size(), 2499);
  for (int i = 0; i < 2500; ++i) {
    KvDbIdPair p(ids[i], KvDbObjectId(), false);
    if (i == 100) {
      EXPECT_FALSE(map.compute(p));
      continue;
    }
    ASSERT_TRUE(map.compute(p)) << i;
    // Key 7 was assigned again and key 8 changed; the others map to their neighbour, so key 50
    // gives ids[51].
    const KvDbObjectId want = i == 7 ? ids[2999] : i == 8 ? ids[0] : ids[i + 1];
    EXPECT_EQ(p.value(), want) << i;
    // Key 8 alone was given the fourth argument, the primary flag.
    EXPECT_EQ(p.isPrimary(), i == 8) << i;
    // Behind the deleted pair the positions move down by one: key 99 stays at 99, key 101 is now
    // at 100.
    EXPECT_EQ(map.pairs()[i < 100 ? i : i - 1].key(), ids[i]) << i;
  }
  KvDbIdPair missing(ids[2700], KvDbObjectId(), false);
  EXPECT_FALSE(map.compute(missing));
}
