// MvVariant: a typed value of the framework (nothing, boolean, short, long, real, text, point);
// MvVar: the variants of the framework's system calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "mavren/mv_string.h"

class MvVariant {
 public:
  enum Type { kEmpty = 0, kBool, kShort, kLong, kReal, kString, kPoint };
  using Point = std::array<double, 3>;

  MvVariant() = default;
  explicit MvVariant(bool b) : m_v(b) {}
  explicit MvVariant(int16_t s) : m_v(s) {}
  explicit MvVariant(int32_t l) : m_v(l) {}
  explicit MvVariant(double r) : m_v(r) {}
  explicit MvVariant(const char* s) : m_v(MvString(s)) {}
  explicit MvVariant(const MvString& s) : m_v(s) {}
  explicit MvVariant(const Point& p) : m_v(p) {}

  Type type() const { return static_cast<Type>(m_v.index()); }
  bool isEmpty() const { return type() == kEmpty; }
  bool asBool() const { return type() == kBool ? std::get<bool>(m_v) : asLong() != 0; }
  int16_t asShort() const { return static_cast<int16_t>(asLong()); }
  int32_t asLong() const;
  double asReal() const;
  MvString asString() const;  // numbers formatted; empty for other types
  Point asPoint() const { return type() == kPoint ? std::get<Point>(m_v) : Point{0, 0, 0}; }
  friend bool operator==(const MvVariant& a, const MvVariant& b) { return a.m_v == b.m_v; }

 private:
  std::variant<std::monostate, bool, int16_t, int32_t, double, MvString, Point> m_v;
};

// A variant as the framework's system calls pass it: a value, or a list (type 8) of named
// entries that are variants themselves. The type code is the caller's word of flags (0x2000 for
// the variants the system builds) and is kept as given.
class MvVar {
 public:
  enum Type { kValue = 0, kList = 8 };

  MvVar() = default;
  MvVar(Type type, uint32_t typeCode) : m_type(type), m_typeCode(typeCode) {}
  MvVar(const char* text, uint32_t typeCode) : m_typeCode(typeCode), m_value(text) {}

  Type type() const { return m_type; }
  uint32_t typeCode() const { return m_typeCode; }
  bool isEmpty() const { return m_type == kValue && m_value.isEmpty(); }
  const MvVariant& value() const { return m_value; }
  // Sets the entry of that name in a list (replaced when present, else added at the end);
  // false for a value, or a null or empty name.
  bool replaceAt(const char* name, const MvVar& entry);
  // The entry of that name in a list, or null.
  const MvVar* at(const char* name) const;

 private:
  Type m_type = kValue;
  uint32_t m_typeCode = 0;
  MvVariant m_value;
  std::vector<std::string> m_names;
  std::vector<MvVar> m_entries;
};
