// A double click on an entity with no command running edits its object: the host's window
// messages pass the object system's filter, which keeps a double click in the drawing view
// (neither CTRL nor ALT held), remembers the point in the drawing's object cache and sends the
// power edit; a double click on the paper space of a layout enters the model space of the
// viewport there. knobjpreparepowercmd (dblclick_script.cpp) prepares the power commands from the
// cursor the same way.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_winmsg.h"
#include "korvane/ui/kdsw.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/script_call.h"
#include "korvm/objects/edreactor.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_startup.h"
#include "korvm/objects/obj_visitors.h"
#include "kvme/kvme_pm_service.h"

namespace {

// The entity under the point (world): the first container when it lies in a block reference.
// With the command test, nothing while a command runs (commandActive set).
bool entityAt(const KvGePoint3d& point, bool commandTest, kds_name out, bool& commandActive) {
  commandActive = false;
  if (commandTest) {
    resbuf v{};
    if (kvedGetVar("CMDACTIVE", &v) == RTNORM && v.resval.i16 != 0) {
      commandActive = true;
      return false;
    }
  }
  const double w[3] = {point.x, point.y, point.z};
  double ucs[3];
  if (mvl_wcs2ucs(ucs, w) != 1) return false;
  resbuf* containers = nullptr;
  if (kvedNEntSelP(nullptr, out, ucs, 1, nullptr, &containers) != RTNORM) return false;
  KvRbChain held(containers);
  if (containers && containers->restype == RTENAME) {
    out[0] = containers->resval.name[0];
    out[1] = containers->resval.name[1];
  }
  return true;
}

void freeSets(resbuf* chain) {
  KvRbChain held(chain);
  for (const resbuf* r = chain; r; r = r->next)
    if (r->restype == RTPICKS) kvedSSFree(r->resval.name);
}

// The double click at the point: 1 handled here, 0 left to the host.
int onDoubleClick(const KvGePoint3d& point) {
  MvlObjEdReactor::instance();
  kds_name entity = {0, 0};
  bool commandActive = false;
  if (entityAt(point, true, entity, commandActive)) {
    resbuf *grips = nullptr, *pickFirst = nullptr;
    kvedSSGetFirst(&grips, &pickFirst);
    // The host's sets go (a null set clears them): the edit takes the pick-first set over.
    kvedSSSetFirst(nullptr, nullptr);
    freeSets(grips);
    KvApDocManager* dm = kvDocManagerPtr();
    KvNvObjData* cache = currentObjData();
    if (!dm || !cache) {
      freeSets(pickFirst);
      return 0;
    }
    cache->setDoubleClickPoint(point);
    if (pickFirst && pickFirst->restype == RTPICKS) {
      cache->setPickFirst(pickFirst->resval.name);  // the cache frees it later
      pickFirst->restype = RTNIL;
    }
    freeSets(pickFirst);
    dm->sendStringToExecute(dm->curDocument(), "knpoweredit\n", true, false, true);
    return 1;
  }
  if (commandActive || !isPaperSpaceViewportCurrent()) return 0;
  std::vector<KvDbObjectId> viewports;
  if (!ptrKvNvPMService || !ptrKvNvPMService->getViewportsAt(point, viewports)) return 0;
  for (KvDbObjectId id : viewports) {
    KvDbViewport* vp = nullptr;
    if (kvdbOpenObject(vp, id, KvDb::kForRead) != Kv::eOk) continue;
    vp->close();
    KvApDocManager* dm = kvDocManagerPtr();
    if (!dm) return 0;
    kds_name name = {0, 0};
    kvdbGetKdsName(name, id);
    if (mvl_isZoltView(name) == 1) {
      const double w[3] = {point.x, point.y, point.z};
      double ucs[3] = {point.x, point.y, point.z};
      double converted[3];
      if (mvl_wcs2ucs(converted, w) == 1) std::copy(converted, converted + 3, ucs);
      char text[160];
      std::snprintf(text, sizeof text, "\x03_.KNEDITVIEW\n%lf,%lf,%lf\n", ucs[0], ucs[1], ucs[2]);
      dm->sendStringToExecute(dm->curDocument(), text, true, false, true);
    } else {
      dm->sendStringToExecute(dm->curDocument(), "\x03_.MSPACE\n", true, false, true);
    }
    return 1;
  }
  return 0;
}

int filterWinMsg(KvEdWinMsg* message) {
  try {
    if (!message || GetKeyState(VK_MENU) < 0 || GetKeyState(VK_CONTROL) < 0) return 0;
    if (message->message != KV_WM_LBUTTONDBLCLK) return 0;
    CWnd* window = WindowFromPoint(message->point);
    char className[20] = "";
    if (window) GetClassNameA(window, className, sizeof className);
    if (window != kdsw_korvDocWnd() && std::strcmp(className, "GsTransparentWindow") != 0) return 0;
    KvGePoint3d point;
    if (!monitorPoint(point)) return 0;
    return onDoubleClick(point);
  } catch (...) {
    return 0;
  }
}

}  // namespace

void mvl_obj_dblclk_prepare() {
  try {
    KvGePoint3d point;
    kds_name entity = {0, 0};
    bool commandActive = false;
    if (monitorPoint(point) && entityAt(point, false, entity, commandActive))
      if (KvNvObjData* cache = currentObjData()) cache->setDoubleClickPoint(point);
  } catch (...) {
  }
}

int mvl_obj_dblclk_filter_install() { return kvedRegisterFilterWinMsg(filterWinMsg) ? 1 : 0; }
void mvl_obj_dblclk_filter_remove() { kvedRemoveFilterWinMsg(filterWinMsg); }
