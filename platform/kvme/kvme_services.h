// The sibling module KvMe: its service registry and the notifications it forwards to the
// services' reactors. KvMe keeps one document of its own per host document and tells the
// services' document reactors when it has made one; it passes the host's save notifications
// on to the services' editor reactors (beginSave with the kind of save as a third value).
#pragma once

#include <map>
#include <string>

class KvApDocument;
class KvDbDatabase;

// KvMe's record of a host document.
class KvMeDoc {
 public:
  explicit KvMeDoc(KvApDocument* doc) : m_doc(doc) {}
  KvApDocument* kvDocument() const { return m_doc; }

 private:
  KvApDocument* m_doc;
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

  // Tells the services' editor reactors that db is saved to an older format.
  void notifyDowngradeSave(KvDbDatabase* db);

  struct Entry {
    KvMeEditorReactor* editor;
    KvMeDocManagerReactor* doc;
  };
  // Services in name order (a copy, so that reactors may change the registry meanwhile).
  std::map<std::string, Entry> services() const { return m_services; }

 private:
  KvMeService() = default;
  void attachHost();
  void detachHost();
  std::map<std::string, Entry> m_services;
  std::map<const KvApDocument*, KvMeDoc*> m_docs;
  struct HostReactors;
  HostReactors* m_host = nullptr;
  friend struct KvMeHostAccess;
};
