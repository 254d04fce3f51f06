#include <gtest/gtest.h>

#include <string>

#include "mavren/mvl_codepage.h"
#include "mavren/mvl_heap.h"

namespace {

TEST(CodePageTest, PagesByNameAndConversion) {
  struct Lookup {
    const char* name;
    int32_t number;  // 0: unknown
  } lookups[] = {{nullptr, 65001}, {"0", 65001}, {"ansi_1252", 1252}, {"CP1252", 1252}, {"28591", 28591},
                 {"latin1", 28591}, {"DOS850", 850}, {"klingon", 0}};
  for (const Lookup& l : lookups) {
    const MvlCodePage* p = mvl_page_get(l.name);
    const char* shown = l.name ? l.name : "null";
    if (l.number == 0) {
      EXPECT_EQ(p, nullptr) << shown;
    } else {
      ASSERT_NE(p, nullptr) << shown;
      EXPECT_EQ(p->number(), l.number) << shown;
    }
  }
  const MvlCodePage* ansi = mvl_page_get("ANSI_1252");
  char* out = nullptr;
  ASSERT_NE(mvl_page_trans(nullptr, ansi, &out, "Gr\xfc\xdf" "e \x80"), 0);
  EXPECT_STREQ(out, "Grüße €");
  mvl_free(out);
  ASSERT_NE(mvl_page_trans(ansi, nullptr, &out, "Grüße"), 0);
  EXPECT_STREQ(out, "Gr\xfc\xdf" "e");
  mvl_free(out);
  // A character the destination lacks, and bytes that are no UTF-8, fail without a text.
  EXPECT_EQ(mvl_page_trans(ansi, nullptr, &out, "日本"), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(mvl_page_trans(nullptr, nullptr, &out, "\xff\xfe"), 0);
}

TEST(CodePageTest, CharactersAndByteTexts) {
  const MvlCodePage* utf8 = mvl_page_getsysaddr();
  EXPECT_EQ(utf8->charLength("a"), 1);
  EXPECT_EQ(utf8->charLength("ü"), 2);
  EXPECT_EQ(utf8->charLength("€"), 3);
  EXPECT_EQ(utf8->charLength("\x80"), -1);
  EXPECT_EQ(utf8->charLength(""), 0);
  EXPECT_EQ(mvl_page_get("CP1252")->charLength("\xfc"), 1);
  // The byte 0xBC inside "ü" (C3 BC) is no character of its own.
  const char* text = "\xc3\xbc|\xbc";
  EXPECT_EQ(mvl_strchr_cp(text, 0xBC, utf8), nullptr);
  EXPECT_EQ(mvl_strchr_cp(text, '|', utf8), text + 2);
  EXPECT_EQ(mvl_strchr_cp(text, 0xBC, mvl_page_get("CP1252")), text + 1);

  EXPECT_STREQ(mvl_strstr("abcabc", "ca"), "cabc");
  EXPECT_EQ(mvl_strstr(nullptr, "x"), nullptr);
  EXPECT_STREQ(mvl_strrchr("a/b/c", '/'), "/c");
  EXPECT_EQ(mvl_strspn("aab", "a"), 2u);
  EXPECT_EQ(mvl_strcspn("ab;c", ";"), 2u);
  EXPECT_STREQ(mvl_strpbrk("ab;c", ";,"), ";c");
  // Upper case in place: a letter changes only where its upper case is as long in UTF-8.
  struct Upper {
    const char* text;
    const char* upper;
  } uppers[] = {
      {"abcü", "ABCÜ"},
      {"αβγ жук", "ΑΒΓ ЖУК"},
      {"straße", "STRAßE"},     // no one-letter upper case: stays
      {"ıſ", "ıſ"},             // upper cases I and S are one byte shorter: stay
      {"ɐ", "ɐ"},               // its upper case is one byte longer: stays
      {"a\xff\xc3" "b", "A\xff\xc3" "B"},  // bytes that are not UTF-8 stay
      {"x\xc3", "X\xc3"},       // a sequence cut off at the end
  };
  for (const Upper& u : uppers) {
    std::string text = u.text;
    EXPECT_EQ(mvl_strupr(text.data()), text.data());
    EXPECT_EQ(text, u.upper) << u.text;
  }
  EXPECT_EQ(mvl_strupr(nullptr), nullptr);
  EXPECT_EQ(mvl_get_set_debug_trace(3), 0);
  EXPECT_EQ(mvl_get_set_debug_trace(-1), 3);
  mvl_get_set_debug_trace(0);
}

}  // namespace
