// The message modules the framework knows, with their languages: what a caller needs to read
// every module's catalogues again in another language (mvl_msg_ini) and to give each module its
// own languages back afterwards.
#pragma once

#include <string>
#include <vector>

// A message module with its languages (lower case; the alternative may be empty).
struct MvlMsgModule {
  std::string name;
  std::string language;
  std::string alternative;
};

// The modules whose catalogues are loaded or whose languages were set, "mvl" always among them.
std::vector<MvlMsgModule> mvl_getmoduls();
