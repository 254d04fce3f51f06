// Drawing files written out in tests: groups as a file spells them, "code\nvalue\n" for each pair.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

namespace korvtest {

inline std::string dxfGroups(std::initializer_list<std::pair<int, std::string>> list) {
  std::string out;
  for (const auto& [code, value] : list) out += std::to_string(code) + "\n" + value + "\n";
  return out;
}

}  // namespace korvtest
