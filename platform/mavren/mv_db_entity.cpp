/*
 * Checks and stores the data entities share, derives a curve's end points from its parameter
 * range, and supplies the vector and matrix helpers the kinds build on. Setters validate before
 * they write, so a refused value changes nothing. getStartPoint, getEndPoint and inRange rest on
 * the derived curve's getParamRange and give up when it fails.
 */
#include "mavren/mv_db_entity.h"

#include "mavren/mv_system.h"

int MvDbEntity::setLayer(const char* name) {
  if (!name) return 3;
  m_layer = name;
  return 0;
}

int MvDbEntity::setLinestyle(const char* name) {
  if (!name || !*name) return 3;
  m_linestyle = name;
  return 0;
}

int MvDbEntity::setLinestyleScale(double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return 3;
  m_linestyleScale = scale;
  return 0;
}

int MvDbEntity::setLineWeight(int weight) {
  if (weight < -3 || weight > 211) return 3;
  m_lineWeight = weight;
  return 0;
}

int MvDbEntity::setXData(const MvXDataDict& xdata) {
  // The whole dictionary is checked before the assignment, so one bad entry rejects all of it.
  for (const auto& [name, app] : xdata)
    if (name.isEmpty() || !app.isSequence() || app.typeCode() != 1001) return 3;
  m_xdata = xdata;
  return 0;
}

void MvDbEntity::setPropertiesFrom(const MvDbEntity& other) {
  m_layer = other.m_layer;
  m_linestyle = other.m_linestyle;
  m_linestyleScale = other.m_linestyleScale;
  m_lineWeight = other.m_lineWeight;
  m_visible = other.m_visible;
  m_color = other.m_color;
}

int MvDbCurve::setHideOnEdges(int action) {
  if (action < MvHide::kNone || action > MvHide::kHideAndThin) return 3;
  m_hide = static_cast<MvHide::ActionUnderContour>(action);
  return 0;
}

int MvDbCurve::getStartPoint(MvPoint& p) const {
  double s, e;
  return getParamRange(s, e) != 0 ? 1 : getPointAtParam(p, s);
}

int MvDbCurve::getEndPoint(MvPoint& p) const {
  double s, e;
  return getParamRange(s, e) != 0 ? 1 : getPointAtParam(p, e);
}

bool MvDbCurve::inRange(double param) const {
  double s, e;
  if (!std::isfinite(param) || getParamRange(s, e) != 0) return false;
  const double tol = MvSystem::tolerance().equalPoint();
  return param >= s - tol && param <= e + tol;
}

int mvgeom::setUnit(MvVector& field, const MvVector& v) {
  // Working on a copy keeps field intact on failure and lets v refer to field itself.
  MvVector u = v;
  if (u.normalize() != 0) return 3;
  field = u;
  return 0;
}

MvVector mvgeom::imageNormal(const MvMatrix& m, const MvVector& n) {
  // With x perpendicular to n, the product x cross (n cross x) points along n. For n = Z,
  // mirroring X reverses the sense of the pair, so the result is -Z.
  const MvVector x = n.perpend();
  return MvVector(x).transformBy(m).cross(n.cross(x).transformBy(m)).normal();
}

bool mvgeom::isConformal(const MvMatrix& m, double& scale) {
  if (!m.isFinite() || m(3, 0) != 0 || m(3, 1) != 0 || m(3, 2) != 0 || m(3, 3) != 1) return false;
  // The columns are the images of the axes; they must be equally long and mutually perpendicular.
  // Scaling by 2, 2, 3 gives squared lengths 4, 4, 9 and fails on the third.
  const MvVector c[3] = {{m(0, 0), m(1, 0), m(2, 0)}, {m(0, 1), m(1, 1), m(2, 1)}, {m(0, 2), m(1, 2), m(2, 2)}};
  scale = c[0].length();
  if (!(scale > 0)) return false;
  const double tol = 1e-9 * scale * scale;
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(c[i].dot(c[i]) - scale * scale) > tol) return false;
    if (std::fabs(c[i].dot(c[(i + 1) % 3])) > tol) return false;
  }
  return true;
}
