// Complex entities and block definitions made from list sequences, and the entity walk.
#include "db_test_util.h"

namespace {
const double P0[3] = {0, 0, 0}, P1[3] = {10, 0, 0}, P2[3] = {10, 5, 0};

// The chain object holds the list for the length of the call. Callers build the list inline and
// keep no pointer to it, so each list is used for one kvdbEntMake only.
int make(resbuf* list) {
  KvRbChain r(list);
  return kvdbEntMake(r.get());
}

// Collects the group 0 type name of each entity in walk order, starting from the zero name. The
// loop stops at any result other than RTNORM, so an empty vector means that the very first step
// found nothing.
std::vector<std::string> walkTypes() {
  std::vector<std::string> out;
  // One name as argument and result, as callers walk.
  kds_name e = {0, 0};
  while (kvdbEntNext(e, e) == RTNORM) {
    KvRbChain l(kvdbEntGet(e));
    out.push_back(group(l.get(), 0)->resval.str);
  }
  return out;
}
}  // namespace

class ComplexMakeTest : public DbTest {};

TEST_F(ComplexMakeTest, PolylineWithVerticesAndSeqend) {
  // The 1 in group 70 closes the polyline, which isClosed() confirms further down. This list only
  // opens the sequence; the vertices and the SEQEND must follow as separate calls.
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "POLYLINE", 8, "PL", 66, 1, 70, 1, RTNONE)), RTNORM);
  // Nothing is in the drawing until the sequence ends.
  kds_name last;
  EXPECT_EQ(kvdbEntLast(last), RTERROR);
  EXPECT_EQ(kvdbGetErrno(), KVDB_ERRNO_NO_LAST_ENTITY);
  // Group 42 is the bulge. Only the first vertex carries one, so the iterator loop below checks it
  // at n == 0 alone.
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "VERTEX", 10, P0, 42, 0.5, RTNONE)), RTNORM);
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "VERTEX", 10, P1, RTNONE)), RTNORM);
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "VERTEX", 10, P2, RTNONE)), RTNORM);
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "SEQEND", RTNONE)), RTNORM);
  // All five entities appear together once SEQEND is accepted. The walk goes from the polyline
  // into its sub-entities and lists the SEQEND as well.
  EXPECT_EQ(walkTypes(), (std::vector<std::string>{"POLYLINE", "VERTEX", "VERTEX", "VERTEX", "SEQEND"}));
  // The last entity is the main one, not its SEQEND: the name converts to an id that opens as a
  // KvDb2dPolyline.
  ASSERT_EQ(kvdbEntLast(last), RTNORM);
  KvDbObjectId id;
  kvdbGetObjectId(id, last);
  KvDbObjectPointer<KvDb2dPolyline> pl(id, KvDb::kForRead);
  ASSERT_TRUE(pl);
  EXPECT_TRUE(pl->isClosed());
  std::unique_ptr<KvDbObjectIterator> it(pl->vertexIterator());
  int n = 0;
  for (; !it->done(); it->step()) {
    KvDbObjectPointer<KvDb2dVertex> v(it->objectId(), KvDb::kForRead);
    ASSERT_TRUE(v);
    if (n == 0) {
      EXPECT_DOUBLE_EQ(v->bulge(), 0.5);
    }
    ++n;
  }
  // The vertex iterator yields the three vertices only, while the walk above also counted the
  // polyline and its SEQEND.
  EXPECT_EQ(n, 3);
  // A 3D polyline picks its class from its flags.
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "POLYLINE", 70, 8, RTNONE)), RTNORM);
  // A 3D polyline's vertices carry their own flag, 32, next to the 8 of the header.
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "VERTEX", 70, 32, 10, P2, RTNONE)), RTNORM);
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "SEQEND", RTNONE)), RTNORM);
  ASSERT_EQ(kvdbEntLast(last), RTNORM);
  kvdbGetObjectId(id, last);
  KvDbObjectPointer<KvDb3dPolyline> p3(id, KvDb::kForRead);
  EXPECT_TRUE(p3);
}

TEST_F(ComplexMakeTest, BrokenSequencesAreDiscardedWhole) {
  struct Case {
    const char* what;
    // Lists are built once, when the table is initialised, and each is consumed by a single call
    // in the loop below, so a case cannot be run twice.
    std::vector<resbuf*> lists;
    int err;
  } cases[] = {
      {"line inside polyline",
       {kvutBuildList(RTDXF0, "POLYLINE", RTNONE), kvutBuildList(RTDXF0, "LINE", 10, P0, 11, P1, RTNONE)},
       KVDB_ERRNO_BAD_POLYLINE},
      {"attribute in polyline",
       {kvutBuildList(RTDXF0, "POLYLINE", RTNONE), kvutBuildList(RTDXF0, "ATTRIB", 10, P0, 1, "v", 2, "T", RTNONE)},
       KVDB_ERRNO_BAD_POLYLINE},
      {"seqend alone", {kvutBuildList(RTDXF0, "SEQEND", RTNONE)}, KVDB_ERRNO_BAD_POLYLINE},
      {"bad vertex", {kvutBuildList(RTDXF0, "POLYLINE", RTNONE), kvutBuildList(RTDXF0, "VERTEX", RTNONE)},
       KVDB_ERRNO_MISSING_FIELD},
      {"endblk alone", {kvutBuildList(RTDXF0, "ENDBLK", RTNONE)}, KVDB_ERRNO_BAD_POLYLINE},
      {"block without name", {kvutBuildList(RTDXF0, "BLOCK", 10, P0, RTNONE)}, KVDB_ERRNO_NO_BLOCK_NAME},
      {"unfinished polyline in block",
       {kvutBuildList(RTDXF0, "BLOCK", 2, "B1", 10, P0, RTNONE), kvutBuildList(RTDXF0, "POLYLINE", RTNONE),
        kvutBuildList(RTDXF0, "ENDBLK", RTNONE)},
       KVDB_ERRNO_INCOMPLETE_BLOCK},
  };
  // Baseline for every case: a refused sequence must leave no object behind, neither an entity nor
  // a block record.
  size_t objects = db->numObjects();
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    int rc = RTNORM;
    // rc keeps the result of the last list only, so the error is expected at the end of a case. In
    // "bad vertex", for example, it is the VERTEX without a point that must fail.
    for (resbuf* l : c.lists) rc = kvdbEntMake(KvRbChain(l).get());
    EXPECT_EQ(rc, RTERROR);
    // Read before the next make call, which fails too and sets an error of its own.
    EXPECT_EQ(kvdbGetErrno(), c.err);
    // After a refusal a new sequence starts clean; nothing reached the drawing.
    EXPECT_EQ(db->numObjects(), objects);
    // A lone SEQEND shows whether the old sequence is really gone: a polyline still pending would
    // be completed by it and give RTNORM instead of RTERROR.
    EXPECT_EQ(make(kvutBuildList(RTDXF0, "SEQEND", RTNONE)), RTERROR);
  }
  EXPECT_TRUE(walkTypes().empty());
  // The block of the last case had a valid name and base point, yet its name must not reach the
  // table either.
  EXPECT_TRUE(kvdbTblSearch("BLOCK", "B1", 0) == nullptr);
}

TEST_F(ComplexMakeTest, BlockDefinitionThenInsertWithAttributes) {
  // The base point is P1, (10,0,0), not the origin, so that the block transform checked below has
  // to subtract it.
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "BLOCK", 2, "FRAME", 70, 2, 10, P1, RTNONE)), RTNORM);
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "LINE", 8, "FRAMELINES", 10, P0, 11, P1, RTNONE)), RTNORM);
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "ATTDEF", 10, P0, 40, 1.0, 1, "def", 2, "TAG", 3, "Tag?", 70, 0, RTNONE)),
            RTNORM);
  EXPECT_EQ(kvdbTblSearch("LAYER", "FRAMELINES", 0), nullptr);  // not before the block is complete
  kds_name blk;
  KvRbChain endblk(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  // kvdbEntMakeX also hands back the name of what was made. For a block definition that is the
  // block record, whose name is compared with the reference's record id further down.
  ASSERT_EQ(kvdbEntMakeX(endblk.get(), blk), RTNORM);
  KvRbChain rec(kvdbEntGet(blk));
  EXPECT_STREQ(group(rec.get(), 0)->resval.str, "BLOCK_RECORD");
  // The layer named only by the LINE inside the block comes into being together with the finished
  // block.
  EXPECT_TRUE(KvRbChain(kvdbTblSearch("LAYER", "FRAMELINES", 0)));
  // The block's entities are not part of the drawing's walk.
  EXPECT_TRUE(walkTypes().empty());
  KvRbChain search(kvdbTblSearch("BLOCK", "FRAME", 0));
  ASSERT_TRUE(search);
  // The flags and the base point given with BLOCK must come back unchanged from the table search.
  EXPECT_EQ(group(search.get(), 70)->resval.i16, 2);
  EXPECT_TRUE(sameValue(group(search.get(), 10), KvRbChain(kvutBuildList(10, P1, RTNONE)).get()));
  // -2 names the first entity; walking from it stays in the block and ends with ERRNO 9.
  kds_name first = {group(search.get(), -2)->resval.name[0], 0}, next, end;
  KvRbChain firstList(kvdbEntGet(first));
  EXPECT_STREQ(group(firstList.get(), 0)->resval.str, "LINE");
  // The block holds two entities, LINE and ATTDEF, so one step succeeds and the next fails; ENDBLK
  // is not met as an entity.
  ASSERT_EQ(kvdbEntNext(first, next), RTNORM);
  EXPECT_EQ(kvdbEntNext(next, end), RTERROR);
  EXPECT_EQ(kvdbGetErrno(), KVDB_ERRNO_END_OF_BLOCK);

  // Group 66 set to 1 announces attributes, so the INSERT stays pending until the SEQEND. Group 41
  // scales x alone, by 2.
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "INSERT", 2, "FRAME", 66, 1, 10, P2, 41, 2.0, RTNONE)), RTNORM);
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "ATTRIB", 10, P2, 40, 1.0, 1, "value", 2, "TAG", RTNONE)), RTNORM);
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "SEQEND", RTNONE)), RTNORM);
  // The reference is followed by its own attribute and SEQEND; the LINE and ATTDEF of the
  // definition still do not show.
  EXPECT_EQ(walkTypes(), (std::vector<std::string>{"INSERT", "ATTRIB", "SEQEND"}));
  kds_name ins;
  ASSERT_TRUE(lastName(ins));
  KvDbObjectId id, attId;
  kvdbGetObjectId(id, ins);
  {
    // The braces end this read before the reference is opened for write below; an object open for
    // read refuses a write open.
    KvDbObjectPointer<KvDbBlockReference> ref(id, KvDb::kForRead);
    ASSERT_TRUE(ref);
    EXPECT_STREQ(ref->blockName(), "FRAME");
    EXPECT_EQ(ref->blockTableRecord(), KvDbObjectId::fromOldId(blk[0]));
    std::unique_ptr<KvDbObjectIterator> it(ref->attributeIterator());
    ASSERT_FALSE(it->done());
    KvDbObjectPointer<KvDbAttribute> att(it->objectId(), KvDb::kForRead);
    EXPECT_STREQ(att->tag(), "TAG");
    EXPECT_STREQ(att->textString(), "value");
    // Block transform: position + scale about the base point.
    KvGePoint3d p = ref->blockTransform() * KvGePoint3d(11, 0, 0);
    // (11,0,0) less the base point (10,0,0) is (1,0,0), the x scale makes it (2,0,0), and the
    // insertion point (10,5,0) brings it to (12,5,0).
    EXPECT_TRUE(p.isEqualTo({12, 5, 0}));
    attId = it->objectId();
  }
  // Moving and hiding the reference moves and hides its attributes.
  {
    KvDbObjectPointer<KvDbBlockReference> w(id, KvDb::kForWrite);
    ASSERT_TRUE(w);
    // The insertion point goes from (10,5,0) to (10,15,0). The attribute was made at the same
    // point, so it must end up there too.
    ASSERT_EQ(w->transformBy(KvGeMatrix3d::translation({0, 10, 0})), Kv::eOk);
    ASSERT_EQ(w->setVisibility(KvDb::kInvisible), Kv::eOk);
    EXPECT_TRUE(w->position().isEqualTo({10, 15, 0}));
  }
  // Opened only after the reference is closed, to see the state its changes left in the attribute.
  KvDbObjectPointer<KvDbAttribute> moved(attId, KvDb::kForRead);
  EXPECT_TRUE(moved->position().isEqualTo({10, 15, 0}));
  EXPECT_EQ(moved->visibility(), KvDb::kInvisible);
}

TEST_F(ComplexMakeTest, AnonymousBlocksAreNumberedAndNamedBlocksRedefined) {
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i) {
    // "*U" is only a prefix: the number is added by the database, so the finished name has to be
    // read back from group 2 of the record.
    ASSERT_EQ(make(kvutBuildList(RTDXF0, "BLOCK", 2, "*U", 70, 1, 10, P0, RTNONE)), RTNORM);
    ASSERT_EQ(make(kvutBuildList(RTDXF0, "POINT", 10, P1, RTNONE)), RTNORM);
    kds_name b;
    KvRbChain end(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
    ASSERT_EQ(kvdbEntMakeX(end.get(), b), RTNORM);
    KvRbChain rec(kvdbEntGet(b));
    names.push_back(group(rec.get(), 2)->resval.str);
  }
  // Numbering starts at 1 in a drawing without anonymous blocks and goes up by one for each
  // definition.
  EXPECT_EQ(names, (std::vector<std::string>{"*U1", "*U2"}));
  // Redefinition replaces the entities.
  for (const char* kind : {"LINE", "CIRCLE"}) {
    // Both rounds use the same name; the second definition must succeed rather than be refused as
    // a duplicate.
    ASSERT_EQ(make(kvutBuildList(RTDXF0, "BLOCK", 2, "SYM", 10, P0, RTNONE)), RTNORM);
    resbuf* body = std::string(kind) == "LINE" ? kvutBuildList(RTDXF0, "LINE", 10, P0, 11, P1, RTNONE)
                                               : kvutBuildList(RTDXF0, "CIRCLE", 10, P0, 40, 1.0, RTNONE);
    ASSERT_EQ(make(body), RTNORM);
    ASSERT_EQ(make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE)), RTNORM);
  }
  KvRbChain sym(kvdbTblSearch("BLOCK", "SYM", 0));
  kds_name first = {group(sym.get(), -2)->resval.name[0], 0};
  KvRbChain fl(kvdbEntGet(first));
  // Had the second body been appended to the first, the LINE would still come first.
  EXPECT_STREQ(group(fl.get(), 0)->resval.str, "CIRCLE");
}

// Erased entities stay openable, are skipped by the walk and come back with a second delete.
TEST_F(ComplexMakeTest, EraseToggleAndWalk) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(make(kvutBuildList(RTDXF0, "POINT", 10, P0, 70, i, RTNONE)), RTNORM);
  kds_name first, second, third;
  // A null name starts the walk at the first entity of the drawing.
  ASSERT_EQ(kvdbEntNext(nullptr, first), RTNORM);
  ASSERT_EQ(kvdbEntNext(first, second), RTNORM);
  ASSERT_EQ(kvdbEntNext(second, third), RTNORM);
  kds_name none;
  EXPECT_EQ(kvdbEntNext(third, none), RTERROR);
  EXPECT_EQ(kvdbGetErrno(), KVDB_ERRNO_END_OF_ENTITIES);

  ASSERT_EQ(kvdbEntDel(second), RTNORM);
  kds_name n;
  ASSERT_EQ(kvdbEntNext(first, n), RTNORM);
  // Only the first element of a name is compared, as it is the part that carries the id.
  EXPECT_EQ(n[0], third[0]);
  // Walking on from an erased entity continues after it.
  ASSERT_EQ(kvdbEntNext(second, n), RTNORM);
  EXPECT_EQ(n[0], third[0]);
  ASSERT_EQ(kvdbEntDel(third), RTNORM);
  ASSERT_EQ(kvdbEntLast(n), RTNORM);
  // With the second and third points both erased, the last entity is the first one again.
  EXPECT_EQ(n[0], first[0]);
  // Still readable and openable (with openErased).
  KvRbChain l(kvdbEntGet(second));
  EXPECT_TRUE(l);
  KvDbObjectId id;
  kvdbGetObjectId(id, second);
  KvDbEntity* ent = nullptr;
  // The plain open refuses an erased entity; the fourth argument of the next call is what lets it
  // through.
  EXPECT_EQ(kvdbOpenKvDbEntity(ent, id, KvDb::kForRead), Kv::eWasErased);
  ASSERT_EQ(kvdbOpenKvDbEntity(ent, id, KvDb::kForRead, true), Kv::eOk);
  EXPECT_TRUE(ent->isErased());
  // ent is a raw pointer, so it has to be closed by hand before the entity is changed again.
  ent->close();
  // Modifying an erased entity is refused.
  KvRbChain mod(kvutBuildList(-1, second, 10, P1, RTNONE));
  EXPECT_EQ(kvdbEntMod(mod.get()), RTERROR);
  EXPECT_EQ(kvdbGetErrno(), KVDB_ERRNO_ERASED);
  // Unerase.
  ASSERT_EQ(kvdbEntDel(second), RTNORM);
  ASSERT_EQ(kvdbEntNext(first, n), RTNORM);
  // The restored entity is back in its old place after the first, not at the end; the third is
  // still erased.
  EXPECT_EQ(n[0], second[0]);
}

TEST_F(ComplexMakeTest, ErasingAComplexEntityTakesItsSubEntities) {
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "POLYLINE", RTNONE)), RTNORM);
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "VERTEX", 10, P0, RTNONE)), RTNORM);
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "SEQEND", RTNONE)), RTNORM);
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "LINE", 10, P0, 11, P1, RTNONE)), RTNORM);
  kds_name pl, v;
  // The walk gives the polyline first and then its vertex, which is how the test gets the name of
  // a sub-entity.
  ASSERT_EQ(kvdbEntNext(nullptr, pl), RTNORM);
  ASSERT_EQ(kvdbEntNext(pl, v), RTNORM);
  EXPECT_EQ(kvdbEntDel(v), RTERROR);  // sub-entities are erased with their owner only
  ASSERT_EQ(kvdbEntDel(pl), RTNORM);
  // Neither the vertex nor the SEQEND is left in the walk, while the independent LINE made after
  // them stays.
  EXPECT_EQ(walkTypes(), (std::vector<std::string>{"LINE"}));
  EXPECT_TRUE(KvDbObjectId::fromOldId(v[0]).isErased());
}

TEST_F(ComplexMakeTest, InvalidNamesAreRefusedNotFollowed) {
  // A name that no call handed out. Reading, deleting and walking from it must each end in an
  // error result.
  kds_name bogus = {0x12345678, 0}, out;
  EXPECT_EQ(kvdbEntGet(bogus), nullptr);
  EXPECT_EQ(kvdbGetErrno(), KVDB_ERRNO_BAD_NAME);
  EXPECT_EQ(kvdbEntDel(bogus), RTERROR);
  EXPECT_EQ(kvdbEntNext(bogus, out), RTERROR);
  KvDbObjectId id;
  EXPECT_NE(kvdbGetObjectId(id, bogus), Kv::eOk);
  // A failed conversion leaves the id null, so a caller that ignores the status does not get a
  // usable id.
  EXPECT_TRUE(id.isNull());
}
