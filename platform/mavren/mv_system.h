// MvSystem: the framework's process-wide services (the installed file system, the CAD system
// interface and the units service, the layer service, the system notices of the modules, the
// configuration, the error output, the shared tolerance, the drafting standards).
#pragma once

#include <vector>

#include "mavren/mv_string.h"
#include "mavren/mv_variant.h"

class MvCad;
class MvFileSystem;
class MvLayerService;
class MvStandardMgr;
class MvTol;
class MvUnits;

// A system notice as the framework received it (MvSystem::sysDispLog).
struct MvSysNotice {
  int notice;
  MvVar data;  // a copy of what came with it; empty for none
};

class MvSystem {
 public:
  // The installed file system (the standard one when none was installed).
  static MvFileSystem* fileSystem();
  // Installs a file system (null: the standard one). The previous one is not released.
  static void setFileSystem(MvFileSystem* fs);
  // Releases the installed file system for an application; when it deleted itself, the
  // standard one takes its place.
  static void releaseFileSystem(const char* application);

  // The current CAD system interface (null until a module installs one) and the units service
  // (a standard metric one until a module installs its own). Installing does not release the
  // previous object.
  static MvCad* cad();
  static void setCad(MvCad* cad);
  static MvUnits* units();
  static void setUnits(MvUnits* units);
  // The layer service (mv_layer_service.h): the standard one unless another was installed (null
  // puts the standard one back).
  static MvLayerService* layer();
  static void setLayer(MvLayerService* service);

  // Notices of the modules to the framework. Notice 1: a module leaves; data is a list with the
  // entry "Module" (the module's name as text), and what the module installed in the framework
  // for that name (its file system, CAD interface, units service) is released: an object that
  // deletes itself is uninstalled. Every other notice is passed on to the installed CAD interface
  // and units service (MvSysObj::onReactor). The notices that modules send:
  //   10 a system variable will change, 11 it changed, 12 its change failed (no data);
  //   60 document created, 61 to be activated, 62 to be deactivated, 63 to be destroyed (a list
  //      with the entry "KorvDoc", the host document as a pointer variant).
  // Answers 1 when the notice was handled (notice 1 with fitting data; another notice that an
  // installed object heard), else 0.
  static int sysDisp(int notice, MvVar* data);
  // Every notice received since the log was last cleared, oldest first (diagnostics and tests).
  static const std::vector<MvSysNotice>& sysDispLog();
  static void clearSysDispLog();

  // The configuration value at an "@" path as text: 0, or 1 when there is no such key.
  static int cfg(const char* path, MvString& value);
  // A message of the framework to the user (the command line).
  static void error(const char* text);

  // The tolerance every framework comparison uses unless given another; callers may adjust it.
  static MvTol& tolerance();

  // The drafting standards and the one in force (mv_standard_mgr.h).
  static MvStandardMgr& standardMgr();
};
