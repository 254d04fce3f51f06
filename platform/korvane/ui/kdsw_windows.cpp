#include "korvane/ui/kdsw.h"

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

CWnd* kdsw_korvDocWnd() {
  static CWnd* doc = [] {
    auto* w = new CWnd("Drawing");  // lives as long as the program
    w->MoveWindow(0, 64, 1024, 640);
    return w;
  }();
  return doc;
}
