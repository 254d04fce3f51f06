// The other entity kinds: points, solids, traces and 3D faces, paper-space viewports, and the
// 3D solids kept as their groups.
#pragma once

#include <memory>
#include <string>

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
  // A viewport stands upright on its sheet: moved, or scaled evenly (showing the same part of
  // the model, larger or smaller); eNotApplicable (nothing changed) for a matrix that turns,
  // mirrors or stretches it.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  KVDB_OUTLINED
};

class KvDbRegion;
class KvGePlane;
class KvGeSolid;

// 3DSOLID: a solid body of the geometry kernel (KvGeSolid, kvge_solid.h), empty until a sweep,
// a revolution or a Boolean operation gives it one. In a drawing file a solid of this host is
// written with modeler format version 1 and no modeler-data lines; its body follows as the body
// stream in 310 chunks after the stream marker, and the binary filing (undo, copies) carries the
// same stream after the groups. A 3DSOLID another program wrote keeps its groups and its data,
// is written back unchanged and has no body: the kernel operations answer eNotApplicable on it.
// A stream that does not read leaves the solid without a body, its groups and the stream kept
// as they came.
class KvDb3dSolid : public KvDbGenericEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDb3dSolid);
  // An empty solid of this host.
  KvDb3dSolid();
  ~KvDb3dSolid() override;

  // The body becomes the region swept along its normal by a signed height, its section
  // narrowing along the sweep by the taper angle (radians; negative widens). eInvalidInput for
  // a null or empty region, a zero height or a taper of a quarter turn or more; eNotApplicable
  // for a region or solid of another program's data or a failure of the kernel (a taper that
  // closes the section first). The solid is unchanged on failure.
  Kv::ErrorStatus extrude(const KvDbRegion* region, double height, double taperAngle = 0);
  // The body becomes the region turned about the axis by a signed angle (radians, at most a full
  // turn). eInvalidInput for a null or empty region, a zero axis or angle, or an axis in the
  // region's plane that crosses the region; otherwise as extrude.
  Kv::ErrorStatus revolve(const KvDbRegion* region, const KvGePoint3d& axisPoint, const KvGeVector3d& axisDir,
                          double angleOfRevolution);
  enum BoolOperType { kBoolUnite = 0, kBoolIntersect = 1, kBoolSubtract = 2 };
  // This body united with (0), intersected with (1) or less (2) the other solid's, which is
  // emptied. eInvalidInput for another operation, a null solid or the solid itself,
  // eNotApplicable for another program's data or a failure of the kernel (both unchanged). A
  // subtraction is held back by the body (see KvGeSolid::booleanOper): a failure of the kernel
  // on it is found when the body is next needed, and that subtraction then takes nothing away.
  Kv::ErrorStatus booleanOper(int operation, KvDb3dSolid* solid);
  // Keeps the part of the body on the side the plane's normal points to. With getNegHalfToo the
  // other part becomes a new solid (outside any database, the caller's; null when that part is
  // empty), with this solid's properties. eNotApplicable for another program's data or a
  // failure of the kernel (nothing changes).
  Kv::ErrorStatus getSlice(const KvGePlane& plane, bool getNegHalfToo, KvDb3dSolid*& negHalfSolid);
  // Under a matrix that keeps angles (eInvalidInput for another; eNotApplicable for another
  // program's data).
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  // The box round the body (eNotApplicable for an empty solid or another program's data).
  Kv::ErrorStatus getGeomExtents(KvDbExtents& ext) const override;
  // Mass properties: 0 for an empty solid, eNotApplicable for another program's data.
  Kv::ErrorStatus getVolume(double& volume) const;
  Kv::ErrorStatus getArea(double& area) const;
  // No body: empty, or another program's data.
  bool isNull() const;
  // Whether this solid holds data of another program (modeler data, or a stream that did not
  // read), which it keeps but cannot work on.
  bool hasForeignData() const;

  // For the file readers: reads the body from the stream kept with the solid's groups. eOk (also
  // when there is no stream), else eInvalidInput with why saying what failed; the solid is then
  // without a body and keeps the stream as it came.
  Kv::ErrorStatus readBodyStream(std::string* why = nullptr);
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* f) const override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* f) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* f) override;

 private:
  // After the body changed: the stream is made anew when next written.
  void bodyChanged();
  // The kept stream made anew from the body when it changed since it was written last.
  void syncStream() const;
  std::unique_ptr<KvGeSolid> m_body;  // null: another program's data
  mutable bool m_streamStale = false;
};
