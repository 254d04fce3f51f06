// Lookups around attributes and blocks (the script functions: block_lookup_script.cpp).
#include "korvm/base/block_lookup.h"

#include <strings.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/rb_list.h"
#include "mavren/mvl_codepage.h"

namespace {

const char* typeOf(const resbuf* list) {
  const resbuf* type = mvl_entassoc(0, const_cast<resbuf*>(list));
  return type ? type->resval.str : nullptr;
}

bool isType(const char* type, const char* name) { return type && std::strcmp(type, name) == 0; }

// The search over block references: the blocks met so far and those whose entities are still
// to be walked (by their first entity).
class BlockSearch {
 public:
  explicit BlockSearch(const char* wanted) : m_wanted(wanted) {}
  // Notes the block of a reference's list: true when it is the wanted one.
  bool note(const resbuf* insert) {
    const resbuf* name = mvl_entassoc(2, const_cast<resbuf*>(insert));
    if (!name || !name->resval.str) return false;
    std::string upper = name->resval.str;
    mvl_strupr(upper.data());
    if (upper == m_wanted) return true;
    // Each definition is walked once: blocks that (through damage) contain each other end.
    if (!m_seen.insert(upper).second) return false;
    KvRbChain block(kvdbTblSearch("BLOCK", name->resval.str, 0));
    const resbuf* first = block ? mvl_entassoc(-2, block.get()) : nullptr;
    if (first) m_pending.push_back({first->resval.name[0], first->resval.name[1]});
    return false;
  }
  // Walks the noted blocks, noting the references inside them as they come: 0 found, 1 not
  // found, -1 an entity could not be read.
  int walk() {
    for (size_t i = 0; i < m_pending.size(); ++i) {
      kds_name at = {m_pending[i][0], m_pending[i][1]};
      do {
        KvRbChain list(kvdbEntGet(at));
        if (!list) return -1;
        if (isType(typeOf(list.get()), "INSERT") && note(list.get())) return 0;
      } while (kvdbEntNext(at, at) == RTNORM);
    }
    return 1;
  }

 private:
  std::string m_wanted;
  std::set<std::string> m_seen;
  std::vector<std::array<int64_t, 2>> m_pending;
};

}  // namespace

extern "C" {

int mvl_al_enti(MvlAlEntiRequest* request) {
  if (!request || !request->tag) return 0;
  const char* wanted = request->mode == 0 ? "ATTDEF" : "ATTRIB";
  kds_name at = {request->entity[0], request->entity[1]};
  request->entity[0] = request->entity[1] = 0;
  for (;;) {
    kds_name next = {0, 0};
    int step = mvl_entnext(at, next);
    if (step == -1) return 1;
    if (step != 1) return 0;
    at[0] = next[0];
    at[1] = next[1];
    KvRbChain list(mvl_entget(at));
    const char* type = list ? typeOf(list.get()) : nullptr;
    if (!type) return 0;
    if (request->mode != 0 && isType(type, "SEQEND")) return 1;
    if (!isType(type, wanted)) continue;
    const resbuf* tag = mvl_entassoc(2, list.get());
    if (!tag || !tag->resval.str) return 0;
    if (strcasecmp(tag->resval.str, request->tag) == 0) {
      request->entity[0] = at[0];
      request->entity[1] = at[1];
      return 1;
    }
  }
}

int mvl_lisrc(MvlLisrcRequest* request) {
  if (!request || !request->blockName) return -1;
  try {
    mvl_strupr(request->blockName);
    int32_t length = 0;
    if (kvedSSLength(request->ss, &length) != RTNORM) return -1;
    BlockSearch search(request->blockName);
    for (int32_t i = 0; i < length; ++i) {
      kds_name member = {0, 0};
      if (kvedSSName(request->ss, i, member) != RTNORM) return -1;
      KvRbChain list(kvdbEntGet(member));
      if (!list) return -1;
      if (isType(typeOf(list.get()), "INSERT") && search.note(list.get())) return 0;
    }
    return search.walk();
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
