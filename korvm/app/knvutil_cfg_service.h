// The sibling utility module's configuration service, as the late-bound call mvlCfgSvc of
// "KNVUTIL15" hands it out (null while that module or its service is not there).
#pragma once

class KvDbDatabase;
class MvlCfgObject;

class KnvUtilCfgService {
 public:
  // The drawing it names as the source of settings to import; null when none.
  virtual KvDbDatabase* sourceDatabase() = 0;
  // The configuration tree of the application that the current drawing brought along (mode 1),
  // or null when it has none; the service keeps it.
  virtual MvlCfgObject* dwgConfigTree(const char* application, int mode) = 0;

 protected:
  ~KnvUtilCfgService() = default;
};
