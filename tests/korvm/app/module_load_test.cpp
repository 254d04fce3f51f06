// The main module loaded the way the host loads it: its whole start-up, its script functions
// defined in each drawing, run when called and gone with the module; the host program runs them
// too, and goes on without a main module that cannot start.
#include <limits.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host_fixture.h"
#include "korvane/ed/kved_script.h"
#include "korvane/rx/kvrx.h"
#include "korvane/ui/kdsw.h"
#include "korvm/app/app_object.h"
#include "korvm/base/os_registry.h"
#include "kvme/kvme_modules.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mv_load.h"
#include "mavren/mvl_codepage.h"
#include "win/kvwin_system.h"
#include "tests/support/run_program.h"

namespace {

// Calls a script function with no arguments; the result's type code, or 0 when the call failed.
int resultTypeOf(const char* name) {
  resbuf fn{};
  fn.restype = RTSTR;
  fn.resval.str = const_cast<char*>(name);
  KvRbChain result;
  return kvedInvoke(&fn, result.out()) == RTNORM && result ? result->restype : 0;
}

using ModuleLoad = HostTest;

}  // namespace

TEST_F(ModuleLoad, ScriptFunctionsFollowTheModuleAndTheDrawings) {
  ASSERT_TRUE(kvrxDynamicLinker()->loadModule(KORV_LIB_DIR "/korvm.kvx", true)) << output.text();
  EXPECT_EQ(resultTypeOf("mvlssadd"), RTPICKS);
  EXPECT_EQ(resultTypeOf("mvlssdelall"), 0);  // a missing argument is an error
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(resultTypeOf("mvlssadd"), RTPICKS);  // defined in the new drawing as well
  kvrxDynamicLinker()->unloadAll();
  EXPECT_EQ(resultTypeOf("mvlssadd"), 0);
}

namespace {

// A small configuration of the application "mvl" in place of the module's own table.
const char* const kMainSchema[] = {
    "[Dialog]= dwg=0",
    " 3DMedium [MvlCfgShort]= 253",
    " 3DSelected [MvlCfgShort]= 253",
    "[]",
    "[Paths]= dwg=0",
    " MavrenPath [MvlCfgPath]= \"\"",
    " TempPath [MvlCfgPath]= \"\"",
    " ModPath [MvlCfgPath]= \"\"",
    "[]",
    "[User]= dwg=0",
    " Username [MvlCfgString]= \"\"",
    "[]",
    "[Menu]= dwg=0",
    " Menu [MvlCfgString]= \"KN\"",
    "[]",
    "[System]= dwg=0",
    " Version [MvlCfgString]= \"\"",
    "[]",
    "[]",
    nullptr,
};

}  // namespace

TEST_F(ModuleLoad, MainModuleRunsItsWholeStartUpAndUnload) {
  // A configuration folder of its own: no user file that other runs wrote for "mvl".
  char tmpl[] = "/tmp/korv_maincfg_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  mvl_cfg_set_dir(tmpl);
  KvNvApp* main = mvl_app_get();
  const char* const* ownSchema = main->configSchema;
  main->configSchema = kMainSchema;
  int pages = mvl_page_users();
  kdsw_korvMainWnd()->SetWindowText("Korv");
  kvwinResetDialogs();
  ASSERT_TRUE(kvrxDynamicLinker()->loadModule(KORV_LIB_DIR "/korvm.kvx", true))
      << output.text() << kvwinMessageBoxTranscript();
  EXPECT_NE(main->resourceModule, nullptr);
  EXPECT_TRUE(mv_load_GetMWLObject()->isModuleLoaded("MAVREN15"));
  EXPECT_TRUE(kvmeClassesInitialised("KORVM.KVX"));
  EXPECT_EQ(mvl_page_users(), pages + 1);
  // The main module's own configuration steps, then the defaults and the version.
  EXPECT_EQ(rawValue("mvl@paths@mavrenpath"), mvl_load_dir());
  // Without "mv_load.rx" on the search path, the folder of the module the host names.
  char libDir[PATH_MAX];
  ASSERT_NE(::realpath(KORV_LIB_DIR, libDir), nullptr);
  EXPECT_EQ(std::string(mvl_load_dir()), std::string(libDir) + "/");
  char temp[1024];
  ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
  EXPECT_EQ(rawValue("mvl@paths@temppath"), temp);
  char user[256];
  uint32_t size = sizeof user;
  if (GetUserNameA(user, &size)) {
    EXPECT_EQ(rawValue("Mvl@User@Username"), user);
  }
  EXPECT_EQ(rawValue("mvl@paths@modpath"), "$mavren'mvl\\");
  EXPECT_EQ(rawValue("mvl@system@version"), "15.00");
  EXPECT_EQ(rawValue("mvl@menu@menu"), "KN");
  EXPECT_FALSE(static_cast<KvNvAppImplObj*>(main->implementation)->firstDrawingConfigPending());  // the drawing is loaded
  std::string title;
  kdsw_korvMainWnd()->GetWindowText(title);
  EXPECT_EQ(title, "Kinetra");

  kvrxDynamicLinker()->unloadAll();
  main->configSchema = ownSchema;
  EXPECT_EQ(main->resourceModule, nullptr);
  EXPECT_EQ(mvl_cfgapp_regcount("mvl"), 0);
  EXPECT_EQ(mvl_page_users(), pages);
  EXPECT_FALSE(kvmeClassesInitialised("KORVM.KVX"));
  EXPECT_EQ(kvwinMessageBoxTranscript(), "");
  mvl_cfg_set_dir(nullptr);
  std::filesystem::remove_all(tmpl);
}

using korvtest::runKorv;

TEST(HostProgram, RunsScriptFunctionsOfTheModule) {
  struct Case { const char* args; bool ok; const char* printed; } cases[] = {
      {"-e \"(princ (type (mvlssadd)))\"", true, "PICKSET"},
      {"-e \"(setq s (mvlssadd))\" -e \"(princ (mvlsssetnodel s))\" -e \"(princ (mvlssdelall 0))\"", true, "TT\nnilnil"},
      {"-e \"(mvlssdelall)\"", false, "MVLSSDELALL"},
  };
  for (const Case& k : cases) {
    std::string out;
    int status = runKorv(k.args, &out);
    EXPECT_EQ(status == 0, k.ok) << k.args << "\n" << out;
    EXPECT_NE(out.find(k.printed), std::string::npos) << k.args << "\n" << out;
  }
}

TEST(HostProgram, GoesOnWithoutAMainModuleThatCannotStart) {
  // A copy of the module without its resource library beside it.
  char tmpl[] = "/tmp/korv_nores_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::filesystem::path dir(tmpl);
  std::filesystem::copy_file(KORV_LIB_DIR "/korvm.kvx", dir / "korvm.kvx");
  std::string out;
  int status = runKorv("-m " + (dir / "korvm.kvx").string() +
                           " -e \"(princ (+ 1 2))\" -e \"(mvlstacklevel)\" -e \"(princ 'after)\"",
                       &out);
  std::filesystem::remove_all(dir);
  // It ends normally, with the failure reported: nothing of the module was left to call.
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 1) << out;
  EXPECT_NE(out.find("korvm.kvx failed to initialise"), std::string::npos) << out;
  EXPECT_NE(out.find("3"), std::string::npos) << out;
  EXPECT_NE(out.find("MVLSTACKLEVEL"), std::string::npos) << out;  // no such function
  EXPECT_NE(out.find("AFTER"), std::string::npos) << out;
}
