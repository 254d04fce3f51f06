// Intersections of two entities in their common plane (normals near Z, in the band between 1/64
// and 1/16, opposite; collinear, parallel and skew lines), polyline walks in the order of the
// sides, rays and construction lines meeting polylines, the segment and ray shortcuts, and the
// break of an old-style polyline, saved and read back by ezdxf.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/rb_list.h"
#include "korvm/geometry/geometry_services.h"
#include "korvm/geometry/entity_groups.h"
#include "korvm/geometry/entity_intersections.h"
#include "tests/support/module_fixture.h"
#include "tests/support/run_program.h"

namespace {

// Pairs of entities are built as result-buffer lists or as real drawing entities, intersected, and
// checked against hand-worked points. The table tests go through intersect(), which takes over
// both lists, calls mvl_intepl and copies the points out, so they need no drawing. The
// EntityIntersectionsDoc tests make entities in a document and reach them by name. Its break tests
// call breakAt() and then walk the drawing again with polylines(), because the outcome of a break
// is what the drawing holds afterwards as well as the returned number.
constexpr double kPi = 3.14159265358979323846;
using Pts = std::vector<std::array<double, 3>>;

// The caller owns the returned chain. For RAY and XLINE the second argument goes unchanged into
// group 11, so a unit vector such as {1, 0, 0} belongs there and not an end point.
resbuf* line(std::array<double, 3> a, std::array<double, 3> b, const char* type = "LINE") {
  return kvutBuildList(RTDXF0, type, 10, a.data(), 11, b.data(), RTNONE);
}
resbuf* circle(std::array<double, 3> c, double r, std::array<double, 3> n = {0, 0, 1}) {
  return kvutBuildList(RTDXF0, "CIRCLE", 10, c.data(), 40, r, 210, n.data(), RTNONE);
}
// Angles are in radians, and the centre and angles are read in the entity's own system. For normal
// -Z that system maps its (x, y, z) to world (-x, y, -z), so a centre of (-1, 0, 0) lies at world
// (1, 0, 0).
resbuf* arc(std::array<double, 3> c, double r, double s, double e, std::array<double, 3> n = {0, 0, 1}) {
  return kvutBuildList(RTDXF0, "ARC", 10, c.data(), 40, r, 50, s, 51, e, 210, n.data(), RTNONE);
}
// Centre and major axis are world coordinates here, unlike the circle's and arc's centre. The
// minor axis follows from normal x major, so normal -Z with major (2, 0, 0) and ratio 0.5 gives a
// minor axis of (0, -1, 0) and parameters that run clockwise seen from above.
resbuf* ellipse(std::array<double, 3> c, std::array<double, 3> major, double ratio, double s, double e,
                std::array<double, 3> n = {0, 0, 1}) {
  return kvutBuildList(RTDXF0, "ELLIPSE", 10, c.data(), 11, major.data(), 210, n.data(), 40, ratio, 41, s, 42, e,
                       RTNONE);
}
// A lightweight polyline through (x y bulge) points.
resbuf* lw(const std::vector<std::array<double, 3>>& pts, int closed, double elevation = 0,
           std::array<double, 3> n = {0, 0, 1}) {
  // Group 90 is taken from the vertex vector, so the announced count agrees with the 10/42 pairs
  // appended below.
  KvRbChain list(kvutBuildList(RTDXF0, "LWPOLYLINE", 90, static_cast<int>(pts.size()), 70, closed, 38, elevation,
                               210, n.data(), RTNONE));
  KvRbAppender out(list);
  for (const auto& p : pts) {
    // The third number of p is the bulge, not a height. The height of the whole polyline is the
    // elevation in group 38.
    const double pt[3] = {p[0], p[1], 0};
    out.append(kvutBuildList(10, pt, 42, p[2], RTNONE));
  }
  return list.release();
}

// mvl_intepl on two lists: the status and the points.
int intersect(resbuf* a, resbuf* b, Pts& out, int removeDuplicates = 1) {
  // Both chains are owned from here on, so a list passed in is good for one call and must not be
  // used by the caller afterwards.
  KvRbChain ha(a), hb(b);
  // The names stay {0, 0}, so the entities come from the lists alone. The point pointer starts
  // null and the count at -7, which leaves both for the call to fill in before the loop reads a
  // point.
  MvlIntRequest r{{0, 0}, ha.get(), {0, 0}, hb.get(), static_cast<int16_t>(removeDuplicates), nullptr, -7, 0};
  const int status = mvl_intepl(&r);
  out.clear();
  for (int i = 0; i < r.count; ++i) out.push_back({r.points[i][0], r.points[i][1], r.points[i][2]});
  return status;
}

void expectPoints(const Pts& got, const Pts& want, const std::string& what) {
  // A wrong count ends this helper before the loop could index past the end of got. The calling
  // test itself goes on with its next case.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i][k], want[i][k], 1e-9) << what << " point " << i << " coord " << k;
}

// A point of a circle of the normal in world coordinates (the entity's own system by the
// arbitrary-axis rule).
std::array<double, 3> onCircle(std::array<double, 3> n, double r, double angle) {
  // The normal must be brought to unit length first, since callers may pass one such as (0.03, 0,
  // 1). With z and x as perpendicular unit vectors, y = z x x is one too, and every angle gives a
  // point at distance r from the world origin.
  const KvGeVector3d z = KvGeVector3d(n[0], n[1], n[2]).normal();
  const KvGeVector3d x = kvgeArbitraryXAxis(z);
  const KvGeVector3d y = z.crossProduct(x);
  const KvGeVector3d p = x * (r * std::cos(angle)) + y * (r * std::sin(angle));
  return {p.x, p.y, p.z};
}

TEST(EntityIntersections, CommonPlaneTable) {
  const std::array<double, 3> band = {0.03, 0.0, 1.0};  // within 1/16 but not 1/64 of Z
  // The length is about 1.00045, so the unit normal tilts by about 0.02999 in x. That still lies
  // between 1/64 = 0.015625 and 1/16 = 0.0625, so normalising does not move the case out of the
  // band.
  const double bl = std::sqrt(0.03 * 0.03 + 1);
  const std::array<double, 3> bandUnit = {0.03 / bl, 0, 1 / bl};
  // The test line is the chord between these two points of the circle, so its own ends are the
  // expected answers. The arc from 0 to 1.0 radian holds the angle 0.3 but not 2.0, which leaves
  // p1 alone.
  const auto p1 = onCircle(bandUnit, 2, 0.3), p2 = onCircle(bandUnit, 2, 2.0);
  struct Case {
    const char* what;
    resbuf* a;
    resbuf* b;
    // Status 1 with no points means the pair was worked out and does not meet, as for the skew
    // lines. Status 0 means the pair was not accepted, as for the POINT and the old-style polyline
    // given as a bare list.
    int status;
    Pts want;
  } cases[] = {
      {"line and circle in XY", line({-5, 0, 0}, {5, 0, 0}), circle({0, 0, 0}, 2), 1, {{-2, 0, 0}, {2, 0, 0}}},
      {"circles at elevations 0 and 5", circle({0, 0, 0}, 2), circle({1, 0, 5}, 2), 1, {}},
      {"line and circle at elevation 5", line({0, 0, 5}, {10, 0, 5}), circle({5, 0, 5}, 2), 1,
       {{3, 0, 5}, {7, 0, 5}}},
      {"line off the circle's plane", line({0, 0, 5}, {10, 0, 6}), circle({5, 0, 5}, 2), 1, {}},
      {"skew lines", line({0, 0, 0}, {10, 0, 0}), line({5, -5, 1}, {5, 5, 1}), 1, {}},
      {"lines crossing in a tilted plane", line({0, 0, 0}, {10, 0, 10}), line({5, -5, 5}, {5, 5, 5}), 1,
       {{5, 0, 5}}},
      {"parallel lines apart", line({0, 0, 0}, {10, 0, 0}), line({0, 1, 1}, {10, 1, 1}), 1, {}},
      {"collinear lines overlapping", line({0, 0, 3}, {10, 10, 3}), line({5, 5, 3}, {20, 20, 3}), 1,
       {{5, 5, 3}, {10, 10, 3}}},
      {"circle of normal -Z", line({-10, 0, 0}, {0, 0, 0}), circle({3, 0, 0}, 2, {0, 0, -1}), 1,
       {{-5, 0, 0}, {-1, 0, 0}}},
      // The arc of normal -Z from 0 to 90 degrees of its own system lies in the world's second
      // quadrant.
      {"arc of normal -Z", line({-2, 0.5, 0}, {2, 0.5, 0}), arc({0, 0, 0}, 1, 0, kPi / 2, {0, 0, -1}), 1,
       {{-std::sqrt(0.75), 0.5, 0}}},
      {"arc of normal -Z, line first and elevated", line({-2, 0.5, -4}, {2, 0.5, -4}),
       arc({0, 0, 4}, 1, 0, kPi / 2, {0, 0, -1}), 1, {{-std::sqrt(0.75), 0.5, -4}}},
      {"circle in the 1/64-1/16 band", line(p1, p2), circle({0, 0, 0}, 2, band), 1, {p1, p2}},
      {"arc in the band, one end inside", line(p1, p2), arc({0, 0, 0}, 2, 0, 1.0, band), 1, {p1}},
      {"two arcs, opposite normals", arc({0, 0, 0}, 1, 0, kPi, {0, 0, 1}), arc({-1, 0, 0}, 1, 0, kPi, {0, 0, -1}),
       1, {{0.5, std::sqrt(0.75), 0}}},
      // The ellipse of normal -Z from parameter 0 to 90 degrees runs through the fourth quadrant.
      {"ellipse of normal -Z", line({1, -5, 0}, {1, 5, 0}), ellipse({0, 0, 0}, {2, 0, 0}, 0.5, 0, kPi / 2, {0, 0, -1}),
       1, {{1, -std::sqrt(0.75), 0}}},
      {"ray and circle", line({0, 0, 0}, {1, 0, 0}, "RAY"), circle({0, 0, 0}, 2), 1, {{2, 0, 0}}},
      {"construction line and circle", line({0, 0, 0}, {1, 0, 0}, "XLINE"), circle({0, 0, 0}, 2), 1,
       {{2, 0, 0}, {-2, 0, 0}}},
      {"a point is no partner", kvutBuildList(RTDXF0, "POINT", 10, std::array<double, 3>{0, 0, 0}.data(), RTNONE),
       circle({0, 0, 0}, 2), 0, {}},
      {"an old-style polyline as a list", kvutBuildList(RTDXF0, "POLYLINE", 70, 0, RTNONE), circle({0, 0, 0}, 2), 0,
       {}},
  };
  // Taken by reference because the expected points are sorted in place below. The lists in c are
  // used up by intersect(), so a case can run once.
  for (Case& c : cases) {
    Pts got;
    // Order-insensitive where the routine may answer either way: compare sorted by x.
    EXPECT_EQ(intersect(c.a, c.b, got), c.status) << c.what;
    // Comparing x alone is enough here: no case expects two points with the same x. A new case
    // with two points on one vertical line would need y compared as well.
    auto byX = [](const std::array<double, 3>& u, const std::array<double, 3>& v) { return u[0] < v[0]; };
    std::sort(got.begin(), got.end(), byX);
    std::sort(c.want.begin(), c.want.end(), byX);
    expectPoints(got, c.want, c.what);
  }
}

TEST(EntityIntersections, PolylineWalks) {
  // Counter-clockwise from the origin, the third number being a bulge of 0. The side order is
  // bottom, right, top, left, and the expected orders below rest on it: the line at y = 5 gives
  // (10, 5) on the right side before (0, 5) on the left.
  const std::vector<std::array<double, 3>> square = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  struct Case {
    const char* what;
    resbuf* a;
    resbuf* b;
    // The line through the corner (0, 0) meets both the bottom and the left side there. With 1 the
    // two equal hits become one point, with 0 both are returned.
    int removeDuplicates;
    Pts want;  // in this order
  } cases[] = {
      {"closed square and a line: in the order of the sides", lw(square, 1), line({12, 5, 0}, {-2, 5, 0}), 1,
       {{10, 5, 0}, {0, 5, 0}}},
      {"line first, square second", line({5, -2, 0}, {5, 12, 0}), lw(square, 1), 1, {{5, 0, 0}, {5, 10, 0}}},
      {"open square misses the closing side", lw(square, 0), line({12, 5, 0}, {-2, 5, 0}), 1, {{10, 5, 0}}},
      // A ray's and a construction line's group 11 is a direction.
      {"ray from inside", lw(square, 1), line({5, 5, 0}, {1, 0, 0}, "RAY"), 1, {{10, 5, 0}}},
      {"construction line", lw(square, 1), line({5, 5, 0}, {1, 0, 0}, "XLINE"), 1, {{10, 5, 0}, {0, 5, 0}}},
      {"a line through a vertex, duplicates removed", lw(square, 1), line({-5, -5, 0}, {5, 5, 0}), 1, {{0, 0, 0}}},
      {"a line through a vertex, duplicates kept", lw(square, 1), line({-5, -5, 0}, {5, 5, 0}), 0,
       {{0, 0, 0}, {0, 0, 0}}},
      {"two polylines", lw({{0, 0, 0}, {10, 10, 0}}, 0), lw({{0, 10, 0}, {10, 0, 0}, {10, 10, 0}}, 0), 1,
       {{5, 5, 0}, {10, 10, 0}}},
      // An end short of the other polyline by less than the coarse tolerance still meets it.
      {"two polylines touching within the tolerance", lw({{0, 0, 0}, {10, 0, 0}}, 0),
       lw({{5, 1e-7, 0}, {5, 10, 0}}, 0), 1, {{5, 0, 0}}},
      {"two polylines apart", lw({{0, 0, 0}, {10, 0, 0}}, 0), lw({{5, 1e-3, 0}, {5, 10, 0}}, 0), 1, {}},
      // A half circle below the chord from (0,0) to (10,0) (bulge 1, counter-clockwise).
      {"arc segment and a line", lw({{0, 0, 1}, {10, 0, 0}}, 0), line({5, -10, 0}, {5, 10, 0}), 1, {{5, -5, 0}}},
      // Normal -Z, elevation 2: its own (0,0)-(10,0) lies at world (0,0,-2)-(-10,0,-2).
      {"polyline of normal -Z", lw({{0, 0, 0}, {10, 0, 0}}, 0, 2, {0, 0, -1}), line({-5, -5, -2}, {-5, 5, -2}), 1,
       {{-5, 0, -2}}},
      {"polyline of normal -Z, arc segment", lw({{0, 0, 1}, {10, 0, 0}}, 0, 0, {0, 0, -1}),
       line({-5, -10, 0}, {-5, 10, 0}), 1, {{-5, -5, 0}}},
  };
  for (Case& c : cases) {
    Pts got;
    // Two polylines that miss each other still give status 1, so the status is the same for the
    // whole table and the number of points tells the cases apart.
    EXPECT_EQ(intersect(c.a, c.b, got, c.removeDuplicates), 1) << c.what;
    // No sorting here, since the order is part of what is checked. For the gap of 1e-7 the
    // expected point is (5, 0, 0); an answer at y = 1e-7 would miss the 1e-9 tolerance, so the
    // point must lie on the first polyline.
    expectPoints(got, c.want, c.what);
  }
}

TEST(EntityIntersections, SegmentsAndShortcuts) {
  double out[4][3], centre[3] = {}, radius = 0;
  const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {5, -10, 0}, d[3] = {5, 10, 0};
  KvRbChain cut(line({5, -10, 0}, {5, 10, 0}));
  // A bulge of 1 over the chord from (0, 0) to (10, 0) is a half circle with centre (5, 0) and
  // radius 5, which the vertical line meets at (5, -5). The return value is the number of points,
  // and the centre and radius of the arc come back through the last two arguments.
  ASSERT_EQ(mvl_int1seg(a, b, 1.0, cut.get(), 3, out, centre, &radius), 1);
  EXPECT_NEAR(out[0][1], -5, 1e-9);
  EXPECT_NEAR(centre[0], 5, 1e-9);
  EXPECT_NEAR(radius, 5, 1e-9);
  KvRbChain pt(kvutBuildList(RTDXF0, "POINT", 10, a, RTNONE));
  EXPECT_EQ(mvl_int1seg(a, b, 0.0, pt.get(), 7, out, nullptr, nullptr), 0);
  EXPECT_EQ(mvl_int2seg(a, b, 0.0, c, d, 0.0, out), 1);
  EXPECT_NEAR(out[0][0], 5, 1e-9);
  // Same two chords as in the call before, but the first is now a half circle, so the meeting
  // point moves from (5, 0) to (5, -5).
  EXPECT_EQ(mvl_int2seg(a, b, 1.0, c, d, 0.0, out), 1);
  EXPECT_NEAR(out[0][1], -5, 1e-9);
  EXPECT_EQ(mvl_int_entget(nullptr), nullptr);
  const kds_name none = {0, 0};
  // Starts at a number that cannot be the answer, so the 0 checked below must have been written by
  // the call even though it fails.
  int count = 99;
  EXPECT_EQ(mvl_intelray(a, b, none, 1, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(mvl_intel(a, b, none, 1), 0);

  double pts[][3] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  int n = 5;
  // Only neighbours that are equal are merged: A A B A A becomes A B A. The last A stays although
  // it equals the first, because B stands between them. The count goes in and comes out through
  // the same argument.
  mvl_int_rm_consecutive(pts, &n);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(pts[1][0], 1);
  EXPECT_EQ(pts[2][0], 0);
}

class EntityIntersectionsDoc : public korvtest::ModuleComponentsTest {
 protected:
  void oldPolyline(kds_name out, const std::vector<std::array<double, 3>>& pts, int flags = 0,
                   const char* layer = "0") {
    make(kvutBuildList(RTDXF0, "POLYLINE", 8, layer, 66, 1, 70, flags, RTNONE));
    for (const auto& p : pts) {
      const double pt[3] = {p[0], p[1], 0};
      make(kvutBuildList(RTDXF0, "VERTEX", 8, layer, 10, pt, 42, p[2], RTNONE));
    }
    make(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
    // The name is fetched after the SEQEND has closed the polyline, so nothing else may be made in
    // between. A failure here ends the helper, not the test that called it.
    ASSERT_EQ(kvdbEntLast(out), RTNORM);
  }
  // The (x y bulge) vertices of every visible polyline of the drawing, in drawing order.
  std::vector<std::vector<std::array<double, 3>>> polylines() {
    std::vector<std::vector<std::array<double, 3>>> out;
    kds_name at = {0, 0};
    for (bool ok = kvdbEntNext(nullptr, at) == RTNORM; ok; ok = kvdbEntNext(at, at) == RTNORM) {
      KvRbChain l(kvdbEntGet(at));
      const char* type = mvl_entassoc(0, l.get())->resval.str;
      // The walk meets a polyline's header before its vertices, so opening a new entry at the
      // header makes back() the right owner for the VERTEX records that follow.
      if (std::string(type) == "POLYLINE") out.emplace_back();
      if (std::string(type) == "VERTEX") {
        const resbuf* p = mvl_entassoc(10, l.get());
        const resbuf* b = mvl_entassoc(42, l.get());
        // A vertex list without group 42 counts as a bulge of 0, a straight segment.
        out.back().push_back({p->resval.point[0], p->resval.point[1], b ? b->resval.real : 0});
      }
    }
    return out;
  }
  // The list is read afresh from the drawing for each break. The tests below expect -1 for a
  // polyline that was broken, 1 when nothing crosses it, and 0 when the input is refused or the
  // original cannot be erased.
  int16_t breakAt(const kds_name pl, const kds_name cutter) {
    KvRbChain list(kvdbEntGet(pl));
    return mvl_brk1platint(list.get(), cutter);
  }
};

TEST_F(EntityIntersectionsDoc, RaysAndNamedEntities) {
  kds_name c, square, erased;
  make(circle({0, 0, 0}, 2), c);
  const double centre[3] = {0, 0, 0}, right[3] = {1, 0, 0}, onIt[3] = {2, 0, 0}, inwards[3] = {-1, 0, 0};
  int count = 0;
  EXPECT_EQ(mvl_intelray(centre, right, c, 1, &count), 1);
  EXPECT_EQ(count, 1);
  // The ray starts on the circle at (2, 0, 0) and leaves it at (-2, 0, 0). The count comes back as
  // -2 while the call still answers 1, so a caller must not take a negative count for a failure.
  EXPECT_EQ(mvl_intelray(onIt, inwards, c, 1, &count), 1);
  EXPECT_EQ(count, -2);
  const double from[3] = {-5, 0, 0};
  // The segment ends at the centre, so it crosses the circle once, at (-2, 0, 0). This call
  // returns a status; the points are fetched separately through mvl_int_results.
  EXPECT_EQ(mvl_intel(from, centre, c, 1), 1);
  int n = 0;
  double(*pts)[3] = mvl_int_results(&n);
  ASSERT_EQ(n, 1);
  EXPECT_NEAR(pts[0][0], -2, 1e-9);

  // An old-style polyline walked by its name; an erased entity is read and stays erased.
  oldPolyline(square, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, 1);
  make(line({12, 5, 0}, {-2, 5, 0}), erased);
  ASSERT_EQ(kvdbEntDel(erased), RTNORM);
  // Names with null lists this time, so the routine has to read both entities itself, the deleted
  // line included.
  MvlIntRequest r{{square[0], square[1]}, nullptr, {erased[0], erased[1]}, nullptr, 1, nullptr, 0, 0};
  ASSERT_EQ(mvl_intepl(&r), 1);
  ASSERT_EQ(r.count, 2);
  EXPECT_NEAR(r.points[0][0], 10, 1e-9);
  EXPECT_NEAR(r.points[1][0], 0, 1e-9);
  int isErased = 0;
  ASSERT_EQ(mvl_ele_is_erased(erased, &isErased), 1);
  EXPECT_EQ(isErased, 1);
  // A mesh yields nothing; a stale name cannot be read.
  kds_name mesh;
  oldPolyline(mesh, {{0, 0, 0}, {10, 0, 0}}, 16);
  MvlIntRequest m{{mesh[0], mesh[1]}, nullptr, {c[0], c[1]}, nullptr, 1, nullptr, 0, 0};
  EXPECT_EQ(mvl_intepl(&m), 1);
  EXPECT_EQ(m.count, 0);
  const kds_name stale = {123456789, 0};
  // The count starts at 5 so that the 0 below shows it is reset even when the entity cannot be
  // read.
  MvlIntRequest s{{stale[0], stale[1]}, nullptr, {c[0], c[1]}, nullptr, 1, nullptr, 5, 0};
  EXPECT_EQ(mvl_intepl(&s), 0);
  EXPECT_EQ(s.count, 0);
}

TEST_F(EntityIntersectionsDoc, BreakAtFirstIntersection) {
  kds_name pl, cutter;
  oldPolyline(pl, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {20, 10, 0}});
  make(line({5, 5, 0}, {15, 5, 0}), cutter);
  // The cutter runs along y = 5 and meets the polyline on the side from (10, 0) to (10, 10), so
  // the cut is at (10, 5). That point becomes the last vertex of the first part and the first
  // vertex of the second.
  ASSERT_EQ(breakAt(pl, cutter), -1);
  int isErased = 0;
  ASSERT_EQ(mvl_ele_is_erased(pl, &isErased), 1);
  EXPECT_EQ(isErased, 1);
  const auto parts = polylines();
  ASSERT_EQ(parts.size(), 2u);
  const std::vector<std::array<double, 3>> first = {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}};
  const std::vector<std::array<double, 3>> second = {{10, 5, 0}, {10, 10, 0}, {20, 10, 0}};
  EXPECT_EQ(parts[0], first);
  EXPECT_EQ(parts[1], second);

  // Saved and read back: a clean audit and the two polylines.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("korv_brk_" + std::to_string(::getpid()) + ".dxf");
  ASSERT_EQ(kvDocManagerPtr()->saveDocument(doc, file.c_str()), RTNORM);
  // The read-back needs a Python with ezdxf. Without it this block is skipped and the checks above
  // stand alone.
  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0) {
    std::string out;
    const std::string cmd =
        "/usr/bin/python3 -c \"import ezdxf,sys; d=ezdxf.readfile(sys.argv[1]); a=d.audit(); "
        "print(len(a.errors), [[tuple(round(c, 6) for c in v.dxf.location)[:2] for v in p.vertices] "
        "for p in d.modelspace().query('POLYLINE')])\" '" +
        file.string() + "'";
    ASSERT_EQ(korvtest::runProgram(cmd, &out), 0) << out;
    EXPECT_EQ(out,
              "0 [[(0.0, 0.0), (10.0, 0.0), (10.0, 5.0)], [(10.0, 5.0), (10.0, 10.0), (20.0, 10.0)]]\n");
  }
  std::filesystem::remove(file);
}

TEST_F(EntityIntersectionsDoc, BreakSplitsAnArcAndRefusesBadInput) {
  kds_name pl, cutter, other, lineName;
  // A half circle below (0,0)-(10,0), then a straight segment; the cut at (5,-5) halves the arc.
  oldPolyline(pl, {{0, 0, 1}, {10, 0, 0}, {20, 0, 0}});
  make(line({5, -10, 0}, {5, 10, 0}), cutter);
  ASSERT_EQ(breakAt(pl, cutter), -1);
  const auto parts = polylines();
  ASSERT_EQ(parts.size(), 2u);
  // A bulge is the tangent of a quarter of the arc's angle: the half circle has tan(45 degrees) =
  // 1, and each 90 degree half has tan(22.5 degrees), about 0.4142. Keeping the old bulge of 1 on
  // the halves would make them bulge too far.
  const double quarter = std::tan(kPi / 8);
  ASSERT_EQ(parts[0].size(), 2u);
  EXPECT_NEAR(parts[0][0][2], quarter, 1e-9);
  EXPECT_NEAR(parts[0][1][0], 5, 1e-9);
  EXPECT_NEAR(parts[0][1][1], -5, 1e-9);
  ASSERT_EQ(parts[1].size(), 3u);
  EXPECT_NEAR(parts[1][0][0], 5, 1e-9);
  EXPECT_NEAR(parts[1][0][1], -5, 1e-9);
  EXPECT_NEAR(parts[1][0][2], quarter, 1e-9);

  // Nothing crossed: 1 and nothing changes; bad input: 0 and nothing changes.
  oldPolyline(other, {{0, 20, 0}, {10, 20, 0}});
  // The cutter spans y from -10 to 10 and this polyline lies at y = 20.
  EXPECT_EQ(breakAt(other, cutter), 1);
  const kds_name none = {0, 0};
  EXPECT_EQ(breakAt(other, none), 0);
  make(line({0, 0, 0}, {1, 1, 0}), lineName);
  EXPECT_EQ(breakAt(lineName, cutter), 0);
  EXPECT_EQ(mvl_brk1platint(nullptr, cutter), 0);
  // The two halves of the first break and the untouched polyline: the refused calls have added
  // nothing.
  EXPECT_EQ(polylines().size(), 3u);
}

TEST_F(EntityIntersectionsDoc, BreakThatCannotEraseLeavesTheDrawingAsItWas) {
  kds_name pl, cutter;
  make(kvutBuildList(RTDXF0, "LAYER", 2, "LOCKED", 70, 4, RTNONE));
  oldPolyline(pl, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, 0, "LOCKED");
  make(line({5, -5, 0}, {5, 5, 0}), cutter);
  // The cutter does cross the first side at (5, 0), but the polyline is on a locked layer and
  // cannot be erased. The break must then answer 0 and leave no new part behind, or the drawing
  // would hold the polyline twice.
  EXPECT_EQ(breakAt(pl, cutter), 0);
  int isErased = 1;
  ASSERT_EQ(mvl_ele_is_erased(pl, &isErased), 1);
  EXPECT_EQ(isErased, 0);
  EXPECT_EQ(polylines().size(), 1u);
}

}  // namespace
