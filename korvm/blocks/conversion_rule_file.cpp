// The reader of conversion rule files: sections, settings, rule groups and the rule grammar.
#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "korvm/blocks/conversion_rules.h"
#include "mavren/mvl_codepage.h"

namespace {

// fgets' buffer of 1024 bytes holds 1022 characters, the line feed and the terminator.
constexpr size_t kMaxLine = 1022;

bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// strtok's step: skips the separators in front, takes the text up to the next separator and
// consumes that one. False when only separators are left.
bool token(std::string_view s, size_t& at, std::string_view separators, std::string_view& out) {
  at = s.find_first_not_of(separators, at);
  if (at == std::string_view::npos) return false;
  size_t end = s.find_first_of(separators, at);
  if (end == std::string_view::npos) end = s.size();
  out = s.substr(at, end - at);
  at = end < s.size() ? end + 1 : end;
  return true;
}

std::string target(std::string_view field) { return field[0] == '-' ? std::string() : std::string(field); }

// A [General] value as "%hd" reads it: blanks, a sign and digits; what follows is ignored. A
// value outside 16 bits is refused rather than wrapped.
bool shortValue(const std::string& text, int16_t* out) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(p, &end, 10);
  if (end == p || errno == ERANGE || v < INT16_MIN || v > INT16_MAX) return false;
  *out = static_cast<int16_t>(v);
  return true;
}

struct Setting {
  const char* name;
  int16_t mvl_ccf_info::*field;
  const char* error;
};
const Setting kSettings[] = {
    {"RetainBackup", &mvl_ccf_info::retainBackup, "'RetainBackup' has an invalid value"},
    {"WBlockSave", &mvl_ccf_info::wblockSave, "'WBlockSave' has an invalid value"},
    {"Debug", &mvl_ccf_info::debug, "'Debug' has an invalid value"},
};

}  // namespace

bool mvl_cvt_parse_rule(std::string_view line, mvl_ccf_rule* rule) {
  std::string text(line);
  mvl_strupr(text.data());
  const std::string_view s(text.c_str());  // an embedded terminator ends the line, as in the file
  std::string_view f[6];
  size_t at = 0;
  if (!token(s, at, ":", f[0]) || !token(s, at, ":", f[1]) || !token(s, at, "= \t", f[2]) || !token(s, at, ":", f[3]))
    return false;
  const size_t lead = f[3].find_first_not_of(" \t=>");
  if (lead == std::string_view::npos) return false;
  f[3].remove_prefix(lead);
  if (!token(s, at, ":", f[4]) || !token(s, at, ":", f[5])) return false;
  rule->layer = f[0];
  rule->linetype = f[1];
  rule->color = f[2];
  rule->newLayer = target(f[3]);
  rule->newLinetype = target(f[4]);
  rule->newColor = target(f[5]);
  return true;
}

mvl_ccf_info* mvl_cvt_read_ccf(std::string_view text, MvlCcfError* error) {
  auto info = std::make_unique<mvl_ccf_info>();
  enum { kNone, kGeneral, kEntity } section = kNone;
  int group = 0;
  int lineNo = 0;
  auto fail = [&](const char* why) -> mvl_ccf_info* {
    if (error) *error = {lineNo, why};
    return nullptr;
  };
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    const bool lastLine = end == std::string_view::npos;
    if (lastLine) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = lastLine ? end : end + 1;
    ++lineNo;
    // Read in pieces, a longer line would make rules of its parts.
    if (line.size() > kMaxLine) return fail("line too long");
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (sameText(line, "[General]")) section = kGeneral;
      else if (sameText(line, "[Entity]")) section = kEntity;
      else return fail("Invalid section");
      continue;
    }
    if (section == kNone) return fail("Entries outside any section");
    if (section == kGeneral) {
      const size_t eq = line.find('=');
      if (eq == std::string_view::npos) return fail("Invalid setting in [General] section");
      const std::string_view name = line.substr(0, eq);
      for (const Setting& s : kSettings)
        if (sameText(name, s.name) && !shortValue(std::string(line.substr(eq + 1)), &(info.get()->*s.field)))
          return fail(s.error);
      continue;
    }
    if (line[0] == '-') {
      ++group;
      continue;
    }
    mvl_ccf_rule rule;
    if (!mvl_cvt_parse_rule(line, &rule)) return fail("Unable to load rule");
    if (group >= MVL_CCF_MAX_GROUPS) return fail("too many groups");
    rule.line = lineNo;
    info->rules[group].push_back(std::move(rule));
    info->groups = static_cast<int16_t>(group + 1);
  }
  return info.release();
}

extern "C" void mvl_cvtfree_ccfinfo(mvl_ccf_info* info) { delete info; }
