// Hatches and regions.
#include "korvane/db/kvdb_hatches.h"

#include <memory>
#include <string>

#include "korvane/db/kvdb_entity_internal.h"
#include "korvane/db/kvdb_hatch_boundary.h"
#include "korvane/db/kvdb_hatch_patterns.h"
#include "korvane/db/utf8_case.h"
#include "korvane/ge/kvge_nurb_curve2d.h"

using namespace kvdbent;
using namespace kvdbrow;

// ---------------------------------------------------------------- HATCH

KVRX_DEFINE_CREATABLE(KvDbHatch, KvDbEntity, "HATCH")
KVDB_TABLE_FILING(KvDbHatch, "HATCH")
KvDbHatch::KvDbHatch() = default;

namespace {

using kvdbhatch::Boundary;
using kvdbhatch::Edge;
using kvdbhatch::Loop;

// Filed angles (the pattern's, and the start and end of arc edges) are in degrees while the
// geometry classes take radians: multiply by kDeg when reading, divide when filing, so 90 * kDeg
// is pi/2.
constexpr double kDeg = kPi / 180.0;

}  // namespace

// ---------------------------------------------------------------- edges and plane curves

KvGeCurve2d* kvdbhatch::curveOf(const Edge& e) {
  // Builds a new curve that the caller owns and must delete. The result is null for an unknown
  // type, a degenerate ellipse or spline data the curve class refuses, so callers test it before
  // use.
  switch (e.type) {
    case 1:
      return new KvGeLineSeg2d(e.a, e.b);
    case 2:
      // The angles count from the X axis in the arc's own sense, which the last argument gives as
      // clockwise. edgeOf files them the same way, so an arc survives the round trip.
      return new KvGeCircArc2d(e.a, e.radius, e.start * kDeg, e.end * kDeg, KvGeVector2d::kXAxis, !e.ccw);
    case 3: {
      const KvGeVector2d major = e.b - KvGePoint2d::kOrigin;
      const double r = major.length();
      // Written as negated comparisons so that a NaN length or ratio is refused along with zero
      // and negative ones; the division below needs r above zero.
      if (!(r > 0) || !(e.radius > 0)) return nullptr;
      const KvGeVector2d unit = major / r;
      // The side the minor axis lies on carries the direction: for a clockwise edge it is flipped,
      // so a growing parameter runs clockwise.
      const KvGeVector2d minor = e.ccw ? unit.perpVector() : -unit.perpVector();
      // For an ellipse e.radius holds the ratio of minor to major axis, not a length. With e.b at
      // (4, 0) and a ratio of 0.5 the radii are 4 and 2.
      return new KvGeEllipArc2d(e.a, unit, minor, r, r * e.radius, e.start * kDeg, e.end * kDeg);
    }
    case 4: {
      KvGeDoubleArray knots, weights;
      KvGePoint2dArray control;
      for (double k : e.knots) knots.append(k);
      for (double w : e.weights) weights.append(w);
      for (const KvGePoint2d& p : e.control) control.append(p);
      auto* c = new KvGeNurbCurve2d;
      // The curve checks degree, knots, control points and weights against each other here. On
      // refusal it is still ours alone and has to be deleted.
      if (c->set(e.degree, KvGeKnotVector(knots), control, weights, e.periodic) != Kv::eOk) {
        delete c;
        return nullptr;
      }
      return c;
    }
    default:
      return nullptr;
  }
}

namespace {

using kvdbhatch::curveOf;

bool finite(const KvGePoint2d& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

bool kvdbhatch::edgeOf(const KvGeCurve2d* c, int type, Edge& e) {
  // The edge is cleared first, so nothing of an earlier kind lingers in it, and a refused curve
  // leaves it cleared or partly filled. A caller may pass the type of this same edge, since type
  // is taken by value.
  e = Edge();
  e.type = type;
  // The claimed type and the curve's real kind must agree before each cast; a pair that does not
  // match falls through to the final false.
  if (type == 1 && c->type() == KvGe::kLineSeg2d) {
    auto* l = static_cast<const KvGeLineSeg2d*>(c);
    e.a = l->startPoint();
    e.b = l->endPoint();
    return finite(e.a) && finite(e.b);
  }
  if (type == 2 && c->type() == KvGe::kCircArc2d) {
    auto* a = static_cast<const KvGeCircArc2d*>(c);
    const double ref = a->refVec().angle();
    e.a = a->center();
    e.radius = a->radius();
    e.ccw = !a->isClockWise();
    // Moves the angles from the curve's reference vector to the X axis. Counter-clockwise, a
    // reference at 90 degrees and a start of 0 give 90; clockwise, where angles grow the other
    // way, they give -90 before normalising.
    const double start = e.ccw ? a->startAng() + ref : a->startAng() - ref;
    e.start = normAngle(start) / kDeg;
    // The end is the normalised start plus the sweep, and is not normalised itself: a full circle
    // starting at 90 ends at 450. Normalising both would collapse it to an empty arc.
    e.end = (normAngle(start) + (a->endAng() - a->startAng())) / kDeg;
    return finite(e.a) && std::isfinite(e.radius) && e.radius > 0 && std::isfinite(e.end);
  }
  if (type == 3 && c->type() == KvGe::kEllipArc2d) {
    auto* a = static_cast<const KvGeEllipArc2d*>(c);
    KvGeVector2d major = a->majorAxis().normal() * a->majorRadius(), minor = a->minorAxis().normal() * a->minorRadius();
    double start = a->startAng(), end = a->endAng();
    // The filed form has room for one axis and a ratio, so the axes must be perpendicular. A curve
    // on conjugate axes has to go through toPrincipalAxes first, as mapCurvedEdge does.
    if (std::fabs(major.normal().dotProduct(minor.normal())) > 1e-9) return false;
    if (a->minorRadius() > a->majorRadius()) {
      // The longer axis becomes the major one: t' = t - pi/2.
      const KvGeVector2d m = major;
      major = minor;
      // Negating the old major axis keeps the direction of travel. Axes (1, 0) and (0, 3) become
      // (0, 3) and (-1, 0), and the point at 90 degrees, (0, 3), is now the one at 0.
      minor = -m;
      start -= kPi / 2;
      end -= kPi / 2;
    }
    e.a = a->center();
    e.b = KvGePoint2d::kOrigin + major;
    // At most 1, since the longer axis has been made the major one above.
    e.radius = minor.length() / major.length();
    e.ccw = major.crossProduct(minor) > 0;
    // Not normalised, unlike a circular arc's: after the axes are exchanged, a start of 0 is filed
    // as -90. Start and end shift together, so the sweep is kept.
    e.start = start / kDeg;
    e.end = end / kDeg;
    return finite(e.a) && finite(e.b) && std::isfinite(e.radius) && e.radius > 0 && std::isfinite(e.start) &&
           std::isfinite(e.end);
  }
  if (type == 4 && c->type() == KvGe::kNurbCurve2d) {
    auto* s = static_cast<const KvGeNurbCurve2d*>(c);
    // Only the NURBS form is taken over: degree, flags, knots, control points and weights. Fit
    // points and end tangents stay as a fresh Edge has them.
    if (s->numControlPoints() < 2) return false;
    e.degree = s->degree();
    e.rational = s->isRational();
    e.periodic = s->isPeriodic();
    for (int i = 0; i < s->knots().length(); ++i) e.knots.push_back(s->knots()[i]);
    for (int i = 0; i < s->numControlPoints(); ++i) e.control.push_back(s->controlPointAt(i));
    for (int i = 0; i < s->numWeights(); ++i) e.weights.push_back(s->weightAt(i));
    return true;
  }
  return false;
}

namespace {

using kvdbhatch::edgeOf;

// The ends are evaluated at the bounds of the parameter interval, which works alike for every kind
// of edge; evaluateHatch compares them to see whether a loop closes.
KvGePoint2d edgeStart(const KvGeCurve2d& c) { return c.evalPoint(c.getInterval().lowerBound()); }
KvGePoint2d edgeEnd(const KvGeCurve2d& c) { return c.evalPoint(c.getInterval().upperBound()); }

}  // namespace

// ---------------------------------------------------------------- plane and properties

double KvDbHatch::elevation() const { return pointField(10).z; }
KvGeVector3d KvDbHatch::normal() const { return safeNormal(this); }
Kv::ErrorStatus KvDbHatch::setElevation(double e) {
  if (!std::isfinite(e)) return Kv::eInvalidInput;
  return setField(KvDbField::ofPoint(10, {0, 0, e}));
}
Kv::ErrorStatus KvDbHatch::setNormal(const KvGeVector3d& n) {
  if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z) || n.isZeroLength()) return Kv::eInvalidInput;
  // Filed at unit length, whatever length the caller gave, and as a point because group 210 is a
  // point field.
  return setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
}
bool KvDbHatch::associative() const { return intField(71, 0) != 0; }
Kv::ErrorStatus KvDbHatch::setAssociative(bool a) { return setField(KvDbField::ofInt(71, a ? 1 : 0)); }

// The boundary is parsed from the filed groups on each call and not cached. The caller gets a copy
// of its own, and a change to it counts only once writeBoundary files it.
bool KvDbHatch::readBoundary(kvdbhatch::Boundary& b) const { return kvdbhatch::read(m_tail, b); }

Kv::ErrorStatus KvDbHatch::writeBoundary(const kvdbhatch::Boundary& b) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // Replaces the filed groups but leaves m_lines alone, so the hatch lines stay those of the last
  // evaluation until evaluateHatch runs again.
  kvdbhatch::write(b, m_tail);
  noteModified();
  return Kv::eOk;
}

// Reads, changes and files the boundary data; eInvalidInput (nothing changed) when it cannot
// be read or the change refuses.
template <class F>
Kv::ErrorStatus KvDbHatch::editBoundary(F change) {
  // Write access is checked before the data is parsed. The change then works on a local copy,
  // which is why a refusal leaves the filed groups untouched.
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  Boundary b;
  if (!readBoundary(b)) return Kv::eInvalidInput;
  if (Kv::ErrorStatus es = change(b)) return es;
  return writeBoundary(b);
}

int KvDbHatch::hatchStyle() const {
  Boundary b;
  // The result is ignored here and in the other simple getters: with damaged data they answer from
  // whatever the boundary holds when reading stops.
  readBoundary(b);
  return b.style;
}
Kv::ErrorStatus KvDbHatch::setHatchStyle(int style) {
  if (style < kNormal || style > kIgnore) return Kv::eInvalidInput;
  return editBoundary([&](Boundary& b) {
    b.style = style;
    return Kv::eOk;
  });
}

// ---------------------------------------------------------------- pattern

const char* KvDbHatch::patternName() const { return textField(2, "SOLID"); }
// Only the lowest bit counts, and a hatch without group 70 is taken as solid.
bool KvDbHatch::isSolidFill() const { return intField(70, 1) & 1; }
int KvDbHatch::patternType() const {
  Boundary b;
  readBoundary(b);
  return b.patternType;
}

namespace {
// The distance from one line of a family to the next is the length of its offset, groups 45 and
// 46: -0.6 and 0.8 give 1. Missing groups give 0, which patternSpace replaces by 1.
double lineSpace(const KvDbFieldList& line) {
  double dx = 0, dy = 0;
  for (const KvDbField& f : line) {
    if (f.code == 45) dx = f.real[0];
    if (f.code == 46) dy = f.real[0];
  }
  return std::hypot(dx, dy);
}

// Keeps the filed definition lines in step with the pattern fields: a user-defined pattern's
// from its angle, space and double flag; a named pattern's from its pattern file, at the scale
// and angle; a pattern no file holds (another program's) has its filed lines turned and scaled
// from the angle and scale they were filed at (angle in degrees).
void syncLines(Boundary& b, const std::string& name, double space, double filedAngle, double filedScale) {
  using namespace kvdbhatch;
  if (b.patternType == KvDbHatch::kUserDefined) {
    b.patternLines = filedLines(userFamilies(b.angle * kDeg, space, b.isDouble));
    return;
  }
  KvDbPattern pattern;
  if (kvdbFindPattern(b.patternType, name, pattern)) {
    b.patternLines = filedLines(patternFamilies(pattern, b.scale, b.angle * kDeg));
    return;
  }
  // Only the difference from the filed state is applied. Lines filed at 30 degrees and scale 2,
  // now wanted at 75 and 3, turn by 45 degrees and grow by 1.5, so a dash of 0.5 becomes 0.75.
  const double turn = (b.angle - filedAngle) * kDeg;
  // A filed scale of zero or less gives no ratio to work from, so the lines keep their size.
  const double ratio = filedScale > 0 ? b.scale / filedScale : 1.0;
  std::vector<Family> families = familiesOfFiled(b.patternLines);
  for (Family& f : families) {
    f.angle += turn;
    // Base points turn and grow about the plane's origin, so that the families keep their places
    // relative to each other.
    f.base = KvGePoint2d::kOrigin + kvdbhatch::turned((f.base - KvGePoint2d::kOrigin) * ratio, turn);
    f.offset = kvdbhatch::turned(f.offset * ratio, turn);
    for (double& d : f.dashes) d *= ratio;
  }
  b.patternLines = filedLines(families);
}
}  // namespace

double KvDbHatch::patternSpace() const {
  Boundary b;
  // The spacing has no field in the boundary that is read here; it is recovered from the first
  // definition line. Code that clears or rebuilds the lines must therefore fetch it beforehand.
  if (!readBoundary(b) || b.patternType != kUserDefined || b.patternLines.empty()) return 1;
  const double s = lineSpace(b.patternLines.front());
  return s > 0 ? s : 1;
}

Kv::ErrorStatus KvDbHatch::setPattern(int type, const char* name) {
  if (type < kUserDefined || type > kCustomDefined) return Kv::eInvalidInput;
  std::string n = name ? name : "";
  if (type == kUserDefined) n = "_USER";
  if (n.empty()) return Kv::eInvalidInput;
  // Only the predefined type makes a solid fill, in any letter case; a custom pattern called
  // "SOLID" stays a line pattern.
  const bool solid = type == kPreDefined && kvUtf8ToUpper(n) == "SOLID";
  // Has to be read before the edit, which clears the lines the spacing is derived from.
  const double space = patternSpace();
  Kv::ErrorStatus es = editBoundary([&](Boundary& b) {
    b.patternType = type;
    b.hasPattern = !solid;
    // Cleared before syncLines, which would otherwise rework the old pattern's lines when no
    // pattern file holds the new name.
    b.patternLines.clear();
    if (!solid) syncLines(b, n, space, b.angle, b.scale);
    return Kv::eOk;
  });
  // The name and the solid flag are set only after the boundary was filed, so a failed edit leaves
  // them matching the old pattern.
  if (es) return es;
  setField(KvDbField::ofText(2, n.c_str()));
  return setField(KvDbField::ofInt(70, solid ? 1 : 0));
}

double KvDbHatch::patternAngle() const {
  Boundary b;
  readBoundary(b);
  return b.angle * kDeg;
}
double KvDbHatch::patternScale() const {
  Boundary b;
  readBoundary(b);
  return b.scale;
}
bool KvDbHatch::patternDouble() const {
  Boundary b;
  readBoundary(b);
  return b.isDouble;
}

// Runs a change on the boundary and on the line spacing, then rebuilds the definition lines unless
// the fill is solid. Spacing, name and fill kind are read from the hatch before the edit starts.
template <class F>
Kv::ErrorStatus KvDbHatch::editPattern(F change) {
  double space = patternSpace();
  const std::string name = patternName();
  const bool solid = isSolidFill();
  return editBoundary([&](Boundary& b) {
    // The angle and scale from before the change; syncLines needs them to tell how far filed lines
    // must turn and grow.
    const double angle = b.angle, scale = b.scale;
    change(b, space);
    b.hasPattern = true;
    if (!solid) syncLines(b, name, space, angle, scale);
    return Kv::eOk;
  });
}

Kv::ErrorStatus KvDbHatch::setPatternAngle(double angle) {
  if (!std::isfinite(angle)) return Kv::eInvalidInput;
  return editPattern([&](Boundary& b, double&) { b.angle = normAngle(angle) / kDeg; });
}
Kv::ErrorStatus KvDbHatch::setPatternScale(double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return Kv::eInvalidInput;
  return editPattern([&](Boundary& b, double&) { b.scale = scale; });
}
Kv::ErrorStatus KvDbHatch::setPatternSpace(double space) {
  if (!(space > 0) || !std::isfinite(space)) return Kv::eInvalidInput;
  // Changes only the spacing handed on to syncLines, which uses it for a user-defined pattern and
  // ignores it for the others.
  return editPattern([&](Boundary&, double& s) { s = space; });
}
Kv::ErrorStatus KvDbHatch::setPatternDouble(bool isDouble) {
  return editPattern([&](Boundary& b, double&) { b.isDouble = isDouble; });
}

// ---------------------------------------------------------------- loops

int KvDbHatch::numLoops() const {
  Boundary b;
  readBoundary(b);
  return static_cast<int>(b.loops.size());
}

int KvDbHatch::loopTypeAt(int index) const {
  Boundary b;
  readBoundary(b);
  // An index out of range answers 0, the same value as kDefault, so check it against numLoops
  // where the difference matters.
  return index >= 0 && index < static_cast<int>(b.loops.size()) ? b.loops[index].type : 0;
}

Kv::ErrorStatus KvDbHatch::getLoopAt(int index, int& loopType, KvArray<KvGeCurve2d*>& edges,
                                     KvArray<int>& edgeTypes) const {
  Boundary b;
  if (!readBoundary(b) || index < 0 || index >= static_cast<int>(b.loops.size())) return Kv::eInvalidInput;
  const Loop& loop = b.loops[index];
  if (loop.isPolyline()) return Kv::eNotApplicable;
  // The curves are gathered here first, so that an edge that cannot be made leaves the caller's
  // arrays and loop type unchanged; those already made are then deleted.
  KvArray<KvGeCurve2d*> out;
  for (const Edge& e : loop.edges) {
    KvGeCurve2d* c = curveOf(e);
    if (!c) {
      for (KvGeCurve2d* made : out) delete made;
      return Kv::eInvalidInput;
    }
    out.append(c);
  }
  loopType = loop.type;
  for (size_t i = 0; i < loop.edges.size(); ++i) {
    // Ownership of each curve passes to the caller here. The arrays are added to, not emptied
    // first.
    edges.append(out[static_cast<int>(i)]);
    edgeTypes.append(loop.edges[i].type);
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvDbHatch::getLoopAt(int index, int& loopType, KvGePoint2dArray& vertices,
                                     KvGeDoubleArray& bulges) const {
  Boundary b;
  if (!readBoundary(b) || index < 0 || index >= static_cast<int>(b.loops.size())) return Kv::eInvalidInput;
  const Loop& loop = b.loops[index];
  if (!loop.isPolyline()) return Kv::eNotApplicable;
  loopType = loop.type;
  for (const KvGePoint2d& p : loop.vertices) vertices.append(p);
  for (double v : loop.bulges) bulges.append(v);
  // The filed loop does not repeat its first vertex, but the caller's copy does: a square of 4
  // vertices comes out as 5. The added vertex gets a bulge of 0, keeping one bulge per vertex.
  if (loop.closed && !loop.vertices.empty() && !loop.vertices.back().isEqualTo(loop.vertices.front())) {
    vertices.append(loop.vertices.front());
    if (loop.hasBulge) bulges.append(0.0);
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvDbHatch::appendLoop(int loopType, const KvArray<KvGeCurve2d*>& edges, const KvArray<int>& edgeTypes) {
  Loop loop;
  // The polyline flag decides how a loop is read, so it is taken off an edge loop: 3 becomes 1.
  loop.type = loopType & ~kPolyline;
  bool ok = !edges.isEmpty() && edges.length() == edgeTypes.length();
  for (int i = 0; ok && i < edges.length(); ++i) {
    Edge e;
    ok = edges[i] && edgeOf(edges[i], edgeTypes[i], e);
    loop.edges.push_back(std::move(e));
  }
  // By now the edges are copied into the loop, so the curves are deleted whether or not they were
  // accepted, and even if the edit below fails. The caller's pointers are dead after this call.
  for (KvGeCurve2d* c : edges) delete c;
  if (!ok) return Kv::eInvalidInput;
  return editBoundary([&](Boundary& b) {
    b.loops.push_back(std::move(loop));
    return Kv::eOk;
  });
}

Kv::ErrorStatus KvDbHatch::appendLoop(int loopType, const KvGePoint2dArray& vertices, const KvGeDoubleArray& bulges) {
  const int n = vertices.length();
  if (n < 2 || (!bulges.isEmpty() && bulges.length() != n)) return Kv::eInvalidInput;
  Loop loop;
  loop.type = loopType | kPolyline;
  for (int i = 0; i < n; ++i) {
    if (!finite(vertices[i]) || (!bulges.isEmpty() && !std::isfinite(bulges[i]))) return Kv::eInvalidInput;
    loop.vertices.push_back(vertices[i]);
    if (!bulges.isEmpty()) loop.bulges.push_back(bulges[i]);
  }
  // A closing vertex is dropped with its bulge: 5 points ending where they began are kept as 4.
  // With only two points nothing is dropped, as one vertex would make no loop.
  if (n > 2 && loop.vertices.back().isEqualTo(loop.vertices.front())) {
    loop.vertices.pop_back();
    if (!loop.bulges.empty()) loop.bulges.pop_back();
  }
  loop.hasBulge = false;
  for (double v : loop.bulges) loop.hasBulge = loop.hasBulge || v != 0;
  // Bulges that are all zero are treated as none, so the loop counts as straight.
  if (!loop.hasBulge) loop.bulges.clear();
  loop.closed = true;
  return editBoundary([&](Boundary& b) {
    b.loops.push_back(std::move(loop));
    return Kv::eOk;
  });
}

void KvDbHatch::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int) const {
  Boundary b;
  readBoundary(b);  // damaged data: the loops read before it
  KvGeOutline plane;
  for (const Loop& loop : b.loops) kvdbhatch::addLoopOutline(loop, elevation(), plane);
  // The right-hand matrix acts first: the outline goes from the hatch's plane to world
  // coordinates, and then through the caller's matrix.
  plane.transformBy(xf * ecsMatrix(this));
  out.append(plane);
}

Kv::ErrorStatus KvDbHatch::evaluateHatch(bool) const {
  Boundary b;
  if (!readBoundary(b) || b.loops.empty()) return Kv::eInvalidInput;
  // How far apart the end of one edge and the start of the next may lie and still count as joined.
  const KvGeTol tol(1e-6, 1e-6);
  for (int i = 0; i < static_cast<int>(b.loops.size()); ++i) {
    const Loop& loop = b.loops[i];
    if (loop.isPolyline()) {
      if (loop.vertices.size() < 2) return Kv::eInvalidInput;
      continue;
    }
    if (loop.edges.empty()) return Kv::eInvalidInput;
    std::vector<std::unique_ptr<KvGeCurve2d>> curves;
    for (const Edge& e : loop.edges) {
      curves.emplace_back(curveOf(e));
      if (!curves.back()) return Kv::eInvalidInput;
    }
    // A single closed edge (a circle, a full ellipse, a closed spline) closes by itself.
    for (size_t k = 0; k < curves.size(); ++k)
      if (!edgeEnd(*curves[k]).isEqualTo(edgeStart(*curves[(k + 1) % curves.size()]), tol)) return Kv::eInvalidInput;
  }
  // The lines are built in a new object that replaces m_lines only at the end, so every failure
  // above that point keeps the earlier evaluation.
  auto lines = std::make_shared<kvdbhatch::Lines>();
  if (!isSolidFill()) {
    KvDbPattern pattern;
    // Filed definition lines come first because edits and transforms are worked into them; the
    // pattern's own definition serves only when there are none.
    if (!b.patternLines.empty())
      lines->families = kvdbhatch::familiesOfFiled(b.patternLines);
    else if (b.patternType == kUserDefined)
      lines->families = kvdbhatch::userFamilies(b.angle * kDeg, patternSpace(), b.isDouble);
    else if (kvdbFindPattern(b.patternType, patternName(), pattern))
      lines->families = kvdbhatch::patternFamilies(pattern, b.scale, b.angle * kDeg);
    else
      return Kv::eKeyNotFound;
    if (Kv::ErrorStatus es = kvdbhatch::clipFamilies(b, lines->families, lines->segments)) return es;
  }
  // A solid fill also stores an object, with no segments in it, so numHatchLines sees an evaluated
  // hatch and does not evaluate again.
  m_lines = std::move(lines);
  return Kv::eOk;
}

int KvDbHatch::numHatchLines() const {
  // A failed evaluation leaves m_lines null and the count 0, and the next call tries again.
  if (!m_lines) evaluateHatch();
  return m_lines ? static_cast<int>(m_lines->segments.size()) : 0;
}

Kv::ErrorStatus KvDbHatch::getHatchLineDataAt(int index, KvGePoint2d& start, KvGePoint2d& end) const {
  // numHatchLines evaluates when needed and answers 0 without lines, so past this test m_lines is
  // not null.
  if (index < 0 || index >= numHatchLines()) return Kv::eInvalidIndex;
  start = m_lines->segments[index].start;
  end = m_lines->segments[index].end;
  return Kv::eOk;
}

// ---------------------------------------------------------------- seed points

namespace {
// Where the seed count stands among the groups after the pattern lines; the end when none.
size_t seedsAt(const KvDbFieldList& rest) {
  for (size_t i = 0; i < rest.size(); ++i)
    if (rest[i].code == 98) return i;
  return rest.size();
}
}  // namespace

int KvDbHatch::numSeedPoints() const {
  Boundary b;
  readBoundary(b);
  const size_t at = seedsAt(b.rest);
  // The count as filed, which in damaged data may differ from the number of points that follow it.
  return at < b.rest.size() ? b.rest[at].integer : 0;
}

KvGePoint2d KvDbHatch::seedPointAt(int index) const {
  Boundary b;
  readBoundary(b);
  // The points follow their count directly: with the count at position 1, seed 2 stands at
  // position 4. The max keeps a negative index from wrapping in the cast; the next line refuses
  // it.
  const size_t at = seedsAt(b.rest) + 1 + static_cast<size_t>(std::max(index, 0));
  // The group itself is checked too, so a filed count larger than the points present gives a
  // default point and no read past the end.
  if (index < 0 || index >= numSeedPoints() || at >= b.rest.size() || b.rest[at].code != 10) return KvGePoint2d();
  return KvGePoint2d(b.rest[at].real[0], b.rest[at].real[1]);
}

Kv::ErrorStatus KvDbHatch::setSeedPoints(const KvGePoint2dArray& points) {
  for (const KvGePoint2d& p : points)
    if (!finite(p)) return Kv::eInvalidInput;
  return editBoundary([&](Boundary& b) {
    size_t at = seedsAt(b.rest);
    if (at < b.rest.size()) {
      // The count and the points it counts go.
      size_t end = at + 1;
      while (end < b.rest.size() && b.rest[end].code == 10) ++end;
      b.rest.erase(b.rest.begin() + static_cast<std::ptrdiff_t>(at), b.rest.begin() + static_cast<std::ptrdiff_t>(end));
    } else if (!b.rest.empty() && b.rest.front().code == 47) {
      // Without earlier seeds the new ones go behind a leading group 47 (the pixel size), and
      // otherwise to the front, ahead of the remaining groups.
      at = 1;
    } else {
      at = 0;
    }
    // The count is filed even when it is 0. Count and points must stay adjacent, because mapRest
    // moves only the group 10 points that directly follow group 98.
    KvDbFieldList seeds{KvDbField::ofInt(98, points.length())};
    for (const KvGePoint2d& p : points) seeds.push_back(KvDbField::ofPoint(10, KvGePoint3d(p.x, p.y, 0)));
    b.rest.insert(b.rest.begin() + static_cast<std::ptrdiff_t>(at), seeds.begin(), seeds.end());
    return Kv::eOk;
  });
}

// ---------------------------------------------------------------- rows

void kvdbHatchRows(KvDbKindRows& rows) {
  // The defaults match what the getters fall back on: "SOLID" for the name, 1 for group 70 and 0
  // for group 71. Change them together.
  rows.kinds.push_back(entity("HATCH", {{"KvDbHatch", {def(10, 0, 0, 0), normal(), deft(2, "SOLID"), def(70, 1),
                                                       def(71, 0), tailHere()}}},
                              {}, 91));
  rows.makers.insert(rows.makers.end(), {{"HATCH", make<KvDbHatch>}, {"REGION", make<KvDbRegion>, true, false}});
  // A hatch's first point is its elevation point; its boundary and seed points are 2D.
  for (const char* name : {"HATCH", "MPOLYGON"}) rows.spellings.push_back({name, 5, {10, 11, 12, 13}, 1});
}
