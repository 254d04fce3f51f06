// Runs of points (host_point_run.h).
#include "korvane/ed/host_point_run.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "korvane/db/resbuf.h"
#include "korvane/ed/host_draw.h"
#include "korvane/ed/input/kved_input.h"

namespace kvdraw {

bool samePoint(const KvGePoint3d& a, const KvGePoint3d& b) {
  // The scale is at least 1, so near the origin the tolerance is a plain 1e-10; at a coordinate of
  // 1e6 it has grown to 1e-4.
  double scale = std::max({1.0, std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)});
  return a.distanceTo(b) <= 1e-10 * scale;
}

int pointRun(const PointRun& how, std::vector<Pt>& pts, DrawnRun& drawn) {
  Pt first;
  int st = getPoint(nullptr, how.first, first.data());
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTNONE;
  pts = {first};
  for (;;) {
    // Worked out anew on each turn, so an Undo that drops below closeAfter takes the offer of
    // Close away again.
    bool closable = pts.size() >= how.closeAfter;
    Pt p;
    std::string kw;
    int st = getPoint(pts.back().data(), closable ? how.closable : how.open, p.data(),
                      {0, closable ? "Close Undo" : "Undo"}, &kw);
    if (st == RTCAN) return RTCAN;
    if (st == RTNONE) return RTNORM;
    if (st == RTKWORD && kw == "Close") return drawn.closed(pts);
    // Any keyword but Close counts as Undo. The first point is refused rather than popped, which
    // keeps pts.back() valid for the next prompt.
    if (st == RTKWORD) {
      if (pts.size() == 1) {
        refuse(how.allUndone);
        continue;
      }
      pts.pop_back();
      kvedSetLastPoint(pts.back().data());
      if (drawn.undone(pts) != RTNORM) return RTERROR;
      continue;
    }
    if (st != RTNORM) continue;
    if (samePoint(toWorld(pts.back().data()), toWorld(p.data()))) {
      refuse(how.samePoint);
      continue;
    }
    pts.push_back(p);
    if (drawn.added(pts) != RTNORM) return RTERROR;
  }
}

}  // namespace kvdraw
