// Shared services of the object model: visitors, the layer unlocker, section helpers, drawing
// settings, the point monitor and the paper-space viewport test.
#include "korvm/objects/obj_visitors.h"

#include <algorithm>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/rx/kvrx.h"
#include "korvm/app/settings_object.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/small_services.h"
#include "korvm/input/snap_services.h"

// ---- the layer unlocker ----

KvNvObjUnlockLayer::KvNvObjUnlockLayer(KvDbEntity* entity, bool unlock, bool repair) {
  // The entity stays open and remains the caller's to close. A null entity makes a guard that does
  // nothing.
  if (entity) handleEntity(entity, unlock, repair);
}

KvNvObjUnlockLayer::KvNvObjUnlockLayer(KvDbObjectId id, bool unlock, bool repair) { handleId(id, unlock, repair); }

KvNvObjUnlockLayer::KvNvObjUnlockLayer(const KvNvObjIdArray& ids, bool unlock, bool repair) {
  for (KvDbObjectId id : ids) handleId(id, unlock, repair);
}

// A layer that cannot be opened for write is passed over so that the others are still locked
// again. Work under the guard should therefore have closed its layer records before the guard
// ends.
KvNvObjUnlockLayer::~KvNvObjUnlockLayer() {
  for (KvDbObjectId id : m_unlocked) {
    KvDbLayerTableRecord* layer = nullptr;
    if (kvdbOpenObject(layer, id, KvDb::kForWrite) != Kv::eOk) continue;
    layer->setIsLocked(true);
    layer->close();
  }
}

// The id is tried as an entity first and as a layer record second. For a layer record repair has
// no effect; only unlock counts.
void KvNvObjUnlockLayer::handleId(KvDbObjectId id, bool unlock, bool repair) {
  if (id.isNull()) return;
  KvDbEntity* entity = nullptr;
  if (kvdbOpenObject(entity, id, KvDb::kForRead, true) == Kv::eOk) {
    handleEntity(entity, unlock, repair);
    entity->close();
    return;
  }
  KvDbLayerTableRecord* layer = nullptr;
  if (kvdbOpenObject(layer, id, KvDb::kForRead) != Kv::eOk) return;
  // Closed before unlockLayer opens the record itself, so that its upgrade to write does not meet
  // this read handle.
  layer->close();
  if (unlock) unlockLayer(id);
}

// Without repair, a readable layer is at most unlocked. With repair, an entity on layer "A" skips
// the layer check and is moved to "0", while one already on "0" is left unwritten.
void KvNvObjUnlockLayer::handleEntity(KvDbEntity* entity, bool unlock, bool repair) {
  const KvDbObjectId layerId = entity->layerId();
  const bool missing = layerId.isNull() || !layerId.isValid() || layerId.isErased();
  KvDbObjectId zero;
  bool move = false;
  if (repair) {
    KvDbDatabase* db = entity->database();
    zero = db ? db->layerZero() : KvDbObjectId();
    // Without a database or its layer "0" there is no place to move to, and the entity is left
    // alone, unlocking included.
    if (zero.isNull()) return;
    move = !missing && layerId != zero;
  }
  if (!missing && !move) {
    KvDbLayerTableRecord* layer = nullptr;
    if (kvdbOpenObject(layer, layerId, KvDb::kForRead) == Kv::eOk) {
      layer->close();
      if (unlock) unlockLayer(layerId);
      return;
    }
    // A layer whose id looks good but whose record does not open counts as missing.
    move = true;
  }
  // Without repair nothing is moved.
  if (!repair) return;
  if (!entity->isWriteEnabled() && entity->upgradeOpen() != Kv::eOk) return;
  if (entity->setLayer(zero, true) != Kv::eOk) return;
  // After the move the entity depends on layer "0", so that one is unlocked and not the layer it
  // came from.
  if (unlock) unlockLayer(zero);
}

void KvNvObjUnlockLayer::unlockLayer(KvDbObjectId id) {
  KvDbLayerTableRecord* layer = nullptr;
  if (kvdbOpenObject(layer, id, KvDb::kForRead) != Kv::eOk) return;
  // Only a layer found locked is remembered. One that was unlocked beforehand stays out of the
  // list, or the destructor would lock it. This also covers several entities on one layer: the
  // second finds it unlocked already.
  if (layer->isLocked() && layer->upgradeOpen() == Kv::eOk) {
    if (std::find(m_unlocked.begin(), m_unlocked.end(), id) == m_unlocked.end()) m_unlocked.push_back(id);
    layer->setIsLocked(false);
  }
  layer->close();
}

// ---- the layer repair ----

void KnvObjRepairLayers::visit(KvNvObjObject* object) {
  if (!object) return;
  const KvDbObjectId id = object->objectId();
  // Ids are only gathered here, each once. The entities are changed in end, when the run over the
  // cache is over.
  if (!id.isNull() && std::find(m_ids.begin(), m_ids.end(), id) == m_ids.end()) m_ids.push_back(id);
}

// The constructor does the whole repair. As unlock is false, the list stays empty and the
// destructor has nothing to lock.
void KnvObjRepairLayers::end() { KvNvObjUnlockLayer repair(m_ids, false, true); }

// ---- extended-data sections ----

resbuf* sectionEnd(resbuf* node) {
  if (!node) return nullptr;
  while (node->next && node->next->restype != 1001) node = node->next;
  return node;
}

// Called on the application name of a section 1001, 1000, 1070, it releases the last two and joins
// the name to the next section, or to null when there is none.
bool cutSection(resbuf* node) {
  resbuf* end = sectionEnd(node);
  if (!node || end == node) return false;
  kvutDropRbs(&node->next, end->next);
  return true;
}

// ---- drawing settings ----

KvDbObjectId settingsObjectId(KvDbDatabase* database) {
  // Goes down one dictionary at a time and closes each before judging the result, so that no early
  // return leaves one open.
  if (!database) database = kvdbWorkingDatabase();
  KvDbDictionary* base = nullptr;
  if (!database || mvl_GetBaseDict(database, &base, KvDb::kForRead, 0) != 0 || !base) return KvDbObjectId();
  KvDbDictionary* settings = nullptr;
  const Kv::ErrorStatus es = base->getAt("KvNvSettings", settings, KvDb::kForRead);
  base->close();
  if (es != Kv::eOk || !settings) return KvDbObjectId();
  KvDbObjectId id;
  if (settings->getAt("DWGSETTINGS", id) != Kv::eOk) id = KvDbObjectId();
  settings->close();
  return id;
}

namespace {

// A write changes a value the drawing holds; it makes no new entry.
template <class Body>
bool withSettings(KvDbObjectId id, bool read, Body body) {
  if (id.isNull()) return false;
  KvDbObject* obj = nullptr;
  if (kvdbOpenKvDbObject(obj, id, read ? KvDb::kForRead : KvDb::kForWrite) != Kv::eOk) return false;
  KnvSettingsObj* settings = KnvSettingsObj::cast(obj);
  // The cast gives null for an object of another class, which counts as failure. The map may be
  // used only inside body, since the object is closed right after it.
  const bool ok = settings && body(*settings->settingsMap());
  obj->close();
  return ok;
}

}  // namespace

bool settingsString(KvDbObjectId id, const char* name, std::string& value, bool read) {
  if (!name) return false;
  return withSettings(id, read, [&](mvlcfgutilsvc::DwgSettingsMap& map) {
    if (!read) return map.setString(name, value.c_str(), false);
    const char* text = nullptr;
    if (!map.getString(name, text)) return false;
    // Copied while the object is still open. A value held as null text reads as the empty string
    // and still counts as found.
    value = text ? text : "";
    return true;
  });
}

bool settingsDouble(KvDbObjectId id, const char* name, double& value, bool read) {
  if (!name) return false;
  return withSettings(id, read, [&](mvlcfgutilsvc::DwgSettingsMap& map) {
    return read ? map.getDouble(name, value) : map.setDouble(name, value, false);
  });
}

// ---- point monitor and viewport ----

namespace {

// Borrowed from the service and never deleted here.
KvNvPointMonitor* s_monitor = nullptr;

// A found monitor is remembered while the module is loaded; it goes with the module. Its
// absence is not: the input side may register it after the first double click.
int32_t forgetMonitor(int32_t event) {
  if (event == kMvlModuleUnload) s_monitor = nullptr;
  return 0;
}
MvlModuleCallback s_forgetMonitor(forgetMonitor);

// The fallback is used when the variable cannot be read and also when it is not a short.
int16_t shortVar(const char* name, int16_t otherwise) {
  resbuf rb{};
  return kvedGetVar(name, &rb) == RTNORM && rb.restype == RTSHORT ? rb.resval.i16 : otherwise;
}

}  // namespace

bool monitorPoint(KvGePoint3d& point) {
  if (!s_monitor) {
    KvRxObject* service = kvrxGetService(KVNV_POINT_MONITOR_SERVICE);
    // The kind is checked before the cast, since a service found by name could be an object of any
    // class.
    s_monitor = service && service->isKindOf(KvNvPointMonitor::desc()) ? static_cast<KvNvPointMonitor*>(service)
                                                                        : nullptr;
  }
  if (!s_monitor) return false;
  s_monitor->getCurrentPoint(point);
  return true;
}

bool isPaperSpaceViewportCurrent() {
  // The fallbacks 1 and 0 are chosen so that a variable that cannot be read makes the answer
  // false.
  if (shortVar("TILEMODE", 1) != 0) return false;
  return shortVar("CVPORT", 0) == 1;
}
