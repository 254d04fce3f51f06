// The host editor (system registry entry "KvEditor") with its reactors, and the reactors of a
// document's quiet points.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "korvane/ge/kvge.h"
#include "korvane/rx/kvrx.h"
#include "korvane/rx/kvrx_snapshot.h"

class KvDbDatabase;
class KvDbIdMapping;
class KvDbObjectId;
class KvGeMatrix3d;
class KvGePoint3d;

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
  // The save that began is in a format older than the host's own (kvdb_save_format.h), told
  // after beginSave and before the file is written.
  virtual void downgradeSave(KvDbDatabase* db, int formatCode) { (void)db; (void)formatCode; }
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
  // Whether the reactor hears the notifications of every command (its start, end, cancellation
  // and failure: KvEditor::notifyCommand). Asked when the reactor is added, of its class as it
  // is then; a reactor that does not is not told them.
  virtual bool hearsCommands() const { return true; }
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
    deliver(m_reactors, call, 0);
  }
  // The same for a notification of every command (KvEditorReactor::hearsCommands): to the
  // reactors that hear them.
  template <class F>
  void notifyCommand(F&& call) {
    ++m_commandNotices;
    deliver(m_commandReactors, call, 0);
  }
  // How many notifications of every command have begun: what is kept only until the next
  // command starts or ends is known stale by it, without a reactor told each one.
  uint64_t commandNotices() const { return m_commandNotices; }
  // The same for a notification that a reactor may refuse (KvEditorReactor::veto); true when
  // one did. Every reactor is told all the same.
  template <class F>
  bool notifyVetoable(F&& call) {
    return deliver(m_reactors, call, 1) == 2;
  }
  std::vector<KvEditorReactor*> reactors() const;
  // KvEditorReactor::veto: 0 when the notification being delivered can be refused (it is then
  // refused), else 2.
  int vetoCurrent();

 private:
  // A notification being delivered, innermost first. It goes to the reactors there were when it
  // began: the first `count` of the list while none is removed (one added goes at the end), so
  // that nothing is copied for it (every command brings several); the first removal meanwhile
  // copies them for each delivery in progress.
  struct Delivery {
    KvEditor* editor;
    Delivery* outer;
    const std::vector<KvEditorReactor*>& list;  // the editor's list it goes along
    size_t count;
    bool copied = false;
    std::vector<KvEditorReactor*> copy;
    Delivery(KvEditor* e, const std::vector<KvEditorReactor*>& l)
        : editor(e), outer(e->m_deliveries), list(l), count(l.size()) {
      e->m_deliveries = this;
    }
    ~Delivery() { editor->m_deliveries = outer; }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
  };
  template <class F>
  int deliver(const std::vector<KvEditorReactor*>& list, F& call, int vetoState);
  std::vector<KvEditorReactor*> m_reactors;
  std::vector<KvEditorReactor*> m_commandReactors;  // those of m_reactors that hear commands
  Delivery* m_deliveries = nullptr;
  uint64_t m_commandNotices = 0;
  // Of the notification being delivered: 0 it cannot be refused, 1 it can, 2 it was refused.
  int m_vetoState = 0;
};
KvEditor* kvedEditor();

template <class F>
int KvEditor::deliver(const std::vector<KvEditorReactor*>& list, F& call, int vetoState) {
  int outer = m_vetoState;
  m_vetoState = vetoState;
  Delivery d(this, list);
  for (size_t i = 0; i < d.count; ++i) {
    if (!d.copied) {
      call(list[i]);
      continue;
    }
    // A reactor removed since the notification began hears no more of it.
    KvEditorReactor* r = d.copy[i];
    if (std::find(list.begin(), list.end(), r) != list.end()) call(r);
  }
  int result = m_vetoState;
  m_vetoState = outer;
  return result;
}

// The default handlers ignore their arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Input-context notifications of a document's editor: every input request announces its
// beginning and its end (also when it is cancelled: the status is then RTCAN), nested requests
// (the second point of a distance, a selection inside a point prompt) inside their outer one,
// and the quiet points: the document waits for a command (begin) or starts one (end).
// Points are in the current user system; entities are entity-name words (kds_name word 0).
class KvEdInputContextReactor : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvEdInputContextReactor);
  virtual void beginQuiescentState() {}
  virtual void endQuiescentState() {}

  // pointIn: the request's base point, null when it has none.
  virtual void beginGetPoint(const KvGePoint3d* pointIn, const char* prompt, int initGetFlags, const char* keywords) {}
  virtual void endGetPoint(int status, const KvGePoint3d& pointOut, const char* keyword) {}
  virtual void beginGetAngle(const KvGePoint3d* pointIn, const char* prompt, int initGetFlags, const char* keywords) {}
  virtual void endGetAngle(int status, double angle, const char* keyword) {}
  virtual void beginGetDistance(const KvGePoint3d* pointIn, const char* prompt, int initGetFlags, const char* keywords) {}
  virtual void endGetDistance(int status, double distance, const char* keyword) {}
  virtual void beginGetOrientation(const KvGePoint3d* pointIn, const char* prompt, int initGetFlags, const char* keywords) {}
  virtual void endGetOrientation(int status, double angle, const char* keyword) {}
  virtual void beginGetCorner(const KvGePoint3d* firstCorner, const char* prompt, int initGetFlags, const char* keywords) {}
  virtual void endGetCorner(int status, const KvGePoint3d& secondCorner, const char* keyword) {}
  virtual void beginGetScaleFactor(const KvGePoint3d* pointIn, const char* prompt, int initGetFlags, const char* keywords) {}
  virtual void endGetScaleFactor(int status, double scale, const char* keyword) {}
  virtual void beginGetString(const char* prompt, int initGetFlags) {}
  virtual void endGetString(int status, const char* text) {}
  virtual void beginGetKeyword(const char* prompt, int initGetFlags, const char* keywords) {}
  virtual void endGetKeyword(int status, const char* keyword) {}
  virtual void beginGetInteger(const int* dflt, const char* prompt, int initGetFlags, const char* keywords) {}
  virtual void endGetInteger(int status, int value, const char* keyword) {}
  virtual void beginGetColor(const int* dflt, const char* prompt, int initGetFlags, const char* keywords) {}
  virtual void endGetColor(int status, const int* color, const char* keyword) {}
  virtual void beginGetReal(const double* dflt, const char* prompt, int initGetFlags, const char* keywords) {}
  virtual void endGetReal(int status, double value, const char* keyword) {}
  virtual void beginEntsel(const char* prompt, int initGetFlags, const char* keywords) {}
  virtual void endEntsel(int status, int64_t entity, const KvGePoint3d& pickPoint, const char* keyword) {}
  virtual void beginNentsel(const char* prompt, bool pickFlag, int initGetFlags, const char* keywords) {}
  // containers: the block references holding the entity, innermost first (empty at the top).
  virtual void endNentsel(int status, int64_t entity, const KvGeMatrix3d& xform, const std::vector<int64_t>& containers,
                          const char* keyword) {}
  virtual void beginSSGet(const char* prompt, int initGetFlags, const char* keywords, const char* mode) {}
  virtual void endSSGet(int status, const std::vector<int64_t>& entities) {}
  virtual void beginDragSequence(const char* prompt) {}
  virtual void endDragSequence(int status, const KvGePoint3d& pickPoint) {}
};
#pragma GCC diagnostic pop
