/*
 * Passes events on to the client's sink and turns two kinds of host notification into such events.
 * The reactors wrap the database or block concerned in an interface object, hand it to the
 * notifier and let go of it when the step ends. Questions bring the client's refusal back through
 * a bool pointer, which the long-transaction reactor turns into a veto at the dispatcher. Each
 * reactor is a single object that registers itself when made and unregisters when deleted.
 */
#include "korvm/pdm/pdm_events.h"

#include <new>

#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/long_transactions.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/module_callback.h"
#include "korvm/pdm/pdm_application.h"
#include "korvm/pdm/pdm_comp_def.h"
#include "korvm/pdm/pdm_drawing.h"
#include "korvm/pdm/pdm_interception.h"

namespace {

KvNvPDMDocCloseReac* s_closeReac = nullptr;
KvNvPDMLongTransReac* s_longTransReac = nullptr;

// The current document's suppression mark, or null.
const KvNvPDMSuppressGuard* suppression() {
  const KvNvPDMData* state = KvNvPDMData::current();
  return state ? state->suppression() : nullptr;
}

// Creates the application object when there is none yet.
KvNvPDMEventNotifier& notifier() { return KvNvPDMApplicationImpl::instance(true)->notifier(); }

}  // namespace

// ---- forwarders ----

void KvNvPDMEventNotifier::commandInvoked(const MvString& prefix, const MvString& name) {
  if (m_sink) m_sink->commandInvoked(prefix, name);
}

// Under a mark the answer true means "go on": cancel is left as the caller set it. Without a mark
// and without a sink the answer is false.
bool KvNvPDMEventNotifier::beginSaveAs(KvNvPDMDrawing* drawing, KvNvPDMDrawingDescriptor* descriptor,
                                       KvNvPDMDrawingContext* context, bool* cancel) {
  if (suppression()) return true;
  return m_sink && m_sink->beginSaveAs(drawing, descriptor, context, cancel);
}

// A mark made with flag false answers false without asking; one made with true lets the question
// through to the sink, as if there were no mark.
bool KvNvPDMEventNotifier::beginSave(KvNvPDMDrawing* drawing, KvNvPDMDrawingContext* context, bool* cancel) {
  if (const KvNvPDMSuppressGuard* mark = suppression(); mark && !mark->flag()) return false;
  return m_sink && m_sink->beginSave(drawing, context, cancel);
}

void KvNvPDMEventNotifier::endSave(KvNvPDMDrawing* drawing) {
  if (m_sink) m_sink->endSave(drawing);
}

void KvNvPDMEventNotifier::saveCancelled(KvNvPDMDrawing* drawing) {
  if (m_sink) m_sink->saveCancelled(drawing);
}

void KvNvPDMEventNotifier::beginOpen(KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context,
                                     bool* cancel) {
  if (m_sink) m_sink->beginOpen(descriptor, context, cancel);
}

void KvNvPDMEventNotifier::endOpen(KvNvPDMDrawing* drawing) {
  if (m_sink) m_sink->endOpen(drawing);
}

void KvNvPDMEventNotifier::openCancelled(KvNvPDMDrawingDescriptor* descriptor) {
  if (m_sink) m_sink->openCancelled(descriptor);
}

void KvNvPDMEventNotifier::beginNew(KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context,
                                    bool* cancel) {
  if (m_sink) m_sink->beginNew(descriptor, context, cancel);
}

void KvNvPDMEventNotifier::endNew(KvNvPDMDrawing* drawing) {
  if (m_sink) m_sink->endNew(drawing);
}

void KvNvPDMEventNotifier::newCancelled(KvNvPDMDrawingDescriptor* descriptor) {
  if (m_sink) m_sink->newCancelled(descriptor);
}

void KvNvPDMEventNotifier::drawingClosing(KvNvPDMDrawing* drawing) {
  if (m_sink) m_sink->drawingClosing(drawing);
}

// Has no result: the client answers through veto alone. Without a sink veto keeps its value, so
// the caller must set it to false beforehand.
void KvNvPDMEventNotifier::beginCompDefEdit(KvNvPDMCompDef* definition, bool* veto) {
  if (m_sink) m_sink->beginCompDefEdit(definition, veto);
}

bool KvNvPDMEventNotifier::beginInsert(KvNvPDMComponentDescriptor* descriptor, KvNvPDMComponentContext* context,
                                       bool* cancel) {
  if (suppression()) return true;
  return m_sink && m_sink->beginInsert(descriptor, context, cancel);
}

void KvNvPDMEventNotifier::insertCancelled(KvNvPDMDrawing* drawing) {
  if (m_sink) m_sink->insertCancelled(drawing);
}

void KvNvPDMEventNotifier::endInsert(KvNvPDMComponent* component) {
  if (m_sink) m_sink->endInsert(component);
}

// Reached from KvNvPDMData::saveComplete once a written-out block's file has been saved.
void KvNvPDMEventNotifier::compDefWritten(KvNvPDMCompDefDescriptor* descriptor) {
  if (m_sink) m_sink->compDefWritten(descriptor);
}

void KvNvPDMEventNotifier::mapFileName(KvNvPDMDrawing* drawing, KvNvPDMDrawingDescriptor* descriptor) {
  if (m_sink) m_sink->mapFileName(drawing, descriptor);
}

// ---- drawings about to close ----

KvNvPDMDocCloseReac* KvNvPDMDocCloseReac::instance(bool create) {
  if (!s_closeReac && create) s_closeReac = new KvNvPDMDocCloseReac;
  return s_closeReac;
}

KvNvPDMDocCloseReac::KvNvPDMDocCloseReac() {
  if (MvDisp* disp = mvl_disp_get()) disp->addHostReactor(this, "KvNvPDMDocCloseReac", 3, 0.5);
}

// Clears the static pointer as well, so that instance(false) answers null afterwards and
// instance(true) can make a new object.
KvNvPDMDocCloseReac::~KvNvPDMDocCloseReac() {
  if (MvDisp* disp = mvl_disp_get()) disp->removeHostReactor(this);
  if (s_closeReac == this) s_closeReac = nullptr;
}

// Exceptions are caught here, since the caller is the host's notification. The nothrow new covers
// only the allocation; the constructor or the client's sink may still throw.
void KvNvPDMDocCloseReac::documentToBeDestroyed(KvApDocument* doc) {
  try {
    KvNvPDMEventNotifier& events = notifier();
    if (!doc) return;
    KvNvCOMPtr<KvNvPDMDrawing> drawing;
    drawing.assign(new (std::nothrow) KvNvPDMDrawingImpl(doc->database()));
    // The drawing is told while its document still exists; the holder drops its hold when the
    // block ends.
    if (drawing) events.drawingClosing(drawing.get());
  } catch (...) {
    mvl_report_exception();
  }
}

// ---- in-place edits of referenced drawings ----

KvNvPDMLongTransReac* KvNvPDMLongTransReac::instance(bool create) {
  if (!s_longTransReac && create) s_longTransReac = new KvNvPDMLongTransReac;
  return s_longTransReac;
}

KvNvPDMLongTransReac::KvNvPDMLongTransReac() {
  if (MvDisp* disp = mvl_disp_get()) disp->addHostReactor(this, "KvNvPDMLongTransReac", 3, 0.5);
}

KvNvPDMLongTransReac::~KvNvPDMLongTransReac() {
  if (MvDisp* disp = mvl_disp_get()) disp->removeHostReactor(this);
  if (s_longTransReac == this) s_longTransReac = nullptr;
}

// Other types of long transaction are ignored, here and in endCheckIn. The list of objects is not
// needed, because the block is found by the transaction's name.
void KvNvPDMLongTransReac::beginCheckOut(KvDbLongTransaction& lt, KvDbObjectIdArray&) {
  try {
    if (lt.type() != kReferenceEdit) return;
    checkOutBegins(lt.getLongTransactionName(), lt.destinationBlock());
  } catch (...) {
    mvl_report_exception();
  }
}

void KvNvPDMLongTransReac::endCheckIn(KvDbLongTransaction& lt) {
  try {
    if (lt.type() != kReferenceEdit) return;
    checkInEnded(lt.originBlock());
  } catch (...) {
    mvl_report_exception();
  }
}

// Finds the block by name in the destination's database, asks the client about it and vetoes on
// refusal. With no name, no database, no such block or no memory the client is not asked and the
// check-out goes on.
void KvNvPDMLongTransReac::checkOutBegins(const char* name, const KvDbObjectId& destinationBlock) {
  KvNvPDMEventNotifier& events = notifier();
  if (!name || !*name) return;
  KvDbDatabase* db = destinationBlock.database();
  if (!db) return;
  KvDbObjectId block;
  {
    KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForRead);
    if (!table || table->getAt(name, block) != Kv::eOk || block.isNull()) return;
  }
  KvNvCOMPtr<KvNvPDMCompDef> definition;
  definition.assign(new (std::nothrow) KvNvPDMCompDefImpl(block));
  if (!definition) return;
  bool veto = false;
  events.beginCompDefEdit(definition.get(), &veto);
  if (!veto) return;
  // Refuses the notification now being delivered on the long-transaction queue, so this has to run
  // inside beginCheckOut.
  if (MvDisp* disp = mvl_disp_get()) disp->veto(MvDisp::kQLongTransaction);
}

// Reports the check-in as a finished save of the drawing that owns the origin block.
// KvNvPDMData::beginSave stays silent during REFCLOSE, which leaves this event to tell of it.
void KvNvPDMLongTransReac::checkInEnded(const KvDbObjectId& originBlock) {
  KvNvPDMEventNotifier& events = notifier();
  KvDbDatabase* db = originBlock.database();
  if (!db) return;
  KvNvCOMPtr<KvNvPDMDrawing> drawing;
  drawing.assign(new (std::nothrow) KvNvPDMDrawingImpl(db));
  if (drawing) events.endSave(drawing.get());
}
