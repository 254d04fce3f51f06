// Files opened for reading with their times, and the command line of the process.
#include "win/kvwin_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "win/kvwin_handle.h"

namespace {

// Owns one open descriptor and closes it when destroyed. CreateFileA wraps the descriptor it
// opened in such an object and registers it for a handle, and GetFileTime gets the object back
// from that handle to query the descriptor. The command-line functions work apart from this, on
// one shared text guarded by a mutex.
class FileObject : public KvWinHandleObject {
 public:
  explicit FileObject(int fd) : m_fd(fd) {}
  ~FileObject() override { ::close(m_fd); }
  int fd() const { return m_fd; }

 private:
  int m_fd;
};

FILETIME fileTime(const timespec& ts) {
  // The seconds are widened to 64 bits before multiplying: 2 s and 5 ns give 2000000005.
  return kvwinFileTimeFromUnixNs(static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
}

struct CommandLine {
  std::mutex mutex;
  bool set = false;
  std::string text;
};

CommandLine& commandLine() {
  // Never freed, so the text stays usable while static objects are destroyed at exit.
  static CommandLine* c = new CommandLine;
  return *c;
}

// The process's own command line, from the arguments the system kept for it.
std::string ownCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string line, arg;
  // Ends one argument: the bytes "prog", NUL, "a b", NUL become prog "a b".
  auto flush = [&] {
    if (!line.empty()) line += ' ';
    line += arg.find_first_of(" \t") != std::string::npos ? "\"" + arg + "\"" : arg;
    arg.clear();
  };
  for (char c : raw) {
    if (c == '\0') flush();
    else arg += c;
  }
  if (!arg.empty()) flush();
  return line;
}

}  // namespace

extern "C" {

HANDLE CreateFileA(const char* path, uint32_t access, uint32_t shareMode, void* security, uint32_t disposition,
                   uint32_t flags, HANDLE templateFile) {
  (void)shareMode;
  (void)security;
  (void)flags;
  (void)templateFile;
  if (!path || access != GENERIC_READ || disposition != OPEN_EXISTING) return INVALID_HANDLE_VALUE;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  struct stat st {};
  // Opening a folder read-only succeeds on Linux, so folders are turned away here.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return INVALID_HANDLE_VALUE;
  }
  auto object = std::unique_ptr<FileObject>(new (std::nothrow) FileObject(fd));
  // Without an object nothing owns the descriptor yet, so it is closed by hand; after this the
  // object's destructor does it.
  if (!object) {
    ::close(fd);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = kvwinHandleAdd(std::move(object));
  return h ? h : INVALID_HANDLE_VALUE;
}

uint32_t GetFileAttributesA(const char* path) {
  struct stat st {};
  if (!path || ::stat(path, &st) != 0) return INVALID_FILE_ATTRIBUTES;
  uint32_t attributes = S_ISDIR(st.st_mode) ? uint32_t{FILE_ATTRIBUTE_DIRECTORY} : 0u;
  if (::access(path, W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // NORMAL stands only alone: a writable file has 0 here and answers 0x80, a writable folder keeps
  // 0x10.
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

int GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
  FileObject* f = kvwinHandleGetAs<FileObject>(file);
  struct stat st {};
  if (!f || ::fstat(f->fd(), &st) != 0) return 0;
  if (creation) *creation = fileTime(st.st_ctim);
  if (lastAccess) *lastAccess = fileTime(st.st_atim);
  if (lastWrite) *lastWrite = fileTime(st.st_mtim);
  return 1;
}

const char* GetCommandLineA(void) {
  CommandLine& c = commandLine();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!c.set) {
    c.text = ownCommandLine();
    c.set = true;
  }
  return c.text.c_str();
}

}  // extern "C"

void kvwinSetCommandLine(const char* text) {
  CommandLine& c = commandLine();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Null clears the flag, so the next GetCommandLineA reads the process's own arguments again.
  c.set = text != nullptr;
  c.text = text ? text : "";
}
