// The host geometry library's basic types: points, vectors, matrices and the global tolerance.
// Equality is tolerance based (KvGeTol: equalPoint for distances, equalVector for directions).
// Matrices are row major and act on column vectors: p' = M * p. A 3D matrix is 4x4 with the
// translation in column 3, a 2D matrix 3x3 with the translation in column 2.
#pragma once

#include <cmath>

#include "korvane/kv/kv_array.h"

class KvGeTol {
 public:
  KvGeTol() = default;
  KvGeTol(double eqPoint, double eqVector) : m_point(eqPoint), m_vector(eqVector) {}
  double equalPoint() const { return m_point; }
  double equalVector() const { return m_vector; }
  void setEqualPoint(double v) { m_point = v; }
  void setEqualVector(double v) { m_vector = v; }

 private:
  double m_point = 1e-10;
  double m_vector = 1e-12;
};

struct KvGeContext {
  // The global tolerance used where no tolerance is given.
  static KvGeTol gTol;
};

class KvGeVector2d;
class KvGeVector3d;
class KvGeMatrix2d;
class KvGeMatrix3d;

class KvGePoint2d {
 public:
  double x = 0, y = 0;
  KvGePoint2d() = default;
  KvGePoint2d(double xx, double yy) : x(xx), y(yy) {}
  static const KvGePoint2d kOrigin;
  KvGePoint2d operator+(const KvGeVector2d& v) const;
  KvGePoint2d operator-(const KvGeVector2d& v) const;
  KvGeVector2d operator-(const KvGePoint2d& p) const;
  KvGePoint2d& transformBy(const KvGeMatrix2d& m);
  double distanceTo(const KvGePoint2d& p) const;
  bool isEqualTo(const KvGePoint2d& p, const KvGeTol& tol = KvGeContext::gTol) const;
  bool operator==(const KvGePoint2d& p) const { return isEqualTo(p); }
  bool operator!=(const KvGePoint2d& p) const { return !isEqualTo(p); }
  double operator[](int i) const { return i == 0 ? x : y; }
  double& operator[](int i) { return i == 0 ? x : y; }
};

class KvGeVector2d {
 public:
  double x = 0, y = 0;
  KvGeVector2d() = default;
  KvGeVector2d(double xx, double yy) : x(xx), y(yy) {}
  static const KvGeVector2d kXAxis;
  static const KvGeVector2d kYAxis;
  KvGeVector2d operator+(const KvGeVector2d& v) const { return {x + v.x, y + v.y}; }
  KvGeVector2d operator-(const KvGeVector2d& v) const { return {x - v.x, y - v.y}; }
  KvGeVector2d operator-() const { return {-x, -y}; }
  KvGeVector2d operator*(double s) const { return {x * s, y * s}; }
  KvGeVector2d operator/(double s) const { return {x / s, y / s}; }
  double length() const { return std::hypot(x, y); }
  double dotProduct(const KvGeVector2d& v) const { return x * v.x + y * v.y; }
  double crossProduct(const KvGeVector2d& v) const { return x * v.y - y * v.x; }
  // Angle from the x axis, 0 to 2 pi.
  double angle() const;
  KvGeVector2d normal(const KvGeTol& tol = KvGeContext::gTol) const;
  KvGeVector2d& normalize(const KvGeTol& tol = KvGeContext::gTol) { return *this = normal(tol); }
  // The vector turned a quarter turn counter-clockwise.
  KvGeVector2d perpVector() const { return {-y, x}; }
  KvGeVector2d& transformBy(const KvGeMatrix2d& m);
  // The counter-clockwise angle from this vector to v, 0 to 2 pi.
  double angleTo(const KvGeVector2d& v) const;
  bool isZeroLength(const KvGeTol& tol = KvGeContext::gTol) const { return length() <= tol.equalPoint(); }
  bool isParallelTo(const KvGeVector2d& v, const KvGeTol& tol = KvGeContext::gTol) const;
  bool isEqualTo(const KvGeVector2d& v, const KvGeTol& tol = KvGeContext::gTol) const;
  bool operator==(const KvGeVector2d& v) const { return isEqualTo(v); }
  bool operator!=(const KvGeVector2d& v) const { return !isEqualTo(v); }
};

class KvGePoint3d {
 public:
  double x = 0, y = 0, z = 0;
  KvGePoint3d() = default;
  KvGePoint3d(double xx, double yy, double zz) : x(xx), y(yy), z(zz) {}
  explicit KvGePoint3d(const double* p) : x(p[0]), y(p[1]), z(p[2]) {}
  static const KvGePoint3d kOrigin;
  KvGePoint3d operator+(const KvGeVector3d& v) const;
  KvGePoint3d operator-(const KvGeVector3d& v) const;
  KvGeVector3d operator-(const KvGePoint3d& p) const;
  KvGePoint3d& transformBy(const KvGeMatrix3d& m);
  double distanceTo(const KvGePoint3d& p) const;
  bool isEqualTo(const KvGePoint3d& p, const KvGeTol& tol = KvGeContext::gTol) const;
  bool operator==(const KvGePoint3d& p) const { return isEqualTo(p); }
  bool operator!=(const KvGePoint3d& p) const { return !isEqualTo(p); }
  double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  KvGePoint2d convert2d() const { return {x, y}; }
  void get(double* out) const { out[0] = x; out[1] = y; out[2] = z; }
};

class KvGeVector3d {
 public:
  double x = 0, y = 0, z = 0;
  KvGeVector3d() = default;
  KvGeVector3d(double xx, double yy, double zz) : x(xx), y(yy), z(zz) {}
  explicit KvGeVector3d(const double* p) : x(p[0]), y(p[1]), z(p[2]) {}
  static const KvGeVector3d kXAxis;
  static const KvGeVector3d kYAxis;
  static const KvGeVector3d kZAxis;
  KvGeVector3d operator+(const KvGeVector3d& v) const { return {x + v.x, y + v.y, z + v.z}; }
  KvGeVector3d operator-(const KvGeVector3d& v) const { return {x - v.x, y - v.y, z - v.z}; }
  KvGeVector3d operator-() const { return {-x, -y, -z}; }
  KvGeVector3d operator*(double s) const { return {x * s, y * s, z * s}; }
  KvGeVector3d operator/(double s) const { return {x / s, y / s, z / s}; }
  double length() const { return std::sqrt(x * x + y * y + z * z); }
  double dotProduct(const KvGeVector3d& v) const { return x * v.x + y * v.y + z * v.z; }
  KvGeVector3d crossProduct(const KvGeVector3d& v) const {
    return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x};
  }
  // The unit vector; a zero-length vector stays as it is.
  KvGeVector3d normal(const KvGeTol& tol = KvGeContext::gTol) const;
  KvGeVector3d& normalize(const KvGeTol& tol = KvGeContext::gTol) { return *this = normal(tol); }
  KvGeVector3d& transformBy(const KvGeMatrix3d& m);
  // Angle between the two vectors, 0 to pi.
  double angleTo(const KvGeVector3d& v) const;
  bool isZeroLength(const KvGeTol& tol = KvGeContext::gTol) const { return length() <= tol.equalPoint(); }
  bool isUnitLength(const KvGeTol& tol = KvGeContext::gTol) const { return std::fabs(length() - 1.0) <= tol.equalVector(); }
  bool isParallelTo(const KvGeVector3d& v, const KvGeTol& tol = KvGeContext::gTol) const;
  bool isPerpendicularTo(const KvGeVector3d& v, const KvGeTol& tol = KvGeContext::gTol) const;
  bool isEqualTo(const KvGeVector3d& v, const KvGeTol& tol = KvGeContext::gTol) const;
  bool operator==(const KvGeVector3d& v) const { return isEqualTo(v); }
  bool operator!=(const KvGeVector3d& v) const { return !isEqualTo(v); }
  double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  // A vector perpendicular to this one (for building planes).
  KvGeVector3d perpVector() const;
  void get(double* out) const { out[0] = x; out[1] = y; out[2] = z; }
};

inline KvGeVector3d operator*(double s, const KvGeVector3d& v) { return v * s; }
inline KvGeVector2d operator*(double s, const KvGeVector2d& v) { return v * s; }

class KvGeMatrix3d {
 public:
  double entry[4][4];
  KvGeMatrix3d();  // identity
  static const KvGeMatrix3d kIdentity;

  KvGeMatrix3d& setToIdentity();
  bool isEqualTo(const KvGeMatrix3d& m, const KvGeTol& tol = KvGeContext::gTol) const;
  bool operator==(const KvGeMatrix3d& m) const { return isEqualTo(m); }
  KvGeMatrix3d operator*(const KvGeMatrix3d& m) const;
  KvGeMatrix3d& preMultBy(const KvGeMatrix3d& left);
  KvGeMatrix3d& postMultBy(const KvGeMatrix3d& right);
  double det() const;
  // The inverse; a singular matrix (determinant within tolerance of 0) gives false and stays.
  bool inverse(KvGeMatrix3d& out, double tol = 1e-12) const;
  KvGeMatrix3d inverse() const;  // identity when singular
  KvGeMatrix3d& invert();
  bool isSingular(double tol = 1e-12) const;
  KvGeMatrix3d transpose() const;
  double scale() const;  // largest axis scale

  KvGeMatrix3d& setToTranslation(const KvGeVector3d& v);
  KvGeMatrix3d& setToRotation(double angle, const KvGeVector3d& axis,
                              const KvGePoint3d& center = KvGePoint3d::kOrigin);
  KvGeMatrix3d& setToScaling(double factor, const KvGePoint3d& center = KvGePoint3d::kOrigin);
  KvGeMatrix3d& setToMirroring(const KvGePoint3d& p1, const KvGePoint3d& p2);  // about a line in XY
  KvGeMatrix3d& setCoordSystem(const KvGePoint3d& origin, const KvGeVector3d& x,
                               const KvGeVector3d& y, const KvGeVector3d& z);
  void getCoordSystem(KvGePoint3d& origin, KvGeVector3d& x, KvGeVector3d& y, KvGeVector3d& z) const;
  // Maps the coordinate system (from) onto (to).
  KvGeMatrix3d& setToAlignCoordSys(const KvGePoint3d& fromOrigin, const KvGeVector3d& fromX,
                                   const KvGeVector3d& fromY, const KvGeVector3d& fromZ,
                                   const KvGePoint3d& toOrigin, const KvGeVector3d& toX,
                                   const KvGeVector3d& toY, const KvGeVector3d& toZ);
  // The matrix from a plane's coordinate system (arbitrary-axis rule) to world.
  KvGeMatrix3d& setToPlaneToWorld(const KvGeVector3d& normal);
  KvGeMatrix3d& setToWorldToPlane(const KvGeVector3d& normal);

  static KvGeMatrix3d translation(const KvGeVector3d& v);
  static KvGeMatrix3d rotation(double angle, const KvGeVector3d& axis,
                               const KvGePoint3d& center = KvGePoint3d::kOrigin);
  static KvGeMatrix3d scaling(double factor, const KvGePoint3d& center = KvGePoint3d::kOrigin);
  static KvGeMatrix3d planeToWorld(const KvGeVector3d& normal);
  static KvGeMatrix3d worldToPlane(const KvGeVector3d& normal);

  double operator()(int r, int c) const { return entry[r][c]; }
  double& operator()(int r, int c) { return entry[r][c]; }

  // Whether the last row is (0, 0, 0, 1): the matrix moves, turns, scales, mirrors or shears.
  bool isAffine() const;
  // Whether the matrix is affine and keeps angles (turns, moves, mirrors and scales alike in
  // every direction); scale gets the factor.
  bool isConformal(double& scale, const KvGeTol& tol = KvGeContext::gTol) const;
};

// The plane's counterpart of KvGeMatrix3d: 3x3, the translation in column 2.
class KvGeMatrix2d {
 public:
  double entry[3][3];
  KvGeMatrix2d();  // identity
  static const KvGeMatrix2d kIdentity;

  KvGeMatrix2d& setToIdentity();
  bool isEqualTo(const KvGeMatrix2d& m, const KvGeTol& tol = KvGeContext::gTol) const;
  bool operator==(const KvGeMatrix2d& m) const { return isEqualTo(m); }
  KvGeMatrix2d operator*(const KvGeMatrix2d& m) const;
  KvGeMatrix2d& preMultBy(const KvGeMatrix2d& left);
  KvGeMatrix2d& postMultBy(const KvGeMatrix2d& right);
  double det() const;
  // The inverse; a singular matrix (determinant within tolerance of 0) gives false and stays.
  bool inverse(KvGeMatrix2d& out, double tol = 1e-12) const;
  KvGeMatrix2d inverse() const;  // identity when singular
  KvGeMatrix2d& invert();
  bool isSingular(double tol = 1e-12) const;
  KvGeMatrix2d transpose() const;

  KvGeMatrix2d& setToTranslation(const KvGeVector2d& v);
  KvGeMatrix2d& setToRotation(double angle, const KvGePoint2d& center = KvGePoint2d::kOrigin);
  KvGeMatrix2d& setToScaling(double factor, const KvGePoint2d& center = KvGePoint2d::kOrigin);
  // The mirror image about the line through the point along the direction.
  KvGeMatrix2d& setToMirroring(const KvGePoint2d& point, const KvGeVector2d& direction);
  KvGeMatrix2d& setCoordSystem(const KvGePoint2d& origin, const KvGeVector2d& x, const KvGeVector2d& y);

  static KvGeMatrix2d translation(const KvGeVector2d& v);
  static KvGeMatrix2d rotation(double angle, const KvGePoint2d& center = KvGePoint2d::kOrigin);
  static KvGeMatrix2d scaling(double factor, const KvGePoint2d& center = KvGePoint2d::kOrigin);

  double operator()(int r, int c) const { return entry[r][c]; }
  double& operator()(int r, int c) { return entry[r][c]; }

  bool isAffine() const;
  bool isConformal(double& scale, const KvGeTol& tol = KvGeContext::gTol) const;
};

inline KvGePoint2d operator*(const KvGeMatrix2d& m, const KvGePoint2d& p) { return KvGePoint2d(p).transformBy(m); }
inline KvGeVector2d operator*(const KvGeMatrix2d& m, const KvGeVector2d& v) { return KvGeVector2d(v).transformBy(m); }

inline KvGePoint3d operator*(const KvGeMatrix3d& m, const KvGePoint3d& p) { return KvGePoint3d(p).transformBy(m); }
inline KvGeVector3d operator*(const KvGeMatrix3d& m, const KvGeVector3d& v) { return KvGeVector3d(v).transformBy(m); }

// The arbitrary-axis rule: the x axis of the entity coordinate system of a normal. When the
// normal is within 1/64 of the world z axis in x and y, x = world y cross normal, else world z
// cross normal (normalised).
KvGeVector3d kvgeArbitraryXAxis(const KvGeVector3d& normal);

// The arrays the host's geometry interfaces pass.
using KvGeDoubleArray = KvArray<double>;
using KvGeIntArray = KvArray<int>;
using KvGePoint2dArray = KvArray<KvGePoint2d>;
using KvGeVector2dArray = KvArray<KvGeVector2d>;
using KvGePoint3dArray = KvArray<KvGePoint3d>;
using KvGeVector3dArray = KvArray<KvGeVector3d>;
