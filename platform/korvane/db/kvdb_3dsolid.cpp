// 3D solids on the geometry kernel's bodies (see KvDb3dSolid in kvdb_other_entities.h).
#include <memory>

#include "korvane/db/kvdb_entity_internal.h"
#include "korvane/db/kvdb_filer.h"
#include "korvane/db/kvdb_hatches.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvane/ge/kvge_region.h"
#include "korvane/ge/kvge_solid.h"

KVRX_DEFINE_CREATABLE(KvDb3dSolid, KvDbGenericEntity, "3DSOLID")

KvDb3dSolid::KvDb3dSolid() : KvDbGenericEntity("3DSOLID"), m_body(std::make_unique<KvGeSolid>()) {
  m_tail.push_back(KvDbField::ofText(100, "KvDbModelerGeometry"));
  m_tail.push_back(KvDbField::ofInt(70, 1));
}

KvDb3dSolid::~KvDb3dSolid() = default;

bool KvDb3dSolid::isNull() const { return !m_body || m_body->isEmpty(); }
bool KvDb3dSolid::hasForeignData() const { return !m_body; }

void KvDb3dSolid::bodyChanged() {
  m_streamStale = true;
  noteModified();
}

void KvDb3dSolid::syncStream() const {
  if (!m_streamStale || !m_body) return;
  // The stream stands for the body, which is this solid's own state: bringing it up to date
  // changes nothing a reader of the solid sees.
  const_cast<KvDb3dSolid*>(this)->keptStream() = m_body->toStream();
  m_streamStale = false;
}

namespace {

// The kernel work on the body itself: a body is unchanged when its work fails, so that no copy
// of it (a copy costs as much as the body is large) is needed to keep the solid as it was.
template <class F>
Kv::ErrorStatus changeBody(KvDb3dSolid* solid, KvGeSolid* body, F work) {
  if (!body) return Kv::eNotApplicable;
  if (Kv::ErrorStatus es = solid->assertWriteEnabled()) return es;
  return work(*body);
}

Kv::ErrorStatus regionFaces(const KvDbRegion* region, const KvGeRegion*& faces) {
  if (!region) return Kv::eInvalidInput;
  faces = region->faces();
  if (!faces) return Kv::eNotApplicable;
  return faces->isEmpty() ? Kv::eInvalidInput : Kv::eOk;
}

}  // namespace

Kv::ErrorStatus KvDb3dSolid::extrude(const KvDbRegion* region, double height, double taperAngle) {
  const KvGeRegion* faces = nullptr;
  if (Kv::ErrorStatus es = regionFaces(region, faces)) return es;
  if (Kv::ErrorStatus es =
          changeBody(this, m_body.get(), [&](KvGeSolid& s) { return s.extrude(*faces, height, taperAngle); }))
    return es;
  bodyChanged();
  return Kv::eOk;
}

Kv::ErrorStatus KvDb3dSolid::revolve(const KvDbRegion* region, const KvGePoint3d& axisPoint,
                                     const KvGeVector3d& axisDir, double angleOfRevolution) {
  const KvGeRegion* faces = nullptr;
  if (Kv::ErrorStatus es = regionFaces(region, faces)) return es;
  if (Kv::ErrorStatus es = changeBody(this, m_body.get(), [&](KvGeSolid& s) {
        return s.revolve(*faces, axisPoint, axisDir, angleOfRevolution);
      }))
    return es;
  bodyChanged();
  return Kv::eOk;
}

Kv::ErrorStatus KvDb3dSolid::booleanOper(int operation, KvDb3dSolid* solid) {
  if (!solid || solid == this || operation < kBoolUnite || operation > kBoolSubtract) return Kv::eInvalidInput;
  if (!solid->m_body) return Kv::eNotApplicable;
  if (Kv::ErrorStatus es = solid->assertWriteEnabled()) return es;
  if (Kv::ErrorStatus es = changeBody(this, m_body.get(), [&](KvGeSolid& s) {
        return s.booleanOper(static_cast<KvGeSolid::BoolOperType>(operation), *solid->m_body);
      }))
    return es;
  bodyChanged();
  *solid->m_body = KvGeSolid();
  solid->bodyChanged();
  return Kv::eOk;
}

Kv::ErrorStatus KvDb3dSolid::getSlice(const KvGePlane& plane, bool getNegHalfToo, KvDb3dSolid*& negHalfSolid) {
  negHalfSolid = nullptr;
  KvGeSolid other;
  if (Kv::ErrorStatus es =
          changeBody(this, m_body.get(), [&](KvGeSolid& s) { return s.slice(plane, getNegHalfToo ? &other : nullptr); }))
    return es;
  bodyChanged();
  if (getNegHalfToo && !other.isEmpty()) {
    negHalfSolid = new KvDb3dSolid;
    negHalfSolid->setPropertiesFrom(this);
    *negHalfSolid->m_body = std::move(other);
    negHalfSolid->bodyChanged();
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvDb3dSolid::transformBy(const KvGeMatrix3d& xform) {
  if (Kv::ErrorStatus es = changeBody(this, m_body.get(), [&](KvGeSolid& s) { return s.transformBy(xform); }))
    return es;
  bodyChanged();
  return Kv::eOk;
}

Kv::ErrorStatus KvDb3dSolid::getGeomExtents(KvDbExtents& ext) const {
  KvGePoint3d lo, hi;
  if (!m_body || !m_body->getExtents(lo, hi)) return Kv::eNotApplicable;
  ext = KvDbExtents(lo, hi);
  return Kv::eOk;
}

Kv::ErrorStatus KvDb3dSolid::getVolume(double& volume) const {
  if (!m_body) return Kv::eNotApplicable;
  volume = m_body->volume();
  return Kv::eOk;
}

Kv::ErrorStatus KvDb3dSolid::getArea(double& area) const {
  if (!m_body) return Kv::eNotApplicable;
  area = m_body->area();
  return Kv::eOk;
}

Kv::ErrorStatus KvDb3dSolid::readBodyStream(std::string* why) {
  const std::vector<unsigned char>& stream = keptStream();
  m_streamStale = false;
  if (stream.empty()) {
    // No body: an empty solid of ours, or modeler data of another program.
    bool own = true;
    for (const KvDbField& f : m_tail) own = own && (f.code == 100 || f.code == 70);
    if (own) m_body = std::make_unique<KvGeSolid>();
    else m_body.reset();
    return Kv::eOk;
  }
  auto body = std::make_unique<KvGeSolid>();
  if (Kv::ErrorStatus es = KvGeSolid::fromStream(stream.data(), stream.size(), *body, why)) {
    m_body.reset();
    return es;
  }
  m_body = std::move(body);
  return Kv::eOk;
}

Kv::ErrorStatus KvDb3dSolid::dxfOutFields(KvDbDxfFiler* f) const {
  syncStream();
  return KvDbGenericEntity::dxfOutFields(f);
}

Kv::ErrorStatus KvDb3dSolid::dwgOutFields(KvDbDwgFiler* f) const {
  syncStream();
  return KvDbGenericEntity::dwgOutFields(f);
}

Kv::ErrorStatus KvDb3dSolid::dwgInFields(KvDbDwgFiler* f) {
  if (Kv::ErrorStatus es = KvDbGenericEntity::dwgInFields(f)) return es;
  // A stream that does not read leaves the solid without a body; the stream stays for a save.
  readBodyStream();
  return Kv::eOk;
}
