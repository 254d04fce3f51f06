// Symbol tables: default records, search and walk, record lists, registration, names.
#include <strings.h>

#include <array>

#include "db_test_util.h"
#include "korvane/db/kvdb_undo.h"
#include "tests/support/numbered.h"

class TablesTest : public DbTest {};

TEST_F(TablesTest, DefaultRecordsOfANewDrawing) {
  struct Row {
    const char* table;
    const char* name;
  } rows[] = {{"LAYER", "0"},          {"LTYPE", "Continuous"}, {"LTYPE", "ByLayer"}, {"LTYPE", "ByBlock"},
              {"STYLE", "Standard"},   {"APPID", "KORV"},       {"DIMSTYLE", "Standard"}, {"VPORT", "*Active"},
              {"BLOCK", "*Model_Space"}, {"block", "*PAPER_SPACE"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.table) + " " + r.name);
    KvRbChain l(kvdbTblSearch(r.table, r.name, 0));
    ASSERT_TRUE(l);
    kds_name n;
    EXPECT_EQ(kvdbTblObjName(r.table, r.name, n), RTNORM);
  }
  KvRbChain layer(kvdbTblSearch("LAYER", "0", 0));
  EXPECT_STREQ(group(layer.get(), 0)->resval.str, "LAYER");
  EXPECT_EQ(group(layer.get(), 70)->resval.i16, 0);
  EXPECT_EQ(group(layer.get(), 62)->resval.i16, 7);
  EXPECT_STREQ(group(layer.get(), 6)->resval.str, "Continuous");
  EXPECT_EQ(group(layer.get(), -1), nullptr);
  EXPECT_EQ(group(layer.get(), 5), nullptr);
  EXPECT_EQ(group(layer.get(), 100), nullptr);
  EXPECT_EQ(kvdbTblSearch("NOTABLE", "0", 0), nullptr);
  EXPECT_EQ(kvdbGetErrno(), KVDB_ERRNO_BAD_TABLE);
}

TEST_F(TablesTest, LayerStatesThroughListsAndClasses) {
  for (const char* n : {"A", "B", "C"}) {
    KvRbChain l(kvutBuildList(RTDXF0, "LINE", 8, n, 10, std::array<double, 3>{0, 0, 0}.data(), 11,
                       std::array<double, 3>{1, 0, 0}.data(), RTNONE));
    ASSERT_EQ(kvdbEntMake(l.get()), RTNORM);
  }
  // Frozen, off, locked.
  kds_name b;
  ASSERT_EQ(kvdbTblObjName("LAYER", "B", b), RTNORM);
  KvRbChain mod(kvutBuildList(-1, b, 70, 5, 62, -3, RTNONE));
  ASSERT_EQ(kvdbEntMod(mod.get()), RTNORM);
  KvDbLayerTable* t = nullptr;
  ASSERT_EQ(db->getSymbolTable(t, KvDb::kForRead), Kv::eOk);
  KvDbLayerTableRecord* rec = nullptr;
  ASSERT_EQ(t->getAt("b", rec, KvDb::kForRead), Kv::eOk);
  EXPECT_TRUE(rec->isFrozen());
  EXPECT_TRUE(rec->isLocked());
  EXPECT_TRUE(rec->isOff());
  EXPECT_EQ(rec->colorIndex(), 3);
  rec->close();
  t->close();
  // The walk lists every layer once, in order, then ends.
  std::vector<std::string> names;
  for (KvRbChain r(kvdbTblNext("LAYER", 1)); r; r = KvRbChain(kvdbTblNext("LAYER", 0))) names.push_back(group(r.get(), 2)->resval.str);
  EXPECT_EQ(names, (std::vector<std::string>{"0", "A", "B", "C"}));
  // setNext of a search continues after the record found.
  KvRbChain s(kvdbTblSearch("LAYER", "A", 1));
  KvRbChain next(kvdbTblNext("LAYER", 0));
  EXPECT_STREQ(group(next.get(), 2)->resval.str, "B");
}

TEST_F(TablesTest, RecordNamesAreCheckedAndUnique) {
  KvDbLayerTable* t = nullptr;
  ASSERT_EQ(db->getSymbolTable(t, KvDb::kForWrite), Kv::eOk);
  struct Case {
    const char* name;
    Kv::ErrorStatus es;
  } cases[] = {{"NEW", Kv::eOk}, {"new", Kv::eDuplicateRecordName}, {"A*B", Kv::eInvalidSymbolTableName},
               {"", Kv::eInvalidSymbolTableName}, {"XREF|LAYER", Kv::eOk}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* rec = new KvDbLayerTableRecord;
    rec->setName(c.name);
    Kv::ErrorStatus es = t->add(rec);
    EXPECT_EQ(es, c.es);
    if (es == Kv::eOk) rec->close();
    else delete rec;
  }
  t->close();
  // Renaming a record through its list to a name in use is refused.
  kds_name n;
  ASSERT_EQ(kvdbTblObjName("LAYER", "NEW", n), RTNORM);
  KvRbChain mod(kvutBuildList(-1, n, 2, "0", RTNONE));
  EXPECT_EQ(kvdbEntMod(mod.get()), RTERROR);
  KvRbChain ok(kvutBuildList(-1, n, 2, "RENAMED", RTNONE));
  EXPECT_EQ(kvdbEntMod(ok.get()), RTNORM);
  EXPECT_TRUE(KvRbChain(kvdbTblSearch("LAYER", "RENAMED", 0)));
  EXPECT_EQ(kvdbTblSearch("LAYER", "NEW", 0), nullptr);
}

TEST_F(TablesTest, RegisteredApplications) {
  EXPECT_EQ(kvdbRegApp("MAVREN_PART_13"), RTNORM);
  EXPECT_EQ(kvdbRegApp("MAVREN_PART_13"), RTNORM);  // already there: still fine
  EXPECT_EQ(kvdbRegApp("BAD*NAME"), RTERROR);
  EXPECT_EQ(kvdbRegApp("A234567890123456789012345678901X"), RTERROR);  // 32 characters
  int n = 0;
  for (KvRbChain r(kvdbTblNext("APPID", 1)); r; r = KvRbChain(kvdbTblNext("APPID", 0))) ++n;
  EXPECT_EQ(n, 2);
  // Erased records are skipped.
  kds_name a;
  ASSERT_EQ(kvdbTblObjName("APPID", "MAVREN_PART_13", a), RTNORM);
  KvDbObjectId id;
  kvdbGetObjectId(id, a);
  KvDbObject* o = nullptr;
  ASSERT_EQ(kvdbOpenKvDbObject(o, id, KvDb::kForWrite), Kv::eOk);
  ASSERT_EQ(o->erase(), Kv::eOk);
  o->close();
  EXPECT_EQ(kvdbTblSearch("APPID", "MAVREN_PART_13", 0), nullptr);
}

TEST_F(TablesTest, SymbolNameRules) {
  struct Case {
    const char* name;
    int pipe;
    int rc;
  } cases[] = {{"LAYER1", 0, RTNORM}, {"My Layer-2_$", 0, RTNORM}, {"", 0, RTERROR},   {"A<B", 0, RTERROR},
               {"A|B", 0, RTERROR},   {"A|B", 1, RTNORM},         {"A*", 0, RTERROR}, {"A,B", 0, RTERROR},
               {"A=B", 0, RTERROR},   {"A`B", 0, RTERROR},        {"A\tB", 0, RTERROR}};
  for (const Case& c : cases) EXPECT_EQ(kvdbSNValid(c.name, c.pipe), c.rc) << c.name;
  EXPECT_EQ(kvdbSNValid(std::string(256, 'a').c_str(), 0), RTERROR);
  EXPECT_EQ(kvdbSNValid(std::string(255, 'a').c_str(), 0), RTNORM);
}

TEST_F(TablesTest, RecordsMadeFromLists) {
  // A new layer and text style; an existing name or a bad one is refused and changes nothing.
  KvRbChain layer(kvutBuildList(RTDXF0, "LAYER", 2, "HOLES", 70, 0, 62, 1, RTNONE));
  ASSERT_EQ(kvdbEntMake(layer.get()), RTNORM);
  KvRbChain found(kvdbTblSearch("LAYER", "HOLES", 0));
  ASSERT_TRUE(found);
  EXPECT_EQ(group(found.get(), 62)->resval.i16, 1);
  KvRbChain again(kvutBuildList(RTDXF0, "LAYER", 2, "holes", 70, 0, 62, 3, RTNONE));
  EXPECT_EQ(kvdbEntMake(again.get()), RTERROR);
  EXPECT_EQ(kvdbGetErrno(), KVDB_ERRNO_BAD_SYMBOL_NAME);
  KvRbChain kept(kvdbTblSearch("LAYER", "HOLES", 0));
  EXPECT_EQ(group(kept.get(), 62)->resval.i16, 1);
  KvRbChain bad(kvutBuildList(RTDXF0, "LAYER", 2, "a<b", 70, 0, RTNONE));
  EXPECT_EQ(kvdbEntMake(bad.get()), RTERROR);
  EXPECT_EQ(kvdbTblSearch("LAYER", "a<b", 0), nullptr);
  KvRbChain style(kvutBuildList(RTDXF0, "STYLE", 2, "ISO", 70, 0, 40, 0.0, 41, 1.0, 3, "isocp.shx", RTNONE));
  kds_name made;
  ASSERT_EQ(kvdbEntMakeX(style.get(), made), RTNORM);
  KvRbChain styleList(kvdbEntGet(made));
  EXPECT_STREQ(group(styleList.get(), 3)->resval.str, "isocp.shx");
}

namespace {
// What a look-up by name answers, by a search of every record: the first record of the name
// that is not erased, else (when asked for) the last erased one.
KvDbObjectId searched(const KvDbSymbolTable* t, const char* name, bool erased) {
  KvDbObjectId hit;
  for (const KvDbObjectId& r : t->recordIds()) {
    if (!r.isResident() || strcasecmp(KvDbSymbolTableRecord::cast(r.stub()->obj)->getName(), name) != 0) continue;
    if (!r.isErased()) return r;
    hit = r;
  }
  return erased ? hit : KvDbObjectId();
}

// Every name of the list is found as a search of every record finds it, erased records asked
// for or not.
void expectFoundAsSearched(KvDbObjectId tableId, const std::vector<std::string>& names) {
  auto* t = KvDbSymbolTable::cast(tableId.stub()->obj);
  for (const std::string& n : names)
    for (bool erased : {false, true}) {
      SCOPED_TRACE(n + (erased ? " (erased too)" : ""));
      KvDbObjectId id;
      t->getAt(n.c_str(), id, erased);
      EXPECT_EQ(id, searched(t, n.c_str(), erased));
    }
}

// The layer of a name (the first not erased), or null.
KvDbObjectId layerNamed(KvDbDatabase* db, const char* name) {
  KvDbObjectId id;
  KvDbSymbolTable::cast(db->layerTableId().stub()->obj)->getAt(name, id);
  return id;
}

KvDbObjectId addLayer(KvDbDatabase* db, const char* name, const char* renameBeforeClose = nullptr) {
  KvDbLayerTable* t = nullptr;
  if (kvdbOpenObject(t, db->layerTableId(), KvDb::kForWrite) != Kv::eOk) return {};
  auto* rec = new KvDbLayerTableRecord;
  rec->setName(name);
  KvDbObjectId id;
  if (t->add(id, rec) != Kv::eOk) {
    delete rec;
    t->close();
    return {};
  }
  t->close();
  // Still open for write from the add: found by its new name before it is closed.
  if (renameBeforeClose) {
    EXPECT_EQ(rec->setName(renameBeforeClose), Kv::eOk);
    EXPECT_EQ(layerNamed(db, renameBeforeClose), id);
    EXPECT_TRUE(layerNamed(db, name).isNull());
  }
  rec->close();
  return id;
}

Kv::ErrorStatus rename(KvDbObjectId id, const char* name) {
  KvDbObjectPointer<KvDbSymbolTableRecord> rec(id, KvDb::kForWrite, true);
  return rec ? rec->setName(name) : rec.openStatus();
}

Kv::ErrorStatus eraseRecord(KvDbObjectId id, bool erase = true) {
  KvDbObjectPointer<KvDbObject> rec(id, KvDb::kForWrite, true);
  return rec ? rec->erase(erase) : rec.openStatus();
}
}  // namespace

TEST_F(TablesTest, LookUpsByNameFollowEveryChangeOfTheRecords) {
  const std::vector<std::string> names = {"0", "A", "a", "B", "B2", "C", "c_new", "UNDONE", "GONE", "P", "Q",
                                          "L7", "l7", "R7", "L50", "R50", "L99", "MISSING"};
  KvDbUndoController* undo = db->startUndo();
  const KvDbObjectId a = addLayer(db.get(), "A");
  const KvDbObjectId b = addLayer(db.get(), "B", "B2");
  const KvDbObjectId c = addLayer(db.get(), "C");
  ASSERT_FALSE(a.isNull() || b.isNull() || c.isNull());
  expectFoundAsSearched(db->layerTableId(), names);
  EXPECT_EQ(layerNamed(db.get(), "b2"), b);

  // Renamed through the class, in case only, and through its list.
  ASSERT_EQ(rename(c, "c_new"), Kv::eOk);
  ASSERT_EQ(rename(a, "a"), Kv::eOk);
  EXPECT_EQ(layerNamed(db.get(), "A"), a);
  kds_name n;
  ASSERT_EQ(kvdbGetKdsName(n, b), Kv::eOk);
  KvRbChain mod(kvutBuildList(-1, n, 2, "P", RTNONE));
  ASSERT_EQ(kvdbEntMod(mod.get()), RTNORM);
  EXPECT_EQ(layerNamed(db.get(), "p"), b);
  expectFoundAsSearched(db->layerTableId(), names);

  // Erased records are found only when asked for; a new record takes the name.
  ASSERT_EQ(eraseRecord(a), Kv::eOk);
  EXPECT_TRUE(layerNamed(db.get(), "A").isNull());
  const KvDbObjectId a2 = addLayer(db.get(), "A");
  EXPECT_EQ(layerNamed(db.get(), "A"), a2);
  ASSERT_EQ(eraseRecord(a2), Kv::eOk);
  expectFoundAsSearched(db->layerTableId(), names);
  // Unerased beside the new record of its name (two of one name: the first is found), erased again.
  ASSERT_EQ(eraseRecord(a2, false), Kv::eOk);
  ASSERT_EQ(eraseRecord(a, false), Kv::eOk);
  EXPECT_EQ(layerNamed(db.get(), "A"), a);
  expectFoundAsSearched(db->layerTableId(), names);
  ASSERT_EQ(eraseRecord(a), Kv::eOk);
  EXPECT_EQ(layerNamed(db.get(), "A"), a2);
  ASSERT_EQ(eraseRecord(a2), Kv::eOk);
  expectFoundAsSearched(db->layerTableId(), names);

  // Undo puts the former name back, and takes a record added away.
  undo->beginGroup();
  ASSERT_EQ(rename(c, "UNDONE"), Kv::eOk);
  const KvDbObjectId gone = addLayer(db.get(), "GONE");
  undo->endGroup();
  EXPECT_EQ(layerNamed(db.get(), "UNDONE"), c);
  EXPECT_EQ(layerNamed(db.get(), "GONE"), gone);
  ASSERT_EQ(undo->undo(1), 1);
  EXPECT_EQ(layerNamed(db.get(), "c_new"), c);
  EXPECT_TRUE(layerNamed(db.get(), "UNDONE").isNull());
  EXPECT_TRUE(layerNamed(db.get(), "GONE").isNull());
  expectFoundAsSearched(db->layerTableId(), names);

  // Enough records that the index grows and names leave the middle of runs of its slots.
  std::vector<KvDbObjectId> many;
  for (int i = 0; i < 100; ++i) many.push_back(addLayer(db.get(), korvtest::numbered("L", i).c_str()));
  for (int i = 0; i < 100; i += 7) ASSERT_EQ(rename(many[static_cast<size_t>(i)], korvtest::numbered("R", i).c_str()), Kv::eOk);
  for (int i = 3; i < 100; i += 11) ASSERT_EQ(eraseRecord(many[static_cast<size_t>(i)]), Kv::eOk);
  std::vector<std::string> all = names;
  for (int i = 0; i < 100; ++i) all.insert(all.end(), {korvtest::numbered("L", i), korvtest::numbered("R", i)});
  expectFoundAsSearched(db->layerTableId(), all);

  // Records that exchange their ids are found by the ids they took.
  {
    KvDbObjectPointer<KvDbObject> p(many[1], KvDb::kForWrite);
    ASSERT_EQ(p->swapIdWith(many[2]), Kv::eOk);
  }
  EXPECT_EQ(layerNamed(db.get(), "L1"), many[2]);
  EXPECT_EQ(layerNamed(db.get(), "L2"), many[1]);
  expectFoundAsSearched(db->layerTableId(), all);
}

TEST_F(TablesTest, RenamingThroughAListToALaterRecordsNameIsRefused) {
  // The record renamed comes before the one whose name it asks for.
  const KvDbObjectId p = addLayer(db.get(), "P");
  ASSERT_FALSE(addLayer(db.get(), "Q").isNull());
  kds_name n;
  ASSERT_EQ(kvdbGetKdsName(n, p), Kv::eOk);
  KvRbChain mod(kvutBuildList(-1, n, 2, "q", RTNONE));
  EXPECT_EQ(kvdbEntMod(mod.get()), RTERROR);
  EXPECT_EQ(layerNamed(db.get(), "P"), p);
  int named = 0;
  for (KvRbChain r(kvdbTblNext("LAYER", 1)); r; r = KvRbChain(kvdbTblNext("LAYER", 0)))
    named += strcasecmp(group(r.get(), 2)->resval.str, "Q") == 0;
  EXPECT_EQ(named, 1);
}

TEST_F(TablesTest, AnonymousBlocksTakeTheNextNumberOfTheirPrefix) {
  KvDbBlockTable* t = nullptr;
  ASSERT_EQ(db->getSymbolTable(t, KvDb::kForWrite), Kv::eOk);
  auto add = [&](const char* name) {
    auto* rec = new KvDbBlockTableRecord;
    rec->setName(name);
    if (t->add(rec) != Kv::eOk) {
      delete rec;
      return std::string("refused");
    }
    std::string made = rec->getName();
    rec->close();
    return made;
  };
  EXPECT_EQ(add("*U"), "*U1");
  EXPECT_EQ(add("*u"), "*u2");
  EXPECT_EQ(add("*D"), "*D1");
  // A number too large to count past is not one of the sequence.
  EXPECT_EQ(add("*X9223372036854775807"), "*X9223372036854775807");
  EXPECT_EQ(add("*X"), "*X1");
  EXPECT_EQ(add("*U7"), "*U7");
  EXPECT_EQ(add("*U"), "*U8");
  t->close();
}
