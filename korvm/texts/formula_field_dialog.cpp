// The field dialog of formula blocks: "mvlform2" edits a whole field (name, unit, value,
// formula, description, number format, ten text templates in a window of three, and the text
// properties of its attribute definition), "mvlform3" only the text properties of a result
// line. Every entry is checked as it is made. A new field is placed afterwards with the host's
// ATTDEF command.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/utf8_case.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ui/kds_dialogs.h"
#include "korvm/base/checked_format.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/rb_list.h"
#include "korvm/input/dialogs.h"
#include "korvm/input/prompts.h"
#include "korvm/texts/formula_dialogs.h"
#include "korvm/texts/formula_eval.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"

namespace {

constexpr int kTopPosition = 7;  // the slider position that shows templates 1 to 3
constexpr size_t kStyleNameSize = 30;
// An odd number of quotes in a template. Message 21 of the catalogue is the evaluator's power
// error, so the template's refusal has a number of its own.
constexpr int kOddQuotesMessage = 132;

// Cuts the text to N-1 bytes and terminates it. N is deduced from the array, so passing a plain
// char pointer does not compile.
template <size_t N>
void put(char (&out)[N], const std::string& text) {
  std::snprintf(out, N, "%s", text.c_str());
}

// Falls back to printf's %g when the host's conversion refuses the number, so that a tile or
// command word still gets a text.
std::string realText(double value, int precision) {
  char text[64] = {};
  if (kvdbRToS(value, 2, precision, text) != RTNORM) std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Text properties the next new field starts from, and the previous field's.
struct TextProperties {
  // Position in the list of styles, kept as text because that is the form in which the list tile
  // takes and reports it.
  std::string styleIndex = "0";
  std::string style;
  uint32_t justification = 0;
  double rotation = 0;
  double height = 0;
};
// Survives from one dialog to the next. A height of 0 means that no new field has set it yet;
// openDialog then starts from the height of the field it is given.
TextProperties g_defaults;
// Filled by openDialog from the field it is given, and shown by onAlign when the field is to go
// below the previous one.
TextProperties g_previous;

// State of one open dialog. It lives on the stack of mvl_form_dialog and is attached to the dialog
// as its data, so callbacks may use it only until that function returns.
struct FieldRun {
  MvlFormField* field = nullptr;
  int mode = MVL_FORM_NEW;
  bool full = true;
  kds_hdlg dialog = nullptr;
  std::vector<std::string> styles;
  int slider = kTopPosition;
  // Box (1 to 3) whose text was refused as it lost the focus, or -1. While it is set, acceptFull
  // does not let the dialog close.
  int failedBox = -1;
};

FieldRun& runOf(kds_callback_packet* p) { return *static_cast<FieldRun*>(mvl_dclgetdata(p->dialog)); }

void showError(kds_hdlg d, const std::string& text) { kds_set_tile(d, "error", text.c_str()); }

// The slider counts downwards: position 7 puts template 1 in the first box, position 0 puts
// template 8 there, so that the third box ends at template 10.
int firstTemplate(const FieldRun& r) { return 8 - r.slider; }  // 1-based number of "edit1"

// Redraws the window from the field, not from the boxes. A text typed but not stored is
// overwritten here, so it has to be stored before this call.
void showTemplates(FieldRun& r) {
  for (int box = 1; box <= 3; ++box) {
    const int number = firstTemplate(r) + box - 1;
    const char* t = r.field->texts[number - 1];
    kds_set_tile(r.dialog, ("edit" + std::to_string(box)).c_str(), t ? t : "");
    kds_set_tile(r.dialog, ("zeil" + std::to_string(box)).c_str(), std::to_string(number).c_str());
  }
  kds_set_tile(r.dialog, "schieber", std::to_string(r.slider).c_str());
}

// Stores the text of a box as its template; false (message shown) when it is refused.
bool storeTemplate(FieldRun& r, int box, const char* text) {
  // Checked before the slot is touched, so a refused text leaves the former template in the field.
  if (!mvl_form_template_fits(text)) {
    showError(r.dialog, mvl_form_text(kOddQuotesMessage));
    return false;
  }
  // Boxes and template numbers count from 1, the array from 0. With the slider at 5 the window
  // starts at template 3, so box 2 holds template 4, which is index 3.
  char*& slot = r.field->texts[firstTemplate(r) + box - 2];
  slot = static_cast<char*>(mvl_free(slot));
  // An empty text allocates nothing, because a null slot is read as an empty template.
  if (text && *text) {
    std::string cut = text;
    if (cut.size() > MVL_FORM_TEXT_SIZE - 1) cut.resize(MVL_FORM_TEXT_SIZE - 1);
    slot = mvl_strdup(cut.c_str());
    if (!slot) {
      showError(r.dialog, "Out of memory!");
      return false;
    }
  }
  return true;
}

const char* const kPropertyTiles[] = {"cjustif", "tstyle", "height", "rot"};

// Changes the tiles only; the field keeps its own properties.
void showProperties(FieldRun& r, const TextProperties& p) {
  kds_set_tile(r.dialog, "cjustif", std::to_string(p.justification).c_str());
  kds_set_tile(r.dialog, "tstyle", p.styleIndex.c_str());
  kds_set_tile(r.dialog, "height", realText(p.height, -1).c_str());
  kds_set_tile(r.dialog, "rot", realText(p.rotation, -1).c_str());
}

void focusNameOrAccept(FieldRun& r) { kds_mode_tile(r.dialog, r.field->name[0] ? "accept" : "zeichen", KDS_MODE_SETFOCUS); }

void onTile(kds_callback_packet* p);

void onAlign(FieldRun& r, const char* value) {
  r.field->align = value && value[0] == '1' ? '1' : '0';
  const bool below = r.field->align == '1';
  // A definition placed below the previous one is created without justification, style, height or
  // rotation of its own, so these tiles take no entry in that case.
  for (const char* k : kPropertyTiles) kds_mode_tile(r.dialog, k, below ? KDS_MODE_DISABLE : KDS_MODE_ENABLE);
  if (below) {
    showProperties(r, g_previous);
    focusNameOrAccept(r);
  } else {
    kds_mode_tile(r.dialog, "tstyle", KDS_MODE_SETFOCUS);
  }
}

void onTemplateBox(FieldRun& r, int box, kds_callback_packet* p) {
  if (!storeTemplate(r, box, p->value)) {
    // The focus may have left for the accept button, so the box is remembered and acceptFull can
    // refuse to close.
    if (p->reason == KDS_CBR_LOST_FOCUS) r.failedBox = box;
    kds_mode_tile(r.dialog, p->tile, KDS_MODE_SETFOCUS);
    return;
  }
  if (r.failedBox == box) r.failedBox = -1;
  // Leaving a box stores its text without steering the focus; only Enter leads on to the next box.
  if (p->reason != KDS_CBR_SELECT) return;
  if (box < 3) {
    kds_mode_tile(r.dialog, ("edit" + std::to_string(box + 1)).c_str(), KDS_MODE_SETFOCUS);
    return;
  }
  // Enter in the last box scrolls one template down, wrapping to the top.
  if (r.slider > 0) {
    // From position 7 to 6 the window goes from templates 1 to 3 to templates 2 to 4, and the
    // third box holds the next one to type.
    --r.slider;
    showTemplates(r);
    kds_mode_tile(r.dialog, "edit3", KDS_MODE_SETFOCUS);
  } else {
    r.slider = kTopPosition;
    showTemplates(r);
    kds_mode_tile(r.dialog, "edit1", KDS_MODE_SETFOCUS);
  }
}

void onSlider(FieldRun& r, kds_callback_packet* p) {
  // Intermediate positions of a drag are ignored; the window moves when the slider comes to rest.
  if (p->reason == KDS_CBR_DRAG) return;
  // A text typed into a box is kept before the window moves.
  for (int box = 1; box <= 3; ++box) {
    char typed[MVL_FORM_TEXT_SIZE] = {};
    kds_get_tile(r.dialog, ("edit" + std::to_string(box)).c_str(), typed, sizeof typed);
    const char* now = r.field->texts[firstTemplate(r) + box - 2];
    // An unchanged box needs no storing. A null slot compares as an empty text.
    if (std::strcmp(typed, now ? now : "") == 0) continue;
    if (!storeTemplate(r, box, typed)) {
      // The slider tile has already moved on screen. It is set back to the window that is still
      // shown, so that the refused text stays visible with its message.
      kds_set_tile(r.dialog, "schieber", std::to_string(r.slider).c_str());
      return;
    }
    break;
  }
  int position = std::atoi(p->value ? p->value : "");
  // Limiting the position to 0 to 7 keeps the first template between 1 and 8, and with it all
  // three boxes within the ten slots.
  if (position < 0) position = 0;
  if (position > kTopPosition) position = kTopPosition;
  // A smaller position means later templates. Moving that way puts the focus on the last box, the
  // other way on the first, so that typing goes on in the direction of the move.
  const bool down = position < r.slider;
  r.slider = position;
  showTemplates(r);
  kds_mode_tile(r.dialog, down ? "edit3" : "edit1", KDS_MODE_SETFOCUS);
}

// Reads and checks name, formula and value in this order; the first refusal takes the focus.
bool acceptFull(FieldRun& r) {
  // Reading the boxes again is not needed: storeTemplate has run for each reported entry, and a
  // refusal on leaving a box is recorded here.
  if (r.failedBox > 0) {
    kds_mode_tile(r.dialog, ("edit" + std::to_string(r.failedBox)).c_str(), KDS_MODE_SETFOCUS);
    return false;
  }
  struct Check {
    const char* key;
    bool (*take)(MvlFormField*, const char*, std::string&);
  } const kChecks[] = {{"zeichen", mvl_form_take_name}, {"formel", mvl_form_take_formula}, {"vorgabe", mvl_form_take_value}};
  // The name has to be taken before the formula, because mvl_form_take_formula compares the names
  // in the formula with field->name and may derive the description from it.
  for (const Check& c : kChecks) {
    // The name was given by the caller and its tile is disabled, so it is not read back.
    if (c.take == mvl_form_take_name && r.mode == MVL_FORM_NEW_NAMED) continue;
    // One byte more than a formula may occupy, so there is room for a formula that is just too
    // long to arrive uncut and be refused by its length.
    char typed[MVL_FORM_FORMULA_SIZE + 1] = {};
    kds_get_tile(r.dialog, c.key, typed, sizeof typed);
    std::string error;
    if (!c.take(r.field, typed, error)) {
      showError(r.dialog, error);
      kds_mode_tile(r.dialog, c.key, KDS_MODE_SETFOCUS);
      return false;
    }
  }
  // mvl_form_take_name accepts an empty text, since its checks find nothing to refuse, so a
  // missing name is caught here.
  if (!r.field->name[0]) {
    showError(r.dialog, mvl_form_text(22));
    kds_mode_tile(r.dialog, "zeichen", KDS_MODE_SETFOCUS);
    return false;
  }
  return true;
}

// The one callback of both dialogs, branching on the key of the tile. Name, value and formula are
// checked on Enter only; acceptFull reads them again, so leaving such a tile without Enter loses
// nothing.
void onTile(kds_callback_packet* p) {
  FieldRun& r = runOf(p);
  MvlFormField* f = r.field;
  const std::string tile = p->tile ? p->tile : "";
  const char* value = p->value ? p->value : "";
  const bool enter = p->reason == KDS_CBR_SELECT;
  // Cleared before the branches run, so that the message of an earlier entry does not outlast the
  // next action.
  showError(r.dialog, "");
  std::string error;
  if (tile == "align_prev") {
    onAlign(r, value);
  } else if (tile == "cjustif") {
    const long j = std::strtol(value, nullptr, 10);
    // The position in the list is itself the justification code, 0 to 14; anything outside falls
    // back to 0.
    f->justification = j >= 0 && j <= 14 ? static_cast<uint32_t>(j) : 0;
    kds_mode_tile(r.dialog, "height", KDS_MODE_SETFOCUS);
  } else if (tile == "tstyle") {
    put(f->style_index, value);
    kds_mode_tile(r.dialog, "cjustif", KDS_MODE_SETFOCUS);
  } else if (tile == "height") {
    // A text that does not start with a number gives 0 here.
    f->height = std::strtod(value, nullptr);
    if (enter) kds_mode_tile(r.dialog, "rot", KDS_MODE_SETFOCUS);
  } else if (tile == "rot") {
    f->rotation = std::strtod(value, nullptr);
    if (enter) focusNameOrAccept(r);
  } else if (tile == "zeichen") {
    if (!enter) return;
    const bool ok = mvl_form_take_name(f, value, error);
    // Taking the name can also change the description, so its tile is refreshed.
    if (ok) kds_set_tile(r.dialog, "beschreibung", f->description);
    else showError(r.dialog, error);
    kds_mode_tile(r.dialog, ok ? "formel" : "zeichen", KDS_MODE_SETFOCUS);
  } else if (tile == "einheit") {
    put(f->unit, value);
    if (enter) kds_mode_tile(r.dialog, "vorgabe", KDS_MODE_SETFOCUS);
  } else if (tile == "vorgabe") {
    if (!enter) return;
    const bool ok = mvl_form_take_value(f, value, error);
    if (!ok) showError(r.dialog, error);
    kds_mode_tile(r.dialog, ok ? "beschreibung" : "vorgabe", KDS_MODE_SETFOCUS);
  } else if (tile == "formel") {
    if (!enter) return;
    const bool ok = mvl_form_take_formula(f, value, error);
    if (ok) kds_set_tile(r.dialog, "beschreibung", f->description);
    else showError(r.dialog, error);
    kds_mode_tile(r.dialog, ok ? "einheit" : "formel", KDS_MODE_SETFOCUS);
  } else if (tile == "beschreibung") {
    put(f->description, value);
    if (enter) kds_mode_tile(r.dialog, "edit1", KDS_MODE_SETFOCUS);
  } else if (tile == "exponent") {
    f->exponent = static_cast<int16_t>(std::atoi(value) != 0);
  } else if (tile == "nach" || tile == "stellen") {
    int n = std::atoi(value);
    n = n < 0 ? 0 : (n > 9 ? 9 : n);
    (tile == "nach" ? f->trailing : f->decimals) = static_cast<int16_t>(n);
  } else if (tile == "edit1" || tile == "edit2" || tile == "edit3") {
    // The fifth character of the key is the box number: "edit2" gives 2.
    onTemplateBox(r, tile[4] - '0', p);
  } else if (tile == "schieber") {
    onSlider(r, p);
  } else if (tile == "accept") {
    // The small dialog has no name, formula or value to check. The full one closes with status 1,
    // which mvl_form_dialog expects for an accepted entry, and otherwise stays open on the refused
    // tile.
    if (!r.full) mvldial_ok(p);
    else if (acceptFull(r)) mvl_dcldone(p->dialog, 1);
  } else if (tile == "cancel") {
    mvldial_cancel(p);
  } else if (tile == "abort") {
    mvl_dclterm(1);
  }
}

// The names of the drawing's text styles in table order (not empty, cut to 30 characters).
std::vector<std::string> textStyles() {
  std::vector<std::string> names;
  // The chain owns the current record and releases it on each reset. The argument 1 starts the
  // table from its beginning, 0 goes on from there.
  for (KvRbChain rec(kvdbTblNext("STYLE", 1)); rec; rec.reset(kvdbTblNext("STYLE", 0))) {
    const resbuf* name = mvl_entassoc(2, rec.get());
    std::string text = name && name->resval.str ? name->resval.str : "";
    // Skipped styles get no position, so a style index counts the entries of this vector and not
    // those of the drawing's table.
    if (text.empty()) continue;
    if (text.size() > kStyleNameSize) text.resize(kStyleNameSize);
    names.push_back(text);
  }
  return names;
}

// Fills a list tile with the items.
void fillList(kds_hdlg d, const char* key, const std::vector<std::string>& items) {
  // Without a started list nothing may be added, so the tile then stays as it is.
  if (kds_start_list(d, key, KDS_LIST_NEW, 0) != RTNORM) return;
  for (const std::string& item : items) kds_add_list(item.c_str());
  kds_end_list();
}

// The lists: the justifications (messages 50 to 64), the drawing's text styles, and in the full
// dialog the number formats of 0 to 6 decimals.
void fillLists(FieldRun& r) {
  std::vector<std::string> justifications;
  // Fifteen texts in the order of the codes: message 50 is code 0, message 64 is code 14.
  for (int message = 50; message <= 64; ++message) justifications.push_back(mvl_form_text(message));
  fillList(r.dialog, "cjustif", justifications);
  fillList(r.dialog, "tstyle", r.styles);
  if (!r.full) return;
  std::vector<std::string> formats = {"0"};
  // Gives "0", "0.0", "0.00" and so on up to six zeros after the point, so that the position in
  // the list equals the number of decimals.
  for (std::string zeros = "0"; formats.size() < 7; zeros += "0") formats.push_back("0." + zeros);
  fillList(r.dialog, "stellen", formats);
}

// Prepares tiles and field before the dialog runs. The lists come first, because the list tiles
// are then set by position.
void openDialog(FieldRun& r, const char* error) {
  MvlFormField* f = r.field;
  fillLists(r);
  if (r.mode == MVL_FORM_EDIT) {
    size_t index = 0;
    while (index < r.styles.size() && r.styles[index] != f->style) ++index;
    // A style that the drawing does not have leaves the index one past the end, which
    // mvl_form_dialog turns into the first style on acceptance.
    put(f->style_index, std::to_string(index));
  } else {
    // A new field takes over the properties of the last accepted one, except for the first, which
    // supplies the starting height itself.
    if (g_defaults.height <= 0) g_defaults.height = f->height;
    f->justification = g_defaults.justification;
    f->rotation = g_defaults.rotation;
    f->height = g_defaults.height;
    put(f->style_index, g_defaults.styleIndex);
  }
  kds_hdlg d = r.dialog;
  kds_set_tile(d, "rot", realText(f->rotation, -1).c_str());
  kds_set_tile(d, "height", realText(f->height, -1).c_str());
  kds_set_tile(d, "cjustif", std::to_string(f->justification).c_str());
  kds_set_tile(d, "tstyle", f->style_index);
  if (r.full) {
    kds_set_tile(d, "zeichen", f->name);
    kds_set_tile(d, "einheit", f->unit);
    kds_set_tile(d, "vorgabe", f->value);
    kds_set_tile(d, "formel", f->formula);
    kds_set_tile(d, "stellen", std::to_string(f->decimals).c_str());
    kds_set_tile(d, "nach", std::to_string(f->trailing).c_str());
    kds_set_tile(d, "exponent", f->exponent ? "1" : "0");
    kds_set_tile(d, "beschreibung", f->description);
    showTemplates(r);
  }
  if (!r.full) {
    kds_mode_tile(d, "accept", KDS_MODE_SETFOCUS);
  } else if (r.mode == MVL_FORM_NEW_NAMED) {
    kds_mode_tile(d, "zeichen", KDS_MODE_DISABLE);
    kds_mode_tile(d, "accept", KDS_MODE_SETFOCUS);
  } else {
    kds_mode_tile(d, "zeichen", KDS_MODE_SETFOCUS);
  }
  // Editing does not place the definition anew, so the text properties and the choice of position
  // are shown but locked.
  if (r.mode == MVL_FORM_EDIT) {
    for (const char* k : kPropertyTiles) kds_mode_tile(d, k, KDS_MODE_DISABLE);
    kds_mode_tile(d, "align_prev", KDS_MODE_DISABLE);
  } else if (f->align == 'x') {
    // With 'x' the choice of going below the previous definition is not offered at all.
    kds_mode_tile(d, "align_prev", KDS_MODE_DISABLE);
  } else {
    kds_set_tile(d, "align_prev", f->align == '1' ? "1" : "0");
    if (f->align == '1')
      for (const char* k : kPropertyTiles) kds_mode_tile(d, k, KDS_MODE_DISABLE);
    // Kept apart from the field, so that onAlign can show these values again after the user has
    // changed the field's own.
    g_previous.styleIndex = f->style_index;
    g_previous.justification = f->justification;
    g_previous.rotation = f->rotation;
    g_previous.height = f->height;
  }
  if (error && *error) showError(d, error);
}

std::string pointText(const double p[3]) {
  char text[128];
  // Seventeen significant digits bring a double back unchanged when the host reads the word. Three
  // numbers of at most 24 characters and two commas fit the buffer.
  std::snprintf(text, sizeof text, "%.17g,%.17g,%.17g", p[0], p[1], p[2]);
  return text;
}

// Asks a point; 1, or the input's 5000 / -5002 / 0.
int askPoint(int message, double out[3]) {
  const std::string prompt = mvl_form_text(message);
  MvlGetPointDesc desc;
  // The description only points to the prompt, so the string has to live until the input has
  // returned.
  desc.prompt = prompt.c_str();
  const int st = mvl_getpoint(&desc);
  // Both 1 and 5009 deliver a point. On any other result the output is left untouched.
  if (st != 5009 && st != 1) return st == 5000 || st == -5002 ? st : 0;
  for (int i = 0; i < 3; ++i) out[i] = desc.resultPoint[i];
  return 1;
}

int runCommand(const std::vector<std::string>& words) {
  resbuf* head = nullptr;
  // Points to the link that the next node goes into, so that the words keep their order without a
  // search for the end.
  resbuf** tail = &head;
  for (const std::string& w : words) {
    *tail = kvutBuildList(RTSTR, w.c_str(), RTNONE);
    if (!*tail) break;
    tail = &(*tail)->next;
  }
  // Takes ownership of the list, so it is released after the command on each way out.
  KvRbChain args(head);
  if (!head) return RTERROR;
  return kvedCmd(args.get());
}

bool drawingHasAttdef() {
  KvRbChain filter(kvutBuildList(RTDXF0, "ATTDEF", RTNONE));
  kds_name ss = {0, 0};
  if (kvedSSGet("_X", nullptr, nullptr, filter.get(), ss) != RTNORM) return false;
  // Only the existence matters, so the selection set is released at once.
  kvedSSFree(ss);
  return true;
}

}  // namespace

bool mvl_form_template_fits(const char* text) {
  int quotes = 0;
  // Each quote adds 1. A "B" has two and fits, 5" has one and does not; a null text counts as
  // empty and fits.
  for (const char* p = text ? text : ""; *p; ++p) quotes += *p == '"';
  return quotes % 2 == 0;
}

bool mvl_form_take_name(MvlFormField* field, const char* typed, std::string& error) {
  const std::string name = mvl_form_trimmed(typed);
  // The limit includes the terminator, so a name as long as the limit is already refused.
  if (name.size() >= MVL_FORM_NAME_SIZE) {
    error = mvl_format_checked(mvl_form_text(38).c_str(), {name});
    return false;
  }
  for (char c : name) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum) {
      const char bad[2] = {c, 0};
      error = mvl_format_checked(mvl_form_text(37).c_str(), {bad});
      return false;
    }
  }
  // Copied before the name is overwritten, because the next test needs the former one.
  const std::string old = field->name;
  put(field->name, kvUtf8ToUpper(name));
  // The description follows the name while it is empty or still equal to the former name. A
  // description the user has written stays.
  if (!field->description[0] || old == field->description) put(field->description, field->name);
  return true;
}

bool mvl_form_take_value(MvlFormField* field, const char* typed, std::string& error) {
  std::string value = mvl_form_trimmed(typed);
  // Only a plain number is taken here; the form "!variable" is known to mvl_form_check_value, not
  // to this function.
  if (value.empty()) value = "0";
  if (!mvl_form_value_fits(value, field->name, error)) return false;
  put(field->value, value);
  return true;
}

bool mvl_form_take_formula(MvlFormField* field, const char* typed, std::string& error) {
  const std::string formula = mvl_form_trimmed(typed);
  if (formula.size() >= MVL_FORM_FORMULA_SIZE) {
    error = mvl_form_text(133);
    return false;
  }
  // An empty formula is allowed and makes the field one whose value is entered.
  if (!formula.empty()) {
    MvlFoVarNode* names = nullptr;
    const int collected = mvl_fogvn(kvUtf8ToUpper(formula).c_str(), &names);
    // On 0 the list may still hold the nodes collected so far, so it is released below in either
    // case.
    bool ok = collected == 1;
    if (!ok) error = "Out of memory!";
    for (const MvlFoVarNode* n = names; n && ok; n = n->next) {
      // The collector marks a name longer than seven characters with 0.0; no field can be called
      // that.
      if (n->value == 0.0) {
        error = mvl_format_checked(mvl_form_text(131).c_str(), {n->name});
        ok = false;
      } else if (std::strcmp(n->name, field->name) == 0) {
        // A formula must not use the name of its own field: A+1 is refused in the field A.
        error = mvl_format_checked(mvl_form_text(25).c_str(), {n->name});
        ok = false;
      }
    }
    while (names) {
      MvlFoVarNode* next = names->next;
      mvl_free(names);
      names = next;
    }
    if (!ok) return false;
    const char* message = nullptr;
    // Check mode looks up no names, so a formula may use fields that do not exist yet.
    if (!mvl_foeval(formula.c_str(), nullptr, &message, nullptr, MVL_FO_CHECK)) {
      // Copied at once, because the evaluator's buffer is overwritten by its next error.
      error = message ? message : "";
      return false;
    }
  }
  const std::string old = field->formula;
  const std::string description = field->description;
  put(field->formula, formula);
  // An automatic description follows the formula: field A described as "A" with the formula B*2
  // becomes "B*2", and "A" again once the formula is cleared. Any other text is the user's and
  // stays.
  if (description.empty() || (description == field->name && !formula.empty()) || description == old)
    put(field->description, formula.empty() ? std::string(field->name) : formula);
  return true;
}

// Returns 1 when accepted, 0 or -2 as the dialog reports them, and -3 on failure. The callbacks
// write into the field while the dialog is open, so it may be changed even when the result is not
// 1.
int mvl_form_dialog(int mode, int full, MvlFormField* field, const char* error) {
  if (!field) return -3;
  FieldRun run;
  run.field = field;
  run.mode = mode;
  run.full = full != 0;
  run.styles = textStyles();
  // The style chosen at the end falls back to the first entry, so the list must not be empty.
  if (run.styles.empty()) return -3;
  if (mvl_dclnew(run.full ? "mvlform2" : "mvlform3", field->dialog, onTile, &run.dialog) != RTNORM) return -3;
  // Has to come before openDialog and the start, because a callback finds its state through this
  // pointer.
  mvl_dclsetdata(run.dialog, &run);
  openDialog(run, error);
  int status = 0;
  if (mvl_dclstart(run.dialog, &status) != RTNORM) return -3;
  if (status != 1) return status == 0 || status == -2 ? status : -3;
  const long index = std::strtol(field->style_index, nullptr, 10);
  // The dialog works with positions; the name is what the ATTDEF command and later edits need.
  put(field->style, index >= 0 && static_cast<size_t>(index) < run.styles.size() ? run.styles[index] : run.styles[0]);
  // Only an accepted new field in the full dialog sets the starting values for the next one; edits
  // and result lines leave them alone.
  if (run.full && mode != MVL_FORM_EDIT) {
    g_defaults.styleIndex = field->style_index;
    g_defaults.justification = field->justification;
    g_defaults.rotation = field->rotation;
    g_defaults.height = field->height;
  }
  return 1;
}

// Returns 1 when placed, 5000 or -5002 when the user breaks off, and 0 on failure;
// mvl_form_define_field translates these.
int mvl_form_create_attdef(MvlFormField* field) {
  if (!field) return 0;
  const std::string height = realText(field->height, 8);
  const std::string rotation = realText(field->rotation, 8);
  // Below the previous attribute definition: the host places it one line under the last one.
  if (field->align == '1' && drawingHasAttdef()) {
    const int st = runCommand({"_.ATTDEF", "", field->name, field->description, field->value, ""});
    return st == RTNORM ? 1 : (st == RTCAN ? -5002 : 0);
  }
  const uint32_t j = field->justification <= 14 ? field->justification : 0;
  double first[3] = {0, 0, 0}, point[3] = {0, 0, 0};
  // Prompt of the last point: 6 for code 0, 8 for the second point of codes 1 and 2, and code plus
  // 6 for the rest, so code 3 asks with message 9 and code 14 with message 20.
  int message = j == 0 ? 6 : (j <= 2 ? 8 : static_cast<int>(j) + 6);
  if (j == 1 || j == 2) {
    const int st = askPoint(7, first);
    if (st != 1) return st;
  }
  const int st = askPoint(message, point);
  if (st != 1) return st;
  std::vector<std::string> words = {"_.ATTDEF", "", field->name, field->description, field->value, "_ST", field->style};
  if (j == 0) {
    words.insert(words.end(), {pointText(point), height, rotation});
  } else if (j == 1) {
    // Aligned text gets its height and rotation from the two points, so neither is passed; an
    // extra word would be read as the answer to another prompt.
    words.insert(words.end(), {"_j", "_a", pointText(first), pointText(point)});
  } else if (j == 2) {
    // Fitted text gets its rotation from the two points but still needs a height.
    words.insert(words.end(), {"_j", "_f", pointText(first), pointText(point), height});
  } else {
    words.insert(words.end(), {"_j", mvl_form_justify_option(j), pointText(point), height, rotation});
  }
  // The points are asked before this, so a cancelled prompt returns without anything to undo. From
  // here on mvl_unsave has to run whatever the command returns.
  if (mvl_save(1) != 1) return 0;
  mvl_se();
  const int placed = runCommand(words);
  mvl_unsave(1);
  return placed == RTNORM ? 1 : (placed == RTCAN ? -5002 : 0);
}

int mvl_form_define_field(const char* error, int mode, int full, MvlFormField* field) {
  const int st = mvl_form_dialog(mode, full, field, error);
  if (st == 0 || st == -2) return st;
  if (st != 1) return -3;
  const int placed = mvl_form_create_attdef(field);
  if (placed == 5000) return 0;
  if (placed == -5002) return -2;
  if (placed != 1) return -3;
  // The small dialog edits only text properties, so there is no field data to attach to the
  // definition.
  if (!full) return 1;
  kds_name last = {0, 0};
  // The definition just placed is the last entity of the drawing, and the field's data is written
  // to it. On failure the definition itself stays in the drawing.
  if (kvdbEntLast(last) != RTNORM || !mvl_form_write_field(field, last, field)) return -3;
  field->entity[0] = last[0];
  field->entity[1] = last[1];
  return 1;
}

int mvl_form_edit_field(const kds_name attdef, MvlFormField* field, int read, const char* error) {
  if (!attdef || !field) return -3;
  MvlFormField* before = nullptr;
  if (!mvl_form_new_field(&before, 0)) return -3;
  struct Freed {
    MvlFormField* f;
    // Releases the comparison field on every return below.
    ~Freed() { mvl_form_free_fields(f); }
  } freed{before};
  if (read) {
    if (mvl_form_read_field(attdef, field, before) != 1) return -3;
  } else {
    // The field is about to be changed by the dialog, so what it held before is kept for
    // mvl_form_write_field.
    std::memcpy(before->name, field->name, sizeof before->name);
    std::memcpy(before->value, field->value, sizeof before->value);
    std::memcpy(before->description, field->description, sizeof before->description);
  }
  const int st = mvl_form_dialog(MVL_FORM_EDIT, 1, field, error);
  // A cancelled dialog counts as success: the definition in the drawing is left as it was.
  if (st == 0) return 1;
  if (st != 1) return st;
  return mvl_form_write_field(field, attdef, before) ? 1 : -3;
}
