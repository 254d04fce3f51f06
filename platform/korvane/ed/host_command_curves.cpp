/*
 * Asks for points and values and turns them into new entities: lines, 2D and 3D polylines, arcs,
 * circles, ellipses, splines, points, rays, construction lines and traces. A command converts its
 * user points to world points, or through Plane to 2D points of the user plane, solves the
 * geometry there, builds a list of DXF groups and lets NewEntities make it. LINE, PLINE and 3DPOLY
 * write to the drawing while they prompt, so a cancel keeps what is drawn; the others make their
 * entities once the last answer is in. Widths and radii used as later defaults (PLINEWID,
 * CIRCLERAD, TRACEWID) are stored after the entity exists.
 */
#include "korvane/ed/host_command_curves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/ed/host_draw.h"
#include "korvane/ed/host_point_run.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ge/kvge_circles.h"
#include "korvane/ge/kvge_curves.h"

using namespace kvdraw;

namespace {

constexpr double kPi = std::numbers::pi;

// fmod keeps the sign of its argument, so a negative remainder is lifted by one turn: -90 degrees
// stays -90 and becomes 270. A tiny negative angle can round up to 2 pi itself, so callers that
// compare the result with a full turn need a tolerance.
double normAngle(double a) {
  a = std::fmod(a, 2 * kPi);
  return a < 0 ? a + 2 * kPi : a;
}

double radians(double degrees) { return degrees * kPi / 180.0; }

// The plane the command draws in: the user XY plane at the current elevation, in the entity
// system of the user z axis (where planar entities keep their points).
struct Plane {
  // Read once, when the Plane is made, so the points of one command share a normal and can be
  // compared and combined in 2D.
  KvGeVector3d normal = ucsNormal();
  // Drops the height above the plane; elevation() returns it for the same point. A planar entity
  // takes its height from one chosen point, and the others are flattened onto that level.
  KvGePoint2d at(const double* ucs) const { return toEcs(toWorld(ucs), normal).convert2d(); }
  double elevation(const double* ucs) const { return toEcs(toWorld(ucs), normal).z; }
  KvGePoint3d ecs(const KvGePoint2d& p, double z) const { return KvGePoint3d(p.x, p.y, z); }
  // The world point of a plane point.
  KvGePoint3d world(const KvGePoint2d& p, double z) const {
    // The way back from at() and elevation(): given both results for a point, it yields the world
    // point again.
    return KvGeMatrix3d::planeToWorld(normal) * KvGePoint3d(p.x, p.y, z);
  }
};

// Both heights are set to 0, so two picks that differ only along the plane's normal count as the
// same point.
bool samePoint2d(const KvGePoint2d& a, const KvGePoint2d& b) {
  return samePoint(KvGePoint3d(a.x, a.y, 0), KvGePoint3d(b.x, b.y, 0));
}

double angleOf(const KvGeVector2d& v) { return normAngle(std::atan2(v.y, v.x)); }

KvGePoint2d polar(const KvGePoint2d& c, double angle, double r) {
  return KvGePoint2d(c.x + r * std::cos(angle), c.y + r * std::sin(angle));
}

// An ARC or CIRCLE of the plane: centre, radius, and the angles counterclockwise from start
// to end (none for a circle).
void addArc(NewEntities& made, const Plane& pl, const KvGePoint2d& c, double z, double r,
            std::optional<std::pair<double, double>> angles) {
  // Without angles the entity is a CIRCLE and groups 50 and 51 are left out. The centre must be in
  // the system of pl.normal, because group 210 below tells the drawing to read it that way.
  KvRbChain list = entityList(angles ? "ARC" : "CIRCLE", true);
  put(list, 10, pl.ecs(c, z));
  put(list, 40, r);
  if (angles) {
    // Callers may pass angles outside one turn: a start of 350 degrees with 30 included arrives as
    // 350 to 380 and is stored as 350 to 20.
    put(list, 50, normAngle(angles->first));
    put(list, 51, normAngle(angles->second));
  }
  put(list, 210, pl.normal);
  made.add(std::move(list));
}

// Takes world points: a LINE keeps its ends in world coordinates, so unlike addArc no plane
// conversion is needed and the two ends may differ in height.
void addLine(NewEntities& made, const KvGePoint3d& a, const KvGePoint3d& b) {
  KvRbChain list = entityList("LINE", true);
  put(list, 10, a);
  put(list, 11, b);
  put(list, 210, ucsNormal());
  made.add(std::move(list));
}

const char* const kSamePoint = "The two points must differ.";

// The circle through three points of the plane; none when they lie in a line.
std::optional<KvGeCircle2d> circleThrough(const KvGePoint2d& a, const KvGePoint2d& b, const KvGePoint2d& c) {
  // The points are lifted to z = 0 to use the 3D arc class, so its centre converts back to 2D
  // without loss.
  KvGeCircArc3d arc;
  if (!arc.set(KvGePoint3d(a.x, a.y, 0), KvGePoint3d(b.x, b.y, 0), KvGePoint3d(c.x, c.y, 0))) return std::nullopt;
  return KvGeCircle2d{arc.center().convert2d(), arc.radius()};
}

// A null id is passed over, which lets the polyline classes call this before anything has been
// drawn.
void erase(const KvDbObjectId& id) {
  kds_name name = {0, 0};
  if (!id.isNull() && kvdbGetKdsName(name, id) == Kv::eOk) kvdbEntDel(name);
}

// ---------------------------------------------------------------------------------------- LINE

// LINE's segments, each a LINE made as it is drawn.
class DrawnLines : public DrawnRun {
 public:
  // Reads the last two points, so the new point must already be in pts and a start point must
  // stand before it.
  int added(const std::vector<Pt>& pts) override { return segment(pts[pts.size() - 2], pts.back()); }
  int undone(const std::vector<Pt>&) override {
    // Takes back one entity for each Undo, which fits because each segment drawn adds its own LINE
    // to m_made. With nothing made the call does nothing.
    if (!m_made.empty()) {
      erase(m_made.back());
      m_made.pop_back();
    }
    return RTNORM;
  }
  int closed(const std::vector<Pt>& pts) override { return segment(pts.back(), pts.front()); }

 private:
  int segment(const Pt& from, const Pt& to) {
    KvGePoint3d a = toWorld(from.data()), b = toWorld(to.data());
    if (samePoint(a, b)) return RTNORM;  // Close from a last point back on the first
    NewEntities made;
    addLine(made, a, b);
    std::vector<KvDbObjectId> ids;
    // The id is remembered only after the drawing has accepted the line, so undone() has no failed
    // segment to erase.
    if (made.make(&ids) != RTNORM) return RTERROR;
    m_made.insert(m_made.end(), ids.begin(), ids.end());
    return RTNORM;
  }
  std::vector<KvDbObjectId> m_made;
};

}  // namespace

int kvedCmdLine() {
  std::vector<Pt> pts;
  const PointRun how{"\nSpecify first point: ", "\nSpecify next point or [Undo]: ",
                     "\nSpecify next point or [Close/Undo]: ", 3, "A line needs two different points.",
                     "All segments already undone."};
  DrawnLines drawn;
  const int st = pointRun(how, pts, drawn);
  // RTNONE is a normal end of the point run, so the command reports it as success; a cancel or an
  // error passes through unchanged.
  return st == RTNONE ? RTNORM : st;
}

// --------------------------------------------------------------------------------------- PLINE

namespace {

// Bulge and widths describe the segment that starts at this vertex, not the one that ends there.
// The bulge is the tangent of a quarter of the included angle: 0 is straight, 1 a counterclockwise
// half circle, negative values run clockwise.
struct Vertex {
  KvGePoint2d p;
  double bulge = 0, startWidth = 0, endWidth = 0;
  // Compares exactly, without a tolerance, since DrawnPline::sync uses it to tell whether the
  // drawing is out of date; a tolerance would leave small changes unwritten.
  bool operator==(const Vertex& o) const {
    return p.x == o.p.x && p.y == o.p.y && bulge == o.bulge && startWidth == o.startWidth && endWidth == o.endWidth;
  }
};

// The direction at the end of the last segment (the plane's x axis when there is none).
KvGeVector2d endTangent(const std::vector<Vertex>& v) {
  if (v.size() < 2) return KvGeVector2d(1, 0);
  const Vertex& a = v[v.size() - 2];
  KvGeVector2d chord = v.back().p - a.p;
  double len = chord.length();
  // The negated test also catches a length that is not a number, and keeps the division below away
  // from zero.
  if (!(len > 0)) return KvGeVector2d(1, 0);
  chord = chord * (1.0 / len);
  // An arc's end tangent is its chord turned by half the included angle.
  double turn = 2 * std::atan(a.bulge);
  // For a half circle from (0,0) to (2,0) with bulge 1, atan gives 45 degrees and the turn is 90,
  // so the chord direction (1,0) becomes the end tangent (0,1).
  return KvGeVector2d(chord.x * std::cos(turn) - chord.y * std::sin(turn), chord.x * std::sin(turn) + chord.y * std::cos(turn));
}

// The bulge of the arc from `from` to `to` that leaves `from` along `dir`; none when the end
// lies straight behind.
std::optional<double> tangentBulge(const KvGePoint2d& from, const KvGePoint2d& to, const KvGeVector2d& dir) {
  // Theta is the signed angle from the leaving direction to the chord. The arc's included angle is
  // twice that, so a quarter of it is theta / 2. Leaving along (1,0) towards (1,1), theta is 45
  // degrees, the arc spans 90 and the bulge is about 0.414. Straight ahead gives 0, a straight
  // segment.
  KvGeVector2d chord = to - from;
  double theta = std::atan2(dir.crossProduct(chord), dir.dotProduct(chord));
  // At half a turn the tangent below would grow without bound: no finite arc leaves forwards and
  // ends straight behind its start.
  if (std::fabs(std::fabs(theta) - kPi) < 1e-12) return std::nullopt;
  return std::tan(theta / 2);
}

// The bulge of the arc through three points (start, a point on it, end); none when they lie in
// a line.
std::optional<double> threePointBulge(const KvGePoint2d& a, const KvGePoint2d& m, const KvGePoint2d& b) {
  auto circle = circleThrough(a, m, b);
  if (!circle) return std::nullopt;
  double a0 = angleOf(a - circle->centre), a1 = angleOf(b - circle->centre);
  // A left turn at the middle point means the arc runs counterclockwise. From (1,0) over (0,1) to
  // (-1,0) the cross product is 2, the included angle 180 degrees and the bulge 1; in the opposite
  // order the bulge is -1.
  bool ccw = (m - a).crossProduct(b - m) > 0;
  double included = ccw ? normAngle(a1 - a0) : -normAngle(a0 - a1);
  return std::tan(included / 4);
}

// The state that the step functions change and DrawnPline writes out. v and ucs run in parallel,
// one user point for each vertex, so both must grow and shrink together. startWidth and endWidth
// belong to the next segment, not to one already drawn. The start point must be in both vectors
// before a step runs, since the steps read back().
struct Pline {
  Plane plane;
  double z = 0;
  std::vector<Vertex> v;
  std::vector<Pt> ucs;  // the user points of the vertices, for rubber bands
  double startWidth = 0, endWidth = 0;
  bool closed = false;
  bool arcMode = false;

  // A new vertex; the segment to it takes the current widths, those after it the end width.
  void addVertex(const Pt& p, double bulge) {
    // The segment being added starts at the vertex that has been last until now, so its bulge and
    // widths are stored there and the new vertex begins with zeros.
    Vertex& last = v.back();
    last.bulge = bulge;
    last.startWidth = startWidth;
    last.endWidth = endWidth;
    // After a segment tapering from 0 to 2, the next one starts at 2 and ends at 2 unless new
    // widths are given.
    startWidth = endWidth;
    // This can move the vector's storage, so the reference `last` must not be used from here on.
    v.push_back({plane.at(p.data()), 0, 0, 0});
    ucs.push_back(p);
  }

  KvRbChain list() const {
    KvRbChain l = entityList("LWPOLYLINE", true);
    put(l, 90, static_cast<int>(v.size()));
    put(l, 70, closed ? 1 : 0);
    bool constant = true;
    // An open polyline's last vertex starts no segment, so its widths are left out of the test;
    // when closed, it starts the closing segment and counts.
    for (size_t i = 0; i + 1 < v.size() || (closed && i < v.size()); ++i)
      constant = constant && v[i].startWidth == v.front().startWidth && v[i].endWidth == v.front().startWidth;
    // One width for the whole polyline goes out as group 43, and the vertices then carry no 40 and
    // 41. Otherwise each vertex gets its own pair.
    if (constant) put(l, 43, v.front().startWidth);
    if (z != 0) put(l, 38, z);
    for (const Vertex& x : v) {
      put(l, 10, KvGePoint3d(x.p.x, x.p.y, 0));
      if (!constant) {
        put(l, 40, x.startWidth);
        put(l, 41, x.endWidth);
      }
      put(l, 42, x.bulge);
    }
    put(l, 210, plane.normal);
    return l;
  }
};

// Width or Halfwidth: the start and end widths (halves typed for Halfwidth). RTNORM, RTCAN.
int askWidths(Pline& pl, bool half) {
  // Widths are stored whole. For Halfwidth the stored 4 is shown as 2, and a typed 3 is divided by
  // 0.5 and stored as 6.
  double k = half ? 0.5 : 1.0;
  const char* what = half ? "half-width" : "width";
  double w = pl.startWidth * k;
  int st = getDist(pl.ucs.back().data(), "\nSpecify starting " + std::string(what) + " <" + shown(w) + ">: ", &w, {4});
  if (st == RTCAN) return RTCAN;
  if (st == RTNORM) pl.startWidth = w / k;
  // The new start width is the default for the end width, so Enter at the second prompt gives an
  // even width.
  double e = pl.startWidth * k;
  st = getDist(pl.ucs.back().data(), "\nSpecify ending " + std::string(what) + " <" + shown(e) + ">: ", &e, {4});
  if (st == RTCAN) return RTCAN;
  pl.endWidth = st == RTNORM ? e / k : pl.startWidth;
  return RTNORM;
}

// One step of arc mode: RTNORM (the arc drawn, or an option done), RTNONE (the end), RTCAN.
int arcStep(Pline& pl) {
  std::string prompt = "\nSpecify endpoint of arc or [Angle/CEnter/";
  // One segment is enough to close here, because an arc back to the start differs from the segment
  // already drawn; line mode waits for three vertices.
  prompt += pl.v.size() >= 2 ? "CLose/" : "";
  prompt += "Halfwidth/Line/Second pt/Undo/Width]: ";
  Pt p;
  std::string kw;
  // Refers into pl.ucs, which addVertex may reallocate. Each branch below returns right after
  // adding its vertex, and must keep doing so while this is a reference.
  const Pt& from = pl.ucs.back();
  int st = getPoint(from.data(), prompt, p.data(),
                    {0, pl.v.size() >= 2 ? "Angle CEnter CLose Halfwidth Line Second Undo Width"
                                         : "Angle CEnter Halfwidth Line Second Undo Width"},
                    &kw);
  if (st != RTNORM && st != RTKWORD) return st;
  // A copy, unlike `from`, so it stays valid whatever happens to the vertices.
  KvGePoint2d a = pl.v.back().p;
  // A picked point and CLose share the same path: both draw an arc that continues the last
  // segment's direction, to the new point or to the first vertex.
  if (st == RTNORM || kw == "CLose") {
    KvGePoint2d b = st == RTNORM ? pl.plane.at(p.data()) : pl.v.front().p;
    if (samePoint2d(a, b)) {
      refuse("The arc needs an endpoint apart from its start.");
      return RTNORM;
    }
    auto bulge = tangentBulge(a, b, endTangent(pl.v));
    if (!bulge) {
      refuse("No arc leaves tangentially towards that point.");
      return RTNORM;
    }
    if (st == RTNORM) {
      pl.addVertex(p, *bulge);
      return RTNORM;
    }
    // The closing arc ends on the first vertex, so no vertex is added; its bulge and widths go on
    // the last one. RTNONE then ends the command's loop, after the change has been written.
    Vertex& last = pl.v.back();
    last.bulge = *bulge;
    last.startWidth = pl.startWidth;
    last.endWidth = pl.endWidth;
    pl.closed = true;
    return RTNONE;
  }
  if (kw == "Line") {
    pl.arcMode = false;
    return RTNORM;
  }
  if (kw == "Width" || kw == "Halfwidth") return askWidths(pl, kw == "Halfwidth");
  // The vertex is taken away in kvedCmdPline, which sees RTKWORD from either mode as Undo.
  if (kw == "Undo") return RTKWORD;
  double included = 0;
  if (kw == "Angle") {
    st = getReal("\nSpecify included angle: ", &included);
    // Enter at a follow-up question gives the option up and returns to the arc prompt; a cancel
    // ends the command.
    if (st != RTNORM) return st == RTCAN ? RTCAN : RTNORM;
    included = radians(included);
    // A full turn would need the tangent of 90 degrees as its bulge, and 0 would be a straight
    // line.
    if (included == 0 || std::fabs(included) >= 2 * kPi) {
      refuse("The included angle must lie between -360 and 360 degrees and not be 0.");
      return RTNORM;
    }
    st = getPoint(from.data(), "\nSpecify endpoint of arc: ", p.data());
    if (st != RTNORM) return st == RTCAN ? RTCAN : RTNORM;
    if (samePoint2d(a, pl.plane.at(p.data()))) {
      refuse("The arc needs an endpoint apart from its start.");
      return RTNORM;
    }
    // The typed angle fixes the arc, so the last segment's direction plays no part: 90 degrees
    // gives a bulge of about 0.414, -180 gives -1.
    pl.addVertex(p, std::tan(included / 4));
    return RTNORM;
  }
  if (kw == "CEnter") {
    Pt c;
    st = getPoint(from.data(), "\nSpecify center point of arc: ", c.data());
    if (st != RTNORM) return st == RTCAN ? RTCAN : RTNORM;
    KvGePoint2d centre = pl.plane.at(c.data());
    double r = a.distanceTo(centre);
    if (!(r > 0)) {
      refuse("The center must lie apart from the start of the arc.");
      return RTNORM;
    }
    st = getPoint(c.data(), "\nSpecify endpoint of arc: ", p.data());
    if (st != RTNORM) return st == RTCAN ? RTCAN : RTNORM;
    KvGePoint2d dir = pl.plane.at(p.data());
    if (samePoint2d(dir, centre)) {
      refuse("The endpoint must lie apart from the center.");
      return RTNORM;
    }
    double a0 = angleOf(a - centre);
    double a1 = angleOf(dir - centre);
    // With a centre the arc runs counterclockwise from its start, so the difference is brought
    // into one positive turn.
    included = normAngle(a1 - a0);
    // An endpoint in the same direction as the start gives 0, which is turned into a full turn so
    // that the test below refuses it along with angles that rounding left just short of 360
    // degrees.
    if (included == 0) included = 2 * kPi;
    if (included >= 2 * kPi - 1e-12) {
      refuse("The arc would be a whole circle.");
      return RTNORM;
    }
    // The picked point gives only a direction; the end is set on the circle. Starting at (2,0)
    // about (0,0), a pick at (0,5) ends the arc at (0,2) with a bulge of about 0.414.
    KvGePoint2d end = polar(centre, a1, r);
    Pt endUcs;
    // addVertex takes user points, so the computed end goes through world coordinates at the
    // polyline's height and back.
    toUcs(pl.plane.world(end, pl.z), endUcs.data());
    pl.addVertex(endUcs, std::tan(included / 4));
    return RTNORM;
  }
  // Second pt: through a second point to the end.
  Pt m;
  // Second is the one keyword not handled above, so the code reaches this point for it alone.
  st = getPoint(from.data(), "\nSpecify second point on arc: ", m.data());
  if (st != RTNORM) return st == RTCAN ? RTCAN : RTNORM;
  st = getPoint(m.data(), "\nSpecify end point of arc: ", p.data());
  if (st != RTNORM) return st == RTCAN ? RTCAN : RTNORM;
  auto bulge = threePointBulge(a, pl.plane.at(m.data()), pl.plane.at(p.data()));
  if (!bulge) {
    refuse("The three points lie in a line: no arc passes through them.");
    return RTNORM;
  }
  pl.addVertex(p, *bulge);
  return RTNORM;
}

// One step of line mode, as arcStep.
int lineStep(Pline& pl) {
  // With only one straight segment, closing would draw a line back over it, so Close appears from
  // the third vertex on.
  bool closable = pl.v.size() >= 3;
  std::string prompt = closable ? "\nSpecify next point or [Arc/Close/Halfwidth/Length/Undo/Width]: "
                                : "\nSpecify next point or [Arc/Halfwidth/Length/Undo/Width]: ";
  Pt p;
  std::string kw;
  int st = getPoint(pl.ucs.back().data(), prompt, p.data(),
                    {0, closable ? "Arc Close Halfwidth Length Undo Width" : "Arc Halfwidth Length Undo Width"}, &kw);
  if (st != RTNORM && st != RTKWORD) return st;
  if (st == RTNORM) {
    if (samePoint2d(pl.v.back().p, pl.plane.at(p.data()))) {
      refuse("The point is the same as the last one.");
      return RTNORM;
    }
    // Bulge 0 makes the segment straight.
    pl.addVertex(p, 0);
    return RTNORM;
  }
  if (kw == "Arc") {
    pl.arcMode = true;
    return RTNORM;
  }
  if (kw == "Close") {
    Vertex& last = pl.v.back();
    last.bulge = 0;
    last.startWidth = pl.startWidth;
    last.endWidth = pl.endWidth;
    pl.closed = true;
    return RTNONE;
  }
  if (kw == "Width" || kw == "Halfwidth") return askWidths(pl, kw == "Halfwidth");
  if (kw == "Undo") return RTKWORD;
  // Length: a line of that length on along the last segment's direction.
  double len = 0;
  st = getDist(pl.ucs.back().data(), "\nSpecify length of line: ", &len, {2 | 4});
  if (st != RTNORM) return st == RTCAN ? RTCAN : RTNORM;
  // After an arc the line goes on along the arc's end tangent. Before any segment exists the
  // direction is the plane's x axis, so a length of 5 from (0,0) ends at (5,0).
  KvGeVector2d d = endTangent(pl.v);
  KvGePoint2d end = pl.v.back().p + d * len;
  Pt endUcs;
  toUcs(pl.plane.world(end, pl.z), endUcs.data());
  pl.addVertex(endUcs, 0);
  return RTNORM;
}

}  // namespace

namespace {

// The polyline as drawn so far, kept in the drawing from its first segment on and brought up
// to date after each step: a cancel keeps it, Undo back to the start point erases it.
class DrawnPline {
 public:
  explicit DrawnPline(const Pline& pl) : m_pl(pl) {}
  // Brings the entity in line with m_pl and may be called after any step. It makes the entity at
  // the first segment, modifies it in place afterwards, and erases it when fewer than two vertices
  // are left.
  int sync() {
    // Switching modes or setting widths changes no vertex, so nothing is written then. m_made must
    // be tested too: after an Undo back to the start, m_shown still holds the erased polyline, and
    // drawing the same segment again would otherwise look up to date.
    if (m_made && m_pl.v == m_shown && m_pl.closed == m_shownClosed) return RTNORM;
    if (m_pl.v.size() < 2) {
      erase(m_id);
      m_id = KvDbObjectId();
      m_made = false;
      return RTNORM;
    }
    if (!m_made) {
      NewEntities made;
      made.add(m_pl.list());
      std::vector<KvDbObjectId> ids;
      if (made.make(&ids) != RTNORM || ids.empty()) return RTERROR;
      m_id = ids.front();
      m_made = true;
    } else {
      kds_name name = {0, 0};
      if (kvdbGetKdsName(name, m_id) != Kv::eOk) return RTERROR;
      // The whole list is built again and put under the existing entity's name (group -1), so the
      // change lands on the same entity instead of adding another.
      KvRbChain list = m_pl.list();
      if (!kvutPrependRb(list, kvutBuildList(-1, name, RTNONE))) return RTERROR;
      if (kvdbEntMod(list.get()) != RTNORM) {
        kvutPrintf("\nThe drawing refused the changed object (error %d).\n", kvdbGetErrno());
        return RTERROR;
      }
    }
    // Recorded only after the drawing has taken the change, so the comparison above works against
    // what is really there.
    m_shown = m_pl.v;
    m_shownClosed = m_pl.closed;
    return RTNORM;
  }
  bool made() const { return m_made; }

 private:
  // A reference, so the Pline must outlive this object and every change to it is seen by the next
  // sync().
  const Pline& m_pl;
  KvDbObjectId m_id;
  bool m_made = false;
  std::vector<Vertex> m_shown;
  bool m_shownClosed = false;
};

}  // namespace

int kvedCmdPline() {
  Pline pl;
  Pt first;
  int st = getPoint(nullptr, "\nSpecify start point: ", first.data());
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTNORM;
  // The first point sets the height of the whole polyline; later points are projected onto that
  // level.
  pl.z = pl.plane.elevation(first.data());
  // Both vectors get the start point before the loop, as the step functions and addVertex read
  // their last elements.
  pl.v.push_back({pl.plane.at(first.data()), 0, 0, 0});
  pl.ucs.push_back(first);
  pl.startWidth = pl.endWidth = realVar("PLINEWID");
  kvutPrintf("\nCurrent line-width is %s", shown(pl.endWidth).c_str());
  DrawnPline drawn(pl);
  for (;;) {
    st = pl.arcMode ? arcStep(pl) : lineStep(pl);
    if (st == RTKWORD) {  // Undo: the last segment goes
      if (pl.v.size() == 1) {
        refuse("All segments already undone.");
        // Skips the sync, since nothing has changed, and asks again.
        continue;
      }
      pl.v.pop_back();
      pl.ucs.pop_back();
      // The shortened polyline's last vertex no longer starts a segment, so the removed arc's
      // bulge must go; its widths are overwritten when the next segment is added. The current
      // widths are not set back.
      pl.v.back().bulge = 0;
      kvedSetLastPoint(pl.ucs.back().data());
    }
    // Runs before the loop is left, or the closing segment, which arrives together with RTNONE,
    // would not reach the drawing. A cancelled step has changed no vertex, so it needs no sync.
    if (st != RTCAN && drawn.sync() != RTNORM) return RTERROR;
    if (st == RTCAN || st == RTNONE) break;
  }
  // A cancel with at least one segment drawn still stores the width; when everything has been
  // undone the old value stays.
  if (drawn.made()) setRealVar("PLINEWID", pl.endWidth);
  return st == RTCAN ? RTCAN : RTNORM;
}

// -------------------------------------------------------------------------------------- 3DPOLY

namespace {

// The 3D polyline as drawn so far, kept in the drawing from its first segment on: a vertex is
// added to it for each point; Undo makes it again of the points left (or erases it back to the
// start point); Close closes it.
class Drawn3dPoly : public DrawnRun {
 public:
  int added(const std::vector<Pt>& pts) override {
    // Two points are needed for a polyline, so the first segment makes header, vertices and
    // sequence end in one go; later points are appended to what exists.
    if (m_head.isNull()) return make(pts);
    KvDb3dPolyline* poly = nullptr;
    if (kvdbOpenObject(poly, m_head, KvDb::kForWrite) != Kv::eOk || !poly) return refused();
    auto* vertex = new KvDb3dPolylineVertex(toWorld(pts.back().data()));
    vertex->setPropertiesFrom(poly);
    KvDbObjectId id;
    const Kv::ErrorStatus es = poly->appendVertex(id, vertex);
    // The new vertex belongs to this code until appendVertex succeeds, so it is deleted only on
    // failure.
    if (es != Kv::eOk) delete vertex;
    // Closed before the result is looked at, so a refused vertex does not leave the polyline open
    // for write.
    poly->close();
    return es == Kv::eOk ? RTNORM : refused();
  }
  // pts has already lost the undone point. The old polyline is erased and, with two or more points
  // left, a new one is made, so m_head changes with each Undo.
  int undone(const std::vector<Pt>& pts) override {
    erase(m_head);
    m_head = KvDbObjectId();
    return pts.size() < 2 ? RTNORM : make(pts);
  }
  // Only the closed property is set; the first point is not repeated as a vertex.
  int closed(const std::vector<Pt>&) override {
    KvDb3dPolyline* poly = nullptr;
    if (m_head.isNull()) return RTNORM;
    if (kvdbOpenObject(poly, m_head, KvDb::kForWrite) != Kv::eOk || !poly) return refused();
    const Kv::ErrorStatus es = poly->setClosed(true);
    poly->close();
    return es == Kv::eOk ? RTNORM : refused();
  }

 private:
  int make(const std::vector<Pt>& pts) {
    NewEntities made;
    KvRbChain head = entityList("POLYLINE", false);
    // Announces that vertices follow, so the VERTEX entries and the SEQEND must be added to the
    // same run, in this order.
    put(head, 66, 1);
    put(head, 10, KvGePoint3d::kOrigin);
    // In DXF terms 8 marks a 3D polyline and the 32 on each vertex below marks a vertex of one;
    // the two have to agree.
    put(head, 70, 8);
    made.add(std::move(head));
    for (const Pt& p : pts) {
      KvRbChain v = entityList("VERTEX", false);
      put(v, 10, toWorld(p.data()));
      put(v, 70, 32);
      made.add(std::move(v));
    }
    made.add(entityList("SEQEND", false));
    if (made.make() != RTNORM) return RTERROR;
    // The header is named once its sequence ends: the drawing's last main entity.
    kds_name last = {0, 0};
    // Must come directly after make(): any entity added in between would be taken for the
    // polyline.
    if (kvdbEntLast(last) != RTNORM || kvdbGetObjectId(m_head, last) != Kv::eOk) return refused();
    return RTNORM;
  }
  static int refused() {
    kvutPrintf("\nThe drawing refused the changed object.\n");
    return RTERROR;
  }
  KvDbObjectId m_head;
};

}  // namespace

int kvedCmd3dPoly() {
  std::vector<Pt> pts;
  const PointRun how{"\nSpecify start point of polyline: ", "\nSpecify endpoint of line or [Undo]: ",
                     "\nSpecify endpoint of line or [Close/Undo]: ", 3, "The point is the same as the last one.", "All segments already undone."};
  Drawn3dPoly drawn;
  const int st = pointRun(how, pts, drawn);
  return st == RTNONE ? RTNORM : st;
}

// ----------------------------------------------------------------------------------------- ARC

namespace {

// The arc counterclockwise from a0 to a1 about c.
struct Arc2d {
  // Angles are in radians and may lie outside one turn; addArc brings them back into range when it
  // writes them.
  KvGePoint2d c;
  double r = 0, a0 = 0, a1 = 0;
};

// The arc from start, about a centre, counterclockwise to the direction of `towards`.
std::optional<Arc2d> startCentreEnd(const KvGePoint2d& s, const KvGePoint2d& c, const KvGePoint2d& towards) {
  double r = s.distanceTo(c);
  // Without a radius or a direction there is no arc, and the empty result makes the caller refuse
  // and ask again.
  if (!(r > 0) || samePoint2d(c, towards)) return std::nullopt;
  return Arc2d{c, r, angleOf(s - c), angleOf(towards - c)};
}

// The arc from start about a centre through an included angle (counterclockwise when positive).
std::optional<Arc2d> startCentreAngle(const KvGePoint2d& s, const KvGePoint2d& c, double included) {
  double r = s.distanceTo(c);
  if (!(r > 0) || included == 0 || std::fabs(included) >= 2 * kPi) return std::nullopt;
  double a0 = angleOf(s - c);
  // A stored arc runs counterclockwise, so a negative angle swaps the ends: a start at 90 degrees
  // with -30 included becomes the arc from 60 to 90.
  return included > 0 ? Arc2d{c, r, a0, a0 + included} : Arc2d{c, r, a0 + included, a0};
}

// The arc from start to end through an included angle (counterclockwise when positive).
std::optional<Arc2d> startEndAngle(const KvGePoint2d& s, const KvGePoint2d& e, double included) {
  if (samePoint2d(s, e) || included == 0 || std::fabs(included) >= 2 * kPi) return std::nullopt;
  // A clockwise arc from s to e covers the same points as the counterclockwise one from e to s, so
  // the rest handles positive angles only.
  if (included < 0) return startEndAngle(e, s, -included);
  KvGeVector2d chord = e - s;
  double c = chord.length();
  KvGeVector2d left = KvGeVector2d(-chord.y, chord.x) * (1.0 / c);
  KvGePoint2d mid = s + chord * 0.5;
  // The centre lies on the chord's perpendicular bisector. From (0,0) to (2,0) with 90 degrees the
  // offset is 1 / tan 45 = 1 and the centre (1,1). Past 180 degrees the tangent turns negative and
  // the centre moves to the other side: 270 degrees gives (1,-1).
  KvGePoint2d centre = mid + left * (c / 2 / std::tan(included / 2));
  return Arc2d{centre, centre.distanceTo(s), angleOf(s - centre), angleOf(e - centre)};
}

// The arc from start to end of a radius: the minor one, the major one for a negative radius.
std::optional<Arc2d> startEndRadius(const KvGePoint2d& s, const KvGePoint2d& e, double radius) {
  double c = s.distanceTo(e);
  // The radius must reach at least half the chord. The small allowance lets a half circle through
  // when rounding leaves its radius a hair short, and min() below then keeps asin within its
  // range.
  if (!(c > 0) || radius == 0 || std::fabs(radius) * 2 < c * (1 - 1e-12)) return std::nullopt;
  double half = std::asin(std::min(1.0, c / 2 / std::fabs(radius)));
  // With a chord of 2 and a radius of 2, half is 30 degrees: the minor arc includes 60, and a
  // radius of -2 gives the major one with 300.
  return startEndAngle(s, e, radius > 0 ? 2 * half : 2 * kPi - 2 * half);
}

std::optional<Arc2d> threePoints(const KvGePoint2d& a, const KvGePoint2d& m, const KvGePoint2d& b) {
  auto circle = circleThrough(a, m, b);
  if (!circle) return std::nullopt;
  // Points that turn right describe a clockwise arc, so start and end are swapped to store the
  // same arc counterclockwise.
  bool ccw = (m - a).crossProduct(b - m) > 0;
  const KvGePoint2d& s = ccw ? a : b;
  const KvGePoint2d& e = ccw ? b : a;
  return Arc2d{circle->centre, circle->radius, angleOf(s - circle->centre), angleOf(e - circle->centre)};
}

const char* const kNoArc = "These values make no arc.";

// After a start and a centre: the end point, an included angle or a chord length.
int arcFromStartCentre(const Plane& pl, const Pt& s, const Pt& c, std::optional<Arc2d>& arc) {
  // Expects `arc` to be empty on entry and returns RTNORM only once it holds a value, which lets
  // kvedCmdArc read it without a further test.
  for (;;) {
    Pt p;
    std::string kw;
    int st = getPoint(c.data(), "\nSpecify end point of arc or [Angle/chord Length]: ", p.data(), {0, "Angle Length"}, &kw);
    if (st == RTCAN) return RTCAN;
    if (st == RTNORM) {
      arc = startCentreEnd(pl.at(s.data()), pl.at(c.data()), pl.at(p.data()));
    } else if (st == RTKWORD && kw == "Angle") {
      double a = 0;
      st = getReal("\nSpecify included angle: ", &a);
      if (st == RTCAN) return RTCAN;
      // Enter at a follow-up question leads back to the main prompt without a message.
      if (st != RTNORM) continue;
      arc = startCentreAngle(pl.at(s.data()), pl.at(c.data()), radians(a));
    } else if (st == RTKWORD) {
      double len = 0;
      st = getDist(s.data(), "\nSpecify length of chord: ", &len, {2});
      if (st == RTCAN) return RTCAN;
      if (st != RTNORM) continue;
      KvGePoint2d start = pl.at(s.data()), centre = pl.at(c.data());
      double r = start.distanceTo(centre);
      // No chord is longer than the diameter; a longer one leaves `arc` empty and is refused
      // below.
      if (r > 0 && std::fabs(len) <= 2 * r) {
        double half = std::asin(std::fabs(len) / 2 / r);
        // With a radius of 5, a chord of 5 gives half = 30 degrees and an arc of 60; a length of
        // -5 gives the rest of the circle, 300. Both run counterclockwise from the start.
        arc = startCentreAngle(start, centre, len > 0 ? 2 * half : 2 * kPi - 2 * half);
      }
    } else {
      continue;
    }
    if (arc) return RTNORM;
    refuse(kNoArc);
  }
}

}  // namespace

int kvedCmdArc() {
  Plane pl;
  Pt s, second, c, e;
  std::string kw;
  std::optional<Arc2d> arc;
  int st = getPoint(nullptr, "\nSpecify start point of arc or [Center]: ", s.data(), {1, "Center"}, &kw);
  if (st == RTCAN) return RTCAN;
  if (st == RTKWORD) {  // centre, start, then the end
    st = getPoint(nullptr, "\nSpecify center point of arc: ", c.data(), {1});
    if (st != RTNORM) return RTCAN;
    st = getPoint(c.data(), "\nSpecify start point of arc: ", s.data(), {1});
    if (st != RTNORM) return RTCAN;
    st = arcFromStartCentre(pl, s, c, arc);
    if (st != RTNORM) return st;
  } else {
    for (;;) {
      st = getPoint(s.data(), "\nSpecify second point of arc or [Center/End]: ", second.data(), {1, "Center End"}, &kw);
      if (st == RTCAN) return RTCAN;
      if (st == RTNORM) {
        st = getPoint(second.data(), "\nSpecify end point of arc: ", e.data(), {1});
        if (st != RTNORM) return RTCAN;
        arc = threePoints(pl.at(s.data()), pl.at(second.data()), pl.at(e.data()));
        if (arc) break;
        refuse("The three points lie in a line: no arc passes through them.");
        // Asks again from the second point on, where Center and End can still be chosen; the start
        // point is kept.
        continue;
      }
      if (kw == "Center") {
        st = getPoint(s.data(), "\nSpecify center point of arc: ", c.data(), {1});
        if (st != RTNORM) return RTCAN;
        st = arcFromStartCentre(pl, s, c, arc);
        if (st != RTNORM) return st;
        break;
      }
      st = getPoint(s.data(), "\nSpecify end point of arc: ", e.data(), {1});
      if (st != RTNORM) return RTCAN;
      // Only the last value is asked again after a refusal; start and end stay.
      for (;;) {
        st = getPoint(s.data(), "\nSpecify center point of arc or [Angle/Radius]: ", c.data(), {1, "Angle Radius"}, &kw);
        if (st == RTCAN) return RTCAN;
        KvGePoint2d a = pl.at(s.data()), b = pl.at(e.data());
        if (st == RTNORM) {
          // The end point gives only the direction here. The radius comes from the start, so the
          // arc ends at b only if b is equally far from the centre.
          arc = startCentreEnd(a, pl.at(c.data()), b);
        } else if (kw == "Angle") {
          double v = 0;
          // Enter leaves the value at 0, which startEndAngle turns down, so the prompt comes back;
          // the radius below works the same way.
          if (getReal("\nSpecify included angle: ", &v) == RTCAN) return RTCAN;
          arc = startEndAngle(a, b, radians(v));
        } else {
          double r = 0;
          if (getDist(e.data(), "\nSpecify radius of arc: ", &r, {2}) == RTCAN) return RTCAN;
          arc = startEndRadius(a, b, r);
        }
        if (arc) break;
        refuse(kNoArc);
      }
      // The inner loop is left only with an arc found, so the outer one ends here as well.
      break;
    }
  }
  NewEntities made;
  // Each way to this line has filled `arc`. The height is that of the start point, whatever the
  // heights of the other picks.
  addArc(made, pl, arc->c, pl.elevation(s.data()), arc->r, std::make_pair(arc->a0, arc->a1));
  return made.make();
}

// -------------------------------------------------------------------------------------- CIRCLE

namespace {

// A radius (or a diameter after D) from a centre, CIRCLERAD the default when it is set.
int askRadius(const Pt& centre, double* r) {
  double last = realVar("CIRCLERAD");
  for (;;) {
    std::string def = last > 0 ? " <" + shown(last) + ">" : "";
    std::string kw;
    // Flag 1 is added only when there is no stored radius to fall back on: the Enter branch below
    // would otherwise hand out a radius of 0 or less.
    int st = getDist(centre.data(), "\nSpecify radius of circle or [Diameter]" + def + ": ", r,
                     {last > 0 ? 2 | 4 : 1 | 2 | 4, "Diameter"}, &kw);
    if (st == RTCAN) return RTCAN;
    if (st == RTNONE) {
      *r = last;
      return RTNORM;
    }
    if (st == RTNORM) return RTNORM;
    double d = 0;
    // The stored value is a radius, so the default shown here is doubled and a typed diameter is
    // halved: a stored 3 is offered as 6.
    std::string defD = last > 0 ? " <" + shown(2 * last) + ">" : "";
    st = getDist(centre.data(), "\nSpecify diameter of circle" + defD + ": ", &d, {last > 0 ? 2 | 4 : 1 | 2 | 4});
    if (st == RTCAN) return RTCAN;
    *r = st == RTNONE ? last : d / 2;
    return RTNORM;
  }
}

// What a circle may be tangent to: a line, a circle or an arc, in the plane's terms.
std::optional<KvGeTangentCurve2d> tangentCurve(const Plane& pl, const kds_name ent) {
  KvRbChain list(kvdbEntGet(ent));
  std::string type;
  // These point into the chain held by `list`, so they must not be used after it is released.
  const resbuf *p10 = nullptr, *p11 = nullptr, *p40 = nullptr, *p210 = nullptr;
  for (const resbuf* rb = list.get(); rb; rb = rb->next) {
    if (rb->restype == 0 && rb->resval.str) type = rb->resval.str;
    if (rb->restype == 10) p10 = rb;
    if (rb->restype == 11) p11 = rb;
    if (rb->restype == 40) p40 = rb;
    if (rb->restype == 210) p210 = rb;
  }
  auto onPlane = [&](const KvGePoint3d& w) { return toEcs(w, pl.normal).convert2d(); };
  if (type == "LINE" && p10 && p11) {
    KvGePoint2d a = onPlane(KvGePoint3d(p10->resval.point)), b = onPlane(KvGePoint3d(p11->resval.point));
    // A line perpendicular to the plane shrinks to a point on it and has no direction to be
    // tangent to.
    if (samePoint2d(a, b)) return std::nullopt;
    return KvGeTangentCurve2d::line(a, b);
  }
  if ((type == "CIRCLE" || type == "ARC") && p10 && p40) {
    // The world z axis stands in when the entity has no group 210.
    double n[3] = {0, 0, 1}, w[3];
    if (p210) n[0] = p210->resval.point[0], n[1] = p210->resval.point[1], n[2] = p210->resval.point[2];
    // A circle's centre is stored in the system of its own normal, which may differ from the
    // drawing plane's, so it goes to world coordinates first and then onto the plane.
    if (kvdbEcs2Wcs(p10->resval.point, w, n, 0) != RTNORM) return std::nullopt;
    // An arc is handed on as its full circle, so the tangent point may lie outside the piece that
    // is drawn.
    return KvGeTangentCurve2d::ofCircle({onPlane(KvGePoint3d(w)), p40->resval.real});
  }
  return std::nullopt;
}

// A pick of a curve to be tangent to. RTNORM, RTCAN.
int pickTangent(const Plane& pl, const char* prompt, KvGeTangentCurve2d& curve, KvGePoint2d& at) {
  for (;;) {
    kds_name ent = {0, 0};
    double pt[3];
    if (getEntity(prompt, ent, pt) != RTNORM) return RTCAN;
    auto c = tangentCurve(pl, ent);
    if (!c) {
      refuse("A circle can be tangent to a line, a circle or an arc only.");
      continue;
    }
    curve = *c;
    // Two curves and a radius can allow several circles, so the place of the pick is kept and
    // handed to the solver along with the curve.
    at = pl.at(pt);
    return RTNORM;
  }
}

}  // namespace

int kvedCmdCircle() {
  Plane pl;
  Pt c, a, b, m;
  std::string kw;
  int st = getPoint(nullptr, "\nSpecify center point for circle or [3P/2P/Ttr (tan tan radius)]: ", c.data(),
                    {1, "3P 2P Ttr"}, &kw);
  if (st == RTCAN || st == RTNONE) return RTCAN;
  std::optional<KvGeCircle2d> circle;
  double z = 0;
  if (st == RTNORM) {
    double r = 0;
    if (askRadius(c, &r) != RTNORM) return RTCAN;
    circle = KvGeCircle2d{pl.at(c.data()), r};
    z = pl.elevation(c.data());
  } else if (kw == "2P") {
    if (getPoint(nullptr, "\nSpecify first end point of circle's diameter: ", a.data(), {1}) != RTNORM) return RTCAN;
    for (;;) {
      if (getPoint(a.data(), "\nSpecify second end point of circle's diameter: ", b.data(), {1}) != RTNORM) return RTCAN;
      KvGePoint2d p = pl.at(a.data()), q = pl.at(b.data());
      if (!samePoint2d(p, q)) {
        circle = KvGeCircle2d{p + (q - p) * 0.5, p.distanceTo(q) / 2};
        break;
      }
      refuse(kSamePoint);
    }
    z = pl.elevation(a.data());
  } else if (kw == "3P") {
    if (getPoint(nullptr, "\nSpecify first point on circle: ", a.data(), {1}) != RTNORM) return RTCAN;
    if (getPoint(a.data(), "\nSpecify second point on circle: ", m.data(), {1}) != RTNORM) return RTCAN;
    for (;;) {
      if (getPoint(m.data(), "\nSpecify third point on circle: ", b.data(), {1}) != RTNORM) return RTCAN;
      // When the points lie in a line only the third is asked again; the first two are kept.
      circle = circleThrough(pl.at(a.data()), pl.at(m.data()), pl.at(b.data()));
      if (circle) break;
      refuse("The three points lie in a line: no circle passes through them.");
    }
    z = pl.elevation(a.data());
  } else {
    KvGeTangentCurve2d first, second;
    KvGePoint2d at1, at2;
    if (pickTangent(pl, "\nSpecify point on object for first tangent of circle: ", first, at1) != RTNORM) return RTCAN;
    if (pickTangent(pl, "\nSpecify point on object for second tangent of circle: ", second, at2) != RTNORM) return RTCAN;
    double r = 0, last = realVar("CIRCLERAD");
    std::string def = last > 0 ? " <" + shown(last) + ">" : "";
    st = getDist(nullptr, "\nSpecify radius of circle" + def + ": ", &r, {last > 0 ? 2 | 4 : 1 | 2 | 4});
    if (st == RTCAN) return RTCAN;
    // Enter is taken as the stored radius, shown as the default in the prompt.
    if (st == RTNONE) r = last;
    circle = kvgeCircleTangentTangentRadius(first, at1, second, at2, r);
    if (!circle) {
      kvutPrintf("\nCircle does not exist.\n");
      // Nothing has been made, so CIRCLERAD keeps its value.
      return RTNORM;
    }
    // The picks lie on existing objects, which may be at other heights, so the circle is put at
    // the level of the user origin.
    const double origin[3] = {0, 0, 0};
    z = pl.elevation(origin);
  }
  NewEntities made;
  addArc(made, pl, circle->centre, z, circle->radius, std::nullopt);
  if (made.make() != RTNORM) return RTERROR;
  // Stored however the circle was defined, so one drawn through three points also sets the next
  // default.
  setRealVar("CIRCLERAD", circle->radius);
  return RTNORM;
}

// ------------------------------------------------------------------------------------- ELLIPSE

int kvedCmdEllipse() {
  Plane pl;
  Pt a, b, c;
  std::string kw;
  bool arc = false;
  int st = getPoint(nullptr, "\nSpecify axis endpoint of ellipse or [Arc/Center]: ", a.data(), {1, "Arc Center"}, &kw);
  if (st != RTNORM && st != RTKWORD) return RTCAN;
  if (st == RTKWORD && kw == "Arc") {
    arc = true;
    st = getPoint(nullptr, "\nSpecify axis endpoint of elliptical arc or [Center]: ", a.data(), {1, "Center"}, &kw);
    if (st != RTNORM && st != RTKWORD) return RTCAN;
  }
  KvGePoint2d centre, axisEnd;
  // After Arc the second prompt has replaced st, so a keyword here means Center from either
  // prompt.
  if (st == RTKWORD) {  // Center
    if (getPoint(nullptr, "\nSpecify center of ellipse: ", c.data(), {1}) != RTNORM) return RTCAN;
    for (;;) {
      if (getPoint(c.data(), "\nSpecify endpoint of axis: ", b.data(), {1}) != RTNORM) return RTCAN;
      if (!samePoint2d(pl.at(c.data()), pl.at(b.data()))) break;
      refuse(kSamePoint);
    }
    centre = pl.at(c.data());
    axisEnd = pl.at(b.data());
  } else {
    for (;;) {
      if (getPoint(a.data(), "\nSpecify other endpoint of axis: ", b.data(), {1}) != RTNORM) return RTCAN;
      if (!samePoint2d(pl.at(a.data()), pl.at(b.data()))) break;
      refuse(kSamePoint);
    }
    KvGePoint2d p = pl.at(a.data()), q = pl.at(b.data());
    centre = p + (q - p) * 0.5;
    axisEnd = q;
    c = a;
    // The midpoint in user coordinates, needed as the base point of the next distance prompt and
    // for the elevation; centre holds the same place in plane coordinates.
    for (int k = 0; k < 3; ++k) c[k] = (a[k] + b[k]) / 2;
  }
  double z = pl.elevation(c.data());
  KvGeVector2d axis = axisEnd - centre;
  double half = axis.length();
  double other = 0;
  for (;;) {
    st = getDist(c.data(), "\nSpecify distance to other axis or [Rotation]: ", &other, {1 | 2 | 4, "Rotation"}, &kw);
    if (st == RTCAN) return RTCAN;
    if (st == RTKWORD) {
      double rot = 0;
      st = getReal("\nSpecify rotation around major axis: ", &rot);
      if (st == RTCAN) return RTCAN;
      // Rotating a circle about its axis shrinks the other axis by the cosine: 60 degrees halves
      // it. The upper limit keeps the ellipse from collapsing to a line, as cos 89.4 is about
      // 0.0105. Enter is refused too.
      if (st != RTNORM || rot < 0 || rot > 89.4) {
        refuse("The rotation must lie between 0 and 89.4 degrees.");
        continue;
      }
      other = half * std::cos(radians(rot));
    }
    if (other > 0) break;
  }
  // The longer axis is the major one.
  KvGeVector2d major = axis;
  double ratio = other / half;
  // The stored ratio is minor to major and may not exceed 1. With a first half axis of 2 and
  // another of 6 the ratio is 3, so the major axis becomes the first one turned by 90 degrees and
  // three times as long, and the ratio 1/3.
  if (ratio > 1) {
    major = KvGeVector2d(-axis.y, axis.x) * ratio;
    ratio = 1 / ratio;
  }
  double t0 = 0, t1 = 2 * kPi;
  if (arc) {
    double s = 0, e = 0;
    if (getReal("\nSpecify start angle: ", &s) != RTNORM) return RTCAN;
    if (getReal("\nSpecify end angle: ", &e) != RTNORM) return RTCAN;
    // Angles from the first axis, as the parameters of the ellipse.
    double offset = angleOf(axis) - angleOf(major);
    // Turns an angle seen from the centre into the ellipse's parameter. The offset moves it from
    // the first axis to the major one; atan2 then undoes the squeeze of the minor axis. With ratio
    // 0.5, 45 degrees becomes about 63.4; on the axes both values agree.
    auto param = [&](double deg) {
      double th = radians(deg) + offset;
      return normAngle(std::atan2(std::sin(th), ratio * std::cos(th)));
    };
    t0 = param(s);
    t1 = param(e);
    if (std::fabs(t1 - t0) < 1e-12) {
      refuse("The start and end angles must differ.");
      return RTNORM;
    }
  }
  KvGePoint3d w0 = pl.world(centre, z);
  // An ELLIPSE stores its centre in world coordinates and the major axis as a vector from there,
  // so the axis is the difference of two world points.
  KvGeVector3d majorWorld = pl.world(centre + major, z) - w0;
  KvRbChain list = entityList("ELLIPSE", false);
  put(list, 10, w0);
  put(list, 11, majorWorld);
  put(list, 210, pl.normal);
  put(list, 40, ratio);
  put(list, 41, t0);
  put(list, 42, t1);
  NewEntities made;
  made.add(std::move(list));
  return made.make();
}

// -------------------------------------------------------------------------------------- SPLINE

namespace {

// The cubic B-spline through the points (parameters by chord length, knots averaged), with
// the end tangents when given (else natural ends); control points and knots.
struct Nurbs {
  // interpolate() returns four more knots than control points, as a cubic curve requires.
  std::vector<KvGePoint3d> ctrl;
  std::vector<double> knots;
};

double basis(const std::vector<double>& k, int i, int p, double u) {
  if (p == 0) {
    // Knot spans are open on the right, so at the last knot every function would be 0 and the end
    // point's equation would be empty; there the spans are closed on the right instead.
    if (u == k.back()) return (k[i] < u && u <= k[i + 1]) ? 1.0 : 0.0;
    return (k[i] <= u && u < k[i + 1]) ? 1.0 : 0.0;
  }
  double a = 0, b = 0;
  // Knots repeated at the ends make spans of length zero; their terms count as 0 instead of
  // dividing by zero.
  if (k[i + p] != k[i]) a = (u - k[i]) / (k[i + p] - k[i]) * basis(k, i, p - 1, u);
  if (k[i + p + 1] != k[i + 1]) b = (k[i + p + 1] - u) / (k[i + p + 1] - k[i + 1]) * basis(k, i + 1, p - 1, u);
  return a + b;
}

double basisDerivative(const std::vector<double>& k, int i, int p, double u) {
  // The derivative is a difference of two functions one degree lower, with the same rule for spans
  // of length zero as in basis().
  double a = 0, b = 0;
  if (k[i + p] != k[i]) a = p / (k[i + p] - k[i]) * basis(k, i, p - 1, u);
  if (k[i + p + 1] != k[i + 1]) b = p / (k[i + p + 1] - k[i + 1]) * basis(k, i + 1, p - 1, u);
  return a - b;
}

double basisSecond(const std::vector<double>& k, int i, int p, double u) {
  double a = 0, b = 0;
  if (k[i + p] != k[i]) a = p / (k[i + p] - k[i]) * basisDerivative(k, i, p - 1, u);
  if (k[i + p + 1] != k[i + 1]) b = p / (k[i + p + 1] - k[i + 1]) * basisDerivative(k, i + 1, p - 1, u);
  return a - b;
}

// Solves a x = b (rows of n unknowns, three right-hand sides) by elimination with pivots.
bool solve(std::vector<std::vector<double>> a, std::vector<KvGePoint3d>& b) {
  // The matrix is a copy and is used up here; b is changed in place and holds the solution on
  // success. After a false return its contents are not usable.
  size_t n = b.size();
  for (size_t c = 0; c < n; ++c) {
    // The row with the largest entry in the column is moved up, since the entry on the diagonal
    // may be 0 or too small to divide by.
    size_t piv = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    if (std::fabs(a[piv][c]) < 1e-14) return false;
    std::swap(a[c], a[piv]);
    std::swap(b[c], b[piv]);
    // Clears the column above the pivot as well as below, so at the end only the diagonal is left
    // and one division for each row finishes the job.
    for (size_t r = 0; r < n; ++r) {
      if (r == c || a[r][c] == 0) continue;
      double f = a[r][c] / a[c][c];
      for (size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] = KvGePoint3d(b[r].x - f * b[c].x, b[r].y - f * b[c].y, b[r].z - f * b[c].z);
    }
  }
  for (size_t r = 0; r < n; ++r) b[r] = KvGePoint3d(b[r].x / a[r][r], b[r].y / a[r][r], b[r].z / a[r][r]);
  return true;
}

std::optional<Nurbs> interpolate(const std::vector<KvGePoint3d>& q, const std::optional<KvGeVector3d>& t0,
                                 const std::optional<KvGeVector3d>& t1) {
  const int p = 3;
  int n = static_cast<int>(q.size());
  if (n < 2) return std::nullopt;
  std::vector<double> u(n, 0.0);
  double total = 0;
  for (int i = 1; i < n; ++i) total += q[i].distanceTo(q[i - 1]);
  // When all points coincide there is no length to spread the parameters over.
  if (!(total > 0)) return std::nullopt;
  // Distances set the parameters: points at x = 0, 3 and 4 get 0, 0.75 and 1.
  for (int i = 1; i < n; ++i) u[i] = u[i - 1] + q[i].distanceTo(q[i - 1]) / total;
  // Summed fractions may miss 1 by rounding, while basis() recognises the end by an exact
  // comparison with the last knot.
  u[n - 1] = 1;
  // n + 2 control points: the fit points and two end conditions.
  int m = n + 2;
  std::vector<double> k(m + p + 1, 0.0);
  for (int j = 0; j <= p; ++j) k[m + j] = 1;
  // The inner knots are the parameters of the inner fit points, between four zeros and four ones.
  // Four points at 0, 0.3, 0.6 and 1 give ten knots: 0 0 0 0 0.3 0.6 1 1 1 1.
  for (int j = 1; j < n - 1; ++j) k[j + p] = u[j];
  std::vector<std::vector<double>> a(m, std::vector<double>(m, 0.0));
  std::vector<KvGePoint3d> b(m);
  int row = 0;
  for (int i = 0; i < n; ++i, ++row) {
    // Each of these rows demands that the curve pass through fit point i at its parameter; the two
    // rows after them bring the system to m equations for m control points.
    for (int j = 0; j < m; ++j) a[row][j] = basis(k, j, p, u[i]);
    b[row] = q[i];
  }
  // The ends: the tangent given (scaled by the total chord length), else no curvature.
  for (int end = 0; end < 2; ++end, ++row) {
    double at = end == 0 ? 0.0 : 1.0;
    const std::optional<KvGeVector3d>& t = end == 0 ? t0 : t1;
    for (int j = 0; j < m; ++j) a[row][j] = t ? basisDerivative(k, j, p, at) : basisSecond(k, j, p, at);
    // Only the direction of a given tangent counts. The parameter runs from 0 to 1 over roughly
    // the total length, so that length is a fitting speed. Without a tangent the right-hand side
    // is zero, for a second derivative of zero.
    KvGeVector3d v = t ? t->normal() * total : KvGeVector3d();
    b[row] = KvGePoint3d(v.x, v.y, v.z);
  }
  if (!solve(a, b)) return std::nullopt;
  return Nurbs{b, k};
}

}  // namespace

int kvedCmdSpline() {
  std::vector<Pt> pts;
  const PointRun how{"\nSpecify first point: ", "\nSpecify next point or [Undo]: ",
                     "\nSpecify next point or [Close/Undo] <start tangent>: ", 2, "The point is the same as the last one.", "All points already undone."};
  // Collects points without drawing; a further point or an end tangent changes the whole curve, so
  // the entity is made at the end.
  PointsOnly run;
  if (int st = pointRun(how, pts, run); st != RTNORM) return st == RTCAN ? RTCAN : RTNORM;
  const bool closed = run.isClosed();
  if (pts.size() < 2) return RTNORM;
  std::vector<KvGePoint3d> q;
  for (const Pt& p : pts) q.push_back(toWorld(p.data()));
  std::optional<KvGeVector3d> t0, t1;
  auto tangent = [&](const char* prompt, const Pt& from, std::optional<KvGeVector3d>& out) {
    Pt p;
    int s = getPoint(from.data(), prompt, p.data());
    // Enter, or a pick on the end point itself, leaves the tangent empty, and interpolate() then
    // uses a natural end.
    if (s == RTNORM && !samePoint(toWorld(from.data()), toWorld(p.data()))) out = toWorld(p.data()) - toWorld(from.data());
    return s == RTCAN ? RTCAN : RTNORM;
  };
  if (closed) {
    if (tangent("\nSpecify tangent: ", pts.front(), t0) == RTCAN) return RTCAN;
    // Without a pick the seam takes the direction from the last point to the second: for (0,0),
    // (2,0), (2,2) that is (0,-2). This must run before the first point is appended below, as
    // q.back() has to be the last point entered.
    if (!t0) t0 = q[1] - q.back();
    // The same tangent at both ends makes the curve pass smoothly through the point where it
    // closes.
    t1 = t0;
    q.push_back(q.front());
  } else {
    if (tangent("\nSpecify start tangent: ", pts.front(), t0) == RTCAN) return RTCAN;
    if (tangent("\nSpecify end tangent: ", pts.back(), t1) == RTCAN) return RTCAN;
  }
  auto nurbs = interpolate(q, t0, t1);
  if (!nurbs) {
    refuse("No spline passes through these points.");
    return RTNORM;
  }
  KvRbChain list = entityList("SPLINE", false);
  KvGeVector3d n = ucsNormal();
  put(list, 210, n);
  // Planar (8), closed (1) as the fit points say.
  put(list, 70, 8 | (closed ? 1 : 0));
  put(list, 71, 3);
  // These counts must match the numbers of 40, 10 and 11 groups written below; for a closed spline
  // the fit points include the repeated first one.
  put(list, 72, static_cast<int>(nurbs->knots.size()));
  put(list, 73, static_cast<int>(nurbs->ctrl.size()));
  put(list, 74, static_cast<int>(q.size()));
  put(list, 42, 1e-10);
  put(list, 43, 1e-10);
  put(list, 44, 1e-10);
  if (t0) put(list, 12, t0->normal());
  if (t1) put(list, 13, t1->normal());
  for (double k : nurbs->knots) put(list, 40, k);
  for (const KvGePoint3d& c : nurbs->ctrl) put(list, 10, c);
  for (const KvGePoint3d& f : q) put(list, 11, f);
  NewEntities made;
  made.add(std::move(list));
  return made.make();
}

// ----------------------------------------------------------------------- POINT, RAY and XLINE

int kvedCmdPoint() {
  kvutPrintf("\nCurrent point modes:  PDMODE=%d  PDSIZE=%s", shortVar("PDMODE"), shown(realVar("PDSIZE")).c_str());
  Pt p;
  int st = getPoint(nullptr, "\nSpecify a point: ", p.data(), {1});
  if (st != RTNORM) return RTCAN;
  KvRbChain list = entityList("POINT", true);
  put(list, 10, toWorld(p.data()));
  put(list, 210, ucsNormal());
  double a = ucsAngleInEcs(0);
  // Keeps the angle of the user x axis with the point, and leaves the group out when that angle is
  // zero.
  if (std::fabs(a) > 1e-12) put(list, 50, normAngle(a));
  NewEntities made;
  made.add(std::move(list));
  return made.make();
}

namespace {

KvRbChain infiniteLine(const char* kind, const KvGePoint3d& base, const KvGeVector3d& dir) {
  KvRbChain list = entityList(kind, false);
  put(list, 10, base);
  // The direction is stored with unit length; callers may pass a vector of any length except zero.
  put(list, 11, dir.normal());
  return list;
}

// Through points from a base, each one a RAY or XLINE, until Enter. RTNORM, RTCAN.
int throughPoints(const char* kind, const Pt& base, NewEntities& made) {
  for (;;) {
    Pt p;
    int st = getPoint(base.data(), "\nSpecify through point: ", p.data());
    // The lines are only collected so far, and the callers return on a cancel without making them,
    // so a cancel drops all of them, unlike in LINE.
    if (st == RTCAN) return RTCAN;
    if (st != RTNORM) return RTNORM;
    KvGePoint3d a = toWorld(base.data()), b = toWorld(p.data());
    if (samePoint(a, b)) {
      refuse(kSamePoint);
      continue;
    }
    made.add(infiniteLine(kind, a, b - a));
  }
}

// Directions through points, until Enter. RTNORM, RTCAN.
int throughDirection(const KvGeVector3d& dir, NewEntities& made) {
  for (;;) {
    Pt p;
    int st = getPoint(nullptr, "\nSpecify through point: ", p.data());
    if (st == RTCAN) return RTCAN;
    if (st != RTNORM) return RTNORM;
    // The direction is already in world coordinates and shared by all lines; only the base point
    // changes.
    made.add(infiniteLine("XLINE", toWorld(p.data()), dir));
  }
}

}  // namespace

int kvedCmdRay() {
  Pt s;
  int st = getPoint(nullptr, "\nSpecify start point: ", s.data(), {1});
  if (st != RTNORM) return RTCAN;
  NewEntities made;
  if (throughPoints("RAY", s, made) != RTNORM) return RTCAN;
  return made.make();
}

int kvedCmdXline() {
  Pt p;
  std::string kw;
  int st = getPoint(nullptr, "\nSpecify a point or [Hor/Ver/Ang/Bisect]: ", p.data(), {1, "Hor Ver Ang Bisect"}, &kw);
  if (st == RTCAN || st == RTNONE) return RTCAN;
  NewEntities made;
  if (st == RTNORM) {
    st = throughPoints("XLINE", p, made);
  } else if (kw == "Hor" || kw == "Ver") {
    st = throughDirection(toWorldVector(kw == "Hor" ? KvGeVector3d::kXAxis : KvGeVector3d::kYAxis), made);
  } else if (kw == "Ang") {
    double a = 0;
    if (getOrient(nullptr, "\nEnter angle of xline: ", &a, {1}) != RTNORM) return RTCAN;
    // getOrient's result goes straight into cos and sin, so it is taken in radians; the direction
    // is built in user axes and then turned into world ones.
    st = throughDirection(toWorldVector(KvGeVector3d(std::cos(a), std::sin(a), 0)), made);
  } else {
    Pt v, s, e;
    if (getPoint(nullptr, "\nSpecify angle vertex point: ", v.data(), {1}) != RTNORM) return RTCAN;
    if (getPoint(v.data(), "\nSpecify angle start point: ", s.data(), {1}) != RTNORM) return RTCAN;
    KvGePoint3d vw = toWorld(v.data());
    // Unit vectors are needed for the sum below to halve the angle: (1,0) and (0,1) give (1,1), at
    // 45 degrees. With raw lengths the farther point would pull the line towards itself.
    KvGeVector3d d0 = (toWorld(s.data()) - vw).normal();
    for (;;) {
      st = getPoint(v.data(), "\nSpecify angle end point: ", e.data());
      if (st == RTCAN) return RTCAN;
      if (st != RTNORM) break;
      KvGeVector3d d1 = (toWorld(e.data()) - vw).normal();
      KvGeVector3d bis = d0 + d1;
      // Opposite directions cancel to zero, and a point on the vertex has no direction, so neither
      // gives a line.
      if (bis.isZeroLength() || d0.isZeroLength() || d1.isZeroLength()) {
        refuse("The angle has no bisector.");
        continue;
      }
      made.add(infiniteLine("XLINE", vw, bis));
    }
    st = RTNORM;
  }
  if (st == RTCAN) return RTCAN;
  return made.make();
}

// --------------------------------------------------------------------------------------- TRACE

int kvedCmdTrace() {
  Plane pl;
  double w = realVar("TRACEWID", 0.05);
  int st = getDist(nullptr, "\nSpecify trace width <" + shown(w) + ">: ", &w, {4});
  if (st == RTCAN) return RTCAN;
  if (st == RTNONE) w = realVar("TRACEWID", 0.05);
  Pt first;
  if (getPoint(nullptr, "\nSpecify start point: ", first.data(), {1}) != RTNORM) return RTCAN;
  std::vector<Pt> pts{first};
  for (;;) {
    Pt p;
    st = getPoint(pts.back().data(), "\nSpecify next point: ", p.data());
    if (st == RTCAN) return RTCAN;
    if (st != RTNORM) break;
    // Equal neighbours must be kept out, since the corners are computed by dividing by the
    // segment's length.
    if (samePoint2d(pl.at(pts.back().data()), pl.at(p.data()))) {
      refuse(kSamePoint);
      continue;
    }
    pts.push_back(p);
  }
  if (pts.size() < 2) return RTNORM;
  std::vector<KvGePoint2d> v;
  for (const Pt& p : pts) v.push_back(pl.at(p.data()));
  double z = pl.elevation(first.data());
  // The corners left and right of each point: at the ends square, inside mitred.
  auto side = [&](size_t i, double sign) {
    // The line of segment a shifted by half the width, to the left for sign 1 and to the right for
    // -1, as a point and a unit direction.
    auto offsetLine = [&](size_t a) {
      KvGeVector2d d = v[a + 1] - v[a];
      d = d * (1.0 / d.length());
      KvGeVector2d n(-d.y, d.x);
      return std::make_pair(v[a] + n * (sign * w / 2), d);
    };
    if (i == 0) return offsetLine(0).first;
    auto [p1, d1] = offsetLine(i - 1);
    if (i == v.size() - 1) return p1 + d1 * v[i - 1].distanceTo(v[i]);
    auto [p2, d2] = offsetLine(i);
    double den = d1.crossProduct(d2);
    // Segments that run straight on have the same shifted line and no single crossing; the next
    // segment's shifted start is then the corner.
    if (std::fabs(den) < 1e-12) return p2;
    // The crossing of the two shifted lines. With width 2 and points (0,0), (10,0), (10,10), the
    // left side has p1 = (0,1) and p2 = (9,0); t is 9 and the corner (9,1).
    double t = (p2 - p1).crossProduct(d2) / den;
    return p1 + d1 * t;
  };
  NewEntities made;
  // One TRACE for each segment. Neighbours compute the corners of their shared point in the same
  // way, so they meet without a gap.
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    KvRbChain list = entityList("TRACE", true);
    // The corners go left, right at the start and again left, right at the end. That crosswise
    // order is what a TRACE expects; going round the outline would twist it into a bow tie.
    put(list, 10, pl.ecs(side(i, 1), z));
    put(list, 11, pl.ecs(side(i, -1), z));
    put(list, 12, pl.ecs(side(i + 1, 1), z));
    put(list, 13, pl.ecs(side(i + 1, -1), z));
    put(list, 210, pl.normal);
    made.add(std::move(list));
  }
  if (made.make() != RTNORM) return RTERROR;
  setRealVar("TRACEWID", w);
  return RTNORM;
}
