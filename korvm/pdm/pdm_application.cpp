/*
 * Answers a client's requests on drawings by steering the host: creating and opening go through
 * its COM automation, and the document so made is then fetched from KvNvPDMDocReac, which has to
 * be cleared before the call. The single service, its reactors and its file-name hook are made at
 * module start and taken back at unload. Failures go into KvNvPDMError records, whose detail
 * number points to the step that failed. Data sets are stored as xrecords in an object's extension
 * dictionary, or handed to the current drawing when the object id is null. Commands to be
 * registered wait in a reactor until the host is idle.
 */
#include "korvm/pdm/pdm_application.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/kvdb_host_services.h"
#include "korvane/ed/kved_automation.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_file_nav.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ui/kdsw.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/sysvar_holder.h"
#include "kvme/kvme_state_mgr.h"
#include "korvm/pdm/pdm_bstr.h"
#include "korvm/pdm/pdm_commands.h"
#include "korvm/pdm/pdm_data_set.h"
#include "korvm/pdm/pdm_drawing.h"
#include "korvm/pdm/pdm_error.h"
#include "korvm/pdm/pdm_hooks.h"
#include "korvm/pdm/pdm_interception.h"
#include "korvm/pdm/pdm_locator.h"

// Runs the client's commands once the host has become idle in the document that was current
// when the registration was asked for.
class KvNvPDMInputContextReactor : public KvEdInputContextReactor {
 public:
  KvNvPDMInputContextReactor(const MvString& text, KvApDocument* document) : m_text(text), m_document(document) {
    if (m_document) m_document->addInputContextReactor(this);
  }
  // The document may have been closed since the constructor attached to it, so the pointer is used
  // only if the host still lists it.
  ~KvNvPDMInputContextReactor() override {
    if (m_document && known(m_document)) m_document->removeInputContextReactor(this);
  }

  // Sends the registering expression first and the client's command after it, both to the document
  // noted at construction. With m_text "PDMLOAD" the second string is "PDMLOAD" and a line end.
  void beginQuiescentState() override {
    KvApDocManager* docs = kvDocManagerPtr();
    if (docs && m_document && !m_text.isEmpty()) {
      docs->sendStringToExecute(m_document, "(knpdmregistercommands)\n", true, false, false);
      docs->sendStringToExecute(m_document, (m_text + "\n").c_str(), true, false, true);
    }
    // registrationDone deletes this object when it is the pending registration, so this has to
    // stay the last statement: no member may be touched after it.
    if (KvNvPDMApplicationImpl* app = KvNvPDMApplicationImpl::instance(false)) app->registrationDone(this);
  }

 private:
  // Compares addresses only and never dereferences doc, which may point to a document that is
  // gone.
  static bool known(KvApDocument* doc) {
    KvApDocManager* docs = kvDocManagerPtr();
    if (!docs) return false;
    for (KvApDocument* d : docs->documents())
      if (d == doc) return true;
    return false;
  }

  MvString m_text;
  KvApDocument* m_document;
};

KvNvPDMApplicationImpl* KvNvPDMApplicationImpl::s_service = nullptr;

namespace {

// Constructed during static initialisation, this hands startStop to the module callback, through
// which start and unload arrive.
MvlModuleCallback s_serviceComponent(KvNvPDMApplicationImpl::startStop);

bool inApplicationContext() {
  KvApDocManager* docs = kvDocManagerPtr();
  return docs && docs->isApplicationContext();
}

// What a request of a document needs of the host's automation: with SDI on (one drawing at a
// time) the active document, whose New and Open replace it; else the documents collection.
// False, with the record's error, when the host cannot give them.
struct Automation {
  KvNvCOMPtr<IKorvDocument> active;
  KvNvCOMPtr<IKorvDocuments> documents;
};

// On success exactly one of the two pointers is set, and callers test automation.active to choose
// their branch. SDI 0 gives the documents collection; another value gives the active document.
bool reachAutomation(Automation& automation, KvNvPDMError& record) {
  int16_t sdi = 0;
  if (!KvNvSysVar("SDI").getShort(sdi)) {
    record.error(kKvNvPDMInternalError, 10);
    return false;
  }
  KvNvCOMPtr<IKorvApplication> application;
  if (!KvNvPDMUtilCom::getKorvApplication(application, record)) return false;
  if (!sdi) {
    if (FAILED(application->get_Documents(automation.documents.out())) || !automation.documents) {
      record.error(kKvNvPDMInternalError, 20);
      return false;
    }
    return true;
  }
  // The active document's New and Open replace it, so a request from outside the application
  // context is refused here. The same check in create and openDocument only warns, which leaves
  // the collection branch usable from a command.
  if (!inApplicationContext()) {
    record.error(kKvNvPDMNotSupported, 40);
    return false;
  }
  if (FAILED(application->get_ActiveDocument(automation.active.out())) || !automation.active) {
    record.error(kKvNvPDMInternalError, 50);
    return false;
  }
  return true;
}

// The current drawing, for the data-set operations on a null object id; null (record's error
// -1/10) without one.
KvNvPDMDrawing* currentDrawingFor(KvNvPDMError& record) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) {
    record.error(kKvNvPDMInternalError, 10);
    return nullptr;
  }
  // The caller owns the new drawing; the data-set methods put it into a KvNvCOMPtr, which lets go
  // of it when they return.
  return new (std::nothrow) KvNvPDMDrawingImpl(db);
}

// Has the signature executeInApplicationContext asks for; data is the KvApDocument that activate
// passes along.
void activateDocument(void* data) {
  if (KvApDocManager* docs = kvDocManagerPtr()) docs->activateDocument(static_cast<KvApDocument*>(data));
}

}  // namespace

KvNvPDMApplicationImpl* KvNvPDMApplicationImpl::instance(bool create) {
  if (!s_service && create) s_service = new KvNvPDMApplicationImpl;
  return s_service;
}

// Passes false so that asking for the interface never makes the service: the answer is null while
// none exists.
KvNvPDMApplication* mvl_pdm_application() { return KvNvPDMApplicationImpl::instance(false); }

// Handles start and unload, ignores other events, and returns 1 in each case. The service is made
// first at start and deleted late at unload, after the hooks and reactors that can call into it.
int32_t KvNvPDMApplicationImpl::startStop(int32_t event) {
  if (event == kMvlModuleStart) {
    KvNvPDMApplicationImpl* service = instance(true);
    KvNvPDMDocReactor* states = KvNvPDMDocReactor::instance(true);
    KvNvPDMDocCloseReac::instance(true);
    KvNvPDMLongTransReac::instance(true);
    KvNvPDMDocReac::instance(true);
    if (KvRxDynamicLinker* linker = kvrxDynamicLinker()) linker->registerService(kServiceName, service);
    KvNvPDMEditorReactor::instance(true);
    if (MvDisp* disp = mvl_disp_get()) disp->addHostReactor(states, "KvNvPDMDocReactor", 3, 0.5);
    service->setMapHook(true);
    kvedRegisterFileNavCallback(kServiceName, &KvNvPDMEditorReactor::fileSelect, false, false);
  } else if (event == kMvlModuleUnload) {
    // A null callback with the third argument true takes back the registration made under the same
    // name at start.
    kvedRegisterFileNavCallback(kServiceName, nullptr, true, false);
    // The hook has to go before the service does: mapFileName asks for instance(true), so a call
    // arriving after the delete would make a new service.
    if (s_service) s_service->setMapHook(false);
    if (KvNvPDMDocReactor* states = KvNvPDMDocReactor::instance(false)) {
      // Taken off the dispatcher before it is deleted, or the dispatcher would be left with a
      // dangling pointer.
      if (MvDisp* disp = mvl_disp_get()) disp->removeHostReactor(states);
      delete states;
    }
    delete KvNvPDMDocCloseReac::instance(false);
    delete KvNvPDMDocReac::instance(false);
    delete KvNvPDMEditorReactor::instance(false);
    delete KvNvPDMLongTransReac::instance(false);
    // The entry is removed only while it still is this service; another object published under the
    // same name stays in place.
    if (KvRxDictionary* services = kvrxServiceDictionary();
        services && s_service && services->at(kServiceName) == static_cast<KvRxService*>(s_service))
      services->remove(kServiceName);
    // The destructor sets s_service back to null, so a later instance(false) gives null and not
    // the deleted object.
    delete s_service;
    KvNvPDMCommandMgrImpl::discardPending();
  }
  return 1;
}

// The command manager is released and not deleted, because callers of commandMgr() may still hold
// references of their own. Deleting a pending registration also detaches it from its document.
KvNvPDMApplicationImpl::~KvNvPDMApplicationImpl() {
  if (m_commandMgr) m_commandMgr->release();
  delete m_registration;
  m_registration = nullptr;
  m_keyMap.clear();
  if (s_service == this) s_service = nullptr;
}

// ---- drawings: create, open, close ----

KvNvPDMDrawing* KvNvPDMApplicationImpl::create(KvNvPDMDrawingDescriptor* descriptor, void*) {
  KvNvPDMError record("KvNvPDMApplicationImpl::create");
  if (!descriptor) {
    record.error(kKvNvPDMInvalidArguments, 5);
    return nullptr;
  }
  // Only a warning: the request goes on, and reachAutomation decides whether the context rules it
  // out.
  if (!inApplicationContext()) record.warning(kKvNvPDMNotSupported, 10);
  assertNoOtherCommand();
  // Only a document made by this request may be handed out.
  KvNvPDMDocReac::clearCreatedDocument();
  if (!createNewDocWithCOM(descriptor)) return nullptr;
  // The automation call yields a COM object, while the drawing needs the host's own document with
  // its database; the reactor supplies that one. Null means that no new document was noted since
  // the clearing above.
  KvApDocument* doc = KvNvPDMDocReac::takeCreatedDocument();
  KvDbDatabase* db = doc ? doc->database() : nullptr;
  if (!db) {
    record.error(kKvNvPDMInternalError, 70);
    return nullptr;
  }
  // Measurement is set on the finished database, after the template has been applied; a nonzero
  // metric counts as 1.
  db->setMeasurement(descriptor->metric ? 1 : 0);
  return new (std::nothrow) KvNvPDMDrawingImpl(db);
}

// Expects a descriptor that is not null, which create has checked. It records its own errors, so
// create just returns null when this fails.
bool KvNvPDMApplicationImpl::createNewDocWithCOM(KvNvPDMDrawingDescriptor* descriptor) {
  KvNvPDMError record("KvNvPDMApplicationImpl::createNewDocWithCOM");
  // Set ahead of the request so that the flag is in place while the host makes the document. Case
  // does not matter: "Part" and "PART" both set it.
  if (descriptor->kind.equalsNoCase("part")) KvMeStateMgr::setSinglePartFlag(1);
  Automation automation;
  if (!reachAutomation(automation, record)) return false;
  // Kept in a local because the pointer from wide() belongs to it and has to last through the
  // automation call.
  KvNvPDM_BSTR templateName(descriptor->templateName);
  if (!templateName.wide()) {
    record.error(kKvNvPDMInvalidArguments, 15);
    return false;
  }
  KvNvCOMPtr<IKorvDocument> made;
  if (automation.active) {
    // The result code alone decides here, whereas the Add branch below also requires a document
    // back. In both cases create takes the document from the reactor, not from made.
    if (FAILED(automation.active->New(templateName.wide(), made.out()))) {
      record.error(kKvNvPDMInternalError, 60);
      return false;
    }
    return true;
  }
  if (FAILED(automation.documents->Add(kvwinVariantBstr(templateName.wide()), made.out())) || !made) {
    record.error(kKvNvPDMInternalError, 30);
    return false;
  }
  return true;
}

// Opens the error record under its own name and leaves the work to openDocument, as openEx does,
// so that errors carry the name of the method the client called.
KvNvPDMDrawing* KvNvPDMApplicationImpl::open(KvNvPDMDrawingDescriptor* descriptor, void*) {
  KvNvPDMError record("KvNvPDMApplicationImpl::open");
  return openDocument(descriptor, nullptr, false, record);
}

// The password counts as given even when it is null, so the host receives it as an argument and
// not as a missing one.
KvNvPDMDrawing* KvNvPDMApplicationImpl::openEx(KvNvPDMDrawingDescriptor* descriptor, void*, BSTR password) {
  KvNvPDMError record("KvNvPDMApplicationImpl::openEx");
  return openDocument(descriptor, password, true, record);
}

KvNvPDMDrawing* KvNvPDMApplicationImpl::openDocument(KvNvPDMDrawingDescriptor* descriptor, BSTR password,
                                                     bool passwordGiven, KvNvPDMError& record) {
  if (!descriptor) {
    record.error(kKvNvPDMInvalidArguments, 5);
    return nullptr;
  }
  if (!inApplicationContext()) record.warning(kKvNvPDMNotSupported, 10);
  assertNoOtherCommand();
  const MvString path = descriptor->fullPathToOpen();
  if (path.isEmpty()) {
    record.error(kKvNvPDMNotSupported, 20);
    return nullptr;
  }
  // Drops a document noted by earlier activity; without this, a failed open could hand out a
  // drawing that the request did not make.
  KvNvPDMDocReac::clearCreatedDocument();
  if (!openDocWithCOM(path, descriptor->readOnly != 0, password, passwordGiven)) return nullptr;
  KvApDocument* doc = KvNvPDMDocReac::takeCreatedDocument();
  KvDbDatabase* db = doc ? doc->database() : nullptr;
  if (!db) {
    // The host made no document (the drawing was open already, for one).
    record.error(kKvNvPDMInternalError, 70);
    return nullptr;
  }
  return new (std::nothrow) KvNvPDMDrawingImpl(db);
}

bool KvNvPDMApplicationImpl::openDocWithCOM(const MvString& path, bool readOnly, BSTR password, bool passwordGiven) {
  KvNvPDMError record(passwordGiven ? "KvNvPDMApplicationImpl::openDocWithCOMEx"
                                    : "KvNvPDMApplicationImpl::openDocWithCOM");
  Automation automation;
  if (!reachAutomation(automation, record)) return false;
  KvNvPDM_BSTR name(path);
  if (!name.wide()) {
    record.error(kKvNvPDMInvalidArguments, 15);
    return false;
  }
  // Without a password the argument is marked as missing, which automation treats differently from
  // an empty string.
  const VARIANT secret = passwordGiven ? kvwinVariantBstr(password) : kvwinVariantMissing();
  KvNvCOMPtr<IKorvDocument> made;
  if (automation.active) {
    if (FAILED(automation.active->Open(name.wide(), secret, made.out()))) {
      record.error(kKvNvPDMInternalError, 60);
      return false;
    }
    return true;
  }
  if (FAILED(automation.documents->Open(name.wide(), kvwinVariantShort(readOnly ? 1 : 0), secret, made.out())) ||
      !made) {
    record.error(kKvNvPDMInternalError, 30);
    return false;
  }
  return true;
}

// Goes from the drawing's database to the document that holds it, then closes that document
// through automation. The document manager is tested here because closeDocWithCOM uses it without
// a test of its own.
bool KvNvPDMApplicationImpl::close(KvNvPDMDrawing* drawing) {
  KvNvPDMError record("KvNvPDMApplicationImpl::close");
  KvDbDatabase* db = drawing ? drawing->database() : nullptr;
  if (!db) {
    record.error(kKvNvPDMInternalError, 20);
    return false;
  }
  if (!kvDocManagerPtr()) {
    record.error(kKvNvPDMInternalError, 10);
    return false;
  }
  KvApDocument* doc = kvnvPdmFindDocument(db);
  if (!doc) {
    record.error(kKvNvPDMInternalError, 30);
    return false;
  }
  return closeDocWithCOM(doc);
}

bool KvNvPDMApplicationImpl::closeDocWithCOM(KvApDocument* document) {
  KvNvPDMError record("KvNvPDMApplicationImpl::closeDocWithCOM");
  KvNvCOMPtr<IKorvApplication> application;
  if (!KvNvPDMUtilCom::getKorvApplication(application, record)) return false;
  KvNvCOMPtr<IKorvDocuments> documents;
  LONG count = 0;
  if (FAILED(application->get_Documents(documents.out())) || !documents || FAILED(documents->get_Count(&count)))
    return false;
  // The automation collection lists the documents in the host's order. A drawing never saved has
  // no name to match: it is closed only at its own place, so that another untitled drawing is
  // never closed in its stead.
  const std::string wanted = document->fileName();
  // A named drawing is looked for over the whole collection, places 0 to count - 1.
  LONG from = 0, to = count;
  if (wanted.empty()) {
    const std::vector<KvApDocument*> open = kvDocManagerPtr()->documents();
    from = 0;
    while (from < static_cast<LONG>(open.size()) && open[from] != document) ++from;
    // Narrows the search to a single place. With three documents open and the untitled one at
    // place 1, from is 1 and to is 2, so only item 1 is looked at. If the document is not listed,
    // from ends at the size of the list.
    to = from + 1;
  }
  // The test against count covers the case where the manager's list is longer than the automation
  // collection.
  for (LONG i = from; i < to && i < count; ++i) {
    KvNvCOMPtr<IKorvDocument> item;
    if (FAILED(documents->Item(kvwinVariantLong(i), item.out())) || !item) return false;
    BSTR full = nullptr;
    if (FAILED(item->get_FullName(&full))) return false;
    KvNvPDM_BSTR name(full);
    // An exact comparison, in which paths differing only in case do not match. For an untitled
    // drawing wanted is empty, so an item at its place that does have a name is passed over.
    if (name.narrow().str() != wanted) continue;
    return SUCCEEDED(item->Close(kvwinVariantBool(false), kvwinVariantMissing()));
  }
  return false;
}

bool KvNvPDMApplicationImpl::quit() {
  KvNvPDMError record("KvNvPDMApplicationImpl::quit");
  KvApDocManager* docs = kvDocManagerPtr();
  KvApDocument* doc = docs ? docs->curDocument() : nullptr;
  if (!doc) {
    record.error(kKvNvPDMInternalError, 10);
    return false;
  }
  // The command is only handed to the document here, so true means that it was sent, not that the
  // host has quit.
  docs->sendStringToExecute(doc, "_quit\n", true, false, true);
  return true;
}

bool KvNvPDMApplicationImpl::prompt(const MvString& text) {
  KvNvPDMError record("KvNvPDMApplicationImpl::prompt");
  // Printed as it stands, never read as a format.
  if (kvutPrintf("%s", text.c_str()) != static_cast<int>(text.length())) record.error(kKvNvPDMInternalError, 10);
  // Success is read from the shared last-error code, the same one that the client gets from
  // lastError().
  return KvNvPDMError::lastError() == 0;
}

// A short-lived record under the client's chosen name stores the code, so client errors take the
// same path as the service's own. A null name becomes an empty one.
void KvNvPDMApplicationImpl::setLastError(int32_t code, const char* name, int16_t detail) {
  KvNvPDMError record(name ? name : "");
  record.error(code, detail);
}

int32_t KvNvPDMApplicationImpl::lastError() { return KvNvPDMError::lastError(); }

MvString KvNvPDMApplicationImpl::errorText(int32_t code) { return KvNvPDMError::messageText(code); }

bool KvNvPDMApplicationImpl::drawings(KvNvPDMDrawings** drawings) {
  if (!drawings) return false;
  *drawings = new (std::nothrow) KvNvPDMDrawingsImpl;
  return true;
}

KvNvPDMDrawing* KvNvPDMApplicationImpl::currentDrawing() {
  KvNvPDMError record("KvNvPDMApplicationImpl::currentDrawing");
  return currentDrawingFor(record);
}

KvNvPDMCommandMgr* KvNvPDMApplicationImpl::commandMgr() {
  if (!m_commandMgr) m_commandMgr = new (std::nothrow) KvNvPDMCommandMgrImpl;
  // Adds a reference for the caller on top of the one the service holds, so each caller has to
  // release what it gets.
  if (m_commandMgr) m_commandMgr->addRef();
  return m_commandMgr;
}

bool KvNvPDMApplicationImpl::registerCommands(const MvString& prefix, const MvString& name) {
  // One registration may wait at a time; a second is refused until the first has run and
  // registrationDone has cleared the pointer.
  if (m_registration) return false;
  if (!kvnvPdmIsCommandWord(prefix) || !kvnvPdmIsCommandWord(name)) {
    KvNvPDMError record("KvNvPDMApplicationImpl::registerCommands");
    record.error(kKvNvPDMInvalidArguments, 10);
    return false;
  }
  MvString text = name;
  // Only a prefixed command is put into upper case: "pdm" and "Load" give "PDMLOAD", while "Load"
  // without a prefix stays "Load".
  if (!prefix.isEmpty()) (text = prefix + name).makeUpper();
  if (text.isEmpty()) return false;
  KvApDocManager* docs = kvDocManagerPtr();
  // The reactor attaches itself to the current document in its constructor; the service keeps the
  // pointer and deletes it later.
  m_registration = new (std::nothrow) KvNvPDMInputContextReactor(text, docs ? docs->curDocument() : nullptr);
  return m_registration != nullptr;
}

// Called by the reactor from its own callback, so the delete ends the calling object. A reactor
// other than the pending one is left alone, and the pointer is cleared first so that it never
// refers to a deleted object.
void KvNvPDMApplicationImpl::registrationDone(KvNvPDMInputContextReactor* reactor) {
  if (reactor != m_registration) return;
  m_registration = nullptr;
  delete reactor;
}

// Offers the requested name to the client in a descriptor and reads the client's changes back from
// it. The host calls this directly, so exceptions are caught and reported here and the host's name
// is kept.
int KvNvPDMApplicationImpl::mapFileName(char** newName, const char* requested) {
  try {
    if (newName) *newName = nullptr;
    const std::string text = requested ? requested : "";
    // "plate.dwg|A" becomes "plate.dwg". Without a bar find gives npos, and substr then takes the
    // whole text.
    const MvString name = text.substr(0, text.find('|'));
    KvNvPDMApplicationImpl* service = instance(true);
    // The current drawing without an error record of its own: the host may be mapping a name for
    // a request of the client, whose codes stay as they are.
    KvDbDatabase* current = kvdbWorkingDatabase();
    KvNvCOMPtr<KvNvPDMDrawing> drawing;
    drawing.assign(current ? new (std::nothrow) KvNvPDMDrawingImpl(current) : nullptr);
    KvNvCOMPtr<KvNvPDMDrawingDescriptor> descriptor;
    descriptor.assign(new (std::nothrow) KvNvPDMDrawingDescriptor(name, MvString(), MvString(), 0, 0, MvString(),
                                                                  MvString(), MvString()));
    if (!descriptor) return kKvFileSelectNotHandled;
    service->m_notifier.mapFileName(drawing.get(), descriptor.get());
    MvString answer = descriptor->fullName;
    // A full name set by the client wins; directory and file name serve only when it is empty.
    // They are joined without a separator, so the directory has to end in one: "parts/" and
    // "plate.dwg" give "parts/plate.dwg".
    if (answer.isEmpty() && !descriptor->directory.isEmpty() && !descriptor->fileName.isEmpty())
      answer = descriptor->directory + descriptor->fileName;
    // An answer equal to the requested name but for case counts as no change, so the host goes on
    // with its own.
    if (answer.isEmpty() || answer.equalsNoCase(name) || !newName) return kKvFileSelectNotHandled;
    *newName = strdup(answer.c_str());
    // When the copy could not be allocated, *newName is null and the host's name is kept.
    return *newName ? 0 : kKvFileSelectNotHandled;
  } catch (...) {
    mvl_report_exception();
    return kKvFileSelectNotHandled;
  }
}

// Called through setMapHook, which has made sure that s_pServices is not null and that the state
// really changes. A refused call leaves m_mapHook as it was: false after a failed registration,
// true after a failed removal, so the next setMapHook tries again.
void KvNvPDMApplicationImpl::registerMapHook(bool on) {
  if (on) m_mapHook = s_pServices->registerMapFileCallback(kServiceName, &mapFileName, false, false);
  else m_mapHook = !s_pServices->registerMapFileCallback(kServiceName, nullptr, true, false);
  // The slot belongs to these services only. setMapHook compares them with the current ones and
  // comes back here to register by name when the host has exchanged them.
  m_mapServices = s_pServices;
  m_mapSlot = s_pServices->mapFileCallbackSlot(kServiceName);
}

bool KvNvPDMApplicationImpl::setEventSink(KvNvPDMEventSink* sink) {
  m_notifier.setSink(sink);
  return true;
}

bool KvNvPDMApplicationImpl::removeEventSink() {
  m_notifier.setSink(nullptr);
  return true;
}

KvNvPDMDataSet* KvNvPDMApplicationImpl::newDataSet() { return new (std::nothrow) KvNvPDMDataSetImpl; }

KvNvPDMLocator* KvNvPDMApplicationImpl::newLocator(const KvNvPDMVector& position, double scale) {
  return new (std::nothrow) KvNvPDMLocatorImpl(KvGePoint3d(position.x, position.y, position.z), scale);
}

bool KvNvPDMApplicationImpl::activate(KvNvPDMDrawing* drawing) {
  KvApDocManager* docs = kvDocManagerPtr();
  KvDbDatabase* db = drawing ? drawing->database() : nullptr;
  KvApDocument* doc = kvnvPdmFindDocument(db);
  // Requires that the document found holds this very database, so that no other drawing is
  // activated in its place.
  if (!docs || !doc || doc->database() != db) return false;
  // Documents are switched in the application context; from a command the switch is passed to the
  // host to be run there.
  if (docs->isApplicationContext()) docs->activateDocument(doc);
  else docs->executeInApplicationContext(activateDocument, doc);
  return true;
}

void* KvNvPDMApplicationImpl::mainWindow() { return kdsw_korvMainWnd(); }

// ---- data sets on objects ----

bool KvNvPDMApplicationImpl::setXData(const KvDbObjectId* id, const MvString& key, KvNvPDMDataSet* dataSet) {
  KvNvPDMError record("KvNvPDMApplicationImpl::setXData");
  // A null id means the current drawing itself, whose own setXData then does the work. getXData
  // and removeXData divide the cases in the same way.
  if (!id || id->isNull()) {
    KvNvCOMPtr<KvNvPDMDrawing> drawing;
    drawing.assign(currentDrawingFor(record));
    return drawing ? drawing->setXData(key, dataSet) : false;
  }
  // Only this module's own data sets can be turned into a chain; the cast gives null for a foreign
  // implementation and for a null argument alike.
  auto* set = dynamic_cast<KvNvPDMDataSetImpl*>(dataSet);
  if (!set) {
    record.error(kKvNvPDMInvalidArguments, 15);
    return false;
  }
  KvRbChain chain(set->toXrecordChain());
  if (!chain.get()) {
    record.error(kKvNvPDMInternalError, 20);
    return false;
  }
  // The unique_ptr owns the record until the dictionary has taken it, so the failure returns below
  // free it.
  auto xrecord = std::make_unique<KvDbXrecord>();
  if (xrecord->setFromRbChain(chain.get()) != Kv::eOk) {
    record.error(kKvNvPDMInternalError, 20);
    return false;
  }
  KvDbObjectPointer<KvDbObject> object(*id, KvDb::kForRead, true);
  if (!object) {
    record.error(kKvNvPDMInternalError, 30);
    return false;
  }
  // The object is opened for reading and upgraded to writing only when the extension dictionary
  // has to be made. If it has one already, only the dictionary is opened for writing.
  if (object->extensionDictionary().isNull()) {
    if (object->upgradeOpen() != Kv::eOk) {
      record.error(kKvNvPDMInternalError, 40);
      return false;
    }
    if (object->createExtensionDictionary() != Kv::eOk) {
      record.error(kKvNvPDMInternalError, 50);
      return false;
    }
  }
  KvDbObjectPointer<KvDbDictionary> dictionary(object->extensionDictionary(), KvDb::kForWrite);
  if (!dictionary) {
    record.error(kKvNvPDMInternalError, 60);
    return false;
  }
  KvDbObjectId stored;
  if (dictionary->setAt(key.c_str(), xrecord.get(), stored) != Kv::eOk) {
    record.error(kKvNvPDMInternalError, 70);
    return false;
  }
  // After setAt the database owns the record, so it is given up by the unique_ptr and closed;
  // deleting it here would destroy an object the database still uses.
  xrecord.release()->close();
  return true;
}

KvNvPDMDataSet* KvNvPDMApplicationImpl::getXData(const KvDbObjectId* id, const MvString& key) {
  KvNvPDMError record("KvNvPDMApplicationImpl::getXData");
  if (!id || id->isNull()) {
    KvNvCOMPtr<KvNvPDMDrawing> drawing;
    drawing.assign(currentDrawingFor(record));
    return drawing ? drawing->getXData(key) : nullptr;
  }
  // Only ids are carried from step to step: the inner blocks close the object and then the
  // dictionary before the next one is opened.
  KvDbObjectId dictionaryId;
  {
    KvDbObjectPointer<KvDbObject> object(*id, KvDb::kForRead, true);
    if (!object) {
      record.error(kKvNvPDMInternalError, 30);
      return nullptr;
    }
    dictionaryId = object->extensionDictionary();
  }
  // An object without an extension dictionary simply has no data, so null is returned with no
  // error recorded. A key missing from an existing dictionary does record one, with detail 50.
  if (dictionaryId.isNull()) return nullptr;
  KvDbObjectId recordId;
  {
    KvDbObjectPointer<KvDbDictionary> dictionary(dictionaryId, KvDb::kForRead);
    if (!dictionary) {
      record.error(kKvNvPDMInternalError, 40);
      return nullptr;
    }
    if (dictionary->getAt(key.c_str(), recordId) != Kv::eOk) {
      record.error(kKvNvPDMInternalError, 50);
      return nullptr;
    }
  }
  KvDbObjectPointer<KvDbXrecord> xrecord(recordId, KvDb::kForRead);
  if (!xrecord) {
    record.error(kKvNvPDMInternalError, 60);
    return nullptr;
  }
  KvRbChain chain(xrecord->rbChain());
  if (!chain.get()) {
    record.error(kKvNvPDMInternalError, 70);
    return nullptr;
  }
  KvNvCOMPtr<KvNvPDMDataSetImpl> set;
  set.assign(new (std::nothrow) KvNvPDMDataSetImpl);
  if (!set || !set->fromXrecordChain(chain.get())) {
    record.error(kKvNvPDMInternalError, 80);
    return nullptr;
  }
  // Passes the reference on to the caller; on the failure paths above the pointer releases the set
  // itself.
  return set.detach();
}

bool KvNvPDMApplicationImpl::removeXData(const KvDbObjectId* id, const MvString& key) {
  KvNvPDMError record("KvNvPDMApplicationImpl::removeXData");
  if (!id || id->isNull()) {
    KvNvCOMPtr<KvNvPDMDrawing> drawing;
    drawing.assign(currentDrawingFor(record));
    return drawing ? drawing->removeXData(key) : false;
  }
  KvDbObjectPointer<KvDbObject> object(*id, KvDb::kForRead, true);
  if (!object) {
    record.error(kKvNvPDMInternalError, 30);
    return false;
  }
  // Without an extension dictionary there is nothing to remove, which counts as success. If the
  // dictionary exists but lacks the key, the result is false with detail 70.
  if (object->extensionDictionary().isNull()) return true;
  bool empty = false;
  {
    KvDbObjectPointer<KvDbDictionary> dictionary(object->extensionDictionary(), KvDb::kForWrite);
    if (!dictionary) {
      record.error(kKvNvPDMInternalError, 60);
      return false;
    }
    KvDbObjectId removed;
    if (dictionary->remove(key.c_str(), removed) != Kv::eOk) {
      record.error(kKvNvPDMInternalError, 70);
      return false;
    }
    // Taking the entry out of the dictionary only yields the record's id; the record itself is
    // erased in this separate step.
    KvDbObjectPointer<KvDbObject> gone(removed, KvDb::kForWrite);
    if (gone) gone->erase();
    // Noted inside the block and used after it, so that the dictionary is closed before it is
    // released. Removing one of two keys leaves one entry and the dictionary stays; removing the
    // last leaves 0 and it may go.
    empty = dictionary->numEntries() == 0;
  }
  // Mere tidying: if the upgrade fails, an empty dictionary stays behind and the removal still
  // counts as done.
  if (empty && object->upgradeOpen() == Kv::eOk) object->releaseExtensionDictionary();
  return true;
}
