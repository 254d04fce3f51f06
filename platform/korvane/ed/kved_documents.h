// Documents: an open drawing, the document manager and its reactors, and the profile manager.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvane/db/kvdb_save_format.h"
#include "korvane/ed/kved_transactions.h"
#include "korvane/rx/kvrx.h"

class KvDbDatabase;
class KvEdInputContextReactor;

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

// What a file is at a moment: which file (device, inode) and its size and modification time.
// Another program that writes the file, or renames another one over it, changes the stamp.
struct KvEdFileStamp {
  bool exists = false;
  unsigned long long device = 0, inode = 0;
  long long size = 0, modifiedNs = 0;
  bool operator==(const KvEdFileStamp&) const = default;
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
  // Opened read-only: the host does not save it over its own file; saved under another name, it
  // is read-only no more.
  bool isReadOnly() const { return m_readOnly; }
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
  // The document's current command as it was typed at its command line, or given to a command
  // call (without the prefixes "_", "." and "'"; a leading "-" stays): the outermost word that
  // runs a host command or a "C:" script function. Empty when none runs.
  const char* commandAsTyped() const { return m_cmdTyped.c_str(); }
  // UNDOCTL of this document, from its drawing's undo controller (0 without one).
  int16_t undoCtl() const;
  // What UNDO and the undo controller were asked for this document ("BEGIN", "END", "MARK",
  // "BACK", "AUTO ON"...).
  const std::vector<std::string>& undoRecord() const;
  // The code of the format the document's saves are for (kvdb_save_format.h: the host's own
  // until SAVEAS chooses another); while a save runs, the code of that save.
  int formatForSave() const { return m_savingFormat ? m_savingFormat : m_saveFormat; }
  KvTransactionManager* transactionManager() { return &m_transactions; }
  // Strings sent to the document and not run yet.
  const std::vector<std::string>& pendingStrings() const { return m_pending; }
  // A save of the drawing was asked for (SAVE, SAVEAS, QSAVE, the question before its changes
  // are dropped) and did not happen; the next save that succeeds clears it.
  bool saveMissed() const { return m_saveMissed; }

  void addInputContextReactor(KvEdInputContextReactor* reactor);
  void removeInputContextReactor(KvEdInputContextReactor* reactor);
  const std::vector<KvEdInputContextReactor*>& inputContextReactors() const { return m_inputReactors; }

 private:
  // The host's bookkeeping writes these; everyone else reads them through the accessors.
  friend struct KvApDocumentAccess;
  friend class KvApDocManager;
  friend void kvedBeginCommand(KvApDocument*, const std::string&, bool);
  friend void kvedEndCommand(KvApDocument*);
  friend void kvedEndUndoStep(KvApDocument*);
  friend void kvedNotifyQuiescent(KvApDocument*);
  friend void kvedMarkCancel(KvApDocument*);
  friend bool kvedTakeCancel(KvApDocument*);
  friend void kvedLispWillStart(const char*);
  friend void kvedLispEnded(bool);
  friend class KvEdAtPrompt;
  friend void kvedNoteSaveMissed(KvApDocument*);
  KvApDocument() = default;
  ~KvApDocument() override;
  KvDbDatabase* m_db = nullptr;
  std::string m_fileName, m_title;
  bool m_readOnly = false;
  KvApDocLockMode m_lockMode = kKvDocLockNotLocked;
  std::vector<KvApDocLockMode> m_lockStack;  // modes to go back to, innermost last
  KvLispEnv* m_lisp = nullptr;
  int16_t m_cmdActive = 0;
  std::vector<std::string> m_cmdNames;
  std::vector<bool> m_cmdTransparent;
  std::string m_cmdTyped;
  int m_lispDepth = 0;
  bool m_undoStepCommand = false;      // the outermost command is a step of the undo journal
  std::vector<int64_t> m_lastErased;   // what the last ERASE erased (for OOPS)
  std::vector<std::string> m_pending;
  std::vector<KvEdInputContextReactor*> m_inputReactors;
  // In the quiescent state (a new document waits for a command): its reactors heard its
  // beginning, or nothing yet; each beginning is followed by one end.
  bool m_quiescent = true;
  bool m_cancelled = false;
  int m_saveFormat = KvDb::kNativeFormat;
  int m_savingFormat = 0;  // the format of the save that runs, 0 when none does
  bool m_saveMissed = false;
  // The drawing's file as it was opened or last saved: a save over it asks first when another
  // program changed it since.
  KvEdFileStamp m_fileStamp;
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
  // Whether the reactor hears the lock-mode notifications now (those of every command): where
  // none does, the document manager does not send them. The manager keeps whether any reactor
  // hears them: it asks again after a reactor is added or removed, and after a reactor whose
  // answer changed told it so (KvApDocManager::lockModeHearingChanged).
  virtual bool hearsLockModes() const { return true; }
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
  // Runs a function in the application context (as a session command runs): the function sees
  // isApplicationContext true and may switch, open and close documents. It runs at once.
  void executeInApplicationContext(void (*function)(void* data), void* data);

  // A new empty drawing ("Drawing<n>.dxf"), made current. Null when it cannot be made. Its
  // measurement system is the host's setting for new drawings (MEASUREINIT).
  KvApDocument* newDocument();
  // A new drawing with the content of a template drawing (a DXF file), untitled and unmodified,
  // made current. Null when the file cannot be read (the message goes to standard error).
  KvApDocument* newDocumentFromTemplate(const char* path);
  // Opens a DXF drawing as a new current document, read-only when asked. Null when the file
  // cannot be read (the message goes to standard error, no document is left behind).
  KvApDocument* openDocument(const char* path, bool readOnly = false);
  // Saves a document as DXF (path null or empty: its own file name) in a save format
  // (kvdb_save_format.h; 0: the document's own). The editor's reactors hear beginSave, for an
  // older format downgradeSave, then saveComplete or abortSave. RTNORM, or RTERROR with a
  // message on standard error (the drawing is unchanged, its modification flag too); a drawing
  // opened read-only is not saved over its own file.
  int saveDocument(KvApDocument* doc, const char* path, int formatCode = 0);
  // The format of the document's later saves (SAVEAS); false for a code the host does not know.
  bool setFormatForSave(KvApDocument* doc, int formatCode);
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
  // A reactor's answer to hearsLockModes may have changed: asked again before the next notice.
  void lockModeHearingChanged();

  // The resource-handle stack: modules make their resource library current for what they show
  // (dialog templates are taken from the top) and give the previous one back. Null when empty.
  void pushResourceHandle(void* handle);
  void popResourceHandle();
  void* topResourceHandle() const;
};
KvApDocManager* kvDocManagerPtr();
// The current document, as kvDocManagerPtr()->curDocument() answers, without a call: the
// notifications of every command ask for it many times over.
extern KvApDocument* g_kvedCurrentDocument;
inline KvApDocument* kvedCurrentDocument() { return g_kvedCurrentDocument; }

// A new drawing as the host's NEW makes it: from scratch (templatePath null or empty) or from a
// template drawing. The host first notes in the registry how it was made, under the fixed
// profile's key (kvwinFixedProfileKey) + "\General": "StartUpType" as the host writes it
// (startUpType: "Scratch", "Template", "Wizard") and, from a template, "LastTemplate" (its full
// path). Null when the template cannot be found or read.
KvApDocument* kvedNewDrawing(const char* templatePath, const char* startUpType);

// Whether the drawing has changes that were not saved (DBMOD).
bool kvedHasUnsavedChanges(const KvApDocument* doc);
// Notes that a save of the document was asked for and did not happen (KvApDocument::saveMissed).
void kvedNoteSaveMissed(KvApDocument* doc);
// Asks whether to save the changes of a drawing before it is closed: Yes saves it to its own
// file (a drawing that has none asks for one, as SAVEAS does), No drops the changes. RTNORM when
// it was saved or its changes may go; RTCAN to go back (Cancel, a cancelled question, a save that
// failed).
int kvedAskToSaveChanges(KvApDocument* doc);
// Whether a drawing can be saved to a file (the file replaced, or a new one made beside
// others): false with the reason in *why.
bool kvedCanSaveDrawingTo(const std::string& path, std::string* why);

// Profiles (deliverable, little behind them here).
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
