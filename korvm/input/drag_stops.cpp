// Drag functions that stop the rubber band at given points: the nearest stop point within reach,
// and the orthogonal stop.
#include "korvm/base/matrix.h"
#include "korvm/input/drag_records.h"

using namespace mvldrag;

namespace {

// The stop point nearest to p within the capture distance, or false.
bool nearestStop(const PtStopRec& r, const double* p, double* out) {
  double best = r.d;
  bool found = false;
  for (const resbuf* s = r.stops; isPoint(s); s = s->next) {
    double q[3];
    pointOf(s, q);
    double d = kvutDistance(q, p);
    if (d < best) {
      best = d;
      copy3(out, q);
      found = true;
    }
  }
  return found;
}

// The point moved onto the nearest ray from the base through a stop point, and onto a stop
// point near it. False without such a ray; caught tells whether a stop point caught it.
bool orthoStop(const PtStopRec& r, double* p, bool& caught) {
  double best = 1e200, foot[3];
  bool found = false;
  for (const resbuf* s = r.stops; isPoint(s); s = s->next) {
    double q[3], f[3], d = 0;
    pointOf(s, q);
    if (kvutDistance(q, r.b) < 1e-12) continue;
    mvl_dist_lp(r.b, q, p, f, &d);
    if (d < best) {
      best = d;
      copy3(foot, f);
      found = true;
    }
  }
  caught = false;
  if (!found) return false;
  copy3(p, foot);
  double stop[3];
  if (nearestStop(r, p, stop)) {
    copy3(p, stop);
    caught = true;
  }
  return true;
}

}  // namespace

extern "C" int mvl_rubb_ptstop(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<PtStopRec*>(data);
  if (!r) return 0;
  switch (state) {
    case kMvlDragStart:
      if (setLastPoint(r->b) != kFromLast) return 0;
      r->hasCursor = mvl_create_cursor(&r->cursor) == 1;
      return r->hasCursor ? kFromLast : 0;
    case kMvlDragFirst:
    case kMvlDragFurther: {
      bool redrawn = mvl_viewstat(&r->view) == 1;
      if (state == kMvlDragFurther && !redrawn) {
        r->shown.draw();
        if (r->hasCursor) mvl_draw_cursor(&r->cursor, 0);
      }
      double end[3];
      copy3(end, p);
      bool caught = nearestStop(*r, p, end);
      mvl_highlight_cursor(caught ? 1 : 0, &r->cursor);
      mvl_colored_cursor(caught ? 1 : 256, &r->cursor);
      r->shown.count = 0;
      r->shown.add(r->b, end, 0);
      r->shown.draw();
      if (!r->hasCursor || !mvl_move_cursor(p, &r->cursor) || mvl_draw_cursor(&r->cursor, 1) != 1) return kRefuse;
      return kDrawn;
    }
    case kMvlDragEnd:
      if (r->hasCursor) mvl_draw_cursor(&r->cursor, 0);
      return erase(*r);
    case kMvlDragAccepted: {
      double stop[3];
      if (p && nearestStop(*r, p, stop)) copy3(p, stop);
      return 1;
    }
    case kMvlDragLast:
      if (r->hasCursor) mvl_delete_cursor(&r->cursor);
      r->hasCursor = false;
      return 1;
    default:
      return 1;
  }
}

extern "C" int mvl_ortho_ptstop(double* p, double m[4][4], const int64_t*, int state, void* data) {
  (void)m;
  auto* r = static_cast<PtStopRec*>(data);
  if (!r) return 0;
  if (state == kMvlDragStart) return setLastPoint(r->b);
  if (state == kMvlDragAccepted) {
    bool caught = false;
    if (!r->stops) return kRefuse;
    if (p) orthoStop(*r, p, caught);
    return 1;
  }
  return previewing(r, p, state, [&](Preview& next) {
    if (!r->stops) return kRefuse;
    double q[3];
    copy3(q, p);
    bool caught = false;
    orthoStop(*r, q, caught);
    next.add(r->b, q, caught ? 0 : 1);
    return kDrawn;
  });
}
