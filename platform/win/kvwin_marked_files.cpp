// Temporary files and folders marked by their writer, and the removal of what killed runs left.
#include "win/kvwin_marked_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kUnique = 6;  // the characters that mkstemp makes unique

std::string markedName(const std::string& prefix, const std::string& suffix) {
  return prefix + std::to_string(::getpid()) + "-XXXXXX" + suffix;
}

// The lock is the writer's while it keeps the descriptor. A sweep of another run may hold it
// for a moment while it looks at the new name: that is waited for. Where the file system has no
// locks the name's process id is the mark alone; a sweep, which cannot take the lock there
// either, removes nothing.
void holdLock(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

bool isNameCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The writer's process id that a marked name carries, 0 for a name of any other form.
pid_t writerOf(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() < prefix.size() + suffix.size() + 2 + kUnique || !name.starts_with(prefix) ||
      !name.ends_with(suffix))
    return 0;
  const std::string_view mark = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const std::string_view digits = mark.substr(0, mark.size() - kUnique - 1);
  if (mark[digits.size()] != '-' || digits.size() > 10 || digits[0] == '0') return 0;
  int64_t pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  for (char c : mark.substr(digits.size() + 1))
    if (!isNameCharacter(c)) return 0;
  return pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
}

// This process, or another that runs (also one of another user: it answers that it may not be
// signalled).
bool runs(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM; }

// Removes the names in a folder that are no folders (links are removed, never followed).
void emptyFolder(int folder) {
  const int listed = ::dup(folder);
  if (listed < 0) return;
  DIR* dir = ::fdopendir(listed);
  if (!dir) {
    ::close(listed);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
      ::unlinkat(folder, name.c_str(), 0);
  }
}

// Removes path when it is the user's plain file of one name or the user's folder and nobody
// holds its lock; the name must still be what was checked.
void removeUnheld(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat held {}, named {};
  const bool left = ::fstat(fd, &held) == 0 && held.st_uid == ::geteuid() &&
                    ((S_ISREG(held.st_mode) && held.st_nlink == 1) || S_ISDIR(held.st_mode)) &&
                    ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                    named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  if (left && S_ISDIR(held.st_mode)) {
    emptyFolder(fd);
    ::rmdir(path.c_str());
  } else if (left) {
    ::unlink(path.c_str());
  }
  ::close(fd);
}

}  // namespace

int kvwinMakeMarkedFile(const std::string& prefix, const std::string& suffix, std::string* path) {
  std::string name = markedName(prefix, suffix);
  const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return -1;
  holdLock(fd);
  *path = std::move(name);
  return fd;
}

int kvwinMakeMarkedFolder(const std::string& prefix, std::string* path) {
  std::string name = markedName(prefix, "");
  if (!::mkdtemp(name.data())) return -1;
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int why = errno;
    ::rmdir(name.c_str());
    errno = why;
    return -1;
  }
  holdLock(fd);
  *path = std::move(name);
  return fd;
}

void kvwinRemoveLeftovers(const std::string& prefix, const std::string& suffix) {
  const size_t slash = prefix.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : prefix.substr(0, slash);
  const std::string start = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> left;
  while (const dirent* e = ::readdir(dir)) {
    const pid_t writer = writerOf(e->d_name, start, suffix);
    if (writer > 0 && !runs(writer)) left.emplace_back(e->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : left) removeUnheld((folder == "/" ? "" : folder) + "/" + name);
}

int kvwinMakeReplacement(const std::string& folder, std::string* path) {
  const std::string prefix = folder + "/.korvtmp";
  kvwinRemoveLeftovers(prefix);
  return kvwinMakeMarkedFile(prefix, "", path);
}
