// Reading script text into values and printing values as the host prints them.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korvane/lisp/lisp_core.h"

namespace kvlisp {

namespace {

// The dot is not a delimiter, so a.b stays one token. The cast matters for bytes above 0x7F, which
// isspace does not accept as negative values.
bool isDelimiter(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')' || c == '\'' || c == '"' ||
         c == ';';
}

// Past the comment that starts at pos (a ";"): a block comment ";| ... |;" or a line comment,
// which ends before its line's end. npos for a block comment that the text does not close.
size_t commentEnd(std::string_view s, size_t pos) {
  if (pos + 1 < s.size() && s[pos + 1] == '|') {
    // The search starts after the opening pair, so its bar cannot also close the comment: ";|;" is
    // still open.
    size_t end = s.find("|;", pos + 2);
    return end == std::string_view::npos ? end : end + 2;
  }
  size_t end = s.find('\n', pos);
  return end == std::string_view::npos ? s.size() : end;
}

// Past the string that starts at pos (a '"'), a backslash taking the character after it along;
// npos for a string that the text does not close.
size_t stringEnd(std::string_view s, size_t pos) {
  for (size_t i = pos + 1; i < s.size(); ++i) {
    // A backslash as the last character moves i past the end, so the loop stops and the string
    // counts as not closed.
    if (s[i] == '\\') ++i;
    else if (s[i] == '"') return i + 1;
  }
  return std::string_view::npos;
}

void skipBlank(Reader& r) {
  std::string_view s = r.s;
  while (r.pos < s.size()) {
    char c = s[r.pos];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++r.pos;
    } else if (c == ';') {
      // npos is cut to the text's size: a block comment left open swallows the rest, and the
      // caller then sees the end of the input.
      r.pos = std::min(commentEnd(s, r.pos), s.size());
    } else {
      break;
    }
  }
}

// Parses an integer or real token; false when the token is not a number.
bool parseNumber(std::string_view tok, Val& out) {
  // The token's shape is checked by hand first, since strtoll would read "12ab" as 12 and strtod
  // would take "inf" or "0x10". out is written only on success.
  size_t i = 0;
  if (i < tok.size() && (tok[i] == '+' || tok[i] == '-')) ++i;
  size_t digits = 0, fracDigits = 0;
  while (i < tok.size() && std::isdigit(static_cast<unsigned char>(tok[i]))) ++i, ++digits;
  bool isReal = false;
  if (i < tok.size() && tok[i] == '.') {
    isReal = true;
    ++i;
    while (i < tok.size() && std::isdigit(static_cast<unsigned char>(tok[i]))) ++i, ++fracDigits;
  }
  // One digit on either side of the dot is enough: "5." and ".5" are reals, while "+", "-" and "."
  // are left to become symbols.
  if (digits + fracDigits == 0) return false;
  if (i < tok.size() && (tok[i] == 'e' || tok[i] == 'E')) {
    size_t j = i + 1;
    if (j < tok.size() && (tok[j] == '+' || tok[j] == '-')) ++j;
    size_t expDigits = 0;
    while (j < tok.size() && std::isdigit(static_cast<unsigned char>(tok[j]))) ++j, ++expDigits;
    if (expDigits == 0) return false;
    isReal = true;
    i = j;
  }
  if (i != tok.size()) return false;
  std::string t(tok);
  if (!isReal) {
    // strtoll sets errno on overflow but does not clear it on success; a stale value would turn a
    // small integer into a real. 2147483647 stays an integer, 2147483648 becomes a real.
    errno = 0;
    long long v = std::strtoll(t.c_str(), nullptr, 10);
    // Integers beyond 32 bits are read as reals, as the host does.
    if (errno == 0 && v >= INT32_MIN && v <= INT32_MAX) {
      out = Val::integer(static_cast<int32_t>(v));
      return true;
    }
  }
  out = Val::real(std::strtod(t.c_str(), nullptr));
  return true;
}

bool readForm(Reader& r, Val& out);

// Expects r.pos just past the opening paren and leaves it just past the closing one. Items go
// through readForm, which comes back here for nested lists.
Val readList(Reader& r) {
  DepthGuard guard;
  ListBuilder b;
  bool any = false;
  for (;;) {
    skipBlank(r);
    if (r.pos >= r.s.size()) lispError("malformed list on input");
    char c = r.s[r.pos];
    if (c == ')') {
      ++r.pos;
      return b.take();
    }
    // A dot marks the tail only after at least one item and when it stands alone: in "(a .5)" it
    // begins a number, and in "(. a)" it is read as a symbol.
    if (c == '.' && any && r.pos + 1 <= r.s.size() &&
        (r.pos + 1 == r.s.size() || isDelimiter(r.s[r.pos + 1]))) {
      ++r.pos;
      Val tail;
      skipBlank(r);
      // Exactly one form may stand between the dot and the closing paren. This check comes before
      // readForm, which would report an extra paren instead.
      if (r.pos < r.s.size() && r.s[r.pos] == ')') lispError("malformed list on input");
      if (!readForm(r, tail)) lispError("malformed list on input");
      skipBlank(r);
      if (r.pos >= r.s.size() || r.s[r.pos] != ')') lispError("malformed list on input");
      ++r.pos;
      b.setTail(std::move(tail));
      return b.take();
    }
    Val e;
    if (!readForm(r, e)) lispError("malformed list on input");
    b.add(std::move(e));
    any = true;
  }
}

Val readString(Reader& r) {
  std::string out;
  ++r.pos;  // opening quote
  std::string_view s = r.s;
  while (r.pos < s.size()) {
    char c = s[r.pos++];
    if (c == '"') return mkstr(std::move(out));
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash that ends the text leaves the loop for the malformed-string error.
    if (r.pos >= s.size()) break;
    char e = s[r.pos++];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'e': out += '\x1b'; break;
      default:
        if (e >= '0' && e <= '7') {  // \nnn octal
          // Takes up to three octal digits: \101 gives 1*64 + 0*8 + 1 = 65, the letter A; \777
          // gives 511, which the mask cuts to 255.
          int v = e - '0';
          for (int k = 0; k < 2 && r.pos < s.size() && s[r.pos] >= '0' && s[r.pos] <= '7'; ++k)
            v = v * 8 + (s[r.pos++] - '0');
          out += static_cast<char>(v & 0xFF);
        } else {
          out += e;  // \\ \" and any other character stand for themselves
        }
    }
  }
  lispError("malformed string on input");
}

// False means only that the input ended before a form began; malformed text raises an error
// instead. On true, r.pos stands just past the form.
bool readForm(Reader& r, Val& out) {
  skipBlank(r);
  if (r.pos >= r.s.size()) return false;
  char c = r.s[r.pos];
  if (c == '(') {
    ++r.pos;
    out = readList(r);
    return true;
  }
  if (c == ')') {
    // Stepped over before the error, so that the reader does not stay on the same paren.
    ++r.pos;
    lispError("extra right paren on input");
  }
  if (c == '\'') {
    ++r.pos;
    DepthGuard guard;
    Val q;
    if (!readForm(r, q)) lispError("malformed list on input");
    // 'x reads as the list (QUOTE x); the symbol is looked up once, on first use, and kept.
    static Sym* quote = intern("QUOTE");
    out = cons(Val::symbol(quote), cons(std::move(q), Val()));
    return true;
  }
  if (c == '"') {
    out = readString(r);
    return true;
  }
  // The token has at least one character, since blanks, comments, parens and quotes were dealt
  // with above, so the reader moves on.
  size_t start = r.pos;
  while (r.pos < r.s.size() && !isDelimiter(r.s[r.pos])) ++r.pos;
  std::string_view tok = r.s.substr(start, r.pos - start);
  if (parseNumber(tok, out)) return true;
  if (tok.size() == 3 && std::toupper(static_cast<unsigned char>(tok[0])) == 'N' &&
      std::toupper(static_cast<unsigned char>(tok[1])) == 'I' &&
      std::toupper(static_cast<unsigned char>(tok[2])) == 'L') {
    out = Val();
    return true;
  }
  out = Val::symbol(intern(tok));
  return true;
}

// With escape set, writes a literal that readString turns back into the same bytes; control
// characters not listed here go out as they are.
void printString(std::string& out, const std::string& s, bool escape) {
  if (!escape) {
    out += s;
    return;
  }
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\x1b': out += "\\e"; break;
      default: out += c;
    }
  }
  out += '"';
}

void print(std::string& out, const Val& v, bool escape);

// Follows the cdr chain in a loop, so the depth grows with nested cars and not with the list's
// length. A last cdr that is not nil goes after a dot, as in (a b . c).
void printList(std::string& out, const Val& v, bool escape) {
  DepthGuard guard;
  out += '(';
  const Val* p = &v;
  bool first = true;
  while (p->isCons()) {
    if (!first) out += ' ';
    first = false;
    print(out, cell(*p)->car, escape);
    p = &cell(*p)->cdr;
  }
  if (!p->nil()) {
    out += " . ";
    print(out, *p, escape);
  }
  out += ')';
}

void print(std::string& out, const Val& v, bool escape) {
  char buf[64];
  switch (v.tag) {
    case Tag::Unbound:
    case Tag::Nil: out += "nil"; break;
    case Tag::Int: out += std::to_string(v.u.i); break;
    case Tag::Int64: out += std::to_string(v.u.i64); break;
    case Tag::Real: out += formatReal(v.u.r); break;
    case Tag::Sym: out += v.u.sym->name; break;
    case Tag::Subr: out += "#<SUBR "; out += v.u.subr->name; out += '>'; break;
    case Tag::Str: printString(out, str(v), escape); break;
    case Tag::Cons: printList(out, v, escape); break;
    case Tag::Ename:
      std::snprintf(buf, sizeof buf, "<Entity name: %llx>", static_cast<unsigned long long>(name(v)->n[0]));
      out += buf;
      break;
    case Tag::Pickset:
      std::snprintf(buf, sizeof buf, "<Selection set: %llx>", static_cast<unsigned long long>(name(v)->n[0]));
      out += buf;
      break;
    case Tag::USubr: {
      auto* f = static_cast<USubr*>(v.u.obj);
      out += f->name ? "#<USUBR " + f->name->name + ">" : std::string("#<USUBR>");
      break;
    }
    case Tag::ExSubr:
      out += "#<EXSUBR " + static_cast<ExSubr*>(v.u.obj)->name->name + ">";
      break;
    case Tag::File: {
      auto* f = static_cast<File*>(v.u.obj);
      out += "<File: ";
      // The path is quoted and escaped whatever the caller's escape says; a null fp shows as
      // closed.
      printString(out, f->path, true);
      if (!f->fp) out += " closed";
      out += '>';
      break;
    }
  }
}

}  // namespace

bool Reader::next(Val& out) { return readForm(*this, out); }

std::string formatReal(double r) {
  // These go first because "nan" and "inf" hold neither a dot nor an e, and would come out below
  // as "nan.0" and "inf.0".
  if (std::isnan(r)) return "1.#QNAN";
  if (std::isinf(r)) return r > 0 ? "1.#INF" : "-1.#INF";
  char buf[64];
  // Six significant digits, so printing can lose precision: 1234567.0 becomes 1.23457e+06.
  std::snprintf(buf, sizeof buf, "%.6g", r);
  std::string s(buf);
  // The host always shows a decimal point: 2.0, 1.0e+20.
  if (s.find_first_of(".") == std::string::npos) {
    size_t e = s.find('e');
    if (e == std::string::npos) s += ".0";
    else s.insert(e, ".0");
  }
  return s;
}

std::string printed(const Val& v, bool escape) {
  std::string out;
  print(out, v, escape);
  return out;
}

}  // namespace kvlisp

// Counts parens without building values. Strings and comments are jumped over with the reader's
// own helpers, so a paren inside them does not count. With toFirstClose the scan stops just past
// the paren that brings the depth back to zero: "(a) (b)" gives an end of 3.
KvLispTextScan kvlispScanText(std::string_view text, bool toFirstClose) {
  KvLispTextScan scan;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    size_t next = i + 1;
    if (c == '"' || c == ';') {
      next = c == '"' ? kvlisp::stringEnd(text, i) : kvlisp::commentEnd(text, i);
      if (next == std::string_view::npos) {
        // An unclosed string or block comment makes the text open whatever the depth.
        scan.end = text.size();
        scan.open = true;
        return scan;
      }
    } else if (c == '(') {
      ++scan.depth;
    } else if (c == ')') {
      --scan.depth;
      if (toFirstClose && scan.depth == 0) {
        scan.end = next;
        return scan;
      }
    }
    i = next;
  }
  scan.end = text.size();
  // Surplus closing parens take the depth below zero, which does not count as open.
  scan.open = scan.depth > 0;
  return scan;
}
