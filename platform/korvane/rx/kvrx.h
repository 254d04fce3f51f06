// The host's run-time layer: the system registry and its dictionaries, services published by
// name, modules (shared libraries with the exported entry point kvrxEntryPoint) and the dynamic
// linker.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "korvane/rx/kvrx_object.h"

// KvRxObject and KvRxClass (the class tree, its registry and protocol extensions): see
// korvane/rx/kvrx_object.h.

// A dictionary of named run-time objects (names compared exactly). An owning dictionary deletes
// its entries when they are replaced, removed with eraseEntry or when it is destroyed; a plain
// dictionary never deletes them.
class KvRxDictionary : public KvRxObject {
 public:
  explicit KvRxDictionary(bool ownsEntries = false) : m_owns(ownsEntries) {}
  ~KvRxDictionary() override;
  KvRxDictionary(const KvRxDictionary&) = delete;
  KvRxDictionary& operator=(const KvRxDictionary&) = delete;
  KVRX_DECLARE_MEMBERS(KvRxDictionary);

  KvRxObject* at(const char* key) const;
  // Stores obj under key and returns the object it replaces (null if none). In an owning
  // dictionary the replaced object is deleted and null is returned.
  KvRxObject* atPut(const char* key, KvRxObject* obj);
  // Takes the entry out without deleting it and returns it (null when absent).
  KvRxObject* remove(const char* key);
  // Takes the entry out and deletes it when the dictionary owns it; false when absent.
  bool eraseEntry(const char* key);
  bool has(const char* key) const { return at(key) != nullptr; }
  uint32_t numEntries() const { return static_cast<uint32_t>(m_entries.size()); }
  // Keys in order.
  std::vector<std::string> keys() const;

 private:
  bool m_owns;
  std::map<std::string, KvRxObject*> m_entries;
};

// A service: an object published in the service dictionary under a name, which others look up
// and depend on.
class KvRxService : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvRxService);
  int dependencyCount() const { return m_dependencies; }
  void addDependency() { ++m_dependencies; }
  void removeDependency() { if (m_dependencies > 0) --m_dependencies; }

 private:
  int m_dependencies = 0;
};

// Application messages the host sends to a module's kvrxEntryPoint (message, packet):
enum KvRxAppMsg : int {
  kKvRxInitApp = 1,        // packet: the module's application id (for kvrxRegisterAppMDIAware)
  kKvRxUnloadApp = 2,      // packet: the application id
  kKvRxLoadDwg = 3,        // packet: the document (KvApDocument*), also the current one
  kKvRxUnloadDwg = 4,      // packet: the document, also the current one
  kKvRxInvokeSubr = 5,     // packet: null; kvedGetFunCode names the function
  kKvRxConfig = 6,         // packet: null
  kKvRxEnd = 7,            // packet: the current document
  kKvRxQuit = 8,           // packet: null
  kKvRxSave = 9,           // packet: the document being saved
  kKvRxDependency = 10,    // packets of 10 to 13 and 15: null
  kKvRxNoDependency = 11,
  kKvRxOleUnload = 12,
  kKvRxPreQuit = 13,
  kKvRxInitDialog = 14,    // packet: the host's tabbed dialog (null without one)
  kKvRxEndDialog = 15,
};
// A module's answers: 0 accepted; 3 refused (init failed: the module is unloaded).
enum KvRxAppRet : int { kKvRxRetOK = 0, kKvRxRetError = 3 };

// The exported entry point every module defines.
typedef int (*KvRxEntryPointFn)(int msg, void* pkt);
#define KVRX_ENTRY_POINT_NAME "kvrxEntryPoint"

class KvRxDLinkerReactor;

// One loaded module.
struct KvRxModuleInfo {
  std::string name;   // file name, e.g. "korvm.kvx"
  std::string path;   // full path it was loaded from
  bool mdiAware = false;
  bool locked = true;  // modules stay locked until they call kvrxUnlockApplication
};

// The host's dynamic linker (system registry entry "DynamicLinker"): loads and unloads modules,
// sends them the application messages, and publishes services.
class KvRxDynamicLinker : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvRxDynamicLinker);

  // Loads a module by name (looked up in the folder of the host's libraries, with ".kvx"
  // added when the name has no extension, case-insensitively) or by path, and sends it the
  // init message and then the load-drawing message for every open document. A module already
  // loaded counts as loaded. A module that cannot be found or opened, has no entry point or
  // refuses init (answer 3) is not loaded; printIt prints why on the command line.
  bool loadModule(const char* nameOrPath, bool printIt, bool asCmd = false);
  // Why the start-up of the module being initialised cannot go on (a module it needs is
  // missing, ...), told by whoever loads on its behalf: the host names it when the module then
  // refuses init. Nothing happens outside a module's init.
  void noteLoadFailure(const char* why);
  // Unloads a module: unload-drawing for every open document, then the unload message, then the
  // library is closed. A module still locked is not unloaded (false).
  bool unloadModule(const char* nameOrPath, bool printIt);
  // Unloads every module (newest first) whatever its lock: the host is ending.
  // keepMapped: the host is ending and its drawings, which may still hold objects of the
  // modules' classes, go after the modules; the libraries stay mapped so that the code of those
  // objects is still there when they are destroyed.
  void unloadAll(bool keepMapped = false);
  bool isModuleLoaded(const char* nameOrPath) const;
  // Loaded modules, oldest first.
  std::vector<KvRxModuleInfo> loadedModules() const;
  // Sends a message to every loaded module, oldest first; returns the number reached.
  int sendToAll(int msg, void* pkt);
  // Sends a message to one loaded module; -1 when it is not loaded.
  int sendTo(const char* nameOrPath, int msg, void* pkt);

  // Publishes a service object under a name in the service dictionary; returns the object that
  // is now registered (the older one when the name was taken).
  KvRxObject* registerService(const char* serviceName, KvRxService* service);
  bool unregisterService(const char* serviceName);
  // The folder searched for modules by name (default: the folder of the host's libraries).
  std::string moduleFolder() const;
  void setModuleFolder(const char* folder);

  void addReactor(KvRxDLinkerReactor* reactor);
  void removeReactor(KvRxDLinkerReactor* reactor);
};

// Notifications of the dynamic linker, with the module's file name.
class KvRxDLinkerReactor : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvRxDLinkerReactor);
  virtual void rxAppWillBeLoaded(const char* moduleName) { (void)moduleName; }
  virtual void rxAppLoaded(const char* moduleName) { (void)moduleName; }
  virtual void rxAppLoadAborted(const char* moduleName) { (void)moduleName; }
  virtual void rxAppWillBeUnloaded(const char* moduleName) { (void)moduleName; }
  virtual void rxAppUnloaded(const char* moduleName) { (void)moduleName; }
  virtual void rxAppUnloadAborted(const char* moduleName) { (void)moduleName; }
};

// The system registry: "ClassDictionary", "ServiceDictionary" (dictionaries), "DynamicLinker",
// "KvEditor" (the host editor) and "KORV_REGISTERED_COMMANDS" (the host's command stack).
KvRxDictionary* kvrxSysRegistry();
// The class dictionary: every registered class under its name (refreshed on each call).
KvRxDictionary* kvrxClassDictionary();
KvRxDictionary* kvrxServiceDictionary();
KvRxDynamicLinker* kvrxDynamicLinker();
// The service published under a name, or null.
KvRxObject* kvrxGetService(const char* serviceName);

extern "C" {
// Marks the module whose application id (the init packet) is given as document-aware.
bool kvrxRegisterAppMDIAware(void* appId);
// Allows the module to be unloaded on request.
bool kvrxUnlockApplication(void* appId);
// Brings the class dictionary ("ClassDictionary") up to date with the registered classes, after
// modules have added or removed theirs.
void kvrxBuildClassHierarchy();
// The host's fatal stop: prints the formatted message on standard error and ends the process.
[[noreturn]] void kvrx_abort(const char* format, ...);
}
