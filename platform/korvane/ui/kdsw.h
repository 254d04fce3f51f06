// The host's windows as modules reach them: the main window of the program and the tabbed
// options dialog that the host hands to modules with the dialog-initialisation message (14).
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
