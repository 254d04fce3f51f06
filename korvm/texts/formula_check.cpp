// Before a set of field definitions becomes a formula block its fields must fit together: every
// name a formula uses is a field, equal names carry equal formulas, the fields suit the block's
// mode, templates name fields. The check dialog shows what is wrong, lets the draftsman correct
// or add fields, set heading and mode, and accept, which adds the block's marker to the set.
// The definition loop of "n" defines fields, edits them and places the result lines.
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/utf8_case.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ui/kds_dialogs.h"
#include "korvm/base/checked_format.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/selection.h"
#include "korvm/input/dialogs.h"
#include "korvm/input/prompts.h"
#include "korvm/texts/formula_dialogs.h"
#include "korvm/texts/formula_eval.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"

namespace {

// One field definition picked (an attribute definition with "MVLFORM" data): mvl_sel's status.
int pickField(kds_name picked) {
  static const char* const kTypes[] = {"ATTDEF", nullptr};
  // The request keeps only a pointer to the prompt, so the string must live until mvl_sel returns.
  // picked is filled whatever the status, and the callers use it only after a status of 1.
  const std::string prompt = mvl_form_text(36);
  MvlSelRequest request;
  request.prompt = prompt.c_str();
  request.obj1 = kTypes;
  request.mode = 'e';
  request.appl = "MVLFORM";
  const int st = mvl_sel(&request);
  // The lists and the text that the request brings back are taken over and freed here whatever the
  // status; only the picked entity's name goes to the caller.
  KvRbChain list(request.entityList);
  KvRbChain containers(request.containers);
  mvl_free(request.inputText);
  picked[0] = request.picked[0];
  picked[1] = request.picked[1];
  return st;
}

void freeNames(MvlFoVarNode* names) {
  while (names) {
    MvlFoVarNode* next = names->next;
    mvl_free(names);
    names = next;
  }
}

// The names a formula uses; false when memory runs out.
bool namesOf(const char* formula, std::vector<std::string>& out) {
  out.clear();
  MvlFoVarNode* names = nullptr;
  // The formula is put in upper case because field names are kept so and fieldNamed compares
  // exactly. The nodes are copied to strings and freed before the result is tested, so a partial
  // list from a failure does not leak.
  const int ok = mvl_fogvn(kvUtf8ToUpper(formula).c_str(), &names);
  for (const MvlFoVarNode* n = names; n; n = n->next) out.emplace_back(n->name);
  freeNames(names);
  return ok == 1;
}

MvlFormField* fieldNamed(MvlFormField* fields, const std::string& name) {
  for (MvlFormField* f = fields; f; f = f->next)
    if (name == f->name) return f;
  return nullptr;
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
  for (const std::string& s : list)
    if (s == name) return true;
  return false;
}

void addFinding(std::vector<MvlFormFinding>& findings, std::string text, const std::string& owner,
                const std::string& missing = "*") {
  // owner names the field to correct and missing the name to define; "*" in either means there is
  // none, and the dialog's buttons go by it. Findings over the limit are dropped, but the fields
  // concerned are still marked faulty by mvl_form_check.
  if (findings.size() < MVL_FORM_MOST_FINDINGS) findings.push_back({std::move(text), owner, missing});
}

int countFormulas(const MvlFormField* fields) {
  int n = 0;
  for (const MvlFormField* f = fields; f; f = f->next) n += f->formula[0] != 0;
  return n;
}

// The state of one showing of the check dialog.
struct CheckRun {
  // Points at the vector of mvl_form_check_dialog, which is refilled by each check; the callbacks
  // index it with selected, so it must not change while the dialog is open.
  std::vector<MvlFormFinding>* findings = nullptr;
  MvlFormField* fields = nullptr;
  // Heading and mode outlive a single showing: collect takes them from the old marker, the dialog
  // updates them, and the next check or the new marker uses them.
  char heading[MVL_FORM_HEADING_SIZE] = {};
  int16_t mode = 0;
  size_t selected = 0;
  bool ok = true;  // "mvlformok"
};

CheckRun& runOf(kds_callback_packet* p) { return *static_cast<CheckRun*>(mvl_dclgetdata(p->dialog)); }

void readHeading(CheckRun& r, kds_hdlg d) {
  char text[MVL_FORM_HEADING_SIZE] = {};
  // Has to run before mvl_dcldone, because the tile's text can only be asked for while the dialog
  // is open.
  kds_get_tile(d, "ueberschrift", text, sizeof text);
  std::memcpy(r.heading, text, sizeof text);
}

// Both check dialogs share this handler. The number given to mvl_dcldone becomes showCheck's
// result and chooses the case in mvl_form_check_dialog: 1 accepts, 2 corrects the owner of the
// selected finding, 3 defines a missing field, 4 lets the draftsman pick fields in the drawing.
void onCheckTile(kds_callback_packet* p) {
  CheckRun& r = runOf(p);
  const std::string tile = p->tile ? p->tile : "";
  kds_hdlg d = p->dialog;
  if (tile == "cancel") {
    mvldial_cancel(p);
  } else if (tile == "abort") {
    mvl_dclterm(1);
  } else if (tile == "ueberschrift") {
    if (p->reason == KDS_CBR_SELECT) kds_mode_tile(d, r.ok ? "accept" : "korrektur", KDS_MODE_SETFOCUS);
  } else if (tile == "alles") {
    r.mode = p->value && p->value[0] == '1' ? 1 : 0;
    if (!r.ok) return;
    // Switching to mode 1 turns a passed check into a failed one when a formula uses another
    // formula's field, so accepting is blocked until the mode is set back or fields are corrected.
    // In that state korrektur closes with 4, since there is no finding to point at.
    if (r.mode == 1 && !mvl_form_all_inputs(r.fields)) {
      kds_set_tile(d, "error", mvl_form_text(129).c_str());
      kds_mode_tile(d, "accept", KDS_MODE_DISABLE);
      kds_mode_tile(d, "korrektur", KDS_MODE_ENABLE);
      kds_mode_tile(d, "korrektur", KDS_MODE_SETFOCUS);
    } else {
      kds_set_tile(d, "error", "");
      kds_mode_tile(d, "accept", KDS_MODE_ENABLE);
      kds_mode_tile(d, "korrektur", KDS_MODE_DISABLE);
      kds_mode_tile(d, "ueberschrift", KDS_MODE_SETFOCUS);
    }
  } else if (tile == "accept") {
    readHeading(r, d);
    mvl_dcldone(d, 1);
  } else if (tile == "fehler") {
    const long index = std::strtol(p->value ? p->value : "", nullptr, 10);
    if (index < 0 || static_cast<size_t>(index) >= r.findings->size()) return;
    r.selected = static_cast<size_t>(index);
    const bool missing = (*r.findings)[r.selected].missing != "*";
    kds_mode_tile(d, "def", missing ? KDS_MODE_ENABLE : KDS_MODE_DISABLE);
    kds_mode_tile(d, "korrektur", KDS_MODE_SETFOCUS);
  } else if (tile == "korrektur") {
    readHeading(r, d);
    // r.ok is tested first because findings is empty then and must not be indexed. Without a
    // single owner to correct, the draftsman picks the field instead.
    mvl_dcldone(d, r.ok || (*r.findings)[r.selected].owner == "*" ? 4 : 2);
  } else if (tile == "def") {
    readHeading(r, d);
    mvl_dcldone(d, 3);
  } else if (tile == "wahl") {
    readHeading(r, d);
    mvl_dcldone(d, 4);
  }
}

// Shows the check's result; the dialog's status.
int showCheck(int dialog, CheckRun& r, int checked, int duplicates, int misfits) {
  const std::vector<MvlFormFinding>& findings = *r.findings;
  r.ok = findings.empty();
  r.selected = 0;
  kds_hdlg d = nullptr;
  if (mvl_dclnew(r.ok ? "mvlformok" : "mvlformko", dialog, onCheckTile, &d) != RTNORM) return -3;
  mvl_dclsetdata(d, &r);
  kds_set_tile(d, "ueberschrift", r.heading);
  kds_set_tile(d, "alles", r.mode == 1 ? "1" : "0");
  if (r.ok) {
    kds_mode_tile(d, "korrektur", KDS_MODE_DISABLE);
  } else {
    if (kds_start_list(d, "fehler", KDS_LIST_NEW, 0) == RTNORM) {
      for (const MvlFormFinding& finding : findings) kds_add_list(finding.text.c_str());
      kds_end_list();
    }
    if (checked != 7) kds_set_tile(d, "fehler", "0");
    kds_mode_tile(d, "def", findings[0].missing != "*" ? KDS_MODE_ENABLE : KDS_MODE_DISABLE);
    if (findings[0].owner == "*") kds_mode_tile(d, "korrektur", KDS_MODE_DISABLE);
  }
  // Duplicates and misfits are notices, not findings: they appear in the error line even when the
  // set can be accepted. Duplicates come first, and only one of the two is shown.
  if (duplicates) kds_set_tile(d, "error", mvl_form_text(34).c_str());
  else if (r.mode == 0 && misfits) kds_set_tile(d, "error", mvl_form_text(96).c_str());
  // Result 7 means equal names with different formulas. The tiles listed here are then disabled,
  // accepting and correcting among them; cancel and abort are not in the list.
  if (checked == 7)
    for (const char* k : {"ueberschrift", "alles", "fehler", "accept", "korrektur", "def", "wahl", "help"})
      kds_mode_tile(d, k, KDS_MODE_DISABLE);
  int status = 0;
  if (mvl_dclstart(d, &status) != RTNORM) return -3;
  return status;
}

void showFindings(const MvlFormField* fields, const std::vector<MvlFormFinding>& findings) {
  for (const MvlFormField* f = fields; f; f = f->next)
    if (!f->valid && (f->entity[0] || f->entity[1])) kvedRedraw(f->entity, 3);
  for (const MvlFormFinding& finding : findings) mvl_printf("\n%s", finding.text.c_str());
}

// Collects the fields of the set and removes its old markers (erased); the first marker's
// heading and mode are kept.
bool collect(int dialog, kds_name set, MvlFormField** fields, CheckRun& r) {
  int32_t length = 0;
  if (kvedSSLength(set, &length) != RTNORM) return false;
  MvlFormField** tail = fields;
  bool marker = false;
  struct Held {
    std::remove_extent_t<kds_name> a, b;
  };
  std::vector<Held> markers;
  // Markers are only noted in this loop and removed after it, because taking members out of the
  // set while walking it would shift the indices behind them.
  for (int32_t i = 0; i < length; ++i) {
    kds_name e = {0, 0};
    if (kvedSSName(set, i, e) != RTNORM) return false;
    KvRbChain list(kvdbEntGet(e));
    const resbuf* type = list ? mvl_entassoc(0, list.get()) : nullptr;
    const std::string kind = type && type->resval.str ? type->resval.str : "";
    if (kind == "ATTDEF" && mvl_form_has_data(e)) {
      MvlFormField* f = nullptr;
      if (!mvl_form_new_field(&f, 0)) return false;
      if (mvl_form_read_field(e, f, nullptr) != 1) {
        mvl_form_free_fields(f);
        continue;
      }
      f->dialog = dialog;
      *tail = f;
      tail = &f->next;
    } else if (kind == "INSERT" && mvl_form_has_data(e)) {
      if (!marker) marker = mvl_form_read_marker(e, r.heading, &r.mode);
      markers.push_back({e[0], e[1]});
    }
  }
  for (const Held& m : markers) {
    const kds_name e = {m.a, m.b};
    kvedSSDel(e, set);
    kvdbEntDel(e);
  }
  return true;
}

}  // namespace

int mvl_form_check(int formulas, MvlFormField* fields, int mode, std::vector<MvlFormFinding>& findings,
                   int* duplicates, int* misfits) {
  findings.clear();
  int dup = 0, mis = 0;
  int result = 1;
  if (duplicates) *duplicates = 0;
  if (misfits) *misfits = 0;
  for (MvlFormField* f = fields; f; f = f->next) f->valid = 1;
  // Without a formula there is nothing to compare, so the one finding has no owner, and showCheck
  // disables korrektur and def for it.
  if (formulas == 0) {
    addFinding(findings, mvl_form_text(33), "*");
    return 1;
  }
  std::vector<std::string> names, others;
  for (MvlFormField* f = fields; f; f = f->next) {
    bool faulty = false;
    // A field is compared only with the next one of its name, so three equal fields count as 2
    // duplicates: the first meets the second, the second the third. A difference marks just the
    // earlier of the pair as faulty.
    for (MvlFormField* g = f->next; g; g = g->next) {
      if (std::strcmp(g->name, f->name) != 0) continue;
      if (std::strcmp(g->formula, f->formula) != 0) {
        addFinding(findings, mvl_format_checked(mvl_form_text(130).c_str(), {f->name}), f->name);
        // 7 is remembered and not returned at once, so the remaining fields are still checked and
        // their findings listed.
        result = 7;
        faulty = true;
      } else {
        ++dup;
      }
      break;
    }
    if (!namesOf(f->formula, names)) return 0;
    for (const std::string& n : names) {
      MvlFormField* g = fieldNamed(fields, n);
      if (!g) {
        addFinding(findings, mvl_format_checked(mvl_form_text(40).c_str(), {n, f->name, f->formula}), f->name, n);
        faulty = true;
      } else if (!g->formula[0]) {
        continue;
      } else if (mode == 1) {
        // In mode 1 formulas may use input fields only; another formula's field among the names is
        // a finding here, whereas mode 0 expects it.
        addFinding(findings, mvl_format_checked(mvl_form_text(32).c_str(), {n, f->name, f->formula}), f->name);
        faulty = true;
      } else {
        // One relation solved for two fields: G's formula uses F and otherwise only F's names.
        if (!namesOf(g->formula, others)) return 0;
        // With A = B*C and B = A/C, the names in B's formula are A and C; A is the field itself
        // and C occurs in A's formula, so they fit. With B = A/D the D is foreign and counts as a
        // misfit, which brings a notice but leaves the field valid.
        bool fits = contains(others, f->name);
        for (const std::string& o : others) fits = fits && (o == f->name || contains(names, o));
        if (!fits) ++mis;
      }
    }
    for (int t = 0; t < MVL_FORM_TEXTS; ++t) {
      if (!f->texts[t] || !*f->texts[t]) continue;
      char word[MVL_FORM_NAME_SIZE] = {};
      // Called without an output buffer, the expansion only checks and hands back the first bad
      // word, so a template gives one finding at a time. The template number in the text counts
      // from 1.
      if (mvl_form_expand_text(f->texts[t], fields, word, nullptr)) continue;
      addFinding(findings, mvl_format_checked(mvl_form_text(39).c_str(), {f->name, word, t + 1}), f->name);
      faulty = true;
    }
    f->valid = faulty ? 0 : 1;
  }
  if (duplicates) *duplicates = dup;
  if (misfits) *misfits = mis;
  return result;
}

int mvl_form_all_inputs(const MvlFormField* fields) {
  std::vector<std::string> names;
  for (const MvlFormField* f = fields; f; f = f->next) {
    if (!namesOf(f->formula, names)) return 0;
    for (const std::string& n : names) {
      const MvlFormField* g = fieldNamed(const_cast<MvlFormField*>(fields), n);
      if (!g || g->formula[0]) return 0;
    }
  }
  return 1;
}

int mvl_form_make_marker(const char* heading, int mode, kds_name marker) {
  static const double kOrigin[3] = {0, 0, 0};
  char* block = mvl_enamlist2b(nullptr, kOrigin);
  if (!block) return 0;
  KvRbChain insert(kvutBuildList(RTDXF0, "INSERT", 2, block, 10, kOrigin, RTNONE));
  mvl_free(block);
  kds_name made = {0, 0};
  if (!insert || kvdbEntMakeX(insert.get(), made) != RTNORM) return 0;
  KvRbChain list;
  // The reference has to exist first, because mvl_form_data_list reads the entity before adding
  // data. If that or the modification fails, the new reference is erased again, so that no marker
  // without data stays in the drawing.
  const int written = mvl_form_data_list(
      made, kvutBuildList(1000, heading ? heading : "", 1070, mode == 1 ? 1 : 0, RTNONE), list);
  if (written != 1 || mvl_entmod(list.get()) != RTNORM) {
    kvdbEntDel(made);
    return 0;
  }
  if (marker) {
    marker[0] = made[0];
    marker[1] = made[1];
  }
  return 1;
}

void mvl_form_pick_edit(int* status, MvlFormField* fields) {
  if (!status) return;
  // 4 means keep asking. A successful pick leaves it at 4, so the draftsman can edit one field
  // after another until the input ends: 5000 gives 0, -5002 gives -2, and other statuses but 1
  // give -3.
  while (*status == 4) {
    kds_name picked = {0, 0};
    const int st = pickField(picked);
    if (st == 5000) {
      *status = 0;
    } else if (st == -5002) {
      *status = -2;
    } else if (st != 1) {
      *status = -3;
    } else {
      KvRbChain list(kvdbEntGet(picked));
      const resbuf* tag = list ? mvl_entassoc(2, list.get()) : nullptr;
      // The picked entity is matched to the list by tag, and the list's own record is edited, so
      // the next check sees the change. A definition that is not in the list is ignored and the
      // question comes again.
      MvlFormField* f = fieldNamed(fields, kvUtf8ToUpper(tag && tag->resval.str ? tag->resval.str : ""));
      if (f && mvl_form_edit_field(f->entity, f, 0, nullptr) == -3) *status = -3;
    }
  }
}

int mvl_form_check_dialog(int dialog, kds_name set, int* status) {
  int ignored = 0;
  if (!status) status = &ignored;
  *status = -3;
  MvlFormField* fields = nullptr;
  // The guard holds a reference to the pointer, not its value, so it frees the list as it stands
  // on leaving, including fields linked in later.
  struct Freed {
    MvlFormField*& f;
    ~Freed() { mvl_form_free_fields(f); }
  } freed{fields};
  CheckRun run;
  if (!set || !collect(dialog, set, &fields, run)) return 0;
  if (!fields) {
    mvl_hl_msg("mvlform", 48, nullptr);
    *status = 0;
    return 1;
  }
  std::vector<MvlFormFinding> findings;
  run.findings = &findings;
  run.fields = fields;
  // Each pass checks everything again, as a correction or a new field can settle some findings and
  // raise others. Cases 2, 3 and 4 come back here through break unless they fail or are cancelled;
  // the others return.
  for (;;) {
    int duplicates = 0, misfits = 0;
    const int checked = mvl_form_check(countFormulas(fields), fields, run.mode, findings, &duplicates, &misfits);
    if (checked == 0) return 0;
    const int shown = showCheck(dialog, run, checked, duplicates, misfits);
    switch (shown) {
      case 0:
        if (!findings.empty()) showFindings(fields, findings);
        *status = 0;
        return 1;
      case 1: {
        kds_name marker = {0, 0};
        if (!mvl_form_make_marker(run.heading, run.mode, marker)) return 0;
        kvedSSAdd(marker, set, set);
        *status = 1;
        return 1;
      }
      case 2: {
        const MvlFormFinding& finding = findings[run.selected];
        MvlFormField* owner = fieldNamed(fields, finding.owner);
        const int edited = owner ? mvl_form_edit_field(owner->entity, owner, 0, finding.text.c_str()) : 1;
        if (edited == -3) return 0;
        if (edited == -2) {
          *status = -2;
          return 1;
        }
        break;
      }
      case 3: {
        const MvlFormFinding finding = findings[run.selected];
        MvlFormField* added = nullptr;
        if (!mvl_form_new_field(&added, 1)) return 0;
        std::snprintf(added->name, sizeof added->name, "%s", finding.missing.c_str());
        std::snprintf(added->description, sizeof added->description, "%s", added->name);
        added->dialog = dialog;
        // The missing name is preset as both name and description. On success the list takes the
        // new record over and its entity joins the set, so list and selection stay in step;
        // otherwise the record is freed here.
        const int defined = mvl_form_define_field(finding.text.c_str(), MVL_FORM_NEW_NAMED, 1, added);
        if (defined == 1) {
          MvlFormField** tail = &fields;
          while (*tail) tail = &(*tail)->next;
          *tail = added;
          kvedSSAdd(added->entity, set, set);
        } else {
          mvl_form_free_fields(added);
        }
        if (defined == -3) return 0;
        if (defined == -2 || defined == -1) {
          *status = defined;
          return 1;
        }
        break;
      }
      case 4: {
        showFindings(fields, findings);
        int picking = 4;
        mvl_form_pick_edit(&picking, fields);
        if (picking == -3) return 0;
        if (picking == -2) {
          *status = -2;
          return 1;
        }
        break;
      }
      case -2:
        *status = -2;
        return 1;
      default:
        return 0;
    }
  }
}

int mvl_form_new_definitions(int dialog, int* status) {
  int ignored = 0;
  if (!status) status = &ignored;
  *status = -3;
  const std::string prompt = mvl_form_text(83);
  const std::string keywords = mvl_form_text(90);
  const std::string kwNew = mvl_form_text(86), kwEdit = mvl_form_text(87), kwResults = mvl_form_text(88),
                    kwEnd = mvl_form_text(89);
  MvlFormField* field = nullptr;
  if (!mvl_form_new_field(&field, 1)) return 0;
  struct Freed {
    MvlFormField*& f;
    ~Freed() { mvl_form_free_fields(f); }
  } freed{field};
  field->dialog = dialog;
  // Both sides of a keyword comparison go through this, so "_End", "End" and "END" all become END.
  const auto bare = [](const std::string& text) {
    return kvUtf8ToUpper(text.c_str() + (!text.empty() && text[0] == '_' ? 1 : 0));
  };
  std::string fallback;
  int st = 1;
  while (st > 0) {
    if (mvl_initget(0, keywords.c_str()) != 1) return 0;
    char answer[kMvlKeywordBufferSize] = {};
    const int16_t input = mvl_getstring(answer, prompt.c_str(), nullptr, fallback.c_str(), 0, 0, 0);
    if (input == -5002) {
      st = -2;
      break;
    }
    if (input != 5005 && input != -5005 && input != 5100 && input != 1) return 0;
    // A keyword comes as its pair, "local _global"; a typed text as it is.
    const std::string text = answer;
    // An answer "End _End" splits into the local End and the global _End, and either may match; an
    // answer without a blank serves as both.
    const size_t blank = text.find(' ');
    const std::string local = bare(text.substr(0, blank));
    const std::string global = blank == std::string::npos ? local : bare(text.substr(blank + 1));
    const auto is = [&](const std::string& kw) { return !kw.empty() && (local == bare(kw) || global == bare(kw)); };
    if (is(kwNew)) {
      st = mvl_form_define_field(nullptr, MVL_FORM_NEW, 1, field);
      if (st == 0) st = 1;
    } else if (is(kwEdit)) {
      kds_name picked = {0, 0};
      const int pick = pickField(picked);
      if (pick == -5002) st = -2;
      else if (pick == 1) st = mvl_form_edit_field(picked, field, 1, nullptr);
      else if (pick != 5000) st = -3;
    } else if (is(kwResults)) {
      std::snprintf(field->name, sizeof field->name, "RESULT0");
      std::snprintf(field->description, sizeof field->description, "RESULT0");
      // Result lines are text only: they carry no field data.
      st = mvl_form_define_field(nullptr, MVL_FORM_NEW, 0, field);
      if (st == 1) {
        // From the second result line on, each is placed below the one before; a result of 5000
        // for one line does not stop the rest.
        field->align = '1';
        for (int n = 1; n <= 9 && st == 1; ++n) {
          // "RESULT1" to "RESULT9": one digit, so the name always fits.
          const char name[] = {'R', 'E', 'S', 'U', 'L', 'T', static_cast<char>('0' + n), '\0'};
          std::snprintf(field->name, sizeof field->name, "%s", name);
          std::snprintf(field->description, sizeof field->description, "%s", name);
          const int placed = mvl_form_create_attdef(field);
          st = placed == 1 || placed == 5000 ? 1 : (placed == -5002 ? -2 : -3);
        }
      } else if (st == 0) {
        st = 1;
      }
      // End is the default from here on, given as the keyword input takes a default: as its
      // entry of the list ("End _End"); the word alone it refuses, and the loop failed.
      std::vector<KwEntry> entries;
      mvl_kw_parse(keywords.c_str(), entries);
      for (const KwEntry& e : entries)
        if (fallback.empty() && bare(e.text.substr(0, e.text.find(' '))) == bare(kwEnd)) fallback = e.text;
    } else if (is(kwEnd)) {
      st = 0;
      break;
    } else {
      return 0;
    }
    // Cleared for the next field; the format stays, and a placement below the previous field
    // becomes possible once one exists.
    field->name[0] = field->unit[0] = field->formula[0] = field->description[0] = 0;
    std::strcpy(field->value, "0");
    for (char*& t : field->texts) t = static_cast<char*>(mvl_free(t));
    if (field->align == 'x') {
      // A second field made with the check shows whether the drawing holds an attribute definition
      // by now; it is freed again, and of the working record only align changes.
      MvlFormField* probe = nullptr;
      if (mvl_form_new_field(&probe, 1) && probe->align != 'x') field->align = '1';
      mvl_form_free_fields(probe);
    }
  }
  *status = st;
  // Ending and cancelling both count as a step that ran; *status tells them apart.
  return st == -3 ? 0 : 1;
}
