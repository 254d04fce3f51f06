// The document manager: open drawings, the current one, locks, strings sent to documents for
// later execution, and the notifications of the host's order.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_host_services.h"
#include "korvane/db/kvdb_undo.h"
#include "korvane/ed/input/kved_osnap.h"
#include "korvane/ed/drawing_files.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/xref_files.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ed/kved_winmsg.h"
#include "korvane/ed/sysvar_store.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/host_output.h"
#include "korvane/rx/kvrx_snapshot.h"

KVRX_DEFINE_MEMBERS(KvApDocument, KvRxObject)
KVRX_DEFINE_MEMBERS(KvApDocManager, KvRxObject)

namespace {
std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

// The document's fields belong to this unit (and, through it, to the command machinery).
struct KvApDocumentAccess {
  // A command or a script evaluation starts: the document leaves the quiescent state.
  static void leaveQuiescentState(KvApDocument* doc) {
    KvApDocument& d = *doc;
    if (!d.m_quiescent) return;
    d.m_quiescent = false;
    KvRxSnapshot<KvEdInputContextReactor> snapshot(d.m_inputReactors);
    for (KvEdInputContextReactor* r : snapshot) {
      const auto& now = d.m_inputReactors;
      if (std::find(now.begin(), now.end(), r) != now.end()) r->endQuiescentState();
    }
  }
  static KvApDocument* make() { return new KvApDocument; }
  static void destroy(KvApDocument* d) { delete d; }
  static KvApDocument& of(KvApDocument* d) { return *d; }
  static void setDb(KvApDocument* d, KvDbDatabase* db) { d->m_db = db; }
  // Kept as a full path, so that DWGPREFIX and file lookups do not depend on the working
  // folder of later calls.
  static void setFile(KvApDocument* d, const std::string& path) {
    d->m_fileName = path.empty() || path[0] == '/' ? path : kvedWorkingFolder() + path;
    d->m_title = baseName(path);
  }
  static void setTitle(KvApDocument* d, const std::string& t) { d->m_title = t; }
  static void setLisp(KvApDocument* d, KvLispEnv* e) { d->m_lisp = e; }
  static std::vector<int64_t>& lastErased(KvApDocument* d) { return d->m_lastErased; }
  static KvEdFileStamp& fileStamp(KvApDocument* d) { return d->m_fileStamp; }
  static std::string& commandAsTyped(KvApDocument* d) { return d->m_cmdTyped; }
  static int lispDepth(KvApDocument* d) { return d->m_lispDepth; }
};
using KvApDocumentFields = KvApDocumentAccess;

KvApDocument* g_kvedCurrentDocument = nullptr;

namespace {
// Top-level evaluations that failed (an expression, a script function run as a command), so
// that a line of the command line can tell whether one of its own did.
uint64_t g_topLevelFailures = 0;
}  // namespace

namespace {

struct ManagerState {
  std::vector<KvApDocument*> docs;  // oldest first
  std::vector<KvApDocManagerReactor*> reactors;
  int untitled = 0;
  bool vetoed = false;
  int applicationContext = 0;  // session commands running
  // Whether a reactor hears the lock-mode notices (hearsLockModes): 1 yes, 0 no, -1 to be asked.
  int lockHearing = -1;
};

ManagerState& st() {
  static ManagerState* s = new ManagerState;
  return *s;
}

template <class F>
void notifyDocs(F&& call) {
  const std::vector<KvApDocManagerReactor*>& now = st().reactors;
  KvRxSnapshot<KvApDocManagerReactor> snapshot(now);
  for (KvApDocManagerReactor* r : snapshot)
    if (std::find(now.begin(), now.end(), r) != now.end()) call(r);
}

// The lock-mode notifications, to the reactors that hear them; none is made when none does.
// Every command brings four: whether any reactor hears them is kept until it may have changed.
template <class F>
void notifyLockModes(F&& call) {
  ManagerState& s = st();
  if (s.lockHearing < 0)
    s.lockHearing = std::any_of(s.reactors.begin(), s.reactors.end(),
                                [](KvApDocManagerReactor* r) { return r->hearsLockModes(); });
  if (!s.lockHearing) return;
  notifyDocs([&](KvApDocManagerReactor* r) {
    if (r->hearsLockModes()) call(r);
  });
}

bool known(KvApDocument* doc) {
  return doc && std::find(st().docs.begin(), st().docs.end(), doc) != st().docs.end();
}

// A command runs in some document.
bool commandRunning() {
  return std::any_of(st().docs.begin(), st().docs.end(), [](KvApDocument* d) { return !d->isQuiescent(); });
}

int g_announceSaves = 0;  // KvEdAnnouncedSave scopes open

// Makes a document current for the host's layers: working database, script environment.
void makeCurrent(KvApDocument* doc) {
  g_kvedCurrentDocument = doc;
  kvdbSetWorkingDatabase(doc ? doc->database() : nullptr);
  KvLispEnv::setCurrent(doc ? doc->lispEnv() : nullptr);
  kvedDrawingViewsFollow(doc);
}

void setFile(KvApDocument* doc, const std::string& path) { KvApDocumentAccess::setFile(doc, path); }

// The end of the modules' start-up in a drawing, as the product's per-drawing start-up script
// ends it: what the modules wrote into the drawing as they started in it is no change of the
// user's. The drawing's modification flag goes back to what the load found (knresetdbmod,
// when a module defines it), and the first U takes back nothing of the start-up.
void startUpDrawing(KvApDocument* doc) {
  if (kvedIsScriptFunction("knresetdbmod")) {
    KvRbChain call(kvutBuildList(RTSTR, "knresetdbmod", RTNONE));
    KvRbChain result;
    if (call) kvedInvoke(call.get(), result.out());
  }
  if (!known(doc)) return;
  if (KvDbDatabase* db = doc->database())
    if (KvDbUndoController* u = db->undoController()) u->forgetSteps();
}

// The steps every new document goes through once its database exists.
KvApDocument* install(KvApDocument* doc) {
  // What the drawing was when it was opened is not undone.
  if (KvDbDatabase* db = doc->database()) db->startUndo();
  KvApDocument* old = g_kvedCurrentDocument;
  if (old) notifyDocs([&](KvApDocManagerReactor* r) { r->documentToBeDeactivated(old); });
  st().docs.push_back(doc);
  makeCurrent(doc);
  notifyDocs([&](KvApDocManagerReactor* r) { r->documentCreated(doc); });
  if (g_kvedCurrentDocument == doc) {
    notifyDocs([&](KvApDocManagerReactor* r) { r->documentBecameCurrent(doc); });
    notifyDocs([&](KvApDocManagerReactor* r) { r->documentToBeActivated(doc); });
    notifyDocs([&](KvApDocManagerReactor* r) { r->documentActivated(doc); });
  }
  if (known(doc)) kvrxSendDrawingMessage(kKvRxLoadDwg, doc);
  if (known(doc)) startUpDrawing(doc);
  return known(doc) ? doc : nullptr;
}

}  // namespace

KvApDocument::~KvApDocument() { kvedForgetInputPointManager(this); }

int16_t KvApDocument::undoCtl() const {
  KvDbUndoController* u = m_db ? m_db->undoController() : nullptr;
  if (!u) return 0;
  int16_t ctl = 0;
  if (u->isOn()) ctl |= KV_UNDOCTL_ON;
  if (u->isOneCommand()) ctl |= KV_UNDOCTL_ONE;
  if (u->isAuto()) ctl |= KV_UNDOCTL_AUTO;
  if (u->isGroupOpen()) ctl |= KV_UNDOCTL_GROUP;
  return ctl;
}

const std::vector<std::string>& KvApDocument::undoRecord() const {
  static const std::vector<std::string> kNone;
  KvDbUndoController* u = m_db ? m_db->undoController() : nullptr;
  return u ? u->record() : kNone;
}

void KvApDocument::addInputContextReactor(KvEdInputContextReactor* reactor) {
  if (reactor && std::find(m_inputReactors.begin(), m_inputReactors.end(), reactor) == m_inputReactors.end())
    m_inputReactors.push_back(reactor);
}

void KvApDocument::removeInputContextReactor(KvEdInputContextReactor* reactor) {
  m_inputReactors.erase(std::remove(m_inputReactors.begin(), m_inputReactors.end(), reactor),
                        m_inputReactors.end());
}

KvApDocManager* kvDocManagerPtr() {
  static KvApDocManager* m = new KvApDocManager;
  return m;
}

KvApDocument* KvApDocManager::curDocument() const { return g_kvedCurrentDocument; }

KvApDocument* KvApDocManager::document(const KvDbDatabase* db) const {
  for (KvApDocument* d : st().docs)
    if (d->database() == db) return d;
  return nullptr;
}

int KvApDocManager::documentCount() const { return static_cast<int>(st().docs.size()); }

std::vector<KvApDocument*> KvApDocManager::documents() const { return st().docs; }

bool KvApDocManager::isApplicationContext() const { return st().applicationContext > 0; }

void KvApDocManager::executeInApplicationContext(void (*function)(void* data), void* data) {
  if (!function) return;
  kvedEnterApplicationContext(true);
  struct Leave {
    ~Leave() { kvedEnterApplicationContext(false); }
  } leave;
  function(data);
}

void kvedEnterApplicationContext(bool enter) {
  st().applicationContext += enter ? 1 : -1;
  if (st().applicationContext < 0) st().applicationContext = 0;
}

KvApDocument* KvApDocManager::newDocument() {
  KvApDocument* doc = KvApDocumentFields::make();
  KvApDocumentFields::setTitle(doc, "Drawing" + std::to_string(++st().untitled) + ".dxf");
  notifyDocs([&](KvApDocManagerReactor* r) { r->documentCreateStarted(doc); });
  auto* db = new KvDbDatabase(true);
  resbuf measureInit{};
  if (kvedGetVar("MEASUREINIT", &measureInit) == RTNORM && measureInit.restype == RTSHORT &&
      measureInit.resval.i16 == 1) {
    db->setMeasurement(1);
    kvdbSetDbmod(db, 0);  // a new drawing starts unmodified
  }
  KvApDocumentFields::setDb(doc, db);
  KvApDocumentFields::setLisp(doc, KvLispEnv::create());
  kvedEditor()->notify([&](KvEditorReactor* r) { r->databaseConstructed(db); });
  return install(doc);
}

KvApDocument* KvApDocManager::newDocumentFromTemplate(const char* path) {
  std::string file = path ? path : "";
  KvApDocument* doc = KvApDocumentFields::make();
  KvApDocumentFields::setTitle(doc, "Drawing" + std::to_string(st().untitled + 1) + ".dxf");
  notifyDocs([&](KvApDocManagerReactor* r) { r->documentCreateStarted(doc); });
  std::string error;
  KvDbDatabase* db = file.empty() ? nullptr : kvedReadDrawing(file, &error);
  if (!db) {
    notifyDocs([&](KvApDocManagerReactor* r) { r->documentCreateCanceled(doc); });
    std::fprintf(stderr, "korv: cannot read template %s: %s\n", file.c_str(), file.empty() ? "no file name" : error.c_str());
    KvApDocumentAccess::destroy(doc);
    return nullptr;
  }
  ++st().untitled;
  KvApDocumentFields::setDb(doc, db);
  KvApDocumentFields::setLisp(doc, KvLispEnv::create());
  kvdbSetDbmod(db, 0);
  kvedEditor()->notify([&](KvEditorReactor* r) { r->databaseConstructed(db); });
  return install(doc);
}

KvApDocument* KvApDocManager::openDocument(const char* path, bool readOnly) {
  std::string file = path ? path : "";
  // The application's mapping callbacks may name another file for the drawing.
  if (!file.empty() && s_pServices) file = s_pServices->mapFileName(file);
  KvApDocument* doc = KvApDocumentFields::make();
  KvApDocumentFields::setFile(doc, file);
  KvApDocumentAccess::of(doc).m_readOnly = readOnly;
  notifyDocs([&](KvApDocManagerReactor* r) { r->documentCreateStarted(doc); });
  kvedEditor()->notify([&](KvEditorReactor* r) { r->beginDwgOpen(file.c_str()); });
  std::string error;
  KvDbDatabase* db = nullptr;
  // Stamped before it is read: a change made while it is read counts as one made since.
  KvApDocumentAccess::fileStamp(doc) = kvedFileStamp(doc->fileName());
  if (file.empty()) error = "no file name";
  else db = kvedReadDrawing(file, &error);
  if (!db) {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->endDwgOpen(file.c_str()); });
    notifyDocs([&](KvApDocManagerReactor* r) { r->documentCreateCanceled(doc); });
    std::fprintf(stderr, "korv: cannot open drawing %s: %s\n", file.c_str(), error.c_str());
    KvApDocumentAccess::destroy(doc);
    return nullptr;
  }
  // The external references show their files as they are now, not the copies stored.
  kvedXrefLoadAll(db, file);
  KvApDocumentFields::setDb(doc, db);
  KvApDocumentFields::setLisp(doc, KvLispEnv::create());
  kvdbSetDbmod(db, 0);
  kvedEditor()->notify([&](KvEditorReactor* r) { r->databaseConstructed(db); });
  kvedEditor()->notify([&](KvEditorReactor* r) { r->dwgFileOpened(db, file.c_str()); });
  kvedEditor()->notify([&](KvEditorReactor* r) { r->endDwgOpen(file.c_str()); });
  return install(doc);
}

namespace {

// Another program changed the drawing's file since it was opened or last saved (wrote it, or
// renamed another file over it): the save writes over that work only when the user says so.
// With nobody to ask (a piped input, a batch run) it is refused, and the drawing stays modified.
bool writeOverAllowed(KvApDocument* doc, const std::string& target) {
  const KvEdFileStamp now = kvedFileStamp(target);
  if (!now.exists || now == KvApDocumentAccess::fileStamp(doc)) return true;
  const bool canAsk = kvedInputPendingCount() > 0 || kvedInputQueuedCount() > 0 ||
                      (kvedInputCanAsk() && ::isatty(STDIN_FILENO));
  if (!canAsk) {
    std::fprintf(stderr,
                 "korv: %s was changed by another program since it was opened or last saved: not written over "
                 "(save the drawing under another name)\n",
                 target.c_str());
    return false;
  }
  char kw[16] = "";
  if (kvedInitGet(0, "Yes No") != RTNORM) return false;
  const std::string prompt = "\n" + target +
                             " was changed by another program since it was opened or last saved.\n"
                             "Write over it? [Yes/No] <No>: ";
  return kvedGetKword(prompt.c_str(), kw, sizeof kw) == RTNORM && std::strcmp(kw, "Yes") == 0;
}

}  // namespace

int KvApDocManager::saveDocument(KvApDocument* doc, const char* path, int formatCode) {
  if (!known(doc)) return RTERROR;
  std::string target = path && *path ? path : doc->fileName();
  if (target.empty()) {
    std::fprintf(stderr, "korv: %s has no file name to save to\n", doc->docTitle());
    return RTERROR;
  }
  if (doc->isReadOnly() && kvedSameFile(target, doc->fileName())) {
    std::fprintf(stderr, "korv: %s was opened read-only: save it under another name\n", doc->fileName());
    return RTERROR;
  }
  int code = formatCode ? formatCode : doc->formatForSave();
  if (!kvdbSaveFormat(code)) {
    std::fprintf(stderr, "korv: cannot save drawing %s: unknown file format %d\n", target.c_str(), code);
    return RTERROR;
  }
  if (kvedSameFile(target, doc->fileName()) && !writeOverAllowed(doc, target)) return RTERROR;
  // While the save runs, the document answers the save's format.
  struct Saving {
    KvApDocument& d;
    int was;
    Saving(KvApDocument& doc, int c) : d(doc), was(doc.m_savingFormat) { d.m_savingFormat = c; }
    ~Saving() { d.m_savingFormat = was; }
  } saving(KvApDocumentAccess::of(doc), code);
  KvDbDatabase* db = doc->database();
  // The save's reactors change the drawing (modules restore and erase entities around it): a
  // save outside a command holds the document for write as a command would.
  struct WriteLock {
    KvApDocManager& dm;
    KvApDocument* doc;
    bool held = false;
    WriteLock(KvApDocManager& m, KvApDocument* d) : dm(m), doc(d) {
      const int writing = kKvDocLockWrite | kKvDocLockXWrite | kKvDocLockAutoWrite | kKvDocLockProtectedAutoWrite;
      if (!(doc->myLockMode() & writing)) held = dm.lockDocument(doc, kKvDocLockWrite) == RTNORM;
    }
    ~WriteLock() {
      if (held) dm.unlockDocument(doc);
    }
  } lock(*this, doc);
  KvApDocument* previous = kvedSwitchQuietly(doc);
  kvrxDynamicLinker()->sendToAll(kKvRxSave, doc);
  kvedSwitchQuietly(previous);
  const bool saved = kvedSaveNotified(db, target, code, [&] {
    setFile(doc, target);
    KvApDocumentAccess::fileStamp(doc) = kvedFileStamp(doc->fileName());
    // Saved under another name: that file is the drawing's own, saved as any other.
    KvApDocumentAccess::of(doc).m_readOnly = false;
    KvApDocumentAccess::of(doc).m_saveMissed = false;
    kvdbSetDbmod(db, 0);
  });
  if (!saved) return RTERROR;
  // A save that a command made says so on the command line, whichever command it was.
  if (known(doc) && (g_announceSaves > 0 || commandRunning())) kvutPrintf("\nSaved %s.\n", doc->fileName());
  return RTNORM;
}

void kvedNoteSaveMissed(KvApDocument* doc) {
  if (known(doc)) KvApDocumentAccess::of(doc).m_saveMissed = true;
}

KvEdAnnouncedSave::KvEdAnnouncedSave() { ++g_announceSaves; }
KvEdAnnouncedSave::~KvEdAnnouncedSave() { --g_announceSaves; }

bool KvApDocManager::setFormatForSave(KvApDocument* doc, int formatCode) {
  if (!known(doc) || !kvdbSaveFormat(formatCode)) return false;
  KvApDocumentAccess::of(doc).m_saveFormat = formatCode;
  return true;
}

bool KvApDocManager::activateDocument(KvApDocument* doc) {
  if (!known(doc)) return false;
  KvApDocument* old = g_kvedCurrentDocument;
  if (old == doc) return true;
  if (old) notifyDocs([&](KvApDocManagerReactor* r) { r->documentToBeDeactivated(old); });
  notifyDocs([&](KvApDocManagerReactor* r) { r->documentToBeActivated(doc); });
  makeCurrent(doc);
  notifyDocs([&](KvApDocManagerReactor* r) { r->documentBecameCurrent(doc); });
  notifyDocs([&](KvApDocManagerReactor* r) { r->documentActivated(doc); });
  return true;
}

bool KvApDocManager::closeDocument(KvApDocument* doc) {
  if (!known(doc)) return false;
  KvDbDatabase* db = doc->database();
  kvrxSendDrawingMessage(kKvRxUnloadDwg, doc);
  bool wasCurrent = g_kvedCurrentDocument == doc;
  KvApDocument* previous = kvedSwitchQuietly(doc);
  kvedEditor()->notify([&](KvEditorReactor* r) { r->beginClose(db); });
  notifyDocs([&](KvApDocManagerReactor* r) { r->documentToBeDestroyed(doc); });
  auto& docs = st().docs;
  docs.erase(std::remove(docs.begin(), docs.end(), doc), docs.end());
  makeCurrent(wasCurrent || previous == doc ? nullptr : previous);
  kvedEditor()->notify([&](KvEditorReactor* r) { r->databaseToBeDestroyed(db); });
  kvedInputForgetDatabase(db);
  kvedDrawingVarsForget(db);
  delete db;
  KvLispEnv::destroy(doc->lispEnv());
  KvApDocumentFields::setLisp(doc, nullptr);
  KvApDocumentFields::setDb(doc, nullptr);
  notifyDocs([&](KvApDocManagerReactor* r) { r->documentDestroyed(doc); });
  kvedDrawingViewForget(doc);
  KvApDocumentAccess::destroy(doc);
  if (wasCurrent && !docs.empty()) {
    KvApDocument* next = docs.back();
    notifyDocs([&](KvApDocManagerReactor* r) { r->documentToBeActivated(next); });
    makeCurrent(next);
    notifyDocs([&](KvApDocManagerReactor* r) { r->documentBecameCurrent(next); });
    notifyDocs([&](KvApDocManagerReactor* r) { r->documentActivated(next); });
  }
  return true;
}

void KvApDocManager::closeAll() {
  while (!st().docs.empty()) closeDocument(st().docs.back());
}

int KvApDocManager::lockDocument(KvApDocument* doc, KvApDocLockMode mode, const char* globalCmdName) {
  if (!known(doc)) return RTREJ;
  const char* cmd = globalCmdName ? globalCmdName : "";
  KvApDocument& d = KvApDocumentAccess::of(doc);
  KvApDocLockMode was = d.m_lockMode;
  st().vetoed = false;
  notifyLockModes([&](KvApDocManagerReactor* r) {
    r->documentLockModeWillChange(doc, was, mode, mode, cmd);
  });
  if (st().vetoed) {
    st().vetoed = false;
    notifyLockModes([&](KvApDocManagerReactor* r) { r->documentLockModeChangeVetoed(doc, cmd); });
    return RTREJ;
  }
  d.m_lockStack.push_back(was);
  d.m_lockMode = mode;
  notifyLockModes([&](KvApDocManagerReactor* r) {
    r->documentLockModeChanged(doc, was, mode, mode, cmd);
  });
  return RTNORM;
}

int KvApDocManager::unlockDocument(KvApDocument* doc) {
  if (!known(doc)) return RTREJ;
  KvApDocument& d = KvApDocumentAccess::of(doc);
  if (d.m_lockStack.empty()) return RTREJ;
  KvApDocLockMode was = d.m_lockMode;
  KvApDocLockMode back = d.m_lockStack.back();
  d.m_lockStack.pop_back();
  // Going back to an earlier lock cannot be refused.
  notifyLockModes([&](KvApDocManagerReactor* r) { r->documentLockModeWillChange(doc, was, back, back, ""); });
  st().vetoed = false;
  d.m_lockMode = back;
  notifyLockModes([&](KvApDocManagerReactor* r) { r->documentLockModeChanged(doc, was, back, back, ""); });
  return RTNORM;
}

void KvApDocManager::vetoExecute() { st().vetoed = true; }

bool KvApDocManager::sendStringToExecute(KvApDocument* doc, const char* text, bool activate,
                                         bool wrapUpInactiveDoc, bool echo) {
  (void)wrapUpInactiveDoc;
  (void)echo;
  if (!known(doc) || !text) return false;
  KvApDocumentAccess::of(doc).m_pending.push_back(text);
  if (activate) activateDocument(doc);
  return true;
}

namespace {

// One piece of command-line text: an expression, or the words of a command and its answers.
struct Piece {
  bool expression = false;
  std::string text;
  std::vector<std::string> words;
};

// Splits typed text as the command line reads it: a blank or a newline ends a word (two in a
// row give an empty answer, Enter); "(" at the start of a word starts an expression that runs to
// its closing ")". The words between expressions go to the command line as one run: a command
// name, its answers, the next command... A cancel character (^C) ends the run: what follows
// starts at the command prompt.
std::vector<Piece> splitCommandLine(const std::string& text) {
  std::vector<Piece> out;
  Piece words;
  std::string cur;
  bool inWord = false;
  auto flushWords = [&] {
    if (!words.words.empty()) out.push_back(words);
    words = Piece();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(' && !inWord) {
      flushWords();
      const size_t length = kvlispScanText(std::string_view(text).substr(i), true).end;
      Piece p;
      p.expression = true;
      p.text = text.substr(i, length);
      out.push_back(p);
      i += length - 1;
      continue;
    }
    if (c == '\x03') {
      if (inWord) words.words.push_back(cur);
      cur.clear();
      inWord = false;
      flushWords();
      continue;
    }
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (c == '\r') continue;
      if (inWord || !words.words.empty()) {
        words.words.push_back(cur);
        cur.clear();
        inWord = false;
      }
      continue;
    }
    cur += c;
    inWord = true;
  }
  if (inWord) words.words.push_back(cur);
  flushWords();
  return out;
}

}  // namespace

namespace {

// Runs one line of input in a document: one step of the undo journal with UNDO Auto on. typed:
// typed at the keyboard. The commands run are counted; false when a command closed the drawing.
bool runLine(KvApDocument* doc, const std::string& text, bool typed, int* commands) {
  if (KvDbUndoController* u = kvedUndoController(doc)) u->lineWillStart();
  for (const Piece& p : splitCommandLine(text)) {
    if (!known(doc)) break;
    if (p.expression) {
      kvedLispWillStart(p.text.c_str());
      bool ok = doc->lispEnv() && doc->lispEnv()->evaluate(p.text.c_str());
      kvedLispEnded(!ok);
      continue;
    }
    KvRbChain words;
    KvRbAppender out(words);
    for (const std::string& w : p.words)
      if (!out.append(kvutBuildList(RTSTR, w.c_str(), 0))) break;
    if (words) {
      kvedCmdFrom(words.get(), typed);
      ++*commands;
    }
  }
  if (!known(doc)) return false;  // a command closed the drawing
  if (KvDbUndoController* u = kvedUndoController(doc)) u->lineEnded();
  kvedNotifyQuiescent(doc);
  return true;
}

}  // namespace

int KvApDocManager::runPendingStrings() {
  int commands = 0;
  KvApDocument* doc = g_kvedCurrentDocument;
  while (known(doc) && !doc->pendingStrings().empty() && !kvedQuitRequested()) {
    KvApDocument& d = KvApDocumentAccess::of(doc);
    std::string text = d.m_pending.front();
    d.m_pending.erase(d.m_pending.begin());
    if (!runLine(doc, text, false, &commands)) break;
  }
  return commands;
}

int kvedRunInputLine(const char* line, bool typed, bool* failed) {
  KvApDocument* doc = g_kvedCurrentDocument;
  if (!doc || !line) return 0;
  const uint64_t failuresBefore = g_topLevelFailures;
  int commands = 0;
  runLine(doc, line, typed, &commands);
  commands += kvDocManagerPtr()->runPendingStrings();
  if (failed) *failed = g_topLevelFailures != failuresBefore;
  return commands;
}

void KvApDocManager::addReactor(KvApDocManagerReactor* reactor) {
  auto& rs = st().reactors;
  if (reactor && std::find(rs.begin(), rs.end(), reactor) == rs.end()) rs.push_back(reactor);
  st().lockHearing = -1;
}

void KvApDocManager::removeReactor(KvApDocManagerReactor* reactor) {
  auto& rs = st().reactors;
  rs.erase(std::remove(rs.begin(), rs.end(), reactor), rs.end());
  st().lockHearing = -1;
}

void KvApDocManager::lockModeHearingChanged() { st().lockHearing = -1; }

namespace {
std::vector<void*>& resourceHandles() {
  static std::vector<void*> handles;
  return handles;
}
}  // namespace

void KvApDocManager::pushResourceHandle(void* handle) { resourceHandles().push_back(handle); }

void KvApDocManager::popResourceHandle() {
  if (!resourceHandles().empty()) resourceHandles().pop_back();
}

void* KvApDocManager::topResourceHandle() const {
  return resourceHandles().empty() ? nullptr : resourceHandles().back();
}

// ------------------------------------------------------------------------------------------
// What the editor's other units keep in a document.

KvApDocument* kvedSwitchQuietly(KvApDocument* doc) {
  KvApDocument* previous = g_kvedCurrentDocument;
  if (doc != previous && (doc == nullptr || known(doc))) makeCurrent(doc);
  return previous;
}


void kvedBeginCommand(KvApDocument* doc, const std::string& globalName, bool transparent) {
  KvApDocument& d = KvApDocumentAccess::of(doc);
  if (d.m_cmdNames.empty()) {
    KvApDocumentAccess::leaveQuiescentState(doc);
    // Each command is a step of the undo journal, but the commands that take steps back. A
    // command run while the last one's end is being told joins that one's step.
    if (!d.m_undoStepCommand) {
      d.m_undoStepCommand = !kvhostNameEq(globalName, "U") && !kvhostNameEq(globalName, "UNDO");
      if (d.m_undoStepCommand)
        if (KvDbUndoController* u = kvedUndoController(doc)) u->commandWillStart(kvhostNameUpper(globalName).c_str());
    }
  }
  d.m_cmdNames.push_back(kvhostNameUpper(globalName));
  d.m_cmdTransparent.push_back(transparent && !d.m_cmdNames.empty() && d.m_cmdNames.size() > 1);
  int16_t bits = static_cast<int16_t>(d.m_cmdActive & ~(KV_CMDACTIVE_COMMAND | KV_CMDACTIVE_TRANSPARENT));
  bits |= KV_CMDACTIVE_COMMAND;
  for (bool t : d.m_cmdTransparent)
    if (t) bits |= KV_CMDACTIVE_TRANSPARENT;
  d.m_cmdActive = bits;
}

void kvedEndCommand(KvApDocument* doc) {
  KvApDocument& d = KvApDocumentAccess::of(doc);
  if (d.m_cmdNames.empty()) return;
  d.m_cmdNames.pop_back();
  d.m_cmdTransparent.pop_back();
  int16_t bits = static_cast<int16_t>(d.m_cmdActive & ~(KV_CMDACTIVE_COMMAND | KV_CMDACTIVE_TRANSPARENT));
  if (!d.m_cmdNames.empty()) bits |= KV_CMDACTIVE_COMMAND;
  for (bool t : d.m_cmdTransparent)
    if (t) bits |= KV_CMDACTIVE_TRANSPARENT;
  d.m_cmdActive = bits;
  if (d.m_cmdNames.empty()) d.m_cancelled = false;
}

void kvedEndUndoStep(KvApDocument* doc) {
  if (!known(doc)) return;
  KvApDocument& d = KvApDocumentAccess::of(doc);
  if (!d.m_cmdNames.empty() || !d.m_undoStepCommand) return;
  if (KvDbUndoController* u = kvedUndoController(doc)) u->commandEnded();
  d.m_undoStepCommand = false;
}

bool kvedIsOpenDocument(KvApDocument* doc) { return known(doc); }

void kvedSetCommandAsTyped(KvApDocument* doc, const std::string& name) {
  if (known(doc)) KvApDocumentAccess::commandAsTyped(doc) = name;
}

void kvedNotifyQuiescent(KvApDocument* doc) {
  if (!known(doc) || !doc->isQuiescent() || KvApDocumentAccess::of(doc).m_lispDepth > 0) return;
  // Once per stay: the document is idle after every line, command and evaluation.
  if (KvApDocumentAccess::of(doc).m_quiescent) return;
  KvApDocumentAccess::of(doc).m_quiescent = true;
  KvRxSnapshot<KvEdInputContextReactor> snapshot(KvApDocumentAccess::of(doc).m_inputReactors);
  for (KvEdInputContextReactor* r : snapshot) {
    if (!known(doc)) break;
    const auto& now = KvApDocumentAccess::of(doc).m_inputReactors;
    if (std::find(now.begin(), now.end(), r) != now.end()) r->beginQuiescentState();
  }
}

void kvedMarkCancel(KvApDocument* doc) {
  if (known(doc) && !doc->isQuiescent()) KvApDocumentAccess::of(doc).m_cancelled = true;
}

bool kvedTakeCancel(KvApDocument* doc) {
  KvApDocument& d = KvApDocumentAccess::of(doc);
  bool c = d.m_cancelled;
  d.m_cancelled = false;
  return c;
}

KvDbUndoController* kvedUndoController(KvApDocument* doc) {
  return doc && doc->database() ? doc->database()->undoController() : nullptr;
}

void kvedRecordUndo(KvApDocument* doc, const std::string& what) {
  if (KvDbUndoController* u = kvedUndoController(doc)) u->addRecord(what);
}

void kvedSetUndoCtl(KvApDocument* doc, int16_t value) {
  if (KvDbUndoController* u = kvedUndoController(doc))
    u->setFlags(value & KV_UNDOCTL_ON, value & KV_UNDOCTL_ONE, value & KV_UNDOCTL_AUTO, value & KV_UNDOCTL_GROUP);
}

void kvedSetLastErased(KvApDocument* doc, std::vector<int64_t> names) {
  KvApDocumentAccess::lastErased(doc) = std::move(names);
}

std::vector<int64_t> kvedTakeLastErased(KvApDocument* doc) {
  std::vector<int64_t> names = std::move(KvApDocumentAccess::lastErased(doc));
  KvApDocumentAccess::lastErased(doc).clear();
  return names;
}

KvEdAtPrompt::KvEdAtPrompt(KvApDocument* doc) : m_doc(doc) {
  if (!doc) return;
  KvApDocument& d = KvApDocumentAccess::of(doc);
  if (d.m_lispDepth == 1 && d.m_cmdNames.empty() && d.m_cmdActive == KV_CMDACTIVE_LISP) {
    d.m_cmdActive = 0;
    m_cleared = true;
  }
}

KvEdAtPrompt::~KvEdAtPrompt() {
  if (m_cleared && known(m_doc)) {
    KvApDocument& d = KvApDocumentAccess::of(m_doc);
    d.m_cmdActive = static_cast<int16_t>(d.m_cmdActive | KV_CMDACTIVE_LISP);
  }
}

void kvedLispWillStart(const char* firstLine) {
  KvApDocument* doc = g_kvedCurrentDocument;
  if (doc) {
    KvApDocument& d = KvApDocumentAccess::of(doc);
    if (d.m_lispDepth++ == 0) {
      if (d.m_cmdNames.empty()) KvApDocumentAccess::leaveQuiescentState(doc);
      d.m_cmdActive = static_cast<int16_t>(d.m_cmdActive | KV_CMDACTIVE_LISP);
      // One evaluation at the top level is one line of input for the undo journal.
      if (KvDbUndoController* u = kvedUndoController(doc)) u->lineWillStart();
    }
  }
  std::string line = firstLine ? firstLine : "";
  kvedEditor()->notify([&](KvEditorReactor* r) { r->lispWillStart(line.c_str()); });
}

void kvedLispNextTopLevelExpression() {
  KvApDocument* doc = g_kvedCurrentDocument;
  // Only the text the host's top level evaluates: an evaluation nested in a command or in a
  // line of the command line stays one line.
  if (!doc || KvApDocumentAccess::lispDepth(doc) != 1) return;
  if (KvDbUndoController* u = kvedUndoController(doc)) {
    u->lineEnded();
    u->lineWillStart();
  }
}

void kvedLispEnded(bool cancelled) {
  KvApDocument* doc = g_kvedCurrentDocument;
  bool idle = false;
  if (doc) {
    KvApDocument& d = KvApDocumentAccess::of(doc);
    if (d.m_lispDepth > 0 && --d.m_lispDepth == 0) {
      if (cancelled) ++g_topLevelFailures;
      d.m_cmdActive = static_cast<int16_t>(d.m_cmdActive & ~KV_CMDACTIVE_LISP);
      if (KvDbUndoController* u = kvedUndoController(doc)) u->lineEnded();
      idle = true;
    }
  }
  if (cancelled) kvedEditor()->notify([&](KvEditorReactor* r) { r->lispCancelled(); });
  else kvedEditor()->notify([&](KvEditorReactor* r) { r->lispEnded(); });
  // The evaluation is over: the document waits for a command again.
  if (idle) kvedNotifyQuiescent(doc);
}
