// What the units of the handle lists share: the list and its nodes, the record flags more than
// one of them reads, and the helpers over entity lists and their object-binding data that the
// lists, their objects, the object references and the object extensions each use. Internal to
// korvm/objects: the face of handle lists is hand_list.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvm/objects/hand_list.h"

class KvDbDatabase;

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

namespace hand_detail {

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

}  // namespace hand_detail

struct MvlHandList {
  std::vector<MvlHandNode*> buckets;  // hash chains; empty until the list is hashed
  hand_detail::BucketDivisor bucketCount;          // the size of buckets
  int32_t length = 0;
  int32_t fill = 0;  // the leading index slots below this are valid
  hand_detail::BlockPool<MvlHandNode> nodes;
  hand_detail::BlockPool<MvlHandEntity> records;  // the records this list owns (shared ones are not here)
  uint16_t flags = 0;
  MvlHandNode* first = nullptr;
  MvlHandNode* last = nullptr;
  std::vector<MvlHandNode*> index;  // nodes by position
  int16_t visit = 0;                // the stamp of the current pass over the nodes
  KvRbChain addedMembers;           // entity names of the members the completeness test took in
  KvDbDatabase* source = nullptr;   // a list made from an id mapping: the drawing of the originals
  KvDbDatabase* destination = nullptr;  // and that of the copies
};


namespace hand_detail {

constexpr uint16_t kInBlockDefinition = 0x0008;  // list: every entity, record: this entity
constexpr uint16_t kRecordByName = 0x0100;
constexpr uint16_t kRecordLostMember = 0x0004;
constexpr uint16_t kRecordKeptByOther = 0x2000;

// The object-binding applications, fetched with every entity: "a,b,c,d" as one pattern.
const std::string& objectApplications();

std::string applicationId(const char* name);

// The entity's list: (-1 . name) (0 . type), the space it lies in (67), its viewport number
// (69), whether it has attributes (66), then the entity's own list with the extended data of the
// applications. Null when the entity cannot be read.
resbuf* fetchWith(const kds_name name, const char* applications);

const char* typeOf(resbuf* list);

// The head of an application's data in the list (its 1001 group), or null.
resbuf* applicationHead(resbuf* list, const std::string& id);

// Releases the record's lists of the other objects its entity belongs to and of their names.
void releaseOthers(MvlHandEntity& r);

// Gives the record its copy's name from the copy's handle (in the destination drawing, else the
// current one). False when it has none or the handle names nothing.
bool resolveNewName(const MvlHandList& list, MvlHandEntity* r);

// Whether the entity lies in a block definition that is not a layout; false when it cannot be read.
bool inBlockDefinition(const int64_t* name);

// Releases the data of an application's head, up to the next application's; the head stays.
void dropData(resbuf* head);

// Resolves a handle in the drawing (the current one when null); false when it names nothing.
bool resolveIn(KvDbDatabase* db, const char* handle, kds_name name);

// A new stamp, never 0 (the stamp of a fresh node).
int16_t newVisit(MvlHandList& list);

MvlHandNode* nodeOf(MvlHandList& list, const int64_t* name);

// Fetches and lists an entity that is not listed yet; its record, or null on a failure.
MvlHandEntity* addFetched(MvlHandList& list, resbuf* fetched, const int64_t* name);

// The 1005 handles after the key (a 1000 text) in an application's data, up to the next key.
std::vector<resbuf*> handlesAfter(resbuf* head, const char* key);

// The value after the key in an application's data, or null.
resbuf* valueAfter(resbuf* head, const char* key);

resbuf* applicationOf(MvlHandEntity* r, const char* name);

std::vector<std::string> backReferenceHandles(MvlHandEntity* r);

bool appendName(resbuf** chain, const int64_t* name);

// Replaces the text of the element (texts of result buffers live on the C heap).
bool setText(resbuf* rb, const char* text);

// Unlinks the element after prev and releases it; answers the element that followed.
resbuf* removeAfter(resbuf* prev);

// Writes the extended data of the list (from its first 1001 group) to the entity of its -1 group.
bool writeBack(resbuf* l);

// The ENT key of a member-list application, or null.
resbuf* entKey(resbuf* memberList);

// Inserts (1005 . handle) right after the element. False without memory.
bool insertHandleAfter(resbuf* at, const char* handle);

// The stored size of an entity list's extended data (from its first 1001 group).
int32_t dataSize(resbuf* l);

int32_t floorDiv(int32_t a, int32_t b);

// The elements of an application's data, after its head up to the next application.
template <class F>
void forEachData(resbuf* head, F f) {
  for (resbuf* rb = head ? head->next : nullptr; rb && rb->restype != 1001; rb = rb->next) f(rb);
}

// The records of an object: its carrier and extension chain.
template <class F>
void forChain(MvlHandEntity* carrier, F f) {
  int guard = 0;
  for (MvlHandEntity* e = carrier; e && guard < 100000; e = e->nextExtension, ++guard) f(e);
}

}  // namespace hand_detail
