// Hatch boundary loops to regions (see hatch_regions.h).
#include "korvm/geometry/hatch_regions.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "korvane/ge/kvge_bulge.h"
#include "korvane/ge/kvge_nurb_curve2d.h"
#include "korvm/app/app_object.h"
#include "korvm/hatch/region_loops.h"
#include "kvme/kvme_regions.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_output.h"
#include "zor/zor_strings.h"

namespace {

constexpr uint32_t kCorrectedMessage = 6990;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kMinSize = 0.001;          // curves and segments below it are removed
constexpr double kPolylineScaleTo = 0.0025;  // the shortest segment a polyline loop is built with
constexpr double kCurveScaleTo = 0.005;      // the smallest curve a curve loop is built with
constexpr double kCloseGap = 0.001;          // first and last vertex of a polyline loop one point

using Curves = KvArray<KvGeCurve2d*>;
using Regions = KvArray<KvDbRegion*>;

int configuration() {
  const auto* value = static_cast<const int16_t*>(mvl_cfgget(nullptr, kMvlCorrectHatchBorderKey));
  return value ? *value : 1;
}

void tellCorrected() {
  if (!(configuration() & 0x2)) return;
  const KvNvApp* app = mvl_app_get();
  const ZO_Str text(kCorrectedMessage, app ? app->resourceModule : nullptr);
  if (!text.isEmpty()) mvl_prompt(text);
}

bool takes(int style, int loopType) {
  switch (style) {
    case 0:
      return true;
    case 1:
      return loopType & 0x11;
    case 2:
      return loopType & 0x1;
    default:
      return false;
  }
}

KvDbRegion* cloneRegion(const KvDbRegion* region) { return KvDbRegion::cast(region->cloneObject()); }

// --------------------------------------------------------------- curve sizes and moving ends

bool finite(const KvGePoint2d& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool ends(const KvGeCurve2d* c, KvGePoint2d& s, KvGePoint2d& e) {
  return c->hasStartPoint(s) && c->hasEndPoint(e) && finite(s) && finite(e);
}

// The size a curve is judged by: radius, minor radius, length; false for another kind.
bool sizeOf(const KvGeCurve2d* c, double& size) {
  switch (c->type()) {
    case KvGe::kCircArc2d:
      size = static_cast<const KvGeCircArc2d*>(c)->radius();
      return true;
    case KvGe::kEllipArc2d:
      size = static_cast<const KvGeEllipArc2d*>(c)->minorRadius();
      return true;
    case KvGe::kLineSeg2d:
      size = static_cast<const KvGeLineSeg2d*>(c)->length();
      return true;
    default:
      if (!c->isKindOf(KvGe::kSplineEnt2d)) return false;
      {
        const KvGeInterval range = c->getInterval();
        size = c->length(range.lowerBound(), range.upperBound(), KvGeContext::gTol.equalPoint());
      }
      return true;
  }
}

// Moves the end of the curve that equals from to the point to. False when neither end equals
// it or the curve is of another kind.
bool moveEnd(KvGeCurve2d* c, const KvGePoint2d& from, const KvGePoint2d& to) {
  KvGePoint2d s, e;
  if (!ends(c, s, e)) return false;
  const bool atStart = s.isEqualTo(from);
  if (!atStart && !e.isEqualTo(from)) return false;
  const KvGePoint2d other = atStart ? e : s;
  switch (c->type()) {
    case KvGe::kCircArc2d: {
      auto* arc = static_cast<KvGeCircArc2d*>(c);
      // The arc keeps its height over the chord.
      double height = s.distanceTo(e) / 2 * std::tan((arc->endAng() - arc->startAng()) / 4);
      if (arc->isClockWise()) height = -height;
      return atStart ? arc->set(to, other, height, true) : arc->set(other, to, height, true);
    }
    case KvGe::kEllipArc2d: {
      const KvGeVector2d was = from - other, now = to - other;
      const double wasLength = was.length();
      if (!(wasLength > 0)) return false;
      const double turn = std::atan2(was.crossProduct(now), was.dotProduct(now));
      return c->transformBy(KvGeMatrix2d::rotation(turn, other)) &&
             c->transformBy(KvGeMatrix2d::scaling(now.length() / wasLength, other));
    }
    case KvGe::kLineSeg2d:
      static_cast<KvGeLineSeg2d*>(c)->set(other, to);
      return true;
    default: {
      if (!c->isKindOf(KvGe::kSplineEnt2d)) return false;
      auto* spline = static_cast<KvGeSplineEnt2d*>(c);
      return spline->setControlPointAt(atStart ? 0 : spline->numControlPoints() - 1, to) == Kv::eOk;
    }
  }
}

// Drops curve index of the loop and closes the gap at its midpoint.
bool dropCurve(Curves& loop, int index) {
  const int n = loop.length();
  if (n < 3) return false;
  KvGeCurve2d* prev = loop[(index + n - 1) % n];
  KvGeCurve2d* next = loop[(index + 1) % n];
  KvGePoint2d s, e, ps, pe, ns, ne;
  if (!ends(loop[index], s, e) || !ends(prev, ps, pe) || !ends(next, ns, ne)) return false;
  const KvGePoint2d v = s + (e - s) / 2;
  const auto endEqual = [](const KvGePoint2d& p, const KvGePoint2d& a, const KvGePoint2d& b, KvGePoint2d& which) {
    if (p.isEqualTo(a)) which = a;
    else if (p.isEqualTo(b)) which = b;
    else return false;
    return true;
  };
  KvGePoint2d atPrev, atNext;
  bool moved = false;
  if (endEqual(s, ps, pe, atPrev) && endEqual(e, ns, ne, atNext)) {
    moved = moveEnd(prev, atPrev, v) && moveEnd(next, atNext, v);
  } else if (endEqual(s, ns, ne, atNext) && endEqual(e, ps, pe, atPrev)) {
    moved = moveEnd(next, atNext, v) && moveEnd(prev, atPrev, v);
  } else {
    // The neighbouring ends nearest to S and to E (distances before either move).
    KvGeCurve2d* owners[4] = {prev, prev, next, next};
    const KvGePoint2d points[4] = {ps, pe, ns, ne};
    const auto nearest = [&](const KvGePoint2d& p) {
      int best = 0;
      for (int k = 1; k < 4; ++k)
        if (points[k].distanceTo(p) < points[best].distanceTo(p)) best = k;
      return best;
    };
    const int toS = nearest(s), toE = nearest(e);
    moved = moveEnd(owners[toS], points[toS], v);
    if (moved && toE != toS) moved = moveEnd(owners[toE], points[toE], v);
  }
  if (!moved) return false;
  loop.removeAt(index);
  return true;
}

// Removes the too small curves of the loop, every second one met in a pass, until a pass meets
// none. False when a curve is of another kind or a removal fails.
bool correctLoop(Curves& loop) {
  bool any = false, met = true;
  while (met) {
    met = false;
    int count = 0;
    for (int i = 0; i < loop.length();) {
      double size = 0;
      if (!sizeOf(loop[i], size)) return false;
      if (!(size < kMinSize)) {
        ++i;
        continue;
      }
      met = any = true;
      if (++count % 2 == 0) {
        ++i;
        continue;
      }
      if (!dropCurve(loop, i)) return false;
    }
  }
  if (any) tellCorrected();
  return true;
}

// --------------------------------------------------------------- building regions

// Regions from the entities: KvMe's builder first, the host's when it fails. The new regions
// are appended; false when neither builds (exceptions count as failure).
bool buildRegions(const KvArray<KvDbEntity*>& entities, Regions& regions) {
  if (fastBuildRegionFromCurves(entities, regions)) return true;
  try {
    Regions made;
    if (KvDbRegion::createFromCurves(entities, made) != Kv::eOk) {
      for (KvDbRegion* r : made) delete r;
      return false;
    }
    for (KvDbRegion* r : made) regions.append(r);
    return !made.isEmpty();
  } catch (...) {
    return false;
  }
}

// Builds the entities scaled about the origin by factor (1: as they are) and brings the new
// regions back to their own size.
bool buildScaled(KvArray<KvDbEntity*>& entities, double factor, Regions& regions) {
  if (!(factor > 0) || !std::isfinite(factor) || !std::isfinite(1 / factor)) return false;
  if (factor != 1) {
    const KvGeMatrix3d up = KvGeMatrix3d::scaling(factor);
    for (KvDbEntity* e : entities)
      if (e->transformBy(up) != Kv::eOk) return false;
  }
  const int before = regions.length();
  if (!buildRegions(entities, regions)) return false;
  if (factor != 1) {
    const KvGeMatrix3d down = KvGeMatrix3d::scaling(1 / factor);
    for (int i = before; i < regions.length(); ++i) regions[i]->transformBy(down);
  }
  return true;
}

struct EntityList {
  KvArray<KvDbEntity*> items;
  EntityList() = default;
  EntityList(const EntityList&) = delete;
  EntityList& operator=(const EntityList&) = delete;
  ~EntityList() {
    for (KvDbEntity* e : items) delete e;
  }
};

KvGePoint3d flat(const KvGePoint2d& p) { return {p.x, p.y, 0}; }

// The host entity of a 2-D curve outside any database, with the curve's size; null for a
// periodic spline, another kind or data the host refuses.
KvDbEntity* entityOf(const KvGeCurve2d* c, double& size) {
  if (!sizeOf(c, size) || !std::isfinite(size)) return nullptr;
  const KvGeVector3d normal(0, 0, 1);
  switch (c->type()) {
    case KvGe::kCircArc2d: {
      const auto* arc = static_cast<const KvGeCircArc2d*>(c);
      if (arc->isClosed()) return new KvDbCircle(flat(arc->center()), normal, arc->radius());
      const double ref = arc->refVec().angle();
      const double from = arc->isClockWise() ? ref - arc->endAng() : ref + arc->startAng();
      const double to = arc->isClockWise() ? ref - arc->startAng() : ref + arc->endAng();
      return new KvDbArc(flat(arc->center()), normal, arc->radius(), from, to);
    }
    case KvGe::kEllipArc2d: {
      const auto* arc = static_cast<const KvGeEllipArc2d*>(c);
      const KvGeVector2d u = arc->majorAxis().normal(), v = arc->minorAxis().normal();
      // The host's ellipse has perpendicular axes.
      if (std::fabs(u.dotProduct(v)) > 1e-9 || !(arc->majorRadius() > 0)) return nullptr;
      double from = 0, to = kTwoPi;
      if (!arc->isClosed()) {
        // The parameters of the ends along the unit axes, counter-clockwise.
        const auto parameter = [&](const KvGePoint2d& p) {
          const KvGeVector2d d = p - arc->center();
          return std::atan2(d.dotProduct(v) / arc->minorRadius(), d.dotProduct(u) / arc->majorRadius());
        };
        from = parameter(arc->startPoint());
        to = parameter(arc->endPoint());
        if (arc->isClockWise()) {
          const double f = -to;
          to = -from;
          from = f;
        }
      }
      const KvGeVector2d major = u * arc->majorRadius();
      return new KvDbEllipse(flat(arc->center()), normal, KvGeVector3d(major.x, major.y, 0),
                             arc->minorRadius() / arc->majorRadius(), from, to);
    }
    case KvGe::kLineSeg2d: {
      const auto* line = static_cast<const KvGeLineSeg2d*>(c);
      return new KvDbLine(flat(line->startPoint()), flat(line->endPoint()));
    }
    default: {
      if (!c->isKindOf(KvGe::kSplineEnt2d)) return nullptr;
      const auto* spline = static_cast<const KvGeSplineEnt2d*>(c);
      if (spline->isPeriodic()) return nullptr;
      KvGePoint3dArray points;
      for (int i = 0; i < spline->numControlPoints(); ++i) points.append(flat(spline->controlPointAt(i)));
      KvGeDoubleArray knots, weights;
      for (int i = 0; i < spline->knots().length(); ++i) knots.append(spline->knots()[i]);
      if (spline->isRational())
        for (int i = 0; i < spline->numWeights(); ++i) weights.append(spline->weightAt(i));
      return new KvDbSpline(spline->degree(), spline->isRational(), spline->isClosed(), false, points, knots, weights,
                            0.0, 1e-9);
    }
  }
}

// Whether a host entity built from finite data came out with finite geometry.
bool sound(const KvDbEntity* e) {
  KvDbExtents box;
  if (e->getGeomExtents(box) != Kv::eOk) return false;
  const KvGePoint3d lo = box.minPoint(), hi = box.maxPoint();
  return std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(hi.x) && std::isfinite(hi.y);
}

// One loop of curves to regions; smallest is the smallest size met over all loops so far.
bool loopRegions(const Curves& loop, double& smallest, Regions& regions) {
  EntityList entities;
  for (const KvGeCurve2d* c : loop) {
    if (!c || c->isDegenerate()) continue;
    double size = 0;
    KvDbEntity* e = entityOf(c, size);
    if (!e) return false;
    entities.items.append(e);
    if (!sound(e)) return false;
    smallest = std::min(smallest, size);
  }
  if (entities.items.isEmpty()) return false;
  const double factor = smallest < kCurveScaleTo ? kCurveScaleTo / smallest : 1.0;
  return buildScaled(entities.items, factor, regions);
}

bool straight(const KvDbPolyline& pl, unsigned i) { return pl.segType(i) != KvDbPolyline::kArc; }

double segmentLength(const KvDbPolyline& pl, unsigned i) {
  KvGePoint2d a, b;
  pl.getPointAt(i, a);
  pl.getPointAt(i + 1, b);
  return a.distanceTo(b);
}

}  // namespace

extern "C" {

int mvl_htc_combinedHatchLoopFlags(const KvDbHatch* hatch) {
  if (!hatch) return 0;
  int flags = 0;
  const int style = hatch->hatchStyle();
  for (int i = 0; i < hatch->numLoops(); ++i) {
    const int type = hatch->loopTypeAt(i);
    if (takes(style, type)) flags |= type;
  }
  return flags;
}

// The first region of the array as the running result of a combination: taken out of the
// array when the caller gives its regions up, else a clone. Answers 1 with running set, -1
// when the array holds no region, 0 when the clone failed.
static int firstRunning(KvArray<KvDbEntity*>& regions, bool consume, int& first, KvDbRegion*& running) {
  first = 0;
  while (first < regions.length() && !KvDbRegion::cast(regions[first])) ++first;
  if (first == regions.length()) return -1;
  running = KvDbRegion::cast(regions[first]);
  if (consume) {
    regions[first] = nullptr;
    return 1;
  }
  return (running = cloneRegion(running)) ? 1 : 0;
}

// Each further region of the array handed to step in turn, with its operand: the region itself
// when the caller gives its regions up, else a clone of it. False when a clone or a step failed.
extern "C++" {
template <class Step>
static bool combineRest(KvArray<KvDbEntity*>& regions, bool consume, int first, Step&& step) {
  for (int i = first + 1; i < regions.length(); ++i) {
    KvDbRegion* entry = KvDbRegion::cast(regions[i]);
    if (!entry) continue;
    std::unique_ptr<KvDbRegion> copy(consume ? nullptr : cloneRegion(entry));
    KvDbRegion* operand = consume ? entry : copy.get();
    if (!operand || !step(entry, operand)) return false;
  }
  return true;
}
}

// A failed combination: a used-up first region goes back to its place rather than being lost.
static int dropRunning(KvArray<KvDbEntity*>& regions, bool consume, int first, KvDbRegion* running) {
  if (consume) regions[first] = running;
  else delete running;
  return 0;
}

int mvl_rgn_xor(KvArray<KvDbEntity*>& regions, bool consume, KvDbRegion*& result) {
  if (result) return 0;
  int first = 0;
  KvDbRegion* running = nullptr;
  if (int started = firstRunning(regions, consume, first, running); started != 1) return started < 0 ? 1 : 0;
  const bool ok = combineRest(regions, consume, first, [&](const KvDbRegion* entry, KvDbRegion* operand) {
    std::unique_ptr<KvDbRegion> runningCopy(cloneRegion(running)), common(cloneRegion(entry));
    return runningCopy && common && common->booleanOper(KvDbRegion::kBoolIntersect, runningCopy.get()) == Kv::eOk &&
           running->booleanOper(KvDbRegion::kBoolUnite, operand) == Kv::eOk &&
           running->booleanOper(KvDbRegion::kBoolSubtract, common.get()) == Kv::eOk;
  });
  if (ok) {
    result = running;
    return 1;
  }
  return dropRunning(regions, consume, first, running);
}

int mvl_rgn_unite(KvArray<KvDbEntity*>& regions, bool consume, KvDbRegion*& result) {
  int first = 0;
  KvDbRegion* running = nullptr;
  if (int started = firstRunning(regions, consume, first, running); started != 1) return started < 0 ? 1 : 0;
  bool ok = combineRest(regions, consume, first, [&](const KvDbRegion*, KvDbRegion* operand) {
    return running->booleanOper(KvDbRegion::kBoolUnite, operand) == Kv::eOk;
  });
  if (ok && result) {
    ok = result->booleanOper(KvDbRegion::kBoolUnite, running) == Kv::eOk;
    if (ok) {
      delete running;
      return 1;
    }
  }
  if (ok) {
    result = running;
    return 1;
  }
  return dropRunning(regions, consume, first, running);
}

int mvl_rgn_plLoopToRegion(const KvGePoint2dArray& vertices, const KvGeDoubleArray& bulges, Regions& regions) {
  if (!bulges.isEmpty() && bulges.length() != vertices.length()) return 0;
  KvDbPolyline pl;
  for (int i = 0; i < vertices.length(); ++i) {
    const double bulge = bulges.isEmpty() ? 0.0 : bulges[i];
    if (!finite(vertices[i]) || !std::isfinite(bulge)) return 0;
    if (pl.addVertexAt(static_cast<unsigned>(i), vertices[i], bulge) != Kv::eOk) return 0;
  }
  // Tiny straight segments go, the shortest straight one left is remembered.
  double shortest = 1.0;
  bool removed = false;
  for (unsigned i = 0; pl.numVerts() >= 2 && i + 1 < pl.numVerts();) {
    if (!straight(pl, i)) {
      ++i;
      continue;
    }
    const double length = segmentLength(pl, i);
    if (pl.segType(i) == KvDbPolyline::kCoincident || length < kMinSize) {
      const bool nextTiny = i + 2 < pl.numVerts() && straight(pl, i + 1) && segmentLength(pl, i + 1) < kMinSize;
      if (pl.removeVertexAt(nextTiny ? i + 1 : i) != Kv::eOk) return 0;
      removed = true;
      continue;
    }
    shortest = std::min(shortest, length);
    ++i;
  }
  if (removed) tellCorrected();
  if (pl.numVerts() < 2) return 0;
  KvGePoint2d head, tail;
  pl.getPointAt(0, head);
  pl.getPointAt(pl.numVerts() - 1, tail);
  if (head.distanceTo(tail) < kCloseGap) pl.setPointAt(pl.numVerts() - 1, head);
  else pl.setClosed(true);

  // The segments as separate curves, the polyline never entering a drawing.
  EntityList segments;
  if (pl.explode(segments.items) != Kv::eOk || segments.items.isEmpty()) return 0;
  const double factor = shortest < kPolylineScaleTo ? kPolylineScaleTo / shortest : 1.0;
  return buildScaled(segments.items, factor, regions) ? 1 : 0;
}

int mvl_rgn_loopToRegion(const Curves& curves, int, Regions& regions) {
  Curves copy = curves;
  KvArray<int> starts, used;
  const bool correct = configuration() & 0x1;
  if (correct) {
    if (!mvl_rgn_curves_to_loops(copy, starts, used)) return 0;
  } else {
    starts.append(0);
    used.setLogicalLength(copy.length());
    std::fill(used.begin(), used.end(), 1);
  }
  int result = 0;
  double smallest = 1.0;
  for (int k = 0; k < starts.length(); ++k) {
    const int end = k + 1 < starts.length() ? starts[k + 1] : copy.length();
    Curves loop;
    for (int i = starts[k]; i < end; ++i)
      if (used[i] == 1) loop.append(copy[i]);
    if (correct && !correctLoop(loop)) continue;
    if (loopRegions(loop, smallest, regions)) result = 1;
  }
  return result;
}

int mvl_rgn_hatchToRegion(const KvDbHatch* hatch, KvDbRegion*& result) {
  if (!hatch) return 0;
  Regions made;
  Curves kept;
  const auto cleanUp = [&](int answer) {
    for (KvDbRegion* r : made) delete r;
    for (KvGeCurve2d* c : kept) delete c;
    return answer;
  };
  const int style = hatch->hatchStyle();
  for (int i = 0; i < hatch->numLoops(); ++i) {
    const int type = hatch->loopTypeAt(i);
    if (!takes(style, type) || (type & 0x60)) continue;
    int loopType = 0;
    if (type & KvDbHatch::kPolyline) {
      KvGePoint2dArray vertices;
      KvGeDoubleArray bulges;
      if (hatch->getLoopAt(i, loopType, vertices, bulges) != Kv::eOk) return cleanUp(0);
      if (!mvl_rgn_plLoopToRegion(vertices, bulges, made)) return cleanUp(0);
      continue;
    }
    Curves edges;
    KvArray<int> edgeTypes;
    if (hatch->getLoopAt(i, loopType, edges, edgeTypes) != Kv::eOk) return cleanUp(0);
    const int before = made.length();
    if (mvl_rgn_loopToRegion(edges, 0, made)) {
      for (KvGeCurve2d* c : edges) delete c;
      continue;
    }
    // The loop may close only together with the curves of other loops.
    for (int k = before; k < made.length(); ++k) delete made[k];
    made.setLogicalLength(before);
    kept.append(edges);
  }
  if (!kept.isEmpty()) mvl_rgn_loopToRegion(kept, 0, made);
  if (made.isEmpty()) return cleanUp(0);
  KvArray<KvDbEntity*> all(made.begin(), made.end());
  KvDbRegion* combined = nullptr;
  if (!mvl_rgn_xor(all, false, combined)) return cleanUp(0);
  result = combined;
  return cleanUp(1);
}

}  // extern "C"
