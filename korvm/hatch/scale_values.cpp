/*
 * Turns a script value into a scale number and hands out positive ones.
 */
#include "korvm/hatch/scale_values.h"

void MvlScaleArg::set(const resbuf* rb) {
  if (!rb || rb->restype == RTNIL || rb->restype == RTNONE) value = 0.0;
  else if (rb->restype == RTT) value = -1.0;
  else if (rb->restype == RTREAL) value = rb->resval.real;
}

bool MvlScaleArg::getPositive(double& out) const {
  // The negated test refuses NaN too; out then keeps its old value.
  if (!(value > 0.0)) return false;
  out = value;
  return true;
}
