// PEDIT: the polylines are edited as models and written back when the command ends, so that
// Undo steps back through the models and a cancel leaves the drawing as it was.
#include "korvane/ed/host_command_pedit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/host_draw.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ge/kvge.h"
#include "korvane/ge/kvge_bulge.h"
#include "korvane/rx/host_output.h"

using Vertex = KvPolylineModel::Vertex;

// Turns polylines, lines and arcs into vertex models, reshapes those in memory and builds database
// entities from the result. kvedCmdPedit drives it: choose fills a State through editOf, each
// option changes the models in that State, and on exit write stores the edits before the joined
// entities are erased. Vertices hold plane coordinates, so world and plane convert wherever
// database points come in or go out. The model's fit and the flags of its vertices describe the
// same curve and have to change together.
KvGePoint3d KvPolylineModel::world(const KvGePoint2d& p) const {
  return KvGeMatrix3d::planeToWorld(normal) * KvGePoint3d(p.x, p.y, elevation);
}

KvGePoint2d KvPolylineModel::plane(const KvGePoint3d& w) const {
  KvGePoint3d q = KvGeMatrix3d::worldToPlane(normal) * w;
  return KvGePoint2d(q.x, q.y);
}

std::vector<Vertex> KvPolylineModel::drawn() const {
  std::vector<Vertex> out;
  for (const Vertex& v : vertices)
    if (!(v.flags & 16)) out.push_back(v);
  return out;
}

bool kvedReadPolyline(const KvDbEntity* e, KvPolylineModel& out) {
  // Starting from a blank model keeps vertices of an earlier read out of this one, and leaves a
  // blank model when the entity turns out to be no polyline.
  out = KvPolylineModel();
  if (const auto* lw = KvDbPolyline::cast(e)) {
    out.lightweight = true;
    out.closed = lw->isClosed();
    out.elevation = lw->elevation();
    out.normal = lw->normal();
    for (unsigned i = 0; i < lw->numVerts(); ++i) {
      Vertex v;
      lw->getPointAt(i, v.point);
      lw->getBulgeAt(i, v.bulge);
      lw->getWidthsAt(i, v.startWidth, v.endWidth);
      out.vertices.push_back(v);
    }
    return true;
  }
  const auto* pl = KvDb2dPolyline::cast(e);
  if (!pl) return false;
  out.lightweight = false;
  out.closed = pl->isClosed();
  // The mask keeps bits 2 and 4 only, which are the values that fit uses.
  out.fit = pl->polylineFlags() & 6;
  out.elevation = pl->elevation();
  out.normal = pl->normal();
  for (const KvDbObjectId& id : pl->subEntityIds()) {
    if (!id.isResident() || id.isErased()) continue;
    const KvDb2dVertex* dv = KvDb2dVertex::cast(id.stub()->obj);
    if (!dv) continue;
    Vertex v;
    KvGePoint3d p = dv->position();
    v.point = KvGePoint2d(p.x, p.y);
    v.bulge = dv->bulge();
    // The polyline's default widths are handed over as the fallback for a vertex that has none of
    // its own.
    v.startWidth = dv->realField(40, pl->defaultStartWidth());
    v.endWidth = dv->realField(41, pl->defaultEndWidth());
    v.flags = dv->vertexFlags();
    out.vertices.push_back(v);
  }
  return true;
}

namespace {

double cross(const KvGeVector2d& a, const KvGeVector2d& b) { return a.x * b.y - a.y * b.x; }
double dot(const KvGeVector2d& a, const KvGeVector2d& b) { return a.x * b.x + a.y * b.y; }
KvGeVector2d unit(const KvGeVector2d& v) {
  double l = std::hypot(v.x, v.y);
  // A zero vector comes back unchanged, which avoids a division by zero for coincident points.
  return l > 0 ? KvGeVector2d(v.x / l, v.y / l) : v;
}

}  // namespace

std::vector<KvDbEntity*> kvedPolylineSegments(const KvPolylineModel& m) {
  std::vector<KvDbEntity*> out;
  std::vector<Vertex> v = m.drawn();
  size_t n = v.size();
  // A closed polyline has one segment per vertex, an open one has one less: four vertices give 4
  // or 3. The test for n > 0 keeps the unsigned n - 1 from wrapping round on an empty model.
  size_t segments = m.closed ? n : (n > 0 ? n - 1 : 0);
  for (size_t i = 0; i < segments; ++i) {
    const Vertex& a = v[i];
    const Vertex& b = v[(i + 1) % n];
    // Coincident points have no chord to lay a line or an arc on, so they give no entity, and the
    // result can be shorter than the segment count.
    if (std::hypot(b.point.x - a.point.x, b.point.y - a.point.y) <= 1e-12) continue;
    KvGeBulgeArc arc;
    if (kvgeBulgeIsStraight(a.bulge) || !kvgeBulgeArc(a.point, b.point, a.bulge, arc)) {
      out.push_back(new KvDbLine(m.world(a.point), m.world(b.point)));
      continue;
    }
    double from = arc.startAngle, to = arc.startAngle + arc.sweep;
    // An arc entity runs counterclockwise from its start to its end angle, so a clockwise segment
    // swaps them: start 1.0 with sweep -0.5 becomes an arc from 0.5 to 1.0.
    if (arc.sweep < 0) std::swap(from, to);
    out.push_back(new KvDbArc(m.world(arc.center), m.normal, arc.radius, from, to));
  }
  return out;
}

namespace {

using namespace kvdraw;

// ---- edits of the model

void decurve(KvPolylineModel& m) {
  std::vector<Vertex> kept;
  for (Vertex v : m.vertices) {
    // After a spline fit the original vertices are those of the frame (16), so all others go;
    // otherwise the vertices added by a curve fit (1) go. The survivors lose their bulge, so
    // Decurve also straightens the arcs of a polyline that was never fitted. Widths stay.
    if (m.fit == 4 ? !(v.flags & 16) : (v.flags & 1)) continue;
    v.flags = 0;
    v.bulge = 0;
    kept.push_back(v);
  }
  m.vertices = kept;
  m.fit = 0;
}

// Curve fit: each segment becomes two tangent arcs through the vertices, meeting at an added
// (fit) vertex; the tangent at a vertex runs from its neighbour before to its neighbour after.
void curveFit(KvPolylineModel& m) {
  // Fitting again has to start from the original vertices, or the added ones would be fitted as if
  // they had been drawn.
  if (m.fit) decurve(m);
  std::vector<Vertex> v = m.vertices;
  size_t n = v.size();
  // An open polyline needs an inner vertex to take a tangent from; a closed one finds two
  // neighbours with just two vertices.
  if (n < 3 && !(m.closed && n >= 2)) return;
  std::vector<KvGeVector2d> t(n);
  // Wraps the index round the ring: with four vertices, -1 becomes 3 and 4 becomes 0.
  auto pt = [&](long i) { return v[(i % static_cast<long>(n) + n) % n].point; };
  for (size_t i = 0; i < n; ++i) {
    bool end = !m.closed && (i == 0 || i + 1 == n);
    if (end) continue;
    KvGePoint2d a = pt(static_cast<long>(i) - 1), b = pt(static_cast<long>(i) + 1);
    // For (0,0), (1,1), (2,0) the tangent at the middle vertex follows (2,0) and is (1,0).
    t[i] = unit(KvGeVector2d(b.x - a.x, b.y - a.y));
  }
  if (!m.closed) {
    // The end tangents mirror their neighbour's about the end segment.
    auto mirrored = [&](size_t i, size_t j) {
      // Reflects the neighbour's tangent about the end segment's direction c, as 2(t.c)c - t. With
      // c along (1,1) and t = (1,0) the end tangent is (0,1), so one circle fits the whole end
      // segment. The inner tangents must be there first, which n >= 3 ensures for an open
      // polyline.
      KvGeVector2d c = unit(KvGeVector2d(v[j].point.x - v[i].point.x, v[j].point.y - v[i].point.y));
      double d = dot(t[j], c);
      t[i] = unit(KvGeVector2d(2 * d * c.x - t[j].x, 2 * d * c.y - t[j].y));
    };
    mirrored(0, 1);
    mirrored(n - 1, n - 2);
  }
  std::vector<Vertex> out;
  size_t segments = m.closed ? n : n - 1;
  for (size_t i = 0; i < segments; ++i) {
    const Vertex& a = v[i];
    const Vertex& b = v[(i + 1) % n];
    KvGeVector2d d(b.point.x - a.point.x, b.point.y - a.point.y);
    KvGeVector2d t0 = t[i], t1 = t[(i + 1) % n];
    KvGeVector2d s(t0.x + t1.x, t0.y + t1.y);
    double vv = dot(d, d), vs = dot(d, s), tt = 1 - dot(t0, t1);
    // len is the tangent length shared by both arcs. They meet halfway between a + len*t0 and b -
    // len*t1, which must lie 2*len apart; solving that gives the quadratic's positive root. For d
    // = (1,1), t0 = (0,1), t1 = (1,0): vv = 2, vs = 2, tt = 1, len = 0.414 and the joint is
    // (0.293, 0.707). With parallel tangents tt vanishes and the equation becomes linear, hence
    // the other branch.
    double len = tt > 1e-9 ? (-vs + std::sqrt(vs * vs + 2 * tt * vv)) / (2 * tt) : vv / (4 * std::max(1e-12, dot(d, t1)));
    KvGePoint2d j((a.point.x + len * t0.x + b.point.x - len * t1.x) / 2,
                  (a.point.y + len * t0.y + b.point.y - len * t1.y) / 2);
    KvGeVector2d c1(j.x - a.point.x, j.y - a.point.y), c2(b.point.x - j.x, b.point.y - j.y);
    Vertex first = a, middle = a;
    first.flags = 0;
    // The angle between tangent and chord is half the arc's sweep, and a bulge is the tangent of a
    // quarter of it, so the angle is halved once more. In the example above the angle is -22.5
    // degrees and the bulge -0.199: a clockwise arc of 45 degrees.
    first.bulge = std::tan(std::atan2(cross(t0, c1), dot(t0, c1)) / 2);
    middle.point = j;
    middle.flags = 1;
    middle.bulge = std::tan(std::atan2(cross(c2, t1), dot(c2, t1)) / 2);
    middle.startWidth = middle.endWidth = (a.startWidth + a.endWidth) / 2;
    first.endWidth = middle.startWidth;
    out.push_back(first);
    out.push_back(middle);
  }
  if (!m.closed) {
    // No segment begins at the last vertex of an open polyline, so its bulge is cleared.
    Vertex last = v[n - 1];
    last.bulge = 0;
    out.push_back(last);
  }
  m.vertices = out;
  // A fit other than 0 also makes write build an old-style polyline, even when the model was read
  // from a lightweight one.
  m.fit = 2;
}

// Spline fit: the vertices become the frame (16) of a B-spline of SPLINETYPE's degree (5
// quadratic, 6 cubic), drawn by SPLINESEGS segments a span as spline vertices (8).
void splineFit(KvPolylineModel& m) {
  if (m.fit) decurve(m);
  std::vector<KvGePoint2d> ctrl;
  for (const Vertex& v : m.vertices) ctrl.push_back(v.point);
  size_t n = ctrl.size();
  if (n < 3) return;
  int degree = realVar("SPLINETYPE", 6) == 5 ? 2 : 3;
  int segs = std::max(1, static_cast<int>(realVar("SPLINESEGS", 8)));
  // Repeating the first points at the end lets the curve run smoothly through the closing: five
  // vertices with degree 3 give eight control points.
  if (m.closed)
    for (int i = 0; i < degree; ++i) ctrl.push_back(ctrl[i]);
  // The degree must stay below the number of control points, so an open polyline of three vertices
  // gets a quadratic even when a cubic is asked for.
  if (static_cast<size_t>(degree) >= ctrl.size()) degree = static_cast<int>(ctrl.size()) - 1;
  size_t count = ctrl.size();
  // Knots: clamped at both ends when open, uniform (periodic) when closed.
  std::vector<double> knots;
  // Five control points of degree 3, open, give the knots 0 0 0 0 1 2 2 2 2: the repeated ends
  // make the curve start and finish on the outer points. Closed, the knots simply count up, and
  // the curve is read only between knots[degree] and knots[count].
  for (size_t i = 0; i < count + degree + 1; ++i) {
    if (m.closed) knots.push_back(static_cast<double>(i));
    else knots.push_back(static_cast<double>(std::clamp<long>(static_cast<long>(i) - degree, 0, static_cast<long>(count) - degree)));
  }
  double lo = knots[degree], hi = knots[count];
  auto eval = [&](double u) {
    // Finds the knot span holding u. The search stops at count - 1, so the upper end of the range
    // is evaluated in the last span instead of running past the control points.
    size_t k = degree;
    while (k + 1 < count && u >= knots[k + 1]) ++k;
    std::vector<KvGePoint2d> d(ctrl.begin() + static_cast<long>(k) - degree, ctrl.begin() + static_cast<long>(k) + 1);
    // De Boor's scheme: each round blends neighbouring points in place until d[degree] is the
    // point on the curve. j runs downwards because d[j - 1] must still hold the value of the round
    // before.
    for (int r = 1; r <= degree; ++r)
      for (int j = degree; j >= r; --j) {
        size_t i = k - degree + j;
        double den = knots[i + degree - r + 1] - knots[i];
        // Repeated knots can make an interval of zero length; its weight is set to 0 instead of
        // dividing by it.
        double a = den > 0 ? (u - knots[i]) / den : 0;
        d[j] = KvGePoint2d((1 - a) * d[j - 1].x + a * d[j].x, (1 - a) * d[j - 1].y + a * d[j].y);
      }
    return d[degree];
  };
  std::vector<Vertex> out;
  // The frame goes in first, with all its widths, so that decurve can restore the original
  // vertices; drawn leaves it out.
  for (const Vertex& v : m.vertices) {
    Vertex f = v;
    f.flags = 16;
    f.bulge = 0;
    out.push_back(f);
  }
  // Neighbouring knots inside the range differ by 1, so the length is the number of spans. Five
  // open points of degree 3 have 2 spans; with 8 segments each, total is 16 and 17 vertices are
  // added.
  size_t spans = static_cast<size_t>(hi - lo);
  // At most a million vertices, however fine SPLINESEGS asks.
  size_t total = std::min<size_t>(spans * static_cast<size_t>(segs), 1000000);
  for (size_t i = 0; i <= total; ++i) {
    if (m.closed && i == total) break;  // the closing segment returns to the first point
    Vertex s;
    s.point = eval(lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(total));
    s.flags = 8;
    // The whole curve takes one width, the first vertex's start width; widths that vary along the
    // frame are not carried onto it.
    s.startWidth = s.endWidth = m.vertices.front().startWidth;
    out.push_back(s);
  }
  m.vertices = out;
  m.fit = 4;
}

void setWidth(KvPolylineModel& m, double w) {
  // Frame vertices are set as well, so the width survives a later Decurve.
  for (Vertex& v : m.vertices) v.startWidth = v.endWidth = w;
}

void reverse(std::vector<Vertex>& v) {
  std::vector<Vertex> r(v.rbegin(), v.rend());
  size_t n = r.size();
  for (size_t j = 0; j < n; ++j) {
    // Bulge and widths belong to the segment that begins at a vertex, so turning the path round
    // moves them to the segment's other end. With three vertices, the new first one is the old
    // v[2] and takes its data from v[1]. The bulge changes sign, the widths trade places, and the
    // new last vertex gets zeros.
    const Vertex& from = v[n >= j + 2 ? n - 2 - j : 0];
    r[j].bulge = j + 1 < n ? -from.bulge : 0;
    r[j].startWidth = j + 1 < n ? from.endWidth : 0;
    r[j].endWidth = j + 1 < n ? from.startWidth : 0;
  }
  v = r;
}

// The path of a line, an arc or an open polyline in the model's plane; false when it is none
// of those, lies in another plane, or is closed.
bool pathOf(const KvDbEntity* e, const KvPolylineModel& m, std::vector<Vertex>& out) {
  out.clear();
  if (const auto* line = KvDbLine::cast(e)) {
    Vertex a, b;
    a.point = m.plane(line->startPoint());
    b.point = m.plane(line->endPoint());
    out = {a, b};
    return true;
  }
  if (const auto* arc = KvDbArc::cast(e)) {
    double along = arc->normal().dotProduct(m.normal);
    // An arc is taken when its normal is parallel to the model's, in the same or the opposite
    // direction.
    if (std::fabs(along) < 1 - 1e-9) return false;
    KvGePoint3d s, t;
    arc->getStartPoint(s);
    arc->getEndPoint(t);
    double sweep = arc->endAngle() - arc->startAngle();
    while (sweep <= 0) sweep += 2 * M_PI;
    Vertex a, b;
    a.point = m.plane(s);
    b.point = m.plane(t);
    // Seen from the other side of its plane a counterclockwise arc runs clockwise, so an opposite
    // normal turns the bulge negative.
    a.bulge = std::tan(sweep / 4) * (along > 0 ? 1 : -1);
    out = {a, b};
    return true;
  }
  KvPolylineModel other;
  if (!kvedReadPolyline(e, other) || other.closed || other.fit) return false;
  // Unlike an arc, a polyline must have its normal in the same direction, since its vertices are
  // taken over without conversion.
  if (other.normal.dotProduct(m.normal) < 1 - 1e-9 || std::fabs(other.elevation - m.elevation) > 1e-9) return false;
  out = other.vertices;
  return out.size() >= 2;
}

bool samePoint(const KvGePoint2d& a, const KvGePoint2d& b) {
  // The tolerance grows with the distance from the origin: 1e-9 up to a distance of 1, but 0.001
  // at a distance of a million, where coordinates have fewer exact decimals.
  return std::hypot(a.x - b.x, a.y - b.y) <= 1e-9 * std::max(1.0, std::hypot(a.x, a.y));
}

// Joins the paths whose ends touch the model's ends, as long as any does; answers the ids
// joined (they go when the edit is written).
std::vector<KvDbObjectId> join(KvPolylineModel& m, const std::vector<KvDbObjectId>& candidates, KvDbObjectId self) {
  std::vector<KvDbObjectId> joined;
  std::vector<bool> used(candidates.size(), false);
  // Each path joined gives the model a new end that a candidate passed over earlier may touch, so
  // the passes go on until one joins nothing.
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (used[i] || candidates[i] == self) continue;
      std::vector<Vertex> path;
      {
        KvDbObjectPointer<KvDbEntity> e(candidates[i], KvDb::kForRead);
        if (!e || !pathOf(e.get(), m, path)) continue;
      }
      std::vector<Vertex>& v = m.vertices;
      // The model's end is tried before its start. A path that touches with the wrong end is
      // reversed, so that it always continues in the model's direction.
      if (samePoint(path.front().point, v.back().point) || samePoint(path.back().point, v.back().point)) {
        if (!samePoint(path.front().point, v.back().point)) reverse(path);
        // The shared point is kept once. The path's first vertex takes the place of the model's
        // last, since its bulge shapes the segment that follows, but it takes over the widths held
        // at the model's vertex.
        Vertex keep = v.back();
        v.pop_back();
        path.front().startWidth = keep.startWidth;
        path.front().endWidth = keep.endWidth;
        v.insert(v.end(), path.begin(), path.end());
      } else if (samePoint(path.back().point, v.front().point) || samePoint(path.front().point, v.front().point)) {
        if (!samePoint(path.back().point, v.front().point)) reverse(path);
        // At the start it is the path's last vertex that goes, as the model's first one already
        // carries the data of the segment beginning there.
        path.pop_back();
        v.insert(v.begin(), path.begin(), path.end());
      } else {
        continue;
      }
      used[i] = true;
      joined.push_back(candidates[i]);
      grew = true;
    }
  }
  return joined;
}

// ---- writing back

struct Edit {
  KvDbObjectId id;
  KvPolylineModel model;
  bool convert = false;  // a line or arc becomes a polyline
};

// Everything an option can change, held by value, so that a plain copy is a complete Undo step.
// The entities in joined remain in the drawing until the command ends, so undoing a join only has
// to forget their ids.
struct State {
  std::vector<Edit> edits;
  std::vector<KvDbObjectId> joined;
};

// Puts a new entity of another kind in the place of the old one, which goes: the new one takes
// its properties, thickness and extended data. (A new entity, so that undo takes it back as it
// takes back any other.) fill runs once it is in the drawing.
template <class Fill>
bool replace(KvDbObjectId oldId, KvDbEntity* fresh, Fill fill) {
  // Owner and extended data are collected while the old entity is open for reading; the scope
  // closes it before the block and then the old entity are opened for writing.
  KvDbObjectId owner;
  KvRbChain xdata;
  {
    KvDbObjectPointer<KvDbEntity> old(oldId, KvDb::kForRead);
    if (!old) {
      // The new entity belongs to this function until the block accepts it, so both early failures
      // have to delete it.
      delete fresh;
      return false;
    }
    fresh->setPropertiesFrom(old.get());
    if (const KvDbField* t = old->field(39)) fresh->setField(*t);
    xdata.reset(old->xData());
    owner = old->blockId();
  }
  {
    KvDbObjectPointer<KvDbBlockTableRecord> block(owner, KvDb::kForWrite);
    if (!block || block->appendKvDbEntity(fresh) != Kv::eOk) {
      delete fresh;
      return false;
    }
  }
  if (xdata) fresh->setXData(xdata.get());
  fill(fresh);
  fresh->close();
  // Erasing comes last: when the new entity cannot be added, the old one is still in the drawing.
  KvDbObjectPointer<KvDbEntity> old(oldId, KvDb::kForWrite);
  if (old) old->erase();
  return true;
}

void fillLightweight(KvDbPolyline* pl, const KvPolylineModel& m) {
  // The polyline may be an existing one, so its old contents go first; the vertices are then
  // appended from index 0 in the model's order.
  pl->tailFieldsForWrite().clear();
  pl->setNormal(m.normal);
  pl->setElevation(m.elevation);
  for (const Vertex& v : m.vertices) pl->addVertexAt(pl->numVerts(), v.point, v.bulge, v.startWidth, v.endWidth);
  pl->setClosed(m.closed);
}

bool write(const Edit& edit) {
  const KvPolylineModel& m = edit.model;
  // Only a polyline that was and stays lightweight is rewritten in place and keeps its id. The
  // other cases go through replace and end up as a new entity.
  if (m.lightweight && !m.fit && !edit.convert) {
    KvDbObjectPointer<KvDbPolyline> pl(edit.id, KvDb::kForWrite);
    if (!pl) return false;
    fillLightweight(pl.get(), m);
    return true;
  }
  // A line or arc turned into a polyline takes the old form while PLINETYPE is 0.
  const bool oldForm = edit.convert && shortVar("PLINETYPE", 2) == 0;
  if (!m.fit && !oldForm && (m.lightweight || edit.convert))
    return replace(edit.id, new KvDbPolyline, [&](KvDbEntity* e) { fillLightweight(KvDbPolyline::cast(e), m); });
  auto* pl = new KvDb2dPolyline;
  // Closed is bit 1 and joins the fit value: a closed spline fit gives 1 | 4 = 5.
  pl->setField(KvDbField::ofInt(70, (m.closed ? 1 : 0) | m.fit));
  pl->setField(KvDbField::ofPoint(10, KvGePoint3d(0, 0, m.elevation)));
  pl->setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + m.normal));
  return replace(edit.id, pl, [&](KvDbEntity* e) {
    auto* poly = KvDb2dPolyline::cast(e);
    for (const Vertex& v : m.vertices) {
      auto* dv = new KvDb2dVertex(KvGePoint3d(v.point.x, v.point.y, m.elevation), v.bulge, v.startWidth, v.endWidth);
      if (v.flags) dv->setField(KvDbField::ofInt(70, v.flags));
      dv->setPropertiesFrom(poly);
      // A vertex the polyline refuses still belongs to this code and is deleted; an accepted one
      // only needs closing.
      if (poly->appendVertex(dv) != Kv::eOk) delete dv;
      else dv->close();
    }
  });
}

// ---- the command

// The model of a polyline, or of a line or arc turned into one (asked first unless PEDITACCEPT
// is 1). RTNORM with the edit, RTNONE when the entity is no polyline or the user declined,
// RTCAN.
int editOf(KvDbObjectId id, bool ask, Edit& out) {
  KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
  if (!e) return RTNONE;
  out.id = id;
  if (kvedReadPolyline(e.get(), out.model)) return RTNORM;
  if (!KvDbLine::cast(e.get()) && !KvDbArc::cast(e.get())) return RTNONE;
  KvPolylineModel m;
  if (const auto* arc = KvDbArc::cast(e.get())) {
    // The model takes over the arc's own plane, so pathOf below finds the normals equal and gives
    // a positive bulge.
    m.normal = arc->normal();
    m.elevation = (KvGeMatrix3d::worldToPlane(m.normal) * arc->center()).z;
  } else {
    const auto* line = KvDbLine::cast(e.get());
    m.elevation = line->startPoint().z;
    // A line's model keeps the default normal along Z and a single elevation, so a line whose ends
    // differ in z cannot become a polyline.
    if (std::fabs(line->endPoint().z - m.elevation) > 1e-9) return RTNONE;
  }
  std::vector<Vertex> path;
  if (!pathOf(e.get(), m, path)) return RTNONE;
  // The entity is closed before the question is put; the path already holds what is needed of it.
  e->close();
  if (ask && realVar("PEDITACCEPT", 0) == 0) {
    std::string kw;
    int st = getKword("\nObject selected is not a polyline\nDo you want to turn it into one? <Y>: ", "Yes No", &kw);
    if (st == RTCAN) return RTCAN;
    if (st == RTNORM && kw == "No") return RTNONE;
    if (st != RTNORM && st != RTNONE) return RTERROR;
  }
  m.vertices = path;
  out.model = m;
  out.convert = true;
  return RTNORM;
}

// Vertex editing of one polyline: a marked vertex moves with Next and Previous, Width sets the
// start and end width of the segment that begins at it, eXit goes back to the options. RTNORM
// (the model changed or not), RTCAN.
int editVertices(KvPolylineModel& m) {
  size_t at = 0;
  for (;;) {
    // Maps the walk to positions in m.vertices, leaving out frame vertices. The marker at counts
    // within this list, not within the model.
    std::vector<size_t> drawnAt;
    for (size_t i = 0; i < m.vertices.size(); ++i)
      if (!(m.vertices[i].flags & 16)) drawnAt.push_back(i);
    if (drawnAt.empty()) return RTNORM;
    at = std::min(at, drawnAt.size() - 1);
    std::string kw;
    int st = getKword("\nEnter a vertex editing option [Next/Previous/Width/eXit] <N>: ", "Next Previous Width eXit", &kw);
    if (st == RTCAN) return RTCAN;
    if (st == RTNONE || kw == "Next") {
      // Past the last vertex a closed polyline goes on at the first, while an open one stays where
      // it is.
      at = at + 1 < drawnAt.size() ? at + 1 : (m.closed ? 0 : at);
      continue;
    }
    if (st != RTNORM || kw == "eXit") return RTNORM;
    if (kw == "Previous") {
      at = at > 0 ? at - 1 : (m.closed ? drawnAt.size() - 1 : 0);
      continue;
    }
    Vertex& v = m.vertices[drawnAt[at]];
    double start = v.startWidth, end = v.endWidth;
    st = getDist(nullptr, "\nSpecify starting width for next segment <" + shown(start) + ">: ", &start, {4});
    if (st == RTCAN) return RTCAN;
    if (st != RTNORM) start = v.startWidth;
    // The ending width is offered with the starting width just given as its default. Both are
    // stored only after the second answer, so a cancel between them leaves the vertex alone.
    end = start;
    st = getDist(nullptr, "\nSpecify ending width for next segment <" + shown(start) + ">: ", &end, {4});
    if (st == RTCAN) return RTCAN;
    if (st != RTNORM) end = start;
    v.startWidth = start;
    v.endWidth = end;
  }
}

// The polylines to edit: one picked, or several (Multiple). RTNORM, RTNONE (none), RTCAN.
int choose(State& s) {
  for (;;) {
    kds_name ent = {0, 0};
    double at[3];
    std::string kw;
    int st = getEntity("\nSelect polyline or [Multiple]: ", ent, at, {0, "Multiple"}, &kw);
    if (st == RTCAN) return RTCAN;
    if (st == RTNONE) return RTNONE;
    if (st == RTKWORD) {
      kds_name ss = {0, 0};
      st = selection(ss);
      if (st == RTCAN) return RTCAN;
      if (st != RTNORM) return RTNONE;
      std::vector<KvDbObjectId> ids = selectedIds(ss);
      kvedSSFree(ss);
      // With several objects the question about converting is put once for all, and only if a line
      // or arc is among them; that is why editOf is then called without asking.
      bool anyOther = false;
      for (const KvDbObjectId& id : ids) {
        KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
        anyOther = anyOther || (e && (KvDbLine::cast(e.get()) || KvDbArc::cast(e.get())));
      }
      bool convert = false;
      if (anyOther) {
        std::string yes;
        st = getKword("\nConvert Lines and Arcs to polylines [Yes/No]? <Y>: ", "Yes No", &yes);
        if (st == RTCAN) return RTCAN;
        convert = st == RTNONE || yes == "Yes";
      }
      for (const KvDbObjectId& id : ids) {
        Edit edit;
        // Declining the conversion drops the lines and arcs but keeps the polylines of the same
        // selection.
        if (editOf(id, false, edit) == RTNORM && (!edit.convert || convert)) s.edits.push_back(edit);
      }
      if (s.edits.empty()) return RTNONE;
      return RTNORM;
    }
    if (st != RTNORM) return RTERROR;
    KvDbObjectId id;
    if (kvdbGetObjectId(id, ent) != Kv::eOk) continue;
    Edit edit;
    st = editOf(id, true, edit);
    if (st == RTCAN) return RTCAN;
    if (st == RTNORM) {
      s.edits.push_back(edit);
      return RTNORM;
    }
    // RTNONE from editOf can mean a wrong kind of object or a line or arc left as it is. Looking
    // again tells them apart, as only the first asks for another pick.
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    if (e && !KvDbLine::cast(e.get()) && !KvDbArc::cast(e.get())) {
      kvutPrintf("\nThe object selected is not a 2D polyline.\n");
      continue;
    }
    return RTNONE;  // a line or arc the user keeps as it is
  }
}

}  // namespace

int kvedCmdPedit() {
  State state;
  int st = choose(state);
  if (st == RTCAN) return RTCAN;
  // With nothing chosen the command ends normally, without showing the options.
  if (st != RTNORM) return RTNORM;
  std::vector<State> history;
  for (;;) {
    // Open is offered only when all polylines are closed; in a mixed set the prompt says Close.
    // The keyword list still accepts the other word, placed last.
    bool allClosed = true;
    for (const Edit& e : state.edits) allClosed = allClosed && e.model.closed;
    std::string prompt = std::string("\nEnter an option [") + (allClosed ? "Open" : "Close") +
                         "/Join/Width/Edit vertex/Fit/Spline/Decurve/Undo/eXit] <X>: ";
    std::string kw;
    st = getKword(prompt.c_str(), allClosed ? "Open Join Width Edit Fit Spline Decurve Undo eXit Close"
                                           : "Close Join Width Edit Fit Spline Decurve Undo eXit Open", &kw);
    // The models are written only after the loop, so returning from inside it drops all edits.
    if (st == RTCAN) return RTCAN;
    if (st == RTNONE || kw == "eXit") break;
    if (st != RTNORM) return RTERROR;
    if (kw == "Undo") {
      if (history.empty()) {
        kvutPrintf("\nNothing to undo.\n");
      } else {
        state = history.back();
        history.pop_back();
      }
      continue;
    }
    // Copied before the option runs and pushed on the history only at the end of the loop. Options
    // that leave early through continue thus add no Undo step.
    State before = state;
    if (kw == "Width") {
      double w = 0;
      st = getDist(nullptr, "\nSpecify new width for all segments: ", &w, {1 | 4});
      if (st == RTCAN) return RTCAN;
      if (st != RTNORM) continue;
      for (Edit& e : state.edits) setWidth(e.model, w);
    } else if (kw == "Edit") {
      // One polyline at a time: with several the vertices have no order to walk.
      if (state.edits.size() != 1) {
        kvutPrintf("\nVertex editing takes one polyline.\n");
        continue;
      }
      // Vertices made by a fit are computed ones, so the walk goes over the original vertices
      // instead.
      if (state.edits.front().model.fit) decurve(state.edits.front().model);
      if (editVertices(state.edits.front().model) == RTCAN) return RTCAN;
    } else if (kw == "Join") {
      kds_name ss = {0, 0};
      st = selection(ss);
      if (st == RTCAN) return RTCAN;
      if (st != RTNORM) continue;
      std::vector<KvDbObjectId> candidates = selectedIds(ss);
      kvedSSFree(ss);
      size_t added = 0;
      for (Edit& e : state.edits) {
        if (e.model.closed) {
          kvutPrintf("\nThe polyline is closed: nothing joins it.\n");
          continue;
        }
        if (e.model.fit) decurve(e.model);
        std::vector<KvDbObjectId> left;
        // Entities joined before and those being edited themselves are left out. Otherwise one
        // path could end up in two polylines, or an edited polyline be erased as joined.
        for (const KvDbObjectId& c : candidates)
          if (std::find(state.joined.begin(), state.joined.end(), c) == state.joined.end()) left.push_back(c);
        for (const Edit& other : state.edits) left.erase(std::remove(left.begin(), left.end(), other.id), left.end());
        std::vector<KvDbObjectId> joined = join(e.model, left, e.id);
        added += joined.size();
        state.joined.insert(state.joined.end(), joined.begin(), joined.end());
      }
      kvutPrintf("\n%zu segments added to polyline\n", added);
    } else {
      for (Edit& e : state.edits) {
        KvPolylineModel& m = e.model;
        if (kw == "Close" || kw == "Open") {
          m.closed = kw == "Close";
          // Closing or opening changes the neighbours of the end vertices, so an existing fit is
          // computed anew; both functions go back to the original vertices first.
          if (m.fit == 2) curveFit(m);
          else if (m.fit == 4) splineFit(m);
        } else if (kw == "Fit") {
          curveFit(m);
        } else if (kw == "Spline") {
          splineFit(m);
        } else if (kw == "Decurve") {
          decurve(m);
        }
      }
    }
    history.push_back(before);
  }
  for (const Edit& e : state.edits) write(e);
  for (const KvDbObjectId& id : state.joined) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForWrite);
    if (e) e->erase();
  }
  return RTNORM;
}
