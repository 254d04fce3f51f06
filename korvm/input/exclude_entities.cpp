// The exclude-entities snap filter: named filters of wildcard patterns (entity class, the
// container it sits in, its effective layer, linetype and colour) keep matching entities out of
// object snapping while the filter is on. The filters live in the drawing (KvKnvFilterDat
// objects of "KNVSNAPSETTINGS") and per document in a list reloaded at the first get-point
// request of every command; other applications may exempt entity classes until the next
// command.
#include <charconv>
#include <memory>
#include <new>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/resbuf.h"
#include "korvane/ed/kved_reactors.h"
#include "korvm/base/module_callback.h"
#include "korvm/blocks/block_entities.h"
#include "korvm/input/point_filters.h"
#include "korvm/input/snap_settings_dict.h"
#include "kvme/kvme_modules.h"
#include "kvme/kvme_services.h"
#include "kvme/kvnv_cfg_service.h"

namespace {

// Whether a text matches a filter's wildcard pattern, ignoring case (the matcher keeps the
// parsed patterns); a lone "*" matches anything and needs no matcher.
bool matches(const char* text, const std::string& pattern) {
  return pattern == "*" || kvutWcMatchEx(text, pattern.c_str(), true) == RTNORM;
}

// The monitor that answers the host's exclusion query for its document.
class ExcludeEntities : public KvEdInputPointMonitor {
 public:
  // Starts from the stored setting in attach(); activate() and deactivate() change both together.
  bool on = true;
  // Entities of these classes, or of classes derived from them, stay snappable. The list does not
  // own the classes and is emptied when the next command starts.
  std::vector<KvRxClass*> exempt;

  // Nothing to do per input point; the monitor is registered for the exclusion query below.
  Kv::ErrorStatus monitorInputPoint(bool&, std::string&, const KvEdInputPoint&) override { return Kv::eOk; }
  bool excludeFromOsnapCalculation(const std::vector<KvDbObjectId>& path, int64_t marker) override;
};

// Filled through its address, which mvl_excludeentities_callback hands to mvl_snap_feature. It can
// be null, so the functions that use it test it first.
ExcludeEntities* g_monitor = nullptr;
KvNvSnapFilterList* g_list = nullptr;

// Reloads the drawing's filters at the first get-point request of each command.
class KvNvGetPointStartReactor : public KvEdInputContextReactor {
 public:
  // Leaving the quiescent state marks the start of a command: the filters become due for a reload,
  // and exemptions set during the previous command end.
  void endQuiescentState() override {
    m_armed = 1;
    m_loaded = false;
    if (g_monitor) g_monitor->exempt.clear();
  }
  void beginGetPoint(const KvGePoint3d*, const char*, int, const char*) override {
    // Of three point requests in one command only the first gets past this line once its load has
    // run. Before the first command starts, m_armed is still 0 and nothing is loaded.
    if (!m_armed || m_loaded) return;
    KvMeDoc* doc = KvMeService::service()->currentDoc();
    if (!doc) return;
    try {
      const bool locked = doc->lockDocument(true);
      if (KvNvSnapFilterList* list = KvNvSnapFilterList::current()) list->loadFromDrawing();
      // Set whatever status loadFromDrawing returned, so a drawing that cannot be read is not
      // tried again at each point of the same command.
      m_loaded = true;
      if (locked) doc->unlockDocument();
    } catch (...) {
    }
  }

 private:
  int32_t m_armed = 0;
  bool m_loaded = false;
};

KvNvGetPointStartReactor* g_startReactor = nullptr;

// True keeps the entity out of snapping. The cheap tests come first because the full one opens
// every entity of the path; an exception answers false, which leaves the entity snappable.
bool ExcludeEntities::excludeFromOsnapCalculation(const std::vector<KvDbObjectId>& path, int64_t marker) {
  try {
    if (!on || path.empty() || !g_list || g_list->filters().empty()) return false;
    return g_list->excludes(path, marker, exempt);
  } catch (...) {
    return false;
  }
}

class KvNvExcludeEntitiesReactor : public KvNvSnapCompanions {
 protected:
  // The slot numbers 0, 1 and 2 tie each companion to its type: detach() casts what take() returns
  // by the same numbers, so both methods must change together.
  void attach(KvApDocument* doc) override {
    KvEdInputPointManager* mgr = kvedInputPointManager(doc);
    auto* monitor = new ExcludeEntities();
    monitor->on = mvl_snap_cfg_on(KVNV_USE_FILTER_KEY);
    // The companions are kept even when the document has no input point manager; they are then
    // just not registered.
    keep(0, monitor, doc);
    if (mgr) mgr->addPointMonitor(monitor);
    keep(1, new KvNvSnapFilterList(), doc);
    auto* reactor = new KvNvGetPointStartReactor();
    keep(2, reactor, doc);
    if (mgr) mgr->addInputContextReactor(reactor);
  }
  void detach(KvApDocument* doc) override {
    KvEdInputPointManager* mgr = kvedInputPointManager(doc);
    if (auto* monitor = static_cast<ExcludeEntities*>(take(0, doc))) {
      // Unregistering comes before the delete, or the manager would keep a pointer to a destroyed
      // monitor. The same holds for the reactor below.
      if (mgr) mgr->removePointMonitor(monitor);
      delete monitor;
    }
    delete static_cast<KvNvSnapFilterList*>(take(1, doc));
    if (auto* reactor = static_cast<KvNvGetPointStartReactor*>(take(2, doc))) {
      if (mgr) mgr->removeInputContextReactor(reactor);
      delete reactor;
    }
  }
};

KvNvSnapCompanions* g_reactor = nullptr;
// Created on demand by instance() and deleted by the last function passed in
// mvl_excludeentities_callback.
KvNvExcludeEntitiesImp* g_service = nullptr;
KvRxClass* g_ifClass = nullptr;
KvRxClass* g_impClass = nullptr;

KvMeClassInitializer s_ifInit(
    [] { return mvl_snap_create_class(g_ifClass, "KvNvExcludeEntitiesMode", KvRxService::desc()->name()); },
    [] { mvl_snap_delete_class(g_ifClass); }, [] { return "KvNvExcludeEntitiesMode"; },
    [] { return KvMeClassInitializer::kParentClass; });
// The last function names the parent class, which places this class below KvNvExcludeEntitiesMode,
// itself a child of KvRxService.
KvMeClassInitializer s_impInit(
    [] { return mvl_snap_create_class(g_impClass, "KvNvExcludeEntitiesImp", "KvNvExcludeEntitiesMode"); },
    [] { mvl_snap_delete_class(g_impClass); }, [] { return "KvNvExcludeEntitiesImp"; },
    [] { return "KvNvExcludeEntitiesMode"; });

MvlModuleCallback s_component(mvl_excludeentities_callback);

// The six filters a drawing starts with when the configuration drawing has none.
struct DefaultFilter {
  // All texts but the name are wildcard patterns, with "*" leaving the property open. The colour
  // is matched as text, so "2" means colour number 2.
  const char *name, *objectType, *layer, *linetype, *color, *container;
  bool active;
};
// "HATCH (2)" shows the use of the container: a LINE on layer 8 directly inside an INSERT is
// excluded, while one at top level has "DRAWING" as its container and stays snappable.
constexpr DefaultFilter kDefaultFilters[] = {
    {"HATCH (1)", "HATCH", "*", "*", "*", "*", true},
    {"HATCH (2)", "LINE", "8,8N,*-8,*-8N,KN_8,KN_8N,*-KN_8,*-KN_8N", "*", "*", "INSERT,STDPART2D", true},
    {"SYMBOLS",
     "KVMFCFRAME,KVMDATUMTARGET,KVMDATUMID,KVMWELDSYM,KVMSURFSYM,KVMFEATID,KVMPARTREF,KVMBALLOON,QRTVEDGESYM,"
     "KNVSCREWCALCTABLE",
     "*", "*", "*", "*", true},
    {"FEA", "*", "KN_FEA-KN_*", "*", "*", "*", true},
    {"DIMENSION", "DIMENSION,QRTV_*_DIM", "*", "*", "*", "*", true},
    {"SIMPLE WELD", "ARC", "KN_5", "*", "2", "INSERT", false},
};

// The name is not part of the object; it is the key under which setAt() stores it. The caller must
// delete the object if setAt() fails.
KvKnvFilterDat* newObject(const KvNvSnapFilter& f) {
  return new KvKnvFilterDat(f.mObjectType.c_str(), f.mLayer.c_str(), f.mLineType.c_str(), f.mColor.c_str(),
                            f.mContainer.c_str(), f.mIsActive);
}

// A filter from a stored object (opened for reading) under its entry's name.
KvNvSnapFilter fromObject(const std::string& name, const KvKnvFilterDat* obj, KvDbObjectId id) {
  KvNvSnapFilter f;
  f.mName = name;
  f.setObjectType(obj->objectType().c_str());
  f.setLayer(obj->layer().c_str());
  f.setLineType(obj->linetype().c_str());
  f.setColor(obj->color().c_str());
  f.setContainer(obj->container().c_str());
  f.mIsActive = obj->active();
  f.mDictEntryId = id;
  return f;
}

}  // namespace

// --- Filters -------------------------------------------------------------------------------

void KvNvSnapFilter::writeToDrawing() const {
  // A null id means the filter lives only in memory, so there is no object to update.
  if (mDictEntryId.isNull()) return;
  KvDbObject* obj = nullptr;
  if (kvdbOpenKvDbObject(obj, mDictEntryId, KvDb::kForWrite) != Kv::eOk) return;
  // The cast leaves an object of another class untouched, but it was opened all the same and has
  // to be closed below.
  if (KvKnvFilterDat* dat = KvKnvFilterDat::cast(obj)) {
    dat->setObjectType(mObjectType.c_str());
    dat->setLayer(mLayer.c_str());
    dat->setLinetype(mLineType.c_str());
    dat->setColor(mColor.c_str());
    dat->setContainer(mContainer.c_str());
    dat->setActive(mIsActive);
  }
  obj->close();
}

KvNvSnapFilterList* KvNvSnapFilterList::current() { return g_list; }

// The result points into the list and is invalid after remove(), clear() or loadFromDrawing() has
// dropped the filter. A null name is looked up as "".
const KvNvSnapFilter* KvNvSnapFilterList::find(const char* name) const {
  auto it = m_filters.find(name ? name : "");
  return it == m_filters.end() ? nullptr : &it->second;
}

// Returns 0 when added, 1 when the dictionary did not take the object, 2 when the name exists
// already, in which case the old filter stays as it is. Without a dictionary the filter is added
// in memory only.
int KvNvSnapFilterList::add(const KvNvSnapFilter& filter, bool write) {
  if (m_filters.count(filter.mName)) return 2;
  KvNvSnapFilter stored = filter;
  KvNvSnapSettingsDict* dict = KvNvSnapSettingsDict::current();
  if (write && dict) {
    KvKnvFilterDat* obj = newObject(filter);
    KvDbObjectId id;
    if (dict->setAt(filter.mName.c_str(), obj, id) != 0) {
      delete obj;
      return 1;
    }
    // The id links the list's copy to its object, so that writeToDrawing() and remove() find it
    // later.
    stored.mDictEntryId = id;
    // After setAt() succeeded the object belongs to the drawing, so it is closed here and no
    // longer deleted.
    obj->close();
  }
  m_filters.emplace(stored.mName, std::move(stored));
  return 0;
}

// The name is the key and cannot be changed this way; an unknown one gives 3. The fields are
// copied one by one so that the stored entry keeps its own mDictEntryId, not the one of the
// argument.
int KvNvSnapFilterList::modify(const KvNvSnapFilter& filter, bool write) {
  auto it = m_filters.find(filter.mName);
  if (it == m_filters.end()) return 3;
  KvNvSnapFilter& f = it->second;
  f.setObjectType(filter.mObjectType.c_str());
  f.setLayer(filter.mLayer.c_str());
  f.setLineType(filter.mLineType.c_str());
  f.setColor(filter.mColor.c_str());
  f.setContainer(filter.mContainer.c_str());
  f.mIsActive = filter.mIsActive;
  if (write) f.writeToDrawing();
  return 0;
}

int KvNvSnapFilterList::remove(const char* name, bool erase) {
  auto it = m_filters.find(name ? name : "");
  if (it == m_filters.end()) return 3;
  // The drawing's object goes first: if it cannot be opened, 1 is returned and the filter stays in
  // the list too, so both still agree.
  if (erase && !it->second.mDictEntryId.isNull()) {
    KvDbObject* obj = nullptr;
    if (kvdbOpenKvDbObject(obj, it->second.mDictEntryId, KvDb::kForWrite) != Kv::eOk) return 1;
    obj->erase();
    obj->close();
  }
  m_filters.erase(it);
  return 0;
}

// With erase false only the memory list is emptied and the drawing keeps its objects, as
// loadFromDrawing() needs before it reads them again.
void KvNvSnapFilterList::clear(bool erase) {
  if (erase)
    if (KvNvSnapSettingsDict* dict = KvNvSnapSettingsDict::current()) dict->eraseEntriesOfClass(KvKnvFilterDat::desc());
  m_filters.clear();
}

int KvNvSnapFilterList::saveToDrawing() {
  KvNvSnapSettingsDict* dict = KvNvSnapSettingsDict::current();
  if (!dict || dict->eraseEntriesOfClass(KvKnvFilterDat::desc()) != 0) return 1;
  for (auto& [name, f] : m_filters) {
    KvKnvFilterDat* obj = newObject(f);
    KvDbObjectId id;
    if (dict->setAt(name.c_str(), obj, id) != 0) {
      delete obj;
      return 1;
    }
    // The old objects were erased above, so the filter has to be pointed at its new one.
    f.mDictEntryId = id;
    obj->close();
  }
  return 0;
}

int KvNvSnapFilterList::loadFromDrawing() {
  KvNvSnapSettingsDict* dict = KvNvSnapSettingsDict::current();
  FilterEntryIdMap entries;
  // A drawing without the dictionary gets it here, with the default filters.
  if (!dict || dict->collectEntriesOfClass(KvKnvFilterDat::desc(), entries) != 0) return 1;
  // Cleared only after the entries were collected, so a failed collection keeps the old list.
  // Without the clearing, add() would refuse known names with 2 and keep their old values.
  clear(false);
  for (const auto& [name, id] : entries) {
    KvDbObject* obj = nullptr;
    if (kvdbOpenKvDbObject(obj, id, KvDb::kForRead) != Kv::eOk) return 1;
    const KvKnvFilterDat* dat = KvKnvFilterDat::cast(obj);
    // The object exists already, so add() must not write; the id that fromObject() stores keeps
    // the link to it.
    if (dat) add(fromObject(name, dat, id), false);
    obj->close();
  }
  return 0;
}

// Copies the filters of another database into the current drawing. Returns 0 when at least one was
// added, 4 when the source is missing or unreadable, 1 when an object cannot be opened, and
// emptyStatus when nothing was added.
int KvNvSnapFilterList::takeOver(KvDbDatabase* db, int emptyStatus, bool clearFirst) {
  if (!db) return 4;
  KvNvSnapSettingsDict source(db);
  FilterEntryIdMap entries;
  if (source.collectEntriesOfClass(KvKnvFilterDat::desc(), entries) != 0) return 4;
  if (!clearFirst && entries.empty()) return emptyStatus;
  if (clearFirst) clear(true);
  int added = 0;
  for (const auto& [name, id] : entries) {
    KvDbObject* obj = nullptr;
    if (kvdbOpenKvDbObject(obj, id, KvDb::kForRead) != Kv::eOk) return 1;
    KvNvSnapFilter f;
    // The id belongs to the source database, so a null one is passed and add() sets the id of the
    // new object.
    if (const KvKnvFilterDat* dat = KvKnvFilterDat::cast(obj)) f = fromObject(name, dat, KvDbObjectId());
    obj->close();
    // A name already in the list gives 2 and does not count; if that happens to all entries, the
    // result is emptyStatus.
    if (add(f, true) == 0) ++added;
  }
  return added ? 0 : emptyStatus;
}

int KvNvSnapFilterList::importFromDatabase(KvDbDatabase* db) { return takeOver(db, 4, true); }

// An empty configuration gives 5 and an unavailable one 4; addDefaults() depends on the
// difference.
int KvNvSnapFilterList::importFromConfiguration() {
  KvNvCfg* cfg = mvl_snap_lookup<KvNvCfg>("KNVCFGSVC");
  KvDbDatabase* db = cfg ? cfg->database() : nullptr;
  if (!db) return 4;
  return takeOver(db, 5, false);
}

int KvNvSnapFilterList::addDefaults() {
  clear(false);
  // Only status 4, no readable configuration database, leads on to the built-in table.
  if (importFromConfiguration() != 4) return 0;
  for (const DefaultFilter& d : kDefaultFilters) {
    KvNvSnapFilter f;
    f.mName = d.name;
    f.setObjectType(d.objectType);
    f.setLayer(d.layer);
    f.setLineType(d.linetype);
    f.setColor(d.color);
    f.setContainer(d.container);
    f.mIsActive = d.active;
    add(f, true);
  }
  return 0;
}

bool KvNvSnapFilterList::excludes(const std::vector<KvDbObjectId>& path, int64_t marker,
                                  const std::vector<KvRxClass*>& exempt) const {
  // The chain of class names, innermost first: [sub-entity,] entity, references outwards,
  // "DRAWING". The path's names are kept outermost first and read back to front.
  std::vector<std::string> names;
  names.reserve(path.size());
  for (KvDbObjectId id : path) {
    KvDbObjectPointer<KvDbEntity> ent(id, KvDb::kForRead);
    // Whatever cannot be read here or below answers false, so a doubtful entity stays snappable.
    if (!ent) return false;
    const KvRxClass* cls = ent->isA();
    if (!cls) return false;
    // The test covers every entity of the path, so an exempt block reference also protects what is
    // nested in it.
    for (const KvRxClass* e : exempt)
      if (e && cls->isDerivedFrom(e)) return false;
    const char* dxf = ent->dxfName();
    if (!dxf || !*dxf) return false;
    names.emplace_back(dxf);
  }
  KnvB2eEntityProp prop(path, marker);
  const char* layer = nullptr;
  const char* linetype = nullptr;
  int16_t color = 0;
  bool fromSub = false;
  if (prop.layerName(layer, fromSub, 1) != 1 || !layer || prop.linetypeName(linetype, fromSub, 1, 1) != 1 ||
      !linetype || prop.colorIndex(color, fromSub, 1, 1) != 1)
    return false;
  // to_chars writes no terminator, so one character is held back for it. An int16_t needs at most
  // six characters; colour 2 becomes "2".
  char colorText[16];
  *std::to_chars(colorText, colorText + sizeof colorText - 1, color).ptr = '\0';
  KvDbEntity* sub = nullptr;
  const char* subName = prop.subEntity(sub) == 1 && sub && sub->dxfName() && *sub->dxfName() ? sub->dxfName() : nullptr;

  const size_t lead = subName ? 1 : 0;
  // For a LINE inside an INSERT without a sub-entity this is 0 + 2 + 1 = 3, and kind(0) to kind(2)
  // give "LINE", "INSERT" and "DRAWING". A sub-entity name moves them up by one and takes index 0.
  const size_t length = lead + names.size() + 1;
  auto kind = [&](size_t i) -> const char* {
    if (i < lead) return subName;
    i -= lead;
    return i < names.size() ? names[names.size() - 1 - i].c_str() : "DRAWING";
  };
  for (const auto& [name, f] : m_filters) {
    if (!f.mIsActive) continue;
    for (size_t i = 0; i < length; ++i) {
      if (!matches(kind(i), f.mObjectType)) continue;
      // The next link outwards is the container of link i.
      if (i + 1 < length && !matches(kind(i + 1), f.mContainer)) continue;
      if (matches(layer, f.mLayer) && matches(linetype, f.mLineType) && matches(colorText, f.mColor)) return true;
      // Layer, linetype and colour belong to the whole path and not to link i, so a link further
      // out would fail on the same values; the next filter is tried instead.
      break;
    }
  }
  return false;
}

// --- The service ---------------------------------------------------------------------------

KvRxClass* KvNvExcludeEntitiesMode::desc() { return g_ifClass; }
// Falls back to the parent's class while its own is not registered, so that the result does not
// depend on g_ifClass being set.
KvRxClass* KvNvExcludeEntitiesMode::isA() const { return g_ifClass ? g_ifClass : KvRxService::desc(); }
KvRxClass* KvNvExcludeEntitiesImp::desc() { return g_impClass; }
KvRxClass* KvNvExcludeEntitiesImp::isA() const { return g_impClass ? g_impClass : KvNvExcludeEntitiesMode::isA(); }

KvNvExcludeEntitiesImp* KvNvExcludeEntitiesImp::instance() {
  // The non-throwing new lets instance() return null when memory runs out.
  if (!g_service) g_service = new (std::nothrow) KvNvExcludeEntitiesImp();
  return g_service;
}

bool KvNvExcludeEntitiesImp::isActive() { return g_monitor && g_monitor->on; }
void KvNvExcludeEntitiesImp::activate() {
  if (!g_monitor) return;
  g_monitor->on = true;
  // Only the monitor in g_monitor switches at once; the stored value is what attach() reads for
  // documents attached later.
  mvl_snap_cfg_store(KVNV_USE_FILTER_KEY, true);
}
void KvNvExcludeEntitiesImp::deactivate() {
  if (!g_monitor) return;
  g_monitor->on = false;
  mvl_snap_cfg_store(KVNV_USE_FILTER_KEY, false);
}
bool KvNvExcludeEntitiesImp::toggle() {
  if (isActive()) {
    deactivate();
    return false;
  }
  activate();
  return true;
}
// Replaces the previous exemptions as a whole and lasts until the next command starts.
void KvNvExcludeEntitiesImp::setExemptClasses(const std::vector<KvRxClass*>& classes) {
  if (g_monitor) g_monitor->exempt = classes;
}
void KvNvExcludeEntitiesImp::getExemptClasses(std::vector<KvRxClass*>& classes) {
  // Without a monitor the caller's vector is left unchanged.
  if (g_monitor) classes = g_monitor->exempt;
}
void KvNvExcludeEntitiesImp::clearExemptClasses() {
  if (g_monitor) g_monitor->exempt.clear();
}

extern "C" int32_t mvl_excludeentities_callback(int32_t event) {
  try {
    // The three addresses stand in the order of the slots used in attach(): monitor, list, start
    // reactor. Exceptions are reported below and do not leave this C function, which returns 0 in
    // either case.
    mvl_snap_feature(
        event, g_reactor, [] { return static_cast<KvNvSnapCompanions*>(new KvNvExcludeEntitiesReactor()); }, "KvNvExcludeEntitiesReactor",
        {reinterpret_cast<void**>(&g_monitor), reinterpret_cast<void**>(&g_list),
         reinterpret_cast<void**>(&g_startReactor)}, KVNV_EXCLUDE_ENTITIES_SERVICE, [] { return static_cast<KvRxService*>(KvNvExcludeEntitiesImp::instance()); },
        [] {
          delete g_service;
          // Reset so that instance() creates a new service instead of returning the deleted one.
          g_service = nullptr;
        });
  } catch (...) {
    mvl_report_exception();
  }
  return 0;
}
