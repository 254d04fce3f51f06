// Names as the host compares them (symbol-table records, header and system variables, commands,
// script symbols, modules): ASCII letters without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Whether two names are the same but for the case of their letters. A null name equals only
// another null name.
bool kvhostNameEq(std::string_view a, std::string_view b);
bool kvhostNameEq(const char* a, const char* b);
// The name with its letters upper-cased; a null name gives an empty one.
std::string kvhostNameUpper(std::string_view name);
std::string kvhostNameUpper(const char* name);
// A name's hash as the host compares names: names equal but for case hash alike.
uint64_t kvhostNameHash(std::string_view name);

// The hash and equality of names as the host compares them, for hashed containers keyed by
// names; both take any string view, so that a look-up copies nothing.
struct KvHostNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return static_cast<size_t>(kvhostNameHash(name)); }
};
struct KvHostNameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return kvhostNameEq(a, b); }
};
