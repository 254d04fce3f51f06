// The Z-coordinate filter: while on, every point the host computes is replaced by its
// projection into the XY plane of the current user coordinate system. The host keeps one point
// filter per document, so the filter holds the place only while a get-point request or a drag
// runs outside a selection; a foreign filter in its place, or one that takes the place away,
// switches it off with a message.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "korvane/db/resbuf.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/base/matrix.h"
#include "korvm/base/message_map.h"
#include "korvm/base/module_callback.h"
#include "korvm/input/message_boxes.h"
#include "korvm/input/point_filters.h"
#include "kvme/kvme_modules.h"
#include "kvme/kvme_services.h"

namespace {

// Flattens computed points into the current XY plane by means of a filter and a context reactor
// made for each document by KvNvZCoordFilterReactor. The reactor counts nested point requests and
// drags; their beginnings call tryRegister and their ends revokeIfCurrent. In between, the host
// passes points through processInputPoint, which also remembers the unprojected point. The service
// object switches the filter and reads that point through g_filter, which may be null. Being
// switched on and being registered are separate states.
constexpr const char* kFilterTitle = "Ignore Z Coordinate";

MvMsgMap s_map("mvlzfilter", "mvlsnap");
MvMsgMapDefEntry s_unknown(7, "unknown");
MvMsgMapDefEntry s_conflict(8,
                            "The point filter %s can not be registered, because there is another point filter "
                            "registered. The point filter %s will be disabled permanently. \n\nName of registered "
                            "point filter: %s.");
MvMsgMapDefEntry s_revoked(9,
                           "The point filter %s will be disabled permanently, because an unknown filter revoked the "
                           "filter. The filter %s can be used, if no other filter is active.");

// What a foreign filter's owner finds in a conflict message: who made this one, and how to
// switch it off.
const char* const kAppText =
    "KorvM|\tProduct:\t\t\tKorv Mechanical|\tCompany:\t\t\tKorv|\tWEB Adress:\t\thttps://korv.example.org|"
    "\tCommand to switch off filter:\tknpsnapzo";

KvRxClass* g_filterClass = nullptr;
KvRxClass* g_ifClass = nullptr;
KvRxClass* g_impClass = nullptr;

// Holds the current document's lock for writing while it lives.
class WriteLock {
 public:
  // Without a service or a current document no lock is tried. The destructor unlocks just when
  // lockDocument answered true, so a refused lock is not released by mistake.
  WriteLock() : m_doc(KvMeService::service() ? KvMeService::service()->currentDoc() : nullptr) {
    m_locked = m_doc && m_doc->lockDocument(true);
  }
  ~WriteLock() {
    if (m_locked) m_doc->unlockDocument();
  }

 private:
  KvMeDoc* m_doc;
  bool m_locked = false;
};

// m_active is the user's switch; whether the filter is registered is asked of the point manager
// each time instead of being stored. m_last counts for callers just while m_pointValid is true.
class KvNvIgnoreZCoordFilter : public KvEdInputPointFilter {
 public:
  explicit KvNvIgnoreZCoordFilter(KvApDocument* doc) : m_doc(doc) {}
  KvRxClass* isA() const override { return g_filterClass ? g_filterClass : KvEdInputPointFilter::desc(); }

  bool active() const { return m_active; }
  bool pointValid() const { return m_pointValid; }
  void clearPointValid() { m_pointValid = false; }
  const KvGePoint3d& lastUnprojected() const { return m_last; }
  // Changes the flag alone: nothing is registered, revoked or stored in the configuration.
  // Attaching and detaching use it for that reason.
  void setActiveFlag(bool on) { m_active = on; }

  // Switches the filter and stores the new state. Switching on while a foreign filter holds the
  // place reports the conflict and calls itself with false, which stores the off state.
  void setActive(bool on) {
    m_active = on;
    if (on) {
      KvEdInputPointManager* mgr = kvedInputPointManager(m_doc);
      KvEdInputPointFilter* current = mgr ? mgr->currentPointFilter() : nullptr;
      if (current && current != this) {
        reportConflict(current);
        setActive(false);
        return;
      }
      int32_t request = 0, base = 0, selection = 0;
      // Registers at once just when the place is free and a point request is already running;
      // otherwise the reactor does it when the next request or drag begins.
      if (!current && MyContextReactor::innermostKinds(request, base, selection) == 1 && request == 1) tryRegister();
    } else {
      revokeIfCurrent();
    }
    mvl_snap_cfg_store(KVNV_IGNOREZ_KEY, m_active);
  }

  // Does nothing when the filter is off or already in place, so nested requests and drags can call
  // it repeatedly.
  void tryRegister() {
    if (!kvedCurrentDocument()) return;
    WriteLock lock;
    KvEdInputPointManager* mgr = kvedInputPointManager(m_doc);
    if (!m_active || !mgr || mgr->currentPointFilter() == this) return;
    if (KvEdInputPointFilter* other = mgr->currentPointFilter()) {
      reportConflict(other);
      // Also stores the off state, so the filter stays off for later requests until it is switched
      // on again. The foreign filter keeps its place, since revokeIfCurrent leaves any other
      // filter alone.
      setActive(false);
      return;
    }
    mgr->registerPointFilter(this);
  }

  void revokeIfCurrent() {
    if (!kvedCurrentDocument()) return;
    WriteLock lock;
    KvEdInputPointManager* mgr = kvedInputPointManager(m_doc);
    if (!mgr || mgr->currentPointFilter() != this) return;
    // Raised before the call because the host may call revokeNotice from inside it, where the flag
    // tells our own revocation from a foreign one. It is lowered again afterwards in case no
    // notice came.
    m_revokedBySelf = true;
    mgr->revokePointFilter(this);
    m_revokedBySelf = false;
  }

  // Our own revocation just uses up the flag. Any other one means the place was taken away, so the
  // user is told and the filter is switched off. Exceptions stop here and do not reach the host.
  void revokeNotice() override {
    try {
      if (m_revokedBySelf) {
        m_revokedBySelf = false;
        return;
      }
      reportRevoked();
      setActive(false);
    } catch (...) {
    }
  }

  // Projects the computed point along the normal of the user coordinate system. On an early return
  // changedPoint is not touched, so the host's own point stands.
  Kv::ErrorStatus processInputPoint(bool& changedPoint, KvGePoint3d& newPoint, bool& showGlyph, bool&, std::string&,
                                    const KvEdInputPoint& in) override {
    try {
      // Cleared first, so that an early return does not leave the point of an earlier call on
      // offer.
      m_pointValid = false;
      KvEdInputPointManager* mgr = kvedInputPointManager(kvedCurrentDocument());
      if ((mgr && mgr->mouseHasMoved() == 1) || !in.pointComputed || !m_active || !mgr ||
          mgr->currentPointFilter() != this)
        return Kv::eOk;
      // The value 1 is assumed when the variable cannot be read.
      int coord = 1;
      resbuf rb{};
      if (kvedGetVar("OSNAPCOORD", &rb) == RTNORM && rb.restype == RTSHORT) coord = rb.resval.i16;
      // Typed coordinates that keep their place over the snaps keep their height as well. A point
      // an object snap took (an override typed before it, or a running snap) is the snap's point,
      // however its coordinates came: projected like a picked one.
      const bool snapped = !in.osnapMode.empty() || in.osnappedPoint != in.rawPoint;
      // With 0 neither source counts as typed, with 1 both keyboard and script do, with 2 just the
      // keyboard.
      const bool typed =
          ((in.history & kKvPtFromKeyboard) && coord != 0) || ((in.history & kKvPtFromScript) && coord == 1);
      if (typed && !snapped) return Kv::eOk;
      // Kept before the projection, but offered to callers only once m_pointValid is set at the
      // end; a failure in between leaves it unused.
      m_last = in.computedPoint;
      double ucs[4][4];
      if (mvl_get_ucsmat(ucs) != 1) return Kv::eOk;
      // Column convention: the columns are the axes and the origin.
      KvGeVector3d x(ucs[0][0], ucs[1][0], ucs[2][0]), y(ucs[0][1], ucs[1][1], ucs[2][1]);
      const KvGePoint3d origin(ucs[0][3], ucs[1][3], ucs[2][3]);
      KvGeVector3d n = x.crossProduct(y);
      // Parallel or zero axes span no plane, and normalising their product would fail, so the
      // point stays as it is.
      if (n.length() == 0) return Kv::eOk;
      n.normalize();
      // Takes away the height above the plane. With the origin at (0, 0, 2), n (0, 0, 1) and the
      // point (3, 4, 5), the height is 3 and the result (3, 4, 2).
      newPoint = in.computedPoint - n * (in.computedPoint - origin).dotProduct(n);
      changedPoint = showGlyph = true;
      m_pointValid = true;
    } catch (...) {
    }
    return Kv::eOk;
  }

 private:
  void reportConflict(KvEdInputPointFilter* other) {
    const KvRxClass* cls = other ? other->isA() : nullptr;
    // The owner's text is used when there is one, the word for unknown otherwise. Its fields are
    // parted by bars, which the next line turns into line breaks for the message box.
    std::string name = cls && cls->appName() && *cls->appName() ? cls->appName() : s_unknown.text();
    std::replace(name.begin(), name.end(), '|', '\n');
    mvl_dclinfo(nullptr, s_conflict.text(), kFilterTitle, kFilterTitle, name.c_str());
  }
  void reportRevoked() { mvl_dclinfo(nullptr, s_revoked.text(), kFilterTitle, kFilterTitle); }

  bool m_revokedBySelf = false;
  KvApDocument* m_doc;
  bool m_active = false;
  KvGePoint3d m_last;
  bool m_pointValid = false;
};

KvNvIgnoreZCoordFilter* g_filter = nullptr;

// Registers the filter for the time of get-point requests and drags outside selections.
class KvNvZCoordFilterAddRemReactor : public KvEdInputContextReactor {
 public:
  void beginGetPoint(const KvGePoint3d*, const char*, int, const char*) override {
    // Counted even when no registration follows, so that the matching end finds the right depth.
    ++m_points;
    if (!m_drags && !m_selecting && g_filter) g_filter->tryRegister();
  }
  // Looks at the depth before the decrement, so just the outermost end gives up the place: of two
  // nested requests the inner ends with was 2 and keeps it, the outer with was 1 and revokes.
  // During a drag the filter stays. An end without a beginning leaves the count at 0.
  void endGetPoint(int, const KvGePoint3d&, const char*) override {
    const int was = m_points;
    if (m_points > 0) --m_points;
    if (!g_filter) return;
    if (was == 1 && !m_drags) g_filter->revokeIfCurrent();
    // While the filter is on, the unprojected point outlives the request, so that
    // getUnfilteredPoint can still read it.
    if (!m_drags && !g_filter->active()) g_filter->clearPointValid();
  }
  void beginDragSequence(const char*) override {
    ++m_drags;
    // A point request may have registered the filter already; tryRegister then returns without a
    // change.
    if (!m_selecting && g_filter) g_filter->tryRegister();
  }
  void endDragSequence(int, const KvGePoint3d&) override {
    const int was = m_drags;
    if (m_drags > 0) --m_drags;
    if (!g_filter) return;
    if (was == 1) g_filter->revokeIfCurrent();
    if (!g_filter->active()) g_filter->clearPointValid();
  }
  // A selection blocks new registrations but does not take out a filter that is already in place.
  void beginEntsel(const char*, int, const char*) override { m_selecting = true; }
  void endEntsel(int, int64_t, const KvGePoint3d&, const char*) override { m_selecting = false; }
  void beginNentsel(const char*, bool, int, const char*) override { m_selecting = true; }
  void endNentsel(int, int64_t, const KvGeMatrix3d&, const std::vector<int64_t>&, const char*) override {
    m_selecting = false;
  }
  void beginSSGet(const char*, int, const char*, const char*) override { m_selecting = true; }
  void endSSGet(int, const std::vector<int64_t>&) override { m_selecting = false; }
  void beginQuiescentState() override { reset(); }
  void endQuiescentState() override { reset(); }

 private:
  // In the quiescent state no request should be open, so the counts start afresh here. A beginning
  // whose end was not reported would otherwise keep the depth too high for good.
  void reset() {
    m_points = m_drags = 0;
    m_selecting = false;
    if (g_filter) g_filter->revokeIfCurrent();
  }
  int32_t m_points = 0, m_drags = 0;
  bool m_selecting = false;
};

KvNvZCoordFilterAddRemReactor* g_addRem = nullptr;

class KvNvZCoordFilterReactor : public KvNvSnapCompanions {
 protected:
  void attach(KvApDocument* doc) override {
    auto* filter = new KvNvIgnoreZCoordFilter(doc);
    // Takes over the stored setting through the plain flag, since setActive would write it back
    // and might report a conflict while the document is just being attached.
    filter->setActiveFlag(mvl_snap_cfg_on(KVNV_IGNOREZ_KEY));
    // Slot 0 holds the filter and slot 1 the reactor; detach takes them back by the same numbers
    // and casts accordingly.
    keep(0, filter, doc);
    auto* reactor = new KvNvZCoordFilterAddRemReactor();
    keep(1, reactor, doc);
    if (KvEdInputPointManager* mgr = kvedInputPointManager(doc)) mgr->addInputContextReactor(reactor);
  }
  void detach(KvApDocument* doc) override {
    KvEdInputPointManager* mgr = kvedInputPointManager(doc);
    if (auto* filter = static_cast<KvNvIgnoreZCoordFilter*>(take(0, doc))) {
      // Taken out quietly: the document goes, not the user's choice.
      if (mgr && mgr->currentPointFilter() == filter) {
        filter->setActiveFlag(false);
        mgr->revokePointFilter(filter);
      }
      delete filter;
    }
    if (auto* reactor = static_cast<KvNvZCoordFilterAddRemReactor*>(take(1, doc))) {
      // Removed from the manager before the delete, so that no later event reaches a dead reactor.
      if (mgr) mgr->removeInputContextReactor(reactor);
      delete reactor;
    }
  }
};

KvNvSnapCompanions* g_reactor = nullptr;
KvNvIgnoreZCoordFilterModeImp* g_service = nullptr;

KvMeClassInitializer s_filterInit(
    [] {
      KvEdInputPointFilter::desc();  // host classes register on first use; the parent is named
      if (!g_filterClass)
        g_filterClass = kvrxNewClass("KvNvIgnoreZCoordFilter", "KvEdInputPointFilter", nullptr, nullptr, kAppText);
      return g_filterClass;
    },
    [] { mvl_snap_delete_class(g_filterClass); }, [] { return "KvNvIgnoreZCoordFilter"; },
    [] { return KvMeClassInitializer::kParentClass; });
KvMeClassInitializer s_ifInit(
    [] { return mvl_snap_create_class(g_ifClass, "KvNvIgnoreZCoordFilterMode", KvRxService::desc()->name()); },
    [] { mvl_snap_delete_class(g_ifClass); }, [] { return "KvNvIgnoreZCoordFilterMode"; },
    [] { return KvMeClassInitializer::kParentClass; });
KvMeClassInitializer s_impInit(
    [] { return mvl_snap_create_class(g_impClass, "KvNvIgnoreZCoordFilterModeImp", "KvNvIgnoreZCoordFilterMode"); },
    [] { mvl_snap_delete_class(g_impClass); }, [] { return "KvNvIgnoreZCoordFilterModeImp"; },
    [] { return "KvNvIgnoreZCoordFilterMode"; });

MvlModuleCallback s_component(mvl_zfilter_callback);

}  // namespace

KvRxClass* KvNvIgnoreZCoordFilterMode::desc() { return g_ifClass; }
KvRxClass* KvNvIgnoreZCoordFilterMode::isA() const { return g_ifClass ? g_ifClass : KvRxService::desc(); }
KvRxClass* KvNvIgnoreZCoordFilterModeImp::desc() { return g_impClass; }
KvRxClass* KvNvIgnoreZCoordFilterModeImp::isA() const {
  return g_impClass ? g_impClass : KvNvIgnoreZCoordFilterMode::isA();
}

// Made on first use and null when memory runs out. The clean-up function in mvl_zfilter_callback
// deletes it and clears the pointer, after which a new one can be made.
KvNvIgnoreZCoordFilterModeImp* KvNvIgnoreZCoordFilterModeImp::instance() {
  if (!g_service) g_service = new (std::nothrow) KvNvIgnoreZCoordFilterModeImp();
  return g_service;
}

bool KvNvIgnoreZCoordFilterModeImp::isActive() { return g_filter && g_filter->active(); }
void KvNvIgnoreZCoordFilterModeImp::activate() {
  if (g_filter) g_filter->setActive(true);
}
void KvNvIgnoreZCoordFilterModeImp::deactivate() {
  if (g_filter) g_filter->setActive(false);
}
bool KvNvIgnoreZCoordFilterModeImp::toggle() {
  if (!g_filter) return false;
  g_filter->setActive(!g_filter->active());
  // Asks for the state again instead of assuming the switch worked: a conflict inside setActive
  // may have turned the filter off at once.
  return isActive();
}
const char* KvNvIgnoreZCoordFilterModeImp::filterName() {
  // This text differs from the run-time class name, KvNvIgnoreZCoordFilter, so the two cannot be
  // used for each other.
  return g_filter ? "KvNvIgnoreZCoordinateFilter" : nullptr;
}
// Gives the point as it was before the projection. The caller's point is left alone when the
// answer is false.
bool KvNvIgnoreZCoordFilterModeImp::getUnfilteredPoint(KvGePoint3d& point) {
  if (!g_filter || !g_filter->pointValid()) return false;
  point = g_filter->lastUnprojected();
  return true;
}

// Hands the event to mvl_snap_feature together with the means to make and destroy this feature's
// objects. An exception is reported here and does not cross the C interface; the answer is 0
// either way.
extern "C" int32_t mvl_zfilter_callback(int32_t event) {
  try {
    mvl_snap_feature(
        event, g_reactor, [] { return static_cast<KvNvSnapCompanions*>(new KvNvZCoordFilterReactor()); }, "KvNvZCoordFilterReactor",
        {reinterpret_cast<void**>(&g_filter), reinterpret_cast<void**>(&g_addRem)}, KVNV_IGNOREZ_SERVICE, [] { return static_cast<KvRxService*>(KvNvIgnoreZCoordFilterModeImp::instance()); },
        [] {
          delete g_service;
          g_service = nullptr;
        });
  } catch (...) {
    mvl_report_exception();
  }
  return 0;
}
