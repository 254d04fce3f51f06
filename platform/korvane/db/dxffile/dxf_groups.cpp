// Group-code/value pairs of ASCII DXF files, read and written (see dxf_groups.h).
#include "korvane/db/dxffile/dxf_groups.h"
#include "korvane/db/utf8.h"

#include <algorithm>
#include <bit>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <numbers>

// Texts are looked at eight bytes at a time: a word of them, and whether one of its bytes is c
// (the test tells whether, not where; nonzero when one is).
static constexpr uint64_t kByteOnes = 0x0101010101010101ull, kByteHighs = 0x8080808080808080ull;
static inline uint64_t wordAt(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
static inline uint64_t holdsByte(uint64_t w, char c) {
  const uint64_t x = w ^ (kByteOnes * static_cast<unsigned char>(c));
  return (x - kByteOnes) & ~x & kByteHighs;
}

static constexpr KvDxfValueType valueTypeOf(int code) {
  if (code < 0) return KvDxfValueType::Invalid;
  if (code <= 4) return KvDxfValueType::Text;
  if (code == 5) return KvDxfValueType::Handle;
  if (code <= 9) return KvDxfValueType::Text;
  if (code <= 59) return KvDxfValueType::Real;
  if (code <= 79) return KvDxfValueType::Int16;
  if (code <= 89) return KvDxfValueType::Invalid;
  if (code <= 99) return KvDxfValueType::Int32;
  if (code == 100 || code == 101 || code == 102) return KvDxfValueType::Text;
  if (code == 105) return KvDxfValueType::Handle;
  if (code >= 110 && code <= 149) return KvDxfValueType::Real;
  if (code >= 160 && code <= 169) return KvDxfValueType::Int64;
  if (code >= 170 && code <= 179) return KvDxfValueType::Int16;
  if (code >= 210 && code <= 239) return KvDxfValueType::Real;
  if (code >= 270 && code <= 289) return KvDxfValueType::Int16;
  if (code >= 290 && code <= 299) return KvDxfValueType::Bool;
  if (code >= 300 && code <= 309) return KvDxfValueType::Text;
  if (code >= 310 && code <= 319) return KvDxfValueType::Binary;
  if (code >= 320 && code <= 369) return KvDxfValueType::Handle;
  if (code >= 370 && code <= 389) return KvDxfValueType::Int16;
  if (code >= 390 && code <= 399) return KvDxfValueType::Handle;
  if (code >= 400 && code <= 409) return KvDxfValueType::Int16;
  if (code >= 410 && code <= 419) return KvDxfValueType::Text;
  if (code >= 420 && code <= 429) return KvDxfValueType::Int32;
  if (code >= 430 && code <= 439) return KvDxfValueType::Text;
  if (code >= 440 && code <= 459) return KvDxfValueType::Int32;
  if (code >= 460 && code <= 469) return KvDxfValueType::Real;
  if (code >= 470 && code <= 479) return KvDxfValueType::Text;
  if (code >= 480 && code <= 481) return KvDxfValueType::Handle;
  if (code == 999) return KvDxfValueType::Text;
  if (code >= 1000 && code <= 1003) return KvDxfValueType::Text;
  if (code == 1004) return KvDxfValueType::Binary;
  if (code == 1005) return KvDxfValueType::Handle;
  if (code >= 1006 && code <= 1009) return KvDxfValueType::Text;
  if (code >= 1010 && code <= 1059) return KvDxfValueType::Real;
  if (code >= 1060 && code <= 1070) return KvDxfValueType::Int16;
  if (code == 1071) return KvDxfValueType::Int32;
  return KvDxfValueType::Invalid;
}

// Asked for every group read: looked up.
static constexpr auto kValueTypes = [] {
  std::array<KvDxfValueType, 1072> t{};
  for (int c = 0; c < 1072; ++c) t[static_cast<size_t>(c)] = valueTypeOf(c);
  return t;
}();
static KvDxfValueType valueTypeAt(int code) {
  return code >= 0 && code < 1072 ? kValueTypes[static_cast<size_t>(code)] : KvDxfValueType::Invalid;
}
KvDxfValueType kvDxfValueType(int code) { return valueTypeAt(code); }

static std::string_view trimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

static std::string quoted(std::string_view s) {
  std::string q = "'";
  q.append(s.substr(0, 40));
  if (s.size() > 40) q += "...";
  return q + "'";
}

KvDxfGroupReader::KvDxfGroupReader(std::string data) : m_data(std::move(data)) {
  if (m_data.size() >= 3 && std::memcmp(m_data.data(), "\xEF\xBB\xBF", 3) == 0) m_pos = 3;
}

KvDxfGroupReader::KvDxfGroupReader(Source source) : m_source(std::move(source)) {
  while (m_data.size() < 3 && refill()) {
  }
  if (m_data.size() >= 3 && std::memcmp(m_data.data(), "\xEF\xBB\xBF", 3) == 0) m_pos = 3;
}

// The pieces a source is read in. Two or three are alive at once and are taken again piece after
// piece: small ones keep the memory they are read into to a few dozen pages, each of which costs
// more the first time it is touched than the read that fills it.
static constexpr size_t kPiece = size_t{64} << 10;

// Reads the next piece after what is left of the current one (a line longer than a piece
// makes the pieces grow with it). The current piece is retired, not freed: the groups read
// last may point into it.
bool KvDxfGroupReader::refill() {
  if (!m_source) return false;
  const size_t left = m_data.size() - m_pos;
  const size_t want = std::max(kPiece, 2 * left);
  std::string next = std::move(m_spare);
  next.assign(m_data, m_pos, left);
  next.resize(left + want);
  size_t got = 0;
  while (got < want) {
    size_t n = m_source(next.data() + left + got, want - got);
    if (n == 0) {
      m_source = nullptr;  // the end of the file
      break;
    }
    got += n;
  }
  next.resize(left + got);
  m_retired.push_back(std::move(m_data));
  m_data = std::move(next);
  m_pos = 0;
  return got > 0;
}

bool KvDxfGroupReader::atEnd() { return m_pos >= m_data.size() && !refill(); }

KvDxfGroupReader::~KvDxfGroupReader() {
  if (m_iconv) iconv_close(static_cast<iconv_t>(m_iconv));
}

bool KvDxfGroupReader::tooLong() {
  if (m_error.empty())
    m_error = "line " + std::to_string(m_line) + " too long (more than " + std::to_string(kKvDxfMaxLineLength) +
              " bytes)";
  return false;
}

bool KvDxfGroupReader::readLine(std::string_view& line) {
  // Nearly every line ends inside the piece at hand.
  const size_t size = m_data.size();
  if (m_pos < size) {
    const char* base = m_data.data();
    if (const void* nl = std::memchr(base + m_pos, '\n', size - m_pos)) {
      const size_t end = static_cast<size_t>(static_cast<const char*>(nl) - base);
      if (end - m_pos > kKvDxfMaxLineLength + 1) return tooLong();  // with a CR before the LF
      size_t stop = end;
      if (stop > m_pos && base[stop - 1] == '\r') --stop;
      line = std::string_view(base + m_pos, stop - m_pos);
      m_pos = end + 1;
      ++m_line;
      return true;
    }
  }
  if (atEnd()) return false;
  const void* nl = std::memchr(m_data.data() + m_pos, '\n', m_data.size() - m_pos);
  while (!nl && m_source) {
    // The line goes on in the next piece, unless it is longer than any line may be already.
    const size_t scanned = m_data.size() - m_pos;
    if (scanned > kKvDxfMaxLineLength + 1) return tooLong();
    if (!refill()) break;
    nl = std::memchr(m_data.data() + scanned, '\n', m_data.size() - scanned);
  }
  const char* base = m_data.data();
  size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - base) : m_data.size();
  if (end - m_pos > kKvDxfMaxLineLength + 1) return tooLong();
  size_t stop = end;
  if (stop > m_pos && base[stop - 1] == '\r') --stop;
  line = std::string_view(base + m_pos, stop - m_pos);
  m_pos = nl ? end + 1 : end;
  ++m_line;
  return true;
}

// The group code of a code line (blanks around it allowed), as a decimal integer reads; false
// for anything else. Numbers too large for a code read as one no code has.
static bool parseCode(std::string_view s, int& code) {
  size_t i = 0, n = s.size();
  while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  while (n > i && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
  const bool negative = i < n && s[i] == '-';
  if (negative) ++i;
  if (i == n) return false;
  int v = 0;
  for (; i < n; ++i) {
    const char ch = s[i];
    if (ch < '0' || ch > '9') return false;
    v = std::min(v * 10 + (ch - '0'), 1000000);
  }
  code = negative ? -v : v;
  return true;
}

// The end of the line starting at v (its line feed), or null when the data ends first: eight
// bytes at a time while eight are left (the lowest byte the test marks is the first line
// feed: a false mark only follows a true one), the last few one by one.
static inline const char* lineEnd(const char* v, const char* stop) {
  const char* e = v;
  for (; stop - e >= 8; e += 8)
    if (const uint64_t m = holdsByte(wordAt(e), '\n')) return e + (std::countr_zero(m) >> 3);
  for (; e < stop; ++e)
    if (*e == '\n') return e;
  return nullptr;
}

bool KvDxfGroupReader::next(KvDxfGroup& g) {
  if (m_pushed || !m_retired.empty() || !m_error.empty()) return nextSlow(g);
  // Nearly every code line as writers put it: three characters, the digits on the right,
  // blanks on the left, and its line end; read from one word (eight bytes at hand).
  const char* const base = m_data.data();
  const char* const stop = base + m_data.size();
  const char* const start = base + m_pos;
  if (stop - start < 8) return nextOdd(g);
  const uint64_t w = wordAt(start);
  const bool crlf = ((w >> 24) & 0xff) == '\r';
  if (((w >> (crlf ? 32 : 24)) & 0xff) != '\n') return nextOdd(g);
  const unsigned b0 = static_cast<unsigned>(w & 0xff), d1 = static_cast<unsigned>((w >> 8) & 0xff) - '0',
                 d2 = static_cast<unsigned>((w >> 16) & 0xff) - '0';
  if (d2 >= 10) return nextOdd(g);
  unsigned code;
  if (d1 < 10) {
    if (b0 - '0' < 10) code = (b0 - '0') * 100 + d1 * 10 + d2;
    else if (b0 == ' ') code = d1 * 10 + d2;
    else return nextOdd(g);
  } else if (d1 == static_cast<unsigned>(' ' - '0') && b0 == ' ') {
    code = d2;
  } else {
    return nextOdd(g);
  }
  // (Comments, 999, and codes with no value type go line by line.)
  if (code == 999 || kValueTypes[code] == KvDxfValueType::Invalid) return nextByLines(g);
  return take(g, code, start + (crlf ? 5 : 4)) || nextByLines(g);
}

// The value line at v as the group of the code; false when it goes on past the piece or is too long.
inline bool KvDxfGroupReader::take(KvDxfGroup& g, unsigned code, const char* v) {
  const char* const e = lineEnd(v, m_data.data() + m_data.size());
  if (!e || static_cast<size_t>(e - v) > kKvDxfMaxLineLength + 1) return false;
  const char* const ve = e > v && e[-1] == '\r' ? e - 1 : e;
  g.code = m_last.code = static_cast<int>(code);
  g.raw = m_last.raw = std::string_view(v, static_cast<size_t>(ve - v));
  g.line = m_last.line = m_line;
  m_line += 2;
  m_pos = static_cast<size_t>(e + 1 - m_data.data());
  m_haveLast = true;
  return true;
}

// Any other code line of up to six digits (blanks around them, a carriage return): as readLine
// and parseCode would take it. The data ends in the string's terminating zero, which is none
// of these: the scans stop there without a bound.
bool KvDxfGroupReader::nextOdd(KvDxfGroup& g) {
  const char* const start = m_data.data() + m_pos;
  const char* c = start;
  while (*c == ' ' || *c == '\t') ++c;
  const char* const first = c;
  unsigned code = 0;
  for (unsigned d; (d = static_cast<unsigned>(*c - '0')) < 10; ++c) code = code * 10 + d;  // (wraps: not used)
  const bool digits = c > first && c - first <= 6;
  while (*c == ' ' || *c == '\t') ++c;
  if (*c == '\r') ++c;
  if (*c == '\n' && c < m_data.data() + m_data.size() && digits && code != 999 &&
      static_cast<size_t>(c - start) <= kKvDxfMaxLineLength + 1 &&
      valueTypeAt(static_cast<int>(code)) != KvDxfValueType::Invalid && take(g, code, c + 1))
    return true;
  return nextByLines(g);
}

bool KvDxfGroupReader::nextSlow(KvDxfGroup& g) {
  if (m_pushed) {
    m_pushed = false;
    g = m_last;
    return true;
  }
  // The group read last points into the current piece: the retired ones can go (one buffer
  // is kept for the next piece).
  if (!m_retired.empty()) {
    for (std::string& piece : m_retired)
      if (m_spare.capacity() < piece.capacity()) m_spare = std::move(piece);
    m_retired.clear();
  }
  if (failed()) return false;
  return m_pos < m_data.size() ? nextOdd(g) : nextByLines(g);
}

bool KvDxfGroupReader::nextByLines(KvDxfGroup& g) {
  for (;;) {
    size_t codeLineNo = m_line;
    std::string_view codeLine;
    if (!readLine(codeLine)) return false;
    int code = 0;
    if (!parseCode(codeLine, code) || kvDxfValueType(code) == KvDxfValueType::Invalid) {
      if (trimBlanks(codeLine).empty() && atEnd()) return false;  // blank last line
      failAtLine(codeLineNo, "invalid group code " + quoted(codeLine));
      return false;
    }
    std::string_view value;
    if (!readLine(value)) {
      failAtLine(codeLineNo, "unexpected end of file after group code " + std::to_string(code));
      return false;
    }
    if (code == 999) continue;
    // Both from the values at hand (copying g just written would wait for its stores).
    g.code = m_last.code = code;
    g.raw = m_last.raw = value;
    g.line = m_last.line = codeLineNo;
    m_haveLast = true;
    return true;
  }
}

void KvDxfGroupReader::pushBack() {
  if (m_haveLast) m_pushed = true;
}

bool KvDxfGroupReader::failAtLine(size_t line, const std::string& what) {
  // The message quotes the file, whose bytes need not be UTF-8.
  if (m_error.empty()) m_error = kvToUtf8("line " + std::to_string(line) + ": " + what);
  return false;
}

bool KvDxfGroupReader::fail(const KvDxfGroup& g, const std::string& what) {
  return failAtLine(g.line + 1, what);
}

void KvDxfGroupReader::setVersion(std::string_view acadver) {
  std::string_view v = trimBlanks(acadver);
  // "AC1021" and later compare greater as texts of the same form.
  m_legacy = v.size() == 6 && v.substr(0, 2) == "AC" && v < "AC1021";
  if (m_legacy && m_iconvName.empty() && !m_codePageUnknown && m_codePage.empty()) setCodePage("ANSI_1252");
}

// The iconv name of a drawing code page ("ANSI_1252" -> "CP1252", "DOS437" -> "CP437"; empty
// for UTF-8 and ASCII); false when the name is none the format knows.
static bool iconvNameOf(std::string_view cp, std::string& name) {
  std::string up;
  for (char ch : trimBlanks(cp)) up += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
  struct Named { const char* dxf; const char* iconv; };
  static const Named kNamed[] = {
      {"ANSI_932", "CP932"}, {"ANSI_936", "GBK"}, {"ANSI_949", "CP949"}, {"ANSI_950", "BIG5"},
      {"ANSI_1361", "JOHAB"}, {"GB2312", "GB2312"}, {"BIG5", "BIG5"}, {"KSC5601", "CP949"},
      {"JOHAB", "JOHAB"}, {"UTF8", ""}, {"UTF-8", ""}, {"ASCII", ""}};
  for (const Named& n : kNamed)
    if (up == n.dxf) {
      name = n.iconv;
      return true;
    }
  auto digits = [](std::string_view d) {
    return !d.empty() && d.size() <= 5 && d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  name.clear();
  if (up.rfind("ANSI_", 0) == 0 && digits(std::string_view(up).substr(5))) name = "CP" + up.substr(5);
  else if (up.rfind("DOS", 0) == 0 && digits(std::string_view(up).substr(3))) name = "CP" + up.substr(3);
  else if (up.rfind("ISO8859-", 0) == 0 && digits(std::string_view(up).substr(8))) name = "ISO-8859-" + up.substr(8);
  else if (up.rfind("MAC-", 0) == 0) name = "MAC";
  return !name.empty();
}

void KvDxfGroupReader::setCodePage(std::string_view dwgcodepage) {
  std::string name;
  bool known = iconvNameOf(dwgcodepage, name);
  m_codePage = kvToUtf8(trimBlanks(dwgcodepage));
  if (name == m_iconvName && known == !m_codePageUnknown) return;
  if (m_iconv) iconv_close(static_cast<iconv_t>(m_iconv));
  m_iconv = nullptr;
  m_iconvName = name;
  m_codePageUnknown = !known;
}

static bool numberText(std::string_view raw, std::string_view& t) {
  t = raw;
  auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
  if (!t.empty() && (blank(t.front()) || blank(t.back()))) t = trimBlanks(t);
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  return !t.empty();
}

// A real spelled as a short decimal ("-12.375", "0.3", "1.0": nearly every real of a drawing),
// read without the general conversion: its digits (at most 15, an integer a double holds
// exactly) divided by the power of ten of its fractional digits (exact too) is the correctly
// rounded quotient, the double the general conversion answers. False for any other spelling.
static inline bool shortDecimal(std::string_view t, double& out) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* const end = t.data() + t.size();
  const char* const first = t.data() + (!t.empty() && t[0] == '-');
  const char* p = first;
  uint64_t digits = 0;  // (may wrap: then not used)
  for (unsigned d; p < end && (d = static_cast<unsigned>(*p - '0')) < 10; ++p) digits = digits * 10 + d;
  const char* const point = p;
  if (p < end && *p == '.')
    for (unsigned d; ++p < end && (d = static_cast<unsigned>(*p - '0')) < 10;) digits = digits * 10 + d;
  const size_t fraction = p > point ? static_cast<size_t>(p - point - 1) : 0;
  if (p != end || point == first || static_cast<size_t>(point - first) + fraction > 15) return false;
  const double v = static_cast<double>(digits) / kPow10[fraction];
  out = first > t.data() ? -v : v;
  return true;
}

bool KvDxfGroupReader::real(const KvDxfGroup& g, double& out) {
  return shortDecimal(g.raw, out) || realOtherwise(g, out);
}

// Blanks around, a plus, or a spelling for the general conversion.
bool KvDxfGroupReader::realOtherwise(const KvDxfGroup& g, double& out) {
  std::string_view t;
  if (numberText(g.raw, t)) {
    if (shortDecimal(t, out)) return true;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    if (ec == std::errc() && p == t.data() + t.size() && std::isfinite(out)) return true;
  }
  return invalidReal(g);
}

bool KvDxfGroupReader::invalidReal(const KvDxfGroup& g) {
  return fail(g, "invalid real number " + quoted(g.raw) + " for group code " + std::to_string(g.code));
}

bool KvDxfGroupReader::int64(const KvDxfGroup& g, int64_t& out) {
  std::string_view t;
  if (numberText(g.raw, t)) {
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    if (ec == std::errc() && p == t.data() + t.size()) return true;
  }
  return fail(g, "invalid integer " + quoted(g.raw) + " for group code " + std::to_string(g.code));
}

bool KvDxfGroupReader::int32(const KvDxfGroup& g, int32_t& out) {
  int64_t v = 0;
  if (!int64(g, v)) return false;
  // Some programs spell 32-bit values (colours, flags) unsigned.
  if (v < INT32_MIN || v > int64_t(UINT32_MAX))
    return fail(g, "integer " + quoted(g.raw) + " out of range for group code " +
                       std::to_string(g.code));
  out = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

bool KvDxfGroupReader::int16(const KvDxfGroup& g, int16_t& out) {
  int64_t v = 0;
  if (!int64(g, v)) return false;
  if (v < INT16_MIN || v > int64_t(UINT16_MAX))
    return fail(g, "integer " + quoted(g.raw) + " out of range for group code " +
                       std::to_string(g.code));
  out = static_cast<int16_t>(static_cast<uint16_t>(v));
  return true;
}

static int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool KvDxfGroupReader::handle(const KvDxfGroup& g, uint64_t& out) {
  std::string_view t = trimBlanks(g.raw);
  if (!t.empty() && t.size() <= 16) {
    // Hexadecimal digits only (no sign, no prefix); sixteen of them always fit.
    uint64_t v = 0;
    size_t i = 0;
    for (int d; i < t.size() && (d = hexDigit(t[i])) >= 0; ++i) v = v << 4 | static_cast<uint64_t>(d);
    if (i == t.size()) {
      out = v;
      return true;
    }
  }
  return fail(g, "invalid handle " + quoted(g.raw) + " for group code " + std::to_string(g.code));
}

bool KvDxfGroupReader::binary(const KvDxfGroup& g, std::string& out) {
  std::string_view t = trimBlanks(g.raw);
  if (t.size() % 2 == 0) {
    size_t start = out.size();
    out.reserve(start + t.size() / 2);
    size_t i = 0;
    for (; i < t.size(); i += 2) {
      int hi = hexDigit(t[i]), lo = hexDigit(t[i + 1]);
      if (hi < 0 || lo < 0) break;
      out.push_back(static_cast<char>(hi * 16 + lo));
    }
    if (i == t.size()) return true;
    out.resize(start);
  }
  return fail(g, "invalid binary chunk " + quoted(g.raw) + " for group code " +
                     std::to_string(g.code));
}

std::string_view KvDxfGroupReader::trimmedKeyword(std::string_view raw) { return trimBlanks(raw); }

// Parses the four hex digits of a \U+XXXX escape at s[i]; -1 when there is none.
static int32_t unicodeEscapeAt(std::string_view s, size_t i) {
  if (i + 7 > s.size() || s[i] != '\\' || (s[i + 1] != 'U' && s[i + 1] != 'u') || s[i + 2] != '+')
    return -1;
  int32_t v = 0;
  for (size_t k = i + 3; k < i + 7; ++k) {
    int d = hexDigit(s[k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Bytes in the file's code page as UTF-8 (see text()).
std::string KvDxfGroupReader::fromCodePage(std::string_view raw) {
  if (!m_iconv && !m_codePageUnknown) {
    iconv_t cd = iconv_open("UTF-8", m_iconvName.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) m_codePageUnknown = true;
    else m_iconv = cd;
  }
  if (!m_iconv) {
    if (m_encodingWarning.empty())
      m_encodingWarning = "texts in the unknown code page " + quoted(m_codePage) + " were read as Windows-1252";
    return kvCp1252ToUtf8(raw);
  }
  iconv_t cd = static_cast<iconv_t>(m_iconv);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(raw.data());
  size_t inLeft = raw.size();
  std::string buf(raw.size() * 4 + 8, '\0');
  char* out = buf.data();
  size_t outLeft = buf.size();
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) break;  // cannot happen: four bytes a byte is enough
    // A byte the code page leaves undefined stands for the character of the same number.
    size_t used = static_cast<size_t>(out - buf.data());
    buf.resize(used);
    kvAppendUtf8(buf, static_cast<unsigned char>(*in));
    ++in;
    --inLeft;
    size_t grown = buf.size();
    buf.resize(grown + inLeft * 4 + 8);
    out = buf.data() + grown;
    outLeft = buf.size() - grown;
  }
  buf.resize(static_cast<size_t>(out - buf.data()));
  return buf;
}

// Bytes due to be UTF-8, as UTF-8.
std::string KvDxfGroupReader::asUtf8(std::string_view raw) {
  bool changed = false;
  std::string s = kvToUtf8(raw, &changed);
  if (changed && m_encodingWarning.empty())
    m_encodingWarning = "texts that are not valid UTF-8 were read as Windows-1252";
  return s;
}

std::string KvDxfGroupReader::word(const KvDxfGroup& g) {
  std::string_view w = keyword(g);
  for (char ch : w)
    if (static_cast<unsigned char>(ch) >= 0x80) return asUtf8(w);
  return std::string(w);
}

bool KvDxfGroupReader::plainText(const KvDxfGroup& g, std::string_view& out) const {
  // Eight bytes at a time: none beyond ASCII, no caret, no backslash in older files (the test
  // of a zero byte tells whether there is one, which is all that is asked).
  const char backslash = m_legacy ? '\\' : '^';
  const char* const p = g.raw.data();
  const size_t n = g.raw.size();
  size_t i = 0;
  for (; n >= 8 && i < n; i += 8) {  // the last word the one that ends the text
    const uint64_t w = wordAt(p + std::min(i, n - 8));
    if (holdsByte(w, '^') | holdsByte(w, backslash) | (w & kByteHighs)) return false;
  }
  for (; i < n; ++i) {
    const char ch = p[i];
    if (static_cast<unsigned char>(ch) >= 0x80 || ch == '^' || (ch == '\\' && m_legacy)) return false;
  }
  out = g.raw;
  return true;
}

std::string KvDxfGroupReader::text(const KvDxfGroup& g) {
  std::string_view raw = g.raw;
  bool high = false, caret = false, escape = false;
  for (char ch : raw) {
    high |= static_cast<unsigned char>(ch) >= 0x80;
    caret |= ch == '^';
    escape |= ch == '\\';
  }
  std::string s;
  if (!high) s.assign(raw);
  else if (m_legacy && (!m_iconvName.empty() || m_codePageUnknown)) s = fromCodePage(raw);
  else s = asUtf8(raw);
  if (!caret && !(escape && m_legacy)) return s;
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    if (ch == '^' && i + 1 < s.size()) {
      char n = s[i + 1];
      if (n == 'J' || n == 'M') {
        r += n == 'J' ? '\n' : '\r';
        ++i;
        continue;
      }
    }
    if (ch == '\\' && m_legacy) {
      int32_t cp = unicodeEscapeAt(s, i);
      if (cp >= 0) {
        i += 6;
        // Eight digits for characters beyond 16 bits ("\U+0001F600"): four digits alone would
        // name a control character, which no writer escapes.
        if (cp < 0x20 && i + 4 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0 &&
            hexDigit(s[i + 3]) >= 0 && hexDigit(s[i + 4]) >= 0) {
          for (size_t k = i + 1; k <= i + 4; ++k) cp = cp * 16 + hexDigit(s[k]);
          i += 4;
        }
        if (cp >= 0xD800 && cp < 0xDC00) {
          int32_t lo = unicodeEscapeAt(s, i + 1);
          if (lo >= 0xDC00 && lo < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 7;
          }
        }
        // A lone surrogate or a number beyond Unicode has no UTF-8 form.
        if ((cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) cp = 0xFFFD;
        kvAppendUtf8(r, static_cast<uint32_t>(cp));
        continue;
      }
    }
    r += ch;
  }
  return r;
}

// ---- writing ----

// Writes the code line (right-aligned in three columns, as is customary) into out (at least
// 16 characters); answers its length.
static size_t formatCode(int code, char* out) {
  char tmp[16];
  auto [p, ec] = std::to_chars(tmp, tmp + sizeof tmp, code);
  (void)ec;
  size_t n = static_cast<size_t>(p - tmp), at = 0;
  for (; at + n < 3; ++at) out[at] = ' ';
  std::memcpy(out + at, tmp, n);
  out[at + n] = '\n';
  return at + n + 1;
}

// The code lines of the codes a drawing uses, made at compile time (as formatCode writes
// them): every group written starts with one.
namespace {
struct CodeLines {
  static constexpr int kCodes = 1072;
  char text[kCodes][8] = {};
  uint8_t size[kCodes] = {};
  constexpr CodeLines() {
    for (int c = 0; c < kCodes; ++c) {
      char digits[4] = {};
      int n = 0;
      for (int v = c; n == 0 || v > 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
      int at = 0;
      for (; at + n < 3; ++at) text[c][at] = ' ';
      for (int k = n - 1; k >= 0; --k) text[c][at++] = digits[k];
      text[c][at++] = '\n';
      size[c] = static_cast<uint8_t>(at);
    }
  }
};
constexpr CodeLines kCodeLines;
const CodeLines& codeLines() { return kCodeLines; }
}  // namespace

// Puts the code line of the code into out (at least 16 characters); answers its length.
static size_t putCode(int code, char* out) {
  if (code >= 0 && code < CodeLines::kCodes) {
    const CodeLines& l = codeLines();
    std::memcpy(out, l.text[code], 8);
    return l.size[code];
  }
  return formatCode(code, out);
}

void KvDxfGroupWriter::codeLine(int code) { m_staged += putCode(code, room(16)); }

// Copies n bytes (the short values of groups) in a few moves: two of the first and last eight
// or four bytes, which overlap as needed.
static inline void copyShort(char* to, const char* from, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n < 4) {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  } else {
    std::memcpy(to, from, n);
  }
}

void KvDxfGroupWriter::put(const char* p, size_t n) {
  if (n > kStage) {
    drain();
    m_buf.append(p, n);
    return;
  }
  copyShort(room(n), p, n);
  m_staged += n;
}

void KvDxfGroupWriter::raw(int code, std::string_view value) {
  codeLine(code);
  put(value.data(), value.size());
  *room(1) = '\n';
  ++m_staged;
}

// Decodes one UTF-8 sequence at s[i]; an invalid byte stands for the character of its number.
static uint32_t utf8At(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int len = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) return s[i++] & 0xFF;
  uint32_t cp = c & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return s[i++] & 0xFF;
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += len;
  return cp;
}

// The Windows-1252 byte of a character, 0 when the code page has none.
static unsigned char cp1252Byte(uint32_t cp) {
  if (cp >= 0xA0 && cp <= 0xFF) return static_cast<unsigned char>(cp);
  // Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D are undefined there; readers give them back as the
  // characters of the same number.
  if (cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D) return static_cast<unsigned char>(cp);
  static const uint16_t kHigh[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
                                     0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] && kHigh[i] == cp) return static_cast<unsigned char>(0x80 + i);
  return 0;
}

// Whether the text stands for itself in a file: it holds no line feed, carriage return nor,
// with escapes, byte outside ASCII. Eight bytes are looked at a time: the last eight again
// (overlapping) after the whole words, a text shorter than a word as one word with zero bytes
// after it (which are none of those).
static bool isPlain(std::string_view value, bool escapes) {
  const uint64_t beyondAscii = escapes ? kByteHighs : 0;
  const char* const p = value.data();
  const size_t n = value.size();
  auto plainWord = [&](uint64_t w) { return !(holdsByte(w, '\n') | holdsByte(w, '\r') | (w & beyondAscii)); };
  if (n < 8) {
    uint64_t w = 0;
    if (n >= 4) {
      uint32_t first, last;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, p + n - 4, 4);
      w = first | uint64_t{last} << 32;
    } else {
      for (size_t i = 0; i < n; ++i) w |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    return plainWord(w);
  }
  for (size_t i = 0; i + 8 <= n; i += 8)
    if (!plainWord(wordAt(p + i))) return false;
  return plainWord(wordAt(p + n - 8));
}

void KvDxfGroupWriter::text(int code, std::string_view value) {
  // Nearly every text stands for itself whole: it goes in one piece with its code line.
  const bool plain = isPlain(value, m_escapes);
  if (plain && value.size() <= 256) {
    char* out = room(value.size() + 24);
    size_t n = putCode(code, out);
    copyShort(out + n, value.data(), value.size());
    n += value.size();
    out[n++] = '\n';
    m_staged += n;
    return;
  }
  codeLine(code);
  if (plain) {
    put(value.data(), value.size());
    *room(1) = '\n';
    ++m_staged;
    return;
  }
  drain();
  static const char kHex[] = "0123456789ABCDEF";
  static const char kLowHex[] = "0123456789abcdef";
  for (size_t i = 0; i < value.size();) {
    // The characters that stand for themselves go in one piece.
    size_t run = i;
    while (run < value.size()) {
      const unsigned char c = static_cast<unsigned char>(value[run]);
      if (c == '\n' || c == '\r' || (m_escapes && c >= 0x80)) break;
      ++run;
    }
    if (run > i) {
      m_buf.append(value.data() + i, run - i);
      i = run;
      continue;
    }
    char ch = value[i];
    if (ch == '\n') { m_buf += "^J"; ++i; continue; }
    if (ch == '\r') { m_buf += "^M"; ++i; continue; }
    // Files before AC1021 are in their code page (we declare ANSI_1252); other characters
    // are written as \U+XXXX, those beyond 16 bits with eight digits.
    uint32_t cp = utf8At(value, i);
    if (unsigned char b = cp1252Byte(cp)) {
      m_buf += static_cast<char>(b);
      continue;
    }
    // Eight digits are written in lower case, as the other program that writes them does.
    const bool wide = cp > 0xFFFF;
    const char* digits = wide ? kLowHex : kHex;
    m_buf += "\\U+";
    for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4) m_buf += digits[(cp >> shift) & 0xFu];
  }
  m_buf += '\n';
}

void KvDxfGroupWriter::subclassMarker(std::string_view rest) {
  if (rest.size() > 92 || !isPlain(rest, m_escapes)) return text(100, "AcDb" + std::string(rest));
  char* out = room(rest.size() + 24);
  std::memcpy(out, "100\nAcDb", 8);
  copyShort(out + 8, rest.data(), rest.size());
  out[8 + rest.size()] = '\n';
  m_staged += 9 + rest.size();
}

// Shortest round-trip digits, with ".0" added to whole numbers; answers the length.
// The shortest text of a value that is a short decimal (the most numbers of a drawing: 1.25,
// 0.3, 120.0), written without the general conversion; 0 when the value is none or its shortest
// text is the scientific one (the general conversion writes those). The decimal of fewest
// fractional digits that reads back as the value is its shortest text: its digits are below
// 2^50, where no two decimals of as many digits read back as the same double, and the value is
// below 10^15, so that no decimal of fewer digits has another integer part.
static constexpr uint64_t kPow10Int[] = {1,
                                         10,
                                         100,
                                         1000,
                                         10000,
                                         100000,
                                         1000000,
                                         10000000,
                                         100000000,
                                         1000000000,
                                         10000000000,
                                         100000000000,
                                         1000000000000,
                                         10000000000000,
                                         100000000000000,
                                         1000000000000000,
                                         10000000000000000,
                                         100000000000000000};

// Puts the last `count` decimal digits of v (leading zeros as needed) at out, two at a time;
// answers count.
static size_t putDigits(uint64_t v, int count, char* out) {
  static constexpr auto kPairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
      t[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
      t[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return t;
  }();
  int i = count;
  for (; i >= 2; i -= 2, v /= 100) std::memcpy(out + i - 2, kPairs.data() + 2 * (v % 100), 2);
  if (i == 1) out[0] = static_cast<char>('0' + v % 10);
  return static_cast<size_t>(count);
}

static size_t formatShortDecimal(double value, char* out) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                      1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
  constexpr double kDigitsLimit = 1125899906842624.0;  // 2^50
  const double a = std::fabs(value);
  if (a == 0) {
    std::memcpy(out, "0.0", 3);  // of either sign
    return 3;
  }
  if (!(a < 1e15)) return 0;
  for (int k = 0; k < 18; ++k) {
    const double scaled = a * kPow10[k];
    if (scaled >= kDigitsLimit) return 0;
    const double r = static_cast<double>(static_cast<int64_t>(scaled + 0.5));
    // The product is within a few units of its last place of r when r is the decimal; the
    // quotient, correctly rounded, is the double that decimal reads back as.
    if (std::fabs(scaled - r) > scaled * 0x1p-50 || r == 0 || r / kPow10[k] != a) continue;
    const uint64_t u = static_cast<uint64_t>(r);
    int len = 1;  // its digits (below 2^50: at most 16)
    while (len < 17 && u >= kPow10Int[len]) ++len;
    // Significant digits (an integer's trailing zeros are not) and the decimal exponent.
    int significant = len;
    if (k == 0)
      for (uint64_t t = u; significant > 1 && t % 10 == 0; t /= 10) --significant;
    const int exponent = len - 1 - k;
    const int fixedLength = k == 0 ? len : exponent >= 0 ? len + 1 : 2 + k;
    const int absExponent = exponent < 0 ? -exponent : exponent;
    const int scientificLength = significant + (significant > 1) + 2 + (absExponent >= 100 ? 3 : 2);
    if (fixedLength > scientificLength) return 0;
    size_t n = 0;
    if (value < 0) out[n++] = '-';
    if (exponent < 0) {
      out[n++] = '0';
      out[n++] = '.';
      for (int z = 0; z < k - len; ++z) out[n++] = '0';
      n += putDigits(u, len, out + n);
    } else if (k > 0) {
      n += putDigits(u / kPow10Int[k], len - k, out + n);
      out[n++] = '.';
      n += putDigits(u % kPow10Int[k], k, out + n);
    } else {
      n += putDigits(u, len, out + n);
      out[n++] = '.';
      out[n++] = '0';
    }
    return n;
  }
  return 0;
}

static size_t formatReal(double value, char* out, size_t cap) {
  if (value == 0) value = 0;  // no "-0.0"
  if (cap >= 32)
    if (const size_t n = formatShortDecimal(value, out)) return n;
  auto [p, ec] = std::to_chars(out, out + cap - 2, value);
  (void)ec;
  size_t n = static_cast<size_t>(p - out);
  if (std::string_view(out, n).find_first_of(".eEn") == std::string_view::npos) {
    out[n++] = '.';
    out[n++] = '0';
  }
  return n;
}

std::string kvDxfFormatReal(double value) {
  char tmp[40];
  return std::string(tmp, formatReal(value, tmp, sizeof tmp));
}

double kvDxfRadians(double degrees) { return degrees * (std::numbers::pi / 180.0); }

// The degrees written for an angle in radians: of the values near its exact degrees, the one
// of fewest digits that kvDxfRadians turns back into the same radians.
static double fileDegrees(double radians) {
  const double exact = radians * (180.0 / std::numbers::pi);
  if (!std::isfinite(exact)) return exact;
  char buf[40];
  for (int precision : {15, 16, 17}) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, exact, std::chars_format::general, precision);
    double x = 0;
    if (ec == std::errc() && std::from_chars(buf, end, x).ec == std::errc() && kvDxfRadians(x) == radians)
      return x;
  }
  // The product rounds a few units off: the neighbours that read back.
  double up = exact, down = exact;
  for (int step = 0; step < 4; ++step) {
    up = std::nextafter(up, HUGE_VAL);
    if (kvDxfRadians(up) == radians) return up;
    down = std::nextafter(down, -HUGE_VAL);
    if (kvDxfRadians(down) == radians) return down;
  }
  return exact;
}

void KvDxfGroupWriter::growReals(int bits) {
  m_realBits = bits;
  m_reals = std::make_unique<RealText[]>(size_t{1} << m_realBits);
  m_realMisses = 0;
}

// Numbers are written with their code line in one piece.
void KvDxfGroupWriter::real(int code, double value) {
  char* tmp = room(64);
  size_t n = putCode(code, tmp);
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  if (!m_reals) [[unlikely]]
    growReals(kFirstRealBits);
  RealText* r = &m_reals[(bits * 0x9E3779B97F4A7C15ull) >> (64 - m_realBits)];
  if (r->size != 0 && r->bits == bits) {
    std::memcpy(tmp + n, r->text, sizeof r->text);  // (the room holds the whole slot)
    n += r->size;
  } else {
    // Misses four times the table's size: a table four times as large.
    if (++m_realMisses > (size_t{4} << m_realBits) && m_realBits < kMostRealBits) {
      growReals(std::min(m_realBits + 2, kMostRealBits));
      r = &m_reals[(bits * 0x9E3779B97F4A7C15ull) >> (64 - m_realBits)];
    }
    const size_t m = formatReal(value, tmp + n, 64 - n);
    if (m <= sizeof r->text) {
      r->bits = bits;
      r->size = static_cast<uint8_t>(m);
      std::memcpy(r->text, tmp + n, m);
    }
    n += m;
  }
  tmp[n++] = '\n';
  m_staged += n;
}

void KvDxfGroupWriter::degrees(int code, double radians) {
  const uint64_t bits = std::bit_cast<uint64_t>(radians);
  Angle& a = m_angles[(bits * 0x9E3779B97F4A7C15ull) >> 58];
  if (a.radians != bits) a = {bits, fileDegrees(radians)};
  real(code, a.degrees);
}

void KvDxfGroupWriter::integer(int code, int64_t value) {
  constexpr size_t kRoom = 48;
  char* tmp = room(kRoom);
  size_t n = putCode(code, tmp);
  auto [p, ec] = std::to_chars(tmp + n, tmp + kRoom - 1, value);
  (void)ec;
  *p = '\n';
  m_staged += static_cast<size_t>(p + 1 - tmp);
}

void KvDxfGroupWriter::handle(int code, uint64_t value) {
  constexpr size_t kRoom = 48;
  char* tmp = room(kRoom);
  size_t n = putCode(code, tmp);
  // Upper-case hexadecimal digits, no leading zeros ("0" for 0), put from the last, two a byte.
  static constexpr char kHex[] = "0123456789ABCDEF";
  int digits = value ? (67 - std::countl_zero(value)) / 4 : 1;
  n += static_cast<size_t>(digits);
  char* at = tmp + n;
  for (; digits >= 2; digits -= 2, value >>= 8) {
    at -= 2;
    at[0] = kHex[(value >> 4) & 15];
    at[1] = kHex[value & 15];
  }
  if (digits) *--at = kHex[value & 15];
  tmp[n++] = '\n';
  m_staged += n;
}

void KvDxfGroupWriter::binary(int code, std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t off = 0; off < bytes.size(); off += 127) {
    codeLine(code);
    drain();
    size_t n = std::min<size_t>(127, bytes.size() - off);
    for (size_t k = 0; k < n; ++k) {
      unsigned char b = static_cast<unsigned char>(bytes[off + k]);
      m_buf += kHex[b >> 4];
      m_buf += kHex[b & 15];
    }
    m_buf += '\n';
  }
}
