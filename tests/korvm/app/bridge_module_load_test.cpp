// The bridge module loaded beside the main module the way the host loads them, and unloaded in
// either order: its spline handler and its binding to the main module's export come and go with
// them, and no address of an unloaded main module is called.
#include <utility>

#include "host_fixture.h"
#include "korvane/rx/kvrx.h"
#include "korvm/base/dynlink.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_db_spline.h"
#include "mavren/mv_load.h"

namespace {

using BridgeModuleLoad = HostTest;

bool fileLine(resbuf*& list) {
  MvDbLine line(MvPoint(0, 0, 0), MvPoint(2, 1, 0));
  KvRbChain(std::exchange(list, nullptr)).reset();
  return MvCast::convert(&line, list);
}

TEST_F(BridgeModuleLoad, BothModulesComeAndGoInEitherOrder) {
  for (bool mainFirst : {true, false}) {
    SCOPED_TRACE(mainFirst ? "main module unloaded first" : "bridge unloaded first");
    ASSERT_TRUE(kvrxDynamicLinker()->loadModule(KORV_LIB_DIR "/mv_korv.kvx", true)) << output.text();
    ASSERT_TRUE(kvrxDynamicLinker()->loadModule(KORV_LIB_DIR "/korvm.kvx", true)) << output.text();
    EXPECT_NE(mvSplineHandler(), nullptr);
    EXPECT_EQ(mv_load_GetMWLObject()->isModuleLoaded("MV_KORV"), 1);
    resbuf* list = nullptr;
    ASSERT_TRUE(fileLine(list));
    KvRbChain filed(list);
    EXPECT_STREQ(filed->resval.str, "LINE");
    ASSERT_TRUE(mvKorvEntityToRbDescriptor()->address);
    list = filed.release();
    if (mainFirst) {
      ASSERT_TRUE(kvrxDynamicLinker()->unloadModule("korvm", true)) << output.text();
      // The bridge stays and answers without calling into the module that went.
      EXPECT_FALSE(fileLine(list));
      EXPECT_FALSE(mvKorvEntityToRbDescriptor()->address);
      ASSERT_TRUE(kvrxDynamicLinker()->unloadModule("mv_korv", true)) << output.text();
      EXPECT_EQ(mvSplineHandler(), nullptr);
    } else {
      ASSERT_TRUE(kvrxDynamicLinker()->unloadModule("mv_korv", true)) << output.text();
      EXPECT_EQ(mvSplineHandler(), nullptr);
      // Its image stays while the main module, which links it, is loaded.
      EXPECT_TRUE(fileLine(list));
      ASSERT_TRUE(kvrxDynamicLinker()->unloadModule("korvm", true)) << output.text();
    }
    KvRbChain(list).reset();
  }
}

}  // namespace
