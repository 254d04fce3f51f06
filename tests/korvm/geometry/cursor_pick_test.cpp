// Geometry services of the input layer: vector lists and arcs as chords, the isometric snap
// plane, picked lines as host geometry, and polyline vertices as the curve of their segment.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <type_traits>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/base/rb_list.h"
#include "korvm/geometry/cursor_pick.h"
#include "korvm/geometry/entity_host_geom.h"
#include "korvm/geometry/iso_snap.h"
#include "korvm/geometry/trans_args.h"
#include "korvm/geometry/vector_list_graphics.h"
#include "korvm/geometry/vertex_geom.h"
#include "tests/support/module_fixture.h"

namespace {

using GeometryServices = korvtest::ModuleComponentsTest;

// Drives the geometry services through their exported functions inside a module fixture. Input
// comes as resbuf lists, as entities made from such lists, or as old-style polylines built in
// model space by the template below, and is then addressed by entity name or object id. Results
// come back through out pointers, which the tests put into a KvRbChain or a unique_ptr before
// checking them. The graphics log, the system variables and the view outlive a single call, so the
// tests clear, set or compare them around the calls.
int length(const resbuf* rb) {
  int n = 0;
  for (; rb; rb = rb->next) ++n;
  return n;
}

TEST_F(GeometryServices, VectorListsAndArcsAsChords) {
  const double c[3] = {0, 0, 0};
  const struct {
    double start, end;
    int chords;
  } arcs[] = {{0, 1.5707963267948966, 30}, {0, 6.283185307179586, 60}, {1, 0.5, 55}};
  // An end below its start runs on through zero: from 1 to 0.5 the sweep is 2 pi - 0.5, about
  // 5.78, so its 55 chords stay a little under the full circle's 60.
  for (const auto& a : arcs) {
    resbuf* list = nullptr;
    ASSERT_EQ(mvl_veclist_add_arc(c, 2, a.start, a.end, &list), 1);
    KvRbChain keep(list);
    EXPECT_EQ(list->restype, RTSHORT);
    EXPECT_EQ(list->resval.i16, -256);
    // One leading colour entry, then two points for each chord, so neighbouring chords repeat
    // their common point: 30 chords make 61 nodes and 60 make 121.
    EXPECT_EQ(length(list), 1 + 2 * a.chords) << a.end;
  }
  // Colour entries drawn pair by pair: above 255 colour -1 plain, below 0 highlighted.
  const double p[3] = {0, 0, 0}, q[3] = {1, 0, 0};
  // The list's own colour entry is 0 in each row, so the drawn colour follows from the arguments.
  // The expectations fit colour times factor: 7 * -1 = -7 draws 7 highlighted, while 200 * -2 =
  // -400 is beyond 255 in size and draws -1 highlighted.
  const struct {
    int colour, factor;
    int drawn;
    bool highlight;
  } colours[] = {{300, 1, -1, false}, {7, -1, 7, true}, {5, 1, 5, false}, {200, -2, -1, true}};
  for (const auto& k : colours) {
    KvRbChain list(kvutBuildList(RTSHORT, 0, RT3DPOINT, p, RT3DPOINT, q, 0));
    // Without this the vectors of the earlier rows would still be in the log and the size check
    // below would fail.
    kvedGraphicsLogClearVectors();
    ASSERT_EQ(mvl_draw_veclist(list.get(), k.colour, k.factor, 0), RTNORM);
    ASSERT_EQ(kvedGraphicsLog().vectors.size(), 1u);
    EXPECT_EQ(kvedGraphicsLog().vectors[0].color, k.drawn) << k.colour;
    EXPECT_EQ(kvedGraphicsLog().vectors[0].highlight, k.highlight) << k.colour;
  }
  // Under a matrix; a lone point is malformed; no list at all answers 0.
  const double shift[4][4] = {{1, 0, 0, 5}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  KvRbChain list(kvutBuildList(RTSHORT, 0, RT3DPOINT, p, RT3DPOINT, q, 0));
  kvedGraphicsLogClearVectors();
  ASSERT_EQ(mvl_draw_veclist_xform(list.get(), shift, 3, 1, 0), RTNORM);
  EXPECT_EQ(kvedGraphicsLog().vectors[0].from[0], 5);
  KvRbChain lone(kvutBuildList(RTSHORT, 0, RT3DPOINT, p, 0));
  EXPECT_EQ(mvl_draw_veclist(lone.get(), 1, 1, 0), RTERROR);
  EXPECT_EQ(mvl_draw_veclist(nullptr, 1, 1, 1), 0);

  resbuf* held = nullptr;
  ASSERT_EQ(mvl_rb_append(&held, kvutBuildList(RTSHORT, 2, 0)), 1);
  ASSERT_EQ(mvl_rb_prepend(&held, kvutBuildList(RTSHORT, 1, 0)), 1);
  ASSERT_EQ(mvl_rb_append(&held, kvutBuildList(RTSHORT, 3, 0)), 1);
  // Taken only after the last insertion, because a prepend changes the head: a holder built after
  // the first append would start at node 2 and miss node 1.
  KvRbChain keep(held);
  // Reads the three values as decimal digits, so one comparison checks the order: 2 went in first,
  // 1 in front of it and 3 behind.
  EXPECT_EQ(held->resval.i16 * 100 + held->next->resval.i16 * 10 + held->next->next->resval.i16, 123);
  EXPECT_EQ(mvl_rb_prepend(&held, nullptr), 0);
  EXPECT_EQ(mvl_rb_ucs()->resval.i16, 1);
  EXPECT_EQ(mvl_rb_dcs()->resval.i16, 2);
}

TEST_F(GeometryServices, IsometricSnapPlane) {
  // The style decides first: with style 0 the answer is -1 although the pair is set to 2. With
  // style 1 the pair comes back unchanged.
  const struct {
    int16_t style, pair;
    int16_t expected;
  } cases[] = {{0, 2, -1}, {1, 0, 0}, {1, 1, 1}, {1, 2, 2}};
  for (const auto& c : cases) {
    // One buffer serves both variables. Its type stays RTSHORT, so only the i16 member has to
    // change between the two calls.
    resbuf rb{};
    rb.restype = RTSHORT;
    rb.resval.i16 = c.style;
    ASSERT_EQ(kvedSetVar("SNAPSTYL", &rb), RTNORM);
    rb.resval.i16 = c.pair;
    ASSERT_EQ(kvedSetVar("SNAPISOPAIR", &rb), RTNORM);
    EXPECT_EQ(mvl_iso_snap_pair(), c.expected);
  }
}

TEST_F(GeometryServices, PickedLinesAsHostGeometry) {
  // Group 11 is the end point of a LINE but the direction of a RAY or an XLINE, which is why those
  // two get the unit vector up instead of b.
  const double a[3] = {1, 0, 0}, b[3] = {3, 0, 0}, up[3] = {0, 1, 0};
  const double shift[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 10}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  kds_name line, ray, xline, dot;
  KvRbChain l(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, 0));
  KvRbChain r(kvutBuildList(RTDXF0, "RAY", 10, a, 11, up, 0));
  KvRbChain x(kvutBuildList(RTDXF0, "XLINE", 10, a, 11, up, 0));
  // Both ends are the same point, giving a line without length for the refusal below.
  KvRbChain d(kvutBuildList(RTDXF0, "LINE", 10, a, 11, a, 0));
  ASSERT_EQ(kvdbEntMakeX(l.get(), line), RTNORM);
  ASSERT_EQ(kvdbEntMakeX(r.get(), ray), RTNORM);
  ASSERT_EQ(kvdbEntMakeX(x.get(), xline), RTNORM);
  ASSERT_EQ(kvdbEntMakeX(d.get(), dot), RTNORM);
  KvGeEntity3d* g = nullptr;
  ASSERT_EQ(mvl_line_to_geom(line, shift, &g), 1);
  // From here own holds the current object while g is reused as the out pointer. Each reset comes
  // after the call has replaced g, so it frees the previous object and takes the new one.
  std::unique_ptr<KvGeEntity3d> own(g);
  ASSERT_EQ(g->type(), KvGe::kLineSeg3d);
  // The line's end (3, 0) is moved by 10 along y, which shows that the matrix reaches the
  // geometry.
  EXPECT_EQ(static_cast<KvGeLineSeg3d*>(g)->endPoint().y, 10);
  ASSERT_EQ(mvl_ray_to_geom(ray, shift, &g), 1);
  own.reset(g);
  EXPECT_EQ(g->type(), KvGe::kRay3d);
  ASSERT_EQ(mvl_xline_to_geom(xline, nullptr, &g), 1);
  own.reset(g);
  EXPECT_EQ(g->type(), KvGe::kLine3d);
  // The last object still belongs to own, so nothing is lost here. Starting from null lets the
  // final check show that none of the three refused calls handed out an object.
  g = nullptr;
  EXPECT_EQ(mvl_line_to_geom(dot, nullptr, &g), 0);  // the ends coincide
  EXPECT_EQ(mvl_xline_to_geom(ray, nullptr, &g), 0);  // a ray is no construction line
  EXPECT_EQ(mvl_line_to_geom(ray, nullptr, &g), 0);
  EXPECT_EQ(g, nullptr);
}

// A polyline of the points (x, y, bulge) in model space; answers its vertex ids.
template <typename Polyline, typename Vertex>
std::vector<KvDbObjectId> polyline(const std::vector<std::array<double, 3>>& pts, bool closed) {
  // The polyline and its vertices are appended and then closed, not deleted. The polyline stays
  // open past the record's close, since the vertices and the closed flag are still to be set.
  auto* p = new Polyline();
  KvDbBlockTableRecord* ms = nullptr;
  std::vector<KvDbObjectId> ids;
  EXPECT_EQ(kvdbOpenObject(ms, kvdbWorkingDatabase()->modelSpaceId(), KvDb::kForWrite), Kv::eOk);
  KvDbObjectId id;
  EXPECT_EQ(ms->appendKvDbEntity(id, p), Kv::eOk);
  ms->close();
  for (const auto& q : pts) {
    Vertex* v;
    // The two vertex classes are constructed differently: only the 2D one is given the bulge. The
    // choice has to be made at compile time, and for a 3D polyline the third number is dropped.
    if constexpr (std::is_same_v<Vertex, KvDb2dVertex>) v = new Vertex(KvGePoint3d(q[0], q[1], 0), q[2]);
    else v = new Vertex(KvGePoint3d(q[0], q[1], 0));
    KvDbObjectId vid;
    EXPECT_EQ(p->appendVertex(vid, v), Kv::eOk);
    v->close();
    // Ids are kept in the order of pts, so a case's vertex index addresses the matching point.
    ids.push_back(vid);
  }
  // Sets the shape's closing segment. The close() after it is unrelated and ends the write access
  // to the object.
  p->setClosed(closed);
  p->close();
  return ids;
}

TEST_F(GeometryServices, VerticesAsTheCurveOfTheirSegment) {
  // The vertex index names the segment that ends at that vertex: vertex 1 gives (0, 0) to (10, 0).
  // Vertex 0 therefore has a segment only in a closed polyline, where it runs from the last point
  // (10, 5) back to (0, 0).
  const struct {
    std::vector<std::array<double, 3>> pts;
    bool closed;
    size_t vertex;
    KvGe::EntityId kind;  // kPosition3d: none
    double sx, sy, ex, ey, midY;
  } cases[] = {
      {{{0, 0, 0}, {10, 0, 0}}, false, 1, KvGe::kLineSeg3d, 0, 0, 10, 0, 0},
      {{{0, 0, 1}, {10, 0, 0}}, false, 1, KvGe::kCircArc3d, 0, 0, 10, 0, -5},  // a half circle
      {{{0, 0, 0}, {10, 0, 0}}, false, 0, KvGe::kPosition3d, 0, 0, 0, 0, 0},  // first of an open one
      {{{0, 0, 0}, {10, 0, 0}, {10, 5, 0}}, true, 0, KvGe::kLineSeg3d, 10, 5, 0, 0, 0},  // closing segment
      {{{0, 0, 0}}, false, 0, KvGe::kPosition3d, 0, 0, 0, 0, 0},
      {{{0, 0, 0}, {0, 0, 0}}, false, 1, KvGe::kPosition3d, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    for (bool threeD : {false, true}) {
      // Bulges apply only to the 2D class, so the row with a bulge on its first point is not
      // repeated in 3D.
      if (threeD && c.pts[0][2] != 0) continue;
      std::vector<KvDbObjectId> ids = threeD ? polyline<KvDb3dPolyline, KvDb3dPolylineVertex>(c.pts, c.closed)
                                             : polyline<KvDb2dPolyline, KvDb2dVertex>(c.pts, c.closed);
      // Starts as a non-null marker, so the null expected for rows without a segment must have
      // been written by toGeEntity.
      KvGeEntity3d* g = reinterpret_cast<KvGeEntity3d*>(1);
      int r = 0;
      if (threeD) {
        KvDb3dPolylineVertex* v = nullptr;
        ASSERT_EQ(kvdbOpenObject(v, ids[c.vertex], KvDb::kForRead), Kv::eOk);
        r = Knv3dVertexToGeEntity(v).toGeEntity(g);
        // Closed before any result is checked, because a failing ASSERT returns from the test and
        // would leave the vertex open.
        v->close();
      } else {
        KvDb2dVertex* v = nullptr;
        ASSERT_EQ(kvdbOpenObject(v, ids[c.vertex], KvDb::kForRead), Kv::eOk);
        r = Knv2dVertexToGeEntity(v).toGeEntity(g);
        v->close();
      }
      std::unique_ptr<KvGeEntity3d> own(g);
      if (c.kind == KvGe::kPosition3d) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(g, nullptr);
        continue;
      }
      ASSERT_EQ(r, 1);
      ASSERT_EQ(g->type(), c.kind);
      if (c.kind == KvGe::kLineSeg3d) {
        auto* s = static_cast<KvGeLineSeg3d*>(g);
        EXPECT_NEAR(s->startPoint().x, c.sx, 1e-9);
        EXPECT_NEAR(s->startPoint().y, c.sy, 1e-9);
        EXPECT_NEAR(s->endPoint().x, c.ex, 1e-9);
        EXPECT_NEAR(s->endPoint().y, c.ey, 1e-9);
      } else {
        auto* a = static_cast<KvGeCircArc3d*>(g);
        // A bulge is the tangent of a quarter of the arc's angle, so 1 means a half circle; over a
        // chord of 10 its radius is 5. Being positive it runs counterclockwise from (0, 0) to (10,
        // 0), through (5, -5).
        EXPECT_NEAR(a->radius(), 5, 1e-9);
        EXPECT_TRUE(a->isOn(KvGePoint3d(5, c.midY, 0)));
        EXPECT_TRUE(a->isOn(KvGePoint3d(0, 0, 0)));
      }
    }
  }
}

TEST_F(GeometryServices, LightweightPolylineSegments) {
  const double p0[3] = {0, 0, 0}, p1[3] = {10, 0, 0}, p2[3] = {10, 5, 0};
  // A count of 1 makes a single vertex; other counts make the fixed three-vertex shape. Group 42
  // follows p0 and so bends the segment leaving p0. Flag 1 closes the polyline.
  auto make = [&](int flags, int count) {
    kds_name e;
    KvRbChain l(count == 1 ? kvutBuildList(RTDXF0, "LWPOLYLINE", 90, 1, 70, flags, 10, p0, 0)
                           : kvutBuildList(RTDXF0, "LWPOLYLINE", 90, 3, 70, flags, 10, p0, 42, 1.0, 10, p1, 10, p2, 0));
    EXPECT_EQ(kvdbEntMakeX(l.get(), e), RTNORM);
    // kds_name is an array type and cannot be returned, so its two halves travel in a std::array
    // and are put together again in the loop.
    return std::array<int64_t, 2>{e[0], e[1]};
  };
  auto open = make(0, 3), closed = make(1, 3), single = make(0, 1);
  // Segments count from 1: number 0 is refused, and number 3 exists only when the polyline is
  // closed. A polyline of one vertex succeeds with a position, so kPosition3d is a real expected
  // type there.
  const struct {
    std::array<int64_t, 2> ent;
    int number;
    int result;
    KvGe::EntityId kind;  // kPosition3d for none expected unless single
    double ex, ey;
  } cases[] = {
      {open, 1, 1, KvGe::kCircArc3d, 10, 0},
      {open, 2, 1, KvGe::kLineSeg3d, 10, 5},
      {open, 3, 0, KvGe::kPosition3d, 0, 0},
      {open, 0, 0, KvGe::kPosition3d, 0, 0},
      {closed, 3, 1, KvGe::kLineSeg3d, 0, 0},  // the closing segment
      {single, 1, 1, KvGe::kPosition3d, 0, 0},
  };
  for (const auto& c : cases) {
    KvGeEntity3d* g = nullptr;
    kds_name e = {c.ent[0], c.ent[1]};
    EXPECT_EQ(mvl_lwpline_segment_geom(e, &c.number, &g), c.result) << c.number;
    std::unique_ptr<KvGeEntity3d> own(g);
    if (!c.result) continue;
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->type(), c.kind) << c.number;
    if (c.kind == KvGe::kLineSeg3d) {
      EXPECT_NEAR(static_cast<KvGeLineSeg3d*>(g)->endPoint().x, c.ex, 1e-9);
      EXPECT_NEAR(static_cast<KvGeLineSeg3d*>(g)->endPoint().y, c.ey, 1e-9);
    } else if (c.kind == KvGe::kCircArc3d) {
      EXPECT_NEAR(static_cast<KvGeCircArc3d*>(g)->radius(), 5, 1e-9);
      EXPECT_TRUE(g->isOn(KvGePoint3d(5, -5, 0)));  // bulge 1: the half circle below
    }
  }
}

TEST_F(GeometryServices, OldStyleVerticesToTheNextVertex) {
  const double shift[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 10}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  // Here a vertex stands for the segment that starts at it, so it is the last vertex of an open
  // polyline that has none. Results are moved by 10 in y: the closing segment from (10, 5) to (0,
  // 0) comes back as (10, 15) to (0, 10).
  const struct {
    std::vector<std::array<double, 3>> pts;
    bool closed, threeD;
    size_t vertex;
    int result;
    KvGe::EntityId kind;  // kPosition3d: no object
    double sx, sy, ex, ey;
  } cases[] = {
      {{{0, 0, 1}, {10, 0, 0}}, false, false, 0, 1, KvGe::kCircArc3d, 0, 10, 10, 10},
      {{{0, 0, 0}, {10, 0, 0}}, false, false, 1, 0, KvGe::kPosition3d, 0, 0, 0, 0},  // last of an open one
      {{{0, 0, 0}, {10, 0, 0}, {10, 5, 0}}, true, false, 2, 1, KvGe::kLineSeg3d, 10, 15, 0, 10},
      {{{0, 0, 0}, {0, 0, 0}}, false, false, 0, 1, KvGe::kPosition3d, 0, 0, 0, 0},  // coincident
      {{{1, 2, 0}, {3, 4, 0}}, false, true, 0, 1, KvGe::kLineSeg3d, 1, 12, 3, 14},
  };
  for (const auto& c : cases) {
    std::vector<KvDbObjectId> ids = c.threeD ? polyline<KvDb3dPolyline, KvDb3dPolylineVertex>(c.pts, c.closed)
                                             : polyline<KvDb2dPolyline, KvDb2dVertex>(c.pts, c.closed);
    kds_name v;
    ASSERT_EQ(kvdbGetKdsName(v, ids[c.vertex]), Kv::eOk);
    KvGeEntity3d* g = nullptr;
    EXPECT_EQ(mvl_vertex_to_geom(v, shift, &g), c.result) << c.vertex;
    std::unique_ptr<KvGeEntity3d> own(g);
    // The result and the object are separate answers: coincident points give 1 without an object,
    // the last vertex of an open polyline gives 0.
    if (c.kind == KvGe::kPosition3d) {
      EXPECT_EQ(g, nullptr);
      continue;
    }
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->type(), c.kind);
    if (c.kind == KvGe::kLineSeg3d) {
      auto* l = static_cast<KvGeLineSeg3d*>(g);
      EXPECT_NEAR(l->startPoint().x, c.sx, 1e-9);
      EXPECT_NEAR(l->startPoint().y, c.sy, 1e-9);
      EXPECT_NEAR(l->endPoint().x, c.ex, 1e-9);
      EXPECT_NEAR(l->endPoint().y, c.ey, 1e-9);
    } else {
      EXPECT_TRUE(g->isOn(KvGePoint3d(5, 5, 0)));  // the half circle below, moved up by 10
      EXPECT_TRUE(g->isOn(KvGePoint3d(c.ex, c.ey, 0)));
    }
  }
}

TEST_F(GeometryServices, PickNestedAtAPoint) {
  KvEdView view = kvedGetView();
  // Fixes the view's height for the picks: two points lie on or 0.1 from the polyline, while (50,
  // 50) is more than 56 units from its nearest point (10, 10).
  view.height = 100;
  kvedSetView(view);
  const double p0[3] = {0, 0, 0}, p1[3] = {10, 0, 0}, p2[3] = {10, 10, 0};
  KvRbChain l(kvutBuildList(RTDXF0, "LWPOLYLINE", 90, 3, 70, 0, 10, p0, 10, p1, 10, p2, 0));
  kds_name pl;
  ASSERT_EQ(kvdbEntMakeX(l.get(), pl), RTNORM);
  auto shortVar = [](const char* name) {
    resbuf rb{};
    kvedGetVar(name, &rb);
    return rb.resval.i16;
  };
  // The pick has to leave both variables as it found them. They are compared before the loop skips
  // a miss, so a failed pick is covered too.
  int16_t style = shortVar("PICKSTYLE"), box = shortVar("PICKBOX");
  // Markers count segments from 0, unlike the segment numbers above: (10, 5) lies on the second
  // segment and gives 1, (4, 0.1) is next to the first and gives 0.
  const struct {
    double x, y;
    int result;
    int64_t marker;
  } cases[] = {{10, 5, 1, 1}, {4, 0.1, 1, 0}, {50, 50, 0, 0}};
  for (const auto& c : cases) {
    const double at[3] = {c.x, c.y, 0};
    KvDbFullSubentPath* path = nullptr;
    // Starts at -1 so that an expected marker of 0 must have been written by the call.
    int64_t marker = -1;
    EXPECT_EQ(mvl_pick_nested_at(at, pl, nullptr, 5, &path, &marker), c.result) << c.x;
    std::unique_ptr<KvDbFullSubentPath> own(path);
    EXPECT_EQ(shortVar("PICKSTYLE"), style);
    EXPECT_EQ(shortVar("PICKBOX"), box);
    if (!c.result) continue;
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(marker, c.marker);
    EXPECT_EQ(path->subentId().index(), c.marker);
    ASSERT_EQ(path->objectIds().size(), 1u);  // the outermost entity is the picked one
    EXPECT_EQ(path->objectIds()[0].asOldId(), pl[0]);
  }
}

}  // namespace
