// Attribute lists: the append cursor, lookups by tag, copies, and the readers of block
// references and block definitions.
#include "korvm/blocks/attributes.h"
#include "tests/korvm/blocks/attr_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/app/config_schema.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/rb_list.h"
#include "korvm/texts/translation_records.h"
#include "mavren/cfg/mvl_cfg.h"
#include "tests/support/module_fixture.h"

namespace {

const double kO[3] = {0, 0, 0};

// "tag=value" (format after a "/" when there is one) for each entry.
std::vector<std::string> entries(const mvl_al_att* list) { return attrEntries(list); }

using Texts = std::vector<std::string>;

}  // namespace

TEST(AttributeLists, TheAppendCursorBuildsAndInsertsBehindItsEntry) {
  mvl_al_att* cursor = nullptr;
  mvl_al_att* head = mvl_al_att_build(&cursor, "A", "1", nullptr, "B", nullptr, "fb", nullptr);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(cursor, head->next);
  EXPECT_EQ(entries(head), (Texts{"A=1", "B=(null)/fb"}));
  // Behind the first entry: the entries that followed it come after the new ones.
  mvl_al_att* at = head;
  mvl_al_att* added = mvl_al_att_build(&at, "X", "x", nullptr, "Y", "y", nullptr, nullptr);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(head->next, added);
  EXPECT_STREQ(at->tag, "Y");
  EXPECT_EQ(entries(head), (Texts{"A=1", "X=x", "Y=y", "B=(null)/fb"}));
  // Nothing given: nothing appended, the cursor stays.
  EXPECT_EQ(mvl_al_att_build(&at, nullptr), nullptr);
  EXPECT_STREQ(at->tag, "Y");
  EXPECT_EQ(mvl_al_att_build(nullptr, "A", "1", nullptr, nullptr), nullptr);

  EXPECT_EQ(mvl_al_att_free(&head), 1);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(mvl_al_att_free(&head), 1);
  EXPECT_EQ(mvl_al_att_free(nullptr), 1);
}

TEST(AttributeLists, LookupByTagFillsTheOutsUpToTheFirstMissingTag) {
  mvl_al_att* cursor = nullptr;
  mvl_al_att* list =
      mvl_al_att_build(&cursor, "POS", "12", "f12", "Qty", "3", nullptr, "pos", "second", nullptr, nullptr);
  ASSERT_NE(list, nullptr);

  char *v1 = nullptr, *f1 = nullptr, *v2 = nullptr, *v3 = nullptr;
  int position = 0;
  // Without regard to case, and the first entry of a tag wins.
  EXPECT_EQ(mvl_al_att_getval(list, &position, "pos", &v1, &f1, "QTY", &v2, nullptr, nullptr), 1);
  EXPECT_EQ(position, 3);
  EXPECT_STREQ(v1, "12");
  EXPECT_STREQ(f1, "f12");
  EXPECT_STREQ(v2, "3");
  EXPECT_EQ(v1, list->value);  // into the list, not copies

  // The second of three missing: 0, the position names it, the first request's outs are set.
  v1 = f1 = v2 = v3 = nullptr;
  EXPECT_EQ(mvl_al_att_getval(list, &position, "Qty", &v1, &f1, "NONE", &v2, nullptr, "POS", &v3, nullptr, nullptr),
            0);
  EXPECT_EQ(position, 2);
  EXPECT_STREQ(v1, "3");
  EXPECT_EQ(f1, nullptr);
  EXPECT_EQ(v3, nullptr);
  EXPECT_EQ(mvl_al_att_getval(nullptr, nullptr, "POS", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(mvl_al_att_getval(nullptr, &position, nullptr), 1);
  EXPECT_EQ(position, 1);
  mvl_al_att_free(&list);
}

TEST(AttributeLists, CopiesAreWholeAndNeverOverwriteAList) {
  mvl_al_att* cursor = nullptr;
  mvl_al_att* source = mvl_al_att_build(&cursor, "A", "1", "fa", "B", nullptr, nullptr, nullptr);
  mvl_al_att* copy = nullptr;
  ASSERT_EQ(mvl_make_copy_attrlist(source, &copy), 1);
  EXPECT_EQ(entries(copy), entries(source));
  EXPECT_NE(copy->tag, source->tag);
  EXPECT_NE(copy->format, source->format);
  // A destination that already holds a list is refused and kept.
  mvl_al_att* held = copy;
  EXPECT_EQ(mvl_make_copy_attrlist(source, &copy), 0);
  EXPECT_EQ(copy, held);
  EXPECT_EQ(mvl_make_copy_attrlist(source, nullptr), 0);
  mvl_al_att* empty = nullptr;
  EXPECT_EQ(mvl_make_copy_attrlist(nullptr, &empty), 1);
  EXPECT_EQ(empty, nullptr);
  mvl_al_att_free(&copy);
  mvl_al_att_free(&source);
}

namespace {

class AttributeReaders : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    // The readers ask the configuration whether the online translation is on.
    ASSERT_EQ(mvl_cfgapp_reg("mvl", mvl_cfg_schema), 1);
    ModuleComponentsTest::SetUp();
    // INNER: a circle with a definition of its own. PART: definitions with and without a prompt
    // and default, a tag with a field width, and a reference of INNER with an attribute.
    make(kvutBuildList(RTDXF0, "BLOCK", 2, "INNER", 70, 2, 10, kO, RTNONE));
    make(kvutBuildList(RTDXF0, "CIRCLE", 10, kO, 40, 1.0, RTNONE));
    make(attdef("IN", "inner", "in?"));
    make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
    make(kvutBuildList(RTDXF0, "BLOCK", 2, "PART", 70, 2, 10, kO, RTNONE));
    make(attdef("POS", "1", "Position?"));
    make(kvutBuildList(RTDXF0, "LINE", 10, kO, 11, kO, RTNONE));
    make(attdef("MVL-REV-NR{2}", "", nullptr));
    make(kvutBuildList(RTDXF0, "INSERT", 66, 1, 2, "INNER", 10, kO, RTNONE));
    make(attrib("IN", "nested"));
    make(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
    make(attdef("pos", "2", "again"));
    make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
    // A reference with attributes (a tag twice, a field width), then a second one.
    make(kvutBuildList(RTDXF0, "INSERT", 66, 1, 2, "PART", 10, kO, RTNONE));
    make(attrib("POS", "7"));
    make(attrib("MVL-REV-NR{2}", "b"));
    make(attrib("POS", "8"));
    make(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
    last(part);
    make(kvutBuildList(RTDXF0, "INSERT", 66, 1, 2, "PART", 10, kO, RTNONE));
    make(attrib("AFTER", "x"));
    make(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
    make(kvutBuildList(RTDXF0, "INSERT", 2, "PART", 10, kO, RTNONE));
    last(plain);
  }
  static resbuf* attdef(const char* tag, const char* value, const char* prompt) {
    resbuf* list = kvutBuildList(RTDXF0, "ATTDEF", 10, kO, 40, 1.0, 1, value, 2, tag, 70, 0, RTNONE);
    if (prompt) {
      resbuf* end = list;
      while (end->next) end = end->next;
      end->next = kvutBuildList(3, prompt, RTNONE);
    }
    return list;
  }
  static resbuf* attrib(const char* tag, const char* value) {
    return kvutBuildList(RTDXF0, "ATTRIB", 10, kO, 40, 1.0, 1, value, 2, tag, 70, 0, RTNONE);
  }
  void TearDown() override {
    ModuleComponentsTest::TearDown();
    setSwitch(1);  // the user's configuration keeps what differs from the schema
    mvl_cfgapp_term("mvl");
  }
  static void setSwitch(int16_t value) {
    ASSERT_EQ(mvl_cfgset(nullptr, "mvl@tools@trans@onlinetranslation", &value), 1);
  }
  void make(resbuf* given) {
    KvRbChain list(given);
    kds_name name = {0, 0};
    ASSERT_EQ(kvdbEntMakeX(list.get(), name), RTNORM);
  }
  void last(kds_name name) { ASSERT_EQ(kvdbEntLast(name), RTNORM); }
  kds_name part = {0, 0};
  kds_name plain = {0, 0};
};

}  // namespace

TEST_F(AttributeReaders, AReferencesAttributesUpToItsSequenceEnd) {
  for (int16_t mode : {0, 1, 2}) {
    mvl_al_att* list = nullptr;
    ASSERT_EQ(mvl_al_al(part, &list, mode), 1) << mode;
    // The first attribute of a tag wins; the field width is no part of the tag; no format.
    EXPECT_EQ(entries(list), (Texts{"POS=7", "MVL-REV-NR=b"})) << mode;
    mvl_al_att_free(&list);
  }
  // Appended behind what the list holds; a tag it holds already is not added again.
  mvl_al_att* cursor = nullptr;
  mvl_al_att* list = mvl_al_att_build(&cursor, "MVL-REV-NR", "held", nullptr, nullptr);
  ASSERT_EQ(mvl_al_al(part, &list, 2), 1);
  EXPECT_EQ(entries(list), (Texts{"MVL-REV-NR=held", "POS=7"}));
  mvl_al_att_free(&list);
  // Without attributes: 1 and nothing. A name that is no entity: 0.
  ASSERT_EQ(mvl_al_al(plain, &list, 2), 1);
  EXPECT_EQ(list, nullptr);
  kds_name none = {0, 0};
  EXPECT_EQ(mvl_al_al(none, &list, 2), 0);
  EXPECT_EQ(mvl_al_al(part, nullptr, 2), 0);
}

TEST_F(AttributeReaders, ABlocksDefinitionsByGroupCode) {
  struct Case {
    int16_t code;
    Texts expected;
  } cases[] = {
      // Not the definitions of the nested reference's block; "" where a definition has no text.
      {3, {"POS=Position?", "MVL-REV-NR=", "pos=again"}},
      {1, {"POS=1", "MVL-REV-NR=", "pos=2"}},
      {70, {"POS=", "MVL-REV-NR=", "pos="}},  // a code that carries no text
  };
  for (const Case& k : cases) {
    mvl_al_att* list = nullptr;
    EXPECT_EQ(mvl_al_tal("part", &list, k.code, 2), 1) << k.code;
    EXPECT_EQ(entries(list), k.expected) << k.code;
    mvl_al_att_free(&list);
  }
  mvl_al_att* list = nullptr;
  EXPECT_EQ(mvl_al_tal("NOSUCH", &list, 3, 2), 0);
  EXPECT_EQ(mvl_al_tal(nullptr, &list, 3, 2), 0);
  EXPECT_EQ(list, nullptr);
}

TEST_F(AttributeReaders, AUserBreakStopsTheReadersKeepingWhatWasRead) {
  mvl_al_att* list = nullptr;
  kvedInputRequestBreak();
  EXPECT_EQ(mvl_al_al(part, &list, 2), 0);
  EXPECT_EQ(entries(list), (Texts{"POS=7"}));
  mvl_al_att_free(&list);
  kvedInputRequestBreak();
  EXPECT_EQ(mvl_al_tal("PART", &list, 3, 2), 0);
  EXPECT_EQ(entries(list), (Texts{"POS=Position?"}));
  mvl_al_att_free(&list);
}

TEST_F(AttributeReaders, BaseReachesTheListsThroughItsServices) {
  const MvlNeighbourServices& services = mvl_neighbour_services();
  ASSERT_TRUE(services.alAttAppend && services.alAttFree && services.alAttGetval && services.makeCopyAttrlist &&
              services.alAl && services.alTal);
  mvl_al_att* list = nullptr;
  ASSERT_EQ(services.alAl(part, &list, 2), 1);
  mvl_al_att* cursor = list->next;
  ASSERT_NE(services.alAttAppend(&cursor, "NEW", "n", nullptr), nullptr);
  char* value = nullptr;
  EXPECT_EQ(services.alAttGetval(list, nullptr, "new", &value, nullptr, nullptr), 1);
  EXPECT_STREQ(value, "n");
  services.alAttFree(&list);
  EXPECT_EQ(list, nullptr);
}

TEST_F(AttributeReaders, TranslationModesTakeTheRecordsSourceAndTranslateAStoredOne) {
  // A reference whose attributes carry translation records: unedited in the current language,
  // edited since it was written, unedited in another language, and one without a record.
  make(kvutBuildList(RTDXF0, "INSERT", 66, 1, 2, "PART", 10, kO, RTNONE));
  struct Attribute {
    const char* tag;
    const char* value;
    const char* source;
    const char* written;
    const char* language;
  } attributes[] = {
      {"SAME", "Hallo", "MVLTRATX,Hallo", "Hallo", "ENU"},
      {"EDITED", "mine", "MVLTRATX,Hallo", "Hallo", "ENU"},
      {"OTHER{4}", "Bonjour", "MVLTRATX,Hallo", "Bonjour", "FRA"},
      {"PLAIN", "p", nullptr, nullptr, nullptr},
  };
  for (const Attribute& a : attributes) make(attrib(a.tag, a.value));
  make(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
  kds_name insert = {0, 0};
  last(insert);
  kds_name e = {insert[0], insert[1]};
  for (const Attribute& a : attributes) {
    ASSERT_EQ(kvdbEntNext(e, e), RTNORM);
    if (!a.source) continue;
    int16_t status = 0, reserved = 0;
    double width = 1.0;
    const char *source = a.source, *written = a.written, *language = a.language;
    ASSERT_EQ(mvl_tra_record(e, MVL_TRA_RECORD_WRITE, MVL_TRA_KIND_TEXT, &status, &source, &written, &language, &width,
                             &reserved),
              1);
  }

  struct Case {
    int16_t online, mode;
    Texts expected;
  } cases[] = {
      {1, 0, {"SAME=Hallo", "EDITED=mine", "OTHER=Bonjour", "PLAIN=p"}},
      {1, 1, {"SAME=Hallo/MVLTRATX,Hallo", "EDITED=mine/MVLTRATX,Hallo", "OTHER=Bonjour/MVLTRATX,Hallo", "PLAIN=p"}},
      // Only unedited texts keep their source; one stored in another language is translated.
      {1, 2, {"SAME=Hallo/MVLTRATX,Hallo", "EDITED=mine", "OTHER=Hallo/MVLTRATX,Hallo", "PLAIN=p"}},
      {0, 2, {"SAME=Hallo", "EDITED=mine", "OTHER=Bonjour", "PLAIN=p"}},
  };
  for (const Case& c : cases) {
    setSwitch(c.online);
    mvl_al_att* list = nullptr;
    EXPECT_EQ(mvl_al_al(insert, &list, c.mode), 1) << c.mode;
    EXPECT_EQ(entries(list), c.expected) << c.online << " " << c.mode;
    mvl_al_att_free(&list);
  }
  // Without the setting the reader fails.
  mvl_cfgapp_term("mvl");
  mvl_al_att* list = nullptr;
  EXPECT_EQ(mvl_al_al(insert, &list, 2), 0);
  EXPECT_EQ(list, nullptr);
  ASSERT_EQ(mvl_cfgapp_reg("mvl", mvl_cfg_schema), 1);
}

TEST_F(AttributeReaders, APromptsRecordServesTheDefinitionsPrompt) {
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "PROMPTED", 70, 2, 10, kO, RTNONE));
  make(attdef("T", "Bonjour", "Salut"));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  KvRbChain block(kvdbTblSearch("BLOCK", "PROMPTED", 0));
  const resbuf* first = mvl_entassoc(-2, block.get());
  ASSERT_NE(first, nullptr);
  kds_name def = {first->resval.name[0], first->resval.name[1]};
  int16_t status = 0, reserved = 0;
  double width = 1.0;
  const char *source = "MVLTRAPR,Hi", *written = "Salut", *language = "FRA";
  ASSERT_EQ(mvl_tra_record(def, MVL_TRA_RECORD_WRITE, MVL_TRA_KIND_PROMPT, &status, &source, &written, &language,
                           &width, &reserved),
            1);
  for (int16_t code : {3, 1}) {
    mvl_al_att* list = nullptr;
    EXPECT_EQ(mvl_al_tal("PROMPTED", &list, code, 2), 1);
    EXPECT_EQ(entries(list), code == 3 ? Texts{"T=Hi/MVLTRAPR,Hi"} : Texts{"T=Bonjour"}) << code;
    mvl_al_att_free(&list);
  }
}
