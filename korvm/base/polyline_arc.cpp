// Polyline and arc functions: the segment walk, bulges and arcs, stepping along a curve,
// owners and members of complex entities.
#include "korvm/base/polyline_arc.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/matrix.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/polyline_access.h"
#include "korvm/base/rb_list.h"

namespace {

// Splits 2D polylines into LINE and ARC lists, converts between bulges and arc data, steps along a
// curve by running the MEASURE command, and finds the owner or the members of complex entities. A
// walk reads the header, then carries each vertex forward as the start of the next segment;
// mvl_poke_rb writes the segment into one of two reused lists, and a callback receives it. Whoever
// keeps a segment must therefore copy it, as pl2enCallback does. Vertex points and ARC data stay
// in the polyline's own coordinate system, while LINE points are turned into world coordinates.
constexpr double kPi = 3.14159265358979323846;

bool isZero(const kds_name name) { return !name || (name[0] == 0 && name[1] == 0); }

// Gives an empty string, not null, for a missing list or one without group 0, so callers can pass
// the result straight to strcmp after a failed read.
const char* typeOf(const resbuf* list) {
  for (const resbuf* rb = list; rb; rb = rb->next)
    if (rb->restype == 0) return rb->resval.str ? rb->resval.str : "";
  return "";
}


resbuf* group(resbuf* list, int code) { return mvl_entassoc(code, list); }

// Overwrites the three coordinates inside the existing list node; rb must not be null.
void setPoint(resbuf* rb, const double* p) {
  for (int i = 0; i < 3; ++i) rb->resval.point[i] = p[i];
}

// The elements of a polyline one after the other: a lightweight polyline's read once, an
// old-style polyline's by the drawing walk.
class Elements {
 public:
  // When the lightweight polyline's list cannot be read, m_view stays empty, which readable()
  // reports; the walk has to ask that before the first get().
  explicit Elements(const MvlPlineCursor& head) : m_cursor(head) {
    if (head.index != MVL_PLINE_OLDSTYLE) {
      KvRbChain own(mvl_entget(head.name));
      if (own) m_view = std::make_unique<MvlLwPolylineView>(own.get(), head.name);
    }
  }
  bool readable() const { return m_cursor.index == MVL_PLINE_OLDSTYLE || m_view; }
  // The list is a new one that the caller releases; null means that the element could not be made
  // or read.
  resbuf* get() const { return m_view ? m_view->element(m_cursor.index) : mvl_plineget(&m_cursor); }
  // With 3 lightweight vertices the index runs from 0 (header) through 1 to 3 and on to 4 (end
  // marker); a further step from 4 fails.
  bool step() {
    if (!m_view) return mvl_plinenext(&m_cursor, &m_cursor) == RTNORM;
    if (m_cursor.index > m_view->vertexCount()) return false;
    ++m_cursor.index;
    return true;
  }

 private:
  MvlPlineCursor m_cursor;
  std::unique_ptr<MvlLwPolylineView> m_view;
};

// The segment lists of a walk, made once and overwritten per segment.
struct SegmentLists {
  KvRbChain arc, line;
  // The zero points, radius and angles only reserve the groups that mvl_poke_rb later looks up and
  // overwrites. The normal is set here once, because it is the same for the whole polyline.
  bool make(const double* normal) {
    const double zero[3] = {0, 0, 0};
    arc.reset(kvutBuildList(RTDXF0, "ARC", 10, zero, 40, 0.0, 50, 0.0, 51, 0.0, 210, normal, RTNONE));
    line.reset(kvutBuildList(RTDXF0, "LINE", 10, zero, 11, zero, 210, normal, RTNONE));
    return arc && line;
  }
};

// Hands one segment to the callback (or releases the previous vertex without one). False when
// the callback stops the walk.
bool segment(MvlTraverseRequest* request, SegmentLists& lists, KvRbChain previous, resbuf* current) {
  double start[3], end[3];
  // Both lists must have a group 10, as the result is used without a check; the walk refuses
  // vertices that lack it.
  std::memcpy(start, group(previous.get(), 10)->resval.point, sizeof start);
  std::memcpy(end, group(current, 10)->resval.point, sizeof end);
  // A segment's bulge is stored at the vertex where it starts, so it comes from the previous
  // vertex and the current one's bulge waits for the next call.
  MvlPokeRecord poke{start, end, mvl_group_real(previous.get(), 42), lists.arc.get(), lists.line.get()};
  resbuf* made = mvl_poke_rb(&poke);
  if (!request->callback) return true;
  // release() hands the previous vertex to the callback, which must free it even when it stops the
  // walk. The segment list stays with the walk.
  MvlSegmentRecord record{previous.release(), current, made, static_cast<int16_t>(poke.bulge != 0 ? 1 : 3), request->userData};
  return request->callback(&record) != 0;
}

// Appends a parenthesised copy of each segment to the appender in userData; a failed copy or
// wrapping returns 0 and so ends the walk.
int pl2enCallback(MvlSegmentRecord* record) {
  KvRbChain previous(record->previousVertex);  // the callback's to release
  auto* out = static_cast<KvRbAppender*>(record->userData);
  KvRbChain copy(kvutCopyChain(record->segment));
  if (!copy) return 0;
  resbuf* lb = nullptr;
  resbuf* last = nullptr;
  if (mvl_paren(copy.get(), &lb, &last) != 1) return 0;
  // From here the nodes belong to the wrapped list starting at lb; without the release they would
  // be freed a second time. Before this point a failure still frees the copy.
  copy.release();
  out->append(lb);
  return 1;
}

// The start and end points of the measured entity, as the stepping lists them.
bool endsOf(const kds_name name, const resbuf* list, double* start, double* end) {
  std::string type = typeOf(list);
  auto copy = [](double* to, const resbuf* rb) {
    if (!rb) return false;
    std::memcpy(to, rb->resval.point, 3 * sizeof(double));
    return true;
  };
  if (type == "LINE") return copy(start, group(const_cast<resbuf*>(list), 10)) && copy(end, group(const_cast<resbuf*>(list), 11));
  if (type == "ARC" || type == "CIRCLE") {
    const resbuf* c = group(const_cast<resbuf*>(list), 10);
    if (!c) return false;
    double r = mvl_group_real(list, 40);
    // A circle uses angle 0 for both ends, so start and end coincide: centre (5,5) with radius 2
    // gives (7,5) twice.
    double a0 = type == "ARC" ? mvl_group_real(list, 50) : 0.0, a1 = type == "ARC" ? mvl_group_real(list, 51) : 0.0;
    double ocs0[3] = {c->resval.point[0] + r * std::cos(a0), c->resval.point[1] + r * std::sin(a0), c->resval.point[2]};
    double ocs1[3] = {c->resval.point[0] + r * std::cos(a1), c->resval.point[1] + r * std::sin(a1), c->resval.point[2]};
    // The centre and angles are in the entity's own coordinate system. Naming the entity as source
    // and 0 as target turns the computed points into world coordinates.
    resbuf from{}, to{};
    from.restype = RTENAME;
    from.resval.name[0] = name[0];
    from.resval.name[1] = name[1];
    to.restype = RTSHORT;
    return kvedTrans(ocs0, &from, &to, 0, start) == RTNORM && kvedTrans(ocs1, &from, &to, 0, end) == RTNORM;
  }
  if (type == "SPLINE") {
    // Only fit points (group 11) are used. A spline without them has no ends here, and the
    // stepping then returns the measured points alone.
    const resbuf* first = group(const_cast<resbuf*>(list), 11);
    if (!first) return false;
    const resbuf* last = mvl_entassoclast(11, const_cast<resbuf*>(list));
    return copy(start, first) && copy(end, last);
  }
  if (type == "LWPOLYLINE") {
    KvDbObjectId id;
    KvDbPolyline* pl = nullptr;
    if (kvdbGetObjectId(id, name) != Kv::eOk || kvdbOpenObject(pl, id, KvDb::kForRead) != Kv::eOk) return false;
    KvGePoint3d s, e;
    unsigned n = pl->numVerts();
    // The test for n > 0 comes first because n - 1 would wrap round on an unsigned zero. A closed
    // polyline ends at vertex 0 again.
    bool ok = n > 0 && pl->getPointAt(0u, s) == Kv::eOk && pl->getPointAt(pl->isClosed() ? 0u : n - 1, e) == Kv::eOk;
    // Closed before the result is looked at, so that the object does not stay open when a point
    // could not be read.
    pl->close();
    if (!ok) return false;
    start[0] = s.x, start[1] = s.y, start[2] = s.z;
    end[0] = e.x, end[1] = e.y, end[2] = e.z;
    return true;
  }
  if (type == "POLYLINE") {
    bool closed = mvl_group_short(list, 70) == 1;
    bool found = false;
    kds_name at = {name[0], name[1]};
    // The first and the last vertex whose flags are 0, 1, 8 or 32 (ordinary, fit, spline and 3D
    // vertices), in world coordinates.
    while (kvdbEntNext(at, at) == RTNORM) {
      KvRbChain v(kvdbEntGet(at));
      // The SEQEND, or an entity that cannot be read, ends the search; ends found up to then still
      // count.
      if (std::strcmp(typeOf(v.get()), "VERTEX") != 0) break;
      int16_t f = mvl_group_short(v.get(), 70);
      if (f != 0 && f != 1 && f != 8 && f != 32) continue;
      double p[3];
      std::memcpy(p, group(v.get(), 10)->resval.point, sizeof p);
      // Vertices of a 3D polyline (32) already hold world coordinates; the others are converted
      // through the polyline's name.
      if (f != 32) {
        resbuf from{}, to{};
        from.restype = RTENAME;
        from.resval.name[0] = name[0];
        from.resval.name[1] = name[1];
        to.restype = RTSHORT;
        kvedTrans(p, &from, &to, 0, p);
      }
      // The start is kept from the first accepted vertex, while the end is overwritten by each
      // later one, so a single vertex serves as both.
      if (!found) std::memcpy(start, p, sizeof p);
      std::memcpy(end, p, sizeof p);
      found = true;
    }
    if (found && closed) std::memcpy(end, start, 3 * sizeof(double));
    return found;
  }
  return false;
}

// The tolerance is absolute, in drawing units, and does not grow with the size of the curve.
bool near(const double* a, const double* b) { return kvutDistance(a, b) <= 1e-5; }

}  // namespace

extern "C" {

// Returns -1 for entities that are no suitable 2D polyline and 0 for failed reads or a stopped
// walk. Segments already handed out are not taken back, so a caller must discard what it gathered
// unless the result is 1.
int mvl_traverse_pline(MvlTraverseRequest* request) {
  if (!request) return 0;
  MvlPlineCursor head{};
  if (mvl_plinehead(request->entity, &head) != RTNORM) return -1;
  Elements elements(head);
  if (!elements.readable()) return 0;
  KvRbChain headList(elements.get());
  if (!headList || std::strcmp(typeOf(headList.get()), "POLYLINE") != 0) return -1;
  MvlPolylineFlags flags{headList.get(), 0, 0};
  // The call also fills flags.is3d, so it has to run before that member is tested.
  if (mvl_is_mesh(&flags) || flags.is3d) return -1;
  int16_t f70 = mvl_group_short(headList.get(), 70);
  if (request->denyFitted && (f70 & (2 | 4))) return -1;
  // The frame is honoured only on spline-fit polylines (bit 4). On a plain polyline the request is
  // dropped, since looking for frame vertices there would skip every vertex.
  bool useFrame = request->useFrame && (f70 & 4);
  double normal[3] = {0, 0, 1};
  if (const resbuf* n = group(headList.get(), 210)) std::memcpy(normal, n->resval.point, sizeof normal);
  SegmentLists lists;
  if (!lists.make(normal)) return 0;

  KvRbChain first;     // a copy of the first vertex used, for the closing segment
  KvRbChain previous;  // the previous vertex used
  while (true) {
    // The walk should leave the loop at the end marker, so running out of elements before it gives
    // -1.
    if (!elements.step()) return -1;
    KvRbChain element(elements.get());
    if (!element) return 0;
    if (std::strcmp(typeOf(element.get()), "VERTEX") != 0) break;
    if (!group(element.get(), 10)) return 0;
    bool frame = mvl_group_short(element.get(), 70) >= 16;
    // Exactly one kind of vertex is used: with useFrame those with flags of 16 or more, otherwise
    // those below. A spline-fit vertex with flag 8 is thus used only without the frame.
    if (frame != useFrame) continue;
    if (!first) {
      // A copy is needed because the element itself moves on into previous, and the callback may
      // have released it long before the closing segment is made.
      first.reset(kvutCopyChain(element.get()));
      if (!first) return 0;
    }
    if (previous && !segment(request, lists, std::move(previous), element.get())) return 0;
    // The previous list has been moved away by the call above, so this assignment is what gives
    // the next segment its start.
    previous = std::move(element);
  }
  // For a closed polyline A, B, C the loop yields A-B and B-C, and this adds C-A with C's bulge.
  // An open polyline with one vertex yields no segment and still returns 1.
  if ((f70 & 1) && previous && first && !segment(request, lists, std::move(previous), first.get())) return 0;
  return 1;
}

int mvl_pl2en(MvlPl2enRequest* request) {
  if (!request) return 0;
  request->result = nullptr;
  KvRbChain result;
  KvRbAppender out(result);
  MvlTraverseRequest walk{{request->entity[0], request->entity[1]}, request->denyFitted, request->useFrame, &out,
                          pl2enCallback};
  int status = mvl_traverse_pline(&walk);
  // The list leaves only after a complete walk; otherwise the partial one is freed with the local
  // chain. A null result with status 1 means that there were no segments.
  if (status == 1) request->result = result.release();
  return status;
}

// Fills the caller's list in place and returns that same list, so the next call with it overwrites
// the result. The list for the kind of segment in question must hold all the groups that are set.
resbuf* mvl_poke_rb(MvlPokeRecord* record) {
  if (!record || !record->start || !record->end) return nullptr;
  if (record->bulge == 0) {
    resbuf* list = record->lineList;
    const resbuf* n = group(list, 210);
    double start[3], end[3];
    std::memcpy(start, record->start, sizeof start);
    std::memcpy(end, record->end, sizeof end);
    // A LINE holds world points, so vertex points are converted unless the normal's z is 1, where
    // a unit normal makes both systems agree. An ARC needs no conversion, as it is read together
    // with its normal.
    if (n && n->resval.point[2] != 1.0) {
      resbuf from{}, to{};
      from.restype = RT3DPOINT;
      std::memcpy(from.resval.point, n->resval.point, sizeof from.resval.point);
      to.restype = RTSHORT;
      kvedTrans(record->start, &from, &to, 0, start);
      kvedTrans(record->end, &from, &to, 0, end);
    }
    setPoint(group(list, 10), start);
    setPoint(group(list, 11), end);
    return list;
  }
  resbuf* list = record->arcList;
  double centre[3], radius = 0, included = 0;
  mvl_arcseg(record->start, record->end, record->bulge, centre, &radius, &included, nullptr);
  setPoint(group(list, 10), centre);
  group(list, 40)->resval.real = radius;
  double toStart = kvutAngle(centre, record->start), toEnd = kvutAngle(centre, record->end);
  // An ARC runs counter-clockwise from group 50 to 51, so a negative bulge swaps the ends. From
  // (0,0) to (2,0) with the centre at (1,0), bulge 1 takes pi and 0, and bulge -1 takes 0 and pi.
  double a50 = record->bulge > 0 ? toStart : toEnd, a51 = record->bulge > 0 ? toEnd : toStart;
  mvl_ang(a51, &a51);
  group(list, 50)->resval.real = a50;
  group(list, 51)->resval.real = a51;
  return list;
}

// The formula is its own on purpose, not the host's kvgeBulgeArc: this interface answers in
// space (the centre at the start's elevation), the included angle without its sense, and
// something for every bulge, a straight segment's arc of a radius past any drawing included,
// where the host's helper is of the plane and refuses segments that are straight or have no
// length. Callers rely on those answers as the interface has always given them.
void mvl_arcseg(const double* start, const double* end, double bulge, double* centreOut, double* radiusOut,
                double* angleOut, double* midOut) {
  // The bulge is the tangent of a quarter of the included angle. Its sign gives only the sense and
  // is dropped here; it returns below in the choice of side and of the middle.
  double included = std::fabs(4 * std::atan(bulge));
  double d = kvutDistance(start, end);
  // This is the angle at the start between the chord and the direction to the centre. For a chord
  // from (0,0) to (2,0) and bulge 0.4142 the included angle is pi/2, a is pi/4, the radius 1.4142
  // and the centre (1,1). Past a half circle a turns negative, which puts the centre on the other
  // side: bulge 2 gives radius 1.25 and centre (1,-0.75).
  double a = (kPi - included) / 2;
  double radius = (d / 2) / std::cos(a);
  double centre[3];
  kvutPolar(start, kvutAngle(start, end) + (bulge > 0 ? a : -a), radius, centre);
  radius = std::fabs(radius);
  if (centreOut) std::memcpy(centreOut, centre, sizeof centre);
  if (radiusOut) *radiusOut = radius;
  if (angleOut) *angleOut = included;
  if (midOut) {
    double s = kvutAngle(centre, bulge > 0 ? start : end), e = kvutAngle(centre, bulge > 0 ? end : start);
    // The middle is taken counter-clockwise from s to e, so e must not be smaller. For bulge 1
    // from (0,0) to (2,0), s is pi and e goes from 0 to 2 pi; the mean of 1.5 pi gives (1,-1),
    // where the plain mean would give the opposite point.
    if (e < s) e += 2 * kPi;
    kvutPolar(centre, (s + e) / 2, radius, midOut);
  }
}

double mvl_bhcalcbulge(const MvlBulgeRecord* r) {
  if (!r) return 0;
  double mid[3] = {(r->start[0] + r->end[0]) / 2, (r->start[1] + r->end[1]) / 2, (r->start[2] + r->end[2]) / 2};
  double h = kvutDistance(r->centre, mid);
  // Positive when the centre lies to the right of the line from start to end, seen in the XY
  // plane.
  double cross = (r->centre[0] - r->start[0]) * (r->end[1] - r->start[1]) -
                 (r->centre[1] - r->start[1]) * (r->end[0] - r->start[0]);
  double k;
  // k is the signed height of the arc over its chord: radius minus h for the shorter arc, radius
  // plus h for the longer, negative when clockwise. Direction 0 picks the shorter arc on either
  // side.
  if (cross > 0) k = r->direction > 0 ? h + r->radius : h - r->radius;
  else k = r->direction >= 0 ? r->radius - h : -(h + r->radius);
  double d = kvutDistance(r->start, r->end);
  // The bulge is the height over half the chord. Start (0,0), end (2,0), centre (1,1), radius
  // 1.4142 and a positive direction give h 1, k 0.4142 and bulge 0.4142. A chord of no length
  // gives 0.
  return d > 0 ? 2 * k / d : 0;
}

// A list given by the caller is used in place of the entity and remains the caller's. The point is
// written only when there is a group 10 and room for it, so 1 does not prove that it was filled.
int mvl_is_vertex(MvlVertexRecord* record) {
  if (!record) return 0;
  KvRbChain read;
  const resbuf* list = record->list;
  if (!list) {
    read.reset(mvl_entget(record->name));
    list = read.get();
  }
  if (!list || std::strcmp(typeOf(list), "VERTEX") != 0) return 0;
  record->flag = mvl_group_short(list, 70) >= 16 ? 1 : 0;
  record->bulge = mvl_group_real(list, 42);
  if (const resbuf* p = group(const_cast<resbuf*>(list), 10); p && record->point)
    std::memcpy(record->point, p->resval.point, 3 * sizeof(double));
  return 1;
}

int mvl_stepper(MvlStepRecord* record) {
  if (!record) return 0;
  // Cleared first, so that every early return leaves no list to release and a count of 0.
  record->points = nullptr;
  record->count = 0;
  resbuf pdmode{}, pdsize{};
  bool haveMode = kvedGetVar("PDMODE", &pdmode) == RTNORM;
  bool haveSize = kvedGetVar("PDSIZE", &pdsize) == RTNORM;
  // The point style is the user's: it goes back as it was, on every path out.
  struct Restore {
    // The saved values are declared before this object and so outlive it, which its destructor
    // relies on.
    resbuf *mode, *size;
    bool haveMode, haveSize;
    ~Restore() {
      if (haveMode) kvedSetVar("PDMODE", mode);
      if (haveSize) kvedSetVar("PDSIZE", size);
    }
  } restore{&pdmode, &pdsize, haveMode, haveSize};
  resbuf zero{};
  zero.restype = RTSHORT;
  kvedSetVar("PDMODE", &zero);
  resbuf two{};
  two.restype = RTREAL;
  two.resval.real = 2.0;
  kvedSetVar("PDSIZE", &two);

  KvRbChain list(kvdbEntGet(record->entity));
  if (!list) return 0;
  kds_name last = {0, 0};
  // The mark must be taken before the command runs: whatever follows it in the drawing is treated
  // as made by MEASURE and deleted.
  int lastStatus = mvl_last(last);
  if (lastStatus == 0) return 1;
  const double origin[3] = {0, 0, 0};
  // The command takes the entity as a parenthesised pair of name and pick point, followed by the
  // distance, so the pieces have to be appended in this order.
  KvRbChain pickArg(kvutBuildList(RTLB, RTENAME, record->entity, RT3DPOINT, origin, RTLE, RTNONE));
  KvRbChain command(kvutBuildList(RTSTR, "_.measure", RTNONE));
  if (!pickArg || !command) return 0;
  {
    KvRbAppender out(command);
    out.append(pickArg.release());
    out.append(kvutBuildList(RTREAL, record->step, RTNONE));
  }
  // The status is not tested until the new entities are gone, because a command that failed
  // halfway may have left points behind.
  int status = kvedCmd(command.get());

  // Every entity after the remembered one: the points are listed, all of them deleted.
  KvRbChain points;
  KvRbAppender out(points);
  int32_t count = 0;
  kds_name at = {last[0], last[1]};
  bool fromFirst = lastStatus == 10;
  while (true) {
    kds_name next = {0, 0};
    if (kvdbEntNext(fromFirst ? nullptr : at, next) != RTNORM) break;
    fromFirst = false;
    at[0] = next[0];
    at[1] = next[1];
    // Read before the deletion below, since the point's coordinates are needed afterwards.
    KvRbChain made(kvdbEntGet(at));
    if (made && std::strcmp(typeOf(made.get()), "POINT") == 0) {
      if (const resbuf* p = group(made.get(), 10)) {
        out.append(kvutBuildList(RT3DPOINT, p->resval.point, RTNONE));
        ++count;
      }
    }
    kvdbEntDel(at);
  }
  if (status != RTNORM) return 0;

  double start[3], end[3];
  if (endsOf(record->entity, list.get(), start, end)) {
    // No measured point, as with a step longer than the curve, leaves just the two ends.
    if (!points) {
      points.reset(kvutBuildList(RT3DPOINT, start, RT3DPOINT, end, RTNONE));
      count = 2;
    } else {
      // Avoids a double end when the step divides the curve evenly. A line of length 10 with step
      // 4 has points at 4 and 8 and gets 10 and 0 added, four in all.
      if (!near(mvl_endlist(points.get())->resval.point, end)) {
        KvRbAppender tail(points);
        tail.append(kvutBuildList(RT3DPOINT, end, RTNONE));
        ++count;
      }
      if (!near(points->resval.point, start)) {
        kvutPrependRb(points, kvutBuildList(RT3DPOINT, start, RTNONE));
        ++count;
      }
    }
  }
  kvedRedraw(record->entity, 1);
  record->points = points.release();
  record->count = count;
  return 1;
}

int mvl_polyent(MvlOwnerRecord* record) {
  if (!record || isZero(record->entity)) return 0;
  KvRbChain read;
  const resbuf* list = record->list;
  if (!list) {
    read.reset(kvdbEntGet(record->entity));
    list = read.get();
  }
  if (!list) return 0;
  const char* type = typeOf(list);
  // Any other type, a polyline header included, counts as its own owner.
  if (std::strcmp(type, "VERTEX") != 0 && std::strcmp(type, "ATTRIB") != 0) {
    record->owner[0] = record->entity[0];
    record->owner[1] = record->entity[1];
    return 1;
  }
  kds_name at = {record->entity[0], record->entity[1]};
  // Members are stored between their main entity and its SEQEND, so walking forward reaches the
  // right one, whose group -2 names the main entity. Reaching the end of the drawing without one
  // gives 0.
  while (kvdbEntNext(at, at) == RTNORM) {
    KvRbChain next(kvdbEntGet(at));
    if (std::strcmp(typeOf(next.get()), "SEQEND") != 0) continue;
    const resbuf* owner = group(next.get(), -2);
    if (!owner) return 0;
    record->owner[0] = owner->resval.name[0];
    record->owner[1] = owner->resval.name[1];
    return 1;
  }
  return 0;
}

int mvl_enticol(MvlCollectRecord* record) {
  if (!record || isZero(record->entity)) return 0;
  // The functions come from a table of services and may be absent. Without ssadd nothing can be
  // made; ssfree is checked before each use.
  auto ssadd = mvl_neighbour_services().ssadd;
  auto ssfree = mvl_neighbour_services().ssfree;
  if (!ssadd) return 0;
  KvRbChain list(kvdbEntGet(record->entity));
  if (!list) return 0;
  std::string type = typeOf(list.get());
  bool single = type == "LINE" || type == "ARC" || type == "CIRCLE" || type == "TEXT" || type == "ATTDEF" ||
                type == "SOLID";
  // A reference without attributes has no sequence to follow: what comes after it is not its.
  if (type == "INSERT" && mvl_group_short(list.get(), 66) != 1) single = true;
  if (!single && type != "INSERT" && type != "POLYLINE") return 0;
  kds_name set = {0, 0};
  if (ssadd(set, record->entity, 5006) != 1) return 0;
  if (!single) {
    kds_name at = {record->entity[0], record->entity[1]};
    while (true) {
      // A sequence that ends without its SEQEND makes the whole call fail, and the half-filled set
      // is given back.
      if (kvdbEntNext(at, at) != RTNORM) {
        if (ssfree) ssfree(set);
        return 0;
      }
      KvRbChain next(kvdbEntGet(at));
      bool end = std::strcmp(typeOf(next.get()), "SEQEND") == 0;
      if (kvedSSAdd(at, set, set) != RTNORM) {
        if (ssfree) ssfree(set);
        return 0;
      }
      // Tested after the adding, so that the SEQEND becomes a member too.
      if (end) break;
    }
  }
  // Written only on success; a failed call leaves the caller's set name as it was.
  record->set[0] = set[0];
  record->set[1] = set[1];
  return 1;
}

}  // extern "C"
