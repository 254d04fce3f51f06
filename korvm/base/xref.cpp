// External references: names and copies out of references.
#include "korvm/base/xref.h"

#include <cstdlib>
#include <cstring>
#include <array>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/rb_list.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"

namespace {

constexpr int kEmptyAnswer = 5000;
constexpr int kPicked = 1;
constexpr int kKeyword = -5005;

const char* textOf(const resbuf* list, int code) {
  const resbuf* rb = mvl_entassoc(code, const_cast<resbuf*>(list));
  return rb && kvutCodeKind(rb->restype) == KvRbKind::Text && rb->resval.str ? rb->resval.str : nullptr;
}

// The block of that name when it comes from a drawing file (it has a path).
bool isReferenceBlock(const char* name) {
  if (!name || !*name) return false;
  KvRbChain block(kvdbTblSearch("BLOCK", name, 0));
  const char* path = block ? textOf(block.get(), 1) : nullptr;
  return path && *path;
}

// The outcome of one pick: where the loop goes on, or the status it ends with.
struct Outcome {
  bool goOn;
  int status;
};

// The layers made by the running collection, taken back with its copies.
std::vector<std::string>* g_layersMade = nullptr;

// The local layer of a dependent one, made like it when missing. False on a failure.
bool localLayer(const char* dependent, std::string* local) {
  char* name = mvl_xrlay(dependent);
  if (!name) return false;
  *local = name;
  mvl_free(name);
  if (*local == dependent) return true;
  KvRbChain existing(kvdbTblSearch("LAYER", local->c_str(), 0));
  if (existing) return true;
  KvRbChain record(kvdbTblSearch("LAYER", dependent, 0));
  if (!record) return false;
  const char* ltype = textOf(record.get(), 6);
  char* localLtype = mvl_xrlay(ltype ? ltype : "CONTINUOUS");
  if (!localLtype) return false;
  std::string linetype = localLtype;
  mvl_free(localLtype);
  const resbuf* colorRb = mvl_entassoc(62, record.get());
  int color = colorRb && kvutCodeKind(colorRb->restype) == KvRbKind::Short ? std::abs(colorRb->resval.i16) : 7;
  if (color < 1 || color > 255) color = 7;
  if (mvl_loadltype(linetype.c_str()) != 1) return false;
  const std::string colorText = std::to_string(color);
  if (kvedCommand(RTSTR, "_.LAYER", RTSTR, "_N", RTSTR, local->c_str(), RTSTR, "_L", RTSTR, linetype.c_str(), RTSTR,
                  local->c_str(), RTSTR, "_C", RTSTR, colorText.c_str(), RTSTR, local->c_str(), RTSTR, "",
                  RTNONE) != RTNORM)
    return false;
  if (g_layersMade) g_layersMade->push_back(*local);
  return true;
}

void eraseLayer(const std::string& name) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbObjectId id;
  {
    KvDbObjectPointer<KvDbLayerTable> table(db ? db->layerTableId() : KvDbObjectId(), KvDb::kForRead);
    if (!table || table->getAt(name.c_str(), id) != Kv::eOk) return;
  }
  KvDbObjectPointer<KvDbLayerTableRecord> layer(id, KvDb::kForWrite);
  if (layer) layer->erase();
}

// The copies made by the running collection: a collection that does not end with the empty
// answer takes them back, so that a cancel or a failure leaves the drawing as it was.
std::vector<std::array<int64_t, 2>>* g_made = nullptr;

// Makes an entity from the list and answers it highlighted; false when the host refuses it.
bool makeHighlighted(resbuf* list, kds_name made) {
  if (mvl_make(list) != 1 || mvl_last(made) != 1) return false;
  if (g_made) g_made->push_back({made[0], made[1]});
  kvedRedraw(made, 3);
  return true;
}

// One list of a pick: copied out of its references, or taken as it is. The set gets the entity.
// inDrawing: the list of a nested pick is in drawing coordinates already, and only its
// properties are taken from the references.
Outcome addList(resbuf*& list, const resbuf* containers, bool inDrawing, kds_name entity, kds_name ss) {
  const char* type = textOf(list, 0);
  if (type && (std::strcmp(type, "ATTRIB") == 0 || std::strcmp(type, "STDPART2D") == 0)) return {true, 0};
  MvlNeighbourServices& s = mvl_neighbour_services();
  if (entity[0] == 0 && entity[1] == 0)
    if (const resbuf* own = mvl_entassoc(-1, list)) entity[0] = own->resval.name[0], entity[1] = own->resval.name[1];
  if (!containers && mvl_entassoc(-2, list)) {
    // A list that still names its owner (a polyline's segment) is taken out of it as an entity
    // of its own.
    const int drop[] = {-1, -2};
    list = mvl_assolis_del(list, drop, 2);
    if (!makeHighlighted(list, entity)) return {true, -1};
  } else if (containers) {
    // The copy is an entity of the drawing: no name, no owner (a segment's polyline).
    const int drop[] = {-1, -2};
    list = mvl_assolis_del(list, drop, 2);
    int st = s.outOfContainers ? s.outOfContainers(&list, containers, !inDrawing) : 0;
    if (st == -1) return {true, 0};
    if (st != 1) return {false, 0};
    // Every layer group gets its local layer (a converted polyline holds one per list).
    for (resbuf* rb = list; rb; rb = rb->next) {
      if (rb->restype != 8 || !rb->resval.str) continue;
      std::string local;
      if (!localLayer(rb->resval.str, &local) || !mvl_set_group_text(rb, 8, local.c_str())) return {false, 0};
    }
    // A copy the host refuses skips this pick.
    if (!makeHighlighted(list, entity)) return {true, -1};
  }
  if (!s.ssadd || s.ssadd(ss, entity, -RTENAME) != 1) return {false, 0};
  return {true, 0};
}

int collect(kds_name ss, const char* prompt);

}  // namespace

extern "C" int mvl_xrefnam(MvlXrefNameRequest* r) {
  if (!r) return 0;
  r->name = nullptr;
  std::string found;
  if (r->layer && *r->layer) {
    if (char* bar = std::strchr(r->layer, '|')) {
      *bar = 0;
      found = r->layer;
    } else {
      return 1;
    }
  } else if (r->entity[0] || r->entity[1]) {
    KvRbChain list(kvdbEntGet(r->entity));
    const char* type = list ? textOf(list.get(), 0) : nullptr;
    const char* block = list ? textOf(list.get(), 2) : nullptr;
    if (!type || std::strcmp(type, "INSERT") != 0 || !isReferenceBlock(block)) return 1;
    found = block;
  } else if (r->xref && *r->xref) {
    if (!isReferenceBlock(r->xref)) return 1;
    found = r->xref;
  } else if (r->blockEntry) {
    const char* path = textOf(r->blockEntry, 1);
    const char* name = textOf(r->blockEntry, 2);
    if (!path || !*path || !name || !*name) return 1;
    found = name;
  } else {
    return 1;
  }
  r->name = mvl_strdup(found.c_str());
  return r->name ? 1 : 0;
}

extern "C" char* mvl_xrlay(const char* name) {
  if (!name) return nullptr;
  // A record of a reference nested in another, renamed with the outer prefix too
  // ("OUTER|NESTED|NAME"), is local under its own name.
  const char* bar = std::strrchr(name, '|');
  return mvl_strdup(bar ? bar + 1 : name);
}

extern "C" int mvl_xrefadd(kds_name ss) {
  MvlNeighbourServices& s = mvl_neighbour_services();
  if (!ss || !s.nestedPick || !s.ssadd) return 0;
  if (ss[0] == 0 && ss[1] == 0 && s.ssadd(ss, nullptr, 1) != 1) return 0;
  const char* prompt = nullptr;
  mvl_msg("mvlxref", 48, &prompt);
  std::vector<std::array<int64_t, 2>> made;
  std::vector<std::string> layers;
  g_made = &made;
  g_layersMade = &layers;
  int status = collect(ss, prompt);
  g_made = nullptr;
  g_layersMade = nullptr;
  // The copies taken back leave the set too (a set the caller gave outlives the call).
  if (status != 1)
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      kds_name e = {(*it)[0], (*it)[1]};
      kvedSSDel(e, ss);
      kvedRedraw(e, 4);
      mvl_entdel(e);
    }
  // And so do the layers made for them.
  if (status != 1)
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) eraseLayer(*it);
  return status;
}

namespace {

int collect(kds_name ss, const char* prompt) {
  MvlNeighbourServices& s = mvl_neighbour_services();
  int status = kPicked;
  while (status == kPicked || status == kKeyword) {
    kds_name picked = {0, 0};
    resbuf* rawList = nullptr;
    resbuf* rawContainers = nullptr;
    bool inDrawing = true;
    status = s.nestedPick(prompt, picked, &rawList, &rawContainers, &inDrawing);
    KvRbChain list(rawList);
    KvRbChain containers(rawContainers);
    if (status == kEmptyAnswer) return 1;
    if (status != kPicked) break;
    if (!list) list.reset(mvl_entget(picked));
    if (!list) return 0;
    kds_name entity = {0, 0};
    if (!containers) {
      entity[0] = picked[0], entity[1] = picked[1];
    }
    resbuf* held = list.release();
    Outcome done = addList(held, containers.get(), inDrawing, entity, ss);
    list.reset(held);
    if (!done.goOn) return 0;
  }
  return status;
}

}  // namespace
