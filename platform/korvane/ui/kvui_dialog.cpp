// The host's dialog classes, run headless from the dialog-answer queue.
#include "korvane/ui/kvui_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

#include <cstring>
#include <sstream>

#include "korvane/db/resbuf.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_documents.h"
#include "win/kvwin_modules.h"

// --- Controls --------------------------------------------------------------------------------

int CKvUiControl::AddString(const char* text) {
  // A null text is stored as an empty item, and the new item starts unselected at the end, so the
  // position returned is the count less one.
  m_items.push_back(Item{text ? text : ""});
  return GetCount() - 1;
}

int CKvUiControl::InsertString(int index, const char* text) {
  // Any index outside 0 to the count, -1 included, appends. The return value is the position
  // really used, which may differ from the one asked for.
  if (index < 0 || index > GetCount()) index = GetCount();
  m_items.insert(m_items.begin() + index, Item{text ? text : ""});
  return index;
}

// Returns the number of items left, or -1 with the list unchanged when the index names no item.
// Later items move down by one, so positions held by a caller go stale, while selection and tick
// travel with their item.
int CKvUiControl::DeleteString(int index) {
  if (index < 0 || index >= GetCount()) return -1;
  m_items.erase(m_items.begin() + index);
  return GetCount();
}

void CKvUiControl::ResetContent() { m_items.clear(); }

// On a bad index the caller's string is left as it was and -1 comes back; an item with empty text
// gives 0, so test for a negative result, not for zero.
int CKvUiControl::GetText(int index, std::string& text) const {
  if (index < 0 || index >= GetCount()) return -1;
  text = m_items[index].text;
  return static_cast<int>(text.size());
}

// Compares whole texts, case included, starting after the given item and then wrapping round to
// end with that item itself. With -1 the first loop covers the whole list and the second does
// nothing.
int CKvUiControl::FindStringExact(int startAfter, const char* text) const {
  const std::string t = text ? text : "";
  for (int i = startAfter + 1; i < GetCount(); ++i)
    if (m_items[i].text == t) return i;
  for (int i = 0; i <= startAfter && i < GetCount(); ++i)
    if (m_items[i].text == t) return i;
  return -1;
}

// Unlike FindStringExact this matches a beginning and ignores case. A null or empty text has
// length 0 and so matches the first item tried.
int CKvUiControl::FindString(int startAfter, const char* text) const {
  const size_t n = text ? std::strlen(text) : 0;
  const int count = GetCount();
  for (int k = 1; k <= count; ++k) {
    // The remainder makes the search wrap: with 4 items and a start after 2, k runs 1 to 4 and
    // visits 3, 0, 1, 2, so the starting item is tried last. With no items the loop never runs,
    // which keeps the division from meeting a zero count.
    const int i = ((startAfter < -1 ? -1 : startAfter) + k) % count;
    if (m_items[i].text.size() >= n && strncasecmp(m_items[i].text.c_str(), text ? text : "", n) == 0) return i;
  }
  return -1;
}

// With several items selected this gives the lowest position; GetSelItems gives them all.
int CKvUiControl::GetCurSel() const {
  for (int i = 0; i < GetCount(); ++i)
    if (m_items[i].selected) return i;
  return -1;
}

int CKvUiControl::SetCurSel(int index) {
  // The old selection is cleared before the index is checked, so -1 or an index out of range is
  // the way to select nothing. The text of a combo box is then left alone, which play relies on to
  // keep typed text that matches no item.
  for (Item& it : m_items) it.selected = false;
  if (index < 0 || index >= GetCount()) return -1;
  m_items[index].selected = true;
  // A combo box shows the selected item in its edit part.
  if (m_kind == KvUiKind::Combo || m_kind == KvUiKind::ComboList) SetWindowText(m_items[index].text.c_str());
  return index;
}

bool CKvUiControl::IsItemSelected(int index) const { return index >= 0 && index < GetCount() && m_items[index].selected; }

void CKvUiControl::SelectItem(int index, bool select) {
  if (index >= 0 && index < GetCount()) m_items[index].selected = select;
}

std::vector<int> CKvUiControl::GetSelItems() const {
  std::vector<int> out;
  for (int i = 0; i < GetCount(); ++i)
    if (m_items[i].selected) out.push_back(i);
  return out;
}

int CKvUiControl::GetItemCheck(int index) const { return index >= 0 && index < GetCount() ? m_items[index].check : 0; }

void CKvUiControl::SetItemCheck(int index, int check) {
  // Any nonzero check is stored as 1, and an index out of range is ignored.
  if (index >= 0 && index < GetCount()) m_items[index].check = check ? 1 : 0;
}

void CKvUiPickButton::setPoint(const double* pt, bool has) {
  // A null point counts as no point. The old coordinates are then left in place, so they mean
  // something only while m_has is true.
  m_has = has && pt;
  if (m_has) std::memcpy(m_pt, pt, sizeof m_pt);
}

// Finds the template file beside the module: its path with the extension replaced by ".dlg". An
// empty string means there is no handle or no usable path.
std::string kvuiTemplateFile(void* resourceHandle) {
  if (!resourceHandle) return "";
  char path[1024];
  uint32_t n = GetModuleFileNameA(static_cast<HMODULE>(resourceHandle), path, sizeof path);
  // A length that fills the buffer means the path was cut short, so it is refused rather than used
  // to name a different file.
  if (n == 0 || n >= sizeof path) return "";
  std::string p(path, n);
  size_t slash = p.find_last_of('/');
  size_t dot = p.find_last_of('.');
  // A dot counts as an extension only after the last slash: "/a.b/mod.x" becomes "/a.b/mod.dlg",
  // and "/a.b/mod" keeps its directory whole and becomes "/a.b/mod.dlg" too.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
  return p + ".dlg";
}

// --- Pop-up menus ------------------------------------------------------------------------------

namespace {

// A control's text as it shows: "&x" shows x underlined, "&&" an ampersand.
std::string withoutMnemonics(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Skipping the ampersand and copying the next character unseen handles both cases: "Save &As"
    // gives "Save As" and "A && B" gives "A & B". An ampersand at the very end has nothing after
    // it and is kept.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

}  // namespace

bool CKvUiMenu::AppendMenu(unsigned flags, int id, const char* text) {
  m_items.push_back(Item{flags, id, text ? text : ""});
  return true;
}

// An id that is not in the menu gives all bits set. That value also contains the grayed and
// disabled bits, so compare against it before testing single flags.
unsigned CKvUiMenu::GetMenuState(int id) const {
  for (const Item& it : m_items)
    if (it.id == id) return it.flags;
  return 0xFFFFFFFFu;
}

// Shows no window: the choice comes from the answers of the dialog that owns the menu, and the
// result is the chosen id, or 0 when nothing was chosen or the choice was refused.
int CKvUiMenu::TrackPopupMenu(unsigned flags, int x, int y, CWnd* owner) {
  (void)flags;
  (void)x;
  (void)y;
  CKvUiDialog* dialog = nullptr;
  // The owner may be a control, so the walk goes up through the parents to the nearest dialog.
  // Without one the menu returns 0 and logs nothing.
  for (CWnd* w = owner; w && !dialog; w = w->GetParent()) dialog = dynamic_cast<CKvUiDialog*>(w);
  std::string shown = "menu";
  // The logged line lists the ids, with "-" after those that cannot be picked: "menu 101 102- ->
  // 101" for a choice of 101, and "menu 101 102- -> refused 102" for a choice of 102.
  for (const Item& it : m_items)
    shown.append(" ").append(std::to_string(it.id)).append(it.flags & (MF_GRAYED | MF_DISABLED) ? "-" : "");
  std::string value;
  int chosen = 0;
  std::vector<std::string> choices;
  for (const Item& it : m_items)
    choices.push_back(std::to_string(it.id) + "  " + withoutMnemonics(it.text) +
                      (it.flags & (MF_GRAYED | MF_DISABLED) ? "  (grayed)" : ""));
  if (dialog && dialog->takeChoice("menu", "Menu", choices, value)) {
    int id = 0;
    if (kvuiParseId(value, id)) {
      const unsigned state = GetMenuState(id);
      if (state != 0xFFFFFFFFu && !(state & (MF_GRAYED | MF_DISABLED))) chosen = id;
    }
    shown += " -> " + (chosen ? std::to_string(chosen) : "refused " + value);
  } else {
    shown += " -> none";
  }
  if (dialog) dialog->logStep(shown);
  return chosen;
}

// --- The dialog --------------------------------------------------------------------------------

namespace {

// The caller owns the new control. The class must agree with the kind, because play casts a
// control to CKvUiPickButton on the strength of its kind alone. Kinds without a class of their own
// get the plain control, which carries the kind it was given.
CKvUiControl* makeControl(KvUiKind kind) {
  switch (kind) {
    case KvUiKind::Edit:
      return new CKvUiStringEdit;
    case KvUiKind::NumericEdit:
      return new CKvUiNumericEdit;
    case KvUiKind::AngleEdit:
      return new CKvUiAngleEdit;
    case KvUiKind::Combo:
      return new CKvUiNumericComboBox(true);
    case KvUiKind::ComboList:
      return new CKvUiNumericComboBox(false);
    case KvUiKind::ListBox:
      return new CQrUiListBox;
    case KvUiKind::CheckList:
      return new CKvUiCheckListBox;
    case KvUiKind::PickButton:
      return new CKvUiPickButton;
    default:
      return new CKvUiControl(kind);
  }
}

// Combo belongs here because its text can be typed; ComboList does not, so play sends it down the
// path that looks for an existing item.
bool isEdit(KvUiKind k) { return k == KvUiKind::Edit || k == KvUiKind::NumericEdit || k == KvUiKind::AngleEdit || k == KvUiKind::Combo; }
bool isList(KvUiKind k) { return k == KvUiKind::ListBox || k == KvUiKind::CheckList; }

}  // namespace

CKvUiDialog::CKvUiDialog(int templateId, CWnd* parent) : m_template(templateId) {
  if (parent) SetParent(parent);
}

CKvUiDialog::~CKvUiDialog() {
  // The dialog owns its controls, so pointers from GetDlgItem end with it, or earlier at the next
  // DoModal, which deletes and rebuilds them.
  for (CKvUiControl* c : m_controls) delete c;
}

void CKvUiDialog::EndDialog(int result) {
  // This only marks the dialog as ended. The handler that called it runs on to its end, and
  // DoModal then takes no further step; if it is called twice, the later result stands.
  m_ended = true;
  m_result = result;
}

CKvUiControl* CKvUiDialog::GetDlgItem(int id) const {
  // The first control with the id wins, in template order, so a later one sharing that id cannot
  // be reached by id.
  for (CKvUiControl* c : m_controls)
    if (c->GetDlgCtrlID() == id) return c;
  return nullptr;
}

bool CKvUiDialog::hasControls(std::initializer_list<int> ids) const {
  for (int id : ids)
    if (!GetDlgItem(id)) return false;
  return true;
}

bool CKvUiDialog::takeChoice(const char* key, const std::string& title, const std::vector<std::string>& choices,
                             std::string& value) {
  // m_answers is set only while DoModal plays its steps. At other times, OnInitDialog included,
  // this returns false and a menu gets no choice.
  return m_answers && m_answers->choose(key, title, choices, value);
}

void CKvUiDialog::logStep(std::string line) {
  if (m_logSteps) m_logSteps->push_back(std::move(line));
}

void CKvUiDialog::GotoDlgCtrl(CKvUiControl* control) { m_focus = control ? control->GetDlgCtrlID() : 0; }

// Each pair of id and event has one handler, and binding it again replaces the old one. Bindings
// go by id rather than by control, so they can be made before the controls exist and outlast their
// rebuilding.
void CKvUiDialog::bind(int id, Event event, std::function<void()> handler) {
  for (Binding& b : m_bindings)
    if (b.id == id && b.event == event) {
      b.handler = std::move(handler);
      return;
    }
  m_bindings.push_back(Binding{id, event, std::move(handler)});
}

void CKvUiDialog::setContextHelpIds(std::initializer_list<std::pair<int, unsigned>> ids) {
  // Reaches only the controls that exist now; ids without one are passed over. DoModal builds the
  // controls afresh just before OnInitDialog, so help ids set earlier than that are lost.
  for (const auto& [id, help] : ids)
    if (CKvUiControl* c = GetDlgItem(id)) c->setHelpId(help);
}

void CKvUiDialog::setAnchor(int id, KvUiAnchor anchor) {
  if (CKvUiControl* c = GetDlgItem(id)) c->setAnchor(anchor);
}

void CKvUiDialog::dispatch(int id, Event event) {
  for (Binding& b : m_bindings)
    if (b.id == id && b.event == event) {
      // Calling the copy matters: binding the same event replaces the stored function while it
      // runs, and binding another may move the whole vector. For the same reason the entry is not
      // touched again after the call.
      std::function<void()> h = b.handler;  // a handler may bind anew
      h();
      return;
    }
  // Only an unhandled click has a default, and only on OK and Cancel. A handler bound to one of
  // these takes the place of OnOK or OnCancel, so it must call EndDialog itself if the dialog is
  // to close.
  if (event != kClicked) return;
  if (id == IDOK) OnOK();
  else if (id == IDCANCEL) OnCancel();
}

// Carries out one step: finds the control, changes its state, then runs the handler, so that the
// handler reads the new state. False means the step was refused, with the reason in why.
bool CKvUiDialog::play(const KvDialogStep& step, std::string& why) {
  // The function keys name no control, so they are taken before the key is read as an id. They
  // count as played whatever PreTranslateKey answers.
  if (step.key == "F9" || step.key == "F10" || step.key == "F11") {
    PreTranslateKey(step.key == "F9" ? VK_F9 : step.key == "F10" ? VK_F10 : VK_F11);
    return true;
  }
  const bool rightClick = step.key == "rclick";
  int id = 0;
  // For a right click the control's id is the step's value, as the key holds the word "rclick".
  CKvUiControl* c = kvuiParseId(rightClick ? step.value : step.key, id) ? GetDlgItem(id) : nullptr;
  if (!c) {
    why = "no such control";
    return false;
  }
  if (!c->IsWindowEnabled()) {
    why = "disabled";
    return false;
  }
  const KvUiKind k = c->kind();
  if (rightClick) {
    dispatch(id, kRightClick);
    return true;
  }
  // Enter stands for a double click here and changes no state of the control.
  if (step.enter) {
    dispatch(id, kDoubleClicked);
    return true;
  }
  if (!step.hasValue) {
    // A bare key flips a check box but can only set a radio button, never clear it.
    if (k == KvUiKind::Check) c->SetCheck(!c->GetCheck());
    if (k == KvUiKind::Radio) c->SetCheck(1);
    if (k == KvUiKind::PickButton) {
      // The dialog steps aside while the point is asked at the command line.
      double pt[3] = {0, 0, 0};
      ShowWindow(SW_HIDE);
      const bool picked = kvedGetPoint(nullptr, "\nPick a point: ", pt) == RTNORM;
      ShowWindow(SW_SHOWNORMAL);
      // The point is stored before the click is dispatched, so the handler can read it. The
      // handler runs even when no point was given, and must then ask the button whether it has
      // one.
      static_cast<CKvUiPickButton*>(c)->setPoint(pt, picked);
    }
    GotoDlgCtrl(c);
    dispatch(id, kClicked);
    return true;
  }
  const std::string& v = step.value;
  if (isEdit(k)) {
    c->SetWindowText(v.c_str());
    // A combo box's list marks the item its text is, as choosing that item does; a text that is
    // no item marks none.
    if (k == KvUiKind::Combo) c->SetCurSel(c->FindStringExact(-1, v.c_str()));
    c->SetSel(0, 0);
    GotoDlgCtrl(c);
    dispatch(id, kKillFocus);
    return true;
  }
  // A combo box without edit part, or a list box given a text rather than indexes: the item of
  // that text, else the first that begins with it.
  if (k == KvUiKind::ComboList ||
      (k == KvUiKind::ListBox && !v.empty() && v.find_first_not_of("0123456789 ") != std::string::npos)) {
    int i = c->FindStringExact(-1, v.c_str());
    if (i < 0) i = c->FindString(-1, v.c_str());
    if (i < 0) {
      why = "no such item";
      return false;
    }
    c->SetCurSel(i);
    dispatch(id, kSelChange);
    return true;
  }
  if (k == KvUiKind::Check || k == KvUiKind::Radio) {
    if (v != "0" && v != "1") {
      why = "not 0 or 1";
      return false;
    }
    // The handler runs only when the state changes: "1" on a box already checked counts as played
    // but dispatches nothing.
    if (c->GetCheck() != (v == "1")) {
      c->SetCheck(v == "1");
      dispatch(id, kClicked);
    }
    return true;
  }
  // A sign ticks or unticks a single item by position and leaves the selection alone: "+2" ticks
  // the third item, "-0" unticks the first. No handler runs.
  if (k == KvUiKind::CheckList && !v.empty() && (v[0] == '+' || v[0] == '-')) {
    int i = 0;
    if (!kvuiParseId(v.substr(1), i) || i >= c->GetCount()) {
      why = "no such item";
      return false;
    }
    c->SetItemCheck(i, v[0] == '+');
    return true;
  }
  if (isList(k)) {
    std::istringstream in(v);
    std::vector<int> picked;
    std::string word;
    // All positions are checked before the selection is touched, so "0 9" in a list of three items
    // is refused and leaves the old selection whole.
    while (in >> word) {
      int i = 0;
      if (!kvuiParseId(word, i) || i >= c->GetCount()) {
        why = "no such item";
        return false;
      }
      picked.push_back(i);
    }
    // The value replaces the selection rather than adding to it; an empty value therefore leaves
    // nothing selected. Only a list box tells its handler, a check list does not.
    for (int i = 0; i < c->GetCount(); ++i) c->SelectItem(i, false);
    for (int i : picked) c->SelectItem(i, true);
    if (k == KvUiKind::ListBox) dispatch(id, kSelChange);
    return true;
  }
  why = "takes no value";
  return false;
}

// Gives the state written to the log. In lists "*" marks a selected item and "+" a ticked one: a
// combo box showing B gives "B : A|*B", and a check list may give "A|*+B".
std::string CKvUiDialog::controlState(const CKvUiControl& c) const {
  std::string text;
  switch (c.kind()) {
    case KvUiKind::Check:
    case KvUiKind::Radio:
      return c.GetCheck() ? "1" : "0";
    case KvUiKind::ListBox:
    case KvUiKind::CheckList:
    case KvUiKind::Combo:
    case KvUiKind::ComboList: {
      std::string out;
      if (c.kind() == KvUiKind::Combo || c.kind() == KvUiKind::ComboList) {
        c.GetWindowText(out);
        out += " :";
      }
      for (int i = 0; i < c.GetCount(); ++i) {
        std::string item;
        c.GetText(i, item);
        out.append(i ? "|" : (out.empty() ? "" : " "))
            .append(c.IsItemSelected(i) ? "*" : "")
            .append(c.GetItemCheck(i) ? "+" : "")
            .append(item);
      }
      return out;
    }
    default:
      c.GetWindowText(text);
      return text;
  }
}

// Builds the picture of the dialog from which the user chooses the next step, out of the controls
// as they stand and the steps logged so far.
KvDialogFace CKvUiDialog::face(const std::vector<std::string>& steps) const {
  KvDialogFace f;
  f.name = m_name;
  GetWindowText(f.title);
  f.defaultKey = std::to_string(IDOK);
  // The prefix is the one DoModal writes, and 8 is its length: "refused 7=x: no such item" is
  // shown as "Refused: 7=x: no such item." Change both places together.
  if (!steps.empty() && steps.back().rfind("refused ", 0) == 0) f.note = "Refused: " + steps.back().substr(8) + ".";
  std::string pendingLabel;  // a label's text, for the control after it
  for (size_t i = 0; i < m_controls.size(); ++i) {
    const CKvUiControl& c = *m_controls[i];
    const KvUiKind k = c.kind();
    std::string text;
    c.GetWindowText(text);
    if (k == KvUiKind::Label) {
      // A label directly before an edit, combo or list control becomes that control's label; any
      // other, the last control included, gets a line of its own. The order of the template's
      // controls thus decides what is labelled.
      const KvUiKind next = i + 1 < m_controls.size() ? m_controls[i + 1]->kind() : KvUiKind::Label;
      if (isEdit(next) || next == KvUiKind::ComboList || isList(next)) {
        pendingLabel = withoutMnemonics(text);
      } else if (!text.empty()) {
        // The -1 says that the line is plain text and points to no tile.
        f.lines.push_back({withoutMnemonics(text), -1});
      }
      continue;
    }
    KvDialogFaceTile t;
    t.key = std::to_string(c.GetDlgCtrlID());
    t.disabled = !c.IsWindowEnabled();
    switch (k) {
      case KvUiKind::Button: t.kind = "button"; break;
      case KvUiKind::PickButton: t.kind = "pick button"; break;
      case KvUiKind::Check: t.kind = "check box"; break;
      case KvUiKind::Radio: t.kind = "radio button"; break;
      case KvUiKind::Edit: t.kind = "edit"; break;
      case KvUiKind::NumericEdit: t.kind = "number"; break;
      case KvUiKind::AngleEdit: t.kind = "angle"; break;
      case KvUiKind::Combo: t.kind = "combo box"; break;
      case KvUiKind::ComboList: t.kind = "combo list"; break;
      case KvUiKind::ListBox: t.kind = "list box"; break;
      case KvUiKind::CheckList: t.kind = "check list"; break;
      default: t.kind = "label"; break;
    }
    if (k == KvUiKind::Button || k == KvUiKind::PickButton || k == KvUiKind::Check || k == KvUiKind::Radio) {
      t.label = withoutMnemonics(text);
      t.showValue = k == KvUiKind::Check || k == KvUiKind::Radio;
      t.value = std::string(1, c.GetCheck() ? '1' : '0');
    } else {
      t.label = pendingLabel;
      t.value = text;
    }
    pendingLabel.clear();
    if (k == KvUiKind::Combo || k == KvUiKind::ComboList || isList(k)) {
      // A list box shows its selected positions; a combo box its text, its items picked by text.
      t.isList = isList(k);
      t.ticks = k == KvUiKind::CheckList;
      if (t.isList) {
        t.value.clear();
        for (int sel : c.GetSelItems()) t.value.append(t.value.empty() ? "" : " ").append(std::to_string(sel));
      }
      for (int n = 0; n < c.GetCount(); ++n) {
        std::string item;
        c.GetText(n, item);
        t.items.push_back(item);
        // The two states are separate bits: 1 selected, 2 ticked, 3 both.
        t.marks.push_back((c.IsItemSelected(n) ? 1 : 0) | (c.GetItemCheck(n) ? 2 : 0));
      }
    }
    // The line refers to its tile by index, so it must be added before the tile, while the size is
    // still the index the tile will get.
    f.lines.push_back({"", static_cast<int>(f.tiles.size())});
    f.tiles.push_back(std::move(t));
  }
  return f;
}

// Reads the template, builds the controls, plays the steps and records the outcome. It returns the
// result given to EndDialog, or -1 when the dialog could not start; each such return first passes
// the reason to kvedDialogAnswersDrop.
int CKvUiDialog::DoModal() {
  KvApDocManager* manager = kvDocManagerPtr();
  std::string file = kvuiTemplateFile(manager ? manager->topResourceHandle() : nullptr);
  std::vector<KvUiTemplate> templates;
  std::string error;
  if (file.empty()) {
    kvedDialogAnswersDrop("DIALOG", m_name, "no resource library");
    return -1;
  }
  if (!kvuiReadTemplates(file, templates, &error)) {
    kvutPrintf("\nDialog templates refused: %s\n", error.c_str());
    kvedDialogAnswersDrop("DIALOG", m_name, "the dialog templates were refused");
    return -1;
  }
  const KvUiTemplate* t = nullptr;
  // The loop does not stop at a match, so of several templates with the same id the last is used.
  // The pointer leads into the vector, which must stay unchanged while it is in use.
  for (const KvUiTemplate& c : templates)
    if (c.id == m_template) t = &c;
  if (!t) {
    kvedDialogAnswersDrop("DIALOG", m_name, "no template " + std::to_string(m_template) + " in " + file);
    return -1;
  }
  // A dialog object can be run again: old controls go, and with them all state from the last run,
  // while bindings stay.
  for (CKvUiControl* c : m_controls) delete c;
  m_controls.clear();
  m_ended = false;
  m_result = IDCANCEL;
  SetWindowText(t->caption.c_str());
  auto add = [&](KvUiKind kind, int id, const std::string& text) {
    CKvUiControl* c = makeControl(kind);
    c->SetDlgCtrlID(id);
    c->SetWindowText(text.c_str());
    // The parent link is what lets a menu opened from a control find this dialog.
    c->SetParent(this);
    m_controls.push_back(c);
  };
  for (const KvUiTemplateControl& c : t->controls) add(c.kind, c.id, c.text);
  // The OK and Cancel buttons are added when the template lacks them, so that steps with these ids
  // find a control.
  if (!GetDlgItem(IDOK)) add(KvUiKind::Button, IDOK, "OK");
  if (!GetDlgItem(IDCANCEL)) add(KvUiKind::Button, IDCANCEL, "Cancel");

  KvDialogRecord record;
  record.kind = "DIALOG";
  record.text = m_name;
  GetWindowText(record.title);
  // Declared after the record, so it is destroyed before it on every return below.
  KvDialogLogged logged(record);
  // The controls already exist and hold their template texts, so OnInitDialog may fill and bind
  // them. The answers are not connected yet.
  if (!OnInitDialog()) {
    record.status = -1;
    kvedDialogAnswersDrop("the dialog could not start", record.steps);
    return -1;
  }
  // The steps are the dialog's while it runs: a handler's menu takes its choice from them.
  KvDialogAnswers answers(m_name.empty() ? record.title : m_name);
  // Both members point at locals of this function. The destructor clears them on every way out, an
  // exception included, so that a later takeChoice or logStep finds null and not a dead object.
  struct Running {
    CKvUiDialog& d;
    ~Running() {
      d.m_answers = nullptr;
      d.m_logSteps = nullptr;
    }
  } running{*this};
  m_answers = &answers;
  m_logSteps = &record.steps;
  KvDialogStep s;
  // m_ended is tested first, so a dialog closed by its last step, or already in OnInitDialog,
  // takes no further answer.
  while (!m_ended && answers.next([&] { return face(record.steps); }, s)) {
    std::string why;
    // A handler may log lines of its own during play. Remembering the position lets the step go in
    // ahead of them: "5" comes before the "menu ..." line that its handler caused.
    const size_t at = record.steps.size();
    bool done = play(s, why);
    std::string shown = s.key + (s.enter ? " ENTER" : s.hasValue ? "=" + s.value : "");
    record.steps.insert(record.steps.begin() + static_cast<std::ptrdiff_t>(at), done ? shown : "refused " + shown + ": " + why);
  }
  // Out of steps, the dialog is cancelled through its own Cancel handling. If that leaves it open,
  // it is closed here with IDCANCEL, so it always ends.
  if (!m_ended) {
    record.steps.push_back("escape");
    dispatch(IDCANCEL, kClicked);
    if (!m_ended) EndDialog(IDCANCEL);
  }
  for (CKvUiControl* c : m_controls) {
    // Labels and buttons carry no value worth recording; the rest are logged as they stood at the
    // close.
    if (c->kind() == KvUiKind::Label || c->kind() == KvUiKind::Button || c->kind() == KvUiKind::PickButton) continue;
    record.tiles.emplace_back(std::to_string(c->GetDlgCtrlID()), controlState(*c));
  }
  KvDialogView view;
  for (CKvUiControl* c : m_controls)
    if (!c->IsWindowEnabled()) view.disabled.push_back(std::to_string(c->GetDlgCtrlID()));
  view.focus = m_focus ? std::to_string(m_focus) : "";
  if (!m_helpFile.empty()) view.help.push_back(m_helpFile);
  // Help ids are written as control:help, such as "12:345"; 0 means that none was set.
  for (CKvUiControl* c : m_controls)
    if (c->helpId()) view.help.push_back(std::to_string(c->GetDlgCtrlID()) + ":" + std::to_string(c->helpId()));
  record.views.push_back(std::move(view));
  record.status = m_result;
  return m_result;
}
