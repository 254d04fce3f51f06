#include "korvm/base/ori2lan.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/base/language_file.h"
#include "korvm/base/message_map.h"
#include "korvm/base/small_services.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_codepage.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_os.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_marked_files.h"

namespace {

MvMsgMap s_messages("mvlo2l", "mvlmnubd");
MvMsgMapEntry s_writing(35);  // a format that receives the target path

constexpr size_t kMaxOption = 512;
constexpr size_t kMaxLanguageOption = 31;
constexpr size_t kMaxCodePage = 29;
constexpr size_t kMaxTableName = 29;
constexpr size_t kMaxTableLanguages = 39;

enum Result : int {
  kDone = 0,
  kNotFound = -1,
  kSameFile = 1,
  kNoValue = 2,
  kBadSeparator = 4,
  kMissingOptions = 8,
  kNoSource = 16,
  kNoTarget = 32,
  kNoTempPath = 64,
  kNoTable = 128,
  kNoMemory = 256,
  kTooManyLanguages = 512,
  kUnknownCodePage = 1024,
  kNoCodePageLine = 2048,
  kTooFewCodePages = 4069,
};

std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(s.data(), s.size() + 1, format, args);
  return s;
}

// A message that ends its line, so that what is printed next starts a line of its own.
std::string endsItsLine(std::string s) {
  if (!s.empty() && s.back() != '\n') s += '\n';
  return s;
}

// On the command line and into the log, ending its line.
[[gnu::format(printf, 1, 2)]] void report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = endsItsLine(vformat(format, args));
  va_end(args);
  mvl_prompt(s.c_str());
  mvl_log_printf("%s", s.c_str());
}

// Message 35, a format that receives the target path, once the target can be written.
void announceWriting(const char* target) {
  std::string writing = s_writing.text() ? s_writing.text() : "";
  size_t at = writing.find("%s");
  if (at != std::string::npos) writing.replace(at, 2, target ? target : "");
  if (writing.empty()) return;
  writing = endsItsLine(writing);
  mvl_prompt(writing.c_str());
  mvl_log_printf("%s", writing.c_str());
}

// Into the log only.
[[gnu::format(printf, 1, 2)]] void logText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = vformat(format, args);
  va_end(args);
  mvl_log_printf("%s", s.c_str());
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool isKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

struct Options {
  std::string language, table, codePage;
  char separator = '~';
  bool hasLanguage = false, hasTable = false, hasSeparator = false;
  bool wait = false, quiet = false, keepSeparator = false, header = false;
};

// The first entry of each key, found without scanning the table: an open-addressing index over
// the upper-cased keys, which lie side by side in one text, so that a lookup touches little
// memory.
class KeyIndex {
 public:
  // Adds the key of entry unless the key is there already (the first entry of a key wins).
  void add(std::string_view key, size_t entry) {
    if (m_count * 2 >= m_slots.size()) grow();
    size_t slot = find(key);
    if (m_slots[slot].entry != kNone) return;
    m_slots[slot] = {static_cast<uint32_t>(m_keys.size()), static_cast<uint32_t>(key.size()),
                     static_cast<uint32_t>(entry)};
    m_keys.append(key);
    ++m_count;
  }
  // The entry of the key, or -1.
  long lookup(std::string_view key) const {
    if (m_slots.empty()) return -1;
    const Slot& s = m_slots[find(key)];
    return s.entry == kNone ? -1 : static_cast<long>(s.entry);
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  struct Slot {
    uint32_t offset = 0, length = 0, entry = kNone;
  };
  static size_t hash(std::string_view key) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
  size_t find(std::string_view key) const {
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      const Slot& s = m_slots[i];
      if (s.entry == kNone || std::string_view(m_keys).substr(s.offset, s.length) == key) return i;
    }
  }
  void grow() {
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(old.empty() ? 64 : old.size() * 2, Slot());
    for (const Slot& s : old)
      if (s.entry != kNone) m_slots[find(std::string_view(m_keys).substr(s.offset, s.length))] = s;
  }
  std::vector<Slot> m_slots;
  std::string m_keys;
  size_t m_count = 0;
};

// The translation table: entries "key text" in file order, and the first entry of each key.
struct Table {
  std::vector<std::string> entries;
  KeyIndex byKey;  // upper-cased keys
  std::string prefix;
  const MvlCodePage* page = nullptr;
};

// Parses the options. 0 or a result code.
int parseOptions(const char* const* options, Options& o) {
  for (int i = 0; i < 7; ++i) {
    if (!options[i]) continue;
    std::string value(options[i]);
    if (value.size() > kMaxOption) value.resize(kMaxOption);
    std::string up = upper(value);
    auto rest = [&](size_t n) { return value.substr(n); };
    if (up.rfind("/E=", 0) == 0) {
      if (value.size() < 4) {
        report("\nERROR /E= MISSING ENTRY");
        return kNoValue;
      }
      char c = value[3];
      if (isKeyChar(c)) {
        report("\nNEW SEPARATER MUST BE \nNOT A LETTER (A-Z, a-z), NOT A DIGIT (0-9) AND NOT '-'");
        return kBadSeparator;
      }
      o.separator = c;
      o.hasSeparator = true;
    } else if (up.rfind("/L=", 0) == 0) {
      if (value.size() < 4) {
        report("\nERROR /L= MISSING ENTRY");
        return kNoValue;
      }
      o.language = rest(3).substr(0, kMaxLanguageOption);
      o.hasLanguage = true;
    } else if (up.rfind("/T=", 0) == 0) {
      if (value.size() < 4) {
        report("\nERROR /T= MISSING ENTRY");
        return kNoValue;
      }
      o.codePage = rest(3).substr(0, kMaxCodePage);
    } else if (up.rfind("/F=", 0) == 0) {
      if (value.size() < 4) {
        report("\nERROR /F= MISSING ENTRY");
        return kNoValue;
      }
      o.table = rest(3);
      o.hasTable = true;
    } else if (up.rfind("/A", 0) == 0) {
      o.wait = true;
    } else if (up.rfind("/Q", 0) == 0) {
      o.quiet = true;
    } else if (up.rfind("/I", 0) == 0) {
      o.keepSeparator = true;
    } else if (up.rfind("/W", 0) == 0) {
      o.header = true;
    }
  }
  if (o.hasLanguage && o.hasTable) return 0;
  if (o.hasSeparator) report("\nERROR PARAMETER /L=LANGUAGE AND/OR /F=FILE MISSING");
  else if (o.hasTable) report("\nERROR PARAMETER /L=LANGUAGE MISSING");
  else if (o.hasLanguage) report("\nERROR PARAMETER /F=FILE MISSING");
  return kMissingOptions;
}

// Reads one whole line (with its line feed); false at the end.
bool readLine(std::FILE* f, std::string& line) {
  line.clear();
  char buf[4096];
  while (std::fgets(buf, sizeof buf, f)) {
    line += buf;
    if (!line.empty() && line.back() == '\n') return true;
  }
  return !line.empty();
}

struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

std::vector<std::string> tokens(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (isBlank(line[i]) || line[i] == '\n' || line[i] == '\r')) ++i;
    size_t start = i;
    while (i < line.size() && !isBlank(line[i]) && line[i] != '\n' && line[i] != '\r') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// A configuration text, empty when the key is absent.
std::string configText(const char* key) {
  std::string value;
  MvlCfgObject* object = mvl_cfggetat(nullptr, key);
  if (object && !object->isSection()) object->getString(value);
  return value;
}

bool startsWithIgnoringCase(const std::string& s, const char* prefix) {
  return strncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The text of the column (from 1) of an entry line, from p on (after the key).
std::string columnText(const char* p, size_t column, const MvlCodePage* page) {
  std::string text;
  for (size_t c = 1; c <= column; ++c) {
    while (isBlank(*p)) ++p;
    if (!*p || *p == '\n' || *p == '\r') return std::string();
    const char* begin = p;
    const char* end = nullptr;
    char open = *p;
    if (open == '~' || open == '"' || open == '[') {
      const char* close = mvl_mld::quotedEnd(p, open == '[' ? ']' : open, page);
      end = close ? close + 1 : p + std::strcspn(p, "\r\n");
      if (open == '~') text.assign(begin + 1, close ? close : end);
      else text.assign(begin, end);
    } else {
      end = p + std::strcspn(p, " \t\r\n");
      text.assign(begin, end);
    }
    p = end;
  }
  return text;
}

// Loads the table. 0 or a result code.
int loadTable(const Options& o, Table& t) {
  FileCloser in{std::fopen(o.table.c_str(), "r")};
  if (!in.f) {
    report("\nCAN'T OPEN FILE %s", o.table.c_str());
    return kNoTable;
  }
  if (!o.quiet) logText("\nLOAD FILE %s", o.table.c_str());
  std::string line;
  int state = 0;
  size_t position = 1;
  const MvlCodePage* scanPage = nullptr;
  while (readLine(in.f, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == ';' || line[start] == '\n' || line[start] == '\r') continue;
    std::string examined = line.substr(start);
    if (state == 0) {
      state = 1;
      std::vector<std::string> names = tokens(examined);
      if (!startsWithIgnoringCase(examined, "/sprachen ") && !startsWithIgnoringCase(examined, "/language ") &&
          !startsWithIgnoringCase(examined, "/lg ")) {
        report("\nLANGUAGELINE IS MISSING OR FALSE");
        names.clear();
      } else {
        names.erase(names.begin());
      }
      if (names.size() > kMaxTableLanguages) return kTooManyLanguages;
      for (const std::string& n : names)
        if (n.size() > kMaxTableName) return kTooManyLanguages;
      auto find = [&](const std::string& language) -> size_t {
        for (size_t i = 0; i < names.size(); ++i)
          if (strcasecmp(names[i].c_str(), language.c_str()) == 0) return i + 1;
        return 0;
      };
      position = 0;
      if (o.language[0] != '*') {
        std::string alternative = configText("mvl@system@altlang");
        if (!alternative.empty() && alternative != "??") position = find(alternative);
        if (!position) position = find(o.language);
        if (!position && !names.empty()) report("\nLANGUAGE TOKEN --- %s --- CAN NOT FOUND", o.language.c_str());
      }
      if (!position) position = 1;
      if (!o.quiet) logText("\n\nREAD LANGUAGELINE - \"%s\" FOUND ON POSITION %zu", o.language.c_str(), position);
      scanPage = mvl_mld::columnPage(position <= names.size() ? names[position - 1].c_str() : "");
      continue;
    }
    if (state == 1) {
      if (!startsWithIgnoringCase(examined, "/codepage ") && !startsWithIgnoringCase(examined, "/cp "))
        return kNoCodePageLine;
      std::vector<std::string> pages = tokens(examined);
      if (pages.size() <= position) return kTooFewCodePages;
      t.page = mvl_page_get(pages[position].c_str());
      if (!t.page) {
        report("ERROR: Falsche Codepage");
        return kUnknownCodePage;
      }
      state = 2;
      continue;
    }
    size_t keyEnd = examined.find_first_of(" \t\r\n");
    std::string key = examined.substr(0, keyEnd);
    if (t.prefix.empty()) {
      size_t dash = key.find('-');
      t.prefix = dash == std::string::npos ? key : key.substr(0, dash + 1);
      if (!o.quiet) {
        logText("\nSEARCH'T TOKEN = %s", t.prefix.c_str());
        logText("\nTOKEN-END = %c", o.separator);
      }
    }
    std::string text = columnText(examined.c_str() + key.size(), position, scanPage);
    t.byKey.add(upper(key), t.entries.size());
    t.entries.push_back(key + " " + text);
  }
  if (state == 1) return kNoCodePageLine;
  if (state == 0) report("\nLANGUAGELINE IS MISSING OR FALSE");
  return 0;
}

// The private protocol this process wrote last, removed when it writes the next one.
struct OwnProtocol {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
} s_ownProtocol;

// The protocol file "ori2lan.pro" in the folder, which may be shared with other users: it is
// written only when it is new or the user's own plain file (never through a symbolic link, into
// another user's file or into a file that has further names), and emptied only then. Whatever
// else the name stands for is not waited on: a pipe made there would hold every run for good.
// Otherwise the protocol goes to a new file of a unique name made exclusively beside it
// ("ori2lan_<pid>-XXXXXX.pro", marked by its writer), one a run: the one this process wrote
// before goes, and so do those of runs that have ended. *path: the file opened.
std::FILE* openProtocol(const std::string& folder, std::string* path) {
  *path = folder + "ori2lan.pro";
  int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd >= 0) {
    struct stat st {};
    const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
    if (!own || ::ftruncate(fd, 0) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    struct stat st {};
    if (!s_ownProtocol.path.empty() && ::lstat(s_ownProtocol.path.c_str(), &st) == 0 &&
        st.st_dev == s_ownProtocol.device && st.st_ino == s_ownProtocol.inode)
      ::unlink(s_ownProtocol.path.c_str());
    s_ownProtocol = {};
    const std::string prefix = folder + "ori2lan_";
    kvwinRemoveLeftovers(prefix, ".pro");
    std::string unique;
    fd = kvwinMakeMarkedFile(prefix, ".pro", &unique);  // mode 0600
    if (fd < 0) return nullptr;  // *path names "ori2lan.pro" for the message
    if (::fstat(fd, &st) == 0) s_ownProtocol = {unique, st.st_dev, st.st_ino};
    *path = unique;
  }
  std::FILE* f = ::fdopen(fd, "w");
  if (!f) ::close(fd);
  return f;
}

bool isAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

struct MvlFileCloser {
  void operator()(MvlFile* f) const { mvl_fclose(f); }
};

// Translates the source into the target. 0, -1 or a result code.
// *otherProtocol: the protocol file when it could not be "ori2lan.pro".
int translate(const char* source, const char* target, bool dialog, const Options& o, const Table& t,
              const MvlCodePage* targetPage, const std::string& targetPageName, std::string* otherProtocol) {
  char temp[520];
  if (!mvl_temp_getpath(temp, sizeof temp)) {
    report("\nCAN'T OPEN FILE ORI2LAN.PRO");
    return kNoTempPath;
  }
  std::string folder = temp;
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  FileCloser in{std::fopen(source, "r")};
  if (!in.f) {
    report("\nCAN'T OPEN FILE %s", source);
    return kNoSource;
  }
  std::unique_ptr<MvlFile, MvlFileCloser> out(mvl_fcreate(0, 0, 0, 0));
  if (!out || !mvl_fopen(target, "w", targetPage->number(), out.get())) {
    report("\nCAN'T OPEN FILE %s", target);
    return kNoTarget;
  }
  announceWriting(target);
  std::string protocolPath;
  FileCloser protocol{openProtocol(folder, &protocolPath)};
  if (!protocol.f) logText("\nCAN'T OPEN FILE %s", protocolPath.c_str());
  else if (protocolPath != folder + "ori2lan.pro") *otherProtocol = protocolPath;
  std::string written;
  if (o.header) {
    written = "; cp=" + targetPageName + " lg=" + o.language + "\n";
  }
  if (!o.quiet) logText("\nREAD FROM FILE %s \nWRITE TO FILE %s\n", source, target);
  int result = kDone;
  std::string line, key, upperKey, protoText, marker;
  int lineNumber = 0;
  auto flushProtocol = [&] {
    if (protocol.f && !protoText.empty()) std::fwrite(protoText.data(), 1, protoText.size(), protocol.f);
    protoText.clear();
  };
  while (readLine(in.f, line)) {
    ++lineNumber;
    const size_t commentAt = std::min(line.size(), dialog ? line.find("//") : line.find(';'));
    const std::string_view whole(line);
    const std::string_view rest = whole.substr(0, commentAt);
    const std::string_view comment = whole.substr(commentAt);
    size_t from = 0, at;
    while (!t.prefix.empty() && (at = rest.find(t.prefix, from)) != std::string_view::npos) {
      written.append(rest.substr(from, at - from));
      size_t end = at;
      while (end < rest.size() && isKeyChar(rest[end])) ++end;
      if (end == at) {  // a prefix of no key character: copied as it stands
        end = at + t.prefix.size();
        written.append(rest.substr(at, end - at));
        from = end;
        continue;
      }
      key.assign(rest.substr(at, end - at));
      protoText.append("\nLINE: ");
      std::string number = std::to_string(lineNumber);  // "%4i"
      if (number.size() < 4) protoText.append(4 - number.size(), ' ');
      protoText.append(number).append(" - EXCHANGE  ").append(key);
      if (key.size() < 10) protoText.append(10 - key.size(), ' ');
      protoText += ' ';
      upperKey = upper(key);
      long found = t.byKey.lookup(upperKey);
      if (found >= 0) {
        const std::string& entry = t.entries[static_cast<size_t>(found)];
        std::string_view text = std::string_view(entry).substr(entry.find(' ') + 1);
        if (dialog) {
          marker.assign("/*").append(key).append("*/");
          if (rest.find(marker, end) == std::string_view::npos && comment.find(marker) == std::string_view::npos)
            written += marker;
        }
        std::string convertedText;
        if (t.page != targetPage && !isAscii(std::string(text))) {
          char* converted = nullptr;
          if (mvl_page_trans(targetPage, t.page, &converted, std::string(text).c_str())) {
            convertedText = converted;
            text = convertedText;
          }
          mvl_free(converted);  // a text without a place in the target page stays as the table has it
        }
        written.append(text);
        protoText.append(" TO  ").append(text).append(" ");
        if (!o.quiet) logText(".");
        if (end < rest.size() && rest[end] == o.separator && !o.keepSeparator) ++end;
      } else {
        written += key;
        protoText.append(" - ").append(key).append(" CAN NOT FOUND");
        result = kNotFound;
        if (o.wait) {
          report("\n--- %s --- CAN NOT FOUND\nHIT A KEY", key.c_str());
          kvedWaitKey();
        }
      }
      from = end;
    }
    written.append(rest.substr(from));
    written.append(comment);
    if (written.size() > 65536) {
      mvl_fputs(written.c_str(), out.get());
      written.clear();
    }
    if (protoText.size() > 65536) flushProtocol();
  }
  flushProtocol();
  mvl_fputs(written.c_str(), out.get());
  if (!mvl_fclose(out.release())) {
    report("\nCAN'T OPEN FILE %s", target);
    return kNoTarget;
  }
  return result;
}

// The work of mvl_ori2lan (may throw when memory runs out).
int ori2lan(const char* source, const char* target, const char* const* options) {
  std::string targetPageName = "iso8859-1";
  resbuf sys{};
  if (kvedGetVar("SYSCODEPAGE", &sys) == RTNORM && sys.restype == RTSTR) {
    if (sys.resval.str && std::strlen(sys.resval.str) < kMaxCodePage) targetPageName = sys.resval.str;
    std::free(sys.resval.str);
  }
  if (source && target && strcasecmp(source, target) == 0) {
    report("\nSOURCE AND TARGET FILE ARE EQUAL");
    return kSameFile;
  }
  if (!source || !target || !options[0] || !options[1]) return kMissingOptions;
  struct stat a, b;
  if (::stat(source, &a) == 0 && ::stat(target, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
    report("\nSOURCE AND TARGET FILE ARE EQUAL");
    return kSameFile;
  }
  const size_t n = std::strlen(target);
  const bool dialog = n >= 4 && strcasecmp(target + n - 4, ".dcl") == 0;
  Options o;
  int code = parseOptions(options, o);
  if (code) return code;
  if (!o.codePage.empty()) targetPageName = o.codePage;
  const MvlCodePage* targetPage = mvl_page_get(targetPageName.c_str());
  if (!targetPage) {
    report("ERROR: Falsche Codepage");
    return kUnknownCodePage;
  }
  Table table;
  std::string otherProtocol;
  code = loadTable(o, table);
  if (code) return code;
  if (table.prefix.empty()) {
    if (!mvl_oscpy(source, target)) {
      report("\nCAN'T OPEN FILE %s", target);
      return kNoTarget;
    }
    announceWriting(target);
    code = kDone;
  } else {
    code = translate(source, target, dialog, o, table, targetPage, targetPageName, &otherProtocol);
    if (code > 0) return code;
  }
  // A protocol that had to go to a file of another name is named in full, also on the command
  // line: nobody would find it otherwise.
  if (!otherProtocol.empty()) report("\nATTENTION TO RECORD FILE %s", otherProtocol.c_str());
  else if (!o.quiet) logText("\nATTENTION TO RECORD FILE ORI2LAN.PRO");
  logText("\nCREAT FILE %s\n", target);  // the run's last line ends it
  return code;
}

}  // namespace

extern "C" int mvl_ori2lan(const char* source, const char* target, const char* option1, const char* option2,
                           const char* option3, const char* option4, const char* option5, const char* option6,
                           const char* option7) {
  const char* options[7] = {option1, option2, option3, option4, option5, option6, option7};
  try {
    return ori2lan(source, target, options);
  } catch (...) {
    return kNoMemory;
  }
}
