// The power commands' per-drawing state. It belongs in the object cache (KvNvObjData: its
// double-click flag and point, its kept pick-first set); it stays here, one record per
// document, until the cache carries it.
#include "korvm/objects/power_cache.h"

#include <map>

#include "korvane/ed/kved.h"
#include "korvm/base/module_callback.h"
#include "korvm/input/ss_registry.h"

namespace {

struct PowerState {
  bool doubleClick = false;
  KvGePoint3d point;
  kds_name pickFirst = {0, 0};
};

std::map<const KvApDocument*, PowerState>& states() {
  static auto* s = new std::map<const KvApDocument*, PowerState>;
  return *s;
}

PowerState* current() {
  KvApDocManager* dm = kvDocManagerPtr();
  KvApDocument* doc = dm ? dm->curDocument() : nullptr;
  if (!doc) return nullptr;
  return &states()[doc];
}

// A document's record goes with it, so that a later document never finds its point or its set.
class PowerStateReactor : public KvApDocManagerReactor {
 public:
  void documentToBeDestroyed(KvApDocument* doc) override { states().erase(doc); }
};
PowerStateReactor* g_reactor = nullptr;

int32_t powerStateComponent(int32_t event) {
  KvApDocManager* dm = kvDocManagerPtr();
  if (event == kMvlModuleStart && !g_reactor && dm) {
    g_reactor = new PowerStateReactor;
    dm->addReactor(g_reactor);
  } else if (event == kMvlModuleUnload && g_reactor) {
    if (dm) dm->removeReactor(g_reactor);
    delete g_reactor;
    g_reactor = nullptr;
    states().clear();
  }
  return 0;
}
MvlModuleCallback s_powerStateComponent(powerStateComponent);

}  // namespace

bool kvnvPowerCacheCurrent() { return current() != nullptr; }

bool kvnvPowerCacheKeptPickFirst(kds_name out) {
  PowerState* s = current();
  if (!s || (!s->pickFirst[0] && !s->pickFirst[1])) return false;
  out[0] = s->pickFirst[0];
  out[1] = s->pickFirst[1];
  return true;
}

void kvnvPowerCacheSetPickFirst(const kds_name ss) {
  PowerState* s = current();
  if (!s) return;
  if (s->pickFirst[0] || s->pickFirst[1]) mvl_ssfree(s->pickFirst);
  s->pickFirst[0] = ss[0];
  s->pickFirst[1] = ss[1];
}

void kvnvPowerCacheReleasePickFirst() {
  PowerState* s = current();
  if (!s) return;
  if (s->pickFirst[0] || s->pickFirst[1]) mvl_ssfree(s->pickFirst);
  s->pickFirst[0] = s->pickFirst[1] = 0;
}

void kvnvPowerCacheSetDoubleClickPoint(const KvGePoint3d& world) {
  if (PowerState* s = current()) {
    s->doubleClick = true;
    s->point = world;
  }
}

bool kvnvPowerCacheTakeDoubleClick(KvGePoint3d& world) {
  PowerState* s = current();
  if (!s || !s->doubleClick) return false;
  s->doubleClick = false;
  world = s->point;
  return true;
}
