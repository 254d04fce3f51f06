// KvMe's build monitor: the list of live stamps.
#include "kvme/kvme_build_monitor.h"

#include <algorithm>
#include <cstdio>

namespace {

std::vector<const BuildMonitor*>& live() {
  // Built on first use, so a stamp constructed during static initialisation finds a ready list;
  // completed before that stamp's constructor ends, the list is also destroyed after static
  // stamps.
  static std::vector<const BuildMonitor*> s;
  return s;
}

}  // namespace

GUID make_guid(uint32_t data1, uint16_t data2, uint16_t data3, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3,
               uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7) {
  return GUID{data1, data2, data3, {b0, b1, b2, b3, b4, b5, b6, b7}};
}

std::string kvmeGuidText(const GUID& g) {
  // Holds the 36 characters of the text (32 hex digits and 4 hyphens) and the terminator.
  char text[40];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

BuildMonitor::BuildMonitor(const char* revision, const GUID& guid, bool enabled)
    : m_revision(revision ? revision : ""), m_guid(guid), m_enabled(enabled) {
  live().push_back(this);
}

BuildMonitor::~BuildMonitor() {
  auto& v = live();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

// The caller gets a copy of the list, but its pointers hold only while their stamps live.
std::vector<const BuildMonitor*> BuildMonitor::stamps() { return live(); }
