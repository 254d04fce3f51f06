/*
 * Keeps texts in one sorted map that every lookup reads, so adding or removing a key shifts the
 * positions of the keys after it; table numbers other than 0 get false or zero.
 */
#include "korvm/pdm/pdm_key_map.h"

#include <iterator>

bool KvNvPDMKeyMapImpl::put(const MvString& value, const MvString& key, int32_t table) {
  if (table != 0) return false;
  // emplace does not overwrite: after A and then B are put under one key, A stays and the result
  // is still true.
  m_table.emplace(key, value);
  return true;
}

int32_t KvNvPDMKeyMapImpl::count(int32_t table) { return table == 0 ? static_cast<int32_t>(m_table.size()) : 0; }

bool KvNvPDMKeyMapImpl::getAt(int32_t position, int32_t table, MvString& value, MvString& key) {
  // Walked from the first entry, position steps: a negative place gives the first (an empty
  // table has none to give).
  if (table != 0 || m_table.empty() || position >= count(0)) return false;
  auto it = m_table.begin();
  if (position > 0) std::advance(it, position);
  key = it->first;
  value = it->second;
  return true;
}

bool KvNvPDMKeyMapImpl::keysOf(const MvString& value, int32_t table, std::vector<MvString>& keys) {
  if (table != 0) return false;
  // Matching keys are appended in key order; what the caller's vector already holds stays.
  for (const auto& [k, v] : m_table)
    if (v == value) keys.push_back(k);
  return true;
}

bool KvNvPDMKeyMapImpl::get(const MvString& key, int32_t table, MvString& value) {
  if (table != 0) return false;
  value.empty();
  auto it = m_table.find(key);
  if (it != m_table.end()) value = it->second;
  // True for an unknown key too: false tells only of a table number other than 0.
  return true;
}

int32_t KvNvPDMKeyMapImpl::remove(const MvString& key, int32_t table) {
  if (table != 0) return 0;
  return m_table.erase(key) ? 1 : 0;
}
