// The matrices between world coordinates and an entity's own plane coordinates.
#include "korvane/db/kvdb.h"
#include "korvm/mv/mv_korv/mv_cast.h"
#include "mavren/mv_system.h"

int MvCast::getTransfWcsToEcs(MvMatrix& out, double elevation, const MvVector& normal) {
  if (normal.isFinite() && normal.isZeroLength(MvSystem::tolerance())) return 3;
  MvVector n = normal;
  if (n.normalize() != 0 || !std::isfinite(elevation)) return 1;
  const double nn[3] = {n.x, n.y, n.z};
  MvMatrix m;
  // The columns are the images of the world's unit axes under the arbitrary-axis rule.
  static constexpr double kAxes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int c = 0; c < 3; ++c) {
    double q[3];
    if (kvdbWcs2Ecs(kAxes[c], q, nn, 1) != RTNORM) return 1;
    for (int r = 0; r < 3; ++r) m(r, c) = q[r];
  }
  m.postMultBy(MvMatrix::translation(n * -elevation));
  out = m;
  return 0;
}

int MvCast::getTransfEcsToWcs(MvMatrix& out, double elevation, const MvVector& normal) {
  MvMatrix toPlane, inv;
  if (getTransfWcsToEcs(toPlane, elevation, normal) != 0 || toPlane.inverse(inv) != 0) return 1;
  out = inv;
  return 0;
}
