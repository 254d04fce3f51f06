// Windows: titles, rectangles, the minimised state, the foreground window and posted messages.
#include "win/kvwin_window.h"

#include <algorithm>
#include <atomic>

// The pixel surface's end (kvwin_dc.cpp).
void kvwinReleasePixels(KvWinPixels* pixels);

namespace {
// Keeps a list of live windows and their parent and child links under one tree lock, while each
// window guards its own title, rectangle, show state, class name and posted messages with its own
// mutex. Hit testing works on copied lists: it tries the top-level windows newest first, then
// descends through the children. The foreground window and its count are atomics, and the keys
// held down have a list and a lock of their own. Posting records a message with the window before
// handing it to the thread's queue.
std::atomic<CWnd*> g_foreground{nullptr};
std::atomic<int> g_foregroundCount{0};

// Every window, in the order made; the tree links are kept under this lock too.
std::mutex& treeMutex() {
  // Built on first use, so a window made during static initialisation already finds the lock.
  static std::mutex m;
  return m;
}
std::vector<CWnd*>& allWindows() {
  static std::vector<CWnd*> all;
  return all;
}
}  // namespace

CWnd::CWnd() {
  std::lock_guard<std::mutex> lock(treeMutex());
  allWindows().push_back(this);
}

// Delegating to the default constructor is what registers the window; the desktop's constructor
// does not delegate and so stays out of the list.
CWnd::CWnd(const char* title) : CWnd() { m_title = title ? title : ""; }

// The desktop is no window of the tree and never ends.
CWnd::CWnd(Desktop) : m_title("Desktop"), m_rect{0, 0, 1920, 1080} {}

CWnd* CWnd::GetDesktopWindow() {
  static CWnd* desktop = new CWnd(Desktop{});
  return desktop;
}

CWnd::~CWnd() {
  kvwinReleasePixels(m_pixels);
  std::lock_guard<std::mutex> lock(treeMutex());
  auto& all = allWindows();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  if (m_parent) {
    auto& siblings = m_parent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  // Children are unlinked, not deleted, so none is left pointing at a destroyed parent.
  for (CWnd* c : m_children) c->m_parent = nullptr;
  CWnd* self = this;
  // Clears the foreground only if it is still this window, in one atomic step, so a window just
  // brought forward by another thread stays. A failed exchange overwrites its first argument,
  // hence the local copy.
  g_foreground.compare_exchange_strong(self, nullptr);
}

int CWnd::GetWindowTextLength() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int>(m_title.size());
}

void CWnd::SetParent(CWnd* parent) {
  std::lock_guard<std::mutex> lock(treeMutex());
  // A window cannot become a descendant of itself.
  for (CWnd* p = parent; p; p = p->m_parent)
    if (p == this) return;
  // Leaving the old list first keeps a window from being listed twice. Setting the same parent
  // again moves it to the end, where hit testing looks first: A in {A, B} gives {B, A}.
  if (m_parent) {
    auto& siblings = m_parent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  m_parent = parent;
  if (parent) parent->m_children.push_back(this);
}

CWnd* CWnd::GetParent() const {
  std::lock_guard<std::mutex> lock(treeMutex());
  return m_parent;
}

std::vector<CWnd*> CWnd::children() const {
  std::lock_guard<std::mutex> lock(treeMutex());
  // A copy, so the caller can walk it without holding the tree lock.
  return m_children;
}

std::vector<CWnd*> kvwinTopLevelWindows() {
  std::lock_guard<std::mutex> lock(treeMutex());
  std::vector<CWnd*> top;
  for (CWnd* w : allWindows())
    if (!w->m_parent) top.push_back(w);
  return top;
}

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
  // Negative sizes count as 0: MoveWindow(10, 20, -5, 30) stores left 10, top 20, right 10, bottom
  // 50.
  m_rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
}

void CWnd::GetClientRect(RECT* rect) const {
  if (!rect) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  *rect = RECT{0, 0, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top};
}

int CWnd::ShowWindow(int command) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Only SW_HIDE makes the next call answer 0; a minimised window still counts as visible here.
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
  // Counts each call, even when the window was already in front.
  ++g_foregroundCount;
  return 1;
}

int CWnd::PostMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
  MSG m{this, message, wParam, lParam};
  {
    // The inner scope releases the window's lock before the message is queued, so the queue is
    // never entered with it held.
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

void CWnd::setClassName(const char* name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_className = name ? name : "";
}

std::string CWnd::className() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_className;
}

namespace {

// Right and bottom edges are outside: a window from 0 to 100 holds x = 99 but not 100, so
// adjoining windows never both claim a point.
bool holds(CWnd* w, POINT p) {
  RECT r{};
  w->GetWindowRect(&r);
  return !w->IsIconic() && p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Follows the first child that holds the point, last linked first. The descent passes only through
// windows that hold it, so a part of a child outside its parent is not found.
CWnd* innermost(CWnd* w, POINT p) {
  const std::vector<CWnd*> kids = w->children();
  for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    if (holds(*it, p)) return innermost(*it, p);
  return w;
}

std::mutex& keyMutex() {
  static std::mutex m;
  return m;
}

std::vector<int>& keysDown() {
  static std::vector<int> keys;
  return keys;
}

}  // namespace

CWnd* WindowFromPoint(POINT point) {
  const std::vector<CWnd*> top = kvwinTopLevelWindows();
  for (auto it = top.rbegin(); it != top.rend(); ++it)
    if (holds(*it, point)) return innermost(*it, point);
  return nullptr;
}

int GetClassNameA(CWnd* window, char* name, int size) {
  if (!window || !name || size <= 0) return 0;
  const std::string n = window->className();
  // One place is kept for the terminator: "KvWnd" with size 4 gives "KvW" and the answer 3.
  const size_t len = std::min(n.size(), static_cast<size_t>(size - 1));
  n.copy(name, len);
  name[len] = '\0';
  return static_cast<int>(len);
}

short GetKeyState(int virtualKey) {
  std::lock_guard<std::mutex> lock(keyMutex());
  const std::vector<int>& keys = keysDown();
  // As a 16-bit value -128 is 0xFF80, so a test for a negative result and a test of bit 0x8000
  // both see the key as held.
  return std::find(keys.begin(), keys.end(), virtualKey) != keys.end() ? static_cast<short>(-128) : 0;
}

void kvwinSetKeyDown(int virtualKey, bool down) {
  std::lock_guard<std::mutex> lock(keyMutex());
  std::vector<int>& keys = keysDown();
  // Removing the code first keeps it listed at most once, so one release undoes repeated presses.
  keys.erase(std::remove(keys.begin(), keys.end(), virtualKey), keys.end());
  if (down) keys.push_back(virtualKey);
}
