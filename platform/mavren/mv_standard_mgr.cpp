// The framework's drafting standards (see mv_standard_mgr.h).
#include "mavren/mv_standard_mgr.h"

#include "korvane/db/kvdb_host_services.h"
#include "mavren/mv_system.h"

int MvStandardMgr::currentSetting() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_current;
}

void MvStandardMgr::setCurrentSetting(int setting) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_current = setting;
}

MvStandardMgr::ThreadType MvStandardMgr::threadType(int outer, int setting) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The lookup uses find, so asking about an unknown setting answers the default without adding an
  // entry.
  const auto it = m_threads.find(setting);
  if (it == m_threads.end()) return kDefaultThreadType;
  return outer ? it->second.first : it->second.second;
}

int MvStandardMgr::setThreadType(int outer, int setting, int type) {
  // The range check comes before the cast, so only values of the enumeration reach the map.
  if (type < kThreadNone || type > kThreadDetailedFull) return 3;
  std::lock_guard<std::mutex> lock(m_mutex);
  // An existing pair is kept, and a new one starts with the default on both sides, so the side not
  // being set keeps a defined value: setThreadType(1, 5, 0) on a fresh manager stores (none,
  // detailed).
  auto& pair = m_threads.try_emplace(setting, kDefaultThreadType, kDefaultThreadType).first->second;
  (outer ? pair.first : pair.second) = static_cast<ThreadType>(type);
  return 0;
}

void MvStandardMgr::reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_current = 0;
  m_threads.clear();
}

MvStandardMgr& MvSystem::standardMgr() {
  static MvStandardMgr shared;
  return shared;
}

namespace {

// The host's test face sets the pair of the setting in force, both or neither.
bool setCurrentThreadTypes(int outer, int inner, int previous[2]) {
  // Both types are checked before anything is read or written, so a refused pair leaves previous
  // and the setting untouched.
  if (outer < MvStandardMgr::kThreadNone || outer > MvStandardMgr::kThreadDetailedFull ||
      inner < MvStandardMgr::kThreadNone || inner > MvStandardMgr::kThreadDetailedFull)
    return false;
  MvStandardMgr& mgr = MvSystem::standardMgr();
  const int setting = mgr.currentSetting();
  previous[0] = mgr.threadType(1, setting);
  previous[1] = mgr.threadType(0, setting);
  mgr.setThreadType(1, setting, outer);
  mgr.setThreadType(0, setting, inner);
  return true;
}

// Installed as the framework's library loads.
const bool g_hookInstalled = (kvdbSetThreadTypesHook(&setCurrentThreadTypes), true);

}  // namespace
