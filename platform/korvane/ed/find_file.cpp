// Looking files up as the host does: as given, then beside the current drawing, in the working
// folder and in the modules' folder; font files also in the fonts folders of the support path
// and then in the host's own font folder. The search is the host services' file finder.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb_host_services.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_modules.h"
#include "korvane/ed/sysvar_store.h"
#include "korvane/rx/kvrx_host.h"
#include "win/kvwin_registry.h"

namespace {

bool isFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Font files: shape files and the fonts the host renders.
bool isFontFile(const std::string& name) {
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || name.find('/') != std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  return strcasecmp(ext.c_str(), "shx") == 0 || strcasecmp(ext.c_str(), "shp") == 0 ||
         strcasecmp(ext.c_str(), "ttf") == 0;
}

}  // namespace

std::string kvedFindIgnoringCase(const std::string& path) {
  if (path.empty()) return std::string();
  if (isFile(path)) return path;
  std::string folder = folderOf(path);
  std::string name = path.substr(folder.size());
  if (name.empty()) return std::string();
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::string();
  std::string found;
  while (dirent* e = ::readdir(dir)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0 && isFile(folder + e->d_name)) {
      found = folder + e->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

std::vector<std::string> kvedSupportPath() {
  std::vector<std::string> folders;
  uint32_t type = 0;
  std::string data;
  std::string key = "HKEY_CURRENT_USER\\" + kvwinProfileKey(kvProfileManagerPtr()->currentProfile()) + "\\General";
  if (kvwinRegGetValue(key, "SupportPath", type, data) && (type == REG_SZ || type == REG_EXPAND_SZ)) {
    size_t start = 0;
    while (start <= data.size()) {
      size_t end = data.find(';', start);
      if (end == std::string::npos) end = data.size();
      std::string folder = data.substr(start, end - start);
      while (!folder.empty() && (folder.back() == '/')) folder.pop_back();
      if (!folder.empty()) folders.push_back(folder);
      start = end + 1;
    }
  }
  if (folders.empty()) folders.push_back(kvrxDynamicLinker()->moduleFolder());
  return folders;
}

extern "C" int kvedFindFile(const char* fileName, char* result, int resultLength) {
  if (!fileName || !*fileName || !result || resultLength <= 0) return RTERROR;
  std::string name = fileName;
  std::vector<std::string> candidates{name};
  if (name[0] != '/') {
    KvApDocument* doc = kvDocManagerPtr()->curDocument();
    if (doc && doc->isTitled()) candidates.push_back(folderOf(doc->fileName()) + name);
    candidates.push_back(kvedWorkingFolder() + name);
    candidates.push_back(kvrxDynamicLinker()->moduleFolder() + "/" + name);
  }
  std::string found;
  for (const std::string& c : candidates)
    if (isFile(c)) {
      found = c;
      break;
    }
  // Windows names ignore letter case: without an exact match, a file that differs only in
  // case is the one meant.
  if (found.empty())
    for (const std::string& c : candidates)
      if (!(found = kvedFindIgnoringCase(c)).empty()) break;
  if (found.empty() && isFontFile(name)) {
    for (const std::string& folder : kvedSupportPath())
      if (!(found = kvedFindIgnoringCase(folder + "/fonts/" + name)).empty()) break;
    // Then the host's own fonts, shipped beside its library.
    if (found.empty()) found = kvedFindIgnoringCase(kvrxHostLibraryFolder() + "/fonts/" + name);
  }
  if (found.empty()) return RTERROR;
  char full[PATH_MAX];
  if (::realpath(found.c_str(), full)) found = full;
  if (found.size() + 1 > static_cast<size_t>(resultLength)) return RTERROR;
  std::memcpy(result, found.c_str(), found.size() + 1);
  return RTNORM;
}

namespace {

const bool kFinderInstalled = [] {
  if (s_pServices) s_pServices->setFileFinder(&kvedFindFile);
  return true;
}();

}  // namespace
