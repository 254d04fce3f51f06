// The records a block definition and a set of entities depend on: a block with a line on a
// layer with a linetype, nested blocks and their entities' references, texts with their style,
// the order of the categories, and the answers for nothing found.
#include "korvm/blocks/dep_syms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_texts.h"
#include "tests/support/model_space.h"
#include "tests/support/module_fixture.h"
#include "tests/support/table_records.h"

namespace {

using korvtest::withProps;

// The answer as text: each category as "class: name name ...", separated by " | ".
std::string text(const resbuf* list) {
  std::string out;
  for (const resbuf* rb = list; rb; rb = rb->next) {
    if (rb->restype == RTLB) {
      if (!out.empty()) out += " | ";
      rb = rb->next;
      out += std::string(rb->resval.str) + ":";
    } else if (rb->restype == RTSTR) {
      out += std::string(" ") + rb->resval.str;
    }
  }
  return out;
}

class DepSyms : public korvtest::ModuleComponentsTest {
 protected:
  std::string of(const char* block, const std::vector<KvDbObjectId>& entities = {}) {
    KvRbChain list(mvl_depsyms(block, entities));
    return list ? text(list.get()) : "nil";
  }
};

TEST_F(DepSyms, ABlockWithALineOnALayerWithALinetype) {
  using namespace korvtest;
  const KvDbObjectId dashed = addLinetype("D");
  addLayer("A", 1, dashed);
  addBlock("B1", {withProps(new KvDbLine({0, 0, 0}, {1, 0, 0}), "A")});
  EXPECT_EQ(of("B1"), "KvDbLinetypeTableRecord: D | KvDbBlockTableRecord: B1 | KvDbLayerTableRecord: A");
  // The linetype named by the line itself comes as well, before the one of its layer.
  addLinetype("E");
  addBlock("B2", {withProps(new KvDbLine({0, 0, 0}, {1, 0, 0}), "A", "E")});
  EXPECT_EQ(of("B2"), "KvDbLinetypeTableRecord: E D | KvDbBlockTableRecord: B2 | KvDbLayerTableRecord: A");
  // A name the drawing lacks: nothing analysed.
  EXPECT_EQ(of("NOSUCH"), "nil");
  EXPECT_EQ(of(nullptr), "nil");
}

TEST_F(DepSyms, NestedBlocksAndTheirEntitiesReferences) {
  using namespace korvtest;
  addLinetype("D");
  addLayer("INNERLAY", 2, KvDbObjectId());
  addLayer("OUTERLAY");
  addLayer("SEL");
  auto* style = new KvDbTextStyleTableRecord;
  style->setName("NOTES");
  addRecord(kvdbWorkingDatabase()->textStyleTableId(), style);
  auto* note = withProps(new KvDbText({0, 0, 0}, "x", 1), "INNERLAY", "D");
  note->setTextStyle("NOTES");
  const KvDbObjectId inner = addBlock("INNER", {note});
  addBlock("OUTER", {withProps(new KvDbBlockReference({0, 0, 0}, inner), "OUTERLAY")});
  EXPECT_EQ(of("OUTER"),
            "KvDbLinetypeTableRecord: D | KvDbTextStyleTableRecord: NOTES | KvDbBlockTableRecord: OUTER INNER | "
            "KvDbLayerTableRecord: OUTERLAY INNERLAY");
  // A reference in the drawing and the block by name together: each record once.
  const KvDbObjectId ref = addToModelSpace(withProps(new KvDbBlockReference({0, 0, 0}, inner), "SEL"));
  EXPECT_EQ(of("OUTER", {ref}),
            "KvDbLinetypeTableRecord: D | KvDbTextStyleTableRecord: NOTES | KvDbBlockTableRecord: OUTER INNER | "
            "KvDbLayerTableRecord: SEL OUTERLAY INNERLAY");
}

TEST_F(DepSyms, AttributesAloneFindNothingTheirReferenceBringsThem) {
  using namespace korvtest;
  addLayer("ATT");
  addLayer("REF");
  const KvDbObjectId block = addBlock("TITLE", {});
  auto* ref = withProps(new KvDbBlockReference({0, 0, 0}, block), "REF");
  const KvDbObjectId refId = addToModelSpace(ref);
  KvDbObjectId attId;
  {
    KvDbObjectPointer<KvDbBlockReference> open(refId, KvDb::kForWrite);
    ASSERT_TRUE(open);
    auto* att = new KvDbAttribute;
    att->setTag("NR");
    att->setLayer("ATT");
    ASSERT_EQ(open->appendAttribute(attId, att), Kv::eOk);
    att->close();
  }
  EXPECT_EQ(of(nullptr, {attId}), "nil");
  EXPECT_EQ(of(nullptr, {refId}), "KvDbBlockTableRecord: TITLE | KvDbLayerTableRecord: REF ATT");
}

}  // namespace
