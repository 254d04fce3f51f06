// REFEDIT and REFCLOSE over the long-transaction manager.
#include "korvane/ed/host_command_refedit.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/ed/host_draw.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_transactions.h"
#include "korvane/ed/kved_xref.h"
#include "korvane/ed/long_transactions.h"
#include "korvane/ed/xref_files.h"
#include "korvane/ge/kvge.h"
#include "korvane/rx/host_output.h"

namespace {

// Opening as a block reference fails for an erased id or another class of object, so the pointer's
// state is the whole test.
bool isReference(KvDbObjectId id) {
  KvDbObjectPointer<KvDbBlockReference> ref(id, KvDb::kForRead);
  return static_cast<bool>(ref);
}

// The one reference of the pick-first set, or null.
KvDbObjectId preselectedReference() {
  resbuf* grips = nullptr;
  resbuf* picked = nullptr;
  // No set, several objects or a single object of another kind all give a null id, and REFEDIT
  // then prompts for a pick.
  if (kvedSSGetFirst(&grips, &picked) != RTNORM) return KvDbObjectId();
  KvRbChain g(grips), p(picked);
  if (!picked || picked->restype != RTPICKS) return KvDbObjectId();
  kds_name ss = {picked->resval.name[0], picked->resval.name[1]};
  std::vector<KvDbObjectId> ids = kvdraw::selectedIds(ss);
  return ids.size() == 1 && isReference(ids[0]) ? ids[0] : KvDbObjectId();
}

// A nested pick: the picked entity and its containers, innermost first. RTNORM, RTNONE
// (Enter), RTCAN, RTERROR (nothing there).
int nestedPick(const char* prompt, KvDbObjectId* picked, std::vector<KvDbObjectId>* containers) {
  kds_name ent = {0, 0};
  double pt[3], xform[4][4];
  resbuf* stack = nullptr;
  int st = kvedNEntSelP(prompt, ent, pt, 0, xform, &stack);
  // The chain owns the list from here on, so the early returns need no release; the loop below
  // reads it through the raw pointer while the chain lives.
  KvRbChain chain(stack);
  // Enter and a miss both arrive as RTERROR; the error number tells them apart, so that Enter can
  // end the nested selection while a miss asks again.
  if (st == RTERROR && kvdbGetErrno() == 52) return RTNONE;
  if (st != RTNORM) return st;
  *picked = KvDbObjectId::fromOldId(ent[0]);
  containers->clear();
  for (const resbuf* rb = stack; rb; rb = rb->next)
    if (rb->restype == RTENAME) containers->push_back(KvDbObjectId::fromOldId(rb->resval.name[0]));
  return RTNORM;
}

// The entity of the block on the path from a picked entity up through its containers.
KvDbObjectId entityOfBlock(KvDbObjectId block, KvDbObjectId picked, const std::vector<KvDbObjectId>& containers) {
  // Say block A is edited and the pick is a line in B, which A references. The line's owner is B,
  // so it is passed over; the next in the path, the reference to B, is owned by A and is returned.
  std::vector<KvDbObjectId> path{picked};
  path.insert(path.end(), containers.begin(), containers.end());
  for (const KvDbObjectId& id : path) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    if (e && e->blockId() == block) return id;
  }
  return KvDbObjectId();
}

int refused(const char* message) {
  kvutPrintf("%s", message);
  return RTERROR;
}

}  // namespace

int kvedCmdRefEdit() {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!doc || !db) return RTERROR;
  KvApLongTransactionManager* ltm = kvapLongTransactionManager();
  // Must come before any prompt or lock: a document carries one long transaction at a time.
  if (ltm->currentLongTransactionFor(doc)) return refused("\n** A reference is being edited in place already **\n");
  KvDbObjectId ref = preselectedReference();
  if (ref.isNull()) {
    KvDbObjectId picked;
    std::vector<KvDbObjectId> containers;
    int st = nestedPick("\nSelect reference: ", &picked, &containers);
    if (st == RTCAN) return RTCAN;
    if (st != RTNORM) return refused("\nNo reference selected.\n");
    // The containers run innermost first, so the last is the reference placed directly in the
    // drawing. An empty list means the pick itself is at the top level.
    ref = !containers.empty() ? containers.back() : picked;
    if (!isReference(ref)) return refused("\nThe object selected is not a block reference.\n");
  }
  KvDbObjectId block;
  KvGeMatrix3d xform;
  std::string name;
  bool external = false;
  {
    KvDbObjectPointer<KvDbBlockReference> r(ref, KvDb::kForRead);
    // No check of the pointer is needed, because both ways of choosing the reference went through
    // isReference.
    block = r->blockTableRecord();
    xform = r->blockTransform();
    KvDbObjectPointer<KvDbBlockTableRecord> btr(block, KvDb::kForRead);
    if (!btr || btr->isLayout()) return refused("\nThe object selected is not a block reference.\n");
    name = btr->getName();
    // Bit 4 of the block flags marks an external reference.
    external = (btr->flags() & 4) != 0;
  }
  if (external && !kvedXrefDrawing(block)) return refused("\nThe external reference is not loaded: reload it first.\n");
  // An external reference is edited in its drawing kept in memory, its file locked meanwhile
  // (refused when the file is missing, unreadable, locked by another or changed since loaded).
  std::unique_ptr<KvDbXrefFileLock> lock;
  // Where the entities are checked out from: the block itself, or the model space of the attached
  // drawing for an external reference.
  KvDbObjectId origin = block;
  if (KvDbDatabase* side = kvedXrefDrawing(block)) {
    lock = std::make_unique<KvDbXrefFileLock>();
    // The lock is taken first and the file compared with the loaded copy afterwards, so the
    // comparison is made while the lock is held.
    if (lock->lockFile(block) != Kv::eOk || lock->consistencyCheck() != Kv::eOk) {
      kvutPrintf("\n%s\n", lock->message());
      return RTERROR;
    }
    origin = side->modelSpaceId();
  }
  std::string kw;
  int st = kvdraw::getKword("\nEnter an option [All/Nested] <All>: ", "All Nested", &kw);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM && st != RTNONE) return RTERROR;
  KvDbObjectIdArray ids;
  if (kw == "Nested") {
    for (;;) {
      KvDbObjectId picked;
      std::vector<KvDbObjectId> containers;
      st = nestedPick("\nSelect nested objects: ", &picked, &containers);
      if (st == RTCAN) return RTCAN;
      if (st == RTNONE) break;
      // A pick that hits nothing just asks again; Enter leaves the loop with what has been
      // gathered.
      if (st != RTNORM) continue;
      KvDbObjectId e = entityOfBlock(block, picked, containers);
      // The pick yields the entity in this drawing's block, but checkout works on the attached
      // drawing, so the id is exchanged for its counterpart there.
      if (lock && !e.isNull()) e = kvedXrefDrawingEntity(block, e);
      if (e.isNull()) kvutPrintf("\nThe object is not in the reference being edited.\n");
      else if (!ids.contains(e)) ids.append(e);
    }
    if (ids.isEmpty()) return refused("\nNo objects selected: nothing to edit.\n");
  } else {
    KvDbObjectPointer<KvDbBlockTableRecord> btr(origin, KvDb::kForRead);
    for (const KvDbObjectId& id : btr->entityIds())
      if (id.isResident() && !id.isErased()) ids.append(id);
  }
  // The last argument reads the lock before the move below empties it. If no transaction begins,
  // the lock is still local and goes with this function.
  KvDbLongTransaction* lt = ltm->beginLongTransaction(doc, name.c_str(), origin, db->currentSpaceId(), lock ? 1 : 0);
  if (!lt) return refused("\nThe reference cannot be edited.\n");
  lt->setFileLock(std::move(lock));
  const Kv::ErrorStatus es = ltm->checkOut(lt, ids, xform);
  if (es != Kv::eOk) {
    // Drops the transaction begun above; left current, it would make the next REFEDIT refuse to
    // start.
    ltm->abortLongTransaction(doc);
    return refused(es == Kv::eNotApplicable ? "\nThe reference may not be edited now.\n"
                                            : "\nThe objects could not be checked out.\n");
  }
  kvutPrintf("\n%d object(s) checked out of %s.\n", static_cast<int>(lt->workSet().size()), name.c_str());
  return RTNORM;
}

// Cancelling at the prompt leaves the edit open, so REFCLOSE can be given again.
int kvedCmdRefClose() {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  if (!doc) return RTERROR;
  KvApLongTransactionManager* ltm = kvapLongTransactionManager();
  KvDbLongTransaction* lt = ltm->currentLongTransactionFor(doc);
  if (!lt) return refused("\n** No reference is being edited in place **\n");
  std::string kw;
  int st = kvdraw::getKword("\nEnter option [Save/Discard reference changes] <Save>: ", "Save Discard", &kw);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM && st != RTNONE) return RTERROR;
  // Enter leaves the keyword other than "Discard" and so falls through to saving.
  if (kw == "Discard") {
    ltm->abortLongTransaction(doc);
    return RTNORM;
  }
  if (ltm->checkIn(doc) != Kv::eOk) return refused("\nThe changes could not be saved into the block.\n");
  return RTNORM;
}
