// Basic geometry of the host: tolerance-based comparisons, 4x4 matrices and the arbitrary-axis
// rule.
#include "korvane/ge/kvge.h"

#include <algorithm>

// Implements points, vectors and homogeneous matrices in two and three dimensions: comparisons,
// products, inverses, and builders for rotation, scaling, mirroring and coordinate frames.
// Matrices multiply column vectors, so translation sits in the last column and in a * b the factor
// b acts first. Points take the translation and a perspective divide, while vectors use the linear
// part alone. The 3x3 and 4x4 classes share templates for determinant, inverse, product and
// conformality. The setTo functions overwrite the object and return it, and the static factories
// call them on a temporary.
KvGeTol KvGeContext::gTol;

const KvGePoint2d KvGePoint2d::kOrigin(0, 0);
const KvGeVector2d KvGeVector2d::kXAxis(1, 0);
const KvGeVector2d KvGeVector2d::kYAxis(0, 1);
const KvGePoint3d KvGePoint3d::kOrigin(0, 0, 0);
const KvGeVector3d KvGeVector3d::kXAxis(1, 0, 0);
const KvGeVector3d KvGeVector3d::kYAxis(0, 1, 0);
const KvGeVector3d KvGeVector3d::kZAxis(0, 0, 1);
const KvGeMatrix3d KvGeMatrix3d::kIdentity;
const KvGeMatrix2d KvGeMatrix2d::kIdentity;

static constexpr double kTwoPi = 6.283185307179586476925286766559;

namespace {

// Determinant and inverse of an N x N matrix by Gauss-Jordan elimination with partial pivoting.
template <int N>
double squareDet(const double (&m)[N][N]) {
  // Works on a copy reduced to upper triangular form; the determinant is then the product of the
  // pivots.
  double a[N][N];
  std::copy(&m[0][0], &m[0][0] + N * N, &a[0][0]);
  double d = 1.0;
  for (int c = 0; c < N; ++c) {
    int p = c;
    for (int r = c + 1; r < N; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    // The largest candidate is exactly zero, so the whole rest of the column is zero and the
    // matrix is singular. No tolerance applies here; isSingular adds one.
    if (a[p][c] == 0.0) return 0.0;
    if (p != c) {
      for (int k = 0; k < N; ++k) std::swap(a[p][k], a[c][k]);
      // Each row swap flips the sign: the rows (0 1) and (1 0) swap once, both pivots are 1, and
      // the result is -1.
      d = -d;
    }
    d *= a[c][c];
    for (int r = c + 1; r < N; ++r) {
      double f = a[r][c] / a[c][c];
      for (int k = c; k < N; ++k) a[r][k] -= f * a[c][k];
    }
  }
  return d;
}

template <int N>
bool squareInverse(const double (&m)[N][N], double (&out)[N][N], double tol) {
  // The matrix is widened with the identity on its right. Row steps that turn the left half into
  // the identity turn the right half into the inverse.
  double a[N][2 * N];
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < 2 * N; ++c) a[r][c] = c < N ? m[r][c] : (c - N == r ? 1.0 : 0.0);
  for (int c = 0; c < N; ++c) {
    int p = c;
    for (int r = c + 1; r < N; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    // The tolerance is absolute and tested on each pivot, so a matrix of very small entries can be
    // refused although it is well shaped. The output is still untouched at this point.
    if (std::fabs(a[p][c]) <= tol) return false;
    if (p != c)
      for (int k = 0; k < 2 * N; ++k) std::swap(a[p][k], a[c][k]);
    double piv = a[c][c];
    for (int k = 0; k < 2 * N; ++k) a[c][k] /= piv;
    // Clears the column above the pivot as well as below, so no back substitution is needed.
    for (int r = 0; r < N; ++r) {
      if (r == c) continue;
      double f = a[r][c];
      if (f == 0.0) continue;
      for (int k = 0; k < 2 * N; ++k) a[r][k] -= f * a[c][k];
    }
  }
  // Written only at the end, so the output may be the same array as the input.
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) out[r][c] = a[r][c + N];
  return true;
}

// The output must not be either factor, because its entries are written while the factors are
// still being read. The operators pass a fresh local matrix for this reason.
template <int N>
void squareProduct(const double (&a)[N][N], const double (&b)[N][N], double (&out)[N][N]) {
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) {
      double s = 0;
      for (int k = 0; k < N; ++k) s += a[r][k] * b[k][c];
      out[r][c] = s;
    }
}

// Whether the last row is (0 ... 0 1).
template <int N>
bool lastRowIsAffine(const double (&m)[N][N]) {
  // Compared exactly, without a tolerance: a last row off by rounding alone counts as not affine.
  for (int c = 0; c < N - 1; ++c)
    if (m[N - 1][c] != 0.0) return false;
  return m[N - 1][N - 1] == 1.0;
}

// Whether the linear part (the leading D x D block, D = N - 1) has columns of one length at
// right angles: L^T L = s^2 I within the tolerance (relative to s^2).
template <int N>
bool linearPartConformal(const double (&m)[N][N], double& scale, const KvGeTol& tol) {
  constexpr int D = N - 1;
  if (!lastRowIsAffine<N>(m)) return false;
  // Holds the dot products of each pair of columns: squared lengths on the diagonal, and off it
  // values that are zero for columns at right angles.
  double g[D][D];
  for (int i = 0; i < D; ++i)
    for (int j = 0; j < D; ++j) {
      double s = 0;
      for (int k = 0; k < D; ++k) s += m[k][i] * m[k][j];
      g[i][j] = s;
    }
  // The mean squared column length is the s^2 to test against. A uniform scaling by 2 gives 4 on
  // the diagonal, so s2 is 4 and the scale 2.
  double s2 = 0;
  for (int i = 0; i < D; ++i) s2 += g[i][i] / D;
  // Written as a negation so that NaN is refused along with zero.
  if (!(s2 > 0) || !std::isfinite(s2)) return false;
  // The floor of 1e-12 leaves room for rounding when the caller's tolerance is zero. Multiplying
  // by s2 makes the test independent of the scale.
  const double limit = std::max(tol.equalVector(), 1e-12) * s2;
  for (int i = 0; i < D; ++i)
    for (int j = 0; j < D; ++j)
      if (std::fabs(g[i][j] - (i == j ? s2 : 0.0)) > limit) return false;
  // Set only on success. The sign of the determinant is not looked at, so mirrored matrices pass
  // with a positive scale.
  scale = std::sqrt(s2);
  return true;
}

}  // namespace

KvGePoint2d KvGePoint2d::operator+(const KvGeVector2d& v) const { return {x + v.x, y + v.y}; }
KvGePoint2d KvGePoint2d::operator-(const KvGeVector2d& v) const { return {x - v.x, y - v.y}; }
KvGeVector2d KvGePoint2d::operator-(const KvGePoint2d& p) const { return {x - p.x, y - p.y}; }
double KvGePoint2d::distanceTo(const KvGePoint2d& p) const { return std::hypot(x - p.x, y - p.y); }
bool KvGePoint2d::isEqualTo(const KvGePoint2d& p, const KvGeTol& tol) const {
  return distanceTo(p) <= tol.equalPoint();
}
KvGePoint2d& KvGePoint2d::transformBy(const KvGeMatrix2d& m) {
  // Both results are computed before x and y are overwritten, as each needs the old pair.
  double rx = m.entry[0][0] * x + m.entry[0][1] * y + m.entry[0][2];
  double ry = m.entry[1][0] * x + m.entry[1][1] * y + m.entry[1][2];
  double w = m.entry[2][0] * x + m.entry[2][1] * y + m.entry[2][2];
  // A w of 1 needs no division, and a w of 0, a point at infinity, is left undivided.
  if (w != 0.0 && w != 1.0) { rx /= w; ry /= w; }
  x = rx; y = ry;
  return *this;
}

// atan2 gives -pi to pi, and a negative result is raised by a full turn: (0, -1) gives -pi/2,
// returned as 3 pi/2.
double KvGeVector2d::angle() const {
  double a = std::atan2(y, x);
  return a < 0 ? a + kTwoPi : a;
}
// A vector no longer than the tolerance comes back unchanged, so the result is not of unit length
// in that case.
KvGeVector2d KvGeVector2d::normal(const KvGeTol& tol) const {
  double l = length();
  return l <= tol.equalVector() ? *this : KvGeVector2d(x / l, y / l);
}
bool KvGeVector2d::isEqualTo(const KvGeVector2d& v, const KvGeTol& tol) const {
  return (*this - v).length() <= tol.equalVector();
}
KvGeVector2d& KvGeVector2d::transformBy(const KvGeMatrix2d& m) {
  double rx = m.entry[0][0] * x + m.entry[0][1] * y;
  double ry = m.entry[1][0] * x + m.entry[1][1] * y;
  x = rx; y = ry;
  return *this;
}
// Measured counterclockwise from this vector to v, so the order matters: from (1, 0) to (0, 1) is
// pi/2, and the other way 3 pi/2.
double KvGeVector2d::angleTo(const KvGeVector2d& v) const {
  double a = std::atan2(crossProduct(v), dotProduct(v));
  return a < 0 ? a + kTwoPi : a;
}
// The cross product over both lengths is the sine of the angle, so opposite directions count as
// parallel. A vector of near zero length is parallel to nothing.
bool KvGeVector2d::isParallelTo(const KvGeVector2d& v, const KvGeTol& tol) const {
  double a = length(), b = v.length();
  if (a <= tol.equalPoint() || b <= tol.equalPoint()) return false;
  return std::fabs(crossProduct(v)) / (a * b) <= tol.equalVector();
}

KvGePoint3d KvGePoint3d::operator+(const KvGeVector3d& v) const { return {x + v.x, y + v.y, z + v.z}; }
KvGePoint3d KvGePoint3d::operator-(const KvGeVector3d& v) const { return {x - v.x, y - v.y, z - v.z}; }
KvGeVector3d KvGePoint3d::operator-(const KvGePoint3d& p) const { return {x - p.x, y - p.y, z - p.z}; }
double KvGePoint3d::distanceTo(const KvGePoint3d& p) const { return (*this - p).length(); }
bool KvGePoint3d::isEqualTo(const KvGePoint3d& p, const KvGeTol& tol) const {
  return distanceTo(p) <= tol.equalPoint();
}
KvGePoint3d& KvGePoint3d::transformBy(const KvGeMatrix3d& m) {
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = m.entry[i][0] * x + m.entry[i][1] * y + m.entry[i][2] * z + m.entry[i][3];
  double w = m.entry[3][0] * x + m.entry[3][1] * y + m.entry[3][2] * z + m.entry[3][3];
  if (w != 0.0 && w != 1.0) { r[0] /= w; r[1] /= w; r[2] /= w; }
  x = r[0]; y = r[1]; z = r[2];
  return *this;
}

KvGeVector3d KvGeVector3d::normal(const KvGeTol& tol) const {
  double l = length();
  return l <= tol.equalVector() ? *this : KvGeVector3d(x / l, y / l, z / l);
}
KvGeVector3d& KvGeVector3d::transformBy(const KvGeMatrix3d& m) {
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = m.entry[i][0] * x + m.entry[i][1] * y + m.entry[i][2] * z;
  x = r[0]; y = r[1]; z = r[2];
  return *this;
}
// Unsigned, from 0 to pi, and the same in either order. atan2 of sine and cosine parts stays
// accurate near 0 and pi, where an arc cosine loses digits.
double KvGeVector3d::angleTo(const KvGeVector3d& v) const {
  double c = crossProduct(v).length();
  double d = dotProduct(v);
  return std::atan2(c, d);
}
bool KvGeVector3d::isParallelTo(const KvGeVector3d& v, const KvGeTol& tol) const {
  double a = length(), b = v.length();
  if (a <= tol.equalPoint() || b <= tol.equalPoint()) return false;
  return crossProduct(v).length() / (a * b) <= tol.equalVector();
}
// Tests the cosine of the angle, after refusing vectors too short to have a direction.
bool KvGeVector3d::isPerpendicularTo(const KvGeVector3d& v, const KvGeTol& tol) const {
  double a = length(), b = v.length();
  if (a <= tol.equalPoint() || b <= tol.equalPoint()) return false;
  return std::fabs(dotProduct(v)) / (a * b) <= tol.equalVector();
}
bool KvGeVector3d::isEqualTo(const KvGeVector3d& v, const KvGeTol& tol) const {
  return (*this - v).length() <= tol.equalVector();
}
KvGeVector3d KvGeVector3d::perpVector() const { return kvgeArbitraryXAxis(*this); }

// Picks a repeatable X axis for a plane known only by its normal. Crossing with world Z fails for
// normals close to it, so when both x and y are under 1/64 world Y is used. The normal (0, 0, 1)
// gives (1, 0, 0), and (1, 0, 0) gives (0, 1, 0).
KvGeVector3d kvgeArbitraryXAxis(const KvGeVector3d& normal) {
  KvGeVector3d n = normal.normal();
  const double limit = 1.0 / 64.0;
  KvGeVector3d ax = (std::fabs(n.x) < limit && std::fabs(n.y) < limit) ? KvGeVector3d::kYAxis.crossProduct(n)
                                                                       : KvGeVector3d::kZAxis.crossProduct(n);
  return ax.normal();
}

// A new matrix is the identity; kIdentity relies on this.
KvGeMatrix3d::KvGeMatrix3d() { setToIdentity(); }

KvGeMatrix3d& KvGeMatrix3d::setToIdentity() {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) entry[r][c] = r == c ? 1.0 : 0.0;
  return *this;
}

// One absolute tolerance covers all entries, so translations are compared by equalVector too, not
// by equalPoint.
bool KvGeMatrix3d::isEqualTo(const KvGeMatrix3d& m, const KvGeTol& tol) const {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (std::fabs(entry[r][c] - m.entry[r][c]) > tol.equalVector()) return false;
  return true;
}

KvGeMatrix3d KvGeMatrix3d::operator*(const KvGeMatrix3d& m) const {
  KvGeMatrix3d out;
  squareProduct<4>(entry, m.entry, out.entry);
  return out;
}
// The left factor is applied after the transformation already held; postMultBy puts its factor
// before it.
KvGeMatrix3d& KvGeMatrix3d::preMultBy(const KvGeMatrix3d& left) { return *this = left * *this; }
KvGeMatrix3d& KvGeMatrix3d::postMultBy(const KvGeMatrix3d& right) { return *this = *this * right; }

double KvGeMatrix3d::det() const { return squareDet<4>(entry); }
bool KvGeMatrix3d::inverse(KvGeMatrix3d& out, double tol) const { return squareInverse<4>(entry, out.entry, tol); }
// Returns the identity when no inverse is found, so callers that must tell the difference need the
// overload returning bool. invert instead keeps the matrix as it was.
KvGeMatrix3d KvGeMatrix3d::inverse() const {
  KvGeMatrix3d out;
  if (!inverse(out)) out.setToIdentity();
  return out;
}
KvGeMatrix3d& KvGeMatrix3d::invert() {
  KvGeMatrix3d out;
  if (inverse(out)) *this = out;
  return *this;
}
// Tests the determinant, whereas inverse tests single pivots, so the two can disagree: a scaling
// by 1e-4 has determinant 1e-12, singular at a tolerance of 1e-10, though its pivots are far above
// that.
bool KvGeMatrix3d::isSingular(double tol) const { return std::fabs(det()) <= tol; }
KvGeMatrix3d KvGeMatrix3d::transpose() const {
  KvGeMatrix3d out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.entry[r][c] = entry[c][r];
  return out;
}
// The length of the longest of the three axis columns, translation left out: factors 2, 3 and 1
// give 3.
double KvGeMatrix3d::scale() const {
  double s = 0;
  for (int c = 0; c < 3; ++c) s = std::max(s, KvGeVector3d(entry[0][c], entry[1][c], entry[2][c]).length());
  return s;
}

KvGeMatrix3d& KvGeMatrix3d::setToTranslation(const KvGeVector3d& v) {
  setToIdentity();
  entry[0][3] = v.x; entry[1][3] = v.y; entry[2][3] = v.z;
  return *this;
}
// Rotation by the right-hand rule about an axis through the centre; the axis need not be of unit
// length.
KvGeMatrix3d& KvGeMatrix3d::setToRotation(double angle, const KvGeVector3d& axis, const KvGePoint3d& center) {
  KvGeVector3d u = axis.normal();
  double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  setToIdentity();
  entry[0][0] = t * u.x * u.x + c;       entry[0][1] = t * u.x * u.y - s * u.z; entry[0][2] = t * u.x * u.z + s * u.y;
  entry[1][0] = t * u.x * u.y + s * u.z; entry[1][1] = t * u.y * u.y + c;       entry[1][2] = t * u.y * u.z - s * u.x;
  entry[2][0] = t * u.x * u.z - s * u.y; entry[2][1] = t * u.y * u.z + s * u.x; entry[2][2] = t * u.z * u.z + c;
  // The centre is turned while the translation is still zero, and the difference then holds it in
  // place. A quarter turn about Z at (1, 0, 0) takes the centre to (0, 1, 0), so the translation
  // is (1, -1, 0).
  KvGePoint3d rc = center;
  rc.transformBy(*this);
  entry[0][3] = center.x - rc.x; entry[1][3] = center.y - rc.y; entry[2][3] = center.z - rc.z;
  return *this;
}
KvGeMatrix3d& KvGeMatrix3d::setToScaling(double f, const KvGePoint3d& center) {
  setToIdentity();
  for (int i = 0; i < 3; ++i) entry[i][i] = f;
  // Keeps the centre fixed: with f = 2 and centre x 3 the translation is -3, and 3 * 2 - 3 is 3
  // again.
  entry[0][3] = center.x * (1 - f); entry[1][3] = center.y * (1 - f); entry[2][3] = center.z * (1 - f);
  return *this;
}
// Only the XY direction of the two points counts, and z values pass through unchanged, so in space
// this mirrors in the vertical plane through the line.
KvGeMatrix3d& KvGeMatrix3d::setToMirroring(const KvGePoint3d& p1, const KvGePoint3d& p2) {
  KvGeVector3d d = (p2 - p1);
  d.z = 0;
  d = d.normal();
  setToIdentity();
  // Reflection about the line through p1 with direction d in the XY plane.
  entry[0][0] = 2 * d.x * d.x - 1; entry[0][1] = 2 * d.x * d.y;
  // For a line at 45 degrees the products 2 * d.x * d.y are 1 and the diagonal is 0, which swaps x
  // and y.
  entry[1][0] = 2 * d.x * d.y;     entry[1][1] = 2 * d.y * d.y - 1;
  KvGePoint3d r = p1;
  r.transformBy(*this);
  entry[0][3] = p1.x - r.x; entry[1][3] = p1.y - r.y;
  return *this;
}
// The axes become the columns, so the matrix takes coordinates in this frame to the outer one.
// They are stored as given, neither normalised nor checked.
KvGeMatrix3d& KvGeMatrix3d::setCoordSystem(const KvGePoint3d& o, const KvGeVector3d& x, const KvGeVector3d& y,
                                           const KvGeVector3d& z) {
  setToIdentity();
  for (int i = 0; i < 3; ++i) {
    entry[i][0] = x[i]; entry[i][1] = y[i]; entry[i][2] = z[i]; entry[i][3] = o[i];
  }
  return *this;
}
void KvGeMatrix3d::getCoordSystem(KvGePoint3d& o, KvGeVector3d& x, KvGeVector3d& y, KvGeVector3d& z) const {
  for (int i = 0; i < 3; ++i) {
    x[i] = entry[i][0]; y[i] = entry[i][1]; z[i] = entry[i][2]; o[i] = entry[i][3];
  }
}
KvGeMatrix3d& KvGeMatrix3d::setToAlignCoordSys(const KvGePoint3d& fo, const KvGeVector3d& fx, const KvGeVector3d& fy,
                                               const KvGeVector3d& fz, const KvGePoint3d& to, const KvGeVector3d& tx,
                                               const KvGeVector3d& ty, const KvGeVector3d& tz) {
  KvGeMatrix3d from, dest;
  from.setCoordSystem(fo, fx, fy, fz);
  dest.setCoordSystem(to, tx, ty, tz);
  // Goes from the outer system into the source frame, then out through the target frame. If the
  // source axes have no inverse, inverse() yields the identity and the result is the target frame
  // alone.
  return *this = dest * from.inverse();
}
KvGeMatrix3d& KvGeMatrix3d::setToPlaneToWorld(const KvGeVector3d& normal) {
  KvGeVector3d z = normal.normal();
  KvGeVector3d x = kvgeArbitraryXAxis(z);
  KvGeVector3d y = z.crossProduct(x).normal();
  return setCoordSystem(KvGePoint3d::kOrigin, x, y, z);
}
// The transpose serves as the inverse only because this frame sits at the origin; a translation
// would end up in the last row.
KvGeMatrix3d& KvGeMatrix3d::setToWorldToPlane(const KvGeVector3d& normal) {
  setToPlaneToWorld(normal);
  // The axes are orthonormal: the inverse is the transpose of the rotation.
  *this = transpose();
  return *this;
}
KvGeMatrix3d KvGeMatrix3d::translation(const KvGeVector3d& v) { return KvGeMatrix3d().setToTranslation(v); }
KvGeMatrix3d KvGeMatrix3d::rotation(double a, const KvGeVector3d& axis, const KvGePoint3d& c) {
  return KvGeMatrix3d().setToRotation(a, axis, c);
}
KvGeMatrix3d KvGeMatrix3d::scaling(double f, const KvGePoint3d& c) { return KvGeMatrix3d().setToScaling(f, c); }
KvGeMatrix3d KvGeMatrix3d::planeToWorld(const KvGeVector3d& n) { return KvGeMatrix3d().setToPlaneToWorld(n); }
KvGeMatrix3d KvGeMatrix3d::worldToPlane(const KvGeVector3d& n) { return KvGeMatrix3d().setToWorldToPlane(n); }

bool KvGeMatrix3d::isAffine() const { return lastRowIsAffine<4>(entry); }
// See linearPartConformal: the scale is left as it was when the answer is false.
bool KvGeMatrix3d::isConformal(double& scale, const KvGeTol& tol) const {
  return linearPartConformal<4>(entry, scale, tol);
}

// ---------------------------------------------------------------- 2D matrices

KvGeMatrix2d::KvGeMatrix2d() { setToIdentity(); }

KvGeMatrix2d& KvGeMatrix2d::setToIdentity() {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) entry[r][c] = r == c ? 1.0 : 0.0;
  return *this;
}
bool KvGeMatrix2d::isEqualTo(const KvGeMatrix2d& m, const KvGeTol& tol) const {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (std::fabs(entry[r][c] - m.entry[r][c]) > tol.equalVector()) return false;
  return true;
}
KvGeMatrix2d KvGeMatrix2d::operator*(const KvGeMatrix2d& m) const {
  KvGeMatrix2d out;
  squareProduct<3>(entry, m.entry, out.entry);
  return out;
}
KvGeMatrix2d& KvGeMatrix2d::preMultBy(const KvGeMatrix2d& left) { return *this = left * *this; }
KvGeMatrix2d& KvGeMatrix2d::postMultBy(const KvGeMatrix2d& right) { return *this = *this * right; }
double KvGeMatrix2d::det() const { return squareDet<3>(entry); }
bool KvGeMatrix2d::inverse(KvGeMatrix2d& out, double tol) const { return squareInverse<3>(entry, out.entry, tol); }
KvGeMatrix2d KvGeMatrix2d::inverse() const {
  KvGeMatrix2d out;
  if (!inverse(out)) out.setToIdentity();
  return out;
}
// A matrix without an inverse keeps its value, with no sign to the caller.
KvGeMatrix2d& KvGeMatrix2d::invert() {
  KvGeMatrix2d out;
  if (inverse(out)) *this = out;
  return *this;
}
bool KvGeMatrix2d::isSingular(double tol) const { return std::fabs(det()) <= tol; }
KvGeMatrix2d KvGeMatrix2d::transpose() const {
  KvGeMatrix2d out;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out.entry[r][c] = entry[c][r];
  return out;
}
KvGeMatrix2d& KvGeMatrix2d::setToTranslation(const KvGeVector2d& v) {
  setToIdentity();
  entry[0][2] = v.x; entry[1][2] = v.y;
  return *this;
}
KvGeMatrix2d& KvGeMatrix2d::setToRotation(double angle, const KvGePoint2d& center) {
  double c = std::cos(angle), s = std::sin(angle);
  setToIdentity();
  entry[0][0] = c; entry[0][1] = -s;
  entry[1][0] = s; entry[1][1] = c;
  // The centre minus its rotated image, so that the centre maps to itself; a positive angle turns
  // counterclockwise.
  entry[0][2] = center.x - (c * center.x - s * center.y);
  entry[1][2] = center.y - (s * center.x + c * center.y);
  return *this;
}
KvGeMatrix2d& KvGeMatrix2d::setToScaling(double f, const KvGePoint2d& center) {
  setToIdentity();
  entry[0][0] = entry[1][1] = f;
  entry[0][2] = center.x * (1 - f); entry[1][2] = center.y * (1 - f);
  return *this;
}
KvGeMatrix2d& KvGeMatrix2d::setToMirroring(const KvGePoint2d& point, const KvGeVector2d& direction) {
  KvGeVector2d d = direction.normal();
  setToIdentity();
  entry[0][0] = 2 * d.x * d.x - 1; entry[0][1] = 2 * d.x * d.y;
  entry[1][0] = 2 * d.x * d.y;     entry[1][1] = 2 * d.y * d.y - 1;
  // As in 3D, the point is reflected before the translation is set. For a horizontal line through
  // (0, 1) it lands on (0, -1), so the translation is 2 in y and (0, 3) maps to (0, -1).
  KvGePoint2d r = point;
  r.transformBy(*this);
  entry[0][2] = point.x - r.x; entry[1][2] = point.y - r.y;
  return *this;
}
// As in 3D, the axes are stored as columns, without a check for length or right angles.
KvGeMatrix2d& KvGeMatrix2d::setCoordSystem(const KvGePoint2d& o, const KvGeVector2d& x, const KvGeVector2d& y) {
  setToIdentity();
  entry[0][0] = x.x; entry[0][1] = y.x; entry[0][2] = o.x;
  entry[1][0] = x.y; entry[1][1] = y.y; entry[1][2] = o.y;
  return *this;
}
KvGeMatrix2d KvGeMatrix2d::translation(const KvGeVector2d& v) { return KvGeMatrix2d().setToTranslation(v); }
KvGeMatrix2d KvGeMatrix2d::rotation(double a, const KvGePoint2d& c) { return KvGeMatrix2d().setToRotation(a, c); }
KvGeMatrix2d KvGeMatrix2d::scaling(double f, const KvGePoint2d& c) { return KvGeMatrix2d().setToScaling(f, c); }
bool KvGeMatrix2d::isAffine() const { return lastRowIsAffine<3>(entry); }
// Applies the shared test to the leading 2x2 block, so equal scaling, rotation and mirroring pass
// while shear fails.
bool KvGeMatrix2d::isConformal(double& scale, const KvGeTol& tol) const {
  return linearPartConformal<3>(entry, scale, tol);
}
