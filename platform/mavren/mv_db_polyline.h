// The framework's neutral polyline: vertices in the plane of its normal, each with the bulge
// of the segment that starts there (the tangent of a quarter of the segment's arc angle,
// positive counter-clockwise about the normal) and the widths at the segment's start and end;
// a constant width that may be absent; closed or open. The parameter runs from 0 at the first
// vertex to one per segment (i + the fraction of segment i's length).
#pragma once

#include <optional>

#include "mavren/mv_db_curves.h"

class MvDbPolyline : public MvCloneable<MvDbPolyline, MvDbCurve> {
 public:
  struct Vertex {
    MvPoint point;
    double bulge = 0;
    double startWidth = 0, endWidth = 0;
    bool operator==(const Vertex&) const = default;
  };

  MvDbPolyline() = default;
  int numVerts() const { return static_cast<int>(m_vertices.size()); }
  int numSegments() const { return numVerts() < 2 ? 0 : (m_closed ? numVerts() : numVerts() - 1); }
  const MvVector& normal() const { return m_normal; }
  // 3 (unchanged) for a zero-length normal.
  int setNormal(const MvVector& n);
  // Inserts a vertex before index (numVerts(): at the end): 0, or 3 for an index outside 0 to
  // numVerts(), widths below 0 or values that are not finite.
  int addVertex(int index, const MvPoint& p, double bulge = 0, double startWidth = 0, double endWidth = 0);
  // 3 for an index outside the vertices.
  int getVertex(int index, Vertex& v) const;
  int getPointAt(int index, MvPoint& p) const;
  int getBulgeAt(int index, double& bulge) const;
  int setBulgeAt(int index, double bulge);
  int getWidthsAt(int index, double& startWidth, double& endWidth) const;
  // 3 for an index outside the vertices.
  int removeVertexAt(int index);
  // Removes the last vertex: 3 when there is none.
  int removeLastVertex() { return removeVertexAt(numVerts() - 1); }
  bool constantWidth(double& width) const;
  // Sets the width of every segment; 3 for a negative or non-finite width.
  int setConstantWidth(double width);
  void clearConstantWidth() { m_constantWidth.reset(); }

  // Closed by the flag, or by a first and last vertex that coincide.
  bool isClosed() const override;
  void setClosed(bool closed) { m_closed = closed; }
  // An open polyline whose last vertex coincides with the first loses the last vertex and is
  // closed instead (the segment before it becomes the closing one). True when it changed.
  bool closeCoincidentEnds();
  // Segment i as a new line or arc (the caller owns it); null outside the segments or for a
  // segment of zero length.
  MvDbCurve* getSegment(int index) const;
  // The segments as new lines and arcs appended to out (the caller owns them); 0, or 1 when
  // there is no segment.
  int explode(MvArray<MvDbEntity*>& out) const;

  int transformBy(const MvMatrix& m) override;
  int getGeomExtents(MvExtents& ext) const override;
  int getPlane(MvPlane& plane) const override;
  int getPointAtParam(MvPoint& p, double param) const override;
  int getParamAtPoint(double& param, const MvPoint& p) const override;
  int getParamRange(double& start, double& end) const override;

 private:
  MvArray<Vertex> m_vertices;
  std::optional<double> m_constantWidth;
  MvVector m_normal = MvVector::kZAxis;
  bool m_closed = false;
};
