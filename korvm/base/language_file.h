// Language files (".mld"): user-visible texts in several languages, one numbered entry a line.
//
//   ; a comment: lines that begin with a blank, a newline or ';' are copied unchanged
//   /lg DEU ENG                       language line: "/SPRACHEN", "/LANGUAGES" or "/LG"
//   /cp ansi_1252 ansi_1252           code-page line: "/CODEPAGE" or "/CP", one page a language
//   0001 "Schraube" "Screw"           entry: number, then one quoted text a language
//
// The opening character of an entry's first text sets the quoting of the line ('"', '~', or
// '[' closed by ']'); a closing character preceded by a backslash belongs to the text. "??" is a
// text not translated yet. A file names at most 38 languages of at most 14 characters; lines are
// at most 4095 characters.
//
// Results are 0 or a count, or a negative code:
//   -1 null handle; -2 the ".new" file cannot take the name of the language file;
//   -1000 / -1001 the file / its ".new" file cannot be opened / created (adding a language);
//   -1100 / -1300 an entry's texts do not begin with '"', '[' or '~' (rewrite / read); -1300
//   also for an entry whose number is not a positive number;
//   -1101, -1201, -1301, -1304, -1305, -2101, -2204 no memory;
//   -1200 the file cannot be opened (read); -1400 the first line is not a language line (when
//   creating a file: the file is not empty); -1500 a language name of 15 or more characters, or
//   more than 38 languages (in the file, or once a language is added);
//   -1600 a text does not begin with the line's opening character, a line is longer than 4095
//   characters (also one that a rewrite would make longer), or a line is not valid in its code
//   page; -1601 a text does not end with the closing character, or a text to add cannot be
//   written as one quoted text (a line end in it, a backslash at its end, a double quote after
//   two or more backslashes); -1700 the code-page line names too few pages, or an unknown one,
//   for the language (also the unknown code page of a language to add);
//   -1701 the second line is not a code-page line;
//   -2103 the file cannot be opened (preparing or creating); -2203 / -2208 the file / its
//   ".new" file cannot be opened / created (writing a text); -2206 the first line is not a
//   valid language line (writing a text); -2700 the file is empty.
// A rewrite goes to "<file>.new", which is renamed over the file once complete: any failure
// leaves the language file as it was. Adding a text rewrites the file in several steps (its
// header when it is empty, a column for each new language, the text of each language), all on
// the work copy, which replaces the file only once every step has succeeded.
#pragma once

#include <cstdint>

class MvlCodePage;

struct MvlMldEntry {
  char* key;        // path of the language file the entry came from (or was added to)
  char* number;     // entry number as written ("0012")
  char* firstText;  // text of the file's first language, without quotes
  char* text;       // text of the handle's language in the system code page; "??" when absent
  char* open;       // opening character of the line's quoting, as a one-character text
  char* close;      // its closing character
  MvlMldEntry* next;
  MvlMldEntry* prev;
};

struct MvlMldFile {
  int32_t count;       // entries read or added
  MvlMldEntry* first;  // in file order
  int32_t nextNumber;  // number of the next added text
  void* stamp;         // the file's stamp for mvl_oshaschanged
  uint32_t generation; // counts every change of the entries, so that indexes built over them
                       // know when to be built again
  uint64_t checked;    // the steady round in which the file was last checked on disk (0: none)
};

extern "C" {

// An empty handle (count 0, next number 1); *handle null when memory runs out. Answers 1 or 0.
int mvl_mld_new(MvlMldFile** handle);
// Releases the handle with its entries; null is ignored.
void mvl_mld_free(MvlMldFile* handle);
// Reads the file for the language when it changed since the handle's stamp (always the first
// time; within a steady round the file is checked once). Answers the count of entries (also
// when unchanged), a negative code, or -1 for null.
int mvl_mld_reload(MvlMldFile* handle, const char* path, const char* language);
// Walks the entries: cursor 0 starts at the first, any other value continues after the entry
// returned last (one walk at a time, module-wide). 1 with the cursor set to the entry's number,
// its text and (optional) key; 0 at the end or for a null handle. An entry numbered 0 comes back
// with the cursor 0, which begins the walk again: every walk ends at such an entry.
int mvl_mld_next_entry(MvlMldFile* handle, int* cursor, const char** text, const char** key);
// Removes every entry whose key equals key (ignoring case); null does nothing.
void mvl_mld_remove_key(MvlMldFile* handle, const char* key);
// Adds a new numbered text in two languages to the file (adding a language column when one is
// new to it: its "??" quoted as each line's texts are, right behind them; the code pages are
// written for a new language) and refreshes the handle. 0 or a
// negative code; on a failure the file stays as it was and the handle holds no new entry.
int mvl_mld_add_text(MvlMldFile* handle, const char* path, const char* text1, const char* language1,
                     const char* codePage1, const char* text2, const char* language2, const char* codePage2);

}  // extern "C"

// While one lives, mvl_mld_reload checks a file on disk at its first reload only, not at every
// one: a translation run reads texts of files that do not change under it for every text of a
// drawing. A text added to a file (mvl_mld_add_text) starts a new round, so that every handle of
// that file sees it. Outside such a round every reload checks.
class MvlMldSteady {
 public:
  MvlMldSteady();
  ~MvlMldSteady();
  MvlMldSteady(const MvlMldSteady&) = delete;
  MvlMldSteady& operator=(const MvlMldSteady&) = delete;

 private:
  uint64_t m_outer;
};

// Shared with the translation of original files, which reads tables of the same layout.
namespace mvl_mld {

// The code page in which the texts of a language's column are scanned: "ROK"/"KOR" ksc5601,
// "RC"/"CHT" big5, "PRC"/"CHS" gb2312, "J"/"JPN" dos932, any other ansi_1252.
const MvlCodePage* columnPage(const char* languageName);
// Whether texts of the page are scanned by characters of more than one byte.
bool isDoubleBytePage(const MvlCodePage* page);
// The end of the quoted text that starts at text (on its opening character): the address of
// its closing character, or null when the line ends first. Characters are taken whole in the
// page; in a double-byte page the closing character is escaped when a backslash stands right
// before it, in a single-byte page a backslash escapes the character after it.
const char* quotedEnd(const char* text, char close, const MvlCodePage* page);

}  // namespace mvl_mld
