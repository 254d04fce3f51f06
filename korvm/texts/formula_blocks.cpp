// Formula blocks in the drawing: fields read from and written to attribute definitions, the
// field list of a block, value formatting, text templates, headings, and the evaluation of a
// reference.
#include "korvm/texts/formula_blocks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_real_text.h"
#include "korvane/db/utf8_case.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_script.h"
#include "korvane/rx/host_names.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/sysvar_holder.h"
#include "korvm/base/xdata.h"
#include "korvm/blocks/block_layers.h"
#include "korvm/texts/formula_dialogs.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"

namespace {

// The position in this table is the number kept in a field's justification, so its order must
// agree with the two index tables below; position 0 is the plain start point and has no option
// text.
constexpr const char* kJustifyOptions[] = {"",    "_a",  "_f",  "_c",  "_m",  "_r",  "_tl", "_tc",
                                           "_tr", "_ml", "_mc", "_mr", "_bl", "_bc", "_br"};
// Index by vertical alignment (0 baseline .. 3 top) and horizontal (0 left .. 5 fit); baseline
// knows all six, the others left, centre and right.
constexpr uint32_t kJustifyBaseline[] = {0, 3, 5, 1, 4, 2};
// Rows are group 74 and columns group 72: vertical 3 with horizontal 1 gives 7, which is "_tc" in
// the option table. The row for 0 only keeps the indices aligned, because mvl_form_justify_index
// answers vertical 0 from kJustifyBaseline.
constexpr uint32_t kJustifyByVertical[][3] = {{0, 0, 0}, {12, 13, 14}, {9, 10, 11}, {6, 7, 8}};

constexpr double kDefaultHeight = 2.5;
constexpr int16_t kMostDecimals = 9;
// The host formats with at most 8 places.
constexpr int kHostPrecision = 8;

// Copies text into out of size bytes, cut where a whole UTF-8 character still fits.
void cut(char* out, size_t size, const char* text) {
  // With size 4 and the bytes a, b, C3, A9, d the cut starts at byte 3, finds the continuation
  // byte A9 there and steps back to 2, so the result is "ab" and not half a character. A null text
  // gives an empty string, and a size of 0 leaves out untouched since there is no room for the
  // terminator.
  if (!size) return;
  size_t n = text ? std::strlen(text) : 0;
  if (n >= size) {
    n = size - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  if (n) std::memmove(out, text, n);
  out[n] = 0;
}
template <size_t N>
void cut(char (&out)[N], const char* text) {
  cut(out, N, text);
}

void removeLineBreaks(std::string& text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
}

const char* textOf(const resbuf* rb) { return rb && rb->resval.str ? rb->resval.str : ""; }

const resbuf* group(const resbuf* list, int code) { return mvl_entassoc(code, const_cast<resbuf*>(list)); }

bool isType(const resbuf* list, const char* type) { return std::strcmp(textOf(group(list, 0)), type) == 0; }

void copyName(kds_name to, const kds_name from) {
  to[0] = from[0];
  to[1] = from[1];
}

// The "MVLFORM" values of the entity (null when it has none), the version "13" preferred when
// it carries several. False when the data cannot be read.
bool readFormData(const kds_name entity, KvRbChain& values) {
  return mvl_xdata_read_version(entity, MVL_FORM_XDATA_NAME, MVL_FORM_XDATA_SUFFIX, values);
}

// An attribute definition that is a field: a tag of at most 7 characters and "MVLFORM" data.
bool isField(const resbuf* list, const kds_name entity) {
  if (!isType(list, "ATTDEF")) return false;
  // The length is counted in bytes, so a tag with multi-byte characters reaches the limit earlier.
  // The tags of the RESULT lines are short enough as well; those lines are kept out by carrying no
  // data.
  const size_t length = std::strlen(textOf(group(list, 2)));
  if (length == 0 || length >= MVL_FORM_NAME_SIZE) return false;
  KvRbChain values;
  return readFormData(entity, values) && values;
}

void clearTexts(MvlFormField* field) {
  for (char*& t : field->texts) t = static_cast<char*>(mvl_free(t));
}

int16_t clampDigits(int16_t v) { return v < 0 ? 0 : (v > kMostDecimals ? kMostDecimals : v); }

// The heading's catalogue or number given as a script variable.
bool variableText(const std::string& name, std::string& text) {
  resbuf* value = nullptr;
  if (kvedGetSym(name.c_str(), &value) != RTNORM) return false;
  KvRbChain held(value);
  if (!value || value->restype != RTSTR || !value->resval.str) return false;
  text = value->resval.str;
  return true;
}
int variableNumber(const std::string& name) {
  resbuf* value = nullptr;
  if (kvedGetSym(name.c_str(), &value) != RTNORM) return 1000;
  KvRbChain held(value);
  if (value && value->restype == RTSHORT) return value->resval.i16;
  // The range test keeps the conversion to int defined, and the fraction is dropped, so 2.9 gives
  // 2. Anything else, such as an unset variable, a text or a real out of range, ends at 1000.
  if (value && value->restype == RTREAL && value->resval.real > -1e9 && value->resval.real < 1e9)
    return static_cast<int>(value->resval.real);
  return 1000;
}

bool isBlank(char c) { return c == ' '; }
// A word of a heading: up to a blank, quote, backslash or closing bracket.
std::string wordAt(const char*& p) {
  const char* start = p;
  while (*p && !isBlank(*p) && *p != '"' && *p != '\\' && *p != ')') ++p;
  return std::string(start, p);
}

// A value read from the drawing into the field; a text longer than the field takes is refused
// with the message that names the field, never cut to another number.
bool takeValue(MvlFormField* field, const char* text) {
  // At most 34 bytes fit beside the terminator. Nothing is written on refusal, and field->name
  // must already be set because the message prints it.
  if (std::strlen(text) >= MVL_FORM_VALUE_SIZE) {
    mvl_printf("\n%s", mvl_form_value_too_long(field->name).c_str());
    return false;
  }
  std::strcpy(field->value, text);
  return true;
}

const MvlFormField* fieldNamed(const MvlFormField* fields, const std::string& name) {
  // The comparison is exact, so name must already be in upper case like the names in the fields;
  // of equal names the first in the list wins.
  for (const MvlFormField* f = fields; f; f = f->next)
    if (name == f->name) return f;
  return nullptr;
}

}  // namespace

const char* mvl_form_justify_option(uint32_t index) {
  return index < std::size(kJustifyOptions) ? kJustifyOptions[index] : "";
}

uint32_t mvl_form_justify_index(int16_t horizontal, int16_t vertical) {
  if (vertical == 0) return horizontal >= 0 && horizontal <= 5 ? kJustifyBaseline[horizontal] : 0;
  if (vertical >= 1 && vertical <= 3 && horizontal >= 0 && horizontal <= 2)
    return kJustifyByVertical[vertical][horizontal];
  return 0;
}

int mvl_form_new_field(MvlFormField** out, int check) {
  if (!out) return 0;
  // The zeroed memory is what makes the remaining members valid at once: empty strings, null
  // templates, no entity and no next field. When memory runs out *out is set to null as well.
  auto* field = static_cast<MvlFormField*>(mvl_calloc(1, sizeof(MvlFormField)));
  *out = field;
  if (!field) return 0;
  std::strcpy(field->value, "0");
  field->valid = 1;
  field->align = '0';
  static const int16_t kTextHeight[] = {40, 140, -1};
  MvlPmscdimRequest request{nullptr, kTextHeight, nullptr, 0.0};
  field->height = mvl_pmscdim(&request) == 1 && request.result > 0 ? request.result : kDefaultHeight;
  if (check) {
    KvRbChain filter(kvutBuildList(RTDXF0, "ATTDEF", RTNONE));
    kds_name ss = {0, 0};
    if (kvedSSGet("_X", nullptr, nullptr, filter.get(), ss) == RTNORM) {
      kvedSSFree(ss);
    } else {
      field->align = 'x';
    }
  }
  return 1;
}

void mvl_form_free_fields(MvlFormField* list) {
  while (list) {
    MvlFormField* next = list->next;
    clearTexts(list);
    mvl_free(list);
    list = next;
  }
}

int mvl_form_read_field(const kds_name attdef, MvlFormField* field, MvlFormField* other) {
  if (!attdef || !field) return 0;
  KvRbChain list(mvl_entget(attdef));
  KvRbChain values;
  if (!list || !readFormData(attdef, values)) return 0;
  const resbuf* l = list.get();
  cut(field->name, kvUtf8ToUpper(textOf(group(l, 2))).c_str());
  // The name is filled in above this line because the refusal message prints it. On a return of 0
  // or -2 the field is left partly filled; mvl_form_read_block and the check dialog's collect free
  // it then.
  if (!takeValue(field, textOf(group(l, 1)))) return 0;
  cut(field->description, textOf(group(l, 3)));
  cut(field->style, textOf(group(l, 7)));
  if (const resbuf* h = group(l, 40)) field->height = h->resval.real;
  if (const resbuf* r = group(l, 50)) field->rotation = r->resval.real;
  const resbuf* h72 = group(l, 72);
  const resbuf* v74 = group(l, 74);
  field->justification = mvl_form_justify_index(h72 ? h72->resval.i16 : 0, v74 ? v74->resval.i16 : 0);
  copyName(field->entity, attdef);

  // 1000 groups: unit, formula, then the templates; 1070 groups: decimals, exponent, trailing.
  field->unit[0] = field->formula[0] = 0;
  field->decimals = field->exponent = field->trailing = 0;
  // Frees the templates of an earlier read, so the same record can be filled again; only non-empty
  // templates are set below and the rest have to be null.
  clearTexts(field);
  int texts = 0;
  int numbers = 0;
  // Texts and numbers are counted apart, so only the order within each group code matters. With
  // unit, formula, three numbers and ten templates, the third 1000 group arrives with texts at 2
  // and lands in texts[0].
  for (const resbuf* rb = values.get(); rb; rb = rb->next) {
    if (rb->restype == 1000) {
      const char* t = textOf(rb);
      if (texts == 0) {
        cut(field->unit, t);
      } else if (texts == 1) {
        // A formula cut short would compute another value: a field whose formula does not fit
        // cannot be read.
        if (std::strlen(t) >= MVL_FORM_FORMULA_SIZE) return 0;
        cut(field->formula, t);
      } else if (texts - 2 < MVL_FORM_TEXTS && *t && !(field->texts[texts - 2] = mvl_strdup(t))) return -2;
      // Empty templates are counted too, so a template keeps its slot behind an unused one; 1000
      // groups after the tenth template are ignored.
      ++texts;
    } else if (rb->restype == 1070) {
      if (numbers == 0) field->decimals = clampDigits(rb->resval.i16);
      else if (numbers == 1) field->exponent = rb->resval.i16;
      else if (numbers == 2) field->trailing = clampDigits(rb->resval.i16);
      ++numbers;
    }
  }
  if (other) {
    copyName(other->entity, attdef);
    std::memcpy(other->value, field->value, sizeof other->value);
    std::memcpy(other->name, field->name, sizeof other->name);
    std::memcpy(other->description, field->description, sizeof other->description);
    std::memcpy(other->style, field->style, sizeof other->style);
  }
  return 1;
}

bool mvl_form_has_data(const kds_name entity) {
  KvRbChain values;
  return entity && readFormData(entity, values) && values;
}

bool mvl_form_read_marker(const kds_name entity, char* heading, int16_t* mode) {
  KvRbChain values;
  if (!entity || !readFormData(entity, values) || !values) return false;
  const resbuf* text = group(values.get(), 1000);
  if (text && heading) cut(heading, MVL_FORM_HEADING_SIZE, textOf(text));
  const resbuf* number = group(values.get(), 1070);
  // Only a stored 1 means mode 1. Where a group is missing, the caller's heading or mode stays as
  // it was, so callers set their defaults first.
  if (number && mode) *mode = number->resval.i16 == 1 ? 1 : 0;
  return true;
}

int mvl_form_data_list(const kds_name entity, resbuf* values, KvRbChain& list) {
  // values belongs to this function from here on and is freed when the entity cannot be read.
  // After that both lists are released into the request, and whatever list the wrap leaves in
  // r.list goes to the caller even when the result is not 1. The callers then write it with
  // mvl_entmod.
  KvRbChain held(values);
  MvlXdataRequest r{};
  copyName(r.entity, entity);
  std::strcpy(r.name, MVL_FORM_XDATA_NAME);
  std::strcpy(r.suffix, MVL_FORM_XDATA_SUFFIX);
  r.mode = MVL_XD_REPLACE;
  KvRbChain current(mvl_entget(entity));
  if (!current) return 0;
  r.list = current.release();
  r.values = held.release();
  const int written = mvl_vwxdata_wrap(&r, 1, 0);
  list.reset(r.list);
  return written;
}

int mvl_form_write_field(const MvlFormField* field, const kds_name attdef, const MvlFormField* old) {
  if (!field || !attdef) return 0;
  KvRbChain values(kvutBuildList(1000, field->unit, 1000, field->formula, 1070, static_cast<int>(field->decimals),
                                 1070, static_cast<int>(field->exponent), 1070, static_cast<int>(field->trailing),
                                 RTNONE));
  if (!values) return 0;
  KvRbAppender out(values);
  // Unused templates are written as "", because reading assigns templates by position: with only
  // texts[3] set, leaving out the first three would bring it back as texts[0].
  for (const char* t : field->texts)
    if (!out.append(kvutBuildList(1000, t ? t : "", RTNONE))) return 0;

  KvRbChain list;
  const int written = mvl_form_data_list(attdef, values.release(), list);
  if (written != 1) return 0;
  // The groups the field changed, all of them without an earlier state.
  const struct {
    int code;
    const char* now;
    const char* before;
  } kGroups[] = {{1, field->value, old ? old->value : nullptr},
                 {2, field->name, old ? old->name : nullptr},
                 {3, field->description, old ? old->description : nullptr}};
  // The texts are changed in the same list that carries the new data, and one mvl_entmod below
  // writes both, so a failed replacement returns before this list is written.
  for (const auto& g : kGroups) {
    if (g.before && std::strcmp(g.now, g.before) == 0) continue;
    resbuf* rb = mvl_entassoc(g.code, list.get());
    if (!rb) continue;
    int severity = 0, error = 0;
    if (!mvl_rbstr_replace(rb->resval.str, g.now, rb, &severity, &error)) return 0;
  }
  if (mvl_entmod(list.get()) != RTNORM) return 0;
  kvdbEntUpd(attdef);
  return written;
}

void mvl_form_expand_heading(char* heading, size_t size) {
  if (!heading || !size) return;
  std::string upper = kvUtf8ToUpper(heading);
  // The text must begin with "(MV", one free character and "MSG", 7 characters in all; the free
  // one completes the module name. (MVLMSG "MVLCALCU" 15) gives module MVL and, after the
  // replacement below, message 215 of MAVREN13. Other texts return here before heading is touched,
  // so their case is kept.
  if (upper.size() < 7 || upper.compare(0, 3, "(MV") != 0 || upper.compare(4, 3, "MSG") != 0) return;
  const std::string module = std::string("MV") + upper[3];
  const char* p = upper.c_str() + 7;
  while (isBlank(*p)) ++p;
  // The quotes may be stored with a backslash before them, so one ahead of the opening quote is
  // skipped, and one ahead of the closing quote ends the name as well.
  if (*p == '\\') ++p;
  std::string catalogue;
  if (*p == '"') {
    const char* start = ++p;
    while (*p && *p != '"' && *p != '\\') ++p;
    catalogue.assign(start, p);
    while (*p == '\\' || *p == '"') ++p;
  } else {
    const std::string name = wordAt(p);
    if (!variableText(name, catalogue)) catalogue.clear();
  }
  while (isBlank(*p)) ++p;
  int number = 1000;
  if (*p >= '0' && *p <= '9') {
    // The bound stops the multiplication before it can overflow: the value stays at most 999999,
    // and anything above 65535 counts as not found below.
    number = 0;
    while (*p >= '0' && *p <= '9' && number < 100000) number = number * 10 + (*p++ - '0');
  } else {
    number = variableNumber(wordAt(p));
  }
  if (kvUtf8ToUpper(catalogue) == "MVLCALCU") {
    catalogue = "MAVREN13";
    if (number == 15 || number == 16) number += 200;
  }
  const char* text = nullptr;
  std::string result;
  // The range test comes before the narrowing to 16 bits, where a number such as 65551 would turn
  // into 15 and fetch a different message.
  if (number >= 0 && number <= 0xFFFF &&
      mvl_msg_formod(module.c_str(), catalogue.c_str(), static_cast<uint16_t>(number), &text) == 1 && text) {
    result = text;
  } else {
    const char* notFound = nullptr;
    mvl_msg("mavren13", 27, &notFound);
    removeLineBreaks(upper);
    mvl_printf("%s %s", notFound ? notFound : "", upper.c_str());
    result = upper;
  }
  removeLineBreaks(result);
  cut(heading, size, result.c_str());
}

int mvl_form_read_block(const char* block, int dialog, int16_t* mode, MvlFormField** list, char* heading,
                        int* count) {
  if (list) *list = nullptr;
  if (count) *count = 0;
  if (mode) *mode = 0;
  if (heading) *heading = 0;
  if (!block || !list) return 0;
  KvRbChain definition(kvdbTblSearch("BLOCK", block, 0));
  if (!definition) return 0;
  const resbuf* first = group(definition.get(), -2);
  kds_name at = {first ? first->resval.name[0] : 0, first ? first->resval.name[1] : 0};
  // tail points at the link where the next field goes, at first *list itself, so fields keep the
  // order of the block and the first one needs no case of its own.
  MvlFormField** tail = list;
  bool dropped = false;
  bool marker = false;
  int n = 0;
  // A failure after some fields were read gives back the whole list, so the caller sees either a
  // full result or null.
  auto fail = [&]() {
    mvl_form_free_fields(*list);
    *list = nullptr;
    return 0;
  };
  while (at[0] || at[1]) {
    KvRbChain e(kvdbEntGet(at));
    if (!e) return fail();
    if (isField(e.get(), at)) {
      const std::string tag = kvUtf8ToUpper(textOf(group(e.get(), 2)));
      // Of several definitions with the same tag the first wins, and later ones are passed over
      // without a message.
      if (!fieldNamed(*list, tag)) {
        MvlFormField* field = nullptr;
        if (!mvl_form_new_field(&field, 0)) return fail();
        if (mvl_form_read_field(at, field, nullptr) == 1) {
          field->dialog = dialog;
          *tail = field;
          tail = &field->next;
          ++n;
        } else {
          mvl_form_free_fields(field);
          dropped = true;
        }
      }
    } else if (!marker && isType(e.get(), "INSERT")) {
      // Only the first reference with data is the marker; references without data are passed over
      // and the search goes on.
      marker = mvl_form_read_marker(at, heading, mode);
    }
    kds_name next = {0, 0};
    if (kvdbEntNext(at, next) != RTNORM) break;
    copyName(at, next);
  }
  if (dropped) mvl_hl_msg("mvlform", 29, nullptr);
  if (!marker) mvl_hl_msg("mvlform", 30, nullptr);
  if (heading) mvl_form_expand_heading(heading, MVL_FORM_HEADING_SIZE);
  if (count) *count = n;
  return n ? 1 : -2;
}

int mvl_form_format_value(const MvlFormField* field, char* buffer, size_t size) {
  if (!buffer || !size) return 0;
  *buffer = 0;
  if (!field) return 0;
  const double value = std::strtod(field->value, nullptr);
  const int precision = std::min<int>(clampDigits(field->decimals), kHostPrecision);
  // DIMZIN is the host's switch for trailing zeros; the holder puts it back when its scope ends.
  KvNvSysVar zin("DIMZIN");
  // With 2 decimals, 2.5 shows as 2.50 in mode 1 and as 2.5 in mode 0. The other modes leave the
  // current DIMZIN in force.
  if (field->trailing == 1) zin.setShort(0);
  else if (field->trailing == 0) zin.setShort(8);
  // The field's notation; where that is too long, exponent form with the digits that read back
  // as the same number: a number cut short, or rounded to the field's decimals as mantissa, would
  // be another number. A value no form fits (no finite number, or a buffer too small) is refused.
  char text[64] = {};
  if (kvdbRToS(value, field->exponent ? 1 : 2, precision, text) != RTNORM) return 0;
  if (std::strlen(text) >= size && kvdbRToSExact(value, precision, std::min<size_t>(size, sizeof text), text) != RTNORM)
    return 0;
  std::memcpy(buffer, text, std::strlen(text) + 1);
  return 1;
}

int mvl_form_expand_text(const char* tmpl, const MvlFormField* fields, char* word, char* out) {
  if (word) *word = 0;
  if (out) *out = 0;
  if (!tmpl) return 1;
  // A template without quotes is plain text, so the check passes it too, whatever words it holds.
  if (!std::strchr(tmpl, '"')) {
    if (out) cut(out, MVL_FORM_TEXT_SIZE, tmpl);
    return 1;
  }
  std::string result;
  bool inside = false;
  for (const char* p = tmpl; *p;) {
    if (*p == '"') {
      // Each quote only switches the state and is dropped. The template "d = " D " mm" with D at
      // 2.5 appends the literal d = with its blanks, then 2.5, then a blank and mm. Blanks outside
      // quotes vanish, so spacing has to be quoted; after an unclosed quote the rest is literal.
      inside = !inside;
      ++p;
      continue;
    }
    const char* start = p;
    if (inside) {
      while (*p && *p != '"') ++p;
      result.append(start, p);
      continue;
    }
    if (isBlank(*p)) {
      ++p;
      continue;
    }
    while (*p && *p != '"' && !isBlank(*p)) ++p;
    std::string w(start, p);
    // Trimmed of other white space, then looked at in its first 7 characters.
    const auto space = [](char c) { return c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!w.empty() && space(w.back())) w.pop_back();
    size_t lead = 0;
    while (lead < w.size() && space(w[lead])) ++lead;
    w.erase(0, lead);
    if (w.empty()) continue;
    const bool tooLong = w.size() >= MVL_FORM_NAME_SIZE;
    // Names hold at most 7 characters, so a longer word is cut for the lookup. In an expansion
    // DIAMETERS would find a field DIAMETE, while the check refuses the word through tooLong.
    std::string name = kvUtf8ToUpper(w.substr(0, MVL_FORM_NAME_SIZE - 1));
    const MvlFormField* f = fieldNamed(fields, name);
    if (!out) {
      if (tooLong || !f) {
        if (word) cut(word, MVL_FORM_NAME_SIZE, w.c_str());
        return 0;
      }
      continue;
    }
    if (!f) continue;
    char value[MVL_FORM_VALUE_SIZE];
    if (mvl_form_format_value(f, value, sizeof value)) result += value;
  }
  if (out) cut(out, MVL_FORM_TEXT_SIZE, result.c_str());
  return 1;
}

void mvl_form_order_fields(MvlFormField** list) {
  if (!list) return;
  MvlFormField* withFormula = nullptr;
  MvlFormField** formulaTail = &withFormula;
  MvlFormField* inputs = nullptr;
  MvlFormField** inputTail = &inputs;
  for (MvlFormField* f = *list; f;) {
    MvlFormField* next = f->next;
    f->next = nullptr;
    // tail is a reference to one of the two tail pointers, so advancing it below moves the end of
    // the chosen list. Joining works with empty groups too: without formulas formulaTail still
    // points at withFormula, and the inputs become the head.
    MvlFormField**& tail = f->formula[0] ? formulaTail : inputTail;
    *tail = f;
    tail = &f->next;
    f = next;
  }
  *formulaTail = inputs;
  *list = withFormula;
}

int mvl_form_reference_fields(const kds_name reference, int dialog, MvlFormField** list, int* count, char* heading,
                              int16_t* mode, char* block) {
  if (list) *list = nullptr;
  if (!reference || !list || !block) return 0;
  KvRbChain insert(kvdbEntGet(reference));
  if (!insert || !isType(insert.get(), "INSERT")) return 0;
  cut(block, 256, textOf(group(insert.get(), 2)));
  if (mvl_form_read_block(block, dialog, mode, list, heading, count) != 1) return 0;
  kds_name at = {reference[0], reference[1]};
  // The attributes follow their reference in the entity order, so the walk starts at the reference
  // and ends at the first entity of another type.
  while (kvdbEntNext(at, at) == RTNORM) {
    KvRbChain attribute(kvdbEntGet(at));
    if (!attribute || !isType(attribute.get(), "ATTRIB")) break;
    const char* tag = textOf(group(attribute.get(), 2));
    for (MvlFormField* f = *list; f; f = f->next) {
      if (!kvhostNameEq(tag, f->name)) continue;
      const char* text = textOf(group(attribute.get(), 1));
      // An attribute's text replaces the default read from the block, while a field without an
      // attribute keeps its default.
      if (!takeValue(f, *text ? text : "NULLSTR")) {
        mvl_form_free_fields(*list);
        *list = nullptr;
        return 0;
      }
    }
  }
  mvl_form_order_fields(list);
  return 1;
}

int mvl_form_eval_insert(int dialog, const kds_name reference, int* status) {
  int dummy = 0;
  if (!status) status = &dummy;
  *status = -3;
  MvlFormField* list = nullptr;
  int count = 0;
  char heading[MVL_FORM_HEADING_SIZE] = {};
  int16_t mode = 0;
  char block[256] = {};
  if (!mvl_form_reference_fields(reference, dialog, &list, &count, heading, &mode, block)) return 0;
  const int result = mvl_fo_erg(count, heading, list, block, mode, reference);
  mvl_form_free_fields(list);
  // A dialog that could not be made (7) fails the step as any other failure does.
  *status = result == 7 ? -3 : result;
  return *status == -3 ? 0 : 1;
}
