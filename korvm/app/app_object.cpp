// The application object, its implementation and the module's entry point.
#include "korvm/app/app_object.h"

#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "korvane/ed/kved_editor.h"
#include "korvane/ed/kved_script.h"
#include "korvane/rx/kvrx.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/script_call.h"
#include "mavren/mv_msg_exception.h"
#include "mavren/mv_string.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_modules.h"
#include "zor/zor_service.h"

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
    delete m_commands->owned;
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
    // The help unit names the file from the key, kind and flag; until it is there no entry
    // has a help file.
    it = m_helpFiles.emplace(cacheKey, std::string()).first;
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
  // Run-time additions come with the command objects; until then a run-time descriptor is
  // registered like a static one and owned by its node.
  mvl_cmd_node* node = newNode(desc, desc);
  if (node && commandsRegistered()) mvl_cmd_node_register(node);
  return node;
}

int KvNvAppImplObj::runCommandObject(mvl_cmd_node* node) {
  (void)node;  // no descriptor of the module has a command-object factory yet
  return 0;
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
  if (m_app->flags & 1) kvrxRegisterAppMDIAware(pkt);
  if (!(m_app->flags & 2)) kvrxUnlockApplication(pkt);
  // Resource library, module loader, loader registration and configuration come here.
  if (m_app->componentCallbacks) mvl_module_callbacks_run(*m_app->componentCallbacks, kMvlModuleStart);
  // Message maps and the sibling module's classes come here.
  kvrxBuildClassHierarchy();
  registerCommands();
  // Dependent modules are loaded here.
  return 0;
}

int KvNvAppImplObj::onUnloadApp(void* pkt) {
  (void)pkt;
  unregisterCommands();
  // Message maps are detached and the configuration ended here.
  if (m_app->componentCallbacks) mvl_module_callbacks_run(*m_app->componentCallbacks, kMvlModuleUnload);
  // The sibling module's classes, paging, resource library and dependent modules go here.
  return 0;
}

int KvNvAppImplObj::onLoadDwg(void* pkt) {
  (void)pkt;
  defineLispFunctions();
  // The drawing's configuration starts here (and sends the drawing start-up event).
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

int KvNvAppImplObj::onEnd(void* pkt) { (void)pkt; return 0; }
int KvNvAppImplObj::onQuit(void* pkt) { (void)pkt; return 0; }
int KvNvAppImplObj::onSave(void* pkt) { (void)pkt; return 0; }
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
  componentCallbacks = mvl_module_callbacks();
  messageMapAttachMode = 2;
  version = "15.00";
}

int KvNvKorvMApp::onInitApp(void* pkt) {
  // The save-as reactor is made here.
  int r = KvNvApp::onInitApp(pkt);
  if (r != 0) return r;
  // The message catalogues are bound here.
  mvl_set_mvl_trace(1);
  if (MvDisp* disp = mvl_disp_get()) disp->sendSysStarted("mvl");
  // Menus, window title, file system, option tabs and the save-as file type follow here.
  return 0;
}

int KvNvKorvMApp::onUnloadApp(void* pkt) {
  // The save-as reactor is removed and the dialog files unloaded here.
  mvl_log_close();
  mvl_set_mvl_trace(1);
  if (MvDisp* disp = mvl_disp_get()) disp->sendSysEnded("mvl");
  // The kept menu value is freed and the framework told of the unload here.
  int r = KvNvApp::onUnloadApp(pkt);
  // The dispatcher goes last.
  delete mvl_disp_get();
  return r;
}

int KvNvKorvMApp::onLoadDwg(void* pkt) {
  // The drawing's transaction, modification state and start-up document come with their units.
  return KvNvApp::onLoadDwg(pkt);
}

int KvNvKorvMApp::onUnloadDwg(void* pkt) { return KvNvApp::onUnloadDwg(pkt); }

int KvNvKorvMApp::onEnd(void* pkt) {
  int r = KvNvApp::onEnd(pkt);
  mvl_set_mvl_trace(1);
  return r;
}

int KvNvKorvMApp::onQuit(void* pkt) { return KvNvApp::onQuit(pkt); }

int KvNvKorvMApp::onSave(void* pkt) {
  int r = KvNvApp::onSave(pkt);
  mvl_set_mvl_trace(1);
  return r;
}

int KvNvKorvMApp::onInitDialog(void* pkt) { return KvNvApp::onInitDialog(pkt); }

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
