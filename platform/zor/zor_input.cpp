// Where the toolkit's answers come from, how its prompts look and how keywords are matched.
#include "zor/zor_input.h"

#include <cctype>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/rx/host_names.h"
#include "korvane/rx/host_output.h"
#include "zor/zor_docinfo.h"
#include "zor/zor_keywords.h"

// Feeds the fields with answers and does the text work around them. An answer comes from the
// document's script queue while script input is on, otherwise from the host, and carries its
// origin so that zorPutBack can return it to the same place. Keyword texts are cut into pairs, the
// pairs into local and global keywords, and typed text is then matched against those. The prompt
// is composed from the same choices.
ZorAnswer zorNextAnswer(bool samples) {
  ZorAnswer z;
  KvZoDocInfo* info = KvZoDocInfo::active();
  if (info && info->isScriptInput()) {
    if (info->takePending(z.a)) {
      z.script = true;
      return z;
    }
    // The script's answers are used up: the user answers from here on, or the input is
    // cancelled as the script asked.
    info->setScriptInput(false);
    // Reached on the input after the last script answer, not with that answer itself. The cancel
    // is made here rather than read from the host, so it is marked as coming from the script.
    if (info->isCancelReturnsCancel()) {
      z.a.kind = KvEdAnswer::Cancel;
      z.script = true;
      kvedNoteInputCancelled();
      return z;
    }
  }
  z.a = kvedInputTake(samples, &z.from);
  return z;
}

void zorPutBack(const ZorAnswer& answer) {
  if (answer.script) {
    if (KvZoDocInfo* info = KvZoDocInfo::active()) {
      info->putBackPending(answer.a);
      // Script input must be on again, or zorNextAnswer would pass over the answer just put back
      // and ask the host.
      info->setScriptInput(true);
    }
    return;
  }
  kvedInputPutBack(answer.a, answer.from);
}

void zorPrompt(const std::string& text) {
  if (!text.empty() && kvedPromptsShown()) kvhostWrite(text.c_str());
}

std::string zorComposePrompt(const std::string& prompt, const std::vector<std::string>& choices,
                             const std::string& shownDefault) {
  // Blanks go before and after the colon, so "Width : " shrinks to "Width". With choices One and
  // Two and default 5 the result is "\nWidth [One/Two] <5>: ".
  std::string p = prompt;
  while (!p.empty() && (p.back() == ' ' || p.back() == '\t')) p.pop_back();
  if (!p.empty() && p.back() == ':') p.pop_back();
  while (!p.empty() && (p.back() == ' ' || p.back() == '\t')) p.pop_back();
  size_t lead = 0;
  while (lead < p.size() && p[lead] == '\n') ++lead;
  bool bare = lead == p.size();  // nothing but line breaks
  if (bare && choices.empty() && shownDefault.empty()) return p;
  // A prompt that brings its own line breaks keeps them; otherwise one is added.
  std::string out = lead ? p : "\n" + p;
  if (!choices.empty()) {
    // The blank separates the choices from the words before them, so a bare prompt starts directly
    // with the bracket.
    if (!bare) out += ' ';
    out += '[';
    for (size_t i = 0; i < choices.size(); ++i) out += (i ? "/" : "") + choices[i];
    out += ']';
    bare = false;
  }
  if (!shownDefault.empty()) out += (bare ? "<" : " <") + shownDefault + ">";
  return out + ": ";
}

bool zorSplitPair(const std::string& pair, std::string& local, std::string& global) {
  local.clear();
  global.clear();
  size_t b = pair.find_first_not_of(' ');
  if (b == std::string::npos) return false;
  size_t e = pair.find_last_not_of(' ');
  std::string t = pair.substr(b, e - b + 1);
  // The blank before the underscore marks the split, so an underscore inside a word does not: "Yes
  // _Y" gives "Yes" and "Y", while "A_B" stays whole for both.
  size_t u = t.find(" _");
  if (u == std::string::npos) {
    local = t;
    // A lone "_Line" serves as local and global keyword alike, without its underscore.
    global = t[0] == '_' ? t.substr(1) : t;
    if (t[0] == '_') local = global;
  } else {
    local = t.substr(0, u);
    while (!local.empty() && local.back() == ' ') local.pop_back();
    global = t.substr(u + 2);
  }
  return !local.empty() && !global.empty();
}

std::vector<std::string> zorKeywordPairs(const char* text) {
  std::vector<std::string> pairs;
  if (!text) return pairs;
  std::string t = text;
  // One slash anywhere selects the slash form, in which a part may hold several words: "Two Points
  // _2P/Exit" gives two pairs. Empty parts are dropped.
  if (t.find('/') != std::string::npos) {
    size_t start = 0;
    for (;;) {
      size_t slash = t.find('/', start);
      std::string part = t.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      size_t b = part.find_first_not_of(' ');
      if (b != std::string::npos) pairs.push_back(part.substr(b, part.find_last_not_of(' ') - b + 1));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    return pairs;
  }
  std::vector<std::string> words;
  std::string cur;
  // The added blank ends the last word, which would otherwise never reach the list.
  for (char c : t + " ") {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!cur.empty()) words.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  for (size_t i = 0; i < words.size(); ++i) {
    // "Yes _Y No" gives "Yes _Y" and "No". A global word joins only a word without an underscore,
    // so "_A _B" stays two entries.
    if (i + 1 < words.size() && words[i][0] != '_' && words[i + 1][0] == '_') {
      pairs.push_back(words[i] + " " + words[i + 1]);
      ++i;
    } else {
      pairs.push_back(words[i]);
    }
  }
  return pairs;
}

namespace {

bool beginsWith(const std::string& whole, const std::string& start) {
  return start.size() <= whole.size() && whole.compare(0, start.size(), start) == 0;
}

}  // namespace

const ZO_Member* zorMatchKeyword(const std::vector<const ZO_Member*>& members, const std::string& text) {
  std::string t = kvhostNameUpper(text);
  size_t b = t.find_first_not_of(' ');
  if (b == std::string::npos) return nullptr;
  t = t.substr(b, t.find_last_not_of(' ') - b + 1);
  // The underscore decides for the whole search which keyword is compared; the two are not mixed.
  bool global = t[0] == '_';
  if (global) t.erase(0, 1);
  if (t.empty()) return nullptr;
  auto nameOf = [&](const ZO_Member* m) { return kvhostNameUpper(global ? m->getGlobal() : m->getLocal()); };
  // Exact names go first, so that "Line" finds its member even when "Linear" is in the list too;
  // the search by beginnings would call that ambiguous.
  for (const ZO_Member* m : members)
    if (nameOf(m) == t) return m;
  const ZO_Member* found = nullptr;
  for (const ZO_Member* m : members) {
    if (!beginsWith(nameOf(m), t)) continue;
    if (found) return nullptr;  // ambiguous
    found = m;
  }
  return found;
}

void zorUcsToWcs(const double* ucs, double* wcs) {
  // When the host cannot convert, the coordinates pass through unchanged, so the output is filled
  // either way.
  if (kvdbUcs2Wcs(ucs, wcs, 0) != RTNORM)
    for (int i = 0; i < 3; ++i) wcs[i] = ucs[i];
}

void zorWcsToUcs(const double* wcs, double* ucs) {
  if (kvdbWcs2Ucs(wcs, ucs, 0) != RTNORM)
    for (int i = 0; i < 3; ++i) ucs[i] = wcs[i];
}

std::string zorRealText(double value) {
  char buf[64];
  if (kvdbRToS(value, -1, -1, buf) != RTNORM) return std::to_string(value);
  return buf;
}
