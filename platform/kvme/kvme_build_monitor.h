// KvMe's build monitor: the units of the add-on's modules stamp the source revision they were
// built from, each with the GUID of the source it stands for. KvMe keeps every live stamp; a
// stamp registers when it is constructed (the module's static initialisation) and goes with it.
//
//   static const BuildMonitor s_stamp("$Revision: 2 $",
//       make_guid(0x092baeca, 0xcde6, 0x11d3, 0xa6, 0x5d, 0x00, 0x60, 0xb0, 0xc3, 0x35, 0xbe), true);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/kvwin_guid.h"

GUID make_guid(uint32_t data1, uint16_t data2, uint16_t data3, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3,
               uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7);
// The GUID's usual text, "092baeca-cde6-11d3-a65d-0060b0c335be".
std::string kvmeGuidText(const GUID& guid);

class BuildMonitor {
 public:
  BuildMonitor(const char* revision, const GUID& guid, bool enabled);
  ~BuildMonitor();
  BuildMonitor(const BuildMonitor&) = delete;
  BuildMonitor& operator=(const BuildMonitor&) = delete;

  const std::string& revision() const { return m_revision; }
  const GUID& guid() const { return m_guid; }
  bool enabled() const { return m_enabled; }

  // The stamps alive now, in the order they were made.
  static std::vector<const BuildMonitor*> stamps();

 private:
  std::string m_revision;
  GUID m_guid;
  bool m_enabled;
};
