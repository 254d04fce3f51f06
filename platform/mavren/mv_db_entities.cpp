/*
 * Validates and moves points, texts and block references. Which matrices are accepted depends on
 * what the entity can store: a point or a block reference needs finite values only, while a text
 * has a single height and so takes conformal matrices alone. Refused input returns a status and
 * leaves the entity as it was.
 */
#include "mavren/mv_db_entities.h"

int MvDbPoint::transformBy(const MvMatrix& m) {
  if (!m.isFinite()) return 1;
  m_position.transformBy(m);
  return 0;
}

int MvDbPoint::getGeomExtents(MvExtents& ext) const {
  ext = MvExtents(m_position, m_position);
  return 0;
}

namespace {

int setPositive(double& field, double v) {
  // Written as a negation so that NaN, which fails the comparison, is refused too; infinity passes
  // it and needs the second test.
  if (!(v > 0) || !std::isfinite(v)) return 3;
  field = v;
  return 0;
}

}  // namespace

int MvDbText::setHeight(double h) { return setPositive(m_height, h); }
int MvDbText::setWidthFactor(double f) { return setPositive(m_widthFactor, f); }
int MvDbText::setLineSpacingFactor(double f) { return setPositive(m_lineSpacing, f); }
int MvDbText::setRotation(const MvVector& direction) { return mvgeom::setUnit(m_rotation, direction); }
int MvDbText::setNormal(const MvVector& n) { return mvgeom::setUnit(m_normal, n); }

int MvDbText::setHorizontalMode(int mode) {
  if (mode < 0 || mode > 5) return 3;
  m_horizontalMode = mode;
  return 0;
}

int MvDbText::setVerticalMode(int mode) {
  if (mode < 0 || mode > 3) return 3;
  m_verticalMode = mode;
  return 0;
}

int MvDbText::setObliqueAngle(double angle) {
  if (!std::isfinite(angle)) return 3;
  m_oblique = angle;
  return 0;
}

int MvDbText::setThickness(double t) {
  if (!std::isfinite(t)) return 3;
  m_thickness = t;
  return 0;
}

int MvDbText::transformBy(const MvMatrix& m) {
  double scale;
  if (!mvgeom::isConformal(m, scale)) return 1;
  // The rotation and the in-plane up direction are both carried through and the normal is rebuilt
  // from their images, so a mirror reverses it: for rotation X and normal Z, mirroring X gives -X
  // and Y, whose cross product is -Z.
  const MvVector up = m_normal.cross(m_rotation);
  MvVector dir = m_rotation, upImage = up;
  dir.transformBy(m);
  upImage.transformBy(m);
  const MvVector n = dir.cross(upImage).normal();
  if (dir.normalize() != 0 || n == MvVector()) return 1;
  m_position.transformBy(m);
  m_alignment.transformBy(m);
  m_rotation = dir;
  m_normal = n;
  m_height *= scale;
  m_thickness *= scale;
  return 0;
}

int MvDbText::getGeomExtents(MvExtents& ext) const {
  ext = MvExtents(m_position, m_alignment);
  return 0;
}

int MvDbBlockRef::setBlockName(const char* name) {
  if (!name || !*name) return 3;
  m_name = name;
  return 0;
}

int MvDbBlockRef::setTransformation(const MvMatrix& m) {
  if (!m.isFinite()) return 1;
  m_transform = m;
  return 0;
}

int MvDbBlockRef::transformBy(const MvMatrix& m) {
  if (!m.isFinite()) return 1;
  // The new matrix acts after the existing block-to-world placement, hence the multiplication from
  // the left.
  m_transform.preMultBy(m);
  return 0;
}

int MvDbBlockRef::getGeomExtents(MvExtents& ext) const {
  MvPoint insertion;
  insertion.transformBy(m_transform);
  ext = MvExtents(insertion, insertion);
  return 0;
}
