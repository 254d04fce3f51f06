// The dynamic linker: modules are shared libraries loaded with dlopen and driven through their
// exported entry point kvrxEntryPoint with the host's application messages.
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvane/rx/host_names.h"
#include "korvane/rx/host_output.h"
#include "korvane/rx/kvrx.h"
#include "korvane/rx/kvrx_host.h"
#include "win/kvwin_modules.h"
#include "win/kvwin_system.h"

KVRX_DEFINE_MEMBERS(KvRxDynamicLinker, KvRxObject)
KVRX_DEFINE_MEMBERS(KvRxDLinkerReactor, KvRxObject)

namespace {

constinit KvRxHostHooks g_hooks;

// Prints on the command line.
void say(const std::string& text) { kvhostWrite(text.c_str()); }

struct Module {
  KvRxModuleInfo info;
  void* handle = nullptr;
  KvRxEntryPointFn entry = nullptr;
  const void* base = nullptr;  // where its library is mapped (kvrxLibraryOf)
};

struct LinkerState {
  // Owned records; the record's address is the module's application id and its script token.
  std::vector<std::unique_ptr<Module>> modules;
  std::vector<KvRxDLinkerReactor*> reactors;
  std::string folder;
  // Reasons noted during the inits in progress, innermost last.
  std::vector<std::vector<std::string>> initFailures;
};

LinkerState& state() {
  static LinkerState* s = new LinkerState;
  return *s;
}

bool isFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool hasExtension(const std::string& name) {
  std::string b = baseName(name);
  return b.find('.') != std::string::npos;
}

std::string realPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// The file a module name or path stands for; empty when there is none.
std::string resolveModule(const std::string& nameOrPath) {
  if (nameOrPath.empty()) return {};
  if (nameOrPath.find('/') != std::string::npos) {
    if (isFile(nameOrPath)) return realPath(nameOrPath);
    if (!hasExtension(nameOrPath) && isFile(nameOrPath + ".kvx")) return realPath(nameOrPath + ".kvx");
    return {};
  }
  std::vector<std::string> wanted{nameOrPath};
  if (!hasExtension(nameOrPath)) wanted.push_back(nameOrPath + ".kvx");
  std::string folder = kvrxDynamicLinker()->moduleFolder();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return {};
  std::string found;
  // An exact spelling wins over a case-insensitive one.
  while (dirent* e = ::readdir(dir)) {
    std::string n = e->d_name;
    for (const std::string& w : wanted) {
      if (n == w) found = n;
      else if (found.empty() && kvhostNameEq(n, w)) found = n;
    }
  }
  ::closedir(dir);
  if (found.empty()) return {};
  std::string path = folder + "/" + found;
  return isFile(path) ? realPath(path) : std::string();
}

// The loaded module a name or path stands for; resolved: the file it stands for (resolveModule).
Module* findModule(const std::string& nameOrPath, const std::string& resolved) {
  for (auto& m : state().modules) {
    if (!resolved.empty() && m->info.path == resolved) return m.get();
    if (kvhostNameEq(m->info.name, nameOrPath) ||
        (!hasExtension(nameOrPath) && kvhostNameEq(m->info.name, nameOrPath + ".kvx")))
      return m.get();
  }
  return nullptr;
}
Module* findModule(const std::string& nameOrPath) { return findModule(nameOrPath, resolveModule(nameOrPath)); }

void noteFailure(const std::string& why) {
  if (!state().initFailures.empty()) state().initFailures.back().push_back(why);
}

// What the message boxes shown since a point of their transcript said, one line each.
std::vector<std::string> boxTextsSince(size_t from) {
  std::vector<std::string> out;
  const std::string& all = kvwinMessageBoxTranscript();
  if (from > all.size()) return out;
  std::string text = all.substr(from);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    if (line.size() > 1 && line[0] == '[') {
      size_t close = line.find("] ");
      if (close != std::string::npos) line.erase(0, close + 2);
    }
    while (!line.empty() && (line.back() == '.' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

Module* findById(void* appId) {
  for (auto& m : state().modules)
    if (m.get() == appId) return m.get();
  return nullptr;
}

template <class F>
void notifyLinker(F&& call) {
  std::vector<KvRxDLinkerReactor*> snapshot = state().reactors;
  for (KvRxDLinkerReactor* r : snapshot)
    if (std::find(state().reactors.begin(), state().reactors.end(), r) != state().reactors.end())
      call(r);
}

// Calls a module's entry point as the host does: the module is the current one for its script
// definitions, and nothing it throws gets past the call.
int deliver(Module* m, int msg, void* pkt) {
  void* previous = g_hooks.setCurrentModule ? g_hooks.setCurrentModule(m) : nullptr;
  int answer = 0;
  try {
    answer = m->entry(msg, pkt);
  } catch (...) {
    say("\nModule " + m->info.name + " failed on message " + std::to_string(msg) + ".\n");
    answer = msg == kKvRxInitApp ? kKvRxRetError : 0;
  }
  if (g_hooks.setCurrentModule) g_hooks.setCurrentModule(previous);
  return answer;
}

// Sends the init message; a refusal comes back with what is known of its reasons.
int deliverInit(Module* m, std::string* why) {
  size_t boxes = kvwinMessageBoxTranscript().size();
  state().initFailures.emplace_back();
  int answer = deliver(m, kKvRxInitApp, m);
  std::vector<std::string> reasons = std::move(state().initFailures.back());
  state().initFailures.pop_back();
  if (answer == kKvRxRetOK) return answer;
  // What the module showed the user says most; then what failed on its behalf.
  std::vector<std::string> said = boxTextsSince(boxes);
  said.insert(said.end(), reasons.begin(), reasons.end());
  why->clear();
  for (const std::string& r : said) *why += (why->empty() ? "" : "; ") + r;
  if (why->empty()) *why = "its start-up answered " + std::to_string(answer) + " without saying why";
  return answer;
}

// Delivers a message about a drawing with that drawing current.
int deliverInDrawing(Module* m, int msg, void* drawing) {
  void* previous = g_hooks.switchDrawingQuietly ? g_hooks.switchDrawingQuietly(drawing) : nullptr;
  int answer = deliver(m, msg, drawing);
  if (g_hooks.switchDrawingQuietly) g_hooks.switchDrawingQuietly(previous);
  return answer;
}

void sendDrawing(Module* m, int msg) {
  if (!g_hooks.drawings) return;
  for (void* drawing : g_hooks.drawings()) deliverInDrawing(m, msg, drawing);
}

// Takes a module out of the host and closes its library; aborted tells the reactors that its
// load failed rather than that it was unloaded.
void closeModule(Module* m, bool aborted, bool keepMapped = false) {
  std::string name = m->info.name;
  void* handle = m->handle;
  // Nothing may call into the library once it is closed: its script functions and the
  // commands whose code it holds go first.
  if (g_hooks.moduleGoing) g_hooks.moduleGoing(m, m->base);
  auto& mods = state().modules;
  mods.erase(std::remove_if(mods.begin(), mods.end(),
                            [m](const std::unique_ptr<Module>& p) { return p.get() == m; }),
             mods.end());
  if (handle && !keepMapped) ::dlclose(handle);
  if (aborted) notifyLinker([&](KvRxDLinkerReactor* r) { r->rxAppLoadAborted(name.c_str()); });
  else notifyLinker([&](KvRxDLinkerReactor* r) { r->rxAppUnloaded(name.c_str()); });
}

}  // namespace

std::string kvrxHostLibraryFolder() {
  const std::string file = kvwinLibraryFileOf(reinterpret_cast<const void*>(&kvrxHostLibraryFolder));
  if (!file.empty()) {
    std::string p = realPath(file);
    size_t slash = p.find_last_of('/');
    if (slash != std::string::npos) return p.substr(0, slash);
  }
  return ".";
}

void kvrxSetHostHooks(const KvRxHostHooks& hooks) { g_hooks = hooks; }

const KvRxHostHooks& kvrxHostHooks() { return g_hooks; }

KvRxDynamicLinker* kvrxDynamicLinker() {
  static KvRxDynamicLinker* linker = new KvRxDynamicLinker;
  return linker;
}

std::string KvRxDynamicLinker::moduleFolder() const {
  if (state().folder.empty()) state().folder = kvrxHostLibraryFolder();
  return state().folder;
}

void KvRxDynamicLinker::setModuleFolder(const char* folder) {
  state().folder = folder ? folder : "";
}

bool KvRxDynamicLinker::loadModule(const char* nameOrPath, bool printIt, bool asCmd) {
  (void)asCmd;
  std::string wanted = nameOrPath ? nameOrPath : "";
  std::string path = resolveModule(wanted);
  if (findModule(wanted, path)) return true;
  if (path.empty()) {
    if (printIt) say("\nModule " + wanted + " not found.\n");
    noteFailure("module " + wanted + " not found");
    return false;
  }
  std::string name = baseName(path);
  notifyLinker([&](KvRxDLinkerReactor* r) { r->rxAppWillBeLoaded(name.c_str()); });
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  KvRxEntryPointFn entry =
      handle ? reinterpret_cast<KvRxEntryPointFn>(::dlsym(handle, KVRX_ENTRY_POINT_NAME)) : nullptr;
  if (!entry) {
    std::string why = !handle ? std::string("unable to load ") + path + ": " + ::dlerror()
                              : path + " is not a module (no " + KVRX_ENTRY_POINT_NAME + ")";
    if (printIt) {
      std::string shown = why;
      shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
      say("\n" + shown + ".\n");
    }
    noteFailure(why);
    if (handle) ::dlclose(handle);
    notifyLinker([&](KvRxDLinkerReactor* r) { r->rxAppLoadAborted(name.c_str()); });
    return false;
  }
  auto rec = std::make_unique<Module>();
  rec->info.name = name;
  rec->info.path = path;
  rec->handle = handle;
  rec->entry = entry;
  rec->base = kvrxLibraryOf(reinterpret_cast<const void*>(entry));
  Module* m = rec.get();
  state().modules.push_back(std::move(rec));
  std::string why;
  if (deliverInit(m, &why) != kKvRxRetOK) {
    // The module refused: it gets no further message, and what it defined or added during its
    // init goes with its code, as at an unload.
    if (printIt) say("\n" + name + " failed to initialise: " + why + ".\n");
    noteFailure(name + " failed to initialise: " + why);
    closeModule(m, true);
    return false;
  }
  notifyLinker([&](KvRxDLinkerReactor* r) { r->rxAppLoaded(name.c_str()); });
  if (findById(m)) sendDrawing(m, kKvRxLoadDwg);
  return true;
}

void KvRxDynamicLinker::noteLoadFailure(const char* why) {
  if (why && *why) noteFailure(why);
}

static bool unloadOne(Module* m, bool printIt, bool force, bool keepMapped = false) {
  std::string name = m->info.name;
  if (m->info.locked && !force) {
    if (printIt) say("\n" + name + " is locked and cannot be unloaded.\n");
    return false;
  }
  notifyLinker([&](KvRxDLinkerReactor* r) { r->rxAppWillBeUnloaded(name.c_str()); });
  sendDrawing(m, kKvRxUnloadDwg);
  int answer = deliver(m, kKvRxUnloadApp, m);
  if (answer != kKvRxRetOK && !force) {
    if (printIt) say("\n" + name + " refused to be unloaded.\n");
    notifyLinker([&](KvRxDLinkerReactor* r) { r->rxAppUnloadAborted(name.c_str()); });
    return false;
  }
  closeModule(m, false, keepMapped);
  return true;
}

bool KvRxDynamicLinker::unloadModule(const char* nameOrPath, bool printIt) {
  Module* m = findModule(nameOrPath ? nameOrPath : "");
  if (!m) {
    if (printIt) say("\nModule " + std::string(nameOrPath ? nameOrPath : "") + " is not loaded.\n");
    return false;
  }
  return unloadOne(m, printIt, false);
}

void KvRxDynamicLinker::unloadAll(bool keepMapped) {
  while (!state().modules.empty()) unloadOne(state().modules.back().get(), false, true, keepMapped);
}

bool KvRxDynamicLinker::isModuleLoaded(const char* nameOrPath) const {
  return findModule(nameOrPath ? nameOrPath : "") != nullptr;
}

std::vector<KvRxModuleInfo> KvRxDynamicLinker::loadedModules() const {
  std::vector<KvRxModuleInfo> out;
  for (auto& m : state().modules) out.push_back(m->info);
  return out;
}

int KvRxDynamicLinker::sendToAll(int msg, void* pkt) {
  // A module may unload itself while it is told something: walk a copy of the ids.
  std::vector<Module*> ids;
  for (auto& m : state().modules) ids.push_back(m.get());
  int n = 0;
  for (Module* id : ids) {
    if (!findById(id)) continue;
    deliver(id, msg, pkt);
    ++n;
  }
  return n;
}

int KvRxDynamicLinker::sendTo(const char* nameOrPath, int msg, void* pkt) {
  Module* m = findModule(nameOrPath ? nameOrPath : "");
  return m ? deliver(m, msg, pkt) : -1;
}

KvRxObject* KvRxDynamicLinker::registerService(const char* serviceName, KvRxService* service) {
  if (!serviceName || !*serviceName) return nullptr;
  KvRxDictionary* d = kvrxServiceDictionary();
  if (KvRxObject* old = d->at(serviceName)) return old;
  if (service) d->atPut(serviceName, service);
  return service;
}

bool KvRxDynamicLinker::unregisterService(const char* serviceName) {
  return kvrxServiceDictionary()->remove(serviceName) != nullptr;
}

void KvRxDynamicLinker::addReactor(KvRxDLinkerReactor* reactor) {
  auto& rs = state().reactors;
  if (reactor && std::find(rs.begin(), rs.end(), reactor) == rs.end()) rs.push_back(reactor);
}

void KvRxDynamicLinker::removeReactor(KvRxDLinkerReactor* reactor) {
  auto& rs = state().reactors;
  rs.erase(std::remove(rs.begin(), rs.end(), reactor), rs.end());
}

void kvrxSendDrawingMessage(int msg, void* drawing) {
  std::vector<Module*> ids;
  for (auto& m : state().modules) ids.push_back(m.get());
  for (Module* id : ids)
    if (findById(id)) deliverInDrawing(id, msg, drawing);
}

bool kvrxSendToModule(void* module, int msg, void* pkt, int* answer) {
  Module* m = findById(module);
  if (!m) return false;
  int a = deliver(m, msg, pkt);
  if (answer) *answer = a;
  return true;
}

const void* kvrxLibraryOf(const void* address) {
  // The loader's own index of the mapped objects (a search of their address ranges): dladdr
  // would also look for the nearest symbol, a walk over every symbol of the library.
  dl_find_object found;
  if (!address || ::_dl_find_object(const_cast<void*>(address), &found) != 0) return nullptr;
  return found.dlfo_map_start;
}

void* kvrxModuleOfLibrary(const void* libraryBase) {
  if (!libraryBase) return nullptr;
  for (auto& m : state().modules)
    if (m->base == libraryBase) return m.get();
  return nullptr;
}

void* kvrxModuleOfCode(const void* code) { return kvrxModuleOfLibrary(kvrxLibraryOf(code)); }

extern "C" bool kvrxRegisterAppMDIAware(void* appId) {
  Module* m = findById(appId);
  if (!m) return false;
  m->info.mdiAware = true;
  return true;
}

extern "C" bool kvrxUnlockApplication(void* appId) {
  Module* m = findById(appId);
  if (!m) return false;
  m->info.locked = false;
  return true;
}
