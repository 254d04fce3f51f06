// Layers that block operations moved entities off: gathered as candidates, then the ones the
// database finds unused are erased.
#pragma once

#include <string>
#include <vector>

#include "korvane/db/kvdb_database.h"

class MvlLayerPurge {
 public:
  explicit MvlLayerPurge(KvDbDatabase& db) : m_db(db) {}
  // Adds the layer once; false when the drawing has no such layer.
  bool add(const char* layer);
  bool empty() const { return m_ids.empty(); }
  // Makes layer "0" current; false when it cannot.
  bool makeZeroCurrent();
  // Erases the candidates that are not in use; the counts of those erased and those kept.
  // false when one cannot be erased.
  bool purge(int& purged, int& kept);
  // The same with layer "0" current while the layers go and the current layer current again
  // afterwards.
  bool purgeKeepingCurrent(int& purged, int& kept);

 private:
  KvDbDatabase& m_db;
  std::vector<KvDbObjectId> m_ids;
};
