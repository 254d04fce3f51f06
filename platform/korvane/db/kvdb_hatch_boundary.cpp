// The one reader and the one writer of a hatch's boundary and pattern groups.
#include "korvane/db/kvdb_hatch_boundary.h"

#include <cmath>

namespace kvdbhatch {

namespace {

// Takes the groups one after the other; a group out of place fails the take.
class Reader {
 public:
  // The list is held by reference and the taken groups are pointers into it, so it must outlive
  // the reader and stay unchanged while reading.
  explicit Reader(const KvDbFieldList& groups) : m_g(groups) {}
  bool at(int code) const { return m_i < m_g.size() && m_g[m_i].code == code; }
  bool done() const { return m_i >= m_g.size(); }
  // On another code the position stays where it is, so a caller may test for an optional group or
  // try a different one.
  const KvDbField* take(int code) { return at(code) ? &m_g[m_i++] : nullptr; }
  // There is no bounds check here; callers test done() first.
  const KvDbField& next() { return m_g[m_i++]; }
  // The group k places on; null past the end.
  const KvDbField* peek(size_t k) const { return m_i + k < m_g.size() ? &m_g[m_i + k] : nullptr; }
  bool takeInt(int code, int& v) {
    const KvDbField* f = take(code);
    if (f) v = f->integer;
    return f != nullptr;
  }
  // When the group is missing, v keeps its old value and the short circuit keeps isfinite from
  // looking at it, so callers may pass an uninitialised variable. An infinite or NaN value fails
  // too, though its group is already taken by then.
  bool takeReal(int code, double& v) {
    const KvDbField* f = take(code);
    if (f) v = f->real[0];
    return f != nullptr && std::isfinite(v);
  }
  bool takePoint(int code, KvGePoint2d& p) {
    const KvDbField* f = take(code);
    if (f) p = {f->real[0], f->real[1]};
    return f != nullptr && std::isfinite(p.x) && std::isfinite(p.y);
  }
  // A count that cannot exceed the groups left (each counted item takes at least one).
  bool takeCount(int code, int& n) { return takeInt(code, n) && n >= 0 && static_cast<size_t>(n) <= m_g.size() - m_i; }

 private:
  const KvDbFieldList& m_g;
  size_t m_i = 0;
};

// Whether the 97 at hand after a spline edge's control points counts its fit points. Files of
// older versions have no such count, so that after the last edge of a loop the 97 may be the
// loop's count of boundary objects: it counts fit points when they follow, or, with none, the
// tangents or the loop's own 97.
bool fitCountHere(const Reader& r, bool lastEdge) {
  if (!r.at(97)) return false;
  // Another edge follows, so the loop's own 97 cannot come yet and this one must count fit points.
  if (!lastEdge) return true;
  // After the last edge, 97 (0) then 97 (1) then 330 answers true: the first counts fit points,
  // the second the boundary objects. A 97 (1) followed directly by 330 answers false and is left
  // for readLoop.
  const KvDbField* after = r.peek(1);
  return after && (after->code == 11 || after->code == 12 || after->code == 97);
}

bool readSpline(Reader& r, Edge& e, bool lastEdge) {
  int rational = 0, periodic = 0, nk = 0, nc = 0;
  // Both counts stand before both lists, so each is checked against all the groups left, which
  // bounds the loops below.
  if (!r.takeInt(94, e.degree) || !r.takeInt(73, rational) || !r.takeInt(74, periodic) || !r.takeCount(95, nk) ||
      !r.takeCount(96, nc))
    return false;
  e.rational = rational != 0;
  e.periodic = periodic != 0;
  for (int k = 0; k < nk; ++k) {
    double v;
    if (!r.takeReal(40, v)) return false;
    e.knots.push_back(v);
  }
  for (int k = 0; k < nc; ++k) {
    KvGePoint2d p;
    if (!r.takePoint(10, p)) return false;
    e.control.push_back(p);
    // A control point without a 42 weighs 1, so weights stays as long as control. For a
    // non-rational spline a 42 is still taken, or the next point would not be found, but its value
    // is dropped.
    double w = 1;
    if (r.at(42) && !r.takeReal(42, w)) return false;
    if (e.rational) e.weights.push_back(w);
  }
  int nf = 0;
  if (fitCountHere(r, lastEdge)) {
    if (!r.takeCount(97, nf)) return false;
    for (int k = 0; k < nf; ++k) {
      KvGePoint2d p;
      if (!r.takePoint(11, p)) return false;
      e.fit.push_back(p);
    }
  }
  // Tangents may come without a count of fit points before them (older versions).
  KvGePoint2d t0, t1;
  if (r.at(12)) {
    if (!r.takePoint(12, t0) || !r.takePoint(13, t1)) return false;
    e.hasTangents = true;
    // The groups carry points; subtracting the origin turns them into vectors, and writeEdge adds
    // it back.
    e.startTangent = t0 - KvGePoint2d::kOrigin;
    e.endTangent = t1 - KvGePoint2d::kOrigin;
  }
  return true;
}

bool readEdge(Reader& r, Edge& e, bool lastEdge) {
  if (!r.takeInt(72, e.type)) return false;
  switch (e.type) {
    case 1:
      return r.takePoint(10, e.a) && r.takePoint(11, e.b);
    case 2:
    // Both kinds share one layout, except that type 3 has an extra 11 point after the 10.
    case 3: {
      int ccw = 1;
      if (!r.takePoint(10, e.a) || (e.type == 3 && !r.takePoint(11, e.b)) || !r.takeReal(40, e.radius) ||
          !r.takeReal(50, e.start) || !r.takeReal(51, e.end) || !r.takeInt(73, ccw))
        return false;
      e.ccw = ccw != 0;
      return true;
    }
    case 4:
      return readSpline(r, e, lastEdge);
    default:
      // The length of an unknown edge is not known, so the next edge could not be found and the
      // whole read fails.
      return false;
  }
}

bool readLoop(Reader& r, Loop& loop) {
  if (!r.takeInt(92, loop.type)) return false;
  // The two kinds of loop differ only in the middle: both begin with 92 and end with the 97 count
  // and its 330 references.
  if (loop.isPolyline()) {
    int hasBulge = 0, closed = 1, n = 0;
    if (!r.takeInt(72, hasBulge) || !r.takeInt(73, closed) || !r.takeCount(93, n)) return false;
    loop.hasBulge = hasBulge != 0;
    loop.closed = closed != 0;
    for (int i = 0; i < n; ++i) {
      KvGePoint2d p;
      double b = 0;
      if (!r.takePoint(10, p)) return false;
      // A vertex without a 42 gets bulge 0, so bulges runs parallel to vertices: three vertices
      // with a 42 on the second only give 0, b, 0. Without the bulge flag a 42 is not taken, and
      // the next take fails on it.
      if (loop.hasBulge && r.at(42) && !r.takeReal(42, b)) return false;
      loop.vertices.push_back(p);
      if (loop.hasBulge) loop.bulges.push_back(b);
    }
  } else {
    int n = 0;
    if (!r.takeCount(93, n)) return false;
    for (int i = 0; i < n; ++i) {
      Edge e;
      if (!readEdge(r, e, i == n - 1)) return false;
      loop.edges.push_back(std::move(e));
    }
  }
  int sources = 0;
  // The count is required even when it is 0.
  if (!r.takeCount(97, sources)) return false;
  for (int s = 0; s < sources; ++s) {
    const KvDbField* f = r.take(330);
    if (!f) return false;
    loop.sources.push_back(f->id);
  }
  return true;
}

void put(KvDbFieldList& t, KvDbField f) { t.push_back(std::move(f)); }
void putInt(KvDbFieldList& t, int code, int v) { t.push_back(KvDbField::ofInt(code, v)); }
void putReal(KvDbFieldList& t, int code, double v) { t.push_back(KvDbField::ofReal(code, v)); }
void putPoint(KvDbFieldList& t, int code, const KvGePoint2d& p) { t.push_back(KvDbField::ofPoint(code, {p.x, p.y, 0})); }

void writeEdge(const Edge& e, KvDbFieldList& t) {
  putInt(t, 72, e.type);
  if (e.type == 1) {
    putPoint(t, 10, e.a);
    putPoint(t, 11, e.b);
  } else if (e.type == 2 || e.type == 3) {
    putPoint(t, 10, e.a);
    if (e.type == 3) putPoint(t, 11, e.b);
    putReal(t, 40, e.radius);
    putReal(t, 50, e.start);
    putReal(t, 51, e.end);
    putInt(t, 73, e.ccw ? 1 : 0);
  } else {
    // Whatever is not type 1, 2 or 3 is written as a spline; readEdge lets only type 4 get this
    // far.
    putInt(t, 94, e.degree);
    putInt(t, 73, e.rational ? 1 : 0);
    putInt(t, 74, e.periodic ? 1 : 0);
    putInt(t, 95, static_cast<int>(e.knots.size()));
    putInt(t, 96, static_cast<int>(e.control.size()));
    for (double k : e.knots) putReal(t, 40, k);
    for (size_t i = 0; i < e.control.size(); ++i) {
      putPoint(t, 10, e.control[i]);
      if (e.rational) putReal(t, 42, i < e.weights.size() ? e.weights[i] : 1.0);
    }
    // Written even when 0, so that after a last edge the loop's own 97 follows it and fitCountHere
    // tells the two apart.
    putInt(t, 97, static_cast<int>(e.fit.size()));
    for (const KvGePoint2d& p : e.fit) putPoint(t, 11, p);
    if (!e.fit.empty() && e.hasTangents) {
      putPoint(t, 12, KvGePoint2d::kOrigin + e.startTangent);
      putPoint(t, 13, KvGePoint2d::kOrigin + e.endTangent);
    }
  }
}

}  // namespace

// On false, out holds whatever was read before the group that failed, so use it only after true.
bool read(const KvDbFieldList& tail, Boundary& out) {
  out = Boundary();
  Reader r(tail);
  while (!r.done() && !r.at(91)) out.lead.push_back(r.next());
  int loops = 0;
  // A list without a 91 is no error: all its groups are in lead and there are no loops.
  if (r.done()) return true;
  if (!r.takeCount(91, loops)) return false;
  for (int l = 0; l < loops; ++l) {
    Loop loop;
    if (!readLoop(r, loop)) return false;
    out.loops.push_back(std::move(loop));
  }
  if (!r.takeInt(75, out.style) || !r.takeInt(76, out.patternType)) return false;
  // The 52 group decides whether there is a pattern; once it is there, 41 and 77 must follow in
  // this order.
  if (r.at(52)) {
    int dbl = 0;
    out.hasPattern = true;
    if (!r.takeReal(52, out.angle) || !r.takeReal(41, out.scale) || !r.takeInt(77, dbl)) return false;
    out.isDouble = dbl != 0;
  }
  int lines = 0;
  if (r.at(78)) {
    if (!r.takeCount(78, lines)) return false;
    for (int i = 0; i < lines; ++i) {
      KvDbFieldList line;
      for (int code : {53, 43, 44, 45, 46}) {
        const KvDbField* f = r.take(code);
        if (!f) return false;
        line.push_back(*f);
      }
      int dashes = 0;
      if (!r.takeCount(79, dashes)) return false;
      // takeCount used up the 79, so it is put back: write() copies a line's groups as they stand.
      // A line with two dashes keeps 5 + 1 + 2 = 8 groups.
      line.push_back(KvDbField::ofInt(79, dashes));
      for (int d = 0; d < dashes; ++d) {
        const KvDbField* f = r.take(49);
        if (!f) return false;
        line.push_back(*f);
      }
      out.patternLines.push_back(std::move(line));
    }
  }
  while (!r.done()) out.rest.push_back(r.next());
  return true;
}

// Replaces what t held. The counts of loops, vertices, edges and sources come from the list sizes,
// so they fit the data after a change to the lists.
void write(const Boundary& in, KvDbFieldList& t) {
  t = in.lead;
  putInt(t, 91, static_cast<int>(in.loops.size()));
  for (const Loop& loop : in.loops) {
    putInt(t, 92, loop.type);
    if (loop.isPolyline()) {
      putInt(t, 72, loop.hasBulge ? 1 : 0);
      putInt(t, 73, loop.closed ? 1 : 0);
      putInt(t, 93, static_cast<int>(loop.vertices.size()));
      for (size_t i = 0; i < loop.vertices.size(); ++i) {
        putPoint(t, 10, loop.vertices[i]);
        if (loop.hasBulge) putReal(t, 42, i < loop.bulges.size() ? loop.bulges[i] : 0.0);
      }
    } else {
      putInt(t, 93, static_cast<int>(loop.edges.size()));
      for (const Edge& e : loop.edges) writeEdge(e, t);
    }
    putInt(t, 97, static_cast<int>(loop.sources.size()));
    for (const KvDbObjectId& id : loop.sources) put(t, KvDbField::ofId(330, id));
  }
  putInt(t, 75, in.style);
  putInt(t, 76, in.patternType);
  if (in.hasPattern) {
    putReal(t, 52, in.angle);
    putReal(t, 41, in.scale);
    putInt(t, 77, in.isDouble ? 1 : 0);
  }
  putInt(t, 78, static_cast<int>(in.patternLines.size()));
  // Each line brings its own 79, so code that adds or removes dashes must change that group as
  // well.
  for (const KvDbFieldList& line : in.patternLines) t.insert(t.end(), line.begin(), line.end());
  t.insert(t.end(), in.rest.begin(), in.rest.end());
}

}  // namespace kvdbhatch
