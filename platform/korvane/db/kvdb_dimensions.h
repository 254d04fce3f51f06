// Dimensions and leaders: the dimension kinds, leaders and feature control frames (TOLERANCE).
#pragma once

#include <vector>

#include "korvane/db/kvdb_curves.h"

// DIMENSION: 70 bits 0-2 give the kind (0 rotated, 1 aligned, 2 two-line angular, 3 diameter,
// 4 radius, 5 three-point angular, 6 ordinate), bit 32 a block of its own, bit 128 a text
// placed by the user (else at its default position); 2 names the anonymous "*D" block that
// shows it. The kinds' defining points keep the groups the host files them in (10 and 13 to 16,
// in the world; 11, the text's middle, in the dimension's plane), 40 the leader length, 50 the
// rotation, 52 the oblique angle and 53 the text rotation (radians here, degrees in files).
// Constructors take the defining points in the host's order, no text and the drawing's default
// style.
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
  bool isUsingDefaultTextPosition() const;
  Kv::ErrorStatus useDefaultTextPosition();
  Kv::ErrorStatus useSetTextPosition();
  double textRotation() const;
  Kv::ErrorStatus setTextRotation(double r);
  // The distance of the dimension's plane from the origin along the normal (through the text
  // position); setting it moves the text position along the normal.
  double elevation() const;
  Kv::ErrorStatus setElevation(double e);
  double measurement() const;
  KvGeVector3d normal() const;
  Kv::ErrorStatus setNormal(const KvGeVector3d& n);
  int16_t dimensionKind() const;
  // Moves the defining points, the text's middle, the angles, the leader length and the
  // extrusion, and the entities of its own anonymous block with them.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  // The nearest visible entity of the dimension's block within the distance.
  Kv::ErrorStatus subEntityAtPoint(const KvGePoint3d& point, double distance, KvDbObjectId& id,
                                   int64_t& index) const override;
  KVDB_DRAWN
  KVDB_OUTLINED

 protected:
  const char* schemaName() const override;
  virtual int16_t kindBits() const = 0;
};
class KvDbAlignedDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDbAlignedDimension);
  KvDbAlignedDimension();
  KvDbAlignedDimension(const KvGePoint3d& xLine1Point, const KvGePoint3d& xLine2Point, const KvGePoint3d& dimLinePoint,
                       const char* dimText = nullptr, KvDbObjectId dimStyle = KvDbObjectId::kNull);
  KvGePoint3d xLine1Point() const;  // 13
  KvGePoint3d xLine2Point() const;  // 14
  KvGePoint3d dimLinePoint() const;  // 10
  Kv::ErrorStatus setXLine1Point(const KvGePoint3d& p);
  Kv::ErrorStatus setXLine2Point(const KvGePoint3d& p);
  Kv::ErrorStatus setDimLinePoint(const KvGePoint3d& p);
  double oblique() const;  // 52
  Kv::ErrorStatus setOblique(double angle);
 protected:
  int16_t kindBits() const override { return 1; }
};
class KvDbRotatedDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRotatedDimension);
  KvDbRotatedDimension();
  KvDbRotatedDimension(double rotation, const KvGePoint3d& xLine1Point, const KvGePoint3d& xLine2Point,
                       const KvGePoint3d& dimLinePoint, const char* dimText = nullptr,
                       KvDbObjectId dimStyle = KvDbObjectId::kNull);
  KvGePoint3d xLine1Point() const;
  KvGePoint3d xLine2Point() const;
  KvGePoint3d dimLinePoint() const;
  Kv::ErrorStatus setXLine1Point(const KvGePoint3d& p);
  Kv::ErrorStatus setXLine2Point(const KvGePoint3d& p);
  Kv::ErrorStatus setDimLinePoint(const KvGePoint3d& p);
  double rotation() const;  // 50
  Kv::ErrorStatus setRotation(double r);
  double oblique() const;  // 52
  Kv::ErrorStatus setOblique(double angle);
 protected:
  int16_t kindBits() const override { return 0; }
};
class KvDb2LineAngularDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDb2LineAngularDimension);
  KvDb2LineAngularDimension();
  KvDb2LineAngularDimension(const KvGePoint3d& xLine1Start, const KvGePoint3d& xLine1End, const KvGePoint3d& xLine2Start,
                            const KvGePoint3d& xLine2End, const KvGePoint3d& arcPoint, const char* dimText = nullptr,
                            KvDbObjectId dimStyle = KvDbObjectId::kNull);
  KvGePoint3d xLine1Start() const;  // 13
  KvGePoint3d xLine1End() const;    // 14
  KvGePoint3d xLine2Start() const;  // 15
  KvGePoint3d xLine2End() const;    // 10
  KvGePoint3d arcPoint() const;     // 16
  Kv::ErrorStatus setXLine1Start(const KvGePoint3d& p);
  Kv::ErrorStatus setXLine1End(const KvGePoint3d& p);
  Kv::ErrorStatus setXLine2Start(const KvGePoint3d& p);
  Kv::ErrorStatus setXLine2End(const KvGePoint3d& p);
  Kv::ErrorStatus setArcPoint(const KvGePoint3d& p);
 protected:
  int16_t kindBits() const override { return 2; }
};
class KvDbDiametricDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDbDiametricDimension);
  KvDbDiametricDimension();
  KvDbDiametricDimension(const KvGePoint3d& chordPoint, const KvGePoint3d& farChordPoint, double leaderLength,
                         const char* dimText = nullptr, KvDbObjectId dimStyle = KvDbObjectId::kNull);
  KvGePoint3d chordPoint() const;     // 15
  KvGePoint3d farChordPoint() const;  // 10
  double leaderLength() const;        // 40
  Kv::ErrorStatus setChordPoint(const KvGePoint3d& p);
  Kv::ErrorStatus setFarChordPoint(const KvGePoint3d& p);
  Kv::ErrorStatus setLeaderLength(double l);
 protected:
  int16_t kindBits() const override { return 3; }
};
class KvDbRadialDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRadialDimension);
  KvDbRadialDimension();
  KvDbRadialDimension(const KvGePoint3d& center, const KvGePoint3d& chordPoint, double leaderLength,
                      const char* dimText = nullptr, KvDbObjectId dimStyle = KvDbObjectId::kNull);
  KvGePoint3d center() const;       // 10
  KvGePoint3d chordPoint() const;   // 15
  double leaderLength() const;      // 40
  Kv::ErrorStatus setCenter(const KvGePoint3d& p);
  Kv::ErrorStatus setChordPoint(const KvGePoint3d& p);
  Kv::ErrorStatus setLeaderLength(double l);
 protected:
  int16_t kindBits() const override { return 4; }
};
class KvDb3PointAngularDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDb3PointAngularDimension);
  KvDb3PointAngularDimension();
  KvDb3PointAngularDimension(const KvGePoint3d& centerPoint, const KvGePoint3d& xLine1Point,
                             const KvGePoint3d& xLine2Point, const KvGePoint3d& arcPoint, const char* dimText = nullptr,
                             KvDbObjectId dimStyle = KvDbObjectId::kNull);
  KvGePoint3d centerPoint() const;  // 15
  KvGePoint3d xLine1Point() const;  // 13
  KvGePoint3d xLine2Point() const;  // 14
  KvGePoint3d arcPoint() const;     // 10
  Kv::ErrorStatus setCenterPoint(const KvGePoint3d& p);
  Kv::ErrorStatus setXLine1Point(const KvGePoint3d& p);
  Kv::ErrorStatus setXLine2Point(const KvGePoint3d& p);
  Kv::ErrorStatus setArcPoint(const KvGePoint3d& p);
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
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  KVDB_DRAWN
  KVDB_OUTLINED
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
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
};

// Draws the block of a dimension that has none into the database (an anonymous "*D" block) and
// names it in the dimension, which takes its measurement and, unless its text was placed by
// the user, its default text position. Block table records call it when such a dimension is
// appended to them. eInvalidInput when the defining points draw nothing.
Kv::ErrorStatus kvdbMakeDimensionBlock(KvDbDimension* dim, KvDbDatabase* db);
// A new anonymous "*D" block of the entities (put on layer 0, colour by block; the block owns
// them, one it refuses is deleted); the list is emptied. Null when the block table refuses it.
KvDbObjectId kvdbAddDimensionBlock(KvDbDatabase* db, std::vector<KvDbEntity*>& entities);
