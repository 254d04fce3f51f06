// Windows as MFC code sees them: a window with its title, its rectangle on the screen, whether it
// is minimised, and the messages posted to it. The host owns its windows. What a window was told
// is kept so that a test can read it: its title, and every message posted to it (which also
// joins the user-interface thread's queue, kvwin_thread.h). Windows may be reached from other
// threads: each keeps its state under a lock of its own.
//
// A window's client area is its whole rectangle (no frame): the client rectangle runs from 0, 0
// to the window's width and height. The client area has a pixel surface, white until something
// is drawn; device contexts (kvwin_dc.h) draw on it. A window whose size changes starts a new,
// white surface.
//
// Windows form a tree: a window without a parent is a top-level window (kvwinTopLevelWindows
// lists them in the order they were made); a child carries a control id. A window leaves the
// tree when it is destroyed, and its children become top-level windows.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "win/kvwin_gdi.h"
#include "win/kvwin_thread.h"

class CDC;
struct KvWinPixels;

// ShowWindow commands (the Windows values that mean something here).
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_MINIMIZE = 6, SW_RESTORE = 9 };

class CWnd {
 public:
  CWnd();
  explicit CWnd(const char* title);
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // Null is taken as an empty title.
  void SetWindowText(const char* text);
  void GetWindowText(std::string& text) const;
  int GetWindowTextLength() const;

  // The tree: null makes the window a top-level one.
  void SetParent(CWnd* parent);
  CWnd* GetParent() const;
  std::vector<CWnd*> children() const;
  void SetDlgCtrlID(int id) { m_id = id; }
  int GetDlgCtrlID() const { return m_id; }
  // The window's rectangle in screen coordinates.
  void GetWindowRect(RECT* rect) const;
  // Places the window (left, top, width and height in screen coordinates).
  void MoveWindow(int x, int y, int width, int height);
  // The client rectangle (0, 0, width, height).
  void GetClientRect(RECT* rect) const;
  // A new device context on the client area, given back with ReleaseDC (kvwin_dc.h).
  CDC* GetDC();
  int ReleaseDC(CDC* dc);
  CWnd* GetSafeHwnd() { return this; }
  // The window that stands for the screen: 1920 x 1080, in no window tree.
  static CWnd* GetDesktopWindow();
  // Minimised: SW_MINIMIZE and SW_SHOWMINIMIZED minimise it, the other commands show it as it
  // was; non-zero when it was visible before.
  int ShowWindow(int command);
  int IsIconic() const;
  // Makes the window the foreground window; non-zero.
  int SetForegroundWindow();
  // Posts a message: recorded with the window and queued for the user-interface thread. Non-zero.
  int PostMessage(uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0);
  // The messages posted to the window, oldest first; and forgetting them.
  std::vector<MSG> postedMessages() const;
  void clearPostedMessages();
  // The window class's name (GetClassNameA); "KvWnd" unless the window's maker names another.
  void setClassName(const char* name);
  std::string className() const;

 private:
  mutable std::mutex m_mutex;
  std::string m_title;
  RECT m_rect{0, 0, 1024, 768};
  bool m_iconic = false;
  bool m_hidden = false;
  std::vector<MSG> m_posted;
  friend std::vector<CWnd*> kvwinTopLevelWindows();
  CWnd* m_parent = nullptr;
  std::vector<CWnd*> m_children;
  int m_id = 0;
  std::string m_className = "KvWnd";
  // The client area's pixels (kvwin_dc.cpp), made on first use.
  friend KvWinPixels* kvwinPixelsOf(CWnd* window);
  KvWinPixels* m_pixels = nullptr;
  struct Desktop {};
  explicit CWnd(Desktop);
};

// The top-level windows, oldest first.
std::vector<CWnd*> kvwinTopLevelWindows();

// The window under a screen point: the innermost visible window whose rectangle holds it (the
// newest top-level window first); null for none.
CWnd* WindowFromPoint(POINT point);
// The window class's name into the buffer (cut to size - 1 characters); its length, 0 for no
// window or buffer.
int GetClassNameA(CWnd* window, char* name, int size);
// Keys: the virtual-key codes the host's input reports, and the state of each (negative while
// held; the host sets it while it plays input, kvwinSetKeyDown).
enum : int { VK_CONTROL = 0x11, VK_MENU = 0x12 };
short GetKeyState(int virtualKey);
void kvwinSetKeyDown(int virtualKey, bool down);

// The window last brought to the foreground (null before any was).
CWnd* kvwinForegroundWindow();
// How often a window was brought to the foreground since the program started.
int kvwinForegroundCount();
