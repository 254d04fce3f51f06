// The host's dialog classes: a modal dialog made from a template of the current resource
// library, with its controls (buttons, check boxes, radio buttons, edits, combo boxes, list
// boxes, check-list boxes, pick buttons) as child windows that keep their state: enabled,
// checked, text, text selection, items and their selection and ticks, context-help id, and
// the resize anchors as data.
//
// Templates. The resource library on top of the document manager's resource-handle stack
// (kvDocManagerPtr()->pushResourceHandle) holds the templates in the file beside it with the
// extension ".dlg" (KORVMRES.DLL: KORVMRES.DLG), a text file of ours:
//   KORV-DIALOGS 1
//   # a comment; blank lines are skipped
//   DIALOG <id> "<caption>"
//     <KIND> <control id> ["<text>"]       one control a line
//   END
// Kinds: LABEL, BUTTON, CHECKBOX, RADIO, EDIT (string edit), NUMEDIT, ANGLEEDIT, COMBO (numeric
// combo box with an edit part), COMBOLIST (without one), LISTBOX (several selected), CHECKLIST,
// PICKBUTTON. Every template has OK (1) and Cancel (2) whether it lists them or not. A template
// that is missing makes DoModal answer -1; a malformed file is refused with its file and line
// named on the command line, and DoModal answers -1.
//
// Running: DoModal builds the controls, calls OnInitDialog and takes the next list of steps from
// the dialog-answer queue (korvane/ed/dialog_log.h); with none queued at a terminal the dialog is
// shown there as text (each control by its id, the text of the label before it, its state and
// items) and the user types its steps (see KvDialogAnswers: Enter is OK, Ctrl-C Cancel); with
// neither it is cancelled. Steps are keyed by control id:
//   ("id" "text")  types the text into an edit or a combo box's edit part (a combo box without
//                  one selects the first item whose text begins with it, case-insensitive, and
//                  tells the dialog of the change), then the control loses the focus; sets a
//                  check box or radio button ("1" checked, "0" not), a click when it changes;
//                  selects the items of a list box given by their indexes ("0 2"; "" none), or
//                  the first item whose text begins with a text that is no list of indexes,
//                  and tells the dialog of the change;
//                  ticks ("+n") or unticks ("-n") item n of a check-list box;
//   ("id")         clicks the control (a check box flips, a radio button is checked, a pick
//                  button hides the dialog, asks a point from the answers of the command
//                  line and shows the dialog again);
//   ("id" ENTER)   double-clicks the control (a list box: its selected item);
//   ("F9")..("F11") presses the key (seen by PreTranslateKey before anything else);
//   ("rclick" "id") presses the right button over the control (its handler may open a pop-up
//                  menu, which takes its choice from the step after: ("menu" "command id"); a
//                  menu without such a step, or a step naming a grayed or missing command,
//                  closes with nothing chosen; at a terminal the menu is shown and its command
//                  typed).
// A step on a disabled or missing control, or a value the control cannot take, is refused and
// logged. When the steps run out the dialog gets Cancel. A dialog that cannot be shown (its
// template is missing or malformed, OnInitDialog fails) drops the steps queued for it. Each dialog leaves a record of kind
// "DIALOG" in the dialog log: its name, its controls' states as it closed (checks "1"/"0",
// texts, list items as "item|item" with the selected ones marked "*" and ticked ones "+"), the
// controls that were disabled, the context-help file and ids ("id:help"), the steps (a pop-up
// menu adds "menu 32817- 32818 32819 -> 32818", "-" marking a grayed item), and the status.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "win/kvwin_system.h"
#include "win/kvwin_window.h"

struct KvDialogStep;
struct KvDialogFace;
class KvDialogAnswers;

enum : int { IDHELP = 9 };
enum : int { VK_F9 = 0x78, VK_F10 = 0x79, VK_F11 = 0x7A };

enum class KvUiKind { Label, Button, Check, Radio, Edit, NumericEdit, AngleEdit, Combo, ComboList, ListBox, CheckList, PickButton };

// Where a control goes when the dialog grows: fractions of the growth it moves and stretches by.
struct KvUiAnchor {
  double moveX = 0, moveY = 0, sizeX = 0, sizeY = 0;
};

class CKvUiControl : public CWnd {
 public:
  explicit CKvUiControl(KvUiKind kind) : m_kind(kind) {}
  KvUiKind kind() const { return m_kind; }
  bool IsWindowEnabled() const { return m_enabled; }
  void EnableWindow(bool enable) { m_enabled = enable; }
  // Check boxes and radio buttons: 1 checked, 0 not.
  int GetCheck() const { return m_checked; }
  void SetCheck(int check) { m_checked = check ? 1 : 0; }
  // The selected part of the text (edits, combo boxes' edit parts): start and end characters.
  void SetSel(int start, int end) {
    m_selStart = start;
    m_selEnd = end;
  }
  void GetSel(int& start, int& end) const {
    start = m_selStart;
    end = m_selEnd;
  }
  // Items of list boxes, combo boxes and check-list boxes. Indexes from 0; -1 (LB_ERR) for none.
  int AddString(const char* text);
  int InsertString(int index, const char* text);
  int DeleteString(int index);
  void ResetContent();
  int GetCount() const { return static_cast<int>(m_items.size()); }
  int GetText(int index, std::string& text) const;
  int FindStringExact(int startAfter, const char* text) const;
  // The first item after startAfter (wrapping round) whose text begins with text, ignoring case.
  int FindString(int startAfter, const char* text) const;
  // One selected item (combo boxes, and list boxes as a whole).
  int GetCurSel() const;
  int SetCurSel(int index);
  // Several selected items (list boxes).
  bool IsItemSelected(int index) const;
  void SelectItem(int index, bool select);
  std::vector<int> GetSelItems() const;
  int GetSelCount() const { return static_cast<int>(GetSelItems().size()); }
  // Ticks of check-list boxes.
  int GetItemCheck(int index) const;
  void SetItemCheck(int index, int check);
  // Context help and resize data.
  void setHelpId(unsigned id) { m_helpId = id; }
  unsigned helpId() const { return m_helpId; }
  void setAnchor(const KvUiAnchor& anchor) { m_anchor = anchor; }
  const KvUiAnchor& anchor() const { return m_anchor; }

 private:
  struct Item {
    std::string text;
    bool selected = false;
    int check = 0;
  };
  KvUiKind m_kind;
  bool m_enabled = true;
  int m_checked = 0;
  int m_selStart = 0, m_selEnd = 0;
  std::vector<Item> m_items;
  unsigned m_helpId = 0;
  KvUiAnchor m_anchor;
};

class CKvUiStringEdit : public CKvUiControl {
 public:
  CKvUiStringEdit() : CKvUiControl(KvUiKind::Edit) {}
};
class CKvUiNumericEdit : public CKvUiControl {
 public:
  CKvUiNumericEdit() : CKvUiControl(KvUiKind::NumericEdit) {}
};
class CKvUiAngleEdit : public CKvUiControl {
 public:
  CKvUiAngleEdit() : CKvUiControl(KvUiKind::AngleEdit) {}
};
// A combo box of numbers; with an edit part (the template's COMBO) the text can be typed, and the
// edit part has a style word of the host's.
class CKvUiNumericComboBox : public CKvUiControl {
 public:
  explicit CKvUiNumericComboBox(bool editPart) : CKvUiControl(editPart ? KvUiKind::Combo : KvUiKind::ComboList) {}
  bool hasEditPart() const { return kind() == KvUiKind::Combo; }
  void setEditStyle(unsigned style) { m_style = style; }
  unsigned editStyle() const { return m_style; }

 private:
  unsigned m_style = 0;
};
class CQrUiListBox : public CKvUiControl {
 public:
  CQrUiListBox() : CKvUiControl(KvUiKind::ListBox) {}
};
class CKvUiCheckListBox : public CKvUiControl {
 public:
  CKvUiCheckListBox() : CKvUiControl(KvUiKind::CheckList) {}
};
// A button that hides the dialog while a point is asked for and shows it again; the point asked
// is given to the handler bound to the button's click.
class CKvUiPickButton : public CKvUiControl {
 public:
  CKvUiPickButton() : CKvUiControl(KvUiKind::PickButton) {}
  bool hasPoint() const { return m_has; }
  const double* point() const { return m_pt; }
  void setPoint(const double* pt, bool has);

 private:
  double m_pt[3] = {0, 0, 0};
  bool m_has = false;
};

class CKvUiDialog : public CWnd {
 public:
  // Events a handler is bound to.
  enum Event { kClicked, kDoubleClicked, kKillFocus, kSelChange, kRightClick };

  explicit CKvUiDialog(int templateId, CWnd* parent = nullptr);
  ~CKvUiDialog() override;

  // The dialog's name, as the host keeps its placement and as the log names it.
  void SetDialogName(const char* name) { m_name = name ? name : ""; }
  const std::string& dialogName() const { return m_name; }
  // The context-help file (kept as data).
  void SetHelpFile(const char* file) { m_helpFile = file ? file : ""; }
  const std::string& helpFile() const { return m_helpFile; }

  // Runs the dialog (see above): what EndDialog was given (IDOK, IDCANCEL), or -1 when the
  // template is missing or malformed or OnInitDialog fails.
  int DoModal();
  void EndDialog(int result);
  bool ended() const { return m_ended; }

  // The control of an id (null when the template has none), and typed.
  CKvUiControl* GetDlgItem(int id) const;
  template <class T>
  T* control(int id) const {
    return dynamic_cast<T*>(GetDlgItem(id));
  }
  // Whether the template has every control of the list (a dialog that needs them fails
  // OnInitDialog without them).
  bool hasControls(std::initializer_list<int> ids) const;
  // A choice made inside the current step: the next step of the running dialog when its key is
  // key (the step is used up), or at a terminal the choices shown and one typed. The menu of a
  // handler takes its choice this way. False when none is chosen.
  bool takeChoice(const char* key, const std::string& title, const std::vector<std::string>& choices, std::string& value);
  // Adds a line to the steps of the dialog's log record.
  void logStep(std::string line);
  // Focus.
  void GotoDlgCtrl(CKvUiControl* control);
  int focusId() const { return m_focus; }

  // Handlers by control id and event; a later binding replaces an earlier one.
  void bind(int id, Event event, std::function<void()> handler);
  // Context-help ids of controls, and resize data.
  void setContextHelpIds(std::initializer_list<std::pair<int, unsigned>> ids);
  void setAnchor(int id, KvUiAnchor anchor);
  void lockHeight(bool lock = true) { m_heightLocked = lock; }
  bool heightLocked() const { return m_heightLocked; }

 protected:
  // After the controls are made: true to run, false to end with -1.
  virtual bool OnInitDialog() { return true; }
  // OK (id 1) and Cancel (id 2) when no handler is bound to them.
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // A key pressed, before anything else sees it: true when the dialog consumed it.
  virtual bool PreTranslateKey(int virtualKey) {
    (void)virtualKey;
    return false;
  }

 private:
  void dispatch(int id, Event event);
  bool play(const KvDialogStep& step, std::string& why);
  std::string controlState(const CKvUiControl& c) const;
  KvDialogFace face(const std::vector<std::string>& steps) const;

  int m_template;
  std::string m_name, m_helpFile;
  std::vector<CKvUiControl*> m_controls;
  struct Binding {
    int id;
    Event event;
    std::function<void()> handler;
  };
  std::vector<Binding> m_bindings;
  KvDialogAnswers* m_answers = nullptr;  // while the dialog runs
  std::vector<std::string>* m_logSteps = nullptr;
  int m_focus = 0;
  bool m_ended = false;
  int m_result = IDCANCEL;
  bool m_heightLocked = false;
};

// A pop-up menu: items with command ids and texts, enabled or grayed. Tracking it over a dialog
// (or one of its controls) takes the choice from the dialog's next step ("menu" "id") and logs
// the menu; it answers the command chosen, 0 for none.
enum : unsigned { MF_STRING = 0, MF_ENABLED = 0, MF_GRAYED = 1, MF_DISABLED = 2 };
enum : unsigned { TPM_LEFTALIGN = 0, TPM_RIGHTBUTTON = 2, TPM_RETURNCMD = 0x100 };
class CKvUiMenu {
 public:
  bool CreatePopupMenu() { return true; }
  bool AppendMenu(unsigned flags, int id, const char* text);
  unsigned GetMenuState(int id) const;  // the flags of the item, 0xFFFFFFFF without it
  int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
  int TrackPopupMenu(unsigned flags, int x, int y, CWnd* owner);

 private:
  struct Item {
    unsigned flags;
    int id;
    std::string text;
  };
  std::vector<Item> m_items;
};

// The templates of a resource library's template file: every (id, caption, controls) in it;
// false with "file:line: why" in *error for a malformed file (none found is no error).
struct KvUiTemplateControl {
  KvUiKind kind;
  int id;
  std::string text;
};
struct KvUiTemplate {
  int id = 0;
  std::string caption;
  std::vector<KvUiTemplateControl> controls;
};
bool kvuiReadTemplates(const std::string& path, std::vector<KvUiTemplate>& out, std::string* error);
// The same for the text of such a file (path names it in the error).
bool kvuiReadTemplatesText(const std::string& text, const std::string& path, std::vector<KvUiTemplate>& out,
                           std::string* error);
// A control or dialog id as a template or a step gives it (0 to 65535, digits only).
bool kvuiParseId(const std::string& word, int& id);
// The template file of a resource library handle ("" when the handle is no loaded library).
std::string kvuiTemplateFile(void* resourceHandle);
