// The result dialog of a formula block reference: one row per field (name, description, value,
// unit, pick buttons), generated as a dialog file of its own for each run because the number of
// rows varies. Pages of ten rows overlap by one. The draftsman types values or picks distances
// and numeric texts (the dialog closes for the pick and opens again), computes, and accepts; the
// values and the result texts then go into the attributes of the reference.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/utf8_case.h"
#include "korvane/ed/kved_script.h"
#include "korvane/rx/host_names.h"
#include "korvane/ui/kds_dialogs.h"
#include "korvm/app/help.h"
#include "korvm/base/checked_format.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/small_services.h"
#include "korvm/input/dialogs.h"
#include "korvm/input/prompts.h"
#include "korvm/texts/formula_dialogs.h"
#include "korvm/texts/formula_eval.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"

namespace {

constexpr int kRows = 10;  // rows of a page
constexpr int kStep = 9;   // pages overlap by one row
constexpr size_t kFolderLimit = 512;
// Statuses with which the dialog closes; openAndRun chooses the next step by them. They must
// differ from 0 for cancel and -2 for abort.
constexpr int kPickDistance = 2;
constexpr int kPickText = 3;
constexpr int kComputed = 5;

// The output must have room for MVL_FORM_VALUE_SIZE bytes, which a plain pointer cannot enforce. A
// longer text is cut.
void copyValue(char* out, const std::string& value) {
  std::snprintf(out, MVL_FORM_VALUE_SIZE, "%s", value.c_str());
}

// Text for a DCL string: quote and backslash escaped, control characters dropped.
std::string dclEscaped(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    // As a signed char a byte of a UTF-8 sequence would be negative and would be dropped as a
    // control character.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7f) continue;
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<char>(c);
  }
  return out;
}

// One run of the dialog (one at a time).
struct Run {
  int mode = 0;
  int count = 0;
  int page = 0;
  int selected = 0;  // 1-based position; 0 none
  // Borrowed from the caller's list in its order; the run frees none of them.
  std::vector<MvlFormField*> fields;
  // The texts of the rows as they stood when the dialog closed for a pick, indexed by row and not
  // by field.
  std::array<std::string, kRows> saved;
  bool reopened = false;
  int pickRow = -1;
  kds_hdlg dialog = nullptr;
};
// Gives the tile callbacks access to the run. It is null outside a run, which mvl_fo_erg also uses
// to refuse a second one.
Run* g_run = nullptr;

// "wahl" and 3 give "wahl3". The value boxes have the bare row number as their key.
std::string key(const char* prefix, int row) { return prefix + std::to_string(row); }

// Answers null for a position past the last field, which is how the empty rows of the last page
// are recognised.
MvlFormField* fieldAt(const Run& r, int position) {
  return position >= 1 && position <= r.count ? r.fields[position - 1] : nullptr;
}
// The dialog has the same rows on each page, so this may be more than the fields left on the last
// one.
int rowsOnPage(const Run& r) { return r.count < kRows ? r.count : kRows; }
// Row 0 of page 1 is position 10, the same field as row 9 of page 0.
int positionOf(const Run& r, int row) { return r.page * kStep + row + 1; }
// The row of the selected field on the current page, or -1.
int selectedRow(const Run& r) {
  const int row = r.selected - r.page * kStep - 1;
  return r.selected && row >= 0 && row < kRows ? row : -1;
}

void showError(kds_hdlg dialog, const std::string& text) { kds_set_tile(dialog, "error", text.c_str()); }

// The message of a field's value that no form writes in the field's characters.
std::string unwritable(const MvlFormField* f) { return mvl_format_checked(mvl_form_text(135).c_str(), {f->name}); }

std::string displayed(const MvlFormField* f) {
  char text[MVL_FORM_VALUE_SIZE];
  // A zero, or a value that no format fits, is shown as it is stored.
  if (std::strtod(f->value, nullptr) == 0 || !mvl_form_format_value(f, text, sizeof text)) return f->value;
  return text;
}

void setRowMode(kds_hdlg d, int row, short mode, bool withValue) {
  if (withValue) kds_mode_tile(d, std::to_string(row).c_str(), mode);
  kds_mode_tile(d, key("wahl", row).c_str(), mode);
  kds_mode_tile(d, key("text", row).c_str(), mode);
}

// In mode 0 the selected field is the unknown. Its value box and pick buttons are locked because
// it is computed, and its toggle is locked so that it can be replaced by another but not switched
// off.
void markSelection(Run& r, bool on) {
  const int row = selectedRow(r);
  if (r.mode != 0 || row < 0 || row >= rowsOnPage(r)) return;
  kds_set_tile(r.dialog, key("toggle", row).c_str(), on ? "1" : "0");
  kds_mode_tile(r.dialog, key("toggle", row).c_str(), on ? KDS_MODE_DISABLE : KDS_MODE_ENABLE);
  setRowMode(r.dialog, row, on ? KDS_MODE_DISABLE : KDS_MODE_ENABLE, true);
}

void fillPage(Run& r) {
  for (int row = 0; row < rowsOnPage(r); ++row) {
    MvlFormField* f = fieldAt(r, positionOf(r, row));
    const std::string value = std::to_string(row);
    if (!f) {
      for (const char* k : {"varna", "beschreibung", "einheit"}) kds_set_tile(r.dialog, key(k, row).c_str(), "");
      kds_set_tile(r.dialog, value.c_str(), "");
      setRowMode(r.dialog, row, KDS_MODE_DISABLE, true);
      if (r.mode == 0) kds_mode_tile(r.dialog, key("toggle", row).c_str(), KDS_MODE_DISABLE);
      continue;
    }
    kds_set_tile(r.dialog, key("varna", row).c_str(), f->name);
    kds_set_tile(r.dialog, key("beschreibung", row).c_str(), f->description);
    // After a pick the texts the user had typed are shown again, including those not yet checked
    // or stored in a field.
    kds_set_tile(r.dialog, value.c_str(), (r.reopened ? r.saved[row] : displayed(f)).c_str());
    kds_set_tile(r.dialog, key("einheit", row).c_str(), f->unit);
    const bool hasFormula = f->formula[0] != 0;
    // In mode 1 a field with a formula is computed, so it takes no entry.
    setRowMode(r.dialog, row, r.mode == 1 && hasFormula ? KDS_MODE_DISABLE : KDS_MODE_ENABLE, true);
    if (r.mode == 0) {
      kds_set_tile(r.dialog, key("toggle", row).c_str(), "0");
      // Only a field with a formula can be the unknown.
      kds_mode_tile(r.dialog, key("toggle", row).c_str(), hasFormula ? KDS_MODE_ENABLE : KDS_MODE_DISABLE);
    }
  }
  // The saved texts belong to the page that was open at the pick, so they serve for one filling
  // only.
  r.reopened = false;
  if (r.count > kRows) {
    // These two buttons exist only in the layout for more than ten fields.
    kds_mode_tile(r.dialog, "prev", r.page == 0 ? KDS_MODE_DISABLE : KDS_MODE_ENABLE);
    // With 12 fields page 0 ends at 10 and leads on; page 1 reaches 19, so there is no further
    // page.
    kds_mode_tile(r.dialog, "next", r.page * kStep + kRows >= r.count ? KDS_MODE_DISABLE : KDS_MODE_ENABLE);
  }
  // Has to come after the rows, whose toggles and modes have just been reset.
  markSelection(r, true);
}

// Whether the row's value is read when computing: mode 1 the fields without formula, mode 0
// every field but the unknown.
bool isInputRow(const Run& r, int row) {
  const MvlFormField* f = fieldAt(r, positionOf(r, row));
  if (!f) return false;
  return r.mode == 1 ? f->formula[0] == 0 : positionOf(r, row) != r.selected;
}

// Reads and checks the input rows of the page into their fields; a refused row keeps the
// focus with its message.
bool readRows(Run& r) {
  for (int row = 0; row < rowsOnPage(r); ++row) {
    if (!isInputRow(r, row)) continue;
    MvlFormField* f = fieldAt(r, positionOf(r, row));
    char typed[MVL_FORM_TEXT_SIZE] = {};
    const std::string k = std::to_string(row);
    // Read from the tile and not from the field, because onValue ignores a lost focus and a text
    // left without Enter is so far only on the screen.
    kds_get_tile(r.dialog, k.c_str(), typed, sizeof typed);
    std::string error;
    char value[MVL_FORM_VALUE_SIZE];
    // Checked into a local buffer, so a refused text leaves the field's former value. Rows above
    // it have already been stored.
    if (!mvl_form_check_value(typed, f->name, value, error)) {
      showError(r.dialog, error);
      kds_mode_tile(r.dialog, k.c_str(), KDS_MODE_SETFOCUS);
      return false;
    }
    std::memcpy(f->value, value, sizeof value);
    // Shows what was really taken: an empty box becomes 0, and "!name" becomes the value of that
    // variable.
    kds_set_tile(r.dialog, k.c_str(), value);
  }
  return true;
}

void onValue(kds_callback_packet* p) {
  Run& r = *g_run;
  if (p->reason == KDS_CBR_LOST_FOCUS) return;
  showError(p->dialog, "");
  const int row = std::atoi(p->tile);
  MvlFormField* f = fieldAt(r, positionOf(r, row));
  if (!f) {
    showError(p->dialog, "Internal problem -");
    return;
  }
  std::string error;
  char value[MVL_FORM_VALUE_SIZE];
  if (!mvl_form_check_value(p->value, f->name, value, error)) {
    showError(p->dialog, error);
    kds_mode_tile(p->dialog, p->tile, KDS_MODE_SETFOCUS);
    return;
  }
  std::memcpy(f->value, value, sizeof value);
  kds_set_tile(p->dialog, p->tile, value);
  // Enter leads to the next row of the page that takes part in the input, skipping computed fields
  // in mode 1.
  for (int next = row + 1; next < rowsOnPage(r); ++next) {
    const MvlFormField* n = fieldAt(r, positionOf(r, next));
    if (n && (r.mode == 0 || n->formula[0] == 0)) {
      kds_mode_tile(p->dialog, std::to_string(next).c_str(), KDS_MODE_SETFOCUS);
      return;
    }
  }
  // After the last row the focus goes to the next page if there is one, otherwise to the compute
  // button.
  const bool further = r.count > kRows && r.page * kStep + kRows < r.count;
  kds_mode_tile(p->dialog, further ? "next" : "rechnen", KDS_MODE_SETFOCUS);
}

void onToggle(kds_callback_packet* p) {
  Run& r = *g_run;
  showError(p->dialog, "");
  const int row = std::atoi(p->tile + std::strlen("toggle"));
  if (!fieldAt(r, positionOf(r, row))) return;
  // markSelection works on the current selection, so the old row has to be released before the
  // number changes and the new one marked after it.
  markSelection(r, false);
  r.selected = positionOf(r, row);
  markSelection(r, true);
}

void onPick(kds_callback_packet* p) {
  Run& r = *g_run;
  const bool distance = std::strncmp(p->tile, "wahl", 4) == 0;
  // Both prefixes, "wahl" and "text", have four letters, so the row number starts at the same
  // place.
  r.pickRow = std::atoi(p->tile + 4);
  for (int row = 0; row < kRows; ++row) {
    char text[MVL_FORM_VALUE_SIZE] = {};
    if (row < rowsOnPage(r)) kds_get_tile(p->dialog, std::to_string(row).c_str(), text, sizeof text);
    r.saved[row] = text;
  }
  // The pick itself happens in openAndRun, after the dialog has closed and the drawing is free for
  // input.
  kds_done_dialog(p->dialog, distance ? kPickDistance : kPickText);
}

void onPage(kds_callback_packet* p) {
  Run& r = *g_run;
  showError(p->dialog, "");
  const bool next = std::strcmp(p->tile, "next") == 0;
  if (next ? r.page * kStep + kRows >= r.count : r.page == 0) return;
  // All pages share the same tiles, so the values have to be in their fields before the page
  // changes. A refused one keeps the page.
  if (!readRows(r)) return;
  markSelection(r, false);
  r.page += next ? 1 : -1;
  fillPage(r);
}

// Builds the evaluator's variables of all fields. False (message shown) when an input field
// the computation needs holds no number.
bool variables(Run& r, std::vector<MvlFoVarNode>& vars) {
  // Given its full size before the links are set. Growing the vector later would move the nodes
  // and break the pointers between them.
  vars.assign(r.fields.size(), MvlFoVarNode{});
  for (size_t i = 0; i < r.fields.size(); ++i) {
    const MvlFormField* f = r.fields[i];
    const bool needed = r.mode == 1 ? f->formula[0] == 0 : static_cast<int>(i) + 1 != r.selected;
    if (needed && !mvl_form_is_number(f->value)) {
      std::string error;
      char ignored[MVL_FORM_VALUE_SIZE];
      // Called for its message only; the value it would deliver is not used.
      mvl_form_check_value(f->value, f->name, ignored, error);
      showError(r.dialog, error);
      return false;
    }
    std::memcpy(vars[i].name, f->name, sizeof vars[i].name);
    // A field that is computed may hold no number yet; strtod then gives 0 or the number it starts
    // with.
    vars[i].value = std::strtod(f->value, nullptr);
    vars[i].next = i + 1 < r.fields.size() ? &vars[i + 1] : nullptr;
  }
  return true;
}

// Serves both the compute button and accept. Accept computes as well, so the values written to the
// drawing match the inputs as they stand.
void onCompute(kds_callback_packet* p) {
  Run& r = *g_run;
  showError(p->dialog, "");
  const bool accept = std::strcmp(p->tile, "accept") == 0;
  if (!readRows(r)) return;
  std::vector<MvlFoVarNode> vars;
  if (!variables(r, vars)) return;
  for (int i = 0; i < r.count; ++i) {
    MvlFormField* f = r.fields[i];
    // Mode 1 computes each field that has a formula, mode 0 only the selected one.
    if (!f->formula[0] || (r.mode == 0 && i + 1 != r.selected)) continue;
    const char* message = nullptr;
    double result = 0;
    if (!mvl_foeval(f->formula, vars.empty() ? nullptr : vars.data(), &message, &result, MVL_FO_EVALUATE)) {
      showError(p->dialog, message ? message : "");
      kds_mode_tile(p->dialog, "abort", KDS_MODE_SETFOCUS);
      return;
    }
    // The field keeps the full precision; rounding to the field's format happens for display and
    // on writing.
    copyValue(f->value, mvl_form_real_text(result));
    // Index 12 is position 13, which is row 3 on page 1. A row outside the page has no tile to
    // refresh.
    const int row = i + 1 - r.page * kStep - 1;
    if (!accept && row >= 0 && row < rowsOnPage(r)) kds_set_tile(p->dialog, std::to_string(row).c_str(), displayed(f).c_str());
  }
  if (!accept) return;
  // Every value is written in a form its attribute takes; one that no form fits stays here.
  for (const MvlFormField* f : r.fields) {
    char text[MVL_FORM_VALUE_SIZE];
    // Tested before the dialog closes, while the user can still correct the value; writeBack could
    // only report it.
    if (!mvl_form_format_value(f, text, sizeof text)) {
      showError(p->dialog, unwritable(f));
      return;
    }
  }
  kds_done_dialog(p->dialog, kComputed);
}

// These statuses are passed on unchanged as the result of mvl_fo_erg.
void onCancel(kds_callback_packet* p) { kds_done_dialog(p->dialog, 0); }
void onAbort(kds_callback_packet* p) { kds_done_dialog(p->dialog, -2); }
void onHelp(kds_callback_packet*) { mvl_help_formod("mvlformtemp", "mvl"); }

// The selected field of mode 1: the first with a template, else the first.
int firstWithTemplate(const Run& r) {
  for (int i = 0; i < r.count; ++i)
    for (const char* t : r.fields[i]->texts)
      if (t && *t) return i + 1;
  return 1;
}

int firstWithFormula(const Run& r) {
  for (int i = 0; i < r.count; ++i)
    if (r.fields[i]->formula[0]) return i + 1;
  return 0;
}

bool replaceText(resbuf* list, const char* text) {
  // Group 1 holds the text of the attribute.
  resbuf* rb = mvl_entassoc(1, list);
  if (!rb) return false;
  int severity = 0, error = 0;
  return mvl_rbstr_replace(rb->resval.str, text, rb, &severity, &error) != 0;
}

// The values and the selected field's expanded templates into the attributes of the reference.
bool writeBack(const Run& r, const kds_name reference) {
  const MvlFormField* selected = fieldAt(r, r.selected);
  kds_name at = {reference[0], reference[1]};
  bool ok = true;
  while (kvdbEntNext(at, at) == RTNORM) {
    KvRbChain attribute(kvdbEntGet(at));
    const resbuf* type = attribute ? mvl_entassoc(0, attribute.get()) : nullptr;
    // The attributes follow the reference directly; the first entity of another type ends them.
    if (!type || !type->resval.str || std::strcmp(type->resval.str, "ATTRIB") != 0) break;
    const resbuf* tagGroup = mvl_entassoc(2, attribute.get());
    // Field names are upper case, so the tag is raised before the comparison.
    const std::string tag = kvUtf8ToUpper(tagGroup && tagGroup->resval.str ? tagGroup->resval.str : "");
    std::string text;
    bool change = false;
    for (const MvlFormField* f : r.fields)
      if (tag == f->name) {
        char value[MVL_FORM_VALUE_SIZE];
        change = mvl_form_format_value(f, value, sizeof value);
        if (change) {
          text = value;
        } else {
          // The attribute keeps its old text, and the remaining ones are still written.
          mvl_printf("\n%s", unwritable(f).c_str());
          ok = false;
        }
        break;
      }
    if (!change && tag.size() == 7 && tag.compare(0, 6, "RESULT") == 0 && tag[6] >= '0' && tag[6] <= '9') {
      change = true;
      // The digit chooses the template: RESULT0 takes the first of ten, RESULT9 the last. Without
      // a template the attribute is emptied, so no result of an earlier run remains.
      const char* tmpl = selected ? selected->texts[tag[6] - '0'] : nullptr;
      char expanded[MVL_FORM_TEXT_SIZE] = {};
      // The first field is the head of the caller's list, so the expansion can reach all fields
      // from it.
      if (tmpl) mvl_form_expand_text(tmpl, fieldAt(r, 1), nullptr, expanded);
      text = expanded;
    }
    if (!change) continue;
    // A failure is remembered, but the loop goes on to the other attributes.
    if (!replaceText(attribute.get(), text.c_str()) || mvl_entmod(attribute.get()) != RTNORM) ok = false;
  }
  kvdbEntUpd(reference);
  return ok;
}

// The picked distance into the row's field. 1 open again, -2 broken off, -3 failure.
int pickDistance(Run& r) {
  MvlFormField* f = fieldAt(r, positionOf(r, r.pickRow));
  if (!f) return -3;
  const std::string prompt = mvl_form_text(44);
  double distance = 0;
  MvlDistAngleDesc desc;
  desc.result = &distance;
  desc.prompt = prompt.c_str();
  const int st = mvl_getdistangle(&desc);
  if (st == -5002) return -2;
  if (st == 1) {
    copyValue(f->value, mvl_form_real_text(distance));
    // The saved text of this row is replaced too, because the reopened dialog shows the saved
    // texts and not the fields.
    r.saved[r.pickRow] = displayed(f);
  } else if (st != 5000) {
    // On 5000 nothing was picked and the dialog opens again with the old texts.
    return -3;
  }
  return 1;
}

// A picked text or attribute that is a number into the row's field.
int pickText(Run& r) {
  MvlFormField* f = fieldAt(r, positionOf(r, r.pickRow));
  if (!f) return -3;
  static const char* const kTypes[] = {"ATTRIB", "TEXT", nullptr};
  // Repeats until a number is picked or the user breaks off.
  for (;;) {
    MvlSelRequest request;
    request.obj1 = kTypes;
    request.mode = 'n';
    const int st = mvl_sel(&request);
    // The results of each round are taken over before the status is tested, so they are released
    // on failure too.
    KvRbChain containers(request.containers);
    KvRbChain list(request.entityList);
    mvl_free(request.inputText);
    if (st == -5002) return -2;
    if (st == 5000) return 1;
    if (st != 1) return -3;
    KvRbChain picked(kvdbEntGet(request.picked));
    const resbuf* text = picked ? mvl_entassoc(1, picked.get()) : nullptr;
    const std::string value = mvl_form_trimmed(text && text->resval.str ? text->resval.str : "");
    if (mvl_form_is_number(value.c_str())) {
      copyValue(f->value, value);
      // Shown exactly as it stands in the drawing, without the field's format.
      r.saved[r.pickRow] = value;
      return 1;
    }
    mvl_hl_msg("mvlform", 46, nullptr);
  }
}

// Opens the dialog, waits for its end and carries out what the status asks for. Each pick goes
// through the loop once more with a new dialog on the same page.
int openAndRun(Run& r, int fileId, const kds_name reference) {
  for (;;) {
    if (r.mode == 1) {
      r.selected = firstWithTemplate(r);
    } else if (!r.selected) {
      // In mode 0 the selection of the user is kept across picks; without a single formula there
      // is nothing to solve for.
      r.selected = firstWithFormula(r);
      if (!r.selected) return -3;
    }
    if (kds_new_dialog("formel", fileId, nullptr, &r.dialog) != RTNORM) return 7;
    const int rows = rowsOnPage(r);
    // The keys have to match those written by mvl_form_result_dcl, and the toggles exist in mode 0
    // only.
    for (int row = 0; row < rows; ++row) {
      kds_action_tile(r.dialog, std::to_string(row).c_str(), onValue);
      kds_action_tile(r.dialog, key("wahl", row).c_str(), onPick);
      kds_action_tile(r.dialog, key("text", row).c_str(), onPick);
      if (r.mode == 0) kds_action_tile(r.dialog, key("toggle", row).c_str(), onToggle);
    }
    if (r.count > kRows) {
      kds_action_tile(r.dialog, "prev", onPage);
      kds_action_tile(r.dialog, "next", onPage);
    }
    kds_action_tile(r.dialog, "rechnen", onCompute);
    kds_action_tile(r.dialog, "accept", onCompute);
    kds_action_tile(r.dialog, "cancel", onCancel);
    kds_action_tile(r.dialog, "help", onHelp);
    kds_action_tile(r.dialog, "abort", onAbort);
    fillPage(r);
    int status = 0;
    if (kds_start_dialog(r.dialog, &status) != RTNORM) return -3;
    // The handle is no longer valid once the dialog has ended.
    r.dialog = nullptr;
    int step = 1;
    switch (status) {
      case kPickDistance: step = pickDistance(r); break;
      case kPickText: step = pickText(r); break;
      case kComputed: return writeBack(r, reference) ? 1 : -3;
      case 0:
      case -2: return status;
      default: return -3;
    }
    if (step != 1) return step;
    r.reopened = true;
  }
}

// The configured folder of the product's dialog files in the user's language, with its
// trailing separator.
std::string dialogFolder() {
  const char* value = static_cast<const char*>(mvl_cfgget(nullptr, "mvl@paths@?dclpath"));
  std::string folder = value ? value : "";
  folder += mvl_dclgetcurlangdir("mvl");
  // Adds the separator only where it is missing, because the name of the included file follows
  // directly.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string mvl_form_text(int number) {
  const char* text = nullptr;
  mvl_msg("mvlform", static_cast<int16_t>(number), &text);
  // A number without a text gives an empty string, so callers need no null test.
  return text ? text : "";
}

std::string mvl_form_trimmed(const char* text) {
  std::string s = text ? text : "";
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t a = 0, b = s.size();
  while (a < b && blank(s[a])) ++a;
  while (b > a && blank(s[b - 1])) --b;
  // For a text of blanks only both ends meet, and the result is empty.
  return s.substr(a, b - a);
}

std::string mvl_form_typed_value(const char* typed) {
  std::string value = mvl_form_trimmed(typed);
  // Not value = "0": GCC 12 at -O3 sees an impossible size in the copy of an assigned literal (a
  // false -Wstringop-overflow).
  if (value.empty()) value.push_back('0');
  return value;
}

namespace {

// Whether text has the form of a number fields take, whatever its length.
bool numberForm(const char* text) {
  const char* p = text;
  // Moves past a run of digits and tells whether there was at least one.
  const auto digits = [&p]() {
    const char* s = p;
    while (*p >= '0' && *p <= '9') ++p;
    return p > s;
  };
  if (*p == '-') ++p;
  // A digit must come before the point, and a leading plus is not taken: "5." passes, ".5" and
  // "+5" do not.
  if (!digits()) return false;
  if (*p == '.') {
    ++p;
    // Digits after the point are optional, so the answer is not used.
    digits();
  }
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!digits()) return false;
  }
  // Whatever is left over makes the text invalid, as in "12mm".
  return *p == 0;
}

}  // namespace

bool mvl_form_is_number(const char* text) {
  if (!text) return false;
  const size_t n = std::strlen(text);
  // The upper bound leaves room for the terminator in a field's value.
  return n >= 1 && n <= MVL_FORM_VALUE_SIZE - 1 && numberForm(text);
}

std::string mvl_form_value_too_long(const char* field) {
  return mvl_format_checked(mvl_form_text(134).c_str(), {field ? field : ""});
}

bool mvl_form_value_fits(const std::string& text, const char* field, std::string& error) {
  // The form is tested before the length, so a long text that is no number is reported as such and
  // not as too long.
  if (!numberForm(text.c_str())) {
    error = mvl_format_checked(mvl_form_text(66).c_str(), {field ? field : "", text});
    return false;
  }
  if (text.size() >= MVL_FORM_VALUE_SIZE) {
    error = mvl_form_value_too_long(field);
    return false;
  }
  return true;
}

std::string mvl_form_real_text(double value) {
  char text[MVL_FORM_VALUE_SIZE + 16];
  // Seventeen significant digits bring the double back unchanged when read again, at the price of
  // texts such as 0.10000000000000001 for 0.1.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The output needs MVL_FORM_VALUE_SIZE bytes and is written on success only. A text starting with
// "!" names a script variable, whose value is taken in place of the text.
bool mvl_form_check_value(const char* typed, const char* field, char* out, std::string& error) {
  std::string text = mvl_form_typed_value(typed);
  // The text has at least one character here, because an empty entry has become "0".
  if (text[0] == '!') {
    const std::string name = mvl_form_trimmed(text.c_str() + 1);
    resbuf* value = nullptr;
    // The host answers a symbol never set as nil: either way there is no such variable.
    if (name.empty() || kvedGetSym(name.c_str(), &value) != RTNORM || !value || value->restype == RTNIL) {
      KvRbChain held(value);
      error = mvl_format_checked(mvl_form_text(49).c_str(), {name});
      return false;
    }
    // Releases the variable's value at the end of the block, also when a branch refuses it.
    KvRbChain held(value);
    if (value->restype == RTREAL) {
      text = mvl_form_real_text(value->resval.real);
    } else if (value->restype == RTSHORT) {
      text = std::to_string(value->resval.i16);
    } else if (value->restype == RTLONG) {
      text = std::to_string(value->resval.i32);
    } else if (value->restype == RTSTR) {
      text = mvl_form_trimmed(value->resval.str);
      if (!mvl_form_is_number(text.c_str())) {
        error = mvl_format_checked(mvl_form_text(47).c_str(), {name, text});
        return false;
      }
    } else {
      error = mvl_format_checked(mvl_form_text(67).c_str(), {name});
      return false;
    }
  }
  // Values from variables pass the same test, so an infinite real, which prints as "inf", is
  // refused here.
  if (!mvl_form_value_fits(text, field, error)) return false;
  copyValue(out, text);
  return true;
}

bool mvl_form_result_dcl(int count, const char* heading, const char* folder, int mode, std::string& out) {
  const std::string path = dclEscaped(folder);
  // Measured after escaping, since that is the length that goes into the file.
  if (path.size() > kFolderLimit) return false;
  out = "@include \"" + path + "mvlform.dcl\"\n";
  out += "formel : dialog {label=\"" + dclEscaped(heading) + "\";\n";
  const int rows = count < kRows ? count : kRows;
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    out += ": row {\n";
    out += ": text {key = \"varna" + n + "\";width = 7;}\n";
    // Mode 1 has no unknown to choose, so a spacer takes the place of the toggle in the row.
    out += mode == 1 ? ": spacer {width = 3;}\n" : ": toggle {key = \"toggle" + n + "\";}\n";
    out += ": text {key = \"beschreibung" + n + "\";width = 16;}\n";
    out += ": edit_box {key = \"" + n + "\";edit_width = 10; edit_limit=34;}\n";
    out += ": text {key = \"einheit" + n + "\";width = 6;}\n";
    out += ": abstandbutton {key = \"wahl" + n + "\";}\n";
    out += ": textwbutton {key = \"text" + n + "\";}\n";
    out += "}\n";
  }
  // The paging buttons come with more than ten fields, the same condition under which fillPage and
  // openAndRun address them.
  out += count <= kRows ? "mvlform_oneline;\n" : "mvlform_oneline_prev_next;\n";
  out += "}\n";
  return true;
}

int mvl_fo_erg(int count, const char* heading, MvlFormField* list, const char*, int mode, const kds_name reference) {
  if (g_run || count < 1 || !list || !reference) return -3;
  try {
    Run run;
    // Any mode other than 1 counts as 0.
    run.mode = mode == 1 ? 1 : 0;
    for (MvlFormField* f = list; f && static_cast<int>(run.fields.size()) < count; f = f->next) run.fields.push_back(f);
    // The list may be shorter than the given count, so the fields really found decide.
    run.count = static_cast<int>(run.fields.size());
    std::string text;
    if (!mvl_form_result_dcl(run.count, heading, dialogFolder().c_str(), run.mode, text)) return -3;
    // Made exclusively under a name of its own, so no other process can slip a file in its place.
    char path[1024];
    static uint32_t counter = 0;
    if (!mvl_temp_getname(path, sizeof path, "fmXXXXXX.dcl", &counter)) return -3;
    // Deletes the generated file on every way out, including errors and exceptions.
    const std::unique_ptr<char, void (*)(char*)> removed(path, [](char* p) { ::unlink(p); });
    {
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file << text;
      // A file that could not be written completely must not be loaded. It is closed at the end of
      // this block, before the host reads it.
      if (!file.flush()) return -3;
    }
    int formId = 0;
    if (mvl_dclload("mvl", "mvlform", &formId) != 1) return -3;
    int fileId = -1;
    if (kds_load_dialog(path, &fileId) != RTNORM) return -3;
    // Set just before the callbacks can run, and cleared again below on each path; otherwise later
    // calls would be refused.
    g_run = &run;
    int status = -3;
    try {
      status = openAndRun(run, fileId, reference);
    } catch (...) {
      // Caught here and not only outside, so that the dialog file is still unloaded.
      status = -3;
    }
    g_run = nullptr;
    kds_unload_dialog(fileId);
    return status;
  } catch (...) {
    g_run = nullptr;
    return -3;
  }
}
