// The interception state of each host document, the command objects that carry one host file
// command's objects from event to event, the suppression guard that keeps the client's own
// requests from asking the client back, and the document reactors that keep the states and note
// the document the host created last.
//
// The host's file commands (NEW, OPEN, QSAVE, SAVEAS, SAVE, XREF, XATTACH, the catalog's
// KNCATALOG) are intercepted from their start to their end: the state of the document that runs
// one holds its command object, which the editor reactor drives through the host's notifications
// and the file-selection callback asks before the host's file dialog. The drawing's own save and
// save under a new name install a save command object for the time of the save, under a
// suppression guard.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>

#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_reactors.h"
#include "korvm/pdm/kvnv_pdm.h"
#include "korvm/pdm/pdm_command_objects.h"

class KvNvPDMSuppressGuard;

// The interception state of one document.
class KvNvPDMData {
 public:
  explicit KvNvPDMData(KvApDocument* document) : m_document(document) {}
  KvNvPDMData(const KvNvPDMData&) = delete;
  KvNvPDMData& operator=(const KvNvPDMData&) = delete;
  virtual ~KvNvPDMData();

  // The state of the host's current document (made when the document has none yet); null
  // without a current document or while the document reactor does not exist.
  static KvNvPDMData* current();
  // The state that intercepts a command now, whichever document is current (NEW and OPEN make
  // another one current before they end); null when none does.
  static KvNvPDMData* intercepting();

  KvApDocument* document() const { return m_document; }
  KvNvPDMCmd* command() const { return m_command; }
  // Deletes the held command object and holds the new one (which it then owns).
  void setCommand(KvNvPDMCmd* command);
  void clearCommand() {
    if (m_command) setCommand(nullptr);
  }
  const KvNvPDMSuppressGuard* suppression() const { return m_mark; }
  const MvString& commandName() const { return m_commandName; }

  // The host's notifications, as the editor reactor hands them over.
  void commandWillStart(const char* name);
  void commandEnded(const char* name);
  void commandCancelled(const char* name);
  void endWblock(KvDbDatabase* database);
  void beginSave(KvDbDatabase* database, const char* fileName);
  void saveComplete(KvDbDatabase* database, const char* fileName);
  void abortSave(KvDbDatabase* database);
  void beginAttach(KvDbDatabase* target, const char* path);
  void abortAttach();
  void xrefSubcommandAttachItem(int activity);

  enum Flag : uint32_t { kWriteOut = 1, kWriteOutKnown = 2, kRefClose = 4 };

 private:
  // What the stored command is to the interception, told once from its name at its start: every
  // command of the session passes here, most of them none of the file commands.
  enum class Kind : uint8_t { kOther, kNew, kOpen, kSave, kAttach, kCatalog, kWriteOut, kRefClose };
  // (Inline, as commandOver: every command passes there.)
  static inline Kind kindOf(std::string_view name);

  friend class KvNvPDMSuppressGuard;
  // The held save or reference command object, or null.
  KvNvPDMCmdSAVEAS* saveCommand() const;
  KvNvPDMCmdXREF* referenceCommand() const;
  void clearWriteOut();
  // Whether the command told of (by name) is the one whose name is stored.
  inline bool isStoredCommand(const char* text) const;
  // The end or cancellation of the stored command: the held object goes, the name is cleared
  // and the mapping hook is on again.
  inline void commandOver();
  // The start of one of the file commands, by its kind (kept out of the start of every command).
  void fileCommandStarts();

  KvApDocument* m_document;
  KvNvPDMCmd* m_command = nullptr;
  MvString m_commandName;
  uint64_t m_commandSerial = 0;  // of the stored command, when the host told of it (else 0)
  Kind m_kind = Kind::kOther;
  uint32_t m_flags = 0;
  KvDbDatabase* m_writeOutDb = nullptr;
  const KvNvPDMSuppressGuard* m_mark = nullptr;
};

// Deletes any command object the current document still has (a request of the client starts
// afresh).
void assertNoOtherCommand();

// While it exists the current document's state is marked: the client is not asked before a save
// under a new name or an insertion, and not before a save when the flag is false; the steps of a
// reference attach are not turned into insertion events (the component placement that marks the
// state tells the outcome itself).
class KvNvPDMSuppressGuard {
 public:
  explicit KvNvPDMSuppressGuard(bool flag);
  KvNvPDMSuppressGuard(const KvNvPDMSuppressGuard&) = delete;
  KvNvPDMSuppressGuard& operator=(const KvNvPDMSuppressGuard&) = delete;
  virtual ~KvNvPDMSuppressGuard();
  bool flag() const { return m_flag; }

 private:
  bool m_flag;
  KvNvPDMData* m_state;
  const KvNvPDMSuppressGuard* m_previous = nullptr;
};

// Keeps the interception state of every document and deletes it with the document. One object,
// made at module start and deleted at stop.
class KvNvPDMDocReactor final : public KvApDocManagerReactor {
 public:
  static KvNvPDMDocReactor* instance(bool create);
  ~KvNvPDMDocReactor() override;
  void documentToBeDestroyed(KvApDocument* doc) override;
  // The state of a document, made when it has none.
  KvNvPDMData* stateOf(KvApDocument* doc) { return doc && doc == m_lastDocument ? m_lastState : findState(doc); }

 private:
  KvNvPDMDocReactor() = default;
  KvNvPDMData* findState(KvApDocument* doc);
  std::map<KvApDocument*, KvNvPDMData*> m_states;
  // The state asked for last: the start of every command asks for the current document's.
  KvApDocument* m_lastDocument = nullptr;
  KvNvPDMData* m_lastState = nullptr;
};

// Hears the host's commands, saves, block write-outs and reference attaches for the current
// document's state. One object, made at module start and deleted at stop; it registers itself
// with the dispatcher's editor queue.
class KvNvPDMEditorReactor final : public KvEditorReactor {
 public:
  static KvNvPDMEditorReactor* instance(bool create);
  ~KvNvPDMEditorReactor() override;
  void beginSave(KvDbDatabase* db, const char* intendedName) override;
  void saveComplete(KvDbDatabase* db, const char* actualName) override;
  void abortSave(KvDbDatabase* db) override;
  void endWblock(KvDbDatabase* to) override;
  void commandWillStart(const char* cmdName) override;
  void commandEnded(const char* cmdName) override;
  void commandCancelled(const char* cmdName) override;
  void commandFailed(const char* cmdName) override;
  void beginAttach(KvDbDatabase* to, const char* fileName, KvDbDatabase* from) override;
  void abortAttach(KvDbDatabase* from) override;
  void xrefSubcommandAttachItem(KvDbDatabase* host, int activity, const char* path) override;

  // The file-selection callback: the command object of the running command (or the open
  // command, or for a drawing to open outside any command a temporary one) answers the host's
  // file dialog first: 0 handled, 431 not (the host shows its own).
  static int fileSelect(int16_t* userCancel, char** chosen, void* parent, int flags, const char* prompt,
                        const char* directory, const char* fileName, const char* fileType, int* choice,
                        bool* readOnly);

 private:
  KvNvPDMEditorReactor();
};

// Notes the document the host created last (the created-document slot): create and open take it
// after their automation call. A pending NEW or OPEN command object is handed the new document
// (or cancelled when the host made none); without one, a drawing the host opened or made tells
// the client (endOpen, endNew). Made at module start and deleted at stop.
class KvNvPDMDocReac final : public KvApDocManagerReactor {
 public:
  static KvNvPDMDocReac* instance(bool create);
  ~KvNvPDMDocReac() override;
  void documentCreated(KvApDocument* doc) override;
  void documentCreateCanceled(KvApDocument* doc) override;
  void documentToBeDestroyed(KvApDocument* doc) override;

  // Holds the command object of an intercepted NEW or OPEN (deleting the one held) until the
  // host has made the document or given up.
  void setPendingCommand(KvNvPDMCmd* command);
  KvNvPDMCmd* pendingCommand() const { return m_pending; }
  // The held command object's cancellation, and it goes.
  void cancelPending();

  // The slot: the document created last, or null.
  static KvApDocument* createdDocument();
  static void clearCreatedDocument();
  // Reads and clears the slot.
  static KvApDocument* takeCreatedDocument();

 private:
  KvNvPDMDocReac();
  KvNvPDMCmd* m_pending = nullptr;
};
