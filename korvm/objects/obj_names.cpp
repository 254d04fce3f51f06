// Names, ids, sets and texts of the object functions.
#include "korvm/objects/obj_names.h"

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/input/selection_sets.h"

// Converts between entity names, object ids, selection sets and texts, stopping at the first
// element that fails. The readers append to out without clearing it, so after false it may hold
// the elements read before the failure. The builders work on a local chain or set and hand it over
// only when complete.
bool kvnvObjIdOfName(const kds_name name, KvDbObjectId& id) {
  id = KvDbObjectId();
  return kvnvObjNamed(name) && kvdbGetObjectId(id, name) == Kv::eOk && !id.isNull();
}

bool kvnvObjNamesOfIds(const KvNvObjIdArray& ids, resbuf** out) {
  *out = nullptr;
  KvRbChain names;
  KvRbAppender add(names);
  for (KvDbObjectId id : ids) {
    resbuf* rb = add.add(RTENAME);
    if (!rb || kvdbGetKdsName(rb->resval.name, id) != Kv::eOk) return false;
  }
  *out = names.release();
  return true;
}

bool kvnvObjSetOfIds(const KvNvObjIdArray& ids, kds_name ss) {
  ss[0] = ss[1] = 0;
  kds_name set = {0, 0};
  // Made before the loop, so an empty array still gives a set.
  if (!mvl_ssadd(set, nullptr, 1)) return false;
  for (KvDbObjectId id : ids) {
    kds_name e = {0, 0};
    if (kvdbGetKdsName(e, id) != Kv::eOk || !mvl_ssadd(set, e, -RTENAME)) {
      mvl_ssfree(set);
      return false;
    }
  }
  ss[0] = set[0];
  ss[1] = set[1];
  return true;
}

bool kvnvObjIdsOfNames(const resbuf* names, KvNvObjIdArray& out) {
  for (const resbuf* r = names; r; r = r->next) {
    KvDbObjectId id;
    // The restype is tested first, since only these two kinds hold a name in resval.
    if ((r->restype != RTENAME && r->restype != RTPICKS) || !kvnvObjIdOfName(r->resval.name, id)) return false;
    out.push_back(id);
  }
  return true;
}

bool kvnvObjIdsOfSet(const kds_name ss, KvNvObjIdArray& out) {
  int32_t n = 0;
  if (kvedSSLength(ss, &n) != RTNORM) return false;
  for (int32_t i = 0; i < n; ++i) {
    kds_name e = {0, 0};
    KvDbObjectId id;
    if (kvedSSName(ss, i, e) != RTNORM || !kvnvObjIdOfName(e, id)) return false;
    out.push_back(id);
  }
  return true;
}

// A null chain gives true and adds nothing.
bool kvnvObjTexts(const resbuf* chain, KvNvObjTextArray& out) {
  for (const resbuf* r = chain; r; r = r->next) {
    if (r->restype != RTSTR || !r->resval.str) return false;
    out.emplace_back(r->resval.str);
  }
  return true;
}
