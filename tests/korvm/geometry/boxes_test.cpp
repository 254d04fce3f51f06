// The quadrilateral tests (mvl_pt_insidebox, mvl_boxtest), the polyline segment box and the box
// of a feature control frame from its text (mvl_tolbox), whose style font is the same after the
// measuring as before, also when a piece fails.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/resbuf.h"
#include "korvm/base/entity_access.h"
#include "korvm/geometry/geometry_services.h"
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
