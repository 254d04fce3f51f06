// The host command CHPROP: the properties of selected objects, as far as the host changes them
// here (layer, colour, linetype).
#include "korvane/ed/host_command_chprop.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/host_command_layer.h"
#include "korvane/ed/host_draw.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_names.h"

namespace {

// The layer the selected objects share, or "varies".
std::string commonLayer(const std::vector<KvDbObjectId>& ids) {
  std::string common;
  for (const KvDbObjectId& id : ids) {
    KvDbObjectPointer<KvDbEntity> ent(id, KvDb::kForRead);
    if (!ent) continue;
    if (common.empty()) common = ent->layer();
    else if (common != ent->layer()) return "varies";
  }
  return common;
}

// Puts the entity (and a polyline's vertices and sequence end) on the layer. False when the
// entity's layer is locked; the entity is then left as it is.
bool moveToLayer(KvDbObjectId id, KvDbObjectId layer, bool* locked) {
  *locked = false;
  KvDbEntity* ent = nullptr;
  Kv::ErrorStatus es = kvdbOpenObject(ent, id, KvDb::kForWrite);
  if (es == Kv::eOnLockedLayer) *locked = true;
  if (es != Kv::eOk) return false;
  es = ent->setLayer(layer);
  std::vector<KvDbObjectId> subs;
  if (es == Kv::eOk && KvDbPolylineBase::cast(ent)) {
    subs = ent->subEntityIds();
    if (!ent->seqEndId().isNull()) subs.push_back(ent->seqEndId());
  }
  ent->close();
  for (const KvDbObjectId& s : subs) {
    KvDbEntity* sub = nullptr;
    if (kvdbOpenObject(sub, s, KvDb::kForWrite, true) != Kv::eOk) continue;
    sub->setLayer(layer);
    sub->close();
  }
  return es == Kv::eOk;
}

// Asks for the new layer and moves the objects to it. RTNORM, RTCAN, RTERROR.
int changeLayer(const std::vector<KvDbObjectId>& ids) {
  std::string current = commonLayer(ids);
  KvDbObjectId layer;
  for (;;) {
    char name[512] = "";
    std::string prompt = "\nEnter new layer name <" + current + ">: ";
    int st = kvedGetString(1, prompt.c_str(), name, sizeof name);
    if (st == RTCAN) return RTCAN;
    if (st != RTNORM && st != RTNONE) return RTERROR;
    if (st == RTNONE || !*name) return RTNORM;
    kds_name rec = {0, 0};
    if (kvdbTblObjName("LAYER", name, rec) == RTNORM && kvdbGetObjectId(layer, rec) == Kv::eOk) break;
    kvutPrintf("\nCannot find layer \"%s\".", name);
  }
  int lockedCount = 0;
  for (const KvDbObjectId& id : ids) {
    bool locked = false;
    if (!moveToLayer(id, layer, &locked) && locked) ++lockedCount;
  }
  kvdraw::reportLocked(lockedCount);
  return RTNORM;
}

// Changes every object that can be opened for write (those on locked layers are counted).
void changeEach(const std::vector<KvDbObjectId>& ids, const std::function<Kv::ErrorStatus(KvDbEntity*)>& change) {
  int lockedCount = 0;
  for (const KvDbObjectId& id : ids) {
    KvDbEntity* ent = nullptr;
    const Kv::ErrorStatus es = kvdbOpenObject(ent, id, KvDb::kForWrite);
    if (es == Kv::eOnLockedLayer) ++lockedCount;
    if (es != Kv::eOk) continue;
    change(ent);
    ent->close();
  }
  kvdraw::reportLocked(lockedCount);
}

// Asks for a colour (a number 0 to 256, a colour name, BYLAYER or BYBLOCK) or a loaded
// linetype (or BYLAYER, BYBLOCK) until one is valid or Enter keeps them. RTNORM, RTCAN, RTERROR.
int changeColor(const std::vector<KvDbObjectId>& ids) {
  for (;;) {
    char text[512] = "";
    int st = kvedGetString(0, "\nEnter new color [ByLayer/ByBlock]: ", text, sizeof text);
    if (st == RTCAN) return RTCAN;
    if (st != RTNORM && st != RTNONE) return RTERROR;
    if (st == RTNONE || !*text) return RTNORM;
    int16_t color = kvhostNameEq(text, "BYLAYER") ? 256 : kvhostNameEq(text, "BYBLOCK") ? 0 : kvedColorOf(text);
    if (color == 0 && !kvhostNameEq(text, "BYBLOCK") && std::strcmp(text, "0") != 0) {
      kvutPrintf("\nInvalid color: %s", text);
      continue;
    }
    changeEach(ids, [&](KvDbEntity* ent) { return ent->setColorIndex(color); });
    return RTNORM;
  }
}

int changeLinetype(const std::vector<KvDbObjectId>& ids) {
  for (;;) {
    char name[512] = "";
    int st = kvedGetString(1, "\nEnter new linetype name: ", name, sizeof name);
    if (st == RTCAN) return RTCAN;
    if (st != RTNORM && st != RTNONE) return RTERROR;
    if (st == RTNONE || !*name) return RTNORM;
    kds_name rec = {0, 0};
    if (!kvhostNameEq(name, "BYLAYER") && !kvhostNameEq(name, "BYBLOCK") &&
        kvdbTblObjName("LTYPE", name, rec) != RTNORM) {
      kvutPrintf("\nLinetype %s not found.", name);
      continue;
    }
    changeEach(ids, [&](KvDbEntity* ent) { return ent->setLinetype(name); });
    return RTNORM;
  }
}

}  // namespace

int kvedCmdChprop() {
  if (!kvdbWorkingDatabase()) return RTERROR;
  kds_name ss = {0, 0};
  int st = kvedSSGet(nullptr, nullptr, nullptr, nullptr, ss);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTNORM;  // nothing selected: nothing to change
  int32_t len = 0;
  kvedSSLength(ss, &len);
  std::vector<KvDbObjectId> ids;
  for (int32_t i = 0; i < len; ++i) {
    kds_name ent = {0, 0};
    KvDbObjectId id;
    if (kvedSSName(ss, i, ent) == RTNORM && kvdbGetObjectId(id, ent) == Kv::eOk) ids.push_back(id);
  }
  kvedSSFree(ss);
  for (;;) {
    char kw[32] = "";
    if (kvedInitGet(0, "Color LAyer LType _Color LAyer LType") != RTNORM) return RTERROR;
    st = kvedGetKword("\nEnter property to change [Color/LAyer/LType]: ", kw, sizeof kw);
    if (st == RTCAN) return RTCAN;
    if (st == RTNONE) return RTNORM;
    if (st != RTNORM) return RTERROR;
    if (std::strcmp(kw, "LAyer") == 0) st = changeLayer(ids);
    else if (std::strcmp(kw, "Color") == 0) st = changeColor(ids);
    else if (std::strcmp(kw, "LType") == 0) st = changeLinetype(ids);
    if (st != RTNORM) return st;
  }
}
