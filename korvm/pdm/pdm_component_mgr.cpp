/*
 * Places components in a drawing: a block is loaded from a drawing file or attached as an external
 * reference, one reference of it is added, and the user may drag that reference into place.
 * createComponent reads the descriptor and hands file, name and placement to insertComponent,
 * together with one of two insertion functions of the same signature. insertComponent calls that
 * function once, or twice with dragReference in between, and then gives the reference its
 * attributes. Positions passed to an insertion function are in the user coordinate system, while
 * the jig works with world points. The outcome goes to the application's notifier before the
 * earlier space is made current again.
 */
#include "korvm/pdm/pdm_component_mgr.h"

#include <new>
#include <string>
#include <vector>

#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/db/kvdb_read_drawing.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/db/kvdb_texts.h"
#include "korvane/ed/drawing_files.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ed/kved_transactions.h"
#include "korvane/ed/kved_xref.h"
#include "korvm/base/late_bound.h"
#include "korvm/pdm/pdm_application.h"
#include "korvm/pdm/pdm_comp_def.h"
#include "korvm/pdm/pdm_component.h"
#include "korvm/pdm/pdm_error.h"
#include "korvm/pdm/pdm_interception.h"
#include "korvm/pdm/pdm_locator.h"
#include "mavren/mv_file_system.h"

namespace {

// The sampler's user input controls (138): a zero answer refused, typed text taken, flat points.
constexpr int kInserterInputControls = KvEdJig::kInputNoZero | KvEdJig::kInputTextTaken | KvEdJig::kInputFlat;

// Adapts the host's coordinate functions, which work on plain double[3] arrays, to points;
// kvdbWcs2Ucs and kvdbUcs2Wcs are passed in as the direction.
KvGePoint3d convert(const KvGePoint3d& p, int (*to)(const double*, double*, int)) {
  double in[3], out[3];
  p.get(in);
  to(in, out, 0);
  return KvGePoint3d(out[0], out[1], out[2]);
}

// The id starts out null and stays null when the table cannot be opened, as with a null database;
// loadBlock tests for that.
KvDbObjectId blockNamed(KvDbDatabase* db, const char* name) {
  KvDbObjectId id;
  KvDbObjectPointer<KvDbBlockTable> table(db ? db->blockTableId() : KvDbObjectId(), KvDb::kForRead);
  if (table) table->getAt(name, id);
  return id;
}

}  // namespace

// ---- the manager ----

int32_t KvNvPDMComponentMgrImpl::release() {
  if (--m_count > 0) return m_count;
  delete this;
  return 0;
}

// Makes a new collection over the block table at each request. A null result has step 20 recorded
// for a missing database and 30 for a null table id, but nothing when the allocation fails.
KvNvPDMCompDefs* KvNvPDMComponentMgrImpl::getCompDefs() {
  KvNvPDMError record("KvNvPDMComponentMgrImpl::getCompDefs");
  if (!m_database) {
    record.error(kKvNvPDMInternalError, 20);
    return nullptr;
  }
  const KvDbObjectId table = m_database->blockTableId();
  if (table.isNull()) {
    record.error(kKvNvPDMInternalError, 30);
    return nullptr;
  }
  return new (std::nothrow) KvNvPDMCompDefsImpl(table);
}

KvNvPDMComponentContext* KvNvPDMComponentMgrImpl::newContext() { return new (std::nothrow) KvNvPDMComponentContext; }

KvNvPDMComponentDescriptor* KvNvPDMComponentMgrImpl::newDescriptor() {
  return new (std::nothrow) KvNvPDMComponentDescriptorImpl(KvDbObjectId());
}

bool KvNvPDMComponentMgrImpl::modifyPartStates(void** parts, int32_t state) {
  if (!parts) return false;
  // Only the pointer that parts points at is passed on, with the address of the local copy of
  // state, so a change made through it does not reach the caller. Just the answer 1 counts as
  // success.
  return m3vStdpModifyPartStatesMvxIF(*parts, &state) == 1;
}

// Null comes back for a missing descriptor, for a descriptor without a definition, and for an
// insertion that fails or is cancelled. The first two return before the notifier is used, so they
// are recorded as errors without an insertCancelled.
KvNvPDMComponent* KvNvPDMComponentMgrImpl::createComponent(KvNvPDMComponentDescriptor* descriptor,
                                                           KvNvPDMComponentContext* context) {
  KvNvPDMError record("KvNvPDMComponentMgrImpl::createComponent");
  if (!descriptor) {
    record.error(kKvNvPDMNotSupported, 10);
    return nullptr;
  }
  // The client is not asked before the insertions made here.
  KvNvPDMSuppressGuard mark(context != nullptr);
  const bool drag = context && context->drag;
  // Without a context nothing is dragged and the descriptor's attribute values are not written; a
  // context must be passed with skipAttributes off to get them.
  const bool skipAttributes = !context || context->skipAttributes;
  KvGePoint3d position(0, 0, 0);
  KvGeVector3d scale(1, 1, 1);
  KvGeMatrix3d orientation;

  KvNvCOMPtr<KvNvPDMCompDefDescriptor> definition;
  definition.assign(descriptor->compDefDescriptor());
  if (!definition) {
    record.error(kKvNvPDMInternalError, 20);
    return nullptr;
  }
  const bool external = definition->embedded == 0;
  const MvString file = definition->fileName;
  MvString blockName = definition->blockName;

  KvNvCOMPtr<KvNvPDMLocator> locator;
  locator.assign(descriptor->locator());
  if (locator) {
    locator->getMatrix(orientation.entry);
    const KvNvPDMVector t = locator->translation();
    // The locator's translation is in world coordinates, but the insertion functions take a
    // user-system position. With the user origin at world (100,0,0) and parallel axes, a
    // translation of (105,0,0) becomes (5,0,0).
    position = convert(KvGePoint3d(t.x, t.y, t.z), kvdbWcs2Ucs);
    const double factor = locator->scale();
    scale = KvGeVector3d(factor, factor, factor);
  } else {
    // Without a locator the component goes to the origin of the user system, at scale 1 and with
    // that system's axes.
    kvdbUcsMatrix(orientation);
  }

  // The descriptor's space is made current for the insertion, and the current one again after.
  KvNvPDMApplicationImpl* app = KvNvPDMApplicationImpl::instance(true);
  // From here on a non-null previous means that the space was really switched, and drawing is then
  // set as well. The switch back at the end relies on this pair.
  KvNvCOMPtr<KvNvPDMDrawing> drawing;
  KvNvCOMPtr<KvNvPDMSpace> previous;
  KvNvCOMPtr<KvNvPDMSpace> space;
  space.assign(descriptor->space());
  if (space && app) {
    drawing.assign(app->currentDrawing());
    if (drawing) previous.assign(drawing->currentSpace());
    if (drawing && previous && space->name() != previous->name()) {
      drawing->activateSpace(space.get());
    } else {
      // The same space, or no current one, needs no switch; both are cleared so that nothing is
      // switched back later.
      drawing.assign(nullptr);
      previous.assign(nullptr);
    }
  }

  KvDbObjectId reference;
  bool inserted = false;
  if (external) {
    // An external definition without a block name uses its file string as the name. In the
    // embedded case an empty name is passed on, and insertBlockFromFile makes the same
    // substitution.
    if (blockName.isEmpty()) blockName = file;
    inserted = insertComponent(file, blockName, drag, 0, &kvedXrefAttach, orientation, scale, position, reference);
  } else {
    inserted = insertComponent(file, blockName, drag, 0, &insertBlockFromFile, orientation, scale, position, reference);
    // Values can only be written now, since insertComponent has just created the attributes that
    // setAttributes looks up by tag.
    if (inserted && !skipAttributes) {
      KvNvCOMPtr<KvNvPDMDataSet> values;
      values.assign(descriptor->getAttributes());
      if (values && !values->isEmpty()) setAttributes(values.get(), reference);
    }
  }

  KvNvCOMPtr<KvNvPDMComponent> component;
  if (inserted && !reference.isNull()) component.assign(new (std::nothrow) KvNvPDMComponentImpl(reference));
  // Once the insertion has been tried, the notifier hears exactly one of endInsert and
  // insertCancelled. It is called while the descriptor's space is still current.
  if (app) {
    if (component) {
      app->notifier().endInsert(component.get());
    } else {
      KvNvCOMPtr<KvNvPDMDrawing> cancelled;
      if (drawing) cancelled.set(drawing.get());
      else cancelled.assign(app->currentDrawing());
      app->notifier().insertCancelled(cancelled.get());
    }
  }
  if (previous) drawing->activateSpace(previous.get());
  // The caller receives the reference the component was made with, its count starting at 1, and
  // has to release it.
  return component.detach();
}

// Without drag, one call of insert does the placing. With drag, the first call mainly serves to
// obtain the block id the jig needs, and a second call makes the final reference at the chosen
// point.
bool KvNvPDMComponentMgrImpl::insertComponent(const MvString& file, const MvString& blockName, bool drag,
                                              double rotation, KvNvPDMInsertFn insert, const KvGeMatrix3d& orientation,
                                              const KvGeVector3d& scale, const KvGePoint3d& position,
                                              KvDbObjectId& referenceId) {
  KvDbObjectId blockId, id;
  // A return of 0 is not enough: the reference id must be set too, because everything below opens
  // the reference by it.
  if (insert(file.c_str(), blockName.c_str(), &blockId, &id, &position, &scale, &rotation, 1, nullptr, nullptr) != 0 ||
      id.isNull())
    return false;
  if (drag) {
    // The first reference gives way to the one made where the user puts it.
    {
      KvDbObjectPointer<KvDbBlockReference> first(id, KvDb::kForWrite);
      if (!first) return false;
      first->erase();
    }
    // The jig moves its reference in world coordinates, so the position is converted for the drag
    // and the result converted back for the second insertion.
    KvGePoint3d at = convert(position, kvdbUcs2Wcs);
    KvNvPDMInserter jig(blockId);
    // A cancelled drag leaves here before referenceId is set, so the caller still sees a null id.
    // The first reference is already erased by then.
    if (!dragReference(jig, at, scale, rotation, orientation)) return false;
    const KvGePoint3d dragged = convert(at, kvdbWcs2Ucs);
    if (insert(file.c_str(), blockName.c_str(), &blockId, &id, &dragged, &scale, &rotation, 1, nullptr, nullptr) != 0 ||
        id.isNull())
      return false;
    KvDbObjectPointer<KvDbBlockReference> placed(id, KvDb::kForWrite);
    if (!placed) return false;
    // The transform holds position, scales and rotation together, so it has to be set first; set
    // last, it would overwrite the other three. The rotation is added to the one the orientation
    // brought: a turn of 0.5 with a rotation of 0 stays 0.5.
    placed->setBlockTransform(orientation);
    placed->setScaleFactors(scale);
    placed->setRotation(placed->rotation() + rotation);
    placed->setPosition(at);
  }
  referenceId = id;
  // The attributes of the block's definitions.
  KvDbObjectPointer<KvDbBlockTableRecord> block(blockId, KvDb::kForRead);
  if (!block) return false;
  if (!block->hasAttributeDefinitions()) return true;
  KvDbObjectPointer<KvDbBlockReference> ref(id, KvDb::kForWrite);
  if (!ref) return false;
  // The definitions lie in block coordinates; this transform takes each attribute to where the
  // reference shows the block.
  const KvGeMatrix3d xf = ref->blockTransform();
  KvDbBlockTableRecordIterator* raw = nullptr;
  if (block->newIterator(raw) != Kv::eOk || !raw) return false;
  std::unique_ptr<KvDbBlockTableRecordIterator> it(raw);
  bool ok = true;
  int appended = 0;
  for (; !it->done(); it->step()) {
    KvDbObjectId entityId;
    it->getEntityId(entityId);
    KvDbObjectPointer<KvDbEntity> entity(entityId, KvDb::kForRead);
    if (!entity) {
      // A failure ends the loop but does not return, so the attributes appended so far still get
      // their sequence end set up below.
      ok = false;
      break;
    }
    const KvDbAttributeDefinition* def = KvDbAttributeDefinition::cast(entity.get());
    if (!def || def->isConstant()) continue;
    auto* attribute = new (std::nothrow) KvDbAttribute;
    if (!attribute) {
      ok = false;
      break;
    }
    attribute->setAttributeFromBlock(def, xf);
    if (ref->appendAttribute(attribute) != Kv::eOk) {
      // Until appendAttribute succeeds the attribute belongs to this code and must be deleted;
      // afterwards the database owns it and it is only closed.
      delete attribute;
      ok = false;
      break;
    }
    attribute->close();
    ++appended;
  }
  if (appended > 0) {
    KvDbSequenceEnd* end = nullptr;
    if (ref->openSequenceEnd(end, KvDb::kForWrite) == Kv::eOk && end) {
      end->setPropertiesFrom(ref.get());
      end->close();
    }
  }
  return ok;
}

// Builds a reference that is never added to a database, lends it to the jig for the drag, and
// reports the chosen point through position.
bool KvNvPDMComponentMgrImpl::dragReference(KvNvPDMInserter& jig, KvGePoint3d& position, const KvGeVector3d& scale,
                                            double rotation, const KvGeMatrix3d& orientation) {
  auto reference = std::make_unique<KvDbBlockReference>();
  if (reference->setBlockTableRecord(jig.blockId()) != Kv::eOk) return false;
  reference->setDatabaseDefaults();
  reference->setBlockTransform(orientation);
  reference->setScaleFactors(scale);
  reference->setRotation(reference->rotation() + rotation);
  reference->setPosition(position);
  jig.setReference(std::move(reference));
  // The definitions would be drawn as tags while dragging: out of the way meanwhile.
  std::vector<KvDbObjectId> hidden;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> block(jig.blockId(), KvDb::kForWrite);
    KvDbBlockTableRecordIterator* raw = nullptr;
    if (block && block->newIterator(raw) == Kv::eOk && raw) {
      std::unique_ptr<KvDbBlockTableRecordIterator> it(raw);
      for (; !it->done(); it->step()) {
        KvDbObjectId entityId;
        it->getEntityId(entityId);
        KvDbObjectPointer<KvDbEntity> entity(entityId, KvDb::kForWrite);
        // Only definitions erased here are listed, so the loop after the drag does not bring back
        // ones that were erased before.
        if (entity && KvDbAttributeDefinition::cast(entity.get()) && entity->erase() == Kv::eOk)
          hidden.push_back(entityId);
      }
    }
  }
  const KvEdJig::DragStatus status = jig.drag();
  // This runs before the status is looked at, so a cancelled drag restores the definitions as
  // well. The third argument opens erased objects, without which none of them could be reached.
  for (const KvDbObjectId& id : hidden) {
    KvDbObjectPointer<KvDbEntity> def(id, KvDb::kForWrite, true);
    if (def) def->erase(false);
  }
  // Enter leaves position at the starting point, even if the reference has already followed the
  // cursor. Starting at (0,0,0), a pick at (10,5,0) gives (10,5,0), while Enter gives (0,0,0).
  if (status == KvEdJig::kAccepted) position = jig.reference()->position();
  return status == KvEdJig::kAccepted || status == KvEdJig::kNoInput;
}

// ---- inserting a block defined in the drawing ----

int KvNvPDMComponentMgrImpl::insertBlockFromFile(const char* file, const char* blockName, KvDbObjectId* blockId,
                                                 KvDbObjectId* referenceId, const KvGePoint3d* position,
                                                 const KvGeVector3d* scale, const double* rotation, int, void*, void*) {
  if (!blockId || !referenceId || !position || !scale || !rotation) return 3;
  const MvString fileName = file ? file : "";
  // A missing block name falls back to the file string. When both are empty, loadBlock refuses the
  // empty name and the result is 2.
  const MvString name = blockName && *blockName ? MvString(blockName) : fileName;
  if (!loadBlock(fileName, name, *blockId)) return 2;
  return addReference(*blockId, *position, *scale, *rotation, *referenceId) ? 0 : 2;
}

bool KvNvPDMComponentMgrImpl::loadBlock(const MvString& file, const MvString& blockName, KvDbObjectId& blockId) {
  if (blockName.isEmpty()) return false;
  KvDbDatabase* db = kvdbWorkingDatabase();
  {
    KvDbObjectPointer<KvDbBlockTable> table(db ? db->blockTableId() : KvDbObjectId(), KvDb::kForRead);
    if (!table) return false;
    if (table->getAt(blockName.c_str(), blockId) == Kv::eOk && !blockId.isNull()) return true;
  }
  // With file "bolt" and block name "M8", bolt.dwg is read and the block made from it is renamed
  // to M8.
  MvFileName fileName((file.isEmpty() ? blockName : file).c_str());
  if (fileName.extension().isEmpty()) fileName.setExtension(".dwg");
  const std::string path = fileName.fullName().str();
  KvDbDatabase* read = nullptr;
  if (kvdbReadDwgFile(path.c_str(), read) != Kv::eOk || !read) {
    // A failed read may still have handed out a database, so it is deleted here; deleting null
    // does nothing.
    delete read;
    return false;
  }
  std::unique_ptr<KvDbDatabase> side(read);
  const std::string loaded = fileName.fileName().str();
  if (!kvedInsertDrawingAsBlock(side.get(), loaded.c_str())) return false;
  blockId = blockNamed(db, loaded.c_str());
  if (blockId.isNull()) return false;
  // Letter case is ignored, so a wanted "Bolt" matches a loaded "bolt" without a rename.
  if (blockName.equalsNoCase(loaded.c_str())) return true;
  // The loaded block stays under the file's name when the wanted name is refused.
  if (kvdbSNValid(blockName.c_str(), 0) != RTNORM) return false;
  KvDbObjectPointer<KvDbBlockTableRecord> record(blockId, KvDb::kForWrite);
  return record && record->setName(blockName.c_str()) == Kv::eOk;
}

bool KvNvPDMComponentMgrImpl::addReference(const KvDbObjectId& blockId, const KvGePoint3d& position,
                                           const KvGeVector3d& scale, double rotation, KvDbObjectId& referenceId) {
  auto reference = std::make_unique<KvDbBlockReference>();
  if (reference->setBlockTableRecord(blockId) != Kv::eOk) return false;
  reference->setScaleFactors(scale);
  reference->setRotation(rotation);
  reference->setPosition(position);
  KvGeMatrix3d ucs;
  kvdbUcsMatrix(ucs);
  // Scales, rotation and position were set as user-system values; multiplying by the user system's
  // matrix takes them to world coordinates together. With the user origin at (100,0,0) and
  // parallel axes, position (5,0,0) ends up at (105,0,0).
  reference->setBlockTransform(ucs * reference->blockTransform());
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return false;
  // The default of 2 selects model space when CVPORT cannot be read. TILEMODE 0 with CVPORT 2 also
  // means model space, as seen through a viewport of the layout.
  int16_t cvport = 2;
  resbuf value{};
  if (kvedGetVar("CVPORT", &value) == RTNORM && value.restype == RTSHORT) cvport = value.resval.i16;
  const bool paper = db->headerInt("$TILEMODE", 1) == 0 && cvport == 1;
  const KvDbObjectId spaceId = blockNamed(db, paper ? "*Paper_Space" : "*Model_Space");
  {
    KvDbObjectPointer<KvDbBlockTableRecord> space(spaceId, KvDb::kForWrite);
    // On failure the unique_ptr still owns the reference and frees it.
    if (!space || space->appendKvDbEntity(referenceId, reference.get()) != Kv::eOk) return false;
  }
  // The database owns the reference after the append, so the pointer is given up and the object
  // closed, not deleted.
  reference.release()->close();
  KvApDocManager* docs = kvDocManagerPtr();
  if (KvApDocument* doc = docs ? docs->curDocument() : nullptr) {
    // Flushing the graphics shows the new reference at once, without waiting for the running
    // command to end.
    doc->transactionManager()->queueForGraphicsFlush();
    doc->transactionManager()->flushGraphics();
  }
  return true;
}

// True means that the attributes were gone through, not that each was written: ones without a tag,
// without a text value of that tag, or that cannot be opened for writing are passed over.
bool KvNvPDMComponentMgrImpl::setAttributes(KvNvPDMDataSet* values, const KvDbObjectId& referenceId) {
  KvNvPDMError record("setAttributes");
  if (!values || referenceId.isNull()) return false;
  KvDbObjectPointer<KvDbBlockReference> reference(referenceId, KvDb::kForRead);
  if (!reference) {
    record.error(kKvNvPDMInternalError, 10);
    return false;
  }
  std::unique_ptr<KvDbObjectIterator> it(reference->attributeIterator());
  if (!it) return true;
  for (it->start(); !it->done(); it->step()) {
    KvDbObjectPointer<KvDbAttribute> attribute(it->objectId(), KvDb::kForRead);
    if (!attribute || !attribute->tag()) continue;
    KvNvPDMValue value{};
    if (!values->get(attribute->tag(), value) || value.type != kKvNvPDMString) continue;
    // Attributes are opened for reading and upgraded only when there is a text to write, so the
    // others are not marked as modified.
    if (!attribute->isWriteEnabled() && attribute->upgradeOpen() != Kv::eOk) continue;
    attribute->setTextString(value.value.str ? value.value.str : "");
  }
  return true;
}

// ---- the jig ----

KvEdJig::DragStatus KvNvPDMInserter::sampler() {
  setSpecialCursorType(kCrosshair);
  setUserInputControls(kInserterInputControls);
  KvGePoint3d point;
  const DragStatus status = acquirePoint(point);
  if (status != kAccepted) return status;
  // Reporting an unmoved cursor as kUnchanged spares the jig a redraw; a real move is applied to
  // the reference here, which leaves update nothing to do.
  if (!m_reference || point == m_reference->position()) return kUnchanged;
  m_reference->setPosition(point);
  return kAccepted;
}
