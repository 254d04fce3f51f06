// Formula blocks made from entity lists: fields read and written, the field list of a block,
// headings, value formatting, text templates, the fields of a reference, and the reactor.
#include "korvm/texts/formula_blocks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/rx/host_output.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/rb_list.h"
#include "korvm/texts/formula_dialogs.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"
#include "tests/support/module_fixture.h"

namespace {

// The origin, used wherever an entity needs a point whose position does not matter.
const double kO[3] = {0, 0, 0};

// The formula data a test attaches to an attribute definition. Unit, formula and version are bare
// pointers, so strings passed in must live until fieldDef has built its list.
struct FieldData {
  explicit FieldData(const char* unit = "", const char* formula = "", int decimals = 2, int exponent = 0,
                     int trailing = 1, std::vector<std::string> templates = {}, const char* version = "13")
      : unit(unit), formula(formula), decimals(decimals), exponent(exponent), trailing(trailing),
        templates(std::move(templates)), version(version) {}
  const char* unit;
  const char* formula;
  int decimals;
  int exponent;
  int trailing;
  std::vector<std::string> templates;
  // The end of the registered application's name: "13" gives MAVREN_MVLFORM_13.
  const char* version;
};

// Collects the fields and lists a test gets, so they are freed in TearDown even when an assertion
// ends the test early.
class FormulaBlocks : public korvtest::ModuleComponentsTest {
 protected:
  void TearDown() override {
    for (MvlFormField* f : m_fields) mvl_form_free_fields(f);
    ModuleComponentsTest::TearDown();
  }
  // Owned by the fixture, freed at the end.
  MvlFormField* keep(MvlFormField* f) {
    // Takes the head of a list once; the whole list is freed from it. When reordering gives a list
    // another head, the kept pointer must be replaced as well. Null is kept too, as
    // referenceFields does when a read fails.
    m_fields.push_back(f);
    return f;
  }
  // An attribute definition with formula data (none without data).
  static resbuf* fieldDef(const char* tag, const char* value, const char* prompt, const FieldData* data,
                          int h72 = 0, int v74 = 0) {
    // Group 1 is the default value, 2 the tag, 3 the prompt, 40 the height and 50 the rotation; 72
    // and 74 hold the horizontal and vertical justification.
    resbuf* list = kvutBuildList(RTDXF0, "ATTDEF", 10, kO, 40, 2.0, 50, 0.25, 1, value, 2, tag, 3, prompt, 70, 0, 72,
                                 h72, 74, v74, RTNONE);
    // Without formula data this is an ordinary attribute definition, which the block reader passes
    // over.
    if (!data) return list;
    const std::string app = std::string("MAVREN_MVLFORM_") + data->version;
    // The application has to be registered in the drawing before an entity can carry extended data
    // under its name.
    EXPECT_EQ(kvdbRegApp(app.c_str()), RTNORM);
    // The order carries the meaning, as the groups repeat: unit, formula, decimals, exponent,
    // trailing mode, then the templates.
    KvRbChain xdata(kvutBuildList(-3, 1001, app.c_str(), 1000, data->unit, 1000, data->formula, 1070,
                                  data->decimals, 1070, data->exponent, 1070, data->trailing, RTNONE));
    KvRbAppender out(xdata);
    // Empty templates are written as well, so that later ones keep their places: in {"x", "",
    // "third"} the last one is read back as texts[2].
    for (const std::string& t : data->templates) out.append(kvutBuildList(1000, t.c_str(), RTNONE));
    // release gives the chain up to the list; without it the buffers would be freed here while the
    // list still points to them.
    KvRbAppender(list).append(xdata.release());
    return list;
  }
  // A reference to the block FMARK whose extended data holds the heading and the mode of the
  // formula block around it.
  static resbuf* marker(const char* heading, int mode) {
    EXPECT_EQ(kvdbRegApp("MAVREN_MVLFORM_13"), RTNORM);
    return kvutBuildList(RTDXF0, "INSERT", 2, "FMARK", 10, kO, -3, 1001, "MAVREN_MVLFORM_13", 1000, heading, 1070,
                         mode, RTNONE);
  }
  static void block(const char* name, std::vector<resbuf*> entities) {
    // The markers refer to FMARK, so it is defined before the first block that may contain one.
    // Later calls find it in the table and skip this.
    if (!KvRbChain(kvdbTblSearch("BLOCK", "FMARK", 0))) {
      make(kvutBuildList(RTDXF0, "BLOCK", 2, "FMARK", 70, 0, 10, kO, RTNONE));
      make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
    }
    // The entities made between BLOCK and ENDBLK become the block's content. Flag 70 is 2 because
    // it holds attribute definitions.
    make(kvutBuildList(RTDXF0, "BLOCK", 2, name, 70, 2, 10, kO, RTNONE));
    for (resbuf* e : entities) make(e);
    make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  }
  // The area block: A and B input fields, C = A*B, a result line, a marker.
  static void areaBlock(const char* heading = "Area", int mode = 1) {
    FieldData a{"mm", "", 2, 0, 1, {}};
    FieldData c{"mm2", "A*B", 1, 0, 0, {"\"C=\" C \"mm2\""}};
    // The RESULT0 definition has no formula data, so it is not counted as a field: reading this
    // block gives A, B and C.
    block("AREA", {fieldDef("A", "1", "Length", &a), fieldDef("B", "2", "Width", &a), fieldDef("C", "0", "Area", &c),
                   kvutBuildList(RTDXF0, "ATTDEF", 10, kO, 40, 2.0, 1, "", 2, "RESULT0", 3, "", 70, 0, RTNONE),
                   marker(heading, mode)});
  }
  // A reference to the block with attributes (tag, text), its name into ref.
  static void placeReference(const char* name, const std::vector<std::pair<const char*, const char*>>& attributes,
                             kds_name ref) {
    // Group 66 announces attributes. The reference is complete only with SEQEND, so its name is
    // asked for after that.
    make(kvutBuildList(RTDXF0, "INSERT", 2, name, 66, 1, 10, kO, RTNONE));
    for (const auto& [tag, text] : attributes)
      make(kvutBuildList(RTDXF0, "ATTRIB", 10, kO, 40, 1.0, 1, text, 2, tag, 70, 0, RTNONE));
    make(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
    // Ends just this helper when it fails, not the test that called it.
    ASSERT_EQ(kvdbEntLast(ref), RTNORM);
  }
  // What mvl_form_reference_fields answers for an entity; the list is the fixture's.
  struct ReferenceFields {
    int result = 0;
    MvlFormField* list = nullptr;
    int count = 0;
    char heading[MVL_FORM_HEADING_SIZE] = {};
    int16_t mode = 0;
    char block[256] = {};
  };
  ReferenceFields referenceFields(const kds_name entity) {
    ReferenceFields r;
    r.result = mvl_form_reference_fields(entity, 3, &r.list, &r.count, r.heading, &r.mode, r.block);
    // Kept before anything is checked, so a test that stops on a wrong result does not leak the
    // list.
    keep(r.list);
    return r;
  }
  // The list as one text, each field followed by a blank: two fields A and D give "A=1 D=0 ". This
  // checks order, names and values in one comparison.
  static std::string names(const MvlFormField* list) {
    std::string out;
    for (; list; list = list->next) out += std::string(list->name) + "=" + list->value + " ";
    return out;
  }
  // Gives "-" both for a missing group and for one without text. The text is copied into the
  // result before the entity list is freed.
  static std::string group(const kds_name e, int code) {
    KvRbChain list(kvdbEntGet(e));
    const resbuf* g = mvl_entassoc(code, list.get());
    return g && g->resval.str ? g->resval.str : "-";
  }
  // The host's DIMZIN controls the dropping of zeros; the formatting tests set it to show when it
  // counts and that it is left as it was.
  static void setDimzin(int16_t value) {
    resbuf v{};
    v.restype = RTSHORT;
    v.resval.i16 = value;
    ASSERT_EQ(kvedSetVar("DIMZIN", &v), RTNORM);
  }
  static int16_t dimzin() {
    resbuf v{};
    EXPECT_EQ(kvedGetVar("DIMZIN", &v), RTNORM);
    return v.resval.i16;
  }
  std::vector<MvlFormField*> m_fields;
};

TEST_F(FormulaBlocks, NewFieldIsEmptyWithValueZeroAndKnowsWhetherTheDrawingHasAttdefs) {
  MvlFormField* f = nullptr;
  // The second argument is 1 here, and the alignment then depends on the drawing: 'x' while there
  // is no attribute definition, '0' after one is made.
  ASSERT_EQ(mvl_form_new_field(&f, 1), 1);
  keep(f);
  EXPECT_STREQ(f->value, "0");
  EXPECT_STREQ(f->name, "");
  EXPECT_EQ(f->valid, 1);
  EXPECT_EQ(f->justification, 0u);
  EXPECT_EQ(f->height, 2.5);  // no dimension module here
  EXPECT_EQ(f->align, 'x');
  make(fieldDef("A", "1", "p", nullptr));
  // Overwriting f loses nothing, since the first field was already handed to keep.
  ASSERT_EQ(mvl_form_new_field(&f, 1), 1);
  keep(f);
  EXPECT_EQ(f->align, '0');
}

TEST_F(FormulaBlocks, FieldRoundTripsAndWritesOnlyTheChangedGroups) {
  // Chosen to be awkward: 12 decimals, an empty template between two filled ones, and data of the
  // older version 12.
  FieldData d{"mm", "A*2", 12, 1, 3, {"\"x\" A", "", "third"}, "12"};
  kds_name e;
  // Horizontal 2 and vertical 1 are bottom right, which has to come back as justification 14.
  make(fieldDef("a", "5", "The length", &d, 2, 1), e);
  MvlFormField* f = nullptr;
  MvlFormField* other = nullptr;
  ASSERT_EQ(mvl_form_new_field(&f, 0), 1);
  ASSERT_EQ(mvl_form_new_field(&other, 0), 1);
  keep(f);
  keep(other);
  // Any version is read; decimals above 9 are cut to 9.
  ASSERT_EQ(mvl_form_read_field(e, f, other), 1);
  EXPECT_STREQ(f->name, "A");
  EXPECT_STREQ(f->value, "5");
  EXPECT_STREQ(f->description, "The length");
  EXPECT_STREQ(f->unit, "mm");
  EXPECT_STREQ(f->formula, "A*2");
  EXPECT_EQ(f->decimals, 9);
  EXPECT_EQ(f->exponent, 1);
  EXPECT_EQ(f->trailing, 3);
  EXPECT_STREQ(f->texts[0], "\"x\" A");
  // The empty template is read as null but still takes its place, so "third" stays at index 2.
  EXPECT_EQ(f->texts[1], nullptr);
  EXPECT_STREQ(f->texts[2], "third");
  EXPECT_EQ(f->justification, 14u);
  EXPECT_DOUBLE_EQ(f->rotation, 0.25);
  EXPECT_DOUBLE_EQ(f->height, 2.0);
  EXPECT_EQ(f->entity[0], e[0]);
  // The second field receives name, value, prompt and entity too; its formula data is not checked
  // here.
  EXPECT_STREQ(other->name, "A");
  EXPECT_STREQ(other->value, "5");
  EXPECT_STREQ(other->description, "The length");
  EXPECT_EQ(other->entity[0], e[0]);

  // Someone else changes the default value meanwhile; the field changes name, prompt and data.
  MvlFormField old = *f;
  // The copy made above is flat and shares its template texts with f, so it is not given to keep:
  // freeing both would free the same texts twice.
  KvRbChain list(kvdbEntGet(e));
  int severity = 0, error = 0;
  resbuf* value = mvl_entassoc(1, list.get());
  // The text in the buffer is replaced through the helper, which gives the buffer a new string
  // instead of overwriting the old one in place.
  ASSERT_EQ(mvl_rbstr_replace(value->resval.str, "7", value, &severity, &error), 1);
  ASSERT_EQ(kvdbEntMod(list.get()), RTNORM);
  std::strcpy(f->name, "LEN");
  std::strcpy(f->description, "New prompt");
  std::strcpy(f->unit, "cm");
  std::strcpy(f->formula, "");
  f->decimals = 4;
  f->exponent = 0;
  f->trailing = 1;
  // The earlier state still has null at index 9, so this counts as a change. The text comes from
  // the heap because the field frees its templates.
  f->texts[9] = mvl_strdup("last");
  // Writing compares f with old. Both hold the value "5", so group 1 is not written and keeps the
  // "7" set meanwhile; tag and prompt differ and are written.
  ASSERT_EQ(mvl_form_write_field(f, e, &old), 1);
  EXPECT_EQ(group(e, 1), "7");
  EXPECT_EQ(group(e, 2), "LEN");
  EXPECT_EQ(group(e, 3), "New prompt");

  MvlFormField* back = nullptr;
  ASSERT_EQ(mvl_form_new_field(&back, 0), 1);
  keep(back);
  ASSERT_EQ(mvl_form_read_field(e, back, nullptr), 1);
  EXPECT_STREQ(back->unit, "cm");
  EXPECT_STREQ(back->formula, "");
  EXPECT_EQ(back->decimals, 4);
  EXPECT_EQ(back->exponent, 0);
  EXPECT_EQ(back->trailing, 1);
  EXPECT_STREQ(back->texts[0], "\"x\" A");
  EXPECT_STREQ(back->texts[2], "third");
  EXPECT_STREQ(back->texts[9], "last");
  // Written in version 13, which is read in preference to the older one.
  KvRbChain apps(kvutBuildList(RTSTR, "MAVREN_MVLFORM_13", RTNONE));
  // Asks for the data of this one application, so a result with group -3 proves that version 13 is
  // on the entity.
  KvRbChain withData(kvdbEntGetX(e, apps.get()));
  EXPECT_NE(mvl_entassoc(-3, withData.get()), nullptr);

  // Without an earlier state every group is written.
  std::strcpy(f->value, "9");
  // With null there is nothing to compare, so the value is written as well: "9" replaces the
  // foreign "7".
  ASSERT_EQ(mvl_form_write_field(f, e, nullptr), 1);
  EXPECT_EQ(group(e, 1), "9");
}

TEST_F(FormulaBlocks, FieldTextsFromTheDrawingAreCutToTheirSizes) {
  const std::string longText(3000, 'w');
  const std::string longTemplate(250, 't');
  FieldData d{"", "", 2, 0, 1, {longTemplate}};
  // Unit 40 characters, of which 14 fit; formula 2 + 125 = 127 and value 34, both exactly at the
  // limit.
  const std::string unit(40, 'u'), formula = "A+" + std::string(125, '0'), value(34, '1');
  d.unit = unit.c_str();
  d.formula = formula.c_str();
  kds_name e;
  make(fieldDef("A", value.c_str(), longText.c_str(), &d), e);
  MvlFormField* f = nullptr;
  ASSERT_EQ(mvl_form_new_field(&f, 0), 1);
  keep(f);
  ASSERT_EQ(mvl_form_read_field(e, f, nullptr), 1);
  EXPECT_EQ(std::string(f->unit), unit.substr(0, 14));
  EXPECT_EQ(std::string(f->formula), formula);  // 127 characters: the longest a field takes
  EXPECT_EQ(std::string(f->value), value);  // 34 characters: the longest a field takes
  EXPECT_EQ(std::string(f->description), longText.substr(0, 2035));
  EXPECT_EQ(std::string(f->texts[0]), longTemplate);  // templates are heap texts of their own length
  // A cut never splits a character.
  std::string umlauts;
  // Each letter takes two bytes in UTF-8, so the text has 20 bytes and the 14 that are kept are
  // seven whole letters.
  for (int i = 0; i < 10; ++i) umlauts += "\xc3\xa4";
  FieldData u{umlauts.c_str()};
  make(fieldDef("B", "0", "", &u), e);
  ASSERT_EQ(mvl_form_read_field(e, f, nullptr), 1);
  EXPECT_EQ(std::string(f->unit), umlauts.substr(0, 14));
}

// A formula longer than a field takes is not cut to another formula ("1000+6" cut to "6" would
// compute 6): the field cannot be read, the block's list leaves it out and says so at the end.
TEST_F(FormulaBlocks, FormulaLongerThanAFieldTakesMakesTheFieldUnreadable) {
  // 122 blanks and the six characters of "1000+6" make 128, one more than a field takes.
  const std::string tooLong = std::string(122, ' ') + "1000+6";  // 128 characters
  FieldData a{"mm"};
  FieldData c{"", tooLong.c_str()};
  FieldData d{"", "A*2"};
  kds_name e;
  make(fieldDef("C", "0", "", &c), e);
  MvlFormField* f = nullptr;
  ASSERT_EQ(mvl_form_new_field(&f, 0), 1);
  keep(f);
  // The same definition fails on its own first; the block below then shows that one unreadable
  // field does not spoil the rest.
  EXPECT_EQ(mvl_form_read_field(e, f, nullptr), 0);

  block("LONGF", {fieldDef("A", "1", "", &a), fieldDef("C", "0", "", &c), fieldDef("D", "0", "", &d),
                  marker("Long", 1)});
  const char* unreadable = nullptr;
  // The expected message is fetched from the catalogue and not spelled out here, so the check does
  // not depend on its wording.
  ASSERT_EQ(mvl_msg("mvlform", 29, &unreadable), 1);
  MvlFormField* list = nullptr;
  int16_t mode = -1;
  char heading[MVL_FORM_HEADING_SIZE];
  int count = 0;
  // Starts after the single read above, so what it holds was printed while the block was read.
  KvHostOutputCapture output;
  ASSERT_EQ(mvl_form_read_block("LONGF", 0, &mode, &list, heading, &count), 1);
  keep(list);
  // C is missing but D, which stands after it, is still read, and the count covers the two that
  // are left.
  EXPECT_EQ(names(list), "A=1 D=0 ");
  EXPECT_EQ(count, 2);
  EXPECT_NE(output.text().find(unreadable), std::string::npos) << output.text();
}

// A value longer than a field takes is not cut to another number (35 digits cut to 34 are a
// tenth of it): the field, or the reference whose attribute holds it, is refused with a message
// that names the field.
TEST_F(FormulaBlocks, ValuesLongerThanAFieldTakesAreRefusedNotCut) {
  // Three digits and 32 zeros make 35, one too many; the other value has 31 zeros and just fits.
  const std::string wide = "123" + std::string(32, '0');  // 1.23e34, 35 characters
  const std::string widest = "123" + std::string(31, '0');  // 34 characters
  const std::string message = mvl_form_value_too_long("A");
  // Also makes sure the message is not empty, since an empty text would be found in any output.
  ASSERT_NE(message.find('A'), std::string::npos);
  FieldData a{"mm"};
  kds_name e;
  MvlFormField* f = nullptr;
  ASSERT_EQ(mvl_form_new_field(&f, 0), 1);
  keep(f);
  {
    // The capture has a block of its own, so the reads that follow do not add to what is searched
    // here.
    KvHostOutputCapture output;
    make(fieldDef("A", wide.c_str(), "", &a), e);
    EXPECT_EQ(mvl_form_read_field(e, f, nullptr), 0);
    EXPECT_NE(output.text().find(message), std::string::npos) << output.text();
  }
  make(fieldDef("A", widest.c_str(), "", &a), e);
  ASSERT_EQ(mvl_form_read_field(e, f, nullptr), 1);
  EXPECT_EQ(std::string(f->value), widest);

  // A reference whose attribute for A holds 35 digits: refused, not read as 1.23e33.
  FieldData c{"", "A*2"};
  // The block's own default for A is short, so a refusal below can come only from the attribute of
  // the reference.
  block("WIDE", {fieldDef("A", "1", "", &a), fieldDef("C", "0", "", &c), marker("Wide", 1)});
  for (const std::string* value : {&wide, &widest}) {
    kds_name ref;
    placeReference("WIDE", {{"A", value->c_str()}}, ref);
    KvHostOutputCapture output;
    const bool fits = value == &widest;
    const ReferenceFields read = referenceFields(ref);
    EXPECT_EQ(read.result, fits ? 1 : 0);
    // The message must appear for the wide value and must not appear for the one that fits.
    EXPECT_EQ(output.text().find(message) != std::string::npos, !fits) << output.text();
    if (fits) {
      // C comes first because it has a formula, and it shows the block's default 0, as the
      // reference has no attribute for it.
      EXPECT_EQ(names(read.list), "C=0 A=" + widest + " ");
    } else {
      EXPECT_EQ(read.list, nullptr);
      int status = 0;
      EXPECT_EQ(mvl_form_eval_insert(0, ref, &status), 0);
      EXPECT_EQ(status, -3);
    }
  }
}

TEST_F(FormulaBlocks, JustificationBothWays) {
  // The valid pairs give the indexes 0 to 14. Pairs that do not exist, such as 4/2, 6/0 or a
  // negative one, fall back to index 0, which has an empty option.
  struct {
    int h, v;
    uint32_t index;
    const char* option;
  } const cases[] = {{0, 0, 0, ""},     {1, 0, 3, "_c"},    {2, 0, 5, "_r"},   {3, 0, 1, "_a"},  {4, 0, 4, "_m"},
                     {5, 0, 2, "_f"},   {0, 1, 12, "_bl"},  {1, 1, 13, "_bc"}, {2, 1, 14, "_br"}, {0, 2, 9, "_ml"},
                     {1, 2, 10, "_mc"}, {2, 2, 11, "_mr"},  {0, 3, 6, "_tl"},  {1, 3, 7, "_tc"}, {2, 3, 8, "_tr"},
                     {4, 2, 0, ""},     {6, 0, 0, ""},      {0, 4, 0, ""},     {-1, 0, 0, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(mvl_form_justify_index(static_cast<int16_t>(c.h), static_cast<int16_t>(c.v)), c.index)
        << c.h << "/" << c.v;
    EXPECT_STREQ(mvl_form_justify_option(c.index), c.option);
  }
  // One past the last index: the lookup has to answer with an empty text and not read beyond its
  // table.
  EXPECT_STREQ(mvl_form_justify_option(15), "");
}

TEST_F(FormulaBlocks, BlockFieldListTakesFieldsOnceAndTheMarkersHeadingAndMode) {
  FieldData a{"mm"};
  FieldData other{"cm"};
  FieldData c{"", "A*B"};
  // Of the six definitions three remain. LONGNAME has data but eight characters, PLAIN has no
  // data, and the second A repeats a tag. Of the two markers the first one counts.
  block("FB", {fieldDef("A", "1", "", &a), fieldDef("LONGNAME", "1", "", &a), fieldDef("PLAIN", "1", "", nullptr),
               fieldDef("B", "2", "", &a), fieldDef("A", "3", "", &other), fieldDef("C", "0", "", &c),
               marker("Area of a rectangle", 1), marker("Second", 0)});
  MvlFormField* list = nullptr;
  int16_t mode = -1;
  char heading[MVL_FORM_HEADING_SIZE];
  int count = 0;
  // The 7 is passed through to the fields and found again in their dialog member.
  ASSERT_EQ(mvl_form_read_block("FB", 7, &mode, &list, heading, &count), 1);
  keep(list);
  EXPECT_EQ(names(list), "A=1 B=2 C=0 ");
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(list->unit, "mm");  // the first of two fields with one tag
  EXPECT_EQ(list->dialog, 7);
  EXPECT_EQ(mode, 1);
  EXPECT_STREQ(heading, "Area of a rectangle");
  // Moves the computed field C in front of the inputs A and B, so the list gets a new head.
  mvl_form_order_fields(&list);
  m_fields.back() = list;  // the new head holds the whole list
  EXPECT_EQ(names(list), "C=0 A=1 B=2 ");

  // A mode other than 0 and 1 counts as 0; the heading is cut to 39 characters.
  block("FB7", {fieldDef("A", "1", "", &a), marker("A heading that is longer than thirty-nine characters", 7)});
  // list still points to the earlier fields here; they are in keep already, so the call may
  // overwrite it.
  ASSERT_EQ(mvl_form_read_block("FB7", 0, &mode, &list, heading, &count), 1);
  keep(list);
  EXPECT_EQ(mode, 0);
  EXPECT_STREQ(heading, "A heading that is longer than thirty-ni");
  // Without a marker: mode 0, no heading.
  block("NOMARK", {fieldDef("A", "1", "", &a)});
  ASSERT_EQ(mvl_form_read_block("NOMARK", 0, &mode, &list, heading, &count), 1);
  keep(list);
  EXPECT_EQ(mode, 0);
  EXPECT_STREQ(heading, "");
  // No field, no block.
  block("NOFIELD", {fieldDef("PLAIN", "1", "", nullptr), fieldDef("LONGNAME", "1", "", &a)});
  // A block that exists but has no usable field gives -2 and a null list, while a block that does
  // not exist gives 0.
  EXPECT_EQ(mvl_form_read_block("NOFIELD", 0, &mode, &list, heading, &count), -2);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(mvl_form_read_block("NOSUCH", 0, &mode, &list, heading, &count), 0);
}

TEST_F(FormulaBlocks, HeadingsThatNameAMessage) {
  // The process id keeps test runs that happen at the same time from sharing the folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("formula_msg_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "enu" / "mvx");
  // The message number differs from the heading's: number 15 of "mvlcalcu" is found as entry 215
  // of this file, in the mvx folder.
  std::ofstream(dir / "enu" / "mvx" / "mavren13.msg") << "215 Calculator of module MVX\n";
  // The file holds a backslash and an n, not a real line break. In the heading they vanish and
  // leave "Sevenlines".
  std::ofstream(dir / "enu" / "mycat.msg") << "7 Seven\\nlines\n1000 Thousand\n";
  const char* before = std::getenv("KORV_MSG_DIR");
  // Copied because setenv may invalidate what getenv returned; afterwards before serves just to
  // tell whether the variable was set.
  const std::string saved = before ? before : "";
  setenv("KORV_MSG_DIR", dir.c_str(), 1);
  KvRbChain catalogue(kvutBuildList(RTSTR, "mycat", RTNONE));
  KvRbChain number(kvutBuildList(RTSHORT, 7, RTNONE));
  ASSERT_EQ(kvedPutSym("FCAT", catalogue.get()), RTNORM);
  ASSERT_EQ(kvedPutSym("FNUM", number.get()), RTNORM);
  // Names and numbers may be given directly or through variables, and an unset number variable
  // stands for 1000. A message call that cannot be resolved stays, in capitals. Other text,
  // including the misspelled mvlmsx, is left as it is.
  struct {
    const char* heading;
    const char* expected;
  } const cases[] = {
      {"(mvxmsg \\\"MVLCALCU\\\" 15)", "Calculator of module MVX"},
      {"(MVXMSG \"mvlcalcu\" 15)", "Calculator of module MVX"},
      {"(mvlmsg fcat fnum)", "Sevenlines"},
      {"(mvlmsg \"mycat\" nosuchvar)", "Thousand"},
      {"(mvlmsg \"mycat\" 8)", "(MVLMSG \"MYCAT\" 8)"},
      {"(mvlmsg nosuchvar 7)", "(MVLMSG NOSUCHVAR 7)"},
      {"(mvlmsg)", "(MVLMSG)"},
      {"Plain heading", "Plain heading"},
      {"(mvlmsx \"mycat\" 7)", "(mvlmsx \"mycat\" 7)"},
  };
  for (const auto& c : cases) {
    char heading[MVL_FORM_HEADING_SIZE];
    std::snprintf(heading, sizeof heading, "%s", c.heading);
    // Works in place, so the message replaces the expression in the same buffer and has to fit its
    // size.
    mvl_form_expand_heading(heading, sizeof heading);
    EXPECT_STREQ(heading, c.expected) << c.heading;
  }
  if (before) setenv("KORV_MSG_DIR", saved.c_str(), 1);
  else unsetenv("KORV_MSG_DIR");
  mvl_msg_release_memory(0);
  std::filesystem::remove_all(dir);
}

// A value goes into a field's 34 characters in the field's notation, in exponent form where that
// is too long (with the digits that read back as the value, at least the field's decimals), and
// is refused where no form fits: never cut, never rounded to another number.
TEST_F(FormulaBlocks, ValuesFormatByDecimalsExponentAndTrailingModeLeavingDimzin) {
  // Trailing mode 1 keeps the zeros and mode 0 drops them, whatever DIMZIN says. Mode 5 follows
  // DIMZIN: 12.5 with three decimals is "12.5" at 8 and "12.500" at 0. Nine decimals give eight,
  // and "abc" counts as 0.
  struct {
    const char* value;
    int decimals, exponent, trailing;
    int16_t dimzin;
    const char* expected;
    const char* inThree;  // into 3 characters; null: refused
  } const cases[] = {
      {"12.5", 2, 0, 1, 8, "12.50", nullptr},
      {"12.5", 2, 0, 0, 0, "12.5", nullptr},
      {"12.5", 3, 0, 5, 8, "12.5", nullptr},
      {"12.5", 3, 0, 5, 0, "12.500", nullptr},
      {"12.5", 2, 1, 1, 0, "1.25E+01", nullptr},
      {"-3", 0, 0, 1, 0, "-3", "-3"},
      {"1", 9, 0, 1, 0, "1.00000000", nullptr},
      {"abc", 1, 0, 1, 0, "0.0", "0.0"},
      {"2.50", 4, 0, 0, 4, "2.5", "2.5"},
      {"1e40", 2, 0, 1, 0, "1.00E+40", nullptr},  // 41 digits in decimals
      {"1e40", 0, 0, 0, 0, "1E+40", nullptr},
      {"-1e32", 0, 0, 1, 0, "-100000000000000005366162204393472", nullptr},  // 34 characters fit
      {"1.5e33", 2, 0, 1, 0, "1.50E+33", nullptr},
      {"1.5e40", 0, 0, 1, 0, "1.5E+40", nullptr},
      {"-1.2345678901234566e40", 2, 0, 0, 0, "-1.2345678901234566E+40", nullptr},
      {"1.5e70", 0, 0, 1, 0, "1.5E+70", nullptr},  // too long even for the host's decimals
      {"1e400", 2, 0, 1, 0, nullptr, nullptr},  // no finite number: no form
  };
  for (const auto& c : cases) {
    setDimzin(c.dimzin);
    // Zeroed on the stack and not made by mvl_form_new_field, as just the value and the three
    // format members matter here.
    MvlFormField f{};
    std::snprintf(f.value, sizeof f.value, "%s", c.value);
    f.decimals = static_cast<int16_t>(c.decimals);
    f.exponent = static_cast<int16_t>(c.exponent);
    f.trailing = static_cast<int16_t>(c.trailing);
    char text[MVL_FORM_VALUE_SIZE];
    // For 1.5e33 with two decimals the plain form needs 34 digits, a point and two more, 37 in
    // all, so it goes to "1.50E+33". A minus sign and 33 digits are 34 and stay plain.
    EXPECT_EQ(mvl_form_format_value(&f, text, sizeof text), c.expected ? 1 : 0) << c.value;
    EXPECT_STREQ(text, c.expected ? c.expected : "") << c.value << " " << c.decimals << " " << c.trailing;
    // The formatter may change DIMZIN while it works, but must put it back, also when it refuses
    // the value.
    EXPECT_EQ(dimzin(), c.dimzin);
    // Three characters and the terminator. "12.5" has four and no shorter form, so it is refused,
    // and the buffer is left empty.
    char small[4];
    EXPECT_EQ(mvl_form_format_value(&f, small, sizeof small), c.inThree ? 1 : 0) << c.value;
    EXPECT_STREQ(small, c.inThree ? c.inThree : "") << c.value;
  }
}

TEST_F(FormulaBlocks, TemplatesExpandAndCheck) {
  // Both fields live on the stack and are linked by hand, so they must not be given to keep, which
  // would free them.
  MvlFormField a{};
  MvlFormField b{};
  std::strcpy(a.name, "A");
  std::strcpy(a.value, "12.5");
  a.decimals = 2;
  a.trailing = 1;
  a.next = &b;
  std::strcpy(b.name, "BREITE");
  std::strcpy(b.value, "3");
  setDimzin(0);
  // A template that does not start with a quote, or never closes it, is taken as it stands.
  // Otherwise quoted parts are copied, and words outside them are field names, found in either
  // case and replaced by the formatted value. An unknown word leaves no text and is reported by at
  // most seven characters.
  struct {
    const char* tmpl;
    const char* expanded;
    int checks;
    const char* word;
  } const cases[] = {
      {"A plain text without quotes", "A plain text without quotes", 1, ""},
      {"\"A=\" A \"mm\"", "A=12.50mm", 1, ""},
      {"\"A=\"a\"mm\"", "A=12.50mm", 1, ""},
      {"\"B \" breite \" x \" A", "B 3 x 12.50", 1, ""},
      {"\"x\" Q \"y\"", "xy", 0, "Q"},
      {"\"x\" BREITEN", "x", 0, "BREITEN"},
      {"\"x\" LAENGERWORT", "x", 0, "LAENGER"},
      {"\"open only A", "open only A", 1, ""},
      {"\"\"", "", 1, ""},
  };
  for (const auto& c : cases) {
    char out[MVL_FORM_TEXT_SIZE];
    char word[MVL_FORM_NAME_SIZE];
    // With an output buffer the call succeeds even when a word is unknown; the word just yields
    // nothing.
    EXPECT_EQ(mvl_form_expand_text(c.tmpl, &a, word, out), 1);
    EXPECT_STREQ(out, c.expanded) << c.tmpl;
    // Without a buffer the same call is a check: it returns 0 and names the unknown word.
    EXPECT_EQ(mvl_form_expand_text(c.tmpl, &a, word, nullptr), c.checks) << c.tmpl;
    EXPECT_STREQ(word, c.word) << c.tmpl;
  }
  // An expansion is cut to the text size.
  std::string big(1, '"');
  big.append(3000, 'z').append("\" A");
  char out[MVL_FORM_TEXT_SIZE];
  // The quoted part alone is longer than the buffer, so 2035 letters remain and nothing of A's
  // "12.50". The word argument may be null.
  EXPECT_EQ(mvl_form_expand_text(big.c_str(), &a, nullptr, out), 1);
  EXPECT_EQ(std::string(out), std::string(2035, 'z'));
}

TEST_F(FormulaBlocks, ReferenceFieldsTakeTheAttributeValues) {
  areaBlock("Area", 1);
  kds_name ref;
  // The attribute for A replaces the default 1 with 3, the empty one for B reads as NULLSTR, Z
  // matches no field and is ignored, and C keeps its 0 for want of an attribute.
  placeReference("AREA", {{"A", "3"}, {"B", ""}, {"Z", "77"}}, ref);
  const ReferenceFields read = referenceFields(ref);
  ASSERT_EQ(read.result, 1);
  EXPECT_EQ(names(read.list), "C=0 A=3 B=NULLSTR ");
  EXPECT_EQ(read.count, 3);
  EXPECT_STREQ(read.heading, "Area");
  EXPECT_EQ(read.mode, 1);
  EXPECT_STREQ(read.block, "AREA");
  int status = 0;
  // Reading the fields succeeds for this reference, but evaluating it does not: the result is 0
  // with status -3.
  EXPECT_EQ(mvl_form_eval_insert(0, ref, &status), 0);
  EXPECT_EQ(status, -3);

  // A line is no block reference: the read gives 0 and no list, and the evaluation reports the
  // same -3.
  kds_name line;
  make(kvutBuildList(RTDXF0, "LINE", 10, kO, 11, kO, RTNONE), line);
  const ReferenceFields none = referenceFields(line);
  EXPECT_EQ(none.result, 0);
  EXPECT_EQ(none.list, nullptr);
  // Reset, so that the -3 below comes from this call and not from the one before.
  status = 0;
  EXPECT_EQ(mvl_form_eval_insert(0, line, &status), 0);
  EXPECT_EQ(status, -3);
}

TEST_F(FormulaBlocks, ReactorClearsTheVariablesAtStartupAndTakesTheEditMessageOnlyWhenAsked) {
  // The Lisp value T, used to switch the two variables on before each step that may clear them.
  KvRbChain t(kvutBuildList(RTT, RTNONE));
  // An empty answer and an explicit nil both count as nil; the returned buffer is freed by the
  // chain.
  auto isNil = [](const char* symbol) {
    resbuf* v = nullptr;
    EXPECT_EQ(kvedGetSym(symbol, &v), RTNORM);
    KvRbChain held(v);
    return !v || v->restype == RTNIL;
  };
  // Both variables are set again for each round; the startup of another application must leave
  // them and that of MVL must clear them.
  for (const char* app : {"other", "MVL"}) {
    ASSERT_EQ(kvedPutSym("mvlformeditvar", t.get()), RTNORM);
    ASSERT_EQ(kvedPutSym("blostart", t.get()), RTNORM);
    mvl_disp_get()->sendDwgStartup(app);
    EXPECT_EQ(isNil("mvlformeditvar"), std::string(app) == "MVL");
    EXPECT_EQ(isNil("blostart"), std::string(app) == "MVL");
  }
  MvlFormEditMessage message{};
  message.kind = 'F';
  // A value the reactor does not give in these cases, so finding it unchanged shows that the
  // message was not taken.
  message.result = 99;
  mvl_disp_get()->sendMsg(1, &message);
  // The MVL startup in the loop has just cleared the variable, so even the right kind 'F' is
  // passed over.
  EXPECT_EQ(message.result, 99) << "mvlformeditvar is nil";
  ASSERT_EQ(kvedPutSym("mvlformeditvar", t.get()), RTNORM);
  // With the variable set, these kinds are still left alone; 'F' is the one taken below.
  for (char kind : {'A', 'X'}) {
    message.kind = kind;
    mvl_disp_get()->sendMsg(1, &message);
    EXPECT_EQ(message.result, 99) << kind;
  }
  mvl_disp_get()->sendMsg(2, &message);
  EXPECT_EQ(message.result, 99);
  // A message whose set cannot be read: the record says the check failed.
  message.kind = 'F';
  mvl_disp_get()->sendMsg(1, &message);
  EXPECT_EQ(message.result, -3);
  // A message without a record has to be passed over quietly, even while the variable is set.
  mvl_disp_get()->sendMsg(1, nullptr);
}

}  // namespace
