// The sibling module KvMe: its service registry and the notifications it forwards to the
// services' reactors. KvMe keeps one document of its own per host document and tells the
// services' document reactors when it has made one; it passes the host's save notifications
// on to the services' editor reactors (beginSave with the save's format code as a third value).
//
// Downgrade saves: a KvMe document keeps the downgrade version of the next save, the target
// that save is meant for (0 none, a normal save; other values name older releases of the
// product or the plain host, as the product's save-as commands set them). When the host tells
// of a save in an older format (its downgradeSave) and the document's downgrade version is set
// to a target other than the product's own older releases (1 and 2, which know the product's
// objects), KvMe tells the services' editor reactors downgradeSave. When the save has ended (complete or
// aborted) the downgrade version is 0 again; the last one set through the product's Save As
// dialog is kept apart (lastDowngradeSaveVer) so that the dialog can offer it again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "korvane/db/kvdb_object.h"

class KvApDocument;
class KvDbDatabase;
class KvMeConfig;

// KvMe's transactions on a host document: each one is a transaction of the document's own
// transaction manager, so that the host's transaction reactors hear of it.
// A reference transaction: while it is open, KvMe keeps the entities read through it in its
// entity cache; a caller that has changed an entity behind KvMe's back drops it from the cache.
class KvMeRefTransaction {
 public:
  void cacheEntity(KvDbObjectId id) { m_cache.insert(id.asOldId()); }
  bool isCached(KvDbObjectId id) const { return m_cache.count(id.asOldId()) != 0; }
  // False when the entity was not cached.
  bool dropEntity(KvDbObjectId id) { return m_cache.erase(id.asOldId()) != 0; }

 private:
  std::set<int64_t> m_cache;
};

class KvMeTransactionMgr {
 public:
  explicit KvMeTransactionMgr(KvApDocument* doc) : m_doc(doc) {}
  // The open reference transaction of the document's database; null when none is open (as
  // with an idle KvMe).
  KvMeRefTransaction* referenceTransaction() { return m_reference.get(); }
  // Opens the reference transaction (keeps an open one); closing it empties its cache.
  KvMeRefTransaction* openReferenceTransaction();
  void closeReferenceTransaction() { m_reference.reset(); }
  // Opens a transaction; 0 on success.
  int openTransaction();
  // Ends the innermost transaction opened here (commit true) or aborts it; 0 on success,
  // 1 when none is open.
  int closeTransaction(bool commit);
  // Aborts every transaction opened here; the number aborted.
  int abortAll();
  int numOpen() const { return m_open; }

 private:
  KvApDocument* m_doc;
  int m_open = 0;
  std::unique_ptr<KvMeRefTransaction> m_reference;
};

// KvMe's record of a host document.
class KvMeDoc {
 public:
  explicit KvMeDoc(KvApDocument* doc) : m_doc(doc), m_transactions(doc) {}
  KvApDocument* kvDocument() const { return m_doc; }
  KvDbDatabase* database() const;
  // How many commands run in the document, nested (0 when it waits for a command).
  int commandLevel() const;
  // KvMe's own command object running in the document. KvMe's command framework has no
  // commands of its own here, so there is none unless a caller marks one.
  bool hasCurrentCommand() const { return m_currentCommand; }
  void setCurrentCommand(bool running) { m_currentCommand = running; }
  // The editor state: the global name of the innermost host command running in the document,
  // or null when the document has no editor state (no command runs).
  const char* editorStateCommand() const;
  // The global name of the document's current command: the command the document runs (the
  // outermost, whatever commands it runs in turn; upper case), or null when none runs.
  const char* currentCommandGlobalName() const;
  // Whether the document's current command was entered with a leading "-" (the name as it was
  // typed, after the prefixes "_", "." and "'"); false when none runs.
  bool isNegativeCmdName() const;
  KvMeTransactionMgr* transactionManager() { return &m_transactions; }
  // The host's document lock (write or read); true when taken. Every taken lock is released
  // by one unlockDocument.
  bool lockDocument(bool write = true);
  void unlockDocument();
  // The external references of the document's drawing: the ids of its blocks attached from
  // other drawing files, in the block table's order (erased ones left out).
  std::vector<KvDbObjectId> externalReferences() const;

  // The downgrade version of the next save (see above).
  int downgradeSaveVer() const { return m_downgradeVer; }
  void setDowngradeSaveVer(int version) { m_downgradeVer = version; }
  bool isDowngradeSave() const { return m_downgradeVer != 0; }
  int lastDowngradeSaveVer() const { return m_lastDowngradeVer; }
  void setLastDowngradeSaveVer(int version) { m_lastDowngradeVer = version; }

 private:
  KvApDocument* m_doc;
  bool m_currentCommand = false;
  int m_downgradeVer = 0;
  int m_lastDowngradeVer = 0;
  KvMeTransactionMgr m_transactions;
};

// KvMe's module: what it knows of the product's other installations.
class KvMeModule {
 public:
  // Whether the extended edition of the product's sibling 3D product runs in this host; it does
  // not here.
  static bool isRTVFennickRunning() { return false; }
};

class KvMeEditorReactor {
 public:
  virtual ~KvMeEditorReactor() = default;
  virtual void beginSave(KvDbDatabase* db, const char* fileName, int saveType) {
    (void)db; (void)fileName; (void)saveType;
  }
  virtual void saveComplete(KvDbDatabase* db, const char* actualName) { (void)db; (void)actualName; }
  virtual void abortSave(KvDbDatabase* db) { (void)db; }
  // The drawing is being saved to an older format.
  virtual void downgradeSave(KvDbDatabase* db) { (void)db; }
};

class KvMeDocManagerReactor {
 public:
  virtual ~KvMeDocManagerReactor() = default;
  virtual void documentCreated(KvMeDoc* doc) { (void)doc; }
};

// The service registry (one per process).
class KvMeService {
 public:
  static KvMeService* service();

  // Publishes a named service with its reactors (either may be null; KvMe does not own them).
  // False when the name is taken or missing.
  bool addService(const char* name, KvMeEditorReactor* editorReactor,
                  KvMeDocManagerReactor* docReactor);
  // Withdraws a service; false when there is none of that name.
  bool removeService(const char* name);
  bool hasService(const char* name) const;

  // KvMe's document of a host document (null when KvMe has not made one).
  KvMeDoc* document(const KvApDocument* doc) const;
  // KvMe's document of an open host document, made when KvMe has none yet; null for null.
  KvMeDoc* documentOf(KvApDocument* doc);
  // KvMe's document of the open host document whose database is db (made when missing); null
  // when no open document has that database.
  KvMeDoc* documentOf(const KvDbDatabase* db);
  // The open reference transaction on the open host document whose database is db; null when
  // there is none (KvMe keeps no record of the document, or no such transaction is open).
  KvMeRefTransaction* referenceTransaction(const KvDbDatabase* db) const;
  // KvMe's document of the host's current document, made when KvMe has none yet; null when
  // the host has no current document.
  KvMeDoc* currentDoc();

  // Tells the services' editor reactors that db is saved to an older format.
  void notifyDowngradeSave(KvDbDatabase* db);

  // The configuration KvMe and its modules read and write (kvme_config.h), installed by the
  // module that implements it; null while none is. setConfig answers the one it replaces, which
  // KvMe does not own.
  KvMeConfig* setConfig(KvMeConfig* config);
  KvMeConfig* config() const { return m_config; }

  struct Entry {
    KvMeEditorReactor* editor;
    KvMeDocManagerReactor* doc;
  };
  // Services in name order (a copy, so that reactors may change the registry meanwhile).
  std::map<std::string, Entry> services() const { return m_services; }

 private:
  KvMeService() = default;
  ~KvMeService();
  void attachHost();
  void detachHost();
  void followDocuments();
  // Whether the service of that name is still published with that reactor.
  bool publishes(const std::string& name, const void* reactor) const;
  std::map<std::string, Entry> m_services;
  std::map<const KvApDocument*, KvMeDoc*> m_docs;
  KvMeConfig* m_config = nullptr;
  struct HostReactors;
  HostReactors* m_host = nullptr;
  bool m_servicesAttached = false;
  bool m_followingDocs = false;
  friend struct KvMeHostAccess;
};
