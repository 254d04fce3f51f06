// The ellipse test functions driven through the host program with queued picks and answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace {

std::string run(const std::string& exprs) {
  std::string out;
  korvtest::runKorv(exprs, &out);
  return out;
}

// Two ellipses a = 2, b = 1 touching at (0, 1), and a circle: e1, e2 and c.
const char* kDrawing =
    " -e '(entmake (list (cons 0 \"ELLIPSE\") (list 10 0.0 0.0 0.0) (list 11 2.0 0.0 0.0) (cons 40 0.5) (cons 41 "
    "0.0) (cons 42 (* 2 pi))))' -e '(setq e1 (entlast))'"
    " -e '(entmake (list (cons 0 \"ELLIPSE\") (list 10 0.0 2.0 0.0) (list 11 2.0 0.0 0.0) (cons 40 0.5) (cons 41 "
    "0.0) (cons 42 (* 2 pi))))' -e '(setq e2 (entlast))'"
    " -e '(entmake (list (cons 0 \"CIRCLE\") (list 10 9.0 0.0 0.0) (cons 40 1.0)))' -e '(setq c (entlast))'";

TEST(EllipseScript, TouchingPointsOfTwoPickedEllipses) {
  const std::string out = run(std::string(kDrawing) + " -e '(korv_answers e1 e2)' -e '(print (c:tangtest))'");
  const size_t at = out.find(" 1. Tangential-Punkt: (");
  ASSERT_NE(at, std::string::npos) << out;
  double x, y, z;
  ASSERT_EQ(std::sscanf(out.c_str() + at, " 1. Tangential-Punkt: ( %lf, %lf, %lf )", &x, &y, &z), 3) << out;
  EXPECT_NEAR(x, 0, 1e-6);
  EXPECT_NEAR(y, 1, 1e-6);
  EXPECT_EQ(out.find(" 2. Tangential-Punkt"), std::string::npos) << out;
  EXPECT_NE(out.find("\nT "), std::string::npos) << out;

  // A circle is no ellipse: the error status, the tangency never asked.
  const std::string circle = run(std::string(kDrawing) + " -e '(korv_answers c e2)' -e '(c:tangtest)'");
  EXPECT_NE(circle.find("error: function failed: C:TANGTEST"), std::string::npos) << circle;
  EXPECT_EQ(circle.find("Tangential-Punkt"), std::string::npos) << circle;
}

// The numbers of every line that starts with the label, in order.
std::vector<std::vector<double>> numbersAfter(const std::string& out, const std::string& label) {
  std::vector<std::vector<double>> lines;
  for (size_t at = out.find(label); at != std::string::npos; at = out.find(label, at + 1)) {
    std::vector<double> nums;
    const size_t eol = out.find('\n', at + label.size());
    const std::string line = out.substr(at + label.size(), eol == std::string::npos ? std::string::npos : eol - at - label.size());
    const char* c = line.c_str();
    while (*c) {
      char* next = nullptr;
      const double v = std::strtod(c, &next);
      if (next != c) {
        nums.push_back(v);
        c = next;
      } else {
        ++c;
      }
    }
    lines.push_back(nums);
  }
  return lines;
}

// The numbers of the labelled lines within 1e-6; in any order of the lines when asked.
void expectPoints(const std::string& out, const std::string& label, std::vector<std::vector<double>> want,
                  bool anyOrder = false) {
  auto got = numbersAfter(out, label);
  if (anyOrder) {
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
  }
  ASSERT_EQ(got.size(), want.size()) << out;
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i].size(), want[i].size()) << label << i << "\n" << out;
    for (size_t j = 0; j < want[i].size(); ++j) EXPECT_NEAR(got[i][j], want[i][j], 1e-6) << label << i << "\n" << out;
  }
}

// More curves: e3 an arc of an ellipse centred (4, 0) ending on e1's vertex (2, 0); e4 = e1 moved
// by 1 along X (crossing e1 at (0.5, +-0.968246)); e5 = e1 moved to (0, 4); a POINT p at (5, 0),
// a POINT q at (0, 3) and a LINE l.
const char* kMore =
    " -e '(entmake (list (cons 0 \"ELLIPSE\") (list 10 4.0 0.0 0.0) (list 11 2.0 0.0 0.0) (cons 40 0.5) (cons 41 "
    "(/ pi 2)) (cons 42 pi)))' -e '(setq e3 (entlast))'"
    " -e '(entmake (list (cons 0 \"ELLIPSE\") (list 10 1.0 0.0 0.0) (list 11 2.0 0.0 0.0) (cons 40 0.5) (cons 41 "
    "0.0) (cons 42 (* 2 pi))))' -e '(setq e4 (entlast))'"
    " -e '(entmake (list (cons 0 \"ELLIPSE\") (list 10 0.0 4.0 0.0) (list 11 2.0 0.0 0.0) (cons 40 0.5) (cons 41 "
    "0.0) (cons 42 (* 2 pi))))' -e '(setq e5 (entlast))'"
    " -e '(entmake (list (cons 0 \"POINT\") (list 10 5.0 0.0 0.0)))' -e '(setq p (entlast))'"
    " -e '(entmake (list (cons 0 \"POINT\") (list 10 0.0 3.0 0.0)))' -e '(setq q (entlast))'"
    " -e '(entmake (list (cons 0 \"LINE\") (list 10 -5.0 0.0 0.0) (list 11 5.0 0.0 0.0)))' -e '(setq l (entlast))'";

std::string runDrawn(const std::string& exprs) { return run(std::string(kDrawing) + kMore + exprs); }

TEST(EllipseScript, HostEllipseAsTheHostTellsIt) {
  const std::string arc = runDrawn(" -e '(korv_answers e3)' -e '(print (getEll))'");
  EXPECT_NE(arc.find("\n  echter Ellipsenbogen"), std::string::npos) << arc;
  expectPoints(arc, "  Center    = ", {{4, 0, 0}});
  expectPoints(arc, "  Normale   = ", {{0, 0, 1}});
  expectPoints(arc, "  Maj-Achse = ", {{2, 0, 0}});
  expectPoints(arc, "  Startparameter = ", {{1.570796, 0}});
  expectPoints(arc, "  Endparameter   = ", {{3.141593, 0}});
  expectPoints(arc, "    Minor Axis = ", {{0, 1, 0}});
  EXPECT_NE(arc.find("\nT "), std::string::npos) << arc;
  const std::string full = runDrawn(" -e '(korv_answers e1)' -e '(getEll)'");
  EXPECT_NE(full.find("\n  vollstaendige Ellipse"), std::string::npos) << full;
  const std::string circle = runDrawn(" -e '(korv_answers c)' -e '(print (getEll))'");
  EXPECT_NE(circle.find("\nKeine Ellipse gepickt."), std::string::npos) << circle;
  EXPECT_NE(circle.find("\nT "), std::string::npos) << circle;
}

TEST(EllipseScript, StepsOfTheGeneralIntersection) {
  const std::string grColours = " -e '(print (mapcar (quote caddr) (korv_grlog)))'";
  // The end of the arc lying on the other curve, a cross in colour 6.
  const std::string ends = runDrawn(" -e '(korv_answers e3 e1 1e-6)' -e '(print (boundTst))'" + grColours);
  expectPoints(ends, " 1. Schnittpunkt = ", {{2, 0}});
  EXPECT_NE(ends.find("(6 6)"), std::string::npos) << ends;

  // The feet of the normals from the point, nearest first, each with a vector and a cross.
  const std::string feet = runDrawn(" -e '(korv_answers e1 p)' -e '(ptEll)'" + grColours);
  expectPoints(feet, "Bezueglich ", {{5, 0}});
  expectPoints(feet, ". Normalenpunkt = ", {{2, 0}, {-2, 0}});
  const auto dist = numbersAfter(feet, "     Abstand = ");
  ASSERT_EQ(dist.size(), 2u) << feet;
  EXPECT_NEAR(dist[0][0], 3, 1e-6);
  EXPECT_NEAR(dist[1][0], 7, 1e-6);
  EXPECT_NEAR(dist[0][1], 0, 1e-9);
  EXPECT_NE(feet.find("(2 2 2 2 2 2)"), std::string::npos) << feet;
  const std::string noPoint = runDrawn(" -e '(korv_answers e1 c)' -e '(print (ptEll))'");
  EXPECT_NE(noPoint.find("\n Keinen Punkt gepickt."), std::string::npos) << noPoint;

  // The quartic's points with their bands, then numbered with crosses in colour 2.
  const std::string quartic = runDrawn(" -e '(korv_answers e1 e4)' -e '(ellTst)'" + grColours);
  expectPoints(quartic, "\n Punkt ", {{0.5, -0.968246}, {0.5, 0.968246}}, true);
  expectPoints(quartic, ". Schnittpunkt = ", {{0.5, -0.968246}, {0.5, 0.968246}}, true);
  EXPECT_EQ(numbersAfter(quartic, "  1. Ellipse:").size(), 2u) << quartic;
  EXPECT_NE(quartic.find("(2 2 2 2)"), std::string::npos) << quartic;
  EXPECT_NE(quartic.find("\n  2. Ellipse:\n     naeher bei Ellipse als 1e-20"), std::string::npos) << quartic;

  // The whole intersection with the typed tolerance, crosses in colour 3.
  const std::string all = runDrawn(" -e '(korv_answers e1 e4 1e-6)' -e '(alltst)'" + grColours);
  EXPECT_NE(all.find("\n Endergebnis:"), std::string::npos) << all;
  expectPoints(all, ". Schnittpunkt = ", {{0.5, -0.968246}, {0.5, 0.968246}}, true);
  EXPECT_NE(all.find("(3 3 3 3)"), std::string::npos) << all;

  // The touching-point search alone, with and without Newton's method: the closest pair of two
  // ellipses apart, its tangents parallel and the segment normal to both.
  for (const char* newton : {"5", "0"}) {
    const std::string min = runDrawn(std::string(" -e '(korv_answers e1 e5 ") + newton + ")' -e '(minTst)'" + grColours);
    EXPECT_NE(min.find("\n Minimalabstaende\n ENDERGEBNIS:"), std::string::npos) << min;
    expectPoints(min, "\n ( ", {{0, 1, 0, 3}});
    expectPoints(min, "    Abstand = ", {{2}});
    const auto tangent = numbersAfter(min, "    Tangente_1 = ");
    ASSERT_EQ(tangent.size(), 1u) << min;
    EXPECT_NEAR(std::fabs(tangent[0][0]), 1, 1e-6) << min;
    expectPoints(min, "    Parallelitaet der Tangenten: ", {{0}});
    expectPoints(min, "    Orthogonalitaet mit 1.Tg   = ", {{0}});
    EXPECT_NE(min.find("(1 1 1 1 1)"), std::string::npos) << min;
  }
}

TEST(EllipseScript, PicksOfAnotherKindOrCancelledEndWithT) {
  for (const char* fn : {"boundTst", "ptEll", "minTst", "ellTst", "alltst"}) {
    const std::string other = runDrawn(std::string(" -e '(korv_answers c)' -e '(print (") + fn + "))'");
    EXPECT_NE(other.find("\n Keine Ellipse gepickt.\nT "), std::string::npos) << fn << other;
    const std::string cancelled = runDrawn(std::string(" -e '(korv_answers e1 \"^C\")' -e '(print (") + fn + "))'");
    EXPECT_EQ(cancelled.find("Keine Ellipse"), std::string::npos) << fn << cancelled;
    EXPECT_NE(cancelled.find("\nT "), std::string::npos) << fn << cancelled;
  }
}

TEST(EllipseScript, DemonstrationMenus) {
  // Display mask out of range asked again; tolerance, stall count and factor typed; runs with a
  // circle against an ellipse, then, after a pick of the wrong kind and of the first curve again,
  // with a line; an unknown choice; 0 ends.
  const std::string elli = runDrawn(
      " -e '(korv_answers 3 9 5 2 0.001 8 30 9 1.5 1 e1 c 1 p e1 e1 l 7 0)' -e '(c:elli_demo)' -e "
      "'(korv_answers 2 \"^C\" 3 \"^C\" 1 \"^C\" \"^C\")' -e '(c:elli_demo)'");
  EXPECT_NE(elli.find("***************ELLIPSE - DEMO*************"), std::string::npos) << elli;
  EXPECT_NE(elli.find("\n\n ### enter a number between 0 and 7 !!!!\n"), std::string::npos) << elli;
  EXPECT_NE(elli.find("not a ellipse/circle/arc selected\n"), std::string::npos) << elli;
  EXPECT_NE(elli.find("not a ellipse/circle/arc/line... selected\n"), std::string::npos) << elli;
  size_t runs = 0;
  for (size_t at = elli.find("\n Demo ends succesfully\n"); at != std::string::npos;
       at = elli.find("\n Demo ends succesfully\n", at + 1))
    ++runs;
  EXPECT_EQ(runs, 2u) << elli;
  EXPECT_NE(elli.find("\n 'Unknown input'"), std::string::npos) << elli;
  EXPECT_NE(elli.find("\n 'Tolerance setting' canceled"), std::string::npos) << elli;
  EXPECT_NE(elli.find("\n 'Display setting' canceled"), std::string::npos) << elli;
  EXPECT_NE(elli.find("User canceled \n\n Error running demo \n"), std::string::npos) << elli;

  // An unknown kind asked again; tangents: a circle fails the run, an ellipse and a point give
  // the two touching points; normals with a typed tolerance.
  const std::string tang = runDrawn(
      " -e '(korv_answers 5 1 1 c q 1 e1 q 2 0.5 0)' -e '(c:tang_demo)'"
      " -e '(korv_answers 2 1 e1 p 0)' -e '(c:tang_demo)'"
      " -e '(korv_answers 0 1 e1 q 0)' -e '(c:tang_demo)'");
  EXPECT_NE(tang.find("\nUnknown input!!!\n"), std::string::npos) << tang;
  EXPECT_NE(tang.find("***************TANGENTEN - DEMO*************"), std::string::npos) << tang;
  EXPECT_NE(tang.find("\n Error running demo \n"), std::string::npos) << tang;
  EXPECT_NE(tang.find("\n Number of tangential points: 2\n"), std::string::npos) << tang;
  const auto pts = numbersAfter(tang, ".) (");
  ASSERT_GE(pts.size(), 2u) << tang;
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(std::fabs(pts[i][0]), 1.885618, 1e-6) << tang;
    EXPECT_NEAR(pts[i][1], 1.0 / 3, 1e-6) << tang;
  }
  // The feet of the normals as the record routine gives them: each vertex twice, for both signs
  // of its sine of 0.
  EXPECT_NE(tang.find("\n Number of normal points: 4\n"), std::string::npos) << tang;
  ASSERT_EQ(pts.size(), 6u) << tang;
  for (int i = 2; i < 6; ++i) EXPECT_NEAR(pts[i][2], i < 4 ? 7 : 3, 1e-6) << tang;
  // Kind 0: every run fails.
  EXPECT_NE(tang.find("\n Something went wrong with the choice of the calculation function"), std::string::npos) << tang;
}

TEST(EllipseScript, RootsOfTypedPolynomials) {
  const std::string cubic = run("-e '(korv_answers 1 -6 11 -6)' -e '(print (tst3))'");
  EXPECT_NE(cubic.find("\nNullstellenberechnung Polynom 3. Grades:"), std::string::npos) << cubic;
  EXPECT_NE(cubic.find("\nEs gibt 3 Loesungen."), std::string::npos) << cubic;
  for (const char* root : {"3.0000000000", "1.0000000000", "2.0000000000"})
    EXPECT_NE(cubic.find(root), std::string::npos) << cubic;
  // Enter at a coefficient: nothing computed, still T.
  const std::string cut = run("-e '(korv_answers 1.0 \"\")' -e '(print (tst4))'");
  EXPECT_NE(cut.find("Polynom 4. Grades:"), std::string::npos) << cut;
  EXPECT_EQ(cut.find("Loesungen"), std::string::npos) << cut;
  EXPECT_NE(cut.find("\nT "), std::string::npos) << cut;
  const std::string quartic = run("-e '(korv_answers 1 0 -5 0 4)' -e '(tst4)'");
  EXPECT_NE(quartic.find("\nEs gibt 4 Loesungen."), std::string::npos) << quartic;
}

}  // namespace
