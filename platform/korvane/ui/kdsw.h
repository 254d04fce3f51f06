// The host's windows as modules reach them: the main window of the program, the window in which
// the drawings are shown, and the tabbed options dialog that the host hands to modules with the
// dialog-initialisation message (14). Both windows may be reached from any thread.
#pragma once

#include "win/kvwin_window.h"

// The host's options dialog, known by its dialog name.
class KvUiTabbedDialog : public CWnd {
 public:
  explicit KvUiTabbedDialog(const char* dialogName) : m_name(dialogName ? dialogName : "") {}
  const char* dialogName() const { return m_name.c_str(); }

 private:
  std::string m_name;
};

// The host program's main window (its title starts as "Korv"); never null.
CWnd* kdsw_korvMainWnd();
// The window that shows the current drawing, inside the main window; never null.
CWnd* kdsw_korvDocWnd();
