// The host's automation objects over the document manager: the application, its documents
// collection and one object per open drawing.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_save_format.h"
#include "korvane/ed/drawing_files.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/kved_automation.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_menus.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ed/automation_internal.h"

namespace {

using namespace kvauto;

// ------------------------------------------------------------------------------------------
// Arguments.

HRESULT text(BSTR value, std::string* out) { return kvwinUtf8FromBstr(value, out); }

// An optional text: VT_BSTR, or left out (empty, *given false).
HRESULT optionalText(const VARIANT& v, std::string* out, bool* given = nullptr) {
  out->clear();
  // Tells an argument left out from an empty text, since both leave *out empty. A value of the
  // wrong type counts as given even though the call then fails.
  if (given) *given = !isLeftOut(v);
  if (isLeftOut(v)) return S_OK;
  if (v.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
  return text(v.bstrVal, out);
}

// An optional flag: VT_BOOL or an integer (non-zero: true), or left out (*given false).
HRESULT optionalFlag(const VARIANT& v, bool* out, bool* given) {
  *out = false;
  *given = !isLeftOut(v);
  if (!*given) return S_OK;
  if (v.vt == VT_BOOL) {
    *out = v.boolVal != VARIANT_FALSE;
    return S_OK;
  }
  LONG n = 0;
  HRESULT hr = integer(v, &n);
  *out = n != 0;
  return hr;
}

// ------------------------------------------------------------------------------------------
// Host actions.

KvApDocManager* manager() { return kvDocManagerPtr(); }

// Compares the pointer only and never reads through it, so it may be asked about a drawing that
// has already been closed.
bool isOpen(KvApDocument* doc) {
  for (KvApDocument* d : manager()->documents())
    if (d == doc) return true;
  return false;
}

bool hasUnsavedChanges(KvApDocument* doc) { return doc->database() && doc->database()->dbmod() != 0; }

// One drawing at a time (SDI 1 to 3): documents' own New and Open replace them.
bool singleDocument() {
  resbuf v{};
  // When SDI cannot be read or is not a short, the answer is false, so new drawings open beside
  // the others.
  return kvedGetVar("SDI", &v) == RTNORM && v.restype == RTSHORT && v.resval.i16 != 0;
}

// A new drawing from a template (looked up as NEW looks it up) or from scratch.
KvApDocument* newDrawing(const std::string& templateName) {
  if (templateName.empty()) return kvedNewDrawing(nullptr, nullptr);
  std::string path = kvedHostPath(templateName);
  KvApDocument* doc = kvedNewDrawing(path.c_str(), nullptr);
  if (!doc) std::fprintf(stderr, "korv: cannot make a drawing from the template %s\n", path.c_str());
  return doc;
}

// Opens a drawing file, or makes current the document that has it open already.
KvApDocument* openDrawing(const std::string& name, bool readOnly) {
  std::string path = kvedHostPath(name);
  // Untitled drawings are passed over before names are compared. For a drawing found open,
  // readOnly has no effect here: it only reaches openDocument.
  for (KvApDocument* d : manager()->documents())
    if (d->isTitled() && kvedSameFile(path, d->fileName())) {
      manager()->activateDocument(d);
      return d;
    }
  return manager()->openDocument(path.c_str(), readOnly);
}

// ------------------------------------------------------------------------------------------
// Objects.

class AutoDocument;
// The live object of each drawing that has one. The map holds no reference of its own: an entry
// goes with the last Release or when the drawing closes, whichever comes first. It is allocated
// once and never freed, so it is still there for a Release that comes during program exit.
std::map<KvApDocument*, AutoDocument*>& documentObjects() {
  static auto* objects = new std::map<KvApDocument*, AutoDocument*>;
  return *objects;
}

// The document object of a drawing, with a reference for the caller.
HRESULT documentObject(KvApDocument* doc, IKorvDocument** out);

// One drawing as its callers see it. The object can outlive the drawing: references keep it in
// memory, while m_doc turns null when the drawing closes, so the calls that need the drawing check
// m_doc before using it.
class AutoDocument final : public IKorvDocument {
 public:
  explicit AutoDocument(KvApDocument* doc) : m_doc(doc) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    return answerInterface(this, iid, IID_IKorvDocument, object);
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    ULONG left = --m_refs;
    if (left == 0) {
      // After detach the reactor removes the entry itself. While m_doc is still set the entry must
      // go here, or the map would hand out a deleted object.
      if (m_doc) documentObjects().erase(m_doc);
      delete this;
    }
    return left;
  }

  HRESULT get_FullName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (!m_doc) return RPC_E_DISCONNECTED;
    std::string file = m_doc->fileName();
    return kvwinBstrFromUtf8(file.data(), file.size(), name);
  }

  HRESULT New(BSTR templateName, IKorvDocument** document) override {
    if (!document) return E_POINTER;
    *document = nullptr;
    if (!m_doc) return RPC_E_DISCONNECTED;
    std::string name;
    HRESULT hr = text(templateName, &name);
    if (FAILED(hr)) return hr;
    return replaceOrAdd([&] { return newDrawing(name); }, document);
  }

  HRESULT Open(BSTR name, VARIANT password, IKorvDocument** document) override {
    if (!document) return E_POINTER;
    *document = nullptr;
    if (!m_doc) return RPC_E_DISCONNECTED;
    std::string file, unused;
    HRESULT hr = text(name, &file);
    if (SUCCEEDED(hr)) hr = optionalText(password, &unused);
    if (FAILED(hr)) return hr;
    if (file.empty()) return E_INVALIDARG;
    return replaceOrAdd([&] { return openDrawing(file, false); }, document);
  }

  // Three cases follow from saveChanges: true saves and then closes, false closes and drops the
  // changes, and left out closes only a drawing without changes. A failed save leaves the drawing
  // open. fileName is used only when saving, though its type is checked either way.
  HRESULT Close(VARIANT saveChanges, VARIANT fileName) override {
    if (!m_doc) return RPC_E_DISCONNECTED;
    bool save = false, saveGiven = false, nameGiven = false;
    std::string name;
    HRESULT hr = optionalFlag(saveChanges, &save, &saveGiven);
    if (SUCCEEDED(hr)) hr = optionalText(fileName, &name, &nameGiven);
    if (FAILED(hr)) return hr;
    if (save) {
      std::string path = kvedHostPath(name);
      if (manager()->saveDocument(m_doc, nameGiven ? path.c_str() : nullptr) != RTNORM) return E_FAIL;
    } else if (!saveGiven && hasUnsavedChanges(m_doc)) {
      std::fprintf(stderr, "korv: %s has changes not saved: it stays open\n", m_doc->docTitle());
      return E_FAIL;
    }
    return manager()->closeDocument(m_doc) ? S_OK : E_FAIL;
  }

  HRESULT SaveAs(BSTR name, VARIANT saveType, VARIANT securityParams) override {
    if (!m_doc) return RPC_E_DISCONNECTED;
    std::string file;
    HRESULT hr = text(name, &file);
    if (FAILED(hr)) return hr;
    LONG type = kKvSaveAsDrawing;
    if (!isLeftOut(saveType) && FAILED(hr = integer(saveType, &type))) return hr;
    // Security parameters are refused rather than ignored, so a caller who asks for protection
    // does not get a file without it.
    if (file.empty() || (type != kKvSaveAsDrawing && type != kKvSaveAsDxf && type != kKvSaveAsTemplate) ||
        !isLeftOut(securityParams))
      return E_INVALIDARG;
    std::string path = kvedHostPath(file);
    // A drawing opened read-only can be saved under another name but not over its own file.
    if (m_doc->isReadOnly() && kvedSameFile(path, m_doc->fileName())) return E_ACCESSDENIED;
    return manager()->saveDocument(m_doc, path.c_str(), KvDb::kNativeFormat) == RTNORM ? S_OK : E_FAIL;
  }

  // The drawing is being closed: later calls answer RPC_E_DISCONNECTED.
  void detach() { m_doc = nullptr; }

 private:
  ~AutoDocument() = default;

  // A new or opened drawing beside this one, or, with one drawing at a time, in its place: this
  // one closes once the other is open, and one with changes not saved is not replaced.
  template <class Make>
  HRESULT replaceOrAdd(Make make, IKorvDocument** document) {
    bool replace = singleDocument();
    if (replace && hasUnsavedChanges(m_doc)) {
      std::fprintf(stderr, "korv: %s has changes not saved: save it before another drawing replaces it\n",
                   m_doc->docTitle());
      return E_FAIL;
    }
    // Runs before the old drawing closes: if it fails, the call ends without closing this one.
    KvApDocument* made = make();
    if (!made) return E_FAIL;
    HRESULT hr = documentObject(made, document);
    // made equals m_doc when Open names the file this very drawing holds; closing it would close
    // what the caller just asked for. m_doc is tested again because the reactor nulls it if the
    // drawing was closed while make ran.
    if (replace && made != m_doc && m_doc) manager()->closeDocument(m_doc);
    return hr;
  }

  // Not owned; null once the drawing has closed.
  KvApDocument* m_doc;
  ULONG m_refs = 1;
};

// Detaches the object of a drawing that closes.
class DocumentObjectsReactor : public KvApDocManagerReactor {
 public:
  bool hearsLockModes() const override { return false; }
  // Detaching has to go with erasing: an object left with its old pointer would, on its last
  // Release, erase the entry of a later drawing that came to lie at the same address.
  void documentToBeDestroyed(KvApDocument* doc) override {
    auto& objects = documentObjects();
    auto it = objects.find(doc);
    if (it == objects.end()) return;
    it->second->detach();
    objects.erase(it);
  }
};

HRESULT documentObject(KvApDocument* doc, IKorvDocument** out) {
  // The reactor is registered once, on the first request, before any object can enter the map, so
  // no object misses the close of its drawing.
  static bool watching = (manager()->addReactor(new DocumentObjectsReactor), true);
  (void)watching;
  *out = nullptr;
  // Keeps an object from being made for a drawing that is already gone, whose close the reactor
  // would not report again.
  if (!isOpen(doc)) return E_FAIL;
  auto& objects = documentObjects();
  auto it = objects.find(doc);
  if (it != objects.end()) {
    it->second->AddRef();
    *out = it->second;
    return S_OK;
  }
  auto* object = new AutoDocument(doc);
  // No AddRef: the count of 1 from construction is the caller's, and the map takes none.
  objects[doc] = object;
  *out = object;
  return S_OK;
}

// An object that lives as long as the host (the collection, the application): its count keeps
// the callers' balance but never destroys it.
template <class I, REFIID kOwn>
class Lasting : public I {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override { return answerInterface(this, iid, kOwn, object); }
  ULONG AddRef() override { return ++m_refs; }
  // The count stops at 1: after one AddRef it is 2, a Release brings it back to 1, and a further
  // Release still answers 1.
  ULONG Release() override { return m_refs > 1 ? --m_refs : 1; }

 private:
  ULONG m_refs = 1;
};

class AutoDocuments final : public Lasting<IKorvDocuments, IID_IKorvDocuments> {
 public:

  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = manager()->documentCount();
    return S_OK;
  }

  HRESULT Item(VARIANT index, IKorvDocument** document) override {
    if (!document) return E_POINTER;
    *document = nullptr;
    LONG i = 0;
    HRESULT hr = integer(index, &i);
    if (FAILED(hr)) return hr;
    std::vector<KvApDocument*> docs = manager()->documents();
    // Indexes start at 0: with three drawings 0 to 2 are good and 3 gives DISP_E_BADINDEX.
    if (i < 0 || i >= static_cast<LONG>(docs.size())) return DISP_E_BADINDEX;
    return documentObject(docs[i], document);
  }

  HRESULT Add(VARIANT templateName, IKorvDocument** document) override {
    if (!document) return E_POINTER;
    *document = nullptr;
    std::string name;
    HRESULT hr = optionalText(templateName, &name);
    if (FAILED(hr)) return hr;
    // A template left out gives an empty name and so a drawing from scratch. Unlike New on a
    // document, this makes no SDI check of its own.
    KvApDocument* doc = newDrawing(name);
    return doc ? documentObject(doc, document) : E_FAIL;
  }

  HRESULT Open(BSTR name, VARIANT readOnly, VARIANT password, IKorvDocument** document) override {
    if (!document) return E_POINTER;
    *document = nullptr;
    std::string file, unused;
    bool only = false, given = false;
    HRESULT hr = text(name, &file);
    if (SUCCEEDED(hr)) hr = optionalFlag(readOnly, &only, &given);
    if (SUCCEEDED(hr)) hr = optionalText(password, &unused);
    if (FAILED(hr)) return hr;
    if (file.empty()) return E_INVALIDARG;
    KvApDocument* doc = openDrawing(file, only);
    return doc ? documentObject(doc, document) : E_FAIL;
  }
};

class AutoApplication final : public Lasting<IKorvApplication, IID_IKorvApplication> {
 public:

  HRESULT get_ActiveDocument(IKorvDocument** document) override {
    if (!document) return E_POINTER;
    *document = nullptr;
    KvApDocument* doc = manager()->curDocument();
    return doc ? documentObject(doc, document) : E_FAIL;
  }

  HRESULT get_Documents(IKorvDocuments** documents) override {
    if (!documents) return E_POINTER;
    static auto* collection = new AutoDocuments;
    collection->AddRef();
    *documents = collection;
    return S_OK;
  }

  HRESULT get_MenuGroups(IKorvMenuGroups** groups) override { return kvautoMenuGroups(groups); }
};

}  // namespace

// The way in to the other objects. With addRef false the caller gets a borrowed pointer, which
// stays good because the application object is never destroyed.
IDispatch* KvWinApp::getIDispatch(bool addRef) {
  static auto* application = new AutoApplication;
  if (addRef) application->AddRef();
  return application;
}
