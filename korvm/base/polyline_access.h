// Polyline access: old-style polylines (a POLYLINE header, VERTEX entities and a SEQEND) and
// lightweight polylines (one LWPOLYLINE) walked, read, changed and made through one cursor in
// the old-style form. A lightweight polyline's elements are synthesised as the old-style lists
// they stand for; a creation sequence of old-style lists makes a lightweight polyline when
// PLINETYPE asks for them. Statuses of the cursor functions: 5100 (RTNORM) or -5001 (RTERROR).
#pragma once

#include <cstdint>
#include <vector>

#include "korvane/db/resbuf.h"

// The cursor: for an old-style polyline (index -100) the name is the current element itself;
// for a lightweight polyline the name is the polyline and the index 0 the header, 1 to n the
// vertices and n + 1 the end marker.
struct MvlPlineCursor {
  kds_name name;
  int16_t index;
};

enum : int16_t { MVL_PLINE_OLDSTYLE = -100 };

extern "C" {

// Starts a cursor on a polyline: (entity, -100) for an old-style polyline, (entity, 0) for a
// lightweight one whose group 70 has none of the bits 0x7e. -5001 for anything else.
int mvl_plinehead(const kds_name entity, MvlPlineCursor* cursor);
// The next element. Old-style: the drawing's next entity (the walk does not stop at the SEQEND
// by itself); lightweight: the next index up to the end marker. -5001 at the end.
int mvl_plinenext(const MvlPlineCursor* cursor, MvlPlineCursor* next);
// The element's entity list (caller releases); null when it cannot be read.
resbuf* mvl_plineget(const MvlPlineCursor* cursor);
// Changes the element at the cursor from the list (see the source for what each element
// takes). 1 on success, 0 otherwise. An old-style header's group 90 (other than -1) erases the
// vertices from that position on, once the change itself went through.
int mvl_plinemod(const MvlPlineCursor* cursor, const resbuf* list);
// Takes one old-style list of a creation sequence (POLYLINE, VERTEX ..., SEQEND). With
// PLINETYPE 0 each list makes its entity; otherwise the sequence is gathered and the SEQEND
// makes one lightweight polyline. Lists of other types are ignored. 1 on success, 0 on
// failure (a VERTEX or SEQEND without header, a curve- or spline-fit header).
int mvl_plinemake(const resbuf* list);
// Converts a simple old-style 2D polyline into a lightweight polyline that takes its identity
// (name, handle, extended data). 1 converted, 0 otherwise.
int mvl_old2newpline(const kds_name entity);

}  // extern "C"

// A lightweight polyline's list read once, giving its elements as old-style lists: the walk
// of a long polyline reads the polyline once, not once per vertex.
class MvlLwPolylineView {
 public:
  // From the polyline's entity list (not kept); name is the polyline's (for the end marker).
  MvlLwPolylineView(const resbuf* list, const kds_name name);
  int vertexCount() const { return static_cast<int>(m_vertices.size()); }
  // The old-style list of index 0 (header) to n + 1 (end marker); null out of range or when
  // memory runs out.
  resbuf* element(int index) const;

 private:
  struct Vertex {
    double x, y, startWidth, endWidth, bulge;
  };
  bool common(KvRbAppender& out) const;  // the space and layer groups, in their order
  kds_name m_name;
  KvRbChain m_spaceAndLayer;
  bool m_hasColor = false, m_hasLineweight = false, m_hasFlags = false, m_hasThickness = false;
  int16_t m_color = 0, m_lineweight = 0, m_flags = 0;
  double m_elevation = 0, m_thickness = 0;
  double m_normal[3] = {0, 0, 1};
  std::vector<Vertex> m_vertices;
};
