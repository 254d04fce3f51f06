// The point monitor: per document the last input point the host computed (an input-point
// monitor) and the pending input requests (an input-context reactor with three stacks), and the
// service "KVNVPOINTMONITORSVC" over the current document's monitor.
#include <memory>
#include <new>
#include <vector>

#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_reactors.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/module_callback.h"
#include "korvm/input/snap_services.h"
#include "kvme/kvme_modules.h"

namespace {

// Kinds of the pending requests.
enum Kind : int32_t {
  // The order is part of the logic: begin, measures and selects test ranges of these values. They
  // run from 1 (kPoint) to 16 (kQuiescent), which leaves 0 free for "no request" in
  // innermostKinds.
  kPoint = 1, kAngle, kDistance, kOrientation, kCorner, kScale, kString, kKeyword, kInteger, kColor, kReal,
  kEntsel, kNentsel, kSSGet, kDrag, kQuiescent,
};

// Records the latest usable point report for the getters of KvNvPointMonitorImp. It only listens:
// the two output arguments stay untouched, and the answer is eOk whether or not a report was
// stored.
class CursorPosMonitor : public KvEdInputPointMonitor {
 public:
  Kv::ErrorStatus monitorInputPoint(bool&, std::string&, const KvEdInputPoint& in) override {
    KvApDocManager* dm = kvDocManagerPtr();
    KvApDocument* doc = dm ? dm->curDocument() : nullptr;
    if (!doc) return Kv::eOk;
    // A late report (the mouse has moved on since) or no computed point: nothing to record.
    KvEdInputPointManager* mgr = kvedInputPointManager(doc);
    if ((mgr && mgr->mouseHasMoved() == 1) || !in.pointComputed) return Kv::eOk;
    // History bits and points are stored together from one report, because getCurrentPoint chooses
    // among the points by those bits.
    history = in.history;
    raw = in.rawPoint;
    gripped = in.grippedPoint;
    cartSnapped = in.cartesianSnappedPoint;
    osnapped = in.osnappedPoint;
    computed = in.computedPoint;
    return Kv::eOk;
  }
  int32_t history = 0;
  KvGePoint3d raw, gripped, cartSnapped, osnapped, computed;
};

// Mirrors the host's nested input requests as stacks: a begin pushes, the matching end pops. Two
// of the stacks take only the kinds that measures or selects accepts, so an outer angle request is
// still found while a keyword is asked for inside it.
class ContextReactor : public KvEdInputContextReactor {
 public:
  explicit ContextReactor(KvApDocument* doc) : m_doc(doc) {}
  ~ContextReactor() override = default;

  struct Entry {
    // Null when the request came without a base point; in basePoints and selections it is null
    // throughout, as only the kind is used there.
    std::unique_ptr<KvGePoint3d> base;
    int32_t kind;
  };
  // Newest at the back (index 0 of the host's arrays).
  std::vector<Entry> requests, basePoints, selections;

  // Drops whatever an unfinished request or a failed push left behind, so the stacks start level
  // again with the quiescent request alone.
  void beginQuiescentState() override {
    requests.clear();
    basePoints.clear();
    selections.clear();
    begin(kQuiescent, nullptr);
    // Turned on here and off in endQuiescentState; the two calls have to stay paired.
    if (KvEdInputPointManager* mgr = kvedInputPointManager(m_doc)) mgr->turnOnForcedPick();
  }
  void endQuiescentState() override {
    // kQuiescent lies in neither range, so only this stack has an entry to remove.
    pop(requests);
    if (KvEdInputPointManager* mgr = kvedInputPointManager(m_doc)) mgr->turnOffForcedPick();
  }
  void beginGetPoint(const KvGePoint3d* p, const char*, int, const char*) override { begin(kPoint, p); }
  void endGetPoint(int, const KvGePoint3d&, const char*) override { end(kPoint); }
  void beginGetAngle(const KvGePoint3d* p, const char*, int, const char*) override { begin(kAngle, p); }
  void endGetAngle(int, double, const char*) override { end(kAngle); }
  void beginGetDistance(const KvGePoint3d* p, const char*, int, const char*) override { begin(kDistance, p); }
  void endGetDistance(int, double, const char*) override { end(kDistance); }
  void beginGetOrientation(const KvGePoint3d* p, const char*, int, const char*) override { begin(kOrientation, p); }
  void endGetOrientation(int, double, const char*) override { end(kOrientation); }
  void beginGetCorner(const KvGePoint3d* p, const char*, int, const char*) override { begin(kCorner, p); }
  void endGetCorner(int, const KvGePoint3d&, const char*) override { end(kCorner); }
  void beginGetScaleFactor(const KvGePoint3d* p, const char*, int, const char*) override { begin(kScale, p); }
  void endGetScaleFactor(int, double, const char*) override { end(kScale); }
  void beginGetString(const char*, int) override { begin(kString, nullptr); }
  void endGetString(int, const char*) override { end(kString); }
  void beginGetKeyword(const char*, int, const char*) override { begin(kKeyword, nullptr); }
  void endGetKeyword(int, const char*) override { end(kKeyword); }
  void beginGetInteger(const int*, const char*, int, const char*) override { begin(kInteger, nullptr); }
  void endGetInteger(int, int, const char*) override { end(kInteger); }
  void beginGetColor(const int*, const char*, int, const char*) override { begin(kColor, nullptr); }
  void endGetColor(int, const int*, const char*) override { end(kColor); }
  void beginGetReal(const double*, const char*, int, const char*) override { begin(kReal, nullptr); }
  void endGetReal(int, double, const char*) override { end(kReal); }
  void beginEntsel(const char*, int, const char*) override { begin(kEntsel, nullptr); }
  void endEntsel(int, int64_t, const KvGePoint3d&, const char*) override { end(kEntsel); }
  void beginNentsel(const char*, bool, int, const char*) override { begin(kNentsel, nullptr); }
  void endNentsel(int, int64_t, const KvGeMatrix3d&, const std::vector<int64_t>&, const char*) override {
    end(kNentsel);
  }
  void beginSSGet(const char*, int, const char*, const char*) override { begin(kSSGet, nullptr); }
  void endSSGet(int, const std::vector<int64_t>&) override { end(kSSGet); }
  void beginDragSequence(const char*) override { begin(kDrag, nullptr); }
  void endDragSequence(int, const KvGePoint3d&) override { end(kDrag); }

 private:
  // True for 2 to 6 and 12 to 15. kDrag counts here but not in selects; kPoint and the kinds from
  // kString to kReal count in neither.
  static bool measures(int32_t k) { return (k >= kAngle && k <= kScale) || (k >= kEntsel && k <= kDrag); }
  static bool selects(int32_t k) { return k >= kEntsel && k <= kSSGet; }
  void begin(int32_t kind, const KvGePoint3d* base) {
    try {
      std::unique_ptr<KvGePoint3d> copy;
      // The point is copied because it is needed until the request ends, well after this call has
      // returned.
      if (base && kind <= kScale) copy.reset(new KvGePoint3d(*base));
      requests.push_back({std::move(copy), kind});
      if (measures(kind)) basePoints.push_back({nullptr, kind});
      if (selects(kind)) selections.push_back({nullptr, kind});
    } catch (...) {
      // Without memory the request is not tracked; the quiescent state resets the stacks.
    }
  }
  // Pops by the kind it is told, without comparing it with the top entry, and so relies on
  // requests ending in the reverse order of their beginning.
  void end(int32_t kind) {
    pop(requests);
    if (measures(kind)) pop(basePoints);
    if (selects(kind)) pop(selections);
  }
  static void pop(std::vector<Entry>& stack) {
    // An end can come without its begin, for instance when the reactor was attached in the middle
    // of a request; it is ignored.
    if (!stack.empty()) stack.pop_back();
  }
  KvApDocument* m_doc;
};

// This pointer and the next own nothing: the objects belong to the document slots. The module
// callback binds both to their slots, so that they follow the current document.
ContextReactor* g_currentReactor = nullptr;
CursorPosMonitor* g_currentMonitor = nullptr;
KvNvPointMonitorImp* g_service = nullptr;
KvRxClass* g_ifClass = nullptr;
KvRxClass* g_impClass = nullptr;

// Objects of one file are constructed in the order they are written; this one comes first because
// the class below names this one as its parent.
KvMeClassInitializer s_ifInit(
    [] { return mvl_snap_create_class(g_ifClass, "KvNvPointMonitor", KvRxService::desc()->name()); },
    [] { mvl_snap_delete_class(g_ifClass); }, [] { return "KvNvPointMonitor"; },
    [] { return KvMeClassInitializer::kParentClass; });
KvMeClassInitializer s_impInit(
    [] { return mvl_snap_create_class(g_impClass, "KvNvPointMonitorImp", "KvNvPointMonitor"); },
    [] { mvl_snap_delete_class(g_impClass); }, [] { return "KvNvPointMonitorImp"; },
    [] { return "KvNvPointMonitor"; });

class KnvBasePtReactor final : public KvApDocManagerReactor {
 public:
  // Both slots are -1 until the module callback has reserved them; attach and detach need the real
  // numbers.
  int reactorSlot = -1;
  int monitorSlot = -1;

  // Exceptions end here, so none passes into the code that sent the notification.
  void documentCreated(KvApDocument* doc) override {
    try {
      attach(doc);
    } catch (...) {
    }
  }
  void documentToBeDestroyed(KvApDocument* doc) override {
    try {
      detach(doc);
    } catch (...) {
    }
  }

  void attach(KvApDocument* doc) {
    MvDisp* disp = mvl_disp_get();
    KvEdInputPointManager* mgr = kvedInputPointManager(doc);
    // A document that already has a reactor is left alone, so the start-up loop and
    // documentCreated may both reach it without registering twice.
    if (!disp || !mgr || disp->getDocValue(reactorSlot, doc)) return;
    const bool current = kvDocManagerPtr() && kvDocManagerPtr()->curDocument() == doc;
    ContextReactor* reactor = new ContextReactor(doc);
    // From here on the slot stands for ownership, and detach deletes what it finds there. It is
    // filled before the registration, so the reactor can still be found if a later step throws.
    disp->setDocValue(reactorSlot, reactor, doc);
    mgr->addInputContextReactor(reactor);
    CursorPosMonitor* monitor = new CursorPosMonitor();
    mgr->addPointMonitor(monitor);
    disp->setDocValue(monitorSlot, monitor, doc);
    // Set directly for the current document, so the getters need not wait for a document switch.
    if (current) {
      g_currentReactor = reactor;
      g_currentMonitor = monitor;
    }
  }

  // For each object the global pointer is cleared first, then the registration and the slot, and
  // the object is deleted last, so none of them is left pointing at freed memory. The halves are
  // independent: a document with one object or none is handled too.
  void detach(KvApDocument* doc) {
    MvDisp* disp = mvl_disp_get();
    if (!disp) return;
    KvEdInputPointManager* mgr = kvedInputPointManager(doc);
    if (auto* reactor = static_cast<ContextReactor*>(disp->getDocValue(reactorSlot, doc))) {
      if (g_currentReactor == reactor) g_currentReactor = nullptr;
      if (mgr) mgr->removeInputContextReactor(reactor);
      disp->setDocValue(reactorSlot, nullptr, doc);
      delete reactor;
    }
    if (auto* monitor = static_cast<CursorPosMonitor*>(disp->getDocValue(monitorSlot, doc))) {
      if (g_currentMonitor == monitor) g_currentMonitor = nullptr;
      if (mgr) mgr->removePointMonitor(monitor);
      disp->setDocValue(monitorSlot, nullptr, doc);
      delete monitor;
    }
  }
};

KnvBasePtReactor* g_reactor = nullptr;

MvlModuleCallback s_component(mvl_pointmonitor_callback);

}  // namespace

KvRxClass* KvNvPointMonitor::desc() { return g_ifClass; }
// Falls back to the service class while this class is not registered.
KvRxClass* KvNvPointMonitor::isA() const { return g_ifClass ? g_ifClass : KvRxService::desc(); }
KvRxClass* KvNvPointMonitorImp::desc() { return g_impClass; }
KvRxClass* KvNvPointMonitorImp::isA() const { return g_impClass ? g_impClass : KvNvPointMonitor::isA(); }

KvNvPointMonitorImp* KvNvPointMonitorImp::instance() {
  // Without memory the answer is null and the next call tries again. The unload event deletes the
  // object and clears the pointer.
  if (!g_service) g_service = new (std::nothrow) KvNvPointMonitorImp();
  return g_service;
}

void KvNvPointMonitorImp::getInputState(int32_t& history, KvGePoint3d& raw, KvGePoint3d& gripped,
                                        KvGePoint3d& cartSnapped, KvGePoint3d& osnapped, KvGePoint3d& computed) {
  const CursorPosMonitor* m = g_currentMonitor;
  // Without a monitor the arguments keep the caller's values, so the caller has to set them
  // beforehand.
  if (!m) return;
  history = m->history;
  raw = m->raw;
  gripped = m->gripped;
  cartSnapped = m->cartSnapped;
  osnapped = m->osnapped;
  computed = m->computed;
}

void KvNvPointMonitorImp::getComputedPoint(KvGePoint3d& point) {
  if (g_currentMonitor) point = g_currentMonitor->computed;
}

void KvNvPointMonitorImp::getCurrentPoint(KvGePoint3d& point) {
  const CursorPosMonitor* m = g_currentMonitor;
  if (!m) return;
  // The cartesian snap outranks the grip: with both bits set the answer is cartSnapped. Object
  // snap plays no part here.
  if (m->history & kKvPtCartSnapped) point = m->cartSnapped;
  else if (m->history & kKvPtGripped) point = m->gripped;
  else point = m->raw;
}

int16_t MyContextReactor::innermostBasePoint(const KvGePoint3d*& point) {
  point = nullptr;
  const ContextReactor* r = g_currentReactor;
  if (!r) return 0;
  // The pointer leads into the reactor's own entry and is valid only until that request ends. Only
  // the newest request is consulted: a string request inside a point request gives null, with the
  // answer 1.
  if (!r->requests.empty()) point = r->requests.back().base.get();
  return 1;
}

int16_t MyContextReactor::innermostKinds(int32_t& request, int32_t& basePoint, int32_t& selection) {
  request = basePoint = selection = 0;
  const ContextReactor* r = g_currentReactor;
  if (!r) return 0;
  // Each stack is read on its own. A keyword request inside an angle request gives request 8 and
  // basePoint 2, with kEmptySelection when no selection is under way.
  request = r->requests.empty() ? 0 : r->requests.back().kind;
  basePoint = r->basePoints.empty() ? kEmptyBasePoint : r->basePoints.back().kind;
  selection = r->selections.empty() ? kEmptySelection : r->selections.back().kind;
  return 1;
}

extern "C" int32_t mvl_pointmonitor_callback(int32_t event) {
  try {
    MvDisp* disp = mvl_disp_get();
    if (event == kMvlModuleStart) {
      // A second start event finds g_reactor set and registers nothing twice. The slots are
      // reserved before binding and attaching, because both work by slot number.
      if (disp && !g_reactor) {
        g_reactor = new KnvBasePtReactor();
        g_reactor->reactorSlot = disp->addValueSlot(nullptr);
        g_reactor->monitorSlot = disp->addValueSlot(nullptr);
        disp->bindCurrentValue(g_reactor->reactorSlot, reinterpret_cast<void**>(&g_currentReactor));
        disp->bindCurrentValue(g_reactor->monitorSlot, reinterpret_cast<void**>(&g_currentMonitor));
        disp->addHostReactor(g_reactor, "KnvBasePtReactor", 3, 0.5);
        // Drawings open before the module started are watched as well.
        if (KvApDocManager* dm = kvDocManagerPtr())
          for (KvApDocument* doc : dm->documents()) g_reactor->attach(doc);
      }
      // Does not depend on the dispatcher; without one the service is published but has no monitor
      // to read from.
      mvl_snap_publish(KVNV_POINT_MONITOR_SERVICE, KvNvPointMonitorImp::instance());
    } else if (event == kMvlModuleUnload) {
      if (disp && g_reactor) {
        // Removed first, so that no document event arrives during the teardown. The documents are
        // detached while the slot numbers are still at hand, and the bindings go before the
        // reactor that holds those numbers.
        disp->removeHostReactor(g_reactor);
        if (KvApDocManager* dm = kvDocManagerPtr())
          for (KvApDocument* doc : dm->documents()) g_reactor->detach(doc);
        disp->unbindCurrentValue(g_reactor->reactorSlot);
        disp->unbindCurrentValue(g_reactor->monitorSlot);
        delete g_reactor;
        g_reactor = nullptr;
      }
      g_currentReactor = nullptr;
      g_currentMonitor = nullptr;
      // Withdrawn before it is deleted, so the published entry does not outlive the object.
      mvl_snap_withdraw(KVNV_POINT_MONITOR_SERVICE);
      delete g_service;
      g_service = nullptr;
    }
  } catch (...) {
    // An exception is reported and ends here; the caller gets 0 either way.
    mvl_report_exception();
  }
  return 0;
}
