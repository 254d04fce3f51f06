/*
 * Wraps the host's block, selection-set and undo operations in small helpers. DbUtil::erase drives
 * a KvMeSSEntIterator, which turns each entity name into an object id that is then opened for
 * write. KvMeIdSet pairs a vector, which keeps the order, with a map from id to index; the two
 * must change together.
 */
#include "kvme/kvme_db_util.h"

#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"

bool DbRef__KvDbBlockTableRecord::isValid() const {
  // Looked up once, on the first call; the result, null included, serves every later call.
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
  // A status other than eOk is non-zero and returns here, before the close, so a refused entity
  // stays open for its owner.
  if (Kv::ErrorStatus es = block->appendKvDbEntity(id, entity)) return es;
  if (close) entity->close();
  return Kv::eOk;
}

int KvMeIdSet::add(const KvDbObjectId& id) {
  if (id.isNull()) return -1;
  // An id already present keeps its index: adding A, B, A answers 0, 1, 0.
  auto [at, added] = m_index.try_emplace(id.asOldId(), static_cast<int>(m_ids.size()));
  if (added) m_ids.push_back(id);
  return at->second;
}

void KvMeIdSet::getAll(KvArray<KvDbObjectId>& ids) const { ids.assign(m_ids.begin(), m_ids.end()); }

void KvMeIdSet::clear() {
  m_ids.clear();
  m_index.clear();
}

KvMeSSEntIterator::KvMeSSEntIterator(const kds_name ss) {
  m_ss[0] = ss ? ss[0] : 0;
  m_ss[1] = ss ? ss[1] : 0;
  // A null set or an unreadable length makes the iteration empty, done from the start.
  if (!ss || kvedSSLength(m_ss, &m_length) != RTNORM) m_length = 0;
}

Kv::ErrorStatus KvMeSSEntIterator::objectId(KvDbObjectId& id) const {
  id = KvDbObjectId();
  kds_name name;
  if (done() || kvedSSName(m_ss, m_index, name) != RTNORM) return Kv::eInvalidInput;
  return kvdbGetObjectId(id, name);
}

Kv::ErrorStatus DbUtil::erase(KvMeSSEntIterator& entities) {
  Kv::ErrorStatus first = Kv::eOk;
  for (; !entities.done(); entities.step()) {
    KvDbObjectId id;
    Kv::ErrorStatus es = entities.objectId(id);
    // Entities erased earlier are skipped with es still eOk, so they don't count as failures.
    if (es == Kv::eOk && !id.isErased()) {
      KvDbObjectPointer<KvDbEntity> entity(id, KvDb::kForWrite);
      es = entity ? entity->erase() : entity.openStatus();
    }
    if (es != Kv::eOk && first == Kv::eOk) first = es;
  }
  return first;
}

Kv::ErrorStatus DbUtil::undoMark() {
  return kvedCommand(RTSTR, "_.UNDO", RTSTR, "_Mark", RTNONE) == RTNORM ? Kv::eOk : Kv::eNotApplicable;
}

Kv::ErrorStatus DbUtil::undoBack() {
  return kvedCommand(RTSTR, "_.UNDO", RTSTR, "_Back", RTNONE) == RTNORM ? Kv::eOk : Kv::eNotApplicable;
}
