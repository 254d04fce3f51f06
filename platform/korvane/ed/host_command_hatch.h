// The host's hatch command BHATCH and its boundary detection. BHATCH asks for internal points
// (or Properties first: a pattern name, "?" to list the host's patterns, Solid, or User defined
// with its angle, spacing and double flag; a named pattern's scale and angle), finds the closed
// area around each point among the visible curves of the current space, and on Enter makes one
// HATCH of all of them on the current layer: not associative, its seed points kept, evaluated.
// The defaults are HPNAME, HPANG, HPSCALE, HPSPACE and HPDOUBLE, which the answers set.
#pragma once

#include <memory>
#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/ge/kvge_areas.h"
#include "korvane/ge/kvge_curves2d.h"

class KvDbDatabase;

// The loops around a point, found among the visible lines, arcs, circles, ellipses,
// polylines, splines and block references of a space, in the plane of the normal (the point
// and the loops in that plane's coordinates): split where the curves cross, faces built by the
// geometry kernel, the point classified. The outer loop gets the types external and derived
// (1 | 4), the islands directly inside it outermost and derived (16 | 4), deeper loops derived
// (4).
class KvEdBoundaryDetection {
 public:
  KvEdBoundaryDetection(KvDbDatabase* db, const KvDbObjectId& spaceId, const KvGeVector3d& normal);
  // The areas of curves already in the plane, at the given elevation.
  KvEdBoundaryDetection(const KvGeOutline& plane, double elevation);
  struct Loop {
    int type = 0;
    std::vector<std::unique_ptr<KvGeCurve2d>> edges;
  };
  // The closed area around the point: an index (-1 none).
  int areaAround(const KvGePoint2d& point) const { return m_areas.faceAround(point); }
  // How many closed areas there are (indexes 0 to one less).
  int areaCount() const { return m_areas.numFaces(); }
  // Appends the area's loops.
  bool addLoops(int area, std::vector<Loop>& loops) const;
  // A box around the area's outer loop (an arc counts with its whole ellipse): false when its
  // loops cannot be read.
  bool outerBox(int area, KvGePoint2d& lo, KvGePoint2d& hi) const;
  // The elevation of the curves' plane (that of the first curve found).
  double elevation() const { return m_elevation; }

 private:
  KvGeAreas m_areas;
  double m_elevation = 0;
};

// The visible curves of a space as KvEdBoundaryDetection sees them, each piece with its box;
// the area around a point is found among the pieces near it. A search box grows from the
// point: the pieces that meet it are fused, and when the area around the point among them has
// its outer loop inside the box, no piece left out can cross or lie in that area (each lies
// wholly outside the box), so the area, its islands with it, is the one all the curves give.
// Else the box doubles, up to taking every piece. The curves are read where the search looks:
// the drawing's spatial index gives the entities whose boxes may meet the box, in the order
// of the space's list, and each is read once (a list the index cannot follow is read whole).
class KvEdBoundaryCurves {
 public:
  KvEdBoundaryCurves(KvDbDatabase* db, const KvDbObjectId& spaceId, const KvGeVector3d& normal);
  KvEdBoundaryCurves(const KvEdBoundaryCurves&) = delete;
  KvEdBoundaryCurves& operator=(const KvEdBoundaryCurves&) = delete;
  ~KvEdBoundaryCurves();
  // The detection among the pieces near the point and the index of the area around the point
  // in it; -1 when no closed area of all the curves holds the point.
  std::unique_ptr<KvEdBoundaryDetection> around(const KvGePoint2d& point, int& area) const;
  // The elevation of the curves' plane (that of the first curve found).
  double elevation() const { return m_elevation; }
  // Whether the last search fused every piece of the space (the search's own measure).
  bool fusedEvery() const { return m_fusedEvery; }

 private:
  struct Piece {
    KvGePoint3d from;
    KvGeOutline::Piece piece;
    KvGePoint2d lo, hi;
  };
  struct Read;
  static void addPieces(const KvGeOutline& plane, std::vector<Piece>& pieces);
  // The pieces that meet the box widened by the margin, in the order of the walk, and whether
  // the box holds every piece (then they are all taken).
  void gather(const KvGePoint2d& lo, const KvGePoint2d& hi, double margin, std::vector<const Piece*>& near,
              bool& all) const;

  KvDbDatabase* m_db;
  KvDbObjectId m_space;
  KvGeMatrix3d m_toPlane;
  bool m_paper = false;
  std::unique_ptr<Read> m_read;  // null: every piece is in m_pieces
  std::vector<Piece> m_pieces;
  double m_room = 0;  // the side of the box of the pieces' room (construction lines and rays left out)
  size_t m_count = 0;  // how many share that room
  mutable bool m_known = false;  // the box of every piece is known
  mutable KvGePoint2d m_lo, m_hi;  // the box of every piece
  double m_elevation = 0;
  mutable bool m_fusedEvery = false;
};

int kvedCmdBhatch();
