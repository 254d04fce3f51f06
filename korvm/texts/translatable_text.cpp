// Translatable texts: the growable buffer, the argument list and the text object.
#include "korvm/texts/translatable_text.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/db/utf8_case.h"
#include "korvm/base/late_bound.h"
#include "korvm/texts/message_tables.h"
#include "korvm/texts/translation_dialogs.h"
#include "korvm/texts/translation_dictionaries.h"
#include "korvm/texts/translation_language.h"
#include "korvm/texts/translation_output.h"
#include "korvm/app/settings_service.h"
#include "korvm/texts/translation_settings.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_codepage.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"
#include "siblings/knvutil15/knvutil15.h"

// --- MvlTraBuffer ------------------------------------------------------------------------------

namespace {

// The byte length of the character at text[at] in the system code page (1 for bytes that start
// none).
size_t charStep(std::string_view text, size_t at) {
  const std::string next(text.substr(at, 4));
  // The code page measures a terminated copy of at most four bytes, cut shorter at the end of the
  // text. A length below 1 counts as 1, so loops stepping by this value move on at every byte.
  const int n = mvl_page_getsysaddr()->charLength(next.c_str());
  return n < 1 ? 1 : static_cast<size_t>(n);
}

// The escaped form of a text: a "/" and the character after it pass together, a "," gets a "/"
// in front. Characters are taken whole in the system code page.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '/') {
      out += '/';
      ++i;
      if (i >= text.size()) break;
    } else if (text[i] == ',') {
      // A comma that already has its "/" went through the branch above, so it is not escaped
      // twice: "a,b/,c" becomes "a/,b/,c".
      out += "/,";
      ++i;
      continue;
    }
    const size_t step = charStep(text, i);
    out.append(text.substr(i, step));
    i += step;
  }
  return out;
}

std::string unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The "/" goes away where a "," follows it and stays anywhere else: "a/,b/c" becomes "a,b/c".
    if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == ',') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

MvlTraBuffer::MvlTraBuffer(bool allocate) {
  if (allocate) grow(1);
}

// Returns the start of the text, or null with the buffer unchanged when memory or the size range
// runs out. The first call allocates a single block whatever number is asked for, so reserve()
// works out what is still missing afterwards.
char* MvlTraBuffer::grow(int32_t blocks) {
  if (!m_start) {
    m_start = static_cast<char*>(mvl_calloc(1, kBlock));
    if (!m_start) return nullptr;
    m_end = m_start;
    m_blocks = 1;
    // One byte is held back for the terminator. m_free leaves it out in each calculation, so a
    // text that fits m_free can be closed with its zero.
    m_free = kBlock - 1;
    return m_start;
  }
  if (blocks < 1) blocks = 1;
  // The whole size has to fit an int32_t, because m_free is computed from blocks times kBlock in
  // that type.
  if (blocks > std::numeric_limits<int32_t>::max() / kBlock - m_blocks) return nullptr;
  const size_t used = length();
  const int32_t count = m_blocks + blocks;
  // The text may move: its end is found again from its new start.
  char* moved = static_cast<char*>(mvl_realloc(m_start, static_cast<size_t>(count) * kBlock));
  if (!moved) return nullptr;
  m_start = moved;
  m_end = moved + used;
  m_blocks = count;
  m_free = count * kBlock - static_cast<int32_t>(used) - 1;
  return m_start;
}

bool MvlTraBuffer::reserve(size_t extra) {
  if (!m_start && !grow(1)) return false;
  if (static_cast<size_t>(m_free) >= extra) return true;
  const size_t missing = extra - static_cast<size_t>(m_free);
  // Rounds up to whole blocks: one missing byte asks for one block, kBlock + 1 missing bytes ask
  // for two.
  const size_t blocks = (missing + kBlock - 1) / kBlock;
  if (blocks > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  return grow(static_cast<int32_t>(blocks)) != nullptr;
}

void MvlTraBuffer::clear() {
  if (!m_start) return;
  m_end = m_start;
  *m_end = '\0';
  m_free = m_blocks * kBlock - 1;
}

// A length of 0 means "measure the text", so a text without a terminator needs its length given.
// The result points at the start of the added part, while a null text adds nothing and gives the
// end of the buffer.
char* MvlTraBuffer::append(const char* text, size_t length, bool escape) {
  if (!text) return reserve(0) ? m_end : nullptr;
  if (length == 0) length = std::strlen(text);
  if (!reserve(length)) return nullptr;
  // Kept as an offset and not as a pointer, since escaping the new part may grow the buffer and
  // move it. Escaping starts here, so text that was already in the buffer is left alone.
  const size_t at = this->length();
  std::memmove(m_end, text, length);
  m_end += length;
  *m_end = '\0';
  m_free -= static_cast<int32_t>(length);
  if (escape && !escapeCommas(at)) return nullptr;
  return m_start + at;
}

// Replaces oldLength bytes at offset by the new text and returns false when memory runs out. A
// null text or an offset beyond the end changes nothing and counts as success. A newLength of 0
// measures the text, so an empty one deletes the old bytes.
bool MvlTraBuffer::replace(const char* text, size_t oldLength, size_t newLength, size_t offset) {
  const size_t used = length();
  if (!text || offset > used) return true;
  if (newLength == 0) newLength = std::strlen(text);
  // An old length reaching past the end is cut to what is there, which keeps the size of the moved
  // tail from wrapping below zero.
  if (oldLength > used - offset) oldLength = used - offset;
  // The new text may lie inside this buffer, which may move: it is copied first.
  std::string with(text, newLength);
  if (newLength > oldLength && !reserve(newLength - oldLength)) return false;
  if (!m_start) return true;
  char* at = m_start + offset;
  // The tail moves with its terminator, hence the + 1. Replacing two bytes at offset 1 of "abcdef"
  // by "XYZ" moves the four bytes "def" and zero to offset 4, and the length becomes 6 - 2 + 3 =
  // 7: "aXYZdef".
  std::memmove(at + newLength, at + oldLength, used - offset - oldLength + 1);
  std::memcpy(at, with.data(), newLength);
  m_end = m_start + used - oldLength + newLength;
  m_free = m_blocks * kBlock - static_cast<int32_t>(length()) - 1;
  return true;
}

bool MvlTraBuffer::escapeCommas(size_t offset) {
  const size_t used = length();
  if (offset >= used) return true;
  try {
    std::string tail = escaped(std::string_view(m_start + offset, used - offset));
    return replace(tail.c_str(), used - offset, tail.size(), offset);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Works in place: the write position can't overtake the read position, since a step writes at most
// the one byte it has read. End and free count are set again because the text may have become
// shorter.
void MvlTraBuffer::unescapeCommas() {
  if (!m_start) return;
  char* out = m_start;
  for (const char* in = m_start; *in; ++in) {
    if (in[0] == '/' && in[1] == ',') continue;
    *out++ = *in;
  }
  *out = '\0';
  m_end = out;
  m_free = m_blocks * kBlock - static_cast<int32_t>(length()) - 1;
}

// The buffer is cleared before the text is read, so the text must not lie inside this buffer;
// assignFrom() turns away the buffer itself for that reason.
char* MvlTraBuffer::assign(const char* text, size_t length) {
  clear();
  // An empty text ends here whatever length came with it, because append() would copy that many
  // bytes from it.
  if (text && !*text) return reserve(0) ? m_end : nullptr;
  return append(text, length);
}

char* MvlTraBuffer::assignFrom(const MvlTraBuffer& other) {
  if (&other == this) return m_start;
  return assign(other.text(), other.length());
}

void MvlTraBuffer::release() {
  m_start = static_cast<char*>(mvl_free(m_start));
  m_end = nullptr;
  m_blocks = 0;
  m_free = 0;
}

// Hands the memory to the caller and leaves the buffer as if nothing had been allocated. The next
// append or assign starts with a new block, and pointers into the old text no longer belong to
// this object.
char* MvlTraBuffer::detach() {
  char* text = m_start;
  m_start = m_end = nullptr;
  m_blocks = 0;
  m_free = 0;
  return text;
}

// --- MvlTraTextNode ----------------------------------------------------------------------------

MvlTraTextNode::MvlTraTextNode(const char* text, int32_t type, bool unescape) : m_type(type) {
  m_text.assign(text ? text : "");
  if (unescape) m_text.unescapeCommas();
}

// A node takes itself out of the list by joining its neighbours, so deleting one in the middle
// keeps the rest connected. Whoever holds the head of the list must move that pointer before
// deleting the head.
MvlTraTextNode::~MvlTraTextNode() {
  if (m_previous) m_previous->m_next = m_next;
  if (m_next) m_next->m_previous = m_previous;
}

namespace {

// A new unlinked node of the text (unescaped); null when the text is empty or memory runs out.
MvlTraTextNode* newNode(const char* text, int32_t type) {
  if (!text || !*text) return nullptr;
  auto* node = new (std::nothrow) MvlTraTextNode(text, type, true);
  // Unescaping can't empty a text that had characters, since the comma behind a dropped "/" stays.
  // An empty node therefore means that its buffer got no memory, and it is given up here.
  if (node && node->m_text.empty()) {
    delete node;
    return nullptr;
  }
  return node;
}

}  // namespace

// The new node is linked to both neighbours before they are pointed at it; m_next has to be read
// before it is overwritten. On null the list is unchanged.
MvlTraTextNode* MvlTraTextNode::insertAfter(const char* text, int32_t type) {
  MvlTraTextNode* node = newNode(text, type);
  if (!node) return nullptr;
  node->m_previous = this;
  node->m_next = m_next;
  if (m_next) m_next->m_previous = node;
  m_next = node;
  return node;
}

// Mirror of insertAfter(). When this node is the head, the new node becomes the head, and the
// owner of the list has to store it, as Walk::insertArgument() does.
MvlTraTextNode* MvlTraTextNode::insertBefore(const char* text, int32_t type) {
  MvlTraTextNode* node = newNode(text, type);
  if (!node) return nullptr;
  node->m_next = this;
  node->m_previous = m_previous;
  if (m_previous) m_previous->m_next = node;
  m_previous = node;
  return node;
}

void MvlTraTextNode::deleteFollowing() {
  MvlTraTextNode* last = this;
  while (last->m_next) last = last->m_next;
  // Deletes from the tail back to this node, which itself stays. The predecessor is read before
  // the delete, and the destructor of the deleted node clears the predecessor's m_next.
  while (last != this) {
    MvlTraTextNode* before = last->m_previous;
    delete last;
    last = before;
  }
}

// --- TString -----------------------------------------------------------------------------------

namespace mvltrans {

namespace {

constexpr char kControl[] = "MVLTRACO,";
// Counts the comma too, so parseControl() starts its search at the first character of the language
// field.
constexpr size_t kControlLength = sizeof kControl - 1;
constexpr char kTextKeyword[] = "MVLTRATX";
constexpr char kPromptKeyword[] = "MVLTRAPR";
// Both keywords must have this length: parseMarker() cuts it off before comparing, and run()
// copies it when it rewrites a marker.
constexpr size_t kKeywordLength = 8;
constexpr size_t kLongestFit = 64;
constexpr size_t kLongestName = 511;
constexpr size_t kLongestDigits = 64;
constexpr size_t kLongestReference = 256;
constexpr int32_t kNotAvailable = 67;
constexpr int32_t kMissingDictionary = 66;
constexpr int32_t kTextDiffers = 74;

bool blank(char c) { return c == ' ' || c == '\t'; }

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The value of a boolean or short configuration key; false when it is missing.
bool configShort(const char* path, int16_t& value) {
  const auto* v = static_cast<const int16_t*>(mvl_cfgget(nullptr, path));
  // On a missing key the variable keeps what it held, so callers can load it with a default first.
  if (!v) return false;
  value = *v;
  return true;
}

std::string formatFit(double fit) {
  char text[64];
  // "%g" keeps six significant digits and drops trailing zeros, so 12.50 is written as "12.5".
  // fitLengthAt() reads the same notation back.
  std::snprintf(text, sizeof text, "%g", fit);
  return text;
}

// The marker that begins a source form: the keyword of the kind, the fit length when there is
// one, and the comma.
std::string markerOf(int32_t kind, double fit) {
  // Kind 1 gets the prompt keyword and any other value the text keyword, including the 2 that
  // reset() sets. Kind 0 with fit length 12.5 gives "MVLTRATX{12.5},", and without a fit length
  // "MVLTRATX,".
  std::string marker = kind == 1 ? kPromptKeyword : kTextKeyword;
  // Appended piece by piece: "{" + formatFit(...) inserts at the front of the temporary, a copy in
  // which GCC 12 at -O3 sees an impossible size (a false -Wstringop-overflow).
  if (fit != 0) marker.append("{").append(formatFit(fit)).append("}");
  return marker.append(",");
}

// A fit length "{digits...}" at text[at]: its value and the position after the "}".
bool fitLengthAt(std::string_view text, size_t at, double& fit, size_t& end) {
  if (at >= text.size() || text[at] != '{') return false;
  size_t close = text.find('}', at + 1);
  if (close == std::string_view::npos || close == at + 1 || close - at - 1 > kLongestFit) return false;
  // Starting with a digit rules out signs and the words strtod() knows, such as "inf" and "nan". A
  // value too large for a double, such as 1e999, is caught by the finite check below.
  if (text[at + 1] < '0' || text[at + 1] > '9') return false;
  std::string digits(text.substr(at + 1, close - at - 1));
  double value = std::strtod(digits.c_str(), nullptr);
  if (!std::isfinite(value)) return false;
  fit = value;
  end = close + 1;
  return true;
}

// A text marker: its kind, its fit length (0: none) and where the payload begins.
struct Marker {
  int32_t kind = 0;
  double fit = 0;
  size_t payload = 0;
};

// Accepts the fit length before or after the first comma: "MVLTRATX,Hello" has its payload at
// offset 9, "MVLTRATX{12.5},Hello" at 15, and "MVLTRATX,{12.5},Hello" is read as well. The kind
// may be set even when false is returned, so the marker counts only on true.
bool parseMarker(std::string_view text, Marker& marker) {
  if (text.size() < kKeywordLength) return false;
  std::string_view keyword = text.substr(0, kKeywordLength);
  if (keyword == kTextKeyword) marker.kind = 0;
  else if (keyword == kPromptKeyword) marker.kind = 1;
  else return false;
  size_t p = kKeywordLength;
  while (p < text.size() && text[p] == ' ') ++p;
  if (p < text.size() && text[p] == ',') {
    ++p;
    // A "{" right after the comma has to be a complete fit length with its own comma; if it is
    // not, the whole text counts as having no marker.
    if (p >= text.size() || text[p] != '{') {
      marker.payload = p;
      return true;
    }
  }
  if (!fitLengthAt(text, p, marker.fit, p)) return false;
  while (p < text.size() && text[p] == ' ') ++p;
  if (p >= text.size() || text[p] != ',') return false;
  marker.payload = p + 1;
  return true;
}

// The fields of a payload: a field ends at a "," that has no "/" before it.
std::vector<std::string_view> fields(std::string_view payload) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i < payload.size(); ++i) {
    // The fields stay escaped, and their readers unescape them: "a/,b,c" gives "a/,b" and "c".
    // Even an empty payload yields one empty field, so the first element exists in each case.
    if (payload[i] != ',' || (i > 0 && payload[i - 1] == '/')) continue;
    out.push_back(payload.substr(start, i - start));
    start = i + 1;
  }
  out.push_back(payload.substr(start));
  return out;
}

// The parts of a control form after its prefix: the display field and the text to process.
struct Control {
  std::string_view display;
  size_t rest = 0;  // offset of the text to process in the whole control form
};

// The layout is prefix, language, a flag of one character, display text, source form. In
// "MVLTRACO,ENU,0,HELLO,MVLTRATX,Hello" the display field is "HELLO" at offset 15, and the text to
// process starts at 21.
bool parseControl(std::string_view text, Control& control) {
  size_t language = text.find(',', kControlLength);
  if (language == std::string_view::npos) return false;
  size_t flag = language + 1;
  if (flag + 1 >= text.size() || text[flag + 1] != ',') return false;
  size_t display = flag + 2;
  // The display text may hold commas of its own: it ends where the source form's marker begins
  // (a source form without one follows the first comma).
  size_t end = text.find(",MVLTRATX,", display);
  // The looser search finds a prompt marker or a text marker with a fit length, neither of which
  // contains ",MVLTRATX,".
  if (end == std::string_view::npos) end = text.find(",MVLTRA", display);
  if (end == std::string_view::npos) end = text.find(',', display);
  if (end == std::string_view::npos) end = text.size();
  control.display = text.substr(display, end - display);
  control.rest = end < text.size() ? end + 1 : text.size();
  return true;
}

// The display text of a control form may have been put in upper case by run(), so a difference in
// case alone must not count as an edit.
bool sameIgnoringCase(std::string_view a, std::string_view b) { return kvUtf8ToUpper(a) == kvUtf8ToUpper(b); }

// A message reference at text[at] ("(", prefix, "msg", catalogue, number, ")").
struct Reference {
  std::string prefix;      // upper case
  std::string name;
  std::string digits;
  std::string normalised;  // "(PREFIXMSG name digits)"
  char letter = 0;         // the prefix's third letter, upper case
  bool dictionary = false;
  size_t end = 0;          // after the ")"
};

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Expects "(" at text[at]. The fields of ref are filled along the way, so they mean something only
// on true, and callers pass a fresh Reference for each try. For example, (mvlmsg "abc"  12 ) is
// normalised to (MVLMSG abc 12).
bool parseReference(std::string_view text, size_t at, Reference& ref) {
  size_t p = at + 1;
  if (text.size() < p + 6) return false;
  const char c0 = text[p], c1 = text[p + 1], c2 = text[p + 2];
  // The second letter may also be the digit 3, and the third may be any character but zero. That
  // third letter later selects the module's language in resolveReference().
  if ((c0 != 'm' && c0 != 'M') || (c1 != 'v' && c1 != 'V' && c1 != '3') || !c2) return false;
  if (upperAscii(text[p + 3]) != 'M' || upperAscii(text[p + 4]) != 'S' || upperAscii(text[p + 5]) != 'G') return false;
  ref.prefix = {upperAscii(c0), upperAscii(c1), upperAscii(c2)};
  ref.letter = upperAscii(c2);
  p += 6;
  if (p >= text.size() || (!blank(text[p]) && text[p] != '"')) return false;
  while (p < text.size() && blank(text[p])) ++p;
  const bool quoted = p < text.size() && text[p] == '"';
  if (quoted) ++p;
  const size_t name = p;
  while (p < text.size() && text[p] != '"' && !blank(text[p])) ++p;
  // The name stops at a blank or a quote even when it is quoted, so a quoted name with a blank
  // inside fails at the check for its closing quote.
  if (p == name || p - name > kLongestName) return false;
  ref.name = std::string(text.substr(name, p - name));
  if (quoted) {
    if (p >= text.size() || text[p] != '"') return false;
    ++p;
  }
  while (p < text.size() && blank(text[p])) ++p;
  const size_t digits = p;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
  if (p == digits || p - digits > kLongestDigits) return false;
  ref.digits = std::string(text.substr(digits, p - digits));
  if (ref.digits.find_first_not_of('0') == std::string::npos) return false;  // no message 0
  while (p < text.size() && blank(text[p])) ++p;
  if (p >= text.size() || text[p] != ')') return false;
  ref.end = p + 1;
  ref.normalised = "(" + ref.prefix + "MSG " + ref.name + " " + ref.digits + ")";
  // Longer than the form is kept anywhere: not a reference, the text stands as written.
  if (ref.normalised.size() > kLongestReference) return false;
  // Two things send a reference to the dictionaries instead of the message catalogues: the third
  // letter having code 0x7F, or a name that begins with "MVLTRA" in any case.
  ref.dictionary = ref.letter == 0x7F || (ref.name.size() >= 6 && kvUtf8ToUpper(ref.name.substr(0, 6)) == "MVLTRA");
  return true;
}

// The number of a reference as a catalogue takes it; 0 beyond its range.
int32_t messageNumber(const std::string& digits) {
  long value = 0;
  for (char d : digits) {
    value = value * 10 + (d - '0');
    // The loop stops at the first value out of range, so long digit strings do not overflow:
    // "65535" is accepted and "65536" gives 0. No reference carries the number 0, so
    // resolveReference() can take it as "not available".
    if (value > 65535) return 0;
  }
  return static_cast<int32_t>(value);
}

// The number for a message that names it, within what a message can show.
int32_t shownNumber(const std::string& digits) {
  long value = 0;
  for (char d : digits) {
    value = value * 10 + (d - '0');
    // Stays at the largest value instead of giving 0, so a warning about an oversized number still
    // has a number to show.
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(value);
}

// Types are not converted: an integer does not fit "%f", nor a real "%d". "%s" takes texts alone.
bool fitsPlaceholder(char conversion, const MvlFormatArg& arg) {
  switch (conversion) {
    case 'd':
      return arg.isInteger();
    case 'g':
    case 'f':
      return arg.type == MvlFormatArg::kReal;
    default:
      return arg.type == MvlFormatArg::kText;
  }
}

std::string argumentText(const MvlFormatArg& arg) {
  if (arg.type == MvlFormatArg::kText) return arg.text ? arg.text : "";
  if (arg.isInteger()) return std::to_string(arg.integer);
  char text[64];
  // Reals are written with "%g" whichever placeholder they fill, so 2.50 appears as "2.5" even for
  // "%f".
  std::snprintf(text, sizeof text, "%g", arg.real);
  return text;
}

const char* placeholderOf(int32_t type) {
  switch (type) {
    case MVL_TRA_ARG_SHORT:
    case MVL_TRA_ARG_LONG:
      return "%d";
    case MVL_TRA_ARG_REAL:
      return "%f";
    default:
      return "%s";
  }
}

bool ansiStandard() {
  auto* service = static_cast<KnvUtilCfgService*>(mvlCfgSvc());
  // Without the settings service or a standard name the answer is no, which leaves the choice of
  // case in run() to its other conditions.
  const char* name = service ? service->standardName() : nullptr;
  return name && kvUtf8ToUpper(name) == "ANSI";
}

}  // namespace

// The order matters: the dictionary object comes first, then the settings with their paths, and
// last the build of the dictionary list, which needs those paths. A failed step does not throw but
// sets m_ready to 0.
TString::TString(int32_t mode, double fitLength, bool withMarker, bool loadDictionaries)
    : m_input(""), m_fitLength(fitLength), m_markerKind(mode), m_withMarker(withMarker ? 1 : 0) {
  m_target = mvl_tra_language().language('L');
  if (loadDictionaries) {
    m_rules = new (std::nothrow) MvlTraRuleMap;
    m_dictionaries = new (std::nothrow) MvlTraDictFile(nullptr, 1);
    if (!m_rules || !m_dictionaries || !m_dictionaries->file) m_ready = 0;
  }
  // A drawing with its translation settings gives the source language, the locations and the
  // options.
  if (mvl_tra_doc_reactor_installed() && mvl_tra_settings()) {
    const char* source = nullptr;
    if (mvl_tra_settings()->getString("SOURCELANG", source) && source && *source) {
      setSourceLanguage(source);
    } else {
      setSourceLanguage("ENU");
      m_ready = 0;
    }
    mvl_tra_location_defaults(m_userPath, m_projectPath, m_projectName);
    // Runs after the location defaults, so that paths set in the configuration replace them while
    // missing or empty ones leave the defaults in place.
    loadOptions();
  }
  if (m_rules && m_dictionaries && m_dictionaries->file)
    mvl_tra_dict_build(m_dictionaries, m_userPath, m_projectPath, m_projectName, "", "");
}

// Frees what the object owns. The input, the current text and the argument array are borrowed
// pointers and are left alone.
TString::~TString() {
  freeArguments();
  delete m_control;
  delete m_rules;
  if (m_dictionaries) {
    // m_dictionaries may point at any node of its list, so deletion goes through the first one:
    // its followers go first, then the node itself.
    m_dictionaries->first()->deleteFollowing();
    delete m_dictionaries->first();
  }
}

bool TString::count(bool translated) {
  ++m_counted;
  if (translated) ++m_translated;
  else ++m_notTranslated;
  return translated;
}

// Moves one text from the translated count to the other one. m_counted stays, since the text was
// counted before.
void TString::countAsNotTranslated() {
  if (m_translated > 0) --m_translated;
  ++m_notTranslated;
}

// Prepares the object for another text. Languages, options, dictionaries and the counters survive,
// so a run over many texts can add up its results.
void TString::reset() {
  m_input = "";
  m_sourceForm.clear();
  m_display.clear();
  // detachDisplay() may have given the buffer's memory away, in which case a new block is made
  // here.
  if (!m_display.allocated()) m_display.grow(1);
  delete m_control;
  m_control = nullptr;
  m_current = nullptr;
  m_referenceStatus = 0;
  freeArguments();
  m_argumentPointer = nullptr;
  m_argumentCount = 0;
  // 0 stands for "not set": run() then takes the fit length from a marker or from the end of a
  // reference, while a value set earlier wins over both.
  m_fitLength = 0;
  m_hasReference = 0;
  m_hadMarker = 0;
  m_online = 0;
  m_markerKind = 2;
}

const char* TString::setText(const char* text) {
  // The pointer is kept, not a copy. The text has to outlive the processing and the use of results
  // such as resultText(), which may return this very pointer.
  m_input = text ? text : "";
  return m_input;
}

void TString::setSourceLanguage(const char* code) {
  m_source = code && *code ? code : "ENU";
  mvl_strupr(m_source.data());
}

void TString::setTargetLanguage(const char* code) {
  m_target = code && *code ? code : "ENU";
  mvl_strupr(m_target.data());
}

void TString::freeArguments() {
  if (!m_arguments) return;
  m_arguments->deleteFollowing();
  delete m_arguments;
  m_arguments = nullptr;
}

// The array is borrowed and must stay valid until process() has run, which forgets it afterwards.
// The argument list is dropped, so the two sources are not mixed.
void TString::setArgumentPointer(const MvlFormatArg* args, size_t count) {
  freeArguments();
  m_argumentPointer = args;
  m_argumentCount = args ? count : 0;
}

// Returns 1, or -1 when a value of another type was skipped while the rest was still taken, or 0
// when memory ran out. Reading ends at RTLE or at the end of the list.
int TString::setArgumentList(const resbuf* list) {
  freeArguments();
  int result = 1;
  for (const resbuf* rb = list; rb && rb->restype != RTLE; rb = rb->next) {
    char text[64];
    const char* value = text;
    int32_t type = rb->restype;
    switch (rb->restype) {
      case RTREAL:
        std::snprintf(text, sizeof text, "%g", rb->resval.real);
        break;
      case RTSHORT:
        std::snprintf(text, sizeof text, "%hd", rb->resval.i16);
        break;
      case RTLONG:
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(rb->resval.i32));
        break;
      case RTSTR:
        value = rb->resval.str ? rb->resval.str : "";
        break;
      default:
        result = -1;
        continue;
    }
    // An empty string makes no node and so uses up no placeholder; the next value takes its place.
    if (*value && !addArgument(value, type)) return 0;
  }
  return result;
}

// Appends at the tail, so arguments keep the order in which they were added. Null means an empty
// text or no memory, and callers that need to tell these apart test for the empty text first.
MvlTraTextNode* TString::addArgument(const char* text, int32_t type) {
  if (!text || !*text) return nullptr;
  if (!m_arguments) return m_arguments = newNode(text, type);
  MvlTraTextNode* last = m_arguments;
  while (last->m_next) last = last->m_next;
  return last->insertAfter(text, type);
}

// Turns running out of memory into the result 0. Arguments serve a single call: both the array
// pointer and the list are dropped at the end, on failure too.
int TString::process(bool online) {
  int result = 0;
  try {
    result = run(online);
  } catch (const std::bad_alloc&) {
    result = 0;
  }
  m_argumentPointer = nullptr;
  m_argumentCount = 0;
  freeArguments();
  return result;
}

// The walk over one text: what the display text and the source form become.
struct TString::Walk {
  TString& self;
  std::string_view text;
  bool collect;           // the text is collected into a source form (it has no marker)
  bool replacing = false; // a replacement was made: the display text and the source form grow
  std::string display;
  std::string source;
  MvlTraTextNode* current;  // the next argument of the list
  size_t nextArgument = 0;  // the next argument of the argument pointer
  bool switchOn;            // the online switch is on
  bool unresolved = false;  // a reference could not be resolved

  Walk(TString& s, std::string_view t, bool c, bool on)
      : self(s), text(t), collect(c), current(s.m_arguments), switchOn(on) {}

  // The text of a reference; its normalised form when it cannot be resolved.
  std::string resolved(const Reference& ref) {
    std::string resolution;
    // Set before the attempt, so it also holds for a reference that fails. translateEntityText()
    // needs that to tell "not found" from "not translatable".
    self.m_hasReference = 1;
    if (self.resolveReference(ref.prefix.c_str(), ref.name.c_str(), ref.digits.c_str(), ref.letter, ref.dictionary,
                              switchOn, resolution))
      return resolution;
    unresolved = true;
    return ref.normalised;
  }

  // An argument as the display text shows it: the references in it resolved, so that a source
  // form whose arguments are references is translated again into the current language.
  std::string shown(std::string_view argument) {
    std::string out;
    for (size_t i = 0; i < argument.size(); ++i) {
      Reference ref;
      if (argument[i] == '(' && parseReference(argument, i, ref) && (!ref.dictionary || self.m_dictionaries)) {
        out += resolved(ref);
        // Goes to the last character of the reference, because the loop adds one more. The
        // resolved text is not searched for further references.
        i = ref.end - 1;
      } else {
        out += argument[i];
      }
    }
    return out;
  }

  // For a text without a marker both outputs stay empty until something is replaced, and an empty
  // display tells the callers to fall back to the input. A marked text has its source form
  // already, so only its display grows.
  bool displayGrows() const { return !collect || replacing; }
  bool sourceGrows() const { return collect && replacing; }

  void plain(std::string_view part) {
    if (displayGrows()) display.append(part);
    if (sourceGrows()) source.append(part);
  }

  // The first replacement: the source form begins with the marker and the text so far.
  void startReplacing(size_t at) {
    if (!collect || replacing) return;
    replacing = true;
    if (self.m_withMarker) source = markerOf(self.m_markerKind, self.m_fitLength);
    // The text before the first replacement was skipped by plain() and is caught up here, escaped
    // for the source form. "Bolt %s" with "M8" starts as "MVLTRATX,Bolt " and ends as
    // "MVLTRATX,Bolt %s,M8", with "Bolt M8" as the display.
    source += escaped(text.substr(0, at));
    display.assign(text.substr(0, at));
  }

  // An argument text joins the list before the next argument (at the end when there is none).
  void insertArgument(const std::string& argument, int32_t type) {
    if (argument.empty()) return;
    MvlTraTextNode* node = nullptr;
    if (!current) {
      node = self.addArgument(argument.c_str(), type);
    } else {
      // Keeps the arguments in the order of their placeholders. In "(MVLMSG abc 12) %s" with "M8"
      // the reference goes before "M8", which matches the source text "%s %s". If the next
      // argument was the head, the head moves to the new node.
      node = current->insertBefore(argument.c_str(), type);
      if (node && current == self.m_arguments) self.m_arguments = node;
    }
    if (!node) throw std::bad_alloc();
  }

  void placeholder(size_t at) {
    const char conversion = text[at + 1];
    std::string argument;
    bool have = false;
    if (self.m_argumentPointer) {
      if (nextArgument < self.m_argumentCount) {
        // The argument is used up even when its type does not fit, so the placeholders after it
        // still meet the arguments meant for them by position.
        const MvlFormatArg& arg = self.m_argumentPointer[nextArgument++];
        // An argument of another type leaves the placeholder as it is written.
        if (fitsPlaceholder(conversion, arg)) {
          argument = argumentText(arg);
          have = true;
          insertArgument(argument, arg.type);
        }
      }
    } else if (current) {
      // Arguments from the list are texts already, so their type is not compared with the
      // placeholder.
      argument = current->text();
      current = current->m_next;
      have = true;
    }
    if (!have) {
      plain(text.substr(at, 2));
      return;
    }
    startReplacing(at);
    if (sourceGrows()) source.append(text.substr(at, 2));
    display += shown(argument);
  }

  // Arguments left over are appended to the text, each with the placeholder of its type.
  void leftOver() {
    while (current) {
      // Starts the source form if no replacement did so before. "Bolt" with a left-over text "M8"
      // gives "Bolt%s" in the source form and "BoltM8" in the display: no blank is added.
      startReplacing(text.size());
      source += placeholderOf(current->m_type);
      display += shown(current->text());
      current = current->m_next;
    }
  }
};

// Returns 1 when done, -1 when a message reference could not be resolved, -2 when the text was
// expected to be a reference (m_referenceStatus 1) and is none or fails, and 0 when a result
// buffer gets no memory.
int TString::run(bool onlineArgument) {
  m_display.clear();
  m_sourceForm.clear();
  if (m_control) m_control->clear();
  m_hasReference = 0;
  m_hadMarker = 0;
  int16_t onlineSwitch = 0;
  const bool switchSet = configShort("mvl@tools@trans@onlinetranslation", onlineSwitch);
  // Online output needs both the switch and the caller's consent; a text that arrives as a control
  // form turns it on regardless, further down.
  bool online = switchSet && onlineSwitch != 0 && onlineArgument;
  const char* input = m_input ? m_input : "";
  if (!*input && !m_arguments) return 1;

  std::string_view work(input);
  std::string keptAside;
  bool kept = false;
  Control control;
  if (startsWith(work, kControl)) {
    online = true;
    if (parseControl(work, control)) {
      if (m_current && !sameIgnoringCase(m_current, control.display)) {
        work = m_current;  // the drawing's text was edited since
      } else {
        work = work.substr(control.rest);
        // The source form is kept as it was stored, because walking a marked text does not produce
        // one. It goes back into the new control form below.
        keptAside = std::string(work);
        kept = true;
      }
      // The view is a tail of a terminated string, so its start can serve as the input. Results
      // that fall back to the input then leave out the control prefix.
      m_input = work.data();
    }
  }

  Marker marker;
  std::string markedText;
  std::string source;
  const bool marked = parseMarker(work, marker);
  if (marked) {
    m_hadMarker = m_argumentPointer ? 0 : 1;
    m_markerKind = marker.kind;
    if (m_fitLength == 0) m_fitLength = marker.fit;
    std::string_view payload = work.substr(marker.payload);
    std::vector<std::string_view> parts = fields(payload);
    markedText = unescaped(parts[0]);
    // The first empty field ends the arguments. They are passed still escaped, since newNode()
    // unescapes them. This has to happen before the Walk is made, which takes the head of the list
    // as its next argument.
    for (size_t i = 1; i < parts.size() && !parts[i].empty(); ++i)
      if (!addArgument(std::string(parts[i]).c_str(), MVL_TRA_ARG_FIELD)) throw std::bad_alloc();
    // The stored marker is rewritten when another fit length applies: "MVLTRATX,Hello" with 12.5
    // set beforehand becomes "MVLTRATX{12.5},Hello". Otherwise the source stays empty and the
    // input stands for it.
    if (m_fitLength != 0 && m_withMarker && marker.fit != m_fitLength)
      source = std::string(work.substr(0, kKeywordLength)) + "{" + formatFit(m_fitLength) + "}," + std::string(payload);
  }

  Walk walk(*this, marked ? std::string_view(markedText) : work, !marked, switchSet && onlineSwitch != 0);
  if (m_referenceStatus == 1 && (walk.text.empty() || walk.text[0] != '(')) return -2;

  int result = 1;
  std::string_view text = walk.text;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    // Both signs are passed on together, so the second one is not taken for the start of a
    // placeholder; "%%" is not reduced to "%".
    if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
      walk.plain(text.substr(i, 2));
      i += 2;
      continue;
    }
    // The test for a zero byte is needed because strchr() also finds the terminator of its search
    // string.
    if (c == '%' && i + 1 < text.size() && text[i + 1] && std::strchr("sdgf", text[i + 1])) {
      walk.placeholder(i);
      i += 2;
      continue;
    }
    if (c == '(') {
      Reference ref;
      if (!parseReference(text, i, ref) || (ref.dictionary && !m_dictionaries)) {
        if (m_referenceStatus == 1) return -2;
        walk.plain(text.substr(i, 1));
        ++i;
        continue;
      }
      // The flag is cleared for this one reference to learn whether it failed, and then joined
      // with the earlier state, so that a single failure marks the whole text.
      const bool before = walk.unresolved;
      walk.unresolved = false;
      const std::string shown = walk.resolved(ref);
      const bool resolved = !walk.unresolved;
      walk.unresolved = walk.unresolved || before;
      size_t end = ref.end;
      double fit = 0;
      size_t fitEnd = 0;
      // A fit length counts only at the very end of the text, blanks aside. It is read before
      // startReplacing(), which writes it into the marker: "(MVLMSG abc 12){40}" becomes
      // "MVLTRATX{40},%s,(MVLMSG abc 12)".
      if (fitLengthAt(text, end, fit, fitEnd) && text.find_first_not_of(" \t", fitEnd) == std::string_view::npos) {
        if (m_fitLength == 0) m_fitLength = fit;
        end = fitEnd;
      }
      walk.startReplacing(i);
      if (walk.sourceGrows()) walk.source += "%s";
      walk.insertArgument(ref.normalised, MVL_TRA_ARG_STRING);
      walk.display += shown;
      if (!resolved && m_referenceStatus == 1) result = -2;
      i = end;
      // In this mode one reference is the whole source; what follows it is passed on as it stands,
      // without a look at placeholders or commas.
      if (m_referenceStatus == 1) {
        walk.plain(text.substr(i));
        break;
      }
      continue;
    }
    if (c == ',') {
      if (walk.displayGrows()) walk.display += ',';
      // The comma separates fields in the source form, so there it needs its "/", while the
      // display shows it plain.
      if (walk.sourceGrows()) walk.source += "/,";
      ++i;
      continue;
    }
    // Characters are stepped over whole, since in a multi-byte code page a later byte may have the
    // value of "%", "(" or ",".
    const size_t step = charStep(text, i);
    walk.plain(text.substr(i, step));
    i += step;
  }
  if (walk.collect) {
    m_argumentPointer = nullptr;
    walk.leftOver();
    if (walk.sourceGrows())
      for (const MvlTraTextNode* node = m_arguments; node; node = node->m_next) {
        walk.source += ',';
        // Arguments are stored unescaped, so their commas are escaped again here; otherwise
        // fields() would split them on the next reading.
        walk.source += escaped(node->text());
      }
    source = walk.source;
  }

  // Tabs and line feeds have no place in a drawing's one-line texts.
  std::string display;
  display.reserve(walk.display.size());
  for (char ch : walk.display)
    if (ch != '\t' && ch != '\n') display += ch;

  if (!display.empty()) {
    // Upper case where the drafting standard asks for it (unless "AnsiNoUpper" is set), or, for
    // prompts and without the standard, while online translation is off.
    int16_t value = onlineSwitch;
    bool set = switchSet;
    if (((ansiStandard() && m_upperCaseMode != 0) || m_upperCaseMode == 1) && m_markerKind != 1)
      set = configShort("mvl@tools@trans@AnsiNoUpper", value);
    // A missing key counts as 0, so upper case is the default in both branches; a non-zero value
    // of the key consulted keeps the case as written.
    if (!set || value == 0) mvl_strupr(display.data());
  }

  if (!m_display.assign(display.c_str(), display.size()) || !m_sourceForm.assign(source.c_str(), source.size()))
    return 0;
  m_online = online ? 1 : 0;
  if (online && !display.empty()) {
    if (kept && !m_sourceForm.assign(keptAside.c_str(), keptAside.size())) return 0;
    // The same layout that parseControl() takes apart. The source form has to be assigned before
    // this, because resultText() reads it and otherwise falls back to the input.
    std::string form = std::string(kControl) + m_target + "," + (m_referenceStatus == 1 ? "1" : "0") + "," + display +
                       "," + resultText();
    if (!m_control) m_control = new MvlTraBuffer;
    if (!m_control->assign(form.c_str(), form.size())) return 0;
  }
  if (walk.unresolved) {
    // Clears source form and input so that a text with an unresolved reference is not handed out
    // as a result. The display stays and shows the reference in its normalised form.
    m_sourceForm.clear();
    m_input = "";
    return result == 1 ? -1 : result;
  }
  return result;
}

bool TString::resolveReference(const char* prefix, const char* name, const char* digits, char letter,
                               bool dictionary, bool switchOn, std::string& resolution) {
  if (dictionary) return resolveDictionaryReference(name, digits, resolution);
  m_moduleLetter = static_cast<unsigned char>(letter);
  // The target language follows the module letter of the reference, so it replaces one set earlier
  // with setTargetLanguage().
  m_target = mvl_tra_language().language(letter);
  const int32_t number = messageNumber(digits);
  const char* text = nullptr;
  if (number == 0 || mvl_msg_formod(prefix, name, static_cast<uint16_t>(number), &text) != 1 || !text) {
    mvl_tra_warning_quiet(mvl_tra_message(kNotAvailable), {shownNumber(digits), m_target, name});
    return false;
  }
  resolution = text;
  // The message was found, so this warning does not change the result. It is limited to the online
  // switch, loaded rules and a message state that shares a bit with the language state.
  if (switchOn && (mvl_msg_stat() & mvl_tra_language().state()) && m_rules)
    mvl_tra_warning(mvl_tra_message(kNotAvailable), {number, m_target, name});
  return true;
}

// The pointer belongs to this object or to whoever supplied the input, so the caller must not free
// it.
const char* TString::resultText() const { return !m_sourceForm.empty() ? m_sourceForm.text() : m_input; }

// The caller owns the result. Null means that there is no source form and no reference was met, or
// that the copy failed.
char* TString::detachResult() {
  if (!m_sourceForm.empty()) return m_sourceForm.detach();
  return m_hasReference ? mvl_strdup(m_input ? m_input : "") : nullptr;
}

const char* TString::resultOrOriginal() const {
  if (!m_sourceForm.empty()) return m_sourceForm.text();
  if ((m_hasReference || m_hadMarker) && m_input && *m_input) return m_input;
  return nullptr;
}

// Gives the caller memory of its own in both cases: the display buffer itself, or a copy of the
// input when nothing was replaced.
char* TString::detachDisplay() {
  if (!m_display.empty()) return m_display.detach();
  return mvl_strdup(m_input ? m_input : "");
}

// Tries the processed display, then the input, then the current text, which still serves after a
// failed reference or a dictionary search has cleared the input.
const char* TString::displayOrSource() const {
  if (!m_display.empty()) return m_display.text();
  if (m_input && *m_input) return m_input;
  return m_current;
}

char* TString::detachControl() { return m_control && !m_control->empty() ? m_control->detach() : nullptr; }

void TString::loadOptions() {
  int16_t value = 0;
  if (configShort("mvl@tools@trans@attprompts", value)) m_translatePrompts = value != 0 ? 1 : 0;
  // Each key sets or clears its own bit and leaves the others; when the key is missing, the bit
  // stays as it was. The bits go to the dictionary search and to the text comparison.
  if (configShort("mvl@tools@trans@ignorecase", value)) m_options = value ? (m_options | 4u) : (m_options & ~4u);
  if (configShort("mvl@tools@trans@textnorm", value)) m_options = value ? (m_options | 8u) : (m_options & ~8u);
  auto path = [](const char* key, std::string& out) {
    const char* text = static_cast<const char*>(mvl_cfgget(nullptr, key));
    if (text && *text) out = text;
  };
  path("mvl@tools@trans@userpath", m_userPath);
  path("mvl@tools@trans@projectpath", m_projectPath);
  path("mvl@tools@trans@projectname", m_projectName);
}

bool TString::resolveDictionaryReference(const char* name, const char* digits, std::string& resolution) {
  // Only a text whose record says its source is a dictionary reference resolves one.
  if (m_referenceStatus != 1 || !m_dictionaries) return false;
  // The steps build on each other: find the dictionary by base name in any case, read the message
  // in the source language, match the current text against it, then fill the captured parts into
  // the translation.
  MvlTraDictFile* file = nullptr;
  for (MvlTraDictFile* node = m_dictionaries->first(); node && !file; node = node->next)
    if (strcasecmp(node->baseName().c_str(), name) == 0) file = node;
  if (!file) {
    mvl_tra_warning(mvl_tra_message(kMissingDictionary), {name, ".mld "});
    return false;
  }
  const int32_t number = shownNumber(digits);
  char* source = nullptr;
  if (mvl_trans_msg(m_source.c_str(), file->path.c_str(), number, &source) != 1 || !source) {
    mvl_free(source);
    mvl_tra_warning(mvl_tra_message(kNotAvailable), {number, m_source, name});
    return false;
  }
  const std::string found = source;
  mvl_free(source);
  MvlTraCaptures captures;
  const char* current = m_current ? m_current : "";
  // The reference is trusted only while the current text still matches its source message. After
  // an edit the old translation would replace the new wording, so a warning is given instead.
  if (!mvl_tra_match(current, found.c_str(), captures, 0, m_options)) {
    mvl_tra_warning(mvl_tra_message(kTextDiffers), {found, number, name, current});
    return false;
  }
  std::string translation = found;
  // Without an alternative language the source message itself is filled and used, and no second
  // lookup takes place.
  const char* target = static_cast<const char*>(mvl_cfgget(nullptr, "mvl@system@altlang"));
  if (target && *target) {
    char* text = nullptr;
    if (mvl_trans_msg(target, file->path.c_str(), number, &text) != 1 || !text) {
      mvl_free(text);
      mvl_tra_warning(mvl_tra_message(kNotAvailable), {number, target, name});
      return false;
    }
    translation = text;
    mvl_free(text);
  }
  resolution = mvl_tra_fill(translation.c_str(), captures);
  return true;
}

bool TString::lookupDictionaries() {
  std::string form, display;
  // m_keepSource decides this option alone: the bit is removed from m_options first, so a leftover
  // there has no effect.
  const uint32_t options = (m_options & ~uint32_t{MVL_TRA_OPT_KEEP_SOURCE}) | (m_keepSource ? uint32_t{MVL_TRA_OPT_KEEP_SOURCE} : 0u);
  const bool found = mvl_tra_dict_search(m_dictionaries, m_current ? m_current : "", m_source.c_str(), form, display, options);
  if (found) m_referenceStatus = 1;
  if (!m_display.assign(display.c_str(), display.size()) || !m_sourceForm.assign(form.c_str(), form.size()))
    throw std::bad_alloc();
  // With nothing found, or no wish to keep the source, the source form and the input are cleared,
  // so that only the display carries a result.
  if (m_referenceStatus == 0 || !m_keepSource) {
    m_sourceForm.clear();
    m_input = "";
  }
  return found;
}

// Tries message references first and searches the dictionaries with the current text if that
// settles nothing. Returns 1 when the text was dealt with, 0 when memory ran out or the dialog
// answered -3, and -2 when it answered -2.
int TString::translateEntityText() {
  enum { NotTranslatable = 0, NotFound = 2, Translated = 3 };
  ++m_counted;
  m_hasReference = 0;
  m_display.clear();
  try {
    const int processed = process(false);
    if (processed == 0) return 0;
    int state = NotTranslatable;
    bool translatable = false;
    if (processed == 1 && m_hasReference) {
      state = Translated;
      translatable = true;
    } else if (processed == -1 && m_hasReference) {
      state = NotFound;
      translatable = true;
    } else if (mvl_tra_is_translatable(m_current)) {
      translatable = true;
      state = lookupDictionaries() ? Translated : NotFound;
    }
    // The user is asked about a text without a translation if warnings are on, and about a
    // dictionary reference if confirmation is on. Answers other than those listed fall through to
    // the normal counting.
    if ((state == NotFound && m_warn) || (m_confirm && m_referenceStatus == 1)) {
      m_lastNotFound = state == NotFound ? 1 : 0;
      if (!translatable) {
        ++m_translated;
        return 1;
      }
      switch (mvl_tra_ask_text(this)) {
        case 0:
          ++m_notTranslated;
          return 1;
        case 1:
          ++m_translated;
          return 1;
        case -3:
          return 0;
        case -2:
          return -2;
        default:
          break;
      }
    }
    // A text that is not translatable adds to neither of the two counters.
    if (state == NotFound) ++m_notTranslated;
    else if (state == Translated) ++m_translated;
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

const char* TString::translateForDialog(const char* text, const char* storedSource, char** result) {
  if (result) *result = nullptr;
  reset();
  m_current = text;
  // A control form with empty fields counts as no stored source. Then the input stays empty after
  // reset(), and the current text alone decides.
  if (storedSource && *storedSource && std::strcmp(storedSource, "MVLTRACO,,0,,") != 0) m_input = storedSource;
  translateEntityText();
  ++m_counted;
  if (result) {
    std::string chosen;
    // The control form is preferred to the source form. The caller gets its own copy, cut to 511
    // bytes, and an empty string when there is neither.
    if (controlForm()) chosen = controlForm();
    else if (!m_sourceForm.empty() && resultOrOriginal()) chosen = resultOrOriginal();
    *result = mvl_strdup(chosen.substr(0, 511).c_str());
  }
  if (m_display.empty()) {
    // Shows the stored source or the text itself when there is no translation. The returned
    // pointer is the display buffer of this object, so the next reset() or process() makes its
    // content invalid.
    const char* fallback = m_input && *m_input ? m_input : (m_current ? m_current : "");
    if (!m_display.assign(fallback)) return nullptr;
  }
  return m_display.empty() ? nullptr : m_display.text();
}

}  // namespace mvltrans
