// The recording world draw: a display list of primitives with their traits.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_texts.h"
#include "korvane/db/kvgi_recording.h"

// Turns drawing calls into entries of items, with their geometry in world coordinates. Most shape
// methods check their arguments, build a point list and hand it to add(), which applies the pushed
// transforms and copies the current traits; circles, arcs, texts and plines then fill in further
// fields on the reference it returns. draw() runs a nested drawable against this same object. The
// traits and the transform stack are shared state: a change to either affects primitives recorded
// after it, not those already in the list.
KvGiRecordingWorldDraw::KvGiRecordingWorldDraw(KvDbDatabase* db) : m_db(db) {
  // Nothing is marked until a drawable asks for it.
  m_traits.setSelectionMarker(-1);
}

KvDbDatabase* KvGiRecordingWorldDraw::database() const { return m_db ? m_db : KvGiContext::database(); }

KvGePoint3d KvGiRecordingWorldDraw::world(const KvGePoint3d& p) const {
  KvGeMatrix3d m;
  // Multiplied in push order, so the innermost transform reaches the point first. With a move by
  // 10 pushed first and a scale of 2 second, x = 1 becomes 2 and then 12. An empty stack leaves
  // the point as it is.
  for (const KvGeMatrix3d& t : m_models) m = m * t;
  return KvGePoint3d(p).transformBy(m);
}

KvGeVector3d KvGiRecordingWorldDraw::world(const KvGeVector3d& v) const {
  // Taking the difference of two transformed points cancels any translation and leaves rotation
  // and scale. The result is therefore not unit length when a scale is pushed.
  return world(KvGePoint3d(v.x, v.y, v.z)) - world(KvGePoint3d(0, 0, 0));
}

// The points arrive in model coordinates, by value, and are transformed in place. The reference
// returned lasts until items grows again, so callers fill in their fields at once and must not
// hold it across another add().
KvGiRecordingWorldDraw::Item& KvGiRecordingWorldDraw::add(const char* kind, std::vector<KvGePoint3d> points) const {
  Item item;
  item.kind = kind;
  for (KvGePoint3d& p : points) p = world(p);
  item.points = std::move(points);
  item.marker = m_traits.selectionMarker();
  item.fill = m_traits.fillType();
  item.layer = m_traits.layerId();
  item.linetype = m_traits.lineTypeId();
  item.color = m_traits.trueColor();
  item.lineWeight = m_traits.lineWeight();
  self().items.push_back(std::move(item));
  return self().items.back();
}

void KvGiRecordingWorldDraw::getModelToWorldTransform(KvGeMatrix3d& xform) const {
  xform = KvGeMatrix3d();
  for (const KvGeMatrix3d& t : m_models) xform = xform * t;
}
void KvGiRecordingWorldDraw::getWorldToModelTransform(KvGeMatrix3d& xform) const {
  getModelToWorldTransform(xform);
  xform.invert();
}
bool KvGiRecordingWorldDraw::pushModelTransform(const KvGeMatrix3d& xform) {
  m_models.push_back(xform);
  return true;
}
bool KvGiRecordingWorldDraw::pushModelTransform(const KvGeVector3d& normal) {
  // Goes on the stack as an ordinary matrix, so one popModelTransform() undoes it.
  return pushModelTransform(KvGeMatrix3d::planeToWorld(normal));
}
bool KvGiRecordingWorldDraw::popModelTransform() {
  if (m_models.empty()) return false;
  m_models.pop_back();
  return true;
}

bool KvGiRecordingWorldDraw::circle(const KvGePoint3d& p1, const KvGePoint3d& p2, const KvGePoint3d& p3) const {
  KvGeCircArc3d c;
  // When no circle can be set through the points, nothing is recorded. Otherwise the centre form
  // below does the recording, so both forms give the same kind of item.
  if (!c.set(p1, p2, p3)) return false;
  return circle(c.center(), c.radius(), c.normal());
}
bool KvGiRecordingWorldDraw::circle(const KvGePoint3d& center, double radius, const KvGeVector3d& normal) const {
  // Written as a negated comparison so that NaN is refused along with zero and negative radii.
  if (!(radius > 0) || !std::isfinite(radius) || normal.isZeroLength()) return false;
  // A full circle has no start point of its own; deriving one from the normal gives equal normals
  // the same start vector.
  const KvGeVector3d x = kvgeArbitraryXAxis(normal.normal());
  Item& item = add("circle", kvgiArcPoints(center, radius, normal, x, 2 * M_PI));
  // add() transforms the point list alone, so the centre, normal and start vector have to go
  // through world() here.
  item.center = world(center);
  item.radius = radius;
  item.normal = world(normal);
  item.startVector = world(x);
  item.sweep = 2 * M_PI;
  return true;
}
bool KvGiRecordingWorldDraw::circularArc(const KvGePoint3d& start, const KvGePoint3d& point, const KvGePoint3d& end,
                                         KvGiArcType) const {
  KvGeCircArc3d c;
  if (!c.set(start, point, end)) return false;
  // The start vector runs from the centre to the arc's start, and the sweep is the difference of
  // the two angles: from 0.5 to 2.0 radians it is 1.5.
  return circularArc(c.center(), c.radius(), c.normal(), c.startPoint() - c.center(), c.endAng() - c.startAng());
}
bool KvGiRecordingWorldDraw::circularArc(const KvGePoint3d& center, double radius, const KvGeVector3d& normal,
                                         const KvGeVector3d& startVector, double sweepAngle, KvGiArcType) const {
  // A sweep of zero or below passes; one that is not finite is refused before any chords are
  // computed.
  if (!(radius > 0) || !std::isfinite(radius) || !std::isfinite(sweepAngle) || normal.isZeroLength()) return false;
  Item& item = add("arc", kvgiArcPoints(center, radius, normal, startVector, sweepAngle));
  item.center = world(center);
  item.radius = radius;
  item.normal = world(normal);
  item.startVector = world(startVector);
  item.sweep = sweepAngle;
  return true;
}
bool KvGiRecordingWorldDraw::polyline(uint32_t count, const KvGePoint3d* points, const KvGeVector3d*, int64_t) const {
  if (!points) return false;
  add("polyline", std::vector<KvGePoint3d>(points, points + count));
  return true;
}
bool KvGiRecordingWorldDraw::polygon(uint32_t count, const KvGePoint3d* points) const {
  if (!points || count == 0) return false;
  // The points are kept as given, without repeating the first to close the outline: a square stays
  // four points.
  add("polygon", std::vector<KvGePoint3d>(points, points + count));
  return true;
}
bool KvGiRecordingWorldDraw::mesh(uint32_t rows, uint32_t columns, const KvGePoint3d* vertices, const KvGiEdgeData*,
                                  const KvGiFaceData*, const KvGiVertexData*) const {
  if (!vertices || rows == 0 || columns == 0) return false;
  add("mesh", std::vector<KvGePoint3d>(vertices, vertices + rows * columns));
  return true;
}
bool KvGiRecordingWorldDraw::shell(uint32_t vertexCount, const KvGePoint3d* vertices, uint32_t, const int32_t*,
                                   const KvGiEdgeData*, const KvGiFaceData*, const KvGiVertexData*) const {
  // The face list is not looked at, so it has no say in whether the shell is recorded.
  if (!vertices || vertexCount == 0) return false;
  add("shell", std::vector<KvGePoint3d>(vertices, vertices + vertexCount));
  return true;
}

bool KvGiRecordingWorldDraw::text(const KvGePoint3d& position, const KvGeVector3d& normal,
                                  const KvGeVector3d& direction, const char* text, int32_t length, bool,
                                  const KvGiTextStyle& style) const {
  if (!text || normal.isZeroLength() || direction.isZeroLength()) return false;
  // A negative length takes the whole string, and a length past the end is cut to the string's
  // own: "ABC" with 10 gives "ABC", with 2 gives "AB". The text must be zero-terminated even when
  // a length is passed, because strlen runs on it.
  std::string s = length < 0 ? std::string(text) : std::string(text, std::strlen(text) < static_cast<size_t>(length)
                                                                         ? std::strlen(text)
                                                                         : static_cast<size_t>(length));
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  kvdbTextBox(s.c_str(), style.textSize(), style.xScale(), style.fileName(), 0, lo, hi);
  // The order of the cross product makes the axes right-handed: normal (0,0,1) and direction
  // (1,0,0) give y = (0,1,0). Swapped, the box would hang below the baseline.
  const KvGeVector3d x = direction.normal(), y = normal.normal().crossProduct(x);
  auto at = [&](double u, double v) { return position + x * u + y * v; };
  // Corners run from lower left through lower right and upper right to upper left.
  Item& item = add("text", {at(lo[0], lo[1]), at(hi[0], lo[1]), at(hi[0], hi[1]), at(lo[0], hi[1])});
  item.text = s;
  return true;
}
bool KvGiRecordingWorldDraw::text(const KvGePoint3d& position, const KvGeVector3d& normal,
                                  const KvGeVector3d& direction, double height, double width, double,
                                  const char* text) const {
  KvGiTextStyle style;
  style.setTextSize(height);
  style.setXScale(width > 0 ? width : 1.0);
  // The parameter named text hides the method, hence the explicit this. The -1 takes the whole
  // string.
  return this->text(position, normal, direction, text, -1, false, style);
}
bool KvGiRecordingWorldDraw::xline(const KvGePoint3d& first, const KvGePoint3d& second) const {
  // Two equal points give no direction, so nothing is recorded.
  if (first.isEqualTo(second)) return false;
  add("xline", {first, second});
  return true;
}
bool KvGiRecordingWorldDraw::ray(const KvGePoint3d& base, const KvGePoint3d& through) const {
  if (base.isEqualTo(through)) return false;
  add("ray", {base, through});
  return true;
}
bool KvGiRecordingWorldDraw::pline(const KvDbPolyline& polyline, uint32_t fromIndex, uint32_t numSegs) const {
  const unsigned n = polyline.numVerts();
  // A closed polyline has one segment more, from the last vertex back to the first: four vertices
  // make 4 segments closed and 3 open.
  const unsigned segments = n < 2 ? 0 : (polyline.isClosed() ? n : n - 1);
  if (fromIndex >= segments) return false;
  const unsigned last = numSegs == 0 ? segments : std::min<unsigned>(segments, fromIndex + numSegs);
  std::vector<KvGePoint3d> points;
  std::vector<double> bulges;
  // Runs up to and including last, since a run of segments has one more vertex than segments. On a
  // closed square from segment 2, the vertices are 2, 3 and, through i % n, 0.
  for (unsigned i = fromIndex; i <= last; ++i) {
    KvGePoint3d p;
    polyline.getPointAt(i % n, p);
    points.push_back(p);
    // The end vertex starts no covered segment, so its bulge is left out and bulges is one shorter
    // than points. On a closed polyline i may equal n here, which is not a vertex index.
    if (i == last) break;
    double b = 0;
    polyline.getBulgeAt(i, b);
    bulges.push_back(b);
  }
  Item& item = add("pline", std::move(points));
  item.bulges = std::move(bulges);
  item.from = fromIndex;
  item.count = numSegs;
  item.normal = world(polyline.normal());
  return true;
}
bool KvGiRecordingWorldDraw::draw(KvGiDrawable* drawable) const {
  if (!drawable) return false;
  // The drawable starts from the traits in force and may change them freely; this copy puts them
  // back. The transform stack is not saved, so a drawable has to pop what it pushes.
  const KvGiStoredTraits kept = m_traits;
  drawable->setAttributes(&m_traits);
  bool drawn = drawable->worldDraw(&self());
  m_traits = kept;
  return drawn;
}
bool KvGiRecordingWorldDraw::worldLine(const KvGePoint3d points[2]) {
  Item item;
  item.kind = "polyline";
  // The points are taken as they are, without the transforms add() would apply: after a push that
  // moves by 10, a line from x = 0 still starts at 0.
  item.points = {points[0], points[1]};
  item.marker = m_traits.selectionMarker();
  items.push_back(std::move(item));
  return true;
}
