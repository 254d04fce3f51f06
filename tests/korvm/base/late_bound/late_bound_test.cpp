#include "korvm/base/late_bound.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "mavren/cfg/mvl_cfg.h"
#include "korvane/rx/host_output.h"
#include "mavren/mv_load.h"

namespace {

// Calls a stub with value-initialized arguments and tells whether it answered v.
template <class R, class... A>
std::string callNeutral(R (*f)(A...)) {
  R r = f(A{}...);
  if constexpr (std::is_pointer_v<R>)
    return r ? "ptr" : "null";
  else
    return std::to_string(static_cast<long long>(r));
}

TEST(LateBoundTest, AbsentSiblingsAnswerNeutralValues) {
  const std::set<std::string> three = {"mvlbehi_behi_knv2contour",         "mvlbehi_behi_isKnvBhBgEntity",
                                       "mvlbehi_behi_isKnvBhHardware",     "mvlbehi_behi_setExplodeBehaviour",
                                       "mvlbehi_behi_getExplodeBehaviour", "mvlbehi_behi_ce_viewregen",
                                       "mvlbehi2_rb"};
  struct Answer {
    const char* stub;
    std::string value;
  };
  std::vector<Answer> answers;
#define CALL_STUB(key, stub, sym, SRet, Ret, neutral, kind, params, args) answers.push_back({#stub, callNeutral(&stub)});
  // Twice: an unresolved call is tried again and answers the same.
  for (int round = 0; round < 2; ++round) { MVL_DYNLINK_STUBS(CALL_STUB) }
#undef CALL_STUB
  ASSERT_EQ(answers.size(), 2u * 208u);
  for (const Answer& a : answers) {
    std::string expected = three.count(a.stub) ? "3" : (a.value == "null" ? "null" : "0");
    EXPECT_EQ(a.value, expected) << a.stub;
  }
  int16_t installed = 5;
  EXPECT_EQ(mv3_installed(&installed), 0);
  EXPECT_EQ(installed, 0);
  char active = 1;
  EXPECT_FALSE(mvl_layactive(&active));
  EXPECT_EQ(active, 0);
  for (MvlDynLinkDesc* const* d = mvlDynLinkDescriptors(); *d; ++d) {
    EXPECT_EQ((*d)->address, nullptr) << (*d)->functionName;
    EXPECT_EQ((*d)->flags, 0u) << (*d)->functionName;
  }
}

class SiblingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_handle = dlopen(KORV_FAKE_SIBLING, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_handle, nullptr) << dlerror();
  }
  void TearDown() override {
    for (const char* key : {"MVLLAY15", "KNV3", "MVLBH15", "KNVTITLE"}) mv_load_GetMWLObject()->withdrawModule(key);
    MvlDynLinkRegistry::instance()->clear();
    for (MvlDynLinkDesc* const* d = mvlDynLinkDescriptors(); *d; ++d) (*d)->flags = 0;
    dlclose(m_handle);
  }
  void registerAs(const char* key) { ASSERT_EQ(mv_load_GetMWLObject()->registerModule(key, m_handle), 1); }
  void* m_handle = nullptr;
};

TEST_F(SiblingTest, ARegisteredModuleResolvesAndStaysUntilReset) {
  EXPECT_EQ(mvl_laynth("kind", nullptr, 2), 0);
  registerAs("MVLLAY15");
  EXPECT_EQ(mvl_module_is_loaded("MVLLAY15"), 1);
  EXPECT_EQ(mvl_laynth("kind", nullptr, 2), 42);
  MvlDynLinkDesc* d = mvlDynLinkDescriptor("mvl_laynth");
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d->address, nullptr);
  EXPECT_EQ(d->flags & MVL_DYNLINK_KEEP, MVL_DYNLINK_KEEP);
  // A module withdrawn takes the addresses bound into it along: nothing calls into it after.
  mv_load_GetMWLObject()->withdrawModule("MVLLAY15");
  EXPECT_EQ(d->address, nullptr);
  EXPECT_EQ(mvl_laynth("kind", nullptr, 1), 0);
  // Resetting (as at unload) makes the stub resolve afresh.
  registerAs("MVLLAY15");
  EXPECT_EQ(mvl_laynth("kind", nullptr, 1), 41);
  MvlDynLinkRegistry::instance()->resetAll();
  EXPECT_EQ(d->address, nullptr);

  registerAs("MVLLAY15");
  char active = 0;
  EXPECT_TRUE(mvl_layactive(&active));
  EXPECT_EQ(active, 1);
  // A sibling's 16-bit result is widened with its sign.
  registerAs("KNVTITLE");
  EXPECT_EQ(mvl_titgetdata(nullptr, nullptr), -2);
}

TEST_F(SiblingTest, OnlyWhenLoadedStubsAndRenamedExports) {
  int x = 0;
  EXPECT_EQ(mvl_isZoltView(&x), 0);
  EXPECT_EQ(mvx3n_v2d(&x), 0);
  int16_t installed = 7;
  EXPECT_EQ(mv3_installed(&installed), 0);
  EXPECT_EQ(installed, 0);
  registerAs("KNV3");
  EXPECT_EQ(mvl_isZoltView(&x), 11);
  EXPECT_EQ(mvx3n_v2d(&x), 12);
  EXPECT_EQ(mv3_installed(&installed), 1);
  EXPECT_EQ(installed, 1);
  EXPECT_STREQ(mvlDynLinkDescriptor("mvl_isZoltView")->functionName, "mv3_isZoltView");
}

TEST_F(SiblingTest, PreloadingStubsNeedTheHatchModule) {
  // Registered, so no load is needed; the stub answers the sibling's result.
  EXPECT_EQ(mvlbehi_bh_recalcss(nullptr, 0), 0);
  registerAs("MVLBH15");
  EXPECT_EQ(mvl_bh_load_module(), 1);
  EXPECT_EQ(mvlbehi_bh_recalcss(nullptr, 0), 7);
  // The seven hatch functions with the neutral value 3 still answer 3 when their export is missing.
  EXPECT_EQ(mvlbehi2_rb(nullptr), 3);
}

// A call that finds its module missing says so on the command line, once per module and run,
// whichever way it resolves (plainly, only when loaded, after asking for the hatch module); a
// module that is there says nothing, also when the export asked for is missing.
TEST_F(SiblingTest, AMissingModuleIsNamedOncePerRun) {
  mvlDynLinkForgetMissingModules();
  KvHostOutputCapture out;
  int x = 0;
  EXPECT_EQ(mvl_laynth("kind", nullptr, 2), 0);
  EXPECT_EQ(mvl_layhid(nullptr), 0);
  EXPECT_EQ(mvl_laynth("kind", nullptr, 2), 0);
  EXPECT_EQ(mvl_isZoltView(&x), 0);
  EXPECT_EQ(mvlbehi_hide(nullptr, nullptr, nullptr, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(mvl_isZoltView(&x), 0);
  EXPECT_EQ(out.text(),
            "\nModule MVLLAY15 is not loaded: mvl_laynth answers nothing.\n"
            "\nModule KNV3 is not loaded: mv3_isZoltView answers nothing.\n"
            "\nModule MVLBH15 is not loaded: mvlbehi_hide answers nothing.\n");
  out.clear();
  registerAs("MVLLAY15");
  registerAs("MVLBH15");
  EXPECT_EQ(mvl_laynth("kind", nullptr, 2), 42);
  EXPECT_EQ(mvlbehi2_rb(nullptr), 3);  // the module is there, its export is not
  EXPECT_EQ(out.text(), "");
}

TEST(BhLoadModuleTest, ConfiguredFolderWithoutSeparatorStillLoads) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("korv_bh_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(KORV_FAKE_SIBLING, dir / "MVLBH15.kvx", fs::copy_options::overwrite_existing);
  // The configuration of this test stays in its folder: its table is not the module's.
  mvl_cfg_set_dir(dir.c_str());
  // The folder is configured without a trailing separator.
  std::string line = "  ModPath [MvlCfgPath]= \"" + dir.string() + "\"";
  const char* const schema[] = {"[Paths]=", line.c_str(), "[]", "[]", nullptr};
  ASSERT_EQ(mvl_cfgapp_reg("mvl", schema), 1);
  EXPECT_EQ(mvl_bh_load_module(), 1);
  EXPECT_EQ(mvl_module_is_loaded("MVLBH15"), 1);
  EXPECT_EQ(mvlbehi_bh_recalcss(nullptr, 0), 7);
  mv_load_GetMWLObject()->withdrawModule("MVLBH15");
  MvlDynLinkRegistry::instance()->clear();
  for (MvlDynLinkDesc* const* d = mvlDynLinkDescriptors(); *d; ++d) (*d)->flags = 0;
  // A folder without the module: the load fails and so does the answer.
  std::string missing = (dir / "none").string();
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@paths@modpath", missing.c_str()), 1);
  EXPECT_EQ(mvl_bh_load_module(), 0);
  EXPECT_EQ(mvlbehi_bh_recalcss(nullptr, 0), 0);
  mvl_cfgapp_term("mvl");
  mvl_cfg_set_dir(nullptr);
  fs::remove_all(dir);
}

TEST(DynLinkRegistryTest, BlocksFillAndResetClearsEveryRecordedCell) {
  MvlDynLinkRegistry reg;
  const int n = MvlDynLinkRegistry::kPairsPerBlock + 1;
  std::vector<void*> cells(n, reinterpret_cast<void*>(0x10));
  for (int i = 0; i < n; ++i) ASSERT_NE(reg.add(&cells[i], &cells[i]), nullptr);
  EXPECT_EQ(reg.blockCount(), 2);
  // A pair whose cell is already empty is left alone (nothing written through its pointer).
  void* empty = nullptr;
  void* other = reinterpret_cast<void*>(0x20);
  reg.add(&other, &empty);
  EXPECT_EQ(reg.resetAll(), 1);
  for (int i = 0; i < n; ++i) EXPECT_EQ(cells[i], nullptr) << i;
  EXPECT_EQ(other, reinterpret_cast<void*>(0x20));
  reg.clear();
  EXPECT_EQ(reg.blockCount(), 0);
}

// A bound loader stays bound: a stub of a missing sibling asks it again on every call (a sibling
// registered later is taken), without binding the loader anew each time; the fallback loader
// gives way to the real one at the next call.
TEST(DynLinkLoaderTest, ABoundLoaderStaysAndIsAskedOnEveryCall) {
  struct Counting : Mv_Load_abstractMavrenModuleLoader {
    int resolves = 0;
    int registerModule(const char*, void*) override { return 0; }
    int withdrawModule(const char*) override { return 0; }
    int isModuleLoaded(const char*) override { return 0; }
    int loadModule(const char*) override { return 0; }
    void* resolveFunction(const char*, const char*, void**) override { return ++resolves, nullptr; }
    void* moduleHandle(const char*) override { return nullptr; }
    int addServiceTable(const char* const (*)[2]) override { return 0; }
  } counting;
  MvlDynLinkDesc* desc = mvlDynLinkDescriptor("mvl_layspz");
  ASSERT_TRUE(desc);
  const MvlDynLinkDesc kept = *desc;
  desc->address = nullptr, desc->flags = 0;
  Mv_Load_abstractMavrenModuleLoader** cell = mvl_modloader_cell();
  Mv_Load_abstractMavrenModuleLoader* before = *cell;
  *cell = &counting;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mvl_layspz(), nullptr);
  EXPECT_EQ(counting.resolves, 3);
  EXPECT_EQ(mvl_module_is_loaded("MVLLAY15"), 0);
  EXPECT_EQ(*cell, &counting);
  *cell = mvl_modloader_get();
  EXPECT_EQ(mvl_layspz(), nullptr);
  EXPECT_EQ(*cell, mv_load_GetMWLObject());
  *cell = before;
  *desc = kept;
}

TEST(DynLinkLoaderTest, FallbackLoaderFailsEverything) {
  Mv_Load_abstractMavrenModuleLoader* dummy = mvl_modloader_get();
  void* cell = nullptr;
  EXPECT_EQ(dummy->registerModule("X", &cell), 0);
  EXPECT_EQ(dummy->isModuleLoaded("X"), 0);
  EXPECT_EQ(dummy->loadModule("/x.kvx"), 0);
  EXPECT_EQ(dummy->resolveFunction("X", "f", &cell), nullptr);
  // The framework library is in the process, so the real loader binds.
  EXPECT_EQ(mvl_modloader_init(), 1);
  EXPECT_EQ(*mvl_modloader_cell(), mv_load_GetMWLObject());
  const char* const(*table)[2] = MVL_load_externServiceTable;
  EXPECT_STREQ(table[0][0], "MVLLAY15");
  int rows = 0;
  while (*table[rows][0]) ++rows;
  EXPECT_EQ(rows, 10);
}

}  // namespace
