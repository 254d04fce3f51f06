// The framework's picture control (library mv_mfc): a control that a dialog shows a picture in.
// The control hands its picture a paint record (the device context, the item's rectangle, the
// state of the control and the dialog's background colour); the picture paints itself into it.
#pragma once

#include <cstdint>

#include "win/kvwin_dc.h"
#include "win/kvwin_window.h"

// States of the control in a paint record (the Windows owner-draw states they come from).
enum : uint32_t {
  MV_PICT_SELECTED = 0x0001,  // pressed
  MV_PICT_GRAYED = 0x0002,
  MV_PICT_DISABLED = 0x0004,
  MV_PICT_CHECKED = 0x0008,
  MV_PICT_FOCUS = 0x0010,
  MV_PICT_DEFAULT = 0x0020,  // the dialog's default button: a wider frame
};

struct MvBnPictDraw {
  CDC* dc = nullptr;
  RECT rcItem{0, 0, 0, 0};
  uint32_t itemState = 0;
  COLORREF background = RGB(0, 0, 0);
};

// A picture: what a picture control shows.
class MvBnPict {
 public:
  virtual ~MvBnPict() = default;
  // Paints into the record's context; 0 when done.
  virtual int draw(const MvBnPictDraw& record) = 0;
};

// The control: a child window of a dialog showing a picture (not owned).
class MvBnPictCtrl : public CWnd {
 public:
  // A control of the rectangle (in the parent's coordinates) with the id.
  MvBnPictCtrl(CWnd* parent, int id, const RECT& rect);
  void setPict(MvBnPict* pict) { m_pict = pict; }
  MvBnPict* pict() const { return m_pict; }
  void setState(uint32_t state) { m_state = state; }
  uint32_t state() const { return m_state; }
  void setBackground(COLORREF color) { m_background = color; }
  // Paints the control: its client rectangle as the item's rectangle. The picture's answer, or
  // -1 without a picture or when the control has no area to paint.
  int paint();

 private:
  MvBnPict* m_pict = nullptr;
  uint32_t m_state = 0;
  COLORREF m_background = RGB(0, 0, 0);
};
