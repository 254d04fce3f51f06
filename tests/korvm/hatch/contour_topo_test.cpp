// The contour engine's edges and tracing: entity lists to edges (a table), the filing into the
// tall and wide trees, block references (scaling, mirroring, multiple inserts, inherited
// properties, refused and self-referring blocks), text frames (of annotation symbols and
// dimensions too), the former layers of hidden entities, ids and neutral entities as input, the
// reference point, the intersections of edge pairs, and walks over small graphs to their loops
// and turning sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/rx/host_output.h"
#include "korvm/hatch/hatch_services.h"
#include "korvm/hatch/contour_kernel.h"
#include "korvm/hatch/contour_records.h"
#include "korvm/hatch/contour_topo.h"
#include "korvm/hatch/contour_tree.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_db_curves.h"
#include "mavren/mv_db_entities.h"
#include "mavren/mv_db_polyline.h"
#include "tests/support/module_fixture.h"
#include "tests/support/sibling_modules.h"
#include "tests/support/struct_service.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalf = 0.2 + kPi;

std::vector<double> pt(double x, double y, double z = 0) { return {x, y, z}; }

// A context over no set, with the nesting matrix of the world system pushed, as a builder sees it.
struct Ctx {
  MvlTopoContext c;
  explicit Ctx(uint32_t flags = 0, double* pick = nullptr) {
    mvl_topo_context_init(&c, nullptr, pick, nullptr, flags, 0.0);
    const double id[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    c.transforms = mvl_topo_new_transform(id, nullptr);
  }
  ~Ctx() { mvl_topo_context_free(&c); }
};

int count(MvlTopoEdge* list) {
  int n = 0;
  for (; list; list = list->next) ++n;
  return n;
}
void freeEdges(MvlTopoEdge* list) {
  while (list) {
    MvlTopoEdge* next = list->next;
    mvl_topo_free_edge(&list);
    list = next;
  }
}

// Edges of the tree in its order.
std::vector<MvlTopoEdge*> edgesOf(MvlTreeNode* root) {
  std::vector<MvlTopoEdge*> out;
  for (MvlTreeNode* n = mvl_tree_leftmost(root); n; n = mvl_tree_successor(n))
    out.push_back(static_cast<MvlTopoEdge*>(n->payload));
  return out;
}
std::vector<MvlTopoEdge*> allEdges(const MvlTopoContext& c) {
  auto out = edgesOf(c.tallMin);
  for (MvlTopoEdge* e : edgesOf(c.wideMin)) out.push_back(e);
  return out;
}

MvlTopoEdge* build(const resbuf* list, MvlTopoContext* c) {
  const std::string type = list->resval.str;
  if (type == "LINE") return mvl_topo_line_edges(list, c);
  if (type == "CIRCLE") return mvl_topo_circle_edges(list, 0, c);
  if (type == "ARC") return mvl_topo_arc_edges(list, 0, c);
  if (type == "ELLIPSE") return mvl_topo_ellipse_edges(list, 0, c);
  return nullptr;
}

TEST(ContourEdges, EntityListsToEdges) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    resbuf* list;
    std::string kinds;     // the kinds of the edges in order
    std::vector<double> second;  // the first edge's second triple, when checked
    std::vector<double> direction;
  };
  std::vector<Case> cases = {
      {"line", kvutBuildList(RTDXF0, "LINE", 10, pt(0, 0).data(), 11, pt(3, 4).data(), 0), "L", {3, 4, 0}, {0.6, 0.8}},
      {"line of one point", kvutBuildList(RTDXF0, "LINE", 10, pt(1, 1, 0).data(), 11, pt(1, 1, 5).data(), 0), "", {}, {}},
      {"line not finite", kvutBuildList(RTDXF0, "LINE", 10, pt(nan, 0).data(), 11, pt(1, 1).data(), 0), "", {}, {}},
      {"circle: two halves", kvutBuildList(RTDXF0, "CIRCLE", 10, pt(1, 2).data(), 40, 3.0, 0), "AA", {0.2, kHalf, 3}, {}},
      {"circle of radius 0", kvutBuildList(RTDXF0, "CIRCLE", 10, pt(1, 2).data(), 40, 0.0, 0), "", {}, {}},
      {"arc", kvutBuildList(RTDXF0, "ARC", 10, pt(0, 0).data(), 40, 2.0, 50, 0.5, 51, 1.5, 0), "A", {0.5, 1.5, 2}, {}},
      {"arc without sweep", kvutBuildList(RTDXF0, "ARC", 10, pt(0, 0).data(), 40, 2.0, 50, 0.5, 51, 0.5, 0), "", {}, {}},
      {"ellipse arc", kvutBuildList(RTDXF0, "ELLIPSE", 10, pt(0, 0).data(), 11, pt(2, 0).data(), 40, 0.5, 41, 0.5, 42, 2.0, 0),
       "E", {0.5, 2.0, 0.5}, {2, 0}},
      {"ellipse towards -x: reversed, shifted by pi",
       kvutBuildList(RTDXF0, "ELLIPSE", 10, pt(0, 0).data(), 11, pt(-2, 0).data(), 40, 0.5, 41, 0.5, 42, 2.0, 0), "E",
       {0.5 + kPi, 2.0 + kPi, 0.5}, {2, 0}},
      {"ellipse towards -y: reversed",
       kvutBuildList(RTDXF0, "ELLIPSE", 10, pt(0, 0).data(), 11, pt(0, -2).data(), 40, 0.5, 41, 4.0, 42, 5.0, 0), "E",
       {4.0 - kPi, 5.0 - kPi, 0.5}, {0, 2}},
      {"full ellipse: two edges",
       kvutBuildList(RTDXF0, "ELLIPSE", 10, pt(0, 0).data(), 11, pt(2, 0).data(), 40, 0.5, 41, 0.0, 42, 2 * kPi, 0), "EE",
       {0.2, kHalf, 0.5}, {2, 0}},
      {"ellipse seen from below",
       kvutBuildList(RTDXF0, "ELLIPSE", 10, pt(0, 0).data(), 11, pt(2, 0).data(), 40, 0.5, 41, 0.5, 42, 2.0, 210,
                     pt(0, 0, -1).data(), 0),
       "E", {2 * kPi - 2.0, 2 * kPi - 0.5, 0.5}, {2, 0}},
      {"ellipse of zero axis",
       kvutBuildList(RTDXF0, "ELLIPSE", 10, pt(0, 0).data(), 11, pt(0, 0).data(), 40, 0.5, 41, 0.0, 42, 1.0, 0), "", {}, {}},
      {"ellipse tilted out of the plane",
       kvutBuildList(RTDXF0, "ELLIPSE", 10, pt(0, 0).data(), 11, pt(2, 0).data(), 40, 0.5, 41, 0.0, 42, 1.0, 210,
                     pt(0, 1, 0).data(), 0),
       "", {}, {}},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.what);
    KvRbChain owned(k.list);
    Ctx ctx;
    MvlTopoEdge* edges = build(k.list, &ctx.c);
    std::string kinds;
    for (MvlTopoEdge* e = edges; e; e = e->next) kinds += e->kind;
    EXPECT_EQ(kinds, k.kinds);
    if (edges && !k.second.empty()) {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(edges->second[i], k.second[i], 1e-12) << i;
    }
    if (edges && !k.direction.empty()) {
      for (int i = 0; i < 2; ++i) EXPECT_NEAR(edges->direction[i], k.direction[i], 1e-12) << i;
    }
    if (k.kinds == "AA" || k.kinds == "EE") {
      EXPECT_NEAR(edges->next->second[0], kHalf, 1e-12);
      EXPECT_NEAR(edges->next->second[1], k.kinds == "AA" ? 0.2 : 0.2 + 2 * kPi, 1e-12);
    }
    freeEdges(edges);
  }
}

TEST(ContourEdges, BoxesAndTheTreesOfTallAndWideEdges) {
  Ctx ctx;
  // An arc's box takes the quadrant points it passes; the ends otherwise.
  KvRbChain arc(kvutBuildList(RTDXF0, "ARC", 10, pt(0, 0).data(), 40, 1.0, 50, -0.5, 51, 0.5, 0));
  MvlTopoEdge* a = mvl_topo_arc_edges(arc.get(), 0, &ctx.c);
  ASSERT_NE(a, nullptr);
  EXPECT_NEAR(a->box[2], 1 + 2e-9, 1e-15);
  EXPECT_NEAR(a->box[0], std::cos(0.5) - 2e-9, 1e-15);
  EXPECT_NEAR(a->box[3], std::sin(0.5) + 2e-9, 1e-15);
  ASSERT_EQ(mvl_topo_file_edge(&ctx.c, a), 1);
  // A square's diagonal is exactly as high as wide: filed as wide.
  KvRbChain diagonal(kvutBuildList(RTDXF0, "LINE", 10, pt(0, 0).data(), 11, pt(2, 2).data(), 0));
  MvlTopoEdge* d = mvl_topo_line_edges(diagonal.get(), &ctx.c);
  ASSERT_EQ(mvl_topo_file_edge(&ctx.c, d), 1);
  EXPECT_EQ(edgesOf(ctx.c.tallMin), std::vector<MvlTopoEdge*>{a});
  EXPECT_EQ(edgesOf(ctx.c.tallMax), std::vector<MvlTopoEdge*>{a});
  EXPECT_EQ(edgesOf(ctx.c.wideMin), std::vector<MvlTopoEdge*>{d});
  EXPECT_EQ(edgesOf(ctx.c.wideMax), std::vector<MvlTopoEdge*>{d});
  // The reference point without a pick point: the point of greatest x over the edges.
  EXPECT_DOUBLE_EQ(ctx.c.reference[0], 2.0);
  EXPECT_DOUBLE_EQ(ctx.c.reference[1], 2.0);
}

TEST(ContourEdges, RegionCurvesToEdges) {
  Ctx ctx;
  const KvGeLineSeg2d segment(KvGePoint2d(0, 0), KvGePoint2d(1, 0));
  const KvGeLineSeg2d point(KvGePoint2d(1, 1), KvGePoint2d(1, 1));
  const KvGeCircArc2d circle(KvGePoint2d(1, 1), 2.0);
  const KvGeCircArc2d clockwise(KvGePoint2d(0, 0), 1.0, 0.0, kPi / 2, KvGeVector2d::kXAxis, true);
  // Skew axes of equal radii 60 degrees apart: the ellipse whose major axis lies half-way, at 30
  // degrees.
  const double s60 = std::sqrt(0.75);
  const KvGeEllipArc2d skew(KvGePoint2d(0, 0), KvGeVector2d(1, 0), KvGeVector2d(0.5, s60), 1.0, 1.0);
  // Perpendicular axes, the second longer: they change places.
  const KvGeEllipArc2d tall(KvGePoint2d(0, 0), KvGeVector2d(1, 0), KvGeVector2d(0, 1), 1.0, 3.0);
  MvlTopoEdge* e = mvl_topo_region_line(&segment, &ctx.c);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->source, &segment);
  freeEdges(e);
  EXPECT_EQ(mvl_topo_region_line(&point, &ctx.c), nullptr);
  e = mvl_topo_region_circle(&circle, &ctx.c);
  ASSERT_EQ(count(e), 2);
  EXPECT_DOUBLE_EQ(e->second[0], 0.2);
  EXPECT_DOUBLE_EQ(e->next->second[0], kHalf);
  freeEdges(e);
  e = mvl_topo_region_arc(&clockwise, &ctx.c);
  ASSERT_NE(e, nullptr);
  double p[3], q[3];
  // Whatever the sense, the edge runs counter-clockwise over the same quarter.
  EXPECT_NEAR(std::fmod(e->second[1] - e->second[0] + 4 * kPi, 2 * kPi), kPi / 2, 1e-12);
  freeEdges(e);
  e = mvl_topo_region_ellipse(&skew, &ctx.c);
  ASSERT_NE(e, nullptr);
  mvl_topo_ell_point(e, 0.0, p);
  const KvGePoint2d onCurve = skew.evalPoint(kPi / 4);
  EXPECT_NEAR(std::hypot(p[0], p[1]), std::hypot(onCurve.x, onCurve.y), 1e-9);
  EXPECT_NEAR(std::fmod(std::atan2(e->direction[1], e->direction[0]) + 2 * kPi, kPi), kPi / 6, 1e-9);
  freeEdges(e);
  e = mvl_topo_region_ellipse(&tall, &ctx.c);
  ASSERT_NE(e, nullptr);
  EXPECT_NEAR(std::hypot(e->direction[0], e->direction[1]), 3.0, 1e-12);
  EXPECT_NEAR(e->second[2], 1.0 / 3, 1e-12);
  mvl_topo_ell_point(e, 1.0, q);
  EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] / 9, 1.0, 1e-9);  // on the curve x^2 + y^2 / 9 = 1
  freeEdges(e);
}

TEST(ContourEdges, MatrixCheck) {
  const struct {
    double m[4][4];
    int expected;
  } cases[] = {
      {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, 0},
      {{{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, 1},
      {{{1, 0, 0, 0}, {0.5, 0.8660254037844386, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, 2},
      {{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, -1},
  };
  for (const auto& k : cases) EXPECT_EQ(mvl_topo_matrix_check(k.m), k.expected);
}

class ContourDrawing : public korvtest::ModuleComponentsTest {
 protected:
  void TearDown() override {
    if (set[0] || set[1]) kvedSSFree(set);
    ModuleComponentsTest::TearDown();
  }
  // Makes the entity and puts it into the input set.
  void add(resbuf* list) {
    kds_name name = {0, 0};
    make(list, name);
    kds_name out = {0, 0};
    ASSERT_EQ(kvedSSAdd(name, set[0] || set[1] ? set : nullptr, out), RTNORM);
    set[0] = out[0], set[1] = out[1];
  }
  void block(const char* name, std::vector<resbuf*> pieces, const std::vector<double>& base = pt(0, 0)) {
    make(kvutBuildList(RTDXF0, "BLOCK", 2, name, 70, 0, 10, base.data(), 0));
    for (resbuf* p : pieces) make(p);
    make(kvutBuildList(RTDXF0, "ENDBLK", 0));
  }
  int collect(MvlTopoContext& c, uint32_t flags = 0, double gap = 0, double* pick = nullptr) {
    mvl_topo_context_init(&c, set, pick, nullptr, flags, gap);
    return mvl_topo_build_edges(&c);
  }
  kds_name set = {0, 0};
};

TEST_F(ContourDrawing, SplinesEllipseFlagAndInvisibleEntities) {
  add(kvutBuildList(RTDXF0, "ELLIPSE", 10, pt(0, 0).data(), 11, pt(2, 0).data(), 40, 0.5, 41, 0.0, 42, 2 * kPi, 0));
  add(kvutBuildList(RTDXF0, "LINE", 10, pt(0, 0).data(), 11, pt(1, 0).data(), 60, 1, 0));
  const auto spline = [] {
    return kvutBuildList(RTDXF0, "SPLINE", 70, 8, 71, 1, 40, 0.0, 40, 0.0, 40, 1.0, 40, 1.0, 10, pt(0, 0).data(), 10,
                         pt(1, 1).data(), 0);
  };
  add(spline());
  block("SPL", {spline()});
  add(kvutBuildList(RTDXF0, "INSERT", 2, "SPL", 10, pt(0, 0).data(), 0));
  {
    MvlTopoContext c;
    ASSERT_EQ(collect(c), 1);
    EXPECT_EQ(allEdges(c).size(), 2u);  // the two halves of the ellipse only
    mvl_topo_context_free(&c);
  }
  MvlTopoContext c;
  ASSERT_EQ(collect(c, MVL_KONTUR_NO_ELLIPSES), 1);
  EXPECT_TRUE(allEdges(c).empty());
  mvl_topo_context_free(&c);
}

TEST_F(ContourDrawing, BlockReferences) {
  block("C", {kvutBuildList(RTDXF0, "CIRCLE", 10, pt(0, 0).data(), 40, 1.0, 0)});
  block("A", {kvutBuildList(RTDXF0, "ARC", 10, pt(0, 0).data(), 40, 1.0, 50, 0.0, 51, 1.0, 0),
              kvutBuildList(RTDXF0, "LWPOLYLINE", 90, 2, 70, 0, 10, pt(0, 0).data(), 42, 1.0, 10, pt(2, 0).data(), 0)});
  block("L", {kvutBuildList(RTDXF0, "LINE", 10, pt(0, 0).data(), 11, pt(1, 0).data(), 0)}, pt(1, 0));
  struct Case {
    const char* what;
    resbuf* insert;
    size_t edges;
  } cases[] = {
      {"circle scaled 2 x 1", kvutBuildList(RTDXF0, "INSERT", 2, "C", 10, pt(0, 0).data(), 41, 2.0, 42, 1.0, 0), 0},
      {"circle scaled 2 x 2", kvutBuildList(RTDXF0, "INSERT", 2, "C", 10, pt(0, 0).data(), 41, 2.0, 42, 2.0, 0), 2},
      {"on a frozen symbol layer",
       kvutBuildList(RTDXF0, "INSERT", 2, "C", 8, "MVV_FROZEN_X", 10, pt(0, 0).data(), 0), 0},
      {"on QXBNULL", kvutBuildList(RTDXF0, "INSERT", 2, "C", 8, "QXBNULL", 10, pt(0, 0).data(), 0), 0},
      {"3 x 2 multiple insert", kvutBuildList(RTDXF0, "INSERT", 2, "L", 10, pt(10, 20).data(), 70, 3, 71, 2, 44, 5.0, 45,
                                              7.0, 41, 2.0, 42, 2.0, 0),
       6},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (set[0] || set[1]) kvedSSFree(set);
    set[0] = set[1] = 0;
    add(k.insert);
    MvlTopoContext c;
    ASSERT_EQ(collect(c), 1);
    EXPECT_EQ(allEdges(c).size(), k.edges);
    if (k.edges == 2) {
      EXPECT_DOUBLE_EQ(allEdges(c)[0]->second[2], 2.0);
    }
    if (k.edges == 6) {
      std::vector<std::pair<double, double>> starts;
      for (MvlTopoEdge* e : allEdges(c)) starts.emplace_back(e->first[0], e->first[1]);
      std::sort(starts.begin(), starts.end());
      // The block's base (1, 0) sits on the insertion point, the line scaled by 2 starts 2
      // before it; columns 5 apart, rows 7.
      const std::vector<std::pair<double, double>> expected = {{8, 20}, {8, 27}, {13, 20}, {13, 27}, {18, 20}, {18, 27}};
      ASSERT_EQ(starts.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(starts[i].first, expected[i].first, 1e-12);
        EXPECT_NEAR(starts[i].second, expected[i].second, 1e-12);
      }
    }
    mvl_topo_context_free(&c);
  }

  // Mirrored: the arc and the polyline's arc still run counter-clockwise.
  kvedSSFree(set);
  set[0] = set[1] = 0;
  add(kvutBuildList(RTDXF0, "INSERT", 2, "A", 10, pt(0, 0).data(), 41, -1.0, 42, 1.0, 0));
  MvlTopoContext c;
  ASSERT_EQ(collect(c), 1);
  const auto edges = allEdges(c);
  ASSERT_EQ(edges.size(), 2u);
  const auto sameAngle = [](double a, double b) { return std::fabs(std::cos(a) - std::cos(b)) + std::fabs(std::sin(a) - std::sin(b)) < 1e-9; };
  for (MvlTopoEdge* e : edges) {
    ASSERT_EQ(e->kind, 'A');
    if (std::fabs(e->first[0]) < 1e-9) {  // the arc from 0 to 1 mirrored runs from pi - 1 to pi
      EXPECT_TRUE(sameAngle(e->second[0], kPi - 1)) << e->second[0];
      EXPECT_TRUE(sameAngle(e->second[1], kPi)) << e->second[1];
    } else {  // the half circle below (0,0)-(2,0), mirrored: centre (-1, 0), from pi to 2 pi
      EXPECT_NEAR(e->first[0], -1, 1e-9);
      EXPECT_TRUE(sameAngle(e->second[0], kPi)) << e->second[0];
      EXPECT_TRUE(sameAngle(e->second[1], 0)) << e->second[1];
    }
  }
  mvl_topo_context_free(&c);
}

TEST_F(ContourDrawing, ABlockThatRefersToItselfIsNotEnteredAgain) {
  // Damaged drawings hold such blocks; the collection must end.
  // The host refuses a block holding itself as it is made; a redefinition through another
  // block closes the ring.
  bool made = true;
  const auto define = [&made](const char* name, std::vector<resbuf*> pieces) {
    pieces.insert(pieces.begin(), kvutBuildList(RTDXF0, "BLOCK", 2, name, 70, 0, 10, pt(0, 0).data(), 0));
    pieces.push_back(kvutBuildList(RTDXF0, "ENDBLK", 0));
    for (resbuf* piece : pieces) {
      KvRbChain owned(piece);
      made = made && kvdbEntMake(piece) == RTNORM;
    }
  };
  define("SELF", {kvutBuildList(RTDXF0, "LINE", 10, pt(0, 0).data(), 11, pt(1, 0).data(), 0)});
  define("OTHER", {kvutBuildList(RTDXF0, "INSERT", 2, "SELF", 10, pt(0, 1).data(), 0)});
  define("SELF", {kvutBuildList(RTDXF0, "LINE", 10, pt(0, 0).data(), 11, pt(1, 0).data(), 0),
                  kvutBuildList(RTDXF0, "INSERT", 2, "OTHER", 10, pt(0, 1).data(), 0)});
  KvRbChain rec(kvdbTblSearch("BLOCK", "SELF", 0));
  if (!made || !rec) GTEST_SKIP() << "the drawing refuses the ring of blocks";
  add(kvutBuildList(RTDXF0, "INSERT", 2, "SELF", 10, pt(0, 0).data(), 0));
  MvlTopoContext c;
  ASSERT_EQ(collect(c), 1);
  EXPECT_EQ(allEdges(c).size(), 1u);
  EXPECT_EQ(mvl_topo_collect_objects(&c, nullptr, nullptr), 1);  // the object pass ends too
  mvl_topo_context_free(&c);
}

TEST_F(ContourDrawing, TextFrames) {
  const auto text = [](const char* layer, double rotation) {
    return kvutBuildList(RTDXF0, "TEXT", 8, layer, 10, pt(1, 1).data(), 40, 2.0, 1, "AB", 50, rotation, 0);
  };
  KvRbChain probe(text("0", 0));
  double lo[3], hi[3];
  ASSERT_EQ(kvedTextBox(probe.get(), lo, hi), RTNORM);
  make(kvutBuildList(RTDXF0, "LAYER", 2, "ICE", 70, 1, 62, 7, 0));
  add(text("0", 0));
  add(text("ICE", 0));  // frozen: no frame
  add(kvutBuildList(RTDXF0, "LINE", 10, pt(0, 0).data(), 11, pt(1, 0).data(), 0));
  const struct {
    const char* what;
    uint32_t flags;
    double gap;
    double margin;  // expected, or -1 for no frame
  } cases[] = {{"absolute gap", 0, 0.5, 0.5}, {"relative gap", MVL_KONTUR_RELATIVE_GAP, 0.25, 0.25 * (hi[1] - lo[1])},
               {"no texts", MVL_KONTUR_NO_TEXTS, 0.5, -1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    MvlTopoContext c;
    ASSERT_EQ(collect(c, k.flags, k.gap), 1);
    EXPECT_EQ(allEdges(c).size(), 1u);
    std::vector<MvlTopoEdge*> frame;
    for (MvlTopoEdge* e = c.frames; e; e = e->next) frame.push_back(e);
    if (k.margin < 0) {
      EXPECT_TRUE(frame.empty());
    } else {
      ASSERT_EQ(frame.size(), 4u);
      EXPECT_NEAR(frame[0]->first[0], 1 + lo[0] - k.margin, 1e-12);
      EXPECT_NEAR(frame[0]->first[1], 1 + lo[1] - k.margin, 1e-12);
      EXPECT_NEAR(frame[2]->first[0], 1 + hi[0] + k.margin, 1e-12);
      EXPECT_NEAR(frame[2]->first[1], 1 + hi[1] + k.margin, 1e-12);
      EXPECT_NEAR(frame[3]->second[0], frame[0]->first[0], 1e-12);  // closed
    }
    mvl_topo_context_free(&c);
  }
}

// A multi-line text in a block turned by 90 degrees and scaled 2 x 1 is framed by the size a
// copy of it has in the world: height and reference width doubled along its direction, so that
// "AB CD" breaks into two lines of width 4 and height 2 + 10/3; the margin is a third of the
// smaller extent. The copy is gone afterwards.
TEST_F(ContourDrawing, AMultiLineTextInAnInsertIsFramedByAMeasuredCopy) {
  block("MT", {kvutBuildList(RTDXF0, "MTEXT", 10, pt(1, 0).data(), 40, 1.0, 41, 3.0, 71, 1, 1, "AB CD", 0)});
  add(kvutBuildList(RTDXF0, "INSERT", 2, "MT", 10, pt(10, 5).data(), 41, 2.0, 42, 1.0, 50, std::acos(-1.0) / 2, 0));
  // The entities the drawing's walk meets (erased ones are passed over).
  const auto count = [] {
    int n = 0;
    kds_name at = {0, 0}, next = {0, 0};
    for (int rc = kvdbEntNext(nullptr, at); rc == RTNORM; rc = kvdbEntNext(at, next), at[0] = next[0], at[1] = next[1])
      ++n;
    return n;
  };
  const int before = count();
  MvlTopoContext c;
  ASSERT_EQ(collect(c, 0, 0.5), 1);
  std::vector<std::pair<double, double>> corners;
  for (MvlTopoEdge* e = c.frames; e; e = e->next) corners.emplace_back(e->first[0], e->first[1]);
  mvl_topo_context_free(&c);
  ASSERT_EQ(corners.size(), 4u);
  std::sort(corners.begin(), corners.end());
  const double expected[4][2] = {{28.0 / 3, 19.0 / 3}, {28.0 / 3, 35.0 / 3}, {16, 19.0 / 3}, {16, 35.0 / 3}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(corners[k].first, expected[k][0], 1e-9) << k;
    EXPECT_NEAR(corners[k].second, expected[k][1], 1e-9) << k;
  }
  EXPECT_EQ(count(), before);
}

TEST_F(ContourDrawing, ATextInAZeroScaledInsertGetsNoFrame) {
  block("T", {kvutBuildList(RTDXF0, "TEXT", 10, pt(0, 0).data(), 40, 1.0, 1, "X", 0)});
  add(kvutBuildList(RTDXF0, "INSERT", 2, "T", 10, pt(0, 0).data(), 41, 0.0, 42, 0.0, 0));
  MvlTopoContext c;
  ASSERT_EQ(collect(c, 0, 0.5), 1);
  EXPECT_EQ(c.frames, nullptr);
  mvl_topo_context_free(&c);
}

TEST_F(ContourDrawing, LayerFilterWithTheLayerModuleAndObjectsOfTheHatchModule) {
  korvtest::SiblingModules modules;
  modules.load("MVLLAY15", KORV_TEST_LAYER_MODULE);
  modules.load("MVLBH15", KORV_TEST_HATCH_MODULE);
  make(kvutBuildList(RTDXF0, "LAYER", 2, "CON1", 70, 0, 0));
  make(kvutBuildList(RTDXF0, "LAYER", 2, "WALLS", 70, 0, 0));
  ASSERT_EQ(kvdbRegApp("TBH_HARDWARE"), RTNORM);
  block("Z", {kvutBuildList(RTDXF0, "LINE", 8, "0", 10, pt(0, 0).data(), 11, pt(0, 1).data(), 0)});
  add(kvutBuildList(RTDXF0, "LINE", 8, "CON1", 10, pt(0, 0).data(), 11, pt(1, 0).data(), 0));
  add(kvutBuildList(RTDXF0, "LINE", 8, "WALLS", 10, pt(0, 0).data(), 11, pt(2, 0).data(), 0));
  // Layer "0" inside a reference on a contour layer takes the reference's layer.
  add(kvutBuildList(RTDXF0, "INSERT", 8, "CON1", 2, "Z", 10, pt(5, 0).data(), 0));
  add(kvutBuildList(RTDXF0, "INSERT", 8, "WALLS", 2, "Z", 10, pt(7, 0).data(), 0));
  // An object of the hatch-behaviour module gives its contour, named after it.
  add(kvutBuildList(RTDXF0, "POINT", 8, "CON1", 10, pt(20, 0).data(), -3, 1001, "TBH_HARDWARE", 1040, 1.0, 0));
  MvlTopoContext c;
  mvl_topo_context_init(&c, set, nullptr, "CON*", 0, 0.0);
  ASSERT_EQ(mvl_topo_build_edges(&c), 1);
  std::vector<double> lengths;
  int named = 0;
  for (MvlTopoEdge* e : allEdges(c)) {
    lengths.push_back(std::hypot(e->second[0] - e->first[0], e->second[1] - e->first[1]));
    kds_name last = {0, 0};
    kvdbEntLast(last);
    named += e->entity[0] == last[0] && e->entity[1] == last[1];
  }
  std::sort(lengths.begin(), lengths.end());
  EXPECT_EQ(lengths, (std::vector<double>{1, 1, 2, 2, 2, 2}));
  EXPECT_EQ(named, 4);
  mvl_topo_context_free(&c);
}

TEST_F(ContourDrawing, FormerLayersThatTheTwoDimensionalStructureKeeps) {
  korvtest::SiblingModules modules;
  modules.load("MVLLAY15", KORV_TEST_LAYER_MODULE);
  modules.load("MVLBH15", KORV_TEST_HATCH_MODULE);  // it tells no former layers
  make(kvutBuildList(RTDXF0, "LAYER", 2, "CON1", 70, 0, 0));
  make(kvutBuildList(RTDXF0, "LAYER", 2, "HIDDEN", 70, 0, 0));
  ASSERT_EQ(kvdbRegApp("KNV_2DHIDE"), RTNORM);
  // Hidden lines on layer HIDDEN, one a height: the former layer, its flag, the marker.
  const auto hidden = [](double y, const char* former, int kept, double marker) {
    return kvutBuildList(RTDXF0, "LINE", 8, "HIDDEN", 10, pt(0, y).data(), 11, pt(1, y).data(), -3, 1001, "KNV_2DHIDE",
                         1040, marker, 1000, "OE", 1000, former, 1000, "ML", 1070, kept, 0);
  };
  add(hidden(0, "CON1", 0, 7));
  add(hidden(1, "CON1", 1, 7));   // kept out but for 0x40000
  add(hidden(2, "WALLS", 0, 7));  // a former layer outside the filter
  add(hidden(3, "CON1", 0, 6));   // no data of the structure's: the hatch module cannot tell
  KvKn2dStructWorking structure;
  korvtest::StructServiceSwap swap(&structure);
  const struct {
    const char* what;
    bool hiding;
    uint32_t flags;
    std::vector<double> heights;
  } cases[] = {
      {"former layers", true, MVL_KONTUR_LAYER_FILTER, {0, 3}},
      {"flagged ones too", true, MVL_KONTUR_LAYER_FILTER | MVL_KONTUR_SKIP_OFF_FROZEN, {0, 1, 3}},
      {"without hiding support", false, MVL_KONTUR_LAYER_FILTER, {0, 1, 2, 3}},
      {"without the flag", true, 0, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    structure.hiding = k.hiding;
    MvlTopoContext c;
    mvl_topo_context_init(&c, set, nullptr, "CON*", k.flags, 0.0);
    ASSERT_EQ(mvl_topo_build_edges(&c), 1);
    std::vector<double> heights;
    for (MvlTopoEdge* e : allEdges(c)) heights.push_back(e->first[1]);
    std::sort(heights.begin(), heights.end());
    EXPECT_EQ(heights, k.heights);
    mvl_topo_context_free(&c);
  }
  // The structure with nothing switched on hides nothing.
  EXPECT_FALSE(KvKn2dStructEmpty().hidingSupport());
}

TEST_F(ContourDrawing, IdsAndNeutralEntitiesAreTakenOutOfTheirArrays) {
  // The neutral entities reach the entity lists through the main module, as the bridge binds it.
  korvtest::SiblingModules modules;
  modules.load("MAVREN15", KORV_MAIN_MODULE);
  kds_name byId = {0, 0};
  make(kvutBuildList(RTDXF0, "LINE", 10, pt(0, 0).data(), 11, pt(0, 3).data(), 0), byId);
  add(kvutBuildList(RTDXF0, "LINE", 10, pt(0, 0).data(), 11, pt(4, 0).data(), 0));
  KvArray<KvDbObjectId> ids;
  ids.append(MvCast::from(byId));
  MvArray<MvDbEntity*> neutrals;
  neutrals.append(new MvDbCircle(MvPoint(10, 0, 0), 1.0));
  auto* polyline = new MvDbPolyline;
  polyline->addVertex(0, MvPoint(0, 0, 0));
  polyline->addVertex(1, MvPoint(5, 0, 0), 1.0);  // a half circle
  polyline->addVertex(2, MvPoint(5, 5, 0));
  neutrals.append(polyline);
  neutrals.append(new MvDbBlockRef("NONE", MvMatrix()));
  MvlTopoContext c;
  mvl_topo_context_init(&c, set, nullptr, nullptr, 0, 0.0);
  ASSERT_EQ(mvl_topo_build_edges(&c, &neutrals, &ids), 1);
  EXPECT_TRUE(ids.empty());
  EXPECT_TRUE(neutrals.empty());  // the pieces of the polyline came and went too
  std::string kinds;
  int named = 0;
  for (MvlTopoEdge* e : allEdges(c)) {
    kinds += e->kind;
    named += e->entity[0] == byId[0] && e->entity[1] == byId[1];
  }
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, "AAALLL");  // the circle's halves, the polyline's arc and line, two lines
  EXPECT_EQ(named, 1);
  mvl_topo_context_free(&c);

  // Only arrays, and empty ones: nothing to do.
  MvlTopoContext empty;
  mvl_topo_context_init(&empty, nullptr, nullptr, nullptr, 0, 0.0);
  EXPECT_EQ(mvl_topo_build_edges(&empty, &neutrals, &ids), 1);
  EXPECT_EQ(empty.transforms, nullptr);
  mvl_topo_context_free(&empty);
}

// An annotation symbol of a module: it comes apart into a line and its text.
class TestWelding : public KvDbEntity {
 public:
  KvRxClass* isA() const override { return s_class; }
  Kv::ErrorStatus explode(KvArray<KvDbEntity*>& out) const override {
    if (refuse) return Kv::eNotApplicable;
    out.append(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0)));
    out.append(text(at));
    return Kv::eOk;
  }
  static KvDbMText* text(const KvGePoint3d& at) {
    auto* t = new KvDbMText;
    t->setContents("WELD");
    t->setLocation(at);
    t->setTextHeight(2.0);
    return t;
  }
  static KvRxClass* s_class;
  KvGePoint3d at;
  bool refuse = false;
};
KvRxClass* TestWelding::s_class = nullptr;

TEST_F(ContourDrawing, TextFramesOfAnnotationSymbolsAndDimensions) {
  KvDbEntity::desc();
  if (!TestWelding::s_class) TestWelding::s_class = kvrxNewClass("KvmWelding", "KvDbEntity", nullptr, "KVMWELDING");
  ASSERT_NE(TestWelding::s_class, nullptr);
  const auto symbol = [this](const KvGePoint3d& at, bool refuse) {
    KvDbBlockTableRecord* space = nullptr;
    KvDbObjectId id;
    EXPECT_EQ(kvdbOpenObject(space, kvdbWorkingDatabase()->modelSpaceId(), KvDb::kForWrite), Kv::eOk);
    if (!space) return id;
    auto* w = new TestWelding;
    w->at = at;
    w->refuse = refuse;
    EXPECT_EQ(space->appendKvDbEntity(id, w), Kv::eOk);
    w->close();
    space->close();
    kds_name name, out = {0, 0};
    kvdbGetKdsName(name, id);
    EXPECT_EQ(kvedSSAdd(name, set[0] || set[1] ? set : nullptr, out), RTNORM);
    set[0] = out[0], set[1] = out[1];
    return id;
  };
  // A dimension whose block holds a line and a text at (0, 20); the dimension also inside a
  // block placed 100 to the right.
  block("DIMBLK1", {kvutBuildList(RTDXF0, "LINE", 10, pt(0, 0).data(), 11, pt(5, 0).data(), 0),
                    kvutBuildList(RTDXF0, "MTEXT", 10, pt(0, 20).data(), 40, 1.0, 1, "12.5", 0)});
  const auto dimension = [] {
    return kvutBuildList(RTDXF0, "DIMENSION", 2, "DIMBLK1", 10, pt(5, 5).data(), 13, pt(0, 0).data(), 14,
                         pt(5, 0).data(), 70, 32, 0);
  };
  block("HOLDER", {dimension()});
  const KvDbObjectId weldingId = symbol(KvGePoint3d(10, 0, 0), false);
  add(dimension());
  add(kvutBuildList(RTDXF0, "INSERT", 2, "HOLDER", 10, pt(100, 0).data(), 0));

  // The boxes the frames must follow, by the same text metric.
  const std::unique_ptr<KvDbMText> weld(TestWelding::text(KvGePoint3d(10, 0, 0)));
  KvRbChain dimText(kvutBuildList(RTDXF0, "MTEXT", 10, pt(0, 20).data(), 40, 1.0, 1, "12.5", 0));
  kds_name probe;
  ASSERT_EQ(kvdbEntMake(dimText.get()), RTNORM);
  ASSERT_EQ(kvdbEntLast(probe), RTNORM);
  KvDbObjectId probeId;
  ASSERT_EQ(kvdbGetObjectId(probeId, probe), Kv::eOk);
  KvDbObjectPointer<KvDbMText> dimMText(probeId, KvDb::kForRead);
  ASSERT_TRUE(dimMText);
  struct Box {
    double lo[2], hi[2];
  };
  const auto boxOf = [](const KvDbMText* t, double grow, double dx) {
    std::vector<KvGePoint3d> p;
    t->getBoundingPoints(p);
    return Box{{p[2].x - grow + dx, p[2].y - grow}, {p[1].x + grow + dx, p[1].y + grow}};
  };

  const struct {
    const char* what;
    uint32_t flags;
    std::vector<Box> boxes;  // expected frames in order
  } cases[] = {
      {"absolute", 0, {boxOf(weld.get(), 0, 0), boxOf(dimMText.get(), 0, 0), boxOf(dimMText.get(), 0, 100)}},
      {"a quarter of the height around", MVL_KONTUR_RELATIVE_GAP,
       {boxOf(weld.get(), 0.5, 0), boxOf(dimMText.get(), 0.25, 0), boxOf(dimMText.get(), 0.25, 100)}},
      {"no texts", MVL_KONTUR_NO_TEXTS, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    MvlTopoContext c;
    mvl_topo_context_init(&c, set, nullptr, nullptr, k.flags, 0.0);
    ASSERT_EQ(mvl_topo_collect_objects(&c, nullptr, nullptr), 1);
    std::vector<MvlTopoEdge*> frame;
    for (MvlTopoEdge* e = c.frames; e; e = e->next) frame.push_back(e);
    ASSERT_EQ(frame.size(), 4 * k.boxes.size());
    for (size_t b = 0; b < k.boxes.size(); ++b) {
      const MvlTopoEdge* first = frame[4 * b];
      const MvlTopoEdge* third = frame[4 * b + 2];
      EXPECT_NEAR(first->first[0], k.boxes[b].lo[0], 1e-9) << b;
      EXPECT_NEAR(first->first[1], k.boxes[b].lo[1], 1e-9) << b;
      EXPECT_NEAR(third->first[0], k.boxes[b].hi[0], 1e-9) << b;
      EXPECT_NEAR(third->first[1], k.boxes[b].hi[1], 1e-9) << b;
    }
    // The entity-list pass adds nothing for them: the symbol and the dimension are no curves.
    ASSERT_EQ(mvl_topo_build_edges(&c), 1);
    EXPECT_EQ(allEdges(c).size(), 0u);
    mvl_topo_context_free(&c);
  }

  // The corners of the first text among the pieces, pushed out by a quarter of its height.
  {
    KvDbObjectPointer<KvDbEntity> welding(weldingId, KvDb::kForRead);
    ASSERT_TRUE(welding);
    double corners[4][3];
    ASSERT_EQ(mvl_topo_mtext_corners(welding.get(), corners, 1), 1);
    const Box grown = boxOf(weld.get(), 0.5, 0);
    EXPECT_NEAR(corners[0][0], grown.lo[0], 1e-9);
    EXPECT_NEAR(corners[2][1], grown.hi[1], 1e-9);
  }

  // A symbol that does not come apart ends the pass.
  symbol(KvGePoint3d(0, 50, 0), true);
  MvlTopoContext c;
  mvl_topo_context_init(&c, set, nullptr, nullptr, 0, 0.0);
  EXPECT_EQ(mvl_topo_collect_objects(&c, nullptr, nullptr), 0);
  mvl_topo_context_free(&c);
}

// --- Intersections and tracing on edges made directly ---

MvlTopoEdge* line(double x0, double y0, double x1, double y1, MvlTopoContext* c) {
  KvRbChain l(kvutBuildList(RTDXF0, "LINE", 10, pt(x0, y0).data(), 11, pt(x1, y1).data(), 0));
  return mvl_topo_line_edges(l.get(), c);
}
MvlTopoEdge* arc(double cx, double cy, double r, double s, double e, MvlTopoContext* c) {
  KvRbChain l(kvutBuildList(RTDXF0, "ARC", 10, pt(cx, cy).data(), 40, r, 50, s, 51, e, 0));
  return mvl_topo_arc_edges(l.get(), 0, c);
}

TEST(ContourTrace, IntersectionsOfEdgePairs) {
  Ctx ctx;
  MvlTopoContext* c = &ctx.c;
  KvRbChain ell(kvutBuildList(RTDXF0, "ELLIPSE", 10, pt(0, 0).data(), 11, pt(2, 0).data(), 40, 0.5, 41, 0.0, 42, kPi, 0));
  // A bowl drawn in a drawing of the library: an elliptical arc run on by a circular one.
  KvRbChain bowl(kvutBuildList(RTDXF0, "ELLIPSE", 10, pt(0, -470).data(), 11, pt(0, 250).data(), 40, 0.76, 41,
                               0.844874995849, 42, 5.43830996567, 0));
  const double bowlEnd = 325.99739048 * kPi / 180;
  // Where two unit circles 5e-10 closer than touching cross.
  const double nearX = (2 - 5e-10) / 2, nearY = std::sqrt(1 - nearX * nearX);
  // A line that crosses the unit circle at 10 degrees and ends 8e-10 inside it, 4.6e-9 on.
  const double endX = (1 - 8e-10) * std::cos(-0.5), endY = (1 - 8e-10) * std::sin(-0.5), dir = kPi / 2 - 0.5 + 0.1745;
  struct Case {
    const char* what;
    MvlTopoEdge* a;
    MvlTopoEdge* b;
    std::vector<std::vector<double>> points;
  } cases[] = {
      {"crossing lines", line(0, 0, 2, 2, c), line(0, 2, 2, 0, c), {{1, 1}}},
      {"parallel lines", line(0, 0, 2, 0, c), line(0, 1, 2, 1, c), {}},
      {"collinear overlap", line(0, 0, 2, 0, c), line(1, 0, 3, 0, c), {{2, 0}, {1, 0}}},
      {"line through a circle's arc", line(-2, 0.5, 2, 0.5, c), arc(0, 0, 1, 0, kPi, c),
       {{std::sqrt(0.75), 0.5}, {-std::sqrt(0.75), 0.5}}},
      {"line touching an arc", line(-2, 1, 2, 1, c), arc(0, 0, 1, 0, kPi, c), {{0, 1}}},
      {"line past the sweep", line(-2, -0.5, 2, -0.5, c), arc(0, 0, 1, 0, kPi, c), {}},
      {"two arcs", arc(0, 0, 1, 0, kPi, c), arc(1, 0, 1, kPi / 2, 3 * kPi / 2, c), {{0.5, std::sqrt(0.75)}}},
      {"line and ellipse", line(0, -2, 0, 2, c), mvl_topo_ellipse_edges(ell.get(), 0, c), {{0, 1}}},
      // Near tangency the crossings lie about the root of twice the radius times the gap from
      // the foot, off the segment or the sweep: ends on the other curve still meet (a polyline's
      // rounded bulge beside its straight segments, a stroke running on into an arc).
      {"line ending on an arc it nearly touches", line(-2, 0, 1, 0, c),
       arc(1 - 1e-5, 1, std::hypot(1e-5, 1), std::atan2(-1, 1e-5), 0, c), {{1, 0}}},
      {"line running into an arc, its end within the tolerance of the arc's",
       line(-3, -1 - 3e-3 + 5e-10, 5e-10, -1 + 5e-10, c), arc(0, 0, 1, -kPi / 2, kPi / 2, c), {{0, -1}}},
      {"arc running into an elliptical arc, their ends within the tolerance",
       arc(-225, -248.120804313, 100, bowlEnd, 0, c), mvl_topo_ellipse_edges(bowl.get(), 0, c),
       {{-190 * std::sin(0.844874995849), -470 + 250 * std::cos(0.844874995849)}}},  // one node, not two
      {"line crossing an arc just before its end: the end stands for the crossing",
       line(endX - 2 * std::cos(dir), endY - 2 * std::sin(dir), endX, endY, c), arc(0, 0, 1, -kPi / 2, kPi / 2, c),
       {{endX, endY}}},
      {"arcs ending where their circles nearly touch", arc(0, 0, 1, std::atan2(nearY, nearX), kPi / 2, c),
       arc(2 - 5e-10, 0, 1, std::atan2(nearY, nearX - (2 - 5e-10)), 3 * kPi / 2, c), {{nearX, nearY}}},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_NE(k.a, nullptr);
    ASSERT_NE(k.b, nullptr);
    double out[4][3];
    const int n = mvl_topo_intersect(k.a, k.b, out);
    ASSERT_EQ(n, static_cast<int>(k.points.size()));
    for (int i = 0; i < n; ++i) {
      bool found = false;
      for (const auto& p : k.points) found |= std::fabs(p[0] - out[i][0]) < 1e-9 && std::fabs(p[1] - out[i][1]) < 1e-9;
      EXPECT_TRUE(found) << out[i][0] << " " << out[i][1];
    }
    mvl_topo_free_edge(&k.a);
    mvl_topo_free_edge(&k.b);
  }
}

TEST(ContourTrace, NodesAreSharedWithinATolerance) {
  Ctx ctx;
  MvlTopoEdge* a = line(0, 0, 1, 0, &ctx.c);
  MvlTopoEdge* b = line(0, 0, 0, 1, &ctx.c);
  ASSERT_EQ(mvl_topo_file_edge(&ctx.c, a), 1);
  ASSERT_EQ(mvl_topo_file_edge(&ctx.c, b), 1);
  const double p[3] = {1, 1, 0}, q[3] = {1 + 5e-10, 1 - 5e-10, 7}, r[3] = {1 + 2e-9, 1, 0};
  MvlTopoNode* n1 = mvl_topo_node(p, a, nullptr, &ctx.c);
  MvlTopoNode* n2 = mvl_topo_node(q, b, a, &ctx.c);
  MvlTopoNode* n3 = mvl_topo_node(r, nullptr, nullptr, &ctx.c);
  EXPECT_EQ(n1, n2);
  EXPECT_NE(n1, n3);
  int incident = 0;
  for (MvlTopoIncidence* i = n1->edges; i; i = i->next) ++incident;
  EXPECT_EQ(incident, 2);
}

TEST(ContourTrace, ChoosingAmongPiecesAndTheUTurnTable) {
  const MvlTopoTurn straight{0, 0, 0, 2, 1};
  struct Case {
    const char* what;
    MvlTopoTurn previous, candidate;
    bool taken;  // a U-turn that becomes the sharpest left turn (else it is never preferred)
  } cases[] = {
      {"straight back on straight", straight, {0, 0, 0, 2, 1}, false},
      {"straight, then an arc bending right", straight, {0, -1, 1, 3, 1}, true},
      {"straight, then an arc bending left", straight, {0, 1, -1, 3, 1}, false},
      {"arc bending left, then straight", {0, 1, -1, 3, 1}, {0, 0, 0, 2, 1}, true},
      {"arc bending right, then straight", {0, -1, 1, 3, 1}, {0, 0, 0, 2, 1}, false},
      {"left arc, then a flatter left arc", {0, 1, -1, 3, 1}, {0, 0.5, -0.5, 3, 1}, true},
      {"left arc, then a sharper left arc", {0, 0.5, -0.5, 3, 1}, {0, 1, -1, 3, 1}, false},
      {"right arc, then a sharper right arc", {0, -0.5, 0.5, 3, 1}, {0, -1, 1, 3, 1}, true},
      {"two equal arcs", {0, 1, -1, 3, 1}, {0, 1, -1, 3, 1}, false},
      {"arc on a major vertex", {0, 1, 0, 1, 0.5}, {0, 1, -1, 3, 1}, true},
      {"arc on a minor vertex", {0, 1, 0, -1, 0.5}, {0, 1, -1, 3, 1}, false},
      {"ordinary ellipse points, growing curvature", {0, 1, 0.1, 0, 0.5}, {0, 1, 0.3, 0, 0.5}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    MvlTopoTurn best{3 * kPi, 0, 0, 0, 1};
    MvlTopoTurn candidate = k.candidate;
    EXPECT_EQ(mvl_topo_choose(&candidate, &k.previous, &best), 1);  // the first candidate always wins
    EXPECT_DOUBLE_EQ(candidate.angle, k.taken ? 0 : 2 * kPi);
  }
  // Equal angles: the greater curvature wins (an arc running counter-clockwise beats a tangent
  // line), then the greater change; a smaller angle beyond 1e-8 always wins.
  MvlTopoTurn best{1.0, 0, 0, 2, 1};
  MvlTopoTurn arcPiece{1.0 + 5e-9, 1.0, -1.0, 3, 1};
  EXPECT_EQ(mvl_topo_choose(&arcPiece, &straight, &best), 1);
  MvlTopoTurn linePiece{1.0, 0, 0, 2, 1};
  EXPECT_EQ(mvl_topo_choose(&linePiece, &straight, &best), 0);
  MvlTopoTurn sharper{1.0 - 2e-8, 0, 0, 2, 1};
  EXPECT_EQ(mvl_topo_choose(&sharper, &straight, &best), 1);
}

// Files the edges, takes seeds from the reference point and walks until none is left, marking
// the visited edges used after each loop: the stages as a topology run drives them.
struct Traced {
  int pieces;
  double turning;
};
std::vector<Traced> traceAll(MvlTopoContext& c) {
  if (c.flags & MVL_KONTUR_NO_PICK) c.reference[0] += 1.0;
  std::vector<Traced> loops;
  while (true) {
    double best = 1e49, near[3] = {0, 0, 0};
    MvlTopoEdge* seed = nullptr;
    mvl_topo_nearest_edge(&best, near, &seed, &c);
    if (!seed) break;
    MvlTopoLoop* loop = mvl_topo_new_loop();
    const int ok = mvl_topo_walk(seed, near, loop, &c, 0);
    int pieces = 0;
    if (loop->handle) {
      MvlTopoLoopElement* first = *loop->handle;
      MvlTopoLoopElement* e = first;
      do {
        ++pieces;
        e = e->next;
      } while (e != first);
    }
    if (ok) loops.push_back({pieces, loop->turning});
    mvl_topo_free_ring_unmark(loop);
    std::free(loop);
    for (MvlTopoEdge* e : c.visited) e->flags |= MVL_TOPO_USED;
    c.visited.clear();
    if (!ok) break;
  }
  for (MvlTopoEdge* e : allEdges(c)) {
    EXPECT_EQ(e->flags & (MVL_TOPO_MARK_MIN | MVL_TOPO_MARK_MAX | MVL_TOPO_IN_LOOP), 0u);
    EXPECT_EQ(e->flags & MVL_TOPO_VISITED ? MVL_TOPO_USED : 0u, e->flags & MVL_TOPO_USED);
  }
  return loops;
}

void fileAll(MvlTopoContext* c, std::vector<MvlTopoEdge*> lists) {
  for (MvlTopoEdge* list : lists)
    while (list) {
      MvlTopoEdge* next = list->next;
      list->next = nullptr;
      ASSERT_EQ(mvl_topo_file_edge(c, list), 1);
      list = next;
    }
}

TEST(ContourTrace, LoopsOfSmallGraphs) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> lines;  // x0 y0 x1 y1
    std::vector<std::vector<double>> circles;  // cx cy r
    std::vector<double> pick;  // empty: from outside
    std::vector<Traced> loops;  // pieces and the sign of the turning sum
  } cases[] = {
      {"square from outside, from its corner", {{0, 0, 2, 0}, {2, 0, 2, 2}, {2, 2, 0, 2}, {0, 2, 0, 0}}, {}, {}, {{4, 1}}},
      {"square around the pick point", {{0, 0, 2, 0}, {2, 0, 2, 2}, {2, 2, 0, 2}, {0, 2, 0, 0}}, {}, {1.5, 1}, {{5, -1}}},
      {"crossing lines split where the walk reaches them",
       {{0, 0, 4, 0}, {4, 0, 4, 4}, {4, 4, 0, 4}, {0, 4, 0, 0}, {2, -1, 2, 5}},
       {},
       {3, 2},
       {{5, -1}}},
      {"circle from outside", {}, {{0, 0, 1}}, {}, {{3, 1}}},
      {"circle around the pick point", {}, {{0, 0, 1}}, {0.5, 0}, {{3, -1}}},
      {"bowtie: back at the start node along another piece, the walk goes on",
       {{0, 0, -2, 2}, {-2, 2, -2, 0.5}, {-2, 0.5, 0, 0}, {0, 0, -2, -0.5}, {-2, -0.5, -2, -2}, {-2, -2, 0, 0}},
       {},
       {},
       {{6, 1}}},
      {"circle with a line tangent at its node: the arc wins the tie",
       {{1, 0, 1, -3}, {1, -3, 3, -3}, {3, -3, 1, 0}},
       {{0, 0, 1}},
       {},
       {{6, 1}}},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.what);
    double pick[3] = {0, 0, 0};
    if (!k.pick.empty()) pick[0] = k.pick[0], pick[1] = k.pick[1];
    Ctx ctx(0, k.pick.empty() ? nullptr : pick);
    std::vector<MvlTopoEdge*> lists;
    for (auto& l : k.lines) lists.push_back(line(l[0], l[1], l[2], l[3], &ctx.c));
    for (auto& ci : k.circles) {
      KvRbChain l(kvutBuildList(RTDXF0, "CIRCLE", 10, pt(ci[0], ci[1]).data(), 40, ci[2], 0));
      lists.push_back(mvl_topo_circle_edges(l.get(), 0, &ctx.c));
    }
    fileAll(&ctx.c, lists);
    KvHostOutputCapture printed;
    const auto loops = traceAll(ctx.c);
    EXPECT_EQ(printed.text(), "");  // the walks print nothing into the command line
    ASSERT_GE(loops.size(), 1u);
    for (size_t i = 0; i < std::min(loops.size(), k.loops.size()); ++i) {
      EXPECT_EQ(loops[i].pieces, k.loops[i].pieces) << i;
      EXPECT_EQ(loops[i].turning > 0 ? 1 : -1, k.loops[i].turning > 0 ? 1 : -1) << i << " " << loops[i].turning;
      EXPECT_NEAR(std::fabs(loops[i].turning), 2 * kPi, 1e-6) << i;
    }
  }
}

}  // namespace
