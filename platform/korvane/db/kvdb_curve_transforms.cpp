// Transforms of the curve kinds whose data is kept as repeated groups: light-weight polylines
// and splines.
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_entity_internal.h"

using namespace kvdbent;

Kv::ErrorStatus KvDbPolyline::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  const KvGeVector3d n = normal();
  KvGeVector3d moved = m * n;
  if (moved.isZeroLength()) return Kv::eInvalidInput;
  const KvGeVector3d to = moved.normal();
  const double scale = planeScale(m, n);
  // In the new plane the vertices turn the other way round when the transform mirrors.
  const bool mirrored = m.det() < 0;
  const double elevationBefore = elevation();
  double elevationAfter = elevationBefore;
  bool first = true;
  for (KvDbField& f : m_tail) {
    switch (f.code) {
      case 10: {
        KvGePoint3d q = wcsToEcs(m * ecsToWcs({f.real[0], f.real[1], elevationBefore}, n), to);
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
