#include "kvme/kvme_db_util.h"

#include "korvane/db/kvdb_tables.h"

bool DbRef__KvDbBlockTableRecord::isValid() const {
  static const KvRxClass* const kRecord = kvrxClassByName("KvDbBlockTableRecord");
  if (!kRecord || !m_id.isResident() || m_id.isErased()) return false;
  const KvDbObject* obj = m_id.stub()->obj;
  return obj && obj->isKindOf(kRecord);
}

KvDbObjectId DbUtil::getMSpace(KvDbDatabase* db) { return db ? db->modelSpaceId() : KvDbObjectId(); }

Kv::ErrorStatus DbUtil::appendEntity(KvDbObjectId& id, KvDbEntity* entity, const DbRef__KvDbBlockTableRecord& owner,
                                     int close) {
  id = KvDbObjectId();
  if (!entity || !owner.isValid()) return Kv::eInvalidInput;
  KvDbObjectPointer<KvDbBlockTableRecord> block(owner.id(), KvDb::kForWrite);
  if (!block) return block.openStatus();
  if (Kv::ErrorStatus es = block->appendKvDbEntity(id, entity)) return es;
  if (close) entity->close();
  return Kv::eOk;
}

int KvMeIdSet::add(const KvDbObjectId& id) {
  if (id.isNull()) return -1;
  auto [at, added] = m_index.try_emplace(id.asOldId(), static_cast<int>(m_ids.size()));
  if (added) m_ids.push_back(id);
  return at->second;
}

void KvMeIdSet::getAll(KvArray<KvDbObjectId>& ids) const { ids.assign(m_ids.begin(), m_ids.end()); }

void KvMeIdSet::clear() {
  m_ids.clear();
  m_index.clear();
}
