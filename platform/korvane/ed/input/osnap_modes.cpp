// Custom object-snap modes: the manager that switches them by global name, and glyphs.
#include <algorithm>

#include "korvane/ed/input/kved_osnap.h"
#include "korvane/rx/host_names.h"

// Custom snap modes are kept in one process-wide list that pairs each mode pointer with an active
// flag. A mode has to be added before it can be switched, starts inactive, and drops out of
// activeModes when it is removed. Every lookup walks the list and compares names through sameName.
// The list holds bare pointers and calls through them on later lookups, so a mode must stay alive
// until it is removed.
KVRX_DEFINE_MEMBERS(KvGiGlyph, KvRxObject)
KVRX_DEFINE_MEMBERS(KvDbCustomOsnapInfo, KvRxObject)

Kv::ErrorStatus KvGiGlyph::setLocation(const KvGePoint3d&) { return Kv::eOk; }
void KvGiGlyph::subViewportDraw(KvGiViewportDraw*) {}

namespace {

// Modules look these classes up by name (their information classes derive from them): they
// are there from the start.
[[maybe_unused]] const bool kRegistered = (KvGiGlyph::desc(), KvDbCustomOsnapInfo::desc(), true);

// A null name matches nothing, not even another null, so lookups with a null name end as not
// found.
bool sameName(const char* a, const char* b) { return a && b && kvhostNameEq(a, b); }

}  // namespace

int KvDbCustomOsnapManager::addCustomOsnapMode(KvDbCustomOsnapMode* mode) {
  // A mode without a global name is refused because no switch by name could ever reach it.
  if (!mode || !mode->globalModeString()) return Kv::eNullObjectPointer;
  for (const Entry& e : m_modes)
    if (e.mode == mode || sameName(e.mode->globalModeString(), mode->globalModeString())) return Kv::eDuplicateKey;
  m_modes.push_back({mode, false});
  return Kv::eOk;
}

int KvDbCustomOsnapManager::removeCustomOsnapMode(KvDbCustomOsnapMode* mode) {
  auto it = std::find_if(m_modes.begin(), m_modes.end(), [&](const Entry& e) { return e.mode == mode; });
  if (it == m_modes.end()) return Kv::eKeyNotFound;
  m_modes.erase(it);
  return Kv::eOk;
}

int KvDbCustomOsnapManager::activateOsnapMode(const char* name) {
  for (Entry& e : m_modes)
    if (sameName(e.mode->globalModeString(), name)) {
      if (e.active) return kKvOsnapAlreadyActive;
      e.active = true;
      return Kv::eOk;
    }
  return Kv::eInvalidKey;
}

// Switching off a mode that is already off gives its own code, distinct from eInvalidKey for an
// unknown name.
int KvDbCustomOsnapManager::deactivateOsnapMode(const char* name) {
  for (Entry& e : m_modes)
    if (sameName(e.mode->globalModeString(), name)) {
      if (!e.active) return kKvOsnapAlreadyInactive;
      e.active = false;
      return Kv::eOk;
    }
  return Kv::eInvalidKey;
}

// Gives 1 for active, 0 for inactive and -1 for an unknown name, so the result must not be used as
// a plain truth value.
int KvDbCustomOsnapManager::modeIsActive(const char* name) const {
  for (const Entry& e : m_modes)
    if (sameName(e.mode->globalModeString(), name)) return e.active ? 1 : 0;
  return -1;
}

void KvDbCustomOsnapManager::setOsnapGlyphSize(int pixels) { m_glyphSize = std::clamp(pixels, 1, 20); }

// Global names are tried over the whole list before local ones, so a mode's global name wins over
// an equal local name of a mode added earlier.
KvDbCustomOsnapMode* KvDbCustomOsnapManager::modeNamed(const char* name) const {
  for (const Entry& e : m_modes)
    if (sameName(e.mode->globalModeString(), name)) return e.mode;
  for (const Entry& e : m_modes)
    if (sameName(e.mode->localModeString(), name)) return e.mode;
  return nullptr;
}

std::vector<KvDbCustomOsnapMode*> KvDbCustomOsnapManager::activeModes() const {
  std::vector<KvDbCustomOsnapMode*> out;
  for (const Entry& e : m_modes)
    if (e.active) out.push_back(e.mode);
  return out;
}

KvDbCustomOsnapManager* kvdbCustomOsnapManager() {
  static KvDbCustomOsnapManager manager;
  return &manager;
}
