// The curve of a polyline segment that ends at a vertex: a line segment or (from the bulge) a
// circular arc for a vertex of a 2D polyline, a line segment for one of a 3D polyline. The
// first vertex of a closed polyline gives the closing segment from the last vertex.
#pragma once

#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge_curves.h"

class KvDb2dVertex;
class KvDb3dPolylineVertex;

class Knv2dVertexToGeEntity {
 public:
  // The vertex is the caller's (opened by it, neither kept open nor closed here).
  explicit Knv2dVertexToGeEntity(KvDb2dVertex* vertex) : m_vertex(vertex) {}
  virtual ~Knv2dVertexToGeEntity() = default;
  // 1 with a new curve the caller deletes; 0 with null when the polyline cannot be opened, has
  // fewer than two vertices, the vertex is the first of an open one, or the points coincide.
  int toGeEntity(KvGeEntity3d*& out) const;

 private:
  KvDb2dVertex* m_vertex;
};

class Knv3dVertexToGeEntity {
 public:
  explicit Knv3dVertexToGeEntity(KvDb3dPolylineVertex* vertex) : m_vertex(vertex) {}
  virtual ~Knv3dVertexToGeEntity() = default;
  int toGeEntity(KvGeEntity3d*& out) const;

 private:
  KvDb3dPolylineVertex* m_vertex;
};

// The segment from a VERTEX of an old-style polyline to the next vertex (the first one after the
// last of a closed polyline), transformed by the matrix (column convention), in the current
// user system: 1 with a new arc (bulge) or line segment the caller deletes; 1 without one (out
// untouched) when the ends of a straight segment coincide; 0 for the last vertex of an open
// polyline, coinciding ends of an arc, or anything that cannot be read.
int mvl_vertex_to_geom(const kds_name vertex, const double matrix[4][4], KvGeEntity3d** out);
