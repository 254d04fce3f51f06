// Formulas, text templates and headings of formula blocks: any formula must evaluate or give an
// error number of the table in both modes, with its message bounded; the name collector, the
// template expander (expanding and checking) and the heading parser must take any text.
//
// Input: a flag byte (bit 0: the fields' exponent flag, bits 1-2: trailing mode, bits 4-7:
// decimals), then texts each ended by a zero byte: the formula, a template, a heading, then
// pairs of a variable name and its value as text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/texts/formula_blocks.h"
#include "korvm/texts/formula_eval.h"
#include "mavren/mvl_heap.h"

#include "fuzz_input.h"

namespace {

using Input = KvFuzzInput;

bool setUp() {
  kvedInputSetTerminal(0);
  return kvDocManagerPtr()->newDocument() != nullptr;
}

void fail(const char* what) {
  std::fprintf(stderr, "formula_fuzz: %s\n", what);
  std::abort();
}

bool knownError(const char* message) {
  // Every error leaves a message of at most its buffer's size.
  return message && std::strlen(message) <= MVL_FO_MESSAGE_SIZE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setUp();
  if (!ready) return 0;
  Input in{data, data + size};
  const uint8_t flags = in.byte();
  const std::string formula = in.text();
  const std::string tmpl = in.text();
  const std::string heading = in.text();

  std::vector<MvlFoVarNode> variables;
  std::vector<MvlFormField> fields;
  while (in.more() && variables.size() < 64) {
    const std::string name = in.text();
    const std::string value = in.text();
    MvlFoVarNode node{};
    std::strncpy(node.name, name.c_str(), sizeof node.name - 1);
    node.value = std::strtod(value.c_str(), nullptr);
    variables.push_back(node);
    MvlFormField field{};
    std::strncpy(field.name, name.c_str(), sizeof field.name - 1);
    std::strncpy(field.value, value.c_str(), sizeof field.value - 1);
    field.exponent = flags & 1;
    field.trailing = (flags >> 1) & 3;
    field.decimals = static_cast<int16_t>((flags >> 4) % 10);
    fields.push_back(field);
  }
  for (size_t i = 0; i + 1 < variables.size(); ++i) variables[i].next = &variables[i + 1];
  for (size_t i = 0; i + 1 < fields.size(); ++i) fields[i].next = &fields[i + 1];

  for (int mode : {MVL_FO_CHECK, MVL_FO_EVALUATE}) {
    double result = 0;
    const char* message = nullptr;
    const int ok = mvl_foeval(formula.c_str(), variables.empty() ? nullptr : variables.data(), &message, &result, mode);
    if (!ok && !knownError(message)) fail("an error without a bounded message");
    if (ok && mode == MVL_FO_EVALUATE && !std::isfinite(result)) fail("a result that is not finite");
  }
  MvlFoVarNode* names = nullptr;
  if (mvl_fogvn(formula.c_str(), &names) != 1) fail("the collector failed");
  while (names) {
    if (std::strlen(names->name) > 7) fail("a name longer than 7");
    MvlFoVarNode* next = names->next;
    mvl_free(names);
    names = next;
  }

  const MvlFormField* list = fields.empty() ? nullptr : fields.data();
  char out[MVL_FORM_TEXT_SIZE];
  char word[MVL_FORM_NAME_SIZE];
  mvl_form_expand_text(tmpl.c_str(), list, word, out);
  if (std::strlen(out) >= MVL_FORM_TEXT_SIZE) fail("an expansion past its size");
  mvl_form_expand_text(tmpl.c_str(), list, word, nullptr);
  if (std::strlen(word) >= MVL_FORM_NAME_SIZE) fail("a word past its size");

  char head[MVL_FORM_HEADING_SIZE];
  std::strncpy(head, heading.c_str(), sizeof head - 1);
  head[sizeof head - 1] = 0;
  mvl_form_expand_heading(head, sizeof head);
  if (std::strlen(head) >= MVL_FORM_HEADING_SIZE) fail("a heading past its size");
  return 0;
}
