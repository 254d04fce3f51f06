// Regions on the geometry kernel's faces (see KvDbRegion in kvdb_hatches.h).
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_entity_internal.h"
#include "korvane/db/kvdb_filer.h"
#include "korvane/db/kvdb_hatches.h"
#include "korvane/ge/kvge_nurb_curve3d.h"
#include "korvane/ge/kvge_region.h"

KVRX_DEFINE_CREATABLE(KvDbRegion, KvDbGenericEntity, "REGION")

namespace {

using CurveList = std::vector<std::unique_ptr<KvGeCurve3d>>;

// The curves of a database curve: a spline's NURBS curve; any other curve along its outline
// (lines and circular or elliptical arcs, polylines with their bulges). False for another kind,
// an unbounded curve or a curve without an outline.
bool geCurvesOf(const KvDbEntity* e, CurveList& out) {
  if (!KvDbCurve::cast(e) || KvDbXline::cast(e) || KvDbRay::cast(e)) return false;
  if (const KvDbSpline* s = KvDbSpline::cast(e)) {
    auto curve = std::make_unique<KvGeNurbCurve3d>();
    if (s->getNurbCurve(*curve) != Kv::eOk) return false;
    out.push_back(std::move(curve));
    return true;
  }
  KvGeOutline outline;
  e->addOutline(outline);
  if (outline.infinite || outline.empty()) return false;
  for (const KvGeOutline::Path& path : outline.paths) {
    if (path.pieces.empty()) return false;
    KvGePoint3d at = path.start;
    for (const KvGeOutline::Piece& piece : path.pieces) {
      if (piece.isArc) out.push_back(std::make_unique<KvGeEllipArc3d>(piece.arc));
      else out.push_back(std::make_unique<KvGeLineSeg3d>(at, piece.end));
      at = piece.end;
    }
  }
  return true;
}

// A database entity for a boundary curve of the faces (null for a kind not taken).
KvDbEntity* entityOf(const KvGeCurve3d* c) {
  switch (c->type()) {
    case KvGe::kLineSeg3d: {
      auto* l = static_cast<const KvGeLineSeg3d*>(c);
      return new KvDbLine(l->startPoint(), l->endPoint());
    }
    case KvGe::kCircArc3d: {
      auto* a = static_cast<const KvGeCircArc3d*>(c);
      if (a->isClosed()) return new KvDbCircle(a->center(), a->normal(), a->radius());
      // The arc's angles run from its reference vector; the entity's from the x axis of its
      // normal's plane.
      const KvGeVector3d ref = KvGeMatrix3d::worldToPlane(a->normal()) * a->refVec();
      const double offset = std::atan2(ref.y, ref.x);
      return new KvDbArc(a->center(), a->normal(), a->radius(), a->startAng() + offset, a->endAng() + offset);
    }
    case KvGe::kEllipArc3d: {
      auto* a = static_cast<const KvGeEllipArc3d*>(c);
      return new KvDbEllipse(a->center(), a->normal(), a->majorAxis() * a->majorRadius(),
                             a->minorRadius() / a->majorRadius(), a->startAng(), a->endAng());
    }
    case KvGe::kNurbCurve3d: {
      auto* n = static_cast<const KvGeNurbCurve3d*>(c);
      KvGePoint3dArray points;
      KvGeDoubleArray knots, weights;
      for (int i = 0; i < n->numControlPoints(); ++i) points.append(n->controlPointAt(i));
      for (int i = 0; i < n->knots().length(); ++i) knots.append(n->knots()[i]);
      if (n->isRational())
        for (int i = 0; i < n->numControlPoints(); ++i) weights.append(n->weightAt(i));
      auto* s = new KvDbSpline(n->degree(), n->isRational(), n->isClosed(), false, points, knots, weights, 0, 0);
      if (s->numControlPoints() == 0) {
        delete s;
        return nullptr;
      }
      return s;
    }
    default:
      return nullptr;
  }
}

// Data of the region's kind that this host writes itself: the modeler format version alone.
bool ownGroupsOnly(const KvDbFieldList& tail) {
  for (const KvDbField& f : tail)
    if (f.code != 100 && f.code != 70) return false;
  return true;
}

}  // namespace

KvDbRegion::KvDbRegion() : KvDbGenericEntity("REGION"), m_faces(std::make_unique<KvGeRegion>()) {
  m_tail.push_back(KvDbField::ofText(100, "KvDbModelerGeometry"));
  m_tail.push_back(KvDbField::ofInt(70, 1));
}

KvDbRegion::~KvDbRegion() = default;

bool KvDbRegion::isNull() const { return !m_faces || m_faces->isEmpty(); }
int KvDbRegion::numFaces() const { return m_faces ? m_faces->numFaces() : 0; }
bool KvDbRegion::hasForeignData() const { return !m_faces; }

void KvDbRegion::setFaces(const KvGeRegion& faces) {
  *m_faces = faces;
  m_streamStale = true;
}

void KvDbRegion::syncStream() const {
  if (!m_streamStale || !m_faces) return;
  // The stream stands for the faces, which are this region's own state: bringing it up to date
  // changes nothing a reader of the region sees.
  const_cast<KvDbRegion*>(this)->keptStream() = m_faces->toStream();
  m_streamStale = false;
}

Kv::ErrorStatus KvDbRegion::createFromCurves(const KvArray<KvDbEntity*>& curves, KvArray<KvDbRegion*>& regions) {
  CurveList owned;
  for (const KvDbEntity* e : curves)
    if (!e || !geCurvesOf(e, owned)) return Kv::eInvalidInput;
  KvArray<const KvGeCurve3d*> geCurves;
  for (const auto& c : owned) geCurves.append(c.get());
  std::vector<KvGeRegion> faces;
  if (Kv::ErrorStatus es = KvGeRegion::fromCurves(geCurves, faces)) return es;
  for (const KvGeRegion& f : faces) {
    auto* r = new KvDbRegion;
    r->setFaces(f);
    regions.append(r);
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvDbRegion::booleanOper(int operation, KvDbRegion* other) {
  if (!other || other == this || operation < kBoolUnite || operation > kBoolSubtract) return Kv::eInvalidInput;
  if (!m_faces || !other->m_faces) return Kv::eNotApplicable;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (Kv::ErrorStatus es = other->assertWriteEnabled()) return es;
  KvGeRegion result(*m_faces);
  if (Kv::ErrorStatus es = result.booleanOper(static_cast<KvGeRegion::BoolOperType>(operation), *other->m_faces))
    return es;
  setFaces(result);
  noteModified();
  // The operand is used up, as the host does: it stays a valid, empty region.
  other->setFaces(KvGeRegion());
  other->noteModified();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbRegion::explode(KvArray<KvDbEntity*>& entities) const {
  if (isNull()) return Kv::eNotApplicable;
  KvArray<KvDbEntity*> made;
  auto fail = [&] {
    for (KvDbEntity* e : made) delete e;
    return Kv::eNotApplicable;
  };
  if (m_faces->numFaces() > 1) {
    for (const KvGeRegion& face : m_faces->faces()) {
      auto* r = new KvDbRegion;
      r->setFaces(face);
      made.append(r);
    }
  } else {
    KvArray<KvGeCurve3d*> curves;
    if (m_faces->getCurves(curves) != Kv::eOk) return fail();
    std::vector<std::unique_ptr<KvGeCurve3d>> owned(curves.begin(), curves.end());
    for (const auto& c : owned) {
      KvDbEntity* e = entityOf(c.get());
      if (!e) return fail();
      made.append(e);
    }
  }
  for (KvDbEntity* e : made) {
    e->setPropertiesFrom(this);
    entities.append(e);
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvDbRegion::getArea(double& area) const {
  if (!m_faces) return Kv::eNotApplicable;
  area = m_faces->area();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbRegion::getPlane(KvGePlane& plane) const {
  if (!m_faces || !m_faces->getPlane(plane)) return Kv::eNotApplicable;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbRegion::transformBy(const KvGeMatrix3d& xform) {
  if (!m_faces) return Kv::eNotApplicable;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  KvGeRegion moved(*m_faces);
  if (Kv::ErrorStatus es = moved.transformBy(xform)) return es;
  setFaces(moved);
  noteModified();
  return Kv::eOk;
}

void KvDbRegion::addOutline(KvGeOutline& out, const KvGeMatrix3d& xform, int depth) const {
  if (!m_faces) return KvDbGenericEntity::addOutline(out, xform, depth);
  KvArray<KvGeCurve3d*> curves;
  if (m_faces->getCurves(curves) != Kv::eOk) return;
  std::vector<std::unique_ptr<KvGeCurve3d>> owned(curves.begin(), curves.end());
  KvGeOutline mine;
  for (const auto& c : owned) {
    switch (c->type()) {
      case KvGe::kCircArc3d: mine.addArc(KvGeEllipArc3d(*static_cast<const KvGeCircArc3d*>(c.get()))); break;
      case KvGe::kEllipArc3d: mine.addArc(*static_cast<const KvGeEllipArc3d*>(c.get())); break;
      default: {
        // Segments as they are, splines as chords.
        const KvGeInterval range = c->getInterval();
        const int n = c->type() == KvGe::kLineSeg3d ? 1 : KvGeOutline::kChordsPerTurn;
        std::vector<KvGePoint3d> points;
        for (int i = 0; i <= n; ++i)
          points.push_back(c->evalPoint(range.lowerBound() + (range.upperBound() - range.lowerBound()) * i / n));
        mine.addPolyline(points, false, false);
      }
    }
  }
  out.append(mine.transformBy(xform));
}

Kv::ErrorStatus KvDbRegion::readFacesStream(std::string* why) {
  const std::vector<unsigned char>& stream = keptStream();
  m_streamStale = false;
  if (stream.empty()) {
    // No faces: an empty region of ours, or modeler data of another program.
    if (ownGroupsOnly(m_tail)) m_faces = std::make_unique<KvGeRegion>();
    else m_faces.reset();
    return Kv::eOk;
  }
  auto faces = std::make_unique<KvGeRegion>();
  if (Kv::ErrorStatus es = KvGeRegion::fromStream(stream.data(), stream.size(), *faces, why)) {
    m_faces.reset();
    return es;
  }
  m_faces = std::move(faces);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbRegion::dxfOutFields(KvDbDxfFiler* f) const {
  syncStream();
  return KvDbGenericEntity::dxfOutFields(f);
}

// A copy (the copy filer, written and read back at once within cloneObject) shares the faces,
// which no operation changes in place, rather than writing them to the stream and reading them
// back: copying a region costs nothing, however many faces or pending operations it holds. The
// faces travel beside the bytes, kept alive by the filer; the kept stream goes along as it
// stands and is made anew before the copy is saved.
Kv::ErrorStatus KvDbRegion::dwgOutFields(KvDbDwgFiler* f) const {
  const bool copying = f->filerType() == KvDb::kCopyFiler;
  const int shared = copying && m_faces ? f->putShared(std::make_shared<const KvGeRegion>(*m_faces)) : -1;
  if (shared < 0) syncStream();
  if (Kv::ErrorStatus es = KvDbGenericEntity::dwgOutFields(f)) return es;
  return copying ? f->writeInt32(shared) : Kv::eOk;
}

Kv::ErrorStatus KvDbRegion::dwgInFields(KvDbDwgFiler* f) {
  if (Kv::ErrorStatus es = KvDbGenericEntity::dwgInFields(f)) return es;
  if (f->filerType() == KvDb::kCopyFiler) {
    int32_t shared = -1;
    if (Kv::ErrorStatus es = f->readInt32(&shared)) return es;
    if (auto faces = std::static_pointer_cast<const KvGeRegion>(f->takeShared(shared))) {
      m_faces = std::make_unique<KvGeRegion>(*faces);
      m_streamStale = true;
      return Kv::eOk;
    }
  }
  // A stream that does not read leaves the region without faces; the stream stays for a save.
  readFacesStream();
  return Kv::eOk;
}
