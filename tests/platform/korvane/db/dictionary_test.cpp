// Dictionaries and extension records through the lists and the class interface.
#include "db_test_util.h"

// Checks dictionaries, extension records and groups through group-code lists and through opened
// objects, often storing data one way and reading it back the other. Entity names and object ids
// are converted into each other where a test changes sides. New objects are first handed to an
// owner, which gives them an id, and are then closed through their own pointers. The fixture adds
// nothing to DbTest, whose fresh database gives each test its own named object dictionary.
class DictionaryTest : public DbTest {};

TEST_F(DictionaryTest, NamedObjectDictionaryHasTheHostEntries) {
  kds_name nod;
  ASSERT_EQ(kvdbNamedObjDict(nod), RTNORM);
  KvRbChain groups(kvdbDictSearch(nod, "KORV_GROUP", 0));
  ASSERT_TRUE(groups);
  EXPECT_STREQ(group(groups.get(), 0)->resval.str, "DICTIONARY");
  // The key is written in lower case on purpose: the lookup ignores case.
  KvRbChain layouts(kvdbDictSearch(nod, "korv_layout", 0));
  ASSERT_TRUE(layouts);
  // Code 3 carries an entry's key, so this is the name of the first layout.
  EXPECT_STREQ(group(layouts.get(), 3)->resval.str, "Model");
  EXPECT_EQ(kvdbDictSearch(nod, "NOPE", 0), nullptr);
}

TEST_F(DictionaryTest, XrecordMadeAddedSearchedWalkedRemoved) {
  const double pt[3] = {1, 2, 3};
  kds_name nod, dict, xr;
  ASSERT_EQ(kvdbNamedObjDict(nod), RTNORM);
  KvRbChain d(kvutBuildList(RTDXF0, "DICTIONARY", 100, "KvDbDictionary", RTNONE));
  ASSERT_EQ(kvdbEntMakeX(d.get(), dict), RTNORM);
  // A dictionary made from a list has to be added to an owner as a separate step; here that is
  // done before it gets entries itself.
  ASSERT_EQ(kvdbDictAdd(nod, "KNV", dict), RTNORM);
  // What follows the KvDbXrecord marker is the record's data, including a 330 that is plain data
  // and not the owner.
  KvRbChain data(kvutBuildList(RTDXF0, "XRECORD", 100, "KvDbXrecord", 1, "text", 70, 5, 10, pt, 40, 2.5, 330, nod, RTNONE));
  ASSERT_EQ(kvdbEntMakeX(data.get(), xr), RTNORM);
  ASSERT_EQ(kvdbDictAdd(dict, "REFEDSTACK", xr), RTNORM);
  // A second add under the same key, or of an owned object, is refused.
  EXPECT_EQ(kvdbDictAdd(dict, "REFEDSTACK", xr), RTERROR);
  EXPECT_EQ(kvdbDictAdd(nod, "OTHER", xr), RTERROR);
  EXPECT_EQ(kvdbGetErrno(), KVDB_ERRNO_BAD_DICT_ARG);

  KvRbChain found(kvdbDictSearch(dict, "refedstack", 0));
  ASSERT_TRUE(found);
  EXPECT_EQ(group(found.get(), -1)->resval.name[0], xr[0]);
  // The first 330 is the owner, written ahead of the data; the record's own 330 is the second one,
  // found below with nth 1.
  EXPECT_EQ(group(found.get(), 330)->resval.name[0], dict[0]);
  // The data after the record's marker, in order: 1, 70, 10, 40, 330.
  const resbuf* rb = group(found.get(), 280);
  ASSERT_NE(rb, nullptr);
  int codes[] = {1, 70, 10, 40, 330};
  for (int c : codes) {
    rb = rb->next;
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->restype, c);
  }
  EXPECT_EQ(group(found.get(), 330, 1)->resval.name[0], nod[0]);

  // Class interface: the same data.
  KvDbObjectId id;
  kvdbGetObjectId(id, xr);
  KvDbObjectPointer<KvDbXrecord> rec(id, KvDb::kForRead);
  ASSERT_TRUE(rec);
  KvRbChain chain(rec->rbChain());
  // The chain from the class holds the data alone, so it begins with the text and has no marker in
  // front.
  EXPECT_STREQ(chain.get()->resval.str, "text");

  // Walk: rewind gives the first entry, then the end.
  KvRbChain first(kvdbDictNext(dict, 1));
  EXPECT_EQ(group(first.get(), -1)->resval.name[0], xr[0]);
  // With 0 the walk goes on from where it stood, and the dictionary has a single entry.
  EXPECT_EQ(kvdbDictNext(dict, 0), nullptr);
  ASSERT_EQ(kvdbDictRename(dict, "REFEDSTACK", "STACK2"), RTNORM);
  EXPECT_TRUE(KvRbChain(kvdbDictSearch(dict, "STACK2", 0)));
  ASSERT_EQ(kvdbDictRemove(dict, "STACK2"), RTNORM);
  EXPECT_EQ(kvdbDictSearch(dict, "STACK2", 0), nullptr);
  EXPECT_EQ(kvdbDictRemove(dict, "STACK2"), RTERROR);
  // Not a dictionary.
  EXPECT_EQ(kvdbDictSearch(xr, "x", 0), nullptr);
  EXPECT_EQ(kvdbGetErrno(), KVDB_ERRNO_BAD_NAME);
}

TEST_F(DictionaryTest, ClassInterfaceDictionaryAndExtensionDictionary) {
  KvDbDictionary* nod = nullptr;
  ASSERT_EQ(kvdbOpenObject(nod, db->namedObjectsDictionaryId(), KvDb::kForWrite), Kv::eOk);
  auto* settings = new KvDbDictionary;
  KvDbObjectId sid;
  ASSERT_EQ(nod->setAt("KvNvSettings", settings, sid), Kv::eOk);
  settings->close();
  // Closed after writing, because the same dictionary is opened again for reading below.
  nod->close();
  // Case-insensitive lookup; getAt on a missing key.
  KvDbObjectPointer<KvDbDictionary> n2(db->namedObjectsDictionaryId(), KvDb::kForRead);
  KvDbObjectId got;
  EXPECT_EQ(n2->getAt("KVNVSETTINGS", got), Kv::eOk);
  EXPECT_EQ(got, sid);
  EXPECT_EQ(n2->getAt("missing", got), Kv::eKeyNotFound);

  // An entity's extension dictionary holds an xrecord.
  auto* line = new KvDbLine({0, 0, 0}, {1, 1, 0});
  KvDbBlockTableRecord* ms = nullptr;
  ASSERT_EQ(kvdbOpenObject(ms, db->modelSpaceId(), KvDb::kForWrite), Kv::eOk);
  KvDbObjectId lid;
  ASSERT_EQ(ms->appendKvDbEntity(lid, line), Kv::eOk);
  ms->close();
  // The line stays open after being appended, so it can take its dictionary without a second open.
  ASSERT_EQ(line->createExtensionDictionary(), Kv::eOk);
  KvDbObjectId xd = line->extensionDictionary();
  line->close();
  KvDbDictionary* xdict = nullptr;
  ASSERT_EQ(kvdbOpenObject(xdict, xd, KvDb::kForWrite), Kv::eOk);
  auto* xr = new KvDbXrecord;
  KvRbChain data(kvutBuildList(1, "DWGSETTINGS", 70, 3, RTNONE));
  ASSERT_EQ(xr->setFromRbChain(data.get()), Kv::eOk);
  KvDbObjectId xrId;
  ASSERT_EQ(xdict->setAt("DATA", xr, xrId), Kv::eOk);
  xr->close();
  xdict->close();
  kds_name ln;
  kvdbGetKdsName(ln, lid);
  KvRbChain list(kvdbEntGet(ln));
  const resbuf* brace = group(list.get(), 102);
  ASSERT_NE(brace, nullptr);
  EXPECT_STREQ(brace->resval.str, "{KORV_XDICTIONARY");
  // The extension dictionary is listed under 360, inside the group that the brace opens.
  EXPECT_EQ(group(list.get(), 360)->resval.name[0], xd.asOldId());
  EXPECT_EQ(xd.database(), db.get());
  // Refused codes in extension records.
  KvDbObjectPointer<KvDbXrecord> rec(xrId, KvDb::kForWrite);
  KvRbChain bad(kvutBuildList(5, "1F", RTNONE));
  EXPECT_EQ(rec->setFromRbChain(bad.get()), Kv::eInvalidInput);
  // A refused list must not cost the record its earlier data, so the first chain is still there.
  KvRbChain kept(rec->rbChain());
  EXPECT_STREQ(kept.get()->resval.str, "DWGSETTINGS");
}

TEST_F(DictionaryTest, GroupsKeepTheirMembers) {
  auto* a = new KvDbPoint({1, 0, 0});
  auto* b = new KvDbPoint({2, 0, 0});
  KvDbObjectId ia, ib;
  {
    KvDbBlockTableRecord* ms = nullptr;
    ASSERT_EQ(kvdbOpenObject(ms, db->modelSpaceId(), KvDb::kForWrite), Kv::eOk);
    ms->appendKvDbEntity(ia, a);
    ms->appendKvDbEntity(ib, b);
    a->close();
    b->close();
    ms->close();
  }
  KvDbDictionary* gd = nullptr;
  ASSERT_EQ(kvdbOpenObject(gd, db->groupDictionaryId(), KvDb::kForWrite), Kv::eOk);
  auto* g = new KvDbGroup("frame parts");
  KvDbObjectId gid;
  ASSERT_EQ(gd->setAt("G1", g, gid), Kv::eOk);
  gd->close();
  EXPECT_EQ(g->append(ia), Kv::eOk);
  EXPECT_EQ(g->append(ib), Kv::eOk);
  // A member can be in the group once; the second append of the same id is refused.
  EXPECT_EQ(g->append(ia), Kv::eAlreadyInDb);
  // The name is the key used in setAt; the constructor's text is the description, listed under
  // code 300 below.
  EXPECT_EQ(g->name(), "G1");
  g->close();
  kds_name bn;
  kvdbGetKdsName(bn, ib);
  ASSERT_EQ(kvdbEntDel(bn), RTNORM);
  KvDbObjectPointer<KvDbGroup> g2(gid, KvDb::kForRead);
  // Erasing an entity is enough to drop it from the members; the group itself was not edited. The
  // list below agrees, with a single 340.
  EXPECT_EQ(g2->allEntityIds(), std::vector<KvDbObjectId>{ia});
  kds_name gn;
  kvdbGetKdsName(gn, gid);
  KvRbChain list(kvdbEntGet(gn));
  EXPECT_STREQ(group(list.get(), 300)->resval.str, "frame parts");
  EXPECT_EQ(group(list.get(), 340)->resval.name[0], ia.asOldId());
  EXPECT_EQ(group(list.get(), 340, 1), nullptr);
}
