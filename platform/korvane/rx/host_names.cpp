// Names as the host compares them: without regard to case.
#include "korvane/rx/host_names.h"

#include <strings.h>


bool kvhostNameEq(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool kvhostNameEq(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return strcasecmp(a, b) == 0;
}

std::string kvhostNameUpper(std::string_view name) {
  std::string u(name);
  // ASCII letters only (what the C library's toupper does in the locale the host runs in), without
  // a call per letter: names are upper-cased to be looked up at every command and prompt.
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

std::string kvhostNameUpper(const char* name) { return kvhostNameUpper(std::string_view(name ? name : "")); }
