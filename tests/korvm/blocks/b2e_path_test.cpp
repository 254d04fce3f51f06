// Entities out of nested block references: every converter against the host transforming a copy
// of the entity by the same matrix, the path matrix with its error codes, and the layer,
// linetype and colour taken from the references around an entity.
#include "korvm/blocks/block_entities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_object.h"
#include "korvane/ge/kvge.h"
#include "korvm/base/rb_list.h"
#include "tests/support/module_fixture.h"

namespace {

// Entities are reduced to a Shape of world points, end pairs and lengths, so two lists that store
// the same geometry differently still compare equal. B2ePath::compare makes an entity twice, sends
// one list through mvl_b2e_trafo and the other entity through transformBy, and both results pass
// through shapeOf into expectSame. B2eNested adds two blocks, one referenced inside the other, and
// its SetUp must run first because it looks up the entity names and builds the path its tests use.
// The failure tests read the return value together with an error code and a location; from
// mvl_b2e_trafo 1 means converted, 0 failed and -1 skipped.
constexpr double kPi = 3.14159265358979323846;

using Point = std::array<double, 3>;

// Gives the first group with this code, or null when the list has none; callers that dereference
// it directly rely on the group being there.
resbuf* group(resbuf* list, int code) { return mvl_entassoc(code, list); }

Point pointOf(resbuf* list, int code) {
  resbuf* rb = group(list, code);
  return rb ? Point{rb->resval.point[0], rb->resval.point[1], rb->resval.point[2]} : Point{0, 0, 0};
}

// The fallback stands for a group the list leaves out: an ellipse without group 42 ends at 2 pi,
// while its missing start parameter becomes 0.
double realOf(resbuf* list, int code, double otherwise = 0) {
  resbuf* rb = group(list, code);
  return rb ? rb->resval.real : otherwise;
}

// An entity that lies parallel to the world's XY plane may carry no group 210, so a missing normal
// reads as the Z axis.
Point normalOf(resbuf* list) {
  resbuf* rb = group(list, 210);
  return rb ? Point{rb->resval.point[0], rb->resval.point[1], rb->resval.point[2]} : Point{0, 0, 1};
}

// Converts from the plane system given by the normal to world coordinates. A source of type
// RT3DPOINT names that system by its normal, and the zero left in the RTSHORT target names the
// world. Both systems share their origin, so a unit direction can be passed as a point too.
Point toWorld(const Point& p, const Point& normal) {
  resbuf from{}, to{};
  from.restype = RT3DPOINT;
  std::memcpy(from.resval.point, normal.data(), sizeof(double) * 3);
  to.restype = RTSHORT;
  Point out{};
  EXPECT_EQ(kvedTrans(p.data(), &from, &to, 0, out.data()), RTNORM);
  return out;
}

// The angle is measured in the entity's own plane, so the point is built there first and converted
// afterwards. The centre's z is the height above that plane and must go along.
Point ocsPolar(resbuf* list, const Point& centre, double angle, double r) {
  return toWorld({centre[0] + r * std::cos(angle), centre[1] + r * std::sin(angle), centre[2]}, normalOf(list));
}

// What an entity's geometry is, in world coordinates: points (some of them compared as an
// unordered pair) and lengths.
struct Shape {
  std::vector<Point> points;
  std::vector<Point> pair;  // compared in either order
  std::vector<double> lengths;
};

// Group 0 picks the branch, and the branch knows which groups are stored in the entity's plane
// (converted by toWorld) and which are in world coordinates already. A type without a branch
// yields an empty Shape, and two empty ones compare equal, so a kind added to the tests needs its
// branch here.
Shape shapeOf(resbuf* list) {
  Shape s;
  const std::string type = group(list, 0)->resval.str;
  const Point n = normalOf(list);
  if (type == "LINE") {
    s.points = {pointOf(list, 10), pointOf(list, 11)};
  } else if (type == "CIRCLE" || type == "ARC") {
    const Point c = pointOf(list, 10);
    const double r = realOf(list, 40);
    s.points = {toWorld(c, n)};
    s.lengths = {r};
    // End points are compared instead of the angles, because a mirrored arc may come back with a
    // flipped normal or with start and end exchanged and still be the same curve.
    if (type == "ARC") s.pair = {ocsPolar(list, c, realOf(list, 50), r), ocsPolar(list, c, realOf(list, 51), r)};
  } else if (type == "TEXT") {
    s.points = {toWorld(pointOf(list, 10), n)};
    s.lengths = {realOf(list, 40)};
  } else if (type == "MTEXT") {
    s.points = {pointOf(list, 10)};
    s.lengths = {realOf(list, 40)};
  } else if (type == "SOLID" || type == "TRACE") {
    for (int code = 10; code <= 13; ++code) s.points.push_back(toWorld(pointOf(list, code), n));
  } else if (type == "3DFACE" || type == "SPLINE") {
    // Corners of a face and control points of a spline are world points. A spline repeats group
    // 10, hence the walk over the whole list, and its groups 11 to 13 are left out because they
    // are no control points.
    for (resbuf* rb = list; rb; rb = rb->next)
      if (rb->restype == 10 || (type == "3DFACE" && rb->restype >= 11 && rb->restype <= 13))
        s.points.push_back({rb->resval.point[0], rb->resval.point[1], rb->resval.point[2]});
  } else if (type == "XLINE" || type == "RAY" || type == "POINT") {
    s.points = {pointOf(list, 10)};
    if (type != "POINT") s.points.push_back(pointOf(list, 11));
  } else if (type == "ELLIPSE") {
    const Point c = pointOf(list, 10), a = pointOf(list, 11);
    const double ratio = realOf(list, 40);
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    // The minor axis is not stored: it is the normal crossed with the major axis, times the ratio.
    // For the major axis (2,0,0), normal Z and ratio 0.5 this gives (0,1,0).
    const Point b = {(n[1] * a[2] - n[2] * a[1]) * ratio, (n[2] * a[0] - n[0] * a[2]) * ratio,
                     (n[0] * a[1] - n[1] * a[0]) * ratio};
    // Point of the ellipse at parameter t, which is no polar angle: centre + a cos t + b sin t.
    // With centre (1,1,0) and the axes above, t = 0.5 lies near (2.755, 1.479, 0).
    auto at = [&](double t) {
      return Point{c[0] + a[0] * std::cos(t) + b[0] * std::sin(t), c[1] + a[1] * std::cos(t) + b[1] * std::sin(t),
                   c[2] + a[2] * std::cos(t) + b[2] * std::sin(t)};
    };
    s.points = {c};
    s.lengths = {la, la * ratio};
    s.pair = {at(realOf(list, 41)), at(realOf(list, 42, 2 * kPi))};
  } else if (type == "LWPOLYLINE") {
    // The vertices are two-dimensional and share this one height, so it has to be known before the
    // first of them is converted.
    const double elevation = realOf(list, 38);
    for (resbuf* rb = list; rb; rb = rb->next) {
      if (rb->restype == 10) s.points.push_back(toWorld({rb->resval.point[0], rb->resval.point[1], elevation}, n));
      // Start and end widths are lengths and grow with the scale; they are collected in list
      // order, so both lists must hold equally many.
      if (rb->restype == 40 || rb->restype == 41) s.lengths.push_back(rb->resval.real);
    }
  } else if (type == "INSERT") {
    s.points = {toWorld(pointOf(list, 10), n)};
    s.lengths = {realOf(list, 41), realOf(list, 42), realOf(list, 43)};
  } else if (type == "DIMENSION") {
    // The defining points in the world, the text's middle in the plane, the rotation as a
    // direction, the leader length.
    for (int code : {10, 13, 14, 15, 16})
      if (group(list, code)) s.points.push_back(pointOf(list, code));
    s.points.push_back(toWorld(pointOf(list, 11), n));
    // The plain angle would not compare: it counts from the plane's x axis, which changes with the
    // normal. Its direction in the world stays the same whichever normal the list uses.
    if (group(list, 50)) s.points.push_back(toWorld({std::cos(realOf(list, 50)), std::sin(realOf(list, 50)), 0}, n));
    if (group(list, 40)) s.lengths = {realOf(list, 40)};
  } else if (type == "LEADER" || type == "MLINE" || type == "TOLERANCE") {
    // World points and unit directions.
    for (resbuf* rb = list; rb; rb = rb->next)
      if ((rb->restype >= 10 && rb->restype <= 13) || rb->restype == 211)
        s.points.push_back({rb->resval.point[0], rb->resval.point[1], rb->resval.point[2]});
  } else if (type == "SHAPE") {
    const double a = realOf(list, 50);
    s.points = {toWorld(pointOf(list, 10), n), toWorld({std::cos(a), std::sin(a), 0}, n)};
  }
  return s;
}

void expectSame(const Shape& ours, const Shape& host, const std::string& what) {
  // The sizes are asserted before the loops, since a differing count would otherwise index past
  // the end of the shorter vector.
  ASSERT_EQ(ours.points.size(), host.points.size()) << what;
  for (size_t i = 0; i < ours.points.size(); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(ours.points[i][k], host.points[i][k], 1e-9) << what << " point " << i;
  ASSERT_EQ(ours.lengths.size(), host.lengths.size()) << what;
  for (size_t i = 0; i < ours.lengths.size(); ++i) EXPECT_NEAR(ours.lengths[i], host.lengths[i], 1e-9) << what;
  ASSERT_EQ(ours.pair.size(), host.pair.size()) << what;
  if (ours.pair.size() == 2) {
    auto d = [](const Point& a, const Point& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); };
    // Both ends are summed under one assignment, so two of our ends cannot both match the same
    // host end. For ours (A,B) and the host's (B,A), straight is twice the distance AB and crossed
    // is 0, which passes.
    const double straight = d(ours.pair[0], host.pair[0]) + d(ours.pair[1], host.pair[1]);
    const double crossed = d(ours.pair[0], host.pair[1]) + d(ours.pair[1], host.pair[0]);
    EXPECT_LT(std::min(straight, crossed), 1e-9) << what << " end points";
  }
}

// Column form: turned about the axis by the angle, scaled (sx may be negative: a mirror), moved.
KvGeMatrix3d transform(double angle, const KvGeVector3d& axis, double sx, double s, const KvGeVector3d& move) {
  KvGeMatrix3d scale;
  scale.entry[0][0] = sx;
  scale.entry[1][1] = s;
  scale.entry[2][2] = s;
  // The rightmost factor acts first: scale, then turn, then move. With angle 0, sx -2 and a move
  // of (1,0,0), the point (4,0,0) goes to -8 and then to -7.
  return KvGeMatrix3d::translation(move) * KvGeMatrix3d::rotation(angle, axis) * scale;
}

// Fixture for the converters that need no block path, and the base of the nested one.
class B2ePath : public korvtest::ModuleComponentsTest {
 protected:
  // The entity made twice: one list converted by us, one copy transformed by the host.
  void compare(resbuf* (*build)(), const KvGeMatrix3d& m, const std::string& what) {
    kds_name ours = {0, 0}, theirs = {0, 0};
    // The builder is called once per entity, so each make gets a list of its own.
    make(build(), ours);
    make(build(), theirs);
    // Our side starts from the list the drawing gives back, not from the one that was built, so
    // the converter sees the groups as the host writes them.
    KvRbChain list(kvdbEntGet(ours));
    ASSERT_TRUE(list) << what;
    double matrix[4][4];
    std::memcpy(matrix, m.entry, sizeof matrix);
    int16_t code = 0, location = 0;
    // The converter receives the address of the list's head and may change it, so the chain gives
    // up ownership for the call and afterwards takes whatever pointer is left.
    resbuf* held = list.release();
    ASSERT_EQ(mvl_b2e_trafo(&held, matrix, nullptr, &code, &location, 0), 1) << what;
    list.reset(held);
    KvDbObjectId id;
    ASSERT_EQ(kvdbGetObjectId(id, theirs), Kv::eOk);
    {
      // The inner block closes the entity again before its list is read below; until then it is
      // open for writing.
      KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForWrite);
      ASSERT_TRUE(e);
      ASSERT_EQ(e->transformBy(m), Kv::eOk) << what;
    }
    KvRbChain host(kvdbEntGet(theirs));
    expectSame(shapeOf(list.get()), shapeOf(host.get()), what);
  }
};

TEST_F(B2ePath, ConvertersAgreeWithTheHostsTransform) {
  // The block "B" has to exist before the INSERT kind below can refer to it.
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "B", 70, 0, 10, Point{0, 0, 0}.data(), 0));
  make(kvutBuildList(RTDXF0, "LINE", 10, Point{0, 0, 0}.data(), 11, Point{1, 0, 0}.data(), 0));
  make(kvutBuildList(RTDXF0, "ENDBLK", 0));
  struct Kind {
    const char* name;
    resbuf* (*build)();
  } kinds[] = {
      {"LINE", [] { return kvutBuildList(RTDXF0, "LINE", 10, Point{1, 2, 0}.data(), 11, Point{4, -1, 2}.data(), 0); }},
      {"CIRCLE", [] { return kvutBuildList(RTDXF0, "CIRCLE", 10, Point{1, 2, 0}.data(), 40, 1.5, 0); }},
      {"ARC", [] {
         // The height of 0.5 makes the centre's distance from the plane count once the matrix
         // tilts or moves the arc.
         return kvutBuildList(RTDXF0, "ARC", 10, Point{1, 2, 0.5}.data(), 40, 1.5, 50, 0.3, 51, 2.0, 0);
       }},
      {"TEXT", [] {
         return kvutBuildList(RTDXF0, "TEXT", 10, Point{1, 2, 0}.data(), 40, 0.7, 1, "t", 50, 0.4, 0);
       }},
      {"MTEXT", [] { return kvutBuildList(RTDXF0, "MTEXT", 10, Point{1, 2, 0}.data(), 40, 0.7, 1, "m", 0); }},
      {"SOLID", [] {
         return kvutBuildList(RTDXF0, "SOLID", 10, Point{0, 0, 0}.data(), 11, Point{2, 0, 0}.data(), 12,
                              Point{0, 1, 0}.data(), 13, Point{2, 1, 0}.data(), 0);
       }},
      {"TRACE", [] {
         return kvutBuildList(RTDXF0, "TRACE", 10, Point{0, 0, 0}.data(), 11, Point{2, 0, 0}.data(), 12,
                              Point{0, 1, 0}.data(), 13, Point{2, 1, 0}.data(), 0);
       }},
      {"3DFACE", [] {
         return kvutBuildList(RTDXF0, "3DFACE", 10, Point{0, 0, 0}.data(), 11, Point{2, 0, 1}.data(), 12,
                              Point{2, 1, 0}.data(), 13, Point{0, 1, 1}.data(), 0);
       }},
      {"XLINE", [] {
         // A direction that already has length 1: 0.36 + 0.64 = 1.
         return kvutBuildList(RTDXF0, "XLINE", 10, Point{1, 1, 0}.data(), 11, Point{0.6, 0.8, 0}.data(), 0);
       }},
      {"RAY", [] { return kvutBuildList(RTDXF0, "RAY", 10, Point{1, 1, 0}.data(), 11, Point{0, 0, 1}.data(), 0); }},
      {"POINT", [] { return kvutBuildList(RTDXF0, "POINT", 10, Point{3, 1, 2}.data(), 0); }},
      {"ELLIPSE", [] {
         return kvutBuildList(RTDXF0, "ELLIPSE", 10, Point{1, 1, 0}.data(), 11, Point{2, 0, 0}.data(), 40, 0.5, 41,
                              0.5, 42, 2.5, 0);
       }},
      {"LWPOLYLINE", [] {
         // Group 90 announces two vertices. The first has widths 0.2 and 0.4 and a bulge, the
         // second leaves them out, and both lie at the height 1.5 of group 38.
         return kvutBuildList(RTDXF0, "LWPOLYLINE", 90, 2, 70, 0, 38, 1.5, 10, Point{0, 0, 0}.data(), 40, 0.2, 41,
                              0.4, 42, 0.5, 10, Point{3, 1, 0}.data(), 0);
       }},
      {"INSERT", [] {
         return kvutBuildList(RTDXF0, "INSERT", 2, "B", 10, Point{1, 2, 0}.data(), 41, 2.0, 42, 2.0, 43,
                              2.0, 50, 0.3, 0);
       }},
      {"rotated DIMENSION", [] {
         return kvutBuildList(RTDXF0, "DIMENSION", 70, 0, 10, Point{0, 3, 0}.data(), 11, Point{2, 3.5, 0}.data(), 13,
                              Point{0, 0, 0}.data(), 14, Point{4, 1, 0}.data(), 50, 0.2, 0);
       }},
      {"radius DIMENSION", [] {
         return kvutBuildList(RTDXF0, "DIMENSION", 70, 4, 10, Point{1, 1, 0}.data(), 11, Point{3, 2, 0}.data(), 15,
                              Point{3, 1, 0}.data(), 40, 1.5, 0);
       }},
      {"LEADER", [] {
         return kvutBuildList(RTDXF0, "LEADER", 3, "Standard", 71, 1, 76, 3, 10, Point{0, 0, 0}.data(), 10,
                              Point{2, 1, 0}.data(), 10, Point{4, 1, 0}.data(), 211, Point{1, 0, 0}.data(), 0);
       }},
      {"MLINE", [] {
         // Group 72 announces two vertices, and each follows as a point in 11 with its two
         // directions in 12 and 13; shapeOf gathers all of them in that order.
         return kvutBuildList(RTDXF0, "MLINE", 2, "STANDARD", 40, 1.0, 70, 0, 71, 1, 72, 2, 73, 2, 10,
                              Point{0, 0, 0}.data(), 11, Point{0, 0, 0}.data(), 12, Point{1, 0, 0}.data(), 13,
                              Point{0, 1, 0}.data(), 11, Point{3, 0, 0}.data(), 12, Point{1, 0, 0}.data(), 13,
                              Point{0, 1, 0}.data(), 0);
       }},
      {"SHAPE", [] {
         return kvutBuildList(RTDXF0, "SHAPE", 10, Point{1, 2, 0}.data(), 40, 2.0, 2, "S", 50, 0.6, 0);
       }},
      {"TOLERANCE", [] {
         return kvutBuildList(RTDXF0, "TOLERANCE", 3, "Standard", 10, Point{1, 2, 0}.data(), 1, "{\\Fgdt;j}%%v0.1",
                              11, Point{0.6, 0.8, 0}.data(), 0);
       }},
  };
  // Each scale has the same size along all three axes, apart from the sign in the mirror, so a
  // circle remains a circle. The tilt moves normals off the Z axis, where plane and world
  // coordinates differ.
  struct Matrix {
    const char* name;
    KvGeMatrix3d m;
  } matrices[] = {
      {"turned, scaled and moved", transform(0.7, KvGeVector3d::kZAxis, 2, 2, {5, -3, 1})},
      {"mirrored", transform(0.2, KvGeVector3d::kZAxis, -1.5, 1.5, {1, 1, 0})},
      {"tilted out of the plane", transform(0.9, KvGeVector3d(1, 0.5, 0).normal(), 1, 1, {0, 2, 3})},
  };
  for (const Matrix& m : matrices)
    for (const Kind& k : kinds) {
      // A block reference is scaled by the path's references, not by the matrix: only moved.
      if (std::strcmp(k.name, "INSERT") == 0 && std::strcmp(m.name, "turned, scaled and moved") != 0) continue;
      // Reached by INSERT under the first matrix alone; the same turn and move are used with scale
      // 1. Both comparisons go by text, so renaming that matrix without changing the test above
      // would drop the INSERT case silently.
      if (std::strcmp(k.name, "INSERT") == 0) {
        compare(k.build, transform(0.7, KvGeVector3d::kZAxis, 1, 1, {5, -3, 1}), std::string(k.name) + " moved");
        continue;
      }
      compare(k.build, m.m, std::string(k.name) + ", " + m.name);
    }
}

// A block "IN" (base 1,0,0) holding a line, referenced in a block "OUT" at (10,0,0) scaled 2,
// which is referenced in the drawing at (100,0,0) turned a quarter on layer A.
class B2eNested : public B2ePath {
 protected:
  // The order matters: the layer comes before the reference on it, and "IN" before "OUT", which
  // refers to it. What is made between BLOCK and ENDBLK belongs to the block.
  void SetUp() override {
    B2ePath::SetUp();
    make(kvutBuildList(RTDXF0, "LAYER", 2, "A", 70, 0, 62, 3, 6, "CONTINUOUS", 0));
    make(kvutBuildList(RTDXF0, "BLOCK", 2, "IN", 70, 0, 10, Point{1, 0, 0}.data(), 0));
    // Layer "0", colour 0 and linetype BYBLOCK leave the line without properties of its own, so
    // everything must come from the references around it.
    make(kvutBuildList(RTDXF0, "LINE", 8, "0", 62, 0, 6, "BYBLOCK", 10, Point{1, 0, 0}.data(), 11,
                       Point{3, 0, 0}.data(), 0));
    make(kvutBuildList(RTDXF0, "ENDBLK", 0));
    make(kvutBuildList(RTDXF0, "BLOCK", 2, "OUT", 70, 0, 10, Point{0, 0, 0}.data(), 0));
    make(kvutBuildList(RTDXF0, "INSERT", 8, "0", 2, "IN", 10, Point{10, 0, 0}.data(), 41, 2.0, 42, 2.0, 43, 2.0,
                       50, 0.0, 0));
    make(kvutBuildList(RTDXF0, "ENDBLK", 0));
    make(kvutBuildList(RTDXF0, "INSERT", 8, "A", 62, 5, 2, "OUT", 10, Point{100, 0, 0}.data(), 41, 1.0, 42, 1.0, 43,
                       1.0, 50, kPi / 2, 0),
         outer);
    // Group -2 of a block record names the block's first entity: here the reference to "IN", and
    // for "IN" below the line. The names are copied because the record's list is freed at the end
    // of SetUp.
    KvRbChain out(kvdbTblSearch("BLOCK", "OUT", 0));
    std::memcpy(inner, group(out.get(), -2)->resval.name, sizeof inner);
    KvRbChain in(kvdbTblSearch("BLOCK", "IN", 0));
    std::memcpy(line, group(in.get(), -2)->resval.name, sizeof line);
    // The path runs from the innermost reference outwards: first the one inside "OUT", then the
    // one in the drawing.
    path.reset(kvutBuildList(RTENAME, inner, RTENAME, outer, 0));
  }
  kds_name outer = {0, 0}, inner = {0, 0}, line = {0, 0};
  // Owned by the fixture; the requests borrow it by get() and must not free it.
  KvRbChain path;
};

TEST_F(B2eNested, TheLineComesOutInDrawingCoordinatesWithTheReferencesProperties) {
  mvl_b2e_req r{};
  std::memcpy(r.ename, line, sizeof line);
  r.path = path.get();
  // Asks for the layer, linetype and colour to be resolved through the references as well as the
  // coordinates.
  r.layer = 1;
  ASSERT_EQ(mvl_b2e(&r), 1);
  KvRbChain result(r.result);
  ASSERT_EQ(r.error, 0);
  // Steps over the first element of the result, then past the opening item of the second, to reach
  // the groups of the converted line.
  resbuf* converted = const_cast<resbuf*>(mvl_next_element(result.get()))->next;
  // (1,0)..(3,0) in IN: (10,0)..(14,0) in OUT, then turned about the origin and moved.
  EXPECT_NEAR(pointOf(converted, 10)[0], 100, 1e-12);
  EXPECT_NEAR(pointOf(converted, 10)[1], 10, 1e-12);
  // The end at x 3 loses the base 1 and is doubled to 4, then moved by 10 to 14; the quarter turn
  // takes (14,0) to (0,14), and the last move gives (100,14).
  EXPECT_NEAR(pointOf(converted, 11)[1], 14, 1e-12);
  EXPECT_STREQ(group(converted, 8)->resval.str, "A");            // the first reference not on "0"
  EXPECT_STREQ(group(converted, 6)->resval.str, "Continuous");   // IN's reference: BYLAYER on "0"
  EXPECT_EQ(group(converted, 62)->resval.i16, 7);                // the colour of layer "0"

  mvl_blocktrans_req p{};
  const double back[3] = {100, 12, 0};
  std::memcpy(p.point, back, sizeof back);
  p.path = path.get();
  p.inverse = 1;
  ASSERT_EQ(mvl_blocktrans(&p), 1);
  // The way back, in reverse order: (100,12) less the move is (0,12), turned back (12,0), less 10
  // is 2, halved 1, and with the base 1 added again 2. That is the middle of the line in "IN".
  EXPECT_NEAR(p.point[0], 2, 1e-12);
  EXPECT_NEAR(p.point[1], 0, 1e-12);
}

TEST_F(B2eNested, FailuresReportTheirCodeAndLeaveTheListAlone) {
  struct Case {
    const char* what;
    // Asking for layers on an inverse path is code 16; a flag value outside its range, such as
    // inverse 2 or layer -1, is code 17.
    int16_t inverse, layer;
    int16_t code;
  } flags[] = {{"inverse with layers", 1, 1, 16}, {"inverse 2", 2, 0, 17}, {"layer -1", 0, -1, 17}};
  for (const Case& c : flags) {
    // The path stays null here, and the codes still report the flags.
    mvl_b2e_req r{};
    std::memcpy(r.ename, line, sizeof line);
    r.inverse = c.inverse;
    r.layer = c.layer;
    EXPECT_EQ(mvl_b2e(&r), 0) << c.what;
    EXPECT_EQ(r.error, c.code) << c.what;
    EXPECT_EQ(r.result, nullptr);
  }
  // Levels: non-uniform, a zero scale inverted, a line as level, a missing block by name.
  struct Level {
    const char* what;
    resbuf* (*build)();
    // The code tells the kind of failure and the location where it arose: a missing name and a
    // missing rotation share code 5 and differ by 590 and 620. A normal of length 2 is refused
    // although it points along Z.
    int16_t inverse, code, location;
  } levels[] = {
      {"2,2,1", [] { return kvutBuildList(RTDXF0, "INSERT", 2, "IN", 10, Point{}.data(), 41, 2.0, 42, 2.0, 43, 1.0,
                                          50, 0.0, 0); },
       0, 8, 650},
      {"zero inverted", [] { return kvutBuildList(RTDXF0, "INSERT", 2, "IN", 10, Point{}.data(), 41, 0.0, 42, 0.0,
                                                  43, 0.0, 50, 0.0, 0); },
       1, 7, 660},
      {"no rotation", [] { return kvutBuildList(RTDXF0, "INSERT", 2, "IN", 10, Point{}.data(), 41, 1.0, 42, 1.0,
                                                43, 1.0, 0); },
       0, 5, 620},
      {"a line", [] { return kvutBuildList(RTDXF0, "LINE", 2, "IN", 10, Point{}.data(), 0); }, 0, 6, 640},
      {"no name", [] { return kvutBuildList(RTDXF0, "INSERT", 10, Point{}.data(), 0); }, 0, 5, 590},
      {"long normal", [] { return kvutBuildList(RTDXF0, "INSERT", 2, "IN", 10, Point{}.data(), 41, 1.0, 42, 1.0, 43,
                                                1.0, 50, 0.0, 210, Point{0, 0, 2}.data(), 0); },
       0, 4, 690},
  };
  for (const Level& l : levels) {
    KvRbChain level(l.build());
    // Reset for every level, so that a code left by the level before cannot satisfy the check.
    int16_t code = 0, location = 0;
    mvl_b2e_matreq m{};
    // The level is given as an entity list, without an entity in the drawing; the chain keeps
    // owning it.
    m.blockEntity = level.get();
    m.inverse = l.inverse;
    m.errorCode = &code;
    m.errorLocation = &location;
    EXPECT_EQ(mvl_b2e_trafomatbest(&m), 0) << l.what;
    EXPECT_EQ(code, l.code) << l.what;
    EXPECT_EQ(location, l.location) << l.what;
  }
  // A mirrored level is accepted; a block given by a name that the table lacks is not.
  KvRbChain mirrored(kvutBuildList(RTDXF0, "INSERT", 2, "GONE", 10, Point{}.data(), 41, -1.0, 42, 1.0, 43, 1.0,
                                   50, 0.0, 0));
  mvl_b2e_matreq m{};
  m.blockEntity = mirrored.get();
  // Expected to succeed although this test defines no block "GONE". The factors -1, 1 and 1 are
  // equal in size, so they count as uniform, unlike 2, 2, 1 above.
  ASSERT_EQ(mvl_b2e_trafomatbest(&m), 1);
  EXPECT_EQ(m.matrix[0][0], -1);

  // Types: skipped, unknown, and a converter's failure by its type's location.
  double identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  int16_t code = 0, location = 0;
  resbuf* solid = kvutBuildList(RTDXF0, "3DSOLID", 0);
  EXPECT_EQ(mvl_b2e_trafo(&solid, identity, nullptr, &code, &location, 0), -1);
  // The chain takes the pointer after the call, because the call was given its address.
  KvRbChain keepSolid(solid);
  resbuf* odd = kvutBuildList(RTDXF0, "WIPEOUT", 0);
  EXPECT_EQ(mvl_b2e_trafo(&odd, identity, nullptr, &code, &location, 0), 0);
  KvRbChain keepOdd(odd);
  EXPECT_EQ(code, 13);
  EXPECT_EQ(location, 420);  // by its first letter: none of the named ones
  const double p[3] = {0, 0, 0};
  // An arc with a centre but no radius or angles: its type is known, so the failure is the
  // converter's code 12 and not the 13 of an unknown type.
  resbuf* arc = kvutBuildList(RTDXF0, "ARC", 10, p, 0);
  EXPECT_EQ(mvl_b2e_trafo(&arc, identity, nullptr, &code, &location, 0), 0);
  KvRbChain keepArc(arc);
  EXPECT_EQ(code, 12);
  EXPECT_EQ(location, 100);
  EXPECT_EQ(group(arc, 10)->resval.point[0], 0);
}

TEST_F(B2ePath, PolylinesGatherOnlyTheirVertices) {
  // The vertices are gathered up to the first entity that is no VERTEX, so that nothing after
  // the polyline is swept up (a damaged drawing may lack the SEQEND).
  kds_name header = {0, 0};
  make(kvutBuildList(RTDXF0, "POLYLINE", 66, 1, 70, 0, 10, Point{}.data(), 0));
  make(kvutBuildList(RTDXF0, "VERTEX", 10, Point{0, 0, 0}.data(), 40, 0.5, 41, 0.5, 42, 0.25, 0));
  make(kvutBuildList(RTDXF0, "VERTEX", 10, Point{4, 0, 0}.data(), 0));
  make(kvutBuildList(RTDXF0, "SEQEND", 0));
  // Taken before the line below is made, which would then be the last entity. It gives the
  // polyline's header, not its SEQEND.
  ASSERT_EQ(kvdbEntLast(header), RTNORM);
  make(kvutBuildList(RTDXF0, "LINE", 10, Point{}.data(), 11, Point{1, 1, 0}.data(), 0));
  const KvGeMatrix3d m = transform(0, KvGeVector3d::kZAxis, -2, 2, {1, 0, 0});
  double matrix[4][4];
  std::memcpy(matrix, m.entry, sizeof matrix);
  resbuf* list = kvdbEntGet(header);
  // The single header list is replaced by a list of lists, the header first and then its vertices,
  // which is why the parts are walked with mvl_next_element.
  ASSERT_EQ(mvl_b2e_plinie_wandeln(&list, matrix), 1);
  KvRbChain lists(list);
  std::vector<resbuf*> parts;
  for (resbuf* rb = list; rb; rb = const_cast<resbuf*>(mvl_next_element(rb))) parts.push_back(rb->next);
  ASSERT_EQ(parts.size(), 3u);  // header and two vertices; no SEQEND, no line
  EXPECT_NEAR(pointOf(parts[2], 10)[0], -7, 1e-12);
  // A width grows by the size of the scale, 0.5 times 2, and stays positive under the mirror. The
  // bulge below is a ratio: scaling leaves its size alone, and the mirror turns its sign because
  // the arc now bends to the other side.
  EXPECT_NEAR(realOf(parts[1], 40), 1.0, 1e-12);
  EXPECT_NEAR(realOf(parts[1], 42), -0.25, 1e-12);  // mirrored
}

}  // namespace
