// The polar snap dialog and the additional-angle dialog.
#include "korvm/input/polar_snap_dlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/app/help.h"
#include "korvm/base/checked_format.h"
#include "korvm/base/message_map.h"
#include "korvm/input/message_boxes.h"

namespace {

// Shows snap and polar tracking values for editing and hands them back through members that change
// only when OK succeeds. Opening turns the mode bits into check boxes, the increment into a combo
// selection and the semicolon-separated angles into a sorted list. Handlers then work on the
// controls alone, so the list's texts are the working copy of the additional angles, parsed again
// whenever values are needed. The increment is converted while ANGBASE and ANGDIR are 0, the
// additional angles under the drawing's own settings. A second small dialog takes one new angle
// and checks it against those already listed.
constexpr int kDialogButtons[] = {IDOK, IDCANCEL, IDHELP};

MvMsgMap s_map("MvlPolarSnapDlg", "mvlsnapdlg");
MvMsgMapDefEntry s_cannotSet(5, "Unable to set system variable: %s.");
MvMsgMapDefEntry s_invalid(6, "Invalid Input. Please try again.");
MvMsgMapDefEntry s_present(7, "This angle is already present in the list.");
MvMsgMapDefEntry s_limit(8, "Reached the limit of Additional Polar Angles.\nPlease delete an existing one first.");

// Used twice: newAngle refuses to go past it, and fillAngles cuts a longer incoming list down to
// it.
constexpr int kMaxAngles = 10;
// Decimal degrees. OnInitDialog compares these with == against a text of one decimal, so a value
// with more decimals, such as 7.25, would not be matched.
constexpr double kPresets[] = {90, 45, 30, 22.5, 18, 15, 10, 5};

// A null arg shows the entry's text as it stands. The finished text goes through "%s", so a
// percent sign in it is not read as a format.
void error(const MvMsgMapEntry& e, const char* arg = nullptr) {
  std::string text = arg ? mvl_format_checked(e.text(), {arg}) : std::string(e.text() ? e.text() : "");
  mvl_dclerror(nullptr, "%s", text.c_str());
}

// Gives an empty string when the conversion fails, which OnInitDialog relies on for its fallback
// to 90. A unit or precision of -1 means the drawing's current setting.
std::string angleText(double radians, int unit, int prec) {
  char out[64] = "";
  if (kvdbAngToS(radians, unit, prec, out) != RTNORM) return "";
  return out;
}

bool parseAngle(const std::string& text, double& radians) { return kvdbAngToF(text.c_str(), -1, &radians) == RTNORM; }

std::string windowText(const CKvUiControl* c) {
  std::string t;
  if (c) c->GetWindowText(t);
  return t;
}

// Offends: the message, the focus and the whole text selected.
void refuse(CKvUiDialog& dlg, CKvUiControl* c) {
  error(s_invalid);
  dlg.GotoDlgCtrl(c);
  if (c) c->SetSel(0, -1);
}

void helpOf(const char* topic) { mvl_help(topic, "mvl"); }

void setHelpFile(CKvUiDialog& dlg) {
  char file[kMvlHelpNameSize] = "";
  dlg.SetHelpFile(mvl_helpfile(file, sizeof file, "mvl", 4, 0));
}

// Every item of the list that parses as an angle in the current units.
std::vector<double> listAngles(const CKvUiControl* list) {
  std::vector<double> out;
  // A null list gives an empty result, because the loop condition tests it before each count.
  for (int i = 0; list && i < list->GetCount(); ++i) {
    std::string t;
    double v = 0;
    list->GetText(i, t);
    if (parseAngle(t, v)) out.push_back(v);
  }
  return out;
}

}  // namespace

// --- MvlPolarSnapDlg -------------------------------------------------------------------------

MvlPolarSnapDlg::MvlPolarSnapDlg(int16_t snapMode, int16_t snapType, int16_t autoSnap, int16_t polarMode,
                                 double polarAng, const char* polarAddAng, double polarDist, CWnd* parent)
    : CKvUiDialog(194, parent),
      m_snapMode(snapMode),
      m_snapType(snapType),
      m_autoSnap(autoSnap),
      m_polarMode(polarMode),
      m_polarAng(polarAng),
      m_polarAddAng(polarAddAng ? polarAddAng : ""),
      m_polarDist(polarDist) {
  SetDialogName("Knv:PolarSnapDlg");
  setHelpFile(*this);
}

// When a variable cannot be read, the caller's saved value stays as it was, so callers start both
// at 0. ANGBASE is set first; if that fails, ANGDIR is not touched.
bool MvlPolarSnapDlg::switchAngleBase(bool restore, double& savedBase, int16_t& savedDir) {
  resbuf base{}, dir{};
  if (!restore) {
    if (kvedGetVar("ANGDIR", &dir) == RTNORM) savedDir = dir.resval.i16;
    if (kvedGetVar("ANGBASE", &base) == RTNORM) savedBase = base.resval.real;
  }
  base.restype = RTREAL;
  base.resval.real = restore ? savedBase : 0.0;
  dir.restype = RTSHORT;
  dir.resval.i16 = restore ? savedDir : 0;
  if (kvedSetVar("ANGBASE", &base) != RTNORM) {
    error(s_cannotSet, "ANGBASE");
    return false;
  }
  if (kvedSetVar("ANGDIR", &dir) != RTNORM) {
    error(s_cannotSet, "ANGDIR");
    return false;
  }
  return true;
}

bool MvlPolarSnapDlg::OnInitDialog() {
  // Each control dereferenced below without a null test has to be in this list; leaving early here
  // is what makes those calls valid.
  if (!hasControls({3070, 3062, 3071, 3066, 3068, 897, 3064, 3065, 3059, 3061, 3050, 3057, 3054, 3052})) return false;
  setContextHelpIds({{IDOK, 70660}, {IDCANCEL, 70661}, {IDHELP, 70662}, {3062, 70736}, {897, 70737}, {3050, 70738},
                     {3057, 70739}, {3054, 70740}, {3052, 70741}, {3070, 70742}, {3059, 70743}, {3061, 70744},
                     {3064, 70745}, {3065, 70746}, {3066, 70747}, {3067, 70748}, {3068, 70749}, {3071, 70750}});
  lockHeight();
  for (int id : kDialogButtons) setAnchor(id, {1, 0, 0, 0});
  for (int id : {3055, 3062, 3071, 3053, 897, 3050, 3057}) setAnchor(id, {0, 0, 0.5, 0});
  for (int id : {3054, 3052}) setAnchor(id, {0.5, 0, 0, 0});
  for (int id : {3056, 3063, 3059, 3061, 3064, 3065, 3069, 3066, 3070}) setAnchor(id, {0.5, 0, 0.5, 0});
  setAnchor(3067, {0.5, 0, 0.25, 0});
  setAnchor(3068, {0.75, 0, 0.25, 0});

  GetDlgItem(3070)->SetCheck(m_snapMode != 0);
  GetDlgItem(3062)->SetCheck((m_autoSnap & 8) != 0);
  GetDlgItem(3071)->SetCheck((m_autoSnap & 16) != 0);
  GetDlgItem(3066)->SetCheck(m_snapType != 0);
  GetDlgItem(3068)->EnableWindow(m_snapType != 0);
  GetDlgItem(3064)->SetCheck((m_polarMode & 1) == 0);
  GetDlgItem(3065)->SetCheck((m_polarMode & 1) != 0);
  GetDlgItem(3059)->SetCheck((m_polarMode & 2) == 0);
  GetDlgItem(3061)->SetCheck((m_polarMode & 2) != 0);
  GetDlgItem(3050)->SetCheck((m_polarMode & 4) != 0);
  GetDlgItem(3057)->EnableWindow((m_polarMode & 4) != 0);
  GetDlgItem(3052)->EnableWindow((m_polarMode & 4) != 0);

  char dist[64] = "";
  kvdbRToS(m_polarDist, 2, 8, dist);
  GetDlgItem(3068)->SetWindowText(dist);

  double savedBase = 0;
  int16_t savedDir = 0;
  switchAngleBase(false, savedBase, savedDir);
  // Degrees with one decimal, so the comparison with the presets works on rounded values: 0.3927
  // radians becomes 22.5 and selects that entry, and 44.96 degrees selects 45.
  std::string inc = angleText(m_polarAng, 0, 1);
  double incDegrees = inc.empty() ? 90.0 : std::atof(inc.c_str());
  CKvUiControl* combo = GetDlgItem(897);
  int selected = -1;
  for (double preset : kPresets) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", preset);
    double radians = 0;
    kvdbAngToF(text, 0, &radians);
    // The preset is shown in the drawing's units, while the match on the next line stays in
    // degrees, so the selection does not depend on the display format.
    int i = combo->AddString(angleText(radians, -1, 1).c_str());
    if (selected < 0 && preset == incDegrees) selected = i;
  }
  // No preset matched, so the record's own angle is added as an extra entry and selected.
  if (selected < 0) selected = combo->AddString(angleText(m_polarAng, -1, -1).c_str());
  combo->SetCurSel(selected);
  // Given back before the additional angles are parsed, since those are read and shown under the
  // drawing's own base and direction.
  switchAngleBase(true, savedBase, savedDir);

  std::vector<double> angles;
  size_t from = 0;
  // Splits at semicolons and skips empty pieces and texts that are no angle: "45;;60" gives two
  // angles.
  while (from <= m_polarAddAng.size()) {
    size_t semi = m_polarAddAng.find(';', from);
    std::string piece = m_polarAddAng.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
    double v = 0;
    if (!piece.empty() && parseAngle(piece, v)) angles.push_back(v);
    if (semi == std::string::npos) break;
    from = semi + 1;
  }
  // Without stored angles the option shows as off, even when bit 4 of the mode is set.
  if (m_polarAddAng.empty()) {
    GetDlgItem(3050)->SetCheck(0);
    GetDlgItem(3057)->EnableWindow(false);
    GetDlgItem(3052)->EnableWindow(false);
  }
  fillAngles(std::move(angles));

  bind(3050, kClicked, [this] {
    bool on = GetDlgItem(3050)->GetCheck() != 0;
    GetDlgItem(3057)->EnableWindow(on);
    // Deleting needs both the option switched on and something in the list.
    GetDlgItem(3052)->EnableWindow(on && GetDlgItem(3057)->GetCount() > 0);
  });
  // Makes two check boxes act as a radio pair. The clicked one is set again, so a second click
  // cannot leave both off. The ids are captured by value because the handlers run long after this
  // call.
  auto pair = [this](int clicked, int partner) {
    bind(clicked, kClicked, [this, clicked, partner] {
      GetDlgItem(clicked)->SetCheck(1);
      GetDlgItem(partner)->SetCheck(0);
    });
  };
  pair(3059, 3061);
  pair(3061, 3059);
  pair(3064, 3065);
  pair(3065, 3064);
  bind(3066, kClicked, [this] { GetDlgItem(3068)->EnableWindow(GetDlgItem(3066)->GetCheck() != 0); });
  bind(3068, kKillFocus, [this] { distanceValid(); });
  bind(3054, kClicked, [this] { newAngle(); });
  bind(3052, kClicked, [this] { deleteAngles(); });
  bind(IDHELP, kClicked, [] { helpOf("MvlPolarSnapDlg"); });
  return true;
}

// The angles ascending into the list, in the current units; ten at most (the smallest).
void MvlPolarSnapDlg::fillAngles(std::vector<double> angles) {
  // Sorting has to come before the cut, so that a list of 12 loses its two largest angles.
  std::sort(angles.begin(), angles.end());
  if (angles.size() > kMaxAngles) angles.resize(kMaxAngles);
  CKvUiControl* list = GetDlgItem(3057);
  list->ResetContent();
  for (double a : angles) list->AddString(angleText(a, -1, -1).c_str());
}

bool MvlPolarSnapDlg::distanceValid() {
  CKvUiControl* edit = GetDlgItem(3068);
  double v = 0;
  if (kvdbDisToF(windowText(edit).c_str(), -1, &v) == RTNORM) return true;
  refuse(*this, edit);
  return false;
}

void MvlPolarSnapDlg::newAngle() {
  CKvUiControl* list = GetDlgItem(3057);
  if (list->GetCount() >= kMaxAngles) {
    error(s_limit);
    return;
  }
  // Must outlive dlg, which keeps a reference to this vector and not a copy.
  std::vector<double> angles = listAngles(list);
  MvlNewAngleDlg dlg(angles, this);
  if (dlg.DoModal() != IDOK) return;
  double v = 0;
  if (!parseAngle(dlg.text(), v)) return;
  angles.push_back(v);
  fillAngles(std::move(angles));
  list->EnableWindow(true);
  GetDlgItem(3050)->SetCheck(1);
  GetDlgItem(3052)->EnableWindow(true);
}

void MvlPolarSnapDlg::deleteAngles() {
  CKvUiControl* list = GetDlgItem(3057);
  // The texts are collected first because each deletion shifts the indices: with 30, 45 and 60
  // listed, removing item 0 moves 60 to index 1, where 45 was.
  std::vector<std::string> texts;
  for (int i : list->GetSelItems()) {
    std::string t;
    list->GetText(i, t);
    texts.push_back(t);
  }
  for (const std::string& t : texts) list->DeleteString(list->FindStringExact(-1, t.c_str()));
  if (list->GetCount() == 0) {
    GetDlgItem(3050)->SetCheck(0);
    list->EnableWindow(false);
    GetDlgItem(3052)->EnableWindow(false);
  }
}

bool MvlPolarSnapDlg::PreTranslateKey(int virtualKey) {
  // Only the check box changes here; the member values follow in OnOK. Other keys go on to the
  // base class.
  int id = virtualKey == VK_F9 ? 3070 : virtualKey == VK_F10 ? 3062 : virtualKey == VK_F11 ? 3071 : 0;
  if (!id) return CKvUiDialog::PreTranslateKey(virtualKey);
  CKvUiControl* box = GetDlgItem(id);
  box->SetCheck(!box->GetCheck());
  return true;
}

void MvlPolarSnapDlg::OnOK() {
  // The angle first: a text that is no angle keeps the dialog open and changes nothing.
  auto* combo = control<CKvUiNumericComboBox>(897);
  std::string angle;
  if (combo && combo->hasEditPart()) {
    // Typed text is checked first under the current settings, before any system variable is
    // switched; the value that counts is parsed again below.
    combo->setEditStyle(520);
    angle = windowText(combo);
    double v = 0;
    if (angle.size() > 260 || !parseAngle(angle, v)) {
      refuse(*this, combo);
      return;
    }
  } else if (combo) {
    combo->GetText(combo->GetCurSel(), angle);
  }
  double polarAng = m_polarAng;
  double savedBase = 0;
  int16_t savedDir = 0;
  switchAngleBase(false, savedBase, savedDir);
  bool angleOk = parseAngle(angle, polarAng);
  // Restored before the result is tested, so the early return cannot leave the drawing with a zero
  // base and direction.
  switchAngleBase(true, savedBase, savedDir);
  if (!angleOk) {
    refuse(*this, combo);
    return;
  }
  CKvUiControl* distEdit = GetDlgItem(3068);
  double dist = 0;
  if (kvdbDisToF(windowText(distEdit).c_str(), -1, &dist) != RTNORM) {
    refuse(*this, distEdit);
    return;
  }
  // Both inputs have parsed by now. Assigning members any earlier would let a refused OK leave
  // them half changed.
  m_snapType = GetDlgItem(3066)->GetCheck() ? 1 : 0;
  m_snapMode = GetDlgItem(3070)->GetCheck() ? 1 : 0;
  // Clears just the bits this dialog edits, so the others survive: 63 with both boxes off becomes
  // 39.
  m_autoSnap = static_cast<int16_t>(m_autoSnap & ~(8 | 16));
  m_polarMode = static_cast<int16_t>(m_polarMode & ~(1 | 2 | 4));
  if (GetDlgItem(3062)->GetCheck()) m_autoSnap |= 8;
  if (GetDlgItem(3071)->GetCheck()) m_autoSnap |= 16;
  if (GetDlgItem(3065)->GetCheck()) m_polarMode |= 1;
  if (GetDlgItem(3061)->GetCheck()) m_polarMode |= 2;
  if (GetDlgItem(3050)->GetCheck()) m_polarMode |= 4;
  m_polarAng = polarAng;
  m_polarDist = dist;
  CKvUiControl* list = GetDlgItem(3057);
  m_polarAddAng.clear();
  for (int i = 0; i < list->GetCount(); ++i) {
    std::string t;
    list->GetText(i, t);
    m_polarAddAng += (i ? ";" : "") + t;
  }
  // An empty list overrides the check box: a mode of 7 is stored as 3.
  if (list->GetCount() == 0) m_polarMode = static_cast<int16_t>(m_polarMode & ~4);
  EndDialog(IDOK);
}

// --- MvlNewAngleDlg --------------------------------------------------------------------------

MvlNewAngleDlg::MvlNewAngleDlg(const std::vector<double>& present, CWnd* parent)
    : CKvUiDialog(195, parent), m_present(present) {
  SetDialogName("Knv:NewPolarAngleDlg");
}

bool MvlNewAngleDlg::OnInitDialog() {
  if (!hasControls({3058})) return false;
  lockHeight();
  for (int id : {int{IDOK}, int{IDCANCEL}}) setAnchor(id, {1, 0, 0, 0});
  setAnchor(3058, {0, 0, 1, 0});
  GotoDlgCtrl(GetDlgItem(3058));
  return true;
}

void MvlNewAngleDlg::OnOK() {
  CKvUiControl* edit = GetDlgItem(3058);
  std::string text = windowText(edit);
  double v = 0;
  if (!parseAngle(text, v)) {
    refuse(*this, edit);
    return;
  }
  // Compares parsed values and not texts, with exact equality. The present angles were parsed from
  // the list's displayed texts, so both sides come from the same conversion.
  if (std::find(m_present.begin(), m_present.end(), v) != m_present.end()) {
    error(s_present);
    GotoDlgCtrl(edit);
    return;
  }
  // Keeps the text as typed; newAngle parses it again after the dialog closes.
  m_text = text;
  EndDialog(IDOK);
}
