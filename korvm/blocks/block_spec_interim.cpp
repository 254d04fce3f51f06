// The resolution of block specifications (see block_spec_interim.h).
#include "korvm/blocks/block_spec_interim.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvm/blocks/block_files.h"
#include "mavren/mvl_heap.h"

namespace {

// Takes a block specification apart into the block name, the file behind it and the part from the
// equals sign on. The text first loses its star and trailing blanks, is then split at the first
// "=" or looked up as a block, and the name must pass the symbol name check before heap copies go
// out.
std::string trimmedDwg(std::string text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  mvl_blk_trim_dwg(buffer.data());
  return buffer.data();
}

// The drawing name of a file: its last path part.
std::string drawingName(const std::string& file) {
  const size_t slash = file.find_last_of("/\\");
  return trimmedDwg(slash == std::string::npos ? file : file.substr(slash + 1));
}

bool give(char** out, const std::string& text) {
  // An output the caller did not ask for counts as delivered.
  if (!out) return true;
  *out = mvl_strdup(text.c_str());
  return *out != nullptr;
}

}  // namespace

extern "C" int mvl_blk_spec(const char* spec, const char* alt, int16_t* uniform, char** resolved, char** name,
                            int16_t* hasEquals, char** fromEquals, char* fileBuffer) {
  // Outputs are cleared before anything can fail, so they are defined after an early return too.
  for (char** out : {resolved, name, fromEquals})
    if (out) *out = nullptr;
  if (uniform) *uniform = 0;
  if (hasEquals) *hasEquals = 0;
  if (fileBuffer) *fileBuffer = '\0';
  try {
    std::string s = spec ? spec : alt ? alt : "";
    if (!s.empty() && s[0] == '*') {
      s.erase(0, 1);
      if (uniform) *uniform = 1;
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (s.empty()) return 0;
    std::string blockName, from, file;
    const size_t eq = s.find('=');
    if (eq != std::string::npos) {
      // With "door=" the sign is at 4 and the size is 5, so "door" is appended and the split gives
      // "door" for both name and file.
      if (eq + 1 == s.size()) s += s.substr(0, eq);
      blockName = s.substr(0, eq);
      from = s.substr(eq);
      file = s.substr(eq + 1);
      // A lone "=" ends here as well: completing it adds nothing, so both parts are empty.
      if (blockName.empty() || file.empty()) return RTCAN;
      if (hasEquals) *hasEquals = 1;
    } else {
      file = s;
      blockName = drawingName(s);
      if (blockName.empty()) return 0;
      KvRbChain record(kvdbTblSearch("BLOCK", blockName.c_str(), 0));
      if (record) file.clear();
    }
    if (kvdbSNValid(blockName.c_str(), 0) != RTNORM) return 0;
    if (fileBuffer) std::snprintf(fileBuffer, 512, "%s", file.c_str());
    if (!give(resolved, trimmedDwg(s)) || !give(name, trimmedDwg(blockName)) || !give(fromEquals, from)) return 0;
    return 1;
  } catch (...) {
    return 0;
  }
}
