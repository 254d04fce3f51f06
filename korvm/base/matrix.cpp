// Matrices, vectors, angles, roots and point lists.
#include "korvm/base/matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ge/kvge.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/sort.h"
#include "mavren/mv_geom.h"
#include "mavren/mvl_msg.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// Vectors this short have no usable direction: mvl_normiere_vektor leaves them unscaled and
// mvl_vekparallel refuses them.
constexpr double kZeroLength = 1e-10;
constexpr double kOnLine = 1e-8;
// An absolute limit, not one relative to the other coefficients; scaling a whole equation down can
// therefore make its leading term count as zero.
constexpr double kZeroCoefficient = 1e-14;
constexpr double kPointTolerance = 1e-6;
// Beyond this many turns an angle is first reduced by the remainder: adding whole turns one by
// one would take too long, or never end once a turn is below the angle's precision.
constexpr double kManyTurns = 1e6 * kTwoPi;

// Tolerances of the cubic solver: the test for a double root from k, and for one real root.
const double kDoubleRootK = 1.0 - std::cos(3.0 * std::acos(1.0 - 1e-14));
constexpr double kSingleRootK = 5e-14;

const double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// memmove lets source and target be the same matrix.
void copyMatrix(const double from[4][4], double to[4][4]) { std::memmove(to, from, 16 * sizeof(double)); }

void sub(const double* a, const double* b, double* r) {
  for (int i = 0; i < 3; ++i) r[i] = a[i] - b[i];
}
double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(const double* v) { return std::sqrt(dot(v, v)); }
// The product is built in t first, so r may be a or b, as sub also allows.
void cross(const double* a, const double* b, double* r) {
  double t[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  for (int i = 0; i < 3; ++i) r[i] = t[i];
}
// Exact comparison without a tolerance; points that differ only by rounding count as different.
bool samePoint(const double* a, const double* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

KvGeMatrix3d toGe(const double m[4][4]) {
  KvGeMatrix3d g;
  std::memcpy(g.entry, m, sizeof g.entry);
  return g;
}
void fromGe(const KvGeMatrix3d& g, double m[4][4]) { std::memcpy(m, g.entry, sizeof g.entry); }

// Leaves out untouched on failure. A variable of another type is refused, and a string value is
// freed here because nobody else holds it.
bool readPointVar(const char* name, double* out) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM) return false;
  if (rb.restype != RT3DPOINT && rb.restype != RTPOINT) {
    if (rb.restype == RTSTR) std::free(rb.resval.str);
    return false;
  }
  // A 2D point carries no usable third coordinate, so z is set to 0.
  for (int i = 0; i < 3; ++i) out[i] = rb.restype == RTPOINT && i == 2 ? 0.0 : rb.resval.point[i];
  return true;
}

// Mode 4 of mvl_point_per_line: the reference point, asked for with a rubber band from the foot
// until it lies off the line (normal n, n . x = rhs). Point input answers in the current user
// system; the line's points are world points. False after a cancel or an input other than a
// point.
bool askReference(const double* foot, const double* n, double rhs, double* reference) {
  auto getPoint = mvl_neighbour_services().getPoint;
  if (!getPoint) return false;
  const char* prompt = nullptr;
  if (mvl_msg("mvlbasc1", 136, &prompt) != 1 || !prompt) prompt = "";
  double base[3];
  // The foot is a world point, while the rubber band's base has to be in the user system, like the
  // answer.
  if (kvdbWcs2Ucs(foot, base, 0) != RTNORM) return false;
  for (;;) {
    double picked[3];
    // Options 33: no empty input, dashed rubber band.
    if (getPoint(33, prompt, base, picked) != RT3DPOINT) return false;
    if (kvdbUcs2Wcs(picked, reference, 0) != RTNORM) return false;
    if (std::fabs(n[0] * reference[0] + n[1] * reference[1] - rhs) > kOnLine) return true;
  }
}

// Compares instead of subtracting, since a difference cut to int would make 0.2 and 0.7 equal.
int compareX(const void* a, const void* b) {
  double x = static_cast<const double*>(a)[0], y = static_cast<const double*>(b)[0];
  return x > y ? 1 : (x < y ? -1 : 0);
}
int compareY(const void* a, const void* b) {
  double x = static_cast<const double*>(a)[1], y = static_cast<const double*>(b)[1];
  return x > y ? 1 : (x < y ? -1 : 0);
}

}  // namespace

extern "C" {

// --- Matrices ------------------------------------------------------------------------------------------

int mvl_transmat(double matrix[4][4], const resbuf* from, const resbuf* to) {
  // The images of the axes and of the origin become the rows, so the shift lies in row 3. That is
  // the layout mvl_vmult expects; for mvl_mat_x_pt the matrix must be transposed first.
  if (!matrix) return 0;
  double rows[4][4];
  for (int i = 0; i < 3; ++i) {
    const double unit[3] = {i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0};
    // The 1 has the axis converted as a displacement, so the shift between the systems does not
    // enter it. The origin below is converted as a point and supplies that shift.
    if (kvedTrans(unit, from, to, 1, rows[i]) != RTNORM) return 0;
    rows[i][3] = 0.0;
  }
  const double origin[3] = {0, 0, 0};
  if (kvedTrans(origin, from, to, 0, rows[3]) != RTNORM) return 0;
  rows[3][3] = 1.0;
  // Copied only after all four conversions succeeded, so a failure leaves the caller's matrix as
  // it was.
  copyMatrix(rows, matrix);
  return 1;
}

// The result is b times a, in this order. Used with mvl_mat_x_pt it applies a first and then b;
// used with mvl_vmult it applies b first. The local r allows result to be a or b.
int mvl_mmult(const double a[4][4], const double b[4][4], double result[4][4]) {
  double r[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i][j] = b[i][0] * a[0][j] + b[i][1] * a[1][j] + b[i][2] * a[2][j] + b[i][3] * a[3][j];
  copyMatrix(r, result);
  return 1;
}

// Treats the vector as a row in front of the matrix. w goes in and comes out: 1 lets row 3 shift a
// point, 0 leaves a direction unshifted. The result is not divided by w.
int mvl_vmult(const double matrix[4][4], const double* vector, double* result, double* w) {
  const double v[4] = {vector[0], vector[1], vector[2], *w};
  double r[4];
  for (int j = 0; j < 4; ++j) r[j] = v[0] * matrix[0][j] + v[1] * matrix[1][j] + v[2] * matrix[2][j] + v[3] * matrix[3][j];
  for (int j = 0; j < 3; ++j) result[j] = r[j];
  *w = r[3];
  return 1;
}

// Treats the vector as a column behind the matrix and leaves out column 3, so directions are
// turned and scaled but not shifted.
int mvl_mat_x_vec(const double matrix[4][4], const double* vector, double* result) {
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = matrix[i][0] * vector[0] + matrix[i][1] * vector[1] + matrix[i][2] * vector[2];
  for (int i = 0; i < 3; ++i) result[i] = r[i];
  return 1;
}

// The column counterpart for points: column 3 is added as the shift. The bottom row is ignored, so
// only affine matrices give a full result.
int mvl_mat_x_pt(const double matrix[4][4], const double* point, double* result) {
  double r[3];
  for (int i = 0; i < 3; ++i)
    r[i] = matrix[i][0] * point[0] + matrix[i][1] * point[1] + matrix[i][2] * point[2] + matrix[i][3];
  for (int i = 0; i < 3; ++i) result[i] = r[i];
  return 1;
}

// Built for column vectors. Axis 2 gives i = 0 and k = 1, and an angle of 90 degrees then takes
// (1,0,0) to (0,1,0) in mvl_mat_x_vec. With mvl_vmult the same matrix turns the other way.
int mvl_mat_rot(double angle, int axis, double result[4][4]) {
  if (axis < 0 || axis > 2) return 0;
  copyMatrix(kIdentity, result);
  // The two other axes in cyclic order, which keeps the sense of rotation the same for all three:
  // axis 1 gives i = 2 and k = 0.
  int i = (axis + 1) % 3, k = (axis + 2) % 3;
  double c = std::cos(angle), s = std::sin(angle);
  result[i][i] = result[k][k] = c;
  result[k][i] = s;
  result[i][k] = -s;
  return 1;
}

// Mirrors in the plane that contains the axis and lies at half the angle from axis i. For axis 2,
// angle 0 negates y, and 90 degrees swaps x and y, a mirror at 45 degrees.
int mvl_mat_mir(double angle, int axis, double result[4][4]) {
  if (axis < 0 || axis > 2) return 0;
  copyMatrix(kIdentity, result);
  int i = (axis + 1) % 3, k = (axis + 2) % 3;
  double c = std::cos(angle), s = std::sin(angle);
  result[i][i] = c;
  result[k][k] = -c;
  result[k][i] = result[i][k] = s;
  return 1;
}

// The factors are not checked; a factor of 0 gives a singular matrix, which mvl_splitMatrix
// refuses.
int mvl_mat_scale(double sx, double sy, double sz, double result[4][4]) {
  copyMatrix(kIdentity, result);
  result[0][0] = sx;
  result[1][1] = sy;
  result[2][2] = sz;
  return 1;
}

// Also converts between the row layout of mvl_transmat and the column layout of mvl_mat_x_pt.
int mvl_transpon_matrix(const double matrix[4][4], double result[4][4]) {
  double r[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i][j] = matrix[j][i];
  copyMatrix(r, result);
  return 1;
}

int mvl_matrix2resbuf(const double matrix[4][4], resbuf** chain) {
  *chain = nullptr;
  // Holds the nodes until the list is complete, so after a failed append *chain stays null. On
  // success the caller owns the 26 nodes: four rows of six and the outer pair of brackets.
  KvRbChain list;
  KvRbAppender out(list);
  bool ok = out.add(RTLB);
  for (int i = 0; i < 4 && ok; ++i) {
    ok = out.add(RTLB);
    for (int j = 0; j < 4 && ok; ++j) {
      resbuf* r = out.add(RTREAL);
      if (r) r->resval.real = matrix[i][j];
      ok = r != nullptr;
    }
    ok = ok && out.add(RTLE);
  }
  if (!ok || !out.add(RTLE)) return 0;
  *chain = list.release();
  return 1;
}

// Reads exactly the form mvl_matrix2resbuf writes; an integer in place of a real is refused.
// Cursor and matrix change only on success, so the caller can try another reading from the same
// node.
int mvl_resbuf2matrix(resbuf** cursor, double matrix[4][4]) {
  resbuf* p = cursor ? *cursor : nullptr;
  double m[4][4];
  if (!p || p->restype != RTLB) return 0;
  p = p->next;
  for (int i = 0; i < 4; ++i) {
    if (!p || p->restype != RTLB) return 0;
    p = p->next;
    // The step in the loop head also runs after the fourth number, leaving p on the node that must
    // close the row.
    for (int j = 0; j < 4; ++j, p = p->next) {
      if (!p || p->restype != RTREAL) return 0;
      m[i][j] = p->resval.real;
    }
    if (!p || p->restype != RTLE) return 0;
    p = p->next;
  }
  if (!p || p->restype != RTLE) return 0;
  *cursor = p->next;
  copyMatrix(m, matrix);
  return 1;
}

int mvl_get_ucsmat(double matrix[4][4]) {
  double x[3], y[3], z[3], origin[3];
  // All three variables are read before the matrix is touched.
  if (!readPointVar("UCSXDIR", x) || !readPointVar("UCSYDIR", y) || !readPointVar("UCSORG", origin)) return 0;
  // Z is not read but derived from X and Y, which makes the system right-handed.
  cross(x, y, z);
  copyMatrix(kIdentity, matrix);
  // The axes become columns and the origin column 3, so mvl_mat_x_pt with this matrix takes user
  // coordinates to world coordinates.
  for (int r = 0; r < 3; ++r) {
    matrix[r][0] = x[r];
    matrix[r][1] = y[r];
    matrix[r][2] = z[r];
    matrix[r][3] = origin[r];
  }
  return 1;
}

// Applies the matrix to the point, then takes the result from world into the current user system.
// With an unrotated user system at (10,0,0), an intermediate point (12,0,0) gives (2,0,0).
int mvl_ucs_ucs_trans(const double matrix[4][4], const double* point, double* result) {
  double ucs[4][4], q[3];
  if (!mvl_get_ucsmat(ucs)) return 0;
  mvl_mat_x_pt(matrix, point, q);
  // The inverse of the user system: the transposed rotation, applied to the point moved by
  // minus the origin.
  for (int r = 0; r < 3; ++r) q[r] -= ucs[r][3];
  double out[3];
  // The index order reads the columns of ucs. The transpose serves as the inverse only because the
  // axes are perpendicular unit vectors.
  for (int i = 0; i < 3; ++i) out[i] = ucs[0][i] * q[0] + ucs[1][i] * q[1] + ucs[2][i] * q[2];
  for (int i = 0; i < 3; ++i) result[i] = out[i];
  return 1;
}

// Builds a local system whose axes are the matrix columns. With a third point, X runs from origin
// to second and Y points towards third; without one, the line from origin to second becomes Z.
int mvl_pts2xfm(const double* origin, const double* second, const double* third, double matrix[4][4]) {
  if (!origin || !second || !matrix || samePoint(origin, second)) return 0;
  double x[3], y[3], z[3], d[3];
  if (third) {
    if (samePoint(third, origin) || samePoint(third, second)) return 0;
    sub(second, origin, d);
    mvl_normiere_vektor(d, x);
    double foot[3];
    // Taking Y from the foot of the perpendicular, not from the origin, makes it perpendicular to
    // X wherever third lies along the line.
    mvl_lot(origin, second, third, foot);
    sub(third, foot, d);
    // A third point on the line defines no plane, even though it differs from both other points.
    if (length(d) < kZeroLength) return 0;
    mvl_normiere_vektor(d, y);
    cross(x, y, d);
    mvl_normiere_vektor(d, z);
  } else {
    sub(second, origin, d);
    mvl_normiere_vektor(d, z);
    // One direction leaves the turn about Z open; X is derived from Z alone, so the same direction
    // gives the same system each time.
    kvgeArbitraryXAxis(KvGeVector3d(z)).get(x);
    cross(z, x, d);
    mvl_normiere_vektor(d, y);
  }
  copyMatrix(kIdentity, matrix);
  for (int r = 0; r < 3; ++r) {
    matrix[r][0] = x[r];
    matrix[r][1] = y[r];
    matrix[r][2] = z[r];
    matrix[r][3] = origin[r];
  }
  return 1;
}

int mvl_splitMatrix(const double matrix[4][4], double translation[4][4], double mirror[4][4], double scale[4][4],
                    double rotation[4][4]) {
  // Splits the matrix into factors whose product in the order translation, mirror, scale, rotation
  // gives it back. The outputs are written only at the end, so a refused matrix leaves them
  // unchanged.
  if (!matrix || !translation || !mirror || !scale || !rotation) return 0;
  KvGeMatrix3d m = toGe(matrix);
  if (m.isSingular()) return 0;
  KvGeMatrix3d t = KvGeMatrix3d::translation(KvGeVector3d(m(0, 3), m(1, 3), m(2, 3)));
  KvGeMatrix3d tInverse;
  if (!t.inverse(tInverse)) return 0;
  KvGeMatrix3d l = tInverse * m;
  // Without shear the images of the axes are perpendicular: L^T L is diagonal.
  KvGeMatrix3d gram = l.transpose() * l;
  const double tol = KvGeContext::gTol.equalPoint();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (i != j && std::fabs(gram(i, j)) > tol) return 0;
  // A negative determinant means the matrix mirrors. Negating all three axes flips the sign, since
  // their number is odd, and this mirror is its own inverse.
  KvGeMatrix3d x;
  if (l.det() < 0)
    for (int i = 0; i < 3; ++i) x(i, i) = -1.0;
  KvGeMatrix3d lm = x * l;
  KvGeMatrix3d gramM = lm.transpose() * lm;
  KvGeMatrix3d s;
  // Each diagonal entry is the squared length of a column, so its root is the factor; the bound at
  // 0 keeps the root from getting a negative value.
  for (int i = 0; i < 4; ++i) s(i, i) = std::sqrt(std::max(0.0, gramM(i, i)));
  KvGeMatrix3d sInverse;
  if (!s.inverse(sInverse)) return 0;
  KvGeMatrix3d r = sInverse * lm;
  fromGe(t, translation);
  fromGe(x, mirror);
  fromGe(s, scale);
  fromGe(r, rotation);
  return 1;
}

// Uses only the upper left 3x3 part; -1 means the matrix mirrors. The comparison with 0 is exact,
// so a nearly singular matrix still gives 1 or -1.
int mvl_mat_det_sign(const double matrix[4][4]) {
  const double (*m)[4] = matrix;
  double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  return det > 0 ? 1 : (det < 0 ? -1 : 0);
}

// --- Points and vectors ----------------------------------------------------------------------------------

int mvl_lot(const double* a, const double* b, const double* p, double* foot) {
  // Drops a perpendicular onto the endless line through a and b. For a = (0,0,0), b = (10,0,0), p
  // = (3,4,0), t is 30 / 100 = 0.3 and the foot (3,0,0).
  double d[3], ap[3];
  sub(b, a, d);
  sub(p, a, ap);
  double dd = dot(d, d);
  // t is not limited to 0..1, so the foot may lie beyond a or b. When a and b coincide, the foot
  // is a.
  double t = dd == 0.0 ? 0.0 : dot(ap, d) / dd;
  double f[3] = {a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]};
  for (int i = 0; i < 3; ++i) foot[i] = f[i];
  return 1;
}

int mvl_dist_lp(const double* a, const double* b, const double* p, double* foot, double* distance) {
  double f[3], d[3];
  mvl_lot(a, b, p, f);
  sub(p, f, d);
  *distance = length(d);
  for (int i = 0; i < 3; ++i) foot[i] = f[i];
  return 1;
}

int mvl_mirr_lp(const double* a, const double* b, const double* p, double* result) {
  double f[3], d, v[3], u[3];
  mvl_dist_lp(a, b, p, f, &d);
  sub(p, f, v);
  mvl_normiere_vektor(v, u);
  // Goes the same distance beyond the foot: (3,4,0) mirrored at the X axis gives (3,-4,0). For a
  // point on the line d is 0 and the foot itself results.
  for (int i = 0; i < 3; ++i) result[i] = f[i] - d * u[i];
  return 1;
}

int mvl_normiere_vektor(const double* vector, double* result) {
  // A vector that is too short comes back unchanged, still with return value 1; callers that need
  // a unit vector must check the length themselves.
  double len = length(vector);
  double r[3] = {vector[0], vector[1], vector[2]};
  if (len > kZeroLength)
    for (double& c : r) c /= len;
  for (int i = 0; i < 3; ++i) result[i] = r[i];
  return 1;
}

int mvl_vekparallel(const double* a, const double* b, const double* c, const double* d, double* ratio) {
  double u[3], v[3];
  sub(b, a, u);
  sub(d, c, v);
  *ratio = 0.0;
  double lu = length(u), lv = length(v);
  if (lu <= kZeroLength || lv <= kZeroLength) return 0;
  // Both vectors are normalized before the cross product, so the test depends on the angle between
  // them and not on their lengths.
  double uu[3] = {u[0] / lu, u[1] / lu, u[2] / lu}, vv[3] = {v[0] / lv, v[1] / lv, v[2] / lv}, n[3];
  cross(uu, vv, n);
  if (length(n) > kZeroLength) return 0;
  *ratio = (dot(uu, vv) < 0 ? -lu : lu) / lv;
  return 1;
}

// Moves p to its foot on the line and puts points at the given distance to the side. Modes 2 and 3
// choose a side, mode 1 gives two points, so points needs room for two.
int mvl_point_per_line(const double* a, const double* b, double* p, const double* reference, int16_t mode,
                       double distance, double (*points)[3], int16_t* count) {
  *count = 0;
  // A line without extent in XY has no sides; this counts as success with no points, and p stays
  // as it is.
  if (a[0] == b[0] && a[1] == b[1]) return 1;
  // This normal points to the left of the direction from a to b: for (0,0) to (10,0) it is (0,10).
  const double n[3] = {a[1] - b[1], b[0] - a[0], 0.0};
  const double rhs = n[0] * a[0] + n[1] * a[1];
  // A reference on the line names no side, so it is dropped and the mode decides, as if none had
  // been given.
  if (reference && std::fabs(n[0] * reference[0] + n[1] * reference[1] - rhs) < kOnLine) reference = nullptr;
  double f[3];
  mvl_lot(a, b, p, f);
  for (int i = 0; i < 3; ++i) p[i] = f[i];
  double asked[3];
  if (!reference && mode == 4) {
    if (!askReference(f, n, rhs, asked)) return 0;
    reference = asked;
  }
  auto put = [&](double sign, const double* dir) {
    double* q = points[*count];
    q[0] = f[0] + sign * distance * dir[0];
    q[1] = f[1] + sign * distance * dir[1];
    q[2] = 0.0;
    ++*count;
  };
  // A reference overrides the mode and gives one point, on its own side of the line.
  if (reference) {
    double rf[3], v[3], dir[3];
    mvl_lot(a, b, reference, rf);
    sub(reference, rf, v);
    mvl_normiere_vektor(v, dir);
    put(1.0, dir);
    return 1;
  }
  double dir[3];
  mvl_normiere_vektor(n, dir);
  // Mode 1 puts the point on the right of a to b first, then the one on the left; callers can rely
  // on this order.
  if (mode == 1 || mode == 2) put(-1.0, dir);
  if (mode == 1 || mode == 3) put(1.0, dir);
  return 1;
}

// --- Angles ------------------------------------------------------------------------------------------------

int mvl_ang(double angle, double* result) {
  // Brings an angle into 0 to a full turn, both ends included: exactly one turn is not reduced to
  // 0. Infinity and NaN would defeat the loops, so they are handed back unchanged with 0.
  if (!std::isfinite(angle)) {
    *result = angle;
    return 0;
  }
  // The remainder keeps the sign of the angle, so a negative one still needs the loop below.
  if (std::fabs(angle) > kManyTurns) angle = std::fmod(angle, kTwoPi);
  while (angle < 0.0) angle += kTwoPi;
  while (angle > kTwoPi) angle -= kTwoPi;
  *result = angle;
  return 1;
}

int mvl_angdiff(double first, double second, const char* mode, double* result) {
  // From 10 to 350 degrees, "+" gives 340, "-" gives 20 and "min" gives 20. For equal angles "+"
  // gives 0 but "-" a full turn.
  if (!mode) return 0;
  double diff;
  if (!mvl_ang(second - first, &diff)) return 0;
  double other = kTwoPi - diff;
  if (std::strcmp(mode, "+") == 0) *result = diff;
  else if (std::strcmp(mode, "-") == 0) *result = other;
  else if (std::strcmp(mode, "min") == 0) *result = std::fabs(other) <= std::fabs(diff) ? std::fabs(other) : std::fabs(diff);
  else return 0;
  return 1;
}

int mvl_angtex(double angle, double* result) {
  double a;
  // The return value can be ignored: NaN passes through, fails both comparisons below and ends
  // with 0.
  mvl_ang(angle, &a);
  *result = a;
  // Text running leftwards is turned by half a turn so that it reads upright; exactly 90 and 270
  // degrees stay. The sum is not reduced again: 200 degrees becomes 380.
  if (a > kPi / 2 && a < 3 * kPi / 2) {
    *result = a + kPi;
    return 1;
  }
  return 0;
}

double mvl_posang(double lower, double angle) {
  // Only adds turns, so an angle already at or above lower is returned as it is, however far
  // above. With lower at 30 degrees, -400 becomes 320.
  if (!std::isfinite(lower) || !std::isfinite(angle)) return angle;
  if (lower - angle > kManyTurns) angle += std::floor((lower - angle) / kTwoPi) * kTwoPi;
  while (angle < lower) angle += kTwoPi;
  return angle;
}

// --- Roots -------------------------------------------------------------------------------------------------

int mvl_root3(double a, double b, double c, double d, double* roots) {
  // Returns the number of real roots, with a multiple root counted once, so roots needs room for
  // three. Vanishing leading coefficients lower the degree step by step; 0 = 0 also gives 0 roots.
  const double eps = kZeroCoefficient;
  if (std::fabs(a) <= eps) {
    if (std::fabs(b) <= eps) {
      if (std::fabs(c) > eps) {
        roots[0] = -d / c;
        return 1;
      }
      return 0;
    }
    // For x^2 - 3x + 2, p = -3 and q = 2 give disc = 0.25 and the roots 2 and 1, the larger one
    // first.
    double p = c / b, q = d / b;
    double disc = p * p / 4 - q;
    if (std::fabs(disc) <= eps) {
      roots[0] = -p / 2;
      return 1;
    }
    if (disc > 0) {
      double s = std::sqrt(disc);
      roots[0] = s - p / 2;
      roots[1] = -p / 2 - s;
      return 2;
    }
    return 0;
  }
  // Substituting x = y - l/3 removes the square term and leaves y^3 + 3Py + 2Q = 0; the shift is
  // added back after the cases.
  double l = b / a, o = c / a, t = d / a;
  double shift = -l / 3;
  double Q = (2 * l * l * l / 27 - l * o / 3 + t) / 2;
  double P = (3 * o - l * l) / 9;
  int n = 0;
  if (std::fabs(P) < eps) {
    roots[n++] = std::fabs(Q) <= eps ? 0.0 : (Q > 0 ? -std::cbrt(2 * Q) : std::cbrt(-2 * Q));
  } else {
    // r takes the sign of Q, so k is never negative and the formulas below need no separate case
    // for a negative Q.
    double r = Q < 0 ? -std::sqrt(std::fabs(P)) : std::sqrt(std::fabs(P));
    double k = Q / (r * r * r);
    if (P > 0) {
      // With P > 0 the curve only rises, so there is one real root; the logarithm is the inverse
      // hyperbolic sine of k.
      roots[n++] = -2 * r * std::sinh(std::log(k + std::sqrt(k * k + 1)) / 3);
    } else {
      double lz = std::fabs(l) <= eps ? 0.0 : l, oz = std::fabs(o) <= eps ? 0.0 : o, tz = std::fabs(t) <= eps ? 0.0 : t;
      // Equals Q^2 + P^3, computed from the coefficients: negative means three real roots, zero a
      // multiple root, positive one. For roots 1, 2, 3 (l = -6, o = 11, t = -6) it is -1/27.
      double D = (tz * (2 * lz * (2 * lz * lz - 9 * oz) + 27 * tz) + oz * oz * (4 * oz - lz * lz)) / 108;
      // Rounding can carry k a hair outside the range its case allows; acos and the logarithm
      // would answer NaN there.
      double kc = std::min(1.0, std::max(-1.0, k));
      if (std::fabs(D) <= eps) {
        if (std::fabs(1 - k) <= kDoubleRootK || k > 1) {
          roots[n++] = -2 * r;
          roots[n++] = r;
        } else {
          double phi = std::acos(kc) / 3;
          double x0 = -2 * r * std::cos(phi), x1 = 2 * r * std::cos(kPi / 3 - phi), x2 = 2 * r * std::cos(kPi / 3 + phi);
          // Two of the three values nearly coincide here; the one farther from x0 is kept, so the
          // pair is reported once.
          if (std::fabs(x0 - x1) < std::fabs(x0 - x2)) x1 = x2;
          roots[n++] = x0;
          roots[n++] = x1;
        }
      } else if (D < 0) {
        double phi = std::acos(kc) / 3;
        roots[n++] = -2 * r * std::cos(phi);
        roots[n++] = 2 * r * std::cos(kPi / 3 - phi);
        roots[n++] = 2 * r * std::cos(kPi / 3 + phi);
      } else if (std::fabs(1 - k) <= kSingleRootK || k < 1) {
        roots[n++] = -2 * r;
      } else {
        roots[n++] = -2 * r * std::cosh(std::log(k + std::sqrt(k * k - 1)) / 3);
      }
    }
  }
  for (int i = 0; i < n; ++i) roots[i] += shift;
  // Only the first place is ordered: it holds the largest root, the others may follow in either
  // order. The roots 1, 2, 3 come back as 3, 1, 2.
  for (int i = 1; i < n; ++i)
    if (roots[i] > roots[0]) std::swap(roots[0], roots[i]);
  return n;
}

int mvl_root4(double a, double b, double c, double d, double e, double* roots) {
  return MvGeom::root4(a, b, c, d, e, roots);
}

// --- Point lists -------------------------------------------------------------------------------------------

int mvl_rm_dbl_pt(double (*points)[3], int* count) { return mvl_rm_dbl_pt2(points, count, kPointTolerance); }

int mvl_rm_dbl_pt2(double (*points)[3], int* count, double tolerance) {
  // Duplicates are judged by x and y alone; points that differ only in z collapse into one. The
  // list comes back sorted, not in its former order.
  if (!points || !count || *count < 2) return 1;
  const int n = *count;
  const int size = static_cast<int>(sizeof points[0]);
  mvl_heapsort(points, n, size, compareX);
  int kept = 0;
  for (int start = 0; start < n;) {
    // The width of a run is measured from its first x, not from neighbour to neighbour, so a chain
    // of close points cannot stretch it without limit.
    int end = start + 1;
    while (end < n && std::fabs(points[end][0] - points[start][0]) < tolerance) ++end;
    mvl_heapsort(points + start, end - start, size, compareY);
    // The run's points are read ahead of the packing position, which never passes them.
    double lastY = points[start][1];
    std::memmove(points[kept++], points[start], sizeof points[0]);
    for (int i = start + 1; i < end; ++i) {
      // Compared with the last kept point, so lastY moves on only when a point is kept. Within a
      // run, x counts as equal.
      if (std::fabs(points[i][1] - lastY) < tolerance) continue;
      lastY = points[i][1];
      std::memmove(points[kept++], points[i], sizeof points[0]);
    }
    start = end;
  }
  *count = kept;
  return 1;
}

// --- Small services ----------------------------------------------------------------------------------------

int mvl_mitteln(int16_t n, int16_t d, int16_t* result) {
  // Spreads n items over as few groups as a maximum of d allows and gives the size of the largest
  // group: n = 9 and d = 8 make 2 groups, so the result is 5, not 8.
  if (d <= 0 || n < 0) return 0;
  // Without this case there would be 0 groups to divide by.
  if (n == 0) {
    *result = 0;
    return 1;
  }
  int groups = (n + d - 1) / d;
  *result = static_cast<int16_t>((n + groups - 1) / groups);
  return 1;
}

int mvl_isPointOnScreen(const double* point) {
  // Takes a world point. A failed conversion gives 0, the same answer as a point outside the view.
  if (!point) return 0;
  double corners[2][3] = {};
  if (!knvutil_pm_visible_vp_edges(corners[0], corners[1])) return 0;
  resbuf world{}, display{};
  world.restype = RTSHORT;
  world.resval.i16 = 0;
  display.restype = RTSHORT;
  display.resval.i16 = 2;
  double shown[2][3], at[3];
  for (int i = 0; i < 2; ++i) {
    double w[3];
    // The corners come in the user system and go through world into display coordinates, where the
    // view's edges are parallel to the axes.
    if (kvdbUcs2Wcs(corners[i], w, 0) != RTNORM || kvedTrans(w, &world, &display, 0, shown[i]) != RTNORM) return 0;
  }
  if (kvedTrans(point, &world, &display, 0, at) != RTNORM) return 0;
  for (int c = 0; c < 2; ++c) {
    // The conversion may swap which corner is the lower one, so the bounds are sorted per axis. A
    // point on the edge counts as visible; depth is not compared.
    double lo = std::min(shown[0][c], shown[1][c]), hi = std::max(shown[0][c], shown[1][c]);
    if (at[c] < lo || at[c] > hi) return 0;
  }
  return 1;
}

int mvl_tan(MvlTanRequest* request) {
  // The solver is looked up on each call and may be absent; then the result is 0, as for a null
  // request.
  auto solve = mvl_neighbour_services().tanSolve;
  if (!request || !solve) return 0;
  return solve(request, nullptr, nullptr);
}

}  // extern "C"
