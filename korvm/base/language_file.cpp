#include "korvm/base/language_file.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "mavren/mvl_codepage.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_os.h"

namespace {

constexpr int kMaxLine = 4095;      // characters of a line, its line feed not counted
constexpr int kMaxLanguages = 38;   // columns of a file
constexpr size_t kMaxName = 14;     // characters of a language name
constexpr size_t kMaxLanguageArg = 20;

// The walk of mvl_mld_next_entry: the entry returned last and its handle. An entry removed while
// it is the current one hands the walk to the entry before it (atStart: before the first).
MvlMldFile* g_walkHandle = nullptr;
MvlMldEntry* g_walkEntry = nullptr;
bool g_walkAtStart = false;
// The steady round (0: none) and the last round given out.
uint64_t g_steadyRound = 0;
uint64_t g_steadyRounds = 0;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A line that is not interpreted: a comment or an empty line.
bool isComment(const char* line) { return *line == ' ' || *line == '\n' || *line == '\r' || *line == ';' || !*line; }

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool startsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// Words of a line separated by blanks, tabs and line ends.
std::vector<std::string> words(const char* line) {
  std::vector<std::string> out;
  const char* p = line;
  while (*p) {
    while (*p && (isBlank(*p) || *p == '\n' || *p == '\r')) ++p;
    const char* start = p;
    while (*p && !isBlank(*p) && *p != '\n' && *p != '\r') ++p;
    if (p > start) out.emplace_back(start, p);
  }
  return out;
}

// Reads one line of at most kMaxLine characters (with its line feed). 1 a line, 0 the end, -1 a
// longer line.
int readLine(std::FILE* f, std::string& line) {
  char buf[kMaxLine + 2];
  if (!std::fgets(buf, sizeof buf, f)) return 0;
  size_t n = std::strlen(buf);
  if (n == sizeof buf - 1 && buf[n - 1] != '\n') return -1;
  line.assign(buf, n);
  return 1;
}

// The language line: the names after the keyword. 0, -1400 (no language line) or -1500.
int parseLanguageLine(const char* line, std::vector<std::string>& names) {
  std::string up = upper(line);
  if (!startsWith(up, "/SPRACHEN") && !startsWith(up, "/LANGUAGES") && !startsWith(up, "/LG")) return -1400;
  std::vector<std::string> w = words(line);
  names.assign(w.begin() + 1, w.end());
  if (names.size() > static_cast<size_t>(kMaxLanguages)) return -1500;
  for (const std::string& n : names)
    if (n.size() > kMaxName) return -1500;
  return 0;
}

// Position (from 1) of the language among the names, 0 when absent.
int languagePosition(const std::vector<std::string>& names, const char* language) {
  std::string lang(language ? language : "");
  if (lang.size() > kMaxLanguageArg) lang.resize(kMaxLanguageArg);
  for (size_t i = 0; i < names.size(); ++i)
    if (strcasecmp(names[i].c_str(), lang.c_str()) == 0) return static_cast<int>(i) + 1;
  return 0;
}

// The end of the n-th word after the keyword of a header line (n 0: of the keyword itself);
// null when the line has fewer words.
const char* wordEnd(const char* line, size_t n) {
  const char* p = line;
  for (size_t i = 0; i <= n; ++i) {
    while (*p && (isBlank(*p) || *p == '\n' || *p == '\r')) ++p;
    if (!*p) return nullptr;
    while (*p && !isBlank(*p) && *p != '\n' && *p != '\r') ++p;
  }
  return p;
}

bool isCodePageLine(const char* line) {
  std::string up = upper(line);
  return startsWith(up, "/CODEPAGE") || startsWith(up, "/CP");
}

// The file code page of the language at position (0: the system page). 0, -1700.
int codePageAt(const char* line, int position, const MvlCodePage** page) {
  *page = mvl_page_getsysaddr();
  if (position == 0) return 0;
  std::vector<std::string> w = words(line);
  if (static_cast<int>(w.size()) <= position) return -1700;
  *page = mvl_page_get(w[position].c_str());
  return *page ? 0 : -1700;
}

// One scanned text of an entry line: [begin, end) with its quotes.
struct Column {
  const char* begin;
  const char* end;
};

// Scans the texts of an entry line for the given column pages (the number of columns is the
// number of pages). Fills the opening character and the columns. 0, -1600, -1601.
int scanEntry(const char* line, const std::vector<const MvlCodePage*>& pages, char* openChar, std::vector<Column>& cols,
              const char** afterNumber = nullptr) {
  const char* p = line;
  while (isBlank(*p)) ++p;
  while (*p && !isBlank(*p) && *p != '\n' && *p != '\r') ++p;
  while (isBlank(*p)) ++p;
  if (afterNumber) *afterNumber = p;
  char open = *p;
  char close = open == '[' ? ']' : open;
  *openChar = open;
  cols.clear();
  for (const MvlCodePage* page : pages) {
    while (isBlank(*p)) ++p;
    if (*p != open || !open || open == '\n' || open == '\r') return -1600;
    const char* e = mvl_mld::quotedEnd(p, close, page);
    if (!e) return -1601;
    cols.push_back({p, e + 1});
    p = e + 1;
  }
  return 0;
}

// The header of a file as read for a language.
struct Header {
  std::vector<std::string> names;
  std::vector<const MvlCodePage*> scanPages;  // per column
  int position = 0;
  const MvlCodePage* filePage = nullptr;
};

void setScanPages(Header& h) {
  h.scanPages.clear();
  for (const std::string& n : h.names) h.scanPages.push_back(mvl_mld::columnPage(n.c_str()));
}

bool isAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// The line in the system code page (ASCII lines are the same in every page).
bool toSystem(const std::string& line, const MvlCodePage* page, std::string& out) {
  if (page == mvl_page_getsysaddr() || isAscii(line)) {
    out = line;
    return true;
  }
  char* converted = nullptr;
  if (!mvl_page_trans(mvl_page_getsysaddr(), page, &converted, line.c_str())) return false;
  out = converted;
  mvl_free(converted);
  return true;
}

void freeEntry(MvlMldEntry* e) {
  if (!e) return;
  if (g_walkEntry == e) {
    g_walkEntry = e->prev;
    g_walkAtStart = !e->prev;
  }
  mvl_free(e);  // its texts live in the same block
}

void freeEntries(MvlMldFile* h) {
  if (g_walkHandle == h) {
    g_walkHandle = nullptr;
    g_walkEntry = nullptr;
  }
  for (MvlMldEntry* e = h->first; e;) {
    MvlMldEntry* next = e->next;
    freeEntry(e);
    e = next;
  }
  h->first = nullptr;
  h->count = 0;
  ++h->generation;
}

// A new entry, its texts in one block with it (a file holds thousands); null when memory runs
// out (code set).
MvlMldEntry* makeEntry(const char* key, const std::string& number, const std::string& firstText, const std::string& text,
                       char open, char close, int* code) {
  const char o[2] = {open, 0}, c[2] = {close, 0};
  const std::string_view texts[] = {key, number, firstText, text, o, c};
  size_t size = sizeof(MvlMldEntry);
  for (std::string_view t : texts) size += t.size() + 1;
  auto* e = static_cast<MvlMldEntry*>(mvl_calloc(1, size));
  if (!e) {
    *code = -1301;
    return nullptr;
  }
  char* at = reinterpret_cast<char*>(e + 1);
  char** fields[] = {&e->key, &e->number, &e->firstText, &e->text, &e->open, &e->close};
  for (size_t i = 0; i < 6; ++i) {
    std::memcpy(at, texts[i].data(), texts[i].size());  // the block is zeroed: the end is there
    *fields[i] = at;
    at += texts[i].size() + 1;
  }
  return e;
}

// The entry number of a number text (digits from the start), kept within 32 bits.
int32_t numberOf(const char* text) {
  int64_t n = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    if (n > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(n);
}

struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

// Reads the file for the language into the (empty) handle. Count or a negative code.
int readFile(MvlMldFile* h, const char* path, const char* language) {
  FileCloser in{std::fopen(path, "r")};
  if (!in.f) return -1200;
  Header hd;
  int state = 0;  // 0 language line, 1 code-page line, 2 entries
  int32_t highest = 0;
  MvlMldEntry* last = nullptr;
  std::string line, converted;
  std::vector<Column> cols;
  std::vector<const MvlCodePage*> sysPages;
  bool singleByteColumns = true;
  int r;
  while ((r = readLine(in.f, line)) != 0) {
    if (r < 0) return -1600;
    if (isComment(line.c_str())) continue;
    if (state == 0) {
      int code = parseLanguageLine(line.c_str(), hd.names);
      if (code) return code;
      hd.position = languagePosition(hd.names, language);
      setScanPages(hd);
      sysPages.assign(hd.names.size(), mvl_page_getsysaddr());
      singleByteColumns = true;
      for (const MvlCodePage* page : hd.scanPages)
        if (mvl_mld::isDoubleBytePage(page)) singleByteColumns = false;
      state = 1;
      continue;
    }
    if (state == 1) {
      if (!isCodePageLine(line.c_str())) return -1701;
      int code = codePageAt(line.c_str(), hd.position, &hd.filePage);
      if (code) return code;
      state = 2;
      continue;
    }
    char open = 0;
    int code = scanEntry(line.c_str(), hd.scanPages, &open, cols);
    if (code) return code;
    if (open != '"' && open != '~' && open != '[') return -1300;
    // The entry from the line in the system page, whose texts are scanned in that page. An ASCII
    // line of single-byte columns reads the same in every page: its first scan stands.
    const std::string* entryLine = &line;
    if (!singleByteColumns || !isAscii(line)) {
      if (!toSystem(line, hd.filePage, converted)) return -1600;
      code = scanEntry(converted.c_str(), sysPages, &open, cols);
      if (code) return code;
      entryLine = &converted;
    }
    const char* numBegin = entryLine->c_str();
    while (isBlank(*numBegin)) ++numBegin;
    const char* numEnd = numBegin;
    while (*numEnd && !isBlank(*numEnd) && *numEnd != '\n' && *numEnd != '\r') ++numEnd;
    // The number is the first word as it stands; a number of 0 (or a word that is no number) is
    // read like any other entry: the walks of the entries end there (mvl_mld_next_entry answers
    // it with the cursor 0, which would start the walk again).
    std::string number(numBegin, numEnd);
    auto inner = [](const Column& c) { return std::string(c.begin + 1, c.end - 1); };
    std::string first = cols.empty() ? std::string() : inner(cols[0]);
    std::string text = hd.position ? inner(cols[hd.position - 1]) : std::string("??");
    MvlMldEntry* e = makeEntry(path, number, first, text, open, open == '[' ? ']' : open, &code);
    if (!e) return code;
    e->prev = last;
    if (last) last->next = e;
    else h->first = e;
    last = e;
    ++h->count;
    int32_t n = numberOf(e->number);
    if (n > highest) highest = n;
  }
  h->nextNumber = highest < INT32_MAX ? highest + 1 : INT32_MAX;
  return h->count;
}

std::string newPathOf(const char* path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p + ".new";
}

// Line without its line end, and the line end it had.
std::string chomp(const std::string& line) {
  size_t n = line.size();
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
  return line.substr(0, n);
}

// Writes one line of a rewrite. 0; -1600 when the line would be longer than a line may be (the
// file would no longer read); writeCode when the write fails.
int putLine(std::FILE* out, const std::string& line, int writeCode) {
  size_t n = line.size();
  if (n > 0 && line[n - 1] == '\n') --n;
  if (n > static_cast<size_t>(kMaxLine)) return -1600;
  return std::fputs(line.c_str(), out) < 0 ? writeCode : 0;
}

// A file rewritten line by line: read from the file, written into its ".new" file, which
// replaces the file only once it is complete (a failure leaves the file as it was).
struct Rewrite {
  FileCloser in{nullptr};
  FileCloser out{nullptr};
  std::string path, newPath;

  // 0, or openCode when the file cannot be read, createCode when its ".new" file cannot be made.
  int open(const char* file, int openCode, int createCode) {
    in.f = std::fopen(file, "r");
    if (!in.f) return openCode;
    path = newPath = newPathOf(file);
    path.resize(path.size() - 4);
    std::remove(newPath.c_str());
    out.f = std::fopen(newPath.c_str(), "w");
    return out.f ? 0 : createCode;
  }

  // Ends the rewrite with the code of the work so far: the ".new" file replaces the file when
  // the code is 0 and it closes well (else writeCode), and goes on any failure. 0, the code, or
  // -2 when the replacement fails.
  int finish(int code, int writeCode) {
    if (std::fclose(out.f) != 0 && code == 0) code = writeCode;
    out.f = nullptr;
    if (code) {
      std::remove(newPath.c_str());
      return code;
    }
    std::fclose(in.f);
    in.f = nullptr;
    if (std::rename(newPath.c_str(), path.c_str()) != 0) {
      std::remove(newPath.c_str());
      return -2;
    }
    return 0;
  }
};

// The entry line with a new last column, the quoted text: right behind the line's last text,
// or behind its number when it has none, so that whatever follows the texts (the reader passes
// it over) stays behind them.
std::string withLastColumn(const std::string& line, const char* afterNumber, const std::vector<Column>& cols,
                           const std::string& quoted) {
  if (!cols.empty()) {
    const size_t at = static_cast<size_t>(cols.back().end - line.c_str());
    return line.substr(0, at) + " " + quoted + line.substr(at);
  }
  const size_t at = static_cast<size_t>(afterNumber - line.c_str());
  std::string head = line.substr(0, at), rest = line.substr(at);
  if (head.empty() || !isBlank(head.back())) head += ' ';
  if (!rest.empty() && rest[0] != '\n' && rest[0] != '\r') rest = " " + rest;
  return head + quoted + (rest.empty() ? "\n" : rest);
}

// Adds the language as a new last column: "??" in every entry, quoted as the entry's texts are.
// 0 or a negative code.
int addColumn(const char* path, const char* language, const char* codePage) {
  Rewrite rw;
  if (int opened = rw.open(path, -1000, -1001)) return opened;
  std::FILE* in = rw.in.f;
  std::FILE* out = rw.out.f;
  Header hd;
  int state = 0, code = 0;
  std::string line;
  int r;
  while (code == 0 && (r = readLine(in, line)) != 0) {
    if (r < 0) {
      code = -1600;
      break;
    }
    std::string written = line;
    if (!isComment(line.c_str())) {
      if (state == 0) {
        if (parseLanguageLine(line.c_str(), hd.names) != 0) code = -2206;
        setScanPages(hd);
        const std::string ending = line.substr(chomp(line).size());
        written = chomp(line) + " " + language + (ending.empty() ? "\n" : ending);
        state = 1;
      } else if (state == 1) {
        // The new page stands at the new language's place: behind the pages of the languages
        // before it (a line may name more pages than languages). A line with too few pages
        // leaves it no place.
        const char* at = wordEnd(line.c_str(), hd.names.size());
        if (!isCodePageLine(line.c_str())) code = -1701;
        else if (!at) code = -1700;
        else written = std::string(line.c_str(), at) + " " + codePage + at;
        state = 2;
      } else {
        char open = 0;
        std::vector<Column> cols;
        const char* afterNumber = nullptr;
        code = scanEntry(line.c_str(), hd.scanPages, &open, cols, &afterNumber);
        if (cols.empty()) open = '"';
        const std::string quoted = std::string(1, open) + "??" + (open == '[' ? ']' : open);
        if (code == 0) written = withLastColumn(line, afterNumber, cols, quoted);
      }
    }
    if (code == 0) code = putLine(out, written, -1001);
  }
  return rw.finish(code, -1001);
}

// The text as it is written between the quotes: a closing character not yet escaped gets a
// backslash, so that the line reads back as one text.
std::string escapedFor(const std::string& text, char close) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == close && (i == 0 || text[i - 1] != '\\')) out += '\\';
    out += text[i];
  }
  return out;
}

// Whether the text can stand between the quotes of an entry line (closed by close) and read
// back as one text: no line end in it, no backslash at its end (it would escape the closing
// character), and no closing character after two or more backslashes (single-byte and
// double-byte pages read those apart).
bool writableText(const char* text, char close) {
  size_t backslashes = 0;  // right before the current character
  for (const char* p = text; *p; ++p) {
    if (*p == '\n' || *p == '\r' || (*p == close && backslashes >= 2)) return false;
    backslashes = *p == '\\' ? backslashes + 1 : 0;
  }
  return backslashes == 0;
}

// The line with the number written with the entry's text in the language's column. 0 or code.
int mergeLine(const std::string& line, const Header& hd, const MvlMldEntry* e, std::string& out) {
  if (std::strcmp(e->text, "??") == 0) {
    out = line;
    return 0;
  }
  char open = 0;
  std::vector<Column> cols;
  const char* afterNumber = nullptr;
  int code = scanEntry(line.c_str(), hd.scanPages, &open, cols, &afterNumber);
  if (code) return code;
  if (cols.empty()) open = *e->open;
  if (open != '"' && open != '[' && open != '~') return -1100;
  // The text is quoted as the line's other texts are, or the line would not read.
  const char close = open == '[' ? ']' : open;
  if (!writableText(e->text, close)) return -1601;
  char* converted = nullptr;
  std::string text = escapedFor(e->text, close);
  if (hd.filePage == mvl_page_getsysaddr() || isAscii(text)) {
    converted = mvl_strdup(text.c_str());
    if (!converted) return -1101;
  } else if (!mvl_page_trans(hd.filePage, mvl_page_getsysaddr(), &converted, text.c_str())) {
    return -1600;  // the text has no place in the file's code page
  }
  std::string quoted = open + std::string(converted) + close;
  mvl_free(converted);
  if (hd.position == 0) {
    out = withLastColumn(line, afterNumber, cols, quoted);
    return 0;
  }
  out.assign(line.c_str(), afterNumber);
  for (int i = 0; i + 1 < hd.position; ++i) out.append(cols[i].begin, cols[i].end).append(" ");
  out += quoted;
  out += cols[hd.position - 1].end;
  return 0;
}

// Writes the entry's text under its number into the file for the language (a placeholder line
// is added when no line has the number). 0 or a negative code.
int writeText(const char* path, const char* language, const MvlMldEntry* e) {
  Rewrite rw;
  if (int opened = rw.open(path, -2203, -2208)) return opened;
  std::FILE* in = rw.in.f;
  std::FILE* out = rw.out.f;
  Header hd;
  int state = 0, code = 0;
  bool found = false;
  int32_t number = numberOf(e->number);
  std::string line, written;
  int r;
  while (code == 0 && (r = readLine(in, line)) != 0) {
    if (r < 0) {
      code = -1600;
      break;
    }
    written = line;
    if (!isComment(line.c_str())) {
      if (state == 0) {
        if (parseLanguageLine(line.c_str(), hd.names) != 0) code = -2206;
        hd.position = languagePosition(hd.names, language);
        setScanPages(hd);
        state = 1;
      } else if (state == 1) {
        code = isCodePageLine(line.c_str()) ? codePageAt(line.c_str(), hd.position, &hd.filePage) : -1701;
        state = 2;
      } else {
        const char* p = line.c_str();
        while (isBlank(*p)) ++p;
        if (numberOf(p) == number && *p >= '0' && *p <= '9') {
          found = true;
          code = mergeLine(line, hd, e, written);
        }
      }
    }
    if (code == 0) code = putLine(out, written, -2208);
  }
  if (code == 0 && state < 2) code = state == 0 ? -2206 : -1701;
  if (code == 0 && !found) {
    if (!line.empty() && line.back() != '\n' && std::fputs("\n", out) < 0) code = -2208;
    std::string placeholder = e->number;
    for (size_t i = 0; i < hd.names.size(); ++i) placeholder += " \"??" + std::string(e->number) + "\"";
    placeholder += "\n";
    if (code == 0 && hd.names.empty()) {
      // No column to hold it: the text alone.
      placeholder = std::string(e->number) + "\n";
    }
    if (code == 0) code = mergeLine(placeholder, hd, e, written);
    if (code == 0) code = putLine(out, written, -2208);
  }
  return rw.finish(code, -2208);
}

// Makes sure the file has a column for the language. 0 or a negative code (-2700 empty file).
int prepare(const char* path, const char* language, const char* codePage) {
  std::vector<std::string> names;
  {
    FileCloser in{std::fopen(path, "r")};
    if (!in.f) return -2103;
    std::string line;
    int r;
    while ((r = readLine(in.f, line)) > 0 && isComment(line.c_str())) {
    }
    if (r < 0) return -1600;
    if (r == 0) return -2700;
    if (parseLanguageLine(line.c_str(), names) == -1400) return 0;  // read later, with its error
    if (languagePosition(names, language)) return 0;
  }
  MvlMldFile test{};
  int code = readFile(&test, path, language);
  freeEntries(&test);
  if (code < 0) return code;
  // The new column must keep the file readable.
  if (names.size() >= static_cast<size_t>(kMaxLanguages) || !*language || std::strlen(language) > kMaxName ||
      std::strpbrk(language, " \t\r\n") || !*codePage || std::strpbrk(codePage, " \t\r\n"))
    return -1500;
  // A code page the file could not be read in would leave the new column unreadable.
  if (!mvl_page_get(codePage)) return -1700;
  return addColumn(path, language, codePage);
}

// Writes the two header lines into an empty file. 0, -2103 or -1400.
int createFile(const char* path, const char* language, const char* codePage) {
  {
    FileCloser in{std::fopen(path, "r")};
    if (!in.f) return -2103;
    if (std::fgetc(in.f) != EOF) return -1400;
  }
  FileCloser out{std::fopen(path, "w")};
  if (!out.f) return -2103;
  if (std::fprintf(out.f, "/lg %s", language) < 0 || std::fprintf(out.f, "\n/cp %s\n", codePage) < 0) return -2103;
  if (std::fclose(out.f) != 0) {
    out.f = nullptr;
    return -2103;
  }
  out.f = nullptr;
  return 0;
}

// The work copy ("<file>.new") of a language file that a change of several steps rewrites:
// each step rewrites the copy, and the copy takes the file's place only once every step has
// succeeded, so that a failure in any of them leaves the file as it was.
class WorkCopy {
 public:
  explicit WorkCopy(const char* file) : m_copy(newPathOf(file)), m_file(m_copy.substr(0, m_copy.size() - 4)) {}
  ~WorkCopy() {
    if (!m_done) std::remove(m_copy.c_str());
  }
  WorkCopy(const WorkCopy&) = delete;
  WorkCopy& operator=(const WorkCopy&) = delete;

  // Copies the file. 0; -2103 when the file cannot be read, -2208 when the copy cannot be made.
  int begin() {
    FileCloser in{std::fopen(m_file.c_str(), "rb")};
    if (!in.f) return -2103;
    std::remove(m_copy.c_str());
    FileCloser out{std::fopen(m_copy.c_str(), "wb")};
    if (!out.f) return -2208;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in.f)) > 0)
      if (std::fwrite(buf, 1, n, out.f) != n) return -2208;
    if (std::ferror(in.f)) return -2103;
    const int closed = std::fclose(out.f);
    out.f = nullptr;
    return closed == 0 ? 0 : -2208;
  }
  const char* path() const { return m_copy.c_str(); }
  // The copy takes the file's place. 0, or -2 when it cannot.
  int commit() {
    if (std::rename(m_copy.c_str(), m_file.c_str()) != 0) return -2;
    m_done = true;
    return 0;
  }

 private:
  std::string m_copy, m_file;
  bool m_done = false;
};

}  // namespace

namespace mvl_mld {

const MvlCodePage* columnPage(const char* name) {
  static const struct {
    const char* language;
    const char* page;
  } kPages[] = {{"ROK", "ksc5601"}, {"KOR", "ksc5601"}, {"RC", "big5"}, {"CHT", "big5"},
                {"PRC", "gb2312"},  {"CHS", "gb2312"},  {"J", "dos932"}, {"JPN", "dos932"}};
  for (const auto& p : kPages)
    if (name && strcasecmp(name, p.language) == 0) return mvl_page_get(p.page);
  return mvl_page_get("ansi_1252");
}

bool isDoubleBytePage(const MvlCodePage* page) {
  int n = page ? page->number() : 0;
  return n == 932 || n == 936 || n == 949 || n == 950;
}

const char* quotedEnd(const char* text, char close, const MvlCodePage* page) {
  if (!text || !*text) return nullptr;
  const bool doubleByte = isDoubleBytePage(page);
  const char* p = text + 1;
  bool afterBackslash = false;
  if (!doubleByte && (static_cast<unsigned char>(close) < 0x80 || !page || page->number() != 65001)) {
    // Byte by byte: no byte of a longer UTF-8 character equals an ASCII closing character or a
    // backslash, so the characters need not be measured.
    for (; *p && *p != '\n' && *p != '\r'; ++p) {
      if (*p == close && !afterBackslash) return p;
      afterBackslash = *p == '\\' ? !afterBackslash : false;
    }
    return nullptr;
  }
  while (*p && *p != '\n' && *p != '\r') {
    int n = page ? page->charLength(p) : 1;
    if (n <= 0) n = 1;
    if (n == 1) {
      if (*p == close && !afterBackslash) return p;
      if (*p == '\\') afterBackslash = doubleByte ? true : !afterBackslash;
      else afterBackslash = false;
    } else {
      afterBackslash = false;
    }
    p += n;
  }
  return nullptr;
}

}  // namespace mvl_mld

extern "C" {

int mvl_mld_new(MvlMldFile** handle) {
  if (!handle) return 0;
  *handle = static_cast<MvlMldFile*>(mvl_calloc(1, sizeof(MvlMldFile)));
  if (!*handle) return 0;
  (*handle)->nextNumber = 1;
  return 1;
}

void mvl_mld_free(MvlMldFile* handle) {
  if (!handle) return;
  freeEntries(handle);
  mvl_free(handle->stamp);
  mvl_free(handle);
}

int mvl_mld_reload(MvlMldFile* handle, const char* path, const char* language) {
  if (!handle) return -1;
  if (!path) return -1200;
  try {
    if (g_steadyRound != 0 && handle->checked == g_steadyRound && handle->stamp) return handle->count;
    handle->checked = g_steadyRound;
    if (!mvl_oshaschanged(path, &handle->stamp)) return handle->count;
    freeEntries(handle);
    handle->nextNumber = 1;
    int code = readFile(handle, path, language);
    // A file that did not read is read again next time, once it is mended.
    if (code < 0) handle->stamp = mvl_free(handle->stamp);
    return code;
  } catch (...) {
    handle->stamp = mvl_free(handle->stamp);
    return -1201;
  }
}

int mvl_mld_next_entry(MvlMldFile* handle, int* cursor, const char** text, const char** key) {
  if (!handle || !cursor) return 0;
  MvlMldEntry* e;
  if (*cursor == 0) e = handle->first;
  else if (g_walkHandle != handle) e = nullptr;
  else if (g_walkAtStart) e = handle->first;
  else e = g_walkEntry ? g_walkEntry->next : nullptr;
  g_walkHandle = handle;
  g_walkEntry = e;
  g_walkAtStart = false;
  if (!e) {
    g_walkHandle = nullptr;
    return 0;
  }
  *cursor = numberOf(e->number);
  if (text) *text = e->text;
  if (key) *key = e->key;
  return 1;
}

void mvl_mld_remove_key(MvlMldFile* handle, const char* key) {
  if (!handle || !key) return;
  ++handle->generation;
  for (MvlMldEntry* e = handle->first; e;) {
    MvlMldEntry* next = e->next;
    if (strcasecmp(e->key, key) == 0) {
      if (e->prev) e->prev->next = e->next;
      else handle->first = e->next;
      if (e->next) e->next->prev = e->prev;
      freeEntry(e);
    }
    e = next;
  }
}

int mvl_mld_add_text(MvlMldFile* handle, const char* path, const char* text1, const char* language1,
                     const char* codePage1, const char* text2, const char* language2, const char* codePage2) {
  if (!handle) return -1;
  if (!path || !text1 || !language1 || !codePage1 || !text2 || !language2 || !codePage2) return -2103;
  try {
    // A text that cannot be written as one quoted text of its line is refused before anything
    // is written.
    if (!writableText(text1, '"') || !writableText(text2, '"')) return -1601;
    // Every step (the header of an empty file, the columns of new languages, the text of each
    // language) rewrites the work copy; the file changes only when all of them succeed.
    WorkCopy work(path);
    int code = work.begin();
    if (code) return code;
    const char* file = work.path();
    code = prepare(file, language1, codePage1);
    if (code == -2700) {
      code = createFile(file, language1, codePage1);
      if (code == 0) code = prepare(file, language1, codePage1);
    }
    if (code) return code;
    code = prepare(file, language2, codePage2);
    if (code) return code;
    if (!handle->first) {
      code = mvl_mld_reload(handle, path, language1);
      if (code < 0) return code;
    }
    if (handle->nextNumber > 0xFFFF) return -1301;  // numbers are written in 16 bits
    char number[8];
    std::snprintf(number, sizeof number, "%04hu", static_cast<unsigned short>(handle->nextNumber));
    MvlMldEntry* e = makeEntry(path, number, text1, text1, '"', '"', &code);
    if (!e) return code;
    MvlMldEntry* last = handle->first;
    while (last && last->next) last = last->next;
    e->prev = last;
    if (last) last->next = e;
    else handle->first = e;
    ++handle->count;
    ++handle->nextNumber;
    // The file stays as it was on a failure from here on: the handle loses the new entry again.
    auto failed = [&](int result) {
      if (e->prev) e->prev->next = nullptr;
      else handle->first = nullptr;
      freeEntry(e);
      --handle->count;
      --handle->nextNumber;
      return result;
    };
    code = writeText(file, language1, e);
    if (code) return failed(code);
    MvlMldEntry* second = makeEntry(path, number, text2, text2, '"', '"', &code);
    if (!second) return failed(code);
    code = writeText(file, language2, second);
    freeEntry(second);
    if (code) return failed(code);
    // The file must read for both languages once written: a text that a language cannot read
    // (a line with characters its code page lacks) is refused.
    for (const char* language : {language1, language2}) {
      MvlMldFile check{};
      code = readFile(&check, file, language);
      freeEntries(&check);
      if (code < 0) return failed(code);
    }
    code = work.commit();
    if (code) return failed(code);
    // Other handles of the file look at it again.
    if (g_steadyRound != 0) g_steadyRound = ++g_steadyRounds;
    code = mvl_mld_reload(handle, path, language1);
    return code < 0 ? code : 0;
  } catch (...) {
    return -2101;
  }
}

}  // extern "C"

MvlMldSteady::MvlMldSteady() : m_outer(g_steadyRound) { g_steadyRound = ++g_steadyRounds; }
// A text added within the round may have changed a file the outer round checked already.
MvlMldSteady::~MvlMldSteady() { g_steadyRound = m_outer != 0 ? ++g_steadyRounds : 0; }
