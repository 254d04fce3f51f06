// The host editor: documents and the document manager, system variables, the command stack and
// command calls, the editor and the host's reactor bases (editor, document manager, profile
// manager, long transactions, input context).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/rx/kvrx.h"

class KvDbDatabase;
class KvDbIdMapping;
class KvDbObjectId;
class KvDbLongTransaction;
class KvGeMatrix3d;
class KvGePoint3d;
class KvApDocument;

// ---------------------------------------------------------------------------------------------
// System variables. Names are case-insensitive. Values come back as one result buffer of the
// variable's type (RTSHORT, RTLONG, RTREAL, RTPOINT, RT3DPOINT or RTSTR; a text value is a heap
// copy the caller releases, e.g. with kvutRelRb on a heap buffer or free on the text of a stack
// buffer). kvedSetVar takes a buffer of a matching type (a short variable takes RTSHORT or an
// RTLONG in range; a real takes RTREAL, RTANG, RTORINT, RTSHORT or RTLONG; a point RTPOINT or
// RT3DPOINT; a text RTSTR). Unknown names, read-only variables, wrong types and values out of
// range are refused with RTERROR and change nothing. Per-drawing variables live in the current
// document's database (its header, saved as $NAME in DXF files); the others live in the host.
extern "C" {
int kvedGetVar(const char* name, resbuf* result);
int kvedSetVar(const char* name, const resbuf* value);
}

// How the host keeps a variable.
enum class KvSysVarScope { Session, Registry, Drawing, DrawingHeader, Computed };

struct KvSysVarInfo {
  const char* name;
  int16_t type;        // RTSHORT, RTLONG, RTREAL, RTPOINT, RT3DPOINT or RTSTR
  KvSysVarScope scope;
  bool readOnly;
};
// The table of the host's variables, in alphabetical order.
const std::vector<KvSysVarInfo>& kvedSysVarTable();
// Host-internal write that also reaches read-only variables (the host's own bookkeeping:
// CMDACTIVE, DWGNAME...). Same checks of type; RTNORM or RTERROR.
int kvedSetVarInternal(const char* name, const resbuf* value);

// ---------------------------------------------------------------------------------------------
// Commands.

// Command flags (the low bits are the host's; only these mean something here).
enum : int32_t {
  KV_CMD_MODAL = 0x00000000,
  KV_CMD_TRANSPARENT = 0x00000001,
  KV_CMD_USEPICKSET = 0x00000002,
  KV_CMD_SESSION = 0x00200000,  // runs in the application context, not in a document's
};

// CMDACTIVE bits.
enum : int16_t {
  KV_CMDACTIVE_COMMAND = 1,
  KV_CMDACTIVE_TRANSPARENT = 2,
  KV_CMDACTIVE_SCRIPT = 4,
  KV_CMDACTIVE_DIALOG = 8,
  KV_CMDACTIVE_DDE = 16,
  KV_CMDACTIVE_LISP = 32,
};

// UNDOCTL bits.
enum : int16_t {
  KV_UNDOCTL_ON = 1,
  KV_UNDOCTL_ONE = 2,
  KV_UNDOCTL_AUTO = 4,
  KV_UNDOCTL_GROUP = 8,
};

typedef void (*KvRxFunctionPtr)();

// A registered command.
class KvEdCommand : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvEdCommand);
  const char* globalName() const { return m_global.c_str(); }
  const char* localName() const { return m_local.c_str(); }
  const char* groupName() const { return m_group.c_str(); }
  int32_t commandFlags() const { return m_flags; }
  KvRxFunctionPtr functionAddr() const { return m_function; }
  void* uiContext() const { return m_uiContext; }
  int functionCode() const { return m_code; }
  void* resourceHandle() const { return m_resource; }

 private:
  friend class KvEdCommandStack;
  std::string m_group, m_global, m_local;
  int32_t m_flags = 0;
  KvRxFunctionPtr m_function = nullptr;
  void* m_uiContext = nullptr;
  int m_code = -1;
  void* m_resource = nullptr;
};

// The host's command stack (system registry entry "KORV_REGISTERED_COMMANDS"): command groups
// with their commands; names compared case-insensitively. Groups added later are searched first.
class KvEdCommandStack : public KvRxObject {
 public:
  KvEdCommandStack();
  ~KvEdCommandStack() override;
  KvEdCommandStack(const KvEdCommandStack&) = delete;
  KvEdCommandStack& operator=(const KvEdCommandStack&) = delete;
  KVRX_DECLARE_MEMBERS(KvEdCommandStack);

  // Adds a command to a group (made when missing). False when a name or the handler is missing,
  // or the group already holds the global name. cmdOut (optional) receives the new command.
  bool addCommand(const char* groupName, const char* globalName, const char* localName,
                  int32_t commandFlags, KvRxFunctionPtr function, void* uiContext = nullptr,
                  int functionCode = -1, void* resourceHandle = nullptr,
                  KvEdCommand** cmdOut = nullptr);
  bool removeCmd(const char* groupName, const char* globalName);
  bool removeGroup(const char* groupName);
  KvEdCommand* lookupGlobalCmd(const char* globalName) const;
  KvEdCommand* lookupLocalCmd(const char* localName) const;
  // Group names, newest first.
  std::vector<std::string> groupNames() const;
  // Removes every command whose function lies in the loaded library with the given base
  // address (the dynamic linker calls it before a module's code goes away); returns how many.
  int removeCommandsInLibrary(const void* libraryBase);

 private:
  struct Impl;
  Impl* m_impl;
};
KvEdCommandStack* kvedRegCmds();

// The host's own commands (ERASE, UNDO...) are rows of one table; each answers RTNORM, RTCAN
// (cancelled) or RTERROR (failed). They reach their answers through the input functions.
typedef int (*KvHostCommandFn)();
struct KvHostCommandDef {
  const char* name;
  int32_t flags;
  KvHostCommandFn function;
};
// The group of the host's commands in the command stack.
#define KV_HOST_CMD_GROUP "KORV"

extern "C" {
// Runs commands: typed arguments ended by RTNONE (RTSTR, RTREAL, RTSHORT, RTLONG, RTPOINT,
// RT3DPOINT, RTANG, RTORINT, RTENAME, RTPICKS, RTLB/RTLE, RTT, RTNIL...). The first is a command
// name (prefixes "_" global name, "." host's own command, "'" transparent), the rest are the
// command's answers; when a command ends with answers left, the next text is the next command.
// "" is Enter, "\\" pauses for the user (the next queued answer). RTNORM when every command
// ended normally, RTCAN when one was cancelled, RTERROR for an unknown command or a failure.
int kvedCommand(int rtype, ...);
// The same with the arguments as a result-buffer chain (the caller keeps it).
int kvedCmd(const resbuf* args);
}

// ---------------------------------------------------------------------------------------------
// Reactors.

// Notifications of the host editor (commands, script evaluation, files, clones, variables).
class KvEditorReactor : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvEditorReactor);
  virtual void unknownCommand(const char* cmdName, void* reserved) { (void)cmdName; (void)reserved; }
  virtual void commandWillStart(const char* cmdName) { (void)cmdName; }
  virtual void commandEnded(const char* cmdName) { (void)cmdName; }
  virtual void commandCancelled(const char* cmdName) { (void)cmdName; }
  virtual void commandFailed(const char* cmdName) { (void)cmdName; }
  virtual void lispWillStart(const char* firstLine) { (void)firstLine; }
  virtual void lispEnded() {}
  virtual void lispCancelled() {}
  virtual void beginClose(KvDbDatabase* db) { (void)db; }
  virtual void beginDxfIn(KvDbDatabase* db) { (void)db; }
  virtual void abortDxfIn(KvDbDatabase* db) { (void)db; }
  virtual void dxfInComplete(KvDbDatabase* db) { (void)db; }
  virtual void beginDxfOut(KvDbDatabase* db) { (void)db; }
  virtual void abortDxfOut(KvDbDatabase* db) { (void)db; }
  virtual void dxfOutComplete(KvDbDatabase* db) { (void)db; }
  virtual void beginDwgOpen(const char* fileName) { (void)fileName; }
  virtual void endDwgOpen(const char* fileName) { (void)fileName; }
  virtual void dwgFileOpened(KvDbDatabase* db, const char* fileName) { (void)db; (void)fileName; }
  virtual void databaseConstructed(KvDbDatabase* db) { (void)db; }
  virtual void databaseToBeDestroyed(KvDbDatabase* db) { (void)db; }
  virtual void beginSave(KvDbDatabase* db, const char* intendedName) { (void)db; (void)intendedName; }
  virtual void saveComplete(KvDbDatabase* db, const char* actualName) { (void)db; (void)actualName; }
  virtual void abortSave(KvDbDatabase* db) { (void)db; }
  virtual void beginInsert(KvDbDatabase* to, const KvGeMatrix3d& xform, KvDbDatabase* from) {
    (void)to; (void)xform; (void)from;
  }
  virtual void beginInsert(KvDbDatabase* to, const char* blockName, KvDbDatabase* from) {
    (void)to; (void)blockName; (void)from;
  }
  virtual void otherInsert(KvDbDatabase* to, KvDbIdMapping& idMap, KvDbDatabase* from) {
    (void)to; (void)idMap; (void)from;
  }
  virtual void abortInsert(KvDbDatabase* to) { (void)to; }
  virtual void endInsert(KvDbDatabase* to) { (void)to; }
  virtual void wblockNotice(KvDbDatabase* db) { (void)db; }
  virtual void beginWblock(KvDbDatabase* to, KvDbDatabase* from) { (void)to; (void)from; }
  virtual void beginWblock(KvDbDatabase* to, KvDbDatabase* from, const KvDbObjectId& blockId) {
    (void)to; (void)from; (void)blockId;
  }
  virtual void beginWblock(KvDbDatabase* to, KvDbDatabase* from, const KvGePoint3d*& insertionPoint) {
    (void)to; (void)from; (void)insertionPoint;
  }
  virtual void otherWblock(KvDbDatabase* to, KvDbIdMapping& idMap, KvDbDatabase* from) {
    (void)to; (void)idMap; (void)from;
  }
  virtual void abortWblock(KvDbDatabase* to) { (void)to; }
  virtual void endWblock(KvDbDatabase* to) { (void)to; }
  virtual void beginDeepClone(KvDbDatabase* to, KvDbIdMapping& idMap) { (void)to; (void)idMap; }
  virtual void beginDeepCloneXlation(KvDbIdMapping& idMap, int* status) { (void)idMap; (void)status; }
  virtual void abortDeepClone(KvDbIdMapping& idMap) { (void)idMap; }
  virtual void endDeepClone(KvDbIdMapping& idMap) { (void)idMap; }
  virtual void sysVarChanged(const char* varName, bool success) { (void)varName; (void)success; }
  virtual void sysVarWillChange(const char* varName) { (void)varName; }
  virtual void beginAttach(KvDbDatabase* to, const char* fileName, KvDbDatabase* from) {
    (void)to; (void)fileName; (void)from;
  }
  virtual void otherAttach(KvDbDatabase* to, KvDbDatabase* from) { (void)to; (void)from; }
  virtual void abortAttach(KvDbDatabase* from) { (void)from; }
  virtual void endAttach(KvDbDatabase* to) { (void)to; }
  virtual void redirected(const KvDbObjectId& newId, const KvDbObjectId& oldId) { (void)newId; (void)oldId; }
  virtual void comandeered(KvDbDatabase* to, const KvDbObjectId& id, KvDbDatabase* from) {
    (void)to; (void)id; (void)from;
  }
  virtual void beginRestore(KvDbDatabase* to, const char* name, KvDbDatabase* from) {
    (void)to; (void)name; (void)from;
  }
  virtual void abortRestore(KvDbDatabase* to) { (void)to; }
  virtual void endRestore(KvDbDatabase* to) { (void)to; }
  virtual void xrefSubcommandBindItem(KvDbDatabase* host, int activity, const KvDbObjectId& blockId) {
    (void)host; (void)activity; (void)blockId;
  }
  virtual void xrefSubcommandAttachItem(KvDbDatabase* host, int activity, const char* path) {
    (void)host; (void)activity; (void)path;
  }
  virtual void xrefSubcommandOverlayItem(KvDbDatabase* host, int activity, const char* path) {
    (void)host; (void)activity; (void)path;
  }
  virtual void xrefSubcommandDetachItem(KvDbDatabase* host, int activity, const KvDbObjectId& blockId) {
    (void)host; (void)activity; (void)blockId;
  }
  virtual void xrefSubcommandPathItem(int activity, const KvDbObjectId& blockId, const char* newPath) {
    (void)activity; (void)blockId; (void)newPath;
  }
  virtual void xrefSubcommandReloadItem(KvDbDatabase* host, int activity, const KvDbObjectId& blockId) {
    (void)host; (void)activity; (void)blockId;
  }
  virtual void xrefSubcommandUnloadItem(KvDbDatabase* host, int activity, const KvDbObjectId& blockId) {
    (void)host; (void)activity; (void)blockId;
  }
  // UNDO's options; activity 0 when the option starts.
  virtual void undoSubcommandAuto(int activity, bool state) { (void)activity; (void)state; }
  virtual void undoSubcommandControl(int activity, int option) { (void)activity; (void)option; }
  virtual void undoSubcommandBegin(int activity) { (void)activity; }
  virtual void undoSubcommandEnd(int activity) { (void)activity; }
  virtual void undoSubcommandMark(int activity) { (void)activity; }
  virtual void undoSubcommandBack(int activity) { (void)activity; }
  virtual void undoSubcommandNumber(int activity, int number) { (void)activity; (void)number; }
  virtual void pickfirstModified() {}
  virtual void layoutSwitched(const char* layoutName) { (void)layoutName; }
  virtual void docFrameMovedOrResized(int64_t frame, bool moved) { (void)frame; (void)moved; }
  virtual void mainFrameMovedOrResized(int64_t frame, bool moved) { (void)frame; (void)moved; }
  virtual void beginDoubleClick(const KvGePoint3d& point) { (void)point; }
  virtual void beginRightClick(const KvGePoint3d& point) { (void)point; }
  virtual void toolbarBitmapSizeWillChange(bool large) { (void)large; }
  virtual void toolbarBitmapSizeChanged(bool large) { (void)large; }
  virtual void beginWblockObjects(KvDbDatabase* from, KvDbIdMapping& idMap) { (void)from; (void)idMap; }
  // Refuses the notification this reactor is being told, when the host lets it be refused
  // (KvEditor::notifyVetoable): 0; otherwise 2 and the notification goes on.
  int veto();
};

// The host editor (system registry entry "KvEditor"): its reactors and its notifications. The
// host sends the notifications; other host layers (database copies, inserts) send theirs
// through the fire functions of the editor's implementation file.
class KvEditor : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvEditor);
  void addReactor(KvEditorReactor* reactor);
  void removeReactor(KvEditorReactor* reactor);
  // Delivers a notification to every editor reactor in the order they were added (a reactor
  // removed meanwhile is skipped; one added meanwhile hears the next notification).
  template <class F>
  void notify(F&& call) {
    deliver(call, 0);
  }
  // The same for a notification that a reactor may refuse (KvEditorReactor::veto); true when
  // one did. Every reactor is told all the same.
  template <class F>
  bool notifyVetoable(F&& call) {
    return deliver(call, 1) == 2;
  }
  std::vector<KvEditorReactor*> reactors() const;
  // KvEditorReactor::veto: 0 when the notification being delivered can be refused (it is then
  // refused), else 2.
  int vetoCurrent();

 private:
  template <class F>
  int deliver(F& call, int vetoState);
  std::vector<KvEditorReactor*> m_reactors;
  // Of the notification being delivered: 0 it cannot be refused, 1 it can, 2 it was refused.
  int m_vetoState = 0;
};
KvEditor* kvedEditor();

template <class F>
int KvEditor::deliver(F& call, int vetoState) {
  int outer = m_vetoState;
  m_vetoState = vetoState;
  std::vector<KvEditorReactor*> snapshot = m_reactors;
  for (KvEditorReactor* r : snapshot) {
    bool present = false;
    for (KvEditorReactor* q : m_reactors) present = present || q == r;
    if (present) call(r);
  }
  int result = m_vetoState;
  m_vetoState = outer;
  return result;
}

// Notifications at the quiet points of a document's editor: the document waits for a command
// (begin) or starts one (end).
class KvEdInputContextReactor : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvEdInputContextReactor);
  virtual void beginQuiescentState() {}
  virtual void endQuiescentState() {}
};

// ---------------------------------------------------------------------------------------------
// Documents.

// Lock modes of a document (bits as the host numbers them).
enum KvApDocLockMode : int {
  kKvDocLockNone = 0x00,
  kKvDocLockAutoWrite = 0x01,
  kKvDocLockNotLocked = 0x02,
  kKvDocLockWrite = 0x04,
  kKvDocLockProtectedAutoWrite = 0x08,
  kKvDocLockRead = 0x10,
  kKvDocLockXWrite = 0x20,
};

class KvLispEnv;  // the script interpreter's per-document environment
class KvTransactionManager;

// Notifications of a document's transaction manager, with the number of active transactions.
class KvTransactionReactor : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvTransactionReactor);
  virtual void transactionAboutToStart(int& numTransactions, KvTransactionManager* tm) { (void)numTransactions; (void)tm; }
  virtual void transactionStarted(int& numTransactions, KvTransactionManager* tm) { (void)numTransactions; (void)tm; }
  virtual void transactionAboutToEnd(int& numTransactions, KvTransactionManager* tm) { (void)numTransactions; (void)tm; }
  virtual void transactionEnded(int& numTransactions, KvTransactionManager* tm) { (void)numTransactions; (void)tm; }
  virtual void transactionAboutToAbort(int& numTransactions, KvTransactionManager* tm) { (void)numTransactions; (void)tm; }
  virtual void transactionAborted(int& numTransactions, KvTransactionManager* tm) { (void)numTransactions; (void)tm; }
  virtual void endCalledOnOutermostTransaction(int& numTransactions, KvTransactionManager* tm) {
    (void)numTransactions; (void)tm;
  }
};

// A document's transactions: nesting and notifications (changes are not taken back here; the
// database's undo does that).
class KvTransactionManager : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvTransactionManager);
  // Opens a transaction; returns the new number of active ones.
  int startTransaction();
  // Ends / aborts the innermost transaction; false when none is active.
  bool endTransaction();
  bool abortTransaction();
  int numActiveTransactions() const { return m_active; }
  // Graphics are not kept here: queuing the open objects for a flush and flushing only count
  // the requests.
  void queueForGraphicsFlush() { ++m_flushesQueued; }
  void flushGraphics() { ++m_flushes; }
  int graphicsFlushesQueued() const { return m_flushesQueued; }
  int graphicsFlushes() const { return m_flushes; }
  void addReactor(KvTransactionReactor* reactor);
  void removeReactor(KvTransactionReactor* reactor);

 private:
  template <class F>
  void notify(F&& call);
  int m_active = 0;
  int m_flushesQueued = 0;
  int m_flushes = 0;
  std::vector<KvTransactionReactor*> m_reactors;
};

// An open drawing: its database, file, lock, script environment, commands and undo state.
class KvApDocument : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvApDocument);
  KvDbDatabase* database() const { return m_db; }
  // Full path of the drawing file; empty for a new drawing never saved.
  const char* fileName() const { return m_fileName.c_str(); }
  // The title shown for the document: the file name without folder ("Drawing1.dxf" when new).
  const char* docTitle() const { return m_title.c_str(); }
  bool isTitled() const { return !m_fileName.empty(); }
  KvApDocLockMode lockMode() const { return m_lockMode; }
  KvApDocLockMode myLockMode() const { return m_lockMode; }
  // The script environment of this document (null when the host has no interpreter).
  KvLispEnv* lispEnv() const { return m_lisp; }
  // No command is running in the document.
  bool isQuiescent() const { return m_cmdNames.empty(); }
  // CMDACTIVE of this document.
  int16_t cmdActive() const { return m_cmdActive; }
  // Names of the running commands, outermost first (CMDNAMES joins them with "'").
  const std::vector<std::string>& activeCommands() const { return m_cmdNames; }
  // UNDOCTL of this document, from its drawing's undo controller (0 without one).
  int16_t undoCtl() const;
  // What UNDO and the undo controller were asked for this document ("BEGIN", "END", "MARK",
  // "BACK", "AUTO ON"...).
  const std::vector<std::string>& undoRecord() const;
  KvTransactionManager* transactionManager() { return &m_transactions; }
  // Strings sent to the document and not run yet.
  const std::vector<std::string>& pendingStrings() const { return m_pending; }

  void addInputContextReactor(KvEdInputContextReactor* reactor);
  void removeInputContextReactor(KvEdInputContextReactor* reactor);

 private:
  // The host's bookkeeping writes these; everyone else reads them through the accessors.
  friend struct KvApDocumentAccess;
  friend class KvApDocManager;
  friend void kvedBeginCommand(KvApDocument*, const std::string&, bool);
  friend void kvedEndCommand(KvApDocument*);
  friend void kvedNotifyQuiescent(KvApDocument*);
  friend void kvedMarkCancel(KvApDocument*);
  friend bool kvedTakeCancel(KvApDocument*);
  friend void kvedLispWillStart(const char*);
  friend void kvedLispEnded(bool);
  KvApDocument() = default;
  ~KvApDocument() override;
  KvDbDatabase* m_db = nullptr;
  std::string m_fileName, m_title;
  KvApDocLockMode m_lockMode = kKvDocLockNotLocked;
  std::vector<KvApDocLockMode> m_lockStack;  // modes to go back to, innermost last
  KvLispEnv* m_lisp = nullptr;
  int16_t m_cmdActive = 0;
  std::vector<std::string> m_cmdNames;
  std::vector<bool> m_cmdTransparent;
  int m_lispDepth = 0;
  bool m_undoStepCommand = false;      // the outermost command is a step of the undo journal
  std::vector<int64_t> m_lastErased;   // what the last ERASE erased (for OOPS)
  std::vector<std::string> m_pending;
  std::vector<KvEdInputContextReactor*> m_inputReactors;
  bool m_cancelled = false;
  KvTransactionManager m_transactions;
};

// Notifications of the document manager.
class KvApDocManagerReactor : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvApDocManagerReactor);
  virtual void documentCreateStarted(KvApDocument* doc) { (void)doc; }
  virtual void documentCreated(KvApDocument* doc) { (void)doc; }
  virtual void documentToBeDestroyed(KvApDocument* doc) { (void)doc; }
  // The document's database is gone; the pointer may only be compared.
  virtual void documentDestroyed(KvApDocument* doc) { (void)doc; }
  virtual void documentCreateCanceled(KvApDocument* doc) { (void)doc; }
  virtual void documentLockModeWillChange(KvApDocument* doc, KvApDocLockMode myCurrentMode,
                                          KvApDocLockMode myNewMode, KvApDocLockMode currentMode,
                                          const char* globalCmdName) {
    (void)doc; (void)myCurrentMode; (void)myNewMode; (void)currentMode; (void)globalCmdName;
  }
  virtual void documentLockModeChangeVetoed(KvApDocument* doc, const char* globalCmdName) {
    (void)doc; (void)globalCmdName;
  }
  virtual void documentLockModeChanged(KvApDocument* doc, KvApDocLockMode myPreviousMode,
                                       KvApDocLockMode myCurrentMode, KvApDocLockMode currentMode,
                                       const char* globalCmdName) {
    (void)doc; (void)myPreviousMode; (void)myCurrentMode; (void)currentMode; (void)globalCmdName;
  }
  virtual void documentBecameCurrent(KvApDocument* doc) { (void)doc; }
  virtual void documentToBeActivated(KvApDocument* doc) { (void)doc; }
  virtual void documentToBeDeactivated(KvApDocument* doc) { (void)doc; }
  virtual void documentActivated(KvApDocument* doc) { (void)doc; }
};

// The document manager. Opening a document sends, in order: documentCreateStarted,
// documentToBeDeactivated (the document that was current), documentCreated (the new document
// already current), documentBecameCurrent, documentToBeActivated, documentActivated, and then
// the load-drawing message to every module. Switching: documentToBeDeactivated (old),
// documentToBeActivated, documentBecameCurrent, documentActivated (new). Closing: the
// unload-drawing message to every module (the document current), beginClose,
// documentToBeDestroyed, databaseToBeDestroyed, documentDestroyed, then the next document
// becomes current. Activating a document makes its database the working database and its
// script environment the current one.
class KvApDocManager : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvApDocManager);

  KvApDocument* curDocument() const;
  KvApDocument* mdiActiveDocument() const { return curDocument(); }
  // The document whose database is db, or null.
  KvApDocument* document(const KvDbDatabase* db) const;
  int documentCount() const;
  // Open documents, oldest first.
  std::vector<KvApDocument*> documents() const;
  // Host runs documents commands in their own context; session commands in the application's.
  bool isApplicationContext() const;

  // A new empty drawing ("Drawing<n>.dxf"), made current. Null when it cannot be made.
  KvApDocument* newDocument();
  // Opens a DXF drawing as a new current document. Null when the file cannot be read (the
  // message goes to standard error, no document is left behind).
  KvApDocument* openDocument(const char* path);
  // Saves a document as DXF (path null or empty: its own file name). RTNORM, or RTERROR with a
  // message on standard error (the drawing is unchanged).
  int saveDocument(KvApDocument* doc, const char* path);
  // Closes a document (the next one becomes current). False for an unknown document.
  bool closeDocument(KvApDocument* doc);
  // Closes every document.
  void closeAll();
  // Makes a document current and active. False for an unknown document.
  bool activateDocument(KvApDocument* doc);
  bool setCurDocument(KvApDocument* doc) { return activateDocument(doc); }

  // Locks a document for a command; RTNORM, or RTREJ when a reactor vetoed the change (see
  // vetoExecute) or the document is unknown. Locks nest; unlockDocument undoes one.
  int lockDocument(KvApDocument* doc, KvApDocLockMode mode, const char* globalCmdName = nullptr);
  int unlockDocument(KvApDocument* doc);
  // Called from documentLockModeWillChange: refuses the change being announced.
  void vetoExecute();

  // Queues a string for later execution in a document, as if typed at its command line:
  // a word is a command or an answer, a blank or a newline ends it, "(" starts an expression.
  // It runs when the host is next idle in that document (runPendingStrings). activate makes
  // the document current first.
  bool sendStringToExecute(KvApDocument* doc, const char* text, bool activate = true,
                           bool wrapUpInactiveDoc = false, bool echo = true);
  // Runs the strings queued for the current document; returns the number of commands run.
  int runPendingStrings();

  void addReactor(KvApDocManagerReactor* reactor);
  void removeReactor(KvApDocManagerReactor* reactor);
};
KvApDocManager* kvDocManagerPtr();

// ---------------------------------------------------------------------------------------------
// Profiles and long transactions (deliverable, little behind them here).

class KvApProfileManagerReactor : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvApProfileManagerReactor);
  virtual void currentProfileWillChange(const char* profileName) { (void)profileName; }
  virtual void currentProfileChanged(const char* profileName) { (void)profileName; }
  virtual void currentProfileWillBeReset(const char* profileName) { (void)profileName; }
  virtual void currentProfileReset(const char* profileName) { (void)profileName; }
  virtual void profileWillReset(const char* profileName) { (void)profileName; }
  virtual void profileReset(const char* profileName) { (void)profileName; }
};

// The profile manager: the current profile is CPROFILE.
class KvApProfileManager : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvApProfileManager);
  std::string currentProfile() const;
  // Makes a profile current (sends currentProfileWillChange/currentProfileChanged).
  void setCurrentProfile(const char* profileName);
  // Resets a profile (currentProfileWillBeReset/currentProfileReset for the current one,
  // profileWillReset/profileReset otherwise).
  void resetProfile(const char* profileName);
  void addReactor(KvApProfileManagerReactor* reactor);
  void removeReactor(KvApProfileManagerReactor* reactor);
};
KvApProfileManager* kvProfileManagerPtr();

class KvDbObjectIdArray;
class KvApLongTransactionReactor : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvApLongTransactionReactor);
  virtual void beginCheckOut(KvDbLongTransaction& lt, KvDbObjectIdArray& originList) { (void)lt; (void)originList; }
  virtual void endCheckOut(KvDbLongTransaction& lt) { (void)lt; }
  virtual void beginCheckIn(KvDbLongTransaction& lt) { (void)lt; }
  virtual void endCheckIn(KvDbLongTransaction& lt) { (void)lt; }
  virtual void abortLongTransaction(KvDbLongTransaction& lt) { (void)lt; }
  // Refuses the notification being delivered, when the manager lets it be refused
  // (KvApLongTransactionManager::notifyVetoable): 0; otherwise 2.
  int veto();
};

// The long-transaction manager: the long transaction of each document that edits a reference in
// place (see long_transactions.h). Checking work out and in comes with reference editing; here a
// document's long transaction is only begun and ended, with REFEDITNAME following it.
class KvApLongTransactionManager : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvApLongTransactionManager);
  // The document's current long transaction, or null.
  KvDbLongTransaction* currentLongTransactionFor(const KvApDocument* doc) const;
  // Begins a long transaction for an open document: the reference name (REFEDITNAME of the
  // document while it lasts), the block whose work is edited and the block it is edited in.
  // Null when the document is not open, already has one, the name is empty or a block id is no
  // block of a live drawing.
  KvDbLongTransaction* beginLongTransaction(KvApDocument* doc, const char* name, const KvDbObjectId& originBlock,
                                            const KvDbObjectId& destinationBlock);
  // Ends the document's long transaction (REFEDITNAME becomes ""); false when it has none.
  bool endLongTransaction(KvApDocument* doc);
  void addReactor(KvApLongTransactionReactor* reactor);
  void removeReactor(KvApLongTransactionReactor* reactor);
  std::vector<KvApLongTransactionReactor*> reactors() const { return m_reactors; }
  // Tells every reactor a notification that a reactor may refuse (veto); true when one did.
  template <class F>
  bool notifyVetoable(F&& call) {
    int outer = m_vetoState;
    m_vetoState = 1;
    std::vector<KvApLongTransactionReactor*> snapshot = m_reactors;
    for (KvApLongTransactionReactor* r : snapshot)
      if (std::find(m_reactors.begin(), m_reactors.end(), r) != m_reactors.end()) call(r);
    bool vetoed = m_vetoState == 2;
    m_vetoState = outer;
    return vetoed;
  }
  // KvApLongTransactionReactor::veto: 0 and the notification refused when it can be, else 2.
  int vetoCurrent();

 private:
  std::vector<KvApLongTransactionReactor*> m_reactors;
  int m_vetoState = 0;  // as KvEditor's
  std::vector<std::pair<const KvApDocument*, KvDbLongTransaction*>> m_current;
};
KvApLongTransactionManager* kvapLongTransactionManager();

// ---------------------------------------------------------------------------------------------
// Script evaluation at the host's top level (the program, a document's pending strings):
// brackets an evaluation with lispWillStart and lispEnded/lispCancelled and CMDACTIVE bit 32.
void kvedLispWillStart(const char* firstLine);
void kvedLispEnded(bool cancelled);

// Input functions report here that the user cancelled a prompt, so that the running command
// ends as cancelled (commandCancelled) rather than ended.
extern "C" void kvedNoteInputCancelled();

// Whether prompts are shown: commands that a script or module drives through kvedCommand or
// kvedCmd show theirs only while CMDECHO is 1.
bool kvedPromptsShown();

// Modules as script and command users see them.
extern "C" {
// Loads a module by name or path (RTNORM, or RTERROR when it cannot be loaded).
int kvedKvxLoad(const char* module);
// Unloads a module (RTNORM, or RTERROR when it is not loaded or stays locked).
int kvedKvxUnload(const char* module);
// The loaded modules' file names as a list of RTSTR (null when none); the caller releases it.
resbuf* kvedKvxLoaded();
// The host's name of the calling application: the full path of the module (or program) whose
// code calls it; "" when it cannot be told. Valid until the next call.
const char* kvedGetAppName(void);
// Looks a file up: as given, then in the current drawing's folder, the working folder and the
// modules' folder. RTNORM with the full path in result (at most resultLength bytes with the
// terminator), RTERROR when it is not found or does not fit.
int kvedFindFile(const char* fileName, char* result, int resultLength);
}
