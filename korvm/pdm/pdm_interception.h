// The interception state of each host document, the command objects that carry one host file
// command's objects from event to event, the suppression guard that keeps the client's own
// requests from asking the client back, and the document reactors that keep the states and note
// the document the host created last.
//
// So far the drawing's own save and save under a new name use this: they install a save command
// object for the time of the save, under a suppression guard. The interception of the host's own
// file commands, the command objects' events and the host's file-dialog hook build on it.
#pragma once

#include <cstdint>
#include <map>

#include "korvane/ed/kved_documents.h"
#include "korvm/pdm/kvnv_pdm.h"

// A command object: the step flags of one intercepted command and the objects its events carry.
// Each step runs once: a step whose flag is set answers true at once and sends nothing.
class KvNvPDMCmd {
 public:
  enum Step : uint32_t { kBeginSent = 1, kSaveBeginSent = 2, kCompleteSent = 4, kCancelSent = 8 };
  KvNvPDMCmd() = default;
  KvNvPDMCmd(const KvNvPDMCmd&) = delete;
  KvNvPDMCmd& operator=(const KvNvPDMCmd&) = delete;
  virtual ~KvNvPDMCmd() = default;

  // The command's outcome (the host document NEW and OPEN made, or the component placed) and
  // its end without one. Each command sends its own events; here only the step is marked.
  virtual bool sendComplete(void* result) {
    (void)result;
    firstTime(kCompleteSent);
    return true;
  }
  virtual bool sendCancel() {
    firstTime(kCancelSent);
    return true;
  }

  uint32_t steps() const { return m_steps; }

 protected:
  // Sets the step's flag; false when it was set already.
  bool firstTime(Step step) {
    if (m_steps & step) return false;
    m_steps |= step;
    return true;
  }

  uint32_t m_steps = 0;
};

// The command object of a save (the host's or the drawing's own): the drawing, the descriptor of
// the target and the context, each held by one reference of its own. Without a descriptor it
// takes the drawing's; without a context it makes one (empty text, all flags 1).
class KvNvPDMCmdSAVEAS : public KvNvPDMCmd {
 public:
  KvNvPDMCmdSAVEAS(KvNvPDMDrawing* drawing, KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context);

  KvNvPDMDrawing* drawing() const { return m_drawing.get(); }
  KvNvPDMDrawingDescriptor* descriptor() const { return m_descriptor.get(); }
  KvNvPDMDrawingContext* context() const { return m_context.get(); }

 private:
  KvNvCOMPtr<KvNvPDMDrawing> m_drawing;
  KvNvCOMPtr<KvNvPDMDrawingDescriptor> m_descriptor;
  KvNvCOMPtr<KvNvPDMDrawingContext> m_context;
};

class KvNvPDMSuppressGuard;

// The interception state of one document.
class KvNvPDMData {
 public:
  explicit KvNvPDMData(KvApDocument* document) : m_document(document) {}
  KvNvPDMData(const KvNvPDMData&) = delete;
  KvNvPDMData& operator=(const KvNvPDMData&) = delete;
  virtual ~KvNvPDMData() { delete m_command; }

  // The state of the host's current document (made when the document has none yet); null
  // without a current document or while the document reactor does not exist.
  static KvNvPDMData* current();

  KvApDocument* document() const { return m_document; }
  KvNvPDMCmd* command() const { return m_command; }
  // Deletes the held command object and holds the new one (which it then owns).
  void setCommand(KvNvPDMCmd* command);
  void clearCommand() { setCommand(nullptr); }
  const KvNvPDMSuppressGuard* suppression() const { return m_mark; }

 private:
  friend class KvNvPDMSuppressGuard;
  KvApDocument* m_document;
  KvNvPDMCmd* m_command = nullptr;
  MvString m_commandName;
  uint32_t m_flags = 0;
  KvDbDatabase* m_writeOutDb = nullptr;
  const KvNvPDMSuppressGuard* m_mark = nullptr;
};

// Deletes any command object the current document still has (a request of the client starts
// afresh).
void assertNoOtherCommand();

// While it exists the current document's state is marked: the client is not asked before a save
// under a new name or an insertion, and not before a save when the flag is false.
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
class KvNvPDMDocReactor : public KvApDocManagerReactor {
 public:
  static KvNvPDMDocReactor* instance(bool create);
  ~KvNvPDMDocReactor() override;
  void documentToBeDestroyed(KvApDocument* doc) override;
  // The state of a document, made when it has none.
  KvNvPDMData* stateOf(KvApDocument* doc);

 private:
  KvNvPDMDocReactor() = default;
  std::map<KvApDocument*, KvNvPDMData*> m_states;
};

// Notes the document the host created last (the created-document slot): create and open take it
// after their automation call. A pending NEW or OPEN command object is handed the new document
// (or cancelled when the host made none); without one, a drawing the host opened or made tells
// the client (endOpen, endNew). Made at module start and deleted at stop.
class KvNvPDMDocReac : public KvApDocManagerReactor {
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

  // The slot: the document created last, or null.
  static KvApDocument* createdDocument();
  static void clearCreatedDocument();
  // Reads and clears the slot.
  static KvApDocument* takeCreatedDocument();

 private:
  KvNvPDMDocReac();
  KvNvPDMCmd* m_pending = nullptr;
};
