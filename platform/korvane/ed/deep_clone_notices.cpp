// The editor's notifications of a deep clone: the database tells the notifier the editor
// installs here, and the editor passes each notification to its reactors.
#include "korvane/db/kvdb_clone.h"
#include "korvane/ed/kved.h"

namespace {

class EditorCloneNotices : public KvDbDeepCloneNotifier {
 public:
  void beginDeepClone(KvDbDatabase* to, KvDbIdMapping& idMap) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->beginDeepClone(to, idMap); });
  }
  void beginDeepCloneXlation(KvDbIdMapping& idMap, int* status) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->beginDeepCloneXlation(idMap, status); });
  }
  void abortDeepClone(KvDbIdMapping& idMap) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->abortDeepClone(idMap); });
  }
  void endDeepClone(KvDbIdMapping& idMap) override {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->endDeepClone(idMap); });
  }
};

const bool kInstalled = [] {
  static EditorCloneNotices notices;
  kvdbSetDeepCloneNotifier(&notices);
  return true;
}();

}  // namespace
