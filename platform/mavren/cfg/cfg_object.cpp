// Configuration objects: sections and typed keys, their value texts and typed operations.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <strings.h>
#include <unordered_map>

#include "mavren/cfg/cfg_tree.h"

namespace {

struct TypeEntry {
  MvlCfgType type;
  const char* name;
};
// The key classes the service knows.
constexpr TypeEntry kKeyTypes[] = {
    {MvlCfgType::Bool, "MvlCfgBool"},     {MvlCfgType::Short, "MvlCfgShort"},
    {MvlCfgType::Real, "MvlCfgReal"},     {MvlCfgType::String, "MvlCfgString"},
    {MvlCfgType::Path, "MvlCfgPath"},     {MvlCfgType::FName, "MvlCfgFName"},
    {MvlCfgType::Point, "MvlCfgPoint"},   {MvlCfgType::Style, "MvlCfgStyle"},
};
// Cutting this many characters off a table name leaves its short form, so "MvlCfgShort" and
// "Short" both name the same type; each name in the table must begin with the prefix.
constexpr size_t kPrefixLen = 6;  // "MvlCfg"

// The digits of a number: blanks around it and a leading '+' are tolerated.
std::string_view numberText(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // std::from_chars refuses a leading '+', so "+5" has to become "5" before it is parsed.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return text;
}

bool parseReal(std::string_view text, double& out) {
  text = numberText(text);
  if (text.empty()) return false;
  double v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The end pointer must reach the end of the text, or "1.5mm" would pass as 1.5. std::from_chars
  // also reads "inf" and "nan", which the finite check turns away. On failure out keeps its old
  // value.
  if (ec != std::errc() || p != text.data() + text.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool parseShort(std::string_view text, int16_t& out) {
  text = numberText(text);
  if (text.empty()) return false;
  int v = 0;
  // Parsing goes through int, so that 40000 is read whole and then refused by the range check
  // below. "1.5" fails because parsing stops at the point.
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return false;
  if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max()) return false;
  out = static_cast<int16_t>(v);
  return true;
}

// A section indexes its children by name once it holds more than this many.
constexpr size_t kIndexFrom = 16;

std::string realText(double v) {
  // The shortest text that reads back to the same double.
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return "0";
  return std::string(buf, p);
}

}  // namespace

bool MvlCfgTree::keyType(std::string_view name, MvlCfgType& type) {
  for (const TypeEntry& e : kKeyTypes) {
    std::string_view full(e.name);
    if (mvlCfgNameEq(name, full) || mvlCfgNameEq(name, full.substr(kPrefixLen))) {
      type = e.type;
      return true;
    }
  }
  return false;
}

const char* MvlCfgTree::typeName(MvlCfgType type) {
  for (const TypeEntry& e : kKeyTypes)
    if (e.type == type) return e.name;
  // A section has no entry in the table and so ends here, with the base name.
  return "MvlCfgObject";
}

bool MvlCfgTree::isSectionClass(std::string_view name) {
  // Any class name that is not a key class makes a section (the table's section classes such as
  // "MvlCfgLaySection" are kept as written).
  MvlCfgType t;
  if (name.empty() || keyType(name, t)) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

bool MvlCfgTree::validName(std::string_view name) {
  if (name.empty() || name.front() == ' ' || name.back() == ' ' || name.front() == '\t' ||
      name.back() == '\t')
    return false;
  for (char c : name) {
    // Without the unsigned cast, bytes from 0x80 up could be negative where char is signed and
    // would be refused as control characters; this way names in UTF-8 pass.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '[' || c == ']' || c == ';' || c == '"') return false;
  }
  return true;
}

// Reads a text into a fresh value and hands it over only when all of it was valid, so out is
// untouched on failure. On success the whole of out is replaced, including the fields that the
// type does not use.
bool MvlCfgTree::parseValue(MvlCfgType type, std::string_view text, MvlCfgObject::Value& out) {
  MvlCfgObject::Value v;
  switch (type) {
    case MvlCfgType::Section:
      return false;
    case MvlCfgType::Bool:
      // Only 0 and 1 are accepted as text; setInt, by contrast, turns any non-zero number into 1.
      if (!parseShort(text, v.i) || (v.i != 0 && v.i != 1)) return false;
      break;
    case MvlCfgType::Short:
      if (!parseShort(text, v.i)) return false;
      break;
    case MvlCfgType::Real:
      if (!parseReal(text, v.r[0])) return false;
      break;
    case MvlCfgType::Point: {
      // "x,y" or "x,y,z"
      int n = 0;
      size_t start = 0;
      while (true) {
        size_t comma = text.find(',', start);
        std::string_view part = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        // With "1,2,3,4" the fourth part finds n at 3 and the text is refused before r is overrun.
        // An empty part, as in "1,,2", fails in parseReal.
        if (n == 3 || !parseReal(part, v.r[n])) return false;
        ++n;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
      if (n < 2) return false;
      break;
    }
    default:
      v.s.assign(text);
      break;
  }
  out = std::move(v);
  return true;
}

// Gives the stored value as text that parseValue can read back for the same type; type changes and
// merges convert values through this pair. Macros in paths are not expanded here.
std::string MvlCfgTree::formatValue(MvlCfgType type, const MvlCfgObject::Value& v) {
  switch (type) {
    case MvlCfgType::Section:
      return std::string();
    case MvlCfgType::Bool:
    case MvlCfgType::Short:
      return std::to_string(v.i);
    case MvlCfgType::Real:
      return realText(v.r[0]);
    case MvlCfgType::Point:
      return realText(v.r[0]) + "," + realText(v.r[1]) + "," + realText(v.r[2]);
    default:
      return v.s;
  }
}

bool MvlCfgTree::sameValue(MvlCfgType type, const MvlCfgObject::Value& a, const MvlCfgObject::Value& b) {
  switch (type) {
    case MvlCfgType::Section:
      return true;
    case MvlCfgType::Bool:
    case MvlCfgType::Short:
      return a.i == b.i;
    case MvlCfgType::Real:
      // The bytes are compared, not the numbers: 0.0 and -0.0 count as different, so replacing one
      // by the other is a change.
      return std::memcmp(&a.r[0], &b.r[0], sizeof(double)) == 0;
    case MvlCfgType::Point:
      return std::memcmp(a.r, b.r, sizeof a.r) == 0;
    default:
      return a.s == b.s;
  }
}

// The children of a section by name, compared as mvlCfgNameEq compares them. The keys are views of
// the children's own names, which never change.
struct MvlCfgObject::NameIndex {
  struct Hash {
    size_t operator()(std::string_view s) const {
      uint64_t h = 1469598103934665603ull;
      for (char c : s) {
        // Names that Same finds equal must have equal hashes, so capitals are folded here: "Layer"
        // and "LAYER" land in the same bucket.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
      }
      return static_cast<size_t>(h);
    }
  };
  struct Same {
    bool operator()(std::string_view a, std::string_view b) const { return mvlCfgNameEq(a, b); }
  };
  std::unordered_map<std::string_view, MvlCfgObject*, Hash, Same> byName;
};

MvlCfgObject::MvlCfgObject(std::string name, MvlCfgType type, std::string className)
    : m_name(std::move(name)), m_type(type), m_class(std::move(className)) {}

MvlCfgObject::~MvlCfgObject() {
  // Children go first, so that every object of the subtree is forgotten by the service.
  m_index.reset();
  m_children.clear();
  mvlCfgForget(this);
}

// Called by add once the child is in m_children. Up to 16 children there is no index and findChild
// searches the list; the 17th child makes the index, which is filled from the whole list and so
// takes in the new child too. Later children are entered one at a time.
void MvlCfgObject::indexChild(MvlCfgObject* child) {
  if (!m_index) {
    if (m_children.size() <= kIndexFrom) return;
    m_index = std::make_unique<NameIndex>();
    m_index->byName.reserve(m_children.size() * 2);
    for (const auto& c : m_children) m_index->byName.emplace(c->m_name, c.get());
    return;
  }
  // The first of a name answers, as a search from the first child would.
  m_index->byName.emplace(child->m_name, child);
}

// Takes a child's name out of the index. The child must still be alive, because its name is read
// here and the index key may be a view of that name.
void MvlCfgObject::unindexChild(const MvlCfgObject* child) {
  if (!m_index) return;
  const auto it = m_index->byName.find(child->m_name);
  // When two children share a name, the entry may belong to the other one, and then it has to
  // stay.
  if (it == m_index->byName.end() || it->second != child) return;
  m_index->byName.erase(it);
  // The name passes to the next child that bears it; otherwise findChild would miss a child that
  // is still in the list.
  for (const auto& c : m_children)
    if (c.get() != child && mvlCfgNameEq(c->m_name, child->m_name)) {
      m_index->byName.emplace(c->m_name, c.get());
      break;
    }
}

// Hands all children to the caller and leaves the section empty. The index goes too, since its
// entries point to objects the section no longer owns. The children's m_parent still names this
// section, so the merges reset it.
std::vector<std::unique_ptr<MvlCfgObject>> MvlCfgObject::takeChildren() {
  std::vector<std::unique_ptr<MvlCfgObject>> out = std::move(m_children);
  m_children.clear();
  m_index.reset();
  return out;
}

const char* MvlCfgObject::className() const {
  if (m_type != MvlCfgType::Section) return MvlCfgTree::typeName(m_type);
  return m_class.empty() ? "MvlCfgObject" : m_class.c_str();
}

// Looks among the direct children only and gives null when none has the name; of several with the
// same name, the index or the search yields one.
MvlCfgObject* MvlCfgObject::findChild(std::string_view name) const {
  if (m_index) {
    const auto it = m_index->byName.find(name);
    return it == m_index->byName.end() ? nullptr : it->second;
  }
  for (const auto& c : m_children)
    if (mvlCfgNameEq(c->m_name, name)) return c.get();
  return nullptr;
}

// Joins the names from below the topmost object down to this one with "@". For a key K in section
// S under a root without an origin the result is "S@K": the root's own name is left out. If the
// root's origin is "P@Q", the result is "P@Q@S@K". An object with neither parent nor origin
// answers its own name.
std::string MvlCfgObject::path() const {
  std::vector<const MvlCfgObject*> chain;
  const MvlCfgObject* top = this;
  for (const MvlCfgObject* o = this; o && o->m_parent; o = o->m_parent) {
    chain.push_back(o);
    top = o->m_parent;
  }
  std::string out = top->m_parent == nullptr && !top->m_origin.empty() ? top->m_origin : std::string();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!out.empty()) out += '@';
    out += (*it)->m_name;
  }
  if (chain.empty() && out.empty()) out = m_name;
  return out;
}

// Clears first and sets afterwards, so a bit given in both stays set: flags 3 with set 4 and clear
// 6 become 5. With both zero the call just reads the flags.
uint16_t MvlCfgObject::Flags(uint16_t set, uint16_t clear, int deep) {
  m_flags = static_cast<uint16_t>((m_flags & ~clear) | set);
  if (deep)
    for (auto& c : m_children) c->Flags(set, clear, deep);
  return m_flags;
}

// The setters end here with a value they have already checked for the type; nothing is checked
// again. An equal value counts as success but leaves no mark and is not reported. Otherwise the
// key is marked changed, every object above it gets MVLCFG_VALCHG, and the change is reported
// last, when value and flags are already in place.
int MvlCfgObject::assign(const Value& v) {
  if (MvlCfgTree::sameValue(m_type, m_value, v)) return 1;
  m_value = v;
  m_flags |= MVLCFG_CHANGED;
  for (MvlCfgObject* p = m_parent; p; p = p->m_parent) p->m_flags |= MVLCFG_VALCHG;
  mvlCfgNoteChange(this);
  return 1;
}

// Stores a whole number in a Bool, Short or Real key; points, texts and sections answer 0. A
// number that a Short cannot hold is refused, not cut down.
int MvlCfgObject::setInt(int32_t value) {
  Value v = m_value;
  switch (m_type) {
    case MvlCfgType::Bool:
      v.i = value != 0 ? 1 : 0;
      break;
    case MvlCfgType::Short:
      if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max()) return 0;
      v.i = static_cast<int16_t>(value);
      break;
    case MvlCfgType::Real:
      v.r[0] = value;
      break;
    default:
      return 0;
  }
  return assign(v);
}

int MvlCfgObject::setOther(double value) {
  if (!std::isfinite(value)) return 0;
  Value v = m_value;
  switch (m_type) {
    case MvlCfgType::Real:
      v.r[0] = value;
      return assign(v);
    case MvlCfgType::Bool:
    case MvlCfgType::Short:
      // The range is tested before the cast, because converting a double that the integer type
      // cannot hold is undefined. 3.0 goes on to setInt as 3, while 2.5 is refused.
      if (value != std::floor(value) || value < -32768.0 || value > 32767.0) return 0;
      return setInt(static_cast<int32_t>(value));
    default:
      return 0;
  }
}

// The text must suit the key's type as parseValue reads it; a refused text leaves the key as it
// was.
int MvlCfgObject::setString(const char* text) {
  if (!text || m_type == MvlCfgType::Section) return 0;
  Value v;
  if (!MvlCfgTree::parseValue(m_type, text, v)) return 0;
  return assign(v);
}

// Paths and file names come back with their macros expanded while MVLCFG_PROP_MACROS is set;
// rawText gives the stored text in either case. A section answers 0 and leaves text alone.
int MvlCfgObject::getString(std::string& text) const {
  if (m_type == MvlCfgType::Section) return 0;
  text = MvlCfgTree::formatValue(m_type, m_value);
  if ((m_type == MvlCfgType::Path || m_type == MvlCfgType::FName) && (mvlCfgProps() & MVLCFG_PROP_MACROS))
    text = mvlCfgExpand(this, text);
  return 1;
}

int MvlCfgObject::getInt(int32_t* value) const {
  if (!value) return 0;
  switch (m_type) {
    case MvlCfgType::Bool:
    case MvlCfgType::Short:
      *value = m_value.i;
      return 1;
    case MvlCfgType::Real:
      // A real is given out only when it is whole and within the limit, so 2.5 answers 0 instead
      // of being rounded, and the cast below cannot overflow.
      if (m_value.r[0] != std::floor(m_value.r[0]) || std::fabs(m_value.r[0]) > 2147483647.0) return 0;
      *value = static_cast<int32_t>(m_value.r[0]);
      return 1;
    default:
      return 0;
  }
}

int MvlCfgObject::getOther(double* value) const {
  if (!value) return 0;
  switch (m_type) {
    case MvlCfgType::Real:
      *value = m_value.r[0];
      return 1;
    case MvlCfgType::Bool:
    case MvlCfgType::Short:
      *value = m_value.i;
      return 1;
    default:
      return 0;
  }
}

std::string MvlCfgObject::rawText() const { return MvlCfgTree::formatValue(m_type, m_value); }

// The caller's data must match the key's type: a 16-bit integer for Bool and Short, one double for
// Real, the doubles of a point for Point, and a zero-terminated string for the others. Numbers are
// copied with memcpy, so the pointer needs no particular alignment.
int MvlCfgObject::setFromPointer(const void* value) {
  if (!value) return 0;
  Value v = m_value;
  switch (m_type) {
    case MvlCfgType::Section:
      return 0;
    case MvlCfgType::Bool: {
      int16_t i;
      std::memcpy(&i, value, sizeof i);
      v.i = i != 0 ? 1 : 0;
      break;
    }
    case MvlCfgType::Short:
      std::memcpy(&v.i, value, sizeof v.i);
      break;
    case MvlCfgType::Real:
      std::memcpy(&v.r[0], value, sizeof(double));
      // Values that are not finite are refused here as in parseReal, so this way in keeps the same
      // rule as the texts.
      if (!std::isfinite(v.r[0])) return 0;
      break;
    case MvlCfgType::Point:
      std::memcpy(v.r, value, sizeof v.r);
      for (double d : v.r)
        if (!std::isfinite(d)) return 0;
      break;
    default:
      v.s = static_cast<const char*>(value);
      break;
  }
  return assign(v);
}

// The pointer leads into this object and lasts no longer than the object does; a new text value
// can also make it stale. Writing through it bypasses assign, so no flag is set and no change is
// reported.
void* MvlCfgObject::valuePointer() {
  switch (m_type) {
    case MvlCfgType::Section:
      return nullptr;
    case MvlCfgType::Bool:
    case MvlCfgType::Short:
      return &m_value.i;
    case MvlCfgType::Real:
    case MvlCfgType::Point:
      return m_value.r;
    case MvlCfgType::Path:
    case MvlCfgType::FName:
      if (mvlCfgProps() & MVLCFG_PROP_MACROS) {
        // The expanded text lives in m_expanded, a buffer of its own that the next call
        // overwrites; writing to it does not reach the stored path.
        m_expanded = mvlCfgExpand(this, m_value.s);
        return m_expanded.data();
      }
      return m_value.s.data();
    default:
      return m_value.s.data();
  }
}

// The caller owns the copy, which has no parent. Without deep, a copied section comes out empty.
MvlCfgObject* MvlCfgObject::copy(int deep) const {
  auto c = std::make_unique<MvlCfgObject>(m_name, m_type, m_class);
  c->m_childType = m_childType;
  c->m_flags = m_flags;
  c->m_descId = m_descId;
  c->m_schema = m_schema;
  c->m_value = m_value;
  c->m_default = m_default;
  // The copy remembers where it came from (macros in its paths expand as in the original).
  c->m_origin = m_parent ? path() : m_origin;
  if (deep)
    for (const auto& ch : m_children) {
      std::unique_ptr<MvlCfgObject> sub(ch->copy(1));
      // path reads the origin of the topmost object only, so a nested copy needs none: its path
      // runs through its new parent.
      sub->m_origin.clear();
      MvlCfgTree::add(c.get(), std::move(sub));
    }
  return c.release();
}

// The parent takes ownership, and the returned pointer stays valid while the child remains in the
// tree. A position at or past the end appends. Names are not checked for duplicates.
MvlCfgObject* MvlCfgTree::add(MvlCfgObject* parent, std::unique_ptr<MvlCfgObject> child, size_t pos) {
  child->m_parent = parent;
  MvlCfgObject* raw = child.get();
  if (pos >= parent->m_children.size())
    parent->m_children.push_back(std::move(child));
  else
    parent->m_children.insert(parent->m_children.begin() + static_cast<std::ptrdiff_t>(pos), std::move(child));
  // This has to follow the insertion, because a new index is built from the list of children.
  parent->indexChild(raw);
  return raw;
}

// Takes the object out of its parent and gives it to the caller; dropping the result destroys the
// object. Null when it has no parent.
std::unique_ptr<MvlCfgObject> MvlCfgTree::detach(MvlCfgObject* obj) {
  MvlCfgObject* p = obj->m_parent;
  if (!p) return nullptr;
  for (auto it = p->m_children.begin(); it != p->m_children.end(); ++it)
    if (it->get() == obj) {
      std::unique_ptr<MvlCfgObject> out = std::move(*it);
      // The emptied slot must go before unindexChild runs, since that walks the list and reads the
      // name of every child in it.
      p->m_children.erase(it);
      p->unindexChild(obj);
      out->m_parent = nullptr;
      return out;
    }
  return nullptr;
}

// Replaces a key by a new one at the end of the section; old must have a parent and must not be
// used afterwards. In an indexed section the old key stays in the list without a parent, which
// saves a search and a shift for each replacement, and sweep must be called when the replacing is
// done.
MvlCfgObject* MvlCfgTree::supersede(MvlCfgObject* old, std::unique_ptr<MvlCfgObject> key) {
  MvlCfgObject* section = old->m_parent;
  if (!section->m_index) {
    detach(old);  // a few children: gone at once
    return add(section, std::move(key));
  }
  // The old entry has to go first: emplace in indexChild does not replace an existing one, so
  // findChild would go on answering the old key.
  section->m_index->byName.erase(old->m_name);
  old->m_parent = nullptr;  // left behind for sweep
  return add(section, std::move(key));
}

void MvlCfgTree::sweep(MvlCfgObject* section) {
  // Destroys what supersede left behind. The index needs no care here, as those keys lost their
  // entries when they were replaced.
  std::erase_if(section->m_children, [section](const auto& c) { return c->m_parent != section; });
}

void MvlCfgTree::markSchema(MvlCfgObject* obj, bool schema) {
  obj->m_schema = schema;
  for (auto& c : obj->m_children) markSchema(c.get(), schema);
}

void MvlCfgTree::clearDefaults(MvlCfgObject* obj) {
  obj->m_default = MvlCfgObject::Value();
  for (auto& c : obj->m_children) clearDefaults(c.get());
}

void MvlCfgTree::resetDwg(MvlCfgObject* obj) {
  // The value goes back to its default without change flags or a report. The flag is tested on
  // keys only, so a drawing key is reached even in a section that lacks the flag.
  if (!obj->isSection() && (obj->m_flags & MVLCFG_DWG)) obj->m_value = obj->m_default;
  for (auto& c : obj->m_children) resetDwg(c.get());
}

// Brings the table's definitions in src into dst while keeping the values dst already holds.
// Objects new to dst move over whole, sections found on both sides are merged in turn, and keys
// found on both sides take over flags, type and default. src has lost its children afterwards.
void MvlCfgTree::mergeSchema(MvlCfgObject* dst, MvlCfgObject* src) {
  for (std::unique_ptr<MvlCfgObject>& s : src->takeChildren()) {
    s->m_parent = nullptr;
    MvlCfgObject* d = dst->findChild(s->m_name);
    if (!d) {
      add(dst, std::move(s));
      continue;
    }
    if (d->isSection() != s->isSection()) {
      // The table decides what the object is; what stood there goes.
      size_t pos = 0;
      while (dst->m_children[pos].get() != d) ++pos;
      // The position was found before the removal, so the newcomer takes the same place: in a, d,
      // b the old d stands at 1, and inserting at 1 into a, b gives a, new, b.
      detach(d);  // destroyed here
      add(dst, std::move(s), pos);
      continue;
    }
    // The session bits describe the object in dst and stay; all other bits come from the table.
    d->m_flags = static_cast<uint16_t>((s->m_flags & ~MVLCFG_SESSION) | (d->m_flags & MVLCFG_SESSION));
    d->m_descId = s->m_descId;
    d->m_schema = true;
    if (d->isSection()) {
      d->m_class = s->m_class;
      d->m_childType = s->m_childType;
      mergeSchema(d, s.get());
      continue;
    }
    if (d->m_type != s->m_type) {
      // A stored value keeps its text where the new type can read it.
      MvlCfgObject::Value v;
      // A Short 5 that becomes a Real reads back as 5, while a Real 2.5 that becomes a Short
      // cannot be read and takes the table's default. The old type is needed for formatting, so
      // m_type changes only afterwards.
      if (!parseValue(s->m_type, formatValue(d->m_type, d->m_value), v)) v = s->m_default;
      d->m_type = s->m_type;
      d->m_value = v;
    }
    d->m_default = s->m_default;
  }
}

// Moves the values of src into dst as far as the mode allows and returns how many could not be
// taken; a failure does not stop the rest. For a key that dst already has, the flags in dst
// decide, and for a new object its own flags do. src has lost its children afterwards.
int MvlCfgTree::mergeValues(MvlCfgObject* dst, MvlCfgObject* src, MvlCfgMerge how) {
  int failed = 0;
  for (std::unique_ptr<MvlCfgObject>& s : src->takeChildren()) {
    s->m_parent = nullptr;
    MvlCfgObject* d = dst->findChild(s->m_name);
    if (!d) {
      if (how == MvlCfgMerge::DwgOnly && !(s->m_flags & MVLCFG_DWG)) continue;
      if (how == MvlCfgMerge::User && !s->isSection() && (!(s->m_flags & MVLCFG_CFG) || (s->m_flags & MVLCFG_DWG)))
        continue;
      markSchema(s.get(), false);
      // A key a drawing brings along has no default of that drawing's: the next drawing starts
      // it empty, as a key made at run time starts.
      if (how == MvlCfgMerge::DwgOnly) clearDefaults(s.get());
      s->m_flags &= static_cast<uint16_t>(~MVLCFG_SESSION);
      MvlCfgObject* added = add(dst, std::move(s));
      if (how == MvlCfgMerge::Notify) {
        // The set of keys below dst has grown, so dst and everything above it are marked before
        // the new object is reported.
        for (MvlCfgObject* p = dst; p; p = p->m_parent) p->m_flags |= MVLCFG_KEYCHG;
        mvlCfgNoteChange(added);
      }
      continue;
    }
    if (d->isSection() != s->isSection()) {
      // A section against a key counts as one failure, however much the section holds, and dst
      // keeps what it has.
      ++failed;
      continue;
    }
    if (d->isSection()) {
      // The mode is not tested on a section that both sides have, so its keys are still judged one
      // by one.
      failed += mergeValues(d, s.get(), how);
      continue;
    }
    if (how == MvlCfgMerge::DwgOnly && !(d->m_flags & MVLCFG_DWG)) continue;
    if (how == MvlCfgMerge::User && (!(d->m_flags & MVLCFG_CFG) || (d->m_flags & MVLCFG_DWG))) continue;
    MvlCfgObject::Value v;
    // Equal types copy the value directly; others go through text, so a String "12" fits a Short,
    // while "abc" counts as a failure and leaves the key alone.
    if (d->m_type == s->m_type)
      v = s->m_value;
    else if (!parseValue(d->m_type, formatValue(s->m_type, s->m_value), v)) {
      ++failed;
      continue;
    }
    // Only a Notify merge goes through assign, with its flags and report; the other modes store
    // the value silently.
    if (how == MvlCfgMerge::Notify)
      d->assign(v);
    else
      d->m_value = v;
  }
  return failed;
}

// Counts, without changing anything, the conflicts of kind or type that mergeValues would meet. It
// knows no merge mode, so keys that a mode would skip are counted too.
int MvlCfgTree::clashes(const MvlCfgObject* dst, const MvlCfgObject* src) {
  int n = 0;
  for (const auto& s : src->m_children) {
    const MvlCfgObject* d = dst->findChild(s->m_name);
    if (!d) continue;
    if (d->isSection() != s->isSection()) {
      ++n;
    } else if (d->isSection()) {
      n += clashes(d, s.get());
    } else if (d->m_type != s->m_type) {
      MvlCfgObject::Value v;
      if (!parseValue(d->m_type, formatValue(s->m_type, s->m_value), v)) ++n;
    }
  }
  return n;
}
