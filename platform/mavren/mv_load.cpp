#include "mavren/mv_load.h"

#include <dlfcn.h>
#include <strings.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "win/kvwin_modules.h"

namespace {

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string fileBase(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class MvModuleLoader : public Mv_Load_abstractMavrenModuleLoader {
 public:
  ~MvModuleLoader() override {
    for (auto& [key, m] : m_modules)
      if (m.owned) FreeLibrary(m.handle);
  }

  int registerModule(const char* key, void* handle) override {
    if (!key || !*key || !handle) return 0;
    release(upper(key));
    m_modules[upper(key)] = Module{handle, false, {}};
    return 1;
  }

  int withdrawModule(const char* key) override {
    if (!key) return 0;
    return release(upper(key)) ? 1 : 0;
  }

  int isModuleLoaded(const char* key) override { return key && m_modules.count(upper(key)) ? 1 : 0; }

  int loadModule(const char* path) override {
    if (!path || !*path) return 0;
    std::string p(path);
    for (char& c : p)
      if (c == '\\') c = '/';
    HMODULE h = LoadLibraryA(p.c_str());
    if (!h) return 0;
    std::string key = keyForFile(fileBase(p));
    release(key);
    m_modules[key] = Module{h, true, {}};
    return 1;
  }

  void* resolveFunction(const char* key, const char* name, void** cell) override {
    if (!key || !name || !cell) return nullptr;
    auto it = m_modules.find(upper(key));
    if (it == m_modules.end()) return nullptr;
    void* fn = GetProcAddress(it->second.handle, name);
    if (!fn) return nullptr;
    *cell = fn;
    if (void* owner = libraryBaseOf(cell)) {
      std::vector<Binding>& bound = it->second.bound;
      auto same = std::find_if(bound.begin(), bound.end(), [&](const Binding& b) { return b.cell == cell; });
      if (same == bound.end()) bound.push_back({cell, fn, owner});
      else *same = {cell, fn, owner};
    }
    return cell;
  }

  void* moduleHandle(const char* key) override {
    if (!key) return nullptr;
    auto it = m_modules.find(upper(key));
    return it == m_modules.end() ? nullptr : it->second.handle;
  }

  int addServiceTable(const char* const (*table)[2]) override {
    int n = 0;
    for (; table && table[n][0] && *table[n][0]; ++n) m_files[upper(fileBase(table[n][1] ? table[n][1] : ""))] = upper(table[n][0]);
    return n;
  }

 private:
  // A cell bound to a function of the module, in the static data of the module that asked.
  struct Binding {
    void** cell;
    void* function;
    void* ownerBase;  // where the asking module was mapped when it asked
  };
  struct Module {
    void* handle;
    bool owned;  // loaded here, so released here
    std::vector<Binding> bound;
  };

  // The cells still bound into a module that goes are unbound: an address kept past it would
  // call into a library that may be unmapped. A cell whose own module went first is left alone.
  static void unbind(const Module& m) {
    for (const Binding& b : m.bound)
      if (libraryBaseOf(b.cell) == b.ownerBase && *b.cell == b.function) *b.cell = nullptr;
  }
  // Where the library that holds an address is mapped (null: in none), from the loader's index
  // of the mapped objects (dladdr would also walk the library's symbols for the nearest one).
  static void* libraryBaseOf(const void* address) {
    dl_find_object found{};
    return ::_dl_find_object(const_cast<void*>(address), &found) == 0 ? found.dlfo_map_start : nullptr;
  }

  bool release(const std::string& key) {
    auto it = m_modules.find(key);
    if (it == m_modules.end()) return false;
    unbind(it->second);
    if (it->second.owned) FreeLibrary(it->second.handle);
    m_modules.erase(it);
    return true;
  }

  std::string keyForFile(const std::string& file) const {
    auto it = m_files.find(upper(file));
    if (it != m_files.end()) return it->second;
    std::string key = upper(file);
    size_t dot = key.rfind('.');
    if (dot != std::string::npos && dot > 0) key.resize(dot);
    return key;
  }

  std::map<std::string, Module> m_modules;
  std::map<std::string, std::string> m_files;  // upper-case file name -> key
};

}  // namespace

extern "C" Mv_Load_abstractMavrenModuleLoader* mv_load_GetMWLObject(void) {
  static MvModuleLoader loader;
  return &loader;
}
