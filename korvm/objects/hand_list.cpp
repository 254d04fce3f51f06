// Handle lists over entities and the handle-repair switch.
#include "korvm/objects/hand_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/xdata.h"
#include "korvm/objects/hand_data.h"
#include "korvm/objects/hand_list_detail.h"
#include "korvm/objects/obj_match.h"
#include "korvm/objects/obj_repair.h"
#include "mavren/mvl_heap.h"

using namespace hand_detail;

namespace hand_detail {

constexpr uint16_t kListPaperSpace = 0x0080;

// The object-binding applications, fetched with every entity: "a,b,c,d" as one pattern.
const std::string& objectApplications() {
  static const std::string apps = [] {
    std::string joined;
    for (const char* name : {"MVLOLIS", "MVLOREF", "MVLOENT", "MVLODEF"}) {
      char id[32];
      if (!mvl_xdata_appidname(name, "13", 0, id)) continue;
      if (!joined.empty()) joined += ',';
      joined += id;
    }
    return joined;
  }();
  return apps;
}

std::string applicationId(const char* name) {
  char id[32] = "";
  mvl_xdata_appidname(name, "13", 0, id);
  return id;
}

// The layout blocks of the working drawing, read again at each list creation; null ids without
// the handle repair's document record (then no entity is told to lie in a space).
KvDbObjectId g_modelSpace, g_paperSpace;

void refreshSpaces() {
  g_modelSpace = g_paperSpace = KvDbObjectId();
  mvl_hand_getspaces(&g_modelSpace, &g_paperSpace, 1);
}

// The entity's list: (-1 . name) (0 . type), the space it lies in (67), its viewport number
// (69), whether it has attributes (66), then the entity's own list with the extended data of the
// applications. Null when the entity cannot be read.
resbuf* fetchWith(const kds_name name, const char* applications) {
  KvRbChain apps(kvutBuildList(RTSTR, applications, 0));
  if (!apps) return nullptr;
  KvRbChain host(kvdbEntGetX(name, apps.get()));
  apps.reset();
  if (!host) return nullptr;
  KvDbObjectId id;
  int16_t space = -1, viewport = -1, attributes = 0;
  if (kvdbGetObjectId(id, name) == Kv::eOk) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead, true);
    if (e.openStatus() == Kv::eOk) {
      const KvDbObjectId owner = e->blockId();
      if (!owner.isNull() && owner == g_modelSpace) space = 0;
      else if (!owner.isNull() && owner == g_paperSpace) space = 1;
      if (KvDbViewport* vp = KvDbViewport::cast(e.get())) viewport = vp->number();
      if (KvDbBlockReference* ref = KvDbBlockReference::cast(e.get())) {
        if (KvDbObjectIterator* it = ref->attributeIterator()) {
          it->start();
          if (!it->done()) {
            KvDbObjectPointer<KvDbEntity> a(it->objectId(), KvDb::kForRead, true);
            attributes = a.openStatus() == Kv::eOk ? 1 : 0;
          }
          delete it;
        }
      }
    }
  }
  resbuf* type = mvl_entassoc(0, host.get());
  KvRbChain head(kvutBuildList(-1, name, RTDXF0, type && type->resval.str ? type->resval.str : "", 0));
  if (!head) return nullptr;
  KvRbAppender out(head);
  auto append = [&](int code, int16_t value) {
    return out.append(kvutBuildList(code, static_cast<int>(value), 0)) != nullptr;
  };
  bool ok = (space < 0 || append(67, space)) && (viewport < 0 || append(69, viewport)) &&
            (!attributes || append(66, 1));
  // The entity's own groups follow, without those given already.
  resbuf** cell = host.inout();
  while (ok && *cell) {
    resbuf* rb = *cell;
    const bool given = rb->restype == -1 || rb->restype == 0 || (rb->restype == 67 && space >= 0) ||
                       (rb->restype == 69 && viewport >= 0) || (rb->restype == 66 && attributes);
    if (rb->restype == -3) break;
    if (given) kvutDropRbs(cell, rb->next);
    else cell = &rb->next;
  }
  if (!ok) return nullptr;
  out.append(host.release());
  return head.release();
}

resbuf* fetch(const kds_name name) { return fetchWith(name, objectApplications().c_str()); }

const char* typeOf(resbuf* list) {
  resbuf* rb = mvl_entassoc(0, list);
  return rb && rb->resval.str ? rb->resval.str : "";
}

bool isSubEntityType(const char* type) {
  return std::strcmp(type, "SEQEND") == 0 || std::strcmp(type, "VERTEX") == 0 || std::strcmp(type, "ATTRIB") == 0;
}

// The head of an application's data in the list (its 1001 group), or null.
resbuf* applicationHead(resbuf* list, const std::string& id) {
  for (resbuf* rb = list; rb; rb = rb->next)
    if (rb->restype == 1001 && rb->resval.str && id == rb->resval.str) return rb;
  return nullptr;
}

constexpr uint16_t kListRehashDue = 0x0010;
constexpr uint16_t kBlockTestMade = 0x4000;
constexpr uint16_t kRecordCallerList = 0x0020;
constexpr int32_t kMinBuckets = 33;

// Releases the record's lists of the other objects its entity belongs to and of their names.
void releaseOthers(MvlHandEntity& r) {
  kvutRelRb(r.otherObjects);
  kvutRelRb(r.otherNames);
  r.otherObjects = r.otherNames = nullptr;
}

void releaseRecord(MvlHandEntity& r, bool releaseCallerLists) {
  mvl_free(r.handle);
  mvl_free(r.newHandle);
  if (r.keptList) {
    if (!(r.flags & kRecordCallerList) || releaseCallerLists) kvutRelRb(r.keptList);
  } else {
    kvutRelRb(r.backReference);  // cut out of its list, owned by the record
  }
  releaseOthers(r);
  r = MvlHandEntity{};
}

constexpr uint16_t kListByNewName = 0x0200;

// The absolute value of the name's first word modulo the bucket count.
inline size_t bucketOf(const MvlHandList& list, const int64_t* name) {
  const uint64_t word = static_cast<uint64_t>(name[0]);
  return static_cast<size_t>(list.bucketCount.remainderOf(name[0] < 0 ? 0 - word : word));
}

// The name a record is hashed by: its copy's name when the list hashes new names.
const int64_t* keyOf(const MvlHandList& list, const MvlHandEntity* r) {
  return (list.flags & kListByNewName) ? r->newName : r->name;
}

// Gives the record its copy's name from the copy's handle (in the destination drawing, else the
// current one). False when it has none or the handle names nothing.
bool resolveNewName(const MvlHandList& list, MvlHandEntity* r) {
  if (r->newName[0] || r->newName[1]) return true;
  if (!r->newHandle) return false;
  KvDbDatabase* db = list.destination ? list.destination : kvdbWorkingDatabase();
  uint64_t v = 0;
  KvDbObjectId id;
  if (!db || !KvDbHandle::parse(r->newHandle, v) || v == 0 || db->getKvDbObjectId(id, false, KvDbHandle(v)) != Kv::eOk)
    return false;
  return kvdbGetKdsName(r->newName, id) == Kv::eOk;
}

// Re-chains every node over a larger bucket array. False when a record has no name to be hashed by.
bool rehash(MvlHandList& list) {
  size_t count = list.buckets.empty() ? static_cast<size_t>((3 * list.length / 4) | 1) : 2 * list.buckets.size() + 1;
  if (count < 32) count = kMinBuckets;
  if (list.flags & kListByNewName)
    for (MvlHandNode* n = list.first; n; n = n->next)
      if (!resolveNewName(list, n->record)) return false;
  list.buckets.assign(count, nullptr);
  list.bucketCount = BucketDivisor(count);
  // From the last node back: each chain then runs in list order, as look-ups mostly come.
  for (MvlHandNode* n = list.last; n; n = n->prev) {
    const int64_t* key = keyOf(list, n->record);
    n->key[0] = key[0];
    n->key[1] = key[1];
    MvlHandNode*& head = list.buckets[bucketOf(list, key)];
    n->hashNext = head;
    head = n;
  }
  return true;
}

// Asks for a rehash at the next look-up when a walk of that many probes shows crowded chains.
[[gnu::noinline]] void noteLongWalk(MvlHandList& list, int32_t probes) {
  const double buckets = static_cast<double>(list.buckets.size());
  if (buckets < 2.0 * list.length && 3.0 * buckets < 0.7 * list.length * probes) list.flags |= kListRehashDue;
}

// The rehash asked for by an earlier look-up. False when it failed.
[[gnu::noinline]] bool rehashDue(MvlHandList& list) {
  list.flags &= static_cast<uint16_t>(~kListRehashDue);
  return rehash(list);
}

// The cell that holds the entity's node, or the empty cell at its chain's end; null without hash.
// A long walk over crowded chains asks for a rehash at the next look-up.
inline MvlHandNode** lookup(MvlHandList& list, const int64_t* name) {
  if (list.buckets.empty()) [[unlikely]]
    return nullptr;
  if (list.flags & kListRehashDue) [[unlikely]]
    if (!rehashDue(list)) return nullptr;
  const int64_t k0 = name[0], k1 = name[1];
  MvlHandNode** cell = &list.buckets[bucketOf(list, name)];
  int32_t probes = 1;
  for (MvlHandNode* n; (n = *cell) && ((n->key[0] ^ k0) | (n->key[1] ^ k1)); cell = &n->hashNext) ++probes;
  if (probes > 3) [[unlikely]]
    noteLongWalk(list, probes);
  return cell;
}

// Links a node for the record at the end of the list, and into the hash when a cell is given.
void linkNode(MvlHandList& list, MvlHandEntity* record, MvlHandNode** cell) {
  MvlHandNode& n = list.nodes.take();
  const int64_t* key = keyOf(list, record);
  n = MvlHandNode{{key[0], key[1]}, nullptr, record, list.length, 0, list.last, nullptr};
  if (cell) {
    n.hashNext = *cell;
    *cell = &n;
  }
  (list.last ? list.last->next : list.first) = &n;
  list.last = &n;
  if (list.fill > list.length) list.fill = list.length;
  ++list.length;
}

// Whether the entity lies in a block definition that is not a layout; false when it cannot be read.
bool inBlockDefinition(const int64_t* name) {
  KvDbObjectId id;
  if (kvdbGetObjectId(id, name) != Kv::eOk) return false;
  KvDbObjectId owner;
  {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead, true);
    if (e.openStatus() != Kv::eOk) return false;
    owner = e->blockId();
  }
  KvDbObjectPointer<KvDbBlockTableRecord> block(owner, KvDb::kForRead);
  return block.openStatus() == Kv::eOk && !block->isLayout();
}

// Unlinks an application's data (the elements after its head up to the next application) from
// the list and answers them; null when there are none.
resbuf* detachData(resbuf* head) {
  resbuf* last = nullptr;
  for (resbuf* r = head->next; r && r->restype != 1001; r = r->next) last = r;
  if (!last) return nullptr;
  resbuf* data = head->next;
  head->next = last->next;
  last->next = nullptr;
  return data;
}

// Releases the data of an application's head, up to the next application's; the head stays.
void dropData(resbuf* head) {
  resbuf* stop = head->next;
  while (stop && stop->restype != 1001) stop = stop->next;
  kvutDropRbs(&head->next, stop);
}

// Lists the entity of the fetched list (which it takes unless it is the caller's). False on a failure.
bool addRecord(MvlHandList& list, resbuf* fetched, MvlHandNode** cell, uint16_t flags, bool callerList = false) {
  KvRbChain owned(callerList ? nullptr : fetched);
  resbuf* name = mvl_entassoc(-1, fetched);
  resbuf* handle = mvl_entassoc(5, fetched);
  if (!name || !handle || !handle->resval.str) return false;
  if (list.length == 0 && !(list.flags & kBlockTestMade)) {
    if (inBlockDefinition(name->resval.name))
      list.flags |= kInBlockDefinition;
    else
      list.flags &= static_cast<uint16_t>(~kInBlockDefinition);
  }
  MvlHandEntity& r = list.records.take();
  r.name[0] = name->resval.name[0];
  r.name[1] = name->resval.name[1];
  r.flags = static_cast<uint16_t>((list.flags & kInBlockDefinition) | (flags & kRecordByName));
  r.handle = mvl_strdup(handle->resval.str);
  if (!r.handle) {
    list.records.dropLast();
    return false;
  }
  // The list is kept when it is the caller's, or for an object's carrier entity (it holds a
  // member list).
  resbuf* members = applicationHead(fetched, applicationId("MVLOLIS"));
  resbuf* back = applicationHead(fetched, applicationId("MVLOREF"));
  if (callerList || members) {
    r.keptList = fetched;
    owned.release();
    r.memberList = members;
    r.backReference = back;
    if (callerList) r.flags |= kRecordCallerList;
    if (back && (flags & MVL_HAND_STRIP_BACKREF)) dropData(back);
  } else {
    // A plain member keeps only its back references, cut out of the list it came with.
    if (back) {
      resbuf* prev = fetched;
      while (prev->next != back) prev = prev->next;
      resbuf* data = detachData(back);
      prev->next = back->next;
      back->next = data;
      r.backReference = back;
    }
  }
  linkNode(list, &r, cell);
  return true;
}

// Left out by the current-space filter: the paper-space viewport, and entities of the other space.
bool otherSpace(const MvlHandList& list, resbuf* fetched) {
  resbuf* viewport = mvl_entassoc(69, fetched);
  if (viewport && viewport->resval.i16 == 1) return true;
  resbuf* space = mvl_entassoc(67, fetched);
  bool paperEntity = space && space->resval.i16 == 1;
  return paperEntity != ((list.flags & kListPaperSpace) != 0);
}

// The hash cell for a new node of the entity: null while the list is not hashed yet.
MvlHandNode** cellFor(MvlHandList& list, const int64_t* name) {
  return list.buckets.empty() ? nullptr : lookup(list, name);
}

// Adds the entity and, unless asked not to, the sub-entities that follow it up to its sequence
// end. Once the list is hashed, an entity already listed is not added again. False on a failure;
// entities left out by a rule are no failure.
bool addEntity(MvlHandList& list, const kds_name start, uint16_t flags, int32_t& added, int32_t& skipped) {
  MvlHandNode** cell = cellFor(list, start);
  if (cell && *cell) return true;
  int erased = 0;
  if (!mvl_ele_is_erased(start, &erased)) return false;
  if (erased) {
    if (flags & MVL_HAND_SKIP_ERASED) return true;
    // An erased point or an object's block reference is still part of its object.
    KvRbChain l(fetch(start));
    const char* type = typeOf(l.get());
    bool accept = (flags & MVL_HAND_ANY_ERASED) || std::strcmp(type, "POINT") == 0 ||
                  (std::strcmp(type, "INSERT") == 0 && applicationHead(l.get(), applicationId("MVLOLIS")));
    if (!l || !accept) return true;
    ++added;
    return addRecord(list, l.release(), cell, flags);
  }
  KvRbChain l(fetch(start));
  if (!l) return false;
  std::string type = typeOf(l.get());
  // A sub-entity on its own is listed with its main entity, not by itself.
  if ((flags & MVL_HAND_NO_LONE_SUB) && isSubEntityType(type.c_str())) return true;
  if ((flags & MVL_HAND_CURRENT_SPACE) && otherSpace(list, l.get())) {
    ++skipped;
    return true;
  }
  resbuf* attribs = mvl_entassoc(66, l.get());
  bool walk = !(flags & MVL_HAND_NO_SUBENTITIES) &&
              (type == "POLYLINE" || (type == "INSERT" && attribs && attribs->resval.i16 != 0));
  ++added;
  if (!addRecord(list, l.release(), cell, flags)) return false;
  kds_name cur = {start[0], start[1]};
  while (walk) {
    kds_name next = {0, 0};
    int r = mvl_entnext(cur, next);
    if (r == -1) return true;
    if (r != 1) return false;
    resbuf* sub = fetch(next);
    if (!sub) return false;
    walk = std::strcmp(typeOf(sub), "SEQEND") != 0;
    ++added;
    if (!addRecord(list, sub, cellFor(list, next), flags)) return false;
    cur[0] = next[0];
    cur[1] = next[1];
  }
  return true;
}

MvlHandNode* nodeOf(MvlHandList& list, const int64_t* name) {
  MvlHandNode** cell = lookup(list, name);
  return cell ? *cell : nullptr;
}

// Fetches and lists an entity that is not listed yet; its record, or null on a failure.
MvlHandEntity* addFetched(MvlHandList& list, resbuf* fetched, const int64_t* name) {
  if (!addRecord(list, fetched, lookup(list, name), 0)) return nullptr;
  return list.last->record;
}

}  // namespace hand_detail

namespace hand_detail {

// Whether every owner block of the mapping's cloned originals is a block definition that is not
// a layout (false without any).
bool originalsInBlockDefinition(const KvDbIdMapping& mapping) {
  std::vector<KvDbObjectId> owners;
  for (const KvDbIdPair& pair : mapping.pairs()) {
    if (!pair.isCloned()) continue;
    KvDbObjectPointer<KvDbEntity> e(pair.key(), KvDb::kForRead, true);
    if (e.openStatus() != Kv::eOk) continue;
    const KvDbObjectId owner = e->blockId();
    if (std::find(owners.begin(), owners.end(), owner) == owners.end()) owners.push_back(owner);
  }
  if (owners.empty()) return false;
  for (const KvDbObjectId& owner : owners) {
    KvDbObjectPointer<KvDbBlockTableRecord> block(owner, KvDb::kForRead);
    if (block.openStatus() != Kv::eOk || block->isLayout()) return false;
  }
  return true;
}

// Gives the record of the original its copy's name and handle (the copy opened for read, erased
// copies too).
bool setCopy(MvlHandEntity* r, const KvDbObjectId& copy) {
  KvDbObjectPointer<KvDbObject> c(copy, KvDb::kForRead, true);
  if (c.openStatus() != Kv::eOk) return true;  // a copy that cannot be read is left unnamed
  if (kvdbGetKdsName(r->newName, copy) != Kv::eOk) return true;
  char* text = mvl_strdup(copy.handle().text().c_str());
  if (!text) return false;
  mvl_free(r->newHandle);
  r->newHandle = text;
  return true;
}

bool addFromMapping(MvlHandList& list, const KvDbIdMapping& mapping, uint16_t flags, int32_t& added, int32_t& skipped) {
  const std::vector<KvDbIdPair>& pairs = mapping.pairs();
  if (!pairs.empty()) {
    list.source = pairs.front().key().database();
    list.destination = pairs.front().value().database();
  }
  if (originalsInBlockDefinition(mapping)) list.flags |= kInBlockDefinition;
  list.flags |= kBlockTestMade;
  for (const KvDbIdPair& pair : pairs) {
    if (!pair.isCloned()) continue;
    kds_name ent = {0, 0};
    if (kvdbGetKdsName(ent, pair.key()) != Kv::eOk) continue;
    MvlHandNode* before = list.last;
    if (!addEntity(list, ent, flags, added, skipped)) return false;
    // The first record added is that of the original.
    MvlHandNode* n = before ? before->next : list.first;
    if (n && !setCopy(n->record, pair.value())) return false;
  }
  return true;
}

}  // namespace hand_detail

extern "C" MvlHandList* mvl_hand_create(MvlHandCreateReq* request) {
  if (!request) return nullptr;
  const bool fromSelection = request->selectionSet[0] || request->selectionSet[1];
  MvlHandList* list = new (std::nothrow) MvlHandList;
  if (!list) return nullptr;
  list->nodes.reserveFirst(request->poolHint);
  list->records.reserveFirst(request->poolHint);
  try {
    // The layout blocks may have changed since the last list (another drawing, a new layout).
    refreshSpaces();
    uint16_t flags = static_cast<uint16_t>((request->flags & 0x0507) | MVL_HAND_NO_LONE_SUB);
    list->flags = static_cast<uint16_t>(request->flags & 0x0300);
    if ((flags & MVL_HAND_CURRENT_SPACE) && knvutil_pmspace(0) == 2) list->flags |= kListPaperSpace;
    int32_t added = 0, skipped = 0;
    bool ok = true;
    if (fromSelection) {
      kds_name ent;
      for (int32_t i = 0; ok && kvedSSName(request->selectionSet, i, ent) == RTNORM; ++i)
        ok = addEntity(*list, ent, flags, added, skipped);
    } else if (request->names) {
      for (const resbuf* rb = request->names; ok && rb && rb->restype == RTENAME; rb = rb->next)
        ok = addEntity(*list, rb->resval.name, flags, added, skipped);
    } else if (request->lists) {
      // The caller's lists are taken as they stand (no fetch, no sub-entities) and stay the caller's.
      for (MvlHandEntityListLink* link = request->lists; ok && link; link = link->next) {
        if (!link->list) continue;
        if ((flags & MVL_HAND_CURRENT_SPACE) && otherSpace(*list, link->list)) {
          ++skipped;
          continue;
        }
        ++added;
        ok = addRecord(*list, link->list, nullptr, flags, true);
      }
    } else if (request->records) {
      // Records of another list are shared, not copied.
      for (MvlHandEntity* r = request->records; r; r = r->nextObject) {
        ++added;
        linkNode(*list, r, nullptr);
      }
    } else if (request->idMap) {
      ok = addFromMapping(*list, *request->idMap, flags, added, skipped);
    } else if (request->ids) {
      const uint16_t idFlags = flags | request->flags;
      for (const KvDbObjectId& id : *request->ids) {
        kds_name ent = {0, 0};
        ok = kvdbGetKdsName(ent, id) == Kv::eOk && addEntity(*list, ent, idFlags, added, skipped);
        if (!ok) break;
      }
    }
    request->added = added;
    request->skipped = skipped;
    // Creation takes every entity as given (twice when given twice); hashing comes after.
    if (ok && rehash(*list)) return list;
  } catch (const std::bad_alloc&) {
  }
  mvl_hand_free(list, 0);
  return nullptr;
}

extern "C" int mvl_hand_free(MvlHandList* list, int releaseCallerLists) {
  if (!list) return 1;
  list->records.forEach([&](MvlHandEntity& r) { releaseRecord(r, releaseCallerLists != 0); });
  delete list;
  return 1;
}

extern "C" resbuf* mvl_hand_added_members(MvlHandList* list) { return list ? list->addedMembers.get() : nullptr; }
extern "C" KvDbDatabase* mvl_hand_source_db(const MvlHandList* list) { return list ? list->source : nullptr; }
extern "C" KvDbDatabase* mvl_hand_destination_db(const MvlHandList* list) {
  return list ? list->destination : nullptr;
}

extern "C" int32_t mvl_hand_length(const MvlHandList* list) {
  return list ? list->length : 0;
}

extern "C" MvlHandEntity* mvl_hand_getentnr(MvlHandList* list, int32_t n) {
  if (!list || n < 0 || n >= list->length) return nullptr;
  try {
    if (n >= list->fill) {
      // Positions are renumbered from the first stale slot on, so a delete costs nothing until
      // the index is read again.
      if (list->index.size() < static_cast<size_t>(list->length)) list->index.resize(static_cast<size_t>(list->length) + 8);
      MvlHandNode* node = list->fill > 0 ? list->index[static_cast<size_t>(list->fill - 1)]->next : list->first;
      for (; node; node = node->next) {
        node->position = list->fill;
        list->index[static_cast<size_t>(list->fill++)] = node;
      }
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return list->index[static_cast<size_t>(n)]->record;
}

extern "C" MvlHandEntity* mvl_hand_getentenam(MvlHandList* list, const kds_name name) {
  if (!list || !name) return nullptr;
  MvlHandNode** cell = lookup(*list, name);
  return cell && *cell ? (*cell)->record : nullptr;
}

extern "C" int mvl_hand_add(MvlHandList* list, MvlHandAddReq* request) {
  if (!list || !request) return 0;
  int ok = 0;
  try {
    uint16_t flags = request->flags;
    if (request->name[0] || request->name[1]) {
      ok = addEntity(*list, request->name, flags, request->added, request->skipped) ? 1 : 0;
      if (ok && request->slot) *request->slot = lookup(*list, request->name);
    } else if (request->list) {
      // The caller's list is taken as it stands: no fetch, no type rules.
      resbuf* name = mvl_entassoc(-1, request->list);
      if (name) {
        MvlHandNode** cell = cellFor(*list, name->resval.name);
        if (cell && *cell) {
          ok = 1;
        } else {
          ++request->added;
          ok = addRecord(*list, request->list, cell, request->flags, true) ? 1 : 0;
        }
      }
    } else if (request->record) {
      MvlHandNode** cell = cellFor(*list, request->record->name);
      if (!(cell && *cell)) {
        ++request->added;
        linkNode(*list, request->record, cell);
      }
      ok = 1;
    }
  } catch (const std::bad_alloc&) {
    ok = 0;
  }
  mvl_free(request->scratch1);
  mvl_free(request->scratch2);
  request->scratch1 = request->scratch2 = nullptr;
  request->scratch1Size = request->scratch2Size = 0;
  return ok;
}

extern "C" int mvl_hand_del(MvlHandList* list, const kds_name name) {
  if (!list || list->buckets.empty()) return 0;
  if (!name) return 1;
  MvlHandNode** cell = lookup(*list, name);
  MvlHandNode* n = cell ? *cell : nullptr;
  if (!n) return 1;
  *cell = n->hashNext;
  (n->prev ? n->prev->next : list->first) = n->next;
  (n->next ? n->next->prev : list->last) = n->prev;
  if (list->fill > n->position) list->fill = n->position;
  --list->length;
  return 1;
}

extern "C" int mvl_hand_list_free(MvlHandListLink* chain, int releaseLists) {
  while (chain) {
    MvlHandListLink* next = chain->next;
    if (releaseLists) mvl_hand_free(chain->list, 0);
    mvl_free(chain);
    chain = next;
  }
  return 1;
}

extern "C" int32_t mvl_hand_xdsize(const resbuf* chain, int32_t* size) {
  if (!size) return RTERROR;
  *size = 0;
  for (const resbuf* rb = chain; rb; rb = rb->next) {
    switch (rb->restype) {
      case 1000: *size += static_cast<int32_t>(rb->resval.str ? std::strlen(rb->resval.str) : 0) + 2; break;
      case 1001: case 1003: case 1070: *size += 3; break;
      case 1002: *size += 2; break;
      case 1004: *size += rb->resval.bin.len + 2; break;
      case 1005: case 1040: case 1041: case 1042: *size += 9; break;
      case 1010: case 1011: case 1012: case 1013: *size += 25; break;
      case 1071: *size += 5; break;
      case -3: break;
      default: return RTERROR;
    }
  }
  return RTNORM;
}

extern "C" int mvl_hand_defextent(const char* blockName, resbuf** out) {
  if (!out) return 0;
  *out = nullptr;
  const std::string members = applicationId("MVLOLIS"), ent = applicationId("MVLOENT");
  if (members.empty() || ent.empty()) return 0;
  const double origin[3] = {0, 0, 0}, up[3] = {0, 0, 1};
  // A point stands upright (unit extrusion) and is made invisible once.
  KvRbChain head(blockName ? kvutBuildList(RTDXF0, "INSERT", 2, blockName, 8, "0", 10, origin, 60, 1, 0)
                           : kvutBuildList(RTDXF0, "POINT", 8, "0", 60, 1, 10, origin, 210, up, 0));
  if (!head || !KvRbAppender(head).append(kvutBuildList(-3, 1001, members.c_str(), 1002, "{", 1000, "ENT", 1002, "}",
                                                        1001, ent.c_str(), 1002, "{", 1000, "MYREF", 1005, "0",
                                                        1002, "}", 0)))
    return 0;
  *out = head.release();
  return 1;
}

extern "C" int mvl_hand_clearinvalid(resbuf* chain) {
  for (resbuf* rb = chain; rb; rb = rb->next) {
    if (rb->restype != 1005) continue;
    if (!rb->resval.str) return 0;
    kds_name name = {0, 0};
    // The text keeps its storage: "0" fits in any handle text but the empty one, which names
    // nothing as it is.
    if (rb->resval.str[0] && kvdbHandEnt(rb->resval.str, name) != RTNORM) std::strcpy(rb->resval.str, "0");
  }
  return 1;
}

