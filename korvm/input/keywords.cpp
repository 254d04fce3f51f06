// Keyword lists, the keyword buffer, yes/no questions and the texts of OSMODE values.
#include "korvm/input/prompts.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "korvane/ed/input/kved_input.h"
#include "korvm/base/message_map.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mv_msg_exception.h"
#include "mavren/mvl_msg.h"

namespace {

// Turns keyword strings into pairs in the active document's input state, where the next typed
// input finds them, and turns OSMODE values into text. mvl_initget and mvl_addKeyword both go
// through mvl_kw_parse, which stops the parser's exceptions at this layer, and mvl_yesno builds
// its question on mvl_initget. Options and keywords belong to a document, while this buffer and
// the table of mode names are shared by all documents. The names are read from the message
// catalogue on first need and then kept.
char g_keyword[kMvlKeywordBufferSize] = "";

MvMsgMap s_sysMap(__FILE__, "mvlsys");
MvMsgMapKorvMKeyEntry s_yes(23, "Yes _Yes");
MvMsgMapKorvMKeyEntry s_no(24, "No _NO");

// Bytes of text that fit max bytes without cutting a UTF-8 character.
size_t fitUtf8(const char* text, size_t max) {
  size_t n = std::strlen(text);
  // text[max] is the first byte dropped: while it is a continuation byte the cut moves back. A
  // three-byte character at bytes 8 to 10 with max 9 gives 8, so the character goes as a whole.
  if (n <= max) return n;
  while (max > 0 && (static_cast<unsigned char>(text[max]) & 0xC0) == 0x80) --max;
  return max;
}

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

size_t count(const std::string& s, const char* what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

[[noreturn]] void fail(const std::string& text) {
  // The text goes through "%s", so a percent sign in a caller's keyword is not read as a format.
  throw MvMsgException(static_cast<int16_t>(__LINE__), "mvl", __FILE__, "mvlbascZOR", nullptr, 0, false, false, "%s",
                       text.c_str());
}

// Appends to list and throws through fail at the first bad pair, when earlier pairs may already be
// in it; mvl_kw_parse then empties the list.
void parseInto(const std::string& text, std::vector<KwEntry>& list) {
  if (text.find('/') != std::string::npos) {
    size_t from = 0;
    for (;;) {
      size_t slash = text.find('/', from);
      std::string part = trimmed(text.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
      // Empty pieces are skipped, so a leading, doubled or trailing "/" does no harm.
      if (!part.empty()) {
        if (part.find('_') == std::string::npos)
          fail("The keyword (" + part + ") contains no language independ keyword");
        if (part[0] == '_') fail("The keyword (" + part + ") starts with an underline - this is not allowed!");
        if (count(part, " _") != 1)
          fail("The keyword (" + part + ") contains more than one language independ keywords.");
        list.push_back({part});
      }
      if (slash == std::string::npos) break;
      from = slash + 1;
    }
    return;
  }
  // A single " _" means one pair, kept whole, so the local keyword may contain blanks: "Two points
  // _2P" is one entry here, but would fail in the word loop below.
  if (count(text, " _") == 1) {
    list.push_back({text});
    return;
  }
  // pending holds a local word until its global one arrives: "Yes _Yes No _No" gives "Yes _Yes"
  // and "No _No". Two local words in a row, or one left at the end, are errors.
  std::string pending;
  size_t at = 0;
  while (at < text.size()) {
    size_t start = text.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    size_t end = text.find(' ', start);
    std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    at = end == std::string::npos ? text.size() : end;
    if (word[0] != '_') {
      if (!pending.empty()) fail("The language independ keyword is missing for the keyword " + pending + "!");
      pending = word;
    } else {
      if (pending.empty())
        fail("The keyword (" + word +
             ") starts with an underline! The pair of keywords always starts with the language depend keyword!");
      list.push_back({pending + " " + word});
      pending.clear();
    }
  }
  if (!pending.empty()) fail("The language independ keyword is missing for the keyword " + pending + "!");
}

// The texts of the modes: slots 0-13 the OSMODE bits, 14-16 the extra modes.
constexpr int kSlots = 17, kSlotSize = 10;
char g_modeText[kSlots][kSlotSize];
bool g_modeTextLoaded = false;

// 1 loaded, 0 not (try again next time), another status: loaded as far as it went.
int loadModeTexts() {
  // The position is the slot, so the order must follow the bits: bit 0 takes message 47, bit 13
  // message 80, and the extra modes 76, 77 and 79.
  static const int16_t numbers[kSlots] = {47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 80, 76, 77, 79};
  std::memset(g_modeText, 0, sizeof g_modeText);
  for (int i = 0; i < kSlots; ++i) {
    const char* text = nullptr;
    int st = mvl_msg("mvlbasc1", numbers[i], &text);
    if (st == 0) return 0;
    // The flag is set here too, so the load is not repeated and the slots not reached stay empty.
    if (st != 1) {
      g_modeTextLoaded = true;
      return st;
    }
    // A longer name is cut to its slot, at a character boundary.
    size_t n = fitUtf8(text ? text : "", kSlotSize - 1);
    std::memcpy(g_modeText[i], text ? text : "", n);
  }
  g_modeTextLoaded = true;
  return 1;
}

int16_t configuredFormat() {
  const void* v = mvl_cfgget(nullptr, "MVL@OSWIZ@OSMODESTRINGFORMAT");
  if (!v) return 0;
  int16_t value = 0;
  std::memcpy(&value, v, sizeof value);
  return value;
}

const char* const kHostModes[14] = {"_END", "_MID", "_CEN", "_NOD", "_QUA", "_INT", "_INS",
                                    "_PER", "_TAN", "_NEA", "_QUI", "_APP", "_EXT", "_PAR"};

}  // namespace

int mvl_kw_parse(const char* text, std::vector<KwEntry>& list) {
  if (!text || !*text) return 1;
  try {
    parseInto(text, list);
    return 1;
  } catch (const MvMsgException& e) {
    list.clear();
    e.report();
    return 0;
  } catch (...) {
    list.clear();
    return 0;
  }
}

void mvl_copy_cut(char* out, const char* text, size_t size) {
  if (!out || size == 0) return;
  size_t n = fitUtf8(text ? text : "", size - 1);
  // memmove allows out and text to overlap, as when the keyword buffer is set from its own
  // content.
  std::memmove(out, text ? text : "", n);
  out[n] = '\0';
}

void mvl_set_mvl_keyword(const char* text) { mvl_copy_cut(g_keyword, text, sizeof g_keyword); }

extern "C" int mvl_initget(int options, const char* keywords) {
  MvlInputDocState* state = mvl_input_state();
  if (!state) return 0;
  state->options = options;
  return mvl_kw_parse(keywords, state->keywords);
}

extern "C" int mvl_addKeyword(const char* keywords) {
  MvlInputDocState* state = mvl_input_state();
  if (!state) return 0;
  return mvl_kw_parse(keywords, state->keywords);
}

extern "C" const char* mvl_get_mvl_keyword(void) { return g_keyword; }

extern "C" int16_t mvl_ofstr(int osmode, char* out, int extras) {
  if (!out) return 0;
  out[0] = '\0';
  // With bit 0x4000 set the answer is an empty text and success, whatever the other bits say.
  if (osmode >= 0 && (osmode & 0x4000)) return 1;
  if (osmode < 0 || osmode >= 0x4000) return 0;
  if (configuredFormat() == 2) {
    int e = extras & 7;
    if (e) std::sprintf(out, "%d,%d", osmode & 0x3FFF, e);
    else if (osmode) std::sprintf(out, "%d", osmode);
    return 1;
  }
  int status = 1;
  if (!g_modeTextLoaded) {
    status = loadModeTexts();
    if (status == 0) return 0;
  }
  std::string text;
  // Going down from bit 13 and putting each name in front leaves the lowest bit first: 33 gives
  // the name of bit 0, then that of bit 5.
  for (int bit = 13; bit >= 0; --bit)
    if (osmode & (1 << bit)) text = text.empty() ? std::string(g_modeText[bit]) : g_modeText[bit] + ("," + text);
  for (int i = 0; i < 3; ++i)
    if (extras & (1 << i)) {
      if (!text.empty()) text += ",";
      text += g_modeText[14 + i];
    }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int16_t>(status);
}

extern "C" int mvl_osnapstring(int osmode, char* out) {
  if (!out) return 0;
  out[0] = '\0';
  if (osmode >= 0 && (osmode & 0x4000)) return 1;
  if (osmode < 0 || osmode >= 0x8000) return 0;
  // Names are appended here, so the highest bit comes first, unlike in mvl_ofstr: 33 gives
  // "_INT,_END".
  for (int bit = 13; bit >= 0; --bit)
    if (osmode & (1 << bit)) {
      if (out[0]) std::strcat(out, ",");
      std::strcat(out, kHostModes[bit]);
    }
  return 1;
}

namespace {

// The keyword pair of an entry. A catalogue that gives only the local word (as the framework's
// own yes/no messages do) gets the global keyword of the entry's default added, so that the
// question works in every language.
std::string keywordPair(const MvMsgMapEntry& e) {
  std::string text = e.text();
  if (text.find(" _") != std::string::npos || !e.defaultText()) return text;
  std::string def = e.defaultText();
  // A text "Ja" with the default "Yes _Yes" takes over " _Yes" and becomes "Ja _Yes".
  size_t global = def.find(" _");
  return global == std::string::npos ? text : text + def.substr(global);
}

}  // namespace

extern "C" int mvl_yesno(const char* prompt, int defaultYes) {
  std::string yes = keywordPair(s_yes), no = keywordPair(s_no);
  std::string keys = yes + "/" + no;
  if (!mvl_initget(0, keys.c_str())) return 0;
  char answer[kMvlKeywordBufferSize] = "";
  int r = mvl_getstring(answer, prompt, nullptr, defaultYes ? yes.c_str() : no.c_str(), 0, 0, 0);
  if (r == RTKWORD) {
    // The answer is compared with the whole pair, local and global word, so these must be the same
    // strings that were given to mvl_initget.
    if (no == answer) return -1;
    if (yes == answer) return 1;
    return 0;
  }
  return r == RTCAN ? RTCAN : 0;
}
