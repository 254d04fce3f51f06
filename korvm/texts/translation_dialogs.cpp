// The language-conversion dialog with its dictionary list, the question about a text without
// translation, the new translation pair, and the command that runs the interactive translation.
#include "korvm/texts/translation_dialogs.h"

#include <strings.h>

#include <new>
#include <string>
#include <utility>

#include "korvane/db/resbuf.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ui/kvui_dialog.h"
#include "korvm/app/command_registry.h"
#include "korvm/app/help.h"
#include "korvm/app/resource_scope.h"
#include "korvm/base/checked_format.h"
#include "korvm/base/language_file.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/selection.h"
#include "korvm/texts/message_tables.h"
#include "korvm/texts/translatable_text.h"
#include "korvm/texts/translation_dialog_common.h"
#include "korvm/texts/translation_dictionaries.h"
#include "korvm/texts/translation_output.h"
#include "korvm/texts/translation_run.h"
#include "mavren/mvl_codepage.h"
#include "win/kvwin_modules.h"
#include "win/kvwin_system.h"

namespace {

// The result with which the conversion dialog closes itself when the user wants to select objects.
// mvl_tra_conversion_dialog runs the selection on this value and opens the same dialog object
// again; every other result ends its loop.
constexpr int kSelectObjects = 12;

enum : int32_t {
  kMsgListed = 57,
  kMsgNotWritable = 63,
  kMsgNoLanguages = 64,
  kMsgPairFailed = 65,
};
enum : unsigned { kStrTitle = 1594, kStrSameLanguage = 1609, kStrUp = 1687, kStrDown = 1688, kStrRemove = 1689 };
enum : int { kCmdUp = 32817, kCmdDown = 32818, kCmdRemove = 32819 };

// The control ids of all three dialogs of this file. The unknown-text and the new-pair dialog both
// have kFoundText and kTranslation, which is why showTexts can fill either of them.
enum : int {
  kSourceBox = 3089,
  kTargetBox = 3090,
  kControlOff = 3093,
  kWarn = 3094,
  kListLabel = 3095,
  kList = 3096,
  kAdd = 3097,
  kNewPair = 3098,
  kSelect = 3099,
  kOptions = 3100,
  kTargetField = 3104,
  kLanguageLabel = 3107,
  kFoundText = 3102,
  kTranslation = 3103,
  kStopAsking = 3101,
  kPairButton = 6,
  kSkip = 7,
};

// A string of the resource library on top of the resource stack ("" without one).
std::string resourceString(unsigned id) {
  // The library is looked up on each call, so the string comes from whatever is on top of the
  // stack at that moment. A string too long for the buffer is cut at 1023 characters.
  KvApDocManager* manager = kvDocManagerPtr();
  void* library = manager ? manager->topResourceHandle() : nullptr;
  char text[1024] = "";
  if (!library || LoadStringA(static_cast<HMODULE>(library), id, text, sizeof text) <= 0) return "";
  return text;
}

// The two texts of the new-pair and unknown-text dialogs: the text as found, and its translation.
void showTexts(CKvUiDialog& dialog, const mvltrans::TString& context, const char* translation) {
  const char* current = context.currentText();
  dialog.GetDlgItem(kFoundText)->SetWindowText(current ? current : "");
  dialog.GetDlgItem(kTranslation)->SetWindowText(translation);
}

// Replaces the display text of the context, which is how the dialogs hand a translation back to
// the run. The old text is gone before the new one is stored, so running out of memory throws with
// the display text empty. An empty string passes the length 0, which the buffer reads as "all of
// it" and which comes to the same.
void setDisplay(mvltrans::TString& context, const std::string& text) {
  context.display().clear();
  if (!context.display().assign(text.c_str(), text.size())) throw std::bad_alloc();
}

// --- the dictionary list -----------------------------------------------------------------------

// The list box of the language-conversion dialog: the context's dictionaries, the last first,
// with its menu of moves; it keeps the target-dictionary field showing where new pairs go.
class mvltranslistbox {
 public:
  // Called at every start of the dialog, before any other method here. The dialog object is opened
  // again after a selection of objects, and the control pointers of the earlier opening must not
  // be used then.
  void attach(mvltrans::TString* context, CKvUiControl* list, CKvUiControl* field) {
    m_context = context;
    m_list = list;
    m_field = field;
  }

  // The items from the context's list; the first node only when it is a dictionary.
  void fill() {
    m_list->ResetContent();
    MvlTraDictFile* dictionaries = m_context->dictionaries();
    if (!dictionaries) return;
    MvlTraDictFile* first = dictionaries->first();
    // Walking backwards puts the last node at item 0, the order mvl_tra_list_node counts on when
    // it turns an item index into a node. A first node that is no dictionary would be the bottom
    // item, so leaving it out shifts no other index.
    for (MvlTraDictFile* node = first->last(); node; node = node->previous)
      if (node != first || first->kind == 1) m_list->AddString(node->path.c_str());
    showTarget();
  }

  // Asks for the target dictionary anew each time, since adding, moving or removing a dictionary
  // may change the answer. Each method that changes the list therefore ends with this call.
  void showTarget() {
    if (MvlTraDictFile* dictionaries = m_context->dictionaries())
      m_field->SetWindowText(mvl_tra_target_dictionary(dictionaries, false, false, nullptr).c_str());
  }

  // The right button: the menu of the selected item (the click does not change the selection).
  void onRightButton() {
    const unsigned allowed = mvl_tra_list_menu(m_list->GetCurSel(), m_list->GetCount());
    const std::pair<unsigned, int> items[] = {{MVL_TRA_MENU_UP, kCmdUp}, {MVL_TRA_MENU_DOWN, kCmdDown}, {MVL_TRA_MENU_REMOVE, kCmdRemove}};
    const unsigned texts[] = {kStrUp, kStrDown, kStrRemove};
    CKvUiMenu menu;
    menu.CreatePopupMenu();
    // The three arrays run in step: entry i of the texts labels entry i of the items. A move that
    // is not allowed stays visible but greyed.
    for (size_t i = 0; i < 3; ++i)
      menu.AppendMenu(allowed & items[i].first ? MF_STRING : MF_STRING | MF_GRAYED | MF_DISABLED, items[i].second,
                      resourceString(texts[i]).c_str());
    // With TPM_RETURNCMD the call answers the chosen command id instead of sending a message, and
    // 0 when the menu is closed without a choice.
    if (const int command = menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, 0, 0, m_list))
      onCommand(command);
  }

  // Carries out a menu command on the node and on the list box together, so that item and node
  // indexes stay in step. The conditions test the node's neighbours again, because the node list
  // and not the menu decides whether a move is possible.
  void onCommand(int command) {
    const int s = m_list->GetCurSel();
    MvlTraDictFile* node = mvl_tra_list_node(m_context->dictionaries(), s);
    if (!node) return;
    std::string text;
    // The text is fetched before anything moves, since moveItem deletes the item and needs its
    // text to insert it again.
    m_list->GetText(s, text);
    // The target index counts after the deletion. Moving item 1 of C, B, A down deletes B, which
    // leaves C, A, and inserts it at 2, which gives C, A, B.
    auto moveItem = [&](int to) {
      m_list->DeleteString(s);
      m_list->InsertString(to, text.c_str());
      m_list->SetCurSel(to);
    };
    if (command == kCmdUp && node->previous && node->next) {
      node->moveDown(true);  // towards the end of the list: searched earlier
      moveItem(s - 1);
    } else if (command == kCmdDown && node->previous && node->previous->previous) {
      // Down in the box is towards the start of the node list. The node before the previous one
      // must exist, so a node is not moved into the first place, where a node that is no
      // dictionary may stand.
      node->moveUp();
      moveItem(s + 1);
    } else if (command == kCmdRemove && node->previous) {
      // The first node has no previous one and is never removed here. After the deletion the item
      // below has moved up to index s, so selecting s again marks that neighbour.
      delete MvlTraDictFile::detach(node, false, true);
      m_list->DeleteString(s);
      m_list->SetCurSel(s);
    }
    showTarget();
  }

  // Adds a dictionary the user chooses after the selected one.
  void addDictionary() {
    MvlTraDictFile* dictionaries = m_context->dictionaries();
    if (!dictionaries) return;
    KvNvResourceScope resources;
    const int s = m_list->GetCurSel();
    MvlTraDictFile* node = mvl_tra_list_node(dictionaries, s);
    std::string chosen;
    if (!mvl_tra_ask_dictionary("Knv:KnvLangConvAddFile", dictionaries->first()->kind == 1 ? 51 : 50, chosen)) return;
    const char* path = chosen.c_str();
    if (dictionaries->find(path)) {
      mvl_tra_warning(mvl_tra_message(kMsgListed), {path});
      return;
    }
    // Without a selection the new dictionary goes behind the last node, which is the top of the
    // box.
    MvlTraDictFile* anchor = node ? node : dictionaries->last();
    if (!anchor->add(path, true, false, true)) return;
    // After the selected node in the list means above it in the box, so the new item takes the
    // index of the selected one. With the nodes A, B, C shown as C, B, A and B selected (s = 1), D
    // gives the nodes A, B, D, C and the box C, D, B, A.
    m_list->InsertString(s < 0 ? 0 : s, path);
    showTarget();
  }

 private:
  mvltrans::TString* m_context = nullptr;
  CKvUiControl* m_list = nullptr;
  CKvUiControl* m_field = nullptr;
};

// --- the new-rule dialog -----------------------------------------------------------------------

class mvltransnewruledialog : public CKvUiDialog {
 public:
  mvltransnewruledialog(mvltrans::TString& context, CWnd* parent) : CKvUiDialog(210, parent), m_context(context) {
    mvl_tra_dialog_construct(*this, "Knv:mvltransnewruledialog");
  }

 protected:
  bool OnInitDialog() override {
    if (!hasControls({kFoundText, kTranslation})) return false;
    mvl_tra_dialog_init(*this, {});
    showTexts(*this, m_context, m_context.display().text());
    const char* current = m_context.currentText();
    // With a text already found only the translation is left to type; without one the user starts
    // with the text itself.
    GotoDlgCtrl(GetDlgItem(current && *current ? kTranslation : kFoundText));
    return true;
  }

  void OnOK() override {
    CKvUiDialog::OnOK();
    std::string source, target;
    GetDlgItem(kFoundText)->GetWindowText(source);
    GetDlgItem(kTranslation)->GetWindowText(target);
    // The answer is not needed here, as mvl_tra_write_pair reports a failed write to the user
    // itself. The source is the text of the field, which the user may have changed from the one in
    // the drawing.
    mvl_tra_write_pair(m_context.dictionaries(), source.c_str(), target.c_str(), m_context.sourceLanguage(),
                       m_context.targetLanguage());
    // The pair stands for this text whether the dictionary took it or not.
    setDisplay(m_context, target);
  }

 private:
  mvltrans::TString& m_context;
};

// --- the unknown-text dialog -------------------------------------------------------------------

class mvltranswarndialog : public CKvUiDialog {
 public:
  explicit mvltranswarndialog(mvltrans::TString& context) : CKvUiDialog(209, nullptr), m_context(context) {
    mvl_tra_dialog_construct(*this, "Knv:mvltranswarndialog");
  }
  bool cancelRun() const { return m_cancelRun; }

 protected:
  bool OnInitDialog() override {
    if (!hasControls({kFoundText, kTranslation})) return false;
    mvl_tra_dialog_init(*this, {});
    const char* current = m_context.currentText();
    showTexts(*this, m_context, current ? current : "");
    GotoDlgCtrl(GetDlgItem(kTranslation));
    GetDlgItem(kFoundText)->EnableWindow(false);
    bind(kStopAsking, kClicked, [this] {
      // Stops the kind of question this was for the rest of the run.
      if (m_context.lastNotFound()) m_context.setWarn(false);
      else m_context.setConfirm(false);
      OnOK();
    });
    bind(kPairButton, kClicked, [this] {
      mvltransnewruledialog pair(m_context, this);
      // The new pair has set the display text, so the field is filled from there. This dialog
      // stays open and the user still has to confirm.
      if (pair.DoModal() == IDOK) showTexts(*this, m_context, m_context.display().text());
    });
    // Calls the base class directly and so passes by the override below, which would set
    // m_cancelRun and stop the run.
    bind(kSkip, kClicked, [this] { CKvUiDialog::OnCancel(); });
    bind(IDCANCEL, kClicked, [this] { OnCancel(); });
    return true;
  }

  void OnOK() override {
    std::string text;
    GetDlgItem(kTranslation)->GetWindowText(text);
    const char* current = m_context.currentText();
    // The field starts as a copy of the found text. If it still equals that text, nothing was
    // entered and the display text is left as it is.
    if (text != (current ? current : "")) setDisplay(m_context, text);
    CKvUiDialog::OnOK();
  }

  void OnCancel() override {
    CKvUiDialog::OnCancel();
    m_cancelRun = true;
  }

 private:
  mvltrans::TString& m_context;
  bool m_cancelRun = false;
};

// --- the language-conversion dialog ------------------------------------------------------------

class mvltransmaindlg : public CKvUiDialog {
 public:
  explicit mvltransmaindlg(mvltrans::TString& context)
      : CKvUiDialog(205, nullptr), m_context(context), m_controlOff(!context.confirm()), m_warn(context.warn()) {
    mvl_tra_dialog_construct(*this, "Knv:LangConvDlg");
  }

 protected:
  bool OnInitDialog() override {
    if (!hasControls({kSourceBox, kTargetBox, kTargetField, kList, kControlOff, kWarn})) return false;
    // The first two numbers of an anchor move a control with the dialog's edge, the last two
    // stretch it.
    const KvUiAnchor stretchBoth{0, 0, 1, 1}, moveBoth{1, 1, 0, 0};
    mvl_tra_dialog_init(*this, {{kListLabel, stretchBoth}, {kList, stretchBoth}, {kAdd, moveBoth}, {kNewPair, moveBoth},
                                {kSelect, moveBoth}, {kOptions, moveBoth}, {IDOK, moveBoth}, {IDCANCEL, moveBoth},
                                {IDHELP, moveBoth}, {kLanguageLabel, {0, 1, 0, 0}}, {kTargetField, {0, 1, 1, 0}}});
    m_listBox.attach(&m_context, GetDlgItem(kList), GetDlgItem(kTargetField));
    CKvUiControl* boxes[] = {GetDlgItem(kSourceBox), GetDlgItem(kTargetBox)};
    const char* codes[] = {m_context.sourceLanguage(), m_context.targetLanguage()};
    for (int b = 0; b < 2; ++b) {
      boxes[b]->ResetContent();
      int selected = 0;
      for (int32_t i = 0; i < mvl_tra_languages.count; ++i) {
        const MvlTraLanguageRow& row = mvl_tra_languages.rows[i];
        boxes[b]->AddString(mvl_format_checked("%s - %s", {row.code, mvl_tra_message(row.message)}).c_str());
        // Row 0 is the fallback for a code the table lacks, and 0 also means "none found yet", so
        // the first match wins. A code at rows 2 and 5 selects 2; the code of row 0 needs no
        // match, as 0 is already selected.
        if (selected == 0 && i > 0 && strcasecmp(row.code, codes[b]) == 0) selected = i;
      }
      boxes[b]->SetCurSel(selected);
    }
    m_listBox.fill();
    GetDlgItem(kList)->SetCurSel(0);
    GetDlgItem(kControlOff)->SetCheck(m_controlOff);
    GetDlgItem(kWarn)->SetCheck(m_warn);

    bind(kSourceBox, kSelChange, [this] { languages(); });
    bind(kTargetBox, kSelChange, [this] { languages(); });
    bind(kList, kRightClick, [this] { m_listBox.onRightButton(); });
    bind(kAdd, kClicked, [this] { m_listBox.addDictionary(); });
    bind(kNewPair, kClicked, [this] { newPair(); });
    bind(kSelect, kClicked, [this] {
      KvNvResourceScope resources;
      EndDialog(kSelectObjects);
    });
    bind(kOptions, kClicked, [this] { options(); });
    bind(IDHELP, kClicked, [] { mvl_help("LangConvDlg", nullptr); });
    return true;
  }

  void OnOK() override {
    m_controlOff = GetDlgItem(kControlOff)->GetCheck() != 0;
    m_warn = GetDlgItem(kWarn)->GetCheck() != 0;
    m_context.setConfirm(!m_controlOff);
    m_context.setWarn(m_warn);
    CKvUiDialog::OnOK();
  }

 private:
  // Box item i is row i of the language table, which allows the index to be used directly. Both
  // boxes are read whichever one changed, and a box without a selection answers a negative index
  // and leaves its language as it was.
  void languages() {
    const int source = GetDlgItem(kSourceBox)->GetCurSel();
    const int target = GetDlgItem(kTargetBox)->GetCurSel();
    if (source >= 0 && source < mvl_tra_languages.count) m_context.setSourceLanguage(mvl_tra_languages.rows[source].code);
    if (target >= 0 && target < mvl_tra_languages.count) m_context.setTargetLanguage(mvl_tra_languages.rows[target].code);
  }

  void newPair() {
    KvNvResourceScope resources;
    // A pair needs two different languages; codes that differ only in case count as the same, and
    // the user gets a message instead of the dialog.
    if (strcasecmp(m_context.sourceLanguage(), m_context.targetLanguage()) != 0) {
      mvltransnewruledialog pair(m_context, this);
      pair.DoModal();
      // Writing the pair may have added the target dictionary to the list: the items follow it,
      // so that every index still names its node.
      const int s = GetDlgItem(kList)->GetCurSel();
      m_listBox.fill();
      GetDlgItem(kList)->SetCurSel(s);
      return;
    }
    const std::string text = mvl_format_checked(resourceString(kStrSameLanguage).c_str(), {m_context.targetLanguage()});
    MessageBoxA(this, text.c_str(), resourceString(kStrTitle).c_str(), MB_OK | MB_ICONEXCLAMATION);
  }

  void options() {
    KvNvResourceScope resources;
    MvlTraOptions record;
    // Two of the settings are flags of their own in the context and two are bits of its options;
    // the record carries all four as bits.
    record.options = (m_context.keepSource() ? MVL_TRA_OPT_KEEP_SOURCE : 0u) |
                     (m_context.translatePrompts() ? MVL_TRA_OPT_PROMPTS : 0u) |
                     (m_context.options() & (MVL_TRA_OPT_IGNORE_CASE | MVL_TRA_OPT_NORMALISE));
    // The locations are passed as pointers to the context's own strings, so nothing has to be
    // copied back for them below.
    record.userPath = &m_context.userPath();
    record.projectPath = &m_context.projectPath();
    record.projectName = &m_context.projectName();
    if (mvl_tra_options_dialog(record, this) != 1) return;
    m_context.setKeepSource(record.options & MVL_TRA_OPT_KEEP_SOURCE);
    m_context.setTranslatePrompts(record.options & MVL_TRA_OPT_PROMPTS);
    const uint32_t bits = MVL_TRA_OPT_IGNORE_CASE | MVL_TRA_OPT_NORMALISE;
    // Only the two bits the dialog shows are replaced. If the context had ignore case and some
    // other bit, and the record comes back with normalise alone, the result is the other bit and
    // normalise.
    m_context.setOptions((m_context.options() & ~bits) | (record.options & bits));
  }

  mvltrans::TString& m_context;
  mvltranslistbox m_listBox;
  bool m_controlOff;
  bool m_warn;
};

}  // namespace

// --- the interfaces ----------------------------------------------------------------------------

MvlTraDictFile* mvl_tra_list_node(MvlTraDictFile* list, int index) {
  if (!list || index < 0) return nullptr;
  MvlTraDictFile* first = list->first();
  int32_t n = 0;
  for (MvlTraDictFile* node = first; node; node = node->next) ++n;
  return n - index >= 1 ? first->nth(n - index) : nullptr;
}

// The bottom item is fixed: it cannot be moved or removed, and no item can take its place. Of 4
// items, item 0 may go down or be removed, item 1 may do everything, item 2 may go up or be
// removed, and item 3 nothing. A single item is the bottom one and allows nothing.
unsigned mvl_tra_list_menu(int selected, int count) {
  if (selected < 0 || selected >= count) return 0;  // nothing selected: nothing to move
  const int below = count - selected - 1;
  unsigned allowed = 0;
  if (selected != 0 && below != 0) allowed |= MVL_TRA_MENU_UP;
  if (below > 1) allowed |= MVL_TRA_MENU_DOWN;
  if (below != 0) allowed |= MVL_TRA_MENU_REMOVE;
  return allowed;
}

int mvl_tra_conversion_dialog(mvltrans::TString& context) {
  KvNvResourceScope resources;
  mvltransmaindlg dialog(context);
  // The selection the dialog asks for: the user's choice, by the layer rules of the module.
  MvlSsgetRequest request;
  request.pickStyle = 0;
  request.flags = MVL_SSGET_INTERACTIVE_LAYERS;
  int result = 0;
  while ((result = dialog.DoModal()) == kSelectObjects) {
    // Each pass starts from a fresh copy, because mvl_ssget gets the request by pointer and leaves
    // its result in it.
    MvlSsgetRequest selection = request;
    if (mvl_ssget(&selection) == MVL_SSGET_SELECTED) kvedSSFree(selection.result);
  }
  return result;
}

// Answers -3 without a context, 1 when a rule of the run or the user's OK settled the text, 0 when
// the text is skipped and -2 when the run is to stop. The rules are tried first, and only for a
// text that was not found, so a rule that fits spares the user the question.
int mvl_tra_ask_text(mvltrans::TString* context) {
  if (!context) return -3;
  if (context->lastNotFound() && context->rules()) {
    std::string display;
    const char* current = context->currentText();
    if (context->rules()->lookup(current ? current : "", display, context->options() & MVL_TRA_OPT_IGNORE_CASE)) {
      if (!context->display().assign(display.c_str(), display.size())) throw std::bad_alloc();
      // The text now has a translation, so it no longer counts as not found.
      context->setLastNotFound(false);
      return 1;
    }
  }
  KvNvResourceScope resources;
  mvltranswarndialog dialog(*context);
  const int result = dialog.DoModal();
  if (result == IDCANCEL) return dialog.cancelRun() ? -2 : 0;
  return result;
}

int mvl_tra_write_pair(MvlTraDictFile* list, const char* source, const char* target, const char* sourceLanguage,
                       const char* targetLanguage) {
  const std::string path = mvl_tra_target_dictionary(list, true, true, nullptr);
  if (path.empty()) return 0;
  // The search must follow the call above, which may have put the target dictionary into the list.
  // A listed dictionary is written through its node's file; otherwise the path alone has to do.
  MvlTraDictFile* node = list->find(path.c_str());
  const MvlCodePage* page = mvl_page_getsysaddr();
  const char* codePage = page ? page->name() : "";
  const int r = mvl_mld_add_text(node ? node->file : nullptr, path.c_str(), source ? source : "", sourceLanguage,
                                 codePage, target ? target : "", targetLanguage, codePage);
  if (r >= 0) return 1;
  static const int kNoLanguages[] = {2, 1000, 1001, 1200, 2103, 2203, 2208};
  static const int kNotWritable[] = {1100, 1300, 1400, 1500, 1600, 1601, 1700, 2206};
  // Widened before the sign is turned, since the smallest int has no positive counterpart in int.
  // A result of -2103 becomes 2103 and is found in the first table.
  const long long magnitude = -static_cast<long long>(r);
  // No code stands in both tables, so their order is free. A code in neither leaves the reason
  // empty, and the message then names only the dictionary.
  const char* reason = "";
  for (int code : kNoLanguages)
    if (magnitude == code) reason = mvl_tra_message(kMsgNoLanguages);
  for (int code : kNotWritable)
    if (magnitude == code) reason = mvl_tra_message(kMsgNotWritable);
  mvl_tra_error(mvl_tra_message(kMsgPairFailed), {path.c_str(), reason});
  return 0;
}
