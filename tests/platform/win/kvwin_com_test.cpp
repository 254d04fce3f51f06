// Automation texts and arguments: the BSTR block, UTF-8 <-> UTF-16 conversion that refuses what
// is not valid, variants that own their text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "win/kvwin_com.h"

namespace {

std::u16string units(BSTR b) { return std::u16string(b, SysStringLen(b)); }

TEST(KvwinBstr, IsALengthPrefixedBlockThatMayHoldZeros) {
  const OLECHAR text[] = {u'a', 0, u'b'};
  BSTR b = SysAllocStringLen(text, 3);
  ASSERT_NE(b, nullptr);
  uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<char*>(b) - 4, 4);
  EXPECT_EQ(bytes, 6u);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(b[3], 0);  // a zero unit follows the text
  EXPECT_EQ(units(b), std::u16string(u"a\0b", 3));
  SysFreeString(b);

  BSTR copy = SysAllocString(u"zero-ended");
  EXPECT_EQ(units(copy), u"zero-ended");
  SysFreeString(copy);
  BSTR zeros = SysAllocStringLen(nullptr, 2);
  EXPECT_EQ(units(zeros), std::u16string(2, u'\0'));
  SysFreeString(zeros);

  // Null reads as the empty text and is freed as nothing.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(KvwinBstr, ConvertsUtf8BothWays) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"Zeichnung 1.dwg", u"Zeichnung 1.dwg"},
      {"\xC3\xA4\xE2\x82\xAC", u"\u00E4\u20AC"},  // two and three bytes
      {"\xF0\x9D\x84\x9E", u"\U0001D11E"},        // four bytes: a surrogate pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    BSTR b = nullptr;
    ASSERT_EQ(kvwinBstrFromUtf8(c.utf8, std::strlen(c.utf8), &b), S_OK);
    ASSERT_NE(b, nullptr);  // the empty text too: an empty BSTR, not null
    EXPECT_EQ(units(b), c.utf16);
    std::string back;
    EXPECT_EQ(kvwinUtf8FromBstr(b, &back), S_OK);
    EXPECT_EQ(back, c.utf8);
    SysFreeString(b);
  }
  std::string empty = "x";
  EXPECT_EQ(kvwinUtf8FromBstr(nullptr, &empty), S_OK);
  EXPECT_EQ(empty, "");
}

TEST(KvwinBstr, RefusesTextThatIsNotValidInsteadOfCuttingIt) {
  const HRESULT refused = HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(refused, static_cast<HRESULT>(0x80070459u));
  EXPECT_TRUE(FAILED(refused));
  const char* bad[] = {
      "ab\x80",           // a continuation byte alone
      "\xC0\xAF",         // an overlong form
      "name\xE2\x82",     // cut in the middle of a character
      "\xED\xA0\x80",     // a surrogate written as UTF-8
      "\xF5\x80\x80\x80", // past the last code point
      "Caf\xE9",          // Windows-1252, not UTF-8
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    OLECHAR before[1] = {u'?'};
    BSTR b = before;  // overwritten with null
    EXPECT_EQ(kvwinBstrFromUtf8(text, std::strlen(text), &b), refused);
    EXPECT_EQ(b, nullptr);
  }
  const OLECHAR lone[][2] = {{0xD834, u'x'}, {u'x', 0xDD1E}};
  for (const auto& pair : lone) {
    BSTR b = SysAllocStringLen(pair, 2);
    std::string out = "kept?";
    EXPECT_EQ(kvwinUtf8FromBstr(b, &out), refused);
    EXPECT_EQ(out, "");
    SysFreeString(b);
  }
  BSTR high = SysAllocStringLen(lone[0], 1);  // a high surrogate at the end
  std::string out;
  EXPECT_EQ(kvwinUtf8FromBstr(high, &out), refused);
  SysFreeString(high);
  EXPECT_EQ(kvwinBstrFromUtf8("x", 1, nullptr), E_POINTER);
}

TEST(KvwinVariant, OwnsItsTextAndClearsToEmpty) {
  VARIANT v = kvwinVariantBstr(SysAllocString(u"owned"));
  EXPECT_EQ(VariantClear(&v), S_OK);  // the sanitizer sees the text freed once
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(VariantClear(&v), S_OK);

  VARIANT missing = kvwinVariantMissing();
  EXPECT_EQ(missing.vt, VT_ERROR);
  EXPECT_EQ(missing.scode, DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(kvwinVariantBool(true).boolVal, VARIANT_TRUE);
  EXPECT_EQ(kvwinVariantShort(1).iVal, 1);
  EXPECT_EQ(kvwinVariantLong(-7).lVal, -7);

  VARIANT odd{};
  odd.vt = 0x4242;
  EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
  EXPECT_EQ(odd.vt, 0x4242);
}

}  // namespace
