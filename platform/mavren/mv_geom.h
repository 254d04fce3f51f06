// MvGeom: the framework's geometric helpers.
#pragma once

class MvDbLoop;
class MvTol;

class MvGeom {
 public:
  // Whether the two loops are made of the same curves (each of the same kind through the same
  // points within tol.equalPoint()), in the same cyclic order, whichever curve they start with;
  // unless sameDirection asks otherwise, a loop run backwards counts as equal too. False for a
  // null or empty loop.
  static bool loopEqualToLoop(const MvDbLoop* a, const MvDbLoop* b, bool sameDirection, const MvTol& tol);

  // The real roots of a x^4 + b x^3 + c x^2 + d x + e = 0, written to roots (room for 4) in
  // ascending order; answers their number, 0 to 4.
  //
  // - A root of even multiplicity (the polynomial touches zero) is reported once; so is a
  //   multiple root of odd multiplicity.
  // - Leading coefficients below 1e-10 times the largest coefficient count as zero: the
  //   polynomial is then solved with its lower degree.
  // - A polynomial that is zero everywhere, or a non-zero constant, has no roots to report (0);
  //   so has one with a coefficient that is not finite.
  //
  // Each root is isolated between the real roots of the derivative, where the polynomial is
  // monotonic, found by Newton's method inside a bracket that bisection narrows where a Newton
  // step would leave it, to the last bits, and polished by one Newton step. A root of
  // the derivative at which the polynomial is zero within 1e-10 of the size of its terms is a
  // multiple root.
  static int root4(double a, double b, double c, double d, double e, double* roots);
};
