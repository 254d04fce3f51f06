// Dimensions and leaders: the dimension kinds, leaders and feature control frames (TOLERANCE).
#pragma once

#include "korvane/db/kvdb_curves.h"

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
