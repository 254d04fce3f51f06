// Traced loops after their walk: spikes, diagnosis, the point-in-loop test, boxes, the three
// classifications and the merging of pieces.
#include "korvm/hatch/contour_loops.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "korvm/hatch/contour_kernel.h"
#include "mavren/mvl_output.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr double kTol = 1e-9;

double norm2pi(double a) {
  a = std::fmod(a, kTwoPi);
  return a < 0 ? a + kTwoPi : a;
}

MvlTopoLoopElement* firstOf(const MvlTopoLoop* loop) { return loop && loop->handle ? *loop->handle : nullptr; }

int ringSize(const MvlTopoLoop* loop) {
  const MvlTopoLoopElement* first = firstOf(loop);
  if (!first) return 0;
  int n = 0;
  const MvlTopoLoopElement* e = first;
  do {
    ++n;
    e = e->next;
  } while (e != first);
  return n;
}

void at(const MvlTopoNode* n, double* p) {
  p[0] = n->x, p[1] = n->y, p[2] = n->z;
}

bool straight(const MvlTopoLoopElement* e) { return !e->edge || e->edge->kind == 'L' || e->edge->kind == 'N' || e->sweep == 0; }

// Removes the element behind prev from the ring (the handle kept on the last element).
void unlinkNext(MvlTopoLoop* loop, MvlTopoLoopElement* prev) {
  MvlTopoLoopElement* gone = prev->next;
  if (gone == prev) {
    loop->handle = nullptr;
  } else {
    prev->next = gone->next;
    if (loop->handle == &gone->next) loop->handle = &prev->next;
  }
  std::free(gone);
}

// The counter-clockwise angle at p from s to t in [0, 2 pi).
double angleAt(const double* p, const double* s, const double* t) {
  const double u[2] = {s[0] - p[0], s[1] - p[1]}, v[2] = {t[0] - p[0], t[1] - p[1]};
  return norm2pi(std::atan2(u[0] * v[1] - u[1] * v[0], u[0] * v[0] + u[1] * v[1]));
}

// Whether the direction from the centre to p lies on the piece swept from s.
bool withinSweep(const double* centre, const double* s, double sweep, const double* p) {
  const double as = std::atan2(s[1] - centre[1], s[0] - centre[0]);
  const double ap = std::atan2(p[1] - centre[1], p[0] - centre[0]);
  return sweep > 0 ? norm2pi(ap - as) <= sweep + kTol : norm2pi(as - ap) <= -sweep + kTol;
}

// The middle of the first piece: the test point of a loop in the topology.
void testPoint(const MvlTopoLoop* loop, double* p) {
  const MvlTopoLoopElement* e = firstOf(loop);
  double s[3], t[3];
  at(e->node, s);
  at(e->next->node, t);
  if (straight(e)) {
    for (int i = 0; i < 3; ++i) p[i] = (s[i] + t[i]) / 2;
  } else if (e->edge->kind == 'A') {
    const double* c = e->edge->first;
    const double a = std::atan2(s[1] - c[1], s[0] - c[0]) + e->sweep / 2, r = e->edge->second[2];
    p[0] = c[0] + r * std::cos(a), p[1] = c[1] + r * std::sin(a), p[2] = s[2];
  } else {
    double from, to;
    mvl_topo_piece_span(e->edge, s, t, e->sweep, &from, &to);
    mvl_topo_ell_point(e->edge, (from + to) / 2, p);
  }
}

bool enclosing(const MvlTopoLoop* loop) { return loop->turning <= 0; }

// The angle the piece sweeps round the point, signed (counter-clockwise positive); false when
// the point lies on the piece.
bool windingOf(const double* point, const MvlTopoLoopElement* e, double& g) {
  double s[3], t[3];
  at(e->node, s);
  at(e->next->node, t);
  if (mvl_topo_same_point(point, s, kTol)) return false;
  g = angleAt(point, s, t);
  if (straight(e)) {
    if (std::fabs(g - kPi) <= kTol) return false;
    if (g > kPi) g -= kTwoPi;
    return true;
  }
  const MvlTopoEdge* edge = e->edge;
  int side;  // 1 outside, 0 on, -1 inside
  if (edge->kind == 'A') {
    const double d = mvl_topo_dist2d(point, edge->first) - edge->second[2];
    side = std::fabs(d) <= kTol ? 0 : d > 0 ? 1 : -1;
  } else {
    side = mvl_topo_point_vs_ellipse(edge, point);
    if (side == -2) side = 1;
  }
  if (side == 0) {
    bool onPiece = mvl_topo_same_point(point, s, kTol) || mvl_topo_same_point(point, t, kTol);
    if (!onPiece && edge->kind == 'A') onPiece = withinSweep(edge->first, s, e->sweep, point);
    if (!onPiece && edge->kind == 'E') {
      double from, to, p;
      mvl_topo_piece_span(edge, s, t, e->sweep, &from, &to);
      const double lo = std::min(from, to);
      mvl_topo_ell_param(edge, point, lo, &p);
      onPiece = p <= std::max(from, to) + kTol;
    }
    if (onPiece) return false;
    side = -1;
  }
  if (side > 0) {
    if (g > kPi) g -= kTwoPi;
  } else if (e->sweep < 0) {
    g -= kTwoPi;
  }
  return true;
}

// A winding-angle sum round a closed loop: about 0 outside, about 2 pi (either sign) inside.
int insideBySum(double sum) { return std::fabs(sum) < kPi - kTol ? -1 : 1; }

// The box of the piece (its part of the arc or ellipse, widened as an edge's box).
void elementBox(const MvlTopoLoopElement* e, MvlTopoContext* c, double* box) {
  double s[3], t[3];
  at(e->node, s);
  at(e->next->node, t);
  MvlTopoEdge tmp{};
  if (straight(e)) {
    tmp.kind = 'L';
    std::copy(s, s + 3, tmp.first);
    std::copy(t, t + 3, tmp.second);
  } else {
    tmp = *e->edge;
    tmp.splits = nullptr;
    tmp.next = nullptr;
    if (tmp.kind == 'A') {
      const double* m = tmp.first;
      double a0 = std::atan2(s[1] - m[1], s[0] - m[0]), a1 = std::atan2(t[1] - m[1], t[0] - m[0]);
      if (e->sweep < 0) std::swap(a0, a1);
      tmp.second[0] = a0, tmp.second[1] = a1;
    } else {
      double from, to;
      mvl_topo_piece_span(e->edge, s, t, e->sweep, &from, &to);
      tmp.second[0] = std::min(from, to), tmp.second[1] = std::max(from, to);
    }
  }
  mvl_topo_edge_box(&tmp, c);
  std::copy(tmp.box, tmp.box + 4, box);
}

// How far outside the piece's box the point-in-loop test may still find a point on the piece:
// it allows 1e-9 in distance and in angle (times the length or radius).
double reachOf(const MvlTopoLoopElement* e, const double* box) {
  double size = std::max(box[2] - box[0], box[3] - box[1]);
  if (!straight(e)) {
    const MvlTopoEdge* edge = e->edge;
    size = std::max(size, edge->kind == 'A' ? edge->second[2] : std::hypot(edge->direction[0], edge->direction[1]));
  }
  return 1e-8 * (1 + size);
}

// Whether the point lies farther than the reach outside the box.
bool beyond(const double* p, const double* box, double reach) {
  return p[0] < box[0] - reach || p[0] > box[2] + reach || p[1] < box[1] - reach || p[1] > box[3] + reach;
}

void growBox(double* box, const double* by) {
  box[0] = std::min(box[0], by[0]), box[1] = std::min(box[1], by[1]);
  box[2] = std::max(box[2], by[2]), box[3] = std::max(box[3], by[3]);
}

// Every node of the inner loop inside or on the outer one.
bool allInside(const MvlTopoLoop* inner, const MvlTopoLoop* outer) {
  const MvlTopoLoopElement* first = firstOf(inner);
  if (!first) return false;
  const MvlTopoLoopElement* e = first;
  do {
    double p[3];
    at(e->node, p);
    if (mvl_topo_point_in_loop(p, outer) == -1) return false;
    e = e->next;
  } while (e != first);
  return true;
}

// Pieces a then b go from A to B and back to A (b ends at end): both straight, on the same
// edge, or of one kind with opposite sweeps.
bool isSpikeTo(const MvlTopoLoopElement* a, const MvlTopoLoopElement* b, const MvlTopoNode* end) {
  if (end != a->node) return false;
  if (straight(a) && straight(b)) return true;
  if (a->edge == b->edge) return true;
  return a->edge && b->edge && a->edge->kind == b->edge->kind && std::fabs(a->sweep + b->sweep) <= kTol;
}
bool isSpike(const MvlTopoLoopElement* a, const MvlTopoLoopElement* b, const MvlTopoLoopElement* after) {
  return isSpikeTo(a, b, after->node);
}

// Takes both elements of every spike out of the ring (one walk round it) into gone.
void withoutSpikes(std::vector<MvlTopoLoopElement*>& ring, std::vector<MvlTopoLoopElement*>& gone) {
  for (size_t i = 0; i < ring.size() && ring.size() >= 2;) {
    const size_t j = (i + 1) % ring.size();
    if (!isSpike(ring[i], ring[j], ring[(i + 2) % ring.size()])) {
      ++i;
      continue;
    }
    gone.push_back(ring[i]);
    gone.push_back(ring[j]);
    ring.erase(ring.begin() + std::max(i, j));
    ring.erase(ring.begin() + std::min(i, j));
    if (j < i) break;  // the pair wrapped round: the walk is through
  }
}

// Same centre, same radius (major radius and ratio), axes parallel or opposite.
bool sameCurve(const MvlTopoEdge* a, const MvlTopoEdge* b) {
  if (a->kind != b->kind) return false;
  if (!mvl_topo_same_point(a->first, b->first, kTol)) return false;
  if (a->kind == 'A') return std::fabs(a->second[2] - b->second[2]) <= kTol;
  const double ra = std::hypot(a->direction[0], a->direction[1]), rb = std::hypot(b->direction[0], b->direction[1]);
  if (std::fabs(ra - rb) > kTol || std::fabs(a->second[2] - b->second[2]) > kTol) return false;
  return std::fabs(mvl_topo_cross(a->direction[0], a->direction[1], b->direction[0], b->direction[1])) <= kTol * ra * rb;
}

// The index of a list's loops, made on first use (with the loops already in the list) and made
// anew for another list.
MvlTopoLoopIndex& loopIndex(MvlTopoLoop** list, MvlTopoContext* c);

}  // namespace

std::vector<MvlTopoLoopElement*> mvl_topo_loop_elements(const MvlTopoLoop* loop) {
  std::vector<MvlTopoLoopElement*> out;
  MvlTopoLoopElement* first = firstOf(loop);
  if (!first) return out;
  MvlTopoLoopElement* e = first;
  do {
    out.push_back(e);
    e = e->next;
  } while (e != first);
  return out;
}

void mvl_topo_loop_relink(MvlTopoLoop* loop, const std::vector<MvlTopoLoopElement*>& ring) {
  if (ring.empty()) {
    loop->handle = nullptr;
    return;
  }
  for (size_t k = 0; k < ring.size(); ++k) ring[k]->next = ring[(k + 1) % ring.size()];
  loop->handle = &ring.back()->next;
}

// The loops of a topology list by their boxes: a grid over the extent of the run's edges, each
// loop filed in the cells its box covers (a box over many cells in a list of its own), so that
// the loops around a point are found among the few whose boxes hold it, not among all loops.
// A long loop is also cut into runs of pieces with their boxes: a run whose box lies clear of the
// point sweeps round it the angle between its ends, so the point is tested only against the
// pieces of the few runs near it.
struct MvlTopoLoopIndex {
  struct Run {
    const MvlTopoLoopElement* first;
    int count;
    const MvlTopoNode* end;  // where the run's last piece ends
    double box[4];
    double reach;  // the largest of its pieces'
  };
  struct Entry {
    MvlTopoLoop* loop;
    size_t group;  // the outer loop's number in the list's order of groups
    std::vector<Run> runs;  // empty for a short loop
  };
  static constexpr int kRun = 32;
  static constexpr size_t kWideCells = 64;
  const MvlTopoLoop* const* list = nullptr;
  double origin[2] = {0, 0}, cell[2] = {1, 1};
  int side = 1;
  std::vector<std::vector<size_t>> cells;
  std::vector<size_t> wide;
  std::vector<Entry> entries;
  size_t groups = 0;
  MvlTopoLoop* tail = nullptr;

  MvlTopoLoopIndex(const MvlTopoLoop* const* l, const MvlTopoContext* c) : list(l) {
    double box[4] = {0, 0, 0, 0};
    size_t edges = 0;
    for (MvlTreeNode* root : {c->tallMin, c->wideMin})
      for (MvlTreeNode* n = mvl_tree_leftmost(root); n; n = mvl_tree_successor(n)) {
        const double* b = static_cast<const MvlTopoEdge*>(n->payload)->box;
        if (edges++ == 0) std::copy(b, b + 4, box);
        box[0] = std::min(box[0], b[0]), box[1] = std::min(box[1], b[1]);
        box[2] = std::max(box[2], b[2]), box[3] = std::max(box[3], b[3]);
      }
    side = static_cast<int>(std::clamp(std::ceil(std::sqrt(static_cast<double>(edges))), 1.0, 1024.0));
    for (int i = 0; i < 2; ++i) {
      origin[i] = box[i];
      cell[i] = box[i + 2] > box[i] ? (box[i + 2] - box[i]) / side : 1.0;
    }
    cells.resize(static_cast<size_t>(side) * side);
  }
  int at(double v, int axis) const {
    const double k = std::floor((v - origin[axis]) / cell[axis]);
    return k < 0 ? 0 : k >= side ? side - 1 : static_cast<int>(k);
  }
  void add(MvlTopoLoop* loop, size_t group, MvlTopoContext* c) {
    const size_t k = entries.size();
    entries.push_back({loop, group, runsOf(loop, c)});
    const double* b = loop->box;
    const int i0 = at(b[0], 0), i1 = at(b[2], 0), j0 = at(b[1], 1), j1 = at(b[3], 1);
    if (static_cast<size_t>(i1 - i0 + 1) * static_cast<size_t>(j1 - j0 + 1) > kWideCells) {
      wide.push_back(k);
      return;
    }
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i) cells[static_cast<size_t>(j) * side + i].push_back(k);
  }
  static std::vector<Run> runsOf(const MvlTopoLoop* loop, MvlTopoContext* c) {
    std::vector<Run> runs;
    if (ringSize(loop) < 2 * kRun) return runs;
    const MvlTopoLoopElement* first = firstOf(loop);
    const MvlTopoLoopElement* e = first;
    do {
      Run r{e, 0, nullptr, {0, 0, 0, 0}, 0};
      do {
        double box[4];
        elementBox(e, c, box);
        if (r.count++ == 0) std::copy(box, box + 4, r.box);
        else growBox(r.box, box);
        r.reach = std::max(r.reach, reachOf(e, box));
        e = e->next;
      } while (e != first && r.count < kRun);
      r.end = e->node;
      runs.push_back(r);
    } while (e != first);
    return runs;
  }
  // mvl_topo_point_in_loop of the entry's loop, through its runs when it has them.
  static int pointIn(const double* p, const Entry& entry) {
    if (entry.runs.empty()) return mvl_topo_point_in_loop(p, entry.loop);
    double sum = 0;
    for (const Run& r : entry.runs) {
      const MvlTopoLoopElement* e = r.first;
      if (beyond(p, r.box, r.reach)) {
        double s[3], t[3];
        ::at(e->node, s);
        ::at(r.end, t);
        const double g = angleAt(p, s, t);
        sum += g > kPi ? g - kTwoPi : g;
        continue;
      }
      for (int k = 0; k < r.count; ++k, e = e->next) {
        double g;
        if (!windingOf(p, e, g)) return 0;
        sum += g;
      }
    }
    return insideBySum(sum);
  }
  // The entries whose boxes may hold the point: those of its cell and the wide ones.
  template <class F>
  void near(const double* p, F f) const {
    for (size_t k : cells[static_cast<size_t>(at(p[1], 1)) * side + at(p[0], 0)]) f(entries[k]);
    for (size_t k : wide) f(entries[k]);
  }
};

namespace {

MvlTopoLoopIndex& loopIndex(MvlTopoLoop** list, MvlTopoContext* c) {
  MvlTopoLoopIndex*& x = c->loopIndex;
  if (x && x->list == list && x->entries.empty() == !*list) return *x;
  delete x;
  x = new MvlTopoLoopIndex(list, c);
  for (MvlTopoLoop* l = *list; l; l = l->next) {
    x->add(l, l->turning < 0 || !x->groups ? x->groups++ : x->groups - 1, c);
    x->tail = l;
  }
  return *x;
}

}  // namespace

extern "C" {

void mvl_topo_piece_span(const MvlTopoEdge* e, const double* s, const double* t, double sweep, double* fromOut, double* toOut) {
  double from = 0, to = 0;
  mvl_topo_ell_param(e, s, -kPi, &from);
  if (sweep >= 0) {
    mvl_topo_ell_param(e, t, from + kTol, &to);
  } else {
    mvl_topo_ell_param(e, t, from - kTwoPi + kTol, &to);
    if (to > from - kTol) to -= kTwoPi;
  }
  *fromOut = from;
  *toOut = to;
}

void mvl_topo_free_loop(MvlTopoLoop* loop) {
  if (!loop) return;
  mvl_topo_free_ring_unmark(loop);
  std::free(loop);
}

int mvl_topo_point_in_loop(const double* point, const MvlTopoLoop* loop) {
  const MvlTopoLoopElement* first = firstOf(loop);
  if (!first || first->next == first) return -1;
  double sum = 0;
  const MvlTopoLoopElement* e = first;
  do {
    double g;
    if (!windingOf(point, e, g)) return 0;
    sum += g;
    e = e->next;
  } while (e != first);
  return insideBySum(sum);
}

void mvl_topo_remove_spikes(MvlTopoLoop* loop) {
  std::vector<MvlTopoLoopElement*> ring = mvl_topo_loop_elements(loop), gone;
  withoutSpikes(ring, gone);
  for (MvlTopoLoopElement* e : gone) std::free(e);
  mvl_topo_loop_relink(loop, ring);
}

int mvl_topo_loop_is_spikes(const MvlTopoLoop* loop) {
  // Pairs there and back are taken out as they close, also those that close only once the pairs
  // inside them are gone (a walk round open curves: out to each end and back), and at last
  // across the ring's seam; the loop encloses nothing when no piece is left. One walk round,
  // as the spike removal makes, leaves the outer pairs of such a walk behind.
  const std::vector<MvlTopoLoopElement*> ring = mvl_topo_loop_elements(loop);
  std::vector<const MvlTopoLoopElement*> left;
  for (size_t k = 0; k < ring.size(); ++k) {
    const MvlTopoNode* end = ring[(k + 1) % ring.size()]->node;
    if (!left.empty() && isSpikeTo(left.back(), ring[k], end))
      left.pop_back();
    else
      left.push_back(ring[k]);
  }
  size_t front = 0;
  while (left.size() - front >= 2 && isSpikeTo(left.back(), left[front], left[front + 1]->node)) {
    left.pop_back();
    ++front;
  }
  return left.size() == front ? 1 : 0;
}

void mvl_topo_diagnose(MvlTopoLoop* loop, int answer) {
  MvlTopoLoopElement* first = firstOf(loop);
  bool reporting = true;
  if (first) {
    MvlTopoLoopElement* e = first;
    do {
      MvlTopoLoopElement* b = e->next;
      double far[3];
      at(b->node, far);
      const bool spike = b != e && isSpike(e, b, b->next);
      if (spike && reporting) {
        mvl_topo_diamond(far, 6);
        mvl_topo_list_point(far, 1);
      } else if (!answer && reporting) {
        mvl_topo_cross_mark(far, 1);
        mvl_topo_list_point(far, 0);
      }
      if (!answer && reporting) reporting = mvl_topo_question("mvlhatch", 7) == 1;
      e = b;
    } while (e != first);
  }
  mvl_printf("\n");
}

void mvl_topo_loop_box(MvlTopoLoop* loop, MvlTopoContext* c) {
  std::fill(loop->box, loop->box + 4, 0.0);
  loop->reach = 0;
  const MvlTopoLoopElement* first = firstOf(loop);
  if (!first) return;
  elementBox(first, c, loop->box);
  loop->reach = reachOf(first, loop->box);
  for (const MvlTopoLoopElement* e = first->next; e != first; e = e->next) {
    double box[4];
    elementBox(e, c, box);
    growBox(loop->box, box);
    loop->reach = std::max(loop->reach, reachOf(e, box));
  }
}

void mvl_topo_add_loop(MvlTopoLoop** list, MvlTopoLoop* loop, MvlTopoContext* c) {
  loop->next = nullptr;
  MvlTopoLoop* head = *list;
  double p[3];
  at(firstOf(loop)->node, p);
  // Every loop gets its box: the islands are passed over by theirs.
  mvl_topo_loop_box(loop, c);
  if (!head) {
    *list = loop;
    return;
  }
  if (enclosing(loop)) {
    if (enclosing(head)) {
      mvl_topo_free_loop(loop);
      return;
    }
    loop->next = head;
    *list = loop;
    // The islands behind the former head that do not lie inside the new enclosing loop go.
    for (MvlTopoLoop* prev = head; prev->next;) {
      MvlTopoLoop* island = prev->next;
      double q[3];
      at(firstOf(island)->node, q);
      if (mvl_topo_point_in_loop(q, loop) != 1) {
        prev->next = island->next;
        mvl_topo_free_loop(island);
      } else {
        prev = island;
      }
    }
    return;
  }
  if (enclosing(head) && mvl_topo_point_in_loop(p, head) != 1) {
    mvl_topo_free_loop(loop);
    return;
  }
  for (MvlTopoLoop* island = enclosing(head) ? head->next : head; island; island = island->next) {
    if (beyond(p, island->box, island->reach)) continue;  // certainly outside it
    const int r = mvl_topo_point_in_loop(p, island);
    if (r == 1) {
      mvl_topo_free_loop(loop);
      return;
    }
    if (r == 0) break;
  }
  loop->next = head->next;
  head->next = loop;
}

void mvl_topo_loop_index_free(MvlTopoContext* c) {
  delete c->loopIndex;
  c->loopIndex = nullptr;
}

void mvl_topo_add_topo_loop(MvlTopoLoop** list, MvlTopoLoop* loop, MvlTopoContext* c) {
  loop->next = nullptr;
  mvl_topo_loop_box(loop, c);
  MvlTopoLoopIndex& index = loopIndex(list, c);
  double p[3];
  testPoint(loop, p);
  // The box first: most loops of a large drawing lie far from the point.
  auto inside = [&](const MvlTopoLoopIndex::Entry& e) {
    const MvlTopoLoop* l = e.loop;
    return p[0] >= l->box[0] && p[0] <= l->box[2] && p[1] >= l->box[1] && p[1] <= l->box[3] &&
           MvlTopoLoopIndex::pointIn(p, e) == 1;
  };
  // The first group (in the list's order) whose outer loop holds the point and none of whose
  // holes does.
  std::vector<const MvlTopoLoopIndex::Entry*> outers;
  std::vector<size_t> holeGroups;
  index.near(p, [&](const MvlTopoLoopIndex::Entry& e) {
    if (inside(e)) {
      if (e.loop->turning < 0) outers.push_back(&e);
      else holeGroups.push_back(e.group);
    }
  });
  const MvlTopoLoopIndex::Entry* outer = nullptr;
  for (const MvlTopoLoopIndex::Entry* e : outers)
    if ((!outer || e->group < outer->group) && std::find(holeGroups.begin(), holeGroups.end(), e->group) == holeGroups.end())
      outer = e;
  size_t group;
  if (outer) {
    loop->turning = 1.0;
    loop->next = outer->loop->next;
    outer->loop->next = loop;
    group = outer->group;
  } else {
    loop->turning = -1.0;
    (index.tail ? index.tail->next : *list) = loop;
    group = index.groups++;
  }
  if (!loop->next) index.tail = loop;
  index.add(loop, group, c);
}

void mvl_topo_rebuild_classify(MvlTopoLoop** list) {
  for (MvlTopoLoop* l = *list; l; l = l->next) l->turning = -kTwoPi;
  auto containing = [&](const MvlTopoLoop* l) -> MvlTopoLoop* {
    for (MvlTopoLoop* o = *list; o; o = o->next)
      if (o != l && o->turning < 0 && mvl_topo_loop_boxes_overlap(o, l) && allInside(l, o)) return o;
    return nullptr;
  };
  for (MvlTopoLoop* l = *list; l; l = l->next)
    if (containing(l)) l->turning = kTwoPi;
  // Regroup: the negative loops in order, each followed by the positive ones inside it.
  std::vector<MvlTopoLoop*> negative, positive;
  for (MvlTopoLoop* l = *list; l; l = l->next) (l->turning < 0 ? negative : positive).push_back(l);
  std::vector<MvlTopoLoop*> order, orphans;
  std::vector<std::vector<MvlTopoLoop*>> behind(negative.size());
  for (MvlTopoLoop* l : positive) {
    size_t k = 0;
    while (k < negative.size() && !(mvl_topo_loop_boxes_overlap(negative[k], l) && allInside(l, negative[k]))) ++k;
    (k < negative.size() ? behind[k] : orphans).push_back(l);
  }
  for (size_t k = 0; k < negative.size(); ++k) {
    order.push_back(negative[k]);
    order.insert(order.end(), behind[k].begin(), behind[k].end());
  }
  order.insert(order.end(), orphans.begin(), orphans.end());
  MvlTopoLoop** tail = list;
  for (MvlTopoLoop* l : order) {
    *tail = l;
    tail = &l->next;
  }
  *tail = nullptr;
}

int mvl_topo_merge_pieces(MvlTopoLoop* loop, MvlKonturRun* run) {
  int steps = ringSize(loop);
  if (steps < 2) return 1;
  MvlTopoLoopElement* e = firstOf(loop);
  while (steps-- > 0) {
    while (e->next != e) {
      MvlTopoLoopElement* n = e->next;
      double s[3], m[3], t[3];
      at(e->node, s);
      at(n->node, m);
      at(n->next->node, t);
      if (straight(e) && straight(n)) {
        double u[2] = {m[0] - s[0], m[1] - s[1]}, v[2] = {t[0] - m[0], t[1] - m[1]};
        if (!mvl_topo_unit2d(u) || !mvl_topo_unit2d(v) || std::fabs(u[0] - v[0]) > 1e-12 || std::fabs(u[1] - v[1]) > 1e-12)
          break;
        unlinkNext(loop, e);
        if (steps > 0) --steps;
        continue;
      }
      if (straight(e) || straight(n) || !sameCurve(e->edge, n->edge) || (e->sweep > 0) != (n->sweep > 0)) break;
      const double total = e->sweep + n->sweep;
      if (std::fabs(total) + kTol <= kTwoPi) {
        e->sweep = total;
        unlinkNext(loop, e);
        if (steps > 0) --steps;
        continue;
      }
      if (std::fabs(e->sweep) >= 1e-4 && std::fabs(n->sweep) >= 1e-4) break;
      // Both halves of the whole turn, the node between them at half of it.
      double mid[3];
      if (e->edge->kind == 'A') {
        const double* c = e->edge->first;
        const double a = std::atan2(s[1] - c[1], s[0] - c[0]) + total / 2, r = e->edge->second[2];
        mid[0] = c[0] + r * std::cos(a), mid[1] = c[1] + r * std::sin(a), mid[2] = s[2];
      } else {
        mvl_topo_ell_param(e->edge, s, -kPi, &mid[0]);
        const double t0 = mid[0];
        mvl_topo_ell_point(e->edge, t0 + (total > 0 ? kPi : -kPi), mid);
      }
      MvlTopoNode* node = mvl_topo_new_node(mid);
      if (!node) return 0;
      run->madeNodes.push_back(node);
      n->node = node;
      e->sweep = n->sweep = total / 2;
      break;
    }
    e = e->next;
  }
  return 1;
}

}  // extern "C"
