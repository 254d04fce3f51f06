// The lazy graph of the contour engine and its loop tracing: shared nodes, edges cut at their
// intersections when a walk first reaches them, the seed search, and the walk that always takes
// the sharpest left turn.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "korvm/geometry/ellipses.h"
#include "korvm/hatch/contour_kernel.h"
#include "korvm/hatch/contour_topo.h"

namespace {

// The tolerance kTol below serves as a distance, an angle and a curvature difference alike, so
// changing it shifts node merging, on-curve tests and turn choices together.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr double kTol = 1e-9;
// An edge whose distance from the reference is not below this bound is left out of the seed list.
constexpr double kFar = 1e49;

// fmod keeps the sign of its argument, so a negative remainder is lifted by a turn: -pi/2 becomes
// 3 pi/2. An angle a hair below zero comes out at about a full turn, which is why callers test
// closeness to both ends of the range.
double norm2pi(double a) {
  a = std::fmod(a, kTwoPi);
  return a < 0 ? a + kTwoPi : a;
}

// The counter-clockwise angle from u to v in [0, 2 pi).
double ccw(const double* u, const double* v) {
  // The cross and dot products give the signed angle whatever the lengths, so neither vector needs
  // to be a unit one. For u = (1, 0) and v = (0, -1) atan2(-1, 0) is -pi/2 and the result 3 pi/2.
  return norm2pi(std::atan2(u[0] * v[1] - u[1] * v[0], u[0] * v[0] + u[1] * v[1]));
}

// Orders by x, then y, and leaves z out. Coordinates within kTol count as equal, so inserting a
// point close to an existing node finds that node, and the rest of the code can compare nodes by
// pointer.
int comparePoint(const void* key, const void* payload) {
  const double* p = static_cast<const double*>(key);
  const auto* n = static_cast<const MvlTopoNode*>(payload);
  if (std::fabs(p[0] - n->x) > kTol) return p[0] > n->x ? 1 : -1;
  if (std::fabs(p[1] - n->y) > kTol) return p[1] > n->y ? 1 : -1;
  return 0;
}
// The tree calls this after no stored node matched the key; a null result makes the insertion
// report nothing found.
void* createNode(void* key) { return mvl_topo_new_node(static_cast<const double*>(key)); }

bool hasIncidence(const MvlTopoNode* node, const MvlTopoEdge* edge) {
  for (const MvlTopoIncidence* i = node->edges; i; i = i->next)
    if (i->edge == edge) return true;
  return false;
}

// The edge as an ellipse record (arcs as circles), start not above end.
mvl_ell_rec record(const MvlTopoEdge* e) {
  mvl_ell_rec r{};
  r.center[0] = e->first[0];
  r.center[1] = e->first[1];
  if (e->kind == 'A') {
    // second[2] is the radius of an arc but the axis ratio of an ellipse, whose major half-axis is
    // the vector in direction.
    r.a = r.b = e->second[2];
    r.angle = 0;
  } else {
    r.a = std::hypot(e->direction[0], e->direction[1]);
    r.b = r.a * e->second[2];
    r.angle = std::atan2(e->direction[1], e->direction[0]);
  }
  r.start = e->second[0];
  r.end = e->second[1];
  if (e->kind == 'A') {
    r.start = norm2pi(r.start);
    r.end = norm2pi(r.end);
  }
  // Keeps the end beyond the start: an arc from 350 to 10 degrees becomes 350 to 370, and equal
  // angles become a full turn.
  if (r.end <= r.start) r.end += kTwoPi;
  return r;
}

// The counter-clockwise sweep of an arc edge from its start angle to the angle.
double arcOffset(const MvlTopoEdge* e, double angle) { return norm2pi(angle - e->second[0]); }
// Angles that coincide after reduction stand for a full circle, not an empty arc: 0 to 2 pi
// reduces to 0 and is returned as 2 pi.
double arcSweep(const MvlTopoEdge* e) {
  const double s = norm2pi(e->second[1] - e->second[0]);
  return s <= kTol ? kTwoPi : s;
}

// first and second mean different things by kind: the two end points for L and N, the centre and
// then start, end and radius (or ratio) for the curves. Code that needs real end points has to
// come through here.
void endPoints(const MvlTopoEdge* e, double* a, double* b) {
  if (e->kind == 'L' || e->kind == 'N') {
    std::copy(e->first, e->first + 3, a);
    std::copy(e->second, e->second + 3, b);
  } else if (e->kind == 'A') {
    const double* c = e->first;
    const double r = e->second[2];
    a[0] = c[0] + r * std::cos(e->second[0]), a[1] = c[1] + r * std::sin(e->second[0]), a[2] = c[2];
    b[0] = c[0] + r * std::cos(e->second[1]), b[1] = c[1] + r * std::sin(e->second[1]), b[2] = c[2];
  } else {
    mvl_topo_ell_point(e, e->second[0], a);
    mvl_topo_ell_point(e, e->second[1], b);
  }
}

bool onLine(const MvlTopoEdge* e, const double* p) {
  const double dx = e->second[0] - e->first[0], dy = e->second[1] - e->first[1];
  const double len = std::hypot(dx, dy);
  // Nothing lies on a segment without length; the negated test also turns away a NaN before the
  // divisions.
  if (!(len > 0)) return false;
  // Dividing by the length makes both values distances, so kTol means the same for long and short
  // segments. On (0, 0) to (10, 0) the point (3, 0) gives along 3 and across 0.
  const double along = ((p[0] - e->first[0]) * dx + (p[1] - e->first[1]) * dy) / len;
  const double across = ((p[0] - e->first[0]) * dy - (p[1] - e->first[1]) * dx) / len;
  return std::fabs(across) <= kTol && along >= -kTol && along <= len + kTol;
}
// Tests the angle and leaves the radius to the caller. Multiplying by the radius turns the angular
// overshoot into a length along the arc. The second test admits a point just before the start,
// whose offset is nearly a full turn.
bool onArcSweep(const MvlTopoEdge* e, const double* p) {
  const double at = arcOffset(e, std::atan2(p[1] - e->first[1], p[0] - e->first[0]));
  const double sweep = arcSweep(e);
  const double r = e->second[2];
  return at * r <= sweep * r + kTol || (kTwoPi - at) * r <= kTol;
}
bool onArc(const MvlTopoEdge* e, const double* p) {
  return std::fabs(std::hypot(p[0] - e->first[0], p[1] - e->first[1]) - e->second[2]) <= kTol && onArcSweep(e, p);
}
bool onEdge(const MvlTopoEdge* e, const double* p) {
  switch (e->kind) {
    case 'L':
      return onLine(e, p);
    case 'A':
      return onArc(e, p);
    case 'E': {
      const mvl_ell_rec r = record(e);
      return mvl_isonellipse(&r, p, kTol) == 1;
    }
    // An N edge has no point on it by this test, so it gains no contact through it.
    default:
      return false;
  }
}

// Collects contacts in the caller's buffer, which must have room for four rows. Further points,
// non-finite ones and those within kTol of a kept one in x and y are dropped, so count stays
// between 0 and 4.
struct Points {
  double (*out)[3];
  int count = 0;
  void add(double x, double y, double z) {
    if (count >= 4 || !std::isfinite(x) || !std::isfinite(y)) return;
    for (int k = 0; k < count; ++k)
      if (std::fabs(out[k][0] - x) <= kTol && std::fabs(out[k][1] - y) <= kTol) return;
    out[count][0] = x, out[count][1] = y, out[count][2] = z;
    ++count;
  }
  void addIf(const double* p, const MvlTopoEdge* a, const MvlTopoEdge* b) {
    if (onEdge(a, p) && onEdge(b, p)) add(p[0], p[1], p[2]);
  }
};

// Serves curves that overlap or have no single crossing: the ends lying on both edges bound the
// common stretch. Segments from 0 to 10 and from 5 to 15 on one axis yield 10 and 5.
void endsOnOther(const MvlTopoEdge* a, const MvlTopoEdge* b, Points& pts) {
  double p[3], q[3];
  endPoints(a, p, q);
  pts.addIf(p, a, b);
  pts.addIf(q, a, b);
  endPoints(b, p, q);
  pts.addIf(p, a, b);
  pts.addIf(q, a, b);
}

// The ends of either edge that lie on the other, each in place of the crossings it stands for:
// a crossing joined to the end by a span on both curves (its middle on both within the
// tolerance) is the same contact, and two nodes there would cut a sliver of a piece.
void endsForCrossings(const MvlTopoEdge* a, const MvlTopoEdge* b, Points& pts) {
  double ends[4][3];
  endPoints(a, ends[0], ends[1]);
  endPoints(b, ends[2], ends[3]);
  for (const double* e : ends) {
    if (!onEdge(a, e) || !onEdge(b, e)) continue;
    // Compacts the list in place; kept cannot overtake k, so no point is overwritten before it has
    // been looked at. A crossing that coincides with the end has its middle there too and is
    // replaced as well.
    int kept = 0;
    for (int k = 0; k < pts.count; ++k) {
      const double mid[3] = {(pts.out[k][0] + e[0]) / 2, (pts.out[k][1] + e[1]) / 2, e[2]};
      if (onEdge(a, mid) && onEdge(b, mid)) continue;
      std::copy(pts.out[k], pts.out[k] + 3, pts.out[kept++]);
    }
    // The count must shrink before the end is added, so that it finds room and is compared with
    // the surviving points alone.
    pts.count = kept;
    pts.add(e[0], e[1], e[2]);
  }
}

void lineLine(const MvlTopoEdge* a, const MvlTopoEdge* b, Points& pts) {
  const double* p = a->first;
  const double* q = b->first;
  const double rx = a->second[0] - p[0], ry = a->second[1] - p[1];
  const double sx = b->second[0] - q[0], sy = b->second[1] - q[1];
  const double denom = rx * sy - ry * sx;
  const double la = std::hypot(rx, ry), lb = std::hypot(sx, sy);
  // The cross product over both lengths is the sine of the angle between the lines, so this test
  // for parallels does not depend on their size. A segment without length fails it too and goes to
  // the end point test.
  if (std::fabs(denom) > kTol * la * lb) {
    // Solves p + t r = q + u s. For (0, 0) to (10, 0) and (4, -2) to (4, 2) the denominator is 40,
    // t is 16 / 40 = 0.4 and u is 20 / 40 = 0.5, which puts the crossing at (4, 0).
    const double t = ((q[0] - p[0]) * sy - (q[1] - p[1]) * sx) / denom;
    const double u = ((q[0] - p[0]) * ry - (q[1] - p[1]) * rx) / denom;
    // The parameters are scaled back to lengths, so the overshoot allowed at either end is kTol as
    // a distance. If the point fails here or in addIf, the ends still get their chance below.
    if (t * la >= -kTol && (t - 1) * la <= kTol && u * lb >= -kTol && (u - 1) * lb <= kTol) {
      const double x[3] = {p[0] + t * rx, p[1] + t * ry, p[2]};
      pts.addIf(x, a, b);
      if (pts.count) return;
    }
  }
  endsOnOther(a, b, pts);
}

// Relies on the line's direction being a unit vector, since along, dist and the foot of the
// perpendicular are lengths only then. The crossings lie symmetrically about that foot.
void lineArc(const MvlTopoEdge* line, const MvlTopoEdge* arc, Points& pts) {
  const double* c = arc->first;
  const double r = arc->second[2];
  const double* d = line->direction;
  const double* s = line->first;
  const double fx = c[0] - s[0], fy = c[1] - s[1];
  const double along = fx * d[0] + fy * d[1];
  const double dist = fx * d[1] - fy * d[0];  // signed distance of the centre from the line
  const double ad = std::fabs(dist);
  if (ad > r + kTol) return;
  const double foot[2] = {s[0] + along * d[0], s[1] + along * d[1]};
  // The points are built at the arc's radius, so on the arc's side only the sweep is left to
  // check.
  auto keep = [&](double x, double y) {
    const double p[3] = {x, y, s[2]};
    if (onLine(line, p) && onArcSweep(arc, p)) pts.add(x, y, s[2]);
  };
  if (ad <= kTol) {
    keep(foot[0] + r * d[0], foot[1] + r * d[1]);
    keep(foot[0] - r * d[0], foot[1] - r * d[1]);
  } else if (ad <= r - kTol) {
    // Half the chord by Pythagoras: radius 5 and distance 3 give h = 4. The branch condition keeps
    // the root's argument positive.
    const double h = std::sqrt(r * r - dist * dist);
    keep(foot[0] + h * d[0], foot[1] + h * d[1]);
    keep(foot[0] - h * d[0], foot[1] - h * d[1]);
  } else {
    // Within kTol of tangency the foot itself stands for the single contact, which avoids the root
    // of a tiny or negative number.
    keep(foot[0], foot[1]);
  }
  // An end on the other curve meets it, however the crossings came out: near tangency (a stroke
  // running on into an arc, a rounded bulge) they lie about the root of twice the radius times
  // the gap away from the end and are dropped as off the segment or the sweep.
  endsForCrossings(line, arc, pts);
}

void arcArc(const MvlTopoEdge* a, const MvlTopoEdge* b, Points& pts) {
  const double *ca = a->first, *cb = b->first;
  const double ra = a->second[2], rb = b->second[2];
  const double dx = cb[0] - ca[0], dy = cb[1] - ca[1];
  const double d = std::hypot(dx, dy);
  auto keep = [&](double x, double y) {
    const double p[3] = {x, y, ca[2]};
    if (onArcSweep(a, p) && onArcSweep(b, p)) pts.add(x, y, ca[2]);
  };
  // Two arcs of one circle have no isolated crossings, so the ends that lie on both are the
  // contacts.
  if (d <= kTol && std::fabs(ra - rb) <= kTol) {
    endsOnOther(a, b, pts);
    return;
  }
  // Concentric circles of different radii do not meet, and leaving here keeps the divisions by d
  // below away from zero.
  if (d <= kTol) return;
  if (std::fabs(d - (ra + rb)) <= kTol || std::fabs(d - std::fabs(ra - rb)) <= kTol) {
    // The contact lies from a's centre towards b's, except when a is the smaller circle touching
    // from inside. With radii 2 and 5 and b's centre at (3, 0) from a's, the contact is at (-2,
    // 0), which is 5 away from b's centre.
    const double sign = std::fabs(d - (ra + rb)) <= kTol || ra >= rb ? 1.0 : -1.0;
    keep(ca[0] + sign * ra * dx / d, ca[1] + sign * ra * dy / d);
  } else if (d <= ra + rb && d >= std::fabs(ra - rb)) {
    // The law of cosines gives the angle at a's centre between the line of centres and a crossing.
    // Radii 5 and 5 at distance 6 give 36 / 60 = 0.6, so the crossings are 3 along and 4 to either
    // side. The clamp keeps rounding from pushing acos out of its domain.
    const double cosine = (ra * ra + d * d - rb * rb) / (2 * ra * d);
    const double base = std::atan2(dy, dx), off = std::acos(std::clamp(cosine, -1.0, 1.0));
    keep(ca[0] + ra * std::cos(base + off), ca[1] + ra * std::sin(base + off));
    keep(ca[0] + ra * std::cos(base - off), ca[1] + ra * std::sin(base - off));
  }
  // Ends on the other arc meet it, as for a line and an arc.
  endsForCrossings(a, b, pts);
}

void lineEllipse(const MvlTopoEdge* line, const MvlTopoEdge* ell, Points& pts) {
  mvl_line_rec l{};
  std::copy(line->first, line->first + 3, l.base);
  // The record takes the vector from the base to the end here, not the end point itself.
  l.second[0] = line->second[0] - line->first[0];
  l.second[1] = line->second[1] - line->first[1];
  l.kind = MVL_LINE_SEGMENT;
  if (std::hypot(l.second[0], l.second[1]) < kTol) return;
  const mvl_ell_rec r = record(ell);
  mvl_intell_resinfo* chain = nullptr;
  double out[MVL_INTEL_ROOM][3];
  int count = 0;
  if (mvl_intel_elll(&r, &l, kTol, &chain, out, &count) == 1)
    for (int k = 0; k < count; ++k) pts.add(out[k][0], out[k][1], line->first[2]);
  // The chain is freed whatever the call returned, so no early return may be put between the two.
  mvl_intell_freeResInfo(chain);
  endsForCrossings(line, ell, pts);  // as for an arc
}

void curvedEllipse(const MvlTopoEdge* a, const MvlTopoEdge* b, Points& pts) {
  // Arcs become circles with equal axes in the record, so one solver serves arc with ellipse and
  // ellipse with ellipse.
  const mvl_ell_rec ra = record(a), rb = record(b);
  mvl_intell_resinfo* chain = nullptr;
  double out[MVL_ELLINT_ROOM][3];
  int count = 0;
  const double saved = mvl_ell_tol;
  // This tolerance is a global shared beyond this function. It is tightened for the one call and
  // put back at once, before the result is looked at, so no exit can leave it changed.
  mvl_ell_tol = 1e-12;
  const int ok = mvl_intellaella_struct(&ra, &rb, kTol, &chain, out, &count);
  mvl_ell_tol = saved;
  if (ok == 1)
    for (int k = 0; k < count; ++k) pts.add(out[k][0], out[k][1], a->first[2]);
  mvl_intell_freeResInfo(chain);
  // A contact near tangency can come back as two close points, or none: the ends decide.
  endsForCrossings(a, b, pts);
}

// Coinciding end points of the two edges.
int commonEnds(const MvlTopoEdge* a, const MvlTopoEdge* b, double (*points)[3]) {
  // The cheap replacement for a full intersection when the caller asked for end points only:
  // crossings inside the edges are not found.
  Points pts{points};
  double a0[3], a1[3], b0[3], b1[3];
  endPoints(a, a0, a1);
  endPoints(b, b0, b1);
  for (const double* p : {a0, a1})
    for (const double* q : {b0, b1})
      if (mvl_topo_same_point(p, q, kTol) || (std::fabs(p[0] - q[0]) <= kTol && std::fabs(p[1] - q[1]) <= kTol))
        pts.add(p[0], p[1], p[2]);
  return pts.count;
}

// Comparing pointers is enough because the point tree hands out one node for points within the
// tolerance.
MvlTopoSplit* splitAt(MvlTopoEdge* e, const MvlTopoNode* node) {
  for (MvlTopoSplit* s = e->splits; s; s = s->next)
    if (s->node == node) return s;
  return nullptr;
}

// Asking again for a node already on the edge succeeds without a second split. New splits go to
// the head of the list, so the list is unordered until finishSplits has run.
bool addSplit(MvlTopoEdge* e, MvlTopoNode* node) {
  if (splitAt(e, node)) return true;
  MvlTopoSplit* s = mvl_topo_new_split(0, node, e->splits);
  if (!s) return false;
  e->splits = s;
  return true;
}

// Position of a node along the edge: the sort key.
double keyOf(const MvlTopoEdge* e, const MvlTopoNode* n) {
  const double p[3] = {n->x, n->y, n->z};
  switch (e->kind) {
    case 'A': {
      const double at = arcOffset(e, std::atan2(p[1] - e->first[1], p[0] - e->first[0]));
      // A node at the start can come out just short of a full turn through rounding; folding that
      // to 0 keeps it first in the order rather than last.
      return std::fabs(at - kTwoPi) <= 1e-6 ? 0 : at;
    }
    case 'E': {
      double t = 0;
      mvl_topo_ell_param(e, p, e->second[0], &t);
      double k = t - e->second[0];
      if (k < 0) k += kTwoPi;
      return std::fabs(k - kTwoPi) <= 1e-6 ? 0 : k;
    }
    default:
      return std::hypot(p[0] - e->first[0], p[1] - e->first[1]);
  }
}

// The geometry of an elliptical edge at a parameter: unit tangent, curvature, its change along
// the curve, the vertex code.
void ellipseAt(const MvlTopoEdge* e, double t, MvlTopoSplit* s) {
  const double a = std::hypot(e->direction[0], e->direction[1]);
  const double b = a * e->second[2];
  const double sn = std::sin(t), cs = std::cos(t);
  // The squared speed of the parametrisation, from which curvature and its change per unit of
  // length follow. With half-axes 2 and 1, t = 0 gives g = 1 and curvature 2, while t = pi/2 gives
  // g = 4 and curvature 0.25.
  const double g = a * a * sn * sn + b * b * cs * cs;
  mvl_topo_ell_tangent(e, t, s->tangent);
  s->curvature = a * b / std::pow(g, 1.5);
  s->curvatureChange = -3 * a * b * (a * a - b * b) * sn * cs / (g * g * g);
  // At both kinds of vertex the change of curvature vanishes, so the code is what tells the
  // sharpest points from the flattest ones.
  s->code = std::fabs(sn) <= kTol ? MVL_SPLIT_MAJOR : std::fabs(cs) <= kTol ? MVL_SPLIT_MINOR : MVL_SPLIT_ELLIPSE;
}

double tangentAngle(const double* t) { return std::atan2(t[1], t[0]); }

// Sorts the splits along the edge, merges those at one node and gives each its data.
void finishSplits(MvlTopoEdge* e) {
  // May run again on a finished edge that has gained a split: it sorts afresh and recomputes each
  // value, since a new split shortens the piece before it.
  std::vector<MvlTopoSplit*> all;
  for (MvlTopoSplit* s = e->splits; s; s = s->next) all.push_back(s);
  std::vector<std::pair<double, MvlTopoSplit*>> keyed;
  for (MvlTopoSplit* s : all) keyed.emplace_back(keyOf(e, s->node), s);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::pair<double, MvlTopoSplit*>> kept;
  for (auto& k : keyed) {
    // After sorting, splits at one node with neighbouring keys are adjacent; the later one is
    // freed and must not be used afterwards.
    if (!kept.empty() && kept.back().second->node == k.second->node) {
      std::free(k.second);
      continue;
    }
    kept.push_back(k);
  }
  e->splits = nullptr;
  MvlTopoSplit** tail = &e->splits;
  for (auto& k : kept) {
    *tail = k.second;
    tail = &k.second->next;
  }
  *tail = nullptr;
  for (size_t i = 0; i < kept.size(); ++i) {
    MvlTopoSplit* s = kept[i].second;
    const bool last = i + 1 == kept.size();
    switch (e->kind) {
      case 'L':
        s->tangent[0] = e->direction[0], s->tangent[1] = e->direction[1];
        s->curvature = s->curvatureChange = 0;
        s->code = MVL_SPLIT_LINE;
        s->value = 0;
        break;
      case 'A': {
        const double at = e->second[0] + kept[i].first;
        s->tangent[0] = -std::sin(at), s->tangent[1] = std::cos(at);
        s->curvature = 1 / e->second[2];
        s->curvatureChange = 0;
        s->code = MVL_SPLIT_ARC;
        // The value belongs to the piece that starts at this split and holds its angle. The last
        // split starts no piece and gets 0.
        s->value = last ? 0 : kept[i + 1].first - kept[i].first;
        break;
      }
      case 'E': {
        ellipseAt(e, e->second[0] + kept[i].first, s);
        // The turn needs the tangent of the next split as well, so it is filled in below, once the
        // tangents are all known.
        s->value = 0;
        break;
      }
      default:
        s->tangent[0] = s->tangent[1] = s->curvature = s->curvatureChange = 0;
        s->code = 0;
        s->value = 0;
    }
  }
  if (e->kind == 'E')
    for (size_t i = 0; i + 1 < kept.size(); ++i) {
      MvlTopoSplit* s = kept[i].second;
      // For an ellipse the value is the turn of the tangent, not the difference in parameter. A
      // tangent back at its old direction after more than half a turn of the parameter has gone
      // right round, which norm2pi alone would report as 0.
      double turn = norm2pi(tangentAngle(kept[i + 1].second->tangent) - tangentAngle(s->tangent));
      if (turn < kTol && kept[i + 1].first - kept[i].first > kPi) turn = kTwoPi;
      s->value = turn;
    }
}

int countPieces(const MvlTopoEdge* e) {
  // Starting at -1 counts the gaps between splits: three splits bound two pieces. An empty list is
  // raised to 0.
  int n = -1;
  for (const MvlTopoSplit* s = e->splits; s; s = s->next) ++n;
  return std::max(n, 0);
}

// The distance from the point to the edge, and the nearest point of the edge.
double distanceTo(const MvlTopoEdge* e, const double* p, double* nearest) {
  // The nearer end is the first answer, with the start preferred on a tie. Each kind then replaces
  // it when the foot of a perpendicular falls within the edge; an N edge keeps the end.
  double a[3], b[3];
  endPoints(e, a, b);
  const double da = mvl_topo_dist2d(p, a), db = mvl_topo_dist2d(p, b);
  const double* end = db < da ? b : a;
  double best = std::min(da, db);
  std::copy(end, end + 3, nearest);
  switch (e->kind) {
    case 'L': {
      const double* d = e->direction;
      const double len = std::hypot(e->second[0] - e->first[0], e->second[1] - e->first[1]);
      const double along = (p[0] - e->first[0]) * d[0] + (p[1] - e->first[1]) * d[1];
      if (along >= -kTol && along <= len + kTol) {
        const double f[3] = {e->first[0] + along * d[0], e->first[1] + along * d[1], e->first[2]};
        best = mvl_topo_dist2d(p, f);
        std::copy(f, f + 3, nearest);
      }
      break;
    }
    case 'A': {
      const double dx = p[0] - e->first[0], dy = p[1] - e->first[1];
      const double len = std::hypot(dx, dy);
      // From the centre itself the whole arc is equally far, so the end found above already holds
      // the right distance and the division by zero is avoided.
      if (len > 0) {
        const double r = e->second[2];
        const double f[3] = {e->first[0] + r * dx / len, e->first[1] + r * dy / len, e->first[2]};
        if (onArcSweep(e, f)) {
          best = mvl_topo_dist2d(p, f);
          std::copy(f, f + 3, nearest);
        }
      }
      break;
    }
    case 'E': {
      const mvl_ell_rec r = record(e);
      double feet[4][3];
      int count = 0;
      if (mvl_normalonell(&r, p, feet, &count) == 1)
        for (int k = 0; k < count; ++k) {
          const double d = mvl_topo_dist2d(p, feet[k]);
          // A normal can also meet the ellipse on its far side, so each foot has to beat the best
          // distance so far.
          if (d < best) {
            best = d;
            std::copy(feet[k], feet[k] + 3, nearest);
            nearest[2] = e->first[2];
          }
        }
      break;
    }
    default:
      break;
  }
  return best;
}

// A piece that may leave a node, with its turn data.
struct Piece {
  MvlTopoEdge* edge;
  // The split at the node being left; to is its neighbour in the edge's list, the next one when
  // forward and the preceding one otherwise. Both point into the edge and are not owned here.
  MvlTopoSplit* from;
  MvlTopoSplit* to;
  bool forward;
  MvlTopoTurn turn;
  // The signed turn of the tangent along the piece, positive for counter-clockwise travel and 0
  // for straight edges.
  double sweep;
  double arrival[2];  // the travel direction at the end of the piece
};

// Direction, curvature data and ratio of the piece leaving from split s (forward: along the
// edge), or, with atEnd, of the same piece seen backwards from its end split.
void pieceData(const MvlTopoEdge* e, const MvlTopoSplit* s, bool forward, double* direction, MvlTopoTurn& turn) {
  const MvlTopoNode* n = s->node;
  turn.ratio = 1;
  switch (e->kind) {
    case 'A': {
      const double at = std::atan2(n->y - e->first[1], n->x - e->first[0]);
      const double sign = forward ? 1 : -1;
      direction[0] = -std::sin(at) * sign, direction[1] = std::cos(at) * sign;
      // Edges run counter-clockwise, so travelling forward bends to the left and counts as
      // positive; travelling backwards flips the sign.
      turn.curvature = sign / e->second[2];
      turn.change = -turn.curvature;
      turn.code = MVL_SPLIT_ARC;
      break;
    }
    case 'E': {
      const double sign = forward ? 1 : -1;
      direction[0] = s->tangent[0] * sign, direction[1] = s->tangent[1] * sign;
      turn.curvature = s->curvature * sign;
      // Reversing the travel negates both the curvature and the length it is measured along, so
      // the change keeps its sign.
      turn.change = s->curvatureChange;
      turn.code = s->code;
      turn.ratio = e->second[2];
      break;
    }
    default: {
      const double sign = forward ? 1 : -1;
      direction[0] = e->direction[0] * sign, direction[1] = e->direction[1] * sign;
      turn.curvature = turn.change = 0;
      turn.code = e->kind == 'N' ? 0 : MVL_SPLIT_LINE;
    }
  }
}

// Decides between two pieces that leave a node in the same direction, c being the candidate and p
// the way back. True means c lies just clockwise of p and is the sharpest left turn; false puts it
// last. Against a straight p, curvature -0.2 gives true and 0.2 gives false.
bool uTurnTaken(const MvlTopoTurn& c, const MvlTopoTurn& p) {
  const bool pStraight = p.code == MVL_SPLIT_LINE, cStraight = c.code == MVL_SPLIT_LINE;
  if (pStraight && cStraight) return false;
  if (pStraight) return c.curvature <= 0;
  if (cStraight) return p.curvature > 0;
  if (std::fabs(c.curvature - p.curvature) > kTol) {
    if (p.curvature >= 0) return c.curvature < 0 || c.curvature < p.curvature;
    return c.curvature <= 0 && c.curvature <= p.curvature;
  }
  // With equal curvatures the kinds of split decide. When c is the very piece just walked, its
  // codes multiply to a square and its ratio and change equal p's, so the result is false and
  // turning back stays the last resort.
  switch (c.code * p.code) {
    case 9:
      return false;
    case 3:
      return p.code == MVL_SPLIT_MAJOR;
    case -3:
      return p.code != MVL_SPLIT_MINOR;
    case -1:
      return (p.curvature > 0 && c.ratio < p.ratio) || (p.curvature <= 0 && c.ratio > p.ratio);
    case 1:
      return std::fabs(c.ratio - p.ratio) >= kTol && p.code != MVL_SPLIT_MINOR;
    case 0:
      return c.change - p.change > kTol;
    default:
      return false;
  }
}

// The flag keeps an edge from entering the visited list twice.
void visit(MvlTopoEdge* e, MvlTopoContext* c) {
  if (e->flags & MVL_TOPO_VISITED) return;
  e->flags |= MVL_TOPO_VISITED;
  c->visited.push_back(e);
}

}  // namespace

extern "C" {

// Finds or creates the node at the point and ties up to two edges to it; either may be null. The
// point tree holds the node, also when an incidence fails and null is returned. The const_cast is
// harmless, as comparePoint and createNode just read the key.
MvlTopoNode* mvl_topo_node(const double* point, MvlTopoEdge* edge, MvlTopoEdge* second, MvlTopoContext* c) {
  void* found = nullptr;
  mvl_tree_insert(&c->points, const_cast<double*>(point), comparePoint, createNode, &found);
  auto* node = static_cast<MvlTopoNode*>(found);
  if (!node) return nullptr;
  if (edge && !mvl_topo_add_incidence(node, edge)) return nullptr;
  if (second && !mvl_topo_add_incidence(node, second)) return nullptr;
  return node;
}

// Returns the number of contacts, 0 to 4, or -1 when an N edge is involved. The buffer must have
// four rows. Mixed kinds are swapped into the order their helper expects, so the order of a and b
// does not matter for the kinds.
int mvl_topo_intersect(const MvlTopoEdge* a, const MvlTopoEdge* b, double (*points)[3]) {
  if (a->kind == 'N' || b->kind == 'N') return -1;
  Points pts{points};
  const char ka = a->kind, kb = b->kind;
  if (ka == 'L' && kb == 'L') {
    lineLine(a, b, pts);
  } else if (ka == 'L' && kb == 'A') {
    lineArc(a, b, pts);
  } else if (ka == 'A' && kb == 'L') {
    lineArc(b, a, pts);
  } else if (ka == 'A' && kb == 'A') {
    arcArc(a, b, pts);
  } else if (ka == 'L') {
    lineEllipse(a, b, pts);
  } else if (kb == 'L') {
    lineEllipse(b, a, pts);
  } else {
    curvedEllipse(a, b, pts);
  }
  return pts.count;
}

int mvl_topo_complete_edge(MvlTopoEdge* e, const double* start, MvlTopoContext* c, int endPointsOnly) {
  if (e->flags & MVL_TOPO_COMPLETE) return 1;
  MvlTopoNode* startNode = nullptr;
  if (start) {
    // The start usually lies inside the edge, so it needs a split of its own for the walk to leave
    // from.
    startNode = mvl_topo_node(start, e, nullptr, c);
    if (!startNode || !addSplit(e, startNode)) return 0;
    if (c->flags & MVL_KONTUR_DEBUG_NODES) mvl_topo_cross_ucs(start, 2, 1);
  }
  double a[3], b[3];
  endPoints(e, a, b);
  // Both ends become nodes even when nothing crosses the edge.
  MvlTopoNode* na = mvl_topo_node(a, e, nullptr, c);
  MvlTopoNode* nb = mvl_topo_node(b, e, nullptr, c);
  if (!na || !nb || !addSplit(e, na) || !addSplit(e, nb)) return 0;
  if (c->flags & MVL_KONTUR_DEBUG_SPLITS) {
    mvl_topo_cross_ucs(a, 5, 1);
    mvl_topo_cross_ucs(b, 6, 1);
  }
  // The edges near it in the trees' order (tall ones, then wide ones), each taken when its range
  // across its tree's axis overlaps the edge's: its minimum lies below the edge's maximum and at
  // most the widest extent before the edge's minimum.
  std::vector<MvlTopoEdge*> near;
  const size_t tall = mvl_topo_edge_candidates(c, e, near);
  for (size_t i = 0; i < near.size(); ++i) {
    MvlTopoEdge* other = near[i];
    const int pass = i < tall ? 0 : 1;
    // The box stores both minima and then both maxima, so index 0 pairs with 2 and 1 with 3.
    const int lo = pass, hi = lo + 2;
    const double from = e->box[lo] - (pass == 0 ? c->tallWidth : c->wideHeight);
    if (!(other->box[lo] >= from && other->box[lo] < e->box[hi])) continue;
    if (other->box[hi] < e->box[lo] || other == e || (other->flags & MVL_TOPO_USED)) continue;
    // Stopping here leaves the edge without its complete flag but with the splits gathered so far;
    // addSplit accepts those nodes again on a second attempt.
    if (mvl_topo_userbreak()) return 0;
    if (!mvl_topo_boxes_overlap(e, other, pass == 0 ? 2 : 1)) continue;
    double points[4][3];
    int count = 0;
    const bool complete = other->flags & MVL_TOPO_COMPLETE;
    if (complete) {
      // A finished neighbour has already been intersected with this edge, and its nodes there
      // carry this edge's incidence. Completing A gives the crossing with B to A alone; when B's
      // turn comes, it is picked up here without computing it again.
      for (MvlTopoSplit* s = other->splits; s; s = s->next)
        if (hasIncidence(s->node, e) && !addSplit(e, s->node)) return 0;
    } else {
      count = endPointsOnly ? commonEnds(e, other, points) : mvl_topo_intersect(e, other, points);
      // The -1 for an N edge passes this test on purpose of the start check below; the loop over
      // the points then does nothing.
      if (count == 0) continue;
    }
    if (start && onEdge(other, start) && !splitAt(other, startNode)) {
      if (!mvl_topo_add_incidence(startNode, other) || !addSplit(other, startNode)) return 0;
      // The neighbour's order and values were final before it gained this split, so they have to
      // be rebuilt.
      if (complete) finishSplits(other);
      if (c->flags & MVL_KONTUR_DEBUG_SPLITS) mvl_topo_cross_ucs(start, 8, 1);
    }
    for (int k = 0; k < count; ++k) {
      MvlTopoNode* n = mvl_topo_node(points[k], e, other, c);
      if (!n || !addSplit(e, n)) return 0;
      if (c->flags & MVL_KONTUR_DEBUG_SPLITS) mvl_topo_cross_ucs(points[k], 9, 1);
    }
  }
  finishSplits(e);
  e->flags |= MVL_TOPO_COMPLETE;
  // The running total of pieces is what bounds the length of a walk.
  c->splitPieces += countPieces(e);
  return 1;
}

void mvl_topo_nearest_edge(double* best, double* point, MvlTopoEdge** edge, MvlTopoContext* c) {
  if (!(c->flags & MVL_KONTUR_DISTANCES)) {
    // Once: every edge's distance, tall then wide in ascending keys, kept stably by distance,
    // so that each later search takes the first unused one.
    c->seeds.clear();
    double scratch[3];
    for (MvlTreeNode* root : {c->tallMin, c->wideMin})
      for (MvlTreeNode* n = mvl_tree_leftmost(root); n; n = mvl_tree_successor(n)) {
        auto* e = static_cast<MvlTopoEdge*>(n->payload);
        // Only the distance is stored; the nearest point is computed again for the edge finally
        // chosen.
        e->distance = distanceTo(e, c->reference, scratch);
        if (e->distance < kFar) c->seeds.push_back(e);
      }
    std::stable_sort(c->seeds.begin(), c->seeds.end(),
                     [](const MvlTopoEdge* x, const MvlTopoEdge* y) { return x->distance < y->distance; });
    // The cursor only moves forward and the distances hold for one reference point. A new
    // reference, or an edge made unused again, needs the flag cleared so that the list is rebuilt.
    c->seedCursor = 0;
    c->flags |= MVL_KONTUR_DISTANCES;
  }
  while (c->seedCursor < c->seeds.size() && (c->seeds[c->seedCursor]->flags & MVL_TOPO_USED)) ++c->seedCursor;
  // With no unused edge left the outputs stay as they were. The same holds below when the edge is
  // not strictly closer than the caller's best, so best must be set beforehand.
  if (c->seedCursor == c->seeds.size()) return;
  MvlTopoEdge* e = c->seeds[c->seedCursor];
  if (!(*best > e->distance)) return;
  *best = e->distance;
  *edge = e;
  distanceTo(e, c->reference, point);
}

int mvl_topo_choose(MvlTopoTurn* candidate, const MvlTopoTurn* previous, MvlTopoTurn* best) {
  // A candidate along the way back is either the sharpest turn or the very last choice. The angle
  // is rewritten in place, and the walk later adds this value to the loop's turning.
  if (std::fabs(candidate->angle) <= kTol) candidate->angle = uTurnTaken(*candidate, *previous) ? 0 : kTwoPi;
  const double a = candidate->angle, b = best->angle;
  bool wins = a < b - 1e-8;
  // At equal angles the piece bending further left lies closer to the way back, so the greater
  // curvature wins: 0.5 beats a straight line's 0.
  if (!wins && std::fabs(a - b) <= 1e-8)
    wins = candidate->curvature > best->curvature + kTol ||
           (std::fabs(candidate->curvature - best->curvature) <= kTol && candidate->change > best->change + kTol);
  if (wins) *best = *candidate;
  return wins ? 1 : 0;
}

// Returns 1 for a closed loop and 0 otherwise. A 0 can leave elements in the loop and flags on its
// edges, so the caller must not take the ring as complete.
int mvl_topo_walk(MvlTopoEdge* seed, const double* start, MvlTopoLoop* loop, MvlTopoContext* c, int endPointsOnly) {
  if (!(seed->flags & MVL_TOPO_COMPLETE) && !mvl_topo_complete_edge(seed, start, c, endPointsOnly)) return 0;
  // The first piece is chosen as if the walk had arrived from the reference point, treated as a
  // straight piece.
  double back[2] = {c->reference[0] - start[0], c->reference[1] - start[1]};
  if (!mvl_topo_unit2d(back)) return 0;
  visit(seed, c);
  MvlTopoSplit* first = nullptr;
  for (MvlTopoSplit* s = seed->splits; s && !first; s = s->next)
    if (std::fabs(s->node->x - start[0]) <= kTol && std::fabs(s->node->y - start[1]) <= kTol) first = s;
  // An edge completed earlier got no split at this start, so the search above can fail; the flag
  // permits leaving from the edge's first split instead.
  if (!first && (c->flags & MVL_KONTUR_FIRST_SPLIT)) first = seed->splits;
  if (!first) return 0;
  MvlTopoNode* const startNode = first->node;
  loop->turning = 0;
  if (mvl_topo_userbreak()) return 0;

  MvlTopoNode* node = startNode;
  MvlTopoTurn previous{0, 0, 0, MVL_SPLIT_LINE, 1};
  const MvlTopoNode* firstTarget = nullptr;
  int pieces = 0;
  std::vector<Piece> candidates;
  while (true) {
    candidates.clear();
    for (MvlTopoIncidence* i = node->edges; i; i = i->next) {
      MvlTopoEdge* u = i->edge;
      if (u->flags & MVL_TOPO_USED) continue;
      if (!(u->flags & MVL_TOPO_COMPLETE) && !mvl_topo_complete_edge(u, nullptr, c, endPointsOnly)) return 0;
      visit(u, c);
      MvlTopoSplit* prev = nullptr;
      MvlTopoSplit* at = u->splits;
      // Finds the split at this node and remembers the one before it. An inner split offers two
      // pieces, an end split one.
      for (; at && at->node != node; at = at->next) prev = at;
      if (!at) continue;
      if (at->next) candidates.push_back({u, at, at->next, true, {}, 0, {0, 0}});
      if (prev) candidates.push_back({u, at, prev, false, {}, 0, {0, 0}});
    }
    if (candidates.empty()) return 0;
    // Larger than the 2 pi a candidate can reach, so the first one wins and chosen is set. It
    // points into candidates, which must stay untouched until the next round.
    MvlTopoTurn best{3 * kPi, 0, 0, 0, 1};
    const Piece* chosen = nullptr;
    for (Piece& p : candidates) {
      double out[2];
      pieceData(p.edge, p.from, p.forward, out, p.turn);
      // Measured from the way out to the way back, so the sharpest left is the smallest.
      // Travelling east, back is (-1, 0): a left turn gives pi/2, straight on pi and a right turn
      // 3 pi/2.
      double angle = ccw(out, back);
      if (p.edge->kind == 'L' || p.edge->kind == 'N') {
        if (std::fabs(out[0] - back[0]) <= 1e-12 && std::fabs(out[1] - back[1]) <= 1e-12) angle = 0;
      }
      if (angle <= kTol || kTwoPi - angle <= (p.edge->kind == 'A' ? 1e-8 : kTol)) angle = 0;
      p.turn.angle = angle;
      // A piece's value is kept at its earlier split along the edge; walked backwards that is the
      // split it leads to, and the turn counts negative.
      p.sweep = p.edge->kind == 'L' || p.edge->kind == 'N' ? 0 : p.forward ? p.from->value : -p.to->value;
      if (mvl_topo_choose(&p.turn, &previous, &best)) chosen = &p;
    }
    // From the second node on (the start node again included) the turn counts.
    if (pieces > 0) loop->turning += chosen->turn.angle - chosen->sweep;
    // Reaching the start node is not enough, since a loop may pass through it more than once; the
    // walk closes when it would also leave towards the same node as at first.
    if (pieces > 0 && node == startNode && chosen->to->node == firstTarget) {
      // Each node adds its angle where the outward turn is pi minus that angle. A square walked
      // counter-clockwise gives 4 pi/2 - 4 pi = -2 pi, and walked clockwise 4 (3 pi/2) - 4 pi = 2
      // pi.
      loop->turning -= pieces * kPi;
      return 1;
    }
    if (pieces == 0) firstTarget = chosen->to->node;
    MvlTopoLoopElement* element = mvl_topo_new_element(chosen->sweep, nullptr, node);
    if (!element) return 0;
    element->edge = chosen->edge;
    mvl_topo_ring_append(loop, element);
    chosen->edge->flags |= MVL_TOPO_IN_LOOP;
    ++pieces;
    // A walk that cycles through an inconsistent node would never end.
    if (pieces > 2 * std::max<long>(c->splitPieces, 1)) return 0;
    MvlTopoNode* next = chosen->to->node;
    if (c->flags & MVL_KONTUR_DEBUG_NODES) {
      const double p[3] = {next->x, next->y, next->z};
      mvl_topo_cross_ucs(p, 1, 1);
    }
    // Seen from the new node the piece runs backwards: that is the previous piece now, and the
    // way back is against its arriving direction.
    double arriving[2];
    // Taken at the end split but with the travel sense unchanged, this gives the arriving
    // direction; negating the curvature completes the view from the new node.
    pieceData(chosen->edge, chosen->to, chosen->forward, arriving, previous);
    previous.curvature = -previous.curvature;
    back[0] = -arriving[0], back[1] = -arriving[1];
    node = next;
    if (mvl_topo_userbreak()) return 0;
  }
}

}  // extern "C"
