/*
 * Turns the text of a dialog definition file into resolved tile trees in two passes. Parser draws
 * tokens from Lexer and stores each definition as a RawTile, with included files going into the
 * same map; Resolver then expands the prototypes, so a definition may be used before the place
 * where it is written. Errors inside these classes are thrown as Failure and end in read(), which
 * fills the caller's object as its last step. The host's base definitions go through the same two
 * passes once, with no base beneath them, and serve as the fallback for names a file does not
 * define.
 */
#include "korvane/ui/dcl_reader.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "korvane/db/resbuf.h"
#include "korvane/db/utf8.h"
#include "korvane/ed/kved_sysvars.h"

namespace {

// Limits that keep any input finite: nesting of braces, includes, and the tiles one definition
// may grow into (prototypes that use each other twice over double at every level).
constexpr int kMaxNesting = 100;
// The file read first has depth 0, so a chain of 16 includes below it is read and the 17th is
// refused.
constexpr int kMaxIncludeDepth = 16;
// The count runs over the whole of one read, adding up what each definition and each copied
// prototype contributes.
constexpr size_t kMaxTiles = 20000;

const char* const kKinds[] = {
    "dialog",       "row",          "column",      "boxed_row",    "boxed_column",
    "radio_row",    "radio_column", "boxed_radio_row", "boxed_radio_column", "concatenation",
    "paragraph",    "text",         "text_part",   "edit_box",     "button",
    "toggle",       "radio_button", "image",       "image_button", "list_box",
    "popup_list",   "slider",       "spacer",      "tile",         "default_dcl_settings",
};

// The standard tiles, written as the host's own definitions over its kinds.
const char kBaseText[] = R"DCL(
spacer_0 : spacer { width = 0; height = 0; horizontal_margin = none; vertical_margin = none; }
spacer_1 : spacer { width = 1; height = 1; horizontal_margin = none; vertical_margin = none; }
retirement_button : button { fixed_width = true; width = 8; alignment = centered; }
ok_button : retirement_button { label = "OK"; key = "accept"; is_default = true; }
cancel_button : retirement_button { label = "Cancel"; key = "cancel"; is_cancel = true; }
help_button : retirement_button { label = "Help"; key = "help"; is_help = true; }
info_button : retirement_button { label = "Info..."; key = "info"; }
errtile : text { key = "error"; label = ""; width = 35; is_error_tile = true; }
ok_only : column { fixed_width = true; alignment = centered; ok_button; }
ok_cancel : column { : row { fixed_width = true; alignment = centered; ok_button; cancel_button; } }
ok_cancel_help : column { : row { fixed_width = true; alignment = centered; ok_button; cancel_button; help_button; } }
ok_cancel_help_info : column { : row { fixed_width = true; alignment = centered; ok_button; cancel_button; help_button; info_button; } }
ok_cancel_help_errtile : column { ok_cancel_help; errtile; }
)DCL";

// The text of a String is already unquoted and unescaped, and a Number keeps its written form. End
// is the default kind, so a token nothing was read into means the end of the text.
struct Token {
  enum Kind { End, Name, String, Number, Punct, Include } kind = End;
  std::string text;
  int line = 0;
};

// A tile as written: its prototype, attributes and tiles, not yet resolved.
struct RawTile {
  std::string proto;
  // Kept with each tile, because definitions from several files meet in one map and an error must
  // name the file the tile came from.
  std::string file;
  int line = 0;
  // In written order, one entry per name: Parser::body overwrites the value when a name is
  // repeated.
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<RawTile> children;
};

// Not derived from std::exception, so read() has a catch of its own for it.
struct Failure {
  KvDclError error;
};

[[noreturn]] void fail(const std::string& file, int line, const std::string& message) {
  throw Failure{KvDclError{file, line, message}};
}

// Splits a text into tokens on demand. It holds a view, not a copy, so the text must outlive the
// lexer. At the end next() keeps answering End, since the position no longer moves.
class Lexer {
 public:
  Lexer(std::string_view text, std::string file) : m_text(text), m_file(std::move(file)) {}

  Token next() {
    skipBlanks();
    Token t;
    t.line = m_line;
    if (m_pos >= m_text.size()) return t;
    char c = m_text[m_pos];
    if (c == '"') {
      t.kind = Token::String;
      ++m_pos;
      for (;;) {
        // A text may not run over the end of its line. This also keeps m_line right, as line ends
        // are counted in skipBlanks() alone.
        if (m_pos >= m_text.size() || m_text[m_pos] == '\n') fail(m_file, t.line, "a text is not closed with \"");
        char d = m_text[m_pos++];
        if (d == '"') break;
        if (d == '\\' && m_pos < m_text.size() && m_text[m_pos] != '\n') {
          char e = m_text[m_pos++];
          t.text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          t.text += d;
        }
      }
      return t;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      t.kind = Token::Name;
      while (m_pos < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_'))
        t.text += m_text[m_pos++];
      return t;
    }
    // A sign or a dot starts a number only with a digit or a dot behind it: "-5", ".5" and "-.5"
    // are numbers, while a lone "-" falls through to the unexpected character error.
    if (std::isdigit(static_cast<unsigned char>(c)) || ((c == '-' || c == '+' || c == '.') && m_pos + 1 < m_text.size() &&
                                                        (std::isdigit(static_cast<unsigned char>(m_text[m_pos + 1])) || m_text[m_pos + 1] == '.'))) {
      t.kind = Token::Number;
      t.text += m_text[m_pos++];
      while (m_pos < m_text.size() && (std::isdigit(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '.'))
        t.text += m_text[m_pos++];
      return t;
    }
    if (c == '@') {
      size_t start = ++m_pos;
      while (m_pos < m_text.size() && std::isalpha(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
      if (m_text.substr(start, m_pos - start) != "include") fail(m_file, t.line, "unknown directive @" + std::string(m_text.substr(start, m_pos - start)));
      t.kind = Token::Include;
      return t;
    }
    if (c == ':' || c == '{' || c == '}' || c == '=' || c == ';') {
      t.kind = Token::Punct;
      t.text = c;
      ++m_pos;
      return t;
    }
    // An unprintable byte is shown as '?', so that the message stays readable.
    fail(m_file, t.line, std::string("unexpected character '") + (std::isprint(static_cast<unsigned char>(c)) ? std::string(1, c) : "?") + "'");
  }

 private:
  void skipBlanks() {
    while (m_pos < m_text.size()) {
      char c = m_text[m_pos];
      if (c == '\n') {
        ++m_line;
        ++m_pos;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++m_pos;
      } else if (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '/') {
        while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
      } else if (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '*') {
        // The opening line is remembered because m_line moves on inside the comment; an unclosed
        // one is reported where it began.
        int line = m_line;
        m_pos += 2;
        for (;;) {
          if (m_pos + 1 >= m_text.size()) fail(m_file, line, "a comment is not closed with */");
          if (m_text[m_pos] == '*' && m_text[m_pos + 1] == '/') break;
          if (m_text[m_pos] == '\n') ++m_line;
          ++m_pos;
        }
        m_pos += 2;
      } else {
        return;
      }
    }
  }

  std::string_view m_text;
  std::string m_file;
  size_t m_pos = 0;
  int m_line = 1;
};

// The slash stays on the result, so a name can be appended directly: "a/b.dcl" gives "a/", and
// "b.dcl" gives an empty string, which leaves the name relative to the working directory.
std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Files are written in the host's code page; a host running in UTF-8 reads them as they are.
std::string decodeHostPage(const std::string& bytes) {
  // Stays empty when the variable cannot be read, and the bytes are then converted from code page
  // 1252.
  std::string page;
  resbuf rb{};
  if (kvedGetVar("SYSCODEPAGE", &rb) == RTNORM && rb.restype == RTSTR && rb.resval.str) {
    page = rb.resval.str;
    // The string in the result buffer belongs to the caller, so it is copied and then freed.
    std::free(rb.resval.str);
  }
  if (strcasecmp(page.c_str(), "UTF-8") == 0 || strcasecmp(page.c_str(), "UTF8") == 0) return bytes;
  return kvCp1252ToUtf8(bytes);
}

// Takes regular files alone. A folder can be opened as a stream on some systems and a pipe could
// block, so the type is checked before opening.
bool readBytes(const std::string& path, std::string& bytes) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  bytes = s.str();
  return true;
}

class Parser {
 public:
  // Shared by the first file and its includes, so the same name in two of them counts as defined
  // twice.
  std::map<std::string, RawTile> definitions;
  // Resolved paths of the files already taken in. read() enters the first file too, so an include
  // that leads back to it does nothing.
  std::set<std::string> included;

  // Reads one file's text; `depth` counts the includes above it.
  void parse(std::string_view text, const std::string& file, int depth) {
    Lexer lex(text, file);
    Token t = lex.next();
    while (t.kind != Token::End) {
      if (t.kind == Token::Include) {
        Token name = lex.next();
        if (name.kind != Token::String) fail(file, name.line, "@include needs a file name in quotes");
        include(name.text, file, name.line, depth);
        t = lex.next();
        if (t.kind == Token::Punct && t.text == ";") t = lex.next();  // the semicolon is optional
        continue;
      }
      if (t.kind != Token::Name) fail(file, t.line, "a definition must start with a name");
      RawTile def;
      def.file = file;
      def.line = t.line;
      expect(lex, ":", file);
      Token proto = lex.next();
      if (proto.kind != Token::Name) fail(file, proto.line, "'" + t.text + "' needs a prototype after ':'");
      def.proto = proto.text;
      expect(lex, "{", file);
      body(lex, def, file, 1);
      // Checked after the body, so a syntax error inside the body is reported first.
      if (kvDclIsKind(t.text)) fail(file, t.line, "'" + t.text + "' is a kind of tile and cannot be defined");
      // Duplicates are looked for among the files being read, not in the base. A file may
      // therefore define its own ok_button, and the Resolver, which looks in this map first,
      // prefers it to the host's.
      auto [it, inserted] = definitions.emplace(t.text, std::move(def));
      if (!inserted)
        fail(file, t.line, "'" + t.text + "' is defined twice (first at " + it->second.file + "(" + std::to_string(it->second.line) + "))");
      t = lex.next();
    }
  }

 private:
  void include(const std::string& name, const std::string& from, int line, int depth) {
    if (depth >= kMaxIncludeDepth) fail(from, line, "@include nested too deeply");
    // From "ui/main.dcl" the name "std.dcl" becomes "ui/std.dcl"; a name starting with '/' is used
    // as it is.
    std::string path = !name.empty() && name[0] == '/' ? name : folderOf(from) + name;
    char resolved[4096];
    // realpath makes different spellings of one file compare equal. It fails for a missing file;
    // the plain path then serves as the key and readBytes() below leads to the error.
    std::string key = ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    // The key goes in before the file is parsed, so files that include each other stop here
    // instead of recursing.
    if (!included.insert(key).second) return;  // read once, wherever it is included again
    std::string bytes;
    if (!readBytes(path, bytes)) fail(from, line, "cannot read the included file " + name);
    std::string text = decodeHostPage(bytes);
    parse(text, path, depth + 1);
  }

  static void expect(Lexer& lex, const char* punct, const std::string& file) {
    Token t = lex.next();
    if (t.kind != Token::Punct || t.text != punct)
      fail(file, t.line, std::string("expected '") + punct + "'" + (t.kind == Token::End ? " before the end of the file" : " before '" + t.text + "'"));
  }

  // Reads the statements of one tile. It is called with the '{' already taken and returns once the
  // matching '}' is. A definition's own body is level 1, so level 100 is read and level 101
  // refused, which bounds the recursion.
  void body(Lexer& lex, RawTile& tile, const std::string& file, int nesting) {
    if (nesting > kMaxNesting) fail(file, tile.line, "tiles nested too deeply");
    for (;;) {
      Token t = lex.next();
      if (t.kind == Token::End) fail(file, tile.line, "a '{' is not closed with '}'");
      if (t.kind == Token::Punct && t.text == "}") return;
      if (t.kind == Token::Punct && t.text == ";") continue;  // an empty statement
      if (t.kind == Token::Punct && t.text == ":") {
        RawTile child;
        child.file = file;
        child.line = t.line;
        Token proto = lex.next();
        if (proto.kind != Token::Name) fail(file, proto.line, "a tile needs a prototype after ':'");
        child.proto = proto.text;
        expect(lex, "{", file);
        body(lex, child, file, nesting + 1);
        tile.children.push_back(std::move(child));
        continue;
      }
      if (t.kind != Token::Name) fail(file, t.line, "expected an attribute or a tile, not '" + t.text + "'");
      // The token after the name decides: "ok_button;" is a child tile with that prototype and no
      // attributes of its own, while "width = 8;" is an attribute.
      Token after = lex.next();
      if (after.kind == Token::Punct && after.text == ";") {
        RawTile child;
        child.file = file;
        child.line = t.line;
        child.proto = t.text;
        tile.children.push_back(std::move(child));
        continue;
      }
      if (!(after.kind == Token::Punct && after.text == "=")) fail(file, after.line, "expected '=' or ';' after '" + t.text + "'");
      // Names, texts and numbers all end as plain text, so width = 8 and width = "8" store the
      // same value.
      Token value = lex.next();
      if (value.kind != Token::Name && value.kind != Token::String && value.kind != Token::Number)
        fail(file, value.line, "attribute '" + t.text + "' needs a value");
      expect(lex, ";", file);
      // A repeated attribute keeps its first position and takes the last value.
      bool replaced = false;
      for (auto& [n, v] : tile.attrs)
        if (n == t.text) {
          v = value.text;
          replaced = true;
        }
      if (!replaced) tile.attrs.emplace_back(t.text, value.text);
    }
  }
};

// Turns written tiles into resolved ones, each definition once.
class Resolver {
 public:
  // The raw definitions are kept by reference, so the Parser that holds them must outlive the
  // Resolver.
  Resolver(const std::map<std::string, RawTile>& raw, const KvDclFile* base) : m_raw(raw), m_base(base) {}

  // Resolves a name on first use and answers the stored result afterwards. The reference stays
  // good while others are added, because map nodes do not move, but not beyond take().
  const KvDclTile& definition(const std::string& name, const std::string& file, int line) {
    if (auto done = m_done.find(name); done != m_done.end()) return done->second;
    auto raw = m_raw.find(name);
    if (raw == m_raw.end()) {
      if (m_base)
        if (auto b = m_base->definitions.find(name); b != m_base->definitions.end()) return b->second;
      fail(file, line, "unknown prototype '" + name + "'");
    }
    // m_busy holds the names being resolved at the moment. Meeting one again means it derives from
    // itself or contains itself, as in a : b with b : a, or a : row { a; }; without this check the
    // recursion would not end.
    if (!m_busy.insert(name).second) fail(raw->second.file, raw->second.line, "'" + name + "' derives from itself");
    KvDclTile tile = resolve(raw->second);
    m_busy.erase(name);
    return m_done.emplace(name, std::move(tile)).first->second;
  }

  std::map<std::string, KvDclTile> take() { return std::move(m_done); }

 private:
  // Copies the prototype's finished tile, then adds to the copy, so the prototype stays as it was.
  // Own attributes must come after the copy to override inherited ones, and own children are
  // appended behind inherited ones. A bare kind starts with no attributes and no children.
  KvDclTile resolve(const RawTile& raw) {
    KvDclTile tile;
    if (m_raw.count(raw.proto) == 0 && kvDclIsKind(raw.proto) && !(m_base && m_base->definitions.count(raw.proto)))
      tile.kind = raw.proto;
    else
      tile = definition(raw.proto, raw.file, raw.line);
    count(tile, raw);
    for (const auto& [n, v] : raw.attrs) tile.setAttr(n, v);
    for (const RawTile& child : raw.children) tile.children.push_back(resolve(child));
    return tile;
  }

  // Counts the tile and everything copied beneath it, before its own children are resolved; those
  // are counted by their own resolve() calls. Each further use counts again: taking ok_cancel adds
  // 4, for the column, the row and two buttons. The walk uses its own stack instead of recursion.
  void count(const KvDclTile& tile, const RawTile& raw) {
    size_t n = 1;
    std::vector<const KvDclTile*> stack{&tile};
    while (!stack.empty()) {
      const KvDclTile* t = stack.back();
      stack.pop_back();
      n += t->children.size();
      for (const KvDclTile& c : t->children) stack.push_back(&c);
    }
    m_tiles += n;
    if (m_tiles > kMaxTiles) fail(raw.file, raw.line, "the definitions grow into too many tiles");
  }

  const std::map<std::string, RawTile>& m_raw;
  const KvDclFile* m_base;
  std::map<std::string, KvDclTile> m_done;
  std::set<std::string> m_busy;
  size_t m_tiles = 0;
};

bool read(std::string_view text, const std::string& fileName, const KvDclFile* base, KvDclFile& out, KvDclError& error) {
  try {
    Parser parser;
    char resolved[4096];
    // For text that has no file behind it, realpath fails and the given name is entered instead.
    parser.included.insert(::realpath(fileName.c_str(), resolved) ? std::string(resolved) : fileName);
    parser.parse(text, fileName, 0);
    Resolver resolver(parser.definitions, base);
    // Resolves unused definitions too, so an unknown prototype is found when the file is read and
    // not when a dialog is opened.
    for (const auto& [name, raw] : parser.definitions) resolver.definition(name, raw.file, raw.line);
    KvDclFile file;
    file.path = fileName;
    file.definitions = resolver.take();
    // The result is moved out after everything that can fail in reading, which is what leaves the
    // caller's object untouched on an error.
    out = std::move(file);
    return true;
  } catch (const Failure& f) {
    error = f.error;
  } catch (const std::exception& e) {
    error = KvDclError{fileName, 0, e.what()};
  }
  return false;
}

}  // namespace

// The pointer leads into attrs and is good until attrs is changed.
const std::string* KvDclTile::attr(std::string_view name) const {
  for (const auto& [n, v] : attrs)
    if (n == name) return &v;
  return nullptr;
}

// Replaces in place or appends, so a name appears once and inherited attributes keep their
// position.
void KvDclTile::setAttr(const std::string& name, const std::string& value) {
  for (auto& [n, v] : attrs)
    if (n == name) {
      v = value;
      return;
    }
  attrs.emplace_back(name, value);
}

std::string KvDclError::text() const { return file + "(" + std::to_string(line) + "): " + message; }

bool kvDclIsKind(std::string_view name) {
  for (const char* k : kKinds)
    if (name == k) return true;
  return false;
}

// Built on the first call and kept for the process. It calls read() with no base; going through
// kvDclReadText would ask for this same object while it is still being made.
const KvDclFile& kvDclBaseDefinitions() {
  static const KvDclFile base = [] {
    KvDclFile f;
    KvDclError e;
    read(kBaseText, "base.dcl", nullptr, f, e);  // the host's own text: it reads
    return f;
  }();
  return base;
}

bool kvDclReadText(std::string_view text, const std::string& fileName, KvDclFile& out, KvDclError& error) {
  return read(text, fileName, &kvDclBaseDefinitions(), out, error);
}

bool kvDclReadFile(const std::string& path, KvDclFile& out, KvDclError& error) {
  std::string bytes;
  if (!readBytes(path, bytes)) {
    error = KvDclError{path, 0, "cannot read the file"};
    return false;
  }
  return kvDclReadText(decodeHostPage(bytes), path, out, error);
}
