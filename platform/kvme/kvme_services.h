// The sibling module KvMe: its service registry and the notifications it forwards to the
// services' reactors. KvMe keeps one document of its own per host document and tells the
// services' document reactors when it has made one; it passes the host's save notifications
// on to the services' editor reactors (beginSave with the kind of save as a third value).
#pragma once

#include <map>
#include <string>

class KvApDocument;
class KvDbDatabase;
class KvMeConfig;

// KvMe's transactions on a host document: each one is a transaction of the document's own
// transaction manager, so that the host's transaction reactors hear of it.
class KvMeTransactionMgr {
 public:
  explicit KvMeTransactionMgr(KvApDocument* doc) : m_doc(doc) {}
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
  KvMeTransactionMgr* transactionManager() { return &m_transactions; }

 private:
  KvApDocument* m_doc;
  bool m_currentCommand = false;
  KvMeTransactionMgr m_transactions;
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
