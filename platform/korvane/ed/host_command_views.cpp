/*
 * Computes a new centre and height from points, factors, the limits or the extents, and makes them
 * the current view. User points arrive in the user system and the drawing's variables in the world
 * system, so both are converted to the display system before a view is derived from them. PAN and
 * the ZOOM options other than Previous end in show, which puts the view being left on the
 * viewport's history, sets the new one and stores it in the drawing. Previous takes a view off
 * that history instead, and kvedViewFromDrawing reads the stored record back after an undo.
 */
#include "korvane/ed/host_command_views.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/host_draw.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ed/ucs_viewports.h"

using namespace kvdraw;

namespace {

constexpr size_t kHistory = 10;

// Width over height of the screen, 2 for 1600 by 800; 4/3 stands in when SCREENSIZE cannot be read
// or has no height, so callers can divide by it.
double aspect() {
  resbuf rb{};
  if (kvedGetVar("SCREENSIZE", &rb) == RTNORM && rb.resval.point[1] > 0) return rb.resval.point[0] / rb.resval.point[1];
  return 4.0 / 3.0;
}

// A point of a system (0 world, 1 user) in the display system.
void toDisplay(const double* p, int from, double* out) {
  resbuf a{}, b{};
  a.restype = RTSHORT;
  a.resval.i16 = static_cast<int16_t>(from);
  b.restype = RTSHORT;
  b.resval.i16 = 2;
  kvedTrans(p, &a, &b, 0, out);
}

// Shows a centre (display system) and a height; the view left joins the history.
void show(const double* centre, double height) {
  // Tested before the history is touched, so a refused view leaves no entry behind. The negated
  // comparison also catches a NaN height.
  if (!(height > 0) || !std::isfinite(height) || !std::isfinite(centre[0]) || !std::isfinite(centre[1])) return;
  KvEdView view = kvedGetView();
  std::vector<KvEdView>& history = kvedViewHistory(shortVar("CVPORT", 2));
  history.push_back(view);
  // The oldest view is at the front and goes first; Previous takes from the back.
  if (history.size() > kHistory) history.erase(history.begin());
  view.centre[0] = centre[0];
  view.centre[1] = centre[1];
  view.height = height;
  kvedSetView(view);
  kvedStoreDrawingView(kvdbWorkingDatabase(), view.centre, view.height, aspect());
}

// Shows a box of the display system whole.
void showBox(const double* lo, const double* hi) {
  double centre[2] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2};
  // The larger of the box's own height and the height its width needs: a box 40 wide and 10 high
  // at aspect 2 needs max(10, 20) = 20.
  double height = std::max(hi[1] - lo[1], (hi[0] - lo[0]) / aspect());
  // A box without size, such as that of a single point, gives no height; the view is then centred
  // on it at the current height.
  show(centre, height > 0 ? height : kvedGetView().height);
}

// The box (display system) of world or user corners.
void boxOf(const double* a, const double* b, int from, double* lo, double* hi) {
  lo[0] = lo[1] = HUGE_VAL;
  hi[0] = hi[1] = -HUGE_VAL;
  // The three bits of k pick a or b for x, y and z, giving all eight corners. Two opposite corners
  // are not enough, because in a turned view other corners can lie outermost.
  for (int k = 0; k < 8; ++k) {
    double p[3] = {k & 1 ? b[0] : a[0], k & 2 ? b[1] : a[1], k & 4 ? b[2] : a[2]}, d[3];
    toDisplay(p, from, d);
    for (int i = 0; i < 2; ++i) lo[i] = std::min(lo[i], d[i]), hi[i] = std::max(hi[i], d[i]);
  }
}

bool point3(const char* name, double* out) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM) return false;
  // A variable that holds a 2D point has no z of its own, so z becomes 0.
  for (int i = 0; i < 3; ++i) out[i] = rb.restype == RT3DPOINT || i < 2 ? rb.resval.point[i] : 0.0;
  return true;
}

// The drawing's extents in the display system; false for an empty drawing.
bool extents(double* lo, double* hi) {
  double a[3], b[3];
  // A minimum to the right of the maximum marks extents that hold nothing.
  if (!point3("EXTMIN", a) || !point3("EXTMAX", b) || a[0] > b[0]) return false;
  boxOf(a, b, 0, lo, hi);
  return true;
}

void limits(double* lo, double* hi) {
  double a[3], b[3];
  point3("LIMMIN", a);
  point3("LIMMAX", b);
  a[2] = b[2] = 0;
  boxOf(a, b, 0, lo, hi);
}

// "n" (relative to the limits), "nX" (to the current view) or "nXP"; false for other text.
bool scaleFactor(const std::string& text, double* height) {
  std::string t = text;
  bool relative = false;
  while (!t.empty() && (t.back() == 'P' || t.back() == 'p')) t.pop_back();
  // The P is already gone here, so "2XP" and "2X" give the same result. At a height of 10, "2X"
  // gives 5 and "0.5X" gives 20.
  if (!t.empty() && (t.back() == 'X' || t.back() == 'x')) t.pop_back(), relative = true;
  double n = 0;
  if (!kvedInputParseReal(t, &n) || !(n > 0)) return false;
  if (relative) {
    *height = kvedGetView().height / n;
  } else {
    // Without X the factor divides the height that shows the limits whole: limits of 12 by 9 at
    // aspect 4/3 need 9, so "2" gives 4.5.
    double lo[2], hi[2];
    limits(lo, hi);
    *height = std::max(hi[1] - lo[1], (hi[0] - lo[0]) / aspect()) / n;
  }
  return *height > 0;
}

void zoomScale(double height) {
  KvEdView v = kvedGetView();
  show(v.centre, height);
}

int zoomCenter() {
  double c[3], d[3];
  if (getPoint(nullptr, "\nSpecify center point: ", c, {1}) != RTNORM) return RTCAN;
  toDisplay(c, 1, d);
  for (;;) {
    double h = kvedGetView().height;
    std::string kw;
    int st = getDist(c, "\nEnter magnification or height <" + shown(h) + ">: ", &h, {2 | 4 | 128}, &kw);
    if (st == RTCAN) return RTCAN;
    // Text that is not a distance arrives as a keyword and is tried as a factor; h is then
    // replaced by the height that factor gives.
    if (st == RTKWORD && !scaleFactor(kw, &h)) {
      refuse("Requires a height, or a factor followed by X.");
      continue;
    }
    show(d, h);
    return RTNORM;
  }
}

int zoomWindow(const double* first) {
  double a[3] = {first[0], first[1], first[2]}, b[3];
  if (getCorner(a, "\nSpecify opposite corner: ", b, {1}) != RTNORM) return RTCAN;
  double lo[2], hi[2], da[3], db[3];
  toDisplay(a, 1, da);
  toDisplay(b, 1, db);
  for (int i = 0; i < 2; ++i) lo[i] = std::min(da[i], db[i]), hi[i] = std::max(da[i], db[i]);
  // Refused only when both sides are zero. A flat window still works, since showBox takes the
  // height from the other side.
  if (!(hi[0] > lo[0]) && !(hi[1] > lo[1])) {
    refuse("The window needs two different corners.");
    return RTNORM;
  }
  showBox(lo, hi);
  return RTNORM;
}

}  // namespace

int kvedCmdZoom() {
  for (;;) {
    double p[3];
    std::string kw;
    int st = getPoint(nullptr,
                      "\nSpecify corner of window, enter a scale factor (nX or nXP), or\n"
                      "[All/Center/Extents/Previous/Scale/Window] <real time>: ",
                      p, {128, "All Center Extents Previous Scale Window"}, &kw);
    if (st == RTCAN) return RTCAN;
    if (st == RTNONE) return RTNORM;  // real time: nothing to drag here
    if (st == RTNORM) {
      double first[3] = {p[0], p[1], p[2]};
      return zoomWindow(first);
    }
    double lo[2], hi[2], elo[2], ehi[2];
    // Extents falls back on the limits in an empty drawing; All shows the box around the limits
    // and whatever extents there are.
    if (kw == "All" || kw == "Extents") {
      bool any = extents(elo, ehi);
      if (kw == "Extents" && !any) limits(lo, hi);
      else if (kw == "Extents") lo[0] = elo[0], lo[1] = elo[1], hi[0] = ehi[0], hi[1] = ehi[1];
      else {
        limits(lo, hi);
        if (any)
          for (int i = 0; i < 2; ++i) lo[i] = std::min(lo[i], elo[i]), hi[i] = std::max(hi[i], ehi[i]);
      }
      showBox(lo, hi);
      return RTNORM;
    }
    if (kw == "Center") return zoomCenter();
    if (kw == "Window") {
      double a[3];
      if (getPoint(nullptr, "\nSpecify first corner: ", a, {1}) != RTNORM) return RTCAN;
      return zoomWindow(a);
    }
    if (kw == "Previous") {
      std::vector<KvEdView>& history = kvedViewHistory(shortVar("CVPORT", 2));
      if (history.empty()) {
        kvutPrintf("\nNo previous view saved.\n");
        return RTNORM;
      }
      // Set directly and not through show, which would push the view being left and make a second
      // Previous return to it instead of going further back.
      KvEdView back = history.back();
      history.pop_back();
      kvedSetView(back);
      kvedStoreDrawingView(kvdbWorkingDatabase(), back.centre, back.height, aspect());
      return RTNORM;
    }
    double h = 0;
    if (kw == "Scale") {
      for (;;) {
        double n = 0;
        std::string text;
        st = getReal("\nEnter a scale factor (nX or nXP): ", &n, {1 | 128}, &text);
        if (st == RTCAN) return RTCAN;
        // A plain number goes through the same parser as typed text, so it is relative to the
        // limits.
        if (st == RTNORM) text = std::to_string(n);
        if (scaleFactor(text, &h)) break;
        refuse("Requires a positive number, or one followed by X or XP.");
      }
      zoomScale(h);
      return RTNORM;
    }
    if (scaleFactor(kw, &h)) {
      zoomScale(h);
      return RTNORM;
    }
    refuse("Requires a point, a scale factor or an option keyword.");
  }
}

int kvedCmdPan() {
  double a[3], b[3];
  if (getPoint(nullptr, "\nSpecify base point or displacement: ", a, {1}) != RTNORM) return RTCAN;
  int st = getPoint(a, "\nSpecify second point: ", b);
  if (st == RTCAN) return RTCAN;
  // With Enter at the second prompt the first point is itself the displacement, measured from the
  // origin.
  double from[3] = {0, 0, 0}, to[3] = {a[0], a[1], a[2]};
  if (st == RTNORM) {
    for (int i = 0; i < 3; ++i) from[i] = a[i], to[i] = b[i];
  }
  double df[3], dt[3];
  toDisplay(from, 1, df);
  toDisplay(to, 1, dt);
  KvEdView v = kvedGetView();
  // The centre moves against the displacement so that the drawing follows it: from (0,0) to (3,1),
  // a centre of (10,10) becomes (7,9).
  double centre[2] = {v.centre[0] - (dt[0] - df[0]), v.centre[1] - (dt[1] - df[1])};
  show(centre, v.height);
  return RTNORM;
}

void kvedViewFromDrawing() {
  double centre[2], height = 0;
  if (!kvedDrawingView(kvdbWorkingDatabase(), centre, &height)) return;
  // Starts from the current view so that its other fields stay. Neither the history nor the
  // drawing's record is written, as the undo has already put the record right.
  KvEdView view = kvedGetView();
  view.centre[0] = centre[0];
  view.centre[1] = centre[1];
  view.height = height;
  kvedSetView(view);
}
