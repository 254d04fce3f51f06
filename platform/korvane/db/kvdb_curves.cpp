// Curves: the accessors of each kind over its groups, transforms, extents and outlines.
#include "korvane/db/kvdb_curves.h"

#include <cmath>
#include <optional>

#include "korvane/db/kvdb_entity_internal.h"
#include "korvane/ge/kvge_bulge.h"

using namespace kvdbent;
using namespace kvdbrow;

// Gives curves and polyline vertices typed access to data kept as numbered groups, and derives end
// points, extents and outlines from those groups. Simple values go through setField, while the
// vertices of a light-weight polyline are edited straight in m_tail, with a cached list of where
// each begins. Circles, arcs and 2D polylines store coordinates in the plane of their normal;
// lines, ellipses and xlines store world ones, and the outlines differ accordingly. The
// validateFields methods bring groups that were read under the rules the setters keep.
// kvdbCurveRows supplies the group tables and the makers of the objects.
KVRX_DEFINE_MEMBERS(KvDbCurve, KvDbEntity)
Kv::ErrorStatus KvDbCurve::getStartPoint(KvGePoint3d&) const { return Kv::eNotApplicable; }
// A kind that does not override these answers eNotApplicable and leaves the point untouched, so
// callers must look at the status first.
Kv::ErrorStatus KvDbCurve::getEndPoint(KvGePoint3d&) const { return Kv::eNotApplicable; }

// ---------------------------------------------------------------- LINE

KVRX_DEFINE_CREATABLE(KvDbLine, KvDbCurve, "LINE")
KVDB_TABLE_FILING(KvDbLine, "LINE")
KvDbLine::KvDbLine() = default;
// Both ends are stored in world coordinates, whatever the normal is.
KvDbLine::KvDbLine(const KvGePoint3d& s, const KvGePoint3d& e) {
  m_fields.push_back(KvDbField::ofPoint(10, s));
  m_fields.push_back(KvDbField::ofPoint(11, e));
}
KvGePoint3d KvDbLine::startPoint() const { return pointField(10); }
KvGePoint3d KvDbLine::endPoint() const { return pointField(11); }
Kv::ErrorStatus KvDbLine::setStartPoint(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(10, p)); }
Kv::ErrorStatus KvDbLine::setEndPoint(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(11, p)); }
double KvDbLine::thickness() const { return realField(39, 0); }
Kv::ErrorStatus KvDbLine::setThickness(double t) { return setField(KvDbField::ofReal(39, t)); }
KvGeVector3d KvDbLine::normal() const { return safeNormal(this); }
Kv::ErrorStatus KvDbLine::setNormal(const KvGeVector3d& n) {
  if (n.isZeroLength()) return Kv::eInvalidInput;
  // A direction is stored as the point at that offset from the origin, since the group holds a
  // point. It is brought to unit length on the way in.
  return setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
}
Kv::ErrorStatus KvDbLine::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // World points take the matrix directly, with no conversion through the plane of the normal.
  setStartPoint(m * startPoint());
  setEndPoint(m * endPoint());
  return setNormal(m * normal());
}
Kv::ErrorStatus KvDbLine::getGeomExtents(KvDbExtents& ext) const {
  // The box is started afresh, so what ext held before is replaced, not extended.
  ext = KvDbExtents();
  ext.addPoint(startPoint());
  ext.addPoint(endPoint());
  return Kv::eOk;
}

// ---------------------------------------------------------------- CIRCLE, ARC

KVRX_DEFINE_CREATABLE(KvDbCircle, KvDbCurve, "CIRCLE")
KVDB_TABLE_FILING(KvDbCircle, "CIRCLE")
KvDbCircle::KvDbCircle() = default;
KvDbCircle::KvDbCircle(const KvGePoint3d& c, const KvGeVector3d& n, double r) {
  // A zero normal falls back on the z axis. It has to be settled before group 10 is computed,
  // because the world centre is stored in the coordinates of its plane.
  KvGeVector3d nn = n.isZeroLength() ? KvGeVector3d::kZAxis : n.normal();
  m_fields.push_back(KvDbField::ofPoint(10, wcsToEcs(c, nn)));
  m_fields.push_back(KvDbField::ofReal(40, r));
  m_fields.push_back(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + nn));
}
KvDbCircle::KvDbCircle(const KvGePoint3d& c, double r) : KvDbCircle(c, KvGeVector3d::kZAxis, r) {}
// Group 10 means nothing without the normal: the same numbers name another world point once the
// normal changes.
KvGePoint3d KvDbCircle::center() const { return ecsToWcs(pointField(10), normal()); }
Kv::ErrorStatus KvDbCircle::setCenter(const KvGePoint3d& c) { return setField(KvDbField::ofPoint(10, wcsToEcs(c, normal()))); }
double KvDbCircle::radius() const { return realField(40, 0); }
Kv::ErrorStatus KvDbCircle::setRadius(double r) {
  // Written this way round so that not-a-number is refused together with zero and negative radii.
  if (!(r > 0)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(40, r));
}
KvGeVector3d KvDbCircle::normal() const { return safeNormal(this); }
Kv::ErrorStatus KvDbCircle::setNormal(const KvGeVector3d& n) {
  if (n.isZeroLength()) return Kv::eInvalidInput;
  // Checked before anything is written, since the status of the first setField below is not looked
  // at.
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // The world centre is read under the old normal and stored again under the new one. Without this
  // the old plane coordinates would be read in the new plane and the circle would jump.
  KvGePoint3d c = center();
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
  return setCenter(c);
}
double KvDbCircle::thickness() const { return realField(39, 0); }
Kv::ErrorStatus KvDbCircle::setThickness(double t) { return setField(KvDbField::ofReal(39, t)); }
Kv::ErrorStatus KvDbCircle::getStartPoint(KvGePoint3d& p) const {
  // A circle starts where the x axis that the arbitrary-axis rule gives its plane meets it.
  p = center() + kvgeArbitraryXAxis(normal()) * radius();
  return Kv::eOk;
}
// A circle is closed, so its end is its start.
Kv::ErrorStatus KvDbCircle::getEndPoint(KvGePoint3d& p) const { return getStartPoint(p); }
Kv::ErrorStatus KvDbCircle::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // Centre, radius and normal are computed before any group changes, because center() and
  // planeScale need the old normal.
  KvGePoint3d c = m * center();
  double r = radius() * planeScale(m, normal());
  KvGeVector3d n = m * normal();
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
  // Has to follow the new normal, as setCenter converts into the plane of the normal stored at
  // that moment.
  setCenter(c);
  return setRadius(r);
}
Kv::ErrorStatus KvDbCircle::getGeomExtents(KvDbExtents& ext) const {
  ext = KvDbExtents();
  KvGeVector3d n = normal(), x = kvgeArbitraryXAxis(n), y = n.crossProduct(x);
  KvGePoint3d c = center();
  double r = radius();
  // Extent of a circle in each world axis: r * sqrt(1 - n_i^2).
  KvGeVector3d d(r * std::sqrt(std::max(0.0, 1 - n.x * n.x)), r * std::sqrt(std::max(0.0, 1 - n.y * n.y)),
                 r * std::sqrt(std::max(0.0, 1 - n.z * n.z)));
  (void)x; (void)y;
  // For a normal along z and radius 2, d is (2, 2, 0), a box flat in z. The max with 0 above keeps
  // a normal component rounded past 1 from giving a root of a negative number.
  ext.addPoint(c - d);
  ext.addPoint(c + d);
  return Kv::eOk;
}

// Derives from KvDbCurve and not from KvDbCircle, although its table row has a KvDbCircle section,
// so the centre, radius and normal accessors are repeated for it.
KVRX_DEFINE_CREATABLE(KvDbArc, KvDbCurve, "ARC")
KVDB_TABLE_FILING(KvDbArc, "ARC")
KvDbArc::KvDbArc() = default;
KvDbArc::KvDbArc(const KvGePoint3d& c, const KvGeVector3d& n, double r, double s, double e) {
  KvGeVector3d nn = n.isZeroLength() ? KvGeVector3d::kZAxis : n.normal();
  m_fields.push_back(KvDbField::ofPoint(10, wcsToEcs(c, nn)));
  m_fields.push_back(KvDbField::ofReal(40, r));
  m_fields.push_back(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + nn));
  // Angles are radians in the plane of the normal, counted from its x axis. normAngle brings them
  // into one turn, so an end angle may be smaller than the start; the arc then runs through 0.
  m_fields.push_back(KvDbField::ofReal(50, normAngle(s)));
  m_fields.push_back(KvDbField::ofReal(51, normAngle(e)));
}
KvDbArc::KvDbArc(const KvGePoint3d& c, double r, double s, double e) : KvDbArc(c, KvGeVector3d::kZAxis, r, s, e) {}
KvGePoint3d KvDbArc::center() const { return ecsToWcs(pointField(10), normal()); }
Kv::ErrorStatus KvDbArc::setCenter(const KvGePoint3d& c) { return setField(KvDbField::ofPoint(10, wcsToEcs(c, normal()))); }
double KvDbArc::radius() const { return realField(40, 0); }
Kv::ErrorStatus KvDbArc::setRadius(double r) {
  if (!(r > 0)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(40, r));
}
double KvDbArc::startAngle() const { return realField(50, 0); }
double KvDbArc::endAngle() const { return realField(51, 0); }
Kv::ErrorStatus KvDbArc::setStartAngle(double a) { return setField(KvDbField::ofReal(50, normAngle(a))); }
Kv::ErrorStatus KvDbArc::setEndAngle(double a) { return setField(KvDbField::ofReal(51, normAngle(a))); }
Kv::ErrorStatus KvDbArc::validateFields() {
  // Lists and files may give the angles beyond a turn: kept within one, as the setters keep them.
  for (int16_t code : {int16_t{50}, int16_t{51}})
    if (KvDbField* f = fieldForWrite(code)) f->real[0] = normAngle(f->real[0]);
  return Kv::eOk;
}
KvGeVector3d KvDbArc::normal() const { return safeNormal(this); }
Kv::ErrorStatus KvDbArc::setNormal(const KvGeVector3d& n) {
  if (n.isZeroLength()) return Kv::eInvalidInput;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // Taken under the old normal, as for the circle, so that the centre stays in place when the
  // plane turns.
  KvGePoint3d c = center();
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
  return setCenter(c);
}
double KvDbArc::thickness() const { return realField(39, 0); }
static KvGePoint3d arcPoint(const KvDbArc* a, double ang) {
  // Group 10 is read raw because the angle is measured in plane coordinates; the finished point is
  // converted to the world once, at the end.
  KvGePoint3d c = a->pointField(10);
  KvGePoint3d e(c.x + a->radius() * std::cos(ang), c.y + a->radius() * std::sin(ang), c.z);
  return ecsToWcs(e, a->normal());
}
Kv::ErrorStatus KvDbArc::getStartPoint(KvGePoint3d& p) const { p = arcPoint(this, startAngle()); return Kv::eOk; }
Kv::ErrorStatus KvDbArc::getEndPoint(KvGePoint3d& p) const { p = arcPoint(this, endAngle()); return Kv::eOk; }
Kv::ErrorStatus KvDbArc::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // The ends are taken as world points while the old groups still stand. The new plane has an x
  // axis of its own, so the angles cannot be carried over and are found again from the images of
  // the ends.
  KvGePoint3d s, e;
  getStartPoint(s);
  getEndPoint(e);
  KvGePoint3d c = m * center();
  double r = radius() * planeScale(m, normal());
  KvGeVector3d n = (m * normal()).normal();
  // A mirroring transform reverses the arc's sense about the mapped normal: it runs from the
  // image of its end to that of its start.
  bool mirrored = m.det() < 0;
  s = m * s;
  e = m * e;
  if (mirrored) std::swap(s, e);
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n));
  setCenter(c);
  setRadius(r);
  // Centre and ends are compared in the coordinates of the new plane. A quarter turn about z takes
  // an arc of 0 to 90 degrees to ends straight above and left of the centre, so atan2 gives 90 and
  // 180. The setters wrap its negative results into one turn.
  KvGePoint3d cs = wcsToEcs(c, n), ss = wcsToEcs(s, n), es2 = wcsToEcs(e, n);
  setStartAngle(std::atan2(ss.y - cs.y, ss.x - cs.x));
  return setEndAngle(std::atan2(es2.y - cs.y, es2.x - cs.x));
}
Kv::ErrorStatus KvDbArc::getGeomExtents(KvDbExtents& ext) const {
  ext = KvDbExtents();
  double s = startAngle(), e = endAngle();
  // An arc through 0, say from 350 to 10 degrees, is unrolled to 350 to 370 so that the
  // comparisons below work.
  if (e < s) e += kTwoPi;
  ext.addPoint(arcPoint(this, s));
  ext.addPoint(arcPoint(this, e));
  // Between its ends an arc reaches furthest along its plane's axes at quarter turns. Unrolled
  // ends can pass a full turn, so two turns are tried: for 350 to 370 it is q = 4, 360 degrees,
  // that adds a point.
  for (int q = 0; q < 8; ++q) {
    double a = q * kPi / 2;
    if (a > s && a < e) ext.addPoint(arcPoint(this, a));
  }
  return Kv::eOk;
}

// ---------------------------------------------------------------- ELLIPSE

KVRX_DEFINE_CREATABLE(KvDbEllipse, KvDbCurve, "ELLIPSE")
KVDB_TABLE_FILING(KvDbEllipse, "ELLIPSE")
KvDbEllipse::KvDbEllipse() = default;
KvDbEllipse::KvDbEllipse(const KvGePoint3d& c, const KvGeVector3d& n, const KvGeVector3d& major, double ratio, double sp,
                         double ep) {
  set(c, n, major, ratio, sp, ep);
}
// Centre and major axis are world values, unlike the circle's centre, so neither needs the plane
// of the normal to be read.
KvGePoint3d KvDbEllipse::center() const { return pointField(10); }
KvGeVector3d KvDbEllipse::majorAxis() const { return pointField(11) - KvGePoint3d::kOrigin; }
KvGeVector3d KvDbEllipse::normal() const { return safeNormal(this); }
double KvDbEllipse::radiusRatio() const { return realField(40, 1); }
double KvDbEllipse::startParam() const { return realField(41, 0); }
// Without groups 41 and 42 the ellipse is whole, from 0 to 2 pi.
double KvDbEllipse::endParam() const { return realField(42, kTwoPi); }
namespace {
// The axes of an ellipse made sound: with a ratio above 1 the axis given as minor is the longer
// one. It becomes the major axis (normal x major at the ratio's length), the ratio its inverse;
// the point of parameter t is then the point of t - pi/2, so the ends move a quarter turn back
// (each into the first turn; the arc runs on from the start to the end), and a whole ellipse
// keeps 0 to 2 pi. False for axes that make no ellipse (a zero axis or normal, a ratio not
// above 0, values that are not finite).
bool soundEllipseAxes(const KvGeVector3d& normal, KvGeVector3d& major, double& ratio, double& start, double& end) {
  // The refusals come before the first assignment, so on false the caller's values are as they
  // were passed in.
  const bool finite = std::isfinite(major.x) && std::isfinite(major.y) && std::isfinite(major.z) &&
                      std::isfinite(ratio) && std::isfinite(start) && std::isfinite(end);
  if (!finite || normal.isZeroLength() || major.isZeroLength() || !(ratio > 0)) return false;
  // At a ratio of 1 or less nothing is changed, the parameters included.
  if (ratio <= 1) return true;
  // With normal z, major (1,0,0) and ratio 2, the longer axis is (0,2,0) and the ratio becomes
  // 0.5. An arc from 90 to 180 degrees then runs from 0 to 90, and its start is still the point
  // (0,2,0).
  const KvGeVector3d minor = normal.normal().crossProduct(major) * ratio;
  // Finite inputs can still overflow or vanish in the product, so the new axis is tested again.
  if (minor.isZeroLength() || !std::isfinite(minor.x) || !std::isfinite(minor.y) || !std::isfinite(minor.z))
    return false;
  major = minor;
  ratio = 1 / ratio;
  const double sweep = end - start;
  // Moved back like an arc, a whole ellipse would become 270 to 270 degrees and lose its sweep, so
  // it is recognised first, with a small tolerance.
  if (std::fabs(sweep - kTwoPi) <= 1e-12 * kTwoPi) {
    start = 0;
    end = kTwoPi;
    return true;
  }
  start = normAngle(start - kPi / 2);
  end = normAngle(end - kPi / 2);
  // An end that lands on 0 is written as a full turn to stay above the start: 180 to 90 degrees
  // becomes 90 to 360, not 90 to 0.
  if (end == 0 && start > 0) end = kTwoPi;
  return true;
}
}  // namespace

Kv::ErrorStatus KvDbEllipse::set(const KvGePoint3d& c, const KvGeVector3d& n, const KvGeVector3d& major, double ratio,
                                 double sp, double ep) {
  // ratio, sp and ep are passed by value and may be rewritten; major is a const reference, so a
  // copy takes the changed axis.
  KvGeVector3d axis = major;
  // Comes before the write check, so unsound axes are refused with no group touched.
  if (!soundEllipseAxes(n, axis, ratio, sp, ep)) return Kv::eInvalidInput;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  setField(KvDbField::ofPoint(10, c));
  setField(KvDbField::ofPoint(11, KvGePoint3d::kOrigin + axis));
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
  setField(KvDbField::ofReal(40, ratio));
  setField(KvDbField::ofReal(41, sp));
  return setField(KvDbField::ofReal(42, ep));
}
Kv::ErrorStatus KvDbEllipse::validateFields() {
  // Lists and files give the groups as they are: made sound here, or refused.
  KvGeVector3d major = majorAxis();
  double ratio = radiusRatio(), start = startParam(), end = endParam();
  if (!soundEllipseAxes(normal(), major, ratio, start, end)) return Kv::eInvalidInput;
  // The axes are swapped only for a ratio above 1, which is then inverted, so an equal ratio means
  // that nothing changed.
  if (ratio == radiusRatio()) return Kv::eOk;
  // The groups as they were just read, replaced in place (the read itself is the change).
  for (const KvDbField& f : {KvDbField::ofPoint(11, KvGePoint3d::kOrigin + major), KvDbField::ofReal(40, ratio),
                             KvDbField::ofReal(41, start), KvDbField::ofReal(42, end)}) {
    // A group that was absent and stood for its default, such as 41 or 42, is added.
    if (KvDbField* cur = fieldForWrite(f.code)) *cur = f;
    else m_fields.push_back(f);
  }
  return Kv::eOk;
}
// Takes an angle but stores a parameter, and the two agree only on the axes or at ratio 1. With
// ratio 0.5, 45 degrees is stored as about 63.4 degrees, whose tangent is 2. The stored value lies
// between -pi and pi.
Kv::ErrorStatus KvDbEllipse::setStartAngle(double a) {
  // The direction at angle a from the major axis meets the ellipse at the parameter whose
  // tangent is tan(a) / ratio.
  return setField(KvDbField::ofReal(41, std::atan2(std::sin(a), radiusRatio() * std::cos(a))));
}
Kv::ErrorStatus KvDbEllipse::setEndAngle(double a) {
  return setField(KvDbField::ofReal(42, std::atan2(std::sin(a), radiusRatio() * std::cos(a))));
}
// Computed rather than stored, so it stays at right angles to the normal and the major axis.
KvGeVector3d KvDbEllipse::minorAxis() const { return normal().crossProduct(majorAxis()) * radiusRatio(); }
namespace {
// The direction of the point at parameter t from the major axis, in the same turn as t.
double angleAtParam(double t, double ratio) {
  const double a = std::atan2(ratio * std::sin(t), std::cos(t));
  // atan2 answers within half a turn either way, so the lost whole turns are added back. For t at
  // 270 degrees and ratio 1, a is -90 and one turn restores 270; a parameter of 2 pi likewise
  // stays 2 pi and does not fall to 0.
  return a + kTwoPi * std::round((t - a) / kTwoPi);
}
}  // namespace
double KvDbEllipse::startAngle() const { return angleAtParam(startParam(), radiusRatio()); }
double KvDbEllipse::endAngle() const { return angleAtParam(endParam(), radiusRatio()); }
// The inverse of angleAtParam. The result stays in the turn of a, where the angle setters keep the
// bare atan2 value.
double KvDbEllipse::paramAtAngle(double a) const {
  const double t = std::atan2(std::sin(a), radiusRatio() * std::cos(a));
  return t + kTwoPi * std::round((a - t) / kTwoPi);
}
// t is a parameter, not an angle: 0 is the tip of the major axis and pi/2 the tip of the minor
// one, with the two axes weighted by cosine and sine between them.
KvGePoint3d KvDbEllipse::pointAtParam(double t) const {
  return center() + majorAxis() * std::cos(t) + minorAxis() * std::sin(t);
}
Kv::ErrorStatus KvDbEllipse::getStartPoint(KvGePoint3d& p) const {
  p = pointAtParam(startParam());
  return Kv::eOk;
}
Kv::ErrorStatus KvDbEllipse::getEndPoint(KvGePoint3d& p) const {
  p = pointAtParam(endParam());
  return Kv::eOk;
}
// Decided by whether the end points coincide, so no particular parameter values are needed for a
// closed ellipse.
bool KvDbEllipse::isClosed() const {
  KvGePoint3d s, e;
  getStartPoint(s);
  getEndPoint(e);
  return s.isEqualTo(e);
}
Kv::ErrorStatus KvDbEllipse::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // A mirror turns the minor axis (normal x major) against the mapped one: the point of
  // parameter t lands at -t, so the arc runs from -end to -start.
  if (m.det() < 0) {
    const double start = startParam(), end = endParam();
    // An arc from 30 to 100 degrees becomes 260 to 330.
    double s = std::fmod(kTwoPi - end, kTwoPi);
    if (s < 0) s += kTwoPi;
    // Built from the sweep instead of being wrapped by itself, so a whole ellipse keeps its full
    // turn: 0 to 2 pi gives 0 to 2 pi again.
    double e = s + (end - start);
    setField(KvDbField::ofReal(41, s));
    setField(KvDbField::ofReal(42, e));
  }
  setField(KvDbField::ofPoint(10, m * center()));
  setField(KvDbField::ofPoint(11, KvGePoint3d::kOrigin + m * majorAxis()));
  return setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + (m * normal()).normal()));
}

// ---------------------------------------------------------------- LWPOLYLINE

KVRX_DEFINE_CREATABLE(KvDbPolyline, KvDbCurve, "LWPOLYLINE")
KVDB_TABLE_FILING(KvDbPolyline, "LWPOLYLINE")
KvDbPolyline::KvDbPolyline() = default;

// Keeps the index in m_tail of each vertex's point group, and rebuilds the list when tailChanges()
// differs from the count it was made at. The methods below that add or remove groups mend the list
// themselves, so a new one of that sort must keep groups and list in step as well.
const std::vector<uint32_t>& KvDbPolyline::vertexStarts() const {
  if (!m_vertexStartsMade || m_vertexStartsOf != tailChanges()) {
    m_vertexStarts.clear();
    for (size_t i = 0; i < m_tail.size(); ++i)
      if (m_tail[i].code == 10) m_vertexStarts.push_back(static_cast<uint32_t>(i));
    m_vertexStartsOf = tailChanges();
    m_vertexStartsMade = true;
  }
  return m_vertexStarts;
}
// Moves the recorded places from fromVertex on; count is negative after a removal. Adding or
// dropping the vertex's own entry is left to the caller.
void KvDbPolyline::shiftVertexStarts(unsigned fromVertex, long count) {
  for (size_t k = fromVertex; k < m_vertexStarts.size(); ++k)
    m_vertexStarts[k] = static_cast<uint32_t>(static_cast<long>(m_vertexStarts[k]) + count);
}
// The place of the nth vertex's point group and the end of its block (the next vertex's point
// group, or the end of the groups).
bool KvDbPolyline::vertexRange(unsigned index, size_t& begin, size_t& end) const {
  const std::vector<uint32_t>& starts = vertexStarts();
  // On false, begin and end are left unset, so callers must test the result before using them.
  if (index >= starts.size()) return false;
  // For groups 10 40 41 42 10 40 41 42 the starts are 0 and 4: vertex 0 covers 0 up to 4, vertex 1
  // covers 4 up to 8.
  begin = starts[index];
  end = index + 1 < starts.size() ? starts[index + 1] : m_tail.size();
  return true;
}
// Searches within the vertex's own block, so a missing group gives def and never the value of the
// next vertex.
double KvDbPolyline::vertexValue(unsigned index, int code, double def) const {
  size_t b, e;
  if (!vertexRange(index, b, e)) return def;
  for (size_t i = b; i < e; ++i)
    if (m_tail[i].code == code) return m_tail[i].real[0];
  return def;
}

unsigned KvDbPolyline::numVerts() const { return static_cast<unsigned>(vertexStarts().size()); }
Kv::ErrorStatus KvDbPolyline::getPointAt(unsigned index, KvGePoint2d& p) const {
  size_t b, e;
  if (!vertexRange(index, b, e)) return Kv::eInvalidIndex;
  p = {m_tail[b].real[0], m_tail[b].real[1]};
  return Kv::eOk;
}
Kv::ErrorStatus KvDbPolyline::getPointAt(unsigned index, KvGePoint3d& p) const {
  KvGePoint2d q;
  if (Kv::ErrorStatus es = getPointAt(index, q)) return es;
  // The groups hold x and y in the plane; the height is the elevation shared by the whole
  // polyline.
  p = ecsToWcs({q.x, q.y, elevation()}, normal());
  return Kv::eOk;
}
Kv::ErrorStatus KvDbPolyline::getBulgeAt(unsigned index, double& bulge) const {
  if (index >= numVerts()) return Kv::eInvalidIndex;
  bulge = vertexValue(index, 42, 0);
  return Kv::eOk;
}
Kv::ErrorStatus KvDbPolyline::getWidthsAt(unsigned index, double& s, double& e) const {
  if (index >= numVerts()) return Kv::eInvalidIndex;
  // A vertex without width groups of its own takes the constant width.
  double cw = constantWidth();
  s = vertexValue(index, 40, cw);
  e = vertexValue(index, 41, cw);
  return Kv::eOk;
}
Kv::ErrorStatus KvDbPolyline::addVertexAt(unsigned index, const KvGePoint2d& p, double bulge, double sw, double ew) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // numVerts also brings the list of starts up to date, which the shift and insert below rely on
  // once m_tail has changed.
  unsigned n = numVerts();
  // An index past the last vertex appends; at then stays at the end of the groups.
  if (index > n) index = n;
  size_t at = m_tail.size(), e;
  if (index < n) vertexRange(index, at, e);
  // The point group comes first because it is what marks the beginning of a vertex's block.
  KvDbFieldList block = {KvDbField::ofPoint(10, {p.x, p.y, 0}), KvDbField::ofReal(40, sw), KvDbField::ofReal(41, ew),
                         KvDbField::ofReal(42, bulge)};
  m_tail.insert(m_tail.begin() + static_cast<long>(at), block.begin(), block.end());
  // The later starts move before the new one is inserted, or the new one would be moved too. With
  // starts 0 and 4, a vertex put in at index 1 gives 0 and 8, then 0, 4 and 8.
  shiftVertexStarts(index, static_cast<long>(block.size()));
  m_vertexStarts.insert(m_vertexStarts.begin() + index, static_cast<uint32_t>(at));
  noteModified();
  return Kv::eOk;
}
Kv::ErrorStatus KvDbPolyline::setPointAt(unsigned index, const KvGePoint2d& p) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  size_t b, e;
  if (!vertexRange(index, b, e)) return Kv::eInvalidIndex;
  // No group moves here, so the recorded starts stay right as they are.
  m_tail[b].real[0] = p.x;
  m_tail[b].real[1] = p.y;
  noteModified();
  return Kv::eOk;
}
Kv::ErrorStatus KvDbPolyline::setBulgeAt(unsigned index, double bulge) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  size_t b, e;
  if (!vertexRange(index, b, e)) return Kv::eInvalidIndex;
  for (size_t i = b; i < e; ++i)
    if (m_tail[i].code == 42) { m_tail[i].real[0] = bulge; noteModified(); return Kv::eOk; }
  // This block has no bulge group, so one goes in at its end, just ahead of the next vertex's
  // point, and the starts after this vertex move by one.
  m_tail.insert(m_tail.begin() + static_cast<long>(e), KvDbField::ofReal(42, bulge));
  shiftVertexStarts(index + 1, 1);
  noteModified();
  return Kv::eOk;
}
Kv::ErrorStatus KvDbPolyline::removeVertexAt(unsigned index) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  size_t b, e;
  if (!vertexRange(index, b, e)) return Kv::eInvalidIndex;
  m_tail.erase(m_tail.begin() + static_cast<long>(b), m_tail.begin() + static_cast<long>(e));
  // Erased before the shift: the vertex that followed now stands at index, and the shift begins
  // with it.
  m_vertexStarts.erase(m_vertexStarts.begin() + index);
  shiftVertexStarts(index, -static_cast<long>(e - b));
  noteModified();
  return Kv::eOk;
}
void KvDbPolyline::getVertices(std::vector<KvDbPolylineVertex>& out) const {
  out.clear();
  // The widths given to each vertex until its own width groups are met.
  const double cw = constantWidth();
  for (const KvDbField& f : m_tail) {
    if (f.code == 10) {
      out.push_back(KvDbPolylineVertex{{f.real[0], f.real[1]}, 0.0, cw, cw});
    } else if (!out.empty()) {
      // Values that come before the first point belong to no vertex and are passed over.
      if (f.code == 42) out.back().bulge = f.real[0];
      else if (f.code == 40) out.back().startWidth = f.real[0];
      else if (f.code == 41) out.back().endWidth = f.real[0];
    }
  }
}

bool KvDbPolyline::arcBetween(const KvDbPolylineVertex& from, const KvDbPolylineVertex& to, double elevation,
                              const KvGeVector3d& normal, KvGeCircArc3d& arc) {
  const double bulge = from.bulge;
  const double chord = std::hypot(to.point.x - from.point.x, to.point.y - from.point.y);
  // A zero bulge or coinciding points make no arc. The test on chord also catches not-a-number,
  // and arc is left untouched on false.
  if (bulge == 0 || !std::isfinite(bulge) || !(chord > 0) || !std::isfinite(chord)) return false;
  KvGeBulgeArc plane;
  if (!kvgeBulgeArc(from.point, to.point, bulge, plane)) return false;
  const KvGeVector3d n = normal.isZeroLength() ? KvGeVector3d::kZAxis : normal.normal();
  const KvGePoint3d center = ecsToWcs({plane.center.x, plane.center.y, elevation}, n);
  // The direction from the centre to this point becomes the arc's reference, so its angles run
  // from 0 to the size of the sweep.
  const KvGePoint3d start = ecsToWcs({from.point.x, from.point.y, elevation}, n);
  // A clockwise arc turns the other way round its reversed normal.
  arc.set(center, bulge > 0 ? n : -n, start - center, plane.radius, 0.0, std::fabs(plane.sweep));
  return true;
}

// Segment i runs from vertex i to the next. A closed polyline has one more segment, from the last
// vertex to the first, so four vertices make four segments when closed and three when open.
KvDbPolyline::SegType KvDbPolyline::segType(unsigned index) const {
  std::vector<KvDbPolylineVertex> v;
  getVertices(v);
  const size_t n = v.size();
  if (n == 0) return kEmpty;
  if (n == 1) return kPoint;
  const size_t segs = isClosed() ? n : n - 1;
  if (index >= segs) return kEmpty;
  const KvDbPolylineVertex& a = v[index];
  const KvDbPolylineVertex& b = v[(index + 1) % n];
  // Tested before the bulge, as two equal points make neither a line nor an arc whatever bulge is
  // filed.
  if (a.point.isEqualTo(b.point)) return kCoincident;
  return kvgeBulgeIsStraight(a.bulge) ? kLine : kArc;
}

Kv::ErrorStatus KvDbPolyline::getArcSegAt(unsigned index, KvGeCircArc3d& arc) const {
  std::vector<KvDbPolylineVertex> v;
  getVertices(v);
  const size_t n = v.size();
  // Fewer than two vertices are handled apart, because n - 1 on an unsigned 0 would wrap to a huge
  // count.
  const size_t segs = n < 2 ? 0 : isClosed() ? n : n - 1;
  if (index >= segs) return Kv::eInvalidIndex;
  if (segType(index) != kArc) return Kv::eNotApplicable;
  return arcBetween(v[index], v[(index + 1) % n], elevation(), normal(), arc) ? Kv::eOk : Kv::eNotApplicable;
}

Kv::ErrorStatus KvDbPolyline::getLineSegAt(unsigned index, KvGeLineSeg3d& line) const {
  const SegType type = segType(index);
  // segType also gives kEmpty for an index past the last segment, which is why both kinds count as
  // a bad index. Arcs and coincident points are valid segments without a line.
  if (type == kEmpty || type == kPoint) return Kv::eInvalidIndex;
  if (type != kLine) return Kv::eNotApplicable;
  KvGePoint3d a, b;
  if (Kv::ErrorStatus es = getPointAt(index, a)) return es;
  if (Kv::ErrorStatus es = getPointAt((index + 1) % numVerts(), b)) return es;
  line.set(a, b);
  return Kv::eOk;
}

bool KvDbPolyline::isClosed() const { return intField(70, 0) & 1; }
Kv::ErrorStatus KvDbPolyline::setClosed(bool c) {
  int32_t f = intField(70, 0);
  // Only the lowest bit means closed; the other flags of group 70 are kept.
  return setField(KvDbField::ofInt(70, c ? (f | 1) : (f & ~1)));
}
double KvDbPolyline::elevation() const { return realField(38, 0); }
Kv::ErrorStatus KvDbPolyline::setElevation(double e) { return setField(KvDbField::ofReal(38, e)); }
double KvDbPolyline::constantWidth() const { return realField(43, 0); }
// Unlike the overload above, which returns group 43 as filed, this one answers whether the
// polyline really has one width.
Kv::ErrorStatus KvDbPolyline::constantWidth(double& width) const {
  // The vertices' widths decide; where they are all 0, a filed constant width stands.
  std::optional<double> common;
  for (const KvDbField& f : m_tail) {
    if (f.code != 40 && f.code != 41) continue;
    // The first width met sets the standard, and one that differs ends the search with width
    // untouched.
    if (!common) common = f.real[0];
    else if (*common != f.real[0]) return Kv::eNotApplicable;
  }
  const KvDbField* filed = field(43);
  // With no vertex widths, or all of them 0, group 43 is used if present; without it the result is
  // 0.
  width = filed && common.value_or(0) == 0 ? filed->real[0] : common.value_or(0);
  return Kv::eOk;
}
Kv::ErrorStatus KvDbPolyline::setConstantWidth(double w) {
  if (!(w >= 0) || !std::isfinite(w)) return Kv::eInvalidInput;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  setField(KvDbField::ofReal(43, w));
  // Vertex widths outweigh group 43 in getWidthsAt, so they must be rewritten along with it.
  for (KvDbField& f : m_tail)
    if (f.code == 40 || f.code == 41) f.real[0] = w;
  noteModified();
  return Kv::eOk;
}
KvGeVector3d KvDbPolyline::normal() const { return safeNormal(this); }
Kv::ErrorStatus KvDbPolyline::setNormal(const KvGeVector3d& n) {
  if (n.isZeroLength()) return Kv::eInvalidInput;
  // The vertices keep their plane coordinates, so the polyline turns with its plane, where the
  // circle's setNormal holds the world centre still.
  return setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
}
Kv::ErrorStatus KvDbPolyline::getStartPoint(KvGePoint3d& p) const { return getPointAt(0u, p); }
Kv::ErrorStatus KvDbPolyline::getEndPoint(KvGePoint3d& p) const {
  unsigned n = numVerts();
  // A closed polyline ends where it starts. Without vertices n - 1 would wrap, so that case is
  // answered first.
  return n ? getPointAt(isClosed() ? 0u : n - 1, p) : Kv::eInvalidIndex;
}
Kv::ErrorStatus KvDbPolyline::getGeomExtents(KvDbExtents& ext) const {
  // The vertices, and the bulged segments' arcs (by their chords) beyond them.
  ext = KvDbExtents();
  KvGeOutline outline;
  addOutline(outline);
  for (const KvGeOutline::Path& path : outline.paths)
    for (const KvGePoint3d& p : KvGeOutline::chordPoints(path)) ext.addPoint(p);
  return ext.isValid() ? Kv::eOk : Kv::eInvalidInput;
}

// ---------------------------------------------------------------- VERTEX, POLYLINE

KVRX_DEFINE_MEMBERS(KvDbVertex, KvDbEntity)
KVDB_TABLE_FILING(KvDbVertex, "VERTEX")
const char* KvDbVertex::schemaName() const { return vertexMarker(); }
KvGePoint3d KvDbVertex::position() const { return pointField(10); }
Kv::ErrorStatus KvDbVertex::setPosition(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(10, p)); }
int16_t KvDbVertex::vertexFlags() const { return static_cast<int16_t>(intField(70, 0)); }

KVRX_DEFINE_CREATABLE(KvDb2dVertex, KvDbVertex, nullptr)
KvDb2dVertex::KvDb2dVertex() = default;
KvDb2dVertex::KvDb2dVertex(const KvGePoint3d& p, double bulge, double sw, double ew) {
  m_fields.push_back(KvDbField::ofPoint(10, p));
  // Zero widths and bulge are not filed, as the getters read a missing group as 0.
  if (sw != 0) m_fields.push_back(KvDbField::ofReal(40, sw));
  if (ew != 0) m_fields.push_back(KvDbField::ofReal(41, ew));
  if (bulge != 0) m_fields.push_back(KvDbField::ofReal(42, bulge));
}
double KvDb2dVertex::bulge() const { return realField(42, 0); }
Kv::ErrorStatus KvDb2dVertex::setBulge(double b) { return setField(KvDbField::ofReal(42, b)); }
double KvDb2dVertex::startWidth() const { return realField(40, 0); }
double KvDb2dVertex::endWidth() const { return realField(41, 0); }
// This class and the three after it start with the flags by which makeVertex tells them apart: 32,
// 64, 192 (64 and 128 together) and 128.
KVRX_DEFINE_CREATABLE(KvDb3dPolylineVertex, KvDbVertex, nullptr)
KvDb3dPolylineVertex::KvDb3dPolylineVertex() { m_fields.push_back(KvDbField::ofInt(70, 32)); }
KvDb3dPolylineVertex::KvDb3dPolylineVertex(const KvGePoint3d& p) : KvDb3dPolylineVertex() {
  m_fields.push_back(KvDbField::ofPoint(10, p));
}
KVRX_DEFINE_CREATABLE(KvDbPolygonMeshVertex, KvDbVertex, nullptr)
KvDbPolygonMeshVertex::KvDbPolygonMeshVertex() { m_fields.push_back(KvDbField::ofInt(70, 64)); }
KVRX_DEFINE_CREATABLE(KvDbPolyFaceMeshVertex, KvDbVertex, nullptr)
KvDbPolyFaceMeshVertex::KvDbPolyFaceMeshVertex() { m_fields.push_back(KvDbField::ofInt(70, 192)); }
KVRX_DEFINE_CREATABLE(KvDbFaceRecord, KvDbVertex, nullptr)
KvDbFaceRecord::KvDbFaceRecord() { m_fields.push_back(KvDbField::ofInt(70, 128)); }

KVRX_DEFINE_MEMBERS(KvDbPolylineBase, KvDbCurve)
KVDB_TABLE_FILING(KvDbPolylineBase, "POLYLINE")
const char* KvDbPolylineBase::schemaName() const { return polylineMarker(); }
int16_t KvDbPolylineBase::polylineFlags() const { return static_cast<int16_t>(intField(70, 0)); }
bool KvDbPolylineBase::isClosed() const { return polylineFlags() & 1; }
Kv::ErrorStatus KvDbPolylineBase::setClosed(bool c) {
  int32_t f = polylineFlags();
  // The remaining flags decide which polyline class is made on reading, so they must survive.
  return setField(KvDbField::ofInt(70, c ? (f | 1) : (f & ~1)));
}
Kv::ErrorStatus KvDbPolylineBase::appendVertex(KvDbVertex* v) {
  KvDbObjectId id;
  return appendVertex(id, v);
}
Kv::ErrorStatus KvDbPolylineBase::appendVertex(KvDbObjectId& id, KvDbVertex* v) {
  id = KvDbObjectId();
  if (!v) return Kv::eNullObjectPointer;
  // Outside a database a vertex cannot be filed yet, so it waits in m_pending, which owns it from
  // here on; id stays null.
  if (!database() && objectId().isNull()) {
    if (v->database() || !v->objectId().isNull()) return Kv::eAlreadyInDb;
    m_pending.emplace_back(v);
    return Kv::eOk;
  }
  Kv::ErrorStatus es = appendSubEntity(v, id);
  // On success the vertex is closed and must not be used as open any more; on failure it is not
  // closed here.
  if (es == Kv::eOk) v->close();
  return es;
}
void KvDbPolylineBase::subEntitiesMoveIn() {
  // The list is moved to a local first, so m_pending is already empty while the vertices are being
  // filed.
  std::vector<std::unique_ptr<KvDbVertex>> pending = std::move(m_pending);
  m_pending.clear();
  for (std::unique_ptr<KvDbVertex>& v : pending) {
    KvDbObjectId id;
    if (appendSubEntity(v.get(), id) != Kv::eOk) continue;  // the vertex is then deleted with the list
    // Once the vertex is filed, the list must give it up, or it would be deleted when the list
    // goes.
    v.release()->close();
  }
}
// The iterator is made with new, so the caller has to delete it.
KvDbObjectIterator* KvDbPolylineBase::vertexIterator() const { return new KvDbObjectIterator(m_subs); }
Kv::ErrorStatus KvDbPolylineBase::openSequenceEnd(KvDbSequenceEnd*& se, KvDb::OpenMode mode) const {
  return kvdbOpenObject(se, m_seqEnd, mode, true);
}
static Kv::ErrorStatus vertexPoint(const std::vector<KvDbObjectId>& subs, bool last, KvGePoint3d& p) {
  for (size_t k = 0; k < subs.size(); ++k) {
    const KvDbObjectId& id = subs[last ? subs.size() - 1 - k : k];
    // Vertices that are not in memory are passed over, not loaded.
    if (!id.isResident() || id.isErased()) continue;
    const KvDbVertex* v = KvDbVertex::cast(id.stub()->obj);
    // In DXF, flag 16 marks a control point of a spline's frame, which need not lie on the curve.
    // Flag 128 is set on face records and polyface mesh vertices, which give no curve end.
    if (v && !(v->vertexFlags() & 16) && !(v->vertexFlags() & 128)) {
      p = v->position();
      return Kv::eOk;
    }
  }
  return Kv::eInvalidIndex;
}
Kv::ErrorStatus KvDbPolylineBase::getStartPoint(KvGePoint3d& p) const { return vertexPoint(m_subs, false, p); }
Kv::ErrorStatus KvDbPolylineBase::getEndPoint(KvGePoint3d& p) const {
  return isClosed() ? vertexPoint(m_subs, false, p) : vertexPoint(m_subs, true, p);
}
KVRX_DEFINE_CREATABLE(KvDb2dPolyline, KvDbPolylineBase, nullptr)
KvDb2dPolyline::KvDb2dPolyline() = default;
// A 2D polyline's group 10 serves for its elevation alone: z holds it, and the setter files x and
// y as 0.
double KvDb2dPolyline::elevation() const { return pointField(10).z; }
KvGeVector3d KvDb2dPolyline::normal() const { return safeNormal(this); }
double KvDb2dPolyline::defaultStartWidth() const { return realField(40, 0); }
double KvDb2dPolyline::defaultEndWidth() const { return realField(41, 0); }
Kv::ErrorStatus KvDb2dPolyline::setElevation(double e) {
  if (!std::isfinite(e)) return Kv::eInvalidInput;
  return setField(KvDbField::ofPoint(10, {0, 0, e}));
}
Kv::ErrorStatus KvDb2dPolyline::setNormal(const KvGeVector3d& n) {
  if (n.isZeroLength()) return Kv::eInvalidInput;
  return setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
}
Kv::ErrorStatus KvDb2dPolyline::setDefaultStartWidth(double w) {
  if (!(w >= 0) || !std::isfinite(w)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(40, w));
}
Kv::ErrorStatus KvDb2dPolyline::setDefaultEndWidth(double w) {
  if (!(w >= 0) || !std::isfinite(w)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(41, w));
}
KvGePoint3d KvDb2dPolyline::vertexPosition(const KvDb2dVertex& v) const {
  const KvGePoint3d p = v.position();
  // The z of the vertex's own point is ignored in favour of the polyline's elevation, the same
  // rule that addOutline follows.
  return ecsToWcs({p.x, p.y, elevation()}, normal());
}
// This class and the two meshes below file the flags that makePolyline looks for: 8, 16 and 64.
KVRX_DEFINE_CREATABLE(KvDb3dPolyline, KvDbPolylineBase, nullptr)
KvDb3dPolyline::KvDb3dPolyline() { m_fields.push_back(KvDbField::ofInt(70, 8)); }
KVRX_DEFINE_CREATABLE(KvDbPolygonMesh, KvDbPolylineBase, nullptr)
KvDbPolygonMesh::KvDbPolygonMesh() { m_fields.push_back(KvDbField::ofInt(70, 16)); }
int16_t KvDbPolygonMesh::mSize() const { return static_cast<int16_t>(intField(71, 0)); }
int16_t KvDbPolygonMesh::nSize() const { return static_cast<int16_t>(intField(72, 0)); }
KVRX_DEFINE_CREATABLE(KvDbPolyFaceMesh, KvDbPolylineBase, nullptr)
KvDbPolyFaceMesh::KvDbPolyFaceMesh() { m_fields.push_back(KvDbField::ofInt(70, 64)); }

// ---------------------------------------------------------------- XLINE, RAY

KVRX_DEFINE_CREATABLE(KvDbXline, KvDbCurve, "XLINE")
KVDB_TABLE_FILING(KvDbXline, "XLINE")
KvDbXline::KvDbXline() = default;
KvGePoint3d KvDbXline::basePoint() const { return pointField(10); }
Kv::ErrorStatus KvDbXline::setBasePoint(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(10, p)); }
// Brought to unit length on reading too, as a group that did not come through setUnitDir may have
// any length. Without the group the direction is the x axis.
KvGeVector3d KvDbXline::unitDir() const { return (pointField(11, {1, 0, 0}) - KvGePoint3d::kOrigin).normal(); }
Kv::ErrorStatus KvDbXline::setUnitDir(const KvGeVector3d& d) {
  if (d.isZeroLength()) return Kv::eInvalidInput;
  return setField(KvDbField::ofPoint(11, KvGePoint3d::kOrigin + d.normal()));
}
Kv::ErrorStatus KvDbXline::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  setBasePoint(m * basePoint());
  return setUnitDir(m * unitDir());
}
// Shares its data and methods with KvDbXline; the outline tells the two apart by a cast.
KVRX_DEFINE_CREATABLE(KvDbRay, KvDbXline, "RAY")
KVDB_TABLE_FILING(KvDbRay, "RAY")
KvDbRay::KvDbRay() = default;


// ---------------------------------------------------------------- outlines

void kvdbent::addBulgeSegment(KvGeOutline& out, const KvGeMatrix3d& m, const KvGePoint3d& a, const KvGePoint3d& b,
                              double bulge, int part) {
  if (kvgeBulgeIsStraight(bulge)) {
    out.lineTo(m * b, part);
    return;
  }
  // The arc is solved in plane coordinates at the height of a, and m then carries it to the target
  // space. A bulge is the tangent of a quarter of the sweep: from (0,0) to (2,0) a bulge of 1
  // gives the half circle of radius 1 about (1,0).
  KvGeBulgeArc arc;
  if (!kvgeBulgeArc({a.x, a.y}, {b.x, b.y}, bulge, arc)) return;
  out.arcTo(planeArc(m, {arc.center.x, arc.center.y, a.z}, arc.radius, arc.startAngle, arc.sweep), m * b, part);
}

void KvDbLine::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int) const {
  out.moveTo(xf * startPoint());
  out.lineTo(xf * endPoint());
}

void KvDbCircle::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int) const {
  // Uses the raw group 10, as ecsMatrix already leads from the plane to the world; center() would
  // apply that step twice.
  out.addArc(planeArc(xf * ecsMatrix(this), pointField(10), radius(), 0, kTwoPi));
}

void KvDbArc::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int) const {
  out.addArc(planeArc(xf * ecsMatrix(this), pointField(10), radius(), startAngle(), ccwSweep(startAngle(), endAngle())));
}

void KvDbEllipse::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int) const {
  KvGeVector3d n = pointField(210) - KvGePoint3d::kOrigin, major = majorAxis();
  // The minor axis: normal x major, at the ratio's length.
  KvGeVector3d minor = n.crossProduct(major);
  double nl = n.length();
  // Group 210 is read raw here, so its length is divided out to keep it from stretching the minor
  // axis.
  if (nl > 0) minor = minor / nl;
  // Centre and axes are world values, so xf is applied alone, without ecsMatrix.
  out.addArc(KvGeOutline::arc(xf * center(), xf * major, xf * (minor * radiusRatio()), startParam(),
                              ccwSweep(startParam(), endParam())));
}

void KvDbPolyline::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int) const {
  double elev = elevation();
  std::vector<KvGePoint3d> verts;
  std::vector<double> bulges;
  for (const KvDbField& f : m_tail) {
    if (f.code == 10) {
      verts.push_back({f.real[0], f.real[1], elev});
      bulges.push_back(0);
    } else if (f.code == 42 && !bulges.empty()) {
      // A bulge belongs to the vertex whose point came before it and shapes the segment from there
      // to the next, so bulges[i] goes with segment i.
      bulges.back() = f.real[0];
    }
  }
  if (verts.empty()) return;
  KvGeMatrix3d m = xf * ecsMatrix(this);
  out.moveTo(m * verts[0]);
  size_t n = verts.size();
  // There is at least one vertex here, so n - 1 cannot wrap; a single open vertex gives the
  // starting point and no segment.
  size_t segs = isClosed() ? n : n - 1;
  for (size_t i = 0; i < segs; ++i) addBulgeSegment(out, m, verts[i], verts[(i + 1) % n], bulges[i], static_cast<int>(i));
}

void KvDbPolylineBase::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int) const {
  int16_t flags = polylineFlags();
  // 3D polylines and meshes hold world points: they skip ecsMatrix, keep their own z and are drawn
  // with straight segments even if a bulge is filed.
  bool is3d = flags & (8 | 16 | 64);
  // A 2D polyline's vertices lie at its elevation, whatever z their own points carry.
  const double elevation = pointField(10).z;
  std::vector<KvGePoint3d> verts;
  std::vector<double> bulges;
  for (const KvDbObjectId& id : m_subs) {
    if (!id.isResident() || id.isErased()) continue;
    if (const KvDbVertex* v = KvDbVertex::cast(id.stub()->obj)) {
      verts.push_back(v->position());
      if (!is3d) verts.back().z = elevation;
      bulges.push_back(v->realField(42, 0));
    }
  }
  if (verts.empty()) return;
  KvGeMatrix3d m = is3d ? xf : xf * ecsMatrix(this);
  out.moveTo(m * verts[0]);
  size_t n = verts.size();
  size_t segs = (flags & 1) ? n : n - 1;
  for (size_t i = 0; i < segs; ++i)
    addBulgeSegment(out, m, verts[i], verts[(i + 1) % n], is3d ? 0 : bulges[i], static_cast<int>(i));
}

void KvDbXline::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int) const {
  KvGePoint3d b = pointField(10), d = pointField(11);
  double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // A zero direction gives nothing to draw and would divide by zero below.
  if (l == 0) return;
  // A ray starts at its base point, an xline extends kFar to both sides of it. The direction is
  // divided by its length, so kFar is a true distance before xf is applied.
  double s0 = KvDbRay::cast(this) ? 0 : -KvGeOutline::kFar, s1 = KvGeOutline::kFar;
  out.moveTo(xf * KvGePoint3d(b.x + d.x / l * s0, b.y + d.y / l * s0, b.z + d.z / l * s0));
  out.lineTo(xf * KvGePoint3d(b.x + d.x / l * s1, b.y + d.y / l * s1, b.z + d.z / l * s1));
  out.infinite = true;
}

// ---------------------------------------------------------------- rows

namespace {

// Old-style polylines and their vertices come in several classes under one DXF name, told
// apart by their 70 flags.
KvDbObject* makePolyline(int16_t f) {
  // Tested in this order, so the first flag that matches decides; with none of them the polyline
  // is a 2D one.
  if (f & 8) return new KvDb3dPolyline;
  if (f & 16) return new KvDbPolygonMesh;
  if (f & 64) return new KvDbPolyFaceMesh;
  return new KvDb2dPolyline;
}

KvDbObject* makeVertex(int16_t f) {
  KvDbObject* v;
  // Flag 128 alone means a face record, together with 64 a polyface mesh vertex. Both are tested
  // before 64 alone, or flags of 192 would make a polygon mesh vertex.
  if ((f & 128) && !(f & 64)) v = new KvDbFaceRecord;
  else if (f & 128) v = new KvDbPolyFaceMeshVertex;
  else if (f & 64) v = new KvDbPolygonMeshVertex;
  else if (f & 32) v = new KvDb3dPolylineVertex;
  else v = new KvDb2dVertex;
  // Fields are read afterwards; the flags given stay as given.
  v->fieldsForWrite().clear();
  return v;
}

}  // namespace

void kvdbCurveRows(KvDbKindRows& rows) {
  auto& v = rows.kinds;
  v.push_back(entity("LINE", {{"KvDbLine", {opt(39), req(10), req(11), normal()}}}));
  v.push_back(entity("CIRCLE", {{"KvDbCircle", {opt(39), req(10), radius(), normal()}}}));
  // The arc's groups lie in two sections, the circle's data first and the angles after it.
  v.push_back(entity("ARC", {{"KvDbCircle", {opt(39), req(10), radius(), normal()}}, {"KvDbArc", {req(50), req(51)}}}));
  // The defaults for 41 and 42 agree with startParam and endParam, so an ellipse without them is
  // whole.
  v.push_back(entity("ELLIPSE", {{"KvDbEllipse", {req(10), req(11), normal(), req(40), def(41, 0), def(42, kTwoPi)}}}));
  v.push_back(entity("LWPOLYLINE",
                     {{"KvDbPolyline", {countOf(90, 10), def(70, 0), opt(43), opt(38), opt(39), tailHere(), normal()}}},
                     {10, 40, 41, 42, 91}));
  // Old-style polylines: one table per class, the same groups.
  for (const char* m : {"KvDb2dPolyline", "KvDb3dPolyline", "KvDbPolygonMesh", "KvDbPolyFaceMesh"}) {
    v.push_back(entity(m, {{m, {def(66, 1), def(10, 0, 0, 0), opt(39), def(70, 0), opt(40), opt(41), opt(71), opt(72),
                                opt(73), opt(74), opt(75), normal()}}}));
    // Names VERTEX as the kind of entity these polylines carry as sub-entities.
    v.back().subEntities = "VERTEX";
  }
  for (const char* m : {"KvDb2dVertex", "KvDb3dPolylineVertex", "KvDbPolygonMeshVertex", "KvDbPolyFaceMeshVertex"})
    v.push_back(entity(m, {{"KvDbVertex", {}},
                           {m, {req(10), opt(40), opt(41), opt(42), def(70, 0), opt(50), opt(71), opt(72), opt(73),
                                opt(74), opt(91)}}}));
  // Set apart from the other vertices because its point has a default instead of being required,
  // and its flags default to 128, as in the constructor.
  v.push_back(entity("KvDbFaceRecord", {{"KvDbVertex", {}},
                                        {"KvDbFaceRecord", {def(10, 0, 0, 0), def(70, 128), opt(71), opt(72),
                                                            opt(73), opt(74)}}}));
  // Each count group is paired with the repeated group it counts: 72 with 40, 73 with 10 and 74
  // with 11.
  v.push_back(entity("SPLINE",
                     {{"KvDbSpline", {normal(), def(70, 8), def(71, 3), countOf(72, 40), countOf(73, 10),
                                      countOf(74, 11), opt(42), opt(43), opt(44), opt(12), opt(13), tailHere()}}},
                     {40, 41, 10, 11}));
  v.push_back(entity("XLINE", {{"KvDbXline", {req(10), req(11)}}}));
  v.push_back(entity("RAY", {{"KvDbRay", {req(10), req(11)}}}));

  // POLYLINE and VERTEX each stand for several classes, so their makers choose by the flags; the
  // other names have one class each.
  rows.makers.insert(rows.makers.end(),
                     {{"LINE", make<KvDbLine>}, {"CIRCLE", make<KvDbCircle>}, {"ARC", make<KvDbArc>},
                      {"ELLIPSE", make<KvDbEllipse>}, {"LWPOLYLINE", make<KvDbPolyline>}, {"POLYLINE", makePolyline},
                      {"VERTEX", makeVertex}, {"SPLINE", make<KvDbSpline>}, {"XLINE", make<KvDbXline>},
                      {"RAY", make<KvDbRay>}});
  // Lightweight polylines keep their vertices in the plane of their normal.
  rows.spellings.push_back({"LWPOLYLINE", 5, {10}});
  // Files keep an arc's angles and a vertex's curve-fit tangent direction in degrees.
  rows.spellings.push_back({.dxfName = "ARC", .degreeAngles = {50, 51}});
  rows.spellings.push_back({.dxfName = "VERTEX", .degreeAngles = {50}});
}
