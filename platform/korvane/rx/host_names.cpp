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

uint64_t kvhostNameHash(std::string_view name) {
  uint64_t h = 1469598103934665603ull;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 32);
    h = (h ^ u) * 1099511628211ull;
  }
  return h ^ (h >> 29);
}
