// The client's events: the notifier that forwards each event to the sink the client installed
// (nothing without one), withholding the questions before a save or an insertion that the
// interface asks itself for its own requests; and the event sources that are not intercepted
// commands: drawings about to close, in-place edits of referenced drawings and their check-in.
// The host's documents created and cancelled are heard by KvNvPDMDocReac (pdm_interception.h),
// its file-name mapping by the service's hook.
#pragma once

#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_transactions.h"
#include "korvm/pdm/kvnv_pdm.h"

class KvNvPDMEventNotifier {
 public:
  virtual ~KvNvPDMEventNotifier() = default;
  // The client's sink (not counted, never deleted here), or null.
  KvNvPDMEventSink* sink() const { return m_sink; }
  void setSink(KvNvPDMEventSink* sink) { m_sink = sink; }

  // One forwarder per event. While the current document's suppression mark is set, beginSaveAs
  // and beginInsert send nothing and answer true, and beginSave sends nothing unless the mark's
  // flag is set. The questions answer the sink's result (false when nothing was sent).
  void commandInvoked(const MvString& prefix, const MvString& name);
  bool beginSaveAs(KvNvPDMDrawing* drawing, KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context,
                   bool* cancel);
  bool beginSave(KvNvPDMDrawing* drawing, KvNvPDMDrawingContext* context, bool* cancel);
  void endSave(KvNvPDMDrawing* drawing);
  void saveCancelled(KvNvPDMDrawing* drawing);
  void beginOpen(KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context, bool* cancel);
  void endOpen(KvNvPDMDrawing* drawing);
  void openCancelled(KvNvPDMDrawingDescriptor* descriptor);
  void beginNew(KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context, bool* cancel);
  void endNew(KvNvPDMDrawing* drawing);
  void newCancelled(KvNvPDMDrawingDescriptor* descriptor);
  void drawingClosing(KvNvPDMDrawing* drawing);
  void beginCompDefEdit(KvNvPDMCompDef* definition, bool* veto);
  bool beginInsert(KvNvPDMComponentDescriptor* descriptor, KvNvPDMComponentContext* context, bool* cancel);
  void insertCancelled(KvNvPDMDrawing* drawing);
  void endInsert(KvNvPDMComponent* component);
  void compDefWritten(KvNvPDMCompDefDescriptor* descriptor);
  void mapFileName(KvNvPDMDrawing* drawing, KvNvPDMDrawingDescriptor* descriptor);

 private:
  KvNvPDMEventSink* m_sink = nullptr;
};

// Tells the client about a document about to close (drawingClosing). One object, made at module
// start and deleted at stop; it registers itself with the dispatcher's document queue.
class KvNvPDMDocCloseReac final : public KvApDocManagerReactor {
 public:
  static KvNvPDMDocCloseReac* instance(bool create);
  ~KvNvPDMDocCloseReac() override;
  void documentToBeDestroyed(KvApDocument* doc) override;

 private:
  KvNvPDMDocCloseReac();
};

// Tells the client about the in-place edit of a referenced drawing (long transactions of type
// 1): beginCompDefEdit when the check-out begins, which the client may veto, and endSave with
// the referenced drawing when the check-in has ended. One object, made at module start and
// deleted at stop; it registers itself with the dispatcher's long-transaction queue.
class KvNvPDMLongTransReac : public KvApLongTransactionReactor {
 public:
  // The host's type of the in-place edit of an external reference.
  static constexpr int kReferenceEdit = 1;

  static KvNvPDMLongTransReac* instance(bool create);
  ~KvNvPDMLongTransReac() override;
  void beginCheckOut(KvDbLongTransaction& lt, KvDbObjectIdArray& originList) override;
  void endCheckIn(KvDbLongTransaction& lt) override;

  // The steps for an edit of that type: the definition of the block named like the
  // transaction in the destination block's drawing goes to the client, whose veto refuses the
  // check-out; the origin block's drawing is told saved.
  static void checkOutBegins(const char* name, const KvDbObjectId& destinationBlock);
  static void checkInEnded(const KvDbObjectId& originBlock);

 private:
  KvNvPDMLongTransReac();
};
