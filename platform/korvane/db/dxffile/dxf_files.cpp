// Drawing files read whole and replaced atomically (see dxf_groups.h).
#include "korvane/db/dxffile/dxf_groups.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "win/kvwin_marked_files.h"

bool kvDxfReadFile(const std::string& path, std::string& data, std::string& error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  data.clear();
  struct stat st;
  if (::fstat(::fileno(f), &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) {
    error = "cannot read \"" + path + "\"";
    return false;
  }
  return true;
}

namespace {

std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path names: a symbolic link is followed to the file it names (also one that is not
// there yet), a relative link from the link's folder. False with errno's reason for a chain of
// links that does not end.
bool followLinks(const std::string& path, std::string& out, int& err) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = p;
      return true;
    }
    std::string link(4096, '\0');
    for (;;) {
      ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
      if (n < 0) {
        err = errno;
        return false;
      }
      if (static_cast<size_t>(n) < link.size()) {
        link.resize(static_cast<size_t>(n));
        break;
      }
      link.resize(link.size() * 2);
    }
    if (link.empty()) {
      err = ENOENT;
      return false;
    }
    if (link[0] != '/' && p.find('/') != std::string::npos) link = folderOf(p) + "/" + link;
    p = link;
  }
  err = ELOOP;
  return false;
}

// The file to replace for a path, and what it is now (old false: it is not there). False with
// the reason when it may not be replaced.
bool targetOf(const std::string& path, std::string& target, struct stat& old, bool& hadOld, std::string& error) {
  int err = 0;
  if (path.empty()) {
    error = "no file name";
    return false;
  }
  if (!followLinks(path, target, err)) {
    error = "cannot write \"" + path + "\": " + std::strerror(err);
    return false;
  }
  hadOld = ::stat(target.c_str(), &old) == 0;
  if (!hadOld) return true;
  if (S_ISDIR(old.st_mode)) {
    error = "cannot write \"" + path + "\": it is a folder";
    return false;
  }
  if (!S_ISREG(old.st_mode)) {
    error = "cannot write \"" + path + "\": it is not a regular file";
    return false;
  }
  if (::access(target.c_str(), W_OK) != 0) {
    error = "cannot write \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  return true;
}

// The name of the temporary files of target's saves without their writer's mark and the six
// characters that make each one unique: hidden, and named after the file, so that a later save
// knows what an earlier one of the same file left behind when it was killed. A name too long to
// take the additions is cut and marked with a hash of the whole.
std::string temporaryStem(const std::string& target) {
  const size_t slash = target.find_last_of('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  constexpr size_t kNameMax = 255, kAdded = 1 + 6 + 11 + 6;  // ".", ".korv-", "<pid>-", "XXXXXX"
  if (base.size() + kAdded > kNameMax) {
    uint64_t hash = 1469598103934665603ULL;  // FNV-1a
    for (unsigned char c : base) hash = (hash ^ c) * 1099511628211ULL;
    char tail[18];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
    base = base.substr(0, kNameMax - kAdded - 17) + tail;
  }
  return folderOf(target) + "/." + base + ".korv-";
}

// A new temporary file in the folder of target: its descriptor, or -1 with errno. It carries
// its writer's mark, so that another save sees it is not left over, also between its close and
// its rename.
int makeTemporary(const std::string& target, std::string& name) {
  return kvwinMakeMarkedFile(temporaryStem(target), "", &name);
}

// Removes what earlier saves of target left behind when they were killed: the temporary files
// of its name that belong to this user and whose writer is gone. Those of other users, those of
// other files and those of saves still running stay; anything that cannot be checked stays.
void removeLeftovers(const std::string& target) { kvwinRemoveLeftovers(temporaryStem(target)); }

}  // namespace

KvDxfAtomicFile::~KvDxfAtomicFile() {
  if (m_fd >= 0) ::close(m_fd);
  if (!m_temp.empty()) std::remove(m_temp.c_str());
}

bool KvDxfAtomicFile::check(const std::string& path, std::string& error) {
  std::string target, temp;
  struct stat old {};
  bool hadOld = false;
  if (!targetOf(path, target, old, hadOld, error)) return false;
  int fd = makeTemporary(target, temp);
  if (fd < 0) {
    error = "cannot create a file beside \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  ::unlink(temp.c_str());
  return true;
}

bool KvDxfAtomicFile::open(const std::string& path, std::string& error) {
  m_path = path;
  struct stat old {};
  if (!targetOf(path, m_target, old, m_hadOld, error)) return false;
  if (m_hadOld) {
    m_oldMode = old.st_mode & 07777;
    m_oldUid = static_cast<long>(old.st_uid);
    m_oldGid = static_cast<long>(old.st_gid);
  }
  removeLeftovers(m_target);
  std::string temp;
  m_fd = makeTemporary(m_target, temp);
  if (m_fd < 0) {
    error = "cannot create a file beside \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  m_temp = temp;
  return true;
}

bool KvDxfAtomicFile::write(std::string_view data) {
  if (m_fd < 0 || m_errno) return false;
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t w = ::write(m_fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      m_errno = w < 0 ? errno : EIO;
      return false;
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  return true;
}

bool KvDxfAtomicFile::commit(std::string& error) {
  if (m_fd < 0) return false;
  bool ok = m_errno == 0;
  if (ok && ::fsync(m_fd) != 0) {
    ok = false;
    m_errno = errno;
  }
  if (ok) {
    if (m_hadOld) {
      // The file keeps its owner and group where the process may give them (the group alone
      // when it may not give the owner), then its permissions.
      if (::fchown(m_fd, static_cast<uid_t>(m_oldUid), static_cast<gid_t>(m_oldGid)) != 0)
        (void)!::fchown(m_fd, static_cast<uid_t>(-1), static_cast<gid_t>(m_oldGid));
      ::fchmod(m_fd, static_cast<mode_t>(m_oldMode));
    } else {
      // mkstemp makes the file private; a new drawing gets the usual permissions.
      mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(m_fd, 0666 & ~mask);
    }
  }
  if (::close(m_fd) != 0 && ok) {
    ok = false;
    m_errno = errno;
  }
  m_fd = -1;
  if (ok && std::rename(m_temp.c_str(), m_target.c_str()) != 0) {
    ok = false;
    m_errno = errno;
  }
  if (!ok) {
    error = "cannot write \"" + m_path + "\": " + std::strerror(m_errno);
    return false;
  }
  m_temp.clear();  // renamed: nothing to remove
  return true;
}

bool kvDxfWriteFileAtomic(const std::string& path, std::string_view data, std::string& error) {
  KvDxfAtomicFile file;
  if (!file.open(path, error)) return false;
  file.write(data);
  return file.commit(error);
}
