// The host's object snaps and input points.
//
// Custom object-snap modes: a module describes a mode (KvDbCustomOsnapMode: its local and
// global mode strings, the protocol-extension class that computes it, its glyph and tooltip),
// attaches an object of that class (a KvDbCustomOsnapInfo) to KvDbEntity as protocol extension,
// and adds the mode to the custom object-snap manager, which switches it on and off by its
// global name.
//
// The object-snap engine runs for every point the user gives at a point prompt: the running
// modes (OSMODE, none with bit 0x4000, plus the active custom modes), or for one point the
// modes typed at the prompt ("_END", "_MID", a custom mode's global name...). The entities
// within the aperture (APERTURE pixels of a view 1000 pixels high) are the candidates: those of
// the space, and inside block references the entities of their blocks (nested, each through its
// references' transforms, in every cell of a grid of references) and their attributes, a
// reference itself being one when something in it is. Each active custom mode's information is asked for each candidate (an old-style
// polyline through the vertex that ends the picked segment; a lightweight polyline's marker is
// the segment's number), with the pending request's base point as last point; a candidate inside
// a reference is asked in its block's coordinates (pick and last point carried there, its points
// and curves carried back). The built-in modes work on the candidates' outlines in the world
// (osnap_geometry.h): END, MID, CEN, QUA, NEA of their pieces, PER and TAN from the last point to
// the curves under the aperture, INT where two of those meet within the aperture, NOD of points
// and INS of texts and references; APP, EXT and PAR are named and not done. The snap point or
// the point of a snap curve nearest to the pick wins, a snap curve's point only within the
// aperture; without any the point stays.
//
// Each document has an input-point manager: its point filter (one at most) may change the
// computed point, its point monitors hear every computed point, its input-context reactors the
// beginning and end of every input request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvgi_recording.h"
#include "korvane/ge/kvge_curves.h"
#include "korvane/rx/kvrx_object.h"

class KvApDocument;
class KvEdInputContextReactor;

// ---------------------------------------------------------------------------------------------
// Glyphs (drawn into a viewport draw, korvane/db/kvgi.h)
// ---------------------------------------------------------------------------------------------

// A glyph shown at a snapped point. Its location is in display coordinates.
class KvGiGlyph : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvGiGlyph);
  virtual Kv::ErrorStatus setLocation(const KvGePoint3d& dcsPoint);
  virtual void subViewportDraw(KvGiViewportDraw* vportDraw);
  virtual KvDbObjectId id() const { return KvDbObjectId(); }
};

// ---------------------------------------------------------------------------------------------
// Custom object-snap modes
// ---------------------------------------------------------------------------------------------

class KvDbCustomOsnapMode {
 public:
  virtual const char* localModeString() const = 0;
  virtual const char* globalModeString() const = 0;
  // The protocol-extension class (derived from KvDbCustomOsnapInfo) attached to the entities.
  virtual const KvRxClass* entityOsnapClass() const = 0;
  // The mode's own glyph, or null.
  virtual KvGiGlyph* glyph() const = 0;
  virtual const char* tooltipString() const = 0;
  virtual ~KvDbCustomOsnapMode() = default;
};

// The snap information of a custom mode for one entity under the aperture. Points are world
// points; the curves stay the information object's (valid until its next call).
class KvDbCustomOsnapInfo : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbCustomOsnapInfo);
  virtual Kv::ErrorStatus getOsnapInfo(KvDbEntity* pickedObject, int64_t gsSelectionMark, const KvGePoint3d& pickPoint,
                                       const KvGePoint3d& lastPoint, const KvGeMatrix3d& viewXform,
                                       std::vector<KvGePoint3d>& snapPoints, std::vector<int64_t>& geomIdsForPts,
                                       std::vector<KvGeCurve3d*>& snapCurves,
                                       std::vector<int64_t>& geomIdsForLines) = 0;
};

// Statuses of the manager beyond eOk and eInvalidKey (no mode of that global name).
constexpr int kKvOsnapAlreadyActive = 20051;
constexpr int kKvOsnapAlreadyInactive = 20052;

class KvDbCustomOsnapManager {
 public:
  // eOk; eNullObjectPointer; eDuplicateKey when a mode of that global name is there.
  int addCustomOsnapMode(KvDbCustomOsnapMode* mode);
  // eOk; eKeyNotFound for a mode not added. A removed mode is no longer active.
  int removeCustomOsnapMode(KvDbCustomOsnapMode* mode);
  // By global name (case-insensitive, with its "_"): eOk, eInvalidKey (22) for an unknown
  // name, kKvOsnapAlreadyActive (20051) / kKvOsnapAlreadyInactive.
  int activateOsnapMode(const char* globalModeString);
  int deactivateOsnapMode(const char* globalModeString);
  // 1 active, 0 inactive, -1 unknown name.
  int modeIsActive(const char* globalModeString) const;
  // The size of the glyphs in pixels (1 to 20, 10 unless set).
  int osnapGlyphSize() const { return m_glyphSize; }
  void setOsnapGlyphSize(int pixels);
  // The mode of a global name or of a local one (null when none).
  KvDbCustomOsnapMode* modeNamed(const char* name) const;
  // The active modes in the order they were added.
  std::vector<KvDbCustomOsnapMode*> activeModes() const;

 private:
  struct Entry {
    KvDbCustomOsnapMode* mode;
    bool active;
  };
  std::vector<Entry> m_modes;
  int m_glyphSize = 10;
};
KvDbCustomOsnapManager* kvdbCustomOsnapManager();

// The engine's last decision in the current document, for tests (like the graphics log).
struct KvEdOsnapDecision {
  struct Candidate {
    int64_t entity = 0;     // the entity under the aperture
    int64_t snapEntity = 0;  // what the modes were asked for (a polyline's vertex, else entity)
    int64_t marker = 0;
    // Inside block references: the references that hold it, outermost first (an attribute: its
    // reference and those around that), and its coordinates to the world.
    std::vector<int64_t> containers;
    KvGeMatrix3d xform;
  };
  struct Call {  // one custom mode asked for one candidate
    std::string mode;
    int64_t entity = 0;
    int64_t marker = 0;
    KvGePoint3d pickPoint, lastPoint;
  };
  struct Offer {  // a snap point, or the point of a snap curve nearest to the pick
    std::string mode;
    int64_t entity = 0;
    KvGePoint3d point;
    bool fromCurve = false;
    std::vector<KvGePoint3d> curveEnds;  // a line segment's two ends
  };
  bool ran = false;
  bool isOverride = false;
  int builtinModes = 0;
  std::vector<std::string> customModes;
  KvGePoint3d pickPoint;  // world
  std::vector<Candidate> candidates;
  std::vector<int64_t> excluded;  // candidates a monitor left out
  std::vector<Call> calls;
  std::vector<Offer> offers;
  bool snapped = false;
  Offer winner;
  std::vector<std::vector<KvGePoint3d>> glyph;  // the winner's glyph as drawn (display system)
  std::vector<std::string> tooltips;           // what the monitors added
};

// ---------------------------------------------------------------------------------------------
// Input-point manager
// ---------------------------------------------------------------------------------------------

// History bits of an input point.
enum KvEdPointHistory : int {
  kKvPtGripped = 0x08,         // the gripped point is valid
  kKvPtCartSnapped = 0x10,     // the cartesian-snapped point is valid
  // Coordinates typed, which keep their place over the running snaps as OSNAPCOORD says:
  kKvPtFromKeyboard = 0x80000,  // typed at the keyboard (kept unless OSNAPCOORD is 0)
  kKvPtFromScript = 0x100000,   // given as text by a script (kept only with OSNAPCOORD 1)
};

// What the host passes with a computed input point (world coordinates).
struct KvEdInputPoint {
  KvApDocument* document = nullptr;
  bool pointComputed = true;
  int history = 0;
  KvGePoint3d lastPoint, rawPoint, grippedPoint, cartesianSnappedPoint, osnappedPoint, computedPoint;
  std::string osnapMode;               // the winning mode's global name, or ""
  // The modes typed at the prompt for this point: the built-in bits (0 without an override)
  // and the custom modes named.
  int osnapOverrides = 0;
  std::vector<KvDbCustomOsnapMode*> customOsnapOverrides;
  std::vector<int64_t> pickedEntities;  // the candidates under the aperture
};

class KvEdInputPointFilter : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvEdInputPointFilter);
  // May change the computed point (changedPoint, newPoint) and the tooltip; showGlyph draws the
  // winning snap's glyph at the new point.
  virtual Kv::ErrorStatus processInputPoint(bool& changedPoint, KvGePoint3d& newPoint, bool& showGlyph,
                                            bool& changedTooltip, std::string& newTooltip,
                                            const KvEdInputPoint& input) = 0;
  // The filter is no longer registered: revoked (by anyone) or replaced by another's
  // registration.
  virtual void revokeNotice() {}
};

class KvEdInputPointMonitor : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvEdInputPointMonitor);
  // May add text to the tooltip (appendToTooltip, additionalTooltip).
  virtual Kv::ErrorStatus monitorInputPoint(bool& appendToTooltip, std::string& additionalTooltip,
                                            const KvEdInputPoint& input) = 0;
  // Asked for each object-snap candidate: true leaves it out (it offers no snap point). The path
  // runs from the outermost block reference to the entity; the marker is the picked part's.
  virtual bool excludeFromOsnapCalculation(const std::vector<KvDbObjectId>& nestedEntity, int64_t gsSelectionMark) {
    (void)nestedEntity;
    (void)gsSelectionMark;
    return false;
  }
};

class KvEdInputPointManager {
 public:
  explicit KvEdInputPointManager(KvApDocument* doc) : m_doc(doc) {}
  // One filter at most: eOk (a filter registered before is taken away and hears its revoke
  // notice); eNullObjectPointer.
  int registerPointFilter(KvEdInputPointFilter* filter);
  // eOk (the filter hears its revoke notice), or eKeyNotFound when it is not the registered
  // filter.
  int revokePointFilter(KvEdInputPointFilter* filter);
  KvEdInputPointFilter* currentPointFilter() const { return m_filter; }
  int addPointMonitor(KvEdInputPointMonitor* monitor);
  int removePointMonitor(KvEdInputPointMonitor* monitor);
  const std::vector<KvEdInputPointMonitor*>& pointMonitors() const { return m_monitors; }
  // Kept with the document (KvApDocument::addInputContextReactor).
  int addInputContextReactor(KvEdInputContextReactor* reactor);
  int removeInputContextReactor(KvEdInputContextReactor* reactor);
  // 1 when the mouse has moved since the point being reported, else 0. Headless the mouse
  // moves when the host is told so (setMouseHasMoved), for tests of late reports.
  int mouseHasMoved() const { return m_mouseMoved ? 1 : 0; }
  void setMouseHasMoved(bool moved) { m_mouseMoved = moved; }
  // Forced picking nests: on while turned on more often than off.
  int turnOnForcedPick();
  int turnOffForcedPick();
  int forcedPickCount() const { return m_forcedPick; }
  KvApDocument* document() const { return m_doc; }

 private:
  friend struct KvEdOsnapAccess;
  KvApDocument* m_doc;
  KvEdInputPointFilter* m_filter = nullptr;
  std::vector<KvEdInputPointMonitor*> m_monitors;
  bool m_mouseMoved = false;
  int m_forcedPick = 0;
  // The object-snap override typed at a point prompt, for the next point only.
  bool m_hasOverride = false;
  int m_overrideBuiltin = 0;
  std::vector<std::string> m_overrideCustom;
  KvEdOsnapDecision m_decision;
};
// The manager of a document (made on first use, deleted with the document); null for null.
KvEdInputPointManager* kvedInputPointManager(KvApDocument* doc);
// The manager of the current document; null when there is none.
KvEdInputPointManager* kvedCurInputPointManager();
// The document machinery drops a closed document's manager.
void kvedForgetInputPointManager(KvApDocument* doc);

// ---------------------------------------------------------------------------------------------
// The engine
// ---------------------------------------------------------------------------------------------

// Built-in mode bits of OSMODE.
enum KvEdOsnapBits : int {
  kKvOsEnd = 0x1, kKvOsMid = 0x2, kKvOsCen = 0x4, kKvOsNode = 0x8, kKvOsQuad = 0x10, kKvOsInt = 0x20,
  kKvOsIns = 0x40, kKvOsPerp = 0x80, kKvOsTan = 0x100, kKvOsNear = 0x200, kKvOsApp = 0x800,
  kKvOsExt = 0x1000, kKvOsPar = 0x2000, kKvOsOff = 0x4000,
};

const KvEdOsnapDecision& kvedOsnapLastDecision();

extern "C" {
// Text typed at a point prompt that names object-snap modes ("_END", "MID", "_SYMPoint",
// "_END,_MID", "NON"): they replace the running modes for the next point of the current
// document; 1 then, 0 when the text names none.
int kvedOsnapOverride(const char* text);
// The point the user gave (ucs, user system) through the object snaps, the point filter and
// the monitors of the current document; the computed point goes to result (may be ucs). base:
// the request's base point or null; typed: how it was given (KvEdPointEntry, kved_input.h):
// coordinates typed at the keyboard keep their place over the running object snaps unless
// OSNAPCOORD is 0, coordinates a script gave as text only when it is 1. RTNORM.
int kvedComputeInputPoint(const double* ucs, const double* base, int typed, double* result);
// The point the modes (as typed at a prompt) find at a user-system point, with the LASTPOINT as
// last point, the aperture as for picks, and neither filter nor monitors: RTNORM with the
// point (user system); RTERROR when the text names no modes or nothing is found.
int kvedOsnap(const double* pt, const char* mode, double* result);
}

// Input-context events of the current document's reactors, for the host's input functions and
// the input toolkit. The end events carry what the request answered.
enum class KvEdInputRequest {
  GetPoint = 1, GetAngle, GetDistance, GetOrientation, GetCorner, GetScaleFactor, GetString, GetKeyword,
  GetInteger, GetColor, GetReal, Entsel, Nentsel, SSGet, DragSequence,
};
struct KvEdInputResult {
  int status = 0;
  KvGePoint3d point;
  double value = 0;
  int ivalue = 0;
  const char* text = "";  // keyword or string answered
  int64_t entity = 0;
  KvGeMatrix3d xform;
  std::vector<int64_t> entities;  // containers of a nested pick, members of a selection
};
// Announces a request's beginning now and its end when it goes (end() sets what it answered;
// without it the end reports a cancel).
class KvEdInputContextScope {
 public:
  KvEdInputContextScope(KvEdInputRequest kind, const double* base, const char* prompt, const char* mode = nullptr);
  ~KvEdInputContextScope();
  KvEdInputContextScope(const KvEdInputContextScope&) = delete;
  KvEdInputContextScope& operator=(const KvEdInputContextScope&) = delete;
  // Records the result and answers the status, so that `return scope.end(status, ...)` works.
  int end(int status, const double* point = nullptr, double value = 0);
  KvEdInputResult& result() { return m_result; }

 private:
  void announce(const double* base, const char* prompt, const char* mode);
  KvEdInputRequest m_kind;
  KvApDocument* m_doc;
  KvEdInputResult m_result;
};
