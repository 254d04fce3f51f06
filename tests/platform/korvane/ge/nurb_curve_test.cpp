// NURBS curves in the host's layout: evaluation against ezdxf's BSpline and OpenCASCADE, round
// trips through OpenCASCADE, the structural edits (knot insertion, degree elevation, split and
// join, reversal, the periodic layout), the operations OpenCASCADE computes against plain
// references, the fit data, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>

#include "korvane/ge/kvge_nurb_curve3d.h"
#include "korvane/ge/kvge_occ.h"
#include "tests/support/run_program.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Zero tolerance: used where values must come back untouched, as after a round trip or a refused
// edit.
const KvGeTol kExact(0, 0);

KvGeKnotVector knotsOf(std::initializer_list<double> k) { return KvGeKnotVector(KvGeDoubleArray(k)); }

// A clamped curve of random control points and weights, with random inner knots.
KvGeNurbCurve3d randomCurve(std::mt19937& gen, int degree, int points, bool rational, bool clamped = true) {
  // Weights stay well above 0, because set refuses a weight that is 0 or negative. Steps of at
  // least 0.2 keep the inner knots apart, so each of them is a single knot.
  std::uniform_real_distribution<double> coord(-10, 10), weight(0.3, 3), step(0.2, 2);
  KvGeKnotVector knots;
  double at = 0;
  const int count = points + degree + 1;
  for (int i = 0; i < count; ++i) {
    bool end = clamped && (i <= degree || i >= count - degree - 1);
    // Knots inside the two end runs repeat, and the others step on. The last run still needs a
    // step at its first knot, or it would merge with the knot before it. For degree 3 and 7 points
    // there are 11 knots: indexes 0 to 3 stay at 0, indexes 4 to 7 each step, and 8 to 10 repeat
    // index 7.
    if (i > 0 && !(end && (i <= degree || i > count - degree - 1))) at += step(gen);
    knots.append(at);
  }
  KvGePoint3dArray cps;
  KvGeDoubleArray ws;
  for (int i = 0; i < points; ++i) {
    cps.append({coord(gen), coord(gen), coord(gen)});
    if (rational) ws.append(weight(gen));
  }
  KvGeNurbCurve3d c;
  // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
  // function that returns a curve.
  EXPECT_EQ(c.set(degree, knots, cps, ws), Kv::eOk);
  return c;
}

// A periodic curve: n distinct control points on a wobbly loop, the wrap point repeated.
KvGeNurbCurve3d periodicCurve(int degree, int n, bool rational, int seamMultiplicity = 1) {
  KvGeKnotVector knots;
  for (int i = 1; i < seamMultiplicity; ++i) knots.append(0);
  // The periodic layout has as many knots as control points, the wrap point included. For n = 6
  // and a single seam knot these are 7 knots: 0, 1.1, 2.2, 3, 4.1, 5.2, 6. Each extra seam knot
  // put in front shortens this loop by one, so the count stays n + 1. The uneven spacing keeps
  // mistakes from hiding behind equal spans.
  for (int i = 0; i <= n - seamMultiplicity + 1; ++i) knots.append(i + 0.1 * (i % 3));
  KvGePoint3dArray cps;
  KvGeDoubleArray ws;
  for (int i = 0; i < n; ++i) {
    double a = 2 * kPi * i / n;
    cps.append({5 * std::cos(a) + (i % 2), 3 * std::sin(a), 0.5 * (i % 3)});
    if (rational) ws.append(1 + 0.5 * (i % 3));
  }
  cps.append(cps.first());
  // The wrap point needs the weight of the first point as well, so that both ends are the same
  // point with the same pull and the weights stay as many as the points.
  if (rational) ws.append(ws.first());
  KvGeNurbCurve3d c;
  EXPECT_EQ(c.set(degree, knots, cps, ws, true), Kv::eOk);
  return c;
}

// A full circle about (1, 2, 3) in the plane z = 3, converted from an elliptical arc with equal
// radii. The tests rely on this centre and plane for their expected distances and crossings.
KvGeNurbCurve3d circle(double r) {
  return KvGeNurbCurve3d(KvGeEllipArc3d({1, 2, 3}, {1, 0, 0}, {0, 1, 0}, r, r));
}

// The largest distance between the curves' points at the same parameters.
double gapBetween(const KvGeCurve3d& a, const KvGeCurve3d& b, double from, double to) {
  // Points are compared at equal parameters, so the gap also shows a changed parametrization: a
  // curve of the same shape run at another speed would not pass. The range is the caller's, which
  // lets one part of a split be held against the whole.
  double gap = 0;
  for (int i = 0; i <= 200; ++i) {
    double t = from + (to - from) * i / 200;
    gap = std::max(gap, a.evalPoint(t).distanceTo(b.evalPoint(t)));
  }
  return gap;
}

// A plain reference of the nearest parameter: dense samples, then Newton's iteration.
double referenceNearest(const KvGeNurbCurve3d& c, const KvGePoint3d& p) {
  double a = c.startParam(), b = c.endParam(), best = a, bestD = 1e300;
  // The samples find the right valley of the distance, since Newton's iteration alone would settle
  // on whichever foot lies nearest its start.
  for (int i = 0; i <= 20000; ++i) {
    double t = a + (b - a) * i / 20000;
    if (double d = p.distanceTo(c.evalPoint(t)); d < bestD) {
      bestD = d;
      best = t;
    }
  }
  for (int k = 0; k < 30; ++k) {
    KvGeVector3dArray d;
    KvGePoint3d q = c.evalPoint(best, 2, d);
    // f is half the derivative of the squared distance, zero where the line to p is perpendicular
    // to the curve; df is the derivative of f.
    double f = (q - p).dotProduct(d[0]), df = d[0].dotProduct(d[0]) + (q - p).dotProduct(d[1]);
    // Where df is not positive the squared distance is not curved like a minimum, and a step could
    // lead to a maximum. The best parameter so far is kept.
    if (df <= 0) break;
    // The nearest point may be an end of the curve, where f need not be 0; clamping holds the
    // iteration there.
    best = std::clamp(best - f / df, a, b);
  }
  return best;
}

// Imports the module in the same interpreter the test runs later; an exit status of 0 means both
// are there.
bool haveEzdxf() { return std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0; }

}  // namespace

// The comparison with OpenCASCADE comes first because the skip for a missing ezdxf leaves the test
// at once. The curves given to ezdxf are clamped ones; the unclamped and periodic ones are held
// against OpenCASCADE alone.
TEST(NurbCurve, EvaluationAgreesWithEzdxfAndOpenCascade) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> unit(0, 1);
  struct Curve {
    KvGeNurbCurve3d c;
    std::vector<double> params;
  };
  std::vector<Curve> curves;
  for (int degree = 1; degree <= 5; ++degree)
    for (bool rational : {false, true}) {
      Curve c{randomCurve(gen, degree, degree + 4, rational), {}};
      for (int i = 0; i < 12; ++i) c.params.push_back(c.c.startParam() + (c.c.endParam() - c.c.startParam()) * unit(gen));
      // The ends and the inner knots too.
      c.params.push_back(c.c.startParam());
      c.params.push_back(c.c.endParam());
      // The clamped start fills the indexes 0 to degree, so this is the first inner knot. A
      // derivative may jump there, as the first one does at degree 1, and the values agree only if
      // both sides evaluate the same span.
      c.params.push_back(c.c.knotAt(degree + 1));
      curves.push_back(c);
    }
  // OpenCASCADE: every curve, also unclamped and periodic ones, up to the third derivative.
  std::vector<KvGeNurbCurve3d> more;
  for (const Curve& c : curves) more.push_back(c.c);
  for (int degree = 1; degree <= 5; ++degree) {
    more.push_back(randomCurve(gen, degree, degree + 5, degree % 2 == 0, false));
    more.push_back(periodicCurve(degree, degree + 3, degree % 2 == 1));
    // Degree 1 is left out because a double seam knot would be there more often than the degree.
    if (degree >= 2) more.push_back(periodicCurve(degree, degree + 4, false, 2));
  }
  for (const KvGeNurbCurve3d& c : more) {
    for (int i = 0; i <= 40; ++i) {
      double t = c.startParam() + (c.endParam() - c.startParam()) * i / 40;
      KvGeVector3dArray ours, theirs;
      KvGePoint3d p = c.evalPoint(t, 3, ours), q;
      ASSERT_TRUE(KvGeOcc::evaluate(c, t, 3, q, theirs));
      EXPECT_LE(p.distanceTo(q), 1e-9) << "degree " << c.degree() << " periodic " << c.isPeriodic() << " at " << t;
      // Three derivatives are read for every curve, also where the degree is lower, so both arrays
      // must have an entry for each. The bound is absolute for derivatives shorter than 1 and
      // relative for longer ones, since high derivatives over short knot spans grow large.
      for (int d = 0; d < 3; ++d)
        EXPECT_LE((ours[d] - theirs[d]).length(), 1e-9 * std::max(1.0, theirs[d].length()))
            << "derivative " << d + 1 << ", degree " << c.degree() << " periodic " << c.isPeriodic() << " at " << t;
    }
  }

  // ezdxf: the clamped curves, through a short script.
  if (!haveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  // The process id keeps test processes that run at the same time from writing the same file.
  const std::filesystem::path file = std::filesystem::temp_directory_path() / ("kvge_ezdxf_" + std::to_string(::getpid()) + ".json");
  {
    std::ofstream out(file);
    // 17 significant digits are enough to read back exactly the same double, so that the script
    // evaluates the same curve and not a rounded one.
    out.precision(17);
    out << "[";
    for (size_t k = 0; k < curves.size(); ++k) {
      const KvGeNurbCurve3d& c = curves[k].c;
      out << (k ? "," : "") << "{\"degree\":" << c.degree() << ",\"knots\":[";
      for (int i = 0; i < c.numKnots(); ++i) out << (i ? "," : "") << c.knotAt(i);
      out << "],\"points\":[";
      for (int i = 0; i < c.numControlPoints(); ++i) {
        KvGePoint3d p = c.controlPointAt(i);
        out << (i ? "," : "") << "[" << p.x << "," << p.y << "," << p.z << "]";
      }
      out << "],\"weights\":[";
      // A curve without weights writes an empty list here.
      for (int i = 0; i < c.numWeights(); ++i) out << (i ? "," : "") << c.weightAt(i);
      out << "],\"params\":[";
      for (size_t i = 0; i < curves[k].params.size(); ++i) out << (i ? "," : "") << curves[k].params[i];
      out << "]}";
    }
    out << "]";
  }
  std::string text;
  int rc = korvtest::runProgram("/usr/bin/python3 " KORV_SOURCE_DIR "/tests/platform/korvane/ge/bspline_ezdxf.py '" +
                                    file.string() + "'",
                                &text);
  // Removed before the exit status is checked, since a failing ASSERT would leave the test and the
  // file behind.
  std::filesystem::remove(file);
  ASSERT_EQ(rc, 0) << text;
  std::istringstream lines(text);
  for (const Curve& c : curves) {
    // The script's output carries no labels: it is read as one line for each parameter, in the
    // order the curves and parameters were written. This loop must keep to that order.
    for (double t : c.params) {
      std::string line;
      ASSERT_TRUE(std::getline(lines, line));
      std::istringstream nums(line);
      KvGeVector3dArray d;
      KvGePoint3d p = c.c.evalPoint(t, 2, d);
      KvGePoint3d q;
      nums >> q.x >> q.y >> q.z;
      EXPECT_LE(p.distanceTo(q), 1e-9) << "degree " << c.c.degree() << " at " << t;
      // A line holds the point and then its derivatives. For degree 1 only the first derivative is
      // read and compared, for higher degrees the first two.
      for (int k = 0; k < std::min(2, c.c.degree()); ++k) {
        KvGeVector3d v;
        nums >> v.x >> v.y >> v.z;
        EXPECT_LE((d[k] - v).length(), 1e-9 * std::max(1.0, v.length()))
            << "derivative " << k + 1 << ", degree " << c.c.degree() << " rational " << c.c.isRational() << " at " << t;
      }
    }
  }
}

TEST(NurbCurve, RoundTripsThroughOpenCascadeKeepEveryValue) {
  std::mt19937 gen(3);
  // Fit curves are in the set because their knots and control points come out of an interpolation
  // and are not round numbers; they too must come back bit for bit.
  KvGeNurbCurve3d withTangents(KvGePoint3dArray{{0, 0, 0}, {1, 2, 0}, {3, 1, 1}, {4, 4, 0}}, {1, 0, 0}, {0, 1, 0});
  KvGeNurbCurve3d withoutTangents(KvGePoint3dArray{{0, 0, 0}, {1, 2, 0}, {3, 1, 1}, {4, 4, 0}, {6, 3, 2}});
  ASSERT_TRUE(withTangents.hasFitData());
  ASSERT_TRUE(withoutTangents.hasFitData());
  struct Case {
    const char* what;
    KvGeNurbCurve3d curve;
  } cases[] = {
      {"clamped cubic", randomCurve(gen, 3, 7, false)},
      {"unclamped quartic", randomCurve(gen, 4, 8, true, false)},
      {"periodic cubic", periodicCurve(3, 6, false)},
      {"periodic cubic, seam knot twice", periodicCurve(3, 7, true, 2)},
      {"rational full circle", circle(2.5)},
      {"fit curve with tangents", withTangents},
      {"fit curve without tangents", withoutTangents},
  };
  for (const Case& c : cases) {
    KvGeNurbCurve3d back;
    ASSERT_TRUE(KvGeOcc::roundTrip(c.curve, back)) << c.what;
    EXPECT_TRUE(back.isEqualTo(c.curve, kExact)) << c.what;
    // The number of knots tells the layouts apart: a periodic curve has as many as control points,
    // any other has degree + 1 more.
    EXPECT_EQ(back.numKnots(), c.curve.numKnots()) << c.what;
  }
  // The rational circle is a circle.
  KvGeNurbCurve3d c = circle(2.5);
  EXPECT_TRUE(c.isRational());
  EXPECT_TRUE(c.isClosed());
  for (int i = 0; i <= 50; ++i) {
    double t = c.startParam() + (c.endParam() - c.startParam()) * i / 50;
    // The rational form does not run round the circle at constant speed, so the distance to the
    // centre is checked and not the angle reached.
    EXPECT_NEAR(c.evalPoint(t).distanceTo({1, 2, 3}), 2.5, 1e-12);
  }
}

TEST(NurbCurve, KnotInsertionAndDegreeElevationKeepTheShape) {
  std::mt19937 gen(11);
  std::vector<KvGeNurbCurve3d> curves;
  for (int degree = 1; degree <= 5; ++degree) {
    curves.push_back(randomCurve(gen, degree, degree + 3, degree % 2 == 0));
    curves.push_back(randomCurve(gen, degree, degree + 4, degree % 2 == 1, false));
    curves.push_back(periodicCurve(degree, degree + 3, degree % 2 == 0));
  }
  for (const KvGeNurbCurve3d& original : curves) {
    SCOPED_TRACE(testing::Message() << "degree " << original.degree() << " periodic " << original.isPeriodic());
    const double a = original.startParam(), b = original.endParam();
    // Insertion: one control point more each time, the same points.
    KvGeNurbCurve3d c = original;
    // The fraction 0.37 comes twice to raise the multiplicity of one knot, and 0.0 is the start of
    // the range. At degree 1 the second 0.37 is one too many, because an inner knot may appear at
    // most as often as the degree.
    for (double f : {0.37, 0.37, 0.81, 0.0}) {
      int before = c.numControlPoints();
      Kv::ErrorStatus es = c.insertKnot(a + (b - a) * f);
      if (es == Kv::eNotApplicable) continue;  // the knot is there as often as it may be
      ASSERT_EQ(es, Kv::eOk);
      EXPECT_EQ(c.numControlPoints(), before + 1);
      EXPECT_EQ(c.isPeriodic(), original.isPeriodic());
      // Compared with the original and not with the step before, so errors that add up over the
      // insertions are caught as well.
      EXPECT_LE(gapBetween(c, original, a, b), 1e-9);
    }
    // addKnot leaves a knot that is there.
    int count = c.numKnots();
    // The parameter is computed by the same expression as in the loop above and is therefore the
    // same double as the knot inserted there. insertKnot would raise its multiplicity; addKnot
    // answers eOk and adds nothing.
    EXPECT_EQ(c.addKnot(a + (b - a) * 0.81), Kv::eOk);
    EXPECT_EQ(c.numKnots(), count);
    // Elevation: the same points.
    for (int by : {1, 2}) {
      KvGeNurbCurve3d e = original;
      ASSERT_EQ(e.elevateDegree(by), Kv::eOk);
      EXPECT_EQ(e.degree(), original.degree() + by);
      EXPECT_LE(gapBetween(e, original, a, b), 1e-9);
    }
  }
  // An elevated Bezier curve has exactly one control point more for each degree.
  KvGeNurbCurve3d bezier(3, knotsOf({0, 0, 0, 0, 1, 1, 1, 1}), KvGePoint3dArray{{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}});
  ASSERT_EQ(bezier.elevateDegree(1), Kv::eOk);
  EXPECT_EQ(bezier.numControlPoints(), 5);
  // Both ends gain one knot: 5 points at degree 4 need 5 + 4 + 1 = 10, where 4 points at degree 3
  // had 8.
  EXPECT_EQ(bezier.numKnots(), 10);
}

TEST(NurbCurve, SplitThenJoinGivesTheCurveBack) {
  std::mt19937 gen(5);
  for (int degree = 1; degree <= 5; ++degree)
    for (bool rational : {false, true}) {
      KvGeNurbCurve3d c = randomCurve(gen, degree, degree + 5, rational);
      const double a = c.startParam(), b = c.endParam();
      // Inside a span, and at an inner knot.
      for (double t : {a + (b - a) * 0.43, c.knotAt(degree + 2)}) {
        SCOPED_TRACE(testing::Message() << "degree " << degree << " rational " << rational << " at " << t);
        KvGeNurbCurve3d *before = nullptr, *after = nullptr;
        ASSERT_EQ(c.getSplitCurves(t, before, after), Kv::eOk);
        // The caller owns both parts. They go into smart pointers before the next ASSERT, which
        // could otherwise leave the test and leak them.
        std::unique_ptr<KvGeNurbCurve3d> p1(before), p2(after);
        ASSERT_TRUE(p1 && p2);
        EXPECT_NEAR(p1->endParam(), t, 1e-12);
        EXPECT_NEAR(p2->startParam(), t, 1e-12);
        // The parts keep the parameters of the whole curve, so they can be compared without any
        // shift. This has to come before the join, which changes p1 in place.
        EXPECT_LE(gapBetween(*p1, c, a, t), 1e-9);
        EXPECT_LE(gapBetween(*p2, c, t, b), 1e-9);
        ASSERT_EQ(p1->joinWith(*p2), Kv::eOk);
        EXPECT_TRUE(p1->isEqualTo(c, KvGeTol(1e-9, 1e-9)));
      }
    }
  // At an end one part is missing; outside the range it is refused.
  KvGeNurbCurve3d c = randomCurve(gen, 3, 6, false);
  KvGeNurbCurve3d *before = nullptr, *after = nullptr;
  ASSERT_EQ(c.getSplitCurves(c.startParam(), before, after), Kv::eOk);
  // At the start parameter nothing lies before the split, so the first part is null and the second
  // is the whole curve, unchanged to the last bit.
  std::unique_ptr<KvGeNurbCurve3d> whole(after);
  EXPECT_EQ(before, nullptr);
  EXPECT_TRUE(whole && whole->isEqualTo(c, kExact));
  EXPECT_EQ(c.getSplitCurves(c.endParam() + 1, before, after), Kv::eInvalidInput);
  // Both outputs are set to null even though the call fails: after still held the address of the
  // curve that whole owns, and a caller who deleted it would free that curve twice.
  EXPECT_EQ(before, nullptr);
  EXPECT_EQ(after, nullptr);
  // A periodic curve splits as its clamped twin.
  KvGeNurbCurve3d loop = periodicCurve(3, 7, true);
  // 2.5 lies inside a span, between the knots 2.2 and 3.
  ASSERT_EQ(loop.getSplitCurves(2.5, before, after), Kv::eOk);
  std::unique_ptr<KvGeNurbCurve3d> l1(before), l2(after);
  EXPECT_LE(gapBetween(*l1, loop, loop.startParam(), 2.5), 1e-9);
  EXPECT_LE(gapBetween(*l2, loop, 2.5, loop.endParam()), 1e-9);
  // Joining: curves of other degrees and weights meet at the end; a gap is refused.
  KvGeNurbCurve3d line(KvGeLineSeg3d({0, 0, 0}, {4, 0, 0}));
  // The arc starts 2 below its centre (4, 2, 0), so at (4, 0, 0) where the line ends, and runs
  // half a turn to (4, 4, 0).
  KvGeNurbCurve3d arc(KvGeEllipArc3d({4, 2, 0}, {0, -1, 0}, {1, 0, 0}, 2.0, 2.0, 0, kPi));
  KvGeNurbCurve3d joined = line;
  ASSERT_EQ(joined.joinWith(arc), Kv::eOk);
  // The line is raised from degree 1 to the arc's 2 and takes on weights, because one curve has
  // one degree and is rational as a whole. The line's own parameters, 0 to 4, stay valid in the
  // result.
  EXPECT_EQ(joined.degree(), 2);
  EXPECT_TRUE(joined.isRational());
  EXPECT_TRUE(joined.evalPoint(joined.endParam()).isEqualTo({4, 4, 0}, KvGeTol(1e-12, 1e-12)));
  EXPECT_LE(gapBetween(joined, line, 0, 4), 1e-9);
  // The second segment starts at x = 5, one unit past the end of the first.
  EXPECT_EQ(line.joinWith(KvGeNurbCurve3d(KvGeLineSeg3d({5, 0, 0}, {6, 0, 0}))), Kv::eInvalidInput);
}

TEST(NurbCurve, PeriodicLayout) {
  KvGeNurbCurve3d c = periodicCurve(3, 6, false);
  // As many knots as control points, the last control point the first again.
  EXPECT_EQ(c.numKnots(), c.numControlPoints());
  EXPECT_TRUE(c.controlPointAt(0).isEqualTo(c.controlPointAt(6)));
  EXPECT_TRUE(c.isClosed());
  // The period is the last knot minus the first, here 6 - 0, and is compared without tolerance.
  EXPECT_NEAR(c.period(), c.knotAt(6) - c.knotAt(0), 0);
  // Smooth all round, the seam too.
  EXPECT_EQ(c.continuityAtKnot(0), 2);
  KvGeDoubleArray jumps;
  c.getParamsOfC1Discontinuity(jumps);
  EXPECT_TRUE(jumps.isEmpty());
  // Moving the first control point moves the wrap point with it.
  KvGeNurbCurve3d moved = c;
  // Index 6 is the wrap point. The call must write index 0 as well, or the two ends of the loop
  // would part and the layout would no longer be valid.
  ASSERT_EQ(moved.setControlPointAt(6, {9, 9, 9}), Kv::eOk);
  EXPECT_TRUE(moved.controlPointAt(0).isEqualTo({9, 9, 9}));
  EXPECT_TRUE(moved.isPeriodic());
  // Made clamped and periodic again: the same curve, and the same layout.
  KvGeNurbCurve3d open = c;
  ASSERT_EQ(open.makeNonPeriodic(), Kv::eOk);
  EXPECT_FALSE(open.isPeriodic());
  // Clamped again, the cubic follows the usual count of points + degree + 1 knots.
  EXPECT_EQ(open.numKnots(), open.numControlPoints() + 4);
  EXPECT_LE(gapBetween(open, c, c.startParam(), c.endParam()), 1e-9);
  KvGeNurbCurve3d again = open;
  ASSERT_EQ(again.makePeriodic(), Kv::eOk);
  EXPECT_TRUE(again.isPeriodic());
  EXPECT_TRUE(again.isEqualTo(c, KvGeTol(1e-9, 1e-9)));
  // An open curve cannot be periodic until it is closed.
  std::mt19937 gen(1);
  KvGeNurbCurve3d curve = randomCurve(gen, 3, 6, true);
  EXPECT_EQ(curve.makePeriodic(), Kv::eNotApplicable);
  KvGeNurbCurve3d closed = curve;
  ASSERT_EQ(closed.makeClosed(), Kv::eOk);
  EXPECT_TRUE(closed.isClosed());
  // Closing may add to the curve but must not alter it, so the comparison runs over the range of
  // the open curve only.
  EXPECT_LE(gapBetween(closed, curve, curve.startParam(), curve.endParam()), 1e-9);
  EXPECT_EQ(closed.makePeriodic(), Kv::eOk);
  EXPECT_TRUE(closed.isPeriodic());
  EXPECT_LE(gapBetween(closed, curve, curve.startParam(), curve.endParam()), 1e-9);
}

TEST(NurbCurve, ReversedCurvesRunTheOtherWay) {
  std::mt19937 gen(2);
  KvGeNurbCurve3d fitted(KvGePoint3dArray{{0, 0, 0}, {1, 2, 0}, {3, 1, 1}}, {1, 0, 0}, {0, 1, 0});
  for (const KvGeNurbCurve3d& c : {randomCurve(gen, 3, 6, true), randomCurve(gen, 2, 6, false, false),
                                   periodicCurve(3, 6, true), periodicCurve(4, 8, false, 3), fitted}) {
    KvGeNurbCurve3d r = c;
    r.reverseParam();
    const double a = c.startParam(), b = c.endParam();
    EXPECT_NEAR(r.startParam(), a, 1e-12);
    EXPECT_NEAR(r.endParam(), b, 1e-12);
    EXPECT_EQ(r.isPeriodic(), c.isPeriodic());
    EXPECT_TRUE(r.startPoint().isEqualTo(c.endPoint(), KvGeTol(1e-9, 1e-9)));
    EXPECT_TRUE(r.endPoint().isEqualTo(c.startPoint(), KvGeTol(1e-9, 1e-9)));
    for (int i = 0; i <= 20; ++i) {
      double t = a + (b - a) * i / 20;
      // Reversal keeps the range and mirrors the parameters within it: what was at t is now at a +
      // b - t. With a range of 0 to 10 the point at 3 moves to 7.
      EXPECT_TRUE(r.evalPoint(a + b - t).isEqualTo(c.evalPoint(t), KvGeTol(1e-9, 1e-9))) << t;
    }
    r.reverseParam();
    EXPECT_TRUE(r.isEqualTo(c, KvGeTol(1e-9, 1e-9)));
  }
  // The fit data turns round with it.
  KvGeNurbCurve3d r = fitted;
  r.reverseParam();
  KvGePoint3d first;
  KvGeVector3d s, e;
  ASSERT_TRUE(r.getFitPointAt(0, first));
  EXPECT_TRUE(first.isEqualTo({3, 1, 1}));
  ASSERT_TRUE(r.getFitTangents(s, e));
  // The tangents change places and also turn round: the old end tangent (0, 1, 0) becomes the
  // start tangent (0, -1, 0), and (1, 0, 0) becomes (-1, 0, 0) at the end.
  EXPECT_TRUE(s.isEqualTo({0, -1, 0}));
  EXPECT_TRUE(e.isEqualTo({-1, 0, 0}));
}

TEST(NurbCurve, KernelOperationsAgreeWithPlainReferences) {
  std::mt19937 gen(9);
  KvGeNurbCurve3d c = randomCurve(gen, 3, 8, true);
  // Nearest points.
  for (KvGePoint3d p : {KvGePoint3d(0, 0, 0), KvGePoint3d(20, -5, 3), KvGePoint3d(-3, 8, -8)}) {
    double ref = referenceNearest(c, p);
    // Distances are compared and not points. Near a minimum the distance changes only with the
    // square of the parameter's error, so it can be held to 1e-9 while the parameter below is
    // allowed 1e-6.
    EXPECT_NEAR(c.closestPointTo(p).distanceTo(p), c.evalPoint(ref).distanceTo(p), 1e-9);
    double param = 0;
    EXPECT_TRUE(c.isOn(c.evalPoint(ref), param, KvGeTol(1e-9, 1e-9)));
    EXPECT_NEAR(param, ref, 1e-6);
  }
  // The foot found from a start parameter is a perpendicular foot.
  double t = c.startParam() + 0.3 * (c.endParam() - c.startParam());
  KvGePoint3d off = c.evalPoint(t) + KvGeVector3d(0, 0, 0.01), foot;
  // t goes in as the start of the search and comes back as the parameter of the foot. The tangent
  // taken next depends on that, since at the old t the line to the foot need not be perpendicular.
  ASSERT_TRUE(c.getNormalPoint(off, t, foot));
  KvGeVector3dArray d;
  c.evalPoint(t, 1, d);
  EXPECT_NEAR((foot - off).dotProduct(d[0].normal()), 0, 1e-9);
  // Length against fine chords.
  double chords = 0;
  for (int i = 0; i < 100000; ++i) {
    double a = c.startParam() + (c.endParam() - c.startParam()) * i / 100000;
    double b = c.startParam() + (c.endParam() - c.startParam()) * (i + 1) / 100000;
    chords += c.evalPoint(a).distanceTo(c.evalPoint(b));
  }
  // Chords are never longer than the arc they span, and their shortfall drops with the square of
  // the step, so 100000 of them come well within a millionth of the length.
  EXPECT_NEAR(c.length(), chords, 1e-6 * chords);
  EXPECT_NEAR(circle(2).length(), 4 * kPi, 1e-9);
  // The tight box against dense samples.
  KvGeBoundBlock3d box = c.orthoBoundBlock();
  KvGeBoundBlock3d sampled;
  for (int i = 0; i <= 100000; ++i) sampled.extend(c.evalPoint(c.startParam() + (c.endParam() - c.startParam()) * i / 100000));
  // The sampled box can only be too small, because an extreme may fall between two samples. The
  // tolerance of 1e-6 covers that miss.
  EXPECT_TRUE(box.minPoint().isEqualTo(sampled.minPoint(), KvGeTol(1e-6, 1e-6)));
  EXPECT_TRUE(box.maxPoint().isEqualTo(sampled.maxPoint(), KvGeTol(1e-6, 1e-6)));
  // Area: a circle's, and the segment a half circle cuts off.
  double area = 0;
  ASSERT_TRUE(circle(2).area(circle(2).startParam(), circle(2).endParam(), area));
  EXPECT_NEAR(area, 4 * kPi, 1e-9);
  KvGeNurbCurve3d half(KvGeEllipArc3d({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3, 3, 0, kPi));
  ASSERT_TRUE(half.area(half.startParam(), half.endParam(), area));
  // The half circle is open; its area is closed by the chord between its ends, which gives half of
  // 9 pi.
  EXPECT_NEAR(area, 4.5 * kPi, 1e-9);
  EXPECT_FALSE(c.area(c.startParam(), c.endParam(), area));  // not planar
}

TEST(NurbCurve, IntersectionsWithOtherCurves) {
  KvGeNurbCurve3d c = circle(2);  // about (1, 2, 3) in the plane z = 3
  // The expected counts follow from the circle's centre (1, 2, 3) and radius 2. A line at y = 4 is
  // 2 from the centre and touches. The circle about (3, 2, 3) has its centre 2 away, less than 2 +
  // 2, and crosses twice; the one about (6, 2, 3) is 5 away, exactly 2 + 3, and touches. The
  // polyline's first leg at x = 1 crosses at y = 0 and y = 4, and its second at y = 10 passes
  // clear.
  struct Case {
    const char* what;
    std::shared_ptr<KvGeCurve3d> other;
    int count;
    bool tangential;
  } cases[] = {
      {"a line through the middle", std::make_shared<KvGeLine3d>(KvGePoint3d(-5, 2, 3), KvGeVector3d(1, 0, 0)), 2,
       false},
      {"a line touching it", std::make_shared<KvGeLine3d>(KvGePoint3d(-5, 4, 3), KvGeVector3d(1, 0, 0)), 1, true},
      {"a segment ending short", std::make_shared<KvGeLineSeg3d>(KvGePoint3d(-5, 2, 3), KvGePoint3d(-2, 2, 3)), 0,
       false},
      {"a segment through the plane", std::make_shared<KvGeLineSeg3d>(KvGePoint3d(3, 2, 0), KvGePoint3d(3, 2, 6)), 1,
       false},
      {"a line missing it", std::make_shared<KvGeLine3d>(KvGePoint3d(-5, 2, 4), KvGeVector3d(1, 0, 0)), 0, false},
      {"a circle crossing it", std::make_shared<KvGeCircArc3d>(KvGePoint3d(3, 2, 3), KvGeVector3d(0, 0, 1), 2.0), 2,
       false},
      {"a circle touching it from outside", std::make_shared<KvGeCircArc3d>(KvGePoint3d(6, 2, 3), KvGeVector3d(0, 0, 1), 3.0),
       1, true},
      {"a polyline across", std::make_shared<KvGePolyline3d>(KvGePoint3dArray{{1, -5, 3}, {1, 10, 3}, {10, 10, 3}}), 2,
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    KvArray<KvGeCurveIntersection3d> points;
    ASSERT_EQ(c.intersectWith(*k.other, points), Kv::eOk);
    // The count is asserted first, because the loop below would pass without checking anything if
    // no point were found.
    ASSERT_EQ(points.length(), k.count);
    for (const KvGeCurveIntersection3d& x : points) {
      EXPECT_EQ(x.tangential, k.tangential);
      // Both parameters lead to the point, on each curve.
      EXPECT_TRUE(c.evalPoint(x.param1).isEqualTo(x.point, KvGeTol(1e-7, 1e-7)));
      EXPECT_TRUE(k.other->evalPoint(x.param2).isEqualTo(x.point, KvGeTol(1e-7, 1e-7)));
      EXPECT_NEAR(x.point.distanceTo({1, 2, 3}), 2, 1e-7);
    }
  }
  // Two curves in space, not in one plane: the crossing found by the nearest points.
  std::mt19937 gen(4);
  KvGeNurbCurve3d a = randomCurve(gen, 3, 6, false);
  double t = a.startParam() + 0.4 * (a.endParam() - a.startParam());
  KvGeVector3dArray d;
  KvGePoint3d at = a.evalPoint(t, 1, d);
  // Perpendicular to the tangent of a; the fixed vector only serves to pick one such direction.
  KvGeVector3d across = d[0].crossProduct({0.3, 0.5, 0.8}).normal();
  KvGeNurbCurve3d b(3, knotsOf({0, 0, 0, 0, 1, 1, 1, 1}),
                    KvGePoint3dArray{at - across * 3 + KvGeVector3d(0, 0, 3), at - across - KvGeVector3d(0, 0, 1),
                                     at + across - KvGeVector3d(0, 0, 1), at + across * 3 + KvGeVector3d(0, 0, 3)});
  // At 0.5 the four control points weigh 1/8, 3/8, 3/8 and 1/8. The parts along across cancel, and
  // those along z give 3/8 - 3/8 - 3/8 + 3/8 = 0, so b passes exactly through at. Its tangent
  // there runs along across, which makes the crossing a true one and not a touch.
  ASSERT_TRUE(b.evalPoint(0.5).isEqualTo(at, KvGeTol(1e-12, 1e-12)));
  KvArray<KvGeCurveIntersection3d> points;
  ASSERT_EQ(a.intersectWith(b, points), Kv::eOk);
  // At least one and not exactly one: the random curve may meet b elsewhere too, so the loop looks
  // for the crossing that was built.
  ASSERT_GE(points.length(), 1);
  bool found = false;
  for (const KvGeCurveIntersection3d& x : points) found = found || (x.point.isEqualTo(b.evalPoint(0.5), KvGeTol(1e-7, 1e-7)) && !x.tangential);
  EXPECT_TRUE(found);
}

TEST(NurbCurve, FitData) {
  KvGePoint3dArray pts{{0, 0, 0}, {2, 1, 0}, {4, 0, 1}, {6, 2, 0}, {8, 1, 1}};
  KvGeNurbCurve3d c(pts, {1, 0, 0}, {1, 1, 0}, true, true);
  ASSERT_TRUE(c.hasFitData());
  EXPECT_EQ(c.degree(), 3);
  // Tests that each point lies on the curve, not that the curve meets them in their order.
  auto passesThrough = [](const KvGeNurbCurve3d& curve, const KvGePoint3dArray& points, double tol) {
    for (const KvGePoint3d& p : points)
      if (curve.distanceTo(p) > tol) return false;
    return true;
  };
  EXPECT_TRUE(passesThrough(c, pts, 1e-9));
  // The end tangents point where they were asked to.
  KvGeVector3dArray d;
  c.evalPoint(c.startParam(), 1, d);
  // Normalized, because only the direction is compared here and not the speed at which the curve
  // leaves the point.
  EXPECT_TRUE(d[0].normal().isEqualTo({1, 0, 0}, KvGeTol(1e-9, 1e-9)));
  c.evalPoint(c.endParam(), 1, d);
  EXPECT_TRUE(d[0].normal().isEqualTo(KvGeVector3d(1, 1, 0).normal(), KvGeTol(1e-9, 1e-9)));
  // A fit point moved, added, deleted: fitted again.
  ASSERT_EQ(c.setFitPointAt(2, {4, 3, 1}), Kv::eOk);
  // Index 5 equals the number of fit points and appends. The deletion after it then shifts all
  // indexes down by one, which gives the five points listed next.
  ASSERT_EQ(c.addFitPointAt(5, {9, 3, 0}), Kv::eOk);
  ASSERT_EQ(c.deleteFitPointAt(0), Kv::eOk);
  KvGePoint3dArray now{{2, 1, 0}, {4, 3, 1}, {6, 2, 0}, {8, 1, 1}, {9, 3, 0}};
  EXPECT_EQ(c.numFitPoints(), 5);
  EXPECT_TRUE(passesThrough(c, now, 1e-9));
  // With five fit points 0 to 4 can be set, while a new point may also go in at 5, the end. So 5
  // is refused here, and 7 is refused for adding.
  EXPECT_EQ(c.setFitPointAt(5, {0, 0, 0}), Kv::eInvalidIndex);
  EXPECT_EQ(c.addFitPointAt(7, {0, 0, 0}), Kv::eInvalidIndex);
  // Only a start tangent.
  ASSERT_EQ(c.setFitTangents({0, 1, 0}, {0, 0, 0}), Kv::eOk);
  KvGeVector3d s, e;
  // Both start with the opposite of the expected answer, so a call that left them alone would be
  // noticed.
  bool sd = false, ed = true;
  ASSERT_TRUE(c.getFitTangents(s, e, sd, ed));
  EXPECT_TRUE(sd);
  EXPECT_FALSE(ed);
  // A tolerance above the global one approximates within it.
  KvGePoint3dArray many;
  for (int i = 0; i <= 40; ++i) many.append({i * 0.5, std::sin(i * 0.3), 0.1 * std::cos(i * 0.2)});
  KvGeNurbCurve3d approx(many, KvGeTol(0.01, 1e-9));
  ASSERT_TRUE(approx.hasFitData());
  // The small factor leaves room for rounding, as an approximation may use up its whole tolerance.
  EXPECT_TRUE(passesThrough(approx, many, 0.01 * (1 + 1e-6)));
  KvGeNurbCurve3d exact(many);
  EXPECT_TRUE(passesThrough(exact, many, 1e-9));
  EXPECT_LT(approx.numControlPoints(), exact.numControlPoints());
  // Other degrees interpolate too.
  KvGeNurbCurve3d quadratic;
  ASSERT_EQ(quadratic.setFitData(2, pts), Kv::eOk);
  EXPECT_EQ(quadratic.degree(), 2);
  EXPECT_TRUE(passesThrough(quadratic, pts, 1e-9));
  // Shape-keeping edits keep the fit data; others drop it.
  KvGeNurbCurve3d k = exact;
  ASSERT_EQ(k.insertKnot(k.startParam() + 0.3), Kv::eOk);
  EXPECT_TRUE(k.hasFitData());
  ASSERT_TRUE(k.transformBy(KvGeMatrix3d::translation({1, 0, 0})));
  KvGePoint3d first;
  ASSERT_TRUE(k.getFitPointAt(0, first));
  // The fit points must move with the curve, or the next edit of one would fit it at its old
  // place. The first was (0, 0, 0.1) and moves by 1 in x.
  EXPECT_TRUE(first.isEqualTo({1, 0, 0.1}));
  ASSERT_EQ(k.setControlPointAt(2, {0, 0, 0}), Kv::eOk);
  // After a control point moves, the curve need no longer pass through its fit points, so they are
  // dropped; editing one is then refused with eNotApplicable.
  EXPECT_FALSE(k.hasFitData());
  EXPECT_EQ(k.setFitPointAt(0, {0, 0, 0}), Kv::eNotApplicable);
  ASSERT_EQ(exact.purgeFitData(), Kv::eOk);
  EXPECT_FALSE(exact.hasFitData());
  // Purging removes only the fit data; the curve itself stays.
  EXPECT_GT(exact.numControlPoints(), 0);
  // Fit points that cannot make a curve: one point, two equal ones in a row, a NaN.
  KvGeNurbCurve3d f = c;
  EXPECT_EQ(f.setFitData(KvGePoint3dArray{{1, 1, 1}}, {}, {}), Kv::eInvalidInput);
  EXPECT_EQ(f.setFitData(KvGePoint3dArray{{0, 0, 0}, {1, 1, 1}, {1, 1, 1}}, {}, {}), Kv::eInvalidInput);
  EXPECT_EQ(f.setFitData(KvGePoint3dArray{{0, 0, 0}, {std::nan(""), 1, 1}}, {}, {}), Kv::eInvalidInput);
  // Each refused call must leave the earlier curve and its five fit points in place, even where
  // the bad value is not the first one.
  EXPECT_TRUE(f.isEqualTo(c, kExact));
  EXPECT_EQ(f.numFitPoints(), 5);
}

// A cubic through fit points without end tangents is fitted by the host, with no kernel: the
// same curve the kernel's interpolation makes of the same points, knots and control points,
// over point sets of every kind of spacing (even, a hundred times uneven, in space, many).
TEST(NurbCurve, ACubicFitWithoutTangentsIsTheKernelsCurve) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coord(-50, 50), gap(0.01, 1.0);
  struct Case {
    int points;
    bool uneven, flat;
  };
  for (const Case& c : {Case{4, false, true}, Case{5, true, true}, Case{6, false, false}, Case{12, true, false},
                        Case{40, true, true}, Case{200, false, false}}) {
    for (int trial = 0; trial < 20; ++trial) {
      KvGePoint3dArray pts;
      KvGePoint3d at(coord(random), coord(random), c.flat ? 0 : coord(random));
      for (int i = 0; i < c.points; ++i) {
        // In the uneven sets every third step is 100 times longer, so steps of 0.01 to 1 stand
        // beside steps of 1 to 100. Spacing like that shows errors in the knots and in the solved
        // control points that even steps would hide.
        const double step = c.uneven ? (i % 3 == 0 ? 100 : 1) * gap(random) : 1.0;
        KvGeVector3d dir(coord(random), coord(random), c.flat ? 0 : coord(random));
        at = at + dir.normal() * step;
        pts.append(at);
      }
      KvGeNurbCurve3d ours;
      ASSERT_EQ(ours.setFitData(3, pts), Kv::eOk);
      KvGeNurbCurve3d kernels;
      ASSERT_TRUE(KvGeOcc::interpolate(pts, nullptr, nullptr, kernels));
      const std::string what = std::to_string(c.points) + " points, trial " + std::to_string(trial);
      // Degree and counts are asserted before the loops, which read both curves with the same
      // index.
      ASSERT_EQ(ours.degree(), kernels.degree()) << what;
      ASSERT_EQ(ours.numControlPoints(), kernels.numControlPoints()) << what;
      ASSERT_EQ(ours.numKnots(), kernels.numKnots()) << what;
      // The curves differ widely in extent, from a few points to 200, so the tolerance for control
      // points is taken relative to this size.
      double size = 0;
      for (int i = 0; i < kernels.numControlPoints(); ++i)
        size = std::max(size, kernels.controlPointAt(i).distanceTo(kernels.controlPointAt(0)));
      for (int i = 0; i < kernels.numKnots(); ++i)
        EXPECT_NEAR(ours.knotAt(i), kernels.knotAt(i), 1e-12 * kernels.endParam()) << what << ", knot " << i;
      for (int i = 0; i < kernels.numControlPoints(); ++i)
        EXPECT_LE(ours.controlPointAt(i).distanceTo(kernels.controlPointAt(i)), 1e-9 * size)
            << what << ", control point " << i;
    }
  }
}

TEST(NurbCurve, QueriesOfShape) {
  // A curve with a corner: the knot twice in a quadratic.
  KvGeNurbCurve3d corner(2, knotsOf({0, 0, 0, 1, 1, 2, 2, 2}),
                         KvGePoint3dArray{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}});
  // Degree 2 less the knot's multiplicity 2 leaves 0: the curve holds together at parameter 1 but
  // turns from the x direction to the y direction. Index 0 is the clamped start and 99 is out of
  // range; both answer -1.
  EXPECT_EQ(corner.continuityAtKnot(3), 0);
  EXPECT_EQ(corner.continuityAtKnot(0), -1);
  EXPECT_EQ(corner.continuityAtKnot(99), -1);
  KvGeDoubleArray params;
  corner.getParamsOfC1Discontinuity(params);
  EXPECT_EQ(params, (KvGeDoubleArray{1}));
  // The array is used again without being cleared: each query replaces what it holds. The double
  // knot is also reported once and not twice.
  corner.getParamsOfG1Discontinuity(params);
  EXPECT_EQ(params, (KvGeDoubleArray{1}));
  // Collinear control points at a double knot: the speed jumps, the direction does not.
  KvGeNurbCurve3d kink(2, knotsOf({0, 0, 0, 1, 1, 2, 2, 2}),
                       KvGePoint3dArray{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {5, 0, 0}, {6, 1, 0}});
  kink.getParamsOfC1Discontinuity(params);
  // Before the knot the speed is 2 * (2 - 1) = 2, after it 2 * (5 - 2) = 6, both along x.
  EXPECT_EQ(params.length(), 1);
  kink.getParamsOfG1Discontinuity(params);
  EXPECT_TRUE(params.isEmpty());
  // Planes.
  KvGePlane plane;
  ASSERT_TRUE(circle(2).isPlanar(plane));
  EXPECT_TRUE(plane.normal().isParallelTo({0, 0, 1}));
  EXPECT_TRUE(plane.isOn({1, 2, 3}));
  std::mt19937 gen(8);
  EXPECT_FALSE(randomCurve(gen, 3, 6, false).isPlanar(plane));
  // A straight curve lies in many planes; it still counts as planar.
  EXPECT_TRUE(KvGeNurbCurve3d(KvGeLineSeg3d({0, 0, 0}, {1, 1, 1})).isPlanar(plane));
  // Projection along a direction onto a plane: every point moves along it onto the plane.
  KvGeNurbCurve3d c = randomCurve(gen, 3, 6, true);
  KvGePlane target({0, 0, 1}, {0, 1, 1});
  KvGeVector3d dir(0.2, 0.1, -1);
  // The caller owns the projected curve. The direction must not lie in the plane: here its product
  // with the normal is 0.1 - 1 = -0.9, while (1, 1, -1) used below gives 1 - 1 = 0 and gets null.
  std::unique_ptr<KvGeNurbCurve3d> shadow(c.project(target, dir));
  ASSERT_TRUE(shadow);
  for (int i = 0; i <= 20; ++i) {
    double t = c.startParam() + (c.endParam() - c.startParam()) * i / 20;
    KvGePoint3d p = shadow->evalPoint(t);
    EXPECT_TRUE(target.isOn(p, KvGeTol(1e-9, 1e-9)));
    // The way from the old point to the new one is parallel to the direction exactly when their
    // cross product vanishes.
    EXPECT_TRUE((p - c.evalPoint(t)).crossProduct(dir).isZeroLength(KvGeTol(1e-9, 1e-9)));
  }
  EXPECT_EQ(c.project(target, {1, 1, -1}), nullptr);  // along the plane
  EXPECT_EQ(c.project(target, {0, 0, 0}), nullptr);
  // Degenerate: all at one point.
  KvGe::EntityId to;
  EXPECT_TRUE(KvGeNurbCurve3d(1, knotsOf({0, 0, 1, 1}), KvGePoint3dArray{{1, 1, 1}, {1, 1, 1}}).isDegenerate(to));
  EXPECT_EQ(to, KvGe::kPosition3d);
  EXPECT_FALSE(c.isDegenerate());
  // Equality within the tolerance.
  KvGeNurbCurve3d near = c;
  ASSERT_EQ(near.setControlPointAt(1, c.controlPointAt(1) + KvGeVector3d(1e-12, 0, 0)), Kv::eOk);
  // A shift of 1e-12 is below the default point tolerance of 1e-10, yet zero tolerance still sees
  // it.
  EXPECT_TRUE(near.isEqualTo(c));
  EXPECT_FALSE(near.isEqualTo(c, kExact));
  // c has weights already; asking again for a rational curve is no error.
  EXPECT_TRUE(c.makeRational() == Kv::eOk && c.isRational());
}

TEST(NurbCurve, BadInputIsRefusedAndChangesNothing) {
  const KvGePoint3dArray four{{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Four points at degree 3 need 4 + 3 + 1 = 8 knots, so 7 and 9 are both refused. A periodic
  // curve needs as many knots as points and a last point equal to the first; the case with 7 knots
  // has the clamped count for its 4 points and fails on that.
  struct Case {
    const char* what;
    int degree;
    KvGeKnotVector knots;
    KvGePoint3dArray points;
    KvGeDoubleArray weights;
    bool periodic;
  } cases[] = {
      {"degree 0", 0, knotsOf({0, 1, 2, 3}), four, {}, false},
      {"degree too high", 26, knotsOf({0, 1}), four, {}, false},
      {"a knot too few", 3, knotsOf({0, 0, 0, 0, 1, 1, 1}), four, {}, false},
      {"a knot too many", 3, knotsOf({0, 0, 0, 0, 0, 1, 1, 1, 1}), four, {}, false},
      {"decreasing knots", 3, knotsOf({0, 0, 0, 0, 1, 1, 1, 0.5}), four, {}, false},
      {"an empty range", 3, knotsOf({0, 0, 0, 0, 0, 0, 0, 0}), four, {}, false},
      {"a weight of 0", 3, knotsOf({0, 0, 0, 0, 1, 1, 1, 1}), four, {1, 0, 1, 1}, false},
      {"a negative weight", 3, knotsOf({0, 0, 0, 0, 1, 1, 1, 1}), four, {1, -2, 1, 1}, false},
      {"weights too few", 3, knotsOf({0, 0, 0, 0, 1, 1, 1, 1}), four, {1, 1, 1}, false},
      {"a NaN point", 3, knotsOf({0, 0, 0, 0, 1, 1, 1, 1}), {{0, 0, 0}, {nan, 1, 0}, {2, 1, 0}, {3, 0, 0}}, {}, false},
      {"an infinite knot", 3, knotsOf({0, 0, 0, 0, 1, 1, 1, std::numeric_limits<double>::infinity()}), four, {}, false},
      {"a NaN weight", 3, knotsOf({0, 0, 0, 0, 1, 1, 1, 1}), four, {1, nan, 1, 1}, false},
      {"an inner knot more often than the degree", 2, knotsOf({0, 0, 0, 1, 1, 1, 2, 2, 2}),
       {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}}, {}, false},
      {"periodic without the wrap point", 2, knotsOf({0, 1, 2, 3}), four, {}, true},
      {"periodic with knots as for clamped", 2, knotsOf({0, 0, 0, 1, 1, 1, 2}),
       {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {0, 0, 0}}, {}, true},
  };
  std::mt19937 gen(6);
  const KvGeNurbCurve3d original = randomCurve(gen, 3, 6, true);
  for (const Case& c : cases) {
    KvGeNurbCurve3d curve = original;
    EXPECT_EQ(curve.set(c.degree, c.knots, c.points, c.weights, c.periodic), Kv::eInvalidInput) << c.what;
    // Checked without tolerance: set has to test all its arguments before it writes any, or a bad
    // weight could leave new knots beside old points.
    EXPECT_TRUE(curve.isEqualTo(original, kExact)) << c.what;
    // A constructor given such data makes an empty curve, which answers without crashing.
    KvGeNurbCurve3d made(c.degree, c.knots, c.points, c.weights, c.periodic);
    // A constructor has no status to return, so the empty curve is the sign of refusal.
    EXPECT_EQ(made.numControlPoints(), 0) << c.what;
    EXPECT_TRUE(made.evalPoint(0.5).isEqualTo(KvGePoint3d::kOrigin));
    EXPECT_EQ(made.length(), 0);
    EXPECT_EQ(made.insertKnot(0.5), Kv::eNotApplicable);
    KvGeNurbCurve3d *p1 = nullptr, *p2 = nullptr;
    EXPECT_EQ(made.getSplitCurves(0.5, p1, p2), Kv::eNotApplicable);
    KvArray<KvGeCurveIntersection3d> points;
    EXPECT_EQ(made.intersectWith(original, points), Kv::eInvalidInput);
  }
  // Edits with indexes out of range or values that do not fit.
  KvGeNurbCurve3d c = original;
  const int n = c.numControlPoints();
  EXPECT_EQ(c.setControlPointAt(n, {0, 0, 0}), Kv::eInvalidIndex);
  EXPECT_EQ(c.setControlPointAt(-1, {0, 0, 0}), Kv::eInvalidIndex);
  EXPECT_EQ(c.setControlPointAt(0, {nan, 0, 0}), Kv::eInvalidInput);
  EXPECT_EQ(c.setWeightAt(n, 1), Kv::eInvalidIndex);
  EXPECT_EQ(c.setWeightAt(0, 0), Kv::eInvalidInput);
  EXPECT_EQ(c.setWeightAt(0, std::numeric_limits<double>::infinity()), Kv::eInvalidInput);
  EXPECT_EQ(c.setKnotAt(c.numKnots(), 0), Kv::eInvalidIndex);
  // With 6 points at degree 3 there are 10 knots, and 5 is the last inner one. It may move only
  // between its neighbours 4 and 6, or the knots would no longer be in order.
  EXPECT_EQ(c.setKnotAt(5, c.knotAt(4) - 1), Kv::eInvalidInput);
  EXPECT_EQ(c.setKnotAt(5, c.knotAt(6) + 1), Kv::eInvalidInput);
  EXPECT_EQ(c.setKnotAt(5, nan), Kv::eInvalidInput);
  EXPECT_EQ(c.insertKnot(c.endParam() + 1), Kv::eInvalidInput);
  EXPECT_EQ(c.insertKnot(nan), Kv::eInvalidInput);
  EXPECT_EQ(c.elevateDegree(-1), Kv::eInvalidInput);
  EXPECT_EQ(c.elevateDegree(30), Kv::eInvalidInput);
  EXPECT_EQ(c.makeRational(0), Kv::eInvalidInput);
  // One check for the whole run of refused edits above: had any of them changed a value, it would
  // show here.
  EXPECT_TRUE(c.isEqualTo(original, kExact));
  // Getters out of range answer neutral values.
  EXPECT_EQ(c.knotAt(-1), 0);
  EXPECT_TRUE(c.controlPointAt(n).isEqualTo(KvGePoint3d::kOrigin));
  EXPECT_EQ(c.weightAt(n), 0);
  KvGePoint3d p;
  EXPECT_FALSE(c.getFitPointAt(0, p));
  // A matrix with a perspective row moves nothing.
  KvGeMatrix3d perspective;
  perspective.entry[3][2] = 0.5;
  // The last row of the matrix is no longer 0, 0, 0, 1, so points would have to be divided by
  // their own w. The call is refused and the curve left as it was.
  EXPECT_FALSE(c.transformBy(perspective));
  EXPECT_TRUE(c.isEqualTo(original, kExact));
  // What the kernel refuses by an exception of its own comes out as a failure: an empty curve.
  KvGeNurbCurve3d empty, back;
  KvGeVector3dArray d;
  double length = 0;
  KvGeBoundBlock3d box;
  EXPECT_FALSE(KvGeOcc::roundTrip(empty, back));
  EXPECT_FALSE(KvGeOcc::evaluate(empty, 0.5, 1, p, d));
  EXPECT_FALSE(KvGeOcc::length(empty, 0, 1, 1e-9, length));
  EXPECT_FALSE(KvGeOcc::boundBlock(empty, box));
  // A good knot edit and a good weight edit.
  ASSERT_EQ(c.setKnotAt(5, (c.knotAt(4) + c.knotAt(6)) / 2), Kv::eOk);
  ASSERT_EQ(c.setWeightAt(2, 2.0), Kv::eOk);
  EXPECT_EQ(c.weightAt(2), 2.0);
}

namespace {

// The extremes of one coordinate of the curve by an independent route: dense samples, and each
// sample that is a local extreme refined by Newton's steps on the coordinate's derivative.
void sampledExtremes(const KvGeNurbCurve3d& c, int k, double& lo, double& hi) {
  const double t0 = c.startParam(), t1 = c.endParam();
  constexpr int kSamples = 4000;
  std::vector<double> v(kSamples + 1);
  for (int i = 0; i <= kSamples; ++i) v[i] = c.evalPoint(t0 + (t1 - t0) * i / kSamples)[k];
  // The ends are candidates in their own right: an extreme there need not have a zero derivative,
  // and the loop below leaves them out.
  lo = std::min(v.front(), v.back());
  hi = std::max(v.front(), v.back());
  for (int i = 1; i < kSamples; ++i) {
    // Equal neighbours count as well, so an extreme midway between two samples of the same value
    // is not passed over.
    const bool top = v[i] >= v[i - 1] && v[i] >= v[i + 1], bottom = v[i] <= v[i - 1] && v[i] <= v[i + 1];
    if (!top && !bottom) continue;
    double t = t0 + (t1 - t0) * i / kSamples;
    const double a = t0 + (t1 - t0) * (i - 1) / kSamples, b = t0 + (t1 - t0) * (i + 1) / kSamples;
    // Newton's iteration on the coordinate's first derivative, d[0][k], with the second, d[1][k],
    // as its slope. Clamping to the two neighbouring samples keeps it at this extreme, and it ends
    // when the parameter stops moving or the slope is 0.
    for (int step = 0; step < 30; ++step) {
      KvGeVector3dArray d;
      c.evalPoint(t, 2, d);
      if (d[1][k] == 0) break;
      const double next = std::clamp(t - d[0][k] / d[1][k], a, b);
      if (next == t) break;
      t = next;
    }
    const double x = c.evalPoint(t)[k];
    // The sample itself is kept beside the refined value, so an iteration that ends badly cannot
    // make the result worse than plain sampling.
    lo = std::min({lo, x, v[i]});
    hi = std::max({hi, x, v[i]});
  }
}

}  // namespace

// The box of a curve holds every point of it and no more, within 1e-9 of the curve's size:
// random cubic and other curves, rational ones among them, against sampling with Newton's
// refinement of each extreme.
TEST(NurbCurve, TheBoxIsTheCurvesExtremes) {
  std::mt19937 gen(110);
  for (int n = 0; n < 320; ++n) {
    // Every fourth curve has degree 2, 3 or 4, the others are cubics. Odd n are rational, so all
    // the rational ones are cubics.
    const int degree = n % 4 == 0 ? 2 + n % 3 : 3;
    // From degree + 1 points, a single span without inner knots, up to degree + 7 with six of
    // them.
    const int points = degree + 1 + n % 7;
    KvGeNurbCurve3d c = randomCurve(gen, degree, points, n % 2 == 1);
    const KvGeBoundBlock3d box = c.orthoBoundBlock();
    ASSERT_FALSE(box.isEmpty());
    // The tolerance follows the diagonal of the box, which is why an empty box is ruled out first.
    const double size = box.minPoint().distanceTo(box.maxPoint());
    for (int k = 0; k < 3; ++k) {
      double lo, hi;
      sampledExtremes(c, k, lo, hi);
      SCOPED_TRACE("curve " + std::to_string(n) + " axis " + std::to_string(k));
      EXPECT_NEAR(box.minPoint()[k], lo, 1e-9 * size);
      EXPECT_NEAR(box.maxPoint()[k], hi, 1e-9 * size);
    }
  }
}
