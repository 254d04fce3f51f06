// Device-context drawing: the view mapping and the primitives of MvlDCWorldGeometry.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <strings.h>

#include "korvane/db/kvdb.h"
#include "korvm/base/host_holders.h"
#include "korvm/input/dc_world_draw.h"
#include "mavren/mvl_codepage.h"

namespace {

// Turns model geometry into window pixels and hands the result to the device context's drawing
// calls. setView and setViewport each store their half of the mapping and call updateDeviceMatrix,
// which builds m_current as device times view; pushed model transforms are multiplied onto it. The
// curve and polyline primitives run their points through m_current into the shared buffer
// m_points, which drawBuffer sends out at once, while meshes, shells and wide segments use local
// arrays. Nested drawables come in through draw(), whose worldDraw call can lead back into these
// primitives. A view and a viewport must therefore be in place before anything is drawn.
constexpr double kTwoPi = 6.283185307179586;
// Segments of a tessellated arc: 60 to a full turn.
constexpr double kSegmentsPerRadian = 9.549296585513721;
// Reached at one full turn; a larger sweep gets no more segments, only longer ones.
constexpr int kMaxSegments = 60;
constexpr double kDegrees = 57.29577951308232;
// GDI keeps device coordinates within 2^27: a point beyond (or not a number) is held there
// rather than overflowing the integer it becomes.
constexpr double kDeviceLimit = 134217727.0;

// The NaN test has to come first, since clamp would pass a NaN through to a cast with no defined
// result. Infinities are clamped to the limit. The cast cuts towards zero, so 10.9 becomes 10.
int32_t deviceCoordinate(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -kDeviceLimit, kDeviceLimit));
}

// The number of segments of an arc of the sweep (radians, not negative).
int segmentCount(double sweep) {
  // A quarter turn gives 1.5708 * 9.549 = 15 segments. A sweep of 0.05 gives 0.48, which rounds to
  // none, so callers must cope with zero.
  const double n = std::round(sweep * kSegmentsPerRadian);
  if (!(n > 0)) return 0;
  return static_cast<int>(std::min<double>(n, kMaxSegments));
}

// A coordinate system at the origin point with the axes given.
KvGeMatrix3d coordSystem(const KvGePoint3d& origin, const KvGeVector3d& x, const KvGeVector3d& y,
                         const KvGeVector3d& z) {
  KvGeMatrix3d m;
  m.setCoordSystem(origin, x, y, z);
  return m;
}

}  // namespace

// The class is looked up by name until it is found and then kept. A call made before registration
// returns null without spoiling later calls.
KvRxClass* MvlDCWorldGeometry::desc() {
  static KvRxClass* c = nullptr;
  if (!c) c = kvrxClassByName("MvlDCWorldGeometry");
  return c;
}
KvRxClass* MvlDCWorldGeometry::isA() const { return desc() ? desc() : KvGiWorldGeometry::desc(); }

// Null without an owner; the primitives test for this before they use the context or its traits.
MvlDCContext* MvlDCWorldGeometry::context() const { return m_owner ? m_owner->dcContext() : nullptr; }

// ---------------------------------------------------------------- view mapping

int MvlDCWorldGeometry::setView(const KvGePoint3d& position, const KvGePoint3d& target, const KvGeVector3d& up,
                                double width, double height) {
  // d points from the target back to the eye and becomes the view's z axis. Code 2 is returned
  // when the eye is on the target, or when up is parallel to the line of sight and leaves no x
  // axis. The stored view is changed only after both tests.
  KvGeVector3d d = position - target;
  if (d.isZeroLength()) return 2;
  d = d.normal();
  KvGeVector3d x = up.crossProduct(d);
  if (x.isZeroLength()) return 2;
  x = x.normal();
  const KvGeVector3d y = d.crossProduct(x);
  m_position = position;
  m_xAxis = x;
  m_yAxis = y;
  m_width = width;
  m_height = height;
  // The view system starts at the lower left corner of the view, so visible points have x from 0
  // to width and y from 0 to height. The matrix from coordSystem leads from view to world, hence
  // the inverse.
  const KvGePoint3d corner = position - x * (width / 2) - y * (height / 2);
  m_view = coordSystem(corner, x, y, d).inverse();
  return updateDeviceMatrix();
}

// The corners are fractions of the client area with y counted upwards from the bottom, as
// updateDeviceMatrix and viewportPixels read them.
int MvlDCWorldGeometry::setViewport(const KvGePoint2d& lowerLeft, const KvGePoint2d& upperRight) {
  m_lowerLeft = lowerLeft;
  m_upperRight = upperRight;
  return updateDeviceMatrix();
}

int MvlDCWorldGeometry::updateDeviceMatrix() {
  newPicture();  // what showed where in the last mapping tells nothing about this one
  const double vw = m_upperRight.x - m_lowerLeft.x, vh = m_upperRight.y - m_lowerLeft.y;
  // Written as a negated comparison so that NaN corners are refused along with empty or reversed
  // ones.
  if (!(vw > 0) || !(vh > 0)) return 2;
  RECT client;
  if (!m_owner || !GetClientRect(m_owner->window(), &client)) return 2;
  const double left = client.left, top = client.top;
  const double W = client.right - client.left, H = client.bottom - client.top;
  // One pixel less than the client size, so that the far edge of the view falls on the last pixel
  // and not beyond it. A client width of 801 with a full viewport gives 800.
  const double pw = (W - 1) * vw, ph = (H - 1) * vh;
  const double sx = m_width > 1e-6 ? pw / m_width : 0;
  const double sy = m_height > 1e-6 ? ph / m_height : 0;
  double x0 = left + W * m_lowerLeft.x;
  double s, yb;
  // The smaller scale is used for both axes, which keeps proportions and fits the whole view; the
  // spare room is split evenly. For an 801 by 601 client at 0,0, a full viewport and a 100 by 100
  // view, sx = 8 and sy = 6, so s = 6, x0 = 100 and y0 = 600. The view then covers x 100 to 700
  // and y 0 to 600.
  if (sy <= sx) {
    s = sy;
    x0 += (pw - s * m_width) / 2;
    yb = ph;
  } else {
    // Here the width decides and the spare room lies above and below. With the same client and a
    // view 100 wide and 50 high, s = 8 and yb = 400 + (600 - 400) / 2 = 500.
    s = sx;
    yb = s * m_height + (ph - s * m_height) / 2;
  }
  const double y0 = yb + (1 - m_upperRight.y) * H + top;
  // Leaves before m_device and m_current are touched, so a view that cannot be mapped keeps the
  // previous matrices.
  if (!(s >= 1e-6) || !std::isfinite(s) || !std::isfinite(x0) || !std::isfinite(y0)) return 2;
  KvGeMatrix3d device;
  device(0, 0) = s;
  // Device rows run downwards while view y runs upwards. The text code looks at this sign to
  // measure its angle.
  device(1, 1) = -s;
  device(2, 2) = s;
  device(0, 3) = x0;
  device(1, 3) = y0;
  m_device = device;
  // Rebuilt from device and view alone, without any pushed model transform, so the mapping should
  // be set while none is pushed.
  m_current = m_device * m_view;
  return 0;
}

RECT MvlDCWorldGeometry::viewportPixels() const {
  RECT client{0, 0, 0, 0};
  if (m_owner) GetClientRect(m_owner->window(), &client);
  const double W = client.right - client.left, H = client.bottom - client.top;
  // Top comes from the upper corner because rows count downwards. An 800 by 600 client with the
  // viewport (0.5, 0) to (1, 0.5) gives left 400, top 300, right 800, bottom 600. Without an owner
  // the rectangle is all zeros.
  return RECT{static_cast<int32_t>(client.left + W * m_lowerLeft.x),
              static_cast<int32_t>(client.top + (1 - m_upperRight.y) * H),
              static_cast<int32_t>(client.left + W * m_upperRight.x),
              static_cast<int32_t>(client.top + (1 - m_lowerLeft.y) * H)};
}

// Takes a point in the coordinates of the innermost pushed model. Depth is dropped: there is no
// hidden-surface test here.
POINT MvlDCWorldGeometry::toDevice(const KvGePoint3d& p) const {
  const KvGePoint3d d = m_current * p;
  return POINT{deviceCoordinate(d.x), deviceCoordinate(d.y)};
}

// ---------------------------------------------------------------- model transforms

void MvlDCWorldGeometry::getModelToWorldTransform(KvGeMatrix3d& xform) const {
  xform = m_models.empty() ? KvGeMatrix3d() : m_models.back();
}

void MvlDCWorldGeometry::getWorldToModelTransform(KvGeMatrix3d& xform) const {
  xform = m_models.empty() ? KvGeMatrix3d() : m_models.back().inverse();
}

bool MvlDCWorldGeometry::pushModelTransform(const KvGeMatrix3d& xform) {
  try {
    m_saved.push_back(m_current);
    m_models.push_back(xform);
  } catch (const std::bad_alloc&) {
    // If the second push_back threw, the first is undone, so both stacks keep the same height and
    // m_current still matches them.
    if (m_saved.size() > m_models.size()) m_saved.pop_back();
    return false;
  }
  // Multiplied on the right, so a point goes through the newest transform first and then through
  // the outer ones.
  m_current = m_current * xform;
  return true;
}

bool MvlDCWorldGeometry::pushModelTransform(const KvGeVector3d& normal) {
  const KvGeVector3d z = normal.normal();
  const KvGeVector3d x = kvgeArbitraryXAxis(z);
  return pushModelTransform(coordSystem(KvGePoint3d::kOrigin, x, z.crossProduct(x), z));
}

bool MvlDCWorldGeometry::popModelTransform() {
  if (m_saved.empty()) return false;
  // The saved matrix is put back instead of multiplying by an inverse, so no rounding builds up
  // and a transform without an inverse can be popped too.
  m_current = m_saved.back();
  m_saved.pop_back();
  if (!m_models.empty()) m_models.pop_back();
  return true;
}

// ---------------------------------------------------------------- curves

void MvlDCWorldGeometry::arcPoints(const KvGeMatrix3d& arcSystem, double radius, double sweep) const {
  // Appends n + 1 points to m_points, which the caller must have cleared. Sine and cosine are
  // computed once and the point is turned by the same step each time: a quarter turn makes 15
  // steps of 6 degrees and 16 points. A sweep too small for one segment still gives its start
  // point.
  const int n = segmentCount(sweep);
  const double step = n ? sweep / n : 0;
  const double c = std::cos(step), s = std::sin(step);
  const KvGeMatrix3d toDevice = m_current * arcSystem;
  double x = radius, y = 0;
  for (int i = 0; i <= n; ++i) {
    const KvGePoint3d d = toDevice * KvGePoint3d(x, y, 0);
    m_points.push_back(POINT{deviceCoordinate(d.x), deviceCoordinate(d.y)});
    // Kept aside because the next line still needs the old x.
    const double nx = x * c - y * s;
    y = x * s + y * c;
    x = nx;
  }
}

// m_points is shared by the const primitives, so it has to be sent before another one refills it.
// Without a context the result is 0, which the callers report as false.
int MvlDCWorldGeometry::drawBuffer(bool polygon) const {
  MvlDCContext* ctx = context();
  if (!ctx) return 0;
  const int n = static_cast<int>(m_points.size());
  return polygon ? ctx->drawPolygon(m_points.data(), n) : ctx->drawPolyline(m_points.data(), n);
}

bool MvlDCWorldGeometry::drawArc(const KvGeMatrix3d& arcSystem, double radius, double sweep) const {
  try {
    m_points.clear();
    arcPoints(arcSystem, radius, sweep);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return drawBuffer(false) != 0;
}

bool MvlDCWorldGeometry::circle(const KvGePoint3d& center, double radius, const KvGeVector3d& normal) const {
  if (!std::isfinite(radius) || normal.isZeroLength()) return false;
  const KvGeVector3d z = normal.normal();
  // Where the circle starts does not show, so any axis perpendicular to the normal will do.
  const KvGeVector3d x = kvgeArbitraryXAxis(z);
  return drawArc(coordSystem(center, x, z.crossProduct(x), z), radius, kTwoPi);
}

bool MvlDCWorldGeometry::circularArc(const KvGePoint3d& center, double radius, const KvGeVector3d& normal,
                                     const KvGeVector3d& startVector, double sweepAngle, KvGiArcType) const {
  // An arc whose sweep is not a number draws nothing (its point count could not be told).
  if (!std::isfinite(sweepAngle) || !std::isfinite(radius) || normal.isZeroLength() || startVector.isZeroLength())
    return false;
  // segmentCount wants a sweep that is not negative, so a clockwise arc is turned into a
  // counter-clockwise one about the opposite normal: -90 degrees about +Z becomes 90 degrees about
  // -Z from the same start. startVector has to be perpendicular to the normal, as it becomes the x
  // axis unchanged apart from its length.
  KvGeVector3d z = normal.normal();
  if (sweepAngle < 0) {
    sweepAngle = -sweepAngle;
    z = -z;
  }
  const KvGeVector3d x = startVector.normal();
  return drawArc(coordSystem(center, x, z.crossProduct(x), z), radius, sweepAngle);
}

namespace {

// The circle through three points: centre, radius and the normal (p1 - p2) x (p2 - p3); false
// for coincident or collinear points or a radius below the point tolerance.
bool circleThrough(const KvGePoint3d& p1, const KvGePoint3d& p2, const KvGePoint3d& p3, KvGePoint3d& center,
                   double& radius, KvGeVector3d& normal) {
  const KvGeVector3d a = p1 - p2, b = p2 - p3;
  if (a.isZeroLength() || b.isZeroLength() || (p1 - p3).isZeroLength()) return false;
  // Unit vectors are crossed so that the collinearity test depends on the angle and not on how far
  // apart the points are. About this normal the points run counter-clockwise from p1 through p2 to
  // p3.
  normal = a.normal().crossProduct(b.normal());
  if (normal.isZeroLength()) return false;
  normal = normal.normal();
  const KvGeVector3d u = p2 - p1, v = p3 - p1;
  const KvGeVector3d w = u.crossProduct(v);
  const double w2 = w.dotProduct(w);
  if (!(w2 > 0)) return false;
  // The circumcentre relative to p1. For (0,0,0), (2,0,0) and (0,2,0), w = (0,0,4) and w2 = 16;
  // the two terms are (32,0,0) and (0,32,0), and dividing by 32 gives the centre (1,1,0).
  center = p1 + (v.crossProduct(w) * u.dotProduct(u) + w.crossProduct(u) * v.dotProduct(v)) / (2 * w2);
  radius = center.distanceTo(p1);
  return std::isfinite(radius) && radius >= KvGeContext::gTol.equalPoint();
}

// The angle from a to b counter-clockwise about the normal, in (0, 2 pi].
double ccwAngle(const KvGeVector3d& a, const KvGeVector3d& b, const KvGeVector3d& normal) {
  // atan2 gives a value from -pi to pi, and zero or less is moved up by a full turn. From (1,0,0)
  // to (0,-1,0) about +Z it gives -pi/2, hence 3 pi/2. Equal directions count as a full turn, not
  // as nothing.
  double t = std::atan2(a.crossProduct(b).dotProduct(normal), a.dotProduct(b));
  if (t <= 0) t += kTwoPi;
  return t;
}

}  // namespace

bool MvlDCWorldGeometry::circle(const KvGePoint3d& p1, const KvGePoint3d& p2, const KvGePoint3d& p3) const {
  KvGePoint3d c;
  double r = 0;
  KvGeVector3d n;
  if (!circleThrough(p1, p2, p3, c, r, n)) return false;
  return circle(c, r, n);
}

bool MvlDCWorldGeometry::circularArc(const KvGePoint3d& start, const KvGePoint3d& point, const KvGePoint3d& end,
                                     KvGiArcType arcType) const {
  KvGePoint3d c;
  double r = 0;
  KvGeVector3d n;
  if (!circleThrough(start, point, end, c, r, n)) return false;
  // The normal from circleThrough follows the order of the points, so the counter-clockwise sweep
  // from start to end is the one that passes through the middle point.
  return circularArc(c, r, n, start - c, ccwAngle(start - c, end - c, n), arcType);
}

// ---------------------------------------------------------------- polylines and polygons

bool MvlDCWorldGeometry::polyline(uint32_t count, const KvGePoint3d* points, const KvGeVector3d*, int64_t) const {
  if (!points) return false;
  try {
    m_points.clear();
    m_points.reserve(count);
    for (uint32_t i = 0; i < count; ++i) m_points.push_back(toDevice(points[i]));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return drawBuffer(false) != 0;
}

bool MvlDCWorldGeometry::polygon(uint32_t count, const KvGePoint3d* points) const {
  // The empty case is refused here because front() below needs at least one point.
  if (!points || count == 0) return false;
  try {
    m_points.clear();
    m_points.reserve(count + 1);
    for (uint32_t i = 0; i < count; ++i) m_points.push_back(toDevice(points[i]));
    // Repeating the first point closes the outline. It is then sent as a polyline, so this
    // primitive draws the border and does not fill it.
    m_points.push_back(m_points.front());
  } catch (const std::bad_alloc&) {
    return false;
  }
  return drawBuffer(false) != 0;
}

bool MvlDCWorldGeometry::worldLine(const KvGePoint3d points[2]) {
  KvGeMatrix3d toModel;
  getWorldToModelTransform(toModel);
  const KvGePoint3d model[2] = {toModel * points[0], toModel * points[1]};
  return polyline(2, model);
}

// ---------------------------------------------------------------- meshes and shells

void MvlDCWorldGeometry::applyFaceData(const KvGiFaceData* data, size_t index) const {
  MvlDCContext* ctx = context();
  if (!data || !ctx) return;
  MvlDCSubEntityTraits& t = ctx->traits();
  if (data->layerIds()) t.setLayer(data->layerIds()[index]);
  if (data->trueColors()) t.setTrueColor(data->trueColors()[index]);
  else if (data->colors()) t.setColor(data->colors()[index]);
}

void MvlDCWorldGeometry::applyEdgeData(const KvGiEdgeData* data, size_t index) const {
  MvlDCContext* ctx = context();
  if (!data || !ctx) return;
  MvlDCSubEntityTraits& t = ctx->traits();
  if (data->layerIds()) t.setLayer(data->layerIds()[index]);
  if (data->trueColors()) t.setTrueColor(data->trueColors()[index]);
  else if (data->colors()) t.setColor(data->colors()[index]);
  if (data->linetypeIds()) t.setLineType(data->linetypeIds()[index]);
}

bool MvlDCWorldGeometry::mesh(uint32_t rows, uint32_t columns, const KvGePoint3d* vertices, const KvGiEdgeData* edges,
                              const KvGiFaceData* faces, const KvGiVertexData*) const {
  MvlDCContext* ctx = context();
  if (rows < 2 || columns < 2 || !vertices || !ctx) return false;
  std::vector<POINT> device;
  try {
    // Widened before multiplying, so a large grid does not overflow 32 bits.
    const size_t n = static_cast<size_t>(rows) * columns;
    device.reserve(n);
    for (size_t i = 0; i < n; ++i) device.push_back(toDevice(vertices[i]));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (ctx->traits().fillType() == kKvGiFillAlways) {
    // Faces are numbered row by row, and the loop header advances the number even when a hidden
    // face is skipped.
    size_t face = 0;
    for (uint32_t r = 0; r + 1 < rows; ++r)
      for (uint32_t c = 0; c + 1 < columns; ++c, ++face) {
        if (faces && faces->visibility() && !faces->visibility()[face]) continue;
        applyFaceData(faces, face);
        // The corners go round the cell so that the polygon does not cross itself. With 4 columns,
        // r = 1 and c = 2, i is 6, the corners are 6, 7, 11, 10 and the face number is 5.
        const size_t i = static_cast<size_t>(r) * columns + c;
        const POINT quad[4] = {device[i], device[i + 1], device[i + columns + 1], device[i + columns]};
        ctx->drawPolygon(quad, 4);
      }
    return false;
  }
  size_t edge = 0;
  auto drawEdge = [&](size_t a, size_t b) {
    if (!(edges && edges->visibility() && !edges->visibility()[edge])) {
      applyEdgeData(edges, edge);
      const POINT outline[3] = {device[a], device[b], device[a]};
      ctx->drawPolyline(outline, 3);
    }
    // Counted for hidden edges too, or the edge data would slip out of step with the edges.
    ++edge;
  };
  // Edges along the rows are numbered first, then those along the columns. A grid of 3 rows and 4
  // columns has edges 0 to 8 here and 9 to 16 in the second loop, and the caller's edge data must
  // follow that order.
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c + 1 < columns; ++c) drawEdge(static_cast<size_t>(r) * columns + c, static_cast<size_t>(r) * columns + c + 1);
  for (uint32_t r = 0; r + 1 < rows; ++r)
    for (uint32_t c = 0; c < columns; ++c)
      drawEdge(static_cast<size_t>(r) * columns + c, static_cast<size_t>(r + 1) * columns + c);
  return false;
}

bool MvlDCWorldGeometry::shell(uint32_t vertexCount, const KvGePoint3d* vertices, uint32_t faceListSize,
                               const int32_t* faceList, const KvGiEdgeData* edges, const KvGiFaceData* faces,
                               const KvGiVertexData*) const {
  MvlDCContext* ctx = context();
  if (!vertices || !faceList || !ctx) return false;
  std::vector<POINT> device, face;
  try {
    device.reserve(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i) device.push_back(toDevice(vertices[i]));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const bool fill = ctx->traits().fillType() == kKvGiFillAlways;
  size_t faceIndex = 0, edgeIndex = 0;
  // Each entry is a vertex count and that many indices; a negative count is a hole loop of
  // that many vertices (its edges are drawn, it is not filled). The walk always moves on.
  for (size_t at = 0; at < faceListSize;) {
    // Held in 64 bits so that the most negative 32-bit count can be negated.
    const int64_t count = faceList[at];
    const size_t n = static_cast<size_t>(count < 0 ? -count : count);
    if (at + 1 + n > faceListSize) return true;  // runs past the end of the list
    const int32_t* idx = faceList + at + 1;
    // Advanced before any of the skips below. The list {4,0,1,2,3,-3,4,5,6} is read as a face at 0
    // and a hole at 5, and ends at 9.
    at += 1 + n;
    const bool hole = count < 0;
    // A face naming a vertex that is not there is left out.
    bool inside = true;
    for (size_t k = 0; k < n; ++k) inside = inside && idx[k] >= 0 && static_cast<uint32_t>(idx[k]) < vertexCount;
    if (fill) {
      if (hole) continue;
      // Only outer loops take a face number, and they take it before the tests, so a skipped face
      // does not shift the data of those after it.
      const size_t thisFace = faceIndex++;
      if (n <= 2 || !inside) continue;
      if (faces && faces->visibility() && !faces->visibility()[thisFace]) continue;
      applyFaceData(faces, thisFace);
      face.clear();
      for (size_t k = n; k-- > 0;) face.push_back(device[static_cast<size_t>(idx[k])]);
      ctx->drawPolygon(face.data(), static_cast<int>(face.size()));
    } else {
      const size_t firstEdge = edgeIndex;
      // Hole loops and rejected loops use up their edge numbers as well, which keeps later loops
      // matched to the edge data.
      edgeIndex += n;
      if (n <= 2 || !inside) continue;
      for (size_t k = 0; k < n; ++k) {
        const size_t e = firstEdge + k;
        if (edges && edges->visibility() && !edges->visibility()[e]) continue;
        applyEdgeData(edges, e);
        // The remainder leads the last vertex back to the first and closes the loop.
        const POINT line[2] = {device[static_cast<size_t>(idx[k])], device[static_cast<size_t>(idx[(k + 1) % n])]};
        ctx->drawPolyline(line, 2);
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------- text

bool MvlDCWorldGeometry::text(const KvGePoint3d& position, const KvGeVector3d& normal, const KvGeVector3d& direction,
                              const char* msg, int32_t length, bool, const KvGiTextStyle& style) const {
  MvlDCContext* ctx = context();
  const MvlCodePage* page = mvl_page_getsysaddr();
  if (!page || !ctx || !ctx->dc() || !msg) return false;
  // A negative length means that the string ends at its zero byte.
  const size_t len = length < 0 ? std::strlen(msg) : static_cast<size_t>(length);
  if (len == 0) return true;
  // The height: the text size (a capital's height) times 1.6 is the font's cell.
  KvGeVector3d up = normal.crossProduct(direction);
  // The length of the transformed vector is the number of pixels per unit, provided normal and
  // direction are perpendicular unit vectors. At 6 pixels per unit a text size of 2.5 gives 6 *
  // 2.5 * 1.6 = 24.
  up.transformBy(m_current);
  const double pixels = up.length() * style.textSize() * 1.6;
  // Tested before rounding, so that the height fits an int.
  if (!std::isfinite(pixels) || pixels > kDeviceLimit) return false;
  const int height = static_cast<int>(std::lround(pixels));
  KvGeVector3d dir = direction;
  dir.transformBy(m_current);
  // Device y runs down: a mirroring matrix (the usual one) measures the angle the other way.
  const bool mirrors = m_current(0, 0) * m_current(1, 1) < 0;
  // In an unrotated view a text running along +Y has the device direction (0, -s); with the sign
  // turned this gives 90 degrees.
  const double angle = std::atan2(mirrors ? -dir.y : dir.y, dir.x) * kDegrees;
  if (!ctx->selectTextFont(style, height, std::isfinite(angle) ? angle : 0.0)) return false;
  CDC* dc = ctx->dc();
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  // With TA_UPDATECP each output starts at the current position and moves it on, which lets runs,
  // wide characters and symbols follow one another without measuring. The old mode and alignment
  // are put back at the end.
  const uint32_t oldAlign = dc->SetTextAlign(TA_BASELINE | TA_UPDATECP);
  const KvGePoint3d at = m_current * position;
  // Rounded; x one pixel further from zero.
  const double x = at.x < 0 ? at.x - 1.5 : at.x + 1.5, y = at.y < 0 ? at.y - 0.5 : at.y + 0.5;
  // deviceCoordinate cuts towards zero, so the amounts added above do the rounding: 10.6 in both
  // becomes x = 12 and y = 11.
  dc->MoveTo(deviceCoordinate(x), deviceCoordinate(y));
  size_t runStart = 0, i = 0;
  // Sends the pending single-byte characters in one call. Callers flush before they write anything
  // else, to keep the order, and then move runStart past it.
  auto flush = [&](size_t end) {
    if (end > runStart) ctx->textOut(msg + runStart, static_cast<int>(end - runStart));
  };
  static const struct {
    const char* code;
    int kind;
  } kSymbols[] = {{"00B0", 2}, {"00B1", 3}, {"2205", 1}};
  while (i < len) {
    const int cl = page->charLength(msg + i);
    // A multi-byte character cut off by the end of the text fails this test and is treated as
    // single bytes, so nothing is read past len.
    if (cl > 1 && i + static_cast<size_t>(cl) <= len) {
      flush(i);
      ctx->textOutSystem(msg + i, cl);
      i += static_cast<size_t>(cl);
      runStart = i;
      continue;
    }
    // The escape takes 7 characters, such as \U+00B0, and the length test keeps the comparisons
    // inside the text. A code that is not in the table stays in the run and is written out as it
    // stands.
    if (i + 7 <= len && strncasecmp(msg + i, "\\U+", 3) == 0) {
      int kind = 0;
      for (const auto& s : kSymbols)
        if (strncasecmp(msg + i + 3, s.code, 4) == 0) kind = s.kind;
      if (kind) {
        flush(i);
        ctx->drawSymbol(kind);
        i += 7;
        runStart = i;
        continue;
      }
    }
    ++i;
  }
  flush(len);
  dc->SetBkMode(oldMode);
  dc->SetTextAlign(oldAlign);
  return true;
}

// ---------------------------------------------------------------- infinite lines and rays

bool MvlDCWorldGeometry::infinite(const KvGePoint3d& first, const KvGePoint3d& second, bool isRay) const {
  // The model points in world coordinates.
  const KvGeMatrix3d toWorld = (m_device * m_view).inverse() * m_current;
  // m_current is device times view times the pushed models, so taking the first two off leaves the
  // model part alone.
  const KvGePoint3d p = toWorld * first;
  const KvGeVector3d d = toWorld * second - p;
  if (d.isZeroLength()) return false;
  const KvGePoint3d corner = m_position - m_xAxis * (m_width / 2) - m_yAxis * (m_height / 2);
  struct Plane {
    KvGePoint3d point;
    KvGeVector3d normal;
    bool alongX;  // the intersection must lie inside along x (top, bottom), else along y
  } planes[4] = {{m_position + m_yAxis * (m_height / 2), m_yAxis, true},
                 {m_position - m_yAxis * (m_height / 2), m_yAxis, true},
                 {m_position - m_xAxis * (m_width / 2), m_xAxis, false},
                 {m_position + m_xAxis * (m_width / 2), m_xAxis, false}};
  KvGePoint3d found[2];
  int count = 0;
  for (const Plane& pl : planes) {
    // found has room for two points, and two crossings are enough to fix the visible piece.
    if (count == 2) break;
    const double dn = d.dotProduct(pl.normal);
    if (dn == 0) continue;
    // For a view 10 wide and 6 high centred on the origin, the line from (0,1) through (1,1) runs
    // parallel to top and bottom, and meets the left side at t = -5 and the right at t = 5. The
    // whole line is drawn from x = -5 to 5; a ray drops the negative t.
    const double t = (pl.point - p).dotProduct(pl.normal) / dn;
    if (!std::isfinite(t) || (isRay && t < 0)) continue;
    const KvGePoint3d q = p + d * t;
    const double vx = (q - corner).dotProduct(m_xAxis), vy = (q - corner).dotProduct(m_yAxis);
    if (pl.alongX ? (vx > 0 && vx < m_width) : (vy > 0 && vy < m_height)) found[count++] = q;
  }
  // polyline applies m_current, model part included, so the world points have to be taken back
  // first.
  const KvGeMatrix3d toModel = toWorld.inverse();
  if (count == 2) {
    const KvGePoint3d seg[2] = {toModel * found[0], toModel * found[1]};
    return polyline(2, seg);
  }
  // A single crossing means that the ray starts inside the view, so it is drawn from the edge to
  // its base.
  if (count == 1 && isRay) {
    const KvGePoint3d seg[2] = {toModel * found[0], first};
    return polyline(2, seg);
  }
  return false;
}

bool MvlDCWorldGeometry::xline(const KvGePoint3d& first, const KvGePoint3d& second) const {
  return infinite(first, second, false);
}

bool MvlDCWorldGeometry::ray(const KvGePoint3d& base, const KvGePoint3d& through) const {
  return infinite(base, through, true);
}

// ---------------------------------------------------------------- lightweight polylines

bool MvlDCWorldGeometry::pline(const KvDbPolyline& pl, uint32_t fromIndex, uint32_t numSegs) const {
  MvlDCContext* ctx = context();
  if (!ctx) return false;
  std::vector<KvDbPolylineVertex> verts;
  try {
    pl.getVertices(verts);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const size_t n = verts.size();
  const bool closed = pl.isClosed();
  // A closed polyline has one more segment, from the last vertex back to the first. numSegs = 0
  // asks for all of them, and the loop below also stops at this number when fromIndex + count goes
  // past it.
  const size_t all = n == 0 ? 0 : closed ? n : n - 1;
  const size_t count = numSegs ? numSegs : all;
  if (count == 0 || fromIndex >= all) return false;
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (db && db->fillmode()) ctx->traits().setFillType(kKvGiFillAlways);
  const double tol = KvGeContext::gTol.equalPoint();
  const double elevation = pl.elevation();
  const KvGeVector3d normal = pl.normal();
  const KvGeMatrix3d plane = KvGeMatrix3d::planeToWorld(normal);
  auto world = [&](const KvGePoint2d& q) { return plane * KvGePoint3d(q.x, q.y, elevation); };
  for (size_t k = fromIndex; k < fromIndex + count && k < all; ++k) {
    const KvDbPolylineVertex& from = verts[k];
    const KvDbPolylineVertex& to = verts[k + 1 < n ? k + 1 : 0];
    const double w0 = from.startWidth, w1 = from.endWidth;
    const bool wide = std::fabs(w0) > tol || std::fabs(w1) > tol;
    KvGeCircArc3d arc;
    // A bulged segment that yields no usable arc falls through and is drawn straight.
    if (from.bulge != 0 && KvDbPolyline::arcBetween(from, to, elevation, normal, arc) &&
        !(arc.startPoint() - arc.center()).isZeroLength()) {
      const KvGeVector3d z = arc.normal();
      const KvGeVector3d x = (arc.startPoint() - arc.center()).normal();
      const KvGeVector3d y = z.crossProduct(x);
      const double sweep = arc.endAng() - arc.startAng(), r = arc.radius();
      const KvGeMatrix3d system = coordSystem(arc.center(), x, y, z);
      if (wide) {
        const int segs = segmentCount(sweep);
        for (int i = 0; i < segs; ++i) {
          const double a0 = sweep * i / segs, a1 = sweep * (i + 1) / segs;
          // The half width runs evenly from w0 / 2 to w1 / 2. With w0 = 0, w1 = 4 and 15 pieces,
          // the first goes from 0 to 0.133; each piece starts with the width the one before it
          // ended with, so the band has no steps.
          const double h0 = w0 / 2 + (w1 / 2 - w0 / 2) * i / segs, h1 = w0 / 2 + (w1 / 2 - w0 / 2) * (i + 1) / segs;
          const KvGePoint3d quad[4] = {system * KvGePoint3d((r + h0) * std::cos(a0), (r + h0) * std::sin(a0), 0),
                                       system * KvGePoint3d((r + h1) * std::cos(a1), (r + h1) * std::sin(a1), 0),
                                       system * KvGePoint3d((r - h1) * std::cos(a1), (r - h1) * std::sin(a1), 0),
                                       system * KvGePoint3d((r - h0) * std::cos(a0), (r - h0) * std::sin(a0), 0)};
          POINT device[4];
          for (int j = 0; j < 4; ++j) device[j] = toDevice(quad[j]);
          ctx->drawPolygon(device, 4);
        }
      } else if (!drawArc(system, r, sweep)) {
        return false;
      }
      continue;
    }
    const KvGePoint3d a = world(from.point), b = world(to.point);
    const KvGeVector3d along = b - a;
    if (wide && !along.isZeroLength()) {
      // A unit vector across the segment, in the polyline's plane. From (0,0) to (10,0) with
      // widths 2 and 4, the corners are (0,1), (0,-1), (10,-2) and (10,2). A segment of no length
      // has no such direction and goes to the plain line instead.
      const KvGeVector3d p = normal.crossProduct(along.normal());
      const KvGePoint3d quad[4] = {a + p * (w0 / 2), a - p * (w0 / 2), b - p * (w1 / 2), b + p * (w1 / 2)};
      POINT device[4];
      for (int j = 0; j < 4; ++j) device[j] = toDevice(quad[j]);
      ctx->drawPolygon(device, 4);
    } else {
      const POINT line[2] = {toDevice(a), toDevice(b)};
      ctx->drawPolyline(line, 2);
    }
  }
  return true;
}

// ---------------------------------------------------------------- nested drawables

bool MvlDCWorldGeometry::draw(KvGiDrawable* drawable) const {
  MvlDCContext* ctx = context();
  if (!drawable || !ctx || !m_owner || m_images.stopped()) return false;
  // What blocks draw inside blocks is bounded, as the host's graphics bound it.
  if (!m_drawables.empty() && !m_images.countNested()) return false;
  try {
    m_drawables.push_back(drawable);
  } catch (const std::bad_alloc&) {
    return false;
  }
  MvlDCSubEntityTraits& traits = ctx->traits();
  traits.setCurrentDrawable(drawable);
  // The attributes are set before show() is called, because it is given the colour they result in.
  drawable->setAttributes(&traits);
  KvDbDatabase* db = kvdbWorkingDatabase();
  const bool filled = (KvDbSolid::cast(drawable) && !KvDbFace::cast(drawable)) || KvDbPolyline::cast(drawable);
  bool result = true;
  const RECT viewport = viewportPixels();
  KvGePoint3d dot;
  const KvGiReferenceImages::Show shown = m_images.show(drawable, m_current, viewport.left, viewport.top, viewport.right,
                                                        viewport.bottom, static_cast<int64_t>(traits.colorRef()), dot);
  if (shown == KvGiReferenceImages::Show::Dot) {
    // A line from the point to itself, sent through polyline like other geometry.
    const KvGePoint3d both[2] = {dot, dot};
    result = polyline(2, both);
  } else if (shown == KvGiReferenceImages::Show::Nothing) {
  } else if (filled && db && db->fillmode()) {
    // Filled through the traits, with the drawing's fill mode off meanwhile so that the
    // drawable does not set it again. The switch is the painting's own: the drawing's undo
    // journal does not note it.
    traits.setFillType(kKvGiFillAlways);
    traits.lockFill(true);
    {
      // The guard lives to the end of this block, so it covers both the switching off and the
      // switching back.
      const MvlUndoRecordingOff unrecorded(db);
      db->setFillmode(false);
      result = drawable->worldDraw(m_owner);
      // Plain true is the right value to restore, as this branch is entered only with fill mode
      // on.
      db->setFillmode(true);
    }
    traits.lockFill(false);
  } else {
    result = drawable->worldDraw(m_owner);
  }
  traits.setCurrentDrawable(nullptr);
  m_drawables.pop_back();
  return result;
}
