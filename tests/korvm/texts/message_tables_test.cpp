// The translation's messages by number, its table of languages and the language lookup.
#include "korvm/texts/message_tables.h"

#include <gtest/gtest.h>

#include <string>

#include "korvm/app/config_schema.h"
#include "korvm/texts/translation_language.h"
#include "mavren/cfg/mvl_cfg.h"

namespace {

TEST(TranslationMessages, TextsByNumber) {
  struct Case {
    int32_t number;
    const char* text;
  } cases[] = {
      {85, "English"}, {81, "German"}, {5, "\n%d texts translated."}, {58, "Translation"},
      {68, ""},  // declared, no text: the message service's answer
      {999, ""}, // not declared
  };
  for (const Case& c : cases) EXPECT_STREQ(mvl_tra_message(c.number), c.text) << c.number;
}

TEST(TranslationMessages, LanguagesInTableOrder) {
  ASSERT_EQ(mvl_tra_languages.count, 18);
  std::string codes;
  for (int32_t i = 0; i < mvl_tra_languages.count; ++i) codes += std::string(mvl_tra_languages.rows[i].code) + " ";
  EXPECT_EQ(codes, "CHS CHT CSY DAN DEU ENU ESP FIN FRA HUN ITA JPN KOR PLK PTG RUS SVE SVN ");
  const MvlTraLanguageRow* german = mvl_tra_language_row("deu");
  ASSERT_NE(german, nullptr);
  EXPECT_EQ(german->message, 81);
  EXPECT_STREQ(mvl_tra_message(german->message), "German");
  EXPECT_EQ(mvl_tra_language_row("XYZ"), nullptr);
  EXPECT_EQ(mvl_tra_language_row(nullptr), nullptr);
}

// The current language: a module's own keys first, then those of "mvl", then "ENU".
TEST(TranslationLanguage, ByModuleLetter) {
  static const char* const kOther[] = {"[System]= dwg=0", "  AltLang [MvlCfgString]= \"\"", "  Language [MvlCfgString]= \"fra\"",
                                       "[]", "[]", nullptr};
  ASSERT_EQ(mvl_cfgapp_reg("mvl", mvl_cfg_schema), 1);
  ASSERT_EQ(mvl_cfgapp_reg("mvf", kOther), 1);
  MvlTraLanguage lookup;
  EXPECT_EQ(lookup.language('L'), "ENU");
  EXPECT_EQ(lookup.language('f'), "FRA");
  EXPECT_EQ(lookup.language('V'), "ENU");  // no keys of its own
  const char* deu = "deu";
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@system@altlang", deu), 1);
  EXPECT_EQ(lookup.language('L'), "DEU");
  EXPECT_EQ(lookup.language('F'), "FRA");
  EXPECT_EQ(lookup.state(), MvlTraLanguage::kReset);
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@system@altlang", ""), 1);  // not kept in the user's file
  mvl_cfgapp_term("mvf");
  mvl_cfgapp_term("mvl");
  EXPECT_EQ(lookup.current(), "ENU");  // nothing set
  EXPECT_EQ(lookup.state(), MvlTraLanguage::kNoneSet);
  lookup.reset();
  EXPECT_EQ(lookup.state(), MvlTraLanguage::kReset);
}

}  // namespace
