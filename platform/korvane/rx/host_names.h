// Names as the host compares them (system variables, commands, files of modules): without
// regard to case.
#pragma once

#include <string>

bool kvedSameName(const std::string& a, const std::string& b);
std::string kvedUpper(std::string s);
