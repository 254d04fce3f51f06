// The table format: schema tables, configuration files and drawing texts all use it.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "mavren/cfg/cfg_tree.h"

namespace {

// Turns lines of table text into a tree of configuration objects, and such a tree back into text.
// The parser takes the lines in order, keeps the open sections on a stack and carries a
// description number from one line to the next. A key or section starts with the flags of the
// section around it, which its own flag words then change. The first error ends the parse with a
// line number and a message, and the partial tree is dropped. The writer walks the tree under a
// filter and puts texts in the quoted or hexadecimal form that the parser's value reader undoes.
struct FlagWord {
  const char* name;
  uint16_t bit;
};
// Words the parser accepts as name=0 or name=1. The writer does not use them: it puts out the
// whole flag word as one "flags=" number.
constexpr FlagWord kFlagWords[] = {
    {"del", MVLCFG_DEL},   {"edit", MVLCFG_EDIT}, {"admin", MVLCFG_ADMIN},
    {"hard", MVLCFG_HARD}, {"cfg", MVLCFG_CFG},   {"dwg", MVLCFG_DWG},
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's characters, not a copy; a text of blanks alone comes back
// empty.
std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// ";(mvlmsg mvlcfg 550)": the description number, else 0. text starts behind the ";".
int descriptionRef(std::string_view text) {
  text = trim(text);
  constexpr std::string_view head = "(mvlmsg mvlcfg ";
  // The size test comes first, so the substr below cannot run past the text and back() has a
  // character to look at.
  if (text.size() <= head.size() || text.substr(0, head.size()) != head || text.back() != ')') return 0;
  // For "(mvlmsg mvlcfg 550)" the text has 19 characters and the head 15, so 19 - 15 - 1 leaves
  // the three of "550".
  std::string_view num = trim(text.substr(head.size(), text.size() - head.size() - 1));
  int v = 0;
  auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
  if (ec != std::errc() || p != num.data() + num.size() || v <= 0) return 0;
  return v;
}

class Parser {
 public:
  Parser(MvlCfgParseError& err) : m_err(err) {}

  // Returns false so that a bool method can report and leave in one statement. In run, "return
  // fail(...), nullptr" uses the comma operator: the error is recorded first, then null is the
  // result.
  bool fail(const std::string& what) {
    m_err.line = m_line;
    m_err.what = what;
    return false;
  }

  // Flag words from pos to the end or to a trailing comment; flags starts as inherited.
  bool flagWords(std::string_view line, size_t pos, uint16_t& flags, int& trailingDesc) {
    trailingDesc = 0;
    while (pos < line.size()) {
      if (isBlank(line[pos])) {
        ++pos;
        continue;
      }
      if (line[pos] == ';') {
        trailingDesc = descriptionRef(line.substr(pos + 1));
        return true;
      }
      size_t end = pos;
      while (end < line.size() && !isBlank(line[end]) && line[end] != ';') ++end;
      std::string_view word = line.substr(pos, end - pos);
      pos = end;
      size_t eq = word.find('=');
      if (eq == std::string_view::npos) return fail("flag word without \"=\": " + std::string(word));
      std::string_view name = word.substr(0, eq), val = word.substr(eq + 1);
      // Words apply from left to right, and "flags" replaces the whole word, inherited bits
      // included. "flags=0 del=1" therefore ends with the del bit alone, while "del=1 flags=0"
      // ends with none.
      if (mvlCfgNameEq(name, "flags")) {
        unsigned v = 0;
        int base = 10;
        // from_chars does not take a "0x" prefix, so it is cut off here: "0x10" becomes "10" in
        // base 16, which is 16. A bare "0x" stays decimal and fails below because the "x" is left
        // over.
        if (val.size() > 2 && val[0] == '0' && (val[1] == 'x' || val[1] == 'X')) {
          val.remove_prefix(2);
          base = 16;
        }
        auto [p, ec] = std::from_chars(val.data(), val.data() + val.size(), v, base);
        if (val.empty() || ec != std::errc() || p != val.data() + val.size() || v > 0xFFFF)
          return fail("bad flag word: " + std::string(word));
        // The range test above keeps the cast from losing bits. Session bits are masked out, so a
        // table cannot set them.
        flags = static_cast<uint16_t>(v & ~MVLCFG_SESSION);
        continue;
      }
      const FlagWord* fw = nullptr;
      for (const FlagWord& f : kFlagWords)
        if (mvlCfgNameEq(name, f.name)) fw = &f;
      if (!fw || (val != "0" && val != "1")) return fail("bad flag word: " + std::string(word));
      if (val == "1")
        flags |= fw->bit;
      else
        flags &= static_cast<uint16_t>(~fw->bit);
    }
    return true;
  }

  // A value from pos: a quoted text with doubled quotes, x"hex", or a word.
  bool valueText(std::string_view line, size_t& pos, std::string& out) {
    out.clear();
    if (pos < line.size() && line[pos] == '"') {
      ++pos;
      while (true) {
        size_t q = line.find('"', pos);
        if (q == std::string_view::npos) return fail("text without its closing quote");
        out.append(line.substr(pos, q - pos));
        // Two quotes in a row stand for one. In "a""b" the first search stops behind a, one quote
        // is added and pos moves past both; the next round adds b and finds the closing quote,
        // giving a"b.
        if (q + 1 < line.size() && line[q + 1] == '"') {
          out += '"';
          pos = q + 2;
          continue;
        }
        pos = q + 1;
        break;
      }
    } else if (pos + 1 < line.size() && (line[pos] == 'x' || line[pos] == 'X') && line[pos + 1] == '"') {
      pos += 2;
      size_t q = line.find('"', pos);
      // Two digits make one byte, so an odd count is an error. x"4142" has four digits and gives
      // the two bytes of AB; x"" gives an empty text.
      if (q == std::string_view::npos || (q - pos) % 2) return fail("bad hexadecimal text");
      for (size_t i = pos; i < q; i += 2) {
        unsigned v = 0;
        auto [p, ec] = std::from_chars(line.data() + i, line.data() + i + 2, v, 16);
        // The end pointer must be checked too: for "4g" from_chars succeeds after the 4 and stops
        // at the g.
        if (ec != std::errc() || p != line.data() + i + 2) return fail("bad hexadecimal text");
        out += static_cast<char>(v);
      }
      pos = q + 1;
    } else {
      // A bare word ends at a blank or ";", so a value holding either must be quoted. At the end
      // of the line the word is empty, and parseValue decides whether the type takes that.
      size_t end = pos;
      while (end < line.size() && !isBlank(line[end]) && line[end] != ';') ++end;
      out.assign(line.substr(pos, end - pos));
      pos = end;
    }
    return true;
  }

  std::unique_ptr<MvlCfgObject> run(const std::vector<std::string_view>& lines, const std::string& name,
                                    uint16_t rootFlags, bool schema) {
    auto root = std::make_unique<MvlCfgObject>(name, MvlCfgType::Section);
    MvlCfgTree::setFlags(root.get(), rootFlags);
    // The open sections, root first and innermost last. The pointers are borrowed; root owns the
    // tree, so an early return frees whatever was built.
    std::vector<MvlCfgObject*> stack{root.get()};
    int pending = 0;  // description number for the next line
    bool ended = false;
    m_line = 0;
    for (std::string_view raw : lines) {
      // Counted before blank lines and comments are skipped, so error messages give the position
      // in the input, starting at 1.
      ++m_line;
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
      size_t p = 0;
      while (p < raw.size() && isBlank(raw[p])) ++p;
      if (p == raw.size()) continue;
      if (raw[p] == ';') {
        // A comment without a description number leaves pending as it is, so ordinary remarks may
        // stand between a description and its object.
        if (int d = descriptionRef(raw.substr(p + 1))) pending = d;
        continue;
      }
      if (ended) return fail("text after the last \"[]\""), nullptr;
      MvlCfgObject* cur = stack.back();
      // Must come before the test for "[", which would take the closing mark for a section header
      // with an empty name.
      if (raw.compare(p, 2, "[]") == 0) {
        size_t q = p + 2;
        while (q < raw.size() && isBlank(raw[q])) ++q;
        if (q < raw.size() && raw[q] != ';') return fail("text after \"[]\""), nullptr;
        pending = q < raw.size() ? descriptionRef(raw.substr(q + 1)) : 0;
        // With just the root left on the stack, this "[]" closes the table itself. The root stays
        // on the stack, and after it blank lines and comments alone are accepted.
        if (stack.size() == 1)
          ended = true;
        else
          stack.pop_back();
        continue;
      }
      int trailing = 0;
      // Flags are inherited from the enclosing section as it stands now. A section that is opened
      // again also starts from its parent's flags, not from the ones it had.
      uint16_t flags = static_cast<uint16_t>(cur->flags() & ~MVLCFG_SESSION);
      if (raw[p] == '[') {
        size_t q = raw.find(']', p + 1);
        if (q == std::string_view::npos) return fail("section name without \"]\""), nullptr;
        std::string sname(trim(raw.substr(p + 1, q - p - 1)));
        if (!MvlCfgTree::validName(sname)) return fail("bad section name"), nullptr;
        p = q + 1;
        std::string cls, childType;
        if (p < raw.size() && raw[p] == '[') {
          size_t r = raw.find(']', p + 1);
          if (r == std::string_view::npos) return fail("section type without \"]\""), nullptr;
          std::string_view t = trim(raw.substr(p + 1, r - p - 1));
          p = r + 1;
          MvlCfgType kt;
          // "->" with a key type names the type of the section's children; otherwise the text must
          // be a section class. One header therefore sets one of the two at most.
          if (t.size() > 2 && t.substr(0, 2) == "->" && MvlCfgTree::keyType(trim(t.substr(2)), kt))
            childType = MvlCfgTree::typeName(kt);
          else if (MvlCfgTree::isSectionClass(t))
            cls.assign(t);
          else
            return fail("bad section type \"" + std::string(t) + "\""), nullptr;
        }
        while (p < raw.size() && isBlank(raw[p])) ++p;
        if (p == raw.size() || raw[p] != '=') return fail("section without \"=\""), nullptr;
        if (!flagWords(raw, p + 1, flags, trailing)) return nullptr;
        // The root counts as a level: with a limit of 64, up to 63 named sections can be open
        // inside one another.
        if (stack.size() >= kMvlCfgMaxDepth) return fail("sections nested too deeply"), nullptr;
        MvlCfgObject* sec = cur->findChild(sname);
        if (sec && !sec->isSection()) return fail("\"" + sname + "\" is a key and a section"), nullptr;
        if (!sec) {
          // A section may be opened more than once; its later header's words win.
          sec = MvlCfgTree::add(cur, std::make_unique<MvlCfgObject>(sname, MvlCfgType::Section, cls));
        }
        MvlCfgTree::setFlags(sec, flags);
        setDesc(sec, pending);
        setTypes(sec, cls, childType);
        stack.push_back(sec);
        // A description at the end of a line belongs to the next object, not to this one. Without
        // one, trailing is 0 and clears the number just used.
        pending = trailing;
        continue;
      }
      // A key.
      size_t q = raw.find('[', p);
      if (q == std::string_view::npos) return fail("neither a section nor a key"), nullptr;
      std::string kname(trim(raw.substr(p, q - p)));
      if (!MvlCfgTree::validName(kname)) return fail("bad key name"), nullptr;
      size_t r = raw.find(']', q + 1);
      if (r == std::string_view::npos) return fail("key type without \"]\""), nullptr;
      MvlCfgType type;
      std::string_view tname = trim(raw.substr(q + 1, r - q - 1));
      if (!MvlCfgTree::keyType(tname, type)) return fail("unknown key type \"" + std::string(tname) + "\""), nullptr;
      p = r + 1;
      while (p < raw.size() && isBlank(raw[p])) ++p;
      if (p == raw.size() || raw[p] != '=') return fail("key without \"=\""), nullptr;
      ++p;
      while (p < raw.size() && isBlank(raw[p])) ++p;
      std::string text;
      if (!valueText(raw, p, text)) return nullptr;
      MvlCfgObject::Value v;
      if (!MvlCfgTree::parseValue(type, text, v))
        return fail("\"" + text + "\" is no value of " + MvlCfgTree::typeName(type)), nullptr;
      if (!flagWords(raw, p, flags, trailing)) return nullptr;
      MvlCfgObject* old = cur->findChild(kname);
      if (old && old->isSection()) return fail("\"" + kname + "\" is a section and a key"), nullptr;
      // The key is made after its type, value and flag words have all been accepted, so a bad line
      // never replaces an earlier key.
      auto made = std::make_unique<MvlCfgObject>(kname, type);
      MvlCfgObject* key = nullptr;
      if (old) {
        // A repeated key: the later line wins.
        key = MvlCfgTree::supersede(old, std::move(made));
        // In a large section the old key may still be among the children, so the section is noted
        // for the sweep at the end. The pointer stays good because a section is never superseded:
        // the check above refuses that.
        m_swept.push_back(cur);
      } else {
        key = MvlCfgTree::add(cur, std::move(made));
      }
      MvlCfgTree::setFlags(key, flags);
      setDesc(key, pending);
      setValues(key, v);
      pending = trailing;
    }
    if (!ended) return fail("the table does not end with \"[]\""), nullptr;
    // Each section once: a file that opens a long section again and again must not sweep it
    // every time.
    std::sort(m_swept.begin(), m_swept.end());
    m_swept.erase(std::unique(m_swept.begin(), m_swept.end()), m_swept.end());
    for (MvlCfgObject* section : m_swept) MvlCfgTree::sweep(section);
    MvlCfgTree::markSchema(root.get(), schema);
    return root;
  }

  static void setDesc(MvlCfgObject* o, int desc);
  static void setTypes(MvlCfgObject* o, const std::string& cls, const std::string& childType);
  static void setValues(MvlCfgObject* o, const MvlCfgObject::Value& v);

 private:
  MvlCfgParseError& m_err;
  int m_line = 0;
  std::vector<MvlCfgObject*> m_swept;  // sections whose repeated keys sweep takes out
};

// Control characters need the hexadecimal form: a line feed inside quotes would split the table
// line. Bytes from 0x80 up are left as they are, so UTF-8 text stays readable.
bool needsHex(const std::string& s) {
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

std::string quoted(const std::string& s) {
  if (needsHex(s)) {
    static const char* digits = "0123456789abcdef";
    std::string out = "x\"";
    for (char c : s) {
      unsigned char u = static_cast<unsigned char>(c);
      // High half first, then low half: a line feed, 0x0a, becomes "0a".
      out += digits[u >> 4];
      out += digits[u & 15];
    }
    return out + "\"";
  }
  std::string out = "\"";
  for (char c : s) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

bool wanted(const MvlCfgObject* o, MvlCfgFilter f) {
  uint16_t fl = o->flags();
  // An object made at run time always counts as differing, even when its value equals its default,
  // because no schema table would bring it back.
  bool differs = !o->fromSchema() || !MvlCfgTree::sameValue(o->type(), o->value(), o->defaultValue());
  if (o->isSection()) {
    // Sections appear when something in them is written; run-time ones also when empty, so that
    // they come back.
    switch (f) {
      case MvlCfgFilter::All:
        return true;
      case MvlCfgFilter::Cfg:
        return (fl & MVLCFG_CFG) != 0;
      case MvlCfgFilter::Diff:
        return !o->fromSchema();
      case MvlCfgFilter::User:
        return !o->fromSchema() && (fl & MVLCFG_CFG) && !(fl & MVLCFG_DWG);
      case MvlCfgFilter::Dwg:
        return !o->fromSchema() && (fl & MVLCFG_DWG);
    }
    return false;
  }
  switch (f) {
    case MvlCfgFilter::All:
      return true;
    case MvlCfgFilter::Cfg:
      return (fl & MVLCFG_CFG) != 0;
    case MvlCfgFilter::Diff:
      return differs;
    case MvlCfgFilter::User:
      return (fl & MVLCFG_CFG) && !(fl & MVLCFG_DWG) && differs;
    case MvlCfgFilter::Dwg:
      // Unlike User, this does not ask whether the value differs: a drawing also records keys that
      // stand at their defaults.
      return (fl & MVLCFG_DWG) != 0;
  }
  return false;
}

// Must match the head that descriptionRef looks for. It goes on a line of its own before the
// object, where the parser picks it up as pending.
void descLine(const MvlCfgObject* o, const std::string& indent, std::string& out) {
  if (o->descId() > 0) out += indent + ";(mvlmsg mvlcfg " + std::to_string(o->descId()) + ")\n";
}

// The full number is written for each object, so reading it back does not depend on what the
// enclosing section would pass down.
std::string flagText(const MvlCfgObject* o) {
  return "flags=" + std::to_string(o->flags() & ~MVLCFG_SESSION);
}

// Text types are always quoted, so an empty text still fills the value's place and the flag word
// behind it is not read as the value. Other types go out bare and must hold no blank or ";".
void keyLine(const MvlCfgObject* o, const std::string& indent, std::string& out) {
  descLine(o, indent, out);
  std::string v = o->rawText();
  bool text = o->type() == MvlCfgType::String || o->type() == MvlCfgType::Path ||
              o->type() == MvlCfgType::FName || o->type() == MvlCfgType::Style;
  out += indent + o->name() + " [" + o->className() + "]= " + (text ? quoted(v) : v) + " " + flagText(o) + "\n";
}

// Writes o (a section) below; answers whether anything was written.
bool writeSection(const MvlCfgObject* o, std::string& out, int depth, MvlCfgFilter f) {
  std::string indent(static_cast<size_t>(depth) * 2, ' ');
  // The children are written here first, because whether the header is needed depends on whether
  // any of them passed the filter.
  std::string inner;
  for (size_t i = 0; i < o->childCount(); ++i) {
    const MvlCfgObject* c = o->child(i);
    if (c->isSection())
      writeSection(c, inner, depth + 1, f);
    else if (wanted(c, f))
      keyLine(c, indent + "  ", inner);
  }
  if (inner.empty() && !wanted(o, f)) return false;
  descLine(o, indent, out);
  out += indent + "[" + o->name() + "]";
  // "MvlCfgObject" is the class name of a plain section, which gets no second bracket.
  if (!o->childType().empty())
    out += "[->" + o->childType() + "]";
  else if (std::strcmp(o->className(), "MvlCfgObject") != 0)
    out += std::string("[") + o->className() + "]";
  out += "= " + flagText(o) + "\n" + inner + indent + "[]\n";
  return true;
}

}  // namespace

// Zero means no description was given; a section opened again then keeps the number it had.
void Parser::setDesc(MvlCfgObject* o, int desc) {
  if (desc) MvlCfgTree::setDescId(o, desc);
}

// Both names are replaced, even by empty ones, so the latest header of a section decides its
// types.
void Parser::setTypes(MvlCfgObject* o, const std::string& cls, const std::string& childType) {
  MvlCfgTree::setSectionTypes(o, cls, childType);
}

// Value and default start out equal, so a key from a schema table is left out of Diff and User
// writes until its value changes.
void Parser::setValues(MvlCfgObject* o, const MvlCfgObject::Value& v) {
  MvlCfgTree::setQuiet(o, v);
  MvlCfgTree::setDefault(o, v);
}

std::unique_ptr<MvlCfgObject> MvlCfgTree::parse(const std::vector<std::string_view>& lines,
                                                const std::string& name, uint16_t rootFlags, bool schema,
                                                MvlCfgParseError& err) {
  Parser p(err);
  return p.run(lines, name, rootFlags, schema);
}

// The section's own name and flags are not written; parse gets them back through its name and
// rootFlags arguments. The last "[]" is the one that closes the root. For a single key the filter
// is not applied.
void MvlCfgTree::write(const MvlCfgObject* obj, std::string& out, MvlCfgFilter filter) {
  if (obj->isSection()) {
    for (size_t i = 0; i < obj->childCount(); ++i) {
      const MvlCfgObject* c = obj->child(i);
      if (c->isSection())
        writeSection(c, out, 0, filter);
      else if (wanted(c, filter))
        keyLine(c, "", out);
    }
  } else {
    keyLine(obj, "", out);
  }
  out += "[]\n";
}

// The views point into text, which must outlive them. "a\n\nb\n" gives "a", "" and "b": empty
// lines are kept so that line numbers stay right, and a final line end adds no extra line. A
// carriage return stays on its line until the parser removes it.
std::vector<std::string_view> MvlCfgTree::lines(std::string_view text) {
  std::vector<std::string_view> out;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // an editor's byte-order mark
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}
