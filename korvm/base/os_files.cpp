#include "korvm/base/os_files.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korvane/ed/kved.h"
#include "mavren/mvl_heap.h"
#include "win/kvwin_system.h"

namespace {

struct FileTable {
  MvlFile* slots[kMvlFileSlots] = {};
  std::string line;  // the line last read, shared by the line readers
  // Files still open when the module unloads are completed, not lost.
  ~FileTable() { mvl_os_file_closeall(); }
};

FileTable& table() {
  static FileTable t;
  return t;
}

MvlFile* slotFile(int slot) { return (slot >= 0 && slot < kMvlFileSlots) ? table().slots[slot] : nullptr; }

}  // namespace

extern "C" {

int mvl_os_file_open(const char* name, const char* mode, const MvlFileExistReq* search, int32_t codePage,
                     int32_t language) {
  if (!name || !mode || !*mode) return MVL_FILE_NIL;
  char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(mode[0])));
  MvlFileExistReq req = search ? *search : MvlFileExistReq{};
  req.name = name;
  char path[513];
  int found = mvl_filexist(&req, path);
  if (found == -1) {
    if (letter != 'a' && letter != 'w') return MVL_FILE_NIL;
  } else if (found == -5002) {
    return MVL_FILE_CANCELLED;
  } else if (found != 1 && found != 2) {
    return MVL_FILE_ERROR;
  }
  const char* modeText = letter == 'a' ? "a" : letter == 'r' ? "r" : letter == 'w' ? "w" : nullptr;
  if (!modeText) return MVL_FILE_NIL;
  // Without a free slot nothing is opened, so no file is made or changed.
  int slot = 0;
  while (slot < kMvlFileSlots && table().slots[slot]) ++slot;
  if (slot == kMvlFileSlots) return MVL_FILE_NIL;
  MvlFile* file = mvl_fcreate(512, 0, 0, language);
  if (!file) return MVL_FILE_NIL;
  if (!mvl_fopen(path, modeText, codePage ? codePage : mvl_page_getsysaddr()->number(), file)) {
    mvl_fclose(file);
    return MVL_FILE_NIL;
  }
  table().slots[slot] = file;
  return slot;
}

int mvl_os_file_close(int slot) {
  MvlFile* file = slotFile(slot);
  if (!file) return 0;
  table().slots[slot] = nullptr;  // the file object is gone after mvl_fclose in any case
  return mvl_fclose(file);
}

int mvl_os_file_closeall(void) {
  for (int i = 0; i < kMvlFileSlots; ++i)
    if (table().slots[i]) mvl_os_file_close(i);
  return 1;
}

int mvl_os_file_isopen(int slot) { return slotFile(slot) ? 1 : 0; }

int mvl_os_file_writeline(int slot, const char* text) {
  MvlFile* file = slotFile(slot);
  if (!file || !text) return 0;
  return mvl_fputs(text, file) && mvl_fputc_nc('\n', file) ? 1 : 0;
}

int mvl_os_file_writeline2(int slot, const resbuf* strings) {
  MvlFile* file = slotFile(slot);
  if (!file) return 0;
  std::string line;
  bool full = false;
  for (const resbuf* r = strings; r; r = r->next) {
    if (r->restype != RTSTR) return 0;
    if (full) continue;
    size_t n = r->resval.str ? std::strlen(r->resval.str) : 0;
    if (line.size() + n >= static_cast<size_t>(kMvlLineBuffer)) {
      full = true;
      continue;
    }
    line += r->resval.str ? r->resval.str : "";
  }
  return mvl_os_file_writeline(slot, line.c_str());
}

const char* mvl_os_file_readline(int slot) {
  MvlFile* file = slotFile(slot);
  if (!file) return nullptr;
  // Every character of the line is read, however long it is; only its line end goes ("\n", or
  // "\r\n" in a file written on Windows). A last line without a line end loses nothing.
  std::string& line = table().line;
  line.clear();
  char chunk[kMvlLineBuffer];
  bool read = false;
  while (mvl_fgets(chunk, kMvlLineBuffer, file)) {
    read = true;
    line += chunk;
    if (!line.empty() && line.back() == '\n') break;
  }
  if (!read) return nullptr;
  if (!line.empty() && line.back() == '\n') {
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return line.c_str();
}

int mvl_os_file_readline2(int slot, resbuf** strings) {
  if (!strings) return 0;
  *strings = nullptr;
  const char* line = mvl_os_file_readline(slot);
  if (!line) return 0;
  size_t len = std::strlen(line);
  KvRbChain pieces;
  KvRbAppender out(pieces);
  size_t pos = 0;
  do {
    size_t n = len - pos < 255 ? len - pos : 255;
    if (!out.append(kvutBuildList(RTSTR, std::string(line + pos, n).c_str(), 0))) return -1;
    pos += n;
  } while (pos < len);
  *strings = pieces.release();
  return 1;
}

}  // extern "C"

MvStdFileSystemKorv::~MvStdFileSystemKorv() = default;

int MvStdFileSystemKorv::release(const char* application) {
  if (application && strcasecmp(application, "Korvm") == 0) {
    delete this;
    return 0;
  }
  return 1;
}

int MvStdFileSystemKorv::copy(const char* source, const char* target, int flag) {
  // The host fetches and sends no remote files: a URL on either side cannot be copied.
  if (isUrl(source) || isUrl(target)) return 1;
  return MvStdFileSystem::copy(source, target, flag);
}

int MvStdFileSystemKorv::getTempFileName(MvFileName& name, const char* directory) {
  // The framework's own naming ("KV$" files in the temporary folder, the extension kept, the
  // file made exclusively and left empty) is what the host wants as well.
  return MvStdFileSystem::getTempFileName(name, directory);
}

int MvStdFileSystemKorv::getLocalFile(const char* remote, MvString& local, int flag) {
  (void)local;
  (void)flag;
  (void)remote;
  return 1;  // only URLs are fetched, and the host fetches none
}

int MvStdFileSystemKorv::putRemoteFile(const char* remote, const char* local) {
  (void)remote;
  (void)local;
  return 1;
}

bool MvStdFileSystemKorv::findFile(const char* name, MvString& found) {
  char buf[4096];
  if (!name || kvedFindFile(name, buf, sizeof buf) != RTNORM) return false;
  found = buf;
  return true;
}
