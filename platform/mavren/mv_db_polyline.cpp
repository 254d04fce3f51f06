/*
 * Keeps a polyline as vertices, each with a bulge that shapes the segment leaving it, and computes
 * geometry by building segments on demand. getSegment turns a pair of neighbouring vertices into a
 * line or an arc; explode, the extents and both parameter conversions go through it. It returns a
 * new object the caller owns, which is why the queries hold it in a unique_ptr, and null for a
 * segment of zero length, which they must expect. The polyline's parameter counts segments: the
 * whole part picks one, the fraction the place along it.
 */
#include "mavren/mv_db_polyline.h"

#include <algorithm>
#include <memory>

#include "mavren/mv_system.h"

int MvDbPolyline::setNormal(const MvVector& n) { return mvgeom::setUnit(m_normal, n); }

int MvDbPolyline::addVertex(int index, const MvPoint& p, double bulge, double startWidth, double endWidth) {
  // An index equal to the vertex count appends. The negated width tests also catch NaN.
  if (index < 0 || index > numVerts() || !p.isFinite() || !std::isfinite(bulge) || !(startWidth >= 0) ||
      !(endWidth >= 0) || !std::isfinite(startWidth) || !std::isfinite(endWidth))
    return 3;
  m_vertices.insert(m_vertices.begin() + index, Vertex{p, bulge, startWidth, endWidth});
  return 0;
}

int MvDbPolyline::getVertex(int index, Vertex& v) const {
  if (index < 0 || index >= numVerts()) return 3;
  v = m_vertices[index];
  // A constant width hides the stored widths without erasing them; only the copy handed out is
  // changed.
  if (m_constantWidth) v.startWidth = v.endWidth = *m_constantWidth;
  return 0;
}

int MvDbPolyline::getPointAt(int index, MvPoint& p) const {
  Vertex v;
  if (getVertex(index, v) != 0) return 3;
  p = v.point;
  return 0;
}

int MvDbPolyline::getBulgeAt(int index, double& bulge) const {
  Vertex v;
  if (getVertex(index, v) != 0) return 3;
  bulge = v.bulge;
  return 0;
}

int MvDbPolyline::setBulgeAt(int index, double bulge) {
  if (index < 0 || index >= numVerts() || !std::isfinite(bulge)) return 3;
  m_vertices[index].bulge = bulge;
  return 0;
}

int MvDbPolyline::getWidthsAt(int index, double& startWidth, double& endWidth) const {
  Vertex v;
  if (getVertex(index, v) != 0) return 3;
  startWidth = v.startWidth;
  endWidth = v.endWidth;
  return 0;
}

int MvDbPolyline::removeVertexAt(int index) { return m_vertices.removeAt(index) ? 0 : 3; }

bool MvDbPolyline::constantWidth(double& width) const {
  if (!m_constantWidth) return false;
  width = *m_constantWidth;
  return true;
}

int MvDbPolyline::setConstantWidth(double width) {
  if (!(width >= 0) || !std::isfinite(width)) return 3;
  m_constantWidth = width;
  return 0;
}

bool MvDbPolyline::isClosed() const {
  return m_closed || (numVerts() > 2 && m_vertices.front().point.isEqualTo(m_vertices.back().point, MvSystem::tolerance()));
}

bool MvDbPolyline::closeCoincidentEnds() {
  if (m_closed || !isClosed()) return false;
  // Vertices A, B, C, A become A, B, C with the flag set; the modulo in getSegment then leads from
  // C back to A.
  m_vertices.pop_back();
  m_closed = true;
  return true;
}

MvDbCurve* MvDbPolyline::getSegment(int index) const {
  if (index < 0 || index >= numSegments()) return nullptr;
  const Vertex& v = m_vertices[index];
  const MvPoint& p0 = v.point;
  const MvPoint& p1 = m_vertices[(index + 1) % numVerts()].point;
  const double chord = p0.distanceTo(p1);
  if (chord <= MvSystem::tolerance().equalPoint()) return nullptr;
  std::unique_ptr<MvDbCurve> seg;
  if (std::fabs(v.bulge) < 1e-12) {
    seg = std::make_unique<MvDbLine>(p0, p1);
  } else {
    // A clockwise segment is the counter-clockwise arc about the opposite normal.
    const MvVector n = v.bulge > 0 ? m_normal : -m_normal;
    const double b = std::fabs(v.bulge);
    const MvVector d = (p1 - p0) / chord;
    // The bulge is the tangent of a quarter of the arc's angle. Chord 4 with b = 0.5 puts the
    // centre 4 * 0.75 / 2 = 1.5 from the chord's midpoint, so the radius is 2.5; b = 1 gives a
    // half circle centred on the chord, and b above 1 moves the centre to the other side.
    const MvPoint center = p0 + d * (chord / 2) + n.cross(d) * (chord * (1 - b * b) / (4 * b));
    const double radius = center.distanceTo(p0);
    auto arc = std::make_unique<MvDbArc>();
    if (arc->set(center, radius, p0 - center, p1 - center, n) != 0) return nullptr;
    seg = std::move(arc);
  }
  seg->setPropertiesFrom(*this);
  return seg.release();
}

int MvDbPolyline::explode(MvArray<MvDbEntity*>& out) const {
  int added = 0;
  for (int i = 0; i < numSegments(); ++i)
    if (MvDbCurve* seg = getSegment(i)) {
      out.append(seg);
      ++added;
    }
  return added > 0 ? 0 : 1;
}

int MvDbPolyline::transformBy(const MvMatrix& m) {
  double scale;
  if (!mvgeom::isConformal(m, scale)) return 1;
  // The bulges stay as they are about the image's own normal.
  const MvVector n = mvgeom::imageNormal(m, m_normal);
  if (n == MvVector()) return 1;
  for (Vertex& v : m_vertices) {
    v.point.transformBy(m);
    v.startWidth *= scale;
    v.endWidth *= scale;
  }
  if (m_constantWidth) *m_constantWidth *= scale;
  m_normal = n;
  return 0;
}

int MvDbPolyline::getGeomExtents(MvExtents& ext) const {
  ext = MvExtents();
  // The vertices go in first so that a lone vertex still yields a box; the segments then add what
  // arcs reach beyond their chords.
  for (const Vertex& v : m_vertices) ext.addPoint(v.point);
  for (int i = 0; i < numSegments(); ++i) {
    std::unique_ptr<MvDbCurve> seg(getSegment(i));
    MvExtents e;
    if (seg && seg->getGeomExtents(e) == 0) ext.addExtents(e);
  }
  return ext.isValid() ? 0 : 1;
}

int MvDbPolyline::getPlane(MvPlane& plane) const {
  if (m_vertices.empty()) return 1;
  return plane.set(m_vertices.front().point, m_normal) == 0 ? 0 : 1;
}

int MvDbPolyline::getParamRange(double& start, double& end) const {
  start = 0;
  end = numSegments();
  return 0;
}

int MvDbPolyline::getPointAtParam(MvPoint& p, double param) const {
  if (m_vertices.empty() || !inRange(param)) return 3;
  // With three segments, 2.25 gives segment 2 at 0.25, and the end value 3 gives segment 2 at 1
  // rather than a segment 3. The clamping absorbs the tolerance inRange allows past either end.
  const int i = std::min(static_cast<int>(std::max(param, 0.0)), std::max(numSegments() - 1, 0));
  const double f = std::clamp(param - i, 0.0, 1.0);
  std::unique_ptr<MvDbCurve> seg(getSegment(i));
  if (!seg) {
    p = m_vertices[i].point;  // a segment of zero length, or a single vertex
    return 0;
  }
  double s, e;
  seg->getParamRange(s, e);
  return seg->getPointAtParam(p, s + f * (e - s)) == 0 ? 0 : 1;
}

int MvDbPolyline::getParamAtPoint(double& param, const MvPoint& p) const {
  // The first segment holding the point wins, so a point where the polyline crosses itself gets
  // its lowest parameter.
  for (int i = 0; i < numSegments(); ++i) {
    std::unique_ptr<MvDbCurve> seg(getSegment(i));
    double t, s, e;
    if (!seg || seg->getParamAtPoint(t, p) != 0) continue;
    seg->getParamRange(s, e);
    param = i + (t - s) / (e - s);
    return 0;
  }
  if (numSegments() == 0 && !m_vertices.empty() && m_vertices.front().point.isEqualTo(p, MvSystem::tolerance())) {
    param = 0;
    return 0;
  }
  return 1;
}
