// Opening an entity as a text.
#include "korvm/texts/text_entities.h"

#include "korvane/db/kvdb_texts.h"

// Opens the entity for read and sorts it with casts into multi-line text or text, handing it on
// still open, with the given outputs nulled before any early return so that a failed call leaves
// no stale pointer behind.
int mvl_tra_open_text(KvDbObjectId id, KvDbEntity** object, KvDbMText** mtext, KvDbText** text,
                      KvDbAttributeDefinition** attdef) {
  if (mtext) *mtext = nullptr;
  if (text) *text = nullptr;
  if (attdef) *attdef = nullptr;
  if (!object) return 8;
  *object = nullptr;
  KvDbEntity* entity = nullptr;
  if (kvdbOpenObject(entity, id, KvDb::kForRead) != Kv::eOk || !entity) return 8;
  KvDbMText* m = KvDbMText::cast(entity);
  KvDbText* t = KvDbText::cast(entity);
  if (!m && !t) {
    entity->close();
    return 7;
  }
  *object = entity;
  if (mtext) *mtext = m;
  if (text) *text = t;
  if (attdef) *attdef = KvDbAttributeDefinition::cast(entity);
  return 11;
}
