// Upper and lower case of UTF-8 texts, one character to one: every letter that has a single
// upper-case (lower-case) counterpart becomes it, whatever its script; a letter without one
// (German sharp s has only the two-letter upper case "SS") stays as it is, so a text never
// changes its number of characters. Bytes that are not UTF-8 pass unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The simple case mapping of one code point (itself when it has none).
uint32_t kvCaseUpper(uint32_t cp);
uint32_t kvCaseLower(uint32_t cp);

// The text with every character mapped. The byte length may change (a few letters have their
// counterpart in another UTF-8 length), the character count does not.
std::string kvUtf8ToUpper(std::string_view text);
std::string kvUtf8ToLower(std::string_view text);
