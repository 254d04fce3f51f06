// The framework's picture control.
#include "mavren/mv_pict.h"

MvBnPictCtrl::MvBnPictCtrl(CWnd* parent, int id, const RECT& rect) {
  SetParent(parent);
  SetDlgCtrlID(id);
  // MoveWindow takes a width and height, not corners: left 10 and right 50 give 40.
  MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

int MvBnPictCtrl::paint() {
  if (!m_pict) return -1;
  CDC* dc = GetDC();
  if (!dc) return -1;
  MvBnPictDraw record;
  record.dc = dc;
  GetClientRect(&record.rcItem);
  record.itemState = m_state;
  record.background = m_background;
  // The answer is kept so that the context is released before returning.
  const int done = m_pict->draw(record);
  ReleaseDC(dc);
  return done;
}
