// Host database entities to new neutral entities, and neutral entities to new host entities
// outside any database, each with the common entity data.
#include <cmath>
#include <memory>
#include <typeinfo>

#include "korvane/db/kvdb.h"
#include "korvm/mv/mv_korv/mv_cast.h"
#include "mavren/mv_system.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

double tol() { return MvSystem::tolerance().equalPoint(); }

template <class T>
const T* as(const KvDbEntity* e) {
  return T::cast(e);
}

// The neutral kind's common data copied on the way out; the result as the base kind.
template <class Host>
MvDbEntity* finish(std::unique_ptr<MvDbEntity> out, const Host* host) {
  if (out) MvCast::copyEntData(host, out.get());
  return out.release();
}

// The counterpart for new host entities. The database is only passed on: the entity is not added
// to it, and the caller owns the returned pointer.
template <class Neutral>
KvDbEntity* finish(std::unique_ptr<KvDbEntity> out, const Neutral* neutral, KvDbDatabase* db) {
  if (out) MvCast::copyEntData(neutral, out.get(), db);
  return out.release();
}

// A lightweight or 2D polyline's neutral form: the closing rule for an open polyline whose last
// vertex lies on its first.
MvDbEntity* closedAsHost(std::unique_ptr<MvDbPolyline> poly, bool closed) {
  // An open host polyline (0,0), (4,0), (4,3), (0,0) loses its last vertex and becomes a closed
  // triangle; the closing segment from (4,3) replaces the one that led to the dropped vertex.
  // Keeping both would leave a segment of no length. A polyline the host calls closed keeps its
  // vertices.
  if (!closed && poly->isClosed()) {
    poly->removeLastVertex();
    closed = true;
  }
  poly->setClosed(closed);
  return poly.release();
}

}  // namespace

// ---------------------------------------------------------------- host to neutral

int MvCast::copyEntData(const KvDbEntity* from, MvDbEntity* to) {
  // Null on either side is not reported as an error, so callers cannot tell from the result that
  // nothing was copied.
  if (!from || !to) return 0;
  if (!from->layerId().isNull()) to->setLayer(from->layer());
  to->setLinestyle(from->linetype());
  to->setLinestyleScale(from->linetypeScale());
  to->setVisibility(from->visibility() == KvDb::kVisible);
  to->setLineWeight(from->lineWeight());
  to->setColor(mvCast(from->color()));
  // An entity that is not in a database has a null object id. It is given a null handle here, and
  // the neutral entity then keeps whatever handle it has.
  const KvDbHandle handle = from->objectId().isNull() ? KvDbHandle() : from->objectId().handle();
  if (!handle.isNull()) to->setHandle(MvHnd(handle.value()));
  // The wrapper holds the chain while it is read into the dictionary. An entity without extended
  // data skips the block, leaving the neutral side's data as it was.
  if (KvRbChain xdata{from->xData()}) {
    MvXDataDict dict;
    resbuf2VarDict(xdata.get(), dict);
    to->setXData(dict);
  }
  return 0;
}

MvDbEntity* MvCast::from(const KvDbPoint* point) {
  if (!point) return nullptr;
  return finish(std::make_unique<MvDbPoint>(mvCast(point->position())), point);
}

MvDbEntity* MvCast::from(const KvDbLine* line) {
  if (!line) return nullptr;
  return finish(std::make_unique<MvDbLine>(mvCast(line->startPoint()), mvCast(line->endPoint())), line);
}

MvDbEntity* MvCast::from(const KvDbRay* ray) {
  if (!ray) return nullptr;
  return finish(std::make_unique<MvDbRay>(mvCast(ray->basePoint()), mvCast(ray->unitDir())), ray);
}

MvDbEntity* MvCast::from(const KvDbXline* line) {
  if (!line) return nullptr;
  return finish(std::make_unique<MvDbXLine>(mvCast(line->basePoint()), mvCast(line->unitDir())), line);
}

MvDbEntity* MvCast::from(const KvDbCircle* circle) {
  if (!circle) return nullptr;
  return finish(std::make_unique<MvDbCircle>(mvCast(circle->center()), circle->radius(), mvCast(circle->normal())),
                circle);
}

MvDbEntity* MvCast::from(const KvDbArc* arc) {
  if (!arc) return nullptr;
  KvGePoint3d s, e;
  arc->getStartPoint(s);
  arc->getEndPoint(e);
  const KvGePoint3d c = arc->center();
  // The ends are passed as vectors from the centre and not as angles, so the neutral arc does not
  // depend on where the host puts its angle zero.
  return finish(std::make_unique<MvDbArc>(mvCast(c), arc->radius(), mvCast(s - c), mvCast(e - c), mvCast(arc->normal())),
                arc);
}

MvDbEntity* MvCast::from(const KvDbEllipse* ellipse) {
  if (!ellipse) return nullptr;
  const MvPoint c = mvCast(ellipse->center());
  const MvVector n = mvCast(ellipse->normal()), major = mvCast(ellipse->majorAxis());
  // The host keeps the minor radius as a ratio: a major axis of length 10 with ratio 0.4 gives r =
  // 4.
  const double R = major.length(), r = R * ellipse->radiusRatio();
  KvGePoint3d s, e;
  ellipse->getStartPoint(s);
  ellipse->getEndPoint(e);
  const MvVector sv = mvCast(s) - c, ev = mvCast(e) - c;
  std::unique_ptr<MvDbEntity> out;
  // The host uses one class for whole ellipses and elliptical arcs, the neutral side two. Start
  // and end in the same direction from the centre mean a whole ellipse; the vectors are normalized
  // so that only direction is compared.
  if (sv.normal().isEqualTo(ev.normal(), MvSystem::tolerance())) out = std::make_unique<MvDbEllipse>(c, major, R, r, n);
  else out = std::make_unique<MvDbEllArc>(c, major, R, r, sv, ev, n);
  return finish(std::move(out), ellipse);
}

MvDbEntity* MvCast::from(const KvDbPolyline* polyline) {
  if (!polyline) return nullptr;
  auto poly = std::make_unique<MvDbPolyline>();
  if (poly->setNormal(mvCast(polyline->normal())) != 0) return nullptr;
  // A polyline of one width gives each vertex that width: the neutral side keeps widths per
  // vertex, and a width of -1 (none) is no width a vertex can have.
  double constant = -1;
  // A failed call means that the widths differ between vertices. The value is set back to -1 since
  // the loop below decides by its sign where the widths come from.
  if (polyline->constantWidth(constant) != Kv::eOk) constant = -1;
  for (unsigned i = 0; i < polyline->numVerts(); ++i) {
    KvGePoint3d p;
    double bulge, sw = constant, ew = constant;
    // One unreadable vertex ends the whole conversion, since skipping it would change the shape
    // without notice. The unique_ptr then destroys what was built so far.
    if (polyline->getPointAt(i, p) != Kv::eOk || polyline->getBulgeAt(i, bulge) != Kv::eOk) return nullptr;
    if (constant < 0 && polyline->getWidthsAt(i, sw, ew) != Kv::eOk) return nullptr;
    if (poly->addVertex(static_cast<int>(i), mvCast(p), bulge, sw, ew) != 0) return nullptr;
  }
  // The closing rule looks at the last vertex, so it can run only after the loop. Its raw pointer
  // goes straight back into a unique_ptr for finish.
  return finish(std::unique_ptr<MvDbEntity>(closedAsHost(std::move(poly), polyline->isClosed())), polyline);
}

MvDbEntity* MvCast::from(const KvDb2dPolyline* polyline) {
  if (!polyline) return nullptr;
  auto poly = std::make_unique<MvDbPolyline>();
  if (poly->setNormal(mvCast(polyline->normal())) != 0) return nullptr;
  // The iterator is a new object that belongs to the caller, hence the unique_ptr.
  std::unique_ptr<KvDbObjectIterator> it(polyline->vertexIterator());
  if (!it) return nullptr;
  int index = 0;
  for (it->start(); !it->done(); it->step()) {
    KvDbObjectPointer<KvDb2dVertex> vertex(it->objectId(), KvDb::kForRead);
    if (vertex.openStatus() != Kv::eOk) return nullptr;
    // The position is asked of the polyline and not of the vertex, because neutral vertices are
    // world points; the way back converts them from world coordinates again. Widths are taken
    // vertex by vertex, with no case for a constant width.
    if (poly->addVertex(index++, mvCast(polyline->vertexPosition(*vertex.get())), vertex->bulge(), vertex->startWidth(),
                        vertex->endWidth()) != 0)
      return nullptr;
  }
  return finish(std::unique_ptr<MvDbEntity>(closedAsHost(std::move(poly), polyline->isClosed())), polyline);
}

MvDbEntity* MvCast::from(const KvDbBlockReference* reference) {
  if (!reference) return nullptr;
  // The neutral reference names its block, so the block's record has to be opened to read the
  // name. Position, scale and rotation all travel in the one block transform.
  KvDbObjectPointer<KvDbBlockTableRecord> record(reference->blockTableRecord(), KvDb::kForRead);
  if (record.openStatus() != Kv::eOk) return nullptr;
  return finish(std::make_unique<MvDbBlockRef>(record->getName(), mvCast(reference->blockTransform())), reference);
}

MvDbEntity* MvCast::from(const KvDbEntity* e) {
  if (!e) return nullptr;
  // Curves are sorted out first. A curve of a kind not listed returns null at once and does not go
  // on to the tests for the other entities.
  if (KvDbCurve::cast(e)) {
    if (auto* c = as<KvDbLine>(e)) return from(c);
    if (auto* c = as<KvDbArc>(e)) return from(c);
    if (auto* c = as<KvDbCircle>(e)) return from(c);
    if (auto* c = as<KvDbPolyline>(e)) return from(c);
    if (auto* c = as<KvDbEllipse>(e)) return from(c);
    if (auto* c = as<KvDbSpline>(e)) return from(c);
    if (auto* c = as<KvDbRay>(e)) return from(c);
    if (auto* c = as<KvDbXline>(e)) return from(c);
    if (auto* c = as<KvDb2dPolyline>(e)) return from(c);
    return nullptr;
  }
  // Dimensions, texts, hatches and regions come with their own conversions.
  if (auto* d = as<KvDbDimension>(e)) return from(d);
  if (auto* p = as<KvDbPoint>(e)) return from(p);
  if (auto* t = as<KvDbText>(e)) return from(t);
  if (auto* r = as<KvDbBlockReference>(e)) return from(r);
  if (auto* h = as<KvDbHatch>(e)) return from(h);
  if (auto* r = as<KvDbRegion>(e)) return from(r);
  return nullptr;
}

// ---------------------------------------------------------------- neutral to host

int MvCast::copyEntData(const MvDbEntity* from, KvDbEntity* to, KvDbDatabase*) {
  if (!from || !to) return 0;
  // An empty layer or linetype name means that none was given, and the host entity keeps the one
  // it has. The results of the setters are not looked at, so a refused name does not stop the
  // conversion. The handle is not carried in this direction.
  if (!from->layer().isEmpty()) to->setLayer(from->layer().c_str());
  if (!from->linestyle().isEmpty()) to->setLinetype(from->linestyle().c_str());
  to->setLinetypeScale(from->linestyleScale());
  to->setVisibility(from->visibility() ? KvDb::kVisible : KvDb::kInvisible);
  to->setLineWeight(static_cast<int16_t>(from->lineWeight()));
  to->setColor(mvCast(from->color()));
  MvXDataDict dict;
  from->xData(dict);
  resbuf* list = nullptr;
  // The temporary wrapper lives until the end of this statement, so the list is still held while
  // setXData reads it. If the dictionary does not convert, the entity goes without extended data
  // and the result is still 0.
  if (varDict2Resbuf(dict, list) == 0) to->setXData(KvRbChain(list).get());
  return 0;
}

KvDbEntity* MvCast::from(const MvDbPoint* point, KvDbDatabase* db) {
  if (!point) return nullptr;
  return finish(std::make_unique<KvDbPoint>(mvCast(point->position())), point, db);
}

KvDbEntity* MvCast::from(const MvDbLine* line, KvDbDatabase* db) {
  if (!line) return nullptr;
  return finish(std::make_unique<KvDbLine>(mvCast(line->startPoint()), mvCast(line->endPoint())), line, db);
}

KvDbEntity* MvCast::from(const MvDbRay* ray, KvDbDatabase* db) {
  if (!ray) return nullptr;
  auto out = std::make_unique<KvDbRay>();
  out->setBasePoint(mvCast(ray->basePoint()));
  // The host wants a unit direction, so a normalized copy is passed and the neutral direction may
  // have any length. A refusal gives no ray; the xline below follows the same rule.
  if (out->setUnitDir(mvCast(ray->direction().normal())) != Kv::eOk) return nullptr;
  return finish(std::move(out), ray, db);
}

KvDbEntity* MvCast::from(const MvDbXLine* line, KvDbDatabase* db) {
  if (!line) return nullptr;
  auto out = std::make_unique<KvDbXline>();
  out->setBasePoint(mvCast(line->basePoint()));
  if (out->setUnitDir(mvCast(line->direction().normal())) != Kv::eOk) return nullptr;
  return finish(std::move(out), line, db);
}

KvDbEntity* MvCast::from(const MvDbCircle* circle, KvDbDatabase* db) {
  // Written as a negated "greater than" so that a radius that is not a number is refused too,
  // since every comparison with it is false. The arc and ellipse tests use the same form.
  if (!circle || !(std::abs(circle->radius()) > tol())) return nullptr;
  // Mind the argument order: the host takes the normal before the radius, the neutral circle the
  // radius before the normal.
  return finish(std::make_unique<KvDbCircle>(mvCast(circle->center()), mvCast(circle->normal()), circle->radius()), circle,
                db);
}

KvDbEntity* MvCast::from(const MvDbArc* arc, KvDbDatabase* db) {
  if (!arc || !(std::abs(arc->radius()) > tol())) return nullptr;
  const MvVector& n = arc->normal();
  // The sweep is measured about the arc's normal, so reversing the normal would select the other
  // part of the circle.
  const double sweep = arc->startVector().dirAngleTo(arc->endVector(), n);
  auto out = std::make_unique<KvDbArc>(mvCast(arc->center()), arc->radius(), 0, sweep);
  // The normal has to be set before the start point is read, because it decides where the
  // reference axis lies. The start angle must still be 0 at that moment.
  if (out->setNormal(mvCast(n)) != Kv::eOk) return nullptr;
  // Angle 0 of the host arc lies on its own reference axis: measure the start from there.
  KvGePoint3d start;
  out->getStartPoint(start);
  // d runs from the arc's start to the reference axis, so the start lies at -d. For a start at 90°
  // and an end at 180° the sweep is 90 and d is 270: the angles become -270 and -180, which are
  // 90° and 180°.
  const double d = arc->startVector().dirAngleTo(mvCast(start) - arc->center(), n);
  out->setStartAngle(-d);
  out->setEndAngle(sweep - d);
  return finish(std::move(out), arc, db);
}

KvDbEntity* MvCast::from(const MvDbEllipse* ellipse, KvDbDatabase* db) {
  if (!ellipse) return nullptr;
  const MvVector& n = ellipse->normal();
  const double major = ellipse->majorRadius(), minor = ellipse->minorRadius();
  // The host's major axis is the longer one; the ratio passed is the smaller radius over it.
  const MvVector direction = (minor > major ? n.cross(ellipse->majorAxis()) : ellipse->majorAxis()).normal();
  // Radii of 2 along the major axis and 5 along the minor give R = 5, a ratio of 0.4 and the
  // direction across the neutral major axis. Two zero radii make the ratio not a number, but the
  // test below refuses R first.
  const double R = std::max(major, minor), ratio = std::min(major, minor) / R;
  if (!(std::abs(R) > tol()) || !(std::abs(ratio) > tol())) return nullptr;
  auto out = std::make_unique<KvDbEllipse>();
  if (out->set(mvCast(ellipse->center()), mvCast(n), mvCast(direction * R), ratio, 0, kTwoPi) != Kv::eOk) return nullptr;
  return finish(std::move(out), ellipse, db);
}

KvDbEntity* MvCast::from(const MvDbEllArc* arc, KvDbDatabase* db) {
  if (!arc) return nullptr;
  const MvVector& n = arc->normal();
  // These are copies because normalize works in place. The cross product with the normal gives the
  // direction of the minor radius within the plane.
  MvVector M = arc->majorAxis(), m = M.cross(n);
  const double R = arc->majorRadius(), r = arc->minorRadius();
  if (!(std::abs(R) > tol()) || !(std::abs(arc->radiusRatio()) > tol())) return nullptr;
  if (M.normalize() != 0 || m.normalize() != 0) return nullptr;
  // With the minor radius clearly the larger, the host's major axis runs along the minor one
  // and the ratio is taken the other way round.
  const bool swapped = R - r < -tol();
  // With R = 2 and r = 5 the axis is m times 5 and the ratio 0.4; with R = 5 and r = 2 it is M
  // times 5 and the ratio is the arc's own.
  const MvVector axis = swapped ? m * r : M * R;
  const double ratio = swapped ? R / r : arc->radiusRatio();
  auto out = std::make_unique<KvDbEllipse>();
  if (out->set(mvCast(arc->center()), mvCast(n), mvCast(axis), ratio, 0, kTwoPi) != Kv::eOk) return nullptr;
  // The whole ellipse set above is now cut to the arc. Both angles are measured from the axis
  // really passed, so they stay right after a swap: with M along x and the normal along z, m
  // points to -y, and a start along x gets 90°.
  out->setStartAngle(axis.dirAngleTo(arc->startVector(), n));
  out->setEndAngle(axis.dirAngleTo(arc->endVector(), n));
  return finish(std::move(out), arc, db);
}

// Bit 0 of kind selects the result: clear gives a KvDbPolyline, set gives a KvDb2dPolyline. Both
// paths share the normal, the elevation and the vertex conversion prepared first.
KvDbCurve* MvCast::from(const MvDbPolyline* polyline, KvDbDatabase* db, int kind) {
  if (!polyline) return nullptr;
  const int count = polyline->numVerts();
  MvVector unit = polyline->normal();
  if (unit.normalize() != 0) return nullptr;
  double constant = -1;
  // The neutral call answers with a bool, not a status. As in the other direction, -1 marks widths
  // that differ by vertex.
  if (!polyline->constantWidth(constant)) constant = -1;
  MvPlane plane;
  if (polyline->getPlane(plane) != 0) return nullptr;
  double a, b, c, d;
  // For the plane z = 5 and a normal of +z, coefficients (0,0,1,-5) give 5 · 1 = 5. If the plane's
  // own normal points down they are (0,0,-1,5), and -5 · -1 is again 5.
  plane.getCoefficients(a, b, c, d);
  // The plane's distance from the origin along the normal (the coefficients are of unit length
  // along the plane's own normal, which may point the other way).
  const double elevation = -d * (a * unit.x + b * unit.y + c * unit.z);
  const double nn[3] = {unit.x, unit.y, unit.z};
  // Turns a world vertex into the coordinate system of the polyline's normal. There z is the
  // height along the normal, and x and y are what the host polyline stores. False means that the
  // vertex could not be read or converted.
  auto toPlane = [&](int i, KvGePoint3d& q) {
    MvPoint p;
    if (polyline->getPointAt(i, p) != 0) return false;
    const double w[3] = {p.x, p.y, p.z};
    double e[3];
    if (kvdbWcs2Ecs(w, e, nn, 0) != RTNORM) return false;
    q = {e[0], e[1], e[2]};
    return true;
  };
  if (!(kind & 1)) {
    auto out = std::make_unique<KvDbPolyline>();
    out->setNormal(mvCast(unit));
    if (constant >= 0) out->setConstantWidth(constant);
    for (int i = 0; i < count; ++i) {
      KvGePoint3d q;
      double bulge, sw = -1, ew = -1;
      if (!toPlane(i, q) || polyline->getBulgeAt(i, bulge) != 0) return nullptr;
      if (constant < 0 && polyline->getWidthsAt(i, sw, ew) != 0) return nullptr;
      if (constant >= 0) sw = ew = constant;
      // Only x and y go into the vertex; the height dropped here comes back through setElevation
      // after the loop.
      if (out->addVertexAt(static_cast<unsigned>(i), {q.x, q.y}, bulge, sw, ew) != Kv::eOk) return nullptr;
    }
    out->setElevation(elevation);
    if (polyline->isClosed()) out->setClosed(true);
    // The common data is copied directly and not through finish, which returns the base entity
    // kind, while this method promises a curve.
    copyEntData(polyline, out.get(), db);
    return out.release();
  }
  auto out = std::make_unique<KvDb2dPolyline>();
  // A constant width goes to the polyline's default widths, and the vertices below then keep 0 for
  // their own.
  if (constant >= 0 &&
      (out->setDefaultStartWidth(constant) != Kv::eOk || out->setDefaultEndWidth(constant) != Kv::eOk))
    return nullptr;
  out->setNormal(mvCast(unit));
  for (int i = 0; i < count; ++i) {
    KvGePoint3d q;
    double bulge, sw = 0, ew = 0;
    if (!toPlane(i, q) || polyline->getBulgeAt(i, bulge) != 0) return nullptr;
    if (constant < 0 && polyline->getWidthsAt(i, sw, ew) != 0) return nullptr;
    auto vertex = std::make_unique<KvDb2dVertex>(q, bulge, sw, ew);
    // The polyline takes over the vertex only when the append succeeds, so release comes after the
    // check. Released earlier, a refused vertex would leak; not released at all, it would be
    // destroyed twice.
    if (out->appendVertex(vertex.get()) != Kv::eOk) return nullptr;
    vertex.release();
  }
  out->setElevation(elevation);
  if (polyline->isClosed()) out->makeClosed();
  copyEntData(polyline, out.get(), db);
  return out.release();
}

KvDbEntity* MvCast::from(const MvDbBlockRef* reference, KvDbDatabase* db) {
  // Unlike the other kinds, a block reference cannot be made without a database, since its block
  // is looked up there by name.
  if (!reference || !db) return nullptr;
  KvDbBlockTable* table = nullptr;
  if (db->getSymbolTable(table, KvDb::kForRead) != Kv::eOk) return nullptr;
  KvDbObjectId id;
  // The status is kept so that the table is closed before any return, whether the name was found
  // or not.
  const Kv::ErrorStatus es = table->getAt(reference->blockName().c_str(), id);
  table->close();
  if (es != Kv::eOk || id.isNull()) return nullptr;
  // The reference starts at the origin, and the transform then sets its whole placement. Giving a
  // position here as well would state it twice.
  auto out = std::make_unique<KvDbBlockReference>(KvGePoint3d::kOrigin, id);
  if (out->setBlockTransform(mvCast(reference->transformation())) != Kv::eOk) return nullptr;
  return finish(std::move(out), reference, db);
}

KvDbEntity* MvCast::from(const MvDbEntity* e, KvDbDatabase* db, int kind) {
  if (!e) return nullptr;
  // The commonest kinds by their exact type first: no kind below derives from another, so each
  // is the one the casts would find, without a cast for every kind before it.
  const std::type_info& type = typeid(*e);
  if (type == typeid(MvDbLine)) return from(static_cast<const MvDbLine*>(e), db);
  if (type == typeid(MvDbArc)) return from(static_cast<const MvDbArc*>(e), db);
  if (type == typeid(MvDbCircle)) return from(static_cast<const MvDbCircle*>(e), db);
  if (type == typeid(MvDbPolyline)) return from(static_cast<const MvDbPolyline*>(e), db, kind);
  if (type == typeid(MvDbText)) return from(static_cast<const MvDbText*>(e), db, 0);
  // The four curve kinds tested above appear again because typeid matches only the exact type; an
  // object of a class derived from one of them is found by these casts. Only polylines make use of
  // kind.
  if (dynamic_cast<const MvDbCurve*>(e)) {
    if (auto* c = dynamic_cast<const MvDbLine*>(e)) return from(c, db);
    if (auto* c = dynamic_cast<const MvDbArc*>(e)) return from(c, db);
    if (auto* c = dynamic_cast<const MvDbCircle*>(e)) return from(c, db);
    if (auto* c = dynamic_cast<const MvDbPolyline*>(e)) return from(c, db, kind);
    if (auto* c = dynamic_cast<const MvDbEllipse*>(e)) return from(c, db);
    if (auto* c = dynamic_cast<const MvDbEllArc*>(e)) return from(c, db);
    if (auto* c = dynamic_cast<const MvDbSpline*>(e)) return from(c, db);
    if (auto* c = dynamic_cast<const MvDbXLine*>(e)) return from(c, db);
    if (auto* c = dynamic_cast<const MvDbRay*>(e)) return from(c, db);
    return nullptr;  // loops become regions with the region conversions
  }
  // Dimensions go to the dispatcher for the base dimension kind, which sorts out the six kinds
  // itself and returns null for others.
  if (auto* d = dynamic_cast<const MvDbDimension*>(e)) return from(d, db);
  if (auto* p = dynamic_cast<const MvDbPoint*>(e)) return from(p, db);
  if (auto* t = dynamic_cast<const MvDbText*>(e)) return from(t, db, 0);
  if (auto* r = dynamic_cast<const MvDbBlockRef*>(e)) return from(r, db);
  if (auto* h = dynamic_cast<const MvDbHatch*>(e)) return from(h, db);
  if (auto* r = dynamic_cast<const MvDbRegion*>(e)) return from(r, db);
  return nullptr;
}
