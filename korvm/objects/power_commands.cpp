#include "korvm/objects/power_commands.h"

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
#include "korvm/input/ss_registry.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/obj_selection.h"
#include "korvm/objects/power_cache.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_modules.h"
#include "zor/zor_docinfo.h"

namespace {

constexpr int kNoOperation = 80;
constexpr int kLayerEditable = 10;
constexpr int kLayerProtected = 20;
constexpr int kLevelClosed = 0x1;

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
  keepPoint = false;
  KvKn2dStructApi* api = mvl_getKn2dStructApi();
  const bool filterWasOn = api && api->selectionFilterOn();
  if (filterWasOn) api->setSelectionFilter(false);
  const double p[3] = {ucs.x, ucs.y, ucs.z};
  kds_name hostSet = {0, 0};
  const int st = kvedSSGet("_:e", p, nullptr, nullptr, hostSet);
  if (filterWasOn) api->setSelectionFilter(true);
  if (st != RTNORM) return false;
  int32_t len = 0;
  kvedSSLength(hostSet, &len);
  if (len != 1) {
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
    result = 0;
    return true;
  }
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
  std::unique_ptr<ZO_Selection> selection(ZO_Selection::make(&temporary, info.get(), 1));
  kvedSSFree(hostSet);
  if (edit && !objLayerEditable(id)) {
    const std::string cls = classNameOf(id);
    if (cls != "KvKnCompEnt" && cls != "KvKnCompEntClone") return false;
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

bool objLayerEditable(KvDbObjectId entity) {
  std::string layer;
  {
    KvDbEntity* e = nullptr;
    if (kvdbOpenKvDbEntity(e, entity, KvDb::kForRead) != Kv::eOk || !e) return false;
    if (e->layer()) layer = e->layer();
    e->close();
  }
  if (layer.empty()) return false;
  // Without the layer module every layer may be edited: the module is what protects layers.
  if (!mvl_module_is_loaded("MVLLAY15")) return true;
  const int32_t answer = mvl_isllay(layer.c_str());
  if (answer == kLayerEditable) return true;
  if (answer == kLayerProtected) mvl_prompt(mvl_res_text(8222).c_str());
  return false;
}

bool objRefEditRefused(KvDbObjectId entity) {
  if (entity.isNull()) return false;
  resbuf name{};
  if (kvedGetVar("REFEDITNAME", &name) != RTNORM || name.restype != RTSTR || !name.resval.str) return false;
  const bool editing = *name.resval.str != 0;
  std::free(name.resval.str);
  if (!editing) return false;
  KvApLongTransactionManager* ltm = kvapLongTransactionManager();
  KvApDocManager* dm = kvDocManagerPtr();
  KvDbLongTransaction* lt = ltm && dm ? ltm->currentLongTransactionFor(dm->curDocument()) : nullptr;
  if (!lt) return false;
  KvDbDatabase* db = entity.database();
  if (db && lt->originBlock() == lt->destinationBlock() && lt->originBlock() == db->modelSpaceId()) return false;
  KvKn2dStructApi* api = mvl_getKn2dStructApi();
  return api && api->refEditRefuses(entity);
}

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

int objPowerSelect(const char* operation, int& flags) {
  if (!operation) return kNoOperation;
  const bool edit = strcasecmp(operation, "ES") == 0;
  const bool copy = strcasecmp(operation, "DS") == 0;
  int commandData = 0;
  if (edit) {
    CommandData* data = CommandData::instance();
    commandData = data->getInt("KNPOWEREDIT");
    data->setState(1);
    data->reset();
  }
  bool keepPoint = false;
  KvGePoint3d pointUcs;
  KvGePoint3d world;
  if (kvnvPowerCacheTakeDoubleClick(world) && wcsToUcs(world, pointUcs)) {
    int result = 0;
    if (directAction(operation, edit, copy, pointUcs, flags, result, keepPoint)) return result;
  }
  ZO_Command command("KvNvObjSelCmd _KvNvObjSelCmd", ZO_Bitfield::all());
  KvNvObjSelSet set(operation, objectPrompt(), "KvNvObjSel _KvNvObjSel", 1, 1, nullptr);
  command.addField(&set);
  if (!commandData) set.applyPickFirstRule();
  if (keepPoint) {
    KvRbChain rb(kvutBuildList(RT3DPOINT, &pointUcs.x, 0));
    const double p[3] = {pointUcs.x, pointUcs.y, pointUcs.z};
    rb.reset(kvutBuildList(RT3DPOINT, p, 0));
    if (KvZoDocInfo* info = KvZoDocInfo::active()) {
      info->setCurrentResbuf(rb.get());
      info->setScriptInput(true);
      info->setScriptError(false);
      info->setCancelReturnsCancel(false);
    }
  }
  int result = 0;
  while (command.getUserInput() == ZO_Command::kInput) {
    KvDbObjectId id = set.pickedEntity();
    if (objRefEditRefused(id)) {
      printRefEditRefusal();
      set.emptySelectionSet();
      continue;
    }
    objStructSubstitute(id);
    if (edit && !objLayerEditable(id)) {
      set.emptySelectionSet();
      continue;
    }
    ZO_Selection* last = set.lastSelection();
    if (!last) {
      set.emptySelectionSet();
      continue;
    }
    const int method = last->getSelectionMethod();
    if (method != 1 && method != 11 && !commandData) {
      set.emptySelectionSet();
      continue;
    }
    KvGePoint3d ucs;
    if (!wcsToUcs(set.pickPoint(), ucs) || id.isNull() || !id.isValid()) break;
    if (!copy) objAssemblyNotify(id);
    KvNvObjMgr* mgr = manager();
    result = mgr ? mgr->sendMessageToEntity(operation, id, ucs, nullptr, last, &flags, 1) : 0;
    break;
  }
  return result;
}

int objPowerCommand(const char* operation) {
  if (kvnvPowerCacheCurrent()) {
    resbuf* grips = nullptr;
    resbuf* pickFirst = nullptr;
    kvedSSGetFirst(&grips, &pickFirst);
    // The cache keeps the host's pick-first set itself; a grip set is not wanted.
    if (pickFirst && pickFirst->restype == RTPICKS) kvnvPowerCacheSetPickFirst(pickFirst->resval.name);
    if (grips && grips->restype == RTPICKS) kvedSSFree(grips->resval.name);
    kvutRelRb(grips);
    kvutRelRb(pickFirst);
  }
  if (mvl_saveex(0, nullptr) != 1) return mvl_returnrserr();
  int flags = 0;
  const int result = objPowerSelect(operation, flags);
  kvnvPowerCacheReleasePickFirst();
  mvl_retvoid();
  if (!(flags & kLevelClosed)) mvl_unsave(result == 0 ? 0 : 2);
  return mvl_returnrsrslt();
}

namespace {

int powerCommand(const char* name, const char* operation) {
  try {
    if (!objCmdAllowed(name)) return mvl_returnrsrslt();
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
  if (kvdbGetObjectId(id, ent) != Kv::eOk) return -1;
  if (!wcsToUcs(KvGePoint3d(r->resval.point[0], r->resval.point[1], r->resval.point[2]), ucs)) return -1;
  return 1;
}

KvRxClass* basicViewClass() {
  static KvRxClass* cls = nullptr;
  if (!cls) cls = kvrxClassByName("KVKNBASICVIEW");
  return cls;
}

// The structure items the 2D-structure service erases itself leave the set.
void eraseStructureItems(const kds_name set) {
  KvKn2dStructApi* api = mvl_getKn2dStructApi();
  if (!api || !api->isActive(false)) return;
  for (const KvKn2dStructItem& item : api->structureItems()) {
    if (item.entities.empty()) continue;
    const KvDbObjectId last = item.entities.back();
    KvDbEntity* e = nullptr;
    if (kvdbOpenKvDbEntity(e, last, KvDb::kForRead) != Kv::eOk || !e) continue;
    const bool view = basicViewClass() && e->isKindOf(basicViewClass());
    e->close();
    if (!view || api->keepItem(last)) continue;
    for (const KvDbObjectId& id : api->itemEntities(item)) {
      kds_name ent = {0, 0};
      if (kvdbGetKdsName(ent, id) == Kv::eOk) kvedSSDel(ent, set);
    }
    api->eraseItem(item, 0, 0);
  }
  api->endErasePass(false);
}

int c_knpowererase() {
  try {
    if (!objCmdAllowed("KNPOWERERASE")) return mvl_returnrsrslt();
    MvlSsgetRequest request;
    request.mode = "_I";
    request.flags = 0x41;
    int status = mvl_ssget(&request);
    if (mvl_saveex(0, nullptr) != 1) return mvl_returnrsrslt();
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
      if (len > 0) {
        KvDbObjectId id;
        KvGePoint3d ucs;
        const int single = objSinglePick(set, id, ucs);
        KvNvObjMgr* mgr = manager();
        int result = 0;
        if (single == 1) result = mgr ? mgr->sendMessageToEntity("ER", id, ucs, nullptr, nullptr, &flags, 1) : 0;
        else if (single == 0) result = mgr ? mgr->sendMessage("ER", set, nullptr, KvDbObjectId(), nullptr, &flags, 1) : 0;
        if (result != 0 || single < 0) status = MVL_SSGET_ERROR;
      }
    }
    if (set[0] || set[1]) mvl_ssfree(set);
    if (!(flags & kLevelClosed)) mvl_unsave(status == MVL_SSGET_SELECTED ? 0 : 2);
    mvl_retvoid();
    return mvl_returnrsrslt();
  } catch (...) {
    return mvl_returnrserr();
  }
}

// The rescale record from the message's data; false when the data are malformed.
bool rescaleData(resbuf* data, KvNvObjRescaleData& out) {
  if (!data) return true;
  resbuf *newSym = nullptr, *oldSym = nullptr, *newLen = nullptr, *oldLen = nullptr, *corners = nullptr,
         *base = nullptr;
  // Each key's value is taken as it stands and read below.
  for (resbuf* r = data->restype == RTLB ? data->next : data; r && r->restype != RTLE; r = r->next) {
    if (r->restype != RTLB && r->restype != RTDOTE) return false;
    resbuf* key = r->next;
    if (!key || key->restype != RTSTR) return false;
    resbuf* value = key->next;
    const char* k = key->resval.str;
    if (strcasecmp(k, "NEWSYMSCALE") == 0) newSym = value;
    else if (strcasecmp(k, "OLDSYMSCALE") == 0) oldSym = value;
    else if (strcasecmp(k, "NEWLENGTHSCALE") == 0) newLen = value;
    else if (strcasecmp(k, "OLDLENGTHSCALE") == 0) oldLen = value;
    else if (strcasecmp(k, "CORNERS") == 0) corners = value;
    else if (strcasecmp(k, "BASEPT") == 0) base = value;
    else return false;
    // Skip to the end of this sublist.
    int depth = 1;
    for (r = key; r && depth > 0;) {
      r = r->next;
      if (!r) return false;
      if (r->restype == RTLB) ++depth;
      else if (r->restype == RTLE || r->restype == RTDOTE) --depth;
    }
    if (!r) return false;
  }
  auto scale = [](resbuf* v, double& out) -> bool {
    if (v && v->restype != RTNIL && v->restype != RTT && v->restype != RTREAL && v->restype != RTSHORT &&
        v->restype != RTLONG && v->restype != RTLE && v->restype != RTDOTE)
      return false;
    MvlScaleArg a;
    if (v && (v->restype == RTSHORT || v->restype == RTLONG)) a.value = v->restype == RTSHORT ? v->resval.i16 : v->resval.i32;
    else a.set(v && (v->restype == RTLE || v->restype == RTDOTE) ? nullptr : v);
    out = a.value;
    return true;
  };
  if (!scale(newSym, out.newSymbolScale) || !scale(oldSym, out.oldSymbolScale) ||
      !scale(newLen, out.newLengthScale) || !scale(oldLen, out.oldLengthScale))
    return false;
  if (corners && corners->restype != RTNIL && corners->restype != RTLE && corners->restype != RTDOTE) {
    resbuf* p = corners->restype == RTLB ? corners->next : corners;
    if (!p || p->restype != RT3DPOINT || !p->next || p->next->restype != RT3DPOINT) return false;
    for (int i = 0; i < 3; ++i) out.corner1[i] = p->resval.point[i];
    p = p->next;
    for (int i = 0; i < 3; ++i) out.corner2[i] = p->resval.point[i];
  }
  if (base && base->restype != RTNIL && base->restype != RTLE && base->restype != RTDOTE) {
    if (base->restype != RT3DPOINT && base->restype != RTPOINT) return false;
    for (int i = 0; i < 3; ++i) out.basePoint[i] = i < 2 || base->restype == RT3DPOINT ? base->resval.point[i] : 0.0;
    out.basePointGiven = 1;
  }
  return true;
}

// The keyword argument ((KEY value ...) ...) as key -> first element of its value.
struct SendArgs {
  resbuf* ss = nullptr;
  const char* act = nullptr;
  const char* sender = nullptr;
  resbuf* sendObj = nullptr;
  resbuf* data = nullptr;
  bool defop = true;
  bool defopSeen = false;
};

bool parseSendArgs(resbuf* args, SendArgs& out) {
  if (!args) return false;
  resbuf* r = args->restype == RTLB ? args->next : args;
  while (r && r->restype != RTLE) {
    if (r->restype != RTLB) return false;
    resbuf* key = r->next;
    if (!key || key->restype != RTSTR) return false;
    resbuf* value = key->next;
    const char* k = key->resval.str;
    const bool empty = !value || value->restype == RTLE || value->restype == RTDOTE;
    if (strcasecmp(k, "SS") == 0) {
      if (!empty && value->restype != RTPICKS && value->restype != RTNIL) return false;
      out.ss = !empty && value->restype == RTPICKS ? value : nullptr;
    } else if (strcasecmp(k, "ACT") == 0) {
      if (empty || value->restype != RTSTR) return false;
      out.act = value->resval.str;
    } else if (strcasecmp(k, "SENDER") == 0) {
      if (!empty && value->restype == RTSTR) out.sender = value->resval.str;
      else if (!empty && value->restype != RTNIL) return false;
    } else if (strcasecmp(k, "SENDOBJ") == 0) {
      if (!empty && value->restype == RTENAME) out.sendObj = value;
      else if (!empty && value->restype != RTNIL) return false;
    } else if (strcasecmp(k, "DATA") == 0) {
      out.data = empty ? nullptr : value;
    } else if (strcasecmp(k, "DEFOP") == 0) {
      out.defop = !empty && value->restype != RTNIL;
    } else {
      return false;
    }
    int depth = 1;
    for (r = key; r && depth > 0;) {
      r = r->next;
      if (!r) return false;
      if (r->restype == RTLB) ++depth;
      else if (r->restype == RTLE || r->restype == RTDOTE) --depth;
    }
    if (!r) return false;
    r = r->next;
  }
  return out.act != nullptr;
}

int mvlobjsendmsgss() {
  try {
    mvl_set_mvl_trace(1);
    resbuf* args = mvl_getargs();
    SendArgs a;
    int status = 0;
    if (!parseSendArgs(args, a)) status = 10;
    KvDbObjectId sender;
    if (!status && a.sendObj && kvdbGetObjectId(sender, a.sendObj->resval.name) != Kv::eOk) status = 15;
    KvNvObjRescaleData rescale;
    void* data = a.data;
    if (!status && strcasecmp(a.act, "RS") == 0) {
      // A list value as DATA: its elements are the keyword sublists.
      if (!rescaleData(a.data, rescale)) status = 20;
      data = &rescale;
    }
    if (status) return mvl_returnrserr();
    kds_name set = {0, 0};
    bool own = false;
    if (a.ss) {
      set[0] = a.ss->resval.name[0];
      set[1] = a.ss->resval.name[1];
    } else {
      MvlSsgetRequest request;
      if (mvl_ssget(&request) != MVL_SSGET_SELECTED) return mvl_returnrsrslt();
      set[0] = request.result[0];
      set[1] = request.result[1];
      own = true;
    }
    int flags = 0;
    KvNvObjMgr* mgr = manager();
    // What the objects answer is theirs; the call itself succeeded once the message went out.
    const int result = mgr ? mgr->sendMessage(a.act, set, a.sender, sender, data, &flags, a.defop ? 1 : 0) : 1;
    if (own) mvl_ssfree(set);
    return result != 0 ? mvl_returnrserr() : mvl_returnrsrslt();
  } catch (...) {
    return mvl_returnrserr();
  }
}

void knobjdump() {
  const char* prompts[4] = {"\nRX-class name (ENTER for none): ", "\nDXF name (ENTER for none): ",
                            "\nOwner (ENTER for none): ", "\nSort (ENTER for none): "};
  char answers[4][133] = {"", "", "", ""};
  for (int i = 0; i < 4; ++i)
    if (kvedGetString(0, prompts[i], answers[i], sizeof answers[i]) != RTNORM) return;
  if (auto* mgr = static_cast<KvNvObjMgrImpl*>(mvl_obj_getobjectmgr()))
    mgr->dump(answers[0], answers[1], answers[2], answers[3]);
}

const mvl_cmd_descriptor s_powerDescriptors[] = {
    {"C:KNPOWEREDIT", MVL_CMD_LISPFUNC, c_knpoweredit},
    {"C:KNPOWERCOPY", MVL_CMD_LISPFUNC, c_knpowercopy},
    {"C:KNPOWERRECALL", MVL_CMD_LISPFUNC, c_knpowerrecall},
    {"C:KNPOWERERASE", MVL_CMD_LISPFUNC, c_knpowererase},
    {"knobjdump", 0, nullptr, knobjdump},
    {"mvlobjsendmsgss", MVL_CMD_LISPFUNC, mvlobjsendmsgss},
};

[[maybe_unused]] const bool s_powerAdded = mvl_cmd_add_statics(s_powerDescriptors);

}  // namespace
