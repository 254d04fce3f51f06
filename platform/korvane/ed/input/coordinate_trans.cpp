// Coordinate systems of kvedTrans and the view of each document.
//
// Every system is a matrix to the world system:
// - world: identity; user: the drawing's current UCS (from the database);
// - entity (RTENAME) and extrusion (RT3DPOINT): the arbitrary-axis system of the normal (an
//   entity's group 210, world z when it has none);
// - display: origin at the view target, z axis the view direction, x and y the arbitrary axes
//   of the direction turned by the view twist (counterclockwise about z);
// - paper-space display: the display system seen through the document's paper-space viewport:
//   a paper point p maps to the display point centre + (p - vpCentre) x (height / vpHeight), z
//   scaled alike.
// While model space is worked on through a layout viewport, display and paper-space display are
// that viewport's: its view (direction, target, twist, view centre and height) and its place on
// the sheet (centre and height), as the host keeps them per viewport.
#include <cmath>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/db_link.h"
#include "korvane/ed/input/input_state.h"
#include "korvane/ed/input/selection.h"
#include "korvane/ed/ucs_viewports.h"
#include "korvane/ge/kvge.h"

namespace kvinput {

KvGeMatrix3d displayToWorld(const KvEdView& v) {
  KvGeVector3d dir(v.direction[0], v.direction[1], v.direction[2]);
  KvGeMatrix3d m = KvGeMatrix3d::planeToWorld(dir);
  KvGeMatrix3d twist = KvGeMatrix3d::rotation(v.twist, KvGeVector3d::kZAxis);
  KvGeMatrix3d move = KvGeMatrix3d::translation(KvGeVector3d(v.target[0], v.target[1], v.target[2]));
  return move * m * twist;
}

KvGeMatrix3d paperToDisplay(const KvEdView& v) {
  double s = v.vpHeight > 0 ? v.height / v.vpHeight : 1.0;
  KvGeMatrix3d m = KvGeMatrix3d::scaling(s);
  KvGeMatrix3d t = KvGeMatrix3d::translation(
      KvGeVector3d(v.centre[0] - v.vpCentre[0] * s, v.centre[1] - v.vpCentre[1] * s, 0));
  return t * m;
}

KvEdView displayView() {
  KvEdView v;
  return kvedLayoutViewportView(kvdbWorkingDatabase(), &v) ? v : doc().view;
}

KvGeMatrix3d worldToDisplay() { return displayToWorld(displayView()).inverse(); }

KvGeMatrix3d userToDisplay() {
  KvGeMatrix3d u;
  if (!ucsToWorld(u)) u = KvGeMatrix3d::kIdentity;
  return worldToDisplay() * u;
}

// The matrix of a coordinate-system argument to the world system; false for a bad argument.
bool systemToWorld(const resbuf* rb, KvGeMatrix3d& out) {
  if (!rb) return false;
  switch (rb->restype) {
    case RTSHORT:
    case RTLONG: {
      int code = rb->restype == RTSHORT ? rb->resval.i16 : rb->resval.i32;
      switch (code) {
        case 0:
          out = KvGeMatrix3d::kIdentity;
          return true;
        case 1:
          return ucsToWorld(out);
        case 2:
          out = displayToWorld(displayView());
          return true;
        case 3: {
          KvEdView v = displayView();
          out = displayToWorld(v) * paperToDisplay(v);
          return true;
        }
        default:
          return false;
      }
    }
    case RTENAME: {
      double n[3];
      if (!entityNormal(rb->resval.name, n)) return false;
      out = KvGeMatrix3d::planeToWorld(KvGeVector3d(n[0], n[1], n[2]));
      return true;
    }
    case RT3DPOINT: {
      const double* n = rb->resval.point;
      if (n[0] == 0 && n[1] == 0 && n[2] == 0) return false;
      out = KvGeMatrix3d::planeToWorld(KvGeVector3d(n[0], n[1], n[2]));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kvinput

using namespace kvinput;

KvEdView kvedGetView() { return doc().view; }

std::vector<KvEdView>& kvedViewHistory(int viewport) { return doc().viewHistory[viewport]; }

void kvedSetView(const KvEdView& view) {
  kvinput::guarded([&]() -> int {
    KvEdView v = view;
    double len = std::sqrt(v.direction[0] * v.direction[0] + v.direction[1] * v.direction[1] +
                           v.direction[2] * v.direction[2]);
    if (!(len > 0) || !std::isfinite(len)) {
      v.direction[0] = v.direction[1] = 0;
      v.direction[2] = 1;
    }
    if (!(v.height > 0)) v.height = doc().view.height;
    if (!(v.vpHeight > 0)) v.vpHeight = doc().view.vpHeight;
    doc().view = v;
    return RTNORM;
  });
}

extern "C" int kvedTrans(const double* pt, const resbuf* from, const resbuf* to, int disp, double* result) {
  return kvinput::guarded([&]() -> int {
    if (!pt || !result) return RTERROR;
    KvGeMatrix3d f, t;
    if (!systemToWorld(from, f) || !systemToWorld(to, t)) return RTERROR;
    KvGeMatrix3d inv;
    if (!t.inverse(inv)) return RTERROR;
    KvGeMatrix3d m = inv * f;
    double r[3];
    for (int i = 0; i < 3; ++i) {
      r[i] = m.entry[i][0] * pt[0] + m.entry[i][1] * pt[1] + m.entry[i][2] * pt[2];
      if (!disp) r[i] += m.entry[i][3];
    }
    for (int i = 0; i < 3; ++i) result[i] = r[i];
    return RTNORM;
  });
}
