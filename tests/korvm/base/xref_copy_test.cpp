// Copies out of nested block references (mvl_xrefadd): the path's matrix on a picked segment and
// entity, the local layer made for a dependent one, the properties taken from the references.
#include "korvm/base/xref.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/rb_list.h"
#include "korvm/input/selection_sets.h"
#include "mavren/mv_load.h"
#include "tests/support/module_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// REF (placed at 100,0, scaled by 2, on PARTS) holds REF|INNER at 50,0 turned by 90 degrees, in
// colour 2 on layer 0. REF|INNER: a polyline on the dependent layer REF|CENTER (colour 5,
// linetype REF|DASHED) from 0,0 to 10,0 and on to 10,10 by a half circle, and a line on layer 0
// in colour BYBLOCK from 0,-10 to 10,-10.
class NestedCopy : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    m_layers = dlopen(KORV_FAKE_LAYER_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_layers, nullptr) << dlerror();
    ASSERT_EQ(mv_load_GetMWLObject()->registerModule("MVLLAY15", m_layers), 1);
    const double origin[3] = {0, 0, 0};
    record(kvutBuildList(RTDXF0, "LTYPE", 2, "REF|DASHED", 70, 48, 3, "", 72, 65, 73, 0, 40, 0.0, 0));
    record(kvutBuildList(RTDXF0, "LAYER", 2, "REF|CENTER", 70, 48, 62, 5, 6, "REF|DASHED", 0));
    record(kvutBuildList(RTDXF0, "LAYER", 2, "PARTS", 70, 0, 62, 4, 0));
    make(kvutBuildList(RTDXF0, "BLOCK", 2, "REF|INNER", 70, 48, 10, origin, 0));
    const double v[3][3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
    make(kvutBuildList(RTDXF0, "LWPOLYLINE", 8, "REF|CENTER", 90, 3, 70, 0, 10, v[0], 42, 0.0, 10, v[1], 42, 1.0, 10,
                       v[2], 42, 0.0, 0));
    const double a[3] = {0, -10, 0}, b[3] = {10, -10, 0};
    make(kvutBuildList(RTDXF0, "LINE", 8, "0", 62, 0, 10, a, 11, b, 0));
    make(kvutBuildList(RTDXF0, "ENDBLK", 0));
    make(kvutBuildList(RTDXF0, "BLOCK", 2, "REF", 70, 0, 10, origin, 0));
    const double inner[3] = {50, 0, 0};
    make(kvutBuildList(RTDXF0, "INSERT", 2, "REF|INNER", 8, "0", 62, 2, 10, inner, 50, kPi / 2, 0));
    make(kvutBuildList(RTDXF0, "ENDBLK", 0));
    const double at[3] = {100, 0, 0};
    make(kvutBuildList(RTDXF0, "INSERT", 2, "REF", 8, "PARTS", 10, at, 41, 2.0, 42, 2.0, 43, 2.0, 0));
  }
  void TearDown() override {
    mv_load_GetMWLObject()->withdrawModule("MVLLAY15");
    MvlDynLinkRegistry::instance()->clear();
    for (MvlDynLinkDesc* const* d = mvlDynLinkDescriptors(); *d; ++d) (*d)->flags = 0;
    ModuleComponentsTest::TearDown();
    dlclose(m_layers);
  }
  // A symbol record of the working drawing; one whose name holds "|" (made under another name,
  // since only a reference brings such names) renamed so and flagged dependent.
  static void record(resbuf* given) {
    KvRbChain list(given);
    const resbuf* name = group(list, 2);
    ASSERT_NE(name, nullptr);
    const std::string wanted = name->resval.str, table = text(list, 0);
    const bool dependent = wanted.find('|') != std::string::npos;
    std::string made = wanted;
    if (dependent) {
      made[made.find('|')] = '_';
      ASSERT_TRUE(mvl_set_group_text(list.get(), 2, made.c_str()));
    }
    ASSERT_EQ(kvdbEntMake(list.get()), RTNORM);
    if (!dependent) return;
    kds_name e = {0, 0};
    KvDbObjectId id;
    KvDbSymbolTableRecord* rec = nullptr;
    ASSERT_EQ(kvdbTblObjName(table.c_str(), made.c_str(), e), RTNORM);
    ASSERT_EQ(kvdbGetObjectId(id, e), Kv::eOk);
    ASSERT_EQ(kvdbOpenObject(rec, id, KvDb::kForWrite), Kv::eOk);
    EXPECT_EQ(rec->setName(wanted.c_str()), Kv::eOk);
    EXPECT_EQ(rec->setFlags(48), Kv::eOk);
    rec->close();
  }
  static void pickAt(double x, double y) {
    const double p[3] = {x, y, 0};
    ASSERT_EQ(kvedInputQueuePoint(p), RTNORM);
  }
  static KvRbChain member(const kds_name ss, int32_t i) {
    kds_name e = {0, 0};
    EXPECT_EQ(kvedSSName(ss, i, e), RTNORM);
    return KvRbChain(kvdbEntGet(e));
  }
  static const resbuf* group(const KvRbChain& list, int code) {
    for (const resbuf* rb = list.get(); rb; rb = rb->next)
      if (rb->restype == code) return rb;
    return nullptr;
  }
  static std::string text(const KvRbChain& list, int code) {
    const resbuf* rb = group(list, code);
    return rb && rb->resval.str ? rb->resval.str : "";
  }
  static void expectPoint(const KvRbChain& list, int code, double x, double y) {
    const resbuf* rb = group(list, code);
    ASSERT_NE(rb, nullptr) << code;
    EXPECT_NEAR(rb->resval.point[0], x, 1e-9) << code;
    EXPECT_NEAR(rb->resval.point[1], y, 1e-9) << code;
    EXPECT_NEAR(rb->resval.point[2], 0, 1e-9) << code;
  }
  void* m_layers = nullptr;
};

TEST_F(NestedCopy, SegmentsAndEntitiesCarriedOutOfTwoLevelsOntoLocalLayers) {
  pickAt(190, 30);  // the half circle's top
  pickAt(200, 10);  // the polyline's straight segment
  pickAt(220, 10);  // the line on layer 0
  ASSERT_EQ(kvedInputQueueEnter(), RTNORM);
  const int before = korvtest::entitiesInDrawing();
  kds_name ss = {0, 0};
  ASSERT_EQ(mvl_xrefadd(ss), 1);
  EXPECT_EQ(mvl_sststinlist(ss), 1);
  int32_t n = 0;
  ASSERT_EQ(kvedSSLength(ss, &n), RTNORM);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(korvtest::entitiesInDrawing(), before + 3);

  // The half circle: centre 10,5 of the block turned to 45,10 in REF, then doubled at 100,0;
  // its angles turned by 90 degrees.
  KvRbChain arc = member(ss, 0);
  EXPECT_EQ(text(arc, 0), "ARC");
  EXPECT_EQ(text(arc, 8), "CENTER");
  expectPoint(arc, 10, 190, 20);
  EXPECT_NEAR(group(arc, 40)->resval.real, 10, 1e-9);
  EXPECT_NEAR(group(arc, 50)->resval.real, 0, 1e-9);
  EXPECT_NEAR(group(arc, 51)->resval.real, kPi, 1e-9);
  EXPECT_EQ(group(arc, -2), nullptr);  // an entity of the drawing, not a piece of a polyline

  KvRbChain segment = member(ss, 1);
  EXPECT_EQ(text(segment, 0), "LINE");
  EXPECT_EQ(text(segment, 8), "CENTER");
  expectPoint(segment, 10, 200, 0);
  expectPoint(segment, 11, 200, 20);

  // Layer 0 and BYBLOCK take the references' layer and colour.
  KvRbChain line = member(ss, 2);
  EXPECT_EQ(text(line, 0), "LINE");
  EXPECT_EQ(text(line, 8), "PARTS");
  ASSERT_NE(group(line, 62), nullptr);
  EXPECT_EQ(group(line, 62)->resval.i16, 2);
  expectPoint(line, 10, 220, 0);
  expectPoint(line, 11, 220, 20);

  // CENTER was made for the copies as the reference's layer is, its linetype loaded.
  KvRbChain center(kvdbTblSearch("LAYER", "CENTER", 0));
  ASSERT_TRUE(center);
  EXPECT_EQ(group(center, 62)->resval.i16, 5);
  EXPECT_EQ(text(center, 6), "DASHED");
  EXPECT_TRUE(KvRbChain(kvdbTblSearch("LTYPE", "DASHED", 0)));
  mvl_ssfree(ss);
}

TEST_F(NestedCopy, ALinetypeThatCannotBeLoadedEndsTheCollectionWithoutCopies) {
  kds_name name = {0, 0};
  ASSERT_EQ(kvdbTblObjName("LAYER", "REF|CENTER", name), RTNORM);
  record(kvutBuildList(RTDXF0, "LTYPE", 2, "REF|NOSUCH", 70, 48, 3, "", 72, 65, 73, 0, 40, 0.0, 0));
  KvRbChain list(kvdbEntGet(name));
  for (resbuf* rb = list.get(); rb; rb = rb->next)
    if (rb->restype == 6) {
      ASSERT_TRUE(mvl_set_group_text(rb, 6, "REF|NOSUCH"));
    }
  ASSERT_EQ(kvdbEntMod(list.get()), RTNORM);
  pickAt(220, 10);  // the line on layer 0 is copied first
  pickAt(200, 10);  // then the segment on REF|CENTER, whose linetype fails
  const int before = korvtest::entitiesInDrawing();
  kds_name ss = {0, 0};
  EXPECT_EQ(mvl_xrefadd(ss), 0);
  EXPECT_EQ(korvtest::entitiesInDrawing(), before);  // the first copy is taken back
  EXPECT_FALSE(KvRbChain(kvdbTblSearch("LAYER", "CENTER", 0)));
  if (ss[0] || ss[1]) {
    int32_t n = -1;
    ASSERT_EQ(kvedSSLength(ss, &n), RTNORM);
    EXPECT_EQ(n, 0);
    mvl_ssfree(ss);
  }
}

}  // namespace
