// Windows: titles, rectangles, the minimised state, the foreground window and posted messages.
#include "win/kvwin_window.h"

#include <atomic>

namespace {
std::atomic<CWnd*> g_foreground{nullptr};
std::atomic<int> g_foregroundCount{0};
}  // namespace

void CWnd::SetWindowText(const char* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_title = text ? text : "";
}

void CWnd::GetWindowText(std::string& text) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  text = m_title;
}

void CWnd::GetWindowRect(RECT* rect) const {
  if (!rect) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  *rect = m_rect;
}

void CWnd::MoveWindow(int x, int y, int width, int height) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_rect = RECT{x, y, x + width, y + height};
}

int CWnd::ShowWindow(int command) {
  std::lock_guard<std::mutex> lock(m_mutex);
  bool wasVisible = !m_hidden;
  m_hidden = command == SW_HIDE;
  m_iconic = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED;
  return wasVisible ? 1 : 0;
}

int CWnd::IsIconic() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_iconic ? 1 : 0;
}

int CWnd::SetForegroundWindow() {
  g_foreground = this;
  ++g_foregroundCount;
  return 1;
}

int CWnd::PostMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
  MSG m{this, message, wParam, lParam};
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_posted.push_back(m);
  }
  kvwinQueueMessage(m);
  return 1;
}

std::vector<MSG> CWnd::postedMessages() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_posted;
}

void CWnd::clearPostedMessages() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_posted.clear();
}

CWnd* kvwinForegroundWindow() { return g_foreground; }
int kvwinForegroundCount() { return g_foregroundCount; }
