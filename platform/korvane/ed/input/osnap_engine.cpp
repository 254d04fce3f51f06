// The object-snap engine: the modes of a point (running or typed for it), the candidates under
// the aperture, the snap points and curves they offer, the winner, then the point filter and
// the monitors of the document.
#include <cctype>
#include <cmath>
#include <limits>

#include "korvane/db/kvdb_curves.h"
#include "korvane/ed/input/db_link.h"
#include "korvane/ed/input/input_state.h"
#include "korvane/ed/input/kved_osnap.h"
#include "korvane/ed/input/selection.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ge/kvge_outline.h"

using namespace kvinput;

struct KvEdOsnapAccess {
  static KvEdInputPointManager& m(KvEdInputPointManager* p) { return *p; }
  static bool& hasOverride(KvEdInputPointManager* p) { return p->m_hasOverride; }
  static int& overrideBuiltin(KvEdInputPointManager* p) { return p->m_overrideBuiltin; }
  static std::vector<std::string>& overrideCustom(KvEdInputPointManager* p) { return p->m_overrideCustom; }
  static KvEdOsnapDecision& decision(KvEdInputPointManager* p) { return p->m_decision; }
};

namespace {

using A = KvEdOsnapAccess;

struct Builtin {
  const char* names[3];
  int bit;
};
// Names of the built-in modes as typed (abbreviation first).
const Builtin kBuiltins[] = {
    {{"END", "ENDP", "ENDPOINT"}, kKvOsEnd},   {{"MID", "MIDPOINT", nullptr}, kKvOsMid},
    {{"CEN", "CENTER", "CENTRE"}, kKvOsCen},   {{"NOD", "NODE", nullptr}, kKvOsNode},
    {{"QUA", "QUADRANT", nullptr}, kKvOsQuad}, {{"INT", "INTERSECTION", nullptr}, kKvOsInt},
    {{"INS", "INSERT", nullptr}, kKvOsIns},    {{"PER", "PERPENDICULAR", nullptr}, kKvOsPerp},
    {{"TAN", "TANGENT", nullptr}, kKvOsTan},   {{"NEA", "NEAREST", nullptr}, kKvOsNear},
    {{"APP", "APPINT", nullptr}, kKvOsApp},    {{"EXT", "EXTENSION", nullptr}, kKvOsExt},
    {{"PAR", "PARALLEL", nullptr}, kKvOsPar},
};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

int sysvarShort(const char* name, int fallback) {
  resbuf rb;
  if (kvedGetVar(name, &rb) == RTNORM && rb.restype == RTSHORT) return rb.resval.i16;
  return fallback;
}

const char* builtinName(int bit) {
  for (const Builtin& b : kBuiltins)
    if (b.bit == bit) return b.names[0];
  return "";
}

// The geometry of the built-in modes from an entity's outline (world).
void builtinOffers(int modes, int64_t id, const KvGePoint3d& pick, std::vector<KvEdOsnapDecision::Offer>& out) {
  KvGeOutline outline;
  if (!entityOutline(id, KvGeMatrix3d::kIdentity, outline) || outline.infinite) return;
  auto offer = [&](int bit, const KvGePoint3d& p) {
    if (modes & bit) out.push_back({std::string("_") + builtinName(bit), id, p, false, {}});
  };
  for (const KvGeOutline::Path& path : outline.paths) {
    if (path.filled) continue;
    KvGePoint3d at = path.start;
    if (!path.pieces.empty()) offer(kKvOsEnd, at);
    for (const KvGeOutline::Piece& piece : path.pieces) {
      offer(kKvOsEnd, piece.end);
      if (piece.isArc) {
        offer(kKvOsMid, piece.arc.evalPoint((piece.arc.startAng() + piece.arc.endAng()) / 2));
        offer(kKvOsCen, piece.arc.center());
      } else {
        offer(kKvOsMid, at + (piece.end - at) * 0.5);
      }
      at = piece.end;
    }
  }
  KvGePoint3d nearest;
  if ((modes & kKvOsNear) && outline.closestPointTo(pick, nearest)) offer(kKvOsNear, nearest);
}

// The nearest piece of an entity's display outline to a display point: its distance and the
// piece's part (a polyline's segment number).
bool nearestPart(int64_t id, const KvGeMatrix3d& toDisplay, double x, double y, double& dist, int& part) {
  KvGeOutline outline;
  if (!entityOutline(id, toDisplay, outline)) return false;
  dist = distanceTo(shapeOf(outline), x, y);
  part = 0;
  double best = std::numeric_limits<double>::infinity();
  for (const KvGeOutline::Path& path : outline.paths) {
    KvGePoint3d at = path.start;
    for (const KvGeOutline::Piece& piece : path.pieces) {
      Shape seg;
      std::vector<KvGePoint3d> pts{at};
      KvGeOutline::appendChords(piece, pts);
      seg.paths.push_back(std::move(pts));
      double d = distanceTo(seg, x, y);
      if (d < best) {
        best = d;
        part = piece.part;
      }
      at = piece.end;
    }
  }
  return true;
}

// A custom mode asked for one candidate; its points and the nearest points of its curves.
void askCustom(KvDbCustomOsnapMode* mode, KvDbEntity* ent, int64_t entity, int64_t marker, const KvGePoint3d& pick,
               const KvGePoint3d& last, const KvGeMatrix3d& view, KvEdOsnapDecision& d) {
  const KvRxClass* cls = mode->entityOsnapClass();
  KvDbCustomOsnapInfo* info = cls ? KvDbCustomOsnapInfo::cast(ent->queryX(cls)) : nullptr;
  if (!info) return;
  const std::string name = mode->globalModeString() ? mode->globalModeString() : "";
  d.calls.push_back({name, entity, marker, pick, last});
  std::vector<KvGePoint3d> points;
  std::vector<int64_t> pointIds, curveIds;
  std::vector<KvGeCurve3d*> curves;
  if (info->getOsnapInfo(ent, marker, pick, last, view, points, pointIds, curves, curveIds) != Kv::eOk) return;
  for (const KvGePoint3d& p : points) d.offers.push_back({name, entity, p, false, {}});
  for (KvGeCurve3d* c : curves) {
    if (!c) continue;
    KvEdOsnapDecision::Offer o{name, entity, c->closestPointTo(pick), true, {}};
    if (c->type() == KvGe::kLineSeg3d) {
      auto* s = static_cast<KvGeLineSeg3d*>(c);
      o.curveEnds = {s->startPoint(), s->endPoint()};
    }
    d.offers.push_back(o);
  }
}

// A text that names object-snap modes ("_END,_MID", "NON", a custom mode's global or local
// name): the built-in bits and the custom modes' global names; false when a part names none.
bool parseModes(const char* text, int& builtin, std::vector<std::string>& custom) {
  std::string all = text;
  size_t from = 0;
  for (;;) {
    size_t comma = all.find(',', from);
    std::string tok = trim(all.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (tok.empty()) return false;
    std::string bare = upper(tok[0] == '_' ? tok.substr(1) : tok);
    bool known = bare == "NON" || bare == "NONE";
    for (const Builtin& b : kBuiltins)
      for (const char* n : b.names)
        if (!known && n && bare == n) {
          builtin |= b.bit;
          known = true;
        }
    if (!known) {
      KvDbCustomOsnapMode* m = kvdbCustomOsnapManager()->modeNamed(tok.c_str());
      if (!m && tok[0] != '_') m = kvdbCustomOsnapManager()->modeNamed(("_" + tok).c_str());
      if (!m || !m->globalModeString()) return false;
      custom.push_back(m->globalModeString());
    }
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return true;
}

// The modes of this point: the typed override (taken), or the running ones.
void modesFor(KvEdInputPointManager* mgr, int typed, int& builtin, std::vector<KvDbCustomOsnapMode*>& custom,
              bool& isOverride) {
  KvDbCustomOsnapManager* cm = kvdbCustomOsnapManager();
  isOverride = A::hasOverride(mgr);
  if (isOverride) {
    builtin = A::overrideBuiltin(mgr);
    for (const std::string& n : A::overrideCustom(mgr))
      if (KvDbCustomOsnapMode* m = cm->modeNamed(n.c_str())) custom.push_back(m);
    A::hasOverride(mgr) = false;
    A::overrideBuiltin(mgr) = 0;
    A::overrideCustom(mgr).clear();
    return;
  }
  const int osmode = sysvarShort("OSMODE", 0);
  if (osmode & kKvOsOff) return;
  // Typed coordinates keep their place over the running snaps as OSNAPCOORD says: 0 the snaps
  // win, 1 typed coordinates win, 2 they win when typed at the keyboard, not in scripts.
  if (typed != kKvPointPicked) {
    const int coord = sysvarShort("OSNAPCOORD", 2);
    if (coord == 1 || (coord == 2 && typed == kKvPointTyped)) return;
  }
  builtin = osmode & ~kKvOsOff;
  custom = cm->activeModes();
}

double displayDistance(const KvGeMatrix3d& toDisplay, const KvGePoint3d& a, const KvGePoint3d& b) {
  KvGePoint3d p = toDisplay * a, q = toDisplay * b;
  return std::hypot(p.x - q.x, p.y - q.y);
}

// The candidates under the aperture of a user-system point, what the modes of the decision
// offer for them, and the winner.
// Whether a monitor of the manager (none: no monitors asked) leaves a candidate out; its path is
// the entity alone, as it lies in the space.
bool excluded(KvEdInputPointManager* mgr, const KvEdOsnapDecision::Candidate& c) {
  if (!mgr) return false;
  std::vector<KvEdInputPointMonitor*> monitors = mgr->pointMonitors();
  if (monitors.empty()) return false;
  const std::vector<KvDbObjectId> path{KvDbObjectId::fromOldId(c.entity)};
  for (KvEdInputPointMonitor* m : monitors)
    if (m->excludeFromOsnapCalculation(path, c.marker)) return true;
  return false;
}

void runSnaps(KvEdInputPointManager* mgr, const double* ucs, const KvGePoint3d& pick, const KvGePoint3d& last,
              const std::vector<KvDbCustomOsnapMode*>& custom, KvEdOsnapDecision& d) {
  const KvGeMatrix3d toDisplay = worldToDisplay();
  const KvGeMatrix3d ucsToDisplay = userToDisplay();
  if (!d.builtinModes && custom.empty()) return;
  KvGePoint3d pd = ucsToDisplay * KvGePoint3d(ucs);
  const double aperture = doc().view.height * sysvarShort("APERTURE", 10) / 1000.0;
  for (int64_t id : selectableEntities()) {
    double dist = 0;
    int part = 0;
    if (!nearestPart(id, toDisplay, pd.x, pd.y, dist, part) || dist > aperture) continue;
    KvDbObjectPointer<KvDbEntity> ent(KvDbObjectId::fromOldId(id), KvDb::kForRead);
    if (!ent) continue;
    KvEdOsnapDecision::Candidate c{id, id, 0};
    if (KvDbPolyline::cast(ent.get())) {
      c.marker = part;
    } else if (KvDbPolylineBase::cast(ent.get())) {
      // The vertex that ends the picked segment (the first one for a closed polyline's last).
      std::vector<int64_t> verts = subEntities(id);
      if (!verts.empty()) c.snapEntity = verts[static_cast<size_t>(part + 1) % verts.size()];
    }
    if (excluded(mgr, c)) {
      d.excluded.push_back(id);
      continue;
    }
    d.candidates.push_back(c);
    if (!custom.empty()) {
      KvDbObjectPointer<KvDbEntity> vertex(KvDbObjectId::fromOldId(c.snapEntity), KvDb::kForRead);
      KvDbEntity* asked = c.snapEntity == id ? ent.get() : vertex.get();
      if (asked)
        for (KvDbCustomOsnapMode* m : custom) askCustom(m, asked, c.snapEntity, c.marker, pick, last, toDisplay, d);
    }
    if (d.builtinModes && KvDbCurve::cast(ent.get())) builtinOffers(d.builtinModes, id, pick, d.offers);
  }
  double best = std::numeric_limits<double>::infinity();
  for (const KvEdOsnapDecision::Offer& o : d.offers) {
    double dist = displayDistance(toDisplay, o.point, pick);
    if (dist < best) {
      best = dist;
      d.winner = o;
      d.snapped = true;
    }
  }
}

int compute(const double* ucs, const double* base, int typed, double* result) {
  for (int i = 0; i < 3; ++i) result[i] = ucs[i];
  KvEdInputPointManager* mgr = kvedCurInputPointManager();
  if (!mgr) return RTNORM;
  KvEdOsnapDecision& d = A::decision(mgr);
  d = KvEdOsnapDecision();
  d.ran = true;

  const KvGeMatrix3d toDisplay = worldToDisplay();
  const KvGeMatrix3d ucsToDisplay = userToDisplay();
  const KvGeMatrix3d ucsToWorldM = displayToWorld(doc().view) * ucsToDisplay;
  const KvGePoint3d pick = ucsToWorldM * KvGePoint3d(ucs);
  const KvGePoint3d last = ucsToWorldM * KvGePoint3d(base ? base : doc().lastPoint);
  d.pickPoint = pick;

  std::vector<KvDbCustomOsnapMode*> custom;
  modesFor(mgr, typed, d.builtinModes, custom, d.isOverride);
  for (KvDbCustomOsnapMode* m : custom) d.customModes.push_back(m->globalModeString() ? m->globalModeString() : "");

  runSnaps(mgr, ucs, pick, last, custom, d);

  KvGePoint3d computed = d.snapped ? d.winner.point : pick;
  KvGePoint3d glyphAt = computed;

  KvEdInputPoint in;
  in.document = mgr->document();
  in.history = typed == kKvPointTyped ? kKvPtFromKeyboard : typed == kKvPointScripted ? kKvPtFromScript : 0;
  in.lastPoint = last;
  in.rawPoint = in.grippedPoint = in.cartesianSnappedPoint = pick;
  in.osnappedPoint = computed;
  in.computedPoint = computed;
  in.osnapMode = d.snapped ? d.winner.mode : std::string();
  if (d.isOverride) {
    in.osnapOverrides = d.builtinModes;
    in.customOsnapOverrides = custom;
  }
  for (const KvEdOsnapDecision::Candidate& c : d.candidates) in.pickedEntities.push_back(c.entity);
  if (KvEdInputPointFilter* f = mgr->currentPointFilter()) {
    bool changed = false, showGlyph = false, tipChanged = false;
    KvGePoint3d np = computed;
    std::string tip;
    if (f->processInputPoint(changed, np, showGlyph, tipChanged, tip, in) == Kv::eOk && changed) {
      in.computedPoint = computed = np;
      if (showGlyph) glyphAt = np;
    }
  }
  if (d.snapped) {
    for (KvDbCustomOsnapMode* m : custom) {
      KvGiGlyph* g = m->glyph();
      if (!g || !m->globalModeString() || d.winner.mode != m->globalModeString()) continue;
      const double h = doc().view.height;
      KvGiRecordingViewportDraw ctx(h > 0 ? 1000.0 / h : 1.0);
      g->setLocation(toDisplay * glyphAt);
      g->subViewportDraw(&ctx);
      d.glyph = ctx.polylines;
    }
  }
  std::vector<KvEdInputPointMonitor*> monitors = mgr->pointMonitors();
  for (KvEdInputPointMonitor* m : monitors) {
    const auto& now = mgr->pointMonitors();
    if (std::find(now.begin(), now.end(), m) == now.end()) continue;
    bool append = false;
    std::string tip;
    m->monitorInputPoint(append, tip, in);
    if (append && !tip.empty()) d.tooltips.push_back(tip);
  }
  KvGePoint3d out = ucsToWorldM.inverse() * computed;
  out.get(result);
  return RTNORM;
}

}  // namespace

const KvEdOsnapDecision& kvedOsnapLastDecision() {
  static const KvEdOsnapDecision none;
  KvEdInputPointManager* mgr = kvedCurInputPointManager();
  return mgr ? A::decision(mgr) : none;
}

extern "C" {

int kvedOsnapOverride(const char* text) {
  try {
    if (!text) return 0;
    KvEdInputPointManager* mgr = kvedCurInputPointManager();
    if (!mgr) return 0;
    int builtin = 0;
    std::vector<std::string> custom;
    if (!parseModes(text, builtin, custom)) return 0;
    A::hasOverride(mgr) = true;
    A::overrideBuiltin(mgr) = builtin;
    A::overrideCustom(mgr) = custom;
    return 1;
  } catch (...) {
    return 0;
  }
}

int kvedOsnap(const double* pt, const char* mode, double* result) {
  if (!pt || !mode || !result) return RTERROR;
  try {
    KvEdInputPointManager* mgr = kvedCurInputPointManager();
    int builtin = 0;
    std::vector<std::string> names;
    if (!mgr || !parseModes(mode, builtin, names)) return RTERROR;
    KvEdOsnapDecision& d = A::decision(mgr);
    d = KvEdOsnapDecision();
    d.ran = true;
    d.isOverride = true;
    d.builtinModes = builtin;
    std::vector<KvDbCustomOsnapMode*> custom;
    for (const std::string& n : names)
      if (KvDbCustomOsnapMode* m = kvdbCustomOsnapManager()->modeNamed(n.c_str())) {
        custom.push_back(m);
        d.customModes.push_back(n);
      }
    const KvGeMatrix3d ucsToWorldM = displayToWorld(displayView()) * userToDisplay();
    d.pickPoint = ucsToWorldM * KvGePoint3d(pt);
    runSnaps(nullptr, pt, d.pickPoint, ucsToWorldM * KvGePoint3d(doc().lastPoint), custom, d);
    if (!d.snapped) return RTERROR;
    (ucsToWorldM.inverse() * d.winner.point).get(result);
    return RTNORM;
  } catch (...) {
    return RTERROR;
  }
}

int kvedComputeInputPoint(const double* ucs, const double* base, int typed, double* result) {
  if (!ucs || !result) return RTERROR;
  double raw[3] = {ucs[0], ucs[1], ucs[2]};
  try {
    return compute(raw, base, typed, result);
  } catch (...) {
    for (int i = 0; i < 3; ++i) result[i] = raw[i];
    return RTERROR;
  }
}

}  // extern "C"
