// Write-block cloning into another drawing: the records the copies name (kept or replaced),
// primary copies under the owner given, other objects following their owners' dictionaries,
// a mapping the caller pre-fills, translated references, and the editor's notifications, also
// of a block written out with what the reactors add.
#include <string>
#include <vector>

#include "db_test_util.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/ed/kved.h"

namespace {

KvDbObjectId idOf(const kds_name n) {
  KvDbObjectId id;
  kvdbGetObjectId(id, n);
  return id;
}

class WblockWatch : public KvEditorReactor {
 public:
  // Made in place: GCC 12 at -O3 sees an offset out of bounds when this text's temporary is moved
  // into the list (a false -Warray-bounds).
  void beginWblockObjects(KvDbDatabase*, KvDbIdMapping&) override { log.emplace_back("beginWblockObjects"); }
  void wblockNotice(KvDbDatabase*) override { log.push_back("wblockNotice"); }
  void beginWblock(KvDbDatabase*, KvDbDatabase*, const KvGePoint3d*& p) override {
    log.push_back("beginWblock " + std::to_string(p ? p->x : -1));
  }
  void otherWblock(KvDbDatabase* to, KvDbIdMapping& map, KvDbDatabase* from) override {
    log.push_back("otherWblock");
    if (extra.isNull()) return;
    KvDbObjectIdArray ids;
    ids.append(extra);
    from->wblockCloneObjects(ids, to->namedObjectsDictionaryId(), map, KvDb::kDrcIgnore, false);
  }
  void endWblock(KvDbDatabase*) override { log.push_back("endWblock"); }
  void beginDeepClone(KvDbDatabase*, KvDbIdMapping&) override { log.push_back("beginDeepClone"); }
  void beginDeepCloneXlation(KvDbIdMapping& map, int*) override {
    log.push_back("xlation " + std::to_string(map.size() > 0));
  }
  void endDeepClone(KvDbIdMapping&) override { log.push_back("endDeepClone"); }
  std::vector<std::string> log;
  KvDbObjectId extra;
};

class WblockClone : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    kvedEditor()->addReactor(&watch);
    dest = std::make_unique<KvDbDatabase>();
  }
  void TearDown() override {
    kvedEditor()->removeReactor(&watch);
    dest.reset();
    DbTest::TearDown();
  }

  KvDbObjectId make(resbuf* list) {
    KvRbChain l(list);
    kds_name ent = {0, 0};
    EXPECT_EQ(kvdbEntMakeX(l.get(), ent), RTNORM);
    return idOf(ent);
  }

  // A dictionary under the named-object dictionary of the database (made when missing).
  KvDbObjectId dictionary(KvDbDatabase* d, const char* key) {
    KvDbDictionary* nod = nullptr;
    EXPECT_EQ(kvdbOpenObject(nod, d->namedObjectsDictionaryId(), KvDb::kForWrite), Kv::eOk);
    KvDbObjectId id;
    if (nod->getAt(key, id) != Kv::eOk) {
      auto* dict = new KvDbDictionary;
      EXPECT_EQ(nod->setAt(key, dict, id), Kv::eOk);
      dict->close();
    }
    nod->close();
    return id;
  }

  KvDbObjectId record(KvDbObjectId dictId, const char* key, resbuf* data) {
    KvRbChain chain(data);
    auto* rec = new KvDbXrecord;
    EXPECT_EQ(rec->setFromRbChain(chain.get()), Kv::eOk);
    KvDbDictionary* dict = nullptr;
    EXPECT_EQ(kvdbOpenObject(dict, dictId, KvDb::kForWrite), Kv::eOk);
    KvDbObjectId id;
    EXPECT_EQ(dict->setAt(key, rec, id), Kv::eOk);
    rec->close();
    dict->close();
    return id;
  }

  std::vector<std::string> keys(KvDbObjectId dictId) {
    std::vector<std::string> out;
    KvDbDictionary* dict = nullptr;
    if (kvdbOpenObject(dict, dictId, KvDb::kForRead) != Kv::eOk) return out;
    for (const auto& e : dict->entries())
      if (!e.second.isErased()) out.push_back(e.first);
    dict->close();
    return out;
  }

  int layerColour(KvDbDatabase* d, const char* name) {
    KvDbLayerTable* t = nullptr;
    KvDbLayerTableRecord* rec = nullptr;
    if (d->getSymbolTable(t, KvDb::kForRead) != Kv::eOk) return -1;
    Kv::ErrorStatus es = t->getAt(name, rec, KvDb::kForRead);
    t->close();
    if (es != Kv::eOk) return -1;
    int c = rec->colorIndex();
    rec->close();
    return c;
  }

  WblockWatch watch;
  std::unique_ptr<KvDbDatabase> dest;
  static constexpr double kP0[3] = {0, 0, 0};
  static constexpr double kP1[3] = {10, 0, 0};
};

}  // namespace

TEST_F(WblockClone, CopiesFindTheirRecordsKeptOrReplaced) {
  make(kvutBuildList(RTDXF0, "LAYER", 2, "PARTS", 70, 0, 62, 5, 6, "Continuous", RTNONE));
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "BOLT", 70, 0, 10, kP0, RTNONE));
  make(kvutBuildList(RTDXF0, "CIRCLE", 8, "PARTS", 10, kP0, 40, 2.0, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  KvDbObjectId line = make(kvutBuildList(RTDXF0, "LINE", 8, "PARTS", 10, kP0, 11, kP1, RTNONE));
  KvDbObjectId insert = make(kvutBuildList(RTDXF0, "INSERT", 2, "BOLT", 8, "0", 10, kP1, RTNONE));
  // The destination has a layer of that name already, of another colour.
  {
    KvDbDatabase* keepWorking = db.get();
    kvdbSetWorkingDatabase(dest.get());
    make(kvutBuildList(RTDXF0, "LAYER", 2, "PARTS", 70, 0, 62, 3, 6, "Continuous", RTNONE));
    kvdbSetWorkingDatabase(keepWorking);
  }
  KvDbObjectIdArray ids;
  ids.append(line);
  ids.append(insert);
  KvDbIdMapping keepMap;
  ASSERT_EQ(db->wblockCloneObjects(ids, dest->modelSpaceId(), keepMap, KvDb::kDrcIgnore), Kv::eOk);
  EXPECT_EQ(layerColour(dest.get(), "PARTS"), 3);
  KvDbIdPair p(line, KvDbObjectId(), false);
  ASSERT_TRUE(keepMap.compute(p));
  ASSERT_TRUE(p.value().isResident());
  EXPECT_EQ(p.value().database(), dest.get());
  EXPECT_STREQ(KvDbEntity::cast(p.value().stub()->obj)->layer(), "PARTS");
  // The block came with its circle; the reference names it.
  KvDbBlockTable* bt = nullptr;
  KvDbBlockTableRecord* bolt = nullptr;
  ASSERT_EQ(dest->getSymbolTable(bt, KvDb::kForRead), Kv::eOk);
  ASSERT_EQ(bt->getAt("BOLT", bolt, KvDb::kForRead), Kv::eOk);
  bt->close();
  ASSERT_EQ(bolt->entityIds().size(), 1u);
  EXPECT_STREQ(bolt->entityIds()[0].stub()->obj->dxfName(), "CIRCLE");
  bolt->close();
  // The editor heard of it, in the host's order.
  EXPECT_EQ(watch.log,
            (std::vector<std::string>{"beginWblockObjects", "beginDeepClone", "xlation 1", "endDeepClone"}));

  // Replacing: the destination's record takes the source's data.
  KvDbIdMapping replaceMap;
  ASSERT_EQ(db->wblockCloneObjects(ids, dest->modelSpaceId(), replaceMap, KvDb::kDrcReplace), Kv::eOk);
  EXPECT_EQ(layerColour(dest.get(), "PARTS"), 5);
  // A clone of objects of another database into this one's owner is refused.
  KvDbIdMapping wrong;
  EXPECT_EQ(dest->wblockCloneObjects(ids, dest->modelSpaceId(), wrong), Kv::eWrongDatabase);
}

// Counts the modifications a database tells of one object.
class ModifiedCount : public KvDbDatabaseReactor {
 public:
  explicit ModifiedCount(KvDbObjectId watched) : m_watched(watched) {}
  void objectModified(const KvDbDatabase*, const KvDbObject* obj) override { count += obj->objectId() == m_watched; }
  int count = 0;

 private:
  KvDbObjectId m_watched;
};

TEST_F(WblockClone, ManyCopiesIntoOneBlockLeaveItClosedAndTakeTheDestinationsSpelling) {
  // Lines on a layer the destination spells otherwise, and on layer 0, copied into a block of
  // the destination: the copies go in in their order, name the layer as the destination spells
  // it, and the block, modified once, is closed after.
  make(kvutBuildList(RTDXF0, "LAYER", 2, "parts", 70, 0, 62, 5, 6, "Continuous", RTNONE));
  KvDbObjectIdArray ids;
  for (int i = 0; i < 40; ++i) {
    const double from[3] = {0, double(i), 0}, to[3] = {10, double(i), 0};
    ids.append(make(kvutBuildList(RTDXF0, "LINE", 8, i % 2 ? "parts" : "0", 10, from, 11, to, RTNONE)));
  }
  {
    KvDbDatabase* keepWorking = db.get();
    kvdbSetWorkingDatabase(dest.get());
    make(kvutBuildList(RTDXF0, "LAYER", 2, "PARTS", 70, 0, 62, 3, 6, "Continuous", RTNONE));
    kvdbSetWorkingDatabase(keepWorking);
  }
  KvDbBlockTable* bt = nullptr;
  ASSERT_EQ(dest->getSymbolTable(bt, KvDb::kForWrite), Kv::eOk);
  auto* btr = new KvDbBlockTableRecord;
  btr->setName("LINES");
  KvDbObjectId block;
  ASSERT_EQ(bt->add(block, btr), Kv::eOk);
  btr->close();
  bt->close();
  ModifiedCount modified(block);
  dest->addReactor(&modified);
  KvDbIdMapping map;
  ASSERT_EQ(db->wblockCloneObjects(ids, block, map, KvDb::kDrcIgnore), Kv::eOk);
  dest->removeReactor(&modified);
  EXPECT_EQ(modified.count, 1);
  KvDbBlockTableRecord* lines = nullptr;
  ASSERT_EQ(kvdbOpenObject(lines, block, KvDb::kForWrite), Kv::eOk);
  const std::vector<KvDbObjectId> copies = lines->entityIds();
  lines->close();
  ASSERT_EQ(copies.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    KvDbIdPair p(ids[i], KvDbObjectId(), false);
    ASSERT_TRUE(map.compute(p));
    EXPECT_EQ(p.value(), copies[i]) << i;
    KvDbEntity* line = nullptr;
    ASSERT_EQ(kvdbOpenObject(line, copies[i], KvDb::kForWrite), Kv::eOk) << i;
    EXPECT_STREQ(line->layer(), i % 2 ? "PARTS" : "0") << i;
    EXPECT_EQ(line->ownerId(), block);
    line->close();
  }
  EXPECT_EQ(layerColour(dest.get(), "PARTS"), 3);
}

TEST_F(WblockClone, PrimaryCopiesGoUnderTheOwnerOthersFollowTheirDictionaries) {
  KvDbObjectId data = dictionary(db.get(), "DATA");
  KvDbObjectId target = record(data, "TARGET", kvutBuildList(1, "target", RTNONE));
  KvDbObjectId source = record(data, "SOURCE", nullptr);
  {
    kds_name t = {target.asOldId(), 0}, outside = {db->layerZero().asOldId(), 0};
    KvDbXrecord* rec = nullptr;
    ASSERT_EQ(kvdbOpenObject(rec, source, KvDb::kForWrite), Kv::eOk);
    KvRbChain chain(kvutBuildList(1, "refs", 340, t, 340, outside, RTNONE));
    ASSERT_EQ(rec->setFromRbChain(chain.get()), Kv::eOk);
    rec->close();
  }
  // Not primary: the copies go where their dictionary has its counterpart, under their keys;
  // the destination's root dictionary stands for the source's.
  KvDbIdMapping map;
  KvDbObjectIdArray ids;
  ids.append(source);
  ids.append(target);
  ASSERT_EQ(db->wblockCloneObjects(ids, dest->namedObjectsDictionaryId(), map, KvDb::kDrcIgnore, false), Kv::eOk);
  KvDbObjectId destData = dictionary(dest.get(), "DATA");
  EXPECT_EQ(keys(destData), (std::vector<std::string>{"SOURCE", "TARGET"}));
  KvDbIdPair ps(source, KvDbObjectId(), false), pt(target, KvDbObjectId(), false);
  ASSERT_TRUE(map.compute(ps));
  ASSERT_TRUE(map.compute(pt));
  // Its references: the copied target, and null for what was not copied.
  KvDbXrecord* copy = KvDbXrecord::cast(ps.value().stub()->obj);
  ASSERT_NE(copy, nullptr);
  KvRbChain chain(copy->rbChain());
  const resbuf* first = group(chain.get(), 340, 0);
  const resbuf* second = group(chain.get(), 340, 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->resval.name[0], pt.value().asOldId());
  EXPECT_EQ(second->resval.name[0], 0);

  // Again, with a record of that key in the destination: kept, or replaced.
  KvDbIdMapping keep;
  KvDbObjectIdArray one;
  one.append(target);
  ASSERT_EQ(db->wblockCloneObjects(one, dest->namedObjectsDictionaryId(), keep, KvDb::kDrcIgnore, false), Kv::eOk);
  KvDbIdPair kept(target, KvDbObjectId(), false);
  ASSERT_TRUE(keep.compute(kept));
  EXPECT_EQ(kept.value(), pt.value());
  EXPECT_FALSE(kept.isCloned());
  KvDbIdMapping replace;
  ASSERT_EQ(db->wblockCloneObjects(one, dest->namedObjectsDictionaryId(), replace, KvDb::kDrcReplace, false), Kv::eOk);
  KvDbIdPair replaced(target, KvDbObjectId(), false);
  ASSERT_TRUE(replace.compute(replaced));
  EXPECT_NE(replaced.value(), pt.value());
  EXPECT_TRUE(pt.value().isErased());
  EXPECT_EQ(keys(destData), (std::vector<std::string>{"SOURCE", "TARGET"}));

  // Primary, with the owner mapped by the caller: a generated key in the owner given.
  KvDbObjectId other = dictionary(dest.get(), "OTHER");
  KvDbIdMapping prefilled;
  prefilled.assign(KvDbIdPair(data, other, false, false, true));
  ASSERT_EQ(db->wblockCloneObjects(one, other, prefilled, KvDb::kDrcIgnore), Kv::eOk);
  EXPECT_EQ(keys(other), (std::vector<std::string>{"*A1"}));
}

TEST_F(WblockClone, ABlockWrittenOutTakesWhatTheReactorsAdd) {
  KvDbObjectId line = make(kvutBuildList(RTDXF0, "LINE", 8, "0", 10, kP0, 11, kP1, RTNONE));
  watch.extra = record(dictionary(db.get(), "EXTRA"), "NOTE", kvutBuildList(1, "note", RTNONE));
  KvDbObjectIdArray ids;
  ids.append(line);
  KvDbDatabase* out = nullptr;
  ASSERT_EQ(db->wblock(out, ids, KvGePoint3d(2, 0, 0)), Kv::eOk);
  std::unique_ptr<KvDbDatabase> written(out);
  EXPECT_EQ(watch.log, (std::vector<std::string>{"wblockNotice", "beginWblock 2.000000", "beginDeepClone",
                                                 "otherWblock", "xlation 1", "endDeepClone", "endWblock"}));
  EXPECT_FALSE(written->firstEntity().isNull());
  EXPECT_EQ(keys(dictionary(written.get(), "EXTRA")), (std::vector<std::string>{"NOTE"}));
  const resbuf* base = written->headerVar("$INSBASE");
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->resval.point[0], 2.0);
  // Only entities are written out.
  KvDbObjectIdArray notEntities;
  notEntities.append(watch.extra);
  EXPECT_EQ(db->wblock(out, notEntities, KvGePoint3d::kOrigin), Kv::eWrongObjectType);
  EXPECT_EQ(out, nullptr);
}
