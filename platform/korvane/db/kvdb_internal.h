// Helpers shared by the units of the database library (not part of its interface).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/rx/host_names.h"

// The slot of a hash table of numbers met mostly in order (handles, ids in the order they were
// made): runs of 16 consecutive numbers take consecutive slots (near one another in memory),
// the runs themselves are spread by a multiplicative hash (so that ranges far apart do not pile
// up on the same slots). mask: the table's size less one, the size a power of two of 16 or more.
inline size_t kvdbRunSlot(uint64_t n, size_t mask) {
  const uint64_t run = ((n >> 4) * 0x9E3779B97F4A7C15ull) >> 28;
  return static_cast<size_t>((run & ~uint64_t{15}) | (n & 15)) & mask;
}

// One application block of extended data: the application name and its groups (without 1001).
struct KvDbXBlock {
  std::string app;
  KvDbFieldList groups;
};
// Splits stored extended data into blocks.
std::vector<KvDbXBlock> kvdbXBlocks(const KvDbFieldList& xdata);
KvDbFieldList kvdbXJoin(const std::vector<KvDbXBlock>& blocks);
// Reads extended data given as a chain (an optional -3, then 1001 blocks) into blocks, checking
// groups, braces and registration (db may be null: no registration check). On refusal answers
// the status and sets errnoOut.
Kv::ErrorStatus kvdbParseXData(KvDbDatabase* db, const resbuf* chain, std::vector<KvDbXBlock>& out, int& errnoOut);
// Applies parsed blocks to stored data (replace in place, append new, a block without groups
// removes); checks the size limit.
Kv::ErrorStatus kvdbMergeXData(KvDbFieldList& stored, const std::vector<KvDbXBlock>& blocks, int& errnoOut);

// Layout blocks: model space, paper spaces.
bool kvdbIsLayoutBlock(KvDbObjectId btrId, bool* paperSpace = nullptr);
// The layout name of a layout block ("Model", "Layout1"...); empty when none.
std::string kvdbLayoutNameOf(KvDbObjectId btrId);
// The same of a block known to be a layout block (of paper space or not).
std::string kvdbLayoutNameOf(KvDbObjectId btrId, bool paperSpace);
// Before an object of a drawing changes: its undo journal takes it as it is. A write open does
// it; an owner that changes what it owns through its own write open does it for each.
void kvdbUndoTake(KvDbObject* obj);
// True when the entity's layer exists and is locked.
bool kvdbOnLockedLayer(const KvDbObject* obj);
// The symbol table ("LAYER", "LTYPE", "STYLE", "DIMSTYLE", "BLOCK") whose record the group of
// the object names by its name, or null: an entity's layer (8) and linetype (6), the text style
// (7) of texts, the dimension style (3) of dimensions, leaders and tolerance frames, the block (2)
// of references and dimensions, and a layer's linetype (6).
const char* kvdbRecordTableOfGroup(const KvDbObject* obj, int code);
// The layer record id of a layer name in db; null when none.
KvDbObjectId kvdbFindRecord(KvDbDatabase* db, const char* table, const char* name);
// The records of one drawing found by name (kvdbFindRecord) while its objects stand as they
// were (its edit stamp): copy after copy of a clone names the same few layers.
class KvDbRecordMemo {
 public:
  explicit KvDbRecordMemo(KvDbDatabase* db) : m_db(db) {}
  // kvdbFindRecord(db, table, name), for another drawing too.
  KvDbObjectId find(KvDbDatabase* db, const char* table, const char* name);

 private:
  KvDbDatabase* m_db;
  uint64_t m_stamp = 0;
  std::unordered_map<std::string, KvDbObjectId> m_found;  // by table, new line, name as given
  // The record asked last, as it was asked (while the stamp stands): copy after copy names the
  // same layer, found again without building its key.
  bool m_hasLast = false;
  std::string m_lastTable, m_lastName;
  KvDbObjectId m_lastFound;
};
// While one stands, the copies cloneObject makes find the records they name through memo.
class KvDbRecordMemoScope {
 public:
  explicit KvDbRecordMemoScope(KvDbRecordMemo* memo);
  ~KvDbRecordMemoScope();
  KvDbRecordMemoScope(const KvDbRecordMemoScope&) = delete;
  KvDbRecordMemoScope& operator=(const KvDbRecordMemoScope&) = delete;

 private:
  KvDbRecordMemo* m_before;
};

// What filing the fields of obj (open for write, in a database) through a binary filer of db
// that writes each reference as to(context, reference), and reading them back in
// (dwgOutFields, dwgInFields), would leave, made without the stream: references come back as
// db finds their handles, groups naming a record of obj's drawing take the spelling of the
// record filed for it. Only for the host's kinds whose binary filing is KvDbObject's alone and
// whose persistent reactors refile as they are; false, with nothing changed, for any other
// object and where the stream would not read back (the caller files the object then).
bool kvdbRefileFields(KvDbObject* obj, KvDbDatabase* db, KvDbObjectId (*to)(const void* context, KvDbObjectId id),
                      const void* context);
// Whether kvdbRefileFields would leave obj as it is (and make no id in db on the way): then it
// need not be opened to be refiled. False also where it would refuse obj.
bool kvdbRefileKeeps(const KvDbObject* obj, KvDbDatabase* db,
                     KvDbObjectId (*to)(const void* context, KvDbObjectId id), const void* context);

// Internal: a field's data check (code's kind known).
bool kvdbFieldFromRb(KvDbField& f, const resbuf* rb);

#include <map>
#include <memory>

// One entity made from a list and not yet in the drawing, with its sub-entities.
struct KvDbPendingEntity {
  std::unique_ptr<KvDbEntity> ent;
  std::vector<std::unique_ptr<KvDbEntity>> subs;
  std::unique_ptr<KvDbEntity> seqEnd;
  bool paperSpace = false;
};

struct KvDbDatabase::MakeState {
  // A complex entity (POLYLINE or INSERT with attributes) waiting for its SEQEND.
  std::unique_ptr<KvDbPendingEntity> complex;
  // A block definition waiting for its ENDBLK.
  bool inBlock = false;
  std::string blockName;
  int16_t blockFlags = 0;
  KvDbFieldList beginFields;
  std::vector<std::unique_ptr<KvDbPendingEntity>> blockEntities;
  // Positions of the table and dictionary walks (kvdbTblNext, kvdbDictNext).
  std::map<std::string, size_t> tablePos;
  std::map<const KvDbStub*, size_t> dictPos;
  void resetSequence() {
    complex.reset();
    inBlock = false;
    blockName.clear();
    blockFlags = 0;
    beginFields.clear();
    blockEntities.clear();
  }
};

// A drawing that goes is no longer the drawing of an external reference (its recorded path goes).
void kvdbForgetXrefDatabase(const KvDbDatabase* db);

// What block definitions show as references show them (without invisible entities and
// attribute definitions that are not constant), in the block's own coordinates: the union of
// their entities' boxes, and, once a turned reference asks, the corners of a convex hull that
// holds them (a hull turned is the hull of what it holds, a box turned is not the box). Worked
// out once for an edit stamp of the drawing; a change to any object drops them all.
struct KvDbDatabase::BlockExtentsCache {
  struct Block {
    KvDbExtents all;                // invalid for a block that shows nothing
    bool hullKnown = false;
    std::vector<KvGePoint3d> hull;  // curves by polygons around them
  };
  uint64_t stamp = 0;
  std::unordered_map<const KvDbStub*, Block> blocks;
  // Boxes that hold what blocks show, without curves bounded exactly (kvdbHoldingBox); invalid
  // for a block that shows nothing.
  std::unordered_map<const KvDbStub*, KvDbExtents> held;
};
