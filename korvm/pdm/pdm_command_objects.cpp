/*
 * Turns the steps of a host file command into calls on the application object's event notifier and
 * turns the client's reply into an answer for the host's file dialog. A step first marks its flag,
 * then finds the notifier, makes the descriptor, context or drawing still lacking, and sends the
 * event. The file dialog enters by sendBeginFromCB, which fills a descriptor from the dialog's
 * proposal, sends the begin event and hands the descriptor and context, perhaps changed by the
 * client, to one of the two answer functions. The objects stay in the command between steps, so
 * complete and cancel work with what begin showed the client. The current open command is shared
 * through one static pointer.
 */
#include "korvm/pdm/pdm_command_objects.h"

#include <cstring>
#include <new>
#include <string>

#include "korvane/ed/kved_documents.h"
#include "korvm/app/startup_document.h"
#include "korvm/base/resource_text.h"
#include "korvm/base/xmf_reader.h"
#include "korvm/pdm/pdm_application.h"
#include "korvm/pdm/pdm_component.h"
#include "korvm/pdm/pdm_drawing.h"
#include "korvm/pdm/pdm_error.h"
#include "win/kvwin_modules.h"

namespace {

// Set by the constructor of the open command and cleared by its destructor; it owns nothing.
KvNvPDMCmdOPEN* s_currentOpen = nullptr;

// The host's message that titles the dialog of a reference to attach, and the resource string
// standing in when the message file lacks it.
constexpr int kAttachTitleModule = 721;
constexpr int kAttachTitleMessage = 1;
constexpr uint32_t kAttachTitleString = 21047;
// The catalog's dialog title: a string of the catalog's resource library.
constexpr const char* kCatalogLibrary = "qrtv_assmRes.dll";
constexpr uint32_t kCatalogTitleString = 1803;

// Null when memory runs out. The callers give the new object to assign, while objects passed in by
// a caller go through set.
KvNvPDMDrawingDescriptor* emptyDescriptor() {
  return new (std::nothrow)
      KvNvPDMDrawingDescriptor(MvString(), MvString(), MvString(), 0, 0, MvString(), MvString(), MvString());
}

// A copy of the path that the host frees (allocated with operator new[]).
void handOver(const MvString& path, char** chosen) {
  // A host that gave no place for the path gets none; the answer still counts as handled.
  if (!chosen) return;
  // One byte more than the text for the closing zero: "a.txt" has 5 characters and takes 6 bytes.
  // When the allocation fails, *chosen becomes null.
  char* copy = new (std::nothrow) char[path.length() + 1];
  if (copy) std::memcpy(copy, path.c_str(), path.length() + 1);
  *chosen = copy;
}

// A drawing over the database, or null.
KvNvPDMDrawingImpl* drawingOver(KvDbDatabase* database) {
  // Null stands both for a missing database and for a failed allocation, so callers test the
  // result alone.
  return database ? new (std::nothrow) KvNvPDMDrawingImpl(database) : nullptr;
}

}  // namespace

// ---- the base ----

KvNvPDMEventNotifier* KvNvPDMCmd::events() {
  KvNvPDMApplicationImpl* app = KvNvPDMApplicationImpl::instance(true);
  return app ? &app->notifier() : nullptr;
}

// The base steps set their flag and send no event. They answer true whether or not the flag was
// set before, so a command that does not override a step still counts it as done.
bool KvNvPDMCmd::sendBegin(bool*) {
  firstTime(kBeginSent);
  return true;
}

bool KvNvPDMCmd::sendSaveBegin(bool*) {
  firstTime(kSaveBeginSent);
  return true;
}

bool KvNvPDMCmd::sendComplete(void*) {
  firstTime(kCompleteSent);
  return true;
}

bool KvNvPDMCmd::sendCancel() {
  firstTime(kCancelSent);
  return true;
}

// Without an override the host shows its own dialog.
int KvNvPDMCmd::sendBeginFromCB(const char*, int16_t*, char**, const char*, const char*, const char*, bool*) {
  return kKvNvPDMDialogNotHandled;
}

// ---- the dialog answers ----

int kvnvPdmDrawingDialogAnswer(bool cancel, KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context,
                               int16_t* userCancel, bool* readOnly, char** chosen) {
  // A cancel is tested before the pointers, so it is reported even when no descriptor or context
  // could be made. Status 0 with userCancel 1 tells the host that the dialog was dealt with and
  // the user gave up.
  if (cancel) {
    if (userCancel) *userCancel = 1;
    return 0;
  }
  if (!descriptor || !context) return kKvNvPDMDialogNotHandled;
  // Set before the hostDialog test, so the read-only wish reaches the host even when it goes on to
  // show its own dialog. The flag is never set to false here; the caller's value stays.
  if (descriptor->readOnly && readOnly) *readOnly = true;
  if (context->hostDialog) return kKvNvPDMDialogNotHandled;
  // The full name wins. Without one the path is put together: directory "C:\jobs" and file "a.txt"
  // give "C:\jobs\a.txt", and a directory that already ends in a slash of either kind gets no
  // second one. The test for an empty directory must come first, since back() on an empty string
  // is undefined.
  MvString path = descriptor->fullName;
  if (path.isEmpty()) {
    path = descriptor->directory;
    const std::string& dir = path.str();
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') path += "\\";
    path += descriptor->fileName;
  }
  if (path.isEmpty()) return kKvNvPDMDialogNotHandled;
  handOver(path, chosen);
  return 0;
}

// Works like the drawing's answer, but takes the file from the component's definition. Without a
// definition or file name it still answers 0 and leaves *chosen as it was.
int kvnvPdmComponentDialogAnswer(bool cancel, KvNvPDMComponentDescriptor* descriptor,
                                 KvNvPDMComponentContext* context, int16_t* userCancel, char** chosen) {
  if (cancel) {
    if (userCancel) *userCancel = 1;
    return 0;
  }
  if (!descriptor || !context || context->hostDialog) return kKvNvPDMDialogNotHandled;
  KvNvCOMPtr<KvNvPDMCompDefDescriptor> definition;
  definition.assign(descriptor->compDefDescriptor());
  if (definition && !definition->fileName.isEmpty()) handOver(definition->fileName, chosen);
  return 0;
}

// ---- NEW and OPEN ----

KvNvPDMCmdDocument::KvNvPDMCmdDocument(bool open, KvNvPDMDrawingDescriptor* descriptor,
                                       KvNvPDMDrawingContext* context)
    : m_open(open) {
  m_descriptor.set(descriptor);
  m_context.set(context);
}

// The object is made on first need and then kept, so a later step passes the same one. The result
// is null if the allocation fails.
KvNvPDMDrawingDescriptor* KvNvPDMCmdDocument::heldDescriptor() {
  if (!m_descriptor) m_descriptor.assign(emptyDescriptor());
  return m_descriptor.get();
}

KvNvPDMDrawingContext* KvNvPDMCmdDocument::heldContext() {
  if (!m_context) m_context.assign(new (std::nothrow) KvNvPDMDrawingContext);
  return m_context.get();
}

// The flag is set before the event goes out, so a call that comes back here while the client is
// being asked sends nothing. The cancel flag is left to the notifier; a repeated call does not
// touch it.
bool KvNvPDMCmdDocument::sendBegin(bool* cancel) {
  if (!firstTime(kBeginSent)) return true;
  KvNvPDMEventNotifier* notifier = events();
  if (!notifier) return false;
  if (m_open) notifier->beginOpen(heldDescriptor(), heldContext(), cancel);
  else notifier->beginNew(heldDescriptor(), heldContext(), cancel);
  return true;
}

// The result must have been a KvApDocument pointer when it became void*, because it is cast back
// without a check. A null document, or one without a database, gives no drawing: error 10 is
// recorded, no end event goes out and the step answers false.
bool KvNvPDMCmdDocument::sendComplete(void* result) {
  if (!firstTime(kCompleteSent)) return true;
  KvNvPDMEventNotifier* notifier = events();
  if (!notifier) return false;
  KvNvPDMError record(m_open ? "KvNvPDMCmdOPEN::sendComplete" : "KvNvPDMCmdNEW::sendComplete");
  auto* document = static_cast<KvApDocument*>(result);
  KvNvCOMPtr<KvNvPDMDrawingImpl> drawing;
  drawing.assign(drawingOver(document ? document->database() : nullptr));
  if (!drawing) {
    record.error(kKvNvPDMInternalError, 10);
    return false;
  }
  if (m_open) {
    notifier->endOpen(drawing.get());
    return true;
  }
  // A new drawing gets its template name before endNew, so it carries the name when the client
  // receives it. Without a startup document or a template the name is left alone.
  std::string templateName;
  if (KvNvStartupDocument* startup = getStartupDocument(); startup && startup->getTemplate(templateName))
    drawing->setTemplateName(templateName.c_str());
  notifier->endNew(drawing.get());
  return true;
}

// Makes an empty descriptor if none is held, so a cancel that comes without a begin still has one
// to pass.
bool KvNvPDMCmdDocument::sendCancel() {
  if (!firstTime(kCancelSent)) return true;
  KvNvPDMEventNotifier* notifier = events();
  if (!notifier) return false;
  if (m_open) notifier->openCancelled(heldDescriptor());
  else notifier->newCancelled(heldDescriptor());
  return true;
}

// The newest open command becomes the current one, in place of any earlier one.
KvNvPDMCmdOPEN::KvNvPDMCmdOPEN(KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context)
    : KvNvPDMCmdDocument(true, descriptor, context) {
  s_currentOpen = this;
}

KvNvPDMCmdOPEN::~KvNvPDMCmdOPEN() {
  // Clears the pointer when it still names this object. If A and then B were made and A goes
  // first, B stays current; if B goes first there is no current command, even though A still
  // exists.
  if (s_currentOpen == this) s_currentOpen = nullptr;
}

KvNvPDMCmdOPEN* KvNvPDMCmdOPEN::current() { return s_currentOpen; }

int KvNvPDMCmdOPEN::sendBeginFromCB(const char*, int16_t* userCancel, char** chosen, const char* directory,
                                    const char* fileName, const char* fileType, bool* readOnly) {
  KvNvPDMError record("KvNvPDMCmdOPEN::sendBeginFromCB");
  bool cancel = false;
  // The client has already been asked about this command, so the dialog is left to the host.
  if (m_steps & kBeginSent) return kKvNvPDMDialogNotHandled;
  // A descriptor given by the caller is used as it stands. Otherwise one is built from the
  // proposal: directory "C:\jobs" and name "a" give the full name "C:\jobs\a", while the file type
  // travels in a field of its own.
  if (!m_descriptor) {
    const MvString dir = directory ? directory : "";
    const MvString file = fileName ? fileName : "";
    const MvString full = dir.isEmpty() ? file : dir + "\\" + file;
    m_descriptor.assign(new (std::nothrow) KvNvPDMDrawingDescriptor(full, dir, file, 0, 0, fileType ? fileType : "",
                                                                    MvString(), MvString()));
  }
  // Made now because the answer below reads m_context directly.
  heldContext();
  // Tested before sendBegin, which would mark the step as sent even with no notifier to send it.
  if (!events()) return kKvNvPDMDialogNotHandled;
  // The return value is not needed: cancel starts false and changes only if the client sets it.
  sendBegin(&cancel);
  return kvnvPdmDrawingDialogAnswer(cancel, m_descriptor.get(), m_context.get(), userCancel, readOnly, chosen);
}

// ---- saves ----

KvNvPDMCmdSAVEAS::KvNvPDMCmdSAVEAS(KvNvPDMDrawing* drawing, KvNvPDMDrawingDescriptor* descriptor,
                                   KvNvPDMDrawingContext* context) {
  // With neither a descriptor nor a drawing the descriptor stays unset until heldDescriptor makes
  // an empty one.
  m_drawing.set(drawing);
  if (descriptor) m_descriptor.set(descriptor);
  else if (drawing) m_descriptor.assign(drawing->descriptor());
  if (context) m_context.set(context);
  else m_context.assign(new (std::nothrow) KvNvPDMDrawingContext);
}

// Takes the working database at the moment of first need, not the one in force when the command
// was made.
KvNvPDMDrawing* KvNvPDMCmdSAVEAS::heldDrawing() {
  if (!m_drawing) m_drawing.assign(drawingOver(kvdbWorkingDatabase()));
  return m_drawing.get();
}

KvNvPDMDrawingDescriptor* KvNvPDMCmdSAVEAS::heldDescriptor() {
  if (!m_descriptor) m_descriptor.assign(emptyDescriptor());
  return m_descriptor.get();
}

KvNvPDMDrawingContext* KvNvPDMCmdSAVEAS::heldContext() {
  if (!m_context) m_context.assign(new (std::nothrow) KvNvPDMDrawingContext);
  return m_context.get();
}

// A null database drops a held drawing that wraps another one; the next step then falls back to
// the working database.
void KvNvPDMCmdSAVEAS::setDrawing(KvDbDatabase* database) {
  if (m_drawing && m_drawing->database() == database) return;
  m_drawing.assign(drawingOver(database));
}

bool KvNvPDMCmdSAVEAS::sendBegin(bool* cancel) {
  if (!firstTime(kBeginSent)) return true;
  KvNvPDMEventNotifier* notifier = events();
  if (!notifier) return false;
  // The sink's answer is not used: only the cancel flag refuses.
  notifier->beginSaveAs(heldDrawing(), heldDescriptor(), heldContext(), cancel);
  return true;
}

bool KvNvPDMCmdSAVEAS::sendSaveBegin(bool* cancel) {
  if (!firstTime(kSaveBeginSent)) return true;
  KvNvPDMEventNotifier* notifier = events();
  if (!notifier) return false;
  KvNvPDMDrawing* drawing = heldDrawing();
  // While the client is asked, the drawing's descriptor names the file being written.
  auto* impl = dynamic_cast<KvNvPDMDrawingImpl*>(drawing);
  // The pending name can be set only on this module's own drawing class, so for another
  // implementation the cast gives null and the event goes out without it. An empty full name is
  // not set either.
  const bool pending = impl && m_descriptor && !m_descriptor->fullName.isEmpty();
  if (pending) impl->setPendingFileName(m_descriptor->fullName);
  notifier->beginSave(drawing, heldContext(), cancel);
  // Removed again once the client has answered, so that the name applies during beginSave alone.
  if (pending) impl->setPendingFileName(MvString());
  return true;
}

bool KvNvPDMCmdSAVEAS::sendComplete(void*) {
  if (!firstTime(kCompleteSent)) return true;
  KvNvPDMEventNotifier* notifier = events();
  if (!notifier) return false;
  notifier->endSave(heldDrawing());
  return true;
}

bool KvNvPDMCmdSAVEAS::sendCancel() {
  if (!firstTime(kCancelSent)) return true;
  KvNvPDMEventNotifier* notifier = events();
  if (!notifier) return false;
  notifier->saveCancelled(heldDrawing());
  return true;
}

// Here chosen works both ways: on entry *chosen must be null or hold the host's proposed path,
// which becomes the descriptor's full name; on return it may hold the client's path.
int KvNvPDMCmdSAVEAS::sendBeginFromCB(const char*, int16_t* userCancel, char** chosen, const char* directory,
                                      const char* fileName, const char* fileType, bool* readOnly) {
  if (!m_descriptor) {
    const MvString proposed = chosen && *chosen ? *chosen : "";
    m_descriptor.assign(new (std::nothrow) KvNvPDMDrawingDescriptor(
        proposed, directory ? directory : "", fileName ? fileName : "", 0, 0, fileType ? fileType : "", MvString(),
        MvString()));
  }
  bool cancel = false;
  // Unlike the open command, a begin that cannot be sent counts as a cancel here, so the host does
  // not go on with the save. A begin sent earlier answers true with cancel still false, and the
  // dialog is then answered from the held descriptor.
  if (!sendBegin(&cancel) || cancel) {
    if (userCancel) *userCancel = 1;
    return 0;
  }
  return kvnvPdmDrawingDialogAnswer(false, m_descriptor.get(), m_context.get(), userCancel, readOnly, chosen);
}

// ---- reference attach and catalog ----

KvNvPDMCmdXREF::KvNvPDMCmdXREF(KvNvPDMComponentDescriptor* descriptor, KvNvPDMComponentContext* context,
                               KvDbDatabase* database)
    : m_database(database) {
  m_descriptor.set(descriptor);
  m_context.set(context);
  // Remembers the last entity so that getComponent can tell whether something was added. An empty
  // drawing is remembered as {0, 0}.
  if (kvdbEntLast(m_lastEntity) != RTNORM) m_lastEntity[0] = m_lastEntity[1] = 0;
}

// The new descriptor is made over a null object id, since nothing has been placed yet.
void KvNvPDMCmdXREF::ensureObjects() {
  if (!m_descriptor) m_descriptor.assign(new (std::nothrow) KvNvPDMComponentDescriptorImpl(KvDbObjectId()));
  if (!m_context) m_context.assign(new (std::nothrow) KvNvPDMComponentContext);
}

bool KvNvPDMCmdXREF::sendBegin(bool* cancel) {
  if (!firstTime(kBeginSent)) return true;
  ensureObjects();
  return sendBeginInsert(m_descriptor.get(), m_context.get(), cancel);
}

// Sets the flag without testing it, so the event goes out on every call while steps() still shows
// that a begin took place.
bool KvNvPDMCmdKNCATALOG::sendBegin(bool* cancel) {
  m_steps |= kBeginSent;
  ensureObjects();
  return sendBeginInsert(m_descriptor.get(), m_context.get(), cancel);
}

bool KvNvPDMCmdXREF::sendBeginInsert(KvNvPDMComponentDescriptor* descriptor, KvNvPDMComponentContext* context,
                                     bool* cancel) {
  KvNvPDMEventNotifier* notifier = events();
  if (!notifier) return false;
  notifier->beginInsert(descriptor, context, cancel);
  // Set after the event has gone out. So beginSent() tells that a notifier was reached, while the
  // step flag tells only that the step was tried.
  m_beginSent = 1;
  return true;
}

bool KvNvPDMCmdXREF::sendComplete(void* result) {
  if (!firstTime(kCompleteSent)) return true;
  KvNvPDMEventNotifier* notifier = events();
  if (!notifier) return false;
  // Keeps the component found here until the event is over. One passed in by the caller is used
  // without a reference of its own, and endInsert gets null when nothing was placed.
  KvNvCOMPtr<KvNvPDMComponent> found;
  auto* component = static_cast<KvNvPDMComponent*>(result);
  if (!component) {
    found.assign(getComponent());
    component = found.get();
  }
  notifier->endInsert(component);
  return true;
}

bool KvNvPDMCmdXREF::sendCancel() {
  if (!firstTime(kCancelSent)) return true;
  KvNvPDMEventNotifier* notifier = events();
  if (!notifier) return false;
  KvNvCOMPtr<KvNvPDMDrawingImpl> drawing;
  drawing.assign(drawingOver(m_database));
  notifier->insertCancelled(drawing.get());
  return true;
}

KvNvPDMComponent* KvNvPDMCmdXREF::getComponent() {
  kds_name last = {0, 0};
  // The host answers an error only when the drawing has no entity: nothing was placed.
  if (kvdbEntLast(last) != RTNORM) return nullptr;
  // A remembered {0, 0} means there was no entity to compare with, so any entity counts as new. If
  // {5, 0} was remembered and is still the last, nothing was placed and the answer is null.
  const bool remembered = m_lastEntity[0] != 0 || m_lastEntity[1] != 0;
  if ((remembered && last[0] == m_lastEntity[0] && last[1] == m_lastEntity[1]) || (last[0] == 0 && last[1] == 0))
    return nullptr;
  KvDbObjectId id;
  if (kvdbGetObjectId(id, last) != Kv::eOk) return nullptr;
  return new (std::nothrow) KvNvPDMComponentImpl(id);
}

// The title is looked up until one is found and then shared by all objects of the class. The
// message file is asked first, the resource string second.
const MvString& KvNvPDMCmdXREF::expectedTitle() {
  static MvString title;
  if (title.isEmpty()) {
    kvnvPdmOpenMessageFile();
    if (const char* text = xmf_get_message(kAttachTitleModule, kAttachTitleMessage, nullptr)) title = text;
    if (title.isEmpty()) title = mvl_res_text(kAttachTitleString);
  }
  return title;
}

const MvString& KvNvPDMCmdKNCATALOG::expectedTitle() {
  static MvString title;
  if (title.isEmpty()) {
    // The library is loaded just for reading the string and freed at once; the text is copied into
    // the static title. A library or string that is not there leaves the title empty, and the next
    // call tries again.
    if (HMODULE library = LoadLibraryA(kCatalogLibrary)) {
      char text[512] = "";
      if (LoadStringA(library, kCatalogTitleString, text, sizeof text) > 0) title = text;
      FreeLibrary(library);
    }
  }
  return title;
}

int KvNvPDMCmdXREF::sendBeginFromCB(const char* prompt, int16_t* userCancel, char** chosen, const char* directory,
                                    const char* fileName, const char* fileType, bool*) {
  // The host asks about other dialogs too; the title, compared without regard to case, tells
  // whether this is the one for the file to attach.
  if (!prompt || !MvString(prompt).equalsNoCase(expectedTitle().c_str())) return kKvNvPDMDialogNotHandled;
  bool cancel = false;
  if (!m_descriptor || freshDescriptorPerDialog())
    m_descriptor.assign(new (std::nothrow) KvNvPDMComponentDescriptorImpl(KvDbObjectId()));
  if (!m_descriptor) return kKvNvPDMDialogNotHandled;
  KvNvCOMPtr<KvNvPDMCompDefDescriptor> definition;
  definition.assign(m_descriptor->compDefDescriptor());
  // A new definition is stored in the descriptor because the client reads it there, and because
  // the answer function fetches it from there again.
  if (!definition) {
    definition.assign(new (std::nothrow) KvNvPDMCompDefDescriptor);
    if (definition) m_descriptor->setCompDefDescriptor(definition.get());
  }
  if (!definition) return kKvNvPDMDialogNotHandled;
  // A dialog that proposes no file leaves the definition's file name as it was.
  if (fileName && *fileName)
    definition->fileName = MvString(directory ? directory : "") + fileName + "." + (fileType ? fileType : "");
  definition->embedded = 0;
  if (!m_context) m_context.assign(new (std::nothrow) KvNvPDMComponentContext);
  if (!m_context) return kKvNvPDMDialogNotHandled;
  // For the catalog the choice starts out with the host: unless the client clears this in the
  // event or cancels, the answer is 431.
  if (freshDescriptorPerDialog()) m_context->hostDialog = 1;
  // Goes round the step flag, so the client is asked each time a matching dialog opens. If the
  // event cannot be sent, cancel stays false.
  sendBeginInsert(m_descriptor.get(), m_context.get(), &cancel);
  return kvnvPdmComponentDialogAnswer(cancel, m_descriptor.get(), m_context.get(), userCancel, chosen);
}
