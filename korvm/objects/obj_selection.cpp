/*
 * Turns picked entities into the drafting objects that hold them, and drives the highlight,
 * tooltip and filtering of a selection set on that basis. Selection callbacks pass control to
 * KvNvObjSelSet, which resolves an entity to a cached record holding the object and its handler.
 * The handler's reactor, or a default one, then decides how the object is shown. Highlighting,
 * duplicate removal and the pick-first rule share the state of one set, so its records must
 * outlive the pointer to the object last highlighted.
 */
#include "korvm/objects/obj_selection.h"

#include <set>
#include <strings.h>

#include "korvane/db/kvdb_entities.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "kvme/kvme_config.h"
#include "kvme/kvme_services.h"
#include "korvm/base/resource_text.h"
#include "korvm/objects/disp_list.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/power_cache.h"

namespace {

const char kTipsKey[] = "OBJECTSELECTION@SELECTTIPS";
const char kDynamicKey[] = "OBJECTSELECTION@SELECTDYNAMIC";

// The input toolkit's own section of the configuration ("mvl@ZOR").
KvMeConfigObject* selectionConfig() {
  // Null when the service or its configuration is absent; reads then give their default and writes
  // do nothing.
  KvMeService* service = KvMeService::service();
  KvMeConfig* config = service ? service->config() : nullptr;
  return config ? config->zorConfig() : nullptr;
}

int32_t configInt(const char* key, int32_t fallback) {
  int32_t v = fallback;
  // A failed read puts the default back, in case getInt had already written to v.
  if (KvMeConfigObject* c = selectionConfig())
    if (!c->getInt(key, v)) v = fallback;
  return v;
}

void setConfigInt(const char* key, int32_t value) {
  if (KvMeConfigObject* c = selectionConfig()) c->setInt(key, value);
}

void redraw(KvDbObjectId id, bool on) {
  kds_name name = {0, 0};
  if (kvdbGetKdsName(name, id) == Kv::eOk) kvedRedraw(name, on ? 3 : 4);
}

// The viewport whose non-rectangular clipping entity this is (one of its persistent reactors).
KvDbObjectId clippedViewport(const KvDbEntity* e) {
  for (const KvDbObjectId& r : e->persistentReactors()) {
    KvDbViewport* vp = nullptr;
    // Reactors that don't open as a viewport are passed over. The viewport is closed before the
    // answer is used, so no path leaves it open.
    if (kvdbOpenObject(vp, r, KvDb::kForRead) != Kv::eOk || !vp) continue;
    const bool clips = vp->nonRectClipEntityId() == e->objectId();
    vp->close();
    if (clips) return r;
  }
  return KvDbObjectId();
}

// Highlights (or not) an object's members; a viewport shows through its clipping entity.
void defaultHighlight(KvNvObjObject* object, bool on) {
  if (!object) return;
  KvNvObjIdArray members;
  if (object->getMembers(members, true) != 0) return;
  for (const KvDbObjectId& m : members) {
    KvDbObjectId shown = m;
    KvDbEntity* e = nullptr;
    if (kvdbOpenKvDbEntity(e, m, KvDb::kForRead) != Kv::eOk || !e) continue;
    // The cast gives the same opened object as e, so only e is closed at the end. If the clipping
    // entity is null or can't be opened, the viewport itself is redrawn.
    if (KvDbViewport* vp = KvDbViewport::cast(e)) {
      KvDbEntity* clip = nullptr;
      KvDbObjectId clipId = vp->nonRectClipEntityId();
      if (!clipId.isNull() && kvdbOpenKvDbEntity(clip, clipId, KvDb::kForRead) == Kv::eOk && clip) {
        clip->close();
        shown = clipId;
      }
    }
    e->close();
    redraw(shown, on);
  }
}

std::string defaultTooltip(KvNvObjObject* object, KvNvObjHandler* handler) {
  // The sources are tried in order: the handler's display name, then the object's types, then the
  // entity class. The cast gives null for a null handler, so no separate check is needed.
  if (auto* h = dynamic_cast<KvNvObjHandlerImpl*>(handler))
    if (!h->displayName().empty()) return h->displayName();
  KvNvObjTextArray owners, types;
  if (object && object->getTypes(owners, types) == 0 && !types.empty()) {
    // Owners and types run in parallel, so the loop stops at the shorter array. RSSYM, RSBK and
    // types of owners other than MVF give no text.
    for (size_t i = 0; i < types.size() && i < owners.size(); ++i) {
      if (strcasecmp(types[i].c_str(), "RSSYM") == 0 || strcasecmp(types[i].c_str(), "RSBK") == 0) continue;
      if (strcasecmp(owners[i].c_str(), "MVF") != 0) continue;
      std::string text = kvnvObjMvfTypeText(types[i].c_str());
      if (!text.empty()) return text;
    }
    // An object that has types but no usable text gets an empty tooltip; the entity class is used
    // only when there are no types.
    return {};
  }
  if (!object) return {};
  KvDbEntity* e = nullptr;
  if (kvdbOpenKvDbEntity(e, object->objectId(), KvDb::kForRead) != Kv::eOk || !e) return {};
  std::string text = kvnvObjEntityClassText(e);
  e->close();
  return text;
}

// Null means either "not an attribute" or "could not be opened"; callers treat both as an entity
// that stands for itself.
KvDbObjectId attributeOwner(KvDbObjectId id) {
  KvDbEntity* e = nullptr;
  if (kvdbOpenKvDbEntity(e, id, KvDb::kForRead) != Kv::eOk || !e) return KvDbObjectId();
  KvDbObjectId owner = KvDbAttribute::cast(e) ? e->ownerId() : KvDbObjectId();
  e->close();
  return owner;
}

bool opensAs(KvDbObjectId id, KvRxClass* cls) {
  KvDbEntity* e = nullptr;
  if (kvdbOpenKvDbEntity(e, id, KvDb::kForRead) != Kv::eOk || !e) return false;
  const bool is = e->isKindOf(cls);
  e->close();
  return is;
}

// The selection's entity with an attribute replaced by its block reference.
KvDbObjectId standing(const ZO_Selection* s) {
  KvDbObjectId owner = attributeOwner(s->getEntity());
  return owner.isNull() ? s->getEntity() : owner;
}

}  // namespace

std::string kvnvObjEntityClassText(const KvDbEntity* e) {
  // The first match wins, and a cast also accepts derived classes, so a new class must be tested
  // before any class it derives from. An id of 0 at the end means no text.
  if (!e) return {};
  uint32_t id = 0;
  if (KvDb2dPolyline::cast(e) || KvDbPolyline::cast(e)) id = 8248;
  else if (KvDb3dPolyline::cast(e)) id = 8249;
  else if (KvDbArc::cast(e)) id = 8250;
  else if (KvDbAttributeDefinition::cast(e)) id = 8251;
  else if (KvDbCircle::cast(e)) id = 8252;
  else if (KvDbDimension::cast(e)) id = 8253;
  else if (KvDbEllipse::cast(e)) id = 8254;
  else if (KvDbHatch::cast(e)) id = 8255;
  else if (KvDbBlockReference::cast(e)) {
    const char* dxf = e->isA() ? e->isA()->dxfName() : nullptr;
    // Returns at once rather than leaving id at 0, so these block references are not tried against
    // the later classes.
    if (!dxf || !*dxf || strcasecmp(dxf, "KVKNCOMPENTCLONE") == 0) return {};
    id = 8256;
  } else if (KvDbLeader::cast(e)) id = 8257;
  else if (KvDbLine::cast(e)) id = 8258;
  else if (KvDbMText::cast(e)) id = 8259;
  else if (e->isA() && strcasecmp(e->isA()->dxfName(), "MLINE") == 0) id = 8260;
  else if (KvDbPoint::cast(e)) id = 8262;
  else if (KvDbRay::cast(e)) id = 8263;
  else if (KvDbRegion::cast(e)) id = 8264;
  else if (KvDbSpline::cast(e)) id = 8265;
  else if (KvDbText::cast(e)) id = 8266;
  else if (KvDbFcf::cast(e)) id = 8267;
  else if (KvDbTrace::cast(e)) id = 8268;
  else if (KvDbXline::cast(e)) id = 8269;
  return id ? mvl_res_text(id) : std::string();
}

// The attribute test comes first and applies whatever the flag. With clipBoundaries false, a
// clipping boundary stays itself; an entity that can't be opened is also returned unchanged.
KvDbObjectId kvnvObjSelectionStandIn(KvDbObjectId entity, bool clipBoundaries) {
  KvDbObjectId owner = attributeOwner(entity);
  if (!owner.isNull()) return owner;
  if (!clipBoundaries) return entity;
  KvDbEntity* e = nullptr;
  if (kvdbOpenKvDbEntity(e, entity, KvDb::kForRead) != Kv::eOk || !e) return entity;
  KvDbObjectId vp = clippedViewport(e);
  e->close();
  return vp.isNull() ? entity : vp;
}

// ---- the selection ----------------------------------------------------------------------------

ZO_Selection* KvNvObjSelection::copy() const { return new KvNvObjSelection(*this); }

int KvNvObjSelection::verifyCB(ZO_SelectionSet* set, int flag) {
  if (!ZO_Selection::verifyCB(set, flag)) return 0;
  auto* objSet = dynamic_cast<KvNvObjSelSet*>(set);
  // In the dynamic state the selection passes only if it stands for the same entity as the first
  // member of the host set. Two attributes of one block reference therefore match. An empty or
  // missing host set rejects the selection, and nothing is highlighted until the checks have
  // passed.
  if (set && set->isDynamicSelectionState()) {
    kds_name host = {0, 0}, first = {0, 0};
    KvDbObjectId firstId;
    if (!set->getHostSelectionSet(host) || kvedSSName(host, 0, first) != RTNORM ||
        kvdbGetObjectId(firstId, first) != Kv::eOk)
      return 0;
    if (kvnvObjSelectionStandIn(firstId, false) != standing(this)) return 0;
  }
  if (objSet) objSet->highlightObject(this, true);
  return 1;
}

void KvNvObjSelection::highlightCB(int mode, ZO_SelectionSet* set) {
  if (auto* objSet = dynamic_cast<KvNvObjSelSet*>(set)) objSet->highlightObject(this, mode == 1);
}

void KvNvObjSelection::selectedCB(ZO_SelectionSet* set) {
  if (auto* objSet = dynamic_cast<KvNvObjSelSet*>(set)) objSet->noteSelected(this);
}

// ---- the set ----------------------------------------------------------------------------------

KvNvObjSelSet::KvNvObjSelSet(const char* operation, const char* prompt, const char* keywords, int minCount,
                             int singleStep, const resbuf* filter)
    : ZO_SelectionSet(prompt, keywords, minCount, singleStep, filter, 4, 1, 6) {
  if (operation) m_operation = kvnvObjOperationCode(operation);
  const int32_t tips = configInt(kTipsKey, 1);
  const int32_t dynamic = configInt(kDynamicKey, 1);
  // With tips 1 and dynamic 0, the setting is switched to 1 while this set exists, but the local
  // value stays 0. The set then has tooltips on and its own highlighting off.
  if (tips == 1 && dynamic == 0) {
    setConfigInt(kDynamicKey, 1);
    m_dynamicForced = true;
  }
  m_tooltips = tips != 0;
  m_dynamicHighlight = dynamic != 0;
  setHighlightMethod(0);
  setDynamicSelection(true, 20.0);
}

KvNvObjSelSet::~KvNvObjSelSet() {
  // Only the set that changed the setting puts it back to 0, so a value of 1 found at construction
  // is left alone.
  if (m_dynamicForced) setConfigInt(kDynamicKey, 0);
}

// Selections of this class carry the callbacks that lead back to highlightObject and noteSelected.
ZO_Selection* KvNvObjSelSet::newSelection() { return new KvNvObjSelection(); }

void KvNvObjSelSet::applyPickFirstRule() {
  // Without a current power cache the flag keeps its value. Otherwise it starts as false and is
  // set again only by the paths that accept the kept set.
  if (!kvnvPowerCacheCurrent()) return;
  m_pickFirstAllowed = false;
  kds_name kept = {0, 0};
  int32_t len = 0;
  if (!kvnvPowerCacheKeptPickFirst(kept) || kvedSSLength(kept, &len) != RTNORM || len == 0) {
    m_pickFirstAllowed = true;
    return;
  }
  bool allSingle = true;
  // One member with a method other than 1 is enough to refuse the set: methods 1, 1, 3 release it
  // and leave the flag false. Members whose information can't be read don't count against it.
  for (int32_t i = 0; i < len && allSingle; ++i) {
    KvRbChain info;
    if (kvedSSNameX(info.out(), kept, i, 0) != RTNORM || !info) continue;
    // Each member's information is a list whose first element is its selection method.
    const resbuf* method = info.get();
    while (method && method->restype == RTLB) method = method->next;
    if (method && method->restype == RTSHORT && method->resval.i16 != 1) allSingle = false;
  }
  if (!allSingle) {
    kvnvPowerCacheReleasePickFirst();
    return;
  }
  m_pickFirstAllowed = true;
  // Several members with method 1 are allowed, but the kept set is released; a single member stays
  // kept.
  if (len > 1) kvnvPowerCacheReleasePickFirst();
}

int KvNvObjSelSet::filterSelectionsCB(ZO_SelectionList& list) {
  // The refusal works once: the list is unhighlighted and emptied, and the flag is reset so that
  // the next selection is filtered normally.
  if (!m_pickFirstAllowed) {
    for (auto& s : list) redraw(s->getEntity(), false);
    list.clear();
    m_pickFirstAllowed = true;
    return 4;
  }
  // A lone selection is left as it is, even an attribute; highlightObject and noteSelected resolve
  // it themselves.
  if (list.size() <= 1) return 1;
  // Clipping boundaries of viewports that are selected as well.
  std::set<KvDbObjectId> inList;
  for (auto& s : list) inList.insert(s->getEntity());
  for (auto it = list.begin(); it != list.end();) {
    KvDbObjectId vp = kvnvObjSelectionStandIn((*it)->getEntity(), true);
    if (vp != (*it)->getEntity() && inList.count(vp) && attributeOwner((*it)->getEntity()).isNull()) it = list.erase(it);
    else ++it;
  }
  if (list.size() <= 1) return 1;
  // Attributes stand for their block reference, once.
  std::set<KvDbObjectId> references, owners;
  // References are gathered before the pass so that an attribute listed ahead of its block
  // reference is still dropped. With attributes A1 and A2 of B: if B is listed, both go; if not,
  // A1 becomes B and A2 goes.
  for (auto& s : list)
    if (opensAs(s->getEntity(), KvDbBlockReference::desc())) references.insert(s->getEntity());
  for (auto it = list.begin(); it != list.end();) {
    KvDbObjectId owner = attributeOwner((*it)->getEntity());
    if (owner.isNull()) {
      ++it;
      continue;
    }
    if (references.count(owner) || owners.count(owner)) {
      it = list.erase(it);
      continue;
    }
    owners.insert(owner);
    (*it)->setEntity(owner);
    ++it;
  }
  if (list.size() <= 1) return 1;
  // One selection per object.
  std::set<const Record*> seen;
  for (auto it = list.begin(); it != list.end();) {
    // Entities of one object yield the same record address, which a std::map keeps stable as it
    // grows. The first selection of each object stays.
    const Record* r = findRecord((*it)->getEntity());
    if (!r || !seen.insert(r).second) it = list.erase(it);
    else ++it;
  }
  return 1;
}

KvNvObjSelSet::Record* KvNvObjSelSet::findRecord(KvDbObjectId entity) {
  // Two steps of lookup: entity to object id, then object id to record. Both are kept for the life
  // of the set, so a later change in an object's membership isn't noticed for an entity already
  // looked up.
  auto known = m_entities.find(entity);
  if (known != m_entities.end()) {
    auto r = m_records.find(known->second);
    if (r != m_records.end()) return &r->second;
  }
  auto* mgr = static_cast<KvNvObjMgrImpl*>(mvl_obj_getobjectmgr());
  KvDbObjectId objectId;
  KvNvObjObjectArray* objects = nullptr;
  if (mgr && mgr->getObjectsOfEntity(&objects, entity, 1 | 2) == 0 && objects && objects->length() > 0) {
    objects->sortByHierarchy(false);
    for (int i = 0; i < objects->length(); ++i) {
      KvNvObjObject* o = objects->at(i);
      // Starts as 1 so that an object whose setting can't be read counts as not selectable.
      int16_t noSelect = 1;
      if (o && o->getNoSelect(noSelect) == 0 && noSelect == 0) {
        objectId = o->objectId();
        break;
      }
    }
  }
  // Only the id is carried over, so the array can go before the record is made. An entity without
  // a selectable object becomes its own object.
  delete objects;
  if (objectId.isNull()) objectId = entity;
  m_entities[entity] = objectId;
  auto r = m_records.find(objectId);
  if (r != m_records.end()) return &r->second;
  Record record;
  record.object = std::make_unique<KvNvObjObjectImpl>(objectId);
  if (mgr) record.handler = mgr->findHandler(record.object.get(), m_operation);
  return &(m_records[objectId] = std::move(record));
}

int KvNvObjSelSet::highlightObject(ZO_Selection* selection, bool on) {
  if (!selection) return 80;
  KvDbObjectId entity = kvnvObjSelectionStandIn(selection->getEntity(), true);
  Record* record = findRecord(entity);
  if (!record) return 80;
  KvNvObjObject* current = record->object.get();
  KvNvObjContextImpl context(current, selection);
  // Lives on the stack for this call only, so the reactor pointer must not be kept.
  KvNvObjHighlightReactor fallback(record->handler);
  KvNvObjReactor* reactor = record->handler && record->handler->getReactor() ? record->handler->getReactor() : &fallback;
  if (m_dynamicHighlight) {
    if (on) {
      bool unhighlight = false;
      // A reactor answering true asks for the default work; false means it has done its own.
      // Moving from A to B with true for both clears A and lights B, while staying on A redraws
      // nothing by default.
      if (m_highlighted) {
        KvNvObjContextImpl previous(m_highlighted, selection);
        unhighlight = reactor->onUnhighlight(&previous);
      }
      const bool highlight = reactor->onHighlight(&context);
      if (highlight && !m_highlighted) {
        defaultHighlight(current, true);
      } else if (highlight && unhighlight && current != m_highlighted) {
        defaultHighlight(m_highlighted, false);
        defaultHighlight(current, true);
      }
      // Borrowed from the record in m_records; erasing a record would leave it dangling.
      m_highlighted = current;
    } else {
      if (reactor->onUnhighlight(&context)) defaultHighlight(current, false);
      m_highlighted = nullptr;
    }
  }
  if (m_tooltips && on) {
    std::string text;
    // A true answer replaces the reactor's text with the default one; an empty result leaves the
    // selection's tooltip untouched.
    if (reactor->getHighlightText(&context, &text)) text = defaultTooltip(current, record->handler);
    if (!text.empty()) selection->setToolTip(text.c_str());
  }
  return 0;
}

KvNvObjHighlightReactor::KvNvObjHighlightReactor(KvNvObjHandler* handler) : m_handler(handler) {}

// The default work is done here; answering false leaves nothing more to the caller.
bool KvNvObjHighlightReactor::onHighlight(KvNvObjContext* context) {
  defaultHighlight(context ? context->getObject() : nullptr, true);
  return false;
}

bool KvNvObjHighlightReactor::onUnhighlight(KvNvObjContext* context) {
  defaultHighlight(context ? context->getObject() : nullptr, false);
  return false;
}

bool KvNvObjHighlightReactor::getHighlightText(KvNvObjContext* context, std::string* text) {
  // With the text filled in here, the false answer keeps highlightObject from working it out
  // again.
  if (text && context) *text = defaultTooltip(context->getObject(), m_handler);
  return false;
}

void KvNvObjSelSet::noteSelected(ZO_Selection* selection) {
  // An attribute is noted as its block reference, while the copy below keeps the selection's own
  // entity.
  m_picked = standing(selection);
  double p[3] = {0, 0, 0};
  // Without a pick location the point of the earlier pick remains.
  if (selection->getPickLocation(p)) m_pickPoint = KvGePoint3d(p[0], p[1], p[2]);
  // The set owns the copy; a pointer from lastSelection ends with the next pick or with the set.
  m_last.reset(selection->copy());
}
