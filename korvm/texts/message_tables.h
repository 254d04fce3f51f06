// The messages of the translation code and the languages it knows. Every user-visible text of
// the translation comes from the catalogue "mvlbasc" by number, asked at the point of use; the
// languages are the product's three-letter codes, each with the message that names it.
#pragma once

#include <cstdint>

// The text of a message of catalogue "mvlbasc"; for a number the translation does not declare,
// or when the catalogue does not answer, the message service's answer (an empty text).
const char* mvl_tra_message(int32_t number);

struct MvlTraLanguageRow {
  const char* code;
  int16_t message;  // the message of catalogue "mvlbasc" that names the language
};

struct MvlTraLanguageTable {
  MvlTraLanguageRow rows[18];
  int32_t count;
};

// The languages in the order the dialogs show them.
extern const MvlTraLanguageTable mvl_tra_languages;

// The row of a code, compared without regard to case; null for a code the table lacks.
const MvlTraLanguageRow* mvl_tra_language_row(const char* code);
