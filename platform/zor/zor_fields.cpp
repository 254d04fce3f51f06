// Integers, reals, texts and file names.
#include "zor/zor_fields.h"

#include <cmath>
#include <cstdio>

#include "zor/zor_input.h"

namespace {

// The fields keep the result in m_refusal, because refusal() hands out a pointer into that string.
// With "an integer", "1" and "10" the message reads "Requires an integer between 1 and 10." on a
// new line.
std::string rangeRefusal(const char* what, const std::string& lo, const std::string& hi) {
  return std::string("\nRequires ") + what + " between " + lo + " and " + hi + ".";
}

// The value checks of options 2 (no zero) and 4 (no negative value): a message, or null.
const char* signRefusal(int options, double v, bool zeroAllowed) {
  // ZO_Int passes zeroAllowed as true, so only option 2 refuses zero there; ZO_Real passes its
  // zero flag, and either the flag or the option is enough to refuse.
  if (v == 0 && (!zeroAllowed || (options & 2))) return "\nThe value must not be zero.";
  if (v < 0 && (options & 4)) return "\nThe value must be positive.";
  return nullptr;
}

// At most size characters of UTF-8 text.
std::string cutToCharacters(const std::string& text, int size) {
  // A size of zero or less means no limit.
  if (size <= 0) return text;
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    // The cut falls on the first byte of the character after the last one kept, so no character is
    // split. For "aéb" with size 2, the bytes of "é" are 1 and 2 but count once; at "b", byte 3,
    // the count is already 2 and the first three bytes are returned.
    if (count == size) return text.substr(0, i);
    ++count;
  }
  return text;
}

// Blanks inside the text stay, and a text of nothing but blanks comes back empty.
std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ZO_Int::ZO_Int(const char* prompt, const char* name, int minValue, int maxValue, int eqAssistType)
    : InputField(prompt, name), m_min(minValue), m_max(maxValue), m_eqType(eqAssistType) {
  // Integers print the same whatever the drawing's units are, so building the message once is
  // enough.
  m_refusal = rangeRefusal("an integer", std::to_string(m_min), std::to_string(m_max));
}

void ZO_Int::setDefault(int value) {
  m_default = value;
  // A separate flag is needed because 0 is itself a possible default.
  m_hasDefault = true;
}

int ZO_Int::start() {
  m_value = 0;
  return 0;
}

std::string ZO_Int::shownDefault() const {
  // The same order as in enter(): the default text goes before the number, so the prompt shows
  // what Enter will answer.
  if (!m_defaultText.empty()) return m_defaultText;
  return m_hasDefault ? std::to_string(m_default) : std::string();
}

// Brings the three answer kinds to one wide integer, then checks the range and the sign options.
// NotMine means the answer is no integer at all; Refused means it was one, and the user has
// already been told why it was turned down.
InputField::Taken ZO_Int::take(const ZorAnswer& z) {
  const KvEdAnswer& a = z.a;
  long long n = 0;
  bool ok = false;
  if (a.kind == KvEdAnswer::Int) {
    n = a.ival;
    ok = true;
  } else if (a.kind == KvEdAnswer::Real) {
    // A real counts only when it is whole: 3.0 is taken as 3, while 3.5 is not this field's
    // answer. The finite test and the 1e15 limit keep the cast below within what long long can
    // hold.
    ok = std::isfinite(a.real) && a.real == std::floor(a.real) && std::fabs(a.real) < 1e15;
    n = ok ? static_cast<long long>(a.real) : 0;
  } else if (a.kind == KvEdAnswer::Text) {
    ok = kvedInputParseInt(a.text, &n);
  }
  if (!ok) return Taken::NotMine;
  // Compared before narrowing: both bounds are int, so a value that passes fits the int cast at
  // the end.
  if (n < m_min || n > m_max) {
    zorPrompt(m_refusal);
    return Taken::Refused;
  }
  if (const char* why = signRefusal(getOptions(), static_cast<double>(n), true)) {
    zorPrompt(why);
    return Taken::Refused;
  }
  m_value = static_cast<int>(n);
  return Taken::Value;
}

int ZO_Int::enter() {
  // A default text is handed over as the field's text with RTKWORD, and m_value keeps the 0 from
  // start(). A number default is stored as it is and answers RTNORM; range and options are checked
  // in take() only.
  if (!m_defaultText.empty()) {
    setText(m_defaultText);
    return RTKWORD;
  }
  if (m_hasDefault) {
    m_value = m_default;
    return RTNORM;
  }
  return InputField::enter();
}

// ---------------------------------------------------------------------------------------------

ZO_Real::ZO_Real(const char* prompt, const char* name, double minValue, double maxValue, int zeroFlag,
                 int eqAssistType)
    : InputField(prompt, name), m_min(minValue), m_max(maxValue), m_zeroFlag(zeroFlag), m_eqType(eqAssistType) {
  m_refusal = rangeRefusal("a number", zorRealText(m_min), zorRealText(m_max));
}

void ZO_Real::setDefault(double value) {
  m_default = value;
  m_hasDefault = true;
}

int ZO_Real::start() {
  m_value = 0;
  // Built again for each input, because zorRealText follows the drawing's units and precision,
  // which may have changed since the field was constructed.
  m_refusal = rangeRefusal("a number", zorRealText(m_min), zorRealText(m_max));
  return 0;
}

std::string ZO_Real::shownDefault() const {
  if (!m_defaultText.empty()) return m_defaultText;
  return m_hasDefault ? zorRealText(m_default) : std::string();
}

// Works as ZO_Int::take, but whole and fractional numbers are both welcome, and zero also depends
// on the zero flag.
InputField::Taken ZO_Real::take(const ZorAnswer& z) {
  const KvEdAnswer& a = z.a;
  double v = 0;
  bool ok = false;
  if (a.kind == KvEdAnswer::Real) {
    v = a.real;
    // Infinity and NaN are turned away here, since NaN would pass both range comparisons.
    ok = std::isfinite(v);
  } else if (a.kind == KvEdAnswer::Int) {
    v = a.ival;
    ok = true;
  } else if (a.kind == KvEdAnswer::Text) {
    ok = kvedInputParseReal(a.text, &v);
  }
  if (!ok) return Taken::NotMine;
  if (v < m_min || v > m_max) {
    zorPrompt(m_refusal);
    return Taken::Refused;
  }
  if (const char* why = signRefusal(getOptions(), v, m_zeroFlag != 0)) {
    zorPrompt(why);
    return Taken::Refused;
  }
  m_value = v;
  return Taken::Value;
}

int ZO_Real::enter() {
  if (!m_defaultText.empty()) {
    setText(m_defaultText);
    return RTKWORD;
  }
  if (m_hasDefault) {
    m_value = m_default;
    return RTNORM;
  }
  return InputField::enter();
}

// ---------------------------------------------------------------------------------------------

ZO_String::ZO_String(const char* prompt, const char* name, int size, bool allowSpaces)
    : InputField(prompt, name), m_size(size), m_allowSpaces(allowSpaces) {}

int ZO_String::start() {
  m_value.clear();
  return 0;
}

InputField::Taken ZO_String::take(const ZorAnswer& z) {
  const KvEdAnswer& a = z.a;
  std::string text;
  if (a.kind == KvEdAnswer::Text) {
    text = a.text;
  } else if (a.kind == KvEdAnswer::Int) {
    text = std::to_string(a.ival);
  } else if (a.kind == KvEdAnswer::Real) {
    char buf[64];
    // Seventeen significant digits let the text be read back to the same double, at the price of
    // forms such as "0.10000000000000001" for 0.1.
    std::snprintf(buf, sizeof buf, "%.17g", a.real);
    text = buf;
  } else {
    return Taken::NotMine;
  }
  m_value = cutToCharacters(text, m_size);
  return Taken::Value;
}

int ZO_String::enter() {
  // The default obeys the same size limit as a typed text. If nothing is left, the base class
  // decides what an empty Enter means.
  m_value = cutToCharacters(m_default, m_size);
  if (!m_value.empty()) return RTNORM;
  return InputField::enter();
}

// ---------------------------------------------------------------------------------------------

namespace {

bool hasExtension(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.find_last_of('.');
  // The dot must belong to the last path part. In "dir.v2/plan" the dot is at 3 and the slash at
  // 6, so there is no extension; in "a/.b" the dot directly follows the slash and does not count
  // either.
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

}  // namespace

ZO_File::ZO_File(const char* prompt, const char* defaultName, int fileType)
    : InputField(prompt, ""), m_default(defaultName ? defaultName : ""), m_type(fileType) {}

int ZO_File::start() {
  m_value.clear();
  return 0;
}

std::string ZO_File::withExtension(std::string name) const {
  // Whatever extension is already there is kept: a drawing name "plan" becomes "plan.dxf", but
  // "plan.txt" stays.
  if (m_type == kDrawing && !hasExtension(name)) name += ".dxf";
  return name;
}

InputField::Taken ZO_File::take(const ZorAnswer& z) {
  if (z.a.kind != KvEdAnswer::Text) return Taken::NotMine;
  m_value = withExtension(trimmed(z.a.text));
  return Taken::Value;
}

int ZO_File::enter() {
  // Tested before withExtension, which would otherwise turn an empty drawing default into a bare
  // ".dxf".
  if (m_default.empty()) return InputField::enter();
  m_value = withExtension(m_default);
  return RTNORM;
}
