// The entity filter dialogs and the command that opens the list.
#include "korvm/input/snap_filter_dlg.h"

#include <strings.h>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved_commands.h"
#include "korvm/app/command_registry.h"
#include "korvm/app/help.h"
#include "korvm/app/resource_scope.h"
#include "korvm/base/message_map.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/rb_list.h"
#include "korvm/input/message_boxes.h"
#include "korvm/input/snap_settings_dict.h"

namespace {

// Shows the current entity filters as a list with check marks and lets the user add, edit and
// delete them, one filter at a time in a second dialog. Adding, deleting and editing change the
// current KvNvSnapFilterList at once, and a list row is changed only after that worked. The check
// marks live in the list control until OK writes them into the filters and, if asked for, saves
// the filters to the drawing. Rows and filters are matched by name, so the edit dialog refuses a
// name that another filter has.
constexpr int kDialogButtons[] = {IDOK, IDCANCEL, IDHELP};

MvMsgMap s_map("MvlSnapFilterDlg", "mvlsnapdlg");
MvMsgMapDefEntry s_editTitle(1, "Edit Entity Filter");
MvMsgMapDefEntry s_newTitle(2, "New Entity Filter");
MvMsgMapDefEntry s_badName(3, "The filter name is not valid!");
MvMsgMapDefEntry s_taken(4, "A filter with this name already exists! Please choose another name.");

// The buttons beside the list are used by number: 3016 deletes, 3017 edits and 3018 makes a new
// filter.
constexpr int kList = 3019;
constexpr int kName = 3021;
// The five pattern edits, in the order of the filter's fields.
constexpr int kObjectType = 3025, kLayer = 3027, kLineType = 3029, kColor = 3030, kContainer = 3023;

void setHelpFile(CKvUiDialog& dlg) {
  char file[kMvlHelpNameSize] = "";
  dlg.SetHelpFile(mvl_helpfile(file, sizeof file, "mvl", 4, 0));
}

std::string textOf(const CKvUiControl* c) {
  std::string t;
  if (c) c->GetWindowText(t);
  return t;
}

// The active flag comes from the caller, because the edit dialog has no field for it.
KvNvSnapFilter filterOf(const MvlSnapFilterEditDlg& d, bool active) {
  KvNvSnapFilter f;
  f.mName = d.mName;
  f.setObjectType(d.mObjectType.c_str());
  f.setLayer(d.mLayer.c_str());
  f.setLineType(d.mLineType.c_str());
  f.setColor(d.mColor.c_str());
  f.setContainer(d.mContainer.c_str());
  f.mIsActive = active;
  return f;
}

// A "KNVSNAPSETTINGS" without entries goes, so that the next access makes it again with the
// default filters.
void dropEmptySettingsDictionary() {
  kds_name nod = {0, 0};
  if (kvdbNamedObjDict(nod) != RTNORM) return;
  KvRbChain entry(kvdbDictSearch(nod, "KNVSNAPSETTINGS", 0));
  // Group -1 holds the entity name. The found node belongs to entry, which is why the name is
  // copied into dict below.
  const resbuf* name = entry ? mvl_entassoc(-1, entry.get()) : nullptr;
  if (!name) return;
  kds_name dict = {name->resval.name[0], name->resval.name[1]};
  // A nonzero second argument starts at the first entry, so one call shows whether the dictionary
  // is empty.
  KvRbChain first(kvdbDictNext(dict, 1));
  if (first) return;
  // Taken out of the named object dictionary first and erased only when that worked, so that no
  // entry is left pointing at an erased object.
  if (kvdbDictRemove(nod, "KNVSNAPSETTINGS") == RTNORM) kvdbEntDel(dict);
}

}  // namespace

// --- The list ----------------------------------------------------------------------------------

MvlSnapFilterDlg::MvlSnapFilterDlg(bool reloadOnOpen, bool saveOnOk, CWnd* parent)
    : CKvUiDialog(191, parent), m_reload(reloadOnOpen), m_save(saveOnOk) {
  SetDialogName("Knv:SnapFilterDlg");
  setHelpFile(*this);
}

bool MvlSnapFilterDlg::OnInitDialog() {
  // The controls are used below without null tests, so the dialog does not go on when one is
  // missing.
  if (!hasControls({kList, 3016, 3017, 3018})) return false;
  setContextHelpIds({{3016, 70656}, {3017, 70657}, {3018, 70658}, {kList, 70659}, {IDOK, 70660}, {IDCANCEL, 70661},
                     {IDHELP, 70662}});
  for (int id : kDialogButtons) setAnchor(id, {1, 1, 0, 0});
  for (int id : {3016, 3017, 3018}) setAnchor(id, {1, 0, 0, 0});
  setAnchor(kList, {0, 0, 1, 1});
  // Must come before the filter list is loaded below; later the dictionary would be missed for
  // this opening.
  dropEmptySettingsDictionary();
  CKvUiControl* list = GetDlgItem(kList);
  // Without a current filter list the dialog opens empty, and the three button handlers return
  // without doing anything.
  if (KvNvSnapFilterList* filters = KvNvSnapFilterList::current()) {
    if (m_reload) filters->loadFromDrawing();
    // AddString returns the row it used, and the check mark goes to that row. The row shows mName,
    // the text by which the handlers find the filter again.
    for (const auto& [name, f] : filters->filters()) list->SetItemCheck(list->AddString(f.mName.c_str()), f.mIsActive);
  }
  if (list->GetCount() > 0) list->SetCurSel(0);
  GotoDlgCtrl(GetDlgItem(3018));
  bind(3016, kClicked, [this] { deleteFilter(); });
  bind(3017, kClicked, [this] { editFilter(); });
  bind(kList, kDoubleClicked, [this] { editFilter(); });
  bind(3018, kClicked, [this] { newFilter(); });
  bind(IDHELP, kClicked, [] { mvl_help("MvlSnapFilterDlg", "mvl"); });
  return true;
}

void MvlSnapFilterDlg::deleteFilter() {
  CKvUiControl* list = GetDlgItem(kList);
  KvNvSnapFilterList* filters = KvNvSnapFilterList::current();
  int at = list->GetCurSel();
  std::string name;
  if (at < 0 || !filters || list->GetText(at, name) < 0) return;
  // The filter goes first; if that is refused, the row stays, so list and filters keep matching.
  if (filters->remove(name.c_str(), false) != 0) return;
  list->DeleteString(at);
  // The selection stays at the same position or moves to the new last row. With three rows,
  // deleting row 2 selects row 1; deleting the only row gives -1, no selection.
  if (at >= list->GetCount()) at = list->GetCount() - 1;
  list->SetCurSel(at);
}

void MvlSnapFilterDlg::newFilter() {
  KvNvSnapFilterList* filters = KvNvSnapFilterList::current();
  if (!filters) return;
  KvNvResourceScope resources;
  MvlSnapFilterEditDlg edit("", "*", "*", "*", "*", "*", 0, this);
  if (edit.DoModal() != IDOK) return;
  // A new filter starts active, and its row gets the matching check mark below.
  if (filters->add(filterOf(edit, true), false) != 0) return;
  CKvUiControl* list = GetDlgItem(kList);
  int at = list->AddString(edit.mName.c_str());
  list->SetItemCheck(at, 1);
  list->SetCurSel(at);
}

void MvlSnapFilterDlg::editFilter() {
  CKvUiControl* list = GetDlgItem(kList);
  KvNvSnapFilterList* filters = KvNvSnapFilterList::current();
  int at = list->GetCurSel();
  std::string name;
  if (at < 0 || !filters || list->GetText(at, name) < 0) return;
  // Taken from the row and not from the filter's mIsActive, since a mark changed in this dialog
  // reaches the filter only in OnOK.
  const bool tick = list->GetItemCheck(at) != 0;
  const KvNvSnapFilter* f = filters->find(name.c_str());
  if (!f) return;
  KvNvResourceScope resources;
  // The edit dialog copies these texts into its own strings. f is not used after this, which
  // matters because the filter may be removed below.
  MvlSnapFilterEditDlg edit(f->mName.c_str(), f->mObjectType.c_str(), f->mLayer.c_str(), f->mLineType.c_str(),
                            f->mColor.c_str(), f->mContainer.c_str(), 1, this);
  if (edit.DoModal() != IDOK) return;
  // With the same name, or one that differs only in case, the filter is changed in place and its
  // row stays.
  if (!edit.nameChanged()) {
    filters->modify(filterOf(edit, tick), false);
    return;
  }
  // A renamed filter is removed under its old name and added under the new one. The row is then
  // replaced at the same index, with its check mark carried over.
  if (filters->remove(name.c_str(), false) != 0) return;
  if (filters->add(filterOf(edit, tick), false) != 0) return;
  list->DeleteString(at);
  list->InsertString(at, edit.mName.c_str());
  list->SetItemCheck(at, tick);
  list->SetCurSel(at);
}

void MvlSnapFilterDlg::OnOK() {
  CKvUiControl* list = GetDlgItem(kList);
  if (KvNvSnapFilterList* filters = KvNvSnapFilterList::current()) {
    for (int i = 0; i < list->GetCount(); ++i) {
      std::string name;
      list->GetText(i, name);
      if (const KvNvSnapFilter* f = filters->find(name.c_str())) {
        // find gives a const filter, so the check mark is set on a copy that modify puts back. A
        // row whose name is not found is passed over.
        KvNvSnapFilter changed = *f;
        changed.mIsActive = list->GetItemCheck(i) != 0;
        filters->modify(changed, false);
      }
    }
    // Saved after the loop, so that the drawing receives the new check marks too.
    if (m_save) filters->saveToDrawing();
  }
  EndDialog(IDOK);
}

// --- One filter --------------------------------------------------------------------------------

MvlSnapFilterEditDlg::MvlSnapFilterEditDlg(const char* name, const char* objectType, const char* layer,
                                           const char* lineType, const char* color, const char* container, int mode,
                                           CWnd* parent)
    : CKvUiDialog(192, parent),
      mName(name ? name : ""),
      mObjectType(objectType ? objectType : ""),
      mLayer(layer ? layer : ""),
      mLineType(lineType ? lineType : ""),
      mColor(color ? color : ""),
      mContainer(container ? container : ""),
      m_mode(mode) {
  // Null arguments have become empty text by now, as a std::string cannot be built from null.
  SetDialogName("Knv:SnapFilterEditDlg");
  setHelpFile(*this);
}

bool MvlSnapFilterEditDlg::OnInitDialog() {
  if (!hasControls({kName, kObjectType, kLayer, kLineType, kColor, kContainer})) return false;
  SetWindowText(m_mode == 1 ? s_editTitle.text() : s_newTitle.text());
  setContextHelpIds({{3023, 70688}, {3022, 70689}, {3025, 70690}, {3024, 70691}, {3030, 70692}, {3031, 70693},
                     {3021, 70694}, {3020, 70695}, {3027, 70696}, {3026, 70697}, {3029, 70698}, {3028, 70699},
                     {IDOK, 70700}, {IDCANCEL, 70701}, {IDHELP, 70702}});
  for (int id : kDialogButtons) setAnchor(id, {1, 0, 0, 0});
  for (int id : {3034, 3035, kName, kObjectType, kLayer, kLineType, kColor, kContainer}) setAnchor(id, {0, 0, 1, 0});
  lockHeight();
  GetDlgItem(kName)->SetWindowText(mName.c_str());
  GetDlgItem(kObjectType)->SetWindowText(mObjectType.c_str());
  GetDlgItem(kLayer)->SetWindowText(mLayer.c_str());
  GetDlgItem(kLineType)->SetWindowText(mLineType.c_str());
  GetDlgItem(kColor)->SetWindowText(mColor.c_str());
  GetDlgItem(kContainer)->SetWindowText(mContainer.c_str());
  // A new filter begins at its name; an edited one already has a name, so the focus goes to the
  // container.
  GotoDlgCtrl(GetDlgItem(m_mode == 0 ? kName : kContainer));
  bind(IDHELP, kClicked, [] { mvl_help("MvlSnapFilterEditDlg", "mvl"); });
  return true;
}

void MvlSnapFilterEditDlg::OnOK() {
  // Kept because mName is overwritten by the typed text on the next line, and both the comparison
  // and the way back need the old name.
  const std::string remembered = mName;
  mName = textOf(GetDlgItem(kName));
  mObjectType = textOf(GetDlgItem(kObjectType));
  mLayer = textOf(GetDlgItem(kLayer));
  mLineType = textOf(GetDlgItem(kLineType));
  mColor = textOf(GetDlgItem(kColor));
  mContainer = textOf(GetDlgItem(kContainer));
  // Names are unique regardless of case: a change of case alone is no new name.
  m_nameChanged = strcasecmp(mName.c_str(), remembered.c_str()) != 0;
  const bool valid = kvdbSNValid(mName.c_str(), 0) == RTNORM;
  KvNvSnapFilterList* filters = KvNvSnapFilterList::current();
  // The search is left out for an unchanged name, because an edited filter would find itself.
  const bool taken = m_nameChanged && filters && filters->find(mName.c_str());
  if (valid && !taken) {
    EndDialog(IDOK);
    return;
  }
  // The message goes through "%s" so that a percent sign in its text is not read as a format. A
  // name that is not valid is reported as such first, whether or not it is taken.
  mvl_dclwarning(nullptr, "%s", valid ? s_taken.text() : s_badName.text());
  CKvUiControl* name = GetDlgItem(kName);
  // When editing, the old name returns to both mName and the field, so the next OK compares with
  // the filter's own name again.
  if (m_mode == 1) {
    mName = remembered;
    name->SetWindowText(remembered.c_str());
  }
  // Selects the whole text, so that typing replaces it.
  name->SetSel(0, -1);
  GotoDlgCtrl(name);
}

namespace {

void knpsnapfilterdlg() {
  // The command is called through a plain function pointer, so exceptions are caught and reported
  // here instead of passing into the caller.
  try {
    KvNvResourceScope resources;
    // Opened as a command, the dialog reads the filters from the drawing first and saves them
    // there on OK.
    MvlSnapFilterDlg dlg(true, true);
    dlg.DoModal();
  } catch (...) {
    mvl_report_exception();
  }
}

const mvl_cmd_descriptor kFilterDialogCommands[] = {
    {"knpsnapfilterdlg", KV_CMD_TRANSPARENT, nullptr, &knpsnapfilterdlg},
};
[[maybe_unused]] const bool s_filterDialogAdded = mvl_cmd_add_statics(kFilterDialogCommands);

}  // namespace
