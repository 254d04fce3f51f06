// Runs of points, as LINE, PLINE, 3DPOLY and SPLINE ask them: the first point, then one point
// after another until Enter, with Close and Undo; what a run has drawn is kept as it is drawn.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge.h"

namespace kvdraw {

using Pt = std::array<double, 3>;  // a point of the user system

// The same point within a relative tolerance of the coordinates' size.
bool samePoint(const KvGePoint3d& a, const KvGePoint3d& b);

// How a run of points is asked: the prompt of the first point, the prompts before and after
// Close is offered (from closeAfter points on), and the messages for a repeated point and an
// Undo with nothing left.
struct PointRun {
  const char* first;
  const char* open;
  const char* closable;
  size_t closeAfter;
  const char* samePoint;
  const char* allUndone;
};

// What a run of points has drawn so far, kept in the drawing as it is drawn: a cancel keeps it
// (only the segment being dragged goes), Undo takes the last segment away.
class DrawnRun {
 public:
  virtual ~DrawnRun() = default;
  // The last point of pts was added; RTNORM, or RTERROR when the drawing refused it.
  virtual int added(const std::vector<Pt>& pts) = 0;
  // The last point was taken back; pts holds those left.
  virtual int undone(const std::vector<Pt>& pts) = 0;
  // The run was closed back to its first point.
  virtual int closed(const std::vector<Pt>& pts) = 0;
};

// The first point, then points one after another until Enter; Close ends the run closed, Undo
// takes the last point back. RTNORM, RTNONE (no first point), RTCAN, RTERROR (the drawing
// refused a segment).
int pointRun(const PointRun& how, std::vector<Pt>& pts, DrawnRun& drawn);

// A run that draws nothing until it ends (SPLINE): whether it was closed.
class PointsOnly : public DrawnRun {
 public:
  int added(const std::vector<Pt>&) override { return RTNORM; }
  int undone(const std::vector<Pt>&) override { return RTNORM; }
  int closed(const std::vector<Pt>&) override {
    m_closed = true;
    return RTNORM;
  }
  bool isClosed() const { return m_closed; }

 private:
  bool m_closed = false;
};

}  // namespace kvdraw
