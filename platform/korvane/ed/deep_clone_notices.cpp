// The editor's notifications of a deep clone, a write-block clone and a block written out: the
// database tells the notifier the editor installs here, and the editor passes each
// notification to its reactors.
#include "korvane/db/kvdb_clone.h"
#include "korvane/ed/kved.h"

namespace {

// Passes each clone, wblock and insert notice of the database on to the editor's reactors. The
// database calls one override per step, and that override hands the same arguments to
// kvedEditor()->notify, which runs the lambda on the reactors. The class holds no state, so the
// order of begin, abort and end calls is the database's own. One shared instance is installed
// while the program's static objects are initialized.
class EditorCloneNotices : public KvDbDeepCloneNotifier {
 public:
  void beginDeepClone(KvDbDatabase* to, KvDbIdMapping& idMap) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->beginDeepClone(to, idMap); });
  }
  // Reactors are handed the same status pointer, so one told later finds there what an earlier one
  // wrote and can overwrite it.
  void beginDeepCloneXlation(KvDbIdMapping& idMap, int* status) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->beginDeepCloneXlation(idMap, status); });
  }
  void abortDeepClone(KvDbIdMapping& idMap) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->abortDeepClone(idMap); });
  }
  void endDeepClone(KvDbIdMapping& idMap) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->endDeepClone(idMap); });
  }
  void beginWblockObjects(KvDbDatabase* from, KvDbIdMapping& idMap) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->beginWblockObjects(from, idMap); });
  }
  void wblockNotice(KvDbDatabase* from) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->wblockNotice(from); });
  }
  // The insertion point is a reference to the caller's pointer, and the lambda captures it by
  // reference: a reactor that points it at another point changes what the caller reads afterwards.
  void beginWblock(KvDbDatabase* to, KvDbDatabase* from, const KvGePoint3d*& insertionPoint) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->beginWblock(to, from, insertionPoint); });
  }
  void beginWblock(KvDbDatabase* to, KvDbDatabase* from, KvDbObjectId blockId) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->beginWblock(to, from, blockId); });
  }
  void beginWblock(KvDbDatabase* to, KvDbDatabase* from) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->beginWblock(to, from); });
  }
  void otherWblock(KvDbDatabase* to, KvDbIdMapping& idMap, KvDbDatabase* from) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->otherWblock(to, idMap, from); });
  }
  void beginInsert(KvDbDatabase* to, const char* blockName, KvDbDatabase* from) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->beginInsert(to, blockName, from); });
  }
  void beginInsert(KvDbDatabase* to, const KvGeMatrix3d& xform, KvDbDatabase* from) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->beginInsert(to, xform, from); });
  }
  void otherInsert(KvDbDatabase* to, KvDbIdMapping& idMap, KvDbDatabase* from) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->otherInsert(to, idMap, from); });
  }
  void abortInsert(KvDbDatabase* to) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->abortInsert(to); });
  }
  void endInsert(KvDbDatabase* to) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->endInsert(to); });
  }
  void abortWblock(KvDbDatabase* to) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->abortWblock(to); });
  }
  void endWblock(KvDbDatabase* to) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->endWblock(to); });
  }
};

// The bool exists for its initializer, which installs the notifier without anyone having to call a
// setup function.
const bool kInstalled = [] {
  // Static, because the notifier is used through its address long after this lambda has returned;
  // a plain local would leave that address dangling.
  static EditorCloneNotices notices;
  kvdbSetDeepCloneNotifier(&notices);
  return true;
}();

}  // namespace
