// Looking files up as the host does: as given, then beside the current drawing, in the working
// folder and in the modules' folder.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_modules.h"
#include "korvane/ed/sysvar_store.h"

namespace {

bool isFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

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
  for (const std::string& c : candidates) {
    if (!isFile(c)) continue;
    char full[PATH_MAX];
    std::string found = ::realpath(c.c_str(), full) ? std::string(full) : c;
    if (found.size() + 1 > static_cast<size_t>(resultLength)) return RTERROR;
    std::memcpy(result, found.c_str(), found.size() + 1);
    return RTNORM;
  }
  return RTERROR;
}
