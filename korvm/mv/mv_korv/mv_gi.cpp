/*
 * Draws neutral entities by turning them into calls on the host's traits and raw geometry, or into
 * short-lived host entities that draw themselves. The dispatch finds the concrete kind with
 * dynamic casts and hands over to that kind's overload, which checks visibility, sets properties,
 * sets the marker and then draws. That order matters because traits apply to the geometry that
 * follows them. Regions go down through loops to single edges, and the inner calls get no
 * properties and a marker variable of their own, so what the outer entity set stays in force.
 */
#include "korvm/mv/mv_korv/mv_gi.h"

#include <memory>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dimensions.h"
#include "korvm/mv/mv_korv/mv_cast.h"

namespace {

// What every kind does first: nothing for an invisible entity, else its properties when asked.
bool begin(const MvDbEntity& e, KvGiCommonDraw* cd, bool setProperties) {
  // A null draw is treated like an invisible entity: the callers answer 0 and leave both traits
  // and counter untouched.
  if (!cd || !e.visibility()) return false;
  if (setProperties) MvGi::setProperties(e, cd);
  return true;
}

// Rays, construction lines and arcs: marked from 0 on, the counter left alone.
void setFixedMarker(int marker, KvGiCommonDraw* cd) {
  // With the counter at 5, two arcs in a row both get marker 5. A line drawn after them also gets
  // 5 and moves the counter to 6.
  if (marker >= 0) cd->subEntityTraits().setSelectionMarker(marker);
}

// A temporary host entity drawn through its own world draw.
int drawHost(KvDbEntity* host, KvGiWorldDraw* wd) {
  // Ownership is taken before anything else, so the entity is deleted on each way out. Null means
  // the conversion failed.
  std::unique_ptr<KvDbEntity> owned(host);
  if (!owned) return 1;
  owned->worldDraw(wd);
  return 0;
}

// The id of a named record of one of the database's tables; null when there is none.
template <class Table>
KvDbObjectId recordOf(KvDbObjectId tableId, const char* name) {
  KvDbObjectPointer<Table> table(tableId, KvDb::kForRead);
  KvDbObjectId id;
  // A table that will not open and a name that is not in it both give a null id, which
  // setProperties takes as "leave that trait as it is".
  if (!table || table->getAt(name, id) != Kv::eOk) return KvDbObjectId();
  return id;
}

KvDbDatabase* contextDatabase(KvGiCommonDraw* cd) {
  KvGiContext* context = cd->context();
  return context ? context->database() : nullptr;
}

}  // namespace

void MvGi::setSelMarker(int& marker, KvGiCommonDraw* cd) {
  // The old value is the one used: a counter of 3 sets marker 3 and becomes 4. At 0 or below it
  // does not move, which lets callers switch marking off with -1.
  if (marker > 0) cd->subEntityTraits().setSelectionMarker(marker++);
}

int MvGi::setProperties(const MvDbEntity& entity, KvGiCommonDraw* cd) {
  if (!cd) return 0;
  KvGiSubEntityTraits& traits = cd->subEntityTraits();
  // Without a database there is nothing to look names up in, so layer and linetype keep their
  // current traits. Colour and lineweight need no lookup and are set either way.
  if (KvDbDatabase* db = contextDatabase(cd)) {
    KvDbObjectId layer = recordOf<KvDbLayerTable>(db->layerTableId(), entity.layer().c_str());
    if (!layer.isNull()) traits.setLayer(layer);
    KvDbObjectId linetype = recordOf<KvDbLinetypeTable>(db->linetypeTableId(), entity.linestyle().c_str());
    if (!linetype.isNull()) traits.setLineType(linetype);
  }
  const MvColor& color = entity.color();
  uint8_t red = 0, green = 0, blue = 0;
  if (color.type() == MvColor::kTrueColor && color.getRgb(red, green, blue)) {
    traits.setTrueColor(KvCmColor(red, green, blue));  // by colour (method 194)
  } else if (color.type() == MvColor::kByLayer) {
    traits.setColor(256);
  } else {
    // The type number doubles as the colour index here, the same assumption mvCast makes for
    // MvColor. Changing the numbering of the types would change the drawn colours in both places.
    traits.setColor(static_cast<int16_t>(color.type()));
  }
  traits.setLineWeight(static_cast<int16_t>(entity.lineWeight()));
  return 0;
}

// ---------------------------------------------------------------- dispatch

int MvGi::draw(const MvDbEntity& entity, KvGiWorldDraw* wd, int& marker, bool setProperties, bool perSegment) {
  // Within each group the first cast that succeeds wins, so a class derived from another listed
  // one has to be tested before its base. The curve and dimension groups return 3 themselves when
  // no kind matches, without trying the tests further down.
  if (auto* curve = dynamic_cast<const MvDbCurve*>(&entity)) {
    if (auto* e = dynamic_cast<const MvDbLine*>(curve)) return draw(*e, wd, marker, setProperties);
    if (auto* e = dynamic_cast<const MvDbArc*>(curve)) return draw(*e, wd, marker, setProperties);
    if (auto* e = dynamic_cast<const MvDbCircle*>(curve)) return draw(*e, wd, marker, setProperties);
    if (auto* e = dynamic_cast<const MvDbPolyline*>(curve)) return draw(*e, wd, marker, setProperties, perSegment);
    if (auto* e = dynamic_cast<const MvDbEllipse*>(curve)) return draw(*e, wd, marker, setProperties);
    if (auto* e = dynamic_cast<const MvDbEllArc*>(curve)) return draw(*e, wd, marker, setProperties);
    if (auto* e = dynamic_cast<const MvDbXLine*>(curve)) return draw(*e, wd, marker, setProperties);
    if (auto* e = dynamic_cast<const MvDbRay*>(curve)) return draw(*e, wd, marker, setProperties);
    if (auto* e = dynamic_cast<const MvDbLoop*>(curve)) return draw(*e, wd, marker, setProperties, perSegment);
    return 3;
  }
  if (auto* dim = dynamic_cast<const MvDbDimension*>(&entity)) {
    if (auto* e = dynamic_cast<const MvDbRotatedDim*>(dim)) return draw(*e, wd, marker, setProperties);
    if (auto* e = dynamic_cast<const MvDbRadialDim*>(dim)) return draw(*e, wd, marker, setProperties);
    if (auto* e = dynamic_cast<const MvDbAlignedDim*>(dim)) return draw(*e, wd, marker, setProperties);
    if (auto* e = dynamic_cast<const MvDbDiametricDim*>(dim)) return draw(*e, wd, marker, setProperties);
    if (auto* e = dynamic_cast<const MvDb2LAngularDim*>(dim)) return draw(*e, wd, marker, setProperties);
    if (auto* e = dynamic_cast<const MvDb3PAngularDim*>(dim)) return draw(*e, wd, marker, setProperties);
    return 3;
  }
  if (auto* e = dynamic_cast<const MvDbPoint*>(&entity)) return draw(*e, wd, marker, setProperties);
  if (auto* e = dynamic_cast<const MvDbText*>(&entity)) return draw(*e, wd, marker, setProperties);
  if (auto* e = dynamic_cast<const MvDbRegion*>(&entity)) return draw(*e, wd, marker, setProperties, perSegment);
  return 3;
}

int MvGi::draw(const MvContainer<const MvDbEntity*>& entities, KvGiWorldDraw* wd, int& marker, bool setProperties,
               bool perSegment) {
  // One counter runs through the whole container, so the markers of a later entity continue where
  // the earlier one stopped.
  for (const MvDbEntity* e : entities)
    if (e) draw(*e, wd, marker, setProperties, perSegment);
  return 0;
}

// ---------------------------------------------------------------- raw geometry

int MvGi::draw(const MvDbLine& line, KvGiCommonDraw* cd, int& marker, bool setProperties) {
  if (!begin(line, cd, setProperties)) return 0;
  setSelMarker(marker, cd);
  const KvGePoint3d points[2] = {mvCast(line.startPoint()), mvCast(line.endPoint())};
  cd->rawGeometry()->polyline(2, points);
  return 0;
}

int MvGi::draw(const MvDbRay& ray, KvGiCommonDraw* cd, int& marker, bool setProperties) {
  if (!begin(ray, cd, setProperties)) return 0;
  setFixedMarker(marker, cd);
  // The host takes a second point on the ray instead of a direction. Base (1, 2, 0) with direction
  // (0, 1, 0) passes (1, 3, 0).
  cd->rawGeometry()->ray(mvCast(ray.basePoint()), mvCast(ray.basePoint() + ray.direction()));
  return 0;
}

int MvGi::draw(const MvDbXLine& line, KvGiCommonDraw* cd, int& marker, bool setProperties) {
  if (!begin(line, cd, setProperties)) return 0;
  setFixedMarker(marker, cd);
  // Two points again, as for the ray. The length of the direction does not change the line, but a
  // zero direction would make both points the same.
  cd->rawGeometry()->xline(mvCast(line.basePoint()), mvCast(line.basePoint() + line.direction()));
  return 0;
}

int MvGi::draw(const MvDbCircle& circle, KvGiCommonDraw* cd, int& marker, bool setProperties) {
  if (!begin(circle, cd, setProperties)) return 0;
  setSelMarker(marker, cd);
  // The fill type is a trait, so it has to be set before the circle goes out, and it stays in
  // force for geometry that follows.
  cd->subEntityTraits().setFillType(kKvGiFillNever);
  cd->rawGeometry()->circle(mvCast(circle.center()), circle.radius(), mvCast(circle.normal()));
  return 0;
}

int MvGi::draw(const MvDbArc& arc, KvGiCommonDraw* cd, int& marker, bool setProperties) {
  if (!begin(arc, cd, setProperties)) return 0;
  setFixedMarker(marker, cd);
  // The host wants a start vector and a sweep, not an end vector. The normal is the reference that
  // gives the angle its turning direction, so it must be the same normal that is passed on below.
  const double sweep = arc.startVector().dirAngleTo(arc.endVector(), arc.normal());
  cd->rawGeometry()->circularArc(mvCast(arc.center()), arc.radius(), mvCast(arc.normal()),
                                 mvCast(arc.startVector()), sweep, kKvGiArcSimple);
  return 0;
}

// ---------------------------------------------------------------- through host entities

int MvGi::draw(const MvDbEllipse& ellipse, KvGiWorldDraw* wd, int& marker, bool setProperties) {
  if (!begin(ellipse, wd, setProperties)) return 0;
  setSelMarker(marker, wd);
  wd->subEntityTraits().setFillType(kKvGiFillNever);
  return drawHost(MvCast::from(&ellipse, nullptr), wd);
}

int MvGi::draw(const MvDbEllArc& arc, KvGiWorldDraw* wd, int& marker, bool setProperties) {
  if (!begin(arc, wd, setProperties)) return 0;
  // Unlike circular arcs, elliptical arcs use up a number of the counter.
  setSelMarker(marker, wd);
  return drawHost(MvCast::from(&arc, nullptr), wd);
}

int MvGi::draw(const MvDbPoint& point, KvGiWorldDraw* wd, int& marker, bool setProperties) {
  if (!begin(point, wd, setProperties)) return 0;
  setSelMarker(marker, wd);
  return drawHost(MvCast::from(&point, nullptr), wd);
}

int MvGi::draw(const MvDbText& text, KvGiWorldDraw* wd, int& marker, bool setProperties) {
  if (!begin(text, wd, setProperties)) return 0;
  setSelMarker(marker, wd);
  return drawHost(MvCast::from(&text, nullptr, 0), wd);
}

int MvGi::complPlWorkaround(KvDbPolyline* polyline) {
  if (!polyline) return 3;
  if (!polyline->isClosed()) return 0;
  // For a closed square, numVerts() is 4: the first point is added at index 4, giving five
  // vertices and the open segments 0 to 3.
  KvGePoint2d first;
  if (polyline->getPointAt(0, first) != Kv::eOk) return 1;
  // The former last vertex keeps the closing segment's bulge.
  if (polyline->addVertexAt(polyline->numVerts(), first, 0.0, -1.0, -1.0) != Kv::eOk) return 1;
  // Once the first point is repeated, the polyline has to be opened, or it would gain a
  // zero-length segment from the new last vertex back to the first. After an answer of 1 the
  // polyline may already carry the extra vertex, so the caller discards it.
  return polyline->setClosed(false) == Kv::eOk ? 0 : 1;
}

int MvGi::draw(const MvDbPolyline& polyline, KvGiCommonDraw* cd, int& marker, bool setProperties, bool perSegment) {
  if (!begin(polyline, cd, setProperties)) return 0;
  const int segments = polyline.numSegments();
  // Tested before the conversion and the marker, so an empty polyline uses up no number.
  if (segments == 0) return 0;
  std::unique_ptr<KvDbCurve> curve(MvCast::from(&polyline, nullptr, 0));
  // The conversion hands back a general curve, and one that is not a lightweight polyline counts
  // as a failure.
  KvDbPolyline* host = curve ? KvDbPolyline::cast(curve.get()) : nullptr;
  if (!host) return 1;
  // Starting from 7, four segments get markers 7 to 10 and the counter ends at 11. A counter of 0
  // also draws segment by segment, but setSelMarker sets nothing for it.
  if (perSegment && marker >= 0) {
    if (complPlWorkaround(host) != 0) return 1;
    for (int i = 0; i < segments; ++i) {
      setSelMarker(marker, cd);
      cd->rawGeometry()->pline(*host, static_cast<uint32_t>(i), 1);
    }
    return 0;
  }
  setSelMarker(marker, cd);
  // Start 0 with a count of 0 asks for the whole polyline in one call, under one marker.
  cd->rawGeometry()->pline(*host, 0, 0);
  return 0;
}

// ---------------------------------------------------------------- dimensions

template <class Dim>
int MvGi::drawDimension(const Dim& dim, KvGiWorldDraw* wd, int& marker, bool setProperties) {
  if (!begin(dim, wd, setProperties)) return 0;
  // The number is used up before the conversion, so a dimension that then fails still leaves a gap
  // in the markers.
  setSelMarker(marker, wd);
  std::unique_ptr<KvDbDimension> host(MvCast::from(&dim, nullptr));
  if (!host) return 1;
  // The style must be on the host entity before it draws, which is why this does not go through
  // drawHost. A missing working database is a failure here, not a reason to draw with defaults.
  if (!setProperties) {
    KvDbDatabase* db = kvdbWorkingDatabase();
    if (!db || host->setDimensionStyle(db->dimstyle()) != Kv::eOk) return 1;
  }
  host->worldDraw(wd);
  return 0;
}

// This overload and the five after it just fix the template's type, so the conversion for the
// exact dimension kind is chosen at compile time.
int MvGi::draw(const MvDbRotatedDim& dim, KvGiWorldDraw* wd, int& marker, bool setProperties) {
  return drawDimension(dim, wd, marker, setProperties);
}
int MvGi::draw(const MvDbAlignedDim& dim, KvGiWorldDraw* wd, int& marker, bool setProperties) {
  return drawDimension(dim, wd, marker, setProperties);
}
int MvGi::draw(const MvDb2LAngularDim& dim, KvGiWorldDraw* wd, int& marker, bool setProperties) {
  return drawDimension(dim, wd, marker, setProperties);
}
int MvGi::draw(const MvDb3PAngularDim& dim, KvGiWorldDraw* wd, int& marker, bool setProperties) {
  return drawDimension(dim, wd, marker, setProperties);
}
int MvGi::draw(const MvDbRadialDim& dim, KvGiWorldDraw* wd, int& marker, bool setProperties) {
  return drawDimension(dim, wd, marker, setProperties);
}
int MvGi::draw(const MvDbDiametricDim& dim, KvGiWorldDraw* wd, int& marker, bool setProperties) {
  return drawDimension(dim, wd, marker, setProperties);
}

// ---------------------------------------------------------------- loops and regions

int MvGi::draw(const MvDbLoop& loop, KvGiWorldDraw* wd, int& marker, bool setProperties, bool perEdge) {
  if (!begin(loop, wd, setProperties)) return 0;
  for (int i = 0; i < loop.numCurves(); ++i) {
    // With the counter at 5 and three edges, perEdge gives markers 5, 6 and 7. Otherwise all three
    // share 5, because the trait stays set, and the counter moves on to 6.
    if (perEdge || i == 0) setSelMarker(marker, wd);
    const MvDbCurve* edge = loop.curveAt(i);
    // It has to be below 0: a value of 0 would keep lines quiet, but arcs would take it as marker
    // 0 and replace the one just set.
    int own = -1;
    int result = 0;
    // An edge of another kind leaves result at 0, so it is skipped rather than failing the loop as
    // the dispatch's 3 would. The edge's own visibility still counts, as each overload checks it.
    if (auto* e = dynamic_cast<const MvDbLine*>(edge)) result = draw(*e, wd, own, false);
    else if (auto* e = dynamic_cast<const MvDbArc*>(edge)) result = draw(*e, wd, own, false);
    else if (auto* e = dynamic_cast<const MvDbEllArc*>(edge)) result = draw(*e, wd, own, false);
    else if (auto* e = dynamic_cast<const MvDbCircle*>(edge)) result = draw(*e, wd, own, false);
    else if (auto* e = dynamic_cast<const MvDbEllipse*>(edge)) result = draw(*e, wd, own, false);
    // The first failing edge ends the loop, and the edges before it have already been drawn.
    if (result != 0) return 1;
  }
  return 0;
}

namespace {
// Walks the loop tree depth first, a parent before its children. If 0 holds 1 and 2, and 1 holds
// 3, the order is 1, 3, 2. A loop without data is not collected, but its children are still
// visited.
void collectLoops(const MvDbRegion& region, unsigned id, std::vector<const MvDbLoop*>& out) {
  for (int i = 0; i < region.numSubLoops(id); ++i) {
    unsigned child = region.loopAt(id, i);
    if (const MvDbLoop* loop = region.loopData(child)) out.push_back(loop);
    collectLoops(region, child, out);
  }
}
}  // namespace

int MvGi::draw(const MvDbRegion& region, KvGiWorldDraw* wd, int& marker, bool setProperties, bool perLoop) {
  if (!begin(region, wd, setProperties)) return 0;
  std::vector<const MvDbLoop*> loops;
  // Id 0 is the root of the tree. It is used only as a starting point and is not collected itself.
  collectLoops(region, 0, loops);
  for (size_t i = 0; i < loops.size(); ++i) {
    if (perLoop || i == 0) setSelMarker(marker, wd);
    int own = -1;
    // With own at -1 the per-edge flag sets no markers, so all edges of a loop keep the marker set
    // above.
    if (draw(*loops[i], wd, own, false, true) != 0) return 1;
  }
  return 0;
}
