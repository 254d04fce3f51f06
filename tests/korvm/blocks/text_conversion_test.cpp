// The walk over every entity of the drawing and of its block definitions.
#include "korvm/blocks/text_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvm/base/rb_list.h"
#include "tests/support/module_fixture.h"

namespace {

// Fills a drawing with loose entities and two block definitions, then walks it with
// mvl_for_all_entities and compares the types met, in order. Each walk gets its own Visit, passed
// as an integer through the user argument, so results don't mix. The callback's return value
// decides whether the walk goes on.
const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0};

struct Visit {
  std::vector<std::string> seen;  // type, and "+" for an entity of a block definition
  std::string stopAt;
};

// Returns 1 to go on and 0 to stop. The entity is recorded before that choice, so stopping at
// INSERT leaves two entries, LINE and INSERT.
int record(const kds_name entity, intptr_t user, int inBlock) {
  auto* v = reinterpret_cast<Visit*>(user);
  KvRbChain list(kvdbEntGet(entity));
  std::string type = list ? mvl_entassoc(0, list.get())->resval.str : "?";
  v->seen.push_back(inBlock ? "+" + type : type);
  return type == v->stopAt ? 0 : 1;
}

class AllEntities : public korvtest::ModuleComponentsTest {};

// An empty block definition (between PART and the drawing's entities) adds nothing.
TEST_F(AllEntities, DrawingThenBlockDefinitions) {
  // Creation order matters: entities made between BLOCK and ENDBLK belong to the definition, and
  // the ATTRIB and SEQEND complete the INSERT before them.
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "PART", 70, 0, 10, kO, RTNONE));
  make(kvutBuildList(RTDXF0, "CIRCLE", 10, kO, 40, 1.0, RTNONE));
  make(kvutBuildList(RTDXF0, "ATTDEF", 10, kO, 40, 1.0, 1, "v", 2, "TAG", 3, "Prompt", 70, 0, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "EMPTY", 70, 0, 10, kO, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  make(kvutBuildList(RTDXF0, "LINE", 10, kO, 11, kX, RTNONE));
  make(kvutBuildList(RTDXF0, "INSERT", 66, 1, 2, "PART", 10, kO, RTNONE));
  make(kvutBuildList(RTDXF0, "ATTRIB", 10, kO, 40, 1.0, 1, "a", 2, "TAG", 70, 0, RTNONE));
  make(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
  Visit drawing, all, stopped;
  EXPECT_EQ(mvl_for_all_entities(0, record, reinterpret_cast<intptr_t>(&drawing)), 1);
  EXPECT_EQ(drawing.seen, (std::vector<std::string>{"LINE", "INSERT", "ATTRIB", "SEQEND"}));
  EXPECT_EQ(mvl_for_all_entities(1, record, reinterpret_cast<intptr_t>(&all)), 1);
  EXPECT_EQ(all.seen, (std::vector<std::string>{"LINE", "INSERT", "ATTRIB", "SEQEND", "+CIRCLE", "+ATTDEF"}));
  stopped.stopAt = "INSERT";
  EXPECT_EQ(mvl_for_all_entities(1, record, reinterpret_cast<intptr_t>(&stopped)), 0);
  EXPECT_EQ(stopped.seen.size(), 2u);
  EXPECT_EQ(mvl_for_all_entities(1, nullptr, 0), 0);
}

}  // namespace
