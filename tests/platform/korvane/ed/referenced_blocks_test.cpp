// A block marked referenced (kvdbSetReferenced) stays through PURGE although nothing inserts it,
// and only block records take the mark.
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_referenced.h"
#include "tests/support/editor_fixture.h"

namespace {

using ReferencedBlocks = EditorTest;

// The chain takes ownership at once, so the list is freed even when the assertion fails. A failed
// assertion leaves only this helper; the calling test goes on.
void make(resbuf* list) {
  KvRbChain owned(list);
  ASSERT_EQ(kvdbEntMake(list), RTNORM);
}

// A definition is made by successive calls in a fixed order: BLOCK opens it, the point becomes its
// content and ENDBLK completes it.
void block(const char* name) {
  const double o[3] = {0, 0, 0};
  make(kvutBuildList(RTDXF0, "BLOCK", 2, name, 70, 0, 10, o, RTNONE));
  make(kvutBuildList(RTDXF0, "POINT", 10, o, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
}

// Returns a null id when the block table can't be opened, so callers check for null before they
// rely on the result.
KvDbObjectId blockId(const char* name) {
  KvDbBlockTable* table = nullptr;
  KvDbObjectId id;
  if (kvdbWorkingDatabase()->getSymbolTable(table, KvDb::kForRead) != Kv::eOk) return id;
  table->getAt(name, id);
  table->close();
  return id;
}

// The temporary chain owns the search result and frees it once the comparison is done.
bool hasBlock(const char* name) { return KvRbChain(kvdbTblSearch("BLOCK", name, 0)) != nullptr; }

int purgeBlocks() { return kvedCommand(RTSTR, "_.-PURGE", RTSTR, "_B", RTSTR, "", RTSTR, "_N", RTNONE); }

}  // namespace

TEST_F(ReferencedBlocks, PurgeKeepsAMarkedBlock) {
  block("KEPT");
  block("GONE");
  const KvDbObjectId kept = blockId("KEPT");
  ASSERT_FALSE(kept.isNull());
  EXPECT_FALSE(kvdbIsReferenced(kept));
  ASSERT_EQ(kvdbSetReferenced(kept), Kv::eOk);
  EXPECT_TRUE(kvdbIsReferenced(kept));
  EXPECT_FALSE(kvdbIsReferenced(blockId("GONE")));
  ASSERT_EQ(purgeBlocks(), RTNORM);
  EXPECT_TRUE(hasBlock("KEPT"));
  EXPECT_FALSE(hasBlock("GONE"));
  // The mark belongs to that drawing: the same block of another drawing is purged.
  ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
  // The new document is now the working one, so this makes a second, unmarked KEPT there.
  block("KEPT");
  EXPECT_FALSE(kvdbIsReferenced(blockId("KEPT")));
  ASSERT_EQ(purgeBlocks(), RTNORM);
  EXPECT_FALSE(hasBlock("KEPT"));
}

TEST_F(ReferencedBlocks, OnlyBlockRecordsTakeTheMark) {
  const double o[3] = {0, 0, 0};
  make(kvutBuildList(RTDXF0, "POINT", 10, o, RTNONE));
  kds_name point;
  ASSERT_EQ(kvdbEntLast(point), RTNORM);
  KvDbObjectId id;
  ASSERT_EQ(kvdbGetObjectId(id, point), Kv::eOk);
  EXPECT_EQ(kvdbSetReferenced(id), Kv::eWrongObjectType);
  // A null id names no object and must be refused too; which error it gives is left open.
  EXPECT_NE(kvdbSetReferenced(KvDbObjectId()), Kv::eOk);
}
