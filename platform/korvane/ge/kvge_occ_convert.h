// The converter between the host's NURBS layout and OpenCASCADE's curves, shared by the sources
// of this floor that call OpenCASCADE (kvge_occ.cpp, kvge_region.cpp, kvge_areas.cpp). Its types are only
// declared here: no OpenCASCADE header is included outside those sources, and nothing above the
// geometry floor includes this one.
#pragma once

#include "korvane/ge/kvge_nurb_curve3d.h"

namespace opencascade {
template <class T>
class handle;
}
class Geom_BSplineCurve;

namespace kvgeocc {

// Runs an operation of OpenCASCADE, which reports failures by exceptions (Standard_Failure and
// its kinds): any exception is a false answer.
template <class F>
bool guarded(F f) {
  try {
    return f();
  } catch (...) {
    return false;
  }
}

// The host's curve as OpenCASCADE's (throws what OpenCASCADE throws).
opencascade::handle<Geom_BSplineCurve> toOcc(const KvGeNurbCurve3d& c);
// OpenCASCADE's curve in the host's layout; false when the host refuses its data.
bool fromOcc(const opencascade::handle<Geom_BSplineCurve>& g, KvGeNurbCurve3d& out);

}  // namespace kvgeocc
