// The input layer's state per drawing: the options word and keyword list that mvl_initget
// leaves for the next typed input, the two points of the last distance/angle input, and
// whether the screen was redrawn since a drag preview was drawn (mvl_viewstat).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One keyword pair: the local keyword, a blank, the global keyword after "_".
struct KwEntry {
  std::string text;
};

struct MvlInputDocState {
  int32_t options = 0;
  std::vector<KwEntry> keywords;
  double distBase[3] = {-1, -1, -1};
  double distSecond[3] = {-1, -1, -1};
};

// The active document's state, or null (no document, or the unit did not start).
MvlInputDocState* mvl_input_state();
// Options 0 and no keywords: what every typed input leaves behind.
void mvl_input_state_reset();

// What a drag preview or an input remembers of the view, to tell whether its temporary graphics
// are still on the screen. A fresh record has CVPORT -1 ("none") and zero elsewhere.
struct MvlViewState {
  double viewctr[3] = {0, 0, 0};
  double vsmin[3] = {0, 0, 0};
  double vsmax[3] = {0, 0, 0};
  int16_t gridmode = 0;
  double viewsize = 0;
  int16_t cvport = -1;
  double screensize[3] = {0, 0, 0};
  int16_t aperture = 0;
  double apertureSize = 0;  // drawing units
  int16_t snapstyl = 0;
  double snapang = 0;
  double snapbase[3] = {0, 0, 0};
  double gridunit[3] = {0, 0, 0};
  double snapunit[3] = {0, 0, 0};
};

// The paper-space viewport factor of the utility module (1.0 without it).
double mvl_paper_viewport_factor();

// The active document's redraw flag: taken (answered and reset; 0 without a document) or set.
int mvl_viewstat_take_redraw();
void mvl_viewstat_set_redraw();

extern "C" {
// 1 when the temporary graphics of the current view must be taken as erased (a redraw happened
// or the view changed since the record was last asked), else 0; updates the record.
int16_t mvl_viewstat(MvlViewState* state);
// The two points of the last distance/angle input of the active document; 1, 0 without one.
int mvl_getdistangle_pts(double* base, double* second);
// The text typed on the host's command line: 1 with *text a new copy (released with mvl_free);
// 0 with *status -1 when the command-line window was not found (it is looked for once while
// the module is loaded) or -2 when it holds no text.
int mvl_GetStringFromCmdLine(char** text, int16_t* status);
}
