// The host's side of the geometry kernel's library (see kvge_kernel.h): loading it beside the
// host's library when first needed, and the members of the kernel's classes as forwards to the
// library's own. Where the library could not be loaded, each answers as the kernel's failure.
#include "korvane/ge/kvge_kernel.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <utility>

namespace {

// Set once by load() and read by kvgeKernelLoaded(). It is kept apart from the static in
// kvgeKernel(), since reading that one would start the load; it is atomic because the question may
// come from another thread while the load runs.
std::atomic<bool> g_loaded{false};

// The folder of the library that holds this code (the host's), with its slash.
std::string hostLibraryFolder() {
  // dladdr names the file that an address was mapped from, so the address of a function defined
  // here finds the host's library wherever it is installed. For /opt/app/libhost.so the last slash
  // is at 8 and the first 9 characters, /opt/app/, are returned. With no slash, or when the lookup
  // fails, the result is empty and dlopen gets the bare file name.
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(&kvgeKernel), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Tries the steps in order (open, find the entry, check the table's size), each failure leaving
// its reason in why for the one message at the end. Called only to initialise the static in
// kvgeKernel(), so it runs once in a run.
const KvGeKernel* load() {
  const std::string path = hostLibraryFolder() + KVGE_KERNEL_FILE;
  std::string why;
  // Its own scope: OpenCASCADE's symbols do not join the program's.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror gives the text of the latest failure and clears it, so it is read once, before any
    // other dl call; it may be null, hence the words to fall back on.
    const char* error = ::dlerror();
    why = error ? error : "it cannot be loaded";
  } else if (auto entry = reinterpret_cast<const KvGeKernel* (*)()>(::dlsym(handle, "kvgeKernelEntry")); !entry) {
    why = path + " has no kvgeKernelEntry";
  } else if (const KvGeKernel* kernel = entry(); kernel->size != sizeof(KvGeKernel)) {
    // The forwards find the table's members by their offsets, so a table of another size cannot be
    // used. The size is the table's first member, which lets it be read before the rest of the
    // layout is known to agree.
    why = path + " is of another build of the host";
  } else {
    // Only a table that passed every check counts as loaded. It lives in the library, so the
    // pointer returned is good only while that stays mapped.
    g_loaded = true;
    return kernel;  // the library stays loaded to the end of the run
  }
  std::fprintf(stderr,
               "The geometry kernel is not available (%s): regions, solids, spline fits and boundary "
               "hatching fail.\n",
               why.c_str());
  return nullptr;
}

}  // namespace

// The static is initialised by the first caller while others wait. A null result is kept too: a
// failed load is not tried again in the same run, and later calls cost only a read.
const KvGeKernel* kvgeKernel() {
  static const KvGeKernel* const kernel = load();
  return kernel;
}

bool kvgeKernelLoaded() { return g_loaded; }

// ---------------------------------------------------------------- KvGeRegion

void KvGeRegion::FacesDeleter::operator()(Faces* faces) const noexcept {
  // Only the kernel makes faces: there are some only when it is loaded.
  if (faces) kvgeKernel()->regionDeleteFaces(faces);
}

// The members are default-initialised first, then the kernel constructs its region in their place;
// without the kernel they stay as they are.
KvGeRegion::KvGeRegion() {
  if (const KvGeKernel* k = kvgeKernel()) k->regionMake(*this);
}
KvGeRegion::~KvGeRegion() = default;
// Nothing is copied before the body runs, so without the kernel the copy stays
// default-constructed, whatever the other holds.
KvGeRegion::KvGeRegion(const KvGeRegion& other) {
  if (const KvGeKernel* k = kvgeKernel()) k->regionCopy(*this, other);
}
KvGeRegion& KvGeRegion::operator=(const KvGeRegion& other) {
  // The table's pointer leads to the kernel's definition; calling the operator by name here would
  // come back to this forward without end. The parentheses are needed because a call binds tighter
  // than ->*. Without the kernel the target is left unchanged.
  if (const KvGeKernel* k = kvgeKernel()) (this->*k->regionCopyAssign)(other);
  return *this;
}
KvGeRegion::KvGeRegion(KvGeRegion&& other) noexcept {
  if (const KvGeKernel* k = kvgeKernel()) k->regionMove(*this, other);
}
KvGeRegion& KvGeRegion::operator=(KvGeRegion&& other) noexcept {
  // other has a name and so is an lvalue here; std::move makes it fit the KvGeRegion&& that the
  // table's member takes.
  if (const KvGeKernel* k = kvgeKernel()) (this->*k->regionMoveAssign)(std::move(other));
  return *this;
}

bool KvGeRegion::isEmpty() const {
  const KvGeKernel* k = kvgeKernel();
  // True without the kernel, in step with numFaces() giving 0.
  return !k || (this->*k->regionIsEmpty)();
}

int KvGeRegion::numFaces() const {
  const KvGeKernel* k = kvgeKernel();
  return k ? (this->*k->regionNumFaces)() : 0;
}

Kv::ErrorStatus KvGeRegion::fromCurves(const KvArray<const KvGeCurve3d*>& curves, std::vector<KvGeRegion>& regions,
                                       double tol) {
  const KvGeKernel* k = kvgeKernel();
  // A static member, so the table holds a plain function pointer and no object is applied. Without
  // the kernel, regions is left untouched.
  return k ? k->regionFromCurves(curves, regions, tol) : Kv::eNotApplicable;
}

Kv::ErrorStatus KvGeRegion::booleanOper(BoolOperType op, const KvGeRegion& other) {
  const KvGeKernel* k = kvgeKernel();
  return k ? (this->*k->regionBooleanOper)(op, other) : Kv::eNotApplicable;
}

double KvGeRegion::area() const {
  const KvGeKernel* k = kvgeKernel();
  // The 0 given without the kernel looks the same as a true area of 0; a caller cannot tell them
  // apart here.
  return k ? (this->*k->regionArea)() : 0.0;
}

bool KvGeRegion::getPlane(KvGePlane& plane) const {
  const KvGeKernel* k = kvgeKernel();
  return k && (this->*k->regionGetPlane)(plane);
}

Kv::ErrorStatus KvGeRegion::transformBy(const KvGeMatrix3d& m) {
  const KvGeKernel* k = kvgeKernel();
  return k ? (this->*k->regionTransformBy)(m) : Kv::eNotApplicable;
}

std::vector<KvGeRegion> KvGeRegion::faces() const {
  const KvGeKernel* k = kvgeKernel();
  return k ? (this->*k->regionFaces)() : std::vector<KvGeRegion>();
}

Kv::ErrorStatus KvGeRegion::getCurves(KvArray<KvGeCurve3d*>& curves) const {
  const KvGeKernel* k = kvgeKernel();
  return k ? (this->*k->regionGetCurves)(curves) : Kv::eNotApplicable;
}

std::vector<unsigned char> KvGeRegion::toStream() const {
  const KvGeKernel* k = kvgeKernel();
  return k ? (this->*k->regionToStream)() : std::vector<unsigned char>();
}

Kv::ErrorStatus KvGeRegion::fromStream(const unsigned char* data, size_t size, KvGeRegion& out, std::string* why) {
  // Unlike the operations, which answer eNotApplicable, a stream that cannot be read for want of
  // the kernel is refused as eInvalidInput, with the reason in why if the caller passed one. out
  // is not written then.
  if (const KvGeKernel* k = kvgeKernel()) return k->regionFromStream(data, size, out, why);
  if (why) *why = "the geometry kernel is not available";
  return Kv::eInvalidInput;
}

uint32_t KvGeRegion::crc32(const unsigned char* data, size_t size) {
  const KvGeKernel* k = kvgeKernel();
  return k ? k->regionCrc32(data, size) : 0;
}

// ---------------------------------------------------------------- KvGeSolid

void KvGeSolid::BodyDeleter::operator()(Body* body) const noexcept {
  // Only the kernel makes bodies: there are some only when it is loaded.
  if (body) kvgeKernel()->solidDeleteBody(body);
}

// An empty solid holds nothing of the kernel's: made, moved and deleted without it.
KvGeSolid::KvGeSolid() = default;
KvGeSolid::~KvGeSolid() = default;
KvGeSolid::KvGeSolid(const KvGeSolid& other) {
  // A body exists only if the kernel made it, so the table is not null here and needs no test.
  // Copying an empty solid does not load the library.
  if (other.m_body) kvgeKernel()->solidCopy(*this, other);
}
KvGeSolid& KvGeSolid::operator=(const KvGeSolid& other) {
  // Either side having a body is enough: assigning an empty solid to a full one must still go
  // through the kernel to drop the old body. Between two empty ones there is nothing to do.
  if (m_body || other.m_body) (this->*kvgeKernel()->solidCopyAssign)(other);
  return *this;
}
KvGeSolid::KvGeSolid(KvGeSolid&& other) noexcept = default;
KvGeSolid& KvGeSolid::operator=(KvGeSolid&& other) noexcept = default;

// No body answers at once without loading anything; a solid with a body may still be empty, which
// the kernel decides.
bool KvGeSolid::isEmpty() const { return !m_body || (this->*kvgeKernel()->solidIsEmpty)(); }

Kv::ErrorStatus KvGeSolid::extrude(const KvGeRegion& region, double height, double taperAngle) {
  const KvGeKernel* k = kvgeKernel();
  // This may be the first call on an empty solid, with no body to prove the kernel is there, so
  // the table is tested for null, unlike in volume() or area().
  return k ? (this->*k->solidExtrude)(region, height, taperAngle) : Kv::eNotApplicable;
}

Kv::ErrorStatus KvGeSolid::revolve(const KvGeRegion& region, const KvGePoint3d& axisPoint, const KvGeVector3d& axisDir,
                                   double angle) {
  const KvGeKernel* k = kvgeKernel();
  return k ? (this->*k->solidRevolve)(region, axisPoint, axisDir, angle) : Kv::eNotApplicable;
}

Kv::ErrorStatus KvGeSolid::booleanOper(BoolOperType op, const KvGeSolid& other) {
  const KvGeKernel* k = kvgeKernel();
  return k ? (this->*k->solidBooleanOper)(op, other) : Kv::eNotApplicable;
}

Kv::ErrorStatus KvGeSolid::slice(const KvGePlane& plane, KvGeSolid* otherHalf) {
  const KvGeKernel* k = kvgeKernel();
  return k ? (this->*k->solidSlice)(plane, otherHalf) : Kv::eNotApplicable;
}

Kv::ErrorStatus KvGeSolid::transformBy(const KvGeMatrix3d& m) {
  const KvGeKernel* k = kvgeKernel();
  // Asks for the kernel even when the solid is empty, so without it an empty solid answers
  // eNotApplicable too.
  return k ? (this->*k->solidTransformBy)(m) : Kv::eNotApplicable;
}

double KvGeSolid::volume() const { return m_body ? (this->*kvgeKernel()->solidVolume)() : 0.0; }

double KvGeSolid::area() const { return m_body ? (this->*kvgeKernel()->solidArea)() : 0.0; }

bool KvGeSolid::getExtents(KvGePoint3d& min, KvGePoint3d& max) const {
  // Without a body the result is false and min and max keep the caller's values.
  return m_body && (this->*kvgeKernel()->solidGetExtents)(min, max);
}

std::vector<unsigned char> KvGeSolid::toStream() const {
  return m_body ? (this->*kvgeKernel()->solidToStream)() : std::vector<unsigned char>();
}

Kv::ErrorStatus KvGeSolid::fromStream(const unsigned char* data, size_t size, KvGeSolid& out, std::string* why) {
  if (const KvGeKernel* k = kvgeKernel()) return k->solidFromStream(data, size, out, why);
  if (why) *why = "the geometry kernel is not available";
  return Kv::eInvalidInput;
}

// ---------------------------------------------------------------- KvGeAreas

void KvGeAreas::FacesDeleter::operator()(Faces* faces) const noexcept {
  // Faces come only from the kernel, so a non-null pointer means the table is there.
  if (faces) kvgeKernel()->areasDeleteFaces(faces);
}

KvGeAreas::KvGeAreas() {
  if (const KvGeKernel* k = kvgeKernel()) k->areasMake(*this);
}
KvGeAreas::~KvGeAreas() = default;

bool KvGeAreas::build(const KvGeOutline& outline) {
  const KvGeKernel* k = kvgeKernel();
  return k && (this->*k->areasBuild)(outline);
}

int KvGeAreas::numFaces() const {
  const KvGeKernel* k = kvgeKernel();
  return k ? (this->*k->areasNumFaces)() : 0;
}

int KvGeAreas::faceAround(const KvGePoint2d& point, bool* onCurve) const {
  // Cleared before the kernel is asked for, so that the caller's flag has a value even when the
  // answer is -1 for want of the kernel.
  if (onCurve) *onCurve = false;
  const KvGeKernel* k = kvgeKernel();
  return k ? (this->*k->areasFaceAround)(point, onCurve) : -1;
}

bool KvGeAreas::loopsOf(int face, std::vector<Loop>& loops) const {
  const KvGeKernel* k = kvgeKernel();
  return k && (this->*k->areasLoopsOf)(face, loops);
}

// ---------------------------------------------------------------- KvGeOcc

bool KvGeOcc::nearestParam(const KvGeNurbCurve3d& curve, const KvGePoint3d& p, double& param) {
  const KvGeKernel* k = kvgeKernel();
  return k && k->occNearestParam(curve, p, param);
}

bool KvGeOcc::normalPoint(const KvGeNurbCurve3d& curve, const KvGePoint3d& p, double& param) {
  const KvGeKernel* k = kvgeKernel();
  return k && k->occNormalPoint(curve, p, param);
}

bool KvGeOcc::intersect(const KvGeNurbCurve3d& a, const KvGeNurbCurve3d& b, double tol, const KvGePlane* commonPlane,
                        KvArray<KvGeCurveIntersection3d>& points) {
  const KvGeKernel* k = kvgeKernel();
  if (k) return k->occIntersect(a, b, tol, commonPlane, points);
  // Emptied so that a caller who reuses the array does not take an earlier call's intersections
  // for this one's.
  points.removeAll();
  return false;
}

bool KvGeOcc::interpolate(const KvGePoint3dArray& points, const KvGeVector3d* start, const KvGeVector3d* end,
                          KvGeNurbCurve3d& out) {
  const KvGeKernel* k = kvgeKernel();
  // start and end are handed on as they come, null included.
  return k && k->occInterpolate(points, start, end, out);
}

bool KvGeOcc::approximate(const KvGePoint3dArray& points, int degree, double tol, KvGeNurbCurve3d& out) {
  const KvGeKernel* k = kvgeKernel();
  return k && k->occApproximate(points, degree, tol, out);
}

bool KvGeOcc::length(const KvGeNurbCurve3d& curve, double from, double to, double tol, double& out) {
  const KvGeKernel* k = kvgeKernel();
  return k && k->occLength(curve, from, to, tol, out);
}

bool KvGeOcc::boundBlock(const KvGeNurbCurve3d& curve, KvGeBoundBlock3d& out) {
  const KvGeKernel* k = kvgeKernel();
  return k && k->occBoundBlock(curve, out);
}

bool KvGeOcc::roundTrip(const KvGeNurbCurve3d& in, KvGeNurbCurve3d& out) {
  const KvGeKernel* k = kvgeKernel();
  return k && k->occRoundTrip(in, out);
}

bool KvGeOcc::evaluate(const KvGeNurbCurve3d& curve, double param, int numDeriv, KvGePoint3d& point,
                       KvGeVector3dArray& derivatives) {
  const KvGeKernel* k = kvgeKernel();
  return k && k->occEvaluate(curve, param, numDeriv, point, derivatives);
}
