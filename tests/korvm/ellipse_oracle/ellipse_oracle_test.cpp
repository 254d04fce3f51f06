// The ellipse intersections on a few thousand random pairs beside OpenCASCADE's analytic conic
// intersection: crossings agree within 1e-9, pairs built touching give their touching point
// within 1e-6, two arcs of one ellipse give the ends that lie on the other arc. Crossings at an
// angle below 1e-3 and points within 1e-5 of an arc's end are left out: there neither answer
// is better than the conditioning.
#include <gtest/gtest.h>

#include <cstdio>

#include "korvm/geometry/geometry_services.h"
#include "tests/support/ellipse_pairs.h"

namespace {

using namespace ellipse_pairs;

constexpr double kTau = 1e-6;
constexpr int kPairs = 4000;

std::vector<Point> ours(const Pair& p) {
  mvl_intell_resinfo* head = nullptr;
  double pts[MVL_ELLINT_ROOM][3];
  int n = 0;
  const int ok = mvl_intellaella_struct(&p.a, &p.b, kTau, &head, pts, &n);
  mvl_intell_freeResInfo(head);
  std::vector<Point> out;
  for (int i = 0; ok && i < n; ++i) out.push_back({pts[i][0], pts[i][1]});
  return out;
}

// The quartic in the frame of the flatter ellipse, as the entity-list partners solve it. Its
// roots stop refining at 1e-10 in the cosine, which the sine's square root magnifies near the
// vertices: those points hold to 1e-7, not to the 1e-9 of the general intersection.
std::vector<Point> quartic(const Pair& p) {
  double pts[MVL_ELLINT_ROOM][3];
  int n = 0;
  std::vector<Point> out;
  if (mvl_ellell_cut(p.a, p.b, kTau, pts, n))
    for (int i = 0; i < n; ++i) out.push_back({pts[i][0], pts[i][1]});
  return out;
}

std::string describe(const Pair& p, const std::vector<Point>& got, const std::vector<Point>& want) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "a: c(%.17g, %.17g) ang %.17g a %.17g b %.17g %.17g..%.17g\nb: c(%.17g, %.17g) ang %.17g a %.17g b %.17g %.17g..%.17g\n",
                p.a.center[0], p.a.center[1], p.a.angle, p.a.a, p.a.b, p.a.start, p.a.end, p.b.center[0], p.b.center[1],
                p.b.angle, p.b.a, p.b.b, p.b.start, p.b.end);
  std::string s = buf;
  for (const Point& q : got) s += "  ours (" + std::to_string(q[0]) + ", " + std::to_string(q[1]) + ")\n";
  for (const Point& q : want) s += "  want (" + std::to_string(q[0]) + ", " + std::to_string(q[1]) + ")\n";
  return s;
}

TEST(EllipseOracle, RandomPairsAgreeWithTheAnalyticIntersection) {
  Generator gen(2024);
  int checked[3] = {}, failures = 0;
  for (int i = 0; i < kPairs && failures < 10; ++i) {
    const Pair p = gen.next();
    bool nearEnd = false;
    std::vector<Point> want;
    double tol = 1e-9;
    switch (p.kind) {
      case Kind::General: {
        want = distinct(occPoints(p.a, p.b, 1e-5, nearEnd), 1e-7);
        bool grazing = false;
        for (const Point& q : want) grazing = grazing || crossingSine(p.a, p.b, q) < 1e-3;
        if (grazing) continue;
        break;
      }
      case Kind::Tangent:
        tol = 1e-6;
        want = {p.touch};
        nearEnd = !onArc(p.a, p.touch) || !onArc(p.b, p.touch);
        break;
      case Kind::SameEllipse: want = distinct(sameEllipsePoints(p.a, p.b, 1e-5, nearEnd), 1e-7); break;
    }
    if (nearEnd) continue;
    const std::vector<Point> got = ours(p);
    ++checked[static_cast<int>(p.kind)];
    if (!samePoints(got, want, tol)) {
      ++failures;
      ADD_FAILURE() << "pair " << i << " (kind " << static_cast<int>(p.kind) << ")\n" << describe(p, got, want);
    }
    const std::vector<Point> q = quartic(p);
    if (p.kind == Kind::General && !samePoints(q, want, 1e-7)) {
      ++failures;
      ADD_FAILURE() << "quartic, pair " << i << "\n" << describe(p, q, want);
    }
  }
  // Enough of each kind was checked for the comparison to mean something.
  EXPECT_GT(checked[0], kPairs / 2);
  EXPECT_GT(checked[1], kPairs / 10);
  EXPECT_GT(checked[2], kPairs / 20);
}

}  // namespace
