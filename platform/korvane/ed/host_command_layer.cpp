// The host commands LAYER (locking and unlocking layers) and DRAWORDER.
#include "korvane/ed/host_command_layer.h"

#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/command_log.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"

namespace {

// Sets or clears the lock of every layer whose name matches the pattern; the number changed.
int lockLayers(const std::string& pattern, bool lock) {
  std::vector<std::string> names;
  for (KvRbChain rec(kvdbTblNext("LAYER", 1)); rec; rec.reset(kvdbTblNext("LAYER", 0)))
    for (const resbuf* rb = rec.get(); rb; rb = rb->next)
      if (rb->restype == 2 && rb->resval.str && kvutWcMatchEx(rb->resval.str, pattern.c_str(), true) == RTNORM)
        names.emplace_back(rb->resval.str);
  int changed = 0;
  for (const std::string& name : names) {
    kds_name rec = {0, 0};
    KvDbObjectId id;
    if (kvdbTblObjName("LAYER", name.c_str(), rec) != RTNORM || kvdbGetObjectId(id, rec) != Kv::eOk) continue;
    KvDbLayerTableRecord* layer = nullptr;
    if (kvdbOpenObject(layer, id, KvDb::kForWrite) != Kv::eOk || !layer) continue;
    if (layer->isLocked() != lock && layer->setIsLocked(lock) == Kv::eOk) ++changed;
    layer->close();
  }
  return changed;
}

}  // namespace

int kvedCmdLayer() {
  if (!kvdbWorkingDatabase()) return RTERROR;
  for (;;) {
    if (kvedInitGet(0, "Unlock LOck _Unlock LOck") != RTNORM) return RTERROR;
    char option[64] = "";
    int st = kvedGetKword("\nEnter an option [Unlock/LOck]: ", option, sizeof option);
    if (st == RTCAN) return RTCAN;
    if (st == RTNONE) return RTNORM;
    if (st != RTNORM) {
      kvutPrintf("\nInvalid option keyword.");
      continue;
    }
    bool lock = std::string(option) == "LOck";
    char names[512] = "";
    st = kvedGetString(0, lock ? "\nEnter name list of layer(s) to lock: " : "\nEnter name list of layer(s) to unlock: ",
                       names, sizeof names);
    if (st == RTCAN) return RTCAN;
    KvRbChain noted(kvutBuildList(RTSTR, option, RTSTR, names, 0));
    kvedCmdLogNote(noted.get());
    if (st == RTNORM && *names) lockLayers(names, lock);
  }
}

int kvedCmdDraworder() {
  if (!kvdbWorkingDatabase()) return RTERROR;
  kds_name ss = {0, 0};
  int st = kvedSSGet(nullptr, nullptr, nullptr, nullptr, ss);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTNORM;
  // The log shows which objects were ordered, and how.
  KvRbChain noted;
  KvRbAppender tail(noted);
  int32_t count = 0;
  kvedSSLength(ss, &count);
  for (int32_t i = 0; i < count; ++i) {
    kds_name e = {0, 0};
    if (kvedSSName(ss, i, e) == RTNORM) tail.append(kvutBuildList(RTENAME, e, 0));
  }
  kvedSSFree(ss);
  if (kvedInitGet(0, "Above Under Front Back _Above Under Front Back") != RTNORM) return RTERROR;
  char option[64] = "";
  st = kvedGetKword("\nEnter object ordering option [Above objects/Under objects/Front/Back] <Back>: ", option,
                    sizeof option);
  if (st == RTCAN) return RTCAN;
  tail.append(kvutBuildList(RTSTR, st == RTNORM ? option : "", 0));
  kvedCmdLogNote(noted.get());
  return st == RTNORM || st == RTNONE ? RTNORM : RTERROR;
}
