// Intersections of lines, circles and arcs: 1,000,000 random pairs of each kind (segment x
// segment, segment x circle, circle x circle, arc x arc) through the main module's point forms
// (mvl_intlli, mvl_intcli) and list forms (mvl_intll, mvl_intcl, mvl_intcc, mvl_intaa), beside
// OpenCASCADE's IntAna2d_AnaIntersection on the same pairs (its points kept on the segments and
// arcs by their parameters), in the same run; the best of five runs over all the pairs.
//
// Aims: a point form not slower than OpenCASCADE (ratio at most 1); a list form within 3 times
// its point form (reading the entity lists costs at most twice the intersection); where there is
// no point form (circles, arcs), the list form within 2 times OpenCASCADE.
//
// Prints the time per pair, the ratios with each aim and its verdict, and the pairs whose counts
// differ outside the tolerance bands (a tangency, a crossing at a segment's or an arc's end,
// within 1e-5); then runs the Google Benchmark cases (a pair an iteration, on the same pairs).
#include <benchmark/benchmark.h>

#include <IntAna2d_AnaIntersection.hxx>
#include <IntAna2d_IntPoint.hxx>
#include <gp_Ax2d.hxx>
#include <gp_Circ2d.hxx>
#include <gp_Lin2d.hxx>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <vector>

#include "bench_timing.h"
#include "korvane/db/resbuf.h"
#include "korvm/geometry/geometry_services.h"
#include "korvm/geometry/intersect_lines_circles.h"

namespace {

constexpr int kPairs = 1000000;
constexpr double kPi = 3.14159265358979323846;
constexpr double kBand = 1e-5;

enum Kind { SegSeg, SegCircle, CircleCircle, ArcArc };
const char* const kNames[] = {"segment x segment", "segment x circle", "circle x circle", "arc x arc"};

// One pair: a segment (x0 y0 x1 y1) or a circle or arc (cx cy r start end), then the second.
struct Pair {
  double a[5], b[5];
};

std::vector<Pair> randomPairs(Kind kind) {
  std::mt19937 gen(101 + kind);
  std::uniform_real_distribution<double> coord(-10, 10), radius(0.5, 8), angle(0, 2 * kPi);
  std::vector<Pair> pairs(kPairs);
  for (Pair& p : pairs) {
    const bool aRound = kind == CircleCircle || kind == ArcArc;
    const bool bRound = kind != SegSeg;
    p.a[0] = coord(gen), p.a[1] = coord(gen);
    if (aRound) p.a[2] = radius(gen), p.a[3] = angle(gen), p.a[4] = angle(gen);
    else p.a[2] = coord(gen), p.a[3] = coord(gen);
    p.b[0] = coord(gen), p.b[1] = coord(gen);
    if (bRound) p.b[2] = radius(gen), p.b[3] = angle(gen), p.b[4] = angle(gen);
    else p.b[2] = coord(gen), p.b[3] = coord(gen);
  }
  return pairs;
}

// The pairs of a kind, kept for the next ask of the same kind (a case's runs ask again and
// again): one kind's pairs at a time.
const std::vector<Pair>& makePairs(Kind kind) {
  static Kind kept = kind;
  static std::vector<Pair> pairs;
  if (pairs.empty() || kept != kind) pairs = randomPairs(kind), kept = kind;
  return pairs;
}

// --- Ours ---

// Entity lists whose values each pair writes in place, as a caller holding lists has them.
struct Lists {
  KvRbChain line1, line2, arc1, arc2;
  Lists() {
    const double o[3] = {0, 0, 0};
    line1.reset(kvutBuildList(RTDXF0, "LINE", 10, o, 11, o, 0));
    line2.reset(kvutBuildList(RTDXF0, "LINE", 10, o, 11, o, 0));
    arc1.reset(kvutBuildList(RTDXF0, "ARC", 10, o, 40, 1.0, 50, 0.0, 51, 0.0, 0));
    arc2.reset(kvutBuildList(RTDXF0, "ARC", 10, o, 40, 1.0, 50, 0.0, 51, 0.0, 0));
  }
  static void setLine(resbuf* l, const double* v) {
    resbuf* p10 = l->next;
    resbuf* p11 = p10->next;
    p10->resval.point[0] = v[0], p10->resval.point[1] = v[1];
    p11->resval.point[0] = v[2], p11->resval.point[1] = v[3];
  }
  static void setArc(resbuf* l, const double* v) {
    resbuf* c = l->next;
    c->resval.point[0] = v[0], c->resval.point[1] = v[1];
    c->next->resval.real = v[2];
    c->next->next->resval.real = v[3];
    c->next->next->next->resval.real = v[4];
  }
};

int oursPoint(Kind kind, const Pair& p) {
  double out[4][3];
  const double a0[3] = {p.a[0], p.a[1], 0}, a1[3] = {p.a[2], p.a[3], 0};
  const double b0[3] = {p.b[0], p.b[1], 0}, b1[3] = {p.b[2], p.b[3], 0};
  if (kind == SegSeg) return mvl_intlli(a0, a1, b0, b1, MVL_INT_KINDS | MVL_INT_A_LINE | MVL_INT_B_LINE, out);
  return mvl_intcli(b0, p.b[2], a0, a1, MVL_INT_B_LINE, out);
}

int oursList(Kind kind, const Pair& p, Lists& l) {
  double out[4][3];
  switch (kind) {
    case SegSeg:
      Lists::setLine(l.line1.get(), p.a), Lists::setLine(l.line2.get(), p.b);
      return mvl_intll(l.line1.get(), l.line2.get(), out, 0);
    case SegCircle:
      Lists::setLine(l.line1.get(), p.a), Lists::setArc(l.arc2.get(), p.b);
      return mvl_intcl(l.arc2.get(), l.line1.get(), out, 0);
    case CircleCircle:
      Lists::setArc(l.arc1.get(), p.a), Lists::setArc(l.arc2.get(), p.b);
      return mvl_intcc(l.arc1.get(), l.arc2.get(), out, 0);
    case ArcArc:
      Lists::setArc(l.arc1.get(), p.a), Lists::setArc(l.arc2.get(), p.b);
      return mvl_intaa(l.arc1.get(), l.arc2.get(), out, MVL_INT_KINDS);
  }
  return 0;
}

// --- OpenCASCADE ---

// A segment as a line with its length (0 for a point, which has no direction).
bool occLine(const double* v, gp_Lin2d& line, double& length) {
  const double dx = v[2] - v[0], dy = v[3] - v[1];
  length = std::hypot(dx, dy);
  if (length == 0) return false;
  line = gp_Lin2d(gp_Pnt2d(v[0], v[1]), gp_Dir2d(dx / length, dy / length));
  return true;
}
gp_Circ2d occCircle(const double* v) { return gp_Circ2d(gp_Ax2d(gp_Pnt2d(v[0], v[1]), gp_Dir2d(1, 0)), v[2]); }

bool inRange(double u, double lo, double hi) { return u >= lo && u <= hi; }
bool onArc(double u, const double* v) {
  const double start = v[3], end = v[4] < v[3] ? v[4] + 2 * kPi : v[4];
  return inRange(u, start, end) || inRange(u + 2 * kPi, start, end);
}

int occ(Kind kind, const Pair& p) {
  IntAna2d_AnaIntersection x;
  gp_Lin2d la, lb;
  double lenA = 0, lenB = 0;
  if (kind == SegSeg || kind == SegCircle)
    if (!occLine(p.a, la, lenA)) return 0;
  switch (kind) {
    case SegSeg:
      if (!occLine(p.b, lb, lenB)) return 0;
      x.Perform(la, lb);
      break;
    case SegCircle: x.Perform(la, occCircle(p.b)); break;
    case CircleCircle:
    case ArcArc: x.Perform(occCircle(p.a), occCircle(p.b)); break;
  }
  if (!x.IsDone() || x.IsEmpty() || x.IdenticalElements() || x.ParallelElements()) return 0;
  int n = 0;
  for (int i = 1; i <= x.NbPoints(); ++i) {
    const IntAna2d_IntPoint& q = x.Point(i);
    const double u1 = q.ParamOnFirst(), u2 = q.ParamOnSecond();
    switch (kind) {
      case SegSeg: n += inRange(u1, 0, lenA) && inRange(u2, 0, lenB); break;
      case SegCircle: n += inRange(u1, 0, lenA); break;
      case CircleCircle: ++n; break;
      case ArcArc: n += onArc(u1, p.a) && onArc(u2, p.b); break;
    }
  }
  return n;
}

// --- Tolerance bands ---

bool near(double v, std::initializer_list<double> borders) {
  for (double b : borders)
    if (std::fabs(v - b) < kBand) return true;
  return false;
}

bool nearArcEnd(const double* c, double x, double y) {
  const double a = std::atan2(y - c[1], x - c[0]);
  return std::fabs(std::remainder(a - c[3], 2 * kPi)) < kBand || std::fabs(std::remainder(a - c[4], 2 * kPi)) < kBand;
}

// Whether the pair lies where the two tolerances may answer differently.
bool inBand(Kind kind, const Pair& p) {
  switch (kind) {
    case SegSeg: {
      const double ax = p.a[2] - p.a[0], ay = p.a[3] - p.a[1], bx = p.b[2] - p.b[0], by = p.b[3] - p.b[1];
      const double cross = ax * by - ay * bx;
      if (std::fabs(cross) < kBand * std::hypot(ax, ay) * std::hypot(bx, by)) return true;
      const double s = ((p.b[0] - p.a[0]) * by - (p.b[1] - p.a[1]) * bx) / cross;
      const double t = ((p.b[0] - p.a[0]) * ay - (p.b[1] - p.a[1]) * ax) / cross;
      return near(s, {0, 1}) || near(t, {0, 1});
    }
    case SegCircle: {
      const double dx = p.a[2] - p.a[0], dy = p.a[3] - p.a[1], l = std::hypot(dx, dy);
      const double dist = std::fabs(dx * (p.b[1] - p.a[1]) - dy * (p.b[0] - p.a[0])) / l;
      if (near(dist, {p.b[2]})) return true;
      if (dist > p.b[2]) return false;
      const double proj = ((p.b[0] - p.a[0]) * dx + (p.b[1] - p.a[1]) * dy) / l;
      const double h = std::sqrt(p.b[2] * p.b[2] - dist * dist);
      return near(proj - h, {0, l}) || near(proj + h, {0, l});
    }
    case CircleCircle:
    case ArcArc: {
      const double d = std::hypot(p.b[0] - p.a[0], p.b[1] - p.a[1]);
      if (near(d, {0, p.a[2] + p.b[2], std::fabs(p.a[2] - p.b[2])})) return true;
      if (kind == CircleCircle || d > p.a[2] + p.b[2] || d < std::fabs(p.a[2] - p.b[2])) return false;
      // The points of the two circles, near either arc's end.
      const double x = (d * d + p.a[2] * p.a[2] - p.b[2] * p.b[2]) / (2 * d);
      const double h = std::sqrt(std::max(0.0, p.a[2] * p.a[2] - x * x));
      const double ux = (p.b[0] - p.a[0]) / d, uy = (p.b[1] - p.a[1]) / d;
      for (double sgn : {1.0, -1.0}) {
        const double px = p.a[0] + x * ux - sgn * h * uy, py = p.a[1] + x * uy + sgn * h * ux;
        if (nearArcEnd(p.a, px, py) || nearArcEnd(p.b, px, py)) return true;
      }
      return false;
    }
  }
  return false;
}

struct Timing {
  double point = -1, list = 0, ref = 0;  // seconds for all pairs
  int differ = 0, differInBand = 0, found = 0;
};

Timing measure(Kind kind) {
  const std::vector<Pair>& pairs = makePairs(kind);
  Lists lists;
  Timing t;
  for (const Pair& p : pairs) {
    const int ours = oursList(kind, p, lists), ref = occ(kind, p);
    t.found += ours;
    if (ours != ref) ++(inBand(kind, p) ? t.differInBand : t.differ);
  }
  if (kind == SegSeg || kind == SegCircle)
    t.point = bestOf(5, [&] {
      int n = 0;
      for (const Pair& p : pairs) n += oursPoint(kind, p);
      benchmark::DoNotOptimize(n);
    });
  t.list = bestOf(5, [&] {
    int n = 0;
    for (const Pair& p : pairs) n += oursList(kind, p, lists);
    benchmark::DoNotOptimize(n);
  });
  t.ref = bestOf(5, [&] {
    int n = 0;
    for (const Pair& p : pairs) n += occ(kind, p);
    benchmark::DoNotOptimize(n);
  });
  return t;
}

int oursListAlone(Kind kind, const Pair& p) {
  static Lists lists;
  return oursList(kind, p, lists);
}

// One side over the pairs of the kind given, a pair an iteration.
template <int (*Intersect)(Kind, const Pair&)>
void BM_Intersect(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const std::vector<Pair>& pairs = makePairs(kind);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Intersect(kind, pairs[i]));
    i = (i + 1) % pairs.size();
  }
}
BENCHMARK_TEMPLATE(BM_Intersect, oursListAlone)->Name("mvl_int lists")->DenseRange(0, 3);
BENCHMARK_TEMPLATE(BM_Intersect, occ)->Name("IntAna2d_AnaIntersection")->DenseRange(0, 3);

}  // namespace

int main(int argc, char** argv) {
  std::printf("intersect_lines_circles: %d random pairs of each kind; ns a pair, best of five\n", kPairs);
  for (Kind kind : {SegSeg, SegCircle, CircleCircle, ArcArc}) {
    const Timing t = measure(kind);
    const double ns = 1e9 / kPairs;
    std::printf("%-17s ", kNames[kind]);
    if (t.point >= 0)
      std::printf("point form %5.1f ns, ratio to OpenCASCADE %.2f (aim 1: %s); ", t.point * ns, t.point / t.ref,
                  verdict(t.point <= t.ref));
    std::printf("list form %5.1f ns, ratio to OpenCASCADE %.2f", t.list * ns, t.list / t.ref);
    if (t.point >= 0)
      std::printf(", to the point form %.2f (aim 3: %s)", t.list / t.point, verdict(t.list <= 3 * t.point));
    else
      std::printf(" (aim 2: %s)", verdict(t.list <= 2 * t.ref));
    std::printf("; IntAna2d_AnaIntersection %5.1f ns\n", t.ref * ns);
    std::printf("%-17s %d points; counts differ outside the tolerance bands: %d (inside: %d)\n", "", t.found,
                t.differ, t.differInBand);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
