// The object-snap engine: the modes of a point (running or typed for it), the candidates under
// the aperture, the snap points and curves they offer, the winner, then the point filter and
// the monitors of the document.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/db/kvdb_texts.h"
#include "korvane/ed/input/db_link.h"
#include "korvane/ed/input/input_state.h"
#include "korvane/ed/input/kved_osnap.h"
#include "korvane/ed/input/osnap_geometry.h"
#include "korvane/ed/input/selection.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ge/kvge_outline.h"

using namespace kvinput;

struct KvEdOsnapAccess {
  static KvEdInputPointManager& m(KvEdInputPointManager* p) { return *p; }
  static bool& hasOverride(KvEdInputPointManager* p) { return p->m_hasOverride; }
  static int& overrideBuiltin(KvEdInputPointManager* p) { return p->m_overrideBuiltin; }
  static std::vector<std::string>& overrideCustom(KvEdInputPointManager* p) { return p->m_overrideCustom; }
  static KvEdOsnapDecision& decision(KvEdInputPointManager* p) { return p->m_decision; }
};

namespace {

using A = KvEdOsnapAccess;

struct Builtin {
  const char* names[3];
  int bit;
};
// Names of the built-in modes as typed (abbreviation first).
const Builtin kBuiltins[] = {
    {{"END", "ENDP", "ENDPOINT"}, kKvOsEnd},   {{"MID", "MIDPOINT", nullptr}, kKvOsMid},
    {{"CEN", "CENTER", "CENTRE"}, kKvOsCen},   {{"NOD", "NODE", nullptr}, kKvOsNode},
    {{"QUA", "QUADRANT", nullptr}, kKvOsQuad}, {{"INT", "INTERSECTION", nullptr}, kKvOsInt},
    {{"INS", "INSERT", nullptr}, kKvOsIns},    {{"PER", "PERPENDICULAR", nullptr}, kKvOsPerp},
    {{"TAN", "TANGENT", nullptr}, kKvOsTan},   {{"NEA", "NEAREST", nullptr}, kKvOsNear},
    {{"APP", "APPINT", nullptr}, kKvOsApp},    {{"EXT", "EXTENSION", nullptr}, kKvOsExt},
    {{"PAR", "PARALLEL", nullptr}, kKvOsPar},
};

// The modes the engine does not find. Asked for at a prompt they are named, and offer nothing.
constexpr int kNotDone = kKvOsApp | kKvOsExt | kKvOsPar;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

int sysvarShort(const char* name, int fallback) {
  resbuf rb;
  if (kvedGetVar(name, &rb) == RTNORM && rb.restype == RTSHORT) return rb.resval.i16;
  return fallback;
}

const char* builtinName(int bit) {
  for (const Builtin& b : kBuiltins)
    if (b.bit == bit) return b.names[0];
  return "";
}

// The nearest piece of an entity's display outline to a display point: its distance and the
// piece's part (a polyline's segment number).
bool nearestPart(int64_t id, const KvGeMatrix3d& toDisplay, double x, double y, double& dist, int& part) {
  KvGeOutline outline;
  if (!entityOutline(id, toDisplay, outline)) return false;
  dist = distanceTo(shapeOf(outline), x, y);
  part = 0;
  double best = std::numeric_limits<double>::infinity();
  for (const KvGeOutline::Path& path : outline.paths) {
    KvGePoint3d at = path.start;
    for (const KvGeOutline::Piece& piece : path.pieces) {
      Shape seg;
      std::vector<KvGePoint3d> pts{at};
      KvGeOutline::appendChords(piece, pts);
      seg.paths.push_back(std::move(pts));
      double d = distanceTo(seg, x, y);
      if (d < best) {
        best = d;
        part = piece.part;
      }
      at = piece.end;
    }
  }
  return true;
}

double displayDistance(const KvGeMatrix3d& toDisplay, const KvGePoint3d& a, const KvGePoint3d& b) {
  KvGePoint3d p = toDisplay * a, q = toDisplay * b;
  return std::hypot(p.x - q.x, p.y - q.y);
}

// A custom mode asked for one candidate; its points and the nearest points of its curves. An
// entity inside a block reference answers in its block's coordinates: the pick and the last
// point are carried there (toEntity) and its points and curves back into the world (xform); a
// curve that cannot follow the transform gives its nearest point in the block, carried back.
// A curve offers its nearest point only within the aperture (display units from the pick), as
// an entity's own points are offered only for an entity there: a curve the cursor is not near
// is no place to snap to. A snap point is the mode's own answer (a mirror image of the last
// point, say) and is offered wherever it lies.
void askCustom(KvDbCustomOsnapMode* mode, KvDbEntity* ent, int64_t entity, int64_t marker, const KvGePoint3d& pick,
               const KvGePoint3d& last, const KvGeMatrix3d& view, double aperture, const KvGeMatrix3d& xform,
               const KvGeMatrix3d& toEntity, bool nested, KvEdOsnapDecision& d) {
  const KvRxClass* cls = mode->entityOsnapClass();
  KvDbCustomOsnapInfo* info = cls ? KvDbCustomOsnapInfo::cast(ent->queryX(cls)) : nullptr;
  if (!info) return;
  const std::string name = mode->globalModeString() ? mode->globalModeString() : "";
  const KvGePoint3d localPick = nested ? toEntity * pick : pick, localLast = nested ? toEntity * last : last;
  d.calls.push_back({name, entity, marker, localPick, localLast});
  std::vector<KvGePoint3d> points;
  std::vector<int64_t> pointIds, curveIds;
  std::vector<KvGeCurve3d*> curves;
  if (info->getOsnapInfo(ent, marker, localPick, localLast, nested ? view * xform : view, points, pointIds, curves,
                         curveIds) != Kv::eOk)
    return;
  for (const KvGePoint3d& p : points) d.offers.push_back({name, entity, nested ? xform * p : p, false, {}});
  for (KvGeCurve3d* c : curves) {
    if (!c) continue;
    std::unique_ptr<KvGeEntity3d> moved;
    const KvGeCurve3d* world = c;
    if (nested) {
      moved.reset(c->copy());
      world = moved && moved->transformBy(xform) ? static_cast<const KvGeCurve3d*>(moved.get()) : nullptr;
    }
    KvEdOsnapDecision::Offer o{name, entity, world ? world->closestPointTo(pick) : xform * c->closestPointTo(localPick),
                               true, {}};
    if (displayDistance(view, o.point, pick) > aperture) continue;
    if (c->type() == KvGe::kLineSeg3d) {
      auto* s = static_cast<const KvGeLineSeg3d*>(world ? world : c);
      o.curveEnds = {s->startPoint(), s->endPoint()};
      if (!world) o.curveEnds = {xform * o.curveEnds[0], xform * o.curveEnds[1]};
    }
    d.offers.push_back(o);
  }
}

// The insertion point of a text, a multiline text or a block reference in its own coordinates:
// a text's justification point (its first point for the left, aligned and fitted ones), as a
// user places it; false for any other entity.
bool insertionPoint(const KvDbEntity* e, KvGePoint3d& at) {
  if (const auto* text = KvDbText::cast(e)) {
    const int h = text->horizontalMode(), v = text->verticalMode();
    at = (h == 0 && v == 0) || h == 3 || h == 5 ? text->position() : text->alignmentPoint();
    return true;
  }
  if (const auto* mtext = KvDbMText::cast(e)) {
    at = mtext->location();
    return true;
  }
  if (const auto* ref = KvDbBlockReference::cast(e)) {
    at = ref->position();
    return true;
  }
  return false;
}

// Names the modes asked for that the engine does not find, so that a point that does not snap
// to them is no surprise.
void sayNotDone(int builtin) {
  std::string names;
  int count = 0;
  for (const Builtin& b : kBuiltins)
    if (b.bit & builtin & kNotDone) {
      names += std::string(count++ ? ", " : "") + b.names[0];
    }
  if (!count) return;
  prompt(("\nObject snap " + names + (count > 1 ? " are" : " is") + " not available" +
          (builtin & ~kNotDone ? ": the other modes apply." : ": the point is taken as given."))
             .c_str());
}

// A text that names object-snap modes ("_END,_MID", "NON", a custom mode's global or local
// name): the built-in bits and the custom modes' global names; false when a part names none.
bool parseModes(const char* text, int& builtin, std::vector<std::string>& custom) {
  std::string all = text;
  size_t from = 0;
  for (;;) {
    size_t comma = all.find(',', from);
    std::string tok = trim(all.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (tok.empty()) return false;
    std::string bare = upper(tok[0] == '_' ? tok.substr(1) : tok);
    bool known = bare == "NON" || bare == "NONE";
    for (const Builtin& b : kBuiltins)
      for (const char* n : b.names)
        if (!known && n && bare == n) {
          builtin |= b.bit;
          known = true;
        }
    if (!known) {
      KvDbCustomOsnapMode* m = kvdbCustomOsnapManager()->modeNamed(tok.c_str());
      if (!m && tok[0] != '_') m = kvdbCustomOsnapManager()->modeNamed(("_" + tok).c_str());
      if (!m || !m->globalModeString()) return false;
      custom.push_back(m->globalModeString());
    }
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return true;
}

// The modes of this point: the typed override (taken), or the running ones.
void modesFor(KvEdInputPointManager* mgr, int typed, int& builtin, std::vector<KvDbCustomOsnapMode*>& custom,
              bool& isOverride) {
  KvDbCustomOsnapManager* cm = kvdbCustomOsnapManager();
  isOverride = A::hasOverride(mgr);
  if (isOverride) {
    builtin = A::overrideBuiltin(mgr);
    for (const std::string& n : A::overrideCustom(mgr))
      if (KvDbCustomOsnapMode* m = cm->modeNamed(n.c_str())) custom.push_back(m);
    A::hasOverride(mgr) = false;
    A::overrideBuiltin(mgr) = 0;
    A::overrideCustom(mgr).clear();
    return;
  }
  const int osmode = sysvarShort("OSMODE", 0);
  if (osmode & kKvOsOff) return;
  // Typed coordinates keep their place over the running snaps as OSNAPCOORD says: 0 the snaps
  // win, 1 typed coordinates win, 2 they win when typed at the keyboard, not in scripts.
  if (typed != kKvPointPicked) {
    const int coord = sysvarShort("OSNAPCOORD", 2);
    if (coord == 1 || (coord == 2 && typed == kKvPointTyped)) return;
  }
  builtin = osmode & ~kKvOsOff;
  custom = cm->activeModes();
}

// Whether a monitor of the manager (none: no monitors asked) leaves a candidate out; its path
// runs from the outermost block reference that holds it to the entity itself.
bool excluded(KvEdInputPointManager* mgr, const KvEdOsnapDecision::Candidate& c) {
  if (!mgr) return false;
  std::vector<KvEdInputPointMonitor*> monitors = mgr->pointMonitors();
  if (monitors.empty()) return false;
  std::vector<KvDbObjectId> path;
  path.reserve(c.containers.size() + 1);
  for (int64_t container : c.containers) path.push_back(KvDbObjectId::fromOldId(container));
  path.push_back(KvDbObjectId::fromOldId(c.entity));
  for (KvEdInputPointMonitor* m : monitors)
    if (m->excludeFromOsnapCalculation(path, c.marker)) return true;
  return false;
}

// The aperture around the pick in the display plane, and the test of a box in some entity's
// coordinates against it: the window is carried into those coordinates as its two pairs of
// bounding planes (the display's x and y as linear functions there), so that a block's entities
// are tested by their own boxes, without carrying any of them out of the block.
struct PickWindow {
  double x = 0, y = 0, aperture = 0;
  // Whether the box (in the coordinates toDisplay maps from) may reach into the window. A matrix
  // that is not affine tests nothing away.
  bool mayReach(const KvGeMatrix3d& toDisplay, const KvDbExtents& box) const {
    double centre[2], reach[2];
    if (!measure(toDisplay, box, centre, reach)) return true;
    const double at[2] = {x, y};
    for (int k = 0; k < 2; ++k)
      if (std::fabs(centre[k] - at[k]) > reach[k] + aperture) return false;
    return true;
  }
  // The columns of one row of a grid of boxes whose boxes may reach into the window, first to
  // last (none when first > last): the box of the grid's first cell is box through toDisplay,
  // the cells are that one moved by row and column steps (in the display).
  void columnsReaching(const KvGeMatrix3d& toDisplay, const KvDbExtents& box, const KvGeVector3d& rowStep,
                       const KvGeVector3d& columnStep, int row, int columns, int& first, int& last) const {
    first = 0;
    last = columns - 1;
    double centre[2], reach[2];
    if (!measure(toDisplay, box, centre, reach)) return;
    const double at[2] = {x, y}, rowMove[2] = {rowStep.x, rowStep.y}, step[2] = {columnStep.x, columnStep.y};
    for (int k = 0; k < 2 && first <= last; ++k) {
      // |off - c step| <= limit for the columns c that reach.
      const double off = at[k] - centre[k] - row * rowMove[k], limit = reach[k] + aperture;
      if (step[k] == 0) {
        if (std::fabs(off) > limit) last = -1;
        continue;
      }
      double lo = (off - limit) / step[k], hi = (off + limit) / step[k];
      if (lo > hi) std::swap(lo, hi);
      // Bounded before they become integers, a little wide for the rounding.
      lo = std::clamp(std::ceil(lo - 1e-9), -1.0, static_cast<double>(columns));
      hi = std::clamp(std::floor(hi + 1e-9), -1.0, static_cast<double>(columns));
      first = std::max(first, static_cast<int>(lo));
      last = std::min(last, static_cast<int>(hi));
    }
  }

 private:
  // The centre of the box in the display and how far it reaches from there along x and y;
  // false for a matrix that is not affine.
  static bool measure(const KvGeMatrix3d& toDisplay, const KvDbExtents& box, double centre[2], double reach[2]) {
    const double(&m)[4][4] = toDisplay.entry;
    if (m[3][0] != 0 || m[3][1] != 0 || m[3][2] != 0 || m[3][3] != 1) return false;
    const KvGePoint3d& lo = box.minPoint();
    const KvGePoint3d& hi = box.maxPoint();
    const double c[3] = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    const double h[3] = {(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2};
    for (int row = 0; row < 2; ++row) {
      centre[row] = m[row][3];
      reach[row] = 0;
      for (int k = 0; k < 3; ++k) {
        centre[row] += m[row][k] * c[k];
        reach[row] += std::fabs(m[row][k]) * h[k];
      }
    }
    return true;
  }
};

// The most cells of a grid of references (MINSERT) walked for one pick: a grid packed far
// closer than the aperture, or whose block has no box to tell which cells may lie under it, is
// walked in its first cells only.
constexpr long kMostCellsWalked = 65536;

// One run of the modes over the candidates under the aperture.
class SnapRun {
 public:
  SnapRun(KvEdInputPointManager* mgr, const KvGePoint3d& pick, const KvGePoint3d& last,
          const std::vector<KvDbCustomOsnapMode*>& custom, KvEdOsnapDecision& d)
      : m_mgr(mgr), m_pick(pick), m_last(last), m_custom(custom), m_d(d), m_toDisplay(worldToDisplay()) {}

  void run(const double* ucs) {
    if (!m_d.builtinModes && m_custom.empty()) return;
    const KvGePoint3d pd = userToDisplay() * KvGePoint3d(ucs);
    m_window = {pd.x, pd.y, doc().view.height * sysvarShort("APERTURE", 10) / 1000.0};
    std::vector<int64_t> containers;
    // Only what may lie under the aperture: the rest of the drawing is never measured.
    auto underAperture = [this](const KvDbExtents& box) { return m_window.mayReach(m_toDisplay, box); };
    for (int64_t id : selectableEntitiesMeeting(underAperture)) {
      KvDbObjectPointer<KvDbEntity> ent(KvDbObjectId::fromOldId(id), KvDb::kForRead);
      if (!ent) continue;
      if (KvDbBlockReference::cast(ent.get())) {
        reference(id, KvGeMatrix3d::kIdentity, containers, 0);
        continue;
      }
      double dist = 0;
      int part = 0;
      if (nearestPart(id, m_toDisplay, m_window.x, m_window.y, dist, part) && dist <= m_window.aperture)
        consider(id, ent.get(), part, containers, KvGeMatrix3d::kIdentity);
    }
    if (m_d.builtinModes & kKvOsInt) intersectionOffers();
    double best = std::numeric_limits<double>::infinity();
    for (const KvEdOsnapDecision::Offer& o : m_d.offers) {
      double dist = displayDistance(m_toDisplay, o.point, m_pick);
      if (dist < best) {
        best = dist;
        m_d.winner = o;
        m_d.snapped = true;
      }
    }
  }

 private:
  // A block reference whose coordinates go to the world through parent: its block's entities
  // under the aperture (nested references in turn), then its shown attributes; it is itself a
  // candidate, before them, when any of them is under the aperture. True then.
  bool reference(int64_t id, const KvGeMatrix3d& parent, std::vector<int64_t>& containers, int depth) {
    if (depth > 16) return false;
    KvDbObjectPointer<KvDbBlockReference> ref(KvDbObjectId::fromOldId(id), KvDb::kForRead);
    if (!ref) return false;
    const KvGeMatrix3d first = parent * ref->blockTransform();
    if (first.isSingular()) return false;
    // The reference's own candidacy comes first in the decision: its place is kept.
    const size_t at = m_d.candidates.size();
    const size_t excludedAt = m_d.excluded.size();
    containers.push_back(id);
    bool any = false;
    {
      KvDbObjectPointer<KvDbBlockTableRecord> block(ref->blockTableRecord(), KvDb::kForRead);
      if (block) {
        const KvDbExtents* whole = definitionBox(block.get());
        forCells(*ref.get(), parent, first, whole, [&](const KvGeMatrix3d& xform) {
          if (!whole || m_window.mayReach(m_toDisplay * xform, *whole))
            any = blockMembers(block.get(), xform, containers, depth) || any;
        });
      }
    }
    // Attributes stand where the reference's parent has them.
    const KvGeMatrix3d attrToDisplay = m_toDisplay * parent;
    for (int64_t a : subEntities(id)) {
      KvDbObjectPointer<KvDbAttribute> attr(KvDbObjectId::fromOldId(a), KvDb::kForRead);
      if (!attr || attr->isInvisible()) continue;
      double dist = 0;
      int part = 0;
      if (nearestPart(a, attrToDisplay, m_window.x, m_window.y, dist, part) && dist <= m_window.aperture) {
        consider(a, attr.get(), part, containers, parent);
        any = true;
      }
    }
    containers.pop_back();
    if (any) {
      // The reference itself, asked as an entity of its parent; it is never left out for what
      // lies inside it.
      KvEdOsnapDecision::Candidate c{id, id, 0, containers, parent};
      if (excluded(m_mgr, c)) {
        m_d.excluded.insert(m_d.excluded.begin() + static_cast<long>(excludedAt), id);
      } else {
        m_d.candidates.insert(m_d.candidates.begin() + static_cast<long>(at), c);
        askModes(c, ref.get());
      }
    }
    return any;
  }

  // The entities of a block shown through xform (to the world) that are under the aperture,
  // nested references in turn; true when there are any.
  bool blockMembers(const KvDbBlockTableRecord* block, const KvGeMatrix3d& xform, std::vector<int64_t>& containers,
                    int depth) {
    const KvGeMatrix3d toDisplay = m_toDisplay * xform;
    bool any = false;
    for (const KvDbObjectId& member : block->entityIds()) {
      if (member.isErased()) continue;
      KvDbObjectPointer<KvDbEntity> e(member, KvDb::kForRead);
      if (!e || !shown(e.get())) continue;
      KvDbExtents box;
      if (kvdbHoldingBox(e.get(), box) == Kv::eOk && !m_window.mayReach(toDisplay, box)) continue;
      const int64_t eid = member.asOldId();
      if (KvDbBlockReference::cast(e.get())) {
        any = reference(eid, xform, containers, depth + 1) || any;
        continue;
      }
      double dist = 0;
      int part = 0;
      if (nearestPart(eid, toDisplay, m_window.x, m_window.y, dist, part) && dist <= m_window.aperture) {
        consider(eid, e.get(), part, containers, xform);
        any = true;
      }
    }
    return any;
  }

  // Each cell of a reference (one for a single reference, every cell of a grid) whose block may
  // show under the aperture, by its transform to the world: a grid's cells are its first one
  // (first) moved, so only the columns of each row that may reach the window are visited. Cells
  // that coincide (a spacing of 0) are one.
  template <class Visit>
  void forCells(const KvDbBlockReference& ref, const KvGeMatrix3d& parent, const KvGeMatrix3d& first,
                const KvDbExtents* whole, Visit&& visit) {
    const KvGeVector3d rowOffset = ref.cellOffset(1, 0), columnOffset = ref.cellOffset(0, 1);
    const int rows = rowOffset.isZeroLength() ? 1 : ref.rowCount();
    const int columns = columnOffset.isZeroLength() ? 1 : ref.columnCount();
    if (rows == 1 && columns == 1) {
      visit(first);
      return;
    }
    // The steps in the display: the reference's offsets lie in its parent's coordinates.
    const KvGeMatrix3d toDisplay = m_toDisplay * parent;
    const KvGeVector3d rowStep = toDisplay * rowOffset, columnStep = toDisplay * columnOffset;
    long walked = 0;
    for (int row = 0; row < rows; ++row) {
      int from = 0, to = columns - 1;
      if (whole) m_window.columnsReaching(m_toDisplay * first, *whole, rowStep, columnStep, row, columns, from, to);
      for (int column = from; column <= to; ++column) {
        if (++walked > kMostCellsWalked) return;
        visit(KvGeMatrix3d::translation(parent * ref.cellOffset(row, column)) * first);
      }
    }
  }

  // A box that holds what a block definition shows, in its own coordinates, found once a run (a
  // drawing uses one definition in many references) without bounding its curves exactly; null
  // when it has none.
  const KvDbExtents* definitionBox(const KvDbBlockTableRecord* block) {
    auto [it, made] = m_boxes.try_emplace(block->objectId().asOldId());
    if (made && kvdbBlockHoldingBox(block->objectId(), it->second) != Kv::eOk) it->second = KvDbExtents();
    return it->second.isValid() ? &it->second : nullptr;
  }

  // Whether an entity of a block shows in its references: not invisible, not on a layer off or
  // frozen, and no attribute definition other than a constant one.
  static bool shown(const KvDbEntity* e) {
    if (e->visibility() == KvDb::kInvisible) return false;
    if (const auto* def = KvDbAttributeDefinition::cast(e); def && !def->isConstant()) return false;
    const LayerState ls = layerState(e->layer());
    return !ls.off && !ls.frozen;
  }

  // An entity under the aperture (its coordinates to the world: xform): a candidate unless a
  // monitor leaves it out, and what the modes offer for it.
  void consider(int64_t id, KvDbEntity* ent, int part, const std::vector<int64_t>& containers, const KvGeMatrix3d& xform) {
    KvEdOsnapDecision::Candidate c{id, id, 0, containers, xform};
    if (KvDbPolyline::cast(ent)) {
      c.marker = part;
    } else if (KvDbPolylineBase::cast(ent)) {
      // The vertex that ends the picked segment (the first one for a closed polyline's last).
      std::vector<int64_t> verts = subEntities(id);
      if (!verts.empty()) c.snapEntity = verts[static_cast<size_t>(part + 1) % verts.size()];
    }
    if (excluded(m_mgr, c)) {
      m_d.excluded.push_back(id);
      return;
    }
    m_d.candidates.push_back(c);
    askModes(c, ent);
  }

  void askModes(const KvEdOsnapDecision::Candidate& c, KvDbEntity* ent) {
    const bool nested = !c.containers.empty();
    if (!m_custom.empty()) {
      KvDbObjectPointer<KvDbEntity> vertex(KvDbObjectId::fromOldId(c.snapEntity), KvDb::kForRead);
      KvDbEntity* asked = c.snapEntity == c.entity ? ent : vertex.get();
      const KvGeMatrix3d toEntity = nested ? c.xform.inverse() : KvGeMatrix3d::kIdentity;
      if (asked)
        for (KvDbCustomOsnapMode* m : m_custom)
          askCustom(m, asked, c.snapEntity, c.marker, m_pick, m_last, m_toDisplay, m_window.aperture, c.xform, toEntity,
                    nested, m_d);
    }
    if (m_d.builtinModes) builtinOffers(c, ent);
  }

  // What the built-in modes offer for a candidate (its coordinates to the world: c.xform): of a
  // curve the points of its outline, of a point its place, of a text or a reference its
  // insertion point. The curves of a candidate that pass under the aperture are where the
  // perpendicular and tangent modes aim from the last point, and are kept for the intersections.
  void builtinOffers(const KvEdOsnapDecision::Candidate& c, const KvDbEntity* ent) {
    const int modes = m_d.builtinModes;
    auto offer = [&](int bit, const KvGePoint3d& p) {
      if (modes & bit) m_d.offers.push_back({std::string("_") + builtinName(bit), c.entity, p, false, {}});
    };
    if (const auto* point = KvDbPoint::cast(ent)) return offer(kKvOsNode, c.xform * point->position());
    if (KvGePoint3d at; insertionPoint(ent, at)) return offer(kKvOsIns, c.xform * at);
    if (!KvDbCurve::cast(ent)) return;
    KvGeOutline outline;
    if (!entityOutline(c.entity, c.xform, outline)) return;
    if (!outline.infinite) {
      std::vector<KvGePoint3d> points;
      const bool whole = curvesStandForPaths(outline);
      for (size_t i = 0; i < outline.paths.size(); ++i) {
        const KvGeOutline::Path& path = outline.paths[i];
        if (path.filled) continue;
        if (whole) {
          // A free-form curve: its own ends and middle, not its chords'.
          const KvGeNurbCurve3d& curve = outline.curves[i];
          offer(kKvOsEnd, curve.evalPoint(curve.startParam()));
          offer(kKvOsEnd, curve.evalPoint(curve.endParam()));
          if (modes & kKvOsMid) offer(kKvOsMid, middleByLength(curve));
          continue;
        }
        KvGePoint3d at = path.start;
        if (!path.pieces.empty()) offer(kKvOsEnd, at);
        for (const KvGeOutline::Piece& piece : path.pieces) {
          offer(kKvOsEnd, piece.end);
          if (piece.isArc) {
            offer(kKvOsMid, piece.arc.evalPoint((piece.arc.startAng() + piece.arc.endAng()) / 2));
            offer(kKvOsCen, piece.arc.center());
            if (modes & kKvOsQuad) {
              points.clear();
              quadrantPoints(piece.arc, points);
              for (const KvGePoint3d& p : points) offer(kKvOsQuad, p);
            }
          } else {
            offer(kKvOsMid, at + (piece.end - at) * 0.5);
          }
          at = piece.end;
        }
      }
      KvGePoint3d nearest;
      if ((modes & kKvOsNear) && outline.closestPointTo(m_pick, nearest)) offer(kKvOsNear, nearest);
    }
    if (!(modes & (kKvOsInt | kKvOsPerp | kKvOsTan))) return;
    std::vector<KvGePoint3d> points;
    for (OutlineCurve& curve : outlineCurves(outline)) {
      NearCurve near{c.entity, nullptr, {}};
      if (!underAperture(curve, near.box)) continue;
      points.clear();
      if (modes & kKvOsPerp) perpendicularFeet(*curve.curve, m_last, m_pick, points);
      for (const KvGePoint3d& p : points) offer(kKvOsPerp, p);
      points.clear();
      if (modes & kKvOsTan) tangentPoints(*curve.curve, m_last, points);
      for (const KvGePoint3d& p : points) offer(kKvOsTan, p);
      if (modes & kKvOsInt) {
        near.curve = std::move(curve.curve);
        m_near.push_back(std::move(near));
      }
    }
  }

  // Whether a curve passes within the aperture of the pick, told by its chords in the display
  // (with what the curve may stray from them).
  // Its part of the aperture's square, in the display, goes to near: where it may meet another.
  bool underAperture(const OutlineCurve& curve, double* near) const {
    Shape shape;
    shape.paths.emplace_back();
    for (const KvGePoint3d& p : curve.chords) shape.paths.back().push_back(m_toDisplay * p);
    const double sag = curve.sag * (m_toDisplay * KvGeVector3d(1, 0, 0)).length();
    if (distanceTo(shape, m_window.x, m_window.y) > m_window.aperture + sag) return false;
    const double reach = m_window.aperture + sag;
    near[0] = near[1] = HUGE_VAL;
    near[2] = near[3] = -HUGE_VAL;
    for (const KvGePoint3d& p : shape.paths.back())
      for (int k = 0; k < 2; ++k) near[k] = std::min(near[k], p[k] - sag), near[k + 2] = std::max(near[k + 2], p[k] + sag);
    near[0] = std::max(near[0], m_window.x - reach), near[2] = std::min(near[2], m_window.x + reach);
    near[1] = std::max(near[1], m_window.y - reach), near[3] = std::min(near[3], m_window.y + reach);
    return true;
  }

  // The points within the aperture where two of the curves under it meet: of two entities, or
  // of two pieces of one (a polyline's corners, where it crosses itself).
  void intersectionOffers() {
    std::vector<KvGePoint3d> points;
    for (size_t i = 0; i < m_near.size(); ++i)
      for (size_t j = i + 1; j < m_near.size(); ++j) {
        // Curves that pass the aperture apart meet nowhere in it: their meeting is not sought.
        const double *a = m_near[i].box, *b = m_near[j].box;
        if (a[0] > b[2] || b[0] > a[2] || a[1] > b[3] || b[1] > a[3]) continue;
        points.clear();
        intersectionPoints(*m_near[i].curve, *m_near[j].curve, points);
        for (const KvGePoint3d& p : points)
          if (displayDistance(m_toDisplay, p, m_pick) <= m_window.aperture)
            m_d.offers.push_back({"_INT", m_near[i].entity, p, false, {}});
      }
  }

  KvEdInputPointManager* m_mgr;
  const KvGePoint3d& m_pick;
  const KvGePoint3d& m_last;
  const std::vector<KvDbCustomOsnapMode*>& m_custom;
  KvEdOsnapDecision& m_d;
  const KvGeMatrix3d m_toDisplay;
  PickWindow m_window;
  std::unordered_map<int64_t, KvDbExtents> m_boxes;
  // The curves under the aperture, in the world, with the candidate each is of.
  struct NearCurve {
    int64_t entity;
    std::unique_ptr<KvGeCurve3d> curve;
    double box[4];  // its part of the aperture's square in the display: low x, y, high x, y
  };
  std::vector<NearCurve> m_near;
};

// The candidates under the aperture of a user-system point, what the modes of the decision
// offer for them, and the winner.
void runSnaps(KvEdInputPointManager* mgr, const double* ucs, const KvGePoint3d& pick, const KvGePoint3d& last,
              const std::vector<KvDbCustomOsnapMode*>& custom, KvEdOsnapDecision& d) {
  SnapRun(mgr, pick, last, custom, d).run(ucs);
}

int compute(const double* ucs, const double* base, int typed, double* result) {
  for (int i = 0; i < 3; ++i) result[i] = ucs[i];
  KvEdInputPointManager* mgr = kvedCurInputPointManager();
  if (!mgr) return RTNORM;
  KvEdOsnapDecision& d = A::decision(mgr);
  d = KvEdOsnapDecision();
  d.ran = true;

  const KvGeMatrix3d toDisplay = worldToDisplay();
  const KvGeMatrix3d ucsToDisplay = userToDisplay();
  const KvGeMatrix3d ucsToWorldM = displayToWorld(doc().view) * ucsToDisplay;
  const KvGePoint3d pick = ucsToWorldM * KvGePoint3d(ucs);
  const KvGePoint3d last = ucsToWorldM * KvGePoint3d(base ? base : doc().lastPoint);
  d.pickPoint = pick;

  std::vector<KvDbCustomOsnapMode*> custom;
  modesFor(mgr, typed, d.builtinModes, custom, d.isOverride);
  for (KvDbCustomOsnapMode* m : custom) d.customModes.push_back(m->globalModeString() ? m->globalModeString() : "");

  runSnaps(mgr, ucs, pick, last, custom, d);

  KvGePoint3d computed = d.snapped ? d.winner.point : pick;
  KvGePoint3d glyphAt = computed;

  KvEdInputPoint in;
  in.document = mgr->document();
  in.history = typed == kKvPointTyped ? kKvPtFromKeyboard : typed == kKvPointScripted ? kKvPtFromScript : 0;
  in.lastPoint = last;
  in.rawPoint = in.grippedPoint = in.cartesianSnappedPoint = pick;
  in.osnappedPoint = computed;
  in.computedPoint = computed;
  in.osnapMode = d.snapped ? d.winner.mode : std::string();
  if (d.isOverride) {
    in.osnapOverrides = d.builtinModes;
    in.customOsnapOverrides = custom;
  }
  for (const KvEdOsnapDecision::Candidate& c : d.candidates) in.pickedEntities.push_back(c.entity);
  if (KvEdInputPointFilter* f = mgr->currentPointFilter()) {
    bool changed = false, showGlyph = false, tipChanged = false;
    KvGePoint3d np = computed;
    std::string tip;
    if (f->processInputPoint(changed, np, showGlyph, tipChanged, tip, in) == Kv::eOk && changed) {
      in.computedPoint = computed = np;
      if (showGlyph) glyphAt = np;
    }
  }
  if (d.snapped) {
    for (KvDbCustomOsnapMode* m : custom) {
      KvGiGlyph* g = m->glyph();
      if (!g || !m->globalModeString() || d.winner.mode != m->globalModeString()) continue;
      const double h = doc().view.height;
      KvGiRecordingViewportDraw ctx(h > 0 ? 1000.0 / h : 1.0);
      g->setLocation(toDisplay * glyphAt);
      g->subViewportDraw(&ctx);
      d.glyph = ctx.polylines;
    }
  }
  std::vector<KvEdInputPointMonitor*> monitors = mgr->pointMonitors();
  for (KvEdInputPointMonitor* m : monitors) {
    const auto& now = mgr->pointMonitors();
    if (std::find(now.begin(), now.end(), m) == now.end()) continue;
    bool append = false;
    std::string tip;
    m->monitorInputPoint(append, tip, in);
    if (append && !tip.empty()) d.tooltips.push_back(tip);
  }
  KvGePoint3d out = ucsToWorldM.inverse() * computed;
  out.get(result);
  return RTNORM;
}

}  // namespace

const KvEdOsnapDecision& kvedOsnapLastDecision() {
  static const KvEdOsnapDecision none;
  KvEdInputPointManager* mgr = kvedCurInputPointManager();
  return mgr ? A::decision(mgr) : none;
}

extern "C" {

int kvedOsnapOverride(const char* text) {
  try {
    if (!text) return 0;
    KvEdInputPointManager* mgr = kvedCurInputPointManager();
    if (!mgr) return 0;
    int builtin = 0;
    std::vector<std::string> custom;
    if (!parseModes(text, builtin, custom)) return 0;
    sayNotDone(builtin);
    A::hasOverride(mgr) = true;
    A::overrideBuiltin(mgr) = builtin;
    A::overrideCustom(mgr) = custom;
    return 1;
  } catch (...) {
    return 0;
  }
}

int kvedOsnap(const double* pt, const char* mode, double* result) {
  if (!pt || !mode || !result) return RTERROR;
  try {
    KvEdInputPointManager* mgr = kvedCurInputPointManager();
    int builtin = 0;
    std::vector<std::string> names;
    if (!mgr || !parseModes(mode, builtin, names)) return RTERROR;
    sayNotDone(builtin);
    KvEdOsnapDecision& d = A::decision(mgr);
    d = KvEdOsnapDecision();
    d.ran = true;
    d.isOverride = true;
    d.builtinModes = builtin;
    std::vector<KvDbCustomOsnapMode*> custom;
    for (const std::string& n : names)
      if (KvDbCustomOsnapMode* m = kvdbCustomOsnapManager()->modeNamed(n.c_str())) {
        custom.push_back(m);
        d.customModes.push_back(n);
      }
    const KvGeMatrix3d ucsToWorldM = displayToWorld(displayView()) * userToDisplay();
    d.pickPoint = ucsToWorldM * KvGePoint3d(pt);
    runSnaps(nullptr, pt, d.pickPoint, ucsToWorldM * KvGePoint3d(doc().lastPoint), custom, d);
    if (!d.snapped) return RTERROR;
    (ucsToWorldM.inverse() * d.winner.point).get(result);
    return RTNORM;
  } catch (...) {
    return RTERROR;
  }
}

int kvedComputeInputPoint(const double* ucs, const double* base, int typed, double* result) {
  if (!ucs || !result) return RTERROR;
  double raw[3] = {ucs[0], ucs[1], ucs[2]};
  try {
    return compute(raw, base, typed, result);
  } catch (...) {
    for (int i = 0; i < 3; ++i) result[i] = raw[i];
    return RTERROR;
  }
}

}  // extern "C"
