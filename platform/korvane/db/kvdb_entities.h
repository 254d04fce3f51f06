// Entities: the common entity data and the kinds of the host.
//
// Common data (groups of the "KvDbEntity" subclass): 67 space (from the owner block), 410
// layout name, 8 layer, 6 linetype (absent = "BYLAYER"), 62 colour (absent = 256 by layer),
// 370 lineweight (absent = -1 by layer), 48 linetype scale (absent = 1), 60 visibility
// (absent = 0 visible), 420/430/440 colour and transparency extras when given. Thickness 39
// and extrusion 210 belong to the kinds that have them. The kind's own groups follow its
// marker(s); repeated groups (vertices, knots, boundary data...) keep their order.
//
// Complex entities own sub-entities: POLYLINE owns its VERTEX entities and a SEQEND; INSERT
// with attributes (66 = 1) owns its ATTRIB entities and a SEQEND. Sub-entities are erased,
// walked and filed with their owner.
//
// Kinds not modelled in detail (3DSOLID, REGION, BODY, MLINE, SHAPE, IMAGE, proxies, anything
// unknown) are KvDbGenericEntity: their groups are kept as read, so nothing is lost.
#pragma once

#include <string>
#include <vector>

#include "korvane/db/kvdb_object.h"

class KvDbBlockTableRecord;
class KvDbAttribute;
class KvDbAttributeDefinition;
class KvDbSequenceEnd;
class KvDbVertex;

// Geometric extents (world coordinates).
class KvDbExtents {
 public:
  KvDbExtents() = default;
  KvDbExtents(const KvGePoint3d& mn, const KvGePoint3d& mx) : m_min(mn), m_max(mx), m_valid(true) {}
  const KvGePoint3d& minPoint() const { return m_min; }
  const KvGePoint3d& maxPoint() const { return m_max; }
  bool isValid() const { return m_valid; }
  void addPoint(const KvGePoint3d& p);
  void addExt(const KvDbExtents& e);

 private:
  KvGePoint3d m_min, m_max;
  bool m_valid = false;
};

// Iterates ids (sub-entities of a complex entity, entities of a block).
class KvDbObjectIterator : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbObjectIterator);
  explicit KvDbObjectIterator(std::vector<KvDbObjectId> ids, bool skipErased = true);
  void start(bool atBeginning = true);
  bool done() const;
  void step(bool backwards = false);
  KvDbObjectId objectId() const;
  // Moves to the given id; false when it is not in the sequence.
  bool seek(KvDbObjectId id);

 private:
  void skip(bool backwards);
  std::vector<KvDbObjectId> m_ids;
  long m_pos = 0;
  bool m_skipErased;
};

class KvDbEntity : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbEntity);

  // The owner block (block table record) id.
  KvDbObjectId blockId() const { return ownerId(); }

  const char* layer() const;                 // "0" when unset
  KvDbObjectId layerId() const;              // null when the layer does not exist
  Kv::ErrorStatus setLayer(const char* name);  // the layer must exist (eKeyNotFound)
  Kv::ErrorStatus setLayer(KvDbObjectId layerId);
  const char* linetype() const;              // "BYLAYER" when unset
  Kv::ErrorStatus setLinetype(const char* name);  // "BYLAYER", "BYBLOCK" or an existing type
  int16_t colorIndex() const;                // 256 by layer, 0 by block, 1-255
  Kv::ErrorStatus setColorIndex(int16_t color);  // 0..256, else eInvalidInput
  int16_t lineWeight() const;                // -1 by layer, -2 by block, -3 default, 0..211
  Kv::ErrorStatus setLineWeight(int16_t lw);
  double linetypeScale() const;
  Kv::ErrorStatus setLinetypeScale(double s);  // positive
  KvDb::Visibility visibility() const;
  // Sets the visibility of the entity and of its sub-entities.
  Kv::ErrorStatus setVisibility(KvDb::Visibility v);
  // Layer, linetype, colour, lineweight, linetype scale and visibility of another entity.
  Kv::ErrorStatus setPropertiesFrom(const KvDbEntity* other);
  // The drawing's current layer, linetype, colour and lineweight ($CLAYER, $CELTYPE, $CECOLOR,
  // $CELWEIGHT): layer "0" and BYLAYER where unset or naming no record.
  void setDatabaseDefaults(KvDbDatabase* db = nullptr);

  // Geometry: the host's kinds transform their points and vectors; kinds kept as raw groups
  // answer eNotApplicable.
  virtual Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform);
  virtual Kv::ErrorStatus getGeomExtents(KvDbExtents& ext) const;

  // Sub-entities (vertices or attributes, without the sequence end), and the sequence end.
  const std::vector<KvDbObjectId>& subEntityIds() const { return m_subs; }
  KvDbObjectId seqEndId() const { return m_seqEnd; }
  // True when this kind can own sub-entities (POLYLINE, INSERT).
  virtual bool isComplexKind() const { return false; }
  // Internal: sub-entity bookkeeping used by the database.
  void setSubEntities(std::vector<KvDbObjectId> subs, KvDbObjectId seqEnd) { m_subs = std::move(subs); m_seqEnd = seqEnd; }

 protected:
  Kv::ErrorStatus appendSubEntity(KvDbEntity* sub, KvDbObjectId& id);
  std::vector<KvDbObjectId> m_subs;
  KvDbObjectId m_seqEnd;
};

// Entities of the host's kinds share one filing implementation over their group tables.
#define KVDB_TABLE_FILED                                             \
  const char* dxfName() const override;                              \
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* f) const override;      \
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* f) override;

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
};

class KvDbPoint : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbPoint);
  KVDB_TABLE_FILED
  KvDbPoint();
  explicit KvDbPoint(const KvGePoint3d& p);
  KvGePoint3d position() const;
  Kv::ErrorStatus setPosition(const KvGePoint3d& p);
  KvGeVector3d normal() const;
  Kv::ErrorStatus setNormal(const KvGeVector3d& n);
  double thickness() const;
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& ext) const override;
};

// Circles and arcs keep their centre in the entity coordinate system of their normal (as
// their groups do); center()/setCenter() work in world coordinates.
class KvDbCircle : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbCircle);
  KVDB_TABLE_FILED
  KvDbCircle();
  KvDbCircle(const KvGePoint3d& center, const KvGeVector3d& normal, double radius);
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
};

class KvDbArc : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbArc);
  KVDB_TABLE_FILED
  KvDbArc();
  KvDbArc(const KvGePoint3d& center, const KvGeVector3d& normal, double radius, double startAngle,
          double endAngle);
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
};

class KvDbEllipse : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbEllipse);
  KVDB_TABLE_FILED
  KvDbEllipse();
  KvGePoint3d center() const;
  KvGeVector3d majorAxis() const;
  KvGeVector3d normal() const;
  double radiusRatio() const;
  double startParam() const;
  double endParam() const;
  Kv::ErrorStatus set(const KvGePoint3d& center, const KvGeVector3d& normal, const KvGeVector3d& majorAxis,
                      double radiusRatio, double startParam = 0.0, double endParam = 6.283185307179586);
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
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
  KvGeVector3d normal() const;
  Kv::ErrorStatus setNormal(const KvGeVector3d& n);
  Kv::ErrorStatus getStartPoint(KvGePoint3d& p) const override;
  Kv::ErrorStatus getEndPoint(KvGePoint3d& p) const override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& ext) const override;
};

class KvDbSequenceEnd : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbSequenceEnd);
  KVDB_TABLE_FILED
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
  // Appends a vertex (not yet in a database; the polyline must be database resident and open
  // for write); the polyline owns it afterwards.
  Kv::ErrorStatus appendVertex(KvDbVertex* vertex);
  Kv::ErrorStatus appendVertex(KvDbObjectId& id, KvDbVertex* vertex);
  KvDbObjectIterator* vertexIterator() const;  // caller deletes
  Kv::ErrorStatus openSequenceEnd(KvDbSequenceEnd*& seqEnd, KvDb::OpenMode mode) const;
  Kv::ErrorStatus getStartPoint(KvGePoint3d& p) const override;
  Kv::ErrorStatus getEndPoint(KvGePoint3d& p) const override;
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;

 protected:
  const char* schemaName() const override;
  virtual const char* polylineMarker() const = 0;
};
class KvDb2dPolyline : public KvDbPolylineBase {
 public:
  KVRX_DECLARE_MEMBERS(KvDb2dPolyline);
  KvDb2dPolyline();
  double elevation() const;
  KvGeVector3d normal() const;
  double defaultStartWidth() const;
  double defaultEndWidth() const;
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

class KvDbSpline : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbSpline);
  KVDB_TABLE_FILED
  KvDbSpline();
  int16_t degree() const;
  int16_t splineFlags() const;  // 1 closed, 2 periodic, 4 rational, 8 planar, 16 linear
  bool isClosed() const override;
  int numControlPoints() const;
  int numFitPoints() const;
  int numKnots() const;
  Kv::ErrorStatus getControlPointAt(int index, KvGePoint3d& p) const;
  Kv::ErrorStatus getFitPointAt(int index, KvGePoint3d& p) const;
  double knotAt(int index) const;
  double weightAt(int index) const;  // 1 when not rational
  // Sets the NURBS data (weights may be empty).
  Kv::ErrorStatus setNurbsData(int degree, bool closed, const std::vector<KvGePoint3d>& controlPoints,
                               const std::vector<double>& knots, const std::vector<double>& weights);
  Kv::ErrorStatus setFitData(const std::vector<KvGePoint3d>& fitPoints, int degree = 3);
};

// Text entities: TEXT, and ATTDEF/ATTRIB that extend it.
class KvDbText : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbText);
  KVDB_TABLE_FILED
  KvDbText();
  KvDbText(const KvGePoint3d& position, const char* text, double height = 0.0, double rotation = 0.0);
  KvGePoint3d position() const;
  Kv::ErrorStatus setPosition(const KvGePoint3d& p);
  KvGePoint3d alignmentPoint() const;
  Kv::ErrorStatus setAlignmentPoint(const KvGePoint3d& p);
  const char* textString() const;
  Kv::ErrorStatus setTextString(const char* s);
  double height() const;
  Kv::ErrorStatus setHeight(double h);
  double rotation() const;
  Kv::ErrorStatus setRotation(double r);
  double widthFactor() const;
  Kv::ErrorStatus setWidthFactor(double w);
  double oblique() const;
  const char* textStyleName() const;  // group 7, "Standard" when unset
  KvDbObjectId textStyle() const;
  Kv::ErrorStatus setTextStyle(const char* name);
  Kv::ErrorStatus setTextStyle(KvDbObjectId styleId);
  int16_t horizontalMode() const;  // 72
  int16_t verticalMode() const;    // 73 (74 for attribute definitions in files)
  Kv::ErrorStatus setHorizontalMode(int16_t m);
  Kv::ErrorStatus setVerticalMode(int16_t m);
  KvGeVector3d normal() const;
  Kv::ErrorStatus setNormal(const KvGeVector3d& n);
  double thickness() const;
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
};

class KvDbAttributeDefinition : public KvDbText {
 public:
  KVRX_DECLARE_MEMBERS(KvDbAttributeDefinition);
  KVDB_TABLE_FILED
  KvDbAttributeDefinition();
  const char* tag() const;
  Kv::ErrorStatus setTag(const char* tag);
  const char* prompt() const;
  Kv::ErrorStatus setPrompt(const char* p);
  int16_t attributeFlags() const;  // 1 invisible, 2 constant, 4 verify, 8 preset
  bool isInvisible() const { return attributeFlags() & 1; }
  bool isConstant() const { return attributeFlags() & 2; }
  bool isVerifiable() const { return attributeFlags() & 4; }
  bool isPreset() const { return attributeFlags() & 8; }
  Kv::ErrorStatus setAttributeFlags(int16_t flags);
  int16_t fieldLength() const;
};

class KvDbAttribute : public KvDbText {
 public:
  KVRX_DECLARE_MEMBERS(KvDbAttribute);
  KVDB_TABLE_FILED
  KvDbAttribute();
  const char* tag() const;
  Kv::ErrorStatus setTag(const char* tag);
  int16_t attributeFlags() const;
  bool isInvisible() const { return attributeFlags() & 1; }
  bool isConstant() const { return attributeFlags() & 2; }
  Kv::ErrorStatus setAttributeFlags(int16_t flags);
  // Takes tag, flags, text, style, height, ... from a definition, transformed by the block
  // reference's transform.
  Kv::ErrorStatus setAttributeFromBlock(const KvDbAttributeDefinition* def, const KvGeMatrix3d& blockXform);
};

class KvDbMText : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbMText);
  KVDB_TABLE_FILED
  KvDbMText();
  KvGePoint3d location() const;
  Kv::ErrorStatus setLocation(const KvGePoint3d& p);
  // The whole text (the 3 chunks and the final 1 group joined).
  std::string contents() const;
  Kv::ErrorStatus setContents(const char* text);
  double textHeight() const;
  Kv::ErrorStatus setTextHeight(double h);
  double width() const;
  Kv::ErrorStatus setWidth(double w);
  double rotation() const;
  Kv::ErrorStatus setRotation(double r);
  int16_t attachment() const;  // 1..9
  Kv::ErrorStatus setAttachment(int16_t a);
  KvGeVector3d direction() const;
  KvGeVector3d normal() const;
  const char* textStyleName() const;
  KvDbObjectId textStyle() const;
  Kv::ErrorStatus setTextStyle(KvDbObjectId styleId);
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
};

// INSERT: a reference to a block with position, scale, rotation and normal; owns its ATTRIB
// entities and their SEQEND when it has attributes.
class KvDbBlockReference : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbBlockReference);
  KVDB_TABLE_FILED
  KvDbBlockReference();
  KvDbBlockReference(const KvGePoint3d& position, KvDbObjectId blockTableRecord);
  bool isComplexKind() const override { return true; }
  KvDbObjectId blockTableRecord() const;
  const char* blockName() const;
  Kv::ErrorStatus setBlockTableRecord(KvDbObjectId btr);
  KvGePoint3d position() const;  // world coordinates
  Kv::ErrorStatus setPosition(const KvGePoint3d& p);
  KvGeVector3d scaleFactors() const;
  Kv::ErrorStatus setScaleFactors(const KvGeVector3d& s);  // no zero factor
  double rotation() const;
  Kv::ErrorStatus setRotation(double r);
  KvGeVector3d normal() const;
  Kv::ErrorStatus setNormal(const KvGeVector3d& n);
  // Block coordinates (relative to the block's base point) to world coordinates.
  KvGeMatrix3d blockTransform() const;
  Kv::ErrorStatus setBlockTransform(const KvGeMatrix3d& m);
  // Attributes: appended attribute is taken over (the reference must be database resident and
  // open for write).
  Kv::ErrorStatus appendAttribute(KvDbAttribute* attr);
  Kv::ErrorStatus appendAttribute(KvDbObjectId& id, KvDbAttribute* attr);
  KvDbObjectIterator* attributeIterator() const;  // caller deletes
  Kv::ErrorStatus openSequenceEnd(KvDbSequenceEnd*& seqEnd, KvDb::OpenMode mode) const;
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& ext) const override;
};

// SOLID, TRACE and 3DFACE: four corners (10-13).
class KvDbSolid : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbSolid);
  KVDB_TABLE_FILED
  KvDbSolid();
  Kv::ErrorStatus getPointAt(int index, KvGePoint3d& p) const;  // 0..3
  Kv::ErrorStatus setPointAt(int index, const KvGePoint3d& p);
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& ext) const override;
};
class KvDbTrace : public KvDbSolid {
 public:
  KVRX_DECLARE_MEMBERS(KvDbTrace);
  KVDB_TABLE_FILED
  KvDbTrace();
};
class KvDbFace : public KvDbSolid {
 public:
  KVRX_DECLARE_MEMBERS(KvDbFace);
  KVDB_TABLE_FILED
  KvDbFace();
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
};
class KvDbRay : public KvDbXline {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRay);
  KVDB_TABLE_FILED
  KvDbRay();
};

// HATCH: pattern, fill, associativity and boundary data (kept as its groups, in order).
class KvDbHatch : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbHatch);
  KVDB_TABLE_FILED
  KvDbHatch();
  const char* patternName() const;
  bool isSolidFill() const;
  bool associative() const;
  int numLoops() const;
  double elevation() const;
  KvGeVector3d normal() const;
  Kv::ErrorStatus setPattern(const char* name, bool solidFill);
  Kv::ErrorStatus setAssociative(bool a);
};

// DIMENSION: 70 bits 0-2 give the kind (0 rotated, 1 aligned, 2 two-line angular, 3 diameter,
// 4 radius, 5 three-point angular, 6 ordinate); 2 names the anonymous "*D" block that shows it.
class KvDbDimension : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbDimension);
  KVDB_TABLE_FILED
  const char* dimBlockName() const;
  KvDbObjectId dimBlockId() const;
  Kv::ErrorStatus setDimBlockId(KvDbObjectId btr);
  const char* dimensionStyleName() const;
  KvDbObjectId dimensionStyle() const;
  Kv::ErrorStatus setDimensionStyle(KvDbObjectId styleId);
  const char* dimensionText() const;
  Kv::ErrorStatus setDimensionText(const char* t);
  KvGePoint3d textPosition() const;
  Kv::ErrorStatus setTextPosition(const KvGePoint3d& p);
  double measurement() const;
  KvGeVector3d normal() const;
  int16_t dimensionKind() const;

 protected:
  const char* schemaName() const override;
  virtual int16_t kindBits() const = 0;
};
class KvDbAlignedDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDbAlignedDimension);
  KvDbAlignedDimension();
  KvGePoint3d xLine1Point() const;  // 13
  KvGePoint3d xLine2Point() const;  // 14
  KvGePoint3d dimLinePoint() const;  // 10
 protected:
  int16_t kindBits() const override { return 1; }
};
class KvDbRotatedDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRotatedDimension);
  KvDbRotatedDimension();
  KvGePoint3d xLine1Point() const;
  KvGePoint3d xLine2Point() const;
  KvGePoint3d dimLinePoint() const;
  double rotation() const;  // 50
 protected:
  int16_t kindBits() const override { return 0; }
};
class KvDb2LineAngularDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDb2LineAngularDimension);
  KvDb2LineAngularDimension();
 protected:
  int16_t kindBits() const override { return 2; }
};
class KvDbDiametricDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDbDiametricDimension);
  KvDbDiametricDimension();
 protected:
  int16_t kindBits() const override { return 3; }
};
class KvDbRadialDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRadialDimension);
  KvDbRadialDimension();
  KvGePoint3d center() const;       // 10
  KvGePoint3d chordPoint() const;   // 15
 protected:
  int16_t kindBits() const override { return 4; }
};
class KvDb3PointAngularDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDb3PointAngularDimension);
  KvDb3PointAngularDimension();
 protected:
  int16_t kindBits() const override { return 5; }
};
class KvDbOrdinateDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDbOrdinateDimension);
  KvDbOrdinateDimension();
 protected:
  int16_t kindBits() const override { return 6; }
};

class KvDbLeader : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbLeader);
  KVDB_TABLE_FILED
  KvDbLeader();
  int numVertices() const;
  KvGePoint3d vertexAt(int index) const;
  Kv::ErrorStatus appendVertex(const KvGePoint3d& p);
  bool hasArrowHead() const;
  KvDbObjectId annotationObjId() const;  // 340
  const char* dimensionStyleName() const;
  KvGeVector3d normal() const;
};

// TOLERANCE (feature control frame).
class KvDbFcf : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbFcf);
  KVDB_TABLE_FILED
  KvDbFcf();
  const char* text() const;
  Kv::ErrorStatus setText(const char* t);
  KvGePoint3d location() const;
  Kv::ErrorStatus setLocation(const KvGePoint3d& p);
  const char* dimensionStyleName() const;
  KvGeVector3d direction() const;
  KvGeVector3d normal() const;
};

// VIEWPORT (paper-space viewport): centre 10, width 40, height 41, status 68, number 69, view
// centre 12, view direction 16, view target 17, view height 45, twist 51, clip entity 340,
// frozen layers 341 (repeated). 71 is 1 when the viewport keeps a UCS of its own (origin 110,
// axes 111 and 112, named record 345), which becomes the current UCS of model space whenever
// the viewport is made current.
class KvDbViewport : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbViewport);
  KVDB_TABLE_FILED
  KvDbViewport();
  KvGePoint3d centerPoint() const;
  Kv::ErrorStatus setCenterPoint(const KvGePoint3d& p);
  double width() const;
  double height() const;
  Kv::ErrorStatus setWidth(double w);
  Kv::ErrorStatus setHeight(double h);
  int16_t status() const;  // 68: 0 off, -1 off screen, positive on (stacking order)
  int16_t number() const;  // 69
  Kv::ErrorStatus setNumber(int16_t n);
  bool isOn() const { return status() > 0; }
  Kv::ErrorStatus setOn();
  Kv::ErrorStatus setOff();
  KvGePoint2d viewCenter() const;
  double viewHeight() const;
  KvGeVector3d viewDirection() const;
  KvGePoint3d viewTarget() const;
  double twistAngle() const;
  KvDbObjectId nonRectClipEntityId() const;
  Kv::ErrorStatus setNonRectClipEntityId(KvDbObjectId id);
  bool isUcsSavedWithViewport() const;  // 71
  Kv::ErrorStatus setUcsPerViewport(bool saved);
  // The viewport's UCS (the world system when it keeps none).
  Kv::ErrorStatus getUcs(KvGePoint3d& origin, KvGeVector3d& xAxis, KvGeVector3d& yAxis) const;
  // An unnamed UCS (the named record is dropped), or a named one (its record's values).
  Kv::ErrorStatus setUcs(const KvGePoint3d& origin, const KvGeVector3d& xAxis, const KvGeVector3d& yAxis);
  Kv::ErrorStatus setUcs(KvDbObjectId ucsId);
  KvDbObjectId ucsName() const;  // null when unnamed
};

// Any other kind: the type name and its groups, kept as read and written back unchanged.
class KvDbGenericEntity : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbGenericEntity);
  explicit KvDbGenericEntity(const char* dxfName = "KORV_PROXY_ENTITY");
  const char* dxfName() const override { return m_dxfName.c_str(); }
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* f) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* f) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* f) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* f) override;
  // The original class name of a proxy (empty for kinds the host knows by name only).
  const std::string& originalClassName() const { return m_originalClass; }
  void setOriginalClassName(const char* n) { m_originalClass = n ? n : ""; }
  // A module class's binary stream kept for a later save (see kvdb_filer.h).
  std::vector<unsigned char>& keptStream() { return m_stream; }

 protected:
  const char* schemaName() const override { return "*GENERIC_ENTITY"; }

 private:
  std::string m_dxfName;
  std::string m_originalClass;
  std::vector<unsigned char> m_stream;
};

// Kinds the host knows by name and keeps as groups.
class KvDb3dSolid : public KvDbGenericEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDb3dSolid);
  KvDb3dSolid() : KvDbGenericEntity("3DSOLID") {}
};
class KvDbRegion : public KvDbGenericEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRegion);
  KvDbRegion() : KvDbGenericEntity("REGION") {}
};
class KvDbProxyEntity : public KvDbGenericEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbProxyEntity);
  KvDbProxyEntity() : KvDbGenericEntity("KORV_PROXY_ENTITY") {}
};
