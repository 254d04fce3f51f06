// SELECT makes the previous selection set; RENAME renames a block with every reference of it
// (nested ones, erased ones and those on locked layers included), is taken back by U, and
// refuses what it cannot rename.
#include <string>
#include <utility>
#include <vector>

#include "korvane/db/kvdb.h"
#include "tests/support/editor_fixture.h"

namespace {

using SelectRename = EditorTest;

// Drives the SELECT and RENAME commands through the scripted command call and reads the results
// back from the drawing database. The helpers build entities and block definitions from
// result-buffer lists, and make() owns each list it is given, so callers pass a fresh one and
// forget it. The rename test carries one drawing through renaming, undo and refusals, so each
// stage relies on the state the stage before it left.
void make(resbuf* list) {
  KvRbChain owned(list);
  ASSERT_EQ(kvdbEntMake(list), RTNORM);
}

// A definition is sent as a sequence of BLOCK, contents and ENDBLK. The contents are one INSERT of
// nested, or a POINT when nested is null, so a nested block must already exist.
void block(const char* name, const char* nested) {
  const double o[3] = {0, 0, 0};
  make(kvutBuildList(RTDXF0, "BLOCK", 2, name, 70, 0, 10, o, RTNONE));
  if (nested) make(kvutBuildList(RTDXF0, "INSERT", 2, nested, 10, o, RTNONE));
  else make(kvutBuildList(RTDXF0, "POINT", 10, o, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
}

// Returns the last group 2 string of the entity, for an INSERT its block name, or an empty string
// if there is none.
std::string group2(const kds_name ent) {
  KvRbChain list(kvdbEntGet(ent));
  std::string out;
  for (const resbuf* rb = list.get(); rb; rb = rb->next)
    if (rb->restype == 2) out = rb->resval.str;
  return out;
}

bool hasBlock(const char* name) {
  return KvRbChain(kvdbTblSearch("BLOCK", name, 0)) != nullptr;
}

int renameBlock(const char* from, const char* to) {
  return kvedCommand(RTSTR, "_.RENAME", RTSTR, "_B", RTSTR, from, RTSTR, to, RTNONE);
}

}  // namespace

TEST_F(SelectRename, SelectMakesThePreviousSet) {
  const double o[3] = {0, 0, 0};
  make(kvutBuildList(RTDXF0, "POINT", 10, o, RTNONE));
  make(kvutBuildList(RTDXF0, "POINT", 10, o, RTNONE));
  kds_name a, all, ss;
  ASSERT_EQ(kvdbEntLast(a), RTNORM);
  // Selecting everything first leaves a previous set of two, so the count of 1 below can only come
  // from SELECT.
  ASSERT_EQ(kvedSSGet("_X", nullptr, nullptr, nullptr, all), RTNORM);  // previous: both
  ASSERT_EQ(kvedSSAdd(a, nullptr, ss), RTNORM);
  ASSERT_EQ(kvedCommand(RTSTR, "_.SELECT", RTPICKS, ss, RTSTR, "", RTNONE), RTNORM);
  kds_name previous;
  int32_t n = 0;
  ASSERT_EQ(kvedSSGet("_P", nullptr, nullptr, nullptr, previous), RTNORM);
  kvedSSLength(previous, &n);
  EXPECT_EQ(n, 1);
  kvedSSFree(previous);
  kvedSSFree(ss);
  kvedSSFree(all);
}

TEST_F(SelectRename, BlockRenamedWithItsReferences) {
  make(kvutBuildList(RTDXF0, "LAYER", 2, "LOCKED", 70, 4, RTNONE));
  block("PART", nullptr);
  block("HOLDER", "PART");
  block("TAKEN", nullptr);
  const double o[3] = {0, 0, 0};
  make(kvutBuildList(RTDXF0, "INSERT", 8, "LOCKED", 2, "PART", 10, o, RTNONE));
  kds_name onLocked, erased, nested;
  ASSERT_EQ(kvdbEntLast(onLocked), RTNORM);
  // The lower-case name still refers to PART, so the renaming has to match references without
  // regard to case.
  make(kvutBuildList(RTDXF0, "INSERT", 2, "part", 10, o, RTNONE));
  ASSERT_EQ(kvdbEntLast(erased), RTNORM);
  ASSERT_EQ(kvdbEntDel(erased), RTNORM);
  // Group -2 of the table entry leads to the first entity of the definition, which for HOLDER is
  // its INSERT of PART.
  KvRbChain holder(kvdbTblSearch("BLOCK", "HOLDER", 0));
  for (const resbuf* rb = holder.get(); rb; rb = rb->next)
    if (rb->restype == -2) nested[0] = rb->resval.name[0], nested[1] = 0;
  holder.reset();

  EXPECT_EQ(renameBlock("PART", "Bracket"), RTNORM);
  EXPECT_FALSE(hasBlock("PART"));
  EXPECT_TRUE(hasBlock("Bracket"));
  EXPECT_EQ(group2(onLocked), "Bracket");
  EXPECT_EQ(group2(nested), "Bracket");
  // kvdbEntDel toggles, so a second call restores the entity and its name can be read.
  ASSERT_EQ(kvdbEntDel(erased), RTNORM);  // brought back
  EXPECT_EQ(group2(erased), "Bracket");

  ASSERT_EQ(kvedCommand(RTSTR, "_.U", RTNONE), RTNORM);
  ASSERT_EQ(kvedCommand(RTSTR, "_.U", RTNONE), RTNORM);  // the unerase, then the renaming
  EXPECT_TRUE(hasBlock("PART"));
  EXPECT_EQ(group2(onLocked), "PART");
  EXPECT_EQ(group2(nested), "PART");

  // A taken name, an invalid one, a missing block, a block the host names: refused, unchanged.
  for (const auto& [from, to] : std::vector<std::pair<const char*, const char*>>{
           {"PART", "taken"}, {"PART", "a*b"}, {"NOSUCH", "X"}, {"*Model_Space", "X"}}) {
    // "taken" collides with TAKEN although the case differs.
    EXPECT_EQ(renameBlock(from, to), RTERROR) << from << " " << to;
  }
  EXPECT_TRUE(hasBlock("PART"));
  EXPECT_TRUE(hasBlock("TAKEN"));
  EXPECT_EQ(group2(onLocked), "PART");
  EXPECT_NE(output.text().find("A block named \"taken\" already exists."), std::string::npos);
}
