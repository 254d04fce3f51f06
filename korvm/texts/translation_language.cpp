// The language lookup of the translation.
#include "korvm/texts/translation_language.h"

#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_codepage.h"

namespace {

// The text of a configuration key when it is set and not empty.
bool setText(const std::string& path, std::string& out) {
  const char* value = static_cast<const char*>(mvl_cfgget(nullptr, path.c_str()));
  if (!value || !*value) return false;
  out = value;
  return true;
}

}  // namespace

std::string MvlTraLanguage::language(char letter) {
  std::string found;
  bool set = false;
  if (letter != 'L' && letter != 'l' && letter) {
    const std::string module = std::string("mv") + letter;
    set = setText(module + "@system@altlang", found) || setText(module + "@system@language", found);
  }
  set = set || setText("mvl@system@altlang", found) || setText("mvl@system@language", found);
  if (!set) {
    m_state = kNoneSet;
    return "ENU";
  }
  mvl_strupr(found.data());
  return found;
}

std::string MvlTraLanguage::current() {
  reset();
  return language('L');
}

MvlTraLanguage& mvl_tra_language() {
  static MvlTraLanguage lookup;
  return lookup;
}
