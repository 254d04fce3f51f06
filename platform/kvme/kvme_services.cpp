// The sibling module KvMe: service registry and forwarded notifications.
#include "kvme/kvme_services.h"

#include "korvane/ed/kved_editor.h"

// The host reactors through which KvMe hears of saves and documents; attached while at least
// one service is published.
struct KvMeService::HostReactors {
  struct Editor : KvEditorReactor {
    KvMeService* owner;
    explicit Editor(KvMeService* o) : owner(o) {}
    void beginSave(KvDbDatabase* db, const char* name) override {
      for (auto& [key, e] : owner->services())
        if (e.editor) e.editor->beginSave(db, name, 0);
    }
    void saveComplete(KvDbDatabase* db, const char* name) override {
      for (auto& [key, e] : owner->services())
        if (e.editor) e.editor->saveComplete(db, name);
    }
    void abortSave(KvDbDatabase* db) override {
      for (auto& [key, e] : owner->services())
        if (e.editor) e.editor->abortSave(db);
    }
  };
  struct Docs : KvApDocManagerReactor {
    KvMeService* owner;
    explicit Docs(KvMeService* o) : owner(o) {}
    void documentCreated(KvApDocument* doc) override {
      KvMeDoc*& mine = owner->m_docs[doc];
      if (!mine) mine = new KvMeDoc(doc);
      for (auto& [key, e] : owner->services())
        if (e.doc) e.doc->documentCreated(mine);
    }
    void documentDestroyed(KvApDocument* doc) override {
      auto it = owner->m_docs.find(doc);
      if (it == owner->m_docs.end()) return;
      delete it->second;
      owner->m_docs.erase(it);
    }
  };
  Editor editor;
  Docs docs;
  explicit HostReactors(KvMeService* o) : editor(o), docs(o) {}
};

KvMeService* KvMeService::service() {
  static KvMeService registry;
  return &registry;
}

void KvMeService::attachHost() {
  if (m_host) return;
  m_host = new HostReactors(this);
  if (KvEditor* ed = kvedEditor()) ed->addReactor(&m_host->editor);
  if (KvApDocManager* dm = kvDocManagerPtr()) dm->addReactor(&m_host->docs);
}

void KvMeService::detachHost() {
  if (!m_host) return;
  if (KvEditor* ed = kvedEditor()) ed->removeReactor(&m_host->editor);
  if (KvApDocManager* dm = kvDocManagerPtr()) dm->removeReactor(&m_host->docs);
  delete m_host;
  m_host = nullptr;
  // Without its host reactors KvMe no longer follows the documents.
  for (auto& [doc, mine] : m_docs) delete mine;
  m_docs.clear();
}

bool KvMeService::addService(const char* name, KvMeEditorReactor* editorReactor,
                             KvMeDocManagerReactor* docReactor) {
  if (!name || !*name || m_services.count(name)) return false;
  m_services[name] = Entry{editorReactor, docReactor};
  attachHost();
  return true;
}

bool KvMeService::removeService(const char* name) {
  if (!name || !m_services.erase(name)) return false;
  if (m_services.empty()) detachHost();
  return true;
}

bool KvMeService::hasService(const char* name) const { return name && m_services.count(name) > 0; }

KvMeDoc* KvMeService::document(const KvApDocument* doc) const {
  auto it = m_docs.find(doc);
  return it == m_docs.end() ? nullptr : it->second;
}

void KvMeService::notifyDowngradeSave(KvDbDatabase* db) {
  for (auto& [key, e] : services())
    if (e.editor) e.editor->downgradeSave(db);
}
