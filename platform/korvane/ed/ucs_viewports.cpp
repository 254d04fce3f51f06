// The host's viewports and user coordinate systems: the viewport configuration of each space,
// switching spaces and viewports, the current UCS with its history, and the UCS command.
#include "korvane/ed/ucs_viewports.h"

#include <strings.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ed/kved_viewports.h"

namespace {

KvDbDatabase* currentDb() {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  return doc ? doc->database() : nullptr;
}

// The object of an id for reading, without opening it (the host's own look at its data), or null
// when it is gone or of another class.
template <class T>
T* peek(KvDbObjectId id) {
  return id.isResident() && !id.isErased() ? T::cast(id.stub()->obj) : nullptr;
}

// A drawing without the variable counts as tiled.
bool tiled(const KvDbDatabase* db) { return db->headerInt("$TILEMODE", 1) != 0; }

KvGePoint2d headerPoint2d(const KvDbDatabase* db, const char* name, KvGePoint2d def) {
  const resbuf* rb = db->headerVar(name);
  if (!rb || kvutCodeKind(rb->restype) != KvRbKind::Point) return def;
  return {rb->resval.point[0], rb->resval.point[1]};
}

Kv::ErrorStatus setHeaderShort(KvDbDatabase* db, const char* name, int value) {
  KvRbChain rb(kvutBuildList(70, value, RTNONE));
  if (!rb) return Kv::eOutOfMemory;
  return db->setHeaderVar(name, rb.get());
}

struct Viewport {
  int number;
  // Lower left and upper right corners: as stored in the record for a tiled viewport, in paper
  // space coordinates for a layout.
  KvGePoint2d lowerLeft, upperRight;
  KvDbObjectId id;  // the record or entity; null for paper space shown without an entity of its own
};

// The "*Active" records in table order, numbered from 2.
std::vector<Viewport> tiledViewports(KvDbDatabase* db) {
  std::vector<Viewport> out;
  auto* table = peek<KvDbViewportTable>(db->viewportTableId());
  if (!table) return out;
  for (const KvDbObjectId& id : table->recordIds()) {
    auto* rec = peek<KvDbViewportTableRecord>(id);
    // The number is the count found so far plus 2, so the first match gets 2 and the second 3, and
    // records with other names leave no gap.
    if (rec && strcasecmp(rec->getName(), "*Active") == 0)
      out.push_back({static_cast<int>(out.size()) + 2, rec->lowerLeftCorner(), rec->upperRightCorner(), id});
  }
  return out;
}

// Paper space (1) and the viewport entities of the layout that are on, in drawing order.
std::vector<Viewport> layoutViewports(KvDbDatabase* db) {
  std::vector<Viewport> out;
  bool sheetSeen = false;
  if (auto* space = peek<KvDbBlockTableRecord>(db->paperSpaceId())) {
    for (const KvDbObjectId& id : space->entityIds()) {
      auto* vp = peek<KvDbViewport>(id);
      // Number 1 is the sheet itself and is listed even when it is off; other viewports have to be
      // on.
      if (!vp || (vp->number() != 1 && !vp->isOn())) continue;
      KvGePoint3d c = vp->centerPoint();
      // An entity stores its centre and full size. Centre (6,4) with width 4 and height 2 gives
      // the corners (4,3) and (8,5).
      double w = vp->width() / 2, h = vp->height() / 2;
      out.push_back({vp->number(), {c.x - w, c.y - h}, {c.x + w, c.y + h}, id});
      sheetSeen = sheetSeen || vp->number() == 1;
    }
  }
  // Without an entity numbered 1 the sheet is made up from the paper limits and put in front. Its
  // null id keeps it out of everything that reads or writes a viewport's UCS.
  if (!sheetSeen)
    out.insert(out.begin(), {1, headerPoint2d(db, "$PLIMMIN", {0, 0}), headerPoint2d(db, "$PLIMMAX", {12, 9}),
                             KvDbObjectId()});
  return out;
}

// Built afresh from the database on each call, so it reflects the header and tables as they are at
// that moment. A list taken before a switch of $TILEMODE is stale after it.
std::vector<Viewport> configuration(KvDbDatabase* db) { return tiled(db) ? tiledViewports(db) : layoutViewports(db); }

// The current viewport of a configuration (in tiled model space the first when CVPORT names
// none of them); null when there is none.
const Viewport* currentOf(const KvDbDatabase* db, const std::vector<Viewport>& vps) {
  // The result points into vps and is valid only as long as that vector is alive and unchanged.
  int cv = db->headerInt("$CVPORT", 2);
  for (const Viewport& v : vps)
    if (v.number == cv) return &v;
  // A layout has no such fallback: a number that is not listed, perhaps of a viewport since turned
  // off, gives null.
  return tiled(db) && !vps.empty() ? &vps.front() : nullptr;
}

// The class behind the id tells tiled records from layout entities. The sheet, number 1, does not
// count as keeping a UCS even if its entity says so.
bool keepsUcs(const Viewport& v) {
  if (auto* rec = peek<KvDbViewportTableRecord>(v.id)) return rec->isUcsSavedWithViewport();
  if (auto* ent = peek<KvDbViewport>(v.id)) return ent->number() != 1 && ent->isUcsSavedWithViewport();
  return false;
}

KvDbUcsState viewportUcs(const Viewport& v) {
  KvDbUcsState u;
  KvDbObject* obj = peek<KvDbObject>(v.id);
  if (!obj) return u;
  kvdbViewportUcs(obj, u.origin, u.xAxis, u.yAxis);
  KvDbObjectId name = obj->idField(345);
  // The name is taken over only while its table record still exists; otherwise the same axes are
  // returned as an unnamed UCS.
  if (peek<KvDbUCSTableRecord>(name)) u.name = name;
  return u;
}

// The viewport through which model space is worked on, when it keeps a UCS of its own.
const Viewport* ucsKeepingViewport(KvDbDatabase* db, const std::vector<Viewport>& vps) {
  // With paper space current no viewport is being worked through, so a UCS change concerns the
  // sheet alone.
  if (db->paperSpaceIsCurrent()) return nullptr;
  const Viewport* cur = currentOf(db, vps);
  return cur && !cur->id.isNull() && keepsUcs(*cur) ? cur : nullptr;
}

// Makes a UCS current in the current space; the current viewport that keeps its own UCS takes
// it first, so that a refusal changes nothing.
Kv::ErrorStatus makeCurrentUcs(KvDbDatabase* db, const KvDbUcsState& u, bool remember) {
  // eOk is zero, so the condition holds for an error. The check comes before the viewport is
  // opened, so an unusable UCS leaves both viewport and space as they were.
  if (Kv::ErrorStatus es = db->checkUcs(u)) return es;
  std::vector<Viewport> vps = configuration(db);
  if (const Viewport* vp = ucsKeepingViewport(db, vps)) {
    KvDbObject* obj = nullptr;
    Kv::ErrorStatus es = kvdbOpenKvDbObject(obj, vp->id, KvDb::kForWrite);
    if (es != Kv::eOk) return es;
    es = kvdbSetViewportUcs(obj, u.origin, u.xAxis, u.yAxis, u.name);
    // Closed before the status is looked at, so that a refusal does not leave the object open for
    // writing.
    obj->close();
    if (es != Kv::eOk) return es;
  }
  // The space is written last, once the viewport has accepted the UCS. The remember flag is passed
  // on for the UCS history, and callers that only step back or rename pass false.
  return db->setSpaceUcs(db->paperSpaceIsCurrent(), u, remember);
}

// After a switch of space or viewport: the new viewport's own UCS becomes model space's.
void adoptViewportUcs(KvDbDatabase* db) {
  // Works in the opposite direction to makeCurrentUcs, from viewport to space, and leaves the
  // history alone. If the viewport keeps no UCS, or paper space is current, the space's UCS stays.
  // $TILEMODE and $CVPORT must already hold their new values, since the configuration is read from
  // them.
  std::vector<Viewport> vps = configuration(db);
  if (const Viewport* vp = ucsKeepingViewport(db, vps)) db->setSpaceUcs(false, viewportUcs(*vp), false);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Viewports.

bool kvedDrawingView(KvDbDatabase* db, double centre[2], double* height) {
  if (!db || !tiled(db)) return false;
  std::vector<Viewport> vps = tiledViewports(db);
  const Viewport* cur = currentOf(db, vps);
  auto* rec = cur ? peek<KvDbViewportTableRecord>(cur->id) : nullptr;
  // Written as a negation so that a NaN height is refused along with zero and negative ones.
  if (!rec || !(rec->height() > 0)) return false;
  centre[0] = rec->centerPoint().x;
  centre[1] = rec->centerPoint().y;
  *height = rec->height();
  // The results are written before this test, so after a false return the caller must not use
  // centre or height.
  return std::isfinite(centre[0]) && std::isfinite(centre[1]) && std::isfinite(*height);
}

bool kvedStoreDrawingView(KvDbDatabase* db, const double centre[2], double height, double aspect) {
  if (!db || !tiled(db)) return false;
  std::vector<Viewport> vps = tiledViewports(db);
  const Viewport* cur = currentOf(db, vps);
  KvDbObject* rec = nullptr;
  if (!cur || kvdbOpenKvDbObject(rec, cur->id, KvDb::kForWrite) != Kv::eOk) return false;
  // The fields are set by group code: 12 is the view centre, 40 the view height and 41 the ratio
  // of width to height.
  rec->setField(KvDbField::ofPoint(12, KvGePoint3d(centre[0], centre[1], 0)));
  rec->setField(KvDbField::ofReal(40, height));
  rec->setField(KvDbField::ofReal(41, aspect));
  rec->close();
  return true;
}

extern "C" int kvedVports(resbuf** vlist) {
  if (!vlist) return RTERROR;
  *vlist = nullptr;
  KvDbDatabase* db = currentDb();
  if (!db) return RTERROR;
  std::vector<Viewport> vps = configuration(db);
  const Viewport* cur = currentOf(db, vps);
  std::vector<const Viewport*> order;
  // The current viewport leads the list and the others follow in configuration order: with 2, 3
  // and 4 present and 3 current the result is 3, 2, 4. Comparing addresses below works because cur
  // points into vps.
  if (cur) order.push_back(cur);
  for (const Viewport& v : vps)
    if (&v != cur) order.push_back(&v);
  KvRbChain head;
  KvRbAppender out(head);
  for (const Viewport* v : order) {
    double ll[3] = {v->lowerLeft.x, v->lowerLeft.y, 0}, ur[3] = {v->upperRight.x, v->upperRight.y, 0};
    // Each viewport adds three items: number, lower left corner, upper right corner. If one cannot
    // be added, the chain frees what was built and the caller's pointer stays null.
    if (!out.append(kvutBuildList(RTSHORT, v->number, RTPOINT, ll, RTPOINT, ur, RTNONE))) return RTERROR;
  }
  *vlist = head.release();
  return RTNORM;
}

Kv::ErrorStatus kvedVports2VportTableRecords() {
  KvDbDatabase* db = currentDb();
  if (!db) return Kv::eNotApplicable;
  // Existing "*Active" records are enough, so repeated calls add nothing.
  if (!tiledViewports(db).empty()) return Kv::eOk;
  KvDbViewportTable* table = nullptr;
  Kv::ErrorStatus es = kvdbOpenObject(table, db->viewportTableId(), KvDb::kForWrite);
  if (es != Kv::eOk) return es;
  auto* rec = new KvDbViewportTableRecord;
  rec->setName("*Active");
  rec->setUcsPerViewport(true);
  es = table->add(rec);
  // Once added, the record belongs to the table and is only closed; if the table refuses it, it is
  // still ours and has to be deleted.
  if (es == Kv::eOk) rec->close();
  else delete rec;
  table->close();
  return es;
}

Kv::ErrorStatus kvedSetCurrentVPort(int vpNumber) {
  // The upper limit keeps the narrowing to 16 bits below from changing the number; 32768 would not
  // fit.
  if (vpNumber < 1 || vpNumber > SHRT_MAX) return Kv::eInvalidInput;
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = static_cast<int16_t>(vpNumber);
  return kvedSetVar("CVPORT", &rb) == RTNORM ? Kv::eOk : Kv::eInvalidInput;
}

int kvedStoreTilemode(KvDbDatabase* db, int mode) {
  if (!db || (mode != 0 && mode != 1)) return RTERROR;
  // With the mode unchanged only the header value is written again; the current viewport and the
  // UCS stay as they are.
  if (db->headerInt("$TILEMODE", 1) == mode) return setHeaderShort(db, "$TILEMODE", mode) == Kv::eOk ? RTNORM : RTERROR;
  // A layout opens on paper space; tiled model space on its first viewport.
  int vp = 1;
  if (mode == 1) {
    std::vector<Viewport> t = tiledViewports(db);
    // Without any "*Active" record the number is 2, the one tiledViewports gives to the first
    // record once there is one.
    vp = t.empty() ? 2 : t.front().number;
  }
  if (setHeaderShort(db, "$TILEMODE", mode) != Kv::eOk || setHeaderShort(db, "$CVPORT", vp) != Kv::eOk) return RTERROR;
  // Comes after both header writes, because the viewport to adopt from is found through them.
  adoptViewportUcs(db);
  return RTNORM;
}

int kvedStoreCvport(KvDbDatabase* db, int number) {
  if (!db) return RTERROR;
  std::vector<Viewport> vps = configuration(db);
  bool shown = false;
  // Only a number of the configuration now shown is accepted, so in a layout a viewport that is
  // off cannot become current.
  for (const Viewport& v : vps) shown = shown || v.number == number;
  if (!shown || setHeaderShort(db, "$CVPORT", number) != Kv::eOk) return RTERROR;
  adoptViewportUcs(db);
  return RTNORM;
}

bool kvedLayoutViewportView(KvDbDatabase* db, KvEdView* view) {
  // Number 1 is the sheet, which has no view of model space, and a missing $CVPORT is taken as the
  // sheet here.
  if (!db || !view || tiled(db) || db->headerInt("$CVPORT", 1) <= 1) return false;
  std::vector<Viewport> vps = layoutViewports(db);
  const Viewport* cur = currentOf(db, vps);
  auto* vp = cur ? peek<KvDbViewport>(cur->id) : nullptr;
  if (!vp || !(vp->height() > 0) || !(vp->viewHeight() > 0)) return false;
  KvGeVector3d dir = vp->viewDirection();
  KvGePoint3d target = vp->viewTarget(), centre = vp->centerPoint();
  KvGePoint2d viewCentre = vp->viewCenter();
  // Everything is gathered and tested before the first write to view, so a false return leaves it
  // untouched.
  const double values[] = {dir.x, dir.y, dir.z, target.x, target.y, target.z, vp->twistAngle(), viewCentre.x,
                           viewCentre.y, vp->viewHeight(), centre.x, centre.y, vp->height()};
  for (double v : values)
    if (!std::isfinite(v)) return false;
  // A zero vector gives no direction to look along, so it is replaced by the plan view along Z.
  if (dir.x == 0 && dir.y == 0 && dir.z == 0) dir = KvGeVector3d(0, 0, 1);
  view->direction[0] = dir.x, view->direction[1] = dir.y, view->direction[2] = dir.z;
  view->target[0] = target.x, view->target[1] = target.y, view->target[2] = target.z;
  view->twist = vp->twistAngle();
  view->centre[0] = viewCentre.x, view->centre[1] = viewCentre.y;
  view->height = vp->viewHeight();
  view->vpCentre[0] = centre.x, view->vpCentre[1] = centre.y;
  view->vpHeight = vp->height();
  return true;
}

// ---------------------------------------------------------------------------------------------
// The current UCS.

Kv::ErrorStatus kvedSetCurrentUCS(const KvGeMatrix3d& mat) {
  KvDbDatabase* db = currentDb();
  if (!db) return Kv::eNotApplicable;
  KvDbUcsState u;
  KvGeVector3d z;
  // The Z axis is read only because the call returns it; a UCS state holds origin, X and Y. The
  // name stays unset, so the new UCS is unnamed.
  mat.getCoordSystem(u.origin, u.xAxis, u.yAxis, z);
  return makeCurrentUcs(db, u, true);
}

Kv::ErrorStatus kvedRestorePreviousUCS() {
  KvDbDatabase* db = currentDb();
  if (!db) return Kv::eNotApplicable;
  bool paper = db->paperSpaceIsCurrent();
  KvDbUcsState previous;
  if (!db->previousUcs(paper, previous)) return Kv::eNotApplicable;
  // The earlier UCS is made current first, which checks it and hands it to a viewport that keeps
  // its own. The history is stepped back only when that has worked. Passing false keeps this step
  // from being remembered as a change of its own.
  if (Kv::ErrorStatus es = makeCurrentUcs(db, previous, false)) return es;
  return db->restorePreviousUcs(paper);
}

// ---------------------------------------------------------------------------------------------
// The UCS command.

namespace {

int askName(const char* prompt, std::string& name) {
  char buf[512] = "";
  int st = kvedGetString(1, prompt, buf, sizeof buf);
  if (st == RTCAN) return RTCAN;
  // Plain Enter counts as success and leaves the name empty, which both callers take as nothing to
  // do.
  if (st != RTNORM && st != RTNONE) return RTERROR;
  name = buf;
  return RTNORM;
}

int ucsSave(KvDbDatabase* db) {
  std::string name;
  if (int st = askName("\nEnter name to save current UCS: ", name); st != RTNORM) return st;
  if (name.empty()) return RTNORM;
  if (kvdbSNValid(name.c_str(), 0) != RTNORM) {
    kvutPrintf("\nInvalid UCS name: %s\n", name.c_str());
    return RTERROR;
  }
  KvDbUcsState u = db->spaceUcs(db->paperSpaceIsCurrent());
  KvDbUCSTable* table = nullptr;
  if (kvdbOpenObject(table, db->UCSTableId(), KvDb::kForWrite) != Kv::eOk) return RTERROR;
  KvDbUCSTableRecord* rec = nullptr;
  Kv::ErrorStatus es = table->getAt(name.c_str(), rec, KvDb::kForWrite);
  if (es == Kv::eOk) {
    resbuf expert{};
    // The question is skipped only when EXPERT can be read as a short of 4 or more; if it cannot
    // be read, the user is asked.
    bool ask = kvedGetVar("EXPERT", &expert) != RTNORM || expert.restype != RTSHORT || expert.resval.i16 < 4;
    if (ask) {
      char kw[16] = "";
      kvedInitGet(0, "Yes No");
      std::string prompt = "\nA UCS named " + name + " exists already. Replace it? [Yes/No] <N>: ";
      int st = kvedGetKword(prompt.c_str(), kw, sizeof kw);
      // Enter returns no keyword and so counts as No. Record and table are both open for writing
      // here and must be closed before leaving; a cancel is passed on, while No ends the command
      // normally.
      if (st != RTNORM || std::string(kw) != "Yes") {
        rec->close();
        table->close();
        return st == RTCAN ? RTCAN : RTNORM;
      }
    }
  } else {
    rec = new KvDbUCSTableRecord;
    rec->setName(name.c_str());
    // After a successful add the new record is open for writing, just like one found by getAt, so
    // both paths continue with the same code below.
    es = table->add(rec);
    if (es != Kv::eOk) {
      delete rec;
      table->close();
      return RTERROR;
    }
  }
  rec->setOrigin(u.origin);
  rec->setXAxis(u.xAxis);
  rec->setYAxis(u.yAxis);
  // Taken while the record is still open, because the pointer must not be used after close.
  KvDbObjectId id = rec->objectId();
  rec->close();
  table->close();
  u.name = id;
  // Origin and axes are unchanged and only the name is new, so the step is not remembered;
  // otherwise Previous would lead back to the same axes.
  return makeCurrentUcs(db, u, false) == Kv::eOk ? RTNORM : RTERROR;
}

int ucsRestore(KvDbDatabase* db) {
  std::string name;
  if (int st = askName("\nEnter name of UCS to restore: ", name); st != RTNORM) return st;
  if (name.empty()) return RTNORM;
  KvDbUCSTable* table = nullptr;
  if (kvdbOpenObject(table, db->UCSTableId(), KvDb::kForRead) != Kv::eOk) return RTERROR;
  KvDbUCSTableRecord* rec = nullptr;
  Kv::ErrorStatus es = table->getAt(name.c_str(), rec, KvDb::kForRead);
  // The record was opened on its own, so the table can be closed at once, before success and
  // failure part.
  table->close();
  if (es != Kv::eOk) {
    kvutPrintf("\nCannot find a UCS named %s.\n", name.c_str());
    return RTERROR;
  }
  KvDbUcsState u;
  u.origin = rec->origin();
  u.xAxis = rec->xAxis();
  u.yAxis = rec->yAxis();
  u.name = rec->objectId();
  rec->close();
  return makeCurrentUcs(db, u, true) == Kv::eOk ? RTNORM : RTERROR;
}

// A point given in the current UCS, in world coordinates; Enter takes the fallback (UCS).
int askUcsPoint(const double* base, const char* prompt, const double fallback[3], KvGePoint3d& world) {
  double p[3] = {fallback[0], fallback[1], fallback[2]};
  const int st = kvedGetPoint(base, prompt, p);
  if (st == RTNONE) {
    // Set again because the call may have written to p before it returned.
    p[0] = fallback[0], p[1] = fallback[1], p[2] = fallback[2];
  } else if (st != RTNORM) {
    return st == RTCAN ? RTCAN : RTERROR;
  }
  resbuf ucs{}, wcs{};
  ucs.restype = wcs.restype = RTSHORT;
  // kvedTrans takes its coordinate systems by number: 1 is the current UCS, and the 0 left in wcs
  // by the initialisation is the world.
  ucs.resval.i16 = 1;
  double w[3];
  if (kvedTrans(p, &ucs, &wcs, 0, w) != RTNORM) return RTERROR;
  world = KvGePoint3d(w[0], w[1], w[2]);
  return RTNORM;
}

// The UCS of three points: its origin, a point on its positive X axis and a point on the
// positive Y side of its XY plane.
int ucsThreePoint(KvDbDatabase* db) {
  static const double kOrigin[3] = {0, 0, 0};
  KvGePoint3d origin, onX, inPlane;
  if (int st = askUcsPoint(nullptr, "\nSpecify new origin point <0,0,0>: ", kOrigin, origin); st != RTNORM) return st;
  resbuf ucs{}, wcs{};
  ucs.restype = wcs.restype = RTSHORT;
  ucs.resval.i16 = 1;
  const double o[3] = {origin.x, origin.y, origin.z};
  double base[3];
  // The origin came back in world coordinates, but the rubber-band base and the fallback points
  // are given in the current UCS, so it is turned back.
  if (kvedTrans(o, &wcs, &ucs, 0, base) != RTNORM) return RTERROR;
  // Enter at both prompts keeps the current axis directions and moves only the origin: base
  // (2,3,0) gives (3,3,0) and (2,4,0).
  const double xFallback[3] = {base[0] + 1, base[1], base[2]}, yFallback[3] = {base[0], base[1] + 1, base[2]};
  if (int st = askUcsPoint(base, "\nSpecify point on positive portion of X-axis: ", xFallback, onX); st != RTNORM)
    return st;
  if (int st = askUcsPoint(base, "\nSpecify point on positive-Y portion of the UCS XY plane: ", yFallback, inPlane);
      st != RTNORM)
    return st;
  // The third point only has to lie on the right side of the X axis; Y is rebuilt below at right
  // angles to X. With origin 0, X point (2,0,0) and third point (1,3,0), z is (0,0,6), z cross x
  // is (0,12,0), and Y becomes (0,1,0).
  const KvGeVector3d x = onX - origin, z = x.crossProduct(inPlane - origin);
  // A zero x means that the first two points coincide, a zero z that all three lie on one line;
  // neither leaves a direction to normalise.
  if (x.isZeroLength() || z.isZeroLength()) {
    kvutPrintf("\nThe points do not span a plane.\n");
    return RTERROR;
  }
  KvDbUcsState u;
  u.origin = origin;
  u.xAxis = x.normal();
  u.yAxis = z.crossProduct(x).normal();
  return makeCurrentUcs(db, u, true) == Kv::eOk ? RTNORM : RTERROR;
}

// The UCS of an entity: for a block reference its insertion point, with the X and Y axes of its
// block turned by its rotation in its plane (the scale factors left aside).
int ucsObject(KvDbDatabase* db) {
  kds_name ent = {0, 0};
  double pick[3];
  const int st = kvedEntSel("\nSelect object to align UCS: ", ent, pick);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTERROR;
  KvDbObjectId id;
  if (kvdbGetObjectId(id, ent) != Kv::eOk) return RTERROR;
  KvDbObjectPointer<KvDbBlockReference> ref(id, KvDb::kForRead);
  if (!ref) {
    kvutPrintf("\nThis object does not define a UCS.\n");
    return RTERROR;
  }
  KvGePoint3d origin;
  KvGeVector3d x, y, z;
  ref->blockTransform().getCoordSystem(origin, x, y, z);
  const KvGeVector3d scale = ref->scaleFactors();
  KvDbUcsState u;
  // Taken from the insertion point and not from the transform, whose origin is shifted when the
  // block's base point is not zero.
  u.origin = ref->position();
  // Dividing by the factor before normalising undoes mirroring too: with a scale of -1 an axis
  // (-1,0,0) turns back into (1,0,0), where normalising alone would keep it reversed.
  u.xAxis = (x / scale.x).normal();
  u.yAxis = (y / scale.y).normal();
  return makeCurrentUcs(db, u, true) == Kv::eOk ? RTNORM : RTERROR;
}

}  // namespace

int kvedCmdUcs() {
  KvDbDatabase* db = currentDb();
  if (!db) return RTERROR;
  char kw[32] = "";
  if (kvedInitGet(0, "Restore Save Previous World 3point OBject") != RTNORM) return RTERROR;
  int st = kvedGetKword("\nEnter an option [Restore/Save/Previous/World/3point/OBject] <World>: ", kw, sizeof kw);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM && st != RTNONE) return RTERROR;
  // Enter stands for the default shown in the prompt. The comparisons below need the keywords
  // spelled exactly as in kvedInitGet, including the capitals of "OBject".
  std::string option = st == RTNONE ? "World" : kw;
  if (option == "Save") return ucsSave(db);
  if (option == "Restore") return ucsRestore(db);
  if (option == "3point") return ucsThreePoint(db);
  if (option == "OBject") return ucsObject(db);
  if (option == "Previous") {
    if (kvedRestorePreviousUCS() != Kv::eOk) kvutPrintf("\nThere is no previous UCS.\n");
    return RTNORM;
  }
  // Only World is left here. It is the default-constructed state, and it is remembered so that
  // Previous can return to the UCS it replaces.
  return makeCurrentUcs(db, KvDbUcsState(), true) == Kv::eOk ? RTNORM : RTERROR;
}
