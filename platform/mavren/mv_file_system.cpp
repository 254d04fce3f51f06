/*
 * Splits and rebuilds file names, carries out file operations on local paths, and keeps the
 * process-wide file system and tolerance. Callers reach the operations through
 * MvSystem::fileSystem(), which falls back to a static standard object when nothing is installed.
 */
#include "mavren/mv_file_system.h"
#include "mavren/mv_vector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "mavren/mvl_os.h"
#include "win/kvwin_system.h"

namespace {
MvStdFileSystem g_standard;
MvFileSystem* g_installed = nullptr;
}  // namespace

MvString MvFileName::extension() const {
  const std::string& s = m_full.str();
  size_t slash = s.find_last_of("/\\");
  size_t dot = s.rfind('.');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  // A dot inside a folder name or at the start of the base name is no extension: "/a.b/c" and
  // ".cfg" both give an empty one.
  if (dot == std::string::npos || dot <= start) return MvString();
  return MvString(s.substr(dot));
}

MvString MvFileName::fileName() const {
  const std::string& s = m_full.str();
  const size_t slash = s.find_last_of("/\\");
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  // For "/tmp/a.b.txt" this keeps 12 - 5 - 4 = 3 characters, "a.b".
  return MvString(s.substr(start, s.size() - start - extension().length()));
}

void MvFileName::setExtension(const char* ext) {
  std::string s = m_full.str();
  size_t cut = s.size() - extension().length();
  s.resize(cut);
  if (ext && *ext) s.append(ext[0] == '.' ? "" : ".").append(ext);
  m_full = MvString(s);
}

int MvStdFileSystem::release(const char*) { return 1; }

int MvStdFileSystem::copy(const char* source, const char* target, int) { return mvl_oscpy(source, target) ? 0 : 1; }

int MvStdFileSystem::erase(const char* name, int) { return mvl_osdel(name) ? 0 : 1; }

int MvStdFileSystem::getTempPath(MvString& path) {
  char buf[4096];
  uint32_t n = GetTempPathA(sizeof buf, buf);
  // A count that reaches the buffer size means the path did not fit.
  if (n == 0 || n >= sizeof buf) return 1;
  path = buf;
  return 0;
}

int MvStdFileSystem::getTempFileName(MvFileName& name, const char* directory) {
  MvString dir(directory ? directory : "");
  if (dir.isEmpty() && getTempPath(dir) != 0) return 1;
  const MvString ext = name.extension();
  // The final name (with the caller's extension) is made exclusively, so that no other process
  // can take it between the choice and its use; the empty file stays for the caller.
  static uint32_t s_next = static_cast<uint32_t>(getpid()) * 2654435761u;
  // These passes cover the whole 16-bit range of numbers once before giving up.
  for (uint32_t i = 0; i < 0x10000u; ++i) {
    uint32_t n = s_next++ & 0xFFFFu;
    // With 0, GetTempFileNameA would choose a number and create a file itself.
    if (n == 0) continue;
    char buf[4096];
    if (GetTempFileNameA(dir.c_str(), "KV$", n, buf) == 0) return 1;  // the name only
    MvFileName candidate(buf);
    // If the caller's name has no extension, this removes the generated one.
    candidate.setExtension(ext.c_str());
    int fd = open(candidate.fullName().c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd >= 0) {
      close(fd);
      name = candidate;
      return 0;
    }
    // Only a taken name is worth another number; an error such as a missing folder would recur
    // each time.
    if (errno != EEXIST) return 1;
  }
  return 1;
}

int MvStdFileSystem::getLocalFile(const char* remote, MvString& local, int) {
  if (!remote || isUrl(remote) || access(remote, R_OK) != 0) return 1;
  local = remote;
  return 0;
}

int MvStdFileSystem::putRemoteFile(const char*, const char*) { return 1; }

bool MvStdFileSystem::findFile(const char* name, MvString& found) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file is found, while a folder is not.
  if (!name || stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  found = name;
  return true;
}

bool MvStdFileSystem::isUrl(const char* name) {
  return name && std::string(name).find("://") != std::string::npos;
}

MvFileSystem* MvSystem::fileSystem() { return g_installed ? g_installed : &g_standard; }

void MvSystem::setFileSystem(MvFileSystem* fs) { g_installed = fs; }

void MvSystem::releaseFileSystem(const char* application) {
  // An answer of 0 means the object has deleted itself, so the pointer must be dropped; otherwise
  // it stays installed.
  if (g_installed && g_installed->release(application) == 0) g_installed = nullptr;
}

MvTol& MvSystem::tolerance() {
  // Built on first use and returned by reference, so a change made through it affects later checks
  // such as MvDbLoop::isClosed.
  static MvTol shared;
  return shared;
}
