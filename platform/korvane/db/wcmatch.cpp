// The host's wildcard matcher. Pattern syntax:
//   #  any digit            @  any alphabetic character     .  any non-alphanumeric character
//   *  any sequence, even empty                               ?  any single character
//   ~  (first character of an alternative) anything that does not match the rest
//   [...] any one of the enclosed characters, [~...] any character not enclosed,
//   a-b inside brackets a range ('-' first or last is itself), ']' right after '[' or '[~' is
//   itself; ',' separates alternative patterns; '`' takes the next character literally.
// Texts are UTF-8 and compared by code point; the matcher never backtracks exponentially.
#include "korvane/db/resbuf.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Decodes UTF-8 into code points (into out, which is cleared first); a byte that does not start
// a valid sequence stands for itself.
void decode(const char* s, std::u32string& out) {
  out.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    unsigned c = *p;
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
    if (c >= 0xF8) extra = 0;
    char32_t cp = extra == 3 ? (c & 0x07) : extra == 2 ? (c & 0x0F) : extra == 1 ? (c & 0x1F) : c;
    bool ok = true;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (ok && extra > 0) {
      out.push_back(cp);
      p += extra + 1;
    } else {
      out.push_back(c);
      ++p;
    }
  }
}

char32_t fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;  // Latin-1 capitals
  return c;
}

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }
// Letters beyond ASCII count as alphabetic: drawing names carry national letters.
bool isAlpha(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

struct Elem {
  enum Kind { Star, Any, Digit, Alpha, NonAlnum, Lit, Set } kind = Lit;
  char32_t ch = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;
};

struct Alternative {
  bool negated = false;
  std::vector<Elem> elems;
};

// Splits the pattern into its alternatives, honouring escapes and brackets.
std::vector<Alternative> parse(const std::u32string& pat) {
  std::vector<Alternative> alts(1);
  size_t i = 0;
  bool atStart = true;
  while (i < pat.size()) {
    char32_t c = pat[i];
    Alternative& alt = alts.back();
    if (c == ',') {
      alts.emplace_back();
      atStart = true;
      ++i;
      continue;
    }
    if (c == '~' && atStart) {
      alt.negated = true;
      atStart = false;
      ++i;
      continue;
    }
    atStart = false;
    Elem e;
    switch (c) {
      case '*': e.kind = Elem::Star; ++i; break;
      case '?': e.kind = Elem::Any; ++i; break;
      case '#': e.kind = Elem::Digit; ++i; break;
      case '@': e.kind = Elem::Alpha; ++i; break;
      case '.': e.kind = Elem::NonAlnum; ++i; break;
      case '`':
        e.ch = i + 1 < pat.size() ? pat[i + 1] : '`';
        i += 2;
        break;
      case '[': {
        size_t j = i + 1;
        Elem set;
        set.kind = Elem::Set;
        if (j < pat.size() && pat[j] == '~') { set.negated = true; ++j; }
        bool first = true;
        bool closed = false;
        while (j < pat.size()) {
          char32_t b = pat[j];
          if (b == ']' && !first) { closed = true; ++j; break; }
          first = false;
          if (b == '`' && j + 1 < pat.size()) { b = pat[j + 1]; ++j; }
          char32_t hi = b;
          if (j + 2 < pat.size() && pat[j + 1] == '-' && pat[j + 2] != ']') {
            hi = pat[j + 2];
            if (hi == '`' && j + 3 < pat.size()) { hi = pat[j + 3]; ++j; }
            j += 2;
          }
          set.ranges.emplace_back(b, hi);
          ++j;
        }
        if (closed) {
          e = std::move(set);
          i = j;
        } else {
          e.ch = '[';  // an unclosed bracket is an ordinary character
          ++i;
        }
        break;
      }
      default: e.ch = c; ++i; break;
    }
    alt.elems.push_back(std::move(e));
  }
  return alts;
}

bool matchOne(const Elem& e, char32_t c, bool ic) {
  switch (e.kind) {
    case Elem::Any: return true;
    case Elem::Digit: return isDigit(c);
    case Elem::Alpha: return isAlpha(c);
    case Elem::NonAlnum: return !isDigit(c) && !isAlpha(c);
    case Elem::Lit: return ic ? fold(e.ch) == fold(c) : e.ch == c;
    case Elem::Set: {
      bool in = false;
      for (const auto& [lo, hi] : e.ranges) {
        if (c >= lo && c <= hi) in = true;
        else if (ic && fold(c) >= fold(lo) && fold(c) <= fold(hi)) in = true;
        if (in) break;
      }
      return in != e.negated;
    }
    case Elem::Star: break;
  }
  return false;
}

// Linear backtracking over the last star: every element but '*' consumes exactly one character.
bool matchAlt(const std::vector<Elem>& p, const std::u32string& s, bool ic) {
  size_t pi = 0, si = 0;
  size_t starP = SIZE_MAX, starS = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi].kind == Elem::Star) {
      starP = pi++;
      starS = si;
    } else if (pi < p.size() && matchOne(p[pi], s[si], ic)) {
      ++pi;
      ++si;
    } else if (starP != SIZE_MAX) {
      pi = starP + 1;
      si = ++starS;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi].kind == Elem::Star) ++pi;
  return pi == p.size();
}

// The parsed form of a pattern. Callers match many texts against the same few patterns (filters,
// snap exclusions, selection by name), so the parsed patterns are kept, per thread so that
// threads need no lock; the cache is emptied when it grows past a bound, which keeps the memory
// of a caller that makes up patterns on the fly small.
struct PatternHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

const std::vector<Alternative>& compiled(const char* pattern) {
  thread_local std::unordered_map<std::string, std::vector<Alternative>, PatternHash, std::equal_to<>> cache;
  thread_local std::u32string decoded;
  constexpr size_t kMaxPatterns = 512;
  const std::string_view key(pattern);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  if (cache.size() >= kMaxPatterns) cache.clear();
  decode(pattern, decoded);
  return cache.emplace(std::string(key), parse(decoded)).first->second;
}

}  // namespace

extern "C" int kvutWcMatchEx(const char* string, const char* pattern, bool ignoreCase) {
  if (!string || !pattern) return RTERROR;
  // The alternatives are a reference into the cache: nothing below parses, so it stays put.
  const std::vector<Alternative>& alts = compiled(pattern);
  thread_local std::u32string s;
  decode(string, s);
  for (const Alternative& alt : alts) {
    if (matchAlt(alt.elems, s, ignoreCase) != alt.negated) return RTNORM;
  }
  return RTERROR;
}

extern "C" int kvutWcMatch(const char* string, const char* pattern) {
  return kvutWcMatchEx(string, pattern, false);
}
