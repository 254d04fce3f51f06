// The archive's own filing of the class types, on the primitive values a concrete archive gives.
#include "mavren/mv_archive.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mavren/mv_file_system.h"
#include "mavren/mv_variant.h"

namespace {

// Files the framework's class types as fixed sequences of primitive reads and writes, which
// dispatch to the concrete archive. Nothing in the stream marks a field, so each read must take
// its parts in the order and widths the matching write gives them. Variants recurse through
// readVariant and writeVariant, which pass the depth along, and NameIndex catches repeated names
// while a list is read. Data that no object can hold ends here as MvSysErr 1. Composite reads
// other than points and vectors gather their parts in locals first, so a primitive that throws
// midway leaves the target as it was.
[[noreturn]] void fail() { throw MvSysErr(1); }

// The names of a list being read, for telling a repeated one in constant time without a copy of
// each: slots of entry numbers (open addressing) beside the names' hashes; the names themselves
// stay in the list.
class NameIndex {
 public:
  // Whether the list already holds an entry of the name (whose hash is given).
  bool contains(const MvVariant& list, std::string_view name, size_t hash) const {
    // Without slots mask() would wrap to the largest size_t and the probe would index an empty
    // vector.
    if (m_slots.empty()) return false;
    // Linear probing ends at the first free slot; add keeps at least half of the slots free, so
    // one is always met.
    for (size_t i = hash & mask();; i = (i + 1) & mask()) {
      const uint32_t slot = m_slots[i];
      if (!slot) return false;
      // A slot holds the entry number plus one, because 0 marks a free slot: slot value 1 means
      // list entry 0. Comparing hashes first spares most text comparisons.
      if (m_hashes[slot - 1] == hash && name == list.nameAt(static_cast<int>(slot - 1))) return true;
    }
  }
  // Notes the list's newest entry, whose name has the hash.
  void add(size_t hash) {
    // The position in m_hashes must equal the entry's index in the list, so add is due exactly
    // once after each append, in list order.
    m_hashes.push_back(hash);
    // Keeps the table at most half full: the eighth entry still fits 16 slots, the ninth (18 > 16)
    // doubles them to 32. All entries are then placed anew, since the wider mask changes their
    // home slots.
    if (m_hashes.size() * 2 > m_slots.size()) {
      m_slots.assign(std::max<size_t>(16, m_slots.size() * 2), 0);
      for (size_t e = 0; e < m_hashes.size(); ++e) place(e);
    } else {
      place(m_hashes.size() - 1);
    }
  }

 private:
  // Masking replaces a modulo only because the slot count is a power of two: 16, then doubled.
  size_t mask() const { return m_slots.size() - 1; }
  void place(size_t entry) {
    size_t i = m_hashes[entry] & mask();
    while (m_slots[i]) i = (i + 1) & mask();
    m_slots[i] = static_cast<uint32_t>(entry + 1);
  }
  std::vector<uint32_t> m_slots;
  std::vector<size_t> m_hashes;
};

}  // namespace

void MvArchive::pushScope(const char*) { ++m_scopes; }
void MvArchive::popScope() {
  // A surplus popScope leaves the depth at 0 instead of making it negative.
  if (m_scopes > 0) --m_scopes;
}

void MvArchive::read(MvHnd& v) {
  uint64_t value = 0;
  read(value);
  v = MvHnd(value);
}
void MvArchive::read(MvTol& v) {
  double p = 0, q = 0;
  read(p);
  read(q);
  v = MvTol(p, q);
}
void MvArchive::read(MvCoSystem& v) {
  MvPoint origin;
  MvVector x, y, z;
  read(origin);
  read(x);
  read(y);
  read(z);
  v = MvCoSystem(origin, x, y, z);
}
void MvArchive::read(MvMatrix& v) {
  double e[16];
  for (double& d : e) read(d);
  v = MvMatrix(e);
}
void MvArchive::read(MvPlane& v) {
  double a = 0, b = 0, c = 0, d = 0;
  read(a);
  read(b);
  read(c);
  read(d);
  // A non-zero answer means that the four coefficients give no plane.
  if (v.set(a, b, c, d) != 0) fail();
}
void MvArchive::read(MvVector& v) {
  read(v.x);
  read(v.y);
  read(v.z);
}
void MvArchive::read(MvPoint& v) {
  read(v.x);
  read(v.y);
  read(v.z);
}
void MvArchive::read(MvFileName& v) {
  MvString s;
  read(s);
  v.setFullName(s.c_str());
}
void MvArchive::read(MvVariant& v) {
  MvVariant fresh;
  // The record is built in a fresh variant, so a failure deep inside a nested list leaves v
  // untouched.
  readVariant(fresh, 0);
  v = std::move(fresh);
}
void MvArchive::read(MvString& v) {
  char* text = nullptr;
  read(text);
  // Takes ownership before the assignment, so the new[] array is released even if copying the text
  // throws.
  std::unique_ptr<char[]> owned(text);
  v = text ? text : "";
}
void MvArchive::read(MvColor& v) {
  int type = 0;
  read(type);
  MvColor c;
  // Only a true colour is followed by three bytes; for other types setType decides whether the
  // number is acceptable.
  if (type == MvColor::kTrueColor) {
    unsigned char r = 0, g = 0, b = 0;
    read(r);
    read(g);
    read(b);
    c.setRgb(r, g, b);
  } else if (c.setType(type) != 0) {
    fail();
  }
  v = c;
}
void MvArchive::read(int64_t& v) {
  uint64_t u = 0;
  read(u);
  // Negative values survive the trip through the unsigned form: -1 travels as two halves of
  // 0xffffffff.
  v = static_cast<int64_t>(u);
}
void MvArchive::read(uint64_t& v) {
  unsigned lo = 0, hi = 0;
  read(lo);
  read(hi);
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
  // Halves 2 and 1 give 0x100000002.
  v = (static_cast<uint64_t>(hi) << 32) | lo;
}

void MvArchive::write(const MvHnd& v, const char* name) { write(v.value(), name); }
void MvArchive::write(const MvTol& v, const char* name) {
  write(v.equalPoint(), name);
  write(v.equalVector(), name);
}
void MvArchive::write(const MvCoSystem& v, const char* name) {
  write(v.origin(), name);
  write(v.xAxis(), name);
  write(v.yAxis(), name);
  write(v.zAxis(), name);
}
void MvArchive::write(const MvMatrix& v, const char* name) {
  for (int i = 0; i < 16; ++i) write(v.data()[i], name);
}
void MvArchive::write(const MvPlane& v, const char* name) {
  double a, b, c, d;
  v.getCoefficients(a, b, c, d);
  write(a, name);
  write(b, name);
  write(c, name);
  write(d, name);
}
void MvArchive::write(const MvVector& v, const char* name) {
  write(v.x, name);
  write(v.y, name);
  write(v.z, name);
}
void MvArchive::write(const MvPoint& v, const char* name) {
  write(v.x, name);
  write(v.y, name);
  write(v.z, name);
}
void MvArchive::write(const MvFileName& v, const char* name) { write(v.fullName(), name); }
void MvArchive::write(const MvVariant& v, const char* name) {
  (void)name;
  writeVariant(v, 0);
}
// The primitive gets no length, so the text ends at its first zero byte.
void MvArchive::write(const MvString& v, const char* name) { write(v.c_str(), name); }
void MvArchive::write(const MvColor& v, const char* name) {
  write(v.type(), name);
  uint8_t r, g, b;
  // The reader expects the three bytes exactly when the type is kTrueColor, so getRgb has to
  // succeed for that type alone.
  if (v.getRgb(r, g, b)) {
    write(static_cast<unsigned char>(r), name);
    write(static_cast<unsigned char>(g), name);
    write(static_cast<unsigned char>(b), name);
  }
}
void MvArchive::write(int64_t v, const char* name) { write(static_cast<uint64_t>(v), name); }
void MvArchive::write(uint64_t v, const char* name) {
  write(static_cast<unsigned>(v & 0xffffffffu), name);
  write(static_cast<unsigned>(v >> 32), name);
}

void MvArchive::writeVariant(const MvVariant& v, int depth) {
  const char* const none = "";
  // The type code is kept even for an address, whose type and value are dropped.
  write(static_cast<unsigned>(v.typeCode()), none);
  // An address means nothing in a file: it is written as an empty value.
  write(static_cast<int>(v.type() == MvVariant::kPointer ? MvVariant::kEmpty : v.type()), none);
  switch (v.type()) {
    case MvVariant::kEmpty:
    case MvVariant::kPointer: break;
    case MvVariant::kBool: write(v.asBool(), none); break;
    case MvVariant::kShort: write(static_cast<short>(v.asShort()), none); break;
    case MvVariant::kLong: write(static_cast<int>(v.asLong()), none); break;
    case MvVariant::kReal: write(v.asReal(), none); break;
    case MvVariant::kString: write(v.asString(), none); break;
    case MvVariant::kPoint: write(v.point(), none); break;
    case MvVariant::kVector: write(v.vector(), none); break;
    case MvVariant::kList:
    case MvVariant::kSequence: {
      // Deeper nesting than a reader accepts is not written at all: the record stays readable.
      const bool tooDeep = depth + 1 >= kMaxVariantDepth;
      write(tooDeep ? 0 : v.count(), none);
      if (tooDeep) break;
      for (int i = 0; i < v.count(); ++i) {
        if (v.isList()) write(v.nameAt(i), none);
        // Recurses directly rather than through write, which would start again at depth 0.
        writeVariant(*v.elementAt(i), depth + 1);
      }
      break;
    }
  }
}

void MvArchive::readVariant(MvVariant& v, int depth) {
  unsigned typeCode = 0;
  int type = 0;
  read(typeCode);
  read(type);
  switch (type) {
    case MvVariant::kEmpty: v = MvVariant(); v.setTypeCode(typeCode); break;
    case MvVariant::kBool: { bool b = false; read(b); v = MvVariant(b, typeCode); break; }
    case MvVariant::kShort: { short s = 0; read(s); v = MvVariant(static_cast<int16_t>(s), typeCode); break; }
    case MvVariant::kLong: { int l = 0; read(l); v = MvVariant(static_cast<int32_t>(l), typeCode); break; }
    case MvVariant::kReal: { double d = 0; read(d); v = MvVariant(d, typeCode); break; }
    case MvVariant::kString: { MvString s; read(s); v = MvVariant(s, typeCode); break; }
    case MvVariant::kPoint: { MvPoint p; read(p); v = MvVariant(p, typeCode); break; }
    case MvVariant::kVector: { MvVector d; read(d); v = MvVariant(d, typeCode); break; }
    case MvVariant::kList:
    case MvVariant::kSequence: {
      // Bounds the recursion, so a deeply nested record ends in an error rather than exhausting
      // the stack.
      if (depth + 1 >= kMaxVariantDepth) fail();
      int n = 0;
      read(n);
      // A negative count would otherwise skip the loop and pass as an empty list. No memory is
      // reserved from the count, so a huge one costs nothing before its entries are read.
      if (n < 0) fail();
      v = MvVariant(static_cast<MvVariant::Type>(type), typeCode);
      // Each list level has its own index, so a nested list may reuse a name of the list around
      // it.
      NameIndex names;
      for (int i = 0; i < n; ++i) {
        std::string name;
        size_t hash = 0;
        if (type == MvVariant::kList) {
          MvString text;
          read(text);
          name = std::move(text.str());
          // A name is a text: it ends at a zero byte, as the list keeps it.
          name.resize(std::strlen(name.c_str()));
          // Hashed after the cut, so names that differ only behind a zero byte count as repeated.
          // The hash is kept because the name is moved away before add needs it.
          hash = std::hash<std::string_view>()(name);
          // A list names each entry once.
          if (names.contains(v, name, hash)) fail();
        }
        MvVariant entry;
        readVariant(entry, depth + 1);
        if (type != MvVariant::kList) {
          if (!v.append(std::move(entry))) fail();
        } else {
          // The entry joins the list before its hash is noted, which keeps the index's entry
          // numbers in step with the list.
          if (!v.appendEntry(std::move(name), std::move(entry))) fail();
          names.add(hash);
        }
      }
      break;
    }
    // An unknown type cannot be skipped, as the length of its value is unknown. kPointer ends here
    // too, since the writer stores such a value as kEmpty.
    default: fail();
  }
}
