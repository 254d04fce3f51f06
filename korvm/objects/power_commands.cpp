/*
 * Carries out the edit, copy, recall and erase commands by finding the object meant and sending it
 * a message through the object manager. The first three share one road: objPowerCommand takes over
 * the pick-first set and opens a save level, then objPowerSelect tries a remembered double-click
 * point and otherwise asks for a pick. Erase has its own road, which can also send to a whole set.
 * The drawing's cache holds the double-click point and the pick-first set between these steps. A
 * flags word travels down with each message and tells the command whether its save level is closed
 * already.
 */
#include "korvm/objects/power_commands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <string>

#include "korvane/db/kvdb_entities.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/long_transactions.h"
#include "korvane/ed/kved_transactions.h"
#include "kvme/kn2d_struct_service.h"
#include "kvme/kvme_cmd_state.h"
#include "kvme/kvme_command_data.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/getargs.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/resource_text.h"
#include "korvm/base/script_call.h"
#include "korvm/base/selection.h"
#include "korvm/hatch/scale_values.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/obj_selection.h"
#include "korvm/objects/power_cache.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_modules.h"
#include "zor/zor_docinfo.h"

namespace {

// The answer of objPowerSelect for a null operation. Being nonzero, it makes objPowerCommand close
// the save level with 2.
constexpr int kNoOperation = 80;
// This and the next value are answers of mvl_isllay. An answer other than these two also counts as
// not editable.
constexpr int kLayerEditable = 10;
constexpr int kLayerProtected = 20;
// A bit in the flags word, set on the receiving side. The command must then leave out mvl_unsave,
// or the level would be closed twice.
constexpr int kLevelClosed = 0x1;

// The text comes from a string table in a separate library. If the file, the library or the string
// is not found, nothing is printed and the refusal still holds.
void printRefEditRefusal() {
  char found[512];
  std::string text;
  if (kvedFindFile("kombires.dll", found, sizeof found) == RTNORM) {
    if (HMODULE lib = LoadLibraryA(found)) {
      char buf[512] = "";
      if (LoadStringA(lib, 2768, buf, sizeof buf) > 0) text = buf;
      FreeLibrary(lib);
    }
  }
  if (!text.empty()) mvl_prompt(text.c_str());
}

bool wcsToUcs(const KvGePoint3d& world, KvGePoint3d& ucs) {
  const double w[3] = {world.x, world.y, world.z};
  double u[3];
  if (kvdbWcs2Ucs(w, u, 0) != RTNORM) return false;
  ucs = KvGePoint3d(u[0], u[1], u[2]);
  return true;
}

KvNvObjMgr* manager() { return mvl_obj_getobjectmgr(); }

// An entity that cannot be opened gives an empty name, which matches no class the caller compares
// with.
std::string classNameOf(KvDbObjectId id) {
  KvDbEntity* e = nullptr;
  if (kvdbOpenKvDbEntity(e, id, KvDb::kForRead) != Kv::eOk || !e) return {};
  std::string name = e->isA() ? e->isA()->name() : "";
  e->close();
  return name;
}

const char* objectPrompt() {
  const char* text = nullptr;
  return mvl_msg("mvlobj", 50, &text) == 1 && text ? text : "\nSelect object: ";
}


// The double-click road: the entity under the point is taken directly when it is alone there.
// Answers true when the operation was sent (or refused for good), with the result; keepPoint
// receives whether the selection should start with the point.
bool directAction(const char* operation, bool edit, bool copy, const KvGePoint3d& ucs, int& flags, int& result,
                  bool& keepPoint) {
  // Cleared first, so that the early ways out leave the selection without a starting point. Only
  // several entities under the point set it.
  keepPoint = false;
  KvKn2dStructApi* api = mvl_getKn2dStructApi();
  const bool filterWasOn = api && api->selectionFilterOn();
  // The filter is off for this one selection and is put back before the result is looked at, so no
  // return below can leave it off.
  if (filterWasOn) api->setSelectionFilter(false);
  const double p[3] = {ucs.x, ucs.y, ucs.z};
  kds_name hostSet = {0, 0};
  const int st = kvedSSGet("_:e", p, nullptr, nullptr, hostSet);
  if (filterWasOn) api->setSelectionFilter(true);
  if (st != RTNORM) return false;
  int32_t len = 0;
  kvedSSLength(hostSet, &len);
  if (len != 1) {
    // With two overlapping entities, say, the point alone cannot decide. The kept pick-first set
    // is dropped and the point is passed on for the selection to start with.
    if (len > 1) {
      kvnvPowerCacheReleasePickFirst();
      keepPoint = true;
    }
    kvedSSFree(hostSet);
    return false;
  }
  kds_name ent = {0, 0};
  KvDbObjectId id;
  if (kvedSSName(hostSet, 0, ent) != RTNORM || kvdbGetObjectId(id, ent) != Kv::eOk) {
    kvedSSFree(hostSet);
    return false;
  }
  if (objRefEditRefused(id)) {
    printRefEditRefusal();
    kvedSSFree(hostSet);
    // True with result 0: the command ends here without asking for another pick.
    result = 0;
    return true;
  }
  // objStructSubstitute may change the id in place. The set has to follow it, because the
  // selection handed to the receiver is built from the set; if the exchange fails, the first id is
  // used again.
  KvDbObjectId first = id;
  objStructSubstitute(id);
  if (id != first) {
    kds_name replacement = {0, 0};
    if (kvdbGetKdsName(replacement, id) != Kv::eOk || kvedSSDel(ent, hostSet) != RTNORM ||
        kvedSSAdd(replacement, hostSet, hostSet) != RTNORM)
      id = first;
  }
  KvRbChain info;
  kvedSSNameX(info.out(), hostSet, 0, 1);
  ZO_SelectionSet temporary("Not used prompt", "NotUsed _NotUsed", 1, 1, nullptr, 4, 0, 6);
  // Declared before the selection that points to it, so it is destroyed after it. The selection is
  // made from the chain in info, which is why the host's set can be freed next.
  std::unique_ptr<ZO_Selection> selection(ZO_Selection::make(&temporary, info.get(), 1));
  kvedSSFree(hostSet);
  if (edit) {
    // A component is edited whatever its layer; anything else refused falls back to the
    // selection, and the command line says why.
    const std::string cls = classNameOf(id);
    const bool component = cls == "KvKnCompEnt" || cls == "KvKnCompEntClone";
    // For a component the check runs without the sayWhy note and its answer is not used. For
    // anything else a refusal returns false, and the user is asked for a pick.
    if (!objLayerEditable(id, !component) && !component) return false;
  }
  if (!copy) objAssemblyNotify(id);
  KvNvObjMgr* mgr = manager();
  result = mgr ? mgr->sendMessageToEntity(operation, id, ucs, nullptr, selection.get(), &flags, 1) : 0;
  return true;
}

}  // namespace

bool objCmdAllowed(const char* commandName) {
  KvImAllowCmdStateObj check(commandName, 1, 0xB7FFF, 8, 512);
  return check.isCmdAllowed(true);
}

// Answers true only when the layer name could be read and mvl_isllay gives kLayerEditable. The
// note for a protected layer is printed whatever sayWhy says; the other note depends on it.
bool objLayerEditable(KvDbObjectId entity, bool sayWhy) {
  std::string layer;
  KvDbEntity* e = nullptr;
  if (kvdbOpenKvDbEntity(e, entity, KvDb::kForRead) == Kv::eOk && e) {
    // Copied before the entity is closed, since the name belongs to the entity.
    if (e->layer()) layer = e->layer();
    e->close();
  }
  // Only the layer module may clear a layer for editing: without it nothing is edited. Its
  // missing module's note comes once a run; each refusal says why, or the user would see a
  // pick found and asked again with no word.
  const int32_t answer = layer.empty() ? 0 : mvl_isllay(layer.c_str());
  if (answer == kLayerEditable) return true;
  if (answer == kLayerProtected) mvl_prompt(mvl_res_text(8222).c_str());
  else if (sayWhy) mvl_hl_msg("mvlobj", mvl_module_is_loaded("MVLLAY15") ? 56 : 55, nullptr);
  return false;
}

// Refusal needs a reference edit under way, a long transaction in the current document and a
// 2D-structure service that refuses the entity. If any of these is absent, the entity is accepted.
bool objRefEditRefused(KvDbObjectId entity) {
  if (entity.isNull()) return false;
  resbuf name{};
  if (kvedGetVar("REFEDITNAME", &name) != RTNORM || name.restype != RTSTR || !name.resval.str) return false;
  // Tested before the string is released on the next line.
  const bool editing = *name.resval.str != 0;
  std::free(name.resval.str);
  if (!editing) return false;
  KvApLongTransactionManager* ltm = kvapLongTransactionManager();
  KvApDocManager* dm = kvDocManagerPtr();
  KvDbLongTransaction* lt = ltm && dm ? ltm->currentLongTransactionFor(dm->curDocument()) : nullptr;
  if (!lt) return false;
  KvDbDatabase* db = entity.database();
  // A transaction that starts and ends in model space is not taken as a reference edit that bars
  // the entity.
  if (db && lt->originBlock() == lt->destinationBlock() && lt->originBlock() == db->modelSpaceId()) return false;
  KvKn2dStructApi* api = mvl_getKn2dStructApi();
  return api && api->refEditRefuses(entity);
}

// Changes the id in place, and only when the service names a replacement that is not null. In
// legacy mode, or without the service, the id stays as it is.
void objStructSubstitute(KvDbObjectId& entity) {
  if (entity.isNull()) return;
  KvKn2dStructApi* api = mvl_getKn2dStructApi();
  if (!api || api->isLegacyMode(true)) return;
  KvDbObjectId other;
  if (api->substitute(entity, other) && !other.isNull()) entity = other;
}

void objAssemblyNotify(KvDbObjectId entity) {
  if (KvKn2dStructApi* api = mvl_getKn2dStructApi()) api->powerTarget(entity);
}

// Returns the receiver's answer. A user who ends the selection without a usable pick gets 0, the
// same as success, so the command closes quietly.
int objPowerSelect(const char* operation, int& flags) {
  if (!operation) return kNoOperation;
  const bool edit = strcasecmp(operation, "ES") == 0;
  const bool copy = strcasecmp(operation, "DS") == 0;
  int commandData = 0;
  if (edit) {
    CommandData* data = CommandData::instance();
    // Read before the data is reset. A nonzero value means a selection prepared by the caller: the
    // pick-first rule is then left out, and the check for a single pick below is lifted.
    commandData = data->getInt("KNPOWEREDIT");
    data->setState(1);
    data->reset();
  }
  bool keepPoint = false;
  KvGePoint3d pointUcs;
  KvGePoint3d world;
  // Taking the point clears it, even if the conversion fails or directAction declines. One double
  // click therefore serves one command.
  if (kvnvPowerCacheTakeDoubleClick(world) && wcsToUcs(world, pointUcs)) {
    int result = 0;
    if (directAction(operation, edit, copy, pointUcs, flags, result, keepPoint)) return result;
  }
  ZO_Command command("KvNvObjSelCmd _KvNvObjSelCmd", ZO_Bitfield::all());
  KvNvObjSelSet set(operation, objectPrompt(), "KvNvObjSel _KvNvObjSel", 1, 1, nullptr);
  command.addField(&set);
  if (!commandData) set.applyPickFirstRule();
  if (keepPoint) {
    const double p[3] = {pointUcs.x, pointUcs.y, pointUcs.z};
    KvRbChain rb(kvutBuildList(RT3DPOINT, p, 0));
    if (KvZoDocInfo* info = KvZoDocInfo::active()) {
      info->setCurrentResbuf(rb.get());
      info->setScriptInput(true);
      info->setScriptError(false);
      info->setCancelReturnsCancel(false);
    }
  }
  int result = 0;
  // A refused pick empties the set and asks again by continue. A break ends the command, after the
  // message was sent or when the pick has no usable id or point.
  while (command.getUserInput() == ZO_Command::kInput) {
    KvDbObjectId id = set.pickedEntity();
    // Comes before the substitution, so the entity really picked is the one judged. A null id
    // passes here and is caught further down.
    if (objRefEditRefused(id)) {
      printRefEditRefusal();
      set.emptySelectionSet();
      continue;
    }
    objStructSubstitute(id);
    if (edit && !objLayerEditable(id, true)) {
      set.emptySelectionSet();
      continue;
    }
    ZO_Selection* last = set.lastSelection();
    if (!last) {
      set.emptySelectionSet();
      continue;
    }
    const int method = last->getSelectionMethod();
    // Methods 1 and 11 are the ones accepted as a pick of one object. A window around a single
    // object is turned down with a note.
    if (method != 1 && method != 11 && !commandData) {
      mvl_hl_msg("mvlobj", 51, nullptr);  // why: only a pick of one object is taken
      set.emptySelectionSet();
      continue;
    }
    KvGePoint3d ucs;
    if (!wcsToUcs(set.pickPoint(), ucs) || id.isNull() || !id.isValid()) break;
    if (!copy) objAssemblyNotify(id);
    KvNvObjMgr* mgr = manager();
    // A missing manager gives 0 here, unlike in mvlobjsendmsgss, where it counts as an error.
    result = mgr ? mgr->sendMessageToEntity(operation, id, ucs, nullptr, last, &flags, 1) : 0;
    break;
  }
  return result;
}

// Returns 1 even when the receiver reports an error; that outcome shows in the value given to
// mvl_unsave instead. A receiver's answer of 0 closes the level with 0, and an answer of 80 closes
// it with 2.
int objPowerCommand(const char* operation) {
  if (kvnvPowerCacheCurrent()) {
    KvRbChain grips, pickFirst;
    kvedSSGetFirst(grips.out(), pickFirst.out());
    // The cache keeps the host's pick-first set itself; a grip set is not wanted.
    if (pickFirst && pickFirst->restype == RTPICKS) kvnvPowerCacheSetPickFirst(pickFirst->resval.name);
    if (grips && grips->restype == RTPICKS) kvedSSFree(grips->resval.name);
  }
  if (mvl_saveex(0, nullptr) != 1) return mvl_returnrserr();
  int flags = 0;
  const int result = objPowerSelect(operation, flags);
  // Released after the message has been answered, since the selection may draw on the kept set
  // until then.
  kvnvPowerCacheReleasePickFirst();
  mvl_retvoid();
  if (!(flags & kLevelClosed)) mvl_unsave(result == 0 ? 0 : 2);
  return 1;
}

namespace {

// Exceptions are turned into the error return here, so none passes into the host that called the
// command. A command not allowed at this moment returns 0 and does nothing.
int powerCommand(const char* name, const char* operation) {
  try {
    if (!objCmdAllowed(name)) return 0;
    return objPowerCommand(operation);
  } catch (...) {
    return mvl_returnrserr();
  }
}

int c_knpoweredit() { return powerCommand("KNPOWEREDIT", "ES"); }
int c_knpowercopy() { return powerCommand("KNPOWERCOPY", "DS"); }
int c_knpowerrecall() { return powerCommand("KNPOWERRECALL", "DG"); }

// One entity picked with a point: its id and the point (user system). 1 single pick, 0 not a
// single pick, -1 failure.
int objSinglePick(const kds_name set, KvDbObjectId& id, KvGePoint3d& ucs) {
  // Walks the description of the only entity in the set. A list such as (1 entity 0 (0 point)) is
  // a pick: the leading 1 is the method, and the point sits in the inner list. Any other shape
  // gives 0, and the caller then treats the set as a whole.
  if (!set[0] && !set[1]) return 0;
  int32_t len = 0;
  if (kvedSSLength(set, &len) != RTNORM) return -1;
  if (len != 1) return 0;
  KvRbChain info;
  if (kvedSSNameX(info.out(), set, 0, 0) != RTNORM || !info) return 0;
  // (method entity short (short point))
  const resbuf* r = info.get();
  if (r && r->restype == RTLB) r = r->next;
  if (!r || r->restype != RTSHORT || r->resval.i16 != 1) return 0;
  r = r->next;
  if (!r || r->restype != RTENAME) return 0;
  kds_name ent = {r->resval.name[0], r->resval.name[1]};
  r = r->next;
  if (!r || (r->restype != RTSHORT && r->restype != RTLONG)) return 0;
  r = r->next;
  if (!r || r->restype != RTLB) return 0;
  r = r->next;
  if (!r || (r->restype != RTSHORT && r->restype != RTLONG)) return 0;
  r = r->next;
  if (!r || r->restype != RT3DPOINT) return 0;
  // From here on the set is known to be a pick, so a failure is an error and no longer a reason to
  // treat it as a plain set.
  if (kvdbGetObjectId(id, ent) != Kv::eOk) return -1;
  if (!wcsToUcs(KvGePoint3d(r->resval.point[0], r->resval.point[1], r->resval.point[2]), ucs)) return -1;
  return 1;
}

// The 2D-structure module's view class, by name or by its DXF name. Looked up at each use: it
// goes with the module that registers it.
KvRxClass* basicViewClass() {
  KvRxClass* cls = kvrxClassByName("KVKNBASICVIEW");
  return cls ? cls : kvrxClassByDxfName("KVKNBASICVIEW");
}

// The structure items the 2D-structure service erases itself leave the set.
void eraseStructureItems(const kds_name set) {
  // Runs before the erase message goes out, so that the entities handled here are no longer in the
  // set when it is sent.
  KvKn2dStructApi* api = mvl_getKn2dStructApi();
  if (!api || !api->isActive(false)) return;
  for (const KvKn2dStructItem& item : api->structureItems()) {
    if (item.entities.empty()) continue;
    // The last entity of an item decides: only when it is a view, and the service does not want it
    // kept, is the item erased.
    const KvDbObjectId last = item.entities.back();
    KvDbEntity* e = nullptr;
    if (kvdbOpenKvDbEntity(e, last, KvDb::kForRead) != Kv::eOk || !e) continue;
    // The class is null while its module is not loaded. The view test is then false, and no item
    // is erased.
    const bool view = basicViewClass() && e->isKindOf(basicViewClass());
    e->close();
    if (!view || api->keepItem(last)) continue;
    // The entities are listed and taken out of the set first, while the item still exists. After
    // eraseItem their names would lead nowhere.
    for (const KvDbObjectId& id : api->itemEntities(item)) {
      kds_name ent = {0, 0};
      if (kvdbGetKdsName(ent, id) == Kv::eOk) kvedSSDel(ent, set);
    }
    api->eraseItem(item, 0, 0);
  }
  // Closes the pass even when no item was erased.
  api->endErasePass(false);
}

// Attributes of the set give way to their block references, each reference once: an attribute
// alone is not erased (given by name, as a script passes a nested pick, it would be), and a pick
// at the same place takes the reference.
void attributesToReferences(kds_name set) {
  int32_t len = 0;
  if (kvedSSLength(set, &len) != RTNORM) return;
  // Runs from the end, so that taking out an entry or appending a reference leaves the positions
  // still to come unchanged. With a line and two attributes of one block, the last attribute
  // brings in the reference, the other finds it already there, and the line stays.
  for (int32_t i = len - 1; i >= 0; --i) {
    kds_name ent = {0, 0}, owner = {0, 0};
    KvDbObjectId id;
    if (kvedSSName(set, i, ent) != RTNORM || kvdbGetObjectId(id, ent) != Kv::eOk) continue;
    const KvDbObjectId standIn = kvnvObjSelectionStandIn(id, false);
    // An entity that stands for itself is not an attribute to be replaced and keeps its place.
    if (standIn == id || kvdbGetKdsName(owner, standIn) != Kv::eOk) continue;
    kvedSSDel(ent, set);
    if (kvedSSMemb(owner, set) != RTNORM) kvedSSAdd(owner, set, set);
  }
}

}  // namespace

// Tries the set already picked first and asks only when there is none. The status then decides how
// the save level is closed: 0 for selected, 2 otherwise.
int objPowerErase() {
  try {
    MvlSsgetRequest request;
    request.mode = "_I";
    request.flags = 0x41;
    int status = mvl_ssget(&request);
    if (mvl_saveex(0, nullptr) != 1) return 1;
    kds_name set = {0, 0};
    int flags = 0;
    if (status == MVL_SSGET_NOTHING) {
      MvlSsgetRequest interactive;
      interactive.flags |= 0x40;
      const int st = mvl_ssget(&interactive);
      if (st == MVL_SSGET_SELECTED) {
        set[0] = interactive.result[0];
        set[1] = interactive.result[1];
        status = st;
      } else if (st != MVL_SSGET_ERROR) {
        // The set stays empty, so the sending block below is skipped while the level is still
        // closed with 0.
        status = MVL_SSGET_SELECTED;  // a cancel ends the command quietly
      } else {
        status = st;
      }
    } else if (status == MVL_SSGET_SELECTED) {
      set[0] = request.result[0];
      set[1] = request.result[1];
    }
    if (status == MVL_SSGET_SELECTED && (set[0] || set[1])) {
      eraseStructureItems(set);
      int32_t len = 0;
      kvedSSLength(set, &len);
      // The structure pass may have emptied the set. Nothing is sent then, and the erase counts as
      // done.
      if (len > 0) {
        KvDbObjectId id;
        KvGePoint3d ucs;
        const int single = objSinglePick(set, id, ucs);
        // Both branches replace attributes by their references: here on the id alone, for a set on
        // the set itself.
        if (single == 1) id = kvnvObjSelectionStandIn(id, false);
        else if (single == 0) attributesToReferences(set);
        KvNvObjMgr* mgr = manager();
        int result = 0;
        // A single pick is sent with its point, so the receiver knows where the object was hit. A
        // set goes out without one. After a failure in objSinglePick nothing is sent and the
        // status becomes an error.
        if (single == 1) result = mgr ? mgr->sendMessageToEntity("ER", id, ucs, nullptr, nullptr, &flags, 1) : 0;
        else if (single == 0) result = mgr ? mgr->sendMessage("ER", set, nullptr, KvDbObjectId(), nullptr, &flags, 1) : 0;
        if (result != 0 || single < 0) status = MVL_SSGET_ERROR;
      }
    }
    if (set[0] || set[1]) mvl_ssfree(set);
    if (!(flags & kLevelClosed)) mvl_unsave(status == MVL_SSGET_SELECTED ? 0 : 2);
    mvl_retvoid();
    return 1;
  } catch (...) {
    return mvl_returnrserr();
  }
}

namespace {

// Does not use powerCommand, because erase has no pick-first takeover and opens its save level
// itself.
int c_knpowererase() {
  try {
    if (!objCmdAllowed("KNPOWERERASE")) return 0;
    return objPowerErase();
  } catch (...) {
    return mvl_returnrserr();
  }
}

}  // namespace

// The rescale record from the keyword sublists of a message's data; false when they are
// malformed.
bool objRescaleData(resbuf* data, KvNvObjRescaleData& out) {
  // Starts from the defaults, so keywords that are not given keep them. After a false return the
  // record may be partly filled and must not be used.
  out = KvNvObjRescaleData();
  if (!data) return true;
  resbuf *newSym = nullptr, *oldSym = nullptr, *newLen = nullptr, *oldLen = nullptr;
  KvRbChain holdNew, holdOld, holdNewLen, holdOldLen;
  double corners[6] = {0, 0, 0, 0, 0, 0};
  double base[3] = {0, 0, 0};
  resbuf* cornerList = nullptr;
  const char* failKey = nullptr;
  resbuf* arg = data;
  short r = mvl_init_getassocargs(&failKey, &arg, "NEWSYMSCALE", kKeyOptListOrNil, holdNew.out(), "OLDSYMSCALE",
                                  kKeyOptListOrNil, holdOld.out(), "NEWLENGTHSCALE", kKeyOptListOrNil, holdNewLen.out(),
                                  "OLDLENGTHSCALE", kKeyOptListOrNil, holdOldLen.out(), "CORNERS", kKeyOptListOrNil,
                                  &cornerList, nullptr);
  // Taken into a holder right after the call, ahead of the first return, so the list is released
  // on every way out.
  KvRbChain holdCorners(cornerList);
  // 1 and 2 are both good answers; 2 is also what the second call gives when its optional keyword
  // is absent.
  if (r != 1 && r != 2) return false;
  newSym = holdNew.get();
  oldSym = holdOld.get();
  newLen = holdNewLen.get();
  oldLen = holdOldLen.get();
  // Integers are converted here: a short 2 becomes 2.0. Reals, T, nil and an absent value go
  // through MvlScaleArg, and any other type, such as a string, makes the data malformed.
  auto scale = [](const resbuf* v, double& value) -> bool {
    MvlScaleArg a;
    if (v && v->restype != RTNIL && v->restype != RTT && v->restype != RTREAL) {
      if (v->restype != RTSHORT && v->restype != RTLONG) return false;
      a.value = v->restype == RTSHORT ? v->resval.i16 : v->resval.i32;
    } else {
      a.set(v);
    }
    value = a.value;
    return true;
  };
  if (!scale(newSym, out.newSymbolScale) || !scale(oldSym, out.oldSymbolScale) ||
      !scale(newLen, out.newLengthScale) || !scale(oldLen, out.oldLengthScale))
    return false;
  if (const resbuf* c = holdCorners.get(); c && c->restype != RTNIL) {
    // The corners must be two points in a row. One point alone is malformed, while nil or no list
    // leaves the defaults.
    if (c->restype != RT3DPOINT || !c->next || c->next->restype != RT3DPOINT) return false;
    for (int i = 0; i < 3; ++i) corners[i] = c->resval.point[i], corners[3 + i] = c->next->resval.point[i];
    std::copy(corners, corners + 3, out.corner1);
    std::copy(corners + 3, corners + 6, out.corner2);
  }
  // A second pass from the head of the data, for this keyword alone, so that the return code tells
  // whether a base point was given: 1 sets basePointGiven, 2 leaves the default.
  arg = data;
  r = mvl_init_getassocargs(&failKey, &arg, "BASEPT", RT3DPOINT + kArgOptional, base, nullptr);
  if (r == 1) {
    std::copy(base, base + 3, out.basePoint);
    out.basePointGiven = 1;
  } else if (r != 2) {
    return false;
  }
  return true;
}

namespace {

// Sends any message to a set from a script. ACT is the one keyword that must be given; without SS
// the user is asked for a set, and DEFOP is 1 unless the script says otherwise.
int mvlobjsendmsgss() {
  try {
    mvl_set_mvl_trace(1);
    resbuf* args = mvl_getargs();
    kds_name ss = {0, 0};
    const char* act = nullptr;
    const char* senderName = nullptr;
    kds_name senderEnt = {0, 0};
    resbuf* rawData = nullptr;
    int16_t defop = 1;
    const char* failKey = nullptr;
    resbuf* arg = args;
    const short parsed =
        mvl_init_getassocargs(&failKey, &arg, "SS", RTPICKS + kArgOptionalOrNil, ss, "ACT", RTSTR, &act, "SENDER",
                              RTSTR + kArgOptionalOrNil, &senderName, "SENDOBJ", RTENAME + kArgOptionalOrNil, senderEnt,
                              "DATA", kKeyOptListOrNil, &rawData, "DEFOP", kKeyOptFlag, &defop, nullptr);
    // Takes over the list before the checks below, so that their early returns release it too.
    KvRbChain data(rawData);
    if ((parsed != 1 && parsed != 2) || !act) return mvl_returnrserr();  // status 10
    KvDbObjectId sender;
    if ((senderEnt[0] || senderEnt[1]) && kvdbGetObjectId(sender, senderEnt) != Kv::eOk) return mvl_returnrserr();
    KvNvObjRescaleData rescale;
    // Points either into data or, for RS, to the rescale record. Both are locals declared out here
    // and not in the branch, so they outlive the sendMessage call.
    void* message = data.get();
    if (strcasecmp(act, "RS") == 0) {
      // The data is the list of keyword sublists (its first element).
      resbuf* sublists = data.get();
      if (sublists && sublists->restype == RTNIL) sublists = nullptr;
      if (!objRescaleData(sublists, rescale)) return mvl_returnrserr();  // status 20
      message = &rescale;
    }
    kds_name set = {ss[0], ss[1]};
    bool own = false;
    if (!set[0] && !set[1]) {
      MvlSsgetRequest request;
      // Ending the selection without a set is no error: the call returns 1 with nothing sent.
      if (mvl_ssget(&request) != MVL_SSGET_SELECTED) return 1;
      set[0] = request.result[0];
      set[1] = request.result[1];
      // Marks a set obtained here. Only such a set is freed at the end; one passed in by the
      // script stays the script's.
      own = true;
    }
    int flags = 0;
    KvNvObjMgr* mgr = manager();
    // What the objects answer is theirs; the call fails only when the message could not go out.
    const int result = mgr ? mgr->sendMessage(act, set, senderName, sender, message, &flags, defop ? 1 : 0) : 1;
    if (own) mvl_ssfree(set);
    return result != 0 ? mvl_returnrserr() : 1;
  } catch (...) {
    return mvl_returnrserr();
  }
}

// An answer left empty is passed to dump as an empty string, while a cancel at any of the four
// prompts ends the command with no output.
void knobjdump() {
  const char* prompts[4] = {"\nRX-class name (ENTER for none): ", "\nDXF name (ENTER for none): ",
                            "\nOwner (ENTER for none): ", "\nSort (ENTER for none): "};
  char answers[4][133] = {"", "", "", ""};
  for (int i = 0; i < 4; ++i)
    if (kvedGetString(0, prompts[i], answers[i], sizeof answers[i]) != RTNORM) return;
  // The cast relies on the manager being a KvNvObjMgrImpl. Without a manager nothing is dumped.
  if (auto* mgr = static_cast<KvNvObjMgrImpl*>(mvl_obj_getobjectmgr()))
    mgr->dump(answers[0], answers[1], answers[2], answers[3]);
}

// The script functions give their handler as the third member. The plain command knobjdump leaves
// that null and has its handler in the fourth.
const mvl_cmd_descriptor s_powerDescriptors[] = {
    {"C:KNPOWEREDIT", MVL_CMD_LISPFUNC, c_knpoweredit},
    {"C:KNPOWERCOPY", MVL_CMD_LISPFUNC, c_knpowercopy},
    {"C:KNPOWERRECALL", MVL_CMD_LISPFUNC, c_knpowerrecall},
    {"C:KNPOWERERASE", MVL_CMD_LISPFUNC, c_knpowererase},
    {"knobjdump", 0, nullptr, knobjdump},
    {"mvlobjsendmsgss", MVL_CMD_LISPFUNC, mvlobjsendmsgss},
};

// The variable exists for its initialiser, which adds the table when the module's statics are
// constructed.
[[maybe_unused]] const bool s_powerAdded = mvl_cmd_add_statics(s_powerDescriptors);

}  // namespace
