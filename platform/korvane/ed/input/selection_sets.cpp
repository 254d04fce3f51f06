// Selection sets and kvedSSGet.
//
// A set belongs to the document whose database was current when it was made; its name is
// (number, KVED_SS_MARK), numbers are never reused. Sets keep their members in the order they
// were added, each once, with how it was selected (kvedSSNameX). The previous set ("P") is a
// copy of the members of the last set kvedSSGet made; the pick-first set ("I") is a copy of the
// set given to kvedSSSetFirst. Erased entities are never selected.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/ed/input/db_link.h"
#include "korvane/ed/input/input_state.h"
#include "korvane/ed/input/kved_current_selection.h"
#include "korvane/ed/input/kved_osnap.h"
#include "korvane/ed/input/selection.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/rx/host_names.h"

namespace kvinput {

// The ordered map keeps its nodes in place when other sets are added or erased, so the pointers
// and references that findSet and newSet hand out hold until their own set is erased.
std::map<int64_t, SelSet>& selectionSets() {
  static std::map<int64_t, SelSet> sets;
  return sets;
}

// Takes the list over as it stands: duplicates are not looked for, so the caller must pass each
// entity once, as MemberList builds it. The id index is dropped and built again by the next
// index().
void SelSet::assign(std::vector<SelMember> members) {
  m_slots = std::move(members);
  m_removed = 0;
  m_empty.clear();
  m_counts.clear();
  m_held.clear();
  m_indexed = false;
}

// Closing up first means that callers walk real members and meet no emptied slots. The reference
// shows the live list, so a later add, remove or assign can invalidate a walk over it.
const std::vector<SelMember>& SelSet::members() {
  closeUp();
  return m_slots;
}

// Built on first need, so a set that is just made and listed pays nothing for it. From then on
// add, remove and closeUp keep it in step.
void SelSet::index() {
  if (m_indexed) return;
  m_held.clear();
  m_held.reserve(size());
  // m_empty has entries just while m_removed is not zero, so m_removed must be tested first.
  for (size_t s = 0; s < m_slots.size(); ++s)
    if (!m_removed || !m_empty[s]) m_held.emplace(m_slots[s].id, s);
  m_indexed = true;
}

bool SelSet::contains(int64_t id) {
  index();
  return m_held.count(id) != 0;
}

namespace {
// The lowest set bit, which is the number of slots a tree node covers: node 12 (binary 1100) gives
// 4 and covers nodes 9 to 12. Adding it leads to the parent node, subtracting it to the range
// before.
size_t lowBit(size_t k) { return k & (~k + 1); }
}  // namespace

// The slot of the i-th member: with empty slots, the descent through the tree to the first slot
// that has i + 1 members up to it.
size_t SelSet::slotOf(size_t i) const {
  // Without emptied slots there is no tree and the position is the slot. Otherwise i must be below
  // the number of members.
  if (!m_removed) return i;
  size_t pos = 0, left = i + 1;
  // Each step skips a block of slots if it holds too few members. With 4 slots and slot 1 emptied,
  // m_counts is 0, 1, 1, 1, 3. For i = 1, left is 2: step 4 is refused (3 is not below 2), step 2
  // is taken (1 is below 2, left becomes 1), step 1 is refused, and the result is slot 2.
  for (size_t step = std::bit_floor(m_counts.size() - 1); step; step /= 2)
    if (pos + step < m_counts.size() && m_counts[pos + step] < left) {
      pos += step;
      left -= m_counts[pos];
    }
  return pos;
}

// The tree of the slots when the first one empties: every slot holds its member.
void SelSet::countSlots() {
  const size_t n = m_slots.size();
  m_empty.assign(n, 0);
  m_counts.assign(n + 1, 0);
  for (size_t k = 1; k <= n; ++k) {
    ++m_counts[k];
    // Nodes below k have smaller numbers and have already added their counts to it, so m_counts[k]
    // is final when it is passed up. This builds the tree in one pass.
    if (const size_t up = k + lowBit(k); up <= n) m_counts[up] += m_counts[k];
  }
}

// Moves the remaining members down in their order and drops the tree. Positions as callers count
// them do not change, but slots do.
void SelSet::closeUp() {
  if (!m_removed) return;
  size_t kept = 0;
  for (size_t s = 0; s < m_slots.size(); ++s)
    if (!m_empty[s]) {
      // kept never runs ahead of s, so a move lands on an emptied or already moved slot and no
      // member is overwritten.
      if (kept != s) m_slots[kept] = std::move(m_slots[s]);
      // The index stores slots, so it must follow the move, or a later remove would empty another
      // entity's slot.
      if (m_indexed) m_held[m_slots[kept].id] = kept;
      ++kept;
    }
  m_slots.resize(kept);
  m_removed = 0;
  m_empty.clear();
  m_counts.clear();
}

// Returns false for an entity already held, and the way it was first selected stays. While the set
// has no emptied slots there is no tree to extend; countSlots builds one at the first removal.
bool SelSet::add(const SelMember& m) {
  index();
  if (m_held.count(m.id)) return false;
  const size_t s = m_slots.size();
  m_slots.push_back(m);
  m_held.emplace(m.id, s);
  if (m_removed) {
    // The new node counts its own slot and those of the nodes below it.
    m_empty.push_back(0);
    const size_t k = s + 1;
    size_t count = 1;
    // Node 4, for example, covers slots 0 to 3: it starts with 1 for its own slot, then adds node
    // 3 (slot 2) and node 2 (slots 0 and 1). The new slot is the last one, so no parent node
    // exists yet that would need updating.
    for (size_t j = k - 1; j > k - lowBit(k); j -= lowBit(j)) count += m_counts[j];
    m_counts.push_back(count);
  }
  return true;
}

// Empties the slot instead of shifting the members behind it, so the stored slots stay valid and
// the counts are corrected in a logarithmic number of steps.
bool SelSet::remove(int64_t id) {
  index();
  const auto held = m_held.find(id);
  if (held == m_held.end()) return false;
  const size_t s = held->second;
  m_held.erase(held);
  // Must come before the slot is marked empty and m_removed is raised, because countSlots assumes
  // that the slots are full.
  if (!m_removed) countSlots();
  m_empty[s] = 1;
  // An empty member lets go of the crossings and of its share in the outline, which would
  // otherwise live until the next closeUp.
  m_slots[s] = SelMember();
  for (size_t k = s + 1; k < m_counts.size(); k += lowBit(k)) --m_counts[k];
  ++m_removed;
  // Closes up once more than half of the slots are empty, for 10 slots at the 6th removal. The
  // full pass is thus paid for by the removals before it, and a set that loses its last member
  // returns to the plain state.
  if (2 * m_removed > m_slots.size()) closeUp();
  return true;
}

// Gives null for a null name, a wrong mark or a set already freed. Because numbers are not reused,
// an old name cannot reach a newer set.
SelSet* findSet(const kds_name ss) {
  if (!ss || ss[1] != KVED_SS_MARK) return nullptr;
  auto it = selectionSets().find(ss[0]);
  return it == selectionSets().end() ? nullptr : &it->second;
}

// Registers the set before it has members, so callers should first have done whatever can fail. ss
// must not be null. Numbers start at 1.
SelSet& newSet(kds_name ss) {
  static int64_t next = 0;
  int64_t n = ++next;
  SelSet& s = selectionSets()[n];
  s.database = currentDatabase();
  ss[0] = n;
  ss[1] = KVED_SS_MARK;
  return s;
}

namespace {

// A user-system point taken from a value that is either a point or a point element.
bool entityExists(int64_t id) { return entityPresent(id); }

// A list of members that takes each entity once, in the order they come: the ids already in it
// are indexed, so that filling a set of n entities takes n steps, not n * n.
class MemberList {
 public:
  // Holds a reference to the vector, which must outlive the list and must not be changed by other
  // means meanwhile, since m_ids would not notice.
  explicit MemberList(std::vector<SelMember>& members) : m_members(members) {
    m_ids.reserve(members.size());
    for (const SelMember& m : members) m_ids.insert(m.id);
  }
  void add(const SelMember& m) {
    // The first entry for an entity wins, including its method and point; later ones are dropped
    // without notice.
    if (m_ids.insert(m.id).second) m_members.push_back(m);
  }

 private:
  std::vector<SelMember>& m_members;
  std::unordered_set<int64_t> m_ids;
};

// Model space if TILEMODE is not 0 or cannot be read. With TILEMODE 0, CVPORT decides: 1 is paper
// space itself, another number a viewport through which the model is worked on. An unreadable
// CVPORT counts as paper.
bool inPaperSpace() {
  resbuf rb;
  if (kvedGetVar("TILEMODE", &rb) != RTNORM || rb.restype != RTSHORT || rb.resval.i16 != 0) return false;
  if (kvedGetVar("CVPORT", &rb) != RTNORM || rb.restype != RTSHORT) return true;
  return rb.resval.i16 == 1;
}

std::vector<KvGePoint3d> pointsOf(const void* chain) {
  std::vector<KvGePoint3d> pts;
  KvGeMatrix3d m = userToDisplay();
  for (const resbuf* rb = static_cast<const resbuf*>(chain); rb; rb = rb->next)
    if (rb->restype == RT3DPOINT || rb->restype == RTPOINT) {
      KvGePoint3d p{rb->resval.point[0], rb->resval.point[1], rb->restype == RTPOINT ? 0.0 : rb->resval.point[2]};
      pts.push_back(m * p);
    }
  return pts;
}

struct Selector {
  std::shared_ptr<Filter> filter;
  bool needsXdata = false;

  bool passes(int64_t id) const {
    // The entity's data is read even without a filter, because this read is what keeps erased
    // entities out. Extended data is loaded just when the filter asks for it.
    KvRbChain l(entityList(id, needsXdata));
    if (!l) return false;  // erased or unreadable
    return !filter || filterPasses(*filter, l.get());
  }
};

enum class Area { Window, Crossing, WPolygon, CPolygon, Fence };

// Adds to out what the area selects. A window or crossing reads dpoly[0] and dpoly[1] unchecked,
// so the caller must supply both corners; they may come in either order.
void selectArea(Area kind, const std::vector<KvGePoint3d>& dpoly, const Selector& sel, std::vector<SelMember>& out) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (kind == Area::Window || kind == Area::Crossing) {
    x1 = std::min(dpoly[0].x, dpoly[1].x);
    x2 = std::max(dpoly[0].x, dpoly[1].x);
    y1 = std::min(dpoly[0].y, dpoly[1].y);
    y2 = std::max(dpoly[0].y, dpoly[1].y);
  }
  // Codes that kvedSSNameX later branches on: 2 for window and window polygon, 3 for crossing and
  // crossing polygon, 4 for fence. A pick stores 1, and selections without geometry 0.
  int method = kind == Area::Window || kind == Area::WPolygon ? 2 : kind == Area::Fence ? 4 : 3;
  // What the selection description tells: the outline (a window's four corners) or, for a
  // fence, where it crosses each entity; in the user system, at the depth of the first point.
  KvGeMatrix3d toUser = userToDisplay().inverse();
  double depth = dpoly.empty() ? 0.0 : dpoly[0].z;
  auto user = [&](const KvGePoint3d& d) {
    // The point's own z is replaced by the common depth: window corners and fence crossings come
    // with z 0, which need not be the plane the user picked in.
    KvGePoint3d u = toUser * KvGePoint3d(d.x, d.y, depth);
    return std::array<double, 3>{u.x, u.y, u.z};
  };
  std::shared_ptr<const SelPoints> outline;
  if (kind != Area::Fence) {
    auto pts = std::make_shared<SelPoints>();
    if (kind == Area::Window || kind == Area::Crossing) {
      // Starts at the lower left and goes round counter-clockwise in the display: corners (5,1)
      // and (2,4) give (2,1), (5,1), (5,4), (2,4).
      for (const KvGePoint3d& c : std::vector<KvGePoint3d>{{x1, y1, 0}, {x2, y1, 0}, {x2, y2, 0}, {x1, y2, 0}})
        pts->push_back(user(c));
    } else {
      for (const KvGePoint3d& c : dpoly) pts->push_back(user(c));
    }
    // The members of this selection share one outline object. kvedSSNameX compares these pointers
    // to write the outline once, so a copy for each member would be listed as a separate area.
    outline = pts;
  }
  MemberList members(out);
  for (int64_t id : selectableEntities()) {
    Shape s = displayShape(id);
    bool hit = false;
    switch (kind) {
      case Area::Window:
        hit = insideWindow(s, x1, y1, x2, y2);
        break;
      case Area::Crossing:
        hit = crossesWindow(s, x1, y1, x2, y2);
        break;
      case Area::WPolygon:
        hit = insidePolygon(s, dpoly);
        break;
      case Area::CPolygon:
        hit = crossesPolygon(s, dpoly);
        break;
      case Area::Fence:
        hit = crossesFence(s, dpoly);
        break;
    }
    // The filter comes after the geometry, so entity data is read for the filter just where the
    // area was met.
    if (!hit || !sel.passes(id)) continue;
    SelMember m{id, method, {0, 0, 0}, outline};
    if (kind == Area::Fence)
      for (const KvGePoint3d& c : fenceCrossings(s, dpoly)) m.crossings.push_back(user(c));
    members.add(m);
  }
}

// A pick at a user-system point: the nearest entity that passes (all of them with `every`).
int pickPoint(const double* ucsPt, const Selector& sel, bool every, std::vector<SelMember>& out) {
  int n = 0;
  MemberList members(out);
  for (int64_t id : entitiesAt(ucsPt)) {
    // entitiesAt lists the nearest first, so a rejected entity leaves the pick to the next one
    // under the aperture instead of making it a miss.
    if (!sel.passes(id)) continue;
    members.add({id, 1, {ucsPt[0], ucsPt[1], ucsPt[2]}});
    // Counts hits, not additions: an entity already in out still counts, since selectionStep takes
    // 0 as a miss and then opens a window.
    ++n;
    if (!every) break;
  }
  return n;
}

void removeMembers(std::vector<SelMember>& from, const std::vector<SelMember>& what) {
  for (const SelMember& m : what)
    from.erase(std::remove_if(from.begin(), from.end(), [&](const SelMember& x) { return x.id == m.id; }),
               from.end());
}

// Text is read as a point with the last point as its base. A Pick answer is not converted here,
// even if it carries a point.
bool answerPoint(const Answer& a, double* out) {
  if (a.kind == Answer::Point) {
    for (int i = 0; i < 3; ++i) out[i] = a.pt[i];
    return true;
  }
  if (a.kind == Answer::Text) return parsePoint(a.text, doc().lastPoint, out);
  return false;
}

// Asks for points until Enter: polygons and fences. RTNORM, RTCAN.
int askPoints(const char* first, const char* next, std::vector<double>& pts) {
  for (;;) {
    prompt(pts.empty() ? first : next);
    Answer a = nextAnswer();
    if (a.kind == Answer::Cancel) return RTCAN;
    if (a.kind == Answer::Enter) return RTNORM;
    double p[3];
    if (!answerPoint(a, p)) {
      prompt("\nA point is required.");
      continue;
    }
    pts.insert(pts.end(), p, p + 3);
  }
}

std::vector<KvGePoint3d> toDisplay(const std::vector<double>& ucs) {
  std::vector<KvGePoint3d> out;
  KvGeMatrix3d m = userToDisplay();
  // An incomplete group at the end is ignored: 7 numbers give two points.
  for (size_t i = 0; i + 2 < ucs.size(); i += 3) out.push_back(m * KvGePoint3d(ucs[i], ucs[i + 1], ucs[i + 2]));
  return out;
}

// What one answer did to the object selection.
enum class Step { Selected, Refused, NotAStep, Cancelled };

// One step of the object selection begun by the answer: what it selects goes to got (may be
// nothing). Refused: a message was shown, nothing selected.
Step selectionStep(const Answer& a, const Selector& sel, bool every, std::vector<SelMember>& got) {
  double p[3];
  if (a.kind == Answer::Pick) {
    // An entity that is gone or filtered out still gives Selected with nothing in got, so the
    // dialogue goes on as after an empty window.
    if (entityExists(a.name[0]) && sel.passes(a.name[0])) {
      SelMember m{a.name[0], 1, {0, 0, 0}};
      // A pick names the point it went through; an entity named alone is picked on itself.
      if (a.hasPoint) std::copy(a.pt, a.pt + 3, m.pt);
      else pointOn(a.name[0], m.pt);
      got.push_back(m);
    }
    return Step::Selected;
  }
  if (a.kind == Answer::Set) {
    if (SelSet* s = findSet(a.name)) {
      MemberList members(got);
      // Members taken from a named set lose their method and points and are recorded with method
      // 0, unlike those of the previous selection below, which are copied whole.
      for (const SelMember& m : s->members())
        if (sel.passes(m.id)) members.add({m.id, 0, {0, 0, 0}});
    }
    return Step::Selected;
  }
  // Comes before the keywords, so typed coordinates count as a point; text that does not parse as
  // one goes on to the keyword tests.
  if (answerPoint(a, p)) {
    setLastPoint(p);
    if (pickPoint(p, sel, every, got) == 0) {
      // A miss opens a window: to the right a window, to the left a crossing.
      prompt("\nSpecify opposite corner: ");
      Answer b = nextAnswer();
      if (b.kind == Answer::Cancel) return Step::Cancelled;
      double q[3];
      if (!answerPoint(b, q)) {
        prompt("\nA point is required.");
        return Step::Refused;
      }
      std::vector<KvGePoint3d> d = toDisplay({p[0], p[1], p[2], q[0], q[1], q[2]});
      // The direction is judged in the display, not in user coordinates, which may be rotated
      // against it. From x 5 to 9 is a window, from 5 to 2 a crossing; equal x gives a window.
      selectArea(d[1].x >= d[0].x ? Area::Window : Area::Crossing, d, sel, got);
    }
    return Step::Selected;
  }
  if (a.kind != Answer::Text) return Step::NotAStep;
  std::string k = kvhostNameUpper(a.text);
  if (!k.empty() && k[0] == '_') k.erase(0, 1);
  if (k == "W" || k == "C" || k == "WINDOW" || k == "CROSSING") {
    prompt("\nFirst corner: ");
    Answer b = nextAnswer();
    if (b.kind == Answer::Cancel) return Step::Cancelled;
    prompt("\nOpposite corner: ");
    Answer c = nextAnswer();
    if (c.kind == Answer::Cancel) return Step::Cancelled;
    double q1[3], q2[3];
    if (!answerPoint(b, q1) || !answerPoint(c, q2)) {
      prompt("\nA point is required.");
      return Step::Refused;
    }
    std::vector<KvGePoint3d> d = toDisplay({q1[0], q1[1], q1[2], q2[0], q2[1], q2[2]});
    selectArea(k[0] == 'W' ? Area::Window : Area::Crossing, d, sel, got);
    return Step::Selected;
  }
  if (k == "WP" || k == "CP" || k == "F" || k == "FENCE") {
    std::vector<double> pts;
    if (askPoints("\nFirst point: ", "\nNext point: ", pts) != RTNORM) return Step::Cancelled;
    std::vector<KvGePoint3d> d = toDisplay(pts);
    Area kind = k == "WP" ? Area::WPolygon : k == "CP" ? Area::CPolygon : Area::Fence;
    // With too few points nothing is selected, but the step still counts as done and the dialogue
    // continues.
    if (d.size() >= (kind == Area::Fence ? 2u : 3u)) selectArea(kind, d, sel, got);
    return Step::Selected;
  }
  if (k == "ALL") {
    MemberList members(got);
    // Goes through the whole drawing and not selectableEntities, so entities on frozen layers,
    // invisible ones and those of the other space are included.
    for (int64_t id : allEntities())
      if (sel.passes(id)) members.add({id, 0, {0, 0, 0}});
    return Step::Selected;
  }
  if (k == "L" || k == "LAST") {
    int64_t id = lastEntity();
    if (id && sel.passes(id)) got.push_back({id, 0, {0, 0, 0}});
    return Step::Selected;
  }
  if (k == "P" || k == "PREVIOUS") {
    MemberList members(got);
    for (const SelMember& m : doc().previous)
      if (sel.passes(m.id)) members.add(m);
    return Step::Selected;
  }
  return Step::NotAStep;
}

// The host's object selection at the command line. single: one pick or one area ends it;
// every: a pick takes all entities under the point.
int interactive(const Selector& sel, bool single, bool every, std::vector<SelMember>& result) {
  bool removing = false;
  for (;;) {
    prompt(removing ? "\nRemove objects: " : "\nSelect objects: ");
    Answer a = nextAnswer();
    if (a.kind == Answer::Cancel) return RTCAN;
    if (a.kind == Answer::Enter) break;
    if (a.kind == Answer::Text) {
      std::string k = kvhostNameUpper(a.text);
      if (!k.empty() && k[0] == '_') k.erase(0, 1);
      // Handled before selectionStep, which does not know these words. The mode lasts until the
      // other word is given, not just for the next answer.
      if (k == "R" || k == "REMOVE" || k == "A" || k == "ADD") {
        removing = k[0] == 'R';
        continue;
      }
    }
    std::vector<SelMember> got;
    Step step = selectionStep(a, sel, every, got);
    if (step == Step::Cancelled) return RTCAN;
    if (step == Step::Refused) continue;
    if (step == Step::NotAStep) {
      prompt("\nInvalid selection.");
      continue;
    }
    if (removing) {
      removeMembers(result, got);
    } else {
      size_t before = result.size();
      MemberList members(result);
      for (const SelMember& m : got) members.add(m);
      char buf[64];
      // Counts the entities that are new to the result, so selecting 3 of which 2 were already in
      // it reports 1 found.
      std::snprintf(buf, sizeof buf, "\n%zu found", result.size() - before);
      prompt(buf);
    }
    // A miss does not end a single selection; it asks again until something is held or the user
    // ends it.
    if (single && !result.empty()) break;
  }
  return RTNORM;
}

// The selector of a filter list (null: everything passes); false for a malformed filter.
bool makeSelector(const resbuf* filter, Selector& sel) {
  if (!filter) return true;
  bool ok = false;
  sel.filter = compileFilter(filter, &ok);
  if (!ok) return false;
  sel.needsXdata = filterNeedsXdata(*sel.filter);
  return true;
}

}  // namespace

// Whether an entity of the drawing is seen by interactive selection in the space (0 model, 1
// paper): there, not invisible, its layer neither off nor frozen.
static bool selectable(int64_t id, int space) {
  KvRbChain l(entityList(id, false));
  if (!l) return false;
  const resbuf* g67 = group(l.get(), 67);
  const resbuf* g60 = group(l.get(), 60);
  const resbuf* g8 = group(l.get(), 8);
  // A missing group 67 counts as model space, and a missing layer name below as layer 0.
  if ((g67 ? g67->resval.i16 : 0) != space || (g60 && g60->resval.i16 == 1)) return false;
  LayerState ls = layerState(g8 && g8->resval.str ? g8->resval.str : "0");
  return !ls.off && !ls.frozen;
}

std::vector<int64_t> selectableEntities() {
  std::vector<int64_t> out;
  int space = inPaperSpace() ? 1 : 0;
  // Keeps the order of allEntities, on which entitiesAt relies to decide which of several equally
  // near entities is on top.
  for (int64_t id : allEntities())
    if (selectable(id, space)) out.push_back(id);
  return out;
}

std::vector<int64_t> selectableEntitiesMeeting(const std::function<bool(const KvDbExtents&)>& mayMeet) {
  std::vector<int64_t> out;
  int space = inPaperSpace() ? 1 : 0;
  // The callback narrows the candidates by their extents before entity data is read; the space and
  // visibility tests still run on the rest, as in selectableEntities.
  for (int64_t id : entitiesMeeting(space == 1, mayMeet))
    if (selectable(id, space)) out.push_back(id);
  return out;
}

Shape displayShape(int64_t id) {
  KvGeOutline outline;
  // An entity without an outline gives an empty shape, not an error.
  if (!entityOutline(id, worldToDisplay(), outline)) return Shape();
  return shapeOf(outline);
}

double pickAperture() {
  // PICKBOX pixels on a display 1000 pixels high showing the view's height.
  int box = 3;
  resbuf rb;
  if (kvedGetVar("PICKBOX", &rb) == RTNORM && rb.restype == RTSHORT && rb.resval.i16 >= 0)
    box = rb.resval.i16;
  // With a view height of 500 and PICKBOX 3 the aperture is 500 * 3 / 1000 = 1.5 drawing units. A
  // PICKBOX of 0 counts as 1, so a pick keeps some tolerance; a negative or unreadable one leaves
  // the default of 3.
  return doc().view.height * std::max(box, 1) / 1000.0;
}

std::vector<int64_t> entitiesAt(const double* ucsPt) {
  KvGePoint3d d = userToDisplay() * KvGePoint3d(ucsPt);
  double ap = pickAperture();
  std::vector<std::pair<double, int64_t>> hits;
  std::vector<int64_t> ents = selectableEntities();
  for (size_t i = 0; i < ents.size(); ++i) {
    double dist = distanceTo(displayShape(ents[i]), d.x, d.y);
    if (dist <= ap) hits.push_back({dist, ents[i]});
  }
  // Nearest first; among equals the one drawn last (on top). stable_sort over the reversed
  // drawing order keeps that.
  std::reverse(hits.begin(), hits.end());
  // Only the distance may be compared here: adding the id as a second key would undo the order
  // that the reversal set up for equal distances.
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int64_t> out;
  for (const auto& h : hits) out.push_back(h.second);
  return out;
}

}  // namespace kvinput

using namespace kvinput;

extern "C" {

// Collects members in got by the mode and makes a set just when something was found. The error and
// cancel returns before that leave both ss and the previous selection as they were.
int kvedSSGet(const char* modeIn, const void* pt1, const void* pt2, const resbuf* filter, kds_name ss) {
  // Input-context events for the selections that ask the user.
  std::optional<KvEdInputContextScope> ctx;
  if (!pt1 && (!modeIn || std::strstr(modeIn, ":"))) ctx.emplace(KvEdInputRequest::SSGet, nullptr, "", modeIn);
  int st = kvinput::guarded([&]() -> int {
    if (!ss) return RTERROR;
    Selector sel;
    if (!makeSelector(filter, sel)) {
      setErrno(0);
      return RTERROR;
    }
    std::string mode = modeIn ? kvhostNameUpper(modeIn) : std::string();
    if (!mode.empty() && mode[0] == '_') mode.erase(0, 1);
    std::vector<SelMember> got;
    int emptyErrno = 0;

    if (mode.empty()) {
      if (pt1) {
        pickPoint(static_cast<const double*>(pt1), sel, false, got);
      } else {
        int st = interactive(sel, false, false, got);
        if (st != RTNORM) return st;
        emptyErrno = 52;
      }
    } else if (mode[0] == ':') {
      bool single = mode.find(":S") != std::string::npos;
      bool every = mode.find(":E") != std::string::npos;
      // Each colon must be followed by one of the listed letters: ":S:E" passes, ":X" or a colon
      // at the end is an error. Of these letters, S and E change the selection made here.
      for (size_t i = 0; i < mode.size(); ++i)
        if (mode[i] == ':' && (i + 1 >= mode.size() || !std::strchr("SENUV", mode[i + 1]))) return RTERROR;
      if (pt1) {
        pickPoint(static_cast<const double*>(pt1), sel, every, got);
      } else {
        int st = interactive(sel, single, every, got);
        if (st != RTNORM) return st;
        emptyErrno = 52;
      }
    } else if (mode == "X") {
      MemberList members(got);
      for (int64_t id : allEntities())
        if (sel.passes(id)) members.add({id, 0, {0, 0, 0}});
    } else if (mode == "P" || mode == "I") {
      MemberList members(got);
      // Both lists may name entities erased since they were stored; passes() drops them because
      // their data can no longer be read.
      for (const SelMember& m : mode == "P" ? doc().previous : doc().pickFirst)
        if (sel.passes(m.id)) members.add(m);
    } else if (mode == "L") {
      int64_t id = lastEntity();
      if (id && sel.passes(id)) got.push_back({id, 0, {0, 0, 0}});
    } else if (mode == "W" || mode == "C") {
      if (!pt1 || !pt2) return RTERROR;
      const double* a = static_cast<const double*>(pt1);
      const double* b = static_cast<const double*>(pt2);
      std::vector<KvGePoint3d> d = toDisplay({a[0], a[1], a[2], b[0], b[1], b[2]});
      selectArea(mode == "W" ? Area::Window : Area::Crossing, d, sel, got);
    } else if (mode == "WP" || mode == "CP" || mode == "F") {
      if (!pt1) return RTERROR;
      // For these modes pt1 is a chain of result buffers, while for W and C it is an array of
      // three doubles. A mix-up cannot be detected, as both arrive as void pointers.
      std::vector<KvGePoint3d> d = pointsOf(pt1);
      if (d.size() < (mode == "F" ? 2u : 3u)) return RTERROR;
      selectArea(mode == "WP" ? Area::WPolygon : mode == "CP" ? Area::CPolygon : Area::Fence, d, sel, got);
    } else {
      return RTERROR;
    }

    if (got.empty()) {
      // 52 if the user was asked and selected nothing, 0 for the other modes.
      setErrno(emptyErrno);
      return RTERROR;
    }
    // The set gets a copy first, then got is moved into the previous selection; the other way
    // round the set would be empty.
    newSet(ss).assign(got);
    doc().previous = std::move(got);
    return RTNORM;
  });
  return ctx ? ctx->end(st) : st;
}

int kvedSSAdd(const kds_name ename, const kds_name ss, kds_name result) {
  return kvinput::guarded([&]() -> int {
    if (!result) return RTERROR;
    // Checked before newSet, so a bad entity does not leave a set behind that the caller has no
    // name for.
    if (ename && !entityExists(ename[0])) return RTERROR;
    if (!ss) {
      SelSet& s = newSet(result);
      // Without an entity the new set stays empty and the call still succeeds. Adding an entity
      // that is already held, below, is no error either.
      if (ename) s.add({ename[0], 0, {0, 0, 0}});
      return RTNORM;
    }
    SelSet* s = findSet(ss);
    if (!s) return RTERROR;
    if (ename) s->add({ename[0], 0, {0, 0, 0}});
    result[0] = ss[0];
    result[1] = ss[1];
    return RTNORM;
  });
}

int kvedSSDel(const kds_name ename, const kds_name ss) {
  return kvinput::guarded([&]() -> int {
    SelSet* s = findSet(ss);
    if (!s || !ename) return RTERROR;
    // Existence in the drawing is not asked, so an entity erased after it was selected can still
    // be taken out of the set.
    return s->remove(ename[0]) ? RTNORM : RTERROR;
  });
}

int kvedSSFree(const kds_name ss) {
  return kvinput::guarded([&]() -> int {
    if (!findSet(ss)) return RTERROR;
    // The previous and pick-first selections hold their own copies and outlive the set.
    selectionSets().erase(ss[0]);
    return RTNORM;
  });
}

int kvedSSLength(const kds_name ss, int32_t* len) {
  return kvinput::guarded([&]() -> int {
    SelSet* s = findSet(ss);
    if (!s || !len) return RTERROR;
    *len = static_cast<int32_t>(s->size());
    return RTNORM;
  });
}

int kvedSSName(const kds_name ss, int32_t i, kds_name entres) {
  return kvinput::guarded([&]() -> int {
    SelSet* s = findSet(ss);
    // Positions count the present members from 0, so a removal moves later ones down: a loop that
    // deletes while counting up skips entities.
    if (!s || !entres || i < 0 || static_cast<size_t>(i) >= s->size()) return RTERROR;
    entres[0] = s->at(static_cast<size_t>(i)).id;
    entres[1] = 0;
    return RTNORM;
  });
}


namespace {

// The graphics marker of a pick: for a lightweight polyline the number of the segment nearest
// to the pick point (0 based), else 0.
int pickMarker(const SelMember& m) {
  KvDbObjectId id = KvDbObjectId::fromOldId(m.id);
  KvDbPolyline* pl = nullptr;
  // An entity of another kind does not open as a polyline and gets marker 0, the same value as the
  // first segment.
  if (kvdbOpenObject(pl, id, KvDb::kForRead) != Kv::eOk || !pl) return 0;
  double w[3];
  kvdbUcs2Wcs(m.pt, w, 0);
  const KvGePoint3d at(w[0], w[1], w[2]);
  int best = 0;
  double bestDistance = 1e300;
  // Four vertices make 4 segments when closed and 3 when open. Fewer than two make none, which
  // also keeps n - 1 from wrapping round at 0.
  unsigned n = pl->numVerts(), count = n < 2 ? 0 : (pl->isClosed() ? n : n - 1);
  for (unsigned i = 0; i < count; ++i) {
    std::unique_ptr<KvDbEntity> seg(pl->subentPtr(KvDbFullSubentPath({id}, KvDbSubentId(KvDb::kEdgeSubentType, i))));
    KvGePoint3d c;
    if (!seg || seg->getClosestPointTo(at, c) != Kv::eOk) continue;
    double d = c.distanceTo(at);
    // The strict comparison keeps the earlier segment on a tie, for example when the pick lies on
    // the vertex between two segments.
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
    }
  }
  // The loop has no return, so an opened polyline reaches this close; an early exit added above
  // would leave it open.
  pl->close();
  return best;
}

}  // namespace

int kvedSSNameX(resbuf** rbpp, const kds_name ss, int32_t i, int32_t flags) {
  return kvinput::guarded([&]() -> int {
    (void)flags;
    if (!rbpp) return RTERROR;
    *rbpp = nullptr;
    SelSet* s = findSet(ss);
    // An index of -1 asks for the whole set; from 0 on it names one member.
    if (!s || i < -1 || (i >= 0 && static_cast<size_t>(i) >= s->size())) return RTERROR;
    // Outlines are numbered -1, -2, ... in the order the members first name them.
    std::vector<const SelPoints*> outlines;
    auto outlineNumber = [&](const SelPoints* o) {
      auto it = std::find(outlines.begin(), outlines.end(), o);
      if (it == outlines.end()) it = outlines.insert(outlines.end(), o);
      // The first outline gets -1, the second -2. The final loop builds the same numbers from the
      // position, so the two must be changed together.
      return -static_cast<int>(it - outlines.begin()) - 1;
    };
    KvRbChain chain;
    KvRbAppender out(chain);
    auto add = [&](resbuf* built) {
      // The exception leaves the nested lambdas at once, before *rbpp is set, so the caller does
      // not receive half a list.
      if (!out.append(built)) throw std::bad_alloc();
    };
    auto point = [&](const double* p) {
      add(kvutBuildList(RTLB, RTSHORT, 0, RT3DPOINT, p, RTLE, 0));  // (0 point): through the point
    };
    auto member = [&](const SelMember& m) {
      kds_name e = {m.id, 0};
      add(kvutBuildList(RTLB, RTSHORT, m.method, RTENAME, e, RTSHORT, m.method == 1 ? pickMarker(m) : 0, 0));
      if (m.method == 1) point(m.pt);
      if ((m.method == 2 || m.method == 3) && m.outline) add(kvutBuildList(RTSHORT, outlineNumber(m.outline.get()), 0));
      if (m.method == 4)
        for (const auto& c : m.crossings) point(c.data());
      add(kvutBuildList(RTLE, 0));
    };
    if (i >= 0) {
      member(s->at(static_cast<size_t>(i)));
    } else {
      for (const SelMember& m : s->members()) member(m);
    }
    // The outlines follow the members because their numbers are known only after the members have
    // been written. Members that share an outline refer to one entry here.
    for (size_t k = 0; k < outlines.size(); ++k) {
      add(kvutBuildList(RTLB, RTSHORT, -static_cast<int>(k) - 1, 0));
      for (const auto& c : *outlines[k]) point(c.data());
      add(kvutBuildList(RTLE, 0));
    }
    *rbpp = chain.release();
    return RTNORM;
  });
}

int kvedSSMemb(const kds_name ename, const kds_name ss) {
  return kvinput::guarded([&]() -> int {
    SelSet* s = findSet(ss);
    if (!s || !ename) return RTERROR;
    // RTERROR stands for not being a member as well as for a bad set or name, so the caller cannot
    // tell these apart.
    return s->contains(ename[0]) ? RTNORM : RTERROR;
  });
}

int kvedSSSetFirst(const kds_name pset, const kds_name unused) {
  return kvinput::guarded([&]() -> int {
    (void)unused;
    if (!pset) {
      doc().pickFirst.clear();
      return RTNORM;
    }
    SelSet* s = findSet(pset);
    if (!s) return RTERROR;
    std::vector<SelMember> keep;
    // Erased entities are left out now, and kvedSSGetFirst tests again, since others may be erased
    // in between. An invalid set leaves the old pick-first selection in place.
    for (const SelMember& m : s->members())
      if (entityExists(m.id)) keep.push_back(m);
    doc().pickFirst = keep;
    return RTNORM;
  });
}

int kvedSSGetFirst(resbuf** gset, resbuf** pset) {
  return kvinput::guarded([&]() -> int {
    if (gset) *gset = nullptr;
    if (pset) *pset = nullptr;
    std::vector<SelMember> members;
    for (const SelMember& m : doc().pickFirst)
      if (entityExists(m.id)) members.push_back(m);
    // Having no pick-first selection is a success: the caller must look for null results and not
    // rely on the status.
    if (members.empty()) return RTNORM;
    for (resbuf** out : {gset, pset}) {
      if (!out) continue;
      kds_name n;
      // Each requested result gets a set of its own with the same members, so changing or freeing
      // one does not touch the other.
      newSet(n).assign(members);
      *out = kvutBuildList(RTPICKS, n, 0);
      if (!*out) {
        // The list would have carried the set's name; without it the caller could not free the
        // set.
        kvedSSFree(n);
        return RTERROR;
      }
    }
    return RTNORM;
  });
}

}  // extern "C"

// Runs one step for a caller that reads the answers itself: RTREJ hands back an answer that is no
// selection. Unlike kvedSSGet, it leaves the previous selection alone.
int kvedSSSelectStep(const KvEdAnswer& answer, const resbuf* filter, kds_name ss) {
  return kvinput::guarded([&]() -> int {
    if (!ss) return RTERROR;
    Selector sel;
    if (!makeSelector(filter, sel)) {
      setErrno(0);
      return RTERROR;
    }
    std::vector<SelMember> got;
    switch (selectionStep(answer, sel, false, got)) {
      case Step::NotAStep:
        return RTREJ;
      case Step::Cancelled:
        return RTCAN;
      case Step::Refused:
      case Step::Selected:
        break;
    }
    // A refused answer ends here too, as selectionStep adds nothing in that case.
    if (got.empty()) {
      setErrno(52);
      return RTERROR;
    }
    newSet(ss).assign(std::move(got));
    return RTNORM;
  });
}

int kvedSSAtPoint(const double* pt, const resbuf* filter, kds_name ss) {
  return kvinput::guarded([&]() -> int {
    if (!pt || !ss) return RTERROR;
    Selector sel;
    if (!makeSelector(filter, sel)) {
      setErrno(0);
      return RTERROR;
    }
    std::vector<SelMember> got;
    // Takes all passing entities under the aperture, so the set is ordered from the nearest on,
    // and the previous selection stays unchanged.
    if (pickPoint(pt, sel, true, got) == 0) {
      setErrno(7);
      return RTERROR;
    }
    newSet(ss).assign(std::move(got));
    return RTNORM;
  });
}

int kvedGetCurrentSelectionSet(std::vector<KvDbObjectId>& ids) {
  return kvinput::guarded([&]() -> int {
    ids.clear();
    for (const SelMember& m : doc().previous) {
      KvDbObjectId id;
      const kds_name name = {m.id, 0};
      // Members whose name no longer gives an object id are left out, so ids can be shorter than
      // the previous selection; if none remains the result is RTERROR.
      if (kvdbGetObjectId(id, name) == Kv::eOk) ids.push_back(id);
    }
    return ids.empty() ? RTERROR : RTNORM;
  });
}
