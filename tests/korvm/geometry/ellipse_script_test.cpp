// The ellipse test functions driven through the host program with queued picks and answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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
