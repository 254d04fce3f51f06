// MvVariant: a typed value of the framework (nothing, boolean, short, long, real, text, point).
#pragma once

#include <array>
#include <cstdint>
#include <variant>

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
