#include "win/kvwin_modules.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

struct LibraryName {
  const char* windows;
  const char* shared;
};

// Windows names of the libraries this system loads, and the files that stand in for them.
constexpr LibraryName kLibraryNames[] = {
    {"mv_load.dll", "libmavren.so"}, {"mv_kern.dll", "libmavren.so"}, {"mv_com.dll", "libmavren.so"},
    {"mv_math.dll", "libmavren.so"}, {"mv_mfc.dll", "libmavren.so"},  {"mvlreg.dll", "libmavren.so"},
    {"kvme.kvx", "libkvme.so"},      {"zor.kvx", "libzor.so"},         {"korvm.kvx", "korvm.kvx"},
    {"mv_korv.kvx", "mv_korv.kvx"},  {"kvdb16.dll", "libkorvane.so"},  {"kvge16.dll", "libkorvane.so"},
};

const char* baseName(const char* name) {
  const char* b = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\') b = p + 1;
  return b;
}

}  // namespace

extern "C" {

const char* kvwinMapLibraryName(const char* name) {
  if (!name) return name;
  const char* base = baseName(name);
  for (const LibraryName& l : kLibraryNames)
    if (strcasecmp(base, l.windows) == 0) return l.shared;
  return name;
}

HMODULE GetModuleHandleA(const char* name) {
  if (!name) return dlopen(nullptr, RTLD_NOW | RTLD_NOLOAD);
  const char* mapped = kvwinMapLibraryName(name);
  void* h = dlopen(mapped, RTLD_NOW | RTLD_NOLOAD);
  if (!h && mapped == name && std::strchr(name, '\\')) {
    std::string path(name);
    for (char& c : path)
      if (c == '\\') c = '/';
    h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  }
  // A handle from RTLD_NOLOAD counts as a load; the Windows call does not, so give it back.
  if (h) dlclose(h);
  return h;
}

HMODULE LoadLibraryA(const char* name) {
  if (!name || !*name) return nullptr;
  const char* mapped = kvwinMapLibraryName(name);
  std::string path(mapped);
  if (mapped == name)
    for (char& c : path)
      if (c == '\\') c = '/';
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

int FreeLibrary(HMODULE module) { return module && dlclose(module) == 0 ? 1 : 0; }

uint32_t GetModuleFileNameA(HMODULE module, char* buf, uint32_t size) {
  if (!buf || size == 0) return 0;
  std::string path;
  if (module) {
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) return 0;
    if (map->l_name) path = map->l_name;
  }
  if (path.empty()) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return 0;
    path.assign(exe, static_cast<size_t>(n));
  }
  if (path.size() >= size) {
    std::memcpy(buf, path.data(), size - 1);
    buf[size - 1] = '\0';
    return size;
  }
  std::memcpy(buf, path.c_str(), path.size() + 1);
  return static_cast<uint32_t>(path.size());
}

}  // extern "C"
