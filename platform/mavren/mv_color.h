// The framework's entity colour and entity handle.
#pragma once

#include <cstdint>

#include "mavren/mv_string.h"

// A colour as a type: 1 to 255 an index of the host's palette, 0 by block, 103 by layer, 102 a
// true colour whose red, green and blue getRgb reads. The default colour is index 7.
class MvColor {
 public:
  static constexpr int kByBlock = 0;
  static constexpr int kTrueColor = 102;
  static constexpr int kByLayer = 103;

  MvColor() = default;
  explicit MvColor(int type) { setType(type); }
  MvColor(uint8_t red, uint8_t green, uint8_t blue) { setRgb(red, green, blue); }

  int type() const { return m_type; }
  // 0, or 3 (unchanged) for a type outside 0 to 255; 102 keeps the red, green and blue held.
  int setType(int type);
  void setRgb(uint8_t red, uint8_t green, uint8_t blue) {
    m_type = kTrueColor;
    m_red = red;
    m_green = green;
    m_blue = blue;
  }
  // The red, green and blue of a true colour (0, 0, 0 for other types); false for other types.
  bool getRgb(uint8_t& red, uint8_t& green, uint8_t& blue) const;
  bool isByLayer() const { return m_type == kByLayer; }
  bool isByBlock() const { return m_type == kByBlock; }
  bool isTrueColor() const { return m_type == kTrueColor; }
  bool operator==(const MvColor& o) const;

 private:
  int m_type = 7;
  uint8_t m_red = 0, m_green = 0, m_blue = 0;
};

// An entity handle: the database's id value, with its text (upper-case hexadecimal, as
// drawings write handles). 0 is the null handle.
class MvHnd {
 public:
  MvHnd() = default;
  explicit MvHnd(uint64_t value) : m_value(value) {}
  // From a handle text; a text that is not a hexadecimal number of at most 16 digits gives the
  // null handle.
  static MvHnd fromText(const char* text);
  uint64_t value() const { return m_value; }
  bool isNull() const { return m_value == 0; }
  MvString text() const;
  bool operator==(const MvHnd& o) const { return m_value == o.m_value; }

 private:
  uint64_t m_value = 0;
};
