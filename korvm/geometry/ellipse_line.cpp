// Line and ellipse intersection with result records.
#include "korvm/geometry/ellipses.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "korvm/base/rb_list.h"
#include "korvm/geometry/intersect_lines_circles.h"
#include "mavren/mvl_heap.h"

namespace {

// Intersects a line, ray or segment with an ellipse or arc and explains the result in a chain of
// records. mvl_intel_elll checks its input, finds the end of the caller's chain and lets intersect
// fill a Work, which holds both the chain and the points. intersect takes the crossings first;
// with fewer than two, it adds either the inner nearest pair or the pairs at the ends. Points
// reach the caller only after all this has succeeded, while a failure releases the chain.
// mvl_intell wraps this for entity lists and discards the records.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

// Indexed by record type, so the order must follow the MVL_RESINFO values.
const char* const kLabels[] = {"intersection point", "inner point of minimal distance", "edge point of minimal distance"};

struct Pt {
  double x = 0, y = 0;
};
Pt operator-(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
Pt operator+(Pt a, Pt b) { return {a.x + b.x, a.y + b.y}; }
Pt operator*(double s, Pt a) { return {s * a.x, s * a.y}; }
double dot(Pt a, Pt b) { return a.x * b.x + a.y * b.y; }
double len(Pt a) { return std::hypot(a.x, a.y); }
Pt at(const double* p) { return {p[0], p[1]}; }

// Within the tolerance in both coordinates.
bool near(Pt a, Pt b, double tol) { return std::max(std::fabs(a.x - b.x), std::fabs(a.y - b.y)) < tol; }

Pt ellPoint(const mvl_ell_rec& e, double t) {
  double p[3];
  mvl_ellrec_point(&e, t, p);
  return at(p);
}
Pt ellTangent(const mvl_ell_rec& e, double t) {
  double v[3];
  mvl_ellrec_deriv(&e, t, v);
  return at(v);
}

// Whether a parameter along the line's second vector is admissible for its kind, within tol.
bool mvl_linerec_parok(const mvl_line_rec& l, double s, double tol) {
  // s counts lengths of the second vector, so the overshoot is multiplied by d to compare it with
  // tol as a distance: with d = 10, s = 1.05 lies 0.5 past the end of a segment.
  const double d = std::hypot(l.second[0], l.second[1]);
  switch (l.kind) {
    case MVL_LINE_XLINE: return true;
    case MVL_LINE_RAY: return !(s < 0 && -s * d > tol);
    case MVL_LINE_SEGMENT: return !((s > 1 && (s - 1) * d > tol) || (s < 0 && -s * d > tol));
    default: return false;
  }
}

// The foot of a point on the line; false when it falls off a segment or behind a ray.
bool mvl_linerec_foot(const mvl_line_rec& l, Pt p, Pt& foot) {
  const Pt base = at(l.base), d = at(l.second);
  // Divides by the squared length of the direction, which must not be 0; mvl_intel_elll refuses
  // such lines. The foot is set even when the answer is false.
  const double s = dot(p - base, d) / dot(d, d);
  foot = base + s * d;
  return !((l.kind == MVL_LINE_SEGMENT && (s < 0 || s > 1)) || (l.kind == MVL_LINE_RAY && s < 0));
}

// The foot, and whether it lies ahead of the point along the direction.
bool mvl_linerec_footahead(const mvl_line_rec& l, Pt p, Pt dir, Pt& foot, bool& ahead) {
  const bool ok = mvl_linerec_foot(l, p, foot);
  ahead = dot(foot - p, dir) > 0;
  return ok;
}

// On the arc, its end points taken with the tolerance.
bool mvl_ellrec_onarc_tol(Pt p, const mvl_ell_rec& e, double tol) {
  double start = e.start, end = e.end;
  int flag;
  // Works on copies of the range, so the record itself is not changed.
  mvl_ellrec_normpar(&start, &end, &flag);
  if (flag == 1) return true;
  // The ends are compared by distance, which lets the parameter tests below be strict.
  if (len(p - ellPoint(e, e.start)) <= tol || len(p - ellPoint(e, e.end)) <= tol) return true;
  const double c = std::cos(e.angle), s = std::sin(e.angle);
  const Pt r = p - at(e.center);
  const double x = c * r.x + s * r.y, y = -s * r.x + c * r.y;
  // In the ellipse's own axes x = a cos t and y = b sin t, so a * y and b * x are sine and cosine
  // times the same factor, and atan2 gives the parameter rather than the plain angle.
  double t = (x == 0 && y == 0) ? 0.0 : std::atan2(e.a * y, e.b * x);
  if (t < 0) t += kTwoPi;
  if (t > start && t < end) return true;
  // An arc that runs past 2 pi needs a second look: for 5 to 7, t = 0.5 fails directly but 0.5 + 2
  // pi is about 6.783 and lies inside.
  return t <= start && t + kTwoPi < end;
}

// The intersection proper: at most 2 points, in the order of the candidates.
int mvl_linell_cut(const mvl_ell_rec& e, const mvl_line_rec& l, double tol, Pt* out) {
  mvl_ell_rec local;
  mvl_ellrec_copy(&local, &e);
  mvl_frame frame;
  mvl_ellrec_frame(nullptr, &local, &frame);
  double base[2] = {l.base[0], l.base[1]}, dir[2];
  mvl_frame_apply(base, &frame);
  // The base is a point and goes through the frame; the direction is only rotated, since a shift
  // must not affect it.
  mvl_vec_rotate(-e.angle, l.second, dir);
  const Pt P{base[0] / e.a, base[1] / e.b}, D{dir[0] / e.a, dir[1] / e.b};
  const double k = 1 / dot(D, D), H = k * dot(D, P), I = H * H - k * dot(P, P) + k;
  double cand[2];
  int nc = 0;
  // A value this close to 0 is taken as tangency and gives one candidate instead of two nearly
  // equal ones or none.
  if (std::fabs(I) <= mvl_ell_tol || std::sqrt(std::fabs(I)) < mvl_ell_tol) cand[nc++] = -H;
  else if (I > 0) {
    cand[nc++] = std::sqrt(I) - H;
    cand[nc++] = -std::sqrt(I) - H;
  }
  int n = 0;
  for (int i = 0; i < nc; ++i) {
    // Moving and scaling keep the parameter along the line, so it can be used directly with the
    // original base and vector.
    const Pt p = at(l.base) + cand[i] * at(l.second);
    if (mvl_linerec_parok(l, cand[i], tol) && mvl_ellrec_onarc_tol(p, e, tol)) out[n++] = p;
  }
  return n;
}

// A pair of nearest points: on the ellipse, on the line.
struct Pair {
  Pt ell, line;
  double dist = 0;
};

// The inner pair, where the ellipse's tangent is parallel to the line.
bool mvl_linell_parallel(const mvl_ell_rec& e, const mvl_line_rec& l, Pair& best) {
  double d[2];
  mvl_vec_rotate(-e.angle, l.second, d);
  // The tangent (-a sin t, b cos t) is parallel to d when tan t = -b d0 / (a d1). A line along the
  // major axis gives t = -pi/2, and half a turn on, the opposite point.
  const double y = -e.b * d[0], x = e.a * d[1];
  const double t = (x == 0 && y == 0) ? 0.0 : std::atan2(y, x);
  bool found = false;
  for (double u : {t, t + kPi}) {
    Pair p;
    p.ell = ellPoint(e, u);
    const double q[3] = {p.ell.x, p.ell.y, 0};
    // Both points must hold: the one on the ellipse within the arc, and its foot within the line.
    if (!mvl_ellrec_onarc(q, &e) || !mvl_linerec_foot(l, p.ell, p.line)) continue;
    p.dist = len(p.ell - p.line);
    if (!found || p.dist < best.dist) best = p;
    found = true;
  }
  return found;
}

// The pairs at the ends of the arc and of the line, nearest first; at most 4, the nearest kept.
int mvl_linell_edgecand(const mvl_ell_rec& e, const mvl_line_rec& l, Pair* out) {
  // An end of the arc or line, with the direction in which the curve would continue past it.
  struct Vertex {
    Pt p, dir;
    bool onArc;
    bool present;
  };
  const bool full = mvl_ellrec_isfull(&e) != 0;
  const Pt base = at(l.base), d = at(l.second);
  // Slots alternate between arc start, line start, arc end and line end, so the neighbour loop
  // below meets ends of both kinds in turn. Ends that do not exist stay marked as not present.
  Vertex v[4] = {};
  if (!full) {
    v[0] = {ellPoint(e, e.start), -1.0 * ellTangent(e, e.start), true, true};
    v[2] = {ellPoint(e, e.end), ellTangent(e, e.end), true, true};
  }
  if (l.kind == MVL_LINE_RAY || l.kind == MVL_LINE_SEGMENT) v[1] = {base, -1.0 * d, false, true};
  if (l.kind == MVL_LINE_SEGMENT) v[3] = {base + d, d, false, true};

  Pair pairs[16];
  int n = 0;
  auto add = [&](Pt ell, Pt line) { pairs[n++] = {ell, line, len(ell - line)}; };
  for (const Vertex& x : v) {
    if (!x.present) continue;
    if (x.onArc) {
      Pt foot;
      bool ahead;
      // A foot counts only if it lies beyond the arc's end; one behind it means the arc itself
      // comes nearer.
      if (mvl_linerec_footahead(l, x.p, x.dir, foot, ahead) && ahead) add(x.p, foot);
    } else {
      double feet[2][3];
      int all = 0, kept = 0;
      const double p[3] = {x.p.x, x.p.y, 0}, dir[3] = {x.dir.x, x.dir.y, 0};
      if (mvl_ellrec_dirfeet(&e, &all, &kept, p, dir, feet))
        for (int i = 0; i < kept; ++i) add(at(feet[i]), x.p);
    }
  }
  const bool bothKinds = (v[0].present || v[2].present) && (v[1].present || v[3].present);
  for (int i = 0; bothKinds && i < 4; ++i) {
    if (!v[i].present) continue;
    int j = (i + 1) % 4;
    while (!v[j].present) j = (j + 1) % 4;
    if (j == i || (i == 2 && j == 0)) continue;
    const Pt D = v[j].p - v[i].p;
    const double dl = len(D);
    // The two ends must face each other: each lies ahead of the other in its outward direction, up
    // to a small tolerance for the second.
    if (dot(D, v[i].dir) > dl * len(v[i].dir) * mvl_ell_tol && dot(D, v[j].dir) < dl * len(v[j].dir) * mvl_ell_tol) {
      if (v[i].onArc == v[j].onArc) continue;
      if (v[i].onArc) add(v[i].p, v[j].p);
      else add(v[j].p, v[i].p);
    }
  }
  // Pairs of equal distance keep the order in which they were added.
  std::stable_sort(pairs, pairs + n, [](const Pair& a, const Pair& b) { return a.dist < b.dist; });
  n = std::min(n, 4);
  std::copy(pairs, pairs + n, out);
  return n;
}

// The chain under construction and the points written.
struct Work {
  mvl_intell_resinfo** head = nullptr;
  mvl_intell_resinfo* tail = nullptr;
  Pt pts[MVL_INTEL_ROOM];
  int n = 0;
  double tol = 0;

  mvl_intell_resinfo* record(Pt partner, int type, int16_t used) {
    const double p[3] = {partner.x, partner.y, 0};
    mvl_intell_resinfo* r = mvl_intell_newresinfo(tail, p, type);
    if (!r) return nullptr;
    r->used = used;
    if (!*head) *head = r;
    tail = r;
    return r;
  }
  bool has(Pt p) const {
    for (int i = 0; i < n; ++i)
      if (near(p, pts[i], tol)) return true;
    return false;
  }
};

// Also frees records that were in the chain before the call, and clears the caller's pointer so
// that it does not dangle.
bool fail(mvl_intell_resinfo** head) {
  mvl_intell_freeResInfo(*head);
  *head = nullptr;
  return false;
}

// Returns false when a record cannot be allocated or the points exceed the room; the caller then
// drops the chain.
bool intersect(const mvl_ell_rec& e, const mvl_line_rec& l, Work& w) {
  Pt cut[2];
  const int nc = mvl_linell_cut(e, l, w.tol, cut);
  for (int i = 0; i < nc; ++i) {
    if (!w.record(cut[i], MVL_RESINFO_CUT, 1)) return false;
    w.pts[w.n++] = cut[i];
  }
  if (nc == 2) {
    if (near(cut[0], cut[1], w.tol)) {
      w.n = 1;
      // Two crossings within the tolerance count as one point, yet both records stay, the second
      // marked unused.
      w.tail->used = 0;
    }
    return true;
  }
  Pair edges[4];
  const int ne = mvl_linell_edgecand(e, l, edges);
  // Without end pairs the bound is the distance from the line's base to the centre plus a. With a
  // as the larger semi-axis no inner pair exceeds it, so an inner pair is then accepted.
  const double reference = ne > 0 ? edges[0].dist : len(at(e.center) - at(l.base)) + e.a;
  Pair inner;
  if (mvl_linell_parallel(e, l, inner) && inner.dist <= reference) {
    mvl_intell_resinfo* r = w.record(inner.line, MVL_RESINFO_INNER, 0);
    if (!r) return false;
    // At a tangency the inner pair repeats the crossing already written, so its record stays
    // unused.
    if (w.has(inner.ell) || w.has(inner.line)) return true;
    if (near(inner.ell, inner.line, w.tol)) {
      w.pts[w.n++] = inner.ell;
      r->used = 1;
    }
    return true;
  }
  for (int i = 0; i < ne; ++i) {
    mvl_intell_resinfo* r = w.record(edges[i].line, MVL_RESINFO_EDGE, 0);
    if (!r) return false;
    if (!near(edges[i].ell, edges[i].line, w.tol)) continue;
    if (w.has(edges[i].ell)) break;
    // One crossing and four promoted pairs would make five points, one more than pts can hold.
    if (w.n == MVL_INTEL_ROOM) return false;
    w.pts[w.n++] = edges[i].ell;
    r->used = 1;
  }
  return true;
}

}  // namespace

extern "C" {

mvl_intell_resinfo* mvl_intell_newresinfo(mvl_intell_resinfo* prev, const double* partner, int type) {
  auto* r = static_cast<mvl_intell_resinfo*>(mvl_malloc(sizeof(mvl_intell_resinfo)));
  if (!r) return nullptr;
  r->next = nullptr;
  // Failing to copy the label does not fail the record; the label is then null.
  r->label = type >= 0 && type <= 2 ? mvl_strdup(kLabels[type]) : nullptr;
  for (int i = 0; i < 3; ++i) r->partner[i] = partner ? partner[i] : 0;
  r->used = type == MVL_RESINFO_CUT ? 1 : 0;
  if (prev) {
    // Inserts behind prev and keeps whatever followed it.
    r->next = prev->next;
    prev->next = r;
  }
  return r;
}

void mvl_intell_freeResInfo(mvl_intell_resinfo* chain) {
  while (chain) {
    // The link is read before its record is freed.
    mvl_intell_resinfo* next = chain->next;
    mvl_free(chain->label);
    mvl_free(chain);
    chain = next;
  }
}

int mvl_intell_ShowResInfo(const mvl_intell_resinfo* chain) {
  for (; chain; chain = chain->next)
    kvutPrintf("\n%s %s: Partner (%f,%f)\n", chain->used ? "used" : "unused", chain->label ? chain->label : "",
               chain->partner[0], chain->partner[1]);
  return 1;
}

int mvl_intel_elll(const mvl_ell_rec* ellipse, const mvl_line_rec* line, double tolerance,
                   mvl_intell_resinfo** head, double (*points)[3], int* count) {
  if (!head) return 0;
  if (!ellipse || !line || !points || !count || !mvl_ellrec_sound(ellipse) || !std::isfinite(tolerance) ||
      tolerance < 0)
    return fail(head);
  // A zero direction is refused because both the crossings and the foot divide by its squared
  // length.
  const Pt d = at(line->second);
  if (!std::isfinite(line->base[0]) || !std::isfinite(line->base[1]) || !std::isfinite(d.x) || !std::isfinite(d.y) ||
      dot(d, d) == 0)
    return fail(head);
  *count = 0;
  Work w;
  w.head = head;
  w.tol = tolerance;
  for (w.tail = *head; w.tail && w.tail->next;) w.tail = w.tail->next;
  if (!intersect(*ellipse, *line, w)) return fail(head);
  for (int i = 0; i < w.n; ++i) {
    points[i][0] = w.pts[i].x;
    points[i][1] = w.pts[i].y;
    points[i][2] = 0;
  }
  *count = w.n;
  return 1;
}

int mvl_intell(const resbuf* ellipse, const resbuf* line, double (*out)[3], int32_t flags) {
  if (!(flags & MVL_INT_KINDS) || !ellipse || !line || !out) return 0;
  mvl_ell_rec e;
  if (!mvl_ellrec_fromlist(&e, ellipse)) return 0;
  const resbuf* g10 = mvl_entassoc(10, const_cast<resbuf*>(line));
  const resbuf* g11 = mvl_entassoc(11, const_cast<resbuf*>(line));
  if (!g10 || !g11) return 0;
  mvl_line_rec l;
  for (int i = 0; i < 3; ++i) {
    l.base[i] = g10->resval.point[i];
    // With MVL_INT_B_LINE group 11 is an end point: (1, 1) and (4, 5) give the vector (3, 4).
    // Otherwise it is taken as the direction itself.
    l.second[i] = g11->resval.point[i] - ((flags & MVL_INT_B_LINE) ? g10->resval.point[i] : 0);
  }
  l.kind = (flags & MVL_INT_B_XLINE) ? MVL_LINE_XLINE : (flags & MVL_INT_B_RAY) ? MVL_LINE_RAY : MVL_LINE_SEGMENT;
  mvl_intell_resinfo* chain = nullptr;
  // The worker may produce up to four points but the caller has room for two, so they go to a
  // local array and are copied after the count check.
  double pts[MVL_INTEL_ROOM][3];
  int n = 0;
  const int ok = mvl_intel_elll(&e, &l, mvl_int_tolcoarse, &chain, pts, &n);
  mvl_intell_freeResInfo(chain);
  if (!ok || n > 2) return 0;
  std::copy(&pts[0][0], &pts[0][0] + 3 * n, &out[0][0]);
  return n;
}

}  // extern "C"
