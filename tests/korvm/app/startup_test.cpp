// The start-up and unload sequences on application objects of their own: the order of the steps,
// the conditions that fail a start-up (and that such a start-up leaves nothing behind), the
// dependent modules, the resource library, the configuration and the drawing messages.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "host_fixture.h"
#include "korvane/ed/kved_script.h"
#include "korvane/rx/kvrx.h"
#include "korvane/ui/kdsw.h"
#include "korvm/app/app_object.h"
#include "korvm/base/message_map.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/os_files.h"
#include "korvm/base/script_call.h"
#include "kvme/kvme_modules.h"
#include "kvme/kvme_services.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mv_file_system.h"
#include "mavren/mv_load.h"
#include "mavren/mv_string.h"
#include "mavren/mvl_codepage.h"
#include "mavren/mvl_msg.h"
#include "tests/support/numbered.h"
#include "win/kvwin_modules.h"
#include "win/kvwin_system.h"

namespace fs = std::filesystem;

namespace {

CallLog g_log;
int g_userModeAtUnload = -1;  // the dispatcher's User-queue mode as the callbacks saw it at unload
bool g_sysStartThrows = false;

// Hears the program events on the System queue.
class SysReactor : public MvDispReactor {
 public:
  const char* className() const override { return "StartUpSysReactor"; }
  void sendSysStarted(const char* app) override {
    g_log.push_back(std::string("sysStarted ") + app);
    if (g_sysStartThrows) throw std::runtime_error("the system start broke");
  }
  void sendSysEnded(const char* app) override { g_log.push_back(std::string("sysEnded ") + app); }
  void sendDwgStartup(const char* app) override { g_log.push_back(std::string("dwgStartup ") + app); }
};
SysReactor* g_sysReactor = nullptr;

int32_t componentA(int32_t event) {
  g_log.push_back(korvtest::numbered("A", event));
  return 0;
}

// Registers its reactor at start and removes it at unload, as components do.
int32_t componentB(int32_t event) {
  g_log.push_back(korvtest::numbered("B", event));
  if (event == kMvlModuleStart && !g_sysReactor) {
    g_sysReactor = new SysReactor;
    mvl_disp_get()->addReactorCurrent(g_sysReactor, MvDisp::kQSystem, 0.5);
  } else if (event == kMvlModuleUnload) {
    g_userModeAtUnload = mvl_disp_get()->mode(MvDisp::kQUser);
    if (g_sysReactor) mvl_disp_get()->removeReactor(g_sysReactor, MvDisp::kQAll);
    delete g_sysReactor;
    g_sysReactor = nullptr;
  }
  return 0;
}

const char* g_probeModule = "";
const char* g_probeApp = "";

// Called for the UI context when the command is added to the host: notes what exists by then.
void* commandProbe() {
  std::string seen = "command";
  if (kvmeClassesInitialised(g_probeModule)) seen += " classes";
  if (mvl_msgmp_attached(g_probeApp)) seen += " maps";
  g_log.push_back(seen);
  return nullptr;
}
void probeCommand() {}
void* throwingProbe() { throw std::runtime_error("command stack broke"); }
const mvl_cmd_override kProbe[] = {{MVL_CMD_OVR_UICONTEXT, reinterpret_cast<intptr_t>(&commandProbe)}, {0, 0}};
const mvl_cmd_descriptor kProbeCmd = {"startupcmd", 0, nullptr, probeCommand, nullptr, kProbe};
const mvl_cmd_override kThrowing[] = {{MVL_CMD_OVR_UICONTEXT, reinterpret_cast<intptr_t>(&throwingProbe)}, {0, 0}};
const mvl_cmd_descriptor kThrowingCmd = {"startupthrow", 0, nullptr, probeCommand, nullptr, kThrowing};

// A script function with a local name from the resource library (string 100).
int localHandler() { return mvl_retint(7) == RTNORM ? 1 : 3; }
const mvl_cmd_override kLocal[] = {{MVL_CMD_OVR_LOCALNAME, 100}, {0, 0}};
const mvl_cmd_descriptor kLocalFn = {"startupfn", MVL_CMD_LISPFUNC, localHandler, nullptr, nullptr, kLocal};

// The configuration of the test applications.
const char* const kSchema[] = {
    "[paths]= dwg=0",
    " modpath [MvlCfgPath]= \"\"",
    " dwgpath [MvlCfgPath]= \"\"",
    " dclpath [MvlCfgPath]= \"mine\\\"",
    " mldpath [MvlCfgPath]= \"\"",
    " slbpath [MvlCfgPath]= \"\"",
    "[]",
    "[system]= dwg=0",
    " version [MvlCfgString]= \"\"",
    "[]",
    "[draw]= dwg=1",
    " Scale [MvlCfgShort]= 1 dwg=1",
    "[]",
    "[]",
    nullptr,
};

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A fresh folder for the test, a test application with everything a start-up touches, and the
// platform switches the tests turn put back afterwards.
class StartUp : public HostTest {
 public:  // the failure cases reach the fixture from their own functions
  void SetUp() override {
    HostTest::SetUp();
    char tmpl[] = "/tmp/korv_startup_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = fs::canonical(tmpl);
    mvl_cfg_set_dir(dir.c_str());
    modulePath = (dir / "startup.kvx").string();
    writeFile(dir / "STARTUP.DLL", "KORV-RESOURCES 1\n100\tstartuplokal\n");
    g_log.clear();
    g_userModeAtUnload = -1;
    g_probeModule = "startup.kvx";
    g_probeApp = "tstart";
    kvwinResetDialogs();
    pagesBefore = mvl_page_users();
    prepare(app);
  }

  void TearDown() override {
    kvwinSetLibraryName("mv_load.dll", nullptr);
    for (int id : {4, 6}) KvMeModUtil::setModule(id, nullptr);
    kvrxDynamicLinker()->setModuleFolder(nullptr);
    mvl_cfg_set_dir(nullptr);
    HostTest::TearDown();
    fs::remove_all(dir);
  }

  void prepare(KvNvApp& a) {
    a.modulePath = modulePath.c_str();
    a.resourceLibraryName = "STARTUP";
    a.loaderCell = &loaderCell;
    a.moduleHandle = GetModuleHandleA("korvm.kvx");
    a.componentCallbacks = &callbacks;
    a.messageMaps = MvMsgMap::listHead();
    a.configSchema = kSchema;
    a.version = "15.00";
    impl(a)->addStaticCommand(&kProbeCmd);
    impl(a)->addStaticCommand(&kLocalFn);
  }

  static KvNvAppImplObj* impl(KvNvApp& a) { return static_cast<KvNvAppImplObj*>(a.implementation); }

  // A copy of the test module under a name, in the test's folder.
  fs::path fakeModule(const char* name) {
    fs::path to = dir / name;
    fs::copy_file(KORV_FAKE_MODULE, to, fs::copy_options::overwrite_existing);
    return to;
  }

  // Nothing of the test application is left in the host, the framework or KvMe.
  void expectNothingLeft(KvNvApp& a, const std::string& label) {
    EXPECT_EQ(kvedRegCmds()->lookupGlobalCmd("startupcmd"), nullptr) << label;
    EXPECT_FALSE(kvmeClassesInitialised("startup.kvx")) << label;
    EXPECT_EQ(a.resourceModule, nullptr) << label;
    EXPECT_FALSE(mv_load_GetMWLObject()->isModuleLoaded("STARTUP15")) << label;
    EXPECT_EQ(mvl_cfgapp_regcount("tstart"), 0) << label;
    EXPECT_EQ(mvl_msgmp_attached("tstart"), nullptr) << label;
    EXPECT_EQ(g_sysReactor, nullptr) << label;
    EXPECT_TRUE(kvrxDynamicLinker()->loadedModules().empty()) << label;  // no dependent module
    EXPECT_EQ(mvl_page_users(), pagesBefore) << label;
    int starts = 0, stops = 0;
    for (const std::string& e : g_log) {
      if (e == "A1") ++starts;
      if (e == "A2") ++stops;
    }
    EXPECT_EQ(starts, stops) << label;  // every component that started was stopped again
  }

  fs::path dir;
  std::string modulePath;
  Mv_Load_abstractMavrenModuleLoader* loaderCell = nullptr;
  MvlModuleCallback* callbacks = nullptr;
  MvlModuleCallback nodeA{componentA, &callbacks};
  MvlModuleCallback nodeB{componentB, &callbacks};
  KvNvApp app{"startup.kvx", "tstart", "STARTUP15"};
  int pagesBefore = 0;
};

}  // namespace

TEST_F(StartUp, StepsRunInOrderAndUnloadMirrorsThem) {
  // The main module's sequence on an object of its own (not the module's application object).
  KvNvKorvMApp korvm;
  prepare(korvm);
  korvm.loaderKey = "STARTUP15";
  korvm.configApp = "tstart";
  korvm.configSchema = nullptr;
  korvm.dependentModuleMask = 0;
  g_probeModule = "KORVM.KVX";
  writeFile(dir / "STARTUP.DLL", "KORV-RESOURCES 1\n7440\tTitle from the library\n");
  kdsw_korvMainWnd()->SetWindowText("Korv");

  ASSERT_EQ(korvm.onInitApp(nullptr), 0) << kvwinMessageBoxTranscript();
  EXPECT_EQ(g_log, (CallLog{"B1", "A1", "command classes maps", "sysStarted mvl"}));
  EXPECT_NE(kvedRegCmds()->lookupGlobalCmd("startupcmd"), nullptr);
  EXPECT_TRUE(mv_load_GetMWLObject()->isModuleLoaded("STARTUP15"));
  std::string title;
  kdsw_korvMainWnd()->GetWindowText(title);
  EXPECT_EQ(title, "Title from the library");
  const char* text = nullptr;
  EXPECT_EQ(mvl_msg("mavren13", 16, &text), 1);  // the catalogues are bound to the library
  EXPECT_STREQ(text, "Title from the library");
  EXPECT_NE(dynamic_cast<MvStdFileSystemKorv*>(MvSystem::fileSystem()), nullptr);

  // The drawing load runs in a transaction of its own and keeps the drawing's DBMOD.
  korvm.onLoadDwg(doc);
  EXPECT_TRUE(korvm.dbmodCaptured);
  EXPECT_EQ(korvm.dbmod, 0);
  EXPECT_EQ(KvMeService::service()->currentDoc()->transactionManager()->numOpen(), 0);

  g_log.clear();
  mvl_disp_get()->setMode(MvDisp::kQUser, MvDisp::eMonitor);
  EXPECT_EQ(korvm.onUnloadApp(nullptr), 0);
  // The callbacks run in the start-up's order again, and the dispatcher outlives them.
  EXPECT_EQ(g_log, (CallLog{"sysEnded mvl", "B2", "A2"}));
  EXPECT_EQ(g_userModeAtUnload, MvDisp::eMonitor);
  EXPECT_EQ(mvl_disp_get()->mode(MvDisp::kQUser), MvDisp::eNormal);  // a new one
  EXPECT_EQ(kvedRegCmds()->lookupGlobalCmd("startupcmd"), nullptr);
  EXPECT_FALSE(kvmeClassesInitialised("KORVM.KVX"));
  EXPECT_EQ(korvm.resourceModule, nullptr);
  EXPECT_EQ(mvl_msg("mavren13", 16, &text), 0);  // no catalogue points into the freed library
  EXPECT_EQ(dynamic_cast<MvStdFileSystemKorv*>(MvSystem::fileSystem()), nullptr);
  EXPECT_EQ(mvl_msgmp_attached("tstart"), nullptr);
  mv_load_GetMWLObject()->withdrawModule("STARTUP15");
}

TEST_F(StartUp, MainWindowTitleFallsBackToItsDefault) {
  KvNvKorvMApp korvm;
  prepare(korvm);
  korvm.loaderKey = nullptr;
  korvm.configSchema = nullptr;
  korvm.dependentModuleMask = 0;
  kdsw_korvMainWnd()->SetWindowText("Korv");
  ASSERT_EQ(korvm.onInitApp(nullptr), 0);
  std::string title;
  kdsw_korvMainWnd()->GetWindowText(title);
  EXPECT_EQ(title, "Kinetra");
  korvm.onUnloadApp(nullptr);
}

TEST_F(StartUp, FailedStartUpAnswers3AndLeavesNothingBehind) {
  // Each case breaks one step; what the steps before it did is taken back.
  struct Case {
    const char* label;
    std::function<void(StartUp&, KvNvApp&)> breakIt;
    const char* box;  // the message box shown, after the test folder
  } cases[] = {
      {"resource library not found",
       [](StartUp&, KvNvApp& a) { a.resourceLibraryName = "MISSING"; },
       "[startup.kvx] Unable to locate resource library: '%s/MISSING.DLL'.\n"},
      {"resource library not loadable",
       [](StartUp& t, KvNvApp&) { writeFile(t.dir / "STARTUP.DLL", "KORV-RESOURCES 1\nnot a string line\n"); },
       "[startup.kvx] Unable to load resource library: '%s/STARTUP.DLL'.\n"},
      {"loader missing",
       [](StartUp&, KvNvApp&) { kvwinSetLibraryName("mv_load.dll", "/no/such/mv_load.so"); }, ""},
      {"loader without its export",
       [](StartUp&, KvNvApp&) { kvwinSetLibraryName("mv_load.dll", KORV_LIB_DIR "/libkorvane.so"); }, ""},
      {"loader refuses the registration",
       [](StartUp& t, KvNvApp&) { kvwinSetLibraryName("mv_load.dll", t.fakeModule("refusing_loader.so").c_str()); },
       ""},
      {"dependent module missing",
       [](StartUp& t, KvNvApp& a) {
         a.dependentModuleMask = 0x50;
         KvMeModUtil::setModule(4, t.fakeModule("util4.kvx").c_str());
         KvMeModUtil::setModule(6, (t.dir / "missing6.kvx").c_str());
       },
       ""},
      {"dependent file missing", [](StartUp&, KvNvApp& a) { a.dependentModuleMask = 0x2000; }, ""},
      {"mask bit beyond the table", [](StartUp&, KvNvApp& a) { a.dependentModuleMask = 0x10000; }, ""},
  };
  for (const Case& k : cases) {
    KvNvApp a{"startup.kvx", "tstart", "STARTUP15"};
    prepare(a);
    writeFile(dir / "STARTUP.DLL", "KORV-RESOURCES 1\n");
    k.breakIt(*this, a);
    kvwinResetDialogs();
    g_log.clear();
    EXPECT_EQ(a.onInitApp(nullptr), 3) << k.label;
    EXPECT_EQ(kvwinMessageBoxTranscript(), *k.box ? mvFormat(k.box, dir.c_str()) + "\n" : std::string()) << k.label;
    expectNothingLeft(a, k.label);
    kvwinSetLibraryName("mv_load.dll", nullptr);
    writeFile(dir / "STARTUP.DLL", "KORV-RESOURCES 1\n");
    // The host goes on: the same application starts once the fault is gone.
    KvNvApp again{"startup.kvx", "tstart", "STARTUP15"};
    prepare(again);
    ASSERT_EQ(again.onInitApp(nullptr), 0) << k.label << kvwinMessageBoxTranscript();
    EXPECT_NE(kvedRegCmds()->lookupGlobalCmd("startupcmd"), nullptr) << k.label;
    again.onUnloadApp(nullptr);
    mv_load_GetMWLObject()->withdrawModule("STARTUP15");
    expectNothingLeft(again, k.label);
    KvMeModUtil::setModule(4, nullptr);
    KvMeModUtil::setModule(6, nullptr);
  }
}

TEST_F(StartUp, AStartUpThatThrowsIsTakenBackToo) {
  // The throwing command is the oldest, so the probe command was added before it threw.
  KvNvApp a{"startup.kvx", "tstart", "STARTUP15"};
  impl(a)->addStaticCommand(&kThrowingCmd);
  prepare(a);
  EXPECT_EQ(mvl_entry_dispatch(&a, 1, nullptr), 3);
  EXPECT_NE(output.text().find("command stack broke"), std::string::npos) << output.text();
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "command classes maps"), g_log.end());
  expectNothingLeft(a, "throwing command");
}

TEST_F(StartUp, MainModuleStepsThatThrowAreTakenBackWithTheGenericPart) {
  KvNvKorvMApp korvm;
  prepare(korvm);
  korvm.loaderKey = "STARTUP15";
  korvm.configApp = "tstart";
  korvm.dependentModuleMask = 0;
  g_probeModule = "KORVM.KVX";
  writeFile(dir / "STARTUP.DLL", "KORV-RESOURCES 1\n7440\tTitle from the library\n");
  g_sysStartThrows = true;
  EXPECT_EQ(mvl_entry_dispatch(&korvm, 1, nullptr), 3);
  g_sysStartThrows = false;
  EXPECT_NE(output.text().find("the system start broke"), std::string::npos) << output.text();
  expectNothingLeft(korvm, "system start throws");
  EXPECT_FALSE(kvmeClassesInitialised("KORVM.KVX"));
  // The main module's own steps: the start announced is ended, no catalogue points into the
  // freed library, no file system of the module stays installed.
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "sysEnded mvl"), g_log.end());
  const char* text = nullptr;
  EXPECT_EQ(mvl_msg("mavren13", 16, &text), 0);
  EXPECT_EQ(dynamic_cast<MvStdFileSystemKorv*>(MvSystem::fileSystem()), nullptr);
  // The host goes on: the module starts once the fault is gone.
  KvNvKorvMApp again;
  prepare(again);
  again.loaderKey = "STARTUP15";
  again.configApp = "tstart";
  again.dependentModuleMask = 0;
  ASSERT_EQ(again.onInitApp(nullptr), 0) << kvwinMessageBoxTranscript();
  again.onUnloadApp(nullptr);
  mv_load_GetMWLObject()->withdrawModule("STARTUP15");
}

TEST_F(StartUp, DependentModulesFollowTheMask) {
  kvrxDynamicLinker()->setModuleFolder(dir.c_str());
  KvMeModUtil::setModule(4, fakeModule("util4.kvx").c_str());
  KvMeModUtil::setModule(6, fakeModule("util6.kvx").c_str());
  fakeModule("KORVM.KVX");
  struct Case {
    uint32_t mask;
    const char* loaded;    // what the start-up printed, in order
    const char* unloaded;  // what the unload printed
  } cases[] = {
      {0x50, "[loaded util4.kvx][init util4.kvx][loaded util6.kvx][init util6.kvx]",
       "[unload util4.kvx][unload util6.kvx]"},
      {0x1010, "[loaded util4.kvx][init util4.kvx][loaded KORVM.KVX][init KORVM.KVX]",
       "[unload util4.kvx][unload KORVM.KVX]"},
  };
  for (const Case& k : cases) {
    KvNvApp a{"startup.kvx", "tstart", nullptr};
    prepare(a);
    a.dependentModuleMask = k.mask;
    output.clear();
    ASSERT_EQ(a.onInitApp(nullptr), 0) << k.mask;
    EXPECT_EQ(output.text(), k.loaded) << k.mask;
    EXPECT_TRUE(a.dependentModulesLoaded);
    EXPECT_TRUE(KvMeModUtil::isModuleLoaded(4));
    EXPECT_EQ(KvMeModUtil::isModuleLoaded(6), (k.mask & 0x40) != 0);
    output.clear();
    a.onUnloadApp(nullptr);
    EXPECT_EQ(output.text(), k.unloaded) << k.mask;
    EXPECT_FALSE(KvMeModUtil::isModuleLoaded(4));
    EXPECT_FALSE(kvrxDynamicLinker()->isModuleLoaded("util4.kvx"));
    EXPECT_FALSE(kvrxDynamicLinker()->isModuleLoaded("KORVM.KVX"));
  }
}

TEST_F(StartUp, ResourceLibraryNameGetsDllOnlyWithoutExtension) {
  writeFile(dir / "PLAIN.DLL", "KORV-RESOURCES 1\n100\tplain\n");
  writeFile(dir / "OWN.RES", "KORV-RESOURCES 1\n100\town\n");
  writeFile(dir / "OWN.RES.DLL", "KORV-RESOURCES 1\n100\twrong\n");
  struct Case { const char* name; const char* localName; } cases[] = {{"PLAIN", "plain"}, {"OWN.RES", "own"}};
  for (const Case& k : cases) {
    KvNvApp a{"startup.kvx", "tstart", nullptr};
    prepare(a);
    a.resourceLibraryName = k.name;
    ASSERT_EQ(a.onInitApp(nullptr), 0) << k.name << kvwinMessageBoxTranscript();
    // The library's string 100 is the local name of the script function.
    impl(a)->onLoadDwg(doc);
    EXPECT_EQ(invoke(k.localName), 7) << k.name;
    EXPECT_EQ(invoke("startupfn"), 7) << k.name;
    impl(a)->onUnloadDwg(doc);
    EXPECT_EQ(invoke(k.localName), -1) << k.name;
    a.onUnloadApp(nullptr);
  }
}

TEST_F(StartUp, ConfigurationIsRegisteredWithItsPathDefaults) {
  ASSERT_EQ(app.onInitApp(nullptr), 0);
  EXPECT_EQ(mvl_cfgapp_regcount("tstart"), 1);
  EXPECT_EQ(rawValue("tstart@paths@modpath"), "$mavren'tstart\\");
  EXPECT_EQ(rawValue("tstart@paths@dwgpath"), "$mod'dwg\\");
  EXPECT_EQ(rawValue("tstart@paths@dclpath"), "mine\\");  // a path that holds text keeps it
  EXPECT_EQ(rawValue("tstart@paths@mldpath"), "$mavren'translator\\");
  EXPECT_EQ(rawValue("tstart@paths@slbpath"), "$mod'slb\\");
  EXPECT_EQ(rawValue("tstart@system@version"), "15.00");
  EXPECT_TRUE(impl(app)->firstDrawingConfigPending());
  app.onUnloadApp(nullptr);
  EXPECT_EQ(mvl_cfgapp_regcount("tstart"), 0);
}

TEST_F(StartUp, ConfigurationStoredUnderAnotherTableTakesASecondPass) {
  // The user's file was written under another table: the service asks once for the table again.
  writeFile(dir / "tstart.cfg", "; configuration of \"tstart\"\n; schema 0000000000000001\n[]\n");
  ASSERT_EQ(app.onInitApp(nullptr), 0);
  EXPECT_EQ(mvl_cfgapp_regcount("tstart"), 2);
  EXPECT_EQ(rawValue("tstart@paths@modpath"), "");  // no path defaults on the second pass
  EXPECT_EQ(rawValue("tstart@system@version"), "15.00");
  EXPECT_NE(output.text().find("another version of its table"), std::string::npos) << output.text();
  EXPECT_FALSE(impl(app)->firstDrawingConfigPending());
  app.onUnloadApp(nullptr);
}

TEST_F(StartUp, OnlyTheFirstDrawingStartsItsConfigurationFresh) {
  ASSERT_EQ(app.onInitApp(nullptr), 0);
  // A drawing-specific value changed before a drawing load survives only the first one.
  int16_t five = 5;
  ASSERT_EQ(mvl_cfgset(nullptr, "tstart@draw@Scale", &five), 1);
  impl(app)->onLoadDwg(doc);
  EXPECT_EQ(*static_cast<int16_t*>(mvl_cfgget(nullptr, "tstart@draw@Scale")), 5);
  EXPECT_FALSE(impl(app)->firstDrawingConfigPending());
  ASSERT_EQ(mvl_cfgset(nullptr, "tstart@draw@Scale", &five), 1);
  impl(app)->onLoadDwg(doc);
  EXPECT_EQ(*static_cast<int16_t*>(mvl_cfgget(nullptr, "tstart@draw@Scale")), 1);
  EXPECT_EQ(g_log, (CallLog{"B1", "A1", "command classes maps", "dwgStartup tstart", "dwgStartup tstart"}));
  app.onUnloadApp(nullptr);
}

TEST_F(StartUp, DialogInitialisationReachesTheTabsOfThatDialog) {
  static int calls;
  calls = 0;
  MvlExtTabEntry tab([](void*) { ++calls; }, "OptionsDialog");
  KvNvKorvMApp korvm;
  KvUiTabbedDialog options("OptionsDialog"), other("PlotDialog");
  EXPECT_EQ(mvl_entry_dispatch(&korvm, 14, &options), 0);
  EXPECT_EQ(mvl_entry_dispatch(&korvm, 14, &other), 0);
  EXPECT_EQ(mvl_entry_dispatch(&korvm, 14, nullptr), 0);
  EXPECT_EQ(calls, 1);
}
