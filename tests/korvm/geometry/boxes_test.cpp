// The quadrilateral tests (mvl_pt_insidebox, mvl_boxtest), the polyline segment box and the box
// of a feature control frame from its text (mvl_tolbox), whose style font is the same after the
// measuring as before, also when a piece fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge_nurb_curve3d.h"
#include "korvm/base/entity_access.h"
#include "korvm/geometry/geometry_services.h"
#include "korvm/geometry/entity_box.h"
#include "korvm/geometry/selection_box.h"
#include "tests/support/module_fixture.h"

namespace {

using Quad = std::array<std::array<double, 3>, 4>;

Quad square(double x, double y, double side) {
  return {{{x, y, 0}, {x + side, y, 0}, {x + side, y + side, 0}, {x, y + side, 0}}};
}
const double (*raw(const Quad& q))[3] { return reinterpret_cast<const double(*)[3]>(q.data()); }

TEST(QuadrilateralTest, PointInside) {
  const Quad sq = square(0, 0, 2);
  const struct {
    std::array<double, 3> p;
    int inside;
  } cases[] = {{{1, 1, 0}, 1}, {{3, 1, 0}, 0}, {{1, -0.5, 0}, 0}, {{1.9, 0.1, 0}, 1}, {{-1, -1, 0}, 0}};
  for (const auto& c : cases) EXPECT_EQ(mvl_pt_insidebox(c.p.data(), raw(sq)), c.inside) << c.p[0] << " " << c.p[1];
  // A turned quadrilateral (a diamond) given clockwise.
  const Quad diamond = {{{0, 1, 0}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}}};
  const double centre[3] = {0, 0, 0}, corner[3] = {0.9, 0.9, 0};
  EXPECT_EQ(mvl_pt_insidebox(centre, raw(diamond)), 1);
  EXPECT_EQ(mvl_pt_insidebox(corner, raw(diamond)), 0);
}

TEST(QuadrilateralTest, Overlap) {
  const struct {
    const char* what;
    Quad a, b;
    int overlap;
  } cases[] = {
      {"crossing edges", square(0, 0, 2), square(1, 1, 2), 1},
      {"one inside the other", square(0, 0, 10), square(4, 4, 1), 1},
      {"the other inside the one", square(4, 4, 1), square(0, 0, 10), 1},
      {"apart", square(0, 0, 1), square(3, 3, 1), 0},
      {"side by side with a gap", square(0, 0, 1), square(1.001, 0, 1), 0},
      // A cross: the edges cross but no corner lies inside the other.
      {"a cross", Quad{{{-3, -1, 0}, {3, -1, 0}, {3, 1, 0}, {-3, 1, 0}}}, Quad{{{-1, -3, 0}, {1, -3, 0}, {1, 3, 0}, {-1, 3, 0}}}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(mvl_boxtest(raw(c.a), raw(c.b)), c.overlap) << c.what;
}

class BoxesDoc : public korvtest::ModuleComponentsTest {};

TEST_F(BoxesDoc, SegmentBoxes) {
  const struct {
    std::array<double, 3> a, b;
    double bulge;
    std::array<double, 2> lo, hi;
  } cases[] = {
      {{0, 0, 0}, {3, 2, 0}, 0, {0, 0}, {3, 2}},
      // A half circle over the segment (bulge 1 turns left: below the segment going +x).
      {{0, 0, 0}, {2, 0, 0}, 1, {0, -1}, {2, 0}},
      {{0, 0, 0}, {2, 0, 0}, -1, {0, 0}, {2, 1}},
      // A quarter circle's worth: the arc bulges 0.414... of the half chord.
      {{1, 0, 0}, {0, 1, 0}, std::tan(M_PI / 8), {0, 0}, {1, 1}},
  };
  for (const auto& c : cases) {
    double lo[3], hi[3];
    ASSERT_EQ(mvl_box1seg(c.a.data(), c.b.data(), c.bulge, lo, hi, 0), 1);
    EXPECT_NEAR(lo[0], c.lo[0], 1e-9);
    EXPECT_NEAR(lo[1], c.lo[1], 1e-9);
    EXPECT_NEAR(hi[0], c.hi[0], 1e-9);
    EXPECT_NEAR(hi[1], c.hi[1], 1e-9);
  }
}

std::string styleFont(const char* style) {
  KvRbChain s(kvdbTblSearch("STYLE", style, 0));
  for (const resbuf* rb = s.get(); rb; rb = rb->next)
    if (rb->restype == 3 && rb->resval.str) return rb->resval.str;
  return "?";
}

resbuf* tolerance(const char* text, const char* dimstyle = "Standard") {
  const double at[3] = {10, 20, 0}, dir[3] = {1, 0, 0};
  return kvutBuildList(RTDXF0, "TOLERANCE", 3, dimstyle, 10, at, 1, text, 11, dir, 0);
}

TEST_F(BoxesDoc, ToleranceFrames) {
  const std::string before = styleFont("Standard");
  double hi[3], lo[3], ref[3];
  // One row, two cells: the frame starts at the insertion point and is centred on its height.
  KvRbChain one(tolerance("{\\Fgdt;j}%%v0.1%%vA"));
  ASSERT_EQ(mvl_tolbox(one.get(), hi, lo, ref), 1);
  EXPECT_NEAR(lo[0], 10, 1e-9);
  EXPECT_NEAR(lo[1] + hi[1], 40, 1e-9);
  EXPECT_GT(hi[0], 10);
  EXPECT_NEAR(ref[1], 20, 1e-9);
  EXPECT_NEAR(ref[0], hi[0], 1e-9);
  EXPECT_EQ(styleFont("Standard"), before);

  // Two rows: the second hangs below the first; the reference point stays at the first row.
  KvRbChain two(tolerance("{\\Fgdt;j}%%v0.1%%vA\n{\\Fgdt;r}%%v0.2"));
  double hi2[3], lo2[3], ref2[3];
  ASSERT_EQ(mvl_tolbox(two.get(), hi2, lo2, ref2), 1);
  EXPECT_LT(lo2[1], lo[1]);
  EXPECT_NEAR(hi2[1], hi[1], 1e-9);
  EXPECT_NEAR(ref2[0], ref[0], 1e-9);
  EXPECT_EQ(styleFont("Standard"), before);

  // A font switch without its end fails, and the font is back all the same.
  KvRbChain broken(tolerance("{\\Fgdt;j%%v0.1"));
  EXPECT_EQ(mvl_tolbox(broken.get(), hi, lo, ref), 0);
  EXPECT_EQ(styleFont("Standard"), before);
  // An unknown dimension style.
  KvRbChain unknown(tolerance("0.1", "NOSUCH"));
  EXPECT_EQ(mvl_tolbox(unknown.get(), hi, lo, ref), 0);
}

TEST_F(BoxesDoc, ToleranceTurnsWithItsDirection) {
  const double at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  KvRbChain flat(tolerance("0.1%%vA"));
  KvRbChain turned(kvutBuildList(RTDXF0, "TOLERANCE", 3, "Standard", 10, at, 1, "0.1%%vA", 11, up, 0));
  double hf[3], lf[3], ht[3], lt[3], ref[3];
  ASSERT_EQ(mvl_tolbox(flat.get(), hf, lf, nullptr), 1);
  ASSERT_EQ(mvl_tolbox(turned.get(), ht, lt, ref), 1);
  // Turned by 90 degrees: the width runs up, the height across.
  EXPECT_NEAR(ht[1] - lt[1], hf[0] - lf[0], 1e-9);
  EXPECT_NEAR(ht[0] - lt[0], hf[1] - lf[1], 1e-9);
  EXPECT_NEAR(ref[0], 0, 1e-9);
  EXPECT_NEAR(ref[1], hf[0] - lf[0], 1e-9);
}

}  // namespace

namespace {

// The extremes of one coordinate of the curve by another route than the box's: dense samples,
// each local extreme among them refined by Newton's steps on the coordinate's derivative.
void sampledExtremes(const KvGeNurbCurve3d& c, int k, double& lo, double& hi) {
  const double t0 = c.startParam(), t1 = c.endParam();
  constexpr int kSamples = 4000;
  std::vector<double> v(kSamples + 1);
  for (int i = 0; i <= kSamples; ++i) v[i] = c.evalPoint(t0 + (t1 - t0) * i / kSamples)[k];
  lo = std::min(v.front(), v.back());
  hi = std::max(v.front(), v.back());
  for (int i = 1; i < kSamples; ++i) {
    if (!((v[i] >= v[i - 1] && v[i] >= v[i + 1]) || (v[i] <= v[i - 1] && v[i] <= v[i + 1]))) continue;
    const double a = t0 + (t1 - t0) * (i - 1) / kSamples, b = t0 + (t1 - t0) * (i + 1) / kSamples;
    double t = t0 + (t1 - t0) * i / kSamples;
    for (int step = 0; step < 30; ++step) {
      KvGeVector3dArray d;
      c.evalPoint(t, 2, d);
      if (d[1][k] == 0) break;
      const double next = std::clamp(t - d[0][k] / d[1][k], a, b);
      if (next == t) break;
      t = next;
    }
    lo = std::min({lo, v[i], c.evalPoint(t)[k]});
    hi = std::max({hi, v[i], c.evalPoint(t)[k]});
  }
}

}  // namespace

// The box of a spline is the curve's, not its chords': random cubic splines (rational ones
// among them), on their own and turned and scaled inside a block reference, against sampling
// with Newton's refinement; every point of the curve lies in the box within 1e-9 of its size.
TEST_F(BoxesDoc, SplineBoxesAreTheCurvesExtremes) {
  std::mt19937 gen(1104);
  std::uniform_real_distribution<double> coord(-10, 10), weight(0.3, 3);
  const double angle = 0.7, scale = 2.5;
  const KvGeMatrix3d place = KvGeMatrix3d::translation(KvGeVector3d(3, -4, 1)) * KvGeMatrix3d::rotation(angle, KvGeVector3d(0, 0, 1)) *
                             KvGeMatrix3d::scaling(scale);
  for (int n = 0; n < 40; ++n) {
    SCOPED_TRACE("spline " + std::to_string(n));
    const bool rational = n % 2 == 1;
    const int degree = 3, count = 4 + n % 5;
    KvGeKnotVector knots;
    KvGePoint3dArray points;
    KvGeDoubleArray weights;
    KvRbChain list(kvutBuildList(RTDXF0, "SPLINE", 70, static_cast<int16_t>(8 | (rational ? 4 : 0)), 71,
                                 static_cast<int16_t>(degree), 0));
    resbuf* tail = list.get();
    auto append = [&](resbuf* rb) {
      while (tail->next) tail = tail->next;
      tail->next = rb;
    };
    for (int i = 0; i < count + degree + 1; ++i) {
      const double k = std::clamp(i - degree, 0, count - degree);
      knots.append(k);
      append(kvutBuildList(40, k, 0));
    }
    for (int i = 0; i < count; ++i) {
      const KvGePoint3d p(coord(gen), coord(gen), 0);
      points.append(p);
      const double at[3] = {p.x, p.y, p.z};
      append(kvutBuildList(10, at, 0));
    }
    for (int i = 0; rational && i < count; ++i) {
      weights.append(weight(gen));
      append(kvutBuildList(41, weights.last(), 0));
    }
    KvGeNurbCurve3d curve;
    ASSERT_EQ(curve.set(degree, knots, points, weights), Kv::eOk);
    // The spline alone, then in a block placed by the matrix.
    ASSERT_EQ(kvdbEntMake(list.get()), RTNORM);
    kds_name spline;
    ASSERT_EQ(kvdbEntLast(spline), RTNORM);
    const std::string block = "SPL" + std::to_string(n);
    const double origin[3] = {0, 0, 0};
    KvRbChain head(kvutBuildList(RTDXF0, "BLOCK", 2, block.c_str(), 70, static_cast<int16_t>(0), 10, origin, 0));
    ASSERT_EQ(kvdbEntMake(head.get()), RTNORM);
    ASSERT_EQ(kvdbEntMake(list.get()), RTNORM);
    KvRbChain end(kvutBuildList(RTDXF0, "ENDBLK", 0));
    ASSERT_EQ(kvdbEntMake(end.get()), RTNORM);
    const double at[3] = {3, -4, 1};
    KvRbChain ref(kvutBuildList(RTDXF0, "INSERT", 2, block.c_str(), 10, at, 41, scale, 42, scale, 43, scale, 50,
                                angle, 0));
    ASSERT_EQ(kvdbEntMake(ref.get()), RTNORM);
    kds_name reference;
    ASSERT_EQ(kvdbEntLast(reference), RTNORM);

    KvGeNurbCurve3d placed = curve;
    ASSERT_TRUE(placed.transformBy(place));
    for (const auto& [name, shape] : {std::pair{spline, &curve}, std::pair{reference, &placed}}) {
      double lo[3], hi[3];
      MvlBoxRequest r = mvl_box_request(name, lo, hi, 0, 0, nullptr);
      ASSERT_EQ(mvl_entbox(&r), 1);
      ASSERT_EQ(r.found, 1);
      double size = 0;
      for (int k = 0; k < 3; ++k) size += (hi[k] - lo[k]) * (hi[k] - lo[k]);
      size = std::sqrt(size);
      for (int k = 0; k < 2; ++k) {
        double want[2];
        sampledExtremes(*shape, k, want[0], want[1]);
        EXPECT_NEAR(lo[k], want[0], 1e-9 * size) << "axis " << k;
        EXPECT_NEAR(hi[k], want[1], 1e-9 * size) << "axis " << k;
      }
    }
  }
}
