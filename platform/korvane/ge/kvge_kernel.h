// The geometry kernel's library. The sources of this floor that call OpenCASCADE (kvge_areas.cpp,
// kvge_occ.cpp, kvge_region.cpp, kvge_shape_check.cpp, kvge_solid.cpp) are built into a library
// of their own, libkvge_kernel.so beside the host's library, which the host loads the first time
// something needs it: a region, a solid, a spline's fit, extents or intersections, an area of
// boundary hatching. A run that needs none of these never maps OpenCASCADE's libraries, whose
// relocation was most of the cost of starting the program.
//
// Both libraries define the members of KvGeRegion, KvGeSolid, KvGeAreas and KvGeOcc: the kernel's
// library the real ones (those sources, unchanged), kept to itself (its version script exports
// nothing but kvgeKernelEntry); the host's library one-line forwards (kvge_kernel.cpp) that reach
// them through the table below. Callers see one class either way. The objects the kernel makes
// (a region's faces, a solid's body, the areas' faces) are deleted by it, through the classes'
// deleters, so that the host destroys these classes without OpenCASCADE's types.
//
// When the library cannot be loaded the host says so once on standard error and goes on: each
// forward answers as the kernel's failure would (no faces, eNotApplicable, false), and a stream
// is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvane/ge/kvge_areas.h"
#include "korvane/ge/kvge_occ.h"
#include "korvane/ge/kvge_region.h"
#include "korvane/ge/kvge_solid.h"

// The kernel's members, as the kernel's library defines them. The special members that cannot be
// pointed to are functions over the object: made (construct in place of a default-constructed
// one), copied into one, moved into one; deleteX deletes what the kernel made.
struct KvGeKernel {
  // sizeof(KvGeKernel) as the kernel's library was built: a library of another build is refused.
  size_t size = sizeof(KvGeKernel);

  // KvGeRegion
  void (*regionMake)(KvGeRegion& self) = nullptr;
  void (*regionCopy)(KvGeRegion& self, const KvGeRegion& other) = nullptr;
  void (*regionMove)(KvGeRegion& self, KvGeRegion& other) = nullptr;
  void (*regionDeleteFaces)(KvGeRegion::Faces* faces) = nullptr;
  KvGeRegion& (KvGeRegion::*regionCopyAssign)(const KvGeRegion&) = nullptr;
  KvGeRegion& (KvGeRegion::*regionMoveAssign)(KvGeRegion&&) = nullptr;
  bool (KvGeRegion::*regionIsEmpty)() const = nullptr;
  int (KvGeRegion::*regionNumFaces)() const = nullptr;
  Kv::ErrorStatus (*regionFromCurves)(const KvArray<const KvGeCurve3d*>&, std::vector<KvGeRegion>&,
                                      double) = nullptr;
  Kv::ErrorStatus (KvGeRegion::*regionBooleanOper)(KvGeRegion::BoolOperType, const KvGeRegion&) = nullptr;
  double (KvGeRegion::*regionArea)() const = nullptr;
  bool (KvGeRegion::*regionGetPlane)(KvGePlane&) const = nullptr;
  Kv::ErrorStatus (KvGeRegion::*regionTransformBy)(const KvGeMatrix3d&) = nullptr;
  std::vector<KvGeRegion> (KvGeRegion::*regionFaces)() const = nullptr;
  Kv::ErrorStatus (KvGeRegion::*regionGetCurves)(KvArray<KvGeCurve3d*>&) const = nullptr;
  std::vector<unsigned char> (KvGeRegion::*regionToStream)() const = nullptr;
  Kv::ErrorStatus (*regionFromStream)(const unsigned char*, size_t, KvGeRegion&, std::string*) = nullptr;
  uint32_t (*regionCrc32)(const unsigned char*, size_t) = nullptr;

  // KvGeSolid (an empty solid holds nothing of the kernel's: made, moved and deleted here)
  void (*solidCopy)(KvGeSolid& self, const KvGeSolid& other) = nullptr;
  void (*solidDeleteBody)(KvGeSolid::Body* body) = nullptr;
  KvGeSolid& (KvGeSolid::*solidCopyAssign)(const KvGeSolid&) = nullptr;
  bool (KvGeSolid::*solidIsEmpty)() const = nullptr;
  Kv::ErrorStatus (KvGeSolid::*solidExtrude)(const KvGeRegion&, double, double) = nullptr;
  Kv::ErrorStatus (KvGeSolid::*solidRevolve)(const KvGeRegion&, const KvGePoint3d&, const KvGeVector3d&,
                                             double) = nullptr;
  Kv::ErrorStatus (KvGeSolid::*solidBooleanOper)(KvGeSolid::BoolOperType, const KvGeSolid&) = nullptr;
  Kv::ErrorStatus (KvGeSolid::*solidSlice)(const KvGePlane&, KvGeSolid*) = nullptr;
  Kv::ErrorStatus (KvGeSolid::*solidTransformBy)(const KvGeMatrix3d&) = nullptr;
  double (KvGeSolid::*solidVolume)() const = nullptr;
  double (KvGeSolid::*solidArea)() const = nullptr;
  bool (KvGeSolid::*solidGetExtents)(KvGePoint3d&, KvGePoint3d&) const = nullptr;
  std::vector<unsigned char> (KvGeSolid::*solidToStream)() const = nullptr;
  Kv::ErrorStatus (*solidFromStream)(const unsigned char*, size_t, KvGeSolid&, std::string*) = nullptr;

  // KvGeAreas
  void (*areasMake)(KvGeAreas& self) = nullptr;
  void (*areasDeleteFaces)(KvGeAreas::Faces* faces) = nullptr;
  bool (KvGeAreas::*areasBuild)(const KvGeOutline&) = nullptr;
  int (KvGeAreas::*areasNumFaces)() const = nullptr;
  int (KvGeAreas::*areasFaceAround)(const KvGePoint2d&, bool*) const = nullptr;
  bool (KvGeAreas::*areasLoopsOf)(int, std::vector<KvGeAreas::Loop>&) const = nullptr;

  // KvGeOcc
  bool (*occNearestParam)(const KvGeNurbCurve3d&, const KvGePoint3d&, double&) = nullptr;
  bool (*occNormalPoint)(const KvGeNurbCurve3d&, const KvGePoint3d&, double&) = nullptr;
  bool (*occIntersect)(const KvGeNurbCurve3d&, const KvGeNurbCurve3d&, double, const KvGePlane*,
                       KvArray<KvGeCurveIntersection3d>&) = nullptr;
  bool (*occInterpolate)(const KvGePoint3dArray&, const KvGeVector3d*, const KvGeVector3d*,
                         KvGeNurbCurve3d&) = nullptr;
  bool (*occApproximate)(const KvGePoint3dArray&, int, double, KvGeNurbCurve3d&) = nullptr;
  bool (*occLength)(const KvGeNurbCurve3d&, double, double, double, double&) = nullptr;
  bool (*occBoundBlock)(const KvGeNurbCurve3d&, KvGeBoundBlock3d&) = nullptr;
  bool (*occRoundTrip)(const KvGeNurbCurve3d&, KvGeNurbCurve3d&) = nullptr;
  bool (*occEvaluate)(const KvGeNurbCurve3d&, double, int, KvGePoint3d&, KvGeVector3dArray&) = nullptr;

  // The kernel library's table (kvge_kernel_entry.cpp).
  static const KvGeKernel& make();
};

// The one symbol the kernel's library exports: its table.
extern "C" const KvGeKernel* kvgeKernelEntry();

// The host's side (kvge_kernel.cpp): the kernel's table, its library loaded at the first call;
// null when it cannot be loaded (said once on standard error). Safe from any thread.
const KvGeKernel* kvgeKernel();
// Whether the kernel's library is loaded now (nothing is loaded by asking).
bool kvgeKernelLoaded();
