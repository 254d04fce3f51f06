/*
 * Checks and compares entity colours and turns handles into hexadecimal text and back.
 */
#include "mavren/mv_color.h"

#include <cctype>

int MvColor::setType(int type) {
  if (type < 0 || type > 255) return 3;
  m_type = type;
  return 0;
}

bool MvColor::getRgb(uint8_t& red, uint8_t& green, uint8_t& blue) const {
  const bool rgb = m_type == kTrueColor;
  red = rgb ? m_red : 0;
  green = rgb ? m_green : 0;
  blue = rgb ? m_blue : 0;
  return rgb;
}

bool MvColor::operator==(const MvColor& o) const {
  if (m_type != o.m_type) return false;
  // The bytes count only for true colours, because setType leaves old ones in place when the type
  // changes.
  return m_type != kTrueColor || (m_red == o.m_red && m_green == o.m_green && m_blue == o.m_blue);
}

MvHnd MvHnd::fromText(const char* text) {
  if (!text || !*text) return MvHnd();
  uint64_t v = 0;
  int digits = 0;
  for (const char* p = text; *p; ++p) {
    const int c = std::toupper(static_cast<unsigned char>(*p));
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return MvHnd();
    // Sixteen digits fill the 64 bits, so the shift below never drops one; leading zeros count
    // too. "1F" gives 1, then 16 + 15 = 31.
    if (++digits > 16) return MvHnd();
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  return MvHnd(v);
}

MvString MvHnd::text() const { return MvString(mvFormat("%llX", static_cast<unsigned long long>(m_value))); }
