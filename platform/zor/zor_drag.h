// Drag controls: what a location field asks while the user moves the cursor.
//
// The protocol of one input (points in the user system):
//   dragBegin when the input starts (and again after a point was taken or refused while the
//   input goes on);
//   per cursor sample: adjustCurrentPosition, then transform; unless transform refused the
//   position (kRefuse) or drew the preview itself (kDrawn): viewportBegin, feedback(point, true),
//   viewportEnd;
//   at a point answer: adjustCurrentPosition (not for typed coordinates), transform and
//   validateDragPoint; then feedback(point, false) and dragEnd. A point that transform refuses
//   or validateDragPoint fails is not taken, and a new drag begins;
//   at any other end of the input (a keyword, text, Enter, a cancel): feedback(last, false) and
//   dragEnd.
// With auto-adjust on and the host's ORTHOMODE 1, the toolkit itself moves a cursor position
// onto the horizontal or vertical through the drag origin, before adjustCurrentPosition.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

class ZO_DragControl {
 public:
  // What transform answers besides its own values.
  enum : int {
    kRefuse = -5001,  // the position cannot be used
    kDrawn = 5000,    // the control drew the preview itself
    kReady = 5100,    // the transformation is ready; the toolkit shows the preview
  };

  // dragMode and pointType are the toolkit's drag mode (0 or 1) and point type (0 or 2); the
  // control's owner reads them back, the preview works the same way for all of them.
  ZO_DragControl(int dragMode, int pointType);
  virtual ~ZO_DragControl();
  ZO_DragControl(const ZO_DragControl&) = delete;
  ZO_DragControl& operator=(const ZO_DragControl&) = delete;

  // The cursor position when the drag begins.
  virtual void dragBegin(const double* cursor);
  virtual void viewportBegin();
  // May move the position.
  virtual void adjustCurrentPosition(double* point);
  // draw true: shows the preview at the point; false: the preview goes. The toolkit's own: a
  // rubber line from the drag origin (when there is one) in the complement colour, dashed with
  // the field's option 32.
  virtual void feedback(const double* point, bool draw);
  // The point (may be moved for the control's own use; the toolkit keeps its position) and the
  // transformation of the drag (in: the move from the drag origin to the point, identity without
  // an origin; the control may replace it). kRefuse, kDrawn, or another answer (kReady).
  virtual int transform(double* point, double xform[4][4]);
  virtual void viewportEnd();
  virtual bool validateDragPoint(const double* point);
  virtual void dragEnd();

  // The selection set dragged along (kept, not freed).
  void setSelSet(const kds_name ss);
  const int64_t* getSelSet() const { return m_selSet; }
  void setCursor(int kind) { m_cursor = kind; }
  int getCursor() const { return m_cursor; }
  void setAutoAdjust(bool on) { m_autoAdjust = on; }
  bool getAutoAdjust() const { return m_autoAdjust; }
  int getDragMode() const { return m_dragMode; }
  int getPointType() const { return m_pointType; }

  // Where the drag starts from (user system), as the location field's rubber band says.
  bool getDragOrigin(double* ucs) const;
  void setDragOrigin(const double* ucs);
  void clearDragOrigin() { m_hasOrigin = false; }
  // Whether the rubber line is dashed (drawn highlighted).
  void setDashed(bool on) { m_dashed = on; }
  bool isDashed() const { return m_dashed; }

 private:
  int m_dragMode, m_pointType;
  kds_name m_selSet = {0, 0};
  int m_cursor = 0;
  bool m_autoAdjust = true;
  bool m_hasOrigin = false;
  double m_origin[3] = {0, 0, 0};
  bool m_dashed = false;
};
