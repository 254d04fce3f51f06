// Names as the host compares them: without regard to case.
#include "korvane/rx/host_names.h"

#include <strings.h>

#include <cctype>

bool kvhostNameEq(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool kvhostNameEq(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return strcasecmp(a, b) == 0;
}

std::string kvhostNameUpper(std::string_view name) {
  std::string u(name);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

std::string kvhostNameUpper(const char* name) { return kvhostNameUpper(std::string_view(name ? name : "")); }
