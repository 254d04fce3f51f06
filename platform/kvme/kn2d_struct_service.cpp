// The stand-in of the 2D-structure service.
#include "kvme/kn2d_struct_service.h"

#include <strings.h>

#include <algorithm>
#include <map>
#include <new>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved_reactors.h"

KVRX_DEFINE_MEMBERS(KvImService, KvRxService)
KVRX_DEFINE_MEMBERS(KvImAppReactor, KvRxObject)
KVRX_DEFINE_MEMBERS(KvKnAppReactor, KvImAppReactor)
KVRX_DEFINE_MEMBERS(KvNvShnService, KvRxService)

bool KvImService::addAppReactor(KvImAppReactor* reactor) {
  // A reactor is held at most once, so a single removeAppReactor takes it out completely.
  if (!reactor || std::find(m_appReactors.begin(), m_appReactors.end(), reactor) != m_appReactors.end()) return false;
  m_appReactors.push_back(reactor);
  return true;
}

bool KvImService::removeAppReactor(KvImAppReactor* reactor) {
  auto it = std::find(m_appReactors.begin(), m_appReactors.end(), reactor);
  if (it == m_appReactors.end()) return false;
  m_appReactors.erase(it);
  return true;
}

KvImService* KvImService::cast(KvRxObject* obj) {
  // The class test has to come before the static_cast, which checks nothing itself; null or an
  // object of another class gives null.
  return obj && obj->isKindOf(KvImService::desc()) ? static_cast<KvImService*>(obj) : nullptr;
}

// ---------------------------------------------------------------- the stand-in's structures

struct KvKn2dStructEmpty::Structure {
  struct View {
    std::string name;
    std::vector<KvDbObjectId> entities;
  };
  // Off in a new structure; until it is set, most calls change nothing and answer kNotActive,
  // false or an empty result.
  bool active = false;
  bool legacy = false;
  bool selectionFilter = false;
  bool unsupportedFlag = false;
  int updates = 0;
  int forceMode = -1;
  std::vector<View> views;
  // Indexes into views, -1 for none. Erasing a view shifts the ones after it, so removal has to go
  // through removeView, which corrects both indexes.
  int activeView = -1;
  int altTarget = -1;
  std::vector<KvDbObjectId> unsupported;
  // The entity filed most recently into any view; null until one is filed.
  KvDbObjectId last;

  // The view holding the entity, or -1.
  int viewOf(KvDbObjectId id) const {
    // The first match is the only one, because file() never takes an entity that already lies in a
    // view.
    for (size_t v = 0; v < views.size(); ++v)
      if (std::find(views[v].entities.begin(), views[v].entities.end(), id) != views[v].entities.end())
        return static_cast<int>(v);
    return -1;
  }
  // The view holding the first of the entities that lies in one, or -1.
  int viewOfAny(const std::vector<KvDbObjectId>& ids) const {
    // The order of the ids decides, not that of the views: with a in view 0 and b in view 2, {b,
    // a} gives 2.
    for (const KvDbObjectId& id : ids)
      if (int v = viewOf(id); v >= 0) return v;
    return -1;
  }
  // The alternate target goes before the active view while it is set. Index 0 is a valid view,
  // hence the test against 0 and not for non-zero.
  int target() const { return altTarget >= 0 ? altTarget : activeView; }
  // Files the live entities of the list that lie in no view yet into the view; the ones taken.
  std::vector<KvDbObjectId> file(int view, const std::vector<KvDbObjectId>& ids) {
    std::vector<KvDbObjectId> taken;
    for (const KvDbObjectId& id : ids) {
      // The taken list is searched too, because the view is filled only after the loop and viewOf
      // can't see a repeat yet. With b already in view 0, file(1, {a, a, b}) takes a once and
      // leaves b where it is.
      if (id.isNull() || viewOf(id) >= 0 || std::find(taken.begin(), taken.end(), id) != taken.end()) continue;
      KvDbObjectPointer<KvDbEntity> ent(id, KvDb::kForRead);
      if (!ent) continue;
      taken.push_back(id);
    }
    auto& into = views[static_cast<size_t>(view)].entities;
    into.insert(into.end(), taken.begin(), taken.end());
    if (!taken.empty()) last = taken.back();
    return taken;
  }
  int newFolder(const char* name, const std::vector<KvDbObjectId>& ids, std::vector<KvDbObjectId>& taken) {
    // Answers 2 for a null or empty name, 3 for a name in use (ignoring case) and 0 when the
    // folder is made, even if none of the entities could be filed.
    if (!name || !*name) return 2;
    for (const View& v : views)
      if (strcasecmp(v.name.c_str(), name) == 0) return 3;
    views.push_back(View{name, {}});
    taken = file(static_cast<int>(views.size()) - 1, ids);
    return 0;
  }
  void removeView(int view) {
    views.erase(views.begin() + view);
    // An index at the erased view becomes -1 and a higher one drops by one: removing view 1 turns
    // activeView 3 into 2 and altTarget 1 into -1.
    for (int* index : {&activeView, &altTarget}) {
      if (*index == view) *index = -1;
      else if (*index > view) --*index;
    }
  }
};

// Forgets the structure of a drawing that goes.
class KvKn2dStructEmpty::DrawingWatch : public KvEditorReactor {
 public:
  bool hearsCommands() const override { return false; }
  // The map is keyed by address, so an entry left behind could be taken for that of a later
  // database at the same address.
  void databaseToBeDestroyed(KvDbDatabase* db) override { structures.erase(db); }
  // Map entries stay in place when others are added or erased, so a pointer from current() holds
  // until its own drawing goes.
  std::map<KvDbDatabase*, Structure> structures;
};

KvKn2dStructEmpty::KvKn2dStructEmpty() : m_watch(std::make_unique<DrawingWatch>()) {
  if (KvEditor* ed = kvedEditor()) ed->addReactor(m_watch.get());
}

KvKn2dStructEmpty::~KvKn2dStructEmpty() {
  // The editor holds a plain pointer to the watch, so it has to be unregistered before the members
  // are destroyed.
  if (KvEditor* ed = kvedEditor()) ed->removeReactor(m_watch.get());
}

KvKn2dStructEmpty::Structure* KvKn2dStructEmpty::current(bool make) const {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return nullptr;
  auto it = m_watch->structures.find(db);
  if (it != m_watch->structures.end()) return &it->second;
  // Queries pass false so that merely asking leaves no structure behind; setActive and
  // setLegacyMode create one on first use.
  return make ? &m_watch->structures[db] : nullptr;
}

void KvKn2dStructEmpty::setActive(bool on) {
  // Switching off keeps the views and flags, which are there again when the structure is switched
  // back on.
  if (Structure* s = current()) s->active = on;
}
void KvKn2dStructEmpty::setLegacyMode(bool on) {
  if (Structure* s = current()) s->legacy = on;
}
int KvKn2dStructEmpty::updates() const {
  const Structure* s = current(false);
  return s ? s->updates : 0;
}
int KvKn2dStructEmpty::forceUpdateMode() const {
  const Structure* s = current(false);
  return s ? s->forceMode : -1;
}
bool KvKn2dStructEmpty::unsupportedFlag() const {
  const Structure* s = current(false);
  return s && s->unsupportedFlag;
}
std::vector<KvDbObjectId> KvKn2dStructEmpty::unsupportedEntities() const {
  const Structure* s = current(false);
  return s ? s->unsupported : std::vector<KvDbObjectId>();
}
std::vector<std::string> KvKn2dStructEmpty::folderNames() const {
  std::vector<std::string> out;
  if (const Structure* s = current(false))
    for (const auto& v : s->views) out.push_back(v.name);
  return out;
}

namespace {
// The drawing's structure when it is switched on, else null.
template <class S>
S* activeIn(S* s) {
  // A template so that const and non-const structures both pass through with their constness kept.
  return s && s->active ? s : nullptr;
}
}  // namespace

bool KvKn2dStructEmpty::selectionFilterOn() const {
  const Structure* s = activeIn(current(false));
  return s && s->selectionFilter;
}
void KvKn2dStructEmpty::setSelectionFilter(bool on) {
  if (Structure* s = activeIn(current(false))) s->selectionFilter = on;
}
bool KvKn2dStructEmpty::isLegacyMode(bool) const {
  const Structure* s = current(false);
  // Legacy mode is read and set whether or not the structure is active.
  return s && s->legacy;
}
bool KvKn2dStructEmpty::isActive(bool) const { return activeIn(current(false)) != nullptr; }

int KvKn2dStructEmpty::createFolder(const char* name, std::vector<KvDbObjectId>& ids) {
  Structure* s = activeIn(current(false));
  if (!s) return kNotActive;
  std::vector<KvDbObjectId> taken;
  const int status = s->newFolder(name, ids, taken);
  // On success ids is cut down to the entities really filed; on failure it stays as the caller
  // gave it.
  if (status == 0) ids = taken;
  return status;
}

int KvKn2dStructEmpty::createFolderAndActivate(const char* name, std::vector<KvDbObjectId>& out,
                                               const std::vector<KvDbObjectId>& in) {
  Structure* s = activeIn(current(false));
  if (!s) return kNotActive;
  std::vector<KvDbObjectId> taken;
  // A failure returns before the active view or out is touched.
  if (int status = s->newFolder(name, in, taken)) return status;
  // newFolder appends, so the new view is the last one.
  s->activeView = static_cast<int>(s->views.size()) - 1;
  out = taken;
  return 0;
}

// Makes the view holding the entities the view the slot names; ids gets its entities.
int KvKn2dStructEmpty::activate(std::vector<KvDbObjectId>& ids, int Structure::*slot) {
  Structure* s = activeIn(current(false));
  if (!s) return kNotActive;
  // One entity is enough to name a view: ids goes in as a hint and comes back as the view's full
  // list. Unfiled ids before it are passed over, and 2 means that none lies in a view.
  const int v = s->viewOfAny(ids);
  if (v < 0) return 2;
  s->*slot = v;
  ids = s->views[static_cast<size_t>(v)].entities;
  return 0;
}

int KvKn2dStructEmpty::activateView(std::vector<KvDbObjectId>& ids) { return activate(ids, &Structure::activeView); }

int KvKn2dStructEmpty::activateViewAsAltTarget(std::vector<KvDbObjectId>& ids) {
  return activate(ids, &Structure::altTarget);
}

int KvKn2dStructEmpty::getEntityView(KvDbObjectId entity, std::vector<KvDbObjectId>& out) {
  Structure* s = activeIn(current(false));
  if (!s) return kNotActive;
  const int v = s->viewOf(entity);
  if (v < 0) return 2;
  out = s->views[static_cast<size_t>(v)].entities;
  return 0;
}

int KvKn2dStructEmpty::addEntitiesToView(const std::vector<KvDbObjectId>& ids, const std::vector<KvDbObjectId>* view) {
  Structure* s = activeIn(current(false));
  if (!s) return kNotActive;
  // Without a view list the entities go to the current target. With one, its first filed entity
  // picks the view, and there is no falling back to the target.
  const int v = view ? s->viewOfAny(*view) : s->target();
  if (v < 0) return 2;
  // Entities that lie in another view stay there, and the answer is 0 even when nothing was added.
  s->file(v, ids);
  return 0;
}

int KvKn2dStructEmpty::eraseView(const std::vector<KvDbObjectId>& ids, bool eraseEntities) {
  Structure* s = activeIn(current(false));
  if (!s) return kNotActive;
  const int v = s->viewOfAny(ids);
  if (v < 0) return 2;
  // The entities are erased first because removeView discards the list that names them. One that
  // can't be opened for writing is skipped, and the view goes all the same.
  if (eraseEntities)
    for (const KvDbObjectId& id : s->views[static_cast<size_t>(v)].entities) {
      KvDbObjectPointer<KvDbEntity> ent(id, KvDb::kForWrite);
      if (ent) ent->erase();
    }
  s->removeView(v);
  return 0;
}

int KvKn2dStructEmpty::update() {
  // Unlike most calls this answers 0 on an inactive structure too; only the count shows whether it
  // ran.
  if (Structure* s = activeIn(current(false))) ++s->updates;
  return 0;
}

int KvKn2dStructEmpty::clearTarget() {
  // The target falls back to the active view, if there is one.
  if (Structure* s = activeIn(current(false))) s->altTarget = -1;
  return 0;
}

bool KvKn2dStructEmpty::inActiveTarget(const std::vector<KvDbObjectId>& ids) {
  const Structure* s = activeIn(current(false));
  // An empty list would pass all_of, and without a target an unfiled entity's -1 would equal the
  // target's -1, so both are ruled out first.
  if (!s || ids.empty() || s->target() < 0) return false;
  return std::all_of(ids.begin(), ids.end(), [&](KvDbObjectId id) { return s->viewOf(id) == s->target(); });
}

int KvKn2dStructEmpty::disableSelectionFilter(int) {
  Structure* s = activeIn(current(false));
  if (!s) return kNotActive;
  s->selectionFilter = false;
  return 0;
}

bool KvKn2dStructEmpty::setUnsupportedEntityFlag(bool on) {
  Structure* s = activeIn(current(false));
  if (!s) return false;
  s->unsupportedFlag = on;
  // The answer is the flag's new value, so false means either switched off or not active.
  return on;
}

int KvKn2dStructEmpty::addUnsupportedEntities(const std::vector<KvDbObjectId>& ids) {
  Structure* s = activeIn(current(false));
  if (!s) return kNotActive;
  for (const KvDbObjectId& id : ids)
    if (!id.isNull() && std::find(s->unsupported.begin(), s->unsupported.end(), id) == s->unsupported.end())
      s->unsupported.push_back(id);
  return 0;
}

int KvKn2dStructEmpty::restoreEntity(KvDbObjectId& restored, const std::vector<KvDbObjectId>& ids) {
  // Cleared first, so a null id tells the caller that nothing was restored, even when the status
  // is 0.
  restored = KvDbObjectId();
  Structure* s = activeIn(current(false));
  if (!s) return kNotActive;
  for (const KvDbObjectId& id : ids) {
    auto it = std::find(s->unsupported.begin(), s->unsupported.end(), id);
    if (it == s->unsupported.end()) continue;
    // Only the first listed entity found is restored in a call. It leaves the unsupported list
    // even without a target to file it into.
    s->unsupported.erase(it);
    if (s->target() >= 0) s->file(s->target(), {id});
    restored = id;
    break;
  }
  return 0;
}

bool KvKn2dStructEmpty::restorePowerObject(const std::vector<KvDbObjectId>& ids) {
  Structure* s = activeIn(current(false));
  if (!s || s->target() < 0) return false;
  // True only when at least one entity was newly filed; those already in a view don't count.
  return !s->file(s->target(), ids).empty();
}

bool KvKn2dStructEmpty::forceUpdate(bool flag) {
  Structure* s = activeIn(current(false));
  if (!s || !flag) return false;
  ++s->updates;
  return true;
}

void KvKn2dStructEmpty::setForceUpdateMode(int mode) {
  if (Structure* s = activeIn(current(false))) s->forceMode = mode;
}

int KvKn2dStructEmpty::lastEntity(KvDbObjectId& last) {
  last = KvDbObjectId();
  Structure* s = activeIn(current(false));
  if (!s) return kNotActive;
  last = s->last;
  return 0;
}

namespace {
// Both are set only when the registration here succeeded, and are owned from then until removal; a
// service registered by others leaves them null.
KvKn2dStructEmpty* g_standIn = nullptr;
KvImService* g_service = nullptr;
}  // namespace

// ---------------------------------------------------------------- the working structure

int KvKn2dStructWorking::Operation::movePath(const KvKn2dPath& path, const KvKn2dPath& target) {
  pathMoves.emplace_back(path, target);
  // The item at the path (an entity with its own reference at the end of its path) moves.
  for (auto& [id, place] : m_structure.places) {
    // The path to compare gets the entity's own id at its end when ref is non-zero: id 7 with path
    // {1, 2} matches {1, 2, 7} then, and {1, 2} when ref is 0. The target replaces only the stored
    // path, and a path that matches nothing is still recorded and answers 0.
    KvKn2dPath full = place.path;
    if (place.ref) full.push_back(id);
    if (full == path) place.path = target;
  }
  return 0;
}

int KvKn2dStructWorking::Operation::moveId(KvDbObjectId id, const KvKn2dPath& target) {
  idMoves.emplace_back(id, target);
  // An id without a place gets one here, so structureOf finds it from now on.
  m_structure.places[id].path = target;
  return 0;
}

int KvKn2dStructWorking::structureOf(KvDbObjectId id, uint16_t& ref, KvKn2dPath& path) {
  auto it = places.find(id);
  // An unknown id answers 1 and leaves ref and path untouched.
  if (it == places.end()) return 1;
  ref = it->second.ref;
  path = it->second.path;
  return 0;
}

int KvKn2dStructWorking::viewName(KvDbObjectId view, std::string& name, bool& flag) {
  auto it = viewsById.find(view);
  if (it == viewsById.end()) return 1;
  name = it->second.name;
  flag = it->second.flag;
  return 0;
}

int KvKn2dStructWorking::setViewName(KvDbObjectId view, const char* layer) {
  if (!viewsById.count(view) || !layer) return 1;
  // The rename is only recorded; viewName goes on answering the old name.
  renamedViews.emplace_back(view, layer);
  return 0;
}

std::vector<KvDbObjectId> KvKn2dStructWorking::componentEntities(const std::vector<KvDbObjectId>& components) {
  std::vector<KvDbObjectId> out;
  for (KvDbObjectId c : components) {
    auto it = componentsById.find(c);
    // Unknown components are skipped, and an entity listed under two of the components comes out
    // twice.
    if (it != componentsById.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  }
  return out;
}

std::vector<KvDbObjectId> KvKn2dStructWorking::viewComponents(KvDbObjectId view) {
  auto it = viewsById.find(view);
  return it == viewsById.end() ? std::vector<KvDbObjectId>() : it->second.components;
}

bool kvmeInstallKn2dStructService() {
  // A service already under this name is kept, whoever registered it, and counts as success.
  if (kvrxGetService(KN2D_STRUCT_SERVICE_NAME)) return true;
  KvRxDynamicLinker* linker = kvrxDynamicLinker();
  if (!linker) return false;
  KvKn2dStructEmpty* object = new (std::nothrow) KvKn2dStructEmpty();
  KvImService* service = object ? new (std::nothrow) KvImService(object) : nullptr;
  if (!service) {
    // Reached when either allocation failed; deleting a null object does nothing.
    delete object;
    return false;
  }
  // Any other answer means that this service was not taken, so both objects are given up. The
  // result then depends on whether some service holds the name.
  if (linker->registerService(KN2D_STRUCT_SERVICE_NAME, service) != service) {
    delete service;
    delete object;
    return kvrxGetService(KN2D_STRUCT_SERVICE_NAME) != nullptr;
  }
  g_standIn = object;
  g_service = service;
  return true;
}

void kvmeRemoveKn2dStructService() {
  if (!g_service) return;
  // The name is released only while it still leads to this service, so that another's registration
  // is left alone.
  if (kvrxGetService(KN2D_STRUCT_SERVICE_NAME) == g_service) {
    if (KvRxDynamicLinker* linker = kvrxDynamicLinker()) linker->unregisterService(KN2D_STRUCT_SERVICE_NAME);
  }
  delete g_service;
  delete g_standIn;
  g_service = nullptr;
  g_standIn = nullptr;
}

// Null before a successful installation here and after removal.
KvKn2dStructEmpty* kvmeKn2dStructStandIn() { return g_standIn; }
