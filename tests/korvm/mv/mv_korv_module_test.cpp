// The bridge module's entry: what each host message does, with the framework's module loader
// and without it, and the one call into the main module bound through the loader.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <initializer_list>

#include "korvane/db/kvdb.h"
#include "korvane/rx/kvrx.h"
#include "korvm/base/dynlink.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_db_spline.h"
#include "mavren/mv_load.h"
#include "win/kvwin_modules.h"

namespace {

bool classRegistered(const char* name) { return kvrxClassDictionary()->at(name) != nullptr; }

TEST(BridgeEntryTest, InitInstallsAndUnloadRemovesInOrder) {
  ASSERT_EQ(mvSplineHandler(), nullptr);
  ASSERT_FALSE(classRegistered("KnvParListFiler"));
  EXPECT_EQ(mvKorvEntryPoint(kKvRxInitApp, nullptr), 0);
  EXPECT_EQ(mv_load_GetMWLObject()->isModuleLoaded("MV_KORV"), 1);
  EXPECT_EQ(mv_load_GetMWLObject()->moduleHandle("MV_KORV"), GetModuleHandleA("mv_korv.kvx"));
  EXPECT_TRUE(classRegistered("KnvParListFiler"));
  EXPECT_TRUE(classRegistered("KnvNewParListFiler"));
  ASSERT_NE(mvSplineHandler(), nullptr);
  // Every neutral spline made now computes on the host's curve.
  MvDbSpline spline;
  MvArray<MvPoint> fit;
  fit.append(MvPoint(0, 0, 0));
  fit.append(MvPoint(1, 1, 0));
  fit.append(MvPoint(2, 0, 0));
  ASSERT_EQ(spline.setFitData(fit, MvTol()), 0);
  EXPECT_TRUE(MvKvDbSplineImp::of(spline));

  // Other messages change nothing.
  for (int msg : std::initializer_list<int>{kKvRxLoadDwg, kKvRxInvokeSubr, kKvRxConfig, kKvRxEnd, kKvRxQuit, kKvRxSave, 99, -1})
    EXPECT_EQ(mvKorvEntryPoint(msg, nullptr), 0) << msg;
  EXPECT_NE(mvSplineHandler(), nullptr);

  EXPECT_EQ(mvKorvEntryPoint(kKvRxUnloadApp, nullptr), 0);
  EXPECT_EQ(mvSplineHandler(), nullptr);
  EXPECT_FALSE(classRegistered("KnvNewParListFiler"));
  // The loader registration stays until the module's image goes.
  EXPECT_EQ(mv_load_GetMWLObject()->isModuleLoaded("MV_KORV"), 1);
}

TEST(BridgeEntryTest, WithoutTheLoaderLibraryEverythingStillAnswers) {
  // An earlier start's registration stays with the module's image: withdrawn, to see this one's.
  mv_load_GetMWLObject()->withdrawModule("MV_KORV");
  kvwinSetLibraryName("mv_load.dll", "no_such_loader.so");
  EXPECT_EQ(mvKorvEntryPoint(kKvRxInitApp, nullptr), 0);
  EXPECT_EQ(mv_load_GetMWLObject()->isModuleLoaded("MV_KORV"), 0);  // nothing registered
  EXPECT_NE(mvSplineHandler(), nullptr);
  // The main module is there, but no loader finds it: the call answers 0 every time and keeps
  // nothing.
  ASSERT_EQ(mv_load_GetMWLObject()->registerModule("MAVREN15", dlopen(KORV_MAIN_MODULE, RTLD_NOW | RTLD_LOCAL)), 1);
  KvDbLine line({0, 0, 0}, {1, 0, 0});
  for (int i = 0; i < 3; ++i) {
    resbuf* list = nullptr;
    EXPECT_EQ(mvKorvCallEntityToRb(&line, &list), 0);
    EXPECT_FALSE(list);
    EXPECT_FALSE(mvKorvEntityToRbDescriptor()->address);
  }
  EXPECT_EQ(mvKorvDynLinkRegistry()->pairCount(), 0);
  // The loader comes: the next call binds it and records one pair.
  kvwinSetLibraryName("mv_load.dll", nullptr);
  resbuf* list = nullptr;
  EXPECT_EQ(mvKorvCallEntityToRb(&line, &list), 1);
  KvRbChain chain(list);
  ASSERT_TRUE(chain);
  EXPECT_STREQ(chain->resval.str, "LINE");
  EXPECT_EQ(mvKorvDynLinkRegistry()->pairCount(), 1);
  EXPECT_EQ(mvKorvCallEntityToRb(&line, &list), 1);
  chain.reset(list);
  EXPECT_EQ(mvKorvDynLinkRegistry()->pairCount(), 1);
  EXPECT_EQ(mvKorvEntityToRbDescriptor()->flags & MVL_DYNLINK_KEEP, MVL_DYNLINK_KEEP);
  mvKorvEntryPoint(kKvRxUnloadApp, nullptr);
  mv_load_GetMWLObject()->withdrawModule("MAVREN15");
}

TEST(BridgeEntryTest, DrawingUnloadDeletesTheScratchDatabase) {
  EXPECT_EQ(mvKorvEntryPoint(kKvRxUnloadDwg, nullptr), 0);  // none yet: nothing to do
  EXPECT_FALSE(MvCast::hasScratchDatabase());
  KvDbDatabase* first = MvCast::scratchDatabase();
  ASSERT_TRUE(first);
  EXPECT_TRUE(MvCast::hasScratchDatabase());
  EXPECT_EQ(mvKorvEntryPoint(kKvRxUnloadDwg, nullptr), 0);
  EXPECT_FALSE(MvCast::hasScratchDatabase());
  EXPECT_EQ(mvKorvEntryPoint(kKvRxUnloadDwg, nullptr), 0);
  EXPECT_FALSE(MvCast::hasScratchDatabase());
  // The next conversion that needs one gets a fresh one.
  EXPECT_TRUE(MvCast::scratchDatabase());
  MvCast::deleteScratchDatabase();
}

}  // namespace
