// The host commands PURGE, -PURGE, MSPACE and MVIEW.
#include "korvane/ed/host_command_purge.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_referenced.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/db/kvdb_texts.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/command_log.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_viewports.h"
#include "korvane/rx/host_names.h"

namespace {

// The cast to unsigned char keeps bytes above 127 in the range toupper accepts. Names pass through
// here before they enter the sets and before they are compared, so lookups match whatever the
// case.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// What the entities of every block and layout name.
struct Used {
  // Linetypes and applications are keyed by upper-case name, text styles and blocks by object id.
  // used() must look them up by the same keys.
  std::set<std::string> linetypes, apps;
  std::set<KvDbObjectId> styles, blocks;
};

void noteEntity(KvDbEntity* e, Used& u) {
  KvRbChain data(e->xData());
  for (const resbuf* r = data.get(); r; r = r->next)
    if (r->restype == 1001 && r->resval.str) u.apps.insert(upper(r->resval.str));
  // An erased entity is no user of its layer, linetype, style or block (it is not written).
  if (e->isErased()) return;
  u.linetypes.insert(upper(e->linetype()));
  if (auto* ref = KvDbBlockReference::cast(e)) u.blocks.insert(ref->blockTableRecord());
  if (auto* text = KvDbText::cast(e)) u.styles.insert(text->textStyle());
  if (auto* mtext = KvDbMText::cast(e)) u.styles.insert(mtext->textStyle());
}

// On true the table is left open for reading and the caller must close it; on false there is
// nothing to close.
bool openTable(KvDbDatabase* db, const char* name, KvDbSymbolTable*& table) {
  return kvdbOpenObject(table, db->tableIdByName(name), KvDb::kForRead) == Kv::eOk;
}

// Rebuilds the usage sets from the database as it stands now. Id lists are copied and their table
// or block closed before the objects in them are opened.
Used scan(KvDbDatabase* db) {
  Used u;
  KvDbSymbolTable* blocks = nullptr;
  if (!openTable(db, "BLOCK_RECORD", blocks)) return u;
  const std::vector<KvDbObjectId> records = blocks->recordIds();
  blocks->close();
  for (KvDbObjectId id : records) {
    KvDbBlockTableRecord* block = nullptr;
    // An erased block is skipped with all it contains, so whatever its entities alone named counts
    // as free in the next scan. The repeated block passes of PURGE depend on this.
    if (id.isErased() || kvdbOpenObject(block, id, KvDb::kForRead) != Kv::eOk) continue;
    const std::vector<KvDbObjectId> entities = block->entityIds();
    block->close();
    for (KvDbObjectId eid : entities) {
      KvDbEntity* e = nullptr;
      // The last argument lets erased entities open too; noteEntity still needs their application
      // names.
      if (kvdbOpenObject(e, eid, KvDb::kForRead, true) != Kv::eOk) continue;
      noteEntity(e, u);
      e->close();
    }
  }
  // Layers use their linetypes.
  KvDbSymbolTable* layers = nullptr;
  if (openTable(db, "LAYER", layers)) {
    const std::vector<KvDbObjectId> ids = layers->recordIds();
    layers->close();
    for (KvDbObjectId id : ids) {
      KvDbLayerTableRecord* layer = nullptr;
      if (id.isErased() || kvdbOpenObject(layer, id, KvDb::kForRead) != Kv::eOk) continue;
      KvDbSymbolTableRecord* lt = nullptr;
      if (kvdbOpenObject(lt, layer->linetypeObjectId(), KvDb::kForRead) == Kv::eOk) {
        // A linetype named by an unused layer counts as used until that layer is erased, which is
        // why PURGE handles layers before linetypes.
        u.linetypes.insert(upper(lt->getName()));
        lt->close();
      }
      layer->close();
    }
  }
  return u;
}

std::string textVar(const char* name) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM || rb.restype != RTSTR || !rb.resval.str) return {};
  std::string value = rb.resval.str;
  // The string returned in the buffer belongs to the caller, so it is freed once copied.
  free(rb.resval.str);
  return upper(value);
}

// The kinds: the table, the names the host keeps whatever uses them, and the use test.
struct Kind {
  const char* table;
  const char* label;
};

// Expects the name already in upper case, since the literals and textVar results are. The tests
// after the APPID line serve blocks; purgeKind does not call this for layers.
bool kept(const Kind& k, KvDbSymbolTableRecord* r, const std::string& name) {
  if (r->isDependent()) return true;
  const std::string t = k.table;
  if (t == "LTYPE") return name == "CONTINUOUS" || name == "BYLAYER" || name == "BYBLOCK" || name == textVar("CELTYPE");
  if (t == "STYLE") return name == "STANDARD" || name == textVar("TEXTSTYLE");
  if (t == "APPID") return name == "ACAD";
  auto* block = KvDbBlockTableRecord::cast(r);
  return !block || block->isLayout() || block->isAnonymous() || block->isFromExternalReference() ||
         kvdbIsReferenced(block->objectId()) || name[0] == '*';
}

bool used(const Kind& k, const Used& u, KvDbObjectId id, const std::string& name) {
  const std::string t = k.table;
  if (t == "LTYPE") return u.linetypes.count(name) != 0;
  if (t == "STYLE") return u.styles.count(id) != 0;
  if (t == "APPID") return u.apps.count(name) != 0;
  return u.blocks.count(id) != 0;
}

// One pass over the kind's table: the unused records that match the pattern go, each asked
// for when verify is set. The number removed; -1 cancelled.
int purgeKind(KvDbDatabase* db, const Kind& k, const std::string& pattern, bool verify) {
  // The sets are a snapshot taken before anything is erased in this pass, so an object freed by a
  // removal below is not noticed until a later call.
  const Used u = scan(db);
  KvDbSymbolTable* table = nullptr;
  if (!openTable(db, k.table, table)) return 0;
  const std::vector<KvDbObjectId> ids = table->recordIds();
  table->close();
  // Layers: the database's own purge test.
  const bool layers = std::string(k.table) == "LAYER";
  std::vector<KvDbObjectId> unusedLayers;
  if (layers) {
    unusedLayers = ids;
    // The call receives the ids of the whole table, and those left in the list afterwards are
    // treated as the purgeable layers by the find below.
    db->purgeLayers(unusedLayers);
  }
  int removed = 0;
  for (KvDbObjectId id : ids) {
    KvDbSymbolTableRecord* r = nullptr;
    if (id.isErased() || kvdbOpenObject(r, id, KvDb::kForRead) != Kv::eOk) continue;
    const std::string shown = r->getName();
    const std::string name = upper(shown);
    const bool unused = layers ? std::find(unusedLayers.begin(), unusedLayers.end(), id) != unusedLayers.end()
                               : !kept(k, r, name) && !used(k, u, id, name);
    // Both sides are in upper case, so a pattern such as "door*" matches a record named "DOOR1".
    const bool candidate = unused && kvutWcMatch(name.c_str(), upper(pattern).c_str()) == RTNORM;
    // The record is closed before the question, so none is held open while the user answers. The
    // copies of its name and id are enough to go on.
    r->close();
    if (!candidate) continue;
    if (verify) {
      if (kvedInitGet(0, "Yes No") != RTNORM) return removed;
      char answer[16] = "";
      const std::string prompt = "\nPurge " + std::string(k.label) + " \"" + shown + "\"? [Yes/No] <N>: ";
      const int st = kvedGetKword(prompt.c_str(), answer, sizeof answer);
      // Cancelling stops the pass, but records erased before this answer are not restored here.
      if (st == RTCAN) return -1;
      // Enter, or anything but an explicit Yes, keeps the record.
      if (st != RTNORM || upper(answer) != "YES") continue;
    }
    // Erasing needs write access, so the record is opened again; one that will not open is left
    // alone and not counted.
    if (kvdbOpenObject(r, id, KvDb::kForWrite) != Kv::eOk) continue;
    const bool erased = r->erase() == Kv::eOk;
    r->close();
    if (!erased) continue;
    kvutPrintf("\nDeleting %s \"%s\".", k.label, shown.c_str());
    ++removed;
  }
  return removed;
}

}  // namespace

int kvedCmdPurge() {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return RTERROR;
  if (kvedInitGet(0, "Blocks LAyers LTypes STyles Regapps All") != RTNORM) return RTERROR;
  char kind[32] = "";
  int st = kvedGetKword("\nEnter type of unused objects to purge [Blocks/LAyers/LTypes/STyles/Regapps/All]: ", kind,
                        sizeof kind);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTERROR;
  char names[512] = "";
  st = kvedGetString(0, "\nEnter name(s) to purge <*>: ", names, sizeof names);
  if (st == RTCAN) return RTCAN;
  const std::string pattern = st == RTNORM && names[0] ? names : "*";
  if (kvedInitGet(0, "Yes No") != RTNORM) return RTERROR;
  char verifyAnswer[16] = "";
  st = kvedGetKword("\nVerify each name to be purged? [Yes/No] <Y>: ", verifyAnswer, sizeof verifyAnswer);
  if (st == RTCAN) return RTCAN;
  // Only an explicit No turns the questions off; Enter keeps them on.
  const bool verify = !(st == RTNORM && upper(verifyAnswer) == "NO");

  // The order matters for All: erased blocks free the layers, linetypes and styles their entities
  // used, and erased layers free their linetypes.
  const Kind kinds[] = {{"BLOCK_RECORD", "block"}, {"LAYER", "layer"},   {"LTYPE", "linetype"},
                        {"STYLE", "text style"},   {"APPID", "registered application"}};
  // Keywords come back in mixed case, such as "LAyers", so the choice is folded before it is
  // compared.
  const std::string which = upper(kind);
  int total = 0;
  for (const Kind& k : kinds) {
    const std::string t = k.table;
    const bool wanted = which == "ALL" || (which == "BLOCKS" && t == "BLOCK_RECORD") || (which == "LAYERS" && t == "LAYER") ||
                        (which == "LTYPES" && t == "LTYPE") || (which == "STYLES" && t == "STYLE") ||
                        (which == "REGAPPS" && t == "APPID");
    if (!wanted) continue;
    // A block that only purged blocks referenced is free after them.
    for (int n = 1; n > 0;) {
      // Suppose unused block A holds the only reference to B. The first pass erases A and returns
      // 1, the second finds B free and returns 1, the third returns 0 and ends the loop.
      n = purgeKind(db, k, pattern, verify);
      if (n < 0) return RTCAN;
      total += n;
      // Other kinds get a single pass.
      if (t != "BLOCK_RECORD") break;
    }
  }
  if (!total) kvutPrintf("\nNo unreferenced %s found.", which == "ALL" ? "objects" : upper(kind).c_str());
  return RTNORM;
}

int kvedCmdMspace() {
  resbuf tilemode{}, cvport{};
  if (kvedGetVar("TILEMODE", &tilemode) != RTNORM || tilemode.resval.i16 != 0) {
    kvutPrintf("\n** Command not allowed in Model Tab **");
    return RTERROR;
  }
  // Numbers above 1 are model space viewports; 1 is the paper space itself, so being there still
  // needs a switch.
  if (kvedGetVar("CVPORT", &cvport) == RTNORM && cvport.resval.i16 > 1) return RTNORM;  // there already
  KvRbChain list;
  // Takes the first listed viewport that accepts becoming current; one that refuses is passed over
  // for the next.
  if (kvedVports(list.out()) == RTNORM)
    for (const resbuf* rb = list.get(); rb; rb = rb->next)
      if (rb->restype == RTSHORT && rb->resval.i16 > 1 && kvedSetCurrentVPort(rb->resval.i16) == Kv::eOk)
        return RTNORM;
  kvutPrintf("\nThere are no active model space viewports.");
  return RTERROR;
}

// The loop repeats only for an unrecognised option. Once a valid one is given, the command makes
// one selection and returns.
int kvedCmdMview() {
  if (!kvdbWorkingDatabase()) return RTERROR;
  for (;;) {
    if (kvedInitGet(0, "ON OFf _ON OFf") != RTNORM) return RTERROR;
    char option[32] = "";
    int st = kvedGetKword("\nSpecify corner of viewport or [ON/OFf]: ", option, sizeof option);
    if (st == RTCAN) return RTCAN;
    if (st == RTNONE) return RTNORM;
    if (st != RTNORM) {
      kvutPrintf("\nInvalid option keyword.");
      continue;
    }
    const bool on = std::string(option) == "ON";
    kds_name ss = {0, 0};
    st = kvedSSGet(nullptr, nullptr, nullptr, nullptr, ss);
    if (st == RTCAN) return RTCAN;
    // The note starts with the option and gains an entity name for each viewport switched. With
    // nothing selected it is still logged, holding the option alone.
    KvRbChain noted(kvutBuildList(RTSTR, option, 0));
    KvRbAppender tail(noted);
    int32_t count = 0;
    if (st == RTNORM) kvedSSLength(ss, &count);
    for (int32_t i = 0; i < count; ++i) {
      kds_name e = {0, 0};
      KvDbObjectId id;
      KvDbViewport* vp = nullptr;
      if (kvedSSName(ss, i, e) != RTNORM || kvdbGetObjectId(id, e) != Kv::eOk ||
          kvdbOpenObject(vp, id, KvDb::kForWrite) != Kv::eOk || !vp)
        continue;
      // A viewport that refuses the change is left out of the note but is still closed below.
      if ((on ? vp->setOn() : vp->setOff()) == Kv::eOk) tail.append(kvutBuildList(RTENAME, e, 0));
      vp->close();
    }
    // The set exists only when the selection returned RTNORM, so it is freed under the same
    // condition.
    if (st == RTNORM) kvedSSFree(ss);
    kvedCmdLogNote(noted.get());
    return RTNORM;
  }
}
