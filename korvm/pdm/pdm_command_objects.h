// The command objects of intercepted host file commands (NEW, OPEN, the saves, the reference
// attach and the catalog): each turns the host's notifications about its command into the
// client's events, every step at most once, keeps the objects that travel with the events so
// that the client sees the same ones throughout, and answers the host's file dialog with the
// file the client chose. The drawing's own save and save under a new name use the save object.
#pragma once

#include <cstdint>

#include "korvane/db/kvdb.h"
#include "korvm/pdm/kvnv_pdm.h"

class KvApDocument;
class KvNvPDMEventNotifier;

// The host's answer that a file dialog was not handled: the host shows its own.
inline constexpr int kKvNvPDMDialogNotHandled = 431;

class KvNvPDMCmd {
 public:
  enum Step : uint32_t { kBeginSent = 1, kSaveBeginSent = 2, kCompleteSent = 4, kCancelSent = 8 };
  KvNvPDMCmd() = default;
  KvNvPDMCmd(const KvNvPDMCmd&) = delete;
  KvNvPDMCmd& operator=(const KvNvPDMCmd&) = delete;
  virtual ~KvNvPDMCmd() = default;

  // The steps. Each tests its step flag first: when set it answers true and sends nothing. A
  // step that cannot send (no application object) answers false. The base only marks them.
  virtual bool sendBegin(bool* cancel);
  virtual bool sendSaveBegin(bool* cancel);
  // The command's outcome: the host document NEW and OPEN made, the component placed, or null.
  virtual bool sendComplete(void* result);
  virtual bool sendCancel();
  // The host's file dialog asks first (title, out user-cancel, out chosen path, directory, file
  // name, file type, out read-only): 0 handled (the outs say what), 431 not handled.
  virtual int sendBeginFromCB(const char* prompt, int16_t* userCancel, char** chosen, const char* directory,
                              const char* fileName, const char* fileType, bool* readOnly);

  uint32_t steps() const { return m_steps; }

 protected:
  // Sets the step's flag; false when it was set already.
  bool firstTime(Step step) {
    if (m_steps & step) return false;
    m_steps |= step;
    return true;
  }
  // The notifier of the application object (made when missing); null without one.
  static KvNvPDMEventNotifier* events();

  uint32_t m_steps = 0;
};

// NEW and OPEN: the descriptor and context of the drawing to make, the document the host made.
class KvNvPDMCmdDocument : public KvNvPDMCmd {
 public:
  bool sendBegin(bool* cancel) override;
  bool sendComplete(void* document) override;
  bool sendCancel() override;

  KvNvPDMDrawingDescriptor* descriptor() const { return m_descriptor.get(); }
  KvNvPDMDrawingContext* context() const { return m_context.get(); }

 protected:
  KvNvPDMCmdDocument(bool open, KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context);
  // The held descriptor (an empty one made when none is held) and context (a new one).
  KvNvPDMDrawingDescriptor* heldDescriptor();
  KvNvPDMDrawingContext* heldContext();

  const bool m_open;
  KvNvCOMPtr<KvNvPDMDrawingDescriptor> m_descriptor;
  KvNvCOMPtr<KvNvPDMDrawingContext> m_context;
};

class KvNvPDMCmdNEW final : public KvNvPDMCmdDocument {
 public:
  KvNvPDMCmdNEW(KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context)
      : KvNvPDMCmdDocument(false, descriptor, context) {}
};

// While it exists it is the current open command: the file dialog asks it when no other command
// object is held.
class KvNvPDMCmdOPEN final : public KvNvPDMCmdDocument {
 public:
  KvNvPDMCmdOPEN(KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context);
  ~KvNvPDMCmdOPEN() override;
  static KvNvPDMCmdOPEN* current();
  int sendBeginFromCB(const char* prompt, int16_t* userCancel, char** chosen, const char* directory,
                      const char* fileName, const char* fileType, bool* readOnly) override;
};

// A save: the drawing, the descriptor of the target and the context, each held by one reference
// of its own. Without a descriptor it takes the drawing's; without a context it makes one.
class KvNvPDMCmdSAVEAS final : public KvNvPDMCmd {
 public:
  KvNvPDMCmdSAVEAS(KvNvPDMDrawing* drawing, KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context);

  bool sendBegin(bool* cancel) override;
  bool sendSaveBegin(bool* cancel) override;
  bool sendComplete(void* result) override;
  bool sendCancel() override;
  int sendBeginFromCB(const char* prompt, int16_t* userCancel, char** chosen, const char* directory,
                      const char* fileName, const char* fileType, bool* readOnly) override;

  // Replaces the held descriptor (the same one stays).
  void setDescriptor(KvNvPDMDrawingDescriptor* descriptor) { m_descriptor.set(descriptor); }
  // Keeps the held drawing when it wraps the database, else holds a new drawing over it.
  void setDrawing(KvDbDatabase* database);

  KvNvPDMDrawing* drawing() const { return m_drawing.get(); }
  KvNvPDMDrawingDescriptor* descriptor() const { return m_descriptor.get(); }
  KvNvPDMDrawingContext* context() const { return m_context.get(); }

 private:
  // The held drawing (one over the working database made when none is held), descriptor (empty)
  // and context (new).
  KvNvPDMDrawing* heldDrawing();
  KvNvPDMDrawingDescriptor* heldDescriptor();
  KvNvPDMDrawingContext* heldContext();

  KvNvCOMPtr<KvNvPDMDrawing> m_drawing;
  KvNvCOMPtr<KvNvPDMDrawingDescriptor> m_descriptor;
  KvNvCOMPtr<KvNvPDMDrawingContext> m_context;
};

// An external reference attached (XREF, XATTACH, or an attach of another program): the component
// to place and its context, the drawing it goes into and the host's last entity when it began.
class KvNvPDMCmdXREF : public KvNvPDMCmd {
 public:
  KvNvPDMCmdXREF(KvNvPDMComponentDescriptor* descriptor, KvNvPDMComponentContext* context, KvDbDatabase* database);

  bool sendBegin(bool* cancel) override;
  bool sendComplete(void* component) override;
  bool sendCancel() override;
  int sendBeginFromCB(const char* prompt, int16_t* userCancel, char** chosen, const char* directory,
                      const char* fileName, const char* fileType, bool* readOnly) override;

  // Sends beginInsert with the objects and notes that it was sent.
  bool sendBeginInsert(KvNvPDMComponentDescriptor* descriptor, KvNvPDMComponentContext* context, bool* cancel);
  // The component the command placed: the host's last entity when it is new, else null.
  KvNvPDMComponent* getComponent();
  bool beginSent() const { return m_beginSent != 0; }
  KvNvPDMComponentDescriptor* descriptor() const { return m_descriptor.get(); }
  KvNvPDMComponentContext* context() const { return m_context.get(); }

 protected:
  // The title of the dialog that asks for the file to attach; empty while it cannot be found.
  virtual const MvString& expectedTitle();
  // A new component descriptor in place of the held one every time the dialog asks.
  virtual bool freshDescriptorPerDialog() const { return false; }
  void ensureObjects();

  kds_name m_lastEntity = {0, 0};
  KvNvCOMPtr<KvNvPDMComponentDescriptor> m_descriptor;
  KvNvCOMPtr<KvNvPDMComponentContext> m_context;
  KvDbDatabase* m_database;
  uint8_t m_beginSent = 0;
};

// The catalog command: its begin is sent at every attach step that starts, and its dialog has a
// title of its own.
class KvNvPDMCmdKNCATALOG final : public KvNvPDMCmdXREF {
 public:
  using KvNvPDMCmdXREF::KvNvPDMCmdXREF;
  bool sendBegin(bool* cancel) override;

 protected:
  const MvString& expectedTitle() override;
  bool freshDescriptorPerDialog() const override { return true; }
};

// The answers to the host's file dialog. A drawing's: cancelled (user-cancel 1, status 0); the
// read-only mark; the descriptor's file unless the context leaves the choice to the host (431).
int kvnvPdmDrawingDialogAnswer(bool cancel, KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context,
                               int16_t* userCancel, bool* readOnly, char** chosen);
// A component's: cancelled, or the file of its definition when the context leaves it to the
// client.
int kvnvPdmComponentDialogAnswer(bool cancel, KvNvPDMComponentDescriptor* descriptor,
                                 KvNvPDMComponentContext* context, int16_t* userCancel, char** chosen);
