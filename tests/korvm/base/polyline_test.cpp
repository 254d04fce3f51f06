// Polylines through the cursor (walk, synthesised lists, changes, creation sequences,
// conversion), their segments, bulges and arcs, stepping with the host's MEASURE, owners and
// members of complex entities.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chain_test_util.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/rx/host_output.h"
#include "korvm/base/polyline_access.h"
#include "korvm/base/polyline_arc.h"
#include "korvm/base/rb_list.h"
#include "tests/support/module_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class Polylines : public korvtest::ModuleComponentsTest {
 protected:
  void make(resbuf* given, kds_name out = nullptr) {
    KvRbChain list(given);
    kds_name name = {0, 0};
    ASSERT_EQ(kvdbEntMakeX(list.get(), name), RTNORM);
    if (out) out[0] = name[0], out[1] = name[1];
  }
  // A lightweight polyline through the points (x y bulge), flags 70.
  void lw(kds_name out, const std::vector<std::vector<double>>& pts, int flags = 0, resbuf* extra = nullptr) {
    KvRbChain list(kvutBuildList(RTDXF0, "LWPOLYLINE", 8, "0", 90, static_cast<int>(pts.size()), 70, flags, RTNONE));
    KvRbAppender out_(list);
    out_.append(extra);
    for (const auto& p : pts) {
      const double pt[3] = {p[0], p[1], 0};
      out_.append(kvutBuildList(10, pt, 42, p.size() > 2 ? p[2] : 0.0, RTNONE));
    }
    make(list.release(), out);
  }
  // An old-style polyline through the points (x y bulge), flags 70; the header's name.
  void old(kds_name out, const std::vector<std::vector<double>>& pts, int flags = 0) {
    make(kvutBuildList(RTDXF0, "POLYLINE", 8, "0", 66, 1, 70, flags, RTNONE));
    for (const auto& p : pts) {
      const double pt[3] = {p[0], p[1], 0};
      make(kvutBuildList(RTDXF0, "VERTEX", 8, "0", 10, pt, 42, p.size() > 2 ? p[2] : 0.0, RTNONE));
    }
    make(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
    ASSERT_EQ(kvdbEntLast(out), RTNORM);
  }
  static std::string type(const resbuf* list) {
    for (; list; list = list->next)
      if (list->restype == 0) return list->resval.str;
    return "";
  }
  static const resbuf* g(const resbuf* list, int code) { return mvl_entassoc(code, const_cast<resbuf*>(list)); }
  void setShort(const char* var, int v) {
    resbuf rb{};
    rb.restype = RTSHORT;
    rb.resval.i16 = static_cast<int16_t>(v);
    ASSERT_EQ(kvedSetVar(var, &rb), RTNORM);
  }
  int vertexCount(const kds_name pl) {
    KvRbChain list(kvdbEntGet(pl));
    int n = 0;
    for (const resbuf* rb = list.get(); rb; rb = rb->next) n += rb->restype == 10;
    return n;
  }
  // The types of every entity of the drawing.
  std::vector<std::string> drawingTypes() {
    std::vector<std::string> out;
    kds_name at = {0, 0};
    for (bool ok = kvdbEntNext(nullptr, at) == RTNORM; ok; ok = kvdbEntNext(at, at) == RTNORM) {
      KvRbChain l(kvdbEntGet(at));
      out.push_back(type(l.get()));
    }
    return out;
  }
  KvHostOutputCapture output;
};

void expectPoint(const resbuf* rb, double x, double y, double z, const char* what) {
  ASSERT_NE(rb, nullptr) << what;
  EXPECT_NEAR(rb->resval.point[0], x, 1e-9) << what;
  EXPECT_NEAR(rb->resval.point[1], y, 1e-9) << what;
  EXPECT_NEAR(rb->resval.point[2], z, 1e-9) << what;
}

}  // namespace

TEST_F(Polylines, CursorWalksBothKindsWithTheSynthesisedLists) {
  kds_name pl;
  KvRbChain extra(kvutBuildList(62, 256, 370, 0, 38, 5.0, 39, 2.0, RTNONE));
  lw(pl, {{0, 0}, {4, 0, 0.5}, {4, 3}}, 1, extra.release());
  MvlPlineCursor c{};
  ASSERT_EQ(mvl_plinehead(pl, &c), RTNORM);
  EXPECT_EQ(c.index, 0);
  std::vector<std::string> types;
  std::vector<int> indexes;
  for (int status = RTNORM; status == RTNORM; status = mvl_plinenext(&c, &c)) {
    indexes.push_back(c.index);
    KvRbChain list(mvl_plineget(&c));
    types.push_back(type(list.get()));
    if (c.index == 0) {
      // Colour BYLAYER and lineweight 0 are left out; elevation as the header point's z.
      EXPECT_EQ(codesOf(list.get()), (std::vector<int>{0, 67, 8, 66, 10, 70, 40, 41, 39, 210, 71, 72, 73, 74, 75}));
      expectPoint(g(list.get(), 10), 0, 0, 5, "header point");
    } else if (c.index == 2) {
      EXPECT_EQ(codesOf(list.get()), (std::vector<int>{0, 67, 8, 10, 40, 41, 42, 39, 70, 50}));
      expectPoint(g(list.get(), 10), 4, 0, 5, "vertex");
      EXPECT_DOUBLE_EQ(g(list.get(), 42)->resval.real, 0.5);
    } else if (c.index == 4) {
      EXPECT_EQ(g(list.get(), -2)->resval.name[0], pl[0]);
    }
  }
  EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(types, (std::vector<std::string>{"POLYLINE", "VERTEX", "VERTEX", "VERTEX", "SEQEND"}));

  // Colour and lineweight that count; spline-fit flags make no cursor.
  struct Case {
    int color, lineweight;
    bool has62, has370;
  } cases[] = {{0, 13, false, true}, {5, -1, true, true}};
  for (const Case& k : cases) {
    kds_name other;
    lw(other, {{0, 0}, {1, 1}}, 0, kvutBuildList(62, k.color, 370, k.lineweight, RTNONE));
    MvlPlineCursor h{};
    ASSERT_EQ(mvl_plinehead(other, &h), RTNORM);
    KvRbChain head(mvl_plineget(&h));
    EXPECT_EQ(g(head.get(), 62) != nullptr, k.has62) << k.color;
    EXPECT_EQ(g(head.get(), 370) != nullptr, k.has370) << k.lineweight;
  }

  // The old-style walk goes through the drawing's entities: header, vertices, SEQEND.
  kds_name o;
  old(o, {{0, 0}, {1, 0}});
  ASSERT_EQ(mvl_plinehead(o, &c), RTNORM);
  EXPECT_EQ(c.index, MVL_PLINE_OLDSTYLE);
  types.clear();
  do {
    KvRbChain list(mvl_plineget(&c));
    types.push_back(type(list.get()));
  } while (types.back() != "SEQEND" && mvl_plinenext(&c, &c) == RTNORM);
  EXPECT_EQ(types, (std::vector<std::string>{"POLYLINE", "VERTEX", "VERTEX", "SEQEND"}));

  kds_name line;
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  make(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, RTNONE), line);
  EXPECT_EQ(mvl_plinehead(line, &c), RTERROR);
}

TEST_F(Polylines, ChangesThroughTheCursor) {
  // A lightweight header with a smaller count drops the last vertices; a vertex takes a point
  // and a bulge.
  kds_name pl;
  lw(pl, {{0, 0}, {1, 0}, {2, 0}, {3, 0}});
  MvlPlineCursor c{{pl[0], pl[1]}, 0};
  KvRbChain header(kvutBuildList(RTDXF0, "POLYLINE", 90, 2, 70, 1, RTNONE));
  ASSERT_EQ(mvl_plinemod(&c, header.get()), 1);
  EXPECT_EQ(vertexCount(pl), 2);
  c.index = 2;
  const double p[3] = {7, 8, 0};
  KvRbChain vertex(kvutBuildList(RTDXF0, "VERTEX", 10, p, 42, -0.25, RTNONE));
  ASSERT_EQ(mvl_plinemod(&c, vertex.get()), 1);
  KvRbChain got(mvl_plineget(&c));
  expectPoint(g(got.get(), 10), 7, 8, 0, "changed vertex");
  EXPECT_DOUBLE_EQ(g(got.get(), 42)->resval.real, -0.25);
  c.index = 0;
  got.reset(mvl_plineget(&c));
  EXPECT_EQ(g(got.get(), 70)->resval.i16, 1);

  // Old style: a count erases the vertices from there on, but only when the change went
  // through: a refused change loses no vertex.
  kds_name o;
  old(o, {{0, 0}, {1, 0}, {2, 0}});
  MvlPlineCursor h{{o[0], o[1]}, MVL_PLINE_OLDSTYLE};
  KvRbChain refused(kvutBuildList(RTDXF0, "POLYLINE", 90, 1, 6, "NO_SUCH_LINETYPE", RTNONE));
  EXPECT_EQ(mvl_plinemod(&h, refused.get()), 0);
  EXPECT_EQ(drawingTypes().size(), 1u + 5u);  // the first polyline, then header, 3 vertices, SEQEND
  // A count of -1 leaves the vertices; any other negative count is refused on both kinds,
  // changing nothing.
  for (bool light : {false, true}) {
    MvlPlineCursor at = light ? c : h;
    at.index = light ? 0 : MVL_PLINE_OLDSTYLE;
    const std::vector<std::string> types = drawingTypes();
    const int vertices = vertexCount(pl);
    const int flags = light ? 1 : 0;
    KvRbChain bad(kvutBuildList(RTDXF0, "POLYLINE", 90, -7, 70, 1 - flags, RTNONE));
    EXPECT_EQ(mvl_plinemod(&at, bad.get()), 0) << light;
    KvRbChain same(kvutBuildList(RTDXF0, "POLYLINE", 90, -1, RTNONE));
    EXPECT_EQ(mvl_plinemod(&at, same.get()), 1) << light;
    EXPECT_EQ(drawingTypes(), types) << light;
    EXPECT_EQ(vertexCount(pl), vertices) << light;
    KvRbChain head(mvl_plineget(&at));
    EXPECT_EQ(g(head.get(), 70)->resval.i16, flags) << light;
  }
  KvRbChain accepted(kvutBuildList(RTDXF0, "POLYLINE", 90, 1, 70, 1, RTNONE));
  ASSERT_EQ(mvl_plinemod(&h, accepted.get()), 1);
  EXPECT_EQ(drawingTypes(), (std::vector<std::string>{"LWPOLYLINE", "POLYLINE", "VERTEX", "SEQEND"}));
}

TEST_F(Polylines, CreationSequences) {
  setShort("PLINETYPE", 2);
  const double h[3] = {0, 0, 5}, v1[3] = {1, 1, 5}, v2[3] = {3, 1, 5};
  KvRbChain head(kvutBuildList(RTDXF0, "POLYLINE", 8, "0", 10, h, 70, 0, RTNONE));
  KvRbChain va(kvutBuildList(RTDXF0, "VERTEX", 10, v1, RTNONE));
  KvRbChain vb(kvutBuildList(RTDXF0, "VERTEX", 10, v2, 42, 0.5, RTNONE));
  KvRbChain end(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
  // Vertex or end without a header; fitted headers.
  EXPECT_EQ(mvl_plinemake(va.get()), 0);
  for (int fit : {2, 4, 3}) {
    KvRbChain fitted(kvutBuildList(RTDXF0, "POLYLINE", 70, fit, RTNONE));
    EXPECT_EQ(mvl_plinemake(fitted.get()), 0) << fit;
    EXPECT_EQ(mvl_plinemake(end.get()), 0) << fit;
  }
  for (const resbuf* step : {head.get(), va.get(), vb.get(), end.get()}) ASSERT_EQ(mvl_plinemake(step), 1);
  kds_name made;
  ASSERT_EQ(kvdbEntLast(made), RTNORM);
  KvRbChain list(kvdbEntGet(made));
  EXPECT_EQ(type(list.get()), "LWPOLYLINE");
  EXPECT_EQ(g(list.get(), 90)->resval.i32, 2);
  EXPECT_DOUBLE_EQ(g(list.get(), 38)->resval.real, 5);
  EXPECT_DOUBLE_EQ(g(list.get(), 42)->resval.real, 0.5);

  // PLINETYPE 0: each list makes its own entity.
  setShort("PLINETYPE", 0);
  for (const resbuf* step : {head.get(), va.get(), vb.get(), end.get()}) ASSERT_EQ(mvl_plinemake(step), 1);
  ASSERT_EQ(kvdbEntLast(made), RTNORM);
  list.reset(kvdbEntGet(made));
  EXPECT_EQ(type(list.get()), "POLYLINE");
}

TEST_F(Polylines, ConversionTakesTheIdentity) {
  kds_name o;
  old(o, {{0, 0}, {1, 0, 0.5}, {2, 1}}, 1);
  ASSERT_EQ(kvdbRegApp("PLDATA"), RTNORM);
  KvRbChain withData(kvdbEntGet(o));
  KvRbAppender(withData).append(kvutBuildList(-3, 1001, "PLDATA", 1000, "kept", RTNONE));
  ASSERT_EQ(kvdbEntMod(withData.get()), RTNORM);
  KvRbChain before(kvdbEntGet(o));
  std::string handle = g(before.get(), 5)->resval.str;
  ASSERT_EQ(mvl_old2newpline(o), 1);
  KvRbChain apps(kvutBuildList(RTSTR, "PLDATA", RTNONE));
  KvRbChain data(kvdbEntGetX(o, apps.get()));
  const resbuf* kept = g(data.get(), 1000);
  ASSERT_NE(kept, nullptr);
  EXPECT_STREQ(kept->resval.str, "kept");
  KvRbChain after(kvdbEntGet(o));
  EXPECT_EQ(type(after.get()), "LWPOLYLINE");
  EXPECT_EQ(std::string(g(after.get(), 5)->resval.str), handle);
  EXPECT_EQ(g(after.get(), 70)->resval.i16 & 1, 1);
  EXPECT_EQ(vertexCount(o), 3);
  EXPECT_EQ(drawingTypes(), (std::vector<std::string>{"LWPOLYLINE"}));

  // Fitted polylines stay as they are.
  kds_name fitted;
  old(fitted, {{0, 0}, {1, 1}}, 2);
  EXPECT_EQ(mvl_old2newpline(fitted), 0);
  KvRbChain still(kvdbEntGet(fitted));
  EXPECT_EQ(type(still.get()), "POLYLINE");
  const kds_name none = {0, 0};
  EXPECT_EQ(mvl_old2newpline(none), 0);
}

TEST_F(Polylines, SegmentsOfBothKinds) {
  // A closed square: four lines, the last back to the first vertex.
  for (bool light : {true, false}) {
    kds_name pl;
    if (light) lw(pl, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 1);
    else old(pl, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 1);
    MvlPl2enRequest r{{pl[0], pl[1]}, 0, 0, nullptr};
    ASSERT_EQ(mvl_pl2en(&r), 1);
    KvRbChain result(r.result);
    std::vector<std::string> kinds;
    const resbuf* lastStart = nullptr;
    const resbuf* lastEnd = nullptr;
    for (resbuf* rb = result.get(); rb; rb = rb->next)
      if (rb->restype == 0) kinds.push_back(rb->resval.str);
      else if (rb->restype == 10) lastStart = rb;
      else if (rb->restype == 11) lastEnd = rb;
    EXPECT_EQ(kinds, std::vector<std::string>(4, "LINE")) << light;
    expectPoint(lastStart, 0, 2, 0, "closing start");
    expectPoint(lastEnd, 0, 0, 0, "closing end");
  }

  // A polyline whose normal is -Z: lines in world coordinates, arcs in the polyline's system.
  kds_name flipped;
  const double down[3] = {0, 0, -1};
  lw(flipped, {{1, 0}, {3, 0, 1}, {5, 0}}, 0, kvutBuildList(210, down, RTNONE));
  MvlPl2enRequest r{{flipped[0], flipped[1]}, 0, 0, nullptr};
  ASSERT_EQ(mvl_pl2en(&r), 1);
  KvRbChain result(r.result);
  expectPoint(g(result.get(), 10), -1, 0, 0, "line start in world");
  expectPoint(g(result.get(), 11), -3, 0, 0, "line end in world");

  // No 2D polyline: a 3D polyline, a fitted one refused, a line.
  kds_name p3, fitted;
  old(p3, {{0, 0}, {1, 1}}, 8);
  old(fitted, {{0, 0}, {1, 1}}, 4);
  MvlPl2enRequest r3{{p3[0], p3[1]}, 0, 0, nullptr}, rf{{fitted[0], fitted[1]}, 1, 0, nullptr};
  EXPECT_EQ(mvl_pl2en(&r3), -1);
  EXPECT_EQ(mvl_pl2en(&rf), -1);
  EXPECT_EQ(r3.result, nullptr);
}

TEST_F(Polylines, BulgesAndArcs) {
  // The arc of a bulge, and the bulge of that arc again, for both signs and every size.
  struct Case {
    double bulge, cx, cy, radius, a50, a51;
  } cases[] = {
      {1, 1, 0, 1, kPi, 0},            // half circle, counter-clockwise below the chord
      {-1, 1, 0, 1, kPi, 0},           // half circle, clockwise above it
      {0.5, 1, 0.75, 1.25, 0, 0},      // minor arcs
      {-0.5, 1, -0.75, 1.25, 0, 0},
      {2, 1, -0.75, 1.25, 0, 0},       // major arcs
      {-2, 1, 0.75, 1.25, 0, 0},
  };
  const double s[3] = {0, 0, 0}, e[3] = {2, 0, 0};
  for (const Case& k : cases) {
    double centre[3], radius = 0, included = 0, mid[3];
    mvl_arcseg(s, e, k.bulge, centre, &radius, &included, mid);
    EXPECT_NEAR(centre[0], k.cx, 1e-12) << k.bulge;
    EXPECT_NEAR(centre[1], k.cy, 1e-12) << k.bulge;
    EXPECT_NEAR(radius, k.radius, 1e-12) << k.bulge;
    EXPECT_NEAR(included, std::fabs(4 * std::atan(k.bulge)), 1e-12);
    // The middle lies on the side the sign says: right of the chord for counter-clockwise.
    EXPECT_EQ(mid[1] < 0, k.bulge > 0) << k.bulge;
    MvlBulgeRecord b{{0, 0, 0}, {2, 0, 0}, {centre[0], centre[1], 0}, radius, k.bulge > 0 ? 1.0 : -1.0};
    EXPECT_NEAR(mvl_bhcalcbulge(&b), k.bulge, 1e-12);
  }
  // The ARC list of a bulge of 1: from pi round to 0.
  KvRbChain arc(kvutBuildList(RTDXF0, "ARC", 10, s, 40, 0.0, 50, 0.0, 51, 0.0, RTNONE));
  KvRbChain line(kvutBuildList(RTDXF0, "LINE", 10, s, 11, s, RTNONE));
  MvlPokeRecord poke{s, e, 1.0, arc.get(), line.get()};
  ASSERT_EQ(mvl_poke_rb(&poke), arc.get());
  expectPoint(g(arc.get(), 10), 1, 0, 0, "centre");
  EXPECT_NEAR(g(arc.get(), 50)->resval.real, kPi, 1e-12);
  EXPECT_NEAR(g(arc.get(), 51)->resval.real, 0, 1e-12);
  poke.bulge = 0;
  ASSERT_EQ(mvl_poke_rb(&poke), line.get());
  expectPoint(g(line.get(), 11), 2, 0, 0, "line end");
}

TEST_F(Polylines, SteppingWithMeasure) {
  resbuf mode{}, size{};
  mode.restype = RTSHORT;
  mode.resval.i16 = 3;
  size.restype = RTREAL;
  size.resval.real = 0.5;
  ASSERT_EQ(kvedSetVar("PDMODE", &mode), RTNORM);
  ASSERT_EQ(kvedSetVar("PDSIZE", &size), RTNORM);
  const double o[3] = {0, 0, 0}, x10[3] = {10, 0, 0}, c[3] = {5, 5, 0};
  struct Case {
    const char* what;
    resbuf* list;
    double step;
    std::vector<std::vector<double>> points;
  } cases[] = {
      {"line", kvutBuildList(RTDXF0, "LINE", 10, o, 11, x10, RTNONE), 3, {{0, 0}, {3, 0}, {6, 0}, {9, 0}, {10, 0}}},
      // A circle from angle 0, counter-clockwise; start and end are the same point.
      {"circle", kvutBuildList(RTDXF0, "CIRCLE", 10, c, 40, 2.0, RTNONE), kPi,
       {{7, 5}, {5, 7}, {3, 5}, {5, 3}, {7, 5}}},
      {"arc", kvutBuildList(RTDXF0, "ARC", 10, c, 40, 2.0, 50, 0.0, 51, kPi, RTNONE), kPi,
       {{7, 5}, {5, 7}, {3, 5}}},
      // A lightweight polyline with a half circle: 2 along the line, then round the bulge.
      {"polyline", nullptr, 2, {{0, 0}, {2, 0}, {2 + std::sin(2.0), 1 - std::cos(2.0)}, {2, 2}}},
      // A closed old-style square: through its closing segment, back to its start.
      {"closed 2D polyline", nullptr, 3, {{0, 0}, {2, 1}, {0, 2}, {0, 0}}},
      // A spline along its curve through its fit points (here in a line), first to last.
      {"spline", kvutBuildList(RTDXF0, "SPLINE", 70, 8, 71, 3, 11, o, 11, (const double[3]){4, 0, 0}, 11,
                               (const double[3]){9, 0, 0}, RTNONE),
       2, {{0, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0}, {9, 0}}},
  };
  for (Case& k : cases) {
    kds_name ent;
    if (k.list) make(k.list, ent);
    else if (std::string(k.what) == "polyline") lw(ent, {{0, 0}, {2, 0, 1}, {2, 2}});
    else old(ent, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 1);
    size_t before = drawingTypes().size();
    MvlStepRecord r{{ent[0], ent[1]}, k.step, nullptr, 0};
    ASSERT_EQ(mvl_stepper(&r), 1) << k.what;
    KvRbChain points(r.points);
    std::vector<std::vector<double>> got;
    for (const resbuf* rb = points.get(); rb; rb = rb->next) got.push_back({rb->resval.point[0], rb->resval.point[1]});
    ASSERT_EQ(got.size(), k.points.size()) << k.what;
    EXPECT_EQ(r.count, static_cast<int32_t>(k.points.size()));
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i][0], k.points[i][0], 1e-6) << k.what << " " << i;
      EXPECT_NEAR(got[i][1], k.points[i][1], 1e-6) << k.what << " " << i;
    }
    EXPECT_EQ(drawingTypes().size(), before) << k.what << ": no point is left behind";
  }
  // A text cannot be measured, and a step that asks MEASURE for more points than it places is
  // refused: failure, no point left, and the point style is the user's again either way.
  kds_name text, line;
  make(kvutBuildList(RTDXF0, "TEXT", 10, o, 40, 1.0, 1, "x", RTNONE), text);
  make(kvutBuildList(RTDXF0, "LINE", 10, o, 11, x10, RTNONE), line);
  const size_t before = drawingTypes().size();
  for (const MvlStepRecord& failing : {MvlStepRecord{{text[0], text[1]}, 1.0, nullptr, 0},
                                       MvlStepRecord{{line[0], line[1]}, 1e-300, nullptr, 0}}) {
    MvlStepRecord r = failing;
    EXPECT_EQ(mvl_stepper(&r), 0);
    EXPECT_EQ(r.points, nullptr);
    EXPECT_EQ(drawingTypes().size(), before);
    resbuf now{};
    ASSERT_EQ(kvedGetVar("PDMODE", &now), RTNORM);
    EXPECT_EQ(now.resval.i16, 3);
    ASSERT_EQ(kvedGetVar("PDSIZE", &now), RTNORM);
    EXPECT_DOUBLE_EQ(now.resval.real, 0.5);
  }
}

TEST_F(Polylines, OwnersAndMembersOfComplexEntities) {
  kds_name pl;
  old(pl, {{0, 0}, {1, 0}});
  kds_name vertex;
  ASSERT_EQ(kvdbEntNext(pl, vertex), RTNORM);
  MvlOwnerRecord owner{{vertex[0], vertex[1]}, nullptr, {0, 0}};
  ASSERT_EQ(mvl_polyent(&owner), 1);
  EXPECT_EQ(owner.owner[0], pl[0]);

  // A reference without attributes followed by a polyline: the set holds the reference alone.
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "B", 70, 0, 10, (const double[3]){0, 0, 0}, RTNONE));
  make(kvutBuildList(RTDXF0, "LINE", 10, (const double[3]){0, 0, 0}, 11, (const double[3]){1, 0, 0}, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  kds_name ref;
  make(kvutBuildList(RTDXF0, "INSERT", 2, "B", 10, (const double[3]){0, 0, 0}, RTNONE), ref);
  kds_name after;
  old(after, {{0, 0}, {1, 1}});
  struct Case {
    const int64_t* entity;
    int32_t members;
  } cases[] = {{ref, 1}, {pl, 4}, {after, 4}};
  for (const Case& k : cases) {
    MvlCollectRecord c{{k.entity[0], k.entity[1]}, {0, 0}};
    ASSERT_EQ(mvl_enticol(&c), 1);
    int32_t n = 0;
    kvedSSLength(c.set, &n);
    EXPECT_EQ(n, k.members);
  }
}
