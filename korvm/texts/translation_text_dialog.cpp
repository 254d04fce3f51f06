// The dictionary text dialog and the command that places its choice: the draftsman picks a
// dictionary of the command's list and in it a text, by its wording or by its number; the text
// is placed with the host's TEXT command, as a message reference when the dictionary lies in the
// language-file folder, so that the text follows the drawing's language.
#include <filesystem>
#include <memory>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/resbuf.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ui/kvui_dialog.h"
#include "korvm/app/command_registry.h"
#include "korvm/app/help.h"
#include "korvm/app/resource_scope.h"
#include "korvm/base/checked_format.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/language_file.h"
#include "korvm/base/save_items.h"
#include "korvm/blocks/text_conversion.h"
#include "korvm/input/prompts.h"
#include "korvm/texts/message_tables.h"
#include "korvm/texts/translatable_text.h"
#include "korvm/texts/translation_dialog_common.h"
#include "korvm/texts/translation_dialogs.h"
#include "korvm/texts/translation_dictionaries.h"
#include "korvm/texts/translation_output.h"
#include "korvm/texts/translation_records.h"
#include "korvm/texts/translation_settings.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"

namespace {

// Lets the user choose one entry from a list of dictionaries and puts it in the drawing. The
// command holds one DictionaryList, builds its chain of nodes when there is none, and runs a modal
// dialog that edits that same chain and hands the choice back in the text record. The record then
// becomes either a message expression or plain text, which placeText places after asking for the
// position. The chain starts with a head node that is not shown as a dictionary. Files added in
// the dialog are also remembered outside the chain, so that a later build can list them again.
enum : int32_t { kMsgListed = 57, kMsgUnreadable = 62, kMsgPoint = 101, kMsgHeight = 102, kMsgAngle = 103 };
enum : int {
  kDictionaries = 3096,
  kTexts = 3097,
  kNumbers = 3098,
  kDictionaryLabel = 3116,
  kTextLabel = 3117,
  kHelp = 3,
  kOptions = 4,
  kAdd = 5,
  kRemove = 6,
};

// Counts from the head whichever node is passed, and the head counts too: a list of two
// dictionaries answers 3, a null list 0.
int nodeCount(MvlTraDictFile* list) {
  int n = 0;
  for (MvlTraDictFile* node = list ? list->first() : nullptr; node; node = node->next) ++n;
  return n;
}

// Walks the entries of a dictionary from the first; the walk ends at the end of the file, at an
// entry numbered 0 or without text, or when visit answers false.
template <class Visit>
void forEntries(MvlTraDictFile* node, Visit visit) {
  // A null node simply has no entries, so callers may pass m_selected while no dictionary is
  // selected.
  if (!node || !node->file) return;
  // The cursor starts at 0 and comes back as the number of the entry just read; that number is
  // what visit receives.
  int cursor = 0;
  const char* text = nullptr;
  const char* key = nullptr;
  while (mvl_mld_next_entry(node->file, &cursor, &text, &key) == 1 && cursor != 0 && text)
    if (!visit(cursor, text, key)) return;
}

// The index-th entry (1-based) of the dictionary's walk; false when the walk ends before it.
bool entryAt(MvlTraDictFile* node, int index, int& number, std::string& text, std::string& key) {
  // Counts visits until the index is reached. With index 3 the first two visits only raise the
  // count, and the third copies the entry and ends the walk. The outputs stay untouched when the
  // walk is shorter.
  int at = 0;
  bool found = false;
  forEntries(node, [&](int n, const char* t, const char* k) {
    if (++at < index) return true;
    number = n;
    text = t;
    key = k ? k : "";
    found = true;
    return false;
  });
  return found;
}

// The number box is filled in walk order, so its row plus one is the position entryAt expects. A
// row of the text box is not taken as a position: texts are looked up by their wording. The dialog
// borrows the list and the record, and both must outlive it.
class mvltranstextdialog : public CKvUiDialog {
 public:
  mvltranstextdialog(MvlTraDictFile* list, MvlTraTextRecord& record)
      : CKvUiDialog(208, nullptr), m_list(list), m_record(record) {
    mvl_tra_dialog_construct(*this, "Knv:mvltranstextdialog");
  }

 protected:
  bool OnInitDialog() override {
    if (!hasControls({kDictionaries, kTexts, kNumbers, kAdd, kRemove})) return false;
    const KvUiAnchor stretch{0, 0, 1, 0}, moveRight{1, 0, 0, 0}, moveBoth{1, 1, 0, 0};
    mvl_tra_dialog_init(*this, {{kDictionaryLabel, stretch}, {kDictionaries, stretch}, {kTextLabel, stretch},
                                {kTexts, stretch}, {kRemove, moveRight}, {kAdd, moveRight}, {kNumbers, moveRight},
                                {kOptions, moveBoth}, {IDOK, moveBoth}, {IDCANCEL, moveBoth}, {kHelp, moveBoth}});
    CKvUiControl* box = GetDlgItem(kDictionaries);
    box->ResetContent();
    MvlTraDictFile* first = m_list->first();
    // Runs backwards and stops before the head, so row 0 shows the last node of the chain and the
    // head gets no row.
    for (MvlTraDictFile* node = first->last(); node && node != first; node = node->previous)
      box->AddString(node->path.c_str());
    // Matches row 0, which is selected next. When the head is the only node, nothing is selected
    // and fill leaves both boxes without entries.
    m_selected = first->last() != first ? first->last() : nullptr;
    box->SetCurSel(0);
    mvl_tra_dict_refresh(first);
    // More than 2 nodes means the head and at least two dictionaries, so the last remaining
    // dictionary cannot be removed.
    GetDlgItem(kRemove)->EnableWindow(nodeCount(m_list) > 2);
    fill();

    bind(kDictionaries, kSelChange, [this] { dictionaryChanged(); });
    bind(kTexts, kSelChange, [this] { textChanged(); });
    bind(kNumbers, kSelChange, [this] { numberChanged(); });
    bind(kAdd, kClicked, [this] { add(); });
    bind(kRemove, kClicked, [this] { remove(); });
    bind(kOptions, kClicked, [this] { options(); });
    bind(kHelp, kClicked, [] { mvl_help("LangTextDlg", nullptr); });
    return true;
  }

  void OnOK() override {
    CKvUiDialog::OnOK();
    // The previous choice is dropped before the new one is read. If no entry can be read, the
    // dialog still closes with OK but the text stays null, so the caller has to test the text as
    // well as the result.
    m_record.release();
    int number = 0;
    std::string text, key;
    // The number box decides, because it tells apart entries that share the same wording.
    const int index = GetDlgItem(kNumbers)->GetCurSel();
    if (index < 0 || !entryAt(m_selected, index + 1, number, text, key)) return;
    m_record.text = mvl_strdup(text.c_str());
    m_record.key = mvl_strdup(key.c_str());
    m_record.number = number;
    m_record.dictionary = m_selected->path;
  }

 private:
  // The text and number boxes from the selected dictionary.
  void fill() {
    CKvUiControl* texts = GetDlgItem(kTexts);
    CKvUiControl* numbers = GetDlgItem(kNumbers);
    texts->ResetContent();
    numbers->ResetContent();
    std::string firstText;
    forEntries(m_selected, [&](int number, const char* text, const char*) {
      // The count is still 0 only before the first AddString, so this keeps the wording of the
      // walk's first entry, which is then searched for in the text box and paired with number row
      // 0.
      if (texts->GetCount() == 0) firstText = text;
      texts->AddString(text);
      numbers->AddString(std::to_string(number).c_str());
      return true;
    });
    texts->SetCurSel(texts->FindStringExact(-1, firstText.c_str()));
    numbers->SetCurSel(0);
  }

  void dictionaryChanged() {
    m_selected = mvl_tra_list_node(m_list, GetDlgItem(kDictionaries)->GetCurSel());
    // The head stands for no dictionary, so it is turned into null before the boxes are filled.
    if (m_selected == m_list->first()) m_selected = nullptr;
    fill();
  }

  void textChanged() {
    CKvUiControl* texts = GetDlgItem(kTexts);
    std::string wanted;
    texts->GetText(texts->GetCurSel(), wanted);
    // 0 can mean "not found" because forEntries stops before passing on an entry numbered 0. When
    // several entries have the same wording, the first in the walk is taken.
    int found = 0;
    forEntries(m_selected, [&](int number, const char* text, const char*) {
      if (wanted != text) return true;
      found = number;
      return false;
    });
    CKvUiControl* numbers = GetDlgItem(kNumbers);
    if (found) numbers->SetCurSel(numbers->FindStringExact(-1, std::to_string(found).c_str()));
  }

  void numberChanged() {
    int number = 0;
    std::string text, key;
    if (!entryAt(m_selected, GetDlgItem(kNumbers)->GetCurSel() + 1, number, text, key)) return;
    CKvUiControl* texts = GetDlgItem(kTexts);
    texts->SetCurSel(texts->FindStringExact(-1, text.c_str()));
  }

  void add() {
    KvNvResourceScope resources;
    CKvUiControl* box = GetDlgItem(kDictionaries);
    const int s = box->GetCurSel();
    MvlTraDictFile* node = mvl_tra_list_node(m_list, s);
    MvlTraDictFile* first = m_list->first();
    std::string chosen;
    if (!mvl_tra_ask_dictionary("Knv:KnvLangConvTextAddFile", first->kind == 1 ? 51 : 50, chosen)) return;
    const char* path = chosen.c_str();
    // A path already in the list is refused with a message, before the chain or the box changes.
    if (m_list->find(path)) {
      mvl_tra_warning(mvl_tra_message(kMsgListed), {path});
      return;
    }
    MvlTraDictFile* anchor = node ? node : first->last();
    MvlTraDictFile* made = anchor->add(path, true, false, true);
    if (!made) return;
    // The box shows the chain in reverse, so a node placed after the selected one belongs in the
    // row where the selected one stood. With rows B, A and A selected (row 1), adding C gives B,
    // C, A, and C is at row 1.
    const int at = s < 0 ? 0 : s;
    box->InsertString(at, path);
    // A file that fails to load is reported, but its node and row stay.
    if (mvl_mld_reload(made->file, made->path.c_str(), mvl_tra_current_language().c_str()) < 0)
      mvl_tra_error(mvl_tra_message(kMsgUnreadable), {made->path.c_str()});
    // A count of 3 means the second dictionary has just arrived, the point from which removing is
    // allowed.
    if (nodeCount(m_list) == 3) GetDlgItem(kRemove)->EnableWindow(true);
    MvlTraBuffer& added = mvl_tra_added_text_files();
    added.append(path);
    // The space closes the entry; mvl_tra_remove_added relies on it to see where a path ends.
    added.append(" ");
    box->SetCurSel(at);
    dictionaryChanged();
  }

  void remove() {
    CKvUiControl* box = GetDlgItem(kDictionaries);
    const int s = box->GetCurSel();
    MvlTraDictFile* node = mvl_tra_list_node(m_list, s);
    if (!node || node == m_list->first()) return;
    // Must come before the delete, since it reads the path from the node.
    mvl_tra_remove_added(mvl_tra_added_text_files(), node->path);
    delete MvlTraDictFile::detach(node, false, true);
    if (nodeCount(m_list) <= 2) GetDlgItem(kRemove)->EnableWindow(false);
    box->DeleteString(s);
    box->SetCurSel(s > 0 ? s - 1 : 0);
    // Needed after the delete: m_selected may still point to the deleted node until this sets it
    // from the new row.
    dictionaryChanged();
  }

  void options() {
    KvNvResourceScope resources;
    MvlTraOptions record;
    mvl_tra_locations_from_config(&record.options, nullptr, nullptr, nullptr, nullptr, nullptr, true);
    // The options record receives the addresses of the dialog record's own paths, and the rebuild
    // below reads those same strings.
    record.userPath = &m_record.userPath;
    record.projectPath = &m_record.projectPath;
    record.projectName = &m_record.projectName;
    record.textFiles = m_record.textFiles;
    if (mvl_tra_options_dialog(record, this) != 1) return;
    mvl_tra_dict_build(m_list, m_record.userPath, m_record.projectPath, m_record.projectName,
                       m_record.textFiles ? m_record.textFiles->text() : "", "");
  }

  MvlTraDictFile* m_list;
  MvlTraTextRecord& m_record;
  MvlTraDictFile* m_selected = nullptr;
};

// --- the command -------------------------------------------------------------------------------

// The command's list, its text files and its dialog record, kept while the module is loaded.
struct DictionaryList {
  // Deletes the nodes after the head first, then the head itself. The pointer is cleared so that a
  // second call, such as the destructor's, does nothing. The text files and the record are kept.
  void free() {
    if (!list) return;
    list->deleteFollowing();
    delete list;
    list = nullptr;
  }
  ~DictionaryList() { free(); }
  MvlTraDictFile* list = nullptr;
  MvlTraBuffer textFiles;
  MvlTraTextRecord record;
};

DictionaryList& command() {
  static DictionaryList s_command;
  return s_command;
}

// Whether the drawing holds a single-line text (attribute definitions are not).
int noteText(const kds_name entity, intptr_t user, int) {
  KvRbChain list(kvdbEntGet(entity));
  for (const resbuf* rb = list.get(); rb; rb = rb->next)
    if (rb->restype == 0 && rb->resval.str && std::string(rb->resval.str) == "TEXT") {
      *reinterpret_cast<bool*>(user) = true;
      return 0;
    }
  return 1;
}

// Places the text with the host's TEXT command after asking its start point, height and angle:
// the command's result, or the cancel of an input.
int placeText(const std::string& text) {
  bool hasText = false;
  mvl_for_all_entities(0, noteText, reinterpret_cast<intptr_t>(&hasText));
  MvlGetPointDesc point;
  point.prompt = mvl_tra_message(kMsgPoint);
  // Any answer other than a point, a cancel or a usable Enter asks again; Enter in a drawing
  // without a TEXT has no line to continue from.
  for (;;) {
    const int r = mvl_getpoint(&point);
    if (r == RT3DPOINT) break;
    if (r == RTCAN) return r;
    // Enter below a text of the drawing: the host puts the new line under the previous one.
    // (The host's TEXT takes further lines until an empty one: each call ends its text so.)
    if (r == RTNONE && hasText) return kvedCommand(RTSTR, "_.TEXT", RTSTR, "", RTSTR, text.c_str(), RTSTR, "", RTNONE);
  }
  double height = 1.0;
  if (!mvl_getvar_real("TEXTSIZE", &height)) height = 1.0;
  const std::string heightShown = mvl_format_checked("%f", {height});
  MvlDistAngleDesc distance;
  // The height already holds the default shown in the prompt, and RTNONE is accepted below as well
  // as 1.
  distance.result = &height;
  distance.basePoint = point.resultPoint;
  distance.prompt = mvl_tra_message(kMsgHeight);
  distance.keywordDefault = heightShown.c_str();
  int r = mvl_getdistangle(&distance);
  if (r != 1 && r != RTNONE) return RTCAN;
  double angle = 0;
  const std::string angleShown = mvl_format_checked("%f", {0.0});
  MvlDistAngleDesc rotation;
  rotation.result = &angle;
  rotation.kind = MVL_DA_ANGLE;
  rotation.basePoint = point.resultPoint;
  rotation.prompt = mvl_tra_message(kMsgAngle);
  rotation.keywordDefault = angleShown.c_str();
  r = mvl_getdistangle(&rotation);
  if (r != 1 && r != RTNONE) return RTCAN;
  // The angle is kept in radians and multiplied by 180/pi for the command: 1.5708 becomes about
  // 90.
  return kvedCommand(RTSTR, "_.TEXT", RT3DPOINT, point.resultPoint, RTREAL, height, RTREAL,
                     angle * 57.29577951308232, RTSTR, text.c_str(), RTSTR, "", RTNONE);
}

void dictionaryText() {
  DictionaryList& c = command();
  MvlTraTextRecord& record = c.record;
  record.textFiles = &c.textFiles;
  uint32_t options = 0;
  std::string textFiles;
  mvl_tra_dialog_defaults(&options, record.userPath, record.projectPath, record.projectName, textFiles);
  mvl_tra_locations_from_config(&options, &record.userPath, &record.projectPath, &record.projectName, &textFiles,
                                nullptr, false);
  c.textFiles.assign(textFiles.c_str());
  if (!c.list) {
    c.list = new MvlTraDictFile("", 0);
    // Without a file in its head the list cannot be used, so it is freed and the host's own text
    // command runs instead.
    if (!c.list->file) {
      c.free();
      kvedCommand(RTSTR, "_text", RTNONE);
      return;
    }
    // The added files are passed in as well, so dictionaries added in an earlier run are part of
    // the new list.
    mvl_tra_dict_build(c.list, record.userPath, record.projectPath, record.projectName, textFiles,
                       mvl_tra_added_text_files().text());
    record.keep = 0;
  } else {
    record.keep = 1;
  }
  if (mvl_tra_text_dialog(c.list, record) == IDOK && record.text && !record.dictionary.empty()) {
    std::string path = record.dictionary;
    // With forward slashes only, the path splits into folder and file name even where a backslash
    // is not a separator.
    for (char& ch : path)
      if (ch == '\\') ch = '/';
    const std::filesystem::path file(path);
    std::string name = file.stem().string();
    const std::string extension = file.extension().string();
    for (char& ch : name)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    // Only the stem was put in lower case, and only its letters A to Z; the extension is tested as
    // it was written.
    const bool reference = mvl_tra_in_language_folder(name + extension);
    // Entry 12 of a dictionary with the stem "Door" gives (mvlmsg "door" 12). Outside the language
    // folder the wording itself is used, cut to 4096 bytes.
    const std::string text = reference ? mvl_format_checked("(mvlmsg \"%s\" %d)", {name.c_str(), record.number})
                                       : std::string(record.text).substr(0, 4096);
    // Only after a successful command is the drawing's last entity the new text; after a cancel
    // this would apply the message to some older entity.
    if (placeText(text) == RTNORM && reference) {
      kds_name last = {0, 0};
      if (kvdbEntLast(last) == RTNORM) {
        mvl_msg_ini("mvl", nullptr, nullptr);
        mvl_tra_apply(last, 0, nullptr, nullptr, 0);
      }
    }
  }
  // A fresh build sets keep to 0, so unless that has changed the list is freed here and the next
  // call builds it anew. With keep at 1 it stays for that call.
  if (record.keep != 1) c.free();
}

// knlangtext: a text of a translation dictionary placed in the drawing.
void knlangtext() {
  // When the save fails nothing has been opened, so the command leaves without mvl_unsave;
  // otherwise the two calls form a pair around the work.
  if (mvl_saveex(0x40, nullptr) != 1) return;
  dictionaryText();
  mvl_unsave(0);
}

const mvl_cmd_override kSaveMask[] = {{MVL_CMD_OVR_SAVEFLAGS, 15}, {0, 0}};
const mvl_cmd_descriptor kCommands[] = {
    {"knlangtext", 0, nullptr, &knlangtext, nullptr, kSaveMask},
};
// The variable exists for its initializer, which registers the command table during static
// initialization.
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kCommands);

}  // namespace

// Frees the strings that OnOK made with mvl_strdup and clears the pointers, so a repeated call
// cannot free them twice. The paths, text files and keep belong to the command's setup and are
// left alone.
void MvlTraTextRecord::release() {
  mvl_free(text);
  mvl_free(key);
  text = key = nullptr;
  number = 0;
  dictionary.clear();
}

// Answers -1 without a list, otherwise the dialog's result. Cancelling does not clear the record,
// which may still hold an earlier choice, so test for IDOK before using it.
int mvl_tra_text_dialog(MvlTraDictFile* list, MvlTraTextRecord& record) {
  if (!list) return -1;
  KvNvResourceScope resources;
  mvltranstextdialog dialog(list, record);
  return dialog.DoModal();
}

// One buffer for the whole module, created on first use. It outlives the command's list, which is
// what carries added dictionaries from one build to the next.
MvlTraBuffer& mvl_tra_added_text_files() {
  static MvlTraBuffer s_added;
  return s_added;
}

bool mvl_tra_remove_added(MvlTraBuffer& added, const std::string& path) {
  if (path.empty()) return false;
  const std::string text = added.text();
  // Entries are "path " one after the other: a match counts only where an entry starts and ends,
  // never inside a longer path that contains this one.
  for (size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + 1)) {
    // With "lib/a a " and the path "a", the match at 4 fails because a slash stands before it. The
    // match at 6 has a space on both sides, so two characters are cut there, the entry and its
    // space, leaving "lib/a ".
    const size_t end = at + path.size();
    if ((at == 0 || text[at - 1] == ' ') && (end == text.size() || text[end] == ' '))
      return added.replace("", path.size() + (end < text.size() ? 1 : 0), 0, at);
  }
  return false;
}
