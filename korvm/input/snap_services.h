// The snap and filter services: the extra object-snap modes (arc radial, arc tangent, symmetry
// point), the point filters and the point monitor are each reached through one service object
// published in the host's service dictionary under a fixed name, so that other modules find them
// by name and switch them without linking against this one.
//
//   if (KvNvSnap* s = mvl_snap_lookup<KvNvSnap>(KVNV_ARCRAD_SNAP_SERVICE)) s->toggle();
//
// The custom snaps keep their on/off state in the host's custom object-snap manager; they are
// registered with the host when the dispatcher reports that the system has started, and removed
// when it has ended (the reactor of snap_settings_reactor.cpp).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "korvane/ed/input/kved_osnap.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/rx/kvrx.h"
#include "korvm/base/module_callback.h"

#define KVNV_ARCRAD_SNAP_SERVICE "KVNVARCRADSNAPSVC"
#define KVNV_ARCTAN_SNAP_SERVICE "KVNVARCTANSNAPSVC"
#define KVNV_SYM_SNAP_SERVICE "KVNVSYMSNAPSVC"
#define KVNV_POINT_MONITOR_SERVICE "KVNVPOINTMONITORSVC"

// The switching interface of a snap-mode service.
class KvNvSnap : public KvRxService {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  virtual bool isActive() = 0;
  // The host manager's status, unchanged.
  virtual int activate() = 0;
  virtual int deactivate() = 0;
  // Activates; 22 (unknown mode) comes back as it is, 20051 (already on) switches it off and
  // answers that status, any other answer gives 0.
  virtual int toggle() = 0;
};

// The mode object of a custom snap, as the host's manager shows it: its global name, its local
// name and tooltip from the catalogue "mvlsnap", its protocol-extension class and its glyph
// (null: the host's own), which it owns.
class KvNvSnapMode : public KvDbCustomOsnapMode {
 public:
  KvNvSnapMode(const char* global, int32_t localId, int32_t tooltipId, const KvRxClass* infoClass, KvGiGlyph* glyph)
      : m_global(global), m_localId(localId), m_tooltipId(tooltipId), m_infoClass(infoClass), m_glyph(glyph) {}
  ~KvNvSnapMode() override { delete m_glyph; }
  KvNvSnapMode(const KvNvSnapMode&) = delete;
  KvNvSnapMode& operator=(const KvNvSnapMode&) = delete;
  const char* localModeString() const override;
  const char* globalModeString() const override { return m_global; }
  const KvRxClass* entityOsnapClass() const override { return m_infoClass; }
  KvGiGlyph* glyph() const override { return m_glyph; }
  const char* tooltipString() const override;

 private:
  const char* m_global;
  int32_t m_localId, m_tooltipId;
  const KvRxClass* m_infoClass;
  KvGiGlyph* m_glyph;
};

// One of the three custom snaps: a service over the host's custom object-snap manager, the mode
// object that describes it to the host and the protocol extension that computes its geometry.
class KvNvCustomSnapService : public KvNvSnap {
 public:
  bool isActive() override;
  int activate() override;
  int deactivate() override;
  int toggle() override;
  // Registers the protocol extension and the mode with the host / removes and deletes both.
  void registerSnapMode();
  void unregisterSnapMode();
  // The configuration key holding 1 activates, anything else or no key deactivates.
  void applyStoredState();
  // Writes 1 when active, else 0, to the configuration key.
  void storeState();
  // Null before registerSnapMode (and after unregisterSnapMode, which release() calls).
  KvDbCustomOsnapMode* snapMode() const { return m_mode; }
  const char* globalName() const { return m_global; }

 protected:
  // The snap's global name, configuration key, protocol-extension class and the catalogue ids of
  // its local name and tooltip.
  KvNvCustomSnapService(const char* global, const char* cfgKey, const char* infoClassName, int32_t localId,
                        int32_t tooltipId)
      : m_global(global), m_cfgKey(cfgKey), m_infoClassName(infoClassName), m_localId(localId),
        m_tooltipId(tooltipId) {}
  // The protocol extension's object and the mode's glyph (null: none of its own), made by
  // registerSnapMode.
  virtual KvDbCustomOsnapInfo* newInfo() = 0;
  virtual KvGiGlyph* newGlyph() { return nullptr; }

 private:
  const char* m_global;
  const char* m_cfgKey;
  const char* m_infoClassName;
  int32_t m_localId, m_tooltipId;
  KvRxClass* m_infoClass = nullptr;
  KvDbCustomOsnapInfo* m_info = nullptr;
  KvDbCustomOsnapMode* m_mode = nullptr;
};

class KvNvArcRadMode : public KvNvCustomSnapService {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  // The singleton, made on the first call (null without memory); gone at unload.
  static KvNvArcRadMode* instance();
  static void release();

 protected:
  KvDbCustomOsnapInfo* newInfo() override;

 private:
  KvNvArcRadMode();
};

class KvNvArcTanMode : public KvNvCustomSnapService {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  static KvNvArcTanMode* instance();
  static void release();

 protected:
  KvDbCustomOsnapInfo* newInfo() override;

 private:
  KvNvArcTanMode();
};

class KvNvSymMode : public KvNvCustomSnapService {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  static KvNvSymMode* instance();
  static void release();

 protected:
  KvDbCustomOsnapInfo* newInfo() override;
  KvGiGlyph* newGlyph() override;

 private:
  KvNvSymMode();
};

// The snap information of the two arc modes: for an arc under the cursor (an arc, the arc
// segment of an old-style polyline picked through its vertex, an arc edge of another entity)
// the two radii from its ends to its centre, or the two tangents leaving its ends (1000 units
// long). The curves handed out are two segments the object owns and overwrites on every call.
class KvNvArcSnapInfo : public KvDbCustomOsnapInfo {
 public:
  explicit KvNvArcSnapInfo(bool tangent) : m_tangent(tangent) {}
  Kv::ErrorStatus getOsnapInfo(KvDbEntity* pickedObject, int64_t gsSelectionMark, const KvGePoint3d& pickPoint,
                               const KvGePoint3d& lastPoint, const KvGeMatrix3d& viewXform,
                               std::vector<KvGePoint3d>& snapPoints, std::vector<int64_t>& geomIdsForPts,
                               std::vector<KvGeCurve3d*>& snapCurves, std::vector<int64_t>& geomIdsForLines) override;

 private:
  // The mode's curves of an arc (centre c, ends s and e, normal n, all in some system), carried
  // from that system into the world by toWorld: the host takes snap curves as world curves.
  void step(const KvGePoint3d& c, const KvGePoint3d& s, const KvGePoint3d& e, const KvGeVector3d& n,
            const KvGeMatrix3d& toWorld, std::vector<KvGeCurve3d*>& curves);
  bool m_tangent;
  KvGeLineSeg3d m_seg1, m_seg2;
};

// The snap information of the symmetry mode: the last point mirrored about the straight entity
// under the cursor.
class KvNvSymSnapInfo : public KvDbCustomOsnapInfo {
 public:
  Kv::ErrorStatus getOsnapInfo(KvDbEntity* pickedObject, int64_t gsSelectionMark, const KvGePoint3d& pickPoint,
                               const KvGePoint3d& lastPoint, const KvGeMatrix3d& viewXform,
                               std::vector<KvGePoint3d>& snapPoints, std::vector<int64_t>& geomIdsForPts,
                               std::vector<KvGeCurve3d*>& snapCurves, std::vector<int64_t>& geomIdsForLines) override;
};

// The symmetry mode's glyph: a two-pixel bar with a small block above and below.
class KvNvSymSnapGlyph : public KvGiGlyph {
 public:
  Kv::ErrorStatus setLocation(const KvGePoint3d& dcsPoint) override;
  void subViewportDraw(KvGiViewportDraw* vportDraw) override;
  KvDbObjectId id() const override { return KvDbObjectId(); }

 private:
  KvGePoint3d m_location;
};

// The mirror image of p about the line through a with direction dir: false when p lies on the
// line or the direction is zero.
bool mvl_snap_mirror(const KvGePoint3d& p, const KvGePoint3d& a, const KvGeVector3d& dir, KvGePoint3d& out);

// --- Shared machinery ----------------------------------------------------------------------

// The creation of a service class: the cached descriptor when the class dictionary holds it
// under the name; null with "Class mismatch" printed when the dictionary holds another class of
// that name (registered by a foreign module); otherwise a new descriptor with the parent's name.
KvRxClass* mvl_snap_create_class(KvRxClass*& cache, const char* name, const char* parentName);
void mvl_snap_delete_class(KvRxClass*& cache);

// Publishes a service under its name / takes the name out of the service dictionary.
void mvl_snap_publish(const char* name, KvRxService* service);
void mvl_snap_withdraw(const char* name);

// The module callback of a snap service: Service::instance() published under name when the
// module starts, withdrawn and Service::release()d when it unloads. Always 0; a failure is
// reported and the module goes on.
template <class Service>
int32_t mvl_snap_component(int32_t event, const char* name) {
  try {
    if (event == kMvlModuleStart) {
      mvl_snap_publish(name, Service::instance());
    } else if (event == kMvlModuleUnload) {
      mvl_snap_withdraw(name);
      Service::release();
    }
  } catch (...) {
    mvl_report_exception();
  }
  return 0;
}

// The service published under name when it is a T; null when missing or of another kind (a
// missing service is no error: the caller skips the feature).
template <class T>
T* mvl_snap_lookup(const char* name) {
  KvRxDictionary* dict = kvrxServiceDictionary();
  return dynamic_cast<T*>(dict ? dict->at(name) : nullptr);
}

// The per-document companions of a feature (monitors, filters, reactors, lists): a
// document-manager reactor on the dispatcher's Document queue makes them when a document is
// created and deletes them before it goes, each kept in a dispatcher value slot bound to a
// module-wide "current" cell that the dispatcher keeps on the current document's value.
class KvNvSnapCompanions : public KvApDocManagerReactor {
 public:
  // Registers under name with one slot per cell; documents already open get their companions.
  // False without a dispatcher.
  bool start(const char* name, std::initializer_list<void**> cells);
  // Deletes every open document's companions, unbinds the cells and leaves the queue.
  void stop();
  void documentCreated(KvApDocument* doc) override;
  void documentToBeDestroyed(KvApDocument* doc) override;
  // The companions follow documents, not their locks, which a command changes twice: no feature
  // hears those (the dispatcher then need not tell them).
  void documentLockModeWillChange(KvApDocument*, KvApDocLockMode, KvApDocLockMode, KvApDocLockMode,
                                  const char*) final {}
  void documentLockModeChangeVetoed(KvApDocument*, const char*) final {}
  void documentLockModeChanged(KvApDocument*, KvApDocLockMode, KvApDocLockMode, KvApDocLockMode,
                               const char*) final {}

 protected:
  // Makes a document's companions and keeps each with keep(i, value); takes them back with
  // take(i) (which clears the cell holding it) and deletes them.
  virtual void attach(KvApDocument* doc) = 0;
  virtual void detach(KvApDocument* doc) = 0;
  void keep(size_t i, void* value, KvApDocument* doc);
  void* take(size_t i, KvApDocument* doc);

 private:
  std::vector<int> m_slots;
  std::vector<void**> m_cells;
};

// The start (event 1) and unload (event 2) of a feature with per-document companions and a
// published service: at start the companions' reactor is made by makeReactor and started under
// reactorName with the cells, and the service (made by instance) is published under
// serviceName; at unload the reverse, and releaseService deletes the service.
void mvl_snap_feature(int32_t event, KvNvSnapCompanions*& reactor, KvNvSnapCompanions* (*makeReactor)(),
                      const char* reactorName, std::initializer_list<void**> cells, const char* serviceName,
                      KvRxService* (*instance)(), void (*releaseService)());

// Reads a 16-bit on/off configuration key of "mvl": true only for 1.
bool mvl_snap_cfg_on(const char* key);
// Writes 1 or 0 to such a key.
void mvl_snap_cfg_store(const char* key, bool on);

// True when the working drawing's OSMODE has bit 0x4000 (running snaps off).
bool mvl_snap_osmode_off();

// --- Point monitor -------------------------------------------------------------------------

class KvNvPointMonitor : public KvRxService {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  // The current document's recorded point state; without one the outputs stay untouched.
  virtual void getInputState(int32_t& history, KvGePoint3d& raw, KvGePoint3d& gripped, KvGePoint3d& cartSnapped,
                             KvGePoint3d& osnapped, KvGePoint3d& computed) = 0;
  virtual void getComputedPoint(KvGePoint3d& point) = 0;
  // The cartesian-snapped point with history bit 0x10, else the gripped point with bit 0x08,
  // else the raw point.
  virtual void getCurrentPoint(KvGePoint3d& point) = 0;
};

class KvNvPointMonitorImp : public KvNvPointMonitor {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  static KvNvPointMonitorImp* instance();
  void getInputState(int32_t& history, KvGePoint3d& raw, KvGePoint3d& gripped, KvGePoint3d& cartSnapped,
                     KvGePoint3d& osnapped, KvGePoint3d& computed) override;
  void getComputedPoint(KvGePoint3d& point) override;
  void getCurrentPoint(KvGePoint3d& point) override;
};

// The pending input requests of the current document.
namespace MyContextReactor {
// Kinds 1 to 16 of the pending requests; 17 and 18 answer an empty base-point and selection stack.
enum : int32_t { kEmptyBasePoint = 17, kEmptySelection = 18 };
// 1 with the innermost request's base point (null when none is pending or it has none); 0 and
// null without a context reactor.
int16_t innermostBasePoint(const KvGePoint3d*& point);
// 1 with the newest kind of each stack (0, 17, 18 for empty stacks); 0 and zeros without one.
int16_t innermostKinds(int32_t& request, int32_t& basePoint, int32_t& selection);
}  // namespace MyContextReactor

// The catalogue texts of the snaps (catalogue "mvlsnap"): the local mode string is the
// catalogue's text when the message files answer, else the global name; the tooltip the
// catalogue's text or its default.
const char* mvl_snap_local_string(int32_t id, const char* global);
const char* mvl_snap_tooltip(int32_t id);

extern "C" {
int32_t mvl_arcradsnap_callback(int32_t event);
int32_t mvl_arctansnap_callback(int32_t event);
int32_t mvl_symsnap_callback(int32_t event);
int32_t mvl_pointmonitor_callback(int32_t event);
int32_t mvl_snapsettings_callback(int32_t event);
}
