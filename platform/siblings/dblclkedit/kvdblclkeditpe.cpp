// The host module of the double-click editors. Each editor notes what it starts in the host's
// command log (the name "DBLCLKEDIT", the entity and the point): the editing itself is the
// user's interactive work, which nobody answers here.
#include <memory>

#include "siblings/dblclkedit/kvdb_double_click_edit.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/ed/command_log.h"
#include "korvane/ed/kved.h"

namespace {

class Editor : public KvDbDoubleClickEdit {
 public:
  void startEdit(KvDbEntity* entity, KvGePoint3d point) override {
    if (!entity) return;
    kds_name name = {0, 0};
    if (kvdbGetKdsName(name, entity->objectId()) != Kv::eOk) return;
    const double p[3] = {point.x, point.y, point.z};
    KvRbChain values(kvutBuildList(RTENAME, name, RT3DPOINT, p, 0));
    kvedCmdLogAdd("DBLCLKEDIT", values.get());
  }
};

KvRxClass* g_class = nullptr;
std::unique_ptr<Editor> g_editor;

// The entity classes whose entities get the host's editor.
KvRxClass* const* editedClasses() {
  static KvRxClass* classes[4];
  classes[0] = KvDbText::desc();
  classes[1] = KvDbMText::desc();
  classes[2] = KvDbBlockReference::desc();
  classes[3] = KvDbDimension::desc();
  return classes;
}

void attach() {
  g_class = kvrxNewClass(KV_DOUBLE_CLICK_EDIT_CLASS, "KvRxObject", nullptr);
  if (!g_class) return;
  g_editor = std::make_unique<Editor>();
  for (int i = 0; i < 4; ++i) editedClasses()[i]->addX(g_class, g_editor.get());
  kvrxBuildClassHierarchy();
}

void detach() {
  if (!g_class) return;
  for (int i = 0; i < 4; ++i)
    if (editedClasses()[i]->getX(g_class) == g_editor.get()) editedClasses()[i]->delX(g_class);
  kvrxDeleteClass(g_class);
  g_class = nullptr;
  g_editor.reset();
}

}  // namespace

extern "C" int kvrxEntryPoint(int msg, void* pkt) {
  switch (msg) {
    case kKvRxInitApp:
      kvrxRegisterAppMDIAware(pkt);
      kvrxUnlockApplication(pkt);
      attach();
      return g_class ? kKvRxRetOK : kKvRxRetError;
    case kKvRxUnloadApp:
      detach();
      return kKvRxRetOK;
    default:
      return kKvRxRetOK;
  }
}
