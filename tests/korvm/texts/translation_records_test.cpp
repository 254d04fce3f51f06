// Translation records on real entities: the groups by kind, versions, records of a foreign
// layout, writing translated texts, the exported functions and the attribute text lists.
#include "korvm/texts/translation_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvm/app/config_schema.h"
#include "korvm/base/rb_list.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"
#include "tests/support/module_fixture.h"

namespace {

const double kO[3] = {0, 0, 0};

class TranslationRecords : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(mvl_cfgapp_reg("mvl", mvl_cfg_schema), 1);
    ModuleComponentsTest::SetUp();
  }
  void TearDown() override {
    mvl_tra_record(nullptr, MVL_TRA_RECORD_RELEASE, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ModuleComponentsTest::TearDown();
    setSwitch(1);  // the user's configuration file keeps what differs from the schema
    mvl_cfgapp_term("mvl");
  }
  void text(const char* value, kds_name out) { make(kvutBuildList(RTDXF0, "TEXT", 10, kO, 40, 2.0, 1, value, RTNONE), out); }
  void attdef(const char* value, const char* prompt, kds_name out) {
    make(kvutBuildList(RTDXF0, "ATTDEF", 10, kO, 40, 2.0, 1, value, 2, "TAG", 3, prompt, 70, 0, RTNONE), out);
  }
  // The entity's group of a code as text.
  static std::string group(const kds_name e, int code) {
    KvRbChain list(kvdbEntGet(e));
    const resbuf* g = mvl_entassoc(code, list.get());
    if (!g) return "-";
    if (g->restype == 1 || g->restype == 3) return g->resval.str;
    char text[32];
    std::snprintf(text, sizeof text, "%g", g->resval.real);
    return text;
  }
  // Every translation record of the entity: the application and its values, compactly.
  static std::string records(const kds_name e) {
    KvRbChain apps(kvutBuildList(RTSTR, "MAVREN_MVLTRA_*", RTNONE));
    KvRbChain list(kvdbEntGetX(e, apps.get()));
    std::string out;
    const resbuf* rb = mvl_entassoc(-3, list.get());
    for (rb = rb ? rb->next : nullptr; rb; rb = rb->next) {
      if (!out.empty()) out += ' ';
      switch (rb->restype) {
        case 1070:
          out += std::to_string(rb->resval.i16);
          break;
        case 1040: {
          char n[32];
          std::snprintf(n, sizeof n, "%g", rb->resval.real);
          out += n;
          break;
        }
        default:
          out += rb->resval.str ? rb->resval.str : "";
      }
    }
    return out;
  }
  // Puts extended data of the application (registered) on the entity.
  static void putData(const kds_name e, const char* app, resbuf* values) {
    ASSERT_EQ(kvdbRegApp(app), RTNORM);
    KvRbChain list(kvdbEntGet(e));
    KvRbChain data(kvutBuildList(-3, 1001, app, RTNONE));
    data->next->next = values;
    KvRbAppender(list).append(data.release());
    ASSERT_EQ(kvdbEntMod(list.get()), RTNORM);
  }
  static int write(const kds_name e, int16_t kind, const char* source, const char* written, int16_t status = 0,
                   double width = 1.0) {
    const char* language = "ENU";
    int16_t reserved = 0;
    return mvl_tra_record(e, MVL_TRA_RECORD_WRITE, kind, &status, &source, &written, &language, &width, &reserved);
  }
  static int op(const kds_name e, int16_t operation, int16_t kind) {
    return mvl_tra_record(e, operation, kind, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  static void setSwitch(int16_t value) {
    ASSERT_EQ(mvl_cfgset(nullptr, "mvl@tools@trans@onlinetranslation", &value), 1);
  }
};

TEST_F(TranslationRecords, GroupsByKindTheTextsGroupFirst) {
  kds_name a = {0, 0};
  attdef("v", "Enter value", a);
  EXPECT_EQ(records(a), "");
  ASSERT_EQ(write(a, MVL_TRA_KIND_PROMPT, "MVLTRAPR,Enter %s,value", "Enter value"), 1);
  EXPECT_EQ(records(a), "MAVREN_MVLTRA_14 { 3 MVLTRAPR,Enter %s,value Enter value ENU 0 0 }");
  ASSERT_EQ(write(a, MVL_TRA_KIND_TEXT, "MVLTRATX,%d,5", "5", 0, 0.8), 1);
  EXPECT_EQ(records(a), "MAVREN_MVLTRA_14 { 1 MVLTRATX,%d,5 5 ENU 0 0.8 0 } { 3 MVLTRAPR,Enter %s,value Enter value ENU 0 0 }");
  // Rewriting the prompt keeps the text's group first, with its width factor.
  ASSERT_EQ(write(a, MVL_TRA_KIND_PROMPT, "(MVLMSG mvlbasc 85)", "English", 1), 1);
  EXPECT_EQ(records(a), "MAVREN_MVLTRA_14 { 1 MVLTRATX,%d,5 5 ENU 0 0.8 0 } { 3 (MVLMSG mvlbasc 85) English ENU 1 0 }");

  int16_t status = -1;
  const char *source = nullptr, *written = nullptr, *language = nullptr;
  double width = -1;
  ASSERT_EQ(mvl_tra_record(a, MVL_TRA_RECORD_READ, MVL_TRA_KIND_TEXT, &status, &source, &written, &language, &width,
                           nullptr),
            1);
  EXPECT_STREQ(source, "MVLTRATX,%d,5");
  EXPECT_EQ(width, 0.8);
  ASSERT_EQ(mvl_tra_record(a, MVL_TRA_RECORD_USE, MVL_TRA_KIND_PROMPT, &status, &source, &written, &language, &width,
                           nullptr),
            1);
  EXPECT_EQ(status, 1);
  EXPECT_STREQ(written, "English");
  EXPECT_EQ(width, 0.8);  // a prompt has none: untouched
  op(a, MVL_TRA_RECORD_RELEASE, 1);

  ASSERT_EQ(op(a, MVL_TRA_RECORD_DELETE, MVL_TRA_KIND_TEXT), 1);
  EXPECT_EQ(records(a), "MAVREN_MVLTRA_14 { 3 (MVLMSG mvlbasc 85) English ENU 1 0 }");
  ASSERT_EQ(op(a, MVL_TRA_RECORD_DELETE, MVL_TRA_KIND_TEXT), 1);  // none: nothing to do
  ASSERT_EQ(op(a, MVL_TRA_RECORD_DELETE, MVL_TRA_KIND_PROMPT), 1);
  EXPECT_EQ(records(a), "");
  // No record: the outputs stay as they are.
  source = "untouched";
  ASSERT_EQ(mvl_tra_record(a, MVL_TRA_RECORD_READ, MVL_TRA_KIND_TEXT, nullptr, &source, nullptr, nullptr, nullptr,
                           nullptr),
            1);
  EXPECT_STREQ(source, "untouched");
  op(a, MVL_TRA_RECORD_RELEASE, 1);
}

TEST_F(TranslationRecords, OtherVersionsAndForeignLayouts) {
  kds_name old = {0, 0}, foreign = {0, 0};
  text("5", old);
  putData(old, "MAVREN_MVLTRA_13",
          kvutBuildList(1002, "{", 1070, 1, 1000, "MVLTRATX,%d,5", 1000, "5", 1000, "DEU", 1070, 0, 1040, 1.0, 1070, 0,
                        1002, "}", RTNONE));
  EXPECT_EQ(mvl_tra_compare_text(old, "5", MVL_TRA_KIND_TEXT), 1);  // any version is read
  ASSERT_EQ(write(old, MVL_TRA_KIND_PROMPT, "p", "p"), 1);
  EXPECT_EQ(records(old), "MAVREN_MVLTRA_14 { 1 MVLTRATX,%d,5 5 DEU 0 1 0 } { 3 p p ENU 0 0 }");

  // A record of another layout is reported as unreadable; the text stays as it is.
  text("keep me", foreign);
  putData(foreign, "MAVREN_MVLTRA_14", kvutBuildList(1002, "{", 1070, 1, 1000, "only a source", 1002, "}", RTNONE));
  EXPECT_EQ(mvl_tra_compare_text(foreign, "keep me", MVL_TRA_KIND_TEXT), -1);
  EXPECT_EQ(mvl_tra_productstr(foreign, MVL_TRA_KIND_TEXT), nullptr);
  EXPECT_EQ(mvl_tra_write(foreign, "MVLTRATX,%s,x", "x", 0, 0, MVL_TRA_KIND_TEXT), 0);
  EXPECT_EQ(group(foreign, 1), "keep me");
  EXPECT_EQ(mvl_tra_remove(nullptr, 0), 1);  // stripping removes it
  EXPECT_EQ(records(foreign), "");
  EXPECT_EQ(records(old), "");
}

TEST_F(TranslationRecords, WritingTranslatedTexts) {
  kds_name t = {0, 0}, m = {0, 0};
  text("old", t);
  // The fit length narrows the text from the given width factor; the record keeps that factor.
  ASSERT_EQ(mvl_tra_write_text(t, MVL_TRA_KIND_TEXT, 1, 0, "MVLTRATX{2},Nut M%d,8", "DEU", 2, 0.9, 0, "Nut M8"), 11);
  EXPECT_EQ(group(t, 1), "Nut M8");
  EXPECT_LT(std::stod(group(t, 41)), 0.9);
  EXPECT_EQ(records(t), "MAVREN_MVLTRA_14 { 1 MVLTRATX{2},Nut M%d,8 Nut M8 DEU 0 0.9 0 }");
  // Without storing, only a changed text is written; the record stays.
  ASSERT_EQ(mvl_tra_write_text(t, MVL_TRA_KIND_TEXT, 0, 0, nullptr, "ENU", 0, 0, 0, "Nut M8"), 11);
  EXPECT_EQ(records(t), "MAVREN_MVLTRA_14 { 1 MVLTRATX{2},Nut M%d,8 Nut M8 DEU 0 0.9 0 }");
  EXPECT_EQ(mvl_tra_write_text(t, MVL_TRA_KIND_PROMPT, 0, 0, nullptr, "ENU", 0, 0, 0, "x"), 8);  // no prompt

  // A multi-line text that would grow beyond 250 characters is left alone, successfully.
  make(kvutBuildList(RTDXF0, "MTEXT", 10, kO, 40, 2.0, 1, "short", RTNONE), m);
  const std::string longText(251, 'x');
  EXPECT_EQ(mvl_tra_write_text(m, MVL_TRA_KIND_TEXT, 1, 0, "s", "ENU", 0, 0, 0, longText.c_str()), 11);
  EXPECT_EQ(group(m, 1), "short");
  EXPECT_EQ(records(m), "");
  const std::string fits(250, 'y');
  EXPECT_EQ(mvl_tra_write_text(m, MVL_TRA_KIND_TEXT, 0, 0, nullptr, "ENU", 0, 0, 0, fits.c_str()), 11);
  EXPECT_EQ(group(m, 1), fits);
}

TEST_F(TranslationRecords, WriteKeepsOrDropsTheSourceForm) {
  kds_name t = {0, 0};
  text("Nut M8", t);
  ASSERT_EQ(mvl_tra_write(t, "MVLTRATX,Nut M%d,8", "Nut M8", 0, 0, MVL_TRA_KIND_TEXT), 1);
  EXPECT_EQ(records(t), "MAVREN_MVLTRA_14 { 1 MVLTRATX,Nut M%d,8 Nut M8 ENU 0 1 0 }");
  // Forced: the stored source form is kept while the text is the one written ...
  ASSERT_EQ(mvl_tra_write(t, nullptr, "Nut M8", 0, 1, MVL_TRA_KIND_TEXT), 1);
  EXPECT_EQ(records(t), "MAVREN_MVLTRA_14 { 1 MVLTRATX,Nut M%d,8 Nut M8 ENU 0 1 0 }");
  // ... and an edit by the user drops it.
  KvRbChain list(kvdbEntGet(t));
  resbuf* value = mvl_entassoc(1, list.get());
  mvl_free(value->resval.str);
  value->resval.str = mvl_strdup("Nut M10");
  ASSERT_EQ(kvdbEntMod(list.get()), RTNORM);
  EXPECT_EQ(mvl_tra_compare_text(t, "Nut M10", MVL_TRA_KIND_TEXT), 0);
  ASSERT_EQ(mvl_tra_write(t, nullptr, "Nut M10", 0, 1, MVL_TRA_KIND_TEXT), 1);
  EXPECT_EQ(records(t), "");
  EXPECT_EQ(group(t, 1), "Nut M10");
  // Nothing to translate: the record goes; online translation off: only the text is written.
  ASSERT_EQ(mvl_tra_write(t, "MVLTRATX,a,b", "a", 0, 0, MVL_TRA_KIND_TEXT), 1);
  ASSERT_EQ(mvl_tra_write(t, "same", "same", 0, 0, MVL_TRA_KIND_TEXT), 1);
  EXPECT_EQ(records(t), "");
  ASSERT_EQ(mvl_tra_write(t, "MVLTRATX,a,b", "a", 0, 0, MVL_TRA_KIND_TEXT), 1);
  setSwitch(0);
  ASSERT_EQ(mvl_tra_write(t, "MVLTRATX,c,d", "c", 0, 0, MVL_TRA_KIND_TEXT), 1);
  EXPECT_EQ(records(t), "");
  EXPECT_EQ(group(t, 1), "c");
}

TEST_F(TranslationRecords, SourceFormsCodesAndComparisons) {
  kds_name t = {0, 0};
  text("x", t);
  EXPECT_EQ(mvl_tra_compare_text(t, "x", MVL_TRA_KIND_TEXT), 2);  // no record
  // Appended: the sum is a copy in which GCC 12 at -O3 sees an out-of-bounds offset (a false warning).
  const std::string longSource = std::string("MVLTRATX,%s,").append(400, 'a');
  ASSERT_EQ(write(t, MVL_TRA_KIND_TEXT, longSource.c_str(), "x"), 1);
  char* whole = mvl_tra_productstr(t, MVL_TRA_KIND_TEXT);
  EXPECT_EQ(std::string(whole ? whole : ""), longSource);  // not cut at 256 characters
  mvl_free(whole);
  struct Compare {
    const char* text;
    int result;
  } compares[] = {{"x", 1}, {"y", 0}, {nullptr, 2}};
  for (const Compare& c : compares) EXPECT_EQ(mvl_tra_compare_text(t, c.text, MVL_TRA_KIND_TEXT), c.result);
  const char* language = "A-LANGUAGE-CODE-OF-MANY-LETTERS";
  const char* source = "s";
  const char* written = "x";
  int16_t status = 0;
  double width = 1;
  ASSERT_EQ(mvl_tra_record(t, MVL_TRA_RECORD_WRITE, MVL_TRA_KIND_TEXT, &status, &source, &written, &language, &width,
                           nullptr),
            1);
  char* code = mvl_tra_get_code(t, MVL_TRA_KIND_TEXT);
  EXPECT_STREQ(code, "A-LANGUAGE-");
  mvl_free(code);
  // A dictionary reference gives neither its source form nor its language.
  ASSERT_EQ(write(t, MVL_TRA_KIND_TEXT, "(MVLMSG mvltrans 5)", "x", 1), 1);
  EXPECT_EQ(mvl_tra_productstr(t, MVL_TRA_KIND_TEXT), nullptr);
  EXPECT_EQ(mvl_tra_get_code(t, MVL_TRA_KIND_TEXT), nullptr);
  EXPECT_EQ(mvl_tra_compare_text(t, "x", MVL_TRA_KIND_TEXT), 2);
}

TEST_F(TranslationRecords, RemovingRecords) {
  kds_name a = {0, 0}, inBlock = {0, 0}, plain = {0, 0};
  attdef("v", "p", a);
  ASSERT_EQ(write(a, MVL_TRA_KIND_TEXT, "MVLTRATX,v", "v"), 1);
  ASSERT_EQ(write(a, MVL_TRA_KIND_PROMPT, "", "p"), 1);
  // Of one entity: the kind's group, when it has a source form.
  EXPECT_EQ(mvl_tra_remove(a, MVL_TRA_KIND_PROMPT), 1);
  EXPECT_EQ(records(a), "MAVREN_MVLTRA_14 { 1 MVLTRATX,v v ENU 0 1 0 } { 3  p ENU 0 0 }");
  EXPECT_EQ(mvl_tra_remove(a, MVL_TRA_KIND_TEXT), 1);
  EXPECT_EQ(records(a), "MAVREN_MVLTRA_14 { 3  p ENU 0 0 }");
  // Of the whole drawing: its entities and those of its block definitions, any version.
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "PART", 70, 0, 10, kO, RTNONE));
  make(kvutBuildList(RTDXF0, "TEXT", 10, kO, 40, 2.0, 1, "b", RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  KvRbChain part(kvdbTblSearch("BLOCK", "PART", 0));
  inBlock[0] = mvl_entassoc(-2, part.get())->resval.name[0];
  inBlock[1] = mvl_entassoc(-2, part.get())->resval.name[1];
  ASSERT_EQ(write(inBlock, MVL_TRA_KIND_TEXT, "MVLTRATX,b", "b"), 1);
  text("plain", plain);
  putData(plain, "MAVREN_MVLTRA_13", kvutBuildList(1002, "{", 1002, "}", RTNONE));
  EXPECT_EQ(mvl_tra_remove(nullptr, 0), 1);
  for (const kds_name* e : {&a, &inBlock, &plain}) EXPECT_EQ(records(*e), "");
  EXPECT_EQ(group(plain, 1), "plain");
}

TEST_F(TranslationRecords, TranslatingAndApplyingTexts) {
  char* result = nullptr;
  EXPECT_EQ(mvl_tra_translate("plain", &result), 1);
  EXPECT_EQ(result, nullptr);  // nothing changed: left alone
  const MvlFormatArg eight[] = {8};
  EXPECT_EQ(mvl_tra_translate_args("Bolt M%d", &result, eight, 1), 1);
  EXPECT_STREQ(result, "Bolt M8");
  result = static_cast<char*>(mvl_free(result));
  EXPECT_EQ(mvl_tra_translate_mode("Bolt (mvlmsg mvlbasc 85)", 3, &result), 1);
  EXPECT_STREQ(result, "MVLTRAPR,Bolt %s,(MVLMSG mvlbasc 85)");
  result = static_cast<char*>(mvl_free(result));

  kds_name t = {0, 0}, a = {0, 0}, line = {0, 0};
  text("x", t);
  EXPECT_EQ(mvl_tra_store_translation(t, MVL_TRA_KIND_TEXT, "Size (mvlmsg mvlbasc 85)", 0), 1);
  EXPECT_EQ(group(t, 1), "Size English");
  EXPECT_EQ(records(t), "MAVREN_MVLTRA_14 { 1 MVLTRATX,Size %s,(MVLMSG mvlbasc 85) Size English ENU 0 1 0 }");
  // An unresolved reference is kept as written, so that it can be resolved later.
  EXPECT_EQ(mvl_tra_store_translation(t, MVL_TRA_KIND_TEXT, "(mvlmsg mvlbasc 9999)", 0), 1);
  EXPECT_EQ(group(t, 1), "(MVLMSG mvlbasc 9999)");
  EXPECT_EQ(records(t), "MAVREN_MVLTRA_14 { 1 (mvlmsg mvlbasc 9999) (MVLMSG mvlbasc 9999) ENU 0 1 0 }");

  // A format with arguments; then the entity's own marked text, which is its own source form.
  EXPECT_EQ(mvl_tra_apply(t, 0, "Bolt M%d", eight, 1), 1);
  EXPECT_EQ(records(t), "MAVREN_MVLTRA_14 { 1 MVLTRATX,Bolt M%d,8 Bolt M8 ENU 0 1 0 }");
  EXPECT_EQ(mvl_tra_vapply(t, 0, "MVLTRATX,Nut M%d,6", nullptr, 0), 1);
  EXPECT_EQ(records(t), "MAVREN_MVLTRA_14 { 1 MVLTRATX,Bolt M%d,8 Bolt M8 ENU 0 1 0 }");  // forced, unedited
  attdef("MVLTRATX,Nut M%d,6", "MVLTRAPR,Size of %s,nut", a);
  EXPECT_EQ(mvl_tra_apply(a, 0, nullptr, nullptr, 0), 1);
  EXPECT_EQ(group(a, 1), "Nut M6");
  EXPECT_EQ(group(a, 3), "Size of nut");
  EXPECT_EQ(records(a), "MAVREN_MVLTRA_14 { 1 MVLTRATX,Nut M%d,6 Nut M6 ENU 0 1 0 } "
                        "{ 3 MVLTRAPR,Size of %s,nut Size of nut ENU 0 0 }");
  // Applying again changes nothing; the text's record survives a prompt without a source form.
  EXPECT_EQ(mvl_tra_apply(a, 0, nullptr, nullptr, 0), 1);
  EXPECT_EQ(mvl_tra_apply(a, MVL_TRA_KIND_PROMPT, "Plain prompt", nullptr, 0), 1);
  EXPECT_EQ(group(a, 3), "Plain prompt");
  EXPECT_EQ(records(a), "MAVREN_MVLTRA_14 { 1 MVLTRATX,Nut M%d,6 Nut M6 ENU 0 1 0 }");
  // A prompt that cannot be applied (its record is of a foreign layout) leaves the text alone.
  kds_name damaged = {0, 0};
  attdef("MVLTRATX,Nut M%d,6", "p", damaged);
  putData(damaged, "MAVREN_MVLTRA_14", kvutBuildList(1002, "{", 1070, 3, 1002, "}", RTNONE));
  EXPECT_EQ(mvl_tra_apply(damaged, 0, nullptr, nullptr, 0), 0);
  EXPECT_EQ(group(damaged, 1), "MVLTRATX,Nut M%d,6");
  // An entity that is no text is left alone.
  make(kvutBuildList(RTDXF0, "LINE", 10, kO, 11, kO, RTNONE), line);
  EXPECT_EQ(mvl_tra_apply(line, 0, nullptr, nullptr, 0), 1);
  EXPECT_EQ(mvl_tra_apply(line, 0, "MVLTRATX,x", nullptr, 0), 0);
}

TEST_F(TranslationRecords, MarkersOfApplyRequests) {
  kds_name t = {0, 0};
  text("x", t);
  MvlTraApplyRequest request{{t[0], t[1]}, 7, "Nut M8", nullptr, "MVLTRATX{9},Nut M%d,8", 0, 1.0, 2.5};
  ASSERT_EQ(mvl_tra_make_marker(&request), 1);
  EXPECT_EQ(records(t), "MAVREN_MVLTRA_14 { 1 MVLTRATX{2.5},Nut M%d,8 Nut M8 ENU 0 1 0 }");
  MvlTraApplyRequest plain{{t[0], t[1]}, 1, "plain", "DEU", nullptr, 0, 1.0, 0};
  ASSERT_EQ(mvl_tra_make_marker(&plain), 1);
  EXPECT_EQ(group(t, 1), "plain");
  EXPECT_EQ(records(t), "MAVREN_MVLTRA_14 { 1 MVLTRATX{2.5},Nut M%d,8 Nut M8 ENU 0 1 0 }");
}

TEST_F(TranslationRecords, AttributeTextLists) {
  mvl_tra_attl second{};
  second.input = "MVLTRATX,Rev %d,2";
  mvl_tra_attl first{};
  first.input = "(mvlmsg mvlbasc 85)";
  first.next = &second;
  ASSERT_EQ(mvl_tra_attl_apply(&first, 1), 1);
  EXPECT_STREQ(first.display, "English");
  EXPECT_STREQ(first.source, "MVLTRATX,%s,(MVLMSG mvlbasc 85)");
  EXPECT_STREQ(first.translated, "English");
  EXPECT_STREQ(first.language, "ENU");
  EXPECT_STREQ(second.display, "Rev 2");
  EXPECT_STREQ(second.source, "MVLTRATX,Rev %d,2");
  // The user edits the second text: checking notices it, translating again keeps the edit.
  mvl_free(second.display);
  second.display = mvl_strdup("Rev 3");
  ASSERT_EQ(mvl_tra_attl_check(&first, 1), 1);
  EXPECT_EQ(first.unchanged, 1);
  EXPECT_EQ(second.unchanged, 0);
  ASSERT_EQ(mvl_tra_attl_trans(&first, 1), 1);
  EXPECT_STREQ(first.display, "English");
  EXPECT_STREQ(first.source, "MVLTRATX,%s,(MVLMSG mvlbasc 85)");
  EXPECT_EQ(second.source, nullptr);
  EXPECT_STREQ(second.display, "Rev 3");
  mvl_tra_attl_remove(&first, 1);
  EXPECT_EQ(first.source, nullptr);
  EXPECT_EQ(first.language, nullptr);
  mvl_free(first.display);
  mvl_free(second.display);
}

}  // namespace
