// Hatches and regions.
#pragma once

#include <memory>
#include <string>

#include "korvane/db/kvdb_entity.h"
#include "korvane/ge/kvge_curves2d.h"
#include "korvane/ge/kvge_plane.h"

namespace kvdbhatch {
struct Boundary;
struct Lines;
}

// HATCH: a pattern or solid fill inside boundary loops, in the plane of its normal at its
// elevation. Boundary loops are either edge loops (line segments, circular arcs, elliptical arcs,
// splines: plane curves in the hatch's own plane coordinates) or polyline loops (vertices with
// bulges). Everything is filed as the host files its groups (91 to 98 with each edge's groups);
// groups this interface does not know (seed points, gradient) are kept as read.
class KvDbHatch : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbHatch);
  KVDB_TABLE_FILED
  KvDbHatch();

  enum HatchLoopType { kDefault = 0, kExternal = 1, kPolyline = 2, kDerived = 4, kTextbox = 8, kOutermost = 16 };
  enum HatchEdgeType { kLine = 1, kCirArc = 2, kEllArc = 3, kSpline = 4 };
  enum HatchPatternType { kUserDefined = 0, kPreDefined = 1, kCustomDefined = 2 };
  enum HatchStyle { kNormal = 0, kOuter = 1, kIgnore = 2 };

  // ------------------------------------------------------------ plane and properties
  double elevation() const;
  KvGeVector3d normal() const;
  Kv::ErrorStatus setElevation(double elevation);
  // eInvalidInput for a zero-length or non-finite normal.
  Kv::ErrorStatus setNormal(const KvGeVector3d& normal);
  bool associative() const;
  Kv::ErrorStatus setAssociative(bool a);
  int hatchStyle() const;
  // eInvalidInput outside 0 to 2.
  Kv::ErrorStatus setHatchStyle(int style);

  // ------------------------------------------------------------ pattern
  const char* patternName() const;
  bool isSolidFill() const;
  int patternType() const;
  // The type (0 to 2) and the name ("SOLID" makes a solid fill; a user-defined pattern needs no
  // name and is called "_USER"). A pattern fill's angle, scale and double flag keep their
  // values; the definition lines of the old pattern go (a user-defined pattern gets its own).
  Kv::ErrorStatus setPattern(int patternType, const char* name);
  // In radians, in the hatch's plane.
  double patternAngle() const;
  double patternScale() const;
  // The line distance of a user-defined pattern (1 for other patterns).
  double patternSpace() const;
  bool patternDouble() const;
  Kv::ErrorStatus setPatternAngle(double angle);
  // eInvalidInput unless positive and finite.
  Kv::ErrorStatus setPatternScale(double scale);
  Kv::ErrorStatus setPatternSpace(double space);
  Kv::ErrorStatus setPatternDouble(bool isDouble);

  // ------------------------------------------------------------ loops
  int numLoops() const;
  int loopTypeAt(int index) const;
  // An edge loop: its type and new copies of its edges (the caller deletes them) with their
  // types. eNotApplicable for a polyline loop, eInvalidInput for an index out of range or
  // boundary data that cannot be read (the arrays unchanged then).
  Kv::ErrorStatus getLoopAt(int index, int& loopType, KvArray<KvGeCurve2d*>& edges, KvArray<int>& edgeTypes) const;
  // A polyline loop: its vertices, a closed loop ending with its first vertex again, and its
  // bulges (one per vertex, or none when no segment bends). eNotApplicable for an edge loop.
  Kv::ErrorStatus getLoopAt(int index, int& loopType, KvGePoint2dArray& vertices, KvGeDoubleArray& bulges) const;
  // Appends an edge loop. The hatch takes the edges over (it deletes them, also when it refuses
  // them). eInvalidInput for no edges, a null edge, types that are not one per edge or do not
  // match the edge's kind (1 a segment, 2 a circular arc, 3 an elliptical arc with perpendicular
  // axes, 4 a NURBS curve), or a hatch whose boundary data cannot be read.
  Kv::ErrorStatus appendLoop(int loopType, const KvArray<KvGeCurve2d*>& edges, const KvArray<int>& edgeTypes);
  // Appends a polyline loop (the polyline flag is added to the type). A last vertex equal to
  // the first closes the loop and is not kept twice. eInvalidInput for fewer than two vertices,
  // bulges that are neither none nor one per vertex, or values that are not finite.
  Kv::ErrorStatus appendLoop(int loopType, const KvGePoint2dArray& vertices, const KvGeDoubleArray& bulges);
  // Checks the loops and makes the hatch lines. Every edge loop must run closed (each edge
  // ends where the next starts, the last where the first starts) and every polyline loop have
  // two vertices or more. The lines are the pattern's families as the definition lines filed
  // with the hatch give them (kept in step with its pattern, and moved with it); a hatch without
  // them has those of its pattern (user-defined: one at the angle and space, and a second at a
  // right angle when double; predefined: from the host's pattern file; custom: from "NAME.pat"
  // found through the host's file search), scaled and turned, clipped by the
  // loops the style keeps: normal all, by the parity of their nesting; outer the external and
  // outermost loops; ignore the external loop alone. eOk; eInvalidInput for no loops, a loop
  // that fails, or a family whose lines do not step apart; eKeyNotFound for an unknown
  // pattern; eOutOfMemory past one million hatch lines. On failure the lines of the last
  // evaluation stay. A solid fill has no lines.
  Kv::ErrorStatus evaluateHatch(bool underEstimateNumLines = false) const;
  // The hatch lines of the last evaluation (evaluated first when it has not been): one per
  // piece of a family's line between the loops, however many dashes the pattern draws on it.
  int numHatchLines() const;
  // eInvalidIndex out of range; the points in the hatch's plane.
  Kv::ErrorStatus getHatchLineDataAt(int index, KvGePoint2d& start, KvGePoint2d& end) const;

  // ------------------------------------------------------------ seed points
  // The points the hatch was made around (in its plane); filed with the hatch.
  int numSeedPoints() const;
  KvGePoint2d seedPointAt(int index) const;
  // eInvalidInput for a point that is not finite.
  Kv::ErrorStatus setSeedPoints(const KvGePoint2dArray& points);

  // Its boundary loops (polylines and edges: lines, circular and elliptic arcs, splines as fine
  // chords and whole), in world coordinates through the matrix; damaged data ends the walk. The
  // hatch's extents are theirs, curves whole: its lines lie within its loops.
  KVDB_OUTLINED

  // The plane, the loops (edges and vertices), the seed points and the pattern's lines (base
  // points, angle, spacing and dashes) through the matrix; the pattern's angle and scale follow.
  // A mirror turns the pattern without mirroring it, so that it reads as before; a stretch turns
  // circular arcs into the elliptic arcs they become (a polyline loop that bulges into an edge
  // loop). The hatch's association with its boundary objects goes (not associative, its loops
  // naming none): the host keeps no such link, and another program would otherwise fit the
  // hatch to objects that stayed behind. eInvalidInput (nothing changed) for boundary data that
  // cannot be read or a matrix that flattens the plane.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  KVDB_DRAWN

 private:
  bool readBoundary(kvdbhatch::Boundary& b) const;
  Kv::ErrorStatus writeBoundary(const kvdbhatch::Boundary& b);
  template <class F>
  Kv::ErrorStatus editBoundary(F change);
  // A change of the pattern fields, the definition lines kept in step.
  template <class F>
  Kv::ErrorStatus editPattern(F change);
  // Made by the evaluation, not filed: a copy evaluates anew.
  mutable std::shared_ptr<const kvdbhatch::Lines> m_lines;
};

class KvGeRegion;

// REGION: plane faces with holes, held as the geometry kernel's faces (KvGeRegion,
// kvge_region.h). In a drawing file a region of this host is written with modeler format
// version 1 and no modeler-data lines; its faces follow as the faces stream in 310 chunks after
// the stream marker, and the binary filing (undo, copies) carries the same stream after the
// groups. A REGION another program wrote keeps its groups and its data, is written back
// unchanged and has no faces: the kernel operations answer eNotApplicable on it. A stream that
// does not read leaves the region without faces, its groups and the stream kept as they came.
class KvDbRegion : public KvDbGenericEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRegion);
  // An empty region of this host (no faces yet).
  KvDbRegion();
  ~KvDbRegion() override;

  // One new region (outside any database, the caller's) per closed loop of the curves: lines,
  // arcs, circles, ellipses, splines, lightweight and 2D polylines, in one plane; curves closed
  // by themselves are loops of their own, the others are chained where their ends meet, turned
  // round where needed. The curves are only read. eInvalidInput (nothing appended) for a null
  // entity or another kind, curves that close no loop, an edge shorter than 1e-4 drawing units,
  // a loop that crosses itself or loops that do not lie in one plane.
  static Kv::ErrorStatus createFromCurves(const KvArray<KvDbEntity*>& curves, KvArray<KvDbRegion*>& regions);

  enum BoolOperType { kBoolUnite = 0, kBoolIntersect = 1, kBoolSubtract = 2 };
  // This region united with (0), intersected with (1) or less (2) the other, which is left
  // empty on success (its faces used up); an empty region is a valid operand. eInvalidInput for
  // another operation, a null region, the region itself or regions in different planes,
  // eNotApplicable for a region without faces of its own data (another program's); both
  // regions are unchanged on failure. The kernel's work waits until the faces are next needed
  // (KvGeRegion::booleanOper), so that a run of operations costs about one.
  Kv::ErrorStatus booleanOper(int operation, KvDbRegion* other);
  // New entities (outside any database, the caller's): a region of several faces gives one
  // region per face; a region of one face gives its boundary curves (lines, arcs, circles,
  // ellipses, splines), the outer loop first, with this region's properties. eNotApplicable
  // for a region without faces (nothing appended).
  Kv::ErrorStatus explode(KvArray<KvDbEntity*>& entities) const override;
  // The area of the faces (0 for an empty region); eNotApplicable without faces of our own.
  Kv::ErrorStatus getArea(double& area) const;
  // eNotApplicable for a region without faces.
  Kv::ErrorStatus getPlane(KvGePlane& plane) const;
  // No faces: empty, or another program's data.
  bool isNull() const;
  int numFaces() const;
  // Whether this region holds data of another program (modeler data, or a stream that did not
  // read), which it keeps but cannot work on.
  bool hasForeignData() const;
  // The faces for the host's other kernel work (null for another program's data).
  const KvGeRegion* faces() const { return m_faces.get(); }

  // Faces under an affine matrix (eNotApplicable for another program's data).
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  // The edges of the faces; another program's region as the kept groups describe it.
  void addOutline(KvGeOutline& out, const KvGeMatrix3d& xform = KvGeMatrix3d::kIdentity,
                  int depth = 0) const override;

  // For the file readers: reads the faces from the stream kept with the region's groups. eOk
  // (also when there is no stream), else eInvalidInput with why saying what failed; the region
  // is then without faces and keeps the stream as it came.
  Kv::ErrorStatus readFacesStream(std::string* why = nullptr);
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* f) const override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* f) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* f) override;

 private:
  // The kept stream made anew from the faces when they changed since it was written last.
  void syncStream() const;
  void setFaces(const KvGeRegion& faces);
  std::unique_ptr<KvGeRegion> m_faces;  // null: no faces of our own
  mutable bool m_streamStale = false;
};
