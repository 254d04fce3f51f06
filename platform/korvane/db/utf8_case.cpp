// Case mapping through the C library's Unicode tables (the built-in "C.UTF-8" locale), which
// hold the simple one-to-one mappings; without that locale only ASCII letters change.
#include "korvane/db/utf8_case.h"

#include <locale.h>
#include <wctype.h>

#include "korvane/db/utf8.h"

namespace {

locale_t unicodeLocale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

uint32_t mapped(uint32_t cp, bool upper) {
  if (cp < 0x80) {
    if (upper && cp >= 'a' && cp <= 'z') return cp - 'a' + 'A';
    if (!upper && cp >= 'A' && cp <= 'Z') return cp - 'A' + 'a';
    return cp;
  }
  locale_t loc = unicodeLocale();
  if (!loc) return cp;
  wint_t r = upper ? towupper_l(static_cast<wint_t>(cp), loc) : towlower_l(static_cast<wint_t>(cp), loc);
  auto out = static_cast<uint32_t>(r);
  // Never hand out something that is no character.
  if (out == 0 || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return cp;
  return out;
}

// The code point of a well-formed sequence at s[i] and its length; 0 length for a byte that
// starts none.
size_t decode(std::string_view s, size_t i, uint32_t& cp) {
  auto c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  if (!kvIsValidUtf8(s.substr(i, len))) return 0;
  cp = len == 1 ? c : c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

std::string mapText(std::string_view s, bool upper) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t len = decode(s, i, cp);
    if (len == 0) {
      out += s[i++];
      continue;
    }
    kvAppendUtf8(out, mapped(cp, upper));
    i += len;
  }
  return out;
}

}  // namespace

uint32_t kvCaseUpper(uint32_t cp) { return mapped(cp, true); }
uint32_t kvCaseLower(uint32_t cp) { return mapped(cp, false); }

std::string kvUtf8ToUpper(std::string_view text) { return mapText(text, true); }
std::string kvUtf8ToLower(std::string_view text) { return mapText(text, false); }
