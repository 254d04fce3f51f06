// The drawing interfaces' classes, their defaults, text styles and the recording viewport draw.
#include "korvane/db/kvgi.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_internal.h"
#include "korvane/db/kvgi_recording.h"
#include "korvane/ge/kvge_outline.h"

// Supplies the do-nothing defaults of the drawing interfaces, copies entity properties and text
// style records into plain holders, records viewport geometry as point lists, and decides how much
// of a block reference needs drawing. In the recorder, circles and arcs given by three points are
// reduced to centre, radius and normal, turned into chords by kvgiArcPoints and stored through
// keep, which applies the pushed transforms; polylines and polygons go to keep directly. Pushes
// and pops must therefore bracket the primitives they are meant for. KvGiReferenceImages carries
// state from call to call: the images already shown and the count of nested drawables.
KVRX_DEFINE_MEMBERS(KvGiDrawable, KvRxObject)
KVRX_DEFINE_MEMBERS(KvGiSubEntityTraits, KvRxObject)
KVRX_DEFINE_MEMBERS(KvGiDrawableTraits, KvGiSubEntityTraits)
KVRX_DEFINE_MEMBERS(KvGiStoredTraits, KvGiDrawableTraits)
KVRX_DEFINE_MEMBERS(KvGiContext, KvRxObject)
KVRX_DEFINE_MEMBERS(KvGiGeometry, KvRxObject)
KVRX_DEFINE_MEMBERS(KvGiWorldGeometry, KvGiGeometry)
KVRX_DEFINE_MEMBERS(KvGiViewportGeometry, KvGiGeometry)
KVRX_DEFINE_MEMBERS(KvGiCommonDraw, KvRxObject)
KVRX_DEFINE_MEMBERS(KvGiWorldDraw, KvGiCommonDraw)
KVRX_DEFINE_MEMBERS(KvGiViewportDraw, KvGiCommonDraw)

uint32_t KvGiDrawable::setAttributes(KvGiDrawableTraits*) { return kDrawableNone; }
bool KvGiDrawable::worldDraw(KvGiWorldDraw*) { return true; }
void KvGiDrawable::viewportDraw(KvGiViewportDraw*) {}

// Material and mapper are optional for an implementation. Unless it overrides these, what is set
// is dropped and the getters answer a null id and a null pointer; KvGiStoredTraits relies on this
// too.
void KvGiSubEntityTraits::setMaterial(KvDbObjectId) {}
void KvGiSubEntityTraits::setMapper(const void*) {}
KvDbObjectId KvGiSubEntityTraits::materialId() const { return KvDbObjectId(); }
const void* KvGiSubEntityTraits::mapper() const { return nullptr; }
void KvGiDrawableTraits::addLight(KvDbObjectId) {}

// A null entity leaves the traits as they were. The linetype needs a lookup by name in the LTYPE
// table, so an entity not yet in a database is resolved against the working one; with neither, the
// linetype id is null.
void KvGiStoredTraits::setupForEntity(KvDbEntity* entity) {
  if (!entity) return;
  setLayer(entity->layerId());
  KvDbDatabase* db = entity->database() ? entity->database() : kvdbWorkingDatabase();
  setLineType(db ? kvdbFindRecord(db, "LTYPE", entity->linetype()) : KvDbObjectId());
  setTrueColor(entity->color());
  setLineWeight(entity->lineWeight());
}

// ---------------------------------------------------------------- text styles

void KvGiTextStyle::setFont(const char* typeface, bool bold, bool italic, int charset, int pitchAndFamily) {
  // A std::string must not be built from a null pointer, so null becomes the empty typeface.
  m_typeface = typeface ? typeface : "";
  m_bold = bold;
  m_italic = italic;
  m_charset = charset;
  m_pitchAndFamily = pitchAndFamily;
}

void KvGiTextStyle::font(std::string& typeface, bool& bold, bool& italic, int& charset, int& pitchAndFamily) const {
  typeface = m_typeface;
  bold = m_bold;
  italic = m_italic;
  charset = m_charset;
  pitchAndFamily = m_pitchAndFamily;
}

// The record is opened before the style is touched, which is what keeps the style intact on
// eKeyNotFound. Underlining and overlining are not set here, so a reused style keeps its earlier
// values for them.
Kv::ErrorStatus kvgiFromKvDbTextStyle(KvGiTextStyle& style, KvDbObjectId styleId) {
  KvDbObjectPointer<KvDbTextStyleTableRecord> rec(styleId, KvDb::kForRead, true);
  if (!rec) return Kv::eKeyNotFound;
  std::string face;
  bool bold = false, italic = false;
  int charset = 0, pitch = 0;
  rec->font(face, bold, italic, charset, pitch);
  style.setFont(face.c_str(), bold, italic, charset, pitch);
  style.setFileName(rec->fileName());
  style.setBigFontFileName(rec->bigFontFileName());
  style.setStyleName(rec->getName());
  style.setTextSize(rec->textSize());
  // A zero or negative width factor would collapse or mirror the text, so it is replaced by 1.
  style.setXScale(rec->xScale() > 0 ? rec->xScale() : 1.0);
  style.setObliquingAngle(rec->obliquingAngle());
  style.setVertical(rec->isVertical());
  // Bit 2 of the flags is backward and bit 4 upside down: flags of 6 set both, flags of 0 clear
  // both.
  style.setBackward(rec->flagBits() & 2);
  style.setUpsideDown(rec->flagBits() & 4);
  return Kv::eOk;
}

KvDbDatabase* KvGiContext::database() const { return kvdbWorkingDatabase(); }

// The style stays unchanged when there is no database or its standard style cannot be opened; the
// status is not passed on. An override of database() may return null, hence the fallback.
void KvGiContext::getDefaultTextStyle(KvGiTextStyle& style) const {
  KvDbDatabase* db = database() ? database() : kvdbWorkingDatabase();
  if (db) kvgiFromKvDbTextStyle(style, db->textStyleStandard());
}

// ---------------------------------------------------------------- the recording viewport draw

bool KvGiRecordingViewportDraw::keep(std::vector<KvGePoint3d> points) const {
  // The product runs from the outermost push to the innermost, so the last pushed transform acts
  // on the points first. With A pushed, then B, a point p is stored as A * (B * p).
  KvGeMatrix3d m;
  for (const KvGeMatrix3d& t : m_models) m = m * t;
  for (KvGePoint3d& p : points) p.transformBy(m);
  polylines.push_back(std::move(points));
  return true;
}

void KvGiRecordingViewportDraw::getModelToWorldTransform(KvGeMatrix3d& xform) const {
  xform = m_models.empty() ? KvGeMatrix3d() : m_models.back();
}
void KvGiRecordingViewportDraw::getWorldToModelTransform(KvGeMatrix3d& xform) const {
  getModelToWorldTransform(xform);
  xform.invert();
}
bool KvGiRecordingViewportDraw::pushModelTransform(const KvGeMatrix3d& xform) {
  m_models.push_back(xform);
  return true;
}
bool KvGiRecordingViewportDraw::pushModelTransform(const KvGeVector3d& normal) {
  return pushModelTransform(KvGeMatrix3d::planeToWorld(normal));
}
bool KvGiRecordingViewportDraw::popModelTransform() {
  // Popping an empty vector is undefined behaviour, so an unmatched pop is refused instead.
  if (m_models.empty()) return false;
  m_models.pop_back();
  return true;
}

std::vector<KvGePoint3d> kvgiArcPoints(const KvGePoint3d& center, double radius, const KvGeVector3d& normal,
                                       const KvGeVector3d& startVector, double sweep) {
  if (!std::isfinite(radius) || !std::isfinite(sweep) || normal.isZeroLength()) return {};
  const KvGeVector3d z = normal.normal();
  // Removes the part of the start vector along the normal. With z = (0,0,1) and a start vector of
  // (3,0,4), the dot product is 4 and (3,0,0) remains, which normalizes to (1,0,0). A start vector
  // parallel to the normal leaves nothing, so an arbitrary axis in the plane takes its place.
  KvGeVector3d x = startVector - z * startVector.dotProduct(z);
  if (x.isZeroLength()) x = kvgeArbitraryXAxis(z);
  x = x.normal();
  KvGeOutline::Piece piece;
  piece.isArc = true;
  piece.arc = KvGeOutline::arc(center, x * radius, z.crossProduct(x) * radius, 0.0, sweep);
  piece.end = piece.arc.endPoint();
  std::vector<KvGePoint3d> out{piece.arc.startPoint()};
  KvGeOutline::appendChords(piece, out);
  return out;
}

bool KvGiRecordingViewportDraw::circle(const KvGePoint3d& p1, const KvGePoint3d& p2, const KvGePoint3d& p3) const {
  KvGeCircArc3d c;
  if (!c.set(p1, p2, p3)) return false;
  return circle(c.center(), c.radius(), c.normal());
}
bool KvGiRecordingViewportDraw::circle(const KvGePoint3d& center, double radius, const KvGeVector3d& normal) const {
  // Written as a negated comparison so that a NaN radius is refused along with zero and negative
  // ones.
  if (!(radius > 0) || normal.isZeroLength()) return false;
  return keep(kvgiArcPoints(center, radius, normal, kvgeArbitraryXAxis(normal.normal()), 2 * M_PI));
}
bool KvGiRecordingViewportDraw::circularArc(const KvGePoint3d& start, const KvGePoint3d& point,
                                            const KvGePoint3d& end, KvGiArcType) const {
  KvGeCircArc3d c;
  if (!c.set(start, point, end)) return false;
  return circularArc(c.center(), c.radius(), c.normal(), c.startPoint() - c.center(), c.endAng() - c.startAng());
}
bool KvGiRecordingViewportDraw::circularArc(const KvGePoint3d& center, double radius, const KvGeVector3d& normal,
                                            const KvGeVector3d& startVector, double sweepAngle, KvGiArcType) const {
  if (!(radius > 0) || !std::isfinite(sweepAngle) || normal.isZeroLength()) return false;
  return keep(kvgiArcPoints(center, radius, normal, startVector, sweepAngle));
}
bool KvGiRecordingViewportDraw::polyline(uint32_t count, const KvGePoint3d* points, const KvGeVector3d*,
                                         int64_t) const {
  if (!points) return false;
  return keep(std::vector<KvGePoint3d>(points, points + count));
}
bool KvGiRecordingViewportDraw::polygon(uint32_t count, const KvGePoint3d* points) const {
  // The count must be checked before closing the outline, which reads points[0]. Closing repeats
  // the first point: 4 corners are stored as 5 points.
  if (!points || count == 0) return false;
  std::vector<KvGePoint3d> closed(points, points + count);
  closed.push_back(points[0]);
  return keep(std::move(closed));
}
// Bypasses keep, because these points are already in world coordinates and must not be
// transformed.
bool KvGiRecordingViewportDraw::worldLine(const KvGePoint3d points[2]) {
  polylines.push_back({points[0], points[1]});
  return true;
}

// ---------------------------------------------------------------- reference images

bool KvGiReferenceImages::Key::operator==(const Key& o) const {
  return block == o.block && colour == o.colour && std::equal(std::begin(m), std::end(m), std::begin(o.m));
}

// Mixes in the same members that operator== compares, so equal keys hash equally; a member added
// to one belongs in the other. The multiplication may wrap, which is well defined for size_t.
size_t KvGiReferenceImages::KeyHash::operator()(const Key& k) const {
  size_t h = std::hash<const void*>()(k.block) ^ std::hash<int64_t>()(k.colour);
  for (int64_t v : k.m) h = h * 1000003u ^ std::hash<int64_t>()(v);
  return h;
}

namespace {
// Clamping to 9e18 keeps the value inside int64_t, whose limit is about 9.22e18, since llround has
// no specified result beyond it. Infinities and NaN become 0.
int64_t rounded(double v) { return std::isfinite(v) ? std::llround(std::clamp(v, -9e18, 9e18)) : 0; }
}  // namespace

KvGiReferenceImages::Show KvGiReferenceImages::show(const KvGiDrawable* drawable, const KvGeMatrix3d& toDevice,
                                                    double left, double top, double right, double bottom,
                                                    int64_t byBlockColour, KvGePoint3d& middle) {
  const KvDbBlockReference* ref = KvDbBlockReference::cast(drawable);
  KvDbExtents ext;
  // Without usable extents nothing can be ruled out, so the drawable is drawn whole.
  if (!ref || ref->getGeomExtents(ext) != Kv::eOk || !ext.isValid()) return Show::Whole;
  KvDbExtents image;
  const KvGePoint3d& a = ext.minPoint();
  const KvGePoint3d& b = ext.maxPoint();
  // The bits of k choose the corner: k = 5 takes the largest x, smallest y and largest z. All
  // eight are needed because a rotation can make any of them the outermost on the device.
  for (int k = 0; k < 8; ++k)
    image.addPoint(toDevice * KvGePoint3d(k & 1 ? b.x : a.x, k & 2 ? b.y : a.y, k & 4 ? b.z : a.z));
  const KvGePoint3d& lo = image.minPoint();
  const KvGePoint3d& hi = image.maxPoint();
  if (hi.x < left - 1 || lo.x > right + 1 || hi.y < top - 1 || lo.y > bottom + 1) return Show::Nothing;
  // Both sides must be under a pixel: an image 200 wide and 0.2 high is still drawn. The middle
  // comes from the untransformed extents, as the caller expects the drawable's coordinates.
  if (hi.x - lo.x < 1 && hi.y - lo.y < 1) {
    middle = a + (b - a) * 0.5;
    return Show::Dot;
  }
  // The reference's own attributes are drawn with it, a grid's cells too: one that has them is
  // drawn each time.
  const KvDbObjectId block = ref->blockTableRecord();
  if (block.isNull() || !ref->subEntityIds().empty() || ref->rowCount() > 1 || ref->columnCount() > 1)
    return Show::Whole;
  const KvGeMatrix3d m = toDevice * ref->blockTransform();
  Key key;
  key.block = block.stub();
  key.colour = byBlockColour;
  double scale = 0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) scale = std::max(scale, std::fabs(m(r, c)));
  // The translation to 1/64 of a pixel, the linear part relative to its largest entry.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) key.m[r * 4 + c] = rounded(c == 3 ? m(r, c) * 64 : scale > 0 ? m(r, c) / scale * 1e9 : 0);
  // Dividing by the largest entry removed the size, so it is kept here as a logarithm: scales 2
  // and 4 give 1000000 and 2000000. A zero scale is taken as 1 to avoid the logarithm of zero.
  key.m[12] = rounded(std::log2(scale > 0 ? scale : 1) * 1e6);
  // Insertion succeeds only for a key not seen before, so the first image is drawn and repeats are
  // skipped. References that were outside, dots or drawn each time returned earlier and are never
  // remembered.
  return m_drawn.insert(key).second ? Show::Whole : Show::Nothing;
}

bool KvGiReferenceImages::countNested() {
  // Drawable number 2000000 still passes and the next one stops the draw. Once stopped, the
  // counter no longer advances and the answer stays false.
  if (!m_stopped && ++m_nested > kMaxNestedDrawables) m_stopped = true;
  return !m_stopped;
}
