// The status bar's progress meter: a text and a range shown while long work runs, its position
// set as the work goes on, and the bar restored at the end. Nothing is drawn headless; every
// call is recorded, so that tests can see what the user would have seen.
#pragma once

#include <string>
#include <vector>

extern "C" {
// Shows the meter with the text and the range; 0 when shown, -1 for an empty range (max below
// min).
int kvedSetStatusBarProgressMeter(const char* text, int minPos, int maxPos);
// Moves the meter; 0, or -1 when no meter is shown.
int kvedSetStatusBarProgressMeterPos(int pos);
// Takes the meter away and shows the bar as it was.
void kvedRestoreStatusBar(void);
}

// One recorded call: 'S' start (text, first and last position), 'P' position (a), 'R' restore.
struct KvedProgressEvent {
  char kind;
  std::string text;
  int a;
  int b;
};
// The calls since the log was last cleared, oldest first.
const std::vector<KvedProgressEvent>& kvedProgressLog();
void kvedClearProgressLog();
// Whether a meter is shown now.
bool kvedProgressMeterShown();
