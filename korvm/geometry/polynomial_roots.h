// Real roots of polynomials of low degree, by recursion on the derivative: the derivative's
// roots cut the axis into pieces on which the polynomial is monotonic, each holding at most one
// root, found by bracketing and Ridders' method; of a quadratic or a cubic, the piece takes the
// root of the closed form that falls inside it, after one Newton step. A polynomial is its
// coefficients in ascending powers, c[0] + c[1] x + ... + c[n] x^n. Values below mvl_ell_tol
// times the largest coefficient count as zero.
#pragma once

extern "C" {

// The value at x by Horner's scheme (c[0] for degree 0).
double mvl_polyval(unsigned n, const double* c, double x);
// Widens [x1, x2] outward until the polynomial changes sign over it: 0 bracketed, -1 when x1
// equals x2 or after 64 widenings without a change.
int mvl_polybrac(const double* c, unsigned n, double* x1, double* x2);
// Refines the root inside a bracket (at most 60 steps): 0 with the root, -1 without a bracket
// or convergence.
int mvl_polyriddr(double* root, const double* c, unsigned n, double x1, double x2);
// The real roots in ascending order (room for n), a double root at a turning point written
// once: their number, or -1 when a step failed or for a null argument, a degree of 0 or a
// coefficient that is not finite. A polynomial whose coefficients are all zero has the root 0.
int mvl_polyroots(unsigned n, const double* c, double* roots);

}  // extern "C"
