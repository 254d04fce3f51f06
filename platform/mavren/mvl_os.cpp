/*
 * Serves file, folder and path requests on Linux through C functions that rest on a few local
 * helpers. Incoming paths are turned to '/' form by slashes, and several functions then resolve
 * them with normalize before they reach the file system. Texts handed back through a char** are
 * mvl_strdup copies that the caller releases with mvl_free, while in-place results are copied into
 * the caller's buffer after a length check. File lookups run from mvl_blotest through mvl_filexist
 * to the host search in s_pServices. Line files live in an MvlFile that must go through
 * mvl_fcreate, mvl_fopen and the read or write calls to mvl_fclose, which puts written text in
 * place and deletes the object.
 */
#include "mavren/mvl_os.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mavren/mvl_codepage.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"
#include "korvane/db/kvdb_host_services.h"
#include "korvane/db/utf8.h"
#include "korvane/db/utf8_case.h"
#include "win/kvwin_marked_files.h"
#include "win/kvwin_registry.h"
#include "win/kvwin_system.h"

namespace {

// Longest path text in bytes without its terminator. The in-place functions copy size() + 1 bytes,
// so this limit fills a 512-byte buffer exactly.
constexpr size_t kMaxPath = 511;

// A null pointer becomes an empty string, so callers such as splitList and mvl_direx need no null
// test of their own.
std::string slashes(const char* p) {
  std::string s(p ? p : "");
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

bool isFile(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool hasBadChar(const std::string& s) { return s.find_first_of("*?\"<>|") != std::string::npos; }

bool hasVolume(const std::string& s) {
  return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// '/'-normalized path: repeated separators joined, "." dropped, "x/.." removed (".." at the
// start of a relative path kept).
std::string normalize(const std::string& in) {
  std::string s = slashes(in.c_str());
  bool abs = !s.empty() && s[0] == '/';
  bool trailing = !s.empty() && s.back() == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  // Runs once more when i equals the size, so that the text after the last '/' is handled too;
  // that part is empty for a trailing '/' and is dropped. "/a/../b//c/" gives the parts b and c
  // and ends as "/b/c/".
  while (i <= s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    if (part.empty() || part == ".") {
    } else if (part == ".." && !parts.empty() && parts.back() != "..") {
      // Reached when the last kept part is a real name. A kept ".." must not be popped, or "../.."
      // would shrink to nothing instead of climbing two levels.
      parts.pop_back();
    } else if (part == ".." && abs) {
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = abs ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) out += (k ? "/" : "") + parts[k];
  if (trailing && !out.empty() && out.back() != '/') out += '/';
  // "a/.." cancels out completely. It becomes "." because an empty text would no longer name a
  // folder; an empty input stays empty.
  if (out.empty() && !s.empty()) out = ".";
  return out;
}

std::string extensionOf(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot counts only inside the last part and not as its first character: "a.b/c" and
  // "dir/.profile" have no extension, while "dir/a.tar.gz" has ".gz".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == (slash == std::string::npos ? 0 : slash + 1))
    return std::string();
  return path.substr(dot);
}

bool copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  // The isFile test is needed beside the stream test, because on Linux a folder can be opened for
  // reading too.
  if (!in || !isFile(from)) return false;
  std::ostringstream data;
  // With an empty source this insertion sets the fail bit on data, not on in. The test below
  // therefore looks at in.bad(), and an empty file is still copied.
  data << in.rdbuf();
  if (in.bad()) return false;
  return kvwinWriteFileAtomic(to, data.str());
}

std::vector<std::string> splitList(const char* list) {
  std::vector<std::string> out;
  std::string s = slashes(list);
  size_t i = 0;
  // The test for an empty s keeps an empty or null list from entering the loop. Empty entries are
  // skipped, so "a;;b;" gives a and b.
  while (i <= s.size() && !s.empty()) {
    size_t j = s.find(';', i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    if (!part.empty()) out.push_back(part);
    i = j + 1;
  }
  return out;
}

// size counts the terminator, and a longer text is cut to size - 1 bytes. Callers that must not
// hand out a cut path check the length first.
void setOut(char* out, const std::string& s, size_t size) {
  if (!out) return;
  std::snprintf(out, size, "%s", s.c_str());
}

}  // namespace

extern "C" {

int mvl_os_platform(void) { return 3; }

int mvl_os_platformex(MvlPlatformEx* out) {
  if (!out) return 0;
  // Cleared before uname is asked, so a failed call leaves zeros and empty texts in the caller's
  // record.
  std::memset(out, 0, sizeof *out);
  utsname u;
  if (uname(&u) != 0) return 0;
  out->platform = 3;
  std::snprintf(out->platformName, sizeof out->platformName, "%s", u.sysname);
  std::snprintf(out->platformRelease, sizeof out->platformRelease, "%s", u.release);
  std::string m = u.machine;
  out->machine = (m == "x86_64" || m == "i686" || m == "i386") ? 1 : 0;
  std::snprintf(out->machineName, sizeof out->machineName, "%s", u.machine);
  std::snprintf(out->machineVersion, sizeof out->machineVersion, "%s", u.version);
  return 1;
}

const char* mvl_osbsl(void) { return "/"; }
const char* mvl_osrxext(void) { return ".kvx"; }
const char* mvl_osexeext(void) { return ""; }
const char* mvl_osextdelim(void) { return "."; }

int mvl_beep(const int16_t* kind) {
  // The temporary string lives until the end of the full expression, so the pointer from c_str()
  // stays valid during the call.
  OutputDebugStringA(kind ? std::string("\a").append(std::to_string(*kind)).append("\n").c_str() : "\a\n");
  return 1;
}

int mvl_getWinScrSize(int16_t* width, int16_t* height) {
  if (width) *width = 1920;
  if (height) *height = 1080;
  return 1;
}

}  // extern "C"

namespace {

// The case of every letter of a UTF-8 text, in place and one character to one, by the host's
// case mapping: "größe" becomes "GRÖßE" (ß has no upper case of its own). A letter
// whose other case takes more bytes stays as it is (the text cannot grow in place); bytes that
// are no UTF-8 character stay untouched.
char* mapCase(char* text, bool upper) {
  if (!text) return text;
  const MvlCodePage* page = mvl_page_getsysaddr();
  // out trails in or equals it: each step writes at most as many bytes as it reads. When a letter
  // shrinks, the rest of the text moves up and the terminator is set earlier.
  char* out = text;
  for (const char* in = text; *in;) {
    int len = page->charLength(in);
    if (len < 1 || !kvIsValidUtf8(std::string_view(in, static_cast<size_t>(len)))) {
      *out++ = *in++;
      continue;
    }
    uint32_t cp = static_cast<unsigned char>(*in);
    if (len > 1) {
      // Removes the length marks of the lead byte: 0x7F >> 2 is 0x1F for two bytes, 0x7F >> 3 is
      // 0x0F for three. For "ö" (C3 B6) this leaves 3, and the next line makes (3 << 6) | 0x36 =
      // 0xF6.
      cp &= 0x7F >> len;
      for (int i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(in[i]) & 0x3F);
    }
    std::string encoded;
    kvAppendUtf8(encoded, upper ? kvCaseUpper(cp) : kvCaseLower(cp));
    // In place, the text cannot grow: a letter whose other case is longer stays.
    if (encoded.size() <= static_cast<size_t>(len)) {
      std::memcpy(out, encoded.data(), encoded.size());
      out += encoded.size();
    } else {
      // Source and target can overlap once an earlier letter has shrunk, so memcpy would not do
      // here.
      std::memmove(out, in, static_cast<size_t>(len));
      out += len;
    }
    in += len;
  }
  *out = '\0';
  return text;
}

}  // namespace

extern "C" {

char* mvl_os_strupr(char* text) { return mapCase(text, true); }

char* mvl_os_strlwr(char* text) { return mapCase(text, false); }

int mvl_filematch(char* name, const char* pattern) {
  if (!name || !pattern) return 0;
  // si is the read position in the old name, and the result is built apart so that name stays
  // whole until its length is known. What the pattern does not reach is dropped: "x" on "abc"
  // gives "x".
  std::string src(name), out;
  size_t si = 0;
  for (size_t pi = 0; pattern[pi]; ++pi) {
    char c = pattern[pi];
    if (c == '?') {
      if (si < src.size()) out += src[si++];
    } else if (c == '*') {
      char stop = pattern[pi + 1];
      // Searches from the end, so '*' runs up to the last such character: "*.bak" on "a.b.dxf"
      // copies "a.b" and gives "a.b.bak".
      size_t end = stop ? src.rfind(stop) : std::string::npos;
      // When the stop character is missing or lies before the read position, '*' takes the whole
      // rest: "*.bak" on "a" gives "a.bak".
      if (end == std::string::npos || end < si) end = src.size();
      out += src.substr(si, end - si);
      si = end;
    } else {
      out += c;
      // A literal also uses up one character of the old name, which is how "bak" takes the place
      // of "dxf" rather than being put before it.
      if (si < src.size()) ++si;
    }
  }
  if (out.size() > kMaxPath) return 0;
  std::memcpy(name, out.c_str(), out.size() + 1);
  return 1;
}

int mvl_oscpy(const char* source, const char* target) {
  if (!source || !target) return 0;
  return copyFile(slashes(source), slashes(target)) ? 1 : 0;
}

int mvl_oscpy2(const char* source, const char* folder, const char* name) {
  if (!source || !folder) return 0;
  std::string src = slashes(source);
  // Without a '/' rfind gives npos, and npos + 1 wraps to 0, so the whole source text is the file
  // name.
  std::string file = (name && *name) ? slashes(name) : src.substr(src.rfind('/') + 1);
  // A name with a separator would place the copy outside the given folder, so it is refused.
  if (file.find('/') != std::string::npos) return 0;
  std::string dir = slashes(folder);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return copyFile(src, dir + file) ? 1 : 0;
}

// remove also deletes an empty folder, so success does not prove that path named a file.
int mvl_osdel(const char* path) { return path && std::remove(slashes(path).c_str()) == 0 ? 1 : 0; }

int mvl_osren(const char* oldPath, const char* newPath) {
  // rename replaces an existing target file, and it fails between two file systems because it does
  // not copy.
  return oldPath && newPath && std::rename(slashes(oldPath).c_str(), slashes(newPath).c_str()) == 0 ? 1 : 0;
}

int mvl_osmd(const char* path) {
  if (!path || !*path) return 0;
  std::string p = normalize(path);
  std::string cur;
  size_t i = 0;
  // Makes the folders from the top down: "/a/b" tries "", "/a" and "/a/b", and the empty prefix
  // before the root is skipped.
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    cur = p.substr(0, j);
    // EEXIST is accepted because another process may make the folder between the test and mkdir. A
    // plain file of that name also gets past here, but the isDir test at the end then answers 0.
    if (!cur.empty() && !isDir(cur) && mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) return 0;
    i = j + 1;
  }
  return isDir(p) ? 1 : 0;
}

namespace {
// What the change test compares: time of the last change to the nanosecond, size, file id.
struct FileStamp {
  int64_t seconds;
  int64_t nanoseconds;
  int64_t size;
  // Device and inode together identify the file, so one that was replaced by a rename counts as
  // changed even when its time and size are the same.
  uint64_t device;
  uint64_t inode;
  bool operator==(const FileStamp&) const = default;
};
}  // namespace

int mvl_oshaschanged(const char* path, void** stamp) {
  // With nowhere to keep a stamp there is nothing to compare, so the file counts as changed.
  if (!stamp) return 1;
  struct stat st;
  if (!path || stat(slashes(path).c_str(), &st) != 0) {
    mvl_free(*stamp);
    *stamp = nullptr;
    return 1;
  }
  FileStamp now{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec),
                static_cast<int64_t>(st.st_size), static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  auto* kept = static_cast<FileStamp*>(*stamp);
  if (kept && *kept == now) return 0;
  if (!kept) {
    // Taken from mvl_malloc because the caller releases the stamp with mvl_free. Later changes
    // overwrite this same block, so the caller's pointer stays the same while the file exists.
    kept = static_cast<FileStamp*>(mvl_malloc(sizeof(FileStamp)));
    if (!kept) return 1;  // changed, but no stamp kept: the next test answers changed again
    *stamp = kept;
  }
  *kept = now;
  return 1;
}

int mvl_osisnewer(const char* first, const char* second, int mode) {
  struct stat a, b;
  if (!first || stat(slashes(first).c_str(), &a) != 0) return -1;
  if (!second || stat(slashes(second).c_str(), &b) != 0) return -2;
  auto day = [](time_t t) {
    tm lt;
    localtime_r(&t, &lt);
    // Packs the local date so that plain number order is calendar order: tm_year 100, tm_mon 2 and
    // tm_mday 5 give 20000305.
    return (lt.tm_year + 1900) * 10000L + (lt.tm_mon + 1) * 100L + lt.tm_mday;
  };
  auto secs = [](time_t t) {
    tm lt;
    localtime_r(&t, &lt);
    return lt.tm_hour * 3600L + lt.tm_min * 60L + lt.tm_sec;
  };
  if (mode == 1) return day(a.st_mtime) > day(b.st_mtime) ? 1 : 0;
  // Compares local seconds since midnight without the date, so a file from an earlier day can be
  // the newer one.
  if (mode == 2) return secs(a.st_mtime) > secs(b.st_mtime) ? 1 : 0;
  if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec ? 1 : 0;
  return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec ? 1 : 0;
}

int mvl_direx(const char* path, const char* options, MvlDirEntry** chain) {
  if (!chain) return 0;
  *chain = nullptr;
  std::string p = slashes(path);
  if (p.size() > kMaxPath) return 0;
  // At most the first four option characters are looked at.
  std::string opts = options ? std::string(options).substr(0, 4) : std::string();
  // Adding 32 turns an ASCII capital into its small letter, so c must be given as a capital.
  auto has = [&](char c) { return opts.find(c) != std::string::npos || opts.find(static_cast<char>(c + 32)) != std::string::npos; };
  std::string dir = p, pattern = "*";
  size_t slash = p.rfind('/');
  std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  if (last.find_first_of("*?[") != std::string::npos) {
    pattern = last;
    dir = slash == std::string::npos ? "." : p.substr(0, slash + 1);
  }
  if (dir.empty()) dir = ".";
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (n[0] == '.' && !has('H')) continue;
    // FNM_CASEFOLD is a GNU extension of fnmatch. It makes "*.dxf" match "A.DXF" as well.
    if (fnmatch(pattern.c_str(), n.c_str(), FNM_CASEFOLD) != 0) continue;
    names.push_back(n);
  }
  closedir(d);
  // readdir gives no fixed order. Sorting compares bytes, so the listing is repeatable and
  // capitals come before small letters.
  std::sort(names.begin(), names.end());
  MvlDirEntry** tail = chain;
  std::string base = dir.back() == '/' ? dir : dir + "/";
  for (const std::string& n : names) {
    std::string full = base + n;
    struct stat st;
    // stat follows symbolic links, so a link to a folder is listed as "DIR". A link whose target
    // is gone, or a file deleted since readdir, is left out.
    if (stat(full.c_str(), &st) != 0) continue;
    bool folder = S_ISDIR(st.st_mode);
    // 'D' and 'F' given together exclude each other's entries, and the chain stays empty.
    if ((has('D') && !folder) || (has('F') && folder)) continue;
    if (n.size() >= sizeof(MvlDirEntry{}.name)) continue;
    // One block: the record, then the full path.
    auto* rec = static_cast<MvlDirEntry*>(mvl_calloc(1, sizeof(MvlDirEntry) + full.size() + 1));
    if (!rec) break;
    std::snprintf(rec->kind, sizeof rec->kind, "%s", folder ? "DIR" : "FILE");
    tm lt;
    localtime_r(&st.st_mtime, &lt);
    std::strftime(rec->date, sizeof rec->date, "%Y%m%d%H%M%S", &lt);
    std::snprintf(rec->size, sizeof rec->size, "%lld", static_cast<long long>(folder ? 0 : st.st_size));
    std::snprintf(rec->name, sizeof rec->name, "%s", n.c_str());
    // rec + 1 is the first byte after the record. One mvl_free releases both, so fullPath must not
    // be used after its record is freed.
    rec->fullPath = reinterpret_cast<char*>(rec + 1);
    std::memcpy(rec->fullPath, full.c_str(), full.size() + 1);
    *tail = rec;
    tail = &rec->next;
  }
  return 1;
}

int mvl_os_pathcat(char* path, const char* part, int flags, const char* message) {
  // Every refusal goes through this helper. It runs before path is written, so the message shows
  // the two texts as they were given and the buffer keeps its content.
  auto fail = [&](int status) {
    if (flags & 0x4) {
      if (message && *message)
        mvl_prompt(message);
      else
        mvl_printf("\nInvalid path: %s%s", path ? path : "", part ? part : "");
    }
    return status;
  };
  if (!path) return fail(MVL_PATH_SYNTAX);
  std::string base(path), add = slashes(part);
  int status = MVL_PATH_OK;
  if (hasBadChar(add)) return fail(MVL_PATH_SYNTAX);
  // A drive letter can only start a path, so it is accepted in part while path is still empty.
  if (hasVolume(add) && !base.empty()) return fail(MVL_PATH_VOLUME);
  std::string out;
  if (add.empty()) {
    out = base;
    status = MVL_PATH_EMPTY;
  } else if (add[0] == '/' && !base.empty()) {
    out = add;
    status = MVL_PATH_REPLACED;
  } else {
    out = base;
    if (!out.empty() && out.back() != '/') out += '/';
    out += add;
  }
  // The search resumes at the same position rather than one further on, so a run shrinks fully:
  // "a///b" becomes "a//b" and then "a/b".
  for (size_t at = out.find("//"); at != std::string::npos; at = out.find("//", at)) out.erase(at, 1);
  // Removing one '/' is enough because the step above has already reduced a leading run to one.
  if ((flags & 0x1) && !out.empty() && out[0] == '/') out.erase(0, 1);
  // The size test keeps the root "/" from becoming empty. Joining "a" and "b.dxf" gives "a/b.dxf"
  // with flag 0x2 and "a/b.dxf/" without it, so file names need the flag.
  if (flags & 0x2) {
    while (out.size() > 1 && out.back() == '/') out.pop_back();
  } else if (!out.empty() && out.back() != '/') {
    out += '/';
  }
  if (out.size() > kMaxPath) return fail(MVL_PATH_TOOLONG);
  std::memcpy(path, out.c_str(), out.size() + 1);
  return status;
}

int mvl_os_norm(const char* path, const char* volume, int flags, char** out) {
  if (!out) return 0;
  *out = nullptr;
  if (!path) return 0;
  std::string s = slashes(path);
  if (flags & 0x2) {
    std::string r;
    for (size_t i = 0; i < s.size();) {
      char c = s[i];
      std::string name;
      size_t next = i + 1;
      // A '%' without a partner further on is ordinary text.
      if (c == '%' && s.find('%', i + 1) != std::string::npos) {
        size_t e = s.find('%', i + 1);
        name = s.substr(i + 1, e - i - 1);
        next = e + 1;
      } else if (c == '$' && i + 1 < s.size() && s[i + 1] == '{' && s.find('}', i) != std::string::npos) {
        size_t e = s.find('}', i);
        name = s.substr(i + 2, e - i - 2);
        next = e + 1;
      } else if (c == '$') {
        size_t e = i + 1;
        while (e < s.size() && (std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '_')) ++e;
        name = s.substr(i + 1, e - i - 1);
        next = e;
      }
      // Ordinary characters come through here too, as do a lone '$' and the first sign of "%%":
      // with no name to look up, the character is copied as it stands.
      if (name.empty()) {
        r += c;
        ++i;
        continue;
      }
      const char* v = std::getenv(name.c_str());
      if (!v) return 0;
      // The value goes into r and not back into s, so variable marks inside a value are not
      // expanded again.
      r += slashes(v);
      i = next;
    }
    s = r;
  }
  if (volume && *volume && (s.empty() || s[0] != '/')) s = slashes(volume) + "/" + s;
  // Done after the expansion and after volume is put in front, so that ".." and double separators
  // brought in by either are resolved as well.
  s = normalize(s);
  if ((flags & 0x1) && !s.empty() && s.back() != '/') s += '/';
  if (s.size() > kMaxPath) return 0;
  *out = mvl_strdup(s.c_str());
  return *out ? 1 : 0;
}

int mvl_os_pfadfilterex(const char* path, const char* option, char** out) {
  if (!out) return 0;
  *out = nullptr;
  if (!path || !*path) return MVL_PATH_EMPTY;
  std::string s = slashes(path);
  if (hasBadChar(s)) return MVL_PATH_SYNTAX;
  s = normalize(s);
  if (option && (*option == 'P' || *option == 'p')) {
    size_t slash = s.rfind('/');
    if (slash == std::string::npos) return MVL_PATH_EMPTY;
    // Keeps the '/' itself: "a/b.dxf" gives "a/". Because normalize has run before, the folder
    // holds no "." parts and no repeated separators.
    s.resize(slash + 1);
  }
  if (s.size() > kMaxPath) return MVL_PATH_TOOLONG;
  *out = mvl_strdup(s.c_str());
  if (!*out) return 0;
  // The case change can shorten the text but not lengthen it, so it can work inside the new copy.
  if (option && (*option == 'U' || *option == 'u')) mvl_os_strupr(*out);
  if (option && (*option == 'L' || *option == 'l')) mvl_os_strlwr(*out);
  return MVL_PATH_OK;
}

int mvl_os_dwgfilterex(const char* path, const char* option, char** out) {
  bool never = option && (*option == 'N' || *option == 'n');
  // 'N' is an option of this function alone and is replaced by null. Other options are passed on
  // and take effect before the extension is added, so "plan" with 'U' gives "PLAN.dxf".
  int status = mvl_os_pfadfilterex(path, never ? nullptr : option, out);
  if (status != MVL_PATH_OK || never) return status;
  std::string s(*out);
  // The test for a trailing '/' keeps a folder result, such as that of option 'P', from gaining an
  // extension.
  if (extensionOf(s).empty() && !s.empty() && s.back() != '/') {
    s += ".dxf";
    if (s.size() > kMaxPath) {
      mvl_free(*out);
      *out = nullptr;
      return MVL_PATH_TOOLONG;
    }
    mvl_free(*out);
    *out = mvl_strdup(s.c_str());
    if (!*out) return 0;
  }
  return MVL_PATH_OK;
}

int mvl_os_splitpathex(const char* path, const char*, char* parts[4]) {
  if (!parts) return 0;
  // Cleared first, so that after any later failure the caller finds null pointers and can release
  // the four entries without a special case.
  for (int i = 0; i < 4; ++i) parts[i] = nullptr;
  if (!path) return 0;
  std::string s = slashes(path);
  if (s.size() > kMaxPath) return MVL_PATH_TOOLONG;
  size_t slash = s.rfind('/');
  std::string folder = slash == std::string::npos ? "" : s.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? s : s.substr(slash + 1);
  std::string ext = extensionOf(file);
  // ext is a tail of file, so the subtraction cannot go below zero. "dir/a.tar.gz" splits into "",
  // "dir/", "a.tar" and ".gz".
  std::string base = file.substr(0, file.size() - ext.size());
  const std::string values[4] = {"", folder, base, ext};
  for (int i = 0; i < 4; ++i) {
    parts[i] = mvl_strdup(values[i].c_str());
    if (!parts[i]) {
      for (int k = 0; k < i; ++k) mvl_free(parts[k]), parts[k] = nullptr;
      return 0;
    }
  }
  return MVL_PATH_OK;
}

int mvl_os_contrpfadex(char* path, const char* volume, int flags) {
  if (!path) return 0;
  char* norm = nullptr;
  std::string s = slashes(path);
  if (s.empty()) return MVL_PATH_EMPTY;
  if (hasBadChar(s)) return MVL_PATH_SYNTAX;
  // Flag 0x2 is not passed, so variable marks in a folder path stay as they are.
  if (!mvl_os_norm(s.c_str(), volume, 0x1, &norm)) return MVL_PATH_TOOLONG;
  std::string result(norm);
  mvl_free(norm);
  if (result.size() > 512) return MVL_PATH_TOOLONG;
  if (!isDir(result)) {
    // Making the folder goes before demanding it: with both flags set, a missing folder is made.
    // With neither, it is accepted as it is.
    if (flags & 0x2) {
      if (!mvl_osmd(result.c_str())) return 0;
    } else if (flags & 0x1) {
      return -1;
    }
  }
  // Written last, so path keeps the caller's text on each failure above.
  std::memcpy(path, result.c_str(), result.size() + 1);
  return MVL_PATH_OK;
}

int mvl_dwgintern(void) { return 0; }

char* mvl_getdclsubdir(void) {
  char* lang = nullptr;
  char* alt = nullptr;
  mvl_msg_ascertainlanguage(&lang, &alt);
  // "enu" stands in when no language text is set. The text is copied into dir here, which is why
  // lang can be released below.
  std::string dir = std::string("dcl/") + (lang ? lang : "enu") + "/";
  mvl_free(lang);
  mvl_free(alt);
  return mvl_strdup(dir.c_str());
}

int mvl_filexistex(const char* name, char* found) {
  if (found) *found = '\0';
  if (!s_pServices || !name || !*name) return 0;
  std::string path;
  const int answer = s_pServices->findFile(slashes(name).c_str(), &path);
  // Answers other than 1 go to the caller unchanged, with found left empty.
  if (answer != 1) return answer;
  if (path.size() > 512) return 0;
  setOut(found, path, 513);
  return 1;
}

int mvl_filexist(const MvlFileExistReq* req, char* found) {
  if (found) *found = '\0';
  if (!req || !req->name || !*req->name) return -1;
  std::string name = slashes(req->name);
  // The default extension may be given with or without its dot: "plan" becomes "plan.dxf" for both
  // "dxf" and ".dxf".
  if (extensionOf(name).empty() && !req->emptyNoExt && req->defExt && *req->defExt)
    name += (req->defExt[0] == '.' ? "" : ".") + std::string(req->defExt);
  std::vector<std::string> dirs;
  if (req->isUser) dirs.push_back(kvwinConfigDir());
  for (const std::string& d : splitList(req->path)) dirs.push_back(d);
  for (const std::string& d : splitList(req->pathAdd)) dirs.push_back(d);
  std::string hit;
  int answer = -1;
  bool absolute = !name.empty() && name[0] == '/';
  // The name as given is tried before any search folder, so a file in the working folder hides one
  // of the same name in path.
  if (isFile(name)) {
    hit = name;
    if (!absolute) {
      char cwd[4096];
      // When getcwd fails, hit keeps the relative name, which still reaches the file from the
      // working folder.
      if (getcwd(cwd, sizeof cwd)) hit = normalize(std::string(cwd) + "/" + name);
    }
    answer = 1;
  } else if (!absolute) {
    // The first hit wins, so the order in which dirs was filled is the search order: configuration
    // folder, path, pathAdd.
    for (const std::string& d : dirs) {
      std::string cand = normalize(d + "/" + name);
      if (isFile(cand)) {
        hit = cand;
        answer = 2;
        break;
      }
    }
    // A user's search reaches as far as the host's own file search (the support files beside the
    // modules among them), so that a name the user's findfile finds is found here too.
    std::string host;
    if (answer < 0 && req->isUser && s_pServices && s_pServices->findFile(name.c_str(), &host) == 1 &&
        host.size() <= 512) {
      hit = host;
      answer = 2;
    }
  }
  if (answer < 0) {
    std::string where = (absolute || dirs.empty()) ? name : normalize(dirs.front() + "/" + name);
    setOut(found, where, 513);
    if (req->errNot) mvl_printf(req->errNotMsg && *req->errNotMsg ? "\n%s" : "\nFile %s not found.",
                                req->errNotMsg && *req->errNotMsg ? req->errNotMsg : name.c_str());
    return -1;
  }
  setOut(found, hit, 513);
  // errIf is tested before warnIf and erase, so with errIf set a found file raises no question and
  // is not deleted.
  if (req->errIf) {
    mvl_printf(req->errIfMsg && *req->errIfMsg ? "\n%s" : "\nFile %s exists.",
               req->errIfMsg && *req->errIfMsg ? req->errIfMsg : hit.c_str());
    return -3;
  }
  if (req->warnIf) {
    std::string text = req->warnIfMsg && *req->warnIfMsg ? req->warnIfMsg : "File " + hit + " exists. Continue?";
    if (MessageBoxA(nullptr, text.c_str(), "MAVREN", MB_YESNO | MB_ICONQUESTION) != IDYES) return -5002;
  }
  // Comes after errIf and the question, so either of them can still keep the file. found goes on
  // naming the path where it was.
  if (req->erase) std::remove(hit.c_str());
  return answer;
}

int mvl_blotest(const MvlBloTestReq* req, char* found) {
  if (found) *found = '\0';
  if (!req || !req->name) return -1;
  // The zeroed request leaves isUser, errIf, warnIf and erase off, so mvl_filexist can only answer
  // 1, 2 or -1 here. Its own report is off too, as this function prints the block message itself.
  MvlFileExistReq fe{};
  fe.name = req->name;
  fe.path = req->path;
  fe.pathAdd = req->pathAdd;
  fe.defExt = ".dxf";
  // A local buffer takes the answer because mvl_filexist fills it on a miss as well; the caller's
  // found then stays empty.
  char buf[513];
  int r = mvl_filexist(&fe, buf);
  if (r == 1 || r == 2) {
    if (req->isLower) mvl_os_strlwr(buf);
    setOut(found, buf, 513);
    return 1;
  }
  if (!req->noErr)
    mvl_printf(req->message && *req->message ? "\n%s" : "\nBlock file %s not found.",
               req->message && *req->message ? req->message : req->name);
  return -1;
}

}  // extern "C"

// --- Line files ---------------------------------------------------------------------------------

namespace {
// The file a path names for writing: a symbolic link is followed to the file it names (also one
// that is not there yet), a relative link from the link's folder, as the host's save does, so
// that the link stays and the file it names gets the text. False for a chain that does not end.
bool followLinks(const std::string& path, std::string& out) {
  std::string p = path;
  // The hop limit ends a chain of links that leads back to itself.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    // A failed lstat also ends the chain. This is what lets a new file be written through a link
    // whose target does not exist yet.
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = p;
      return true;
    }
    std::string link(4096, '\0');
    for (;;) {
      ssize_t n = readlink(p.c_str(), link.data(), link.size());
      if (n < 0) return false;
      // readlink adds no terminator and cuts a long target silently. A result that fills the
      // buffer may have been cut, so the buffer is doubled and the link read again.
      if (static_cast<size_t>(n) < link.size()) {
        link.resize(static_cast<size_t>(n));
        break;
      }
      link.resize(link.size() * 2);
    }
    if (link.empty()) return false;
    size_t slash = p.rfind('/');
    // A relative target counts from the folder of the link: "/a/l" pointing to "b/f" leads to
    // "/a/b/f".
    if (link[0] != '/' && slash != std::string::npos) link = p.substr(0, slash + 1) + link;
    p = link;
  }
  return false;
}

mode_t newFileMode() {
  // The process mask can only be read by setting it, so it is set to 0 and put back at once. The
  // static keeps the first result; a mask of 022 gives 0644, and later changes of the mask have no
  // effect here.
  static const mode_t mode = [] {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}
}  // namespace

// State of one line file. fp is null until mvl_fopen succeeds, and a non-empty temp marks a file
// opened for writing, which is how the read and write functions refuse the wrong direction.
struct MvlFile {
  FILE* fp = nullptr;
  std::string target;    // the file written (empty when reading)
  std::string temp;      // the temporary file being written
  // Once set it stays set: a single failed write makes mvl_fclose discard the whole text, even if
  // later writes succeed.
  bool failed = false;
  int32_t codePage = 65001;
  int32_t language = 0;
};

extern "C" {

MvlFile* mvl_fcreate(int32_t, int32_t, int32_t, int32_t language) {
  // The nothrow form gives null when memory runs out, so no exception leaves through the C
  // interface.
  MvlFile* f = new (std::nothrow) MvlFile;
  if (f) f->language = language;
  return f;
}

int mvl_fopen(const char* path, const char* mode, int32_t codePage, MvlFile* file) {
  if (!path || !mode || !file || file->fp) return 0;
  std::string p = slashes(path);
  file->codePage = codePage;
  // Only the first letter decides, so "rb" opens like "r".
  char m = mode[0];
  if (m == 'r') {
    if (!isFile(p)) return 0;
    file->fp = std::fopen(p.c_str(), "rb");
    return file->fp ? 1 : 0;
  }
  if (m != 'w' && m != 'a') return 0;
  // The text is written beside the file and renamed over it when closed. A name that no file
  // can take (none, a folder, a device) or a file that may not be written is refused here, as
  // opening it would be, instead of losing what was written at the close. A symbolic link is
  // followed: the file it names is the one replaced.
  struct stat st;
  if (p.empty() || p.back() == '/') return 0;
  // The name is tested again because a link target may itself end in '/'. The copy of p keeps the
  // input apart from the output, which is the same variable.
  if (!followLinks(std::string(p), p) || p.empty() || p.back() == '/') return 0;
  // A failed stat is accepted here, since the file may be new.
  if (stat(p.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || access(p.c_str(), W_OK) != 0)) return 0;
  size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "." : p.substr(0, slash);
  if (!isDir(dir)) return 0;
  std::string tmpl;
  // The temporary file has to be in the target's own folder, because the rename at the close works
  // only within one file system.
  int fd = kvwinMakeReplacement(dir, &tmpl);
  if (fd < 0) return 0;
  file->fp = fdopen(fd, "wb");
  if (!file->fp) {
    // fdopen did not take over the descriptor, so it is closed here and the empty temporary file
    // removed.
    close(fd);
    unlink(tmpl.c_str());
    return 0;
  }
  file->target = p;
  file->temp = tmpl;
  // Appending copies the old content into the temporary file first, so new text follows it and the
  // target stays untouched until the close. A failed copy still answers 1 here and shows up as 0
  // from mvl_fclose.
  if (m == 'a' && isFile(p)) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream old;
    old << in.rdbuf();
    const std::string& data = old.str();
    if (!in.good() && !in.eof()) file->failed = true;
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), file->fp) != data.size()) file->failed = true;
  }
  return 1;
}

int mvl_fclose(MvlFile* file) {
  if (!file) return 0;
  int ok = 1;
  if (file->fp) {
    if (std::fflush(file->fp) != 0) file->failed = true;
    // fflush hands the text to the system and fsync puts it on the disk. Both come before the
    // rename, so the target name does not pass to a file whose text is not stored yet.
    if (!file->temp.empty() && fsync(fileno(file->fp)) != 0) file->failed = true;
    if (std::fclose(file->fp) != 0) file->failed = true;
    if (!file->temp.empty()) {
      // The temporary file was made private; the file keeps its old permissions, or gets the
      // usual ones when it is new.
      struct stat st;
      // The mask 07777 drops the file type bits of st_mode and keeps the permission bits. This is
      // done before the rename, so the file has its final permissions when it appears under the
      // target name.
      if (!file->failed) chmod(file->temp.c_str(), stat(file->target.c_str(), &st) == 0 ? (st.st_mode & 07777) : newFileMode());
      if (file->failed || std::rename(file->temp.c_str(), file->target.c_str()) != 0) {
        unlink(file->temp.c_str());
        ok = 0;
      }
    }
  }
  // The object is gone whatever the answer, so the caller must not use or close it again after a
  // 0.
  delete file;
  return ok;
}

int mvl_fputs(const char* text, MvlFile* file) {
  if (!file || !file->fp || file->temp.empty() || !text) return 0;
  // No line feed is added; the caller puts it in the text or writes it with mvl_fputc_nc.
  if (std::fputs(text, file->fp) < 0) {
    file->failed = true;
    return 0;
  }
  return 1;
}

int mvl_fputc_nc(int c, MvlFile* file) {
  if (!file || !file->fp || file->temp.empty()) return 0;
  if (std::fputc(c, file->fp) == EOF) {
    file->failed = true;
    return 0;
  }
  return 1;
}

char* mvl_fgets(char* buf, int size, MvlFile* file) {
  // A size of 1 has room for the terminator alone, so a read could not advance and a loop waiting
  // for null would not end.
  if (!file || !file->fp || !file->temp.empty() || !buf || size <= 1) return nullptr;
  // A line longer than size - 1 bytes comes in pieces over several calls, and only the last piece
  // carries the line feed.
  return std::fgets(buf, size, file->fp);
}


}  // extern "C"
