// MvSystem: the framework's process-wide services (the installed file system, the system
// notices of the modules, the shared tolerance, the drafting standards).
#pragma once

class MvFileSystem;
class MvStandardMgr;
class MvTol;
class MvVariant;
using MvVar = MvVariant;

class MvSystem {
 public:
  // The installed file system (the standard one when none was installed).
  static MvFileSystem* fileSystem();
  // Installs a file system (null: the standard one). The previous one is not released.
  static void setFileSystem(MvFileSystem* fs);
  // Releases the installed file system for an application; when it deleted itself, the
  // standard one takes its place.
  static void releaseFileSystem(const char* application);

  // Notices of the modules to the framework. Notice 1: a module leaves; data is a list with the
  // entry "Module" (the module's name as text), and what the module installed in the framework
  // for that name (its file system) is released. Answers 1 when the notice was handled, 0 for
  // other notices (which the framework needs for nothing here) or data that does not fit.
  static int sysDisp(int notice, MvVar* data);

  // The tolerance every framework comparison uses unless given another; callers may adjust it.
  static MvTol& tolerance();

  // The drafting standards and the one in force (mv_standard_mgr.h).
  static MvStandardMgr& standardMgr();
};
