// The other entity kinds: points, solids, traces and 3D faces, paper-space viewports, and the
// 3D solids kept as their groups.
#pragma once

#include "korvane/db/kvdb_entity.h"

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
  KVDB_DRAWN
  KVDB_OUTLINED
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
  KVDB_DRAWN
  KVDB_OUTLINED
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
  KVDB_OUTLINED
};

// Kinds the host knows by name and keeps as groups.
class KvDb3dSolid : public KvDbGenericEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDb3dSolid);
  KvDb3dSolid() : KvDbGenericEntity("3DSOLID") {}
};
