// Windows as MFC code sees them: a window with its title. The host owns its windows; nothing is
// drawn, the title is only kept so that a test can read it.
#pragma once

#include <string>

class CWnd {
 public:
  CWnd() = default;
  explicit CWnd(const char* title) : m_title(title ? title : "") {}
  virtual ~CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // Null is taken as an empty title.
  void SetWindowText(const char* text) { m_title = text ? text : ""; }
  void GetWindowText(std::string& text) const { text = m_title; }

 private:
  std::string m_title;
};
