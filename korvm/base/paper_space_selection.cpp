// Paper-space selection (mvlpmssget) and the recorder of modified paper-space entities
// (mvlpmmvsset, mvlpmmvsget).
#include "korvm/base/paper_space_selection.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/save_items.h"
#include "korvm/base/script_call.h"
#include "korvm/base/selection.h"

namespace {

constexpr int kPaperSpace = 2;
constexpr int kZoomed = 2;

// A registered selection set released when it goes out of scope, unless handed on.
class OwnedSet {
 public:
  OwnedSet() = default;
  OwnedSet(const OwnedSet&) = delete;
  OwnedSet& operator=(const OwnedSet&) = delete;
  ~OwnedSet() { reset(); }
  int64_t* name() { return m_name; }
  bool empty() const { return m_name[0] == 0 && m_name[1] == 0; }
  void reset() {
    if (!empty())
      if (auto ssfree = mvl_neighbour_services().ssfree) ssfree(m_name);
    m_name[0] = m_name[1] = 0;
  }
  void release(kds_name out) {
    out[0] = m_name[0], out[1] = m_name[1];
    m_name[0] = m_name[1] = 0;
  }
  // A new empty set; false on a failure.
  bool create() {
    reset();
    auto ssadd = mvl_neighbour_services().ssadd;
    return ssadd && ssadd(m_name, nullptr, 1) == 1;
  }
  int32_t length() const {
    int32_t n = 0;
    return empty() || kvedSSLength(m_name, &n) != RTNORM ? 0 : n;
  }

 private:
  kds_name m_name = {0, 0};
};

// The outcome of one selection: found (into the set), nothing, or a failure.
enum class Found { Some, None, Failed };

Found select(const char* mode, const double* a, const double* b, const resbuf* filter, OwnedSet& out) {
  MvlSsgetRequest request;
  request.mode = mode;
  request.point1 = a;
  request.point2 = b;
  request.filter = filter;
  out.reset();
  switch (mvl_ssget(&request)) {
    case MVL_SSGET_SELECTED:
      out.name()[0] = request.result[0], out.name()[1] = request.result[1];
      return Found::Some;
    case MVL_SSGET_NOTHING:
      return Found::None;
    default:
      return Found::Failed;
  }
}

bool addAll(OwnedSet& to, OwnedSet& from) {
  auto ssadd = mvl_neighbour_services().ssadd;
  return ssadd && ssadd(to.name(), from.name(), -RTPICKS) == 1;
}

// A point between two of the host's coordinate systems (0 world, 1 user, 2 display, 3
// paper-space display).
bool trans(const double* p, int from, int to, double* out) {
  resbuf a{}, b{};
  a.restype = b.restype = RTSHORT;
  a.resval.i16 = static_cast<int16_t>(from);
  b.resval.i16 = static_cast<int16_t>(to);
  return kvedTrans(p, &a, &b, 0, out) == RTNORM;
}

// The window of the frame in the user system; false when the frame gives none.
bool frameWindow(const kds_name frame, double* lo, double* hi) {
  double w1[3] = {0, 0, 0}, w2[3] = {0, 0, 0};
  int32_t kind = 0;
  if (knvutil_pmscxd(frame, w1, w2, &kind) != 1) return false;
  if (kind == 1) return mvl_wcs2ucs(lo, w1) == 1 && mvl_wcs2ucs(hi, w2) == 1;
  if (kind == 2) {
    auto box = mvl_neighbour_services().entityBox;
    return box && box(frame, lo, hi);
  }
  return false;
}

// The filter of the flags: none for objects, the caller's list, or block references of the name.
KvRbChain flagFilter(const MvlPmSsgetRequest& r, bool* ok) {
  *ok = true;
  if (r.flags & MVL_PMSS_OBJECTS) return KvRbChain();
  if (r.flags & MVL_PMSS_FILTER) {
    KvRbChain copy(r.filter ? kvutCopyChain(r.filter) : nullptr);
    *ok = !r.filter || copy;
    return copy;
  }
  KvRbChain blocks(kvutBuildList(2, r.sort ? r.sort : "", 0));
  *ok = static_cast<bool>(blocks);
  return blocks;
}

// The model-space window of a viewport in the user system, seen through it (it is made the
// current viewport, so that the display systems are its own).
bool viewportWindow(const kds_name viewport, double* lo, double* hi) {
  KvRbChain list(kvdbEntGet(viewport));
  const resbuf* centre = mvl_entassoc(10, list.get());
  const resbuf* width = mvl_entassoc(40, list.get());
  const resbuf* height = mvl_entassoc(41, list.get());
  const resbuf* number = mvl_entassoc(69, list.get());
  if (!centre || !width || !height || !number || !(width->resval.real > 0) || !(height->resval.real > 0)) return false;
  if (!mvl_setvar_short("CVPORT", number->resval.i16, false)) return false;
  const double c[2] = {centre->resval.point[0], centre->resval.point[1]};
  const double corners[2][3] = {{c[0] - width->resval.real / 2, c[1] - height->resval.real / 2, 0},
                                {c[0] + width->resval.real / 2, c[1] + height->resval.real / 2, 0}};
  double display[3];
  return trans(corners[0], 3, 2, display) && trans(display, 2, 1, lo) && trans(corners[1], 3, 2, display) &&
         trans(display, 2, 1, hi);
}

// Through every viewport of the set into model space, then paper space once more.
bool viewportPass(const MvlPmSsgetRequest& r, OwnedSet& viewports, const double* lo, const double* hi,
                  OwnedSet& result) {
  knvutil_pmspace(3);
  int16_t cvport = 0;
  if (!mvl_getvar_short("CVPORT", &cvport)) return false;
  bool ok = true;
  KvRbChain filter = flagFilter(r, &ok);
  if (!ok || !result.create()) return false;
  int32_t count = viewports.length();
  for (int32_t i = 0; i < count; ++i) {
    kds_name vp = {0, 0};
    if (kvedSSName(viewports.name(), i, vp) != RTNORM) return false;
    if (kvedCommand(RTSTR, "_.MVIEW", RTSTR, "_ON", RTENAME, vp, RTSTR, "", RTNONE) != RTNORM) return false;
    double a[3], b[3];
    if (!viewportWindow(vp, a, b)) return false;
    OwnedSet found;
    Found f = select("_C", a, b, filter.get(), found);
    if (f == Found::Failed || (f == Found::Some && !addAll(result, found))) return false;
  }
  knvutil_pmspace(2);
  OwnedSet found;
  Found f = select("_C", lo, hi, filter.get(), found);
  return f != Found::Failed && (f == Found::None || addAll(result, found));
}

// Whether the host keeps the entity in a selection set: it exists and is not erased.
bool selectable(const kds_name e) {
  int erased = 1;
  return mvl_ele_is_erased(e, &erased) == 1 && !erased;
}

// Replaces the set by the drafting objects of the type "sort" its entities belong to, each once;
// false on a failure (the set stays, what was gathered is released).
// An object stands in the set as its group entity. The group entity of a complex object is its
// carrier, kept erased in the drawing, which no selection set holds: such an object stands in
// the set as the first of its members the selection found, through which the caller reaches it
// again (mvlzooobj, mvlobjallgrp).
bool objectFilter(const char* sort, OwnedSet& set) {
  MvlNeighbourServices& s = mvl_neighbour_services();
  OwnedSet out;
  if (!s.objectsOf || !s.objMatch || !s.ssadd || !out.create()) return false;
  std::set<std::pair<int64_t, int64_t>> seen;
  const int32_t count = set.length();
  for (int32_t i = 0; i < count; ++i) {
    kds_name e = {0, 0};
    if (kvedSSName(set.name(), i, e) != RTNORM) return false;
    resbuf* raw = nullptr;
    int st = s.objectsOf(e, &raw);
    KvRbChain objects(raw);
    if (st == 0) return false;
    for (const resbuf* rb = objects.get(); rb; rb = rb->next) {
      if (rb->restype != RTENAME || !seen.insert({rb->resval.name[0], rb->resval.name[1]}).second) continue;
      int match = 0;
      if (s.objMatch(rb->resval.name, sort ? sort : "", nullptr, &match) != 1) return false;
      if (!match) continue;
      const int64_t* standIn = selectable(rb->resval.name) ? rb->resval.name : e;
      if (s.ssadd(out.name(), standIn, -RTENAME) != 1) return false;
    }
  }
  set.reset();
  out.release(set.name());
  return true;
}

// The search; the set stays in result.
Found search(MvlPmSsgetRequest& r, OwnedSet& result) {
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  const bool windowed = r.frame[0] != 0 || r.frame[1] != 0;
  if (windowed && !frameWindow(r.frame, lo, hi)) return Found::Failed;
  bool ok = true;
  KvRbChain filter = flagFilter(r, &ok);
  if (!ok) return Found::Failed;
  bool throughViewports = false, zoomed = false;
  if (windowed) {
    if ((r.flags & MVL_PMSS_VIEWPORTS) && knvutil_pmspace(0) == kPaperSpace) {
      knvutil_pmspace(2);
      filter.reset(kvutBuildList(RTDXF0, "VIEWPORT", 0));
      if (!filter) return Found::Failed;
      throughViewports = true;
    }
    double w1[3], w2[3];
    if (mvl_ucs2wcs(w1, lo) != 1 || mvl_ucs2wcs(w2, hi) != 1) return Found::Failed;
    zoomed = knvutil_pmcondzoom(w1, w2, 0, 0, 0, 0) == kZoomed;
  }
  Found f = select(windowed ? "_C" : "_X", lo, hi, filter.get(), result);
  if (f == Found::Failed) return f;
  if (r.undoZoom && zoomed && kvedCommand(RTSTR, "_.'ZOOM", RTSTR, "_P", RTNONE) != RTNORM) return Found::Failed;
  if (throughViewports) {
    OwnedSet viewports;
    if (f == Found::Some) result.release(viewports.name());
    if (!viewportPass(r, viewports, lo, hi, result)) return Found::Failed;
  }
  // A failure of the object filter leaves no set: nothing is found.
  if ((r.flags & MVL_PMSS_OBJECTS) && !result.empty() && !objectFilter(r.sort, result)) result.reset();
  return result.length() > 0 ? Found::Some : Found::None;
}

// The recorder: the collecting set and the reactor on the database it watches.
class MvlMoveViewDbReactor : public KvDbDatabaseReactor {
 public:
  explicit MvlMoveViewDbReactor(KvDbDatabase* db) : m_db(db), m_paperSpace(db->paperSpaceId()) { db->addReactor(this); }
  ~MvlMoveViewDbReactor() override {
    if (m_db) m_db->removeReactor(this);
  }
  void objectModified(const KvDbDatabase*, const KvDbObject* obj) override;
  // The database goes away: the watch and what it collected there go with it.
  void goodbye(const KvDbDatabase*) override;
  KvDbDatabase* database() const { return m_db; }
  void takeSet(kds_name out) {
    out[0] = m_set[0], out[1] = m_set[1];
    m_set[0] = m_set[1] = 0;
  }

 private:
  KvDbDatabase* m_db;
  KvDbObjectId m_paperSpace;
  kds_name m_set = {0, 0};
};

MvlMoveViewDbReactor* g_recorder = nullptr;

void MvlMoveViewDbReactor::objectModified(const KvDbDatabase*, const KvDbObject* obj) {
  const auto* ent = KvDbEntity::cast(obj);
  if (!ent || obj->ownerId() != m_paperSpace) return;
  kds_name name = {0, 0};
  auto ssadd = mvl_neighbour_services().ssadd;
  if (!ssadd || kvdbGetKdsName(name, obj->objectId()) != Kv::eOk || (name[0] == 0 && name[1] == 0)) return;
  const bool fresh = m_set[0] == 0 && m_set[1] == 0;
  ssadd(m_set, name, fresh ? RTENAME : -RTENAME);
}

void MvlMoveViewDbReactor::goodbye(const KvDbDatabase*) {
  m_db = nullptr;
  if (m_set[0] || m_set[1])
    if (auto ssfree = mvl_neighbour_services().ssfree) ssfree(m_set);
  if (g_recorder == this) g_recorder = nullptr;
  delete this;
}

}  // namespace

extern "C" int mvl_pmssget(MvlPmSsgetRequest* r) {
  if (!r) return 0;
  r->result[0] = r->result[1] = 0;
  try {
    OwnedSet result;
    Found f = search(*r, result);
    if (f != Found::Some) return f == Found::None ? 2 : 0;
    result.release(r->result);
    return 1;
  } catch (...) {
    return 0;
  }
}

int mvl_pm_record_start() {
  if (g_recorder) return 1;
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return 0;
  g_recorder = new (std::nothrow) MvlMoveViewDbReactor(db);
  return g_recorder ? 1 : 0;
}

void mvl_pm_record_take(kds_name ss) {
  ss[0] = ss[1] = 0;
  if (!g_recorder) return;
  g_recorder->takeSet(ss);
  delete g_recorder;
  g_recorder = nullptr;
}

const KvDbDatabase* mvl_pm_recorded_database() { return g_recorder ? g_recorder->database() : nullptr; }
