/*
 * Follows the host's commands and file notifications and turns them into begin, complete and
 * cancel messages to the client. The editor reactor receives the notifications and passes them to
 * a per-document state, which remembers the intercepted command by name, serial and kind and owns
 * a command object for it. NEW and OPEN are different: their command object waits in
 * KvNvPDMDocReac until the new document arrives. One command at a time is intercepted over all
 * documents, marked by s_intercepting from its start to its end or cancellation.
 */
#include "korvm/pdm/pdm_interception.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "korvane/ed/kved_commands.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/app/startup_document.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/sysvar_holder.h"
#include "korvm/pdm/pdm_application.h"
#include "korvm/pdm/pdm_component.h"
#include "korvm/pdm/pdm_drawing.h"
#include "korvm/pdm/pdm_error.h"
#include "korvane/ed/kved_file_nav.h"

namespace {

KvNvPDMDocReactor* s_docReactor = nullptr;
KvNvPDMDocReac* s_docReac = nullptr;
KvNvPDMEditorReactor* s_editorReactor = nullptr;
// The newest document made, kept until it is taken, cleared, cancelled or destroyed.
KvApDocument* s_createdDocument = nullptr;
// The state that stored the name of the command intercepted now.
KvNvPDMData* s_intercepting = nullptr;
// The file-selection callback runs (it does not ask again from inside itself).
bool s_fileSelectRunning = false;

// Refuses the host notification being delivered on the editor queue.
void vetoHostEvent() {
  if (MvDisp* disp = mvl_disp_get()) disp->veto(MvDisp::kQEditor);
}

// Uses the application only if it exists; ending a command does not create one.
void setMapHook(bool on) {
  if (KvNvPDMApplicationImpl* app = KvNvPDMApplicationImpl::existing()) app->setMapHook(on);
}

// The state a notification of the current document goes to, or null (every command asks).
KvNvPDMData* currentState() {
  KvApDocument* doc = kvedCurrentDocument();
  return doc && s_docReactor ? s_docReactor->stateOf(doc) : nullptr;
}

template <class R>
void addToDispatcher(R* reactor, const char* name) {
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
  // Neither bit set means no event. With both set the open case below wins.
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

KvNvPDMData* KvNvPDMData::current() { return currentState(); }

// Takes ownership and deletes the former object. The test for the same pointer keeps it from
// deleting the object it is about to store.
void KvNvPDMData::setCommand(KvNvPDMCmd* command) {
  if (command == m_command) return;
  delete m_command;
  m_command = command;
}

// A state that goes in the middle of its command must give up the mark. Otherwise each later
// command would count as nested and the end would go to a deleted state.
KvNvPDMData::~KvNvPDMData() {
  if (s_intercepting == this) s_intercepting = nullptr;
  delete m_command;
}

KvNvPDMData* KvNvPDMData::intercepting() { return s_intercepting; }

// Null both without a command object and with one of another class, so callers need a single test.
KvNvPDMCmdSAVEAS* KvNvPDMData::saveCommand() const { return dynamic_cast<KvNvPDMCmdSAVEAS*>(m_command); }

// Finds a KvNvPDMCmdKNCATALOG too, which is why the cancel path serves both kinds.
KvNvPDMCmdXREF* KvNvPDMData::referenceCommand() const { return dynamic_cast<KvNvPDMCmdXREF*>(m_command); }

// Drops both flags together with the database, so that a later save to the same address is not
// taken for a write-out.
void KvNvPDMData::clearWriteOut() {
  m_flags &= ~(kWriteOut | kWriteOutKnown);
  m_writeOutDb = nullptr;
}

// The match is exact, case included: "QSAVE" has five letters and gives kSave, while "_OPEN", also
// five long, is compared with "QSAVE" only and gives kOther.
[[gnu::always_inline]] inline KvNvPDMData::Kind KvNvPDMData::kindOf(std::string_view name) {
  // (Looked at without a copy, lengths first.)
  switch (name.size()) {
    case 3:
      if (name == "NEW") return Kind::kNew;
      break;
    case 4:
      if (name == "OPEN") return Kind::kOpen;
      if (name == "SAVE") return Kind::kSave;
      if (name == "XREF") return Kind::kAttach;
      break;
    case 5:
      if (name == "QSAVE") return Kind::kSave;
      break;
    case 6:
      if (name == "SAVEAS") return Kind::kSave;
      if (name == "WBLOCK") return Kind::kWriteOut;
      break;
    case 7:
      if (name == "XATTACH") return Kind::kAttach;
      if (name == "-WBLOCK") return Kind::kWriteOut;
      break;
    case 8:
      if (name == "REFCLOSE") return Kind::kRefClose;
      break;
    case 9:
      if (name == "KNCATALOG") return Kind::kCatalog;
      break;
  }
  return Kind::kOther;
}

// (Made part of the editor reactor's method, its one caller: every command passes here.)
[[gnu::always_inline]] inline void KvNvPDMData::commandWillStart(const char* text) {
  // Commands started inside an intercepted one are not intercepted, in any document.
  if (!m_commandName.isEmpty() || s_intercepting || !text) return;
  // The host's command is known by its serial at its end; its name's length is told.
  m_commandSerial = kvedCommandSerialOf(text);
  // The notice's length is used only for a command with a serial; a text without one is measured
  // up to its zero.
  const std::string_view name =
      m_commandSerial ? std::string_view(text, kvedCommandNotice().length) : std::string_view(text);
  m_commandName.str().assign(name.data(), name.size());
  m_kind = kindOf(name);
  // Set before the command objects are made, because the client may be called from there and
  // commands it starts must count as nested.
  s_intercepting = this;
  if (m_kind != Kind::kOther) fileCommandStarts();
  // The client may still map the files of the commands that open or attach drawings.
  if (m_kind != Kind::kOpen && m_kind != Kind::kAttach && m_kind != Kind::kCatalog) setMapHook(false);
}

void KvNvPDMData::fileCommandStarts() {
  switch (m_kind) {
    case Kind::kNew: {
      clearCommand();
      KvNvPDMDocReac* reac = KvNvPDMDocReac::instance(true);
      auto* command = new (std::nothrow) KvNvPDMCmdNEW(nullptr, nullptr);
      // Sent without a cancel flag: a refusal cannot come back through this call.
      if (command) command->sendBegin(nullptr);
      // Hands the object to the document reactor. After a failed allocation this stores null,
      // which still drops an older pending object.
      reac->setPendingCommand(command);
      break;
    }
    case Kind::kOpen: {
      clearCommand();
      KvNvPDMDocReac* reac = KvNvPDMDocReac::instance(true);
      auto* command = new (std::nothrow) KvNvPDMCmdOPEN(nullptr, nullptr);
      reac->setPendingCommand(command);
      int16_t fileDialog = 1;
      // With FILEDIA 0 no file dialog comes, so the begin is sent at once. Otherwise it is left to
      // fileSelect, which runs when the dialog is asked for.
      if (command && KvNvSysVar("FILEDIA").getShort(fileDialog) && fileDialog == 0) command->sendBegin(nullptr);
      break;
    }
    case Kind::kSave:
      // Only prepared here; the begin is sent from beginSave, where the database and file name are
      // known.
      setCommand(new (std::nothrow) KvNvPDMCmdSAVEAS(nullptr, nullptr, nullptr));
      break;
    case Kind::kAttach:
    case Kind::kCatalog: {
      KvDbDatabase* db = m_document ? m_document->database() : nullptr;
      // Falls back to the working database when the state has no document or the document no
      // database.
      if (!db) db = kvdbWorkingDatabase();
      clearCommand();
      if (m_kind == Kind::kCatalog) setCommand(new (std::nothrow) KvNvPDMCmdKNCATALOG(nullptr, nullptr, db));
      else setCommand(new (std::nothrow) KvNvPDMCmdXREF(nullptr, nullptr, db));
      break;
    }
    case Kind::kWriteOut:
      m_flags |= kWriteOut;
      break;
    case Kind::kRefClose:
      m_flags |= kRefClose;
      break;
    case Kind::kOther:
      break;
  }
}

// Tells the end of the intercepted command from the end of a nested one. With "SAVEAS" stored, the
// end of a "ZOOM" started inside it gives false and leaves the state alone.
inline bool KvNvPDMData::isStoredCommand(const char* text) const {
  if (!text) return false;
  // The host's own command that started, told of by the host: known without its name read.
  if (m_commandSerial && kvedCommandSerialOf(text) == m_commandSerial) return true;
  // (The stored name holds no zero: compared without measuring the text first.)
  return std::strcmp(m_commandName.c_str(), text) == 0;
}

inline void KvNvPDMData::commandOver() {
  // A NEW or OPEN that made no document (cancelled in its dialog, or failed) ends its command
  // object here: it would otherwise take the next document made for another request.
  if (m_kind == Kind::kNew || m_kind == Kind::kOpen)
    if (KvNvPDMDocReac* reac = KvNvPDMDocReac::instance(false)) reac->cancelPending();
  clearCommand();
  m_commandName.empty();
  m_commandSerial = 0;
  m_kind = Kind::kOther;
  if (s_intercepting == this) s_intercepting = nullptr;
  setMapHook(true);
}

// Completes what is still unanswered, then resets the state. A kind's outcome goes out first,
// because commandOver deletes the command object.
[[gnu::always_inline]] inline void KvNvPDMData::commandEnded(const char* text) {
  if (!isStoredCommand(text)) return;
  if (m_flags & kWriteOut) clearWriteOut();
  m_flags &= ~kRefClose;
  if (m_kind == Kind::kAttach) {
    KvNvPDMCmdXREF* command = referenceCommand();
    if (command && command->beginSent()) command->sendComplete(nullptr);
  } else if (m_kind == Kind::kSave) {
    // Usually saveComplete has already sent the completion and removed the object; the null test
    // then prevents a second one.
    if (KvNvPDMCmdSAVEAS* command = saveCommand()) command->sendComplete(nullptr);
  }
  commandOver();
}

// Also serves failed commands. An attach is cancelled only if its begin went out, a save whenever
// its object is still there.
void KvNvPDMData::commandCancelled(const char* text) {
  if (!isStoredCommand(text)) return;
  if (m_flags & kWriteOut) clearWriteOut();
  m_flags &= ~kRefClose;
  if (m_kind == Kind::kAttach || m_kind == Kind::kCatalog) {
    KvNvPDMCmdXREF* command = referenceCommand();
    if (command && command->beginSent()) command->sendCancel();
  } else if (m_kind == Kind::kSave) {
    if (KvNvPDMCmdSAVEAS* command = saveCommand()) command->sendCancel();
  }
  commandOver();
}

// Called by the host's notification and also from beginSave, whichever comes first.
void KvNvPDMData::endWblock(KvDbDatabase* database) {
  m_writeOutDb = database;
  m_flags |= kWriteOutKnown;
}

// Asks the client before a file is written and vetoes the save unless it agrees. Saves belonging
// to a write-out or to REFCLOSE are not asked about.
void KvNvPDMData::beginSave(KvDbDatabase* database, const char* fileName) {
  // Our host writes a block's drawing before it tells the write-out's end: during WBLOCK the
  // save of a database other than the document's is the written one.
  KvDbDatabase* own = m_document ? m_document->database() : nullptr;
  // During WBLOCK in a document with database A, a save of B makes B the written database; the
  // next line then returns, and saveComplete for B reports the block's file.
  if ((m_flags & kWriteOut) && !(m_flags & kWriteOutKnown) && database != own) endWblock(database);
  if (((m_flags & kWriteOutKnown) && database == m_writeOutDb) || (m_flags & kRefClose)) return;
  KvNvCOMPtr<KvNvPDMDrawingDescriptor> descriptor;
  descriptor.assign(new (std::nothrow) KvNvPDMDrawingDescriptor(fileName ? fileName : "", MvString(), MvString(), 0,
                                                                0, MvString(), MvString(), MvString()));
  KvNvPDMCmdSAVEAS* command = saveCommand();
  // An intercepted save command already has its object; a save started by a program gets one here.
  if (command) {
    command->setDescriptor(descriptor.get());
  } else {
    command = new (std::nothrow) KvNvPDMCmdSAVEAS(nullptr, descriptor.get(), nullptr);
    setCommand(command);
  }
  if (!command) return;
  command->setDrawing(database);
  bool cancel = false;
  // The save goes on only when the begin answers true and cancel stayed false; a false answer
  // alone is enough for a veto.
  if (command->sendSaveBegin(&cancel) && !cancel) return;
  vetoHostEvent();
  command->sendCancel();
  // Removed after the cancel, so that abortSave or the command's own cancellation finds no object
  // and does not tell the client twice.
  clearCommand();
}

void KvNvPDMData::saveComplete(KvDbDatabase* database, const char* fileName) {
  if (KvNvPDMCmdSAVEAS* command = saveCommand()) {
    command->sendComplete(nullptr);
    clearCommand();
  }
  // The rest concerns only the database noted as written out; other saves end here.
  if (!(m_flags & kWriteOutKnown) || database != m_writeOutDb) return;
  KvNvCOMPtr<KvNvPDMCompDefDescriptor> written;
  written.assign(new (std::nothrow) KvNvPDMCompDefDescriptor(fileName ? fileName : "", MvString(), 0));
  if (KvNvPDMApplicationImpl* app = KvNvPDMApplicationImpl::instance(false); app && written)
    app->notifier().compDefWritten(written.get());
  clearWriteOut();
}

// The counterpart of saveComplete: it cancels instead of completing and forgets the write-out
// without telling of a written file.
void KvNvPDMData::abortSave(KvDbDatabase* database) {
  if (KvNvPDMCmdSAVEAS* command = saveCommand()) {
    command->sendCancel();
    clearCommand();
  }
  if ((m_flags & kWriteOutKnown) && database == m_writeOutDb) clearWriteOut();
}

void KvNvPDMData::beginAttach(KvDbDatabase* target, const char* path) {
  // The client's own placement tells it the outcome itself, once.
  if (m_mark) return;
  KvNvPDMCmdXREF* command = referenceCommand();
  if (!command) {
    // An attach of another program: the client hears of it with the attached file.
    KvNvPDMApplicationImpl* app = KvNvPDMApplicationImpl::instance(true);
    KvNvCOMPtr<KvNvPDMDrawing> drawing;
    drawing.assign(app ? app->currentDrawing() : nullptr);
    // The client gets a descriptor only when there is a current drawing with a component manager;
    // without one the attach passes untold.
    KvNvCOMPtr<KvNvPDMComponentMgr> manager;
    if (drawing) manager.assign(drawing->componentManager());
    if (!manager) return;
    KvNvCOMPtr<KvNvPDMComponentDescriptor> descriptor;
    descriptor.assign(new (std::nothrow) KvNvPDMComponentDescriptorImpl(KvDbObjectId()));
    KvNvCOMPtr<KvNvPDMCompDefDescriptor> definition;
    definition.assign(new (std::nothrow) KvNvPDMCompDefDescriptor(path ? path : "", MvString(), 0));
    if (!descriptor || !definition) return;
    descriptor->setCompDefDescriptor(definition.get());
    command = new (std::nothrow) KvNvPDMCmdXREF(descriptor.get(), nullptr, target);
    setCommand(command);
    if (!command) return;
  }
  // The begin may already have gone out from xrefSubcommandAttachItem; it is sent once per command
  // object.
  if (command->beginSent()) return;
  bool cancel = false;
  command->sendBegin(&cancel);
  if (cancel) vetoHostEvent();
}

void KvNvPDMData::abortAttach() {
  if (m_mark) return;
  KvNvPDMCmdXREF* command = referenceCommand();
  if (!command) {
    command = new (std::nothrow) KvNvPDMCmdXREF(nullptr, nullptr, kvdbWorkingDatabase());
    setCommand(command);
    if (!command) return;
  }
  // An abort without a begun command still reaches the client, through the object made just above.
  command->sendCancel();
}

// Sorts the host's activity number. For KvNvPDMCmdKNCATALOG only 0 begins and 4 does nothing;
// otherwise 0, 2 and 3 begin if no begin was sent, and 4 completes. For both, 5 and 6 cancel, and
// other numbers are ignored.
void KvNvPDMData::xrefSubcommandAttachItem(int activity) {
  KvNvPDMCmdXREF* command = referenceCommand();
  if (m_mark || !command) return;
  const bool catalog = dynamic_cast<KvNvPDMCmdKNCATALOG*>(command) != nullptr;
  bool begin = false;
  if (catalog) {
    begin = activity == 0;
  } else if (activity == 0 || activity == 2 || activity == 3) {
    begin = !command->beginSent();
  } else if (activity == 4) {
    command->sendComplete(nullptr);
  }
  if (activity == 5 || activity == 6) command->sendCancel();
  if (!begin) return;
  bool cancel = false;
  command->sendBegin(&cancel);
  if (cancel) vetoHostEvent();
}

// Deletes the current state's command object, but leaves its stored name, kind and flags.
void assertNoOtherCommand() {
  if (KvNvPDMData* state = KvNvPDMData::current()) state->clearCommand();
}

// Puts itself on top of the mark already there. With guard A alive, a nested guard B becomes the
// mark and keeps A as previous, so guards must end in reverse order.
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
  // Compares addresses before using m_state, which may have been deleted with its document.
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

// The remembered last pair goes first, or it would keep pointing to the state deleted below.
void KvNvPDMDocReactor::documentToBeDestroyed(KvApDocument* doc) {
  if (doc == m_lastDocument) {
    m_lastDocument = nullptr;
    m_lastState = nullptr;
  }
  auto it = m_states.find(doc);
  if (it == m_states.end()) return;
  delete it->second;
  m_states.erase(it);
}

// Returns the document's state, making it on first use, and remembers the pair as the last one
// used. After a failed allocation the entry stays null and the next call tries again.
KvNvPDMData* KvNvPDMDocReactor::findState(KvApDocument* doc) {
  if (!doc) return nullptr;
  KvNvPDMData*& state = m_states[doc];
  if (!state) state = new (std::nothrow) KvNvPDMData(doc);
  if (state) {
    m_lastDocument = doc;
    m_lastState = state;
  }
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

// Deletes a command object still waiting without sending the client a cancel.
KvNvPDMDocReac::~KvNvPDMDocReac() {
  removeFromDispatcher(this);
  delete m_pending;
  if (s_docReac == this) s_docReac = nullptr;
  s_createdDocument = nullptr;
}

// Owns the waiting object. A new NEW or OPEN replaces an older one, which is deleted without a
// message.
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
    cancelPending();
  } catch (...) {
    mvl_report_exception();
  }
}

// Empty slot, no effect: it may be called after a document arrived as well as after a failure.
void KvNvPDMDocReac::cancelPending() {
  if (std::unique_ptr<KvNvPDMCmd> command{std::exchange(m_pending, nullptr)}) command->sendCancel();
}

// A document that goes may not be handed out later from the slot.
void KvNvPDMDocReac::documentToBeDestroyed(KvApDocument* doc) {
  if (doc == s_createdDocument) s_createdDocument = nullptr;
}

KvApDocument* KvNvPDMDocReac::createdDocument() { return s_createdDocument; }

void KvNvPDMDocReac::clearCreatedDocument() { s_createdDocument = nullptr; }

// Reads and clears in one step, so the same document is not handed out twice; createdDocument
// leaves it in place.
KvApDocument* KvNvPDMDocReac::takeCreatedDocument() {
  KvApDocument* doc = s_createdDocument;
  s_createdDocument = nullptr;
  return doc;
}

// ---- the editor reactor ----

KvNvPDMEditorReactor* KvNvPDMEditorReactor::instance(bool create) {
  if (!s_editorReactor && create) s_editorReactor = new KvNvPDMEditorReactor;
  return s_editorReactor;
}

KvNvPDMEditorReactor::KvNvPDMEditorReactor() {
  if (MvDisp* disp = mvl_disp_get()) disp->addHostReactor(this, "KvNvPDMEditorReactor", 3, 0.5);
}

KvNvPDMEditorReactor::~KvNvPDMEditorReactor() {
  if (MvDisp* disp = mvl_disp_get()) disp->removeHostReactor(this);
  if (s_editorReactor == this) s_editorReactor = nullptr;
}

namespace {

// Runs a notification on the current state; the save notifications note -1 without one.
template <class F>
void onCurrent(const char* recordName, F&& step) {
  try {
    KvNvPDMData* state = currentState();
    if (!state) {
      // The record is a temporary: it clears the old codes, takes the new one and is closed at the
      // end of this statement.
      if (recordName) KvNvPDMError(recordName).error(kKvNvPDMInternalError, 0);
      return;
    }
    step(*state);
  } catch (...) {
    mvl_report_exception();
  }
}

// The end and the cancellation go to the state that stored the command's name: NEW and OPEN
// have made another document current by then.
template <class F>
void onIntercepting(F&& step) {
  try {
    KvNvPDMData* state = s_intercepting;
    // Without an intercepted command the current state is asked, whose comparison with its stored
    // name then turns the notification away.
    if (!state) state = currentState();
    if (state) step(*state);
  } catch (...) {
    mvl_report_exception();
  }
}

}  // namespace

void KvNvPDMEditorReactor::beginSave(KvDbDatabase* db, const char* intendedName) {
  onCurrent("KvNvPDMEditorReactor::beginSave", [&](KvNvPDMData& s) { s.beginSave(db, intendedName); });
}

void KvNvPDMEditorReactor::saveComplete(KvDbDatabase* db, const char* actualName) {
  onCurrent("KvNvPDMEditorReactor::saveComplete", [&](KvNvPDMData& s) { s.saveComplete(db, actualName); });
}

void KvNvPDMEditorReactor::abortSave(KvDbDatabase* db) {
  onCurrent("KvNvPDMEditorReactor::abortSave", [&](KvNvPDMData& s) { s.abortSave(db); });
}

void KvNvPDMEditorReactor::endWblock(KvDbDatabase* to) {
  onCurrent(nullptr, [&](KvNvPDMData& s) { s.endWblock(to); });
}

void KvNvPDMEditorReactor::commandWillStart(const char* cmdName) {
  // A command inside an intercepted one is not intercepted: no state to look up.
  if (s_intercepting || !cmdName) return;
  onCurrent(nullptr, [&](KvNvPDMData& s) { s.commandWillStart(cmdName); });
}

void KvNvPDMEditorReactor::commandEnded(const char* cmdName) {
  onIntercepting([&](KvNvPDMData& s) { s.commandEnded(cmdName); });
}

void KvNvPDMEditorReactor::commandCancelled(const char* cmdName) {
  onIntercepting([&](KvNvPDMData& s) { s.commandCancelled(cmdName); });
}

void KvNvPDMEditorReactor::commandFailed(const char* cmdName) { commandCancelled(cmdName); }

void KvNvPDMEditorReactor::beginAttach(KvDbDatabase* to, const char* fileName, KvDbDatabase*) {
  onCurrent(nullptr, [&](KvNvPDMData& s) { s.beginAttach(to, fileName); });
}

void KvNvPDMEditorReactor::abortAttach(KvDbDatabase*) {
  onCurrent(nullptr, [&](KvNvPDMData& s) { s.abortAttach(); });
}

void KvNvPDMEditorReactor::xrefSubcommandAttachItem(KvDbDatabase*, int activity, const char*) {
  onCurrent(nullptr, [&](KvNvPDMData& s) { s.xrefSubcommandAttachItem(activity); });
}

// Lets the client answer a file selection in place of the host's dialog. The command object is
// sought in the intercepting state, then the current state, then KvNvPDMCmdOPEN::current(); a
// request to open a drawing gets a temporary one as the last resort.
int KvNvPDMEditorReactor::fileSelect(int16_t* userCancel, char** chosen, void*, int flags, const char* prompt,
                                     const char* directory, const char* fileName, const char* fileType, int*,
                                     bool* readOnly) {
  if (s_fileSelectRunning) return kKvNvPDMDialogNotHandled;
  s_fileSelectRunning = true;
  // Resets the mark on every return and on exceptions; left set, it would turn away all later
  // selections.
  struct Running {
    ~Running() { s_fileSelectRunning = false; }
  } running;
  try {
    KvNvPDMData* state = KvNvPDMData::intercepting();
    if (!state) state = currentState();
    KvNvPDMCmd* command = state ? state->command() : nullptr;
    if (!command) command = KvNvPDMCmdOPEN::current();
    // Declared out here so that the temporary object lives until the final call has returned.
    std::unique_ptr<KvNvPDMCmd> temporary;
    if (!command && (flags & kKvFileNavOpenDrawing)) {
      temporary.reset(new (std::nothrow) KvNvPDMCmdOPEN(nullptr, nullptr));
      command = temporary.get();
    }
    if (!command) return kKvNvPDMDialogNotHandled;
    // Given defined values before the client is asked, in case it does not write to them.
    if (userCancel) *userCancel = 0;
    if (readOnly) *readOnly = false;
    return command->sendBeginFromCB(prompt, userCancel, chosen, directory, fileName, fileType, readOnly);
  } catch (...) {
    mvl_report_exception();
    return kKvNvPDMDialogNotHandled;
  }
}
