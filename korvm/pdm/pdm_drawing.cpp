/*
 * Puts counted client objects over host databases, documents and layouts, and turns client
 * requests into host calls. A drawing keeps only a database pointer; its document is looked up
 * again among the open ones on each request, so a closed document shows up as not found. Client
 * data sets travel as result-buffer chains through extension records, and properties through the
 * summary info. The two saves require the current document and install a command object in the
 * shared state before they call the host. Failures usually give null or false, with details in an
 * error record made by the method.
 */
#include "korvm/pdm/pdm_drawing.h"

#include <memory>
#include <new>
#include <string>

#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/kvdb_summary_info.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_layouts.h"
#include "korvane/ed/kved_menus.h"
#include "korvane/ed/kved_modules.h"
#include "korvane/rx/host_names.h"
#include "korvm/base/sysvar_holder.h"
#include "korvm/base/xmf_reader.h"
#include "kvme/kvme_sysvar_manager.h"
#include "korvm/pdm/pdm_application.h"
#include "korvm/pdm/pdm_bstr.h"
#include "korvm/pdm/pdm_comp_def.h"
#include "korvm/pdm/pdm_component_mgr.h"
#include "korvm/pdm/pdm_data_set.h"
#include "korvm/pdm/pdm_dwg_props.h"
#include "korvm/pdm/pdm_error.h"
#include "korvm/pdm/pdm_interception.h"
#include "korvm/pdm/pdm_object_reference.h"
#include "mavren/mvl_heap.h"
#include "win/kvwin_files.h"

namespace {

// Message 62 of module 673 of the host's message file: the title of the save dialog.
constexpr int kMessageModule = 673;
constexpr int kSaveDialogTitle = 62;

// The file of the database's document, else the path the host records for an external
// reference; empty when neither is known.
MvString fileNameOf(const KvDbDatabase* db) {
  // An open document settles the answer even when its name is empty; the external reference path
  // is tried only for a database without a document.
  if (KvApDocument* doc = kvnvPdmFindDocument(db)) return doc->fileName();
  return kvdbOriginalXrefFullPathFor(db);
}

// INVALID_FILE_ATTRIBUTES has all its bits set, so without the first test a missing file would
// count as read-only. A path whose attributes cannot be read counts as writable.
bool fileIsReadOnly(const MvString& path) {
  const uint32_t attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// The folder of a path with its last separator ("\" or "/"), and the rest.
void splitPath(const MvString& full, MvString& directory, MvString& fileName) {
  // Both separators count, whichever comes last: "C:\work/a.dwg" has it at 7, which gives the
  // folder "C:\work/" and the name "a.dwg". The folder is written while full is still needed for
  // the name, so directory must not be the same object as full.
  const size_t slash = full.str().find_last_of("\\/");
  if (slash == std::string::npos) {
    directory = MvString();
    fileName = full;
    return;
  }
  directory = full.left(slash + 1);
  fileName = full.mid(slash + 1);
}

// The extension of a path without its ".", or empty.
MvString extensionOf(const MvString& path) {
  MvString directory, fileName;
  // The folder is cut off first so that a dot in it is not taken for the extension's:
  // "C:\v1.2\plan" gives an empty extension, not "2\plan". With several dots the last one counts,
  // so "a.b.dwg" gives "dwg".
  splitPath(path, directory, fileName);
  const size_t dot = fileName.reverseFind('.');
  return dot == std::string::npos ? MvString() : fileName.mid(dot + 1);
}

// Works on its own copy, so the caller's path keeps its separators. Both sides of a comparison
// must go through here: "C:\jobs/a.dwg" becomes "C:/jobs/a.dwg".
std::string sameSeparators(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// A client's file type may come as ".dxf" or "dxf", and both must reach the format comparisons as
// "dxf". One dot is taken off, no more.
MvString withoutLeadingDot(MvString format) { return format.at(0) == '.' ? format.mid(1) : format; }

// Callback for the message file reader. The text goes through "%s" so that a percent sign in it is
// not read as a format.
void printReaderMessage(const char* text) { kvutPrintf("%s\n", text ? text : ""); }

// The save dialog's title, kept once it is not empty.
MvString saveDialogTitle() {
  static MvString title;
  // An empty title is looked up again at the next save, but the message file itself is tried only
  // once per run. Without a title the dialog is given null.
  if (title.isEmpty()) {
    kvnvPdmOpenMessageFile();
    const char* text = xmf_get_message(kMessageModule, kSaveDialogTitle, nullptr);
    if (text) title = text;
  }
  return title;
}

// The host's file navigation dialog for a save; false when it was cancelled.
bool askSavePath(const char* extensions, MvString& path) {
  const MvString title = saveDialogTitle();
  KvRbChain result;
  const int status =
      kvedGetFileNavDialog(title.isEmpty() ? nullptr : title.c_str(), nullptr, extensions, nullptr, 1, result.out());
  // All four tests must hold before the string is read: the result may be missing or of another
  // type. The caller's path is written only when a file was chosen.
  const bool chosen = status == RTNORM && result && result->restype == RTSTR && result->resval.str;
  if (chosen) path = result->resval.str;
  return chosen;
}

// The save of a client request: its command object installed for the time of the save, removed
// on every way out (the document's state is looked up again: the save may have changed it).
class SaveCommandScope {
 public:
  explicit SaveCommandScope(KvNvPDMData* state) : m_state(state) {}
  SaveCommandScope(const SaveCommandScope&) = delete;
  SaveCommandScope& operator=(const SaveCommandScope&) = delete;
  ~SaveCommandScope() {
    // The pointer is compared before it is followed: if the save made another state current,
    // m_state is not dereferenced.
    if (KvNvPDMData::current() == m_state) m_state->clearCommand();
  }

 private:
  KvNvPDMData* m_state;
};

}  // namespace

KvApDocument* kvnvPdmFindDocument(const KvDbDatabase* db) {
  KvApDocManager* docs = kvDocManagerPtr();
  // A null database is turned away here; otherwise it would match a document that has no database.
  if (!db || !docs) return nullptr;
  for (KvApDocument* doc : docs->documents())
    if (doc->database() == db) return doc;
  return nullptr;
}

void kvnvPdmOpenMessageFile() {
  static bool tried = false;
  if (tried) return;
  // Set before the attempt, so a file that is not found or does not open is not searched for again
  // in this run.
  tried = true;
  char path[1024] = "";
  if (kvedFindFile("korv.xmx", path, sizeof path) != RTNORM) path[0] = '\0';
  xmf_open(path, printReaderMessage);
}

bool KvNvPDMUtilCom::getKorvApplication(KvNvCOMPtr<IKorvApplication>& application, KvNvPDMError& record) {
  KvWinApp* app = kvedGetKorvWinApp();
  IDispatch* dispatch = app ? app->getIDispatch(false) : nullptr;
  void* found = nullptr;
  if (!dispatch || FAILED(dispatch->QueryInterface(IID_IKorvApplication, &found)) || !found) {
    record.error(kKvNvPDMInternalError, 10);
    return false;
  }
  // QueryInterface returned a pointer that already carries a reference; attach hands that one to
  // the caller's smart pointer.
  application.attach(static_cast<IKorvApplication*>(found));
  return true;
}

// ---- drawings ----

int32_t KvNvPDMDrawingImpl::release() {
  // The count starts at 1 for whoever made the wrapper. The destructor is private, so this is how
  // a client ends it; after the delete, m_count is gone and the answer must be the literal 0.
  if (--m_count > 0) return m_count;
  delete this;
  return 0;
}

KvNvPDMDrawingImpl::~KvNvPDMDrawingImpl() {
  // The dictionary belongs to the wrapper alone and is deleted. The component manager may still be
  // held by a client, so only the wrapper's reference is given back.
  delete m_productData;
  if (m_componentMgr) m_componentMgr->release();
}

KvNvPDMSpaces* KvNvPDMDrawingImpl::spaces() { return new (std::nothrow) KvNvPDMSpacesImpl(m_database); }

KvNvPDMComponentMgr* KvNvPDMDrawingImpl::componentManager() {
  // The manager's first reference stays with the drawing until its destructor, and each call adds
  // one for the caller, who must release it. If memory runs out the member stays null and the next
  // call tries again.
  if (!m_componentMgr) m_componentMgr = new (std::nothrow) KvNvPDMComponentMgrImpl(m_database);
  if (m_componentMgr) m_componentMgr->addRef();
  return m_componentMgr;
}
// ---- the client's data sets and the drawing's properties ----

KvNvUtilDictionary* KvNvPDMDrawingImpl::productDataDictionary() {
  // The result stays the wrapper's, so callers must not delete it. It must not be used after the
  // wrapper's last release.
  if (!m_productData) m_productData = new (std::nothrow) KvNvUtilDictionary(m_database, "KNVPDM");
  return m_productData;
}

bool KvNvPDMDrawingImpl::setXData(const MvString& key, KvNvPDMDataSet* dataSet) {
  KvNvPDMError record("KvNvPDMDrawingImpl::setXData");
  // The cast gives null both for a null argument and for a client's own implementation of the
  // interface, which has no toXrecordChain.
  auto* set = dynamic_cast<KvNvPDMDataSetImpl*>(dataSet);
  if (!set) {
    record.error(kKvNvPDMInvalidArguments, 10);
    return false;
  }
  // An empty set still has its leading 90 0 node in the stored form, so a null chain here means
  // that the conversion failed, not that there was nothing to store.
  KvRbChain chain(set->toXrecordChain());
  if (!chain) {
    record.error(kKvNvPDMInternalError, 20);
    return false;
  }
  auto xrecord = std::make_unique<KvDbXrecord>();
  KvNvUtilDictionary* dictionary = productDataDictionary();
  if (xrecord->setFromRbChain(chain.get()) != Kv::eOk || !dictionary) {
    record.error(kKvNvPDMInternalError, 30);
    return false;
  }
  if (!dictionary->setAt(key.c_str(), xrecord.get())) {
    // Taken into the drawing before the entry failed: it goes as an object nobody owns.
    if (xrecord->objectId().isValid()) {
      xrecord->erase();
      xrecord.release()->close();
    }
    record.error(kKvNvPDMInternalError, 40);
    return false;
  }
  // The record now lives in the drawing's database, so it is closed and not deleted. The
  // unique_ptr has to let go of it, or it would delete an object that the database owns.
  xrecord.release()->close();
  return true;
}

KvNvPDMDataSet* KvNvPDMDrawingImpl::getXData(const MvString& key) {
  KvNvPDMError record("KvNvPDMDrawingImpl::getXData");
  KvNvUtilDictionary* dictionary = productDataDictionary();
  if (!dictionary) {
    record.error(kKvNvPDMInternalError, 10);
    return nullptr;
  }
  KvDbObjectId id;
  if (!dictionary->getAt(key.c_str(), id)) {
    record.error(kKvNvPDMInternalError, 20);
    return nullptr;
  }
  // A lookup that succeeds with a null id returns null without an error, unlike the failures above
  // and below, which record one.
  if (id.isNull()) return nullptr;
  KvDbObjectPointer<KvDbXrecord> xrecord(id, KvDb::kForRead);
  if (!xrecord) {
    record.error(kKvNvPDMInternalError, 30);
    return nullptr;
  }
  KvRbChain chain(xrecord->rbChain());
  if (!chain) {
    record.error(kKvNvPDMInternalError, 40);
    return nullptr;
  }
  KvNvCOMPtr<KvNvPDMDataSetImpl> set;
  set.assign(new (std::nothrow) KvNvPDMDataSetImpl);
  if (!set) {
    record.error(kKvNvPDMOutOfMemory, 50);
    return nullptr;
  }
  // A malformed chain can leave entries in the set that were read before the fault. The smart
  // pointer drops that partial set on the way out; only a complete one is detached for the caller.
  if (!set->fromXrecordChain(chain.get())) {
    record.error(kKvNvPDMInternalError, 60);
    return nullptr;
  }
  return set.detach();
}

bool KvNvPDMDrawingImpl::removeXData(const MvString& key) {
  KvNvPDMError record("KvNvPDMDrawingImpl::removeXData");
  KvNvUtilDictionary* dictionary = productDataDictionary();
  if (!dictionary) {
    record.error(kKvNvPDMInternalError, 10);
    return false;
  }
  if (!dictionary->remove(key.c_str())) {
    record.error(kKvNvPDMInternalError, 20);
    return false;
  }
  return true;
}

KvNvPDMDataSet* KvNvPDMDrawingImpl::getAttributes() {
  KvNvPDMError record("KvNvPDMDrawingImpl::getAttributes");
  KvDbDatabaseSummaryInfo* read = nullptr;
  if (!m_database || kvdbGetSummaryInfo(m_database, read) != Kv::eOk || !read) {
    record.error(kKvNvPDMInternalError, 10);
    return nullptr;
  }
  const std::unique_ptr<KvDbDatabaseSummaryInfo> info(read);
  KvNvPDMApplication* application = KvNvPDMApplicationImpl::instance(true);
  KvNvCOMPtr<KvNvPDMDataSet> set;
  set.assign(application ? application->newDataSet() : nullptr);
  if (!set) {
    record.error(kKvNvPDMInternalError, 20);
    return nullptr;
  }
  for (int i = 0; i < info->numCustomInfo(); ++i) {
    char* name = nullptr;
    char* text = nullptr;
    if (info->getCustomSummaryInfo(i, name, text) == Kv::eOk && name && text) {
      KvNvPDMValue value{};
      value.type = kKvNvPDMString;
      value.value.str = text;
      set->set(name, value);
    }
    // Freed on each turn, whether the property was taken or skipped: both buffers belong to the
    // caller of getCustomSummaryInfo.
    mvl_free(name);
    mvl_free(text);
  }
  KvNvPDMDwgProps props(m_database);
  // Only a warning: the client still gets the set with the custom properties gathered above.
  if (!props.readInto(set.get())) record.warning(kKvNvPDMInternalError, 30);
  return set.detach();
}

bool KvNvPDMDrawingImpl::setAttributes(KvNvPDMDataSet* dataSet) {
  KvNvPDMError record("KvNvPDMDrawingImpl::setAttributes");
  KvDbDatabaseSummaryInfo* read = nullptr;
  if (!m_database || !dataSet || kvdbGetSummaryInfo(m_database, read) != Kv::eOk || !read) {
    record.error(kKvNvPDMInternalError, 10);
    return false;
  }
  const std::unique_ptr<KvDbDatabaseSummaryInfo> info(read);
  bool changed = false;
  MvString name;
  KvNvPDMValue value{};
  for (int32_t i = 0; i < dataSet->count() && dataSet->item(i, name, value); ++i) {
    // Standard names are left to writeFrom below, so they do not also become custom properties.
    // Values that are not text are passed over without an error, and a null text is stored as
    // empty. The loop only sets properties; it removes none that the data set lacks.
    if (value.type != kKvNvPDMString || KvNvPDMDwgProps::isStandardName(name)) continue;
    if (info->setCustomSummaryInfo(name.c_str(), value.value.str ? value.value.str : "") == Kv::eOk) changed = true;
  }
  // The loop changes only the copy in info; this call puts it into the drawing, and only if at
  // least one property was accepted. It comes before writeFrom, so when that fails the custom
  // properties are already stored.
  if (changed && kvdbPutSummaryInfo(info.get()) != Kv::eOk) {
    record.error(kKvNvPDMInternalError, 20);
    return false;
  }
  KvNvPDMDwgProps props(m_database);
  if (!props.writeFrom(dataSet)) {
    record.error(kKvNvPDMInternalError, 30);
    return false;
  }
  return true;
}

KvNvPDMSpace* KvNvPDMDrawingImpl::currentSpace() {
  KvNvPDMError record("KvNvPDMDrawingImpl::currentSpace");
  // The wrapped drawing's active layout, not that of whichever drawing is current.
  KvApLayoutManager* layouts = kvapLayoutManager();
  const KvDbObjectId layout = layouts && m_database ? layouts->activeLayoutId(m_database) : KvDbObjectId();
  if (layout.isNull()) {
    record.error(kKvNvPDMInternalError, 10);
    return nullptr;
  }
  return new (std::nothrow) KvNvPDMSpaceImpl(layout);
}

KvNvPDMSpace* KvNvPDMDrawingImpl::getModelSpace() {
  if (!m_database) return nullptr;
  KvDbObjectPointer<KvDbBlockTable> table(m_database->blockTableId(), KvDb::kForRead);
  if (!table) return nullptr;
  KvNvPDMError record("KvNvPDMDrawingImpl::getModelSpace");
  KvDbObjectId id;
  if (table->getAt("*Model_Space", id) != Kv::eOk || id.isNull()) {
    record.error(kKvNvPDMInternalError, 20);
    return nullptr;
  }
  KvApLayoutManager* layouts = kvapLayoutManager();
  // A space is identified by its layout, so the block's id has to be translated before it is
  // wrapped.
  const KvDbObjectId layout = layouts ? layouts->layoutOfBlock(id) : KvDbObjectId();
  if (layout.isNull()) {
    record.error(kKvNvPDMInternalError, 30);
    return nullptr;
  }
  return new (std::nothrow) KvNvPDMSpaceImpl(layout);
}

KvNvPDMDrawingDescriptor* KvNvPDMDrawingImpl::descriptor() {
  KvNvPDMError record("KvNvPDMDrawingImpl::descriptor");
  if (!m_database) {
    record.error(kKvNvPDMInternalError, 10);
    return nullptr;
  }
  MvString full, directory, fileName, fileType;
  int32_t readOnly = 0;
  bool fromDocument = false;
  // A pending name comes first, so during a save under a new name the client sees the target and
  // not the old file. Next comes the open document, then the recorded external reference path.
  if (!m_pendingFileName.isEmpty()) {
    full = m_pendingFileName;
  } else if (KvApDocument* doc = kvnvPdmFindDocument(m_database)) {
    full = doc->fileName();
    readOnly = doc->isReadOnly() ? 1 : 0;
    fromDocument = true;
  } else {
    full = kvdbOriginalXrefFullPathFor(m_database);
  }
  if (!full.isEmpty()) {
    // A document answers for itself; any other path is judged by its file's attributes. A pending
    // target that does not exist yet therefore reports 0.
    if (!fromDocument) readOnly = fileIsReadOnly(full) ? 1 : 0;
    splitPath(full, directory, fileName);
    fileType = extensionOf(full);
  }
  const int32_t metric = m_database->measurement() == 1 ? 1 : 0;
  return new (std::nothrow)
      KvNvPDMDrawingDescriptor(full, directory, fileName, metric, readOnly, fileType, MvString(), m_templateName);
}

KvNvPDMApplication* KvNvPDMDrawingImpl::application() { return KvNvPDMApplicationImpl::instance(true); }

bool KvNvPDMDrawingImpl::hasFileName() { return m_database && !fileNameOf(m_database).isEmpty(); }

bool KvNvPDMDrawingImpl::isModified() {
  // DBMOD of the wrapped drawing's document; a drawing whose state cannot be read counts as
  // modified.
  KvApDocument* doc = kvnvPdmFindDocument(m_database);
  return !doc || kvedHasUnsavedChanges(doc);
}

bool KvNvPDMDrawingImpl::isCurrentDocument() const {
  KvApDocManager* docs = kvDocManagerPtr();
  KvApDocument* doc = kvnvPdmFindDocument(m_database);
  return doc && docs && docs->curDocument() == doc;
}

bool KvNvPDMDrawingImpl::save() {
  KvNvPDMError record("KvNvPDMDrawingImpl::save");
  if (!m_database) {
    record.error(kKvNvPDMInternalError, 10);
    return false;
  }
  // A drawing without a name gives false with no error recorded, unlike the refusals around it.
  if (!hasFileName()) return false;
  if (!isCurrentDocument()) {
    record.error(kKvNvPDMNotSupported, 20);
    return false;
  }
  KvNvPDMData* state = KvNvPDMData::current();
  if (!state) {
    record.error(kKvNvPDMInternalError, 30);
    return false;
  }
  KvApDocument* doc = kvnvPdmFindDocument(m_database);
  const MvString path = fileNameOf(m_database);
  // Made before setCommand so that each return below clears the command. Locals go in reverse
  // order, so the database access ends while the command is still installed.
  SaveCommandScope command(state);
  state->setCommand(new (std::nothrow) KvNvPDMCmdSAVEAS(this, nullptr, nullptr));
  // The comparison below ignores case, so "plan.DWG" passes as "dwg"; a name without an extension,
  // such as "plan", is treated as "dwg" too.
  MvString format = withoutLeadingDot(extensionOf(path));
  if (format.isEmpty()) format = "dwg";
  KvMeDbAccess lock(m_database, 1, 2);
  KvNvPDMSuppressGuard quiet(false);
  if (format.equalsNoCase("dwg") || format.equalsNoCase("dwt"))
    return kvDocManagerPtr()->saveDocument(doc, nullptr) == RTNORM;
  // A drawing exchange file, and any other type, is not saved over its own file: the client
  // saves it under a name of its choice instead.
  record.error(kKvNvPDMNotSupported, 40);
  return false;
}

bool KvNvPDMDrawingImpl::saveAs(KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context) {
  KvNvPDMError record("KvNvPDMDrawingImpl::saveAs");
  if (!m_database) {
    record.error(kKvNvPDMInternalError, 10);
    return false;
  }
  // saveAsWithCOM saves the application's active document, whatever drawing it is called for.
  // Without this check another drawing's request would save the wrong document.
  if (!isCurrentDocument()) {
    record.error(kKvNvPDMNotSupported, 20);
    return false;
  }
  MvString path;
  // The descriptor's path is used unless the context asks for the host's dialog; without a
  // descriptor the dialog is always shown. It offers only "dwg" when a context is given without
  // allFormats, and all three types otherwise. A cancelled dialog gives false with no error.
  if (descriptor && (!context || !context->hostDialog)) {
    path = descriptor->fullPathToOpen();
  } else if (!askSavePath(context && !context->allFormats ? "dwg" : "dwg;dxf;dwt", path)) {
    return false;
  }
  if (path.isEmpty()) {
    record.error(kKvNvPDMNotSupported, 30);
    return false;
  }
  assertNoOtherCommand();
  KvNvPDMData* state = KvNvPDMData::current();
  if (!state) {
    record.error(kKvNvPDMInternalError, 40);
    return false;
  }
  SaveCommandScope command(state);
  state->setCommand(new (std::nothrow) KvNvPDMCmdSAVEAS(this, descriptor, context));
  // The descriptor's type wins over the path's extension, and "dwg" is the last resort: an empty
  // type with "a.dxf" gives "dxf", and with "a" gives "dwg".
  MvString format = descriptor ? descriptor->fileType : MvString();
  if (format.isEmpty()) format = extensionOf(path);
  format = withoutLeadingDot(format);
  if (format.isEmpty()) format = "dwg";
  KvMeDbAccess lock(m_database, 1, 2);
  KvNvPDMSuppressGuard quiet(context != nullptr);
  return saveAsWithCOM(path, format, record);
}

bool KvNvPDMDrawingImpl::saveAsWithCOM(const MvString& path, const MvString& format, KvNvPDMError& record) {
  KvNvCOMPtr<IKorvApplication> application;
  if (!KvNvPDMUtilCom::getKorvApplication(application, record)) return false;
  KvNvCOMPtr<IKorvDocument> document;
  if (FAILED(application->get_ActiveDocument(document.out())) || !document) {
    record.error(kKvNvPDMInternalError, 50);
    return false;
  }
  LONG type = 0;
  if (format.equalsNoCase("dwg")) type = kKvSaveAsDrawing;
  else if (format.equalsNoCase("dxf")) type = kKvSaveAsDxf;
  else if (format.equalsNoCase("dwt")) type = kKvSaveAsTemplate;
  else {
    record.error(kKvNvPDMNotSupported, 60);
    return false;
  }
  // The wide text belongs to name, which must therefore outlive the SaveAs call.
  KvNvPDM_BSTR name(path);
  if (!name.wide()) {
    record.error(kKvNvPDMInvalidArguments, 70);
    return false;
  }
  // The answer is the host's: a save that failed is not reported as done.
  if (FAILED(document->SaveAs(name.wide(), kvwinVariantLong(type), kvwinVariantMissing()))) {
    record.error(kKvNvPDMInternalError, 80);
    return false;
  }
  return true;
}

bool KvNvPDMDrawingImpl::activateSpace(KvNvPDMSpace* space) {
  KvNvPDMError record("KvNvPDMDrawingImpl::activateSpace");
  auto* impl = dynamic_cast<KvNvPDMSpaceImpl*>(space);
  KvApLayoutManager* layouts = kvapLayoutManager();
  if (!impl || !layouts) {
    record.error(kKvNvPDMInternalError, 10);
    return false;
  }
  // The error has to be recorded for the failure to reach the caller, because the result is read
  // from lastError and not from this status.
  if (layouts->setCurrentLayoutId(impl->layoutId()) != Kv::eOk) record.error(kKvNvPDMInternalError, 20);
  return KvNvPDMError::lastError() == 0;
}

KvNvPDMObjectReference* KvNvPDMDrawingImpl::objectPick(const MvString& prompt) {
  KvNvPDMError record("KvNvPDMDrawingImpl::objectPick");
  kds_name ent = {0, 0};
  double point[3] = {0, 0, 0};
  const int status = kvedEntSel(prompt.c_str(), ent, point);
  if (status == RTCAN) {
    record.error(kKvNvPDMUserCancelled, 10);
    return nullptr;
  }
  // ent was zeroed before the pick, so two zeros mean that nothing was hit. This test must come
  // before the general status check, which returns null without telling the client why.
  if (ent[0] == 0 && ent[1] == 0) {
    record.error(kKvNvPDMNothingSelected, 20);
    return nullptr;
  }
  if (status != RTNORM) return nullptr;
  KvDbObjectId id;
  if (kvdbGetObjectId(id, ent) != Kv::eOk) {
    record.error(kKvNvPDMInternalError, 30);
    return nullptr;
  }
  return new (std::nothrow) KvNvPDMObjectReferenceImpl(id);
}

KvNvPDMObjectReference* KvNvPDMDrawingImpl::createObjectReference(const KvDbObjectId& id) {
  return new (std::nothrow) KvNvPDMObjectReferenceImpl(id);
}

// ---- the collection ----

int32_t KvNvPDMDrawingsImpl::release() {
  if (--m_count > 0) return m_count;
  delete this;
  return 0;
}

int32_t KvNvPDMDrawingsImpl::count() {
  KvNvPDMError record("KvNvPDMDrawingsImpl::count");
  KvApDocManager* docs = kvDocManagerPtr();
  if (!docs) {
    record.error(kKvNvPDMOutOfMemory, 10);
    return 0;
  }
  return docs->documentCount();
}

// Each call makes a new wrapper with its own count, so two wrappers of one drawing are different
// objects; compare their database() instead.
KvNvPDMDrawing* KvNvPDMDrawingsImpl::itemForDatabase(KvDbDatabase* database) {
  return new (std::nothrow) KvNvPDMDrawingImpl(database);
}

KvNvPDMDrawing* KvNvPDMDrawingsImpl::item(const MvString& fileName) {
  KvNvPDMError record("KvNvPDMDrawingsImpl::item");
  KvApDocManager* docs = kvDocManagerPtr();
  if (!docs) {
    record.error(kKvNvPDMOutOfMemory, 10);
    return nullptr;
  }
  // File names compare as file names: letter case and the kind of separator do not matter.
  const std::string wanted = sameSeparators(fileName.str());
  for (KvApDocument* doc : docs->documents())
    if (kvhostNameEq(sameSeparators(doc->fileName()), wanted)) return new (std::nothrow) KvNvPDMDrawingImpl(doc->database());
  return nullptr;
}

KvNvPDMDrawing* KvNvPDMDrawingsImpl::item(int32_t index) {
  KvNvPDMError record("KvNvPDMDrawingsImpl::item");
  KvApDocManager* docs = kvDocManagerPtr();
  if (!docs) {
    record.error(kKvNvPDMOutOfMemory, 10);
    return nullptr;
  }
  // The list is taken once, so that the range check and the access see the same documents. An
  // index outside it gives null without an error.
  const std::vector<KvApDocument*> open = docs->documents();
  if (index < 0 || index >= static_cast<int32_t>(open.size())) return nullptr;
  return new (std::nothrow) KvNvPDMDrawingImpl(open[index]->database());
}

// ---- spaces ----

int32_t KvNvPDMSpaceImpl::release() {
  if (--m_count > 0) return m_count;
  delete this;
  return 0;
}

MvString KvNvPDMSpaceImpl::name() {
  KvNvPDMError record("KvNvPDMSpaceImpl::name");
  KvDbObjectPointer<KvDbLayout> layout(m_layoutId, KvDb::kForRead);
  const char* text = layout ? layout->getLayoutName() : nullptr;
  if (!text || !*text) {
    record.error(kKvNvPDMInternalError, 10);
    return MvString();
  }
  // The returned string is built before layout goes out of scope and closes the object the text
  // came from.
  return text;
}

KvNvPDMDrawing* KvNvPDMSpaceImpl::drawing() {
  KvNvPDMError record("KvNvPDMSpaceImpl::drawing");
  KvDbObjectPointer<KvDbLayout> layout(m_layoutId, KvDb::kForRead);
  KvDbDatabase* db = layout ? layout->database() : nullptr;
  if (!db) {
    record.error(kKvNvPDMInternalError, 10);
    return nullptr;
  }
  return new (std::nothrow) KvNvPDMDrawingImpl(db);
}

// ---- the spaces of a drawing ----

int32_t KvNvPDMSpacesImpl::release() {
  if (--m_count > 0) return m_count;
  delete this;
  return 0;
}

KvDbObjectId KvNvPDMSpacesImpl::layoutDictionary(KvNvPDMError& record) const {
  KvDbObjectId id;
  const KvDbObjectId named = m_database ? m_database->namedObjectsDictionaryId() : KvDbObjectId();
  if (!named.isNull()) {
    KvDbObjectPointer<KvDbDictionary> dictionary(named, KvDb::kForRead);
    // A failed lookup resets the id, so the single null test below covers a missing database, an
    // unreadable dictionary and a missing entry alike.
    if (!dictionary || dictionary->getAt("KORV_LAYOUT", id) != Kv::eOk) id = KvDbObjectId();
  }
  if (id.isNull()) record.error(kKvNvPDMInternalError, 10);
  return id;
}

int32_t KvNvPDMSpacesImpl::count() {
  KvNvPDMError record("KvNvPDMSpacesImpl::count");
  const KvDbObjectId layouts = layoutDictionary(record);
  if (layouts.isNull()) return 0;
  KvDbObjectPointer<KvDbDictionary> dictionary(layouts, KvDb::kForRead);
  // Declared after the dictionary so that the iterator is destroyed first, while the dictionary is
  // still open.
  std::unique_ptr<KvDbDictionaryIterator> it(dictionary ? dictionary->newIterator() : nullptr);
  if (!it) {
    record.error(kKvNvPDMInternalError, 20);
    return 0;
  }
  int32_t n = 0;
  for (; !it->done(); it->next()) ++n;
  return n;
}

KvNvPDMSpace* KvNvPDMSpacesImpl::item(int32_t index) {
  KvNvPDMError record("KvNvPDMSpacesImpl::item");
  const KvDbObjectId layouts = layoutDictionary(record);
  if (layouts.isNull()) return nullptr;
  KvDbObjectPointer<KvDbDictionary> dictionary(layouts, KvDb::kForRead);
  std::unique_ptr<KvDbDictionaryIterator> it(dictionary ? dictionary->newIterator() : nullptr);
  if (!it) {
    record.error(kKvNvPDMInternalError, 20);
    return nullptr;
  }
  // The position is counted in the iterator's order, the same walk that count makes: index 2
  // passes over two entries and wraps the third. A negative index or one past the end matches
  // nothing and gives null without an error.
  for (int32_t at = 0; !it->done(); it->next(), ++at) {
    if (at != index) continue;
    if (it->objectId().isNull()) {
      record.error(kKvNvPDMInternalError, 30);
      return nullptr;
    }
    return new (std::nothrow) KvNvPDMSpaceImpl(it->objectId());
  }
  return nullptr;
}

KvNvPDMSpace* KvNvPDMSpacesImpl::item(const MvString& layoutName) {
  KvNvPDMError record("KvNvPDMSpacesImpl::item (2)");
  const KvDbObjectId layouts = layoutDictionary(record);
  if (layouts.isNull()) return nullptr;
  KvDbObjectPointer<KvDbDictionary> dictionary(layouts, KvDb::kForRead);
  KvDbObjectId id;
  if (!dictionary || dictionary->getAt(layoutName.c_str(), id) != Kv::eOk || id.isNull()) {
    record.error(kKvNvPDMInternalError, 20);
    return nullptr;
  }
  return new (std::nothrow) KvNvPDMSpaceImpl(id);
}

KvNvPDMSpace* KvNvPDMSpacesImpl::itemForId(const KvDbObjectId& layoutId) {
  // Opened only to make sure that the id leads to a layout; the space keeps the id, not the open
  // object. An id that does not open as one gives null, and no error is recorded.
  KvDbObjectPointer<KvDbLayout> layout(layoutId, KvDb::kForRead);
  return layout ? new (std::nothrow) KvNvPDMSpaceImpl(layoutId) : nullptr;
}
