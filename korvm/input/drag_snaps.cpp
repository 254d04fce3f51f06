// Snap drag functions: the cursor caught on a line, and the foot of a base point on it.
#include <cmath>

#include "korvm/base/matrix.h"
#include "korvm/input/drag_records.h"

using namespace mvldrag;

extern "C" int mvl_line_snap(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<LineSnapRec*>(data);
  if (!r) return 0;
  switch (state) {
    case kMvlDragStart:
      r->drawn = false;
      return r->cursorFlag == 1 ? mvl_create_cursor(&r->cursor) : 1;
    case kMvlDragFirst:
    case kMvlDragFurther:
      if (!p) return 0;
      // The point is replaced in place, so the caller gets the position on the line and not the
      // raw cursor.
      mvl_lot(r->a, r->b, p, p);
      if (r->cursorFlag == 1) {
        // The old mark has to go before the move, because the record holds one position only.
        // drawn follows the result of the last drawing, so nothing is erased that never appeared.
        if (r->drawn) mvl_draw_cursor(&r->cursor, 0);
        mvl_move_cursor(p, &r->cursor);
        r->drawn = mvl_draw_cursor(&r->cursor, 1) == 1;
      }
      return 1;
    case kMvlDragFinalPoint:
      if (p) mvl_lot(r->a, r->b, p, p);
      return 1;
    case kMvlDragEnd:
      if (r->cursorFlag == 1 && r->drawn) mvl_draw_cursor(&r->cursor, 0);
      r->drawn = false;
      return 1;
    case kMvlDragLast:
      if (r->cursorFlag == 1) mvl_delete_cursor(&r->cursor);
      return 1;
    default:
      return 1;
  }
}

namespace {

// The intersection of the lines a-b and p-q in the XY plane (z along a-b); false when parallel.
bool meet(const double* a, const double* b, const double* p, const double* q, double* out) {
  double d1x = b[0] - a[0], d1y = b[1] - a[1], d2x = q[0] - p[0], d2y = q[1] - p[1];
  double den = d1x * d2y - d1y * d2x;
  if (std::fabs(den) < 1e-12) return false;
  // t is the position along a-b and isn't limited to 0..1, so the lines may meet beyond the given
  // points. For a (0,0), b (10,0), p (3,5), q (3,1), den is -40, t is 0.3 and x is 3.
  double t = ((p[0] - a[0]) * d2y - (p[1] - a[1]) * d2x) / den;
  for (int i = 0; i < 3; ++i) out[i] = a[i] + t * (b[i] - a[i]);
  return true;
}

bool snapBase(const LineSnapBaseRec& r, double* p) {
  // With the base point on the line, every intersection would be that base point, and a cursor on
  // the base point gives no direction. Both cases use mvl_lot instead.
  if (r.onLine || kvutDistance(p, r.p) < 1e-12) return mvl_lot(r.a, r.b, p, p) == 1;
  double x[3];
  if (!meet(r.a, r.b, r.p, p, x)) return false;
  copy3(p, x);
  return true;
}

}  // namespace

extern "C" int mvl_line_snap_base(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<LineSnapBaseRec*>(data);
  if (!r) return 0;
  switch (state) {
    case kMvlDragStart: {
      double foot[3], d = 0;
      mvl_dist_lp(r->a, r->b, r->p, foot, &d);
      // Decided once per drag, as neither the line nor the base point depends on the cursor.
      r->onLine = d < 1e-6;
      return 1;
    }
    case kMvlDragFirst:
    case kMvlDragFurther:
      return p && snapBase(*r, p) ? 1 : kRefuse;
    case kMvlDragFinalPoint:
      return p && snapBase(*r, p) ? 1 : 0;
    default:
      return 1;
  }
}
