// Thread features of part descriptions: the profile the drafting standard asks for, turned
// about the thread's axis (or swept along it) and cut into the body.
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_hatches.h"
#include "mavren/mv_standard_mgr.h"
#include "mavren/mv_system.h"
#include "mavren/mv_xml_cast.h"
#include "mv_cast.h"
#include "mv_korv_xml_read.h"
#include "mv_korv_xml_solids.h"

namespace {

enum class Representation { kNone, kRing, kGrooves, kCylinder };

// By the standard's thread type (0 to 4): for outer threads, for inner threads. Other types get
// the ring.
struct RepresentationRow {
  Representation outer, inner;
};
constexpr RepresentationRow kRepresentations[] = {
    {Representation::kNone, Representation::kNone},
    {Representation::kRing, Representation::kRing},
    {Representation::kGrooves, Representation::kGrooves},
    {Representation::kNone, Representation::kCylinder},
    {Representation::kGrooves, Representation::kGrooves},
};

Representation representationOf(int type, bool outer) {
  if (type < 0 || type >= static_cast<int>(std::size(kRepresentations))) return Representation::kRing;
  return outer ? kRepresentations[type].outer : kRepresentations[type].inner;
}

// The one region the curves bound (temporary entities, deleted here whatever happens).
int regionOf(std::vector<std::unique_ptr<KvDbEntity>> curves, KvDbRegion*& region) {
  region = nullptr;
  KvArray<KvDbEntity*> in;
  for (const auto& c : curves) in.append(c.get());
  KvArray<KvDbRegion*> out;
  const Kv::ErrorStatus es = KvDbRegion::createFromCurves(in, out);
  if (es == Kv::eOk && out.length() == 1) {
    region = out[0];
    return 0;
  }
  for (KvDbRegion* r : out) delete r;
  return 1;
}

// What chooses a thread's representation and counts its grooves.
struct ThreadHead {
  bool outer = false;
  double pitch = 0, length = 0;
};

// Reads it as the feature does: 0, 1 for a missing or unreadable value, 3 for a type other than
// "angular".
int readHead(const XmlNodePtr& node, ThreadHead& head) {
  std::string type, outerText, pitchText;
  if (!mvxml::attribute(node, "type", type)) return 1;
  if (type != "angular") return 3;
  if (!mvxml::attribute(node, "isOuter", outerText) || outerText.empty()) return 1;
  if (!mvxml::attribute(node, "pitch", pitchText) || pitchText.empty()) return 1;
  head.outer = mvxml::leadingInteger(outerText) != 0;
  head.pitch = mvxml::leadingReal(pitchText);
  return MvXMLCast::getDoubleChild(node, "Length", "l", head.length) != 0 ? 1 : 0;
}

// The grooves the representation cuts: for the detailed one a groove a pitch, at least one; none
// for the others. Not a number where length and pitch give no count (the feature fails).
double groovesOf(Representation rep, const ThreadHead& head) {
  if (rep != Representation::kGrooves) return 0;
  const double n = std::floor(head.length / head.pitch);
  if (!(head.pitch > 0) || !std::isfinite(head.pitch) || !(n >= INT_MIN)) return std::nan("");
  return std::max(1.0, n);
}

KvGePoint3d at(double x, double y) { return KvGePoint3d(x, y, 0); }

// A closed chain of lines through the points.
std::vector<std::unique_ptr<KvDbEntity>> polygon(std::initializer_list<KvGePoint3d> points) {
  std::vector<std::unique_ptr<KvDbEntity>> curves;
  const std::vector<KvGePoint3d> p(points);
  for (size_t i = 0; i < p.size(); ++i) curves.push_back(std::make_unique<KvDbLine>(p[i], p[(i + 1) % p.size()]));
  return curves;
}

}  // namespace

// The most grooves a detailed thread gets, and the detailed threads of a description together:
// each groove is a boolean of the kernel on a body that grows with every one.
constexpr int kMaxThreadGrooves = 500;

double mvxml::threadGrooves(const XmlNodePtr& node) {
  ThreadHead head;
  if (readHead(node, head) != 0) return 0;
  const double n = groovesOf(representationOf(MvKorvXMLCast::getThreadType(head.outer), head.outer), head);
  return std::isnan(n) ? 0 : n;
}

bool mvxml::groovesWithinBound(double largest, double total) {
  const auto count = [](double n) { return std::to_string(static_cast<long long>(std::min(n, 1e18))); };
  const std::string most = " (at most " + std::to_string(kMaxThreadGrooves) + ")";
  if (largest > kMaxThreadGrooves)
    mvKorvReportRefusal("a thread of " + count(largest) + " grooves" + most);
  else if (total > kMaxThreadGrooves)
    mvKorvReportRefusal("its threads have " + count(total) + " grooves in all" + most);
  else
    return true;
  return false;
}

int MvKorvXMLCast::getThreadType(bool outer) {
  const MvStandardMgr& mgr = MvSystem::standardMgr();
  return mgr.threadType(outer ? 1 : 0, mgr.currentSetting());
}

int MvKorvXMLCast::createThreadRegion(KvDbRegion*& region, bool outer, double pitch, double, double radius) {
  const double h = 5.0 / 16.0 * std::sqrt(3.0) * pitch + 0.0001;
  const double x3 = h * std::tan(30 * std::numbers::pi / 180);
  return regionOf(polygon({at(0, radius - h), at(0, radius), at(x3, outer ? radius : radius - h)}), region);
}

int MvKorvXMLCast::createDetailedThreadRegion(KvDbRegion*& region, bool outer, double pitch, double angle,
                                              double radius) {
  const double p = pitch, r = radius, ta = std::tan(angle);
  const double h = 0.625 * (p / 2) / ta;
  std::vector<std::unique_ptr<KvDbEntity>> curves;
  if (outer) {
    const KvGePoint3d a = at(p / 16, r), b = at(3 * p / 8, r - h), c = at(5 * p / 8, r - h), d = at(15 * p / 16, r);
    curves.push_back(std::make_unique<KvDbLine>(a, b));
    curves.push_back(std::make_unique<KvDbArc>(at(p / 2, r - h + p * ta / 8), p / (8 * std::cos(angle)),
                                               std::numbers::pi + angle, 2 * std::numbers::pi - angle));
    curves.push_back(std::make_unique<KvDbLine>(c, d));
    curves.push_back(std::make_unique<KvDbLine>(d, a));
  } else {
    const double low = r - h - 0.0001;
    const KvGePoint3d f = at(p / 8, low), g = at(7 * p / 16, r), hh = at(9 * p / 16, r), i = at(7 * p / 8, low);
    curves.push_back(std::make_unique<KvDbLine>(f, g));
    curves.push_back(std::make_unique<KvDbArc>(at(p / 2, r - p * ta / 16), p / (16 * std::cos(angle)), angle,
                                               std::numbers::pi - angle));
    curves.push_back(std::make_unique<KvDbLine>(hh, i));
    curves.push_back(std::make_unique<KvDbLine>(i, f));
  }
  return regionOf(std::move(curves), region);
}

int MvKorvXMLCast::createCollisionThreadRegion(KvDbRegion*& region, double radius) {
  std::vector<std::unique_ptr<KvDbEntity>> curves;
  curves.push_back(std::make_unique<KvDbCircle>(KvGePoint3d::kOrigin, KvGeVector3d::kXAxis, radius));
  return regionOf(std::move(curves), region);
}

int MvKorvXMLCast::thread(const XmlNodePtr& node, KvDb3dSolid& body) {
  if (!node) return 3;
  if (mvxml::checkName(node, "Thread") != 0) return 1;
  ThreadHead head;
  if (const int read = readHead(node, head); read != 0) return read;
  const bool outer = head.outer;
  const double pitch = head.pitch, length = head.length;
  double angle = 0, radius = 0;
  if (MvXMLCast::getDoubleChild(node, "Angle", "a", angle) != 0 ||
      MvXMLCast::getDoubleChild(node, "Radius", "r", radius) != 0)
    return 1;
  MvPoint origin;
  MvVector normal;
  if (MvXMLCast::getPointChild(MvXMLCast::namedChild(node, "OriginPoint"), origin) != 0 ||
      MvXMLCast::getVectorChild(MvXMLCast::namedChild(node, "Normal"), normal) != 0 || normal.normalize() != 0)
    return 1;

  const Representation rep = representationOf(getThreadType(outer), outer);
  if (rep == Representation::kNone) return 0;
  // A pitch that is not above 0 has no grooves. Past a fixed count of grooves the thread is
  // refused rather than built for minutes (the walk over a description bounds all its threads
  // together before it builds any).
  if (!(pitch > 0) || !std::isfinite(pitch)) {
    mvKorvReportRefusal(std::string("a thread's pitch is ") + (std::isnan(pitch) ? "not a number"
                                                                 : pitch > 0      ? "not finite"
                                                                                  : "0 or less"));
    return 1;
  }
  const double grooves = groovesOf(rep, head);
  if (std::isnan(grooves) || !mvxml::groovesWithinBound(grooves, grooves)) return 1;

  KvDbRegion* raw = nullptr;
  const int made = rep == Representation::kRing       ? createThreadRegion(raw, outer, pitch, angle, radius)
                   : rep == Representation::kGrooves  ? createDetailedThreadRegion(raw, outer, pitch, angle, radius)
                                                      : createCollisionThreadRegion(raw, radius);
  const std::unique_ptr<KvDbRegion> profile(raw);
  if (made != 0) return 1;
  auto t = std::make_unique<KvDb3dSolid>();
  const Kv::ErrorStatus es =
      rep == Representation::kCylinder
          ? t->extrude(profile.get(), length, 0)
          : t->revolve(profile.get(), KvGePoint3d::kOrigin, KvGeVector3d::kXAxis, 2 * std::numbers::pi);
  if (es != Kv::eOk) return 1;
  const MvVector u = normal.perpend();
  const MvVector v = normal.cross(u).normal();
  const MvMatrix place = MvMatrix::coordSystem(origin, normal, u, v);
  if (t->transformBy(mvCast(place)) != Kv::eOk) return 1;

  // The solid cut from step pitches along the axis: the grooves lie within a pitch each, the ring
  // within its depth, the cylinder along the length.
  const double span = rep == Representation::kGrooves ? pitch
                      : rep == Representation::kRing  ? 5.0 / 16.0 * std::sqrt(3.0) * pitch
                                                      : length;
  auto cutCopy = [&](int step) {
    const std::unique_ptr<KvDbObject> copy(t->cloneObject());
    KvDb3dSolid* solid = KvDb3dSolid::cast(copy.get());
    const KvDbExtents box = mvxml::aroundAxis(origin, normal, radius, step * pitch, step * pitch + span);
    return solid && mvxml::combine(body, *solid, KvDb3dSolid::kBoolSubtract, &box) == 0;
  };
  if (!cutCopy(0)) return 1;
  if (rep == Representation::kGrooves) {
    const KvGeMatrix3d step = mvCast(MvMatrix::translation(normal * pitch));
    for (int i = 1; i < static_cast<int>(grooves); ++i)
      if (t->transformBy(step) != Kv::eOk || !cutCopy(i)) return 1;
  }
  return 0;
}
