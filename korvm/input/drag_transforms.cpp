// Drag functions that move, rotate and mirror the selection with the cursor.
#include <cmath>

#include "korvane/ed/kved_commands.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/matrix.h"
#include "korvm/input/drag_records.h"

using namespace mvldrag;

namespace {

// The user system's axes in the world (columns) and the world image of a user point.
bool ucsAxes(double u[3][3]) {
  const double e[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int c = 0; c < 3; ++c) {
    double w[3];
    // The last argument is true here, as an axis is a direction and must not pick up the origin's
    // offset; the points below pass false.
    if (!trans(e[c], 1, 0, true, w)) return false;
    for (int r = 0; r < 3; ++r) u[r][c] = w[r];
  }
  return true;
}

// A transformation given in the user system (3x3, column convention) as a world matrix that
// keeps the user point b fixed.
bool worldAbout(const double t[4][4], const double* b, double m[4][4]) {
  // The result is U * T * U^T with a shift added. Only the 3x3 part of t is read, so a shift
  // inside t has no effect.
  double u[3][3], bw[3];
  if (!ucsAxes(u) || !trans(b, 1, 0, false, bw)) return false;
  double tmp[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      tmp[r][c] = 0;
      for (int k = 0; k < 3; ++k) tmp[r][c] += u[r][k] * t[k][c];
    }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      m[r][c] = 0;
      for (int k = 0; k < 3; ++k) m[r][c] += tmp[r][k] * u[c][k];  // u is orthonormal: u^-1 = u^T
    }
  for (int r = 0; r < 3; ++r) {
    // The shift is bw - M * bw, which is what keeps b in place. For a quarter turn about Z and bw
    // (2,0,0), M * bw is (0,2,0) and the shift (2,-2,0), which takes b back to (2,0,0).
    m[r][3] = bw[r];
    for (int k = 0; k < 3; ++k) m[r][3] -= m[r][k] * bw[k];
    m[3][r] = 0;
  }
  m[3][3] = 1;
  return true;
}

// Runs host commands with HIGHLIGHT 0 inside a command bracket; 1 or 0.
template <typename Run>
int bracketed(Run run) {
  if (!mvl_svcom()) return 0;
  int16_t highlight = 1;
  // The old value is put back only if it could be read; otherwise HIGHLIGHT isn't touched at all.
  bool restore = readShortVar("HIGHLIGHT", &highlight);
  resbuf off = csys(0);
  if (restore) kvedSetVar("HIGHLIGHT", &off);
  bool ok = run();
  if (restore) {
    resbuf back = csys(highlight);
    kvedSetVar("HIGHLIGHT", &back);
  }
  // mvl_uncom() stands first in the condition, so the bracket is closed even when run() failed.
  return mvl_uncom() && ok ? 1 : 0;
}

}  // namespace

extern "C" int mvl_move(double* p, double m[4][4], const int64_t* ss, int state, void* data) {
  auto* r = static_cast<MoveRec*>(data);
  if (!r) return 0;
  switch (state) {
    case kMvlDragStart:
      return r->lastPoint == 1 ? setLastPoint(r->b) : 1;
    case kMvlDragFirst:
    case kMvlDragFurther: {
      double bw[3], cw[3];
      if (!p || !m || !trans(r->b, 1, 0, false, bw) || !trans(p, 1, 0, false, cw)) return kRefuse;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = i == j ? (i < 3 ? r->k : 1.0) : 0.0;
      // The matrix scales by k and takes the base point to the cursor, all in world coordinates.
      // With k 2, b at x 1 and the cursor at x 5, the shift is 3, and 2 * 1 + 3 gives 5.
      for (int i = 0; i < 3; ++i) m[i][3] = cw[i] - r->k * bw[i];
      Preview next;
      if (r->rubber == 1) next.add(r->b, p, 0);
      return show(*r, state, next, kReady);
    }
    case kMvlDragEnd:
      return erase(*r);
    case kMvlDragAccepted:
      // Unless execute is 1, accepting the point runs no command and leaves the selection as it
      // was.
      if (r->execute != 1) return 1;
      return bracketed([&] {
        if (!p || !ss) return false;
        if (kvedCommand(RTSTR, "_.move", RTPICKS, ss, RTSTR, "", RT3DPOINT, r->b, RT3DPOINT, p, RTNONE) != RTNORM)
          return false;
        // Scaling about the new point p after the move gives the same result as the preview
        // matrix. A factor of exactly 1 needs no second command.
        if (r->k == 1.0) return true;
        return kvedCommand(RTSTR, "_.scale", RTPICKS, ss, RTSTR, "", RT3DPOINT, p, RTREAL, r->k, RTNONE) == RTNORM;
      });
    default:
      return 1;
  }
}

extern "C" int mvl_rotate(double* p, double m[4][4], const int64_t* ss, int state, void* data) {
  auto* r = static_cast<RotateRec*>(data);
  if (!r) return 0;
  switch (state) {
    case kMvlDragStart:
      return setLastPoint(r->b);
    case kMvlDragFirst:
    case kMvlDragFurther: {
      double rot[4][4];
      // The turn is measured from a0, so a cursor in direction a0 leaves the selection unturned.
      // With a0 at 90 degrees and the cursor at 180, the turn is 90.
      if (!p || !m || !mvl_mat_rot(kvutAngle(r->b, p) - r->a0, r->axis, rot) || !worldAbout(rot, r->b, m))
        return kRefuse;
      Preview next;
      next.add(r->b, p, 0);
      return show(*r, state, next, kReady);
    }
    case kMvlDragEnd:
      return erase(*r);
    case kMvlDragAccepted:
      if (r->execute != 1) return 1;
      return bracketed([&] {
        if (!p || !ss) return false;
        // The command takes degrees while the angles are in radians; the difference from a0 is the
        // same one the preview used.
        double degrees = (kvutAngle(r->b, p) - r->a0) * 180.0 / kPi;
        return kvedCommand(RTSTR, "_.rotate", RTPICKS, ss, RTSTR, "", RT3DPOINT, r->b, RTREAL, degrees, RTNONE) ==
               RTNORM;
      });
    default:
      return 1;
  }
}

extern "C" int mvl_mirror(double* p, double m[4][4], const int64_t*, int state, void* data) {
  auto* r = static_cast<MirrorRec*>(data);
  if (!r) return 0;
  switch (state) {
    case kMvlDragStart:
      return r->lastPoint == 1 ? setLastPoint(r->b) : 1;
    case kMvlDragFirst:
    case kMvlDragFurther: {
      double mir[4][4];
      // A reflection in a line at angle a is written with the cosine and sine of 2a, hence the
      // doubling. A line at 45 degrees passes 90, which swaps x and y.
      if (!p || !m || !mvl_mat_mir(2 * kvutAngle(r->b, p), 2, mir) || !worldAbout(mir, r->b, m)) return kRefuse;
      Preview next;
      if (r->rubber == 1) next.add(r->b, p, 0);
      return show(*r, state, next, kReady);
    }
    case kMvlDragEnd:
      return erase(*r);
    // Accepting a point only returns 1 here. Unlike move and rotate, this function runs no host
    // command.
    default:
      return 1;
  }
}
