// The ellipse intersections do not compute yet: they find no points, so that a dispatcher's
// caller sees an ellipse pair as one that does not meet.
#include "korvm/geometry/ellipse_intersections.h"

extern "C" {
int mvl_intell(const resbuf*, const resbuf*, double (*)[3], int32_t) { return 0; }
int mvl_intea(const resbuf*, const resbuf*, double (*)[3], int32_t) { return 0; }
int mvl_intee(const resbuf*, const resbuf*, double (*)[3], int32_t) { return 0; }
}
