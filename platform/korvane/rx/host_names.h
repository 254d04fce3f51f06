// Names as the host compares them (symbol-table records, header and system variables, commands,
// script symbols, modules): ASCII letters without regard to case.
#pragma once

#include <string>
#include <string_view>

// Whether two names are the same but for the case of their letters. A null name equals only
// another null name.
bool kvhostNameEq(std::string_view a, std::string_view b);
bool kvhostNameEq(const char* a, const char* b);
// The name with its letters upper-cased; a null name gives an empty one.
std::string kvhostNameUpper(std::string_view name);
std::string kvhostNameUpper(const char* name);
