// Symbol tables: default records, search and walk, record lists, registration, names.
#include <array>

#include "db_test_util.h"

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
