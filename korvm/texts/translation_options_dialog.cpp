// The translation options dialog: the switches, the dictionary locations and the text files of
// the translation, edited on a working copy of "mvl@tools@trans" that reaches the section only
// after OK; "UPRESERVE" goes into the drawing's translation settings.
#include <strings.h>

#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "korvane/db/resbuf.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ui/kvui_dialog.h"
#include "korvm/app/help.h"
#include "korvm/app/resource_scope.h"
#include "korvm/app/settings_service.h"
#include "korvm/base/late_bound.h"
#include "korvm/texts/message_tables.h"
#include "korvm/texts/translatable_text.h"
#include "korvm/texts/translation_dialog_common.h"
#include "korvm/texts/translation_dialogs.h"
#include "korvm/texts/translation_dictionaries.h"
#include "korvm/texts/translation_settings.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"
#include "win/kvwin_shell.h"

namespace {

constexpr int32_t kMsgChoose = 49;
constexpr const char* kSection = "mvl@tools@trans";

enum : int {
  kKeepSource = 3089,
  kPrompts = 3090,
  kIgnoreCase = 3091,
  kNormalise = 3092,
  kProjectName = 3093,
  kProjectPath = 3094,
  kUserPath = 3095,
  kTextFiles = 3096,
  kChooseProject = 3,
  kPreset = 4,
  kChooseUser = 5,
  kAddTextFile = 6,
};
constexpr int kSwitches[] = {kKeepSource, kPrompts, kIgnoreCase, kNormalise};
// Runs parallel to kSwitches and m_switches: index 0 is keep source, 1 prompts, 2 ignore case, 3
// normalise. store() uses these indexes as fixed numbers, so a change of order has to be made in
// all of them together.
constexpr uint32_t kBits[] = {MVL_TRA_OPT_KEEP_SOURCE, MVL_TRA_OPT_PROMPTS, MVL_TRA_OPT_IGNORE_CASE,
                              MVL_TRA_OPT_NORMALISE};

// A null control gives an empty text, so callers may pass the result of GetDlgItem untested.
std::string textOf(const CKvUiControl* c) {
  std::string text;
  if (c) c->GetWindowText(text);
  return text;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// White space is ASCII: the bytes of a multibyte character are never taken for it.
std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  // A text of blanks only has no first non-blank and is answered as "" before substr could be
  // given npos. For " a b " begin is 1 and the last non-blank is at 3, so 3 characters are taken:
  // "a b"; inner blanks stay.
  const size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// The browser's callback: the folder to start in, selected when the browser is ready.
int startIn(void* window, UINT message, LPARAM, LPARAM data) {
  // data is the lParam of the BROWSEINFOA, here the start folder as a C string; the 1 tells the
  // browser that it gets a path and not an item list.
  if (message == BFFM_INITIALIZED && data) SendMessageA(window, BFFM_SETSELECTIONA, 1, data);
  return 0;
}

// Keeps the four switches in m_switches and the texts in the caller's record. The record's text
// pointers may each be null, and such a text is shown empty and not written back. Control contents
// reach the record first, and store() then copies record and switches into the working copy.
class mvltransoptionsdialog : public CKvUiDialog {
 public:
  mvltransoptionsdialog(MvlTraOptions& record, CWnd* parent) : CKvUiDialog(207, parent), m_record(record) {
    mvl_tra_dialog_construct(*this, "Knv:mvltransoptionsdialog");
    readSwitches();
  }

 protected:
  bool OnInitDialog() override {
    // The rest of the class uses these controls without a null test, so the dialog stops here when
    // one is missing. The add button is not in the list and is therefore tested where it is
    // disabled.
    if (!hasControls({kKeepSource, kPrompts, kIgnoreCase, kNormalise, kProjectName, kProjectPath, kUserPath, kTextFiles}))
      return false;
    const KvUiAnchor stretchX{0, 0, 1, 0}, moveX{1, 0, 0, 0}, moveBoth{1, 1, 0, 0};
    mvl_tra_dialog_init(*this, {{kProjectName, stretchX}, {kProjectPath, stretchX}, {kUserPath, stretchX},
                                {3111, stretchX}, {3112, stretchX}, {3113, stretchX}, {kTextFiles, stretchX},
                                {kChooseProject, moveX}, {kChooseUser, moveX}, {kAddTextFile, moveX},
                                {IDOK, moveBoth}, {kPreset, moveBoth}, {IDCANCEL, moveBoth}, {IDHELP, moveBoth}});
    showRecord();
    // Each field is trimmed when it loses the focus. The id is captured by value because the
    // handler runs long after the loop variable is gone.
    for (int id : {kProjectName, kProjectPath, kUserPath, kTextFiles})
      bind(id, kKillFocus, [this, id] { GetDlgItem(id)->SetWindowText(trimmed(textOf(GetDlgItem(id))).c_str()); });
    bind(kChooseProject, kClicked, [this] { chooseFolder(kProjectPath); });
    bind(kChooseUser, kClicked, [this] { chooseFolder(kUserPath); });
    bind(kAddTextFile, kClicked, [this] { addTextFile(); });
    bind(kPreset, kClicked, [this] { preset(); });
    bind(IDHELP, kClicked, [] { mvl_help("LangConvDlg", nullptr); });
    return true;
  }

  void OnOK() override {
    exchangeSwitches();
    // The options are rebuilt from nothing, so bits other than the four switches do not survive
    // OK. With prompts and normalise checked the result is 2 | 8 = 10.
    m_record.options = 0;
    for (int i = 0; i < 4; ++i)
      if (m_switches[i]) m_record.options |= kBits[i];
    // The whole texts: a location is never cut short without a word.
    if (m_record.userPath) *m_record.userPath = textOf(GetDlgItem(kUserPath));
    if (m_record.projectPath) *m_record.projectPath = textOf(GetDlgItem(kProjectPath));
    if (m_record.projectName) *m_record.projectName = textOf(GetDlgItem(kProjectName));
    if (m_record.textFiles) {
      const std::string files = textOf(GetDlgItem(kTextFiles));
      m_record.textFiles->clear();
      if (!m_record.textFiles->assign(files.c_str(), files.size())) throw std::bad_alloc();
    }
    // store() reads the record and m_switches, not the controls, so it has to come after all the
    // assignments above.
    store();
    CKvUiDialog::OnOK();
  }

 private:
  void readSwitches() {
    for (int i = 0; i < 4; ++i) m_switches[i] = (m_record.options & kBits[i]) != 0;
  }
  void exchangeSwitches() {
    for (int i = 0; i < 4; ++i) m_switches[i] = GetDlgItem(kSwitches[i])->GetCheck() != 0;
  }

  // The switches and the record's texts into the controls.
  void showRecord() {
    for (int i = 0; i < 4; ++i) GetDlgItem(kSwitches[i])->SetCheck(m_switches[i]);
    GetDlgItem(kProjectName)->SetWindowText(m_record.projectName ? m_record.projectName->c_str() : "");
    GetDlgItem(kProjectPath)->SetWindowText(m_record.projectPath ? m_record.projectPath->c_str() : "");
    GetDlgItem(kUserPath)->SetWindowText(m_record.userPath ? m_record.userPath->c_str() : "");
    if (m_record.textFiles) {
      // A text that has no buffer yet gets one first, so that text() has something to hand to the
      // control.
      if (!m_record.textFiles->allocated() && !m_record.textFiles->grow(1)) throw std::bad_alloc();
      GetDlgItem(kTextFiles)->SetWindowText(m_record.textFiles->text());
    } else {
      GetDlgItem(kTextFiles)->EnableWindow(false);
      if (CKvUiControl* add = GetDlgItem(kAddTextFile)) add->EnableWindow(false);
    }
  }

  void chooseFolder(int field) {
    std::string start = textOf(GetDlgItem(field));
    while (!start.empty() && isSeparator(start.back())) start.pop_back();
    if (start.empty()) {
      std::error_code error;
      // The error_code overload does not throw; on failure the start folder just stays empty.
      start = std::filesystem::current_path(error).string();
    }
    // The item list returned by the browser belongs to the caller and has to be freed with the
    // shell's allocator. It is fetched first, so that no list is ever obtained that could not be
    // given back.
    IMalloc* allocator = nullptr;
    if (SHGetMalloc(&allocator) != S_OK || !allocator) return;
    BROWSEINFOA info;
    info.hwndOwner = this;
    info.lpszTitle = mvl_tra_message(kMsgChoose);
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = &startIn;
    // The browser only gets a pointer into start, which stays valid because the call returns after
    // the browser has closed.
    info.lParam = reinterpret_cast<LPARAM>(start.c_str());
    if (LPITEMIDLIST chosen = SHBrowseForFolderA(&info)) {
      char path[MAX_PATH] = "";
      // Fails for a chosen item that has no file system path; the field then keeps its text. The
      // buffer has to hold MAX_PATH characters, as the call takes no length.
      if (SHGetPathFromIDListA(chosen, path)) {
        std::string folder = path;
        while (!folder.empty() && isSeparator(folder.back())) folder.pop_back();
        // Trailing separators were removed first, so the folder ends in exactly one slash: both
        // "C:\" and "C:" become "C:/".
        GetDlgItem(field)->SetWindowText((folder + "/").c_str());
      }
      allocator->Free(chosen);
    }
    allocator->Release();
  }

  void addTextFile() {
    std::string name;
    if (!mvl_tra_ask_dictionary("Knv:KnvLangConvDefFindFile", 51, name)) return;
    // A name shorter than four characters is erased whole, since size() - 4 would wrap around to a
    // huge position. "C:/mld/door.mld" becomes "C:/mld/door" here and "door" once the folder is
    // cut off.
    name.erase(name.size() < 4 ? 0 : name.size() - 4);  // the extension ".mld"
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    GetDlgItem(kTextFiles)->SetWindowText((textOf(GetDlgItem(kTextFiles)) + " " + name).c_str());
  }

  void preset() {
    exchangeSwitches();
    // The preset dialog works on the working copy, so the current switches have to be in it before
    // it opens. With any answer but 1 the record and the controls stay as they are.
    store();
    if (mvl_prslv_dialog(m_record.configuration, this) != 1) return;
    std::string user, project, name, files;
    uint32_t options = 0;
    // The defaults come first and readCopy() then replaces those for which the copy holds a value,
    // so a missing key falls back to its default.
    mvl_tra_dialog_defaults(&options, user, project, name, files);
    readCopy(options, user, project, name, files);
    m_record.options = options;
    if (m_record.userPath) *m_record.userPath = user;
    if (m_record.projectPath) *m_record.projectPath = project;
    if (m_record.projectName) *m_record.projectName = name;
    if (m_record.textFiles) {
      m_record.textFiles->clear();
      if (!m_record.textFiles->assign(files.c_str(), files.size())) throw std::bad_alloc();
    }
    readSwitches();
    showRecord();
  }

  // The options and locations as the working copy holds them ("UPRESERVE" from the drawing).
  void readCopy(uint32_t& options, std::string& user, std::string& project, std::string& name, std::string& files) {
    // Changes only the bits of the mask: options 14 with "ignorecase" 0 becomes 14 & ~4 = 10.
    auto bit = [&options](bool on, uint32_t mask) { options = on ? (options | mask) : (options & ~mask); };
    bool keep = false;
    if (KvNvSettings* settings = mvl_tra_settings(); settings && settings->getBool("UPRESERVE", keep))
      bit(keep, MVL_TRA_OPT_KEEP_SOURCE);
    MvlCfgObject* copy = m_record.configuration;
    if (!copy) return;
    const std::pair<const char*, uint32_t> switches[] = {
        {"attprompts", MVL_TRA_OPT_PROMPTS}, {"ignorecase", MVL_TRA_OPT_IGNORE_CASE}, {"textnorm", MVL_TRA_OPT_NORMALISE}};
    for (const auto& [key, mask] : switches) {
      int32_t value = 0;
      if (MvlCfgObject* k = copy->findChild(key); k && k->getInt(&value)) bit(value != 0, mask);
    }
    const std::pair<const char*, std::string*> texts[] = {
        {"userpath", &user}, {"projectpath", &project}, {"projectname", &name}};
    for (const auto& [key, out] : texts) {
      std::string value;
      // A missing or empty location leaves the caller's default in place.
      if (MvlCfgObject* k = copy->findChild(key); k && k->getString(value) && !value.empty()) *out = value;
    }
    if (MvlCfgObject* k = copy->findChild("textfiles")) k->getString(files);
  }

  // The switches and the record's texts into the working copy, "UPRESERVE" into the drawing.
  void store() {
    KvNvSettings* settings = mvl_tra_settings();
    MvlCfgObject* copy = m_record.configuration;
    if (!settings || !copy) return;
    settings->setBool("UPRESERVE", m_switches[0]);
    // An existing key only gets the new value, even an empty one. The type and the create flag
    // matter only for a key that is not there yet.
    auto put = [copy](const char* key, const std::string& value, const char* type, bool create) {
      if (copy->findChild(key)) mvl_tra_cfg_setstring(copy, key, value.c_str());
      else if (create) mvl_tra_cfg_addkey(copy, true, key, type, value.c_str(), 0x3010);
    };
    put("attprompts", m_switches[1] ? "1" : "0", "MvlCfgBool", true);
    put("ignorecase", m_switches[2] ? "1" : "0", "MvlCfgBool", true);
    put("textnorm", m_switches[3] ? "1" : "0", "MvlCfgBool", true);
    put("userpath", m_record.userPath ? *m_record.userPath : "", "MvlCfgPath", true);
    put("projectpath", m_record.projectPath ? *m_record.projectPath : "", "MvlCfgPath", true);
    // A project named by the drawing itself is the default: no key for it.
    const std::string name = m_record.projectName ? *m_record.projectName : "";
    const std::string drawing = drawingName();
    // Only the first name.size() characters are compared, without regard to case: "plan" matches a
    // drawing "Plan.dwg" and creates no key, "plan1" does create one. An empty name compares
    // nothing and also creates none. A key that already exists is updated in either case.
    put("projectname", name, "MvlCfgString", strncasecmp(name.c_str(), drawing.c_str(), name.size()) != 0);
    if (m_record.textFiles) put("textfiles", m_record.textFiles->text(), "MvlCfgString", true);
  }

  static std::string drawingName() {
    resbuf value{};
    if (kvedGetVar("DWGNAME", &value) != RTNORM || value.restype != RTSTR || !value.resval.str) return "";
    std::string name = value.resval.str;
    // The string of the result buffer has to be freed here, after it was copied.
    mvl_free(value.resval.str);
    return name;
  }

  MvlTraOptions& m_record;
  bool m_switches[4] = {false, false, false, false};
};

}  // namespace

// Answers 0 only when the section does not exist; 1 says nothing about OK or Cancel.
int mvl_tra_options_dialog(MvlTraOptions& record, CWnd* parent) {
  MvlCfgObject* section = mvl_cfggetat(nullptr, kSection);
  if (!section) return 0;
  mvl_cfgonchg(section, 1);
  // Everything given back on every way out: the update mode, the copy, the record's pointer.
  struct Session {
    // The members are initialised in this order: the update mode is switched and the old one kept
    // before the section is copied.
    MvlTraOptions& record;
    int16_t previousMode;
    std::unique_ptr<MvlCfgObject> copy;
    // The body runs before the members are destroyed, so the record's pointer is cleared while the
    // copy still exists and never dangles.
    ~Session() {
      mvl_cfgupd(previousMode);
      record.configuration = nullptr;
    }
  } session{record, mvl_cfgupd(4), std::unique_ptr<MvlCfgObject>(section->copy(1))};
  if (!session.copy) return 1;
  mvl_cfgonchg(session.copy.get(), 1);
  record.configuration = session.copy.get();
  int result = 0;
  {
    // Declared before the dialog and so destroyed after it; the block ends both before the section
    // is changed.
    KvNvResourceScope resources;
    mvltransoptionsdialog dialog(record, parent);
    result = dialog.DoModal();
  }
  // The section is touched only after OK and only when the copy's flags report a changed value or
  // key.
  if (result == IDOK && (session.copy->Flags(0, 0, 0) & (MVLCFG_VALCHG | MVLCFG_KEYCHG)))
    mvl_cfgadjust(section, session.copy.get(), 0, 0);
  return 1;
}
