// The data-provider extensions of lines and arcs: calls about lines and arcs of shaft objects go
// on to the shaft module's service unchanged; other entities forward nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/rx/kvrx.h"
#include "kvme/qrtv_data_provider.h"
#include "tests/korvm/objects/object_test_support.h"

namespace {

class RecordingShDataProv : public KvNvShDataProvService {
 public:
  void operation1(KvDbEntity* e, int32_t a, const KvDbObjectIdArray& ids, int32_t b) override {
    calls.push_back("1 " + std::to_string(a) + " " + std::to_string(ids.length()) + " " + std::to_string(b));
    entities.push_back(e->objectId());
  }
  void operation2(KvDbEntity* e, int32_t a, int32_t b) override {
    calls.push_back("2 " + std::to_string(a) + " " + std::to_string(b));
    entities.push_back(e->objectId());
  }
  std::vector<std::string> calls;
  std::vector<KvDbObjectId> entities;
};

class DataProvider : public korvtest::ObjectModelTest {
 protected:
  void TearDown() override {
    kvrxDynamicLinker()->unregisterService(KVNV_SH_DATA_PROV_SERVICE_NAME);
    ObjectModelTest::TearDown();
  }
  // Calls both operations of the extension of the entity's class as the framework does.
  static void call(KvDbObjectId id) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    ASSERT_EQ(e.openStatus(), Kv::eOk);
    auto* ext = static_cast<QrtvDataProviderExt*>(e->isA()->queryX(QrtvDataProviderExt::desc()));
    ASSERT_NE(ext, nullptr);
    KvDbObjectIdArray ids;
    ids.append(id);
    ext->operation1(e.get(), 4, ids, 9);
    ext->operation2(e.get(), 1, 2);
  }
  static KvDbObjectId arc() {
    const double c[3] = {0, 0, 0};
    return korvtest::makeEntity(kvutBuildList(RTDXF0, "ARC", 10, c, 40, 5.0, 50, 0.0, 51, 1.0, 0));
  }
};

TEST_F(DataProvider, ShaftLinesAndArcsAreForwardedOthersNot) {
  RecordingShDataProv service;
  // Without the service (the shaft module is not there) a shaft line forwards nothing.
  const KvDbObjectId shaftLine = korvtest::makeLine(0);
  complexOf({shaftLine}, {"MVF"}, {"SHS"});
  call(shaftLine);
  ASSERT_EQ(kvrxDynamicLinker()->registerService(KVNV_SH_DATA_PROV_SERVICE_NAME, &service), &service);

  const KvDbObjectId shaftArc = arc(), plain = korvtest::makeLine(1), foreign = korvtest::makeLine(2),
                     otherType = korvtest::makeLine(3);
  complexOf({shaftArc}, {"MVF"}, {"SHSS"});
  complexOf({foreign}, {"MVL"}, {"SHS"});
  complexOf({otherType}, {"MVF"}, {"GEAR"});
  for (KvDbObjectId id : {shaftLine, shaftArc, plain, foreign, otherType}) call(id);
  EXPECT_EQ(service.calls, (std::vector<std::string>{"1 4 1 9", "2 1 2", "1 4 1 9", "2 1 2"}));
  EXPECT_EQ(service.entities, (std::vector<KvDbObjectId>{shaftLine, shaftLine, shaftArc, shaftArc}));
}

TEST_F(DataProvider, ExtensionsComeAndGoWithTheModule) {
  EXPECT_NE(KvDbLine::desc()->getX(QrtvDataProviderExt::desc()), nullptr);
  EXPECT_NE(KvDbArc::desc()->getX(QrtvDataProviderExt::desc()), nullptr);
  EXPECT_EQ(KvDbCircle::desc()->getX(QrtvDataProviderExt::desc()), nullptr);
}

}  // namespace
