/*
 * Looks up character pages in a fixed table and uses them to walk, convert and search texts. A
 * page is a pointer into that table, found by name, number or alias, so it stays valid for the
 * whole run and is not freed. The functions that take a page read a null one as UTF-8.
 * charLength() finds the character boundaries for both the page-aware search and the upper-casing.
 * The user count and the trace level are process-wide values that the other functions do not
 * consult.
 */
#include "mavren/mvl_codepage.h"

#include <strings.h>

#include <cstring>
#include <iterator>
#include <string>

#include "korvane/db/utf8.h"
#include "korvane/db/utf8_case.h"
#include "mavren/mvl_heap.h"
#include "win/kvwin_charset.h"

namespace {

// UTF-8 must stay first: mvl_page_getsysaddr() and mvl_strupr() take entry 0 for it.
const MvlCodePage kPages[] = {
    {65001, "UTF-8", "UTF-8"},      {1252, "ANSI_1252", "CP1252"}, {28591, "ISO8859-1", "ISO-8859-1"},
    {850, "DOS850", "CP850"},       {437, "DOS437", "CP437"},
    // Double-byte pages of language files: a lead byte and one trail byte make a character.
    {949, "KSC5601", "CP949"},      {950, "BIG5", "BIG5"},         {936, "GB2312", "GBK"},
    {932, "DOS932", "CP932"},
};

struct Alias {
  const char* alias;
  int32_t number;
};
// Each number here needs an entry in kPages, or the alias finds nothing.
constexpr Alias kAliases[] = {{"UTF8", 65001},     {"CP1252", 1252}, {"ISO-8859-1", 28591}, {"LATIN1", 28591},
                              {"CP850", 850},      {"CP437", 437},   {"CP949", 949},
                              {"EUC-KR", 949},     {"CP950", 950},   {"CP936", 936},
                              {"GBK", 936},        {"CP932", 932},   {"SHIFT_JIS", 932}};

// Whether a byte starts a two-byte character of a double-byte page.
bool isLeadByte(int32_t page, unsigned char b) {
  switch (page) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);  // A1-DF: one-byte kana
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    default: return false;
  }
}

int debugTrace = 0;
int pageUsers = 0;

}  // namespace

int MvlCodePage::charLength(const char* text) const {
  if (!text || !*text) return 0;
  auto b = static_cast<unsigned char>(*text);
  // The trail byte's value is not checked, only that the text does not end before it.
  if (isLeadByte(m_number, b)) return text[1] ? 2 : -1;  // a lead byte at the end starts nothing
  if (m_number != 65001) return 1;
  // The first byte tells the length: 0xC3 >> 5 is 6, so 2 bytes. A stray continuation byte gives
  // -1 and skips the loop below. That loop cannot run past the end of the text, because the
  // terminating zero is no continuation byte.
  int n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : -1;
  for (int i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return -1;
  return n;
}

extern "C" {

int mvl_page_init(void) {
  ++pageUsers;
  return 1;
}

int mvl_page_term(void) {
  if (pageUsers == 0) return 0;
  --pageUsers;
  return 1;
}

int mvl_page_users(void) { return pageUsers; }

const MvlCodePage* mvl_page_getsysaddr(void) { return &kPages[0]; }

const MvlCodePage* mvl_page_get(const char* name) {
  // No name, an empty one and "0" all mean the system's page.
  if (!name || !*name || std::strcmp(name, "0") == 0) return mvl_page_getsysaddr();
  // Names match in either case, numbers as plain decimal text such as "1252". Aliases are tried
  // only after the whole table.
  for (const MvlCodePage& p : kPages)
    if (strcasecmp(name, p.name()) == 0 || std::to_string(p.number()) == name) return &p;
  for (const Alias& a : kAliases)
    if (strcasecmp(name, a.alias) == 0)
      for (const MvlCodePage& p : kPages)
        if (p.number() == a.number) return &p;
  // An unknown name gives null, which the functions below would read as UTF-8, so a caller that
  // cares has to test for it here.
  return nullptr;
}

int mvl_page_trans(const MvlCodePage* dest, const MvlCodePage* src, char** out, const char* text) {
  if (!out) return 0;
  *out = nullptr;
  if (!text) return 0;
  if (!dest) dest = mvl_page_getsysaddr();
  if (!src) src = mvl_page_getsysaddr();
  std::string result;
  if (!kvwinConvertText(dest->converterName(), src->converterName(), text, std::strlen(text), &result)) return 0;
  *out = mvl_strdup(result.c_str());
  // The copy passes to the caller; on every failure past the first test out is null.
  return *out ? 1 : 0;
}

int mvl_page_2ascii(int code, const MvlCodePage* page, char* out, int size) {
  if (!out || size < 1) return 0;
  *out = 0;
  if (code < 1 || code > 255) return 0;
  std::string text;
  if (!page || page->number() == 65001) {
    // Without a page, or with UTF-8, the code is a code point: 233 becomes the two bytes C3 A9 and
    // needs a size of at least 3.
    kvAppendUtf8(text, static_cast<uint32_t>(code));
  } else {
    // Half of a two-byte character cannot be converted alone.
    if (isLeadByte(page->number(), static_cast<unsigned char>(code))) return 0;
    const char one[2] = {static_cast<char>(code), 0};
    if (!kvwinConvertText("UTF-8", page->converterName(), one, 1, &text)) return 0;
  }
  // Strictly less than size, which leaves room for the terminating zero copied below.
  if (text.empty() || text.size() >= static_cast<size_t>(size)) return 0;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

const char* const* mvlpage_cpnames(int* count) {
  static const char* const kNames[] = {kPages[0].name(), kPages[1].name(), kPages[2].name(),
                                       kPages[3].name(), kPages[4].name(), kPages[5].name(),
                                       kPages[6].name(), kPages[7].name(), kPages[8].name()};
  // A page added to the table without a name here stops the build.
  static_assert(std::size(kNames) == std::size(kPages));
  if (count) *count = static_cast<int>(std::size(kNames));
  return kNames;
}

const char* mvl_strchr_cp(const char* text, int c, const MvlCodePage* page) {
  if (!text) return nullptr;
  if (!page) page = mvl_page_getsysaddr();
  for (const char* p = text; *p;) {
    int n = page->charLength(p);
    // Only a character's first byte is compared, so in page 932 a search for 0x5C passes over the
    // pair 83 5C. Malformed bytes have length -1: they do not match and are stepped over one at a
    // time.
    if (n >= 1 && static_cast<unsigned char>(*p) == static_cast<unsigned char>(c)) return p;
    p += n > 0 ? n : 1;
  }
  return nullptr;
}

char* mvl_strstr(const char* text, const char* pattern) {
  return text && pattern ? const_cast<char*>(std::strstr(text, pattern)) : nullptr;
}
char* mvl_strchr(const char* text, int c) { return text ? const_cast<char*>(std::strchr(text, c)) : nullptr; }
char* mvl_strrchr(const char* text, int c) { return text ? const_cast<char*>(std::strrchr(text, c)) : nullptr; }
char* mvl_strpbrk(const char* text, const char* accept) {
  return text && accept ? const_cast<char*>(std::strpbrk(text, accept)) : nullptr;
}
size_t mvl_strspn(const char* text, const char* accept) { return text && accept ? std::strspn(text, accept) : 0; }
size_t mvl_strcspn(const char* text, const char* reject) {
  // With no reject set nothing stops the span, so it is the whole length.
  return text ? (reject ? std::strcspn(text, reject) : std::strlen(text)) : 0;
}
char* mvl_strupr(char* text) {
  if (!text) return text;
  const MvlCodePage& utf8 = kPages[0];
  for (char* p = text; *p;) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    int n = utf8.charLength(p);
    // The length test must come first, since -1 cast to size_t would be a huge size. Single and
    // malformed bytes are stepped over one by one.
    if (n <= 1 || !kvIsValidUtf8(std::string_view(p, static_cast<size_t>(n)))) {
      ++p;
      continue;
    }
    // In place: only a letter whose upper case takes as many bytes changes.
    uint32_t cp = static_cast<unsigned char>(*p) & (0x7F >> n);
    // Each further byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    for (int i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(p[i]) & 0x3F);
    std::string upper;
    kvAppendUtf8(upper, kvCaseUpper(cp));
    if (upper.size() == static_cast<size_t>(n)) std::memcpy(p, upper.data(), upper.size());
    p += n;
  }
  return text;
}

int mvl_get_set_debug_trace(int level) {
  int previous = debugTrace;
  // A negative level only reads the current one.
  if (level >= 0) debugTrace = level;
  return previous;
}

}  // extern "C"
