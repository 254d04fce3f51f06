// The host command CHPROP: the properties of selected objects, as far as the host changes them
// here (the layer).
#include "korvane/ed/host_command_chprop.h"

#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"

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
  if (lockedCount) kvutPrintf("\n%d object(s) were on a locked layer.", lockedCount);
  return RTNORM;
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
    if (kvedInitGet(0, "LAyer") != RTNORM) return RTERROR;
    st = kvedGetKword("\nEnter property to change [LAyer]: ", kw, sizeof kw);
    if (st == RTCAN) return RTCAN;
    if (st == RTNONE) return RTNORM;
    if (st != RTNORM) return RTERROR;
    if (std::strcmp(kw, "LAyer") == 0) {
      st = changeLayer(ids);
      if (st != RTNORM) return st;
    }
  }
}
