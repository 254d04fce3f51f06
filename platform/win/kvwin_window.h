// Windows as MFC code sees them: a window with its title, its rectangle on the screen, whether it
// is minimised, and the messages posted to it. The host owns its windows; nothing is drawn. What
// a window was told is kept so that a test can read it: its title, and every message posted to
// it (which also joins the user-interface thread's queue, kvwin_thread.h). Windows may be
// reached from other threads: each keeps its state under a lock of its own.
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
};

// The top-level windows, oldest first.
std::vector<CWnd*> kvwinTopLevelWindows();

// The window last brought to the foreground (null before any was).
CWnd* kvwinForegroundWindow();
// How often a window was brought to the foreground since the program started.
int kvwinForegroundCount();
