#include "korvane/ui/kdsw.h"

#include "korvane/ed/kved_winmsg.h"

namespace {

struct MainWindows {
  // They live as long as the program.
  CWnd* main = new CWnd("Korv");
  CWnd* commandLine = new CWnd("Ostra");
  CWnd* edit = new CWnd("");
  MainWindows() {
    commandLine->SetParent(main);
    edit->SetParent(commandLine);
    edit->SetDlgCtrlID(2);
  }
};

MainWindows& mainWindows() {
  static MainWindows* windows = new MainWindows();
  return *windows;
}

}  // namespace

CWnd* kdsw_korvMainWnd() { return mainWindows().main; }

CWnd* kdsw_korvCommandLineEdit() { return mainWindows().edit; }

// The editor's drawing view window (kved_winmsg.h): the window its double clicks come from.
CWnd* kdsw_korvDocWnd() { return kvedDrawingView(); }
