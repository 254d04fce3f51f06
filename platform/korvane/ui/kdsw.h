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

// The host program's main window (its title starts as "Korv"); never null. It holds the
// command-line window, titled "Ostra", whose edit window (control id 2) carries the text typed
// on the command line.
CWnd* kdsw_korvMainWnd();
// That edit window (the host keeps its text; tests set it); never null.
CWnd* kdsw_korvCommandLineEdit();
// The window that shows the current drawing, inside the main window; never null.
CWnd* kdsw_korvDocWnd();
