// The dispatcher's host reactors: one per host source (the editor, each database, the document
// manager, the profile manager, each document's transactions, long transactions, the dynamic
// linker, and the sibling module's save and document services), attached while its queue has
// clients and forwarding each notification to that queue.
#include <algorithm>
#include <vector>

#include "korvane/ed/kved.h"
#include "korvane/rx/kvrx.h"
#include "korvm/app/event_dispatcher_internal.h"
#include "korvm/app/settings_service.h"
#include "korvm/input/snap_settings_dict.h"
#include "kvme/kvme_services.h"

namespace mvdisp {

// What the dispatcher's host reactors share: the dispatcher, and each notification handled
// inside hostCall (nothing a client throws goes back to the host).
template <class Host>
class HostReactor : public Host, public HostLink {
 protected:
  explicit HostReactor(MvDispImpl* d) : m_d(d) {}
  template <class F>
  void run(F&& work) {
    // hostCall returns at once when this reactor is no longer hooked. Otherwise it counts the call
    // in m_hostCalls until the work ends, which keeps retire() from deleting this object while one
    // of its methods is still on the stack.
    m_d->hostCall(this, work);
  }
  // Forwarded to the raw host reactors of the queue (of the key, for the keyed queues), whose
  // client kind is the queue's index.
  // A notification of every command (bit) goes only to the clients that handle it: none, and
  // nothing is done.
  template <class F>
  void toQueue(int qi, const char* event, F&& call, const void* key = nullptr, uint32_t bit = 0) {
    // A bit of 0 means the notification is not filtered. Otherwise handled() answers from a mask
    // kept until the registrations change, so an unwanted notification costs one comparison and
    // never enters hostCall. In a mode other than normal it answers true, so that monitor and
    // trace still show the call.
    if (bit && !m_d->handled(qi, bit)) return;
    // The first qi picks the queue and the second is the client kind. This works because the kind
    // constants of raw reactors equal the queue indexes: for kQiProfile, 4, the kind mask is 1 <<
    // 4 = 16. The mask also guards the cast, as clients are kept as void* and rawEvent casts them
    // to Host without a check, so Host must be the reactor type of that queue.
    run([&] { m_d->template rawEvent<Host>(qi, qi, event, false, call, key, bit); });
  }
  // Forwarded to the Editor queue: its raw editor reactors and program reactors.
  template <class FR, class FP>
  void toEditor(const char* event, FR&& raw, FP&& prog, uint32_t bit = 0) {
    if (bit && !m_d->handled(kQiEditor, bit)) return;
    // editorEvent accepts two kinds, editor (1) and program (9), a mask of 2 + 512 = 514. It looks
    // at the kind of each client to choose between raw and prog, so both callables must make the
    // same notification.
    run([&] { m_d->editorEvent(event, raw, prog, bit); });
  }
  // Not owned. The dispatcher makes and deletes its host reactors.
  MvDispImpl* m_d;
};

// A host reactor on one of the host's single sources (the editor, the document manager ...),
// which find() gives: added to it when made, taken off when unhooked.
template <class Host, class Source, Source* (*find)()>
class SourceReactor : public HostReactor<Host> {
 public:
  // A reactor that went through retire() has been unhooked already, so unhook() runs a second time
  // here and has to bear being repeated. Inside a destructor the call resolves to this class's own
  // version.
  ~SourceReactor() override { unhook(); }
  void unhook() override {
    // The source is asked for again here instead of being remembered from the constructor, so a
    // source that is gone by now gives null and is left alone.
    if (Source* source = find()) source->removeReactor(this);
    // Once this is false hostCall forwards nothing more, even if the object lives on in the
    // retired list. The this-> is needed because the base class depends on a template parameter.
    this->hooked = false;
  }

 protected:
  explicit SourceReactor(MvDispImpl* d) : HostReactor<Host>(d) {
    // Without a source the object is still made, but it is added to nothing.
    if (Source* source = find()) source->addReactor(this);
  }
};

// The host editor's notifications, forwarded to the Editor queue.
class MvEditorReactor : public SourceReactor<KvEditorReactor, KvEditor, kvedEditor> {
 public:
  explicit MvEditorReactor(MvDispImpl* d) : SourceReactor(d) {}
// Generates one override that passes its arguments on unchanged. For example
// MVDISP_ED(beginDwgOpen, (const char* f), (f)) becomes beginDwgOpen(const char* f), which calls
// r->beginDwgOpen(f) on raw and program clients alike under the event name "beginDwgOpen". The
// lambdas capture by reference, which holds because delivery ends before the override returns.
#define MVDISP_ED(NAME, PARAMS, ARGS)                                                     \
  void NAME PARAMS override {                                                             \
    toEditor(#NAME, [&](KvEditorReactor* r) { r->NAME ARGS; },                            \
             [&](MvDispReactor* r) { r->NAME ARGS; });                                    \
  }
// The notifications of every command, to the clients that handle them.
#define MVDISP_ED_EVERY(NAME, PARAMS, ARGS, BIT)                                          \
  void NAME PARAMS override {                                                             \
    toEditor(#NAME, [&](KvEditorReactor* r) { r->NAME ARGS; },                            \
             [&](MvDispReactor* r) { r->NAME ARGS; }, MvDisp::BIT);                       \
  }
// The notifications of one command, to the clients that handle them and that command.
#define MVDISP_ED_COMMAND(NAME, BIT)                                                      \
  void NAME(const char* c) override {                                                     \
    m_d->commandEvent<&KvEditorReactor::NAME, &MvDispReactor::NAME>(this, #NAME, c, MvDisp::BIT); \
  }
  // Overloads such as the two of beginInsert share an event name, and the types of the arguments
  // select the matching client method. Arguments taken by non-const reference, such as
  // KvDbIdMapping&, are the host's own objects: what one client changes, the next client and the
  // host see.
  MVDISP_ED(unknownCommand, (const char* c, void* x), (c, x))
  MVDISP_ED_COMMAND(commandWillStart, kECommandWillStart)
  MVDISP_ED_COMMAND(commandEnded, kECommandEnded)
  MVDISP_ED_COMMAND(commandCancelled, kECommandCancelled)
  MVDISP_ED_COMMAND(commandFailed, kECommandFailed)
  MVDISP_ED_EVERY(lispWillStart, (const char* l), (l), kELispWillStart)
  MVDISP_ED_EVERY(lispEnded, (), (), kELispEnded)
  MVDISP_ED_EVERY(lispCancelled, (), (), kELispCancelled)
  MVDISP_ED(beginClose, (KvDbDatabase* db), (db))
  MVDISP_ED(beginDxfIn, (KvDbDatabase* db), (db))
  MVDISP_ED(abortDxfIn, (KvDbDatabase* db), (db))
  MVDISP_ED(dxfInComplete, (KvDbDatabase* db), (db))
  MVDISP_ED(beginDxfOut, (KvDbDatabase* db), (db))
  MVDISP_ED(abortDxfOut, (KvDbDatabase* db), (db))
  MVDISP_ED(dxfOutComplete, (KvDbDatabase* db), (db))
  MVDISP_ED(beginDwgOpen, (const char* f), (f))
  MVDISP_ED(endDwgOpen, (const char* f), (f))
  MVDISP_ED(dwgFileOpened, (KvDbDatabase* db, const char* f), (db, f))
  MVDISP_ED(databaseConstructed, (KvDbDatabase* db), (db))
  MVDISP_ED(beginInsert, (KvDbDatabase* t, const KvGeMatrix3d& m, KvDbDatabase* f), (t, m, f))
  MVDISP_ED(beginInsert, (KvDbDatabase* t, const char* b, KvDbDatabase* f), (t, b, f))
  MVDISP_ED(otherInsert, (KvDbDatabase* t, KvDbIdMapping& m, KvDbDatabase* f), (t, m, f))
  MVDISP_ED(abortInsert, (KvDbDatabase* t), (t))
  MVDISP_ED(endInsert, (KvDbDatabase* t), (t))
  MVDISP_ED(wblockNotice, (KvDbDatabase* db), (db))
  MVDISP_ED(beginWblock, (KvDbDatabase* t, KvDbDatabase* f), (t, f))
  MVDISP_ED(beginWblock, (KvDbDatabase* t, KvDbDatabase* f, const KvDbObjectId& b), (t, f, b))
  MVDISP_ED(beginWblock, (KvDbDatabase* t, KvDbDatabase* f, const KvGePoint3d*& p), (t, f, p))
  MVDISP_ED(otherWblock, (KvDbDatabase* t, KvDbIdMapping& m, KvDbDatabase* f), (t, m, f))
  MVDISP_ED(abortWblock, (KvDbDatabase* t), (t))
  MVDISP_ED(endWblock, (KvDbDatabase* t), (t))
  MVDISP_ED(beginDeepClone, (KvDbDatabase* t, KvDbIdMapping& m), (t, m))
  MVDISP_ED(beginDeepCloneXlation, (KvDbIdMapping& m, int* s), (m, s))
  MVDISP_ED(abortDeepClone, (KvDbIdMapping& m), (m))
  MVDISP_ED(endDeepClone, (KvDbIdMapping& m), (m))
  MVDISP_ED_EVERY(sysVarChanged, (const char* v, bool ok), (v, ok), kESysVarChanged)
  MVDISP_ED_EVERY(sysVarWillChange, (const char* v), (v), kESysVarWillChange)
  MVDISP_ED(beginAttach, (KvDbDatabase* t, const char* f, KvDbDatabase* s), (t, f, s))
  MVDISP_ED(otherAttach, (KvDbDatabase* t, KvDbDatabase* s), (t, s))
  MVDISP_ED(abortAttach, (KvDbDatabase* s), (s))
  MVDISP_ED(endAttach, (KvDbDatabase* t), (t))
  MVDISP_ED(redirected, (const KvDbObjectId& n, const KvDbObjectId& o), (n, o))
  MVDISP_ED(comandeered, (KvDbDatabase* t, const KvDbObjectId& i, KvDbDatabase* f), (t, i, f))
  MVDISP_ED(beginRestore, (KvDbDatabase* t, const char* n, KvDbDatabase* f), (t, n, f))
  MVDISP_ED(abortRestore, (KvDbDatabase* t), (t))
  MVDISP_ED(endRestore, (KvDbDatabase* t), (t))
  MVDISP_ED(xrefSubcommandBindItem, (KvDbDatabase* h, int a, const KvDbObjectId& b), (h, a, b))
  MVDISP_ED(xrefSubcommandAttachItem, (KvDbDatabase* h, int a, const char* p), (h, a, p))
  MVDISP_ED(xrefSubcommandOverlayItem, (KvDbDatabase* h, int a, const char* p), (h, a, p))
  MVDISP_ED(xrefSubcommandDetachItem, (KvDbDatabase* h, int a, const KvDbObjectId& b), (h, a, b))
  MVDISP_ED(xrefSubcommandPathItem, (int a, const KvDbObjectId& b, const char* p), (a, b, p))
  MVDISP_ED(xrefSubcommandReloadItem, (KvDbDatabase* h, int a, const KvDbObjectId& b), (h, a, b))
  MVDISP_ED(xrefSubcommandUnloadItem, (KvDbDatabase* h, int a, const KvDbObjectId& b), (h, a, b))
  MVDISP_ED(undoSubcommandAuto, (int a, bool s), (a, s))
  MVDISP_ED(undoSubcommandControl, (int a, int o), (a, o))
  MVDISP_ED(undoSubcommandBegin, (int a), (a))
  MVDISP_ED(undoSubcommandEnd, (int a), (a))
  MVDISP_ED(undoSubcommandMark, (int a), (a))
  MVDISP_ED(undoSubcommandBack, (int a), (a))
  MVDISP_ED(undoSubcommandNumber, (int a, int n), (a, n))
  MVDISP_ED(pickfirstModified, (), ())
  MVDISP_ED(layoutSwitched, (const char* l), (l))
  MVDISP_ED(docFrameMovedOrResized, (int64_t f, bool m), (f, m))
  MVDISP_ED(mainFrameMovedOrResized, (int64_t f, bool m), (f, m))
  MVDISP_ED(beginDoubleClick, (const KvGePoint3d& p), (p))
  MVDISP_ED(beginRightClick, (const KvGePoint3d& p), (p))
  MVDISP_ED(toolbarBitmapSizeWillChange, (bool l), (l))
  MVDISP_ED(toolbarBitmapSizeChanged, (bool l), (l))
  MVDISP_ED(beginWblockObjects, (KvDbDatabase* f, KvDbIdMapping& m), (f, m))
#undef MVDISP_ED
#undef MVDISP_ED_EVERY
#undef MVDISP_ED_COMMAND
  void databaseToBeDestroyed(KvDbDatabase* db) override {
    // Delivery and clean-up share one run() on purpose. If the last Editor client leaves during
    // the delivery, this reactor is unhooked, and a second run() would then do nothing and skip
    // databaseGone.
    run([&] {
      m_d->editorEvent("databaseToBeDestroyed", [&](KvEditorReactor* r) { r->databaseToBeDestroyed(db); },
                       [&](MvDispReactor* r) { r->databaseToBeDestroyed(db); });
      // This comes after the clients were called, so they can still reach the database's values
      // during their notification. The false says that the database is not yet being taken down,
      // so its own reactor can still be removed from it in the usual way.
      m_d->databaseGone(db, false);
    });
  }
};

// The sibling module's save notifications, forwarded to the Editor queue.
class KvNvKvMeEditorReactor : public HostReactor<KvMeEditorReactor> {
 public:
  explicit KvNvKvMeEditorReactor(MvDispImpl* d) : HostReactor(d) {
    // The reactor is handed over in the second argument, the place for an editor reactor; the
    // document creation reactor below uses the third. The result is kept because only a successful
    // registration may be undone later.
    m_published = KvMeService::service()->addService("KvNvDispEdReacService", this, nullptr);
  }
  ~KvNvKvMeEditorReactor() override { unhook(); }
  void unhook() override {
    // Services are removed by name, not by object. The flag keeps this reactor from removing a
    // name it did not register, and makes the second unhook() from the destructor do nothing.
    if (m_published) KvMeService::service()->removeService("KvNvDispEdReacService");
    m_published = false;
    hooked = false;
  }
  // The last argument stops here, as the clients' beginSave takes only the database and the name.
  void beginSave(KvDbDatabase* db, const char* name, int) override {
    toEditor("beginSave", [&](KvEditorReactor* r) { r->beginSave(db, name); },
             [&](MvDispReactor* r) { r->beginSave(db, name); });
  }
  void saveComplete(KvDbDatabase* db, const char* name) override {
    toEditor("saveComplete", [&](KvEditorReactor* r) { r->saveComplete(db, name); },
             [&](MvDispReactor* r) { r->saveComplete(db, name); });
  }
  void abortSave(KvDbDatabase* db) override {
    toEditor("abortSave", [&](KvEditorReactor* r) { r->abortSave(db); },
             [&](MvDispReactor* r) { r->abortSave(db); });
  }
  void downgradeSave(KvDbDatabase* db) override {
    // Program reactors only; the raw editor reactors have no such notification.
    toEditor("downgradeSave", [&](KvEditorReactor*) {}, [&](MvDispReactor* r) { r->downgradeSave(db); });
    // The drawing settings and the snap settings' filter objects go from a drawing saved for an
    // older release.
    run([&] {
      if (KvNvSnapSettingsDict* snap = KvNvSnapSettingsDict::current())
        snap->eraseEntriesOfClass(KvKnvFilterDat::desc());
      KvRxDictionary* registry = kvrxSysRegistry();
      // A missing registry and a missing entry both end up as a null dict, so the one test that
      // follows covers them.
      KvRxObject* dict = registry ? registry->at("ServiceDictionary") : nullptr;
      // The isKindOf test has to come before the static_cast below. The return leaves only the
      // lambda, so hostCall still brings its count back down, and the snap entries erased above
      // stay erased.
      if (!dict || !dict->isKindOf(KvRxDictionary::desc())) return;
      KvRxObject* found = static_cast<KvRxDictionary*>(dict)->at(KNV_SETTINGS_SERVICE_NAME);
      // dynamic_cast gives null both for a missing service and for an object of another type, and
      // the drawing settings are then left as they are.
      if (auto* svc = dynamic_cast<KvNvSettingsUtility*>(found)) svc->removeAllSettings(db);
    });
  }

 private:
  bool m_published = false;
};

// One database's notifications, forwarded to that database's queue.
class MvDbDatabaseReactor : public HostReactor<KvDbDatabaseReactor> {
 public:
  // The database must not be null, since it is used at once; attach() makes no reactor for a null
  // key. The const_cast is needed because the dispatcher keeps its keys as const pointers, while
  // adding a reactor changes the database.
  MvDbDatabaseReactor(MvDispImpl* d, const KvDbDatabase* db) : HostReactor(d), m_db(db) {
    const_cast<KvDbDatabase*>(db)->addReactor(this);
  }
  ~MvDbDatabaseReactor() override { unhook(); }
  void unhook() override {
    // A null m_db means that the reactor was taken off before or that the database is being
    // destroyed. In both cases the database must not be touched, so a repeated unhook() has no
    // effect on it.
    if (m_db) const_cast<KvDbDatabase*>(m_db)->removeReactor(this);
    m_db = nullptr;
    hooked = false;
  }
// The queue is looked up by m_db, the database this reactor was made for, while the clients
// receive the db argument just as the host passed it.
#define MVDISP_DB(NAME, PARAMS, ARGS)                                                   \
  void NAME PARAMS override {                                                           \
    run([&] {                                                                           \
      m_d->databaseEvent(m_db, #NAME, [&](KvDbDatabaseReactor* r) { r->NAME ARGS; },    \
                         [&](MvDispReactor* r) { r->NAME ARGS; });                      \
    });                                                                                 \
  }
  MVDISP_DB(objectAppended, (const KvDbDatabase* db, const KvDbObject* o), (db, o))
  MVDISP_DB(objectUnAppended, (const KvDbDatabase* db, const KvDbObject* o), (db, o))
  MVDISP_DB(objectReAppended, (const KvDbDatabase* db, const KvDbObject* o), (db, o))
  MVDISP_DB(objectOpenedForModify, (const KvDbDatabase* db, const KvDbObject* o), (db, o))
  MVDISP_DB(objectModified, (const KvDbDatabase* db, const KvDbObject* o), (db, o))
  MVDISP_DB(objectErased, (const KvDbDatabase* db, const KvDbObject* o, bool e), (db, o, e))
#undef MVDISP_DB
  void goodbye(const KvDbDatabase* db) override {
    // The database is being destroyed and drops its reactors itself.
    m_db = nullptr;
    // The parameter is passed because m_db is already null. It was cleared first so that retiring
    // this reactor as part of databaseGone does not call removeReactor on a database in
    // destruction. The reactor can be retired from inside its own method here, and hostCall then
    // puts off the deletion until the method has returned.
    run([&] { m_d->databaseGone(db, true); });
  }
  // Drops the pointer without calling the database, so that a later unhook() or deletion leaves it
  // alone. The hooked flag is not changed.
  void forget() { m_db = nullptr; }

 private:
  const KvDbDatabase* m_db;
};

// The host document manager's notifications, forwarded to the Document queue, with the value
// switching and document-created bookkeeping of the dispatcher.
class MvDispDocManagerReactor : public SourceReactor<KvApDocManagerReactor, KvApDocManager, kvDocManagerPtr> {
 public:
  explicit MvDispDocManagerReactor(MvDispImpl* d) : SourceReactor(d) {}
  // These six go to dispatcher methods of the same names instead of toQueue, because the
  // dispatcher keeps its own state about documents. The lock and activation notices further down
  // need no such state and go straight to the queue.
  void documentCreateStarted(KvApDocument* doc) override { run([&] { m_d->documentCreateStarted(doc); }); }
  void documentCreated(KvApDocument* doc) override { run([&] { m_d->documentCreated(doc); }); }
  void documentToBeDestroyed(KvApDocument* doc) override { run([&] { m_d->documentToBeDestroyed(doc); }); }
  void documentDestroyed(KvApDocument* doc) override { run([&] { m_d->documentDestroyed(doc); }); }
  void documentCreateCanceled(KvApDocument* doc) override { run([&] { m_d->documentCreateCanceled(doc); }); }
  void documentBecameCurrent(KvApDocument* doc) override { run([&] { m_d->documentBecameCurrent(doc); }); }
  // The host leaves the lock notices of every command out while no client handles them.
  bool hearsLockModes() const override {
    // The answer is true as soon as one raw document client (kind 5, mask 32) handles one of the
    // three notices, or when the queue's mode is not normal. It changes with the registrations and
    // the mode, so changed() and setMode() both call lockHearingChanged() to have the host ask
    // again.
    return hooked && m_d->handledBy(kQiDocument, 1u << kKindDocument,
                                    MvDisp::kELockModeWillChange | MvDisp::kELockModeChanged |
                                        MvDisp::kELockModeChangeVetoed);
  }
  void documentLockModeWillChange(KvApDocument* doc, KvApDocLockMode a, KvApDocLockMode b,
                                  KvApDocLockMode c, const char* cmd) override {
    // hearsLockModes() answers for the three notices together, so each is filtered again by its
    // own bit. With one client that handles only kELockModeChanged the host is told yes, and this
    // notice is then dropped in toQueue. The nullptr is the unused key, given only to reach the
    // bit parameter.
    toQueue(kQiDocument, "documentLockModeWillChange",
            [&](KvApDocManagerReactor* r) { r->documentLockModeWillChange(doc, a, b, c, cmd); }, nullptr,
            MvDisp::kELockModeWillChange);
  }
  void documentLockModeChangeVetoed(KvApDocument* doc, const char* cmd) override {
    toQueue(kQiDocument, "documentLockModeChangeVetoed",
            [&](KvApDocManagerReactor* r) { r->documentLockModeChangeVetoed(doc, cmd); }, nullptr,
            MvDisp::kELockModeChangeVetoed);
  }
  void documentLockModeChanged(KvApDocument* doc, KvApDocLockMode a, KvApDocLockMode b,
                               KvApDocLockMode c, const char* cmd) override {
    toQueue(kQiDocument, "documentLockModeChanged",
            [&](KvApDocManagerReactor* r) { r->documentLockModeChanged(doc, a, b, c, cmd); }, nullptr,
            MvDisp::kELockModeChanged);
  }
  void documentToBeActivated(KvApDocument* doc) override {
    toQueue(kQiDocument, "documentToBeActivated", [&](KvApDocManagerReactor* r) { r->documentToBeActivated(doc); });
  }
  void documentToBeDeactivated(KvApDocument* doc) override {
    toQueue(kQiDocument, "documentToBeDeactivated",
            [&](KvApDocManagerReactor* r) { r->documentToBeDeactivated(doc); });
  }
  void documentActivated(KvApDocument* doc) override {
    toQueue(kQiDocument, "documentActivated", [&](KvApDocManagerReactor* r) { r->documentActivated(doc); });
  }
};

// The sibling module's document creation: announces documents the host has not announced yet.
class KnvDispKvMeDocReac : public HostReactor<KvMeDocManagerReactor> {
 public:
  explicit KnvDispKvMeDocReac(MvDispImpl* d) : HostReactor(d) {
    m_published = KvMeService::service()->addService("KvNvDocCreatedService", nullptr, this);
  }
  ~KnvDispKvMeDocReac() override { unhook(); }
  void unhook() override {
    if (m_published) KvMeService::service()->removeService("KvNvDocCreatedService");
    m_published = false;
    hooked = false;
  }
  void documentCreated(KvMeDoc* doc) override {
    // A null document is passed on as a null host document instead of being dropped here.
    run([&] { m_d->kvmeDocumentCreated(doc ? doc->kvDocument() : nullptr); });
  }

 private:
  bool m_published = false;
};

// Profile notifications, given to the raw profile reactors of the Profile queue. They carry no
// notification bit, so they are delivered whichever notifications the clients asked for.
class MvDispProfileManagerReactor
    : public SourceReactor<KvApProfileManagerReactor, KvApProfileManager, kvProfileManagerPtr> {
 public:
  explicit MvDispProfileManagerReactor(MvDispImpl* d) : SourceReactor(d) {}
#define MVDISP_PROFILE(NAME)                                                              \
  void NAME(const char* p) override {                                                     \
    toQueue(kQiProfile, #NAME, [&](KvApProfileManagerReactor* r) { r->NAME(p); });        \
  }
  MVDISP_PROFILE(currentProfileWillChange)
  MVDISP_PROFILE(currentProfileChanged)
  MVDISP_PROFILE(currentProfileWillBeReset)
  MVDISP_PROFILE(currentProfileReset)
  MVDISP_PROFILE(profileWillReset)
  MVDISP_PROFILE(profileReset)
#undef MVDISP_PROFILE
};

// One document's transactions, forwarded to that document's Transaction queue.
class MvDispTransactionReactor : public HostReactor<KvTransactionReactor> {
 public:
  MvDispTransactionReactor(MvDispImpl* d, KvApDocument* doc) : HostReactor(d), m_doc(doc) {
    // Transactions are watched on the document's own manager, not on a global source, hence one
    // reactor per document and no use of SourceReactor. The document must not be null.
    doc->transactionManager()->addReactor(this);
  }
  ~MvDispTransactionReactor() override { unhook(); }
  void unhook() override {
    // A document closed while a client was still registered for it took its transaction
    // manager along: only an open document is told.
    KvApDocManager* dm = kvDocManagerPtr();
    if (m_doc && dm) {
      std::vector<KvApDocument*> open = dm->documents();
      // Up to this point m_doc is only compared as an address. It is dereferenced only once it is
      // found among the open documents, since the pointer may belong to a document that is already
      // gone.
      if (std::find(open.begin(), open.end(), m_doc) != open.end()) m_doc->transactionManager()->removeReactor(this);
    }
    m_doc = nullptr;
    hooked = false;
  }
// The document chooses the range of clients, while tm is passed through unchanged. The count n is
// a reference to the host's variable, so a change made by one client reaches the clients after it
// and the host.
#define MVDISP_TRANSACTION(NAME)                                                                   \
  void NAME(int& n, KvTransactionManager* tm) override {                                           \
    const void* key = m_doc;                                                                       \
    toQueue(kQiTransaction, #NAME, [&](KvTransactionReactor* r) { r->NAME(n, tm); }, key);         \
  }
  MVDISP_TRANSACTION(transactionAboutToStart)
  MVDISP_TRANSACTION(transactionStarted)
  MVDISP_TRANSACTION(transactionAboutToEnd)
  MVDISP_TRANSACTION(transactionEnded)
  MVDISP_TRANSACTION(transactionAboutToAbort)
  MVDISP_TRANSACTION(transactionAborted)
  MVDISP_TRANSACTION(endCalledOnOutermostTransaction)
#undef MVDISP_TRANSACTION

 private:
  KvApDocument* m_doc;
};

// Long transaction notifications, given to the raw reactors of the Long Transaction queue. The
// transaction and the origins array go by reference, so clients work on the host's own objects.
class MvDispLongTransactionReactor
    : public SourceReactor<KvApLongTransactionReactor, KvApLongTransactionManager, kvapLongTransactionManager> {
 public:
  explicit MvDispLongTransactionReactor(MvDispImpl* d) : SourceReactor(d) {}
  void beginCheckOut(KvDbLongTransaction& t, KvDbObjectIdArray& origins) override {
    toQueue(kQiLongTransaction, "beginCheckOut",
            [&](KvApLongTransactionReactor* r) { r->beginCheckOut(t, origins); });
  }
  void endCheckOut(KvDbLongTransaction& t) override {
    toQueue(kQiLongTransaction, "endCheckOut", [&](KvApLongTransactionReactor* r) { r->endCheckOut(t); });
  }
  void beginCheckIn(KvDbLongTransaction& t) override {
    toQueue(kQiLongTransaction, "beginCheckIn", [&](KvApLongTransactionReactor* r) { r->beginCheckIn(t); });
  }
  void endCheckIn(KvDbLongTransaction& t) override {
    toQueue(kQiLongTransaction, "endCheckIn", [&](KvApLongTransactionReactor* r) { r->endCheckIn(t); });
  }
  void abortLongTransaction(KvDbLongTransaction& t) override {
    toQueue(kQiLongTransaction, "abortLongTransaction", [&](KvApLongTransactionReactor* r) { r->abortLongTransaction(t); });
  }

};

// Load and unload notices of the dynamic linker, given by name to the raw reactors of the DLinker
// queue.
class MvDispDLinkerReactor : public SourceReactor<KvRxDLinkerReactor, KvRxDynamicLinker, kvrxDynamicLinker> {
 public:
  explicit MvDispDLinkerReactor(MvDispImpl* d) : SourceReactor(d) {}
  void rxAppLoaded(const char* name) override {
    toQueue(kQiDLinker, "rxAppLoaded", [&](KvRxDLinkerReactor* r) { r->rxAppLoaded(name); });
  }
  void rxAppUnloaded(const char* name) override {
    toQueue(kQiDLinker, "rxAppUnloaded", [&](KvRxDLinkerReactor* r) { r->rxAppUnloaded(name); });
  }
};

// ---------------------------------------------------------------------------------------------
// Attaching and retiring the host reactors.

template <class R>
void MvDispImpl::retire(R*& reactor) {
  // Taking the pointer by reference lets the caller's member become null before unhook() runs, so
  // code reached from there already finds the reactor gone. Example: the last Editor client
  // removes itself during commandEnded, m_hostCalls is 1, the reactor is unhooked and put in
  // m_retired, and it is deleted when the count returns to 0.
  if (!reactor) return;
  HostLink* link = reactor;
  reactor = nullptr;
  link->unhook();
  // The host reactor whose method is running must outlive that method.
  if (m_hostCalls > 0) m_retired.push_back(link);
  else delete link;
}

void MvDispImpl::lockHearingChanged() {
  // Makes the document manager ask hearsLockModes() again. Without a document manager there is
  // nobody to tell.
  if (KvApDocManager* dm = kvDocManagerPtr()) dm->lockModeHearingChanged();
}

void MvDispImpl::deleteRetired() {
  std::vector<HostLink*> retired;
  // The list is emptied into a local one first, because the destructors call into host sources and
  // m_retired must not change under the loop. Callers come here only when m_hostCalls has dropped
  // to 0.
  retired.swap(m_retired);
  for (HostLink* r : retired) delete r;
}

// May be called again for a queue that already has its reactor: existing ones are kept. A second
// reactor on the same source would deliver every notification twice.
void MvDispImpl::attach(int qi, const void* key) {
  switch (qi) {
    case kQiDatabase:
      // A null key names no database and gets no reactor. The count test keeps an existing reactor
      // from being overwritten and lost while it is still attached to its database.
      if (key && !m_dbReactors.count(key))
        m_dbReactors[key] = new MvDbDatabaseReactor(this, static_cast<const KvDbDatabase*>(key));
      break;
    case kQiEditor:
      if (!m_editor) m_editor = new MvEditorReactor(this);
      // The Editor queue has two sources, the host editor and the sibling module's save service.
      // Each has its own test, so one that is missing is made even when the other exists.
      if (!m_kvmeEditor) m_kvmeEditor = new KvNvKvMeEditorReactor(this);
      break;
    case kQiDocument:
      if (!m_docs) m_docs = new MvDispDocManagerReactor(this);
      if (!m_kvmeDocs) m_kvmeDocs = new KnvDispKvMeDocReac(this);
      break;
    case kQiProfile:
      if (!m_profile) m_profile = new MvDispProfileManagerReactor(this);
      break;
    case kQiLongTransaction:
      if (!m_longTransaction) m_longTransaction = new MvDispLongTransactionReactor(this);
      break;
    case kQiDLinker:
      if (!m_dlinker) m_dlinker = new MvDispDLinkerReactor(this);
      break;
    case kQiTransaction:
      if (key && !m_transactionReactors.count(key))
        m_transactionReactors[key] =
            new MvDispTransactionReactor(this, const_cast<KvApDocument*>(static_cast<const KvApDocument*>(key)));
      break;
    default:
      break;  // the System and User queues have no host reactor
  }
}

void MvDispImpl::detach(int qi, const void* key) {
  switch (qi) {
    case kQiDatabase: {
      auto it = m_dbReactors.find(key);
      if (it != m_dbReactors.end()) {
        MvDbDatabaseReactor* r = it->second;
        // The entry leaves the map before the reactor is retired. retire() only sets the local r
        // to null, so without the erase the map would keep a pointer to a deleted object, and
        // attach() would take the database as already watched.
        m_dbReactors.erase(it);
        retire(r);
      }
      break;
    }
    case kQiTransaction: {
      auto it = m_transactionReactors.find(key);
      if (it != m_transactionReactors.end()) {
        MvDispTransactionReactor* r = it->second;
        m_transactionReactors.erase(it);
        retire(r);
      }
      break;
    }
    case kQiEditor:
      // Both reactors go together, since they feed the same queue. This can happen inside a method
      // of either one, in which case retire() unhooks it now and leaves the deletion for later.
      retire(m_editor);
      retire(m_kvmeEditor);
      break;
    case kQiDocument:
      retire(m_docs);
      retire(m_kvmeDocs);
      break;
    case kQiProfile:
      retire(m_profile);
      break;
    case kQiLongTransaction:
      retire(m_longTransaction);
      break;
    case kQiDLinker:
      retire(m_dlinker);
      break;
    default:
      break;
  }
}

void MvDispImpl::forgetDatabaseReactor(const KvDbDatabase* db) {
  auto it = m_dbReactors.find(db);
  // The reactor stays in the map and is only cut off from its database; detach() still has to
  // retire it. A database that is not watched is ignored.
  if (it != m_dbReactors.end()) it->second->forget();
}

void MvDispImpl::deleteHostReactors() {
  // The reactors in the maps are deleted directly, without retire(). Their destructors unhook them
  // first, so databases and open documents are not left with pointers to deleted reactors.
  for (auto& [db, r] : m_dbReactors) delete r;
  m_dbReactors.clear();
  for (auto& [doc, r] : m_transactionReactors) delete r;
  m_transactionReactors.clear();
  for (HostLink* r : m_retired) delete r;
  m_retired.clear();
}

// Null while the Editor queue has no host reactor. The object stays the dispatcher's and goes when
// the queue loses its last client, so the pointer should not be kept.
KvEditorReactor* MvDispImpl::getEditorReactor() { return m_editor; }

// The queue is given as a queue bit, not as an index, and is compared for equality, so two bits
// combined match neither case. The result is 0 when the attached reactor's veto() returned 0, and
// 2 when it returned something else, when no reactor is attached or for another queue.
int MvDispImpl::veto(int queue) {
  if (queue == MvDisp::kQEditor && m_editor) return m_editor->veto() == 0 ? 0 : 2;
  if (queue == MvDisp::kQLongTransaction && m_longTransaction) return m_longTransaction->veto() == 0 ? 0 : 2;
  return 2;
}

}  // namespace mvdisp
