// The framework's file system: an exchangeable object through which framework code copies,
// erases and finds files and makes temporary names. MvStdFileSystem works on local files; a
// module may install its own (derived) file system with MvSystem::setFileSystem (mv_system.h).
// Status convention of the operations: 0 success, 1 failure.
#pragma once

#include "mavren/mv_string.h"
#include "mavren/mv_sys_obj.h"
#include "mavren/mv_system.h"
#include "mavren/mv_variant.h"

// A file name with its parts (folder, base name, extension with its '.').
class MvFileName {
 public:
  MvFileName() = default;
  explicit MvFileName(const char* full) : m_full(full) {}
  const MvString& fullName() const { return m_full; }
  void setFullName(const char* full) { m_full = full; }
  // The extension with its '.', or empty.
  MvString extension() const;
  // The base name: without the folder and the extension.
  MvString fileName() const;
  // Replaces the extension (given with or without its '.'; empty removes it).
  void setExtension(const char* ext);

 private:
  MvString m_full;
};

class MvFileSystem : public MvSysObj {
 public:
  // Asked by the framework when the application leaves: 0 when the object deleted itself.
  virtual int release(const char* application) = 0;
  virtual int copy(const char* source, const char* target, int flag) = 0;
  // Erases a file (type 1: a file; other types are the same here).
  virtual int erase(const char* name, int type) = 0;
  virtual int getTempPath(MvString& path) = 0;
  // A unique new name in directory (empty: the temporary folder); the name's extension is kept.
  // The file is made, empty, under that name, so that the name stays the caller's.
  virtual int getTempFileName(MvFileName& name, const char* directory) = 0;
  virtual int getLocalFile(const char* remote, MvString& local, int flag) = 0;
  virtual int putRemoteFile(const char* remote, const char* local) = 0;
  // True when the file was found (out set).
  virtual bool findFile(const char* name, MvString& found) = 0;
  // Whether a name is a URL ("scheme://...").
  virtual bool isUrl(const char* name) = 0;
};

class MvStdFileSystem : public MvFileSystem {
 public:
  int release(const char* application) override;  // never deletes: answers 1
  int copy(const char* source, const char* target, int flag) override;
  int erase(const char* name, int type) override;
  int getTempPath(MvString& path) override;
  int getTempFileName(MvFileName& name, const char* directory) override;
  int getLocalFile(const char* remote, MvString& local, int flag) override;  // local names only
  int putRemoteFile(const char* remote, const char* local) override;         // fails: no remote
  bool findFile(const char* name, MvString& found) override;                 // as given
  bool isUrl(const char* name) override;
};
