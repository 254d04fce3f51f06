// Convex hulls (kvge_hull.h): a plane chain for flat sets, quickhull for the others.
#include "korvane/ge/kvge_hull.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <unordered_map>

namespace {

using Points = std::vector<KvGePoint3d>;

bool finite(const KvGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The corners of the hull of flat points (all within tol of the plane through o spanned by
// the unit vectors u and v): Andrew's monotone chain on their plane coordinates, points within
// tol of a side left out.
Points planeHull(const Points& points, const KvGePoint3d& o, const KvGeVector3d& u, const KvGeVector3d& v,
                 double tol) {
  struct Uv {
    double u, v;
    size_t i;
  };
  std::vector<Uv> uv;
  uv.reserve(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const KvGeVector3d d = points[i] - o;
    uv.push_back({d.dotProduct(u), d.dotProduct(v), i});
  }
  std::sort(uv.begin(), uv.end(), [](const Uv& a, const Uv& b) { return a.u < b.u || (a.u == b.u && a.v < b.v); });
  // Whether c turns left of the line from a to b by more than tol.
  auto left = [tol](const Uv& a, const Uv& b, const Uv& c) {
    const double bu = b.u - a.u, bv = b.v - a.v;
    return bu * (c.v - a.v) - bv * (c.u - a.u) > tol * std::hypot(bu, bv);
  };
  std::vector<Uv> chain(2 * uv.size());
  size_t k = 0;
  for (size_t i = 0; i < uv.size(); ++i) {
    while (k >= 2 && !left(chain[k - 2], chain[k - 1], uv[i])) --k;
    chain[k++] = uv[i];
  }
  for (size_t i = uv.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && !left(chain[k - 2], chain[k - 1], uv[i])) --k;
    chain[k++] = uv[i];
  }
  Points out;
  for (size_t i = 0; i + 1 < k; ++i) out.push_back(points[chain[i].i]);  // the last closes the chain
  return out;
}

// Quickhull: the corners of the hull of points that span space, from the tetrahedron of the
// indexes given. Empty when the faces do not close up as they must (the caller then keeps
// every point).
Points spaceHull(const Points& p, const std::array<size_t, 4>& start, double tol) {
  struct Face {
    std::array<uint32_t, 3> v;
    KvGeVector3d n;  // outward, of unit length (zero for a face without area)
    std::vector<uint32_t> outside;
    bool alive = true;
    uint32_t seen = 0;
  };
  std::vector<Face> faces;
  std::unordered_map<uint64_t, uint32_t> edges;  // a directed edge to its face
  auto key = [](uint32_t a, uint32_t b) { return (uint64_t{a} << 32) | b; };
  auto height = [&](const Face& f, uint32_t i) { return f.n.dotProduct(p[i] - p[f.v[0]]); };
  auto make = [&](uint32_t a, uint32_t b, uint32_t c) {
    Face f;
    f.v = {a, b, c};
    const KvGeVector3d n = (p[b] - p[a]).crossProduct(p[c] - p[a]);
    const double l = n.length();
    f.n = l > 0 ? n / l : KvGeVector3d();
    const auto at = static_cast<uint32_t>(faces.size());
    for (int k = 0; k < 3; ++k) edges[key(f.v[k], f.v[(k + 1) % 3])] = at;
    faces.push_back(std::move(f));
    return at;
  };
  // The tetrahedron, each face turned away from the opposite corner.
  const std::array<std::array<int, 4>, 4> sides{{{0, 1, 2, 3}, {0, 3, 1, 2}, {1, 3, 2, 0}, {2, 3, 0, 1}}};
  for (const auto& s : sides) {
    uint32_t a = static_cast<uint32_t>(start[s[0]]), b = static_cast<uint32_t>(start[s[1]]),
             c = static_cast<uint32_t>(start[s[2]]);
    const KvGeVector3d n = (p[b] - p[a]).crossProduct(p[c] - p[a]);
    if (n.dotProduct(p[start[s[3]]] - p[a]) > 0) std::swap(b, c);
    make(a, b, c);
  }
  // Each point outside goes to the first face it lies above; points inside are done with.
  auto assign = [&](uint32_t i, const std::vector<uint32_t>& candidates) {
    for (uint32_t f : candidates)
      if (faces[f].alive && height(faces[f], i) > tol) {
        faces[f].outside.push_back(i);
        return;
      }
  };
  const std::vector<uint32_t> first{0, 1, 2, 3};
  for (size_t i = 0; i < p.size(); ++i)
    if (std::find(start.begin(), start.end(), i) == start.end()) assign(static_cast<uint32_t>(i), first);

  std::vector<uint32_t> pending{0, 1, 2, 3};
  uint32_t round = 0;
  const size_t rounds = 4 * p.size() + 16;  // each round makes a corner of some point: never more
  while (!pending.empty()) {
    const uint32_t fi = pending.back();
    pending.pop_back();
    if (!faces[fi].alive || faces[fi].outside.empty()) continue;
    if (++round > rounds) return {};
    // The farthest point above the face is a corner; the faces it sees go.
    uint32_t eye = faces[fi].outside.front();
    for (uint32_t i : faces[fi].outside)
      if (height(faces[fi], i) > height(faces[fi], eye)) eye = i;
    std::vector<uint32_t> visible{fi};
    faces[fi].seen = round;
    std::vector<std::array<uint32_t, 2>> horizon;
    for (size_t k = 0; k < visible.size(); ++k) {
      const std::array<uint32_t, 3> v = faces[visible[k]].v;
      for (int e = 0; e < 3; ++e) {
        const uint32_t a = v[e], b = v[(e + 1) % 3];
        const auto twin = edges.find(key(b, a));
        if (twin == edges.end()) return {};
        Face& g = faces[twin->second];
        if (g.seen == round) continue;
        if (height(g, eye) > tol) {
          g.seen = round;
          visible.push_back(twin->second);
        } else {
          horizon.push_back({a, b});
        }
      }
    }
    std::vector<uint32_t> orphans;
    for (uint32_t f : visible) {
      Face& face = faces[f];
      face.alive = false;
      for (uint32_t i : face.outside)
        if (i != eye) orphans.push_back(i);
      face.outside = {};
      for (int k = 0; k < 3; ++k) edges.erase(key(face.v[k], face.v[(k + 1) % 3]));
    }
    std::vector<uint32_t> made;
    for (const auto& h : horizon) made.push_back(make(h[0], h[1], eye));
    for (uint32_t i : orphans) assign(i, made);
    pending.insert(pending.end(), made.begin(), made.end());
  }
  // Every edge has its twin: the faces close up.
  for (const auto& [k, f] : edges)
    if (!edges.contains((k << 32) | (k >> 32))) return {};
  std::vector<bool> corner(p.size());
  for (const Face& f : faces)
    if (f.alive)
      for (uint32_t i : f.v) corner[i] = true;
  Points out;
  for (size_t i = 0; i < p.size(); ++i)
    if (corner[i]) out.push_back(p[i]);
  return out;
}

// The index of the point farthest from the line through o along the unit vector d, and its
// distance.
std::pair<size_t, double> farthestFromLine(const Points& p, const KvGePoint3d& o, const KvGeVector3d& d) {
  std::pair<size_t, double> best{0, -1};
  for (size_t i = 0; i < p.size(); ++i) {
    const KvGeVector3d w = p[i] - o;
    const double dist = (w - d * w.dotProduct(d)).length();
    if (dist > best.second) best = {i, dist};
  }
  return best;
}

}  // namespace

std::vector<KvGePoint3d> kvgeConvexHull(std::vector<KvGePoint3d> points) {
  Points unbounded;
  std::erase_if(points, [&](const KvGePoint3d& q) {
    if (finite(q)) return false;
    unbounded.push_back(q);
    return true;
  });
  auto done = [&](Points hull) {
    hull.insert(hull.end(), unbounded.begin(), unbounded.end());
    return hull;
  };
  if (points.size() <= 3) return done(std::move(points));
  // The extremes along the axes; the two farthest apart of them span the set.
  std::array<size_t, 6> ext{};
  double reach = 0;
  for (size_t i = 0; i < points.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      if (points[i][k] < points[ext[2 * k]][k]) ext[2 * k] = i;
      if (points[i][k] > points[ext[2 * k + 1]][k]) ext[2 * k + 1] = i;
      reach = std::max(reach, std::fabs(points[i][k]));
    }
  size_t a = ext[0], b = ext[0];
  for (size_t i : ext)
    for (size_t j : ext)
      if (points[i].distanceTo(points[j]) > points[a].distanceTo(points[b])) {
        a = i;
        b = j;
      }
  const double size = points[a].distanceTo(points[b]);
  if (size == 0) return done({points[a]});
  // Within the rounding of the set's size, and of its coordinates' differences.
  const double tol = 1e-12 * size + 8 * std::numeric_limits<double>::epsilon() * reach;
  const KvGePoint3d o = points[a];
  const KvGeVector3d u = (points[b] - o).normal();
  const auto [c, off] = farthestFromLine(points, o, u);
  if (off <= tol) {
    // On a line: its two ends.
    size_t lo = a, hi = a;
    for (size_t i = 0; i < points.size(); ++i) {
      const double t = (points[i] - o).dotProduct(u);
      if (t < (points[lo] - o).dotProduct(u)) lo = i;
      if (t > (points[hi] - o).dotProduct(u)) hi = i;
    }
    return done({points[lo], points[hi]});
  }
  const KvGeVector3d n = u.crossProduct(points[c] - o).normal();
  size_t d = a;
  double height = 0;
  for (size_t i = 0; i < points.size(); ++i)
    if (double h = std::fabs((points[i] - o).dotProduct(n)); h > height) {
      height = h;
      d = i;
    }
  if (height <= tol) return done(planeHull(points, o, u, n.crossProduct(u), tol));
  Points hull = spaceHull(points, {a, b, c, d}, tol);
  // Faces that would not close up (rounding in a nearly flat set): every point stays.
  return done(hull.empty() ? std::move(points) : std::move(hull));
}

void kvgeOutlineHullPoints(const KvGeOutline& outline, std::vector<KvGePoint3d>& points) {
  constexpr double kTurn = 2 * std::numbers::pi;
  for (const KvGeOutline::Path& path : outline.paths) {
    points.push_back(path.start);
    for (const KvGeOutline::Piece& piece : path.pieces) {
      points.push_back(piece.end);
      if (!piece.isArc) continue;
      // The arc's ends, and the corners where the tangents at the ends of each of its n equal
      // parts meet: the polygon of those holds the part.
      const KvGeEllipArc3d& arc = piece.arc;
      const double sweep = std::min(arc.endAng() - arc.startAng(), kTurn);
      if (!(sweep > 0)) continue;
      const int n = static_cast<int>(std::clamp(std::ceil(sweep / kTurn * KvGeOutline::kChordsPerTurn), 1.0,
                                                static_cast<double>(KvGeOutline::kChordsPerTurn)));
      const double step = sweep / n, grow = 1 / std::cos(step / 2);
      points.push_back(arc.startPoint());
      for (int i = 0; i < n; ++i)
        points.push_back(arc.center() + (arc.evalPoint(arc.startAng() + (i + 0.5) * step) - arc.center()) * grow);
    }
  }
  // A curve with positive weights lies in the hull of its control points.
  for (const KvGeNurbCurve3d& c : outline.curves) {
    bool positive = true;
    for (int i = 0; i < c.numWeights(); ++i) positive = positive && c.weightAt(i) > 0;
    if (positive) {
      for (int i = 0; i < c.numControlPoints(); ++i) points.push_back(c.controlPointAt(i));
      continue;
    }
    const KvGeBoundBlock3d box = c.orthoBoundBlock();
    if (box.isEmpty()) continue;
    const KvGePoint3d& lo = box.minPoint();
    const KvGePoint3d& hi = box.maxPoint();
    for (int k = 0; k < 8; ++k) points.emplace_back(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z);
  }
}
