// The host commands SELECT and RENAME.
#include "korvane/ed/host_command_select_rename.h"

#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_names.h"

namespace {

// Block references name their block: after a rename every reference that named the old name,
// in every block and layout, erased ones and those on locked layers included, names the new one.
void followRename(KvDbDatabase* db, KvDbObjectId recordId, const std::string& oldName) {
  // Runs after the record has its new name, finding references by the old name they still carry.
  // It therefore needs the name as it was stored before the change.
  KvDbBlockTable* table = nullptr;
  if (kvdbOpenObject(table, db->blockTableId(), KvDb::kForRead) != Kv::eOk) return;
  std::vector<KvDbObjectId> records = table->recordIds();
  table->close();
  // The previous setting is kept and put back at the end, past the loops. Inside them failures use
  // continue rather than return, so the restore is always reached.
  bool override = db->lockedLayerOverride();
  db->setLockedLayerOverride(true);
  for (const KvDbObjectId& r : records) {
    KvDbBlockTableRecord* block = nullptr;
    if (kvdbOpenObject(block, r, KvDb::kForRead, true) != Kv::eOk) continue;
    std::vector<KvDbObjectId> entities = block->entityIds();
    block->close();
    for (const KvDbObjectId& e : entities) {
      KvDbBlockReference* ref = nullptr;
      // References are read first and reopened for writing only when the name matches, so
      // unrelated ones are never opened for change.
      if (kvdbOpenObject(ref, e, KvDb::kForRead, true) != Kv::eOk) continue;
      bool names = kvhostNameEq(ref->blockName(), oldName);
      ref->close();
      if (!names || kvdbOpenObject(ref, e, KvDb::kForWrite, true) != Kv::eOk) continue;
      ref->setBlockTableRecord(recordId);
      ref->close();
    }
  }
  db->setLockedLayerOverride(override);
}

// Asks for a name; RTNORM with it, RTCAN, or RTERROR for an empty answer.
int askName(const char* prompt, std::string* name) {
  char text[512] = "";
  // The 1 lets the answer contain spaces, as block names may.
  int st = kvedGetString(1, prompt, text, sizeof text);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM && st != RTNONE) return RTERROR;
  std::string s = text;
  size_t b = s.find_first_not_of(' ');
  // Trims spaces at both ends and keeps inner ones: for "  Door 2 " the first non-space is at 2
  // and the last at 7, so 6 characters, "Door 2", remain. An answer of blanks becomes empty and is
  // refused.
  s = b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
  if (s.empty()) return RTERROR;
  *name = s;
  return RTNORM;
}

// The id is meaningful only when this returns true.
bool blockExists(KvDbDatabase* db, const std::string& name, KvDbObjectId& id) {
  KvDbBlockTable* table = nullptr;
  if (kvdbOpenObject(table, db->blockTableId(), KvDb::kForRead) != Kv::eOk) return false;
  bool found = table->getAt(name.c_str(), id) == Kv::eOk;
  table->close();
  return found;
}

int renameBlock() {
  KvDbDatabase* db = kvdbWorkingDatabase();
  std::string oldName, newName;
  int st = askName("\nEnter old block name: ", &oldName);
  if (st != RTNORM) return st;
  KvDbObjectId id;
  if (!blockExists(db, oldName, id)) {
    kvutPrintf("\nCannot find block \"%s\".\n", oldName.c_str());
    return RTERROR;
  }
  st = askName("\nEnter new block name: ", &newName);
  if (st != RTNORM) return st;
  KvDbBlockTableRecord* record = nullptr;
  if (kvdbOpenObject(record, id, KvDb::kForWrite) != Kv::eOk) return RTERROR;
  // The stored name, not the typed one, is used from here on, because followRename compares it
  // with what the references hold.
  std::string current = record->getName();
  Kv::ErrorStatus es = Kv::eOk;
  // Layouts and anonymous blocks keep the names the host gives them; dependent blocks their
  // reference's.
  if (current[0] == '*' || record->isDependent() || record->isFromExternalReference()) {
    kvutPrintf("\nThe block \"%s\" cannot be renamed.\n", current.c_str());
    es = Kv::eInvalidInput;
  } else if (kvdbSNValid(newName.c_str(), 0) != RTNORM) {
    kvutPrintf("\nInvalid block name \"%s\".\n", newName.c_str());
    es = Kv::eInvalidInput;
  } else if (KvDbObjectId other; !kvhostNameEq(newName, current) && blockExists(db, newName, other)) {
    kvutPrintf("\nA block named \"%s\" already exists.\n", newName.c_str());
    es = Kv::eDuplicateRecordName;
  } else {
    es = record->setName(newName.c_str());
  }
  // Closed on success and refusal alike, and before followRename, which opens all block records,
  // this one included.
  record->close();
  if (es != Kv::eOk) return RTERROR;
  followRename(db, id, current);
  return RTNORM;
}

}  // namespace

int kvedCmdSelect() {
  kds_name ss = {0, 0};
  int st = kvedSSGet(nullptr, nullptr, nullptr, nullptr, ss);
  if (st == RTCAN) return RTCAN;
  // Freeing releases this command's hold on the set.
  if (st == RTNORM) kvedSSFree(ss);  // the selection stays as the previous set
  return RTNORM;
}

int kvedCmdRename() {
  // renameBlock uses the working database without testing it, so the test must stand here.
  if (!kvdbWorkingDatabase()) return RTERROR;
  // The 1 refuses an empty answer, so Enter does not pass as a choice.
  if (kvedInitGet(1, "Block") != RTNORM) return RTERROR;
  char kw[32] = "";
  int st = kvedGetKword("\nEnter object type to rename [Block]: ", kw, sizeof kw);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTERROR;
  return renameBlock();
}
