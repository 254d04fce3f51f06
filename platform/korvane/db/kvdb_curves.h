// Curves: lines, circles, arcs, ellipses, lightweight and old-style polylines with their
// vertices, splines, construction lines and rays.
#pragma once

#include <memory>
#include <vector>

#include "korvane/db/kvdb_entity.h"
#include "korvane/ge/kvge_curves.h"

class KvDbCurve : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbCurve);
  virtual bool isClosed() const { return false; }
  virtual Kv::ErrorStatus getStartPoint(KvGePoint3d& p) const;
  virtual Kv::ErrorStatus getEndPoint(KvGePoint3d& p) const;
};

class KvDbLine : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbLine);
  KVDB_TABLE_FILED
  KvDbLine();
  KvDbLine(const KvGePoint3d& start, const KvGePoint3d& end);
  KvGePoint3d startPoint() const;
  KvGePoint3d endPoint() const;
  Kv::ErrorStatus setStartPoint(const KvGePoint3d& p);
  Kv::ErrorStatus setEndPoint(const KvGePoint3d& p);
  double thickness() const;
  Kv::ErrorStatus setThickness(double t);
  KvGeVector3d normal() const;
  Kv::ErrorStatus setNormal(const KvGeVector3d& n);
  Kv::ErrorStatus getStartPoint(KvGePoint3d& p) const override { p = startPoint(); return Kv::eOk; }
  Kv::ErrorStatus getEndPoint(KvGePoint3d& p) const override { p = endPoint(); return Kv::eOk; }
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& ext) const override;
  KVDB_DRAWN
  KVDB_OUTLINED
};

// Circles and arcs keep their centre in the entity coordinate system of their normal (as
// their groups do); center()/setCenter() work in world coordinates.
class KvDbCircle : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbCircle);
  KVDB_TABLE_FILED
  KvDbCircle();
  KvDbCircle(const KvGePoint3d& center, const KvGeVector3d& normal, double radius);
  KvDbCircle(const KvGePoint3d& center, double radius);  // in the XY plane
  KvGePoint3d center() const;
  Kv::ErrorStatus setCenter(const KvGePoint3d& c);
  double radius() const;
  Kv::ErrorStatus setRadius(double r);  // positive
  KvGeVector3d normal() const;
  Kv::ErrorStatus setNormal(const KvGeVector3d& n);  // keeps the world centre
  double thickness() const;
  Kv::ErrorStatus setThickness(double t);
  bool isClosed() const override { return true; }
  Kv::ErrorStatus getStartPoint(KvGePoint3d& p) const override;
  Kv::ErrorStatus getEndPoint(KvGePoint3d& p) const override;
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& ext) const override;
  KVDB_DRAWN
  KVDB_OUTLINED
};

class KvDbArc : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbArc);
  KVDB_TABLE_FILED
  KvDbArc();
  KvDbArc(const KvGePoint3d& center, const KvGeVector3d& normal, double radius, double startAngle,
          double endAngle);
  // In the XY plane.
  KvDbArc(const KvGePoint3d& center, double radius, double startAngle, double endAngle);
  KvGePoint3d center() const;
  Kv::ErrorStatus setCenter(const KvGePoint3d& c);
  double radius() const;
  Kv::ErrorStatus setRadius(double r);
  double startAngle() const;
  double endAngle() const;
  Kv::ErrorStatus setStartAngle(double a);
  Kv::ErrorStatus setEndAngle(double a);
  KvGeVector3d normal() const;
  Kv::ErrorStatus setNormal(const KvGeVector3d& n);
  double thickness() const;
  Kv::ErrorStatus getStartPoint(KvGePoint3d& p) const override;
  Kv::ErrorStatus getEndPoint(KvGePoint3d& p) const override;
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& ext) const override;
  KVDB_DRAWN
  KVDB_OUTLINED

 protected:
  Kv::ErrorStatus validateFields() override;
};

class KvDbEllipse : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbEllipse);
  KVDB_TABLE_FILED
  KvDbEllipse();
  // As set; values set refuses leave the ellipse empty.
  KvDbEllipse(const KvGePoint3d& center, const KvGeVector3d& normal, const KvGeVector3d& majorAxis,
              double radiusRatio, double startParam = 0.0, double endParam = 6.283185307179586);
  KvGePoint3d center() const;
  KvGeVector3d majorAxis() const;
  KvGeVector3d normal() const;
  double radiusRatio() const;
  // normal x major at the ratio's length.
  KvGeVector3d minorAxis() const;
  double startParam() const;
  double endParam() const;
  // The ends as angles from the major axis (counter-clockwise about the normal), each in the
  // turn of its parameter.
  double startAngle() const;
  double endAngle() const;
  // The parameter of the point in the direction at the angle from the major axis, in the same
  // turn as the angle.
  double paramAtAngle(double angle) const;
  // A zero normal or axis, or a ratio that is not above 0, is refused (eInvalidInput). A ratio
  // above 1 names the minor axis as the major one: the ellipse is kept as the same curve with
  // the longer axis as its major axis, the inverse ratio and its parameters a quarter turn back
  // (a whole ellipse stays 0 to 2 pi). Entity lists and files are taken in the same way.
  Kv::ErrorStatus set(const KvGePoint3d& center, const KvGeVector3d& normal, const KvGeVector3d& majorAxis,
                      double radiusRatio, double startParam = 0.0, double endParam = 6.283185307179586);
  // The ends by their angle from the major axis (counter-clockwise about the normal), which
  // becomes the parameter of the point in that direction.
  Kv::ErrorStatus setStartAngle(double angle);
  Kv::ErrorStatus setEndAngle(double angle);
  // center + major cos t + minor sin t (minor = normal x major at the ratio's length).
  KvGePoint3d pointAtParam(double param) const;
  Kv::ErrorStatus getStartPoint(KvGePoint3d& p) const override;
  Kv::ErrorStatus getEndPoint(KvGePoint3d& p) const override;
  bool isClosed() const override;
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  KVDB_OUTLINED

 protected:
  Kv::ErrorStatus validateFields() override;
};

// A vertex of a lightweight polyline: its point in the plane, bulge and widths.
struct KvDbPolylineVertex {
  KvGePoint2d point;
  double bulge = 0, startWidth = 0, endWidth = 0;
};

// LWPOLYLINE: 2D vertices (10) with start/end width (40/41) and bulge (42) in the entity
// coordinate system of the normal, at elevation 38.
class KvDbPolyline : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbPolyline);
  KVDB_TABLE_FILED
  KvDbPolyline();
  unsigned numVerts() const;
  Kv::ErrorStatus getPointAt(unsigned index, KvGePoint2d& p) const;
  Kv::ErrorStatus getPointAt(unsigned index, KvGePoint3d& p) const;  // world coordinates
  Kv::ErrorStatus getBulgeAt(unsigned index, double& bulge) const;
  Kv::ErrorStatus getWidthsAt(unsigned index, double& startWidth, double& endWidth) const;
  Kv::ErrorStatus addVertexAt(unsigned index, const KvGePoint2d& p, double bulge = 0.0,
                              double startWidth = 0.0, double endWidth = 0.0);
  Kv::ErrorStatus setPointAt(unsigned index, const KvGePoint2d& p);
  Kv::ErrorStatus setBulgeAt(unsigned index, double bulge);
  Kv::ErrorStatus removeVertexAt(unsigned index);
  bool isClosed() const override;
  Kv::ErrorStatus setClosed(bool closed);
  double elevation() const;
  Kv::ErrorStatus setElevation(double e);
  double constantWidth() const;
  // The one width of every segment: the constant width when one is filed (and no vertex has
  // another), else the width all vertices share; eNotApplicable when the widths vary.
  Kv::ErrorStatus constantWidth(double& width) const;
  // Every segment gets the width (not below 0).
  Kv::ErrorStatus setConstantWidth(double width);
  KvGeVector3d normal() const;
  Kv::ErrorStatus setNormal(const KvGeVector3d& n);
  Kv::ErrorStatus getStartPoint(KvGePoint3d& p) const override;
  Kv::ErrorStatus getEndPoint(KvGePoint3d& p) const override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& ext) const override;
  // Vertices move with the plane; widths scale with it; a mirror turns the bulges round.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  // Takes over a simple 2D polyline (open for write; this polyline is new, not in a
  // database): its vertices, widths, bulges, flags, elevation, thickness, normal and
  // properties. With transferId this polyline takes the old one's place in its block, with its
  // id, handle, extended data and extension dictionary, and the old object is erased and
  // closed (oldPolyline null afterwards); this polyline stays open for write. Refused
  // (eNotApplicable, nothing changed): 3D polylines, meshes, curve- or spline-fit polylines
  // and any with fit or frame vertices. Should the exchange of ids fail after this polyline
  // was added to the block, it is erased there (still open) and the old one stays.
  Kv::ErrorStatus convertFrom(KvDbEntity*& oldPolyline, bool transferId = true);
  // Segments: a segment runs from vertex k to vertex k+1 (vertex 0 after the last of a closed
  // polyline); an arc where the vertex has a bulge that is not straight (kvgeBulgeIsStraight), a
  // point where both ends coincide (within the geometry tolerance); a polyline of one vertex is a
  // point, an index past the segments empty.
  enum SegType { kLine = 0, kArc = 1, kCoincident = 2, kPoint = 3, kEmpty = 4 };
  SegType segType(unsigned index) const;
  // The arc of a bulged segment (world; the normal reversed for a clockwise one, so that the
  // arc runs counter-clockwise from its start angle 0 at the start vertex); eInvalidIndex for a
  // segment that is not there, eNotApplicable for one that is no arc.
  Kv::ErrorStatus getArcSegAt(unsigned index, KvGeCircArc3d& arc) const;
  // The straight segment from its start vertex to its end vertex (world); eInvalidIndex for a
  // segment that is not there, eNotApplicable for one that is no line.
  Kv::ErrorStatus getLineSegAt(unsigned index, KvGeLineSeg3d& line) const;
  // Every vertex in one pass (widths given per vertex, else the constant width).
  void getVertices(std::vector<KvDbPolylineVertex>& out) const;
  // The arc of the segment between two vertices in the plane of the normal at the elevation;
  // false when the bulge is zero or not finite or the ends coincide.
  static bool arcBetween(const KvDbPolylineVertex& from, const KvDbPolylineVertex& to, double elevation,
                         const KvGeVector3d& normal, KvGeCircArc3d& arc);
  // Its segments as separate LINE and ARC entities (new, outside any database, with the
  // polyline's properties), segments whose ends coincide left out. eInvalidInput (nothing
  // appended) when a vertex cannot be read.
  Kv::ErrorStatus explode(KvArray<KvDbEntity*>& entities) const override;
  KVDB_DRAWN
  KVDB_OUTLINED

 private:
  // The place of each vertex's point group (10) among the repeated groups, so that a vertex is
  // found without counting the groups before it. The setters of this class keep it up to date;
  // any other change of the groups (tailChanges) has it made again on the next use.
  const std::vector<uint32_t>& vertexStarts() const;
  bool vertexRange(unsigned index, size_t& begin, size_t& end) const;
  double vertexValue(unsigned index, int code, double def) const;
  // Groups put in (count > 0) or taken out (count < 0) before a vertex move it and those behind.
  void shiftVertexStarts(unsigned fromVertex, long count);
  mutable std::vector<uint32_t> m_vertexStarts;
  mutable uint32_t m_vertexStartsOf = 0;  // the tailChanges() they were made for
  mutable bool m_vertexStartsMade = false;
};

// VERTEX entities of the old-style polylines. 70 flags: 1 extra (fit) vertex, 8 spline
// vertex, 16 spline frame point, 32 3D polyline vertex, 64 mesh vertex, 128 face record.
class KvDbVertex : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbVertex);
  KVDB_TABLE_FILED
  KvGePoint3d position() const;
  Kv::ErrorStatus setPosition(const KvGePoint3d& p);
  int16_t vertexFlags() const;

 protected:
  const char* schemaName() const override;
  virtual const char* vertexMarker() const { return "KvDb2dVertex"; }
};
class KvDb2dVertex : public KvDbVertex {
 public:
  KVRX_DECLARE_MEMBERS(KvDb2dVertex);
  KvDb2dVertex();
  explicit KvDb2dVertex(const KvGePoint3d& p, double bulge = 0.0, double startWidth = 0.0, double endWidth = 0.0);
  double bulge() const;
  Kv::ErrorStatus setBulge(double b);
  double startWidth() const;
  double endWidth() const;
};
class KvDb3dPolylineVertex : public KvDbVertex {
 public:
  KVRX_DECLARE_MEMBERS(KvDb3dPolylineVertex);
  KvDb3dPolylineVertex();
  explicit KvDb3dPolylineVertex(const KvGePoint3d& p);
 protected:
  const char* vertexMarker() const override { return "KvDb3dPolylineVertex"; }
};
class KvDbPolygonMeshVertex : public KvDbVertex {
 public:
  KVRX_DECLARE_MEMBERS(KvDbPolygonMeshVertex);
  KvDbPolygonMeshVertex();
 protected:
  const char* vertexMarker() const override { return "KvDbPolygonMeshVertex"; }
};
class KvDbPolyFaceMeshVertex : public KvDbVertex {
 public:
  KVRX_DECLARE_MEMBERS(KvDbPolyFaceMeshVertex);
  KvDbPolyFaceMeshVertex();
 protected:
  const char* vertexMarker() const override { return "KvDbPolyFaceMeshVertex"; }
};
class KvDbFaceRecord : public KvDbVertex {
 public:
  KVRX_DECLARE_MEMBERS(KvDbFaceRecord);
  KvDbFaceRecord();
 protected:
  const char* vertexMarker() const override { return "KvDbFaceRecord"; }
};

// POLYLINE (old style). 70 flags: 1 closed, 2 curve fit, 4 spline fit, 8 3D polyline,
// 16 polygon mesh, 32 mesh closed in N, 64 polyface mesh, 128 linetype pattern continuous.
class KvDbPolylineBase : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbPolylineBase);
  KVDB_TABLE_FILED
  bool isComplexKind() const override { return true; }
  int16_t polylineFlags() const;
  bool isClosed() const override;
  Kv::ErrorStatus setClosed(bool closed);
  // Appends a vertex (not yet in a database); the polyline owns it afterwards. A polyline in a
  // database must be open for write (the vertex gets its id); one outside any database keeps
  // its vertices until it is appended to a block, when they move in with it (id null until
  // then).
  Kv::ErrorStatus appendVertex(KvDbVertex* vertex);
  Kv::ErrorStatus appendVertex(KvDbObjectId& id, KvDbVertex* vertex);
  KvDbObjectIterator* vertexIterator() const;  // caller deletes
  // The vertices of a polyline outside any database, in order (empty once it is appended).
  const std::vector<std::unique_ptr<KvDbVertex>>& pendingVertices() const { return m_pending; }
  void subEntitiesMoveIn() override;
  Kv::ErrorStatus openSequenceEnd(KvDbSequenceEnd*& seqEnd, KvDb::OpenMode mode) const;
  Kv::ErrorStatus getStartPoint(KvGePoint3d& p) const override;
  Kv::ErrorStatus getEndPoint(KvGePoint3d& p) const override;
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  KVDB_DRAWN
  KVDB_OUTLINED

 protected:
  const char* schemaName() const override;
  virtual const char* polylineMarker() const = 0;

 private:
  std::vector<std::unique_ptr<KvDbVertex>> m_pending;
};
class KvDb2dPolyline : public KvDbPolylineBase {
 public:
  KVRX_DECLARE_MEMBERS(KvDb2dPolyline);
  KvDb2dPolyline();
  double elevation() const;
  Kv::ErrorStatus setElevation(double elevation);
  KvGeVector3d normal() const;
  Kv::ErrorStatus setNormal(const KvGeVector3d& normal);  // non-zero
  double defaultStartWidth() const;
  double defaultEndWidth() const;
  Kv::ErrorStatus setDefaultStartWidth(double width);  // not below 0
  Kv::ErrorStatus setDefaultEndWidth(double width);
  Kv::ErrorStatus makeClosed() { return setClosed(true); }
  Kv::ErrorStatus makeOpen() { return setClosed(false); }
  // A vertex's position in world coordinates (its point lies in the plane of the normal at
  // the elevation).
  KvGePoint3d vertexPosition(const KvDb2dVertex& vertex) const;
 protected:
  const char* polylineMarker() const override { return "KvDb2dPolyline"; }
};
class KvDb3dPolyline : public KvDbPolylineBase {
 public:
  KVRX_DECLARE_MEMBERS(KvDb3dPolyline);
  KvDb3dPolyline();
 protected:
  const char* polylineMarker() const override { return "KvDb3dPolyline"; }
};
class KvDbPolygonMesh : public KvDbPolylineBase {
 public:
  KVRX_DECLARE_MEMBERS(KvDbPolygonMesh);
  KvDbPolygonMesh();
  int16_t mSize() const;
  int16_t nSize() const;
 protected:
  const char* polylineMarker() const override { return "KvDbPolygonMesh"; }
};
class KvDbPolyFaceMesh : public KvDbPolylineBase {
 public:
  KVRX_DECLARE_MEMBERS(KvDbPolyFaceMesh);
  KvDbPolyFaceMesh();
 protected:
  const char* polylineMarker() const override { return "KvDbPolyFaceMesh"; }
};

class KvGeNurbCurve3d;

// SPLINE. A spline is carried by its definition data (degree, knots 40, weights 41 when
// rational, control points 10, the control-point and knot tolerances 43 and 42), by its fit
// data (fit points 11, end tangents 12 and 13 where given, fit tolerance 44), or by both: the
// fit and the definition it made. 70 flags: 1 closed, 2 periodic, 4 rational, 8 planar, 16
// linear. Data are checked as a whole: counts, knots or weights that do not fit are refused
// (eInvalidInput, nothing changed), in a drawing file as by the setters.
//
// A periodic spline is kept in the host's periodic layout: its first and last knot counted
// degree + 1 times, its control points taken round by one (the curve's own layout, kvge_nurb_
// curve3d.h, with each control point moved one place down and the wrap point repeating the new
// first). The layout other programs file, knots one more than control points plus degree, is
// taken as well: that curve is read as the clamped-or-not curve its knots describe.
class KvDbSpline : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbSpline);
  KVDB_TABLE_FILED
  KvDbSpline();
  // From fit data: without end tangents, or with both (order = degree + 1). A spline whose
  // data are refused stays empty.
  KvDbSpline(const KvGePoint3dArray& fitPoints, int order, double fitTolerance);
  KvDbSpline(const KvGePoint3dArray& fitPoints, const KvGeVector3d& startTangent, const KvGeVector3d& endTangent,
             int order, double fitTolerance);
  // From definition data (weights only when rational).
  KvDbSpline(int degree, bool rational, bool closed, bool periodic, const KvGePoint3dArray& controlPoints,
             const KvGeDoubleArray& knots, const KvGeDoubleArray& weights, double controlPtTol, double knotTol);
  int16_t degree() const;
  int16_t splineFlags() const;  // 1 closed, 2 periodic, 4 rational, 8 planar, 16 linear
  bool isClosed() const override;
  bool isPeriodic() const { return splineFlags() & 2; }
  bool isRational() const { return splineFlags() & 4; }
  int numControlPoints() const;
  int numFitPoints() const;
  int numKnots() const;
  bool hasFitData() const { return numFitPoints() > 0; }
  Kv::ErrorStatus getControlPointAt(int index, KvGePoint3d& p) const;
  Kv::ErrorStatus getFitPointAt(int index, KvGePoint3d& p) const;
  double knotAt(int index) const;
  double weightAt(int index) const;  // 1 when not rational

  // The definition data as stored; eNotApplicable for a spline that has none.
  Kv::ErrorStatus getNurbsData(int& degree, bool& rational, bool& closed, bool& periodic,
                               KvGePoint3dArray& controlPoints, KvGeDoubleArray& knots, KvGeDoubleArray& weights,
                               double& controlPtTol, double& knotTol) const;
  // Replaces the definition data; the fit data stays (it is what made the definition).
  Kv::ErrorStatus setNurbsData(int degree, bool rational, bool closed, bool periodic,
                               const KvGePoint3dArray& controlPoints, const KvGeDoubleArray& knots,
                               const KvGeDoubleArray& weights, double controlPtTol, double knotTol);
  // The fit data; eNotApplicable for a spline that has none. tangentsExist when both end
  // tangents are filed (zero vectors otherwise).
  Kv::ErrorStatus getFitData(KvGePoint3dArray& fitPoints, int& degree, double& fitTolerance, bool& tangentsExist,
                             KvGeVector3d& startTangent, KvGeVector3d& endTangent) const;
  // Replaces every datum with the fit data (the definition data go): at least two points, a
  // degree of 1 to 25, a tolerance not below 0; tangents of zero length are not filed.
  Kv::ErrorStatus setFitData(const KvGePoint3dArray& fitPoints, int degree, double fitTolerance,
                             const KvGeVector3d& startTangent = KvGeVector3d(),
                             const KvGeVector3d& endTangent = KvGeVector3d());
  // The curve the spline describes: its definition data, else the fit through its fit data.
  // eInvalidInput when the spline has neither (or they make no curve).
  Kv::ErrorStatus getNurbCurve(KvGeNurbCurve3d& curve) const;
  // The same curve as the spline keeps it (valid until the spline changes or goes), or null.
  const KvGeNurbCurve3d* nurbCurve() const;

  // Control and fit points, the end tangents and the normal are transformed.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  // The extents of the curve itself (its tight box).
  Kv::ErrorStatus getGeomExtents(KvDbExtents& ext) const override;
  // A box the curve lies in, found without bounding the curve itself: its control points' box
  // (each point of the curve is a mean of control points, their weights all above 0).
  // eInvalidInput as getGeomExtents.
  Kv::ErrorStatus getHullExtents(KvDbExtents& ext) const;
  KVDB_OUTLINED

 protected:
  Kv::ErrorStatus validateFields() override;

 private:
  // The curve worked out for the groups as they were at groupChanges() m_curveOf: a fit is
  // made once, not at every ask of the extents, the outline or the snaps.
  mutable std::shared_ptr<const KvGeNurbCurve3d> m_curve;
  mutable uint32_t m_curveOf = 0;
  mutable bool m_curveKnown = false;
};

// XLINE and RAY: a base point (10) and a unit direction (11).
class KvDbXline : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbXline);
  KVDB_TABLE_FILED
  KvDbXline();
  KvGePoint3d basePoint() const;
  Kv::ErrorStatus setBasePoint(const KvGePoint3d& p);
  KvGeVector3d unitDir() const;
  Kv::ErrorStatus setUnitDir(const KvGeVector3d& d);  // non-zero; stored normalised
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  KVDB_DRAWN
  KVDB_OUTLINED
};
class KvDbRay : public KvDbXline {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRay);
  KVDB_TABLE_FILED
  KvDbRay();
};
