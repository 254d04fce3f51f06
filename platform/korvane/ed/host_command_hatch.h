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
class KvDbEntity;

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
  // The closed area around the point: an index (-1 none). onCurve, when given, tells whether the
  // point lies on a curve that bounds an area (-1 then).
  int areaAround(const KvGePoint2d& point, bool* onCurve = nullptr) const { return m_areas.faceAround(point, onCurve); }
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
// the area around a point is found among the pieces near it. First the four rays from the point
// along the axes, each as far as it goes: one that meets no curve leaves every loop around the
// point, which then lies in no area, told from the curves along the rays alone (a reference's
// read along the ray, the walk ending at the first curve met). A search box grows from a box far
// smaller than anything drawn, doubling: once the pieces that meet it cross each of the four
// rays from the point along the axes inside it (a loop around the point must), they are fused,
// and when the area around the point among them has its outer loop inside the box, no piece
// left out can cross or lie in that area (each lies wholly outside the box), so the area, its
// islands with it, is the one all the curves give; a point on a curve that bounds an area among
// them lies on it among all the curves, in no area. Else the box doubles, up to taking every
// piece; a point a ray of which meets no curve at all lies in no area, found without a fuse. The curves are read
// where the search looks: the drawing's spatial index gives the entities whose boxes may meet
// the box, in the order of the space's list, and each is read once (a list the index cannot
// follow is read whole); a block reference gives the curves of what it shows near the box
// (KvDbBlockReference::forEachShownNear), read again as the box grows, never its box for its
// outline. A piece smaller than a billionth of its distance from the origin is a point at the
// precision of its coordinates, and bounds nothing.
class KvEdBoundaryCurves {
 public:
  KvEdBoundaryCurves(KvDbDatabase* db, const KvDbObjectId& spaceId, const KvGeVector3d& normal);
  KvEdBoundaryCurves(const KvEdBoundaryCurves&) = delete;
  KvEdBoundaryCurves& operator=(const KvEdBoundaryCurves&) = delete;
  ~KvEdBoundaryCurves();
  // The detection among the pieces near the point and the index of the area around the point
  // in it; -1 when no closed area of all the curves holds the point. Null when the curves near
  // the point cannot be read: the block references there would walk more than
  // kvdbMaxReferenceOutlineEntities entities.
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
  // What is read of an entity: the pieces of its outline; of a block reference, those of what it
  // shows that meet the box it was read for last (lo to hi).
  struct Entry {
    std::vector<Piece> pieces;
    KvGePoint2d lo, hi;      // the box of every piece (a reference's: its extents in the plane)
    KvDbObjectId reference;  // null for an entity read whole
    bool whole = true;       // every piece of the entity is read
    KvGePoint2d readLo{1, 1}, readHi{0, 0};  // a reference: the box it was read for
  };
  struct Read;
  static void addPieces(const KvGeOutline& plane, std::vector<Piece>& pieces);
  // The entry of an entity the index gave, read at the first ask (null: not a visible curve or
  // reference of the space).
  Entry* entryFor(const KvDbObjectId& id) const;
  // Whether the ray from the point along an axis (0 +x, 1 -x, 2 +y, 3 -y), widened by the slack,
  // meets a curve anywhere along it; true also when the references along it would walk more
  // than kvdbMaxReferenceOutlineEntities entities.
  bool rayMeetsCurve(const KvGePoint2d& point, int axis, double slack) const;
  // The entry of a visible curve or block reference of the space (none: false).
  bool entryOf(const KvDbEntity* e, Entry& entry) const;
  // Reads the pieces of what the reference shows near the box, unless they are read already;
  // false when that would walk more than kvdbMaxReferenceOutlineEntities entities, told by a
  // count of the walk before anything is read.
  bool readNear(Entry& entry, const KvGePoint2d& lo, const KvGePoint2d& hi) const;
  // The z in the plane of the entity's first curve; false when it has none.
  bool firstCurveZ(const KvDbEntity* e, double& z) const;
  // The pieces that meet the box of half side `half` around the point, widened by the margin, in
  // the order of the walk, and whether the box holds every piece (then they are all taken);
  // false when they cannot be read. Surrounded: the pieces meet each of the four rays from the
  // point along the axes inside the box; when they do not, no area around the point closes
  // inside it, and near may be left short. Reach: how far from the point the farthest of the
  // rays' nearest pieces lies (surrounded).
  bool gather(const KvGePoint2d& point, double half, double margin, std::vector<const Piece*>& near, bool& all,
              bool& surrounded, double& reach) const;

  KvDbDatabase* m_db;
  KvDbObjectId m_space;
  KvGeMatrix3d m_toPlane;
  bool m_paper = false;
  std::unique_ptr<Read> m_read;  // null: every entity is in m_entries
  mutable std::vector<Entry> m_entries;
  mutable bool m_known = false;  // the box of every piece is known
  mutable KvGePoint2d m_lo, m_hi;  // the box of every piece
  double m_elevation = 0;
  mutable bool m_fusedEvery = false;
};

int kvedCmdBhatch();
