// The sibling module KvMe: service registry and forwarded notifications.
#include "kvme/kvme_services.h"

#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/kved.h"

// The host reactors through which KvMe hears of saves and follows the documents (from its first
// use on), and tells the services of its new documents (while at least one is published).
struct KvMeService::HostReactors {
  // Each event walks the copy that services() returns and asks the live registry again before
  // every call, because a reactor may add or withdraw services while it is being told.
  struct Editor : KvEditorReactor {
    KvMeService* owner;
    explicit Editor(KvMeService* o) : owner(o) {}
    bool hearsCommands() const override { return false; }
    void beginSave(KvDbDatabase* db, const char* name) override {
      KvApDocument* doc = kvDocManagerPtr()->document(db);
      // A database without a host document is reported with the native format code.
      int format = doc ? doc->formatForSave() : KvDb::kNativeFormat;
      for (auto& [key, e] : owner->services())
        if (e.editor && owner->publishes(key, e.editor)) e.editor->beginSave(db, name, format);
    }
    void downgradeSave(KvDbDatabase* db, int) override {
      // The product's own older releases (1 and 2) know its objects.
      KvMeDoc* mine = owner->documentOf(db);
      // Version 0 also stands for a database that no open document has, so nobody is told then. A
      // version of 3 is passed on; 1 and 2 are not.
      int version = mine ? mine->downgradeSaveVer() : 0;
      if (version != 0 && version != 1 && version != 2) owner->notifyDowngradeSave(db);
    }
    void saveComplete(KvDbDatabase* db, const char* name) override {
      for (auto& [key, e] : owner->services())
        if (e.editor && owner->publishes(key, e.editor)) e.editor->saveComplete(db, name);
      // Comes after the loop, so that the services can still read the downgrade version while they
      // are told of the end of the save.
      saveEnded(db);
    }
    void abortSave(KvDbDatabase* db) override {
      for (auto& [key, e] : owner->services())
        if (e.editor && owner->publishes(key, e.editor)) e.editor->abortSave(db);
      saveEnded(db);
    }
    // The downgrade version served that save.
    void saveEnded(KvDbDatabase* db) {
      // Looks the record up without making one: a new record would start at version 0 anyway.
      if (KvApDocument* doc = kvDocManagerPtr()->document(db))
        if (KvMeDoc* mine = owner->document(doc)) mine->setDowngradeSaveVer(0);
    }
  };
  // Tells the services of KvMe's new documents; attached with the first service, so that
  // KvMe reports a document after the host's own reactors have heard of it.
  struct DocsCreated : KvApDocManagerReactor {
    KvMeService* owner;
    explicit DocsCreated(KvMeService* o) : owner(o) {}
    bool hearsLockModes() const override { return false; }
    void documentCreated(KvApDocument* doc) override {
      // The slot may already be filled, as documentOf can have made the record earlier; it is then
      // reused, which keeps one KvMeDoc per host document.
      KvMeDoc*& mine = owner->m_docs[doc];
      if (!mine) mine = new KvMeDoc(doc);
      for (auto& [key, e] : owner->services())
        if (e.doc && owner->publishes(key, e.doc)) e.doc->documentCreated(mine);
    }
  };
  // Drops KvMe's record of a closed document; attached from KvMe's first use on.
  struct DocsDestroyed : KvApDocManagerReactor {
    KvMeService* owner;
    explicit DocsDestroyed(KvMeService* o) : owner(o) {}
    bool hearsLockModes() const override { return false; }
    void documentDestroyed(KvApDocument* doc) override {
      auto it = owner->m_docs.find(doc);
      if (it == owner->m_docs.end()) return;
      // Pointers to this record that callers have kept are dead from here on, and its reference
      // transaction goes with it.
      delete it->second;
      owner->m_docs.erase(it);
    }
  };
  // The host is given the addresses of these three members, so the struct has to stay in place for
  // as long as they are attached.
  Editor editor;
  DocsCreated created;
  DocsDestroyed destroyed;
  explicit HostReactors(KvMeService* o) : editor(o), created(o), destroyed(o) {}
};

KvMeService* KvMeService::service() {
  // Built on the first call; its destructor, run at unload or exit, takes the reactors back from
  // the host.
  static KvMeService registry;
  return &registry;
}

void KvMeService::attachHost() {
  // Has to come first: it creates m_host, whose member is handed to the host below.
  followDocuments();
  if (m_servicesAttached) return;
  if (KvApDocManager* dm = kvDocManagerPtr()) dm->addReactor(&m_host->created);
  m_servicesAttached = true;
}

void KvMeService::detachHost() {
  // KvMe keeps its records of the open documents; only what it tells the services stops.
  if (!m_host || !m_servicesAttached) return;
  if (KvApDocManager* dm = kvDocManagerPtr()) dm->removeReactor(&m_host->created);
  m_servicesAttached = false;
}

// The caller gets the old pointer back and can install it again later; null leaves KvMe without a
// configuration.
KvMeConfig* KvMeService::setConfig(KvMeConfig* config) {
  KvMeConfig* old = m_config;
  m_config = config;
  return old;
}

KvMeService::~KvMeService() {
  // KvMe goes away with its library: the host must not keep reactors that live in it.
  detachHost();
  if (m_host && m_followingDocs) {
    if (KvApDocManager* dm = kvDocManagerPtr()) dm->removeReactor(&m_host->destroyed);
    if (KvEditor* ed = kvedEditor()) ed->removeReactor(&m_host->editor);
  }
  // The host holds plain pointers into m_host, so the removals above have to come before this.
  delete m_host;
  for (auto& [doc, mine] : m_docs) delete mine;
}

// Called on every documentOf, so it has to be cheap to repeat: m_host is made once, and the flag
// keeps the reactors from being added twice.
void KvMeService::followDocuments() {
  if (!m_host) m_host = new HostReactors(this);
  if (m_followingDocs) return;
  if (KvApDocManager* dm = kvDocManagerPtr()) dm->addReactor(&m_host->destroyed);
  if (KvEditor* ed = kvedEditor()) ed->addReactor(&m_host->editor);
  m_followingDocs = true;
}

bool KvMeService::addService(const char* name, KvMeEditorReactor* editorReactor,
                             KvMeDocManagerReactor* docReactor) {
  // The null test has to stand before count, which builds a std::string from the name. A taken
  // name keeps its first entry; nothing is overwritten.
  if (!name || !*name || m_services.count(name)) return false;
  m_services[name] = Entry{editorReactor, docReactor};
  // Runs for every service added, but only the first one after an empty registry attaches the
  // reactor.
  attachHost();
  return true;
}

bool KvMeService::removeService(const char* name) {
  if (!name || !m_services.erase(name)) return false;
  // With the last service gone only the document-created reactor is removed. The editor and
  // document-destroyed reactors stay, since the records of documents still need them.
  if (m_services.empty()) detachHost();
  return true;
}

bool KvMeService::hasService(const char* name) const { return name && m_services.count(name) > 0; }

// Only looks up and never makes a record, unlike documentOf; use it where asking must not change
// anything.
KvMeDoc* KvMeService::document(const KvApDocument* doc) const {
  auto it = m_docs.find(doc);
  return it == m_docs.end() ? nullptr : it->second;
}

KvMeDoc* KvMeService::currentDoc() {
  KvApDocManager* dm = kvDocManagerPtr();
  return documentOf(dm ? dm->curDocument() : nullptr);
}

KvMeDoc* KvMeService::documentOf(KvApDocument* doc) {
  if (!doc) return nullptr;
  // Before the record is made, so that the reactor that deletes it when the document closes is
  // already attached.
  followDocuments();
  // Indexing adds an empty slot for an unknown document, and the reference then fills that same
  // slot.
  KvMeDoc*& mine = m_docs[doc];
  if (!mine) mine = new KvMeDoc(doc);
  return mine;
}

KvMeDoc* KvMeService::documentOf(const KvDbDatabase* db) {
  KvApDocManager* dm = kvDocManagerPtr();
  return db && dm ? documentOf(dm->document(db)) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Documents and their transactions.

KvDbDatabase* KvMeDoc::database() const { return m_doc ? m_doc->database() : nullptr; }

bool KvMeDoc::lockDocument(bool write) {
  KvApDocManager* dm = kvDocManagerPtr();
  return m_doc && dm && dm->lockDocument(m_doc, write ? kKvDocLockWrite : kKvDocLockRead) == RTNORM;
}

void KvMeDoc::unlockDocument() {
  if (KvApDocManager* dm = kvDocManagerPtr(); m_doc && dm) dm->unlockDocument(m_doc);
}

std::vector<KvDbObjectId> KvMeDoc::externalReferences() const {
  std::vector<KvDbObjectId> refs;
  KvDbDatabase* db = database();
  if (!db) return refs;
  KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForRead);
  if (!table) return refs;
  for (const KvDbObjectId& id : table->recordIds()) {
    if (id.isErased()) continue;
    KvDbObjectPointer<KvDbBlockTableRecord> block(id, KvDb::kForRead);
    if (block && block->isFromExternalReference()) refs.push_back(id);
  }
  return refs;
}

// With LINE running and ZOOM started inside it the level is 2, currentCommandGlobalName takes LINE
// from the front of the list and editorStateCommand takes ZOOM from the back.
int KvMeDoc::commandLevel() const { return m_doc ? static_cast<int>(m_doc->activeCommands().size()) : 0; }

const char* KvMeDoc::currentCommandGlobalName() const {
  if (!m_doc || m_doc->activeCommands().empty()) return nullptr;
  return m_doc->activeCommands().front().c_str();
}

bool KvMeDoc::isNegativeCmdName() const { return m_doc && m_doc->commandAsTyped()[0] == '-'; }

const char* KvMeDoc::editorStateCommand() const {
  if (!m_doc || m_doc->activeCommands().empty()) return nullptr;
  return m_doc->activeCommands().back().c_str();
}

int KvMeTransactionMgr::openTransaction() {
  // The result is a status and not a truth value: 0 means opened, so a missing document answers 1.
  if (!m_doc) return 1;
  m_doc->transactionManager()->startTransaction();
  ++m_open;
  return 0;
}

int KvMeTransactionMgr::closeTransaction(bool commit) {
  // m_open counts only what openTransaction started. At 0 the host is not asked at all, so a
  // transaction begun elsewhere is not ended through an unmatched call.
  if (!m_doc || m_open == 0) return 1;
  KvTransactionManager* tm = m_doc->transactionManager();
  bool ok = commit ? tm->endTransaction() : tm->abortTransaction();
  // Lowered even when the host reports failure, so a transaction that failed to end is not tried a
  // second time.
  --m_open;
  return ok ? 0 : 1;
}

KvMeRefTransaction* KvMeTransactionMgr::openReferenceTransaction() {
  // A second call returns the same object with its cache intact. The manager owns it, so the
  // pointer is good only until closeReferenceTransaction or the end of the document's record.
  if (!m_reference) m_reference = std::make_unique<KvMeRefTransaction>();
  return m_reference.get();
}

KvMeRefTransaction* KvMeService::referenceTransaction(const KvDbDatabase* db) const {
  KvApDocManager* dm = kvDocManagerPtr();
  if (!db || !dm) return nullptr;
  // Goes through the host's open documents and the plain lookup, so that the question creates no
  // record.
  for (KvApDocument* doc : dm->documents())
    if (doc && doc->database() == db)
      if (KvMeDoc* me = document(doc)) return me->transactionManager()->referenceTransaction();
  return nullptr;
}

// Aborts from the innermost outwards: with three open and all going well, m_open falls from 3 to 0
// and the answer is 3. A failed abort ends the loop and is not counted.
int KvMeTransactionMgr::abortAll() {
  int n = 0;
  while (m_open > 0 && closeTransaction(false) == 0) ++n;
  return n;
}

void KvMeService::notifyDowngradeSave(KvDbDatabase* db) {
  for (auto& [key, e] : services())
    if (e.editor && publishes(key, e.editor)) e.editor->downgradeSave(db);
}

bool KvMeService::publishes(const std::string& name, const void* reactor) const {
  // A service withdrawn while the others are being told is not told any more: its reactors
  // may be gone.
  auto it = m_services.find(name);
  // The address is compared as well as the name, so that a service withdrawn and published again
  // under its name with other reactors is not called through the old pointer. One test serves both
  // reactor kinds.
  return it != m_services.end() && (it->second.editor == reactor || it->second.doc == reactor);
}
