// Restructuring of the assembly structure: the processor, the default "2DSR1" callback and its
// items, and the drawing's assembly-application reactor.
#include "korvm/objects/obj_restructure.h"

#include <strings.h>

#include <algorithm>
#include <memory>
#include <set>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/command_bracket.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_context.h"
#include "korvm/objects/obj_helpers.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/sibling_services.h"
#include "mavren/mv_cad.h"
#include "mavren/mv_layer_service.h"
#include "mavren/mv_system.h"

namespace {

// The processors alive: a named message's data is taken for a processor only when it is one
// (a script may send "2DSR1" with data of its own).
std::set<const void*>& liveProcessors() {
  // A static inside the function is built at the first call, so a processor constructed before
  // main in another file still finds the set ready. The constructor makes that first call, so the
  // set also outlives a static processor, whose destructor uses it.
  static std::set<const void*> live;
  return live;
}

bool nameOf(KvDbObjectId id, kds_name name) { return !id.isNull() && kvdbGetKdsName(name, id) == Kv::eOk; }

bool inSet(KvDbObjectId id, const kds_name set) {
  kds_name name = {0, 0};
  // A name with both halves zero means no set, and then no membership call is made.
  return (set[0] || set[1]) && nameOf(id, name) && kvedSSMemb(name, set) == RTNORM;
}

// The structure side of the assemblies interface, or null without one.
KvKn2dStructure* structureSide() {
  KvImService* service = KvImService::cast(kvrxGetService(KN2D_STRUCT_SERVICE_NAME));
  KvKn2dAssemblies* assemblies = service && service->object() ? service->object()->assemblies() : nullptr;
  return assemblies ? assemblies->structure() : nullptr;
}

KvKn2dViews* viewSide() {
  KvImService* service = KvImService::cast(kvrxGetService(KN2D_STRUCT_SERVICE_NAME));
  KvKn2dAssemblies* assemblies = service && service->object() ? service->object()->assemblies() : nullptr;
  return assemblies ? assemblies->views() : nullptr;
}

// The shaft-hide service; the shaft module is loaded once when it is missing.
KvNvShnService* shaftHide() {
  // Each call looks first and loads only when the service is missing. The second look-up can still
  // give null, so the callers test the result.
  if (KvNvShnService* s = KvNvShnService::cast(obj_service(KVNV_SHN_SERVICE_NAME))) return s;
  obj_load_shaft_module();
  return KvNvShnService::cast(obj_service(KVNV_SHN_SERVICE_NAME));
}

// Whether a is a prefix of b.
bool isPrefix(const KvKn2dPath& a, const KvKn2dPath& b) {
  // The size test has to come first, because the three-iterator equal reads as many elements of b
  // as a has. Equal paths count as a prefix, and an empty path is a prefix of every path.
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

KvKn2dPath extended(const KvKn2dPath& path, KvDbObjectId id) {
  KvKn2dPath out = path;
  out.push_back(id);
  return out;
}

// Fills the item of the object; false rejects it.
bool fill(KvNvObjDef2DSRestructItem& item, KvNvObj2DSRestructProcessor& processor, const KvNvObjCallbackData& data,
          KvDbObjectId objectId) {
  KvKn2dStructure* structure = structureSide();
  // Without a current operation there is no target path to judge against, so the item is refused
  // before anything is read.
  if (!structure || !processor.current()) return false;
  item.target = processor.current()->targetPath();
  item.action = data.message;
  item.flags = 0;
  item.objectId = objectId;
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  KvNvObjObject* raw = nullptr;
  // A result other than 0 is a failure here, as with getTypes, getMembers and structureOf below.
  // The unique_ptr takes the object over at once, so each later return releases it.
  if (!mgr || mgr->getObject(&raw, objectId) || !raw) return false;
  std::unique_ptr<KvNvObjObject> object(raw);
  KvNvObjTextArray owners, types;
  KvNvObjIdArray members;
  if (object->getTypes(owners, types) || object->getMembers(members, false)) return false;
  // Just the first owner and type pair names the object, also when it has several types. Without a
  // pair the name stays empty.
  if (!owners.empty() && !types.empty()) mgr->getTypeDisplayName(owners[0].c_str(), types[0].c_str(), item.typeName);
  for (KvDbObjectId id : members) {
    KvNvObjDef2DSRestructItem::Member m;
    m.selected = inSet(id, data.selectionSet) ? 0x01 : 0;
    m.id = id;
    // One member whose place cannot be read rejects the whole object, since judge compares the
    // paths of the members left behind.
    if (structure->structureOf(id, m.ref, m.path)) return false;
    item.members.push_back(std::move(m));
  }
  if (structure->structureOf(objectId, item.ref, item.path)) return false;
  if (inSet(objectId, data.selectionSet)) item.flags |= KvNvObjDef2DSRestructItem::kObjectSelected;
  return true;
}

// Judges whether the object follows; false rejects the item.
bool judge(KvNvObjDef2DSRestructItem& item, KvKn2dStructOperation* op) {
  // The pointers lead into item.members, which must not grow or shrink while judge runs.
  std::vector<const KvNvObjDef2DSRestructItem::Member*> unselected;
  for (const auto& m : item.members)
    if (!(m.selected & 0x01)) unselected.push_back(&m);
  // No member stays behind, which also holds for an object without members. An object that is
  // itself among the moved entities needs no item, as the operation already moves it; otherwise it
  // follows its members.
  if (unselected.empty()) {
    if (item.flags & KvNvObjDef2DSRestructItem::kObjectSelected) return false;
    item.toDo = 1;
    return true;
  }
  auto all = [&](const KvKn2dPath& prefix) {
    return std::all_of(unselected.begin(), unselected.end(), [&](const auto* m) { return isPrefix(prefix, m->path); });
  };
  // The members left behind all lie in the target or below it, so after the move the whole object
  // is there. With target {A} and an unmoved member in {A, B}, {A} is a prefix of {A, B} and the
  // object follows.
  if (all(item.target)) {
    item.toDo = 1;
    return true;
  }
  const bool objectAboveTarget = isPrefix(item.path, item.target);
  // The object can stay where it is when it lies above both the target and every unmoved member.
  // With the object in {A}, the target {A, B} and an unmoved member in {A, C}, {A} covers both, so
  // no item is made.
  if (objectAboveTarget && all(item.path)) return false;
  // The moved members end up outside the object's own branch, so each one with a ref is reported
  // by its full path under the object's type name. To-do stays 0.
  if (!objectAboveTarget)
    for (const auto& m : item.members)
      if ((m.selected & 0x01) && m.ref) op->reportMember(extended(m.path, m.id), item.typeName.c_str());
  // An item without to-do is still kept: apply passes it over, but ended and aborted reach it.
  return true;
}

}  // namespace

// ---- items ----

void KvNvObjDef2DSRestructItem::apply(KvKn2dStructOperation* op) {
  // With a ref the object is moved by its place in the structure, the path with its own id
  // appended; without one just the id is known to the operation.
  if (!toDo || !op) return;
  if (ref) op->movePath(extended(path, objectId), target);
  else op->moveId(objectId, target);
}

// ---- the processor ----

KvNvObj2DSRestructProcessor::KvNvObj2DSRestructProcessor() { liveProcessors().insert(this); }

KvNvObj2DSRestructProcessor::~KvNvObj2DSRestructProcessor() {
  // Leaves the live set so that the default callback no longer takes this address for a processor.
  liveProcessors().erase(this);
  reset();
}

bool KvNvObj2DSRestructProcessor::addItem(KvNvObjDef2DSRestructItem* item) {
  // Ownership passes only when true is returned. If the vector cannot grow, the exception leaves
  // before the pointer is wrapped, so the caller's own holder still frees the item.
  if (!m_current || !item) return false;
  for (const auto& held : m_items)
    if (held.get() == item) return false;
  m_items.emplace_back(item);
  return true;
}

bool KvNvObj2DSRestructProcessor::handleObject(KvDbObjectId objectId) {
  // A repeated object is a success and its members are not read again. The object is noted only
  // after its members were read, so a failed read can be tried again.
  if (std::find(m_handled.begin(), m_handled.end(), objectId) != m_handled.end()) return true;
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  KvNvObjIdArray members;
  if (!mgr || mgr->getObjectMembers(members, objectId, true, true)) return false;
  for (KvDbObjectId id : members) addEntity(id);
  m_handled.push_back(objectId);
  return true;
}

int KvNvObj2DSRestructProcessor::addEntity(KvDbObjectId entityId) {
  kds_name name = {0, 0};
  if (!nameOf(entityId, name)) return RTERROR;
  // The set is made here when begin could not make it, so a failure there is not final.
  if (!m_set[0] && !m_set[1] && idsToSelectionSet({}, m_set, true) != 1) return RTERROR;
  return mvl_ssadd(m_set, name, -5006) == 1 ? RTNORM : RTERROR;
}

bool KvNvObj2DSRestructProcessor::isHandled(KvDbObjectId objectId, bool deep) {
  if (std::find(m_handled.begin(), m_handled.end(), objectId) != m_handled.end()) return true;
  if (!deep) return false;
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  KvNvObjIdArray members;
  if (!mgr || mgr->getObjectMembers(members, objectId, true, true)) return false;
  // One shared member is enough. Members that cannot be read count as not handled, so the object
  // still gets its chance in the callback.
  return std::any_of(members.begin(), members.end(), [&](KvDbObjectId id) { return containsEntity(id); });
}

bool KvNvObj2DSRestructProcessor::containsEntity(KvDbObjectId entityId) { return inSet(entityId, m_set); }

void KvNvObj2DSRestructProcessor::begin(KvKn2dStructOperation* op) {
  // The reset must come before the new set and operation are stored, because it frees the set and
  // clears the operation.
  reset();
  idsToSelectionSet({}, m_set, true);
  m_current = op;
}

void KvNvObj2DSRestructProcessor::reset() {
  m_items.clear();
  m_handled.clear();
  // The name is zeroed after the release, so a second reset, such as the destructor's after
  // restructureEnd, does not free the set twice. The items are deleted without being told; the
  // reactor calls ended or aborted before it comes here.
  if (m_set[0] || m_set[1]) mvl_ssfree(m_set);
  m_set[0] = m_set[1] = 0;
  m_current = nullptr;
}

// ---- the default callback of named messages ----

extern "C" void mvl_objdefaultspecialcallback(KvNvObjCallbackData* data) {
  if (!data || !data->message || kvutWcMatch(data->message, "2DSR1") != RTNORM || !data->data) return;
  if (kvutWcMatch(data->message, "BHF") == RTNORM || kvutWcMatch(data->message, "BHB") == RTNORM) return;
  // The address is compared with the live processors before the cast, as a void pointer says
  // nothing about its type.
  if (!liveProcessors().count(data->data)) return;
  auto* processor = static_cast<KvNvObj2DSRestructProcessor*>(data->data);
  KvDbObjectId objectId;
  if (kvdbGetObjectId(objectId, data->objectEntity) != Kv::eOk) return;
  // An object that shares a member with one already handled gets no item of its own. If two
  // objects both hold entity e, the one asked first decides and the other stops here.
  if (processor->isHandled(objectId, true)) return;
  try {
    auto item = std::make_unique<KvNvObjDef2DSRestructItem>();
    // The order matters: fill supplies the paths judge compares, and addItem comes last because it
    // takes ownership. The release follows only its success; in the other cases the unique_ptr
    // deletes the item.
    if (fill(*item, *processor, *data, objectId) && judge(*item, processor->current()) &&
        processor->addItem(item.get()))
      item.release();
  } catch (const std::bad_alloc&) {
  }
  // Reached for a rejected item and after a failed allocation too, so the object is not judged
  // again in this operation.
  processor->handleObject(objectId);
}

// ---- the assembly-application reactor ----

void KvNvObjKnAppReactor::restructureStart(KvKn2dStructOperation* op) {
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  if (!op || !mgr) return;
  kds_name set = {0, 0};
  if (idsToSelectionSet({}, set, true) != 1) return;
  // The first call made the empty set; this one, with false, puts the moved entities into that
  // same set.
  idsToSelectionSet(op->movedEntities(), set, false);
  // The operation must be current before the message goes out, since fill and addItem refuse
  // without one. The set is freed only after the message, because the callbacks test their members
  // against it.
  m_processor.begin(op);
  int flags = 0;
  mgr->sendMessage("2DSR1", set, nullptr, KvDbObjectId(), &m_processor, &flags, 1);
  mvl_ssfree(set);
}

int KvNvObjKnAppReactor::restructureApply(KvKn2dStructOperation* op) {
  // For an operation other than the current one no item is applied: the result is 1 while another
  // operation is current and 0 when there is none.
  if (!op || op != m_processor.current()) return m_processor.current() ? 1 : 0;
  for (const auto& item : m_processor.items()) item->apply(op);
  // Counts the items held, not the objects moved: three items with to-do set in one of them give
  // 3.
  return static_cast<int>(m_processor.items().size());
}

void KvNvObjKnAppReactor::restructureEnd(KvKn2dStructOperation* op) {
  // The items are told before the reset, which deletes them. An operation that is not the current
  // one tells no item, but the reset still runs.
  if (op && op == m_processor.current())
    for (const auto& item : m_processor.items()) item->ended(op);
  m_processor.reset();
}

void KvNvObjKnAppReactor::restructureAbort(KvKn2dStructOperation* op) {
  if (op && op == m_processor.current())
    for (const auto& item : m_processor.items()) item->aborted(op);
  m_processor.reset();
}

namespace {

// Puts the view on the layer its name and flag give, when that differs from its plain layer.
void relayerView(KvKn2dStructApi* api, KvDbObjectId view, const std::vector<KvDbObjectId>& components) {
  KvKn2dViews* views = viewSide();
  MvLayerService* layers = MvSystem::layer();
  MvCad* cad = MvSystem::cad();
  std::string name;
  bool flag = false;
  if (!views || !layers || views->viewName(view, name, flag)) return;
  // A single entity that does not qualify clears the flag for the whole view.
  for (KvDbObjectId e : api->componentEntities(components))
    if (!views->qualifies(e)) {
      flag = false;
      break;
    }
  MvString base, oldName, current, analysedBase, second, newName;
  layers->baseLayer("0", base);
  layers->formLayerName(base, "", flag, oldName);
  if (cad) cad->currentLayer(current);
  // The base is taken from the current layer when its name can be analysed, and otherwise from
  // layer "0" again. The old name was formed before this from the "0" base with an empty name, and
  // serves only for the comparison below.
  if (layers->analyseName(current, analysedBase, second) == 0) base = analysedBase;
  else layers->baseLayer("0", base);
  layers->formLayerName(base, name.c_str(), flag, newName);
  // The comparison ignores case, so names that differ in case alone leave the view untouched.
  if (strcasecmp(oldName.c_str(), newName.c_str()) != 0) views->setViewName(view, newName.c_str());
}

}  // namespace

void KvNvObjKnAppReactor::viewsChanged(const std::vector<KvDbObjectId>& views,
                                       const std::vector<std::vector<KvDbObjectId>>& components,
                                       const std::vector<bool>& update) {
  KvKn2dStructApi* api = mvl_getKn2dStructApi();
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  if (!api || !mgr) return;
  KvNvSaverImplObj saver;
  // The saver stays alive for the whole loop, and no view is touched unless its save succeeds.
  if (saver.save(0x400, nullptr) != 1) return;
  for (size_t h = 0; h < views.size(); ++h) {
    const KvDbObjectId view = views[h];
    // The ignore mark works once: it is cleared as it is used, so the next change of the same view
    // is handled again.
    if (mgr->isViewNotifyIgnored(view)) {
      mgr->setIgnoreViewNotify(view, false);
      continue;
    }
    static const std::vector<KvDbObjectId> kNone;
    // The three vectors run in parallel by index, and the two others may be shorter than views. A
    // missing entry means no components here and no update below.
    const std::vector<KvDbObjectId>& c = h < components.size() ? components[h] : kNone;
    if (!c.empty() && api->isView(view)) {
      relayerView(api, view, c);
      if (KvNvShnService* shn = shaftHide()) shn->componentsChanged(c);
    }
    if (h < update.size() && update[h]) {
      // Without reported components the view's own are used, so an update can be requested even
      // where the layer step above was skipped.
      const KvNvObjIdArray entities = api->componentEntities(c.empty() ? api->viewComponents(view) : c);
      if (!entities.empty()) mgr->requestUpdate(entities);
    }
  }
}

void KvNvObjKnAppReactor::objectsCloned(const KvDbIdMapping& mapping) {
  KvRxClass* situation = kvrxClassByName("KVKNSHAFTHIDESITUATION");
  if (!situation) return;
  KvNvShnService* shn = nullptr;
  for (const KvDbIdPair& pair : mapping.pairs()) {
    KvDbObjectPointer<KvDbObject> clone(pair.value(), KvDb::kForRead);
    if (clone.openStatus() != Kv::eOk || !clone->isKindOf(situation)) continue;
    // The service is fetched at the first matching clone, so a copy without such objects does not
    // load the shaft module. If it cannot be had, the remaining pairs are left.
    if (!shn && !(shn = shaftHide())) return;
    shn->situationCloned(pair.key(), pair.value());
  }
}

void KvNvObjKnAppReactor::componentEvent(KvDbObjectId component) {
  KvKn2dStructApi* api = mvl_getKn2dStructApi();
  // The component test comes before shaftHide, which may load a module, so events of other
  // entities do not cause a load.
  if (!api || !api->isComponent(component)) return;
  if (KvNvShnService* shn = shaftHide()) shn->componentEvent(component);
}

void KvNvObjKnAppReactor::componentEventValue(KvDbObjectId component, int value) {
  KvKn2dStructApi* api = mvl_getKn2dStructApi();
  if (!api || !api->isComponent(component)) return;
  if (KvNvShnService* shn = shaftHide()) shn->componentEventValue(component, value);
}

void KvNvObjKnAppReactor::structureEntriesReported(KvKn2dEntryTable& table) {
  KvKn2dStructApi* api = mvl_getKn2dStructApi();
  if (!api) return;
  // The whole table is handed over once, at the first entry whose last entity is a component; the
  // break prevents a second report.
  for (const KvKn2dEntryTable::Entry& e : table.entries)
    if (!e.entities.empty() && api->isComponent(e.entities.back())) {
      if (KvNvShnService* shn = shaftHide()) shn->entriesReported(table);
      break;
    }
  // Gathers each component once, from entries not marked to skip, of kind 1, whose last entity is
  // a view. These ids drive the object search and the renaming below.
  KvNvObjIdArray collected;
  for (const KvKn2dEntryTable::Entry& e : table.entries)
    if (!e.entities.empty() && !e.skip && e.kind == 1 && api->isView(e.entities.back()) &&
        std::find(collected.begin(), collected.end(), e.component) == collected.end())
      collected.push_back(e.component);
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  if (collected.empty() || !mgr) return;
  std::string display;
  if (!mgr->getTypeDisplayName("MVF", "SCPASSM", display) || display.empty()) display = "Screw Connection";
  KvNvObjObjectArray* found = nullptr;
  if (mgr->getObjectsOfEntities(&found, collected, 2) || !found) {
    // The array is the caller's to release even when the call failed, and deleting null does no
    // harm.
    delete found;
    return;
  }
  std::unique_ptr<KvNvObjObjectArray> objects(found);
  // The display name is added to the table at the first match only, and later matches share its
  // index. With four names already there it becomes index 4; without a match the table stays as it
  // was.
  int nameIndex = -1;
  for (int i = 0; i < objects->length(); ++i) {
    KvNvObjObject* object = objects->at(i);
    bool screw = false;
    KvNvObjIdArray members;
    // The calls give 0 on success, so an object is passed over when its type or members cannot be
    // read, or when it is not of the type sought.
    if (!object || object->hasType("MVF", "SCPASSM", screw) || !screw || object->getMembers(members, true)) continue;
    for (KvDbObjectId m : members) {
      if (std::find(collected.begin(), collected.end(), m) == collected.end()) continue;
      if (nameIndex < 0) {
        table.names.push_back(display);
        nameIndex = static_cast<int>(table.names.size()) - 1;
      }
      for (KvKn2dEntryTable::Component& c : table.components)
        if (c.id == m) c.nameIndex = nameIndex;
    }
  }
}
