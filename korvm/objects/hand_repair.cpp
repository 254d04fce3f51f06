// The handle repair's tracking: which host operation runs, seen from the command start, the deep
// clones, the appended and erased objects and the command end, and which repair procedure runs
// at each point. The switch mvl_handmap, its command knvhandmap and the block-repair flag.
#include "korvm/objects/hand_repair.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/kvdb_entity.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/xdata.h"
#include "korvm/objects/edreactor.h"
#include "korvm/objects/hand_data.h"
#include "korvm/objects/hand_map.h"
#include "mavren/mvl_output.h"

namespace {

// Created at module start and deleted at module unload. Code outside the reactor's own handlers
// tests it for null, because the steps below can be called while it does not exist.
KnvHandReactor* g_reactor = nullptr;
bool g_on = false;  // off at load; the module's start switches it on

// The operation each tracked command sets; the names are the host's global names, compared
// exactly.
struct TrackedCommand {
  std::string_view name;
  int32_t operation;
};
constexpr TrackedCommand kTracked[] = {
    {"-ARRAY", kHandOpArray},      {"ARRAY", kHandOpArray},   {"COPYCLIP", kHandOpCopyClip},
    {"CUTCLIP", kHandOpCutClip},   {"COPY", kHandOpCopy},     {"DROPGEOM", kHandOpDropGeom},
    {"ERASE", kHandOpErase},       {"EXPLODE", kHandOpExplode}, {"GRIP_ROTATE", kHandOpGripRotate},
    {"GRIP_MIRROR", kHandOpGripMirror}, {"MIRROR", kHandOpMirror}, {"OOPS", kHandOpOops},
};

// The first letters of the tracked names, as bits of their codes less 32 ('-' to '_').
constexpr uint64_t kTrackedFirstLetters = [] {
  // One bit per first letter lets a lookup reject a name with a single test. 'A' has code 65 and
  // sets bit 33, '-' has code 45 and sets bit 13. A new table entry must start with a character
  // from code 32 to 95, or the shift leaves the 64 bits.
  uint64_t bits = 0;
  for (const TrackedCommand& c : kTracked) bits |= uint64_t{1} << (c.name[0] - 32);
  return bits;
}();

// Every command of the session is looked up here: a name whose first letter starts no tracked
// name is passed over at once, names of another length without comparing their letters.
int32_t trackedOperation(const char* text) {
  // The subtraction is unsigned, so codes below 32, including the terminator of an empty name,
  // wrap to a huge value. A lowercase 'a' (97) gives 65. Both fail the test against 64, which also
  // keeps the shift in range.
  const unsigned first = static_cast<unsigned char>(text[0]) - 32u;
  if (first >= 64 || !(kTrackedFirstLetters & (uint64_t{1} << first))) return kHandOpNone;
  const std::string_view name = text;
  for (const TrackedCommand& c : kTracked)
    if (c.name == name) return c.operation;
  return kHandOpNone;
}

// The operations whose outermost deep clone finishes with a copy repair in endDeepClone. The
// clipboard operations are left out: for them only the clone's context decides.
bool isCopyOperation(int32_t op) {
  return op == kHandOpArray || op == kHandOpCopy || op == kHandOpDropGeom || op == kHandOpMirror ||
         op == kHandOpGripRotate || op == kHandOpGripMirror;
}

// The pointer is nulled because other steps test handMap to learn whether an operation still has
// something to repair or end.
void deleteMap(KnvHandData& d) {
  delete d.handMap;
  d.handMap = nullptr;
}

// Only the editor events are registered here. The database events fire for each object touched, so
// watchDatabase adds them when an operation needs them.
void switchOn() {
  MvDisp* disp = mvl_disp_get();
  if (!disp || !g_reactor) return;
  disp->addReactorCurrent(g_reactor, MvDisp::kQEditor, 0.5);
  knv_hand::attachSideReactors();
}

void switchOff() {
  MvDisp* disp = mvl_disp_get();
  if (!disp || !g_reactor) return;
  disp->removeReactor(g_reactor, MvDisp::kQEditor);
  knv_hand::detachSideReactors();
}

using knv_hand::guarded;

}  // namespace

KnvHandReactor* knv_hand_reactor() { return g_reactor; }

// The three names are built once and kept. If one fails, the result is false and the next call
// tries again, since an empty name counts as not built.
bool KnvHandReactor::buildNames() {
  if (m_ref[0] && m_lis[0] && m_ent[0]) return true;
  return mvl_xdata_appidname("MVLOREF", "13", 0, m_ref) && mvl_xdata_appidname("MVLOLIS", "13", 0, m_lis) &&
         mvl_xdata_appidname("MVLOENT", "13", 0, m_ent);
}

namespace knv_hand {

// The flag is set only when the registration reports 1, so a failed attempt is repeated at the
// next call and a successful one is not doubled.
void watchDatabase(KnvHandData& d) {
  if ((d.flags & kHandWatchingDatabase) || !g_reactor) return;
  if (MvDisp* disp = mvl_disp_get())
    if (disp->addReactorCurrent(g_reactor, MvDisp::kQDatabase, 0.5) == 1) d.flags |= kHandWatchingDatabase;
}

void unwatchDatabase(KnvHandData& d) {
  if (!(d.flags & kHandWatchingDatabase)) return;
  d.flags &= ~kHandWatchingDatabase;
  if (MvDisp* disp = mvl_disp_get())
    if (g_reactor) disp->removeReactor(g_reactor, MvDisp::kQDatabase);
}

// The old map is deleted first, so pointers into it are invalid after this call. When memory runs
// out the record is left with no map, and callers must test the result.
MvlHandMap* freshMap(KnvHandData& d) {
  deleteMap(d);
  d.handMap = new (std::nothrow) MvlHandMap();
  return d.handMap;
}

// The flag makes a second call within the same operation return at once, so entities listed by an
// earlier explode or insert are not lost. It is set last: if a step throws, the next call starts
// over. reset clears it.
void startAppendedTracking(KnvHandData& d) {
  if (d.flags & kHandTrackingAppended) return;
  if (g_reactor) g_reactor->buildNames();
  watchDatabase(d);
  d.appended.clear();
  d.workList.clear();
  d.appendedSet.clear();
  freshMap(d);
  d.flags |= kHandTrackingAppended;
}

void reset(KnvHandData& d) {
  d.flags &= ~kHandTrackingAppended;
  d.cloneDepth = 0;
  unwatchDatabase(d);
  d.operation = kHandOpNone;
  // The erasing needs the map, so the map is deleted last. The operation is already none at this
  // point, so objectErased does not record these erasures as the user's.
  if (d.handMap) {
    eraseAll(d.restoredHolders);
    d.restoredHolders.clear();
    d.handMap->eraseCarriers();
    deleteMap(d);
  }
}

}  // namespace knv_hand

// A non-empty commandName means a tracked command is still running, and a command started inside
// it is ignored. An ERASE run within COPY, for example, leaves the operation at copy.
void KnvHandReactor::commandWillStart(const char* cmdName) {
  KnvHandData* d = knv_hand_data_current();
  if (!d || !cmdName || !d->commandName.empty()) return;
  const int32_t op = trackedOperation(cmdName);
  // An untracked command with nothing left of an operation (almost every command): nothing to set.
  if (op == kHandOpNone && d->operation == kHandOpNone && d->eraseList.isEmpty() && !d->handMap) return;
  startOperation(d, op, cmdName);
}

// Clears what an earlier operation left, then registers the events the new one needs. It also runs
// for an untracked command when leftovers exist; the operation then stays none and no name is
// stored.
void KnvHandReactor::startOperation(KnvHandData* d, int32_t op, const char* cmdName) {
  guarded([&] {
    d->operation = kHandOpNone;
    d->eraseList.clear();
    deleteMap(*d);
    switch (op) {
      case kHandOpCopy:
      case kHandOpGripRotate:
      case kHandOpGripMirror:
        knv_hand::watchDatabase(*d);
        break;
      // ERASE and OOPS both collect ids in workList through objectErased, so the list must be
      // empty before the database events start.
      case kHandOpErase:
        d->workList.clear();
        knv_hand::watchDatabase(*d);
        break;
      case kHandOpExplode:
        knv_hand::startAppendedTracking(*d);
        break;
      case kHandOpOops:
        buildNames();
        d->workList.clear();
        knv_hand::watchDatabase(*d);
        break;
      default:
        break;
    }
    // Set only after the preparation has succeeded. If a step above throws, guarded swallows it
    // and the operation stays none, so no later event acts on a half-prepared record.
    d->operation = op;
    if (op != kHandOpNone) d->commandName = cmdName;
  });
}

void KnvHandReactor::commandDone(const char* cmdName, bool ended) {
  KnvHandData* d = knv_hand_data_current();
  if (!d) return;
  // Nothing tracked, kept or watched (the end of almost every command): nothing to end.
  if (d->operation == kHandOpNone && d->commandName.empty() && d->eraseList.isEmpty() && !d->handMap &&
      d->cloneDepth == 0 && !(d->flags & (kHandTrackingAppended | kHandWatchingDatabase)))
    return;
  endOperation(d, cmdName, ended);
}

// An operation begun by an event rather than a command, such as an insert, has no stored name, so
// the next command end of whatever name ends it. With a stored name, only the command of that name
// does.
void KnvHandReactor::endOperation(KnvHandData* d, const char* cmdName, bool ended) {
  // A command nested in a tracked one does not end the tracked operation.
  if (d->operation != kHandOpNone && !d->commandName.empty() && (!cmdName || d->commandName != cmdName)) return;
  guarded([&] {
    // Cleared before the procedures run, so that commandWillStart accepts the next command even if
    // one of them throws.
    d->commandName.clear();
    switch (d->operation) {
      case kHandOpOops:
        knv_hand::endOops(*d, ended);
        break;
      case kHandOpErase:
        knv_hand::endErase(*d, ended);
        break;
      // An insert ends as an explode does: both have gathered their new entities in the appended
      // list.
      case kHandOpExplode:
      case kHandOpInsert:
        knv_hand::endExplode(*d, ended);
        break;
      case kHandOpArray:
      case kHandOpCopy:
      case kHandOpMirror:
        // The pending erasures are carried out before the groups are repaired, so the group repair
        // meets the drawing in its final state. The list is emptied so that the shared step below
        // does not process it twice.
        knv_hand::eraseAll(d->eraseList);
        d->eraseList.clear();
        knv_hand::repairGroups(*d);
        break;
      case kHandOpWblockWhole:
        knv_hand::eraseAll(d->workList);
        break;
      case kHandOpLayoutCopy:
        // The layout reactor ends its copy itself; without it nothing ends here.
        if (!knv_hand::layoutReactorExists()) return;
        break;
      default:
        break;
    }
    // Shared tail for the remaining operations: pending erasures are done while the operation is
    // still set, then reset drops the map and the database events.
    knv_hand::eraseAll(d->eraseList);
    d->eraseList.clear();
    knv_hand::reset(*d);
  });
}

void KnvHandReactor::commandEnded(const char* cmdName) { commandDone(cmdName, true); }
void KnvHandReactor::commandCancelled(const char* cmdName) { commandDone(cmdName, false); }
void KnvHandReactor::commandFailed(const char* cmdName) { commandDone(cmdName, false); }

// Drops the operation through reset without running its end procedure, whatever command was being
// tracked.
void KnvHandReactor::lispEnded() {
  if (KnvHandData* d = knv_hand_data_current()) guarded([&] { knv_hand::reset(*d); });
}

void KnvHandReactor::lispCancelled() { lispEnded(); }

// The save preparation runs only if the editor reactor has not done it already. m_dxfPrepared
// remembers that this output did it, so that abortDxfOut undoes only its own preparation.
void KnvHandReactor::beginDxfOut(KvDbDatabase* db) {
  guarded([&] {
    MvlObjEdReactor* ed = MvlObjEdReactor::instance();
    if (!ed || (ed->flags() & MvlObjEdReactor::kSavePrepared)) return;
    ed->prepareSave(db);
    m_dxfPrepared = true;
  });
}

void KnvHandReactor::abortDxfOut(KvDbDatabase* db) {
  if (!m_dxfPrepared) return;
  // Cleared before the call, so the completion runs at most once for each preparation, even if it
  // throws.
  m_dxfPrepared = false;
  guarded([&] {
    if (MvlObjEdReactor* ed = MvlObjEdReactor::instance(false)) ed->completeSave(db);
  });
}

void KnvHandReactor::dxfOutComplete(KvDbDatabase* db) { abortDxfOut(db); }

void KnvHandReactor::beginInsert(KvDbDatabase* to, const KvGeMatrix3d&, KvDbDatabase* from) {
  // The typed null selects the overload that takes a block name; that overload uses none of its
  // arguments.
  beginInsert(to, static_cast<const char*>(nullptr), from);
}

// The operation is replaced even when a command is being tracked, and it is set before the
// tracking starts so that the first appended entity is already judged as part of an insert.
void KnvHandReactor::beginInsert(KvDbDatabase*, const char*, KvDbDatabase*) {
  KnvHandData* d = knv_hand_data_current();
  if (!d) return;
  guarded([&] {
    d->operation = kHandOpInsert;
    knv_hand::startAppendedTracking(*d);
  });
}

// Writing out a whole drawing is marked as an operation; beginDeepCloneXlation reads it to choose
// wholeWriteOutProcedure instead of writeOutProcedure.
void KnvHandReactor::beginWblock(KvDbDatabase*, KvDbDatabase*, const KvGePoint3d*&) {
  if (KnvHandData* d = knv_hand_data_current()) d->operation = kHandOpWblockWhole;
}

// Writing out a single block only raises a flag, which makes beginDeepCloneXlation return without
// building a map until endWblock lowers it.
void KnvHandReactor::beginWblock(KvDbDatabase*, KvDbDatabase*, const KvDbObjectId&) {
  if (KnvHandData* d = knv_hand_data_current()) d->flags |= kHandWblockBlock;
}

void KnvHandReactor::endWblock(KvDbDatabase*) {
  if (KnvHandData* d = knv_hand_data_current()) d->flags &= ~kHandWblockBlock;
}

// Clones can nest. Only the outermost one, at depth 0, records its context and prepares the
// repair; inner ones are merely counted.
void KnvHandReactor::beginDeepClone(KvDbDatabase*, KvDbIdMapping& idMap) {
  KnvHandData* d = knv_hand_data_current();
  if (!d) return;
  guarded([&] {
    if (d->cloneDepth == 0) {
      d->cloneContext = idMap.deepCloneContext();
      if (d->operation != kHandOpLayoutCopy && buildNames()) {
        if (d->cloneContext == KvDb::kDcExplode) knv_hand::startAppendedTracking(*d);
        else if (d->cloneContext == KvDb::kDcCopy) knv_hand::repairGroups(*d);
      }
    }
  });
  // Counted outside the guarded work, so the depth still matches the later end or abort when the
  // preparation throws.
  ++d->cloneDepth;
}

// Runs once the outermost clone has its mapping and chooses the procedure by clone context. Most
// cases replace the map with a fresh one filled from this mapping, and skip the procedure when
// that fails.
void KnvHandReactor::beginDeepCloneXlation(KvDbIdMapping& idMap, int*) {
  KnvHandData* d = knv_hand_data_current();
  if (!d || d->cloneDepth != 1 || (d->flags & (kHandWblockBlock | kHandCheckIn)) || d->operation == kHandOpLayoutCopy)
    return;
  guarded([&] {
    switch (d->cloneContext) {
      case KvDb::kDcCopy:
        // A map that already has its list is kept, so a further copy in the same command works on
        // the first map. Only a missing or empty one is filled.
        if (!d->handMap || !d->handMap->list()) {
          if (!d->handMap && !knv_hand::freshMap(*d)) return;
          if (!d->handMap->makeFromMapping(idMap)) return;
        }
        knv_hand::copyProcedure(*d, idMap);
        break;
      // Nothing can be repaired yet: the new entities are still being collected, and endExplode
      // handles them when the command ends.
      case KvDb::kDcExplode:
        d->operation = kHandOpExplode;
        break;
      case KvDb::kDcBlock:
        if (knv_hand::freshMap(*d) && d->handMap->makeFromMapping(idMap)) knv_hand::blockProcedure(*d, idMap);
        break;
      case KvDb::kDcWblock:
        if (d->operation == kHandOpWblockWhole) knv_hand::wholeWriteOutProcedure(*d, idMap);
        else if (knv_hand::freshMap(*d) && d->handMap->makeFromMapping(idMap)) knv_hand::writeOutProcedure(*d, idMap);
        break;
      case KvDb::kDcObjects:
        if (knv_hand::freshMap(*d) && d->handMap->makeFromMapping(idMap)) knv_hand::objectsProcedure(*d, idMap);
        break;
      case KvDb::kDcWblkObjects:
        if (knv_hand::freshMap(*d) && d->handMap->makeFromMapping(idMap))
          knv_hand::writeOutObjectsProcedure(*d, idMap);
        break;
      default:
        break;
    }
  });
}

void KnvHandReactor::abortDeepClone(KvDbIdMapping&) {
  KnvHandData* d = knv_hand_data_current();
  if (!d) return;
  if (d->cloneDepth > 0) --d->cloneDepth;
  if (d->cloneDepth == 0) guarded([&] { knv_hand::reset(*d); });
}

// Acts only when the outermost clone closes. Two separate choices follow, first by operation and
// then by clone context, and one clone can take a branch in both.
void KnvHandReactor::endDeepClone(KvDbIdMapping& idMap) {
  KnvHandData* d = knv_hand_data_current();
  if (!d) return;
  if (d->cloneDepth > 0) --d->cloneDepth;
  if (d->cloneDepth > 0) return;
  guarded([&] {
    if (d->flags & (kHandCheckOut | kHandCheckIn)) knv_hand::mapOutsideReferences(idMap);
    // During a check-in the long-transaction reactor does the repair itself, so nothing after the
    // mapping of outside references applies.
    if (d->flags & kHandCheckIn) return;
    if (isCopyOperation(d->operation)) {
      // A COPY command whose clone has the object context gets its managed copies erased; other
      // copies go through the normal copy repair.
      if (d->operation == kHandOpCopy && d->cloneContext == KvDb::kDcObjects) knv_hand::eraseManagedCopies(*d, idMap);
      else knv_hand::copyEnd(*d, idMap);
      knv_hand::watchDatabase(*d);
    } else if (d->operation == kHandOpCopyIntoBlock) {
      knv_hand::repairBlock(*d);
    } else if (d->operation == kHandOpLayoutCopy) {
      knv_hand::collectLayoutCopies(idMap);
    }
    if (d->cloneContext == KvDb::kDcExplode) {
      d->operation = kHandOpExplode;
    } else if (d->cloneContext == KvDb::kDcBlock) {
      knv_hand::repairBlock(*d);
    } else if (d->cloneContext == KvDb::kDcWblock) {
      // The clipboard repair reads the map, so it must come before the map is deleted.
      if (d->operation == kHandOpCutClip && d->handMap) knv_hand::clipboardRepair(*d->handMap, false);
      deleteMap(*d);
    }
  });
}

void KnvHandReactor::objectAppended(const KvDbDatabase*, const KvDbObject* obj) {
  KnvHandData* d = knv_hand_data_current();
  if (!d || !obj || !(d->flags & kHandWatchingDatabase)) return;
  guarded([&] {
    const KvDbObjectId id = obj->objectId();
    if (d->operation == kHandOpExplode || d->operation == kHandOpInsert) {
      // The set filters ids that were already reported, while the array keeps them in order of
      // appearance.
      if (KvDbEntity::cast(obj) && d->appendedSet.insert(id.asOldId()).second) d->appended.push_back(id);
    } else if (d->operation == kHandOpCopy && d->handMap) {
      // A group created during a copy is added to the map once, so that the group repair finds it.
      if (dynamic_cast<const KvDbGroup*>(obj) && !d->handMap->groups().contains(id)) d->handMap->groups().push_back(id);
    }
  });
}

// The host reports erasing and unerasing through this one event. ERASE collects the ids with
// erased true, OOPS those with erased false, and endErase or endOops uses the list.
void KnvHandReactor::objectErased(const KvDbDatabase*, const KvDbObject* obj, bool erased) {
  KnvHandData* d = knv_hand_data_current();
  if (!d || !obj) return;
  guarded([&] {
    if ((d->operation == kHandOpOops && !erased) || (d->operation == kHandOpErase && erased))
      d->workList.push_back(obj->objectId());
  });
}

// Returns the state before the call, 1 for on and 2 for off. Mode 0 toggles, 1 switches on, 2
// switches off, and other values only query. With the repair on, mode 0 switches it off, prints
// the OFF message and returns 1.
extern "C" int32_t mvl_handmap(int32_t mode) {
  const int32_t before = g_on ? 1 : 2;
  bool on = g_on;
  if (mode == 0) on = !g_on;
  else if (mode == 1) on = true;
  else if (mode == 2) on = false;
  else return before;
  try {
    if (on != g_on) {
      if (on) switchOn();
      else switchOff();
      // Recorded after the switch, so if that throws the old state stands and the message below
      // reports it.
      g_on = on;
    }
  } catch (...) {
  }
  if (mode == 0)
    mvl_prompt(g_on ? "KnvHandReactor/KnvHandLongTransReactor ON." : "KnvHandReactor/KnvHandLongTransReactor OFF.");
  return before;
}

// Returns the previous flag. Without a reactor it returns 1, which is also the flag's initial
// value.
extern "C" int32_t mvl_handSetRepairBTR(int32_t flag) {
  if (!g_reactor) return 1;
  return g_reactor->setRepairBlock(static_cast<uint8_t>(flag));
}

namespace {

void knvhandmap() { mvl_handmap(0); }

const mvl_cmd_descriptor s_handDescriptors[] = {
    {"knvhandmap", 0x1, nullptr, knvhandmap},
};
// The variable exists only so that the command is registered during static initialisation.
[[maybe_unused]] const bool s_handAdded = mvl_cmd_add_statics(s_handDescriptors);

// At start the reactor must exist before mvl_handmap(1), because switchOn does nothing without it.
// At unload the order is reversed: events off, side reactors gone, reactor deleted last. Returns 1
// only when it did the work, so a repeated event yields 0.
int32_t handRepairModule(int32_t event) {
  if (event == kMvlModuleStart && !g_reactor) {
    g_reactor = new (std::nothrow) KnvHandReactor();
    if (!g_reactor) return 0;
    mvl_handmap(1);
    knv_hand::startLayoutReactor();
    return 1;
  }
  if (event == kMvlModuleUnload && g_reactor) {
    mvl_handmap(2);
    knv_hand::stopSideReactors();
    delete g_reactor;
    g_reactor = nullptr;
    return 1;
  }
  return 0;
}

MvlModuleCallback s_handRepairModule(handRepairModule);

}  // namespace
