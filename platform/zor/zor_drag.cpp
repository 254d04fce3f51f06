// The drag control's own behaviour: a rubber line from the drag origin, every point valid.
#include "zor/zor_drag.h"

#include "korvane/ed/input/kved_input.h"

// Supplies the behaviour a drag has when no derived control overrides it: the hooks leave the
// cursor position alone, report the transformation ready, accept the point, and feedback draws a
// line from the origin. The drag origin and the dashed flag must be set before feedback for them
// to show.
ZO_DragControl::ZO_DragControl(int dragMode, int pointType) : m_dragMode(dragMode), m_pointType(pointType) {}

ZO_DragControl::~ZO_DragControl() = default;

void ZO_DragControl::dragBegin(const double* cursor) { (void)cursor; }

void ZO_DragControl::viewportBegin() {}

void ZO_DragControl::adjustCurrentPosition(double* point) { (void)point; }

void ZO_DragControl::feedback(const double* point, bool draw) {
  if (draw && m_hasOrigin) kvedGrDraw(m_origin, point, -1, m_dashed ? 1 : 0);
}

int ZO_DragControl::transform(double* point, double xform[4][4]) {
  (void)point;
  (void)xform;
  return kReady;
}

void ZO_DragControl::viewportEnd() {}

bool ZO_DragControl::validateDragPoint(const double* point) {
  (void)point;
  return true;
}

void ZO_DragControl::dragEnd() {}

void ZO_DragControl::setSelSet(const kds_name ss) {
  // A null name stores the pair 0, 0, so a set from an earlier drag does not linger.
  m_selSet[0] = ss ? ss[0] : 0;
  m_selSet[1] = ss ? ss[1] : 0;
}

bool ZO_DragControl::getDragOrigin(double* ucs) const {
  if (!m_hasOrigin) return false;
  if (ucs)
    for (int i = 0; i < 3; ++i) ucs[i] = m_origin[i];
  return true;
}

void ZO_DragControl::setDragOrigin(const double* ucs) {
  // Null only drops the flag; the old coordinates stay but are not read, since feedback and
  // getDragOrigin check the flag first.
  m_hasOrigin = ucs != nullptr;
  if (ucs)
    for (int i = 0; i < 3; ++i) m_origin[i] = ucs[i];
}
