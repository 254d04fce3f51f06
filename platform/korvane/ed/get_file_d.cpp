// kvedGetFileD: the host's file selection asked for by a module, answered as every host dialog
// is (the file-selection callbacks, then the host's own dialog and its answer queue).
#include <cstdlib>
#include <string>

#include "korvane/db/kvdb_host_services.h"
#include "korvane/ed/kved_modules.h"

extern "C" int kvedGetFileD(const char* title, const char* defaultName, const char* extensions, int flags,
                            resbuf* result) {
  if (!result) return RTERROR;
  result->restype = RTNONE;
  if (!s_pServices) return RTERROR;
  // Flag 1 asks for a file to write.
  std::string folder, name = defaultName ? defaultName : "";
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) {
    folder = name.substr(0, slash + 1);
    name.erase(0, slash + 1);
  }
  char* chosen = nullptr;
  int typeIndex = 0;
  int status = s_pServices->selectFile(&chosen, nullptr, title ? title : "", (flags & 1) ? kKvFileSelectSave : 0,
                                       folder.empty() ? nullptr : folder.c_str(), name.c_str(), nullptr,
                                       extensions ? extensions : "", &typeIndex, nullptr, nullptr, nullptr);
  if (status == RTCAN) return RTCAN;
  if (status != 0 || !chosen) {
    std::free(chosen);
    return RTERROR;
  }
  result->restype = RTSTR;
  result->resval.str = chosen;
  return RTNORM;
}

extern "C" int kvedGetFileNavDialog(const char* title, const char* defaultName, const char* extensions,
                                    const char* /*dialogName*/, int flags, resbuf** result) {
  if (!result) return RTERROR;
  *result = nullptr;
  resbuf chosen{};
  const int status = kvedGetFileD(title, defaultName, extensions, flags, &chosen);
  if (status != RTNORM) return status;
  resbuf* list = kvutNewRb(RTSTR);
  if (!list) {
    std::free(chosen.resval.str);
    return RTERROR;
  }
  list->resval.str = chosen.resval.str;
  *result = list;
  return RTNORM;
}
