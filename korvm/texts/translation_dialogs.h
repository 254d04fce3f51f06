// The translation's dialogs: the language conversion before a drawing is translated (the
// languages, the dictionary list, the switches of the run, object selection), the options (the
// dictionary locations and switches, edited on a working copy of "mvl@tools@trans"), the
// question about a text without translation during the run, and a new translation pair written
// into the target dictionary, and the choice of a dictionary text to place. Each runs inside the
// module's resource scope; templates 205, 207, 208, 209 and 210.
#pragma once

#include <cstdint>
#include <string>

class CWnd;
class MvlCfgObject;
class MvlTraBuffer;
class MvlTraDictFile;

namespace mvltrans {
class TString;
}

// The options the options dialog edits for its caller. Callers start from the defaults and point
// the location fields at their own texts (any length); without a text-file list the dialog
// hides that field.
struct MvlTraOptions {
  MvlCfgObject* configuration = nullptr;  // the working copy while the dialog runs
  uint32_t options = 14;                  // MVL_TRA_OPT_* bits
  int32_t spare = 1;
  std::string* userPath = nullptr;
  std::string* projectPath = nullptr;
  std::string* projectName = nullptr;
  MvlTraBuffer* textFiles = nullptr;  // blank-separated dictionary names, or null
};

// The options dialog on the record: 1 when the section "mvl@tools@trans" exists (the caller then
// reads the record back, after OK or Cancel), 0 without it and without a dialog. After OK the
// working copy's changes are carried into the section.
int mvl_tra_options_dialog(MvlTraOptions& record, CWnd* parent);

// The language-conversion dialog on the run's translation object, reopened after each object
// selection it asks for: IDOK, IDCANCEL, or -1 when it cannot be shown. Languages, options and
// the dictionary list change in the object at once; the confirm and warn switches on OK only.
int mvl_tra_conversion_dialog(mvltrans::TString& context);

// The question about the current text of a run (not found, or to be confirmed): 1 translated
// (the display text holds the translation), 0 not translated, -2 cancel the run, -3 no context;
// another answer of the dialog (-1 when it cannot be shown) as it is. A rule of the run's rule
// map answers a text that was not found without a dialog.
int mvl_tra_ask_text(mvltrans::TString* context);

// Writes a translation pair into the list's target dictionary (made, and added to the list,
// when missing): 1 written, 0 not (a failure of the file is reported as message 65).
int mvl_tra_write_pair(MvlTraDictFile* list, const char* source, const char* target, const char* sourceLanguage,
                       const char* targetLanguage);

// The dictionary list as the language-conversion dialog shows it: the last node first. The node
// shown at index (null outside the list), and which of the list's menu commands (bit 1 one place
// up, 2 one place down, 4 remove) the selected index of a list of count items allows.
MvlTraDictFile* mvl_tra_list_node(MvlTraDictFile* list, int index);
enum : unsigned { MVL_TRA_MENU_UP = 1, MVL_TRA_MENU_DOWN = 2, MVL_TRA_MENU_REMOVE = 4 };
unsigned mvl_tra_list_menu(int selected, int count);

// What the dictionary text command and its dialog share: the command keeps its dictionary list
// between calls while keep is 1; the dialog reads the locations and the text-file list, and
// writes the chosen entry's text and key (module heap, released with release()), its number and
// its dictionary's path on OK.
struct MvlTraTextRecord {
  uint8_t keep = 0;
  uint8_t spare = 0;
  std::string userPath;
  std::string projectPath;
  std::string projectName;
  MvlTraBuffer* textFiles = nullptr;
  char* text = nullptr;
  char* key = nullptr;
  int32_t number = 0;
  std::string dictionary;
  void release();
};

// The dictionary text dialog on the command's list (its first node the collecting node): IDOK,
// IDCANCEL, or -1 when it cannot be shown. Dictionaries it adds or removes change the list and
// the list of added text files at once.
int mvl_tra_text_dialog(MvlTraDictFile* list, MvlTraTextRecord& record);
// The paths the dictionary text dialog added while the module is loaded, each followed by one
// blank.
MvlTraBuffer& mvl_tra_added_text_files();
// Takes the path, with the blank after it, out of the list of added text files: only a whole
// entry, never a piece of a longer path that contains it; false when it is not listed.
bool mvl_tra_remove_added(MvlTraBuffer& added, const std::string& path);
