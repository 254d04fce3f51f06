// The check of a warm start of scripts/korv: whether anything in the source tree changed since
// the program was built from it.
//
//   korv_warm_check TOP STAMP [SKIP | @FILE ...]
//
// Exits 0 when no file or folder below TOP (TOP included) changed at or after the modification
// time of STAMP, 1 when one did or a folder cannot be read, 2 on bad arguments. A change is a new
// modification time or status change time: an edit, a file copied over with its old time kept
// (its status changes all the same), a file added, removed or renamed (its folder changes). The
// folders SKIP names (the build folders and the repository's own), and those FILE names a line
// each (those the build never reads), are not walked; symbolic links are taken as links, not
// followed.
//
// It is a program of its own, not the script's shell walking the tree: a warm start must cost
// little beside the program it starts, and a process that reads the folders itself does the
// walk in a fraction of what a shell or git spends on it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Where {
  dev_t dev;
  ino_t ino;
};

struct Walk {
  timespec since;
  std::vector<Where> skipped;

  bool changed(const struct stat& st) const {
    auto atOrAfter = [&](const timespec& t) {
      return t.tv_sec > since.tv_sec || (t.tv_sec == since.tv_sec && t.tv_nsec >= since.tv_nsec);
    };
    return atOrAfter(st.st_mtim) || atOrAfter(st.st_ctim);
  }
  bool skips(const struct stat& st) const {
    for (const Where& w : skipped)
      if (w.dev == st.st_dev && w.ino == st.st_ino) return true;
    return false;
  }
  // Whether something in the open folder (whose own status is st) changed; the folder is closed.
  // The folder is read with getdents64 straight into a buffer of its own (a level's buffer lives
  // while its sub-folders are walked): a warm start is mostly system calls, and a directory
  // stream would add its own per folder.
  bool changedIn(int folder, const struct stat& st) const {
    bool found = changed(st);
    std::vector<char> buffer(8192);
    while (!found) {
      const ssize_t got = ::getdents64(folder, buffer.data(), buffer.size());
      if (got <= 0) {
        found = got < 0;  // a folder that cannot be read counts as changed
        break;
      }
      for (ssize_t at = 0; at < got && !found;) {
        const auto* e = reinterpret_cast<const dirent64*>(buffer.data() + at);
        at += e->d_reclen;
        const char* name = e->d_name;
        if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
        struct stat entry;
        if (::fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
          found = true;  // gone while read: a change
          break;
        }
        if (!S_ISDIR(entry.st_mode)) {
          found = changed(entry);
          continue;
        }
        if (skips(entry)) continue;
        const int sub = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        found = sub < 0 || changedIn(sub, entry);
      }
    }
    ::close(folder);
    return found;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: korv_warm_check TOP STAMP [SKIP | @FILE ...]\n", stderr);
    return 2;
  }
  struct stat stamp;
  if (::stat(argv[2], &stamp) != 0) return 1;
  Walk walk{stamp.st_mtim, {}};
  auto skip = [&](const char* path) {
    struct stat st;
    if (::stat(path, &st) == 0) walk.skipped.push_back({st.st_dev, st.st_ino});
  };
  for (int i = 3; i < argc; ++i) {
    if (argv[i][0] != '@') {
      skip(argv[i]);
      continue;
    }
    // A file of folders to leave out, a line each; a file that cannot be read leaves out none.
    if (std::FILE* f = std::fopen(argv[i] + 1, "re")) {
      char line[4096];
      while (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\n")] = '\0';
        if (*line) skip(line);
      }
      std::fclose(f);
    }
  }
  const int top = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (top < 0 || ::fstat(top, &st) != 0) return 1;
  return walk.changedIn(top, st) ? 1 : 0;
}
