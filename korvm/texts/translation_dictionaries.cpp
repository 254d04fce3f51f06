// Translation dictionaries: the list of dictionary files, matching and filling, the search and
// the locations.
#include "korvm/texts/translation_dictionaries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "korvane/db/resbuf.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_names.h"
#include "korvm/app/settings_service.h"
#include "korvm/base/language_file.h"
#include "korvm/texts/message_tables.h"
#include "korvm/texts/translation_output.h"
#include "korvm/texts/translation_settings.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"

namespace {

// Keeps a doubly linked list of dictionary files and translates drawing texts through it. A search
// walks the list from its last node to its first. A node's lookup reloads its file when needed,
// picks candidate entries by a coarse key from an index, and lets the matcher verify them in file
// order. Placeholder texts captured by the match are then filled into the translation. The index
// depends on the generation of the loaded file and on two option bits, and is rebuilt when either
// changes. The key and the matcher must agree on what counts as equal, or entries that match would
// not be found.
constexpr int32_t kMsgCannotOpen = 60;
constexpr int32_t kMsgNotValid = 61;
constexpr int32_t kMsgCannotRead = 62;
constexpr int32_t kMsgMissing = 66;
constexpr int32_t kMsgNotAvailable = 67;

// --- characters ---------------------------------------------------------------------------------

// The byte length of the character at s (UTF-8; a byte that starts none is one character).
size_t charLen(std::string_view s, size_t at) {
  // The position must lie inside the text. The result is at least 1 even for a stray or cut-off
  // byte, so loops that advance by it always end.
  const unsigned char c = static_cast<unsigned char>(s[at]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  // A sequence cut off by the end of the text counts as a single byte, which also keeps the loop
  // below inside the text.
  if (at + n > s.size()) return 1;
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return 1;
  return n;
}

// Appends the character in lower case: ASCII and the Latin-1 letters (as UTF-8 or as single
// bytes).
void appendLower(std::string& out, std::string_view ch) {
  const size_t at = out.size();
  out.append(ch);
  if (ch.size() == 1) {
    unsigned char c = static_cast<unsigned char>(ch[0]);
    // In Latin-1 the capitals C0 to DE lie 20 (hex) below their small letters; D7 is the
    // multiplication sign and has no small form.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) out[at] = static_cast<char>(c + 0x20);
  } else if (ch.size() == 2 && static_cast<unsigned char>(ch[0]) == 0xC3) {
    unsigned char c = static_cast<unsigned char>(ch[1]);
    // The same step on the second byte in UTF-8: "Ä" is C3 84 and becomes C3 A4. C3 97 is the
    // multiplication sign and stays.
    if (c >= 0x80 && c <= 0x9E && c != 0x97) out[at + 1] = static_cast<char>(c + 0x20);
  }
}

std::string lowerChar(std::string_view ch) {
  std::string out;
  appendLower(out, ch);
  return out;
}

bool isUmlaut(std::string_view ch) {
  // strchr also finds the terminating zero of its string, so a zero byte has to be excluded by
  // itself.
  if (ch.size() == 1) return std::strchr("\xE4\xF6\xFC\xC4\xD6\xDC", ch[0]) != nullptr && ch[0] != '\0';
  if (ch.size() != 2 || static_cast<unsigned char>(ch[0]) != 0xC3) return false;
  const unsigned char c = static_cast<unsigned char>(ch[1]);
  return c == 0xA4 || c == 0xB6 || c == 0xBC || c == 0x84 || c == 0x96 || c == 0x9C;
}

bool isEszett(std::string_view ch) {
  return (ch.size() == 1 && static_cast<unsigned char>(ch[0]) == 0xDF) ||
         (ch.size() == 2 && static_cast<unsigned char>(ch[0]) == 0xC3 && static_cast<unsigned char>(ch[1]) == 0x9F);
}

// The test of c comes first because strchr would report a zero byte as found.
bool isAou(char c) { return c && std::strchr("aouAOU", c); }
bool isE(char c) { return c == 'e' || c == 'E'; }
bool isS(char c) { return c == 's' || c == 'S'; }

bool sameChar(std::string_view a, std::string_view b, bool ignoreCase) {
  if (a == b) return true;
  return ignoreCase && lowerChar(a) == lowerChar(b);
}

}  // namespace

// The matcher's pieces are named (not file-local) because the dictionary index keeps tokens.
namespace mvltra_match {

// --- the dictionary text as tokens --------------------------------------------------------------

struct Token {
  // Under normalisation a Blank stands for a whole run of blanks and has no text; without it
  // blanks are ordinary Char tokens.
  enum Kind : uint8_t { Char, Blank, Hold } kind = Char;
  char type = 0;        // placeholder: 'w' wildcard pattern, 'd' integer, 'f' real
  int32_t capture = -1; // the capture index (10 or more: not kept)
  std::string text;     // the character, or the placeholder's pattern
};

// The tokens of a dictionary text; false when it holds more placeholders than a match may try.
bool tokenise(std::string_view d, uint32_t options, int32_t firstIndex, std::vector<Token>& out) {
  const bool normalise = options & MVL_TRA_OPT_NORMALISE;
  int32_t sequence = firstIndex;
  int32_t holds = 0;
  size_t i = 0;
  // Leading blanks are skipped here and in Matcher::run alike; doing it on one side only would
  // make an indented text fail.
  if (normalise)
    while (i < d.size() && d[i] == ' ') ++i;
  while (i < d.size()) {
    const char c = d[i];
    Token t;
    if (c == '\\' && i + 1 < d.size() && d[i + 1] == '"') {
      t.text = "\"";
      i += 2;
    } else if (c == '%') {
      const char n = i + 1 < d.size() ? d[i + 1] : '\0';
      if (n == '%') {
        const char code = i + 2 < d.size() ? d[i + 2] : '\0';
        // A code such as "%%c" stays literal as three tokens, so it matches the same three
        // characters in a drawing text. A "%%" before another character stands for one percent
        // sign.
        if (code && std::strchr("oudpcOUDPC", code)) {
          for (const char* p : {"%", "%"}) out.push_back(Token{Token::Char, 0, -1, p});
          t.text = std::string(1, code);
          i += 3;
        } else {
          t.text = "%";
          i += 2;
        }
      } else if (n >= '1' && n <= '9') {
        t.kind = Token::Hold;
        t.type = 'w';
        t.capture = n - '1';
        t.text = "*";
        i += 2;
        // "%1(A*)" limits the placeholder to texts that match "A*". Without a closing parenthesis
        // the "(" is left in place and becomes an ordinary character on the next round.
        if (i < d.size() && d[i] == '(') {
          const size_t close = d.find(')', i + 1);
          if (close != std::string_view::npos) {
            t.text = std::string(d.substr(i + 1, close - i - 1));
            i = close + 1;
          }
        }
      } else if (n && std::strchr("dfsDFS", n)) {
        t.kind = Token::Hold;
        const char lower = static_cast<char>(n | 0x20);
        // "%s" is a wildcard placeholder with the pattern "*", so it takes any text, the empty one
        // included.
        t.type = lower == 's' ? 'w' : lower;
        t.text = "*";
        i += 2;
        if (i < d.size() && d[i] >= '1' && d[i] <= '9') t.capture = d[i++] - '1';
        else t.capture = sequence++;
      } else {
        // Only the "%" is skipped; the next round reads the character after it as usual, so "%x"
        // gives the token "x".
        ++i;  // any other character after "%" drops the "%"
        continue;
      }
    } else if (normalise && c == ' ') {
      t.kind = Token::Blank;
      while (i < d.size() && d[i] == ' ') ++i;
    } else {
      const size_t n = charLen(d, i);
      t.text = std::string(d.substr(i, n));
      i += n;
    }
    // The count is limited because each further placeholder multiplies the splits the matcher may
    // have to try.
    if (t.kind == Token::Hold && ++holds > kMvlTraMostPlaceholders) return false;
    out.push_back(std::move(t));
  }
  return true;
}

bool isInteger(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // A lone sign or an empty text is no integer. At most ten digits are let through, so the
  // conversion below cannot overflow 64 bits before the range check: "2147483647" passes,
  // "2147483648" does not.
  if (i == s.size() || s.size() - i > 10) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  const long long value = std::atoll(std::string(s).c_str());
  return value >= INT32_MIN && value <= INT32_MAX;
}

bool isReal(std::string_view s) {
  // strtod would skip a leading blank, so it is refused here; otherwise a placeholder could
  // capture the blank together with the number.
  if (s.empty() || s.size() > 64 || s[0] == ' ') return false;
  const std::string text(s);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // The number must use up the whole candidate: "1e3" passes, "1e3x" does not, and "1e999" fails
  // because it overflows to infinity.
  return end == text.c_str() + text.size() && std::isfinite(value);
}

// One match of a text against the tokens of a dictionary text.
class Matcher {
 public:
  // Text and tokens are only referenced and must outlive the matcher. The split count and the
  // table of failures belong to one run, so each match needs a new object.
  Matcher(std::string_view text, const std::vector<Token>& tokens, uint32_t options)
      : m_text(text), m_tokens(tokens), m_ignoreCase(options & MVL_TRA_OPT_IGNORE_CASE),
        m_normalise(options & MVL_TRA_OPT_NORMALISE) {}

  bool run(MvlTraCaptures& captures) {
    size_t start = 0;
    if (m_normalise)
      while (start < m_text.size() && m_text[start] == ' ') ++start;
    return match(start, 0, captures);
  }

 private:
  // Only blanks are left in the tokens from k on.
  bool onlyBlanksFrom(size_t k) const {
    // Also true when no tokens are left at all.
    for (; k < m_tokens.size(); ++k)
      if (m_tokens[k].kind != Token::Blank) return false;
    return true;
  }
  // The end of the text, trailing blanks aside when normalising.
  size_t textEnd() const {
    size_t end = m_text.size();
    if (m_normalise)
      while (end > 0 && m_text[end - 1] == ' ') --end;
    return end;
  }
  // An empty candidate fails as an integer or a real but passes the pattern "*", which is accepted
  // without calling the wildcard matcher.
  bool passes(const Token& t, std::string_view candidate) const {
    switch (t.type) {
      case 'd':
        return isInteger(candidate);
      case 'f':
        return isReal(candidate);
      default:
        return t.text == "*" || kvutWcMatchEx(std::string(candidate).c_str(), t.text.c_str(), m_ignoreCase) == RTNORM;
    }
  }
  static void keep(const Token& t, std::string_view candidate, MvlTraCaptures& captures) {
    // An index outside 0 to 9 is not stored, yet the placeholder still takes part in the match and
    // must still pass its test.
    if (t.capture < 0 || t.capture > 9) return;
    captures.text[t.capture] = std::string(candidate);
    captures.set[t.capture] = true;
  }
  bool failedBefore(size_t at, size_t k) const {
    // The table is one row per text position, each with a cell per token and one for the end of
    // the tokens. With 20 tokens, position 3 and token 5 are at 3 * 21 + 5 = 68.
    return !m_failed.empty() && m_failed[at * (m_tokens.size() + 1) + k];
  }
  void noteFailed(size_t at, size_t k) {
    // The table is made at the first failure, so a text that matches straight away costs no
    // allocation. Whether the rest matches depends only on position and token, not on what was
    // captured before, and that is what makes a noted failure reusable.
    if (m_failed.empty()) {
      const size_t cells = (m_text.size() + 1) * (m_tokens.size() + 1);
      if (cells > (size_t{1} << 24)) return;  // the split budget alone bounds the work then
      m_failed.assign(cells, 0);
    }
    m_failed[at * (m_tokens.size() + 1) + k] = 1;
  }

  // Matches the text from byte ti against the tokens from k. Plain tokens are handled in the loop;
  // the first placeholder hands the whole rest to hold(), which calls back for what follows it.
  // The two recurse at most once per placeholder, so tokenise's limit also bounds the depth.
  bool match(size_t ti, size_t k, MvlTraCaptures& captures) {
    const size_t n = m_text.size();
    while (k < m_tokens.size()) {
      const Token& t = m_tokens[k];
      // Blanks at the end count on neither side: "Plan " in the dictionary matches "Plan" in the
      // drawing, and the other way round.
      if (m_normalise && onlyBlanksFrom(k)) return ti >= textEnd();
      if (t.kind == Token::Blank) {
        // At least one blank is required and any number is taken: "a b" matches "a   b" but not
        // "ab".
        if (ti >= n || m_text[ti] != ' ') return false;
        while (ti < n && m_text[ti] == ' ') ++ti;
        ++k;
        continue;
      }
      // The result of hold() is final, since it has already matched the tokens after the
      // placeholder.
      if (t.kind == Token::Hold) return hold(ti, k, captures);
      if (ti >= n) return false;
      const size_t len = charLen(m_text, ti);
      const std::string_view ch = m_text.substr(ti, len);
      if (sameChar(ch, t.text, m_ignoreCase)) {
        ti += len;
        ++k;
        continue;
      }
      // The spellings compared below are equal only under normalisation; without it a differing
      // character ends this attempt.
      if (!m_normalise) return false;
      // An umlaut against a, o or u and an "e", "ß" against "ss", either way round.
      if (isUmlaut(t.text) && ti + 1 < n && isAou(m_text[ti]) && isE(m_text[ti + 1])) {
        // Two bytes of the text are used up against one token, as when "ae" in the drawing meets
        // "ä" in the dictionary.
        ti += 2;
        ++k;
      } else if (isEszett(t.text) && ti + 1 < n && isS(m_text[ti]) && isS(m_text[ti + 1])) {
        ti += 2;
        ++k;
      } else if (isUmlaut(ch) && t.text.size() == 1 && isAou(t.text[0]) && k + 1 < m_tokens.size() &&
                 m_tokens[k + 1].kind == Token::Char && m_tokens[k + 1].text.size() == 1 && isE(m_tokens[k + 1].text[0])) {
        ti += len;
        // The reverse case: one character of the text uses up two tokens, as when "ä" meets the
        // tokens "a" and "e".
        k += 2;
      } else if (isEszett(ch) && t.text.size() == 1 && isS(t.text[0]) && k + 1 < m_tokens.size() &&
                 m_tokens[k + 1].kind == Token::Char && m_tokens[k + 1].text.size() == 1 && isS(m_tokens[k + 1].text[0])) {
        ti += len;
        k += 2;
      } else {
        return false;
      }
    }
    // With the tokens used up, the text must be used up too, except for trailing blanks under
    // normalisation.
    return ti == n || (m_normalise && ti >= textEnd());
  }

  // A placeholder at token k: the splits of the rest from the shortest; at the end of the
  // dictionary text it takes the whole rest.
  bool hold(size_t ti, size_t k, MvlTraCaptures& captures) {
    const Token& t = m_tokens[k];
    if (k + 1 == m_tokens.size() || (m_normalise && onlyBlanksFrom(k + 1))) {
      // A blank token before the placeholder may have moved ti past the end without trailing
      // blanks. For "Plan %1" on "Plan  ", ti is 6 and the end is 4; the maximum then gives an
      // empty rest, not a negative length.
      const std::string_view rest = m_text.substr(ti, std::max(ti, textEnd()) - ti);
      if (!passes(t, rest)) return false;
      keep(t, rest, captures);
      return true;
    }
    // The step goes by whole characters so that a capture never ends inside one. It is evaluated
    // only after the check at the end of the body, so charLen is not called at the end of the
    // text.
    for (size_t end = ti;; end += charLen(m_text, end)) {
      // The budget is shared by all placeholders of the match. Once it is used up, the whole match
      // fails.
      if (++m_splits > kMvlTraMostSplits) return false;
      if (!failedBefore(end, k + 1)) {
        const std::string_view candidate = m_text.substr(ti, end - ti);
        if (passes(t, candidate)) {
          if (match(end, k + 1, captures)) {
            keep(t, candidate, captures);
            return true;
          }
          // Leaves before the failure is noted: an attempt cut short by the budget has not shown
          // that the rest cannot match.
          if (m_splits > kMvlTraMostSplits) return false;
          noteFailed(end, k + 1);
        }
      }
      if (end >= m_text.size()) return false;
    }
  }

  std::string_view m_text;
  const std::vector<Token>& m_tokens;
  bool m_ignoreCase;
  bool m_normalise;
  int64_t m_splits = 0;
  std::vector<uint8_t> m_failed;  // (position, token) pairs that cannot match the rest
};

bool matchTokens(std::string_view text, const std::vector<Token>& tokens, MvlTraCaptures& captures, uint32_t options) {
  // Captures are set only when the result is true. Running out of memory counts as no match, and
  // whatever was stored up to then is cleared.
  captures.clear();
  try {
    Matcher matcher(text, tokens, options);
    if (matcher.run(captures)) return true;
  } catch (const std::bad_alloc&) {
  }
  captures.clear();
  return false;
}

}  // namespace mvltra_match

namespace {

using mvltra_match::Token;

// The key under which texts that may match one another meet: coarser than the match (two texts
// that match always have one key), so that a lookup only verifies the entries of its key.
std::string keyOf(std::string_view text, uint32_t options) {
  const bool ignoreCase = options & MVL_TRA_OPT_IGNORE_CASE;
  const bool normalise = options & MVL_TRA_OPT_NORMALISE;
  std::string key;
  key.reserve(text.size());
  size_t i = 0;
  if (normalise)
    while (i < text.size() && text[i] == ' ') ++i;
  while (i < text.size()) {
    const size_t len = charLen(text, i);
    const std::string_view ch = text.substr(i, len);
    if (normalise) {
      if (ch == " ") {
        while (i < text.size() && text[i] == ' ') ++i;
        // A run of blanks becomes one, and a run at the end is dropped, as the matcher ignores it.
        if (i < text.size()) key += ' ';
        continue;
      }
      if (isUmlaut(ch) || (len == 1 && isAou(ch[0]) && i + 1 < text.size() && isE(text[i + 1]))) {
        // One mark serves all umlauts and vowel pairs, because the matcher compares neither the
        // vowel nor its case there. "Tür" and "Tuer" both become T, mark, r.
        key += "\x01\x02";
        i += isUmlaut(ch) ? len : 2;
        continue;
      }
      if (isEszett(ch) || (len == 1 && isS(ch[0]) && i + 1 < text.size() && isS(text[i + 1]))) {
        key += "ss";
        i += isEszett(ch) ? len : 2;
        continue;
      }
      // These letters are folded even when case counts, since pairs can be formed differently on
      // the two sides. The entry "Sß" matches the text "Sss": the entry gives "s" and "ss", the
      // text "ss" and "s", and both keys are "sss".
      if (len == 1 && (isE(ch[0]) || isS(ch[0]))) {
        key += static_cast<char>(ch[0] | 0x20);
        ++i;
        continue;
      }
    }
    // Uses the same folding as sameChar, so characters the matcher takes as equal get equal keys.
    if (ignoreCase) appendLower(key, ch);
    else key.append(ch);
    i += len;
  }
  return key;
}

// The characters of a dictionary text without placeholders (null when it has one).
bool literalText(std::string_view d, uint32_t options, std::string& out) {
  std::vector<Token> tokens;
  // Normalisation is switched off here because blank tokens carry no text and would vanish from
  // the joined result. keyOf deals with the blanks afterwards.
  if (!mvltra_match::tokenise(d, options & ~MVL_TRA_OPT_NORMALISE, 0, tokens)) return false;
  out.clear();
  for (const Token& t : tokens) {
    if (t.kind == Token::Hold) return false;
    out += t.text;
  }
  return true;
}

// The key of an entry's literal beginning (the characters before its first placeholder or
// blank), which begins the key of every text the entry can match. Under normalisation a last
// a, o or u goes: in a text it may pair with an "e" the placeholder takes ("Blae %d" matches
// "Blae 5", whose key has the pair's mark where the beginning has an "a").
std::string beginningKey(const std::vector<Token>& tokens, uint32_t options) {
  std::string beginning;
  size_t k = 0;
  // An entry that starts with a placeholder has an empty beginning; its key is empty too, and the
  // entry is a candidate for every text.
  for (; k < tokens.size() && tokens[k].kind == Token::Char; ++k) beginning += tokens[k].text;
  if ((options & MVL_TRA_OPT_NORMALISE) && k > 0 && tokens[k - 1].text.size() == 1 && isAou(tokens[k - 1].text[0]))
    beginning.pop_back();
  return keyOf(beginning, options);
}

bool fileExists(const std::string& path) {
  // Only a regular file counts; a folder of that name does not.
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A folder of the configuration as a path to join names to: separators as the system writes
// them, ending with one.
std::string folderOf(std::string folder) {
  for (char& c : folder)
    if (c == '\\') c = '/';
  // An empty folder stays empty and does not become the root "/". "plans\a" becomes "plans/a/".
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The setting is read again at each call, so a changed folder takes effect for the next path built
// from it.
std::string languageFolder() { return folderOf(mvl_tra_config_text("mvl@Paths@mldpath")); }

std::string lowered(std::string text) {
  // Only ASCII letters change; bytes of other characters are kept as they are.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string sysvarText(const char* name) {
  resbuf value{};
  // A failed query, a variable that is not a string and a null string all give an empty text. The
  // returned string is copied and then released with mvl_free.
  if (kvedGetVar(name, &value) != RTNORM || value.restype != RTSTR || !value.resval.str) return "";
  std::string text = value.resval.str;
  mvl_free(value.resval.str);
  return text;
}

// The drawing's own dictionary: its folder and its name with the extension made ".mld".
std::string drawingDictionary(bool appendWithoutDot) {
  const std::string prefix = sysvarText("DWGPREFIX");
  std::string name = sysvarText("DWGNAME");
  if (prefix.empty() || name.empty()) return "";
  // The name is cut at its first dot: "plan.v2.dwg" gives "plan.mld". If folder or name is
  // missing, the result is empty and callers skip it.
  const size_t dot = name.find('.');
  if (dot == std::string::npos) {
    if (!appendWithoutDot) return folderOf(prefix) + name;
    name += ".mld";
  } else {
    name = name.substr(0, dot + 1) + "mld";
  }
  return folderOf(prefix) + name;
}

}  // namespace

// --- MvlTraDictFile ---------------------------------------------------------------------------

// An index over the loaded entries for one set of options: the literal entries by key, and the
// entries with placeholders, both in file order.
struct MvlTraDictFile::Index {
  // The generation of the file when the index was made. A different value means that the entry
  // pointers below may no longer be valid.
  uint32_t generation = 0;
  uint32_t options = 0;
  std::unordered_map<std::string, std::vector<int32_t>> literal;
  // The entries with placeholders by the key of their literal beginning (see beginningKey), each
  // list in file order: a text can match only the entries under the beginnings of its own key.
  std::unordered_map<std::string, std::vector<int32_t>> patterns;
  // The lengths of those keys, ascending, each once.
  std::vector<size_t> beginnings;
  // The tokens of every listed entry, made once: a lookup only runs the matcher over them.
  std::unordered_map<int32_t, std::vector<Token>> tokens;
  // Borrowed from the loaded file and never freed here. The numbers in the other members are
  // positions in this vector, so sorting them restores file order.
  std::vector<MvlMldEntry*> entries;
};

// Makes a node that is not linked to any list and does not read the file; that waits for the first
// lookup. A null path stands for the default dictionary in the language folder. If the file record
// cannot be made, file stays null and add() refuses the node.
MvlTraDictFile::MvlTraDictFile(const char* p, int32_t k) : kind(k) {
  path = p ? p : languageFolder() + "mvltras.mld";
  state = fileExists(path) ? 1 : 0;
  if (!mvl_mld_new(&file)) file = nullptr;
}

MvlTraDictFile::~MvlTraDictFile() {
  mvl_mld_free(file);
  delete m_index;
  // A node removes itself from the list, so deleting one in the middle leaves its neighbours
  // joined. It does not delete them.
  if (previous) previous->next = next;
  if (next) next->previous = previous;
}

MvlTraDictFile* MvlTraDictFile::first() {
  MvlTraDictFile* node = this;
  while (node->previous) node = node->previous;
  return node;
}

MvlTraDictFile* MvlTraDictFile::last() {
  MvlTraDictFile* node = this;
  while (node->next) node = node->next;
  return node;
}

MvlTraDictFile* MvlTraDictFile::find(const char* p) {
  if (!p) return nullptr;
  // Starts at the front whichever node it is called on, so any node can stand for the whole list.
  for (MvlTraDictFile* node = first(); node; node = node->next)
    if (kvhostNameEq(node->path, p)) return node;  // paths as the settings write them, without case
  return nullptr;
}

MvlTraDictFile* MvlTraDictFile::nth(int32_t index) {
  MvlTraDictFile* node = first();
  // Counts from 1 at the front. An index below 1 or beyond the last node gives null.
  for (int32_t i = 1; node && i < index; ++i) node = node->next;
  return index >= 1 ? node : nullptr;
}

MvlTraDictFile* MvlTraDictFile::add(const char* p, bool keepMissing, bool atEnd, bool after) {
  if (!p) return nullptr;
  // A path is listed only once. For an addition at an end the listed node is returned where it
  // stands, without being moved; for one beside this node null says that nothing was inserted.
  if (MvlTraDictFile* listed = find(p)) return atEnd ? listed : nullptr;
  auto* node = new (std::nothrow) MvlTraDictFile(p, 1);
  if (!node || !node->file || (!keepMissing && node->state != 1)) {
    // The node is not linked yet, so its destructor touches no neighbour.
    delete node;
    return nullptr;
  }
  // With atEnd the new node goes behind the last or before the first one; otherwise it goes
  // directly behind or before this node.
  MvlTraDictFile* anchor = atEnd ? (after ? last() : first()) : this;
  if (after) {
    node->previous = anchor;
    node->next = anchor->next;
    if (anchor->next) anchor->next->previous = node;
    anchor->next = node;
  } else {
    node->next = anchor;
    node->previous = anchor->previous;
    if (anchor->previous) anchor->previous->next = node;
    anchor->previous = node;
  }
  return node;
}

MvlTraDictFile* MvlTraDictFile::detach(MvlTraDictFile* node, bool firstToo, bool lastToo) {
  // The ends are protected unless the caller allows them by the flags; null means that nothing was
  // changed.
  if (!node || (!node->previous && !firstToo) || (!node->next && !lastToo)) return nullptr;
  if (node->previous) node->previous->next = node->next;
  if (node->next) node->next->previous = node->previous;
  // The links are cleared so that the node can be inserted again or deleted without touching its
  // old neighbours. From here on the caller is responsible for it.
  node->previous = node->next = nullptr;
  return node;
}

MvlTraDictFile* MvlTraDictFile::moveToEnd(const char* p) {
  MvlTraDictFile* node = find(p);
  MvlTraDictFile* end = last();
  // The first node keeps its place. An unknown path changes nothing either, and the result is then
  // the present last node.
  if (!node || node == end || !node->previous) return end;
  detach(node, false, false);
  node->previous = end;
  end->next = node;
  return node;
}

void MvlTraDictFile::moveDown(bool flag) {
  if (!flag || !previous || !next) return;
  // Must be saved before detaching, which clears the links. In A, B, C, D, moving B down gives A,
  // C, B, D.
  MvlTraDictFile* after = next;
  detach(this, false, false);
  previous = after;
  next = after->next;
  if (after->next) after->next->previous = this;
  after->next = this;
}

void MvlTraDictFile::moveUp() {
  // The second node cannot move up, as that would displace the first. In A, B, C, moving C up is
  // done by moving B down, which gives A, C, B.
  if (!previous || !previous->previous) return;
  previous->moveDown(true);
}

void MvlTraDictFile::deleteFollowing() {
  // Deletes from the back towards this node. The node before is read first, as the deleted one can
  // no longer be asked; this node and those before it stay.
  MvlTraDictFile* end = last();
  while (end != this) {
    MvlTraDictFile* before = end->previous;
    delete end;
    end = before;
  }
}

bool MvlTraDictFile::check(bool report, bool recheck) {
  // The disk is asked only on request or while the state is 2; otherwise the remembered answer
  // counts. A file made later is therefore not seen without a recheck.
  if (recheck || state == 2) state = fileExists(path) ? 1 : 0;
  if (state != 1 && report) mvl_tra_warning(mvl_tra_message(kMsgMissing), {path.c_str(), " "});
  return state == 1;
}

std::string MvlTraDictFile::baseName() const {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  // A name with nothing before its dot, such as ".mld", would become empty, so the whole path is
  // returned for it.
  return name.empty() ? path : name;
}

void MvlTraDictFile::candidates(const std::string& text, uint32_t options, std::vector<int32_t>& out) {
  // Only these two bits affect keys and tokens. The others are masked out so that changing them
  // does not force a new index.
  options &= MVL_TRA_OPT_IGNORE_CASE | MVL_TRA_OPT_NORMALISE;
  // Needs a non-null file, which lookup() checks, and an up-to-date one, which is why lookup()
  // reloads first.
  if (!m_index || m_index->generation != file->generation || m_index->options != options) {
    auto* index = new Index;
    index->generation = file->generation;
    index->options = options;
    std::string literal;
    for (MvlMldEntry* e = file->first; e; e = e->next) {
      const int32_t at = static_cast<int32_t>(index->entries.size());
      index->entries.push_back(e);
      // Missing numbers count as 0. Entries that get listed therefore have a number, and lookup()
      // can convert it without a null check.
      if (std::atoi(e->number ? e->number : "0") == 0) break;  // an entry 0 ends the file's search
      const char* t = e->text ? e->text : "";
      std::vector<Token> tokens;
      // An entry with too many placeholders is left out of the lists but keeps its position, so
      // later positions still fit.
      if (!mvltra_match::tokenise(t, options, 0, tokens)) continue;  // matches nothing
      if (literalText(t, options, literal)) {
        index->literal[keyOf(literal, options)].push_back(at);
        index->tokens.emplace(at, std::move(tokens));
        continue;
      }
      std::vector<int32_t>& list = index->patterns[beginningKey(tokens, options)];
      list.push_back(at);
      index->tokens.emplace(at, std::move(tokens));
    }
    for (const auto& [beginning, list] : index->patterns) index->beginnings.push_back(beginning.size());
    std::sort(index->beginnings.begin(), index->beginnings.end());
    index->beginnings.erase(std::unique(index->beginnings.begin(), index->beginnings.end()), index->beginnings.end());
    // The old index is dropped only after the new one is complete.
    delete m_index;
    m_index = index;
  }
  out.clear();
  const std::string key = keyOf(text, options);
  if (auto it = m_index->literal.find(key); it != m_index->literal.end()) out = it->second;
  std::string beginning;
  // Tries each known length as a beginning of the text's key. For the key "blatt 5" and the
  // lengths 0, 5 and 9, it looks up "" and "blatt", then stops because 9 exceeds the key's 7
  // bytes.
  for (size_t length : m_index->beginnings) {
    if (length > key.size()) break;
    beginning.assign(key, 0, length);
    if (auto it = m_index->patterns.find(beginning); it != m_index->patterns.end())
      out.insert(out.end(), it->second.begin(), it->second.end());
  }
  // Every entry is in one list only; in file order they keep the first-match rule.
  std::sort(out.begin(), out.end());
}

bool MvlTraDictFile::lookup(const std::string& text, const char* sourceLanguage, std::string& sourceForm,
                            std::string& translation, uint32_t options) {
  if (!file) return false;
  const std::string language = sourceLanguage ? sourceLanguage : "ENU";
  // The reader re-reads a file only when it changed on disk: another language must read it again.
  const bool sameLanguage = kvhostNameEq(language, m_language);
  // Dropping the stamp makes the reader load the file again although it has not changed on disk.
  if (!sameLanguage) file->stamp = mvl_free(file->stamp);
  const int status = mvl_mld_reload(file, path.c_str(), language.c_str());
  if (status <= 0) {
    // The same failure is reported once, not for every text of a run. A different status is
    // reported again, and a call without failure resets the memory.
    if (status < 0 && status != m_reported) {
      if (status == -1200) mvl_tra_error(mvl_tra_message(kMsgCannotOpen), {path.c_str()});
      else if (status == -1400 || status == -1500 || status == -1600 || status == -1601 || status == -1700 ||
               status == -1701)
        mvl_tra_error(mvl_tra_message(kMsgNotValid), {path.c_str()});
      else mvl_tra_error(mvl_tra_message(kMsgCannotRead), {path.c_str()});
    }
    m_reported = status < 0 ? status : 0;
    return false;
  }
  m_reported = 0;
  // Set only after a successful load. After a failed switch of language the next call still sees a
  // difference and drops the stamp again.
  m_language = language;
  std::vector<int32_t> order;
  candidates(text, options, order);
  MvlTraCaptures captures;
  // The key only narrows the choice, so each candidate is matched in full; the first that matches
  // decides.
  for (int32_t at : order) {
    const MvlMldEntry* e = m_index->entries[static_cast<size_t>(at)];
    auto tokens = m_index->tokens.find(at);
    if (tokens == m_index->tokens.end() || !mvltra_match::matchTokens(text, tokens->second, captures, options))
      continue;
    const int number = std::atoi(e->number);
    const std::string target = mvl_tra_config_text("mvl@system@altlang");
    std::string found;
    if (!target.empty()) {
      char* translated = nullptr;
      // The entry supplies only its number here; the translation is the text of that number in the
      // target language. Without it the lookup ends with a warning and later candidates of this
      // file are not tried.
      if (mvl_trans_msg(target.c_str(), path.c_str(), number, &translated) != 1 || !translated) {
        mvl_free(translated);
        mvl_tra_warning(mvl_tra_message(kMsgNotAvailable), {number, target.c_str(), path.c_str()});
        sourceForm.clear();
        return false;
      }
      found = translated;
      mvl_free(translated);
    } else {
      // Without a target language the entry's own text is the result.
      found = e->text ? e->text : "";
    }
    bool captured = false;
    for (bool set : captures.set) captured = captured || set;
    // A text without captures is taken as it stands, so a "%%" in it stays two signs.
    translation = captured ? mvl_tra_fill(found.c_str(), captures) : found;
    // Refers to the entry by file name and number: entry 12 of "mvltrau.mld" gives
    // "MVLTRATX{0},(mvlmsg mvltrau 12)". Without the option the caller's text is left alone on a
    // match.
    if (options & MVL_TRA_OPT_KEEP_SOURCE) sourceForm = "MVLTRATX{0},(mvlmsg " + baseName() + " " + std::to_string(number) + ")";
    return true;
  }
  if (options & MVL_TRA_OPT_KEEP_SOURCE) sourceForm.clear();
  return false;
}

// --- MvlTraRuleMap ----------------------------------------------------------------------------

struct MvlTraRuleMap::Node {
  std::string source;
  std::string target;
  // Smaller sources by strcmp are on the left, larger ones on the right; the exact lookup relies
  // on this order. A node owns both its subtrees.
  Node* left = nullptr;
  Node* right = nullptr;
  ~Node() {
    delete left;
    delete right;
  }
};

MvlTraRuleMap::~MvlTraRuleMap() { delete m_root; }

bool MvlTraRuleMap::add(const char* source, const char* target) {
  // A null source makes no rule but is not a failure; false is returned only when memory runs out.
  if (!source) return true;
  Node** at = &m_root;
  while (*at) {
    const int order = std::strcmp(source, (*at)->source.c_str());
    // The first rule for a source stays, and a later one with another target is ignored.
    if (order == 0) return true;
    at = order < 0 ? &(*at)->left : &(*at)->right;
  }
  // The node is linked into the tree only after both texts are copied, so a failure leaves the
  // tree as it was.
  Node* node = new (std::nothrow) Node;
  if (!node) return false;
  try {
    node->source = source;
    node->target = target ? target : "";
  } catch (const std::bad_alloc&) {
    delete node;
    return false;
  }
  *at = node;
  return true;
}

bool MvlTraRuleMap::lookup(const char* text, std::string& display, bool ignoreCase) const {
  if (!text) return false;
  // Ignoring case the tree's order does not lead the way: every rule is looked at.
  const Node* found = nullptr;
  if (!ignoreCase) {
    for (const Node* node = m_root; node && !found;) {
      const int order = std::strcmp(text, node->source.c_str());
      if (order == 0) found = node;
      else node = order < 0 ? node->left : node->right;
    }
  } else {
    std::vector<const Node*> stack;
    if (m_root) stack.push_back(m_root);
    while (!stack.empty() && !found) {
      const Node* node = stack.back();
      stack.pop_back();
      // Among rules that differ only in case, the first one reached on this walk wins; it depends
      // on the tree's shape, not on the order of adding.
      if (strcasecmp(text, node->source.c_str()) == 0) found = node;
      if (node->left) stack.push_back(node->left);
      if (node->right) stack.push_back(node->right);
    }
  }
  // Without a rule the caller's display text is left unchanged.
  if (!found) return false;
  if (display != found->target) display = found->target;
  return true;
}

// --- matching, filling, the translatable test -------------------------------------------------

bool mvl_tra_match(const char* text, const char* dictionaryText, MvlTraCaptures& captures, int32_t firstIndex,
                   uint32_t options) {
  // Tokenises the dictionary text at each call, which suits single comparisons; lookups in a file
  // use the tokens kept in its index. firstIndex 2 puts the first unnumbered placeholder into
  // capture 2.
  captures.clear();
  if (!text || !dictionaryText) return false;
  try {
    std::vector<Token> tokens;
    if (!mvltra_match::tokenise(dictionaryText, options, firstIndex, tokens)) return false;
    return mvltra_match::matchTokens(text, tokens, captures, options);
  } catch (const std::bad_alloc&) {
    captures.clear();
    return false;
  }
}

std::string mvl_tra_fill(const char* translation, const MvlTraCaptures& captures) {
  std::string out;
  if (!translation) return out;
  const std::string_view t(translation);
  // Counts only placeholders without a number. With the captures "3" and "8", "%s-%s" gives "3-8"
  // and "%2 of %1" gives "8 of 3".
  int32_t sequence = 0;
  auto insert = [&](int32_t index) {
    // An index out of range or a capture that was not set inserts nothing, and the placeholder
    // disappears.
    if (index >= 0 && index < 10 && captures.set[index]) out += captures.text[index];
  };
  for (size_t i = 0; i < t.size();) {
    const char c = t[i];
    if (c == '\\' && i + 1 < t.size() && t[i + 1] == '"') {
      out += '"';
      i += 2;
    } else if (c == '%') {
      const char n = i + 1 < t.size() ? t[i + 1] : '\0';
      if (n >= '1' && n <= '9') {
        insert(n - '1');
        i += 2;
      } else if (n && std::strchr("sdfSDF", n)) {
        i += 2;
        if (i < t.size() && t[i] >= '1' && t[i] <= '9') insert(t[i++] - '1');
        else insert(sequence++);
      } else if (n == '%') {
        out += '%';
        i += 2;
      } else if (n == '\0') {
        // A percent sign at the very end is dropped, as tokenise does on the matching side.
        ++i;
      } else {
        // "%" and another character: the character, or the "%" that follows it in its place.
        const size_t len = charLen(t, i + 1);
        const bool percentFollows = i + 1 + len < t.size() && t[i + 1 + len] == '%';
        out += percentFollows ? std::string("%") : std::string(t.substr(i + 1, len));
        i += 1 + len;
      }
    } else {
      const size_t len = charLen(t, i);
      out.append(t.substr(i, len));
      i += len;
    }
  }
  return out;
}

bool mvl_tra_is_translatable(const char* text) {
  if (!text || !*text) return false;
  const std::string_view t(text);
  // A single character is not translated, whether it takes one byte or several.
  if (charLen(t, 0) == t.size()) return false;
  // Catches zeros in exponent form such as "0E+00"; the test below does not, because it does not
  // accept the letter E.
  if (t[0] == '0' && t.find_first_not_of("-+0Ee.") == std::string_view::npos) return false;
  bool punctuationOnly = true;
  for (size_t i = 0; i < t.size() && punctuationOnly;) {
    const size_t len = charLen(t, i);
    const std::string_view ch = t.substr(i, len);
    // Degree and section signs are accepted as UTF-8 and as single bytes, so "45°" counts as
    // punctuation in both forms.
    const bool degreeOrSection = ch == "\xC2\xB0" || ch == "\xC2\xA7" || ch == "\xB0" || ch == "\xA7";
    punctuationOnly = degreeOrSection ||
                      (len == 1 && std::strchr("-+<>*/\\_0123456789.:,; ~#'^{][})(&%$!\"", ch[0]) != nullptr);
    i += len;
  }
  if (punctuationOnly) return false;
  // A lone control code such as "%%c" contains a letter and would otherwise pass as text.
  if (t.size() == 3 && t[0] == '%' && t[1] == '%' && std::strchr("oudpcOUDPC", t[2])) return false;
  if (t.substr(0, 4) == "M3V<" || t.substr(0, 15) == "|$PV_MVLSYSTEM|") return false;
  return true;
}

// --- the list and the search ------------------------------------------------------------------

bool mvl_tra_dict_search(MvlTraDictFile* list, const char* text, const char* sourceLanguage, std::string& sourceForm,
                         std::string& display, uint32_t options) {
  sourceForm.clear();
  display.clear();
  if (!list || !text) return false;
  const std::string drawingText(text);
  // Going from the back gives dictionaries added later precedence over earlier ones;
  // mvl_tra_dict_build relies on this.
  for (MvlTraDictFile* node = list->last(); node; node = node->previous) {
    // Uses the remembered state and gives no warning, since this runs once per text. Nodes of
    // another kind are passed over.
    if (node->kind != 1 || !node->check(false, false)) continue;
    std::string form, translation;
    if (node->lookup(drawingText, sourceLanguage, form, translation, options)) {
      sourceForm = form;
      display = translation;
      return true;
    }
  }
  return false;
}

void mvl_tra_dict_build(MvlTraDictFile* list, const std::string& userPath, const std::string& projectPath,
                        const std::string& projectName, const std::string& textFiles, const std::string& paths) {
  if (!list) return;
  auto append = [list](const std::string& path) {
    if (path.empty()) return;
    // A path already listed moves to the end, so the order follows this call and not an earlier
    // one. Missing files are not added.
    if (list->find(path.c_str())) list->moveToEnd(path.c_str());
    else list->add(path.c_str(), false, true, true);
  };
  const std::string user = userPath.empty() ? "" : folderOf(userPath);
  const std::string project = projectPath.empty() ? "" : folderOf(projectPath);
  // When both places are the same folder, its files are appended only once.
  const bool twoPlaces = !kvhostNameEq(user, project);
  // Files are appended from the lowest precedence to the highest: the language folder, the user's
  // folder, the project's, the drawing's own file, then the listed text files and paths.
  append(languageFolder() + "mvltrau.mld");
  if (!user.empty()) append(user + "mvltrau.mld");
  if (!project.empty() && twoPlaces) append(project + "mvltrau.mld");
  if (!projectName.empty()) {
    if (!user.empty()) append(user + projectName + ".mld");
    if (!project.empty() && twoPlaces) append(project + projectName + ".mld");
  }
  append(drawingDictionary(true));
  // Splits at blanks and skips runs of them: "mvldwg  doors" gives "mvldwg" and "doors".
  auto each = [](const std::string& words, auto&& action) {
    size_t i = 0;
    while (i < words.size()) {
      const size_t start = words.find_first_not_of(' ', i);
      if (start == std::string::npos) break;
      const size_t end = words.find(' ', start);
      action(words.substr(start, end == std::string::npos ? std::string::npos : end - start));
      i = end == std::string::npos ? words.size() : end;
    }
  };
  each(textFiles, [&](const std::string& name) { append(languageFolder() + name + ".mld"); });
  each(paths, [&](const std::string& path) { append(path); });
}

std::string mvl_tra_target_dictionary(MvlTraDictFile* list, bool add, bool create, MvlTraDictFile** node) {
  if (node) *node = nullptr;
  if (!list) return "";
  MvlTraDictFile* first = list->first();
  // With more than one node the last is the target, the same one the search asks first. With only
  // the first node it is the drawing's own dictionary.
  std::string path = first->next ? first->last()->path : drawingDictionary(false);
  MvlTraDictFile* chosen = nullptr;
  if (add && !path.empty()) {
    // Missing files are kept here because the file may be created only below.
    chosen = list->find(path.c_str()) ? list->moveToEnd(path.c_str()) : list->add(path.c_str(), true, true, true);
    if (chosen) path = chosen->path;
  }
  if (create && !path.empty() && !fileExists(path)) {
    // Append mode creates an empty file and would not cut one that appeared in the meantime.
    if (FILE* f = std::fopen(path.c_str(), "ab")) std::fclose(f);
    // The node remembered the file as missing when it was made; without this recheck the search
    // would go on skipping it.
    if (chosen) chosen->check(false, true);
  }
  if (node) *node = chosen;
  return path;
}

void mvl_tra_dict_refresh(MvlTraDictFile* collecting) {
  if (!collecting) return;
  const std::string language = mvl_tra_current_language();
  for (MvlTraDictFile* node = collecting->first(); node; node = node->next) {
    if ((node == collecting->first() && node->kind != 1) || node->kind != 1 || !node->file) continue;
    // Without the stamp the reader loads the file even if it is unchanged on disk.
    node->file->stamp = mvl_free(node->file->stamp);
    const int status = mvl_mld_reload(node->file, node->path.c_str(), language.c_str());
    if (status < 0) {
      mvl_tra_error(mvl_tra_message(kMsgCannotRead), {node->path.c_str()});
      // One unreadable dictionary is reported and does not stop the others from being refreshed.
      continue;
    }
    if (status > 0 && collecting->file) mvl_mld_remove_key(collecting->file, node->path.c_str());
  }
}

// --- locations --------------------------------------------------------------------------------

void mvl_tra_location_defaults(std::string& userPath, std::string& projectPath, std::string& projectName) {
  // The working folder, read once: it is where relative names are found.
  static const std::string working = [] {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? folderOf(buffer) : std::string();
  }();
  userPath = lowered(working);
  projectPath = lowered(folderOf(sysvarText("DWGPREFIX")));
  std::string name = sysvarText("DWGNAME");
  // Cuts at the last dot, so "Plan.v2.DWG" gives the project name "plan.v2".
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  projectName = lowered(name);
  if (sysvarText("DWGPREFIX").empty()) projectPath.clear();
}

void mvl_tra_locations_from_config(uint32_t* options, std::string* userPath, std::string* projectPath,
                                   std::string* projectName, std::string* textFiles, const char* section,
                                   bool optionsOnly) {
  KvNvSettings* settings = mvl_tra_settings();
  // Without the settings none of the caller's values change, so callers should fill in defaults
  // first.
  if (!settings) return;
  const std::string base = std::string(section ? section : "mvl@tools@trans") + "@";
  if (options) {
    // Sets or clears a single bit and leaves the rest. A key that is missing from the
    // configuration does not touch its bit.
    auto bit = [options](bool set, uint32_t mask) { *options = set ? (*options | mask) : (*options & ~mask); };
    bool keep = false;
    if (settings->getBool("UPRESERVE", keep)) bit(keep, MVL_TRA_OPT_KEEP_SOURCE);
    const std::pair<const char*, uint32_t> keys[] = {
        {"attprompts", MVL_TRA_OPT_PROMPTS}, {"ignorecase", MVL_TRA_OPT_IGNORE_CASE}, {"textnorm", MVL_TRA_OPT_NORMALISE}};
    for (const auto& [key, mask] : keys)
      if (const auto* v = static_cast<const int16_t*>(mvl_cfgget(nullptr, (base + key).c_str()))) bit(*v != 0, mask);
  }
  if (optionsOnly) return;
  auto copy = [&base](const char* key, std::string* out) {
    if (!out) return;
    const std::string value = mvl_tra_config_text((base + key).c_str());
    // An empty setting keeps the caller's value, and a longer one is cut to 511 bytes.
    if (!value.empty()) *out = value.substr(0, 511);
  };
  copy("projectname", projectName);
  copy("projectpath", projectPath);
  copy("userpath", userPath);
  // Unlike the locations, this list is replaced even when the setting is empty.
  if (textFiles) *textFiles = mvl_tra_config_text((base + "textfiles").c_str());
}

void mvl_tra_dialog_defaults(uint32_t* options, std::string& userPath, std::string& projectPath,
                             std::string& projectName, std::string& textFiles) {
  if (options) *options = MVL_TRA_OPT_PROMPTS | MVL_TRA_OPT_IGNORE_CASE | MVL_TRA_OPT_NORMALISE;
  mvl_tra_location_defaults(userPath, projectPath, projectName);
  // The caller's list is extended, not replaced: "doors" becomes "doors mvldwg". The blank keeps
  // the two names apart when the list is split.
  if (!textFiles.empty() && textFiles.back() != ' ') textFiles += ' ';
  textFiles += "mvldwg";
}

bool mvl_tra_in_language_folder(const std::string& fileName) { return fileExists(languageFolder() + fileName); }
