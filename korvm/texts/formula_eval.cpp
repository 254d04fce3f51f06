// The formula evaluator: a scanner and a recursive-descent parser that evaluates while it
// parses, and the name collector.
#include "korvm/texts/formula_eval.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
// Absolute tolerance in three places: how near an angle may come to a tangent pole, how far below
// zero a square root's argument may lie, and how small a divisor may be before it counts as zero.
constexpr double kTiny = 1e-10;
// Longest number text, and what is kept of a name.
constexpr size_t kWordSize = 32;
// Bounds the argument loop in call(), which goes on parsing past the one argument a function takes
// and rejects the surplus afterwards.
constexpr int kMostArguments = 20;

enum class Fn { Sin, Cos, Tan, Asin, Acos, Atan, Abs, Ln, Log, Exp, Exp10, Sqr, Sqrt };

struct FunctionRow {
  const char* name;
  Fn op;
};

// Names must be upper case and at most kWordSize long, because the scanner upper-cases and cuts a
// word before looking it up. A name added here, like PI, can no longer be a variable: the parser
// reads it as a function and mvl_fogvn leaves it out.
const FunctionRow kFunctions[] = {
    {"SIN", Fn::Sin},   {"COS", Fn::Cos},   {"TAN", Fn::Tan},     {"TANG", Fn::Tan}, {"ASIN", Fn::Asin},
    {"ACOS", Fn::Acos}, {"ATAN", Fn::Atan}, {"ABS", Fn::Abs},     {"LN", Fn::Ln},    {"LOG", Fn::Log},
    {"EXP", Fn::Exp},   {"EXP10", Fn::Exp10}, {"SQR", Fn::Sqr}, {"SQRT", Fn::Sqrt},
};

const FunctionRow* functionNamed(const char* upper) {
  for (const FunctionRow& f : kFunctions)
    if (std::strcmp(f.name, upper) == 0) return &f;
  return nullptr;
}

// The value of a function, or the error number its domain check gives (0: none).
int applyFunction(Fn op, double x, double& value) {
  switch (op) {
    case Fn::Sin:
      value = std::sin(x * kDegToRad);
      return 0;
    case Fn::Cos:
      value = std::cos(x * kDegToRad);
      return 0;
    case Fn::Tan:
      // Poles lie at 90 degrees plus multiples of 180. For -270, the absolute value modulo 180 is
      // 90, the difference is 0, and error 123 results instead of a huge quotient.
      if (std::fabs(std::fmod(std::fabs(x), 180.0) - 90.0) < kTiny) return 123;
      value = std::tan(x * kDegToRad);
      return 0;
    case Fn::Asin:
    case Fn::Acos: {
      // Arguments slightly outside the domain are clamped rather than refused: 1.05 becomes 1, so
      // ASIN gives 90 degrees, while 1.2 gives error 107.
      if (std::fabs(x) > 1.1) return 107;
      const double c = x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x);
      value = (op == Fn::Asin ? std::asin(c) : std::acos(c)) * kRadToDeg;
      return 0;
    }
    case Fn::Atan:
      value = std::atan(x) * kRadToDeg;
      return 0;
    case Fn::Abs:
      value = std::fabs(x);
      return 0;
    case Fn::Ln:
    case Fn::Log:
      if (x <= 0) return 114;
      value = op == Fn::Ln ? std::log(x) : std::log10(x);
      return 0;
    case Fn::Exp:
      value = std::exp(x);
      return 0;
    case Fn::Exp10:
      value = std::exp(x * std::log(10.0));
      return 0;
    case Fn::Sqr:
      value = x * x;
      return 0;
    case Fn::Sqrt:
      // A tiny negative such as -1e-11, typical of rounding in a difference, counts as 0; below
      // -1e-10 it is error 108.
      if (x < -kTiny) return 108;
      value = x < 0 ? 0.0 : std::sqrt(x);
      return 0;
  }
  return 111;
}

// Plain ASCII ranges keep the result independent of the locale, and accented or other multi-byte
// characters never start or continue a name.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNamePart(char c) { return isLetter(c) || isDigit(c) || c == '_'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The length of the number at p (digits, "." and digits, an exponent letter with an optional
// sign and digits); wellFormed false when it has no digit before the exponent or none after it.
size_t numberLength(const char* p, bool& wellFormed) {
  size_t n = 0;
  size_t mantissaDigits = 0;
  while (isDigit(p[n])) ++n, ++mantissaDigits;
  if (p[n] == '.') {
    ++n;
    while (isDigit(p[n])) ++n, ++mantissaDigits;
  }
  // Digits on either side of the point suffice, so "5." and ".5" pass but "." does not. "2E" has
  // length 2 and is malformed; the length still covers the E so that the error token shows it.
  wellFormed = mantissaDigits > 0;
  if (p[n] == 'E' || p[n] == 'e') {
    ++n;
    if (p[n] == '+' || p[n] == '-') ++n;
    size_t exponentDigits = 0;
    while (isDigit(p[n])) ++n, ++exponentDigits;
    if (exponentDigits == 0) wellFormed = false;
  }
  return n;
}

// Copies at most kWordSize bytes of text (n bytes long) into out (kWordSize + 1).
void copyWord(char* out, const char* text, size_t n) {
  if (n > kWordSize) n = kWordSize;
  std::memcpy(out, text, n);
  out[n] = 0;
}

// The bytes of the character at p: a whole UTF-8 sequence where there is one, else one byte.
size_t characterLength(const char* p) {
  const auto lead = static_cast<unsigned char>(*p);
  size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // A string end inside a sequence fails the continuation test, so nothing behind the terminator
  // is read.
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return 1;
  return n;
}

enum class Tok { End, Name, Number, Function, Pi, Open, Close, Comma, Plus, Minus, Times, Divide, Power };

// Evaluates while parsing, with one token of lookahead: next() puts it into m_tok, and each
// grammar level calls the tighter one: expression, term, power, operand, primary. Every level
// leaves m_tok on the first token it did not consume. Without m_evaluate the same path checks
// syntax only; the returned numbers then mean nothing. The first error sticks and turns m_tok into
// End, which unwinds the recursion. The text and the variable list are borrowed and must outlive
// the parser.
class Parser {
 public:
  Parser(const char* text, const MvlFoVarNode* variables, bool evaluate)
      : m_pos(text ? text : ""), m_variables(variables), m_evaluate(evaluate) {}

  double run() {
    next();
    const double value = expression();
    // A complete expression may still be followed by something: "2 3" stops after 2 and reports
    // error 106 with the token "3".
    if (!m_error && m_tok != Tok::End) fail(106, m_tokStart, std::strlen(m_tokStart));
    return value;
  }
  int error() const { return m_error; }
  const char* errorToken() const { return m_errorToken; }

 private:
  // Keeps the first error only; from then on the scanner answers end.
  void fail(int number, const char* token = nullptr, size_t n = 0) {
    if (m_error) return;
    m_error = number;
    copyWord(m_errorToken, token ? token : "", token ? n : 0);
    m_tok = Tok::End;
  }

  void next() {
    // Keeps the End that fail() set; scanning on would bring the parser back to life after an
    // error.
    if (m_error) return;
    while (*m_pos == ' ') ++m_pos;
    m_tokStart = m_pos;
    const char c = *m_pos;
    if (!c) {
      m_tok = Tok::End;
    } else if (isLetter(c)) {
      size_t n = 0;
      while (isNamePart(m_pos[n])) {
        // A long name is consumed whole but only its first 32 characters are stored, so its tail
        // does not turn into a second token.
        if (n < kWordSize) m_word[n] = upper(m_pos[n]);
        ++n;
      }
      m_word[n < kWordSize ? n : kWordSize] = 0;
      m_pos += n;
      m_function = functionNamed(m_word);
      m_tok = std::strcmp(m_word, "PI") == 0 ? Tok::Pi : (m_function ? Tok::Function : Tok::Name);
    } else if (isDigit(c) || c == '.') {
      bool wellFormed = false;
      const size_t n = numberLength(m_pos, wellFormed);
      m_pos += n;
      // Numbers are refused when longer than the buffer, since cutting digits or an exponent would
      // change the value silently.
      if (!wellFormed || n > kWordSize) return fail(101, m_tokStart, n);
      copyWord(m_word, m_tokStart, n);
      m_tok = Tok::Number;
    } else {
      static const char kSingles[] = "(),+-*/^";
      static const Tok kSingleToks[] = {Tok::Open, Tok::Close, Tok::Comma, Tok::Plus,
                                        Tok::Minus, Tok::Times, Tok::Divide, Tok::Power};
      // The position in kSingles indexes kSingleToks, so both must keep the same order. strchr
      // would also match the terminator, which the end test above has already excluded.
      const char* at = std::strchr(kSingles, c);
      if (!at) return fail(102, m_pos, characterLength(m_pos));
      ++m_pos;
      m_tok = kSingleToks[at - kSingles];
    }
  }

  // Overflow and undefined results of an evaluation step.
  double checked(double v) {
    if (m_evaluate && !std::isfinite(v)) fail(111);
    return v;
  }

  // Looping instead of recursing on the right makes the operators left-associative: 8-3-2 is
  // (8-3)-2 = 3.
  double expression() {
    double v = term();
    while (!m_error && (m_tok == Tok::Plus || m_tok == Tok::Minus)) {
      const bool plus = m_tok == Tok::Plus;
      next();
      const double r = term();
      if (m_error) break;
      v = checked(plus ? v + r : v - r);
    }
    return v;
  }

  double term() {
    double v = power();
    while (!m_error && (m_tok == Tok::Times || m_tok == Tok::Divide)) {
      const bool times = m_tok == Tok::Times;
      next();
      const double r = power();
      if (m_error) break;
      // A syntax check has no real operand values, so a division by zero is not reported there.
      if (!m_evaluate) continue;
      if (!times && std::fabs(r) < kTiny) {
        fail(110);
        break;
      }
      v = checked(times ? v * r : v / r);
    }
    return v;
  }

  // Also left-associative: 2^3^2 is 8^2 = 64. The operands carry their own sign, so -2^2 is (-2)^2
  // = 4 and 2^-1 is 0.5.
  double power() {
    double v = operand();
    while (!m_error && m_tok == Tok::Power) {
      next();
      const double e = operand();
      if (m_error) break;
      if (m_evaluate) v = raise(v, e);
    }
    return v;
  }

  double raise(double base, double exponent) {
    if (base != 0) {
      if (exponent == 0) return 1.0;
      // A negative base has a real power only for whole exponents: (-8)^3 works, (-8)^0.5 is error
      // 109.
      if (base < 0 && exponent != std::trunc(exponent)) {
        fail(109);
        return 0;
      }
    }
    const double r = std::pow(base, exponent);
    // Catches overflow as well as zero raised to a negative exponent, where pow gives infinity.
    if (!std::isfinite(r)) fail(21);
    return r;
  }

  // Takes one sign at most: 2--3 is 5, but in 2---3 the third minus reaches primary() and gives
  // error 106.
  double operand() {
    if (m_tok == Tok::Plus || m_tok == Tok::Minus) {
      const bool minus = m_tok == Tok::Minus;
      next();
      const double v = primary();
      return minus ? -v : v;
    }
    return primary();
  }

  double primary() {
    double v = 0;
    switch (m_tok) {
      case Tok::Number:
        if (m_evaluate) {
          const char* end = m_word + std::strlen(m_word);
          const auto [stop, ec] = std::from_chars(m_word, end, v);
          // The whole word must convert. A well-formed number out of range, such as 1E999, fails
          // only here and therefore only when evaluating.
          if (ec != std::errc() || stop != end || !std::isfinite(v)) {
            fail(101, m_word, std::strlen(m_word));
            return 0;
          }
        }
        next();
        break;
      case Tok::Name:
        if (m_evaluate) {
          // Both sides are compared exactly, so list names must be upper case. With duplicates the
          // first node wins.
          const MvlFoVarNode* n = m_variables;
          while (n && std::strcmp(n->name, m_word) != 0) n = n->next;
          if (!n) {
            fail(122, m_word, std::strlen(m_word));
            return 0;
          }
          v = n->value;
        }
        next();
        break;
      case Tok::Pi:
        v = kPi;
        next();
        break;
      case Tok::Open:
        if (!enter()) return 0;
        next();
        v = expression();
        if (m_error) return 0;
        if (m_tok != Tok::Close) {
          fail(104);
          return 0;
        }
        --m_depth;
        next();
        break;
      case Tok::Function:
        v = call();
        break;
      case Tok::End:
        fail(105);
        return 0;
      default:
        fail(106);
        return 0;
    }
    if (m_error) return 0;
    return checked(v);
  }

  // Parentheses and function calls share this depth, which limits the recursion and so the stack.
  // It falls again at the closing parenthesis, so (1)+(2) only reaches depth 1.
  bool enter() {
    if (++m_depth <= MVL_FO_MAX_NESTING) return true;
    fail(106);
    return false;
  }

  // A function call: its arguments, their count, the domain check and the value.
  double call() {
    const FunctionRow* f = m_function;
    char name[kWordSize + 1];
    // Name and row are saved before next(), because scanning the arguments overwrites m_word and
    // m_function.
    std::strcpy(name, m_word);
    next();
    int count = 0;
    double first = 0;
    if (m_tok == Tok::Open) {
      if (!enter()) return 0;
      next();
      while (!m_error && m_tok != Tok::Close) {
        const double v = expression();
        if (m_error) return 0;
        if (++count == 1) first = v;
        if (m_tok == Tok::Close) break;
        if (count == kMostArguments) {
          fail(119, name, std::strlen(name));
          return 0;
        }
        if (m_tok != Tok::Comma) {
          fail(104);
          return 0;
        }
        next();
      }
      if (m_error) return 0;
      --m_depth;
      next();
    }
    // Reached by "SIN()" and by a function without parentheses, as in "SIN 30"; both give error
    // 103 with the function's name.
    if (count == 0) {
      fail(103, name, std::strlen(name));
      return 0;
    }
    if (count > 1) {
      fail(119, name, std::strlen(name));
      return 0;
    }
    // 1 lies in the domain of every function in the table, so a syntax check raises no domain
    // error.
    if (!m_evaluate) first = 1.0;
    double value = 0;
    if (const int domain = applyFunction(f->op, first, value)) fail(domain);
    return value;
  }

  const char* m_pos;
  const char* m_tokStart = "";
  Tok m_tok = Tok::End;
  // The current name in upper case, or the current number as typed; valid until the next name or
  // number is scanned.
  char m_word[kWordSize + 1] = {};
  const FunctionRow* m_function = nullptr;
  const MvlFoVarNode* m_variables;
  bool m_evaluate;
  int m_depth = 0;
  int m_error = 0;
  char m_errorToken[kWordSize + 1] = {};
};

// The evaluator's message: survives the call, overwritten by the next error.
char s_message[MVL_FO_MESSAGE_SIZE + 1];

// The catalogue's text of the error (else the caller's text, else what the buffer held) and the
// token after "-> " when it fits.
void buildMessage(int number, const char* token, const char** message) {
  const char* callers = *message;
  const char* text = nullptr;
  const char* source = mvl_msg("mvlform", static_cast<int16_t>(number), &text) == 1 && text ? text : callers;
  // A caller may pass back the pointer from an earlier error, which is this very buffer; copying
  // it onto itself would be an overlapping strncpy.
  if (source && source != s_message) {
    std::strncpy(s_message, source, MVL_FO_MESSAGE_SIZE);
    s_message[MVL_FO_MESSAGE_SIZE] = 0;
  }
  const size_t length = std::strlen(s_message);
  const size_t tokenLength = std::strlen(token);
  // The separator adds 3 characters, so the largest sum allowed, MVL_FO_MESSAGE_SIZE - 3, fills
  // the buffer exactly up to its terminator. A token that does not fit is left out whole.
  if (tokenLength && length + tokenLength < MVL_FO_MESSAGE_SIZE - 2) {
    std::strcat(s_message, "-> ");
    std::strcat(s_message, token);
  }
  *message = s_message;
}

}  // namespace

// Returns 1 on success, else 0. *result is written only after a successful evaluation. On an error
// *message is read as fallback text before it is replaced, so it must be initialised; message
// itself may be null.
extern "C" int mvl_foeval(const char* formula, const MvlFoVarNode* variables, const char** message, double* result,
                          int mode) {
  Parser parser(formula, variables, mode == MVL_FO_EVALUATE);
  const double value = parser.run();
  if (parser.error()) {
    if (message) buildMessage(parser.error(), parser.errorToken(), message);
    return 0;
  }
  if (mode == MVL_FO_EVALUATE && result) *result = value;
  return 1;
}

// Lists names in order of appearance without checking syntax, and keeps repeats: "a+SIN(B)*A"
// gives A, B, A. A null formula gives an empty list and 1. If an allocation fails the result is 0,
// and *head still holds the nodes built so far, which are not released here.
extern "C" int mvl_fogvn(const char* formula, MvlFoVarNode** head) {
  if (!head) return 0;
  *head = nullptr;
  MvlFoVarNode** tail = head;
  for (const char* p = formula ? formula : ""; *p;) {
    if (isLetter(*p)) {
      char word[kWordSize + 1];
      size_t n = 0;
      while (isNamePart(p[n])) {
        if (n < kWordSize) word[n] = upper(p[n]);
        ++n;
      }
      word[n < kWordSize ? n : kWordSize] = 0;
      p += n;
      if (std::strcmp(word, "PI") == 0 || functionNamed(word)) continue;
      auto* node = static_cast<MvlFoVarNode*>(mvl_calloc(1, sizeof(MvlFoVarNode)));
      if (!node) return 0;
      // Cut to 7 characters; the node is zeroed, so the name stays terminated.
      std::memcpy(node->name, word, std::min(std::strlen(word), sizeof node->name - 1));
      // Marks whether the name is complete: 1 when it fitted, 0 when it was cut. A cut name no
      // longer equals the full word that the parser compares.
      node->value = n < sizeof node->name ? 1.0 : 0.0;
      *tail = node;
      tail = &node->next;
    } else if (isDigit(*p) || (*p == '.' && isDigit(p[1]))) {
      // Numbers are skipped as a whole so that the exponent letter in "2E3" is not collected as a
      // name.
      bool wellFormed = false;
      p += numberLength(p, wellFormed);
    } else {
      ++p;
    }
  }
  return 1;
}
