/*
 * Answers questions about a drawing's blocks through objects that hold object ids and open the
 * table or block for reading when asked. The collection keeps the block table's id and turns an
 * index or a name into a definition object, which keeps one block's id. Counting and lookup by
 * index share one walk, so they agree on which blocks count and in what order. A definition builds
 * its descriptor and its drawing at the first request and keeps them, while isEmbedded and isInUse
 * read the block at each call.
 */
#include "korvm/pdm/pdm_comp_def.h"

#include <functional>
#include <memory>
#include <new>

#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvm/pdm/pdm_drawing.h"
#include "korvm/pdm/pdm_error.h"

namespace {

// kDone also covers a walk that visit cut short and one that met no definition. The other two
// values let the callers report which step failed.
enum class Walk { kDone, kNoTable, kNoIterator };

// Hands visit the id of every block record of the table that opens and is not a layout's, in
// table order, until visit answers false. Each record is open only while it is tested.
Walk walkDefinitions(const KvDbObjectId& tableId, const std::function<bool(const KvDbObjectId&)>& visit) {
  KvDbObjectPointer<KvDbBlockTable> table(tableId, KvDb::kForRead);
  if (!table) return Walk::kNoTable;
  KvDbSymbolTableIterator* raw = nullptr;
  if (table->newIterator(raw, true, true) != Kv::eOk || !raw) return Walk::kNoIterator;
  std::unique_ptr<KvDbSymbolTableIterator> it(raw);
  for (; !it->done(); it->step()) {
    KvDbObjectId id;
    if (it->getRecordId(id) != Kv::eOk) continue;
    bool definition = false;
    {
      KvDbObjectPointer<KvDbBlockTableRecord> record(id, KvDb::kForRead);
      definition = record && !record->isLayout();
    }
    if (definition && !visit(id)) break;
  }
  return Walk::kDone;
}

}  // namespace

// ---- one definition ----

int32_t KvNvPDMCompDefImpl::release() {
  // The object frees itself with its last reference, so nothing may touch a member after the
  // delete; hence the literal 0.
  if (--m_count > 0) return m_count;
  delete this;
  return 0;
}

// The block is read only until a descriptor has been built; later calls hand out the same one, so
// a block renamed in between still shows its earlier name. A failed attempt keeps nothing, and the
// next call tries again.
KvNvPDMCompDefDescriptor* KvNvPDMCompDefImpl::getDescriptor() {
  KvNvPDMError record("KvNvPDMCompDefImpl::getDescriptor");
  if (!m_descriptor) {
    KvDbObjectPointer<KvDbBlockTableRecord> block(m_blockId, KvDb::kForRead);
    const char* name = block ? block->getName() : nullptr;
    if (!name) {
      record.error(kKvNvPDMInternalError, 10);
      return nullptr;
    }
    MvString fileName;
    const bool external = block->isFromExternalReference();
    if (external) {
      KvDbDatabase* drawing = block->xrefDatabase();
      if (!drawing) {
        record.error(kKvNvPDMInternalError, 20);
        return nullptr;
      }
      fileName = kvdbOriginalXrefFullPathFor(drawing);
    }
    // The file name stays empty for a block defined in the drawing itself: a block "Door" gives
    // "", "Door" and 1, while an external reference gives its file's path, its block name and 0.
    m_descriptor.assign(new (std::nothrow) KvNvPDMCompDefDescriptor(fileName, name, external ? 0 : 1));
    if (!m_descriptor) return nullptr;
  }
  // This reference is the caller's to release; the holder keeps its own for later calls.
  m_descriptor->addRef();
  return m_descriptor.get();
}

// For an external reference this is the referenced drawing. If that has no database, the drawing
// that contains the block is taken instead, whereas getDescriptor fails in the same case.
KvNvPDMDrawing* KvNvPDMCompDefImpl::getDrawing() {
  KvNvPDMError record("KvNvPDMCompDefImpl::getDrawing");
  if (!m_drawing) {
    KvDbObjectPointer<KvDbBlockTableRecord> block(m_blockId, KvDb::kForRead);
    if (!block) {
      record.error(kKvNvPDMInternalError, 10);
      return nullptr;
    }
    KvDbDatabase* db = block->isFromExternalReference() ? block->xrefDatabase() : nullptr;
    if (!db) db = block->database();
    if (!db) {
      record.error(kKvNvPDMInternalError, 20);
      return nullptr;
    }
    m_drawing.assign(new (std::nothrow) KvNvPDMDrawingImpl(db));
    if (!m_drawing) return nullptr;
  }
  m_drawing->addRef();
  return m_drawing.get();
}

bool KvNvPDMCompDefImpl::isEmbedded() {
  KvNvPDMError record("KvNvPDMCompDefImpl::isEmbedded");
  KvDbObjectPointer<KvDbBlockTableRecord> block(m_blockId, KvDb::kForRead);
  if (!block) {
    record.error(kKvNvPDMInternalError, 10);
    return false;
  }
  return !block->isFromExternalReference();
}

// A block defined in the drawing counts as in use even when nothing refers to it. An external
// reference needs at least one block reference in the working database, so without a working
// database it is not in use. A block that cannot be opened gives false with no error recorded.
bool KvNvPDMCompDefImpl::isInUse() {
  KvDbObjectPointer<KvDbBlockTableRecord> block(m_blockId, KvDb::kForRead);
  if (!block) return false;
  if (!block->isFromExternalReference()) return true;
  const KvDbDatabase* working = kvdbWorkingDatabase();
  for (const KvDbObjectId& reference : block->blockReferenceIds())
    if (working && reference.database() == working) return true;
  return false;
}

// ---- the collection ----

int32_t KvNvPDMCompDefsImpl::release() {
  if (--m_count > 0) return m_count;
  delete this;
  return 0;
}

int32_t KvNvPDMCompDefsImpl::count() {
  KvNvPDMError record("KvNvPDMCompDefsImpl::count");
  int32_t n = 0;
  switch (walkDefinitions(m_tableId, [&](const KvDbObjectId&) {
    ++n;
    return true;
  })) {
    case Walk::kNoTable: record.error(kKvNvPDMInternalError, 10); return 0;
    case Walk::kNoIterator: record.error(kKvNvPDMOutOfMemory, 20); return 0;
    case Walk::kDone: break;
  }
  return n;
}

// The index starts at 0 and follows table order. Each call walks from the start, so a loop over
// all indexes repeats the walk every time.
KvNvPDMCompDef* KvNvPDMCompDefsImpl::item(int32_t index) {
  KvNvPDMError record("KvNvPDMCompDefsImpl::item");
  KvDbObjectId found;
  int32_t at = 0;
  const Walk walk = walkDefinitions(m_tableId, [&](const KvDbObjectId& id) {
    // With index 2, at is 0, 1 and 2 for the first three definitions; the third is stored and
    // false ends the walk. A negative index or one past the end matches nothing, found stays null,
    // and the caller gets null without an error.
    if (at++ != index) return true;
    found = id;
    return false;
  });
  if (walk != Walk::kDone) {
    record.error(kKvNvPDMInternalError, walk == Walk::kNoTable ? 10 : 20);
    return nullptr;
  }
  return found.isNull() ? nullptr : new (std::nothrow) KvNvPDMCompDefImpl(found);
}

// The table itself looks the name up, with no walk. An unknown name is recorded as an error,
// unlike an index out of range.
KvNvPDMCompDef* KvNvPDMCompDefsImpl::item(const MvString& blockName) {
  KvNvPDMError record("KvNvPDMCompDefsImpl::item(2)");
  KvDbObjectPointer<KvDbBlockTable> table(m_tableId, KvDb::kForRead);
  if (!table) {
    record.error(kKvNvPDMInternalError, 10);
    return nullptr;
  }
  KvDbObjectId id;
  if (table->getAt(blockName.c_str(), id) != Kv::eOk || id.isNull()) {
    record.error(kKvNvPDMInternalError, 20);
    return nullptr;
  }
  return new (std::nothrow) KvNvPDMCompDefImpl(id);
}
