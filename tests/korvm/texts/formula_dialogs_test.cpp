// The formula dialogs' parts that stand without a dialog: the generated result dialog read back
// by the DCL reader, the checks of typed names, values, formulas and templates, and the
// definition check of a set of fields.
#include "korvm/texts/formula_dialogs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "korvane/db/resbuf.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ui/dcl_reader.h"
#include "korvm/base/checked_format.h"
#include "mavren/mvl_heap.h"
#include "tests/support/module_fixture.h"
#include "tests/support/numbered.h"

namespace {

// These tests drive the parts of the formula dialogs that need no open dialog. The fixture owns a
// linked list of form fields, which add() extends at its end and TearDown() releases. One test
// generates dialog text and parses it again, two feed typed input to the take and check functions
// and compare value, message and untouched targets, and two build whole field lists for
// mvl_form_check. formulas() supplies the count which that check expects as its first argument, so
// it has to run after the last add().
class FormulaDialogs : public korvtest::ModuleComponentsTest {
 protected:
  void TearDown() override {
    // The list goes before the base fixture is torn down. It may still be null here, since not
    // every test adds a field.
    mvl_form_free_fields(m_list);
    ModuleComponentsTest::TearDown();
  }
  // Appends a field with a formula (and templates) to the fixture's list.
  MvlFormField* add(const char* name, const char* formula = "", std::vector<const char*> templates = {}) {
    // A new field goes to the end, so the list has the order of the calls. The definition check
    // reports its findings in an expected order, which the tests compare.
    MvlFormField* f = nullptr;
    EXPECT_EQ(mvl_form_new_field(&f, 0), 1);
    // Cut to the field's size by the precision: GCC 12 otherwise warns of a truncation it cannot
    // rule out (-Wformat-truncation) for names it reads as longer than the field.
    std::snprintf(f->name, sizeof f->name, "%.*s", static_cast<int>(sizeof f->name - 1), name);
    std::snprintf(f->formula, sizeof f->formula, "%s", formula);
    for (size_t i = 0; i < templates.size(); ++i) f->texts[i] = mvl_strdup(templates[i]);
    // Walking the links instead of the nodes lets the first field be stored in m_list itself, with
    // no separate case for an empty list.
    MvlFormField** tail = &m_list;
    while (*tail) tail = &(*tail)->next;
    *tail = f;
    return f;
  }
  int formulas() const {
    int n = 0;
    for (const MvlFormField* f = m_list; f; f = f->next) n += f->formula[0] != 0;
    return n;
  }
  MvlFormField* m_list = nullptr;
};

// Collects the keys of a tile and of everything nested below it. A tile without a key is passed
// over, but its children are still visited; a key used twice appears once in the set.
void keysOf(const KvDclTile& tile, std::set<std::string>& keys) {
  if (const std::string* k = tile.attr("key")) keys.insert(*k);
  for (const KvDclTile& c : tile.children) keysOf(c, keys);
}

TEST_F(FormulaDialogs, GeneratedResultDialogReadsBackWithItsRowsPagingAndEscapedHeading) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("formula_dcl_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  {
    // The stream lives in a block of its own so that it is closed, and the prototypes are on disk,
    // before any generated text is parsed.
    std::ofstream prototypes(folder / "mvlform.dcl");
    // The paged prototype contains the plain one, so "rechnen" is found with either, while "next"
    // is found only with the paged one.
    prototypes << "abstandbutton : button { label = \"D\"; }\ntextwbutton : button { label = \"T\"; }\n"
                  "mvlform_oneline : row { : button { key = \"rechnen\"; } ok_cancel; }\n"
                  "mvlform_oneline_prev_next : column { : button { key = \"prev\"; } : button { key = \"next\"; } "
                  "mvlform_oneline; }\n";
  }
  const char* heading = "Plate \"A\" \\ 1\nnew line";
  // One row, exactly one full page, the first count that needs paging, and a larger count with a
  // partly filled second page.
  for (int count : {1, 10, 11, 19}) {
    for (int mode : {0, 1}) {
      SCOPED_TRACE(std::to_string(count) + " fields, mode " + std::to_string(mode));
      std::string text;
      ASSERT_TRUE(mvl_form_result_dcl(count, heading, (folder.string() + "/").c_str(), mode, text));
      KvDclFile file;
      KvDclError error;
      ASSERT_TRUE(kvDclReadText(text, (folder / "formtmp.dcl").string(), file, error)) << error.text() << "\n" << text;
      const auto formel = file.definitions.find("formel");
      ASSERT_NE(formel, file.definitions.end());
      ASSERT_NE(formel->second.attr("label"), nullptr);
      // Quotes and backslash survive the round trip through the DCL text; the line break is
      // dropped, joining "1" and "new".
      EXPECT_EQ(*formel->second.attr("label"), "Plate \"A\" \\ 1new line");
      std::set<std::string> keys;
      keysOf(formel->second, keys);
      // A page has at most ten rows: 11 and 19 fields both give rows 0 to 9.
      const int rows = count < 10 ? count : 10;
      // All ten possible rows are tried whatever the count, so surplus rows are noticed too: with
      // one field, rows 1 to 9 must be absent.
      for (int row = 0; row < 10; ++row) {
        const std::string n = std::to_string(row);
        for (const std::string& k : {"varna" + n, "beschreibung" + n, n, "einheit" + n, "wahl" + n, "text" + n})
          EXPECT_EQ(keys.count(k), row < rows ? 1u : 0u) << k;
        EXPECT_EQ(keys.count("toggle" + n), mode == 0 && row < rows ? 1u : 0u);
      }
      EXPECT_EQ(keys.count("next"), count > 10 ? 1u : 0u);
      EXPECT_EQ(keys.count("rechnen"), 1u);
    }
  }
  std::string text;
  // The folder has 300 + 1 + 300 = 601 characters.
  EXPECT_FALSE(mvl_form_result_dcl(3, "", (std::string(300, 'a') + "\\" + std::string(300, 'b')).c_str(), 1, text))
      << "a folder over the limit is refused, never cut";
  fs::remove_all(folder);
}

TEST_F(FormulaDialogs, TypedNamesValuesFormulasAndTemplates) {
  // This one field serves the whole test, so the blocks depend on their order: the name A1 left by
  // the name table is used by the messages and formulas further down.
  MvlFormField* f = add("");
  std::string error;
  struct NameCase {
    const char* typed;
    bool ok;
    // Compared only for accepted names.
    const char* name;
  } const kNames[] = {{"Len_1", false, ""}, {"ABCDEFGH", false, ""}, {" len1 ", true, "LEN1"}, {"A1", true, "A1"}};
  for (const NameCase& c : kNames) {
    // An old message would otherwise make an accepted entry look refused.
    error.clear();
    EXPECT_EQ(mvl_form_take_name(f, c.typed, error), c.ok) << c.typed;
    EXPECT_EQ(error.empty(), c.ok) << c.typed;
    if (c.ok) {
      EXPECT_STREQ(f->name, c.name);
    }
  }
  // " len1 " fills the empty description with LEN1. That still equals the old name when A1 is
  // taken, so it changes to A1 as well.
  EXPECT_STREQ(f->description, "A1") << "an empty description, then one equal to the old name, follows the name";

  struct ValueCase {
    const char* typed;
    const char* kept;  // null: refused
  } const kValues[] = {{"1.5e3", "1.5e3"}, {"-2", "-2"}, {"2.", "2."}, {"", "0"},   {" 7 ", "7"},
                       {".5", nullptr},    {"+1", nullptr}, {"2a", nullptr}, {"1e", nullptr}, {"--1", nullptr}};
  for (const ValueCase& c : kValues) {
    // A known text beforehand shows that a refused entry leaves the field's value alone.
    std::snprintf(f->value, sizeof f->value, "old");
    EXPECT_EQ(mvl_form_take_value(f, c.typed, error), c.kept != nullptr) << c.typed;
    EXPECT_STREQ(f->value, c.kept ? c.kept : "old") << c.typed;
  }
  // The longest number accepted has 34 characters.
  EXPECT_FALSE(mvl_form_is_number(std::string(35, '1').c_str()));
  EXPECT_TRUE(mvl_form_is_number(std::string(34, '1').c_str()));
  // A number longer than the field takes is refused as too long, naming the field; so it is
  // as a result row's value.
  EXPECT_FALSE(mvl_form_take_value(f, std::string(35, '1').c_str(), error));
  EXPECT_EQ(error, mvl_form_value_too_long("A1"));
  char row[MVL_FORM_VALUE_SIZE] = "untouched";
  EXPECT_FALSE(mvl_form_check_value(std::string(35, '1').c_str(), "B", row, error));
  EXPECT_EQ(error, mvl_form_value_too_long("B"));
  EXPECT_STREQ(row, "untouched");

  // The field is called A1 by now, so "A1+1" would refer to itself. An empty formula is valid and
  // clears the field's formula.
  struct FormulaCase {
    const char* typed;
    bool ok;
  } const kFormulas[] = {{"B*C", true}, {"A1+1", false}, {"LANGERNAME*2", false}, {"B*", false}, {"", true}};
  for (const FormulaCase& c : kFormulas) {
    error.clear();
    EXPECT_EQ(mvl_form_take_formula(f, c.typed, error), c.ok) << c.typed;
    EXPECT_EQ(error.empty(), c.ok) << c.typed;
  }
  // A formula the field cannot hold (128 characters or more) is refused by its length, not as
  // a name.
  std::string longest = "B";
  while (longest.size() < 127) longest += "+B";
  // "B" and 63 times "+B" make 127 characters, the most that fits; the next step has 129.
  EXPECT_TRUE(mvl_form_take_formula(f, longest.c_str(), error)) << error;
  EXPECT_FALSE(mvl_form_take_formula(f, (longest + "+B").c_str(), error));
  EXPECT_EQ(error, mvl_form_text(133));
  EXPECT_NE(error.find("127"), std::string::npos) << error;
  EXPECT_TRUE(mvl_form_take_formula(f, "", error));
  EXPECT_STREQ(f->formula, "") << "the last formula accepted was the empty one";
  EXPECT_STREQ(f->description, "A1") << "a description equal to the old formula follows it back to the name";
  ASSERT_TRUE(mvl_form_take_formula(f, "sqrt(b)", error));
  EXPECT_STREQ(f->formula, "sqrt(b)") << "kept as typed";

  for (const char* t : {"\"a\" A", "plain", ""}) EXPECT_TRUE(mvl_form_template_fits(t)) << t;
  // Both have an odd number of quotes, so one text is left open.
  for (const char* t : {"\"a\" \"", "\""}) EXPECT_FALSE(mvl_form_template_fits(t)) << t;
}

TEST_F(FormulaDialogs, ResultRowValuesTakeScriptVariablesAtFullPrecision) {
  // An ASSERT in a lambda leaves only the lambda; the test itself would go on.
  auto setSym = [](const char* name, resbuf* value) {
    KvRbChain held(value);
    ASSERT_EQ(kvedPutSym(name, value), RTNORM);
  };
  setSym("fr_real", kvutBuildList(RTREAL, 2.5, RTNONE));
  setSym("fr_tiny", kvutBuildList(RTREAL, 1e-7, RTNONE));
  setSym("fr_short", kvutBuildList(RTSHORT, 12, RTNONE));
  setSym("fr_text", kvutBuildList(RTSTR, " 4.5 ", RTNONE));
  setSym("fr_word", kvutBuildList(RTSTR, "abc", RTNONE));
  setSym("fr_list", kvutBuildList(RTLB, RTSHORT, 1, RTLE, RTNONE));
  setSym("fr_nil", kvutBuildList(RTNIL, RTNONE));
  // A refusal names its variable: none by that name (never set, or nil) is another fault than
  // one that holds something else than a number.
  struct Case {
    const char* typed;
    const char* value;  // null: refused with the message, formatted with the words
    // Number of the expected message text; 0 where the value is accepted and no message is built.
    int message;
    // The order matters, as the words fill the message's places in turn: message 66 takes the
    // field's name first, then what was typed.
    std::vector<const char*> words;
  } const kCases[] = {{"!fr_real", "2.5", 0, {}},
                      {"! fr_short", "12", 0, {}},
                      {"!fr_text", "4.5", 0, {}},
                      {"!fr_tiny", "9.9999999999999995e-08", 0, {}},
                      {"12", "12", 0, {}},
                      {"!fr_word", nullptr, 47, {"fr_word", "abc"}},
                      {"!fr_none", nullptr, 49, {"fr_none"}},
                      {"!fr_nil", nullptr, 49, {"fr_nil"}},
                      {"!", nullptr, 49, {""}},
                      {"!fr_list", nullptr, 67, {"fr_list"}},
                      {"x", nullptr, 66, {"A", "x"}}};
  for (const Case& c : kCases) {
    char out[MVL_FORM_VALUE_SIZE] = "untouched";
    std::string error;
    EXPECT_EQ(mvl_form_check_value(c.typed, "A", out, error), c.value != nullptr) << c.typed;
    EXPECT_STREQ(out, c.value ? c.value : "untouched") << c.typed;
    std::vector<MvlFormatArg> words(c.words.begin(), c.words.end());
    // The expectation comes from the same message texts as the result, so the test does not depend
    // on their wording.
    const std::string expected = c.value ? "" : mvl_format_checked(mvl_form_text(c.message).c_str(), words.data(), words.size());
    EXPECT_EQ(error, expected) << c.typed;
  }
  // Computed values keep every digit: small and large results come back unchanged.
  for (double v : {1e-7, 1.2345678901234567e26, -0.1, 1.0 / 3.0}) {
    const std::string text = mvl_form_real_text(v);
    EXPECT_TRUE(mvl_form_is_number(text.c_str())) << text;
    // Compared exactly, not within a tolerance: 1/3 has to come back as the same double.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
}

TEST_F(FormulaDialogs, DefinitionCheckFindingsCountersAndValidFlags) {
  struct Field {
    const char* name;
    const char* formula;
    std::vector<const char*> templates;
  };
  struct Case {
    const char* what;
    std::vector<Field> fields;
    int mode;
    // Findings alone do not change the result: several cases expect findings and still 1. In this
    // table only two different formulas for one name give 7.
    int result;
    std::vector<std::string> owners;  // of the findings, in order
    // The name a formula lacks, or "*" where the finding gives none. An owner "*" means that the
    // finding belongs to no single field.
    std::vector<std::string> missing;
    // Duplicates counts repeated equal formulas, not conflicting ones. Misfits counts formulas
    // that are no rearrangement of the others: B = A/C fits A = B*C, but B = D does not.
    int duplicates, misfits;
    const char* invalid;  // names of the fields with valid 0
    // 0 where a formula uses a field that has a formula itself, such as B in A = B*C beside B =
    // A/C.
    int allInputs;
  };
  const std::vector<Case> kCases = {
      {"inputs only in mode 1", {{"A", "B*C", {}}, {"B", "", {}}, {"C", "", {}}}, 1, 1, {}, {}, 0, 0, "", 1},
      {"inputs only in mode 0", {{"A", "B*C", {}}, {"B", "", {}}, {"C", "", {}}}, 0, 1, {}, {}, 0, 0, "", 1},
      {"one relation, mode 0", {{"A", "B*C", {}}, {"B", "A/C", {}}, {"C", "", {}}}, 0, 1, {}, {}, 0, 0, "", 0},
      {"one relation, mode 1", {{"A", "B*C", {}}, {"B", "A/C", {}}, {"C", "", {}}}, 1, 1, {"A", "B"}, {"*", "*"}, 0, 0,
       "AB", 0},
      {"formulas that do not fit", {{"A", "B*C", {}}, {"B", "D", {}}}, 0, 1, {"A", "B"}, {"C", "D"}, 0, 1, "AB", 0},
      {"fit in any order", {{"A", "B*C*D", {}}, {"B", "A/(D*C)", {}}, {"C", "", {}}, {"D", "", {}}}, 0, 1, {}, {}, 0, 0,
       "", 0},
      {"one name, two formulas", {{"A", "B", {}}, {"A", "C", {}}, {"B", "", {}}, {"C", "", {}}}, 0, 7, {"A"}, {"*"}, 0, 0, "A", 1},
      {"one name, equal formulas", {{"A", "B", {}}, {"A", "B", {}}, {"B", "", {}}}, 0, 1, {}, {}, 1, 0, "", 1},
      {"a template naming no field", {{"A", "B", {"\"x\" X"}}, {"B", "", {}}}, 1, 1, {"A"}, {"*"}, 0, 0, "A", 1},
      {"no formula at all", {{"A", "", {}}, {"B", "", {}}}, 1, 1, {"*"}, {"*"}, 0, 0, "", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    mvl_form_free_fields(m_list);
    // add() starts from m_list and TearDown() frees it again, so it must not keep pointing at
    // released fields.
    m_list = nullptr;
    for (const Field& f : c.fields) add(f.name, f.formula, f.templates);
    std::vector<MvlFormFinding> findings;
    // Starting at -1 shows that the check writes both counters even when they come out as 0.
    int duplicates = -1, misfits = -1;
    EXPECT_EQ(mvl_form_check(formulas(), m_list, c.mode, findings, &duplicates, &misfits), c.result);
    std::vector<std::string> owners, missing;
    for (const MvlFormFinding& f : findings) {
      owners.push_back(f.owner);
      missing.push_back(f.missing);
      EXPECT_FALSE(f.text.empty());
    }
    EXPECT_EQ(owners, c.owners);
    EXPECT_EQ(missing, c.missing);
    EXPECT_EQ(duplicates, c.duplicates);
    EXPECT_EQ(misfits, c.misfits);
    // Fields sharing a name are listed once. The substring search is enough because the table's
    // names are single letters.
    std::string invalid;
    for (const MvlFormField* f = m_list; f; f = f->next)
      if (!f->valid && invalid.find(f->name) == std::string::npos) invalid += f->name;
    EXPECT_EQ(invalid, c.invalid);
    EXPECT_EQ(mvl_form_all_inputs(m_list), c.allInputs);
  }
}

TEST_F(FormulaDialogs, DefinitionCheckKeepsAtMostThirtyFindings) {
  // No field is called X, so each of the 40 formulas lacks a name and there are more faults than
  // the list of findings takes.
  for (int i = 0; i < 40; ++i) add(korvtest::numbered("F", i).c_str(), "X");
  std::vector<MvlFormFinding> findings;
  EXPECT_EQ(mvl_form_check(formulas(), m_list, 0, findings, nullptr, nullptr), 1);
  EXPECT_EQ(findings.size(), MVL_FORM_MOST_FINDINGS);
  // The limit cuts only the list of findings; fields beyond it are still marked invalid.
  for (const MvlFormField* f = m_list; f; f = f->next) EXPECT_EQ(f->valid, 0) << f->name;
}

}  // namespace
