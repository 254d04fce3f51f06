// Intersections of ellipses and elliptical arcs: 100,000 random pairs (a fifth built touching
// from outside, a tenth two arcs of one ellipse, a third of the other curves circles and a
// third arcs) through the main module's record entries (mvl_ellrec_complint,
// mvl_intellaella_struct), beside OpenCASCADE's general curve intersection
// (Geom2dAPI_InterCurveCurve on trimmed curves built beforehand, with the same tolerance) and
// its analytic conic intersection (IntAna2d_AnaIntersection, its points kept on the arcs by
// their parameters) on the same pairs, in the same run.
//
// The general intersection does the work ours does: it intersects the arcs within the
// tolerance, so that curves passing within it of each other touch, and an arc's end on the
// other curve counts. The analytic one intersects the whole conics exactly: no touching within
// the tolerance, no ends; it is the floor of the exact part of our work.
//
// Aims, each printed with its verdict: ours within 5 times the general intersection, and within
// 10 times the analytic one (what the tolerance band and the ends add is needed by the few pairs
// near them, not by every pair); no pair whose point count differs from the analytic
// intersection's outside the bands where the counts may differ without either being wrong
// (pairs touching or crossing at an angle below 1e-3, points within 1e-5 of an arc's end, two
// arcs of one ellipse, which the analytic intersection reports as identical conics).
//
// Prints the processor time per pair, each pass over all pairs repeated until it has taken half
// a second (at least three passes), the ratios and the pairs whose counts differ, outside the
// bands and inside them. Then runs the Google Benchmark cases (their own options, such as
// --benchmark_filter=REGEX, apply). About 20 s on two cores.
#include <benchmark/benchmark.h>

#include <Geom2dAPI_InterCurveCurve.hxx>
#include <Geom2d_Ellipse.hxx>
#include <Geom2d_TrimmedCurve.hxx>

#include <cstdio>
#include <utility>
#include <vector>

#include "bench_timing.h"
#include "korvm/geometry/geometry_services.h"
#include "tests/support/ellipse_pairs.h"

namespace {

using namespace ellipse_pairs;

constexpr int kPairs = 100000;
constexpr double kTau = 1e-6;

const std::vector<Pair>& pairs() {
  static const std::vector<Pair> all = [] {
    Generator gen(7);
    std::vector<Pair> v(kPairs);
    for (Pair& p : v) p = gen.next();
    return v;
  }();
  return all;
}

int complint(const Pair& p) {
  double pts[MVL_ELLINT_ROOM][3];
  int n = 0;
  return mvl_ellrec_complint(&p.a, &p.b, pts, &n, kTau) ? n : 0;
}

int records(const Pair& p) {
  mvl_intell_resinfo* head = nullptr;
  double pts[MVL_ELLINT_ROOM][3];
  int n = 0;
  const int ok = mvl_intellaella_struct(&p.a, &p.b, kTau, &head, pts, &n);
  mvl_intell_freeResInfo(head);
  return ok ? n : 0;
}

int analytic(const Pair& p) {
  bool nearEnd;
  return static_cast<int>(occPoints(p.a, p.b, 1e-5, nearEnd).size());
}

Handle(Geom2d_Curve) curve(const mvl_ell_rec& e) {
  Handle(Geom2d_Ellipse) full = new Geom2d_Ellipse(toOcc(e));
  if (ellipse_pairs::full(e)) return full;
  return new Geom2d_TrimmedCurve(full, e.start, e.end);
}

struct Curves {
  Handle(Geom2d_Curve) a, b;
};

const std::vector<Curves>& curves() {
  static const std::vector<Curves> all = [] {
    std::vector<Curves> v;
    for (const Pair& p : pairs()) v.push_back({curve(p.a), curve(p.b)});
    return v;
  }();
  return all;
}

int general(const Curves& c) {
  Geom2dAPI_InterCurveCurve inter(c.a, c.b, kTau);
  return inter.NbPoints();
}

// Whether the pair lies in a band where the counts may differ without either being wrong.
bool inBand(const Pair& p) {
  if (p.kind != Kind::General) return true;
  bool nearEnd;
  const std::vector<Point> pts = occPoints(p.a, p.b, 1e-5, nearEnd);
  if (nearEnd) return true;
  for (const Point& q : pts)
    if (crossingSine(p.a, p.b, q) < 1e-3) return true;
  // Curves that miss each other by less than the tolerance touch for us.
  return complint(p) > 0 && pts.empty();
}

// Processor time of one pass of f over every pair (or every pair's curves), passes repeated
// until they have taken half a second.
template <class Items, class F>
double timed(const Items& items, F f) {
  return cpuPerRun(
      [&] {
        int n = 0;
        for (const auto& item : items) n += f(item);
        benchmark::DoNotOptimize(n);
      },
      0.5);
}

void BM_Complint(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(complint(pairs()[i]));
    i = (i + 1) % pairs().size();
  }
}
void BM_Analytic(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(analytic(pairs()[i]));
    i = (i + 1) % pairs().size();
  }
}
BENCHMARK(BM_Complint)->Name("mvl_ellrec_complint");
BENCHMARK(BM_Analytic)->Name("IntAna2d_AnaIntersection");

}  // namespace

int main(int argc, char** argv) {
  constexpr double kAimGeneral = 5, kAimAnalytic = 10;
  std::printf("Ellipse intersections: %d random pairs, processor time per pair (passes repeated until each has had "
              "0.5 s)\n",
              kPairs);
  curves();
  const double tComplint = timed(pairs(), complint), tRecords = timed(pairs(), records);
  const double tAnalytic = timed(pairs(), analytic), tGeneral = timed(curves(), general);
  const double us = 1e6 / kPairs;
  std::printf("%-26s %9s  %-30s  %s\n", "", "us a pair", "to Geom2dAPI_InterCurveCurve", "to IntAna2d_AnaIntersection");
  for (const auto& [name, t] : {std::pair{"mvl_ellrec_complint", tComplint}, {"mvl_intellaella_struct", tRecords}}) {
    char general[48], analytic[48];
    const double toGeneral = t / tGeneral, toAnalytic = t / tAnalytic;
    std::snprintf(general, sizeof general, "%.2f (aim %g: %s)", toGeneral, kAimGeneral,
                  verdict(toGeneral <= kAimGeneral));
    std::snprintf(analytic, sizeof analytic, "%.2f (aim %g: %s)", toAnalytic, kAimAnalytic,
                  verdict(toAnalytic <= kAimAnalytic));
    std::printf("%-26s %9.2f  %-30s  %s\n", name, t * us, general, analytic);
  }
  std::printf("%-26s %9.2f\n%-26s %9.2f\n", "Geom2dAPI_InterCurveCurve", tGeneral * us, "IntAna2d_AnaIntersection",
              tAnalytic * us);
  int differ = 0, differInBand = 0, points = 0;
  for (const Pair& p : pairs()) {
    const int ours = complint(p), ref = analytic(p);
    points += ours;
    if (ours != ref) ++(inBand(p) ? differInBand : differ);
  }
  std::printf("%d points; pairs whose counts differ from IntAna2d_AnaIntersection's outside the bands: %d (aim 0: %s), "
              "inside them: %d\n\n",
              points, differ, verdict(differ == 0), differInBand);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
