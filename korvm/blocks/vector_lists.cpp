// Temporary vector lists of lines and curves.
#include "korvm/blocks/vector_lists.h"

#include <numbers>

#include "korvane/ge/kvge_curves.h"
#include "korvm/base/rb_list.h"
#include "korvm/geometry/vector_list_graphics.h"

extern "C" {

int mvl_line_drawrb(const double* start, const double* end, resbuf** list) {
  if (!start || !end || !list) return 0;
  if (resbuf* line = kvutBuildList(RTSHORT, -256, RT3DPOINT, start, RT3DPOINT, end, 0)) mvl_rb_prepend(list, line);
  return 1;
}

int mvl_ellipse_drawrb(const KvGeCurve3d* curve, resbuf** list) {
  if (!curve || !list) return 0;
  const KvGeInterval interval = curve->getInterval();
  // An unbounded curve has no chords to give.
  if (!interval.isBounded()) return 1;
  // The bounds are read only after the bounded test, because an unbounded interval has no usable
  // limits to subtract.
  double span = interval.upperBound() - interval.lowerBound();
  // A range that passes the zero angle has its upper bound below its lower one, so a full turn is
  // added: 5.5 to 1.0 gives -4.5, then about 1.78.
  if (span < 0) span += 2 * std::numbers::pi;
  // The callback turns each parameter into a point on the curve and writes its three coordinates
  // into the array it is given.
  mvl_veclist_add_chords(interval.lowerBound(), span, [curve](double t, double* p) {
    const KvGePoint3d at = curve->evalPoint(t);
    p[0] = at.x;
    p[1] = at.y;
    p[2] = at.z;
  }, list);
  return 1;
}

int mvl_draw_rb(resbuf* list, int colour, int factor, int mode) {
  mvl_draw_veclist(list, colour, factor, mode);
  return 1;
}

}  // extern "C"
