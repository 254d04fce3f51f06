// The contour command's arc preview (the circle through three points and the arc's direction)
// and its join of segment polylines drawn in any direction; the array wrapper's switch of the
// 2D-structure update for the command only.
#include "korvm/blocks/contour_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/rx/host_output.h"
#include "korvm/blocks/array_wrapper.h"
#include "kvme/kn2d_struct_service.h"
#include "tests/support/module_fixture.h"

namespace {

struct Three {
  double a[3], b[3], c[3];
};

// Whether angle lies on the counter-clockwise way from start to end.
bool onArc(double start, double end, double angle) {
  auto norm = [](double x) {
    x = std::fmod(x, 2 * M_PI);
    return x < 0 ? x + 2 * M_PI : x;
  };
  return norm(angle - start) <= norm(end - start) + 1e-9;
}

TEST(ContourArcPreview, CentreAndDirectionThroughThreePoints) {
  const Three cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}},     // counter-clockwise on the unit circle
      {{-1, 0, 0}, {0, 1, 0}, {1, 0, 0}},     // the same clockwise
      {{0, 0, 0}, {5, 5, 0}, {10, 0, 0}},     // a half circle over the x axis
      {{10, 0, 0}, {5, -5, 0}, {0, 0, 0}},    // under it, the other way
      {{3, 4, 0}, {7, 1, 0}, {2, -6, 0}},     // a wide arc around the centre
      {{0, 0, 0}, {1, 0.01, 0}, {2, 0, 0}},   // nearly straight: a large radius
  };
  for (const Three& t : cases) {
    MvlArc3 arc;
    ASSERT_TRUE(mvl_klidraw_arc3(t.a, t.b, t.c, arc));
    auto dist = [&](const double* p) { return std::hypot(p[0] - arc.centre[0], p[1] - arc.centre[1]); };
    const double tolerance = 1e-9 * std::max(1.0, arc.radius);
    EXPECT_NEAR(dist(t.a), arc.radius, tolerance);
    EXPECT_NEAR(dist(t.b), arc.radius, tolerance);
    EXPECT_NEAR(dist(t.c), arc.radius, tolerance);
    auto angle = [&](const double* p) { return std::atan2(p[1] - arc.centre[1], p[0] - arc.centre[0]); };
    // The arc runs between a and c and passes through b.
    EXPECT_TRUE(onArc(arc.start, arc.end, angle(t.b))) << t.b[0] << "," << t.b[1];
    const double ends[2] = {angle(t.a), angle(t.c)};
    EXPECT_TRUE((std::fabs(std::remainder(arc.start - ends[0], 2 * M_PI)) < 1e-9 &&
                 std::fabs(std::remainder(arc.end - ends[1], 2 * M_PI)) < 1e-9) ||
                (std::fabs(std::remainder(arc.start - ends[1], 2 * M_PI)) < 1e-9 &&
                 std::fabs(std::remainder(arc.end - ends[0], 2 * M_PI)) < 1e-9));
  }
}

TEST(ContourArcPreview, NothingForPointsOnOneLine) {
  const Three cases[] = {
      {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}},   // c beyond b
      {{0, 0, 0}, {2, 2, 0}, {1, 1, 0}},   // c between a and b (angle 0 at b)
      {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}},   // the cursor on the second point
  };
  for (const Three& t : cases) {
    MvlArc3 arc;
    EXPECT_FALSE(mvl_klidraw_arc3(t.a, t.b, t.c, arc));
  }
}

class ContourJoin : public korvtest::ModuleComponentsTest {
 protected:
  struct Segment {
    double from[2], to[2];
    double bulge, startWidth, endWidth;
  };
  // A segment polyline of the old form, as PEDIT leaves it.
  static void segment(const Segment& s, kds_name ss) {
    const double zero[3] = {0, 0, 0}, normal[3] = {0, 0, 1};
    KvRbChain h(kvutBuildList(RTDXF0, "POLYLINE", 66, 1, 70, 0, 10, zero, 210, normal, 0));
    ASSERT_EQ(kvdbEntMake(h.get()), RTNORM);
    const double a[3] = {s.from[0], s.from[1], 0}, b[3] = {s.to[0], s.to[1], 0};
    KvRbChain v1(kvutBuildList(RTDXF0, "VERTEX", 10, a, 40, s.startWidth, 41, s.endWidth, 42, s.bulge, 70, 0, 0));
    KvRbChain v2(kvutBuildList(RTDXF0, "VERTEX", 10, b, 40, 0.0, 41, 0.0, 42, 0.0, 70, 0, 0));
    KvRbChain end(kvutBuildList(RTDXF0, "SEQEND", 0));
    ASSERT_EQ(kvdbEntMake(v1.get()), RTNORM);
    ASSERT_EQ(kvdbEntMake(v2.get()), RTNORM);
    kds_name last = {0, 0};
    ASSERT_EQ(kvdbEntMake(end.get()), RTNORM);
    ASSERT_EQ(kvdbEntLast(last), RTNORM);
    ASSERT_EQ(kvedSSAdd(last, ss[0] || ss[1] ? ss : nullptr, ss), RTNORM);
  }
  struct Vertex {
    double x, y, bulge, startWidth, endWidth;
  };
  // The vertices of the drawing's last polyline, and its closed flag.
  static std::vector<Vertex> joined(int& closed) {
    std::vector<Vertex> out;
    kds_name e = {0, 0}, header = {0, 0};
    for (int st = kvdbEntNext(nullptr, e); st == RTNORM; st = kvdbEntNext(e, e)) {
      KvRbChain l(kvdbEntGet(e));
      for (const resbuf* r = l.get(); r; r = r->next)
        if (r->restype == 0 && std::string(r->resval.str) == "POLYLINE") header[0] = e[0], header[1] = e[1];
    }
    KvRbChain h(kvdbEntGet(header));
    for (const resbuf* r = h.get(); r; r = r->next)
      if (r->restype == 70) closed = r->resval.i16;
    for (int st = kvdbEntNext(header, e); st == RTNORM; st = kvdbEntNext(e, e)) {
      KvRbChain l(kvdbEntGet(e));
      Vertex v{};
      bool vertex = false;
      for (const resbuf* r = l.get(); r; r = r->next) {
        if (r->restype == 0) vertex = std::string(r->resval.str) == "VERTEX";
        if (r->restype == 10) v.x = r->resval.point[0], v.y = r->resval.point[1];
        if (r->restype == 42) v.bulge = r->resval.real;
        if (r->restype == 40) v.startWidth = r->resval.real;
        if (r->restype == 41) v.endWidth = r->resval.real;
      }
      if (!vertex) break;
      out.push_back(v);
    }
    return out;
  }
  KvHostOutputCapture output;
};

// Three segments from (0,0) over (10,0) and (10,10) back to the start: the middle one an arc
// with widths; each drawn forwards or backwards. The join always runs the same way round.
TEST_F(ContourJoin, SegmentsInAnyDirection) {
  const Segment forwards[] = {{{0, 0}, {10, 0}, 0, 0, 0}, {{10, 0}, {10, 10}, 0.5, 1, 2}, {{10, 10}, {0, 0}, 0, 0, 0}};
  const Segment backwards[] = {
      {{10, 0}, {0, 0}, 0, 0, 0}, {{10, 10}, {10, 0}, -0.5, 2, 1}, {{0, 0}, {10, 10}, 0, 0, 0}};
  for (int closedFlag = 0; closedFlag < 2; ++closedFlag) {
    for (int mask = 0; mask < 8; ++mask) {
      kvDocManagerPtr()->closeAll();
      ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
      kds_name ss = {0, 0};
      for (int i = 0; i < 3; ++i) segment(mask & (1 << i) ? backwards[i] : forwards[i], ss);
      const double start[3] = {0, 0, 0};
      ASSERT_EQ(mvl_klidraw_join(start, ss, closedFlag), 1);
      kvedSSFree(ss);
      int closed = -1;
      std::vector<Vertex> v = joined(closed);
      SCOPED_TRACE(::testing::Message() << "mask " << mask << " closed " << closedFlag);
      EXPECT_EQ(closed, closedFlag);
      ASSERT_EQ(v.size(), closedFlag ? 3u : 4u);
      const Vertex expected[] = {{0, 0, 0, 0, 0}, {10, 0, 0.5, 1, 2}, {10, 10, 0, 0, 0}, {0, 0, 0, 0, 0}};
      for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_NEAR(v[i].x, expected[i].x, 1e-12) << i;
        EXPECT_NEAR(v[i].y, expected[i].y, 1e-12) << i;
        EXPECT_NEAR(v[i].bulge, expected[i].bulge, 1e-12) << i;
        EXPECT_NEAR(v[i].startWidth, expected[i].startWidth, 1e-12) << i;
        EXPECT_NEAR(v[i].endWidth, expected[i].endWidth, 1e-12) << i;
      }
    }
  }
}

// FORCEUPD: the service updates while ARRAY runs, and is back as it was afterwards; without it,
// or while the service is not active, its update mode is left alone.
TEST_F(ContourJoin, ArrayForcesTheStructureUpdateForTheCommandOnly) {
  KvKn2dStructEmpty* service = kvmeKn2dStructStandIn();
  ASSERT_NE(service, nullptr);
  const double centre[3] = {0, 0, 0};
  KvRbChain circle(kvutBuildList(RTDXF0, "CIRCLE", 10, centre, 40, 1.0, 0));
  ASSERT_EQ(kvdbEntMake(circle.get()), RTNORM);
  kds_name last = {0, 0};
  ASSERT_EQ(kvdbEntLast(last), RTNORM);
  const double distance = 5;
  struct Case {
    bool active;
    int16_t force;
    int changes;
  } cases[] = {{true, 1, 2}, {true, 0, 0}, {false, 1, 0}};
  for (const Case& c : cases) {
    service->setActive(c.active);
    const int before = service->updateModeChanges();
    MvlArrayRequest r;
    ASSERT_EQ(kvedSSAdd(last, nullptr, r.set), RTNORM);
    r.type = 'R';
    r.rows = 1;
    r.columns = 2;
    r.columnDistance = &distance;
    r.forceUpdate = c.force;
    EXPECT_EQ(mvl_array(&r), 1);
    kvedSSFree(r.set);
    EXPECT_EQ(service->updateModeChanges() - before, c.changes);
    EXPECT_EQ(service->updateMode(), 0);
  }
  service->setActive(false);
}

}  // namespace
