// The key map the service offers to the client: one table (number 0) of texts by key, in key
// order (byte-wise, case-sensitive), made on first use.
#pragma once

#include <map>
#include <vector>

#include "korvm/pdm/kvnv_pdm.h"

class KvNvPDMKeyMapImpl final : public KvNvPDMKeyMap {
 public:
  KvNvPDMKeyMapImpl() = default;
  ~KvNvPDMKeyMapImpl() override = default;

  bool put(const MvString& value, const MvString& key, int32_t table) override;
  int32_t count(int32_t table) override;
  bool getAt(int32_t position, int32_t table, MvString& value, MvString& key) override;
  bool keysOf(const MvString& value, int32_t table, std::vector<MvString>& keys) override;
  bool get(const MvString& key, int32_t table, MvString& value) override;
  int32_t remove(const MvString& key, int32_t table) override;

  // Empties the table (the service does it when it goes).
  void clear() { m_table.clear(); }

 private:
  std::map<MvString, MvString> m_table;
};
