// Code pages and the framework kernel's byte-text functions. Texts inside the system are UTF-8
// (the system code page, 65001); files of other programs may come in single-byte Windows or DOS
// code pages, which mvl_page_trans converts. Conversion is done with the C library's iconv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class MvlCodePage {
 public:
  MvlCodePage(int32_t number, const char* name, const char* iconvName)
      : m_number(number), m_name(name), m_iconv(iconvName) {}
  virtual ~MvlCodePage() = default;
  virtual const char* name() const { return m_name; }
  virtual int32_t number() const { return m_number; }
  // Name the C library's converter knows the page by.
  virtual const char* converterName() const { return m_iconv; }
  // Byte length of the character that starts at text: 1 for single-byte pages and ASCII; 2 to 4
  // for a UTF-8 sequence; 2 for a lead byte and its trail byte of a double-byte page; 0 at the
  // end of the text; -1 for bytes that start no valid character.
  virtual int charLength(const char* text) const;

 private:
  int32_t m_number;
  const char* m_name;
  const char* m_iconv;
};

extern "C" {
// Start and end of the code-page service for a module that uses it (counted: every start is
// ended once). The pages themselves are fixed, so the service answers before any start as well.
// mvl_page_init answers 1; mvl_page_term answers 1, or 0 when no start is left to end.
int mvl_page_init(void);
int mvl_page_term(void);
// The number of starts not yet ended.
int mvl_page_users(void);
// The system code page (UTF-8).
const MvlCodePage* mvl_page_getsysaddr(void);
// A code page by name or number text: "UTF-8"/"65001", "ANSI_1252"/"CP1252"/"1252",
// "ISO8859-1"/"28591", "DOS850"/"CP850"/"850", "DOS437"/"CP437"/"437", and the double-byte pages
// "KSC5601"/"CP949"/"949", "BIG5"/"950", "GB2312"/"GBK"/"936", "DOS932"/"CP932"/"932" (any
// case). Null, "" or
// "0" give the system page; an unknown name gives null.
const MvlCodePage* mvl_page_get(const char* name);
// Converts text from the source page to the destination page (null: the system page) into a new
// mvl_strdup text. Non-zero on success; 0 when a character has no place in the destination or
// the text is not valid in the source page (out then null).
int mvl_page_trans(const MvlCodePage* dest, const MvlCodePage* src, char** out, const char* text);
// The character with the code (1 to 255) of the page (null: the system page, whose codes 128 to
// 255 stand for the Latin-1 letters of those numbers) as text of the system page into out (size
// bytes with the terminator). 1, or 0 for a code outside 1 to 255, a lead byte of a double-byte
// page or a code the page leaves empty (out then "").
int mvl_page_2ascii(int code, const MvlCodePage* page, char* out, int size);
// The names of every code page the framework knows, in a fixed order; their number into *count.
const char* const* mvlpage_cpnames(int* count);
// The first byte c in text that starts a valid character of the page (a UTF-8 continuation
// byte or a stray byte never matches), or null.
const char* mvl_strchr_cp(const char* text, int c, const MvlCodePage* page);

// The kernel's byte-text functions (null texts answer null or 0).
char* mvl_strstr(const char* text, const char* pattern);
char* mvl_strchr(const char* text, int c);
char* mvl_strrchr(const char* text, int c);
char* mvl_strpbrk(const char* text, const char* accept);
size_t mvl_strspn(const char* text, const char* accept);
size_t mvl_strcspn(const char* text, const char* reject);
// Upper case in place: ASCII letters, and the letters of other scripts whose upper case has as
// many UTF-8 bytes (the C library's case tables); others, and bytes that are not UTF-8, stay.
// Answers text.
char* mvl_strupr(char* text);

// The log file pointer of the framework's trace log (null when no log is open). Setting it
// closes nothing; the caller keeps ownership of a pointer it sets.
FILE* mvl_get_log_file_pointer(void);
void mvl_set_log_file_pointer(FILE* file);
// The debug-trace level: a level of 0 or more is stored; answers the previous level.
int mvl_get_set_debug_trace(int level);
}
