// The clones of the host's operations: the context each names, pairs mapped to nothing, clones
// nested in a running clone, what a copy takes along (its dimension block, its groups), and the
// editor's events of write-outs and inserts in their order.
#include <string>
#include <vector>

#include "db_test_util.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/ed/kved.h"

namespace {

// Turns the two-part name the C-style calls work with into an object id, which is what the clone
// calls, the mapping and the object pointers below take.
KvDbObjectId idOf(const kds_name n) {
  KvDbObjectId id;
  kvdbGetObjectId(id, n);
  return id;
}

// Makes an entity from a result buffer list and returns its id. The list is held by a KvRbChain
// for the length of the call, so callers build it in the argument and keep no pointer to it. A
// failed creation is reported with EXPECT_EQ because ASSERT_EQ cannot be used in a function that
// returns a value; the test then goes on.
KvDbObjectId make(resbuf* list) {
  KvRbChain l(list);
  kds_name ent = {0, 0};
  EXPECT_EQ(kvdbEntMakeX(l.get(), ent), RTNORM);
  return idOf(ent);
}

// Records the clone, write-out and insert events with the clone depth they come at; a clone
// to start (nested) at the translation of the outermost one.
class Recorder : public KvEditorReactor {
 public:
  // The depth goes up before the entry is written and comes down after it in the abort and end
  // handlers, so a clone's first and last entries carry the same number: 1 and 1 for the
  // outermost, 2 and 2 for one nested in it.
  void beginDeepClone(KvDbDatabase*, KvDbIdMapping& map) override {
    ++depth;
    log.push_back("beginDeepClone " + std::to_string(depth) + " ctx " + std::to_string(map.deepCloneContext()));
  }
  void beginDeepCloneXlation(KvDbIdMapping& map, int*) override {
    log.push_back("xlation " + std::to_string(depth));
    // The nested clone gets the running clone's own mapping, so both sets of pairs end up in one
    // place. The depth test keeps a translation reported at depth 2 from starting yet another
    // clone, and with no ids set the reactor only records.
    if (depth == 1 && !nestedIds.isEmpty()) nestedStatus = map.destDb()->deepCloneObjects(nestedIds, nestedOwner, map);
  }
  void abortDeepClone(KvDbIdMapping&) override { log.push_back("abortDeepClone " + std::to_string(depth--)); }
  void endDeepClone(KvDbIdMapping&) override { log.push_back("endDeepClone " + std::to_string(depth--)); }
  void wblockNotice(KvDbDatabase*) override { log.push_back("wblockNotice"); }
  void beginWblock(KvDbDatabase*, KvDbDatabase*) override { log.push_back("beginWblock objects"); }
  void beginWblock(KvDbDatabase*, KvDbDatabase*, const KvDbObjectId& block) override {
    // The three overloads write different texts, so the log shows which form of write-out was
    // announced as well as that one was.
    log.push_back(std::string("beginWblock block ") + (block.isNull() ? "null" : "id"));
  }
  void beginWblock(KvDbDatabase*, KvDbDatabase*, const KvGePoint3d*& p) override {
    // A null point is logged as -1.000000, which keeps it apart from a point at the origin, logged
    // as 0.000000.
    log.push_back("beginWblock point " + std::to_string(p ? p->x : -1));
  }
  void otherWblock(KvDbDatabase*, KvDbIdMapping&, KvDbDatabase*) override { log.push_back("otherWblock"); }
  void abortWblock(KvDbDatabase*) override { log.push_back("abortWblock"); }
  void endWblock(KvDbDatabase*) override { log.push_back("endWblock"); }
  void beginInsert(KvDbDatabase*, const char* name, KvDbDatabase*) override {
    log.push_back(std::string("beginInsert ") + name);
  }
  // Inserts without a block name are announced here; the overload above appends its name to a
  // string and so needs one that is not null.
  void beginInsert(KvDbDatabase*, const KvGeMatrix3d&, KvDbDatabase*) override { log.push_back("beginInsert matrix"); }
  void otherInsert(KvDbDatabase*, KvDbIdMapping&, KvDbDatabase*) override { log.push_back("otherInsert"); }
  void abortInsert(KvDbDatabase*) override { log.push_back("abortInsert"); }
  void endInsert(KvDbDatabase*) override { log.push_back("endInsert"); }

  // Tests that run several operations clear the log between them. The depth is not reset with it,
  // so its numbers stay right only while each begin is matched by an abort or an end.
  std::vector<std::string> log;
  int depth = 0;
  KvDbObjectIdArray nestedIds;
  KvDbObjectId nestedOwner;
  // Starts as a value other than eOk, so a test that finds eOk here knows the nested clone really
  // ran.
  Kv::ErrorStatus nestedStatus = Kv::eNotApplicable;
};

class CloneOperations : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // The application has to be registered in the drawing before extended data can be attached
    // under its name, as setHandleData does.
    kvdbRegApp("KORVTEST");
    kvedEditor()->addReactor(&rec);
  }
  void TearDown() override {
    // The editor was given the address of a fixture member, so the reactor must come off before
    // the fixture is destroyed. Doing it ahead of the base teardown also keeps that teardown's
    // events from reaching it.
    kvedEditor()->removeReactor(&rec);
    DbTest::TearDown();
  }
  // A line whose extended data names the entity of the handle.
  KvDbObjectId lineNaming(const std::string& handle, double y = 0) {
    const double a[3] = {0, y, 0}, b[3] = {10, y, 0};
    KvDbObjectId id = make(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, RTNONE));
    setHandleData(id, handle);
    return id;
  }
  // Replaces the entity's KORVTEST data with a single handle reference (group 1005), the kind of
  // reference a clone has to translate. The pointer closes the entity on return, so a test can
  // clone it or open it again at once.
  static void setHandleData(KvDbObjectId id, const std::string& handle) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForWrite);
    KvRbChain xd(kvutBuildList(1001, "KORVTEST", 1005, handle.c_str(), RTNONE));
    EXPECT_EQ(e->setXData(xd.get()), Kv::eOk);
  }
  static std::string namedHandle(KvDbObjectId id) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    KvRbChain xd(e->xData("KORVTEST"));
    // The chain starts with the application name (1001) and the handle comes second. An entity
    // without the data gives an empty text, which differs from the "0" of a reference that names
    // nothing.
    return xd && xd.get()->next ? xd.get()->next->resval.str : "";
  }
  // Looks the source up as a key and returns what it was mapped to. A null id means either that
  // the mapping has no such key or that the key is mapped to nothing.
  static KvDbObjectId copyOf(const KvDbIdMapping& map, KvDbObjectId src) {
    KvDbIdPair p(src, KvDbObjectId(), false);
    return map.compute(p) ? p.value() : KvDbObjectId();
  }
  KvDbObjectId newBlock(const char* name) {
    KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForWrite);
    auto* btr = new KvDbBlockTableRecord;
    btr->setName(name);
    KvDbObjectId id;
    EXPECT_EQ(table->add(id, btr), Kv::eOk);
    btr->close();
    return id;
  }
  Recorder rec;
};

}  // namespace

TEST_F(CloneOperations, ContextIsTheCallersOrAModulesCloneOfObjects) {
  KvDbObjectId line = lineNaming("0");
  // With named false the call leaves the context out and given is not used, so the first row
  // checks the default: kDcObjects is seen although the row lists kDcCopy.
  struct Case {
    bool named;
    KvDb::DeepCloneType given, seen;
  } cases[] = {{false, KvDb::kDcCopy, KvDb::kDcObjects},
               {true, KvDb::kDcCopy, KvDb::kDcCopy},
               {true, KvDb::kDcExplode, KvDb::kDcExplode},
               {true, KvDb::kDcBlock, KvDb::kDcBlock}};
  for (const Case& c : cases) {
    rec.log.clear();
    KvDbIdMapping map;
    Kv::ErrorStatus es = c.named ? db->deepCloneObjects(KvDbObjectIdArray{line}, db->modelSpaceId(), map, c.given)
                                 : db->deepCloneObjects(KvDbObjectIdArray{line}, db->modelSpaceId(), map);
    ASSERT_EQ(es, Kv::eOk);
    EXPECT_EQ(map.deepCloneContext(), c.seen);
    // Reading front() of an empty log would be undefined, hence the ASSERT. The context is
    // compared in the log too, because that proves the mapping already had it when the first event
    // was sent.
    ASSERT_FALSE(rec.log.empty());
    EXPECT_EQ(rec.log.front(), "beginDeepClone 1 ctx " + std::to_string(c.seen));
  }
}

TEST_F(CloneOperations, AKeyMappedToNothingIsNotClonedAndItsReferencesGo) {
  const double p[3] = {0, 0, 0};
  KvDbObjectId other = make(kvutBuildList(RTDXF0, "POINT", 10, p, RTNONE));
  KvDbObjectId line = lineNaming(other.handle().text());
  {
    // The scope closes the line after writing, so that it can be opened for read below and then
    // cloned.
    KvDbObjectPointer<KvDbEntity> e(line, KvDb::kForWrite);
    ASSERT_EQ(e->createExtensionDictionary(), Kv::eOk);
  }
  KvDbObjectId dict;
  {
    KvDbObjectPointer<KvDbEntity> e(line, KvDb::kForRead);
    dict = e->extensionDictionary();
  }
  KvDbIdMapping map;
  // Both keys are entered with a null value before the clone starts. That is how a caller tells it
  // to leave an object out: one is named by the line's extended data, the other is owned by the
  // line.
  map.assign(KvDbIdPair(other, KvDbObjectId(), false));
  map.assign(KvDbIdPair(dict, KvDbObjectId(), false));
  const int before = map.size();
  // The point is also in the list to clone, so this checks that the mapping prevails over the
  // list.
  ASSERT_EQ(db->deepCloneObjects(KvDbObjectIdArray{line, other}, db->modelSpaceId(), map, KvDb::kDcCopy), Kv::eOk);
  EXPECT_EQ(map.size(), before + 1);  // the line alone
  KvDbObjectId copy = copyOf(map, line);
  ASSERT_FALSE(copy.isNull());
  EXPECT_TRUE(copyOf(map, other).isNull());
  KvDbObjectPointer<KvDbEntity> c(copy, KvDb::kForRead);
  EXPECT_TRUE(c->extensionDictionary().isNull());
  // The copy's reference is cleared instead of still naming the point it was copied with. The
  // source line must keep its own reference, as the next check shows.
  EXPECT_EQ(namedHandle(copy), "0");
  EXPECT_EQ(namedHandle(line), other.handle().text());
}

// A reactor completes the copy at the translation with a clone into a block under the same
// mapping: its events come inside the running clone's, and the references between the two
// sets of copies are translated together.
TEST_F(CloneOperations, CloneNestedAtTheTranslationJoinsIt) {
  KvDbObjectId a = lineNaming("0");
  KvDbObjectId b = lineNaming(a.handle().text(), 5);
  // The two lines name each other. The first had to be made with "0", since the second line's
  // handle did not exist yet, and gets its real reference only now.
  setHandleData(a, b.handle().text());
  KvDbObjectId block = newBlock("PARTS");
  rec.nestedIds = KvDbObjectIdArray{b};
  rec.nestedOwner = block;
  KvDbIdMapping map;
  // Only the first line is handed to this clone; the second comes in through the reactor.
  ASSERT_EQ(db->deepCloneObjects(KvDbObjectIdArray{a}, db->modelSpaceId(), map, KvDb::kDcCopy), Kv::eOk);
  EXPECT_EQ(rec.nestedStatus, Kv::eOk);
  // The nested clone names no context, yet reports 0, the running clone's kDcCopy, and not the
  // default for objects. There is one translation entry only, and the inner clone ends before the
  // outer one.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"beginDeepClone 1 ctx 0", "xlation 1", "beginDeepClone 2 ctx 0",
                                               "endDeepClone 2", "endDeepClone 1"}));
  KvDbObjectId ca = copyOf(map, a), cb = copyOf(map, b);
  ASSERT_FALSE(ca.isNull());
  ASSERT_FALSE(cb.isNull());
  EXPECT_EQ(cb.stub()->owner, block);
  // An object given to the nested clone directly counts as primary in the shared mapping, just
  // like one given to the outer clone.
  KvDbIdPair pb(b, KvDbObjectId(), false);
  ASSERT_TRUE(map.compute(pb));
  EXPECT_TRUE(pb.isPrimary());
  // Each copy must name the other copy. A reference still holding a source's handle would mean
  // that the two sets had been translated apart.
  EXPECT_EQ(namedHandle(ca), cb.handle().text());
  EXPECT_EQ(namedHandle(cb), ca.handle().text());
  EXPECT_EQ(map.deepCloneContext(), KvDb::kDcCopy);
  EXPECT_FALSE(map.isCloning());
}

TEST_F(CloneOperations, CopyOfADimensionHasABlockOfItsOwn) {
  KvDbObjectId block;
  {
    KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForWrite);
    auto* btr = new KvDbBlockTableRecord;
    // The table completes this name with a number when the record is added, which is why the name
    // is read back below before the dimension refers to it.
    btr->setName("*D");
    btr->setFlags(1);
    ASSERT_EQ(table->add(block, btr), Kv::eOk);
    const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    auto* l = new KvDbLine(KvGePoint3d(a[0], a[1], a[2]), KvGePoint3d(b[0], b[1], b[2]));
    ASSERT_EQ(btr->appendKvDbEntity(l), Kv::eOk);
    l->close();
    btr->close();
  }
  std::string name;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> r(block, KvDb::kForRead);
    name = r->getName();
  }
  const double p1[3] = {0, 0, 0}, p2[3] = {10, 0, 0}, p3[3] = {5, 5, 0};
  KvDbObjectId dim = make(kvutBuildList(RTDXF0, "DIMENSION", 2, name.c_str(), 10, p3, 13, p1, 14, p2, 70, 32, RTNONE));
  // A copy, and a write-block clone within the drawing (an in-place edit's, which then moves
  // its copies).
  for (bool wblock : {false, true}) {
    SCOPED_TRACE(wblock ? "write-block clone" : "deep clone");
    KvDbIdMapping map;
    ASSERT_EQ(wblock ? db->wblockCloneObjects(KvDbObjectIdArray{dim}, db->modelSpaceId(), map)
                     : db->deepCloneObjects(KvDbObjectIdArray{dim}, db->modelSpaceId(), map, KvDb::kDcCopy),
              Kv::eOk);
    KvDbObjectPointer<KvDbDimension> copy(copyOf(map, dim), KvDb::kForRead);
    ASSERT_TRUE(copy);
    KvDbObjectId own = copy->dimBlockId();
    // Sharing the source's block would let a change to one dimension's graphics show in the other,
    // so the copy needs a different block with the same kind of name and the same flags.
    ASSERT_FALSE(own.isNull());
    EXPECT_NE(own, block);
    KvDbObjectPointer<KvDbBlockTableRecord> r(own, KvDb::kForRead);
    EXPECT_EQ(std::string(r->getName()).substr(0, 2), "*D");
    EXPECT_EQ(r->flags(), 1);
    ASSERT_EQ(r->entityIds().size(), 1u);
    KvDbObjectPointer<KvDbBlockTableRecord> src(block, KvDb::kForRead);
    // The line in the new block must be a copy, and the source block must still hold its own:
    // contents are duplicated, not moved.
    EXPECT_NE(r->entityIds()[0], src->entityIds()[0]);
    EXPECT_EQ(src->entityIds().size(), 1u);
  }
}

TEST_F(CloneOperations, CopiedGroupMembersMakeANewUnnamedGroup) {
  // The first two lines become the group's members, but only the first is copied, together with a
  // line outside the group. The new group may therefore hold exactly one entity.
  KvDbObjectId a = lineNaming("0"), b = lineNaming("0", 5), outside = lineNaming("0", 9);
  KvDbObjectId group;
  {
    KvDbObjectPointer<KvDbDictionary> groups(db->groupDictionaryId(), KvDb::kForWrite);
    auto* g = new KvDbGroup("pair", true);
    ASSERT_EQ(groups->setAt("PAIR", g, group), Kv::eOk);
    g->append(a);
    g->append(b);
    KvRbChain xd(kvutBuildList(1001, "KORVTEST", 1000, "kept", RTNONE));
    ASSERT_EQ(g->setXData(xd.get()), Kv::eOk);
    g->close();
  }
  for (KvDb::DeepCloneType context : {KvDb::kDcCopy, KvDb::kDcObjects}) {
    KvDbIdMapping map;
    ASSERT_EQ(db->deepCloneObjects(KvDbObjectIdArray{a, outside}, db->modelSpaceId(), map, context), Kv::eOk);
    // The group was not in the list to clone. When its member is copied, the group appears in the
    // mapping as a key of its own, and its value is the new group.
    KvDbObjectId copy = copyOf(map, group);
    if (context != KvDb::kDcCopy) {
      EXPECT_TRUE(copy.isNull());  // only a copy groups its copies
      continue;
    }
    KvDbObjectPointer<KvDbGroup> g(copy, KvDb::kForRead);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->isAnonymous());
    // Comparing the whole list rules out both the uncopied second member and the copy of the
    // outside line.
    EXPECT_EQ(g->allEntityIds(), (std::vector<KvDbObjectId>{copyOf(map, a)}));
    EXPECT_EQ(copy.stub()->owner, db->groupDictionaryId());
    KvRbChain xd(g->xData("KORVTEST"));
    ASSERT_TRUE(xd && xd.get()->next);
    EXPECT_STREQ(xd.get()->next->resval.str, "kept");
    KvDbObjectPointer<KvDbGroup> source(group, KvDb::kForRead);
    EXPECT_EQ(source->allEntityIds(), (std::vector<KvDbObjectId>{a, b}));
  }
}

TEST_F(CloneOperations, WriteOutsTellTheirFormThenEndWhenTheCallerSays) {
  KvDbObjectId line = lineNaming("0");
  KvDbObjectId block = newBlock("PART");
  {
    // Puts a copy of the line into PART, so that writing out the block has something to write. The
    // events of this clone are dropped by the clear in the loop.
    KvDbIdMapping map;
    ASSERT_EQ(db->deepCloneObjects(KvDbObjectIdArray{line}, block, map, KvDb::kDcBlock), Kv::eOk);
  }
  // The forms differ in their second event and in the last, which follows from what the caller
  // passes to kvdbEndWblock. In between, otherWblock comes after the clone has begun and before
  // its translation.
  struct Case {
    const char* what;
    std::vector<std::string> events;
  } cases[] = {
      {"whole", {"wblockNotice", "beginWblock point 0.000000", "beginDeepClone 1 ctx 7", "otherWblock", "xlation 1",
                 "endDeepClone 1", "endWblock"}},
      {"block", {"wblockNotice", "beginWblock block id", "beginDeepClone 1 ctx 7", "otherWblock", "xlation 1",
                 "endDeepClone 1", "abortWblock"}},
      {"objects", {"wblockNotice", "beginWblock objects", "beginDeepClone 1 ctx 7", "otherWblock", "xlation 1",
                   "endDeepClone 1", "endWblock"}},
  };
  for (const Case& c : cases) {
    rec.log.clear();
    KvDbDatabase* out = nullptr;
    std::string what = c.what;
    Kv::ErrorStatus es = what == "whole" ? db->wblockWhole(out)
                         : what == "block" ? db->wblockBlock(out, block)
                                           : db->wblockObjects(out, KvDbObjectIdArray{line}, KvGePoint3d(1, 0, 0));
    ASSERT_EQ(es, Kv::eOk) << what;
    // Owns the new drawing from here on, so it is freed even if a later check fails. It stays
    // readable after the abort of the block case, whose contents are checked too.
    std::unique_ptr<KvDbDatabase> written(out);
    // The block case reports failure on purpose, to get abortWblock in place of endWblock.
    kvdbEndWblock(out, what != "block");
    EXPECT_EQ(rec.log, c.events) << what;
    // The drawing written holds the line (the block's or the model space's).
    EXPECT_FALSE(written->firstEntity().isNull()) << what;
  }
  // The whole drawing keeps its blocks; a layout is no block to write out.
  KvDbDatabase* out = nullptr;
  ASSERT_EQ(db->wblockWhole(out), Kv::eOk);
  std::unique_ptr<KvDbDatabase> whole(out);
  // Declared after the owner of the drawing and so destroyed before it: the table is closed while
  // its database still exists.
  KvDbObjectPointer<KvDbBlockTable> blocks(whole->blockTableId(), KvDb::kForRead);
  EXPECT_TRUE(blocks->has("PART"));
  // The out pointer still holds the address of the drawing just written, so the null below shows
  // that a refused call resets it. The drawing itself is not lost, as it has its owner above.
  EXPECT_EQ(db->wblockBlock(out, db->modelSpaceId()), Kv::eInvalidInput);
  EXPECT_EQ(out, nullptr);
}

TEST_F(CloneOperations, InsertOfADrawingTellsItsFormAndPlacesTheCopies) {
  KvDbDatabase side;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> ms(side.modelSpaceId(), KvDb::kForWrite);
    auto* l = new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0));
    ASSERT_EQ(ms->appendKvDbEntity(l), Kv::eOk);
    l->close();
  }
  KvDbObjectId block = newBlock("SIDE");
  KvDbIdMapping intoBlock;
  // A block name selects the named form of beginInsert; the second insert passes none and is
  // announced with its matrix.
  ASSERT_EQ(db->insertDrawing(&side, block, "SIDE", KvGeMatrix3d::kIdentity, intoBlock), Kv::eOk);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"beginInsert SIDE", "beginDeepClone 1 ctx 6", "otherInsert", "xlation 1",
                                               "endDeepClone 1", "endInsert"}));
  EXPECT_EQ(intoBlock.origDb(), &side);
  rec.log.clear();
  KvDbIdMapping placed;
  ASSERT_EQ(db->insertDrawing(&side, db->modelSpaceId(), nullptr, KvGeMatrix3d::translation(KvGeVector3d(5, 0, 0)), placed),
            Kv::eOk);
  EXPECT_EQ(rec.log.front(), "beginInsert matrix");
  // The copy was added to the model space last. Its start point was x = 0 in the side drawing, and
  // the shift by 5 puts it at 5.
  KvDbObjectPointer<KvDbLine> copy(db->lastEntity(), KvDb::kForRead);
  ASSERT_TRUE(copy);
  EXPECT_DOUBLE_EQ(copy->startPoint().x, 5.0);
  // A drawing into itself, or into what is no block, is refused before anything is told.
  rec.log.clear();
  KvDbIdMapping refused;
  // The two refusals have different reasons and different codes: the source is the target drawing
  // itself, or the owner given is a dictionary.
  EXPECT_EQ(db->insertDrawing(db.get(), block, "SELF", KvGeMatrix3d::kIdentity, refused), Kv::eInvalidInput);
  EXPECT_EQ(db->insertDrawing(&side, db->namedObjectsDictionaryId(), "X", KvGeMatrix3d::kIdentity, refused),
            Kv::eWrongObjectType);
  EXPECT_TRUE(rec.log.empty());
}

// An anonymous block is its drawing's own: one of the same name in the drawing a copy goes
// into is another block, so the copy's block comes under a new number. Each reference names
// its block's copy, also where that copy's new number was another copied block's old one.
TEST_F(CloneOperations, AnonymousBlockGoesIntoAnotherDrawingUnderANewNumber) {
  KvDbDatabase side;
  // Adds a numbered anonymous block with one line and returns the name the table gave it. The
  // line's length identifies the block later, when its name has changed.
  auto anonymousWithLine = [](KvDbDatabase* d, double length) {
    KvDbObjectPointer<KvDbBlockTable> table(d->blockTableId(), KvDb::kForWrite);
    auto* btr = new KvDbBlockTableRecord;
    btr->setName("*D");
    btr->setFlags(1);
    KvDbObjectId id;
    EXPECT_EQ(table->add(id, btr), Kv::eOk);
    auto* l = new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(length, 0, 0));
    EXPECT_EQ(btr->appendKvDbEntity(l), Kv::eOk);
    l->close();
    std::string name = btr->getName();
    btr->close();
    return name;
  };
  const std::string here = anonymousWithLine(db.get(), 1);
  // The side's blocks "*D1" and "*D2" by the length of their line.
  const std::vector<std::pair<std::string, double>> blocks = {{anonymousWithLine(&side, 7), 7.0},
                                                              {anonymousWithLine(&side, 9), 9.0}};
  // Without this clash of names the test would prove nothing. The list above is evaluated in
  // order, so the side's first block has length 7 and its second length 9.
  ASSERT_EQ(here, blocks[0].first);  // both "*D1"
  for (const auto& [name, length] : blocks) {
    KvDbObjectPointer<KvDbBlockTableRecord> ms(side.modelSpaceId(), KvDb::kForWrite);
    // The reference is made with a null block id and tied to its block by name alone (group 2), so
    // the insert has to carry the new name over to it.
    auto* ref = new KvDbBlockReference(KvGePoint3d(0, 0, 0), KvDbObjectId());
    ref->setField(KvDbField::ofText(2, name.c_str()));
    ASSERT_EQ(ms->appendKvDbEntity(ref), Kv::eOk);
    ref->close();
  }
  KvDbIdMapping map;
  // Suppose "*D1" became "*D2" and "*D2" became "*D3". Renaming one after the other by name would
  // take the first reference from "*D1" to "*D2" and on to "*D3", the block of length 9 instead of
  // 7.
  ASSERT_EQ(db->insertDrawing(&side, db->modelSpaceId(), nullptr, KvGeMatrix3d::kIdentity, map), Kv::eOk);
  for (const auto& [name, length] : blocks) {
    std::string named;
    for (const KvDbIdPair& p : map.pairs()) {
      // The mapping also holds pairs of other kinds. Residency is tested before the object pointer
      // is used, and the cast picks out the references; the source's old name then tells which
      // copy belongs to this block.
      const auto* ref = p.isCloned() && p.value().isResident() ? KvDbBlockReference::cast(p.value().stub()->obj) : nullptr;
      const auto* source = p.key().isResident() ? KvDbBlockReference::cast(p.key().stub()->obj) : nullptr;
      if (ref && source && name == source->textField(2, "")) named = ref->textField(2, "");
    }
    SCOPED_TRACE(name);
    EXPECT_NE(named, here);
    KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForRead);
    KvDbObjectId block;
    ASSERT_EQ(table->getAt(named.c_str(), block), Kv::eOk);
    // This local hides the fixture's recorder of the same name for the rest of the loop body.
    KvDbObjectPointer<KvDbBlockTableRecord> rec(block, KvDb::kForRead);
    ASSERT_EQ(rec->entityIds().size(), 1u);
    KvDbObjectPointer<KvDbLine> line(rec->entityIds()[0], KvDb::kForRead);
    // The length is what proves the reference leads to the copy of its own block, since a wrong
    // name could still find a valid one.
    EXPECT_DOUBLE_EQ(line->endPoint().x, length);
  }
}
