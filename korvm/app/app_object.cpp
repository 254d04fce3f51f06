// The application object, its implementation and the module's entry point.
#include "korvm/app/app_object.h"

#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "korvane/ed/kved.h"
#include "korvane/ed/kved_script.h"
#include "korvane/rx/kvrx.h"
#include "korvane/ui/kdsw.h"
#include "korvm/app/command_object.h"
#include "korvm/app/config_schema.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/app/help.h"
#include "korvm/app/menus.h"
#include "korvm/app/runtime_commands.h"
#include "korvm/app/saveas.h"
#include "korvm/app/settings_service.h"
#include "korvm/app/startup_document.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/message_map.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/os_files.h"
#include "korvm/base/os_registry.h"
#include "korvm/base/script_call.h"
#include "korvm/input/dialogs.h"
#include "korvm/pdm/pdm_hooks.h"
#include "kvme/kvme_modules.h"
#include "kvme/kvme_services.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mv_file_system.h"
#include "mavren/mv_load.h"
#include "mavren/mv_msg_exception.h"
#include "mavren/mv_string.h"
#include "mavren/mv_variant.h"
#include "mavren/mvl_codepage.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_os.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_modules.h"
#include "win/kvwin_registry.h"
#include "win/kvwin_system.h"
#include "zor/zor_service.h"

namespace {

// Catalogues of the message module "mvl" in the resource library: message n of a catalogue is
// the string with its first id + n.
const MvlMsgRcModule kMvlCatalogues[] = {
    {"MVLB2E", 0x200},    {"MVLBAS", 0x300},     {"MVLBAS4", 0x500},  {"MVLBASC", 0x600},
    {"MVLBASC1", 0x700},  {"MVLBASC2", 0x800},   {"MVLBASC3", 0x900}, {"MVLBASC7", 0xa00},
    {"MVLBEHI", 0xb00},   {"MVLBLK", 0xc00},     {"MVLCEN", 0xd00},   {"MVLCFG", 0xe00},
    {"MVLCOMD", 0x1400},  {"MVLCVT", 0x1500},    {"MVLDCL", 0x1600},  {"MVLDIR", 0x1700},
    {"MVLEZDCL", 0x1800}, {"MVLFIL", 0x1900},    {"MVLFORM", 0x1a00}, {"MVLHATCH", 0x1b00},
    {"mvlintwl", 0x1c00}, {"MAVREN13", 0x1d00},  {"MVLKLIN", 0x1e00}, {"MVLMNUBD", 0x1f00},
    {"MVLOBJ", 0x2000},   {"MVLPART", 0x2100},   {"MVLSCR", 0x4900},  {"MVLSEL", 0x4a00},
    {"MVLSNAP", 0x4b00},  {"MVLSNAPDLG", 0x4c00}, {"MVLSUP", 0x4d00}, {"MVLSYS", 0x4e00},
    {"MVLUSER", 0x4f00},  {"MVLVXY", 0x5000},    {"MVLWSK", 0x5100},  {"MVLXREF", 0x5200},
    {"MVLZVO", 0x5300},   {"MVL_OS", 0x5400},    {"MVL_STAN", 0x5500}, {"MVLPRESE", 0x5600},
    {"", 0},
};
const MvlMsgRcModule kMvfCatalogues[] = {{"MVFUSER", 0x5800}, {"", 0}};

// The dependent-module table: bit i of the mask selects row i. Rows 0 to 11 are module ids of
// KvMe's module utility, rows 12 to 15 module files loaded by the host.
constexpr int kDependentIdRows = 12;
const char* const kDependentFiles[] = {"KORVM.KVX", "QRTV_ATTRIBUTES.KVX", "KVMSYMBB.KVX", "kvbr16.kdx"};
constexpr int kDependentRows = kDependentIdRows + 4;

// Start-up steps done, taken back in reverse order when a later one fails.
enum : uint32_t {
  kStartedResources = 0x01,
  kStartedLoaderKey = 0x02,
  kStartedPaging = 0x04,
  kStartedConfig = 0x08,
  kStartedCallbacks = 0x10,
  kStartedMessageMaps = 0x20,
  kStartedClasses = 0x40,
  kStartedCommands = 0x80,
};

// The title of the host's main window.
MvMsgMap s_messages(__FILE__, "mavren13");
MvMsgMapDefEntry s_mainWindowTitle(16, "Kinetra");

// The folder part of a module path, with its separator ("" for a bare name).
std::string folderOf(const char* path) {
  std::string p(path ? path : "");
  size_t sep = p.find_last_of("/\\");
  return sep == std::string::npos ? std::string() : p.substr(0, sep + 1);
}

bool hasExtension(const char* fileName) {
  const char* dot = std::strrchr(fileName, '.');
  return dot && !std::strpbrk(dot, "/\\");
}

std::string cfgText(const char* path) {
  const char* v = static_cast<const char*>(mvl_cfgget(nullptr, path));
  return v ? std::string(v) : std::string();
}

KvRxDynamicLinker* dynamicLinker() {
  KvRxDictionary* registry = kvrxSysRegistry();
  return registry ? KvRxDynamicLinker::cast(registry->at("DynamicLinker")) : nullptr;
}

// A transaction of KvMe's transaction manager on the current document, closed with commit
// however the drawing load ends.
class DrawingLoadTransaction {
 public:
  DrawingLoadTransaction() {
    KvMeDoc* doc = KvMeService::service()->currentDoc();
    m_manager = doc ? doc->transactionManager() : nullptr;
    if (m_manager && m_manager->openTransaction() != 0) m_manager = nullptr;
  }
  ~DrawingLoadTransaction() {
    if (m_manager) m_manager->closeTransaction(true);
  }
  DrawingLoadTransaction(const DrawingLoadTransaction&) = delete;
  DrawingLoadTransaction& operator=(const DrawingLoadTransaction&) = delete;

 private:
  KvMeTransactionMgr* m_manager;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// KvNvApp

KvNvApp::KvNvApp(const char* fileName, const char* cfgApp, const char* key)
    : implementation(nullptr),
      resourceModule(nullptr),
      moduleHandle(nullptr),
      defaultProductKey(0),
      uiContext(nullptr),
      flags(0),
      dependentModuleMask(0),
      dependentModulesLoaded(false),
      moduleFileName(fileName),
      modulePath(fileName),
      configApp(cfgApp),
      loaderKey(key),
      commandGroup(cfgApp),
      resourceLibraryName(nullptr),
      cmdStateCheckArgs{0, 0, 0, 0},
      saveFlags(0),
      loaderCell(nullptr),
      componentCallbacks(nullptr),
      messageMapAttachMode(0),
      messageMaps(nullptr),
      configSchema(nullptr),
      version(nullptr) {
  // The implementation lives in this module, so it is bound directly.
  implementation = mvl_new_app_object(this);
}

KvNvApp::~KvNvApp() { delete implementation; }

int KvNvApp::onInitApp(void* pkt) { return implementation ? implementation->onInitApp(pkt) : 3; }
int KvNvApp::onUnloadApp(void* pkt) { return implementation ? implementation->onUnloadApp(pkt) : 0; }
int KvNvApp::onLoadDwg(void* pkt) { return implementation ? implementation->onLoadDwg(pkt) : 0; }
int KvNvApp::onUnloadDwg(void* pkt) { return implementation ? implementation->onUnloadDwg(pkt) : 0; }
int KvNvApp::onInvokeSubr(void* pkt) { return implementation ? implementation->onInvokeSubr(pkt) : 0; }
int KvNvApp::onConfig(void* pkt) { return implementation ? implementation->onConfig(pkt) : 0; }
int KvNvApp::onEnd(void* pkt) { return implementation ? implementation->onEnd(pkt) : 0; }
int KvNvApp::onQuit(void* pkt) { return implementation ? implementation->onQuit(pkt) : 0; }
int KvNvApp::onSave(void* pkt) { return implementation ? implementation->onSave(pkt) : 0; }
int KvNvApp::onMessage10(void* pkt) { return implementation ? implementation->onMessage10(pkt) : 0; }
int KvNvApp::onMessage11(void* pkt) { return implementation ? implementation->onMessage11(pkt) : 0; }
int KvNvApp::onMessage12(void* pkt) { return implementation ? implementation->onMessage12(pkt) : 0; }
int KvNvApp::onMessage13(void* pkt) { return implementation ? implementation->onMessage13(pkt) : 0; }
int KvNvApp::onInitDialog(void* pkt) { return implementation ? implementation->onInitDialog(pkt) : 0; }
int KvNvApp::onMessage15(void* pkt) { return implementation ? implementation->onMessage15(pkt) : 0; }

// ---------------------------------------------------------------------------------------------
// KvNvAppImplObj

KvNvAppImplObj::KvNvAppImplObj(KvNvApp* app) : m_app(app) {
  app->moduleHandle = GetModuleHandleA(app->moduleFileName);
  // The full path, read with a buffer that grows for as long as the path fills it.
  std::vector<char> buf(1024);
  uint32_t n = 0;
  for (;;) {
    n = app->moduleHandle ? GetModuleFileNameA(app->moduleHandle, buf.data(),
                                               static_cast<uint32_t>(buf.size()))
                          : 0;
    if (n < buf.size()) break;
    buf.resize(buf.size() + 1024);
  }
  m_modulePath = n > 0 ? std::string(buf.data(), n) : std::string(app->moduleFileName);
  app->modulePath = m_modulePath.c_str();
  app->uiContext = ZORService::mUiContext;
  app->flags = 1;
  app->cmdStateCheckArgs[0] = 1;
  app->cmdStateCheckArgs[1] = 2850815;
  app->cmdStateCheckArgs[2] = 8;
  app->cmdStateCheckArgs[3] = 512;
  app->saveFlags = 1;
  app->defaultProductKey = 0;
}

KvNvAppImplObj::~KvNvAppImplObj() {
  while (m_commands) {
    mvl_cmd_node* next = m_commands->next;
    if (mvl_cmd_descriptor* owned = m_commands->owned) {
      mvl_free(const_cast<char*>(owned->name));
      delete owned;
    }
    delete m_commands;
    m_commands = next;
  }
}

const char* KvNvAppImplObj::productKey(int32_t index) {
  static const char* const keys[] = {"KN", "RTV", "KNXR", "RTVXR"};
  if (index == 4) index = m_app->defaultProductKey;
  if (index < 0 || index > 3) index = 0;
  return keys[index];
}

const char* KvNvAppImplObj::helpFile(std::string& out, const char* key, int32_t kind,
                                     uint32_t flag) {
  std::string cacheKey = mvFormat("%d:%s:%d", kind, key ? key : "", static_cast<int>(flag & 0xff));
  auto it = m_helpFiles.find(cacheKey);
  if (it == m_helpFiles.end()) {
    ++m_helpComputations;
    // The flag's low byte asks for the host's search, which gives a full path.
    char name[512];
    mvl_helpfile(name, sizeof name, key, kind, (flag & 0xff) != 0);
    it = m_helpFiles.emplace(cacheKey, std::string(name)).first;
  }
  out = it->second;
  return out.c_str();
}

int KvNvAppImplObj::dispatchMessage(uint32_t msg, void* pkt) {
  switch (msg) {
    case 1: return m_app->onInitApp(pkt);
    case 2: m_app->onUnloadApp(pkt); break;
    case 3: m_app->onLoadDwg(pkt); break;
    case 4: m_app->onUnloadDwg(pkt); break;
    case 5: m_app->onInvokeSubr(pkt); break;
    case 6: m_app->onConfig(pkt); break;
    case 7: m_app->onEnd(pkt); break;
    case 8: m_app->onQuit(pkt); break;
    case 9: m_app->onSave(pkt); break;
    case 10: m_app->onMessage10(pkt); break;
    case 11: m_app->onMessage11(pkt); break;
    case 12: m_app->onMessage12(pkt); break;
    case 13: m_app->onMessage13(pkt); break;
    case 14: m_app->onInitDialog(pkt); break;
    case 15: m_app->onMessage15(pkt); break;
    default: break;
  }
  return 0;
}

mvl_cmd_node* KvNvAppImplObj::newNode(const mvl_cmd_descriptor* desc, mvl_cmd_descriptor* owned) {
  // Every attempt uses up a number; codes reach the host as 16-bit values.
  int32_t number = m_nodeCounter++;
  if (!desc || number >= 16384) return nullptr;
  mvl_cmd_node* node = new (std::nothrow) mvl_cmd_node{m_commands, desc, owned, this, 4 * number};
  if (node) m_commands = node;
  return node;
}

mvl_cmd_node* KvNvAppImplObj::addStaticCommand(const mvl_cmd_descriptor* desc) {
  return newNode(desc, nullptr);
}

mvl_cmd_node* KvNvAppImplObj::addCommand(mvl_cmd_descriptor* desc) {
  mvl_cmd_node* node = newNode(desc, desc);
  if (!node) return nullptr;
  if (commandsRegistered()) mvl_cmd_node_register(node);
  // Before the first drawing load the names come with that load, as the static ones do.
  if (m_drawingLoaded && (desc->flags & MVL_CMD_DEFUN)) mvl_cmd_runtime_add(node);
  return node;
}

int KvNvAppImplObj::runCommandObject(mvl_cmd_node* node) {
  return node ? mvl_cmd_node_run_object(node, false) : 2;
}

void KvNvAppImplObj::registerCommands() {
  for (mvl_cmd_node* n = m_commands; n; n = n->next) mvl_cmd_node_register(n);
  m_state |= 2;
}

void KvNvAppImplObj::unregisterCommands() {
  for (mvl_cmd_node* n = m_commands; n; n = n->next) mvl_cmd_node_unregister(n);
  m_state &= static_cast<uint8_t>(~2);
}

void KvNvAppImplObj::defineLispFunctions() {
  for (mvl_cmd_node* n = m_commands; n; n = n->next) mvl_cmd_node_defun(n);
}

void KvNvAppImplObj::undefineLispFunctions() {
  for (mvl_cmd_node* n = m_commands; n; n = n->next) mvl_cmd_node_undefine(n);
}

mvl_cmd_node* KvNvAppImplObj::findNode(int code) const {
  for (mvl_cmd_node* n = m_commands; n; n = n->next)
    if (n->code <= code && code <= n->code + 3) return n;
  return nullptr;
}

bool KvNvAppImplObj::isMainApp() const { return m_app == mvl_app_get(); }

int KvNvAppImplObj::onInitApp(void* pkt) {
  m_started = 0;
  m_loadedDependents = 0;
  m_drawingLoaded = false;
  try {
    int result = startUp(pkt);
    if (result != 0) takeBackStartUp();
    return result;
  } catch (...) {
    takeBackStartUp();
    throw;
  }
}

int KvNvAppImplObj::startUp(void* pkt) {
  if (m_app->flags & 1) kvrxRegisterAppMDIAware(pkt);
  if (!(m_app->flags & 2)) kvrxUnlockApplication(pkt);
  if (!loadResourceLibrary()) return 3;
  if (!bindModuleLoader()) return 3;
  if (m_app->loaderKey && *m_app->loaderKey && m_app->loaderCell && *m_app->loaderCell) {
    if (!(*m_app->loaderCell)->registerModule(m_app->loaderKey, m_app->moduleHandle)) return 3;
    m_started |= kStartedLoaderKey;
  }
  (void)registerConfiguration();
  if (m_app->componentCallbacks) {
    m_started |= kStartedCallbacks;
    mvl_module_callbacks_run(*m_app->componentCallbacks, kMvlModuleStart);
  }
  if (m_app->messageMaps && *m_app->messageMaps) {
    m_started |= kStartedMessageMaps;
    mvl_msgmp_attach(m_app->messageMapAttachMode, *m_app->messageMaps, m_app->configApp);
  }
  m_started |= kStartedClasses;
  // A class of the module that clashes with one the host has fails the start-up (KvMe says so).
  if (!initKvMeClasses(m_app->moduleFileName)) return 3;
  kvrxBuildClassHierarchy();
  // Commands come after the sibling's classes: their command objects may be of those classes.
  m_started |= kStartedCommands;
  registerCommands();
  return loadDependentModules() ? 0 : 3;
}

bool KvNvAppImplObj::loadResourceLibrary() {
  const char* name = m_app->resourceLibraryName;
  if (!name || !*name) return true;
  std::string path = folderOf(m_app->modulePath) + name;
  if (!hasExtension(name)) path += ".DLL";
  char found[512];
  if (kvedFindFile(path.c_str(), found, sizeof found) != RTNORM) {
    MessageBoxA(nullptr, mvFormat("Unable to locate resource library: '%s'.\n", path.c_str()).c_str(),
                m_app->moduleFileName, MB_OK);
    return false;
  }
  HMODULE library = LoadLibraryA(found);
  if (!library) {
    MessageBoxA(nullptr, mvFormat("Unable to load resource library: '%s'.\n", found).c_str(),
                m_app->moduleFileName, MB_OK);
    return false;
  }
  m_app->resourceModule = library;
  m_started |= kStartedResources;
  return true;
}

bool KvNvAppImplObj::bindModuleLoader() {
  // Unlike the late-bound calls' own binding, a missing loader is no fallback here: the module
  // cannot run without it.
  if (!m_app->loaderCell) return true;
  HMODULE library = GetModuleHandleA("mv_load.dll");
  if (!library) library = LoadLibraryA("mv_load.dll");
  if (!library) return false;
  using GetLoader = Mv_Load_abstractMavrenModuleLoader* (*)();
  auto get = reinterpret_cast<GetLoader>(GetProcAddress(library, "mv_load_GetMWLObject"));
  Mv_Load_abstractMavrenModuleLoader* loader = get ? get() : nullptr;
  if (!loader) return false;
  *m_app->loaderCell = loader;
  return true;
}

int KvNvAppImplObj::registerConfiguration() {
  const bool mainApp = isMainApp();
  if (mainApp) {
    mvl_load_dir_init();
    mvl_page_init();
    m_started |= kStartedPaging;
    mvl_settings_service_register();
  }
  if (!m_app->configSchema) return 0;
  const std::string app = m_app->configApp ? m_app->configApp : "";
  const std::string pathsName = app + "@paths";
  bool secondPass = false;
  for (;;) {
    if (mvl_cfgapp_reg(app.c_str(), m_app->configSchema) != 1) return 3;
    m_started |= kStartedConfig;
    if (mainApp) {
      int platform = mvl_os_platform();
      if (platform == 1 || platform == 2) {
        int16_t colour = -15;
        mvl_cfgset(nullptr, "Mvl@Dialog@3DMedium", &colour);
        mvl_cfgset(nullptr, "Mvl@Dialog@3DSelected", &colour);
      }
      MvlCfgObject* paths = mvl_cfggetat(nullptr, pathsName.c_str());
      if (!paths) return 3;
      mvl_cfgset(paths, "mavrenpath", mvl_load_dir());
      char temp[1024];
      uint32_t n = GetTempPathA(sizeof temp, temp);
      if (n > 0 && n < sizeof temp) mvl_cfgset(paths, "temppath", temp);
      if (cfgText("Mvl@User@Username").empty()) {
        char user[256];
        uint32_t size = sizeof user;
        if (GetUserNameA(user, &size)) mvl_cfgset(nullptr, "Mvl@User@Username", user);
      }
    }
    if (secondPass) {
      const char* text = nullptr;
      mvl_msg_formod("mvl", "mvlcfg", 9, &text);
      mvl_prompt(text);
      break;
    }
    int init = mvl_cfgapp_init(app.c_str());
    if (init == 0) return 3;
    if (init == 2) {
      // Stored under another table: register the table once more so that its types and flags
      // win; that happens at most once.
      secondPass = true;
      continue;
    }
    MvlCfgObject* paths = mvl_cfggetat(nullptr, pathsName.c_str());
    if (!paths) return 3;
    m_state |= 1;
    const std::string defaults[][2] = {
        {"modpath", "$mavren'" + app + "\\"}, {"dwgpath", "$mod'dwg\\"},       {"dclpath", "$mod'dcl\\"},
        {"mldpath", "$mavren'translator\\"},  {"slbpath", "$mod'slb\\"},
    };
    for (const auto& [key, value] : defaults) {
      const char* current = static_cast<const char*>(mvl_cfgget(paths, key.c_str()));
      if (!current || !*current) mvl_cfgset(paths, key.c_str(), value.c_str());
    }
    // What the modules generate for the user (a language's dialogs) goes to a folder of the
    // user's own, never beside the installed program: the user's variant of the dialog path
    // names it unless the user set one. A default only, not kept in the user's file.
    if (!paths->findChild("?dclpath")) {
      const MvlCfgNewReq request{"?DclPath", nullptr, "MvlCfgPath", MVLCFG_CFG, 0};
      const std::string own = kvwinConfigDir() + "/" + app + "/dcl/";
      if (mvl_cfgnew(paths, &request)) mvl_cfgset(paths, "?dclpath", own.c_str());
    }
    break;
  }
  mvl_cfgset(nullptr, (app + "@system@version").c_str(), m_app->version ? m_app->version : "");
  return 0;
}

bool KvNvAppImplObj::loadDependentModules() {
  const uint32_t mask = m_app->dependentModuleMask;
  for (int row = 0; row < 32 && (mask >> row) != 0; ++row) {
    if (!(mask & (1u << row))) continue;
    bool loaded = false;
    if (row < kDependentIdRows) {
      loaded = KvMeModUtil::loadModule(row);
    } else if (row < kDependentRows) {
      char path[512];
      KvRxDynamicLinker* linker = dynamicLinker();
      loaded = linker && kvedFindFile(kDependentFiles[row - kDependentIdRows], path, sizeof path) == RTNORM &&
               linker->loadModule(path, true, false);
    }
    // A bit beyond the table names no module: it fails like a missing one.
    if (!loaded) return false;
    m_loadedDependents |= 1u << row;
  }
  m_app->dependentModulesLoaded = true;
  return true;
}

void KvNvAppImplObj::unloadDependentModules(uint32_t mask) {
  for (int row = 0; row < kDependentRows && (mask >> row) != 0; ++row) {
    if (!(mask & (1u << row))) continue;
    if (row < kDependentIdRows) {
      KvMeModUtil::unloadModule(row);
    } else if (KvRxDynamicLinker* linker = dynamicLinker()) {
      linker->unloadModule(kDependentFiles[row - kDependentIdRows], false);
    }
  }
}

void KvNvAppImplObj::takeBackStartUp() {
  unloadDependentModules(m_loadedDependents);
  m_loadedDependents = 0;
  if (m_started & kStartedCommands) unregisterCommands();
  if (m_started & kStartedClasses) {
    removeKvMeClasses(m_app->moduleFileName);
    kvrxBuildClassHierarchy();
  }
  if (m_started & kStartedMessageMaps) mvl_msgmp_detach(*m_app->messageMaps);
  if (m_started & kStartedCallbacks) mvl_module_callbacks_run(*m_app->componentCallbacks, kMvlModuleUnload);
  if (m_started & kStartedConfig) mvl_cfgapp_term(m_app->configApp);
  m_state &= static_cast<uint8_t>(~1);
  if (m_started & kStartedPaging) {
    mvl_page_term();
    mvl_settings_service_unregister();
  }
  if ((m_started & kStartedLoaderKey) && *m_app->loaderCell) (*m_app->loaderCell)->withdrawModule(m_app->loaderKey);
  if (m_started & kStartedResources) {
    FreeLibrary(m_app->resourceModule);
    m_app->resourceModule = nullptr;
  }
  m_started = 0;
}

int KvNvAppImplObj::onUnloadApp(void* pkt) {
  (void)pkt;
  unregisterCommands();
  if (m_app->messageMaps && *m_app->messageMaps) mvl_msgmp_detach(*m_app->messageMaps);
  if (m_app->configSchema) (void)mvl_cfgapp_term(m_app->configApp);
  if (m_app->componentCallbacks) mvl_module_callbacks_run(*m_app->componentCallbacks, kMvlModuleUnload);
  removeKvMeClasses(m_app->moduleFileName);
  if (isMainApp()) {
    mvl_page_term();
    mvl_settings_service_unregister();
  }
  if (m_app->resourceModule) {
    FreeLibrary(m_app->resourceModule);
    m_app->resourceModule = nullptr;
  }
  unloadDependentModules(m_app->dependentModuleMask);
  m_started = 0;
  m_loadedDependents = 0;
  return 0;
}

int KvNvAppImplObj::onLoadDwg(void* pkt) {
  (void)pkt;
  defineLispFunctions();
  if (m_app->configSchema) {
    int started = mvl_cfgdwg_startup(m_app->configApp, (m_state & 1) ? 1 : 0);
    m_state &= static_cast<uint8_t>(~1);
    if (started != 0)
      if (MvDisp* disp = mvl_disp_get()) disp->sendDwgStartup(m_app->configApp);
  }
  m_drawingLoaded = true;
  return 0;
}

int KvNvAppImplObj::onUnloadDwg(void* pkt) {
  (void)pkt;
  undefineLispFunctions();
  return 0;
}

int KvNvAppImplObj::onInvokeSubr(void* pkt) {
  (void)pkt;
  mvl_set_mvl_trace(1);
  mvl_cmd_node_invoke(findNode(kvedGetFunCode()));
  return 0;
}

int KvNvAppImplObj::onConfig(void* pkt) {
  (void)pkt;
  mvl_set_mvl_trace(1);
  return 0;
}

int KvNvAppImplObj::onEnd(void* pkt) {
  (void)pkt;
  if (m_app->configSchema) mvl_cfgdwg_save(m_app->configApp);
  return 0;
}

int KvNvAppImplObj::onQuit(void* pkt) { (void)pkt; return 0; }

int KvNvAppImplObj::onSave(void* pkt) {
  (void)pkt;
  if (m_app->configSchema) mvl_cfgdwg_save(m_app->configApp);
  return 0;
}

int KvNvAppImplObj::onMessage10(void* pkt) { (void)pkt; return 0; }
int KvNvAppImplObj::onMessage11(void* pkt) { (void)pkt; return 0; }
int KvNvAppImplObj::onMessage12(void* pkt) { (void)pkt; return 0; }
int KvNvAppImplObj::onMessage13(void* pkt) { (void)pkt; return 0; }
int KvNvAppImplObj::onInitDialog(void* pkt) { (void)pkt; return 0; }
int KvNvAppImplObj::onMessage15(void* pkt) { (void)pkt; return 0; }

extern "C" KvNvAppImpl* mvl_new_app_object(KvNvApp* app) {
  if (!app) return nullptr;
  return new (std::nothrow) KvNvAppImplObj(app);
}

// ---------------------------------------------------------------------------------------------
// KvNvKorvMApp

KvNvKorvMApp::KvNvKorvMApp()
    : KvNvApp("KORVM.KVX", "mvl", "MAVREN15"), dbmodCaptured(false), dbmod(0), saveasReactor(nullptr) {
  resourceLibraryName = "KORVMRES.DLL";
  flags = 3;
  defaultProductKey = 0;
  if (!dependentModulesLoaded) dependentModuleMask = 0x50;
  commandGroup = "KORVM";
  loaderCell = mvl_modloader_cell();
  componentCallbacks = mvl_module_callbacks();
  messageMaps = MvMsgMap::listHead();
  messageMapAttachMode = 2;
  configSchema = mvl_cfg_schema;
  version = "15.00";
}

int KvNvKorvMApp::onInitApp(void* pkt) {
  if (!saveasReactor) saveasReactor = mvl_saveas_reactor_create();
  int result = 3;
  try {
    result = KvNvApp::onInitApp(pkt);
  } catch (...) {
    takeBackStartUp();
    throw;
  }
  if (result != 0) {
    takeBackStartUp();
    return result;
  }
  // What follows the generic part is taken back with it when a step throws: the host unloads
  // a module whose start-up fails without telling it.
  bool sysStarted = false;
  try {
    mvl_msg_mld2rc(resourceModule, "mvl", kMvlCatalogues);
    mvl_msg_mld2rc(resourceModule, "mvf", kMvfCatalogues);
    mvl_set_mvl_trace(1);
    if (MvDisp* disp = mvl_disp_get()) {
      sysStarted = true;
      disp->sendSysStarted("mvl");
    }
    mvl_menu_backup(static_cast<const char*>(mvl_cfgget(nullptr, "mvl@menu@menu")));
    const char* title = s_mainWindowTitle.displayText();
    if (title && *title) kdsw_korvMainWnd()->SetWindowText(title);
    MvSystem::setFileSystem(new MvStdFileSystemKorv);
    mvl_exttab_register_all();
    mvl_saveas_register_file_dialog();
  } catch (...) {
    try {
      takeBackOwnSteps(sysStarted);
      if (auto* impl = dynamic_cast<KvNvAppImplObj*>(implementation)) impl->takeBackStartUp();
      takeBackStartUp();
    } catch (...) {
      // The original failure is the one reported.
    }
    throw;
  }
  return 0;
}

void KvNvKorvMApp::takeBackStartUp() {
  mvl_saveas_reactor_destroy(saveasReactor);
  saveasReactor = nullptr;
  // As at unload, the dispatcher goes last: its host reactors must not outlive the module.
  delete mvl_disp_get();
}

void KvNvKorvMApp::takeBackOwnSteps(bool sendSysEnded) {
  mvl_saveas_reactor_destroy(saveasReactor);
  saveasReactor = nullptr;
  // The host must not call into an unloaded module: the file-dialog callback goes with it, and
  // so do the dialog layer's files.
  mvl_saveas_unregister_file_dialog();
  mvl_dcl_unloadall();
  mvl_log_close();
  mvl_set_mvl_trace(1);
  if (sendSysEnded)
    if (MvDisp* disp = mvl_disp_get()) disp->sendSysEnded("mvl");
  mvl_menu_free_backup();
  MvVar notice(MvVar::kList, 0x2000);
  notice.replaceAt("Module", MvVar("Korvm", 0x2000));
  MvSystem::sysDisp(1, &notice);
  // The catalogues must not keep pointing into the resource library that the generic part
  // frees.
  mvl_msg_mld2rc(nullptr, "mvl", nullptr);
  mvl_msg_mld2rc(nullptr, "mvf", nullptr);
}

int KvNvKorvMApp::onUnloadApp(void* pkt) {
  takeBackOwnSteps(true);
  int result = KvNvApp::onUnloadApp(pkt);
  takeBackStartUp();
  // Addresses resolved in sibling modules must not outlive this module's session: the siblings
  // may be gone when it is loaded again (its image may stay mapped and keep them otherwise).
  MvlDynLinkRegistry::instance()->clear();
  return result;
}

int KvNvKorvMApp::onLoadDwg(void* pkt) {
  DrawingLoadTransaction transaction;
  int result = KvNvApp::onLoadDwg(pkt);
  if (result != 0) return result;
  resbuf dbmodValue{};
  if (kvedGetVar("DBMOD", &dbmodValue) == RTNORM) {
    dbmodCaptured = true;
    dbmod = dbmodValue.resval.i16;
  }
  // The drawing's start-up document: old style names, the kept menu setting, the standard's
  // defaults (written into new drawings from scratch, learnt from any other).
  if (KvNvStartupDocument* startup = getStartupDocument()) {
    startup->isReady();
    startup->renameOldTextStyles();
    mvl_menu_restore();
    startup->setupDefaults(startup->isScratch());
    if (startup->isScratch()) startup->takeOverDatabase(nullptr, true);
    else startup->readCurrentDrawing();
  }
  mvl_pdm_nothing();
  return 0;
}

int KvNvKorvMApp::onUnloadDwg(void* pkt) { return KvNvApp::onUnloadDwg(pkt); }

int KvNvKorvMApp::onEnd(void* pkt) {
  int result = KvNvApp::onEnd(pkt);
  mvl_set_mvl_trace(1);
  mvl_startup_save_hook();
  return result;
}

int KvNvKorvMApp::onQuit(void* pkt) {
  int result = KvNvApp::onQuit(pkt);
  mvl_pdm_nothing();
  return result;
}

int KvNvKorvMApp::onSave(void* pkt) {
  int result = KvNvApp::onSave(pkt);
  mvl_set_mvl_trace(1);
  mvl_startup_save_hook();
  return result;
}

int KvNvKorvMApp::onInitDialog(void* pkt) {
  int result = KvNvApp::onInitDialog(pkt);
  if (auto* dialog = static_cast<KvUiTabbedDialog*>(pkt)) mvl_exttab_init_dialog(dialog, dialog->dialogName());
  return result;
}

KvNvApp* mvl_app_get() {
  static KvNvKorvMApp app;
  return &app;
}

// ---------------------------------------------------------------------------------------------
// Entry point

int mvl_entry_dispatch(KvNvApp* app, int msg, void* pkt) {
  // Nothing may escape to the host; a failed start-up answers 3 so that the host unloads us.
  int failed = msg == 1 ? 3 : 0;
  try {
    if (!app || !app->implementation) return failed;
    return app->implementation->dispatchMessage(static_cast<uint32_t>(msg), pkt);
  } catch (const MvMsgException& e) {
    e.report();
  } catch (const std::exception& e) {
    char text[513];
    std::strncpy(text, e.what(), 512);
    text[512] = '\0';
    if (text[0]) mvl_prompt(text);
  } catch (...) {
  }
  return failed;
}

extern "C" int kvrxEntryPoint(int msg, void* pkt) { return mvl_entry_dispatch(mvl_app_get(), msg, pkt); }
