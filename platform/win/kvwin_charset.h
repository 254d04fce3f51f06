// Conversion of text between character sets, as Windows' kernel converts between code pages and
// UTF-16: through the C library's iconv, the whole text or nothing.
#pragma once

#include <cstddef>
#include <string>

// Converts bytes of text from one character set to another (names as iconv knows them: "UTF-8",
// "UTF-16LE", "CP1252", ...). True with the whole text converted into *out. False, with *out
// empty, when the text is not valid in the source set (a malformed or cut sequence, a lone
// surrogate), when a character has no place in the target set, or when a set is unknown: a
// conversion never cuts or replaces characters silently.
bool kvwinConvertText(const char* toSet, const char* fromSet, const char* text, size_t bytes, std::string* out);
