// The sweep features of part descriptions: regions extruded along their normal and revolved
// about an axis, by a distance or an angle, or up to planes.
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "korvane/db/kvdb_hatches.h"
#include "korvane/ge/kvge_plane.h"
#include "mavren/mv_system.h"
#include "mavren/mv_xml_cast.h"
#include "mv_cast.h"
#include "mv_korv_xml_read.h"
#include "mv_korv_xml_solids.h"

namespace {

using SolidPtr = std::unique_ptr<KvDb3dSolid>;
using RegionPtr = std::unique_ptr<KvDbRegion>;

constexpr double kTwoPi = 2 * std::numbers::pi;

double systemTol() { return MvSystem::tolerance().equalPoint(); }

// Planes that are one plane, whichever way their normals point.
bool samePlane(const MvPlane& a, const MvPlane& b, const MvTol& tol) {
  return a.normal().isParallelTo(b.normal(), tol) && a.isOn(b.pointOnPlane(), tol);
}
bool codirectional(const MvVector& a, const MvVector& b, const MvTol& tol) {
  return a.normal().isEqualTo(b.normal(), tol);
}
bool lineInPlane(const MvDbXLine& line, const MvPlane& plane, const MvTol& tol) {
  return plane.isOn(line.basePoint(), tol) && std::fabs(line.direction().dot(plane.normal())) <= tol.equalVector();
}

// How far pt lies from the plane along the unit direction n (signed); false for a plane along n.
bool distanceAlong(const MvPlane& plane, const MvPoint& pt, const MvVector& n, double& s) {
  const double c = plane.normal().dot(n);
  if (std::fabs(c) <= MvSystem::tolerance().equalVector() || !std::isfinite(c)) return false;
  s = -plane.signedDistanceTo(pt) / c;
  return std::isfinite(s);
}

// The first top-level loop of a region, or null.
const MvDbLoop* firstLoop(const MvDbRegion& region) {
  return region.numSubLoops(0) > 0 ? region.loopData(region.loopAt(0, 0)) : nullptr;
}

// A run of straight pieces along one line, each following the one before it forward, every end
// within the format's tolerance of the next start and every point within half of it of the line
// of the run's first piece: the one piece from the run's start to its end stays within the
// tolerance of every piece of the run.
class StraightRun {
 public:
  explicit StraightRun(const MvDbLine& first)
      : m_start(first.startPoint()), m_end(first.endPoint()), m_along((first.endPoint() - first.startPoint()).normal()) {}
  // Whether the piece continues the run (then it does).
  bool extend(const MvDbLine& next) {
    const double tol = mvxml::featureTol().equalPoint();
    const MvPoint &a = next.startPoint(), &b = next.endPoint();
    const auto offLine = [&](const MvPoint& p) { return (p - m_start).cross(m_along).length(); };
    const auto along = [&](const MvPoint& p) { return (p - m_start).dot(m_along); };
    if (!(a.distanceTo(m_end) <= tol) || !((b - a).dot(m_along) > 0) || !(along(b) > along(m_end)) ||
        !(offLine(a) <= tol / 2) || !(offLine(b) <= tol / 2))
      return false;
    m_end = b;
    return true;
  }
  MvDbLine* piece() const { return new MvDbLine(m_start, m_end); }

 private:
  MvPoint m_start, m_end;
  MvVector m_along;  // unit
};

// The loop with each run of straight pieces along one line made one piece: the kernel works on
// every edge it is given, and a side cut into thousands of pieces costs it that many. The loop
// is taken from a piece that does not continue the one before it, so that no run goes round its
// closing point.
std::unique_ptr<MvDbLoop> mergedLoop(const MvDbLoop& loop) {
  const int n = loop.numCurves();
  const auto line = [&](int i) { return dynamic_cast<const MvDbLine*>(loop.curveAt(((i % n) + n) % n)); };
  int first = 0;
  for (int i = 0; i < n; ++i) {
    const MvDbLine *before = line(i - 1), *here = line(i);
    if (!before || !here || !StraightRun(*before).extend(*here)) {
      first = i;
      break;
    }
  }
  std::vector<std::unique_ptr<MvDbCurve>> pieces;
  std::unique_ptr<StraightRun> run;
  for (int k = 0; k < n; ++k) {
    const MvDbCurve* c = loop.curveAt((first + k) % n);
    if (!c) return nullptr;
    const MvDbLine* l = line(first + k);
    if (run && l && run->extend(*l)) continue;
    if (run) pieces.emplace_back(run->piece());
    run.reset();
    if (l) run = std::make_unique<StraightRun>(*l);
    else pieces.emplace_back(static_cast<MvDbCurve*>(c->clone()));
  }
  if (run) pieces.emplace_back(run->piece());
  auto out = std::make_unique<MvDbLoop>();
  out->setOuter(loop.isOuter());
  out->setNormal(loop.normal());
  for (auto& p : pieces)
    if (out->appendCurve(p.release()) != 0) return nullptr;
  return out;
}

// The most pieces of a loop the kernel is given (after the runs along one line are merged): the
// kernel makes a loop's face and sweeps it in time that grows with its pieces, but its Boolean
// operations on a body with such a face grow faster.
constexpr int kMaxLoopPieces = 100000;

// The region's loops under the node, merged, into the copy under its node; false for a loop that
// cannot be merged or, with the reason shown, one of too many pieces.
bool mergeLoops(const MvDbRegion& region, unsigned from, MvDbRegion& copy, unsigned to) {
  for (int i = 0; i < region.numSubLoops(from); ++i) {
    const unsigned child = region.loopAt(from, i);
    const MvDbLoop* loop = region.loopData(child);
    std::unique_ptr<MvDbLoop> merged = loop ? mergedLoop(*loop) : nullptr;
    if (!merged) return false;
    if (merged->numCurves() > kMaxLoopPieces) {
      mvKorvReportRefusal("a loop of " + std::to_string(merged->numCurves()) + " pieces (at most " +
                          std::to_string(kMaxLoopPieces) + ")");
      return false;
    }
    const unsigned made = copy.addLoop(to, merged.release());
    if (made == 0 || !mergeLoops(region, child, copy, made)) return false;
  }
  return true;
}

// The host region swept by a feature, or null. A region thinner than the tolerance (a loop that
// doubles back on itself) is refused: the kernel sweeps it into a degenerate solid that a later
// boolean fails half-way through, leaking what it had built.
RegionPtr hostRegion(const MvDbRegion& given) {
  MvDbRegion region(given.plane());
  if (!mergeLoops(given, 0, region, 0)) return nullptr;
  RegionPtr host(MvCast::from(&region, nullptr));
  MvExtents ext;
  double area = 0;
  if (host && (region.getGeomExtents(ext) != 0 || !ext.isValid() || host->getArea(area) != Kv::eOk ||
               !(std::fabs(area) > systemTol() * (ext.maxPoint() - ext.minPoint()).length()))) {
    mvKorvReportRefusal("a region has no area");
    host.reset();
  }
  return host;
}

int sweep(SolidPtr& solid, const KvDbRegion& region, double height, double taper) {
  solid = std::make_unique<KvDb3dSolid>();
  return solid->extrude(&region, height, taper) == Kv::eOk ? 0 : 1;
}

int turn(SolidPtr& solid, const KvDbRegion& region, const MvDbXLine& axis, double angle) {
  solid = std::make_unique<KvDb3dSolid>();
  return solid->revolve(&region, mvCast(axis.basePoint()), mvCast(axis.direction()), angle) == Kv::eOk ? 0 : 1;
}

// Keeps the part of the solid on the side the cut plane's normal points to.
int cut(KvDb3dSolid& solid, const KvGePlane& plane) {
  KvDb3dSolid* other = nullptr;
  const Kv::ErrorStatus es = solid.getSlice(plane, false, other);
  delete other;
  return es == Kv::eOk ? 0 : 1;
}

// A solid from two sweeps of the same region joined (a distance or an angle split about it).
template <class Sweep>
int twoWays(SolidPtr& solid, Sweep&& sweepBy, double amount) {
  SolidPtr other;
  if (sweepBy(solid, amount * 0.5) != 0 || sweepBy(other, amount * -0.5) != 0) return 1;
  return mvxml::combine(*solid, *other, KvDb3dSolid::kBoolUnite);
}

// What both sweep features read first: the name, the combine code and the region.
int readSweep(const XmlNodePtr& node, const char* name, int& code, std::unique_ptr<MvDbRegion>& region) {
  if (mvxml::checkName(node, name) != 0) return 1;
  std::string op;
  if (!mvxml::attribute(node, "booleanOp", op)) return 1;
  code = mvxml::booleanCode(op);
  std::string refusal;
  region.reset(MvXMLCast::toRegion(MvXMLCast::namedChild(node, "Region"), &refusal));
  if (!region) mvKorvReportRefusal(refusal);
  return region ? 0 : 1;
}

// The planes of an extent element: 0 when there are exactly count of them.
int readPlanes(const XmlNodePtr& extent, MvArray<MvPlane>& planes, int count) {
  return MvXMLCast::getPlaneChildren(extent, planes) == 0 && planes.count() == count ? 0 : 1;
}

}  // namespace

int MvKorvXMLCast::extrude(const XmlNodePtr& node, KvDb3dSolid& body) {
  if (!node) return 3;
  int code = 0;
  std::unique_ptr<MvDbRegion> region;
  if (readSweep(node, "Extrude", code, region) != 0) return 1;
  const MvTol tol = mvxml::featureTol();
  double taper = 0;
  if (XmlNodePtr t = MvXMLCast::namedChild(node, "TaperAngle"))
    if (MvXMLCast::getDoubleChild(t, "Angle", "a", taper) != 0) return 1;
  SolidPtr feature;
  MvArray<MvPlane> planes;
  double h = 0;
  if (XmlNodePtr e = MvXMLCast::namedChild(node, "Height")) {
    RegionPtr host = hostRegion(*region);
    if (MvXMLCast::getDoubleChild(e, "Length", "l", h) != 0 || !host || sweep(feature, *host, h, taper) != 0) return 1;
  } else if (XmlNodePtr e = MvXMLCast::namedChild(node, "MidHeight")) {
    RegionPtr host = hostRegion(*region);
    if (MvXMLCast::getDoubleChild(e, "Length", "l", h) != 0 || !host) return 1;
    if (twoWays(feature, [&](SolidPtr& s, double d) { return sweep(s, *host, d, taper); }, h) != 0) return 1;
  } else if (XmlNodePtr e = MvXMLCast::namedChild(node, "ToPlane")) {
    if (readPlanes(e, planes, 1) != 0 || toPlaneExtrude(feature, planes[0], *region, taper, tol) != 0) return 1;
  } else if (XmlNodePtr e = MvXMLCast::namedChild(node, "FromTo")) {
    if (readPlanes(e, planes, 2) != 0 || fromToExtrude(feature, planes[0], planes[1], *region, taper, tol) != 0)
      return 1;
  } else {
    return 0;
  }
  return mvxml::combine(body, *feature, code);
}

int MvKorvXMLCast::revolve(const XmlNodePtr& node, KvDb3dSolid& body) {
  if (!node) return 3;
  int code = 0;
  std::unique_ptr<MvDbRegion> region;
  if (readSweep(node, "Revolve", code, region) != 0) return 1;
  const MvTol tol = mvxml::featureTol();
  std::unique_ptr<MvDbXLine> axis(MvXMLCast::toXLine(MvXMLCast::namedChild(node, "Line")));
  if (!axis) return 1;
  MvVector dir = axis->direction();
  if (dir.normalize() != 0 || axis->setDirection(dir) != 0) return 1;
  SolidPtr feature;
  MvArray<MvPlane> planes;
  double angle = 0;
  if (XmlNodePtr e = MvXMLCast::namedChild(node, "RotAngle")) {
    RegionPtr host = hostRegion(*region);
    if (MvXMLCast::getDoubleChild(e, "Angle", "a", angle) != 0 || !host || turn(feature, *host, *axis, angle) != 0)
      return 1;
  } else if (XmlNodePtr e = MvXMLCast::namedChild(node, "MidRotAngle")) {
    RegionPtr host = hostRegion(*region);
    if (MvXMLCast::getDoubleChild(e, "Angle", "a", angle) != 0 || !host) return 1;
    if (twoWays(feature, [&](SolidPtr& s, double a) { return turn(s, *host, *axis, a); }, angle) != 0) return 1;
  } else if (XmlNodePtr e = MvXMLCast::namedChild(node, "ToPlane")) {
    if (readPlanes(e, planes, 1) != 0 || toPlaneRevolve(feature, planes[0], *axis, *region, tol) != 0) return 1;
  } else if (XmlNodePtr e = MvXMLCast::namedChild(node, "FromTo")) {
    if (readPlanes(e, planes, 2) != 0 || fromToRevolve(feature, planes[0], planes[1], *axis, *region, tol) != 0)
      return 1;
  } else {
    return 1;
  }
  // The box round the turned region: the kernel's own takes long for surfaces of revolution.
  MvExtents ext;
  if (region->getGeomExtents(ext) != 0 || !ext.isValid()) return 1;
  const MvPoint lo = ext.minPoint(), hi = ext.maxPoint();
  double from = 0, to = 0, radius = 0;
  for (int k = 0; k < 8; ++k) {
    const MvPoint corner(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z);
    const MvVector off = corner - axis->basePoint();
    const double t = off.dot(axis->direction());
    from = k ? std::min(from, t) : t;
    to = k ? std::max(to, t) : t;
    radius = std::max(radius, (off - axis->direction() * t).length());
  }
  const KvDbExtents box = mvxml::aroundAxis(axis->basePoint(), axis->direction(), radius, from, to);
  return mvxml::combine(body, *feature, code, &box);
}

int MvKorvXMLCast::getLoopPtinGeneralPos(const MvPlane& first, const MvPlane& second, const MvDbLoop& loop,
                                         MvPoint& point, const MvTol& tol) {
  if (loop.numCurves() == 0 || samePlane(first, second, tol)) return 3;
  MvPlane own;
  const bool havePlane = loop.getPlane(own) == 0;
  const bool onA = havePlane && samePlane(own, first, tol);
  const bool onB = havePlane && samePlane(own, second, tol);
  if (onA && onB) return 1;
  for (int i = 0; i < loop.numCurves(); ++i) {
    const MvDbCurve* c = loop.curveAt(i);
    double t0 = 0, t1 = 0;
    MvPoint p;
    if (!c || c->getParamRange(t0, t1) != 0 || c->getPointAtParam(p, (t0 + t1) * 0.5) != 0) return 1;
    const bool accept = onB   ? !first.isOn(p, tol)
                        : onA ? !second.isOn(p, tol)
                              : !first.isOn(p, tol) && !second.isOn(p, tol);
    if (accept) {
      point = p;
      return 0;
    }
  }
  return 1;
}

int MvKorvXMLCast::extrPlanesRelToReg(const MvPlane& first, const MvPlane& second, const MvDbRegion& region,
                                      RelPos& relPos, const MvTol& tol) {
  relPos = kUndetermined;
  if (region.numSubLoops(0) == 0 || samePlane(first, second, tol)) return 3;
  const bool inP1 = samePlane(region.plane(), first, tol);
  const bool inP2 = samePlane(region.plane(), second, tol);
  const MvDbLoop* loop = firstLoop(region);
  if (!loop) return 1;
  MvPoint pt;
  if (int rc = getLoopPtinGeneralPos(first, second, *loop, pt, tol)) return rc;
  const MvVector n = region.plane().normal();
  if (inP1) {
    relPos = kInFirst;
    return 0;
  }
  // A plane along the normal is never reached by the sweep.
  double s1 = 0, s2 = 0;
  if (!distanceAlong(first, pt, n, s1)) return 3;
  if (inP2) {
    relPos = s1 > 0 ? kInSecondAhead : kInSecondBehind;
    return 0;
  }
  if (!distanceAlong(second, pt, n, s2)) return 3;
  if (s1 < 0)
    relPos = s2 < s1 ? kBehindSecondFar : s2 < 0 ? kBehindFirstFar : kAround;
  else
    relPos = s2 > s1 ? kAheadSecondFar : s2 > 0 ? kAheadFirstFar : kAroundReversed;
  return 0;
}

int MvKorvXMLCast::getExtHeight(const MvDbRegion& region, const MvPlane& plane, double taper, double& height,
                                bool behind) {
  const double c = behind ? -std::cos(taper) : std::cos(taper);
  const double sn = std::sin(taper);
  const double k = 1 / std::sqrt(1 + sn * sn);
  const MvPoint o = region.plane().pointOnPlane();
  const MvVector n = region.plane().normal();
  const MvTol& sys = MvSystem::tolerance();
  MvMatrix local;
  if (!((n - MvVector::kZAxis).isZeroLength(sys) && std::fabs(o.z) <= sys.equalPoint())) {
    const MvVector u = n.perpend();
    const MvVector v = n.cross(u).normal();
    if (MvMatrix::coordSystem(o, u, v, n).inverse(local) != 0) return 1;
  }
  MvPoint po = plane.pointOnPlane();
  MvVector pn = plane.normal();
  po.transformBy(local);
  pn.transformBy(local);
  MvPlane p;
  MvDbRegion clone(region);
  MvExtents ext;
  if (p.set(po, pn) != 0 || clone.transformBy(local) != 0 || clone.getGeomExtents(ext) != 0 || !ext.isValid()) return 1;
  const MvPoint lo = ext.minPoint(), hi = ext.maxPoint();
  struct Corner {
    MvPoint at;
    MvVector ray;
  };
  const Corner corners[] = {
      {{lo.x, lo.y, 0}, MvVector(sn, sn, c) * k},
      {{hi.x, lo.y, 0}, MvVector(-sn, sn, c) * k},
      {{lo.x, hi.y, 0}, MvVector(sn, -sn, c) * k},
      {{hi.x, hi.y, 0}, MvVector(-sn, -sn, c) * k},
  };
  double best = 0;
  bool firstCorner = true;
  for (const Corner& corner : corners) {
    const double along = p.normal().dot(corner.ray);
    if (std::fabs(along) <= sys.equalVector()) return 1;
    const double lambda = -p.signedDistanceTo(corner.at) / along;
    if (firstCorner || lambda > best) best = lambda;
    firstCorner = false;
  }
  if (!(best > 0) || !std::isfinite(best)) return 1;
  height = best * c;
  return 0;
}

int MvKorvXMLCast::toPlaneExtrudeData(const MvPlane& plane, const MvDbRegion& region, double taper, double& height,
                                      KvGePlane& cutPlane, const MvTol& tol) {
  const MvVector n = region.plane().normal();
  if (region.numSubLoops(0) == 0 || std::fabs(n.dot(plane.normal())) <= tol.equalVector()) return 3;
  height = 0;
  const MvDbLoop* loop = firstLoop(region);
  MvPoint pt;
  double s = 0;
  if (!loop || getLoopPtinGeneralPos(region.plane(), plane, *loop, pt, tol) != 0 || !distanceAlong(plane, pt, n, s))
    return 1;
  const bool behind = s < 0;
  MvVector pn = plane.normal();
  const double facing = pn.dot(n);
  if ((s < 0 && facing < 0) || (s >= 0 && facing > 0)) pn = -pn;
  MvPlane target;
  if (target.set(plane.pointOnPlane(), pn) != 0 || getExtHeight(region, target, taper, height, behind) != 0) return 1;
  cutPlane = KvGePlane(mvCast(target.pointOnPlane()), mvCast(pn.normal()));
  return 0;
}

int MvKorvXMLCast::toPlaneExtrude(std::unique_ptr<KvDb3dSolid>& solid, const MvPlane& plane,
                                  const MvDbRegion& region, double taper, const MvTol& tol) {
  RegionPtr host = hostRegion(region);
  solid = std::make_unique<KvDb3dSolid>();
  double height = 0;
  KvGePlane cutPlane;
  if (!host || toPlaneExtrudeData(plane, region, taper, height, cutPlane, tol) != 0) return 1;
  if (solid->extrude(host.get(), height, taper) != Kv::eOk) return 1;
  return cut(*solid, cutPlane);
}

// Each sweep is cut to its own plane before the two are combined: the host keeps the side of a
// cut that the plane's normal points to, which is the region's side, so cutting the combined
// solid would take the slab between the planes away with the rest.
int MvKorvXMLCast::fromToExtrude(std::unique_ptr<KvDb3dSolid>& solid, const MvPlane& first, const MvPlane& second,
                                 const MvDbRegion& region, double taper, const MvTol& tol) {
  RelPos rel = kUndetermined;
  if (extrPlanesRelToReg(first, second, region, rel, tol) != 0) return 1;
  switch (rel) {
    case kNotProduced:
    case kInFirst: return toPlaneExtrude(solid, second, region, taper, tol);
    case kInSecondAhead:
    case kInSecondBehind: return toPlaneExtrude(solid, first, region, taper, tol);
    default: break;
  }
  SolidPtr a, b;
  if (toPlaneExtrude(a, first, region, taper, tol) != 0 || toPlaneExtrude(b, second, region, taper, tol) != 0) return 1;
  switch (rel) {
    case kBehindSecondFar:
    case kAheadSecondFar:
      solid = std::move(b);
      return mvxml::combine(*solid, *a, KvDb3dSolid::kBoolSubtract);
    case kBehindFirstFar:
    case kAheadFirstFar:
      solid = std::move(a);
      return mvxml::combine(*solid, *b, KvDb3dSolid::kBoolSubtract);
    default:
      solid = std::move(a);
      return mvxml::combine(*solid, *b, KvDb3dSolid::kBoolUnite);
  }
}

int MvKorvXMLCast::toPlaneRevolve(std::unique_ptr<KvDb3dSolid>& solid, const MvPlane& plane,
                                  const MvDbXLine& axis, const MvDbRegion& region, const MvTol& tol) {
  if (!lineInPlane(axis, plane, tol)) return 3;
  const MvVector n = region.plane().normal();
  const double angle = codirectional(n, plane.normal(), tol) && plane.isOn(region.plane().pointOnPlane(), tol)
                           ? kTwoPi
                           : n.dirAngleTo(plane.normal(), axis.direction());
  RegionPtr host = hostRegion(region);
  if (!host || turn(solid, *host, axis, angle) != 0) {
    solid.reset();
    return 1;
  }
  return 0;
}

int MvKorvXMLCast::fromToRevolve(std::unique_ptr<KvDb3dSolid>& solid, const MvPlane& first, const MvPlane& second,
                                 const MvDbXLine& axis, const MvDbRegion& region, const MvTol& tol) {
  if (!lineInPlane(axis, first, tol) || !lineInPlane(axis, second, tol)) return 3;
  const MvVector n = region.plane().normal();
  const MvVector& d = axis.direction();
  const double a1 = first.normal().dirAngleTo(n, d);
  const double a2 = n.dirAngleTo(second.normal(), d);
  const double a3 = first.normal().dirAngleTo(second.normal(), d);
  RegionPtr host = hostRegion(region);
  if (!host) return 1;
  const double t = systemTol();
  MvTol sys = tol;
  sys.setEqualPoint(t);
  const MvPoint regionOrigin = region.plane().pointOnPlane();
  SolidPtr other;
  int rc = 0;
  if (codirectional(first.normal(), second.normal(), tol) && first.isOn(second.pointOnPlane(), tol)) {
    rc = turn(solid, *host, axis, std::numbers::pi / 2);
  } else if (codirectional(first.normal(), n, tol) && first.isOn(regionOrigin, sys)) {
    rc = turn(solid, *host, axis, a2);
  } else if (codirectional(second.normal(), n, tol) && second.isOn(regionOrigin, sys)) {
    rc = turn(solid, *host, axis, -a1);
  } else if (const double e = a1 + a2 - a3; -t <= e && e <= t) {
    rc = turn(solid, *host, axis, a2) || turn(other, *host, axis, -a1) ||
         mvxml::combine(*solid, *other, KvDb3dSolid::kBoolUnite);
  } else {
    rc = turn(solid, *host, axis, a2) || turn(other, *host, axis, kTwoPi - a1) ||
         mvxml::combine(*solid, *other, KvDb3dSolid::kBoolSubtract);
  }
  if (rc != 0) {
    solid.reset();
    return 1;
  }
  return 0;
}
