// Block scale, layer groups and stored layers, with the stand-ins of the layer and dimension
// modules that the script tests load (their tables are described in their sources).
#include "korvm/blocks/block_layers.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/kved.h"
#include "korvm/app/config_schema.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/rb_list.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mv_load.h"
#include "tests/support/module_fixture.h"
#include "tests/support/sibling_modules.h"

namespace {

const double kO[3] = {0, 0, 0};

class BlockLayers : public korvtest::ConfiguredModuleTest {
 protected:
  void SetUp() override {
    ConfiguredModuleTest::SetUp();
    load("MVLLAY15", KORV_TEST_LAYER_MODULE);
    load("MVLDIM", KORV_TEST_DIM_MODULE);
  }
  void TearDown() override {
    modules.unloadAll();
    ConfiguredModuleTest::TearDown();
  }
  void load(const char* key, const char* path) { modules.load(key, path); }
  void unload(const char* key) { modules.unload(key); }
  static void layer(const char* name) {
    make(kvutBuildList(RTDXF0, "LAYER", 2, name, 70, 0, 62, 7, 6, "CONTINUOUS", RTNONE));
  }
  static resbuf* line(const char* layerName) {
    return kvutBuildList(RTDXF0, "LINE", 8, layerName, 10, kO, 11, kO, RTNONE);
  }
  // The layers of a block's entities, in order.
  static std::vector<std::string> layersOf(const char* block) {
    std::vector<std::string> out;
    KvRbChain record(kvdbTblSearch("BLOCK", block, 0));
    const resbuf* first = mvl_entassoc(-2, record.get());
    kds_name at = {first->resval.name[0], first->resval.name[1]};
    do {
      KvRbChain list(kvdbEntGet(at));
      out.push_back(mvl_entassoc(8, list.get())->resval.str);
    } while (kvdbEntNext(at, at) == RTNORM);
    return out;
  }
  static std::string entityLayer(const kds_name e) {
    KvRbChain list(kvdbEntGet(e));
    return mvl_entassoc(8, list.get())->resval.str;
  }
  // Stores a layer in the entity's extended data, with further groups of the entity.
  static void store(const kds_name e, const char* stored, resbuf* groups) {
    ASSERT_EQ(kvdbRegApp("MAVREN_MVLBLLY_14"), RTNORM);
    KvRbChain list(kvdbEntGet(e));
    KvRbAppender add(list);
    if (groups) add.append(groups);
    add.append(kvutBuildList(-3, 1001, "MAVREN_MVLBLLY_14", 1000, stored, RTNONE));
    ASSERT_EQ(kvdbEntMod(list.get()), RTNORM);
  }
  // Layer, linetype, colour and lineweight of an entity.
  static std::string props(const kds_name e) {
    KvDbObjectId id;
    kvdbGetObjectId(id, e);
    KvDbObjectPointer<KvDbEntity> ent(id, KvDb::kForRead);
    return std::string(ent->layer()) + " " + ent->linetype() + " " + std::to_string(ent->colorIndex()) + " " +
           std::to_string(ent->lineWeight());
  }
  korvtest::SiblingModules modules;
};

using Texts = std::vector<std::string>;

}  // namespace

TEST_F(BlockLayers, ScalesOfSymbolsAndDrawingScaleBlocks) {
  // The default style: DIMSCALE 1, DIMTXT 2.5; a metric drawing's mvl_fiso 1.
  resbuf metric{};
  metric.restype = RTSHORT;
  metric.resval.i16 = 1;
  ASSERT_EQ(kvedSetVar("MEASUREMENT", &metric), RTNORM);
  struct Case {
    int16_t symbol, inch;
    double oriheight, coef;
    int result;
    double scale;
  } cases[] = {
      {1, 0, 3.5, 1.0, 1, 2.5 / 3.5},  // the template's height
      {1, 1, 2.5, 2.0, 1, 2.0},        // inches do not count for symbols
      {1, 0, 0.0, 1.0, 0, 0.0},
      {0, 1, 3.5, 1.0, 1, 25.4},
      {0, 0, 0.0, 3.0, 1, 3.0},
  };
  for (const Case& c : cases) {
    mvl_blkscale_req r = *mvl_blkscale_template();
    r.issymbol = c.symbol;
    r.def_in_inch = c.inch;
    r.oriheight = c.oriheight;
    r.coef = c.coef;
    EXPECT_EQ(mvl_getblockscale(&r), c.result) << c.symbol << " " << c.oriheight;
    if (c.result) {
      EXPECT_DOUBLE_EQ(r.scale, c.scale) << c.symbol << " " << c.oriheight;
    }
  }
  // A named style; a style the drawing lacks fails.
  mvl_blkscale_req r = *mvl_blkscale_template();
  r.issymbol = 1;
  r.style = "Standard";
  r.oriheight = 2.5;
  ASSERT_EQ(mvl_getblockscale(&r), 1);
  EXPECT_DOUBLE_EQ(r.scale, 1.0);
  r.style = "NONE";
  EXPECT_EQ(mvl_getblockscale(&r), 0);
  // The point from the argument or the system variable; the request's own is kept.
  double scale = 0;
  const double at[3] = {5, 5, 0};
  EXPECT_EQ(mvl_getblockscale_at(nullptr, at, nullptr, &scale), 1);
  EXPECT_DOUBLE_EQ(scale, 1.0);
  EXPECT_EQ(mvl_getblockscale_at(nullptr, nullptr, "VIEWCTR", &scale), 1);
  // Without the dimension module there is no scale.
  unload("MVLDIM");
  r = *mvl_blkscale_template();
  EXPECT_EQ(mvl_getblockscale(&r), 0);
  EXPECT_EQ(mvl_getblockscale_at(nullptr, at, nullptr, &scale), 0);
}

TEST_F(BlockLayers, BlockContentsMoveIntoAnotherLayerGroup) {
  for (const char* name : {"AXIS", "G2-HIDD", "OTHER"}) layer(name);
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "INNER", 70, 0, 10, kO, RTNONE));
  make(line("AXIS"));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "OUTER", 70, 0, 10, kO, RTNONE));
  make(line("AXIS"));
  make(line("0"));
  make(line("G2-HIDD"));
  make(line("OTHER"));
  make(kvutBuildList(RTDXF0, "INSERT", 2, "INNER", 10, kO, 8, "0", RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  kds_name outer = {0, 0};
  make(kvutBuildList(RTDXF0, "INSERT", 2, "OUTER", 10, kO, RTNONE), outer);

  mvl_chlaygrp_req r{{outer[0], outer[1]}, "g5", 0, 0};
  ASSERT_EQ(mvl_blk_chlaygrp(&r), 1);
  // Layer "0" and layers outside the scheme stay; the nested block is not entered.
  EXPECT_EQ(layersOf("OUTER"), (Texts{"G5-AXIS", "0", "G5-HIDD", "OTHER", "0"}));
  EXPECT_EQ(layersOf("INNER"), (Texts{"AXIS"}));
  // Back to the standard group, nested blocks too; layer "0" is no layer of the scheme.
  r = {{outer[0], outer[1]}, "", 1, 1};
  ASSERT_EQ(mvl_blk_chlaygrp(&r), 1);
  EXPECT_EQ(layersOf("OUTER"), (Texts{"AXIS", "0", "HIDD", "OTHER", "0"}));
  EXPECT_EQ(layersOf("INNER"), (Texts{"AXIS"}));
  // No block reference, or none at all: nothing to do.
  kds_name plain = {0, 0};
  make(line("AXIS"), plain);
  r.ename[0] = plain[0];
  r.ename[1] = plain[1];
  EXPECT_EQ(mvl_blk_chlaygrp(&r), 1);
  EXPECT_EQ(entityLayer(plain), "AXIS");
  EXPECT_EQ(mvl_blk_chlaygrp(nullptr), 0);
}

TEST_F(BlockLayers, ABlockHoldingItselfIsNotEnteredAgain) {
  layer("AXIS");
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "LOOP", 70, 0, 10, kO, RTNONE));
  make(line("AXIS"));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  // A damaged drawing: the block holds a reference of itself.
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbBlockTable* table = nullptr;
  ASSERT_EQ(db->getSymbolTable(table, KvDb::kForRead), Kv::eOk);
  KvDbObjectId loop;
  ASSERT_EQ(table->getAt("LOOP", loop), Kv::eOk);
  table->close();
  {
    KvDbObjectPointer<KvDbBlockTableRecord> record(loop, KvDb::kForWrite);
    ASSERT_TRUE(record);
    auto* self = new KvDbBlockReference(KvGePoint3d(0, 0, 0), loop);
    ASSERT_EQ(record->appendKvDbEntity(self), Kv::eOk);
    self->close();
  }
  kds_name insert = {0, 0};
  make(kvutBuildList(RTDXF0, "INSERT", 2, "LOOP", 10, kO, RTNONE), insert);
  mvl_chlaygrp_req r{{insert[0], insert[1]}, "G1", 1, 0};
  ASSERT_EQ(mvl_blk_chlaygrp(&r), 1);
  EXPECT_EQ(layersOf("LOOP"), (Texts{"G1-AXIS", "0"}));
}

TEST_F(BlockLayers, RestoringStoredLayersSetsAllFourPropertiesAndPurges) {
  for (const char* name : {"AXIS", "G2-HIDD", "STALE"}) layer(name);
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "SYM", 70, 0, 10, kO, RTNONE));
  make(line("AXIS"));
  make(line("STALE"));
  make(line("G2-HIDD"));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  // The first line stores the AXIS layer and has the scheme's properties but its linetype; the
  // second stores G2-HIDD: the scheme's HIDD layer for it; the third stores nothing.
  KvRbChain block(kvdbTblSearch("BLOCK", "SYM", 0));
  const resbuf* first = mvl_entassoc(-2, block.get());
  kds_name e1 = {first->resval.name[0], first->resval.name[1]}, e2 = {0, 0}, e3 = {0, 0};
  ASSERT_EQ(kvdbEntNext(e1, e2), RTNORM);
  ASSERT_EQ(kvdbEntNext(e2, e3), RTNORM);
  store(e1, "AXIS", kvutBuildList(62, 4, 370, 18, RTNONE));
  store(e2, "G2-HIDD", kvutBuildList(62, 5, RTNONE));
  ASSERT_EQ(mvl_blk_layers_restore("SYM"), 1);
  EXPECT_EQ(props(e1), "AXIS CONTINUOUS 4 18");
  EXPECT_EQ(props(e2), "HIDD CONTINUOUS 2 25");
  EXPECT_EQ(props(e3), "G2-HIDD BYLAYER 256 -1");
  // The stored layers are gone; STALE, no longer used, was purged; the current layer stays.
  KvRbChain apps(kvutBuildList(RTSTR, "MAVREN_MVLBLLY_14", RTNONE));
  KvRbChain withData(kvdbEntGetX(e1, apps.get()));
  EXPECT_EQ(mvl_entassoc(-3, withData.get()), nullptr);
  KvRbChain stale(kvdbTblSearch("LAYER", "STALE", 0));
  EXPECT_FALSE(stale);
  KvRbChain kept(kvdbTblSearch("LAYER", "G2-HIDD", 0));
  EXPECT_TRUE(kept);
  EXPECT_EQ(mvl_blk_layers_restore("NOSUCH"), 0);
}

// Layer names are compared as the host compares them: "äUSS" is another layer than the scheme's
// "ÄUSS" (the host keeps both), so an entity on it with the scheme's properties
// is moved onto the stored layer.
TEST_F(BlockLayers, RestoringComparesLayerNamesAsTheHostDoes) {
  layer("\xC3\xA4USS");
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "SYM", 70, 0, 10, kO, RTNONE));
  make(kvutBuildList(RTDXF0, "LINE", 8, "\xC3\xA4USS", 6, "CONTINUOUS", 62, 3, 370, 13, 10, kO, 11, kO, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  KvRbChain block(kvdbTblSearch("BLOCK", "SYM", 0));
  const resbuf* first = mvl_entassoc(-2, block.get());
  kds_name e = {first->resval.name[0], first->resval.name[1]};
  store(e, "\xC3\x84USS", nullptr);
  ASSERT_EQ(mvl_blk_layers_restore("SYM"), 1);
  EXPECT_EQ(props(e), "\xC3\x84USS CONTINUOUS 3 13");
}
