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
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/script_call.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/xdata.h"
#include "korvm/objects/hand_data.h"
#include "korvm/objects/obj_match.h"
#include "korvm/objects/obj_repair.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_output.h"

// The fields a look-up reads come first, so that they share a cache line.
struct MvlHandNode {
  int64_t key[2];  // the name the node is hashed by
  MvlHandNode* hashNext;
  MvlHandEntity* record;
  int32_t position;
  int16_t mark;
  MvlHandNode* prev;
  MvlHandNode* next;
};

namespace {

// Division by a bucket count fixed between rehashes, done as a multiplication by its reciprocal
// and a shift (the round-up method of division by invariant integers): the same remainders as the
// hardware division at a fraction of its cost on the look-up path.
class BucketDivisor {
 public:
  BucketDivisor() = default;
  explicit BucketDivisor(uint64_t d) : d_(d) {
    __extension__ using U128 = unsigned __int128;
    shift_ = static_cast<unsigned>(63 - __builtin_clzll(d));
    if ((d & (d - 1)) == 0) return;  // a power of two: the shift alone
    const U128 power = static_cast<U128>(1) << (64 + shift_);
    uint64_t m = static_cast<uint64_t>(power / d);
    const uint64_t rem = static_cast<uint64_t>(power % d);
    if (d - rem >= (uint64_t{1} << shift_)) {
      // The reciprocal needs 65 bits: its top bit is made up by the add step of quotientOf.
      m += m;
      const uint64_t twice = rem + rem;
      if (twice >= d || twice < rem) ++m;
      add_ = true;
    }
    magic_ = m + 1;
  }

  uint64_t remainderOf(uint64_t x) const { return x - quotientOf(x) * d_; }

 private:
  uint64_t quotientOf(uint64_t x) const {
    __extension__ using U128 = unsigned __int128;
    if (magic_ == 0) return x >> shift_;
    const uint64_t q = static_cast<uint64_t>((static_cast<U128>(magic_) * x) >> 64);
    return add_ ? (((x - q) >> 1) + q) >> shift_ : q >> shift_;
  }

  uint64_t d_ = 1;
  uint64_t magic_ = 0;
  unsigned shift_ = 0;
  bool add_ = false;
};

// Hands out elements from blocks that never move, so that elements keep their addresses for the
// life of the pool. The first block holds the creator's estimate of the count (at least 32), each
// later one as many as all before it: a large list lies in few blocks, its elements in the order
// they were taken, which keeps walks and look-ups over them close in memory.
template <class T>
class BlockPool {
 public:
  // An estimate beyond the largest first block only makes the later blocks come sooner.
  void reserveFirst(int32_t hint) {
    hint_ = std::clamp(static_cast<size_t>(std::max(hint, 0)), kSmallest, kLargestFirst);
  }

  // A zeroed element; throws std::bad_alloc.
  T& take() {
    if (blocks_.empty() || used_ == blocks_.back().size) {
      const size_t size = blocks_.empty() ? hint_ : total_;
      blocks_.push_back(Block{std::unique_ptr<T[]>(new T[size]), size});
      total_ += size;
      used_ = 0;
    }
    T& e = blocks_.back().data[used_++];
    e = T{};
    return e;
  }

  // Gives the element taken last back.
  void dropLast() {
    if (used_ > 0) --used_;
  }

  template <class F>
  void forEach(F f) {
    for (Block& b : blocks_) {
      const size_t n = &b == &blocks_.back() ? used_ : b.size;
      for (size_t i = 0; i < n; ++i) f(b.data[i]);
    }
  }

 private:
  static constexpr size_t kSmallest = 32;
  static constexpr size_t kLargestFirst = size_t{1} << 16;
  struct Block {
    std::unique_ptr<T[]> data;
    size_t size;
  };
  std::vector<Block> blocks_;
  size_t hint_ = kSmallest;
  size_t used_ = 0;   // of the last block
  size_t total_ = 0;  // of all blocks
};

}  // namespace

struct MvlHandList {
  std::vector<MvlHandNode*> buckets;  // hash chains; empty until the list is hashed
  BucketDivisor bucketCount;          // the size of buckets
  int32_t length = 0;
  int32_t fill = 0;  // the leading index slots below this are valid
  BlockPool<MvlHandNode> nodes;
  BlockPool<MvlHandEntity> records;  // the records this list owns (shared ones are not here)
  uint16_t flags = 0;
  MvlHandNode* first = nullptr;
  MvlHandNode* last = nullptr;
  std::vector<MvlHandNode*> index;  // nodes by position
  int16_t visit = 0;                // the stamp of the current pass over the nodes
  KvRbChain addedMembers;           // entity names of the members the completeness test took in
  KvDbDatabase* source = nullptr;   // a list made from an id mapping: the drawing of the originals
  KvDbDatabase* destination = nullptr;  // and that of the copies
};

namespace {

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

constexpr uint16_t kInBlockDefinition = 0x0008;  // list: every entity, record: this entity
constexpr uint16_t kRecordByName = 0x0100;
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

bool g_repairOn = true;

}  // namespace

namespace {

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

}  // namespace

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

namespace {

// Resolves a handle in the drawing (the current one when null); false when it names nothing.
bool resolveIn(KvDbDatabase* db, const char* handle, kds_name name) {
  if (!handle) return false;
  if (!db || db == kvdbWorkingDatabase()) return kvdbHandEnt(handle, name) == RTNORM;
  uint64_t v = 0;
  KvDbObjectId id;
  if (!KvDbHandle::parse(handle, v) || v == 0 || db->getKvDbObjectId(id, false, KvDbHandle(v)) != Kv::eOk) return false;
  return kvdbGetKdsName(name, id) == Kv::eOk;
}

constexpr uint16_t kRecordLostMember = 0x0004;
constexpr uint16_t kRecordVisited = 0x0800;
constexpr uint16_t kRecordKeptByOther = 0x2000;
constexpr uint16_t kRecordInvisiblePart = 0x8000;

// A new stamp, never 0 (the stamp of a fresh node).
int16_t newVisit(MvlHandList& list) {
  if (++list.visit <= 0) list.visit = 1;
  return list.visit;
}

MvlHandNode* nodeOf(MvlHandList& list, const int64_t* name) {
  MvlHandNode** cell = lookup(list, name);
  return cell ? *cell : nullptr;
}

// The elements of an application's data, after its head up to the next application.
template <class F>
void forEachData(resbuf* head, F f) {
  for (resbuf* rb = head ? head->next : nullptr; rb && rb->restype != 1001; rb = rb->next) f(rb);
}

// The 1005 handles after the key (a 1000 text) in an application's data, up to the next key.
std::vector<resbuf*> handlesAfter(resbuf* head, const char* key) {
  std::vector<resbuf*> out;
  bool in = false;
  forEachData(head, [&](resbuf* rb) {
    if (rb->restype == 1000) in = rb->resval.str && std::strcmp(rb->resval.str, key) == 0;
    else if (in && rb->restype == 1005 && rb->resval.str) out.push_back(rb);
  });
  return out;
}

// The value after the key in an application's data, or null.
resbuf* valueAfter(resbuf* head, const char* key) {
  resbuf* found = nullptr;
  bool next = false;
  forEachData(head, [&](resbuf* rb) {
    if (found) return;
    if (next) found = rb;
    next = rb->restype == 1000 && rb->resval.str && std::strcmp(rb->resval.str, key) == 0;
  });
  return found;
}

bool hasKey(resbuf* head, const char* key) {
  bool has = false;
  forEachData(head, [&](resbuf* rb) {
    if (rb->restype == 1000 && rb->resval.str && std::strcmp(rb->resval.str, key) == 0) has = true;
  });
  return has;
}

resbuf* applicationOf(MvlHandEntity* r, const char* name) {
  return r->keptList ? applicationHead(r->keptList, applicationId(name)) : nullptr;
}

// Releases the back-reference data of the record; the head stays.
void releaseBackReferences(MvlHandEntity* r) {
  if (r->backReference) dropData(r->backReference);
}

// Fetches and lists an entity that is not listed yet; its record, or null on a failure.
MvlHandEntity* addFetched(MvlHandList& list, resbuf* fetched, const int64_t* name) {
  if (!addRecord(list, fetched, lookup(list, name), 0)) return nullptr;
  return list.last->record;
}

// Chains the extension entities named by NEXT behind a carrier just listed. False on a failure.
bool chainExtensions(MvlHandList& list, MvlHandEntity* carrier) {
  MvlHandEntity* prev = carrier;
  for (int guard = 0; guard < 100000; ++guard) {
    resbuf* next = valueAfter(prev->memberList, "NEXT");
    kds_name name = {0, 0};
    if (!next || next->restype != 1005 || !next->resval.str || !resolveIn(list.source, next->resval.str, name)) return true;
    MvlHandNode* node = nodeOf(list, name);
    MvlHandEntity* ext = node ? node->record : nullptr;
    if (!ext) {
      resbuf* l = fetchWith(name, "*");
      if (!l) return false;
      ext = addFetched(list, l, name);
      if (!ext) return false;
    }
    if (ext == carrier) return true;  // a chain that loops back ends here
    ext->nextExtension = nullptr;
    prev->nextExtension = ext;
    prev = ext;
  }
  return true;
}

bool objectsOf(MvlHandList& list, uint16_t flags, MvlHandEntity** out, const char* typePattern = nullptr,
               const char* ownerPattern = nullptr) {
  const int16_t visit = newVisit(list);
  const bool inBlock = (list.flags & kInBlockDefinition) != 0;
  std::string rejected;
  for (MvlHandNode* n = list.first; n; n = n->next) {
    MvlHandEntity* r = n->record;
    if ((flags & 0x0800) && (r->flags & kRecordVisited)) continue;
    r->flags |= kRecordVisited;
    std::vector<std::string> handles;
    forEachData(r->backReference, [&](resbuf* rb) {
      if (rb->restype == 1005 && rb->resval.str) handles.emplace_back(rb->resval.str);
    });
    if (flags & 0x0002) releaseBackReferences(r);
    for (const std::string& h : handles) {
      kds_name name = {0, 0};
      if (!resolveIn(list.source, h.c_str(), name)) continue;
      MvlHandNode* node = nodeOf(list, name);
      MvlHandEntity* object = nullptr;
      bool justAdded = false;
      if (node) {
        if (node->mark == visit) continue;
        object = node->record;
        object->flags = static_cast<uint16_t>((object->flags & ~0x0900) | kRecordVisited);
      } else {
        if (inBlockDefinition(name) != inBlock) continue;
        if (!rejected.empty() && kvutWcMatch(h.c_str(), rejected.c_str()) == RTNORM) continue;
        KvRbChain l(fetchWith(name, "*"));
        if (!l) return false;
        if (typePattern || ownerPattern) {
          MvlObjMatchReq match;
          match.list = l.get();
          match.typePattern = typePattern;
          match.ownerPattern = ownerPattern;
          if (mvl_objmatch(&match) == 1 && !match.match) {
            rejected += rejected.empty() ? h : "," + h;
            continue;
          }
        }
        resbuf* own = valueAfter(applicationHead(l.get(), applicationId("MVLOENT")), "MYREF");
        if (!own || own->restype != 1005 || !own->resval.str) return false;
        resbuf* handle = mvl_entassoc(5, l.get());
        if (!(flags & 0x2000) && (!handle || !handle->resval.str || std::strcmp(own->resval.str, handle->resval.str) != 0)) {
          rejected += rejected.empty() ? h : "," + h;
          continue;
        }
        object = addFetched(list, l.release(), name);
        if (!object) return false;
        node = list.last;
        justAdded = true;
      }
      node->mark = visit;
      object->nextObject = *out;
      *out = object;
      object->nextExtension = nullptr;
      if (justAdded && !chainExtensions(list, object)) return false;
    }
  }
  return true;
}

// One object's walk over its carrier entity and extension chain.
struct ObjectWalk {
  bool incomplete = false;
  bool found = false;
  std::vector<MvlHandEntity*> members;
  bool otherStarted = false;
  std::vector<std::string> others;  // handles of the objects that list every member found so far
};

constexpr uint16_t kRecordOthersBuilt = 0x0040;

std::vector<std::string> backReferenceHandles(MvlHandEntity* r) {
  std::vector<std::string> out;
  forEachData(r->backReference, [&](resbuf* rb) {
    if (rb->restype == 1005 && rb->resval.str) out.emplace_back(rb->resval.str);
  });
  return out;
}

// Moves the node before the first carrier entity, so that plain members stay ahead of carriers.
void moveBeforeCarriers(MvlHandList& list, MvlHandNode* n) {
  MvlHandNode* at = list.first;
  while (at && (at == n || !at->record->memberList)) at = at->next;
  if (!at || at == n->next) return;
  (n->prev ? n->prev->next : list.first) = n->next;
  (n->next ? n->next->prev : list.last) = n->prev;
  n->prev = at->prev;
  n->next = at;
  (at->prev ? at->prev->next : list.first) = n;
  at->prev = n;
  if (list.fill > at->position) list.fill = at->position;
}

bool appendName(resbuf** chain, const int64_t* name) {
  return KvRbAppender(*chain).append(kvutBuildList(RTENAME, name, 0)) != nullptr;
}

bool walkObject(MvlHandList& list, MvlHandEntity* carrier, uint16_t flags, ObjectWalk& w) {
  const int16_t chain = newVisit(list);
  MvlHandEntity* cur = carrier;
  MvlHandEntity* prev = nullptr;
  while (cur) {
    if (!cur->memberList) return false;
    bool skipRest = false;
    for (resbuf* rb : handlesAfter(cur->memberList, "ENT")) {
      if (skipRest) break;
      kds_name name = {0, 0};
      if (!resolveIn(list.source, rb->resval.str, name)) continue;
      MvlHandNode* node = nodeOf(list, name);
      if (node) {
        if (node->mark == chain) continue;
        w.found = true;
        MvlHandEntity* m = node->record;
        if (m->flags & kRecordLostMember) w.incomplete = true;
        if ((flags & 0x0800) && m->count >= 0 && m->count != 1) {
          w.incomplete = true;
          carrier->work += 9 * (m->count - 1);
        }
        if (flags & 0x0400) {
          std::vector<std::string> refs = backReferenceHandles(m);
          if (!w.otherStarted) {
            w.otherStarted = true;
            for (std::string& h : refs)
              if (h != carrier->handle) w.others.push_back(std::move(h));
          } else {
            std::erase_if(w.others, [&](const std::string& h) { return std::find(refs.begin(), refs.end(), h) == refs.end(); });
          }
        }
        if (m->memberList) continue;
        node->mark = chain;
        w.members.push_back(m);
        continue;
      }
      int erased = 0;
      if (!mvl_ele_is_erased(name, &erased) || erased) continue;  // gone members do not count
      if (flags & 0x1000) {
        KvDbObjectId id;
        int32_t answer = 0;
        if (kvdbGetObjectId(id, name) == Kv::eOk && m3vIsInvisiblePart(&id, &answer) == 1) {
          if (answer == 1) {
            MvlHandAddReq add;
            add.name[0] = name[0];
            add.name[1] = name[1];
            if (!mvl_hand_add(&list, &add)) return false;
            MvlHandNode* added = nodeOf(list, name);
            if (added) {
              moveBeforeCarriers(list, added);
              added->mark = chain;
              w.members.push_back(added->record);
              if (!appendName(list.addedMembers.inout(), name)) return false;
            }
            w.found = true;
            continue;
          }
          if (answer == 2) {
            cur->flags |= kRecordInvisiblePart;
            continue;
          }
        }
      }
      w.incomplete = true;
      if (!(flags & 0x0010)) skipRest = true;
    }
    if (prev) prev->nextExtension = cur;
    prev = cur;
    resbuf* next = valueAfter(cur->memberList, "NEXT");
    if (!next || next->restype != 1005) break;
    kds_name name = {0, 0};
    MvlHandNode* node = next->resval.str && resolveIn(list.source, next->resval.str, name) ? nodeOf(list, name) : nullptr;
    if (!node || node->record == carrier || node->mark == chain) {
      if (!node) w.incomplete = true;
      break;
    }
    node->mark = list.visit;
    cur = node->record;
    cur->nextExtension = nullptr;
  }
  if (!w.found) w.incomplete = true;
  return true;
}

// Removes the object's carrier and extensions from the list.
void removeObject(MvlHandList& list, MvlHandEntity* carrier) {
  bool byNew = (list.flags & 0x0200) != 0;
  for (MvlHandEntity* e = carrier; e; e = e->nextExtension) mvl_hand_del(&list, byNew ? e->newName : e->name);
}

// The objects that list every found member of the object: their names become the carrier's
// other-objects list, and the carrier's name goes to each one's other-names list.
bool buildOthers(MvlHandList& list, MvlHandEntity* h, ObjectWalk& w) {
  for (MvlHandEntity* m : w.members) m->flags |= kRecordOthersBuilt;
  for (const std::string& other : w.others) {
    kds_name name = {0, 0};
    if (!resolveIn(list.source, other.c_str(), name)) continue;
    if (!appendName(&h->otherObjects, name)) return false;
    if (MvlHandNode* n = nodeOf(list, name))
      if (!appendName(&n->record->otherNames, h->name)) return false;
  }
  return true;
}

bool completeness(MvlHandList& list, uint16_t flags, MvlHandEntity** complete, MvlHandEntity** incomplete) {
  const int16_t visit = newVisit(list);
  list.addedMembers.reset();
  if (flags & 0x0400) {
    for (MvlHandNode* n = list.first; n; n = n->next) {
      MvlHandEntity* r = n->record;
      releaseOthers(*r);
      r->flags &= static_cast<uint16_t>(~kRecordOthersBuilt);
    }
  }
  std::vector<MvlHandEntity*> kept, dropped;
  std::vector<MvlHandNode*> carriers;
  for (MvlHandNode* n = list.first; n; n = n->next) {
    MvlHandEntity* h = n->record;
    if (n->mark == visit || !h->memberList || !hasKey(applicationOf(h, "MVLOENT"), "GRP")) continue;
    carriers.push_back(n);
  }
  for (MvlHandNode* n : carriers) {
    if (n->mark == visit) continue;
    n->mark = visit;
    MvlHandEntity* h = n->record;
    h->nextExtension = nullptr;
    ObjectWalk w;
    if (!walkObject(list, h, flags, w)) return false;
    // Stamps of the chain give way to the pass stamp so that extensions are not walked as objects.
    for (MvlHandEntity* e = h->nextExtension; e; e = e->nextExtension)
      if (MvlHandNode* en = nodeOf(list, e->name)) en->mark = visit;
    bool keep = !w.incomplete;
    if (w.incomplete && (flags & 0x0008) && !(flags & 0x0010)) {
      resbuf* other = valueAfter(applicationOf(h, "MVLODEF"), "OTHER");
      if (other && other->restype == 1070 && (other->resval.i16 & 1)) {
        keep = true;
        h->flags |= kRecordKeptByOther;
      }
    }
    if (keep && w.incomplete) h->flags |= kRecordLostMember;
    if ((keep || (flags & 0x0010)) && (flags & 0x0400) && !buildOthers(list, h, w)) return false;
    if ((keep || (flags & 0x0010)) && (flags & 0x0004)) {
      for (MvlHandEntity* m : w.members) {
        if (!m->backReference) continue;  // a member without back-reference data has no head to insert at
        resbuf* ref = kvutBuildList(1005, h->handle, 0);
        if (!ref) return false;
        resbuf* at = m->backReference->next;
        if (at && at->restype == 1002) {
          ref->next = at->next;
          at->next = ref;
        } else {
          ref->next = m->backReference->next;
          m->backReference->next = ref;
        }
      }
    }
    (keep ? kept : dropped).push_back(h);
  }
  if (flags & 0x0008) {
    for (MvlHandEntity* h : dropped) removeObject(list, h);
    if (!(flags & 0x0010)) {
      std::vector<MvlHandEntity*> stay;
      for (MvlHandEntity* h : kept) {
        if (h->flags & kRecordKeptByOther) {
          int32_t keepFlag = 0;
          // The object stays on the complete chain; only the list lets go of it.
          if (mvlbehi_bh_copyBgCB(h, h->keptList, &keepFlag) != 1 || !keepFlag) {
            removeObject(list, h);
            stay.push_back(h);
            continue;
          }
          for (MvlHandEntity* e = h->nextExtension; e; e = e->nextExtension) e->flags |= kRecordKeptByOther;
        }
        stay.push_back(h);
      }
      kept.swap(stay);
    }
  }
  // The chains keep the order of the walk, as pushed at their heads.
  for (MvlHandEntity* h : kept) {
    h->nextObject = *complete;
    *complete = h;
  }
  for (MvlHandEntity* h : dropped) {
    h->nextObject = *incomplete;
    *incomplete = h;
  }
  return true;
}

}  // namespace

extern "C" int mvl_hand_getobj(MvlHandList* list, int flags, MvlHandEntity** objects) {
  if (!objects) return 0;
  *objects = nullptr;
  if (!list) return 0;
  try {
    return objectsOf(*list, static_cast<uint16_t>(flags), objects) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

extern "C" int mvl_hand_getobjx(MvlHandList* list, MvlHandObjReq* request) {
  if (!request) return 0;
  request->objects = nullptr;
  if (!list) return 0;
  try {
    return objectsOf(*list, request->flags, &request->objects, request->typePattern, request->ownerPattern) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

extern "C" int mvl_hand_iscomplete(MvlHandList* list, int flags, MvlHandEntity** complete,
                                   MvlHandEntity** incomplete) {
  MvlHandEntity* dummyComplete = nullptr;
  MvlHandEntity* dummyIncomplete = nullptr;
  if (!complete) complete = &dummyComplete;
  if (!incomplete) incomplete = &dummyIncomplete;
  *complete = *incomplete = nullptr;
  if (!list) return 0;
  try {
    return completeness(*list, static_cast<uint16_t>(flags), complete, incomplete) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

extern "C" int32_t mvl_handmap(int32_t mode) {
  int32_t before = g_repairOn ? 1 : 2;
  if (mode == 1) {
    g_repairOn = true;
  } else if (mode == 2) {
    g_repairOn = false;
  } else if (mode == 0) {
    g_repairOn = !g_repairOn;
    mvl_prompt(g_repairOn ? "KnvHandReactor/KnvHandLongTransReactor ON." : "KnvHandReactor/KnvHandLongTransReactor OFF.");
  }
  return before;
}

namespace {

// Replaces the text of the element (texts of result buffers live on the C heap).
bool setText(resbuf* rb, const char* text) {
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (!copy) return false;
  std::memcpy(copy, text, n);
  std::free(rb->resval.str);
  rb->resval.str = copy;
  return true;
}

// Unlinks the element after prev and releases it; answers the element that followed.
resbuf* removeAfter(resbuf* prev) {
  kvutDropRbs(&prev->next, prev->next->next);
  return prev->next;
}

// Writes the extended data of the list (from its first 1001 group) to the entity of its -1 group.
bool writeBack(resbuf* l) {
  resbuf* name = mvl_entassoc(-1, l);
  if (!name) return false;
  MvlXdataTarget target{{name->resval.name[0], name->resval.name[1]}, l};
  return mvl_RXadd_xdata(&target) == 1;
}

bool hasExtendedData(const resbuf* l) {
  for (; l; l = l->next)
    if (l->restype == 1001) return true;
  return false;
}

// The state of one chain (an object's carrier and its extensions) in mvl_hand_calc_newref.
struct NewrefChain {
  resbuf* holder = nullptr;  // the first member list of the chain (with a mode)
  KvRbChain ownedHolder;     // the holder when it is no record's list
  bool definitionSeen = false;
  KvRbChain newMembers;
  std::string lastView;
  MvlHandEntity* first = nullptr;
  const std::unordered_set<int64_t>* copies = nullptr;  // the names of the listed entities' copies
};

enum { kStateOther = 0, kStateBackRefs = 1, kStateMembers = 2, kStateEnt = 6, kStateNext = 10 };

// Rewrites the references of one list of the chain; the node of the extension named by NEXT
// goes into next (with a mode). False on a failure.
bool rewriteList(MvlHandList& list, MvlHandEntity* rec, resbuf* l, const MvlHandRefReq& req, NewrefChain& c,
                 resbuf** views, MvlHandNode** next) {
  const std::string def = applicationId("MVLODEF"), lis = applicationId("MVLOLIS"), ref = applicationId("MVLOREF");
  int state = kStateOther;
  KvDbDatabase* destination = list.destination;
  for (resbuf* prev = l; prev && prev->next;) {
    resbuf* rb = prev->next;
    if (rb->restype == 1001) {
      const std::string app = rb->resval.str ? rb->resval.str : "";
      if (app == ref) {
        state = kStateBackRefs;
      } else if (app == def) {
        state = kStateOther;
        c.definitionSeen = true;
      } else if (app == lis) {
        state = kStateMembers;
        if (req.mode && !c.holder) c.holder = l;
      } else {
        state = kStateOther;
        if ((req.flags & 0x0400) && app.compare(0, 5, "MVVIT") == 0) {
          resbuf* name = mvl_entassoc(-1, l);
          const std::string key = name ? std::to_string(name->resval.name[0]) : "";
          if (name && key != c.lastView) {
            if (!appendName(views, name->resval.name)) return false;
            c.lastView = key;
          }
        }
        if (req.stripPattern && kvutWcMatch(app.c_str(), req.stripPattern) == RTNORM) {
          // The application goes with its data; a record's pointers into it go too.
          if (rec->memberList == rb) rec->memberList = nullptr;
          if (rec->backReference == rb) rec->backReference = nullptr;
          removeAfter(prev);
          while (prev->next && prev->next->restype != 1001) removeAfter(prev);
          continue;
        }
      }
      prev = rb;
      continue;
    }
    if (rb->restype == 1000 && rb->resval.str &&
        (state == kStateMembers || state == kStateEnt || state == kStateNext)) {
      if (std::strcmp(rb->resval.str, "ENT") == 0) state = kStateEnt;
      else if (std::strcmp(rb->resval.str, "NEXT") == 0) state = kStateNext;
      prev = rb;
      continue;
    }
    if (rb->restype != 1005 || !rb->resval.str) {
      prev = rb;
      continue;
    }
    kds_name name = {0, 0};
    if (!resolveIn(list.source, rb->resval.str, name)) {
      if (state == kStateBackRefs) {
        removeAfter(prev);
        continue;
      }
      if (std::strcmp(rb->resval.str, "0") != 0 && !setText(rb, "0")) return false;
      prev = rb;
      continue;
    }
    MvlHandNode* node = nodeOf(list, name);
    if (!node && c.copies && c.copies->count(name[0])) {
      // The host's clone has made it name a copy already: it stays as it is.
      if (state == kStateEnt && req.mode && !appendName(c.newMembers.inout(), name)) return false;
      prev = rb;
      continue;
    }
    if (!node) {
      if (state == kStateBackRefs ||
          ((state == kStateMembers || state == kStateEnt || state == kStateNext) && (rec->flags & kRecordKeptByOther))) {
        removeAfter(prev);
        continue;
      }
      if (state == kStateEnt && req.mode && !appendName(c.newMembers.inout(), name)) return false;
      prev = rb;
      continue;
    }
    MvlHandEntity* target = node->record;
    if (state == kStateEnt && (target->flags & 0x0002)) {
      // A member left out of the copy leaves the object.
      rec->flags |= kRecordLostMember;
      removeAfter(prev);
      continue;
    }
    if (state == kStateEnt && (target->flags & kRecordLostMember)) rec->flags |= kRecordLostMember;
    if (state == kStateNext && req.mode) *next = node;
    kds_name member = {name[0], name[1]};
    if (target->newHandle && (!(target->flags & 0x0002) || std::strcmp(target->newHandle, "0") == 0)) {
      if (!setText(rb, target->newHandle)) return false;
      if (state == kStateEnt && req.mode) {
        if (target->newName[0] || target->newName[1]) {
          member[0] = target->newName[0];
          member[1] = target->newName[1];
        } else {
          resolveIn(destination, target->newHandle, member);
        }
      }
    }
    if (state == kStateEnt && req.mode && !appendName(c.newMembers.inout(), member)) return false;
    prev = rb;
  }
  return true;
}

// Sets the holder's BEHIND value to 1.
void setBehind(resbuf* holder) {
  resbuf* head = applicationHead(holder, applicationId("MVLODEF"));
  resbuf* key = head ? mvl_xd_find_key(head, "BEHIND") : nullptr;
  if (key && key->next && key->next->restype == 1070) key->next->resval.i16 = 1;
}

bool newReferences(MvlHandList& list, const MvlHandRefReq& req, int& result) {
  // The default takes the applications of the sibling modules ("MV*") and the object data, whose
  // names do not begin so.
  const std::string pattern = req.applicationPattern ? req.applicationPattern : "MV*," + objectApplications();
  const int16_t visit = newVisit(list);
  KvRbChain views;
  bool ok = true;
  kds_name owner = {0, 0};
  bool inRun = false, runWritten = false;
  std::unordered_set<int64_t> copies;
  for (MvlHandNode* n = list.first; n; n = n->next)
    if (n->record->newName[0]) copies.insert(n->record->newName[0]);
  for (MvlHandNode* n = list.first; ok && n; n = n->next) {
    if (n->mark == visit) continue;
    NewrefChain c;
    c.first = n->record;
    c.copies = &copies;
    for (MvlHandNode* cur = n; ok && cur;) {
      cur->mark = visit;
      MvlHandEntity* rec = cur->record;
      if (rec->flags & 0x0002) break;
      if ((req.flags & 0x0100) && !rec->memberList) break;
      resbuf* l = nullptr;
      KvRbChain owned;  // l when this pass fetched or copied it
      if (!rec->keptList || (rec->flags & kRecordByName)) {
        kds_name name = {rec->name[0], rec->name[1]};
        if (rec->flags & kRecordByName) {
          if (!(rec->newName[0] || rec->newName[1])) resolveNewName(list, rec);
          name[0] = rec->newName[0];
          name[1] = rec->newName[1];
        }
        owned.reset((name[0] || name[1]) ? fetchWith(name, pattern.c_str()) : nullptr);
        l = owned.get();
        if (!l) break;  // no copy, or an entity that cannot be read: nothing to rewrite
      } else if (req.flags & 0x0010) {
        owned.reset(kvutCopyChain(rec->keptList));
        l = owned.get();
        if (!l) return false;
      } else {
        l = rec->keptList;
      }
      if (rec->newHandle && !(rec->flags & kRecordByName)) {
        resbuf* nameRb = mvl_entassoc(-1, l);
        resbuf* handleRb = mvl_entassoc(5, l);
        if (nameRb && (rec->newName[0] || rec->newName[1])) {
          nameRb->resval.name[0] = rec->newName[0];
          nameRb->resval.name[1] = rec->newName[1];
        }
        if (handleRb && !setText(handleRb, rec->newHandle)) ok = false;
      }
      MvlHandNode* next = nullptr;
      const bool wasHolder = c.holder != nullptr;
      ok = ok && rewriteList(list, rec, l, req, c, views.inout(), &next);
      const bool isHolder = !wasHolder && c.holder == l;
      if (isHolder) c.ownedHolder = std::move(owned);
      if (ok && (req.flags & 0x0200) && !isHolder && hasExtendedData(l)) {
        // A run of attributes or vertices is shown again through its main entity at its end.
        const std::string type = typeOf(l);
        if (type == "ATTRIB" || type == "VERTEX") {
          inRun = true;
          runWritten = true;
        } else if (type != "SEQEND") {
          if (resbuf* nm = mvl_entassoc(-1, l)) {
            owner[0] = nm->resval.name[0];
            owner[1] = nm->resval.name[1];
          }
        }
        writeBack(l);
        if (type == "SEQEND" && inRun && runWritten) kvdbEntUpd(owner);
        if (type == "SEQEND") inRun = runWritten = false;
      }
      cur = next && next->mark != visit ? next : nullptr;
    }
    if (c.holder) {
      if (ok && req.mode == 1 && c.definitionSeen) {
        // A group that cannot be repaired leaves the references rewritten all the same.
        mvl_obj_repair_group(c.holder, c.newMembers.release());
      } else if (ok && req.mode == 2) {
        mvl_obj_refresh_complex(c.holder);
      }
      if (c.first->flags & kRecordLostMember) setBehind(c.holder);
      if (ok && (req.flags & 0x0200)) writeBack(c.holder);
    }
  }
  result = 1;
  if (ok && (req.flags & 0x0400) && views) result = mvv_mvv_correct_instances(views.get(), 0) ? 1 : 0;
  return ok;
}

}  // namespace

extern "C" int mvl_hand_calc_newref(MvlHandList* list, MvlHandRefReq* request) {
  if (!list || !request) return 0;
  try {
    int result = 0;
    return newReferences(*list, *request, result) ? result : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

namespace {

// The handle an object is known by after a copy: its copy's, else its own.
const char* objectHandle(const MvlHandEntity* r) { return r->newHandle ? r->newHandle : r->handle; }

// The record of a listed entity named by a handle; null when it resolves to nothing listed.
MvlHandEntity* listedRecord(MvlHandList& list, const char* handle) {
  kds_name name = {0, 0};
  if (!resolveIn(list.source, handle, name)) return nullptr;
  MvlHandNode* n = nodeOf(list, name);
  return n ? n->record : nullptr;
}

// The ENT key of a member-list application, or null.
resbuf* entKey(resbuf* memberList) {
  resbuf* key = nullptr;
  forEachData(memberList, [&](resbuf* rb) {
    if (!key && rb->restype == 1000 && rb->resval.str && std::strcmp(rb->resval.str, "ENT") == 0) key = rb;
  });
  return key;
}

// Inserts (1005 . handle) right after the element. False without memory.
bool insertHandleAfter(resbuf* at, const char* handle) {
  resbuf* rb = kvutBuildList(1005, handle, 0);
  if (!rb) return false;
  rb->next = at->next;
  at->next = rb;
  return true;
}

// Removes the first 1005 of the handle from the application's data; false when there is none.
bool removeHandle(resbuf* head, const char* handle) {
  for (resbuf* prev = head; prev && prev->next && prev->next->restype != 1001; prev = prev->next) {
    resbuf* rb = prev->next;
    if (rb->restype == 1005 && rb->resval.str && std::strcmp(rb->resval.str, handle) == 0) {
      removeAfter(prev);
      return true;
    }
  }
  return false;
}

// Writes the record's back references to its entity (the whole kept list when there is one).
bool writeRecord(MvlHandEntity* r) {
  if (r->keptList) return writeBack(r->keptList);
  if (!r->backReference) return true;
  MvlXdataTarget target{{r->name[0], r->name[1]}, r->backReference};
  return mvl_RXadd_xdata(&target) == 1;
}

// Gives the record a back-reference head when it has none.
bool ensureBackReference(MvlHandEntity* r) {
  if (r->backReference) return true;
  KvRbChain head(kvutBuildList(1001, applicationId("MVLOREF").c_str(), 0));
  if (!head) return false;
  if (!r->keptList) {
    r->backReference = head.release();  // owned by the record
    return true;
  }
  resbuf* tail = r->keptList;
  bool marker = tail->restype == -3;
  while (tail->next) {
    tail = tail->next;
    marker = marker || tail->restype == -3;
  }
  if (!marker) {
    resbuf* m = kvutBuildList(-3, 0);
    if (!m) return false;
    tail->next = m;
    tail = m;
  }
  r->backReference = head.get();
  tail->next = head.release();
  return true;
}

// The records of an object: its carrier and extension chain.
template <class F>
void forChain(MvlHandEntity* carrier, F f) {
  int guard = 0;
  for (MvlHandEntity* e = carrier; e && guard < 100000; e = e->nextExtension, ++guard) f(e);
}

bool reassign(MvlHandList& first, MvlHandList& second, MvlHandEntity* objects) {
  MvlHandRefReq req;
  req.mode = 1;
  req.flags = 0x0100;
  if (!mvl_hand_calc_newref(&first, &req)) return false;
  for (MvlHandEntity* o = objects; o; o = o->nextObject) {
    const int32_t pass = newVisit(second);
    const std::string handle = objectHandle(o);
    bool ok = true;
    forChain(o, [&](MvlHandEntity* e) {
      resbuf* head = e->memberList;
      bool in = false;
      for (resbuf* prev = head; ok && prev && prev->next && prev->next->restype != 1001;) {
        resbuf* rb = prev->next;
        if (rb->restype == 1000) in = rb->resval.str && std::strcmp(rb->resval.str, "ENT") == 0;
        MvlHandEntity* m = in && rb->restype == 1005 ? listedRecord(second, rb->resval.str) : nullptr;
        if (!m) {
          prev = rb;
          continue;
        }
        if (m->work == pass) {
          removeAfter(prev);  // listed twice in one object
          continue;
        }
        m->work = pass;
        ok = ensureBackReference(m) && insertHandleAfter(m->backReference, handle.c_str());
        prev = rb;
      }
    });
    if (!ok) return false;
    forChain(o, [&](MvlHandEntity* e) {
      if (e->keptList) writeBack(e->keptList);
    });
  }
  for (MvlHandNode* n = second.first; n; n = n->next) {
    MvlHandEntity* r = n->record;
    if (!r->backReference) continue;
    std::vector<std::string> seen;
    for (resbuf* prev = r->backReference; prev->next && prev->next->restype != 1001;) {
      resbuf* rb = prev->next;
      if (rb->restype == 1005 && rb->resval.str && listedRecord(first, rb->resval.str)) {
        if (std::find(seen.begin(), seen.end(), rb->resval.str) != seen.end()) {
          removeAfter(prev);
          continue;
        }
        seen.emplace_back(rb->resval.str);
      }
      prev = rb;
    }
    writeRecord(r);
  }
  return true;
}

// The referring objects of the member's back references, in the second list.
template <class F>
int forReferringObjects(MvlHandList& list, MvlHandList& second, const kds_name member, bool mustBeListed, F f) {
  MvlHandNode* node = nodeOf(list, member);
  if (!node) return mustBeListed ? 0 : 1;
  for (const std::string& h : backReferenceHandles(node->record)) {
    kds_name name = {0, 0};
    if (!resolveIn(list.source, h.c_str(), name)) return 0;
    MvlHandNode* o = nodeOf(second, name);
    if (!o) continue;  // an object outside the second list
    if (!o->record->memberList) return 0;
    if (!f(o->record)) return 0;
  }
  return 1;
}

bool clearBackReferences(MvlHandList& list, MvlHandEntity* objects) {
  for (MvlHandNode* n = list.first; n; n = n->next) {
    MvlHandEntity* r = n->record;
    if (!r->backReference) continue;
    const std::string zeros(backReferenceHandles(r).size(), '0');
    char* text = mvl_strdup(zeros.c_str());
    if (!text) return false;
    mvl_free(r->newHandle);
    r->newHandle = text;
  }
  for (MvlHandEntity* o = objects; o; o = o->nextObject) {
    const std::string holder = o->handle;
    bool ok = true;
    forChain(o, [&](MvlHandEntity* e) {
      bool in = false;
      for (resbuf* prev = e->memberList; ok && prev && prev->next && prev->next->restype != 1001;) {
        resbuf* rb = prev->next;
        if (rb->restype == 1000) in = rb->resval.str && std::strcmp(rb->resval.str, "ENT") == 0;
        if (!in || rb->restype != 1005) {
          prev = rb;
          continue;
        }
        MvlHandEntity* m = listedRecord(list, rb->resval.str);
        if (m && m->backReference && m->newHandle) {
          const std::vector<std::string> refs = backReferenceHandles(m);
          for (size_t i = 0; i < refs.size(); ++i)
            if (refs[i] == holder && i < std::strlen(m->newHandle)) m->newHandle[i] = '1';
          prev = rb;
          continue;
        }
        removeAfter(prev);
        char* e_text = mvl_strdup("e");
        if (!e_text) {
          ok = false;
          break;
        }
        mvl_free(e->newHandle);
        e->newHandle = e_text;
      }
    });
    if (!ok) return false;
  }
  for (MvlHandNode* n = list.first; n; n = n->next) {
    MvlHandEntity* r = n->record;
    if (!r->backReference || !r->newHandle) continue;
    bool lost = false;
    size_t i = 0;
    for (resbuf* prev = r->backReference; prev->next && prev->next->restype != 1001;) {
      resbuf* rb = prev->next;
      if (rb->restype == 1005) {
        const bool confirmed = i < std::strlen(r->newHandle) && r->newHandle[i] == '1';
        ++i;
        if (!confirmed) {
          removeAfter(prev);
          lost = true;
          continue;
        }
      }
      prev = rb;
    }
    if (lost) writeRecord(r);
  }
  return true;
}

// The stored size of an entity list's extended data (from its first 1001 group).
int32_t dataSize(resbuf* l) {
  while (l && l->restype != 1001) l = l->next;
  int32_t size = 0;
  mvl_hand_xdsize(l, &size);
  return size;
}

int32_t floorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

bool estimate(MvlHandEntity* carrier, MvlHandEntityListLink** extensions) {
  const int32_t size = dataSize(carrier->keptList);
  const int32_t count = static_cast<int32_t>(handlesAfter(carrier->memberList, "ENT").size());
  int32_t over = 9 * (count - 100) + carrier->work;
  const int32_t base = size - 9 * (count - 100);
  if (base + over > 16320) over -= 9 * floorDiv(16320 - base, 9);
  for (MvlHandEntity* e = carrier->nextExtension; e && over > 0; e = e->nextExtension)
    over -= 9 * floorDiv(13500 - dataSize(e->keptList), 9);
  while (over > 0) {
    auto* link = static_cast<MvlHandEntityListLink*>(mvl_malloc(sizeof(MvlHandEntityListLink)));
    resbuf* def = nullptr;
    if (!link || !mvl_hand_defextent(nullptr, &def)) {
      mvl_free(link);
      return false;
    }
    link->list = def;
    link->next = *extensions;
    *extensions = link;
    over -= 13500;
  }
  return true;
}

}  // namespace

extern "C" int mvl_hand_reassign(MvlHandList* first, MvlHandList* second, MvlHandEntity* objects) {
  if (!first || !second) return 0;
  try {
    return reassign(*first, *second, objects) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

extern "C" int mvl_hand_create_reflist(MvlHandList* list, MvlHandEntity** cell) {
  if (cell) *cell = nullptr;
  if (!list) return 0;
  const int16_t visit = newVisit(*list);
  for (MvlHandNode* n = list->first; n; n = n->next) {
    if (!n->record) return 0;
    if (n->mark == visit || !n->record->memberList) continue;
    n->mark = visit;
    MvlHandEntity* prev = n->record;
    prev->nextExtension = nullptr;
    for (;;) {
      resbuf* next = valueAfter(prev->memberList, "NEXT");
      kds_name name = {0, 0};
      if (!next || next->restype != 1005 || !resolveIn(list->source, next->resval.str, name)) break;
      MvlHandNode* en = nodeOf(*list, name);
      if (!en || en->mark == visit) break;
      en->mark = visit;
      en->record->nextExtension = nullptr;
      prev->nextExtension = en->record;
      prev = en->record;
    }
  }
  return 1;
}

extern "C" int mvl_hand_addobj(MvlHandList* list, MvlHandList* second, const char* handle, const kds_name member) {
  if (!list || !second || !handle || !member) return 0;
  try {
    return forReferringObjects(*list, *second, member, true, [&](MvlHandEntity* o) {
      resbuf* key = entKey(o->memberList);
      return key && insertHandleAfter(key, handle);
    });
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

extern "C" int mvl_hand_delobj(MvlHandList* list, MvlHandList* second, const char* handle, const kds_name member) {
  if (!list || !second || !handle || !member) return 0;
  try {
    return forReferringObjects(*list, *second, member, false, [&](MvlHandEntity* o) {
      if (removeHandle(o->memberList, handle)) return true;
      // Not on the object itself: on one of its extensions.
      MvlHandEntity* cur = o;
      for (int guard = 0; guard < 100000; ++guard) {
        resbuf* next = valueAfter(cur->memberList, "NEXT");
        MvlHandEntity* ext = next && next->restype == 1005 ? listedRecord(*second, next->resval.str) : nullptr;
        if (!ext || !ext->memberList || ext == o) break;
        if (removeHandle(ext->memberList, handle)) break;
        cur = ext;
      }
      return true;
    });
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

extern "C" int mvl_hand_clear_mvloref(MvlHandList* list, MvlHandEntity* objects) {
  if (!list) return 0;
  try {
    return clearBackReferences(*list, objects) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

extern "C" int mvl_hand_test_mvloref(MvlHandList* list) {
  if (!list) return 1;
  for (MvlHandNode* n = list->first; n; n = n->next) {
    MvlHandEntity* r = n->record;
    if (!r->backReference) continue;
    bool removed = false;
    for (resbuf* prev = r->backReference; prev->next && prev->next->restype != 1001;) {
      resbuf* rb = prev->next;
      if (rb->restype == 1005 && !listedRecord(*list, rb->resval.str)) {
        removeAfter(prev);
        removed = true;
        continue;
      }
      prev = rb;
    }
    if (removed) {
      MvlXdataTarget target{{r->name[0], r->name[1]}, r->backReference};
      mvl_RXadd_xdata(&target);
    }
  }
  return 1;
}

extern "C" int mvl_hand_objext_estimate(MvlHandList* list, MvlHandEntity* carrier, MvlHandEntityListLink** extensions) {
  if (!list || !carrier || !extensions || !carrier->memberList) return 0;
  try {
    return estimate(carrier, extensions) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

namespace {

// Unlinks and releases the element from the application's data; false when it is not there.
bool removeElement(resbuf* head, resbuf* element) {
  for (resbuf* prev = head; prev && prev->next; prev = prev->next)
    if (prev->next == element) {
      removeAfter(prev);
      return true;
    }
  return false;
}

// Points the record's NEXT key at the handle, adding "{" "NEXT" handle "}" when it has none.
bool setNext(MvlHandEntity* r, const char* handle) {
  resbuf* value = valueAfter(r->memberList, "NEXT");
  if (value && value->restype == 1005) return setText(value, handle);
  if (value) {
    // A NEXT key without its handle: the handle goes right after the key.
    for (resbuf* rb = r->memberList->next; rb && rb->restype != 1001; rb = rb->next)
      if (rb->restype == 1000 && rb->resval.str && std::strcmp(rb->resval.str, "NEXT") == 0) return insertHandleAfter(rb, handle);
  }
  resbuf* last = r->memberList;
  while (last->next && last->next->restype != 1001) last = last->next;
  resbuf* add = kvutBuildList(1002, "{", 1000, "NEXT", 1005, handle, 1002, "}", 0);
  if (!add) return false;
  resbuf* tail = add;
  while (tail->next) tail = tail->next;
  tail->next = last->next;
  last->next = add;
  return true;
}

// A new extension entity: the one named in the cell (the cell then names the entity after it),
// else a point made for the purpose. Listed, erased and given its own handle as MYREF.
MvlHandEntity* newExtension(MvlHandList& list, int64_t* cell) {
  kds_name name = {0, 0};
  if (cell && (cell[0] || cell[1])) {
    name[0] = cell[0];
    name[1] = cell[1];
    kds_name after = {0, 0};
    if (kvdbEntNext(name, after) != RTNORM) after[0] = after[1] = 0;
    cell[0] = after[0];
    cell[1] = after[1];
  } else {
    KvRbChain def;
    // The drawing may not know the applications of the new point's data yet.
    char id[32];
    if (!mvl_xdata_appidname("MVLOLIS", "13", 1, id) || !mvl_xdata_appidname("MVLOENT", "13", 1, id)) return nullptr;
    if (!mvl_hand_defextent(nullptr, def.out())) return nullptr;
    const int made = kvdbEntMake(def.get());
    def.reset();
    if (made != RTNORM || kvdbEntLast(name) != RTNORM) return nullptr;
  }
  MvlHandAddReq add;
  add.name[0] = name[0];
  add.name[1] = name[1];
  add.flags = MVL_HAND_ANY_ERASED;
  if (!mvl_hand_add(&list, &add)) return nullptr;
  MvlHandEntity* r = mvl_hand_getentenam(&list, name);
  if (!r || !r->memberList) return nullptr;
  mvl_entdel(name);
  resbuf* own = mvl_xd_find_key(applicationOf(r, "MVLOENT"), "MYREF");
  if (own && own->next && own->next->restype == 1005 && !setText(own->next, r->handle)) return nullptr;
  return r;
}

bool spreadMembers(MvlHandList& list, MvlHandEntity* carrier, int64_t* cell, int flags) {
  const int32_t size = dataSize(carrier->keptList);
  std::vector<resbuf*> handles = handlesAfter(carrier->memberList, "ENT");
  const int32_t count = static_cast<int32_t>(handles.size());
  const int32_t fits = size <= 16320 ? count : count - floorDiv(size - 16312, 9);
  const int32_t keep = std::max(0, std::min(fits, 100));
  std::vector<std::string> excess;
  for (int32_t i = keep; i < count; ++i) {
    excess.emplace_back(handles[static_cast<size_t>(i)]->resval.str);
    removeElement(carrier->memberList, handles[static_cast<size_t>(i)]);
  }
  size_t moved = 0;
  MvlHandEntity* cur = carrier;
  for (int guard = 0; moved < excess.size() && guard < 100000; ++guard) {
    MvlHandEntity* ext = cur->nextExtension;
    if (!ext) {
      ext = newExtension(list, cell);
      if (!ext || ext == carrier) return false;
      ext->nextExtension = nullptr;
      cur->nextExtension = ext;
    }
    resbuf* at = entKey(ext->memberList);
    if (!at) return false;
    int32_t extSize = dataSize(ext->keptList);
    // In their order, at the head of the extension's members, as long as the data fit.
    while (moved < excess.size() && extSize + 9 <= 13500) {
      if (!insertHandleAfter(at, excess[moved].c_str())) return false;
      at = at->next;
      ++moved;
      extSize += 9;
    }
    if (!setNext(cur, ext->handle)) return false;
    cur = ext;
  }
  if (flags & 0x0200) forChain(carrier, [](MvlHandEntity* e) {
      if (e->keptList) writeBack(e->keptList);
    });
  return moved == excess.size();
}

}  // namespace

extern "C" int mvl_hand_objext_modify(MvlHandList* list, MvlHandEntity* carrier, kds_name extension, int flags) {
  if (!list || !carrier || !carrier->memberList) return 0;
  try {
    return spreadMembers(*list, carrier, extension, flags) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

namespace {

// Sets MYREF of the entity's MVLOENT data to the text and writes the data back. False when the
// entity has no such data or the write fails.
bool setOwnReference(const kds_name name, const char* text) {
  if (!name || !text) return false;
  KvRbChain apps(kvutBuildList(RTSTR, applicationId("MVLOENT").c_str(), 0));
  if (!apps) return false;
  KvRbChain l(kvdbEntGetX(name, apps.get()));
  apps.reset();
  resbuf* head = applicationHead(l.get(), applicationId("MVLOENT"));
  resbuf* key = head ? mvl_xd_find_key(head, "MYREF") : nullptr;
  bool ok = false;
  if (key && key->next && key->next->restype == 1005) {
    if (setText(key->next, text)) {
      MvlXdataTarget target{{name[0], name[1]}, l.get()};
      ok = mvl_RXadd_xdata(&target) == 1;
    }
  }
  return ok;
}

}  // namespace

extern "C" int mvl_obj_clear_myref(const kds_name name) { return setOwnReference(name, "0") ? 1 : 0; }

namespace {

// (mvlhand_clearinvalid list): the handles of the list's 1005 elements that name no entity read
// "0"; nil, or an error at a 1005 element without text.
int lispHandClearInvalid() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  if (!mvl_hand_clearinvalid(args)) return mvl_returnrserr();
  return mvl_returnrsrslt();
}

const mvl_cmd_descriptor s_handDescriptors[] = {
    {"mvlhand_clearinvalid", MVL_CMD_LISPFUNC, lispHandClearInvalid},
};

[[maybe_unused]] const bool s_handAdded = mvl_cmd_add_statics(s_handDescriptors);

}  // namespace
