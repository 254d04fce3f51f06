// An entity of a module class whose module is not loaded reads as a proxy: its list names
// "KORV_PROXY_ENTITY" (so selection filters tell it), it can be modified through that list, and
// the file keeps the class's own name and data for when the module is back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"

namespace {

class TestMark : public KvDbPoint {
 public:
  static KvRxClass* s_class;
  static KvRxClass* desc() { return s_class; }
  KvRxClass* isA() const override { return s_class; }
  const char* dxfName() const override { return "KORVTESTMARK"; }

 protected:
  const char* schemaName() const override { return "POINT"; }
};
KvRxClass* TestMark::s_class = nullptr;

std::string typeOf(const kds_name ent) {
  KvRbChain l(kvdbEntGet(ent));
  return l && l->next ? l->next->resval.str : "";
}

}  // namespace

TEST(ProxyEntity, ListNamesAProxyAndTheFileKeepsTheClass) {
  KvDbPoint::desc();
  TestMark::s_class = kvrxNewClass("TestMark", "KvDbPoint", []() -> KvRxObject* { return new TestMark; },
                                   "KORVTESTMARK", "KorvTest|mark", 25, 2, 0);
  ASSERT_NE(TestMark::s_class, nullptr);
  std::string text, error;
  {
    KvDbDatabase db;
    KvDbBlockTableRecord* space = nullptr;
    ASSERT_EQ(kvdbOpenObject(space, db.modelSpaceId(), KvDb::kForWrite), Kv::eOk);
    auto* mark = new TestMark;
    mark->setPosition(KvGePoint3d(3, 4, 0));
    ASSERT_EQ(space->appendKvDbEntity(mark), Kv::eOk);
    mark->close();
    space->close();
    ASSERT_TRUE(kvdxfWriteText(&db, text, error)) << error;
  }
  ASSERT_TRUE(kvrxDeleteClass(TestMark::s_class));

  std::unique_ptr<KvDbDatabase> without = kvdxfReadText(text, error);
  ASSERT_TRUE(without) << error;
  KvDbDatabase* previous = kvdbWorkingDatabase();
  kvdbSetWorkingDatabase(without.get());
  kds_name proxy;
  ASSERT_EQ(kvdbEntNext(nullptr, proxy), RTNORM);
  EXPECT_EQ(typeOf(proxy), "KORV_PROXY_ENTITY");
  resbuf* list = kvdbEntGet(proxy);
  KvRbChain ownedList(list);
  resbuf* filter = kvutBuildList(RTDXF0, "KORV_PROXY_ENTITY", 0);
  KvRbChain ownedFilter(filter);
  EXPECT_EQ(kvedSSFilterTest(list, filter), RTNORM);
  ownedFilter.reset();
  for (resbuf* rb = list; rb; rb = rb->next)
    if (rb->restype == 8) {
      free(rb->resval.str);
      rb->resval.str = strdup("0");
    }
  EXPECT_EQ(kvdbEntMod(list), RTNORM);  // its own list is taken back
  ownedList.reset();
  std::string again;
  ASSERT_TRUE(kvdxfWriteText(without.get(), again, error)) << error;
  kvdbSetWorkingDatabase(previous);
  EXPECT_NE(again.find("\nKORVTESTMARK\n"), std::string::npos);
  EXPECT_EQ(again.find("KORV_PROXY_ENTITY"), std::string::npos);
}
