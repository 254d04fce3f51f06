// Loops after their walk: the point-in-loop test, spikes, the contour-search and topology
// classifications, merging, the arc approximation of elliptical pieces; and whole runs through
// the entries on small drawings (islands, flags, a rotated and moved user system, topology
// groups, failures that leave the drawing as it was).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/hatch/hatch_services.h"
#include "korvm/hatch/contour_kernel.h"
#include "korvm/hatch/contour_loops.h"
#include "korvm/hatch/contour_records.h"
#include "korvm/hatch/contour_topo.h"
#include "tests/support/module_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A loop built by hand: nodes and edges owned here, the ring owned by the loop.
struct Ring {
  std::vector<MvlTopoNode*> nodes;
  std::vector<std::unique_ptr<MvlTopoEdge>> edges;
  MvlTopoLoop* loop = mvl_topo_new_loop();
  ~Ring() {
    if (loop) {
      mvl_topo_free_ring(loop);
      std::free(loop);
    }
    for (MvlTopoNode* n : nodes) mvl_topo_free_node(n);
  }
  MvlTopoNode* node(double x, double y) {
    for (MvlTopoNode* n : nodes)
      if (std::fabs(n->x - x) < 1e-12 && std::fabs(n->y - y) < 1e-12) return n;
    const double p[3] = {x, y, 0};
    nodes.push_back(mvl_topo_new_node(p));
    return nodes.back();
  }
  // A straight piece starting at (x, y).
  Ring& line(double x, double y) {
    mvl_topo_ring_append(loop, mvl_topo_new_element(0, nullptr, node(x, y)));
    return *this;
  }
  MvlTopoEdge* arcEdge(double cx, double cy, double r) {
    auto e = std::make_unique<MvlTopoEdge>();
    e->kind = 'A';
    e->first[0] = cx, e->first[1] = cy;
    e->second[2] = r;
    edges.push_back(std::move(e));
    return edges.back().get();
  }
  // An arc piece of the circle starting at the angle with the sweep.
  Ring& arc(double cx, double cy, double r, double angle, double sweep, MvlTopoEdge* edge = nullptr) {
    MvlTopoLoopElement* el =
        mvl_topo_new_element(sweep, nullptr, node(cx + r * std::cos(angle), cy + r * std::sin(angle)));
    el->edge = edge ? edge : arcEdge(cx, cy, r);
    mvl_topo_ring_append(loop, el);
    return *this;
  }
  Ring& turning(double t) {
    loop->turning = t;
    return *this;
  }
  MvlTopoLoop* take() {
    MvlTopoLoop* l = loop;
    loop = nullptr;
    return l;
  }
};

int sizeOf(const MvlTopoLoop* loop) {
  if (!loop->handle) return 0;
  int n = 0;
  const MvlTopoLoopElement* e = *loop->handle;
  do {
    ++n;
    e = e->next;
  } while (e != *loop->handle);
  return n;
}

Ring& square(Ring& r, double x0, double y0, double x1, double y1) {
  return r.line(x0, y0).line(x1, y0).line(x1, y1).line(x0, y1);
}

TEST(ContourLoops, PointInLoop) {
  Ring sq;
  square(sq, 0, 0, 2, 2);
  Ring circle;  // two counter-clockwise halves
  circle.arc(0, 0, 1, 0, kPi).arc(0, 0, 1, kPi, kPi);
  Ring clockwise;  // the same circle the other way round
  clockwise.arc(0, 0, 1, 0, -kPi).arc(0, 0, 1, -kPi, -kPi);
  Ring half;  // a half disc: the diameter, then the upper half circle back
  half.line(-1, 0).arc(0, 0, 1, 0, kPi);
  Ring one;
  one.line(0, 0);
  struct Case {
    const char* what;
    const MvlTopoLoop* loop;
    double x, y;
    int expected;
  } cases[] = {
      {"inside a square", sq.loop, 1, 1, 1},
      {"outside a square", sq.loop, 3, 1, -1},
      {"on a side", sq.loop, 2, 1, 0},
      {"on a corner", sq.loop, 2, 2, 0},
      {"inside a circle", circle.loop, 0.2, -0.3, 1},
      {"outside a circle", circle.loop, 1.5, 0, -1},
      {"on the circle", circle.loop, 0, -1, 0},
      {"inside a clockwise circle", clockwise.loop, 0.2, -0.3, 1},
      {"outside a clockwise circle", clockwise.loop, 0, 1.5, -1},
      {"inside the half disc", half.loop, 0, 0.5, 1},
      {"below the half disc, inside its circle", half.loop, 0, -0.5, -1},
      {"on the circle outside the arc's range", half.loop, 0, -1, -1},
      {"on the arc", half.loop, 0, 1, 0},
      {"a loop of one piece", one.loop, 0, 0, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const double p[3] = {k.x, k.y, 0};
    EXPECT_EQ(mvl_topo_point_in_loop(p, k.loop), k.expected);
  }
}

TEST(ContourLoops, SpikesAreRemovedInPairs) {
  Ring withSpike;  // a square with a line out to (4, 0) and back at its corner (2, 0)
  withSpike.line(0, 0).line(2, 0).line(4, 0).line(2, 0).line(2, 2).line(0, 2);
  mvl_topo_remove_spikes(withSpike.loop);
  EXPECT_EQ(sizeOf(withSpike.loop), 4);
  const double inside[3] = {1, 1, 0};
  EXPECT_EQ(mvl_topo_point_in_loop(inside, withSpike.loop), 1);

  Ring there;  // there and back only: nothing is left
  there.line(0, 0).line(3, 0);
  EXPECT_EQ(mvl_topo_loop_is_spikes(there.loop), 1);
  mvl_topo_remove_spikes(there.loop);
  EXPECT_EQ(sizeOf(there.loop), 0);

  // Walks round an open U (out to each end and back) enclose nothing, wherever they start, though
  // one walk round the ring takes out only the pairs at the ends; a square with a forked tail or
  // with a tail across the ring's seam still encloses its area.
  const struct {
    std::vector<std::vector<double>> starts;
    int nothing;
  } walks[] = {
      {{{10, 0}, {0, 0}, {0, 10}, {0, 0}, {10, 0}, {10, 10}}, 1},
      {{{0, 10}, {0, 0}, {10, 0}, {10, 10}, {10, 0}, {0, 0}}, 1},
      {{{0, 0}, {2, 0}, {4, 0}, {4, 1}, {4, 0}, {2, 0}, {2, 2}, {0, 2}}, 0},
      {{{4, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}, {2, 0}}, 0},
  };
  for (const auto& w : walks) {
    Ring ring;
    for (const auto& p : w.starts) ring.line(p[0], p[1]);
    EXPECT_EQ(mvl_topo_loop_is_spikes(ring.loop), w.nothing) << w.starts.size();
  }

  Ring arcSpike;  // along an arc and back on the same circle, then the square
  MvlTopoEdge* shared = arcSpike.arcEdge(0, 0, 1);
  arcSpike.line(-1, -3).line(1, -3).arc(0, 0, 1, 0, kPi / 2, shared).arc(0, 0, 1, kPi / 2, -kPi / 2, shared).line(1, 0);
  EXPECT_EQ(mvl_topo_loop_is_spikes(arcSpike.loop), 0);
  mvl_topo_remove_spikes(arcSpike.loop);
  EXPECT_EQ(sizeOf(arcSpike.loop), 3);

  Ring square4;
  square(square4, 0, 0, 1, 1);
  mvl_topo_remove_spikes(square4.loop);
  EXPECT_EQ(sizeOf(square4.loop), 4);
}

TEST(ContourLoops, ContourSearchClassification) {
  MvlTopoContext c;
  mvl_topo_context_init(&c, nullptr, nullptr, nullptr, 0, 0.0);
  MvlTopoLoop* list = nullptr;
  Ring island1, island2, nested, outsider, enclosing, second;
  square(island1, 1, 1, 3, 3).turning(2 * kPi);
  square(island2, 5, 5, 7, 7).turning(2 * kPi);
  square(nested, 1.5, 1.5, 2.5, 2.5).turning(2 * kPi);
  square(outsider, 20, 20, 21, 21).turning(2 * kPi);
  square(enclosing, 0, 0, 10, 10).turning(-2 * kPi);
  square(second, -1, -1, 11, 11).turning(-2 * kPi);
  MvlTopoLoop* i1 = island1.take();
  MvlTopoLoop* i2 = island2.take();
  MvlTopoLoop* out = outsider.take();
  MvlTopoLoop* enc = enclosing.take();
  mvl_topo_add_loop(&list, i1, &c);
  mvl_topo_add_loop(&list, out, &c);  // before the enclosing loop is known: kept behind the head
  mvl_topo_add_loop(&list, nested.take(), &c);  // inside another island: freed
  mvl_topo_add_loop(&list, enc, &c);  // becomes the head; the outsider goes
  mvl_topo_add_loop(&list, second.take(), &c);  // only the first enclosing loop counts
  mvl_topo_add_loop(&list, i2, &c);
  std::vector<MvlTopoLoop*> order;
  for (MvlTopoLoop* l = list; l; l = l->next) order.push_back(l);
  EXPECT_EQ(order, (std::vector<MvlTopoLoop*>{enc, i2, i1}));
  EXPECT_NEAR(enc->box[2], 10, 1e-6);
  mvl_topo_free_loops(&list);

  // A loop whose first node lies on an island within the point test's tolerance (1e-8 beside a
  // side 100 long, outside the side's box) stops the search there: it is kept although another
  // island holds it.
  Ring longIsland, holder, onItsSide;
  square(longIsland, -50, 1, 50, 2).turning(2 * kPi);
  holder.line(-1, 3).line(-1, 1.5).line(1, 1.5).line(1, 3).turning(2 * kPi);
  square(onItsSide, 0, 2 + 1e-8, 0.5, 2.5).turning(2 * kPi);
  const double p[3] = {0, 2 + 1e-8, 0};
  EXPECT_EQ(mvl_topo_point_in_loop(p, longIsland.loop), 0);
  EXPECT_EQ(mvl_topo_point_in_loop(p, holder.loop), 1);
  MvlTopoLoop* l = longIsland.take();
  MvlTopoLoop* h = holder.take();
  MvlTopoLoop* o = onItsSide.take();
  for (MvlTopoLoop* x : {l, h, o}) mvl_topo_add_loop(&list, x, &c);
  order.clear();
  for (MvlTopoLoop* x = list; x; x = x->next) order.push_back(x);
  EXPECT_EQ(order, (std::vector<MvlTopoLoop*>{l, o, h}));
  mvl_topo_free_loops(&list);
  mvl_topo_context_free(&c);
}

TEST(ContourLoops, TopologyGroupsAndAnIslandInsideAHole) {
  MvlTopoContext c;
  mvl_topo_context_init(&c, nullptr, nullptr, nullptr, 0, 0.0);
  MvlTopoLoop* list = nullptr;
  Ring outer, hole, island, other, holeOfOther;
  square(outer, 0, 0, 10, 10);
  square(hole, 1, 1, 9, 9);
  square(island, 2, 2, 3, 3);
  square(other, 20, 0, 30, 10);
  square(holeOfOther, 21, 1, 22, 2);
  MvlTopoLoop* o = outer.take();
  MvlTopoLoop* h = hole.take();
  MvlTopoLoop* i = island.take();
  MvlTopoLoop* x = other.take();
  MvlTopoLoop* y = holeOfOther.take();
  for (MvlTopoLoop* l : {o, h, x, i, y}) mvl_topo_add_topo_loop(&list, l, &c);
  std::vector<std::pair<MvlTopoLoop*, double>> got;
  for (MvlTopoLoop* l = list; l; l = l->next) got.push_back({l, l->turning});
  const std::vector<std::pair<MvlTopoLoop*, double>> expected = {{o, -1}, {h, 1}, {x, -1}, {y, 1}, {i, -1}};
  EXPECT_EQ(got, expected);
  mvl_topo_free_loops(&list);
  mvl_topo_context_free(&c);
}

// A long outer loop (a comb of straight teeth on a base of half circles bulging down) and small
// squares in its teeth, in its notches, in and beside the bulges and on its edge: the long loop
// is tested through runs of its pieces, each square must land in its group or one of its own.
TEST(ContourLoops, TopologyAgainstALongLoop) {
  MvlTopoContext c;
  mvl_topo_context_init(&c, nullptr, nullptr, nullptr, 0, 0.0);
  constexpr int kTeeth = 40;
  Ring comb;
  for (int j = 0; j < 2 * kTeeth; ++j) comb.arc(j + 0.5, 0, 0.5, kPi, kPi);
  comb.line(2 * kTeeth, 0);
  for (int k = kTeeth - 1; k >= 0; --k) {
    comb.line(2 * k + 2, 5).line(2 * k + 1, 5).line(2 * k + 1, 10).line(2 * k, 10);
    if (k == 0) comb.line(0, 5);
  }
  // The first piece of a square runs along its bottom: its middle is the point tested.
  struct Case {
    double x, y;
    bool inside;
  };
  std::vector<Case> cases;
  for (int k = 0; k < kTeeth; k += 3) {
    cases.push_back({2 * k + 0.3, 7, true});     // in a tooth
    cases.push_back({2 * k + 1.3, 7, false});    // in a notch
    cases.push_back({2 * k + 1.3, -0.3, true});  // in a bulge
    cases.push_back({2 * k + 0.8, -0.45, false});  // below a bulge
    cases.push_back({2 * k + 0.3, 2, true});     // in the base
  }
  cases.push_back({2 * kTeeth + 0.5, 2, false});  // beside the comb
  cases.push_back({3.5, 5, false});               // its first piece on a notch's floor
  MvlTopoLoop* list = nullptr;
  MvlTopoLoop* outer = comb.take();
  mvl_topo_add_topo_loop(&list, outer, &c);
  std::vector<MvlTopoLoop*> squares;
  for (const Case& k : cases) {
    Ring r;
    square(r, k.x - 0.1, k.y, k.x + 0.1, k.y + 0.1);
    squares.push_back(r.take());
    mvl_topo_add_topo_loop(&list, squares.back(), &c);
  }
  EXPECT_EQ(outer->turning, -1);
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(testing::Message() << cases[k].x << ", " << cases[k].y);
    EXPECT_EQ(squares[k]->turning, cases[k].inside ? 1 : -1);
    const double p[3] = {cases[k].x, cases[k].y, 0};
    EXPECT_EQ(mvl_topo_point_in_loop(p, outer), cases[k].inside ? 1 : cases[k].y == 5 ? 0 : -1);
  }
  mvl_topo_free_loops(&list);
  mvl_topo_context_free(&c);
}

TEST(ContourLoops, RebuildClassification) {
  MvlTopoContext c;
  mvl_topo_context_init(&c, nullptr, nullptr, nullptr, 0, 0.0);
  MvlTopoLoop* list = nullptr;
  Ring hole, lone, outer;
  square(hole, 1, 1, 2, 2);
  square(lone, 20, 20, 21, 21);
  square(outer, 0, 0, 10, 10);
  MvlTopoLoop* h = hole.take();
  MvlTopoLoop* l = lone.take();
  MvlTopoLoop* o = outer.take();
  for (MvlTopoLoop* x : {o, l, h}) {
    mvl_topo_loop_box(x, &c);
    x->next = list;
    list = x;
  }
  mvl_topo_rebuild_classify(&list);
  std::vector<MvlTopoLoop*> order;
  for (MvlTopoLoop* x = list; x; x = x->next) order.push_back(x);
  EXPECT_EQ(order, (std::vector<MvlTopoLoop*>{l, o, h}));
  EXPECT_LT(o->turning, 0);
  EXPECT_LT(l->turning, 0);
  EXPECT_GT(h->turning, 0);
  mvl_topo_free_loops(&list);
  mvl_topo_context_free(&c);
}

TEST(ContourLoops, MergingPieces) {
  MvlKonturRun run;
  Ring collinear;  // (0,0) -> (1,0) -> (2,0) -> (2,2) -> (0,2)
  collinear.line(0, 0).line(1, 0).line(2, 0).line(2, 2).line(0, 2);
  ASSERT_EQ(mvl_topo_merge_pieces(collinear.loop, &run), 1);
  EXPECT_EQ(sizeOf(collinear.loop), 4);

  Ring halves;  // a full circle as two halves: never one piece
  MvlTopoEdge* circle = halves.arcEdge(0, 0, 1);
  halves.arc(0, 0, 1, 0, kPi, circle).arc(0, 0, 1, kPi, kPi, circle);
  ASSERT_EQ(mvl_topo_merge_pieces(halves.loop, &run), 1);
  EXPECT_EQ(sizeOf(halves.loop), 2);

  Ring quarters;  // two quarters of one circle and the chord back
  MvlTopoEdge* q = quarters.arcEdge(0, 0, 1);
  quarters.arc(0, 0, 1, 0, kPi / 2, q).arc(0, 0, 1, kPi / 2, kPi / 2, q).line(-1, 0);
  ASSERT_EQ(mvl_topo_merge_pieces(quarters.loop, &run), 1);
  ASSERT_EQ(sizeOf(quarters.loop), 2);
  EXPECT_NEAR((*quarters.loop->handle)->sweep, kPi, 1e-12);

  Ring past;  // a whole turn and a sliver: both get half the sum, the node between them moves
  MvlTopoEdge* p = past.arcEdge(0, 0, 1);
  past.arc(0, 0, 1, 0, 2 * kPi - 1e-5, p).arc(0, 0, 1, -1e-5, 5e-5, p);
  ASSERT_EQ(mvl_topo_merge_pieces(past.loop, &run), 1);
  ASSERT_EQ(sizeOf(past.loop), 2);
  const MvlTopoLoopElement* a = *past.loop->handle;
  EXPECT_NEAR(a->sweep, (2 * kPi + 4e-5) / 2, 1e-12);
  EXPECT_NEAR(a->next->sweep, a->sweep, 1e-12);
  EXPECT_NEAR(a->next->node->x, std::cos(a->sweep), 1e-9);
  EXPECT_NEAR(a->next->node->y, std::sin(a->sweep), 1e-9);
  for (MvlTopoNode* n : run.madeNodes) mvl_topo_free_node(n);
}

TEST(ContourLoops, ArcApproximationOfAnEllipse) {
  MvlTopoEdge e{};
  e.kind = 'E';
  e.first[0] = 1, e.first[1] = 2;
  e.direction[0] = 3 * std::cos(0.4), e.direction[1] = 3 * std::sin(0.4);  // a = 3 at 0.4 rad
  e.second[2] = 0.4;                                                       // b = 1.2
  const double a = 3, b = 1.2;
  double from[3], to[3];
  for (const double sweep : {1.0, -1.0}) {
    SCOPED_TRACE(sweep);
    // From parameter 0.3 to 5.0 counter-clockwise, or back the other way.
    mvl_topo_ell_point(&e, sweep > 0 ? 0.3 : 5.0, from);
    mvl_topo_ell_point(&e, sweep > 0 ? 5.0 : 0.3, to);
    std::vector<MvlTopoVertex> v;
    ASSERT_EQ(mvl_topo_ellipse_vertices(&e, from, to, sweep, &v), 1);
    // The sector boundaries passed: each quarter has four sectors.
    double q[3];
    ASSERT_EQ(mvl_topo_ell_quarter(&e, q, nullptr), 1);
    int inner = 0;
    for (int k = 0; k < 4; ++k)
      for (double t : {q[0], q[1], q[2], 0.0}) {
        // Even quarters run from their start, odd ones mirrored from their end.
        const double at = t == 0.0 ? (k + 1) * kPi / 2 : k % 2 == 0 ? k * kPi / 2 + t : (k + 1) * kPi / 2 - t;
        inner += at > 0.3 && at < 5.0;
      }
    ASSERT_EQ(static_cast<int>(v.size()), inner + 1);
    std::vector<std::vector<double>> points;
    for (const auto& x : v) points.push_back({x.point[0], x.point[1]});
    points.push_back({to[0], to[1]});
    for (size_t k = 0; k + 1 < points.size(); ++k) {
      // On the ellipse.
      const double dx = points[k][0] - 1, dy = points[k][1] - 2;
      const double u = dx * std::cos(0.4) + dy * std::sin(0.4), w = -dx * std::sin(0.4) + dy * std::cos(0.4);
      EXPECT_NEAR(u * u / (a * a) + w * w / (b * b), 1, 1e-9) << k;
      // The bulge of the arc whose radius is the geometric mean of the radii of curvature.
      auto radius = [&](const std::vector<double>& p) {
        const double px = p[0] - 1, py = p[1] - 2;
        const double own[2] = {px * std::cos(0.4) + py * std::sin(0.4), -px * std::sin(0.4) + py * std::cos(0.4)};
        double r = 0;
        mvl_topo_ell_radius_at(&e, own, &r);
        return r;
      };
      const double r = std::sqrt(radius(points[k]) * radius(points[k + 1]));
      const double half = std::hypot(points[k + 1][0] - points[k][0], points[k + 1][1] - points[k][1]) / 2;
      EXPECT_NEAR(v[k].bulge, (sweep > 0 ? 1 : -1) * std::tan(std::asin(half / r) / 2), 1e-12) << k;
    }
    EXPECT_NEAR(v[0].point[0], from[0], 1e-12);
    EXPECT_NEAR(v[0].point[1], from[1], 1e-12);
  }
}

// A drawing in a user system of our own: curves given in it are made in world coordinates.
class ContourRun : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    kvedSSAdd(nullptr, nullptr, set);
  }
  void TearDown() override {
    kvedSSFree(set);
    ModuleComponentsTest::TearDown();
  }
  // Tilted out of the plane and moved: x along world x, y along world z, so z is world -y.
  void tiltUcs() {
    ASSERT_EQ(kvdbWorkingDatabase()->setUcs({100, 50, 7}, {1, 0, 0}, {0, 0, 1}), Kv::eOk);
    ucs = true;
  }
  std::vector<double> world(double x, double y) const {
    return ucs ? std::vector<double>{100 + x, 50, 7 + y} : std::vector<double>{x, y, 0};
  }
  std::vector<double> normal() const { return ucs ? std::vector<double>{0, -1, 0} : std::vector<double>{0, 0, 1}; }
  void add(resbuf* list) {
    kds_name name = {0, 0};
    make(list, name);
    kvedSSAdd(name, set, set);
  }
  void line(double x0, double y0, double x1, double y1) {
    add(kvutBuildList(RTDXF0, "LINE", 10, world(x0, y0).data(), 11, world(x1, y1).data(), 0));
  }
  void square(double x0, double y0, double x1, double y1) {
    line(x0, y0, x1, y0), line(x1, y0, x1, y1), line(x1, y1, x0, y1), line(x0, y1, x0, y0);
  }
  void circle(double cx, double cy, double r) {
    // The centre in the circle's own system of the normal.
    double c[3];
    const auto w = world(cx, cy);
    const auto n = normal();
    kvdbWcs2Ecs(w.data(), c, n.data(), 0);
    add(kvutBuildList(RTDXF0, "CIRCLE", 10, c, 40, r, 210, n.data(), 0));
  }
  static int entities() {
    kds_name all = {0, 0};
    if (kvedSSGet("X", nullptr, nullptr, nullptr, all) != RTNORM) return 0;
    int32_t n = 0;
    kvedSSLength(all, &n);
    kvedSSFree(all);
    return n;
  }
  // The vertices of a written polyline in the user system (x, y, bulge), and whether it is
  // closed with the user z axis as its normal.
  std::vector<std::vector<double>> vertices(const kds_name name, bool* planar = nullptr) const {
    KvDbObjectId id;
    EXPECT_EQ(kvdbGetObjectId(id, name), Kv::eOk);
    KvDbObjectPointer<KvDbPolyline> pl(id, KvDb::kForRead);
    std::vector<std::vector<double>> out;
    if (!pl) return out;
    const auto n = normal();
    if (planar)
      *planar = pl->isClosed() && std::fabs(pl->normal().x - n[0]) < 1e-12 && std::fabs(pl->normal().y - n[1]) < 1e-12 &&
                std::fabs(pl->normal().z - n[2]) < 1e-12;
    for (unsigned k = 0; k < pl->numVerts(); ++k) {
      KvGePoint3d p;
      double bulge = 0;
      pl->getPointAt(k, p);
      pl->getBulgeAt(k, bulge);
      const double w[3] = {p.x, p.y, p.z};
      double u[3];
      kvdbWcs2Ucs(w, u, 0);
      EXPECT_NEAR(u[2], 0, 1e-9);
      out.push_back({u[0], u[1], bulge});
    }
    return out;
  }
  kds_name set = {0, 0};
  bool ucs = false;
};

// Sorted, rounded vertices: a loop's vertices are a cyclic sequence of either sense.
std::vector<std::vector<double>> sorted(std::vector<std::vector<double>> v) {
  for (auto& x : v)
    for (double& d : x) d = std::round(d * 1e6) / 1e6 + 0.0;
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(ContourRun, ContourWithIslandsInATiltedMovedUserSystem) {
  for (const bool tilted : {false, true}) {
    SCOPED_TRACE(tilted);
    kvdbWorkingDatabase()->setUcs({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    ucs = false;
    if (tilted) tiltUcs();
    kvedSSFree(set);
    kvedSSAdd(nullptr, nullptr, set);
    square(0, 0, 10, 10);
    circle(3, 3, 1);
    circle(7, 7, 1.5);
    circle(7, 7, 0.5);  // inside another island: left out
    const int before = entities();
    double pick[3] = {1, 8, 0};
    MvlKonturRequest r{};
    r.input[0] = set[0], r.input[1] = set[1];
    r.pick = pick;
    r.layers = "*";
    ASSERT_EQ(mvl_kontur(&r), 1);
    ASSERT_EQ(r.count, 3);
    EXPECT_EQ(r.items[0].start, 0);
    EXPECT_EQ(r.items[0].kind, 1);
    EXPECT_EQ(r.items[1].kind, 0);
    EXPECT_EQ(r.items[2].kind, 0);
    int32_t n = 0;
    ASSERT_EQ(kvedSSLength(r.result, &n), RTNORM);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(entities(), before + 3);
    kds_name e = {0, 0};
    kvedSSName(r.result, 0, e);
    bool planar = false;
    EXPECT_EQ(sorted(vertices(e, &planar)), sorted({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}));
    EXPECT_TRUE(planar);
    // Each island on its circle, once round: the sweeps of the bulges add up to a whole turn.
    std::vector<int> circles;
    for (int k = 1; k < 3; ++k) {
      kvedSSName(r.result, r.items[k].start, e);
      const auto v = vertices(e, &planar);
      EXPECT_TRUE(planar);
      ASSERT_GE(v.size(), 2u);
      double turn = 0;
      for (const auto& x : v) turn += 4 * std::atan(x[2]);
      EXPECT_NEAR(std::fabs(turn), 2 * kPi, 1e-9);
      const double cs[2][3] = {{3, 3, 1}, {7, 7, 1.5}};
      for (int i = 0; i < 2; ++i) {
        bool on = true;
        for (const auto& x : v) on = on && std::fabs(std::hypot(x[0] - cs[i][0], x[1] - cs[i][1]) - cs[i][2]) < 1e-9;
        if (on) circles.push_back(i);
      }
    }
    std::sort(circles.begin(), circles.end());
    EXPECT_EQ(circles, (std::vector<int>{0, 1}));
    mvl_topo_erase_set(r.result);
    kvedSSFree(r.result);
    mvl_kontur_items_free(&r.items, &r.count);
  }
}

TEST_F(ContourRun, FlagsChooseWhatIsWritten) {
  square(0, 0, 10, 10);
  circle(3, 3, 1);
  square(20, 0, 25, 5);  // a lone square beside it
  const int before = entities();
  struct Case {
    const char* what;
    uint32_t flags;
    double pick[3];
    std::vector<int32_t> kinds;
  } cases[] = {
      {"enclosing loop and island", 0, {1, 8, 0}, {1, 0}},
      {"0x101: no enclosing loop", 0x101, {1, 8, 0}, {0}},
      {"0x81: no islands", 0x81, {1, 8, 0}, {1}},
      {"0x100: a lone enclosing loop is no result", 0x100, {21, 1, 0}, {}},
      {"0x80: a point outside every area", 0x80, {15, 1, 0}, {}},
      {"flags beyond the mask do nothing", 0x80000000u | 0x400u | 0x800u, {1, 8, 0}, {1, 0}},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.what);
    MvlKonturRequest r{};
    r.input[0] = set[0], r.input[1] = set[1];
    r.pick = k.pick;
    r.flags = k.flags;
    ASSERT_EQ(mvl_kontur(&r), 1);
    std::vector<int32_t> kinds;
    for (int i = 0; i < r.count; ++i) kinds.push_back(r.items[i].kind);
    EXPECT_EQ(kinds, k.kinds);
    EXPECT_EQ(entities(), before + static_cast<int>(k.kinds.size()));
    if (r.result[0] || r.result[1]) {
      mvl_topo_erase_set(r.result);
      kvedSSFree(r.result);
    }
    mvl_kontur_items_free(&r.items, &r.count);
    EXPECT_EQ(entities(), before);
  }
}

// Ends meet when they lie within the node tolerance (1e-9) of each other: a cross in a circle
// whose upper arms stop short of the circle by more leaves the upper quarter open, as in
// drawings written with eight decimals; an arm that overshoots still cuts the circle.
TEST_F(ContourRun, ArmsEndingOnACircleCloseItsQuartersWithinTheNodeTolerance) {
  const struct {
    double delta;  // how far the upper ends lie beyond the circle
    bool closes;
  } cases[] = {{0, true}, {-5e-10, true}, {5e-9, true}, {-3e-9, false}};
  const double r = 2.5, d = std::sqrt(0.5);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.delta);
    kvedSSFree(set);
    kvedSSAdd(nullptr, nullptr, set);
    circle(0, 0, r);
    line(-r * d, -r * d, (r + k.delta) * d, (r + k.delta) * d);
    line(r * d, -r * d, -(r + k.delta) * d, (r + k.delta) * d);
    double pick[3] = {0, 1.5, 0};
    MvlKonturRequest q{};
    q.input[0] = set[0], q.input[1] = set[1];
    q.pick = pick;
    q.flags = MVL_KONTUR_NO_TEXTS;
    ASSERT_EQ(mvl_kontur(&q), 1);
    ASSERT_GE(q.count, 1);
    kds_name e = {0, 0};
    kvedSSName(q.result, 0, e);
    const auto v = sorted(vertices(e));
    const double b = std::tan(kPi / 8);
    const bool quarter =
        q.count == 1 && q.items[0].kind == 1 && v.size() == 3 &&
        (v == sorted({{0, 0, 0}, {r * d, r * d, b}, {-r * d, r * d, 0}}) ||
         v == sorted({{0, 0, 0}, {-r * d, r * d, -b}, {r * d, r * d, 0}}));
    EXPECT_EQ(quarter, k.closes);
    mvl_topo_erase_set(q.result);
    kvedSSFree(q.result);
    mvl_kontur_items_free(&q.items, &q.count);
  }
}

TEST_F(ContourRun, NothingToFindLeavesTheDrawingAsItWas) {
  line(0, 0, 0, 0);  // degenerate
  line(1, 1, 5, 1);  // open
  const int before = entities();
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty);
    kds_name none = {0, 0};
    kvedSSAdd(nullptr, nullptr, none);
    MvlKonturRequest r{};
    r.input[0] = empty ? none[0] : set[0], r.input[1] = empty ? none[1] : set[1];
    ASSERT_EQ(mvl_kontur(&r), 1);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(entities(), before);
    EXPECT_EQ(mvl_topo(empty ? none : set, "*", 0), nullptr);
    EXPECT_EQ(entities(), before);
    kvedSSFree(none);
    if (r.result[0] || r.result[1]) kvedSSFree(r.result);
  }
}

// Three lines of an open U enclose nothing: whatever the flags, no contour is written; a fourth
// line closing the U makes it a contour again.
TEST_F(ContourRun, AnOpenUIsNoContourAndItsClosingLineMakesOne) {
  struct Case {
    const char* what;
    bool closed;
    uint32_t flags;
    bool picked;
    std::vector<int32_t> kinds;
  } cases[] = {
      {"open, no pick, islands wanted", false, 0x100, false, {}},
      {"open, no pick, islands wanted, stop early", false, 0x101, false, {}},
      {"open, no pick", false, 0, false, {}},
      {"open, no pick, spikes removed", false, 0x102, false, {}},
      {"open, picked inside", false, 0x100, true, {}},
      {"closed, no pick: the loop seen from outside", true, 0, false, {0}},
      {"closed, no pick, islands wanted", true, 0x100, false, {0}},
      {"closed, picked inside", true, 0, true, {1}},
      {"closed, picked inside, islands wanted: a lone enclosing loop", true, 0x100, true, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    kvedSSFree(set);
    kvedSSAdd(nullptr, nullptr, set);
    line(0, 10, 0, 0), line(0, 0, 10, 0), line(10, 0, 10, 10);
    if (k.closed) line(10, 10, 0, 10);
    const int before = entities();
    double pick[3] = {5, 5, 0};
    MvlKonturRequest r{};
    r.input[0] = set[0], r.input[1] = set[1];
    r.pick = k.picked ? pick : nullptr;
    r.flags = k.flags | MVL_KONTUR_NO_TEXTS;
    ASSERT_EQ(mvl_kontur(&r), 1);
    std::vector<int32_t> kinds;
    for (int i = 0; i < r.count; ++i) kinds.push_back(r.items[i].kind);
    EXPECT_EQ(kinds, k.kinds);
    EXPECT_EQ(entities(), before + static_cast<int>(k.kinds.size()));
    if (!k.kinds.empty()) {
      kds_name e = {0, 0};
      kvedSSName(r.result, 0, e);
      EXPECT_EQ(sorted(vertices(e)), sorted({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}));
    }
    if (r.result[0] || r.result[1]) {
      mvl_topo_erase_set(r.result);
      kvedSSFree(r.result);
    }
    mvl_kontur_items_free(&r.items, &r.count);
    // The topology finds the closed U alone.
    KvRbChain groups(mvl_topo(set, "*", 0));
    int names = 0;
    for (const resbuf* rb = groups.get(); rb; rb = rb->next)
      if (rb->restype == RTENAME) ++names, kvdbEntDel(rb->resval.name);
    EXPECT_EQ(names, k.closed ? 1 : 0);
    EXPECT_EQ(entities(), before);
    mvl_topo_erase_set(set);
  }
}

TEST_F(ContourRun, ATextInsideAContourWithoutTheHatchBehaviourModule) {
  // The frame tracing runs inside the output of the outer run; the outer result stays whole.
  square(0, 0, 10, 10);
  circle(7, 7, 1);
  add(kvutBuildList(RTDXF0, "TEXT", 10, world(2, 2).data(), 40, 1.0, 1, "AB", 0));
  const int before = entities();
  double pick[3] = {1, 9, 0};
  MvlKonturRequest r{};
  r.input[0] = set[0], r.input[1] = set[1];
  r.pick = pick;
  ASSERT_EQ(mvl_kontur(&r), 1);
  ASSERT_EQ(r.count, 2);
  EXPECT_EQ(r.items[0].kind, 1);
  EXPECT_EQ(r.items[1].kind, 0);
  EXPECT_EQ(entities(), before + 2);  // no frame lines or frame boundaries left
  mvl_topo_erase_set(r.result);
  kvedSSFree(r.result);
  mvl_kontur_items_free(&r.items, &r.count);
  // Text frames only: the boundary around the text, a count of 1 and no items.
  MvlKonturRequest f{};
  f.input[0] = set[0], f.input[1] = set[1];
  f.flags = MVL_KONTUR_FRAMES_ONLY;
  f.gap = 0.5;
  ASSERT_EQ(mvl_kontur(&f), 1);
  EXPECT_EQ(f.count, 1);
  EXPECT_EQ(f.items, nullptr);
  int32_t n = 0;
  ASSERT_EQ(kvedSSLength(f.result, &n), RTNORM);
  ASSERT_EQ(n, 1);
  kds_name e = {0, 0};
  kvedSSName(f.result, 0, e);
  const auto v = vertices(e);
  ASSERT_EQ(v.size(), 4u);
  for (const auto& x : v) EXPECT_TRUE(x[0] > 1 && x[0] < 6 && x[1] > 1 && x[1] < 4) << x[0] << " " << x[1];
  EXPECT_EQ(entities(), before + 1);
  mvl_topo_erase_set(f.result);
  kvedSSFree(f.result);
}

TEST_F(ContourRun, TopologyGroups) {
  square(0, 0, 10, 10);  // an outer loop
  square(2, 2, 8, 8);    // its hole
  square(4, 4, 6, 6);    // an island inside the hole: a group of its own
  square(20, 0, 25, 5);  // another outer loop
  const int before = entities();
  for (const int flags : {0, ~0x62}) {  // flags other than 0x2, 0x20 and 0x40 do nothing
    SCOPED_TRACE(flags);
    KvRbChain groups(mvl_topo(set, "*", flags));
    ASSERT_TRUE(groups);
    std::vector<int> sizes;
    std::vector<double> firstMaxX;
    int depth = 0, size = 0;
    for (const resbuf* rb = groups.get(); rb; rb = rb->next) {
      if (rb->restype == RTLB) {
        ++depth, size = 0;
      } else if (rb->restype == RTLE) {
        --depth, sizes.push_back(size);
      } else {
        ASSERT_EQ(rb->restype, RTENAME);
        if (size++ == 0) {
          double x = -1e9;
          for (const auto& v : vertices(rb->resval.name)) x = std::max(x, v[0]);
          firstMaxX.push_back(x);
        }
      }
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(sizes, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(firstMaxX, (std::vector<double>{25, 10, 6}));
    EXPECT_EQ(entities(), before + 4);
    for (const resbuf* rb = groups.get(); rb; rb = rb->next)
      if (rb->restype == RTENAME) kvdbEntDel(rb->resval.name);
  }
}

TEST_F(ContourRun, EllipticalPiecesAsSeparateCurvesOrAsArcsOfAPolyline) {
  // The upper half of an ellipse (semi-axes 4 and 2 around (5, 5)) closed by its diameter.
  add(kvutBuildList(RTDXF0, "ELLIPSE", 10, world(5, 5).data(), 11, std::vector<double>{4, 0, 0}.data(), 40, 0.5, 41, 0.0,
                    42, kPi, 0));
  line(1, 5, 9, 5);
  const int before = entities();
  double pick[3] = {5, 5.5, 0};
  auto run = [&](uint32_t flags, MvlKonturRequest& r) {
    r = MvlKonturRequest{};
    r.input[0] = set[0], r.input[1] = set[1];
    r.pick = pick;
    r.flags = flags;
    return mvl_kontur(&r);
  };
  auto release = [](MvlKonturRequest& r) {
    if (r.result[0] || r.result[1]) {
      mvl_topo_erase_set(r.result);
      kvedSSFree(r.result);
    }
    mvl_kontur_items_free(&r.items, &r.count);
  };
  MvlKonturRequest r{};
  // Separate curves, one item for all of them.
  ASSERT_EQ(run(0, r), 1);
  ASSERT_EQ(r.count, 1);
  EXPECT_EQ(r.items[0].kind, 1);
  int32_t n = 0;
  kvedSSLength(r.result, &n);
  ASSERT_EQ(n, 2);
  std::vector<std::string> types;
  for (int32_t i = 0; i < n; ++i) {
    kds_name e = {0, 0};
    kvedSSName(r.result, i, e);
    KvRbChain list(kvdbEntGet(e));
    types.push_back(list->next->resval.str);
    if (types.back() == "ELLIPSE") {
      KvDbObjectId id;
      kvdbGetObjectId(id, e);
      KvDbObjectPointer<KvDbEllipse> el(id, KvDb::kForRead);
      ASSERT_TRUE(el);
      EXPECT_NEAR(el->center().x, 5, 1e-9);
      EXPECT_NEAR(el->center().y, 5, 1e-9);
      EXPECT_NEAR(el->radiusRatio(), 0.5, 1e-12);
      EXPECT_NEAR(std::fabs(el->endParam() - el->startParam()), kPi, 1e-9);
    }
  }
  std::sort(types.begin(), types.end());
  EXPECT_EQ(types, (std::vector<std::string>{"ELLIPSE", "LINE"}));
  release(r);
  // As one polyline: the diameter's vertex and the ellipse's eight sectors.
  ASSERT_EQ(run(MVL_KONTUR_ELLIPSES_AS_POLYLINES, r), 1);
  ASSERT_EQ(r.count, 1);
  kds_name e = {0, 0};
  kvedSSName(r.result, 0, e);
  const auto v = vertices(e);
  EXPECT_EQ(v.size(), 9u);
  for (const auto& x : v) {
    const double u = (x[0] - 5) / 4, w = (x[1] - 5) / 2;
    EXPECT_TRUE(std::fabs(x[1] - 5) < 1e-9 || std::fabs(u * u + w * w - 1) < 1e-9) << x[0] << " " << x[1];
  }
  release(r);
  // Ellipses ignored: only an open line is left.
  ASSERT_EQ(run(MVL_KONTUR_NO_ELLIPSES, r), 1);
  EXPECT_EQ(r.count, 0);
  release(r);
  EXPECT_EQ(entities(), before);
}

}  // namespace

namespace {

// A grid of long lines crossed by a longer diagonal, with circles in half of its cells: the
// contour around a point in each cell is that cell (cut where the diagonal crosses it), with
// its circle as an island; every crossing of the long lines must be found.
TEST_F(ContourRun, ContoursInAGridCrossedByALongDiagonal) {
  constexpr int kCells = 10;
  for (int k = 0; k <= kCells; ++k) line(k, 0, k, kCells), line(0, k, kCells, k);
  line(0, 0.5, kCells - 0.5, kCells);  // y = x + 0.5
  for (int i = 0; i < kCells; ++i)
    for (int j = 0; j < kCells; ++j)
      if ((i + j) % 2 == 0) circle(i + 0.5, j + 0.5, 0.3);
  const int before = entities();
  for (int i = 0; i < kCells; ++i)
    for (int j = 0; j < kCells; ++j) {
      SCOPED_TRACE(testing::Message() << "cell " << i << ", " << j);
      double pick[3] = {i + 0.1, j + 0.1, 0};
      MvlKonturRequest r{};
      r.input[0] = set[0], r.input[1] = set[1];
      r.pick = pick;
      r.layers = "*";
      ASSERT_EQ(mvl_kontur(&r), 1);
      const bool island = (i + j) % 2 == 0;
      ASSERT_EQ(r.count, island ? 2 : 1);
      EXPECT_EQ(r.items[0].kind, 1);
      kds_name e = {0, 0};
      kvedSSName(r.result, 0, e);
      const auto v = vertices(e);
      double area = 0;
      for (size_t k = 0; k < v.size(); ++k) {
        const auto& a = v[k];
        const auto& b = v[(k + 1) % v.size()];
        EXPECT_EQ(a[2], 0);
        area += a[0] * b[1] - a[1] * b[0];
      }
      // The diagonal cuts a corner of an eighth off the cells on it and those above them.
      EXPECT_NEAR(std::fabs(area) / 2, j == i || j == i + 1 ? 0.875 : 1.0, 1e-9);
      mvl_topo_erase_set(r.result);
      kvedSSFree(r.result);
      mvl_kontur_items_free(&r.items, &r.count);
    }
  EXPECT_EQ(entities(), before);
}

TEST_F(ContourRun, TopologyOfARectangleCrossedByHatchLines) {
  // A rectangle with four parallel lines across it, end to end on its sides.
  square(0, 0, 10, 5);
  line(0, 3.316854, 1.683146, 5);
  line(0.275248, 0, 5.275248, 5);
  line(3.867351, 0, 8.867351, 5);
  line(7.459453, 0, 10, 2.540547);
  const int before = entities();
  KvRbChain groups(mvl_topo(set, "*", 0));
  ASSERT_TRUE(groups);
  int loops = 0;
  for (const resbuf* rb = groups.get(); rb; rb = rb->next)
    if (rb->restype == RTENAME) {
      ++loops;
      kvdbEntDel(rb->resval.name);
    }
  EXPECT_GE(loops, 1);
  EXPECT_EQ(entities(), before);
}

}  // namespace
