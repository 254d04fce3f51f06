// The common plane of two entities and the entities brought into it, shared by the intersection
// of two entities and the break of a polyline. Not part of the geometry's face.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "korvane/db/resbuf.h"

namespace mvl_int {

struct V3 {
  double x = 0, y = 0, z = 0;
};

// A frame of the common plane: p' = R (p - origin), rows of R the plane's X, Y and normal.
struct Frame {
  bool identity = true;
  V3 row[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  V3 origin;
  V3 toPlane(const V3& p) const;
  V3 fromPlane(const V3& p) const;
  V3 vectorToPlane(const V3& v) const;
  V3 normal() const { return row[2]; }
};

// A polyline vertex in the plane: its point and the bulge of the segment that starts there.
struct Vertex {
  V3 p;
  double bulge = 0;
};

// One entity, read and brought into the plane.
struct Operand {
  int kind = 0;              // mvl_etype code
  KvRbChain read;            // the list read by name
  const resbuf* list = nullptr;  // the list in use: the caller's, the read one or the copy
  KvRbChain copy;            // the copy in the plane
  kds_name name = {0, 0};
  bool hasNormal = false;
  V3 normal{0, 0, 1};
  double elevation = 0;
  // Polylines: the vertices (own coordinates until brought into the plane).
  std::vector<Vertex> vertices;
  std::vector<V3> own;  // the vertices' points in the polyline's own coordinates
  bool closed = false;
  bool mesh = false;
  // The boxes of the segments in the plane (min x, min y, max x, max y, widened), made by the
  // walk that needs them.
  mutable std::vector<std::array<double, 4>> boxes;
  // An old-style polyline read with keepLists: each vertex's list (parallel to vertices) and
  // the sequence end's (owned).
  bool keepLists = false;
  std::vector<KvRbChain> vertexLists;
  KvRbChain seqend;
  Operand() = default;
  Operand(const Operand&) = delete;
  Operand& operator=(const Operand&) = delete;
  bool isPolyline() const { return kind == 4 || kind == 13; }
};

// Reads the operand from its list or name; false when it cannot be read or its kind is not
// supported.
bool readOperand(Operand& op, const kds_name name, const resbuf* list);
// The common plane; false when there is none.
bool commonPlane(const Operand& a, const Operand& b, Frame& frame);
// Brings the operand into the plane (its list copied, or the polyline's vertices transformed).
// false when memory runs out.
bool bringIntoPlane(Operand& op, const Frame& frame);
// Whether the operand lies level in the world: a line kind, or a curve whose normal is the
// world's Z axis or its opposite (which the identity frame brings into the world as seen from
// above).
bool levelInWorld(const Operand& op);
// Whether an operand must change to be in the plane of the frame.
bool needsChange(const Operand& op, const Frame& frame);
// A polyline's own coordinates (x, y, elevation) of a point of the plane.
V3 planeToOwn(const Operand& polyline, const Frame& frame, const V3& p);

}  // namespace mvl_int
