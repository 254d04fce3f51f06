// MvVariant (also spelt MvVar, as the framework's system calls name it): the framework's one
// variant. It is one of four things:
// - a value: nothing, a boolean, a 16- or 32-bit integer, a real, a text, a point or a vector;
// - a list (type 8) of named entries, each a variant itself;
// - a sequence (type 9) of elements, each a variant itself.
// Every variant carries a type code of its own, kept as given: the group code of an
// extended-data value, or the word of flags (0x2000) on the variants the system builds.
// Entries of nested lists are reached by paths that join the names with '@' ("Parameter@D1").
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "mavren/mv_string.h"
#include "mavren/mv_vector.h"

class MvVarCIterator;

class MvVariant {
 public:
  enum Type { kEmpty = 0, kBool, kShort, kLong, kReal, kString, kPoint, kVector, kList = 8, kSequence = 9, kPointer = 10 };
  // The variants the system builds carry this flag as their type code.
  static constexpr uint32_t kSystemFlag = 0x2000;
  using Point = std::array<double, 3>;

  MvVariant() = default;
  explicit MvVariant(bool b, uint32_t typeCode = 0) : m_typeCode(typeCode), m_v(b) {}
  explicit MvVariant(int16_t s, uint32_t typeCode = 0) : m_typeCode(typeCode), m_v(s) {}
  explicit MvVariant(int32_t l, uint32_t typeCode = 0) : m_typeCode(typeCode), m_v(l) {}
  explicit MvVariant(double r, uint32_t typeCode = 0) : m_typeCode(typeCode), m_v(r) {}
  explicit MvVariant(const char* s, uint32_t typeCode = 0) : m_typeCode(typeCode), m_v(MvString(s)) {}
  explicit MvVariant(const MvString& s, uint32_t typeCode = 0) : m_typeCode(typeCode), m_v(s) {}
  explicit MvVariant(const Point& p, uint32_t typeCode = 0) : m_typeCode(typeCode), m_v(p) {}
  explicit MvVariant(const MvPoint& p, uint32_t typeCode = 0) : m_typeCode(typeCode), m_v(Point{p.x, p.y, p.z}) {}
  explicit MvVariant(const MvVector& v, uint32_t typeCode = 0) : m_typeCode(typeCode), m_v(Vec{v.x, v.y, v.z}) {}
  // An empty list (kList) or sequence (kSequence); any other type gives an empty value.
  MvVariant(Type type, uint32_t typeCode) : m_typeCode(typeCode), m_container(type == kList || type == kSequence ? type : kEmpty) {}

  // An address (type kPointer) the system hands around, a host object for instance; the variant
  // does not own it.
  static MvVariant pointer(void* p, uint32_t typeCode = 0) {
    MvVariant v;
    v.m_typeCode = typeCode;
    v.m_container = kPointer;
    v.m_ptr = p;
    return v;
  }
  // The address of a kPointer variant, null for any other.
  void* asPointer() const { return m_container == kPointer ? m_ptr : nullptr; }
  Type type() const { return m_container != kEmpty ? m_container : static_cast<Type>(m_v.index()); }
  uint32_t typeCode() const { return m_typeCode; }
  void setTypeCode(uint32_t typeCode) { m_typeCode = typeCode; }
  bool isList() const { return m_container == kList; }
  bool isSequence() const { return m_container == kSequence; }
  // An empty value (a list or sequence is never empty, even without entries).
  bool isEmpty() const { return type() == kEmpty; }

  // Values, converted where that makes sense (numbers from texts and back); 0, an empty text
  // or the origin where it does not.
  bool asBool() const { return type() == kBool ? std::get<bool>(m_v) : asLong() != 0; }
  int16_t asShort() const { return static_cast<int16_t>(asLong()); }
  int32_t asLong() const;
  double asReal() const;
  MvString asString() const;  // numbers formatted; empty for other types
  Point asPoint() const;      // a point's or a vector's coordinates
  MvPoint point() const { const Point p = asPoint(); return {p[0], p[1], p[2]}; }
  MvVector vector() const { const Point p = asPoint(); return {p[0], p[1], p[2]}; }
  // This variant (the value of an entry).
  const MvVariant& value() const { return *this; }

  // Lists and sequences: their entries in order (a list's with their names).
  int count() const { return static_cast<int>(m_entries.size()); }
  const MvVariant* elementAt(int i) const { return i >= 0 && i < count() ? &m_entries[i] : nullptr; }
  MvVariant* elementAt(int i) { return i >= 0 && i < count() ? &m_entries[i] : nullptr; }
  // The name of a list's entry; empty for a sequence's elements or outside the entries.
  const char* nameAt(int i) const { return i >= 0 && i < static_cast<int>(m_names.size()) ? m_names[i].c_str() : ""; }
  // Appends an element to a sequence; false for a value or a list.
  bool append(const MvVariant& element);
  bool append(MvVariant&& element);
  // Appends a named entry to a list without looking for the name (for readers that know their
  // names are new: replaceAt looks, which a long list pays for); false for a value or a
  // sequence, or a name that is empty or holds '@'.
  bool appendEntry(const char* name, MvVariant entry);
  // The same, taking the name over (a reader's name, read into a string of its own).
  bool appendEntry(std::string&& name, MvVariant&& entry);

  // Sets the entry at the path in a list (replaced when present, else added at the end; lists
  // missing on the way are made, with this list's type code). False for a value or a sequence,
  // a null or empty path or an empty name in it, or a path through an entry that is no list.
  bool replaceAt(const char* path, const MvVariant& entry);
  // The entry at the path, or null.
  const MvVariant* at(const char* path) const;
  MvVariant* at(const char* path);
  // Removes the entry at the path; false when there is none.
  bool removeAt(const char* path);
  // A new iterator over the entries of this list or sequence (path null or empty) or of the list
  // or sequence at the path; null when there is none. The caller owns it; the variant must
  // outlive it and stay unchanged meanwhile.
  std::unique_ptr<MvVarCIterator> newCIterator(const char* path = nullptr) const;

  friend bool operator==(const MvVariant& a, const MvVariant& b);

 private:
  struct Vec {
    double x, y, z;
    friend bool operator==(const Vec&, const Vec&) = default;
  };
  // The entry of that name in this list, or null.
  int indexOf(std::string_view name) const;

  uint32_t m_typeCode = 0;
  Type m_container = kEmpty;  // kList, kSequence, kPointer, or kEmpty for a value
  void* m_ptr = nullptr;
  std::variant<std::monostate, bool, int16_t, int32_t, double, MvString, Point, Vec> m_v;
  std::vector<std::string> m_names;  // a list's, one per entry
  std::vector<MvVariant> m_entries;
};

using MvVar = MvVariant;

// Walks the entries of a list or sequence: next() moves to the first entry, then on; false at
// the end.
class MvVarCIterator {
 public:
  explicit MvVarCIterator(const MvVariant& container) : m_container(container) {}
  bool next() { return ++m_index < m_container.count(); }
  const char* name() const { return m_container.nameAt(m_index); }
  const MvVariant* value() const { return m_container.elementAt(m_index); }

 private:
  const MvVariant& m_container;
  int m_index = -1;
};
