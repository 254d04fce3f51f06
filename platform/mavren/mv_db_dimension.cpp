/*
 * Moves and measures dimensions through two hooks: definingPoints() lends pointers to a kind's own
 * points, and transformOwn updates its lengths and directions. The shared text position and normal
 * are handled here. Input is tested before a field is written.
 */
#include "mavren/mv_db_dimension.h"

int MvDbDimension::setTextRotation(double angle) {
  if (!std::isfinite(angle)) return 3;
  m_textRotation = angle;
  return 0;
}

int MvDbDimension::setNormal(const MvVector& n) { return mvgeom::setUnit(m_normal, n); }

int MvDbDimension::transformBy(const MvMatrix& m) {
  double scale;
  // The normal is transformed on a copy, so a refused matrix leaves the dimension unchanged.
  MvVector n = m_normal;
  if (!mvgeom::isConformal(m, scale) || n.transformBy(m).normalize() != 0) return 1;
  for (MvPoint* p : definingPoints()) p->transformBy(m);
  m_textPosition.transformBy(m);
  m_normal = n;
  transformOwn(m, scale);
  return 0;
}

int MvDbDimension::getGeomExtents(MvExtents& ext) const {
  ext = MvExtents(m_textPosition, m_textPosition);
  // The points are only read here.
  for (MvPoint* p : const_cast<MvDbDimension*>(this)->definingPoints()) ext.addPoint(*p);
  return 0;
}

MvDbRotatedDim::MvDbRotatedDim(const MvPoint& xLine1Point, const MvPoint& xLine2Point, const MvPoint& dimLinePoint,
                               const MvVector& rotation, double obliqueAng)
    : m_x1(xLine1Point), m_x2(xLine2Point), m_dimLine(dimLinePoint), m_oblique(obliqueAng) {
  const MvVector r = rotation.normal();
  if (r != MvVector()) m_rotation = r;
}

void MvDbRotatedDim::transformOwn(const MvMatrix& m, double) {
  MvVector r = m_rotation;
  // A direction that cannot be normalized stays as it was.
  if (r.transformBy(m).normalize() == 0) m_rotation = r;
}
