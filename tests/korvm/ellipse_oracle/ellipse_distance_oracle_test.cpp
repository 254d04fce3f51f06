// The distance extrema of random whole ellipses that do not cross (apart, one inside the other, a
// fifth built touching) beside OpenCASCADE's curve/curve extrema: for every pair the least distance
// agrees within 1e-7, and every pair's segment is normal to both curves with its ends on them. The
// kernel's global search itself misses the closest pair of a few pairs: a least distance of ours
// below the kernel's, its ends on both curves, is the closer pair and counts as agreeing.
#include <gtest/gtest.h>

#include <Geom2dAPI_ExtremaCurveCurve.hxx>
#include <Geom2d_Ellipse.hxx>
#include <cstdio>
#include <sstream>

#include "korvm/geometry/geometry_services.h"
#include "korvm/geometry/ellipse_distance.h"
#include "mavren/mvl_heap.h"
#include "tests/support/ellipse_pairs.h"

namespace {

using namespace ellipse_pairs;

// How far the point lies from the whole ellipse, relative to its major semi-axis.
double offCurve(const mvl_ell_rec& e, const double* p) {
  const Point q = pointAt(e, paramOf(e, Point{p[0], p[1]}));
  return std::hypot(q[0] - p[0], q[1] - p[1]) / e.a;
}

// How far the segment between the pair's points is from normal to the curve at p: the sine of the
// angle between the segment and the curve's normal (0 for a segment shorter than 1e-9).
double offNormal(const mvl_ell_rec& e, const double* p, const double* q) {
  const Point pt{p[0], p[1]};
  const double t = paramOf(e, pt), c = std::cos(e.angle), s = std::sin(e.angle);
  const double tx = -e.a * std::sin(t), ty = e.b * std::cos(t);
  const double wx = c * tx - s * ty, wy = s * tx + c * ty;
  const double dx = q[0] - p[0], dy = q[1] - p[1], len = std::hypot(dx, dy);
  if (len < 1e-9) return 0;
  return std::fabs(wx * dx + wy * dy) / (std::hypot(wx, wy) * len);
}

TEST(EllipseDistanceOracle, LeastDistancesAgreeWithTheKernelsExtrema) {
  Generator gen(31);
  int compared = 0, missed = 0, kernelMissed = 0;
  for (int i = 0; i < 3000; ++i) {
    const Pair p = gen.apartOrTouching();
    double(*on1)[3] = nullptr, (*on2)[3] = nullptr;
    int n = 0;
    ASSERT_EQ(mvl_elldist(&p.a, &p.b, &on1, &on2, &n, MVL_ELLDIST_BOTH, 1e-9), 1);
    Geom2dAPI_ExtremaCurveCurve ext(new Geom2d_Ellipse(toOcc(p.a)), new Geom2d_Ellipse(toOcc(p.b)), 0, kTwoPi, 0,
                                    kTwoPi);
    const double ours = n > 0 ? std::hypot(on2[0][0] - on1[0][0], on2[0][1] - on1[0][1]) : -1;
    double worst = 0;
    double off = 0;
    for (int j = 0; j < n; ++j) {
      worst = std::max({worst, offNormal(p.a, on1[j], on2[j]), offNormal(p.b, on2[j], on1[j])});
      off = std::max({off, offCurve(p.a, on1[j]), offCurve(p.b, on2[j])});
    }
    mvl_free(on1);
    mvl_free(on2);
    if (ext.NbExtrema() == 0) continue;  // the kernel finds none for some touching pairs
    ++compared;
    const double want = ext.LowerDistance();
    if (worst > 1e-6) ADD_FAILURE() << "pair " << i << ": a segment off normal by " << worst;
    if (off > 1e-10) ADD_FAILURE() << "pair " << i << ": a point off its curve by " << off;
    if (n > 0 && ours < want - 1e-7) {
      ++kernelMissed;
      continue;
    }
    if (n == 0 || std::fabs(ours - want) > 1e-7) {
      ++missed;
      std::printf(
          "%s", (std::ostringstream() << "missed pair " << i << " kind " << int(p.kind) << ": ours " << ours << " ("
                                      << n << " pairs, off normal " << worst << ") kernel " << want << "\n a: c("
                                      << p.a.center[0] << ", " << p.a.center[1] << ") ang " << p.a.angle << " a "
                                      << p.a.a << " b " << p.a.b << "\n b: c(" << p.b.center[0] << ", " << p.b.center[1]
                                      << ") ang " << p.b.angle << " a " << p.b.a << " b " << p.b.b << "\n")
                    .str()
                    .c_str());
    }
  }
  EXPECT_GT(compared, 2500);
  EXPECT_EQ(missed, 0);
  EXPECT_LE(kernelMissed, compared / 500);
}

}  // namespace
