// The effective layer, linetype, colour and lineweight of entities picked inside nested block
// references, over a table of nestings on layers and BYBLOCK / BYLAYER settings, resolved and
// not; every object a query opens is closed again.
#include "korvm/blocks/block_entities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_curves.h"
#include "tests/support/model_space.h"
#include "tests/support/module_fixture.h"
#include "tests/support/table_records.h"

namespace {

using korvtest::withProps;

class EffectiveProps : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    using namespace korvtest;
    const KvDbObjectId dashed = addLinetype("DASHED"), hidden = addLinetype("HIDDEN");
    addLinetype("CENTER");
    addLayer("A", 3, dashed, 50);
    addLayer("B", 5, hidden, 30);
    auto line = [] { return new KvDbLine({0, 0, 0}, {1, 0, 0}); };
    std::vector<KvDbObjectId> inner, mid;
    // INNER: an all-BYBLOCK line on 0, an all-BYLAYER line on 0, a line with its own settings.
    const KvDbObjectId innerBlock =
        addBlock("INNER",
                 {withProps(line(), "0", "BYBLOCK", 0, -2), withProps(line(), "0", "BYLAYER", 256, -1),
                  withProps(line(), "B", "DASHED", 4, 13)},
                 &inner);
    byBlockLine = inner[0];
    byLayerLine = inner[1];
    ownLine = inner[2];
    // MID: INNER in a reference on 0 that passes BYBLOCK on, and in one on B set BYLAYER.
    addBlock("MID",
             {withProps(new KvDbBlockReference({0, 0, 0}, innerBlock), "0", "BYBLOCK", 0, -2),
              withProps(new KvDbBlockReference({0, 0, 0}, innerBlock), "B", "BYLAYER", 256, -1)},
             &mid);
    passOn = mid[0];
    byLayerRef = mid[1];
    KvDbObjectId midBlock;
    KvDbObjectPointer<KvDbBlockTable>(db()->blockTableId(), KvDb::kForRead)->getAt("MID", midBlock);
    // Model space: MID on A with settings of its own, and MID on 0 all BYBLOCK.
    explicitTop = addToModelSpace(withProps(new KvDbBlockReference({0, 0, 0}, midBlock), "A", "CENTER", 1, 9));
    byBlockTop = addToModelSpace(withProps(new KvDbBlockReference({0, 0, 0}, midBlock), "0", "BYBLOCK", 0, -2));
  }
  KvDbDatabase* db() { return doc->database(); }

  KvDbObjectId byBlockLine, byLayerLine, ownLine, passOn, byLayerRef, explicitTop, byBlockTop;
};

struct Expected {
  const char* layer;
  const char* linetype;
  int16_t color;
  int32_t weight;
};

TEST_F(EffectiveProps, InheritanceAlongThePathResolvedAndNot) {
  const struct {
    const char* what;
    std::vector<KvDbObjectId> path;  // outermost first
    Expected resolved, reported;
  } cases[] = {
      {"BYBLOCK through a passing reference to the top's own settings",
       {explicitTop, passOn, byBlockLine}, {"A", "CENTER", 1, 9}, {"A", "CENTER", 1, 9}},
      {"BYBLOCK with nothing deciding on the way out",
       {byBlockTop, passOn, byBlockLine}, {"0", "Continuous", 7, -3}, {"0", "ByBlock", 0, -2}},
      {"BYBLOCK meets a BYLAYER reference: that reference's layer decides",
       {explicitTop, byLayerRef, byBlockLine}, {"B", "HIDDEN", 5, 30}, {"B", "HIDDEN", 5, 30}},
      {"BYLAYER on 0 takes the layer inherited from the top",
       {explicitTop, passOn, byLayerLine}, {"A", "DASHED", 3, 50}, {"A", "ByLayer", 256, -1}},
      {"BYLAYER on 0 all the way out is layer 0's",
       {byBlockTop, passOn, byLayerLine}, {"0", "Continuous", 7, -3}, {"0", "ByLayer", 256, -1}},
      {"an entity's own settings stand",
       {explicitTop, passOn, ownLine}, {"B", "DASHED", 4, 13}, {"B", "DASHED", 4, 13}},
      {"a reference itself, one deep", {byBlockTop}, {"0", "Continuous", 7, -3}, {"0", "ByBlock", 0, -2}},
  };
  for (const auto& c : cases) {
    for (int resolve : {1, 0}) {
      const Expected& want = resolve ? c.resolved : c.reported;
      const uint64_t opensBefore = kvdbOpenCount();
      KnvB2eEntityProp prop(c.path, 0);
      const char* layer = nullptr;
      const char* linetype = nullptr;
      int16_t color = -1;
      int32_t weight = 0;
      bool fromSub = true;
      ASSERT_EQ(prop.layerName(layer, fromSub, 0), 1) << c.what;
      EXPECT_STREQ(layer, want.layer) << c.what;
      EXPECT_FALSE(fromSub);
      ASSERT_EQ(prop.linetypeName(linetype, fromSub, 0, resolve), 1) << c.what;
      EXPECT_STREQ(linetype, want.linetype) << c.what << " resolve " << resolve;
      ASSERT_EQ(prop.colorIndex(color, fromSub, 0, resolve), 1) << c.what;
      EXPECT_EQ(color, want.color) << c.what << " resolve " << resolve;
      ASSERT_EQ(prop.lineWeight(weight, fromSub, 0, resolve), 1) << c.what;
      EXPECT_EQ(weight, want.weight) << c.what << " resolve " << resolve;
      EXPECT_GT(kvdbOpenCount(), opensBefore);
      // Nothing stays open: each object of the path opens for write at once.
      for (const KvDbObjectId& id : c.path)
        EXPECT_TRUE(KvDbObjectPointer<KvDbObject>(id, KvDb::kForWrite)) << c.what;
    }
  }
}

TEST_F(EffectiveProps, EachCombinationOfFlagsHasItsOwnAnswer) {
  KnvB2eEntityProp prop({byBlockTop, passOn, byBlockLine}, 0);
  bool fromSub = false;
  int16_t color = -1;
  const char* linetype = nullptr;
  ASSERT_EQ(prop.colorIndex(color, fromSub, 0, 0), 1);
  EXPECT_EQ(color, 0);
  ASSERT_EQ(prop.colorIndex(color, fromSub, 0, 1), 1);
  EXPECT_EQ(color, 7) << "not the first query's cached answer";
  ASSERT_EQ(prop.linetypeName(linetype, fromSub, 1, 1), 1);
  EXPECT_STREQ(linetype, "Continuous");
  ASSERT_EQ(prop.linetypeName(linetype, fromSub, 1, 0), 1);
  EXPECT_STREQ(linetype, "ByBlock");
  // A later change of the drawing is not seen until the answers are reset.
  {
    KvDbObjectPointer<KvDbEntity> top(byBlockTop, KvDb::kForWrite);
    ASSERT_TRUE(top);
    top->setColorIndex(2);
  }
  ASSERT_EQ(prop.colorIndex(color, fromSub, 0, 1), 1);
  EXPECT_EQ(color, 7);
  prop.reset();
  ASSERT_EQ(prop.colorIndex(color, fromSub, 0, 1), 1);
  EXPECT_EQ(color, 2);
}

TEST_F(EffectiveProps, PathsThatCannotBeReadAnswerZero) {
  bool fromSub = false;
  const char* name = nullptr;
  int16_t color = 0;
  int32_t weight = 0;
  KnvB2eEntityProp empty({}, 0);
  EXPECT_EQ(empty.layerName(name, fromSub, 0), 0);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(empty.colorIndex(color, fromSub, 0, 1), 0);
  EXPECT_EQ(empty.lineWeight(weight, fromSub, 1, 1), 0);
  KvDbEntity* sub = nullptr;
  EXPECT_EQ(empty.subEntity(sub), 0);
  // A broken link on the way out: a null id where a reference is needed.
  KnvB2eEntityProp broken({KvDbObjectId(), passOn, byBlockLine}, 0);
  EXPECT_EQ(broken.colorIndex(color, fromSub, 0, 1), 0);
  EXPECT_EQ(broken.layerName(name, fromSub, 0), 0);
  // Failures are not cached: a later query of a good path answers.
  KnvB2eEntityProp good({explicitTop, passOn, byBlockLine}, 0);
  EXPECT_EQ(good.colorIndex(color, fromSub, 0, 1), 1);
  EXPECT_EQ(color, 1);
}

}  // namespace
