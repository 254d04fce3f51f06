// The geometry kernel library's table (see kvge_kernel.h): the members of its classes as this
// library defines them. Built only into the kernel's library, whose version script keeps every
// other symbol to itself, so each address here is this library's own definition.
#include "korvane/ge/kvge_kernel.h"

#include <utility>

// The table is built on the first call and the same object is handed out after that. As a
// function-local static it is initialised once even when several threads arrive together, and
// being const it needs no lock to read.
const KvGeKernel& KvGeKernel::make() {
  static const KvGeKernel table = [] {
    KvGeKernel k;
    // The address of a constructor cannot be taken, so lambdas stand in for the constructors. Each
    // builds a temporary and assigns it to self, which must therefore already be a live object and
    // not raw memory.
    k.regionMake = [](KvGeRegion& self) { self = KvGeRegion(); };
    k.regionCopy = [](KvGeRegion& self, const KvGeRegion& other) { self = KvGeRegion(other); };
    // other is a named lvalue here, so without std::move this would choose the copy constructor
    // and leave the source holding its faces.
    k.regionMove = [](KvGeRegion& self, KvGeRegion& other) { self = KvGeRegion(std::move(other)); };
    k.regionDeleteFaces = [](KvGeRegion::Faces* faces) { KvGeRegion::FacesDeleter()(faces); };
    // operator= is overloaded for copy and move, and the cast names the signature wanted. The next
    // entry takes the other overload the same way.
    k.regionCopyAssign = static_cast<KvGeRegion& (KvGeRegion::*)(const KvGeRegion&)>(&KvGeRegion::operator=);
    k.regionMoveAssign = static_cast<KvGeRegion& (KvGeRegion::*)(KvGeRegion&&)>(&KvGeRegion::operator=);
    k.regionIsEmpty = &KvGeRegion::isEmpty;
    k.regionNumFaces = &KvGeRegion::numFaces;
    k.regionFromCurves = &KvGeRegion::fromCurves;
    k.regionBooleanOper = &KvGeRegion::booleanOper;
    k.regionArea = &KvGeRegion::area;
    k.regionGetPlane = &KvGeRegion::getPlane;
    k.regionTransformBy = &KvGeRegion::transformBy;
    k.regionFaces = &KvGeRegion::faces;
    k.regionGetCurves = &KvGeRegion::getCurves;
    k.regionToStream = &KvGeRegion::toStream;
    k.regionFromStream = &KvGeRegion::fromStream;
    k.regionCrc32 = &KvGeRegion::crc32;

    k.solidCopy = [](KvGeSolid& self, const KvGeSolid& other) { self = KvGeSolid(other); };
    k.solidDeleteBody = [](KvGeSolid::Body* body) { KvGeSolid::BodyDeleter()(body); };
    k.solidCopyAssign = static_cast<KvGeSolid& (KvGeSolid::*)(const KvGeSolid&)>(&KvGeSolid::operator=);
    k.solidIsEmpty = &KvGeSolid::isEmpty;
    k.solidExtrude = &KvGeSolid::extrude;
    k.solidRevolve = &KvGeSolid::revolve;
    k.solidBooleanOper = &KvGeSolid::booleanOper;
    k.solidSlice = &KvGeSolid::slice;
    k.solidTransformBy = &KvGeSolid::transformBy;
    k.solidVolume = &KvGeSolid::volume;
    k.solidArea = &KvGeSolid::area;
    k.solidGetExtents = &KvGeSolid::getExtents;
    k.solidToStream = &KvGeSolid::toStream;
    k.solidFromStream = &KvGeSolid::fromStream;

    k.areasMake = [](KvGeAreas& self) {
      KvGeAreas made;
      // Only m_faces changes hands. What self held before goes into made and ends with it when the
      // lambda returns.
      std::swap(self.m_faces, made.m_faces);
    };
    k.areasDeleteFaces = [](KvGeAreas::Faces* faces) { KvGeAreas::FacesDeleter()(faces); };
    k.areasBuild = &KvGeAreas::build;
    k.areasNumFaces = &KvGeAreas::numFaces;
    k.areasFaceAround = &KvGeAreas::faceAround;
    k.areasLoopsOf = &KvGeAreas::loopsOf;

    k.occNearestParam = &KvGeOcc::nearestParam;
    k.occNormalPoint = &KvGeOcc::normalPoint;
    k.occIntersect = &KvGeOcc::intersect;
    k.occInterpolate = &KvGeOcc::interpolate;
    k.occApproximate = &KvGeOcc::approximate;
    k.occLength = &KvGeOcc::length;
    k.occBoundBlock = &KvGeOcc::boundBlock;
    k.occRoundTrip = &KvGeOcc::roundTrip;
    k.occEvaluate = &KvGeOcc::evaluate;
    return k;
  }();
  return table;
}

// C linkage keeps the name unmangled, so it can be looked up by its plain spelling. The pointer is
// never null and refers to the static table, so the caller must not delete it.
extern "C" const KvGeKernel* kvgeKernelEntry() { return &KvGeKernel::make(); }
