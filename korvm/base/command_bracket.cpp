// Command bracketing around the save stack and the scoped saver (the script functions:
// command_bracket_script.cpp).
#include "korvm/base/command_bracket.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_host_services.h"
#include "korvane/db/kvdb_undo.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ed/long_transactions.h"
#include "korvane/rx/kvrx.h"
#include "korvm/base/frame_hooks.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/refedit_strings.h"
#include "korvm/base/save_items.h"
#include "korvm/base/save_stack.h"
#include "korvm/base/script_call.h"
#include "kvme/kn2d_struct_service.h"
#include "kvme/kvme_cmd_state.h"
#include "kvme/kvme_services.h"
#include "mavren/mvl_output.h"

namespace {

// CMDACTIVE bits of a command, transparent command, script, dialog or DDE running.
constexpr int16_t kCmdRunning = 1 | 2 | 4 | 8 | 16;

// A reference is being edited in place (REFEDITNAME names it).
bool refEditing() {
  resbuf rb{};
  if (kvedGetVar("REFEDITNAME", &rb) != RTNORM || rb.restype != RTSTR) return false;
  bool editing = rb.resval.str && *rb.resval.str;
  free(rb.resval.str);
  return editing;
}

// Commands that refuse reference editing in place still run while the current document's long
// transaction edits its own model space in itself.
bool refEditRefuses() {
  if (!refEditing()) return false;
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  KvApLongTransactionManager* manager = kvapLongTransactionManager();
  KvDbLongTransaction* lt = doc && manager ? manager->currentLongTransactionFor(doc) : nullptr;
  return !(lt && doc->database() && lt->originBlock() == lt->destinationBlock() &&
           lt->originBlock() == doc->database()->modelSpaceId());
}

// Text 13 of the host's reference-edit resources, with the running command's names for its
// placeholder; without a command (a script function called on its own) the placeholder and
// the blank after it are left out.
void printRefEditRefusal() {
  MvString text;
  mvl_refedit_loadstr(text, 13);
  std::string names;
  resbuf value{};
  if (kvedGetVar("CMDNAMES", &value) == RTNORM && value.restype == RTSTR) {
    if (value.resval.str) names = value.resval.str;
    free(value.resval.str);
  }
  size_t at = text.find("%s");
  if (at != MvString::npos) {
    size_t cut = 2;
    if (names.empty() && text.at(at + 2) == ' ') cut = 3;
    text = text.left(at) + names.c_str() + text.mid(at + cut);
  }
  if (!text.isEmpty()) mvl_prompt(text.c_str());
}

// The bracket's notices go up to the application frame, which announces them to the other
// components.
void sendStarted(int level, int flags) {
  if (auto started = mvl_frame_hooks().commandStarted) started(level, flags);
}

void sendEnded(int level, int flags) {
  if (auto ended = mvl_frame_hooks().commandEnded) ended(level, flags);
}

// The command whose editor state makes the group go through the host's UNDO command.
constexpr const char kLegible[] = "KNLEGIBLE";

// The working drawing's undo controller when the group goes through it: KvMe has a current
// document that runs a command of its own or whose editor state does not name "KNLEGIBLE".
// Null when the host's UNDO command takes the group instead.
KvDbUndoController* groupController() {
  KvMeDoc* kd = KvMeService::service()->currentDoc();
  if (!kd) return nullptr;
  if (!kd->hasCurrentCommand()) {
    const char* cmd = kd->editorStateCommand();
    if (cmd && strcasecmp(cmd, kLegible) == 0) return nullptr;
  }
  KvDbDatabase* db = kvdbWorkingDatabase();
  return db ? db->undoController() : nullptr;
}

// Auto off and a group begun: the controller's first operation with 0 and its second, or the
// same through the UNDO command.
bool openUndoGroup() {
  if (KvDbUndoController* undo = groupController())
    return undo->setAutoGrouping(0) == 0 && undo->beginGroup() == 0;
  return kvedCommand(RTSTR, "_.UNDO", RTSTR, "_A", RTSTR, "_OFF", RTSTR, "_.UNDO", RTSTR, "_BE", RTNONE) ==
         RTNORM;
}

bool endUndoGroup() {
  if (KvDbUndoController* undo = groupController()) return undo->endGroup() == 0;
  return kvedCommand(RTSTR, "_.UNDO", RTSTR, "_E", RTNONE) == RTNORM;
}

bool appContext() {
  KvApDocManager* dm = kvDocManagerPtr();
  return dm && dm->isApplicationContext();
}

// Per open document: ends the command's undo group when the editor becomes quiescent (the end
// was handed to it by the outermost mvl_unsave) and shows the layout tabs the program hid.
class TabQuiescentReactor : public KvEdInputContextReactor {
 public:
  explicit TabQuiescentReactor(KvApDocument* doc) : m_doc(doc) {}
  void beginQuiescentState() override;
  uint8_t pending = 0;

 private:
  KvApDocument* m_doc;
};

// The current document's layout-tab byte (1: the program hid the tabs) and quiescent reactor,
// switched by the dispatcher with the document; the host's tab display in force before the
// program hid the tabs.
uint8_t* g_curTabByte = nullptr;
TabQuiescentReactor* g_curTabReactor = nullptr;
int g_rememberedTabDisplay = 1;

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
  if ((flags & 0x800) && refEditRefuses()) {
    printRefEditRefusal();
    return 0;
  }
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
    if (!mvl_getvar_short("CMDECHO", &echo)) break;
    stack->savedCmdecho = echo;
    cmdechoRead = true;
    api = mvl_getKn2dStructApi();
    if (!api) break;
    stack->saved2dStructState = api->state();
    stateTaken = true;
    if (!mvl_setvar_short("CMDECHO", 0, true)) break;
    int16_t cmdActive = 0, undoCtl = 0;
    if (!mvl_getvar_short("CMDACTIVE", &cmdActive) || !mvl_getvar_short("UNDOCTL", &undoCtl)) break;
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
    if (!mvl_setvar_short("EXPERT", 5, true)) break;
    if (!(flags & 0x080) && !mvl_setvar_short("BLIPMODE", 0, true)) break;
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
  if (cmdechoRead) mvl_setvar_short("CMDECHO", stack->savedCmdecho, true);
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
  bool cmdActiveRead = mvl_getvar_short("CMDACTIVE", &cmdActive);
  if (n == 1) {
    mvl_module_callbacks_run(*mvl_savestack_level_end_hooks(), 0);
    kvedPutSym("MVLZVIQSVD", nullptr);
  }
  int result = 1;
  // The level is closed even when a host variable cannot be read or set; that is reported.
  if (!cmdActiveRead || !mvl_setvar_short("ATTDIA", 1, true)) result = 0;
  sendEnded(n - 1, flags);
  if (stack->pop(flags) != kMvlSaveOk) result = 0;
  if (n - stack->count() > 1 && !(flags & 0x003)) mvl_set_mvl_trace(1);

  if (stack->count() == 0) {
    if (!(cmdActive & kCmdRunning) && !stack->noUndoGroup) {
      KvKn2dStructApi* api = mvl_getKn2dStructApi();
      if (api && api->closingQuery(0)) {
        api->handOver(1);
      } else if (g_curTabReactor) {
        // Ended when the editor becomes quiescent, after everything the command runs.
        g_curTabReactor->pending = 1;
      } else if (!endUndoGroup()) {
        mvl_set_mvl_trace(1);
        result = 0;
      }
    }
    if (!mvl_setvar_short("CMDECHO", stack->savedCmdecho, true)) result = 0;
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
  for (const char* var : kZero)
    if (!mvl_setvar_short(var, 0, false)) return 0;
  return mvl_setvar_short("OSNAPCOORD", 1, false) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Layout tabs and the deferred end of the undo group, per document.

namespace {

class DocSwitchReactor;
DocSwitchReactor* g_docSwitch = nullptr;
int g_tabSlot = -1;
int g_quiescentSlot = -1;

// The documents' values, kept by the frame (null while it keeps none).
void* valueOf(int slot, KvApDocument* doc) {
  auto value = mvl_frame_hooks().documentValue;
  return value ? value(slot, doc) : nullptr;
}

void setValueOf(int slot, void* value, KvApDocument* doc) {
  if (auto set = mvl_frame_hooks().setDocumentValue) set(slot, value, doc);
}

uint8_t* tabByteOf(KvApDocument* doc) { return doc ? static_cast<uint8_t*>(valueOf(g_tabSlot, doc)) : nullptr; }

// A document gets its layout-tab byte (0) and its quiescent reactor.
void attachDocument(KvApDocument* doc) {
  if (!mvl_frame_hooks().documentValue || !doc || valueOf(g_quiescentSlot, doc)) return;
  uint8_t* byte = new (std::nothrow) uint8_t(0);
  TabQuiescentReactor* reactor = new (std::nothrow) TabQuiescentReactor(doc);
  if (!byte || !reactor) {
    delete byte;
    delete reactor;
    return;
  }
  setValueOf(g_tabSlot, byte, doc);
  setValueOf(g_quiescentSlot, reactor, doc);
  doc->addInputContextReactor(reactor);
  if (doc == kvDocManagerPtr()->curDocument()) {
    g_curTabByte = byte;
    g_curTabReactor = reactor;
  }
}

void detachDocument(KvApDocument* doc) {
  if (!mvl_frame_hooks().documentValue || !doc) return;
  uint8_t* byte = tabByteOf(doc);
  auto* reactor = static_cast<TabQuiescentReactor*>(valueOf(g_quiescentSlot, doc));
  if (g_curTabByte == byte) g_curTabByte = nullptr;
  if (g_curTabReactor == reactor) g_curTabReactor = nullptr;
  delete byte;
  if (reactor) {
    // A group whose end is still handed over ends now: left open it would take in every
    // later change.
    if (reactor->pending && doc->database())
      if (KvDbUndoController* undo = doc->database()->undoController()) undo->endGroup();
    doc->removeInputContextReactor(reactor);
    delete reactor;
  }
  setValueOf(g_tabSlot, nullptr, doc);
  setValueOf(g_quiescentSlot, nullptr, doc);
}

// Keeps the host's tab display per document: hidden while the program hides a document's tabs.
class DocSwitchReactor final : public KvApDocManagerReactor {
 public:
  void documentCreated(KvApDocument* doc) override { attachDocument(doc); }
  void documentToBeDestroyed(KvApDocument* doc) override { detachDocument(doc); }
  void documentBecameCurrent(KvApDocument* doc) override {
    uint8_t* byte = tabByteOf(doc);
    if (byte && s_pServices) s_pServices->setLayoutTabDisplay(*byte == 1 ? 0 : g_rememberedTabDisplay);
  }
  void documentToBeDeactivated(KvApDocument* doc) override {
    uint8_t* byte = tabByteOf(doc);
    if (byte && *byte != 1 && s_pServices) g_rememberedTabDisplay = s_pServices->layoutTabDisplay();
  }
};

void TabQuiescentReactor::beginQuiescentState() {
  if (pending) {
    // KvMe's transaction of the command is committed and a new one opened, so that the group
    // ends with everything the command did; the group belongs to this reactor's document.
    if (m_doc->transactionManager()->numActiveTransactions() == 1)
      if (KvMeDoc* kd = KvMeService::service()->document(m_doc))
        if (kd->transactionManager()->closeTransaction(true) == 0) kd->transactionManager()->openTransaction();
    if (KvDbUndoController* undo = m_doc->database() ? m_doc->database()->undoController() : nullptr)
      undo->endGroup();
    pending = 0;
  }
  if (g_curTabByte && *g_curTabByte == 1) mvl_getsetshowtabs(0, nullptr);
}

int32_t mvl_tabs_module(int32_t event) {
  const MvlFrameHooks& frame = mvl_frame_hooks();
  if (!frame.addDocumentSlot || !frame.bindCurrentValue || !frame.unbindCurrentValue || !frame.addDocumentClient ||
      !frame.removeDocumentClient)
    return 0;
  KvApDocManager* dm = kvDocManagerPtr();
  if (event == kMvlModuleStart && !g_docSwitch) {
    g_tabSlot = frame.addDocumentSlot();
    g_quiescentSlot = frame.addDocumentSlot();
    frame.bindCurrentValue(g_tabSlot, reinterpret_cast<void**>(&g_curTabByte));
    frame.bindCurrentValue(g_quiescentSlot, reinterpret_cast<void**>(&g_curTabReactor));
    g_docSwitch = new DocSwitchReactor();
    if (s_pServices) g_rememberedTabDisplay = s_pServices->layoutTabDisplay();
    frame.addDocumentClient(g_docSwitch, "DocSwitchReactor");
    // Documents open before the module came get theirs as well.
    if (dm)
      for (KvApDocument* doc : dm->documents()) attachDocument(doc);
  } else if (event == kMvlModuleUnload && g_docSwitch) {
    frame.removeDocumentClient(g_docSwitch);
    // No document keeps a reactor of the module once its code is gone.
    if (dm)
      for (KvApDocument* doc : dm->documents()) detachDocument(doc);
    frame.unbindCurrentValue(g_tabSlot);
    frame.unbindCurrentValue(g_quiescentSlot);
    g_curTabByte = nullptr;
    g_curTabReactor = nullptr;
    delete g_docSwitch;
    g_docSwitch = nullptr;
  }
  return 0;
}
MvlModuleCallback s_tabsModule(mvl_tabs_module);

}  // namespace

int mvl_getsetshowtabs(int mode, KvApDocument* doc) {
  if (!s_pServices || !g_docSwitch || !g_curTabByte) return 0;
  uint8_t low = static_cast<uint8_t>(mode & 0xff);
  if (doc && doc != kvDocManagerPtr()->curDocument()) {
    if (uint8_t* byte = tabByteOf(doc)) *byte = low;
    return 1;
  }
  if (low == 1) {
    if (*g_curTabByte == 0) g_rememberedTabDisplay = s_pServices->layoutTabDisplay();
    *g_curTabByte = 1;
    s_pServices->setLayoutTabDisplay(0);
  } else if (low == 0) {
    s_pServices->setLayoutTabDisplay(g_rememberedTabDisplay);
    *g_curTabByte = 0;
  }
  return 1;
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

MvlUndoGroup::MvlUndoGroup() {
  int16_t cmdActive = 0, undoCtl = 0;
  if (!mvl_getvar_short("CMDACTIVE", &cmdActive) || !mvl_getvar_short("UNDOCTL", &undoCtl)) return;
  if ((cmdActive & kCmdRunning) || !(undoCtl & KV_UNDOCTL_ON) || (undoCtl & (KV_UNDOCTL_ONE | KV_UNDOCTL_GROUP)) ||
      appContext())
    return;
  // Auto is left as it is: only this work is grouped.
  if (KvDbUndoController* undo = groupController()) m_opened = undo->beginGroup() == 0;
  else m_opened = kvedCommand(RTSTR, "_.UNDO", RTSTR, "_BE", RTNONE) == RTNORM;
}

MvlUndoGroup::~MvlUndoGroup() {
  if (m_opened) endUndoGroup();
}

namespace {

// The stand-in of the 2D-structure service comes and goes with the module.
int32_t mvl_bracket_module(int32_t event) {
  if (event == kMvlModuleStart) kvmeInstallKn2dStructService();
  else if (event == kMvlModuleUnload) kvmeRemoveKn2dStructService();
  return 0;
}
MvlModuleCallback s_bracketModule(mvl_bracket_module);

}  // namespace
