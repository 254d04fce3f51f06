// The module's application object and its implementation. The host talks to the module through
// kvrxEntryPoint; every message goes to the application object (KvNvApp), which forwards it to
// the implementation (KvNvAppImpl, made by mvl_new_app_object). The main module's own object is
// KvNvKorvMApp, reached everywhere through mvl_app_get.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "korvm/app/command_registry.h"

class MvlModuleCallback;
class MvMsgMap;
class KvNvAppImpl;
class Mv_Load_abstractMavrenModuleLoader;

class KvNvApp {
 public:
  KvNvApp(const char* moduleFileName, const char* configApp, const char* loaderKey);
  virtual ~KvNvApp();
  KvNvApp(const KvNvApp&) = delete;
  KvNvApp& operator=(const KvNvApp&) = delete;

  // Host message n is handled by the n-th of these; each forwards to the implementation.
  virtual int onInitApp(void* pkt);
  virtual int onUnloadApp(void* pkt);
  virtual int onLoadDwg(void* pkt);
  virtual int onUnloadDwg(void* pkt);
  virtual int onInvokeSubr(void* pkt);
  virtual int onConfig(void* pkt);
  virtual int onEnd(void* pkt);
  virtual int onQuit(void* pkt);
  virtual int onSave(void* pkt);
  virtual int onMessage10(void* pkt);
  virtual int onMessage11(void* pkt);
  virtual int onMessage12(void* pkt);
  virtual int onMessage13(void* pkt);
  virtual int onInitDialog(void* pkt);
  virtual int onMessage15(void* pkt);

  KvNvAppImpl* implementation;
  void* resourceModule;
  void* moduleHandle;
  int32_t defaultProductKey;
  void* uiContext;
  uint32_t flags;  // bit 0: register as document-aware; bit 1: stay locked
  uint32_t dependentModuleMask;
  bool dependentModulesLoaded;
  const char* moduleFileName;
  const char* modulePath;
  const char* configApp;
  const char* loaderKey;
  const char* commandGroup;
  const char* resourceLibraryName;
  int32_t cmdStateCheckArgs[4];  // defaults of overrides 10, 7, 8, 9
  uint32_t saveFlags;            // default of override 6
  Mv_Load_abstractMavrenModuleLoader** loaderCell;
  MvlModuleCallback** componentCallbacks;
  int32_t messageMapAttachMode;
  MvMsgMap** messageMaps;
  const char* const* configSchema;  // the configuration service's table, ended by null
  const char* version;
};

// The implementation behind an application object.
class KvNvAppImpl {
 public:
  virtual ~KvNvAppImpl() = default;
  virtual const char* productKey(int32_t index) = 0;
  virtual const char* helpFile(std::string& out, const char* productKey, int32_t kind,
                               uint32_t flag) = 0;
  virtual int dispatchMessage(uint32_t msg, void* pkt) = 0;
  // A descriptor added at run time (runtime_commands.h); made with new, its name with
  // mvl_strdup. The new node owns both and frees them with the implementation; on null the
  // caller still owns them.
  virtual mvl_cmd_node* addCommand(mvl_cmd_descriptor* desc) = 0;
  virtual mvl_cmd_node* addStaticCommand(const mvl_cmd_descriptor* desc) = 0;
  // Runs the node's command object as a script function (command_object.h); its result, 2 for
  // null.
  virtual int runCommandObject(mvl_cmd_node* node) = 0;
  virtual int onInitApp(void* pkt) = 0;
  virtual int onUnloadApp(void* pkt) = 0;
  virtual int onLoadDwg(void* pkt) = 0;
  virtual int onUnloadDwg(void* pkt) = 0;
  virtual int onInvokeSubr(void* pkt) = 0;
  virtual int onConfig(void* pkt) = 0;
  virtual int onEnd(void* pkt) = 0;
  virtual int onQuit(void* pkt) = 0;
  virtual int onSave(void* pkt) = 0;
  virtual int onMessage10(void* pkt) = 0;
  virtual int onMessage11(void* pkt) = 0;
  virtual int onMessage12(void* pkt) = 0;
  virtual int onMessage13(void* pkt) = 0;
  virtual int onInitDialog(void* pkt) = 0;
  virtual int onMessage15(void* pkt) = 0;
};

class KvNvAppImplObj : public KvNvAppImpl {
 public:
  explicit KvNvAppImplObj(KvNvApp* app);
  ~KvNvAppImplObj() override;
  KvNvAppImplObj(const KvNvAppImplObj&) = delete;
  KvNvAppImplObj& operator=(const KvNvAppImplObj&) = delete;

  const char* productKey(int32_t index) override;
  const char* helpFile(std::string& out, const char* productKey, int32_t kind,
                       uint32_t flag) override;
  int dispatchMessage(uint32_t msg, void* pkt) override;
  mvl_cmd_node* addCommand(mvl_cmd_descriptor* desc) override;
  mvl_cmd_node* addStaticCommand(const mvl_cmd_descriptor* desc) override;
  int runCommandObject(mvl_cmd_node* node) override;
  int onInitApp(void* pkt) override;
  int onUnloadApp(void* pkt) override;
  int onLoadDwg(void* pkt) override;
  int onUnloadDwg(void* pkt) override;
  int onInvokeSubr(void* pkt) override;
  int onConfig(void* pkt) override;
  int onEnd(void* pkt) override;
  int onQuit(void* pkt) override;
  int onSave(void* pkt) override;
  int onMessage10(void* pkt) override;
  int onMessage11(void* pkt) override;
  int onMessage12(void* pkt) override;
  int onMessage13(void* pkt) override;
  int onInitDialog(void* pkt) override;
  int onMessage15(void* pkt) override;

  // Registers the configuration schema with the framework's configuration service, fills the
  // path defaults and writes the version: 0 when done or without a schema, 3 when a step failed
  // (what was set by then stays set).
  int registerConfiguration();

  // The registry's walks (newest registration first).
  void registerCommands();
  void unregisterCommands();
  void defineLispFunctions();
  void undefineLispFunctions();
  // The node that owns a function code, or null.
  mvl_cmd_node* findNode(int code) const;
  // Whether this implementation belongs to the main module's own application object.
  bool isMainApp() const;
  // Takes back, newest first, what the start-up had done: the host closes a module that refuses
  // its init without sending it the unload message.
  void takeBackStartUp();

  KvNvApp* app() const { return m_app; }
  mvl_cmd_node* commands() const { return m_commands; }
  bool commandsRegistered() const { return (m_state & 2) != 0; }
  // Whether a drawing has been loaded since start-up (run-time additions are then defined in
  // the open drawings at once).
  bool drawingLoaded() const { return m_drawingLoaded; }
  // Whether the first drawing still has to start its configuration as a fresh one.
  bool firstDrawingConfigPending() const { return (m_state & 1) != 0; }
  // How often the help-file name was computed (each name once per key, kind and flag byte).
  int helpFileComputations() const { return m_helpComputations; }

 private:
  mvl_cmd_node* newNode(const mvl_cmd_descriptor* desc, mvl_cmd_descriptor* owned);
  // The steps of the start-up; each false or 3 fails it.
  int startUp(void* pkt);
  bool loadResourceLibrary();
  bool bindModuleLoader();
  bool loadDependentModules();
  void unloadDependentModules(uint32_t mask);

  KvNvApp* m_app;
  std::map<std::string, std::string> m_helpFiles;
  mvl_cmd_node* m_commands = nullptr;
  std::string m_modulePath;
  uint8_t m_state = 0;  // bit 0: first drawing's configuration pending; bit 1: commands registered
  int32_t m_nodeCounter = 0;
  bool m_drawingLoaded = false;
  int m_helpComputations = 0;
  uint32_t m_started = 0;           // the start-up steps done (kStarted... in the source)
  uint32_t m_loadedDependents = 0;  // rows of the dependent-module table this start-up loaded
};

// The main module's application object.
class KvNvKorvMApp : public KvNvApp {
 public:
  KvNvKorvMApp();
  int onInitApp(void* pkt) override;
  int onUnloadApp(void* pkt) override;
  int onLoadDwg(void* pkt) override;
  int onUnloadDwg(void* pkt) override;
  int onEnd(void* pkt) override;
  int onQuit(void* pkt) override;
  int onSave(void* pkt) override;
  int onInitDialog(void* pkt) override;

  bool dbmodCaptured;
  int32_t dbmod;
  void* saveasReactor;

 private:
  // What the main module's own start-up adds is taken back with the generic part's when the
  // start-up fails.
  void takeBackStartUp();
  // The main module's own steps of the unload, before the generic part: also what takes back
  // a start-up that threw after the generic part (sendSysEnded false when it threw before the
  // system's start was announced).
  void takeBackOwnSteps(bool sendSysEnded);
};

// The module's application object, built on the first call (during static initialisation).
KvNvApp* mvl_app_get();

// The entry point's work for an application object: the message goes to its implementation;
// nothing escapes, and a start-up that fails or throws answers 3.
int mvl_entry_dispatch(KvNvApp* app, int msg, void* pkt);

extern "C" {
// A new implementation bound to the application object; null for null or without memory.
KvNvAppImpl* mvl_new_app_object(KvNvApp* app);
// The host's entry point.
int kvrxEntryPoint(int msg, void* pkt);
}
