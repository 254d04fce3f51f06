// The host module of the double-click editors. Each editor notes what it starts in the host's
// command log (the name "DBLCLKEDIT", the entity and the point): the editing itself is the
// user's interactive work, which nobody answers here.
#include <memory>

#include "siblings/dblclkedit/kvdb_double_click_edit.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/ed/command_log.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_reactors.h"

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

// A double click the host did not hand to a module starts the editor of the entity under it
// (the outermost block reference when it lies in one).
class DoubleClicks : public KvEditorReactor {
 public:
  bool hearsCommands() const override { return false; }
  void beginDoubleClick(const KvGePoint3d& point) override {
    resbuf world{}, user{};
    world.restype = user.restype = RTSHORT;
    world.resval.i16 = 0;
    user.resval.i16 = 1;
    const double w[3] = {point.x, point.y, point.z};
    double ucs[3];
    if (kvedTrans(w, &world, &user, 0, ucs) != RTNORM) return;
    kds_name ent = {0, 0};
    resbuf* containers = nullptr;
    if (kvedNEntSelP(nullptr, ent, ucs, 1, nullptr, &containers) != RTNORM) return;
    KvRbChain held(containers);
    for (const resbuf* r = containers; r; r = r->next)
      if (r->restype == RTENAME) {
        ent[0] = r->resval.name[0];
        ent[1] = r->resval.name[1];
      }
    KvDbObjectId id;
    if (!g_class || kvdbGetObjectId(id, ent) != Kv::eOk) return;
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    if (e.openStatus() != Kv::eOk) return;
    if (KvRxObject* x = e->queryX(g_class)) static_cast<KvDbDoubleClickEdit*>(x)->startEdit(e.get(), point);
  }
};
std::unique_ptr<DoubleClicks> g_doubleClicks;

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
  g_doubleClicks = std::make_unique<DoubleClicks>();
  kvedEditor()->addReactor(g_doubleClicks.get());
}

void detach() {
  if (g_doubleClicks) kvedEditor()->removeReactor(g_doubleClicks.get());
  g_doubleClicks.reset();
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
