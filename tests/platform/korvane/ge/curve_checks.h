// Checks every curve of the geometry library must pass, in the plane and in space alike: its
// derivatives against differences of its points, its nearest point against dense sampling,
// its length against fine chords, isOn with the parameter, a moved curve against moved points,
// and a copy against the original.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "korvane/ge/kvge_curves.h"
#include "korvane/ge/kvge_curves2d.h"

namespace curvecheck {

// A bounded stretch of the curve's interval to sample (an unbounded side is cut at 10).
inline void sampleRange(const KvGeInterval& i, double& a, double& b) {
  a = i.isBoundedBelow() ? i.lowerBound() : (i.isBoundedAbove() ? i.upperBound() - 10 : -5);
  b = i.isBoundedAbove() ? i.upperBound() : a + 10;
}

// Runs the checks on a curve; probes are points off the curve for the nearest-point check;
// move is a matrix the curve's kind takes; corners are the parameters where the curve turns a
// corner (the chords of the length check end there).
template <class Curve, class Pt, class Vec, class VecArray, class Matrix>
void checkCurve(const Curve& c, std::initializer_list<Pt> probes, const Matrix& move,
                const std::vector<double>& corners = {}) {
  double a, b;
  sampleRange(c.getInterval(), a, b);
  const int n = 400;
  // Derivatives against central differences of points (and of first derivatives).
  for (int i = 1; i < n; i += 37) {
    double t = a + (b - a) * i / n, h = 1e-5 * std::max(1.0, b - a);
    VecArray d, dm, dp;
    Pt p = c.evalPoint(t, 2, d);
    ASSERT_EQ(d.length(), 2);
    EXPECT_TRUE(p.isEqualTo(c.evalPoint(t), KvGeTol(1e-12, 1e-12))) << t;
    Vec diff = (c.evalPoint(t + h) - c.evalPoint(t - h)) / (2 * h);
    EXPECT_LE((diff - d[0]).length(), 1e-6 * std::max(1.0, d[0].length())) << "first derivative at " << t;
    c.evalPoint(t + h, 1, dp);
    c.evalPoint(t - h, 1, dm);
    Vec diff2 = (dp[0] - dm[0]) / (2 * h);
    EXPECT_LE((diff2 - d[1]).length(), 1e-5 * std::max(1.0, d[1].length())) << "second derivative at " << t;
  }
  // The nearest point: no sample nearer, and isOn finds it again with its parameter.
  for (const Pt& q : probes) {
    Pt near = c.closestPointTo(q);
    double best = 1e300;
    for (int i = 0; i <= 20 * n; ++i) best = std::min(best, q.distanceTo(c.evalPoint(a + (b - a) * i / (20 * n))));
    EXPECT_LE(q.distanceTo(near), best + 1e-12) << "nearest point";
    EXPECT_GE(q.distanceTo(near), best - 1e-4 * (b - a)) << "nearest point";
    double param = 1e300;
    EXPECT_TRUE(c.isOn(near, param, KvGeTol(1e-9, 1e-9)));
    EXPECT_TRUE(c.evalPoint(param).isEqualTo(near, KvGeTol(1e-9, 1e-9)));
  }
  // The length against chords.
  if (c.getInterval().isBounded()) {
    std::vector<double> cuts{a};
    cuts.insert(cuts.end(), corners.begin(), corners.end());
    cuts.push_back(b);
    double chords = 0;
    const int m = 20000;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
      double lo = cuts[k], hi = cuts[k + 1];
      for (int i = 0; i < m; ++i) chords += c.evalPoint(lo + (hi - lo) * i / m).distanceTo(c.evalPoint(lo + (hi - lo) * (i + 1) / m));
    }
    EXPECT_NEAR(c.length(), chords, 1e-6 * std::max(1.0, chords)) << "length";
    EXPECT_NEAR(c.length(b, a), c.length(), 1e-9 * std::max(1.0, chords)) << "length backwards";
  }
  // A copy is the same curve; a moved one is the moved points.
  std::unique_ptr<Curve> copy(static_cast<Curve*>(c.copy()));
  ASSERT_EQ(copy->type(), c.type());
  std::unique_ptr<Curve> moved(static_cast<Curve*>(c.copy()));
  ASSERT_TRUE(moved->transformBy(move));
  for (int i = 0; i <= 10; ++i) {
    double t = a + (b - a) * i / 10;
    EXPECT_TRUE(copy->evalPoint(t).isEqualTo(c.evalPoint(t)));
    // The moved curve passes through the moved point (its parameters may scale with it).
    Pt target = move * c.evalPoint(t);
    EXPECT_LE(moved->distanceTo(target), 1e-9) << "moved at " << t;
  }
}

}  // namespace curvecheck
