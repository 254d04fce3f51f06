#include "korvane/ed/host_command_hatch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_hatch_patterns.h"
#include "korvane/db/kvdb_hatches.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/host_draw.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_names.h"

using namespace kvdraw;

// ---------------------------------------------------------------- boundary detection

namespace {

// The curves the detection sees: what a draftsman reads as lines on the sheet.
bool bounds(const KvDbEntity* e) { return KvDbCurve::cast(e) || KvDbBlockReference::cast(e); }

}  // namespace

KvEdBoundaryDetection::KvEdBoundaryDetection(KvDbDatabase* db, const KvDbObjectId& spaceId,
                                             const KvGeVector3d& normal) {
  (void)db;
  KvGeOutline outline;
  KvDbObjectPointer<KvDbBlockTableRecord> space(spaceId, KvDb::kForRead);
  if (space)
    for (const KvDbObjectId& id : space->entityIds()) {
      if (!id.isResident() || id.isErased()) continue;
      KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
      if (e && bounds(e.get()) && kvedEntityShown(e.get())) e->addOutline(outline);
    }
  outline.transformBy(KvGeMatrix3d::worldToPlane(normal));
  bool first = true;
  for (const KvGeOutline::Path& p : outline.paths)
    if (first && !p.pieces.empty()) {
      m_elevation = p.start.z;
      first = false;
    }
  m_areas.build(outline);
}

bool KvEdBoundaryDetection::addLoops(int area, std::vector<Loop>& loops) const {
  std::vector<KvGeAreas::Loop> found;
  if (!m_areas.loopsOf(area, found)) return false;
  for (KvGeAreas::Loop& f : found) {
    Loop loop;
    loop.type = f.depth == 0 ? KvDbHatch::kExternal | KvDbHatch::kDerived
                : f.depth == 1 ? KvDbHatch::kOutermost | KvDbHatch::kDerived
                               : KvDbHatch::kDerived;
    loop.edges = std::move(f.edges);
    loops.push_back(std::move(loop));
  }
  return true;
}

// ---------------------------------------------------------------- BHATCH

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// The pattern of the answers.
struct Pattern {
  int type = KvDbHatch::kPreDefined;
  std::string name;  // SOLID for a solid fill, _USER for a user-defined pattern
  double angle = 0, scale = 1, space = 1;
  bool isDouble = false;
};

void setVar(const char* name, const std::string& text) {
  resbuf rb{};
  rb.restype = RTSTR;
  rb.resval.str = const_cast<char*>(text.c_str());
  kvedSetVar(name, &rb);
}

void setShortVar(const char* name, int value) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = static_cast<int16_t>(value);
  kvedSetVar(name, &rb);
}

Pattern defaults() {
  Pattern p;
  p.name = kvhostNameUpper(textVar("HPNAME"));
  if (p.name.empty()) p.name = "STRIPES";
  p.type = p.name == "_USER" ? KvDbHatch::kUserDefined : KvDbHatch::kPreDefined;
  p.angle = realVar("HPANG", 0);
  p.scale = realVar("HPSCALE", 1);
  p.space = realVar("HPSPACE", 1);
  p.isDouble = shortVar("HPDOUBLE", 0) != 0;
  return p;
}

// A keyword answer as typed: without the leading "_" of a global keyword, upper-case.
std::string keyword(std::string text) {
  while (!text.empty() && (text[0] == '_' || text[0] == ' ')) text.erase(0, 1);
  return kvhostNameUpper(text);
}

// Whether the answer is the keyword or a start of it.
bool abbreviates(const std::string& answer, const char* word) {
  const std::string w = word;
  return !answer.empty() && answer.size() <= w.size() && w.compare(0, answer.size(), answer) == 0;
}

void listPatterns() {
  std::vector<KvDbPattern> patterns;
  std::string why;
  if (!kvdbReadPatternFile(kvdbHostPatternFile(), patterns, &why)) {
    kvutPrintf("\n%s", why.c_str());
    return;
  }
  kvutPrintf("\nThe host's patterns:");
  for (const KvDbPattern& p : patterns) kvutPrintf("\n  %-16s %s", p.name.c_str(), p.description.c_str());
}

// The Properties answers. RTNORM or RTCAN.
int askProperties(Pattern& p) {
  for (;;) {
    std::string answer;
    const std::string shown = p.type == KvDbHatch::kUserDefined ? "U" : p.name;
    if (getString(false, "\nEnter a pattern name or [?/Solid/User defined] <" + shown + ">: ", &answer) != RTNORM)
      return RTCAN;
    const std::string a = keyword(answer);
    if (a == "?") {
      listPatterns();
      continue;
    }
    if (a.empty() && p.type == KvDbHatch::kUserDefined) {
      // Enter keeps a user-defined default.
    } else if (a == "U" || (a.size() > 1 && abbreviates(a, "USER"))) {
      p.type = KvDbHatch::kUserDefined;
      p.name = "_USER";
    } else if (abbreviates(a, "SOLID")) {
      p.type = KvDbHatch::kPreDefined;
      p.name = "SOLID";
      return RTNORM;
    } else {
      const std::string name = a.empty() ? p.name : a;
      KvDbPattern found;
      if (kvdbFindPattern(KvDbHatch::kPreDefined, name, found))
        p.type = KvDbHatch::kPreDefined;
      else if (kvdbFindPattern(KvDbHatch::kCustomDefined, name, found))
        p.type = KvDbHatch::kCustomDefined;
      else {
        refuse(("Unknown pattern name " + name + ".").c_str());
        continue;
      }
      p.name = name;
    }
    break;
  }
  double v = 0;
  if (p.type == KvDbHatch::kUserDefined) {
    int st = getAngle(nullptr, "\nSpecify angle for crosshatch lines <" + shown(p.angle / kDeg) + ">: ", &v);
    if (st == RTCAN) return RTCAN;
    if (st == RTNORM) p.angle = v;
    st = getDist(nullptr, "\nSpecify spacing between the lines <" + shown(p.space) + ">: ", &v, {2 | 4});
    if (st == RTCAN) return RTCAN;
    if (st == RTNORM) p.space = v;
    std::string kw;
    st = getKword(std::string("\nDouble hatch area? [Yes/No] <") + (p.isDouble ? "Y" : "N") + ">: ", "Yes No", &kw);
    if (st == RTCAN) return RTCAN;
    if (st == RTNORM) p.isDouble = kw == "Yes";
  } else {
    int st = getDist(nullptr, "\nSpecify a scale for the pattern <" + shown(p.scale) + ">: ", &v, {2 | 4});
    if (st == RTCAN) return RTCAN;
    if (st == RTNORM) p.scale = v;
    st = getAngle(nullptr, "\nSpecify an angle for the pattern <" + shown(p.angle / kDeg) + ">: ", &v);
    if (st == RTCAN) return RTCAN;
    if (st == RTNORM) p.angle = v;
  }
  return RTNORM;
}

// The edge type of a loop curve.
int edgeType(const KvGeCurve2d& c) {
  switch (c.type()) {
    case KvGe::kLineSeg2d: return KvDbHatch::kLine;
    case KvGe::kCircArc2d: return KvDbHatch::kCirArc;
    case KvGe::kEllipArc2d: return KvDbHatch::kEllArc;
    default: return KvDbHatch::kSpline;
  }
}

// The new hatch, evaluated; null (with a message) when it cannot be.
KvDbHatch* makeHatch(KvDbDatabase* db, const Pattern& p, std::vector<KvEdBoundaryDetection::Loop>& loops,
                     const KvGePoint2dArray& seeds, const KvGeVector3d& normal, double elevation) {
  auto h = std::make_unique<KvDbHatch>();
  h->setDatabaseDefaults(db);
  bool ok = h->setNormal(normal) == Kv::eOk && h->setElevation(elevation) == Kv::eOk &&
            h->setAssociative(false) == Kv::eOk;
  for (KvEdBoundaryDetection::Loop& loop : loops) {
    KvArray<KvGeCurve2d*> edges;
    KvArray<int> types;
    for (auto& e : loop.edges) {
      types.append(edgeType(*e));
      edges.append(e.release());
    }
    ok = ok && h->appendLoop(loop.type, edges, types) == Kv::eOk;
    if (!ok)
      for (KvGeCurve2d* c : edges) delete c;
  }
  ok = ok && h->setPattern(p.type, p.name.c_str()) == Kv::eOk;
  if (ok && p.name != "SOLID") {
    // Only a user-defined pattern is crossed by the double flag.
    ok = h->setPatternAngle(p.angle) == Kv::eOk &&
         h->setPatternDouble(p.type == KvDbHatch::kUserDefined && p.isDouble) == Kv::eOk;
    if (p.type == KvDbHatch::kUserDefined)
      ok = ok && h->setPatternSpace(p.space) == Kv::eOk;
    else
      ok = ok && h->setPatternScale(p.scale) == Kv::eOk;
  }
  ok = ok && h->setSeedPoints(seeds) == Kv::eOk;
  if (!ok) {
    kvutPrintf("\nThe hatch could not be made of these areas.\n");
    return nullptr;
  }
  switch (h->evaluateHatch()) {
    case Kv::eOk:
      return h.release();
    case Kv::eOutOfMemory:
      kvutPrintf("\nThe pattern is too fine for these areas: it would make more than a million lines.\n");
      return nullptr;
    case Kv::eKeyNotFound:
      kvutPrintf("\nThe pattern %s is not found.\n", p.name.c_str());
      return nullptr;
    default:
      kvutPrintf("\nThe hatch's pattern cannot be drawn in these areas.\n");
      return nullptr;
  }
}

}  // namespace

int kvedCmdBhatch() {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return RTERROR;
  Pattern p = defaults();
  const KvGeVector3d normal = ucsNormal();
  std::unique_ptr<KvEdBoundaryDetection> detection;
  std::vector<KvEdBoundaryDetection::Loop> loops;
  KvGePoint2dArray seeds;
  std::vector<int> areas;
  for (;;) {
    double pt[3];
    std::string kw;
    const int st = getPoint(nullptr, "\nPick internal point or [Properties]: ", pt, {0, "Properties"}, &kw);
    if (st == RTCAN) return RTCAN;
    if (st == RTNONE) break;
    if (st == RTKWORD) {
      if (askProperties(p) != RTNORM) return RTCAN;
      continue;
    }
    if (!detection) detection = std::make_unique<KvEdBoundaryDetection>(db, db->currentSpaceId(), normal);
    const KvGePoint3d at = KvGeMatrix3d::worldToPlane(normal) * toWorld(pt);
    const int area = detection->areaAround(at.convert2d());
    if (area < 0) {
      kvutPrintf("\nNo closed area lies around that point: it is left out.");
      continue;
    }
    if (std::find(areas.begin(), areas.end(), area) != areas.end()) {
      kvutPrintf("\nThat area is already picked.");
      continue;
    }
    if (!detection->addLoops(area, loops)) {
      kvutPrintf("\nThe loops of that area cannot be read: it is left out.");
      continue;
    }
    areas.push_back(area);
    seeds.append(at.convert2d());
  }
  if (loops.empty()) {
    kvutPrintf("\nNo hatch made: no closed area was picked.\n");
    return RTNORM;
  }
  KvDbHatch* h = makeHatch(db, p, loops, seeds, normal, detection->elevation());
  if (!h) return RTERROR;
  KvDbObjectPointer<KvDbBlockTableRecord> space(db->currentSpaceId(), KvDb::kForWrite);
  if (!space || space->appendKvDbEntity(h) != Kv::eOk) {
    delete h;
    kvutPrintf("\nThe drawing refused the new hatch.\n");
    return RTERROR;
  }
  h->close();
  // The answers become the defaults of the next hatch.
  setVar("HPNAME", p.name);
  setRealVar("HPANG", p.angle);
  setRealVar("HPSCALE", p.scale);
  setRealVar("HPSPACE", p.space);
  setShortVar("HPDOUBLE", p.isDouble ? 1 : 0);
  kvutPrintf("\n1 hatch made.\n");
  return RTNORM;
}
