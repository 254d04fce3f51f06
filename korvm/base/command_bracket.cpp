// Command bracketing around the save stack, the scoped saver and the script functions.
#include "korvm/base/command_bracket.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "korvane/ed/kved_editor.h"
#include "korvane/ed/kved_script.h"
#include "korvane/rx/kvrx.h"
#include "korvm/app/command_registry.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/save_stack.h"
#include "korvm/base/script_call.h"
#include "korvm/input/ss_registry.h"
#include "kvme/kn2d_struct_service.h"
#include "kvme/kvme_cmd_state.h"

namespace {

// CMDACTIVE bits of a command, transparent command, script, dialog or DDE running.
constexpr int16_t kCmdRunning = 1 | 2 | 4 | 8 | 16;

bool getShort(const char* var, int16_t* out) {
  resbuf rb{};
  if (kvedGetVar(var, &rb) != RTNORM) return false;
  if (rb.restype == RTSHORT) {
    *out = rb.resval.i16;
    return true;
  }
  if (rb.restype == RTSTR) free(rb.resval.str);
  return false;
}

bool setShort(const char* var, int16_t value) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = value;
  return mvl_setvar_ifchanged(var, &rb) == RTNORM;
}

// A reference is being edited in place (REFEDITNAME names it).
bool refEditing() {
  resbuf rb{};
  if (kvedGetVar("REFEDITNAME", &rb) != RTNORM || rb.restype != RTSTR) return false;
  bool editing = rb.resval.str && *rb.resval.str;
  free(rb.resval.str);
  return editing;
}

void sendStarted(int level, int flags) {
  if (MvDisp* disp = mvl_disp_get()) disp->sendCmdStarted(level, flags);
}

void sendEnded(int level, int flags) {
  if (MvDisp* disp = mvl_disp_get()) disp->sendCmdEnded(level, flags);
}

// The host offers no undo controller on its databases, so groups go through its UNDO command.
bool openUndoGroup() {
  return kvedCommand(RTSTR, "_.UNDO", RTSTR, "_A", RTSTR, "_OFF", RTSTR, "_.UNDO", RTSTR, "_BE", RTNONE) ==
         RTNORM;
}

bool endUndoGroup() { return kvedCommand(RTSTR, "_.UNDO", RTSTR, "_E", RTNONE) == RTNORM; }

bool appContext() {
  KvApDocManager* dm = kvDocManagerPtr();
  return dm && dm->isApplicationContext();
}

}  // namespace

KvKn2dStructApi* mvl_getKn2dStructApi() {
  // Looked up on every call: the service may be withdrawn at any time, and a kept pointer
  // would outlive it.
  KvRxDictionary* reg = kvrxSysRegistry();
  KvRxObject* dictObj = reg ? reg->at("ServiceDictionary") : nullptr;
  if (!dictObj || !dictObj->isKindOf(KvRxDictionary::desc())) return nullptr;
  KvImService* service = KvImService::cast(static_cast<KvRxDictionary*>(dictObj)->at(KN2D_STRUCT_SERVICE_NAME));
  KvKn2dStructObject* object = service ? service->object() : nullptr;
  return object ? object->api() : nullptr;
}

int mvl_saveex(int flags, void* reserved) {
  (void)reserved;
  MvlSaveStackImpl* stack = dynamic_cast<MvlSaveStackImpl*>(mvl_savegetstack());
  if (!stack) return 0;
  int level = stack->count();
  // The host offers no editing of references in place with a long transaction of its own, so
  // an edit in progress always refuses; its refusal text is not among the host's resources.
  if ((flags & 0x800) && refEditing()) return 0;
  if (flags & 0x1000) {
    KvImAllowCmdStateObj check("", 1, 2719743, 8, 512);
    if (!check.isCmdAllowed(!(flags & 0x2000))) return 0;
  }
  stack->publishAliases = level == 0 ? 1 : 0;
  int pushed = stack->push(flags);
  stack->publishAliases = 0;
  if (pushed != kMvlSaveOk) return 0;
  if (level > 0) {
    sendStarted(level, flags);
    return 1;
  }

  // The outermost level. What was changed is taken back when a later step fails.
  bool cmdechoRead = false, stateTaken = false, groupOpened = false;
  KvKn2dStructApi* api = nullptr;
  bool ok = false;
  stack->noUndoGroup = 0;
  do {
    int16_t echo = 0;
    if (!getShort("CMDECHO", &echo)) break;
    stack->savedCmdecho = echo;
    cmdechoRead = true;
    api = mvl_getKn2dStructApi();
    if (!api) break;
    stack->saved2dStructState = api->state();
    stateTaken = true;
    if (!setShort("CMDECHO", 0)) break;
    int16_t cmdActive = 0, undoCtl = 0;
    if (!getShort("CMDACTIVE", &cmdActive) || !getShort("UNDOCTL", &undoCtl)) break;
    if ((flags & 0x400) || (cmdActive & kCmdRunning) ||
        (undoCtl & (KV_UNDOCTL_ON | KV_UNDOCTL_ONE)) == (KV_UNDOCTL_ON | KV_UNDOCTL_ONE) ||
        !(undoCtl & KV_UNDOCTL_ON) || appContext()) {
      stack->noUndoGroup = 1;
    } else if ((undoCtl & KV_UNDOCTL_GROUP) && api->groupOpen()) {
      stack->noUndoGroup = 1;
      api->handOver(1);
    } else {
      if (!openUndoGroup()) break;
      groupOpened = true;
    }
    if (!setShort("EXPERT", 5)) break;
    if (!(flags & 0x080) && !setShort("BLIPMODE", 0)) break;
    ok = true;
  } while (false);

  if (ok) {
    sendStarted(0, flags);
    return 1;
  }
  // Nothing of a failed opening stays behind: the level (its items restore EXPERT and
  // BLIPMODE), the undo group, CMDECHO and the service's state.
  if (stack->pop(flags) != kMvlSaveOk) mvl_set_mvl_trace(1);
  if (groupOpened) endUndoGroup();
  if (cmdechoRead) setShort("CMDECHO", stack->savedCmdecho);
  if (stateTaken && api) api->setState(stack->saved2dStructState);
  stack->noUndoGroup = 0;
  return 0;
}

int mvl_save(int flags) { return mvl_saveex(flags, nullptr); }

int mvl_svcom(void) { return mvl_save(0x500) == 1 && mvl_se() == 1 ? 1 : 0; }

int mvl_unsave(int flags) {
  MvlSaveStackImpl* stack = dynamic_cast<MvlSaveStackImpl*>(mvl_savegetstack());
  if (!stack) return 0;
  int n = stack->count();
  // With no level open there is nothing of a bracket to end or give back.
  if (n == 0) return (flags & 0x002) ? 1 : 0;
  int16_t cmdActive = 0;
  bool cmdActiveRead = getShort("CMDACTIVE", &cmdActive);
  if (n == 1) {
    mvl_ssdelall(0);
    kvedPutSym("MVLZVIQSVD", nullptr);
  }
  int result = 1;
  // The level is closed even when a host variable cannot be read or set; that is reported.
  if (!cmdActiveRead || !setShort("ATTDIA", 1)) result = 0;
  sendEnded(n - 1, flags);
  if (stack->pop(flags) != kMvlSaveOk) result = 0;
  if (n - stack->count() > 1 && !(flags & 0x003)) mvl_set_mvl_trace(1);

  if (stack->count() == 0) {
    if (!(cmdActive & kCmdRunning) && !stack->noUndoGroup) {
      KvKn2dStructApi* api = mvl_getKn2dStructApi();
      if (api && api->closingQuery(0)) {
        api->handOver(1);
      } else if (!endUndoGroup()) {
        mvl_set_mvl_trace(1);
        result = 0;
      }
    }
    if (!setShort("CMDECHO", stack->savedCmdecho)) result = 0;
    KvKn2dStructApi* api = mvl_getKn2dStructApi();
    if (!api || api->setState(stack->saved2dStructState) != 0) {
      mvl_set_mvl_trace(1);
      result = 0;
    }
    stack->noUndoGroup = 0;
  }
  return result;
}

int mvl_uncom(void) { return mvl_unsave(0x101) == 1 ? 1 : 0; }

int mvl_se(void) {
  static const char* const kZero[] = {"CMDECHO", "BLIPMODE", "LIMCHECK", "ORTHOMODE",
                                      "OSMODE",  "SNAPMODE", "PLINEWID", "PICKSTYLE"};
  for (const char* var : kZero) {
    resbuf rb{};
    rb.restype = RTSHORT;
    rb.resval.i16 = 0;
    if (kvedSetVar(var, &rb) != RTNORM) return 0;
  }
  resbuf one{};
  one.restype = RTSHORT;
  one.resval.i16 = 1;
  return kvedSetVar("OSNAPCOORD", &one) == RTNORM ? 1 : 0;
}

int mvl_getsetshowtabs(int mode, KvApDocument* doc) {
  (void)mode;
  (void)doc;
  return 0;
}

KvNvSaverImplObj::~KvNvSaverImplObj() {
  if (m_status == 1) mvl_unsave(m_innerOnly);
}

int KvNvSaverImplObj::save(int flags, void* reserved) {
  if (m_status == 0) {
    m_status = static_cast<int16_t>(mvl_saveex(flags, reserved));
    m_innerOnly = static_cast<uint8_t>(flags & 0x001);
  }
  return m_status;
}

KvNvSaverImpl* mvl_create_saver() { return new (std::nothrow) KvNvSaverImplObj(); }

namespace {

int levels() {
  MvlSaveStack* stack = mvl_savegetstack();
  return stack ? stack->count() : -1;
}

// Opens a level and answers the number of levels before it; error when it cannot be opened.
int saveAndAnswer(int flags) {
  int before = levels();
  if (before < 0 || mvl_save(flags) != 1) return mvl_returnrserr();
  mvl_retint(before);
  return mvl_returnrsrslt();
}

int fnSvc() {
  mvl_set_mvl_trace(1);
  const resbuf* args = mvl_getargs();
  return saveAndAnswer(args && args->restype == RTSHORT ? args->resval.i16 : 0);
}
int fnSvlllc() {
  mvl_set_mvl_trace(1);
  return saveAndAnswer(0x040);
}
int fn1svc() {
  mvl_set_mvl_trace(1);
  return saveAndAnswer(0x001);
}
int fnSvcom() {
  mvl_set_mvl_trace(1);
  mvl_svcom();
  mvl_retvoid();
  return mvl_returnrsrslt();
}
int fnUnc() {
  mvl_set_mvl_trace(1);
  const resbuf* args = mvl_getargs();
  int flags = 0;
  if (args) {
    if (args->restype != RTSHORT) return mvl_returnrserr();
    flags = args->resval.i16;
  }
  mvl_unsave(flags);
  mvl_retint(levels() < 0 ? 0 : levels());
  return mvl_returnrsrslt();
}
int fnErrunc() {
  mvl_set_mvl_trace(1);
  mvl_unsave(0x002);
  mvl_retvoid();
  return mvl_returnrsrslt();
}
int fn1unc() {
  mvl_set_mvl_trace(1);
  if (mvl_unsave(0x001) != 1) return mvl_returnrserr();
  mvl_retint(levels() < 0 ? 0 : levels());
  return mvl_returnrsrslt();
}
int fnUncom() {
  mvl_set_mvl_trace(1);
  mvl_uncom();
  mvl_retvoid();
  return mvl_returnrsrslt();
}
int fnSe() {
  mvl_set_mvl_trace(1);
  mvl_se();
  mvl_retvoid();
  return mvl_returnrsrslt();
}
int fnGetUndoCtl() {
  mvl_set_mvl_trace(1);
  int16_t ctl = 0;
  if (getShort("UNDOCTL", &ctl)) mvl_retint(ctl);
  else mvl_retnil();
  return mvl_returnrsrslt();
}

const mvl_cmd_descriptor kSvc = {"mvlsvc", MVL_CMD_LISPFUNC, fnSvc, nullptr, nullptr, nullptr};
const mvl_cmd_descriptor kSvlllc = {"mvlsvlllc", MVL_CMD_LISPFUNC, fnSvlllc, nullptr, nullptr, nullptr};
const mvl_cmd_descriptor k1svc = {"mvl1svc", MVL_CMD_LISPFUNC, fn1svc, nullptr, nullptr, nullptr};
const mvl_cmd_descriptor kSvcom = {"mvlsvcom", MVL_CMD_LISPFUNC, fnSvcom, nullptr, nullptr, nullptr};
const mvl_cmd_descriptor kUnc = {"mvlunc", MVL_CMD_LISPFUNC, fnUnc, nullptr, nullptr, nullptr};
const mvl_cmd_descriptor kErrunc = {"mvlerrunc", MVL_CMD_LISPFUNC, fnErrunc, nullptr, nullptr, nullptr};
const mvl_cmd_descriptor k1unc = {"mvl1unc", MVL_CMD_LISPFUNC, fn1unc, nullptr, nullptr, nullptr};
const mvl_cmd_descriptor kUncom = {"mvluncom", MVL_CMD_LISPFUNC, fnUncom, nullptr, nullptr, nullptr};
const mvl_cmd_descriptor kSe = {"mvlse", MVL_CMD_LISPFUNC, fnSe, nullptr, nullptr, nullptr};
const mvl_cmd_descriptor kGetUndoCtl = {"mvlgetundoctl", MVL_CMD_LISPFUNC, fnGetUndoCtl, nullptr, nullptr, nullptr};
mvl_cmd_node* s_svc = mvl_cmd_add_static(&kSvc);
mvl_cmd_node* s_svlllc = mvl_cmd_add_static(&kSvlllc);
mvl_cmd_node* s_1svc = mvl_cmd_add_static(&k1svc);
mvl_cmd_node* s_svcom = mvl_cmd_add_static(&kSvcom);
mvl_cmd_node* s_unc = mvl_cmd_add_static(&kUnc);
mvl_cmd_node* s_errunc = mvl_cmd_add_static(&kErrunc);
mvl_cmd_node* s_1unc = mvl_cmd_add_static(&k1unc);
mvl_cmd_node* s_uncom = mvl_cmd_add_static(&kUncom);
mvl_cmd_node* s_se = mvl_cmd_add_static(&kSe);
mvl_cmd_node* s_getUndoCtl = mvl_cmd_add_static(&kGetUndoCtl);

// The stand-in of the 2D-structure service comes and goes with the module.
int32_t mvl_bracket_module(int32_t event) {
  if (event == kMvlModuleStart) kvmeInstallKn2dStructService();
  else if (event == kMvlModuleUnload) kvmeRemoveKn2dStructService();
  return 0;
}
MvlModuleCallback s_bracketModule(mvl_bracket_module);

}  // namespace
