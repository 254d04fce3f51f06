// Hatch pattern files.
#include "korvane/db/kvdb_hatch_patterns.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "korvane/db/kvdb_host_services.h"
#include "korvane/db/utf8_case.h"
#include "korvane/rx/kvrx_host.h"

namespace {

// The result is a view into the caller's characters, so it lives no longer than they do. Dropping
// '\r' at the end is what lets CRLF files read the same, since lines are split at '\n' alone.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The comma-separated numbers of a definition line; false at the first that is not a finite
// number.
bool numbers(std::string_view line, std::vector<double>& out) {
  // Walks from comma to comma; "45, 0,0" gives 45, 0 and 0. A trailing comma leaves an empty last
  // item, which is refused. Values read before a failure stay in out, so the caller must drop
  // them.
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    const std::string_view item = trimmed(line.substr(start, comma == std::string_view::npos ? line.npos : comma - start));
    double v = 0;
    const char* first = item.data();
    const char* last = item.data() + item.size();
    // std::from_chars takes a minus sign but no leading plus, so the plus is stepped over here.
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, v);
    // The end check refuses a number with text after it, such as "1.5x"; the finite check is
    // needed because from_chars also reads "inf" and "nan".
    if (item.empty() || ec != std::errc() || end != last || !std::isfinite(v)) return false;
    out.push_back(v);
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

}  // namespace

bool kvdbReadPatterns(const std::string& text, const std::string& fileName, std::vector<KvDbPattern>& out,
                      std::string* why) {
  // Patterns gather here and reach out only after the last check, which keeps out unchanged on
  // every failure.
  std::vector<KvDbPattern> read;
  int lineNo = 0, headerLine = 0;
  auto fail = [&](int at, const std::string& what) {
    if (why) *why = fileName + ":" + std::to_string(at) + ": " + what;
    return false;
  };
  // True when no pattern is open yet or the latest one has a line; asked at each new header and
  // once more at the end of the text.
  auto closePattern = [&]() { return read.empty() || !read.back().lines.empty(); };
  size_t pos = 0;
  // Skip a UTF-8 byte order mark.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    const std::string_view raw(text.data() + pos, eol - pos);
    pos = eol + 1;
    // Blank and comment lines count too, so the number in a message matches the file.
    ++lineNo;
    std::string_view line = trimmed(raw);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '*') {
      if (!closePattern()) return fail(headerLine, "the pattern " + read.back().name + " has no definition lines");
      const size_t comma = line.find(',');
      // For "*ABC, text" the comma is at 4, so three characters are taken from index 1: "ABC".
      const std::string_view name = trimmed(line.substr(1, comma == line.npos ? line.npos : comma - 1));
      if (name.empty()) return fail(lineNo, "a pattern header without a name");
      KvDbPattern p;
      p.name = kvUtf8ToUpper(name);
      if (comma != line.npos) p.description = std::string(trimmed(line.substr(comma + 1)));
      read.push_back(std::move(p));
      headerLine = lineNo;
      continue;
    }
    if (read.empty()) return fail(lineNo, "a definition line before any pattern header");
    // A comment may follow the numbers.
    const size_t semi = line.find(';');
    // Only definition lines are cut at a semicolon; a header keeps one in its description.
    if (semi != line.npos) line = trimmed(line.substr(0, semi));
    std::vector<double> v;
    if (!numbers(line, v)) return fail(lineNo, "a value that is not a number");
    if (v.size() < 5) return fail(lineNo, "a definition line needs angle, x, y, dx and dy");
    KvDbPatternLine l;
    l.angle = v[0];
    l.base = KvGePoint2d(v[1], v[2]);
    l.offset = KvGeVector2d(v[3], v[4]);
    // With exactly five numbers this range is empty: a line without dashes.
    l.dashes.assign(v.begin() + 5, v.end());
    read.back().lines.push_back(std::move(l));
  }
  // No header follows the last pattern, so it is checked here. Text with no patterns at all
  // succeeds with an empty list.
  if (!closePattern()) return fail(headerLine, "the pattern " + read.back().name + " has no definition lines");
  out = std::move(read);
  return true;
}

bool kvdbReadPatternFile(const std::string& path, std::vector<KvDbPattern>& out, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (why) *why = path + ": cannot be read";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return kvdbReadPatterns(text.str(), path, out, why);
}

std::string kvdbHostPatternFile() { return kvrxHostLibraryFolder() + "/korvane.pat"; }

bool kvdbFindPattern(int patternType, const std::string& name, KvDbPattern& out, std::string* why) {
  // Names are stored upper-cased, so the plain comparison below ignores the case of the request.
  const std::string wanted = kvUtf8ToUpper(name);
  std::string path;
  if (patternType == 1) {
    path = kvdbHostPatternFile();
  } else if (patternType == 2) {
    const std::string file = name + ".pat";
    // The tests run left to right: the services pointer is checked before it is used, and path is
    // filled by the search.
    if (name.empty() || name.find('/') != std::string::npos || !s_pServices || s_pServices->findFile(file.c_str(), &path) != 1) {
      if (why) *why = "no pattern file " + file;
      return false;
    }
  } else {
    if (why) *why = "a user-defined pattern has no file";
    return false;
  }
  std::vector<KvDbPattern> patterns;
  if (!kvdbReadPatternFile(path, patterns, why)) return false;
  // When a name occurs twice in the file, the first one is taken.
  for (KvDbPattern& p : patterns)
    if (p.name == wanted) {
      out = std::move(p);
      return true;
    }
  if (why) *why = "no pattern " + wanted + " in " + path;
  return false;
}
