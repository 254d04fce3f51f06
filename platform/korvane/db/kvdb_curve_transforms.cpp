// Transforms of the curve kinds whose data is kept as repeated groups or sub-entities:
// light-weight polylines, splines and the polylines of vertices.
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_entity_internal.h"

using namespace kvdbent;

Kv::ErrorStatus KvDbPolyline::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  const KvGeVector3d n = normal();
  KvGeVector3d to;
  if (!mappedNormal(m, n, to)) return Kv::eInvalidInput;
  const double scale = planeScale(m, n);
  // In the new plane the vertices turn the other way round when the transform mirrors.
  const bool mirrored = m.det() < 0;
  const double elevationBefore = elevation();
  double elevationAfter = elevationBefore;
  bool first = true;
  for (KvDbField& f : m_tail) {
    switch (f.code) {
      case 10: {
        const KvGePoint3d q = mapOcsPoint(m, {f.real[0], f.real[1], elevationBefore}, n, to);
        f.real[0] = q.x;
        f.real[1] = q.y;
        if (first) elevationAfter = q.z;
        first = false;
        break;
      }
      case 40:
      case 41: f.real[0] *= scale; break;
      case 42:
        if (mirrored) f.real[0] = -f.real[0];
        break;
      default: break;
    }
  }
  if (const KvDbField* w = field(43)) setField(KvDbField::ofReal(43, w->real[0] * scale));
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + to));
  return setElevation(elevationAfter);
}

Kv::ErrorStatus KvDbPolylineBase::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (polylineFlags() & (8 | 16 | 64)) {
    // 3D polylines and meshes: their vertices stand in the world.
    for (const KvDbObjectId& id : m_subs)
      withSubForWrite(id, [&](KvDbObject* o) {
        if (KvDbVertex* v = KvDbVertex::cast(o)) v->setField(KvDbField::ofPoint(10, m * v->position()));
      });
    return Kv::eOk;
  }
  // A 2D polyline's vertices lie in the plane of its normal at its elevation, as a light-weight
  // polyline's: carried into the plane of the normal's image, their arcs turned the other way
  // round when the transform mirrors, their widths grown with the plane.
  const KvGeVector3d n = safeNormal(this);
  KvGeVector3d to;
  if (!mappedNormal(m, n, to)) return Kv::eInvalidInput;
  const double scale = planeScale(m, n);
  const bool mirrored = m.det() < 0;
  const double elevation = pointField(10).z;
  const double elevationAfter = mapOcsPoint(m, {0, 0, elevation}, n, to).z;
  for (const KvDbObjectId& id : m_subs)
    withSubForWrite(id, [&](KvDbObject* o) {
      KvDbVertex* v = KvDbVertex::cast(o);
      if (!v) return;
      const KvGePoint3d p = v->position();
      const KvGePoint3d q = mapOcsPoint(m, {p.x, p.y, elevation}, n, to);
      v->setField(KvDbField::ofPoint(10, {q.x, q.y, elevationAfter}));
      for (int code : {40, 41})
        if (const KvDbField* w = v->field(code)) v->setField(KvDbField::ofReal(code, w->real[0] * scale));
      if (const KvDbField* b = v->field(42); b && mirrored) v->setField(KvDbField::ofReal(42, -b->real[0]));
      if (const KvDbField* t = v->field(50)) v->setField(KvDbField::ofReal(50, mapOcsAngle(m, t->real[0], n, to)));
    });
  for (int code : {40, 41})
    if (const KvDbField* w = field(code)) setField(KvDbField::ofReal(code, w->real[0] * scale));
  setField(KvDbField::ofPoint(10, {0, 0, elevationAfter}));
  return setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + to));
}

Kv::ErrorStatus KvDbSpline::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  for (KvDbField& f : m_tail) {
    if (f.code != 10 && f.code != 11) continue;
    KvGePoint3d q = m * f.point();
    f.real[0] = q.x;
    f.real[1] = q.y;
    f.real[2] = q.z;
  }
  noteGroupsChanged();
  for (int code : {12, 13}) {
    const KvDbField* t = field(code);
    if (!t) continue;
    KvGeVector3d v = m * t->vector();
    setField(KvDbField::ofPoint(code, KvGePoint3d::kOrigin + v));
  }
  if (const KvDbField* nf = field(210)) {
    KvGeVector3d v = m * nf->vector();
    if (!v.isZeroLength()) setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + v.normal()));
  }
  noteModified();
  return Kv::eOk;
}
