// The handle repair: it follows the host operations that copy, erase, restore, explode, write out
// or check out entities, and repairs the handles that bind drafting objects together (member
// lists, back references, own references, groups) in what the operation left. The tracking
// reactor decides from the order of the host's events which procedure runs; the procedures work
// on the handle map of the running operation. Internal to korvm/objects: other folders switch the
// repair through mvl_handmap (hand_list.h).
#pragma once

#include <cstdint>

#include "korvane/db/kvdb_clone.h"
#include "korvm/app/event_dispatcher.h"

struct KnvHandData;
struct MvlHandEntity;
class MvlHandMap;

// The operations the repair tells apart (KnvHandData::operation).
enum KnvHandOperation : int32_t {
  kHandOpNone = 0,
  kHandOpOops = 1,
  kHandOpErase = 2,
  kHandOpExplode = 3,
  kHandOpArray = 4,
  kHandOpCopyClip = 5,
  kHandOpCopy = 6,
  kHandOpInsert = 7,
  kHandOpWblockWhole = 8,
  kHandOpCopyIntoBlock = 9,
  kHandOpCutClip = 10,
  kHandOpDropGeom = 11,
  kHandOpMirror = 12,
  kHandOpGripRotate = 13,
  kHandOpGripMirror = 14,
  kHandOpLayoutCopy = 15,
};

// KnvHandData::flags.
enum : int32_t {
  kHandWatchingDatabase = 0x02,
  kHandWblockBlock = 0x08,
  kHandTrackingAppended = 0x10,
  kHandCheckIn = 0x20,
  kHandCheckOut = 0x40,
};

// The repair reactor: one for the module while the repair is on.
class KnvHandReactor final : public MvDispReactor {
 public:
  const char* className() const override { return "KnvHandReactor"; }

  // The names of MVLOREF, MVLOLIS and MVLOENT of version "13", built on first need; false when
  // one cannot be built.
  bool buildNames();
  const char* refApp() const { return m_ref; }
  const char* lisApp() const { return m_lis; }
  const char* entApp() const { return m_ent; }
  uint8_t repairBlock() const { return m_repairBlock; }
  uint8_t setRepairBlock(uint8_t flag) {
    const uint8_t before = m_repairBlock;
    m_repairBlock = flag;
    return before;
  }

  void commandWillStart(const char* cmdName) override;
  void commandEnded(const char* cmdName) override;
  void commandCancelled(const char* cmdName) override;
  void commandFailed(const char* cmdName) override;
  void lispEnded() override;
  void lispCancelled() override;
  void beginDxfOut(KvDbDatabase* db) override;
  void abortDxfOut(KvDbDatabase* db) override;
  void dxfOutComplete(KvDbDatabase* db) override;
  void beginInsert(KvDbDatabase* to, const char* blockName, KvDbDatabase* from) override;
  // A drawing pasted or inserted into a space is tracked as an insert into a block is.
  void beginInsert(KvDbDatabase* to, const KvGeMatrix3d& xform, KvDbDatabase* from) override;
  void beginWblock(KvDbDatabase* to, KvDbDatabase* from, const KvGePoint3d*& insertionPoint) override;
  void beginWblock(KvDbDatabase* to, KvDbDatabase* from, const KvDbObjectId& blockId) override;
  void endWblock(KvDbDatabase* to) override;
  void beginDeepClone(KvDbDatabase* to, KvDbIdMapping& idMap) override;
  void beginDeepCloneXlation(KvDbIdMapping& idMap, int* status) override;
  void abortDeepClone(KvDbIdMapping& idMap) override;
  void endDeepClone(KvDbIdMapping& idMap) override;
  void objectAppended(const KvDbDatabase* db, const KvDbObject* obj) override;
  void objectErased(const KvDbDatabase* db, const KvDbObject* obj, bool erased) override;
  using MvDispReactor::beginWblock;

 private:
  void commandDone(const char* cmdName, bool ended);
  // The steps of a command that starts or ends an operation, apart from the checks that every
  // command passes.
  [[gnu::noinline]] void startOperation(KnvHandData* d, int32_t op, const char* cmdName);
  [[gnu::noinline]] void endOperation(KnvHandData* d, const char* cmdName, bool ended);
  char m_ref[32] = {0};
  char m_lis[32] = {0};
  char m_ent[32] = {0};
  uint8_t m_repairBlock = 1;
  bool m_dxfPrepared = false;  // this DXF output ran the save preparation itself
};

// Unregisters and deletes a check-in's database reactor (null: nothing).
class KvNvHandDatabaseReactor;
void knv_hand_delete_database_reactor(KvNvHandDatabaseReactor* reactor);

// The repair reactor, or null while the module has none.
KnvHandReactor* knv_hand_reactor();

// Steps of the tracking that the procedures use too.
namespace knv_hand {
// Runs a handler's work: nothing the repair does may reach the host as an exception.
template <class F>
void guarded(F f) {
  try {
    f();
  } catch (...) {
  }
}
// Appends the id unless it is null or listed.
void appendOnce(KvDbObjectIdArray& ids, const KvDbObjectId& id);
// The id of an entity name; null for the null name or one that names nothing.
KvDbObjectId idOfName(const int64_t* name);
// Registers the repair reactor for the database events of the current drawing (once).
void watchDatabase(KnvHandData& d);
// Takes it off the database events of every drawing.
void unwatchDatabase(KnvHandData& d);
// Starts listing the entities appended in this command (once per command).
void startAppendedTracking(KnvHandData& d);
// Ends the operation: the restored carriers erased again, the handle map deleted.
void reset(KnvHandData& d);
// Replaces the record's handle map by a new empty one; null when memory runs out.
MvlHandMap* freshMap(KnvHandData& d);
// Erases the entities (erased ones and entities of locked layers included).
void eraseAll(const KvDbObjectIdArray& ids);
// Unerases the entities.
void unerase(const KvDbObjectIdArray& ids);

// The procedures, each run by the tracking at its point of the operation.
void copyProcedure(KnvHandData& d, KvDbIdMapping& map);
void blockProcedure(KnvHandData& d, KvDbIdMapping& map);
void writeOutProcedure(KnvHandData& d, KvDbIdMapping& map);
void wholeWriteOutProcedure(KnvHandData& d, KvDbIdMapping& map);
void objectsProcedure(KnvHandData& d, KvDbIdMapping& map);
void writeOutObjectsProcedure(KnvHandData& d, KvDbIdMapping& map);
void repairGroups(KnvHandData& d);
void copyEnd(KnvHandData& d, KvDbIdMapping& map);
void eraseManagedCopies(KnvHandData& d, KvDbIdMapping& map);
void repairBlock(KnvHandData& d);
void clipboardRepair(MvlHandMap& map, bool groups);
// Erases the group (GRP) of each complete object of the map.
void eraseObjectGroups(MvlHandMap& map);
// Edits each object of the chain: with a set, its members in the set are removed; without, it
// is marked as edited by hand.
void editIncomplete(MvlHandEntity* incomplete, const int64_t* removeSet);
void endErase(KnvHandData& d, bool ended);
void endOops(KnvHandData& d, bool ended);
void endExplode(KnvHandData& d, bool ended);
// The reactors of reference edits and layout copies.
void mapOutsideReferences(KvDbIdMapping& map);
void collectLayoutCopies(KvDbIdMapping& map);
bool layoutReactorExists();
int attachSideReactors();   // long transactions (1 attached)
void detachSideReactors();  // long transactions
void startLayoutReactor();
void stopSideReactors();
}  // namespace knv_hand
