// Entities as entity lists through the field writer: a line in a drawing and one outside any,
// an old-style polyline with its vertices as sub-lists behind its handle.
#include "korvm/blocks/block_entities.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_entity.h"
#include "mavren/mv_load.h"
#include "tests/support/module_fixture.h"

namespace {

// The group codes of the chain, list begins and ends as "(" and ")".
std::string codes(const resbuf* chain) {
  std::string out;
  for (const resbuf* rb = chain; rb; rb = rb->next) {
    if (!out.empty()) out += ' ';
    out += rb->restype == RTLB ? "(" : rb->restype == RTLE ? ")" : std::to_string(rb->restype);
  }
  return out;
}

class EntityToRb : public korvtest::ModuleComponentsTest {
 protected:
  // The list of the entity of the name, through the filer.
  static KvRbChain listOf(const kds_name name) {
    KvDbObjectId id;
    EXPECT_EQ(kvdbGetObjectId(id, name), Kv::eOk);
    KvDbObjectPointer<KvDbEntity> ent(id, KvDb::kForRead);
    resbuf* list = nullptr;
    EXPECT_EQ(mvl_kvdbEntityToRb(ent.get(), &list), 1);
    return KvRbChain(list);
  }
};

TEST_F(EntityToRb, LineInAndOutsideADrawing) {
  const double a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  KvRbChain make(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, 0));
  kds_name line;
  ASSERT_EQ(kvdbEntMakeX(make.get(), line), RTNORM);
  KvRbChain list = listOf(line);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->restype, 0);
  EXPECT_STREQ(list->resval.str, "LINE");
  EXPECT_EQ(list->next->restype, 5);
  bool owner = false;
  const resbuf* end = nullptr;
  for (const resbuf* rb = list.get(); rb; rb = rb->next) {
    if (rb->restype == 330) owner = true;
    if (rb->restype == 11) end = rb;
  }
  EXPECT_FALSE(owner);  // references are not written
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->resval.point[2], 6);

  KvDbLine loose(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0));
  resbuf* out = nullptr;
  ASSERT_EQ(mvl_kvdbEntityToRb(&loose, &out), 1);
  KvRbChain looseList(out);
  ASSERT_TRUE(looseList);
  EXPECT_STREQ(looseList->resval.str, "LINE");
  EXPECT_NE(looseList->next->restype, 5);  // no handle outside a drawing

  resbuf* untouched = reinterpret_cast<resbuf*>(&loose);
  EXPECT_EQ(mvl_kvdbEntityToRb(nullptr, &untouched), 0);
  EXPECT_EQ(untouched, reinterpret_cast<resbuf*>(&loose));
  EXPECT_EQ(mvl_kvdbEntityToRb(&loose, nullptr), 0);
}

TEST_F(EntityToRb, OldStylePolylineCarriesItsVertices) {
  KvRbChain header(kvutBuildList(RTDXF0, "POLYLINE", 66, 1, 70, 0, 0));
  ASSERT_EQ(kvdbEntMake(header.get()), RTNORM);
  for (double x : {0.0, 5.0, 10.0}) {
    const double p[3] = {x, 0, 0};
    KvRbChain v(kvutBuildList(RTDXF0, "VERTEX", 10, p, 0));
    ASSERT_EQ(kvdbEntMake(v.get()), RTNORM);
  }
  KvRbChain seqend(kvutBuildList(RTDXF0, "SEQEND", 0));
  kds_name polyline;
  ASSERT_EQ(kvdbEntMakeX(seqend.get(), polyline), RTNORM);
  KvRbChain list = listOf(polyline);
  std::string c = codes(list.get());
  // The type, the handle, then three vertex sub-lists (each with its own type and handle), then
  // the polyline's fields; no sequence end.
  ASSERT_EQ(c.rfind("0 5 ( 0 5 ", 0), 0u) << c;
  int begins = 0;
  for (const resbuf* rb = list.get(); rb; rb = rb->next) {
    if (rb->restype == RTLB) ++begins;
    if (rb->restype == 0) {
      EXPECT_STRNE(rb->resval.str, "SEQEND");
    }
  }
  EXPECT_EQ(begins, 3);
}

}  // namespace

namespace {

// The bridge module binds the export by name through the module loader, under the key the main
// module registers itself with.
TEST(EntityToRbExport, ResolvedByNameUnderTheModulesKey) {
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&mvl_kvdbEntityToRb), &info), 0);
  void* module = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  Mv_Load_abstractMavrenModuleLoader* loader = mv_load_GetMWLObject();
  ASSERT_EQ(loader->registerModule("MAVREN15", module), 1);
  void* cell = nullptr;
  EXPECT_NE(loader->resolveFunction("MAVREN15", "mvl_kvdbEntityToRb", &cell), nullptr);
  EXPECT_EQ(cell, reinterpret_cast<void*>(&mvl_kvdbEntityToRb));
  loader->withdrawModule("MAVREN15");
  dlclose(module);
  resbuf* untouched = reinterpret_cast<resbuf*>(&info);
  EXPECT_EQ(mvl_kvdbEntityToRb(nullptr, &untouched), 0);
  EXPECT_EQ(untouched, reinterpret_cast<resbuf*>(&info));
}

}  // namespace
