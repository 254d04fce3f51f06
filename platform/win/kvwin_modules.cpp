/*
 * Presents shared libraries and text string tables behind one kind of module handle. A handle is
 * either what dlopen answered or the address of a ResourceLibrary in the shared list, and the
 * calls that take a handle ask liveResource to tell the two apart. LoadLibraryA maps the name
 * through the renamed table, then the fixed one, and looks at the file's first line to choose
 * between parsing it as strings and giving it to dlopen.
 */
#include "win/kvwin_modules.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// An entry that maps a name to itself still has an effect: a folder in front is dropped and the
// case is made that of the table, so "x\KORVM.KVX" becomes "korvm.kvx".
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

// Compared with the whole first line, so "KORV-RESOURCES 10" is no match.
const char kResourceSignature[] = "KORV-RESOURCES 1";

// A loaded resource library: its strings by id and how often it was loaded.
struct ResourceLibrary {
  std::string path;
  std::map<uint32_t, std::string> strings;
  // Starts at 1 for the load that creates the object; FreeLibrary deletes it when the count
  // reaches 0.
  int loads = 1;
};

struct ModuleState {
  std::map<std::string, std::string> renamed;  // lower-case Windows name -> file
  std::vector<ResourceLibrary*> resources;     // live resource libraries
};

ModuleState& modules() {
  static ModuleState* s = new ModuleState;  // never destroyed: used from other libraries' exit
  return *s;
}

// Answers a pointer into the argument, just after its last slash or backslash, so it lives no
// longer than the argument does.
const char* baseName(const char* name) {
  const char* b = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\') b = p + 1;
  return b;
}

std::string lower(const char* s) {
  std::string out(s ? s : "");
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string slashes(const char* name) {
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Compares addresses and never reads through module, so null or a handle from dlopen may be passed
// and answers null.
ResourceLibrary* liveResource(HMODULE module) {
  for (ResourceLibrary* r : modules().resources)
    if (r == module) return r;
  return nullptr;
}

// Takes a backslash and the character after it as one pair, so two backslashes and an n give a
// backslash and an n, not a line feed. Before a character other than n or t the backslash is
// dropped; a single one at the end of the text stays.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      out += n == 'n' ? '\n' : n == 't' ? '\t' : n;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Whether the file starts with the resource signature line.
bool isResourceFile(const std::string& path) {
  struct stat st;
  // Anything but a regular file is turned away before it is opened, since opening a pipe could
  // block.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  std::string first;
  if (!std::getline(in, first)) return false;
  if (!first.empty() && first.back() == '\r') first.pop_back();
  return first == kResourceSignature;
}

// Reads a resource file; false when a line breaks the format (the library is then not loaded).
bool readResources(const std::string& path, std::map<uint32_t, std::string>& out) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  // Skips the signature line, which isResourceFile has already matched.
  if (!std::getline(in, line)) return false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    // At most five digits may stand before the tab, so id reaches 99999 at most and cannot
    // overflow before the range check.
    if (tab == 0 || tab == std::string::npos || tab > 5) return false;
    uint32_t id = 0;
    for (size_t i = 0; i < tab; ++i) {
      if (line[i] < '0' || line[i] > '9') return false;
      id = id * 10 + static_cast<uint32_t>(line[i] - '0');
    }
    // emplace answers false for an id that is already there, which makes a duplicate break the
    // file; 65535 passes and 65536 does not.
    if (id > 0xFFFF || !out.emplace(id, unescape(line.substr(tab + 1))).second) return false;
  }
  return !in.bad();
}

HMODULE loadResourceLibrary(const std::string& file) {
  char full[PATH_MAX];
  // Links and relative spellings are resolved first, so two ways to write one file share one
  // handle and one count. While it is loaded the file is not read again.
  std::string path = ::realpath(file.c_str(), full) ? std::string(full) : file;
  for (ResourceLibrary* r : modules().resources)
    if (r->path == path) {
      ++r->loads;
      return r;
    }
  auto* lib = new ResourceLibrary;
  lib->path = path;
  if (!readResources(path, lib->strings)) {
    delete lib;
    return nullptr;
  }
  modules().resources.push_back(lib);
  return lib;
}

}  // namespace

void kvwinSetLibraryName(const char* windowsName, const char* file) {
  if (!windowsName) return;
  std::string key = lower(baseName(windowsName));
  if (file) modules().renamed[key] = file;
  else modules().renamed.erase(key);
}

extern "C" {

const char* kvwinMapLibraryName(const char* name) {
  if (!name) return name;
  const char* base = baseName(name);
  auto& renamed = modules().renamed;
  auto it = renamed.find(lower(base));
  // The map's entries stay in place when others are added or erased, so this pointer lasts until
  // the entry of this very name changes.
  if (it != renamed.end()) return it->second.c_str();
  for (const LibraryName& l : kLibraryNames)
    if (strcasecmp(base, l.windows) == 0) return l.shared;
  return name;
}

HMODULE GetModuleHandleA(const char* name) {
  if (!name) return dlopen(nullptr, RTLD_NOW | RTLD_NOLOAD);
  // Resource libraries are compared by file name without the folder; of two with the same name the
  // one loaded first is answered.
  for (ResourceLibrary* r : modules().resources)
    if (strcasecmp(baseName(r->path.c_str()), baseName(name)) == 0) return r;
  const char* mapped = kvwinMapLibraryName(name);
  void* h = dlopen(mapped, RTLD_NOW | RTLD_NOLOAD);
  // An equal pointer means that no mapping applied, so the caller's own path is tried again with
  // its backslashes turned.
  if (!h && mapped == name && std::strchr(name, '\\')) h = dlopen(slashes(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
  // A handle from RTLD_NOLOAD counts as a load; the Windows call does not, so give it back.
  if (h) dlclose(h);
  return h;
}

HMODULE LoadLibraryA(const char* name) {
  if (!name || !*name) return nullptr;
  const char* mapped = kvwinMapLibraryName(name);
  // Only an unmapped name is a caller's path that needs its backslashes turned. A plain name is
  // looked for as a resource file in the current folder, while dlopen searches the loader's
  // library path.
  std::string path = mapped == name ? slashes(name) : std::string(mapped);
  if (isResourceFile(path)) return loadResourceLibrary(path);
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  // A resource handle is no handle of the loader and must not reach dlsym.
  if (!module || !name || liveResource(module)) return nullptr;
  return dlsym(module, name);
}

int FreeLibrary(HMODULE module) {
  if (!module) return 0;
  if (ResourceLibrary* r = liveResource(module)) {
    if (--r->loads == 0) {
      auto& res = modules().resources;
      // Taken off the list before it is deleted, because the other functions read through the
      // pointers in the list.
      res.erase(std::remove(res.begin(), res.end(), r), res.end());
      delete r;
    }
    return 1;
  }
  return dlclose(module) == 0 ? 1 : 0;
}

uint32_t GetModuleFileNameA(HMODULE module, char* buf, uint32_t size) {
  if (!buf || size == 0) return 0;
  std::string path;
  if (ResourceLibrary* r = liveResource(module)) {
    path = r->path;
  } else if (module) {
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) return 0;
    if (map->l_name) path = map->l_name;
  }
  // Reached with a null module, and also with the program's own handle, whose name in the loader's
  // list is empty.
  if (path.empty()) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return 0;
    path.assign(exe, static_cast<size_t>(n));
  }
  // A path of 10 characters with size 10 is cut to 9 and answers 10; with size 11 it fits and also
  // answers 10. The answer equals size only when the path was cut.
  if (path.size() >= size) {
    std::memcpy(buf, path.data(), size - 1);
    buf[size - 1] = '\0';
    return size;
  }
  std::memcpy(buf, path.c_str(), path.size() + 1);
  return static_cast<uint32_t>(path.size());
}

int LoadStringA(HMODULE module, uint32_t id, char* buf, int size) {
  if (!buf || size <= 0) return 0;
  buf[0] = '\0';
  ResourceLibrary* r = liveResource(module);
  if (!r) return 0;
  auto it = r->strings.find(id);
  if (it == r->strings.end()) return 0;
  // One byte is kept for the terminator: with size 5, "Hello" is copied as "Hell" and 4 is
  // answered.
  size_t n = std::min(it->second.size(), static_cast<size_t>(size - 1));
  std::memcpy(buf, it->second.data(), n);
  buf[n] = '\0';
  return static_cast<int>(n);
}

}  // extern "C"

std::string kvwinLibraryFileOf(const void* address, const void** base) {
  if (base) *base = nullptr;
  dl_find_object found{};
  if (!address || _dl_find_object(const_cast<void*>(address), &found) != 0) return "";
  if (base) *base = found.dlfo_map_start;
  if (found.dlfo_link_map && found.dlfo_link_map->l_name && *found.dlfo_link_map->l_name)
    return found.dlfo_link_map->l_name;
  // The program itself has no name in the loader's list: dladdr names it.
  Dl_info info{};
  return dladdr(address, &info) && info.dli_fname ? info.dli_fname : "";
}
