// The product-data-management application object: the one service object through which the
// client reaches the interface. Made by its accessor (at the latest when the module starts) and
// deleted when the module stops. For now it holds what the interface's ground rules keep in it:
// the report mode of the error records and the key map offered to the client.
#pragma once

#include <cstdint>

#include "korvm/pdm/pdm_key_map.h"

class KvNvPDMApplicationImpl {
 public:
  // The service; made first when create is true (false: null when it does not exist yet).
  static KvNvPDMApplicationImpl* instance(bool create);
  // Module start (kMvlModuleStart) makes the service, unload deletes it.
  static int32_t startStop(int32_t event);

  KvNvPDMApplicationImpl(const KvNvPDMApplicationImpl&) = delete;
  KvNvPDMApplicationImpl& operator=(const KvNvPDMApplicationImpl&) = delete;

  // Bit 1: print the last error when an operation's error record closes; bit 2: the last
  // warning. Other bits are not used.
  int32_t mode() const { return m_mode; }
  void setMode(int32_t mode) { m_mode = mode; }
  // The service's own key map (not counted).
  KvNvPDMKeyMap* keyMap() { return &m_keyMap; }

 private:
  KvNvPDMApplicationImpl() = default;
  ~KvNvPDMApplicationImpl();

  int32_t m_mode = 0;
  KvNvPDMKeyMapImpl m_keyMap;
};
