#include "korvm/pdm/pdm_interception.h"

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "korvm/app/event_dispatcher.h"
#include "korvm/app/startup_document.h"
#include "korvm/base/module_callback.h"
#include "korvm/pdm/pdm_application.h"
#include "korvm/pdm/pdm_drawing.h"
#include "korvm/pdm/pdm_error.h"

namespace {

KvNvPDMDocReactor* s_docReactor = nullptr;
KvNvPDMDocReac* s_docReac = nullptr;
KvApDocument* s_createdDocument = nullptr;

void addToDispatcher(KvApDocManagerReactor* reactor, const char* name) {
  if (MvDisp* disp = mvl_disp_get()) disp->addHostReactor(reactor, name, 3, 0.5);
}

void removeFromDispatcher(KvApDocManagerReactor* reactor) {
  if (MvDisp* disp = mvl_disp_get()) disp->removeHostReactor(reactor);
}

// Tells the client of a drawing the host opened or made outside an intercepted command: endOpen
// for an opened drawing, endNew (with its template's name when it was made from one) for a new
// one, nothing for other start-up types.
void startupEvent(KvApDocument* doc) {
  KvNvStartupDocument* startup = getStartupDocument();
  if (!startup) return;
  KvNvPDMEventNotifier& events = KvNvPDMApplicationImpl::instance(true)->notifier();
  KvNvPDMError record("KvNvPDMDocReac::documentCreated");
  const int32_t type = startup->startupType();
  if (!(type & (KNV_STARTUP_OPEN | KNV_STARTUP_NEW))) return;
  KvDbDatabase* db = doc->database();
  if (!db) {
    record.error(kKvNvPDMInternalError, 20);
    return;
  }
  KvNvCOMPtr<KvNvPDMDrawingImpl> drawing;
  drawing.assign(new (std::nothrow) KvNvPDMDrawingImpl(db));
  if (!drawing) return;
  if (type & KNV_STARTUP_OPEN) {
    events.endOpen(drawing.get());
    return;
  }
  std::string templateName;
  if (startup->getTemplate(templateName)) drawing->setTemplateName(templateName.c_str());
  events.endNew(drawing.get());
}

}  // namespace

KvNvPDMCmdSAVEAS::KvNvPDMCmdSAVEAS(KvNvPDMDrawing* drawing, KvNvPDMDrawingDescriptor* descriptor,
                                   KvNvPDMDrawingContext* context) {
  m_drawing.set(drawing);
  if (descriptor) m_descriptor.set(descriptor);
  else if (drawing) m_descriptor.assign(drawing->descriptor());
  if (context) m_context.set(context);
  else m_context.assign(new (std::nothrow) KvNvPDMDrawingContext);
}

KvNvPDMData* KvNvPDMData::current() {
  KvApDocManager* docs = kvDocManagerPtr();
  KvApDocument* doc = docs ? docs->curDocument() : nullptr;
  KvNvPDMDocReactor* reactor = KvNvPDMDocReactor::instance(false);
  return doc && reactor ? reactor->stateOf(doc) : nullptr;
}

void KvNvPDMData::setCommand(KvNvPDMCmd* command) {
  if (command == m_command) return;
  delete m_command;
  m_command = command;
}

void assertNoOtherCommand() {
  if (KvNvPDMData* state = KvNvPDMData::current()) state->clearCommand();
}

KvNvPDMSuppressGuard::KvNvPDMSuppressGuard(bool flag) : m_flag(flag), m_state(KvNvPDMData::current()) {
  if (!m_state) return;
  m_previous = m_state->m_mark;
  m_state->m_mark = this;
}

KvNvPDMSuppressGuard::~KvNvPDMSuppressGuard() {
  // The document may have gone while the guard lived: its state went with it.
  KvNvPDMDocReactor* reactor = KvNvPDMDocReactor::instance(false);
  if (!m_state || !reactor) return;
  KvNvPDMData* now = KvNvPDMData::current();
  if (now == m_state) m_state->m_mark = m_previous;
}

KvNvPDMDocReactor* KvNvPDMDocReactor::instance(bool create) {
  if (!s_docReactor && create) s_docReactor = new KvNvPDMDocReactor;
  return s_docReactor;
}

KvNvPDMDocReactor::~KvNvPDMDocReactor() {
  for (auto& [doc, state] : m_states) delete state;
  m_states.clear();
  if (s_docReactor == this) s_docReactor = nullptr;
}

void KvNvPDMDocReactor::documentToBeDestroyed(KvApDocument* doc) {
  auto it = m_states.find(doc);
  if (it == m_states.end()) return;
  delete it->second;
  m_states.erase(it);
}

KvNvPDMData* KvNvPDMDocReactor::stateOf(KvApDocument* doc) {
  if (!doc) return nullptr;
  KvNvPDMData*& state = m_states[doc];
  if (!state) state = new (std::nothrow) KvNvPDMData(doc);
  return state;
}

KvNvPDMDocReac* KvNvPDMDocReac::instance(bool create) {
  if (!s_docReac && create) s_docReac = new KvNvPDMDocReac;
  return s_docReac;
}

KvNvPDMDocReac::KvNvPDMDocReac() {
  s_createdDocument = nullptr;
  addToDispatcher(this, "KvNvPDMDocReac");
}

KvNvPDMDocReac::~KvNvPDMDocReac() {
  removeFromDispatcher(this);
  delete m_pending;
  if (s_docReac == this) s_docReac = nullptr;
  s_createdDocument = nullptr;
}

void KvNvPDMDocReac::setPendingCommand(KvNvPDMCmd* command) {
  if (command == m_pending) return;
  delete m_pending;
  m_pending = command;
}

void KvNvPDMDocReac::documentCreated(KvApDocument* doc) {
  try {
    s_createdDocument = doc;
    // The command object's completion takes the place of the start-up event.
    if (std::unique_ptr<KvNvPDMCmd> command{std::exchange(m_pending, nullptr)}) {
      command->sendComplete(doc);
      return;
    }
    if (doc) startupEvent(doc);
  } catch (...) {
    mvl_report_exception();
  }
}

void KvNvPDMDocReac::documentCreateCanceled(KvApDocument*) {
  try {
    s_createdDocument = nullptr;
    if (std::unique_ptr<KvNvPDMCmd> command{std::exchange(m_pending, nullptr)}) command->sendCancel();
  } catch (...) {
    mvl_report_exception();
  }
}

// A document that goes may not be handed out later from the slot.
void KvNvPDMDocReac::documentToBeDestroyed(KvApDocument* doc) {
  if (doc == s_createdDocument) s_createdDocument = nullptr;
}

KvApDocument* KvNvPDMDocReac::createdDocument() { return s_createdDocument; }

void KvNvPDMDocReac::clearCreatedDocument() { s_createdDocument = nullptr; }

KvApDocument* KvNvPDMDocReac::takeCreatedDocument() {
  KvApDocument* doc = s_createdDocument;
  s_createdDocument = nullptr;
  return doc;
}
