// Thread features of part descriptions: the profile the drafting standard asks for, turned
// about the thread's axis (or swept along it) and cut into the body.
#include <algorithm>
#include <climits>
#include <string>
#include <cmath>
#include <memory>
#include <numbers>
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

KvGePoint3d at(double x, double y) { return KvGePoint3d(x, y, 0); }

// A closed chain of lines through the points.
std::vector<std::unique_ptr<KvDbEntity>> polygon(std::initializer_list<KvGePoint3d> points) {
  std::vector<std::unique_ptr<KvDbEntity>> curves;
  const std::vector<KvGePoint3d> p(points);
  for (size_t i = 0; i < p.size(); ++i) curves.push_back(std::make_unique<KvDbLine>(p[i], p[(i + 1) % p.size()]));
  return curves;
}

}  // namespace

// The most grooves a detailed thread gets, and the detailed threads of a description together.
constexpr int kMaxThreadGrooves = 500;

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
  std::string type, outerText, pitchText;
  if (!mvxml::attribute(node, "type", type)) return 1;
  if (type != "angular") return 3;
  if (!mvxml::attribute(node, "isOuter", outerText) || outerText.empty()) return 1;
  if (!mvxml::attribute(node, "pitch", pitchText) || pitchText.empty()) return 1;
  const bool outer = mvxml::leadingInteger(outerText) != 0;
  const double pitch = mvxml::leadingReal(pitchText);
  double length = 0, angle = 0, radius = 0;
  if (MvXMLCast::getDoubleChild(node, "Length", "l", length) != 0 ||
      MvXMLCast::getDoubleChild(node, "Angle", "a", angle) != 0 ||
      MvXMLCast::getDoubleChild(node, "Radius", "r", radius) != 0)
    return 1;
  MvPoint origin;
  MvVector normal;
  if (MvXMLCast::getPointChild(MvXMLCast::namedChild(node, "OriginPoint"), origin) != 0 ||
      MvXMLCast::getVectorChild(MvXMLCast::namedChild(node, "Normal"), normal) != 0 || normal.normalize() != 0)
    return 1;

  const Representation rep = representationOf(getThreadType(outer), outer);
  if (rep == Representation::kNone) return 0;
  // A pitch that is not above 0 has no grooves. Each groove is a boolean of the kernel on a body
  // that grows with every one: past a fixed count, of the thread or of all the description's
  // threads together, the thread is refused rather than built for minutes.
  if (!(pitch > 0) || !std::isfinite(pitch)) return 1;
  const double grooves = std::floor(length / pitch);
  if (rep == Representation::kGrooves) {
    if (grooves > kMaxThreadGrooves) {
      mvKorvReportRefusal("a thread of " + std::to_string(static_cast<long long>(std::min(grooves, 1e18))) +
                          " grooves (at most " + std::to_string(kMaxThreadGrooves) + ")");
      return 1;
    }
    if (!(grooves >= INT_MIN)) return 1;
    // A thread shorter than its pitch is one groove all the same.
    const int cuts = std::max(1, static_cast<int>(grooves));
    int& cut = mvxml::descriptionGrooves();
    if (cut + cuts > kMaxThreadGrooves) {
      mvKorvReportRefusal("its threads have more than " + std::to_string(kMaxThreadGrooves) + " grooves in all");
      return 1;
    }
    cut += cuts;
  }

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

  auto cutCopy = [&]() {
    const std::unique_ptr<KvDbObject> copy(t->cloneObject());
    KvDb3dSolid* solid = KvDb3dSolid::cast(copy.get());
    return solid && mvxml::combine(body, *solid, KvDb3dSolid::kBoolSubtract) == 0;
  };
  if (!cutCopy()) return 1;
  if (rep == Representation::kGrooves) {
    const KvGeMatrix3d step = mvCast(MvMatrix::translation(normal * pitch));
    for (int i = 1; i < static_cast<int>(grooves); ++i)
      if (t->transformBy(step) != Kv::eOk || !cutCopy()) return 1;
  }
  return 0;
}
