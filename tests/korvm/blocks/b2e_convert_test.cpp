// The converters of entity lists out of a block: mapped points and recomputed radii, angles
// and parameters, mirrored arcs and ellipses, and lists that lack what their type needs.
#include "korvm/blocks/block_entities.h"

#include <gtest/gtest.h>

#include <cmath>

#include "korvm/base/rb_list.h"
#include "tests/support/module_fixture.h"

namespace {

// Each test builds an entity list by hand, runs one converter on it with a matrix from the helper
// below, and reads the results back from the same list, since the converters rewrite the groups in
// place. A converter returns 1 when it has mapped the list and 0 when the list or the matrix will
// not do.
constexpr double kPi = 3.14159265358979323846;

// Column form: turned by the angle, scaled by s (negative sx mirrors), moved by (tx, ty).
void matrix(double m[4][4], double angle, double sx, double s, double tx, double ty) {
  // The x column takes sx and the others s, so sx = -s mirrors without distorting lengths. With a
  // quarter turn and both scales 2, (x, y) goes to (tx - 2y, ty + 2x).
  double c = std::cos(angle), n = std::sin(angle);
  double rows[4][4] = {{c * sx, -n * s, 0, tx}, {n * sx, c * s, 0, ty}, {0, 0, s, 0}, {0, 0, 0, 1}};
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) m[r][k] = rows[r][k];
}

// The group must be in the list, because the lookup's result is dereferenced unchecked.
double real(resbuf* list, int code) { return mvl_entassoc(code, list)->resval.real; }
const double* point(resbuf* list, int code) { return mvl_entassoc(code, list)->resval.point; }

class B2eConvert : public korvtest::ModuleComponentsTest {};

TEST_F(B2eConvert, ArcCircleAndLine) {
  double m[4][4];
  matrix(m, kPi / 2, 2, 2, 40, 0);
  const double c[3] = {1, 0, 0};
  KvRbChain arc(kvutBuildList(RTDXF0, "ARC", 10, c, 40, 1.0, 50, 0.0, 51, kPi / 2, 0));
  ASSERT_EQ(mvl_b2e_arc_wandeln(arc.get(), m), 1);
  // The centre (1, 0) goes to (40 - 0, 2 * 1) = (40, 2), and both angles gain the quarter turn.
  EXPECT_NEAR(point(arc.get(), 10)[0], 40, 1e-12);
  EXPECT_NEAR(point(arc.get(), 10)[1], 2, 1e-12);
  EXPECT_NEAR(real(arc.get(), 40), 2, 1e-12);
  EXPECT_NEAR(real(arc.get(), 50), kPi / 2, 1e-12);
  EXPECT_NEAR(real(arc.get(), 51), kPi, 1e-12);

  KvRbChain circle(kvutBuildList(RTDXF0, "CIRCLE", 10, c, 40, 1.5, 0));
  ASSERT_EQ(mvl_b2e_kreis_wandeln(circle.get(), m), 1);
  EXPECT_NEAR(real(circle.get(), 40), 3, 1e-12);

  const double a[3] = {0, 0, 0}, b[3] = {3, 0, 0};
  KvRbChain line(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, 0));
  ASSERT_EQ(mvl_b2e_linie_wandeln(line.get(), m), 1);
  EXPECT_NEAR(point(line.get(), 11)[0], 40, 1e-12);
  EXPECT_NEAR(point(line.get(), 11)[1], 6, 1e-12);
}

TEST_F(B2eConvert, MirrorSwapsArcEndsAndReversesEllipses) {
  double m[4][4];
  matrix(m, 0, -1, 1, 0, 0);  // mirrored at the y axis
  const double c[3] = {0, 0, 0};
  KvRbChain arc(kvutBuildList(RTDXF0, "ARC", 10, c, 40, 1.0, 50, 0.0, 51, kPi / 2, 0));
  ASSERT_EQ(mvl_b2e_arc_wandeln(arc.get(), m), 1);
  // (1, 0) .. (0, 1) counter-clockwise becomes (0, 1) .. (-1, 0).
  EXPECT_NEAR(real(arc.get(), 50), kPi / 2, 1e-12);
  // The old start at angle 0 maps to pi but ends up in group 51, because mirroring reverses the
  // direction and arcs run counter-clockwise.
  EXPECT_NEAR(real(arc.get(), 51), kPi, 1e-12);

  const double major[3] = {2, 0, 0};
  KvRbChain full(kvutBuildList(RTDXF0, "ELLIPSE", 10, c, 11, major, 40, 0.5, 41, 0.0, 42, 2 * kPi, 0));
  ASSERT_EQ(mvl_b2e_ellipse_wandeln(full.get(), m), 1);
  EXPECT_NEAR(real(full.get(), 41), 0, 1e-12);
  // The end has to stay at 2 pi; reduced modulo 2 pi it would meet the start at 0 and leave no
  // sweep.
  EXPECT_NEAR(real(full.get(), 42), 2 * kPi, 1e-12);
  EXPECT_NEAR(real(full.get(), 40), 0.5, 1e-12);

  KvRbChain part(kvutBuildList(RTDXF0, "ELLIPSE", 10, c, 11, major, 40, 0.5, 41, 0.0, 42, kPi / 2, 0));
  ASSERT_EQ(mvl_b2e_ellipse_wandeln(part.get(), m), 1);
  // The quarter from (2, 0) to (0, 1) becomes, run counter-clockwise, the one from (0, 1) to
  // (-2, 0) on the new major axis (-2, 0).
  const double* a = point(part.get(), 11);
  EXPECT_NEAR(a[0], -2, 1e-12);
  double t0 = real(part.get(), 41), t1 = real(part.get(), 42);
  // (0, 0, 1) x (-2, 0, 0) = (0, -2, 0), times 0.5.
  double minor[3] = {0, -1, 0};  // along the normal times the major axis, ratio 0.5
  // Points are compared instead of parameters, so a start of -pi/2 passes as well as 3 pi/2.
  auto px = [&](double t) { return a[0] * std::cos(t) + minor[0] * std::sin(t); };
  auto py = [&](double t) { return a[1] * std::cos(t) + minor[1] * std::sin(t); };
  EXPECT_NEAR(px(t0), 0, 1e-9);
  EXPECT_NEAR(py(t0), 1, 1e-9);
  EXPECT_NEAR(px(t1), -2, 1e-9);
  EXPECT_NEAR(py(t1), 0, 1e-9);
}

TEST_F(B2eConvert, RaysTextsAndMissingGroups) {
  double m[4][4];
  matrix(m, kPi / 2, 2, 2, 10, 0);
  const double base[3] = {1, 0, 0}, dir[3] = {1, 0, 0};
  KvRbChain ray(kvutBuildList(RTDXF0, "RAY", 10, base, 11, dir, 0));
  ASSERT_EQ(mvl_b2e_xline_ray_wandeln(ray.get(), m), 1);
  EXPECT_NEAR(point(ray.get(), 10)[1], 2, 1e-12);
  // A direction is turned but not moved: with the translation x would be 10, not 0.
  EXPECT_NEAR(point(ray.get(), 11)[0], 0, 1e-12);
  EXPECT_NEAR(point(ray.get(), 11)[1], 1, 1e-12);  // unit length

  KvRbChain text(kvutBuildList(RTDXF0, "TEXT", 10, base, 40, 0.5, 50, 0.0, 1, "x", 0));
  ASSERT_EQ(mvl_b2e_text_attrib_attdef_wandeln(text.get(), m), 1);
  EXPECT_NEAR(real(text.get(), 40), 1, 1e-12);
  EXPECT_NEAR(real(text.get(), 50), kPi / 2, 1e-12);

  KvRbChain bare(kvutBuildList(RTDXF0, "ARC", 10, base, 0));
  EXPECT_EQ(mvl_b2e_arc_wandeln(bare.get(), m), 0);
  EXPECT_EQ(mvl_b2e_linie_wandeln(bare.get(), m), 0);
  // All zeros, so no point can be mapped back; the arc list is complete, which leaves the matrix
  // as the only reason for the 0.
  double singular[4][4] = {};
  KvRbChain arc(kvutBuildList(RTDXF0, "ARC", 10, base, 40, 1.0, 50, 0.0, 51, 1.0, 0));
  EXPECT_EQ(mvl_b2e_arc_wandeln(arc.get(), singular), 0);
  // The result takes the range from 0 up, where std::fmod would keep the sign and give -pi/2.
  EXPECT_NEAR(mvl_b2e_modulo(-kPi / 2, 2 * kPi), 3 * kPi / 2, 1e-12);
}

}  // namespace
