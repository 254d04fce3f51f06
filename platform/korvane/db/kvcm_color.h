// Colours of entities and layers: a method (by layer, by block, by an index of the host's
// palette, by a true colour, none) and its value. Index colours are the host's 1 to 255, with
// 0 meaning by block, 256 by layer and 257 none; true colours keep red, green and blue as the
// 420 group of a drawing does (0x00RRGGBB).
#pragma once

#include <cstdint>

class KvCmEntityColor {
 public:
  enum ColorMethod : uint8_t {
    kByLayer = 0xC0,
    kByBlock = 0xC1,
    kByColor = 0xC2,
    kByACI = 0xC3,
    kByPen = 0xC4,
    kForeground = 0xC5,
    kLayerOff = 0xC6,
    kLayerFrozen = 0xC7,
    kNone = 0xC8,
  };
  // Black as a true colour.
  KvCmEntityColor() = default;
  KvCmEntityColor(uint8_t red, uint8_t green, uint8_t blue) { setRGB(red, green, blue); }
  static KvCmEntityColor byIndex(int16_t index) {
    KvCmEntityColor c;
    c.setColorIndex(index);
    return c;
  }
  // From a 420 group's value.
  static KvCmEntityColor byTrueColor(int32_t rgb) {
    return KvCmEntityColor(static_cast<uint8_t>((rgb >> 16) & 0xFF), static_cast<uint8_t>((rgb >> 8) & 0xFF),
                           static_cast<uint8_t>(rgb & 0xFF));
  }

  ColorMethod colorMethod() const { return m_method; }
  void setColorMethod(ColorMethod m) { m_method = m; }
  // 0 by block, 256 by layer, 257 none, 1..255 an index colour (others are refused: false).
  bool setColorIndex(int16_t index);
  // The index of an index colour, 0 by block, 256 by layer, 257 none; 0 for a true colour.
  int16_t colorIndex() const;
  void setRGB(uint8_t red, uint8_t green, uint8_t blue) {
    m_method = kByColor;
    m_value = (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) | blue;
  }
  uint8_t red() const { return static_cast<uint8_t>((m_value >> 16) & 0xFF); }
  uint8_t green() const { return static_cast<uint8_t>((m_value >> 8) & 0xFF); }
  uint8_t blue() const { return static_cast<uint8_t>(m_value & 0xFF); }
  // The true colour as a 420 group keeps it (0x00RRGGBB); 0 for other methods.
  int32_t trueColor() const { return m_method == kByColor ? static_cast<int32_t>(m_value) : 0; }

  bool isByLayer() const { return m_method == kByLayer; }
  bool isByBlock() const { return m_method == kByBlock; }
  bool isByColor() const { return m_method == kByColor; }
  bool isByACI() const { return m_method == kByACI; }
  bool isNone() const { return m_method == kNone; }
  bool operator==(const KvCmEntityColor& o) const { return m_method == o.m_method && m_value == o.m_value; }
  bool operator!=(const KvCmEntityColor& o) const { return !(*this == o); }

 private:
  ColorMethod m_method = kByColor;
  uint32_t m_value = 0;
};

inline bool KvCmEntityColor::setColorIndex(int16_t index) {
  if (index < 0 || index > 257) return false;
  m_value = 0;
  if (index == 0) m_method = kByBlock;
  else if (index == 256) m_method = kByLayer;
  else if (index == 257) m_method = kNone;
  else {
    m_method = kByACI;
    m_value = static_cast<uint32_t>(index);
  }
  return true;
}

inline int16_t KvCmEntityColor::colorIndex() const {
  switch (m_method) {
    case kByBlock: return 0;
    case kByLayer: return 256;
    case kNone: return 257;
    case kByACI: return static_cast<int16_t>(m_value);
    default: return 0;
  }
}
