#include "korvane/ui/kdsw.h"

CWnd* kdsw_korvMainWnd() {
  static CWnd* main = new CWnd("Korv");  // lives as long as the program
  return main;
}
