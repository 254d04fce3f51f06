/*
 * Gathers layer ids as purge candidates, lets the database cut a copy of the list down to the
 * unused ones, and erases those. Candidates are added first; a purge without a failed erase
 * empties the list, so the object can gather anew.
 */
#include "korvm/blocks/layer_purge.h"

#include <algorithm>

#include "korvane/db/kvdb_tables.h"

bool MvlLayerPurge::add(const char* layer) {
  KvDbLayerTable* table = nullptr;
  if (!layer || m_db.getSymbolTable(table, KvDb::kForRead) != Kv::eOk || !table) return false;
  KvDbObjectId id;
  const bool found = table->getAt(layer, id) == Kv::eOk;
  table->close();
  if (!found) return false;
  if (std::find(m_ids.begin(), m_ids.end(), id) == m_ids.end()) m_ids.push_back(id);
  return true;
}

bool MvlLayerPurge::makeZeroCurrent() { return m_db.setClayer(m_db.layerZero()) == Kv::eOk; }

bool MvlLayerPurge::purge(int& purged, int& kept) {
  std::vector<KvDbObjectId> unused = m_ids;
  m_db.purgeLayers(unused);
  purged = static_cast<int>(unused.size());
  kept = static_cast<int>(m_ids.size() - unused.size());
  for (KvDbObjectId id : unused) {
    // The pointer closes the record at the end of each round. A failed erase stops here and keeps
    // the candidate list.
    KvDbObjectPointer<KvDbLayerTableRecord> layer(id, KvDb::kForWrite);
    if (!layer || layer->erase() != Kv::eOk) return false;
  }
  m_ids.clear();
  return true;
}

bool MvlLayerPurge::purgeKeepingCurrent(int& purged, int& kept) {
  std::vector<KvDbObjectId> unused = m_ids;
  m_db.purgeLayers(unused);
  const KvDbObjectId current = m_db.clayer();
  if (!makeZeroCurrent()) return false;
  m_ids = unused;
  const bool erased = purge(purged, kept);
  kept = 0;
  // The former layer is restored even after a failed erase.
  return m_db.setClayer(current) == Kv::eOk && erased;
}
