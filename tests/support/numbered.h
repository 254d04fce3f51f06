// Names with a number after them, as tests make many of them ("L" and 7 make "L7").
#pragma once

#include <string>
#include <string_view>

namespace korvtest {

// Built by appending, not as "L" + std::to_string(7): that sum inserts at the front of a
// temporary, a copy in which GCC 12 at -O3 sees an impossible size (a false -Wstringop-overflow).
inline std::string numbered(std::string_view prefix, long long n) {
  return std::string(prefix).append(std::to_string(n));
}

}  // namespace korvtest
