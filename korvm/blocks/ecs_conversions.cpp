// Coordinate conversions between the UCS, the world and entity coordinate systems.
#include "korvm/blocks/ecs_conversions.h"

#include <cmath>
#include <numbers>

#include "korvane/db/resbuf.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ge/kvge.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/matrix.h"

namespace {

bool readVector(const char* name, KvGeVector3d& out) {
  resbuf value{};
  if (kvedGetVar(name, &value) != RTNORM || value.restype != RT3DPOINT) return false;
  out = KvGeVector3d(value.resval.point);
  return true;
}

}  // namespace

extern "C" int mvl_v210_ucs(double* zAxis) {
  KvGeVector3d x, y;
  if (!zAxis || !readVector("UCSXDIR", x) || !readVector("UCSYDIR", y)) return 0;
  // For a UCS with x (0,1,0) and y (-1,0,0) this gives (0,0,1).
  x.crossProduct(y).get(zAxis);
  return 1;
}

extern "C" int mvl_arbaxis(double* yAxis, double* xAxis, const double* normal) {
  if (!yAxis || !xAxis || !normal) return 0;
  if (std::fabs(normal[0]) < 1e-10 && std::fabs(normal[1]) < 1e-10 && std::fabs(normal[2]) < 1e-10) return 0;
  KvGeVector3d n = KvGeVector3d(normal[0], normal[1], normal[2]).normal();
  KvGeVector3d x = kvgeArbitraryXAxis(n);
  // For the normal (0,0,-1) the x axis is (-1,0,0) and y comes out as (0,1,0).
  n.crossProduct(x).normal().get(yAxis);
  x.get(xAxis);
  return 1;
}

extern "C" int mvl_wcs2ucs_vec(double* out, const double* in) {
  if (!out || !in) return 0;
  resbuf world{}, user{};
  world.restype = user.restype = RTSHORT;
  world.resval.i16 = 0;
  user.resval.i16 = 1;
  double result[3];
  // The 1 marks a displacement, so the UCS origin plays no part. The separate result array lets
  // out and in be the same.
  if (kvedTrans(in, &world, &user, 1, result) == RTNORM) {
    for (int i = 0; i < 3; ++i) out[i] = result[i];
    return 1;
  }
  for (int i = 0; i < 3; ++i) out[i] = in[i];
  return 0;
}

extern "C" int mvl_angle_ucs2ecs(const double* normal, double angle, double* out) {
  double x[3], y[3], xInUcs[3];
  if (!out || !mvl_arbaxis(y, x, normal) || !mvl_wcs2ucs_vec(xInUcs, x)) return 0;
  const double full = 2 * std::numbers::pi;
  // With the UCS turned 90 degrees about the world z axis and the normal (0,0,1), the ECS x axis
  // lies at -90 degrees in the UCS, so angle 0 becomes 90.
  double a = angle - std::atan2(xInUcs[1], xInUcs[0]);
  if (a < 0) a += full;
  // Tested after the addition, because a tiny negative value can round up to exactly a full turn.
  // One correction is enough for angles from 0 to a full turn.
  if (a >= full) a -= full;
  *out = a;
  return 1;
}

extern "C" int mvl_trans_ucs_ecs(const double* ucsPoint, double* out) {
  double n[3], x[3], y[3], world[3];
  if (!ucsPoint || !out || !mvl_v210_ucs(n) || !mvl_arbaxis(y, x, n) || !mvl_ucs2wcs(world, ucsPoint)) return 0;
  // The rows are the ECS axes, so each coordinate is the world point's dot product with one axis;
  // no shift is needed, as both systems share the origin.
  const double toEcs[4][4] = {{x[0], x[1], x[2], 0}, {y[0], y[1], y[2], 0}, {n[0], n[1], n[2], 0}, {0, 0, 0, 1}};
  return mvl_mat_x_pt(toEcs, world, out);
}
