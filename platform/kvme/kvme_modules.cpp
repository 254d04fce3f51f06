// KvMe's module utility and its run-time classes.
#include "kvme/kvme_modules.h"
#include "kvme/kvme_sysvar_manager.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "korvane/ed/kved.h"
#include "korvane/rx/kvrx.h"
#include "korvane/rx/host_output.h"
#include "korvane/rx/kvrx_object.h"
#include "win/kvwin_modules.h"

namespace {

// KvMe's modules by id; ids without a file have no module here.
constexpr const char* kModules[KvMeModUtil::kModuleIds] = {
    nullptr,  // 0
    nullptr,  // 1
    nullptr,  // 2
    nullptr,  // 3
    "knvutil15.kvx",  // 4: the utility module (space queries and switches)
    nullptr,  // 5
    nullptr,  // 6
    nullptr,  // 7
    nullptr,  // 8
    nullptr,  // 9
    nullptr,  // 10
    nullptr,  // 11
};

struct ModuleRow {
  std::string file;
  bool loadedHere = false;  // KvMe loaded it (and unloads it again)
};

ModuleRow* rows() {
  static ModuleRow all[KvMeModUtil::kModuleIds];
  static bool filled = [] {
    for (int i = 0; i < KvMeModUtil::kModuleIds; ++i)
      if (kModules[i]) all[i].file = kModules[i];
    return true;
  }();
  (void)filled;
  return all;
}

bool validId(int id) { return id >= 0 && id < KvMeModUtil::kModuleIds; }

struct ClassState {
  std::set<std::string> clients;  // module names in lower case
  KvRxClass* root = nullptr;
  std::vector<KvMeClassInit*> inits;  // in the order the modules' static objects were made
  std::vector<KvMeClassInitializer*> declared;  // likewise
  int created = 0;                               // creations so far (the order of deletion)
};

ClassState& classes() {
  static ClassState s;
  return s;
}

std::string lower(const char* s) {
  std::string out(s ? s : "");
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

bool KvMeModUtil::loadModule(int id) {
  if (!validId(id)) return false;
  ModuleRow& row = rows()[id];
  if (row.file.empty()) return true;
  KvRxDynamicLinker* linker = kvrxDynamicLinker();
  if (linker->isModuleLoaded(row.file.c_str())) return true;  // by KvMe before, or by the host
  char path[512];
  if (kvedFindFile(row.file.c_str(), path, sizeof path) != RTNORM) {
    // The module that asked for it names the missing file when its start-up fails.
    linker->noteLoadFailure(("module " + row.file + " not found").c_str());
    return false;
  }
  if (!linker->loadModule(path, false)) return false;
  row.loadedHere = true;
  return true;
}

bool KvMeModUtil::unloadModule(int id) {
  if (!validId(id)) return false;
  ModuleRow& row = rows()[id];
  if (!row.loadedHere) return true;
  row.loadedHere = false;
  KvRxDynamicLinker* linker = kvrxDynamicLinker();
  // The host may have unloaded it already (it unloads the newest modules first when it ends).
  if (linker->isModuleLoaded(row.file.c_str())) linker->unloadModule(row.file.c_str(), false);
  return true;
}

bool KvMeModUtil::isModuleLoaded(int id) {
  return validId(id) && rows()[id].loadedHere && kvrxDynamicLinker()->isModuleLoaded(rows()[id].file.c_str());
}

const char* KvMeModUtil::moduleFile(int id) {
  return validId(id) && !rows()[id].file.empty() ? rows()[id].file.c_str() : nullptr;
}

bool KvMeModUtil::setModule(int id, const char* file) {
  if (!validId(id)) return false;
  unloadModule(id);
  rows()[id] = ModuleRow{file ? file : "", false};
  return true;
}

namespace {

// The file name of the library an object lives in, lower case ("" when unknown), from the
// loader's index of the mapped objects, for each of the many classes a module declares.
std::string moduleOf(const void* object) {
  const std::string path = kvwinLibraryFileOf(object);
  size_t slash = path.find_last_of('/');
  return lower((slash == std::string::npos ? path : path.substr(slash + 1)).c_str());
}

std::string textOf(KvMeClassInitializer::NameFn f) {
  const char* s = f ? f() : nullptr;
  return s ? s : "";
}

}  // namespace

KvMeClassInit::KvMeClassInit(const char* name, KvRxClass* (*parent)(), KvRxPseudoConstructor ctor,
                             const char* dxfName, const char* appName, int dwgVersion, int maintVersion,
                             int proxyFlags)
    : m_name(name ? name : ""),
      m_dxfName(dxfName ? dxfName : ""),
      m_appName(appName ? appName : ""),
      m_parent(parent),
      m_ctor(ctor),
      m_dwgVersion(dwgVersion),
      m_maintVersion(maintVersion),
      m_proxyFlags(proxyFlags) {
  // The module is the library this object lives in.
  m_module = moduleOf(this);
  classes().inits.push_back(this);
}


// The classes declared by their four functions.
struct KvMeDeclaredClasses {
  static bool create(std::vector<KvMeClassInitializer*>& declared, int& created, const std::string& module);
  static void remove(std::vector<KvMeClassInitializer*>& declared, const std::string& module);
};

// Creates the module's declared classes, parents first; false when one is refused.
bool KvMeDeclaredClasses::create(std::vector<KvMeClassInitializer*>& declared, int& created,
                                 const std::string& module) {
  struct {
    std::vector<KvMeClassInitializer*>& declared;
    int& created;
  } s{declared, created};
  std::vector<KvMeClassInitializer*> todo;
  for (KvMeClassInitializer* c : s.declared)
    if (c->m_module == module && !c->m_desc) todo.push_back(c);
  bool ok = true;
  auto declaredHere = [&](const std::string& name) -> KvMeClassInitializer* {
    for (KvMeClassInitializer* c : s.declared)
      if (c->m_module == module && textOf(c->m_name) == name) return c;
    return nullptr;
  };
  bool progress = true;
  while (!todo.empty() && progress) {
    progress = false;
    for (auto it = todo.begin(); it != todo.end();) {
      KvMeClassInitializer* c = *it;
      const std::string name = textOf(c->m_name), parent = textOf(c->m_parent);
      KvMeClassInitializer* p = parent == KvMeClassInitializer::kParentClass ? nullptr : declaredHere(parent);
      if (p && !p->m_desc) {
        ++it;  // after its parent
        continue;
      }
      it = todo.erase(it);
      progress = true;
      if (name.empty() || kvrxClassByName(name.c_str())) {
        kvhostWrite(("\nClass mismatch: " + name + "\n").c_str());
        ok = false;
        continue;
      }
      KvRxClass* made = c->m_create ? c->m_create() : nullptr;
      if (!made) {
        kvhostWrite(("\nClass " + name + " cannot be registered\n").c_str());
        ok = false;
        continue;
      }
      c->m_desc = made;
      c->m_order = ++s.created;
    }
  }
  // What is left waits for a parent that was refused.
  for (KvMeClassInitializer* c : todo) {
    kvhostWrite(("\nClass " + textOf(c->m_name) + " cannot be registered without its parent class\n").c_str());
    ok = false;
  }
  return ok;
}

void KvMeDeclaredClasses::remove(std::vector<KvMeClassInitializer*>& declared, const std::string& module) {
  std::vector<KvMeClassInitializer*> made;
  for (KvMeClassInitializer* c : declared)
    if (c->m_module == module && c->m_desc) made.push_back(c);
  std::sort(made.begin(), made.end(), [](auto* a, auto* b) { return a->m_order > b->m_order; });
  for (KvMeClassInitializer* c : made) {
    if (c->m_destroy) c->m_destroy();
    c->m_desc = nullptr;
  }
}

KvMeClassInitializer::KvMeClassInitializer(CreateFn create, DeleteFn destroy, NameFn className, NameFn parentName)
    : m_create(create), m_destroy(destroy), m_name(className), m_parent(parentName), m_module(moduleOf(this)) {
  classes().declared.push_back(this);
}

KvMeClassInitializer::~KvMeClassInitializer() {
  auto& v = classes().declared;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

const char* KvMeClassInitializer::name() const {
  const char* n = m_name ? m_name() : nullptr;
  return n ? n : "";
}

KvMeClassInit::~KvMeClassInit() {
  auto& v = classes().inits;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

extern "C" bool initKvMeClasses(const char* moduleName) {
  if (!moduleName || !*moduleName) return false;
  ClassState& s = classes();
  if (!s.root) {
    s.root = kvrxNewClass("KvMeObject", KvRxObject::desc()->name(), nullptr);
    kvmeRegisterSysVarClasses();
  }
  const std::string module = lower(moduleName);
  s.clients.insert(module);
  bool ok = true;
  for (KvMeClassInit* c : s.inits) {
    if (c->m_module != module || c->m_registered) continue;
    KvRxClass* there = kvrxClassByName(c->m_name.c_str());
    if (there) {
      kvhostWrite(("\nClass mismatch: " + c->m_name + "\n").c_str());
      ok = false;
      continue;
    }
    KvRxClass* parent = c->m_parent ? c->m_parent() : nullptr;
    KvRxClass* made = parent ? kvrxNewClass(c->m_name.c_str(), parent->name(), c->m_ctor, c->m_dxfName.c_str(),
                                            c->m_appName.c_str(), c->m_dwgVersion, c->m_maintVersion,
                                            c->m_proxyFlags)
                             : nullptr;
    if (!made) {
      kvhostWrite(("\nClass " + c->m_name + " cannot be registered without its parent class\n").c_str());
      ok = false;
      continue;
    }
    c->m_desc = made;
    c->m_registered = true;
  }
  return KvMeDeclaredClasses::create(s.declared, s.created, module) && ok;
}

extern "C" void removeKvMeClasses(const char* moduleName) {
  if (!moduleName) return;
  ClassState& s = classes();
  const std::string module = lower(moduleName);
  KvMeDeclaredClasses::remove(s.declared, module);
  // Children before their parents: in the reverse order of registration.
  for (auto it = s.inits.rbegin(); it != s.inits.rend(); ++it) {
    KvMeClassInit* c = *it;
    if (c->m_module != module || !c->m_registered) continue;
    kvrxDeleteClass(c->m_desc);
    c->m_registered = false;
  }
  s.clients.erase(module);
  if (s.clients.empty() && s.root) {
    kvmeRemoveSysVarClasses();
    kvrxDeleteClass(s.root);
    s.root = nullptr;
  }
}

bool kvmeClassesInitialised(const char* moduleName) {
  return moduleName && classes().clients.count(lower(moduleName)) != 0;
}
