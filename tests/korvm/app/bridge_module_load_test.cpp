// The bridge module loaded beside the main module the way the host loads them, and unloaded in
// either order: its spline handler and its binding to the main module's export come and go with
// them. The main module stays locked while the host runs, so it goes first only when the host
// unloads every module as it ends.
#include <cstring>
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

// The bridge, still loaded when the main module has gone, is asked to file a line then.
struct AfterMainModule : KvRxDLinkerReactor {
  resbuf* list = nullptr;
  bool seen = false;
  void rxAppUnloaded(const char* name) override {
    if (seen || strncasecmp(name, "korvm", 5) != 0) return;
    seen = true;
    fileLine(list);
  }
};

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
    if (mainFirst) {
      EXPECT_FALSE(kvrxDynamicLinker()->unloadModule("korvm", false));  // locked
      // The host's end: the modules go in the reverse order of their loading, the main module
      // first; the bridge, still there, is asked to file a line between the two.
      AfterMainModule after;
      after.list = filed.release();
      kvrxDynamicLinker()->addReactor(&after);
      kvrxDynamicLinker()->unloadAll();
      kvrxDynamicLinker()->removeReactor(&after);
      KvRbChain(after.list).reset();
      EXPECT_TRUE(after.seen);
      EXPECT_EQ(mvSplineHandler(), nullptr);
    } else {
      list = filed.release();
      ASSERT_TRUE(kvrxDynamicLinker()->unloadModule("mv_korv", true)) << output.text();
      EXPECT_EQ(mvSplineHandler(), nullptr);
      // Its image stays while the main module, which links it, is loaded.
      EXPECT_TRUE(fileLine(list));
      KvRbChain(list).reset();
      kvrxDynamicLinker()->unloadAll();
    }
  }
}

}  // namespace
