// Translation dictionaries: texts without a marker are translated by looking them up in language
// files (".mld") whose entries hold one text a language. A translation object keeps an ordered
// list of dictionary files, the system dictionary "mvltras.mld" first; the search runs from the
// last file to the first, so later files win (explicit paths over named text files over the
// drawing's dictionary over project and user dictionaries over the system dictionary).
//
// A dictionary text may hold placeholders that capture parts of the drawing text:
//   %1 ... %9      capture 0 to 8; "%2(M*)" the capture must match the wildcard pattern M*
//   %d %f %s       an integer, a real, any text; a digit 1-9 right after sets the capture
//                  (else the next one in sequence); the letters may be capitals
//   %%c (o u d p)  the host's control codes, compared as written; any other "%%" is one "%"
// and the translation's placeholders are filled with the captures. Options: 4 ignores case,
// 8 normalises (leading, trailing and repeated blanks, "ä" against "ae", "ß" against "ss").
//
// The work of one match is bounded: a dictionary text with more than kMvlTraMostPlaceholders
// placeholders matches nothing, and a match that would try more than kMvlTraMostSplits
// placements of its placeholders fails (failed placements are remembered, so ordinary texts
// never come near that).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MvlMldFile;

constexpr int32_t kMvlTraMostPlaceholders = 64;
constexpr int64_t kMvlTraMostSplits = 200000;

enum : uint32_t {
  MVL_TRA_OPT_KEEP_SOURCE = 1,
  MVL_TRA_OPT_PROMPTS = 2,
  MVL_TRA_OPT_IGNORE_CASE = 4,
  MVL_TRA_OPT_NORMALISE = 8,
};

// The captures of a match, numbered 0 to 9.
struct MvlTraCaptures {
  std::string text[10];
  bool set[10] = {};
  void clear() {
    for (int i = 0; i < 10; ++i) {
      text[i].clear();
      set[i] = false;
    }
  }
};

// A node of the doubly linked list of dictionary files; the first node is the system dictionary.
class MvlTraDictFile {
 public:
  // A node for the path (null: the system dictionary in the language-file folder); kind 1 a
  // dictionary, 0 the collecting node of the dictionary text dialog. The loaded file is made
  // empty; file stays null when memory runs out.
  MvlTraDictFile(const char* path, int32_t kind);
  ~MvlTraDictFile();
  MvlTraDictFile(const MvlTraDictFile&) = delete;
  MvlTraDictFile& operator=(const MvlTraDictFile&) = delete;

  // The node of the path (compared without regard to case) from the first node on, or null.
  MvlTraDictFile* find(const char* path);
  // The index-th node from the first (1-based), or null.
  MvlTraDictFile* nth(int32_t index);
  // A new node for the path: null when the path is listed (non-null, the listed node, with
  // atEnd), or when the file is missing and keepMissing is clear. With after it is linked after
  // the last node (atEnd) or this node, else before the first node (atEnd) or this node.
  MvlTraDictFile* add(const char* path, bool keepMissing, bool atEnd, bool after);
  // Moves the node of the path behind the last (never the first node); the last node.
  MvlTraDictFile* moveToEnd(const char* path);
  // Unlinks the node (not the first without firstToo, not the last without lastToo); null when
  // nothing was unlinked.
  static MvlTraDictFile* detach(MvlTraDictFile* node, bool firstToo, bool lastToo);
  void moveDown(bool flag);
  void moveUp();
  // Deletes every node after this one, the last first.
  void deleteFollowing();
  MvlTraDictFile* first();
  MvlTraDictFile* last();
  // Whether the file exists (tested again with recheck or when never tested); a missing file is
  // reported as message 66 with report.
  bool check(bool report, bool recheck);
  // Searches this file for the text in the source language (see the .cpp); true when found,
  // with the translation and, with keep source, the reference source form.
  bool lookup(const std::string& text, const char* sourceLanguage, std::string& sourceForm,
              std::string& translation, uint32_t options);
  // The file name without folder and extension (the whole path when it has no name).
  std::string baseName() const;

  std::string path;
  uint8_t valid = 1;
  int32_t state = 2;
  int32_t kind;
  MvlMldFile* file = nullptr;
  MvlTraDictFile* next = nullptr;
  MvlTraDictFile* previous = nullptr;

 private:
  struct Index;
  // The entries that may match the text, in file order (an index over the loaded entries).
  void candidates(const std::string& text, uint32_t options, std::vector<int32_t>& out);
  std::string m_language;  // the language the file was loaded in
  Index* m_index = nullptr;
  // The read failure reported last (0: none since the file last read), so that a file that
  // cannot be read is reported once, not again for every text looked up in it.
  int m_reported = 0;
};

// Replacement rules collected during a run: a binary tree ordered by the source texts.
class MvlTraRuleMap {
 public:
  MvlTraRuleMap() = default;
  ~MvlTraRuleMap();
  MvlTraRuleMap(const MvlTraRuleMap&) = delete;
  MvlTraRuleMap& operator=(const MvlTraRuleMap&) = delete;
  // An existing source keeps its rule; false when memory runs out.
  bool add(const char* source, const char* target);
  // The rule of the text: display becomes its target when that differs; true when found.
  bool lookup(const char* text, std::string& display, bool ignoreCase) const;

 private:
  struct Node;
  Node* m_root = nullptr;
};

// Whether the text matches the dictionary text; the captures are filled from firstIndex on (on
// failure they are all cleared).
bool mvl_tra_match(const char* text, const char* dictionaryText, MvlTraCaptures& captures, int32_t firstIndex,
                   uint32_t options);
// The translation with its placeholders filled from the captures (any length).
std::string mvl_tra_fill(const char* translation, const MvlTraCaptures& captures);
// Whether a text is worth translating (not empty, not one character, not a number or only
// punctuation, not a control code, not a product-internal text).
bool mvl_tra_is_translatable(const char* text);

// Searches the files from the last to the first; the first existing file that holds the text
// wins. sourceForm and display are replaced by what it gave (emptied when nothing was found).
bool mvl_tra_dict_search(MvlTraDictFile* list, const char* text, const char* sourceLanguage, std::string& sourceForm,
                         std::string& display, uint32_t options);
// Appends the dictionary files of the locations, the named text files (of the language-file
// folder, blank-separated) and the explicit paths (blank-separated); a listed path moves to the
// end, a missing file is skipped.
void mvl_tra_dict_build(MvlTraDictFile* list, const std::string& userPath, const std::string& projectPath,
                        const std::string& projectName, const std::string& textFiles, const std::string& paths);
// The file that receives new dictionary texts: the last node when the list has more than its
// first, else the drawing's own dictionary (empty when the drawing has no name). With add the
// node of that path is appended (moved) to the end and answered; with create the file is made
// empty when missing. *node gets the node (null without add or when none could be made).
std::string mvl_tra_target_dictionary(MvlTraDictFile* list, bool add, bool create, MvlTraDictFile** node);
// Reloads every dictionary of the list in the current language and drops their entries from the
// collecting node's file; unreadable files are reported as message 62.
void mvl_tra_dict_refresh(MvlTraDictFile* collecting);

// The default locations: the working folder, the drawing's folder and name, lower-cased.
void mvl_tra_location_defaults(std::string& userPath, std::string& projectPath, std::string& projectName);
// The options bits that "UPRESERVE", "attprompts", "ignorecase" and "textnorm" set or clear (each
// only when it exists) in options; without optionsOnly also the locations and the text files of
// the section (null: "mvl@tools@trans"). Nothing without the drawing's translation settings.
void mvl_tra_locations_from_config(uint32_t* options, std::string* userPath, std::string* projectPath,
                                   std::string* projectName, std::string* textFiles, const char* section,
                                   bool optionsOnly);
// Whether a file of the name lies in the language-file folder ("mvl@Paths@mldpath").
bool mvl_tra_in_language_folder(const std::string& fileName);
// Options 14, the default locations and "mvldwg" appended to the text files.
void mvl_tra_dialog_defaults(uint32_t* options, std::string& userPath, std::string& projectPath,
                             std::string& projectName, std::string& textFiles);
