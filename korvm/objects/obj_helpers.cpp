// Shared helpers of the object model.
#include "korvm/objects/obj_helpers.h"

#include <algorithm>
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/command_bracket.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/disp_list.h"
#include "korvm/objects/obj_context.h"
#include "kvme/kn2d_struct_service.h"
#include "mavren/mvl_heap.h"

// Converts between the forms in which entities are passed around here (id arrays, registered
// selection sets and result-buffer chains) and prepares filters, text arrays and points for
// callers. Id arrays are the working form: sets and chains are read into them, compared there and
// written out again. An entity name that gives no id, or an id that gives no name, is passed over
// instead of failing the conversion. Chains under construction stay in an owning KvRbChain until
// they are complete, so an early return releases them. The guard at the end keeps the 2D-structure
// service paused during bulk work.
resbuf* wrapFilter(const resbuf* list) {
  if (list && list->restype == RTT) list = list->next;
  if (!list) return nullptr;
  KvRbChain copy(kvutCopyChain(list));
  if (!copy) return nullptr;
  // One condition needs no frame and goes out as it is. Two conditions become a chain of four
  // elements: "<and", the two conditions, "and>".
  if (!copy.get()->next) return copy.release();
  KvRbChain framed(kvutBuildList(-4, "<and", 0));
  if (!framed) return nullptr;
  KvRbAppender out(framed);
  out.append(copy.release());
  if (!out.append(kvutBuildList(-4, "and>", 0))) return nullptr;
  return framed.release();
}

short idsToSelectionSet(const KvNvObjIdArray& ids, kds_name set, bool create) {
  if (create) {
    const kds_name none = {0, 0};
    if (mvl_ssadd(set, none, 5007) != 1) return 0;
  }
  for (KvDbObjectId id : ids) {
    kds_name name = {0, 0};
    if (id.isNull() || kvdbGetKdsName(name, id) != Kv::eOk) continue;
    mvl_ssadd(set, name, -5006);
  }
  return 1;
}

int selectionSetToIds(const kds_name set, KvNvObjIdArray& ids, bool reverse) {
  int32_t n = 0;
  const int status = kvedSSLength(set, &n);
  if (status != RTNORM) return status;
  for (int32_t k = 0; k < n; ++k) {
    kds_name name = {0, 0};
    // With reverse and n = 3 the positions read are 2, 1, 0. A position that cannot be read is
    // skipped, so fewer than n ids may arrive.
    if (kvedSSName(set, reverse ? n - 1 - k : k, name) != RTNORM) continue;
    KvDbObjectId id;
    if (kvdbGetObjectId(id, name) == Kv::eOk && !id.isNull()) ids.push_back(id);
  }
  return RTNORM;
}

int namesToIds(const resbuf* chain, KvNvObjIdArray& ids) {
  for (const resbuf* r = chain; r; r = r->next) {
    if (r->restype != RTENAME) continue;
    KvDbObjectId id;
    if (kvdbGetObjectId(id, r->resval.name) != Kv::eOk || id.isNull()) continue;
    // The search covers ids the caller had already put in, so repeats are dropped across several
    // calls on one array.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return 1;
}

// Only known is searched, not target: an id listed twice in source is appended twice. The result
// counts what target held before too, so 2 old and 3 new ids give 5.
int appendNew(const KvNvObjIdArray& source, const KvNvObjIdArray& known, KvNvObjIdArray& target) {
  for (KvDbObjectId id : source)
    if (std::find(known.begin(), known.end(), id) == known.end()) target.push_back(id);
  return static_cast<int>(target.size());
}

short idsToChain(const KvNvObjIdArray& ids, resbuf** chain, int code) {
  // A chain that already holds elements is refused, because the assignment at the end would lose
  // it.
  if (!chain || (code != RTENAME && code != 1005) || *chain) return 0;
  if (ids.empty()) return 1;
  KvRbChain made;
  KvRbAppender out(made);
  for (KvDbObjectId id : ids) {
    resbuf* element = nullptr;
    if (code == 1005) {
      const std::string handle = id.handle().text();
      element = kvutBuildList(1005, handle.c_str(), 0);
    } else {
      kds_name name = {0, 0};
      if (id.isNull() || kvdbGetKdsName(name, id) != Kv::eOk) continue;
      element = kvutBuildList(RTENAME, name, 0);
    }
    if (!out.append(element)) return 0;
  }
  *chain = made.release();
  return 1;
}

short memberSelectionSet(KvNvObjObject* object, KvNvObjContext* context, kds_name set) {
  if (!object || !context) return 0;
  auto* list = dynamic_cast<KvNvObjDispListImpl*>(context->getDispList());
  if (!list) return 0;
  KvNvObjIdArray members;
  if (object->getMembers(members, true)) return 0;
  const std::set<KvDbObjectId>& entities = list->entitySet();
  KvNvObjIdArray wanted;
  for (KvDbObjectId id : members)
    if (!id.isErased() && entities.count(id)) wanted.push_back(id);
  // The set is made even when no member passed the test, so result 1 can come with an empty set.
  return idsToSelectionSet(wanted, set, true) == 1 ? 1 : 0;
}

bool toTextArray(const KvNvObjTextArray& strings, char*** array, int* count) {
  if (!array || !count) return false;
  if (strings.empty()) {
    *array = nullptr;
    *count = 0;
    return true;
  }
  auto** out = static_cast<char**>(mvl_malloc(strings.size() * sizeof(char*)));
  if (!out) return false;
  for (size_t i = 0; i < strings.size(); ++i) {
    out[i] = mvl_strdup(strings[i].c_str());
    if (!out[i]) {
      // Only the strings before i were copied, so only those are released before the array itself.
      for (size_t k = 0; k < i; ++k) mvl_free(out[k]);
      mvl_free(out);
      return false;
    }
  }
  *array = out;
  *count = static_cast<int>(strings.size());
  return true;
}

bool pointValue(const resbuf* value, double out[3]) {
  if (!value || value->next || (value->restype != RTPOINT && value->restype != RT3DPOINT)) return false;
  out[0] = value->resval.point[0];
  out[1] = value->resval.point[1];
  out[2] = value->restype == RT3DPOINT ? value->resval.point[2] : 0.0;
  return true;
}

StructUpdatesPaused::StructUpdatesPaused() : m_api(mvl_getKn2dStructApi()) {
  // The answer is the setting before this call. A nested guard therefore puts back the paused
  // state, and the outermost one the service's own.
  if (m_api) m_old = m_api->pauseUpdates(1);
}

StructUpdatesPaused::~StructUpdatesPaused() {
  if (m_api) m_api->pauseUpdates(m_old);
}
