#include "korvane/ui/kdsw.h"

CWnd* kdsw_korvMainWnd() {
  static CWnd* main = new CWnd("Korv");  // lives as long as the program
  return main;
}

CWnd* kdsw_korvDocWnd() {
  static CWnd* doc = [] {
    auto* w = new CWnd("Drawing");  // lives as long as the program
    w->MoveWindow(0, 64, 1024, 640);
    return w;
  }();
  return doc;
}
