// Which language is current for the translation: a module's alternative language when one is
// set (the language a drawing is being translated into), else its language, else those of the
// main module "mvl", else "ENU".
#pragma once

#include <cstdint>
#include <string>

class MvlTraLanguage {
 public:
  // The current language of the module of the letter, upper-cased: for a letter other than "L"
  // the keys "mv<letter>@system@altlang" and "mv<letter>@system@language" are tried first, then
  // "mvl@system@altlang" and "mvl@system@language"; the first that is set and not empty wins.
  std::string language(char letter);
  // Resets the lookup and answers the language of the letter "L".
  std::string current();
  // Back to the state of a new lookup.
  void reset() { m_state = kReset; }
  // 12 after a reset, 16 once a lookup found no language set.
  int32_t state() const { return m_state; }

  static constexpr int32_t kReset = 12;
  static constexpr int32_t kNoneSet = 16;

 private:
  int32_t m_state = kReset;
};

// The translation's one lookup.
MvlTraLanguage& mvl_tra_language();
