// The script functions of the 2D-structure component: each turns its arguments into object
// ids, calls one operation of the component's interface and turns the answer back into entity
// names. Without the component every function answers the error status, except
// mvl2DSForceUpdate and mvl2DSEntlast, which never fail. Nothing here keeps state.
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/script_call.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "kvme/kn2d_struct_service.h"
#include "kvme/kvme_db_util.h"

namespace {

using Ids = KvArray<KvDbObjectId>;

// The ids of the entity names between the first list begin and its end (names in lists nested
// deeper and other elements left aside); no list: none. False when a name names no object.
bool nameList(const resbuf* arg, Ids& ids, const resbuf** after = nullptr) {
  ids.clear();
  while (arg && arg->restype != RTLB) arg = arg->next;
  if (after) *after = nullptr;
  if (!arg) return true;
  int depth = 0;
  for (; arg; arg = arg->next) {
    if (arg->restype == RTLB) ++depth;
    else if (arg->restype == RTLE && --depth == 0) break;
    else if (arg->restype == RTENAME && depth == 1) {
      int64_t name[2] = {arg->resval.name[0], arg->resval.name[1]};
      KvDbObjectId id = MvCast::from(name);
      if (id.isNull()) return false;
      ids.push_back(id);
    }
  }
  if (after && arg) *after = arg->next;
  return true;
}

// An entity argument: an entity name (one id) or a selection set (its members), at least one.
bool entityArgument(const resbuf* arg, Ids& ids) {
  ids.clear();
  if (!arg) return false;
  int64_t name[2] = {arg->resval.name[0], arg->resval.name[1]};
  if (arg->restype == RTENAME) {
    KvDbObjectId id = MvCast::from(name);
    if (!id.isNull()) ids.push_back(id);
  } else if (arg->restype != RTPICKS || !MvCast::convert(name, ids)) {
    return false;
  }
  return !ids.empty();
}

// The ids as a list of entity names, nil for none; the error status when one cannot be named.
int answerIds(const Ids& ids) {
  KvRbChain list;
  KvRbAppender tail(list);
  for (const KvDbObjectId& id : ids) {
    int64_t name[2] = {0, 0};
    if (!MvCast::convert(id, name) || !tail.append(kvutBuildList(RTENAME, name, 0))) return mvl_returnrserr();
  }
  return mvl_answer_list(list);
}

int answerName(KvDbObjectId id) {
  int64_t name[2] = {0, 0};
  if (id.isNull() || !MvCast::convert(id, name)) return mvl_answer_nil();
  return mvl_answer(mvl_retname(name, RTENAME));
}

int answerBool(bool value) { return value ? mvl_answer_t() : mvl_answer_nil(); }

// What answers nothing: the script sees nil.
constexpr int kNothing = 1;

// Runs body with the component's interface; the error status without one.
template <class Body>
int withApi(Body body) {
  KvKn2dStructApi* api = mvl_getKn2dStructApi();
  return api ? body(*api) : mvl_returnrserr();
}

int lispIsLegacyMode() {
  return withApi([](KvKn2dStructApi& api) { return answerBool(api.isLegacyMode(true)); });
}

int lispUpdate() {
  return withApi([](KvKn2dStructApi& api) {
    api.update();
    return kNothing;
  });
}

int lispClearTarget() {
  return withApi([](KvKn2dStructApi& api) {
    api.clearTarget();
    return kNothing;
  });
}

int lispSSGetFilterDisable() {
  return withApi([](KvKn2dStructApi& api) { return api.disableSelectionFilter(0) ? mvl_returnrserr() : kNothing; });
}

// (mvlSetUnsupEntFlag T|nil)
int lispSetUnsupEntFlag() {
  const resbuf* arg = mvl_getargs();
  if (!arg || (arg->restype != RTT && arg->restype != RTNIL)) return mvl_returnrserr();
  const bool on = arg->restype == RTT;
  return withApi([on](KvKn2dStructApi& api) { return answerBool(api.setUnsupportedEntityFlag(on)); });
}

// An update of an active structure before the host's undo steps.
template <Kv::ErrorStatus (*Step)()>
int lispUndo() {
  return withApi([](KvKn2dStructApi& api) {
    if (api.isActive(false)) api.update();
    return Step() == Kv::eOk ? kNothing : mvl_returnrserr();
  });
}

// (mvl2DSForceUpdate flag [mode]): never an error; nil without the component, with an inactive
// structure or without a flag.
int lispForceUpdate() {
  const resbuf* arg = mvl_getargs();
  KvKn2dStructApi* api = mvl_getKn2dStructApi();
  if (!arg || !api || !api->isActive(false)) return mvl_answer_nil();
  const bool zero = arg->restype == RTNIL || (arg->restype == RTSHORT && arg->resval.i16 == 0) ||
                    (arg->restype == RTLONG && arg->resval.i32 == 0) || (arg->restype == RTREAL && arg->resval.real == 0);
  int mode = -1;
  if (const resbuf* m = arg->next; m && m->restype == RTSHORT && (m->resval.i16 == -2 || m->resval.i16 == -3))
    mode = m->resval.i16;
  const bool forced = api->forceUpdate(!zero);
  api->setForceUpdateMode(mode);
  return answerBool(forced);
}

// (mvlGetEntityView ename)
int lispGetEntityView() {
  const resbuf* arg = mvl_getargs();
  return withApi([arg](KvKn2dStructApi& api) {
    Ids ids;
    if (!arg || arg->restype != RTENAME || !entityArgument(arg, ids)) return mvl_returnrserr();
    Ids view;
    return api.getEntityView(ids[0], view) ? mvl_returnrserr() : answerIds(view);
  });
}

// (mvl2DSEntlast): the structure's last entity while it is active, else the drawing's.
int lispEntlast() {
  KvKn2dStructApi* api = mvl_getKn2dStructApi();
  if (api && api->isActive(false)) {
    KvDbObjectId last;
    if (api->lastEntity(last)) return mvl_answer_nil();
    return answerName(last);
  }
  kds_name last = {0, 0};
  if (kvdbEntLast(last) != RTNORM) return mvl_answer_nil();
  return mvl_answer(mvl_retname(last, RTENAME));
}

// (mvlCreateFolder name (ename ...)) and (mvlCreateFolderAndActivate name (ename ...))
template <bool Activate>
int lispCreateFolder() {
  const resbuf* arg = mvl_getargs();
  return withApi([arg](KvKn2dStructApi& api) {
    Ids ids;
    if (!arg || arg->restype != RTSTR || !nameList(arg->next, ids)) return mvl_returnrserr();
    if (!Activate) return api.createFolder(arg->resval.str, ids) ? mvl_returnrserr() : answerIds(ids);
    Ids out;
    return api.createFolderAndActivate(arg->resval.str, out, ids) ? mvl_returnrserr() : answerIds(out);
  });
}

// (mvlActivateView (ename ...)) and (mvlActivateViewAsAltTarget (ename ...))
template <bool AltTarget>
int lispActivateView() {
  const resbuf* arg = mvl_getargs();
  return withApi([arg](KvKn2dStructApi& api) {
    Ids ids;
    if (!nameList(arg, ids)) return mvl_returnrserr();
    const int status = AltTarget ? api.activateViewAsAltTarget(ids) : api.activateView(ids);
    return status ? mvl_returnrserr() : answerIds(ids);
  });
}

// (mvlAddEnt2View (ename ...)|ss [(ename ...)])
int lispAddEnt2View() {
  const resbuf* arg = mvl_getargs();
  return withApi([arg](KvKn2dStructApi& api) {
    Ids ids, view;
    const resbuf* rest = nullptr;
    bool ok = false;
    if (arg && arg->restype == RTPICKS) {
      ok = entityArgument(arg, ids);
      rest = arg->next;
    } else if (arg && arg->restype == RTLB) {
      ok = nameList(arg, ids, &rest);
    }
    if (!ok) return mvl_returnrserr();
    const bool second = rest && rest->restype == RTLB;
    if (second && !nameList(rest, view)) return mvl_returnrserr();
    return api.addEntitiesToView(ids, second ? &view : nullptr) ? mvl_returnrserr() : mvl_answer_t();
  });
}

// (mvlEraseView (ename ...) [T])
int lispEraseView() {
  const resbuf* arg = mvl_getargs();
  return withApi([arg](KvKn2dStructApi& api) {
    Ids ids;
    if (!nameList(arg, ids)) return mvl_returnrserr();
    bool flag = false;
    for (const resbuf* a = arg; a; a = a->next) flag = flag || a->restype == RTT;
    return api.eraseView(ids, flag) ? mvl_returnrserr() : kNothing;
  });
}

// The functions on an entity argument.
int lispIsInActiveTarget() {
  const resbuf* arg = mvl_getargs();
  return withApi([arg](KvKn2dStructApi& api) {
    Ids ids;
    return entityArgument(arg, ids) ? answerBool(api.inActiveTarget(ids)) : mvl_returnrserr();
  });
}

int lispAddUnsupEnts() {
  const resbuf* arg = mvl_getargs();
  return withApi([arg](KvKn2dStructApi& api) {
    Ids ids;
    return entityArgument(arg, ids) && !api.addUnsupportedEntities(ids) ? kNothing : mvl_returnrserr();
  });
}

int lispRestoreEnt() {
  const resbuf* arg = mvl_getargs();
  return withApi([arg](KvKn2dStructApi& api) {
    Ids ids;
    KvDbObjectId restored;
    if (!entityArgument(arg, ids) || api.restoreEntity(restored, ids)) return mvl_returnrserr();
    return answerName(restored);
  });
}

int lispRestorePowerObj() {
  const resbuf* arg = mvl_getargs();
  return withApi([arg](KvKn2dStructApi& api) {
    Ids ids;
    return entityArgument(arg, ids) ? answerBool(api.restorePowerObject(ids)) : mvl_returnrserr();
  });
}

const mvl_cmd_override kSaveMask[] = {{MVL_CMD_OVR_SAVEFLAGS, 15}, {0, 0}};
#define STRUCT_FN(name, handler) {name, MVL_CMD_LISPFUNC, mvl_guarded<handler>, nullptr, nullptr, kSaveMask}
const mvl_cmd_descriptor kFunctions[] = {
    STRUCT_FN("mvlIsLegacyMode", lispIsLegacyMode),
    STRUCT_FN("mvlUpdate", lispUpdate),
    STRUCT_FN("mvlClearTarget", lispClearTarget),
    STRUCT_FN("mvlSSGetFilterDisable", lispSSGetFilterDisable),
    STRUCT_FN("mvlSetUnsupEntFlag", lispSetUnsupEntFlag),
    STRUCT_FN("mvlUndoMark", lispUndo<DbUtil::undoMark>),
    STRUCT_FN("mvlUndoBack", lispUndo<DbUtil::undoBack>),
    STRUCT_FN("mvl2DSForceUpdate", lispForceUpdate),
    STRUCT_FN("mvlGetEntityView", lispGetEntityView),
    STRUCT_FN("mvl2DSEntlast", lispEntlast),
    STRUCT_FN("mvlCreateFolder", lispCreateFolder<false>),
    STRUCT_FN("mvlCreateFolderAndActivate", lispCreateFolder<true>),
    STRUCT_FN("mvlActivateView", lispActivateView<false>),
    STRUCT_FN("mvlActivateViewAsAltTarget", lispActivateView<true>),
    STRUCT_FN("mvlAddEnt2View", lispAddEnt2View),
    STRUCT_FN("mvlEraseView", lispEraseView),
    STRUCT_FN("mvlIsInActiveTarget", lispIsInActiveTarget),
    STRUCT_FN("mvlAddUnsupEnts", lispAddUnsupEnts),
    STRUCT_FN("mvlRestoreEnt", lispRestoreEnt),
    STRUCT_FN("mvlRestorePowerObj", lispRestorePowerObj),
};
#undef STRUCT_FN
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
